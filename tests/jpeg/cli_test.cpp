// `vorn save-jpeg` on real PPM files, checked by libjpeg and ImageMagick.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/common/test_support.h"
#include "tests/jpeg/block_reference.h"
#include "tests/jpeg/jpeg_reader.h"

using testing_support::TempDir;
using testing_support::buildPath;
using testing_support::dataPath;
using testing_support::readFile;
using testing_support::run;
using testing_support::writeFile;

namespace {

// Wraps the text in single quotes so a path with blanks reaches the command as one word.
std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

// Returns the exit status of the vorn program run as "save-jpeg in out"; its output goes to
// printed when that is given.
int vornSaveJpeg(const std::string& in, const std::string& out, std::string* printed) {
    return run(testing_support::programCommand("vorn") + " save-jpeg " + shellQuoted(in) + " " + shellQuoted(out), printed);
}

}  // namespace

TEST(VornSaveJpeg, RealPicturesDecodeEverywhere) {
    const struct {
        const char* name;
        int width, height;
        double leastPsnr;  // 0: too small to judge by the colours
    } cases[] = {{"rose-70x46.ppm", 70, 46, 28.0}, {"marks-3x2.ppm", 3, 2, 0}};
    for (const auto& c : cases) {
        TempDir dir;
        std::string in = dataPath(std::string("ppm/") + c.name);
        std::string out = dir.file("out.jpg");
        std::string printed;
        ASSERT_EQ(vornSaveJpeg(in, out, &printed), 0) << printed;
        EXPECT_EQ(printed, "");

        jpeg_reader::Picture picture;
        ASSERT_TRUE(jpeg_reader::readPpm(readFile(in), picture));
        jpeg_reader::Decoded decoded = jpeg_reader::decode(readFile(out));
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.width, c.width);
        EXPECT_EQ(decoded.height, c.height);
        if (c.leastPsnr > 0) {
            EXPECT_GT(jpeg_reader::psnr(decoded, picture.pixels), c.leastPsnr) << c.name;
        }

        std::string described;
        ASSERT_EQ(run("identify -format '%m %w %h %Q %[jpeg:sampling-factor] %[colorspace]' " + shellQuoted(out),
                      &described),
                  0)
            << described;
        // identify must report quality 90, 2x2 luminance sampling against 1x1 chroma (4:2:0), and
        // sRGB.
        EXPECT_EQ(described, "JPEG " + std::to_string(c.width) + " " + std::to_string(c.height) +
                                 " 90 2x2,1x1,1x1 sRGB");
        if (c.leastPsnr > 0) {
            std::string metric;
            run("compare -metric PSNR " + shellQuoted(in) + " " + shellQuoted(out) + " null:", &metric);
            // atof reads the leading number of compare's output, whatever text follows it.
            EXPECT_GT(std::atof(metric.c_str()), c.leastPsnr) << metric;
        }
    }
}

// The command's file is the block reference's for the pixels the test reads
// from the PPM itself, from a file and from a pipe; and it is what cjpeg makes
// of the same file at quality 90.
TEST(VornSaveJpeg, FilesEqualTheReferenceAndCjpeg) {
    // cjpeg is looked for once. Without it, only the cjpeg comparison is left out, and the test is
    // marked skipped after the loop, so its other checks still count.
    bool haveCjpeg = run("command -v cjpeg >/dev/null") == 0;
    for (const char* name : {"rose-70x46.ppm", "marks-3x2.ppm"}) {
        TempDir dir;
        std::string in = dataPath(std::string("ppm/") + name);
        jpeg_reader::Picture picture;
        ASSERT_TRUE(jpeg_reader::readPpm(readFile(in), picture)) << name;
        std::string expected, problem;
        ASSERT_TRUE(jpeg_reference::compressThroughBlock(picture.pixels, picture.width, picture.height, expected, problem))
            << problem;

        ASSERT_EQ(vornSaveJpeg(in, dir.file("file.jpg"), nullptr), 0) << name;
        // Comparing with == inside EXPECT_TRUE reports only the name on a mismatch, not the JPEG
        // bytes.
        EXPECT_TRUE(readFile(dir.file("file.jpg")) == expected) << name;
        // Reading /dev/stdin from a pipe checks that the input is read in order without seeking,
        // and it must give the same bytes.
        ASSERT_EQ(run("cat " + shellQuoted(in) + " | " + testing_support::programCommand("vorn") + " save-jpeg /dev/stdin " +
                      shellQuoted(dir.file("pipe.jpg"))),
                  0)
            << name;
        EXPECT_TRUE(readFile(dir.file("pipe.jpg")) == expected) << name << " through a pipe";
        if (haveCjpeg) {
            ASSERT_EQ(run("cjpeg -quality 90 -outfile " + shellQuoted(dir.file("cjpeg.jpg")) + " " + shellQuoted(in)), 0);
            EXPECT_TRUE(readFile(dir.file("cjpeg.jpg")) == expected) << name << ": cjpeg's file differs";
        }
    }
    if (!haveCjpeg) GTEST_SKIP() << "cjpeg is not installed (Debian package libjpeg-turbo-progs)";
}

TEST(VornSaveJpeg, ABrokenPictureSaysWhy) {
    TempDir dir;
    std::string in = dir.file("short.ppm");
    // A 4x4 P6 picture needs 4 * 4 * 3 = 48 bytes of pixels; 47 leaves it one byte short.
    ASSERT_TRUE(writeFile(in, "P6\n4 4\n255\n" + std::string(47, 'x')));
    std::string printed;
    EXPECT_EQ(run(testing_support::programCommand("vorn") + " save-jpeg " + shellQuoted(in) + " " +
                      shellQuoted(dir.file("out.jpg")) + " 2>&1",
                  &printed),
              1);
    EXPECT_EQ(printed, "vorn: save-jpeg: " + in + ": the file ends inside the pixel data\n");
    // The failed save leaves no output file behind.
    EXPECT_EQ(dir.list(), std::vector<std::string>{"short.ppm"});
}

// The tiny picture: luminance survives the 2x2 colour sampling, so the dark
// blue corner stays the darkest pixel and the bright green one the brightest.
TEST(VornSaveJpeg, TheMarksStayInTheirCorners) {
    TempDir dir;
    std::string out = dir.file("marks.jpg");
    ASSERT_EQ(vornSaveJpeg(dataPath("ppm/marks-3x2.ppm"), out, nullptr), 0);
    std::string gray;
    // od prints the 3x2 gray bytes in decimal, in row order: index 0 is the top-left pixel and
    // index 5 the bottom-right one.
    ASSERT_EQ(run("convert " + shellQuoted(out) + " -colorspace Gray -depth 8 gray:- | od -An -tu1 -v", &gray), 0);
    std::vector<int> levels;
    // strtol skips the blanks and newlines between numbers; when it reads no digits, end equals at
    // and the loop stops.
    for (char* at = gray.data();;) {
        char* end = nullptr;
        long v = std::strtol(at, &end, 10);
        if (end == at) break;
        levels.push_back(static_cast<int>(v));
        at = end;
    }
    ASSERT_EQ(levels.size(), 6u) << gray;
    for (int i = 1; i < 6; ++i) EXPECT_LT(levels[0], levels[i]) << "top left is blue";
    for (int i = 0; i < 5; ++i) EXPECT_GT(levels[5], levels[i]) << "bottom right is green";
}

TEST(VornSaveJpeg, FailuresExitWithOneAndSayWhy) {
    TempDir dir;
    std::string in = dataPath("ppm/rose-70x46.ppm");
    std::string printed;
    // A missing folder is not made: the call exits with 1, gives the message, and creates nothing.
    EXPECT_EQ(vornSaveJpeg(in, dir.file("missing/out.jpg"), &printed), 1);
    EXPECT_EQ(printed, "vorn: save-jpeg: Cannot create file: " + dir.file("missing/out.jpg") + "\n");
    EXPECT_TRUE(dir.list().empty());

    std::string prefix = dir.path() + "/";
    // victim is exactly 255 bytes long. tooLong adds 45 bytes, so cut to 255 it would name victim.
    std::string victim = prefix + std::string(255 - prefix.size(), 'v');
    ASSERT_TRUE(writeFile(victim, "keep me"));
    std::string tooLong = victim + std::string(45, 'v');
    EXPECT_EQ(vornSaveJpeg(in, tooLong, &printed), 1);
    EXPECT_EQ(printed, "vorn: save-jpeg: " + tooLong + ": not done (from " + in + ")\n");
    // The refused 300-byte name must leave the file its first 255 bytes name untouched.
    EXPECT_EQ(readFile(victim), "keep me");
}

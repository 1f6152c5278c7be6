// The command's PPM reader: pictures straight into the VM's array, from a
// mapped file or from a pipe, and the files it must refuse.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "cli/ppm.h"
#include "tests/common/test_support.h"

using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Holds one test picture twice: the file bytes to write, and the array values the reader must
// produce from them, one packed 0xRRGGBB int per pixel in row order.
struct Made {
    std::string bytes;
    std::vector<std::int32_t> values;
};

// A P6 file of random pixels behind the given header text; firstRed >= 0
// sets the first pixel data byte.
Made makePpm(const std::string& header, int width, int height, unsigned seed, const std::string& trailer,
             int firstRed) {
    // A seed per case keeps the pixels reproducible, so a failing case shows the same picture on
    // every run.
    std::mt19937 random(seed);
    Made made;
    made.bytes = header;
    for (int i = 0; i < width * height; ++i) {
        std::uint32_t r = random() & 0xFF, g = random() & 0xFF, b = random() & 0xFF;
        // Forcing the first data byte to a blank or a digit checks that the header ends at the
        // single blank after the maxval, and that pixel bytes are not taken as more header.
        if (i == 0 && firstRed >= 0) r = static_cast<std::uint32_t>(firstRed);
        made.bytes += static_cast<char>(r);
        made.bytes += static_cast<char>(g);
        made.bytes += static_cast<char>(b);
        // Example: bytes 0x12 0x34 0x56 give 0x123456. Each of r, g and b is at most 0xFF, so the
        // value never reaches the sign bit.
        made.values.push_back(static_cast<std::int32_t>(r << 16 | g << 8 | b));
    }
    // The trailer follows all the pixels, so extra bytes must be ignored rather than change any
    // value.
    made.bytes += trailer;
    return made;
}

// Copies the picture's VM array out by its length word so that it can be compared with
// Made::values as a whole.
std::vector<std::int32_t> elementsOf(const PpmPicture& picture) {
    std::int32_t length = vm::arrayLength(picture.handle());
    const std::int32_t* at = vm::intElements(picture.handle());
    return std::vector<std::int32_t>(at, at + length);
}

// Reads the bytes through a pipe, which cannot be mapped.
bool readThroughPipe(const std::string& bytes, PpmPicture& picture, const char*& problem) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    // The pipe is filled before anything reads it, so its capacity is raised to 1 MiB. The largest
    // case, 700x400, needs 840,000 pixel bytes plus its header, which is under 1,048,576, and a
    // write larger than the pipe would block this single thread.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    bool written = write(fds[1], bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // Closing the write end before reading lets the reader see end of file after the last byte
    // instead of waiting for more.
    close(fds[1]);
    // Opening the read end through its /proc path gives read a name whose file is a pipe, so it
    // cannot be mapped and takes the streaming path.
    std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
    bool read = written && picture.read(path.c_str(), problem);
    close(fds[0]);
    return read;
}

}  // namespace

TEST(PpmPicture, ReadsEveryPixelIntoTheArray) {
    const struct {
        const char* what;
        std::string header;
        int width, height;
        std::string trailer;
        int firstRed;
    } cases[] = {
        {"plain", "P6\n5 3\n255\n", 5, 3, "", -1},
        {"one pixel", "P6 1 1 255 ", 1, 1, "", -1},
        {"comments and blanks", "P6\n# made by hand\n  333\t# width\r\n17\n# maxval next\n255\r", 333, 17, "", -1},
        {"bytes after the pixels", "P6\n4 2\n255\n", 4, 2, "extra", -1},
        {"a first pixel byte that looks blank", "P6\n2 2\n255\n", 2, 2, "", '\n'},
        {"a first pixel byte that looks like a digit", "P6\n2 2\n255\n", 2, 2, "", '7'},
        {"larger than the header chunk", "P6\n100 100\n255\n", 100, 100, "", -1},
        {"converted in several steps", "P6\n700 400\n255\n", 700, 400, "", -1},
    };
    TempDir dir;
    unsigned seed = 5;
    for (const auto& c : cases) {
        Made made = makePpm(c.header, c.width, c.height, seed++, c.trailer, c.firstRed);
        std::string path = dir.file("in.ppm");
        ASSERT_TRUE(writeFile(path, made.bytes));
        // Each file is read with and without huge pages and then once more through a pipe, and all
        // three must give the same array.
        for (bool hugePages : {true, false}) {
            PpmPicture picture;
            const char* problem = "";
            // problem starts as an empty string so the failure message always has text to print.
            ASSERT_TRUE(picture.read(path.c_str(), problem, PpmOptions{hugePages})) << c.what << ": " << problem;
            EXPECT_EQ(picture.width(), c.width) << c.what;
            EXPECT_EQ(picture.height(), c.height) << c.what;
            EXPECT_EQ(elementsOf(picture), made.values) << c.what << (hugePages ? "" : ", small pages");
        }
        PpmPicture piped;
        const char* problem = "";
        ASSERT_TRUE(readThroughPipe(made.bytes, piped, problem)) << c.what << " through a pipe: " << problem;
        EXPECT_EQ(elementsOf(piped), made.values) << c.what << " through a pipe";
    }
}

TEST(PpmPicture, RefusesWhatItCannotRead) {
    const struct {
        const char* what;
        std::string bytes;
        const char* problem;
    } cases[] = {
        {"empty", "", "not a binary PPM (P6) file"},
        {"ASCII pixels", "P3\n1 1\n255\n0 0 0\n", "not a binary PPM (P6) file"},
        {"no maxval", "P6\n1 1\n", "broken PPM header"},
        {"letters for a size", "P6\nx 1\n255\n", "broken PPM header"},
        {"no blank after maxval", "P6\n1 1\n255", "broken PPM header"},
        {"a side of more than a million", "P6\n1000001 1\n255\n", "broken PPM header"},
        {"16-bit samples", "P6\n1 1\n65535\n\0\0\0\0\0\0", "only a maxval of 255 is supported"},
        {"more pixels than an array holds", "P6\n1000000 3000\n255\n", "picture too large"},
        {"short pixel data", "P6\n2 2\n255\n" + std::string(11, 'x'), "the file ends inside the pixel data"},
    };
    TempDir dir;
    // Every bad input is tried both as a regular file and through a pipe, and both paths must
    // report the same problem text.
    for (const auto& c : cases) {
        std::string path = dir.file("in.ppm");
        ASSERT_TRUE(writeFile(path, c.bytes));
        PpmPicture picture;
        const char* problem = "";
        EXPECT_FALSE(picture.read(path.c_str(), problem)) << c.what;
        EXPECT_STREQ(problem, c.problem) << c.what;
        PpmPicture piped;
        problem = "";
        EXPECT_FALSE(readThroughPipe(c.bytes, piped, problem)) << c.what << " through a pipe";
        EXPECT_STREQ(problem, c.problem) << c.what << " through a pipe";
    }
    // A path that does not exist fails before any header is read, with its own message.
    PpmPicture missing;
    const char* problem = "";
    EXPECT_FALSE(missing.read(dir.file("no-such.ppm").c_str(), problem));
    EXPECT_STREQ(problem, "cannot open the file");
}

// Every count around the four-at-a-time steps and the sixteen bytes they
// read, into a separate array and in place behind the array's first count
// bytes, as a pipe is read.
TEST(PpmPicture, ConvertsAnyCountAlsoInPlace) {
    std::mt19937 random(11);
    // Counts 0 to 40 cover every remainder of the four-pixel steps several times, including counts
    // too short for a single step.
    for (std::size_t count = 0; count <= 40; ++count) {
        std::vector<std::uint8_t> rgb(3 * count);
        for (std::uint8_t& b : rgb) b = static_cast<std::uint8_t>(random());
        std::vector<std::int32_t> expected(count);
        for (std::size_t i = 0; i < count; ++i)
            expected[i] = rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2];

        std::vector<std::int32_t> apart(count + 1, 0x5A5A5A5A);  // one more: nothing is written past count
        convertRgb(rgb.data(), apart.data(), count);
        EXPECT_EQ(std::vector<std::int32_t>(apart.begin(), apart.begin() + static_cast<std::ptrdiff_t>(count)), expected)
            << count;
        // The sentinel in the extra element shows that reading ahead never turned into a write
        // past count.
        EXPECT_EQ(apart[count], 0x5A5A5A5A) << count;

        // In place, the rgb bytes sit at byte offset count inside the int array itself. Element i
        // occupies bytes 4i..4i+3 while pixel i starts at byte count+3i. With count 8, element 7
        // covers bytes 28..31 and pixel 7 lies at 29..31, so each pixel must be read before its
        // element is stored.
        std::vector<std::int32_t> array(count + 1, 0x5A5A5A5A);
        auto* bytes = reinterpret_cast<std::uint8_t*>(array.data());
        // memcpy from a null pointer is undefined even for zero bytes, and an empty vector's
        // data() may be null.
        if (count > 0) std::memcpy(bytes + count, rgb.data(), rgb.size());
        convertRgb(bytes + count, array.data(), count);
        EXPECT_EQ(std::vector<std::int32_t>(array.begin(), array.begin() + static_cast<std::ptrdiff_t>(count)), expected)
            << count << " in place";
    }
}

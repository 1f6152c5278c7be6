/*
 * Checks the GIF reader against giflib and against hand-built byte streams. Fixture files from
 * three data folders are compared frame by frame with what giflib decodes. Small files assembled
 * with the gif_bytes helpers are written to a temporary folder by readBytes and read back, to
 * probe interlacing, clipping, disposal, transparency, code width changes and failures. A Recorder
 * in each test collects the message boxes and traces the read produces, so tests can assert both
 * the result and exactly which boxes appeared.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image/gif_image.h"
#include "platform/fault.h"
#include "tests/common/test_support.h"
#include "tests/gif/gif_bytes.h"
#include "tests/gif/giflib_view.h"

using namespace gif_bytes;
using namespace gif_testing;
using testing_support::dataPath;
using testing_support::Recorder;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Lists the .gif files directly inside one data folder, each prefixed with the folder name so it
// can go back through dataPath. A folder that cannot be opened yields an empty list rather than an
// error. The names are sorted because readdir returns entries in no fixed order, which keeps the
// test output stable.
std::vector<std::string> gifsIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(dataPath(folder).c_str());
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        // The length check skips a file named just .gif; the scan does not descend into
        // subfolders.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gif") == 0) names.push_back(folder + "/" + name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> allFixtures() {
    std::vector<std::string> all;
    // gif/made lies inside gif, but gifsIn does not recurse, so it is listed on its own and no
    // file appears twice.
    for (const char* folder : {"gif", "gif-suite", "gif/made"}) {
        std::vector<std::string> some = gifsIn(folder);
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

// Outcome of readBytes: what read returned, and the screen pixels as they stand afterwards, which
// may be partly decoded after a failure.
struct ReadResult {
    bool result = false;
    std::vector<std::uint8_t> pixels;
};

// Writes the bytes to a fresh temporary x.gif and reads the given frame into the caller's image,
// so the test can still inspect the image's fields. Pixels are captured whether or not the read
// succeeded.
ReadResult readBytes(const std::string& bytes, int frame, GifImage& image) {
    TempDir dir;
    writeFile(dir.file("x.gif"), bytes);
    ReadResult r;
    r.result = image.read(dir.file("x.gif").c_str(), frame);
    r.pixels = screenPixels(image);
    return r;
}

}  // namespace

// Every picture, its first and second image, read both ways.
TEST(GifReader, MatchesGiflibOnEveryFixture) {
    std::vector<std::string> files = allFixtures();
    // A floor on the count, so that a missing or empty data folder fails instead of passing with
    // nothing checked.
    ASSERT_GE(files.size(), 30u);
    for (const std::string& name : files) {
        GiflibPicture reference = giflibRead(dataPath(name));
        ASSERT_TRUE(reference.ok) << name << ": " << reference.error;
        // Only the first two frames are compared, or just one when giflib found only one.
        int frames = std::min<int>(2, static_cast<int>(reference.frames.size()));
        for (int frame = 0; frame < frames; ++frame) {
            SCOPED_TRACE(name + " frame " + std::to_string(frame));
            Recorder recorder;
            GifImage image;
            ASSERT_TRUE(image.read(dataPath(name).c_str(), frame));
            Expected e = expectedRead(reference, frame);
            EXPECT_EQ(image.width, e.width);
            EXPECT_EQ(image.height, e.height);
            EXPECT_TRUE(screenPixels(image) == e.pixels);
            // The palette is compared as all 256 RGB entries, 768 bytes.
            EXPECT_EQ(0, std::memcmp(image.palette, e.palette.data(), 768));
            EXPECT_EQ(image.hasTransparent == 1, e.hasTransparent);
            if (e.hasTransparent) {
                EXPECT_EQ(image.transparentIndex, e.transparentIndex);
            }
            EXPECT_EQ(image.restoreToBackground == 1, e.restore);
            // The read must not keep its copy of the file once it is done.
            EXPECT_EQ(image.source.base, nullptr);
            EXPECT_TRUE(recorder.boxes().empty());
        }
    }
}

// The made pictures hold what they are meant to show.
TEST(GifReader, FixturesCoverTheirCases) {
    // Interlaced fixtures of every height from 1 to 9 must really be interlaced and have that
    // height.
    for (int h = 1; h <= 9; ++h) {
        GiflibPicture p = giflibRead(dataPath("gif/made/interlaced-h" + std::to_string(h) + ".gif"));
        ASSERT_TRUE(p.ok);
        EXPECT_TRUE(p.frames[0].interlaced) << h;
        EXPECT_EQ(p.frames[0].height, h);
    }
    EXPECT_EQ(giflibRead(dataPath("gif/made/rose-87a-64x48.gif")).version, "GIF87a");
    EXPECT_TRUE(giflibRead(dataPath("gif/made/local-tables.gif")).frames.at(1).localTable);
    GiflibPicture small = giflibRead(dataPath("gif/made/small-frames.gif"));
    EXPECT_LT(small.frames.at(0).width, small.width);
    EXPECT_GT(small.frames.at(1).left, 0);
    GiflibPicture transparent = giflibRead(dataPath("gif/made/transparent-frames.gif"));
    EXPECT_GE(transparent.frames.at(0).transparentIndex, 0);
    EXPECT_GE(transparent.frames.at(1).transparentIndex, 0);
    // At least one frame of this suite file must reach past the right or bottom edge of the
    // screen.
    GiflibPicture outside = giflibRead(dataPath("gif-suite/animated_transparent_loop_frames_out_of_bounds.gif"));
    bool beyond = false;
    for (const GiflibFrame& f : outside.frames)
        beyond = beyond || f.left + f.width > outside.width || f.top + f.height > outside.height;
    EXPECT_TRUE(beyond);
}

// Runs that repeat every 1 to 9 pixels make strings that overlap their own
// source, and interlaced rows put a string's source after it in the block;
// rows of odd widths leave no room for whole-word copies at their ends.
TEST(GifReader, RepeatingRunsDecodeAsGiflibDoes) {
    for (int period = 1; period <= 9; ++period) {
        for (int width : {5, 64, 333}) {
            SCOPED_TRACE("period " + std::to_string(period) + ", width " + std::to_string(width));
            const int height = 41;
            // Each pixel is (x + y / 7) % period * 17, plus 1 on every fifth row. For period 3 at
            // x = 4, y = 9 that gives (4 + 1) % 3 * 17 + 1 = 35; the y / 7 term shifts the pattern
            // every seven rows.
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    pixels[static_cast<std::size_t>(y) * width + x] =
                        static_cast<std::uint8_t>((x + y / 7) % period * 17 + (y % 5 == 4 ? 1 : 0));
            GifImage picture;
            makePicture(picture, width, height, pixels);
            TempDir dir;
            // The file comes from our own writer and is then decoded by both giflib and our
            // reader; both must give back exactly the pixels written.
            ASSERT_TRUE(picture.save(dir.file("runs.gif").c_str()));
            GiflibPicture theirs = giflibRead(dir.file("runs.gif"));
            ASSERT_TRUE(theirs.ok) << theirs.error;
            GifImage ours;
            ASSERT_TRUE(ours.read(dir.file("runs.gif").c_str(), 0));
            EXPECT_TRUE(screenPixels(ours) == pixels);
            EXPECT_TRUE(theirs.frames[0].pixels == pixels);
        }
    }
}

TEST(GifReader, InterlacedRowsLandInPassOrder) {
    // Rows of a 1-pixel-wide image hold their file order; row y must end
    // up where the passes put it.
    for (int h = 1; h <= 9; ++h) {
        // order[i] is the screen row to which the i-th row in the file belongs; for h = 3 it is 0,
        // 2, 1.
        std::vector<int> order;
        for (int pass = 0; pass < 4; ++pass)
            for (int y = gifPassStart[pass]; y < h; y += gifPassStep[pass]) order.push_back(y);
        std::vector<int> pixels;
        // Row i holds i % 4, which fits the 2-bit minimum code size, so every file row is one
        // literal code.
        for (int i = 0; i < h; ++i) pixels.push_back(i % 4);
        GifImage image;
        // Flag 0x40 marks the image as interlaced.
        ReadResult r = readBytes(screen(1, h) + imageBlock(0, 0, 1, h, 0x40, 2, literals(pixels)) + trailer, 0, image);
        ASSERT_TRUE(r.result);
        for (int i = 0; i < h; ++i) EXPECT_EQ(r.pixels[order[i]], pixels[i]) << "h " << h << " row " << i;
    }
}

TEST(GifReader, FailuresEndTheReadAsTheyShould) {
    // result is what read must return, and boxes is how many boxes must appear, all of them
    // decoder boxes.
    struct Case {
        const char* what;
        std::string bytes;
        int frame;
        bool result;
        int boxes;           // "Gif decoder" boxes
        const char* trace;   // a trace that must appear, or null
    };
    std::string two = literals({1, 2});
    CodePacker kwk;  // clear, then the next code with nothing before it
    // With minimum code size 2, clear is 4 and end is 5, so codes start 3 bits wide and 6 is the
    // first free code.
    kwk.put(4, 3);
    kwk.put(6, 3);
    CodePacker above;
    // Clear, then literal 1, which defines nothing because it is the first code after a clear,
    // then 7 while 6 is still unassigned.
    above.put(4, 3);
    above.put(1, 3);
    above.put(7, 3);  // next free is 6
    // The graphic control extension is cut off after four bytes, at the end of the file.
    std::string cutControl = screen(2, 1) + control(0x01, 0).substr(0, 4);
    // Descriptor, minimum code size 2, then a sub-block that claims 0x40 bytes while only one byte
    // follows.
    std::string longCount = screen(2, 1) + descriptor(0, 0, 2, 1) + "\x02\x40\x0C";
    // Faults before or between images return false with no box, some leaving a Bad format trace.
    // Faults inside an image return true with one decoder box.
    const Case cases[] = {
        {"not a GIF", "GIX89a" + screen(2, 1).substr(6), 0, false, 0, "Bad format: "},
        {"empty file", "", 0, false, 0, "Bad format: "},
        {"stray block byte", screen(2, 1) + "X", 0, false, 0, "Bad format: "},
        {"trailer first", screen(2, 1) + trailer, 0, false, 0, nullptr},
        {"frame beyond the last", screen(2, 1) + imageBlock(0, 0, 2, 1, 0, 2, two) + trailer, 1, false, 0, nullptr},
        {"no trailer after the image skipped", screen(2, 1) + imageBlock(0, 0, 2, 1, 0, 2, two), 1, false, 0, nullptr},
        {"missing terminator", screen(2, 1) + imageBlock(0, 0, 2, 1, 0, 2, two, false), 1, false, 0, nullptr},
        {"cut graphic control", cutControl, 0, false, 0, "Bad format: "},
        {"minimum code size 1", screen(2, 1) + imageBlock(0, 0, 2, 1, 0, 1, two) + trailer, 0, true, 1, nullptr},
        {"minimum code size 9", screen(2, 1) + imageBlock(0, 0, 2, 1, 0, 9, two) + trailer, 0, true, 1, nullptr},
        {"next code with no previous", screen(2, 1) + imageBlock(0, 0, 2, 1, 0, 2, kwk.bytes) + trailer, 0, true, 1,
         nullptr},
        {"code above the next", screen(2, 1) + imageBlock(0, 0, 2, 1, 0, 2, above.bytes) + trailer, 0, true, 1, nullptr},
        {"data ends early", screen(8, 1) + imageBlock(0, 0, 8, 1, 0, 2, literals({1, 2}, false)) + trailer, 0, true, 1,
         nullptr},
        {"sub-block count beyond the end", longCount, 0, true, 1, nullptr},
        {"cut inside the descriptor", screen(2, 1) + ",\0\0", 0, true, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        GifImage image;
        ReadResult r = readBytes(c.bytes, c.frame, image);
        EXPECT_EQ(r.result, c.result);
        // The total must equal the decoder count, so no other box may appear.
        EXPECT_EQ(recorder.boxCount("Gif decoder"), c.boxes);
        EXPECT_EQ(static_cast<int>(recorder.boxes().size()), c.boxes);
        if (c.trace != nullptr) {
            // rfind from position 0 only matches at the start, so some trace must begin with the
            // expected prefix.
            EXPECT_TRUE(std::any_of(recorder.traces().begin(), recorder.traces().end(),
                                    [&](const std::string& t) { return t.rfind(c.trace, 0) == 0; }));
        }
    }
}

TEST(GifReader, BadBlockByteTracesANullName) {
    Recorder recorder;
    GifImage image;
    readBytes(screen(2, 1) + "X", 0, image);
    // The stray byte is reported with the text (null) where a name would be, and this is the only
    // trace.
    EXPECT_EQ(recorder.traces(), std::vector<std::string>{"Bad format: (null)"});
}

TEST(GifReader, PixelsDecodedBeforeAFailureStay) {
    Recorder recorder;
    GifImage image;
    // The padding bits after the last code read as two codes of 0.
    ReadResult r = readBytes(screen(8, 1) + imageBlock(0, 0, 8, 1, 0, 2, literals({3, 2}, false)) + trailer, 0, image);
    EXPECT_TRUE(r.result);
    // An 8-pixel row gets two literals and no end code. The read still succeeds and keeps 3 and 2,
    // every pixel after them is 0, and one decoder box appears.
    EXPECT_EQ(r.pixels, (std::vector<std::uint8_t>{3, 2, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(recorder.boxCount("Gif decoder"), 1);
}

TEST(GifReader, ImageOutsideTheScreenIsClipped) {
    // 4x3 image at (2,1) on a 3x2 screen: only its top-left 1x1 lands.
    std::vector<int> pixels = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3};
    Recorder recorder;
    GifImage image;
    ReadResult r = readBytes(screen(3, 2) + imageBlock(2, 1, 4, 3, 0, 2, literals(pixels)) + trailer, 0, image);
    EXPECT_TRUE(r.result);
    // Only screen pixel (2,1), index 1 * 3 + 2 = 5, receives the image's first pixel, 1.
    EXPECT_EQ(r.pixels, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1}));
    // Wholly off the screen: nothing lands, nothing breaks.
    GifImage far;
    // Offsets of 60000 put the image far past a 3x2 screen.
    r = readBytes(screen(3, 2) + imageBlock(60000, 60000, 4, 3, 0, 2, literals(pixels)) + trailer, 0, far);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.pixels, std::vector<std::uint8_t>(6, 0));
    EXPECT_TRUE(recorder.boxes().empty());
}

TEST(GifReader, ImageWithoutPixelsStoresNothing) {
    Recorder recorder;
    GifImage image;
    // A width of 0 with a height of 5 holds no pixels: the read succeeds and no screen pixel
    // changes.
    ReadResult r = readBytes(screen(2, 2) + imageBlock(0, 0, 0, 5, 0, 2, literals({1, 2, 3})) + trailer, 0, image);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.pixels, std::vector<std::uint8_t>(4, 0));
}

TEST(GifReader, DisposalFillUsesTransparentIndexOrZero) {
    // Second frame 2x1 at (1,0) whose first pixel is transparent (3):
    // it shows the fill, the second shows itself. The first frame is not
    // decoded.
    std::vector<int> first = {1, 1, 1};
    std::vector<int> second = {3, 2};
    GifImage withIndex;
    // Control flags 0x09 combine the disposal bit 0x08 with the transparency flag 0x01 and index
    // 3; frame 1 is requested.
    ReadResult r = readBytes(screen(3, 1) + control(0x09, 3) + imageBlock(0, 0, 3, 1, 0, 2, literals(first)) + imageBlock(1, 0, 2, 1, 0, 2, literals(second)) + trailer,
                             1, withIndex);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.pixels, (std::vector<std::uint8_t>{0, 3, 2}));
    // Disposal without a transparent colour: the area is cleared to 0, not
    // to an index nothing declared.
    GifImage withoutIndex;
    // A stale index left in the image must not become the fill when the control block declares no
    // transparency.
    withoutIndex.transparentIndex = 3;
    // Flags 0x08 set disposal only, and the image has no data bytes at all; the read still
    // succeeds with every pixel 0.
    r = readBytes(screen(3, 1) + control(0x08, 3) + imageBlock(0, 0, 3, 1, 0, 2, {}) + trailer, 0, withoutIndex);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.pixels, (std::vector<std::uint8_t>{0, 0, 0}));
    EXPECT_EQ(withoutIndex.hasTransparent, 0);
    EXPECT_EQ(withoutIndex.restoreToBackground, 1);
}

TEST(GifReader, FirstImageStoresTransparentPixelsLaterOnesKeepWhatIsBeneath) {
    std::vector<int> pixels = {3, 1, 3};
    GifImage first;
    // In the first image the transparent index 3 is stored in the pixels like any other value.
    ReadResult r =
        readBytes(screen(3, 1) + control(0x01, 3) + imageBlock(0, 0, 3, 1, 0, 2, literals(pixels)) + trailer, 0, first);
    EXPECT_EQ(r.pixels, (std::vector<std::uint8_t>{3, 1, 3}));
    EXPECT_EQ(first.hasTransparent, 1);
    EXPECT_EQ(first.transparentIndex, 3);
    GifImage later;
    // Frame 1 carries transparency 3. Its transparent pixels leave what is beneath, here 0 because
    // frame 0 was skipped, so only the middle 1 shows.
    r = readBytes(screen(3, 1) + imageBlock(0, 0, 3, 1, 0, 2, literals({2, 2, 2})) + control(0x01, 3) + imageBlock(0, 0, 3, 1, 0, 2, literals(pixels)) + trailer,
                  1, later);
    EXPECT_EQ(r.pixels, (std::vector<std::uint8_t>{0, 1, 0}));  // the first image was not decoded
}

TEST(GifReader, ClearCodeInTheMiddleResetsTheWidth) {
    // Codes: clear, 1, 2 (adds 6), 6 (= 1 2, adds 7; next reaches 8, so
    // 4 bits from here), clear in 4 bits, then 3 and end in 3 bits.
    CodePacker p;
    p.put(4, 3);
    p.put(1, 3);
    p.put(2, 3);
    p.put(6, 3);
    p.put(4, 4);
    p.put(3, 3);
    p.put(5, 3);
    GifImage image;
    ReadResult r = readBytes(screen(5, 1) + imageBlock(0, 0, 5, 1, 0, 2, p.bytes) + trailer, 0, image);
    EXPECT_EQ(r.pixels, (std::vector<std::uint8_t>{1, 2, 1, 2, 3}));
}

TEST(GifReader, FullTableKeepsTwelveBitCodes) {
    // Minimum size 8; 3838 literal pairs fill the table to 4095; after it the
    // codes stay 12 bits wide and define nothing.
    const int count = 4096;
    CodePacker p;
    // With minimum code size 8, clear is 256, end is 257 and 258 is the first free code. The loop
    // tracks the width as a decoder does, so each literal goes out at the right size.
    p.put(256, 9);
    int next = 258, bits = 9;
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < count; ++i) {
        int pixel = (i * 37) & 0xFF;
        p.put(pixel, bits);
        expected.push_back(static_cast<std::uint8_t>(pixel));
        // The first literal after the clear defines nothing. Each later one defines one entry
        // until next reaches 4096, which is 258 + 3838.
        if (i > 0 && next < 4096) {
            ++next;
            // The width grows when next reaches the current limit, so at 512 the codes go from 9
            // to 10 bits, capped at 12.
            if (next >= (1 << bits) && bits < 12) ++bits;
        }
    }
    p.put(259, 12);  // defined first after the clear: pixels 1 and 2 of the stream
    expected.push_back(expected[1]);
    expected.push_back(expected[2]);
    // The end code is 12 bits as well, since the width only drops after a clear.
    p.put(257, 12);
    ASSERT_EQ(bits, 12);
    Recorder recorder;
    GifImage image;
    ReadResult r =
        readBytes(screen(count + 2, 1, 0x87) + imageBlock(0, 0, count + 2, 1, 0, 8, p.bytes) + trailer, 0, image);
    EXPECT_EQ(r.pixels, expected);
    EXPECT_TRUE(recorder.boxes().empty());
}

TEST(GifReader, HugeScreenFailsCleanly) {
    Recorder recorder;
    GifImage image;
    // A 65535 by 65535 screen cannot be allocated: the read fails with one memory box and leaves
    // no pixel buffer.
    ReadResult r = readBytes(screen(65535, 65535) + imageBlock(0, 0, 2, 1, 0, 2, literals({1, 2})) + trailer, 0, image);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(recorder.boxCount("Sorry, not enough memory"), 1);
}

TEST(GifReader, EmptyScreenFails) {
    Recorder recorder;
    GifImage image;
    // A zero-width screen is reported with the same memory box.
    EXPECT_FALSE(readBytes(screen(0, 5) + imageBlock(0, 0, 2, 1, 0, 2, literals({1, 2})) + trailer, 0, image).result);
    EXPECT_EQ(recorder.boxCount("Sorry, not enough memory"), 1);
}

TEST(GifReader, MissingFileIsTracedOnly) {
    Recorder recorder;
    GifImage image;
    // A missing file produces only a trace naming the path, with no box.
    EXPECT_FALSE(image.read("/nonexistent/none.gif", 0));
    EXPECT_TRUE(recorder.boxes().empty());
    EXPECT_EQ(recorder.traces(), std::vector<std::string>{"File not found: /nonexistent/none.gif"});
}

TEST(GifReader, WorkspaceAllocationFailureLeavesImageUndecoded) {
    // Allocations: palette, file block, pixels, then the workspace.
    for (int nth = 4; nth <= 8; ++nth) {
        // Failing any allocation from the 4th to the 8th gives the same outcome: read still
        // returns true, the screen stays 0, and exactly these two boxes appear in this order.
        SCOPED_TRACE(nth);
        fault::Scope scope;
        Recorder recorder;
        GifImage image;
        TempDir dir;
        writeFile(dir.file("x.gif"), screen(2, 1) + imageBlock(0, 0, 2, 1, 0, 2, literals({1, 2})) + trailer);
        fault::failAt(fault::Kind::Alloc, nth);
        EXPECT_TRUE(image.read(dir.file("x.gif").c_str(), 0));
        EXPECT_EQ(screenPixels(image), (std::vector<std::uint8_t>{0, 0}));
        EXPECT_EQ(recorder.boxes(),
                  (std::vector<std::string>{"Error: Sorry, not enough memory", "Error: Gif decode workspace allocation"}));
    }
}

TEST(GifReader, AnimatedFileReadsOnlyTheFirstImage) {
    GifImage image;
    TempDir dir;
    std::string bytes = screen(2, 1) + imageBlock(0, 0, 2, 1, 0, 2, literals({1, 2})) +
                        imageBlock(0, 0, 2, 1, 0, 2, literals({3, 3})) + trailer;
    ReadResult r = readBytes(bytes, 0, image);
    EXPECT_EQ(r.pixels, (std::vector<std::uint8_t>{1, 2}));
    // Reading frame 0 stops after the first image, so framesRead is 1 and the second image's 3s
    // never appear.
    EXPECT_EQ(image.framesRead, 1);
}

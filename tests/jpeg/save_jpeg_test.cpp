// VornNative_saveJPEG end to end: every file it writes is read back with
// libjpeg's own decompressor and walked marker by marker.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unistd.h>

#include <jpeglib.h>

#include "native/VornNative.h"
#include "tests/common/test_support.h"
#include "tests/jpeg/block_reference.h"
#include "tests/jpeg/jpeg_reader.h"

using jpeg_reader::Decoded;
using jpeg_reader::Rgb;
using jpeg_reader::Segment;
using testing_support::Recorder;
using testing_support::TempDir;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// This is the exact line the library's message produces when a write fails. The write-failure and
// size-limit tests compare standard output against it.
const char writeErrorLine[] = "Error: Output file write error --- out of disk space?\n";

struct Saved {
    // -1 differs from both the 0 and the 1 the tests expect, so a Saved whose call never completed
    // stands out.
    int result = -1;
    std::string printed;  // standard output during the call
};

// Calls the export the way the VM does; lengthWord < 0 keeps the array's own.
Saved save(const std::string& path, const std::vector<std::int32_t>& pixels, int width, int height,
           long lengthWord = -1) {
    // The path goes in as a VM string and the pixels are copied into a VM int array, so the export
    // reads them as it would when called from the VM.
    vm::LocalString name(path.data(), path.size());
    vm::IntArray array(static_cast<std::int32_t>(pixels.size()));
    std::copy(pixels.begin(), pixels.end(), array.elements());
    // Overwriting the length word makes the array claim a length different from the elements it
    // holds. This is how the argument tests build arrays shorter than width times height.
    if (lengthWord >= 0) array.setLengthWord(static_cast<std::int32_t>(lengthWord));
    Saved saved;
    // Capturing stdout catches the library's error line, which is printed rather than returned.
    testing::internal::CaptureStdout();
    saved.result = VornNative_saveJPEG(0, name.handle(), array.handle(), width, height);
    saved.printed = testing::internal::GetCapturedStdout();
    return saved;
}

// Builds a picture of one repeated value. With a width or height of 0 the vector is empty.
std::vector<std::int32_t> filled(int width, int height, std::int32_t value) {
    return std::vector<std::int32_t>(static_cast<std::size_t>(width) * height, value);
}

// Smooth colour noise: large enough to fill many output buffers, with
// structure so that the picture survives compression recognisably.
std::vector<std::int32_t> photoLike(int width, int height, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::vector<std::int32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Each channel is a ramp plus noise of 0..39: red rises with x, green with y and blue
            // with x+y, and & 0xFF wraps anything above 255. max(1, width-1) keeps a
            // one-pixel-wide picture from dividing by zero; for width 1, x*255/1 is 0.
            int r = (x * 255 / std::max(1, width - 1) + static_cast<int>(random() % 40)) & 0xFF;
            int g = (y * 255 / std::max(1, height - 1) + static_cast<int>(random() % 40)) & 0xFF;
            int b = ((x + y) * 3 + static_cast<int>(random() % 40)) & 0xFF;
            // Packed as 0xRRGGBB, the layout the export reads.
            pixels[static_cast<std::size_t>(y) * width + x] = r << 16 | g << 8 | b;
        }
    return pixels;
}

// photoLike with every value's bits 24-31 set at random, negative values
// included: the library must never see them.
std::vector<std::int32_t> withHighBits(std::vector<std::int32_t> pixels, unsigned seed) {
    std::mt19937 random(seed);
    for (std::int32_t& v : pixels)
        v = static_cast<std::int32_t>((random() & 0xFF000000u) | (static_cast<std::uint32_t>(v) & 0xFFFFFFu));
    return pixels;
}

// The file saved at path holds the block reference's bytes for the pixels.
void expectReferenceBytes(const std::string& path, const std::vector<std::int32_t>& pixels, int width, int height,
                          const std::string& what) {
    std::string expected, problem;
    // The reference compressor produces the bytes expected for these pixels, and a failure there
    // is reported with its own problem text.
    ASSERT_TRUE(jpeg_reference::compressThroughBlock(pixels, width, height, expected, problem)) << what << ": " << problem;
    std::string written = readFile(path);
    ASSERT_FALSE(written.empty()) << what;
    // Plain == with only the two sizes as the message keeps a mismatch from dumping both files'
    // binary contents.
    EXPECT_TRUE(written == expected) << what << ": " << written.size() << " bytes, the reference " << expected.size();
}

// Returns the largest difference over the three channels, so a single channel off by more than the
// tolerance fails even when the others match.
int distance(Rgb got, Rgb want) {
    return std::max({std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
}

std::string describe(Rgb c) {
    char text[48];
    std::snprintf(text, sizeof text, "(%d,%d,%d)", c.r, c.g, c.b);
    return text;
}

// Quality 90 moves a flat colour by a few levels at most.
constexpr int flatTolerance = 8;

}  // namespace

TEST(SaveJpeg, SizesAreExactAndFlatColoursSurvive) {
    TempDir dir;
    const Rgb colour = {200, 100, 50};
    const std::int32_t value = colour.r << 16 | colour.g << 8 | colour.b;
    for (int width : {1, 2, 3, 5, 8, 17}) {
        for (int height : {1, 2, 3, 9}) {
            std::string path = dir.file("flat.jpg");
            Saved saved = save(path, filled(width, height, value), width, height);
            // Result 1 means the file was saved, and the empty printed text shows the library
            // reported nothing.
            ASSERT_EQ(saved.result, 1) << width << "x" << height;
            EXPECT_EQ(saved.printed, "");
            Decoded decoded = jpeg_reader::decode(readFile(path));
            ASSERT_TRUE(decoded.ok) << decoded.error;
            EXPECT_EQ(decoded.width, width);
            EXPECT_EQ(decoded.height, height);
            EXPECT_EQ(decoded.components, 3);
            // Every pixel, the last column included: the row filler never shows.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_LE(distance(decoded.at(x, y), colour), flatTolerance)
                        << width << "x" << height << " at " << x << "," << y << " " << describe(decoded.at(x, y));
        }
    }
}

// Rows of every length modulo 4 (the block's filler), the longest rows, and
// heights around the library's row groups: the bytes are the reference's.
TEST(SaveJpeg, FilesEqualTheBlockReference) {
    TempDir dir;
    unsigned seed = 1;
    for (int width : {1, 2, 3, 5, 333, 4096}) {
        for (int height : {1, 2, 3, 17}) {
            // Each case gets new pixels and a different high byte, so matching the reference also
            // shows that bits 24-31 are dropped for every size.
            std::vector<std::int32_t> pixels = withHighBits(photoLike(width, height, seed), seed + 100);
            ++seed;
            std::string path = dir.file("out.jpg");
            Saved saved = save(path, pixels, width, height);
            std::string what = std::to_string(width) + "x" + std::to_string(height);
            ASSERT_EQ(saved.result, 1) << what;
            EXPECT_EQ(saved.printed, "") << what;
            expectReferenceBytes(path, pixels, width, height, what);
        }
    }
}

TEST(SaveJpeg, RealPicturesEqualTheBlockReference) {
    // Pixels from real PPM pictures, read by the test's own reader, must also give exactly the
    // reference's bytes.
    for (const char* name : {"ppm/rose-70x46.ppm", "ppm/marks-3x2.ppm"}) {
        jpeg_reader::Picture picture;
        ASSERT_TRUE(jpeg_reader::readPpm(readFile(testing_support::dataPath(name)), picture)) << name;
        TempDir dir;
        ASSERT_EQ(save(dir.file("out.jpg"), picture.pixels, picture.width, picture.height).result, 1) << name;
        expectReferenceBytes(dir.file("out.jpg"), picture.pixels, picture.width, picture.height, name);
    }
}

TEST(SaveJpeg, PrimaryColoursAreNotSwapped) {
    TempDir dir;
    const struct {
        std::int32_t value;
        Rgb colour;
    } cases[] = {
        {0xFF0000, {255, 0, 0}},     {0x0000FF, {0, 0, 255}},     {0x00FF00, {0, 255, 0}},
        {0xFFFF00, {255, 255, 0}},   {0x000000, {0, 0, 0}},       {0xFFFFFF, {255, 255, 255}},
    };
    for (const auto& c : cases) {
        std::string path = dir.file("primary.jpg");
        ASSERT_EQ(save(path, filled(16, 16, c.value), 16, 16).result, 1);
        Decoded decoded = jpeg_reader::decode(readFile(path));
        ASSERT_TRUE(decoded.ok) << decoded.error;
        // Pixel (7,7) lies well inside a flat 16x16 picture. A red-blue swap would turn 0xFF0000
        // into (0,0,255), a distance of 255.
        EXPECT_LE(distance(decoded.at(7, 7), c.colour), flatTolerance)
            << std::hex << c.value << " came back as " << describe(decoded.at(7, 7));
    }
}

// Four flat quadrants of a picture that is wider than high: a flipped,
// mirrored or transposed picture puts a wrong colour in some corner.
TEST(SaveJpeg, TheFirstElementIsTheTopLeftPixel) {
    TempDir dir;
    const int width = 64, height = 32;
    // y >= height/2 picks the bottom row of the table and x >= width/2 the right column: top-left
    // is blue, top-right green, bottom-left white and bottom-right red.
    const std::int32_t quadrant[2][2] = {{0x0000FF, 0x00FF00}, {0xFFFFFF, 0xFF0000}};  // [bottom][right]
    std::vector<std::int32_t> pixels(width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[y * width + x] = quadrant[y >= height / 2][x >= width / 2];
    std::string path = dir.file("quadrants.jpg");
    ASSERT_EQ(save(path, pixels, width, height).result, 1);
    Decoded decoded = jpeg_reader::decode(readFile(path));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.width, width);
    ASSERT_EQ(decoded.height, height);
    // Each quadrant is probed at its outer corner and at a point 8 pixels inside it, so a flip or
    // mirror puts a wrong colour at some probe. A transposed 32x64 result already fails the size
    // checks above.
    const struct {
        int x, y;
        Rgb colour;
    } probes[] = {{0, 0, {0, 0, 255}},          {8, 8, {0, 0, 255}},          {width - 1, 0, {0, 255, 0}},
                  {48, 8, {0, 255, 0}},         {0, height - 1, {255, 255, 255}}, {8, 24, {255, 255, 255}},
                  {width - 1, height - 1, {255, 0, 0}}, {48, 24, {255, 0, 0}}};
    for (const auto& p : probes)
        EXPECT_LE(distance(decoded.at(p.x, p.y), p.colour), flatTolerance)
            << "at " << p.x << "," << p.y << ": " << describe(decoded.at(p.x, p.y));
}

TEST(SaveJpeg, BitsAboveTheColourAreIgnored) {
    TempDir dir;
    std::vector<std::int32_t> plain = photoLike(37, 23);
    std::vector<std::int32_t> noisy = withHighBits(plain, 99);
    // Setting the whole top byte of the first pixel guarantees at least one negative element,
    // whatever the generator draws.
    noisy[0] |= static_cast<std::int32_t>(0xFF000000u);  // negative values too
    // Guards against noisy being equal to plain, which would make the byte comparison below prove
    // nothing.
    ASSERT_NE(plain, noisy);
    ASSERT_EQ(save(dir.file("plain.jpg"), plain, 37, 23).result, 1);
    ASSERT_EQ(save(dir.file("noisy.jpg"), noisy, 37, 23).result, 1);
    std::string a = readFile(dir.file("plain.jpg"));
    EXPECT_FALSE(a.empty());
    // Identical bytes from both arrays show that nothing above bit 23 reaches the compressor.
    EXPECT_EQ(a, readFile(dir.file("noisy.jpg")));
    expectReferenceBytes(dir.file("plain.jpg"), plain, 37, 23, "plain");
}

TEST(SaveJpeg, APictureKeepsItsDetail) {
    jpeg_reader::Picture rose;
    ASSERT_TRUE(jpeg_reader::readPpm(readFile(testing_support::dataPath("ppm/rose-70x46.ppm")), rose));
    TempDir dir;
    ASSERT_EQ(save(dir.file("rose.jpg"), rose.pixels, rose.width, rose.height).result, 1);
    Decoded decoded = jpeg_reader::decode(readFile(dir.file("rose.jpg")));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.width, 70);
    ASSERT_EQ(decoded.height, 46);
    // A PSNR above 28 dB against the source pixels shows that the rose's content is kept, not only
    // its size.
    EXPECT_GT(jpeg_reader::psnr(decoded, rose.pixels), 28.0);
}

namespace {

// The JPEG standard's example tables (Annex K), in natural order.
const int standardLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int standardChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Natural index of each coefficient in the order a DQT segment lists them.
const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Quality 90 scales the example tables by 20%.
int scaledForQuality90(int value) { return std::clamp((value * 20 + 50) / 100, 1, 255); }

}  // namespace

TEST(SaveJpeg, TheFileHasTheBaselineJfifLayout) {
    TempDir dir;
    const int width = 45, height = 29;
    ASSERT_EQ(save(dir.file("layout.jpg"), photoLike(width, height), width, height).result, 1);
    std::string bytes = readFile(dir.file("layout.jpg"));
    std::vector<Segment> parts;
    std::string problem;
    ASSERT_TRUE(jpeg_reader::segments(bytes, parts, problem)) << problem;
    // u8 reads one byte as unsigned, since char may be signed. u16 reads a big-endian pair as JPEG
    // stores its fields; bytes 0x00 0x2D give 45.
    auto u8 = [](const std::string& body, std::size_t i) { return static_cast<int>(static_cast<std::uint8_t>(body[i])); };
    auto u16 = [&](const std::string& body, std::size_t i) { return u8(body, i) << 8 | u8(body, i + 1); };

    // The file must have at least SOI, APP0, some body and EOI.
    ASSERT_GE(parts.size(), 4u);
    EXPECT_EQ(parts.front().marker, 0xD8);
    EXPECT_EQ(parts.back().marker, 0xD9);

    // JFIF APP0 right after SOI: version 1.x, density unit 0, densities 1, no thumbnail.
    ASSERT_EQ(parts[1].marker, 0xE0);
    const std::string& app0 = parts[1].body;
    // The 14 bytes are the identifier "JFIF\0" (5), the version (2), the units (1), the X and Y
    // densities (2 each) and the thumbnail width and height (1 each). Only the major version at
    // offset 5 is checked, so any 1.x passes.
    ASSERT_EQ(app0.size(), 14u);
    EXPECT_EQ(app0.substr(0, 5), std::string("JFIF\0", 5));
    EXPECT_EQ(u8(app0, 5), 1);
    EXPECT_EQ(u8(app0, 7), 0);
    EXPECT_EQ(u16(app0, 8), 1);
    EXPECT_EQ(u16(app0, 10), 1);
    EXPECT_EQ(u8(app0, 12), 0);
    EXPECT_EQ(u8(app0, 13), 0);

    int frames = 0, scans = 0, huffmanTables = 0;
    std::vector<int> quantTables;
    for (const Segment& s : parts) {
        EXPECT_NE(s.marker, 0xEE) << "Adobe marker";
        EXPECT_NE(s.marker, 0xDD) << "restart interval";
        EXPECT_FALSE(s.marker >= 0xD0 && s.marker <= 0xD7) << "restart marker";
        // C1-CF are the other frame markers, apart from C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic conditioning), so any of them means a frame that is not baseline.
        if (s.marker >= 0xC1 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 && s.marker != 0xCC)
            ADD_FAILURE() << "a frame other than baseline: " << std::hex << s.marker;
        if (s.marker == 0xC0) {
            ++frames;
            // The 15 bytes are precision, height, width and component count, then an id, sampling
            // factors and a table for each of three components. Component 1 at 0x22 is sampled 2x2
            // against 1x1 for the other two, and those two share quantization table 1.
            ASSERT_EQ(s.body.size(), 15u);
            EXPECT_EQ(u8(s.body, 0), 8);
            EXPECT_EQ(u16(s.body, 1), height);
            EXPECT_EQ(u16(s.body, 3), width);
            ASSERT_EQ(u8(s.body, 5), 3);
            const int expected[3][3] = {{1, 0x22, 0}, {2, 0x11, 1}, {3, 0x11, 1}};
            for (int c = 0; c < 3; ++c)
                for (int i = 0; i < 3; ++i) EXPECT_EQ(u8(s.body, 6 + 3 * c + i), expected[c][i]) << c << "/" << i;
        }
        if (s.marker == 0xDB) {
            // Each table takes 65 bytes: one byte holding the precision in its high nibble (0 for
            // 8-bit values) and the table number, then 64 values in zigzag order. One segment may
            // therefore hold several tables.
            for (std::size_t at = 0; at < s.body.size(); at += 65) {
                ASSERT_LE(at + 65, s.body.size());
                int precision = u8(s.body, at) >> 4, table = u8(s.body, at) & 15;
                EXPECT_EQ(precision, 0);
                quantTables.push_back(table);
                ASSERT_TRUE(table == 0 || table == 1);
                const int* standard = table == 0 ? standardLuminance : standardChrominance;
                for (int k = 0; k < 64; ++k)
                    EXPECT_EQ(u8(s.body, at + 1 + k), scaledForQuality90(standard[zigzag[k]])) << table << "/" << k;
            }
        }
        if (s.marker == 0xC4) {
            // The standard tables: the count of codes of each length, by class and table.
            const std::uint8_t standardBits[2][2][16] = {
                {{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
                {{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
                 {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}}};
            for (std::size_t at = 0; at < s.body.size();) {
                // The high nibble is the class (0 DC, 1 AC) and the low nibble the table number;
                // both must be 0 or 1.
                int tableClass = u8(s.body, at) >> 4, table = u8(s.body, at) & 15;
                ASSERT_TRUE(tableClass <= 1 && table <= 1);
                int symbols = 0;
                for (int i = 0; i < 16; ++i) {
                    EXPECT_EQ(u8(s.body, at + 1 + i), standardBits[tableClass][table][i]) << tableClass << table << i;
                    symbols += u8(s.body, at + 1 + i);
                }
                // The counts add up to 12 DC symbols and 162 AC symbols. For DC luminance,
                // 0+1+5+1+1+1+1+1+1 = 12.
                EXPECT_EQ(symbols, tableClass == 0 ? 12 : 162);
                // Skips the class byte, the 16 counts and the symbol values to reach the next
                // table in the same segment.
                at += 17 + symbols;
                ++huffmanTables;
            }
        }
        if (s.marker == 0xDA) {
            ++scans;
            // The 10 bytes are the component count, an id and table pair for each of three
            // components, then spectral start 0, end 63 and approximation 0, the only values a
            // baseline scan allows.
            ASSERT_EQ(s.body.size(), 10u);
            EXPECT_EQ(u8(s.body, 0), 3);  // one interleaved scan of all components
            // Component 1 uses DC and AC table 0, and the other two use table 1 for both, matching
            // the two Huffman tables of each class.
            const int expected[3][2] = {{1, 0x00}, {2, 0x11}, {3, 0x11}};
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(u8(s.body, 1 + 2 * c), expected[c][0]);
                EXPECT_EQ(u8(s.body, 2 + 2 * c), expected[c][1]);
            }
            EXPECT_EQ(u8(s.body, 7), 0);
            EXPECT_EQ(u8(s.body, 8), 63);
            EXPECT_EQ(u8(s.body, 9), 0);
        }
    }
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(scans, 1);
    // Four tables are expected: DC and AC for luminance and for chrominance, each counted once
    // whether or not they share a segment.
    EXPECT_EQ(huffmanTables, 4);
    // Sorting lets the two quantization tables appear in any order or in separate segments.
    std::sort(quantTables.begin(), quantTables.end());
    EXPECT_EQ(quantTables, (std::vector<int>{0, 1}));
}

// The same quantization values as the library itself derives for quality 90.
TEST(SaveJpeg, QuantizationIsTheLibrarysQuality90) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    // TRUE asks for baseline limits. The library keeps quantval in natural order, so it is
    // compared against the tables directly, without the zigzag map.
    jpeg_set_quality(&info, 90, TRUE);
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(info.quant_tbl_ptrs[0]->quantval[k], scaledForQuality90(standardLuminance[k])) << k;
        EXPECT_EQ(info.quant_tbl_ptrs[1]->quantval[k], scaledForQuality90(standardChrominance[k])) << k;
    }
    jpeg_destroy_compress(&info);
}

// 21844 is one below the width refused in BadArgumentsWriteNothing as beyond the 16-bit stride.
// 65500 is the largest dimension the library accepts, one below the height it rejects in
// LibraryErrorsAbandonTheFile.
TEST(SaveJpeg, TheLargestPicturesTheModelHolds) {
    TempDir dir;
    const struct {
        int width, height;
    } cases[] = {{21844, 1}, {1, 65500}};
    for (const auto& c : cases) {
        std::string path = dir.file("large.jpg");
        Saved saved = save(path, filled(c.width, c.height, 0x336699), c.width, c.height);
        ASSERT_EQ(saved.result, 1) << c.width << "x" << c.height;
        EXPECT_EQ(saved.printed, "");
        Decoded decoded = jpeg_reader::decode(readFile(path));
        ASSERT_TRUE(decoded.ok) << decoded.error;
        EXPECT_EQ(decoded.width, c.width);
        EXPECT_EQ(decoded.height, c.height);
    }
}

TEST(SaveJpeg, AnExistingFileIsReplaced) {
    TempDir dir;
    std::string path = dir.file("old.jpg");
    // A 100,000-byte file, far larger than the new picture, is in the way. The decode and the
    // single listed name show it was replaced, not joined by a second file.
    ASSERT_TRUE(writeFile(path, std::string(100000, 'x')));
    ASSERT_EQ(save(path, filled(4, 4, 0x123456), 4, 4).result, 1);
    Decoded decoded = jpeg_reader::decode(readFile(path));
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.width, 4);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"old.jpg"});
}

// Arguments the method refuses before it touches any file or library.
TEST(SaveJpeg, BadArgumentsWriteNothing) {
    // For the overflow cases, 65536*65536 is 2^32, which is 0 in 32 bits. 46341*46341 is
    // 2,147,488,281, above INT_MAX of 2,147,483,647 while still fitting in 32 unsigned bits. Both
    // arrays hold only 16 elements behind a length word of INT_MAX.
    const struct {
        const char* what;
        int width, height;
        long elements;  // in the block
        long lengthWord;  // < 0: the block's own
        const char* box;  // expected box, or null
    } cases[] = {
        {"short array", 5, 3, 15, 14, nullptr},
        {"negative width", -5, 3, 15, -1, nullptr},
        {"negative height", 5, -3, 15, -1, nullptr},
        {"both negative", -5, -3, 15, -1, nullptr},
        {"product beyond 32 bits", 65536, 65536, 16, INT_MAX, nullptr},
        {"product beyond the length word", 46341, 46341, 16, INT_MAX, nullptr},
        {"rows beyond the 16-bit stride", 21845, 1, 21845, -1, "Sorry, not enough memory"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Recorder recorder;
        std::string path = dir.file("out.jpg");
        // Every case uses a single row of c.elements pixels, so only the length word and the given
        // sizes differ from a valid call.
        Saved saved = save(path, filled(static_cast<int>(c.elements), 1, 0xFF0000), c.width, c.height, c.lengthWord);
        EXPECT_EQ(saved.result, 0) << c.what;
        EXPECT_EQ(saved.printed, "") << c.what;
        EXPECT_TRUE(dir.list().empty()) << c.what;
        if (c.box != nullptr) {
            EXPECT_EQ(recorder.boxes(), std::vector<std::string>{std::string("Error: ") + c.box}) << c.what;
        } else {
            EXPECT_TRUE(recorder.boxes().empty()) << c.what;
        }
    }
}

TEST(SaveJpeg, ArraysThatCannotBeReadAreRefused) {
    TempDir dir;
    Recorder recorder;
    vm::LocalString name(dir.file("out.jpg").c_str());
    vm::IntArray array(4);
    // With a negative length word the export returns 0 with no box, both for 2x2 and for 0x0.
    array.setLengthWord(-4);
    EXPECT_EQ(VornNative_saveJPEG(0, name.handle(), array.handle(), 2, 2), 0);
    EXPECT_EQ(VornNative_saveJPEG(0, name.handle(), array.handle(), 0, 0), 0);
    EXPECT_EQ(VornNative_saveJPEG(0, name.handle(), 0, 2, 2), 0);  // no array at all
    EXPECT_TRUE(dir.list().empty());
    EXPECT_TRUE(recorder.boxes().empty());
}

// Names too long or holding a zero byte are rows of the names table
// (tests/hostile/names_test.cpp).
TEST(SaveJpeg, ANullNameTouchesNoFile) {
    Recorder recorder;
    vm::IntArray array(4);
    EXPECT_EQ(VornNative_saveJPEG(0, 0, array.handle(), 2, 2), 0);
    EXPECT_TRUE(recorder.boxes().empty());
}

TEST(SaveJpeg, AMissingDirectoryFailsQuietly) {
    TempDir dir;
    Recorder recorder;
    std::string path = dir.file("no-such-dir/out.jpg");
    Saved saved = save(path, filled(3, 3, 0xFF00), 3, 3);
    EXPECT_EQ(saved.result, 0);
    EXPECT_EQ(saved.printed, "");
    EXPECT_TRUE(recorder.boxes().empty());
    EXPECT_TRUE(dir.list().empty());
    // The only report is one trace naming the path: no box and no printed line.
    const auto& traces = recorder.traces();
    EXPECT_EQ(traces, std::vector<std::string>{"Cannot create file: " + path});
}

// Errors after which the library cannot go on: its message is printed, the
// file is dropped, the old one kept, and the process carries on.
TEST(SaveJpeg, LibraryErrorsAbandonTheFile) {
    const struct {
        int width, height;
        const char* line;
    } cases[] = {
        {0, 5, "Error: Empty JPEG image (DNL not supported)\n"},
        {5, 0, "Error: Empty JPEG image (DNL not supported)\n"},
        {0, 0, "Error: Empty JPEG image (DNL not supported)\n"},
        {1, 65501, "Error: Maximum supported image dimension is 65500 pixels\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        Recorder recorder;
        std::string path = dir.file("out.jpg");
        // The old content must survive each failure, since the new file is abandoned rather than
        // written over it.
        ASSERT_TRUE(writeFile(path, "old picture"));
        Saved saved = save(path, filled(c.width, c.height, 0x808080), c.width, c.height);
        EXPECT_EQ(saved.result, 0) << c.width << "x" << c.height;
        EXPECT_EQ(saved.printed, c.line);
        EXPECT_TRUE(recorder.boxes().empty()) << c.width << "x" << c.height;
        EXPECT_EQ(readFile(path), "old picture");
        EXPECT_EQ(dir.list(), std::vector<std::string>{"out.jpg"});

        // A second save to the same path succeeds, showing that an abandoned compression leaves
        // nothing behind that stops the next one.
        Saved next = save(path, filled(2, 2, 0x808080), 2, 2);
        EXPECT_EQ(next.result, 1);
        EXPECT_TRUE(jpeg_reader::decode(readFile(path)).ok);
    }
}

// The rows are read where they lie in the array: no pixel block is asked
// for, so memory that cannot be had for one does not stop a save.
TEST(SaveJpeg, NoPixelBlockIsTaken) {
    TempDir dir;
    Recorder recorder;
    std::string path = dir.file("out.jpg");
    ASSERT_TRUE(writeFile(path, "old picture"));
    std::vector<std::int32_t> pixels = photoLike(50, 40);
    Saved saved;
    {
        fault::Scope scope;
        // The third argument true makes every allocation from the first one on fail. The count of
        // 0 shows that none was attempted during the save at all.
        fault::failAt(fault::Kind::Alloc, 1, true);
        saved = save(path, pixels, 50, 40);
        EXPECT_EQ(fault::count(fault::Kind::Alloc), 0);
    }
    EXPECT_EQ(saved.result, 1);
    EXPECT_EQ(saved.printed, "");
    EXPECT_TRUE(recorder.boxes().empty());
    expectReferenceBytes(path, pixels, 50, 40, "50x40");
}

namespace {

// A picture of several output buffers, and how many platform writes it takes.
struct ManyBuffers {
    std::vector<std::int32_t> pixels = photoLike(320, 240);
    int width = 320, height = 240;
    std::string bytes;
    long writes = 0;

    // The picture is saved once with no failure set, so its write count and bytes serve as the
    // baseline for every failure case.
    ManyBuffers() {
        TempDir dir;
        fault::Scope scope;
        EXPECT_EQ(save(dir.file("whole.jpg"), pixels, width, height).result, 1);
        writes = fault::count(fault::Kind::Write);
        bytes = readFile(dir.file("whole.jpg"));
    }
};

}  // namespace

// Every write in turn fails: one box, one line, result 0, the old file kept
// and nothing left beside it.
TEST(SaveJpeg, AFailedWriteEndsTheCompression) {
    ManyBuffers picture;
    ASSERT_GT(picture.bytes.size(), 3 * 4096u);
    ASSERT_GE(picture.writes, 4);
    // nth runs to one past the last write. With persist, every write from nth on fails; without
    // it, only write nth fails. Past the last write only the persist run is kept, since nothing
    // fails either way.
    for (long nth = 1; nth <= picture.writes + 1; ++nth) {
        for (bool persist : {false, true}) {
            if (nth > picture.writes && !persist) continue;
            TempDir dir;
            Recorder recorder;
            std::string path = dir.file("out.jpg");
            ASSERT_TRUE(writeFile(path, "old picture"));
            fault::Scope scope;
            fault::failAt(fault::Kind::Write, nth, persist);
            Saved saved = save(path, picture.pixels, picture.width, picture.height);
            long attempted = fault::count(fault::Kind::Write);
            if (nth > picture.writes) {  // past the last write: nothing fails
                EXPECT_EQ(saved.result, 1);
                EXPECT_EQ(readFile(path), picture.bytes);
                continue;
            }
            EXPECT_EQ(saved.result, 0) << "write " << nth;
            EXPECT_EQ(recorder.boxes(), std::vector<std::string>{"Error: Cannot write file"}) << "write " << nth;
            EXPECT_EQ(saved.printed, writeErrorLine) << "write " << nth;
            // attempted equal to nth shows the jump came at the failed write; any later write
            // would have raised the count.
            EXPECT_EQ(attempted, nth) << "no write after the failed one";
            EXPECT_EQ(readFile(path), "old picture");
            EXPECT_EQ(dir.list(), std::vector<std::string>{"out.jpg"});
        }
    }
}

namespace {

struct LimitedSave {
    std::string path;
    const ManyBuffers* picture;
    int pipeOut;
};

// Exit status: the result in bit 0, the number of "Cannot write file" boxes
// (up to 3) in bits 1-2, any other box in bit 3.
int saveUnderLimit(void* context) {
    // The child points its standard output into the pipe so the parent can read the library's
    // printed line. 64 reports a failed redirect and matches no expected status.
    auto* job = static_cast<LimitedSave*>(context);
    if (dup2(job->pipeOut, 1) < 0) return 64;
    Recorder recorder;
    vm::LocalString name(job->path.c_str());
    vm::IntArray array(static_cast<std::int32_t>(job->picture->pixels.size()));
    std::copy(job->picture->pixels.begin(), job->picture->pixels.end(), array.elements());
    int result = VornNative_saveJPEG(0, name.handle(), array.handle(), job->picture->width, job->picture->height);
    int writeBoxes = recorder.boxCount("Cannot write file");
    int others = static_cast<int>(recorder.boxes().size()) - writeBoxes;
    // Example: a failed save with one write box gives 0 | 1 << 1 = 2, and a save with no box gives
    // 1.
    return (result & 1) | std::min(writeBoxes, 3) << 1 | (others > 0) << 3;
}

}  // namespace

// A disk that fills up: the file size limit cuts a write short.
TEST(SaveJpeg, AFileSizeLimitEndsTheCompression) {
    ManyBuffers picture;
    const long size = static_cast<long>(picture.bytes.size());
    // With 4096-byte writes, limit 0 stops the first write, and 8292 falls inside the third (bytes
    // 8192 to 12287). size - 1 fails only the last piece, which is written at close, and a limit
    // of exactly size lets the whole file through.
    const struct {
        long limit;
        int status;
        bool line;
    } cases[] = {
        {0, 0 | 1 << 1, true},             // the first buffer
        {4096 * 2 + 100, 0 | 1 << 1, true},  // inside a later buffer
        {size - 1, 0 | 1 << 1, true},      // the last bytes, held until the file is closed
        {size, 1, false},                  // exactly enough
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string path = dir.file("out.jpg");
        ASSERT_TRUE(writeFile(path, "old picture"));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        LimitedSave job{path, &picture, fds[1]};
        // The last argument sets the child's file size limit. The exit status carries what the
        // child saw, since its recorder and output are not in this process.
        int status = testing_support::runInChild(saveUnderLimit, &job, false, c.limit);
        // The parent closes its own copy of the write end so the read loop ends once the child has
        // exited.
        close(fds[1]);
        std::string printed;
        char buffer[512];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<std::size_t>(n));
        close(fds[0]);
        EXPECT_EQ(status, c.status) << "limit " << c.limit;
        EXPECT_EQ(printed, c.line ? writeErrorLine : "") << "limit " << c.limit;
        // Only the full-size limit replaces the file; every save cut short leaves the old content.
        EXPECT_EQ(readFile(path), c.status == 1 ? picture.bytes : "old picture") << "limit " << c.limit;
        EXPECT_EQ(dir.list(), std::vector<std::string>{"out.jpg"}) << "limit " << c.limit;
    }
}

/*
 * Checks the GIF writer by saving pictures built with makePicture to temporary files and
 * inspecting the bytes. Small cases are compared byte for byte with streams worked out by hand.
 * Larger ones are read back through giflib, through parseWritten and codesOf to check sub-block
 * sizes and code widths, and through our own reader. classicImageData encodes the same pixels with
 * a hashed string table and the same bit packing, and the writer's data must match it exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/gif_image.h"
#include "platform/fault.h"
#include "tests/common/test_support.h"
#include "tests/gif/giflib_view.h"

using namespace gif_testing;
using testing_support::dataPath;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::Recorder;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Builds a byte string from ints, keeping the low byte of each.
std::string bytesOf(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// Saves into a fresh temporary folder and returns the file's contents; result, when given,
// receives what save returned.
std::string saved(GifImage& image, bool* result = nullptr) {
    TempDir dir;
    bool r = image.save(dir.file("out.gif").c_str());
    if (result != nullptr) *result = r;
    return readFile(dir.file("out.gif"));
}

// Each code of the data with the width it was read at, tracking widths as a
// decoder does.
struct Code {
    // value is the code read, and bits is the width it was read at.
    int value, bits;
};
// Walks the data least significant bit first, starting at a width of minimumCodeSize + 1. A clear
// resets the width and next, and marks that the following code defines nothing. Each later code
// adds one entry, and the width grows once next reaches 1 << bits, up to 12. For minimum size 8,
// next reaches 512 after 254 defining codes, and the code after those is read at 10 bits.
std::vector<Code> codesOf(const WrittenImage& w) {
    std::vector<Code> codes;
    std::size_t bit = 0;
    int bits = w.minimumCodeSize + 1, next = (1 << w.minimumCodeSize) + 2;
    bool previous = false;
    const int clear = 1 << w.minimumCodeSize;
    // Stops when fewer bits remain than one code needs, so trailing padding is never read as a
    // code.
    while (bit + bits <= w.data.size() * 8) {
        int code = 0;
        for (int i = 0; i < bits; ++i, ++bit)
            if ((w.data[bit / 8] >> (bit % 8)) & 1) code |= 1 << i;
        codes.push_back({code, bits});
        if (code == clear) {
            bits = w.minimumCodeSize + 1;
            next = clear + 2;
            previous = false;
            continue;
        }
        // The end code is recorded before the walk stops.
        if (code == clear + 1) break;
        if (previous && next < 4096) {
            ++next;
            if (next >= (1 << bits) && bits < 12) ++bits;
        }
        previous = true;
    }
    return codes;
}

// Gives the same pixels for the same seed, each drawn modulo colours, so each value is below
// colours.
std::vector<std::uint8_t> noise(int count, unsigned seed, int colours) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(count));
    for (auto& p : pixels) p = static_cast<std::uint8_t>(random() % colours);
    return pixels;
}

// What giflib reads from our file is the picture, in the order of its rows.
void expectGiflibReads(const std::string& bytes, int width, int height, const std::vector<std::uint8_t>& pixels,
                       int transparent) {
    // giflib must see one interlaced frame of the given size, with its pixels in row order and the
    // given transparent index; callers pass -1 when the image has no transparency.
    TempDir dir;
    writeFile(dir.file("x.gif"), bytes);
    GiflibPicture p = giflibRead(dir.file("x.gif"));
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.frames.size(), 1u);
    EXPECT_EQ(p.width, width);
    EXPECT_EQ(p.height, height);
    EXPECT_TRUE(p.frames[0].interlaced);
    EXPECT_TRUE(p.frames[0].pixels == pixels);
    EXPECT_EQ(p.frames[0].transparentIndex, transparent);
}


// The image data as the classic encoder writes it: strings kept in a table of
// 5003 slots probed at h, h + 1, h + 4, h + 9, ..., codes packed least
// significant bit first into sub-blocks of 254 or 255 bytes. The writer must
// give the same bytes however it keeps its own table. Empty when a probe
// walk found no free slot.
std::string classicImageData(const std::vector<std::uint8_t>& pixels, int width, int height) {
    constexpr int slots = 5003;
    // A codes entry of 0 marks an empty slot, since every assigned code is at least 258. prefixes
    // and suffixes are only read where codes is set.
    std::vector<int> codes(slots), prefixes(slots), suffixes(slots);
    // The data starts with the minimum code size byte, 8.
    std::string out(1, '\x08');
    // Holds up to 255 full bytes plus the partial byte that is moved to the front after a flush.
    std::vector<std::uint8_t> buffer(260);
    // The width starts at 9 bits; codeLimit is the code whose assignment widens it.
    int bitCount = 0, codeBits = 9, codeLimit = 512, nextCode = 258;
    auto flush = [&](int n) {
        out += static_cast<char>(n);
        out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
    };
    auto put = [&](int code) {
        // Before each code, once 254 or more whole bytes are packed, they go out as one sub-block.
        // The previous check saw fewer than 2032 bits and a code adds at most 12, so the block is
        // 254 or 255 bytes. The partial byte at index p then moves to the front.
        if (bitCount / 8 >= 254) {
            int p = bitCount / 8;
            flush(p);
            buffer[0] = buffer[static_cast<std::size_t>(p)];
            bitCount %= 8;
        }
        for (int i = 0; i < codeBits; ++i, ++bitCount) {
            std::uint8_t& byte = buffer[static_cast<std::size_t>(bitCount / 8)];
            // A byte is zeroed when its first bit is written, because the buffer is reused across
            // flushes.
            if (bitCount % 8 == 0) byte = 0;
            if ((code >> i) & 1) byte = static_cast<std::uint8_t>(byte | (1 << (bitCount % 8)));
        }
    };
    auto reset = [&] {
        // Only codes is cleared; stale prefixes and suffixes are ignored because an empty slot is
        // marked by codes alone.
        std::fill(codes.begin(), codes.end(), 0);
        codeBits = 9;
        codeLimit = 512;
        nextCode = 258;
    };
    std::vector<int> order;
    // Rows are encoded in interlace pass order, the order in which the writer stores them.
    for (int pass = 0; pass < 4; ++pass)
        for (int y = gifPassStart[pass]; y < height; y += gifPassStep[pass]) order.push_back(y);
    put(256);
    int e = -1;
    for (int y : order) {
        for (int x = 0; x < width; ++x) {
            int c = pixels[static_cast<std::size_t>(y) * width + x];
            // e holds the code of the current string; the first pixel only starts it.
            if (e < 0) {
                e = c;
                continue;
            }
            // Hash of the pixel and the prefix code. Probing adds 1, 3, 5 and so on, so the slots
            // visited are h, h + 1, h + 4, h + 9.
            int h = ((c << 5) ^ e) % slots, step = 1;
            bool known = false;
            while (codes[h] != 0) {
                if (prefixes[h] == e && suffixes[h] == c) {
                    e = codes[h];
                    known = true;
                    break;
                }
                h = (h + step) % slots;
                step += 2;
                // The walk is given up once the step passes 2 * slots + 1; the empty result fails
                // the caller's assertion.
                if (step > 2 * slots + 1) return "";
            }
            if (known) continue;
            // A miss emits the current string's code and, while codes remain, stores the string
            // plus the pixel as the next code.
            put(e);
            int assigned = 4096;
            if (nextCode <= 4095) {
                codes[h] = nextCode;
                prefixes[h] = e;
                suffixes[h] = c;
                assigned = nextCode++;
            }
            // Assigning codeLimit widens the codes, so assigning 512 switches to 10 bits. At 12
            // bits the limit is 4096, which assigned reaches only when the table is already full.
            // That miss emits a 12-bit clear and starts over at 9 bits.
            if (assigned == codeLimit) {
                if (codeBits < 12) {
                    ++codeBits;
                    codeLimit <<= 1;
                } else {
                    put(256);
                    reset();
                }
            }
            e = c;
        }
    }
    // The last string is emitted, then the end code.
    put(e);
    put(257);
    // More than 255 leftover bytes go out as a block of 255 and one of the rest, and a zero-length
    // sub-block then ends the data.
    int bytes = (bitCount + 7) / 8;
    if (bytes > 255) {
        flush(255);
        std::copy(buffer.begin() + 255, buffer.begin() + bytes, buffer.begin());
        bytes -= 255;
    }
    if (bytes > 0) flush(bytes);
    flush(0);
    return out;
}
}  // namespace

// Worked out by hand from the code sequence.
TEST(GifWriter, SmallPicturesByteForByte) {
    // Header for a 1x1 screen: flags 0x80 give a two-entry global table, and the six bytes after
    // the header are the palette's first two RGB entries.
    std::string header1x1 = std::string("GIF89a\x01\0\x01\0\x80\0\0", 13) + bytesOf({0, 7, 14, 21, 28, 35});
    {
        // Codes 256, 0, 257 in 9 bits: bits 8, 18 and 26 set.
        GifImage image;
        makePicture(image, 1, 1, {0});
        // Descriptor at 0,0 sized 1x1 with 0x40 for interlace, minimum code size 8, one 4-byte
        // sub-block, the zero terminator and the trailer 0x3B.
        EXPECT_EQ(saved(image), header1x1 + bytesOf({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x40, 8, 4, 0x00, 0x01, 0x04,
                                                     0x04, 0, 0x3B}));
    }
    {
        // Pixels 1 1 1 with index 1 transparent and the disposal bit: codes
        // 256, 1, 258 (= 1 1), 257.
        GifImage image;
        makePicture(image, 3, 1, {1, 1, 1});
        image.hasTransparent = 1;
        image.transparentIndex = 1;
        image.restoreToBackground = 1;
        // The control block carries flags 9 (disposal 8 plus transparency 1), a zero delay and
        // index 1. Code 1 sits at bit 9, 258 at bits 19 and 26, and 257 at bits 27 and 35, giving
        // 00 03 08 0C 08.
        std::string expected = std::string("GIF89a\x03\0\x01\0\x80\0\0", 13) + bytesOf({0, 7, 14, 21, 28, 35}) +
                               bytesOf({0x21, 0xF9, 4, 9, 0, 0, 1, 0}) +
                               bytesOf({0x2C, 0, 0, 0, 0, 3, 0, 1, 0, 0x40, 8, 5, 0x00, 0x03, 0x08, 0x0C, 0x08, 0,
                                        0x3B});
        EXPECT_EQ(saved(image), expected);
    }
    {
        // One column of rows 1 2 3 goes out in the rows' interlace order
        // 0, 2, 1: codes 256, 1, 3, 2, 257; largest value 3, 4 entries.
        GifImage image;
        makePicture(image, 1, 3, {1, 2, 3});
        // Flags 0x81 give a four-entry table. The codes set bits 8, 9, 18 and 19, 28, then 36 and
        // 44, giving 00 03 0C 10 10 10.
        std::string expected = std::string("GIF89a\x01\0\x03\0\x81\0\0", 13) +
                               bytesOf({0, 7, 14, 21, 28, 35, 42, 49, 56, 63, 70, 77}) +
                               bytesOf({0x2C, 0, 0, 0, 0, 1, 0, 3, 0, 0x40, 8, 6, 0x00, 0x03, 0x0C, 0x10, 0x10, 0x10,
                                        0, 0x3B});
        EXPECT_EQ(saved(image), expected);
    }
}

TEST(GifWriter, ColourTableFitsTheLargestPixel) {
    struct Case {
        int largest, flags, entries;
    };
    // The table is the smallest power of two above the largest value, at least 2 entries, and the
    // low flag bits are log2(entries) - 1. Largest 5 needs 6 entries, so the table has 8 and the
    // flags are 0x82.
    const Case cases[] = {{0, 0x80, 2}, {1, 0x80, 2}, {2, 0x81, 4}, {5, 0x82, 8}, {127, 0x86, 128},
                          {128, 0x87, 256}, {255, 0x87, 256}};
    for (const Case& c : cases) {
        GifImage image;
        makePicture(image, 3, 2, {0, 0, 0, 0, static_cast<std::uint8_t>(c.largest), 0});
        std::string bytes = saved(image);
        ASSERT_GT(bytes.size(), 13u);
        // Byte 10 is the screen flags byte.
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[10]), c.flags) << c.largest;
        EXPECT_EQ(bytes.compare(13, 3 * c.entries, reinterpret_cast<const char*>(image.palette), 3 * c.entries), 0);
        // With no transparency no control block is written, so the descriptor's 0x2C follows the
        // table directly.
        EXPECT_EQ(bytes[13 + 3 * c.entries], 0x2C) << c.largest;
    }
}

TEST(GifWriter, RefusesAColourPicture) {
    Recorder recorder;
    TempDir dir;
    GifImage image;
    // A colourKind picture is not indexed; the writer refuses it before creating any file.
    image.setFormat(4, 4, RasterImage::colourKind);
    ASSERT_TRUE(image.allocatePixels());
    EXPECT_FALSE(image.save(dir.file("x.gif").c_str()));
    EXPECT_FALSE(fileExists(dir.file("x.gif")));
    EXPECT_EQ(recorder.boxes(), std::vector<std::string>{"Error: GIF requires 256 color format"});
}

TEST(GifWriter, FileThatCannotBeCreatedIsTracedOnly) {
    Recorder recorder;
    GifImage image;
    makePicture(image, 2, 2, {0, 1, 1, 0});
    EXPECT_FALSE(image.save("/nonexistent/dir/x.gif"));
    EXPECT_TRUE(recorder.boxes().empty());
    // The output file must not be left open after the failed create.
    EXPECT_FALSE(image.outputFile.isOpen());
    ASSERT_GE(recorder.traces().size(), 1u);
    EXPECT_EQ(recorder.traces()[0], "Cannot create file: /nonexistent/dir/x.gif");
}

TEST(GifWriter, ColumnsAndInterlacedHeightsRoundTrip) {
    for (int width : {1, 2, 7}) {
        for (int height = 1; height <= 9; ++height) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            // Seven colours, seeded by size so that every case differs.
            std::vector<std::uint8_t> pixels = noise(width * height, static_cast<unsigned>(width * 31 + height), 7);
            GifImage image;
            makePicture(image, width, height, pixels);
            expectGiflibReads(saved(image), width, height, pixels, -1);
        }
    }
}

// Noise fills the table again and again: 12-bit clear codes followed by 9-bit
// codes, and sub-blocks of 254 and 255 bytes.
TEST(GifWriter, LargeVariedPicturesRoundTrip) {
    struct Case {
        int width, height, colours;
        unsigned seed;
    };
    const Case cases[] = {{640, 480, 256, 1}, {333, 257, 200, 2}, {4000, 3, 16, 3}, {3, 4000, 129, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<std::uint8_t> pixels = noise(c.width * c.height, c.seed, c.colours);
        GifImage image;
        makePicture(image, c.width, c.height, pixels);
        image.hasTransparent = 1;
        // Transparency is set on the first pixel's value, so a control block is also written and
        // read back.
        image.transparentIndex = pixels[0];
        bool result = false;
        std::string bytes = saved(image, &result);
        EXPECT_TRUE(result);
        expectGiflibReads(bytes, c.width, c.height, pixels, pixels[0]);

        WrittenImage w = parseWritten(bytes);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.minimumCodeSize, 8);
        bool saw254 = false, saw255 = false;
        // Every sub-block except the last two entries must be 254 or 255 bytes, and both sizes
        // must occur.
        for (std::size_t i = 0; i + 2 < w.blockSizes.size(); ++i) {
            EXPECT_TRUE(w.blockSizes[i] == 254 || w.blockSizes[i] == 255) << i;
            saw254 = saw254 || w.blockSizes[i] == 254;
            saw255 = saw255 || w.blockSizes[i] == 255;
        }
        EXPECT_TRUE(saw254 && saw255);
        std::vector<Code> codes = codesOf(w);
        ASSERT_GE(codes.size(), 2u);
        EXPECT_EQ(codes.front().value, 256);
        EXPECT_EQ(codes.front().bits, 9);
        EXPECT_EQ(codes.back().value, 257);
        int twelveBitClears = 0;
        // Only the opening clear is 9 bits wide. Every later clear is 12 bits, sent when the table
        // is full, and the code after it is 9 bits.
        for (std::size_t i = 0; i + 1 < codes.size(); ++i) {
            if (codes[i].value == 256 && codes[i].bits == 12) {
                ++twelveBitClears;
                EXPECT_EQ(codes[i + 1].bits, 9);
            }
            EXPECT_TRUE(codes[i].value != 256 || codes[i].bits == 12 || i == 0) << i;
        }
        EXPECT_GE(twelveBitClears, 1);

        // Our own reader gives the picture back too.
        TempDir dir;
        writeFile(dir.file("x.gif"), bytes);
        GifImage back;
        ASSERT_TRUE(back.read(dir.file("x.gif").c_str(), 0));
        EXPECT_TRUE(screenPixels(back) == pixels);
        EXPECT_EQ(back.hasTransparent, 1);
        EXPECT_EQ(back.transparentIndex, pixels[0]);
    }
}

// The writer's string table is its own; the bytes it writes must be those of
// the classic 5003-slot encoder, on real pictures and on ones that keep the
// table busy (many colours, long runs, full tables over and over).
TEST(GifWriter, DataIsTheClassicEncodersByteForByte) {
    struct Case {
        std::string label;
        int width, height;
        std::vector<std::uint8_t> pixels;
    };
    std::vector<Case> cases;
    for (const char* name : {"gif/photo-640x480.gif", "gif/interlaced-rose.gif", "gif/made/plasma-300x200.gif",
                             "gif/two-colour-37x23.gif", "gif/tiny-5x3.gif", "gif/made/local-tables.gif"}) {
        GifImage image;
        ASSERT_TRUE(image.read(dataPath(name).c_str(), 0)) << name;
        cases.push_back({name, image.width, image.height, screenPixels(image)});
    }
    cases.push_back({"noise 256", 900, 700, noise(900 * 700, 11, 256)});
    cases.push_back({"noise 3", 1200, 500, noise(1200 * 500, 12, 3)});
    std::vector<std::uint8_t> runs(1000 * 600);
    // Runs of 37 equal pixels whose values also shift every 1013 pixels, kept below 251.
    for (std::size_t i = 0; i < runs.size(); ++i) runs[i] = static_cast<std::uint8_t>((i / 37 + i / 1013) % 251);
    cases.push_back({"runs", 1000, 600, runs});
    std::vector<std::uint8_t> gradient(777 * 555);
    for (int y = 0; y < 555; ++y)
        for (int x = 0; x < 777; ++x) gradient[static_cast<std::size_t>(y) * 777 + x] = static_cast<std::uint8_t>((x * x + y * 3) >> 7);
    cases.push_back({"gradient", 777, 555, gradient});
    cases.push_back({"one pixel", 1, 1, {7}});
    cases.push_back({"column", 1, 300, noise(300, 13, 256)});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The expected data includes the minimum code size byte and the terminator, so it must be
        // the tail of the file just before the trailer.
        std::string expected = classicImageData(c.pixels, c.width, c.height);
        ASSERT_FALSE(expected.empty());
        GifImage image;
        makePicture(image, c.width, c.height, c.pixels);
        std::string bytes = saved(image);
        // Header, colour table, image descriptor, then the data and the trailer.
        ASSERT_GT(bytes.size(), expected.size() + 1);
        // start is where the data begins; the 10 bytes before it are the image descriptor, with no
        // local table.
        std::size_t start = bytes.size() - expected.size() - 1;
        EXPECT_EQ(static_cast<unsigned char>(bytes[start - 10]), 0x2C);
        EXPECT_TRUE(bytes.compare(start, expected.size(), expected) == 0);
        EXPECT_EQ(bytes.back(), ';');
    }
}

// Up to 256 bytes can be left at the end; more than 255 go out as two
// sub-blocks of 255 and 1, never as one block with a count of 0.
TEST(GifWriter, LongLeftoversSplitInTwoSubBlocks) {
    int found = 0;
    // Tries seeds until two noise pictures leave more than 255 bytes at the end. Widths of 40 to
    // 62 and heights of 30 to 36 vary with the seed.
    for (unsigned seed = 1; seed < 20000 && found < 2; ++seed) {
        int width = 40 + static_cast<int>(seed % 23), height = 30 + static_cast<int>(seed % 7);
        std::vector<std::uint8_t> pixels = noise(width * height, seed, 256);
        GifImage image;
        makePicture(image, width, height, pixels);
        std::string bytes = saved(image);
        WrittenImage w = parseWritten(bytes);
        ASSERT_TRUE(w.ok);
        std::size_t n = w.blockSizes.size();
        ASSERT_GE(n, 1u);
        for (std::size_t i = 0; i + 2 < n; ++i) ASSERT_TRUE(w.blockSizes[i] == 254 || w.blockSizes[i] == 255);
        if (n >= 2 && w.blockSizes[n - 2] == 255 && w.blockSizes[n - 1] == 1) {
            // Only a split leftover ends in 255 then 1: a full block is
            // flushed only once another code follows it.
            ++found;
            expectGiflibReads(bytes, width, height, pixels, -1);
        }
    }
    EXPECT_EQ(found, 2);
}

TEST(GifWriter, PhotographicPictureRoundTrips) {
    GifImage image;
    ASSERT_TRUE(image.read(dataPath("gif/made/plasma-300x200.gif").c_str(), 0));
    std::vector<std::uint8_t> pixels = screenPixels(image);
    std::string bytes = saved(image);
    expectGiflibReads(bytes, 300, 200, pixels, -1);
    TempDir dir;
    writeFile(dir.file("x.gif"), bytes);
    GiflibPicture p = giflibRead(dir.file("x.gif"));
    ASSERT_TRUE(p.ok);
    // giflib's colour map must equal all 768 palette bytes, so a read followed by a save keeps the
    // palette.
    EXPECT_EQ(0, std::memcmp(p.frames[0].colours.data(), image.palette, 768));
}

TEST(GifWriter, FailedWritesShowOneBoxAndLeaveTheOldFile) {
    for (bool persist : {false, true}) {
        fault::Scope scope;
        Recorder recorder;
        TempDir dir;
        std::string old = "the old contents";
        writeFile(dir.file("x.gif"), old);
        GifImage image;
        std::vector<std::uint8_t> pixels = noise(300 * 300, 9, 256);
        makePicture(image, 300, 300, pixels);
        // The first write fails, with persist off and then on; either way save returns false and
        // closes the file.
        fault::failAt(fault::Kind::Write, 1, persist);
        EXPECT_FALSE(image.save(dir.file("x.gif").c_str()));
        EXPECT_FALSE(image.outputFile.isOpen());
        EXPECT_EQ(recorder.boxes(), std::vector<std::string>{"Error: Cannot write file"});
        // The earlier contents survive, and no other file is left in the folder.
        EXPECT_EQ(readFile(dir.file("x.gif")), old);
        EXPECT_EQ(dir.list(), std::vector<std::string>{"x.gif"});
    }
}

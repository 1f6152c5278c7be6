// The LZW decoder against the plainest one (tests/gif/reference_decoder.h):
// the same bytes in the whole pixel block, padding included, and the same
// result, for every image of every fixture and hostile file, laid out many
// ways, cut short, and for random code streams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/gif_lzw.h"
#include "tests/common/test_support.h"
#include "tests/gif/gif_bytes.h"
#include "tests/gif/reference_decoder.h"

using namespace gif_bytes;
using testing_support::dataPath;
using testing_support::listFolder;
using testing_support::readFile;

namespace {

struct Layout {
    int screenWidth, screenHeight;
    GifImageArea area;
};

std::string describe(const Layout& l) {
    return "screen " + std::to_string(l.screenWidth) + "x" + std::to_string(l.screenHeight) + ", image " +
           std::to_string(l.area.width) + "x" + std::to_string(l.area.height) + " at " + std::to_string(l.area.left) +
           "," + std::to_string(l.area.top) + (l.area.interlaced ? ", interlaced" : "") +
           ", keep " + std::to_string(l.area.keepIndex);
}

struct Outcome {
    bool result = false;
    std::vector<std::uint8_t> block;
};

// Decodes the data at bytes[dataAt] onto a picture whose block starts out
// holding a pattern, so that a pixel stored where none belongs shows.
Outcome decodeWith(bool reference, const std::string& bytes, std::size_t dataAt, int minimumBits, const Layout& l) {
    Outcome o;
    RasterImage picture;
    picture.setFormat(l.screenWidth, l.screenHeight, RasterImage::paletteKind);
    if (!picture.allocatePixels()) {
        ADD_FAILURE() << "no pixel block for " << describe(l);
        return o;
    }
    for (std::int32_t i = 0; i < picture.totalSize; ++i) picture.pixels[i] = static_cast<std::uint8_t>(i * 7 + 3);
    MemoryFile source;
    gif_testing::holdBytes(source, bytes, dataAt);
    if (reference) {
        o.result = gif_testing::referenceDecode(source, minimumBits, picture, l.area);
    } else {
        GifLzwDecoder decoder;
        if (!decoder.allocate()) {
            ADD_FAILURE() << "no workspace";
            return o;
        }
        o.result = decoder.decode(source, minimumBits, picture, l.area);
    }
    o.block.assign(picture.pixels, picture.pixels + picture.totalSize);
    return o;
}

// Both decoders on the same data; the first byte that differs is named.
void expectSame(const std::string& what, const std::string& bytes, std::size_t dataAt, int minimumBits,
                const Layout& l) {
    SCOPED_TRACE(what + ": " + describe(l));
    Outcome ours = decodeWith(false, bytes, dataAt, minimumBits, l);
    Outcome reference = decodeWith(true, bytes, dataAt, minimumBits, l);
    EXPECT_EQ(ours.result, reference.result);
    ASSERT_EQ(ours.block.size(), reference.block.size());
    for (std::size_t i = 0; i < ours.block.size(); ++i) {
        if (ours.block[i] != reference.block[i]) {
            ADD_FAILURE() << "byte " << i << " of the block: " << int(ours.block[i]) << ", reference "
                          << int(reference.block[i]);
            return;
        }
    }
}

struct FoundImage {
    int screenWidth, screenHeight;
    GifImageArea area;
    int minimumBits;
    std::size_t dataAt;   // the first sub-block's count byte
    std::size_t dataEnd;  // past the terminator, or the file's end
};

// The images of a file, as far as its blocks can be walked.
std::vector<FoundImage> imagesIn(const std::string& b) {
    std::vector<FoundImage> found;
    auto byte = [&](std::size_t at) { return at < b.size() ? static_cast<unsigned char>(b[at]) : 0; };
    auto le16 = [&](std::size_t at) { return byte(at) | byte(at + 1) << 8; };
    auto skipSubBlocks = [&](std::size_t& at) {
        while (at < b.size()) {
            int n = byte(at++);
            if (n == 0) break;
            at += static_cast<std::size_t>(n);
        }
    };
    if (b.size() < 13) return found;
    std::size_t at = 13;
    if (byte(10) & 0x80) at += static_cast<std::size_t>(gif::colourTableBytes(byte(10)));
    while (at < b.size()) {
        int block = byte(at++);
        if (block == 0x21) {
            ++at;
            skipSubBlocks(at);
        } else if (block == 0x2C && at + 10 <= b.size()) {
            GifImageArea area{le16(at), le16(at + 2), le16(at + 4), le16(at + 6), (byte(at + 8) & 0x40) != 0, -1};
            FoundImage f{le16(6), le16(8), area, 0, 0, 0};
            int flags = byte(at + 8);
            at += 9;
            if (flags & 0x80) at += static_cast<std::size_t>(gif::colourTableBytes(static_cast<std::uint8_t>(flags)));
            f.minimumBits = byte(at++);
            f.dataAt = at;
            skipSubBlocks(at);
            f.dataEnd = at < b.size() ? at : b.size();
            found.push_back(f);
        } else {
            break;
        }
    }
    return found;
}

// A screen the test can allocate: at most 4096 pixels on a side.
int capped(int side) { return side < 1 ? 1 : (side > 4096 ? 4096 : side); }

// An image of at most side pixels on a side: the reference lays down every
// pixel, on the screen or off it.
GifImageArea atMost(GifImageArea a, int side) {
    a.width = a.width < side ? a.width : side;
    a.height = a.height < side ? a.height : side;
    return a;
}

// One image every way the reader can meet it: as it is (at most 4096 pixels
// on a side), and then, at most 512 on a side, with the other row order,
// with a kept index, on a smaller screen, hanging off the screen's edges,
// and with its data cut short.
void everyLayout(const std::string& name, const std::string& bytes, const FoundImage& f) {
    if (f.minimumBits < 2 || f.minimumBits > 8 || f.area.width == 0 || f.area.height == 0) return;
    const int w = capped(f.screenWidth), h = capped(f.screenHeight);
    expectSame(name, bytes, f.dataAt, f.minimumBits, {w, h, atMost(f.area, 4096)});
    const GifImageArea a = atMost(f.area, 512);
    GifImageArea flipped = a;
    flipped.interlaced = !a.interlaced;
    GifImageArea keep0 = a, keep1 = a;
    keep0.keepIndex = 0;
    keep1.keepIndex = 1;
    GifImageArea hanging = a;
    hanging.left = w - (a.width + 1) / 2 > 0 ? w - (a.width + 1) / 2 : 0;
    hanging.top = h - (a.height + 1) / 2 > 0 ? h - (a.height + 1) / 2 : 0;
    const Layout layouts[] = {
        {w, h, flipped}, {w, h, keep0}, {w, h, keep1}, {w / 2 + 1, h / 2 + 1, a}, {w, h, hanging},
    };
    for (const Layout& l : layouts) expectSame(name, bytes, f.dataAt, f.minimumBits, l);
    for (int eighth = 1; eighth < 8; ++eighth) {
        std::size_t cut = f.dataAt + (f.dataEnd - f.dataAt) * static_cast<std::size_t>(eighth) / 8;
        expectSame(name + " cut at " + std::to_string(cut), bytes.substr(0, cut), f.dataAt, f.minimumBits, {w, h, a});
    }
}

void everyImageIn(const std::string& folder) {
    int images = 0;
    for (const std::string& name : listFolder(dataPath(folder))) {
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".gif") != 0) continue;
        std::string bytes = readFile(dataPath(folder + "/" + name));
        for (const FoundImage& f : imagesIn(bytes)) {
            everyLayout(folder + "/" + name, bytes, f);
            ++images;
        }
    }
    EXPECT_GT(images, 0) << folder;
}

// Random codes a decoder must follow: literals, entries, the code being
// defined, clear codes at the given rate (per thousand codes; 0 lets the
// table fill and stay full), an end code or none, and now and then a code
// past the next free one.
std::string randomCodes(std::mt19937& rng, int minimumBits, int count, int clearRate, bool end, bool broken) {
    const int clear = 1 << minimumBits;
    int next = clear + 2, width = minimumBits + 1;
    bool previous = false;
    CodePacker p;
    if (rng() % 5 != 0) p.put(clear, width);
    int breakAt = broken ? static_cast<int>(rng() % static_cast<unsigned>(count + 1)) : -1;
    for (int i = 0; i < count; ++i) {
        if (i == breakAt && next + 1 < (1 << width)) {
            p.put(next + 1, width);
            return subBlocks(p.bytes);
        }
        if (static_cast<int>(rng() % 1000) < clearRate) {
            p.put(clear, width);
            next = clear + 2;
            width = minimumBits + 1;
            previous = false;
            continue;
        }
        int code;
        unsigned pick = rng() % 10;
        if (!previous || pick < 3 || next == clear + 2) {
            code = static_cast<int>(rng() % static_cast<unsigned>(clear));
        } else if (pick < 5 && next < 4096) {
            code = next;
        } else {
            code = clear + 2 + static_cast<int>(rng() % static_cast<unsigned>(next - clear - 2));
        }
        p.put(code, width);
        if (previous && next < 4096) {
            ++next;
            if (next >= (1 << width) && width < 12) ++width;
        }
        previous = true;
    }
    if (end) p.put(clear + 1, width);
    return subBlocks(p.bytes);
}

}  // namespace

TEST(GifDecoder, MatchesTheReferenceOnEveryFixture) {
    for (const char* folder : {"gif", "gif-suite", "gif/made"}) everyImageIn(folder);
}

TEST(GifDecoder, MatchesTheReferenceOnEveryHostileFile) { everyImageIn("gif/hostile"); }

// Small rows and odd screens make strings cross rows, land partly off the
// picture and end near the pixel block's end; wide ones keep the copies
// inside rows.
TEST(GifDecoder, MatchesTheReferenceOnRandomCodeStreams) {
    std::mt19937 rng(20261213);
    for (int i = 0; i < 3000; ++i) {
        int minimumBits = 2 + static_cast<int>(rng() % 7);
        int clearRate = std::vector<int>{0, 0, 2, 30}[rng() % 4];
        int count = clearRate == 0 && rng() % 2 == 0 ? 4000 + static_cast<int>(rng() % 2000)
                                                     : 1 + static_cast<int>(rng() % 600);
        bool end = rng() % 3 != 0;
        std::string data = randomCodes(rng, minimumBits, count, clearRate, end, rng() % 8 == 0);
        bool wide = rng() % 3 == 0;
        int width = 1 + static_cast<int>(rng() % (wide ? 700 : 40));
        int height = 1 + static_cast<int>(rng() % 40);
        Layout l{0, 0, {0, 0, width, height, rng() % 2 == 0, -1}};
        if (rng() % 2 == 0) {
            // The image lands whole, at the screen's right edge or short of it.
            l.area.left = static_cast<int>(rng() % 5);
            l.area.top = static_cast<int>(rng() % 5);
            l.screenWidth = l.area.left + width + static_cast<int>(rng() % 2 == 0 ? 0 : rng() % 9);
            l.screenHeight = l.area.top + height + static_cast<int>(rng() % 3);
        } else {
            l.area.left = static_cast<int>(rng() % 30);
            l.area.top = static_cast<int>(rng() % 30);
            l.screenWidth = 1 + static_cast<int>(rng() % 60);
            l.screenHeight = 1 + static_cast<int>(rng() % 40);
            if (rng() % 3 == 0) l.area.keepIndex = static_cast<int>(rng() % static_cast<unsigned>(1 << minimumBits));
        }
        expectSame("stream " + std::to_string(i), data, 0, minimumBits, l);
        if (HasFailure()) return;
    }
}

// A picture of one pixel under a large image: every row past the first
// lies off it, in either row order.
TEST(GifDecoder, ImageFarLargerThanTheScreen) {
    std::mt19937 rng(7);
    for (bool interlaced : {false, true}) {
        std::string data = randomCodes(rng, 8, 20000, 0, true, false);
        expectSame("far-off", data, 0, 8, {1, 1, {0, 0, 300, 300, interlaced, -1}});
        expectSame("far-off", data, 0, 8, {3, 2, {1, 1, 300, 300, interlaced, -1}});
    }
}

/*
 * Decodes GIF LZW image data straight from a MemoryFile into a rectangle of a RasterImage, as a
 * reference for comparing other decoding against. holdBytes loads a byte string into a MemoryFile,
 * positioned at a given offset. referenceDecode then reads variable-width codes from the data
 * sub-blocks at the cursor and rebuilds the code table as it goes. It paints each decoded index
 * through area, in plain or interlaced row order.
 */
#include "tests/gif/reference_decoder.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/memory.h"

namespace gif_testing {

void holdBytes(MemoryFile& file, const std::string& bytes, std::size_t at) {
    // Any block the file already held is released first. If the new block cannot be allocated,
    // base stays null and size, cursor and consumed are left unset.
    file.release();
    file.base = static_cast<std::uint8_t*>(allocBlock(static_cast<std::uint32_t>(bytes.size() + 1), blockMovable));
    if (file.base == nullptr) return;
    std::memcpy(file.base, bytes.data(), bytes.size());
    // One zero byte is kept past the end, beyond size.
    file.base[bytes.size()] = 0;
    file.size = static_cast<std::int32_t>(bytes.size());
    file.cursor = file.base + at;
    file.consumed = static_cast<std::int32_t>(at);
}

bool referenceDecode(MemoryFile& source, int minimumBits, RasterImage& picture, const GifImageArea& area) {
    // Codes least significant bit first across the sub-blocks; a count past
    // the file's end gives the bytes that are there and ends the data.
    const std::uint8_t* block = nullptr;
    int left = 0;
    bool ended = false;
    // Bits waiting to be used, lowest first. heldBits stays below 20, because at most 11 bits
    // remain when another 8 arrive.
    std::uint32_t held = 0;
    int heldBits = 0;
    auto readCode = [&](int width) -> int {
        while (heldBits < width) {
            if (left == 0) {
                if (ended) return -1;
                int count = source.readByte();
                if (count == 0) {
                    ended = true;
                    return -1;
                }
                if (count > source.remaining()) {
                    ended = true;
                    count = source.remaining();
                    if (count == 0) return -1;
                }
                block = source.skip(count);
                if (block == nullptr) return -1;
                left = count;
            }
            held |= static_cast<std::uint32_t>(*block++) << heldBits;
            --left;
            heldBits += 8;
        }
        // For example, width 3 with held 0b10110 gives code 6 and leaves 0b10 in 2 bits.
        int code = static_cast<int>(held & ((1u << width) - 1));
        held >>= width;
        heldBits -= width;
        return code;
    };

    int rowsDone = 0, column = 0, rowOffset = 0, pass = 0;
    auto emit = [&](std::uint8_t pixel) {
        if (rowsDone >= area.height) return;
        int x = area.left + column, y = area.top + rowOffset;
        // Pixels outside the picture, and any equal to keepIndex, leave the target untouched;
        // pixels beyond area.height rows are dropped.
        if (x < picture.width && y < picture.height && pixel != area.keepIndex) *picture.pixelAddress(x, y) = pixel;
        if (++column < area.width) return;
        column = 0;
        ++rowsDone;
        if (area.interlaced) {
            nextInterlacedRow(rowOffset, pass, area.height);
        } else {
            ++rowOffset;
        }
    };

    std::vector<std::uint8_t> stack(8192), suffix(4096);
    std::vector<std::uint16_t> prefix(4098);
    // With minimumBits 2: clear is 4, end is 5, the first new code is 6, and codes stay 3 bits
    // wide until code 8 is due.
    const int clear = 1 << minimumBits, end = clear + 1;
    int next = clear + 2, width = minimumBits + 1, limit = 1 << width;
    int previous = -1, firstPixel = 0;
    for (;;) {
        int c = readCode(width);
        if (c < 0) return false;
        if (c == end) return true;
        // A code above the next free slot cannot be decoded; neither can that slot itself right
        // after a clear.
        if (c > next) return false;
        if (c == clear) {
            next = clear + 2;
            width = minimumBits + 1;
            limit = 1 << width;
            previous = -1;
            continue;
        }
        int sp = 0, code = c;
        if (c == next) {
            if (previous < 0) return false;
            // A code equal to next means previous's string plus its own first pixel. That pixel is
            // pushed first so it comes out last.
            stack[sp++] = static_cast<std::uint8_t>(firstPixel);
            code = previous;
        }
        // The chain is walked back to a root code below clear, stacking suffixes so they pop out
        // in reading order.
        while (code >= clear) {
            stack[sp++] = suffix[code];
            code = prefix[code];
        }
        firstPixel = code;
        emit(static_cast<std::uint8_t>(code));
        while (sp > 0) emit(stack[--sp]);
        // No entry is added right after a clear or once the table holds 4096 codes. Width grows to
        // at most 12 bits when next reaches limit, e.g. from 3 to 4 bits once next becomes 8.
        if (next < 4096 && previous >= 0) {
            prefix[next] = static_cast<std::uint16_t>(previous);
            suffix[next] = static_cast<std::uint8_t>(firstPixel);
            ++next;
            if (next >= limit && width < 12) {
                ++width;
                limit <<= 1;
            }
        }
        // Decoding stops as soon as every row is filled, without waiting for the end code.
        if (rowsDone >= area.height) return true;
        previous = c;
    }
}

}  // namespace gif_testing

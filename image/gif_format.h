// The GIF file format's names, shared by the reader and the writer: block
// labels, extension codes, flag bits, record sizes, and the records whose
// 16-bit fields lie in the file least significant byte first. The records
// are decoded and encoded field by field, never copied whole, so neither
// the host's byte order nor its padding reaches the file.
#pragma once

#include <cstdint>

#include "support/byte_order.h"

namespace gif {

// Bytes that begin a block.
inline constexpr std::uint8_t imageSeparator = 0x2C;
inline constexpr std::uint8_t extensionIntroducer = 0x21;
inline constexpr std::uint8_t trailer = 0x3B;

// The label after an extension introducer.
inline constexpr std::uint8_t graphicControlLabel = 0xF9;

// The signature's bytes a reader compares, and the version the writer gives.
inline constexpr std::int32_t signatureBytes = 3;
inline constexpr char signature[signatureBytes] = {'G', 'I', 'F'};
inline constexpr std::int32_t headerBytes = 6;
inline constexpr char header89a[headerBytes] = {'G', 'I', 'F', '8', '9', 'a'};

// Flags of the logical screen and of an image descriptor.
inline constexpr std::uint8_t colourTableFollows = 0x80;
inline constexpr std::uint8_t colourTableSizeMask = 0x07;
inline constexpr std::uint8_t interlacedFlag = 0x40;

// Flags of a graphic control extension.
inline constexpr std::uint8_t disposalRestoreFlag = 0x08;
inline constexpr std::uint8_t transparentFlag = 0x01;

// Record sizes in the file.
inline constexpr std::int32_t screenDescriptorBytes = 13;
inline constexpr std::int32_t imageDescriptorBytes = 9;
// Block size byte, flags, delay, transparent index, terminator.
inline constexpr std::int32_t graphicControlBytes = 6;
// The block size a graphic control extension declares: the four bytes from
// the flags to the transparent index.
inline constexpr std::uint8_t graphicControlBlockSize = 4;

// Data sub-blocks: a count byte of 1 to 255, then that many bytes; a count
// of 0 ends the data.
inline constexpr std::int32_t largestSubBlock = 255;
inline constexpr std::uint8_t blockTerminator = 0;

// LZW codes are at most 12 bits wide, so a code table has 4096 entries.
inline constexpr std::int32_t largestCodeBits = 12;
inline constexpr std::int32_t codeCount = 1 << largestCodeBits;
// Minimum code sizes a decoder accepts.
inline constexpr std::int32_t smallestMinimumCodeSize = 2;
inline constexpr std::int32_t largestMinimumCodeSize = 8;

// Bytes of the colour table a flags byte announces: 2^(n+1) entries of 3.
inline constexpr std::int32_t colourTableBytes(std::uint8_t flags) {
    return 3 * (1 << ((flags & colourTableSizeMask) + 1));
}

using byte_order::readLe16;
using byte_order::readLe32;
using byte_order::readLe64;
using byte_order::storeLe16;

}  // namespace gif

// The header and logical screen descriptor.
struct GifScreenDescriptor {
    char signature[gif::headerBytes];
    std::uint16_t screenWidth;
    std::uint16_t screenHeight;
    std::uint8_t screenFlags;
    std::uint8_t backgroundIndex;
    std::uint8_t aspectRatio;
};

// The image descriptor that follows an image separator.
struct GifImageDescriptor {
    std::uint16_t left;
    std::uint16_t top;
    std::uint16_t frameWidth;
    std::uint16_t frameHeight;
    std::uint8_t frameFlags;
};

// The body of a graphic control extension, after its label.
struct GifGraphicControl {
    std::uint8_t blockSize;
    std::uint8_t flags;
    std::uint16_t delayTime;
    std::uint8_t transparentIndex;
    std::uint8_t terminator;
};

namespace gif {

GifScreenDescriptor decodeScreen(const std::uint8_t (&bytes)[screenDescriptorBytes]);
void encodeScreen(const GifScreenDescriptor& screen, std::uint8_t (&bytes)[screenDescriptorBytes]);
GifImageDescriptor decodeImage(const std::uint8_t (&bytes)[imageDescriptorBytes]);
void encodeImage(const GifImageDescriptor& image, std::uint8_t (&bytes)[imageDescriptorBytes]);
GifGraphicControl decodeGraphicControl(const std::uint8_t (&bytes)[graphicControlBytes]);
void encodeGraphicControl(const GifGraphicControl& control, std::uint8_t (&bytes)[graphicControlBytes]);

}  // namespace gif

// Interlaced rows: pass p covers rows gifPassStart[p], + gifPassStep[p], ...
inline constexpr std::int32_t gifPassCount = 4;
inline constexpr std::int32_t gifPassStep[gifPassCount] = {8, 8, 4, 2};
inline constexpr std::int32_t gifPassStart[gifPassCount] = {0, 4, 2, 1};

// The row after rowOffset in interlaced order, moving on to the next pass
// when this one has run past the last row.
inline constexpr void nextInterlacedRow(std::int32_t& rowOffset, std::int32_t& pass, std::int32_t height) {
    rowOffset += gifPassStep[pass];
    while (rowOffset >= height && pass < gifPassCount - 1) rowOffset = gifPassStart[++pass];
}

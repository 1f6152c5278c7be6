// The LZW coder of GIF image data: a decoder that lays an image's codes
// down on a picture, and an encoder that writes a picture's pixels as codes.
#pragma once

#include <cstdint>

#include "image/gif_format.h"
#include "image/raster_image.h"
#include "support/files.h"
#include "support/memory_file.h"

// Where one image's pixels land on the picture. Rows and columns that fall
// outside the picture are decoded and dropped.
struct GifImageArea {
    std::int32_t left;
    std::int32_t top;
    std::int32_t width;
    std::int32_t height;
    bool interlaced;
    std::int32_t keepIndex;  // pixels of this index leave what lies beneath; -1: none
};

// The decoder of one image. Its tables have fixed sizes and are allocated
// once, before any code is read.
class GifLzwDecoder {
public:
    GifLzwDecoder() = default;
    ~GifLzwDecoder();
    GifLzwDecoder(const GifLzwDecoder&) = delete;
    GifLzwDecoder& operator=(const GifLzwDecoder&) = delete;

    // False when a table could not be had.
    bool allocate();
    // Decodes the data sub-blocks at the source's cursor, in place, into the
    // area of the picture. The minimum code size must be 2 to 8 and the area
    // must hold pixels. False when the data was broken: it ended before the
    // end code and the last row, or held a code no table entry can give.
    // The pixels stored before that stay.
    bool decode(MemoryFile& source, std::int32_t minimumBits, RasterImage& picture, const GifImageArea& area);

private:
    std::uint8_t* stringStack = nullptr;
    std::uint8_t* suffixTable = nullptr;
    std::uint16_t* prefixTable = nullptr;
    std::uint16_t* lengthTable = nullptr;  // pixels in each entry's string
    std::uint8_t** startTable = nullptr;   // where each entry's string lies in the picture, or null
};

// The encoder's tables for one save. Its string table is open-addressed:
// the key (prefix code, pixel) hashes to a slot and the walk goes on to the
// next slot until it meets the key or an empty slot. With 65536 slots for
// at most 3838 strings, nearly every look-up ends at its first slot, and a
// walk always ends. Which slot holds a string changes nothing in the codes
// written. Plain data with no initialisers, so that a zeroed block is a
// fresh state.
struct GifEncoderState {
    static constexpr std::int32_t slotBits = 16;
    static constexpr std::int32_t slotCount = 1 << slotBits;
    static constexpr std::int32_t codeCount = gif::codeCount;
    static constexpr std::int32_t outBufferBytes = 256;

    // Packed codes waiting to go out as a sub-block.
    std::uint8_t outBuffer[outBufferBytes];
    // (prefix << 8 | pixel) << 12 | code; 0 marks an empty slot (no string
    // has a code below 258).
    std::uint32_t stringSlots[slotCount];
    // The slot of each code of the current table, so that a new table
    // empties only the slots in use.
    std::uint16_t slotOfCode[codeCount];
};

// Writes the picture's pixels as one image's data: the minimum code size 8,
// the codes of every row in interlace order packed into sub-blocks, and the
// terminator. state must be zeroed. A failed write is the file's to report.
void encodeGifImageData(RasterImage& picture, GifEncoderState& state, OutputFile& file);

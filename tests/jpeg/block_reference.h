// The reference every saved file is held to: the pixels copied into a pixel
// block of blue, green, red rows stored bottom-up (the picture model's colour
// layout), and that block compressed row by row with the save's settings.
#pragma once

#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <string>
#include <vector>

#include <jpeglib.h>

namespace jpeg_reference {

// Describes a picture of blue, green, red rows to a created compressor, with
// the save's settings: quality 90 with baseline tables, the defaults for the rest.
void describeBgrRows(jpeg_compress_struct& compressor, int width, int height);

// The JPEG file's bytes; false (with the library's message) when the library
// or the block refused the picture.
bool compressThroughBlock(const std::vector<std::int32_t>& pixels, int width, int height, std::string& bytes,
                          std::string& problem);

}  // namespace jpeg_reference

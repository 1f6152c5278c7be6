// The GIF decoder in its plainest form, kept as the reference the fast one
// must match byte for byte: each code's string pushed on a stack through the
// table and laid down one pixel at a time, rows and columns off the picture
// dropped.
#pragma once

#include <cstddef>
#include <string>

#include "image/gif_lzw.h"

namespace gif_testing {

// Puts bytes in file as if loaded, the cursor at offset at.
void holdBytes(MemoryFile& file, const std::string& bytes, std::size_t at);

// The same contract as GifLzwDecoder::decode.
bool referenceDecode(MemoryFile& source, int minimumBits, RasterImage& picture, const GifImageArea& area);

}  // namespace gif_testing

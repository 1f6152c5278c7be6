// The GIF decoder in its plainest form, kept as the reference the fast one
// must match byte for byte: each code's string pushed on a stack through the
// table and laid down one pixel at a time, rows and columns off the picture
// dropped.
#pragma once

#include "image/gif_lzw.h"

namespace gif_testing {

// The same contract as GifLzwDecoder::decode.
bool referenceDecode(MemoryFile& source, int minimumBits, RasterImage& picture, const GifImageArea& area);

}  // namespace gif_testing

/*
 * Manages a RasterImage's pixel and palette blocks. setFormat derives the row sizes from width,
 * height and kind, and formatFits checks them again in 64-bit arithmetic. allocatePixels allocates
 * only after that check passes. pixelAddress places rowCursor on a pixel, flipping the row index
 * when bottomUp is 1, and nextRow moves it one stride in that same direction.
 */
#include "image/raster_image.h"

#include <climits>

#include "support/errors.h"
#include "support/memory.h"

namespace {
constexpr std::int64_t largestRow = 65532;  // the 16-bit stride holds no longer row
}

RasterImage::~RasterImage() {
    // Frees only the blocks whose owns flag was set to 1 by allocatePixels or allocatePalette.
    if (ownsPixels == 1) freeBlock(pixels);
    if (ownsPalette == 1) freeBlock(palette);
}

void RasterImage::setFormat(std::int32_t w, std::int32_t h, std::int32_t kind) {
    pixelKind = kind;
    width = w;
    height = h;
    bytesPerPixel = kind == paletteKind ? 1 : 3;
    // Wrapping arithmetic: the stride keeps 16 bits, and formatFits() refuses
    // what does not fit before anything is allocated from it.
    rowBytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(bytesPerPixel));
    // Rounds the row up to a multiple of four bytes and keeps the low 16 bits. A width of 5 colour
    // pixels gives rowBytes 15 and stride 16.
    stride = static_cast<std::int32_t>((static_cast<std::uint32_t>(rowBytes) + 3) & 0xFFFC);
    totalSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(h) * static_cast<std::uint32_t>(stride));
}

bool RasterImage::formatFits() const {
    std::int64_t row = static_cast<std::int64_t>(width) * bytesPerPixel;
    // The 64-bit product keeps a wide row from wrapping. A width of 30000 colour pixels is 90000
    // bytes, past largestRow, so it is refused rather than folded into the 16-bit stride.
    if (width < 0 || height < 0 || row > largestRow) return false;
    return static_cast<std::int64_t>(height) * ((row + 3) & ~std::int64_t(3)) <= INT32_MAX;
}

bool RasterImage::acceptFormat() const {
    if (formatFits()) return true;
    showError("Sorry, not enough memory");
    return false;
}

bool RasterImage::allocatePixels() {
    // A block that is already owned is kept, so a second call neither checks the format again nor
    // reallocates.
    if (ownsPixels == 1) return true;
    if (!acceptFormat()) {
        pixels = nullptr;
        return false;
    }
    pixels = static_cast<std::uint8_t*>(allocBlock(static_cast<std::uint32_t>(totalSize), blockMovableZeroed));
    if (pixels == nullptr) return false;
    ownsPixels = 1;
    rowCursor = pixels;
    return true;
}

bool RasterImage::allocatePalette() {
    if (ownsPalette == 1) return true;
    palette = static_cast<std::uint8_t*>(allocBlock(paletteBytes, blockMovableZeroed));
    if (palette == nullptr) return false;
    ownsPalette = 1;
    return true;
}

std::uint8_t* RasterImage::pixelAddress(std::int32_t x, std::int32_t y) {
    // With bottomUp 1 and height 10, y 0 maps to stored row 9.
    std::int32_t row = bottomUp == 1 ? height - y - 1 : y;
    rowCursor = pixels + static_cast<std::ptrdiff_t>(row) * stride + static_cast<std::ptrdiff_t>(x) * bytesPerPixel;
    return rowCursor;
}

std::uint8_t* RasterImage::nextRow() {
    rowCursor += bottomUp == 1 ? -static_cast<std::ptrdiff_t>(stride) : static_cast<std::ptrdiff_t>(stride);
    return rowCursor;
}

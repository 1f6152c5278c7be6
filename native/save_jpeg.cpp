/*
 * Checks the name, sizes and pixel count, then passes the pixels to a JpegImage that writes the
 * file. The block overload wraps its elements in BlockPixels and calls the PixelSource overload,
 * so both share its checks.
 */
#include <cstdio>
#include <memory>
#include <new>

#include "image/jpeg_image.h"
#include "native/names.h"
#include "native/services.h"
#include "support/errors.h"

// False for sizes that are negative or ask for more pixels than the source
// holds (nothing past them is ever read), or a file not written whole.
bool services::saveJpeg(std::string_view jpegFile, PixelSource& pixels, std::int32_t width, std::int32_t height) {
    NameBuffer name;
    if (!takeName(jpegFile, name)) return false;
    char refusal[96];
    if (width < 0 || height < 0) {
        // snprintf cuts the message to fit the 96 bytes and always terminates it.
        std::snprintf(refusal, sizeof refusal, "Bad picture size: %d x %d", width, height);
        noteRefusal(refusal, "");
        return false;
    }
    // Multiplied in 64 bits: 65536 x 65536 is 2^32, which would overflow a 32-bit product.
    if (static_cast<std::int64_t>(width) * height > pixels.count()) {
        std::snprintf(refusal, sizeof refusal, "Too few pixels: %lld for %d x %d",
                      static_cast<long long>(pixels.count()), width, height);
        noteRefusal(refusal, "");
        return false;
    }
    std::unique_ptr<JpegImage> image(new (std::nothrow) JpegImage);
    if (!image) return false;
    // The format is set before the rows are taken.
    image->setFormat(width, height, RasterImage::colourKind);
    if (!image->takeRows(pixels)) return false;
    return image->save(name) == 1;
}

bool services::saveJpeg(std::string_view jpegFile, const std::int32_t* elements, std::int64_t count,
                        std::int32_t width, std::int32_t height) {
    // A null block or a negative count gives false before BlockPixels is built.
    if (elements == nullptr || count < 0) return false;
    BlockPixels pixels(elements, count);
    return saveJpeg(jpegFile, pixels, width, height);
}

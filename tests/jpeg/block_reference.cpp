/*
 * Builds the reference JPEG the saved files are held to. The pixels are copied into a colour
 * RasterImage, then compressed by libjpeg into memory with describeBgrRows' settings. Errors pairs
 * the library's error manager with a jump buffer. abandon's longjmp returns to the setjmp in
 * compressRows, which then reports false, and compressThroughBlock formats the library's last
 * message into problem. The compressor and the output buffer are released on both paths.
 */
#include "tests/jpeg/block_reference.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "image/raster_image.h"

namespace jpeg_reference {

namespace {

struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf abandon;
};

void abandon(j_common_ptr compressor) {
    // The cast holds because compressor->err points at errors.manager, the first member of Errors.
    std::longjmp(reinterpret_cast<Errors*>(compressor->err)->abandon, 1);
}

// Byte 0 blue, byte 1 green, byte 2 red; bits 24-31 dropped.
void copyIntoBlock(const std::vector<std::int32_t>& pixels, int width, int height, RasterImage& image) {
    // Rows are reached through pixelAddress, so the block's bottom-up order and stride padding are
    // honoured. Input row r starts at r * width. For 0x00FF8040, byte 0 gets 0x40 (blue), byte 1
    // gets 0x80 (green) and byte 2 gets 0xFF (red).
    for (int r = 0; r < height; ++r) {
        std::uint8_t* to = image.pixelAddress(0, r);
        for (int x = 0; x < width; ++x) {
            auto value = static_cast<std::uint32_t>(pixels[static_cast<std::size_t>(r) * width + x]);
            to[3 * x] = static_cast<std::uint8_t>(value);
            to[3 * x + 1] = static_cast<std::uint8_t>(value >> 8);
            to[3 * x + 2] = static_cast<std::uint8_t>(value >> 16);
        }
    }
}

bool compressRows(jpeg_compress_struct& compressor, Errors& errors, RasterImage& image, unsigned char** out,
                  unsigned long* size) {
    // A library error longjmps back here with a nonzero value, so the function returns false
    // before finishing.
    if (setjmp(errors.abandon) != 0) return false;
    jpeg_create_compress(&compressor);
    jpeg_mem_dest(&compressor, out, size);
    describeBgrRows(compressor, image.width, image.height);
    jpeg_start_compress(&compressor, TRUE);
    while (compressor.next_scanline < compressor.image_height) {
        // next_scanline counts picture rows from the top, and pixelAddress maps each one to its
        // bottom-up place in the block.
        JSAMPROW row = image.pixelAddress(0, static_cast<std::int32_t>(compressor.next_scanline));
        jpeg_write_scanlines(&compressor, &row, 1);
    }
    jpeg_finish_compress(&compressor);
    return true;
}

}  // namespace

void describeBgrRows(jpeg_compress_struct& compressor, int width, int height) {
    compressor.image_width = static_cast<JDIMENSION>(width);
    compressor.image_height = static_cast<JDIMENSION>(height);
    compressor.input_components = 3;
    // This in_color_space matches the block's blue, green, red byte order, and it must be set
    // before jpeg_set_defaults, which derives its defaults from it.
    compressor.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&compressor);
    // TRUE forces baseline quantisation tables.
    jpeg_set_quality(&compressor, 90, TRUE);
}

bool compressThroughBlock(const std::vector<std::int32_t>& pixels, int width, int height, std::string& bytes,
                          std::string& problem) {
    RasterImage image;
    image.setFormat(width, height, RasterImage::colourKind);
    if (image.allocatePixels() != 1) {
        problem = "no pixel block";
        return false;
    }
    copyIntoBlock(pixels, width, height, image);

    jpeg_compress_struct compressor;
    Errors errors;
    compressor.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = abandon;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    bool done = compressRows(compressor, errors, image, &out, &size);
    if (done) {
        bytes.assign(reinterpret_cast<const char*>(out), size);
    } else {
        // format_message renders the error code that the library last stored in the manager.
        char text[JMSG_LENGTH_MAX];
        errors.manager.format_message(reinterpret_cast<j_common_ptr>(&compressor), text);
        problem = text;
    }
    jpeg_destroy_compress(&compressor);
    // The buffer was allocated by jpeg_mem_dest, and free does nothing if out is still null.
    std::free(out);
    return done;
}

}  // namespace jpeg_reference

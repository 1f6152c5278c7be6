// Writing a palette picture as a GIF89a file: one interlaced image over the
// whole picture, LZW-coded with a hashed string table (image/gif_lzw.cpp).
#include <cstring>

#include "image/gif_image.h"
#include "support/errors.h"
#include "support/files.h"
#include "support/memory.h"

namespace {

constexpr std::uint8_t noPalette[RasterImage::paletteBytes] = {};

// The colour table's size field b: 2^(b+1) entries hold every value up to v.
std::uint8_t tableSizeField(std::int32_t v) {
    std::uint8_t b = 0;
    for (std::int32_t bit = 7; bit >= 1; --bit) {
        if ((v >> bit) & 1) {
            b = static_cast<std::uint8_t>(bit);
            break;
        }
    }
    return b;
}

}  // namespace

std::int32_t GifImage::largestPixel() const {
    // The highest bit of the largest value is the highest bit of all values
    // taken together; once bit 7 is in, nothing can grow the table further.
    constexpr std::int32_t chunk = 4096;
    std::uint8_t seen = 0;
    for (std::int32_t at = 0; at < totalSize && pixels != nullptr; at += chunk) {
        std::int32_t end = totalSize - at < chunk ? totalSize : at + chunk;
        for (std::int32_t i = at; i < end; ++i) seen |= pixels[i];
        if (seen >= 128) break;
    }
    return seen;
}

bool GifImage::save(const char* path) {
    if (pixelKind != paletteKind) {
        showError("GIF requires 256 color format");
        return false;
    }
    std::memcpy(screenDescriptor.signature, gif::header89a, gif::headerBytes);
    screenDescriptor.screenWidth = static_cast<std::uint16_t>(width);
    screenDescriptor.screenHeight = static_cast<std::uint16_t>(height);
    screenDescriptor.backgroundIndex = 0;
    screenDescriptor.aspectRatio = 0;

    if (!outputFile.create(path, true)) return false;
    std::uint8_t b = tableSizeField(largestPixel());
    screenDescriptor.screenFlags = static_cast<std::uint8_t>(gif::colourTableFollows + b);
    std::uint8_t screenBytes[gif::screenDescriptorBytes];
    gif::encodeScreen(screenDescriptor, screenBytes);
    outputFile.write(screenBytes, sizeof screenBytes);
    outputFile.write(palette != nullptr ? palette : noPalette, gif::colourTableBytes(b));

    // 270 KB: kept off the stack. Zeroed memory is an empty state.
    auto* state = static_cast<GifEncoderState*>(allocZeroed(sizeof(GifEncoderState)));
    if (state == nullptr) {
        outputFile.discard();
        return false;
    }
    writeFrame(*state);
    freeIfSet(state);

    outputFile.writeByte(gif::trailer);
    return outputFile.commit();
}

void GifImage::writeFrame(GifEncoderState& state) {
    if (hasTransparent == 1) {
        GifGraphicControl control{gif::graphicControlBlockSize, gif::transparentFlag, 0, transparentIndex,
                                  gif::blockTerminator};
        if (restoreToBackground == 1) control.flags |= gif::disposalRestoreFlag;
        std::uint8_t controlBytes[gif::graphicControlBytes];
        gif::encodeGraphicControl(control, controlBytes);
        outputFile.writeByte(gif::extensionIntroducer);
        outputFile.writeByte(gif::graphicControlLabel);
        outputFile.write(controlBytes, sizeof controlBytes);
    }
    imageDescriptor.left = 0;
    imageDescriptor.top = 0;
    imageDescriptor.frameWidth = static_cast<std::uint16_t>(width);
    imageDescriptor.frameHeight = static_cast<std::uint16_t>(height);
    imageDescriptor.frameFlags = gif::interlacedFlag;
    std::uint8_t imageBytes[gif::imageDescriptorBytes];
    gif::encodeImage(imageDescriptor, imageBytes);
    outputFile.writeByte(gif::imageSeparator);
    outputFile.write(imageBytes, sizeof imageBytes);
    encodeImage(state);
}

void GifImage::encodeImage(GifEncoderState& state) { encodeGifImageData(*this, state, outputFile); }

// Reading one image of a GIF file: the blocks up to it, its colour table and
// its LZW data, decoded in place from the loaded file.
#include <cstring>

#include "image/gif_image.h"
#include "support/errors.h"

GifImage::~GifImage() { source.release(); }

bool GifImage::read(const char* path, std::int32_t frameIndex) {
    bool result = readScreen(path) && selectFrame(frameIndex);
    source.release();
    return result;
}

bool GifImage::readScreen(const char* path) {
    if (!allocatePalette()) return false;
    if (source.load(path) == nullptr) return false;
    return takeScreen(path);
}

bool GifImage::takeScreen(const char* name) {
    // What lies past the end of the file reads as zeros.
    std::uint8_t bytes[gif::screenDescriptorBytes];
    source.readInto(bytes, sizeof bytes);
    screenDescriptor = gif::decodeScreen(bytes);
    if (std::memcmp(screenDescriptor.signature, gif::signature, gif::signatureBytes) != 0) {
        traceMessage("Bad format: ", name);
        source.release();
        return false;
    }
    takeColourTable(screenDescriptor.screenFlags);
    setFormat(screenDescriptor.screenWidth, screenDescriptor.screenHeight, paletteKind);
    return allocatePixels();
}

void GifImage::takeColourTable(std::uint8_t flags) {
    if ((flags & gif::colourTableFollows) != 0) source.readInto(palette, gif::colourTableBytes(flags));
}

bool GifImage::selectFrame(std::int32_t frameIndex) {
    for (;;) {
        std::uint8_t b = source.readByte();
        if (b == gif::imageSeparator) {
            if (framesRead >= frameIndex) return decodeFrame();
            source.cursor -= 1;  // skipFrame takes the separator again
            source.consumed -= 1;
            skipFrame();
        } else if (b == gif::extensionIntroducer) {
            readExtension();
        } else if (b == gif::trailer) {
            return false;
        } else {
            traceMessage("Bad format: ", nullptr);
            return false;
        }
    }
}

bool GifImage::skipFrame() {
    source.readByte();
    if (source.consumed >= source.size) return false;
    takeImageDescriptor();
    source.readByte();  // the LZW minimum code size
    skipSubBlocks();
    ++framesRead;
    return true;
}

void GifImage::readExtension() {
    std::uint8_t label = source.readByte();
    if (label != gif::graphicControlLabel) {
        skipSubBlocks();
        return;
    }
    // The block size is taken as 4, not examined.
    std::uint8_t bytes[gif::graphicControlBytes];
    source.readInto(bytes, sizeof bytes);
    GifGraphicControl control = gif::decodeGraphicControl(bytes);
    if ((control.flags & gif::disposalRestoreFlag) != 0) restoreToBackground = 1;
    if ((control.flags & gif::transparentFlag) != 0) {
        hasTransparent = 1;
        transparentIndex = control.transparentIndex;
    }
}

void GifImage::skipSubBlocks() {
    // Past the end of the file readByte gives 0, which ends the walk.
    for (std::int32_t count = source.readByte(); count != gif::blockTerminator; count = source.readByte())
        source.skip(count);
}

void GifImage::fillArea(std::int32_t left, std::int32_t top, std::int32_t w, std::int32_t h, std::uint8_t value) {
    std::int32_t columns = width - left < w ? width - left : w;
    std::int32_t rows = height - top < h ? height - top : h;
    if (columns <= 0 || rows <= 0) return;
    std::uint8_t* row = pixelAddress(left, top);
    for (std::int32_t y = 0; y < rows; ++y) {
        std::memset(row, value, static_cast<std::size_t>(columns));
        row = nextRow();
    }
}

// The descriptor of the image whose separator was taken, and its colour
// table, which replaces the one in the palette block.
void GifImage::takeImageDescriptor() {
    std::uint8_t bytes[gif::imageDescriptorBytes];
    source.readInto(bytes, sizeof bytes);
    imageDescriptor = gif::decodeImage(bytes);
    takeColourTable(imageDescriptor.frameFlags);
}

bool GifImage::decodeFrame() {
    takeImageDescriptor();
    const GifImageDescriptor& d = imageDescriptor;
    // With no transparent colour declared the area is cleared to index 0.
    if (restoreToBackground == 1)
        fillArea(d.left, d.top, d.frameWidth, d.frameHeight, hasTransparent == 1 ? transparentIndex : 0);
    decodeImage(d.left, d.top, d.frameWidth, d.frameHeight);
    ++framesRead;
    return true;
}

void GifImage::decodeImage(std::int32_t left, std::int32_t top, std::int32_t w, std::int32_t h) {
    GifLzwDecoder decoder;
    if (!decoder.allocate()) {
        showError("Gif decode workspace allocation");
        workspaceMissing = true;
        return;
    }
    std::int32_t minimumBits = source.readByte();
    if (minimumBits < gif::smallestMinimumCodeSize || minimumBits > gif::largestMinimumCodeSize) {
        showError("Gif decoder");
        return;
    }
    if (w == 0 || h == 0) return;  // an image without pixels has nothing to store

    GifImageArea area{left, top, w, h, (imageDescriptor.frameFlags & gif::interlacedFlag) != 0,
                      framesRead > 0 && hasTransparent == 1 ? transparentIndex : -1};
    if (!decoder.decode(source, minimumBits, *this, area)) showError("Gif decoder");
}

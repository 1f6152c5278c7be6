/*
 * Reads GIF files through giflib to get reference data, and turns that data into the result that
 * reading one frame is expected to give. giflibRead slurps a whole file into per-frame rectangles,
 * pixels, colour tables and graphic-control settings. expectedRead then replays those frames into
 * a screen-sized index buffer and a 768-byte palette. giflibFirstLine decodes only one row, for
 * files too big to slurp. screenPixels and makePicture move pixels out of and into a RasterImage
 * without row padding, and parseWritten walks the bytes of a written file to get at its LZW
 * sub-blocks.
 */
#include "tests/gif/giflib_view.h"

#include <gif_lib.h>

#include <cstring>

namespace gif_testing {

namespace {
// giflib has no text for some of its codes.
std::string errorText(int error) {
    const char* text = GifErrorString(error);
    return text != nullptr ? text : "giflib error " + std::to_string(error);
}
}  // namespace

std::vector<std::uint8_t> giflibFirstLine(const std::string& path) {
    std::vector<std::uint8_t> line;
    int error = 0;
    GifFileType* file = DGifOpenFileName(path.c_str(), &error);
    if (file == nullptr) return line;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    // Extension records before the first image are passed over. The loop stops at the first record
    // of another type, or on a read error, and leaves that record type in type.
    while (DGifGetRecordType(file, &type) == GIF_OK && type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* extension = nullptr;
        if (DGifGetExtension(file, &code, &extension) != GIF_OK) break;
        // An extension's sub-blocks must all be read before the next record type can be read;
        // giflib sets extension to null at the block terminator.
        while (extension != nullptr && DGifGetExtensionNext(file, &extension) == GIF_OK) {
        }
    }
    // A trailer, an error or anything else that is not an image descriptor leaves line empty.
    if (type == IMAGE_DESC_RECORD_TYPE && DGifGetImageDesc(file) == GIF_OK) {
        line.resize(static_cast<std::size_t>(file->Image.Width));
        // A failed decode clears the row, so every failure gives the same empty result.
        if (DGifGetLine(file, line.data(), file->Image.Width) != GIF_OK) line.clear();
    }
    DGifCloseFile(file, &error);
    return line;
}

GiflibPicture giflibRead(const std::string& path) {
    GiflibPicture picture;
    int error = 0;
    GifFileType* file = DGifOpenFileName(path.c_str(), &error);
    if (file == nullptr) {
        picture.error = errorText(error);
        return picture;
    }
    // On failure the handle is still open, so it is closed before returning.
    if (DGifSlurp(file) != GIF_OK) {
        picture.error = errorText(file->Error);
        DGifCloseFile(file, &error);
        return picture;
    }
    picture.ok = true;
    picture.version = DGifGetGifVersion(file);
    picture.width = file->SWidth;
    picture.height = file->SHeight;
    for (int i = 0; i < file->ImageCount; ++i) {
        const SavedImage& saved = file->SavedImages[i];
        GiflibFrame frame;
        frame.left = saved.ImageDesc.Left;
        frame.top = saved.ImageDesc.Top;
        frame.width = saved.ImageDesc.Width;
        frame.height = saved.ImageDesc.Height;
        frame.interlaced = saved.ImageDesc.Interlace;
        frame.pixels.assign(saved.RasterBits, saved.RasterBits + frame.width * frame.height);
        const ColorMapObject* map = saved.ImageDesc.ColorMap;
        // localTable records whether the frame had its own table. colours falls back to the global
        // table, and stays empty when neither table exists.
        frame.localTable = map != nullptr;
        if (map == nullptr) map = file->SColorMap;
        if (map != nullptr)
            for (int c = 0; c < map->ColorCount; ++c) {
                frame.colours.push_back(map->Colors[c].Red);
                frame.colours.push_back(map->Colors[c].Green);
                frame.colours.push_back(map->Colors[c].Blue);
            }
        GraphicsControlBlock control;
        // Frames without a graphic control extension keep transparentIndex -1 and disposal 0;
        // giflib also reports "no transparency" as -1.
        if (DGifSavedExtensionToGCB(file, i, &control) == GIF_OK) {
            frame.transparentIndex = control.TransparentColor;
            frame.disposal = control.DisposalMode;
        }
        picture.frames.push_back(frame);
    }
    DGifCloseFile(file, &error);
    return picture;
}

Expected expectedRead(const GiflibPicture& picture, int wanted) {
    Expected e;
    e.width = picture.width;
    e.height = picture.height;
    // The screen starts as all zero indices and the palette as 256 black entries.
    e.pixels.assign(static_cast<std::size_t>(e.width) * e.height, 0);
    e.palette.assign(768, 0);
    // Frames before wanted are only scanned for their palette, transparency and disposal state;
    // only frame wanted itself is drawn.
    for (int i = 0; i <= wanted && i < static_cast<int>(picture.frames.size()); ++i) {
        const GiflibFrame& f = picture.frames[i];
        // Tables replace the start of the palette, and what a graphic
        // control extension declares stays for the later frames.
        if (!f.colours.empty())
            std::memcpy(e.palette.data(), f.colours.data(), f.colours.size() < 768 ? f.colours.size() : 768);
        if (f.transparentIndex >= 0) {
            e.hasTransparent = true;
            e.transparentIndex = f.transparentIndex;
        }
        // Any disposal with bit 1 set turns restore on for all later frames. Disposal 2 gives 8 &
        // 8 and 3 gives 12 & 8, while 1 gives 4 & 8 = 0.
        if ((f.disposal << 2) & 8) e.restore = true;
        if (i < wanted) continue;
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                int sx = f.left + x, sy = f.top + y;
                if (sx >= e.width || sy >= e.height) continue;
                std::uint8_t& target = e.pixels[static_cast<std::size_t>(sy) * e.width + sx];
                // With restore on, the frame's rectangle is first cleared to the transparent
                // index, or to 0 when there is none.
                if (e.restore) target = e.hasTransparent ? static_cast<std::uint8_t>(e.transparentIndex) : 0;
            }
        }
        for (int y = 0; y < f.height; ++y) {
            for (int x = 0; x < f.width; ++x) {
                int sx = f.left + x, sy = f.top + y;
                // Parts of the frame past the right or bottom edge of the screen are dropped.
                if (sx >= e.width || sy >= e.height) continue;
                std::uint8_t p = f.pixels[static_cast<std::size_t>(y) * f.width + x];
                // Pixels of the transparent index are skipped except on frame 0, where they are
                // written like any other.
                if (i > 0 && e.hasTransparent && p == e.transparentIndex) continue;
                e.pixels[static_cast<std::size_t>(sy) * e.width + sx] = p;
            }
        }
    }
    return e;
}

std::vector<std::uint8_t> screenPixels(RasterImage& image) {
    std::vector<std::uint8_t> out;
    // A picture with no pixel storage gives an empty vector.
    if (image.pixels == nullptr) return out;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixelAddress(0, y);
        // Taking exactly width bytes from each row address leaves out any padding at the row ends.
        out.insert(out.end(), row, row + image.width);
    }
    return out;
}

void makePicture(GifImage& image, int width, int height, const std::vector<std::uint8_t>& pixels) {
    image.setFormat(width, height, RasterImage::paletteKind);
    image.allocatePixels();
    image.allocatePalette();
    // Each palette byte becomes i*7 kept to 8 bits, so neighbouring bytes differ; byte 37 gets 259
    // mod 256 = 3.
    for (int i = 0; i < 768; ++i) image.palette[i] = static_cast<std::uint8_t>(i * 7);
    // pixels must hold width*height bytes. Each row is copied to its own row address, because rows
    // may be padded.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.pixelAddress(0, y), pixels.data() + static_cast<std::size_t>(y) * width,
                    static_cast<std::size_t>(width));
}

WrittenImage parseWritten(const std::string& bytes) {
    WrittenImage w;
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t n = bytes.size();
    // Only GIF89a data at least as long as the 13-byte signature plus screen descriptor is
    // accepted; anything else leaves ok false.
    if (n < 13 || std::memcmp(b, "GIF89a", 6) != 0) return w;
    std::size_t at = 13;
    // Bit 7 of the packed byte flags a global table of 3·2^(n+1) bytes, where n is the low three
    // bits; n = 7 gives 768.
    if (b[10] & 0x80) at += 3u * (1u << ((b[10] & 7) + 1));
    // An extension introducer here is skipped as one 8-byte graphic control extension.
    if (at < n && b[at] == 0x21) at += 8;
    // The 10-byte image descriptor starting with 0x2C, plus the minimum code size byte after it,
    // needs 11 bytes.
    if (at + 11 > n || b[at] != 0x2C) return w;
    at += 10;
    w.minimumCodeSize = b[at++];
    while (at < n) {
        int count = b[at++];
        if (count == 0) {
            // ok is set only when the zero-length terminator is followed by the trailer 0x3B as
            // the very last byte.
            w.ok = at < n && b[at] == 0x3B && at + 1 == n;
            return w;
        }
        // A block running past the end stops the walk with ok false, keeping the blocks read so
        // far.
        if (at + count > n) return w;
        w.blockSizes.push_back(count);
        w.data.insert(w.data.end(), b + at, b + at + count);
        at += count;
    }
    return w;
}

}  // namespace gif_testing

// GIF files: reading one image of a file into a palette picture, and writing
// a palette picture as a one-image interlaced GIF89a file.
#pragma once

#include <cstdint>

#include "image/gif_format.h"
#include "image/gif_lzw.h"
#include "image/raster_image.h"
#include "support/files.h"

class GifImage : public RasterImage {
public:
    OutputFile outputFile;  // open only while save runs
    std::int32_t framesRead = 0;
    GifScreenDescriptor screenDescriptor = {};
    GifImageDescriptor imageDescriptor = {};
    std::int32_t restoreToBackground = 0;
    // Set when the decoder's workspace could not be had: the pixel block then
    // holds nothing of the image, and writing it back would destroy the file.
    bool workspaceMissing = false;

    GifImage() = default;
    ~GifImage() override;

    // Reading. read: true when the image numbered frameIndex (from 0) was
    // reached, whatever its decoding met.
    bool read(const char* path, std::int32_t frameIndex);
    bool readScreen(const char* path);
    bool selectFrame(std::int32_t frameIndex);
    bool skipFrame();
    bool decodeFrame();
    void readExtension();
    void skipSubBlocks();
    void decodeImage(std::int32_t left, std::int32_t top, std::int32_t w, std::int32_t h);

    // Writing. save: true when the file was created, written whole and put
    // in place; false otherwise (the file that was there stays as it was).
    bool save(const char* path);
    void writeFrame(GifEncoderState& state);
    void encodeImage(GifEncoderState& state);

private:
    bool takeScreen(const char* name);
    void takeColourTable(std::uint8_t flags);
    void takeImageDescriptor();
    void fillArea(std::int32_t left, std::int32_t top, std::int32_t w, std::int32_t h, std::uint8_t value);
    std::int32_t largestPixel() const;
};

// JPEG writing: the VM's rows of 0xRRGGBB values compressed through libjpeg,
// where they lie, into a baseline JFIF file at quality 90.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include "image/pixel_source.h"
#include "image/raster_image.h"
#include "support/files.h"

// The destination manager that hands the compressed bytes to an output file,
// 4096 at a time. The library reaches the record through its dest pointer,
// so the interface comes first.
struct FileDestination {
    jpeg_destination_mgr manager;
    OutputFile* file;
    JOCTET* buffer;  // from the image pool, taken when an image starts

    static constexpr std::size_t bufferBytes = 4096;

    static void init_destination(j_compress_ptr compressor);
    // A write that does not go out whole raises JERR_FILE_WRITE, which ends
    // the compression: the rest of the picture would only be thrown away.
    static boolean empty_output_buffer(j_compress_ptr compressor);
    static void term_destination(j_compress_ptr compressor);
};

// Gives the compressor a FileDestination writing to file. The record comes
// from the permanent pool; a compressor that has one keeps it.
void attachFileDestination(j_compress_ptr compressor, OutputFile& file);

// The error manager of one save: the library's standard routines, with
// error_exit replaced by printJpegError and warnings kept by a collecting
// host before they reach the library's own output.
struct JpegErrorManager {
    jpeg_error_mgr manager;  // first: the library reaches the record through err
    std::jmp_buf abandon;    // where printJpegError resumes save
    void (*libraryOutput)(j_common_ptr);  // the library's own output_message
};

// Prints the library's message as "Error: %s\n" on standard output and jumps
// back into save through the JpegErrorManager's abandon: after an error the
// library cannot go on, and a write error leaves nothing worth finishing.
// Never ends the process.
void printJpegError(j_common_ptr compressor);

// The picture has no pixel block of its own: the library reads the caller's
// elements row by row where they lie, each element's low three bytes as
// blue, green, red, a band of rows at a time.
class JpegImage : public RasterImage {
public:
    OutputFile outputFile;  // open only while save runs

    JpegImage() = default;
    ~JpegImage() override;

    // Takes width * height elements of pixels (0xRRGGBB, bits 24-31
    // ignored; top row first, no gap between rows) as the picture, after
    // setFormat. They are read only by save and the source must live until
    // it returns. False, after "Sorry, not enough memory", for a picture
    // with pixels whose rows the model does not hold.
    bool takeRows(PixelSource& pixels);

    // Writes the picture to fileName. 1 when the file was written whole
    // and put in place. 0 when it could not be created (traced only), when
    // the library gave up (its message printed) or when a write failed; the
    // file is then discarded and an existing file of that name stays as it
    // was.
    int save(const char* fileName);

private:
    // The library's part of save; false when printJpegError abandoned it.
    bool compress(jpeg_compress_struct& compressor, JpegErrorManager& errors);

    // Hands the band holding the next rows to the library; false when the
    // source has none to lend.
    bool writeBand(jpeg_compress_struct& compressor);

    PixelSource* rows = nullptr;
    bool lent = false;  // a band is out: given back even when the library gives up
};

#include "image/jpeg_image.h"

#include <bit>
#include <cstring>

#include <jerror.h>

#include "support/collection.h"
#include "support/errors.h"
#include "support/files.h"

namespace {

constexpr int quality = 90;
// About a millisecond of compression: all that a band holds the source for.
constexpr std::int64_t bandBytes = 256 * 1024;

// A VM element 0xRRGGBB as it lies in memory: blue, green, red and the
// ignored byte on a little-endian host, the ignored byte first on a
// big-endian one. The library reads that order itself, so rows need no copy.
constexpr J_COLOR_SPACE elementOrder =
    std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

FileDestination* destinationOf(j_compress_ptr compressor) {
    return reinterpret_cast<FileDestination*>(compressor->dest);
}

// The message of the error manager's current code, as "Error: %s\n".
void printJpegMessage(j_common_ptr compressor) {
    char text[JMSG_LENGTH_MAX];
    compressor->err->format_message(compressor, text);
    if (!collectSaying(Said::jpegError, text)) return;
    std::printf("Error: %s\n", text);
    std::fflush(stdout);  // the process may end without ever flushing it
}

// A warning goes where the library's own routine sends it, unless a quiet
// host keeps it.
void sayJpegWarning(j_common_ptr compressor) {
    char text[JMSG_LENGTH_MAX];
    compressor->err->format_message(compressor, text);
    if (collectSaying(Said::jpegWarning, text))
        reinterpret_cast<JpegErrorManager*>(compressor->err)->libraryOutput(compressor);
}

}  // namespace

void FileDestination::init_destination(j_compress_ptr compressor) {
    FileDestination* destination = destinationOf(compressor);
    destination->buffer = static_cast<JOCTET*>(
        compressor->mem->alloc_small(reinterpret_cast<j_common_ptr>(compressor), JPOOL_IMAGE, bufferBytes));
    destination->manager.next_output_byte = destination->buffer;
    destination->manager.free_in_buffer = bufferBytes;
}

boolean FileDestination::empty_output_buffer(j_compress_ptr compressor) {
    FileDestination* destination = destinationOf(compressor);
    constexpr auto whole = static_cast<std::int32_t>(bufferBytes);
    if (destination->file->write(destination->buffer, whole) != whole) ERREXIT(compressor, JERR_FILE_WRITE);
    destination->manager.next_output_byte = destination->buffer;
    destination->manager.free_in_buffer = bufferBytes;
    return TRUE;
}

void FileDestination::term_destination(j_compress_ptr compressor) {
    FileDestination* destination = destinationOf(compressor);
    auto count = static_cast<std::int32_t>(bufferBytes - destination->manager.free_in_buffer);
    if (count > 0 && destination->file->write(destination->buffer, count) != count)
        ERREXIT(compressor, JERR_FILE_WRITE);
}

void attachFileDestination(j_compress_ptr compressor, OutputFile& file) {
    FileDestination* destination = destinationOf(compressor);
    if (destination == nullptr || destination->manager.init_destination != FileDestination::init_destination) {
        destination = static_cast<FileDestination*>(compressor->mem->alloc_small(
            reinterpret_cast<j_common_ptr>(compressor), JPOOL_PERMANENT, sizeof(FileDestination)));
        compressor->dest = &destination->manager;
    }
    destination->manager.init_destination = FileDestination::init_destination;
    destination->manager.empty_output_buffer = FileDestination::empty_output_buffer;
    destination->manager.term_destination = FileDestination::term_destination;
    destination->file = &file;
    destination->buffer = nullptr;
}

void printJpegError(j_common_ptr compressor) {
    printJpegMessage(compressor);
    std::longjmp(reinterpret_cast<JpegErrorManager*>(compressor->err)->abandon, 1);
}

JpegImage::~JpegImage() = default;

bool JpegImage::takeRows(PixelSource& pixels) {
    // The same pictures are refused as when the rows went through a pixel
    // block: callers rely on the limits, not on the means.
    if (width > 0 && height > 0 && !acceptFormat()) return false;
    rows = &pixels;
    return true;
}

bool JpegImage::writeBand(jpeg_compress_struct& compressor) {
    std::int64_t rowBytes = static_cast<std::int64_t>(width) * 4;
    std::int64_t first = compressor.next_scanline;
    std::int64_t count = rowBytes > 0 && bandBytes / rowBytes > 1 ? bandBytes / rowBytes : 1;
    if (count > compressor.image_height - first) count = compressor.image_height - first;
    const std::int32_t* band = rows->acquire(first * width, count * width);
    if (band == nullptr) return false;
    lent = true;
    for (std::int64_t i = 0; i < count; ++i) {
        // The library only reads its input rows; its interface is not const.
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<std::int32_t*>(band + i * width));
        if (jpeg_write_scanlines(&compressor, &row, 1) != 1) break;  // the destination never suspends
    }
    lent = false;
    rows->release();
    return compressor.next_scanline == first + count;
}

bool JpegImage::compress(jpeg_compress_struct& compressor, JpegErrorManager& errors) {
    // Nothing that lives in a register is used once printJpegError has come
    // back here.
    if (setjmp(errors.abandon) != 0) return false;

    jpeg_create_compress(&compressor);
    compressor.image_width = static_cast<JDIMENSION>(width);
    compressor.image_height = static_cast<JDIMENSION>(height);
    compressor.input_components = 4;
    compressor.in_color_space = elementOrder;
    jpeg_set_defaults(&compressor);
    jpeg_set_quality(&compressor, quality, TRUE);
    // What the defaults already are, and what the files rely on.
    compressor.optimize_coding = FALSE;
    compressor.dct_method = JDCT_ISLOW;
    compressor.restart_interval = 0;
    compressor.restart_in_rows = 0;
    compressor.smoothing_factor = 0;

    attachFileDestination(&compressor, outputFile);
    jpeg_start_compress(&compressor, TRUE);
    while (compressor.next_scanline < compressor.image_height)
        if (!writeBand(compressor)) return false;
    jpeg_finish_compress(&compressor);
    return true;
}

int JpegImage::save(const char* fileName) {
    if (rows == nullptr && width > 0 && height > 0) return 0;  // nothing to read the picture from
    if (!outputFile.create(fileName, true)) return 0;

    jpeg_compress_struct compressor;
    std::memset(&compressor, 0, sizeof compressor);
    JpegErrorManager errors;
    compressor.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = printJpegError;
    errors.libraryOutput = errors.manager.output_message;
    errors.manager.output_message = sayJpegWarning;

    bool finished = compress(compressor, errors);
    if (lent) {  // the library gave up inside a band
        lent = false;
        rows->release();
    }
    jpeg_destroy_compress(&compressor);
    if (!finished) {
        outputFile.discard();
        return 0;
    }
    if (outputFile.commit()) return 1;
    // The file's buffering held the last bytes back, and they did not get
    // out: to the user this is the same write error.
    errors.manager.msg_code = JERR_FILE_WRITE;
    printJpegMessage(reinterpret_cast<j_common_ptr>(&compressor));
    return 0;
}

/*
 * Turns the fixed-size GIF records into their structs and back, one field at a time, at the
 * offsets listed below. Each decode reads a byte array of exactly the record's size; each encode
 * fills every byte of such an array. The 16-bit fields go through the little-endian helpers, so
 * bytes {0x40, 0x01} give 320 on any host.
 */
#include "image/gif_format.h"

#include <cstring>

namespace gif {

namespace {

// Where each field lies in its record.
namespace screen_at {
// The signature field takes all six header bytes, "GIF" and the version, with no terminating zero,
// which is why the width starts at 6.
constexpr int signature = 0;
constexpr int width = 6;
constexpr int height = 8;
constexpr int flags = 10;
constexpr int backgroundIndex = 11;
constexpr int aspectRatio = 12;
}  // namespace screen_at

namespace image_at {
constexpr int left = 0;
constexpr int top = 2;
constexpr int width = 4;
constexpr int height = 6;
constexpr int flags = 8;
}  // namespace image_at

namespace control_at {
constexpr int blockSize = 0;
constexpr int flags = 1;
constexpr int delayTime = 2;
constexpr int transparentIndex = 4;
constexpr int terminator = 5;
}  // namespace control_at

}  // namespace

// With the 13 bytes "GIF89a", 0x40 0x01, 0xF0 0x00, 0xF7, 0, 0: a 320 by 240 screen, flags 0xF7
// announcing a 768-byte colour table.
GifScreenDescriptor decodeScreen(const std::uint8_t (&bytes)[screenDescriptorBytes]) {
    GifScreenDescriptor screen;
    std::memcpy(screen.signature, bytes + screen_at::signature, headerBytes);
    screen.screenWidth = readLe16(bytes + screen_at::width);
    screen.screenHeight = readLe16(bytes + screen_at::height);
    screen.screenFlags = bytes[screen_at::flags];
    screen.backgroundIndex = bytes[screen_at::backgroundIndex];
    screen.aspectRatio = bytes[screen_at::aspectRatio];
    return screen;
}

// Offsets 0 to 12 are all written, so the caller's array needs no clearing first.
void encodeScreen(const GifScreenDescriptor& screen, std::uint8_t (&bytes)[screenDescriptorBytes]) {
    std::memcpy(bytes + screen_at::signature, screen.signature, headerBytes);
    storeLe16(bytes + screen_at::width, screen.screenWidth);
    storeLe16(bytes + screen_at::height, screen.screenHeight);
    bytes[screen_at::flags] = screen.screenFlags;
    bytes[screen_at::backgroundIndex] = screen.backgroundIndex;
    bytes[screen_at::aspectRatio] = screen.aspectRatio;
}

// The nine bytes begin after the image separator byte, which the caller has already consumed.
GifImageDescriptor decodeImage(const std::uint8_t (&bytes)[imageDescriptorBytes]) {
    GifImageDescriptor image;
    image.left = readLe16(bytes + image_at::left);
    image.top = readLe16(bytes + image_at::top);
    image.frameWidth = readLe16(bytes + image_at::width);
    image.frameHeight = readLe16(bytes + image_at::height);
    image.frameFlags = bytes[image_at::flags];
    return image;
}

void encodeImage(const GifImageDescriptor& image, std::uint8_t (&bytes)[imageDescriptorBytes]) {
    storeLe16(bytes + image_at::left, image.left);
    storeLe16(bytes + image_at::top, image.top);
    storeLe16(bytes + image_at::width, image.frameWidth);
    storeLe16(bytes + image_at::height, image.frameHeight);
    bytes[image_at::flags] = image.frameFlags;
}

// The block size and terminator are stored as read; this function does not compare them with 4 and
// 0.
GifGraphicControl decodeGraphicControl(const std::uint8_t (&bytes)[graphicControlBytes]) {
    GifGraphicControl control;
    control.blockSize = bytes[control_at::blockSize];
    control.flags = bytes[control_at::flags];
    control.delayTime = readLe16(bytes + control_at::delayTime);
    control.transparentIndex = bytes[control_at::transparentIndex];
    control.terminator = bytes[control_at::terminator];
    return control;
}

// Writes the six bytes that follow the extension label; the caller writes the introducer and the
// label.
void encodeGraphicControl(const GifGraphicControl& control, std::uint8_t (&bytes)[graphicControlBytes]) {
    bytes[control_at::blockSize] = control.blockSize;
    bytes[control_at::flags] = control.flags;
    storeLe16(bytes + control_at::delayTime, control.delayTime);
    bytes[control_at::transparentIndex] = control.transparentIndex;
    bytes[control_at::terminator] = control.terminator;
}

}  // namespace gif

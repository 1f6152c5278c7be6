// Small GIF files built byte by byte, for the cases no encoder writes: the
// reader's tests and the hostile corpus build theirs with these.
#pragma once

#include <string>
#include <vector>

namespace gif_bytes {

// Codes of given widths packed least significant bit first.
struct CodePacker {
    std::string bytes;
    int bits = 0;
    CodePacker& put(int code, int width);
};

// Literal pixels at minimum code size 2 (width 3), a clear code before every
// second one so that the width never grows; then the end code.
std::string literals(const std::vector<int>& pixels, bool endCode = true);

// Data as sub-blocks of at most 255 bytes, with the terminator.
std::string subBlocks(const std::string& data, bool terminate = true);

// A colour table of the given number of entries, each one different.
std::string table(int entries);

// Header and logical screen; flags 0x81 gives a global table of 4 entries.
std::string screen(unsigned width, unsigned height, int flags = 0x81, const char* version = "GIF89a");

// An image separator and descriptor.
std::string descriptor(unsigned left, unsigned top, unsigned width, unsigned height, int flags = 0);

// A whole image: descriptor, local table when flagged, minimum code size, data.
std::string imageBlock(unsigned left, unsigned top, unsigned width, unsigned height, int flags, int minimum,
                  const std::string& data, bool terminate = true);

// A graphic control extension with a delay of 0.
std::string control(int flags, int index);

inline const std::string trailer = ";";

}  // namespace gif_bytes

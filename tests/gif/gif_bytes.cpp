/*
 * Builds the pieces of a GIF file as byte strings, which the GIF tests concatenate into whole
 * files. LZW codes are packed least significant bit first, split into sub-blocks, and wrapped in
 * an image block after a descriptor and an optional local colour table.
 */
#include "tests/gif/gif_bytes.h"

#include "tests/sound/wav_builder.h"

namespace gif_bytes {

using wav::le16;

CodePacker& CodePacker::put(int code, int width) {
    for (int i = 0; i < width; ++i, ++bits) {
        // A fresh zero byte is appended whenever the bit position reaches a byte boundary;
        // put(4,3) then put(1,3) gives the single byte 0x0C.
        if (bits % 8 == 0) bytes += '\0';
        if ((code >> i) & 1) bytes.back() = static_cast<char>(bytes.back() | (1 << (bits % 8)));
    }
    return *this;
}

std::string literals(const std::vector<int>& pixels, bool endCode) {
    CodePacker p;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Code 4 clears the table before every second pixel, so the next free code never passes 7
        // and the width stays 3.
        if (i % 2 == 0) p.put(4, 3);
        p.put(pixels[i], 3);
    }
    if (endCode) p.put(5, 3);
    return p.bytes;
}

std::string subBlocks(const std::string& data, bool terminate) {
    std::string out;
    for (std::size_t at = 0; at < data.size(); at += 255) {
        // A 300-byte input becomes blocks of 255 and 45; empty data yields only the terminator.
        std::size_t n = data.size() - at < 255 ? data.size() - at : 255;
        out += static_cast<char>(n);
        out += data.substr(at, n);
    }
    if (terminate) out += '\0';
    return out;
}

std::string table(int entries) {
    std::string out;
    for (int i = 0; i < entries; ++i) {
        out += static_cast<char>(i * 40 + 10);
        out += static_cast<char>(200 - i * 30);
        out += static_cast<char>(i * 7 + 3);
    }
    return out;
}

std::string screen(unsigned width, unsigned height, int flags, const char* version) {
    // The two zero bytes are the background colour index and the pixel aspect ratio.
    std::string out = std::string(version, 6) + le16(width) + le16(height) + static_cast<char>(flags) + '\0' + '\0';
    // The low three flag bits n give 2^(n+1) entries; flags 0x87 gives 256.
    if (flags & 0x80) out += table(1 << ((flags & 7) + 1));
    return out;
}

std::string descriptor(unsigned left, unsigned top, unsigned width, unsigned height, int flags) {
    std::string out(1, ',');
    out += le16(left) + le16(top) + le16(width) + le16(height);
    out += static_cast<char>(flags);
    return out;
}

std::string imageBlock(unsigned left, unsigned top, unsigned width, unsigned height, int flags, int minimum,
                  const std::string& data, bool terminate) {
    std::string out = descriptor(left, top, width, height, flags);
    if (flags & 0x80) out += table(1 << ((flags & 7) + 1));
    out += static_cast<char>(minimum);
    return out + subBlocks(data, terminate);
}

std::string control(int flags, int index) {
    // Introducer 0x21, label 0xF9, block size 4; then flags, a two-byte delay, the transparent
    // index and the block terminator.
    return std::string("\x21\xF9\x04", 3) + static_cast<char>(flags) + '\0' + '\0' + static_cast<char>(index) + '\0';
}

}  // namespace gif_bytes

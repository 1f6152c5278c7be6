/*
 * Converts between Java's UTF-16 units and UTF-8 bytes in both directions. Utf8Text::convert keeps
 * a malloc'd, zero-terminated UTF-8 copy that each call replaces and the destructor frees.
 * utf16FromUtf8 writes into the caller's buffer and keeps no state. Encoding refuses malformed
 * UTF-16 outright, while decoding puts U+FFFD in place of each malformed spot and carries on.
 */
#include "java/utf8.h"

#include <cstdlib>

namespace {

bool isHigh(std::uint16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(std::uint16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

Utf8Text::~Utf8Text() { std::free(text); }

bool Utf8Text::convert(const std::uint16_t* characters, std::size_t count) {
    // The old text goes first, so every failure below leaves the object empty rather than holding
    // the previous result.
    std::free(text);
    text = nullptr;
    length = 0;
    // A UTF-16 unit never takes more than 3 bytes (a pair takes 4 for 2).
    if (count > (SIZE_MAX - 1) / 3) return false;
    // Sized for the worst case of three bytes a unit plus the terminator; n ends at the real
    // length.
    char* out = static_cast<char*>(std::malloc(count * 3 + 1));
    if (out == nullptr) return false;
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t c = characters[i];
        if (isHigh(static_cast<std::uint16_t>(c))) {
            // A high surrogate at the end, or before anything but a low one, has no code point to
            // encode.
            if (i + 1 >= count || !isLow(characters[i + 1])) {
                std::free(out);
                return false;
            }
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and ++i skips the
            // low unit just used.
            c = 0x10000 + ((c - 0xD800) << 10) + (characters[i + 1] - 0xDC00u);
            ++i;
        } else if (isLow(static_cast<std::uint16_t>(c))) {
            std::free(out);
            return false;
        }
        if (c < 0x80) {
            out[n++] = static_cast<char>(c);
        } else if (c < 0x800) {
            // Example: U+00E9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out[n++] = static_cast<char>(0xC0 | (c >> 6));
            out[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[n++] = static_cast<char>(0xE0 | (c >> 12));
            out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Only a surrogate pair reaches this branch, so c is at most 0x10FFFF.
            out[n++] = static_cast<char>(0xF0 | (c >> 18));
            out[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out[n] = '\0';
    text = out;
    length = n;
    return true;
}

std::size_t utf16FromUtf8(const char* bytes, std::size_t size, std::uint16_t* out) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t n = 0;
    std::size_t i = 0;
    // Checks the bound first, so a sequence cut off by the end of the input reads as malformed
    // instead of reading past it.
    auto continuation = [&](std::size_t at) { return at < size && (b[at] & 0xC0) == 0x80; };
    while (i < size) {
        std::uint32_t c = b[i];
        std::size_t length = 1;
        std::uint32_t least = 0;
        // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and leads past 0xF4 could
        // only give values past U+10FFFF, so both fall to U+FFFD.
        if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            c &= 0x07;
            least = 0x10000;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            c &= 0x0F;
            least = 0x800;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            c &= 0x1F;
            least = 0x80;
        } else if (c >= 0x80) {
            c = 0xFFFD;
        }
        bool whole = true;
        for (std::size_t k = 1; k < length; ++k) {
            if (!continuation(i + k)) {
                whole = false;
                break;
            }
            c = (c << 6) | (b[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are no characters.
        if (length > 1 && (!whole || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) {
            // Only the lead byte is consumed, so each stray continuation byte after it then
            // becomes its own U+FFFD. Example: E0 80 80 decodes to 0, below 0x800, and yields
            // three U+FFFD.
            c = 0xFFFD;
            length = 1;
        }
        if (c >= 0x10000) {
            // Example: 0x1F600 - 0x10000 = 0xF600 gives 0xD800 + 0x3D and 0xDC00 + 0x200.
            out[n++] = static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out[n++] = static_cast<std::uint16_t>(c);
        }
        i += length;
    }
    return n;
}

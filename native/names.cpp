/*
 * Checks a service's file or directory name and copies it, zero-terminated, into a fixed buffer.
 */
#include "native/names.h"

#include <cstring>

#include "support/errors.h"

bool takeName(std::string_view name, NameBuffer& buffer) {
    // Empty first, so every refusal leaves the buffer empty.
    buffer[0] = '\0';
    // 255 bytes plus the terminator fill all 256 bytes.
    if (name.size() > nameBufferSize - 1) {
        noteRefusal("Name longer than 255 bytes: ", name);
        return false;
    }
    if (name.find('\0') != std::string_view::npos) {
        noteRefusal("Name holding a zero byte: ", name.substr(0, name.find('\0')));
        return false;
    }
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    return true;
}

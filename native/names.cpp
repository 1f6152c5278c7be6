#include "native/names.h"

#include <cstring>

bool takeName(std::string_view name, NameBuffer& buffer) {
    buffer[0] = '\0';
    if (name.size() > nameBufferSize - 1 || name.find('\0') != std::string_view::npos) return false;
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    return true;
}

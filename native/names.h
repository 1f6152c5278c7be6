// File and directory names as the services take them.
#pragma once

#include <string_view>

constexpr int nameBufferSize = 256;
using NameBuffer = char[nameBufferSize];

// Copies name, zero-terminated, into buffer. False, with the buffer empty,
// for a name of more than 255 bytes or one holding a zero byte.
bool takeName(std::string_view name, NameBuffer& buffer);

// Names of files as the system takes them: Windows separates folders with
// either slash.
#pragma once

#include <cstring>

inline bool isPathSeparator(char c) {
#ifdef _WIN32
    if (c == '\\') return true;
#endif
    return c == '/';
}

// The last separator in name, or null when it has none.
inline const char* lastPathSeparator(const char* name) {
    const char* slash = std::strrchr(name, '/');
#ifdef _WIN32
    const char* backslash = std::strrchr(name, '\\');
    if (backslash != nullptr && (slash == nullptr || backslash > slash)) slash = backslash;
#endif
    return slash;
}

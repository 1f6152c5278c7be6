// On Windows these are the platform's own services.
#pragma once

#include "platform/win_types.h"

#include <cerrno>
#include <cstring>

// Symbolic links on Windows need a privilege few users hold, and the
// library does not follow them there: the name comes back as it is.
inline BOOL ResolveSymbolicLinksA(LPCSTR name, LPSTR resolved, DWORD size) {
    std::size_t length = std::strlen(name);
    if (length >= size) {
        errno = ENAMETOOLONG;
        return FALSE;
    }
    std::memcpy(resolved, name, length + 1);
    return TRUE;
}

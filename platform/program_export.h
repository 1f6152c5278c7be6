// A function that the program which loaded this code exports by name, such
// as a console host's presenter of boxes or traces.
#pragma once

#include <cstring>

#include "platform/library_loader.h"

// Null when the program exports nothing of that name.
template <typename Function>
Function programExport(const char* name) {
    FARPROC address = GetProcAddress(GetModuleHandleA(nullptr), name);
    Function function;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    return function;
}

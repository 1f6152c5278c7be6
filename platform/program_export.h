// Functions looked up by name: in a library loaded at run time, or in the
// program which loaded this code, such as a console host's presenter of
// boxes or traces.
#pragma once

#include <cstring>

#include "platform/library_loader.h"

// Null when the module exports nothing of that name.
template <typename Function>
Function moduleExport(HMODULE module, const char* name) {
    FARPROC address = GetProcAddress(module, name);
    Function function;
    static_assert(sizeof function == sizeof address);
    std::memcpy(&function, &address, sizeof function);
    return function;
}

template <typename Function>
Function programExport(const char* name) {
    return moduleExport<Function>(GetModuleHandleA(nullptr), name);
}

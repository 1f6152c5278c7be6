// Libraries loaded at run time, over the dynamic loader.
#pragma once

#include "platform/win_types.h"

using FARPROC = void (*)();

// A bare name (no '/') is first "lib<name>.so" already loaded in the
// process, then looked for beside the object that holds this code
// (libVornNative.so, or a program linked with it statically) as
// "lib<name>.so", then "<name>.so", then by the loader's own search as
// "lib<name>.so". A name with a '/' is loaded as it stands. Each success
// counts one load, which FreeLibrary gives back. Null on failure.
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);

// Null names the program the process runs; its exports are looked up with
// GetProcAddress. No other name is supported. Nothing to free, as on Windows.
HMODULE GetModuleHandleA(LPCSTR name);

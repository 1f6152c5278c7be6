// Packs a list of files into one cabinet through the cabinet library's File
// Compression Interface, bound at run time from the library "CABINET" for
// each build. An entry that is exactly "+" closes the current folder. Each
// failed library call prints one line on standard output and leaves a text
// in the caller's error-text buffer.
//
// Nothing here is shared between builds, and the current directory is never
// moved: the cabinet directory is joined to the names instead, so builds
// and the caller's other threads run side by side.
#pragma once

#include <cstdint>

#include "platform/cabinet_library/fci.h"
#include "platform/win_types.h"

constexpr int errorTextSize = 256;

// One build's hold on the library and its entry points. The library counts
// its loads, so every build holds its own.
struct CabinetBinding {
    HMODULE library = nullptr;
    FCICreateFunction create = nullptr;
    FCIAddFileFunction addFile = nullptr;
    FCIFlushCabinetFunction flushCabinet = nullptr;
    FCIFlushFolderFunction flushFolder = nullptr;
    FCIDestroyFunction destroy = nullptr;

    // Loads the library and looks its entry points up; false, with nothing
    // held, when it cannot be loaded or lacks one the build needs.
    bool bind();
    // Frees the library and forgets the entry points.
    void release();
};

// The error code put in the error record when the library cannot be loaded
// or lacks an entry point: FCICreate has not run, so nothing else would fill
// it. It prints as "Unknown error".
constexpr int libraryUnavailableCode = -1;

// 1 when the cabinet was completed and the library released, 0 otherwise.
// The cabinet is cabDirectory and cabName joined without a separator, a
// relative one taken from the caller's current directory. A relative entry
// is read from the cabinet directory (as if it were current) and stored
// under its name as given; an absolute one is read and stored as given.
// The names are zero-terminated, at most 255 bytes, the entries of any
// length; errorText has errorTextSize bytes. With storedNames (one for each
// entry, the "+" entries' unread), each file is stored under its own name
// instead of the entry's.
int buildCabinet(std::int32_t count, const char* const* entries, const char* cabDirectory, const char* cabName,
                 char* errorText, const char* const* storedNames = nullptr);
void initCabinetParams(CCAB* params, const char* cabDirectory, const char* cabName);
// Binds the library into binding and creates a context with FCICreate's
// arguments; null, with the library released, on failure.
HFCI createCabinetContext(CabinetBinding& binding, PERF perf, PFNFCIFILEPLACED pfnfcifp, PFNFCIALLOC pfna,
                          PFNFCIFREE pfnf, PFNFCIOPEN pfnopen, PFNFCIREAD pfnread, PFNFCIWRITE pfnwrite,
                          PFNFCICLOSE pfnclose, PFNFCISEEK pfnseek, PFNFCIDELETE pfndelete,
                          PFNFCIGETTEMPFILE pfnfcigtf, PCCAB pccab, void* pv);
// FCIDestroy's result; when it is 1 the library is released too. Otherwise
// it stays loaded: the context may still use it.
BOOL destroyCabinetContext(CabinetBinding& binding, HFCI context);
const char* cabinetErrorText(int code);

/*
 * Supplies the memory and file callbacks the cabinet library calls while it builds a cabinet,
 * using the run-time library's heap, descriptors and temporary names. cabGetTempFile records each
 * name it hands out in the CabinetCallContext passed as pv. Outside Windows, cabOpen and cabDelete
 * check that list, so those files vanish on close and deleting them again is not an error. The
 * file callbacks report a failure by storing errno into err and returning the run-time call's own
 * result.
 */
#include "cabinet/cabinet_callbacks.h"

#include <cerrno>
#include <cstring>

#include "platform/file_information.h"
#include "platform/files.h"
#include "platform/low_level_files.h"
#include "platform/runtime.h"

namespace {

constexpr DWORD openInfoFlags = 0x08000080;  // FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN
constexpr int readOnlyBinary = 0x8000;       // _O_RDONLY | _O_BINARY
constexpr DWORD attributeMask = 0x27;        // read-only, hidden, system, archive

}  // namespace

int cabNotify(PCCAB, char*, long, BOOL, void*) { return 0; }

long cabNotify(UINT, ULONG, ULONG, void*) { return 0; }

// Both go through the same run-time heap, so a block from cabAlloc must only be given back through
// cabFree.
void* cabAlloc(ULONG cb) { return crt::malloc(cb); }

void cabFree(void* memory) { crt::free(memory); }

bool CabinetCallContext::handedOut(const char* name) const {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(names[i], name) == 0) return true;
    return false;
}

INT_PTR cabOpen(char* pszFile, int oflag, int pmode, int* err, void* pv) {
#ifndef _WIN32
    // Our cabinet library keeps its temporary files open from their making to
    // their end; how Windows's uses them is its own, so there they stay as
    // it leaves them.
    auto* context = static_cast<CabinetCallContext*>(pv);
    if (context != nullptr && context->handedOut(pszFile)) oflag |= crt::_O_TEMPORARY;
#else
    (void)pv;
#endif
    int fd = crt::_open(pszFile, oflag, pmode);
    if (fd == -1) *err = errno;
    return fd;
}

UINT cabRead(INT_PTR hf, void* memory, UINT cb, int* err, void*) {
    int result = crt::_read(static_cast<int>(hf), memory, cb);
    // A short read sets err, but the bytes that came are still returned; a -1 from _read also
    // differs from cb after the cast.
    if (static_cast<UINT>(result) != cb) *err = errno;
    return static_cast<UINT>(result);
}

UINT cabWrite(INT_PTR hf, void* memory, UINT cb, int* err, void*) {
    int result = crt::_write(static_cast<int>(hf), memory, cb);
    if (static_cast<UINT>(result) != cb) *err = errno;
    return static_cast<UINT>(result);
}

int cabClose(INT_PTR hf, int* err, void*) {
    int result = crt::_close(static_cast<int>(hf));
    if (result != 0) *err = errno;
    return result;
}

long cabSeek(INT_PTR hf, long dist, int seektype, int* err, void*) {
    long result = crt::_lseek(static_cast<int>(hf), dist, seektype);
    if (result == -1) *err = errno;
    return result;
}

// A temporary file has gone already when its descriptor closed.
int cabDelete(char* pszFile, int* err, void* pv) {
    auto* context = static_cast<CabinetCallContext*>(pv);
    int result = crt::remove(pszFile);
    // Only a recorded name missing with ENOENT counts as deleted; any other missing file or error
    // is still reported.
    if (result != 0 && errno == ENOENT && context != nullptr && context->handedOut(pszFile)) return 0;
    if (result != 0) *err = errno;
    return result;
}

BOOL cabGetTempFile(char* pszTempName, int cbTempName, void* pv) {
    char* name = crt::_tempnam("", "xx");
    if (name == nullptr) return 0;
    std::size_t length = std::strlen(name);
    // The buffer needs room for the terminator: with cbTempName 256, a 255-character name fits and
    // a 256-character one does not.
    BOOL fits = cbTempName > 0 && length < static_cast<std::size_t>(cbTempName);
    if (fits) std::memcpy(pszTempName, name, length + 1);
    auto* context = static_cast<CabinetCallContext*>(pv);
    // When the table is full, the name still goes to the library but is not recorded, so its file
    // is neither temporary nor excused on deletion.
    if (fits && context != nullptr && context->count < CabinetCallContext::most && length < sizeof context->names[0])
        std::memcpy(context->names[context->count++], name, length + 1);
    crt::free(name);
    return fits;
}

BOOL cabGetNextCabinet(PCCAB, ULONG, void*) { return 1; }

INT_PTR cabGetOpenInfo(char* pszName, USHORT* pdate, USHORT* ptime, USHORT* pattribs, int* err, void*) {
    HANDLE file = CreateFileA(pszName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, openInfoFlags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *err = errno;
        return -1;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        *err = EINVAL;
        CloseHandle(file);
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) {
        *err = errno;
        CloseHandle(file);
        return -1;
    }
    // Starts as the UTC time, so a failed conversion leaves that value rather than an unset one.
    FILETIME local = information.ftLastWriteTime;
    FileTimeToLocalFileTime(&information.ftLastWriteTime, &local);
    FileTimeToDosDateTime(&local, pdate, ptime);
    DWORD attributes = GetFileAttributesA(pszName);
    *pattribs = attributes == INVALID_FILE_ATTRIBUTES ? 0 : static_cast<USHORT>(attributes & attributeMask);
    // The handle served only for the checks; the library reads through a run-time descriptor, as
    // cabRead, cabSeek and cabClose expect.
    CloseHandle(file);
    int fd = crt::_open(pszName, readOnlyBinary);
    if (fd == -1) *err = errno;
    return fd;
}

// The POSIX memory mappings that portable callers use, over Windows's own:
// an anonymous private mapping is committed VirtualAlloc memory, a file's
// read-only private mapping is a view of a file mapping object. Also the two
// neighbours such callers take with it: O_CLOEXEC (descriptors are not
// inherited by programs started here anyway, so it asks only for binary
// mode, which a mapped reader also expects of its descriptor) and the page
// size through sysconf. Advice is accepted and ignored.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstddef>

constexpr int PROT_NONE = 0;
constexpr int PROT_READ = 1;
constexpr int PROT_WRITE = 2;
constexpr int MAP_SHARED = 1;
constexpr int MAP_PRIVATE = 2;
constexpr int MAP_ANONYMOUS = 0x20;
constexpr int MADV_NORMAL = 0;
constexpr int MADV_SEQUENTIAL = 2;
constexpr int MADV_DONTNEED = 4;
constexpr int MADV_HUGEPAGE = 14;
inline void* const MAP_FAILED = reinterpret_cast<void*>(static_cast<INT_PTR>(-1));

#ifndef O_CLOEXEC
#define O_CLOEXEC _O_BINARY
#endif
#ifndef _SC_PAGESIZE
#define _SC_PAGESIZE 30
#endif

inline void* mmap(void*, std::size_t bytes, int protection, int flags, int fd, long offset) {
    if (bytes == 0) return MAP_FAILED;
    if (flags & MAP_ANONYMOUS) {
        void* at = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT,
                                (protection & PROT_WRITE) ? PAGE_READWRITE : PAGE_READONLY);
        return at != nullptr ? at : MAP_FAILED;
    }
    // Only what a reader asks: a private, read-only view of a file.
    if ((protection & PROT_WRITE) || !(flags & MAP_PRIVATE) || offset != 0) return MAP_FAILED;
    auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) return MAP_FAILED;
    auto size = static_cast<unsigned long long>(bytes);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, static_cast<DWORD>(size >> 32),
                                        static_cast<DWORD>(size), nullptr);
    if (mapping == nullptr) return MAP_FAILED;
    void* at = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, bytes);
    CloseHandle(mapping);  // the view keeps the mapping alive
    return at != nullptr ? at : MAP_FAILED;
}

// Whole mappings only, as mmap gave them.
inline int munmap(void* at, std::size_t) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(at, &region, sizeof region) == 0) return -1;
    BOOL released = region.Type == MEM_MAPPED ? UnmapViewOfFile(at) : VirtualFree(at, 0, MEM_RELEASE);
    return released ? 0 : -1;
}

inline int madvise(void*, std::size_t, int) { return 0; }

inline long sysconf(int name) {
    if (name != _SC_PAGESIZE) return -1;
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return static_cast<long>(system.dwPageSize);
}

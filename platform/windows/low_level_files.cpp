// The run-time library's low-level files. Its flag and mode numbers are the
// ones callers pass, so they go through unchanged.
#include "platform/low_level_files.h"

// After our header: these define the same names as macros.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/runtime.h"

// The numbers of low_level_files.h, which callers pass unchanged.
static_assert(_O_RDONLY == 0x0000 && _O_WRONLY == 0x0001 && _O_RDWR == 0x0002 && _O_APPEND == 0x0008 &&
              _O_CREAT == 0x0100 && _O_TRUNC == 0x0200 && _O_EXCL == 0x0400 && _O_BINARY == 0x8000 &&
              _O_TEMPORARY == 0x0040);
static_assert(_S_IREAD == 0x0100 && _S_IWRITE == 0x0080);

namespace crt {

int _open(const char* name, int flags, int mode) { return ::_open(name, flags, mode); }

int _read(int fd, void* buffer, unsigned count) {
    auto* bytes = static_cast<char*>(buffer);
    unsigned done = 0;
    while (done < count) {
        int n = ::_read(fd, bytes + done, count - done);
        if (n < 0) return done > 0 ? static_cast<int>(done) : -1;
        if (n == 0) break;
        done += static_cast<unsigned>(n);
    }
    return static_cast<int>(done);
}

int _write(int fd, const void* buffer, unsigned count) {
    const auto* bytes = static_cast<const char*>(buffer);
    unsigned done = 0;
    while (done < count) {
        int n = ::_write(fd, bytes + done, count - done);
        if (n <= 0) return done > 0 ? static_cast<int>(done) : -1;
        done += static_cast<unsigned>(n);
    }
    return static_cast<int>(done);
}

int _close(int fd) { return ::_close(fd); }
long _lseek(int fd, long offset, int origin) { return ::_lseek(fd, offset, origin); }
int remove(const char* name) { return std::remove(name); }

// The run-time library's own name, copied into our heap so that crt::free
// releases it whichever heap _tempnam used.
char* _tempnam(const char* dir, const char* prefix) {
    char* name = ::_tempnam(dir, prefix);
    if (name == nullptr) return nullptr;
    std::size_t size = std::strlen(name) + 1;
    auto* copy = static_cast<char*>(crt::malloc(size));
    if (copy != nullptr) std::memcpy(copy, name, size);
    std::free(name);
    return copy;
}

}  // namespace crt

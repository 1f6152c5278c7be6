/*
 * Maps the run-time library's low-level file calls onto POSIX descriptors: _open translates the
 * library's flag and mode numbers before opening, _read and _write loop over partial transfers and
 * EINTR, and _tempnam picks a directory and tries numbered names. _open, _read, _write and
 * _tempnam ask fault::shouldFail first, so a planned failure returns before any system call. The
 * descriptors handed out are plain POSIX ones, which _close and _lseek pass straight through.
 */
#include "platform/low_level_files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fault.h"
#include "platform/runtime.h"

namespace crt {
namespace {

// Access with neither bit, or with both, opens read-only; _O_TEXT, _O_BINARY and _O_TEMPORARY add
// no POSIX flag here.
int posixFlags(int flags) {
    int result = O_CLOEXEC;
    switch (flags & (_O_WRONLY | _O_RDWR)) {
        case _O_WRONLY: result |= O_WRONLY; break;
        case _O_RDWR: result |= O_RDWR; break;
        default: result |= O_RDONLY; break;
    }
    if (flags & _O_APPEND) result |= O_APPEND;
    if (flags & _O_CREAT) result |= O_CREAT;
    if (flags & _O_TRUNC) result |= O_TRUNC;
    if (flags & _O_EXCL) result |= O_EXCL;
    return result;
}

// The run-time library knows only "may read" and "may write"; the files it
// makes (a cabinet's temporary files among them) hold what is being packed,
// so no one but their owner reads them.
mode_t posixMode(int mode) {
    mode_t result = 0;
    if (mode & _S_IREAD) result |= S_IRUSR;
    if (mode & _S_IWRITE) result |= S_IWUSR;
    return result;
}

bool isDirectory(const char* path) {
    struct stat info;
    return path != nullptr && *path != '\0' && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Shared by all threads; fetch_add gives each name attempt its own number within the process.
std::atomic<unsigned long> tempCounter{0};

}  // namespace

int _open(const char* name, int flags, int mode) {
    if (name == nullptr) {
        errno = EINVAL;
        return -1;
    }
    if (fault::shouldFail(fault::Kind::Open)) {
        errno = EACCES;
        return -1;
    }
    int fd;
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open; it is cleared again once
    // the file is known not to be a directory.
    do fd = ::open(name, posixFlags(flags) | O_NONBLOCK, posixMode(mode));
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat info;
    // POSIX lets a read-only open succeed on a directory; here that is refused with EISDIR.
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // After the unlink the data is reachable only through fd, so it disappears at its last close.
    if (flags & _O_TEMPORARY) ::unlink(name);
    return fd;
}

int _read(int fd, void* buffer, unsigned count) {
    if (fault::shouldFail(fault::Kind::Read)) {
        errno = EIO;
        return -1;
    }
    auto* bytes = static_cast<char*>(buffer);
    unsigned done = 0;
    while (done < count) {
        ssize_t got = ::read(fd, bytes + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        // An error after some bytes arrived reports the partial count instead of -1.
        if (got < 0) return done > 0 ? static_cast<int>(done) : -1;
        if (got == 0) break;
        done += static_cast<unsigned>(got);
    }
    return static_cast<int>(done);
}

int _write(int fd, const void* buffer, unsigned count) {
    if (fault::shouldFail(fault::Kind::Write)) {
        errno = ENOSPC;
        return -1;
    }
    auto* bytes = static_cast<const char*>(buffer);
    unsigned done = 0;
    while (done < count) {
        ssize_t put = ::write(fd, bytes + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        // A write of zero bytes ends the loop as a failure, so it cannot spin.
        if (put <= 0) return done > 0 ? static_cast<int>(done) : -1;
        done += static_cast<unsigned>(put);
    }
    return static_cast<int>(done);
}

int _close(int fd) { return ::close(fd) == 0 ? 0 : -1; }

long _lseek(int fd, long offset, int origin) {
    // origin goes to lseek unchanged, so it is read as POSIX SEEK_SET, SEEK_CUR or SEEK_END.
    off_t at = ::lseek(fd, static_cast<off_t>(offset), origin);
    return at < 0 ? -1 : static_cast<long>(at);
}

int remove(const char* name) {
    if (name == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return ::unlink(name) == 0 ? 0 : -1;
}

char* _tempnam(const char* dir, const char* prefix) {
    if (fault::shouldFail(fault::Kind::TempName)) {
        errno = EEXIST;
        return nullptr;
    }
    const char* tmpdir = std::getenv("TMPDIR");
    const char* tmp = std::getenv("TMP");
    // A variable that is unset, empty or names no directory fails isDirectory and is skipped.
    const char* base = isDirectory(tmpdir) ? tmpdir : isDirectory(tmp) ? tmp : isDirectory(dir) ? dir : P_tmpdir;
    if (prefix == nullptr) prefix = "";
    std::size_t size = std::strlen(base) + 1 + std::strlen(prefix) + 40;
    auto* name = static_cast<char*>(crt::malloc(size));
    if (name == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    // No separator is added when base already ends in '/'.
    const char* separator = base[0] != '\0' && base[std::strlen(base) - 1] == '/' ? "" : "/";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Example: base /tmp, prefix cab, pid 412 and counter 7 give /tmp/cab412.7.
        std::snprintf(name, size, "%s%s%s%ld.%lu", base, separator, prefix, static_cast<long>(getpid()),
                      tempCounter.fetch_add(1));
        struct stat info;
        // Only a name lstat reports as absent is returned, so a dangling link counts as taken;
        // after 1000 taken names the call gives up with EEXIST.
        if (lstat(name, &info) != 0 && errno == ENOENT) return name;
    }
    crt::free(name);
    errno = EEXIST;
    return nullptr;
}

}  // namespace crt

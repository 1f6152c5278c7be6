#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/fault.h"

namespace {

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd) + 1); }

int openFlags(DWORD access, DWORD disposition) {
    int flags = O_CLOEXEC;
    bool reads = (access & GENERIC_READ) != 0;
    bool writes = (access & GENERIC_WRITE) != 0;
    flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    switch (disposition) {
        case CREATE_NEW: flags |= O_CREAT | O_EXCL | O_NOFOLLOW; break;
        case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
        default: break;  // OPEN_EXISTING
    }
    return flags;
}

// The mode a file made new here gets: all may read and write it, less what
// the process's umask takes away. The umask is read, never set: setting it
// to learn it would change it for every thread meanwhile.
mode_t newFileMode() {
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

// A made-new file in its place: the replaced file's group (and owner, where
// this process may give it), then its extended attributes, ACLs among them.
// Each is done where it can be; a file system without them still takes the
// file.
void takeOwnershipAndAttributes(int fd, const char* replaced, const struct stat& old) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Neither: the new file keeps the caller's group.
    }
    char names[4096];
    ssize_t length = listxattr(replaced, names, sizeof names);
    for (ssize_t at = 0; at < length; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[4096];
        ssize_t size = getxattr(replaced, names + at, value, sizeof value);
        if (size >= 0) fsetxattr(fd, names + at, value, static_cast<std::size_t>(size), 0);
    }
}

}  // namespace

int descriptorOf(HANDLE file) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE) return -1;
    return static_cast<int>(reinterpret_cast<std::intptr_t>(file) - 1);
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
    if (name == nullptr) return INVALID_HANDLE_VALUE;
    if (fault::shouldFail(fault::Kind::Open)) {
        errno = EACCES;
        return INVALID_HANDLE_VALUE;
    }
    // A file made new is private until it is put in place; opening never
    // waits for a pipe's writer.
    mode_t mode = disposition == CREATE_NEW ? 0600 : 0666;
    int fd;
    do fd = open(name, openFlags(access, disposition) | O_NONBLOCK, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {  // a directory is no file here
        close(fd);
        errno = EISDIR;
        return INVALID_HANDLE_VALUE;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return handleOf(fd);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void*) {
    DWORD done = 0;
    if (read != nullptr) *read = 0;
    int fd = descriptorOf(file);
    if (fd < 0) return 0;
    if (fault::shouldFail(fault::Kind::Read)) {
        errno = EIO;
        return 0;
    }
    auto* bytes = static_cast<char*>(buffer);
    while (done < count) {
        ssize_t got = ::read(fd, bytes + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            if (read != nullptr) *read = done;
            return 0;
        }
        if (got == 0) break;
        done += static_cast<DWORD>(got);
    }
    if (read != nullptr) *read = done;
    return 1;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void*) {
    DWORD done = 0;
    if (written != nullptr) *written = 0;
    int fd = descriptorOf(file);
    if (fd < 0) return 0;
    if (fault::shouldFail(fault::Kind::Write)) {
        errno = ENOSPC;
        return 0;
    }
    auto* bytes = static_cast<const char*>(buffer);
    while (done < count) {
        ssize_t put = ::write(fd, bytes + done, count - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (written != nullptr) *written = done;
            return 0;
        }
        done += static_cast<DWORD>(put);
    }
    if (written != nullptr) *written = done;
    return 1;
}

DWORD GetFileSize(HANDLE file, DWORD* high) {
    struct stat info;
    int fd = descriptorOf(file);
    if (fd < 0 || fstat(fd, &info) != 0) {
        if (high != nullptr) *high = 0;
        return 0xFFFFFFFFu;
    }
    auto size = static_cast<std::uint64_t>(info.st_size);
    if (high != nullptr) *high = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size);
}

DWORD GetFileType(HANDLE file) {
    struct stat info;
    int fd = descriptorOf(file);
    if (fd < 0 || fstat(fd, &info) != 0) return FILE_TYPE_UNKNOWN;
    if (S_ISREG(info.st_mode)) return FILE_TYPE_DISK;
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return FILE_TYPE_CHAR;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FILE_TYPE_PIPE;
    return FILE_TYPE_UNKNOWN;
}

BOOL CloseHandle(HANDLE object) {
    int fd = descriptorOf(object);
    return fd >= 0 && close(fd) == 0;
}

BOOL DeleteFileA(LPCSTR name) { return name != nullptr && unlink(name) == 0; }

BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags) {
    if (existing == nullptr || replacement == nullptr) return 0;
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
        struct stat info;
        if (lstat(replacement, &info) == 0) {
            errno = EEXIST;
            return 0;
        }
    }
    // A file made new (private until now) takes the mode a new file gets.
    struct stat info;
    if (lstat(existing, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0600 &&
        info.st_uid == geteuid() && lstat(replacement, &info) != 0 && chmod(existing, newFileMode()) != 0)
        return 0;
    return rename(existing, replacement) == 0;
}

BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR, DWORD, void*, void*) {
    struct stat info;
    if (replaced == nullptr || replacement == nullptr || stat(replaced, &info) != 0) return 0;
    int fd = open(replacement, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0;
    takeOwnershipAndAttributes(fd, replaced, info);
    // The mode last: a new owner's change of it may have cleared set-id bits.
    bool moded = fchmod(fd, info.st_mode & 07777) == 0;
    close(fd);
    return moded && rename(replacement, replaced) == 0;
}

DWORD GetFileAttributesA(LPCSTR name) {
    struct stat info;
    if (name == nullptr || stat(name, &info) != 0) return INVALID_FILE_ATTRIBUTES;
    if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    if (!S_ISREG(info.st_mode)) return FILE_ATTRIBUTE_DEVICE;
    DWORD attributes = 0;
    if (!(info.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    const char* base = std::strrchr(name, '/');
    base = base != nullptr ? base + 1 : name;
    if (base[0] == '.') attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL ResolveSymbolicLinksA(LPCSTR name, LPSTR resolved, DWORD size) {
    // As many as the Linux kernel follows in one path.
    constexpr int linkLimit = 40;
    if (name == nullptr || resolved == nullptr || size == 0) {
        errno = EINVAL;
        return 0;
    }
    std::size_t length = std::strlen(name);
    if (length >= size) {
        errno = ENAMETOOLONG;
        return 0;
    }
    std::memcpy(resolved, name, length + 1);
    for (int links = 0;; ++links) {
        struct stat info;
        if (lstat(resolved, &info) != 0 || !S_ISLNK(info.st_mode)) return 1;
        if (links == linkLimit) {
            errno = ELOOP;
            return 0;
        }
        // The kernel's rule for links in sticky folders that all may write
        // to (/tmp): followed only when they belong to the follower or to the
        // folder's owner. Another user's link there could name any file of
        // ours.
        {
            char folder[PATH_MAX];
            const char* slash = std::strrchr(resolved, '/');
            std::size_t folderLength = slash == nullptr ? 0 : slash == resolved ? 1 : static_cast<std::size_t>(slash - resolved);
            if (folderLength == 0) {
                folder[0] = '.';
                folderLength = 1;
            } else {
                std::memcpy(folder, resolved, folderLength);
            }
            folder[folderLength] = '\0';
            struct stat parent;
            if (stat(folder, &parent) != 0) return 0;
            bool shared = (parent.st_mode & S_ISVTX) && (parent.st_mode & S_IWOTH);
            if (shared && info.st_uid != geteuid() && info.st_uid != parent.st_uid) {
                errno = EACCES;
                return 0;
            }
        }
        char target[PATH_MAX];
        ssize_t got = readlink(resolved, target, sizeof target);
        if (got < 0) return 0;
        if (got == 0 || got >= static_cast<ssize_t>(sizeof target)) {
            errno = ENAMETOOLONG;
            return 0;
        }
        std::size_t targetLength = static_cast<std::size_t>(got);
        // A relative target lies in the link's folder: keep that folder.
        const char* slash = std::strrchr(resolved, '/');
        std::size_t folder = target[0] == '/' || slash == nullptr ? 0 : static_cast<std::size_t>(slash - resolved + 1);
        if (folder + targetLength >= size) {
            errno = ENAMETOOLONG;
            return 0;
        }
        std::memcpy(resolved + folder, target, targetLength);
        resolved[folder + targetLength] = '\0';
    }
}

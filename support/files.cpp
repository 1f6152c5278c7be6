#include "support/files.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/files.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/paths.h"

namespace {

constexpr std::int32_t directThreshold = 4096;  // larger counts bypass the buffer

// A fresh name in the target's directory, so that the final rename stays on
// one file system.
HANDLE createBeside(const char* target, char (&temp)[PATH_MAX]) {
    static std::atomic<unsigned long> serial{0};
    const char* slash = lastPathSeparator(target);
    int directoryLength = slash != nullptr ? static_cast<int>(slash - target + 1) : 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        int length = std::snprintf(temp, sizeof temp, "%.*s.vorn-%ld-%lu.tmp", directoryLength, target,
                                   static_cast<long>(getpid()), ++serial);
        if (length < 0 || length >= static_cast<int>(sizeof temp)) return INVALID_HANDLE_VALUE;
        HANDLE file = CreateFileA(temp, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        if (GetFileAttributesA(temp) == INVALID_FILE_ATTRIBUTES) break;  // not a name clash
    }
    return INVALID_HANDLE_VALUE;
}

// Opened for writing as it stands (nothing truncated), and closed again.
bool mayWrite(const char* path) {
    HANDLE probe = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    CloseHandle(probe);
    return true;
}

}  // namespace

bool InputFile::open(const char* path) {
    close();
    // Shared for writing too: the output that replaces this file may be the
    // same file, and its writability is tried while this is open (Windows
    // would refuse that open otherwise).
    handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        traceMessage("File not found: ", path);
        return false;
    }
    // A device or a pipe could be read for ever, or hold the reader waiting.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        close();
        traceMessage("Not a regular file: ", path);
        return false;
    }
    return true;
}

void InputFile::close() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

std::int64_t InputFile::size() const {
    DWORD high = 0;
    DWORD low = GetFileSize(handle, &high);
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(high) << 32) | low);
}

std::int32_t InputFile::read(void* bytes, std::int32_t count) {
    if (count <= 0) return 0;
    DWORD read = 0;
    if (!ReadFile(handle, bytes, static_cast<DWORD>(count), &read, nullptr)) {
        showError("Cannot read file");
        return -1;
    }
    return static_cast<std::int32_t>(read);
}

bool OutputFile::create(const char* path, bool trace) {
    discard();
    writeFailed = false;
    end = 0;
    auto refuse = [&]() {
        if (trace) traceMessage("Cannot create file: ", path);
        return false;
    };
    if (path == nullptr || path[0] == '\0') return refuse();
    // Through a symbolic link the file it names is replaced, beside itself,
    // and the link stays a link.
    if (!ResolveSymbolicLinksA(path, target, sizeof target)) return refuse();
    DWORD attributes = GetFileAttributesA(target);
    targetExisted = attributes != INVALID_FILE_ATTRIBUTES;
    // Only a regular file is replaced: a device or a pipe is never turned
    // into one, nor written to. One the caller may not write is refused as
    // writing it in place would be; its folder's permission to rename is no
    // permission to write it.
    if (targetExisted && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) return refuse();
    if (targetExisted && !mayWrite(target)) return refuse();
    handle = createBeside(target, temp);
    if (handle == INVALID_HANDLE_VALUE) return refuse();
    replacing = true;
    return true;
}

bool OutputFile::stage(const char* path) {
    if (!create(path, false)) return false;
    closeHandle();
    return true;
}

// Writes through to the platform; the first failure is shown once and
// remembered.
bool OutputFile::writeThrough(const void* bytes, std::int32_t count) {
    DWORD written = 0;
    if (WriteFile(handle, bytes, static_cast<DWORD>(count), &written, nullptr) && written == static_cast<DWORD>(count))
        return true;
    if (!writeFailed) showError("Cannot write file");
    writeFailed = true;
    return false;
}

bool OutputFile::flush() {
    if (writeFailed) return false;
    std::int32_t pending = end;
    end = 0;
    return pending == 0 || writeThrough(buffer, pending);
}

std::int32_t OutputFile::write(const void* bytes, std::int32_t count) {
    if (count < 0 || !isOpen() || writeFailed) return -1;
    if (count == 0) return 0;
    if (count >= directThreshold || count > bufferBytes - end) {
        if (!flush()) return -1;
    }
    if (count >= directThreshold) return writeThrough(bytes, count) ? count : -1;
    std::memcpy(buffer + end, bytes, static_cast<std::size_t>(count));
    end += count;
    return count;
}

void OutputFile::closeHandle() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

bool OutputFile::commit() {
    bool wroteHere = isOpen();
    if (!wroteHere && !replacing) return false;
    bool whole = true;
    if (wroteHere) {
        whole = flush();
        if (!CloseHandle(handle) && whole) {
            showError("Cannot write file");
            whole = false;
        }
        handle = INVALID_HANDLE_VALUE;
    }
    if (!replacing) return whole;
    replacing = false;
    bool placed = whole && (targetExisted ? ReplaceFileA(target, temp, nullptr, 0, nullptr, nullptr) ||
                                                MoveFileExA(temp, target, MOVEFILE_REPLACE_EXISTING)
                                          : MoveFileExA(temp, target, MOVEFILE_REPLACE_EXISTING));
    if (whole && !placed && wroteHere) showError("Cannot write file");
    if (!placed) DeleteFileA(temp);
    return placed;
}

void OutputFile::discard() {
    end = 0;  // nothing buffered goes out
    closeHandle();
    if (replacing) DeleteFileA(temp);
    replacing = false;
}

std::uint8_t* loadWholeFile(const char* path, std::int32_t* size) {
    *size = 0;
    InputFile file;
    if (!file.open(path)) return nullptr;
    std::int64_t length = file.size();
    if (length < 0 || length >= INT32_MAX) {  // a block's size must fit 32 bits
        showError("Sorry, not enough memory");
        return nullptr;
    }
    auto* block = static_cast<std::uint8_t*>(allocBlock(static_cast<std::uint32_t>(length) + 1, blockMovable));
    if (block == nullptr) return nullptr;
    std::int32_t got = file.read(block, static_cast<std::int32_t>(length));
    *size = got > 0 ? got : 0;
    block[*size] = 0;
    return block;
}

std::uint32_t swapBytes32(std::uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

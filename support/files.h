// Files through platform file handles, each owned by one object: the handle
// and, for an output, its buffer, the name it will take and its failure.
//
// Writes are buffered, so a writer may write a byte at a time without a
// system call per byte. Counts of 4096 bytes or more go straight to the
// platform after what was buffered. The buffer lies in the object: opening
// a file has no memory failure of its own. Readers read large blocks, and
// reads go straight to the platform.
//
// An output file never destroys the file it replaces until it is whole:
// create writes to a new file beside the target, and commit puts it in place
// (keeping the old file's permission bits) only when every write succeeded.
// Otherwise the new file is removed and the old one stays as it was. A
// target that exists and is not a regular file (a device, a pipe), or that
// the caller may not write, is refused. The new file is its owner's alone
// until it is put in place.
//
// The first failed write on an output file shows "Cannot write file" once;
// every later write on it does nothing and returns -1, and commit is false.
#pragma once

#include <climits>
#include <cstdint>

#include "platform/win_types.h"

#ifndef PATH_MAX
#define PATH_MAX 260
#endif

class InputFile {
public:
    InputFile() = default;
    ~InputFile() { close(); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // False, after tracing "File not found: " and the path, when the file
    // cannot be opened, or "Not a regular file: " for a device or a pipe.
    bool open(const char* path);
    bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }
    void close();
    // The file's size in bytes, as it was when asked.
    std::int64_t size() const;

    // Bytes read in one read of the platform (0 at the end, fewer than
    // count only at the end of a regular file), or -1 after "Cannot read
    // file".
    std::int32_t read(void* buffer, std::int32_t count);

private:
    HANDLE handle = INVALID_HANDLE_VALUE;
};

class OutputFile {
public:
    OutputFile() = default;
    // A file never committed is discarded: its target stays as it was.
    ~OutputFile() { discard(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False when the file cannot be made, traced as "Cannot create file: "
    // and the path when trace is set.
    bool create(const char* path, bool trace);
    bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }
    // For a file that another writer fills by its name (the cabinet library
    // opens the cabinet itself): makes the new file beside the target, as
    // create does, and closes it again; the writer opens stagedName. Commit
    // and discard then work as for a file written here. False where create
    // would be.
    bool stage(const char* path);
    const char* stagedName() const { return temp; }

    // count, or -1 after "Cannot write file" (shown once per file).
    std::int32_t write(const void* bytes, std::int32_t count);
    // The value's four bytes as they lie in memory: least significant first.
    std::int32_t writeLong(std::uint32_t value) { return write(&value, 4); }
    std::int32_t writeByte(int value) {
        auto byte = static_cast<std::uint8_t>(value);
        return write(&byte, 1);
    }
    bool failed() const { return writeFailed; }

    // True when the file was written whole and is in place, false (after
    // "Cannot write file" for a file written here) when not; the target is
    // then untouched.
    bool commit();
    // Closes the file without putting it in place: the target stays as it
    // was and the new file is removed.
    void discard();

private:
    bool writeThrough(const void* bytes, std::int32_t count);
    bool flush();
    void closeHandle();

    static constexpr std::int32_t bufferBytes = 16384;

    HANDLE handle = INVALID_HANDLE_VALUE;
    std::int32_t end = 0;     // bytes in the buffer
    bool replacing = false;   // the data goes to temp, which replaces target at commit
    bool targetExisted = false;
    bool writeFailed = false;
    char target[PATH_MAX];
    char temp[PATH_MAX] = "";
    std::uint8_t buffer[bufferBytes];
};

// The whole file in one block of size + 1 bytes, the last one 0; free it with
// freeBlock. Null when the file cannot be opened (size 0) or the block cannot
// be had. A file that shrinks while it is read yields the bytes that arrived.
std::uint8_t* loadWholeFile(const char* path, std::int32_t* size);

std::uint32_t swapBytes32(std::uint32_t value);

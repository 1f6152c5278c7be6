// The input file read front to back through one reused block: the header is
// scanned in it and the sample data streamed through it, so a sound of any
// length costs the same few megabytes.
#pragma once

#include <cstdint>

#include "support/files.h"

// About a megabyte per read: few system calls for any length. Every read
// asks for more than a support-layer buffer, so it goes straight to the
// platform and a failed read is never mixed with bytes buffered before.
constexpr std::int64_t waveReadBytes = 1 << 20;
// A request never needs more than one sample's bytes kept from the last fill.
constexpr std::int64_t waveKeptBytes = 16;

class WaveInput {
public:
    WaveInput() = default;
    ~WaveInput();
    WaveInput(const WaveInput&) = delete;
    WaveInput& operator=(const WaveInput&) = delete;

    // Opens the file at its first byte (closing any file open before). False,
    // silently, when it cannot be opened; false after "Sorry, not enough
    // memory" when the block cannot be had.
    bool open(const char* name);
    void close();
    bool isOpen() const { return file.isOpen(); }

    std::int64_t position() const { return cursor; }       // of the next sequential byte
    std::int64_t remaining() const { return fileSize > cursor ? fileSize - cursor : 0; }

    // Sequential reading for the header. False at the end of the file or
    // after a read error (then "Cannot read file" has been shown once).
    bool read(void* out, std::int64_t count);
    bool skip(std::int64_t count);

    // The count (at most waveKeptBytes) bytes at a file offset, or null when
    // the file ends first or a read fails. Offsets asked for never go below
    // the last one asked for.
    const std::uint8_t* at(std::int64_t offset, std::int64_t count) {
        if (offset >= blockStart && offset + count <= blockStart + filled) return block + (offset - blockStart);
        return fetch(offset, count);
    }
    // Reads on until the file has given every byte before end.
    bool readThrough(std::int64_t end);

    // A read was refused by the platform (and shown), as opposed to the file
    // simply ending.
    bool readFailed() const { return failed; }

private:
    const std::uint8_t* fetch(std::int64_t offset, std::int64_t count);
    bool fill(std::int64_t keepFrom);

    InputFile file;
    std::uint8_t* block = nullptr;  // waveReadBytes + waveKeptBytes
    std::int64_t fileSize = 0;
    std::int64_t blockStart = 0;  // file offset of block[0]
    std::int64_t filled = 0;      // bytes of the file in the block
    std::int64_t cursor = 0;
    bool ended = false;  // a read came back short: the file ends at blockStart + filled
    bool failed = false;
};

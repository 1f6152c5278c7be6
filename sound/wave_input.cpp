#include "sound/wave_input.h"

#include <cstring>

#include "support/files.h"
#include "support/memory.h"

WaveInput::~WaveInput() {
    close();
    freeBlock(block);
}

bool WaveInput::open(const char* name) {
    close();
    if (block == nullptr) {
        block = static_cast<std::uint8_t*>(allocBlock(static_cast<std::uint32_t>(waveReadBytes + waveKeptBytes), blockMovable));
        if (block == nullptr) return false;
    }
    if (!file.open(name)) return false;
    fileSize = file.size();
    blockStart = filled = cursor = 0;
    ended = failed = false;
    return true;
}

void WaveInput::close() { file.close(); }

// Moves the bytes from keepFrom on to the front of the block and reads
// behind them; bytes before keepFrom that were never in the block are read
// and dropped.
bool WaveInput::fill(std::int64_t keepFrom) {
    if (!file.isOpen() || ended || failed) return false;
    std::int64_t end = blockStart + filled;
    if (keepFrom < end) {
        std::int64_t kept = end - keepFrom;
        std::memmove(block, block + (keepFrom - blockStart), static_cast<std::size_t>(kept));
        blockStart = keepFrom;
        filled = kept;
    } else {
        blockStart = end;
        filled = 0;
    }
    std::int32_t got = file.read(block + filled, static_cast<std::int32_t>(waveReadBytes));
    if (got < 0) {
        failed = true;
        return false;
    }
    filled += got;
    if (got < waveReadBytes) ended = true;
    return got > 0;
}

const std::uint8_t* WaveInput::fetch(std::int64_t offset, std::int64_t count) {
    if (offset < blockStart || count > waveKeptBytes) return nullptr;
    // An offset far ahead passes over whole fills on the way.
    while (offset + count > blockStart + filled)
        if (!fill(offset < blockStart + filled ? offset : blockStart + filled)) return nullptr;
    return block + (offset - blockStart);
}

bool WaveInput::read(void* out, std::int64_t count) {
    auto* to = static_cast<std::uint8_t*>(out);
    while (count > 0) {
        std::int64_t part = count < waveKeptBytes ? count : waveKeptBytes;
        const std::uint8_t* from = at(cursor, part);
        if (from == nullptr) return false;
        std::memcpy(to, from, static_cast<std::size_t>(part));
        to += part;
        cursor += part;
        count -= part;
    }
    return true;
}

bool WaveInput::skip(std::int64_t count) {
    if (count <= 0) return true;
    // The last byte skipped must arrive: the skip passes over real bytes.
    if (at(cursor + count - 1, 1) == nullptr) return false;
    cursor += count;
    return true;
}

bool WaveInput::readThrough(std::int64_t end) {
    while (blockStart + filled < end)
        if (!fill(blockStart + filled)) return false;
    return true;
}

#include <cstring>

#include "sound/sound_clip.h"
#include "support/byte_order.h"
#include "support/errors.h"

namespace {

// How far one attempt at reading the header came.
enum class Outcome { Found, Failed, WalkFailed, BadFormat };
enum class Walk { Found, Failed, Error };

// Offsets of the fields in the "fmt " chunk body.
constexpr int formatTagAt = 0;
constexpr int channelsAt = 2;
constexpr int sampleRateAt = 4;
constexpr int byteRateAt = 8;
constexpr int blockAlignAt = 12;
constexpr int bitsPerSampleAt = 14;
constexpr int subFormatAt = 24;

constexpr std::int64_t chunkHeaderBytes = 8;

using byte_order::readLe16;
using byte_order::readLe32;

// The body's first `length` bytes are there, at least waveFormatBytes of
// them and at most extensibleFormatBytes.
WaveFormat decodeFormat(const std::uint8_t* body, std::int64_t length) {
    WaveFormat format;
    format.formatTag = readLe16(body + formatTagAt);
    format.channels = readLe16(body + channelsAt);
    format.sampleRate = static_cast<std::int32_t>(readLe32(body + sampleRateAt));
    format.byteRate = static_cast<std::int32_t>(readLe32(body + byteRateAt));
    format.blockAlign = readLe16(body + blockAlignAt);
    format.bitsPerSample = readLe16(body + bitsPerSampleAt);
    if (format.formatTag == wave_tag::extensible && length >= extensibleFormatBytes)
        format.subFormat = readLe16(body + subFormatAt);
    return format;
}

// The coding of the format, when it is one that converts and each frame is
// one whole sample per channel.
bool takeCoding(const WaveFormat& format, SampleCoding* coding) {
    const std::uint16_t tag = format.formatTag == wave_tag::extensible ? format.subFormat : format.formatTag;
    if (tag == wave_tag::extensible || !codingOf(tag, format.bitsPerSample, coding)) return false;
    return format.blockAlign == format.channels * sampleWidth(*coding);
}

// A 4-byte window slides one byte at a time until it holds the tag. It keeps
// its content from one scan to the next; the comparison comes before each
// read, so a window that already holds the tag finds it at once.
struct Scanner {
    WaveInput& in;
    std::uint8_t window[4] = {0, 0, 0, 0};

    bool scanFor(const char* tag) {
        for (;;) {
            if (std::memcmp(window, tag, 4) == 0) return true;
            std::memmove(window, window + 1, 3);
            if (!in.read(window + 3, 1)) return false;
        }
    }
};

Walk failedWalk(const WaveInput& in) { return in.readFailed() ? Walk::Error : Walk::Failed; }

// Walks whole chunks by their declared lengths (and the pad byte after an odd
// one) while their headers lie inside the file; stops after the header of the
// first chunk named "data", its length in *length. Bytes that merely spell
// "data" inside another chunk are never looked at.
Walk walkToData(WaveInput& in, std::uint32_t formatLength, std::uint32_t* length) {
    if ((formatLength & 1) != 0 && !in.skip(1)) return failedWalk(in);
    for (;;) {
        if (in.remaining() < chunkHeaderBytes) return Walk::Failed;
        std::uint8_t header[chunkHeaderBytes];
        if (!in.read(header, chunkHeaderBytes)) return failedWalk(in);
        std::uint32_t declared = readLe32(header + 4);
        if (std::memcmp(header, "data", 4) == 0) {
            *length = declared;
            return Walk::Found;
        }
        std::int64_t body = static_cast<std::int64_t>(declared) + (declared & 1);
        if (body + chunkHeaderBytes > in.remaining()) return Walk::Failed;  // the next header would lie outside
        if (!in.skip(body)) return failedWalk(in);
    }
}

// One pass over the header. With walk set, the data chunk is found by walking
// the chunks after the format body; without it, by the byte scan.
Outcome findData(WaveInput& in, const char* name, bool walk, WaveFormat* format, SampleCoding* coding,
                 std::uint32_t* dataLength) {
    if (!in.open(name)) return Outcome::Failed;
    Scanner scanner{in};
    if (!scanner.scanFor("WAVE") || !scanner.scanFor("fmt ")) return Outcome::Failed;

    std::uint8_t field[4];
    if (!in.read(field, 4)) return Outcome::Failed;
    std::uint32_t formatLength = readLe32(field);
    // Only the first 16 bytes are interpreted, so a shorter body has no format.
    if (formatLength < waveFormatBytes || formatLength > in.remaining()) return Outcome::Failed;
    const std::int64_t kept = formatLength < extensibleFormatBytes ? formatLength : extensibleFormatBytes;
    std::uint8_t body[extensibleFormatBytes];
    if (!in.read(body, kept) || !in.skip(formatLength - kept)) return Outcome::Failed;
    *format = decodeFormat(body, kept);
    // Each of these is a divisor later on.
    if (format->channels == 0 || format->blockAlign == 0 || format->sampleRate <= 0) return Outcome::Failed;
    if (!takeCoding(*format, coding)) return Outcome::BadFormat;

    if (walk) {
        Walk result = walkToData(in, formatLength, dataLength);
        if (result == Walk::Error) return Outcome::Failed;
        if (result == Walk::Failed) return Outcome::WalkFailed;
    } else {
        if (!scanner.scanFor("data")) return Outcome::Failed;
        if (!in.read(field, 4)) return Outcome::Failed;
        *dataLength = readLe32(field);
    }
    return Outcome::Found;
}

}  // namespace

bool SoundClip::readWave(const char* name) {
    if (input.isOpen()) return false;
    std::uint32_t dataLength = 0;
    Outcome outcome = findData(input, name, true, &format, &coding, &dataLength);
    // Files that only the byte scan makes sense of (no pad byte, junk between
    // chunks) are read again that way.
    if (outcome == Outcome::WalkFailed) outcome = findData(input, name, false, &format, &coding, &dataLength);
    if (outcome != Outcome::Found) {
        input.close();
        // Samples that would convert to noise are refused rather than guessed at.
        if (outcome == Outcome::BadFormat) traceMessage("Bad format: ", name);
        return false;
    }
    // Never more than the file holds: a length the file cannot back would
    // only stand for bytes that never arrive.
    std::int64_t stored = dataLength;
    if (stored > input.remaining()) stored = input.remaining();
    source = FrameSource{};
    source.dataOffset = input.position();
    source.storedBytes = stored;
    source.storedAlign = format.blockAlign;
    source.reducedBytes = stored;
    sampleBytes = stored;
    frameCount = stored / format.blockAlign;
    return true;
}

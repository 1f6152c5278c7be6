#include "platform/files.h"
#include "sound/sound_clip.h"
#include "support/errors.h"
#include "support/files.h"

namespace {

// Entry i: the integer part of log2 i; 0 for entries 0 and 1.
struct ExponentTable {
    std::uint8_t value[256];
    constexpr ExponentTable() : value() {
        for (int i = 2; i < 256; ++i) value[i] = static_cast<std::uint8_t>(value[i / 2] + 1);
    }
};
constexpr ExponentTable exponents;

constexpr std::uint8_t muLawOf(std::int32_t sample) {
    int sign = sample < 0 ? 0x80 : 0;
    std::int32_t magnitude = sample < 0 ? -sample : sample;
    if (magnitude > 32635) magnitude = 32635;
    magnitude += 132;
    int exponent = exponents.value[(magnitude >> 7) & 0xFF];
    int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    return static_cast<std::uint8_t>(~(sign | (exponent << 4) | mantissa));
}

// Every 16-bit value's code, indexed by the value's bits: one load per
// frame in the conversion's inner loop.
struct MuLawTable {
    std::uint8_t code[65536];
    constexpr MuLawTable() : code() {
        for (std::int32_t bits = 0; bits < 65536; ++bits) code[bits] = muLawOf(static_cast<std::int16_t>(bits));
    }
};
constexpr MuLawTable muLawCodes;

std::uint8_t codeOf(std::int32_t sample) { return muLawCodes.code[static_cast<std::uint16_t>(sample)]; }

constexpr std::uint32_t auMagic = 0x2E736E64;  // ".snd"
constexpr std::uint32_t auHeaderBytes = 24;
constexpr std::uint32_t auMuLaw = 1;

// Encoded bytes go out in runs of this many rather than a call per byte.
constexpr std::int32_t runBytes = 16384;

// The mu-law bytes of one output, written in runs. After a failed write
// (shown once by the file layer) nothing more can reach the file.
struct RunWriter {
    explicit RunWriter(OutputFile& output) : file(output) {}
    OutputFile& file;
    bool writing = true;
    std::int32_t filled = 0;
    std::uint8_t run[runBytes];

    void put(std::uint8_t byte) {
        run[filled++] = byte;
        if (filled == runBytes) flush();
    }
    void flush() {
        if (writing && filled > 0) writing = file.write(run, filled) == filled;
        filled = 0;
    }
};

}  // namespace

std::uint8_t encodeMuLaw(std::int32_t sample) { return muLawOf(sample); }

bool SoundClip::firstSample(std::int64_t i, std::int32_t* value) {
    const std::int64_t align = format.blockAlign;
    std::uint8_t bytes[widestSample] = {};
    // Byte by byte, each where the record says it lies: offsets asked for
    // never go back.
    for (std::int64_t k = 0; k < sampleWidth(coding); ++k) {
        const std::int64_t wanted = soundByte(i * align + k);
        if (wanted < 0) continue;
        const std::uint8_t* at = input.at(source.dataOffset + wanted, 1);
        if (at == nullptr) return false;
        bytes[k] = at[0];
    }
    *value = sampleValue(coding, bytes);
    return true;
}

bool SoundClip::writeAu(const char* name) {
    if (!input.isOpen()) return false;
    OutputFile file;
    if (!file.create(name, true)) return false;
    const std::uint32_t header[] = {auMagic, auHeaderBytes, static_cast<std::uint32_t>(frameCount), auMuLaw,
                                    static_cast<std::uint32_t>(format.sampleRate), format.channels};
    RunWriter out(file);
    for (std::uint32_t value : header) out.writing = out.writing && file.writeLong(swapBytes32(value)) == 4;

    const std::int64_t stored = source.storedAlign;
    const std::int64_t wholeStored = source.storedBytes / stored;
    const std::int64_t dataOffset = source.dataOffset;
    bool reading = true;

    // Frames taken whole from a stored frame: the common case, read straight
    // from the block, in a loop made for the coding.
    std::int64_t i = 0;
    withCoding(coding, [&](auto known) {
        constexpr SampleCoding sampleCoding = decltype(known)::value;
        const std::int64_t frames = frameCount;
        for (; i < frames && out.writing; ++i) {
            const std::int64_t s = sourceFrame(i);
            if (s >= wholeStored) break;
            const std::uint8_t* at = input.at(dataOffset + s * stored, sampleWidth(sampleCoding));
            if (at == nullptr) {
                reading = false;
                break;
            }
            out.put(codeOf(sampleValue(sampleCoding, at)));
        }
    });
    // The rest: the partial last frame and frames past the data (zeros).
    for (; reading && i < frameCount && out.writing; ++i) {
        std::int32_t value = 0;
        reading = firstSample(i, &value);
        if (reading) out.put(codeOf(value));
    }
    out.flush();

    // The whole data is read before the output takes its name, which may be
    // the input's: a file cut short anywhere fails the conversion.
    reading = reading && (!out.writing || input.readThrough(dataOffset + source.storedBytes));
    const bool shown = input.readFailed();
    input.close();
    if (!reading) {
        if (!shown) showError("Cannot read file");
        return false;  // the file is discarded with its owner
    }
    return file.commit();
}

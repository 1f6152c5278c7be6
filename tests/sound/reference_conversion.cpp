/*
 * Converts a WAV file's bytes to an 8012 Hz, one-channel, mu-law AU file in separate stages, each
 * building a new buffer. load scans for "WAVE" and then "fmt " and checks the coding. It then
 * reaches the data by walking chunk headers or, when wav2au retries after a failed walk, by
 * scanning for "data". reduceToOne keeps the first channel, resampleTo8012 copies picked frames at
 * the new rate, and writeAu encodes each frame through sampleValue and muLaw. Each stage works
 * from the Format fields and counts that the stage before it left.
 */
#include "tests/sound/reference_conversion.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace reference {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
unsigned le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

struct Format {
    unsigned tag = 0;  // the extensible format's sub-format tag in its place
    unsigned channels = 0;
    std::int32_t sampleRate = 0;
    unsigned blockAlign = 0;
    unsigned bits = 0;
};

// G.711 expansion in the standard's own terms: a 13-bit (A-law) or 14-bit
// (mu-law) magnitude from segment and step, scaled to 16 bits.
int aLawLinear(std::uint8_t code) {
    // After the XOR a set top bit means positive. Example: 0xD5 gives segment 0, step 0, magnitude
    // 1 and value 8; 0xAA gives segment 7, step 15, magnitude 63 << 6 = 4032 and value 32256.
    const int a = code ^ 0x55;
    const int segment = (a >> 4) & 7, step = a & 15;
    const int magnitude = segment == 0 ? 2 * step + 1 : (2 * step + 33) << (segment - 1);
    return (a & 0x80) != 0 ? 8 * magnitude : -8 * magnitude;
}
int muLawLinear(std::uint8_t code) {
    // The code is stored complemented, and a set top bit means negative. Example: 0xFE gives u =
    // 1, step 1, magnitude 35 - 33 = 2 and value 8; 0x80 gives magnitude (63 << 7) - 33 = 8031 and
    // value 32124.
    const int u = ~code & 0xFF;
    const int segment = (u >> 4) & 7, step = u & 15;
    const int magnitude = ((2 * step + 33) << segment) - 33;
    return (u & 0x80) != 0 ? -4 * magnitude : 4 * magnitude;
}

// The bytes one sample of a coding takes; 0 for a coding that does not
// convert.
unsigned sampleBytes(unsigned tag, unsigned bits) {
    // PCM widths round up to whole bytes, so 12 bits take 2; floats need exactly 32 or 64 bits,
    // and the two G.711 codings need exactly 8.
    switch (tag) {
        case 1: return bits >= 1 && bits <= 32 ? (bits + 7) / 8 : 0;
        case 3: return bits == 32 || bits == 64 ? bits / 8 : 0;
        case 6:
        case 7: return bits == 8 ? 1 : 0;
        default: return 0;
    }
}

// floor(x * 32768) held to the 16-bit range, NaN as 0, worked in double.
int scaled(double x) {
    // Multiplying by a power of two does not round a finite value, so floor sees the exact
    // product. Example: 0.5 gives 16384, while 1.0 gives 32768 and is held to 32767.
    if (std::isnan(x)) return 0;
    const double y = std::floor(x * 32768.0);
    return y < -32768.0 ? -32768 : y > 32767.0 ? 32767 : static_cast<int>(y);
}

struct Sound {
    Format format;
    std::vector<std::uint8_t> samples;  // sampleBytes of them (plus the reader's zero byte)
    std::int64_t sampleBytes = 0;
    std::int64_t frameCount = 0;
};

// The file as a stream with a position, read the way the file layer reads it.
struct Stream {
    const std::string& file;
    std::int64_t position = 0;
    // Holds the last four bytes scanFor read; it persists between calls, so each scan resumes just
    // after the previous match.
    std::uint8_t window[4] = {0, 0, 0, 0};

    std::int64_t remaining() const { return static_cast<std::int64_t>(file.size()) - position; }
    bool read(void* out, std::int64_t count) {
        std::int64_t got = count < remaining() ? count : remaining();
        std::memcpy(out, file.data() + position, static_cast<std::size_t>(got));
        position += got;
        return got == count;
    }
    bool scanFor(const char* tag) {
        for (;;) {
            if (std::memcmp(window, tag, 4) == 0) return true;
            std::memmove(window, window + 1, 3);
            if (!read(window + 3, 1)) return false;
        }
    }
};

enum class Outcome { Loaded, Failed, WalkFailed, BadFormat };

Outcome load(const std::string& file, bool walk, Sound& sound) {
    Stream in{file};
    // RIFF structure is not checked: both tags may sit at any offset, and the second search starts
    // right after the first match.
    if (!in.scanFor("WAVE") || !in.scanFor("fmt ")) return Outcome::Failed;
    std::uint8_t field[4];
    if (!in.read(field, 4)) return Outcome::Failed;
    std::uint32_t formatLength = le32(field);
    if (formatLength < 16 || formatLength > in.remaining()) return Outcome::Failed;
    std::vector<std::uint8_t> body(formatLength);
    if (!in.read(body.data(), formatLength)) return Outcome::Failed;
    Format& f = sound.format;
    f.tag = le16(&body[0]);
    f.channels = le16(&body[2]);
    f.sampleRate = static_cast<std::int32_t>(le32(&body[4]));
    f.blockAlign = le16(&body[12]);
    f.bits = le16(&body[14]);
    if (f.channels == 0 || f.blockAlign == 0 || f.sampleRate <= 0) return Outcome::Failed;
    // An extensible format takes the first two bytes of its sub-format, at body offset 24; a
    // shorter body leaves tag 0, which sampleBytes rejects.
    if (f.tag == 0xFFFE) f.tag = formatLength >= 40 ? le16(&body[24]) : 0;
    const unsigned width = sampleBytes(f.tag, f.bits);
    // Each frame must hold exactly one sample per channel, e.g. stereo 24-bit needs blockAlign 2 *
    // 3 = 6.
    if (width == 0 || f.blockAlign != f.channels * width) return Outcome::BadFormat;

    std::uint32_t dataLength = 0;
    if (walk) {
        // Chunks are padded to even length, so an odd fmt body is followed by one pad byte.
        if ((formatLength & 1) != 0) {
            std::uint8_t pad;
            if (!in.read(&pad, 1)) return Outcome::WalkFailed;
        }
        for (;;) {
            if (in.remaining() < 8) return Outcome::WalkFailed;
            std::uint8_t header[8];
            in.read(header, 8);
            if (std::memcmp(header, "data", 4) == 0) {
                dataLength = le32(header + 4);
                break;
            }
            std::int64_t chunk = static_cast<std::int64_t>(le32(header + 4));
            chunk += chunk & 1;
            // Odd sizes were rounded up for the pad byte; the chunk plus the next 8-byte header
            // must fit, or the walk fails rather than leaving the file.
            if (chunk + 8 > in.remaining()) return Outcome::WalkFailed;
            in.position += chunk;
        }
    } else {
        // Without the walk, the first "data" bytes found after the fmt body are taken as the data
        // header, wherever they lie.
        if (!in.scanFor("data") || !in.read(field, 4)) return Outcome::Failed;
        dataLength = le32(field);
    }
    std::int64_t wanted = dataLength;
    if (wanted > in.remaining()) wanted = in.remaining();
    if (wanted > 0x7FFFFFFE) wanted = 0x7FFFFFFE;
    sound.samples.assign(file.begin() + in.position, file.begin() + in.position + wanted);
    sound.samples.push_back(0);
    sound.sampleBytes = wanted;
    sound.frameCount = wanted / f.blockAlign;
    return Outcome::Loaded;
}

// Keeps the first channel: the first blockAlign / channels bytes of each
// frame, and of the partial last frame what the data holds of them.
void reduceToOne(Sound& sound) {
    Format& f = sound.format;
    // newAlign is the sample width and newBytes the per-channel length. Example: stereo 16-bit
    // with 10 bytes has a = 4, 2 whole frames, newAlign 2 and newBytes 5.
    const std::int64_t c = f.channels, a = f.blockAlign;
    if (c == 1) return;
    const std::int64_t newAlign = a / c;
    const std::int64_t newBytes = sound.sampleBytes / c;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(newBytes), 0);
    for (std::int64_t i = 0; i < sound.frameCount; ++i)
        for (std::int64_t k = 0; k < newAlign; ++k) block[i * newAlign + k] = sound.samples[i * a + k];
    const std::int64_t whole = sound.frameCount * newAlign;
    // In that example whole is 4 and only k = 0 passes, copying byte 8, the first byte of the
    // partial frame.
    for (std::int64_t k = 0; k < newAlign && whole + k < newBytes && sound.frameCount * a + k < sound.sampleBytes; ++k)
        block[whole + k] = sound.samples[sound.frameCount * a + k];
    sound.samples = block;
    sound.sampleBytes = newBytes;
    f.channels = 1;
    f.blockAlign = static_cast<unsigned>(newAlign);
}

// Frame i of the new block is a copy of source frame trunc(i * step): the
// step in single precision, the product in double.
bool resampleTo8012(Sound& sound, Conversion& result) {
    Format& f = sound.format;
    const std::int64_t q = f.sampleRate, a = f.blockAlign;
    if (q == 8012) return true;
    // The step's float rounding decides which frames are picked. For example, 16024 Hz gives
    // exactly 2.0, so frame i copies frame 2i.
    const float step = static_cast<float>(static_cast<double>(q) / 8012);
    std::int64_t length = sound.sampleBytes * 8012 / q;
    if (length > 0x7FFFFFFF) {
        result.boxes.push_back("Error: Sorry, not enough memory");
        return false;
    }
    // Cut to a multiple of 4. With blockAlign 3, 500 bytes hold 166 frames, and the last 2 bytes
    // stay zero.
    length &= ~3;
    const std::int64_t frames = length / a;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(length), 0);
    for (std::int64_t i = 0; i < frames; ++i) {
        const auto s = static_cast<std::int64_t>(static_cast<double>(i) * static_cast<double>(step));
        for (std::int64_t k = 0; k < a; ++k) {
            const std::int64_t from = s * a + k;
            block[i * a + k] = from < sound.sampleBytes ? sound.samples[from] : 0;
        }
    }
    sound.samples = block;
    sound.sampleBytes = length;
    sound.frameCount = frames;
    f.sampleRate = 8012;
    return true;
}

void putBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::string writeAu(const Sound& sound) {
    std::string au = ".snd";
    // After the magic come the data offset 24 (six 4-byte words), the data size, the encoding 1
    // for 8-bit mu-law, the rate and the channels. The data size is frameCount because each frame
    // takes one byte.
    putBigEndian(au, 24);
    putBigEndian(au, static_cast<std::uint32_t>(sound.frameCount));
    putBigEndian(au, 1);
    putBigEndian(au, static_cast<std::uint32_t>(sound.format.sampleRate));
    putBigEndian(au, sound.format.channels);
    const Format& f = sound.format;
    for (std::int64_t i = 0; i < sound.frameCount; ++i) {
        // Every frame is whole here: the block ends with whole frames.
        int value = 0;
        sampleValue(f.tag, f.bits, &sound.samples[static_cast<std::size_t>(i * f.blockAlign)], &value);
        au += static_cast<char>(muLaw(value));
    }
    return au;
}

}  // namespace

bool sampleValue(unsigned tag, unsigned bits, const std::uint8_t* b, int* value) {
    const unsigned width = sampleBytes(tag, bits);
    if (width == 0) return false;
    if (tag == 1) {
        // The whole sample as a signed number, then its top 16 bits.
        std::int64_t whole = 0;
        for (unsigned k = 0; k < width; ++k) whole |= static_cast<std::int64_t>(b[k]) << (8 * k);
        if (width == 1) {
            *value = static_cast<int>(whole - 128) * 256;
            return true;
        }
        // With width 3, top is 0x800000, so 0xFFFFFF becomes -1. The shift is then 8 for width 3,
        // 16 for width 4 and 0 for width 2.
        const std::int64_t top = std::int64_t{1} << (8 * width - 1);
        if (whole >= top) whole -= 2 * top;
        *value = static_cast<int>(whole >> (8 * width - 16));
    } else if (tag == 3 && width == 4) {
        float x;
        std::memcpy(&x, b, 4);
        *value = scaled(x);
    } else if (tag == 3) {
        double x;
        std::memcpy(&x, b, 8);
        *value = scaled(x);
    } else {
        *value = tag == 6 ? aLawLinear(b[0]) : muLawLinear(b[0]);
    }
    return true;
}

unsigned char muLaw(int sample) {
    const int sign = sample < 0 ? 0x80 : 0;
    int magnitude = sample < 0 ? -sample : sample;
    // The clip keeps magnitude plus the bias of 132 within 32767, so the exponent stays at most 7.
    if (magnitude > 32635) magnitude = 32635;
    magnitude += 132;
    int exponent = 0;
    // The exponent is the bit count of magnitude >> 8, and the mantissa is the four bits below the
    // leading one. Example: 1000 + 132 = 1132, and 1132 >> 8 = 4 has 3 bits, so the mantissa is
    // (1132 >> 6) & 15 = 1 and the code is ~0x31 = 0xCE.
    for (int top = magnitude >> 8; top != 0; top >>= 1) ++exponent;
    const int mantissa = (magnitude >> (exponent + 3)) & 0x0F;
    return static_cast<unsigned char>(~(sign | (exponent << 4) | mantissa));
}

Conversion wav2au(const std::string& wav, const std::string& name) {
    Conversion result;
    Sound sound;
    Outcome outcome = load(wav, true, sound);
    // Only a failed walk is retried, with a fresh Sound. A fmt error fails the same way without
    // the walk, so it is not retried.
    if (outcome == Outcome::WalkFailed) {
        sound = Sound{};
        outcome = load(wav, false, sound);
    }
    if (outcome == Outcome::BadFormat) result.traces = {"Bad format: " + name};
    if (outcome != Outcome::Loaded) return result;
    reduceToOne(sound);
    if (!resampleTo8012(sound, result)) return result;
    result.au = writeAu(sound);
    result.converted = true;
    return result;
}

}  // namespace reference

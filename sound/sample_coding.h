// How a WAV file codes its samples, and each sample as the signed 16-bit
// value the mu-law encoder takes.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#include "support/byte_order.h"

enum class SampleCoding : std::uint8_t {
    Unsigned8,  // linear, 1 to 8 bits
    Signed16,   // linear, 9 to 16 bits
    Signed24,   // linear, 17 to 24 bits
    Signed32,   // linear, 25 to 32 bits
    Float32,
    Float64,
    ALaw,
    MuLaw,
};

// The "fmt " tags of the codings; the extensible format names its coding by
// the same tag in the first two bytes of its sub-format GUID.
namespace wave_tag {
constexpr std::uint16_t pcm = 1;
constexpr std::uint16_t ieeeFloat = 3;
constexpr std::uint16_t aLaw = 6;
constexpr std::uint16_t muLaw = 7;
constexpr std::uint16_t extensible = 0xFFFE;
}  // namespace wave_tag

// The coding of a tag (the sub-format's for the extensible format) at a
// sample width, or false for one that does not convert: compressed codings,
// floats of other widths, linear samples of 0 or over 32 bits.
bool codingOf(std::uint16_t tag, std::uint16_t bitsPerSample, SampleCoding* coding);

// Bytes of one sample.
constexpr std::int32_t sampleWidth(SampleCoding coding) {
    switch (coding) {
        case SampleCoding::Signed16: return 2;
        case SampleCoding::Signed24: return 3;
        case SampleCoding::Signed32:
        case SampleCoding::Float32: return 4;
        case SampleCoding::Float64: return 8;
        default: return 1;
    }
}
constexpr std::int32_t widestSample = 8;

namespace sample_detail {

constexpr std::int32_t signed16(const std::uint8_t* at) { return static_cast<std::int16_t>(byte_order::readLe16(at)); }

// x * 32768 rounded down, held to the 16-bit range; NaN is silence.
template <typename Real>
constexpr std::int32_t scaledDown(Real x) {
    if (x != x) return 0;
    const Real scaled = x * Real{32768};
    if (scaled <= Real{-32768}) return -32768;
    if (scaled >= Real{32767}) return 32767;
    // Toward zero, then one down for a negative fraction; without a branch,
    // which half the samples of any sound would take.
    const auto whole = static_cast<std::int32_t>(scaled);
    return whole - static_cast<std::int32_t>(static_cast<Real>(whole) > scaled);
}

// G.711 expansion to 16-bit linear, as the widely used reference tables
// give it (mu-law up to ±32124, A-law up to ±32256).
constexpr std::int16_t muLawExpanded(std::uint8_t code) {
    const int u = ~code & 0xFF;
    const int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return static_cast<std::int16_t>((u & 0x80) != 0 ? 0x84 - t : t - 0x84);
}
constexpr std::int16_t aLawExpanded(std::uint8_t code) {
    const int a = code ^ 0x55;
    const int segment = (a & 0x70) >> 4;
    int t = ((a & 0x0F) << 4) + (segment == 0 ? 8 : 0x108);
    if (segment > 1) t <<= segment - 1;
    return static_cast<std::int16_t>((a & 0x80) != 0 ? t : -t);
}

struct ExpansionTables {
    std::int16_t muLaw[256];
    std::int16_t aLaw[256];
    constexpr ExpansionTables() : muLaw(), aLaw() {
        for (int code = 0; code < 256; ++code) {
            muLaw[code] = muLawExpanded(static_cast<std::uint8_t>(code));
            aLaw[code] = aLawExpanded(static_cast<std::uint8_t>(code));
        }
    }
};
inline constexpr ExpansionTables expansions;

}  // namespace sample_detail

// One sample from its sampleWidth(coding) bytes. Wider linear samples keep
// their top 16 bits (an arithmetic shift), which are their last two bytes.
inline std::int32_t sampleValue(SampleCoding coding, const std::uint8_t* at) {
    using namespace sample_detail;
    switch (coding) {
        case SampleCoding::Unsigned8: return (at[0] - 128) * 256;
        case SampleCoding::Signed16: return signed16(at);
        case SampleCoding::Signed24: return signed16(at + 1);
        case SampleCoding::Signed32: return signed16(at + 2);
        case SampleCoding::Float32: return scaledDown(std::bit_cast<float>(byte_order::readLe32(at)));
        case SampleCoding::Float64: {
            const std::uint64_t low = byte_order::readLe32(at), high = byte_order::readLe32(at + 4);
            return scaledDown(std::bit_cast<double>(low | high << 32));
        }
        case SampleCoding::ALaw: return expansions.aLaw[at[0]];
        case SampleCoding::MuLaw: return expansions.muLaw[at[0]];
    }
    return 0;
}

// Calls loop with the coding as a compile-time constant (its `value`), so a
// loop over many samples is made once for each coding.
template <typename Loop>
void withCoding(SampleCoding coding, Loop&& loop) {
    using C = SampleCoding;
    switch (coding) {
        case C::Unsigned8: return loop(std::integral_constant<C, C::Unsigned8>{});
        case C::Signed16: return loop(std::integral_constant<C, C::Signed16>{});
        case C::Signed24: return loop(std::integral_constant<C, C::Signed24>{});
        case C::Signed32: return loop(std::integral_constant<C, C::Signed32>{});
        case C::Float32: return loop(std::integral_constant<C, C::Float32>{});
        case C::Float64: return loop(std::integral_constant<C, C::Float64>{});
        case C::ALaw: return loop(std::integral_constant<C, C::ALaw>{});
        case C::MuLaw: return loop(std::integral_constant<C, C::MuLaw>{});
    }
}

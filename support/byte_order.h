// Little-endian fields, as GIF and WAV files store their numbers.
#pragma once

#include <cstdint>

namespace byte_order {

// at[0] is the low byte, so the bytes 0x34 0x12 give 0x1234.
inline constexpr std::uint16_t readLe16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline constexpr std::uint32_t readLe32(const std::uint8_t* at) {
    // Each byte is widened to unsigned 32 bits before its shift, so a top byte of 0x80 or above
    // shifted by 24 cannot overflow a signed int.
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
// The low 32-bit word comes first, as the stored bytes do.
inline constexpr std::uint64_t readLe64(const std::uint8_t* at) {
    return static_cast<std::uint64_t>(readLe32(at)) | static_cast<std::uint64_t>(readLe32(at + 4)) << 32;
}
// Stores the low byte first, so readLe16 reads the same value back.
inline constexpr void storeLe16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace byte_order

/*
 * Computes the format's block checksum and fills in a CFDATA header whose sizes and checksum match
 * the payload after its reserve.
 */
#include "platform/cabinet_library/format.h"

#include <cstring>

namespace fci {

std::uint32_t checksum(const unsigned char* bytes, std::size_t count, std::uint32_t seed) {
    std::uint32_t sum = seed;
    std::size_t words = count / 4;
    for (std::size_t i = 0; i < words; ++i, bytes += 4)
        sum ^= static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
               static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    std::uint32_t rest = 0;
    // Leftover bytes go highest first: of 6 bytes, the fifth lands at bit 8, the sixth at bit 0.
    switch (count % 4) {
        case 3: rest |= static_cast<std::uint32_t>(*bytes++) << 16; [[fallthrough]];
        case 2: rest |= static_cast<std::uint32_t>(*bytes++) << 8; [[fallthrough]];
        case 1: rest |= *bytes; break;
        default: break;
    }
    return sum ^ rest;
}

void sealBlock(unsigned char* header, unsigned reserve, unsigned payloadSize, unsigned uncompressed) {
    put16(header + cfdataCompressedSize, payloadSize);
    put16(header + cfdataUncompressedSize, uncompressed);
    std::memset(header + cfdataSize, 0, reserve);
    const unsigned char* payload = header + cfdataSize + reserve;
    // Checksums the payload, then seeds that into the 4 size bytes written above, which must come
    // first.
    put32(header + cfdataCheckSum, checksum(header + cfdataCompressedSize, 4, checksum(payload, payloadSize, 0)));
}

}  // namespace fci

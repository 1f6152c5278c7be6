// The cabinet format's records (version 1.3) as this library writes them:
// field offsets, the limits readers hold writers to, and the block checksum.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/cabinet_library/fci.h"

namespace fci {

// Offsets inside each record, as the format lays them out.
constexpr unsigned cfheadSignature = 0x00;      // "MSCF"
constexpr unsigned cfheadCabinetSize = 0x08;
constexpr unsigned cfheadFileOffset = 0x10;
constexpr unsigned cfheadMinorVersion = 0x18;
constexpr unsigned cfheadMajorVersion = 0x19;
constexpr unsigned cfheadNumFolders = 0x1A;
constexpr unsigned cfheadNumFiles = 0x1C;
constexpr unsigned cfheadFlags = 0x1E;
constexpr unsigned cfheadSetID = 0x20;
constexpr unsigned cfheadCabinetIndex = 0x22;
constexpr unsigned cfheadSize = 0x24;
constexpr unsigned cfheadextHeaderReserved = 0x00;  // present only with cfheadRESERVE_PRESENT
constexpr unsigned cfheadextFolderReserved = 0x02;
constexpr unsigned cfheadextDataReserved = 0x03;
constexpr unsigned cfheadextSize = 0x04;
constexpr unsigned cffoldDataOffset = 0x00;
constexpr unsigned cffoldNumBlocks = 0x04;
constexpr unsigned cffoldCompType = 0x06;
constexpr unsigned cffoldSize = 0x08;
constexpr unsigned cffileUncompressedSize = 0x00;
constexpr unsigned cffileFolderOffset = 0x04;
constexpr unsigned cffileFolderIndex = 0x08;
constexpr unsigned cffileDate = 0x0A;
constexpr unsigned cffileTime = 0x0C;
constexpr unsigned cffileAttribs = 0x0E;
constexpr unsigned cffileSize = 0x10;
constexpr unsigned cfdataCheckSum = 0x00;
constexpr unsigned cfdataCompressedSize = 0x04;
constexpr unsigned cfdataUncompressedSize = 0x06;
constexpr unsigned cfdataSize = 0x08;
constexpr unsigned cfheadRESERVE_PRESENT = 0x0004;

// Limits, and why.
constexpr unsigned blockSize = 32768;              // MSZIP: uncompressed bytes per CFDATA block
constexpr unsigned maxBlocks = 65535;              // CFFOLDER.cCFData is 16 bits
constexpr std::uint64_t maxFolderBytes = std::uint64_t{blockSize} * maxBlocks;  // readers refuse more
// CFFILE.iFolder 0xFFFD to 0xFFFF mark files continued across cabinets:
// a file in a 65534th folder would be read as one.
constexpr unsigned maxFolders = 65533;
constexpr unsigned maxFiles = 65535;               // CFHEADER.cFiles is 16 bits
constexpr std::size_t maxNameBytes = CB_MAX_FILENAME - 1;  // readers take names of at most 255 bytes
constexpr unsigned maxHeaderReserve = 60000;       // the format's bound on abReserve
constexpr unsigned maxEntryReserve = 255;          // cbCFFolder and cbCFData are 8 bits
constexpr unsigned compressedMax = blockSize + 6144;  // readers' input buffer for one block
constexpr std::uint64_t maxCabinetBytes = 0xFFFFFFFFu;  // CFHEADER.cbCabinet is 32 bits

inline void put16(unsigned char* at, unsigned value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

inline void put32(unsigned char* at, std::uint32_t value) {
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

// The format's block checksum: little-endian words XORed, with the 1-3 bytes
// left over taken first byte highest.
std::uint32_t checksum(const unsigned char* bytes, std::size_t count, std::uint32_t seed);

// Fills in the CFDATA header before a payload: sizes, reserve, checksum.
void sealBlock(unsigned char* header, unsigned reserve, unsigned payloadSize, unsigned uncompressed);

}  // namespace fci

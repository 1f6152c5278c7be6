#include "platform/cabinet_library/mszip.h"

#include <cstdint>
#include <cstring>

#include "platform/cabinet_library/format.h"

namespace fci {

namespace {

// Raw stream, full window, the level the benchmarks chose.
constexpr int deflateLevel = 6;
constexpr int deflateWindowBits = -15;
constexpr int deflateMemLevel = 8;
// Ends each block's deflate data: a final, empty block with fixed codes.
constexpr unsigned char finalEmptyBlock[2] = {0x03, 0x00};

voidpf zipAlloc(voidpf opaque, uInt items, uInt size) {
    auto* coder = static_cast<BlockCoder*>(opaque);
    std::uint64_t bytes = std::uint64_t{items} * size;
    if (bytes == 0 || bytes > 0xFFFFFFFFu) return nullptr;
    return coder->alloc(static_cast<ULONG>(bytes));
}

void zipFree(voidpf opaque, voidpf address) { static_cast<BlockCoder*>(opaque)->release(address); }

}  // namespace

int openCoder(BlockCoder& coder, PFNFCIALLOC alloc, PFNFCIFREE release) {
    coder.alloc = alloc;
    coder.release = release;
    coder.zip.zalloc = zipAlloc;
    coder.zip.zfree = zipFree;
    coder.zip.opaque = &coder;
    int result = deflateInit2(&coder.zip, deflateLevel, Z_DEFLATED, deflateWindowBits, deflateMemLevel,
                              Z_DEFAULT_STRATEGY);
    coder.ready = result == Z_OK;
    if (coder.ready) return FCIERR_NONE;
    return result == Z_MEM_ERROR ? FCIERR_ALLOC_FAIL : FCIERR_MCI_FAIL;
}

void closeCoder(BlockCoder& coder) {
    if (coder.ready) deflateEnd(&coder.zip);
    coder.ready = false;
}

bool restartCoder(BlockCoder& coder) { return deflateReset(&coder.zip) == Z_OK; }

bool primeCoder(BlockCoder& coder, const unsigned char* history, unsigned historyUsed) {
    if (deflateReset(&coder.zip) != Z_OK) return false;
    return historyUsed == 0 || deflateSetDictionary(&coder.zip, history, historyUsed) == Z_OK;
}

// A sync flush ends the data on a byte boundary and keeps the history for
// the next block, which the format requires; the empty final block then
// closes this block's deflate stream.
bool codeBlock(BlockCoder& coder, const unsigned char* input, unsigned inputUsed, unsigned char* payload,
               unsigned& payloadSize) {
    z_stream& zip = coder.zip;
    payload[0] = 'C';
    payload[1] = 'K';
    zip.next_in = const_cast<unsigned char*>(input);
    zip.avail_in = inputUsed;
    zip.next_out = payload + 2;
    zip.avail_out = compressedMax - 2 - sizeof finalEmptyBlock;
    int result = deflate(&zip, Z_SYNC_FLUSH);
    if (result != Z_OK || zip.avail_in != 0 || zip.avail_out == 0) return false;
    payloadSize = static_cast<unsigned>(zip.next_out - payload);
    std::memcpy(payload + payloadSize, finalEmptyBlock, sizeof finalEmptyBlock);
    payloadSize += sizeof finalEmptyBlock;
    return true;
}

}  // namespace fci

/*
 * Makes MSZIP payloads with libdeflate: openCoder sets up a compressor in memory from the client's
 * callback, codeBlock codes each block after its history, and closeCoder gives the memory back.
 */
#include "platform/cabinet_library/mszip.h"

#include <libdeflate.h>

#include "platform/cabinet_library/format.h"

namespace fci {

namespace {

// The fastest level that keeps every tree of the benchmark within 0.95 of
// gcab's size (level 5 gives 0.975 on small text); the README has the figures.
constexpr int deflateLevel = 6;

}  // namespace

int openCoder(BlockCoder& coder, PFNFCIALLOC alloc, PFNFCIFREE release) {
    coder.compressor = nullptr;
    coder.release = release;
    std::size_t bytes = libdeflate_compressor_memory(deflateLevel);
    // A size of 0 or beyond ULONG counts as an allocation failure.
    coder.memory = bytes != 0 && bytes <= 0xFFFFFFFFu ? alloc(static_cast<ULONG>(bytes)) : nullptr;
    if (coder.memory == nullptr) return FCIERR_ALLOC_FAIL;
    coder.compressor = libdeflate_init_compressor(coder.memory, bytes, deflateLevel);
    if (coder.compressor != nullptr) return FCIERR_NONE;
    // Gives the memory back and leaves both pointers null.
    closeCoder(coder);
    return FCIERR_MCI_FAIL;
}

void closeCoder(BlockCoder& coder) {
    if (coder.memory != nullptr) coder.release(coder.memory);
    coder.memory = nullptr;
    coder.compressor = nullptr;
}

bool codeBlock(BlockCoder& coder, const unsigned char* input, unsigned inputUsed, unsigned historyUsed,
               unsigned char* payload, unsigned& payloadSize) {
    payload[0] = 'C';
    payload[1] = 'K';
    // The 2 signature bytes count against compressedMax, so the whole payload fits a reader's
    // buffer; libdeflate returns 0 when the stream does not fit.
    std::size_t size = libdeflate_deflate_compress_with_history(coder.compressor, input, inputUsed, historyUsed,
                                                                payload + 2, compressedMax - 2);
    if (size == 0) return false;
    payloadSize = static_cast<unsigned>(size + 2);
    return true;
}

}  // namespace fci

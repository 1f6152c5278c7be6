// The MSZIP block coder: each CFDATA block's data is "CK" and a deflate
// stream of its own, whose last deflate block is marked final, so it ends on
// a byte boundary; its matches may reach back into the folder's 32 KiB
// before the block, which a reader keeps from block to block. A block's
// bytes therefore depend only on its input and the input before it, not
// on the blocks coded before by the same coder.
#pragma once

#include "platform/cabinet_library/fci.h"

struct libdeflate_compressor;

namespace fci {

// A compressor in memory taken from the client's allocation callback.
struct BlockCoder {
    libdeflate_compressor* compressor;
    void* memory;
    PFNFCIFREE release;
};

// FCIERR_NONE, or the error the coder could not be made with.
int openCoder(BlockCoder& coder, PFNFCIALLOC alloc, PFNFCIFREE release);
void closeCoder(BlockCoder& coder);

// Codes one block's input into payload (room for compressedMax bytes). The
// historyUsed bytes just before input in memory are the folder's input
// before the block. False when it does not fit a reader's block buffer.
bool codeBlock(BlockCoder& coder, const unsigned char* input, unsigned inputUsed, unsigned historyUsed,
               unsigned char* payload, unsigned& payloadSize);

}  // namespace fci

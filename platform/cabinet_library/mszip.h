// The MSZIP block coder: each CFDATA block's data is "CK" and a deflate
// stream that ends on a byte boundary, with the folder's history before the
// block at hand for its matches.
#pragma once

#include <zlib.h>

#include "platform/cabinet_library/fci.h"

namespace fci {

// One deflate stream; its memory comes from the client's callbacks.
struct BlockCoder {
    z_stream zip;
    PFNFCIALLOC alloc;
    PFNFCIFREE release;
    bool ready;
};

// FCIERR_NONE, or the error the stream could not be made with. The coder
// must stay where it is while open.
int openCoder(BlockCoder& coder, PFNFCIALLOC alloc, PFNFCIFREE release);
void closeCoder(BlockCoder& coder);

// A new folder: no history.
bool restartCoder(BlockCoder& coder);
// History taken from the bytes before the blocks to come, as if the coder
// had just coded them.
bool primeCoder(BlockCoder& coder, const unsigned char* history, unsigned historyUsed);

// Codes one block's input into payload (room for compressedMax bytes),
// keeping its history for the next. False when it does not fit a reader's
// block buffer.
bool codeBlock(BlockCoder& coder, const unsigned char* input, unsigned inputUsed, unsigned char* payload,
               unsigned& payloadSize);

}  // namespace fci

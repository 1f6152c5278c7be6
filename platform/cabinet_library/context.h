// What an FCI context holds while a cabinet is built, and the services its
// parts share: errors, whole reads and writes through the client's
// callbacks, the temporary files, and the folder's blocks as they are
// written. Nothing here allocates or touches a file except through the
// client's callbacks.
#pragma once

#include <cstdint>

#include "platform/cabinet_library/fci.h"
#include "platform/cabinet_library/mszip.h"

#define FCI_EXPORT extern "C" __attribute__((visibility("default")))

namespace fci {

constexpr std::uint32_t contextMagic = 0x49434646;  // "FFCI"

// Run-time library numbering, which the file callbacks take.
constexpr int oRdWr = 0x0002;
constexpr int oCreat = 0x0100;
constexpr int oTrunc = 0x0200;
constexpr int oExcl = 0x0400;
constexpr int oBinary = 0x8000;
constexpr int sIRead = 0x0100;
constexpr int sIWrite = 0x0080;
constexpr int seekSet = 0;
constexpr int seekEnd = 2;

struct TempFile {
    char name[CB_MAX_FILENAME];
    INT_PTR handle;
    std::uint64_t size;  // bytes that belong to the cabinet being built
};

struct FolderRecord {
    std::uint64_t dataStart;  // offset in the data temporary file
    std::uint32_t blocks;
    TCOMP type;
};

struct Pool;

struct Context {
    std::uint32_t magic;
    ERF* erf;
    PFNFCIFILEPLACED placed;
    PFNFCIALLOC alloc;
    PFNFCIFREE release;
    PFNFCIOPEN open;
    PFNFCIREAD read;
    PFNFCIWRITE write;
    PFNFCICLOSE close;
    PFNFCISEEK seek;
    PFNFCIDELETE remove;
    PFNFCIGETTEMPFILE tempName;
    void* pv;
    CCAB ccab;
    int failedWith;  // once a call failed, the context only reports it again

    TempFile files;  // CFFILE records
    TempFile data;   // CFDATA blocks
    std::uint32_t fileCount;

    FolderRecord* folders;
    std::uint32_t folderCount;
    std::uint32_t folderCapacity;

    // The folder being filled.
    bool folderOpen;
    TCOMP folderType;
    std::uint64_t folderBytes;       // uncompressed, passed on from the input buffer
    std::uint64_t folderCompressed;  // bytes in the data file, headers included
    std::uint32_t folderBlocks;

    // 2 * blockSize bytes: the folder's block before the one being filled
    // (its previousUsed bytes end where input begins: a block's history),
    // then input, the block being filled.
    unsigned char* window;
    unsigned char* input;
    unsigned inputUsed;
    unsigned previousUsed;
    unsigned char* output;    // cfdataSize + reserve + compressedMax
    BlockCoder coder;         // the caller's, for the blocks it compresses itself

    bool folderOnWorkers;
    Pool* pool;
    bool noWorkers;  // none could be started: the caller compresses from now on
};

void setError(Context* cx, int code, int type = 0);
void* allocZeroed(Context* cx, std::size_t bytes);

// Whole writes and reads through the callbacks.
bool writeAll(Context* cx, INT_PTR handle, const void* bytes, UINT count, int* err);
bool readAll(Context* cx, INT_PTR handle, void* bytes, UINT count, int* err);

bool openTemp(Context* cx, TempFile& temp);
void dropTemp(Context* cx, TempFile& temp);
bool appendTemp(Context* cx, TempFile& temp, const void* bytes, UINT count);

// True, with the error set, when a callback answered -1.
bool abortRequested(Context* cx, long answer);

// Appends one sealed block to the folder's data and reports it.
bool appendBlock(Context* cx, PFNFCISTATUS status, const unsigned char* header, unsigned payloadSize,
                 unsigned uncompressed);

// The input buffer's block has gone on to be compressed: it moves to just
// before the input buffer, as the history of the next block.
void passInput(Context* cx);

}  // namespace fci

/*
 * Holds the shared bookkeeping of a cabinet build. Failures go to the client's ERF and stay in the
 * context, and memory and file access go only through the client's callbacks. Sealed blocks are
 * appended to the data temporary file and counted toward the open folder, and passInput then moves
 * their input into place as history for the next block.
 */
#include "platform/cabinet_library/context.h"

#include <cstring>

#include "platform/cabinet_library/format.h"

namespace fci {

void setError(Context* cx, int code, int type) {
    if (cx->erf != nullptr) {
        cx->erf->erfOper = code;
        cx->erf->erfType = type;
        cx->erf->fError = 1;
    }
    // Recorded even without an ERF, so every later call on the context reports this code again.
    cx->failedWith = code;
}

void* allocZeroed(Context* cx, std::size_t bytes) {
    void* block = cx->alloc(static_cast<ULONG>(bytes));
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

bool writeAll(Context* cx, INT_PTR handle, const void* bytes, UINT count, int* err) {
    if (count == 0) return true;
    return cx->write(handle, const_cast<void*>(bytes), count, err, cx->pv) == count;
}

bool readAll(Context* cx, INT_PTR handle, void* bytes, UINT count, int* err) {
    if (count == 0) return true;
    return cx->read(handle, bytes, count, err, cx->pv) == count;
}

bool openTemp(Context* cx, TempFile& temp) {
    temp.handle = -1;
    temp.size = 0;
    std::memset(temp.name, 0, sizeof temp.name);
    // The name must be non-empty and end within the buffer; otherwise it is treated as no name at
    // all.
    if (!cx->tempName(temp.name, sizeof temp.name, cx->pv) || temp.name[0] == '\0' ||
        std::memchr(temp.name, 0, sizeof temp.name) == nullptr) {
        temp.name[0] = '\0';
        setError(cx, FCIERR_TEMP_FILE);
        return false;
    }
    int err = 0;
    // The exclusive flag makes the open fail on an existing file instead of reusing it.
    temp.handle = cx->open(temp.name, oRdWr | oCreat | oExcl | oBinary, sIRead | sIWrite, &err, cx->pv);
    if (temp.handle == -1) {
        temp.name[0] = '\0';
        setError(cx, FCIERR_TEMP_FILE, err);
        return false;
    }
    return true;
}

void dropTemp(Context* cx, TempFile& temp) {
    int err = 0;
    if (temp.handle != -1) cx->close(temp.handle, &err, cx->pv);
    // Clearing handle and name makes a repeated drop do nothing.
    temp.handle = -1;
    if (temp.name[0] != '\0') cx->remove(temp.name, &err, cx->pv);
    temp.name[0] = '\0';
}

bool appendTemp(Context* cx, TempFile& temp, const void* bytes, UINT count) {
    int err = 0;
    if (!writeAll(cx, temp.handle, bytes, count, &err)) {
        setError(cx, FCIERR_TEMP_FILE, err);
        return false;
    }
    temp.size += count;
    return true;
}

bool abortRequested(Context* cx, long answer) {
    if (answer != -1) return false;
    setError(cx, FCIERR_USER_ABORT);
    return true;
}

bool appendBlock(Context* cx, PFNFCISTATUS status, const unsigned char* header, unsigned payloadSize,
                 unsigned uncompressed) {
    // Incompressible MSZIP data fails only when the client asked for that.
    if (cx->ccab.fFailOnIncompressible && (cx->folderType & tcompMASK_TYPE) == tcompTYPE_MSZIP &&
        payloadSize >= uncompressed) {
        setError(cx, FCIERR_MCI_FAIL);
        return false;
    }
    unsigned total = cfdataSize + cx->ccab.cbReserveCFData + payloadSize;
    if (!appendTemp(cx, cx->data, header, total)) return false;
    cx->folderBlocks += 1;
    // Headers count here, so endFolder can subtract this from data.size to find the folder's first
    // block.
    cx->folderCompressed += total;
    if (status != nullptr && abortRequested(cx, status(statusFile, payloadSize, uncompressed, cx->pv))) return false;
    return true;
}

void passInput(Context* cx) {
    cx->folderBytes += cx->inputUsed;
    // Source and target never overlap: input starts blockSize bytes into the window, so 100 used
    // bytes go to input - 100 and end just where input begins.
    std::memcpy(cx->input - cx->inputUsed, cx->input, cx->inputUsed);
    cx->previousUsed = cx->inputUsed;
    cx->inputUsed = 0;
}

}  // namespace fci

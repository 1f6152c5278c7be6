// The FCI entry points: a cabinet is assembled in two temporary files, one
// for the file entries and one for the data blocks of every folder, and
// written out when it is flushed: header, folder entries, file entries,
// data. Files are cut into blocks here; the caller's coder compresses a
// folder's first block, the worker pool the rest when there are workers.
#include "platform/cabinet_library/fci.h"

#include <cstring>

#include "platform/cabinet_library/context.h"
#include "platform/cabinet_library/format.h"
#include "platform/cabinet_library/mszip.h"
#include "platform/cabinet_library/workers.h"

namespace fci {

namespace {

Context* contextOf(HFCI hfci) {
    auto* cx = static_cast<Context*>(hfci);
    if (cx == nullptr || cx->magic != contextMagic) return nullptr;
    if (cx->failedWith != FCIERR_NONE) {
        setError(cx, cx->failedWith, cx->erf != nullptr ? cx->erf->erfType : 0);
        return nullptr;
    }
    return cx;
}

// Compresses the input buffer on the caller's thread and writes the block.
bool writeBlock(Context* cx, PFNFCISTATUS status) {
    if (cx->inputUsed == 0) return true;
    unsigned reserve = cx->ccab.cbReserveCFData;
    unsigned char* header = cx->output;
    unsigned char* payload = header + cfdataSize + reserve;
    unsigned payloadSize;
    if ((cx->folderType & tcompMASK_TYPE) == tcompTYPE_MSZIP) {
        if (!codeBlock(cx->coder, cx->input, cx->inputUsed, cx->previousUsed, payload, payloadSize)) {
            setError(cx, FCIERR_MCI_FAIL);
            return false;
        }
    } else {
        std::memcpy(payload, cx->input, cx->inputUsed);
        payloadSize = cx->inputUsed;
    }
    unsigned uncompressed = cx->inputUsed;
    sealBlock(header, reserve, payloadSize, uncompressed);
    passInput(cx);
    return appendBlock(cx, status, header, payloadSize, uncompressed);
}

// A full or final block of the folder. The first block of a folder is
// compressed by the caller; from the second on, the workers take them when
// there are any.
bool emitBlock(Context* cx, PFNFCISTATUS status) {
    if (cx->inputUsed == 0) return true;
    if (!cx->folderOnWorkers && cx->folderBytes != 0 && !cx->noWorkers &&
        (cx->folderType & tcompMASK_TYPE) == tcompTYPE_MSZIP) {
        if (cx->pool == nullptr) {
            PoolStart start = startPool(cx);
            if (start == PoolStart::failed) return false;
            if (start == PoolStart::unavailable) cx->noWorkers = true;
        }
        cx->folderOnWorkers = cx->pool != nullptr;
    }
    return cx->folderOnWorkers ? handToWorkers(cx, status) : writeBlock(cx, status);
}

bool beginFolder(Context* cx, TCOMP type) {
    if (cx->folderCount >= maxFolders) {
        setError(cx, FCIERR_CAB_FORMAT_LIMIT);
        return false;
    }
    cx->folderOpen = true;
    cx->folderType = type;
    cx->folderBytes = 0;
    cx->folderCompressed = 0;
    cx->folderBlocks = 0;
    cx->folderOnWorkers = false;
    cx->inputUsed = 0;
    cx->previousUsed = 0;
    return true;
}

bool folderHasData(const Context* cx) { return cx->folderBytes + cx->inputUsed != 0; }

// A folder without data (nothing added, or only empty files) is not ended
// before the cabinet's end: with no blocks it would start where the next
// folder starts, which libarchive takes for a damaged header. The files
// after it join it instead, which no reader can tell apart.
bool endFolder(Context* cx, PFNFCISTATUS status, bool lastOfCabinet = false) {
    if (!cx->folderOpen || (!lastOfCabinet && !folderHasData(cx))) return true;
    if (!emitBlock(cx, status) || !writeAllInFlight(cx, status)) return false;
    if (cx->folderCount == cx->folderCapacity) {
        std::uint32_t capacity = cx->folderCapacity == 0 ? 16 : cx->folderCapacity * 2;
        if (capacity > maxFolders) capacity = maxFolders;
        auto* grown = static_cast<FolderRecord*>(cx->alloc(static_cast<ULONG>(capacity * sizeof(FolderRecord))));
        if (grown == nullptr) {
            setError(cx, FCIERR_ALLOC_FAIL);
            return false;
        }
        if (cx->folders != nullptr) {
            std::memcpy(grown, cx->folders, cx->folderCount * sizeof(FolderRecord));
            cx->release(cx->folders);
        }
        cx->folders = grown;
        cx->folderCapacity = capacity;
    }
    FolderRecord& folder = cx->folders[cx->folderCount++];
    folder.dataStart = cx->data.size - cx->folderCompressed;
    folder.blocks = cx->folderBlocks;
    folder.type = cx->folderType;
    cx->folderOpen = false;
    ULONG size = cx->folderCompressed > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<ULONG>(cx->folderCompressed);
    if (status != nullptr && abortRequested(cx, status(statusFolder, size, size, cx->pv))) return false;
    return true;
}

bool isPlainAscii(const char* name) {
    for (const char* c = name; *c != '\0'; ++c)
        if (static_cast<unsigned char>(*c) >= 0x80) return false;
    return true;
}

void releaseAll(Context* cx) {
    stopPool(cx);
    dropTemp(cx, cx->files);
    dropTemp(cx, cx->data);
    closeCoder(cx->coder);
    if (cx->folders != nullptr) cx->release(cx->folders);
    cx->folders = nullptr;
    if (cx->output != nullptr) cx->release(cx->output);
    cx->output = nullptr;
    if (cx->window != nullptr) cx->release(cx->window);
    cx->window = nullptr;
    cx->input = nullptr;
    cx->magic = 0;
    PFNFCIFREE release = cx->release;
    release(cx);
}

// Copies bytes [0, size) of a temporary file into the cabinet.
bool copyTemp(Context* cx, TempFile& temp, INT_PTR cabinet, int* err) {
    int tempErr = 0;
    if (cx->seek(temp.handle, 0, seekSet, &tempErr, cx->pv) != 0) {
        setError(cx, FCIERR_TEMP_FILE, tempErr);
        return false;
    }
    std::uint64_t left = temp.size;
    unsigned chunk = cfdataSize + cx->ccab.cbReserveCFData + compressedMax;
    while (left > 0) {
        UINT count = left < chunk ? static_cast<UINT>(left) : chunk;
        if (!readAll(cx, temp.handle, cx->output, count, &tempErr)) {
            setError(cx, FCIERR_TEMP_FILE, tempErr);
            return false;
        }
        if (!writeAll(cx, cabinet, cx->output, count, err)) {
            setError(cx, FCIERR_CAB_FILE, *err);
            return false;
        }
        left -= count;
    }
    // Later appends for a following cabinet start at the beginning again.
    if (cx->seek(temp.handle, 0, seekSet, &tempErr, cx->pv) != 0) {
        setError(cx, FCIERR_TEMP_FILE, tempErr);
        return false;
    }
    return true;
}

bool writeCabinet(Context* cx, PFNFCISTATUS status) {
    bool reserved = cx->ccab.cbReserveCFHeader != 0 || cx->ccab.cbReserveCFFolder != 0 || cx->ccab.cbReserveCFData != 0;
    std::uint64_t headerBytes = cfheadSize + (reserved ? cfheadextSize + cx->ccab.cbReserveCFHeader : 0);
    std::uint64_t folderEntryBytes = cffoldSize + cx->ccab.cbReserveCFFolder;
    std::uint64_t filesStart = headerBytes + folderEntryBytes * cx->folderCount;
    std::uint64_t dataStart = filesStart + cx->files.size;
    std::uint64_t total = dataStart + cx->data.size;
    std::uint64_t limit = cx->ccab.cb != 0 && cx->ccab.cb < maxCabinetBytes ? cx->ccab.cb : maxCabinetBytes;
    if (total > limit) {  // one cabinet only: no spanning
        setError(cx, FCIERR_CAB_FORMAT_LIMIT);
        return false;
    }
    if (status != nullptr &&
        abortRequested(cx, status(statusCabinet, static_cast<ULONG>(total), static_cast<ULONG>(total), cx->pv)))
        return false;

    char path[CB_MAX_CAB_PATH + CB_MAX_CABINET_NAME];
    std::size_t pathLength = strnlen(cx->ccab.szCabPath, CB_MAX_CAB_PATH - 1);
    std::size_t nameLength = strnlen(cx->ccab.szCab, CB_MAX_CABINET_NAME - 1);
    std::memcpy(path, cx->ccab.szCabPath, pathLength);
    std::memcpy(path + pathLength, cx->ccab.szCab, nameLength);
    path[pathLength + nameLength] = '\0';

    int err = 0;
    INT_PTR cabinet = cx->open(path, oRdWr | oCreat | oTrunc | oBinary, sIRead | sIWrite, &err, cx->pv);
    if (cabinet == -1) {
        setError(cx, FCIERR_CAB_FILE, err);
        return false;
    }

    // The output buffer is free between blocks; the header fits it easily.
    unsigned char* head = cx->output;
    std::memset(head, 0, static_cast<std::size_t>(headerBytes));
    std::memcpy(head + cfheadSignature, "MSCF", 4);
    put32(head + cfheadCabinetSize, static_cast<std::uint32_t>(total));
    put32(head + cfheadFileOffset, static_cast<std::uint32_t>(filesStart));
    head[cfheadMinorVersion] = 3;
    head[cfheadMajorVersion] = 1;
    put16(head + cfheadNumFolders, cx->folderCount);
    put16(head + cfheadNumFiles, cx->fileCount);
    put16(head + cfheadFlags, reserved ? cfheadRESERVE_PRESENT : 0);
    put16(head + cfheadSetID, cx->ccab.setID);
    put16(head + cfheadCabinetIndex, static_cast<unsigned>(cx->ccab.iCab > 0 ? cx->ccab.iCab - 1 : 0));
    if (reserved) {
        put16(head + cfheadSize + cfheadextHeaderReserved, cx->ccab.cbReserveCFHeader);
        head[cfheadSize + cfheadextFolderReserved] = static_cast<unsigned char>(cx->ccab.cbReserveCFFolder);
        head[cfheadSize + cfheadextDataReserved] = static_cast<unsigned char>(cx->ccab.cbReserveCFData);
    }
    bool ok = writeAll(cx, cabinet, head, static_cast<UINT>(headerBytes), &err);
    for (std::uint32_t i = 0; ok && i < cx->folderCount; ++i) {
        unsigned char entry[cffoldSize + maxEntryReserve] = {};
        put32(entry + cffoldDataOffset, static_cast<std::uint32_t>(dataStart + cx->folders[i].dataStart));
        put16(entry + cffoldNumBlocks, cx->folders[i].blocks);
        put16(entry + cffoldCompType, cx->folders[i].type);
        ok = writeAll(cx, cabinet, entry, static_cast<UINT>(folderEntryBytes), &err);
    }
    if (!ok) setError(cx, FCIERR_CAB_FILE, err);
    ok = ok && copyTemp(cx, cx->files, cabinet, &err) && copyTemp(cx, cx->data, cabinet, &err);
    int closeErr = 0;
    if (cx->close(cabinet, &closeErr, cx->pv) != 0 && ok) {
        setError(cx, FCIERR_CAB_FILE, closeErr);
        ok = false;
    }
    if (!ok) {
        int deleteErr = 0;
        cx->remove(path, &deleteErr, cx->pv);
        return false;
    }
    return true;
}

}  // namespace

}  // namespace fci

using namespace fci;

FCI_EXPORT HFCI FCICreate(PERF perf, PFNFCIFILEPLACED pfnfcifp, PFNFCIALLOC pfna, PFNFCIFREE pfnf,
                          PFNFCIOPEN pfnopen, PFNFCIREAD pfnread, PFNFCIWRITE pfnwrite, PFNFCICLOSE pfnclose,
                          PFNFCISEEK pfnseek, PFNFCIDELETE pfndelete, PFNFCIGETTEMPFILE pfnfcigtf, PCCAB pccab,
                          void* pv) {
    if (perf != nullptr) *perf = ERF{FCIERR_NONE, 0, 0};
    if (pfnfcifp == nullptr || pfna == nullptr || pfnf == nullptr || pfnopen == nullptr || pfnread == nullptr ||
        pfnwrite == nullptr || pfnclose == nullptr || pfnseek == nullptr || pfndelete == nullptr ||
        pfnfcigtf == nullptr || pccab == nullptr) {
        if (perf != nullptr) *perf = ERF{FCIERR_CAB_FILE, 0, 1};  // nothing to make a cabinet with
        return nullptr;
    }
    auto* cx = static_cast<Context*>(pfna(sizeof(Context)));
    if (cx == nullptr) {
        if (perf != nullptr) *perf = ERF{FCIERR_ALLOC_FAIL, 0, 1};
        return nullptr;
    }
    std::memset(cx, 0, sizeof *cx);
    cx->magic = contextMagic;
    cx->erf = perf;
    cx->placed = pfnfcifp;
    cx->alloc = pfna;
    cx->release = pfnf;
    cx->open = pfnopen;
    cx->read = pfnread;
    cx->write = pfnwrite;
    cx->close = pfnclose;
    cx->seek = pfnseek;
    cx->remove = pfndelete;
    cx->tempName = pfnfcigtf;
    cx->pv = pv;
    cx->ccab = *pccab;
    cx->files.handle = -1;
    cx->data.handle = -1;
    if (cx->ccab.cbReserveCFHeader > maxHeaderReserve || cx->ccab.cbReserveCFFolder > maxEntryReserve ||
        cx->ccab.cbReserveCFData > maxEntryReserve) {
        setError(cx, FCIERR_CAB_FORMAT_LIMIT);
        releaseAll(cx);
        return nullptr;
    }
    // The output buffer holds one block, or the header with its reserve.
    std::size_t outputSize = cfdataSize + cx->ccab.cbReserveCFData + compressedMax;
    if (outputSize < cfheadSize + cfheadextSize + cx->ccab.cbReserveCFHeader)
        outputSize = cfheadSize + cfheadextSize + cx->ccab.cbReserveCFHeader;
    cx->window = static_cast<unsigned char*>(pfna(2 * blockSize));
    cx->input = cx->window != nullptr ? cx->window + blockSize : nullptr;
    cx->output = static_cast<unsigned char*>(pfna(static_cast<ULONG>(outputSize)));
    if (cx->window == nullptr || cx->output == nullptr) {
        setError(cx, FCIERR_ALLOC_FAIL);
        releaseAll(cx);
        return nullptr;
    }
    int opened = openCoder(cx->coder, pfna, pfnf);
    if (opened != FCIERR_NONE) {
        setError(cx, opened);
        releaseAll(cx);
        return nullptr;
    }
    if (!openTemp(cx, cx->files) || !openTemp(cx, cx->data)) {
        releaseAll(cx);
        return nullptr;
    }
    return cx;
}

namespace fci {

namespace {

bool addFile(Context* cx, char* pszSourceFile, char* pszFileName, BOOL fExecute, PFNFCISTATUS pfnfcis,
             PFNFCIGETOPENINFO pfnfcigoi, TCOMP typeCompress) {
    TCOMP type = typeCompress & tcompMASK_TYPE;
    if (type != tcompTYPE_NONE && type != tcompTYPE_MSZIP) {
        setError(cx, FCIERR_BAD_COMPR_TYPE);
        return false;
    }
    if (pszSourceFile == nullptr || pszFileName == nullptr || pfnfcigoi == nullptr) {
        setError(cx, FCIERR_OPEN_SRC);
        return false;
    }
    USHORT date = 0, time = 0, attribs = 0;
    int err = 0;
    INT_PTR source = pfnfcigoi(pszSourceFile, &date, &time, &attribs, &err, cx->pv);
    if (source == -1) {
        setError(cx, FCIERR_OPEN_SRC, err);
        return false;
    }
    std::size_t nameLength = std::strlen(pszFileName);
    bool ok = nameLength > 0 && nameLength <= maxNameBytes && cx->fileCount < maxFiles;
    if (!ok) setError(cx, FCIERR_CAB_FORMAT_LIMIT);
    // The size at the start is what is stored, even if the file grows.
    long end = ok ? cx->seek(source, 0, seekEnd, &err, cx->pv) : -1;
    if (ok && (end < 0 || cx->seek(source, 0, seekSet, &err, cx->pv) != 0)) {
        setError(cx, FCIERR_READ_SRC, err);
        ok = false;
    }
    auto size = static_cast<std::uint64_t>(end);
    if (ok && (size > maxFolderBytes || size > 0xFFFFFFFFu)) {
        setError(cx, FCIERR_CAB_FORMAT_LIMIT);
        ok = false;
    }
    // A file lies wholly in one folder: start a new folder when this one
    // cannot take it within the block limit, or compresses differently.
    if (ok && cx->folderOpen && !folderHasData(cx)) cx->folderType = typeCompress;  // nothing coded yet
    if (ok && cx->folderOpen &&
        (cx->folderType != typeCompress || cx->folderBytes + cx->inputUsed + size > maxFolderBytes))
        ok = endFolder(cx, pfnfcis);
    if (ok && !cx->folderOpen) ok = beginFolder(cx, typeCompress);
    std::uint64_t folderOffset = cx->folderBytes + cx->inputUsed;
    std::uint64_t left = size;
    while (ok && left > 0) {
        unsigned room = blockSize - cx->inputUsed;
        UINT want = left < room ? static_cast<UINT>(left) : room;
        UINT got = cx->read(source, cx->input + cx->inputUsed, want, &err, cx->pv);
        if (got != want) {  // a failed read, or a file that shrank
            setError(cx, FCIERR_READ_SRC, got == static_cast<UINT>(-1) ? err : 0);
            ok = false;
            break;
        }
        cx->inputUsed += got;
        left -= got;
        if (cx->inputUsed == blockSize) ok = emitBlock(cx, pfnfcis);
    }
    int closeErr = 0;
    cx->close(source, &closeErr, cx->pv);
    if (!ok) return false;

    unsigned char entry[cffileSize + CB_MAX_FILENAME];
    USHORT attributes = static_cast<USHORT>(attribs & ~(_A_EXEC | _A_NAME_IS_UTF));
    if (fExecute) attributes |= _A_EXEC;
    if (!isPlainAscii(pszFileName)) attributes |= _A_NAME_IS_UTF;
    put32(entry + cffileUncompressedSize, static_cast<std::uint32_t>(size));
    put32(entry + cffileFolderOffset, static_cast<std::uint32_t>(folderOffset));
    put16(entry + cffileFolderIndex, cx->folderCount);
    put16(entry + cffileDate, date);
    put16(entry + cffileTime, time);
    put16(entry + cffileAttribs, attributes);
    std::memcpy(entry + cffileSize, pszFileName, nameLength + 1);
    if (!appendTemp(cx, cx->files, entry, static_cast<UINT>(cffileSize + nameLength + 1))) return false;
    cx->fileCount += 1;
    if (cx->placed(&cx->ccab, pszFileName, static_cast<long>(size), 0, cx->pv) == -1) {
        setError(cx, FCIERR_USER_ABORT);
        return false;
    }
    // The threshold is weighed on the blocks written, as if none were still in
    // flight, so the folders do not depend on the workers' pace.
    std::uint64_t inFlight = blocksInFlight(cx);
    std::uint64_t mostInFlight = inFlight * (cfdataSize + cx->ccab.cbReserveCFData + compressedMax);
    if (inFlight != 0 && cx->folderCompressed + mostInFlight >= cx->ccab.cbFolderThresh &&
        !writeAllInFlight(cx, pfnfcis))
        return false;
    if (cx->folderCompressed >= cx->ccab.cbFolderThresh && !endFolder(cx, pfnfcis)) return false;
    return true;
}

bool flushCabinet(Context* cx, BOOL fGetNextCab, PFNFCIGETNEXTCABINET pfnfcignc, PFNFCISTATUS pfnfcis) {
    // cabextract and libarchive refuse a cabinet without files, which the
    // format would allow: none is made rather than one they call damaged.
    if (cx->fileCount == 0) {
        setError(cx, FCIERR_CAB_FILE);
        return false;
    }
    if (!endFolder(cx, pfnfcis, true) || !writeCabinet(cx, pfnfcis)) return false;
    // The context starts afresh for the next cabinet.
    cx->files.size = 0;
    cx->data.size = 0;
    cx->fileCount = 0;
    cx->folderCount = 0;
    if (fGetNextCab) {
        if (pfnfcignc == nullptr || !pfnfcignc(&cx->ccab, 0, cx->pv)) {
            setError(cx, FCIERR_USER_ABORT);
            return false;
        }
    }
    return true;
}

// A failed call leaves the context only to be destroyed: its workers end
// now, not at FCIDestroy.
BOOL finish(Context* cx, bool ok) {
    if (!ok) stopPool(cx);
    return ok ? 1 : 0;
}

}  // namespace

}  // namespace fci

FCI_EXPORT BOOL FCIAddFile(HFCI hfci, char* pszSourceFile, char* pszFileName, BOOL fExecute,
                           PFNFCIGETNEXTCABINET, PFNFCISTATUS pfnfcis, PFNFCIGETOPENINFO pfnfcigoi,
                           TCOMP typeCompress) {
    Context* cx = contextOf(hfci);
    if (cx == nullptr) return 0;
    return finish(cx, addFile(cx, pszSourceFile, pszFileName, fExecute, pfnfcis, pfnfcigoi, typeCompress));
}

FCI_EXPORT BOOL FCIFlushFolder(HFCI hfci, PFNFCIGETNEXTCABINET, PFNFCISTATUS pfnfcis) {
    Context* cx = contextOf(hfci);
    if (cx == nullptr) return 0;
    return finish(cx, endFolder(cx, pfnfcis));
}

FCI_EXPORT BOOL FCIFlushCabinet(HFCI hfci, BOOL fGetNextCab, PFNFCIGETNEXTCABINET pfnfcignc,
                                PFNFCISTATUS pfnfcis) {
    Context* cx = contextOf(hfci);
    if (cx == nullptr) return 0;
    return finish(cx, flushCabinet(cx, fGetNextCab, pfnfcignc, pfnfcis));
}

FCI_EXPORT BOOL FCIDestroy(HFCI hfci) {
    auto* cx = static_cast<Context*>(hfci);
    if (cx == nullptr || cx->magic != contextMagic) return 0;
    releaseAll(cx);
    return 1;
}

// A File Compression Interface over zlib. A cabinet is assembled in two
// temporary files, one for the file entries and one for the data blocks of
// every folder, and written out when it is flushed: header, folder entries,
// file entries, data. Nothing here allocates or touches a file except through
// the client's callbacks; zlib's own state comes from the allocation callback
// too.
//
// From a folder's second block on, blocks are compressed on worker threads,
// one per core the process may run on, a run of consecutive blocks at a time.
// Each run gets a stream of its own, primed with the 32 KiB of input before
// it: at each sync flush that gives the bytes of the folder's one continuous
// stream, so the cabinet does not depend on how many workers made it. The
// workers only deflate buffers they are handed; every callback runs on the
// caller's thread, blocks are written in order, and the workers' memory is
// taken through the allocation callback before they start.
#include "platform/cabinet_library/fci.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>

#include <cstring>
#include <zlib.h>

#define FCI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Cabinet format 1.3. Offsets inside each record, as the format lays them out.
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
constexpr unsigned maxFolders = 65535;             // CFHEADER.cFolders is 16 bits
constexpr unsigned maxFiles = 65535;               // CFHEADER.cFiles is 16 bits
constexpr std::size_t maxNameBytes = CB_MAX_FILENAME - 1;  // readers take names of at most 255 bytes
constexpr unsigned maxHeaderReserve = 60000;       // the format's bound on abReserve
constexpr unsigned maxEntryReserve = 255;          // cbCFFolder and cbCFData are 8 bits
constexpr unsigned compressedMax = blockSize + 6144;  // readers' input buffer for one block
constexpr std::uint64_t maxCabinetBytes = 0xFFFFFFFFu;  // CFHEADER.cbCabinet is 32 bits
// Deflate: raw stream, full window, the level the benchmarks chose.
constexpr int deflateLevel = 6;
constexpr int deflateWindowBits = -15;
constexpr int deflateMemLevel = 8;
// Ends each block's deflate data: a final, empty block with fixed codes.
constexpr unsigned char finalEmptyBlock[2] = {0x03, 0x00};

constexpr std::uint32_t contextMagic = 0x49434646;  // "FFCI"

// Workers. At most 8, which bounds what a context holds: about 0.9 MB a
// worker (its deflate state and its runs). A worker takes a run of blocks at
// a time and primes its stream once for the run: priming hashes the 32 KiB
// before the run, work that a stream of its own for every block would repeat
// for each. 2 runs each keep a worker busy while the caller reads and writes,
// or is held up by other programs on a busy machine, and bound the memory
// in flight whatever the input's size.
constexpr unsigned maxWorkers = 8;
constexpr unsigned blocksPerRun = 4;
constexpr unsigned runsPerWorker = 2;
// Deflate's state lives in the workers' streams; a worker's own stack only
// holds a few frames.
constexpr std::size_t workerStackBytes = 256 * 1024;
constexpr char workerName[] = "cab-deflate";  // at most 15 bytes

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

void put16(unsigned char* at, unsigned value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void put32(unsigned char* at, std::uint32_t value) {
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
}

// The format's block checksum: little-endian words XORed, with the 1-3 bytes
// left over taken first byte highest.
std::uint32_t checksum(const unsigned char* bytes, std::size_t count, std::uint32_t seed) {
    std::uint32_t sum = seed;
    std::size_t words = count / 4;
    for (std::size_t i = 0; i < words; ++i, bytes += 4)
        sum ^= static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
               static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    std::uint32_t rest = 0;
    switch (count % 4) {
        case 3: rest |= static_cast<std::uint32_t>(*bytes++) << 16; [[fallthrough]];
        case 2: rest |= static_cast<std::uint32_t>(*bytes++) << 8; [[fallthrough]];
        case 1: rest |= *bytes; break;
        default: break;
    }
    return sum ^ rest;
}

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

    unsigned char* input;     // blockSize bytes
    unsigned inputUsed;
    unsigned char* previous;  // blockSize bytes: the folder's block before the one being filled
    unsigned previousUsed;
    unsigned char* output;    // cfdataSize + reserve + compressedMax
    z_stream zip;             // the folder's one stream, while the caller compresses
    bool zipReady;

    bool folderOnWorkers;
    struct Pool* pool;
    bool noWorkers;  // none could be started: the caller compresses from now on
};

// Consecutive blocks of a folder on their way through a worker: their input,
// the input before the first of them, and the CFDATA records they become.
enum class RunState : unsigned char { empty, queued, done };

struct Run {
    unsigned char* input;       // blocksPerRun blocks of blockSize, back to back
    unsigned char* dictionary;  // blockSize
    unsigned char* output;      // blocksPerRun records, Pool::outputStride apart
    unsigned inputUsed[blocksPerRun];
    unsigned payloadSize[blocksPerRun];
    unsigned blocks;      // blocks in the run
    unsigned compressed;  // leading blocks compressed and sealed
    unsigned dictionaryUsed;
    RunState state;
};

struct Worker {
    struct Pool* pool;
    z_stream zip;
    bool zipReady;
    bool started;
    pthread_t thread;
};

// Runs are numbered in the order the caller hands them over; run n lies in
// runs[n % runCount]. The caller fills the run after the last one handed
// over, and writes them out in order.
struct Pool {
    pthread_mutex_t lock;
    pthread_cond_t queued;    // workers wait here for a run or the stop
    pthread_cond_t finished;  // the caller waits here for a run
    bool lockReady;
    bool queuedReady;
    bool finishedReady;
    bool stopping;
    unsigned reserve;
    std::size_t outputStride;
    Run* runs;
    unsigned runCount;
    Worker* workers;
    unsigned workerCount;
    // Only with a core to spare: on a core a worker runs on, the caller's
    // share of the runs keeps the workers waiting for runs to take.
    bool callerCompresses;
    std::uint64_t handed;   // runs handed over
    std::uint64_t taken;    // runs a worker took
    std::uint64_t written;  // runs written to the data file
    std::uint64_t blocksPending;  // given to the pool and not yet written; the caller's alone
};

void setError(Context* cx, int code, int type = 0) {
    if (cx->erf != nullptr) {
        cx->erf->erfOper = code;
        cx->erf->erfType = type;
        cx->erf->fError = 1;
    }
    cx->failedWith = code;
}

voidpf zipAlloc(voidpf opaque, uInt items, uInt size) {
    auto* cx = static_cast<Context*>(opaque);
    std::uint64_t bytes = std::uint64_t{items} * size;
    if (bytes == 0 || bytes > 0xFFFFFFFFu) return nullptr;
    return cx->alloc(static_cast<ULONG>(bytes));
}

void zipFree(voidpf opaque, voidpf address) { static_cast<Context*>(opaque)->release(address); }

// A deflate stream of the folder's settings, its memory from the caller.
bool openStream(Context* cx, z_stream& zip) {
    zip.zalloc = zipAlloc;
    zip.zfree = zipFree;
    zip.opaque = cx;
    int result = deflateInit2(&zip, deflateLevel, Z_DEFLATED, deflateWindowBits, deflateMemLevel, Z_DEFAULT_STRATEGY);
    if (result == Z_OK) return true;
    setError(cx, result == Z_MEM_ERROR ? FCIERR_ALLOC_FAIL : FCIERR_MCI_FAIL);
    return false;
}

Context* contextOf(HFCI hfci) {
    auto* cx = static_cast<Context*>(hfci);
    if (cx == nullptr || cx->magic != contextMagic) return nullptr;
    if (cx->failedWith != FCIERR_NONE) {
        setError(cx, cx->failedWith, cx->erf != nullptr ? cx->erf->erfType : 0);
        return nullptr;
    }
    return cx;
}

// Whole writes and reads through the callbacks.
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
    if (!cx->tempName(temp.name, sizeof temp.name, cx->pv) || temp.name[0] == '\0' ||
        std::memchr(temp.name, 0, sizeof temp.name) == nullptr) {
        temp.name[0] = '\0';
        setError(cx, FCIERR_TEMP_FILE);
        return false;
    }
    int err = 0;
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

// Deflates one block's input after the "CK" signature. A sync flush ends the
// data on a byte boundary and keeps the history for the next block, which
// the format requires; the empty final block then closes this block's
// deflate stream. False when it does not fit a reader's block buffer.
bool deflateBlock(z_stream& zip, const unsigned char* input, unsigned inputUsed, unsigned char* payload,
                  unsigned& payloadSize) {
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

// Fills in the CFDATA header before a payload: sizes, reserve, checksum.
void sealBlock(unsigned char* header, unsigned reserve, unsigned payloadSize, unsigned uncompressed) {
    put16(header + cfdataCompressedSize, payloadSize);
    put16(header + cfdataUncompressedSize, uncompressed);
    std::memset(header + cfdataSize, 0, reserve);
    const unsigned char* payload = header + cfdataSize + reserve;
    put32(header + cfdataCheckSum, checksum(header + cfdataCompressedSize, 4, checksum(payload, payloadSize, 0)));
}

// Appends one sealed block to the folder's data and reports it.
bool appendBlock(Context* cx, PFNFCISTATUS status, const unsigned char* header, unsigned payloadSize,
                 unsigned uncompressed) {
    if (cx->ccab.fFailOnIncompressible && (cx->folderType & tcompMASK_TYPE) == tcompTYPE_MSZIP &&
        payloadSize >= uncompressed) {
        setError(cx, FCIERR_MCI_FAIL);
        return false;
    }
    unsigned total = cfdataSize + cx->ccab.cbReserveCFData + payloadSize;
    if (!appendTemp(cx, cx->data, header, total)) return false;
    cx->folderBlocks += 1;
    cx->folderCompressed += total;
    if (status != nullptr && abortRequested(cx, status(statusFile, payloadSize, uncompressed, cx->pv))) return false;
    return true;
}

// The input buffer's block goes on to be compressed: the buffers trade
// places, so the block stays at hand as the history of the next one.
void passInput(Context* cx) {
    cx->folderBytes += cx->inputUsed;
    unsigned char* filled = cx->input;
    cx->input = cx->previous;
    cx->previous = filled;
    cx->previousUsed = cx->inputUsed;
    cx->inputUsed = 0;
}

// Compresses the input buffer on the caller's thread, in the folder's one
// stream, and writes the block.
bool writeBlock(Context* cx, PFNFCISTATUS status) {
    if (cx->inputUsed == 0) return true;
    unsigned reserve = cx->ccab.cbReserveCFData;
    unsigned char* header = cx->output;
    unsigned char* payload = header + cfdataSize + reserve;
    unsigned payloadSize;
    if ((cx->folderType & tcompMASK_TYPE) == tcompTYPE_MSZIP) {
        if (!deflateBlock(cx->zip, cx->input, cx->inputUsed, payload, payloadSize)) {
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

// --- Workers ---------------------------------------------------------------

#ifdef FCI_TEST_HOOKS
// Set by the tests through FCITestSetWorkers: the number of workers wanted
// (-1: the cores), and how many thread starts succeed (-1: all).
int testWorkers = -1;
int testStartsAllowed = -1;
#endif

// The cores the process may run on; the tests set them.
unsigned coresAvailable() {
#ifdef FCI_TEST_HOOKS
    if (testWorkers >= 0) return static_cast<unsigned>(testWorkers);
#endif
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
    return static_cast<unsigned>(CPU_COUNT(&cores));
}

// One worker per core, at most maxWorkers; none on a single core, where the
// caller's own stream is as fast. A test may ask for one.
unsigned workersWanted(unsigned cores) {
#ifdef FCI_TEST_HOOKS
    if (testWorkers >= 0) return cores < maxWorkers ? cores : maxWorkers;
#endif
    if (cores <= 1) return 0;
    return cores < maxWorkers ? cores : maxWorkers;
}

bool startThread(pthread_t* thread, void* (*body)(void*), void* argument) {
#ifdef FCI_TEST_HOOKS
    if (testStartsAllowed == 0) return false;
    if (testStartsAllowed > 0) --testStartsAllowed;
#endif
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool started = pthread_attr_setstacksize(&attributes, workerStackBytes) == 0 &&
                   pthread_create(thread, &attributes, body, argument) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

// Compresses a run in one stream, primed with the input before the run:
// at each sync flush that gives the bytes the folder's continuous stream
// gives at that point. Stops at a block that cannot be compressed.
void compressRun(z_stream& zip, Run& run, unsigned reserve, std::size_t outputStride) {
    run.compressed = 0;
    if (deflateReset(&zip) != Z_OK) return;
    if (run.dictionaryUsed != 0 && deflateSetDictionary(&zip, run.dictionary, run.dictionaryUsed) != Z_OK) return;
    for (unsigned i = 0; i < run.blocks; ++i) {
        unsigned char* header = run.output + i * outputStride;
        unsigned char* payload = header + cfdataSize + reserve;
        if (!deflateBlock(zip, run.input + std::size_t{i} * blockSize, run.inputUsed[i], payload, run.payloadSize[i]))
            return;
        sealBlock(header, reserve, run.payloadSize[i], run.inputUsed[i]);
        run.compressed = i + 1;
    }
}

// With the pool's lock held: takes the oldest run no one has taken and
// compresses it, the lock released meanwhile.
void compressNextRun(Pool* pool, z_stream& zip) {
    Run& run = pool->runs[pool->taken % pool->runCount];
    pool->taken += 1;
    pthread_mutex_unlock(&pool->lock);
    compressRun(zip, run, pool->reserve, pool->outputStride);
    pthread_mutex_lock(&pool->lock);
    run.state = RunState::done;
}

void* workerMain(void* argument) {
    auto* worker = static_cast<Worker*>(argument);
    Pool* pool = worker->pool;
    // Named for the caller's thread lists and debuggers.
    prctl(PR_SET_NAME, workerName, 0, 0, 0);
    pthread_mutex_lock(&pool->lock);
    for (;;) {
        while (!pool->stopping && pool->taken == pool->handed) pthread_cond_wait(&pool->queued, &pool->lock);
        if (pool->stopping) break;
        compressNextRun(pool, worker->zip);
        pthread_cond_signal(&pool->finished);
    }
    pthread_mutex_unlock(&pool->lock);
    return nullptr;
}

void* allocZeroed(Context* cx, std::size_t bytes) {
    void* block = cx->alloc(static_cast<ULONG>(bytes));
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

// Ends the workers (each finishes the run in its hands first) and gives
// back everything the pool took. Safe on a pool only partly set up.
void stopPool(Context* cx) {
    Pool* pool = cx->pool;
    if (pool == nullptr) return;
    cx->pool = nullptr;
    if (pool->workers != nullptr) {
        if (pool->lockReady) {
            pthread_mutex_lock(&pool->lock);
            pool->stopping = true;
            pthread_cond_broadcast(&pool->queued);
            pthread_mutex_unlock(&pool->lock);
        }
        for (unsigned i = 0; i < pool->workerCount; ++i) {
            Worker& worker = pool->workers[i];
            if (worker.started) pthread_join(worker.thread, nullptr);
            if (worker.zipReady) deflateEnd(&worker.zip);
        }
        cx->release(pool->workers);
    }
    if (pool->runs != nullptr) {
        for (unsigned i = 0; i < pool->runCount; ++i) {
            Run& run = pool->runs[i];
            if (run.input != nullptr) cx->release(run.input);
            if (run.dictionary != nullptr) cx->release(run.dictionary);
            if (run.output != nullptr) cx->release(run.output);
        }
        cx->release(pool->runs);
    }
    if (pool->finishedReady) pthread_cond_destroy(&pool->finished);
    if (pool->queuedReady) pthread_cond_destroy(&pool->queued);
    if (pool->lockReady) pthread_mutex_destroy(&pool->lock);
    cx->release(pool);
}

enum class PoolStart { started, unavailable, failed };

// Takes the workers' memory, then starts them. A worker that cannot start is
// no failure: the others do its share, or with none the caller compresses.
PoolStart startPool(Context* cx) {
    unsigned cores = coresAvailable();
    unsigned wanted = workersWanted(cores);
    if (wanted == 0) return PoolStart::unavailable;
    auto* pool = static_cast<Pool*>(allocZeroed(cx, sizeof(Pool)));
    if (pool == nullptr) {
        setError(cx, FCIERR_ALLOC_FAIL);
        return PoolStart::failed;
    }
    cx->pool = pool;
    pool->reserve = cx->ccab.cbReserveCFData;
    pool->outputStride = cfdataSize + pool->reserve + compressedMax;
    pool->runCount = wanted * runsPerWorker;
    pool->runs = static_cast<Run*>(allocZeroed(cx, sizeof(Run) * pool->runCount));
    pool->workers = static_cast<Worker*>(allocZeroed(cx, sizeof(Worker) * wanted));
    bool ok = pool->runs != nullptr && pool->workers != nullptr;
    for (unsigned i = 0; ok && i < pool->runCount; ++i) {
        Run& run = pool->runs[i];
        run.input = static_cast<unsigned char*>(cx->alloc(blocksPerRun * blockSize));
        run.dictionary = static_cast<unsigned char*>(cx->alloc(blockSize));
        run.output = static_cast<unsigned char*>(cx->alloc(static_cast<ULONG>(blocksPerRun * pool->outputStride)));
        ok = run.input != nullptr && run.dictionary != nullptr && run.output != nullptr;
    }
    if (ok) pool->workerCount = wanted;
    for (unsigned i = 0; ok && i < wanted; ++i) {
        Worker& worker = pool->workers[i];
        worker.pool = pool;
        if (!openStream(cx, worker.zip)) {
            stopPool(cx);
            return PoolStart::failed;
        }
        worker.zipReady = true;
    }
    if (!ok) {
        stopPool(cx);
        setError(cx, FCIERR_ALLOC_FAIL);
        return PoolStart::failed;
    }
    pool->lockReady = pthread_mutex_init(&pool->lock, nullptr) == 0;
    pool->queuedReady = pool->lockReady && pthread_cond_init(&pool->queued, nullptr) == 0;
    pool->finishedReady = pool->queuedReady && pthread_cond_init(&pool->finished, nullptr) == 0;
    // The workers take no signals: those are for the caller's process (a
    // Java VM has its own uses for them), and the workers only deflate.
    sigset_t all;
    sigset_t callers;
    sigfillset(&all);
    bool masked = pthread_sigmask(SIG_SETMASK, &all, &callers) == 0;
    unsigned started = 0;
    for (unsigned i = 0; pool->finishedReady && i < wanted; ++i) {
        Worker& worker = pool->workers[i];
        worker.started = startThread(&worker.thread, workerMain, &worker);
        if (worker.started) ++started;
    }
    if (masked) pthread_sigmask(SIG_SETMASK, &callers, nullptr);
    if (started == 0) {
        stopPool(cx);
        return PoolStart::unavailable;
    }
    pool->callerCompresses = started < cores;
    return PoolStart::started;
}

// The run being filled goes to the workers.
void queueRun(Pool* pool) {
    pthread_mutex_lock(&pool->lock);
    pool->runs[pool->handed % pool->runCount].state = RunState::queued;
    pool->handed += 1;
    pthread_cond_signal(&pool->queued);
    pthread_mutex_unlock(&pool->lock);
}

// Writes the oldest run once it is done; when that is the run being filled,
// it is handed over as it stands. Only with blocks pending.
bool writeOldest(Context* cx, PFNFCISTATUS status) {
    Pool* pool = cx->pool;
    if (pool->written == pool->handed) queueRun(pool);
    Run& run = pool->runs[pool->written % pool->runCount];
    pthread_mutex_lock(&pool->lock);
    while (run.state != RunState::done) {
        if (!pool->callerCompresses || pool->taken == pool->handed) {
            pthread_cond_wait(&pool->finished, &pool->lock);
            continue;
        }
        // A core no worker runs on: rather than wait, the caller compresses
        // a run no worker has taken yet, in the folder's stream, which its
        // workers leave unused.
        compressNextRun(pool, cx->zip);
    }
    pthread_mutex_unlock(&pool->lock);
    run.state = RunState::empty;
    pool->written += 1;
    unsigned blocks = run.blocks;
    run.blocks = 0;
    pool->blocksPending -= blocks;
    for (unsigned i = 0; i < blocks; ++i) {
        if (i >= run.compressed) {
            setError(cx, FCIERR_MCI_FAIL);
            return false;
        }
        if (!appendBlock(cx, status, run.output + i * pool->outputStride, run.payloadSize[i], run.inputUsed[i]))
            return false;
    }
    return true;
}

// Writes the runs handed over that are done, oldest first, without waiting.
bool writeFinished(Context* cx, PFNFCISTATUS status) {
    Pool* pool = cx->pool;
    while (pool->written < pool->handed) {
        Run& run = pool->runs[pool->written % pool->runCount];
        pthread_mutex_lock(&pool->lock);
        bool done = run.state == RunState::done;
        pthread_mutex_unlock(&pool->lock);
        if (!done) return true;
        if (!writeOldest(cx, status)) return false;
    }
    return true;
}

bool writeAllInFlight(Context* cx, PFNFCISTATUS status) {
    if (cx->pool == nullptr) return true;
    while (cx->pool->blocksPending > 0)
        if (!writeOldest(cx, status)) return false;
    return true;
}

// Adds the input buffer's block to the run being filled, the block before
// it as the run's history when it is the first; a full run goes to the
// workers.
bool handToWorkers(Context* cx, PFNFCISTATUS status) {
    Pool* pool = cx->pool;
    if (pool->handed - pool->written == pool->runCount && !writeOldest(cx, status)) return false;
    Run& run = pool->runs[pool->handed % pool->runCount];
    if (run.blocks == 0) {
        std::memcpy(run.dictionary, cx->previous, cx->previousUsed);
        run.dictionaryUsed = cx->previousUsed;
    }
    std::memcpy(run.input + std::size_t{run.blocks} * blockSize, cx->input, cx->inputUsed);
    run.inputUsed[run.blocks] = cx->inputUsed;
    run.blocks += 1;
    pool->blocksPending += 1;
    passInput(cx);
    if (run.blocks == blocksPerRun) queueRun(pool);
    return writeFinished(cx, status);
}

// A full or final block of the folder. The first block of a folder is
// compressed by the caller in the folder's stream; from the second on, the
// workers take them when there are any.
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
    if ((type & tcompMASK_TYPE) == tcompTYPE_MSZIP && deflateReset(&cx->zip) != Z_OK) {
        setError(cx, FCIERR_MCI_FAIL);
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

bool endFolder(Context* cx, PFNFCISTATUS status) {
    if (!cx->folderOpen) return true;  // nothing added since the last folder: no empty folder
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
    if (cx->zipReady) deflateEnd(&cx->zip);
    cx->zipReady = false;
    if (cx->folders != nullptr) cx->release(cx->folders);
    cx->folders = nullptr;
    if (cx->output != nullptr) cx->release(cx->output);
    cx->output = nullptr;
    if (cx->input != nullptr) cx->release(cx->input);
    cx->input = nullptr;
    if (cx->previous != nullptr) cx->release(cx->previous);
    cx->previous = nullptr;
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
    cx->input = static_cast<unsigned char*>(pfna(blockSize));
    cx->previous = static_cast<unsigned char*>(pfna(blockSize));
    cx->output = static_cast<unsigned char*>(pfna(static_cast<ULONG>(outputSize)));
    if (cx->input == nullptr || cx->previous == nullptr || cx->output == nullptr) {
        setError(cx, FCIERR_ALLOC_FAIL);
        releaseAll(cx);
        return nullptr;
    }
    if (!openStream(cx, cx->zip)) {
        releaseAll(cx);
        return nullptr;
    }
    cx->zipReady = true;
    if (!openTemp(cx, cx->files) || !openTemp(cx, cx->data)) {
        releaseAll(cx);
        return nullptr;
    }
    return cx;
}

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
    if (cx->pool != nullptr) {
        std::uint64_t inFlight = cx->pool->blocksPending;
        std::uint64_t mostInFlight = inFlight * (cfdataSize + cx->ccab.cbReserveCFData + compressedMax);
        if (inFlight != 0 && cx->folderCompressed + mostInFlight >= cx->ccab.cbFolderThresh &&
            !writeAllInFlight(cx, pfnfcis))
            return false;
    }
    if (cx->folderCompressed >= cx->ccab.cbFolderThresh && !endFolder(cx, pfnfcis)) return false;
    return true;
}

bool flushCabinet(Context* cx, BOOL fGetNextCab, PFNFCIGETNEXTCABINET pfnfcignc, PFNFCISTATUS pfnfcis) {
    if (!endFolder(cx, pfnfcis) || !writeCabinet(cx, pfnfcis)) return false;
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

#ifdef FCI_TEST_HOOKS
// Tests only: how many workers a pool gets (-1: one per core, at most 8)
// and how many thread starts succeed (-1: all).
FCI_EXPORT void FCITestSetWorkers(int workers, int startsAllowed) {
    testWorkers = workers;
    testStartsAllowed = startsAllowed;
}
#endif

FCI_EXPORT BOOL FCIDestroy(HFCI hfci) {
    auto* cx = static_cast<Context*>(hfci);
    if (cx == nullptr || cx->magic != contextMagic) return 0;
    releaseAll(cx);
    return 1;
}

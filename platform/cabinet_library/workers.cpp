#include "platform/cabinet_library/workers.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>

#include <cstring>

#include "platform/cabinet_library/format.h"
#include "platform/cabinet_library/mszip.h"

namespace fci {

namespace {

// At most 8 workers, which bounds what a context holds: about 1.3 MB a
// worker (its coder 0.65 MB, its runs 0.6 MB). A worker takes a run of blocks at a time,
// which keeps the hand-overs few. 2 runs each keep a worker busy while the
// caller reads and writes, or is held up by other programs on a busy
// machine, and bound the memory in flight whatever the input's size.
constexpr unsigned maxWorkers = 8;
constexpr unsigned blocksPerRun = 4;
constexpr unsigned runsPerWorker = 2;
// The coder's state lives in the workers' coders; a worker's own stack only
// holds a few frames.
constexpr std::size_t workerStackBytes = 256 * 1024;
constexpr char workerName[] = "cab-deflate";  // at most 15 bytes

// Consecutive blocks of a folder on their way through a worker: the input
// before the first of them, their input, and the CFDATA records they become.
enum class RunState : unsigned char { empty, queued, done };

struct Run {
    // blockSize bytes whose last historyUsed are the first block's history,
    // then blocksPerRun blocks of blockSize, back to back: each block's
    // history lies just before it.
    unsigned char* window;
    unsigned char* output;  // blocksPerRun records, Pool::outputStride apart
    unsigned inputUsed[blocksPerRun];
    unsigned payloadSize[blocksPerRun];
    unsigned blocks;      // blocks in the run
    unsigned compressed;  // leading blocks compressed and sealed
    unsigned historyUsed;
    RunState state;
};

constexpr std::size_t runWindowBytes = std::size_t{blockSize} * (1 + blocksPerRun);

struct Worker {
    struct Pool* pool;
    BlockCoder coder;
    bool started;
    pthread_t thread;
};

}  // namespace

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

namespace {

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
// caller alone is as fast. A test may ask for one.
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
    // Named here too, so that the name is there before the caller goes on,
    // however late the thread first runs.
    if (started) pthread_setname_np(*thread, workerName);
    return started;
}

// Stops at a block that cannot be compressed.
void compressRun(BlockCoder& coder, Run& run, unsigned reserve, std::size_t outputStride) {
    run.compressed = 0;
    for (unsigned i = 0; i < run.blocks; ++i) {
        unsigned char* header = run.output + i * outputStride;
        unsigned char* payload = header + cfdataSize + reserve;
        const unsigned char* input = run.window + std::size_t{i + 1} * blockSize;
        unsigned history = i == 0 ? run.historyUsed : run.inputUsed[i - 1];
        if (!codeBlock(coder, input, run.inputUsed[i], history, payload, run.payloadSize[i])) return;
        sealBlock(header, reserve, run.payloadSize[i], run.inputUsed[i]);
        run.compressed = i + 1;
    }
}

// With the pool's lock held: takes the oldest run no one has taken and
// compresses it, the lock released meanwhile.
void compressNextRun(Pool* pool, BlockCoder& coder) {
    Run& run = pool->runs[pool->taken % pool->runCount];
    pool->taken += 1;
    pthread_mutex_unlock(&pool->lock);
    compressRun(coder, run, pool->reserve, pool->outputStride);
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
        compressNextRun(pool, worker->coder);
        pthread_cond_signal(&pool->finished);
    }
    pthread_mutex_unlock(&pool->lock);
    return nullptr;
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
        // a run no worker has taken yet, with its own coder.
        compressNextRun(pool, cx->coder);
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

}  // namespace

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
            closeCoder(worker.coder);
        }
        cx->release(pool->workers);
    }
    if (pool->runs != nullptr) {
        for (unsigned i = 0; i < pool->runCount; ++i) {
            Run& run = pool->runs[i];
            if (run.window != nullptr) cx->release(run.window);
            if (run.output != nullptr) cx->release(run.output);
        }
        cx->release(pool->runs);
    }
    if (pool->finishedReady) pthread_cond_destroy(&pool->finished);
    if (pool->queuedReady) pthread_cond_destroy(&pool->queued);
    if (pool->lockReady) pthread_mutex_destroy(&pool->lock);
    cx->release(pool);
}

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
        run.window = static_cast<unsigned char*>(cx->alloc(static_cast<ULONG>(runWindowBytes)));
        run.output = static_cast<unsigned char*>(cx->alloc(static_cast<ULONG>(blocksPerRun * pool->outputStride)));
        ok = run.window != nullptr && run.output != nullptr;
    }
    if (ok) pool->workerCount = wanted;
    for (unsigned i = 0; ok && i < wanted; ++i) {
        Worker& worker = pool->workers[i];
        worker.pool = pool;
        int opened = openCoder(worker.coder, cx->alloc, cx->release);
        if (opened != FCIERR_NONE) {
            stopPool(cx);
            setError(cx, opened);
            return PoolStart::failed;
        }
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
    // Java VM has its own uses for them), and the workers only compress.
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

bool writeAllInFlight(Context* cx, PFNFCISTATUS status) {
    if (cx->pool == nullptr) return true;
    while (cx->pool->blocksPending > 0)
        if (!writeOldest(cx, status)) return false;
    return true;
}

// The block before the input is the run's history when the input is the
// run's first.
bool handToWorkers(Context* cx, PFNFCISTATUS status) {
    Pool* pool = cx->pool;
    if (pool->handed - pool->written == pool->runCount && !writeOldest(cx, status)) return false;
    Run& run = pool->runs[pool->handed % pool->runCount];
    if (run.blocks == 0) {
        std::memcpy(run.window + blockSize - cx->previousUsed, cx->input - cx->previousUsed, cx->previousUsed);
        run.historyUsed = cx->previousUsed;
    }
    std::memcpy(run.window + std::size_t{run.blocks + 1} * blockSize, cx->input, cx->inputUsed);
    run.inputUsed[run.blocks] = cx->inputUsed;
    run.blocks += 1;
    pool->blocksPending += 1;
    passInput(cx);
    if (run.blocks == blocksPerRun) queueRun(pool);
    return writeFinished(cx, status);
}

std::uint64_t blocksInFlight(const Context* cx) { return cx->pool != nullptr ? cx->pool->blocksPending : 0; }

}  // namespace fci

#ifdef FCI_TEST_HOOKS
// Tests only: how many workers a pool gets (-1: one per core, at most 8)
// and how many thread starts succeed (-1: all).
FCI_EXPORT void FCITestSetWorkers(int workers, int startsAllowed) {
    fci::testWorkers = workers;
    fci::testStartsAllowed = startsAllowed;
}
#endif

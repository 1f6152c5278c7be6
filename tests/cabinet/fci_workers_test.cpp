// The cabinet library with its blocks compressed by workers: the cabinet is
// the same, byte for byte, whether the caller compressed every block or
// one, two or eight workers, or workers of which some or none could start.
// Linked against the library built with its test hook, which sets the number
// of workers; the reference is always the caller alone (no workers).
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/cabinet_library/fci.h"
#include "tests/cabinet/cabinet_test_support.h"
#include "tests/cabinet/counting_callbacks.h"
#include "tests/common/test_support.h"

extern "C" void FCITestSetWorkers(int workers, int startsAllowed);

using namespace cabinet_test;
using testing_support::TempDir;
using testing_support::dataPath;
using testing_support::listFolder;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// The cabinet library's workers, by the name they give themselves, and how
// many of them would take SIGINT, SIGQUIT or SIGTERM.
struct WorkerThreads {
    int count = 0;
    int takingSignals = 0;
};

WorkerThreads workerThreads() {
    WorkerThreads found;
    for (const std::string& id : listFolder("/proc/self/task")) {
        if (readFile("/proc/self/task/" + id + "/comm") != "cab-deflate\n") continue;
        ++found.count;
        std::string status = readFile("/proc/self/task/" + id + "/status");
        std::size_t at = status.find("SigBlk:\t");
        unsigned long long blocked = at == std::string::npos ? 0 : std::stoull(status.substr(at + 8, 16), nullptr, 16);
        for (int signal : {SIGINT, SIGQUIT, SIGTERM})
            if ((blocked & (1ull << (signal - 1))) == 0) {
                ++found.takingSignals;
                break;
            }
    }
    return found;
}

// pthread_join returns once the kernel has cleared the thread's id, which is
// before its task leaves /proc (and, under qemu, before the host thread that
// ran it ends): a joined worker may still be listed for a moment.
int workersLeftAfterJoin() {
    int left = workerThreads().count;
    for (int waited = 0; left != 0 && waited < 1000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = workerThreads().count;
    }
    return left;
}

WorkerThreads busiest;  // the most threads seen in a status callback

void noteThreads() {
    WorkerThreads now = workerThreads();
    if (now.count > busiest.count) busiest = now;
}

// An entry: a source file and the name it is stored under, or "+" alone.
struct Entry {
    std::string source;
    std::string name;
};

const Entry folderBreak{"", "+"};

struct WorkerRun {
    int workers = 0;        // 0: the caller alone, the reference
    int startsAllowed = -1;  // thread starts that succeed; -1 all
    long failAllocAt = 0;
    long failWriteAt = 0;
    long stopAtStatus = 0;
    void (*onStatus)() = nullptr;
    ULONG folderThreshold = 0;  // 0: no threshold
};

struct Outcome {
    bool ok = false;
    int code = 0;
    std::string cabinet;  // its bytes; empty when none was made
    long allocations = 0;
    long writes = 0;
    long statusCalls = 0;
};

// Builds one cabinet from the entries and checks what every run must leave:
// every callback on the caller's thread, every block freed, every descriptor
// closed, no temporary file, and no cabinet after a failure.
Outcome makeCabinet(const std::vector<Entry>& entries, const WorkerRun& how) {
    TempDir out;
    TempDir temps;
    Counting state;
    state.tempDir = temps.path();
    state.failAllocAt = how.failAllocAt;
    state.failWriteAt = how.failWriteAt;
    state.stopAtStatus = how.stopAtStatus;
    state.onStatus = how.onStatus;
    counting = &state;
    FCITestSetWorkers(how.workers, how.startsAllowed);

    CCAB ccab = oneCabinet(out.path(), "w.cab");
    if (how.folderThreshold != 0) ccab.cbFolderThresh = how.folderThreshold;
    ERF erf{};
    Outcome outcome;
    HFCI context = FCICreate(&erf, countPlaced, countAlloc, countFree, countOpen, countRead, countWrite, countClose,
                             countSeek, countDelete, countTemp, &ccab, &state);
    bool ok = context != nullptr;
    for (std::size_t i = 0; ok && i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        if (entry.name == "+") {
            ok = FCIFlushFolder(context, countNext, countStatus) != 0;
        } else {
            std::string source = entry.source;
            std::string name = entry.name;
            ok = FCIAddFile(context, source.data(), name.data(), 0, countNext, countStatus, countOpenInfo,
                            tcompTYPE_MSZIP) != 0;
        }
    }
    ok = ok && FCIFlushCabinet(context, 0, countNext, countStatus) != 0;
    if (context != nullptr) {
        EXPECT_EQ(FCIDestroy(context), 1);
    }
    FCITestSetWorkers(-1, -1);

    outcome.ok = ok;
    outcome.code = erf.erfOper;
    outcome.cabinet = readFile(out.file("w.cab"));
    outcome.allocations = state.allocations;
    outcome.writes = state.writes;
    outcome.statusCalls = static_cast<long>(state.statusKinds.size());
    EXPECT_EQ(state.offThread, 0) << "callbacks called off the caller's thread";
    EXPECT_TRUE(state.blocks.empty()) << state.blocks.size() << " blocks not freed";
    EXPECT_TRUE(state.descriptors.empty()) << state.descriptors.size() << " descriptors open";
    EXPECT_TRUE(temps.list().empty()) << "temporary files left";
    if (!ok) {
        EXPECT_TRUE(out.list().empty()) << "a cabinet was left after a failure";
    }
    for (const std::string& temp : state.tempNames)
        EXPECT_TRUE(state.deleted.count(temp)) << temp << " not deleted through the callback";
    counting = nullptr;
    return outcome;
}

// The worker layouts every input is made with: several counts, more workers
// than cores, and workers that could not all, or not at all, be started.
const WorkerRun layouts[] = {
    {1, -1}, {2, -1}, {8, -1}, {8, 3}, {8, 0},
};

std::string describe(const WorkerRun& how) {
    return std::to_string(how.workers) + " workers, " +
           (how.startsAllowed < 0 ? std::string("all") : std::to_string(how.startsAllowed)) + " started";
}

// Every layout makes the reference's cabinet, and the reference is a
// cabinet the independent readers take with every file intact.
void expectSameEverywhere(const std::vector<Entry>& entries, const std::vector<WorkerRun>& runs, bool readBack = true) {
    WorkerRun own;  // the caller alone, under the layouts' threshold
    if (!runs.empty()) own.folderThreshold = runs.front().folderThreshold;
    Outcome reference = makeCabinet(entries, own);
    ASSERT_TRUE(reference.ok) << reference.code;
    ASSERT_FALSE(reference.cabinet.empty());
    for (const WorkerRun& how : runs) {
        SCOPED_TRACE(describe(how));
        Outcome outcome = makeCabinet(entries, how);
        ASSERT_TRUE(outcome.ok) << outcome.code;
        ASSERT_EQ(outcome.cabinet.size(), reference.cabinet.size());
        EXPECT_TRUE(outcome.cabinet == reference.cabinet) << "the cabinets differ";
    }
    if (!readBack) return;
    TempDir check;
    std::string cabinet = check.file("w.cab");
    ASSERT_TRUE(writeFile(cabinet, reference.cabinet));
    std::string out;
    EXPECT_EQ(testing_support::run("cabextract -q -d " + shellQuoted(check.file("x")) + " " + shellQuoted(cabinet),
                                   &out),
              0)
        << out;
    for (const Entry& entry : entries) {
        if (entry.name == "+") continue;
        EXPECT_TRUE(readFile(check.file("x/" + entry.name)) == readFile(entry.source)) << entry.name;
    }
}

std::vector<std::string> filesUnder(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& name : listFolder(folder)) {
        struct stat info;
        std::string full = folder + "/" + name;
        if (stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(name);
    }
    return names;
}

const std::vector<WorkerRun> allLayouts(std::begin(layouts), std::end(layouts));

}  // namespace

TEST(CabinetWorkers, TheCorpusInAFolderPerKind) {
    // Every fixture made by other programs, a folder for each kind.
    std::vector<Entry> entries;
    for (const char* kind : {"gif", "gif-suite", "ppm", "wav", "gif/hostile", "gif/made"}) {
        for (const std::string& name : filesUnder(dataPath(kind)))
            entries.push_back({dataPath(kind) + "/" + name, std::string(kind).append("/").append(name)});
        entries.push_back(folderBreak);
    }
    ASSERT_GT(entries.size(), 50u);
    expectSameEverywhere(entries, allLayouts);
}

TEST(CabinetWorkers, SizesAroundTheBlock) {
    // Files that end just before, at and after a block boundary, alone and
    // run together in one folder, where each moves the boundaries of the next.
    TempDir dir;
    std::vector<Entry> alone;
    std::vector<Entry> together;
    for (std::size_t size : {0u, 1u, 32767u, 32768u, 32769u, 65535u, 65536u, 65537u}) {
        std::string name = std::string("s").append(std::to_string(size));
        ASSERT_TRUE(writeFile(dir.file(name), textBytes(size / 2) + randomBytes(size - size / 2, size)));
        alone.push_back({dir.file(name), name});
        alone.push_back(folderBreak);
        together.push_back({dir.file(name), name});
    }
    expectSameEverywhere(alone, allLayouts);
    expectSameEverywhere(together, allLayouts);
}

TEST(CabinetWorkers, FoldersAtPlus) {
    // Empty folders, back-to-back breaks and a one-block folder between
    // folders of many blocks.
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("big1"), textBytes(300000)));
    ASSERT_TRUE(writeFile(dir.file("one"), randomBytes(20000, 7)));
    ASSERT_TRUE(writeFile(dir.file("big2"), randomBytes(100000, 8) + textBytes(200000)));
    std::vector<Entry> entries{folderBreak,       {dir.file("big1"), "big1"}, folderBreak, folderBreak,
                               {dir.file("one"), "one"}, folderBreak, {dir.file("big2"), "big2"},
                               {dir.file("one"), "again"}, folderBreak};
    expectSameEverywhere(entries, allLayouts);
}

TEST(CabinetWorkers, TenThousandSmallFiles) {
    TempDir dir;
    std::vector<Entry> entries;
    for (int i = 0; i < 10000; ++i) {
        std::string name = std::string("f").append(std::to_string(i));
        std::string bytes = name;
        bytes += '\n';
        bytes += textBytes(static_cast<std::size_t>(i % 700));
        ASSERT_TRUE(writeFile(dir.file(name), bytes));
        entries.push_back({dir.file(name), name});
        if (i == 6000) entries.push_back(folderBreak);
    }
    expectSameEverywhere(entries, {{2, -1}, {8, -1}}, false);
}

TEST(CabinetWorkers, OneFileOfOneHundredMegabytes) {
    // Long runs deflate quickly; stretches of text and random bytes every
    // 1.5 MB, across block boundaries, keep the history doing the work.
    TempDir dir;
    std::string bytes;
    std::string run = textBytes(4096);
    std::string pattern;
    while (pattern.size() < 1500000) pattern += run.substr(0, 999);
    unsigned seed = 1;
    while (bytes.size() < 100000000) {
        bytes += pattern;
        bytes += randomBytes(20000, ++seed);
        bytes += textBytes(30000);
    }
    bytes.resize(100000000);
    ASSERT_TRUE(writeFile(dir.file("big"), bytes));
    bytes.clear();
    expectSameEverywhere({{dir.file("big"), "big"}}, {{8, 3}}, false);
}

TEST(CabinetWorkers, FolderThresholdWithBlocksInFlight) {
    // Blocks in flight are weighed as if incompressible, so they are written
    // out, a run still being filled among them, long before a folder reaches
    // the threshold; the folder then goes on with fresh runs. The threshold
    // still splits the files into several folders, where the caller alone
    // splits them.
    TempDir dir;
    std::vector<Entry> entries;
    for (int i = 0; i < 12; ++i) {
        std::string name = std::string("t").append(std::to_string(i));
        ASSERT_TRUE(writeFile(dir.file(name), textBytes(60000 + i) + randomBytes(40000, i)));
        entries.push_back({dir.file(name), name});
    }
    const ULONG threshold = 300000;
    WorkerRun own;
    own.folderThreshold = threshold;
    Outcome reference = makeCabinet(entries, own);
    ASSERT_TRUE(reference.ok);
    TempDir check;
    ASSERT_TRUE(writeFile(check.file("w.cab"), reference.cabinet));
    EXPECT_GE(readLayout(check.file("w.cab")).folders, 2);
    std::vector<WorkerRun> runs = allLayouts;
    for (WorkerRun& how : runs) how.folderThreshold = threshold;
    expectSameEverywhere(entries, runs);
}

// Every failure ends the workers with the call: the run leaves nothing, and
// reports the failure the caller alone reports.
TEST(CabinetWorkers, FailuresEndTheWorkersCleanly) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("a"), textBytes(150000)));
    ASSERT_TRUE(writeFile(dir.file("b"), randomBytes(70000, 5)));
    std::vector<Entry> entries{{dir.file("a"), "a"}, folderBreak, {dir.file("b"), "b"}, {dir.file("a"), "c"}};
    WorkerRun whole{2, -1};
    Outcome full = makeCabinet(entries, whole);
    ASSERT_TRUE(full.ok);
    ASSERT_GT(full.statusCalls, 10);

    struct Case {
        const char* what;
        long WorkerRun::*field;
        long total;
        int code;
    };
    const Case cases[] = {
        {"allocation", &WorkerRun::failAllocAt, full.allocations, FCIERR_ALLOC_FAIL},
        {"write", &WorkerRun::failWriteAt, full.writes, 0},
        {"status", &WorkerRun::stopAtStatus, full.statusCalls, FCIERR_USER_ABORT},
    };
    for (const Case& failure : cases) {
        for (long nth = 1; nth <= failure.total; ++nth) {
            SCOPED_TRACE(std::string(failure.what) + " " + std::to_string(nth));
            WorkerRun how = whole;
            how.*failure.field = nth;
            Outcome outcome = makeCabinet(entries, how);
            EXPECT_FALSE(outcome.ok);
            if (failure.code != 0) {
                EXPECT_EQ(outcome.code, failure.code);
            } else {
                EXPECT_TRUE(outcome.code == FCIERR_TEMP_FILE || outcome.code == FCIERR_CAB_FILE) << outcome.code;
            }
            if (HasFailure()) return;
        }
    }
}

// The workers exist while a folder is compressed, take no signals meant for
// the caller's process, and none outlives the context.
TEST(CabinetWorkers, WorkersAreThreadsOfTheContextAlone) {
    ASSERT_EQ(workerThreads().count, 0) << "workers before any context";
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("a"), textBytes(2000000)));
    const struct {
        int workers;
        int startsAllowed;
        int threads;
    } cases[] = {{0, -1, 0}, {2, -1, 2}, {8, -1, 8}, {8, 3, 3}, {8, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workers);
        busiest = WorkerThreads{};
        WorkerRun how{c.workers, c.startsAllowed};
        how.onStatus = noteThreads;
        Outcome outcome = makeCabinet({{dir.file("a"), "a"}}, how);
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(busiest.count, c.threads);
        EXPECT_EQ(busiest.takingSignals, 0);
        EXPECT_EQ(workersLeftAfterJoin(), 0) << "a worker outlived its context";
    }
}

// FCIDestroy with blocks still with the workers: they end, nothing is left.
TEST(CabinetWorkers, DestroyWithBlocksInFlight) {
    TempDir dir;
    TempDir out;
    TempDir temps;
    ASSERT_TRUE(writeFile(dir.file("a"), textBytes(3000000)));
    Counting state;
    state.tempDir = temps.path();
    counting = &state;
    FCITestSetWorkers(8, -1);
    CCAB ccab = oneCabinet(out.path(), "w.cab");
    ERF erf{};
    HFCI context = FCICreate(&erf, countPlaced, countAlloc, countFree, countOpen, countRead, countWrite, countClose,
                             countSeek, countDelete, countTemp, &ccab, &state);
    ASSERT_NE(context, nullptr);
    std::string source = dir.file("a");
    EXPECT_TRUE(FCIAddFile(context, source.data(), const_cast<char*>("a"), 0, countNext, countStatus, countOpenInfo,
                           tcompTYPE_MSZIP));
    EXPECT_EQ(FCIDestroy(context), 1);
    FCITestSetWorkers(-1, -1);
    EXPECT_EQ(workersLeftAfterJoin(), 0);
    EXPECT_EQ(state.offThread, 0);
    EXPECT_TRUE(state.blocks.empty());
    EXPECT_TRUE(state.descriptors.empty());
    EXPECT_TRUE(temps.list().empty());
    EXPECT_TRUE(out.list().empty());
    counting = nullptr;
}

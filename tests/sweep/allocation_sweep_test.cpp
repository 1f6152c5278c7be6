// For each method on a representative input: one run counts the C library
// allocations the native call makes (its own, the C and C++ libraries' on
// its behalf, and the cabinet library's); then for each of them one run
// makes that one fail, and one run that one and every later one. Each run
// is a child process, so that an abort shows as a signal. Every run must
// end with result 0 or 1, show each box at most once and only the memory
// boxes, leave the output either complete or exactly as it was with no
// stray file, print no line twice, and leak no block.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <cstdio>
#include <set>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clipboard.h"
#include "tests/sweep/allocation_shim.h"
#include "tests/sweep/sweep_cases.h"

using namespace testing_support;

namespace {

const std::set<std::string> memoryBoxes = {"Error: Sorry, not enough memory", "Error: Gif decode workspace allocation"};

// A child that has not ended by then is taken to hang.
constexpr unsigned childSeconds = 60;

long failAt = 0;
bool persist = false;

void beginWatch() { allocation_shim::watch(failAt, persist); }
void endWatch() { allocation_shim::stop(); }

// The clipboard's text is the one block a successful call may keep: it is
// freed here, through the clipboard, so that every block left is a leak.
void releaseClipboard() {
    if (OpenClipboard(GetActiveWindow())) {
        EmptyClipboard();
        CloseClipboard();
    }
}

struct Report {
    int result;
    allocation_shim::Tally tally;
};

struct Outcome {
    bool ran = false;            // the child reported back
    std::string died;            // how the child ended when it did not report
    Report report{};
    std::vector<std::string> boxes;
    std::vector<std::string> printed;
};

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// Runs the method once in a child, its nth allocation made to fail (0: none).
Outcome runInChild(const MethodCase& method, const SweepRun& run, long nth, bool persistent) {
    Outcome outcome;
    int report[2];
    if (pipe(report) != 0) {
        outcome.died = "no pipe";
        return outcome;
    }
    int errors = memfd_create("boxes", 0);
    int printed = memfd_create("printed", 0);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        alarm(childSeconds);
        dup2(printed, 1);
        dup2(errors, 2);
        // The C library reads the time zone once and keeps it: read here,
        // outside the watch, it is not taken for a leak of the call.
        tzset();
        failAt = nth;
        persist = persistent;
        nativeCallWatch = {beginWatch, endWatch};
        int result = method.call(run.work.path());
        releaseClipboard();
        // A library that failed to load leaves its error text with the C
        // library until it is asked for: asked twice, it is freed.
        dlerror();
        dlerror();
        Report sent{result, allocation_shim::tally()};
        std::fflush(stdout);
        (void)!write(report[1], &sent, sizeof sent);
        _exit(0);
    }
    close(report[1]);
    ssize_t got;
    do got = read(report[0], &outcome.report, sizeof outcome.report);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    outcome.ran = child > 0 && got == static_cast<ssize_t>(sizeof outcome.report) && WIFEXITED(status);
    if (child < 0) outcome.died = "fork failed";
    else if (WIFSIGNALED(status)) outcome.died = std::string("signal ") + strsignal(WTERMSIG(status));
    else if (!outcome.ran) outcome.died = "exit " + std::to_string(WEXITSTATUS(status)) + " without a report";
    outcome.boxes = splitLines(readAll(errors));
    outcome.printed = splitLines(readAll(printed));
    close(errors);
    close(printed);
    return outcome;
}

class AllocationSweep : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AllocationSweep, EveryAllocationFailsSoftly) {
    const MethodCase& method = methodCases()[GetParam()];
    if (std::string why = whyNotHere(method); !why.empty()) GTEST_SKIP() << why;

    // The run without a failure: the whole output and the count.
    Report whole;
    RunState wholeState;
    {
        SweepRun run(method);
        Outcome outcome = runInChild(method, run, 0, false);
        ASSERT_TRUE(outcome.ran) << outcome.died;
        whole = outcome.report;
        ASSERT_EQ(whole.result, method.wholeResult) << method.name << " without any failed allocation";
        ASSERT_FALSE(whole.tally.overflowed);
        EXPECT_EQ(whole.tally.live, 0) << "blocks kept by a whole run";
        if (method.checkStarted != nullptr) {
            ASSERT_EQ(method.checkStarted(whole.result), "");
        }
        ASSERT_TRUE(outcome.boxes.empty()) << outcome.boxes[0];
        wholeState = runState(run, method);
    }

    long passed = 0;
    for (long nth = 1; nth <= whole.tally.allocations; ++nth) {
        bool nthPassed = true;
        for (bool persistent : {false, true}) {
            SCOPED_TRACE(std::string(method.name) + ": allocation #" + std::to_string(nth) +
                         (persistent ? " and on" : ""));
            SweepRun run(method);
            RunState before = runState(run, method);
            Outcome outcome = runInChild(method, run, nth, persistent);
            std::vector<std::string> problems;
            auto check = [&](bool ok, const std::string& problem) {
                if (!ok) problems.push_back(problem);
            };
            int result = outcome.ran ? outcome.report.result : -1;
            check(outcome.ran, "the call did not return: " + outcome.died);
            if (outcome.ran) {
                check(result == 0 || result == 1, "result " + std::to_string(result));
                check(method.wholeResult == 1 || result == 0, "a failure made a call that cannot succeed succeed");
                check(outcome.report.tally.failed > 0, "no allocation failed");
                check(!outcome.report.tally.overflowed && outcome.report.tally.live == 0,
                      std::to_string(outcome.report.tally.live) + " blocks leaked");
            }
            for (const std::string& problem : leftProblems(method, run, result, before, wholeState)) check(false, problem);
            std::set<std::string> seen;
            for (const std::string& box : outcome.boxes) {
                if (box.rfind("Error: ", 0) != 0) continue;
                check(seen.insert(box).second, "box shown twice: " + box);
                check(memoryBoxes.count(box) != 0, "unexpected box: " + box);
            }
            std::set<std::string> lines;
            for (const std::string& line : outcome.printed) check(lines.insert(line).second, "line printed twice: " + line);
            for (const std::string& problem : problems) ADD_FAILURE() << problem;
            nthPassed = nthPassed && problems.empty();
        }
        passed += nthPassed;
    }
    std::printf("%-16s %-9s %6s %6s\n", "method", "kind", "points", "passed");
    std::printf("%-16s %-9s %6ld %6ld\n", method.name, "heap", whole.tally.allocations, passed);
}

std::string caseName(const ::testing::TestParamInfo<std::size_t>& info) { return methodCases()[info.param].name; }

}  // namespace

INSTANTIATE_TEST_SUITE_P(Methods, AllocationSweep, ::testing::Range<std::size_t>(0, methodCases().size()), caseName);

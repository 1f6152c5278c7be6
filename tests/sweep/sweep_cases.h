// One representative call of each native method, with what its output must
// look like after a run that succeeded and after one that failed.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/test_support.h"

struct MethodCase {
    const char* name;
    // The file whose state is checked, relative to the work folder; empty
    // when the method makes no file.
    std::string output;
    // Lays out the inputs and an old output file in the work folder.
    void (*prepare)(const std::string& dir);
    int (*call)(const std::string& dir);
    // For a method that starts a program instead of making a file: reaps
    // what the last call started and says what was wrong with it given the
    // call's result (empty when nothing). Null for the others.
    std::string (*checkStarted)(int result);
    // The output is the method's input: it is always there, and read first.
    bool outputIsInput = false;
    // The result of a run without faults: 0 for a case whose work cannot be
    // done (a clipboard with no desktop), which every failure must keep 0.
    int wholeResult = 1;
};

const std::vector<MethodCase>& methodCases();

// Why a case cannot be checked in this process, or "": a case that starts a
// program gets it back only as the subreaper, which qemu-user refuses to be
// (its prctl fails), so those cases are left to a run on an arm64 host.
std::string whyNotHere(const MethodCase& method);

// Called right before and right after the native method itself, so that a
// sweep can watch what the method does apart from what the test does to lay
// out its arguments. Null: nothing is called.
struct NativeCallWatch {
    void (*begins)() = nullptr;
    void (*ends)() = nullptr;
};
extern NativeCallWatch nativeCallWatch;

template <class Call>
int nativeCall(Call call) {
    if (nativeCallWatch.begins != nullptr) nativeCallWatch.begins();
    int result = static_cast<int>(call());
    if (nativeCallWatch.ends != nullptr) nativeCallWatch.ends();
    return result;
}

// Descriptors this process holds open.
int openDescriptors();

// The old content every prepared output starts with.
extern const char oldOutput[];

// The lines of a text, without their line ends.
std::vector<std::string> splitLines(const std::string& text);
// The names in order, to compare folder listings.
std::vector<std::string> sorted(std::vector<std::string> names);

// The scratch folders of one run: the work folder and the one TMP names.
struct SweepRun {
    testing_support::TempDir work;
    testing_support::TempDir temp;
    explicit SweepRun(const MethodCase& method) {
        setenv("TMP", temp.path().c_str(), 1);
        method.prepare(work.path());
    }
    std::string output(const MethodCase& method) const {
        return method.output.empty() ? "" : testing_support::readFile(work.file(method.output));
    }
    bool outputExists(const MethodCase& method) const {
        return !method.output.empty() && testing_support::fileExists(work.file(method.output));
    }
};

// The output and the work folder's names at one moment of a run.
struct RunState {
    bool hadOutput;
    std::string output;
    std::vector<std::string> files;
};
RunState runState(const SweepRun& run, const MethodCase& method);

// What is wrong with what a run left, given its result: the program it
// started (for a method that starts one), the output and the work folder
// against a whole run's (result 1) or as they were before (otherwise), and
// the temporary folder. Empty when nothing.
std::vector<std::string> leftProblems(const MethodCase& method, const SweepRun& run, int result,
                                      const RunState& before, const RunState& whole);

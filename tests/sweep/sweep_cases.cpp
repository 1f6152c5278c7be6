/*
 * Builds the method cases the fault sweep runs, each pairing a native method with a prepare step
 * that lays out its inputs in a work folder and a call that invokes it through nativeCall. Cases
 * that start a program share a private XDG desktop whose association runs a checking script, and
 * checkStarted reaps what they started, which works because this process is the child subreaper.
 * Clipboard cases also replace the display variables with a Session before calling. After a run,
 * runState snapshots the output and the folder listing, and leftProblems compares them with the
 * state before the run or with a run without faults, depending on the result.
 */
#include "tests/sweep/sweep_cases.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include "cli/ppm.h"
#include "native/VornNative.h"
#include "tests/desktop/desktop_support.h"
#include "vm/vm.h"

using namespace testing_support;

const char oldOutput[] = "old output, which a failed run must leave as it was";

// Both hooks start null, so nativeCall only makes the call until a sweep sets them.
NativeCallWatch nativeCallWatch;

namespace {

std::string sample(const char* name) { return std::string(VORN_SAMPLES_DIR) + "/" + name; }

void copySample(const char* name, const std::string& to) {
    // Copying gives each run its own writable input, so a method that rewrites its input never
    // touches the sample.
    writeFile(to, readFile(sample(name)));
}

// Fixed times, so that a cabinet made twice is the same to the byte.
void fixTime(const std::string& path) {
    // The access and modification times are both set to the same fixed value.
    struct utimbuf times = {1700000000, 1700000000};
    utime(path.c_str(), &times);
}

bool subreaper() {
    // The static makes prctl run only on the first call; later calls return the cached outcome.
    static const bool set = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    return set;
}

// A desktop of the run's own: *.vornsweep is associated with a program that
// exits at once, with 0 only when it got one name of an existing file; its
// clipboard tools take the text and exit.
std::unique_ptr<desktop_testing::XdgTree> desktop;
const char shownFile[] = "shown.vornsweep";

void prepareDesktop(const std::string& dir) {
    // Started programs are detached; as the subreaper this process gets
    // each one back and can tell whether a call started it.
    if (!subreaper() && *testing_support::emulator() == '\0') std::abort();
    // Resetting first makes the old tree's destructor run before the new tree is built. A plain
    // assignment would build the new one first and destroy the old one afterwards.
    desktop.reset();
    desktop = std::make_unique<desktop_testing::XdgTree>(dir + "/xdg");
    // The script exits 0 only when it gets exactly one argument naming an existing regular file.
    // Any other start counts as failed in checkStarted.
    const std::string checker = "#!/bin/sh\n[ $# -eq 1 ] && [ -f \"$1\" ]\n";
    desktop_testing::writeScript(desktop->bin + "/vorn-shown", checker);
    for (const char* tool : {"/xclip", "/wl-copy"}) desktop_testing::writeScript(desktop->bin + tool, "#!/bin/sh\n/bin/cat > /dev/null\n");
    // The glob gives files ending in .vornsweep the type that mimeapps.list below maps to the
    // checking program.
    desktop_testing::writeTree(desktop->data + "/mime/globs2", "50:application/x-vorn-sweep:*.vornsweep\n");
    desktop->entry("vorn-shown.desktop", "vorn-shown %f");
    desktop_testing::writeTree(desktop->config + "/mimeapps.list",
                               "[Default Applications]\napplication/x-vorn-sweep=vorn-shown.desktop;\n");
    // The shown file has to exist, or the checking script would exit nonzero even when it is
    // started correctly.
    writeFile(dir + "/" + shownFile, "x");
}

long long nowMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Milliseconds from the monotonic clock, for example 2 s and 500000000 ns gives 2500.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Reaps every program started since the last look: one that ran and got
// its file, or none.
std::string checkStarted(int result) {
    int ran = 0, failed = 0;
    // Allows 30 s in all for started programs to end before reporting the one that did not.
    long long deadline = nowMs() + 30000;
    for (;;) {
        int status = 0;
        // With WNOHANG, 0 means children remain but none has ended yet, so the loop sleeps 1 ms
        // and looks again.
        pid_t child = waitpid(-1, &status, WNOHANG);
        if (child > 0) {
            (WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ran : failed) += 1;
            continue;
        }
        // ECHILD means no child is left, so every started program has been counted.
        if (child < 0 && errno == ECHILD) break;
        // EINTR only interrupts the wait; the loop tries again. Any other error is reported.
        if (child < 0 && errno != EINTR) return std::string("waitpid: ") + std::strerror(errno);
        if (nowMs() > deadline) return "a started program did not end";
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    // On success exactly one program must have run with its file, and none may have ended
    // otherwise. On any other result no program may have run at all, though failed starts are
    // allowed.
    if (result == 1 && (ran != 1 || failed != 0))
        return "result 1, but " + std::to_string(ran) + " programs got the file and " + std::to_string(failed) +
               " others ended";
    if (result != 1 && ran != 0) return "result " + std::to_string(result) + ", but the program was started";
    return {};
}

// The caller's current directory deeper than the method's fixed buffer, so
// that saving it takes a block; the call must leave the caller there.
std::string deepFolder;

void prepareDeepFolder(const std::string& dir) {
    prepareDesktop(dir);
    // Segments of a slash and 40 characters are added until the path is at least 300 characters.
    // For example, a 30-character base needs 7 segments and ends at 317, since 6 would stop at
    // 276.
    deepFolder = dir + "/deep";
    while (deepFolder.size() < 300) deepFolder += "/" + std::string(40, 'd');
    desktop_testing::makeDirs(deepFolder);
}

int showFile(const std::string& directory, const std::string& file);

// A caller left elsewhere shows as the result -1, which no sweep allows:
// the result is all that a sweep running the call in a child process sees.
int showFileFromDeepFolder(const std::string& dir) {
    std::string start = desktop_testing::currentDirectory();
    // Results of -1 from either chdir are also results that no sweep accepts.
    if (chdir(deepFolder.c_str()) != 0) return -1;
    int result = showFile(dir, dir + "/" + shownFile);
    // The native call must leave the current directory where it found it, so the check runs before
    // this function moves back.
    bool leftInPlace = desktop_testing::currentDirectory() == deepFolder;
    if (chdir(start.c_str()) != 0) return -1;
    return leftInPlace ? result : -1;
}

int showFile(const std::string& directory, const std::string& file) {
    // The strings are built before nativeCall, so a watching sweep sees only what the native
    // method itself does.
    vm::LocalString d(directory.c_str());
    vm::LocalString f(file.c_str());
    return nativeCall([&] { return VornNative_showFile(0, d.handle(), f.handle()); });
}

// The desktop session a clipboard case runs in: its display variables.
struct Session {
    desktop_testing::ScopedEnv display;
    desktop_testing::ScopedEnv wayland;
};
std::unique_ptr<Session> session;

void prepareSession(const std::string& dir, const char* display, const char* wayland) {
    prepareDesktop(dir);
    session.reset();
    // Resetting first restores the old session's variables before the new Session sets its own.
    // With a single reset the new values would be set first and then overwritten by the old
    // destructor.
    session.reset(new Session{{"DISPLAY", display}, {"WAYLAND_DISPLAY", wayland}});
}

// The work folder is ignored; only the text reaches the method.
int copyText(const std::string&) {
    vm::LocalString text("text for the clipboard");
    return nativeCall([&] { return VornNative_copyToClipboard(0, text.handle()); });
}

std::vector<MethodCase> makeCases() {
    std::vector<MethodCase> cases;
    // Because the output is also the input, no old output is written over it. The method must
    // either finish it or leave the sample bytes unchanged.
    cases.push_back({"makeTransparent", "picture.gif",
                     [](const std::string& dir) { copySample("sample.gif", dir + "/picture.gif"); },
                     [](const std::string& dir) {
                         vm::LocalString name((dir + "/picture.gif").c_str());
                         return nativeCall([&] { return VornNative_makeTransparent(0, name.handle()); });
                     },
                     nullptr, true});
    cases.push_back({"saveJPEG", "picture.jpg",
                     [](const std::string& dir) {
                         copySample("sample.ppm", dir + "/picture.ppm");
                         // The old content in the target lets leftProblems tell whether a failed
                         // run touched the existing output.
                         writeFile(dir + "/picture.jpg", oldOutput);
                     },
                     [](const std::string& dir) {
                         PpmPicture picture;
                         const char* problem = "";
                         // A picture that cannot be read gives -1, which every sweep rejects,
                         // rather than a result from the native method.
                         if (!picture.read((dir + "/picture.ppm").c_str(), problem)) return -1;
                         vm::LocalString name((dir + "/picture.jpg").c_str());
                         return nativeCall([&] {
                             return VornNative_saveJPEG(0, name.handle(), picture.handle(), picture.width(),
                                                        picture.height());
                         });
                     },
                     nullptr});
    cases.push_back({"wav2au", "sound.au",
                     [](const std::string& dir) {
                         copySample("sample.wav", dir + "/sound.wav");
                         writeFile(dir + "/sound.au", oldOutput);
                     },
                     [](const std::string& dir) {
                         vm::LocalString wav((dir + "/sound.wav").c_str());
                         vm::LocalString au((dir + "/sound.au").c_str());
                         return nativeCall([&] { return VornNative_wav2au(0, wav.handle(), au.handle()); });
                     },
                     nullptr});
    // The sound written over itself: a failure must not cost the input.
    cases.push_back({"wav2auOverInput", "sound.wav",
                     [](const std::string& dir) { copySample("sample.wav", dir + "/sound.wav"); },
                     [](const std::string& dir) {
                         vm::LocalString wav((dir + "/sound.wav").c_str());
                         return nativeCall([&] { return VornNative_wav2au(0, wav.handle(), wav.handle()); });
                     },
                     nullptr, true});
    cases.push_back({"makeCab", "pack.cab",
                     [](const std::string& dir) {
                         std::string text;
                         // The text is long and repeats often, so the cabinet gets real
                         // compressible input, and it is the same on every run.
                         for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of text\n";
                         writeFile(dir + "/a.txt", text);
                         std::string binary;
                         // The binary input is derived only from i, so every run writes the same
                         // bytes.
                         for (int i = 0; i < 40000; ++i) binary += static_cast<char>((i * 2654435761u) >> 24);
                         writeFile(dir + "/b.bin", binary);
                         fixTime(dir + "/a.txt");
                         fixTime(dir + "/b.bin");
                         writeFile(dir + "/pack.cab", oldOutput);
                     },
                     [](const std::string& dir) {
                         vm::LocalString a("a.txt"), plus("+"), b("b.bin");
                         vm::Handle handles[] = {a.handle(), plus.handle(), b.handle()};
                         vm::StringArray entries(handles, 3);
                         // The cabinet path is the directory and the name run together.
                         vm::LocalString directory((dir + "/").c_str());
                         vm::LocalString name("pack.cab");
                         return nativeCall([&] {
                             return VornNative_makeCab(0, entries.handle(), directory.handle(), name.handle());
                         });
                     },
                     nullptr});
    // Through the association, from a deep current directory, and with no
    // directory (the same association, from the current directory).
    cases.push_back({"showFile", "", prepareDesktop,
                     [](const std::string& dir) { return showFile(dir, dir + "/" + shownFile); }, checkStarted});
    cases.push_back({"showFileDeepCwd", "", prepareDeepFolder, showFileFromDeepFolder, checkStarted});
    cases.push_back({"showFileNoDirectory", "", prepareDesktop,
                     [](const std::string& dir) { return showFile("", dir + "/" + shownFile); }, checkStarted});
    // The text handed to an X11 and to a Wayland desktop's tool, and with no
    // desktop session at all, where it reaches no clipboard: 0.
    cases.push_back({"copyToClipboard", "", [](const std::string& dir) { prepareSession(dir, ":77", nullptr); },
                     copyText, nullptr});
    cases.push_back({"copyToClipboardWayland", "",
                     [](const std::string& dir) { prepareSession(dir, nullptr, "wayland-77"); }, copyText, nullptr});
    MethodCase noSession{"copyToClipboardNoDesktop", "",
                         [](const std::string& dir) { prepareSession(dir, nullptr, nullptr); }, copyText, nullptr};
    // With no display variables the copy has nowhere to go, so a run without faults must return 0,
    // and any failed run must also return 0.
    noSession.wholeResult = 0;
    cases.push_back(noSession);
    return cases;
}

}  // namespace

int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
        closedir(dir);
    }
    // If opendir fails the count stays 0 and the result is -1.
    return count - 1;  // the one opendir holds
}

std::string whyNotHere(const MethodCase& method) {
    // A case that starts no program runs anywhere. One that starts a program is skipped only when
    // this process could not become the subreaper.
    if (method.checkStarted == nullptr || subreaper()) return "";
    return std::string("prctl(PR_SET_CHILD_SUBREAPER) fails under the emulator ") + testing_support::emulator() +
           ": the program " + method.name + " starts cannot be awaited";
}

const std::vector<MethodCase>& methodCases() {
    // The list is built once on first use and kept for the whole process, so indexes given to the
    // test suite stay valid.
    static const std::vector<MethodCase> cases = makeCases();
    return cases;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

RunState runState(const SweepRun& run, const MethodCase& method) {
    // Snapshots whether the output exists, its content and the work folder's names at this moment.
    return {run.outputExists(method), run.output(method), run.work.list()};
}

std::vector<std::string> leftProblems(const MethodCase& method, const SweepRun& run, int result,
                                      const RunState& before, const RunState& whole) {
    std::vector<std::string> problems;
    auto check = [&](bool ok, const std::string& problem) {
        if (!ok) problems.push_back(problem);
    };
    if (method.checkStarted != nullptr) {
        // The started programs are always reaped here, whatever the result, so none is left for
        // the next run's waitpid.
        std::string problem = method.checkStarted(result);
        check(problem.empty(), problem);
    }
    RunState after = runState(run, method);
    if (result == 1) {
        check(after.output == whole.output, "reported success with an incomplete output");
        check(after.files == whole.files, "a successful run left another file");
    } else if (!method.output.empty()) {
        check(after.hadOutput == before.hadOutput, "a failed run made an output");
        check(after.output == before.output, "a failed run changed the old output");
        check(after.files == before.files, "a failed run left a file behind");
    }
    // The folder that TMP names must be empty after every run, whether it succeeded or failed.
    check(run.temp.list().empty(), "a temporary file was left behind");
    return problems;
}

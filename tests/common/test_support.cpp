/*
 * Captures the library's message boxes and traces while a Recorder is alive, and gives tests
 * scratch folders, small file helpers and ways to start programs. The two exported hooks and
 * Recorder share one mutex, two vectors and a flag; Recorder's constructor clears the vectors and
 * raises the flag, and its destructor lowers it. TempDir makes a unique folder under TMPDIR or
 * /tmp and deletes it recursively when destroyed. programArgv and programCommand put the emulator,
 * when there is one, in front of a build program, and run and runInChild execute commands or
 * functions in other processes and return their exit status.
 */
#include "tests/common/test_support.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win_types.h"

namespace testing_support {
namespace {

std::mutex recordLock;
// Shared by both hooks and every Recorder, always read and written under recordLock; the
// destructor lowers the flag unconditionally, so a nested Recorder ends recording for the outer
// one too.
std::vector<std::string> recordedBoxes;
std::vector<std::string> recordedTraces;
bool recording = false;

}  // namespace

// The library looks its box presenter and trace sink up among the test
// program's exports, as it does in any host: while a Recorder lives they
// record, otherwise a box is a line on standard error and a trace is lost.
extern "C" __attribute__((visibility("default"))) void vornPresentMessageBox(const char* caption, const char* text,
                                                                            UINT) {
    {
        // The lock is released before the fprintf fallback, so writing to stderr never happens
        // while the mutex is held.
        std::lock_guard<std::mutex> guard(recordLock);
        if (recording) {
            recordedBoxes.push_back(std::string(caption ? caption : "") + ": " + (text ? text : ""));
            return;
        }
    }
    // No allocation here: the allocation sweep makes every one fail.
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
}

extern "C" __attribute__((visibility("default"))) void vornTraceSink(const char* text, const char* name) {
    std::lock_guard<std::mutex> guard(recordLock);
    // The name is appended directly after the text with no separator, and a null name becomes
    // "(null)".
    if (recording) recordedTraces.push_back(std::string(text ? text : "") + (name ? name : "(null)"));
}

namespace {

// lstat rather than stat, so a symbolic link is unlinked itself and never followed out of the
// tree; all errors are ignored.
void removeTree(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode)) {
        // Restores owner permissions first so a folder a test made unreadable or unwritable can
        // still be listed and emptied.
        chmod(path.c_str(), 0700);
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") removeTree(path + "/" + name);
            }
            closedir(dir);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

}  // namespace

Recorder::Recorder() {
    // Called before taking the guard because clear locks recordLock itself and std::mutex is not
    // recursive.
    clear();
    std::lock_guard<std::mutex> guard(recordLock);
    recording = true;
}

Recorder::~Recorder() {
    std::lock_guard<std::mutex> guard(recordLock);
    recording = false;
}

// Returns the shared vectors without holding the lock, so a hook running on another thread can
// change them while the caller reads.
const std::vector<std::string>& Recorder::boxes() const { return recordedBoxes; }
const std::vector<std::string>& Recorder::traces() const { return recordedTraces; }

int Recorder::boxCount(const std::string& text) const {
    int n = 0;
    // Each exact match of "Error: " plus text adds 1, through the bool-to-int conversion.
    for (const std::string& box : recordedBoxes) n += box == "Error: " + text;
    return n;
}

void Recorder::clear() {
    std::lock_guard<std::mutex> guard(recordLock);
    recordedBoxes.clear();
    recordedTraces.clear();
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR both fall back to /tmp.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vorn-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs a writable, zero-terminated buffer; if it
    // fails, root stays empty, path() is "" and the destructor deletes nothing.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) root = name.data();
}

TempDir::~TempDir() {
    if (!root.empty()) removeTree(root);
}

std::vector<std::string> TempDir::list() const { return listFolder(root); }

std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string linkTarget(const std::string& link) {
    char target[PATH_MAX];
    // readlink does not add a terminating zero, so the string is built from the returned length.
    ssize_t got = readlink(link.c_str(), target, sizeof target);
    return got < 0 ? "(no link)" : std::string(target, static_cast<std::size_t>(got));
}

std::string readFile(const std::string& path) {
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
        std::fclose(file);
    }
    return bytes;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose is checked as well because buffered bytes are written there, and that write can fail,
    // for example under a file size limit.
    return std::fclose(file) == 0 && ok;
}

bool fileExists(const std::string& path) {
    struct stat info;
    // lstat, so a dangling symbolic link still counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

std::string dataPath(const std::string& name) { return std::string(VORN_TEST_DATA) + "/" + name; }
std::string buildPath(const std::string& name) { return std::string(VORN_BUILD_DIR) + "/" + name; }

const char* emulator() { return VORN_EMULATOR; }

std::vector<std::string> programArgv(const std::string& name, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv;
    if (*emulator() != '\0') argv.push_back(emulator());
    argv.push_back(buildPath(name));
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

std::string programCommand(const std::string& name) {
    std::string command;
    for (const std::string& word : programArgv(name)) {
        if (!command.empty()) command += ' ';
        command += '\'';
        // Each word goes in single quotes and an embedded quote becomes '\'', so it's becomes
        // 'it'\''s'.
        for (char c : word) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += '\'';
    }
    return command;
}

int run(const std::string& command, std::string* output) {
    // Standard error is merged into the captured output.
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    int status = pclose(pipe);
    if (output != nullptr) *output = text;
    // -1 when popen failed or the command ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support

#include <csignal>
#include <sys/resource.h>

namespace testing_support {

int runInChild(int (*body)(void*), void* context, bool unprivileged, long fileSizeLimit) {
    // Flushed before forking so output still buffered in the parent is not written a second time
    // by the child.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (unprivileged && geteuid() == 0) {
            // The group is changed first, because once the user id is dropped the process may no
            // longer change its group.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(120);
        }
        if (fileSizeLimit >= 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(121);
        }
        int status = body(context);
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit skips the parent's atexit handlers and static destructors in the child; it does
        // not flush stdio, which is why the flushes come first.
        _exit(status);
    }
    int status = 0;
    // Exit status is truncated to 0..255; 120 and 121 mean the child's own setup failed.
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support

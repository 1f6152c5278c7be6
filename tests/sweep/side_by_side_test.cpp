// The methods share nothing between calls and never move the process's
// current directory: several threads call them at once and each gets the
// bytes that a call made alone gets, while another thread's files, named
// relative to the current directory, stay where that thread put them.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "native/services.h"
#include "tests/desktop/desktop_support.h"
#include "tests/sweep/sweep_cases.h"

using namespace testing_support;

namespace {

const MethodCase& methodNamed(const std::string& name) {
    for (const MethodCase& method : methodCases())
        if (name == method.name) return method;
    std::abort();
}

// Reaps every program the calls started; how many ended well.
int reapStarted() {
    int ran = 0;
    for (;;) {
        int status = 0;
        pid_t child = waitpid(-1, &status, 0);
        if (child > 0) {
            ran += WIFEXITED(status) && WEXITSTATUS(status) == 0;
            continue;
        }
        if (errno == EINTR) continue;
        return ran;
    }
}

// The current directory as the kernel knows it: a watcher compares these.
struct Place {
    dev_t device;
    ino_t inode;
    bool operator==(const Place&) const = default;
};
Place here() {
    struct stat info {};
    stat(".", &info);
    return {info.st_dev, info.st_ino};
}

// Moves into a folder for the test and back again at its end.
class InFolder {
public:
    explicit InFolder(const std::string& folder) : before(desktop_testing::currentDirectory()) {
        EXPECT_EQ(chdir(folder.c_str()), 0);
    }
    ~InFolder() { EXPECT_EQ(chdir(before.c_str()), 0); }

private:
    std::string before;
};

}  // namespace

TEST(SideBySide, EveryMethodFromEightThreadsGivesTheBytesOfACallAlone) {
    const char* const names[] = {"makeTransparent", "saveJPEG", "wav2au", "makeCab", "showFile", "copyToClipboard"};
    constexpr int threads = 8;
    constexpr int rounds = 3;
    Recorder recorder;
    TempDir temp;
    setenv("TMP", temp.path().c_str(), 1);

    // The reference: each method alone, once.
    std::vector<std::string> reference;
    std::vector<TempDir> referenceDirs(std::size(names));
    for (std::size_t m = 0; m < std::size(names); ++m) {
        const MethodCase& method = methodNamed(names[m]);
        method.prepare(referenceDirs[m].path());
        ASSERT_EQ(method.call(referenceDirs[m].path()), 1) << method.name;
        reference.push_back(method.output.empty() ? "" : readFile(referenceDirs[m].file(method.output)));
    }
    reapStarted();

    // Every folder is laid out before any thread starts: laying out sets the
    // environment, which is the process's.
    std::vector<std::vector<TempDir>> dirs(threads);
    for (auto& perThread : dirs) {
        perThread = std::vector<TempDir>(std::size(names));
        for (std::size_t m = 0; m < std::size(names); ++m) methodNamed(names[m]).prepare(perThread[m].path());
    }

    std::atomic<int> wrong{0};
    std::atomic<int> shown{0};
    std::vector<std::string> problems(threads);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                for (std::size_t m = 0; m < std::size(names); ++m) {
                    const MethodCase& method = methodNamed(names[(m + t) % std::size(names)]);
                    std::size_t which = (m + t) % std::size(names);
                    const std::string& dir = dirs[t][which].path();
                    int result = method.call(dir);
                    // The clipboard is one for the process, as on Windows: while
                    // another call holds it open, a copy is refused.
                    bool clipboard = std::string(method.name) == "copyToClipboard";
                    if (result != 1 && !(clipboard && result == 0)) {
                        problems[t] += std::string(method.name) + " gave " + std::to_string(result) + "; ";
                        ++wrong;
                    }
                    if (std::string(method.name) == "showFile" && result == 1) ++shown;
                    if (!method.output.empty() && readFile(dirs[t][which].file(method.output)) != reference[which]) {
                        problems[t] += std::string(method.name) + " made other bytes; ";
                        ++wrong;
                    }
                }
            }
        });
    }
    for (std::thread& thread : running) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    for (int t = 0; t < threads; ++t) EXPECT_EQ(problems[t], "") << "thread " << t;
    EXPECT_EQ(shown.load(), threads * rounds);
    EXPECT_TRUE(recorder.boxes().empty());
    EXPECT_TRUE(temp.list().empty());
    // Checked last: the rest holds wherever the started programs go.
    if (std::string why = whyNotHere(methodNamed("showFile")); !why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(reapStarted(), shown.load());
}

// While a cabinet of relative entries is built from its folder and a
// program is started in the Windows directory, another thread writes and
// reads back files by relative names: each one is where it put it.
TEST(SideBySide, AnotherThreadsRelativeFilesStayWhereItPutsThem) {
    TempDir caller;
    TempDir cabinetFolder;
    std::vector<std::string> entries;
    for (int i = 0; i < 40; ++i) {
        std::string name = "part" + std::to_string(i) + ".bin";
        std::string bytes;
        for (int k = 0; k < 250000; ++k) bytes += static_cast<char>((k * 2654435761u + i) >> 24);
        ASSERT_TRUE(writeFile(cabinetFolder.file(name), bytes));
        entries.push_back(name);
    }
    // A file of the same name in both folders: the thread must read its own.
    ASSERT_TRUE(writeFile(caller.file("settings.txt"), "the caller's"));
    ASSERT_TRUE(writeFile(cabinetFolder.file("settings.txt"), "the cabinet folder's"));
    TempDir desktop;
    desktop_testing::XdgTree noAssociations(desktop.path());
    InFolder inCaller(caller.path());
    Place start = here();

    std::atomic<bool> done{false};
    std::atomic<int> written{0};
    std::atomic<int> misplaced{0};
    std::atomic<int> moved{0};
    std::thread writer([&] {
        while (!done.load()) {
            if (!(here() == start)) ++moved;
            std::string name = "mine-" + std::to_string(written.load()) + ".txt";
            int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0) {
                ++misplaced;
                continue;
            }
            bool ok = write(fd, name.data(), name.size()) == static_cast<ssize_t>(name.size());
            close(fd);
            if (!ok || readFile(name) != name || readFile("settings.txt") != "the caller's") ++misplaced;
            ++written;
        }
    });
    std::vector<std::string_view> views(entries.begin(), entries.end());
    bool made = services::makeCab(views.data(), views.size(), cabinetFolder.path() + "/", "pack.cab");
    // showFile with no program for the file starts nothing, but walks its whole
    // way; one with a program is in the table above.
    services::showFile(cabinetFolder.path(), "settings.txt");
    // A short build leaves the writer little time: go on until it has
    // written a few hundred files.
    while (written.load() < 300) services::makeCab(views.data(), 2, cabinetFolder.path() + "/", "small.cab");
    done = true;
    writer.join();

    EXPECT_TRUE(made);
    std::printf("%d files written beside the builds\n", written.load());
    EXPECT_EQ(moved.load(), 0);
    EXPECT_EQ(misplaced.load(), 0);
    EXPECT_EQ(static_cast<int>(caller.list().size()), written.load() + 1);  // and settings.txt
    for (const std::string& name : cabinetFolder.list())
        EXPECT_EQ(name.rfind("mine-", 0), std::string::npos) << name << " landed in the cabinet's folder";
    EXPECT_TRUE(here() == start);
}

// Each method on its own: the process's current directory is the same
// before, during and after, also when the call fails.
TEST(SideBySide, NoMethodMovesTheCurrentDirectory) {
    Recorder recorder;
    TempDir caller;
    TempDir temp;
    setenv("TMP", temp.path().c_str(), 1);
    InFolder inCaller(caller.path());
    Place start = here();
    for (const MethodCase& method : methodCases()) {
        if (std::string(method.name) == "showFileDeepCwd") continue;  // it moves the caller itself, on purpose
        TempDir work;
        method.prepare(work.path());
        std::atomic<bool> done{false};
        std::atomic<int> moved{0};
        std::thread watcher([&] {
            while (!done.load())
                if (!(here() == start)) ++moved;
        });
        ::testing::internal::CaptureStdout();
        int result = method.call(work.path());
        ::testing::internal::GetCapturedStdout();
        done = true;
        watcher.join();
        if (method.checkStarted != nullptr) method.checkStarted(result);
        EXPECT_EQ(moved.load(), 0) << method.name;
        EXPECT_TRUE(here() == start) << method.name;
    }
}

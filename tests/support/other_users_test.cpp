// The library on a desktop that other local users share: what it makes is
// private until complete, it follows no link another user planted where the
// kernel would not, it never replaces what the caller may not write or what
// is no regular file, and a file it replaces keeps its owner, group and
// attributes. The other user is the system's unprivileged one (65534); the
// tests that need to act as it run only as root, and say so when skipped.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "native/services.h"
#include "support/files.h"
#include "tests/common/test_support.h"

using namespace testing_support;

namespace {

constexpr uid_t otherUser = 65534;
constexpr gid_t otherGroup = 65534;

#define NEEDS_ROOT()                                                                          \
    if (geteuid() != 0) GTEST_SKIP() << "acting as another local user needs root; run as root"

mode_t umaskNow() {
    unsigned value = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::sscanf(line, "Umask: %o", &value) == 1) break;
        std::fclose(status);
    }
    return static_cast<mode_t>(value);
}

mode_t modeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The one file in the folder whose name starts with prefix; empty for none.
std::string onlyFile(const TempDir& dir, const std::string& prefix) {
    std::string found;
    for (const std::string& name : dir.list())
        if (name.rfind(prefix, 0) == 0) found = dir.file(name);
    return found;
}

struct OpenAttempt {
    std::string path;
};

// 0 when the other user could not open the file for reading.
int otherUserCannotRead(void* context) {
    int fd = open(static_cast<OpenAttempt*>(context)->path.c_str(), O_RDONLY);
    if (fd >= 0) {
        close(fd);
        return 1;
    }
    return errno == EACCES ? 0 : 2;
}

std::vector<std::int32_t> noise(int width, int height) {
    std::vector<std::int32_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::int32_t>((i * 2654435761u) >> 8);
    return pixels;
}

// TMPDIR for the life of a scope.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& folder) {
        const char* old = std::getenv("TMPDIR");
        had = old != nullptr;
        if (had) before = old;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolder() {
        if (had)
            setenv("TMPDIR", before.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    bool had = false;
    std::string before;
};

bool saveJpeg(const std::string& path) {
    std::vector<std::int32_t> pixels = noise(64, 48);
    return services::saveJpeg(path, pixels.data(), static_cast<std::int64_t>(pixels.size()), 64, 48);
}

}  // namespace

// While an output is written its new file is the owner's alone; put in
// place, it has the mode a new file gets, or the replaced file's.
TEST(OtherUsers, AnOutputIsPrivateUntilItIsComplete) {
    NEEDS_ROOT();
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(dir.file("kept.au"), "old"));
    ASSERT_EQ(chmod(dir.file("kept.au").c_str(), 0640), 0);
    for (const char* name : {"new.au", "kept.au"}) {
        OutputFile file;
        ASSERT_TRUE(file.create(dir.file(name).c_str(), true));
        ASSERT_EQ(file.write("secret", 6), 6);
        std::string beside = onlyFile(dir, ".vorn-");
        ASSERT_FALSE(beside.empty()) << name;
        EXPECT_EQ(modeOf(beside), 0600u) << name;
        OpenAttempt attempt{beside};
        EXPECT_EQ(runInChild(otherUserCannotRead, &attempt, true), 0) << name;
        ASSERT_TRUE(file.commit());
    }
    EXPECT_EQ(modeOf(dir.file("new.au")), 0666u & ~umaskNow());
    EXPECT_EQ(modeOf(dir.file("kept.au")), 0640u);
}

// The cabinet library's temporary files hold what is being packed: they lie
// in TMPDIR, are the owner's alone, and have no name once open, so a build
// killed half way leaves none behind.
TEST(OtherUsers, CabinetTemporariesLeaveNothingEvenWhenTheBuildIsKilled) {
    TempDir temp;
    TempDir work;
    std::vector<std::string> entries;
    for (int i = 0; i < 30; ++i) {
        std::string bytes;
        for (int k = 0; k < 400000; ++k) bytes += static_cast<char>((k * 2654435761u + i) >> 24);
        ASSERT_TRUE(writeFile(work.file("part" + std::to_string(i)), bytes));
        entries.push_back("part" + std::to_string(i));
    }
    TemporaryFolder scoped(temp.path());
    std::vector<std::string_view> views(entries.begin(), entries.end());
    ASSERT_TRUE(services::makeCab(views.data(), views.size(), work.path() + "/", "pack.cab"));
    EXPECT_TRUE(temp.list().empty());

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        services::makeCab(views.data(), views.size(), work.path() + "/", "killed.cab");
        _exit(0);
    }
    usleep(150000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(temp.list().empty()) << "left in TMPDIR: " << (temp.list().empty() ? "" : temp.list()[0]);
}

// Another user's link in a sticky folder that all may write to (/tmp) is not
// followed, as the kernel would not follow it: the victim's file stays as it
// was. The victim's own link there is followed.
TEST(OtherUsers, AnotherUsersLinkInAStickyFolderIsNotFollowed) {
    NEEDS_ROOT();
    TempDir shared;
    TempDir home;
    ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
    ASSERT_TRUE(writeFile(home.file(".bashrc"), "the victim's settings"));
    struct Plant {
        std::string target, link;
    } plant{home.file(".bashrc"), shared.file("report.jpg")};
    ASSERT_EQ(runInChild(
                  [](void* context) {
                      auto* p = static_cast<Plant*>(context);
                      return symlink(p->target.c_str(), p->link.c_str()) == 0 ? 0 : 1;
                  },
                  &plant, true),
              0);
    Recorder recorder;
    EXPECT_FALSE(saveJpeg(shared.file("report.jpg")));
    EXPECT_EQ(readFile(home.file(".bashrc")), "the victim's settings");
    EXPECT_EQ(linkTarget(shared.file("report.jpg")), home.file(".bashrc"));
    EXPECT_EQ(recorder.traces(), std::vector<std::string>{"Cannot create file: " + shared.file("report.jpg")});

    ASSERT_EQ(symlink(home.file("mine.jpg").c_str(), shared.file("mine.jpg").c_str()), 0);
    EXPECT_TRUE(saveJpeg(shared.file("mine.jpg")));
    EXPECT_EQ(readFile(home.file("mine.jpg")).substr(0, 2), "\xFF\xD8");
}

namespace {

struct WriteProtected {
    std::string dir;
};

// As the other user, in its own folder: a picture over its own file without
// write permission is refused, the file untouched.
int saveOverReadOnly(void* context) {
    const std::string& dir = static_cast<WriteProtected*>(context)->dir;
    std::string path = dir + "/locked.jpg";
    if (!writeFile(path, "kept") || chmod(path.c_str(), 0444) != 0) return 10;
    if (saveJpeg(path)) return 11;
    if (readFile(path) != "kept" || modeOf(path) != 0444) return 12;
    if (listFolder(dir) != std::vector<std::string>{"locked.jpg"}) return 13;
    return 0;
}

}  // namespace

TEST(OtherUsers, AFileTheCallerMayNotWriteIsRefused) {
    NEEDS_ROOT();
    TempDir dir;
    ASSERT_EQ(chown(dir.path().c_str(), otherUser, otherGroup), 0);
    WriteProtected job{dir.path()};
    EXPECT_EQ(runInChild(saveOverReadOnly, &job, true), 0);
}

// Inputs, cabinet entries and outputs that are no regular file: each call
// ends at once with 0, and nothing is replaced. A pipe without a writer
// would otherwise hold the call for ever.
TEST(OtherUsers, PipesAndDevicesEndEveryCallAtOnce) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    ASSERT_TRUE(writeFile(dir.file("a.txt"), "a"));
    ASSERT_TRUE(writeFile(dir.file("sound.wav"), readFile(dataPath("wav/stereo-s16-44100.wav"))));
    struct Call {
        const char* what;
        bool (*call)(const TempDir&);
    };
    const Call calls[] = {
        {"a pipe as the sound", [](const TempDir& d) { return services::wav2au(d.file("pipe"), d.file("out.au")); }},
        {"a pipe as the picture", [](const TempDir& d) { return services::makeTransparent(d.file("pipe")); }},
        {"a device as the sound", [](const TempDir& d) { return services::wav2au("/dev/zero", d.file("out.au")); }},
        {"a pipe among the entries",
         [](const TempDir& d) {
             std::string_view entries[] = {"a.txt", "pipe"};
             return services::makeCab(entries, 2, d.path() + "/", "pack.cab");
         }},
        {"a pipe as the cabinet",
         [](const TempDir& d) {
             std::string_view entries[] = {"a.txt"};
             return services::makeCab(entries, 1, d.path() + "/", "pipe");
         }},
        {"a pipe as the AU file", [](const TempDir& d) { return services::wav2au(d.file("sound.wav"), d.file("pipe")); }},
        {"a device as the picture", [](const TempDir&) { return saveJpeg("/dev/null"); }},
    };
    for (const Call& c : calls) {
        // A call that waits is ended by the alarm, and the test fails.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(20);
            std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
            (void)quiet;
            _exit(c.call(dir) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": status " << status;
    }
    struct stat info {};
    ASSERT_EQ(lstat(dir.file("pipe").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.txt", "pipe", "sound.wav"}));
}

// A replaced file keeps what its owner gave it: owner, group, mode and
// extended attributes (ACLs are some), as careful editors keep them.
TEST(OtherUsers, AReplacedFileKeepsItsOwnerGroupAndAttributes) {
    NEEDS_ROOT();
    TempDir dir;
    std::string path = dir.file("shared.jpg");
    ASSERT_TRUE(writeFile(path, "theirs"));
    ASSERT_EQ(chown(path.c_str(), otherUser, otherGroup), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    bool attributes = setxattr(path.c_str(), "user.origin", "camera", 6, 0) == 0;
    ASSERT_TRUE(saveJpeg(path));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, otherUser);
    EXPECT_EQ(info.st_gid, otherGroup);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(path).substr(0, 2), "\xFF\xD8");
    if (attributes) {
        char value[16] = {};
        EXPECT_EQ(getxattr(path.c_str(), "user.origin", value, sizeof value), 6);
        EXPECT_STREQ(value, "camera");
    } else {
        std::printf("this file system keeps no extended attributes: that part is not checked\n");
    }
}

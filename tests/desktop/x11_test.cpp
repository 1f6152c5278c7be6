// The real X11 clipboard: a private Xvfb, the text placed by the vorn
// command or the export, read back by xclip as another program would; the
// real Wayland one through weston, read back by wl-paste.
//
// The desktop's tool takes the selection over in a child it leaves behind
// to serve it, so the X server may learn of the new owner only after the
// command has returned. A test therefore waits for the text to arrive, with
// a deadline no loaded machine reaches, rather than reading it at once.
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "native/VornNative.h"
#include "tests/common/test_support.h"
#include "tests/desktop/desktop_support.h"

using desktop_testing::runProgram;
using desktop_testing::ScopedEnv;
using desktop_testing::waitUntil;
using desktop_testing::XServer;

namespace {

class X11ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop_testing::onPath("xclip")) GTEST_SKIP() << "xclip is not installed: the X11 clipboard is not tested";
        server = std::make_unique<XServer>();
        if (!server->running()) GTEST_SKIP() << server->problem() << ": the X11 clipboard is not tested";
        display = std::make_unique<ScopedEnv>("DISPLAY", server->display().c_str());
    }

    // What another program pastes once the text has arrived, or at the
    // deadline.
    static std::string pasted(const std::string& expected) {
        std::string text;
        waitUntil([&] {
            text.clear();
            return runProgram({"xclip", "-selection", "clipboard", "-o"}, &text) == 0 && text == expected;
        });
        return text;
    }

    static std::string sample(std::size_t length) {
        const std::string letters = "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \xD0\x94\xD0\xB0 caf\xC3\xA9 ;$(x)\n";
        std::string text;
        while (text.size() + letters.size() <= length) text += letters;
        return text + std::string(length - text.size(), 'z');
    }

    ScopedEnv noWayland{"WAYLAND_DISPLAY", nullptr};
    std::unique_ptr<XServer> server;
    std::unique_ptr<ScopedEnv> display;
};

TEST_F(X11ClipboardTest, TheVornCommandPlacesTextThatOutlivesIt) {
    testing_support::TempDir dir;
    const std::string texts[] = {"plain", "Gr\xC3\xBC\xC3\x9F" "e, \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E, \xD0\x94\xD0\xB0",
                                 "; touch " + dir.file("pwned") + " $(touch " + dir.file("pwned") + ")",
                                 sample(120000)};
    for (const std::string& text : texts) {
        ASSERT_EQ(runProgram(testing_support::programArgv("vorn", {"copy-to-clipboard", text})), 0);
        EXPECT_EQ(pasted(text), text) << text.size();
    }
    EXPECT_FALSE(testing_support::fileExists(dir.file("pwned")));
}

// One argument of the command holds at most 128 KiB on Linux, so the long
// text goes through the export itself.
TEST_F(X11ClipboardTest, AMegabyteArrivesWhole) {
    std::string text = sample(1u << 20);
    vm::LocalString string(text.data(), text.size());
    ASSERT_EQ(VornNative_copyToClipboard(0, string.handle()), 1);
    std::string back = pasted(text);
    EXPECT_EQ(back.size(), text.size());
    EXPECT_TRUE(back == text);
}

TEST_F(X11ClipboardTest, ALaterCopyReplacesTheEarlierOne) {
    // The first text must be in place first: otherwise its owner could reach
    // the X server after the second's and win.
    ASSERT_EQ(runProgram(testing_support::programArgv("vorn", {"copy-to-clipboard", "first"})), 0);
    ASSERT_EQ(pasted("first"), "first");
    ASSERT_EQ(runProgram(testing_support::programArgv("vorn", {"copy-to-clipboard", "second"})), 0);
    EXPECT_EQ(pasted("second"), "second");
}

// Where the text reaches no clipboard the command exits 1 and says why.
TEST_F(X11ClipboardTest, WithoutAClipboardThatTakesTheTextTheCommandSaysWhy) {
    // A display no server answers. One that a test server just left would
    // soon be taken by the next server of a test running beside this one:
    // a number far above theirs, with no lock and no socket, stays gone.
    std::string gone;
    for (int n = 900; n < 1000 && gone.empty(); ++n) {
        std::string number = std::to_string(n);
        if (!testing_support::fileExists("/tmp/.X" + number + "-lock") &&
            !testing_support::fileExists("/tmp/.X11-unix/X" + number))
            gone = ":" + number;
    }
    ASSERT_FALSE(gone.empty());
    testing_support::TempDir empty;
    const char* path = std::getenv("PATH");
    struct Case {
        const char* what;
        const char* display;
        std::string path;
        const char* says;
    };
    const Case cases[] = {
        {"no display", nullptr, path, "no desktop session"},
        {"a display that is gone", gone.c_str(), path, "did not take the text: xclip"},
        {"no tool on the PATH", server->display().c_str(), empty.path(), "no clipboard tool on the PATH"},
    };
    for (const Case& c : cases) {
        ScopedEnv x("DISPLAY", c.display);
        ScopedEnv tools("PATH", c.path.c_str());
        std::string said;
        EXPECT_EQ(testing_support::run(desktop_testing::vornCommand({"copy-to-clipboard", "text"}), &said), 1)
            << c.what;
        EXPECT_NE(said.find(std::string("vorn: copy-to-clipboard: ")), std::string::npos) << c.what << ": " << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << c.what << ": " << said;
    }
}

// A Wayland compositor of the test's own (weston, on the private X server,
// which gives it a seat), read back with wl-paste; no X display is seen.
class WaylandClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"weston", "wl-copy", "wl-paste"})
            if (!desktop_testing::onPath(tool)) GTEST_SKIP() << tool << " is not installed: the Wayland clipboard is not tested";
        server = std::make_unique<XServer>();
        if (!server->running()) GTEST_SKIP() << server->problem() << ": the Wayland clipboard is not tested";
        ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0);
        std::string display = server->display();
        compositor = fork();
        ASSERT_GE(compositor, 0);
        if (compositor == 0) {
            int sink = open("/dev/null", O_RDWR);
            dup2(sink, 1);
            dup2(sink, 2);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
            execlp("weston", "weston", "--backend=x11-backend.so", "--socket=vorn-wayland", "--idle-time=0",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        if (!desktop_testing::waitForFile(runtime.file("vorn-wayland"), 30000))
            GTEST_SKIP() << "weston did not start here: the Wayland clipboard is not tested";
        env.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtime.path().c_str()));
        env.push_back(std::make_unique<ScopedEnv>("WAYLAND_DISPLAY", "vorn-wayland"));
        env.push_back(std::make_unique<ScopedEnv>("DISPLAY", nullptr));
    }
    void TearDown() override {
        env.clear();
        if (compositor > 0) {
            kill(compositor, SIGTERM);
            while (waitpid(compositor, nullptr, 0) < 0 && errno == EINTR) {}
        }
    }

    std::unique_ptr<XServer> server;
    testing_support::TempDir runtime;
    pid_t compositor = -1;
    std::vector<std::unique_ptr<ScopedEnv>> env;
};

TEST_F(WaylandClipboardTest, TheTextIsPastedBack) {
    const std::string texts[] = {"plain", "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC ;$(x) 'q'\nline two"};
    for (const std::string& text : texts) {
        ASSERT_EQ(runProgram(testing_support::programArgv("vorn", {"copy-to-clipboard", text})), 0);
        std::string back;
        waitUntil([&] { return runProgram({"wl-paste", "-n"}, &back, "", 10000) == 0 && back == text; });
        EXPECT_EQ(back, text);
    }
    // The compositor gone, wl-copy fails: 0.
    kill(compositor, SIGTERM);
    while (waitpid(compositor, nullptr, 0) < 0 && errno == EINTR) {}
    compositor = -1;
    std::string said;
    EXPECT_EQ(testing_support::run(desktop_testing::vornCommand({"copy-to-clipboard", "text"}), &said), 1);
    EXPECT_NE(said.find("did not take the text: wl-copy"), std::string::npos) << said;
}

}  // namespace

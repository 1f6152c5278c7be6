// showFile end to end over an association made here: the program gets the
// file name whole, starts in the Windows directory, and the caller's current
// directory is the same afterwards.
#include <cctype>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "native/VornNative.h"
#include "platform/fault.h"
#include "tests/common/test_support.h"
#include "tests/desktop/desktop_support.h"

using desktop_testing::currentDirectory;
using desktop_testing::Recorder;
using desktop_testing::ScopedEnv;
using desktop_testing::writeTree;
using desktop_testing::XdgTree;
using testing_support::fileExists;
using testing_support::TempDir;

namespace {

// Wraps both strings as vm::LocalString values and passes their handles to VornNative_showFile,
// with 0 as the first argument. The tests expect 1 when a program started and 0 otherwise.
std::int32_t showFile(const std::string& directory, const std::string& file) {
    vm::LocalString d(directory.c_str());
    vm::LocalString f(file.c_str());
    return VornNative_showFile(0, d.handle(), f.handle());
}

class ShowFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(recorder.make(xdg.bin + "/vorn-record", dir.file("out")));
        ASSERT_TRUE(xdg.glob("50:application/x-vorn-test:*.vorntest"));
        ASSERT_TRUE(xdg.entry("vorn-record.desktop", "vorn-record %f"));
        ASSERT_TRUE(writeTree(xdg.config + "/mimeapps.list",
                              "[Default Applications]\napplication/x-vorn-test=vorn-record.desktop;\n"));
        ASSERT_TRUE(desktop_testing::makeDirs(docs));
        // The starting directory is kept because tests chdir into the tree, which TempDir removes;
        // TearDown returns here.
        start = currentDirectory();
    }
    void TearDown() override { EXPECT_EQ(chdir(start.c_str()), 0); }

    // No file of the test's tree was made by a command hidden in a name.
    void expectNoCommandRan() {
        std::string found;
        // Searches the whole tree for files named home-pwned*. Such files appear only if a shell
        // ran a command hidden in a name, so an empty listing is the pass.
        testing_support::run("find '" + dir.path() + "' -name 'home-pwned*'", &found);
        EXPECT_EQ(found, "");
    }

    TempDir dir;
    XdgTree xdg{dir.file("xdg")};
    // The documents folder's own name carries ';' and command substitutions, so every path built
    // from it tests them as well.
    std::string docs = dir.file("my docs;touch $HOME-pwned4 $(touch $HOME-pwned5)");
    Recorder recorder;
    std::string start;
    std::vector<std::string> args;
    std::string cwd;
};

TEST_F(ShowFileTest, TheProgramGetsTheNameWholeInTheWindowsDirectory) {
    // $HOME expands to a path in the test's tree, so a command that ran
    // would leave a file there.
    const std::string names[] = {
        "plain.vorntest",
        "two  blanks .vorntest",
        "a;touch $HOME-pwned;.vorntest",
        "$(touch $HOME-pwned2) `touch $HOME-pwned3`.vorntest",
        "'q' \"dq\" & | > x \\ %f %s.vorntest",
    };
    // One name carries %f and %s, which must reach the program literally instead of being expanded
    // as field codes.
    for (const std::string& name : names) {
        recorder.clear();
        std::string path = docs + "/" + name;
        ASSERT_TRUE(testing_support::writeFile(path, "x")) << name;
        // The caller sits in docs, which must still be its directory after the call.
        ASSERT_EQ(chdir(docs.c_str()), 0);
        ASSERT_EQ(showFile(docs, path), 1) << name;
        EXPECT_EQ(currentDirectory(), docs) << name;
        ASSERT_TRUE(recorder.wait(args, cwd)) << name;
        EXPECT_EQ(args, std::vector<std::string>{path}) << name;
        // The program starts in /, the Windows directory, rather than in the caller's docs, while
        // its argument is the exact absolute path.
        EXPECT_EQ(cwd, "/") << name;
    }
    expectNoCommandRan();
}

// The program starts in "/", so a name relative to the directory reaches it
// joined with the directory; a relative directory is the caller's.
TEST_F(ShowFileTest, ARelativeNameReachesTheProgramJoinedWithTheDirectory) {
    ASSERT_TRUE(desktop_testing::makeDirs(docs + "/sub"));
    ASSERT_TRUE(testing_support::writeFile(docs + "/rel.vorntest", "x"));
    ASSERT_TRUE(testing_support::writeFile(docs + "/sub/deeper.vorntest", "x"));
    // The caller moves to the tree's root, so relative directories can be named from there.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    const std::string caller = currentDirectory();
    // docsName is docs relative to dir.path(): the path with dir.path() and the following slash
    // removed.
    const std::string docsName = docs.substr(dir.path().size() + 1);
    struct Case {
        std::string directory;
        std::string file;
        std::string passed;
    };
    // Traced: docs/ with rel.vorntest joins to docs + /rel.vorntest without a doubled slash. A
    // relative docsName is taken from the caller, giving caller/docsName/rel.vorntest.
    // ./docsName/sub is joined unnormalized, so /./ stays in the result.
    const Case cases[] = {
        {docs, "rel.vorntest", docs + "/rel.vorntest"},
        {docs + "/", "rel.vorntest", docs + "/rel.vorntest"},
        {docs, "sub/deeper.vorntest", docs + "/sub/deeper.vorntest"},
        {docsName, "rel.vorntest", caller + "/" + docsName + "/rel.vorntest"},
        {"./" + docsName + "/sub", "deeper.vorntest", caller + "/./" + docsName + "/sub/deeper.vorntest"},
        // An absolute name stays exactly as given.
        {docs, docs + "/./sub//deeper.vorntest", docs + "/./sub//deeper.vorntest"},
        {"/", docs + "/rel.vorntest", docs + "/rel.vorntest"},
    };
    for (const Case& c : cases) {
        recorder.clear();
        ASSERT_EQ(showFile(c.directory, c.file), 1) << c.directory << " + " << c.file;
        ASSERT_TRUE(recorder.wait(args, cwd)) << c.directory << " + " << c.file;
        EXPECT_EQ(args, std::vector<std::string>{c.passed}) << c.directory << " + " << c.file;
        EXPECT_EQ(cwd, "/");
        // The joined name must be an existing file, so the program can open it.
        EXPECT_TRUE(!args.empty() && fileExists(args[0]));
        EXPECT_EQ(currentDirectory(), caller);
    }
    expectNoCommandRan();
}

TEST_F(ShowFileTest, ALongCurrentDirectoryIsRestoredUncut) {
    // Components of 60 d's are added until the path reaches at least 700 bytes; a 20-byte root,
    // for example, grows by 61 a step to 752. A current directory that long must come back whole
    // after the call.
    std::string deep = dir.path();
    while (deep.size() < 700) deep += "/" + std::string(60, 'd');
    ASSERT_TRUE(desktop_testing::makeDirs(deep));
    ASSERT_EQ(chdir(deep.c_str()), 0);
    std::string path = docs + "/long.vorntest";
    ASSERT_TRUE(testing_support::writeFile(path, "x"));
    ASSERT_EQ(showFile(docs, path), 1);
    EXPECT_EQ(currentDirectory(), deep);
    ASSERT_TRUE(recorder.wait(args, cwd));
    EXPECT_EQ(cwd, "/");
}

// A current directory that cannot be read cannot be restored: the caller is
// not moved, and the program starts where the caller is.
// The caller's current directory, even one that is gone, is never left;
// the program starts in the Windows directory all the same.
TEST_F(ShowFileTest, ACurrentDirectoryThatIsGoneStaysCurrent) {
    // The caller's directory is removed while it is current. Its inode and device, read through
    // '.', are compared after the call to prove the process never left it.
    std::string gone = dir.file("gone");
    ASSERT_TRUE(desktop_testing::makeDirs(gone));
    ASSERT_EQ(chdir(gone.c_str()), 0);
    struct stat before;
    ASSERT_EQ(stat(".", &before), 0);
    ASSERT_EQ(rmdir(gone.c_str()), 0);
    std::string path = docs + "/x.vorntest";
    ASSERT_TRUE(testing_support::writeFile(path, "x"));
    ASSERT_EQ(showFile(docs, path), 1);
    struct stat after;
    ASSERT_EQ(stat(".", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_dev, before.st_dev);
    ASSERT_TRUE(recorder.wait(args, cwd));
    EXPECT_EQ(args, std::vector<std::string>{path});
    // The program still gets the absolute name and starts in /.
    EXPECT_EQ(cwd, "/");
}

TEST_F(ShowFileTest, NothingIsStartedWithoutAProgram) {
    struct Case {
        const char* what;
        std::string directory;
        std::string file;
    };
    ASSERT_TRUE(testing_support::writeFile(docs + "/other.zzz", "x"));
    ASSERT_TRUE(testing_support::writeFile(docs + "/x.vorntest", "x"));
    // 300 n's plus .vorntest make 309 bytes, over 255, like the 301-byte directory below.
    std::string longName = std::string(300, 'n') + ".vorntest";
    const Case cases[] = {
        {"no association", docs, docs + "/other.zzz"},
        {"no association, no directory", "", docs + "/other.zzz"},
        {"missing file, no directory", "", docs + "/missing.vorntest"},
        {"missing file", docs, docs + "/missing.vorntest"},
        {"empty file name", docs, ""},
        {"file name over 255 bytes", docs, docs + "/" + longName},
        {"directory over 255 bytes", "/" + std::string(300, 'd'), docs + "/x.vorntest"},
    };
    ASSERT_EQ(chdir(docs.c_str()), 0);
    for (const Case& c : cases) {
        // Each case returns 0 without moving the caller.
        EXPECT_EQ(showFile(c.directory, c.file), 0) << c.what;
        EXPECT_EQ(currentDirectory(), docs) << c.what;
    }
    // The look-up left no program: nothing at all was started, so the one
    // start that follows is the only record.
    ASSERT_EQ(showFile(docs, docs + "/x.vorntest"), 1);
    ASSERT_TRUE(recorder.wait(args, cwd));
    EXPECT_EQ(args, std::vector<std::string>{docs + "/x.vorntest"});
}

TEST_F(ShowFileTest, AStartThatFailsGivesZero) {
    // An executable-mode file whose bytes the system cannot run.
    ASSERT_TRUE(testing_support::writeFile(xdg.bin + "/not-a-program", std::string("\x7f\x01\x02garbage", 10)));
    ASSERT_EQ(chmod((xdg.bin + "/not-a-program").c_str(), 0755), 0);
    // Rewriting vorn-record.desktop makes the default run that file instead of the recorder.
    ASSERT_TRUE(xdg.entry("vorn-record.desktop", "not-a-program %f"));
    ASSERT_TRUE(testing_support::writeFile(docs + "/x.vorntest", "x"));
    ASSERT_EQ(chdir(docs.c_str()), 0);
    // The failed start gives 0 and leaves the caller in docs.
    EXPECT_EQ(showFile(docs, docs + "/x.vorntest"), 0);
    EXPECT_EQ(currentDirectory(), docs);
}

// The file's percent-encoded URI read back: every byte outside the
// unreserved ones and '/' is encoded, and decoding gives the path.
std::string decodedUri(const std::string& uri) {
    if (uri.rfind("file://", 0) != 0) return "not a file URI: " + uri;
    std::string path;
    for (std::size_t i = 7; i < uri.size(); ++i) {
        char c = uri[i];
        if (c == '%' && i + 2 < uri.size() + 0 && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
            path += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-._~/", c) != nullptr) {
            path += c;
        } else {
            // Any byte outside the unreserved set and '/' that was left unencoded fails the check.
            return "unencoded byte in " + uri;
        }
    }
    return path;
}

// An application of the table: its desktop file ID, Exec line and other keys.
struct App {
    std::string id;
    std::string exec;
    // Extra key lines for the entry, such as Icon=, Hidden=, TryExec=, Terminal=, MimeType= or
    // Path=.
    std::string extra;
};

// Each case lays out its applications and lists in a fresh tree; every
// program is the recorder under another name. $F in the expected arguments
// is the file's absolute name, $U its URI, $E the entry's file, $D the
// documents folder; "" as the working directory is the caller's choice.
struct LaunchCase {
    const char* what;
    std::vector<App> apps;
    std::string defaults;       // lines of config/mimeapps.list
    std::string desktopDefaults;  // config/lab-mimeapps.list, XDG_CURRENT_DESKTOP=LAB
    bool terminal;              // an x-terminal-emulator is installed
    std::vector<std::string> expected;  // empty: nothing starts, result 0
    // When set, it is expanded like the arguments, as in the Path= case.
    std::string workDir;
};

class LaunchTest : public ::testing::TestWithParam<LaunchCase> {
protected:
    // The X server is a member built for each test, and DISPLAY is set only when it came up. The
    // ScopedEnv is declared after the server, so it is destroyed first and DISPLAY is restored
    // before the server goes.
    void SetUp() override {
        // The desktop's programs see a display, as on a desktop.
        if (server.running()) display = std::make_unique<ScopedEnv>("DISPLAY", server.display().c_str());
        ASSERT_TRUE(desktop_testing::makeDirs(docs));
        ASSERT_TRUE(recorder.make(xdg.bin + "/rec", dir.file("out")));
        ASSERT_TRUE(xdg.glob("50:application/x-vorn-test:*.vorntest"));
        start = currentDirectory();
    }
    void TearDown() override { EXPECT_EQ(chdir(start.c_str()), 0); }

    std::string expand(std::string text, const std::string& file, const std::string& entry) const {
        const std::pair<std::string, std::string> names[] = {{"$F", file}, {"$E", entry}, {"$D", docs}};
        // Codes are replaced in the order $F, $E, $D, first occurrence only, and later codes are
        // sought in text already expanded. The file name here holds $HOME, which none of them
        // matches.
        for (const auto& [code, value] : names) {
            std::size_t at = text.find(code);
            if (at != std::string::npos) text = text.substr(0, at) + value + text.substr(at + code.size());
        }
        return text;
    }

    desktop_testing::XServer server;
    std::unique_ptr<ScopedEnv> display;
    TempDir dir;
    XdgTree xdg{dir.file("xdg")};
    std::string docs = dir.file("docs");
    Recorder recorder;
    std::string start;
};

TEST_P(LaunchTest, TheWholeCommandRunsOnBothPaths) {
    const LaunchCase& c = GetParam();
    for (const char* alias : {"flatpak", "prog", "my prog"}) {
        // flatpak, prog and my prog are relative links to rec, so every Exec in the table runs the
        // recorder, which records the arguments after its name. For example, flatpak run
        // --branch=stable ... records run first.
        ASSERT_EQ(symlink("rec", (xdg.bin + "/" + alias).c_str()), 0);
    }
    if (c.terminal) {
        // With a terminal, the recorder also answers to x-terminal-emulator, so the Terminal=true
        // case records -e, prog, --in-term and the file.
        ASSERT_EQ(symlink("rec", (xdg.bin + "/x-terminal-emulator").c_str()), 0);
    }
    for (const App& app : c.apps) {
        ASSERT_TRUE(xdg.entry(app.id, app.exec, app.extra));
    }
    if (!c.defaults.empty()) {
        ASSERT_TRUE(writeTree(xdg.config + "/mimeapps.list", c.defaults));
    }
    std::unique_ptr<ScopedEnv> desktop;
    if (!c.desktopDefaults.empty()) {
        ASSERT_TRUE(writeTree(xdg.config + "/lab-mimeapps.list", c.desktopDefaults));
        // XDG_CURRENT_DESKTOP holds GNOME:LAB for the rest of the case, so lab-mimeapps.list
        // applies.
        desktop = std::make_unique<ScopedEnv>("XDG_CURRENT_DESKTOP", "GNOME:LAB");
    }
    // Blanks, quotes, '$', '%' and a leading '-' in the name.
    const std::string name = "-n a'm\"e $HOME %f 100%.vorntest";
    const std::string path = docs + "/" + name;
    ASSERT_TRUE(testing_support::writeFile(path, "x"));
    ASSERT_EQ(chdir(docs.c_str()), 0);
    struct Path {
        const char* what;
        std::string directory;
        std::string file;
        std::string workDir;
    };
    // With a directory and a name, the program starts in /. With no directory and a full name, it
    // starts in the caller's directory, docs.
    const Path paths[] = {{"a directory and a name", docs, name, "/"}, {"no directory and a full name", "", path, docs}};
    for (const Path& how : paths) {
        SCOPED_TRACE(std::string(c.what) + ", " + how.what);
        recorder.clear();
        int result = showFile(how.directory, how.file);
        // Either way the caller's directory is unchanged, even when nothing starts.
        EXPECT_EQ(currentDirectory(), docs);
        if (c.expected.empty()) {
            EXPECT_EQ(result, 0);
            continue;
        }
        ASSERT_EQ(result, 1);
        std::vector<std::string> args;
        std::string cwd;
        ASSERT_TRUE(recorder.wait(args, cwd));
        std::string entry;
        for (const App& app : c.apps)
            if (!c.expected.empty() && c.expected[0] == app.id) entry = xdg.data + "/applications/" + app.id;
        // expected[0] is the ID, so the recorder gets one argument fewer. For example, the env
        // wrapper case lists app.desktop, --new-window and $F and expects two arguments, because
        // env takes GDK_BACKEND=x11 into the environment and runs prog.
        ASSERT_EQ(args.size(), c.expected.size() - 1) << testing::PrintToString(args);
        for (std::size_t i = 1; i < c.expected.size(); ++i) {
            if (c.expected[i] == "$U") {
                // A URI is checked by decoding it, which also fails if a byte that must be encoded
                // was left plain.
                EXPECT_EQ(decodedUri(args[i - 1]), path);
            } else {
                EXPECT_EQ(args[i - 1], expand(c.expected[i], path, entry)) << "argument " << i;
            }
        }
        // A case's own directory, like /tmp from Path=, replaces the one the path implies.
        EXPECT_EQ(cwd, c.workDir.empty() ? how.workDir : expand(c.workDir, path, entry));
    }
}

const char vorn[] = "[Default Applications]\napplication/x-vorn-test=";

// expected[0] names the application that ran (for $E).
const LaunchCase launchCases[] = {
    {"wrapper with fixed arguments before and after the file",
     {{"app.desktop", "flatpak run --branch=stable org.example.App @@ %f @@", ""}},
     std::string(vorn) + "app.desktop\n", "", false,
     {"app.desktop", "run", "--branch=stable", "org.example.App", "@@", "$F", "@@"}, ""},
    {"env wrapper", {{"app.desktop", "env GDK_BACKEND=x11 prog --new-window %f", ""}},
     std::string(vorn) + "app.desktop\n", "", false, {"app.desktop", "--new-window", "$F"}, ""},
    {"quoted arguments with blanks and escapes",
     {{"app.desktop", R"(prog "two words" "q\\"uote" "dollar \\$HOME" "back\\\\slash" "tick \\`x\\`" 'single' %f)", ""}},
     std::string(vorn) + "app.desktop\n", "", false,
     {"app.desktop", "two words", "q\"uote", "dollar $HOME", "back\\slash", "tick `x`", "'single'", "$F"}, ""},
    {"a quoted program name with a blank", {{"app.desktop", "\"my prog\" %u", ""}}, std::string(vorn) + "app.desktop\n",
     "", false, {"app.desktop", "$U"}, ""},
    {"%U as a percent-encoded file URI", {{"app.desktop", "prog --url %U", ""}}, std::string(vorn) + "app.desktop\n",
     "", false, {"app.desktop", "--url", "$U"}, ""},
    {"%F with one file", {{"app.desktop", "prog --files %F --end", ""}}, std::string(vorn) + "app.desktop\n", "", false,
     {"app.desktop", "--files", "$F", "--end"}, ""},
    {"%i with an Icon, %c, %k, %% and a code inside an argument",
     {{"app.desktop", "prog %i %c %k 100%% --open=%f", "Icon=vorn-icon\n"}}, std::string(vorn) + "app.desktop\n", "",
     false, {"app.desktop", "--icon", "vorn-icon", "app.desktop", "$E", "100%", "--open=$F"}, ""},
    {"%i without an Icon; deprecated codes dropped", {{"app.desktop", "prog %i %d %D %n %N %v %m %f", ""}},
     std::string(vorn) + "app.desktop\n", "", false, {"app.desktop", "$F"}, ""},
    {"a command without a file code gets the file last", {{"app.desktop", "prog --viewer", ""}},
     std::string(vorn) + "app.desktop\n", "", false, {"app.desktop", "--viewer", "$F"}, ""},
    {"a missing TryExec: the next candidate",
     {{"gone.desktop", "prog --gone %f", "TryExec=vorn-no-such-program\n"}, {"next.desktop", "prog --next %f", ""}},
     std::string(vorn) + "gone.desktop;next.desktop\n", "", false, {"next.desktop", "--next", "$F"}, ""},
    {"a hidden entry: the next candidate",
     {{"gone.desktop", "prog --gone %f", "Hidden=true\n"}, {"next.desktop", "prog --next %f", ""}},
     std::string(vorn) + "gone.desktop;next.desktop\n", "", false, {"next.desktop", "--next", "$F"}, ""},
    {"Terminal=true in the desktop's terminal", {{"term.desktop", "prog --in-term %f", "Terminal=true\n"}},
     std::string(vorn) + "term.desktop\n", "", true, {"term.desktop", "-e", "prog", "--in-term", "$F"}, ""},
    {"Terminal=true without a terminal: the next candidate",
     {{"term.desktop", "prog --in-term %f", "Terminal=true\n"}, {"next.desktop", "prog --next %f", ""}},
     std::string(vorn) + "term.desktop;next.desktop\n", "", false, {"next.desktop", "--next", "$F"}, ""},
    {"Terminal=true without a terminal and nothing else", {{"term.desktop", "prog %f", "Terminal=true\n"}},
     std::string(vorn) + "term.desktop\n", "", false, {}, ""},
    {"the current desktop's own list first",
     {{"common.desktop", "prog --common %f", ""}, {"lab.desktop", "prog --lab %f", ""}},
     std::string(vorn) + "common.desktop\n", std::string(vorn) + "lab.desktop\n", false, {"lab.desktop", "--lab", "$F"},
     ""},
    {"a removed association: the next added one",
     {{"gone.desktop", "prog --gone %f", ""}, {"next.desktop", "prog --next %f", ""}},
     "[Added Associations]\napplication/x-vorn-test=gone.desktop;next.desktop\n"
     "[Removed Associations]\napplication/x-vorn-test=gone.desktop\n",
     "", false, {"next.desktop", "--next", "$F"}, ""},
    {"the only association removed",
     {{"gone.desktop", "prog --gone %f", "MimeType=application/x-vorn-test;\n"}},
     "[Removed Associations]\napplication/x-vorn-test=gone.desktop\n", "", false, {}, ""},
    {"no association at all", {{"other.desktop", "prog %f", "MimeType=text/plain;\n"}}, "", "", false, {}, ""},
    {"the entry's own working directory", {{"app.desktop", "prog %f", "Path=/tmp\n"}},
     std::string(vorn) + "app.desktop\n", "", false, {"app.desktop", "$F"}, "/tmp"},
};

// Cases are named case0, case1 and so on by index, because their descriptions hold blanks.
INSTANTIATE_TEST_SUITE_P(Associations, LaunchTest, ::testing::ValuesIn(launchCases),
                         [](const ::testing::TestParamInfo<LaunchCase>& info) {
                             return "case" + std::to_string(info.index);
                         });

// The program's lines go nowhere near the caller's streams.
TEST_F(ShowFileTest, NothingIsPrintedOnTheCallersStreams) {
    // The wrapper prints one line to standard output and one to standard error, then execs the
    // recorder, so the recorded arguments still come through.
    ASSERT_TRUE(desktop_testing::writeScript(xdg.bin + "/noisy",
                                             "#!/bin/sh\necho out\necho err >&2\nexec vorn-record \"$@\"\n"));
    ASSERT_TRUE(xdg.entry("vorn-record.desktop", "noisy %f"));
    std::string path = docs + "/quiet.vorntest";
    ASSERT_TRUE(testing_support::writeFile(path, "x"));
    // The command runs once with docs as the directory and once with none; the output run gives
    // back must be empty both times.
    for (const std::string& directory : {docs, std::string()}) {
        recorder.clear();
        std::string printed;
        EXPECT_EQ(testing_support::run(desktop_testing::vornCommand({"show-file", directory, path}), &printed), 0);
        ASSERT_TRUE(recorder.wait(args, cwd));
        EXPECT_EQ(args, std::vector<std::string>{path});
        EXPECT_EQ(printed, "");
    }
}

TEST_F(ShowFileTest, WithoutADirectoryARelativeNameIsTheCurrentDirectorys) {
    // With an empty directory, a relative name is joined to the current directory, docs, and the
    // program starts there too.
    const std::string name = "-a b;touch $HOME-pwned $(touch $HOME-pwned2).vorntest";
    ASSERT_TRUE(testing_support::writeFile(docs + "/" + name, "x"));
    ASSERT_EQ(chdir(docs.c_str()), 0);
    ASSERT_EQ(showFile("", name), 1);
    ASSERT_TRUE(recorder.wait(args, cwd));
    EXPECT_EQ(args, std::vector<std::string>{docs + "/" + name});
    EXPECT_EQ(cwd, docs);
    EXPECT_EQ(currentDirectory(), docs);
    // A missing file, relative to the current directory, gives 0.
    EXPECT_EQ(showFile("", "missing.vorntest"), 0);
    fault::Scope faults;
    // With the first open failing, the call gives 0, and injected confirms the one failure was
    // actually hit.
    fault::failAt(fault::Kind::Open, 1);
    recorder.clear();
    EXPECT_EQ(showFile("", name), 0);
    EXPECT_EQ(fault::injected(fault::Kind::Open), 1);
    expectNoCommandRan();
}

TEST_F(ShowFileTest, TheVornCommandShowsAFile) {
    std::string path = docs + "/cli $(touch $HOME-pwned).vorntest";
    ASSERT_TRUE(testing_support::writeFile(path, "x"));
    // runProgram passes the argv without a shell, so the $(...) in the path reaches vorn
    // literally; exit status 0 means a program started.
    EXPECT_EQ(desktop_testing::runProgram(testing_support::programArgv("vorn", {"show-file", docs, path})), 0);
    ASSERT_TRUE(recorder.wait(args, cwd));
    EXPECT_EQ(args, std::vector<std::string>{path});
    EXPECT_EQ(cwd, "/");
    // A file with no association makes vorn exit with 1.
    EXPECT_EQ(desktop_testing::runProgram(testing_support::programArgv("vorn", {"show-file", docs, docs + "/none.zzz"})), 1);
    expectNoCommandRan();
}

}  // namespace

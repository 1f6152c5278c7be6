// The shell stand-ins: the association look-up over an XDG tree made here,
// the start of a command line, the default action and the Windows directory.
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "platform/fault.h"
#include "platform/shell.h"
#include "tests/common/test_support.h"
#include "tests/desktop/desktop_support.h"

using desktop_testing::Recorder;
using desktop_testing::ScopedEnv;
using desktop_testing::writeTree;
using desktop_testing::XdgTree;
using testing_support::fileExists;
using testing_support::TempDir;

namespace {

// Gives the HINSTANCE that FindExecutableA and ShellExecuteA return as an integer, because the
// result is a status code. Above 32 is success; the tests here expect 2 for a missing file, 3 for
// a missing directory, 8 for running out of memory and 31 for no association.
std::intptr_t code(HINSTANCE result) { return reinterpret_cast<std::intptr_t>(result); }

// Each test starts from three programs in the tree's bin and three entries whose Exec lines
// differ. a.desktop runs progA with %f, b.desktop runs progB with %U, and c.desktop runs progC by
// absolute path with no field code. doc.vt exists in dir, and the tests themselves write the globs
// and lists that tie a type to these entries.
class AssociationTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"progA", "progB", "progC"}) ASSERT_TRUE(xdg.program(name));
        ASSERT_TRUE(xdg.entry("a.desktop", "progA %f"));
        ASSERT_TRUE(xdg.entry("b.desktop", "progB %U"));
        ASSERT_TRUE(xdg.entry("c.desktop", xdg.bin + "/progC"));
        ASSERT_TRUE(testing_support::writeFile(dir.file("doc.vt"), "x"));
    }

    // The program found for a file in dir, or "error N".
    std::string find(const std::string& file) {
        // The buffer is filled with 'z' first, so a failure that leaves it untouched is caught by
        // the check below, which wants an empty string on every error.
        char result[findExecutableResultSize];
        std::memset(result, 'z', sizeof result);
        // The file may be relative, and then it is taken in dir, or absolute; dir is passed as the
        // directory either way.
        std::intptr_t value = code(FindExecutableA(file.c_str(), dir.path().c_str(), result));
        if (value <= 32) {
            EXPECT_EQ(result[0], '\0');
            return "error " + std::to_string(value);
        }
        return result;
    }
    // Writes a [Default Applications] section holding text, to the user's config/mimeapps.list
    // unless another list file is named.
    bool defaults(const std::string& text, const std::string& file = "") {
        return writeTree(file.empty() ? xdg.config + "/mimeapps.list" : file, "[Default Applications]\n" + text);
    }
    // The expected result is an absolute path in bin: a bare name in Exec such as progA is
    // resolved on PATH, which starts with the tree's bin.
    std::string prog(const char* name) const { return xdg.bin + "/" + name; }

    TempDir dir;
    // Declared after dir because members are built in declaration order and the tree's root is a
    // path inside dir.
    XdgTree xdg{dir.file("xdg")};
};

// A name relative to dir and the absolute name of the same file reach the same association.
TEST_F(AssociationTest, DefaultApplicationIsResolvedOnPath) {
    ASSERT_TRUE(xdg.glob("50:application/x-vt:*.vt"));
    ASSERT_TRUE(defaults("application/x-vt=a.desktop;\n"));
    EXPECT_EQ(find("doc.vt"), prog("progA"));
    EXPECT_EQ(find(dir.file("doc.vt")), prog("progA"));
}

TEST_F(AssociationTest, GlobRulesPickTheType) {
    // Every type gets its own entry, so the program found tells which glob won.
    ASSERT_TRUE(defaults("type/short=a.desktop\ntype/long=b.desktop\ntype/heavy=c.desktop\ntype/exact=b.desktop\n"));
    ASSERT_TRUE(xdg.glob("50:type/short:*.vt"));
    ASSERT_TRUE(xdg.glob("50:type/long:*.tar.vt"));
    ASSERT_TRUE(xdg.glob("60:type/heavy:*.heavy"));
    ASSERT_TRUE(xdg.glob("40:type/long:*.x.heavy"));
    // The fourth field, cs, makes the pattern case-sensitive, so *.CS matches doc.CS but not
    // doc.cs.
    ASSERT_TRUE(xdg.glob("50:type/exact:*.CS:cs"));
    struct Case {
        const char* name;
        const char* program;
    };
    // Traced: doc.tar.vt matches *.vt and *.tar.vt at weight 50; the longer pattern wins, and
    // type/long gives b.desktop and progB. doc.x.heavy matches *.heavy at 60 and *.x.heavy at 40;
    // weight beats length, so type/heavy gives progC.
    const Case cases[] = {
        {"doc.vt", "progA"},         // the one pattern
        {"doc.tar.vt", "progB"},     // the longer pattern at the same weight
        {"doc.x.heavy", "progC"},    // the higher weight over the longer pattern
        {"DOC.VT", "progA"},         // case folded
        {"doc.CS", "progB"},         // case-sensitive pattern
    };
    for (const Case& c : cases) {
        // Each file is made before its look-up, because a missing file fails with error 2 even
        // when its name has a type.
        ASSERT_TRUE(testing_support::writeFile(dir.file(c.name), "x"));
        EXPECT_EQ(find(c.name), prog(c.program)) << c.name;
    }
    ASSERT_TRUE(testing_support::writeFile(dir.file("doc.cs"), "x"));
    // doc.cs matches no pattern, since the case-sensitive *.CS does not fold, so there is no type
    // and the result is 31.
    EXPECT_EQ(find("doc.cs"), "error 31");
}

TEST_F(AssociationTest, AMoreImportantDirectoryCanWithdrawGlobs) {
    ASSERT_TRUE(defaults("type/old=a.desktop\ntype/new=b.desktop\n"));
    // Only the system data directory knows *.vt here, and that is enough on its own.
    ASSERT_TRUE(xdg.glob("50:type/old:*.vt", xdg.systemData));
    EXPECT_EQ(find("doc.vt"), prog("progA"));
    // __NOGLOBS__ for type/old, written where glob puts lines by default, withdraws systemData's
    // patterns for that type, so doc.vt has no type left. A new pattern written there then applies
    // again.
    ASSERT_TRUE(xdg.glob("50:type/old:__NOGLOBS__"));
    EXPECT_EQ(find("doc.vt"), "error 31");
    ASSERT_TRUE(xdg.glob("50:type/new:*.vt"));
    EXPECT_EQ(find("doc.vt"), prog("progB"));
}

TEST_F(AssociationTest, ListsAreReadInTheirOrder) {
    ASSERT_TRUE(xdg.glob("50:type/vt:*.vt"));
    // Lists are added from the least to the most important: systemData/applications,
    // data/applications, systemConfig, then config. Each new one overrides the default the earlier
    // ones gave.
    ASSERT_TRUE(defaults("type/vt=c.desktop\n", xdg.systemData + "/applications/mimeapps.list"));
    EXPECT_EQ(find("doc.vt"), prog("progC"));
    ASSERT_TRUE(defaults("type/vt=b.desktop\n", xdg.data + "/applications/mimeapps.list"));
    EXPECT_EQ(find("doc.vt"), prog("progB"));
    ASSERT_TRUE(defaults("type/vt=a.desktop\n", xdg.systemConfig + "/mimeapps.list"));
    EXPECT_EQ(find("doc.vt"), prog("progA"));
    // A missing entry is passed over for the next one.
    ASSERT_TRUE(defaults("type/vt=missing.desktop;c.desktop\n"));
    EXPECT_EQ(find("doc.vt"), prog("progC"));
    // The desktop-specific lab-mimeapps.list counts only while XDG_CURRENT_DESKTOP names LAB; with
    // Office:LAB set it outranks config/mimeapps.list.
    ASSERT_TRUE(defaults("type/vt=b.desktop\n", xdg.config + "/lab-mimeapps.list"));
    // ScopedEnv restores the variable when the test ends, so it is set last to affect only the
    // final look-up.
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "Office:LAB");
    EXPECT_EQ(find("doc.vt"), prog("progB"));
}

TEST_F(AssociationTest, AddedRemovedAndCachedAssociations) {
    ASSERT_TRUE(xdg.glob("50:type/vt:*.vt"));
    // With only the system cache present, c.desktop is the one association.
    ASSERT_TRUE(writeTree(xdg.systemData + "/applications/mimeinfo.cache", "[MIME Cache]\ntype/vt=c.desktop;\n"));
    EXPECT_EQ(find("doc.vt"), prog("progC"));
    // Added associations in the data directory come before the cache, and their first entry,
    // a.desktop, wins.
    ASSERT_TRUE(writeTree(xdg.data + "/applications/mimeapps.list", "[Added Associations]\ntype/vt=a.desktop;b.desktop;\n"));
    EXPECT_EQ(find("doc.vt"), prog("progA"));
    // Removed associations in config drop a and c from what the lower directories listed, leaving
    // b.
    ASSERT_TRUE(writeTree(xdg.config + "/mimeapps.list", "[Removed Associations]\ntype/vt=a.desktop;c.desktop\n"));
    EXPECT_EQ(find("doc.vt"), prog("progB"));
    // Removing every candidate leaves no association at all, rather than some other program.
    ASSERT_TRUE(writeTree(xdg.config + "/mimeapps.list", "[Removed Associations]\ntype/vt=a.desktop;b.desktop;c.desktop\n"));
    EXPECT_EQ(find("doc.vt"), "error 31");
}

TEST_F(AssociationTest, WithoutACacheTheEntriesTypesAreRead) {
    ASSERT_TRUE(xdg.glob("50:type/vt:*.vt"));
    // With no mimeinfo.cache, the entries' MimeType keys are read. The entry in vendor/ has the ID
    // vendor-zz.desktop, the form the cache line below uses.
    ASSERT_TRUE(xdg.entry("vendor/zz.desktop", "progC %f", "MimeType=type/other;type/vt;\n", xdg.systemData));
    EXPECT_EQ(find("doc.vt"), prog("progC"));
    // A second entry in the same directory that lists type/vt switches the result to progB, as the
    // test expects.
    ASSERT_TRUE(xdg.entry("m.desktop", "progB %f", "MimeType=type/vt\n", xdg.systemData));
    EXPECT_EQ(find("doc.vt"), prog("progB"));
    // A cache, where there is one, is what counts for its directory.
    ASSERT_TRUE(writeTree(xdg.systemData + "/applications/mimeinfo.cache", "[MIME Cache]\ntype/vt=vendor-zz.desktop;\n"));
    EXPECT_EQ(find("doc.vt"), prog("progC"));
}

TEST_F(AssociationTest, ParentTypeIsTheFallback) {
    ASSERT_TRUE(xdg.glob("50:type/child:*.vt"));
    // Each subclasses line names a child and then its parent: type/child is a kind of type/middle,
    // which is a kind of type/root.
    ASSERT_TRUE(writeTree(xdg.data + "/mime/subclasses", "type/child type/middle\ntype/middle type/root\n"));
    ASSERT_TRUE(defaults("type/root=b.desktop\n"));
    // doc.vt is type/child, which has no default, so the search climbs to type/root and finds
    // b.desktop.
    EXPECT_EQ(find("doc.vt"), prog("progB"));
    ASSERT_TRUE(defaults("type/root=b.desktop\ntype/middle=c.desktop\n"));
    // Once type/middle has a default it wins, being the nearer parent.
    EXPECT_EQ(find("doc.vt"), prog("progC"));
}

// What counts is an entry that can start: the program found is the one
// that would run, a wrapper's or the terminal's included.
TEST_F(AssociationTest, EntriesThatCannotStartDoNotCount) {
    // Each case replaces vendor/bad.desktop and makes it the sole default, so an entry that does
    // not count is expected to leave error 31.
    ASSERT_TRUE(xdg.glob("50:type/vt:*.vt"));
    struct Case {
        const char* what;
        std::string exec;
        std::string extra;
        std::string program;  // empty: the entry does not count
    };
    const Case cases[] = {
        {"hidden", "progA %f", "Hidden=true\n", ""},
        {"terminal program without a terminal", "progA %f", "Terminal=true\n", ""},
        {"program missing", "noSuchProgram %f", "", ""},
        {"TryExec missing", "progA %f", "TryExec=noSuchProgram\n", ""},
        {"broken quoting", "\"progA %f", "", ""},
        {"field code as program", "%f", "", ""},
        {"an '=' in the program", "FOO=1 progA %f", "", ""},
        {"wrapper with fixed arguments", "env FOO=1 progA %f", "", "/usr/bin/env"},
        {"fixed arguments after the file", "progB --new-window %U --x", "", prog("progB")},
        {"TryExec found", "progA %f", "TryExec=progC\n", prog("progA")},
        {"quoted program with a blank", "\"" + xdg.bin + "/prog D\" %F %i %c %k", "", prog("prog D")},
    };
    // prog D is made before the loop. Its case quotes the absolute path so the blank stays inside
    // the program name, and the %F %i %c %k codes after it do not stop the entry counting.
    ASSERT_TRUE(xdg.program("prog D"));
    for (const Case& c : cases) {
        // The same ID is rewritten each round, so each case stands alone. For example, env FOO=1
        // progA %f gives /usr/bin/env, the program that would run, while FOO=1 progA %f has an '='
        // in its first word and gives 31.
        ASSERT_TRUE(xdg.entry("vendor/bad.desktop", c.exec, c.extra));
        ASSERT_TRUE(defaults("type/vt=vendor-bad.desktop;\n"));
        EXPECT_EQ(find("doc.vt"), c.program.empty() ? "error 31" : c.program) << c.what;
    }
    // An entry of Type=Link is not an application and does not count, even with an Exec line.
    ASSERT_TRUE(writeTree(xdg.data + "/applications/link.desktop", "[Desktop Entry]\nType=Link\nExec=progA %f\n"));
    ASSERT_TRUE(defaults("type/vt=link.desktop;\n"));
    EXPECT_EQ(find("doc.vt"), "error 31");
    // With a terminal, a terminal program is the terminal's to start.
    ASSERT_TRUE(xdg.program("x-terminal-emulator"));
    // Once x-terminal-emulator exists in bin, a Terminal=true entry counts, and the terminal is
    // the program reported.
    ASSERT_TRUE(xdg.entry("term.desktop", "progA %f", "Terminal=true\n"));
    ASSERT_TRUE(defaults("type/vt=term.desktop;\n"));
    EXPECT_EQ(find("doc.vt"), prog("x-terminal-emulator"));
}

TEST_F(AssociationTest, FileAndTypeFailures) {
    ASSERT_TRUE(xdg.glob("50:type/vt:*.vt"));
    ASSERT_TRUE(defaults("type/vt=a.desktop;\ninode/directory=c.desktop;\n"));
    // A missing file and an empty name both fail with 2, whatever the type of the name.
    EXPECT_EQ(find("missing.vt"), "error 2");
    EXPECT_EQ(find(""), "error 2");
    ASSERT_TRUE(testing_support::writeFile(dir.file("no-type.zzz"), "x"));
    // An existing file that matches no glob has no type, so the result is 31.
    EXPECT_EQ(find("no-type.zzz"), "error 31");
    ASSERT_TRUE(desktop_testing::makeDirs(dir.file("folder.vt")));
    // A directory is typed inode/directory whatever its name, so folder.vt gets c.desktop rather
    // than the *.vt default.
    EXPECT_EQ(find("folder.vt"), prog("progC"));
    fault::Scope faults;
    // Only the first open fails: the look-up reports 8, and the next call in the same scope finds
    // progA, so the failure does not linger.
    fault::failAt(fault::Kind::Open, 1);
    EXPECT_EQ(find("doc.vt"), "error 8");
    EXPECT_EQ(find("doc.vt"), prog("progA"));
}

// A look-up that runs short of memory could skip the line that names the
// default and find a lesser program: every allocation it makes, failed
// alone or with all after it, gives the out-of-memory failure instead, and
// the default action starts nothing.
TEST_F(AssociationTest, EveryAllocationFailureIsOutOfMemoryNeverAnotherProgram) {
    // progR records each run into dir/out. The env wrapper, the quoted words, %U and %f make the
    // look-up parse a full Exec line on every allocation path.
    Recorder recorder;
    ASSERT_TRUE(recorder.make(xdg.bin + "/progR", dir.file("out")));
    ASSERT_TRUE(xdg.entry("r.desktop", "env A=1 progR --first \"two words\" %U %f --last", "Icon=i\n"));
    ASSERT_TRUE(xdg.glob("50:application/x-vt:*.vt"));
    ASSERT_TRUE(defaults("application/x-vt=r.desktop;\n"));
    // The cache names b.desktop, so a look-up that lost the default line to a failed allocation
    // would find progB instead of env; the loops below rule that out.
    ASSERT_TRUE(writeTree(xdg.data + "/applications/mimeinfo.cache", "[MIME Cache]\napplication/x-vt=b.desktop;\n"));
    struct Call {
        const char* name;
        std::function<std::string()> run;
    };
    const Call calls[] = {
        {"FindExecutableA", [&] { return find("doc.vt"); }},
        {"ShellExecuteA",
         [&] {
             // Only whether the code is above 32 matters here, reported as started or as the
             // error.
             std::intptr_t value = code(ShellExecuteA(nullptr, nullptr, "doc.vt", nullptr, dir.path().c_str(), 1));
             return value > 32 ? std::string("started") : "error " + std::to_string(value);
         }},
    };
    for (const Call& call : calls) {
        long points;
        std::string whole;
        {
            // A first run with no failures, in its own scope, counts how many allocations the call
            // makes; those are the points tried below.
            fault::Scope faults;
            recorder.clear();
            whole = call.run();
            points = fault::count(fault::Kind::Alloc);
        }
        // FindExecutableA reports env, the wrapper that would run, and ShellExecuteA reports
        // started.
        ASSERT_TRUE(whole == "/usr/bin/env" || whole == "started") << call.name << ": " << whole;
        ASSERT_GT(points, 10);
        if (whole == "started") {
            std::vector<std::string> args;
            std::string cwd;
            ASSERT_TRUE(recorder.wait(args, cwd));
            // env runs progR with A=1 set, so the recorder sees five arguments: --first, two
            // words, the URI for %U, the name for %f, and --last.
            EXPECT_EQ(args.size(), 5u);
        }
        // Each point is failed alone and then together with every allocation after it. Both times
        // the call must give 8, and no start may be tried.
        for (long nth = 1; nth <= points; ++nth)
            for (bool persist : {false, true}) {
                fault::Scope faults;
                fault::failAt(fault::Kind::Alloc, nth, persist);
                EXPECT_EQ(call.run(), "error 8") << call.name << " allocation " << nth << (persist ? " and on" : "");
                // The start counter sees every fork tried.
                EXPECT_EQ(fault::count(fault::Kind::Start), 0) << call.name << " allocation " << nth;
            }
    }
}

// CreateProcessA as the system calls it: no application name, the line
// writable, a start directory or none.
bool start(const std::string& line, const char* directory = nullptr) {
    // CreateProcessA's command line must be writable, so the string is copied into a
    // NUL-terminated vector.
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    STARTUPINFOA startup{};
    // cb carries the structure's size, as the API expects.
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information{};
    return CreateProcessA(nullptr, writable.data(), nullptr, nullptr, 0, 0, nullptr, directory, &startup,
                          &information) != 0;
}

// Each test gets a recorder at dir/bin/record writing into dir/out, and reads its arguments and
// working directory back through args and cwd.
class StartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop_testing::makeDirs(dir.file("bin")));
        ASSERT_TRUE(recorder.make(dir.file("bin/record"), dir.file("out")));
    }
    TempDir dir;
    Recorder recorder;
    std::vector<std::string> args;
    std::string cwd;
};

TEST_F(StartTest, CreateProcessPassesTheRestOfTheLineAsOneArgument) {
    // These rests hold blanks, a tab, ';', command substitutions, quotes and redirections. A shell
    // parsing the line would split them or create the pwned files checked below.
    const std::string rests[] = {"plain", "two  blanks and\ttab", "a;touch pwned", "$(touch pwned) `touch pwned`",
                                 "'single' \"double\" \\ | & > pwned", " leading blank"};
    for (const std::string& rest : rests) {
        recorder.clear();
        // Only the first blank after the program separates it from the rest. For " leading blank"
        // the line holds two blanks, and the argument keeps the second one.
        ASSERT_TRUE(start(recorder.program + " " + rest)) << rest;
        ASSERT_TRUE(recorder.wait(args, cwd)) << rest;
        ASSERT_EQ(args.size(), 1u) << rest;
        EXPECT_EQ(args[0], rest);
        // With no directory given, the program starts in the caller's current directory.
        EXPECT_EQ(cwd, desktop_testing::currentDirectory());
    }
    recorder.clear();
    // The program alone, with nothing after it, gets no arguments.
    ASSERT_TRUE(start(recorder.program));
    ASSERT_TRUE(recorder.wait(args, cwd));
    EXPECT_TRUE(args.empty());
    EXPECT_FALSE(fileExists(dir.file("pwned")));
    EXPECT_FALSE(fileExists(desktop_testing::currentDirectory() + "/pwned"));
}

// The program starts in the directory given, and the caller stays where it
// was: no other thread of the process sees its current directory move.
TEST_F(StartTest, CreateProcessStartsInTheDirectoryGivenAndLeavesTheCallersAlone) {
    std::string before = desktop_testing::currentDirectory();
    // Both / and a directory of the tree are tried. The recorded cwd must equal the directory
    // given, and the caller's own directory must not change.
    for (const std::string& directory : {std::string("/"), dir.file("bin")}) {
        recorder.clear();
        ASSERT_TRUE(start(recorder.program + " x", directory.c_str())) << directory;
        ASSERT_TRUE(recorder.wait(args, cwd)) << directory;
        EXPECT_EQ(cwd, directory);
        EXPECT_EQ(desktop_testing::currentDirectory(), before);
    }
    // A directory that does not exist makes the start fail, again without moving the caller.
    EXPECT_FALSE(start(recorder.program + " x", dir.file("no such folder").c_str()));
    EXPECT_EQ(desktop_testing::currentDirectory(), before);
}

TEST_F(StartTest, CreateProcessTakesTheShortestPrefixThatIsAProgram) {
    ASSERT_TRUE(desktop_testing::makeDirs(dir.file("My Apps")));
    ASSERT_TRUE(recorder.make(dir.file("My Apps/record"), dir.file("out")));
    // With no file named My, the prefix up to the second blank is the program, and "file name" is
    // its one argument.
    ASSERT_TRUE(start(dir.file("My Apps/record") + " file name"));
    ASSERT_TRUE(recorder.wait(args, cwd));
    EXPECT_EQ(args, std::vector<std::string>{"file name"});
    // An executable file named by a shorter prefix is the one started.
    Recorder shorter;
    // dir/My, an executable recorder writing into dir/short, now matches at the first blank, so it
    // starts with "Apps/record file name" as its argument.
    ASSERT_TRUE(shorter.make(dir.file("My"), dir.file("short")));
    recorder.clear();
    ASSERT_TRUE(start(dir.file("My Apps/record") + " file name"));
    ASSERT_TRUE(shorter.wait(args, cwd));
    EXPECT_EQ(args, std::vector<std::string>{"Apps/record file name"});
}

TEST_F(StartTest, CreateProcessFailures) {
    EXPECT_FALSE(start(dir.file("bin/none") + " x"));
    // The ';' stays part of the word, and no prefix of the line names a file, so nothing starts
    // and touch does not run.
    EXPECT_FALSE(start(dir.file("bin/record") + ";touch " + dir.file("pwned")));
    EXPECT_FALSE(start(""));
    // An executable-mode file whose bytes the system cannot run makes the start report failure.
    ASSERT_TRUE(testing_support::writeFile(dir.file("bin/garbage"), std::string("\x01\x02\x03\x04garbage", 11)));
    ASSERT_EQ(chmod(dir.file("bin/garbage").c_str(), 0755), 0);
    EXPECT_FALSE(start(dir.file("bin/garbage") + " x"));
    fault::Scope faults;
    // A failed first open also fails the start, and the recorder's argument file staying absent
    // shows nothing ran.
    fault::failAt(fault::Kind::Open, 1);
    EXPECT_FALSE(start(recorder.program));
    EXPECT_FALSE(fileExists(dir.file("pwned")));
    EXPECT_FALSE(fileExists(recorder.argsFile));
}

// Out of memory, CreateProcessA starts nothing and fails.
TEST_F(StartTest, AFailedAllocationStartsNothing) {
    const std::string line = recorder.program + " an argument";
    long points;
    {
        fault::Scope faults;
        recorder.clear();
        ASSERT_TRUE(start(line));
        points = fault::count(fault::Kind::Alloc);
        ASSERT_TRUE(recorder.wait(args, cwd));
    }
    ASSERT_GT(points, 0);
    // Every allocation point counted must make the call return false with no start tried.
    for (long nth = 1; nth <= points; ++nth) {
        fault::Scope faults;
        fault::failAt(fault::Kind::Alloc, nth);
        EXPECT_FALSE(start(line)) << "allocation " << nth;
        EXPECT_EQ(fault::count(fault::Kind::Start), 0) << "allocation " << nth;
    }
}

// The default action starts the association with the file's absolute name
// in the directory given; a relative name is the directory's.
TEST_F(AssociationTest, ShellExecuteStartsTheAssociationInTheDirectory) {
    // The recorder, named progR, is reached through r.desktop with only %f, so its one argument is
    // the file's name.
    Recorder recorder;
    ASSERT_TRUE(recorder.make(xdg.bin + "/progR", dir.file("out")));
    ASSERT_TRUE(xdg.entry("r.desktop", "progR %f"));
    ASSERT_TRUE(xdg.glob("50:type/vt:*.vt"));
    ASSERT_TRUE(defaults("type/vt=r.desktop;\n"));
    ASSERT_TRUE(desktop_testing::makeDirs(dir.file("docs")));
    // The name begins with '-' and holds ';' and a command substitution, yet it must arrive as one
    // argument and run nothing.
    const std::string name = "-a name;touch pwned $(touch pwned).vt";
    ASSERT_TRUE(testing_support::writeFile(dir.file("docs/" + name), "x"));
    char real[4096];
    // The recorded cwd is compared with the resolved path of docs, while the argument keeps the
    // unresolved dir.file form.
    ASSERT_NE(realpath(dir.file("docs").c_str(), real), nullptr);
    std::vector<std::string> args;
    std::string cwd;
    // A null operation, an empty one and open all mean the default action.
    for (const char* operation : {static_cast<const char*>(nullptr), "", "open"}) {
        recorder.clear();
        ASSERT_GT(code(ShellExecuteA(nullptr, operation, name.c_str(), nullptr, dir.file("docs").c_str(), 1)), 32);
        ASSERT_TRUE(recorder.wait(args, cwd));
        EXPECT_EQ(args, std::vector<std::string>{dir.file("docs/" + name)});
        EXPECT_EQ(cwd, real);
    }
    EXPECT_EQ(code(ShellExecuteA(nullptr, nullptr, dir.file("docs/missing.vt").c_str(), nullptr, "", 1)), 2);
    // print is not an action supported here, so the result is 31 even for a file with an
    // association.
    EXPECT_EQ(code(ShellExecuteA(nullptr, "print", dir.file("docs/" + name).c_str(), nullptr, "", 1)), 31);
    // A directory that does not exist gives 3, even though the file is absolute and present.
    EXPECT_EQ(code(ShellExecuteA(nullptr, nullptr, dir.file("doc.vt").c_str(), nullptr, dir.file("gone").c_str(), 1)), 3);
    ASSERT_TRUE(testing_support::writeFile(dir.file("docs/x.none"), "x"));
    // A file with no type gives 31.
    EXPECT_EQ(code(ShellExecuteA(nullptr, nullptr, dir.file("docs/x.none").c_str(), nullptr, "", 1)), 31);
    EXPECT_FALSE(fileExists(dir.file("pwned")));
    EXPECT_FALSE(fileExists(dir.file("docs/pwned")));
}

// A size of 1 cannot hold / and its NUL, so the call returns the 2 bytes needed and writes
// nothing. With room, it returns 1, the length without the NUL.
TEST(WindowsDirectory, IsTheRootAndAsksForRoomWhenTooSmall) {
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(GetWindowsDirectoryA(buffer, 1), 2u);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof buffer), 1u);
    EXPECT_STREQ(buffer, "/");
}

}  // namespace

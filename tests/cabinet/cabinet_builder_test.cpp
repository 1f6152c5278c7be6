/*
 * Drives the cabinet builder two ways: through the VornNative_makeCab export, with strings made as
 * the VM would pass them, and through buildCabinet directly for its error text. Each test then
 * checks the result, the line printed on failure, the layout read back from the cabinet and, where
 * a cabinet is made, that real extractors accept it with matching contents. The Builder fixture
 * writes three sample files into a temporary folder and points the temporary-file variable at a
 * second folder, which must be empty when each test ends. Fault scopes count the allocations,
 * writes, opens, reads and temporary names of one build, so that later runs can fail each one in
 * turn. Both helpers check that the build leaves the current directory as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cabinet/cabinet_builder.h"
#include "native/VornNative.h"
#include "platform/fault.h"
#include "tests/cabinet/cabinet_test_support.h"
#include "tests/common/test_support.h"

using namespace cabinet_test;
using testing_support::TempDir;
using testing_support::buildPath;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::run;
using testing_support::writeFile;

namespace {

// Entries as the VM would pass them.
class Entries {
public:
    // The LocalString objects are owned here so that they outlive the array built from their
    // handles.
    explicit Entries(const std::vector<std::string>& names) {
        for (const std::string& n : names) {
            strings.push_back(std::make_unique<vm::LocalString>(n.data(), n.size()));
            handles.push_back(strings.back()->handle());
        }
        // The array takes the handles in entry order, so a "+" keeps its place between the files.
        array = std::make_unique<vm::StringArray>(handles.data(), static_cast<std::int32_t>(handles.size()));
    }
    vm::Handle handle() const { return array->handle(); }

private:
    std::vector<std::unique_ptr<vm::LocalString>> strings;
    std::vector<vm::Handle> handles;
    std::unique_ptr<vm::StringArray> array;
};

struct Made {
    int result;
    std::string printed;
};

Made makeCab(const std::string& dir, const std::string& name, const std::vector<std::string>& entries) {
    Entries list(entries);
    vm::LocalString directory(dir.c_str());
    vm::LocalString cabName(name.c_str());
    // The directory is read before the call and compared after it, because every build, whether it
    // succeeds or fails, must leave the process's current directory unchanged.
    std::string before = currentDirectory();
    // The builder reports a failed call on standard output, so output is captured for the length
    // of the call.
    CapturedOutput output;
    int result = VornNative_makeCab(0, list.handle(), directory.handle(), cabName.handle());
    Made made{result, output.text()};
    EXPECT_EQ(currentDirectory(), before);
    return made;
}

// Runs buildCabinet directly, for its error text.
Made build(const std::string& dir, const std::string& name, std::vector<std::string> entries, std::string* errorText) {
    std::vector<const char*> list;
    for (std::string& e : entries) list.push_back(e.c_str());
    char text[errorTextSize];
    // The buffer starts empty and is 'x' everywhere else. If buildCabinet writes a text, the
    // memchr check below finds a zero only when that text ended inside the buffer.
    std::memset(text, 'x', sizeof text);
    text[0] = '\0';
    std::string before = currentDirectory();
    CapturedOutput output;
    // The entry list is taken as C strings. They stay valid because entries is a local copy that
    // lives until the function returns.
    int built = buildCabinet(static_cast<std::int32_t>(list.size()), list.data(), dir.c_str(), name.c_str(), text);
    Made made{built, output.text()};
    EXPECT_EQ(currentDirectory(), before);
    EXPECT_NE(std::memchr(text, 0, sizeof text), nullptr);
    if (errorText != nullptr) *errorText = text;
    return made;
}

class Builder : public ::testing::Test {
protected:
    void SetUp() override {
        // a.gif is compressible text, b.gif is random bytes and c.au is half of each, so a build
        // mixes data that compresses with data that does not. The sizes are 50000, 40000 and 6000
        // bytes.
        writeFile(dir.file("a.gif"), textBytes(50000));
        writeFile(dir.file("b.gif"), randomBytes(40000, 2));
        writeFile(dir.file("c.au"), textBytes(3000) + randomBytes(3000, 3));
    }
    // The builder's temporary files go to temps through tmp, so anything left there means a build
    // did not clean up.
    void TearDown() override { EXPECT_TRUE(temps.list().empty()) << "temporary files left"; }
    std::string cab() const { return dir.file("pack.cab"); }
    std::string slashed() const { return dir.path() + "/"; }
    // Anything in dir besides the three sample files is a cabinet, or a file that a build left
    // behind.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const std::string& n : dir.list())
            if (n != "a.gif" && n != "b.gif" && n != "c.au") names.push_back(n);
        return names;
    }

    TempDir dir;
    TempDir temps;
    TmpVariable tmp{temps.path()};
};

}  // namespace

TEST_F(Builder, FoldersBreakAtPlus) {
    Made made = makeCab(slashed(), "pack.cab", {"a.gif", "+", "b.gif", "c.au"});
    EXPECT_EQ(made.result, 1);
    EXPECT_EQ(made.printed, "");
    Layout layout = readLayout(cab());
    ASSERT_TRUE(layout.valid);
    // The single "+" splits the list into exactly two folders.
    EXPECT_EQ(layout.folders, 2);
    EXPECT_EQ(layout.setId, 12345);
    // The whole set in one cabinet: no neighbours, no reserved areas.
    EXPECT_EQ(layout.cabinetIndex, 0);
    EXPECT_EQ(layout.flags, 0);
    ASSERT_EQ(layout.entries.size(), 3u);
    // a.gif is in folder 0, and b.gif and c.au, which follow the "+", are in folder 1.
    EXPECT_EQ(layout.entries[0].folder, 0);
    EXPECT_EQ(layout.entries[1].folder, 1);
    EXPECT_EQ(layout.entries[2].folder, 1);
    EXPECT_EQ(layout.compression, (std::vector<std::uint16_t>{1, 1}));
    expectReadersAccept(cab(), {"a.gif", "b.gif", "c.au"});
    expectContentsMatch(cab(), dir.path(), {"a.gif", "b.gif", "c.au"});
}

struct PlusCase {
    std::vector<std::string> entries;
    int folders;
    std::vector<std::string> files;
};

TEST_F(Builder, OnlyTheExactEntryPlusClosesAFolder) {
    writeFile(dir.file("+x"), "plus x");
    writeFile(dir.file(" +"), "blank plus");
    writeFile(dir.file("++"), "plus plus");
    // Only an entry that is exactly "+" is a break. A leading, trailing or doubled "+" opens no
    // empty folder, so {a.gif, +, +, b.gif} gives 2 folders. "+x", " +" and "++" are stored as
    // files.
    const PlusCase cases[] = {
        {{"+", "a.gif", "b.gif"}, 1, {"a.gif", "b.gif"}},
        {{"a.gif", "b.gif", "+"}, 1, {"a.gif", "b.gif"}},
        {{"a.gif", "+", "+", "b.gif"}, 2, {"a.gif", "b.gif"}},
        {{"a.gif", "+x", " +", "++"}, 1, {"a.gif", "+x", " +", "++"}},
        {{"+x", "+", "++", "+", " +"}, 3, {"+x", "++", " +"}},
    };
    for (const PlusCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.entries));
        // The cabinet of the previous case is removed first, so readLayout never reads an old one.
        unlink(cab().c_str());
        Made made = makeCab(slashed(), "pack.cab", c.entries);
        EXPECT_EQ(made.result, 1) << made.printed;
        Layout layout = readLayout(cab());
        EXPECT_EQ(layout.folders, c.folders);
        ASSERT_EQ(layout.entries.size(), c.files.size());
        for (std::size_t i = 0; i < c.files.size(); ++i) EXPECT_EQ(layout.entries[i].name, c.files[i]);
        if (!c.files.empty()) {
            expectReadersAccept(cab(), c.files);
            expectContentsMatch(cab(), dir.path(), c.files);
        }
    }
}

TEST_F(Builder, NamesWithBlanksAndNonAsciiLetters) {
    std::vector<std::string> names = {"mit Leerzeichen.gif", "Grüße aus Köln.au", "日本語.txt"};
    for (const std::string& n : names) writeFile(dir.file(n), textBytes(1000 + n.size()));
    Made made = makeCab(slashed(), "names.cab", names);
    ASSERT_EQ(made.result, 1) << made.printed;
    Layout layout = readLayout(dir.file("names.cab"));
    // Bit 0x80 of the attributes is set only on names that hold a byte outside ASCII. The blank in
    // the first name is ASCII.
    EXPECT_EQ(layout.entries[0].attributes & 0x80, 0);
    EXPECT_EQ(layout.entries[1].attributes & 0x80, 0x80);
    EXPECT_EQ(layout.entries[2].attributes & 0x80, 0x80);
    expectReadersAccept(dir.file("names.cab"), names);
    expectContentsMatch(dir.file("names.cab"), dir.path(), names);
}

TEST_F(Builder, RelativeEntriesAreTakenFromTheCabinetDirectory) {
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    writeFile(dir.file("sub/d.txt"), "in a folder");
    TempDir elsewhere;
    writeFile(elsewhere.file("a.gif"), "the wrong a.gif");
    // The current directory holds a different a.gif, so a build that read relative entries from it
    // would store the wrong bytes and the content check would fail.
    ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
    Made made = makeCab(slashed(), "pack.cab", {"a.gif", "sub/d.txt"});
    ASSERT_EQ(made.result, 1) << made.printed;
    EXPECT_EQ(readLayout(cab()).entries[1].name, "sub\\d.txt");  // relative, as given
    expectReadersAccept(cab(), {"a.gif", "sub/d.txt"});
    expectContentsMatch(cab(), dir.path(), {"a.gif", "sub/d.txt"});
    ASSERT_EQ(chdir("/"), 0);
}

// The format separates folders with a backslash: an entry's '/' is stored as
// one, while the file is read from the entry as given.
TEST_F(Builder, SubfolderNamesUseTheFormatsSeparator) {
    struct Case {
        const char* entry;
        const char* stored;
    };
    const Case cases[] = {
        {"sub dir/numbers list.txt", "sub dir\\numbers list.txt"},
        {"a/b/c.txt", "a\\b\\c.txt"},
        {"flat.txt", "flat.txt"},
        {"Köln/Grüße.txt", "Köln\\Grüße.txt"},
    };
    ASSERT_EQ(mkdir(dir.file("sub dir").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("a/b").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("Köln").c_str(), 0755), 0);
    std::vector<std::string> entries;
    for (const Case& c : cases) {
        // Each file starts with its own entry name, so the files differ even though they share the
        // same 40000-byte filler.
        ASSERT_TRUE(writeFile(dir.file(c.entry), std::string(c.entry) + textBytes(40000)));
        entries.push_back(c.entry);
    }
    Made made = makeCab(slashed(), "pack.cab", entries);
    ASSERT_EQ(made.result, 1) << made.printed;

    // The CFFILE records' own bytes: the name after the 16-byte record, zero
    // ended, and the UTF-8 flag only where a byte is not ASCII.
    Layout layout = readLayout(cab());
    ASSERT_TRUE(layout.valid);
    ASSERT_EQ(layout.entries.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(layout.entries[i].name, cases[i].stored);
        // Only the fourth case, Köln/Grüße.txt, has bytes outside ASCII.
        EXPECT_EQ(layout.entries[i].attributes & 0x80, i == 3 ? 0x80 : 0);
    }
    std::string bytes = readFile(cab());
    // The raw cabinet holds the backslash form followed by its zero, and the slash form appears
    // nowhere in it.
    EXPECT_NE(bytes.find(std::string("sub dir\\numbers list.txt") + '\0'), std::string::npos);
    EXPECT_EQ(bytes.find("sub dir/"), std::string::npos);

    // cabextract and gcab make the folders and put each file in its own.
    expectContentsMatch(cab(), dir.path(), entries);

    // Wine's extrac32 does too, where Wine is installed (its prefix is made
    // once per build folder, which takes a while the first time). It ignores
    // the UTF-8 flag, so the non-ASCII name is left out there.
    std::string out;
    // This part runs only where a wine command is found.
    if (run("command -v wine >/dev/null", &out) == 0) {
        std::string command = "cd " + shellQuoted(dir.path()) + " && WINEPREFIX=" +
                              shellQuoted(buildPath("wine-prefix")) +
                              " WINEDEBUG=-all wine extrac32 /E /L by-wine pack.cab </dev/null";
        EXPECT_EQ(run(command, &out), 0) << out;
        // Only the first three cases are compared, leaving out the non-ASCII name.
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(readFile(dir.file(std::string("by-wine/") + cases[i].entry)) ==
                        readFile(dir.file(cases[i].entry)))
                << "extrac32: " << cases[i].entry;
    }
}

TEST_F(Builder, ASubfolderEntryThatFailsIsNamedAsGiven) {
    std::string text;
    Made made = build(slashed(), "pack.cab", {"a.gif", "no such/file.gif"}, &text);
    EXPECT_EQ(made.result, 0);
    // The error text names the entry as it was given, with its '/', not in the stored backslash
    // form.
    EXPECT_EQ(text, "Failure opening file to be stored in cabinet: 'no such/file.gif'");
    EXPECT_FALSE(fileExists(cab()));
}

TEST_F(Builder, RelativeCabinetDirectory) {
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    ASSERT_EQ(mkdir("out", 0755), 0);
    writeFile("out/e.txt", "e");
    // The relative directory "out/" is taken from the current directory, dir. e.txt is found
    // inside out, and the cabinet lands at dir/out/pack.cab.
    Made made = makeCab("out/", "pack.cab", {"e.txt"});
    ASSERT_EQ(made.result, 1) << made.printed;
    EXPECT_TRUE(fileExists(dir.file("out/pack.cab")));
    expectReadersAccept(dir.file("out/pack.cab"), {"e.txt"});
    ASSERT_EQ(chdir("/"), 0);
}

// No extractor opens a cabinet without files: none is made, and the build
// says so. Folder breaks alone are no files either; an old cabinet stays.
TEST_F(Builder, NoFilesMakeNoCabinet) {
    writeFile(dir.file("kept.cab"), "an old cabinet");
    // Both an empty list and a list of breaks alone must fail the same way.
    for (const std::vector<std::string>& entries : {std::vector<std::string>{}, std::vector<std::string>{"+", "+"}}) {
        SCOPED_TRACE(::testing::PrintToString(entries));
        Made made = makeCab(slashed(), "empty.cab", entries);
        EXPECT_EQ(made.result, 0);
        // Adding nothing succeeds. The failure shows only when the cabinet is flushed, with code
        // 6.
        EXPECT_EQ(made.printed, "FCIFlushCabinet() failed: code 6 [Could not create cabinet file]\n");
        EXPECT_FALSE(fileExists(dir.file("empty.cab")));
        // An existing cabinet under the name is left exactly as it was after the failed build.
        made = makeCab(slashed(), "kept.cab", entries);
        EXPECT_EQ(made.result, 0);
        EXPECT_EQ(readFile(dir.file("kept.cab")), "an old cabinet");
    }
}

TEST_F(Builder, IncompressibleEmptyAndMultiBlockFiles) {
    writeFile(dir.file("random.bin"), randomBytes(200000, 11));
    writeFile(dir.file("empty.txt"), "");
    writeFile(dir.file("empty2.txt"), "");
    writeFile(dir.file("exact.txt"), textBytes(32768));
    writeFile(dir.file("plus1.txt"), textBytes(32769));
    std::vector<std::string> names = {"empty.txt", "random.bin", "exact.txt", "empty2.txt", "plus1.txt"};
    Made made = makeCab(slashed(), "mix.cab", names);
    ASSERT_EQ(made.result, 1) << made.printed;
    Layout layout = readLayout(dir.file("mix.cab"));
    EXPECT_EQ(layout.entries[1].size, 200000u);
    EXPECT_EQ(layout.entries[3].size, 0u);
    // plus1.txt starts after random.bin and exact.txt. The two empty files before it take no bytes
    // in the folder: 200000 + 32768.
    EXPECT_EQ(layout.entries[4].folderOffset, 200000u + 32768u);
    // The empty files add nothing, so 200000 + 32768 + 32769 = 265537 bytes are split into
    // 32768-byte blocks and rounded up, which gives 9 blocks.
    EXPECT_EQ(layout.blocksPerFolder[0], (200000 + 32768 + 32769 + 32767) / 32768);
    expectReadersAccept(dir.file("mix.cab"), names);
    expectContentsMatch(dir.file("mix.cab"), dir.path(), names);
}

TEST_F(Builder, FileOverOneHundredMegabytes) {
    // Mostly a hole, with marked pieces spread over it.
    std::string big = dir.file("big.bin");
    int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 105 MiB plus 123 bytes, so the file is 110100603 bytes long.
    const long long size = 105LL * 1024 * 1024 + 123;
    // Pieces of 5000 random bytes are written every 7 MiB + 4321 bytes, each seeded by its offset,
    // so a misplaced block would not match. ftruncate leaves the gaps as a hole.
    for (long long at = 0; at < size; at += 7 * 1024 * 1024 + 4321) {
        std::string piece = randomBytes(5000, static_cast<unsigned>(at));
        ASSERT_EQ(pwrite(fd, piece.data(), piece.size(), at), static_cast<ssize_t>(piece.size()));
    }
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    Made made = makeCab(slashed(), "big.cab", {"a.gif", "big.bin", "c.au"});
    ASSERT_EQ(made.result, 1) << made.printed;
    Layout layout = readLayout(dir.file("big.cab"));
    EXPECT_EQ(layout.entries[1].size, static_cast<std::uint32_t>(size));
    // All three files share one folder: 50000 + 110100603 + 6000 = 110156603 bytes, rounded up to
    // 3362 blocks of 32768 bytes.
    EXPECT_EQ(layout.blocksPerFolder[0], (50000 + size + 6000 + 32767) / 32768);
    expectReadersAccept(dir.file("big.cab"), {"a.gif", "big.bin", "c.au"});
    expectContentsMatch(dir.file("big.cab"), dir.path(), {"a.gif", "big.bin", "c.au"});
}

TEST_F(Builder, MissingFile) {
    std::string text;
    Made made = build(slashed(), "pack.cab", {"a.gif", "missing.gif", "b.gif"}, &text);
    EXPECT_EQ(made.result, 0);
    // The build fails with code 1 when the file is added, and the error text adds the entry in
    // quotes.
    EXPECT_EQ(made.printed, "FCIAddFile() failed: code 1 [Failure opening file to be stored in cabinet]\n");
    EXPECT_EQ(text, "Failure opening file to be stored in cabinet: 'missing.gif'");
    EXPECT_TRUE(leftovers().empty());
    // Through the export: the same line, and now a result that tells.
    made = makeCab(slashed(), "pack.cab", {"missing.gif"});
    EXPECT_EQ(made.result, 0);
    EXPECT_EQ(made.printed, "FCIAddFile() failed: code 1 [Failure opening file to be stored in cabinet]\n");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Builder, ErrorTextOfALongEntryIsBounded) {
    const std::string code = "Failure opening file to be stored in cabinet";
    struct Case {
        std::string entry;
        std::string text;
    };
    // Sized so that the whole message, the 44-byte code, then ": '", the entry and "'", is exactly
    // 255 bytes: 44 + 3 + 207 + 1.
    std::string fits(255 - code.size() - 4, 'f');
    std::string over(fits.size() + 1, 'o');
    std::string umlauts;
    while (umlauts.size() < 300) umlauts += "ü";
    const Case cases[] = {
        {fits, code + ": '" + fits + "'"},
        {over, code + ": '" + over.substr(0, 204) + "...'"},
        {std::string(1000, 'l'), code + ": '" + std::string(204, 'l') + "...'"},
        // Never half a character.
        {umlauts, code + ": '" + umlauts.substr(0, 204) + "...'"},
    };
    for (const Case& c : cases) {
        std::string text;
        Made made = build(slashed(), "pack.cab", {c.entry}, &text);
        EXPECT_EQ(made.result, 0);
        EXPECT_EQ(text, c.text);
        EXPECT_LE(text.size(), 255u);
    }
}

TEST(CabinetErrorText, EveryCode) {
    // Codes 0 to 8 have texts of their own. Code 9, and any code outside that range, negative or
    // large, gives "Unknown error".
    const std::pair<int, const char*> table[] = {
        {0, "No error"},
        {1, "Failure opening file to be stored in cabinet"},
        {2, "Failure reading file to be stored in cabinet"},
        {3, "Insufficient memory in FCI"},
        {4, "Could not create a temporary file"},
        {5, "Unknown compression type"},
        {6, "Could not create cabinet file"},
        {7, "Client requested abort"},
        {8, "Failure compressing data"},
        {9, "Unknown error"},
        {-1, "Unknown error"},
        {1000, "Unknown error"},
    };
    for (const auto& [code, text] : table) EXPECT_STREQ(cabinetErrorText(code), text) << code;
}

// Callers rely on the directory and the name being joined with no separator:
// without its trailing slash the cabinet lands beside the directory.
TEST_F(Builder, TheDirectoryAndNameAreJoinedAsGiven) {
    ASSERT_EQ(mkdir(dir.file("pre").c_str(), 0755), 0);
    writeFile(dir.file("pre/a.txt"), "inside");
    // Without a trailing slash the name is appended to "pre", so the cabinet is dir/prepack.cab
    // rather than dir/pre/pack.cab.
    Made made = makeCab(dir.path() + "/pre", "pack.cab", {"a.txt"});
    EXPECT_EQ(made.result, 1);
    Layout layout = readLayout(dir.file("prepack.cab"));
    ASSERT_TRUE(layout.valid);
    EXPECT_EQ(layout.files, 1);
}

TEST_F(Builder, NamesThatDoNotFitTouchNothing) {
    // A 256-byte cabinet name is refused before anything is printed or written.
    std::string longName(256, 'n');
    Made made = makeCab(slashed(), longName, {"a.gif"});
    EXPECT_EQ(made.result, 0);
    EXPECT_EQ(made.printed, "");
    // Here the directory alone is too long: dir, a slash, then x's up to 257 bytes.
    made = makeCab(dir.path() + "/" + std::string(256 - dir.path().size(), 'x'), "pack.cab", {"a.gif"});
    EXPECT_EQ(made.result, 0);
    EXPECT_EQ(made.printed, "");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Builder, InjectedAllocationFailures) {
    // Count the heap allocations of one build, then fail each in turn.
    long total;
    {
        fault::Scope scope;
        ASSERT_EQ(build(slashed(), "pack.cab", {"a.gif", "+", "b.gif"}, nullptr).result, 1);
        // One successful build sets how many failure runs follow: one for each allocation it made.
        total = fault::count(fault::Kind::Alloc);
    }
    ASSERT_GT(total, 3);
    // Failing the nth allocation must end the build with result 0, no cabinet in dir and no
    // temporary files.
    for (long nth = 1; nth <= total; ++nth) {
        SCOPED_TRACE(nth);
        unlink(cab().c_str());
        fault::Scope scope;
        fault::failAt(fault::Kind::Alloc, nth);
        std::string text;
        Made made = build(slashed(), "pack.cab", {"a.gif", "+", "b.gif"}, &text);
        EXPECT_EQ(made.result, 0);
        EXPECT_TRUE(leftovers().empty());
        EXPECT_TRUE(temps.list().empty());
        // The temporary-name service allocates too: its failure is a missing name.
        if (made.printed == "FCICreate() failed: code 4 [Could not create a temporary file]\n") {
            EXPECT_EQ(text, "Could not create a temporary file");
            continue;
        }
        EXPECT_TRUE(made.printed == "FCICreate() failed: code 3 [Insufficient memory in FCI]\n" ||
                    made.printed == "FCIAddFile() failed: code 3 [Insufficient memory in FCI]\n" ||
                    made.printed == "FCIFlushFolder() failed: code 3 [Insufficient memory in FCI]\n" ||
                    made.printed == "FCIFlushCabinet() failed: code 3 [Insufficient memory in FCI]\n")
            << made.printed;
        // The error text must start with the memory message; rfind at position 0 tests that
        // prefix.
        EXPECT_EQ(text.rfind("Insufficient memory in FCI", 0), 0u) << text;
    }
}

TEST_F(Builder, InjectedTemporaryNameFailure) {
    fault::Scope scope;
    // The second temporary name requested fails, and the build reports it as code 4 from
    // FCICreate.
    fault::failAt(fault::Kind::TempName, 2);
    std::string text;
    Made made = build(slashed(), "pack.cab", {"a.gif"}, &text);
    EXPECT_EQ(made.result, 0);
    EXPECT_EQ(made.printed, "FCICreate() failed: code 4 [Could not create a temporary file]\n");
    EXPECT_EQ(text, "Could not create a temporary file");
    EXPECT_TRUE(temps.list().empty());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Builder, InjectedOpenFailureOfATemporaryFile) {
    fault::Scope scope;
    fault::failAt(fault::Kind::Open, 2);  // the first makes the staged cabinet
    Made made = build(slashed(), "pack.cab", {"a.gif"}, nullptr);
    EXPECT_EQ(made.printed, "FCICreate() failed: code 4 [Could not create a temporary file]\n");
}

TEST_F(Builder, InjectedReadFailure) {
    fault::Scope scope;
    // The first read fails, which is a read of a.gif, the only entry.
    fault::failAt(fault::Kind::Read, 1);
    std::string text;
    Made made = build(slashed(), "pack.cab", {"a.gif"}, &text);
    EXPECT_EQ(made.printed, "FCIAddFile() failed: code 2 [Failure reading file to be stored in cabinet]\n");
    EXPECT_EQ(text, "Failure reading file to be stored in cabinet: 'a.gif'");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Builder, InjectedWriteFailures) {
    long total;
    {
        fault::Scope scope;
        ASSERT_EQ(build(slashed(), "pack.cab", {"a.gif", "b.gif", "+", "c.au"}, nullptr).result, 1);
        total = fault::count(fault::Kind::Write);
    }
    ASSERT_GT(total, 4);
    for (long nth = 1; nth <= total; ++nth) {
        SCOPED_TRACE(nth);
        unlink(cab().c_str());
        fault::Scope scope;
        fault::failAt(fault::Kind::Write, nth);
        Made made = build(slashed(), "pack.cab", {"a.gif", "b.gif", "+", "c.au"}, nullptr);
        EXPECT_EQ(made.result, 0);
        // A failed write to a temporary file can show up in any call, so only the code-4 text is
        // matched. A failed write to the cabinet shows at the final flush as code 6.
        bool tempLine = made.printed.find("failed: code 4 [Could not create a temporary file]\n") != std::string::npos;
        EXPECT_TRUE(tempLine || made.printed == "FCIFlushCabinet() failed: code 6 [Could not create cabinet file]\n")
            << made.printed;
        EXPECT_TRUE(leftovers().empty()) << "partial cabinet left";
        EXPECT_TRUE(temps.list().empty());
    }
}

// The cabinet is written under another name and renamed into place once
// whole: a build that fails at any write leaves an old cabinet as it was,
// and a whole one replaces it with the old file's permission bits.
TEST_F(Builder, AnOldCabinetStaysUntilANewOneIsWhole) {
    const std::vector<std::string> entries = {"a.gif", "b.gif", "+", "c.au"};
    const std::string old = "an old cabinet";
    long writes;
    {
        fault::Scope scope;
        ASSERT_EQ(build(slashed(), "pack.cab", entries, nullptr).result, 1);
        writes = fault::count(fault::Kind::Write);
    }
    std::string whole = readFile(cab());
    // The old cabinet is written back before each run. Whichever write fails, the old text must
    // remain, and pack.cab must be the only file left besides the samples.
    for (long nth = 1; nth <= writes; ++nth) {
        SCOPED_TRACE(nth);
        writeFile(cab(), old);
        fault::Scope scope;
        fault::failAt(fault::Kind::Write, nth);
        EXPECT_EQ(build(slashed(), "pack.cab", entries, nullptr).result, 0);
        EXPECT_EQ(readFile(cab()), old);
        EXPECT_EQ(leftovers(), std::vector<std::string>{"pack.cab"});
    }
    writeFile(cab(), old);
    // A build that fails on a missing entry also leaves the old cabinet in place.
    Made missing = build(slashed(), "pack.cab", {"a.gif", "missing.gif"}, nullptr);
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(readFile(cab()), old);

    // With 0640 set on the old file, the whole new cabinet takes its place and keeps those bits.
    ASSERT_EQ(chmod(cab().c_str(), 0640), 0);
    ASSERT_EQ(build(slashed(), "pack.cab", entries, nullptr).result, 1);
    EXPECT_EQ(readFile(cab()), whole);
    struct stat info;
    ASSERT_EQ(stat(cab().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(leftovers(), std::vector<std::string>{"pack.cab"});
}

TEST_F(Builder, CabinetThatCannotBeCreated) {
    std::string text;
    // The folder "none" does not exist, so creating the cabinet fails at the final flush with code
    // 6. The entry is given as an absolute path.
    Made made = build(dir.path() + "/none/", "pack.cab", {dir.file("a.gif")}, &text);
    EXPECT_EQ(made.result, 0);
    EXPECT_EQ(made.printed, "FCIFlushCabinet() failed: code 6 [Could not create cabinet file]\n");
    EXPECT_EQ(text, "Could not create cabinet file");
}

TEST_F(Builder, CurrentDirectoryLongerThanTheBufferIsRestored) {
    std::string deep = dir.path();
    // Each step adds 61 bytes until the path is at least 400 bytes long.
    while (deep.size() < 400) {
        deep += "/" + std::string(60, 'p');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    ASSERT_EQ(chdir(deep.c_str()), 0);
    Made made = makeCab(slashed(), "pack.cab", {"a.gif"});  // checks the directory afterwards
    EXPECT_EQ(made.result, 1);
    EXPECT_EQ(currentDirectory(), deep);
    // A failing build must restore the long directory too.
    made = makeCab(slashed(), "pack.cab", {"missing.gif"});
    EXPECT_EQ(made.result, 0);
    EXPECT_EQ(currentDirectory(), deep);
    ASSERT_EQ(chdir("/"), 0);
}

// Each build holds the library through a binding of its own: two can be
// held at once, and releasing one leaves the other working.
TEST_F(Builder, EveryBindingHoldsTheLibraryOnItsOwn) {
    CabinetBinding first;
    CabinetBinding second;
    ASSERT_TRUE(first.bind());
    ASSERT_TRUE(second.bind());
    EXPECT_NE(first.create, nullptr);
    // Both bindings reach the same loaded library, so they resolve the same function.
    EXPECT_EQ(first.addFile, second.addFile);
    // Releasing one binding clears only its own pointers: a fresh build still works, and the
    // second binding keeps its library.
    first.release();
    EXPECT_EQ(first.library, nullptr);
    EXPECT_EQ(first.create, nullptr);
    EXPECT_EQ(build(slashed(), "pack.cab", {"a.gif"}, nullptr).result, 1);
    EXPECT_NE(second.library, nullptr);
    second.release();
}

// The library without libCABINET.so beside it and nowhere on the search
// path, loaded by a small host of its own (this process has the cabinet
// library loaded already).
TEST(CabinetLibraryMissing, BuildFailsWithTheCreateLine) {
    TempDir alone;
    TempDir work;
    std::string copy = alone.file("libVornNative.so");
    // The copy lies alone in its folder, with no cabinet library beside it.
    ASSERT_EQ(run("cp " + shellQuoted(buildPath("libVornNative.so")) + " " + shellQuoted(copy)), 0);
    writeFile(work.file("a.gif"), "a");
    std::string out;
    // Removing LD_LIBRARY_PATH leaves the cabinet library unreachable, so creating the cabinet
    // fails with code -1 and no cabinet is made.
    int status = run("env -u LD_LIBRARY_PATH " + testing_support::programCommand("tests/cabinet/cab_host") + " " + shellQuoted(copy) +
                         " " + shellQuoted(work.path() + "/") + " pack.cab a.gif",
                     &out);
    EXPECT_EQ(status, 0) << out;
    // The host prints the build's failure line, then the result.
    EXPECT_EQ(out, "FCICreate() failed: code -1 [Unknown error]\nresult 0\n");
    EXPECT_FALSE(fileExists(work.file("pack.cab")));
    // The same host with the build's own library makes the cabinet.
    status = run(testing_support::programCommand("tests/cabinet/cab_host") + " " + shellQuoted(buildPath("libVornNative.so")) + " " +
                     shellQuoted(work.path() + "/") + " pack.cab a.gif",
                 &out);
    EXPECT_EQ(out, "result 1\n");
    expectReadersAccept(work.file("pack.cab"), {"a.gif"});
}

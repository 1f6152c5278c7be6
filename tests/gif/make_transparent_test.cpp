/*
 * Tests the native make-transparent call and the vorn make-transparent command against giflib and
 * the program's own reader. Each case copies a fixture into a TempDir and runs the call or command
 * on the copy. It then checks the return value or exit status, the bytes left in the file, that no
 * other file appears in the folder, and the message boxes a Recorder catches. Several inputs must
 * leave the original bytes unchanged: files that already declare a transparent colour, unreadable
 * files, a failed workspace allocation, a full disk and an unwritable folder. Rewritten files must
 * read back with the top-left pixel's index as the transparent colour.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image/gif_image.h"
#include "native/VornNative.h"
#include "platform/fault.h"
#include "tests/common/test_support.h"
#include "tests/gif/giflib_view.h"

using namespace gif_testing;
using testing_support::buildPath;
using testing_support::dataPath;
using testing_support::readFile;
using testing_support::Recorder;
using testing_support::run;
using testing_support::runInChild;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Passes 0 as the first argument and the LocalString's handle as the second; the tests expect 1 on
// success and 0 otherwise.
int makeTransparent(const std::string& name) {
    vm::LocalString string(name.data(), name.size());
    return VornNative_makeTransparent(0, string.handle());
}

std::vector<std::string> fixtures() {
    std::vector<std::string> names;
    // Missing folders are skipped silently; the minimum counts in EveryFixture catch a fixture set
    // that has gone missing.
    for (const char* folder : {"gif", "gif-suite", "gif/made"}) {
        DIR* dir = opendir(dataPath(folder).c_str());
        if (dir == nullptr) continue;
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            // Keeps names that end in ".gif" (case-sensitive) and are longer than that suffix,
            // prefixed by their folder so dataPath can find them.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gif") == 0)
                names.push_back(std::string(folder) + "/" + name);
        }
        closedir(dir);
    }
    // readdir gives no set order, so the names are sorted to keep the same order on every run.
    std::sort(names.begin(), names.end());
    return names;
}

const std::string anyGif = "gif/made/plasma-300x200.gif";

}  // namespace

// Every picture: rewritten with its top-left colour transparent (giflib
// reads the first image back with that index), or left as it was when it
// already declares a transparent colour.
TEST(MakeTransparent, EveryFixture) {
    std::vector<std::string> names = fixtures();
    ASSERT_GE(names.size(), 30u);
    int rewritten = 0, untouched = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        GiflibPicture before = giflibRead(dataPath(name));
        ASSERT_TRUE(before.ok);
        // Frame 0's state decides the case: a first frame that declares a transparent colour means
        // the file must come back byte for byte.
        Expected e = expectedRead(before, 0);
        Recorder recorder;
        TempDir dir;
        std::string bytes = readFile(dataPath(name));
        writeFile(dir.file("x.gif"), bytes);
        EXPECT_EQ(makeTransparent(dir.file("x.gif")), 1);
        EXPECT_TRUE(recorder.boxes().empty());
        std::string after = readFile(dir.file("x.gif"));
        // Only x.gif may remain, so no temporary file is left beside it.
        EXPECT_EQ(dir.list(), std::vector<std::string>{"x.gif"});
        if (e.hasTransparent) {
            EXPECT_EQ(after, bytes);
            ++untouched;
            continue;
        }
        ++rewritten;
        GiflibPicture p = giflibRead(dir.file("x.gif"));
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(after.substr(0, 6), "GIF89a");
        // The rewrite keeps only the first frame, as one interlaced image covering the whole
        // screen with exactly the expected screen's pixels.
        ASSERT_EQ(p.frames.size(), 1u);
        const GiflibFrame& f = p.frames[0];
        EXPECT_EQ(f.width, before.width);
        EXPECT_EQ(f.height, before.height);
        EXPECT_TRUE(f.interlaced);
        EXPECT_TRUE(f.pixels == e.pixels);
        EXPECT_EQ(f.transparentIndex, e.pixels[0]);
        // Disposal 2 must be written exactly when frame 0 asked for restoring.
        EXPECT_EQ(f.disposal == 2, e.restore);
        ASSERT_LE(f.colours.size(), 768u);
        // The new table must begin with the same colours as the expected palette.
        EXPECT_EQ(0, std::memcmp(f.colours.data(), e.palette.data(), f.colours.size()));
        int largest = *std::max_element(e.pixels.begin(), e.pixels.end());
        // The table must have more entries than the largest index used, and at most twice that
        // index or 2. A largest index of 5 allows 6 to 10 entries, which for a power-of-two GIF
        // table means 8.
        EXPECT_GT(static_cast<int>(f.colours.size()) / 3, largest);
        EXPECT_LE(static_cast<int>(f.colours.size()) / 3, std::max(2, 2 * largest));
    }
    EXPECT_GE(rewritten, 10);
    EXPECT_GE(untouched, 3);
}

TEST(MakeTransparent, RewrittenFileReadsBackWithTheIndex) {
    TempDir dir;
    writeFile(dir.file("x.gif"), readFile(dataPath(anyGif)));
    GifImage before;
    ASSERT_TRUE(before.read(dir.file("x.gif").c_str(), 0));
    ASSERT_EQ(makeTransparent(dir.file("x.gif")), 1);
    GifImage after;
    ASSERT_TRUE(after.read(dir.file("x.gif").c_str(), 0));
    EXPECT_EQ(after.hasTransparent, 1);
    // The program's own reader must agree: the new transparent index equals the old top-left
    // pixel, and the screen pixels are unchanged.
    EXPECT_EQ(after.transparentIndex, *before.pixelAddress(0, 0));
    EXPECT_TRUE(screenPixels(after) == screenPixels(before));
    // A second run finds the transparent colour and leaves the file alone.
    std::string once = readFile(dir.file("x.gif"));
    EXPECT_EQ(makeTransparent(dir.file("x.gif")), 1);
    EXPECT_EQ(readFile(dir.file("x.gif")), once);
}

TEST(MakeTransparent, FilesThatAreNotReadLeaveNoTrace) {
    struct Case {
        const char* what;
        std::string contents;
    };
    // The third case is a 13-byte header for a 1×1 screen with no global table, followed at once
    // by the trailer. Its length of 14 is given explicitly because the string holds zero bytes
    // that would otherwise end it.
    const Case cases[] = {
        {"not a GIF", "P6\n1 1\n255\nabc"},
        {"empty", ""},
        {"trailer before any image", std::string("GIF89a\x01\0\x01\0\0\0\0;", 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        TempDir dir;
        writeFile(dir.file("x.gif"), c.contents);
        EXPECT_EQ(makeTransparent(dir.file("x.gif")), 0);
        EXPECT_EQ(readFile(dir.file("x.gif")), c.contents);
        EXPECT_TRUE(recorder.boxes().empty());
    }
    Recorder recorder;
    // A path that cannot be opened and a null string handle both return 0 without a message box.
    EXPECT_EQ(makeTransparent("/nonexistent/x.gif"), 0);
    EXPECT_EQ(VornNative_makeTransparent(0, 0), 0);
    EXPECT_TRUE(recorder.boxes().empty());
}

// Without the decoder's workspace the picture is never decoded: writing the
// blank block back would destroy the file, so it is left as it was.
TEST(MakeTransparent, UndecodedPictureIsNotWrittenBack) {
    fault::Scope scope;
    Recorder recorder;
    TempDir dir;
    std::string before = readFile(dataPath(anyGif));
    writeFile(dir.file("x.gif"), before);
    // Allocations: palette, file block, pixels, then the workspace.
    fault::failAt(fault::Kind::Alloc, 4);
    EXPECT_EQ(makeTransparent(dir.file("x.gif")), 0);
    EXPECT_EQ(readFile(dir.file("x.gif")), before);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"x.gif"});
    // Exactly these two boxes must appear, in this order.
    EXPECT_EQ(recorder.boxes(),
              (std::vector<std::string>{"Error: Sorry, not enough memory", "Error: Gif decode workspace allocation"}));
}

namespace {
// A folder that the unprivileged child may enter and read but not write.
struct ReadOnlyFolder {
    // Members initialise in declaration order: dir first so folder and file can be built from it,
    // and before is read before the constructor body writes the file.
    TempDir dir;
    std::string folder = dir.file("ro");
    std::string file = folder + "/x.gif";
    std::string before = readFile(dataPath(anyGif));
    ReadOnlyFolder() {
        // The temporary folder is opened to 0755 so that other users can enter it.
        chmod(dir.path().c_str(), 0755);
        mkdir(folder.c_str(), 0755);
        writeFile(file, before);
        // x.gif itself stays writable at 0666. Only the folder, at 0555, refuses to create, rename
        // or remove entries.
        chmod(file.c_str(), 0666);
        chmod(folder.c_str(), 0555);
    }
    // The destructor body runs before dir is destroyed, so write permission is back by the time
    // the temporary folder is removed.
    ~ReadOnlyFolder() { chmod(folder.c_str(), 0755); }
};
}  // namespace

// The command: its exit status follows the method's result.
TEST(MakeTransparentCommand, ExitStatusAndFiles) {
    const std::string vorn = testing_support::programCommand("vorn");
    TempDir dir;
    writeFile(dir.file("a.gif"), readFile(dataPath(anyGif)));
    writeFile(dir.file("t.gif"), readFile(dataPath("gif-suite/static_transparent.gif")));
    writeFile(dir.file("bad.gif"), "not a picture");
    std::string output;
    // Exit status is 0 for a rewrite and for a file that is already transparent, and 1 for a file
    // that is not a GIF or is missing.
    EXPECT_EQ(run(vorn + " make-transparent " + dir.file("a.gif"), &output), 0) << output;
    GiflibPicture p = giflibRead(dir.file("a.gif"));
    ASSERT_TRUE(p.ok);
    EXPECT_GE(p.frames.at(0).transparentIndex, 0);
    EXPECT_EQ(run(vorn + " make-transparent " + dir.file("t.gif"), &output), 0) << output;
    EXPECT_EQ(readFile(dir.file("t.gif")), readFile(dataPath("gif-suite/static_transparent.gif")));
    EXPECT_EQ(run(vorn + " make-transparent " + dir.file("bad.gif"), &output), 1) << output;
    EXPECT_EQ(readFile(dir.file("bad.gif")), "not a picture");
    EXPECT_EQ(run(vorn + " make-transparent " + dir.file("missing.gif"), &output), 1) << output;
}

namespace {
struct CommandCall {
    std::string command;
    std::string log;  // where the child leaves the command's output
};
// Runs the command in the child and returns its status as the child's result. The output is
// written to log when a path is given, since a string in the child's memory does not reach the
// test.
int commandInChild(void* context) {
    auto* call = static_cast<CommandCall*>(context);
    std::string output;
    int status = run(call->command, &output);
    if (!call->log.empty()) writeFile(call->log, output);
    return status;
}
int countOf(const std::string& text, const std::string& word) {
    int n = 0;
    // Counts overlapping hits too, by searching again one byte past each hit; "aa" is found twice
    // in "aaa".
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}
}  // namespace

TEST(MakeTransparentCommand, FullDiskShowsOneBoxAndKeepsTheOldFile) {
    TempDir dir;
    std::string before = readFile(dataPath("gif/photo-640x480.gif"));
    writeFile(dir.file("x.gif"), before);
    std::string log = dir.file("log");
    CommandCall call{testing_support::programCommand("vorn") + " make-transparent " + dir.file("x.gif"), log};
    // Writes beyond 4 KB fail as on a full disk.
    EXPECT_EQ(runInChild(commandInChild, &call, false, 4096), 1);
    // Reading x.gif back in full shows the failed write left the old file intact, and the log must
    // hold exactly one "Cannot write file" message.
    EXPECT_EQ(readFile(dir.file("x.gif")), before);
    EXPECT_EQ(countOf(readFile(log), "Cannot write file"), 1) << readFile(log);
}

TEST(MakeTransparentCommand, ReadOnlyFolderKeepsTheOldFile) {
    ReadOnlyFolder ro;
    CommandCall call{testing_support::programCommand("vorn") + " make-transparent " + ro.file, ""};
    // The command must fail with status 1 while x.gif keeps its original bytes.
    EXPECT_EQ(runInChild(commandInChild, &call, true), 1);
    EXPECT_EQ(readFile(ro.file), ro.before);
}

/*
 * Tests the file layer: InputFile opening and reading, loadWholeFile, and OutputFile, whose
 * written bytes only replace the target when commit succeeds. A Recorder catches the boxes and
 * traces a user would be shown, and fault::failAt makes a chosen open, read, write or allocation
 * call fail so each error path can be reached on demand. TempDir gives every test its own folder,
 * and comparing its list() with the expected names proves that no extra file was left beside the
 * target. Cases needing a write limit or a read-only folder go through runInChild with a callback
 * that returns 0 on the expected outcome.
 */
#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>

#include "support/files.h"
#include "support/memory.h"
#include "tests/common/test_support.h"

using namespace testing_support;

namespace {

// Gives true only when create, the full write and commit all succeed. commit is evaluated before
// ok, so a file with a short write is still settled rather than left open.
bool writeAll(const std::string& path, const std::string& bytes) {
    OutputFile file;
    if (!file.create(path.c_str(), true)) return false;
    // write gives the count it took, or a negative value once writing has failed, so anything
    // short of bytes.size() counts as failure.
    bool ok = file.write(bytes.data(), static_cast<std::int32_t>(bytes.size())) ==
              static_cast<std::int32_t>(bytes.size());
    return file.commit() && ok;
}

}  // namespace

TEST(InputFile, MissingFileIsTracedNotShown) {
    Recorder recorder;
    TempDir dir;
    std::string path = dir.file("missing.gif");
    InputFile file;
    EXPECT_FALSE(file.open(path.c_str()));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(recorder.traces(), (std::vector<std::string>{"File not found: " + path}));
    EXPECT_TRUE(recorder.boxes().empty());
}

// An empty file still gives a non-null block holding one zero byte, with size 0, and the caller
// still frees it with freeBlock.
TEST(LoadWholeFile, EmptyFileGivesOneZeroByte) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("empty"), ""));
    std::int32_t size = -1;
    std::uint8_t* block = loadWholeFile(dir.file("empty").c_str(), &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(block[0], 0);
    freeBlock(block);
}

// 100004 bytes, including a zero and a 0xFF, show that loading does not stop at a zero byte and
// keeps high bytes intact. block[size] is the extra terminating zero.
TEST(LoadWholeFile, HoldsEveryByteAndATerminatingZero) {
    TempDir dir;
    std::string bytes("a\0b\xff", 4);
    bytes += std::string(100000, 'x');
    ASSERT_TRUE(writeFile(dir.file("data"), bytes));
    std::int32_t size = 0;
    std::uint8_t* block = loadWholeFile(dir.file("data").c_str(), &size);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(size, static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), bytes.size()), bytes);
    EXPECT_EQ(block[size], 0);
    freeBlock(block);
}

// A missing file resets size to 0 (5 becomes 0) and shows no box. Then the first allocation is
// made to fail: the result is null, the memory box appears once, and the open count shows the file
// was opened only once.
TEST(LoadWholeFile, MissingFileAndFailedAllocation) {
    Recorder recorder;
    TempDir dir;
    std::int32_t size = 5;
    EXPECT_EQ(loadWholeFile(dir.file("none").c_str(), &size), nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(recorder.boxes().empty());

    ASSERT_TRUE(writeFile(dir.file("some"), "12345"));
    fault::Scope faults;
    fault::failAt(fault::Kind::Alloc, 1);
    EXPECT_EQ(loadWholeFile(dir.file("some").c_str(), &size), nullptr);
    EXPECT_EQ(recorder.boxCount("Sorry, not enough memory"), 1);
    EXPECT_EQ(fault::count(fault::Kind::Open), 1);  // the file was opened once, and closed again
}

// read gives the bytes it got (3 of the 8 asked for), then 0 at the end of the file. A failed read
// gives -1 and one "Cannot read file" box.
TEST(InputFile, SizeEndOfFileAndAFailure) {
    Recorder recorder;
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("f"), "abc"));
    {
        InputFile file;
        ASSERT_TRUE(file.open(dir.file("f").c_str()));
        EXPECT_EQ(file.size(), 3);
        char buffer[8] = {};
        EXPECT_EQ(file.read(buffer, 8), 3);
        EXPECT_EQ(file.read(buffer, 8), 0);
        EXPECT_TRUE(recorder.boxes().empty());
    }
    InputFile file;
    ASSERT_TRUE(file.open(dir.file("f").c_str()));
    fault::Scope faults;
    fault::failAt(fault::Kind::Read, 1);
    char buffer[8] = {};
    EXPECT_EQ(file.read(buffer, 1), -1);
    EXPECT_EQ(recorder.boxCount("Cannot read file"), 1);
}

// The descriptor goes with its owner, whatever path the owner took.
TEST(Files, EveryHandleIsClosedByItsOwner) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("in"), "abc"));
    // The entries under /proc/self/fd count this process's open descriptors. The count is the same
    // after the block, so the input, the committed output and the never-committed output all
    // closed theirs.
    std::size_t before = listFolder("/proc/self/fd").size();
    {
        InputFile input;
        ASSERT_TRUE(input.open(dir.file("in").c_str()));
        OutputFile kept;
        ASSERT_TRUE(kept.create(dir.file("kept").c_str(), true));
        OutputFile dropped;
        ASSERT_TRUE(dropped.create(dir.file("dropped").c_str(), true));
        dropped.write("x", 1);
        EXPECT_TRUE(kept.commit());
        // A second commit after a successful one gives false.
        EXPECT_FALSE(kept.commit());  // once only
    }
    EXPECT_EQ(listFolder("/proc/self/fd").size(), before);
    // The uncommitted "dropped" left nothing behind, not even a partial file.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"in", "kept"}));
}

TEST(OutputFile, ByteByByteWritingCostsNoSystemCallPerByte) {
    TempDir dir;
    fault::Scope faults;
    OutputFile file;
    ASSERT_TRUE(file.create(dir.file("out").c_str(), true));
    // writeByte(i) stores i & 0xFF. 200000 bytes in at most 13 counted writes means at least about
    // 15385 bytes per system call on average.
    for (int i = 0; i < 200000; ++i) ASSERT_EQ(file.writeByte(i), 1);
    EXPECT_TRUE(file.commit());
    EXPECT_LE(fault::count(fault::Kind::Write), 13);
    std::string bytes = readFile(dir.file("out"));
    ASSERT_EQ(bytes.size(), 200000u);
    // A prime step (9973) samples positions whose value mod 256 keeps changing.
    for (int i = 0; i < 200000; i += 9973) ASSERT_EQ(static_cast<unsigned char>(bytes[i]), i & 0xFF);
}

TEST(OutputFile, LongsAreLeastSignificantFirstAndSwappedMostFirst) {
    TempDir dir;
    OutputFile file;
    ASSERT_TRUE(file.create(dir.file("out").c_str(), true));
    // 0x2E736E64 goes out least significant byte first, as 0x64 0x6E 0x73 0x2E, which reads
    // "dns.". Swapped first, the same value reads ".snd".
    EXPECT_EQ(file.writeLong(0x2E736E64u), 4);
    EXPECT_EQ(file.writeLong(swapBytes32(0x2E736E64u)), 4);
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(readFile(dir.file("out")), std::string("dns..snd"));
    EXPECT_EQ(swapBytes32(0x01020304u), 0x04030201u);
}

TEST(OutputFile, ReplacesAnExistingFileOnlyWhenWritten) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("picture.gif"), std::string(5000, 'o')));
    ASSERT_TRUE(writeAll(dir.file("picture.gif"), "new"));
    // Only "new" remains of the 5000 bytes, and the folder holds just the one name.
    EXPECT_EQ(readFile(dir.file("picture.gif")), "new");  // truncated, not overwritten in place
    EXPECT_EQ(dir.list(), std::vector<std::string>{"picture.gif"});
}

TEST(OutputFile, OldFileStaysUntilTheNewOneIsWhole) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("keep"), "old contents"));
    OutputFile file;
    ASSERT_TRUE(file.create(dir.file("keep").c_str(), true));
    file.write("new", 3);
    // Until commit the target still reads as before, so a reader never sees a half-written file.
    EXPECT_EQ(readFile(dir.file("keep")), "old contents");
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(readFile(dir.file("keep")), "new");
}

// Every write that can fail, small (buffered) and large (direct), at every point.
TEST(OutputFile, AFailedWriteLeavesTheOldFileAndOneBox) {
    const std::string large(10000, 'L');
    // Rounds 1 to 3 fail the first, second or third write call, whichever of the large or small
    // writes reaches the system. Later writes keep going, yet exactly one box is shown.
    for (int failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE(failing);
        Recorder recorder;
        TempDir dir;
        ASSERT_TRUE(writeFile(dir.file("keep"), "old contents"));
        fault::Scope faults;
        fault::failAt(fault::Kind::Write, failing);
        OutputFile file;
        ASSERT_TRUE(file.create(dir.file("keep").c_str(), true));
        bool sawFailure = false;
        for (int i = 0; i < 3; ++i) {
            sawFailure |= file.write(large.data(), static_cast<std::int32_t>(large.size())) < 0;
            sawFailure |= file.write("tail", 4) < 0;
        }
        // commit reports the earlier failure and leaves the old contents in place.
        EXPECT_FALSE(file.commit());
        EXPECT_EQ(readFile(dir.file("keep")), "old contents");
        EXPECT_EQ(dir.list(), std::vector<std::string>{"keep"});
        EXPECT_EQ(recorder.boxCount("Cannot write file"), 1);
        EXPECT_EQ(recorder.boxes().size(), 1u);
        EXPECT_TRUE(sawFailure);
    }
}

// After the first failing write, every later write, including writeByte, gives -1 without another
// system call (the write count stays 1). Nothing is created for a target that did not exist
// before.
TEST(OutputFile, LaterWritesAfterAFailureDoNothing) {
    Recorder recorder;
    TempDir dir;
    fault::Scope faults;
    fault::failAt(fault::Kind::Write, 1);
    OutputFile file;
    ASSERT_TRUE(file.create(dir.file("new").c_str(), true));
    std::string block(8192, 'b');
    EXPECT_EQ(file.write(block.data(), 8192), -1);
    EXPECT_EQ(file.write(block.data(), 8192), -1);
    EXPECT_EQ(file.writeByte(1), -1);
    EXPECT_TRUE(file.failed());
    EXPECT_EQ(fault::count(fault::Kind::Write), 1);
    EXPECT_FALSE(file.commit());
    EXPECT_FALSE(fileExists(dir.file("new")));
    EXPECT_TRUE(dir.list().empty());
    EXPECT_EQ(recorder.boxCount("Cannot write file"), 1);
}

TEST(OutputFile, KeepsTheReplacedFilesPermissionBits) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("f"), "old"));
    ASSERT_EQ(chmod(dir.file("f").c_str(), 0640), 0);
    ASSERT_TRUE(writeAll(dir.file("f"), "new"));
    struct stat info;
    ASSERT_EQ(stat(dir.file("f").c_str(), &info), 0);
    // Masking with 07777 leaves only the permission bits, and these carry over from the replaced
    // file to the new one.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(OutputFile, FailureIsTracedNotShown) {
    Recorder recorder;
    TempDir dir;
    std::string path = dir.file("no-such-dir/out.gif");
    OutputFile file;
    // A failed create is traced with its path, never boxed.
    EXPECT_FALSE(file.create(path.c_str(), true));
    EXPECT_EQ(recorder.traces(), (std::vector<std::string>{"Cannot create file: " + path}));
    EXPECT_TRUE(recorder.boxes().empty());

    recorder.clear();
    // Creating over a directory fails either way, but it is traced only when the second argument
    // is true.
    EXPECT_FALSE(file.create(dir.path().c_str(), true));  // a directory
    EXPECT_EQ(recorder.traces().size(), 1u);
    recorder.clear();
    EXPECT_FALSE(file.create(dir.path().c_str(), false));
    EXPECT_TRUE(recorder.traces().empty());

    recorder.clear();
    fault::Scope faults;
    // A failed open also leaves no file in the folder.
    fault::failAt(fault::Kind::Open, 1);
    EXPECT_FALSE(file.create(dir.file("x").c_str(), true));
    EXPECT_EQ(recorder.traces(), (std::vector<std::string>{"Cannot create file: " + dir.file("x")}));
    EXPECT_TRUE(dir.list().empty());
}

// Only a regular file is replaced: a device stays a device, a pipe a pipe
// (never written, so nothing waits on its reader), a link to either the
// same. Refused, each is traced.
TEST(OutputFile, DevicesAndPipesAreRefusedNeverReplaced) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", dir.file("to-null").c_str()), 0);
    for (const std::string& path : {std::string("/dev/null"), dir.file("pipe"), dir.file("to-null")}) {
        Recorder recorder;
        OutputFile file;
        EXPECT_FALSE(file.create(path.c_str(), true)) << path;
        EXPECT_EQ(recorder.traces(), std::vector<std::string>{"Cannot create file: " + path});
        OutputFile staged;
        // stage refuses the same targets that create refuses.
        EXPECT_FALSE(staged.stage(path.c_str())) << path;
    }
    struct stat info;
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    ASSERT_EQ(lstat(dir.file("pipe").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(linkTarget(dir.file("to-null")), "/dev/null");
    // Only the pipe and the link are left in the folder, and the link still names /dev/null.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"pipe", "to-null"}));
}

// An input that is no regular file is refused before it is read: a pipe
// would keep the reader waiting, a device could be read for ever.
TEST(InputFile, DevicesAndPipesAreRefused) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/zero"), dir.file("pipe")}) {
        Recorder recorder;
        InputFile file;
        EXPECT_FALSE(file.open(path.c_str())) << path;
        // Refusal is traced as "Not a regular file: " followed by the path.
        EXPECT_EQ(recorder.traces(), std::vector<std::string>{"Not a regular file: " + path});
    }
}

TEST(OutputFile, DiscardedOrDroppedLeavesTheTargetAndNoNewFile) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("keep"), "old"));
    {
        OutputFile file;
        ASSERT_TRUE(file.create(dir.file("keep").c_str(), true));
        file.write("partial", 7);
        // After discard, commit gives false, and the target keeps "old".
        file.discard();
        EXPECT_FALSE(file.commit());
    }
    {
        OutputFile file;  // never committed: its owner's end discards it
        ASSERT_TRUE(file.create(dir.file("keep").c_str(), true));
        file.write("partial", 7);
    }
    EXPECT_EQ(readFile(dir.file("keep")), "old");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"keep"});
}

namespace {

// A target folder and how many bytes to try to write into it.
struct LimitCase {
    std::string dir;
    std::size_t bytes;
};

// Gives 0 only when commit fails and exactly one "Cannot write file" box was shown. Otherwise it
// gives 20 + closed * 10 + boxes: for example, a commit that succeeded with no box gives 30, and a
// failed create gives 10.
int writeUnderLimit(void* context) {
    auto* job = static_cast<LimitCase*>(context);
    Recorder recorder;
    std::string path = job->dir + "/keep";
    OutputFile file;
    if (!file.create(path.c_str(), true)) return 10;
    std::string chunk(1000, 'n');
    // Writes 1000-byte chunks until bytes is reached, so 300000 bytes takes 300 writes.
    for (std::size_t done = 0; done < job->bytes; done += chunk.size())
        file.write(chunk.data(), static_cast<std::int32_t>(chunk.size()));
    int closed = file.commit();
    int boxes = recorder.boxCount("Cannot write file");
    return closed == 0 && boxes == 1 ? 0 : 20 + closed * 10 + boxes;
}

// Gives 0 when create is refused, so a result of 0 is the expected outcome.
int createInReadOnlyDirectory(void* context) {
    auto* job = static_cast<LimitCase*>(context);
    std::string path = job->dir + "/keep";
    OutputFile file;
    return file.create(path.c_str(), true) ? 1 : 0;
}

}  // namespace

TEST(OutputFile, AFullDiskLeavesTheOldFile) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("keep"), "old contents"));
    LimitCase job{dir.path(), 300000};
    // 300000 bytes are written against the 100000 given to runInChild, so writing must fail and
    // the old contents must stay.
    EXPECT_EQ(runInChild(writeUnderLimit, &job, false, 100000), 0);
    EXPECT_EQ(readFile(dir.file("keep")), "old contents");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"keep"});
}

TEST(OutputFile, AReadOnlyDirectoryRefusesAndKeepsTheFile) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("keep"), "old contents"));
    // The file itself is writable, but the folder (0555) is not. A refusal therefore comes from
    // the folder, where the new file would have to be made.
    ASSERT_EQ(chmod(dir.file("keep").c_str(), 0666), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    LimitCase job{dir.path(), 0};
    EXPECT_EQ(runInChild(createInReadOnlyDirectory, &job, true), 0);
    // The folder's write permission is given back before the checks.
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(readFile(dir.file("keep")), "old contents");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"keep"});
}

// An output named by a symbolic link: the file the link names is replaced,
// beside itself, keeping its permission bits, and the link stays a link.
namespace {

// context is the link's path, as a std::string.
int createThroughLink(void* context) {
    const auto* link = static_cast<const std::string*>(context);
    OutputFile file;
    return file.create(link->c_str(), true) ? 1 : 0;
}

}  // namespace

TEST(OutputFile, WritesThroughALinkAndAChainOfLinks) {
    TempDir dir;
    ASSERT_EQ(run("mkdir -p '" + dir.file("real") + "' '" + dir.file("b") + "'"), 0);
    ASSERT_TRUE(writeFile(dir.file("real/picture.gif"), "old contents"));
    ASSERT_EQ(chmod(dir.file("real/picture.gif").c_str(), 0640), 0);
    // One link, relative; then a chain: absolute, then relative from
    // another folder.
    ASSERT_EQ(symlink("real/picture.gif", dir.file("one.gif").c_str()), 0);
    ASSERT_EQ(symlink("../real/picture.gif", dir.file("b/second.gif").c_str()), 0);
    // first.gif points by absolute path to b/second.gif, which points on with a path resolved from
    // b.
    ASSERT_EQ(symlink(dir.file("b/second.gif").c_str(), dir.file("first.gif").c_str()), 0);
    const std::pair<const char*, const char*> writes[] = {{"one.gif", "through one link"},
                                                         {"first.gif", "through a chain"}};
    for (const auto& [link, text] : writes) {
        ASSERT_TRUE(writeAll(dir.file(link), text)) << link;
        EXPECT_EQ(readFile(dir.file("real/picture.gif")), text) << link;
        struct stat info;
        ASSERT_EQ(lstat(dir.file("real/picture.gif").c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0640u) << link;
        EXPECT_EQ(linkTarget(dir.file("one.gif")), "real/picture.gif");
        EXPECT_EQ(linkTarget(dir.file("first.gif")), dir.file("b/second.gif"));
        EXPECT_EQ(linkTarget(dir.file("b/second.gif")), "../real/picture.gif");
        // No extra file is left beside the file the link names.
        EXPECT_EQ(listFolder(dir.file("real")), std::vector<std::string>{"picture.gif"});
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"b", "first.gif", "one.gif", "real"}));
    }
}

TEST(OutputFile, ADanglingLinkGetsItsFileMadeWhereItPoints) {
    TempDir dir;
    ASSERT_EQ(run("mkdir -p '" + dir.file("real") + "'"), 0);
    ASSERT_EQ(symlink("real/new.au", dir.file("sound.au").c_str()), 0);
    ASSERT_TRUE(writeAll(dir.file("sound.au"), "made"));
    // A dangling link's target is resolved from the link's own folder, so the new file appears at
    // real/new.au.
    EXPECT_EQ(readFile(dir.file("real/new.au")), "made");
    EXPECT_EQ(linkTarget(dir.file("sound.au")), "real/new.au");
    EXPECT_EQ(listFolder(dir.file("real")), std::vector<std::string>{"new.au"});

    // Into a folder that does not exist: nothing is made, the link stays.
    ASSERT_EQ(symlink("missing/x.au", dir.file("nowhere.au").c_str()), 0);
    // writeAll gives false here, and the folder list shows that nothing was made.
    EXPECT_FALSE(writeAll(dir.file("nowhere.au"), "lost"));
    EXPECT_EQ(linkTarget(dir.file("nowhere.au")), "missing/x.au");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"nowhere.au", "real", "sound.au"}));
}

TEST(OutputFile, ALoopOfLinksIsRefused) {
    TempDir dir;
    ASSERT_EQ(symlink("b.gif", dir.file("a.gif").c_str()), 0);
    ASSERT_EQ(symlink("a.gif", dir.file("b.gif").c_str()), 0);
    ASSERT_EQ(symlink("self.gif", dir.file("self.gif").c_str()), 0);
    for (const char* name : {"a.gif", "self.gif"}) {
        Recorder recorder;
        OutputFile file;
        // Both a two-link loop and a self-link are refused, each with one trace.
        EXPECT_FALSE(file.create(dir.file(name).c_str(), true)) << name;
        EXPECT_EQ(recorder.traces(), (std::vector<std::string>{"Cannot create file: " + dir.file(name)}));
    }
    EXPECT_EQ(linkTarget(dir.file("a.gif")), "b.gif");
    EXPECT_EQ(linkTarget(dir.file("b.gif")), "a.gif");
    EXPECT_EQ(linkTarget(dir.file("self.gif")), "self.gif");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.gif", "b.gif", "self.gif"}));
}

// The new file is made beside the file the link names, so a read-only
// folder there refuses it even when the link's own folder is writable.
TEST(OutputFile, ALinkIntoAReadOnlyFolderRefusesAndKeepsTheFile) {
    TempDir dir;
    ASSERT_EQ(run("mkdir -p '" + dir.file("locked") + "'"), 0);
    ASSERT_TRUE(writeFile(dir.file("locked/keep"), "old contents"));
    ASSERT_EQ(chmod(dir.file("locked/keep").c_str(), 0666), 0);
    ASSERT_EQ(symlink("locked/keep", dir.file("link").c_str()), 0);
    // Locked only after keep exists and is writable, while the link stays in the writable top
    // folder.
    ASSERT_EQ(chmod(dir.file("locked").c_str(), 0555), 0);
    std::string link = dir.file("link");
    // The child gives 0 only when create through the link is refused.
    EXPECT_EQ(runInChild(createThroughLink, &link, true), 0);
    chmod(dir.file("locked").c_str(), 0755);
    EXPECT_EQ(readFile(dir.file("locked/keep")), "old contents");
    EXPECT_EQ(linkTarget(link), "locked/keep");
    EXPECT_EQ(listFolder(dir.file("locked")), std::vector<std::string>{"keep"});
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"link", "locked"}));
}

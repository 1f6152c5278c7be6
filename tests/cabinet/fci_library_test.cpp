// The cabinet library on its own, driven through counting callbacks that do
// the real work with POSIX calls and record every block, descriptor and
// temporary file, so a test can see that nothing is done behind their back
// and that every failure leaves nothing behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/cabinet_library/fci.h"
#include "tests/cabinet/cabinet_test_support.h"
#include "tests/cabinet/counting_callbacks.h"
#include "tests/cabinet/every_reader.h"
#include "tests/common/test_support.h"

using namespace cabinet_test;
using testing_support::TempDir;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::run;
using testing_support::writeFile;

namespace {

class FciLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // Every callback reads the global record, so it must point at this test's state before
        // create.
        counting = &state;
        state.tempDir = temps.path();
        // Thread checks compare against the thread that runs the test body.
        state.caller = pthread_self();
        ccab = oneCabinet(dir.path(), "t.cab");
    }
    void TearDown() override {
        // Tests that end with a live context rely on this destroy before the leak checks.
        if (context != nullptr) {
            EXPECT_TRUE(FCIDestroy(context));
        }
        // Everything given back, every temporary file gone.
        EXPECT_TRUE(state.blocks.empty()) << state.blocks.size() << " blocks not freed";
        EXPECT_TRUE(state.descriptors.empty()) << state.descriptors.size() << " descriptors open";
        EXPECT_TRUE(temps.list().empty());
        EXPECT_EQ(state.offThread, 0) << "callbacks called off the caller's thread";
        counting = nullptr;
    }
    // Takes ccab by pointer at this moment, so tests change ccab fields before calling create. On
    // failure the library fills erf and context stays null.
    HFCI create() {
        context = FCICreate(&erf, countPlaced, countAlloc, countFree, countOpen, countRead, countWrite, countClose,
                            countSeek, countDelete, countTemp, &ccab, &state);
        return context;
    }
    // Writes the source under dir with the same name that is stored in the cabinet, then adds it
    // with the fixed date, time and attributes from countOpenInfo.
    BOOL add(const std::string& name, const std::string& bytes, TCOMP type = tcompTYPE_MSZIP) {
        writeFile(dir.file(name), bytes);
        std::string source = dir.file(name);
        return FCIAddFile(context, source.data(), const_cast<char*>(name.c_str()), 0, countNext, countStatus,
                          countOpenInfo, type);
    }
    BOOL flushCabinet() { return FCIFlushCabinet(context, 0, countNext, countStatus); }
    // Clearing context keeps TearDown from destroying it a second time.
    BOOL destroy() {
        BOOL result = FCIDestroy(context);
        context = nullptr;
        return result;
    }
    std::string cabinet() const { return dir.file("t.cab"); }

    // Declared first, so it is destroyed last, after dir and temps, which TearDown has already
    // checked.
    Counting state;
    TempDir dir;
    TempDir temps;
    CCAB ccab;
    ERF erf{};
    HFCI context = nullptr;
};

}  // namespace

TEST_F(FciLibrary, EveryBlockAndFileGoesThroughTheCallbacks) {
    ASSERT_NE(create(), nullptr);
    std::string text = textBytes(200000);
    ASSERT_TRUE(add("a.txt", text));
    ASSERT_TRUE(add("b.bin", randomBytes(40000, 1)));
    ASSERT_TRUE(FCIFlushFolder(context, countNext, countStatus));
    ASSERT_TRUE(add("c.txt", "small"));
    ASSERT_TRUE(flushCabinet());
    EXPECT_GT(state.allocations, 0);
    // The library asked for exactly two temporary files, and the next check expects it to delete
    // exactly those.
    EXPECT_EQ(state.tempNames.size(), 2u);
    EXPECT_TRUE(destroy());
    EXPECT_EQ(state.deleted, state.tempNames);  // temporary files deleted through the callback
    // The placed callback ran once for each file, in the order the files were added.
    EXPECT_EQ(state.placed, (std::vector<std::string>{"a.txt", "b.bin", "c.txt"}));
    EXPECT_NE(std::find(state.statusKinds.begin(), state.statusKinds.end(), statusFile), state.statusKinds.end());
    EXPECT_NE(std::find(state.statusKinds.begin(), state.statusKinds.end(), statusFolder), state.statusKinds.end());
    EXPECT_NE(std::find(state.statusKinds.begin(), state.statusKinds.end(), statusCabinet), state.statusKinds.end());

    Layout layout = readLayout(cabinet());
    ASSERT_TRUE(layout.valid);
    EXPECT_EQ(layout.folders, 2);
    EXPECT_EQ(layout.setId, 12345);
    ASSERT_EQ(layout.entries.size(), 3u);
    // b.bin follows the 200000 bytes of a.txt in the same folder, so its offset is measured in
    // uncompressed bytes.
    EXPECT_EQ(layout.entries[1].folderOffset, 200000u);
    // The explicit folder flush after b.bin puts c.txt in the second folder, index 1.
    EXPECT_EQ(layout.entries[2].folder, 1);
    EXPECT_EQ(layout.entries[0].date, 0x5A8B);
    EXPECT_EQ(layout.entries[0].time, 0x73C5);
    EXPECT_EQ(layout.entries[0].attributes, 0x21);
    // The first folder holds 240000 bytes in blocks of 32768: 272767 / 32768 rounds down to 8
    // blocks.
    EXPECT_EQ(layout.blocksPerFolder[0], (200000 + 40000 + 32767) / 32768);
    expectReadersAccept(cabinet(), {"a.txt", "b.bin", "c.txt"});
    expectContentsMatch(cabinet(), dir.path(), {"a.txt", "b.bin", "c.txt"});
    std::string out;
    run("cabextract -l " + shellQuoted(cabinet()), &out);
    // cabextract shows the fixed date and time that countOpenInfo supplies.
    EXPECT_NE(out.find("11.04.2025 14:30:10"), std::string::npos) << out;
}

TEST(FciLibraryImports, NoHeapOrFileCallsOfItsOwn) {
    // What the library could call behind the callbacks' back: none of it is
    // imported (libdeflate is built without its heap functions).
    std::string out;
    // The search runs over the library's undefined dynamic symbols, one per line.
    ASSERT_EQ(run("nm -D --undefined-only " + shellQuoted(testing_support::buildPath("libCABINET.so")), &out), 0);
    for (const char* name : {"malloc", "calloc", "realloc", "free", "open", "open64", "fopen", "read", "write",
                             "close", "lseek", "lseek64", "unlink", "remove", "mkstemp", "tmpnam", "tempnam"}) {
        // The leading blank keeps a longer name such as xmalloc from matching. A trailing newline
        // or @ (a versioned symbol) keeps a name with extra letters at the end from matching.
        std::string plain = " ";
        plain += name;
        std::string versioned = plain;
        plain += '\n';
        versioned += '@';
        EXPECT_EQ(out.find(plain), std::string::npos) << name;
        EXPECT_EQ(out.find(versioned), std::string::npos) << name;
    }
}

// A flush with no pending files, at the start or right after another flush, adds no folder. Only
// the two flushes with a file behind them count, so there are two folders and b lands in folder 1.
TEST_F(FciLibrary, EmptyFolderFlushesWriteNoFolder) {
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(FCIFlushFolder(context, countNext, countStatus));
    ASSERT_TRUE(add("a", "one"));
    ASSERT_TRUE(FCIFlushFolder(context, countNext, countStatus));
    ASSERT_TRUE(FCIFlushFolder(context, countNext, countStatus));
    ASSERT_TRUE(add("b", "two"));
    ASSERT_TRUE(flushCabinet());
    Layout layout = readLayout(cabinet());
    EXPECT_EQ(layout.folders, 2);
    EXPECT_EQ(layout.entries[1].folder, 1);
    expectReadersAccept(cabinet(), {"a", "b"});
}

TEST_F(FciLibrary, NoFilesNoCabinet) {
    // cabextract and libarchive refuse a cabinet without files: none is made.
    for (int flushes : {0, 1, 3}) {
        SCOPED_TRACE(flushes);
        ASSERT_NE(create(), nullptr);
        for (int i = 0; i < flushes; ++i) ASSERT_TRUE(FCIFlushFolder(context, countNext, countStatus));
        EXPECT_FALSE(flushCabinet());
        EXPECT_EQ(erf.erfOper, FCIERR_CAB_FILE);
        EXPECT_FALSE(fileExists(cabinet()));
        EXPECT_TRUE(destroy());
    }
}

// A block of 32768 bytes in which no three bytes recur (a de Bruijn sequence
// over 32 letters): deflate finds no match, so its block has literals and
// no distances, the case in which a deflate writer may give an empty
// distance code that cabextract refuses.
std::string bytesWithoutRepeats() {
    // 32 letters taken 3 at a time give 32768 distinct triples, exactly one block.
    const std::string letters = "abcdefghijklmnopqrstuvwxyz012345";
    const int k = static_cast<int>(letters.size());
    const std::size_t n = 3;
    // The Lyndon words of length dividing 3, in order (Duval), joined.
    std::string out;
    // Duval's algorithm. w is the current word, and its last letter is raised each round. A word
    // whose length divides 3 is appended: "a" first, then "aab".
    std::vector<int> w{-1};
    while (!w.empty()) {
        w.back() += 1;
        std::size_t m = w.size();
        if (n % m == 0)
            for (int letter : w) out += letters[static_cast<std::size_t>(letter)];
        while (w.size() < n) w.push_back(w[w.size() - m]);
        while (!w.empty() && w.back() == k - 1) w.pop_back();
    }
    return out;
}

TEST_F(FciLibrary, EveryExtractorReadsEveryFolderLayout) {
    // Folders of every kind, each cabinet extracted by every reader. A
    // folder of only empty files before another made libarchive refuse the
    // whole cabinet ("Invalid CAB header"): it may not start where the next
    // folder starts.
    const std::string text = textBytes(150000);
    const std::string noise = randomBytes(70000, 11);
    const std::string plain = bytesWithoutRepeats();
    ASSERT_EQ(plain.size(), 32768u);
    struct Case {
        const char* what;
        // A Packed named "+" is a marker that flushes the folder. It is not a file.
        std::vector<Packed> steps;  // "+" closes the folder
        int folders;
    };
    const Packed plus{"+", ""};
    // Files made by other programs, a folder for each kind.
    std::vector<Packed> corpus;
    for (const char* kind : {"gif", "wav", "ppm"}) {
        for (const std::string& name : testing_support::listFolder(testing_support::dataPath(kind))) {
            std::string bytes = readFile(testing_support::dataPath(kind) + "/" + name);
            // Empty data files are skipped, and each name gets its kind as a prefix so that names
            // from different kinds cannot clash.
            if (!bytes.empty()) corpus.push_back({std::string(kind).append("_").append(name), bytes});
        }
        corpus.push_back(plus);
    }
    ASSERT_GT(corpus.size(), 10u);
    // The expected counts show that a folder holding only empty files is not counted when another
    // folder follows it ("before" gives 1 and "between" gives 2). When it comes last, or is all
    // the cabinet holds, it still counts.
    const Case cases[] = {
        {"the corpus, a folder for each kind", corpus, 3},
        {"text, random and small files in two folders",
         {{"a.txt", text}, {"b.bin", noise}, plus, {"c.txt", "small"}, {"d", text.substr(0, 40000) + noise}}, 2},
        {"a block without any repeat, alone and after text",
         {{"plain", plain}, plus, {"text", text}, {"plain2", plain}}, 2},
        {"only empty files before a folder", {{"e1", ""}, {"e2", ""}, plus, {"a", text}}, 1},
        {"a folder of only empty files between two", {{"a", text}, plus, {"e1", ""}, plus, {"b", noise}}, 2},
        {"a folder of only empty files last", {{"a", text}, plus, {"e1", ""}, {"e2", ""}}, 2},
        {"only empty files in the cabinet", {{"e1", ""}, plus, {"e2", ""}}, 1},
        {"empty files around data", {{"e0", ""}, {"a", text}, {"e1", ""}, plus, {"e2", ""}, {"b", "bee"}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(create(), nullptr);
        std::vector<Packed> files;
        for (const Packed& step : c.steps) {
            if (step.name == "+") {
                ASSERT_TRUE(FCIFlushFolder(context, countNext, countStatus));
            } else {
                ASSERT_TRUE(add(step.name, step.bytes));
                // Only real files go into the list that every reader must extract exactly.
                files.push_back(step);
            }
        }
        ASSERT_TRUE(flushCabinet());
        ASSERT_TRUE(destroy());
        EXPECT_EQ(readLayout(cabinet()).folders, c.folders);
        expectEveryReaderExtracts(cabinet(), files);
    }
}

TEST_F(FciLibrary, AtMost65533Folders) {
    // Folder indexes 0xFFFD to 0xFFFF mark files continued across cabinets:
    // a file in a 65534th folder was read as one, and extractors reported
    // data errors. 65533 folders are read by all; a 65534th is refused.
    writeFile(dir.file("one"), "1");
    std::string source = dir.file("one");
    // Each round adds the one-byte file under a new name and flushes, so each file gets a folder
    // of its own. The lambda stops at the first failure.
    auto fill = [&](int folders) {
        for (int i = 0; i < folders; ++i) {
            std::string name = std::string("f").append(std::to_string(i));
            if (!FCIAddFile(context, source.data(), name.data(), 0, countNext, countStatus, countOpenInfo,
                            tcompTYPE_MSZIP) ||
                !FCIFlushFolder(context, countNext, countStatus))
                return false;
        }
        return true;
    };
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(fill(65533));
    ASSERT_TRUE(flushCabinet());
    ASSERT_TRUE(destroy());
    Layout layout = readLayout(cabinet());
    EXPECT_EQ(layout.folders, 65533);
    ASSERT_EQ(layout.entries.size(), 65533u);
    // With one file per folder, the last file sits in folder 65532, the highest index allowed
    // here.
    EXPECT_EQ(layout.entries.back().folder, 65532);
    std::string out;
    EXPECT_EQ(run("cabextract -t " + shellQuoted(cabinet()) + " 2>&1 | tail -n 3", &out), 0);
    EXPECT_NE(out.find("All done, no errors."), std::string::npos) << out;
    EXPECT_EQ(run("7z t " + shellQuoted(cabinet()) + " 2>&1", &out), 0) << out.substr(0, 2000);
    EXPECT_EQ(run("bsdtar -x -O -f " + shellQuoted(cabinet()) + " | wc -c", &out), 0);
    // Each of the 65533 files holds one byte, so extracting them all to standard output gives
    // 65533 bytes.
    EXPECT_EQ(out, "65533\n");
    EXPECT_EQ(run("gcab -l " + shellQuoted(cabinet()) + " | wc -l", &out), 0);
    EXPECT_EQ(out, "65533\n");

    // The second run must not find the cabinet from the first, or the fileExists check at the end
    // would pass or fail for the wrong reason.
    ASSERT_EQ(std::remove(cabinet().c_str()), 0);
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(fill(65533));
    // The 65534th folder is refused, and the context then stays failed, so the flush fails too.
    EXPECT_FALSE(fill(1));
    EXPECT_EQ(erf.erfOper, FCIERR_CAB_FORMAT_LIMIT);
    EXPECT_FALSE(flushCabinet());
    EXPECT_FALSE(fileExists(cabinet()));
}

TEST_F(FciLibrary, HistoryCarriesAcrossBlocksWithinAFolder) {
    // The same 20000 bytes three times: the repeats straddle a block boundary
    // and only compress when the history crosses it.
    std::string piece = randomBytes(20000, 3);
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(add("r", piece + piece + piece));
    ASSERT_TRUE(flushCabinet());
    Layout layout = readLayout(cabinet());
    // 60000 bytes make one full block of 32768 and a second of 27232.
    EXPECT_EQ(layout.blocksPerFolder[0], 2);
    // Random data does not compress on its own. Staying near 20000 bytes means the later copies
    // were encoded as references back to the first copy, including across the 32768 boundary.
    EXPECT_LT(readFile(cabinet()).size(), 21000u);
    expectContentsMatch(cabinet(), dir.path(), {"r"});
}

TEST_F(FciLibrary, StoredFoldersAndReservedSpace) {
    // Any nonzero reserve sets flag 4 in the header, and readLayout must then skip the reserve
    // fields to find the folders.
    ccab.cbReserveCFHeader = 20;
    ccab.cbReserveCFFolder = 4;
    ccab.cbReserveCFData = 8;
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(add("plain", textBytes(50000), tcompTYPE_NONE));
    ASSERT_TRUE(add("zipped", textBytes(50000)));  // another compression: another folder
    ASSERT_TRUE(flushCabinet());
    Layout layout = readLayout(cabinet());
    EXPECT_EQ(layout.flags & 4, 4);
    // Type 0 is stored and type 1 is MSZIP, one folder each, in the order the files were added.
    EXPECT_EQ(layout.compression, (std::vector<std::uint16_t>{0, 1}));
    expectReadersAccept(cabinet(), {"plain", "zipped"});
    expectContentsMatch(cabinet(), dir.path(), {"plain", "zipped"});
}

TEST_F(FciLibrary, FolderThresholdStartsNewFolders) {
    ccab.cbFolderThresh = 1000;
    ASSERT_NE(create(), nullptr);
    // Each 40000-byte file passes the 1000-byte threshold, so every file starts a new folder. The
    // seeds are the characters '1' to '3'.
    for (const char* name : {"x1", "x2", "x3"}) ASSERT_TRUE(add(name, randomBytes(40000, name[1])));
    ASSERT_TRUE(flushCabinet());
    EXPECT_EQ(readLayout(cabinet()).folders, 3);
    expectReadersAccept(cabinet(), {"x1", "x2", "x3"});
}

TEST_F(FciLibrary, ErrorCodes) {
    ASSERT_NE(create(), nullptr);
    std::string missing = dir.file("missing");
    EXPECT_FALSE(FCIAddFile(context, missing.data(), const_cast<char*>("missing"), 0, countNext, countStatus,
                            countOpenInfo, tcompTYPE_MSZIP));
    // erfType carries the errno from countOpen.
    EXPECT_EQ(erf.erfOper, FCIERR_OPEN_SRC);
    EXPECT_EQ(erf.erfType, ENOENT);
    EXPECT_TRUE(erf.fError);
    // A failed context keeps failing, and writes no cabinet.
    EXPECT_FALSE(add("a", "x"));
    // The flush keeps the first error in erf and does not overwrite it with a new one.
    EXPECT_FALSE(flushCabinet());
    EXPECT_EQ(erf.erfOper, FCIERR_OPEN_SRC);
    EXPECT_FALSE(fileExists(cabinet()));
}

TEST_F(FciLibrary, UnknownCompressionType) {
    ASSERT_NE(create(), nullptr);
    EXPECT_FALSE(add("a", "x", tcompTYPE_LZX));
    EXPECT_EQ(erf.erfOper, FCIERR_BAD_COMPR_TYPE);
}

TEST_F(FciLibrary, FailingReadOfASource) {
    ASSERT_NE(create(), nullptr);
    writeFile(dir.file("a"), "contents");
    // The source is the next descriptor the system hands out.
    int probe = open("/dev/null", O_RDONLY);
    close(probe);
    state.failReadOf = probe;
    std::string source = dir.file("a");
    EXPECT_FALSE(FCIAddFile(context, source.data(), const_cast<char*>("a"), 0, countNext, countStatus, countOpenInfo,
                            tcompTYPE_MSZIP));
    EXPECT_EQ(erf.erfOper, FCIERR_READ_SRC);
    EXPECT_EQ(erf.erfType, EIO);
}

TEST_F(FciLibrary, CallbacksThatAskToAbort) {
    ASSERT_NE(create(), nullptr);
    // The placed callback's -1 aborts the add.
    state.placedAnswer = -1;
    EXPECT_FALSE(add("a", "x"));
    EXPECT_EQ(erf.erfOper, FCIERR_USER_ABORT);
    EXPECT_TRUE(destroy());
    state.placedAnswer = 0;
    // Every status call now answers -1. The 40000-byte file is large enough to reach one.
    state.statusAnswer = -1;
    ASSERT_NE(create(), nullptr);
    EXPECT_FALSE(add("b", textBytes(40000)));
    EXPECT_EQ(erf.erfOper, FCIERR_USER_ABORT);
}

TEST_F(FciLibrary, IncompressibleBlocksFailOnlyWhenAsked) {
    ccab.fFailOnIncompressible = 1;
    ASSERT_NE(create(), nullptr);
    // This add must succeed, so the refusal below comes from the random file alone.
    ASSERT_TRUE(add("t", textBytes(40000)));  // its first block compresses
    // A block still with a worker when the add returns fails the call that
    // writes it: at the latest, the flush.
    bool added = add("r", randomBytes(70000, 9));
    // The add may already fail. If it succeeds, the flush must fail.
    EXPECT_FALSE(added && flushCabinet());
    EXPECT_EQ(erf.erfOper, FCIERR_MCI_FAIL);
    EXPECT_FALSE(fileExists(cabinet()));
}

TEST_F(FciLibrary, FormatLimits) {
    ASSERT_NE(create(), nullptr);
    // Readers take names of at most 255 bytes.
    writeFile(dir.file("short"), "x");
    std::string source = dir.file("short");
    // 256 bytes is one more than readers take.
    std::string longName(256, 'n');
    EXPECT_FALSE(FCIAddFile(context, source.data(), longName.data(), 0, countNext, countStatus, countOpenInfo,
                            tcompTYPE_MSZIP));
    EXPECT_EQ(erf.erfOper, FCIERR_CAB_FORMAT_LIMIT);
    EXPECT_TRUE(destroy());

    // A file larger than a folder can hold (65535 blocks of 32768 bytes):
    // refused before a byte is read.
    ASSERT_NE(create(), nullptr);
    std::string huge = dir.file("huge");
    int fd = open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
    // The sparse file is 65535 × 32768 + 1 bytes, one byte past a folder's capacity, so it uses no
    // real disk space.
    ASSERT_EQ(ftruncate(fd, 65535LL * 32768 + 1), 0);
    close(fd);
    long readsBefore = state.reads;
    EXPECT_FALSE(FCIAddFile(context, huge.data(), const_cast<char*>("huge"), 0, countNext, countStatus,
                            countOpenInfo, tcompTYPE_MSZIP));
    EXPECT_EQ(erf.erfOper, FCIERR_CAB_FORMAT_LIMIT);
    // An unchanged read count shows the size was checked before any read.
    EXPECT_EQ(state.reads, readsBefore);
    EXPECT_TRUE(destroy());
    EXPECT_FALSE(fileExists(cabinet()));

    // A cabinet larger than its limit: no spanning, so a failure.
    ccab.cb = 1000;
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(add("r", randomBytes(5000, 4)));
    EXPECT_FALSE(flushCabinet());
    EXPECT_EQ(erf.erfOper, FCIERR_CAB_FORMAT_LIMIT);
    EXPECT_FALSE(fileExists(cabinet()));
}

TEST_F(FciLibrary, EveryFailingAllocationIsReported) {
    // Count the allocations of a whole run, then fail each in turn.
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(add("a", textBytes(70000)));
    ASSERT_TRUE(FCIFlushFolder(context, countNext, countStatus));
    ASSERT_TRUE(add("b", "b"));
    ASSERT_TRUE(flushCabinet());
    ASSERT_TRUE(destroy());
    // Counted over a full run that succeeded. Each nth allocation in 1..total then fails in a
    // fresh run of the same steps.
    long total = state.allocations;
    ASSERT_GT(total, 3);
    for (long nth = 1; nth <= total; ++nth) {
        SCOPED_TRACE(nth);
        // Clears the cabinet left by the previous round.
        unlink(cabinet().c_str());
        state.allocations = 0;
        state.failAllocAt = nth;
        // && stops at the first failing step. A failed create leaves context null, which the
        // destroy below skips.
        bool ok = create() != nullptr && add("a", textBytes(70000)) && FCIFlushFolder(context, countNext, countStatus) &&
                  add("b", "b") && flushCabinet();
        EXPECT_FALSE(ok);
        EXPECT_EQ(erf.erfOper, FCIERR_ALLOC_FAIL);
        EXPECT_FALSE(fileExists(cabinet()));
        if (context != nullptr) {
            EXPECT_TRUE(destroy());
        }
        // After each failure, all blocks must be freed and all temporary files removed, not only
        // at TearDown.
        EXPECT_TRUE(state.blocks.empty());
        EXPECT_TRUE(temps.list().empty());
    }
}

TEST_F(FciLibrary, EveryFailingWriteLeavesNoCabinet) {
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(add("a", textBytes(100000)));
    ASSERT_TRUE(add("b", randomBytes(3000, 5)));
    ASSERT_TRUE(flushCabinet());
    ASSERT_TRUE(destroy());
    // The same steps are replayed with the nth write failing, for every write the successful run
    // made.
    long total = state.writes;
    ASSERT_GT(total, 4);
    for (long nth = 1; nth <= total; ++nth) {
        SCOPED_TRACE(nth);
        unlink(cabinet().c_str());
        state.writes = 0;
        state.failWriteAt = nth;
        state.deleted.clear();
        ASSERT_NE(create(), nullptr);
        bool ok = add("a", textBytes(100000)) && add("b", randomBytes(3000, 5)) && flushCabinet();
        EXPECT_FALSE(ok);
        // A failed write can hit a temporary file or the cabinet itself, and either way the error
        // carries ENOSPC.
        EXPECT_TRUE(erf.erfOper == FCIERR_TEMP_FILE || erf.erfOper == FCIERR_CAB_FILE) << erf.erfOper;
        EXPECT_EQ(erf.erfType, ENOSPC);
        EXPECT_FALSE(fileExists(cabinet()));
        if (erf.erfOper == FCIERR_CAB_FILE) {
            // A cabinet that was partly written must be removed through the delete callback.
            EXPECT_TRUE(state.deleted.count(cabinet()));
        }
        EXPECT_TRUE(destroy());
    }
}

TEST_F(FciLibrary, TemporaryFileFailures) {
    // When countTemp gives no name, create fails at once.
    state.failTemp = true;
    EXPECT_EQ(create(), nullptr);
    EXPECT_EQ(erf.erfOper, FCIERR_TEMP_FILE);
    state.failTemp = false;
    // A name is given but its folder does not exist, so opening it fails with ENOENT.
    state.tempDir = dir.path() + "/no/such/folder";
    EXPECT_EQ(create(), nullptr);
    EXPECT_EQ(erf.erfOper, FCIERR_TEMP_FILE);
    EXPECT_EQ(erf.erfType, ENOENT);
}

TEST_F(FciLibrary, CabinetThatCannotBeCreated) {
    // The cabinet is opened only at the flush, so create and add still succeed.
    std::string path = dir.path() + "/no/such/";
    std::memcpy(ccab.szCabPath, path.c_str(), path.size() + 1);
    ASSERT_NE(create(), nullptr);
    ASSERT_TRUE(add("a", "x"));
    EXPECT_FALSE(flushCabinet());
    EXPECT_EQ(erf.erfOper, FCIERR_CAB_FILE);
    EXPECT_EQ(erf.erfType, ENOENT);
}

TEST_F(FciLibrary, DestroyRefusesWhatIsNoContext) {
    // A zeroed buffer that no create call returned must be refused just like null.
    int notAContext[64] = {};
    EXPECT_FALSE(FCIDestroy(nullptr));
    EXPECT_FALSE(FCIDestroy(notAContext));
}

// Every file of the hostile corpora through the real methods: the result,
// the boxes and the traces the MANIFEST beside the files gives, outputs read
// back by giflib and sox, and a file that was not read left byte for byte.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <ostream>
#include <string>
#include <vector>

#include "image/gif_image.h"
#include "native/VornNative.h"
#include "tests/common/test_support.h"
#include "tests/gif/giflib_view.h"
#include "tests/gif/reference_decoder.h"

using testing_support::buildPath;
using testing_support::dataPath;
using testing_support::readFile;
using testing_support::Recorder;
using testing_support::run;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Both folders are relative to the test data directory. manifest() and filesIn() reach them
// through dataPath, and the generator writes into the same names.
const char* const gifFolder = "gif/hostile";
const char* const wavFolder = "wav/hostile";

// Holds one MANIFEST line: the file name, the expected return value, the outcome column, and the
// expected error boxes and traces. A result of -1 marks a line that did not parse, and
// EveryFileHasAManifestRow reports it.
struct Row {
    std::string file;
    int result = 0;
    std::string outcome;  // GIF: "kept" or "rewritten"; WAV: frames or "-"
    std::vector<std::string> boxes;
    std::vector<std::string> traces;
};

// A row is named by its file (GoogleTest would otherwise dump its bytes).
void PrintTo(const Row& row, std::ostream* out) { *out << row.file; }

// Empty fields are kept and the result always has at least one part. Splitting "a,,b" on "," gives
// a, an empty part and b, and an empty text gives one empty part, so manifest() can always read
// columns[0].
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (;;) {
        std::size_t next = text.find(separator, at);
        parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) return parts;
        at = next + separator.size();
    }
}

// "-", or texts in double quotes separated by blanks; false when malformed.
bool items(const std::string& column, std::vector<std::string>& out) {
    out.clear();
    if (column == "-") return true;
    std::size_t at = 0;
    // Each item must open with a quote and closes at the next quote, so an item cannot hold a
    // quote. One blank may follow each item. A column of "a b" "c" yields a b and c, while a
    // missing quote returns false.
    while (at < column.size()) {
        if (column[at] != '"') return false;
        std::size_t end = column.find('"', at + 1);
        if (end == std::string::npos) return false;
        out.push_back(column.substr(at + 1, end - at - 1));
        at = end + 1;
        if (at < column.size() && column[at++] != ' ') return false;
    }
    // An empty column is malformed, not an empty list, because only "-" stands for no items. A
    // lone pair of quotes yields one empty item and is accepted.
    return !out.empty();
}

// A row the manifest cannot be read into makes the folder's check fail.
std::vector<Row> manifest(const std::string& folder) {
    std::vector<Row> rows;
    // A missing MANIFEST reads as no rows. That shows up as a mismatch with the folder's files,
    // not as an error here.
    std::ifstream in(dataPath(folder + "/MANIFEST"));
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with # are skipped. Every other line becomes a row, even
        // a malformed one, so that each file still finds its row.
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> columns = split(line, "\t");
        Row row;
        row.file = columns[0];
        // A line needs exactly five tab-separated columns, a result of 0 or 1, and well-formed box
        // and trace columns. The outcome column is taken as it stands and each test interprets it.
        if (columns.size() == 5 && (columns[1] == "0" || columns[1] == "1") && items(columns[3], row.boxes) &&
            items(columns[4], row.traces)) {
            row.result = columns[1][0] - '0';
            row.outcome = columns[2];
        } else {
            row.result = -1;
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, which EveryFileHasAManifestRow rejects.
    if (DIR* dir = opendir(dataPath(folder).c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            // MANIFEST is left out because the generator never writes one. This list therefore
            // compares directly with both the manifest rows and the generator's output.
            if (name != "." && name != ".." && name != "MANIFEST") names.push_back(name);
        }
        closedir(dir);
    }
    // readdir returns names in no set order. Sorting makes the list comparable with the sorted
    // manifest names and the generator's sorted listing.
    std::sort(names.begin(), names.end());
    return names;
}

std::string testName(const ::testing::TestParamInfo<Row>& info) {
    std::string name;
    // GoogleTest parameter names may hold only letters, digits and underscores, so every other
    // character becomes an underscore. For example, cut-x-10pc.gif becomes cut_x_10pc_gif.
    for (char c : info.param.file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

std::vector<std::string> withPrefix(const std::vector<std::string>& texts, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& t : texts) out.push_back(prefix + t);
    return out;
}

std::vector<std::string> withPath(std::vector<std::string> texts, const std::string& path) {
    for (std::string& t : texts)
        if (std::size_t at = t.find("{path}"); at != std::string::npos) t.replace(at, 6, path);
    return texts;
}

// Reads a little-endian 16-bit field, the way the GIF header stores the screen width at offset 6
// and the height at offset 8.
unsigned le16At(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Reads a big-endian 32-bit field, the byte order of the AU header fields checked in Wav2au.
std::uint32_t be32At(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// Pictures of more pixels than this are checked at their top rows only.
constexpr std::int64_t hugePixels = std::int64_t{1} << 24;
// The threshold above is 2^24, or 16,777,216 pixels. A 65535 by 65535 screen, about 4.29 billion
// pixels, is far past it, so only these two rows of it are compared.
constexpr int topRowCount = 2;

// Copies width bytes from the start of each of the first rows, or fewer rows when the image is
// shorter. The result is compared directly with screenPixels of a raster that holds only those
// rows.
std::vector<std::uint8_t> topRows(GifImage& image) {
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < topRowCount && y < image.height; ++y) {
        const std::uint8_t* at = image.pixelAddress(0, y);
        rows.insert(rows.end(), at, at + image.width);
    }
    return rows;
}

// A rewritten picture too large for giflib to hold: its header, its one
// interlaced image over the whole screen with the top-left pixel's index
// transparent, its first row as giflib reads it, and its top rows decoded
// onto a screen of those rows alone.
void expectTopRowsWritten(const std::string& path, const std::string& after, int width, int height,
                          const std::vector<std::uint8_t>& top) {
    // The first 13 bytes are the header and the logical screen descriptor. Anything shorter has no
    // packed byte at offset 10 from which to size the global table.
    ASSERT_GT(after.size(), 13u);
    EXPECT_EQ(after.substr(0, 6), "GIF89a");
    EXPECT_EQ(le16At(after, 6), static_cast<unsigned>(width));
    EXPECT_EQ(le16At(after, 8), static_cast<unsigned>(height));
    ASSERT_TRUE(gif_testing::parseWritten(after).ok);
    // Skips the global colour table, whose size colourTableBytes derives from the packed byte at
    // offset 10. The block that follows must be the one whose byte at +6 holds the transparent
    // index.
    std::size_t at = 13 + static_cast<std::size_t>(gif::colourTableBytes(static_cast<std::uint8_t>(after[10])));
    ASSERT_EQ(after.substr(at, 3), std::string("\x21\xF9\x04", 3));
    EXPECT_EQ(static_cast<std::uint8_t>(after[at + 6]), top.at(0)) << "the transparent index";
    // Steps over that 8-byte block to the image descriptor. Width and height sit at +5 and +7, the
    // packed byte at +9 must be 0x40 alone (interlaced, no local table), the minimum code size
    // sits at +10 and the data starts at +11.
    at += 8;
    ASSERT_EQ(after[at], 0x2C);
    EXPECT_EQ(le16At(after, at + 5), static_cast<unsigned>(width));
    EXPECT_EQ(le16At(after, at + 7), static_cast<unsigned>(height));
    EXPECT_EQ(after[at + 9], 0x40);
    RasterImage rows;
    // The raster holds only the top rows. For a width of 65535 and two rows, top has 131070 bytes,
    // so the height is 2.
    rows.setFormat(width, static_cast<int>(top.size()) / width, RasterImage::paletteKind);
    ASSERT_TRUE(rows.allocatePixels());
    MemoryFile source;
    gif_testing::holdBytes(source, after, at + 11);
    GifLzwDecoder decoder;
    ASSERT_TRUE(decoder.allocate());
    // The area covers the whole picture while the raster holds only its top rows. The decoder
    // therefore drops every row below them, which lets a picture too large to hold still be
    // checked.
    EXPECT_TRUE(decoder.decode(source, after[at + 10], rows, {0, 0, width, height, true, -1}));
    EXPECT_TRUE(gif_testing::screenPixels(rows) == top) << "the rewritten picture is not the one read";
    // giflib is asked for the first line only, so it never has to hold the whole picture either.
    std::vector<std::uint8_t> first = gif_testing::giflibFirstLine(path);
    EXPECT_TRUE(first.size() == static_cast<std::size_t>(width) && std::equal(first.begin(), first.end(), top.begin()))
        << "giflib reads another first row";
}

}  // namespace

// Every file has its row, every row its file, and every row can be read.
TEST(HostileCorpus, EveryFileHasAManifestRow) {
    for (const char* folder : {gifFolder, wavFolder}) {
        SCOPED_TRACE(folder);
        std::vector<std::string> listed;
        for (const Row& row : manifest(folder)) {
            EXPECT_NE(row.result, -1) << "unreadable row for " << row.file;
            listed.push_back(row.file);
        }
        std::sort(listed.begin(), listed.end());
        // After sorting, adjacent_find finds any name that is listed twice.
        EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end()) << "a file listed twice";
        std::vector<std::string> files = filesIn(folder);
        EXPECT_FALSE(files.empty());
        // Both lists are sorted, so equality means every file has exactly one row and every row
        // names a file.
        EXPECT_EQ(files, listed);
    }
}

// The committed files are the ones the generator makes.
TEST(HostileCorpus, GeneratorRemakesTheCommittedFiles) {
    TempDir out;
    std::string output;
    // The generator reads the real files from the committed data directory and writes into a fresh
    // directory. Its output is kept to explain a failure.
    ASSERT_EQ(run(testing_support::programCommand("tests/hostile/make_hostile_corpus") + " '" + dataPath("") + "' '" + out.path() + "'",
                  &output),
              0)
        << output;
    for (const char* folder : {gifFolder, wavFolder}) {
        SCOPED_TRACE(folder);
        std::vector<std::string> made;
        // Only the hostile folders are compared, although the generator also creates their gif and
        // wav parent folders in the output.
        if (DIR* dir = opendir((out.path() + "/" + folder).c_str())) {
            while (dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") made.push_back(name);
            }
            closedir(dir);
        }
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, filesIn(folder));
        for (const std::string& name : made)
            EXPECT_TRUE(readFile(out.path() + "/" + folder + "/" + name) == readFile(dataPath(std::string(folder) + "/" + name)))
                << name;
    }
}

class HostileGif : public ::testing::TestWithParam<Row> {};

TEST_P(HostileGif, MakeTransparent) {
    const Row& row = GetParam();
    const std::string original = readFile(dataPath(std::string(gifFolder) + "/" + row.file));
    TempDir dir;
    // The test works on a copy in a fresh directory, because the native call may rewrite the file
    // in place.
    const std::string path = dir.file(row.file);
    ASSERT_TRUE(writeFile(path, original));

    // What our reader makes of the first image, for the rewritten picture:
    // all of it, or its top rows where the picture is too large to hold
    // twice over (and giflib's copy of it besides).
    std::vector<std::uint8_t> ours;
    int screenWidth = 0, screenHeight = 0;
    // The size is decided from the header before any decoding. The product is formed in 64 bits
    // because 65535 times 65535 does not fit in a 32-bit int.
    const bool huge = std::int64_t{le16At(original, 6)} * le16At(original, 8) > hugePixels;
    if (row.outcome == "rewritten") {
        // A second copy in another directory is read for the expected pixels. This leaves dir
        // holding only the file under test, which the listing check below relies on.
        TempDir other;
        writeFile(other.file("x.gif"), original);
        Recorder quiet;
        GifImage image;
        ASSERT_TRUE(image.read(other.file("x.gif").c_str(), 0));
        // These are the expected pixels of the rewritten file. For a huge screen only the top rows
        // are taken, since screenPixels would hold the whole screen.
        ours = huge ? topRows(image) : gif_testing::screenPixels(image);
        screenWidth = image.width;
        screenHeight = image.height;
        // The reader must agree with the header, because huge came from the header and screenWidth
        // and screenHeight are later compared with giflib.
        ASSERT_EQ(static_cast<unsigned>(screenWidth), le16At(original, 6));
        ASSERT_EQ(static_cast<unsigned>(screenHeight), le16At(original, 8));
    }

    Recorder recorder;
    vm::LocalString name(path.c_str());
    // The return value, every box (the recorder sees each one prefixed with "Error: ") and every
    // trace must match the manifest. In the traces, {path} stands for this run's file.
    EXPECT_EQ(VornNative_makeTransparent(0, name.handle()), row.result);
    EXPECT_EQ(recorder.boxes(), withPrefix(row.boxes, "Error: "));
    EXPECT_EQ(recorder.traces(), withPath(row.traces, path));
    // The call must leave no temporary or backup file beside the picture.
    EXPECT_EQ(dir.list(), std::vector<std::string>{row.file}) << "a file other than the picture";

    const std::string after = readFile(path);
    if (row.outcome == "kept") {
        EXPECT_TRUE(after == original) << "the file changed";
        return;
    }
    ASSERT_EQ(row.outcome, "rewritten");
    // A rewritten file must differ from its input. The checks that follow show it still holds the
    // picture that was read.
    ASSERT_NE(after, original);
    if (huge) {
        expectTopRowsWritten(path, after, screenWidth, screenHeight, ours);
        return;
    }
    // giflib decodes the whole rewritten file. The checks require one interlaced frame at the
    // origin covering the screen, whose transparent index is the top-left pixel's colour.
    gif_testing::GiflibPicture p = gif_testing::giflibRead(path);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(after.substr(0, 6), "GIF89a");
    EXPECT_EQ(p.width, screenWidth);
    EXPECT_EQ(p.height, screenHeight);
    ASSERT_EQ(p.frames.size(), 1u);
    const gif_testing::GiflibFrame& f = p.frames[0];
    EXPECT_EQ(f.left, 0);
    EXPECT_EQ(f.top, 0);
    EXPECT_EQ(f.width, screenWidth);
    EXPECT_EQ(f.height, screenHeight);
    EXPECT_TRUE(f.interlaced);
    EXPECT_TRUE(f.pixels == ours) << "the rewritten picture is not the one read";
    ASSERT_FALSE(f.pixels.empty());
    EXPECT_EQ(f.transparentIndex, f.pixels[0]);
    // Where giflib makes sense of the input as well, it sees the same image.
    if (row.boxes.empty()) {
        TempDir again;
        writeFile(again.file("x.gif"), original);
        gif_testing::GiflibPicture input = gif_testing::giflibRead(again.file("x.gif"));
        if (input.ok && !input.frames.empty() && input.width == screenWidth && input.height == screenHeight) {
            EXPECT_TRUE(gif_testing::expectedRead(input, 0).pixels == ours) << "giflib reads the input otherwise";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileGif, ::testing::ValuesIn(manifest(gifFolder)), testName);

class HostileWav : public ::testing::TestWithParam<Row> {};

TEST_P(HostileWav, Wav2au) {
    const Row& row = GetParam();
    const std::string original = readFile(dataPath(std::string(wavFolder) + "/" + row.file));
    TempDir dir;
    const std::string input = dir.file(row.file);
    // The output goes beside the input, so the listing check below shows that nothing but out.au
    // appears, and only on success.
    const std::string output = dir.file("out.au");
    ASSERT_TRUE(writeFile(input, original));

    Recorder recorder;
    vm::LocalString in(input.c_str());
    vm::LocalString out(output.c_str());
    EXPECT_EQ(VornNative_wav2au(0, in.handle(), out.handle()), row.result);
    EXPECT_EQ(recorder.boxes(), withPrefix(row.boxes, "Error: "));
    EXPECT_EQ(recorder.traces(), withPath(row.traces, input));
    // The input must be unchanged whatever the result.
    EXPECT_TRUE(readFile(input) == original) << "the input changed";

    std::vector<std::string> expected = {row.file};
    if (row.result == 1) expected.push_back("out.au");
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> listed = dir.list();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
    if (row.result == 0) return;

    ASSERT_NE(row.outcome, "-");
    // For a successful row the outcome column is the frame count. stoul throws on a non-number,
    // and that fails the test.
    const std::uint32_t frames = static_cast<std::uint32_t>(std::stoul(row.outcome));
    const std::string au = readFile(output);
    // The expected size is 24 header bytes plus one byte per frame, since the output is 8-bit
    // mono.
    ASSERT_EQ(au.size(), 24u + frames);
    EXPECT_EQ(au.substr(0, 4), ".snd");
    // The header fields in order are a data offset of 24, a data size equal to frames, encoding 1
    // (8-bit mu-law in the AU format), a rate of 8012 and one channel. Every input, whatever its
    // own rate, must come out at 8012 Hz.
    EXPECT_EQ(be32At(au, 4), 24u);
    EXPECT_EQ(be32At(au, 8), frames);
    EXPECT_EQ(be32At(au, 12), 1u);
    EXPECT_EQ(be32At(au, 16), 8012u);
    EXPECT_EQ(be32At(au, 20), 1u);
    // sox's own reading of it (its warning that the header has no
    // annotation field aside).
    auto soxi = [&](const char* option, std::string* text) {
        // soxi runs in a subshell with its stderr discarded. Each query prints one value followed
        // by a newline, which the expected texts include.
        return run(std::string("(soxi ") + option + " '" + output + "' 2>/dev/null)", text);
    };
    std::string text;
    ASSERT_EQ(soxi("-c", &text), 0) << text;
    EXPECT_EQ(text, "1\n");
    ASSERT_EQ(soxi("-r", &text), 0) << text;
    EXPECT_EQ(text, "8012\n");
    ASSERT_EQ(soxi("-s", &text), 0) << text;
    EXPECT_EQ(text, std::to_string(frames) + "\n");
    ASSERT_EQ(soxi("-e", &text), 0) << text;
    EXPECT_EQ(text, "u-law\n");
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileWav, ::testing::ValuesIn(manifest(wavFolder)), testName);

// The one-pass conversion against the step-by-step reference: every corpus
// and hostile file and a generated set, converted both ways, must give the
// same result, the same boxes and the same AU bytes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "native/VornNative.h"
#include "platform/fault.h"
#include "sound/sound_clip.h"
#include "tests/common/test_support.h"
#include "tests/sound/reference_conversion.h"
#include "tests/sound/wav_builder.h"

using testing_support::dataPath;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::Recorder;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

struct Input {
    std::string name;
    std::string bytes;
};

int convert(const std::string& in, const std::string& out) {
    vm::LocalString wavName(in.c_str());
    vm::LocalString auName(out.c_str());
    return VornNative_wav2au(0, wavName.handle(), auName.handle());
}

// Converts the bytes both ways; empty when everything agrees.
std::string mismatch(const Input& input) {
    TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.au");
    const reference::Conversion expected = reference::wav2au(input.bytes, in);
    if (!writeFile(in, input.bytes)) return "cannot write the input";
    Recorder recorder;
    const int result = convert(in, out);
    if (result != (expected.converted ? 1 : 0)) return "result " + std::to_string(result);
    if (recorder.boxes() != expected.boxes)
        return "boxes: " + std::to_string(recorder.boxes().size()) + " against " + std::to_string(expected.boxes.size());
    if (recorder.traces() != expected.traces)
        return "traces: " + std::to_string(recorder.traces().size()) + " against " + std::to_string(expected.traces.size());
    if (!expected.converted) return fileExists(out) ? "a failed conversion made a file" : "";
    const std::string au = readFile(out);
    if (au.size() != expected.au.size())
        return "size " + std::to_string(au.size()) + " against " + std::to_string(expected.au.size());
    auto differs = std::mismatch(au.begin(), au.end(), expected.au.begin());
    if (differs.first != au.end()) return "first differing byte at " + std::to_string(differs.first - au.begin());
    return "";
}

std::vector<Input> filesIn(const std::string& folder) {
    std::vector<Input> inputs;
    DIR* dir = opendir(dataPath(folder).c_str());
    if (dir == nullptr) return inputs;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0)
            inputs.push_back({folder + "/" + name, readFile(dataPath(folder + "/" + name))});
    }
    closedir(dir);
    std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.name < b.name; });
    return inputs;
}

// Samples with no pattern a mistake could hide behind.
std::string noise(std::size_t length, std::uint32_t seed) {
    std::minstd_rand random(seed);
    std::string bytes(length, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() >> 7);
    return bytes;
}

// A file whose "data" chunk declares `declared` bytes and holds `data`, with
// `before` between the format and the data.
std::string waveFile(const std::string& format, const std::string& data, std::uint32_t declared,
                     const std::string& before = "") {
    return wav::riff(wav::chunk("fmt ", format) + before + "data" + wav::le32(declared) + data);
}
std::string waveFile(unsigned channels, std::int32_t rate, unsigned align, unsigned bits, const std::string& data,
                     std::uint32_t declared, const std::string& before = "") {
    return waveFile(wav::fmtBody(channels, rate, align, bits), data, declared, before);
}

// A coding as the "fmt " chunk gives it, plainly or in the extensible format.
struct Coding {
    const char* name;
    unsigned tag, bits, bytes;
    bool extensible;
    std::string format(unsigned channels, std::int32_t rate) const {
        const unsigned align = channels * bytes;
        return extensible ? wav::extensibleFmtBody(channels, rate, align, bits, tag, bits)
                          : wav::fmtBody(channels, rate, align, bits, tag);
    }
};

const Coding convertingCodings[] = {
    {"8-bit", 1, 8, 1, false},        {"12-bit", 1, 12, 2, false},      {"16-bit", 1, 16, 2, false},
    {"20-bit", 1, 20, 3, false},      {"24-bit", 1, 24, 3, false},      {"32-bit", 1, 32, 4, false},
    {"float", 3, 32, 4, false},       {"double", 3, 64, 8, false},      {"A-law", 6, 8, 1, false},
    {"mu-law", 7, 8, 1, false},       {"4-bit", 1, 4, 1, false},        {"extensible 8-bit", 1, 8, 1, true},
    {"extensible 16-bit", 1, 16, 2, true}, {"extensible 24-bit", 1, 24, 3, true}, {"extensible 32-bit", 1, 32, 4, true},
    {"extensible float", 3, 32, 4, true},  {"extensible double", 3, 64, 8, true}, {"extensible A-law", 6, 8, 1, true},
    {"extensible mu-law", 7, 8, 1, true},
};

const std::int32_t rates[] = {1000, 7999, 8000, 8012, 8013, 11025, 22050, 44100, 48000, 96000, 100000};

}  // namespace

TEST(OnePass, EveryCorpusAndHostileFileGivesTheReferenceBytes) {
    std::vector<Input> inputs = filesIn("wav");
    std::vector<Input> hostile = filesIn("wav/hostile");
    ASSERT_GE(inputs.size(), 10u);
    ASSERT_GE(hostile.size(), 60u);
    inputs.insert(inputs.end(), hostile.begin(), hostile.end());
    for (const Input& input : inputs) EXPECT_EQ(mismatch(input), "") << input.name;
}

// Every coding, plain and extensible, 1 to 6 channels and every listed rate;
// whole frames, a partial last frame, and a "data" length beyond the end of
// the file. Random bytes make floats of every kind: NaN, infinities, values
// far outside -1..1 and tiny ones.
TEST(OnePass, GeneratedSoundsGiveTheReferenceBytes) {
    std::uint32_t seed = 1;
    for (const Coding& coding : convertingCodings) {
        for (unsigned channels = 1; channels <= 6; ++channels) {
            const unsigned align = channels * coding.bytes;
            for (std::int32_t rate : rates) {
                const std::string format = coding.format(channels, rate);
                const std::size_t frames = 300 + 37 * channels;
                const std::string whole = noise(frames * align, ++seed);
                const std::string partial = whole + noise(align - 1, ++seed);
                const Input inputs[] = {
                    {"whole frames", waveFile(format, whole, static_cast<std::uint32_t>(whole.size()))},
                    {"partial last frame", waveFile(format, partial, static_cast<std::uint32_t>(partial.size()))},
                    {"data beyond the file", waveFile(format, partial, static_cast<std::uint32_t>(partial.size() + 1000))},
                };
                for (const Input& input : inputs)
                    EXPECT_EQ(mismatch(input), "") << coding.name << ", " << channels << " channels, " << rate << " Hz, " << input.name;
            }
        }
    }
}

// Codings that do not convert, and frames that are not a whole sample per
// channel: refused both ways, with the same trace.
TEST(OnePass, RefusedCodingsAgreeWithTheReference) {
    const Coding refused[] = {
        {"IMA ADPCM", 0x11, 4, 1, false},         {"MS ADPCM", 2, 4, 1, false},
        {"GSM", 0x31, 0, 1, false},               {"MPEG", 0x55, 0, 1, false},
        {"16-bit float", 3, 16, 2, false},        {"24-bit float", 3, 24, 3, false},
        {"16-bit A-law", 6, 16, 2, false},        {"40-bit", 1, 40, 5, false},
        {"0-bit", 1, 0, 2, false},                {"unknown sub-format", 0x1234, 16, 2, true},
        {"extensible in extensible", 0xFFFE, 16, 2, true},
        {"extensible ADPCM", 0x11, 4, 1, true},
    };
    std::uint32_t seed = 40;
    for (const Coding& coding : refused) {
        for (unsigned channels : {1u, 2u}) {
            const std::string data = noise(400 * channels * coding.bytes, ++seed);
            const Input input{"refused", waveFile(coding.format(channels, 22050), data, static_cast<std::uint32_t>(data.size()))};
            EXPECT_EQ(mismatch(input), "") << coding.name << ", " << channels << " channels";
        }
    }
}

// Layouts no recorder writes: padded frames, frames of one byte holding wider
// samples (alone and after the reduction), which are all refused, and 12-bit
// samples, which convert.
TEST(OnePass, UnusualLayoutsGiveTheReferenceBytes) {
    struct Layout {
        unsigned channels, align, bits;
    };
    const Layout layouts[] = {{2, 6, 16}, {1, 2, 12}, {1, 1, 16}, {3, 3, 16}, {2, 2, 24}, {1, 5, 32}, {2, 5, 8}};
    std::uint32_t seed = 99;
    for (const Layout& layout : layouts) {
        for (std::int32_t rate : rates) {
            for (std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
                const std::string data = noise(401 * layout.align + extra, ++seed);
                const Input input{"layout", waveFile(layout.channels, rate, layout.align, layout.bits, data,
                                                     static_cast<std::uint32_t>(data.size()))};
                EXPECT_EQ(mismatch(input), "") << layout.channels << " channels, align " << layout.align << ", "
                                               << layout.bits << " bits, " << rate << " Hz, " << extra << " extra";
            }
        }
    }
}

// Frames whose first sample straddles two fills of the read block, at every
// place the data can start relative to a fill.
TEST(OnePass, FramesAcrossReadFillsGiveTheReferenceBytes) {
    std::uint32_t seed = 7;
    for (unsigned align : {2u, 4u, 6u}) {
        for (std::size_t junk = 0; junk < 6; ++junk) {
            for (std::int32_t rate : {8012, 44100}) {
                const std::string data = noise(static_cast<std::size_t>(waveReadBytes) + 4099, ++seed);
                const Input input{"across fills",
                                  waveFile(align / 2, rate, align, 16, data, static_cast<std::uint32_t>(data.size()),
                                           wav::chunk("JUNK", std::string(junk, 'j')))};
                EXPECT_EQ(mismatch(input), "") << "align " << align << ", " << junk << " junk bytes, " << rate << " Hz";
            }
        }
    }
}

// The single-precision step is slightly above 11025 / 8012: with 35,048,475
// frames the last output frame's source is the frame count itself, one past
// the data, and is made of zeros. The input is also the output.
TEST(OnePass, LastPickedFrameOnePastTheDataOverTheInput) {
    const std::int64_t frames = 35048475;
    const float step = static_cast<float>(11025.0 / 8012.0);
    const std::int64_t outFrames = (frames * 8012 / 11025) & ~std::int64_t{3};
    ASSERT_EQ(static_cast<std::int64_t>(static_cast<double>(outFrames - 1) * static_cast<double>(step)), frames);

    Input input{"long", waveFile(1, 11025, 1, 8, noise(static_cast<std::size_t>(frames), 5),
                                 static_cast<std::uint32_t>(frames))};
    const reference::Conversion expected = reference::wav2au(input.bytes, "");
    ASSERT_TRUE(expected.converted);
    ASSERT_EQ(expected.au.size(), 24u + static_cast<std::size_t>(outFrames));
    EXPECT_EQ(static_cast<std::uint8_t>(expected.au.back()), reference::muLaw(-32768));  // 8-bit zero bytes

    TempDir dir;
    const std::string path = dir.file("sound.wav");
    ASSERT_TRUE(writeFile(path, input.bytes));
    input.bytes.clear();
    Recorder recorder;
    ASSERT_EQ(convert(path, path), 1);
    EXPECT_TRUE(recorder.boxes().empty());
    EXPECT_TRUE(readFile(path) == expected.au);
    EXPECT_EQ(dir.list().size(), 1u);
}

// A "data" length of 4 GiB - 1 in a sparse file: 64-bit counts all the way,
// and frames past 2 GiB and at the very end are found where they lie.
// (Reading it all takes too long for a test; the benchmark converts such a
// file.)
TEST(OnePass, FourGigabytesOfDataAreCountedIn64Bits) {
    TempDir dir;
    const std::string path = dir.file("huge.wav");
    const std::uint32_t declared = 0xFFFFFFFFu;
    const unsigned align = 4;
    const std::string head = waveFile(2, 44100, align, 16, "", declared);
    {
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(head.size()) + declared), 0);
        close(fd);
    }
    SoundClip clip;
    ASSERT_TRUE(clip.readWave(path.c_str()));
    EXPECT_EQ(clip.sampleBytes, 0xFFFFFFFF);
    EXPECT_EQ(clip.frameCount, 0xFFFFFFFF / 4);
    ASSERT_TRUE(clip.reduceChannels(1));
    EXPECT_EQ(clip.sampleBytes, 0x7FFFFFFF);
    ASSERT_TRUE(clip.resample(8012));
    const std::int64_t bytes = (0x7FFFFFFFLL * 8012 / 44100) & ~3LL;
    EXPECT_EQ(clip.sampleBytes, bytes);
    EXPECT_EQ(clip.frameCount, bytes / 2);
    // The last output frame and one whose source lies past 2 GiB of data.
    const float step = static_cast<float>(44100.0 / 8012.0);
    for (std::int64_t i : {clip.frameCount - 1, std::int64_t{100000000}}) {
        const auto s = static_cast<std::int64_t>(static_cast<double>(i) * static_cast<double>(step));
        EXPECT_EQ(clip.sourceFrame(i), s);
        EXPECT_EQ(clip.soundByte(i * 2 + 1), s < 0xFFFFFFFFLL / 4 ? s * 4 + 1 : -1) << i;
    }
    EXPECT_GT(clip.sourceFrame(100000000) * 4, 0x80000000LL);
}

// A read that fails anywhere in the data, once or for good: one box, result
// 0, the old output as it was and no file beside it.
TEST(OnePass, ReadFailureInTheDataKeepsTheOldOutput) {
    TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.au");
    const std::string data = noise(3 * static_cast<std::size_t>(waveReadBytes) + 10, 3);
    ASSERT_TRUE(writeFile(in, waveFile(2, 44100, 4, 16, data, static_cast<std::uint32_t>(data.size()))));
    long reads;
    {
        fault::Scope scope;
        ASSERT_EQ(convert(in, out), 1);
        reads = fault::count(fault::Kind::Read);
    }
    // A read per megabyte, in order: the header and the first data, two
    // more, and the short one that meets the end.
    ASSERT_EQ(reads, 4);
    for (long nth = 1; nth <= reads; ++nth) {
        for (bool persist : {false, true}) {
            SCOPED_TRACE(testing::Message() << "read " << nth << (persist ? " and on" : ""));
            ASSERT_TRUE(writeFile(out, "old"));
            Recorder recorder;
            fault::Scope scope;
            fault::failAt(fault::Kind::Read, nth, persist);
            EXPECT_EQ(convert(in, out), 0);
            EXPECT_EQ(recorder.boxes(), std::vector<std::string>{"Error: Cannot read file"});
            EXPECT_EQ(readFile(out), "old");
            EXPECT_EQ(dir.list().size(), 2u);
        }
    }
}

// The file is cut short after the header was read: the conversion sees it
// and fails like a failed read.
TEST(OnePass, FileThatShrinksFails) {
    TempDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.au");
    const std::string data = noise(3 * static_cast<std::size_t>(waveReadBytes), 4);
    for (std::int64_t cut : {2 * waveReadBytes, 3 * waveReadBytes + 40}) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(writeFile(in, waveFile(1, 8012, 2, 16, data, static_cast<std::uint32_t>(data.size()))));
        ASSERT_TRUE(writeFile(out, "old"));
        SoundClip clip;
        ASSERT_TRUE(clip.readWave(in.c_str()));
        ASSERT_EQ(truncate(in.c_str(), static_cast<off_t>(cut)), 0);
        Recorder recorder;
        ASSERT_TRUE(clip.reduceChannels(1));
        ASSERT_TRUE(clip.resample(8012));
        EXPECT_FALSE(clip.writeAu(out.c_str()));
        EXPECT_EQ(recorder.boxes(), std::vector<std::string>{"Error: Cannot read file"});
        EXPECT_EQ(readFile(out), "old");
        EXPECT_EQ(dir.list().size(), 2u);
    }
}

// WAV files of every coding as sox writes them, made from one 16-bit stereo
// source: each converts as it sounds (the same AU as the source for linear
// and float samples, within a mu-law step for A-law and mu-law), byte for
// byte as the reference, and sox reads each AU back as the WAV it came from.
// The codings sox writes that do not convert are refused, naming the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "native/VornNative.h"
#include "tests/common/test_support.h"
#include "tests/sound/reference_conversion.h"
#include "tests/sound/wav_builder.h"

using testing_support::buildPath;
using testing_support::fileExists;
using testing_support::readFile;
using testing_support::run;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

int convert(const std::string& in, const std::string& out) {
    vm::LocalString wavName(in.c_str());
    vm::LocalString auName(out.c_str());
    return VornNative_wav2au(0, wavName.handle(), auName.handle());
}

void sox(const std::string& arguments) {
    std::string output;
    ASSERT_EQ(run("sox " + arguments + " 2>&1", &output), 0) << arguments << "\n" << output;
}

// The first channel as sox reads it, 16-bit samples, without dither.
std::vector<int> soxSamples(const std::string& path, TempDir& dir) {
    const std::string raw = dir.file("samples.raw");
    sox("-D " + shellQuoted(path) + " -t raw -e signed -b 16 -L " + shellQuoted(raw) + " remix 1");
    const std::string bytes = readFile(raw);
    std::vector<int> samples;
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2)
        samples.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8));
    return samples;
}

// A mu-law code's place on the scale of levels, -127..127, rising with the
// value it stands for.
int level(std::uint8_t code) {
    const int u = ~code & 0xFF;
    return (u & 0x80) != 0 ? -(u & 0x7F) : (u & 0x7F);
}

int exponent(std::uint8_t code) { return ((~code) & 0x70) >> 4; }
// Half the quantisation interval of a mu-law code, in 16-bit units.
int halfStep(std::uint8_t code) { return 4 << exponent(code); }

struct SoxCoding {
    const char* name;
    std::string options;  // sox's output options
    unsigned tag;         // the "fmt " tag sox writes
    unsigned width;       // bytes per sample
    bool exact;           // the AU must equal the source's
    bool aLaw;
};

const SoxCoding soxCodings[] = {
    {"24-bit, extensible", "-b 24", 0xFFFE, 3, true, false},
    {"24-bit", "-t wavpcm -b 24", 1, 3, true, false},
    {"32-bit, extensible", "-b 32 -e signed-integer", 0xFFFE, 4, true, false},
    {"32-bit", "-t wavpcm -b 32 -e signed-integer", 1, 4, true, false},
    {"float", "-e floating-point -b 32", 3, 4, true, false},
    {"double", "-e floating-point -b 64", 3, 8, true, false},
    {"A-law", "-e a-law", 6, 1, false, true},
    {"mu-law", "-e u-law", 7, 1, false, false},
};

// One second of 44100 Hz stereo: a sweep whose level rises from silence to
// 0.9 and falls back on the first channel, another tone on the second.
class SoxCodings : public ::testing::Test {
protected:
    void SetUp() override {
        source = dir.file("source.wav");
        sox("-n -r 44100 -c 2 -b 16 -e signed " + shellQuoted(source) +
            " synth 1 sine 100-5000 sine 700 fade t 0.5 1 0.5 vol 0.9");
        ASSERT_EQ(convert(source, dir.file("source.au")), 1);
        sourceAu = readFile(dir.file("source.au"));
        ASSERT_GT(sourceAu.size(), 24u + 7000u);
    }

    std::string make(const SoxCoding& coding) {
        const std::string path = dir.file(std::string(coding.name) + ".wav");
        sox("-D " + shellQuoted(source) + " " + coding.options + " " + shellQuoted(path));
        return path;
    }

    TempDir dir;
    std::string source;
    std::string sourceAu;
};

unsigned tagOf(const std::string& wav) {
    const std::size_t fmt = wav.find("fmt ");
    if (fmt == std::string::npos || fmt + 10 > wav.size()) return 0;
    return static_cast<std::uint8_t>(wav[fmt + 8]) | static_cast<std::uint8_t>(wav[fmt + 9]) << 8;
}

}  // namespace

// The AU of each coding against the AU of the 16-bit source it was made
// from, frame by frame over their common length, and against the reference.
// A-law and mu-law samples land within a mu-law step of the source's, but in
// mu-law's lowest segment (below 124), where an A-law step is two of
// mu-law's, within two.
TEST_F(SoxCodings, EachConvertsAsTheSourceDoes) {
    for (const SoxCoding& coding : soxCodings) {
        SCOPED_TRACE(coding.name);
        const std::string path = make(coding);
        const std::string wav = readFile(path);
        ASSERT_EQ(tagOf(wav), coding.tag);
        const std::string out = dir.file(std::string(coding.name) + ".au");
        ASSERT_EQ(convert(path, out), 1);
        const std::string au = readFile(out);
        EXPECT_TRUE(au == reference::wav2au(wav, path).au) << "not the reference's bytes";

        // The frame count follows the byte count: 44100 frames of one
        // channel, picked down to 8012 a second in whole frames.
        const long frames = ((44100L * coding.width * 8012 / 44100) & ~3L) / coding.width;
        ASSERT_EQ(static_cast<long>(au.size()), 24 + frames);
        EXPECT_EQ(au.substr(0, 8), sourceAu.substr(0, 8));
        EXPECT_EQ(au.substr(12, 12), sourceAu.substr(12, 12));
        const std::size_t common = std::min(au.size(), sourceAu.size());
        for (std::size_t at = 24; at < common; ++at) {
            const auto ours = static_cast<std::uint8_t>(au[at]), theirs = static_cast<std::uint8_t>(sourceAu[at]);
            if (coding.exact) {
                ASSERT_EQ(ours, theirs) << "frame " << at - 24;
            }
            const int steps = coding.aLaw && exponent(theirs) == 0 ? 2 : 1;
            ASSERT_LE(std::abs(level(ours) - level(theirs)), steps) << "frame " << at - 24;
        }
    }
}

// sox reads each AU back: every frame is the mu-law code of the WAV's own
// sample at the frame picked (output frame i from source frame
// trunc(i * the single-precision ratio)), as sox itself reads the WAV.
TEST_F(SoxCodings, SoxReadsEachAuBackAsTheWavSounds) {
    const double step = static_cast<float>(44100.0 / 8012.0);
    for (const SoxCoding& coding : soxCodings) {
        SCOPED_TRACE(coding.name);
        const std::string path = make(coding);
        const std::string out = dir.file(std::string(coding.name) + ".au");
        ASSERT_EQ(convert(path, out), 1);
        const std::string au = readFile(out);
        const std::vector<int> wav = soxSamples(path, dir);
        const std::vector<int> back = soxSamples(out, dir);
        ASSERT_EQ(wav.size(), 44100u);
        ASSERT_EQ(back.size() + 24, au.size());
        for (std::size_t i = 0; i < back.size(); ++i) {
            const auto s = static_cast<std::size_t>(static_cast<double>(i) * step);
            ASSERT_LT(s, wav.size());
            // sox rounds where we round down: one unit more.
            const auto code = static_cast<std::uint8_t>(au[24 + i]);
            ASSERT_LE(std::abs(back[i] - wav[s]), halfStep(code) + 1) << "frame " << i << " from " << s;
        }
    }
}

// Codings sox writes that are not in the table, an extensible file whose
// sub-format is none of them, and a float of 16 bits: `vorn` exits 1 and
// names the file, and no AU file appears.
TEST_F(SoxCodings, OtherCodingsAreRefusedNamingTheFile) {
    struct Refused {
        const char* name;
        std::string wav;
    };
    std::vector<Refused> refused;
    for (const auto& [name, options] : std::vector<std::pair<const char*, std::string>>{
             {"ima-adpcm", "-e ima-adpcm"}, {"ms-adpcm", "-e ms-adpcm"}, {"gsm", "-r 8000 -c 1 -e gsm-full-rate"}}) {
        const std::string path = dir.file(std::string(name) + ".wav");
        sox("-D " + shellQuoted(source) + " " + options + " " + shellQuoted(path));
        refused.push_back({name, readFile(path)});
    }
    ASSERT_EQ(tagOf(refused[0].wav), 0x11u);
    ASSERT_EQ(tagOf(refused[1].wav), 2u);
    ASSERT_EQ(tagOf(refused[2].wav), 0x31u);
    // sox's own extensible 24-bit file, its sub-format made one no coding has.
    std::string unknown = readFile(make(soxCodings[0]));
    const std::size_t fmt = unknown.find("fmt ");
    ASSERT_EQ(unknown.compare(fmt + 8 + 24, 2, std::string("\x01\x00", 2)), 0);
    unknown[fmt + 8 + 24] = '\x34';
    unknown[fmt + 8 + 25] = '\x12';
    refused.push_back({"unknown sub-format", unknown});
    refused.push_back({"16-bit float", wav::riff(wav::chunk("fmt ", wav::fmtBody(1, 8000, 2, 16, 3)) +
                                                 wav::chunk("data", wav::samples16({0x3C00, 0xBC00, 0})))});

    const std::string vorn = testing_support::programCommand("vorn");
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        const std::string in = dir.file(std::string("refused ") + r.name + ".wav"), out = dir.file("refused.au");
        ASSERT_TRUE(writeFile(in, r.wav));
        EXPECT_FALSE(reference::wav2au(r.wav, in).converted);
        std::string errors;
        EXPECT_EQ(run(vorn + " wav2au " + shellQuoted(in) + " " + shellQuoted(out), &errors), 1);
        EXPECT_EQ(errors, "vorn: wav2au: Bad format: " + in + "\n");
        EXPECT_FALSE(fileExists(out));
        EXPECT_TRUE(readFile(in) == r.wav);
    }
}

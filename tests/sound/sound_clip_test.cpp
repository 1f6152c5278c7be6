/*
 * Checks SoundClip from end to end: readWave finds the format and data chunks of a WAVE file,
 * reduceChannels keeps the first channel, resample picks source frames for a new rate, and writeAu
 * writes the result. Most tests build WAVE bytes with the wav builder and hand them to Loaded,
 * which writes them to a temporary file and reads it back, so clip fields can be compared with the
 * file's own bytes. Recorder captures the message boxes and traces the code shows, and
 * fault::Scope counts platform reads and allocations or makes a chosen one fail. Channel reduction
 * has to come before resampling, because a clip that already picks frames refuses it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/fault.h"
#include "sound/sound_clip.h"
#include "tests/common/test_support.h"
#include "tests/sound/wav_builder.h"

using testing_support::dataPath;
using testing_support::readFile;
using testing_support::Recorder;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// The box text expected both when an allocation fails and when a resample would give more frames
// than the AU header can count.
const char noMemory[] = "Sorry, not enough memory";

// Members are destroyed in reverse order, so the temporary directory outlives the clip that read
// from it.
struct Loaded {
    TempDir dir;
    SoundClip clip;
    bool result = false;
    std::string bytes;
    explicit Loaded(const std::string& file) : bytes(file) {
        std::string path = dir.file("in.wav");
        EXPECT_TRUE(writeFile(path, bytes));
        // The result is only stored, not asserted, so tests of refused files can check it.
        result = clip.readWave(path.c_str());
    }
    // The sound's bytes as the record describes them, read from the file
    // (zero where the record says zero).
    std::string sound() const {
        std::string out;
        // Only whole frames are covered, frameCount times blockAlign bytes, so a partial frame
        // after the last whole one never appears here.
        for (std::int64_t p = 0; p < clip.frameCount * clip.format.blockAlign; ++p) {
            std::int64_t at = clip.soundByte(p);
            // soundByte gives an offset within the data chunk, so the file index is dataOffset
            // plus that offset; a negative offset stands for a zero byte.
            out += at < 0 ? '\0' : bytes[static_cast<std::size_t>(clip.source.dataOffset + at)];
        }
        return out;
    }
    // The stored data chunk as far as the file holds it.
    std::string data() const {
        // storedBytes is what the file really holds, which can be less than the chunk's length
        // field.
        return bytes.substr(static_cast<std::size_t>(clip.source.dataOffset), static_cast<std::size_t>(clip.source.storedBytes));
    }
};

// A mono 8-bit sound whose byte i is i (mod 256).
std::string counting8(int bytes) {
    std::string data;
    // Byte i holds i & 0xFF, so after resampling each output byte tells which source frame was
    // picked (mod 256).
    for (int i = 0; i < bytes; ++i) data += static_cast<char>(i & 0xFF);
    return data;
}

}  // namespace

// --- Reading -------------------------------------------------------------

TEST(ReadWave, CanonicalFileFindsFormatAndData) {
    Recorder recorder;
    // Two channels of 16 bits give blockAlign 4 and byteRate 44100 * 4 = 176400; the 10 bytes make
    // 2 whole frames plus 2 bytes. The data starts at 44: 12 bytes of RIFF header, 8 of fmt
    // header, 16 of fmt body and 8 of data header.
    Loaded in(wav::pcm(2, 44100, 16, wav::samples16({1, -1, 2, -2, 3})));  // 10 bytes: 2 frames and a half
    ASSERT_TRUE(in.result);
    EXPECT_EQ(in.clip.format.formatTag, 1);
    EXPECT_EQ(in.clip.format.channels, 2);
    EXPECT_EQ(in.clip.format.sampleRate, 44100);
    EXPECT_EQ(in.clip.format.byteRate, 176400);
    EXPECT_EQ(in.clip.format.blockAlign, 4);
    EXPECT_EQ(in.clip.format.bitsPerSample, 16);
    // sampleBytes counts every data byte, the partial frame included, while frameCount rounds down
    // to whole frames.
    EXPECT_EQ(in.clip.sampleBytes, 10);
    EXPECT_EQ(in.clip.frameCount, 2);
    EXPECT_EQ(in.clip.source.dataOffset, 44);
    EXPECT_EQ(in.data(), wav::samples16({1, -1, 2, -2, 3}));
    EXPECT_TRUE(recorder.boxes().empty());
}

// Each field from its own bytes, least significant first: values whose two
// bytes differ show a field read from the wrong place or in the wrong order.
// 258 channels of 64-bit floats in the extensible format.
TEST(ReadWave, FormatFieldsAreDecodedLittleEndian) {
    // A 40-byte extensible body: tag, channels 258, rates, blockAlign 0x0810 = 2064 = 258 * 8, 64
    // bits, extension size 22, valid bits, channel mask, and a sub-format of 3 followed by the
    // remaining 14 bytes. Sub-format 3 at 64 bits gives Float64.
    std::string body = wav::le16(0xFFFE) + wav::le16(0x0102) + wav::le32(0x05060708) + wav::le32(0x0C0D0E0F) +
                       wav::le16(0x0810) + wav::le16(0x0040) + wav::le16(22) + wav::le16(0x0030) +
                       wav::le32(0x11223344) + wav::le16(0x0003) + std::string(14, '\x77');
    // Four data bytes are less than one 2064-byte frame, and the file still loads.
    Loaded in(wav::riff(wav::chunk("fmt ", body) + wav::chunk("data", "abcd")));
    ASSERT_TRUE(in.result);
    EXPECT_EQ(in.clip.format.formatTag, 0xFFFE);
    EXPECT_EQ(in.clip.format.channels, 0x0102);
    EXPECT_EQ(in.clip.format.sampleRate, 0x05060708);
    EXPECT_EQ(in.clip.format.byteRate, 0x0C0D0E0F);
    EXPECT_EQ(in.clip.format.blockAlign, 0x0810);
    EXPECT_EQ(in.clip.format.bitsPerSample, 0x0040);
    EXPECT_EQ(in.clip.format.subFormat, 0x0003);
    EXPECT_EQ(in.clip.coding, SampleCoding::Float64);
}

TEST(ReadWave, CorpusStereoSecond) {
    SoundClip clip;
    ASSERT_TRUE(clip.readWave(dataPath("wav/stereo-s16-44100.wav").c_str()));
    EXPECT_EQ(clip.sampleBytes, 176400);
    EXPECT_EQ(clip.frameCount, 44100);
    // The offset equals the file size minus the data length, so in this file the data chunk is
    // last.
    EXPECT_EQ(clip.source.dataOffset, static_cast<std::int64_t>(readFile(dataPath("wav/stereo-s16-44100.wav")).size()) - 176400);
}

// A 40-byte format body: its extension is passed over.
TEST(ReadWave, FormatExtensionIsPassedOver) {
    SoundClip clip;
    ASSERT_TRUE(clip.readWave(dataPath("wav/mono-s24-48000.wav").c_str()));
    std::string file = readFile(dataPath("wav/mono-s24-48000.wav"));
    std::size_t fmt = file.find("fmt ");
    ASSERT_NE(fmt, std::string::npos);
    // The low byte of the fmt chunk's length field, which must be 40 for the extension to be
    // present.
    ASSERT_EQ(static_cast<unsigned char>(file[fmt + 4]), 40);
    EXPECT_EQ(clip.format.bitsPerSample, 24);
    EXPECT_EQ(clip.format.blockAlign, 3);
    // The search starts past the 8-byte fmt header and its 40-byte body, and the data itself
    // begins 8 bytes after its chunk id.
    std::size_t data = file.find("data", fmt + 48);
    ASSERT_NE(data, std::string::npos);
    EXPECT_EQ(clip.source.dataOffset, static_cast<std::int64_t>(data + 8));
}

// The coding by the tag (or the extensible format's sub-format) and the
// width; the container a frame holds per channel must be the coding's.
// Anything else is refused with a trace naming the file, and nothing is
// shown.
TEST(ReadWave, CodingOfEachFormat) {
    using wav::extensibleFmtBody;
    using wav::fmtBody;
    // The coding is compared only for cases that convert.
    struct Case {
        const char* name;
        std::string format;
        bool converts;
        SampleCoding coding;
    };
    const SampleCoding none = SampleCoding::Unsigned8;
    // fmtBody takes channels, rate, blockAlign, bits and an optional tag; extensibleFmtBody takes
    // a sub-format and valid bits in place of the tag. PCM widths fall into containers of 1 to 4
    // bytes (17 bits take 3, so mono has blockAlign 3), and blockAlign must equal channels times
    // the container. For the extensible format the coding follows the container width, not the
    // valid bits: 24 valid bits in 4 bytes give Signed32. A 41-byte body is accepted and a 39-byte
    // one refused.
    const Case cases[] = {
        {"PCM 1 bit", fmtBody(1, 8000, 1, 1), true, SampleCoding::Unsigned8},
        {"PCM 8 bits", fmtBody(2, 8000, 2, 8), true, SampleCoding::Unsigned8},
        {"PCM 9 bits", fmtBody(1, 8000, 2, 9), true, SampleCoding::Signed16},
        {"PCM 16 bits", fmtBody(2, 8000, 4, 16), true, SampleCoding::Signed16},
        {"PCM 17 bits", fmtBody(1, 8000, 3, 17), true, SampleCoding::Signed24},
        {"PCM 24 bits", fmtBody(2, 8000, 6, 24), true, SampleCoding::Signed24},
        {"PCM 25 bits", fmtBody(1, 8000, 4, 25), true, SampleCoding::Signed32},
        {"PCM 32 bits", fmtBody(3, 8000, 12, 32), true, SampleCoding::Signed32},
        {"float", fmtBody(1, 8000, 4, 32, 3), true, SampleCoding::Float32},
        {"double", fmtBody(2, 8000, 16, 64, 3), true, SampleCoding::Float64},
        {"A-law", fmtBody(1, 8000, 1, 8, 6), true, SampleCoding::ALaw},
        {"mu-law", fmtBody(2, 8000, 2, 8, 7), true, SampleCoding::MuLaw},
        {"extensible 24 bits, 20 valid", extensibleFmtBody(2, 8000, 6, 24, 1, 20), true, SampleCoding::Signed24},
        {"extensible 32-bit container, 24 valid", extensibleFmtBody(1, 8000, 4, 32, 1, 24), true, SampleCoding::Signed32},
        {"extensible float", extensibleFmtBody(1, 8000, 4, 32, 3, 32), true, SampleCoding::Float32},
        {"extensible mu-law", extensibleFmtBody(1, 8000, 1, 8, 7, 8), true, SampleCoding::MuLaw},
        {"extensible, fmt of 41 bytes", extensibleFmtBody(1, 8000, 2, 16, 1, 16) + "x", true, SampleCoding::Signed16},
        {"unknown tag 0", fmtBody(1, 8000, 2, 16, 0), false, none},
        {"MS ADPCM", fmtBody(1, 8000, 256, 4, 2), false, none},
        {"IMA ADPCM", fmtBody(1, 8000, 256, 4, 0x11), false, none},
        {"GSM", fmtBody(1, 8000, 65, 0, 0x31), false, none},
        {"MPEG layer 3", fmtBody(2, 44100, 1, 0, 0x55), false, none},
        {"PCM 0 bits", fmtBody(1, 8000, 2, 0), false, none},
        {"PCM 33 bits", fmtBody(1, 8000, 5, 33), false, none},
        {"PCM 64 bits", fmtBody(1, 8000, 8, 64), false, none},
        {"float of 16 bits", fmtBody(1, 8000, 2, 16, 3), false, none},
        {"float of 24 bits", fmtBody(1, 8000, 3, 24, 3), false, none},
        {"A-law of 16 bits", fmtBody(1, 8000, 2, 16, 6), false, none},
        {"mu-law of 4 bits", fmtBody(1, 8000, 1, 4, 7), false, none},
        {"extensible without its extension", fmtBody(1, 8000, 2, 16, 0xFFFE), false, none},
        {"extensible, fmt of 39 bytes", extensibleFmtBody(1, 8000, 2, 16, 1, 16).substr(0, 39), false, none},
        {"extensible, unknown sub-format", extensibleFmtBody(1, 8000, 2, 16, 0x1234, 16), false, none},
        {"extensible in extensible", extensibleFmtBody(1, 8000, 2, 16, 0xFFFE, 16), false, none},
        {"extensible ADPCM", extensibleFmtBody(1, 8000, 256, 4, 0x11, 4), false, none},
        {"16 bits in 3 bytes", fmtBody(1, 8000, 3, 16), false, none},
        {"24 bits in 4 bytes", fmtBody(1, 8000, 4, 24), false, none},
        {"8-bit stereo in 1 byte", fmtBody(2, 8000, 1, 8), false, none},
        {"16-bit stereo in 2 bytes", fmtBody(2, 8000, 2, 16), false, none},
        {"16-bit stereo in 5 bytes", fmtBody(2, 8000, 5, 16), false, none},
        {"double in 4 bytes", fmtBody(1, 8000, 4, 64, 3), false, none},
        {"mu-law in 2 bytes", fmtBody(1, 8000, 2, 8, 7), false, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        // The same 48-byte data chunk serves every case; only the format body changes.
        Loaded in(wav::riff(wav::chunk("fmt ", c.format) + wav::chunk("data", std::string(48, 'd'))));
        EXPECT_EQ(in.result, c.converts);
        EXPECT_TRUE(recorder.boxes().empty());
        if (c.converts) {
            EXPECT_EQ(in.clip.coding, c.coding);
            EXPECT_TRUE(recorder.traces().empty());
        } else {
            // A refused format gives exactly one trace, which carries the input path, and no box.
            EXPECT_EQ(recorder.traces(), std::vector<std::string>{"Bad format: " + in.dir.file("in.wav")});
            // After a refused read writeAu must fail too.
            EXPECT_FALSE(in.clip.writeAu(in.dir.file("out.au").c_str()));
        }
    }
}

// The bytes "data" inside a LIST comment and a cue point must not be taken
// for the data chunk.
TEST(ReadWave, DataSpelledInsideEarlierChunksIsNotTheData) {
    SoundClip clip;
    ASSERT_TRUE(clip.readWave(dataPath("wav/list-and-cue-before-data.wav").c_str()));
    // 4410 bytes at blockAlign 2 make 2205 frames; the offset shows the data chunk found is the
    // last one in the file.
    EXPECT_EQ(clip.sampleBytes, 4410);
    EXPECT_EQ(clip.frameCount, 2205);
    EXPECT_EQ(clip.source.dataOffset,
              static_cast<std::int64_t>(readFile(dataPath("wav/list-and-cue-before-data.wav")).size()) - 4410);
}

TEST(ReadWave, WalkHonoursThePadByteAfterAnOddChunk) {
    // The chunk builder adds the pad byte after the 9-byte body, and the walk has to step over it
    // to land on the data chunk header.
    std::string text = "odd data";  // 9 bytes with the zero: padded to 10
    text += '\0';
    Loaded in(wav::riff(wav::chunk("fmt ", wav::fmtBody(1, 8000, 2, 16)) + wav::chunk("LIST", text) +
                        wav::chunk("data", wav::samples16({7, 8}))));
    ASSERT_TRUE(in.result);
    EXPECT_EQ(in.data(), wav::samples16({7, 8}));
}

// Files that only the byte scan makes sense of still load.
TEST(ReadWave, ByteScanIsTheFallback) {
    // Each case breaks the chunk walk in its own way, and the byte scan for "data" still finds the
    // data chunk.
    struct Case {
        const char* name;
        std::string between;  // what lies between the format body and "data"
    };
    const Case cases[] = {
        {"odd chunk without its pad byte", wav::chunk("note", "abc", false)},
        {"junk that is no chunk", "xyz"},
        {"chunk whose length runs past the end", "JUNK" + wav::le32(0x7FFFFFF0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded in(wav::riff(wav::chunk("fmt ", wav::fmtBody(1, 8000, 2, 16)) + c.between +
                            wav::chunk("data", wav::samples16({0x0101, 0x0202}))));
        ASSERT_TRUE(in.result);
        EXPECT_EQ(in.data(), wav::samples16({0x0101, 0x0202}));
    }
}

TEST(ReadWave, FileWithoutRiffHeaderLoads) {
    // The bytes begin at "WAVE" with no RIFF id or length, yet the format and 3 mono 16-bit frames
    // are found.
    Loaded in(std::string("WAVEfmt ") + wav::le32(16) + wav::fmtBody(1, 8000, 2, 16) +
              wav::chunk("data", wav::samples16({5, 6, 7})));
    ASSERT_TRUE(in.result);
    EXPECT_EQ(in.clip.frameCount, 3);
    EXPECT_EQ(in.data(), wav::samples16({5, 6, 7}));
}

TEST(ReadWave, EmptyDataChunk) {
    Recorder recorder;
    Loaded in(wav::pcm(1, 8000, 16, ""));
    ASSERT_TRUE(in.result);
    // An empty data chunk is a valid sound of zero frames, not a failure.
    EXPECT_EQ(in.clip.sampleBytes, 0);
    EXPECT_EQ(in.clip.frameCount, 0);
    EXPECT_TRUE(recorder.boxes().empty());
}

TEST(ReadWave, FailuresWithoutAMessage) {
    const std::string fmt = wav::chunk("fmt ", wav::fmtBody(1, 8000, 2, 16));
    const std::string data = wav::chunk("data", wav::samples16({1, 2}));
    // A RIFF header whose length field is 0, cut right after the fmt id; the cases below add a
    // partial length, a partial body or a 4 GB length.
    const std::string fmtLengthOnly = "RIFF" + wav::le32(0) + "WAVEfmt ";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each of these makes readWave return false with no box and no trace: a missing or misplaced
    // chunk, a fmt body under 16 bytes, a zero blockAlign, channel count or rate, a negative rate,
    // or a file that ends inside a length or body.
    const Case cases[] = {
        {"no WAVE", "RIFF" + wav::le32(20) + "WAVX" + fmt + data},
        {"no fmt", wav::riff(data)},
        {"data before fmt", wav::riff(data + fmt)},
        {"no data", wav::riff(fmt)},
        {"fmt of 0 bytes", wav::riff(wav::chunk("fmt ", "") + data)},
        {"fmt of 14 bytes", wav::riff(wav::chunk("fmt ", wav::fmtBody(1, 8000, 2, 16).substr(0, 14)) + data)},
        {"fmt of 15 bytes", wav::riff(wav::chunk("fmt ", wav::fmtBody(1, 8000, 2, 16).substr(0, 15)) + data)},
        {"blockAlign 0", wav::riff(wav::chunk("fmt ", wav::fmtBody(1, 8000, 0, 16)) + data)},
        {"channels 0", wav::riff(wav::chunk("fmt ", wav::fmtBody(0, 8000, 2, 16)) + data)},
        {"sampleRate 0", wav::riff(wav::chunk("fmt ", wav::fmtBody(1, 0, 2, 16)) + data)},
        {"sampleRate negative", wav::riff(wav::chunk("fmt ", wav::fmtBody(1, -8000, 2, 16)) + data)},
        {"ends inside the fmt length", fmtLengthOnly + "\x10"},
        {"ends inside the fmt body", fmtLengthOnly + wav::le32(16) + wav::fmtBody(1, 8000, 2, 16).substr(0, 10)},
        {"fmt length of 4 GB", fmtLengthOnly + wav::le32(0xFFFFFFFF) + wav::fmtBody(1, 8000, 2, 16) + data},
        {"ends inside the data length", wav::riff(fmt) + "data\x04"},
        {"ends inside the data length after junk", wav::riff(fmt) + "xdata\x04"},
        {"empty file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        Loaded in(c.bytes);
        EXPECT_FALSE(in.result);
        // The streamed message is evaluated only when the expectation fails, so front() is reached
        // only on a non-empty list.
        EXPECT_TRUE(recorder.boxes().empty()) << recorder.boxes().front();
        EXPECT_TRUE(recorder.traces().empty()) << recorder.traces().front();
        EXPECT_FALSE(in.clip.writeAu(in.dir.file("out.au").c_str()));  // nothing open to write from
    }
}

TEST(ReadWave, MissingFileFailsSilently) {
    Recorder recorder;
    SoundClip clip;
    // A file that cannot be opened makes readWave return false and shows no box.
    EXPECT_FALSE(clip.readWave("/nonexistent/dir/x.wav"));
    EXPECT_TRUE(recorder.boxes().empty());
}

// The length field is cut to what the file holds, up to the largest the
// field can say.
TEST(ReadWave, DataLengthBeyondTheFileIsCutToTheFile) {
    struct Case {
        const char* name;
        std::uint32_t declared;
    };
    // Declared lengths from just past the file's end up to 0xFFFFFFFF, which must be taken as
    // unsigned.
    const Case cases[] = {{"a few bytes short", 12}, {"2 GB", 0x80000000u}, {"4 GB - 1", 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        std::string head = wav::riff(wav::chunk("fmt ", wav::fmtBody(1, 8000, 2, 16))) + "data" + wav::le32(c.declared);
        // Five bytes are present, so sampleBytes is 5 and frameCount is 5 / 2 = 2 at blockAlign 2.
        Loaded in(head + "\x01\x02\x03\x04\x05");
        ASSERT_TRUE(in.result);
        EXPECT_EQ(in.clip.sampleBytes, 5);
        EXPECT_EQ(in.clip.frameCount, 2);
        EXPECT_EQ(in.data(), "\x01\x02\x03\x04\x05");
        EXPECT_TRUE(recorder.boxes().empty());
    }
}

// The data is not read by readWave: of a 5 MB file only the first block's
// worth, whatever the length.
TEST(ReadWave, DataIsNotLoaded) {
    TempDir dir;
    // 5 << 20 bytes of data, several megabytes behind a 44-byte header.
    ASSERT_TRUE(writeFile(dir.file("in.wav"), wav::pcm(1, 8000, 16, std::string(5 << 20, 'd'))));
    fault::Scope scope;
    SoundClip clip;
    ASSERT_TRUE(clip.readWave(dir.file("in.wav").c_str()));
    EXPECT_EQ(clip.sampleBytes, 5 << 20);
    // One platform read brings in the headers; the data is never read here.
    EXPECT_EQ(fault::count(fault::Kind::Read), 1);
}

TEST(ReadWave, ReadErrorIsShownAndFails) {
    // The data behind 3 MB of other chunks: several reads to fail.
    std::string bytes = wav::riff(wav::chunk("fmt ", wav::fmtBody(1, 8000, 2, 16)) +
                                  wav::chunk("JUNK", std::string(3 << 20, 'j')) + wav::chunk("data", wav::samples16({1, 2, 3})));
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("in.wav"), bytes));
    // The nth read is made to fail with nth growing by one each time; the first run in which no
    // read was injected means readWave needs fewer reads than nth, so it must succeed, and the 3
    // MB of JUNK must have taken more than 3 reads.
    for (long nth = 1;; ++nth) {
        Recorder recorder;
        fault::Scope scope;
        fault::failAt(fault::Kind::Read, nth);
        SoundClip clip;
        bool result = clip.readWave(dir.file("in.wav").c_str());
        if (fault::injected(fault::Kind::Read) == 0) {
            EXPECT_TRUE(result);
            EXPECT_GT(nth, 3);
            break;
        }
        SCOPED_TRACE(nth);
        EXPECT_FALSE(result);
        // Every failed read shows exactly one "Cannot read file" box.
        EXPECT_EQ(recorder.boxCount("Cannot read file"), 1);
    }
}

// The read block is the one allocation.
TEST(ReadWave, AllocationFailure) {
    std::string bytes = wav::pcm(1, 8000, 16, wav::samples16({1, 2, 3}));
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("in.wav"), bytes));
    Recorder recorder;
    fault::Scope scope;
    fault::failAt(fault::Kind::Alloc, 1);
    SoundClip clip;
    EXPECT_FALSE(clip.readWave(dir.file("in.wav").c_str()));
    // Only one allocation is made, and failing it shows the memory box once.
    EXPECT_EQ(fault::count(fault::Kind::Alloc), 1);
    EXPECT_EQ(recorder.boxCount(noMemory), 1);
}

// The scan takes one byte at a time, but the reads are a block at a time:
// a megabyte passed over costs a handful of platform reads, not a million.
TEST(ReadWave, ScanAndWalkReadBlocks) {
    const std::string fmt = wav::chunk("fmt ", wav::fmtBody(1, 8000, 2, 16));
    const std::string data = wav::chunk("data", wav::samples16({9, 9}));
    struct Case {
        const char* name;
        std::string between;
    };
    const Case cases[] = {
        {"walked over", wav::chunk("JUNK", std::string(1 << 20, 'j'))},
        {"scanned over", std::string((1 << 20) + 1, 'j')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A megabyte of 'x' lies before the RIFF header as well, so finding the header is itself a
        // megabyte of scanning.
        ASSERT_TRUE(writeFile(dir.file("in.wav"), std::string(1 << 20, 'x') + wav::riff(fmt + c.between + data)));
        fault::Scope scope;
        SoundClip clip;
        ASSERT_TRUE(clip.readWave(dir.file("in.wav").c_str()));
        EXPECT_EQ(clip.sampleBytes, 4);
        // Fewer than ten platform reads for more than two megabytes shows the reads go a block at
        // a time.
        EXPECT_LT(fault::count(fault::Kind::Read), 10);
    }
}

// --- Channel reduction ---------------------------------------------------

TEST(ReduceChannels, StereoSecondCountsAndFormat) {
    SoundClip clip;
    ASSERT_TRUE(clip.readWave(dataPath("wav/stereo-s16-44100.wav").c_str()));
    ASSERT_TRUE(clip.reduceChannels(1));
    // Keeping one of two 16-bit channels halves the data to 88200 bytes, blockAlign to 2 and
    // byteRate to 44100 * 2 = 88200, while the frame count stays.
    EXPECT_EQ(clip.sampleBytes, 88200);
    EXPECT_EQ(clip.frameCount, 44100);
    EXPECT_EQ(clip.format.channels, 1);
    EXPECT_EQ(clip.format.blockAlign, 2);
    EXPECT_EQ(clip.format.byteRate, 88200);
    EXPECT_EQ(clip.format.sampleRate, 44100);
    EXPECT_EQ(clip.format.bitsPerSample, 16);

    // 44100 frames at 44100 Hz become 8012 frames at 8012 Hz: 16024 bytes, byteRate 8012 * 2.
    ASSERT_TRUE(clip.resample(8012));
    EXPECT_EQ(clip.sampleBytes, 16024);
    EXPECT_EQ(clip.frameCount, 8012);
    EXPECT_EQ(clip.format.sampleRate, 8012);
    EXPECT_EQ(clip.format.byteRate, 16024);
}

TEST(ReduceChannels, FirstChannelOfEachLayout) {
    struct Case {
        const char* name;
        unsigned channels, bits;
        std::string data;
        std::string kept;
    };
    // Each frame keeps its first channel's bytes: in "abcdefABCDEF" the 24-bit frames are "abcdef"
    // and "ABCDEF", leaving "abc" and "ABC"; in the quad case samples 1 and 5 start the two
    // frames.
    const Case cases[] = {
        {"8-bit stereo", 2, 8, "\x10\x20\x11\x21\x12\x22", "\x10\x11\x12"},
        {"16-bit quad", 4, 16, wav::samples16({1, 2, 3, 4, 5, 6, 7, 8}), wav::samples16({1, 5})},
        {"24-bit stereo", 2, 24, "abcdefABCDEF", "abcABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded in(wav::pcm(c.channels, 22050, c.bits, c.data));
        ASSERT_TRUE(in.result);
        ASSERT_TRUE(in.clip.reduceChannels(1));
        EXPECT_EQ(in.sound(), c.kept);
        EXPECT_EQ(in.clip.format.channels, 1);
        // The new blockAlign is one channel's container, (bits + 7) / 8 bytes.
        EXPECT_EQ(in.clip.format.blockAlign, (c.bits + 7) / 8);
    }
}

TEST(ReduceChannels, CountsThatChangeNothing) {
    // Zero, negative and counts above the current two are all accepted and change nothing.
    const int wanted[] = {0, -1, 3, 4};
    for (int w : wanted) {
        SCOPED_TRACE(w);
        Loaded in(wav::pcm(2, 8000, 16, wav::samples16({1, 2, 3, 4})));
        EXPECT_TRUE(in.clip.reduceChannels(w));
        EXPECT_EQ(in.clip.format.channels, 2);
        EXPECT_EQ(in.clip.format.blockAlign, 4);
        EXPECT_EQ(in.clip.sampleBytes, 8);
    }
    Loaded mono(wav::pcm(1, 8000, 16, wav::samples16({1, 2})));
    EXPECT_TRUE(mono.clip.reduceChannels(2));  // widening is never done
    EXPECT_TRUE(mono.clip.reduceChannels(1));
    EXPECT_EQ(mono.clip.format.channels, 1);
    EXPECT_EQ(mono.sound(), wav::samples16({1, 2}));
}

// The partial frame at the end is taken as far as the data goes.
TEST(ReduceChannels, PartialLastFrame) {
    // Eleven bytes at blockAlign 4: two frames and three bytes.
    Loaded in(wav::pcm(2, 8000, 16, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B"));  // 2 frames and 3 bytes
    ASSERT_TRUE(in.result);
    ASSERT_EQ(in.clip.frameCount, 2);
    ASSERT_TRUE(in.clip.reduceChannels(1));
    // The new length is 11 / 2 * 1 = 5 bytes.
    EXPECT_EQ(in.clip.sampleBytes, 5);  // (11 / 2) * 1
    EXPECT_EQ(in.clip.frameCount, 2);
    std::string reduced;
    for (std::int64_t x = 0; x < 6; ++x) {
        // reducedByte maps a byte of the reduced sound to its offset in the data chunk, or
        // negative past the reduced length: bytes 0 to 3 come from offsets 0, 1, 4 and 5, byte 4
        // from offset 8 in the partial frame, and byte 5 is past the 5-byte length.
        std::int64_t at = in.clip.reducedByte(x);
        reduced += at < 0 ? '-' : in.data()[static_cast<std::size_t>(at)];
    }
    EXPECT_EQ(reduced, "\x01\x02\x05\x06\x09-");
}

// Frames are picked from the reduced sound; reducing a picked one is refused.
TEST(ReduceChannels, AfterResamplingIsRefused) {
    Loaded in(wav::pcm(2, 11025, 16, wav::samples16({1, 2, 3, 4})));
    // After this the clip picks frames, and that alone makes the reduction below fail.
    ASSERT_TRUE(in.clip.resample(8012));
    EXPECT_FALSE(in.clip.reduceChannels(1));
    EXPECT_EQ(in.clip.format.channels, 2);
}

// --- Resampling ----------------------------------------------------------

TEST(Resample, From11025PicksFramesBySinglePrecisionStep) {
    Loaded in(wav::pcm(1, 11025, 8, counting8(1000)));
    ASSERT_TRUE(in.result);
    ASSERT_TRUE(in.clip.resample(8012));
    // 1000 bytes * 8012 / 11025 = 726.7, cut to 726 and then to the multiple of 4 below it, 724.
    EXPECT_EQ(in.clip.sampleBytes, 724);  // 726 rounded down to a multiple of 4
    EXPECT_EQ(in.clip.frameCount, 724);
    EXPECT_EQ(in.clip.format.sampleRate, 8012);
    EXPECT_EQ(in.clip.format.byteRate, 8012);
    // Output frame i takes source frame floor(i * 1.37606): frame 3 is at 4.13 and takes 4, frame
    // 8 at 11.008 takes 11, frame 11 at 15.14 takes 15.
    const int expected[] = {0, 1, 2, 4, 5, 6, 8, 9, 11, 12, 13, 15};
    std::string sound = in.sound();
    for (int i = 0; i < 12; ++i) EXPECT_EQ(static_cast<std::uint8_t>(sound[i]), expected[i]) << i;
}

// 11025 / 8012 in single precision is 1.376060962677, a little more than the
// exact ratio: output frame 4595 lies at 6323.0000x, where the exact ratio
// gives 6322.9998.
TEST(Resample, StepIsSinglePrecision) {
    EXPECT_NEAR(static_cast<double>(static_cast<float>(11025.0 / 8012.0)), 1.376060962677, 1e-12);
    Loaded in(wav::pcm(1, 11025, 16, std::string(16000, '\0')));
    ASSERT_TRUE(in.clip.resample(8012));
    ASSERT_GT(in.clip.frameCount, 4596);
    // sourceFrame gives the source frame picked for an output frame: 4594 * 1.37606 = 6321.6 falls
    // to 6321.
    EXPECT_EQ(in.clip.sourceFrame(4594), 6321);
    EXPECT_EQ(in.clip.sourceFrame(4595), 6323);
}

TEST(Resample, From8000RepeatsFrames) {
    Loaded in(wav::pcm(1, 8000, 8, counting8(2000)));
    ASSERT_TRUE(in.clip.resample(8012));
    // 2000 * 8012 / 8000 = 2003 bytes, cut to the multiple of 4 below it, 2000.
    EXPECT_EQ(in.clip.sampleBytes, 2000);  // 2003 rounded down
    // A step of 8000 / 8012 is under 1, so output frames 0 and 1 both take source frame 0 and
    // frame 2 (at 1.997) takes 1.
    EXPECT_EQ(in.sound().substr(0, 3), std::string("\0\0\x01", 3));
}

TEST(Resample, RatesThatChangeNothing) {
    // Rates outside 1000 to 100000, and the rate the clip already has, leave the clip as it is and
    // do not turn picking on.
    const int rates[] = {999, 100001, 0, -8012, 8012};
    for (int r : rates) {
        SCOPED_TRACE(r);
        Loaded in(wav::pcm(1, 8012, 16, wav::samples16({1, 2, 3})));
        EXPECT_TRUE(in.clip.resample(r));
        EXPECT_FALSE(in.clip.source.picking);
        EXPECT_EQ(in.clip.sampleBytes, 6);
        EXPECT_EQ(in.clip.format.sampleRate, 8012);
    }
    Loaded edge(wav::pcm(1, 2000, 8, counting8(10)));
    EXPECT_TRUE(edge.clip.resample(1000));
    EXPECT_EQ(edge.clip.format.sampleRate, 1000);
    Loaded top(wav::pcm(1, 2000, 8, counting8(10)));
    EXPECT_TRUE(top.clip.resample(100000));
    EXPECT_EQ(top.clip.format.sampleRate, 100000);
    // Both ends of the range are accepted: 10 bytes * 100000 / 2000 = 500 bytes.
    EXPECT_EQ(top.clip.sampleBytes, 500);
}

// The partial frame behind the last whole one: taken as far as the data
// goes, the rest zero.
TEST(Resample, PartialLastFrameAfterReduction) {
    // Eighteen bytes of stereo 16-bit: four frames and a 2-byte partial frame whose first channel
    // is the byte 0x55.
    std::string data = wav::samples16({0x0101, 0x1111, 0x0202, 0x2222, 0x0303, 0x3333, 0x0404, 0x4444}) + "\x55\x66";
    Loaded in(wav::pcm(2, 2000, 16, data));
    ASSERT_TRUE(in.clip.reduceChannels(1));
    ASSERT_EQ(in.clip.sampleBytes, 9);
    ASSERT_TRUE(in.clip.resample(8012));
    // 9 bytes * 8012 / 2000 = 36.05, cut to 36, which is 18 frames of 2 bytes.
    EXPECT_EQ(in.clip.sampleBytes, 36);
    ASSERT_EQ(in.clip.frameCount, 18);
    std::string sound = in.sound();
    // At a step of 2000 / 8012 = 0.2496, frame 16 lies at 3.99 and takes source frame 3; frame 17
    // lies at 4.24 and takes the partial frame 4, whose missing second byte reads as zero.
    EXPECT_EQ(sound.substr(32, 2), "\x04\x04");
    EXPECT_EQ(sound.substr(34, 2), std::string("\x55\0", 2));
}

// The AU header counts frames in 32 bits: 2.4 billion frames are counted
// (the counts are 64-bit), 4.8 billion are refused.
TEST(Resample, FramesBeyondTheAuHeaderAreOutOfMemory) {
    // 300000 frames * 8012 = 2403600000, under the 32-bit limit of about 4.29 billion; 600000
    // frames would give 4.8 billion.
    Loaded fits(wav::pcm(1, 1, 8, counting8(300000)));
    Recorder recorder;
    EXPECT_TRUE(fits.clip.resample(8012));
    EXPECT_EQ(fits.clip.frameCount, 300000LL * 8012);
    EXPECT_TRUE(recorder.boxes().empty());

    Loaded over(wav::pcm(1, 1, 8, counting8(600000)));
    EXPECT_FALSE(over.clip.resample(8012));
    EXPECT_EQ(recorder.boxCount(noMemory), 1);
    // A refused resample leaves the size and the rate unchanged.
    EXPECT_EQ(over.clip.sampleBytes, 600000);
    EXPECT_EQ(over.clip.format.sampleRate, 1);
}

// --- Empty sounds --------------------------------------------------------

TEST(EmptySound, ConversionsRaiseNoAlarm) {
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"empty stereo data", wav::pcm(2, 44100, 16, "")},
        {"resampled below 4 bytes", wav::pcm(1, 44100, 16, wav::samples16({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        Loaded in(c.file);
        ASSERT_TRUE(in.result);
        EXPECT_TRUE(in.clip.reduceChannels(1));
        EXPECT_TRUE(in.clip.resample(8012));
        EXPECT_EQ(in.clip.sampleBytes, 0);
        EXPECT_EQ(in.clip.frameCount, 0);
        std::string au = in.dir.file("out.au");
        EXPECT_TRUE(in.clip.writeAu(au.c_str()));
        // The AU file is its 24-byte header alone.
        EXPECT_EQ(readFile(au), std::string("\x2e\x73\x6e\x64\0\0\0\x18\0\0\0\0\0\0\0\x01\0\0\x1f\x4c\0\0\0\x01", 24));
        EXPECT_TRUE(recorder.boxes().empty());
    }
}

// Found by fuzzing: a huge rate times the new frame size overflowed. The
// field is kept as the file would hold it, wrapped to 32 bits.
TEST(Conversions, ByteRateOfHugeRatesWraps) {
    // The mono byteRate is 0x7FFFFFFF * 2, which only fits once wrapped to 32 bits, giving
    // 0xFFFFFFFE.
    Loaded in(wav::pcm(2, 0x7FFFFFFF, 16, wav::samples16({1, 2, 3, 4})));
    ASSERT_TRUE(in.result);
    ASSERT_TRUE(in.clip.reduceChannels(1));
    EXPECT_EQ(static_cast<std::uint32_t>(in.clip.format.byteRate), 0xFFFFFFFEu);
    // 60000 channels of 8 bits make one 60000-byte frame, so the data is a single frame.
    Loaded wide(wav::riff(wav::chunk("fmt ", wav::fmtBody(60000, 50000, 60000, 8)) + wav::chunk("data", std::string(60000, 'a'))));
    ASSERT_TRUE(wide.result);
    ASSERT_TRUE(wide.clip.resample(100000));
    // 60000 * 100000 wraps the same way, so both sides are compared as 32-bit values.
    EXPECT_EQ(static_cast<std::uint32_t>(wide.clip.format.byteRate), 60000u * 100000u);
    // 60000 bytes * 100000 / 50000 = 120000 bytes, two frames.
    EXPECT_EQ(wide.clip.frameCount, 2);
}

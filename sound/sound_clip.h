// One sound: its WAV format, how its samples are coded and where its frames
// lie in the file, and the conversions that turn it into an 8012 Hz mu-law
// AU file.
// The frames are never held in memory: the conversions change what the
// record says each frame is made of, and the AU writer computes every
// output frame from its source frame in one pass over the data.
#pragma once

#include <cstdint>

#include "sound/sample_coding.h"
#include "sound/wave_input.h"

// The writer asks the input for a whole sample at once.
static_assert(widestSample <= waveKeptBytes);

// The first 16 bytes of the "fmt " chunk body, each field decoded from its
// little-endian bytes, and the extensible format's sub-format. Other
// extension bytes are passed over: nothing reads them.
struct WaveFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::int32_t sampleRate = 0;
    std::int32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;  // with the tag, gives the coding and so the sample's bytes
    // The first two bytes of the sub-format GUID of an extensible format
    // chunk of 40 bytes or more (the coding's tag); 0 otherwise.
    std::uint16_t subFormat = 0;
};
constexpr std::int64_t waveFormatBytes = 16;
constexpr std::int64_t extensibleFormatBytes = 40;

// Where the frames of a sound lie in its file and how they were derived.
// Stored frame j is the storedAlign bytes at dataOffset + j * storedAlign;
// after reduceChannels, frame j of the sound is the first blockAlign bytes of
// stored frame j (a partial last frame as far as the data goes); after
// resample, frame i is the frame trunc(i * step) of that.
struct FrameSource {
    std::int64_t dataOffset = 0;
    std::int64_t storedBytes = 0;  // of the data chunk that the file holds
    std::int32_t storedAlign = 0;
    std::int64_t reducedBytes = 0;  // the sound's length after channel reduction
    bool picking = false;
    float step = 0;  // source frames per output frame, single precision
};

class SoundClip {
public:
    SoundClip() = default;
    virtual ~SoundClip() = default;
    SoundClip(const SoundClip&) = delete;
    SoundClip& operator=(const SoundClip&) = delete;

    // True when the format and the place of the data were found; the file
    // stays open for writeAu. Called once, on a new record. A "data" length
    // beyond the end of the file is cut to what the file holds. A coding that
    // does not convert, or frames that are not a whole sample per channel,
    // trace "Bad format: " and the name.
    bool readWave(const char* name);

    // Keeps the first `wanted` channels of each frame (1 or 2; a count above
    // the current one leaves the sound as it is). Called before resample.
    bool reduceChannels(std::int32_t wanted);
    // Picks frames for `rate` (1000..100000; others leave the sound as it
    // is). False after "Sorry, not enough memory" when the AU header could
    // not count the frames.
    bool resample(std::int32_t rate);
    // One mu-law byte per frame from the first sample of each frame, behind
    // the 24-byte header. True when the file was created and written whole;
    // the input is read to the end of its data and closed before the output
    // takes its name. A read that fails or a file that turns out shorter
    // shows "Cannot read file" once and leaves no output.
    bool writeAu(const char* name);

    WaveFormat format;
    // How readWave found the samples coded; the first sampleWidth(coding)
    // bytes of a frame are its first sample, whatever the conversions do.
    SampleCoding coding = SampleCoding::Signed16;
    std::int64_t sampleBytes = 0;
    std::int64_t frameCount = 0;
    FrameSource source;

    // The frame of the reduced sound that output frame i is taken from.
    std::int64_t sourceFrame(std::int64_t i) const {
        return source.picking ? static_cast<std::int64_t>(static_cast<double>(i) * static_cast<double>(source.step))
                              : i;
    }
    // Byte x of the reduced sound as an offset into the data chunk, or -1 for
    // a byte that is zero (past the data).
    std::int64_t reducedByte(std::int64_t x) const;
    // Byte p of the final sound (frame p / blockAlign) as an offset into the
    // data chunk, or -1 for a zero byte.
    std::int64_t soundByte(std::int64_t p) const;

private:
    // The first sample of output frame i, each byte taken from where the
    // record says it lies (zero past the data). False when the file fails.
    bool firstSample(std::int64_t i, std::int32_t* value);

    WaveInput input;
};

// G.711 mu-law of one signed 16-bit value.
std::uint8_t encodeMuLaw(std::int32_t sample);

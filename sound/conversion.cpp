#include "sound/sound_clip.h"
#include "support/errors.h"

namespace {

// The AU header counts the data in 32 bits, one byte per frame.
constexpr std::int64_t auMostFrames = 0xFFFFFFFF;

std::int64_t smallest(std::int64_t a, std::int64_t b, std::int64_t c) {
    std::int64_t least = a < b ? a : b;
    return least < c ? least : c;
}

}  // namespace

bool SoundClip::reduceChannels(std::int32_t wanted) {
    const std::int32_t c = format.channels;
    if (wanted == c || wanted < 1 || wanted > 2) return true;
    // Widening would take each frame from two source frames and run past the
    // last one; nothing asks for it.
    if (wanted > c) return true;
    // Frames are picked from the reduced sound, not the other way round.
    if (source.picking) return false;
    const std::int32_t a = format.blockAlign;
    const std::int32_t newAlign = (a / c) * wanted;
    const std::int64_t newBytes = (sampleBytes / c) * wanted;
    if (newAlign == 0) return false;

    // Frame j now is the first newAlign bytes of stored frame j; frameCount
    // stays.
    source.reducedBytes = newBytes;
    sampleBytes = newBytes;
    format.channels = static_cast<std::uint16_t>(wanted);
    format.blockAlign = static_cast<std::uint16_t>(newAlign);
    format.byteRate = static_cast<std::int32_t>(static_cast<std::uint32_t>(format.sampleRate) * newAlign);  // wraps, as the field does
    return true;
}

bool SoundClip::resample(std::int32_t rate) {
    if (rate < 1000 || rate > 100000) return true;
    const std::int32_t q = format.sampleRate;
    if (rate == q) return true;
    const std::int32_t a = format.blockAlign;
    if (q <= 0 || a == 0 || source.picking) return false;

    const float step = static_cast<float>(static_cast<double>(q) / rate);
    const std::int64_t newBytes = (sampleBytes * rate / q) & ~static_cast<std::int64_t>(3);
    const std::int64_t newFrames = newBytes / a;
    if (newFrames > auMostFrames) {
        showError("Sorry, not enough memory");
        return false;
    }
    // Frame i now is frame trunc(i * step) of the reduced sound; a frame
    // past its end is zeros.
    source.picking = true;
    source.step = step;
    sampleBytes = newBytes;
    format.sampleRate = rate;
    format.byteRate = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * rate);
    frameCount = newFrames;
    return true;
}

std::int64_t SoundClip::reducedByte(std::int64_t x) const {
    if (x < 0 || x >= source.reducedBytes) return -1;
    // While frames are picked, blockAlign is the reduced frame's size.
    const std::int64_t kept = format.blockAlign;
    const std::int64_t stored = source.storedAlign;
    const std::int64_t whole = source.storedBytes / stored;
    const std::int64_t frame = x / kept;
    if (frame < whole) return frame * stored + x % kept;
    // The partial last frame, as far as the data goes.
    const std::int64_t into = x - whole * kept;
    const std::int64_t partial =
        smallest(source.storedBytes - whole * stored, kept, source.reducedBytes - whole * kept);
    return into < partial ? whole * stored + into : -1;
}

std::int64_t SoundClip::soundByte(std::int64_t p) const {
    const std::int64_t align = format.blockAlign;
    const std::int64_t frame = p / align;
    // Past the last frame (the second byte a one-byte frame reads at the very
    // end) the sound has none.
    if (p < 0 || frame >= frameCount) return -1;
    return reducedByte(sourceFrame(frame) * align + p % align);
}

/*
 * Maps a WAV format tag and a sample width to the coding the converter reads. It writes *coding
 * only when it returns true, so a false result leaves the caller's value as it was.
 */
#include "sound/sample_coding.h"

bool codingOf(std::uint16_t tag, std::uint16_t bits, SampleCoding* coding) {
    switch (tag) {
        case wave_tag::pcm:
            // Linear PCM rounds up to the next whole-byte coding: 12 bits gives Signed16, and 20
            // bits gives Signed24.
            if (bits == 0 || bits > 32) return false;
            *coding = bits <= 8    ? SampleCoding::Unsigned8
                      : bits <= 16 ? SampleCoding::Signed16
                      : bits <= 24 ? SampleCoding::Signed24
                                   : SampleCoding::Signed32;
            return true;
        case wave_tag::ieeeFloat:
            if (bits != 32 && bits != 64) return false;
            *coding = bits == 32 ? SampleCoding::Float32 : SampleCoding::Float64;
            return true;
        case wave_tag::aLaw:
        case wave_tag::muLaw:
            // A-law and mu-law samples are accepted only at 8 bits.
            if (bits != 8) return false;
            *coding = tag == wave_tag::aLaw ? SampleCoding::ALaw : SampleCoding::MuLaw;
            return true;
        default:
            return false;
    }
}

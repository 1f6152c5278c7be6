// Each coding's sample as the 16-bit value the encoder takes: against values
// worked out by hand, against the reference's own reading of every coding,
// and for A-law and mu-law against sox's expansion of every code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "sound/sample_coding.h"
#include "tests/common/test_support.h"
#include "tests/sound/reference_conversion.h"

using testing_support::readFile;
using testing_support::run;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Pairs each production coding with the reference's tag and bit width. The tests below take
// codings[4] and codings[5] by index as Float32 and Float64.
struct Coded {
    SampleCoding coding;
    unsigned tag, bits;
};
const Coded codings[] = {
    {SampleCoding::Unsigned8, 1, 8}, {SampleCoding::Signed16, 1, 16}, {SampleCoding::Signed24, 1, 24},
    {SampleCoding::Signed32, 1, 32}, {SampleCoding::Float32, 3, 32},  {SampleCoding::Float64, 3, 64},
    {SampleCoding::ALaw, 6, 8},      {SampleCoding::MuLaw, 7, 8},
};

// Also fails when the bytes' length differs from what sampleWidth reports, so a case built with
// the wrong width is flagged.
int value(SampleCoding coding, const std::string& bytes) {
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(sampleWidth(coding)));
    return sampleValue(coding, reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

// Returns the value's bytes in memory order, the layout the reference copies back with memcpy.
template <typename Real>
std::string bytesOf(Real x) {
    std::string bytes(sizeof x, '\0');
    std::memcpy(bytes.data(), &x, sizeof x);
    return bytes;
}

// Also expects the reference to accept the coding, which every entry of codings should.
int referenceValue(const Coded& c, const std::uint8_t* bytes) {
    int v = 0;
    EXPECT_TRUE(reference::sampleValue(c.tag, c.bits, bytes, &v));
    return v;
}

}  // namespace

TEST(SampleValue, EachCodingByHand) {
    struct Case {
        SampleCoding coding;
        std::string bytes;
        int value;
    };
    using C = SampleCoding;
    // Strings holding a zero byte are built with an explicit length, since a literal would end at
    // that byte. The float cases check rounding down rather than toward zero: -1000.25 / 32768
    // gives -1001 and -1e-30 gives -1, while -0.0 gives 0.
    const Case cases[] = {
        {C::Unsigned8, "\x80", 0},
        {C::Unsigned8, "\xff", 32512},
        {C::Unsigned8, std::string(1, '\0'), -32768},
        {C::Signed16, "\xe8\x03", 1000},
        {C::Signed16, std::string("\x00\x80", 2), -32768},
        // The 24-bit value shifted right by 8: its top two bytes.
        {C::Signed24, "\xe8\x03\x7f", 0x7F03},
        {C::Signed24, "\xff\xff\xff", -1},
        {C::Signed24, std::string("\x00\x00\x80", 3), -32768},
        {C::Signed24, "\xff\xff\x7f", 32767},
        {C::Signed24, std::string("\xff\x00\x00", 3), 0},
        // The 32-bit value shifted right by 16.
        {C::Signed32, std::string("\xff\xff\x00\x00", 4), 0},
        {C::Signed32, std::string("\x00\x00\x00\x80", 4), -32768},
        {C::Signed32, std::string("\x01\x00\xff\xff", 4), -1},
        {C::Signed32, std::string("\x00\x00\x18\xfc", 4), -1000},
        // x * 32768 rounded down, held to the range, NaN as 0.
        {C::Float32, bytesOf(0.5f), 16384},
        {C::Float32, bytesOf(-1.0f), -32768},
        {C::Float32, bytesOf(1.0f), 32767},
        {C::Float32, bytesOf(-1.5f), -32768},
        {C::Float32, bytesOf(1000.75f / 32768), 1000},
        {C::Float32, bytesOf(-1000.25f / 32768), -1001},
        {C::Float32, bytesOf(-1e-30f), -1},
        {C::Float32, bytesOf(1e-30f), 0},
        {C::Float32, bytesOf(-0.0f), 0},
        {C::Float32, bytesOf(std::numeric_limits<float>::denorm_min()), 0},
        {C::Float32, bytesOf(-std::numeric_limits<float>::denorm_min()), -1},
        {C::Float32, bytesOf(std::numeric_limits<float>::infinity()), 32767},
        {C::Float32, bytesOf(-std::numeric_limits<float>::infinity()), -32768},
        {C::Float32, bytesOf(std::numeric_limits<float>::max()), 32767},
        {C::Float32, bytesOf(std::numeric_limits<float>::quiet_NaN()), 0},
        {C::Float32, bytesOf(-std::numeric_limits<float>::quiet_NaN()), 0},
        {C::Float32, bytesOf(std::numeric_limits<float>::signaling_NaN()), 0},
        {C::Float64, bytesOf(0.5), 16384},
        {C::Float64, bytesOf(-1000.0 / 32768), -1000},
        {C::Float64, bytesOf(32767.999 / 32768), 32767},
        {C::Float64, bytesOf(-32767.001 / 32768), -32768},
        {C::Float64, bytesOf(-1e-300), -1},
        {C::Float64, bytesOf(1e300), 32767},
        {C::Float64, bytesOf(-std::numeric_limits<double>::infinity()), -32768},
        {C::Float64, bytesOf(std::numeric_limits<double>::quiet_NaN()), 0},
        // G.711: the reference tables' ends and the codes next to zero.
        {C::ALaw, "\xd5", 8},
        {C::ALaw, "\x55", -8},
        {C::ALaw, "\xaa", 32256},
        {C::ALaw, "\x2a", -32256},
        {C::MuLaw, "\xff", 0},
        {C::MuLaw, "\x7f", 0},
        {C::MuLaw, "\x80", 32124},
        {C::MuLaw, std::string(1, '\0'), -32124},
        {C::MuLaw, "\xfe", 8},
    };
    // Printing the coding's number tells which kind of case failed.
    for (const Case& c : cases) EXPECT_EQ(value(c.coding, c.bytes), c.value) << static_cast<int>(c.coding);
}

// The production reading against the reference's, on random bytes of every
// coding and on every float next to a step of the 16-bit range, where
// rounding down and rounding otherwise part ways.
TEST(SampleValue, AgreesWithTheReference) {
    // A fixed seed repeats the same bytes on every run. Eight bytes cover the widest coding, and
    // narrower codings read only their first bytes.
    std::mt19937_64 random(24);
    for (const Coded& c : codings) {
        for (int n = 0; n < 200000; ++n) {
            const std::uint64_t bits = random();
            std::uint8_t bytes[8];
            std::memcpy(bytes, &bits, 8);
            ASSERT_EQ(sampleValue(c.coding, bytes), referenceValue(c, bytes)) << c.tag << "/" << c.bits << " " << bits;
        }
    }
    // Steps from -32770 to 32770 reach just past both ends of the range, so the clamps are
    // exercised along with every step between.
    for (int step = -32770; step <= 32770; ++step) {
        const double x = step / 32768.0;
        // Each step itself and the nearest double on either side, where floor changes value.
        for (double d : {x, std::nextafter(x, -2.0), std::nextafter(x, 2.0)}) {
            const std::string wide = bytesOf(d);
            ASSERT_EQ(value(SampleCoding::Float64, wide), referenceValue(codings[5], reinterpret_cast<const std::uint8_t*>(wide.data()))) << d;
        }
        // The float cases round x to float first and then take that float's neighbours.
        const auto f = static_cast<float>(x);
        for (float g : {f, std::nextafter(f, -2.0f), std::nextafter(f, 2.0f)}) {
            const std::string narrow = bytesOf(g);
            ASSERT_EQ(value(SampleCoding::Float32, narrow), referenceValue(codings[4], reinterpret_cast<const std::uint8_t*>(narrow.data()))) << g;
        }
    }
}

// sox's expansion of each of the 256 codes, read as 16-bit samples.
TEST(SampleValue, G711ExpansionAgreesWithSox) {
    std::string codes;
    for (int code = 0; code < 256; ++code) codes += static_cast<char>(code);
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("codes.raw"), codes));
    // Both laws expand the same file of all 256 codes, and -D turns off sox's dithering so the
    // output is the bare expansion.
    for (const char* law : {"a-law", "u-law"}) {
        SCOPED_TRACE(law);
        std::string output;
        // The paths are quoted for the shell, and 2>&1 folds sox's error messages into output for
        // the failure message.
        ASSERT_EQ(run(std::string("sox -D -t raw -e ") + law + " -b 8 -c 1 -r 8000 '" + dir.file("codes.raw") +
                          "' -t raw -e signed -b 16 -L '" + dir.file("linear.raw") + "' 2>&1",
                      &output),
                  0)
            << output;
        const std::string linear = readFile(dir.file("linear.raw"));
        // Two bytes for each of the 256 codes.
        ASSERT_EQ(linear.size(), 512u);
        // The first letter of the law picks the production coding to compare.
        const SampleCoding coding = law[0] == 'a' ? SampleCoding::ALaw : SampleCoding::MuLaw;
        for (int code = 0; code < 256; ++code) {
            const std::uint8_t byte = static_cast<std::uint8_t>(code);
            // The output is little-endian (-L), so the pair is rebuilt low byte first and cast to
            // int16_t for its sign.
            const int sox = static_cast<std::int16_t>(static_cast<std::uint8_t>(linear[2 * code]) |
                                                      static_cast<std::uint8_t>(linear[2 * code + 1]) << 8);
            // The code is printed so that a mismatch names it.
            EXPECT_EQ(sampleValue(coding, &byte), sox) << code;
        }
    }
}

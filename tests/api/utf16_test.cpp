// The library's UTF-8 texts as the UTF-16 a Java string holds, including the
// bytes of a file name that is not UTF-8 at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "java/utf8.h"

namespace {

std::vector<std::uint16_t> decode(const std::string& bytes) {
    // One unit per byte plus one. UTF-8 never yields more UTF-16 units than bytes, so the check
    // below fails if the returned count goes past the byte count.
    std::vector<std::uint16_t> out(bytes.size() + 1, 0xAAAA);
    std::size_t n = utf16FromUtf8(bytes.data(), bytes.size(), out.data());
    EXPECT_LE(n, bytes.size()) << "more units than bytes";
    out.resize(n);
    return out;
}

}  // namespace

TEST(Utf16FromUtf8, WellFormedAndBrokenSequences) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::uint16_t> units;
    };
    // Each byte of a broken sequence becomes its own U+FFFD. An overlong or encoded-surrogate form
    // of three bytes gives three replacements, while a valid four-byte form gives a surrogate
    // pair.
    const Case cases[] = {
        {"empty", "", {}},
        {"ASCII with a zero byte", std::string("a\0b", 3), {'a', 0, 'b'}},
        {"two bytes", "\xC3\xBC", {0x00FC}},
        {"three bytes", "\xE6\x9D\xB1", {0x6771}},
        {"four bytes: a surrogate pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"the last character", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
        {"Latin-1, not UTF-8", "Gr\xFC\xDF" "e", {'G', 'r', 0xFFFD, 0xFFFD, 'e'}},
        {"a lone continuation byte", "\x80x", {0xFFFD, 'x'}},
        {"cut at the end", "x\xE6\x9D", {'x', 0xFFFD, 0xFFFD}},
        {"cut before ASCII", "\xE6\x9Dx", {0xFFFD, 0xFFFD, 'x'}},
        {"overlong slash", "\xC0\xAF", {0xFFFD, 0xFFFD}},
        {"overlong three bytes", "\xE0\x80\xAF", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"an encoded surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"F5 and FF", "\xF5\xFF", {0xFFFD, 0xFFFD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode(c.bytes), c.units);
    }
}

// Every character there is, encoded and decoded back.
TEST(Utf16FromUtf8, RoundTripsEveryCharacter) {
    std::vector<std::uint16_t> units;
    // Surrogate code points are skipped. Each code point above U+FFFF becomes a pair; for U+1F600,
    // 0x1F600 - 0x10000 = 0xF600, so the high unit is 0xD800 + 0x3D = 0xD83D and the low unit is
    // 0xDC00 + 0x200 = 0xDE00.
    for (std::uint32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c < 0x10000) {
            units.push_back(static_cast<std::uint16_t>(c));
        } else {
            units.push_back(static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    Utf8Text text;
    // Utf8Text turns every unit into UTF-8, and decoding those bytes must give back the same
    // units.
    ASSERT_TRUE(text.convert(units.data(), units.size()));
    EXPECT_EQ(decode(std::string(text.bytes(), text.size())), units);
}

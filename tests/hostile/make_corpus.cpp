// Remakes the hostile GIF and WAV files in tests/data/{gif,wav}/hostile from
// real files in tests/data and from byte-by-byte constructions. The files are
// committed; the tests only read them. Run as
//   make_hostile_corpus TESTS_DATA_DIR [OUTPUT_DATA_DIR]
// (the output defaults to the input folder). The expected results live in
// the MANIFEST beside each folder, written by hand, not here.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/gif/gif_bytes.h"
#include "tests/sound/wav_builder.h"

namespace {

// Both roots are set once by main before any file is made. readAll takes paths under inputRoot and
// put writes under outputRoot.
std::string inputRoot;
std::string outputRoot;
// Each failed read or write adds one. main returns 1 when any happened, so a partly made corpus
// does not pass as a success.
int failures = 0;

// On failure it returns an empty string and counts the failure. Files made from that string are
// still written, empty, and the run still ends with status 1.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << path << "\n";
        ++failures;
        return "";
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void put(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::string path = outputRoot + "/" + folder + "/" + name;
    // trunc clears any existing file, so a remade file that is shorter keeps no old bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checking the stream state after write covers both a file that failed to open and a write
    // that failed.
    if (!out) {
        std::cerr << "cannot write " << path << "\n";
        ++failures;
    }
}

// A real file cut at every tenth of its length (the first tenth and on).
void truncations(const std::string& folder, const std::string& source, const std::string& stem,
                 const std::string& extension) {
    std::string whole = readAll(inputRoot + "/" + source);
    for (int tenth = 1; tenth <= 9; ++tenth) {
        // Only the cuts from 10% to 90% are made, never the whole file. For a 1000-byte file they
        // are 100, 200 and so on up to 900 bytes, named -10pc to -90pc. Integer division rounds
        // down, so a file under 10 bytes gives an empty first cut.
        std::size_t cut = whole.size() * tenth / 10;
        put(folder, "cut-" + stem + "-" + std::to_string(tenth * 10) + "pc" + extension, whole.substr(0, cut));
    }
}

// ---------------------------------------------------------------- GIF

void makeGifs() {
    using namespace gif_bytes;
    const std::string f = "gif/hostile";
    truncations(f, "gif/two-colour-37x23.gif", "two-colour-37x23", ".gif");
    truncations(f, "gif/animated-two-palettes.gif", "animated-two-palettes", ".gif");
    truncations(f, "gif/made/transparent-restore.gif", "transparent-restore", ".gif");
    put(f, "empty.gif", "");
    put(f, "signature-only.gif", "GIF");
    // The picture is whole but for its signature, whose last letter differs from GIF. substr(6)
    // drops the six signature bytes that screen() starts with.
    put(f, "not-a-gif.gif", "GIX89a" + screen(2, 1).substr(6) + imageBlock(0, 0, 2, 1, 0, 2, literals({1, 2})) + trailer);

    // Two and four pixels as literal codes. Most cases below reuse them because their subject is
    // not the image data.
    const std::string two = literals({1, 2});
    const std::string four = literals({1, 2, 3, 0});
    // Logical screens.
    put(f, "screen-65535x65535.gif", screen(65535, 65535) + imageBlock(0, 0, 2, 1, 0, 2, two) + trailer);
    put(f, "screen-0x0.gif", screen(0, 0) + imageBlock(0, 0, 2, 1, 0, 2, two) + trailer);
    put(f, "screen-0x1.gif", screen(0, 1) + imageBlock(0, 0, 2, 1, 0, 2, two) + trailer);
    put(f, "screen-65535x1.gif", screen(65535, 1) + imageBlock(0, 0, 2, 1, 0, 2, two) + trailer);
    // The image's left edge of 65530 plus its width of 2 ends exactly at the screen's width of
    // 65532.
    put(f, "screen-65532x1.gif", screen(65532, 1) + imageBlock(65530, 0, 2, 1, 0, 2, two) + trailer);
    // The one pixel sits on row 65534, the last row of a screen 65535 rows tall.
    put(f, "screen-1x65535.gif", screen(1, 65535) + imageBlock(0, 65534, 1, 1, 0, 2, literals({3})) + trailer);
    // A block 8 bytes short of 2^31: the writer's scan once wrapped past it.
    put(f, "screen-65532x32770.gif",
        screen(65532, 32770, 0x80) + imageBlock(0, 0, 1, 1, 0, 2, literals({1})) + trailer);
    // Image sizes.
    put(f, "image-0x0.gif", screen(4, 2) + imageBlock(0, 0, 0, 0, 0, 2, literals({})) + trailer);
    // A one-pixel image placed away from the origin, in column 1 of the screen's second and last
    // row.
    put(f, "image-1x1.gif", screen(4, 2) + imageBlock(1, 1, 1, 1, 0, 2, literals({3})) + trailer);
    // The image declares 65535 by 65535 pixels but its data holds four. Here the data ends with
    // the end code; the no-end case that follows stops without one.
    put(f, "image-65535x65535-ends.gif", screen(4, 2) + imageBlock(0, 0, 65535, 65535, 0, 2, four) + trailer);
    put(f, "image-65535x65535-no-end.gif",
        screen(4, 2) + imageBlock(0, 0, 65535, 65535, 0, 2, literals({1, 2, 3, 0}, false)) + trailer);
    {
        // One pixel of screen under the longest strings a table holds: the
        // table filled by codes that each define themselves, then its last
        // entry over and over, 150 million pixels that all lie off the
        // screen. Then the end code, or nothing more.
        auto farOff = [](bool endCode) {
            // With a minimum code size of 8, clear is 256, end is 257 and the first free code is
            // 258. After the clear and the literal 7, each code equals the next free code, so
            // entry n is the previous string plus its own first pixel, n - 256 pixels long.
            CodePacker p;
            p.put(256, 9).put(7, 9);
            int width = 9;
            for (int next = 258; next < 4096; ++next) {
                p.put(next, width);
                // The width grows once the next code no longer fits: after code 511 is sent, 512
                // needs 10 bits. Growth stops at 12 bits.
                if (next + 1 >= (1 << width) && width < 12) ++width;
            }
            // Entry 4095 is 3839 pixels long, so 40000 repeats give about 153.6 million pixels.
            // Only the first pixel, the literal 7, lands on the 1 by 1 screen.
            for (int i = 0; i < 40000; ++i) p.put(4095, 12);
            if (endCode) p.put(257, 12);
            return p.bytes;
        };
        for (bool endCode : {true, false})
            put(f, endCode ? "image-65535x65535-far-off.gif" : "image-65535x65535-far-off-no-end.gif",
                screen(1, 1) + imageBlock(0, 0, 65535, 65535, 0, 8, farOff(endCode)) + trailer);
    }
    // A 4 by 3 image at (1,1) on a 3 by 2 screen, so only its 2 by 1 top-left corner is on the
    // screen.
    put(f, "image-larger-than-screen.gif",
        screen(3, 2) + imageBlock(1, 1, 4, 3, 0, 2, literals({1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3})) + trailer);
    // Offsets that a signed reading would take as negative.
    put(f, "offset-0x8000.gif", screen(4, 2) + imageBlock(0x8000, 0x8000, 2, 1, 0, 2, two) + trailer);
    // 0xFFFF is 65535 read as unsigned but -1 read as a signed 16-bit value, which would place the
    // image one column left of the screen.
    put(f, "offset-0xFFFF-left.gif", screen(4, 2) + imageBlock(0xFFFF, 0, 2, 1, 0, 2, two) + trailer);
    // control(0x09, 2) and control(0x08, 0) differ in the low flag bit, which in GIF marks a
    // transparent index. The opaque case also gives a 0xFFFF by 0xFFFF area starting at column
    // 0x8000, so the restored area runs far past the screen.
    put(f, "offset-0x8000-restore.gif",
        screen(4, 2) + control(0x09, 2) + imageBlock(0x8000, 0x8000, 2, 1, 0, 2, two) + trailer);
    put(f, "offset-0x8000-restore-opaque.gif",
        screen(4, 2) + control(0x08, 0) + imageBlock(0x8000, 0, 0xFFFF, 0xFFFF, 0, 2, two) + trailer);
    // Colour tables.
    put(f, "no-colour-table.gif", screen(4, 1, 0x00) + imageBlock(0, 0, 4, 1, 0, 2, four) + trailer);
    put(f, "global-table-2.gif", screen(4, 1, 0x80) + imageBlock(0, 0, 4, 1, 0, 2, literals({1, 0, 1, 1})) + trailer);
    put(f, "global-table-256.gif", screen(4, 1, 0x87) + imageBlock(0, 0, 4, 1, 0, 2, four) + trailer);
    put(f, "local-table-256-no-global.gif", screen(4, 1, 0x00) + imageBlock(0, 0, 4, 1, 0x87, 2, four) + trailer);
    // The file is 13 header bytes plus 100 of the 768 bytes that 256 three-byte entries need, so
    // it ends inside the global table.
    put(f, "global-table-cut.gif", screen(4, 1, 0x87).substr(0, 13 + 100));
    // The descriptor declares a 256-entry local table, but only table(20) follows before the file
    // ends.
    put(f, "local-table-cut.gif", screen(4, 1) + descriptor(0, 0, 4, 1, 0x87) + table(20));
    // Sub-blocks.
    put(f, "data-count-beyond-end.gif", screen(4, 1) + descriptor(0, 0, 4, 1) + '\x02' + '\xC8' + four.substr(0, 2));
    // The sub-block count of 0xFF (255) is again longer than what follows, but here all of four
    // follows, so its end code is reached before the file runs out.
    put(f, "data-count-beyond-end-with-end-code.gif", screen(4, 1) + descriptor(0, 0, 4, 1) + '\x02' + '\xFF' + four);
    // A zero count right after the code size, so no data at all comes before the trailer.
    put(f, "data-empty.gif", screen(4, 1) + descriptor(0, 0, 4, 1) + '\x02' + '\0' + trailer);
    // The first data byte sits in its own sub-block, then an extra zero-length block, then the
    // rest of the data: a terminator in the middle of the codes.
    put(f, "data-zero-block-mid-stream.gif",
        screen(4, 1) + descriptor(0, 0, 4, 1) + '\x02' + subBlocks(four.substr(0, 1), false) + '\0' +
            subBlocks(four.substr(1)) + trailer);
    // The count 0xFF promises 255 bytes, but only the seven bytes of "comment" follow, with no
    // image and no trailer.
    put(f, "extension-count-beyond-end.gif", screen(4, 1) + "\x21\xFE\xFF" + "comment");
    put(f, "extension-empty-comment.gif",
        screen(4, 1) + std::string("\x21\xFE\0", 3) + imageBlock(0, 0, 4, 1, 0, 2, four) + trailer);
    // An extension with an unknown label holds sub-blocks of 3 and 1 bytes and a terminator, which
    // a reader must skip to reach the image.
    put(f, "extension-unknown-label.gif",
        screen(4, 1) + std::string("\x21\x42\x03xyz\x01q\0", 9) + imageBlock(0, 0, 4, 1, 0, 2, four) + trailer);
    put(f, "graphic-control-cut.gif", screen(4, 1) + std::string("\x21\xF9\x04\x01", 4));
    put(f, "graphic-control-block-size-0.gif",
        screen(4, 1) + std::string("\x21\xF9\x00\x01\x00\x00\x02\x00", 8) + imageBlock(0, 0, 4, 1, 0, 2, four) + trailer);
    // Codes.
    put(f, "code-above-next-free.gif",
        screen(4, 1) + imageBlock(0, 0, 4, 1, 0, 2, CodePacker().put(4, 3).put(1, 3).put(7, 3).bytes) + trailer);
    // With a minimum code size of 2, the 3-bit codes 0 to 3 are literals, 4 clears, 5 ends and 6
    // is the first free code. The case above sends 7 after one literal, one past 6, the highest
    // code that can follow. Here the data opens with a literal and no clear.
    put(f, "first-code-not-clear.gif",
        screen(4, 1) + imageBlock(0, 0, 4, 1, 0, 2, CodePacker().put(1, 3).put(6, 3).put(2, 3).put(5, 3).bytes) + trailer);
    // 6 as the very first code names the entry being defined while no previous string exists to
    // define it from.
    put(f, "first-code-next-free.gif", screen(4, 1) + imageBlock(0, 0, 4, 1, 0, 2, CodePacker().put(6, 3).put(5, 3).bytes) + trailer);
    // 6 comes straight after a clear, when the table holds only literals and no previous string
    // exists.
    put(f, "clear-then-next-free.gif",
        screen(4, 1) + imageBlock(0, 0, 4, 1, 0, 2, CodePacker().put(1, 3).put(4, 3).put(6, 3).bytes) + trailer);
    put(f, "end-code-first.gif", screen(4, 1) + imageBlock(0, 0, 4, 1, 0, 2, CodePacker().put(5, 3).bytes) + trailer);
    {
        // Clear codes only, then nothing: the data ends with no end code.
        CodePacker p;
        // Forty 3-bit clears, 120 bits in all, and neither a pixel nor an end code.
        for (int i = 0; i < 40; ++i) p.put(4, 3);
        put(f, "clear-codes-only.gif", screen(4, 1) + imageBlock(0, 0, 4, 1, 0, 2, p.bytes) + trailer);
    }
    {
        // Each code the one being defined: every string one pixel longer
        // than the last, up to the full table and on with 12-bit codes.
        auto growing = [](int codes) {
            // After the clear and the literal 1, each code is the next free one, so entry n is n -
            // 4 pixels long. The width rises when the next free code reaches 1 << width, and once
            // the table is full, 4095 repeats.
            CodePacker p;
            p.put(4, 3).put(1, 3);
            int next = 6, width = 3;
            for (int i = 0; i < codes; ++i) {
                p.put(next < 4096 ? next : 4095, width);
                if (next < 4096) ++next;
                if (next >= (1 << width) && width < 12) ++width;
            }
            // The end code is sent at whatever width has been reached. With growing(400), the
            // total after the m-pixel string is m(m+1)/2: 65341 after 361 and 65703 after 362. The
            // 65536 pixels of the 64 by 1024 picture therefore end inside the 362-pixel string.
            p.put(5, width);
            return p.bytes;
        };
        // Ends inside a string, at the last pixel of the picture.
        put(f, "long-strings-unclipped.gif", screen(64, 1024) + imageBlock(0, 0, 64, 1024, 0, 2, growing(400)) + trailer);
        // Runs through the whole table on a screen that shows a corner of it.
        put(f, "long-strings-full-table-clipped.gif",
            screen(7, 5) + imageBlock(0, 0, 200, 65535, 0, 2, growing(4200)) + trailer);
    }
    // A restore area starting at (1,1) and 65535 by 65535 in size on a 4 by 2 screen, so the area
    // to clear runs past both edges.
    put(f, "restore-area-larger-than-screen.gif",
        screen(4, 2) + control(0x09, 2) + imageBlock(1, 1, 0xFFFF, 0xFFFF, 0, 2, two) + trailer);
    // Minimum code sizes.
    for (int m : {0, 1, 9, 12, 255})
        put(f, "minimum-code-size-" + std::to_string(m) + ".gif", screen(4, 1) + imageBlock(0, 0, 4, 1, 0, m, four) + trailer);
    // Structure.
    put(f, "missing-terminator.gif", screen(4, 1) + imageBlock(0, 0, 4, 1, 0, 2, four, false));
    // This case keeps the data terminator and leaves out only the final trailer; the case before
    // it also drops the terminator.
    put(f, "missing-trailer.gif", screen(4, 1) + imageBlock(0, 0, 4, 1, 0, 2, four));
    // The trailer comes first, so a reader that stops at the trailer finds no image.
    put(f, "trailer-before-image.gif", screen(4, 1) + trailer + imageBlock(0, 0, 4, 1, 0, 2, four));
    // One stray byte stands where a block introducer is expected.
    put(f, "stray-block-byte.gif", screen(4, 1) + "X" + imageBlock(0, 0, 4, 1, 0, 2, four) + trailer);
    // Only the first 4 descriptor bytes are present, and the file ends there.
    put(f, "descriptor-cut.gif", screen(4, 1) + descriptor(0, 0, 4, 1).substr(0, 4));
    // A well-formed first image is followed by one with minimum code size 9, raw bytes where
    // sub-blocks belong, and no trailer.
    put(f, "second-image-broken.gif",
        screen(4, 1) + imageBlock(0, 0, 4, 1, 0, 2, four) + imageBlock(0, 0, 4, 1, 0, 9, "\xFF\xFF") + "\x02\xFF");
    // Interlaced.
    put(f, "interlaced-1-row.gif", screen(4, 1) + imageBlock(0, 0, 4, 1, 0x40, 2, four) + trailer);
    // Nine interlaced rows on a 3-row screen. The passes write rows 0 and 8, then 4, then 2 and 6,
    // then 1, 3, 5 and 7, so only rows 0, 2 and 1 land on the screen.
    put(f, "interlaced-taller-than-screen.gif",
        screen(2, 3) + imageBlock(0, 0, 2, 9, 0x40, 2, literals({1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3})) + trailer);
}

// ---------------------------------------------------------------- WAV

void makeWavs() {
    using wav::chunk;
    using wav::fmtBody;
    using wav::le16;
    using wav::le32;
    using wav::riff;
    const std::string f = "wav/hostile";
    truncations(f, "wav/ulaw-8000.wav", "ulaw-8000", ".wav");
    truncations(f, "wav/list-and-cue-before-data.wav", "list-and-cue", ".wav");
    {
        // Cuts inside the header of a real file: RIFF length, the fmt length,
        // the fmt body, the fact chunk, the data length, the first sample.
        std::string whole = readAll(inputRoot + "/wav/ulaw-8000.wav");
        // Each offset is the number of bytes kept, so the file ends exactly there. A missing
        // source gives empty cuts and a counted failure.
        for (int at : {6, 14, 18, 30, 44, 52, 56, 59})
            put(f, "cut-ulaw-8000-at-" + std::to_string(at) + ".wav", whole.substr(0, at));
        std::string listed = readAll(inputRoot + "/wav/list-and-cue-before-data.wav");
        put(f, "cut-list-and-cue-at-70.wav", listed.substr(0, 70));
    }
    put(f, "empty.wav", "");

    // Eight 16-bit frames at 8012 Hz: nothing to resample.
    const std::string samples = wav::samples16({0, 1000, -1000, 32767, -32768, 5, -5, 200});
    // The format is mono 16-bit at 8012 Hz with block align 2, which matches the eight 2-byte
    // samples. withRiffLength and withFormat pair other headers with this same 16-byte data chunk.
    const std::string fmt = chunk("fmt ", fmtBody(1, 8012, 2, 16));
    const std::string data = chunk("data", samples);
    // The RIFF length is written as given, not computed: 0, 1 and 0xFFFFFFFF, against the real
    // size of the chunks that follow.
    auto withRiffLength = [&](std::uint32_t length) { return "RIFF" + le32(length) + "WAVE" + fmt + data; };
    put(f, "riff-length-0.wav", withRiffLength(0));
    put(f, "riff-length-1.wav", withRiffLength(1));
    put(f, "riff-length-max.wav", withRiffLength(0xFFFFFFFF));
    put(f, "no-riff-header.wav", "WAVE" + fmt + data);
    // Only the form type differs: WAVX stands where WAVE is expected.
    put(f, "no-wave.wav", "RIFF" + le32(36) + "WAVX" + fmt + data);
    put(f, "no-fmt.wav", riff(data));
    put(f, "no-data.wav", riff(fmt));
    put(f, "data-before-fmt.wav", riff(data + fmt));
    // A second fmt chunk, with 2 channels at 22050 Hz, comes before the data and disagrees with
    // the first.
    put(f, "two-fmt.wav", riff(fmt + chunk("fmt ", fmtBody(2, 22050, 4, 16)) + data));
    // The format chunk.
    put(f, "fmt-0-bytes.wav", riff(chunk("fmt ", "") + data));
    // 15 bytes is one short of the 16-byte body that fmtBody makes; the 17-byte cases add one byte
    // to it.
    put(f, "fmt-15-bytes.wav", riff(chunk("fmt ", fmtBody(1, 8012, 2, 16).substr(0, 15)) + data));
    // The 17-byte body is odd, and the two cases differ only in the pad byte that RIFF puts after
    // an odd-sized chunk.
    put(f, "fmt-17-bytes-padded.wav", riff(chunk("fmt ", fmtBody(1, 8012, 2, 16) + "x") + data));
    put(f, "fmt-17-bytes-unpadded.wav", riff(chunk("fmt ", fmtBody(1, 8012, 2, 16) + "x", false) + data));
    // Tag 0xFFFE with a declared 22-byte extension: 16 + 2 + 22 = 40 bytes, with filler where the
    // extensible fields belong.
    put(f, "fmt-40-bytes.wav", riff(chunk("fmt ", fmtBody(1, 8012, 2, 16, 0xFFFE) + le16(22) + std::string(22, 'e')) + data));
    // Both fmt lengths are written by hand: 0xFFFFFFFF and 0x1000 (4096), against the 16 bytes
    // actually present, so the declared chunk swallows the data chunk that follows.
    put(f, "fmt-length-max.wav", riff("fmt " + le32(0xFFFFFFFF) + fmtBody(1, 8012, 2, 16) + data));
    put(f, "fmt-length-past-end.wav", riff("fmt " + le32(0x1000) + fmtBody(1, 8012, 2, 16) + data));
    // Every case built with this lambda keeps the same 16-byte data chunk, so the declared frame
    // size need not divide it. Block align 3 gives 5 frames and 1 byte over.
    auto withFormat = [&](unsigned channels, std::int32_t rate, unsigned align, unsigned bits) {
        return riff(chunk("fmt ", fmtBody(channels, rate, align, bits)) + data);
    };
    put(f, "channels-0.wav", withFormat(0, 8012, 2, 16));
    // 65535 channels with an align of 65535 or of 1; an align of 1 is less than one byte per
    // channel.
    put(f, "channels-65535.wav", withFormat(65535, 8012, 65535, 16));
    put(f, "channels-65535-align-1.wav", withFormat(65535, 8012, 1, 16));
    put(f, "block-align-0.wav", withFormat(1, 8012, 0, 16));
    put(f, "block-align-below-channels.wav", withFormat(2, 8012, 1, 8));
    put(f, "block-align-3.wav", withFormat(1, 8012, 3, 16));
    put(f, "block-align-65535.wav", withFormat(1, 8012, 65535, 16));
    put(f, "bits-0.wav", withFormat(1, 8012, 2, 0));
    put(f, "bits-1.wav", withFormat(1, 8012, 2, 1));
    // 64 bits with an align of 8 makes two frames of the 16 data bytes.
    put(f, "bits-64.wav", withFormat(1, 8012, 8, 64));
    // Codings: the tag, the extensible format's sub-format and the width,
    // against the frame's bytes.
    auto withBody = [&](const std::string& body, const std::string& frames) {
        return riff(chunk("fmt ", body) + chunk("data", frames));
    };
    // An extensible body for 1 channel at 8012 Hz, align 2 and 16 bits. Its fifth argument is the
    // sub-format: 1 here, and 0xFFFE in the case that names the extensible tag as its own
    // sub-format.
    const std::string guid = wav::extensibleFmtBody(1, 8012, 2, 16, 1, 16);
    put(f, "extensible-pcm-16.wav", withBody(guid, samples));
    // Tag 0xFFFE with an extension size of 0, 18 bytes in all, so none of the extensible fields
    // are present.
    put(f, "extensible-fmt-18-bytes.wav", withBody(fmtBody(1, 8012, 2, 16, 0xFFFE) + le16(0), samples));
    // The extensible body is cut at 39 bytes, one short of its full 40.
    put(f, "extensible-fmt-39-bytes.wav", withBody(guid.substr(0, 39), samples));
    put(f, "extensible-sub-format-extensible.wav", withBody(wav::extensibleFmtBody(1, 8012, 2, 16, 0xFFFE, 16), samples));
    // 1-bit samples with a 1-byte align, over the same 16 bytes of 16-bit samples.
    put(f, "bits-1-align-1.wav", withBody(fmtBody(1, 8012, 1, 1), samples));
    put(f, "bits-9.wav", withFormat(1, 8012, 2, 9));
    put(f, "bits-24-align-4.wav", withFormat(1, 8012, 4, 24));
    // Tags 3 (floating point) and 6 (A-law) are each declared here with 16-bit samples.
    put(f, "float-16-bits.wav", withBody(fmtBody(1, 8012, 2, 16, 3), samples));
    put(f, "alaw-16-bits.wav", withBody(fmtBody(1, 8012, 2, 16, 6), samples));
    // NaN of both signs, the infinities, values far outside -1..1 and the
    // smallest subnormals.
    const std::uint32_t floats[] = {0x7FC00000, 0xFFC00001, 0x7F800000, 0xFF800000,
                                    0x7149F2CA, 0xF149F2CA, 0x00000001, 0x80000001};
    std::string floatFrames;
    for (std::uint32_t bits : floats) floatFrames += le32(bits);
    // Eight 4-byte floats with tag 3, 32 bits and align 4.
    put(f, "float-nan-inf.wav", withBody(fmtBody(1, 8012, 4, 32, 3), floatFrames));
    // And doubles next to the edges of the 16-bit range and of a step.
    const std::uint64_t doubles[] = {0x7FF8000000000000, 0xFFF0000000000000, 0x7FF0000000000000,
                                     0x8000000000000001, 0x3FEFFFFFFFFFFFFF, 0xBFF0000000000001,
                                     0x3F00000000000000, 0xBEFFFFFFFFFFFFFF};
    std::string doubleFrames;
    // Each 8-byte value is written low word first, each word little-endian, so the whole double is
    // little-endian.
    for (std::uint64_t bits : doubles)
        doubleFrames += le32(static_cast<std::uint32_t>(bits)) + le32(static_cast<std::uint32_t>(bits >> 32));
    put(f, "double-nan-inf.wav", withBody(fmtBody(1, 8012, 8, 64, 3), doubleFrames));
    // The rate argument is signed, so 0, -8012, INT32_MIN, 1 and 0x7FFFFFFF are all written into
    // the header as given.
    put(f, "rate-0.wav", withFormat(1, 0, 2, 16));
    put(f, "rate-negative.wav", withFormat(1, -8012, 2, 16));
    put(f, "rate-min-negative.wav", withFormat(1, INT32_MIN, 2, 16));
    put(f, "rate-1.wav", withFormat(1, 1, 2, 16));
    put(f, "rate-huge.wav", withFormat(1, 0x7FFFFFFF, 2, 16));
    // The data chunk.
    const std::string head = riff(fmt);
    auto withDataLength = [&](std::uint32_t length, const std::string& body) { return head + "data" + le32(length) + body; };
    put(f, "data-length-0.wav", withDataLength(0, ""));
    // 8-bit mono with one sample byte followed by its pad byte: an odd-length data chunk laid out
    // correctly.
    put(f, "data-length-1.wav", riff(chunk("fmt ", fmtBody(1, 8012, 1, 8))) + "data" + le32(1) + "\x90" + '\0');
    // 5 bytes is two and a half 16-bit frames, followed by a pad byte.
    put(f, "data-length-odd.wav", withDataLength(5, samples.substr(0, 5)) + '\0');
    // 0x80000000 is 2^31, negative when read as a signed 32-bit length. This case, like the two
    // lengths after it, claims more than the 16 bytes present.
    put(f, "data-length-2GB.wav", withDataLength(0x80000000, samples));
    put(f, "data-length-max.wav", withDataLength(0xFFFFFFFF, samples));
    put(f, "data-length-beyond-file.wav", withDataLength(100, samples));
    // The file ends one byte into the data length field.
    put(f, "data-length-cut.wav", head + "data\x10");
    // Chunks between fmt and data.
    put(f, "chunk-past-end-before-data.wav", riff(fmt + "LIST" + le32(0x7FFFFFF0) + "INFO" + data));
    put(f, "chunk-past-end-no-data.wav", riff(fmt + "LIST" + le32(0x7FFFFFF0) + "INFO"));
    // A 3-byte chunk with and without its pad byte. In the unpadded file the data header starts
    // one byte earlier than a padded layout would put it.
    put(f, "odd-chunk-padded.wav", riff(fmt + chunk("junk", "abc") + data));
    put(f, "odd-chunk-unpadded.wav", riff(fmt + chunk("junk", "abc", false) + data));
    // The word data appears inside a LIST body, in a 6-byte ICMT entry reading xdata!, before the
    // real data chunk.
    put(f, "data-spelled-in-list.wav", riff(fmt + chunk("LIST", "INFOICMT\x06\0\0\0xdata!") + data));
    // Stereo with a partial last frame; 8-bit stereo to be resampled.
    put(f, "stereo-partial-frame.wav", riff(chunk("fmt ", fmtBody(2, 8012, 4, 16)) + chunk("data", samples.substr(0, 6))));
    // 41 bytes of 8-bit stereo at 11025 Hz make 20 frames and one byte left over, which the test
    // expects resampled to 8012 Hz.
    put(f, "stereo-u8-11025-odd.wav",
        riff(chunk("fmt ", fmtBody(2, 11025, 2, 8)) + chunk("data", std::string(41, '\x50'))));
}

}  // namespace

int main(int argc, char** argv) {
    // The exit status is 2 for wrong usage, 1 when any read or write failed and 0 otherwise.
    if (argc < 2) {
        std::cerr << "usage: make_hostile_corpus TESTS_DATA_DIR [OUTPUT_DATA_DIR]\n";
        return 2;
    }
    inputRoot = argv[1];
    outputRoot = argc > 2 ? argv[2] : argv[1];
    // mkdir makes one level at a time, so each parent comes before its hostile folder. Its result
    // is ignored, so existing folders are fine, and a folder that could not be made shows up as a
    // failed write.
    for (const char* folder : {"/gif", "/gif/hostile", "/wav", "/wav/hostile"}) mkdir((outputRoot + folder).c_str(), 0755);
    makeGifs();
    makeWavs();
    return failures == 0 ? 0 : 1;
}

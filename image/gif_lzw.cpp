// GIF's LZW coder. The decoder reads codes in place from the loaded file and
// copies strings it has already laid down where it can; the encoder keeps
// its strings in a hashed table and its codes in one sub-block buffer.
#include "image/gif_lzw.h"

#include <cstring>

#include "support/files.h"
#include "support/memory.h"

namespace {

// ---------------------------------------------------------------- decoding

constexpr std::int32_t largestRow = 65536;  // an image row's pixels, at most
constexpr std::int32_t wordBytes = 8;

// The mask of each code width.
constexpr std::uint32_t codeMask[gif::largestCodeBits + 1] = {0x0,  0x1,  0x3,   0x7,   0xF,   0x1F,  0x3F,
                                                              0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

// The data sub-blocks of one image, taken in place from the loaded file.
class SubBlocks {
public:
    struct Block {
        const std::uint8_t* bytes;
        std::int32_t count;  // 0: the data has ended
    };

    explicit SubBlocks(MemoryFile& file) : source(file) {}

    // A count byte of 0 ends the data; a count that runs past the file's end
    // gives the bytes that are there, and the data ends after them.
    Block next() {
        if (ended) return {nullptr, 0};
        std::int32_t count = source.readByte();
        if (count == gif::blockTerminator) {
            ended = true;
            return {nullptr, 0};
        }
        if (count > source.remaining()) {
            ended = true;
            count = source.remaining();
            if (count == 0) return {nullptr, 0};
        }
        const std::uint8_t* bytes = source.skip(count);
        return {bytes, bytes != nullptr ? count : 0};
    }

private:
    MemoryFile& source;
    bool ended = false;
};

// Codes taken least significant bit first across the data sub-blocks.
class CodeReader {
public:
    explicit CodeReader(MemoryFile& file) : blocks(file) {}

    // Makes sure that at least bits bits are held; false when the data has
    // ended first.
    bool fill(std::int32_t bits) {
        while (held < bits) {
            if (blockLeft == 0) {
                SubBlocks::Block next = blocks.next();
                if (next.count == 0) return false;
                block = next.bytes;
                blockLeft = next.count;
            }
            accumulator |= static_cast<std::uint64_t>(*block++) << held;
            --blockLeft;
            held += 8;
        }
        return true;
    }

    // The next code; fill() must have said there are enough bits.
    std::int32_t take(std::int32_t bits) {
        std::int32_t code = static_cast<std::int32_t>(accumulator & codeMask[bits]);
        accumulator >>= bits;
        held -= bits;
        return code;
    }

private:
    SubBlocks blocks;
    const std::uint8_t* block = nullptr;
    std::int32_t blockLeft = 0;
    std::uint64_t accumulator = 0;
    std::int32_t held = 0;
};

// The rows of the image in file order, interlaced or not.
class RowWalk {
public:
    RowWalk(std::int32_t height, bool interlaced) : height(height), interlaced(interlaced) {}
    // The image row that comes next; false when the last one is done.
    bool next() {
        if (++rowsDone >= height) return false;
        if (interlaced) {
            nextInterlacedRow(offset, pass, height);
        } else {
            ++offset;
        }
        return true;
    }
    bool finished() const { return rowsDone >= height; }
    std::int32_t row() const { return offset; }

private:
    const std::int32_t height;
    const bool interlaced;
    std::int32_t rowsDone = 0;
    std::int32_t offset = 0;
    std::int32_t pass = 0;
};

// The string of code, in order, at out: copied from where it lies, or
// spelt through the table, last pixel first.
inline void spell(std::int32_t code, std::int32_t length, const std::uint8_t* from, std::int32_t clearCode,
                  const std::uint8_t* suffixTable, const std::uint16_t* prefixTable, std::uint8_t* out) {
    if (from != nullptr) {
        std::memcpy(out, from, static_cast<std::size_t>(length));
        return;
    }
    std::uint8_t* at = out + length - 1;
    while (code >= clearCode) {
        *at-- = suffixTable[code];
        code = prefixTable[code];
    }
    *at = static_cast<std::uint8_t>(code);
}

// Where decoded pixels go when the image does not land whole and unmasked:
// rows of the image in file order, each clipped to the part that lies on the
// picture. Runs that land off the picture are only counted.
class PixelSink {
public:
    PixelSink(RasterImage& image, const GifImageArea& area, std::int32_t visibleWidth)
        : picture(image), area(area), visibleWidth(visibleWidth), rows(area.height, area.interlaced) {
        startRow();
    }

    bool finished() const { return rows.finished(); }

    // Lays down the string of code (from the table, last pixel first), then
    // extra when it is a pixel. Its pixels are looked up only when some of
    // them land on the picture.
    void putString(std::int32_t code, std::int32_t length, std::int32_t extra, std::int32_t clearCode,
                   const std::uint8_t* suffixTable, const std::uint16_t* prefixTable, std::uint8_t* string) {
        const std::int32_t total = length + (extra >= 0 ? 1 : 0);
        bool spelt = false;
        for (std::int32_t at = 0; at < total && !finished();) {
            if (row == nullptr || column >= visibleWidth) {
                // The rest of this row lies off the picture.
                std::int32_t run = area.width - column < total - at ? area.width - column : total - at;
                at += run;
                column += run;
                if (column == area.width) endRow();
                continue;
            }
            if (!spelt) {
                spell(code, length, nullptr, clearCode, suffixTable, prefixTable, string);
                if (extra >= 0) string[length] = static_cast<std::uint8_t>(extra);
                spelt = true;
            }
            std::uint8_t pixel = string[at++];
            if (pixel != area.keepIndex) row[column] = pixel;
            if (++column == area.width) endRow();
        }
    }

private:
    void endRow() {
        column = 0;
        if (rows.next()) startRow();
    }

    void startRow() {
        std::int32_t y = area.top + rows.row();
        row = (visibleWidth > 0 && y < picture.height) ? picture.pixelAddress(area.left, y) : nullptr;
    }

    RasterImage& picture;
    const GifImageArea area;
    const std::int32_t visibleWidth;
    RowWalk rows;
    std::uint8_t* row = nullptr;
    std::int32_t column = 0;
};

// The next-code bookkeeping of the decoder.
struct CodeTable {
    explicit CodeTable(std::int32_t minimumBits)
        : minimumBits(minimumBits), clearCode(1 << minimumBits), endCode(clearCode + 1) {
        reset();
    }
    void reset() {
        nextCode = clearCode + 2;
        codeBits = minimumBits + 1;
        codeLimit = 1 << codeBits;
    }
    // After an entry went in at nextCode.
    void grow() {
        ++nextCode;
        if (nextCode >= codeLimit && codeBits < gif::largestCodeBits) {
            ++codeBits;
            codeLimit <<= 1;
        }
    }
    std::int32_t minimumBits, clearCode, endCode;
    std::int32_t nextCode = 0, codeBits = 0, codeLimit = 0;
};

// What a code asks for.
enum class Step { string, end, broken };

// Reads the next code and takes a clear code in its stride. For a string,
// spelt is the code whose string it begins with and repeatsFirst tells
// whether that string's first pixel follows (the code being defined by this
// very step).
inline Step nextStep(CodeReader& codes, CodeTable& table, std::int32_t& previous, std::int32_t& code,
                     std::int32_t& spelt, bool& repeatsFirst) {
    for (;;) {
        if (!codes.fill(table.codeBits)) return Step::broken;
        code = codes.take(table.codeBits);
        if (code < table.clearCode) break;
        if (code == table.clearCode) {
            table.reset();
            previous = -1;
            continue;
        }
        if (code == table.endCode) return Step::end;
        if (code > table.nextCode) return Step::broken;
        break;
    }
    spelt = code;
    repeatsFirst = code == table.nextCode;
    if (repeatsFirst) {
        if (previous < 0) return Step::broken;
        spelt = previous;
    }
    return Step::string;
}

inline void copyWord(std::uint8_t* to, const std::uint8_t* from) {
    std::uint64_t word;
    std::memcpy(&word, from, wordBytes);
    std::memcpy(to, &word, wordBytes);
}

// Copies n bytes that lie wholly before to (or in another row) in whole
// words, which may write up to 7 bytes past n and read up to 7 past the
// source's n.
inline void copyWords(std::uint8_t* to, const std::uint8_t* from, std::int32_t n) {
    copyWord(to, from);
    if (n <= wordBytes) [[likely]] return;
    for (std::int32_t done = wordBytes; done < n; done += wordBytes) copyWord(to + done, from + done);
}

// ---------------------------------------------------------------- encoding

constexpr std::int32_t encoderMinimumCodeSize = 8;
constexpr std::int32_t encoderClearCode = 1 << encoderMinimumCodeSize;
constexpr std::int32_t encoderEndCode = encoderClearCode + 1;
constexpr std::int32_t encoderFirstFreeCode = encoderClearCode + 2;
constexpr std::int32_t largestCode = gif::codeCount - 1;
constexpr std::int32_t fullBlock = 254;  // complete bytes that make a sub-block go out

constexpr std::uint32_t slotMask = GifEncoderState::slotCount - 1;
constexpr std::int32_t codeFieldBits = gif::largestCodeBits;
constexpr std::uint32_t codeFieldMask = (1u << codeFieldBits) - 1;

// The string key (prefix code e, pixel c) and its first slot: the pixel in
// the high byte spreads the strings of one prefix over the table.
inline std::uint32_t stringKey(std::int32_t e, std::int32_t c) {
    return (static_cast<std::uint32_t>(e) << 8) | static_cast<std::uint32_t>(c);
}
inline std::uint32_t firstSlot(std::int32_t e, std::int32_t c) {
    return ((static_cast<std::uint32_t>(c) << 8) ^ static_cast<std::uint32_t>(e)) & slotMask;
}

// One sub-block: its count byte, then its bytes; a count of 0 is the
// terminator alone.
void writeSubBlock(OutputFile& file, const std::uint8_t* bytes, std::int32_t count) {
    file.writeByte(count & 0xFF);
    if (count > 0) file.write(bytes, count);
}

// Packs codes least significant bit first and sends out a sub-block once at
// least 254 bytes of it are complete.
class CodeWriter {
public:
    CodeWriter(std::uint8_t* buffer, OutputFile& file) : buffer(buffer), file(file) {}

    std::int32_t width = encoderMinimumCodeSize + 1;

    // The code goes in at bit r of byte p; the bytes beyond it become 0, so
    // the next code can be or-ed in.
    void put(std::int32_t code) {
        std::int32_t p = bitCount >> 3;
        if (p >= fullBlock) {
            writeSubBlock(file, buffer, p);
            buffer[0] = buffer[p];
            bitCount &= 7;
            p = 0;
        }
        std::int32_t r = bitCount & 7;
        std::uint32_t value = (static_cast<std::uint32_t>(code) << r) | buffer[p];
        buffer[p] = static_cast<std::uint8_t>(value);
        buffer[p + 1] = static_cast<std::uint8_t>(value >> 8);
        if (r != 0) buffer[p + 2] = static_cast<std::uint8_t>(value >> 16);
        bitCount += width;
    }

    // What is left, the last byte partial, as sub-blocks of at most 255
    // bytes (up to 256 can be left), then the terminator.
    void finish() {
        if (bitCount > 0) {
            std::int32_t bytes = (bitCount + 7) / 8;
            if (bytes > gif::largestSubBlock) {
                writeSubBlock(file, buffer, gif::largestSubBlock);
                std::memmove(buffer, buffer + gif::largestSubBlock, static_cast<std::size_t>(bytes - gif::largestSubBlock));
                bytes -= gif::largestSubBlock;
            }
            writeSubBlock(file, buffer, bytes);
        }
        writeSubBlock(file, buffer, 0);
    }

private:
    std::uint8_t* const buffer;
    OutputFile& file;
    std::int32_t bitCount = 0;
};

// The codes of the picture's pixels, rows in interlace order, after the
// first clear code up to the last string's code. Inlined into its one
// caller, so that the writer's counters stay in registers.
[[gnu::always_inline]] inline void encodePixels(RasterImage& picture, GifEncoderState& state, CodeWriter& out) {
    std::uint32_t* const slots = state.stringSlots;
    std::uint16_t* const slotOfCode = state.slotOfCode;
    std::int32_t codeLimit = 1 << out.width;
    std::int32_t nextCode = encoderFirstFreeCode;

    std::int32_t pass = 0;
    std::int32_t rowOffset = 0;
    std::int32_t current = -1;  // the string code e
    for (std::int32_t rowsDone = 0; rowsDone < picture.height; ++rowsDone) {
        const std::uint8_t* in = picture.pixelAddress(0, rowOffset);
        const std::uint8_t* rowEnd = in + picture.width;
        if (current < 0) current = *in++;
        while (in != rowEnd) {
            std::int32_t c = *in++;
            const std::uint32_t key = stringKey(current, c);
            std::uint32_t slot = firstSlot(current, c);
            std::uint32_t entry;
            while ((entry = slots[slot]) != 0 && (entry >> codeFieldBits) != key) slot = (slot + 1) & slotMask;
            if (entry != 0) {
                current = static_cast<std::int32_t>(entry & codeFieldMask);
                continue;
            }
            out.put(current);
            std::int32_t assigned = largestCode + 1;  // the value a full table compares
            if (nextCode <= largestCode) {
                slots[slot] = (key << codeFieldBits) | static_cast<std::uint32_t>(nextCode);
                slotOfCode[nextCode] = static_cast<std::uint16_t>(slot);
                assigned = nextCode++;
            }
            if (assigned == codeLimit) {
                if (out.width < gif::largestCodeBits) {
                    ++out.width;
                    codeLimit <<= 1;
                } else {
                    // A new table: empty the slots of this one's codes.
                    out.put(encoderClearCode);
                    for (std::int32_t code = encoderFirstFreeCode; code < nextCode; ++code)
                        slots[slotOfCode[code]] = 0;
                    out.width = encoderMinimumCodeSize + 1;
                    codeLimit = 1 << out.width;
                    nextCode = encoderFirstFreeCode;
                }
            }
            current = c;
        }
        if (rowsDone + 1 == picture.height) break;
        nextInterlacedRow(rowOffset, pass, picture.height);
    }
    out.put(current);
}

}  // namespace

// The decoder's tables, one block.
struct GifLzwDecoder::Tables {
    std::uint16_t prefix[gif::codeCount];
    std::uint16_t length[gif::codeCount];  // pixels in each entry's string
    std::uint8_t suffix[gif::codeCount];
    std::uint8_t first[gif::codeCount];  // the first pixel of each entry's string
    // Where each entry's string lies whole in the picture, or null.
    std::uint8_t* start[gif::codeCount];
    // One string spelt out, and a spare word for the pixel a code adds.
    std::uint8_t string[gif::codeCount + wordBytes];
    // The row being decoded as it was before, put back where decoding stops
    // inside it.
    std::uint8_t rowBefore[largestRow];
};

// ---------------------------------------------------------------- the decoder

GifLzwDecoder::~GifLzwDecoder() { freeIfSet(tables); }

bool GifLzwDecoder::allocate() {
    tables = static_cast<Tables*>(allocZeroed(sizeof(Tables)));
    return tables != nullptr;
}

bool GifLzwDecoder::decode(MemoryFile& source, std::int32_t minimumBits, RasterImage& picture,
                           const GifImageArea& area) {
    std::int32_t room = picture.width - area.left;
    std::int32_t visibleWidth = room <= 0 ? 0 : (area.width < room ? area.width : room);
    bool whole = area.keepIndex < 0 && visibleWidth == area.width && area.top + area.height <= picture.height;
    if (whole) return decodeWhole(source, minimumBits, picture, area);
    return decodeClipped(source, minimumBits, picture, area, visibleWidth);
}

// Every row lands whole on the picture and every pixel stays as decoded, so
// a table entry's string can be copied from where it was laid down before:
// an entry is the previous code's string and the pixel after it, which lie
// together wherever they were written in one row. An entry written across
// rows is spelt through the table once, and copied from there on. The
// state lives in locals, few enough to stay in registers.
bool GifLzwDecoder::decodeWhole(MemoryFile& source, std::int32_t minimumBits, RasterImage& picture,
                                const GifImageArea& area) {
    Tables* const t = tables;
    const std::int32_t clearCode = 1 << minimumBits;
    for (std::int32_t i = 0; i < clearCode; ++i) {
        t->length[i] = 1;
        t->start[i] = nullptr;
    }

    SubBlocks blocks(source);
    const std::uint8_t* in = nullptr;
    std::int32_t inLeft = 0;
    std::uint64_t bits = 0;
    std::int32_t held = 0;

    std::int32_t nextCode = clearCode + 2;
    std::int32_t codeBits = minimumBits + 1;

    // Whole words are copied only where the row has room for them past the
    // string, and are read only from rows that lie at least a word before
    // the pixel block's end; wordLimit is the row's start in a row that
    // does not.
    const std::uint8_t* const blockEnd = picture.pixels + picture.totalSize;
    RowWalk rows(area.height, area.interlaced);
    std::uint8_t* rowStart = nullptr;
    std::uint8_t* rowLimit = nullptr;
    std::uint8_t* wordLimit = nullptr;
    std::uint8_t* cursor = nullptr;
    std::uint8_t* previousStart = nullptr;  // where the previous string lies, when just before cursor in this row
    auto startRow = [&]() {
        rowStart = picture.pixelAddress(area.left, area.top + rows.row());
        rowLimit = rowStart + area.width;
        wordLimit = blockEnd - rowLimit >= wordBytes ? rowLimit : rowStart;
        std::memcpy(t->rowBefore, rowStart, static_cast<std::size_t>(area.width));
        cursor = rowStart;
        previousStart = nullptr;
    };
    // Decoding stopped inside the row: what lies past the last pixel is put
    // back as it was (whole-word copies may have run into it).
    auto stop = [&](bool result) {
        std::memcpy(cursor, t->rowBefore + (cursor - rowStart), static_cast<std::size_t>(rowLimit - cursor));
        return result;
    };
    startRow();

    std::int32_t previous = -1;
    for (;;) {
        // Whole bytes up to 63 bits: up to four codes per word taken.
        if (held < codeBits) {
            if (inLeft >= wordBytes) [[likely]] {
                bits |= gif::readLe64(in) << held;
                std::int32_t taken = (63 - held) >> 3;
                in += taken;
                inLeft -= taken;
                held += taken << 3;
            } else {
                while (held < codeBits) {
                    if (inLeft == 0) {
                        SubBlocks::Block next = blocks.next();
                        if (next.count == 0) return stop(false);
                        in = next.bytes;
                        inLeft = next.count;
                    }
                    bits |= static_cast<std::uint64_t>(*in++) << held;
                    --inLeft;
                    held += 8;
                }
            }
        }
        std::int32_t code = static_cast<std::int32_t>(bits & codeMask[codeBits]);
        bits >>= codeBits;
        held -= codeBits;

        std::int32_t spelt = code;
        std::int32_t extra = 0;  // 1: the spelt string's first pixel follows it
        if (code >= clearCode) {
            if (code > clearCode + 1) {
                if (code > nextCode) return stop(false);
                if (code == nextCode) {
                    // Being defined by this very code: the previous string
                    // and its own first pixel.
                    if (previous < 0) return stop(false);
                    spelt = previous;
                    extra = 1;
                }
            } else if (code == clearCode) {
                nextCode = clearCode + 2;
                codeBits = minimumBits + 1;
                previous = -1;
                continue;
            } else {
                return stop(true);
            }
        }
        std::int32_t length = t->length[spelt];
        std::uint8_t* out = cursor;
        std::uint8_t* entryStart = previousStart;
        if (out + length + wordBytes <= wordLimit) [[likely]] {
            // The string and a word past it fit in the row, so the row does
            // not end here.
            if (std::uint8_t* from = t->start[spelt]; from != nullptr) [[likely]] {
                copyWords(out, from, length);
            } else {
                spell(spelt, length, nullptr, clearCode, t->suffix, t->prefix, out);
                t->start[spelt] = out;
            }
            out[length] = out[0];  // past the string unless extra: overwritten next
            previousStart = out;
            cursor = out + length + extra;
        } else {
            // Near or across the end of the row: spelt out first, then laid
            // down row by row.
            std::int32_t total = length + extra;
            bool inWordRow = total <= rowLimit - out && wordLimit == rowLimit;
            spell(spelt, length, t->start[spelt], clearCode, t->suffix, t->prefix, t->string);
            t->string[length] = t->string[0];
            const std::uint8_t* pixels = t->string;
            for (std::int32_t left = total;;) {
                std::int32_t room = static_cast<std::int32_t>(rowLimit - cursor);
                std::int32_t run = room < left ? room : left;
                std::memcpy(cursor, pixels, static_cast<std::size_t>(run));
                cursor += run;
                pixels += run;
                left -= run;
                if (cursor == rowLimit) {
                    if (!rows.next()) return true;
                    startRow();
                }
                if (left == 0) break;
            }
            previousStart = inWordRow && cursor != rowStart ? out : nullptr;
        }
        if (previous >= 0 && nextCode < gif::codeCount) {
            t->prefix[nextCode] = static_cast<std::uint16_t>(previous);
            t->suffix[nextCode] = *out;
            t->length[nextCode] = static_cast<std::uint16_t>(t->length[previous] + 1);
            t->start[nextCode] = entryStart;
            if (++nextCode > static_cast<std::int32_t>(codeMask[codeBits]) && codeBits < gif::largestCodeBits)
                ++codeBits;
        }
        previous = code;
    }
}

// The general way, for an image that is clipped or keeps what lies beneath
// some of its pixels: each string is spelt through the table where it lands
// on the picture, and only counted where it does not.
bool GifLzwDecoder::decodeClipped(MemoryFile& source, std::int32_t minimumBits, RasterImage& picture,
                                  const GifImageArea& area, std::int32_t visibleWidth) {
    std::uint16_t* const prefixTable = tables->prefix;
    std::uint16_t* const lengthTable = tables->length;
    std::uint8_t* const suffixTable = tables->suffix;
    std::uint8_t* const firstTable = tables->first;
    CodeReader codes(source);
    CodeTable table(minimumBits);
    PixelSink sink(picture, area, visibleWidth);
    for (std::int32_t i = 0; i < table.clearCode; ++i) {
        lengthTable[i] = 1;
        firstTable[i] = static_cast<std::uint8_t>(i);
    }
    std::int32_t previous = -1;
    for (;;) {
        std::int32_t code, spelt;
        bool repeatsFirst;
        Step step = nextStep(codes, table, previous, code, spelt, repeatsFirst);
        if (step != Step::string) return step == Step::end;
        std::int32_t first = firstTable[spelt];
        sink.putString(spelt, lengthTable[spelt], repeatsFirst ? first : -1, table.clearCode, suffixTable, prefixTable,
                       tables->string);
        if (previous >= 0 && table.nextCode < gif::codeCount) {
            std::int32_t entry = table.nextCode;
            prefixTable[entry] = static_cast<std::uint16_t>(previous);
            suffixTable[entry] = static_cast<std::uint8_t>(first);
            lengthTable[entry] = static_cast<std::uint16_t>(lengthTable[previous] + 1);
            firstTable[entry] = firstTable[previous];
            table.grow();
        }
        if (sink.finished()) return true;
        previous = code;
    }
}

// ---------------------------------------------------------------- the encoder

void encodeGifImageData(RasterImage& picture, GifEncoderState& state, OutputFile& file) {
    file.writeByte(encoderMinimumCodeSize);
    CodeWriter out(state.outBuffer, file);
    out.put(encoderClearCode);
    if (picture.pixels != nullptr && picture.width > 0 && picture.height > 0) encodePixels(picture, state, out);
    // The width is tested only when a code is assigned, so the end code goes
    // out at the width of the code before it.
    out.put(encoderEndCode);
    out.finish();
}

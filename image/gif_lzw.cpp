// GIF's LZW coder. The decoder reads codes in place from the loaded file and
// copies strings it has already laid down where it can; the encoder keeps
// its strings in a hashed table and its codes in one sub-block buffer.
#include "image/gif_lzw.h"

#include <cstring>

#include "support/files.h"
#include "support/memory.h"

namespace {

// ---------------------------------------------------------------- decoding

constexpr std::int32_t stringStackBytes = 8192;
constexpr std::int32_t suffixTableBytes = 8192;
// Two entries past the table: the clear and end codes of a full table.
constexpr std::int32_t prefixTableEntries = gif::codeCount + 2;

// The mask of each code width.
constexpr std::uint32_t codeMask[gif::largestCodeBits + 1] = {0x0,  0x1,  0x3,   0x7,   0xF,   0x1F,  0x3F,
                                                              0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

// Codes taken least significant bit first across the data sub-blocks, read
// in place from the loaded file.
class CodeReader {
public:
    explicit CodeReader(MemoryFile& file) : source(file) {}

    // The next code of the given width, or -1 when the data has ended.
    std::int32_t next(std::int32_t bits) {
        while (held < bits) {
            if (blockLeft == 0 && !nextBlock()) return -1;
            if (blockLeft >= 4 && held <= 32) {
                accumulator |= static_cast<std::uint64_t>(gif::readLe32(block)) << held;
                block += 4;
                blockLeft -= 4;
                held += 32;
            } else {
                accumulator |= static_cast<std::uint64_t>(*block++) << held;
                --blockLeft;
                held += 8;
            }
        }
        std::int32_t code = static_cast<std::int32_t>(accumulator & codeMask[bits]);
        accumulator >>= bits;
        held -= bits;
        return code;
    }

private:
    // A count byte of 0 ends the data; a count that runs past the file's end
    // gives the bytes that are there, and the data ends after them.
    bool nextBlock() {
        if (ended) return false;
        std::int32_t count = source.readByte();
        if (count == gif::blockTerminator) {
            ended = true;
            return false;
        }
        if (count > source.remaining()) {
            ended = true;
            count = source.remaining();
            if (count == 0) return false;
        }
        block = source.skip(count);
        if (block == nullptr) return false;
        blockLeft = count;
        return true;
    }

    MemoryFile& source;
    const std::uint8_t* block = nullptr;
    std::int32_t blockLeft = 0;
    std::uint64_t accumulator = 0;
    std::int32_t held = 0;
    bool ended = false;
};

// Where decoded pixels go: rows of the image in file order (interlaced or
// not), each clipped to the part that lies on the picture.
class PixelSink {
public:
    PixelSink(RasterImage& image, const GifImageArea& area) : picture(image), area(area) {
        std::int32_t room = image.width - area.left;
        visibleWidth = room <= 0 ? 0 : (area.width < room ? area.width : room);
        direct = area.keepIndex < 0 && visibleWidth == area.width && area.top + area.height <= image.height;
        startRow();
    }

    bool finished() const { return rowsDone >= area.height; }

    // Where the next pixel goes when the whole image lands unclipped and
    // every pixel stored stays as decoded; null otherwise. A caller may
    // store pixels from there up to rowEnd() itself and then seek().
    std::uint8_t* position() const { return direct && !finished() ? row + column : nullptr; }
    std::uint8_t* rowEnd() const { return row + area.width; }
    // The caller stored pixels up to (not including) at, in this row.
    void seek(const std::uint8_t* at) {
        column = static_cast<std::int32_t>(at - row);
        if (column == area.width) endRow();
    }

    // Stores a string given last pixel first through the table, fast when
    // the whole string lands inside the current visible row. Returns the
    // string's first pixel.
    std::int32_t putString(std::int32_t code, std::int32_t length, std::int32_t clearCode,
                           const std::uint8_t* suffixTable, const std::uint16_t* prefixTable, std::uint8_t* stack) {
        if (row != nullptr && area.keepIndex < 0 && column + length <= visibleWidth) {
            std::uint8_t* out = row + column + length - 1;
            while (code >= clearCode) {
                *out-- = suffixTable[code];
                code = prefixTable[code];
            }
            *out = static_cast<std::uint8_t>(code);
            column += length;
            if (column == area.width) endRow();
            return code;
        }
        std::uint8_t* sp = stack;
        while (code >= clearCode) {
            *sp++ = suffixTable[code];
            code = prefixTable[code];
        }
        put(static_cast<std::uint8_t>(code));
        while (sp != stack && !finished()) put(*--sp);
        return code;
    }

private:
    void put(std::uint8_t pixel) {
        if (finished()) return;
        if (row != nullptr && column < visibleWidth && pixel != area.keepIndex) row[column] = pixel;
        if (++column == area.width) endRow();
    }

    void endRow() {
        column = 0;
        if (++rowsDone >= area.height) return;
        if (area.interlaced) {
            nextInterlacedRow(rowOffset, pass, area.height);
        } else {
            ++rowOffset;
        }
        startRow();
    }

    void startRow() {
        std::int32_t y = area.top + rowOffset;
        row = (visibleWidth > 0 && y < picture.height) ? picture.pixelAddress(area.left, y) : nullptr;
    }

    RasterImage& picture;
    const GifImageArea area;
    std::int32_t visibleWidth = 0;
    bool direct = false;  // the whole image lands unclipped and unmasked
    std::uint8_t* row = nullptr;
    std::int32_t column = 0;
    std::int32_t rowsDone = 0;
    std::int32_t rowOffset = 0;
    std::int32_t pass = 0;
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

inline void copyWord(std::uint8_t* to, const std::uint8_t* from) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    std::memcpy(to, &word, 8);
}

// Copies a string of n bytes decoded before. In the same row the two
// overlap when the source is fewer than n bytes back; an interlaced image
// may have the source in a row further on. Whole 8-byte steps may run past
// the n bytes up to limit, into pixels not yet decoded.
inline void copyEarlier(std::uint8_t* out, const std::uint8_t* from, std::int32_t n, const std::uint8_t* limit) {
    std::ptrdiff_t distance = out - from;
    if (distance < 0) {
        std::memmove(out, from, static_cast<std::size_t>(n));
        return;
    }
    if (out + n + 7 <= limit) {
        if (n <= distance || distance >= 8) {
            for (std::int32_t done = 0; done < n; done += 8) copyWord(out + done, from + done);
            return;
        }
        // A run repeating every distance bytes: each step lays down all that
        // lies before it again, doubling the gap, until whole words can go.
        std::ptrdiff_t gap = distance;
        std::int32_t done = 0;
        while (gap < 8 && done < n) {
            copyWord(out + done, from);
            done += static_cast<std::int32_t>(gap);
            gap += gap;
        }
        for (; done < n; done += 8) copyWord(out + done, out + done - gap);
        return;
    }
    if (distance == 1) {
        std::memset(out, *from, static_cast<std::size_t>(n));
    } else {
        for (std::int32_t i = 0; i < n; ++i) out[i] = from[i];
    }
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

// ---------------------------------------------------------------- the decoder

GifLzwDecoder::~GifLzwDecoder() {
    freeIfSet(stringStack);
    freeIfSet(suffixTable);
    freeIfSet(prefixTable);
    freeIfSet(lengthTable);
    freeIfSet(startTable);
}

bool GifLzwDecoder::allocate() {
    stringStack = static_cast<std::uint8_t*>(allocZeroed(stringStackBytes));
    if (stringStack != nullptr) suffixTable = static_cast<std::uint8_t*>(allocZeroed(suffixTableBytes));
    if (suffixTable != nullptr)
        prefixTable = static_cast<std::uint16_t*>(allocZeroed(prefixTableEntries * sizeof(std::uint16_t)));
    if (prefixTable != nullptr)
        lengthTable = static_cast<std::uint16_t*>(allocZeroed(gif::codeCount * sizeof(std::uint16_t)));
    if (lengthTable != nullptr)
        startTable = static_cast<std::uint8_t**>(allocZeroed(gif::codeCount * sizeof(std::uint8_t*)));
    return startTable != nullptr;
}

// A table entry's string is the previous code's string plus one pixel;
// where that lies in one row of the picture, the entry remembers the place
// and its string is copied from there rather than walked through the prefix
// table.
bool GifLzwDecoder::decode(MemoryFile& source, std::int32_t minimumBits, RasterImage& picture,
                           const GifImageArea& area) {
    // In locals: a pixel stored through a byte pointer could otherwise be
    // taken to change the table addresses held in this object.
    std::uint8_t* const suffixTable = this->suffixTable;
    std::uint16_t* const prefixTable = this->prefixTable;
    std::uint16_t* const lengthTable = this->lengthTable;
    std::uint8_t** const startTable = this->startTable;
    std::uint8_t* const stringStack = this->stringStack;
    CodeReader codes(source);
    PixelSink sink(picture, area);
    CodeTable table(minimumBits);
    for (std::int32_t i = 0; i < table.clearCode; ++i) lengthTable[i] = 1;
    std::int32_t previous = -1;
    std::int32_t firstPixel = 0;
    std::uint8_t* previousStart = nullptr;  // where the previous string lies whole in one row
    // The row being filled, kept here rather than in the sink while the
    // strings fit in it.
    std::uint8_t* cursor = sink.position();
    std::uint8_t* rowLimit = cursor != nullptr ? sink.rowEnd() : nullptr;
    for (;;) {
        std::int32_t code = codes.next(table.codeBits);
        if (code < 0 || code > table.nextCode) return false;
        if (code == table.endCode) return true;
        if (code == table.clearCode) {
            table.reset();
            previous = -1;
            previousStart = nullptr;
            continue;
        }
        // The entry this code defines: the previous string and one pixel.
        std::uint8_t* entryStart =
            previousStart != nullptr && cursor == previousStart + lengthTable[previous] ? previousStart : nullptr;
        bool added = false;
        if (code == table.nextCode) {
            // The string being defined by this very code: the previous one
            // and its own first pixel.
            if (previous < 0) return false;
            prefixTable[code] = static_cast<std::uint16_t>(previous);
            suffixTable[code] = static_cast<std::uint8_t>(firstPixel);
            lengthTable[code] = static_cast<std::uint16_t>(lengthTable[previous] + 1);
            startTable[code] = entryStart;
            added = true;
        }
        std::int32_t length = lengthTable[code];
        std::int32_t first;
        if (cursor != nullptr && length <= rowLimit - cursor) {
            if (code < table.clearCode) {
                *cursor = static_cast<std::uint8_t>(code);
                first = code;
            } else if (const std::uint8_t* from = startTable[code]; from != nullptr) {
                first = *from;
                copyEarlier(cursor, from, length, rowLimit);
            } else {
                std::uint8_t* out = cursor + length - 1;
                std::int32_t c = code;
                while (c >= table.clearCode) {
                    *out-- = suffixTable[c];
                    c = prefixTable[c];
                }
                *out = static_cast<std::uint8_t>(c);
                first = c;
            }
            previousStart = cursor;
            cursor += length;
            if (cursor == rowLimit) {
                sink.seek(cursor);
                cursor = sink.position();
                rowLimit = cursor != nullptr ? sink.rowEnd() : nullptr;
            }
        } else {
            if (cursor != nullptr) sink.seek(cursor);
            first = sink.putString(code, length, table.clearCode, suffixTable, prefixTable, stringStack);
            previousStart = nullptr;
            cursor = sink.position();
            rowLimit = cursor != nullptr ? sink.rowEnd() : nullptr;
        }
        if (previous >= 0 && table.nextCode < gif::codeCount) {
            if (!added) {
                prefixTable[table.nextCode] = static_cast<std::uint16_t>(previous);
                suffixTable[table.nextCode] = static_cast<std::uint8_t>(first);
                lengthTable[table.nextCode] = static_cast<std::uint16_t>(lengthTable[previous] + 1);
                startTable[table.nextCode] = entryStart;
            }
            table.grow();
        }
        if (sink.finished()) return true;
        firstPixel = first;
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

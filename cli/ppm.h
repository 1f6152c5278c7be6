// Binary PPM pictures (P6, maxval 255) read straight into the VM's integer
// array, as the command hands them to VornNative_saveJPEG.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/vm.h"

struct PpmOptions {
    // Ask the kernel for huge pages for the array: one page fault per 2 MB of
    // it instead of one per 4 KB.
    bool hugePages = true;
};

// The picture as a VM array block of width * height values 0xRRGGBB, top row
// first. The block is the reader's own mapping, freed with the object.
class PpmPicture {
public:
    PpmPicture() = default;
    ~PpmPicture();
    PpmPicture(const PpmPicture&) = delete;
    PpmPicture& operator=(const PpmPicture&) = delete;

    // Reads the file in one pass: a regular file is mapped and converted
    // into the array; anything else (a pipe) is read into the array's tail
    // and converted in place. False, with the reason in problem, when the
    // file cannot be read as such a picture or the array cannot be had.
    bool read(const char* path, const char*& problem, PpmOptions options = {});

    std::int32_t width() const { return columns; }
    std::int32_t height() const { return rows; }
    vm::Handle handle() const { return reinterpret_cast<vm::Handle>(block); }
    // The array's elements: width * height of them, or null with no picture.
    const std::int32_t* elements() const {
        return block != nullptr ? reinterpret_cast<const std::int32_t*>(block + vm::arrayElementsOffset) : nullptr;
    }

private:
    void release();
    bool makeArray(std::size_t count, bool hugePages);
    void convertMapped(const std::uint8_t* file, std::size_t dataStart, std::size_t count);

    void* mapping = nullptr;  // the block lies inside it, aligned for huge pages
    std::size_t mappingBytes = 0;
    std::uint8_t* block = nullptr;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
};

// Three bytes red, green, blue per pixel into count values 0xRRGGBB. to may
// lie over the end of from's bytes when it starts at least count bytes
// before them (the array's tail read in place).
void convertRgb(const std::uint8_t* from, std::int32_t* to, std::size_t count);

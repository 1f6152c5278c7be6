// Where the JPEG compressor finds a picture's rows of 0xRRGGBB elements. It
// asks for them a band at a time and gives each band back before asking for
// the next, so a host that must hold its array still for the library (a
// Java VM's critical region, which stops the collector) holds it for one
// band only.
#pragma once

#include <cstdint>

class PixelSource {
public:
    virtual ~PixelSource() = default;
    // How many elements the source holds in all.
    virtual std::int64_t count() const = 0;
    // The elements from index first on, at least length of them, or null
    // when they cannot be had now.
    virtual const std::int32_t* acquire(std::int64_t first, std::int64_t length) = 0;
    // Gives back what acquire lent; the pointer is not used again.
    virtual void release() = 0;
};

// Elements lying in one block for the whole call.
class BlockPixels : public PixelSource {
public:
    BlockPixels(const std::int32_t* elements, std::int64_t count) : elements(elements), total(count) {}
    std::int64_t count() const override { return elements != nullptr ? total : 0; }
    const std::int32_t* acquire(std::int64_t first, std::int64_t) override { return elements + first; }
    void release() override {}

private:
    const std::int32_t* elements;
    std::int64_t total;
};

/*
 * Tests RasterImage's pixel block. setFormat turns width, height and kind into bytes per pixel,
 * row bytes, a stride padded to a multiple of four, and a total size. allocatePixels and
 * allocatePalette then give zeroed blocks, or refuse formats that do not fit and show one "not
 * enough memory" box, which Recorder counts. pixelAddress and nextRow walk rows bottom-up, or
 * top-down once bottomUp is cleared.
 */
#include <gtest/gtest.h>

#include "image/raster_image.h"
#include "tests/common/test_support.h"

using testing_support::Recorder;

TEST(RasterImage, FormatDerivesRowsAndSize) {
    struct Case {
        int w, h, kind, bytesPerPixel, rowBytes, stride, totalSize;
    };
    // For {10, 2, 1}, kind 1 gives 1 byte per pixel and 10 row bytes, padded to a stride of 12, so
    // the total is 24. For {1, 5, 2}, kind 2 gives 3 bytes, padded to 4, so the total is 20. Width
    // 65532 is the widest kind 1 row whose stride still fits in 16 bits.
    const Case cases[] = {
        {10, 2, 1, 1, 10, 12, 24},
        {10, 2, 2, 3, 30, 32, 64},
        {4, 3, 1, 1, 4, 4, 12},
        {1, 5, 2, 3, 3, 4, 20},
        {65532, 1, 1, 1, 65532, 65532, 65532},
    };
    for (const Case& c : cases) {
        RasterImage image;
        image.setFormat(c.w, c.h, c.kind);
        EXPECT_EQ(image.bytesPerPixel, c.bytesPerPixel) << c.w;
        EXPECT_EQ(image.rowBytes, c.rowBytes) << c.w;
        EXPECT_EQ(image.stride, c.stride) << c.w;
        EXPECT_EQ(image.totalSize, c.totalSize) << c.w;
    }
}

TEST(RasterImage, AddressesRowsBottomUpAndTopDown) {
    RasterImage image;
    image.setFormat(5, 4, 2);
    ASSERT_TRUE(image.allocatePixels());
    // With 4 rows stored bottom-up, picture row 0 is the last one in memory, at 3 strides; 5
    // pixels of 3 bytes pad to a 16-byte stride.
    EXPECT_EQ(image.pixelAddress(0, 0), image.pixels + 3 * image.stride);
    EXPECT_EQ(image.pixelAddress(0, 3), image.pixels);
    EXPECT_EQ(image.pixelAddress(2, 1), image.pixels + 2 * image.stride + 6);
    std::uint8_t* next = image.nextRow();
    // After pixelAddress(2, 1), nextRow steps one stride back in memory, which lands on the same
    // column of picture row 2.
    EXPECT_EQ(next, image.pixels + image.stride + 6);
    EXPECT_EQ(next, image.pixelAddress(2, 2));
    image.bottomUp = 0;
    image.pixelAddress(1, 1);
    // Top-down, nextRow after (1, 1) moves one stride forward, to pixels + 2 * stride + 3.
    EXPECT_EQ(image.nextRow(), image.pixels + 2 * image.stride + 3);
}

TEST(RasterImage, FreshBlocksAreZeroAndASecondAllocationKeepsTheFirst) {
    RasterImage image;
    image.setFormat(7, 3, 1);
    ASSERT_TRUE(image.allocatePixels());
    ASSERT_TRUE(image.allocatePalette());
    for (int i = 0; i < image.totalSize; ++i) ASSERT_EQ(image.pixels[i], 0);
    for (int i = 0; i < RasterImage::paletteBytes; ++i) ASSERT_EQ(image.palette[i], 0);
    std::uint8_t* first = image.pixels;
    // A second allocatePixels succeeds without making a new block, even though the new format is
    // far larger.
    image.setFormat(100, 100, 1);
    EXPECT_TRUE(image.allocatePixels());
    EXPECT_EQ(image.pixels, first);
}

// No block too small for its rows: formats beyond the 16-bit stride or 32-bit size are refused.
TEST(RasterImage, FormatsThatDoNotFitAreRefused) {
    struct Case {
        int w, h, kind;
    };
    // 65533 pads to a stride of 65536, and so does 21845 * 3 = 65535. For 60000 x 60000 the stride
    // fits, but the total of 3,600,000,000 is beyond an int. Negative sides are refused too, and
    // each case shows exactly one box.
    const Case cases[] = {{65533, 1, 1}, {65535, 65535, 1}, {21845, 1, 2}, {-1, 5, 1}, {5, -1, 2}, {60000, 60000, 1}};
    for (const Case& c : cases) {
        Recorder recorder;
        RasterImage image;
        image.setFormat(c.w, c.h, c.kind);
        EXPECT_FALSE(image.allocatePixels()) << c.w << "x" << c.h;
        EXPECT_EQ(image.pixels, nullptr);
        EXPECT_EQ(recorder.boxCount("Sorry, not enough memory"), 1);
    }
}

TEST(RasterImage, AnEmptyPictureGetsNoBlock) {
    Recorder recorder;
    RasterImage image;
    image.setFormat(0, 10, 1);
    EXPECT_FALSE(image.allocatePixels());
    EXPECT_EQ(recorder.boxCount("Sorry, not enough memory"), 1);
}

TEST(RasterImage, FailedAllocationsReportZero) {
    Recorder recorder;
    fault::Scope faults;
    fault::failAt(fault::Kind::Alloc, 1, true);
    RasterImage image;
    image.setFormat(4, 4, 1);
    // With the allocation made to fail, both calls return false and neither ownership flag is set.
    EXPECT_FALSE(image.allocatePixels());
    EXPECT_FALSE(image.allocatePalette());
    EXPECT_EQ(image.ownsPixels, 0);
    EXPECT_EQ(image.ownsPalette, 0);
}

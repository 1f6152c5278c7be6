/*
 * Tests the memory helpers that allocate, zero, resize and free blocks, and the single
 * out-of-memory box they show when that fails. Each test that expects a failure opens a
 * fault::Scope and uses failAt to make a chosen counted allocation fail. A Recorder captures every
 * box shown as "caption: text", so a test can check that no box appeared or that exactly one did.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/global_memory.h"
#include "support/memory.h"
#include "tests/common/test_support.h"

using testing_support::Recorder;

TEST(AllocBlock, ZeroInitialisedFlagClearsTheBlock) {
    Recorder recorder;
    // blockMovableZeroed must hand back all 4096 bytes as zero; the streamed i names the first
    // byte that is not.
    auto* block = static_cast<unsigned char*>(allocBlock(4096, blockMovableZeroed));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0) << i;
    freeBlock(block);
    // A successful allocation shows no box at all.
    EXPECT_TRUE(recorder.boxes().empty());
}

TEST(AllocBlock, ZeroBytesCannotBeLocked) {
    Recorder recorder;
    // A zero-byte request gives null and shows the memory box, because the platform's lock refuses
    // zero bytes (next test).
    EXPECT_EQ(allocBlock(0, blockMovable), nullptr);
    EXPECT_EQ(recorder.boxes(), std::vector<std::string>{"Error: Sorry, not enough memory"});
}

TEST(AllocBlock, PlatformRefusesAZeroByteLockToo) {
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(handle, nullptr);
    // Locking a zero-size moveable block gives null even though the handle exists; GlobalFree
    // gives null when it succeeds.
    EXPECT_EQ(GlobalLock(handle), nullptr);
    EXPECT_EQ(GlobalFree(handle), nullptr);
}

TEST(AllocBlock, FailureShowsTheBoxOnce) {
    Recorder recorder;
    fault::Scope faults;
    // Inside this scope, the first counted allocation fails.
    fault::failAt(fault::Kind::Alloc, 1);
    EXPECT_EQ(allocBlock(16, blockMovable), nullptr);
    EXPECT_EQ(recorder.boxCount("Sorry, not enough memory"), 1);
    // Exactly one box in all, and that box is the memory one.
    EXPECT_EQ(recorder.boxes().size(), 1u);
}

TEST(AllocBlock, OnlyTheLow16BitsOfTheFlagsArePassedOn) {
    // 0x10040 keeps GMEM_ZEROINIT once the high bits are cut.
    auto* block = static_cast<unsigned char*>(allocBlock(64, 0x10042));
    ASSERT_NE(block, nullptr);
    // GlobalHandle recovers the handle from the locked pointer; the block has the 64 bytes asked
    // for and no more.
    EXPECT_EQ(GlobalSize(GlobalHandle(block)), 64u);
    // Cut to 16 bits, 0x10042 becomes 0x0042, so the block still comes back zeroed.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0);
    freeBlock(block);
}

// Owners free their blocks unconditionally, set or not.
TEST(FreeBlock, NullIsIgnoredAndShowsNothing) {
    Recorder recorder;
    freeBlock(nullptr);
    // freeIfSet accepts null as freeBlock does.
    freeIfSet(nullptr);
    EXPECT_TRUE(recorder.boxes().empty());
}

TEST(HeapBlocks, ZeroedResizedAndFreed) {
    Recorder recorder;
    auto* block = static_cast<unsigned char*>(allocZeroed(100));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(block[i], 0);
    // Filling the block with 0xAB before growing it shows that the first 100 bytes carry over to
    // the larger block.
    std::memset(block, 0xAB, 100);
    auto* bigger = static_cast<unsigned char*>(resizeBlock(block, 1000));
    ASSERT_NE(bigger, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(bigger[i], 0xAB);
    freeIfSet(bigger);
    freeIfSet(nullptr);
    EXPECT_TRUE(recorder.boxes().empty());
}

TEST(HeapBlocks, ResizeOfNullIsAZeroedBlock) {
    // Resizing null behaves as a fresh zeroed allocation of 32 bytes.
    auto* block = static_cast<unsigned char*>(resizeBlock(nullptr, 32));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(block[i], 0);
    freeIfSet(block);
}

TEST(HeapBlocks, FailedResizeKeepsTheOldBlock) {
    Recorder recorder;
    auto* block = static_cast<unsigned char*>(allocZeroed(8));
    ASSERT_NE(block, nullptr);
    // Eight bytes copied: seven letters plus the terminator, so EXPECT_STREQ later reads a
    // terminated string.
    std::memcpy(block, "abcdefg", 8);
    {
        fault::Scope faults;
        fault::failAt(fault::Kind::Alloc, 1);
        // The 1 MiB resize is the first counted allocation, so it fails and returns null.
        EXPECT_EQ(resizeBlock(block, 1 << 20), nullptr);
    }
    // After the failed resize the old block still holds its bytes and is still the caller's to
    // free.
    EXPECT_STREQ(reinterpret_cast<char*>(block), "abcdefg");
    EXPECT_EQ(recorder.boxCount("Sorry, not enough memory"), 1);
    freeIfSet(block);
}

TEST(HeapBlocks, FailedAllocationShowsTheBox) {
    Recorder recorder;
    fault::Scope faults;
    fault::failAt(fault::Kind::Alloc, 1);
    EXPECT_EQ(allocZeroed(10), nullptr);
    EXPECT_EQ(recorder.boxCount("Sorry, not enough memory"), 1);
}

TEST(FaultInjection, CountsAndFailsTheNthOperation) {
    fault::Scope faults;
    // Only the third counted allocation fails: a and b succeed, and so does d, the fourth, because
    // the plan does not persist.
    fault::failAt(fault::Kind::Alloc, 3);
    void* a = allocZeroed(1);
    void* b = allocZeroed(1);
    {
        // The recorder lives only around the failing call, so the box it causes is captured there.
        Recorder recorder;
        EXPECT_EQ(allocZeroed(1), nullptr);
    }
    void* d = allocZeroed(1);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_NE(d, nullptr);
    // The count includes the failed allocation: 4 allocations, of which 1 was injected.
    EXPECT_EQ(fault::count(fault::Kind::Alloc), 4);
    EXPECT_EQ(fault::injected(fault::Kind::Alloc), 1);
    freeIfSet(a);
    freeIfSet(b);
    freeIfSet(d);
}

TEST(FaultInjection, PersistentPlanFailsEveryLaterOperation) {
    Recorder recorder;
    fault::Scope faults;
    // With persist true, the second and every later allocation fail; after calls two and three,
    // injected is 2.
    fault::failAt(fault::Kind::Alloc, 2, true);
    void* a = allocZeroed(1);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(allocZeroed(1), nullptr);
    EXPECT_EQ(allocZeroed(1), nullptr);
    EXPECT_EQ(fault::injected(fault::Kind::Alloc), 2);
    freeIfSet(a);
}

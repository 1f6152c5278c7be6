// The stand-ins' strings and lists: a failed allocation leaves them as they
// were and marks the call under way, which is what lets a service answer
// "out of memory" instead of acting on a list cut short.
#include <gtest/gtest.h>

#include "platform/fault.h"
#include "platform/text.h"

using soft::CallMemory;
using soft::List;
using soft::Text;

namespace {

TEST(SoftText, AFailedGrowthKeepsTheTextAndMarksTheCall) {
    CallMemory call;
    Text text = "kept";
    ASSERT_FALSE(call.failed());
    {
        fault::Scope faults;
        fault::failAt(fault::Kind::Alloc, 1);
        // Longer than the room the first allocation made.
        EXPECT_FALSE(text.append(" and a tail long enough to need a larger block"));
    }
    EXPECT_EQ(text.view(), "kept");
    EXPECT_STREQ(text.c_str(), "kept");
    EXPECT_TRUE(call.failed());
}

TEST(SoftText, AFailedCopyIsEmptyAndMarksTheCall) {
    CallMemory call;
    Text original = "some text";
    fault::Scope faults;
    fault::failAt(fault::Kind::Alloc, 1);
    Text copy = original;
    EXPECT_TRUE(copy.empty());
    EXPECT_STREQ(copy.c_str(), "");
    EXPECT_TRUE(call.failed());
}

TEST(SoftText, PartsAndIndexesPastTheEndAreEmpty) {
    Text text = "abc";
    EXPECT_EQ(text.part(1).view(), "bc");
    EXPECT_EQ(text.part(1, 1).view(), "b");
    EXPECT_TRUE(text.part(3).empty());
    EXPECT_TRUE(text.part(99, 5).empty());
    EXPECT_EQ(text[3], '\0');
    EXPECT_EQ(text[99], '\0');
    Text none;
    EXPECT_EQ(none.back(), '\0');
    none.popBack();
    EXPECT_TRUE(none.empty());
}

TEST(SoftList, AFailedGrowthKeepsTheItems) {
    CallMemory call;
    List<Text> list;
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(list.pushBack(Text(std::to_string(i))));
    {
        fault::Scope faults;
        fault::failAt(fault::Kind::Alloc, 1, true);
        // The ninth needs a larger array.
        EXPECT_FALSE(list.pushBack(Text()));
    }
    ASSERT_EQ(list.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(list[static_cast<std::size_t>(i)].view(), std::to_string(i));
    EXPECT_TRUE(call.failed());
    list.erase(0);
    list.erase(99);
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[0].view(), "1");
    EXPECT_EQ(list[6].view(), "7");
}

TEST(SoftCallMemory, ACallStartsCleanAndItsFailureReachesTheCallAround) {
    CallMemory outer;
    soft::noteFailure();
    {
        CallMemory inner;
        EXPECT_FALSE(inner.failed());
    }
    EXPECT_TRUE(outer.failed());
    CallMemory next;
    EXPECT_FALSE(next.failed());
    {
        CallMemory inner;
        soft::noteFailure();
    }
    EXPECT_TRUE(next.failed());
}

}  // namespace

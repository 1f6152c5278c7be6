// A thread's own box presenter: what a JVM host sets for the length of a call.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/message_box.h"
#include "support/errors.h"
#include "tests/common/test_support.h"

using testing_support::Recorder;

namespace {

// Records each box the presenter receives, as "caption: text" with its type; answer is the value
// remember returns.
struct Seen {
    bool answer = true;
    std::vector<std::string> boxes;  // "caption: text"
    std::vector<UINT> types;
};

// Presenter callback whose context is a Seen; returning false passes the box on to the host, as
// the refused-box test shows.
bool remember(void* context, const char* caption, const char* text, UINT type) {
    auto* seen = static_cast<Seen*>(context);
    seen->boxes.push_back(std::string(caption) + ": " + text);
    seen->types.push_back(type);
    return seen->answer;
}

}  // namespace

TEST(ThreadBoxPresenter, ShowsTheErrorBoxInsteadOfTheHost) {
    Recorder recorder;
    Seen seen;
    {
        ThreadBoxPresenterScope scope(remember, &seen);
        showError("Cannot write file");
    }
    EXPECT_EQ(seen.boxes, std::vector<std::string>{"Error: Cannot write file"});
    // showError uses the caption "Error" and the type MB_OK | MB_ICONSTOP.
    EXPECT_EQ(seen.types, std::vector<UINT>{MB_OK | MB_ICONSTOP});
    EXPECT_TRUE(recorder.boxes().empty());
}

TEST(ThreadBoxPresenter, ARefusedBoxGoesOnToTheHost) {
    Recorder recorder;
    Seen seen;
    seen.answer = false;
    {
        ThreadBoxPresenterScope scope(remember, &seen);
        // The presenter refuses the box, so the host shows it and answers IDOK; both of them saw
        // the box.
        EXPECT_EQ(MessageBoxA(nullptr, "Gif decoder", "Error", MB_OK), IDOK);
    }
    EXPECT_EQ(seen.boxes, std::vector<std::string>{"Error: Gif decoder"});
    EXPECT_EQ(recorder.boxes(), std::vector<std::string>{"Error: Gif decoder"});
}

TEST(ThreadBoxPresenter, ScopesNestAndGiveTheEarlierOneBack) {
    Recorder recorder;
    Seen outer, inner;
    {
        ThreadBoxPresenterScope outerScope(remember, &outer);
        showError("first");
        {
            ThreadBoxPresenterScope innerScope(remember, &inner);
            showError("second");
        }
        showError("third");
    }
    // Once the outer scope has ended no presenter is left, so this box goes to the host.
    showError("fourth");
    EXPECT_EQ(outer.boxes, (std::vector<std::string>{"Error: first", "Error: third"}));
    EXPECT_EQ(inner.boxes, std::vector<std::string>{"Error: second"});
    EXPECT_EQ(recorder.boxes(), std::vector<std::string>{"Error: fourth"});
}

// A null presenter inside a scope is no presenter: the host's again.
TEST(ThreadBoxPresenter, ANullPresenterRestoresTheHost) {
    Recorder recorder;
    Seen seen;
    // This scope stays open for the whole test; the null scope inside it only hides it for a
    // while.
    ThreadBoxPresenterScope scope(remember, &seen);
    {
        ThreadBoxPresenterScope none(nullptr, nullptr);
        showError("Sorry, not enough memory");
    }
    EXPECT_TRUE(seen.boxes.empty());
    EXPECT_EQ(recorder.boxes(), std::vector<std::string>{"Error: Sorry, not enough memory"});
}

TEST(ThreadBoxPresenter, OtherThreadsNeverSeeIt) {
    Recorder recorder;
    Seen seen;
    ThreadBoxPresenterScope scope(remember, &seen);
    // The presenter belongs to this thread, so a box from another thread reaches the host even
    // while the scope is open.
    std::thread other([] { showError("from another thread"); });
    other.join();
    EXPECT_TRUE(seen.boxes.empty());
    EXPECT_EQ(recorder.boxes(), std::vector<std::string>{"Error: from another thread"});
}

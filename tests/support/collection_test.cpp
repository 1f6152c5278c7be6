#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "native/services.h"
#include "support/collection.h"
#include "support/errors.h"
#include "tests/common/test_support.h"

using namespace testing_support;

namespace {

// A collection's messages as "kind|text|name" lines, a null name as "-".
std::vector<std::string> lines(const MessageCollection& said) {
    static const char* const kinds[] = {"box", "trace", "printed", "jpegError", "jpegWarning", "note"};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < said.size(); ++i) {
        Saying s = said[i];
        out.push_back(std::string(kinds[static_cast<int>(s.kind)]) + "|" + s.text + "|" +
                      (s.name != nullptr ? s.name : "-") + (s.cut ? "|cut" : ""));
    }
    return out;
}

// One of each producer, in this order.
void sayEverything() {
    showError("Cannot write file");
    traceMessage("File not found: ", "/x/y.gif");
    traceMessage("Bad format: ", nullptr);
    printLine("FCIAddFile() failed: code 1 [Failure opening file to be stored in cabinet]");
    noteRefusal("Name longer than 255 bytes: ", "nnn");
}

const std::vector<std::string> everything = {
    "box|Cannot write file|-",
    "trace|File not found: |/x/y.gif",
    "trace|Bad format: |-",
    "printed|FCIAddFile() failed: code 1 [Failure opening file to be stored in cabinet]|-",
    "note|Name longer than 255 bytes: |nnn",
};

struct Shown {
    std::vector<std::string> boxes;
    std::vector<std::string> traces;
    std::string out;
};

// What reached the user while body ran: the host's presenter and sink, and
// standard output.
template <typename Body>
Shown shownDuring(Body body) {
    Recorder recorder;
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    Shown shown{recorder.boxes(), recorder.traces(), testing::internal::GetCapturedStdout()};
    return shown;
}

const Shown everythingShown = {{"Error: Cannot write file"},
                               {"File not found: /x/y.gif", "Bad format: (null)"},
                               "FCIAddFile() failed: code 1 [Failure opening file to be stored in cabinet]\n"};

void expectShown(const Shown& shown, const Shown& expected) {
    EXPECT_EQ(shown.boxes, expected.boxes);
    EXPECT_EQ(shown.traces, expected.traces);
    EXPECT_EQ(shown.out, expected.out);
}

}  // namespace

TEST(MessageCollection, WithoutOneEverythingIsShownAsEver) {
    expectShown(shownDuring(sayEverything), everythingShown);
}

TEST(MessageCollection, QuietKeepsEveryMessageInOrderAndShowsNone) {
    Shown shown = shownDuring([] {
        MessageCollection said(true);
        sayEverything();
        EXPECT_EQ(lines(said), everything);
        EXPECT_EQ(said.lost(), 0u);
    });
    expectShown(shown, {});
}

TEST(MessageCollection, NotQuietKeepsAndShows) {
    Shown shown = shownDuring([] {
        MessageCollection said(false);
        sayEverything();
        EXPECT_EQ(lines(said), everything);
    });
    expectShown(shown, everythingShown);
}

// Every open collection keeps its own copy; one quiet one anywhere keeps the
// messages from the user; a closed one neither keeps nor silences.
TEST(MessageCollection, Nesting) {
    struct Case {
        bool outerQuiet;
        bool innerQuiet;
        bool shownInside;
    };
    const Case cases[] = {{false, false, true}, {false, true, false}, {true, false, false}, {true, true, false}};
    for (Case c : cases) {
        SCOPED_TRACE(std::string("outer ") + (c.outerQuiet ? "quiet" : "loud") + ", inner " +
                     (c.innerQuiet ? "quiet" : "loud"));
        Shown shown = shownDuring([&] {
            MessageCollection outer(c.outerQuiet);
            showError("before");
            {
                MessageCollection inner(c.innerQuiet);
                showError("inside");
                EXPECT_EQ(lines(inner), (std::vector<std::string>{"box|inside|-"}));
            }
            showError("after");
            EXPECT_EQ(lines(outer), (std::vector<std::string>{"box|before|-", "box|inside|-", "box|after|-"}));
        });
        std::vector<std::string> expected;
        if (!c.outerQuiet) expected.push_back("Error: before");
        if (c.shownInside) expected.push_back("Error: inside");
        if (!c.outerQuiet) expected.push_back("Error: after");
        EXPECT_EQ(shown.boxes, expected);
    }
    // All closed: shown again.
    expectShown(shownDuring([] { showError("Cannot write file"); }), {{"Error: Cannot write file"}, {}, ""});
}

TEST(MessageCollection, FullSlotsAreCountedNotKept) {
    MessageCollection said(true);
    for (std::size_t i = 0; i < MessageCollection::slots + 5; ++i) showError(std::to_string(i).c_str());
    ASSERT_EQ(said.size(), MessageCollection::slots);
    EXPECT_STREQ(said[0].text, "0");
    EXPECT_STREQ(said[MessageCollection::slots - 1].text, std::to_string(MessageCollection::slots - 1).c_str());
    EXPECT_EQ(said.lost(), 5u);
}

// A text longer than what is left is cut on a character boundary and marked;
// once nothing is left a message is only counted, and a name that no longer
// fits takes its text with it rather than leave half a message.
TEST(MessageCollection, TextIsBoundedAndCutOnACharacter) {
    MessageCollection said(true);
    std::string big = "x";  // then é, two bytes, until it overflows the pool
    while (big.size() <= MessageCollection::textBytes) big += "\xC3\xA9";
    traceMessage(big.c_str(), nullptr);
    ASSERT_EQ(said.size(), 1u);
    std::string kept = said[0].text;
    EXPECT_TRUE(said[0].cut);
    EXPECT_LT(kept.size(), MessageCollection::textBytes);
    EXPECT_EQ(kept, big.substr(0, kept.size()));
    EXPECT_NE(static_cast<unsigned char>(big[kept.size()]) & 0xC0, 0x80) << "cut inside a character";
    traceMessage("File not found: ", "/x/y.gif");
    showError("Cannot write file");
    EXPECT_EQ(said.size(), 1u);
    EXPECT_EQ(said.lost(), 2u);
}

// A name is cut like a text when part of it fits; with no room left for it
// at all its text goes too, rather than leave a trace that names nothing.
TEST(MessageCollection, NameCutOrDroppedWithItsText) {
    const std::string text = "File not found: ";  // 16 bytes and its zero
    const std::string name = "/a/name/that/does/not/fit.gif";
    {
        MessageCollection said(true);
        showError(std::string(MessageCollection::textBytes - 1 - 17 - 12, 'f').c_str());  // 12 bytes left for the name
        traceMessage(text.c_str(), name.c_str());
        ASSERT_EQ(said.size(), 2u);
        EXPECT_EQ(lines(said)[1], "trace|" + text + "|" + name.substr(0, 11) + "|cut");
    }
    {
        MessageCollection said(true);
        showError(std::string(MessageCollection::textBytes - 1 - 17, 'f').c_str());  // no byte left for the name
        traceMessage(text.c_str(), name.c_str());
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said.lost(), 1u);
        showError("short");  // what the dropped text took is free again
        EXPECT_EQ(lines(said).back(), "box|short|-");
    }
}

// Each thread's collection keeps that thread's messages only, while another
// thread's messages, said at the same moment, are shown as ever.
TEST(MessageCollection, KeptPerThread) {
    constexpr int threads = 4;
    constexpr int rounds = 200;
    std::barrier start(threads + 1);
    std::atomic<int> wrong{0};
    Recorder recorder;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int r = 0; r < rounds; ++r) {
                MessageCollection said(true);
                std::string mine = "thread " + std::to_string(t) + " round " + std::to_string(r);
                showError(mine.c_str());
                traceMessage("File not found: ", mine.c_str());
                if (lines(said) != std::vector<std::string>{"box|" + mine + "|-", "trace|File not found: |" + mine})
                    ++wrong;
            }
        });
    }
    start.arrive_and_wait();
    for (int r = 0; r < rounds; ++r) showError("unscoped");  // this thread has no collection
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(recorder.boxCount("unscoped"), rounds);
    EXPECT_EQ(recorder.boxes().size(), static_cast<std::size_t>(rounds)) << "a quiet thread's box was shown";
}

// The services' own failures, as a quiet host reads them: nothing printed,
// every reason kept.
TEST(MessageCollection, ServicesSayWhyQuietly) {
    TempDir dir;
    std::string missing = dir.file("missing.gif");
    std::string jpeg = dir.file("empty.jpg");
    std::int32_t pixels[4] = {};
    std::string_view entries[] = {"missing.txt"};
    std::string folder = dir.path() + "/";
    std::string longName(300, 'n');
    struct Case {
        const char* what;
        std::function<bool()> call;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"a missing GIF", [&] { return services::makeTransparent(missing); }, {"trace|File not found: |" + missing}},
        {"a JPEG of width 0", [&] { return services::saveJpeg(jpeg, pixels, 4, 0, 4); },
         {"jpegError|Empty JPEG image (DNL not supported)|-"}},
        {"a negative JPEG width", [&] { return services::saveJpeg(jpeg, pixels, 4, -2, 2); },
         {"note|Bad picture size: -2 x 2|"}},
        {"a missing cabinet entry", [&] { return services::makeCab(entries, 1, folder, "pack.cab"); },
         {"printed|FCIAddFile() failed: code 1 [Failure opening file to be stored in cabinet]|-",
          "note|Failure opening file to be stored in cabinet: |missing.txt"}},
        {"a name over 255 bytes", [&] { return services::makeTransparent(longName); },
         {"note|Name longer than 255 bytes: |" + longName}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> said;
        bool done = true;
        Shown shown = shownDuring([&] {
            MessageCollection collection(true);
            done = c.call();
            said = lines(collection);
        });
        EXPECT_FALSE(done);
        EXPECT_EQ(said, c.said);
        expectShown(shown, {});
        EXPECT_EQ(dir.list(), std::vector<std::string>{}) << "a failed call left a file";
    }
}

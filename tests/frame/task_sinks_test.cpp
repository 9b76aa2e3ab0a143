// The sinks of background operations: a task's own sink, which keeps its
// progress log and cancel request and forwards to the application, and the
// event recorder, which keeps an event history while forwarding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/EventHistorian.h"
#include "platform/AsyncProgressEvent.h"

namespace {

// A forward target that records what reaches it and answers abort as told.
class Target : public ProgressEvent {
public:
    // The flag behind the pointer is written by the destructor, so it must outlive the target.
    // Null means nobody is watching.
    explicit Target(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
    ~Target() override {
        if (m_destroyed) *m_destroyed = true;
    }
    void pevPercentDone(int pct, bool& abort) override {
        seen.push_back("PercentDone " + std::to_string(pct));
        // The answer overwrites the caller's value instead of being added to it, so a false answer
        // also clears an abort that was already true.
        abort = answer;
    }
    void pevAbortCheck(bool& abort) override {
        seen.push_back("AbortCheck");
        abort = answer;
    }
    void pevProgressInfo(const char* name, const char* value) override {
        // Both pointers are appended to a std::string, so neither may be null.
        seen.push_back(std::string("ProgressInfo ") + name + "=" + value);
    }
    void pevSendRate(int64_t n, uint32_t bps) override {
        seen.push_back("SendRate " + std::to_string(n) + " " + std::to_string(bps));
    }
    // Recorded only so that a test can prove this event does not arrive.
    void pevZipToBeAdded(const char*, int64_t, bool&) override { seen.push_back("ZipToBeAdded"); }

    std::vector<std::string> seen;
    bool answer = false;

private:
    bool* m_destroyed;
};

std::string historyName(EventHistorian& h, int i) {
    StringBuffer sb;
    h.getEventName(i, sb);
    // The text is copied into the returned std::string, since the buffer ends with this function.
    return sb.getString();
}

std::string historyValue(EventHistorian& h, int i) {
    StringBuffer sb;
    h.getEventValue(i, sb);
    return sb.getString();
}

}  // namespace

TEST(AsyncProgressEventTest, CancelRequestAnswersEvenWithoutAnApplicationSink) {
    AsyncProgressEvent sink;
    sink.m_abortRequested.store(true);
    bool abort = false;
    sink.pevAbortCheck(abort);
    EXPECT_TRUE(abort);
    // Reset so that the next answer can't be left over from the first call.
    abort = false;
    sink.pevPercentDone(30, abort);
    EXPECT_TRUE(abort);
    EXPECT_EQ(sink.getLastPercentDone(), 30);
}

TEST(AsyncProgressEventTest, ApplicationAbortAddsToTheRequestAndThrowsAreContained) {
    AsyncProgressEvent sink;
    // The sink takes ownership of this target and deletes it when another replaces it, so app must
    // not be used after the Thrower is set below.
    auto* app = new Target();
    sink.setAppProgressEvent(app);
    bool abort = false;
    sink.pevPercentDone(10, abort);
    EXPECT_FALSE(abort);
    app->answer = true;
    sink.pevAbortCheck(abort);
    EXPECT_TRUE(abort);

    class Thrower : public ProgressEvent {
    public:
        void pevPercentDone(int, bool&) override { throw 1; }
    };
    sink.setAppProgressEvent(new Thrower());
    // Starting from true shows that the sink writes the value itself: the target throws before
    // answering, no cancel was requested, and so the result is false.
    abort = true;
    sink.pevPercentDone(20, abort);
    EXPECT_FALSE(abort);  // the request's value
}

TEST(AsyncProgressEventTest, ProgressLogKeptOnlyWhenAsked) {
    AsyncProgressEvent sink;
    // Events that arrive before the log is turned on are not kept, nor added later: the count
    // below is 2, not 3.
    sink.pevProgressInfo("a", "1");
    EXPECT_EQ(sink.getNumPiEvents(), 0);
    sink.setKeepProgressLog(true);
    sink.pevProgressInfo("a", "1");
    sink.pevProgressInfo("b", "2");
    ASSERT_EQ(sink.getNumPiEvents(), 2);
    XString out;
    EXPECT_TRUE(sink.getPiEventName(1, out));
    EXPECT_STREQ(out.getUtf8(), "b");
    // Index 2 equals the count, so it is out of range. The call fails and also empties the output,
    // which still held "b".
    EXPECT_FALSE(sink.getPiEventValue(2, out));
    EXPECT_TRUE(out.isEmpty());
    // Removing an entry moves the later ones down, so the value "2" is then found at index 0.
    EXPECT_TRUE(sink.removePiEvent(0));
    EXPECT_TRUE(sink.getPiEventValue(0, out));
    EXPECT_STREQ(out.getUtf8(), "2");
    sink.clearPiEvents();
    EXPECT_EQ(sink.getNumPiEvents(), 0);
}

TEST(AsyncProgressEventTest, ANewApplicationSinkReplacesAndDeletesTheOld) {
    // The flags are declared outside the block because the sink deletes the second target in its
    // own destructor, which writes to secondGone.
    bool firstGone = false, secondGone = false;
    {
        AsyncProgressEvent sink;
        auto* first = new Target(&firstGone);
        sink.setAppProgressEvent(first);
        // Setting the same pointer again must not delete it, or the sink would go on using a
        // destroyed object.
        sink.setAppProgressEvent(first);  // the same one: kept
        EXPECT_FALSE(firstGone);
        sink.setAppProgressEvent(new Target(&secondGone));
        EXPECT_TRUE(firstGone);
        EXPECT_FALSE(secondGone);
    }
    EXPECT_TRUE(secondGone);
}

TEST(EventHistorianTest, WithoutKeepingNothingIsRecordedButAllIsForwarded) {
    EventHistorian h;
    Target t;
    // The target is a local variable, so the historian only borrows it, unlike the task's sink,
    // which deletes its target.
    h.setForwardSink(&t);
    bool abort = false;
    h.pevPercentDone(40, abort);
    h.pevProgressInfo("k", "v");
    EXPECT_EQ(h.numEvents(), 0);
    EXPECT_EQ(t.seen, (std::vector<std::string>{"PercentDone 40", "ProgressInfo k=v"}));
    // The last percentage is tracked even while the event log is off.
    EXPECT_EQ(h.getLastPercentDone(), 40);
}

TEST(EventHistorianTest, TheAbortRequestAnswersOnlyWithoutAForwardSink) {
    EventHistorian h;
    h.setAbortRequested(true);
    bool abort = false;
    h.pevAbortCheck(abort);
    EXPECT_TRUE(abort);
    Target t;
    h.setForwardSink(&t);
    abort = false;
    h.pevAbortCheck(abort);
    // The abort request is still set, but with a forward sink present the target's answer of false
    // decides.
    EXPECT_FALSE(abort);
    h.pevPercentDone(5, abort);
    EXPECT_FALSE(abort);
    t.answer = true;
    h.pevPercentDone(6, abort);
    EXPECT_TRUE(abort);
}

TEST(EventHistorianTest, RecordsRatesAsTwoPairsAndDropsZipEvents) {
    EventHistorian h;
    Target t;
    h.setForwardSink(&t);
    h.setKeepEventLog(true);
    // The count doesn't fit in 32 bits, so a narrowing anywhere between the event, the history and
    // the forward sink would change the digits.
    h.pevSendRate(123456789012LL, 4096);
    bool pctAbort = false;
    h.pevPercentDone(75, pctAbort);
    h.pevReceiveRate(10, 20);
    bool skip = false;
    h.pevZipToBeAdded("f.txt", 10, skip);
    // Each rate event adds two entries and the percentage adds one, so 2 + 1 + 2 makes 5; the zip
    // event adds none.
    ASSERT_EQ(h.numEvents(), 5);
    const char* const names[] = {"SendByteCount", "SendBytesPerSec", "PercentDone", "RecvByteCount", "RecvBytesPerSec"};
    const char* const values[] = {"123456789012", "4096", "75", "10", "20"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(historyName(h, i), names[i]);
        EXPECT_EQ(historyValue(h, i), values[i]);
    }
    // Index 5 is one past the last entry and gives empty text.
    EXPECT_EQ(historyName(h, 5), "");
    EXPECT_EQ(t.seen.front(), "SendRate 123456789012 4096");
    // The zip event is not forwarded either, so an application behind the historian never sees it.
    for (const auto& e : t.seen) EXPECT_NE(e, "ZipToBeAdded");
    h.clearEvents();
    EXPECT_EQ(h.numEvents(), 0);
}

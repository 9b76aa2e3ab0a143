/*
 * Runs the static receive functions of ReadUntilMatchSrc against scripted connections and checks
 * where each byte ends up. A read takes the look-ahead bytes first and calls rumReceiveBytes when
 * they do not suffice; what it receives beyond its need goes back to the look-ahead buffer for the
 * next read. The tests therefore compare the caller's buffer with what is left on the connection.
 * They also cover ended streams, failed receives, the memory cap, searches by code unit and a
 * source without a look-ahead buffer.
 */
#include "platform/ReadUntilMatchSrc.h"

#include <gtest/gtest.h>

#include <deque>

#include "StreamTestSupport.h"
#include "core/DataBufferView.h"
#include "core/StringBuffer.h"

namespace {

// A connection whose receives deliver scripted chunks, at most maxBytes of
// each at a time. After the script it reports the end of the stream (or,
// with m_failAtEnd, a failed receive).
class FakeConnection : public ReadUntilMatchSrc {
public:
    explicit FakeConnection(std::deque<std::string> chunks) : m_chunks(std::move(chunks)) {}

    // Gives out the member itself, so the surplus one read leaves here is seen by the next read on
    // the same connection.
    DataBufferView* rumGetBuffer() override { return &m_view; }
    // Serves from one chunk per call and keeps what maxBytes cuts off at the front of the queue: a
    // 6-byte chunk read with a limit of 4 takes two calls. The arguments are recorded first, so a
    // call that finds the script empty is counted too.
    bool rumReceiveBytes(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& endOfStream, _lvIoParams&,
                         LogBase&) override {
        m_timeouts.push_back(timeoutMs);
        m_maxBytes.push_back(maxBytes);
        endOfStream = false;
        if (m_chunks.empty()) {
            endOfStream = true;
            // The end is flagged in both cases; the return value alone tells a failed receive from
            // an orderly end.
            return !m_failAtEnd;
        }
        std::string& c = m_chunks.front();
        const size_t n = c.size() < maxBytes ? c.size() : maxBytes;
        into.append(c.data(), static_cast<uint32_t>(n));
        c.erase(0, n);
        if (c.empty()) m_chunks.pop_front();
        // With m_endWithLast the end arrives together with the last bytes, instead of in an empty
        // receive after them.
        endOfStream = m_chunks.empty() && m_endWithLast;
        return true;
    }
    bool rumIsConnected(LogBase&) override { return m_connected; }

    // An empty view may have no data pointer, and a std::string must not be built from null.
    std::string lookAhead() {
        const unsigned char* p = m_view.getViewData();
        return p ? std::string(reinterpret_cast<const char*>(p), m_view.getViewSize()) : std::string();
    }

    DataBufferView m_view;
    std::deque<std::string> m_chunks;
    std::vector<unsigned> m_timeouts;
    std::vector<unsigned> m_maxBytes;
    bool m_connected = true;
    bool m_failAtEnd = false;
    bool m_endWithLast = false;
};

// Lengths come from strlen, so a pattern holding zero bytes cannot go through here. A null m2
// means a single pattern. The end mode decides what an end without a match returns: false for 2,
// true for 1.
bool untilMatch(FakeConnection& c, const char* m1, const char* m2, DataBuffer& into, bool& ended, RecordingLog& log,
                int endMode = 2) {
    _lvIoParams p;
    return ReadUntilMatchSrc::rumReceiveUntilMatchDb(c, m1, static_cast<unsigned>(strlen(m1)), m2,
                                                     m2 ? static_cast<unsigned>(strlen(m2)) : 0, into, 4096, 1000,
                                                     endMode, ended, p, log);
}

}  // namespace

// The four pattern bytes arrive in three receives, as CR, then LF CR, then LF, so the search must
// look back over earlier data. ended starts as true to show that the call resets it.
TEST(ReceiveUntilMatch, FindsAPatternSplitAcrossReceivesAndKeepsTheRest) {
    RecordingLog log;
    FakeConnection c({"HTTP/1.1 200 OK\r\nA: b\r", "\n\r", "\nbody bytes"});
    DataBuffer into;
    bool ended = true;
    ASSERT_TRUE(untilMatch(c, "\r\n\r\n", nullptr, into, ended, log));
    EXPECT_FALSE(ended);
    EXPECT_EQ(text(into), "HTTP/1.1 200 OK\r\nA: b\r\n\r\n");
    // The bytes after the pattern wait for the next read.
    EXPECT_EQ(c.lookAhead(), "body bytes");
    DataBuffer next;
    _lvIoParams p;
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceive(c, next, 4096, 1000, p, log));
    EXPECT_EQ(text(next), "body bytes");
}

// First means the order of the arguments, not the position in the text: END2 stands earlier, yet
// the read runs on to END1.
TEST(ReceiveUntilMatch, TheFirstPatternWinsWhenBothArrive) {
    RecordingLog log;
    FakeConnection c({"xx END2 yy END1 zz"});
    DataBuffer into;
    bool ended = false;
    ASSERT_TRUE(untilMatch(c, "END1", "END2", into, ended, log));
    EXPECT_EQ(text(into), "xx END2 yy END1");
    EXPECT_EQ(c.lookAhead(), " zz");
}

TEST(ReceiveUntilMatch, LookAheadBytesAreSearchedFirst) {
    RecordingLog log;
    FakeConnection c({"never read"});
    c.m_view.append("line one\nline two\n", 18);
    DataBuffer into;
    bool ended = false;
    ASSERT_TRUE(untilMatch(c, "\n", nullptr, into, ended, log));
    EXPECT_EQ(text(into), "line one\n");
    EXPECT_EQ(c.lookAhead(), "line two\n");
    // No recorded timeout means no receive took place: a match in the look-ahead bytes must not
    // wait on the connection.
    EXPECT_TRUE(c.m_timeouts.empty());
}

// Both end modes hand over all six bytes and set ended; they differ only in the return value. The
// end comes along with "def", which must still be added before the read finishes.
TEST(ReceiveUntilMatch, EndWithoutMatchGivesEverythingReceived) {
    RecordingLog log;
    {
        FakeConnection c({"abc", "def"});
        c.m_endWithLast = true;
        DataBuffer into;
        bool ended = false;
        EXPECT_FALSE(untilMatch(c, "\r\n", nullptr, into, ended, log, 2));
        EXPECT_TRUE(ended);
        EXPECT_EQ(text(into), "abcdef");
    }
    {
        FakeConnection c({"abc", "def"});
        c.m_endWithLast = true;
        DataBuffer into;
        bool ended = false;
        EXPECT_TRUE(untilMatch(c, "\r\n", nullptr, into, ended, log, 1));
        EXPECT_TRUE(ended);
        EXPECT_EQ(text(into), "abcdef");
    }
}

// The bytes already taken when a receive fails return to the look-ahead buffer, so a later read
// can still get them.
TEST(ReceiveUntilMatch, FailuresPutTheDataBack) {
    RecordingLog log;
    {
        FakeConnection c({"partial"});
        c.m_failAtEnd = true;
        DataBuffer into;
        bool ended = false;
        EXPECT_FALSE(untilMatch(c, "\r\n", nullptr, into, ended, log));
        EXPECT_TRUE(log.hasError("Failed to receive more bytes."));
        EXPECT_EQ(c.lookAhead(), "partial");
    }
    {
        FakeConnection c({"data"});
        c.m_connected = false;
        DataBuffer into;
        bool ended = false;
        EXPECT_FALSE(untilMatch(c, "\r\n", nullptr, into, ended, log));
    }
}

// Megabytes without the pattern are spilled into parts and joined once at
// the end; the working buffer stays small and the pattern is still found
// across a spill.
TEST(ReceiveUntilMatch, LargeReceivesAreSpilledAndJoined) {
    RecordingLog log;
    // About three megabytes, enough for several spills. Each '#' is replaced below so that the
    // marker cannot match before its place at the end.
    const std::string big = pattern(3 * 1048600 + 12345);
    std::string noMarker = big;
    for (char& ch : noMarker)
        if (ch == '#') ch = '.';
    std::deque<std::string> chunks;
    for (size_t at = 0; at < noMarker.size(); at += 65536) chunks.push_back(noMarker.substr(at, 65536));
    // The marker straddles the last two receives.
    chunks.back() += "#EN";
    chunks.push_back("D#tail");
    FakeConnection c(chunks);
    DataBuffer into;
    bool ended = false;
    ASSERT_TRUE(untilMatch(c, "#END#", nullptr, into, ended, log));
    // The "#EN" was added to the chunk only, not to noMarker, so the whole five-byte marker counts
    // on top.
    EXPECT_EQ(into.getSize(), noMarker.size() + 5);
    EXPECT_TRUE(text(into) == noMarker + "#END#");
    EXPECT_EQ(c.lookAhead(), "tail");
    // The requests start at the 4096 passed by untilMatch. A tenth of three megabytes would be
    // over 300000, so growth stops at 65536.
    EXPECT_EQ(c.m_maxBytes.back(), 65536u) << "the receive size grew to a tenth of what arrived";
}

// A two-byte-unit search skips the pattern's bytes where they straddle two
// code units: in the look-ahead bytes, across receives, and after an odd-sized
// spill (the offset counts from the start of the text, not of the buffer).
TEST(ReceiveUntilMatch, CodeUnitsAreNotSplit) {
    // The bytes of the pattern A 0 B 0 occur here at offset 1, across unit borders. The true match
    // follows at offset 6, an even one. Lengths are given because the strings hold zero bytes.
    const std::string fake(
        "Q"
        "A\0B\0"
        "\0",
        6);  // units QA, 0B, 00
    const std::string real("A\0B\0", 4);
    const std::string tail("t\0", 2);
    // The 257 chunks make 1052415 bytes, an odd count. The single "z" after them brings the text
    // to 1052416, so the true pattern starts on a unit border of the text, though not when counted
    // from the odd spill.
    std::deque<std::string> oddSpill(257, std::string(4095, 'z'));  // spills at an odd size
    oddSpill.push_back("z");
    oddSpill.push_back(fake + real + tail);
    std::deque<std::string> byteWise;
    for (char ch : fake + real) byteWise.push_back(std::string(1, ch));
    struct Case {
        const char* name;
        std::string lookAhead;
        std::deque<std::string> chunks;
        size_t prefix;
        std::string left;  // the look-ahead bytes afterwards
    } cases[] = {
        {"look-ahead", fake + real + tail, {}, 0, tail},
        {"one byte per receive", "", byteWise, 0, ""},
        {"after a spill", "", oddSpill, 257 * 4095 + 1, tail},
    };
    for (Case& k : cases) {
        RecordingLog log;
        FakeConnection c(k.chunks);
        if (!k.lookAhead.empty()) c.m_view.append(k.lookAhead.data(), static_cast<uint32_t>(k.lookAhead.size()));
        DataBuffer into;
        bool ended = false;
        _lvIoParams p;
        // The 2 is the unit size, while the pattern length of 4 is in bytes.
        ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveUntilMatchUnits(c, 2, real.data(), 4, nullptr, 0, into, 4096, 1000, 2,
                                                                 ended, p, log))
            << k.name;
        // For the look-ahead case this is 0 + 6 + 4 = 10 bytes; a plain byte search would have
        // stopped after 5.
        EXPECT_EQ(into.getSize(), k.prefix + fake.size() + real.size()) << k.name;
        EXPECT_EQ(text(into).substr(k.prefix), fake + real) << k.name;
        EXPECT_EQ(c.lookAhead(), k.left) << k.name;
    }
}

TEST(ReceiveUntilMatch, StopsAtTheMemoryCap) {
    RecordingLog log;
    // A peer that streams without ever sending the pattern.
    class Flood : public FakeConnection {
    public:
        Flood() : FakeConnection({}) {}
        bool rumReceiveBytes(DataBuffer& into, unsigned maxBytes, unsigned, bool& endOfStream, _lvIoParams&,
                             LogBase&) override {
            endOfStream = false;
            ++m_receives;
            // Fills every request completely and does not report an end, so only the cap can stop
            // the read.
            return into.appendCharN('z', maxBytes);
        }
        int m_receives = 0;
    } flood;
    DataBuffer into;
    bool ended = false;
    EXPECT_FALSE(untilMatch(flood, "\r\n", nullptr, into, ended, log));
    EXPECT_TRUE(log.hasError("Too much data received without the expected match."));
    // Hitting the cap is handled like a failed receive: what was read goes back to the look-ahead
    // buffer, which then holds at least the cap's size.
    EXPECT_GE(flood.m_view.getViewSize(), ReadUntilMatchSrc::kMaxUntilMatchSize) << "nothing received is lost";
}

// The old content of line is replaced, not extended. A timeout of 0 reaches the connection as
// kDefaultTimeoutMs, unlike kNoWait, which arrives as 0.
TEST(ReceiveUntilMatch, TextForm) {
    RecordingLog log;
    FakeConnection c({"220 ready\r\n250 next"});
    StringBuffer match("\r\n"), line("old");
    bool ended = false;
    _lvIoParams p;
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveUntilMatchSb(c, match, line, 1024, 0, 2, ended, p, log));
    EXPECT_STREQ(line.getString(), "220 ready\r\n");
    EXPECT_EQ(c.m_timeouts, std::vector<unsigned>{ReadUntilMatchSrc::kDefaultTimeoutMs});
}

TEST(ReceiveN, ExactCountsFromLookAheadAndReceives) {
    RecordingLog log;
    _lvIoParams p;
    FakeConnection c({"456789", "abc"});
    c.m_view.append("0123", 4);
    DataBuffer into;
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveN(c, 2, into, 100, ReadUntilMatchSrc::kNoWait, p, log));
    EXPECT_EQ(text(into), "01");
    EXPECT_EQ(c.lookAhead(), "23");
    // The look-ahead "23" covers two of the five bytes and one receive brings "456789", of which
    // three are used. The result is added to the "01" already in the buffer.
    ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveN(c, 5, into, 100, ReadUntilMatchSrc::kNoWait, p, log));
    EXPECT_EQ(text(into), "0123456");
    EXPECT_EQ(c.lookAhead(), "789") << "the surplus of a receive goes back";
    EXPECT_EQ(c.m_timeouts, std::vector<unsigned>{0u}) << "kNoWait passes no wait";
    // Only six bytes remain, "789" and "abc", so the stream ends before ten are there and the read
    // fails.
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceiveN(c, 10, into, 100, 50, p, log));
}

TEST(ReceiveToEnd, AFailedReceiveIsNotACompleteTransfer) {
    RecordingLog log;
    _lvIoParams p;
    {
        // Here the orderly end of the stream is what completes the read, with the look-ahead "<"
        // placed before the received bytes.
        FakeConnection c({"a", "b", "c"});
        c.m_view.append("<", 1);
        DataBuffer into;
        ASSERT_TRUE(ReadUntilMatchSrc::rumReceiveToEnd(c, into, 10, 0, p, log));
        EXPECT_EQ(text(into), "<abc");
    }
    {
        // The connection breaks without reaching an end: a failure.
        class Broken : public FakeConnection {
        public:
            // Unlike m_failAtEnd, this failure leaves the end flag false. The "a" received before
            // the break still reaches the caller.
            Broken() : FakeConnection({"a"}) {}
            bool rumReceiveBytes(DataBuffer& into, unsigned m, unsigned t, bool& end, _lvIoParams& pp,
                                 LogBase& l) override {
                if (m_chunks.empty()) {
                    end = false;
                    return false;
                }
                return FakeConnection::rumReceiveBytes(into, m, t, end, pp, l);
            }
        } broken;
        DataBuffer into;
        EXPECT_FALSE(ReadUntilMatchSrc::rumReceiveToEnd(broken, into, 10, 0, p, log));
        EXPECT_EQ(text(into), "a");
    }
}

TEST(ReceiveN, NoLookAheadBufferIsAnError) {
    RecordingLog log;
    _lvIoParams p;
    // The plain base class supplies no look-ahead buffer, so each kind of read has to fail and
    // return instead of using a null pointer.
    ReadUntilMatchSrc bare;
    DataBuffer into;
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceiveN(bare, 1, into, 10, 0, p, log));
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceive(bare, into, 10, 0, p, log));
    bool ended = false;
    EXPECT_FALSE(ReadUntilMatchSrc::rumReceiveUntilMatchDb(bare, "x", 1, nullptr, 0, into, 10, 0, 2, ended, p, log));
    EXPECT_TRUE(log.hasError("No buffer for reading until match."));
}

// The byte queue between a stream's writer and reader, and the slot that
// holds a stream's reference to one: withdrawal rules, waits, wake-ups,
// flow control and reference counts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "../support/RecordingLog.h"
#include "core/DataBuffer.h"
#include "files/lvStreamBuf.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvIoParams.h"

using lvtest::RecordingLog;

namespace {

struct QueueOwner {
    QueueOwner() : q(_lvStreamBuf::createNewStreamBuf()) {
        LogNull log;
        if (q) q->initStreamBufSem(log);
    }
    ~QueueOwner() {
        if (q) q->decRefCount();
    }
    _lvStreamBuf* q;
};

std::string pattern(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

bool deposit(_lvStreamBuf& q, const std::string& bytes, LogBase& log) {
    _lvIoParams p;
    return q.depositData(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), p,
                         log);
}

std::string str(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

long long msSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

bool hasLine(const RecordingLog& log, const std::string& line) {
    for (const std::string& l : log.lines)
        if (l == line) return true;
    return false;
}

}  // namespace

TEST(StreamBufTest, EmptyDepositsQueueNothing) {
    QueueOwner o;
    ASSERT_TRUE(o.q);
    RecordingLog log;
    _lvIoParams p;
    EXPECT_TRUE(o.q->depositData(nullptr, 5, p, log));
    const unsigned char b = 7;
    EXPECT_TRUE(o.q->depositData(&b, 0, p, log));
    DataBuffer empty;
    EXPECT_TRUE(o.q->depositDb(empty, true, p, log));
    EXPECT_FALSE(o.q->dataAvailable());
    EXPECT_EQ(o.q->numBytesAvailable(), 0u);
}

// Withdrawals of at most a count, of everything, and across the compaction
// thresholds: the bytes come out whole and in order whichever way the
// queue moves its memory.
TEST(StreamBufTest, WithdrawalsKeepTheBytesInOrder) {
    struct Case {
        uint32_t consumed;
        uint32_t unread;
    };
    const Case cases[] = {{10, 20}, {505000, 5000}, {600000, 9000}, {2000001, 10000}};
    for (const Case& c : cases) {
        QueueOwner o;
        ASSERT_TRUE(o.q);
        RecordingLog log;
        const std::string bytes = pattern(c.consumed + c.unread, c.consumed);
        ASSERT_TRUE(deposit(*o.q, bytes, log));
        bool timedOut = false;
        DataBuffer first, rest;
        ASSERT_TRUE(o.q->waitAndWithdraw(100, timedOut, c.consumed, first, log));
        EXPECT_EQ(str(first), bytes.substr(0, c.consumed)) << c.consumed;
        EXPECT_EQ(o.q->numBytesAvailable(), c.unread);
        // A new deposit after the compaction lands behind the unread tail.
        ASSERT_TRUE(deposit(*o.q, "tail", log));
        ASSERT_TRUE(o.q->waitAndWithdraw(100, timedOut, 0, rest, log));
        EXPECT_EQ(str(rest), bytes.substr(c.consumed) + "tail") << c.consumed;
        EXPECT_FALSE(o.q->dataAvailable());
    }
}

TEST(StreamBufTest, TakingDepositMovesTheCallersBytes) {
    QueueOwner o;
    ASSERT_TRUE(o.q);
    RecordingLog log;
    _lvIoParams p;
    DataBuffer data;
    data.append("abc", 3);
    ASSERT_TRUE(o.q->depositDb(data, true, p, log));
    EXPECT_EQ(data.getSize(), 0u);
    // With bytes queued the next one is copied behind them.
    DataBuffer more;
    more.append("de", 2);
    ASSERT_TRUE(o.q->depositDb(more, true, p, log));
    DataBuffer out;
    o.q->withdrawAvailable(out, log);
    EXPECT_EQ(str(out), "abcde");
    EXPECT_EQ(o.q->numBytesAvailable(), 0u);
}

TEST(StreamBufTest, TimeoutAndEndRules) {
    QueueOwner o;
    ASSERT_TRUE(o.q);
    RecordingLog log;
    bool timedOut = false;
    DataBuffer out;
    // Timeout 0 never waits and reports a time-out, even at the end.
    EXPECT_FALSE(o.q->waitAndWithdraw(0, timedOut, 0, out, log));
    EXPECT_TRUE(timedOut);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(o.q->waitAndWithdraw(150, timedOut, 0, out, log));
    EXPECT_TRUE(timedOut);
    EXPECT_GE(msSince(start), 140);

    o.q->setEndOfStream(log);
    EXPECT_TRUE(o.q->getStreamHasEnded());
    EXPECT_FALSE(o.q->waitAndWithdraw(0, timedOut, 0, out, log));
    EXPECT_TRUE(timedOut);
    // A waiting read of an ended, empty queue returns at once, not timed out.
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_FALSE(o.q->waitAndWithdraw(5000, timedOut, 0, out, log));
    EXPECT_FALSE(timedOut);
    EXPECT_LT(msSince(ended), 1000);

    // Bytes deposited after the end are still delivered.
    ASSERT_TRUE(deposit(*o.q, "late", log));
    EXPECT_FALSE(o.q->getStreamHasEnded());
    EXPECT_TRUE(o.q->waitAndWithdraw(0, timedOut, 0, out, log));
    EXPECT_EQ(str(out), "late");
    EXPECT_TRUE(o.q->getStreamHasEnded());
}

TEST(StreamBufTest, NoSemaphoreNoWait) {
    _lvStreamBuf* q = _lvStreamBuf::createNewStreamBuf();
    ASSERT_TRUE(q);
    RecordingLog log;
    bool timedOut = false;
    DataBuffer out;
    EXPECT_FALSE(q->waitAndWithdraw(1000, timedOut, 0, out, log));
    EXPECT_TRUE(hasLine(log, "error: No stream buffer semaphore."));
    q->decRefCount();
}

// More than 4194304 queued bytes hold a writer back for about two seconds,
// then it goes on; an abort ends the wait with the bytes still queued.
TEST(StreamBufTest, FlowControlHoldsAWriterBack) {
    QueueOwner o;
    ASSERT_TRUE(o.q);
    RecordingLog log;
    const std::string big(_lvStreamBuf::kFlowLimit + 1, 'x');
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(deposit(*o.q, big, log));
    EXPECT_GE(msSince(start), 1900);

    // Once a reader has taken it below the limit, writers pass at once.
    DataBuffer out;
    o.q->withdrawAvailable(out, log);
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(deposit(*o.q, "small", log));
    EXPECT_LT(msSince(start), 1500);

    ProgressMonitor pm;
    _lvIoParams p(&pm);
    RecordingLog aborting;
    aborting.m_abortCurrent = true;
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(o.q->depositData(reinterpret_cast<const unsigned char*>(big.data()), static_cast<uint32_t>(big.size()),
                                  p, aborting));
    EXPECT_LT(msSince(start), 1000);
    EXPECT_EQ(o.q->numBytesAvailable(), big.size() + 5);

    // Turned off, flow control never waits.
    QueueOwner free;
    free.q->setFlowControl(false);
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(deposit(*free.q, big, log));
    EXPECT_LT(msSince(start), 1000);
}

TEST(StreamBufTest, HolderReferences) {
    _lvStreamBufHolder holder;
    _lvStreamBuf* first = holder.newStreamBuf();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getRefCount(), 2);  // the holder's and the caller's
    EXPECT_TRUE(holder.shareStreamBuf(first));
    EXPECT_EQ(first->getRefCount(), 2);
    _lvStreamBuf* locked = holder.lockStreamBuf();
    EXPECT_EQ(locked, first);
    EXPECT_EQ(first->getRefCount(), 3);
    holder.releaseStreamBuf(locked);
    EXPECT_EQ(first->getRefCount(), 2);

    // The holder moves on to another queue while the first is still out:
    // releasing the first must drop the first, never the one now held.
    _lvStreamBuf* second = _lvStreamBuf::createNewStreamBuf();
    ASSERT_TRUE(second);
    ASSERT_TRUE(holder.shareStreamBuf(second));
    EXPECT_EQ(second->getRefCount(), 2);
    EXPECT_EQ(first->getRefCount(), 1);
    holder.releaseStreamBuf(first);  // the last reference: first is gone
    EXPECT_EQ(second->getRefCount(), 2);
    second->decRefCount();

    holder.delStreamBuf();
    EXPECT_EQ(holder.lockStreamBuf(), nullptr);
    EXPECT_FALSE(holder.releaseStreamBuf(nullptr));
}

// A writer thread and a reader thread: every byte arrives once and in order,
// and a reader with a long time-out is never left waiting while bytes are
// queued.
TEST(StreamBufThreads, WriterAndReaderMoveEveryByte) {
    QueueOwner o;
    ASSERT_TRUE(o.q);
    const std::string bytes = pattern(6 * 1024 * 1024 + 123, 7);
    std::thread writer([&] {
        LogNull log;
        size_t pos = 0;
        uint32_t x = 3;
        while (pos < bytes.size()) {
            x = x * 1664525u + 1013904223u;
            size_t n = 1 + (x >> 20) % 7000;
            if (n > bytes.size() - pos) n = bytes.size() - pos;
            deposit(*o.q, bytes.substr(pos, n), log);
            pos += n;
            if ((x & 0xF) == 0) std::this_thread::yield();
        }
        o.q->setEndOfStream(log);
    });
    std::string got;
    int timeouts = 0;
    RecordingLog log;
    while (!o.q->getStreamHasEnded()) {
        bool timedOut = false;
        DataBuffer out;
        if (!o.q->waitAndWithdraw(4000, timedOut, 65536, out, log) && timedOut) ++timeouts;
        got += str(out);
    }
    writer.join();
    EXPECT_EQ(timeouts, 0);
    ASSERT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
}

TEST(StreamBufThreads, OneWaitingReaderAtATime) {
    QueueOwner o;
    ASSERT_TRUE(o.q);
    std::atomic<bool> firstOk{false};
    std::string firstGot;
    std::thread first([&] {
        LogNull log;
        bool timedOut = false;
        DataBuffer out;
        firstOk = o.q->waitAndWithdraw(10000, timedOut, 0, out, log);
        firstGot = str(out);
    });
    // The second reader fails at once while the first waits (a time-out of
    // 0 never waits itself, so it cannot get in the first one's way).
    bool sawRefusal = false;
    for (int i = 0; i < 2000 && !sawRefusal; ++i) {
        RecordingLog log;
        bool timedOut = false;
        DataBuffer out;
        if (!o.q->waitAndWithdraw(0, timedOut, 0, out, log))
            sawRefusal = hasLine(log, "error: Error: Another thread is waiting on the same stream data.");
        if (!sawRefusal) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(sawRefusal);
    LogNull log;
    ASSERT_TRUE(deposit(*o.q, "for the first", log));
    first.join();
    EXPECT_TRUE(firstOk);
    EXPECT_EQ(firstGot, "for the first");
}

TEST(StreamBufThreads, EndOfStreamReleasesAWaitingReader) {
    QueueOwner o;
    ASSERT_TRUE(o.q);
    std::atomic<bool> ok{false};
    std::atomic<bool> timedOut{true};
    uint32_t gotBytes = 99;
    const auto start = std::chrono::steady_clock::now();
    std::thread reader([&] {
        LogNull log;
        bool t = false;
        DataBuffer out;
        ok = o.q->waitAndWithdraw(10000, t, 0, out, log);
        timedOut = t;
        gotBytes = out.getSize();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    LogNull log;
    o.q->setEndOfStream(log);
    reader.join();
    EXPECT_TRUE(ok);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(gotBytes, 0u);
    EXPECT_LT(msSince(start), 5000);
    EXPECT_TRUE(o.q->getStreamHasEnded());
}

/*
 * Checks the buffering layer in front of byte sinks and sources. On the way out, characters and
 * blocks gather as pending bytes and reach the target in one large write once a size is passed or
 * flush is called. On the way in, a refill takes a chunk from the source, and single characters
 * and block reads are served from it in order. A sink's failure is remembered until a new target
 * is set. A source's failure and its end both give -1, and hasFailed tells them apart.
 */
#include <gtest/gtest.h>

#include "StreamTestSupport.h"
#include "platform/BufferedOutput.h"
#include "platform/BufferedSource.h"
#include "platform/lvMemoryDataSource.h"

TEST(BufferedOutput, BytesReachTheTargetInLargeWrites) {
    _lvIoParams p;
    CollectSink target;
    BufferedOutput out;
    out.put_Output(&target);
    for (int i = 0; i < 1024; ++i) ASSERT_TRUE(out.putChar('a' + i % 26, p));
    EXPECT_EQ(target.m_writes, 0) << "one block moved to pending, nothing written yet";
    // These three blocks bring the pending bytes to 4096, which go out as a single write.
    for (int i = 0; i < 3 * 1024; ++i) ASSERT_TRUE(out.putChar('a' + i % 26, p));
    EXPECT_EQ(target.m_sizes, std::vector<unsigned>{4096});
    const std::string block = pattern(100);
    // As with fwrite, the result counts items: 10 items of 10 bytes give 10, though 100 bytes are
    // taken.
    EXPECT_EQ(out.fwrite2(block.data(), 10, 10, p), 10u);
    EXPECT_EQ(out.fwrite2(block.data(), 0, 10, p), 0u);
    ASSERT_TRUE(out.putChar('!', p));
    ASSERT_TRUE(out.flush(p));
    EXPECT_EQ(target.m_bytes.size(), 4096u + 100 + 1);
    EXPECT_EQ(target.m_bytes.substr(4096, 100), block);
    EXPECT_EQ(target.m_bytes.back(), '!');
    EXPECT_EQ(out.getTotalBytes(), 4096u + 100 + 1);
}

TEST(BufferedOutput, FlushSizeAndTargetlessFlush) {
    _lvIoParams p;
    BufferedOutput out;
    // A size of 10 is not used as given: 100 bytes stay pending, and the 101st sends them
    // together.
    out.put_BufSize(10);
    CollectSink target;
    out.put_Output(&target);
    const std::string data = pattern(101);
    EXPECT_EQ(out.fwrite2(data.data(), 1, 100, p), 100u);
    EXPECT_EQ(target.m_writes, 0) << "100 pending is not more than the flush size";
    EXPECT_EQ(out.fwrite2(data.data(), 1, 1, p), 1u);
    EXPECT_EQ(target.m_sizes, std::vector<unsigned>{101});

    BufferedOutput orphan;
    EXPECT_EQ(orphan.fwrite2(data.data(), 1, 50, p), 50u);
    EXPECT_TRUE(orphan.flush(p));
}

// The sink's failure reaches the writer, and stays until a new target.
TEST(BufferedOutput, WritesReportTheSinksFailure) {
    RecordingLog log;
    _lvIoParams p;
    CollectSink target;
    target.m_failAt = 1;
    BufferedOutput out;
    out.put_Output(&target);
    const std::string data = pattern(5000);
    // 5000 bytes are enough to make the write reach the sink within this call, and the failure is
    // answered as 0 items, not as a partial count.
    EXPECT_EQ(out.fwrite2(data.data(), 1, 5000, p), 0u);
    EXPECT_TRUE(out.hasFailed());
    EXPECT_FALSE(out.putChar('x', p));
    EXPECT_FALSE(out.writeBytes(data.data(), 10, p, log));
    // Holds when flush fails or when the sink has been called again; it breaks if flush reports
    // success after just the one failed write.
    EXPECT_FALSE(out.flush(p) && target.m_writes == 1);

    CollectSink good;
    out.put_Output(&good);
    EXPECT_FALSE(out.hasFailed());
    EXPECT_TRUE(out.writeBytes("ok", 2, p, log));
    EXPECT_TRUE(out.flush(p));
}

TEST(BufferedSource, ServesBytesThenEnds) {
    RecordingLog log;
    _lvIoParams p;
    const std::string data = pattern(9000);
    _lvMemoryDataSource src;
    src.initializeMemSource(data.data(), 9000);
    BufferedSource in;
    in.put_DataSource(&src);
    std::string got;
    // Bytes must come back as 0 to 255, since a negative value ends the loop. The pattern has 0xFF
    // at index 213 (213 * 131 = 27903, low byte 255); sign-extended, it would stop the reading
    // there.
    int c;
    while ((c = in.getChar(log, p)) >= 0) got += static_cast<char>(c);
    EXPECT_EQ(got, data);
    EXPECT_TRUE(in.atEndOfStream());
    EXPECT_FALSE(in.hasFailed());
    EXPECT_EQ(in.getCharCount(), 9000u);
}

TEST(BufferedSource, FailingAndEmptySources) {
    RecordingLog log;
    _lvIoParams p;
    _lvMemoryDataSource empty;
    BufferedSource in;
    in.put_DataSource(&empty);
    EXPECT_EQ(in.getChar(log, p), -1);
    EXPECT_TRUE(in.atEndOfStream());
    EXPECT_FALSE(in.hasFailed());

    class Failing : public _lvDataSource {
        bool _readSource(char*, unsigned, unsigned& n, bool& end, _lvIoParams&, unsigned, LogBase&) override {
            n = 0;
            end = false;
            return false;
        }
        bool _endOfStream() override { return false; }
    } failing;
    // Setting a new source clears the end that was reached with the empty one.
    in.put_DataSource(&failing);
    EXPECT_FALSE(in.atEndOfStream());
    EXPECT_EQ(in.getChar(log, p), -1);
    EXPECT_TRUE(in.hasFailed());

    BufferedSource none;
    EXPECT_EQ(none.getChar(log, p), -1);
    EXPECT_TRUE(none.hasFailed());
}

TEST(BufferedSource, BlockReadsTakeBufferedBytesFirst) {
    RecordingLog log;
    _lvIoParams p;
    _lvMemoryDataSource src;
    src.initializeMemSource("abcdefghijklmnop", 16);
    BufferedSource in;
    in.put_BufSize(10);
    in.put_DataSource(&src);
    // 100 is the smallest chunk: the whole source is buffered by one getChar.
    ASSERT_EQ(in.getChar(log, p), 'a');
    char buf[32];
    unsigned got = 0;
    bool end = false;
    ASSERT_TRUE(in.readSource2(buf, 3, got, end, p, log));
    EXPECT_EQ(std::string(buf, got), "bcd");
    // 20 bytes are asked for, but 12 of the 16 are left after "a" and "bcd"; a short read at the
    // end still succeeds.
    ASSERT_TRUE(in.readSource2(buf, 20, got, end, p, log));
    EXPECT_EQ(std::string(buf, got), "efghijklmnop");
    EXPECT_TRUE(end);
    EXPECT_FALSE(in.readSource2(nullptr, 1, got, end, p, log));
    EXPECT_TRUE(in.readSource2(buf, 0, got, end, p, log));
}

TEST(BufferedSource, BlockReadContinuesFromTheSource) {
    RecordingLog log;
    _lvIoParams p;
    const std::string data = pattern(4010);
    _lvMemoryDataSource src;
    src.initializeMemSource(data.data(), 4010);
    BufferedSource in;
    in.put_DataSource(&src);
    ASSERT_GE(in.getChar(log, p), 0);  // buffers bytes 0..3999
    char skip[4000];
    unsigned got = 0;
    bool end = false;
    // Leaves bytes 3997 to 3999 in the buffer, so the next read has to join two parts.
    ASSERT_TRUE(in.readSource2(skip, 3996, got, end, p, log));  // bytes 1 to 3996
    char buf[10];
    ASSERT_TRUE(in.readSource2(buf, 10, got, end, p, log));
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(std::string(buf, 10), data.substr(3997, 10)) << "3 buffered bytes, then 7 from the source";
}

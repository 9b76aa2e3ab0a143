#include "platform/lvDataSource.h"

#include <gtest/gtest.h>

#include "StreamTestSupport.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvMemoryDataSource.h"

// Published check value of CRC-32 (ISO 3309): "123456789" -> CBF43926.
TEST(DataSource, CopyCountsAndChecksumsWhatWasRead) {
    RecordingLog log;
    _lvMemoryDataSource src;
    src.initializeMemSource("123456789", 9);
    src.m_computeCrc = true;
    CollectSink out;
    _lvIoParams p;
    int64_t copied = -1;
    ASSERT_TRUE(src.copyToOutput(out, copied, p, 0, log));
    EXPECT_EQ(copied, 9);
    EXPECT_EQ(out.m_bytes, "123456789");
    EXPECT_EQ(src.getByteCount64(), 9u);
    EXPECT_EQ(src.getFinalCrc(), 0xCBF43926u);
}

TEST(DataSource, CopyOfAnEmptySourceWritesNothing) {
    RecordingLog log;
    _lvMemoryDataSource src;
    CollectSink out;
    int64_t copied = -1;
    EXPECT_TRUE(src.copyToOutputPM(out, copied, nullptr, log));
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(out.m_writes, 0);
}

TEST(DataSource, CopiesMoveTwentyThousandBytesPerRead) {
    RecordingLog log;
    const std::string data = pattern(50001);
    _lvMemoryDataSource src;
    src.initializeMemSource(data.data(), static_cast<unsigned>(data.size()));
    CollectSink out;
    int64_t copied = 0;
    ASSERT_TRUE(src.copyToOutputPM(out, copied, nullptr, log));
    EXPECT_EQ(out.m_bytes, data);
    EXPECT_EQ(out.m_sizes, (std::vector<unsigned>{20000, 20000, 10001}));
}

TEST(DataSource, DecoderRunsAfterTheChecksum) {
    RecordingLog log;
    std::string encoded = "123456789";
    for (char& c : encoded) c ^= 0x5A;
    _lvMemoryDataSource src;
    src.initializeMemSource(encoded.data(), 9);
    src.m_computeCrc = true;
    src.setDecoder(new XorTransform(0x5A));
    CollectSink out;
    int64_t copied = 0;
    ASSERT_TRUE(src.copyToOutputPM(out, copied, nullptr, log));
    EXPECT_EQ(out.m_bytes, "123456789");
    _lvMemoryDataSource plain;
    plain.initializeMemSource(encoded.data(), 9);
    plain.m_computeCrc = true;
    char buf[16];
    unsigned n = 0;
    ASSERT_TRUE(plain.readSourcePM(buf, 16, n, nullptr, log));
    EXPECT_EQ(src.getFinalCrc(), plain.getFinalCrc()) << "the CRC covers the bytes as read";
}

TEST(DataSource, CopyOfExactlyNBytes) {
    RecordingLog log;
    _lvMemoryDataSource src;
    src.initializeMemSource("abcdefghij", 10);
    CollectSink out;
    char buf[3];
    ASSERT_TRUE(src.copyNToOutput2PM(out, 7, buf, 3, nullptr, log));
    EXPECT_EQ(out.m_bytes, "abcdefg");
    EXPECT_EQ(out.m_sizes, (std::vector<unsigned>{3, 3, 1}));
    EXPECT_TRUE(src.copyNToOutputPM(out, 0, nullptr, log));
    EXPECT_FALSE(src.copyNToOutputPM(out, -1, nullptr, log));
    EXPECT_FALSE(src.copyNToOutput2PM(out, 2, nullptr, 0, nullptr, log)) << "nothing to copy through";

    // More than the source holds: all of it is written, and it fails.
    ASSERT_FALSE(src.copyNToOutputPM(out, 10, nullptr, log));
    EXPECT_EQ(out.m_bytes, "abcdefghij");
    EXPECT_TRUE(log.hasError("Data source did not contain the full amount expected."));
}

TEST(DataSource, FailedWritesStopTheCopy) {
    RecordingLog log;
    const std::string data = pattern(60000);
    _lvMemoryDataSource src;
    src.initializeMemSource(data.data(), 60000);
    CollectSink out;
    out.m_failAt = 2;
    int64_t copied = 0;
    EXPECT_FALSE(src.copyToOutputPM(out, copied, nullptr, log));
    EXPECT_TRUE(log.hasError("Failed to write data to output."));
    EXPECT_EQ(out.m_bytes.size(), 20000u);
    EXPECT_TRUE(out.writeFailed());
}

// Copies end on the source's end flag and give up on a source that never
// delivers, instead of spinning.
TEST(DataSource, CopyLoopsEndOnEndOfStreamAndNeverSpin) {
    RecordingLog log;
    {
        ScriptedSource src({"ab", "", "cd"});
        src.m_endTestLags = true;
        src.m_flagEndWithLastRead = true;
        CollectSink out;
        int64_t copied = 0;
        ASSERT_TRUE(src.copyToOutputPM(out, copied, nullptr, log));
        EXPECT_EQ(out.m_bytes, "abcd");
        EXPECT_EQ(src.m_calls, 3);
    }
    {
        ScriptedSource src({"ab"});
        src.m_neverEnds = true;
        CollectSink out;
        int64_t copied = 0;
        EXPECT_FALSE(src.copyToOutputPM(out, copied, nullptr, log));
        EXPECT_EQ(out.m_bytes, "ab");
        EXPECT_LE(src.m_calls, 1 + static_cast<int>(_lvDataSource::kMaxEmptyReads));
    }
    {
        ScriptedSource src({"ab"});
        src.m_neverEnds = true;
        CollectSink out;
        EXPECT_FALSE(src.copyNToOutputPM(out, 5, nullptr, log));
        unsigned crc = 1;
        int64_t count = 0;
        ScriptedSource again({"ab"});
        again.m_neverEnds = true;
        EXPECT_FALSE(again.scanForCrc(crc, count, nullptr, log));
    }
}

TEST(DataSource, ScanForCrcLeavesTheSourceCountsAlone) {
    RecordingLog log;
    _lvMemoryDataSource empty;
    unsigned crc = 1;
    int64_t count = 1;
    ASSERT_TRUE(empty.scanForCrc(crc, count, nullptr, log));
    EXPECT_EQ(crc, 0u);
    EXPECT_EQ(count, 0);

    _lvMemoryDataSource src;
    src.initializeMemSource("123456789", 9);
    src.m_computeCrc = true;
    ASSERT_TRUE(src.scanForCrc(crc, count, nullptr, log));
    EXPECT_EQ(crc, 0xCBF43926u);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(src.getByteCount64(), 0u);
    EXPECT_EQ(src.getFinalCrc(), 0u);
}

// Another thread asks the log's operation to stop; the scan reports it.
TEST(DataSource, ScanForCrcReportsAnAbort) {
    RecordingLog log;
    const std::string data = pattern(100000);
    _lvMemoryDataSource src;
    src.initializeMemSource(data.data(), 100000);
    ProgressMonitor pm(nullptr, 0, 100, 100000);
    log.m_abortCurrent = true;
    unsigned crc = 0;
    int64_t count = -1;
    EXPECT_FALSE(src.scanForCrc(crc, count, &pm, log));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(log.hasError("CRC scan aborted by application callback."));
}

TEST(DataSource, ProgressIsConsumedOrPolledPerChunk) {
    RecordingLog log;
    const std::string data = pattern(100000);
    {
        _lvMemoryDataSource src;
        src.initializeMemSource(data.data(), 100000);
        src.m_consumeProgress = true;
        CountingEvent ev;
        ProgressMonitor pm(&ev, 0, 100, 100000);
        CollectSink out;
        int64_t copied = 0;
        ASSERT_TRUE(src.copyToOutputPM(out, copied, &pm, log));
        EXPECT_EQ(ev.m_percents, (std::vector<int>{20, 40, 60, 80, 100}));
        EXPECT_EQ(pm.amountConsumed_64(), 100000);
    }
    {
        // The application stops the copy at 40 percent; what was written
        // stays written.
        _lvMemoryDataSource src;
        src.initializeMemSource(data.data(), 100000);
        src.m_consumeProgress = true;
        CountingEvent ev;
        ev.m_abortAtPercent = 40;
        ProgressMonitor pm(&ev, 0, 100, 100000);
        CollectSink out;
        int64_t copied = 0;
        EXPECT_FALSE(src.copyToOutputPM(out, copied, &pm, log));
        EXPECT_EQ(copied, 40000);
        EXPECT_EQ(out.m_bytes.size(), 40000u);
        EXPECT_TRUE(log.hasError("Copy-to-output aborted in application event callback."));
    }
}

TEST(DataSource, EmptyReadsAreNoAbortPoint) {
    RecordingLog log;
    ProgressMonitor pm(nullptr, 0, 100, 100);
    _lvMemoryDataSource empty;
    char buf[4];
    unsigned n = 9;
    log.m_abortCurrent = true;
    EXPECT_TRUE(empty.readSourcePM(buf, 4, n, &pm, log));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(log.m_abortCurrent) << "no abort check ran";

    _lvMemoryDataSource src;
    src.initializeMemSource("xy", 2);
    EXPECT_FALSE(src.readSourcePM(buf, 4, n, &pm, log));
    EXPECT_EQ(n, 2u);
    EXPECT_TRUE(log.hasError("Source read aborted by application callback."));
}

TEST(MemoryDataSource, ReadsSeeksAndScans) {
    RecordingLog log;
    const unsigned char bytes[] = {1, 2, 0x50, 0x4B, 0x03, 0x04, 9, 9};
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(bytes), 8);
    ASSERT_TRUE(src.scanForLong(0x04034B50, log));
    EXPECT_EQ(src._getCurIdx64(), 6);
    EXPECT_FALSE(src.scanForLong(0x04034B50, log));
    EXPECT_TRUE(src.endOfStream());

    EXPECT_TRUE(src.fseekAbsolute64(-5, log));
    EXPECT_EQ(src._getCurIdx64(), 0);
    EXPECT_TRUE(src.fseekRelative64(100, log));
    EXPECT_EQ(src._getCurIdx64(), 8);
    char buf[4];
    unsigned n = 7;
    bool end = false;
    _lvIoParams p;
    ASSERT_TRUE(src._readSource(buf, 4, n, end, p, 0, log));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(end);

    src.rewindDataSource();
    DataBuffer db;
    ASSERT_TRUE(src._readSourceDb(db, end, p, 0, 0, log));
    EXPECT_EQ(db.getSize(), 8u) << "a maximum of 0 reads up to 1024 bytes";
    EXPECT_TRUE(end);
}

TEST(MemoryDataSource, OwnsTakenBuffers) {
    RecordingLog log;
    _lvMemoryDataSource src;
    DataBuffer db;
    db.append("owned bytes", 11);
    src.takeDataBuffer(db);
    EXPECT_EQ(db.getSize(), 0u);
    StringBuffer sb("text");
    src.takeStringBuffer(sb);
    EXPECT_EQ(sb.getSize(), 0u);
    CollectSink out;
    int64_t copied = 0;
    ASSERT_TRUE(src.copyToOutputPM(out, copied, nullptr, log));
    EXPECT_EQ(out.m_bytes, "text");
    DataBuffer empty;
    src.takeDataBuffer(empty);
    EXPECT_TRUE(src.endOfStream());
}

/*
 * Checks random access to a block of bytes that may lie in memory or in a file, and the layers on
 * either side of it. MemoryData answers requests by offset and scans for four-byte signatures,
 * FileAccess does positioned reads, and MemDataObjSource presents a window of a MemoryData as a
 * stream. The expected values concentrate on the edges: the last valid offset, short reads, empty
 * windows and offsets beyond 32 bits.
 */
#include "platform/MemoryData.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "../support/ToolRunner.h"
#include "StreamTestSupport.h"
#include "core/lvMem.h"
#include "platform/FileAccess.h"
#include "platform/MemDataObjSource.h"

namespace {

// A memory block owned by the MemoryData.
void setMemory(MemoryData& md, const std::string& bytes) {
    // The block comes from lvNewUnsignedChar and belongs to the MemoryData after the call, so it
    // must not be freed here.
    unsigned char* p = lvNewUnsignedChar(static_cast<unsigned>(bytes.size()));
    memcpy(p, bytes.data(), bytes.size());
    md.setDataFromMemory2(p, static_cast<unsigned>(bytes.size()));
}

}  // namespace

// getMemData64 gives the full amount or null, while getMemDataZ64 gives what is there and reports
// how much. With 10 bytes, offset 6 with length 4 just fits and offset 7 does not. Offset 10 is
// refused even for length 0, because an address has to lie inside the data.
TEST(MemoryData, MemoryRequests) {
    RecordingLog log;
    MemoryData md;
    setMemory(md, "0123456789");
    EXPECT_EQ(md.getSize64(), 10);
    ASSERT_NE(md.getMemData64(6, 4, log), nullptr);
    EXPECT_EQ(md.getMemData64(7, 4, log), nullptr);
    EXPECT_TRUE(log.hasError("Not enough bytes remaining to fulfill memory-data request."));
    EXPECT_EQ(md.getMemData64(10, 0, log), nullptr);
    EXPECT_TRUE(log.hasError("Address is beyond data length"));
    EXPECT_EQ(log.valueOf("addr64"), "10");
    EXPECT_EQ(log.valueOf("dataLen"), "10");
    unsigned got = 0;
    const unsigned char* p = md.getMemDataZ64(7, 100, got, log);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 3), "789");
    EXPECT_EQ(md.getMemDataZ64(-1, 1, got, log), nullptr);
    unsigned v = 0;
    ASSERT_TRUE(md.getMemUint32(0, v, log));
    // The value holds the four bytes in memory order, with no conversion, so comparing bytes works
    // on a host of either byte order.
    EXPECT_EQ(memcmp(&v, "0123", 4), 0);
}

TEST(MemoryData, SignatureScansInMemory) {
    MemoryData md;
    setMemory(md, std::string("\x50\x4B\x03\x04xx\x50\x4B\x01\x02", 10));
    int64_t at = 0;
    // The signature is given as a little-endian number: 0x04034B50 stands for the bytes 50 4B 03
    // 04. On a hit the offset is moved to where it was found.
    ASSERT_NE(md.scanForLong_64(at, 0x04034B50), nullptr);
    EXPECT_EQ(at, 0);
    // Starting at 1 passes over the signature at 0, so the two-value scan has to find the other
    // one at offset 6.
    at = 1;
    ASSERT_NE(md.scanFor2Longs_64(at, 0x04034B50, 0x02014B50), nullptr);
    EXPECT_EQ(at, 6);
    at = 1;
    EXPECT_EQ(md.scanForLong_64(at, 0x04034B50), nullptr);
    // Offset 7 is the first at which four bytes no longer fit into 10.
    EXPECT_EQ(at, 7) << "a miss leaves the offset at size - 3";

    MemoryData tiny;
    setMemory(tiny, "\x50\x4B\x03");
    at = 0;
    // Three bytes cannot hold a four-byte signature, and the offset stays at 0.
    EXPECT_EQ(tiny.scanForLong_64(at, 0x04034B50), nullptr);
    EXPECT_EQ(at, 0);
}

// File requests read only what they ask for, reuse the cache, and find
// signatures wherever the reads split the file.
TEST(MemoryData, FileRequestsAndScans) {
    TempDir dir;
    RecordingLog log;
    std::string data = pattern(70000);
    // Removing every 0x50 from the pattern ensures that the signature put in below is the only
    // possible hit.
    for (char& c : data)
        if (c == 0x50) c = 0x51;
    data.replace(39998, 4, std::string("\x50\x4B\x05\x06", 4));
    ASSERT_TRUE(dir.write("a.zip", data));

    MemoryData md;
    EXPECT_FALSE(md.setDataFromFileUtf8(dir.file("none.zip").c_str(), false, log));
    EXPECT_TRUE(log.hasError("Failed to set MemoryData from file."));
    ASSERT_TRUE(md.setDataFromFileUtf8(dir.file("a.zip").c_str(), false, log));
    EXPECT_TRUE(md.isFile());
    EXPECT_EQ(md.getSize64(), 70000);
    const unsigned char* p = md.getMemData64(100, 16, log);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(memcmp(p, data.data() + 100, 16), 0);
    // The 8 bytes lie inside the 16 just read, so the same pointer comes back without another
    // read.
    EXPECT_EQ(md.getMemData64(100, 8, log), p) << "served from the cache";
    // 69990 + 11 is one byte more than the file has, so the strict request fails. The lenient one
    // below returns the remaining 10.
    EXPECT_EQ(md.getMemData64(69990, 11, log), nullptr);
    EXPECT_TRUE(log.hasError("File access error: did not read full requested amount of data."));
    unsigned got = 0;
    p = md.getMemDataZ64(69990, 100, got, log);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(got, 10u);
    p = md.getMemData64(5, 3, log);
    ASSERT_NE(p, nullptr) << "a request after a short read reads correctly";
    EXPECT_EQ(memcmp(p, data.data() + 5, 3), 0);

    int64_t at = 1;
    p = md.scanForLong_64(at, 0x06054B50);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(at, 39998);
    EXPECT_EQ(memcmp(p, "\x50\x4B\x05\x06", 4), 0);
    // The signature starts at 39998, so from 40000 only its second half is left and there is no
    // hit.
    at = 40000;
    EXPECT_EQ(md.scanForLong_64(at, 0x06054B50), nullptr);
    md.clearMemoryData();
    EXPECT_FALSE(md.isFile());
    EXPECT_EQ(md.getSize64(), 0);
}

// The read calls differ at the end of the file. accessAMAP_64 succeeds with an empty buffer at
// offset 10, while access64_1 treats getting no data as an error. access64_2 returns the short
// "ij" and sets the end flag.
TEST(FileAccess, PositionedReads) {
    TempDir dir;
    RecordingLog log;
    ASSERT_TRUE(dir.write("f", "abcdefghij"));
    FileAccess fa;
    EXPECT_FALSE(fa.openFileUtf8("", false, &log));
    DataBuffer out;
    EXPECT_FALSE(fa.accessAMAP_64(0, 1, out, log));
    EXPECT_TRUE(log.hasError("File handle is already closed."));
    ASSERT_TRUE(fa.openFileUtf8(dir.file("f").c_str(), false, &log));
    EXPECT_TRUE(fa.setFilePointer64(0, &log));
    ASSERT_TRUE(fa.access64_1(2, 3, out, log));
    EXPECT_EQ(text(out), "cde");
    bool eof = false;
    ASSERT_TRUE(fa.access64_2(8, 5, out, eof, log));
    // The buffer held "cde" before, so a read replaces its content and does not add to it.
    EXPECT_EQ(text(out), "ij");
    EXPECT_TRUE(eof);
    ASSERT_TRUE(fa.accessAMAP_64(10, 5, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    DataBuffer fresh;
    EXPECT_FALSE(fa.access64_1(0, 0, fresh, log));
    EXPECT_TRUE(log.hasError("File access error: no data available."));
    fa.close();
    EXPECT_FALSE(fa.isOpen());
}

// Offsets given to the source count from the start of the window, not of the data. Seeks are
// clamped to it: -3 lands on 0, and 100 lands at the end.
TEST(MemDataObjSource, StreamsAWindow) {
    RecordingLog log;
    MemoryData md;
    setMemory(md, "....entry-bytes....");
    MemDataObjSource src;
    src.setSource64(md, 4, 11);
    CollectSink out;
    int64_t copied = 0;
    ASSERT_TRUE(src.copyToOutputPM(out, copied, nullptr, log));
    EXPECT_EQ(out.m_bytes, "entry-bytes");
    EXPECT_TRUE(src.endOfStream());

    ASSERT_TRUE(src.fseekAbsolute64(-3, log));
    EXPECT_EQ(src._getCurIdx64(), 0);
    ASSERT_TRUE(src.fseekRelative64(6, log));
    char buf[16];
    unsigned n = 0;
    bool end = false;
    _lvIoParams p;
    // From index 6 of 11 there are 5 bytes left. The read asks for 16, gets those 5, and reports
    // the end in the same call.
    ASSERT_TRUE(src._readSource(buf, 16, n, end, p, 0, log));
    EXPECT_EQ(std::string(buf, n), "bytes");
    EXPECT_TRUE(end);
    ASSERT_TRUE(src.fseekAbsolute64(100, log));
    EXPECT_TRUE(src.endOfStream());
    src.rewindDataSource();
    EXPECT_FALSE(src.endOfStream());
    EXPECT_FALSE(src._readSource(nullptr, 4, n, end, p, 0, log));
    EXPECT_TRUE(log.hasError("Internal error: No output buffer provided."));
    DataBuffer db;
    // A request for 0 bytes fails here, since receiving nothing counts as an error in this call.
    EXPECT_FALSE(src._readSourceDb(db, end, p, 0, 0, log));
    EXPECT_TRUE(log.hasError("Number of bytes received at current index was 0."));
}

TEST(MemDataObjSource, EmptyWindowsAndScansPastTheWindow) {
    RecordingLog log;
    MemoryData md;
    setMemory(md, std::string("abcdefgh\x50\x4B\x03\x04zz", 14));
    MemDataObjSource empty;
    empty.setSource64(md, 10, 0);
    EXPECT_TRUE(empty.endOfStream());
    char buf[4];
    // Starting from 9 shows that the read sets the count to 0 itself. Reading an empty window is a
    // success that reports the end, not a failure.
    unsigned n = 9;
    bool end = false;
    _lvIoParams p;
    ASSERT_TRUE(empty._readSource(buf, 4, n, end, p, 0, log));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(end);

    MemDataObjSource window;
    window.setSource64(md, 0, 5);
    // The scan searches the underlying data and not just the window. The signature at offset 8 is
    // found although the window ends at 5, which leaves the source at its end.
    ASSERT_TRUE(window.scanForLong(0x04034B50, log));
    EXPECT_TRUE(window.endOfStream()) << "the hit lies beyond the window";
    MemDataObjSource miss;
    miss.setSource64(md, 0, 6);
    // After a miss the index stands at the end of the window, here 6.
    EXPECT_FALSE(miss.scanForLong(0x01020304, log));
    EXPECT_EQ(miss._getCurIdx64(), 6);
}

// Offsets past 4 GiB in a sparse file: nothing is truncated to 32 bits.
TEST(MemoryData, FileOffsetsPastFourGigabytes) {
    TempDir dir;
    RecordingLog log;
    const std::string f = dir.file("sparse.zip");
    const int fd = open(f.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Cut to 32 bits, this offset would be 5, which lies in the hole of the file and reads as
    // zeros, so the marker would not be found.
    const int64_t at = (int64_t(1) << 32) + 5;
    ASSERT_EQ(pwrite(fd, "marker", 6, at), 6);
    close(fd);
    MemoryData md;
    ASSERT_TRUE(md.setDataFromFileUtf8(f.c_str(), false, log));
    EXPECT_EQ(md.getSize64(), at + 6);
    const unsigned char* p = md.getMemData64(at, 6, log);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), 6), "marker");
    MemDataObjSource window;
    // The window starts 2 bytes into "marker" and is 4 long, so "rker" shows that the streaming
    // path keeps the full offset as well.
    window.setSource64(md, at + 2, 4);
    CollectSink out;
    int64_t copied = 0;
    ASSERT_TRUE(window.copyToOutputPM(out, copied, nullptr, log));
    EXPECT_EQ(out.m_bytes, "rker");
}

#include "core/DataBufferFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "../platform/StreamTestSupport.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/XString.h"

namespace {

// A header-prefixed file: the 4-byte little-endian length of the header
// block, the body, then the data.
std::string headerFile(const std::string& body, const std::string& data) {
    const uint32_t h = static_cast<uint32_t>(body.size() + 4);
    std::string f;
    for (int i = 0; i < 4; ++i) f += static_cast<char>((h >> (8 * i)) & 0xFF);
    return f + body + data;
}

}  // namespace

TEST(DataBufferFile, LoadsWholeFilesWithSpareRoom) {
    TempDir dir;
    RecordingLog log;
    ASSERT_TRUE(dir.write("ten", "0123456789"));
    ASSERT_TRUE(dir.write("empty", ""));
    DataBuffer db;
    XString path;
    path.setFromUtf8(dir.file("ten").c_str());
    ASSERT_TRUE(DataBufferFile::loadFileX(db, path, log));
    EXPECT_EQ(text(db), "0123456789");
    EXPECT_EQ(db.getBufSize(), 42u);
    ASSERT_TRUE(DataBufferFile::loadFileUtf8(db, dir.file("empty").c_str(), nullptr));
    EXPECT_EQ(db.getSize(), 0u);
    path.setFromUtf8(dir.file("missing").c_str());
    EXPECT_FALSE(DataBufferFile::loadFileX(db, path, log));
    EXPECT_TRUE(log.hasError("Failed to open for read."));
}

TEST(DataBufferFile, LoadsChunks) {
    TempDir dir;
    RecordingLog log;
    ASSERT_TRUE(dir.write("f", "abcdefghij"));
    const std::string f = dir.file("f");
    DataBuffer db;
    ASSERT_TRUE(DataBufferFile::loadFileChunk(db, f.c_str(), 7, 100, log));
    EXPECT_EQ(text(db), "hij");
    ASSERT_TRUE(DataBufferFile::loadFileChunk(db, f.c_str(), 0, 2, log));
    EXPECT_EQ(text(db), "ab");
    EXPECT_FALSE(DataBufferFile::loadFileChunk(db, f.c_str(), 0, 0, log));
    EXPECT_FALSE(DataBufferFile::loadFileChunk(db, f.c_str(), -1, 1, log));
    EXPECT_EQ(text(db), "ab") << "a bad request leaves the buffer alone";
    EXPECT_FALSE(DataBufferFile::loadFileChunk(db, f.c_str(), 10, 1, log));
}

TEST(DataBufferFile, Saves) {
    TempDir dir;
    RecordingLog log;
    DataBuffer db;
    const std::string data = pattern(100000);
    db.append(data.data(), 100000);
    const std::string f = dir.file("saved");
    ASSERT_TRUE(DataBufferFile::saveToFileUtf8(db, f.c_str(), log));
    EXPECT_EQ(dir.read("saved"), data);
}

TEST(DataBufferFile, HeaderPrefixedFiles) {
    TempDir dir;
    RecordingLog log;
    // A response-cache entry: version 1, the two marker bytes, an expiry
    // double and the ETag "abc".
    std::string body("\x01\x00\x9A\xFE\x00\x00", 6);
    body += std::string(8, '\0') + std::string("\x03\x00", 2) + "abc" + std::string(1, '\0');
    ASSERT_TRUE(dir.write("entry", headerFile(body, "<html>body</html>")));
    DataBuffer data, header;
    ASSERT_TRUE(DataBufferFile::loadFileWithHeaderUtf8(data, dir.file("entry").c_str(), header, 8000, &log));
    EXPECT_EQ(text(header), body);
    EXPECT_EQ(text(data), "<html>body</html>");
    DataBuffer only;
    ASSERT_TRUE(DataBufferFile::loadCacheHeaderUtf8(only, dir.file("entry").c_str(), 8000, &log));
    EXPECT_EQ(text(only), body);

    ASSERT_TRUE(dir.write("nodata", headerFile("hdr", "")));
    ASSERT_TRUE(DataBufferFile::loadFileWithHeaderUtf8(data, dir.file("nodata").c_str(), header, 8000, &log));
    EXPECT_EQ(text(header), "hdr");
    EXPECT_EQ(data.getSize(), 0u);
}

TEST(DataBufferFile, BadHeaderPrefixedFiles) {
    TempDir dir;
    RecordingLog log;
    DataBuffer data, header;
    header.append("untouched", 9);
    ASSERT_TRUE(dir.write("tiny", "abc"));
    EXPECT_TRUE(DataBufferFile::loadFileWithHeaderUtf8(data, dir.file("tiny").c_str(), header, 8000, &log));
    EXPECT_EQ(data.getSize(), 0u);
    EXPECT_EQ(text(header), "untouched");

    ASSERT_TRUE(dir.write("four", std::string("\x04\x00\x00\x00rest", 8)));
    EXPECT_FALSE(DataBufferFile::loadFileWithHeaderUtf8(data, dir.file("four").c_str(), header, 8000, &log));
    EXPECT_TRUE(log.hasError("Invalid header size"));
    EXPECT_FALSE(DataBufferFile::loadCacheHeaderUtf8(data, dir.file("four").c_str(), 8000, &log));

    ASSERT_TRUE(dir.write("big", headerFile(std::string(9000, 'h'), "data")));
    EXPECT_FALSE(DataBufferFile::loadFileWithHeaderUtf8(data, dir.file("big").c_str(), header, 8000, &log));
    EXPECT_FALSE(DataBufferFile::loadCacheHeaderUtf8(data, dir.file("big").c_str(), 8000, nullptr));

    // The length claims more header than the file holds.
    ASSERT_TRUE(dir.write("cut", std::string("\x40\x00\x00\x00short", 9)));
    EXPECT_FALSE(DataBufferFile::loadFileWithHeaderUtf8(data, dir.file("cut").c_str(), header, 8000, &log));
    EXPECT_TRUE(log.hasError("Failed to read the entire header"));
    EXPECT_FALSE(DataBufferFile::loadCacheHeaderUtf8(data, dir.file("cut").c_str(), 8000, &log));
}

// A sparse file past 4 GiB: whole-file loads refuse it instead of wrapping
// its size, and chunks are read at 64-bit offsets.
static_assert(sizeof(off_t) == 8, "build the tests with _FILE_OFFSET_BITS=64");
TEST(DataBufferFile, FilesOfFourGigabytesOrMore) {
    TempDir dir;
    RecordingLog log;
    const std::string f = dir.file("sparse");
    const int fd = open(f.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    const off_t at = (off_t(1) << 32) + 5;
    ASSERT_EQ(pwrite(fd, "marker", 6, at), 6);
    close(fd);

    DataBuffer db;
    XString path;
    path.setFromUtf8(f.c_str());
    EXPECT_FALSE(DataBufferFile::loadFileX(db, path, log));
    EXPECT_TRUE(log.hasError("Out of memory for data buffer"));
    EXPECT_EQ(log.valueOf("fileSize"), "4294967307");
    EXPECT_EQ(db.getSize(), 0u);
    DataBuffer header;
    EXPECT_FALSE(DataBufferFile::loadFileWithHeaderUtf8(db, f.c_str(), header, 8000, &log));
    EXPECT_FALSE(DataBufferFile::loadCacheHeaderUtf8(db, f.c_str(), 8000, &log));

    ASSERT_TRUE(DataBufferFile::loadFileChunk(db, f.c_str(), at, 100, log));
    EXPECT_EQ(text(db), "marker");
}

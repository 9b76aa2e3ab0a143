// File handles in a temporary directory: bounded reads and writes, 64-bit
// sizes and positions (on a sparse file past 4 GiB), times and modes checked
// against stat(1).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "../support/ToolRunner.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekHandle.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvLogger.h"

namespace {

// Gives each test its own temporary directory and log, since gtest builds a new fixture object for
// every test. open() turns a bare name into a path in that directory, and logText() returns what
// the library has logged so far, so a test can search it for the expected message.
class FileHandleTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on with a
    // directory that could not be made.
    void SetUp() override { ASSERT_TRUE(dir.ok()); }

    // The error code is dropped, so a null result is the sole sign of failure here. The tests
    // delete the handle they get.
    LumvekHandle* open(const std::string& name, const char* mode) {
        XString path;
        path.setFromUtf8(dir.file(name).c_str());
        int errorCode = 0;
        return FileSys::openFileLinux(path, mode, errorCode, &log);
    }
    // Copies the text into a std::string, because the buffer behind getString() dies with the
    // local StringBuffer.
    std::string logText() {
        StringBuffer text;
        log.getText(text);
        return text.getString();
    }

    TempDir dir;
    _lvLogger log;
};

TEST_F(FileHandleTest, ReadsInPiecesUntilTheEnd) {
    std::string content;
    // The letters repeat every 26 bytes, so a piece that is lost or read twice shifts what
    // follows. A slip of 65536 bytes, for example, moves the text by 16 letters.
    for (int i = 0; i < 200000; ++i) content += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(dir.write("big", content));
    LumvekHandle* h = open("big", "r");
    ASSERT_NE(h, nullptr);
    std::string buf(300000, '\0');
    uint32_t got = 0;
    bool eof = false;
    // Asks for 300000 bytes of a 200000-byte file, so a single call has to run to the end and
    // report both the short count and eof.
    EXPECT_TRUE(h->readBytesToBuf32(&buf[0], 300000, got, eof, &log));
    EXPECT_TRUE(eof);
    ASSERT_EQ(got, 200000u);
    EXPECT_EQ(buf.substr(0, got), content);

    // Asking for no bytes succeeds here even at the end of the file, while the inner method treats
    // a size of 0 as an error and logs it.
    EXPECT_TRUE(h->readBytesToBuf32(&buf[0], 0, got, eof, &log));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(h->readBytesToBuf32_inner(reinterpret_cast<unsigned char*>(&buf[0]), 0, got, eof, &log));
    EXPECT_NE(logText().find("NULL buf or bufSize"), std::string::npos);
    delete h;
}

TEST_F(FileHandleTest, WritesAndSizes) {
    LumvekHandle* h = open("w", "w+");
    ASSERT_NE(h, nullptr);
    // Starts at -1 so that the write of no bytes has to store the 0 itself.
    int64_t written = -1;
    EXPECT_TRUE(h->writeFile64("abc", 0, &written, &log));
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(h->writeFile64("hello world", 11, &written, &log));
    EXPECT_EQ(written, 11);
    EXPECT_EQ(h->fileSize64(&log), 11);  // buffered output counts
    EXPECT_EQ(h->fileSize32(&log), 11u);

    // Reading straight after writing, and writing after reading, on one
    // stream.
    ASSERT_TRUE(h->setFilePointerAbsolute(6, &log));
    char buf[8] = {};
    uint32_t got = 0;
    bool eof = false;
    ASSERT_TRUE(h->readBytesToBuf32(buf, 5, got, eof, &log));
    EXPECT_EQ(std::string(buf, got), "world");
    // The read of "world" left the position at 11, the end, so this adds a twelfth byte. A C
    // stream needs a flush or a seek between reading and writing, and the test makes none.
    EXPECT_TRUE(h->writeFile64("!", 1, nullptr, &log));
    ASSERT_TRUE(h->setFilePointerAbsolute(0, &log));
    ASSERT_TRUE(h->readBytesToBuf32(buf, 5, got, eof, &log));
    EXPECT_EQ(std::string(buf, got), "hello");
    // The position is 5 after "hello", so the underscore replaces the space and the length stays
    // 12.
    EXPECT_TRUE(h->writeFile64("_", 1, nullptr, &log));
    EXPECT_TRUE(h->closeHandleChecked(&log));
    EXPECT_EQ(dir.read("w"), "hello_world!");

    // A closed handle stays usable as an object, but each query fails in its own way: false with a
    // message, false with the default mode 0644, 0xFFFFFFFF, or -1.
    EXPECT_FALSE(h->writeFile64("x", 1, nullptr, &log));
    EXPECT_NE(logText().find("Failed to write because file is not open."), std::string::npos);
    uint32_t mode = 0;
    EXPECT_FALSE(h->getUnixMode(mode));
    EXPECT_EQ(mode, 0644u);
    EXPECT_EQ(h->fileSize32(&log), 0xFFFFFFFFu);
    EXPECT_EQ(h->ftell64(&log), -1);
    delete h;
}

TEST_F(FileHandleTest, SizesAndPositionsPastFourGiB) {
    LumvekHandle* h = open("sparse", "w+");
    ASSERT_NE(h, nullptr);
    // The LL suffix keeps the shift in 64 bits. The size is 4294967306, whose low 32 bits are 10.
    const int64_t size = (4LL << 30) + 10;
    ASSERT_TRUE(h->truncate(size, &log));
    EXPECT_EQ(h->fileSize64(&log), size);
    // 32 bits cannot hold it: an error, not the low bits (10).
    EXPECT_EQ(h->fileSize32(&log), 0xFFFFFFFFu);
    EXPECT_NE(logText().find("File size does not fit in 32 bits"), std::string::npos);

    ASSERT_TRUE(h->setFilePointerAbsolute(size - 3, &log));
    EXPECT_EQ(h->ftell64(&log), size - 3);
    EXPECT_EQ(h->ftell32(&log), -1);
    ASSERT_TRUE(h->writeFile64("xyz", 3, nullptr, &log));
    ASSERT_TRUE(h->setFilePointerRelative(-3, &log, true));
    char buf[4] = {};
    uint32_t got = 0;
    bool eof = false;
    ASSERT_TRUE(h->readBytesToBuf32(buf, 4, got, eof, &log));
    EXPECT_EQ(std::string(buf, got), "xyz");
    EXPECT_TRUE(eof);
    delete h;

    bool ok = true;
    // By path the 32-bit size fails with 0 and ok set to false, not with 0xFFFFFFFF as on a
    // handle, so a caller must look at ok to tell it from an empty file.
    EXPECT_EQ(FileSys::fileSizeUtf8_32(dir.file("sparse").c_str(), nullptr, ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(FileSys::fileSizeUtf8_64(dir.file("sparse").c_str(), nullptr, ok), size);
    EXPECT_TRUE(ok);
}

TEST_F(FileHandleTest, TimesAndModeMatchStat) {
    ASSERT_TRUE(dir.write("t", "x"));
    XString path;
    path.setFromUtf8(dir.file("t").c_str());
    LumvekFileTime when;
    // This is 2024-01-05 10:30:00 UTC, hence the year 2024 and hour 10 expected below.
    when.fromUnixTime64(1704450600);
    ASSERT_TRUE(FileSys::setFileTimeGmt(path, when, log));
    ASSERT_TRUE(FileSys::setPerm(path.getUtf8(), 0640, log));
    const ToolResult st = runTool("stat -c '%Y %X %a' '" + dir.file("t") + "'");
    ASSERT_EQ(st.status, 0);
    EXPECT_EQ(st.out, "1704450600 1704450600 640\n");

    LumvekHandle* h = open("t", "r");
    ASSERT_NE(h, nullptr);
    LumvekFileTime modified, created, accessed;
    ASSERT_TRUE(h->getFileLastModTime(modified, &log));
    EXPECT_EQ(modified.m_seconds, 1704450600);
    ASSERT_TRUE(h->getFileTime(created, accessed, modified));
    // Setting times and mode moves the inode's change time to the present, so the creation time
    // reported here cannot be taken from that.
    EXPECT_EQ(created.m_seconds, 1704450600);
    LumvekSysTime broken;
    ASSERT_TRUE(h->getFileLastModSysTime(broken, &log));
    EXPECT_EQ(broken.m_year, 2024);
    EXPECT_EQ(broken.m_hour, 10);
    uint32_t mode = 0;
    ASSERT_TRUE(h->getUnixMode(mode));
    EXPECT_EQ(mode & 07777, 0640u);
    EXPECT_TRUE(S_ISREG(mode));

    LumvekHandle other;
    // The open file passes to other. The emptied object h must still be deleted.
    other.takeHandle(*h);
    EXPECT_FALSE(h->isHandleOpen());
    other.takeHandle(other);  // itself: nothing changes
    EXPECT_TRUE(other.isHandleOpen());
    delete h;
}

}  // namespace

// LvBigFileAccess: blocks and offsets checked against bytes the test wrote,
// also past 4 GiB in a sparse file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "../support/ToolRunner.h"
#include "lumvek/LvBigFileAccess.h"
#include "lumvek/LvByteData.h"

namespace {

std::string content(const LvByteData& d) {
    const unsigned char* p = d.getDataAt(0);
    return p ? std::string(reinterpret_cast<const char*>(p), d.getSize()) : std::string();
}

// Bytes that differ at every position of a block, so an offset error shows.
std::string pattern(size_t n, unsigned seed) {
    std::string s(n, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

// The fixtures write past 4 GiB on every word size.
static_assert(sizeof(off_t) == 8, "build the tests with _FILE_OFFSET_BITS=64");

bool writeAt(const std::string& path, long long offset, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return false;
    const bool ok =
        pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return ok;
}

TEST(LvBigFileAccessTest, ReadsBlocksAtOffsetsAndRefusesShortOnes) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string data = pattern(70000, 7);
    ASSERT_TRUE(dir.write("f.bin", data));

    LvBigFileAccess f;
    EXPECT_EQ(f.fileSize(), 0);
    ASSERT_TRUE(f.openFile(dir.file("f.bin").c_str()));
    EXPECT_EQ(f.fileSize(), 70000);

    struct Case {
        long long offset;
        int n;
        bool ok;
    };
    const Case cases[] = {
        {0, 1, true},   {0, 70000, true},  {69999, 1, true},  {12345, 40000, true},
        {5, 3, true},   {69999, 2, false}, {70000, 1, false}, {1LL << 40, 4, false},
        {-1, 4, false}, {0, 0, false},     {10, -3, false},   {1, 0x7FFFFFFF, false},
    };
    for (const Case& c : cases) {
        LvByteData out;
        out.append2("pre", 3);  // kept: reads append
        EXPECT_EQ(f.readBytes(c.offset, c.n, out), c.ok) << c.offset << " " << c.n;
        const std::string expected =
            c.ok ? "pre" + data.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.n)) : "pre";
        EXPECT_EQ(content(out), expected) << c.offset << " " << c.n;
    }

    ASSERT_TRUE(dir.write("small.bin", "12345"));
    LvBigFileAccess small;
    ASSERT_TRUE(small.openFile(dir.file("small.bin").c_str()));
    LvByteData out;
    EXPECT_FALSE(small.readBytes(0, 10, out));
    EXPECT_EQ(out.getSize(), 0u);
}

// The window answers a repeated read without the file: the file changed
// underneath shows only in reads elsewhere. The first read is larger than
// any stdio buffer, so only the window can hold its start.
TEST(LvBigFileAccessTest, RepeatedReadIsAnsweredFromTheWindow) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string data = pattern(200000, 3);
    ASSERT_TRUE(dir.write("f.bin", data));
    LvBigFileAccess f;
    ASSERT_TRUE(f.openFile(dir.file("f.bin").c_str()));

    LvByteData first, second, elsewhere;
    ASSERT_TRUE(f.readBytes(100, 150000, first));
    const std::string changed = pattern(200000, 99);
    ASSERT_TRUE(writeAt(dir.file("f.bin"), 0, changed));
    ASSERT_TRUE(f.readBytes(100, 20, second));
    EXPECT_EQ(content(second), data.substr(100, 20));
    ASSERT_TRUE(f.readBytes(101, 20, elsewhere));
    EXPECT_EQ(content(elsewhere), changed.substr(101, 20));
}

TEST(LvBigFileAccessTest, ReopenCloseAndCopies) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string a = pattern(1000, 1), b = pattern(500, 2);
    ASSERT_TRUE(dir.write("a.bin", a));
    ASSERT_TRUE(dir.write("b.bin", b));

    LvBigFileAccess f;
    EXPECT_FALSE(f.openFile(nullptr));
    EXPECT_FALSE(f.openFile(""));
    EXPECT_FALSE(f.openFile(dir.file("missing").c_str()));
    LvByteData out;
    EXPECT_FALSE(f.readBytes(0, 1, out));

    ASSERT_TRUE(f.openFile(dir.file("a.bin").c_str()));
    ASSERT_TRUE(f.readBytes(40, 30, out));
    // The window of the first file does not answer for the second.
    ASSERT_TRUE(f.openFile(dir.file("b.bin").c_str()));
    EXPECT_EQ(f.fileSize(), 500);
    LvByteData fromB;
    ASSERT_TRUE(f.readBytes(40, 30, fromB));
    EXPECT_EQ(content(fromB), b.substr(40, 30));

    // A failed open leaves no file behind, nor its window.
    EXPECT_FALSE(f.openFile(dir.file("missing").c_str()));
    LvByteData stale;
    EXPECT_FALSE(f.readBytes(40, 30, stale));
    EXPECT_EQ(f.fileSize(), 0);

    LvBigFileAccess copy(f);
    EXPECT_FALSE(copy.openFile(dir.file("a.bin").c_str()));
    EXPECT_FALSE(copy.closeFile());

    ASSERT_TRUE(f.openFile(dir.file("a.bin").c_str()));
    EXPECT_TRUE(f.closeFile());
    EXPECT_FALSE(f.closeFile());
    EXPECT_FALSE(f.openFile(dir.file("a.bin").c_str()));
    EXPECT_EQ(f.fileSize(), 0);
    EXPECT_FALSE(f.readBytes(0, 1, out));
}

TEST(LvBigFileAccessTest, ReadsPastFourGibibytes) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("sparse.bin");
    const long long size = (5LL << 30) + 17;
    ASSERT_TRUE(dir.write("sparse.bin", ""));
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(size)), 0);
    const long long at = (4LL << 30) + 3;  // the low 32 bits alone would say 3
    const std::string marker = pattern(64, 5), head = pattern(64, 6), tail = pattern(17, 8);
    ASSERT_TRUE(writeAt(path, at, marker));
    ASSERT_TRUE(writeAt(path, 3, head));
    ASSERT_TRUE(writeAt(path, size - 17, tail));

    LvBigFileAccess f;
    ASSERT_TRUE(f.openFile(path.c_str()));
    EXPECT_EQ(f.fileSize(), size);
    LvByteData out;
    ASSERT_TRUE(f.readBytes(at, 64, out));
    EXPECT_EQ(content(out), marker);
    LvByteData end;
    ASSERT_TRUE(f.readBytes(size - 17, 17, end));
    EXPECT_EQ(content(end), tail);
    LvByteData hole;
    ASSERT_TRUE(f.readBytes(at - 8, 8, hole));
    EXPECT_EQ(content(hole), std::string(8, '\0'));
    LvByteData past;
    EXPECT_FALSE(f.readBytes(size - 16, 17, past));
}

}  // namespace

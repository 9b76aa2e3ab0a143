#include "platform/Psdk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "../support/ToolRunner.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"

namespace {

// The file names below are written in the code pages' own bytes; the library
// gets them in UTF-8 and must find them by its retries.
class PsdkFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Psdk::setAnsiCodePage(1252);
        Psdk::setOemCodePage(437);
        ASSERT_TRUE(dir.ok());
    }
    void TearDown() override { Psdk::setOemCodePage(65001); }

    std::string readAll(FILE* f) {
        std::string s;
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        fclose(f);
        return s;
    }

    TempDir dir;
};

TEST_F(PsdkFilesTest, StrayCarriageReturn) {
    ASSERT_TRUE(dir.write("a.txt", "A"));
    FILE* f = Psdk::lv_fopen((dir.file("a.txt") + "\r\n").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readAll(f), "A");
    LvStatRecord st;
    EXPECT_EQ(Psdk::lv_stat((dir.file("a.txt") + "\r").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1);
}

TEST_F(PsdkFilesTest, AnsiAndOemSpellings) {
    // "café" as Windows-1252 (E9) and "naïve" as code page 437 (8B).
    ASSERT_TRUE(dir.write("caf\xE9.txt", "ansi"));
    ASSERT_TRUE(dir.write("na\x8Bve.txt", "oem"));
    FILE* f = Psdk::lv_fopen(dir.file("caf\xC3\xA9.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readAll(f), "ansi");
    f = Psdk::lv_fopen(dir.file("na\xC3\xAFve.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readAll(f), "oem");

    LvStatRecord st;
    StringBuffer spelled;
    int codePage = -1;
    EXPECT_EQ(Psdk::lv_lstat(dir.file("na\xC3\xAFve.txt").c_str(), &st, spelled, codePage), 0);
    EXPECT_EQ(codePage, 437);
    EXPECT_EQ(std::string(spelled.getString()), dir.file("na\x8Bve.txt"));
    EXPECT_EQ(Psdk::lv_lstat(dir.file("caf\xE9.txt").c_str(), &st, spelled, codePage), 0);
    EXPECT_EQ(codePage, 65001);

    // A name that no spelling finds fails as not found, with errno kept.
    EXPECT_EQ(Psdk::lv_fopen(dir.file("\xE2\x82\xAC-none.txt").c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    StringBuffer untouched("x");
    EXPECT_EQ(Psdk::lv_lstat(dir.file("none").c_str(), &st, untouched, codePage), -1);
    EXPECT_EQ(untouched.getSize(), 0u);
    EXPECT_EQ(codePage, 0);
}

TEST_F(PsdkFilesTest, OtherFailuresAreNotRetried) {
    // Not a directory: ENOTDIR ends the chain at once.
    ASSERT_TRUE(dir.write("plain", "x"));
    EXPECT_EQ(Psdk::lv_open((dir.file("plain") + "/caf\xC3\xA9").c_str(), O_RDONLY, 0), -1);
#ifdef _WIN32
    EXPECT_EQ(errno, ENOENT);  // Windows names that failure "path not found"
#else
    EXPECT_EQ(errno, ENOTDIR);
#endif
    EXPECT_EQ(Psdk::lv_fopen(nullptr, "r"), nullptr);
    EXPECT_EQ(Psdk::lv_fopen(dir.file("plain").c_str(), nullptr), nullptr);
}

TEST_F(PsdkFilesTest, TrailingSeparators) {
    // As POSIX stat answers: a directory is found with separators after its
    // name, a file is not, and a root is a directory.
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    ASSERT_TRUE(dir.write("sub/f", "x"));
    struct Case {
        std::string path;
        int rc;
        bool isDir;
    };
    const Case cases[] = {{dir.file("sub"), 0, true},    {dir.file("sub/"), 0, true},     {dir.file("sub//"), 0, true},
                          {dir.file("sub/f"), 0, false}, {dir.file("sub/f/"), -1, false}, {"/", 0, true}};
    for (const Case& c : cases) {
        LvStatRecord st;
        errno = 0;
        ASSERT_EQ(Psdk::lv_stat(c.path.c_str(), &st), c.rc) << c.path;
        if (c.rc == 0) {
            EXPECT_EQ(S_ISDIR(st.st_mode), c.isDir) << c.path;
        } else {
            EXPECT_EQ(errno, ENOTDIR) << c.path;
        }
    }
}

TEST_F(PsdkFilesTest, OpenChmodUtimes) {
    const std::string path = dir.file("f");
    const int fd = Psdk::lv_open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    close(fd);
    EXPECT_EQ(Psdk::lv_chmod(path.c_str(), 0640), 0);
    LvStatRecord st;
    // Both sides of the 32-bit range, signed and unsigned (ext4 stores
    // nothing before 1901-12-13).
    const int64_t times[][2] = {
        {1000000000, 1234567890}, {2208988800LL, -1000000000LL}, {4294967296LL + 1, 2147483648LL}};
    for (const auto& t : times) {
        EXPECT_EQ(Psdk::lv_utimes(path.c_str(), t[0], t[1]), 0);
        ASSERT_EQ(Psdk::lv_stat(path.c_str(), &st), 0);
        EXPECT_EQ(static_cast<int64_t>(st.st_atime), t[0]);
        EXPECT_EQ(static_cast<int64_t>(st.st_mtime), t[1]);
    }
#ifdef _WIN32
    EXPECT_EQ(st.st_mode & 0200, 0200u);  // no group or other bits: writable is all it keeps
#else
    EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
    EXPECT_EQ(Psdk::lv_chmod(dir.file("gone").c_str(), 0600), -1);
}

TEST_F(PsdkFilesTest, LinksAndRealPath) {
    LogNull log;
    ASSERT_TRUE(dir.write("target", "t"));
    const std::string link = dir.file("link");
    EXPECT_TRUE(Psdk::lv_symlink("target", link.c_str(), log));
    EXPECT_FALSE(Psdk::lv_symlink("target", link.c_str(), log));  // exists
    EXPECT_FALSE(Psdk::lv_symlink(nullptr, link.c_str(), log));

    XString out;
    EXPECT_TRUE(Psdk::lv_readlink(link.c_str(), out, log));
    EXPECT_STREQ(out.getUtf8(), "target");
    EXPECT_FALSE(Psdk::lv_readlink(dir.file("nolink").c_str(), out, log));

    // A link named in the ANSI code page whose target is too: both read back
    // as UTF-8.
    ASSERT_EQ(symlink("caf\xE9", dir.file("l\xE9").c_str()), 0);
    EXPECT_TRUE(Psdk::lv_readlink(dir.file("l\xC3\xA9").c_str(), out, log));
    EXPECT_STREQ(out.getUtf8(), "caf\xC3\xA9");

    char resolved[4096];
    ASSERT_NE(realpath(dir.path().c_str(), resolved), nullptr);
    EXPECT_TRUE(Psdk::lv_realpath((dir.path() + "/./link").c_str(), out));
    EXPECT_EQ(std::string(out.getUtf8()), std::string(resolved) + "/target");
    EXPECT_FALSE(Psdk::lv_realpath(dir.file("none").c_str(), out));
    EXPECT_TRUE(out.isEmpty());
}

}  // namespace

#include "platform/lvFileCopy.h"

#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"

namespace {

TEST(LvFileCopy, CopiesByteForByte) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Random bytes over several chunks and a ragged end, checked by cmp.
    ASSERT_EQ(runTool("head -c 200001 /dev/urandom > " + dir.file("src.bin")).status, 0);
    EXPECT_EQ(linuxCopyFile(dir.file("src.bin").c_str(), dir.file("dst.bin").c_str()), 0);
    EXPECT_EQ(runTool("cmp " + dir.file("src.bin") + " " + dir.file("dst.bin")).status, 0);

    ASSERT_TRUE(dir.write("empty", ""));
    EXPECT_EQ(linuxCopyFile(dir.file("empty").c_str(), dir.file("empty.copy").c_str()), 0);
    EXPECT_EQ(dir.read("empty.copy"), "");
}

TEST(LvFileCopy, Failures) {
    TempDir dir;
    ASSERT_TRUE(dir.write("src", "content"));
    const std::string src = dir.file("src");
    EXPECT_EQ(linuxCopyFile(nullptr, src.c_str()), -1);
    EXPECT_EQ(linuxCopyFile(src.c_str(), nullptr), -1);
    EXPECT_EQ(linuxCopyFile(dir.file("missing").c_str(), dir.file("x").c_str()), -1);
    EXPECT_EQ(linuxCopyFile(src.c_str(), dir.file("no-dir/x").c_str()), -1);
    // A copy onto itself, also through another name, must not empty the file.
    EXPECT_EQ(linuxCopyFile(src.c_str(), src.c_str()), -1);
    EXPECT_EQ(linuxCopyFile(src.c_str(), (dir.path() + "/./src").c_str()), -1);
    EXPECT_EQ(dir.read("src"), "content");
    // A device that refuses every write: the copy must not claim success.
    EXPECT_EQ(linuxCopyFile(src.c_str(), "/dev/full"), -1);
    // Reading a directory fails at the first read.
    EXPECT_EQ(linuxCopyFile(dir.path().c_str(), dir.file("dircopy").c_str()), -1);
}

}  // namespace

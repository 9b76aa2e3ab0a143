// The directory reader under the file layer: every entry with its kind,
// names as spelt on disk (checked against ls), and the errors of a path
// that is no directory.

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <sstream>
#include <string>

#include "../support/ToolRunner.h"
#include "platform/lvDirStream.h"

namespace {

std::map<std::string, lvDirStream::Kind> listing(const std::string& path) {
    std::map<std::string, lvDirStream::Kind> out;
    lvDirStream dir;
    EXPECT_TRUE(dir.open(path.c_str())) << path;
    const char* name = nullptr;
    lvDirStream::Kind kind;
    while (dir.next(name, kind)) out[name] = kind;
    EXPECT_EQ(errno, 0);
    return out;
}

TEST(DirStream, ListsEveryEntryWithItsKindAsLsDoes) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // A non-ASCII name (UTF-8) and one with spaces, made by the shell.
    ASSERT_EQ(
        runTool("cd '" + dir.path() + "' && mkdir sub 'a dir' && printf x > f.txt && printf y > 'caf\xc3\xa9.bin'")
            .status,
        0);
    const auto got = listing(dir.path());
    std::map<std::string, lvDirStream::Kind> want = {
        {".", lvDirStream::Directory},     {"..", lvDirStream::Directory},  {"sub", lvDirStream::Directory},
        {"a dir", lvDirStream::Directory}, {"f.txt", lvDirStream::Regular}, {"caf\xc3\xa9.bin", lvDirStream::Regular}};
    // A file system may leave the kind to the caller: then each entry is
    // Unknown, and only the names are compared.
    bool unknown = false;
    for (const auto& e : got) unknown |= e.second == lvDirStream::Unknown;
    ASSERT_EQ(got.size(), want.size());
    for (const auto& e : want) {
        ASSERT_EQ(got.count(e.first), 1u) << e.first;
        if (!unknown) {
            EXPECT_EQ(got.at(e.first), e.second) << e.first;
        }
    }
    // The same names as the system's own listing.
    std::istringstream ls(runTool("ls -a1 '" + dir.path() + "'").out);
    std::string line;
    size_t count = 0;
    while (std::getline(ls, line)) {
        EXPECT_EQ(got.count(line), 1u) << line;
        ++count;
    }
    EXPECT_EQ(count, got.size());
}

TEST(DirStream, FailsForWhatIsNoDirectory) {
    TempDir dir;
    ASSERT_TRUE(dir.ok() && dir.write("plain", "x"));
    lvDirStream stream;
    errno = 0;
    EXPECT_FALSE(stream.open(dir.file("missing").c_str()));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(stream.open(dir.file("plain").c_str()));
    EXPECT_FALSE(stream.isOpen());
    const char* name = nullptr;
    lvDirStream::Kind kind;
    EXPECT_FALSE(stream.next(name, kind));
    EXPECT_FALSE(stream.open(nullptr));
}

}  // namespace

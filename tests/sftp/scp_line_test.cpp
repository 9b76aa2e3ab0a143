// The SCP control lines a remote source sends, read strictly: the cases
// of the protocol and the hostile ones a server may try.
#include <gtest/gtest.h>

#include <string>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "platform/lvLogger.h"
#include "sftp/ScpFileInfo.h"

namespace {

// Uses a new log for each call, so the returned text holds this line's messages and none from
// earlier cases. The parser's verdict comes back through ok.
std::string lastError(const StringBuffer& line, ScpFileInfo& info, bool& ok) {
    _lvLogger log;
    ok = scpParseEntryLine(line, info, log);
    StringBuffer text;
    log.getText(text);
    return text.getString();
}

TEST(ScpLine, EntryLinesAcceptedAndRefused) {
    // nameOrReason is the expected name for an accepted line and a piece of the log for a refused
    // one, where mode and size are not compared. Mode 4755 must come out as 0755, without the
    // set-user-id bit. The largest size is INT64_MAX, and one more is refused. The final newline
    // may be absent.
    const struct {
        std::string line;
        bool ok;
        const char* nameOrReason;
        uint32_t mode;
        int64_t size;
    } cases[] = {
        {"C0644 12 name with  spaces\n", true, "name with  spaces", 0644, 12},
        {"D0755 0 sub\n", true, "sub", 0755, 0},
        {"C4755 1 x\n", true, "x", 0755, 1},
        {"C0644 9223372036854775807 big", true, "big", 0644, INT64_MAX},
        {"C0644 9223372036854775808 x\n", false, "not a decimal number", 0, 0},
        {"C0644 -1 x\n", false, "not a decimal number", 0, 0},
        {"C0644 +1 x\n", false, "not a decimal number", 0, 0},
        {"C0644 12\n", false, "Error parsing response line (2)", 0, 0},
        {"C0644\n", false, "Error parsing response line (1)", 0, 0},
        {"C0648 1 x\n", false, "not an octal number", 0, 0},
        {"C0644 1 ../x\n", false, "not a single path element", 0, 0},
        {"C0644 1 ..\n", false, "not a single path element", 0, 0},
        {"D0755 0 .\n", false, "not a single path element", 0, 0},
        {"D0755 0 /etc\n", false, "not a single path element", 0, 0},
        {"C0644 1 \n", false, "not a single path element", 0, 0},
        {std::string("C0644 1 a\0b\n", 12), false, "not a single path element", 0, 0},
        {"X0644 1 x\n", false, "Unrecognized response", 0, 0},
    };
    for (const auto& c : cases) {
        StringBuffer line;
        // The length is given so that the zero byte in one case reaches the parser instead of
        // ending the line early.
        line.appendN(c.line.data(), unsigned(c.line.size()));
        ScpFileInfo info;
        bool ok = false;
        const std::string log = lastError(line, info, ok);
        // Stops at the first wrong verdict, as the fields checked below mean nothing then.
        ASSERT_EQ(ok, c.ok) << c.line << log;
        if (ok) {
            EXPECT_STREQ(info.m_name.getString(), c.nameOrReason);
            EXPECT_EQ(info.m_permissions, c.mode) << c.line;
            EXPECT_EQ(info.m_size, c.size) << c.line;
        } else {
            EXPECT_NE(log.find(c.nameOrReason), std::string::npos) << c.line << log;
        }
    }
}

TEST(ScpLine, TimesRelativePathsAndRemoteQuoting) {
    ScpFileInfo info;
    // The modification time comes first and the access time third; the number after each is its
    // microseconds.
    EXPECT_TRUE(scpParseTimesLine(StringBuffer("T1700000000 0 1600000000 0\n"), info));
    EXPECT_EQ(info.m_lastModTime.toUnixTime64(), 1700000000);
    EXPECT_EQ(info.m_lastAccessTime.toUnixTime64(), 1600000000);
    ScpFileInfo bad;
    EXPECT_FALSE(scpParseTimesLine(StringBuffer("T17 0 x 0\n"), bad));
    // A line that is refused must not mark the times as known, even though its first number was
    // readable.
    EXPECT_FALSE(bad.m_timesKnown);

    LogNull log;
    ScpFileInfo f;
    f.m_name.setString("f.txt");
    f.contructRPath({"root"}, log);
    EXPECT_STREQ(f.m_relativePath.getString(), "f.txt");
    // The first element is the root of the copy and is left out, so root, a, b and f.txt give
    // a/b/f.txt.
    f.contructRPath({"root", "a", "b"}, log);
    EXPECT_STREQ(f.m_relativePath.getString(), "a/b/f.txt");
    ScpFileInfo d;
    d.m_isDirectory = true;
    // For a directory the path is built from the elements alone, with no file name added.
    d.contructRPath({"root", "a", "b"}, log);
    EXPECT_STREQ(d.m_relativePath.getString(), "a/b");

    StringBuffer out;
    // A single quote is written by closing the quoted text, adding an escaped quote and opening it
    // again. Inside single quotes the shell leaves $, ; and backticks alone.
    ASSERT_TRUE(scpQuoteRemotePath("it's $(x); `y`", out));
    EXPECT_STREQ(out.getString(), "'it'\\''s $(x); `y`'");
    // A path with a newline is refused rather than quoted.
    EXPECT_FALSE(scpQuoteRemotePath("a\nb", out));
}

}  // namespace

// String-table files and the file-loading scanner, checked against files
// written and read by python3's codecs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/ParseEngine.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvStringTable.h"
#include "text/ParseEngineFile.h"
#include "text/lvStringTableFile.h"

namespace {

using lvtest::RecordingLog;

// Collects the entries in index order as UTF-8, whatever charset the file had, so tables loaded
// from different encodings can be compared directly.
std::vector<std::string> stringsOf(_lvStringTable& t) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < t.numStrings(); ++i) {
        StringBuffer sb;
        t.getStringUtf8(i, sb);
        out.emplace_back(sb.getString(), sb.getSize());
    }
    return out;
}

// Writes UTF-8 text into path in the python codec.
bool writeWithPython(const std::string& path, const std::string& codec, const std::string& utf8) {
    // The text goes in as hex and needs no quoting. The path is pasted between single quotes as it
    // is, so it must not contain a quote or a backslash.
    runPython("import sys; open('" + path + "','wb').write(bytes.fromhex('" + toHex(utf8) +
              "').decode('utf-8').encode('" + codec + "'))");
    // Reopening the file shows only that python created it; the contents are not checked here.
    std::ifstream f(path, std::ios::binary);
    return static_cast<bool>(f);
}

TEST(StringTableFile, LoadsLinesInTheNamedCharset) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // The empty second line must survive as an empty string, and the last line has no line end but
    // must still be loaded.
    const std::string text = "caf\xC3\xA9\r\n\r\n\xE2\x82\xAC 5\r\nlast";  // café, empty, € 5, last
    ASSERT_TRUE(writeWithPython(dir.file("cp1252.txt"), "cp1252", text));
    // The utf-8-sig codec puts a byte-order mark in front of the text.
    ASSERT_TRUE(writeWithPython(dir.file("bom.txt"), "utf-8-sig", text));

    const std::vector<std::string> expected = {"caf\xC3\xA9", "", "\xE2\x82\xAC 5", "last"};
    RecordingLog log;
    _lvStringTable t1;
    XString p1(dir.file("cp1252.txt").c_str());
    ASSERT_TRUE(appendStFromFile(t1, 1000, "windows-1252", p1, log));
    EXPECT_EQ(stringsOf(t1), expected);

    _lvStringTable t2;
    XString p2(dir.file("bom.txt").c_str());
    ASSERT_TRUE(appendStFromFile(t2, 1000, "utf-8", p2, log));
    EXPECT_EQ(stringsOf(t2), expected);  // the byte-order mark is skipped

    // A line longer than the limit arrives in pieces.
    _lvStringTable t3;
    // In windows-1252 the first line is the four bytes 63 61 66 E9. With a limit of 3 it splits
    // into "caf" and the single E9, which is then stored as the UTF-8 pair C3 A9.
    ASSERT_TRUE(appendStFromFile(t3, 3, "windows-1252", p1, log));
    const std::vector<std::string> pieces = stringsOf(t3);
    // Guards the two index accesses that follow.
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], "caf");
    EXPECT_EQ(pieces[1], "\xC3\xA9");
}

TEST(StringTableFile, SavesInTheNamedCharsetWithCrLf) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    _lvStringTable t;
    for (const char* s : {"na\xC3\xAFve", "", "z"}) ASSERT_TRUE(t.appendStrToTable(true, s));
    RecordingLog log;
    XString path(dir.file("out.txt").c_str());
    ASSERT_TRUE(saveStToFile(t, "iso-8859-1", false, path, log));
    // The two-byte UTF-8 form C3 AF becomes the single byte EF. Each string is followed by CRLF,
    // the last one included, and the empty string leaves an empty line.
    EXPECT_EQ(dir.read("out.txt"), std::string("na\xEFve\r\n\r\nz\r\n"));
    EXPECT_EQ(
        runPython("print(open('" + dir.file("out.txt") + "','rb').read().decode('latin-1').encode('utf-8').hex())"),
        toHex(std::string("na\xC3\xAFve\r\n\r\nz\r\n")) + "\n");

    // Read back through the table itself.
    _lvStringTable back;
    ASSERT_TRUE(appendStFromFile(back, 100, "iso-8859-1", path, log));
    // The CRLF that ends the file must not add an empty fourth string, or the two lists would
    // differ.
    EXPECT_EQ(stringsOf(back), stringsOf(t));
}

TEST(StringTableFile, Failures) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    _lvStringTable t;
    RecordingLog log;
    XString missing(dir.file("missing.txt").c_str());
    EXPECT_FALSE(appendStFromFile(t, 100, "utf-8", missing, log));
    EXPECT_NE(log.valueOf("errno"), "(none)");

    // Drops the lines of the previous call, so that the next check sees only what its own call
    // logs.
    log.lines.clear();
    // The file is missing here as well, yet the log has to name the charset: a bad charset name is
    // reported even when there is no file to read.
    EXPECT_FALSE(appendStFromFile(t, 100, "no-such-charset", missing, log));
    EXPECT_EQ(log.valueOf("invalidCharsetName"), "no-such-charset");

    log.lines.clear();
    // The parent directories do not exist, so the output file cannot be created.
    XString unwritable(dir.file("no/such/dir/x.txt").c_str());
    EXPECT_FALSE(saveStToFile(t, "utf-8", false, unwritable, log));
    bool reported = false;
    // Comparison binds tighter than |=, so one matching line anywhere in the log is enough.
    for (const std::string& l : log.lines) reported |= l == "error: Failed to open output file.";
    EXPECT_TRUE(reported);
    // Relies on the log having been cleared above; otherwise the first line would belong to an
    // earlier call.
    EXPECT_EQ(log.lines.front(), "enter saveStToFile");
}

TEST(ParseEngineFile, LoadsTheFileAndReportsFailure) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // The page starts with a UTF-8 byte-order mark, which must not show up in the engine's text.
    ASSERT_TRUE(dir.write("page.html", "\xEF\xBB\xBF<p>x</p>"));
    RecordingLog log;
    ParseEngine pe;
    ASSERT_TRUE(loadParseEngineFile(pe, dir.file("page.html").c_str(), log));
    EXPECT_STREQ(pe.m_pText, "<p>x</p>");
    ParseEngine none;
    EXPECT_FALSE(loadParseEngineFile(none, dir.file("absent.html").c_str(), log));
    // After a failed load the engine has nothing to scan and already stands at its end.
    EXPECT_TRUE(none.atEnd());
}

}  // namespace

// StringBuffer's code-page conversions against python3's codecs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/ExternalCodec.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"

namespace {

// The explicit size keeps embedded NUL bytes in the comparison, which a plain C-string
// construction would cut off.
std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }
std::string str(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

// Appends by length, so the test bytes reach the buffer exactly as written, whatever their values.
StringBuffer sbOf(const std::string& s) {
    StringBuffer sb;
    sb.appendN(s.data(), (unsigned)s.size());
    return sb;
}

// ANSI and OEM code pages pinned for the conversions that use them.
class StringBufferCodePage : public ::testing::Test {
protected:
    void SetUp() override {
        // The current pages must be read before they are pinned, or TearDown would put the pinned
        // values back instead of the earlier ones.
        m_ansi = Psdk::getAnsiCodePage();
        m_oem = Psdk::getOemCodePage();
        Psdk::setAnsiCodePage(1252);
        Psdk::setOemCodePage(437);
    }
    // GoogleTest runs this even after a fatal assertion in a test body, so later tests don't
    // inherit 1252 and 437.
    void TearDown() override {
        Psdk::setAnsiCodePage(m_ansi);
        Psdk::setOemCodePage(m_oem);
    }

private:
    // Placeholders only: SetUp overwrites both before a test body runs.
    int m_ansi = 1252, m_oem = 65001;
};

}  // namespace

TEST_F(StringBufferCodePage, ConvertEncodingMatchesPython) {
    struct Case {
        int from, to;
        const char* fromCodec;
        const char* toCodec;
        std::string bytes;
    };
    // Each row names its pair of encodings twice, as code page numbers for the buffer and as codec
    // names for python. The emoji row needs a surrogate pair in UTF-16: U+1F600 becomes D83D DE00.
    const std::vector<Case> cases = {
        {1252, 65001, "cp1252", "utf-8", "caf\xE9 \x80 \x9C"},
        {65001, 1252, "utf-8", "cp1252", "caf\xC3\xA9 \xE2\x82\xAC"},
        {65001, 28605, "utf-8", "iso8859-15", "\xE2\x82\xAC \xC5\xA0"},
        {437, 65001, "cp437", "utf-8", "\x82t\x82 \xB0"},
        {65001, 1200, "utf-8", "utf-16-le", "a\xF0\x9F\x98\x80"},
        {1251, 1252, "cp1251", "cp1252", "abc"},
        // Bytes above 0x7F are no US-ASCII: they never pass on as UTF-8.
        {20127, 65001, "ascii", "utf-8", "A\xE9\xC3\xA9Z"},
    };
    std::vector<lvtest::PythonTranscode> requests;
    // With "ignore", python drops the bytes it can't decode, so the US-ASCII row is expected to
    // come out as "AZ". The requests keep the order of the cases, which lets one index pair them
    // with the answers below.
    for (const Case& c : cases) requests.push_back({c.fromCodec, "ignore", c.toCodec, c.bytes});
    const std::vector<std::string> expected = lvtest::pythonTranscode(requests);
    // The loop indexes expected by case number, so a short answer has to stop the test here.
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        StringBuffer sb = sbOf(cases[i].bytes);
        LogNull log;
        sb.convertEncoding(cases[i].from, cases[i].to, log);
        EXPECT_EQ(str(sb), expected[i]) << cases[i].from << " to " << cases[i].to;
    }
}

TEST_F(StringBufferCodePage, ConvertEncodingShortcuts) {
    LogNull log;
    for (int to : {65001, 1250, 28592}) {
        StringBuffer ascii("plain 7-bit");
        // Kept to compare addresses: on char pointers EXPECT_EQ checks the pointer, not the text.
        // Pure 7-bit text must stay in the same storage, with no conversion round trip.
        const char* before = ascii.getString();
        EXPECT_TRUE(ascii.convertEncoding(20127, to, log));
        EXPECT_EQ(ascii.getString(), before);
    }
    // A lone E9 is not valid UTF-8, so its survival shows that equal pages, and a source page of
    // 0, leave the bytes alone.
    StringBuffer same("\xE9");
    EXPECT_TRUE(same.convertEncoding(1252, 1252, log));
    EXPECT_TRUE(same.convertEncoding(0, 65001, log));
    EXPECT_EQ(str(same), "\xE9");
    StringBuffer empty;
    EXPECT_TRUE(empty.convertEncoding(1252, 65001, log));
}

// The steps form a chain on one buffer, each starting from the bytes the previous one left, so the
// first failure can bring down those after it.
TEST_F(StringBufferCodePage, AnsiAndOemConversions) {
    StringBuffer sb = sbOf("caf\xE9");
    LogNull log;
    sb.cvAnsiToUtf8(log);
    EXPECT_EQ(str(sb), "caf\xC3\xA9");
    sb.cvUtf8ToAnsi();
    EXPECT_EQ(str(sb), "caf\xE9");
    sb.convertFromAnsi(437);  // 1252 E9 is CP437 82
    EXPECT_EQ(str(sb), "caf\x82");
    // The argument is the source page here and the pinned ANSI page is the target: 82 in CP437
    // returns to E9 in 1252.
    sb.convertToAnsi(437);
    EXPECT_EQ(str(sb), "caf\xE9");
    // Likewise converts from the given page to the pinned OEM page, while convertFromOem below
    // takes the target as its argument.
    sb.convertToOem(1252);
    EXPECT_EQ(str(sb), "caf\x82");
    sb.convertFromOem(65001);
    EXPECT_EQ(str(sb), "caf\xC3\xA9");
}

TEST_F(StringBufferCodePage, Utf16Forms) {
    DataBuffer out;
    // Text already in the output must be replaced, not extended: "old" appears in neither result
    // below.
    out.appendStr("old");
    sbOf("caf\xE9").cvAnsiToUnicode(out);
    // The length is given because every second byte is NUL. No byte order mark is written in
    // front.
    EXPECT_EQ(str(out), std::string("c\0a\0f\0\xE9\0", 8));
    sbOf("\xE2\x82\xAC\xF0\x9F\x98\x80").cvUtf8ToUnicode(out);
    EXPECT_EQ(str(out), std::string("\xAC\x20\x3D\xD8\x00\xDE", 6));

    StringBuffer sb("> ");
    // The zero unit of the literal ends the input, and the surrogate pair must join into one
    // four-byte UTF-8 sequence after the existing "> ".
    EXPECT_TRUE(sb.appendNullTerminatedUnicodeAsUtf8(reinterpret_cast<const uint16_t*>(u"\u00e9\U0001F600")));
    EXPECT_EQ(str(sb), "> \xC3\xA9\xF0\x9F\x98\x80");
    // Null and empty input both count as success and append nothing.
    EXPECT_TRUE(sb.appendNullTerminatedUnicodeAsUtf8(nullptr));
    EXPECT_TRUE(sb.appendNullTerminatedUnicodeAsUtf8(reinterpret_cast<const uint16_t*>(u"")));
    EXPECT_EQ(str(sb), "> \xC3\xA9\xF0\x9F\x98\x80");
}

TEST_F(StringBufferCodePage, ReplaceCharUtf8) {
    StringBuffer sb("a/\xC3\xA9/\xE2\x82\xAC/b");
    // Bytes below 0x80 never occur inside a UTF-8 multibyte sequence, so the neighbouring accented
    // and euro characters stay whole.
    sb.replaceCharUtf8('/', '\\');
    EXPECT_EQ(str(sb), "a\\\xC3\xA9\\\xE2\x82\xAC\\b");
    // A replacement outside ASCII is a character of the ANSI code page.
    StringBuffer latin("x-y");
    // E9 is read in the pinned page 1252 and written as C3 A9, so the text grows from three bytes
    // to four.
    latin.replaceCharUtf8('-', '\xE9');
    EXPECT_EQ(str(latin), "x\xC3\xA9y");
    StringBuffer none("abc");
    none.replaceCharUtf8('/', '\\');
    // Searching for NUL must change nothing, the terminator included.
    none.replaceCharUtf8('\0', 'x');
    EXPECT_EQ(str(none), "abc");
}

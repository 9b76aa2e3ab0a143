// The component base's charset helpers: application text to bytes in a named
// charset (with the byte-order-mark rules of the names) and back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "platform/lvLogger.h"

namespace {

// Built from pointer and size, so zero bytes inside UTF-16 output are kept.
std::string bytes(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

std::string logText(_lvLogger& log) {
    StringBuffer sb;
    log.getText(sb);
    return sb.getString();
}

}  // namespace

TEST(CharsetHelpersTest, TextToBytesFollowsTheByteOrderMarkRules) {
    struct Case {
        const char* charset;
        const char* utf8;
        // A std::string and not a C string, because the UTF-16 rows contain zero bytes; their
        // explicit lengths of 4 and 2 keep those bytes in the comparison.
        std::string expected;
    };
    const Case cases[] = {
        {"utf-8", "abc", "abc"},
        {"BOM:UTF-8", "abc",
         "\xEF\xBB\xBF"
         "abc"},
        {"bom-utf-8", "abc",
         "\xEF\xBB\xBF"
         "abc"},                             // the charset's own "always"
        {"bom:no-bom:utf-8", "abc", "abc"},  // "never" wins over the request
        {"bom:utf-16", "A",
         std::string("\xFF\xFE"
                     "A\0",
                     4)},
        {"utf-16be", "A", std::string("\0A", 2)},
        // ISO-8859-1 is written as Windows-1252, so the euro sign survives.
        {"iso-8859-1", "\xE2\x82\xAC\xC3\xA9", "\x80\xE9"},
        {"windows-1252", "\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94"},
    };
    for (const Case& c : cases) {
        XString text;
        text.setFromUtf8(c.utf8);
        DataBuffer out;
        // Old content must be gone afterwards: each expected value lacks "stale", so a conversion
        // that appended would fail every row.
        out.append("stale", 5);
        LogNull log;
        EXPECT_TRUE(ClsBase::xstringToDb(c.charset, text, out, log)) << c.charset;
        EXPECT_EQ(bytes(out), c.expected) << c.charset;
    }
}

// Losing a character makes the result false even though the charset is known, and with verbose
// logging on, the log names the code page and the input size.
TEST(CharsetHelpersTest, ALossyConversionIsReportedToAVerboseLog) {
    XString text;
    text.setFromUtf8("\xE6\x97\xA5");  // a character Latin-1 lacks
    DataBuffer out;
    _lvLogger log;
    log.m_verboseLogging = true;
    EXPECT_FALSE(ClsBase::xstringToDb("iso-8859-1", text, out, log));
    const std::string t = logText(log);
    EXPECT_NE(t.find("Warning: Character encoding conversion not completely successful."), std::string::npos) << t;
    EXPECT_NE(t.find("codePage: 28591"), std::string::npos) << t;
    // The single character takes three bytes in UTF-8, and the size logged is that of the UTF-8
    // form, not a count of characters.
    EXPECT_NE(t.find("szUtf8: 3"), std::string::npos) << t;
}

TEST(CharsetHelpersTest, SecretInputIsMarkedSecureAndFailuresLeaveTheContext) {
    XString text;
    text.setFromUtf8("p\xC3\xA4ss");
    DataBuffer out;
    LogNull quiet;
    ASSERT_TRUE(ClsBase::prepInputString2("bom:utf-8", text, out, false, false, quiet));
    EXPECT_EQ(bytes(out), "\xEF\xBB\xBFp\xC3\xA4ss");
    // The mark is expected on both sides: on the bytes produced and on the caller's own text
    // object.
    EXPECT_TRUE(out.getSecure());
    EXPECT_TRUE(text.getSecureX());

    XString wide;
    wide.setFromUtf8("\xE6\x97\xA5");
    _lvLogger log;
    log.ClearLog();
    // This context is opened here and not closed by the test, so that its closing line in the log
    // can only come from the failing call.
    log.EnterContext("Method", true);
    EXPECT_FALSE(ClsBase::prepInputString2("us-ascii", wide, out, true, true, log));
    log.LogInfo("after");
    const std::string t = logText(log);
    EXPECT_NE(t.find("Character encoding conversion failed."), std::string::npos) << t;
    EXPECT_NE(t.find("Charset: us-ascii"), std::string::npos) << t;
    // The footer of Method directly follows the failure line, and the later message stands at the
    // footer's own indentation, outside the closed context. A caller must therefore not close it
    // again after a failure.
    EXPECT_NE(t.find("Failed.\n  --Method\n  after"), std::string::npos) << t;
}

TEST(CharsetHelpersTest, BytesToTextAppends) {
    struct Case {
        const char* charset;
        std::string bytes;
        const char* expectedUtf8;
    };
    const Case cases[] = {
        {"utf-8", "\xC3\xA9", "x\xC3\xA9"},
        {"windows-1252", "\x80\x93", "x\xE2\x82\xAC\xE2\x80\x9C"},
        {"bom:iso-8859-1", "\xE9", "x\xC3\xA9"},  // the prefix is ignored here
        {"shift_jis", "\x93\xFA", "x\xE6\x97\xA5"},
    };
    for (const Case& c : cases) {
        DataBuffer in;
        in.append(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
        XString out;
        // The text already present must stay in front of the converted characters; xstringToDb, by
        // contrast, replaces what its output held.
        out.setFromUtf8("x");
        LogNull log;
        EXPECT_TRUE(ClsBase::dbToXString(c.charset, in, out, log)) << c.charset;
        EXPECT_STREQ(out.getUtf8(), c.expectedUtf8) << c.charset;
    }
}

// Below 100 the number is an encoding mode: the bytes come out written in it
// (RFC 4648 section 10 vectors), appended; EBCDIC 37 is still a code page.
TEST(CharsetHelpersTest, EncodingModeNumbersWriteTheBytesAsText) {
    struct Case {
        int codePage;
        const char* bytes;
        const char* expectedUtf8;
    };
    // Worked rows: "foob" is four bytes, so its Base64 form ends in two padding signs; mode 4
    // turns the space into %20; the EBCDIC bytes C1 and 81 are the letters A and a.
    const Case cases[] = {
        {1, "foob", "x:Zm9vYg=="}, {3, "foo", "x:666F6F"},   {7, "fooba", "x:MZXW6YTB"},
        {4, "a b", "x:a%20b"},     {37, "\xC1\x81", "x:Aa"},
    };
    for (const Case& c : cases) {
        DataBuffer in;
        // The length comes from strlen, so a row's bytes must not include a zero.
        in.append(c.bytes, static_cast<uint32_t>(strlen(c.bytes)));
        XString out;
        out.setFromUtf8("x:");
        LogNull log;
        EXPECT_TRUE(ClsBase::dbToXString_cp(c.codePage, in, out, log)) << c.codePage;
        EXPECT_STREQ(out.getUtf8(), c.expectedUtf8) << c.codePage;
    }
    // A number without a coder of its own fails and adds nothing.
    DataBuffer in;
    in.append("ab", 2);
    XString out;
    out.setFromUtf8("x");
    LogNull log;
    // Mode 5 must be refused outright, not treated as a code page, and the earlier "x" has to
    // survive unchanged.
    EXPECT_FALSE(ClsBase::dbToXString_cp(5, in, out, log));
    EXPECT_STREQ(out.getUtf8(), "x");
}

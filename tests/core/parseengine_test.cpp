#include "core/ParseEngine.h"

#include <gtest/gtest.h>

#include <string>

#include "core/DataBuffer.h"

namespace {

std::string rest(const ParseEngine& pe) { return pe.m_pText + pe.m_idx; }

TEST(ParseEngine, CaptureToNextStopsOnTheDelimiter) {
    ParseEngine pe("abc def");
    StringBuffer out;
    EXPECT_EQ(pe.captureToNext(" \t\r\n", out), 3u);
    EXPECT_STREQ(out.getString(), "abc");
    EXPECT_EQ(rest(pe), " def");
    out.clear();
    EXPECT_EQ(pe.captureToNext(" \t\r\n", out), 0u);  // already on a delimiter
    EXPECT_EQ(out.getSize(), 0u);

    // The fixed-width forms and the single character form run to the end when
    // nothing stops them.
    ParseEngine q("k=v;w>x");
    ASSERT_TRUE(q.captureToNext2("=;", out));
    EXPECT_STREQ(out.getString(), "k");
    q.m_idx = 0;
    out.clear();
    ASSERT_TRUE(q.captureToNext4("><;/", out));
    EXPECT_STREQ(out.getString(), "k=v");
    out.clear();
    ASSERT_TRUE(q.captureToNext5("#####", out));
    EXPECT_STREQ(out.getString(), ";w>x");
    EXPECT_TRUE(q.atEnd());
    q.m_idx = 0;
    out.clear();
    ASSERT_TRUE(q.captureToNext7("123456>", out));
    EXPECT_STREQ(out.getString(), "k=v;w");
    out.clear();
    ASSERT_TRUE(q.captureToNextChar('#', out));
    EXPECT_STREQ(out.getString(), ">x");
    EXPECT_EQ(q.consumeOneChar(), 0);
    EXPECT_FALSE(q.captureChar(out));
}

TEST(ParseEngine, SeekFamily) {
    ParseEngine pe("<html><BODY>text</body>");
    EXPECT_FALSE(pe.seekAndSkipExact("body>x"));
    EXPECT_EQ(pe.m_idx, 0u);
    ASSERT_TRUE(pe.seek("body"));
    EXPECT_EQ(pe.m_idx, 7u);
    ASSERT_TRUE(pe.seekAndSkip("BODY>"));
    EXPECT_EQ(rest(pe), "text</body>");
    StringBuffer out;
    ASSERT_TRUE(pe.seekAndCopy("</BODY", out));
    EXPECT_STREQ(out.getString(), "text</body");
    EXPECT_EQ(rest(pe), ">");
    EXPECT_FALSE(pe.seek("absent"));
    EXPECT_FALSE(pe.seekAndCopy("absent", out));
    EXPECT_STREQ(out.getString(), "text</body");

    ParseEngine exact("body BODY");
    ASSERT_TRUE(exact.seekAndSkipExact("BODY"));
    EXPECT_TRUE(exact.atEnd());
    ParseEngine none("body");
    EXPECT_FALSE(none.seekAndSkipExact("BODY"));
}

TEST(ParseEngine, SkipFamily) {
    ParseEngine pe("a;b=c");
    EXPECT_FALSE(pe.skipUntilChar2('=', ';'));
    EXPECT_EQ(rest(pe), ";b=c");
    ParseEngine neither("abc");
    EXPECT_TRUE(neither.skipUntilChar2('=', ';'));
    EXPECT_TRUE(neither.atEnd());

    ParseEngine paren("a(b)c)d");
    ASSERT_TRUE(paren.skipUntilCloseParen());
    EXPECT_EQ(paren.m_idx, 5u);
    ParseEngine open("a(b");
    EXPECT_FALSE(open.skipUntilCloseParen());

    ParseEngine ws("  \t\r\nx---y");
    ws.skipUntilNotChar4(' ', '\t', '\r', '\n');
    EXPECT_EQ(rest(ws), "x---y");
    ws.consumeOneChar();
    EXPECT_EQ(ws.skipUntilNotChar('-'), 3u);
    EXPECT_EQ(rest(ws), "y");

    ParseEngine sets("xxyz;rest");
    sets.skipChars("xy");
    EXPECT_EQ(rest(sets), "z;rest");
    sets.skipUntil(";");
    EXPECT_EQ(rest(sets), ";rest");
    sets.skipUntilChar('#');
    EXPECT_TRUE(sets.atEnd());

    ParseEngine look("ab>c=d");
    EXPECT_FALSE(look.lookaheadForChar('=', ">"));
    EXPECT_TRUE(look.lookaheadForChar('>', "="));
    EXPECT_FALSE(look.lookaheadForChar('>', "=>"));  // a character in both is a stop
}

TEST(ParseEngine, QuoteAwareCaptures) {
    StringBuffer out;
    ParseEngine pe("a=\"x;y\";b");
    ASSERT_TRUE(pe.captureToNextUnquotedChar(';', out));
    EXPECT_STREQ(out.getString(), "a=\"x;y\"");
    EXPECT_EQ(rest(pe), ";b");

    // An unclosed quote: back to the start and up to the first ';'.
    ParseEngine unclosed("a=\"x;y;b");
    out.clear();
    ASSERT_TRUE(unclosed.captureToNextUnquotedChar(';', out));
    EXPECT_STREQ(out.getString(), "a=\"x");

    // The other quote is ordinary inside a section.
    ParseEngine mixed("a='x\"y;' ;");
    out.clear();
    ASSERT_TRUE(mixed.captureToNextUnquotedChar(';', out));
    EXPECT_STREQ(out.getString(), "a='x\"y;' ");

    ParseEngine esc("a\\;b;c");
    out.clear();
    ASSERT_TRUE(esc.captureToNextUnescapedChar(';', out));
    EXPECT_STREQ(out.getString(), "a\\;b");
    ParseEngine skipBs("a\\>b>c");
    out.clear();
    ASSERT_TRUE(skipBs.captureToNextSkipBackslash("<>", out));
    EXPECT_STREQ(out.getString(), "a\\>b");
}

TEST(ParseEngine, HtmlTagCaptureIgnoresQuotesInJisRuns) {
    StringBuffer out;
    // A quote byte inside ESC $ B ... ESC ( B opens nothing, so the first '>'
    // ends the tag; the plain form would take the quote as opening a section.
    const std::string tag = std::string("a t=\x1B$B\"\x1B(B x>y\" z>rest");
    ParseEngine pe(tag.c_str());
    ASSERT_TRUE(pe.captureToEndOfHtmlTag('>', out));
    EXPECT_EQ(std::string(out.getString()), tag.substr(0, tag.find('>')));
    ParseEngine plain(tag.c_str());
    out.clear();
    ASSERT_TRUE(plain.captureToNextUnquotedChar('>', out));
    EXPECT_EQ(std::string(out.getString()), tag.substr(0, tag.find(" z>") + 2));
    ParseEngine quoted("a t=\"x>y\" z>rest");
    out.clear();
    ASSERT_TRUE(quoted.captureToEndOfHtmlTag('>', out));
    EXPECT_STREQ(out.getString(), "a t=\"x>y\" z");
    // A quote right after a closing quote opens no section.
    ParseEngine doubled("a t=\"x\"\" b>c\"d>");
    out.clear();
    ASSERT_TRUE(doubled.captureToEndOfHtmlTag('>', out));
    EXPECT_STREQ(out.getString(), "a t=\"x\"\" b");
}

TEST(ParseEngine, NumbersAndNesting) {
    int v = 9;
    ParseEngine neg("-5");
    EXPECT_FALSE(neg.captureInteger(v));
    EXPECT_EQ(v, 0);
    ParseEngine pos("42x");
    ASSERT_TRUE(pos.captureInteger(v));
    EXPECT_EQ(v, 42);
    EXPECT_EQ(rest(pos), "x");
    unsigned u = 0;
    ParseEngine big("4294967295");
    ASSERT_TRUE(big.captureUint32_t(u));
    EXPECT_EQ(u, 4294967295u);

    StringBuffer out;
    ParseEngine nest("a(b)c)d");
    ASSERT_TRUE(nest.seekAndCopyToClosing('(', ')', 1, out));
    EXPECT_STREQ(out.getString(), "a(b)c)");
    EXPECT_EQ(rest(nest), "d");
    ParseEngine zero("abc");
    out.clear();
    EXPECT_TRUE(zero.seekAndCopyToClosing('(', ')', 0, out));
    EXPECT_EQ(out.getSize(), 0u);

    // Longer than the 128-byte copy block, and unclosed: all copied, false.
    std::string longText(300, 'x');
    longText += "(yy";
    ParseEngine unclosed(longText.c_str());
    out.clear();
    EXPECT_FALSE(unclosed.seekAndCopyToClosing('(', ')', 1, out));
    EXPECT_EQ(std::string(out.getString()), longText);
}

TEST(ParseEngine, LoadingAppendingAndEditing) {
    DataBuffer db;
    ASSERT_TRUE(db.append("ab\0cd", 5));
    ParseEngine pe(db);
    StringBuffer out;
    pe.captureToNextChar('#', out);
    EXPECT_STREQ(out.getString(), "ab");  // scanning stops at the NUL
    EXPECT_TRUE(pe.atEnd());

    ParseEngine grow("start ");
    ASSERT_TRUE(grow.seekAndSkip("start"));
    // Appending a lot moves the storage: the cursor and the text pointer follow.
    std::string more(5000, 'm');
    ASSERT_TRUE(grow.peAppend(more.c_str()));
    ASSERT_TRUE(grow.appendN("END", 3));
    EXPECT_FALSE(grow.peAppend(nullptr));
    EXPECT_FALSE(grow.appendN("x", 0));
    EXPECT_EQ(rest(grow), " " + more + "END");
    grow.eliminateChar('m');
    EXPECT_EQ(rest(grow), " END");
    EXPECT_STREQ(grow.getBuffer().getString(), "start END");

    grow.setStringSb(grow.getBuffer());  // its own text: kept, cursor 0
    EXPECT_EQ(grow.m_idx, 0u);
    EXPECT_STREQ(grow.m_pText, "start END");
    grow.setString("new");
    EXPECT_EQ(rest(grow), "new");
}

}  // namespace

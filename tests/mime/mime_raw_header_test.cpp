// Raw header lookups and the DKIM canonical forms, the latter checked
// against dkimpy on a table of messages.
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "mime/MimeParser.h"
#include "TestPaths.h"

namespace {

// Both overloads take the size from the buffer, so a zero byte inside the data takes part in the
// comparisons.
std::string s(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }
std::string s(const DataBuffer& db) { return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize()); }

// The canonical form replaces the text in the buffer itself, so the field is copied into one
// first.
std::string relaxedHeader(const std::string& field) {
    StringBuffer sb(field.c_str());
    MimeParser::dkimRelaxedHeaderCanon2(sb);
    return s(sb);
}

std::string relaxedBody(const std::string& body) {
    DataBuffer out;
    MimeParser::dkimRelaxedBodyCanon(body.data(), static_cast<unsigned>(body.size()), out);
    return s(out);
}

}  // namespace

TEST(MimeRawHeader, FieldLookups) {
    // One name appears in three spellings, once folded, and the body has a line that looks like a
    // field. The lookups below differ in how they treat these.
    const char* msg =
        "Subject: Hi\r\nDKIM-Signature: a\r\nTo: x@y\r\ndkim-signature: b\r\n\tfolded\r\n"
        "DKIM-SIGNATURE: c\r\n\r\nbody\r\nX-Only-In-Body: yes\r\n";
    StringBuffer out;
    ASSERT_TRUE(MimeParser::getHeaderField(msg, "subject", out));
    // The name matches in any case. The space after the colon is dropped from the value, but the
    // line end stays.
    EXPECT_EQ(s(out), "Hi\r\n");
    out.clear();
    ASSERT_TRUE(MimeParser::getHeaderField("X: a\r\n b\r\nY: c\r\n", "X", out));
    EXPECT_EQ(s(out), "a\r\n b\r\n");

    out.clear();
    // This lookup does not stop at the blank line and finds the line in the body, while
    // getNthHeaderField searches the header only. Callers cannot swap one for the other.
    EXPECT_TRUE(MimeParser::getHeaderField(msg, "X-Only-In-Body", out));
    EXPECT_FALSE(MimeParser::getNthHeaderField(0, msg, "X-Only-In-Body", out));
    EXPECT_EQ(MimeParser::getHeaderFieldCount(msg, "dkim-signature"), 3);
    out.clear();
    // The index starts at zero, so 1 gives the second of the three fields, with its folded line.
    ASSERT_TRUE(MimeParser::getNthHeaderField(1, msg, "DKIM-Signature", out));
    EXPECT_EQ(s(out), "b\r\n\tfolded\r\n");

    out.clear();
    // With false the last matching field is returned, with true the first. Either way the result
    // is the whole field, with the name spelled as in the message.
    ASSERT_TRUE(MimeParser::getFullExactHeaderField(false, msg, "dkim-signature", out));
    EXPECT_EQ(s(out), "DKIM-SIGNATURE: c\r\n");
    out.clear();
    ASSERT_TRUE(MimeParser::getFullExactHeaderField(true, msg, "dkim-signature", out));
    EXPECT_EQ(s(out), "DKIM-Signature: a\r\n");
    // Without a blank line only a field at the very start counts.
    EXPECT_FALSE(MimeParser::getFullExactHeaderField(true, "A: 1\r\nB: 2\r\n", "B", out));

    out.clear();
    ASSERT_TRUE(MimeParser::getHeaderFieldNames(msg, out));
    // Names keep their order, spelling and repeats, with a colon between them and none at the end.
    EXPECT_EQ(s(out), "Subject:DKIM-Signature:To:dkim-signature:DKIM-SIGNATURE");
    EXPECT_FALSE(MimeParser::getHeaderFieldNames("A: 1\r\n", out));

    EXPECT_FALSE(MimeParser::getHeaderField(nullptr, "a", out));
    EXPECT_EQ(MimeParser::getHeaderFieldCount(msg, nullptr), 0);
}

TEST(MimeRawHeader, TagLists) {
    // The table covers tags in another case, a semicolon inside quotes that does not end a value,
    // a space kept after "sel", and "bh=abc=", where only the first equals sign splits name from
    // value.
    struct Case {
        const char* list;
        const char* tag;
        const char* value;  // null: not found
    } cases[] = {
        {"v=1; a=rsa-sha256; b=x", "a", "rsa-sha256"}, {"v=1; c=relaxed; d=example.com", "D", "example.com"},
        {"q=\"a;b\"; s=sel ; t=1", "s", "sel "},       {"q=\"a;b\"; t=1", "b", nullptr},
        {"h=from:to;\r\n\tbh=abc=", "bh", "abc="},     {"v=1", "x", nullptr},
    };
    for (const Case& c : cases) {
        StringBuffer out;
        const bool found = MimeParser::getSubField(c.list, c.tag, out);
        EXPECT_EQ(found, c.value != nullptr) << c.list;
        // A null value means the tag must not be found. Comparing a string with a null pointer
        // would be undefined, so the text is checked only when one is expected.
        if (c.value) {
            EXPECT_EQ(s(out), c.value) << c.list;
        }
    }
}

TEST(MimeRawHeader, SplitUnfoldAndAfterHeader) {
    ExtPtrArraySb list;
    MimeParser::splitHeaderFields("A: 1\r\nB: 2\r\n 3\r\nC: tail", list);
    // "C: tail" has no line end and is left out, so the list has two entries and not three. The
    // folded line stays with field B.
    ASSERT_EQ(list.getSize(), 2);
    EXPECT_EQ(s(*list.sbAt(1)), "B: 2\r\n 3\r\n");
    list.removeAllSbs();

    StringBuffer folded("a\r\n b\n\tc\r\n");
    MimeParser::unfoldMimeHeader(folded);
    // A line end goes only when a space or tab follows, and that character is kept. The last CRLF
    // has nothing after it and stays.
    EXPECT_EQ(s(folded), "a b\tc\r\n");

    // The length counts 8 bytes up to the end of the blank line and 5 of body, so the zero byte
    // does not end the text.
    const std::string msg("H: 1\r\n\r\nbo\0dy", 13);
    DataBuffer after;
    ASSERT_TRUE(MimeParser::getEntireAfterHeader(msg.data(), static_cast<unsigned>(msg.size()), after));
    EXPECT_EQ(s(after), std::string("bo\0dy", 5));
    EXPECT_FALSE(MimeParser::getEntireAfterHeader("abcd", 4, after));
}

TEST(MimeRawHeader, CanonicalFormsOfTheEdgeCases) {
    // The name is lowercased and loses the space before its colon, runs of spaces in the value
    // shrink to one, and those at its ends go.
    EXPECT_EQ(relaxedHeader("SUBJECT :  Hello   World  \r\n"), "subject:Hello World\r\n");
    // A field given without a line end gets one.
    EXPECT_EQ(relaxedHeader("Subject: x"), "subject:x\r\n");
    EXPECT_EQ(relaxedHeader("To: a,\r\n\tb\r\n"), "to:a, b\r\n");
    EXPECT_EQ(relaxedBody("a  b \r\n\r\n\r\n\r\n"), "a b\r\n");

    unsigned count = 0;
    const std::string four = "x\r\n\r\n\r\n\r\n";
    MimeParser::dkimSimpleBodyCanon(reinterpret_cast<const unsigned char*>(four.data()), 9, count);
    // The count is the number of bytes to cut, not the length to keep: of four CRLFs the first
    // ends the line "x" and the other three make 6 bytes.
    EXPECT_EQ(count, 6u);

    // The given length counts, not the first zero byte.
    const std::string withZero("a\0b \r\nc\r\n", 9);
    EXPECT_EQ(relaxedBody(withZero), std::string("a\0b\r\nc\r\n", 8));

    // A lone CR is a space inside a line and nothing at its end.
    EXPECT_EQ(relaxedBody("a\r \nb\rc\r\n"), "a\nb c\r\n");

    StringBuffer nofws("a b\t\r\nc");
    MimeParser::dkimNoFws(nofws);
    EXPECT_EQ(s(nofws), "abc");
}

TEST(MimeRawHeader, CanonicalFormsAgreeWithDkimpy) {
    // The messages bring together folded fields, a space before the colon, an empty value, lines
    // of white space only, blank lines at the end and a body without a final line end.
    const char* messages[] = {
        "From: Joe SixPack <joe@football.example.com>\r\nTo: Suzie Q <suzie@shopping.example.net>\r\n"
        "Subject: Is dinner ready?\r\nDate: Fri, 11 Jul 2003 21:00:37 -0700 (PDT)\r\n\r\n"
        "Hi.\r\n\r\nWe lost the game. Are you hungry yet?\r\n\r\nJoe.\r\n",
        "Subject:   many    spaces\t\there  \r\nX-Folded: first\r\n  second\r\n\tthird \r\n"
        "MIME-Version : 1.0\r\n\r\n  leading\tand trailing  \r\n \t \r\nmid  \t line\r\n\r\n\r\n",
        "A: 1\r\nB:no-space\r\n\r\n\r\n\r\n",
        "X-Empty:\r\nY: v\r\n\r\nonly line without end",
        "Z: z\r\n\r\ntab\tinside\r\n\t\r\n",
    };
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    for (const char* msg : messages) {
        ASSERT_TRUE(dir.write("m.eml", msg));
        const std::string expected = toolOutput("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) +
                                                "/mime/dkim_oracle.py " + dir.file("m.eml"));
        ASSERT_FALSE(expected.empty()) << "dkimpy (python3-dkim) did not run";

        const std::string text(msg);
        const size_t blank = text.find("\r\n\r\n");
        StringBuffer header;
        // Adding 2 keeps the CRLF that ends the last field and leaves out the blank line.
        MimeParser::dkimRelaxedHeaderCanon(text.substr(0, blank + 2).c_str(), header);
        DataBuffer body;
        // When the blank line ends the message there is no body, and a false result is then
        // accepted.
        ASSERT_TRUE(MimeParser::getEntireAfterHeader(text.data(), static_cast<unsigned>(text.size()), body) ||
                    blank + 4 == text.size());
        DataBuffer relaxed;
        MimeParser::dkimRelaxedBodyCanon(reinterpret_cast<const char*>(body.getData2()), body.getSize(), relaxed);
        std::string simple = s(body);
        unsigned cut = 0;
        MimeParser::dkimSimpleBodyCanon(body.getData2(), body.getSize(), cut);
        // Only a count comes back from the simple form, so the caller shortens its own copy of the
        // body.
        simple.resize(simple.size() - cut);
        // RFC 6376 section 3.4.3: the caller adds the CRLF a body lacks.
        if (simple.size() < 2 || simple.compare(simple.size() - 2, 2, "\r\n") != 0) simple += "\r\n";

        // Hex makes differences in white space visible in a failure. The order of header, relaxed
        // body and simple body must match the output of the python script.
        EXPECT_EQ(toHex(s(header)) + "\n" + toHex(s(relaxed)) + "\n" + toHex(simple) + "\n", expected) << msg;
    }
}

// BODYSTRUCTURE parsing and summaries from fixed server texts: part numbers,
// types, attachment judgements, the nesting bounds and summary items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ExtIntArray.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapResultSet.h"
#include "SummaryText.h"

namespace {

std::string describe(const ImapMsgSummary& s) { return imaptest::describeParts(s, true); }

const char* parse(const std::string& text, ImapMsgSummary& s, LogBase& log) {
    ExtIntArray path;
    ExtPtrArray siblings;
    return ImapResultSet::parseBodyStructure(text.c_str(), path, 0, s, siblings, log);
}

const std::string kText = "(\"TEXT\" \"PLAIN\" (\"CHARSET\" \"us-ascii\") NIL NIL \"7BIT\" 12 1 NIL NIL NIL NIL)";
const std::string kHtml =
    "(\"TEXT\" \"HTML\" (\"CHARSET\" \"utf-8\") NIL NIL \"QUOTED-PRINTABLE\" 40 2 NIL NIL NIL NIL)";
const std::string kPdf = "(\"APPLICATION\" \"PDF\" (\"NAME\" \"a.pdf\") NIL NIL \"BASE64\" 1234 NIL NIL NIL NIL)";

std::string nested(int levels) {
    std::string s = kText;
    for (int i = 0; i < levels; ++i) s = "(" + s + " \"MIXED\" (\"BOUNDARY\" \"b\") NIL NIL NIL)";
    return s;
}

std::string rfc822Chain(int levels) {
    std::string s = kText;
    for (int i = 0; i < levels; ++i)
        s = "(\"MESSAGE\" \"RFC822\" NIL NIL NIL \"7BIT\" 500 (NIL \"s\" NIL NIL NIL NIL NIL NIL NIL NIL) " + s +
            " 10 NIL NIL NIL NIL)";
    return s;
}

}  // namespace

TEST(ImapBodyStructure, PartTreesAndAttachments) {
    const struct {
        std::string text;
        const char* parts;
        int attachments;
        const char* best;  // findBestMsgPart, "" for none
    } cases[] = {
        {kText, "[]TEXT/PLAIN", 0, ""},
        {kPdf, "[]APPLICATION/PDF", 0, ""},
        {"(" + kText + kPdf + " \"MIXED\" (\"BOUNDARY\" \"x\") NIL NIL NIL)",
         "[]multipart/MIXED [1]TEXT/PLAIN [2]APPLICATION/PDF*", 1, "1"},
        {"((" + kText + kHtml + " \"ALTERNATIVE\" (\"BOUNDARY\" \"a\") NIL NIL NIL)" + kText +
             " \"MIXED\" (\"BOUNDARY\" \"m\") NIL NIL NIL)",
         "[]multipart/MIXED [1]multipart/ALTERNATIVE [1.1]TEXT/PLAIN [1.2]TEXT/HTML [2]TEXT/PLAIN*", 1, "1"},
        {"(" + kHtml +
             "(\"IMAGE\" \"PNG\" NIL NIL NIL \"BASE64\" 10 NIL (\"INLINE\" (\"FILENAME\" \"logo.PNG\")) NIL NIL)"
             "(\"APPLICATION\" \"PDF\" NIL NIL NIL \"BASE64\" 10 NIL NIL NIL NIL)"
             "(\"APPLICATION\" \"PDF\" NIL NIL NIL \"BASE64\" 10 NIL (\"ATTACHMENT\" NIL) NIL NIL)"
             " \"RELATED\" NIL NIL NIL)",
         "[]multipart/RELATED [1]TEXT/HTML [2]IMAGE/PNG [3]APPLICATION/PDF [4]APPLICATION/PDF*", 1, "1"},
        {"(" + kText + rfc822Chain(1) + " \"MIXED\" NIL NIL NIL)", "[]multipart/MIXED [1]TEXT/PLAIN [2]MESSAGE/RFC822",
         0, "1"},
        {"(" + kText +
             "(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 3 1 NIL (\"INLINE\" (\"FILENAME\" \"n.txt\")) NIL NIL)"
             "(\"TEXT\" \"PLAIN\" (\"NAME\" \"n.txt\") NIL NIL \"7BIT\" 3 1 NIL (\"INLINE\" NIL) NIL NIL)"
             " \"ALTERNATIVE\" NIL NIL NIL)",
         "[]multipart/ALTERNATIVE [1]TEXT/PLAIN [2]TEXT/PLAIN* [3]TEXT/PLAIN", 1, "1"},
        {"(\"MIXED\" (\"BOUNDARY\" \"z\") NIL NIL NIL)", "[]multipart/MIXED", 0, ""},
    };
    for (const auto& c : cases) {
        LogNull log;
        ImapMsgSummary s;
        const char* end = parse(c.text, s, log);
        ASSERT_TRUE(end) << c.text;
        EXPECT_EQ(*end, '\0') << c.text;
        EXPECT_EQ(describe(s), c.parts) << c.text;
        EXPECT_EQ(s.m_attachments.getSize(), c.attachments) << c.text;
        StringBuffer best;
        s.findBestMsgPart(best);
        EXPECT_STREQ(best.getString(), c.best) << c.text;
    }
}

TEST(ImapBodyStructure, AttachmentFieldsAndFileNames) {
    const std::string text = "(" + kText +
                             "(\"APPLICATION\" \"OCTET-STREAM\" (\"NAME\" \"=?UTF-8?Q?a?= =?UTF-8?Q?b?=\") NIL NIL "
                             "\"BASE64\" 2048 NIL (\"ATTACHMENT\" (\"FILENAME*0\" \"lo\" \"FILENAME*1\" \"ng.bin\")) "
                             "NIL NIL)"
                             "(\"APPLICATION\" \"OCTET-STREAM\" (\"NAME\" \"=?UTF-8?Q?a?= =?UTF-8?Q?b?=\") NIL NIL "
                             "\"BASE64\" 7 NIL NIL NIL NIL) \"MIXED\" NIL NIL NIL)";
    LogNull log;
    ImapMsgSummary s;
    ASSERT_TRUE(parse(text, s, log));
    ASSERT_EQ(s.m_attachments.getSize(), 2);
    EXPECT_STREQ(s.attachmentAt(0)->m_filename.getString(), "long.bin");
    EXPECT_STREQ(s.attachmentAt(0)->m_partNumber.getString(), "2");
    EXPECT_EQ(s.attachmentAt(0)->m_size, 2048);
    EXPECT_STREQ(s.attachmentAt(0)->m_encoding.getString(), "BASE64");
    EXPECT_STREQ(s.findMsgPart("2")->m_exactFilename.getString(), "long.bin");
    // Adjacent encoded words of a name parameter are joined; no exact name.
    EXPECT_STREQ(s.attachmentAt(1)->m_filename.getString(), "=?UTF-8?Q?a?==?UTF-8?Q?b?=");
    EXPECT_STREQ(s.findMsgPart("3")->m_exactFilename.getString(), "");
}

TEST(ImapBodyStructure, NestingBoundsAndMalformedText) {
    LogNull log;
    {
        ImapMsgSummary s;
        EXPECT_TRUE(parse(nested(40), s, log));
        EXPECT_EQ(s.m_parts.getSize(), 41);
        std::string deepest = "1";
        for (int i = 1; i < 40; ++i) deepest += ".1";
        EXPECT_EQ(s.partAt(40)->m_partNumber.getString(), deepest);
    }
    {
        ImapMsgSummary s;
        EXPECT_FALSE(parse(nested(41), s, log));
    }
    // Embedded messages count towards the same bound.
    {
        ImapMsgSummary s;
        EXPECT_TRUE(parse(rfc822Chain(40), s, log));
        ImapMsgSummary t;
        EXPECT_FALSE(parse(rfc822Chain(41), t, log));
    }
    // 501 children: the first 500 are read, then the list counts as ended.
    {
        std::string many = "(";
        for (int i = 0; i < 501; ++i) many += kText;
        many += " \"MIXED\" NIL NIL NIL)";
        ImapMsgSummary s;
        parse(many, s, log);
        EXPECT_EQ(s.m_parts.getSize(), 501);
    }
    for (const std::string& bad :
         {std::string("(\"TEXT\" \"PLAIN\" (\"CHARSET\" \"a\""), std::string("((((((("), "(" + kText,
          std::string("(\"MESSAGE\" \"RFC822\" NIL NIL NIL \"7BIT\" 5 (NIL"), std::string(")))"), std::string("")}) {
        ImapMsgSummary s;
        const char* end = parse(bad, s, log);
        // Either a failure or a stop at a stray character, never past the end.
        if (end) {
            EXPECT_LE(end, bad.c_str() + bad.size()) << bad;
        }
    }
}

TEST(ImapSummary, ItemsInAnyOrderWithTheirHeaderLiteral) {
    const std::string header = "Subject: x\r\nFrom: a@b\r\n\r\n";
    ImapResultSet rs;
    rs.setTag("aaac");
    rs.setCommand("FETCH");
    rs.getArray2().appendString(("* 3 FETCH (BODYSTRUCTURE " + kText + " UID 77 BODY[HEADER] {" +
                                 std::to_string(header.size()) + "}\r\n" + header +
                                 " FLAGS (\\Seen $x) RFC822.SIZE 99)\r\n")
                                    .c_str());
    rs.getArray2().appendString("aaac OK done\r\n");
    LogNull log;
    ImapMsgSummary s;
    ASSERT_TRUE(rs.parseSummary(s, "(UID FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])", log));
    EXPECT_EQ(s.m_uid, 77u);
    EXPECT_TRUE(s.m_isUid);
    EXPECT_EQ(s.m_totalSize, 99u);
    EXPECT_STREQ(s.m_header.getString(), header.c_str());
    EXPECT_TRUE(s.m_flags.isFlagSet("\\seen"));
    EXPECT_TRUE(s.m_flags.isFlagSet("$x"));
    EXPECT_EQ(s.m_parts.getSize(), 1);

    ImapResultSet extra;
    extra.getArray2().appendString("* 3 FETCH (UID 5 MODSEQ (12))\r\n");
    ImapMsgSummary t;
    EXPECT_FALSE(extra.parseSummary(t, "UID FLAGS", log));

    ImapResultSet cut;
    cut.getArray2().appendString("* 3 FETCH (UID 5 BODY[HEADER] {400}\r\nshort)\r\n");
    ImapMsgSummary u;
    EXPECT_FALSE(cut.parseSummary(u, "UID BODY[HEADER]", log));
}

TEST(ImapSummary, ManySummariesKeyedByTheirFetchReplies) {
    ImapResultSet rs;
    rs.setTag("aaad");
    rs.getArray2().appendString("* 9 EXISTS\r\n");
    rs.getArray2().appendString(("* 1 FETCH (UID 10 RFC822.SIZE 5 FLAGS () BODYSTRUCTURE " + kText + ")\r\n").c_str());
    rs.getArray2().appendString(("* 2 FETCH (FLAGS (\\Seen) UID 4294967295 BODYSTRUCTURE (" + kText + kPdf +
                                 " \"MIXED\" NIL NIL NIL) BODY[HEADER] \"Subject: q\")\r\n")
                                    .c_str());
    rs.getArray2().appendString("aaad OK done\r\n");
    LogNull log;
    ExtPtrArray out;
    out.setOwnsObjects(true);
    ASSERT_TRUE(rs.parseMultipleSummaries(out, log));
    ASSERT_EQ(out.getSize(), 2);
    const ImapMsgSummary* a = static_cast<ImapMsgSummary*>(out.elementAt(0));
    const ImapMsgSummary* b = static_cast<ImapMsgSummary*>(out.elementAt(1));
    EXPECT_EQ(a->m_uid, 10u);
    EXPECT_EQ(a->m_totalSize, 5u);
    EXPECT_EQ(b->m_uid, 4294967295u);
    EXPECT_EQ(b->m_attachments.getSize(), 1);
    EXPECT_STREQ(b->m_header.getString(), "Subject: q");
    EXPECT_TRUE(b->m_flags.isFlagSet("\\Seen"));
}

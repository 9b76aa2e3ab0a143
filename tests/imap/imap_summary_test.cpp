// BODYSTRUCTURE parsing and summaries from fixed server texts: part numbers,
// types, attachment judgements, the nesting bounds and summary items.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ExtIntArray.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapResultSet.h"
#include "../support/RecordingLog.h"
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

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::string mixed(const std::string& children) { return "(" + children + " \"MIXED\" NIL NIL NIL)"; }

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

// The first numbered body error in the log: the innermost failure, before
// the enclosing bodies add theirs; "(none)" when the parse did not fail.
std::string firstBodyError(const lvtest::RecordingLog& log) {
    for (const std::string& line : log.lines)
        if (line.rfind("parseBodyStructureError=", 0) == 0) return line.substr(24);
    return "(none)";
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

TEST(ImapBodyStructure, NestingChildrenAndPartBounds) {
    const std::string children500 = repeat(kText, 500);
    const std::string full = mixed(children500);  // 501 parts
    const struct {
        std::string text;
        int parts;          // in the summary afterwards
        const char* error;  // first numbered error, "(none)" when it parses
        const char* reason;
    } cases[] = {
        {nested(40), 41, "(none)", ""},
        {nested(41), 0, "5", ""},
        // Embedded messages count towards the same bound.
        {rfc822Chain(40), 1, "(none)", ""},
        {rfc822Chain(41), 0, "5", ""},
        {mixed(children500), 501, "(none)", ""},
        {mixed(children500 + kText), 500, "2", "Too many children in one multipart."},
        // 1 + 19 * 501 + 480 parts is exactly the cap; one more part fails.
        {mixed(repeat(full, 19) + repeat(kText, 480)), ImapMsgSummary::kMaxParts, "(none)", ""},
        {mixed(repeat(full, 19) + repeat(kText, 481)), ImapMsgSummary::kMaxParts, "16",
         "Too many parts in one message."},
        // Five times the cap: the parse stops at the cap, holding no more.
        {mixed(repeat(full, 100)), ImapMsgSummary::kMaxParts, "16", "Too many parts in one message."},
    };
    for (const auto& c : cases) {
        const std::string label = c.text.substr(0, 60) + "... (" + std::to_string(c.text.size()) + " bytes)";
        lvtest::RecordingLog log;
        ImapMsgSummary s;
        const char* end = parse(c.text, s, log);
        EXPECT_EQ(s.m_parts.getSize(), c.parts) << label;
        EXPECT_EQ(firstBodyError(log), c.error) << label;
        if (!std::strcmp(c.error, "(none)")) {
            ASSERT_TRUE(end) << label;
            EXPECT_EQ(*end, '\0') << label;
        } else {
            EXPECT_FALSE(end) << label;
        }
        if (*c.reason) {
            EXPECT_TRUE(log.hasError(c.reason)) << label;
        }
    }
    LogNull log;
    ImapMsgSummary s;
    ASSERT_TRUE(parse(nested(40), s, log));
    std::string deepest = "1";
    for (int i = 1; i < 40; ++i) deepest += ".1";
    EXPECT_EQ(s.partAt(40)->m_partNumber.getString(), deepest);
}

TEST(ImapBodyStructure, MalformedTextFailsOrStopsWhereItShould) {
    const struct {
        std::string text;
        int stop;           // offset of the returned position, -1 for null
        const char* error;  // first numbered error, or the logged stop
    } cases[] = {
        // The parameter list runs into the end of the text.
        {"(\"TEXT\" \"PLAIN\" (\"CHARSET\" \"a\"", -1, "6"},
        // Open parentheses only: the innermost multipart has no subtype.
        {"(((((((", -1, "2"},
        {"(" + kText, -1, "2"},
        // The envelope ends before its address lists.
        {"(\"MESSAGE\" \"RFC822\" NIL NIL NIL \"7BIT\" 5 (NIL", -1, "13"},
        {"(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 12 1 NIL X)", -1, "8"},
        // Not a body at all, or one left open: the stray position comes back.
        {")))", 0, "Parse bodystructure: expected open left paren."},
        {"", 0, "Parse bodystructure: expected open left paren."},
        {"(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 12 1", 39, "Parse bodystructure: expected closing right paren."},
    };
    for (const auto& c : cases) {
        lvtest::RecordingLog log;
        ImapMsgSummary s;
        const char* end = parse(c.text, s, log);
        if (c.stop < 0) {
            EXPECT_FALSE(end) << c.text;
            EXPECT_EQ(firstBodyError(log), c.error) << c.text << "\n" << log.all();
        } else {
            ASSERT_TRUE(end) << c.text;
            EXPECT_EQ(end - c.text.c_str(), c.stop) << c.text;
            EXPECT_TRUE(log.hasError(c.error)) << c.text << "\n" << log.all();
            EXPECT_EQ(firstBodyError(log), "(none)") << c.text;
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

// The result set's judgements and tokenisers, and the engine's response
// reading over bytes already buffered on a connection: literals are read
// by their count, so their text can neither end nor forge a response.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringPair.h"
#include "core/XString.h"
#include "imap/ImapResponseReader.h"
#include "imap/ImapResultSet.h"
#include "imap/_lvImap.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"

namespace {

// Each string goes in as one whole response item, with its own CRLF and, where it has a literal,
// the literal's text too. The tag and command are set as well because the readers tested below
// depend on them.
void fill(ImapResultSet& rs, const char* tag, const char* command, std::vector<std::string> lines) {
    rs.setTag(tag);
    rs.setCommand(command);
    for (const std::string& l : lines) rs.getArray2().appendString(l.c_str());
}

// An engine whose connection holds the given server bytes and nothing more.
void feed(_lvImap& imap, const std::string& bytes) {
    // The assertion returns from this helper only, so the calling test would carry on without a
    // connection.
    Socket2* s = Socket2::createNewSocket2();
    ASSERT_TRUE(s);
    s->incRefCount();
    // The length comes from the string and not from a terminator, so the bytes arrive exactly as
    // given.
    s->addRumBuffered(reinterpret_cast<const unsigned char*>(bytes.data()), unsigned(bytes.size()));
    imap.adoptSocket(s);
}

}  // namespace

TEST(ImapResultSet, TaggedStatus) {
    // The match on OK is case sensitive, yet needs no space after the tag: "aaabOK" passes and
    // "aaab ok" does not. An untagged "* OK" never stands in for the tagged line, and a set
    // without a tagged line is not OK.
    const struct {
        std::vector<std::string> lines;
        bool ok;
    } cases[] = {
        {{"* 3 EXISTS\r\n", "aaab OK done\r\n"}, true},
        {{"aaab NO failed\r\n"}, false},
        {{"aaab ok done\r\n"}, false},
        {{"aaabOK\r\n"}, true},
        {{"* OK [ALERT] fine\r\n", "aaab NO no\r\n"}, false},
        {{"* 1 EXISTS\r\n"}, false},
    };
    for (const auto& c : cases) {
        ImapResultSet rs;
        fill(rs, "aaab", "X", c.lines);
        LogNull log;
        EXPECT_EQ(rs.isOK(false, log), c.ok) << c.lines.back();
    }
    // With an empty tag no line can count as the completion, even one that reads OK.
    ImapResultSet untagged;
    fill(untagged, "", "X", {"aaab OK\r\n"});
    LogNull log;
    EXPECT_FALSE(untagged.isOK(false, log));

    ImapResultSet two;
    fill(two, "aaab", "X", {"* x\r\n", "aaab OK\r\n"});
    // Starts at 0 so that the -1 expected below can only have been written by the call.
    int index = 0;
    ASSERT_TRUE(two.getStatusLine(index, log));
    EXPECT_EQ(index, -1);

    ImapResultSet no;
    // The untagged NO is reported on its own, whatever the tagged completion says; here that is
    // OK.
    fill(no, "aaab", "X", {"* NO [ALERT] x\r\n", "aaab OK\r\n"});
    EXPECT_TRUE(no.hasUntaggedNO());
}

TEST(ImapResultSet, SearchNumbersAndUidsAreUnsigned32) {
    LogNull log;
    // Numbers are gathered until one is not valid: "5 0 7" gives only 5, since 0 ends the list.
    // 3000000000 is past the signed 32-bit range and must survive, 4294967295 is the largest
    // accepted, and 4294967296 ends the list before the 4 is reached. The THREAD row shows that
    // the command that was set matters as well as the line's own keyword.
    const struct {
        const char* command;
        const char* line;
        std::vector<uint32_t> want;
    } cases[] = {
        {"SEARCH", "* SEARCH 2 5 9\r\n", {2, 5, 9}},
        {"SEARCH", "* SEARCH\r\n", {}},
        {"SORT", "* SORT 5 0 7\r\n", {5}},
        {"SEARCH", "* SEARCH 3000000000 4294967295 4\r\n", {3000000000u, 4294967295u, 4}},
        {"SEARCH", "* SEARCH 4294967296 4\r\n", {}},
        {"THREAD", "* SEARCH 1 2\r\n", {}},
    };
    for (const auto& c : cases) {
        ImapResultSet rs;
        fill(rs, "aaab", c.command, {c.line, "aaab OK\r\n"});
        std::vector<uint32_t> got;
        rs.getSearchMessageSet(got, log);
        EXPECT_EQ(got, c.want) << c.line;
    }
    // Only FETCH data give UIDs: not the tagged line, not message text.
    ImapResultSet rs;
    // The third item's literal is 15 bytes, "UID 77", CRLF and "(UID 9)", so both of those UIDs
    // are message text and the item's own UID is the 12 after it. In the first two the UID stands
    // before and after the flags, so its position must not matter.
    fill(rs, "aaab", "FETCH",
         {"* 1 FETCH (UID 10 FLAGS ())\r\n", "* 2 FETCH (FLAGS (\\Seen) UID 3000000000)\r\n",
          "* 3 FETCH (BODY[TEXT] {15}\r\nUID 77\r\n(UID 9) UID 12)\r\n", "aaab OK UID FETCH done\r\n"});
    std::vector<uint32_t> uids;
    rs.getFetchUidsMessageSet(uids);
    EXPECT_EQ(uids, (std::vector<uint32_t>{10, 3000000000u, 12}));
}

TEST(ImapResultSet, Flags) {
    ImapResultSet rs;
    // The 19 literal bytes are "FLAGS (\Forged)" and two CRLFs. A plain search for FLAGS would
    // stop there; the reader has to step over the counted bytes to reach the real list.
    fill(rs, "aaab", "FETCH",
         {"* 1 FETCH (BODY[] {19}\r\nFLAGS (\\Forged)\r\n\r\n FLAGS (\\Seen \\Answered) UID 7)\r\n", "aaab OK\r\n"});
    StringBuffer text;
    ASSERT_TRUE(rs.getFlagsStr(text));
    EXPECT_STREQ(text.getString(), "\\Seen \\Answered");
    ImapFlags flags;
    rs.getFlags(flags);
    // Flag names compare without regard to case.
    EXPECT_TRUE(flags.isFlagSet("\\seen"));
    EXPECT_FALSE(flags.isFlagSet("\\Forged"));

    ImapFlags f;
    // Two spaces make an empty flag between the two names, which is why the count is 3 and why
    // getAllFlags can give back the text with both spaces.
    f.setFlags("\\Seen  $Label");
    EXPECT_EQ(f.numFlags(), 3);
    StringBuffer all;
    f.getAllFlags(all);
    EXPECT_STREQ(all.getString(), "\\Seen  $Label");
    // Differs from the stored flag only in case, so it is a duplicate and the count stays at 3.
    f.setFlag("\\SEEN");
    EXPECT_EQ(f.numFlags(), 3);
    f.clearFlag("$label");
    EXPECT_FALSE(f.isFlagSet("$Label"));

    ImapResultSet other;
    // The line holds a FLAGS list, but the command is STORE and getFlagsStr answers only false
    // here. The old contents of text are not looked at.
    fill(other, "aaab", "STORE", {"* 1 FETCH (FLAGS (\\Seen))\r\n", "aaab OK\r\n"});
    EXPECT_FALSE(other.getFlagsStr(text));
}

TEST(ImapResultSet, Tokenisers) {
    StringBuffer out;
    // Each tokeniser returns the position just past what it took. The quoted token is 6 characters
    // long with its quotes and backslash, while the output has the escape removed.
    const char* s = "\"a\\\"b\" more";
    EXPECT_EQ(ImapResultSet::captureString(s, out), s + 6);
    EXPECT_STREQ(out.getString(), "a\"b");
    out.clear();
    // A bare word ends at the closing parenthesis, which is left for the caller. NIL comes out as
    // the text "NIL", not as an empty string.
    s = "NIL)";
    EXPECT_EQ(ImapResultSet::captureString(s, out), s + 3);
    EXPECT_STREQ(out.getString(), "NIL");
    out.clear();
    // The encoded word is copied as it stands, 16 characters plus two quotes; decoding is not this
    // function's work.
    s = "\"=?utf-8?B?w6k=?=\" x";
    EXPECT_EQ(ImapResultSet::captureQuotedString(s, out), s + 18);
    EXPECT_STREQ(out.getString(), "=?utf-8?B?w6k=?=");
    out.clear();
    s = "\"\"x";
    EXPECT_EQ(ImapResultSet::captureQuotedString(s, out), s + 2);
    EXPECT_EQ(out.getSize(), 0u);
    // The pointer moves 10: three for "{5}", two for CRLF and five for the counted text.
    s = "{5}\r\nhello world";
    EXPECT_EQ(ImapResultSet::captureLiteral(s, out), s + 10);
    EXPECT_STREQ(out.getString(), "hello");
    // In turn: no CRLF after the count, a count past the end of the text, a negative count, 2^32,
    // and a brace left open. In 32 bits 2^32 would wrap to 0 and pass as an empty literal. A
    // refused literal must also leave the output empty.
    for (const char* bad : {"{5}hello", "{50}\r\nshort", "{-1}\r\nx", "{4294967296}\r\nx", "{5\r\nhello"}) {
        out.clear();
        EXPECT_EQ(ImapResultSet::captureLiteral(bad, out), nullptr) << bad;
        EXPECT_EQ(out.getSize(), 0u) << bad;
    }

    LogNull log;
    ExtPtrArray pairs;
    // The list owns the StringPair objects added to it, so nothing below frees them.
    pairs.setOwnsObjects(true);
    // A name ending in * marks an RFC 2231 value: the charset prefix goes, the percent escapes
    // become UTF-8 bytes. The NIL value is kept as the text "NIL".
    s = "(\"NAME*\" \"utf-8''%C3%A9t%C3%A9.txt\" \"X\" NIL)";
    ASSERT_TRUE(ImapResultSet::captureParenList(s, pairs, log));
    ASSERT_EQ(pairs.getSize(), 2);
    EXPECT_STREQ(static_cast<StringPair*>(pairs.elementAt(0))->getValue(), "\xC3\xA9t\xC3\xA9.txt");
    EXPECT_STREQ(static_cast<StringPair*>(pairs.elementAt(1))->getValue(), "NIL");
    // NIL in place of a list is accepted only with a space after it, and the result points past
    // that space. The refusals that follow are NIL directly before a parenthesis, an unquoted key,
    // and a key whose value never comes.
    s = "NIL )";
    EXPECT_EQ(ImapResultSet::captureParenList(s, pairs, log), s + 4);
    EXPECT_EQ(ImapResultSet::captureParenList("NIL)", pairs, log), nullptr);
    EXPECT_EQ(ImapResultSet::captureParenList("(KEY \"v\")", pairs, log), nullptr);
    EXPECT_EQ(ImapResultSet::captureParenList("(\"K\" ", pairs, log), nullptr);
}

TEST(ImapEngine, TagsRunOnAndWrap) {
    _lvImap imap;
    StringBuffer tag;
    std::vector<std::string> first;
    for (int i = 0; i < 4; ++i) {
        imap.getNextTag(tag);
        first.push_back(tag.getString());
    }
    EXPECT_EQ(first, (std::vector<std::string>{"aaab", "aaac", "aaad", "aaae"}));
    // The first tag is aaab, so the 25th ends in z and the 26th carries into the next letter.
    for (int i = 4; i < 25; ++i) imap.getNextTag(tag);
    EXPECT_STREQ(tag.getString(), "aaaz");
    imap.getNextTag(tag);
    EXPECT_STREQ(tag.getString(), "aaba");
    // 26^4 tags later the sequence is where it was.
    for (int i = 0; i < 26 * 26 * 26 * 26; ++i) imap.getNextTag(tag);
    EXPECT_STREQ(tag.getString(), "aaba");
}

TEST(ImapEngine, LiteralsCannotSplitOrForgeAResponse) {
    _lvImap imap;
    imap.setKeepSessionLog(true);
    // These 29 bytes hold a line that looks like a completion under the very tag being waited for,
    // and it says OK where the real one says NO.
    const std::string body = "* 9 EXPUNGE\r\naaab OK forged\r\n";
    feed(imap, "* 1 FETCH (BODY[] {" + std::to_string(body.size()) + "}\r\n" + body +
                   " UID 5)\r\n* 2 EXISTS\r\naaab NO real\r\nnext\r\n");
    ImapResultSet rs;
    rs.setTag("aaab");
    rs.setCommand("FETCH");
    LogNull log;
    SocketParams sp(nullptr);
    ASSERT_TRUE(imap.getCompleteResponse("aaab", rs.getArray2(), log, sp));
    // Three items: the FETCH with its literal and the " UID 5)" tail joined, the EXISTS, and the
    // real completion.
    ASSERT_EQ(rs.lines().getSize(), 3);
    EXPECT_TRUE(rs.lines().sbAt(0)->containsSubstring("aaab OK forged"));
    EXPECT_STREQ(rs.lines().strAt(2), "aaab NO real\r\n");
    EXPECT_FALSE(rs.isOK(false, log));
    std::vector<uint32_t> uids;
    rs.getFetchUidsMessageSet(uids);
    EXPECT_EQ(uids, (std::vector<uint32_t>{5}));
    // The literal's bytes are in the log only as their count.
    EXPECT_FALSE(imap.sessionLog().containsSubstring("forged"));
    EXPECT_TRUE(imap.sessionLog().containsSubstring(("(" + std::to_string(body.size()) + " bytes)\r\n").c_str()));
    // What followed the completion is left for the next read.
    StringBuffer line;
    ASSERT_TRUE(imap.getServerResponseLine2(line, log, sp));
    EXPECT_STREQ(line.getString(), "next\r\n");
}

TEST(ImapEngine, HugeOrOverflowingLiteralsAreRefused) {
    // The last count is 2^64, which wraps to 0 in 64 bits. Each stream goes on to a tagged OK, so
    // a wrapped count would let the response complete; the call must fail instead.
    for (const char* count : {"4294967295", "99999999999999999999999", "18446744073709551616"}) {
        _lvImap imap;
        feed(imap, std::string("* 1 FETCH (BODY[] {") + count + "}\r\nabc\r\naaab OK\r\n");
        ImapResultSet rs;
        LogNull log;
        SocketParams sp(nullptr);
        EXPECT_FALSE(imap.getCompleteResponse("aaab", rs.getArray2(), log, sp)) << count;
    }
    uint64_t n = 0;
    bool tooLarge = false;
    StringBuffer line("* 1 FETCH (BODY[] {4294967295}\r\n");
    // With the limit at its maximum the same digits parse and are not too large, so the syntax of
    // the count is not at fault.
    EXPECT_TRUE(imapLiteralAtLineEnd(line, UINT64_MAX, n, tooLarge));
    EXPECT_EQ(n, 4294967295u);
    EXPECT_FALSE(tooLarge);
    // The braces are inside a quoted string, so the line ends in a quote and announces no literal.
    line.setString("* 1 LIST () \"/\" \"{5}\"\r\n");
    EXPECT_FALSE(imapLiteralAtLineEnd(line, UINT64_MAX, n, tooLarge));
}

TEST(ImapEngine, LinesAndIdleData) {
    _lvImap imap;
    // The doubled CR is reduced to a single CRLF line end.
    feed(imap, "* OK a\r\r\n");
    StringBuffer line;
    LogNull log;
    SocketParams sp(nullptr);
    ASSERT_TRUE(imap.getServerResponseLine2(line, log, sp));
    EXPECT_STREQ(line.getString(), "* OK a\r\n");

    // All three calls append to the same buffer, and the rejected line must add nothing to it.
    StringBuffer xml;
    EXPECT_TRUE(_lvImap::parseAddIdleResponseLine(StringBuffer("* 4 EXISTS\r\n"), xml));
    EXPECT_TRUE(
        _lvImap::parseAddIdleResponseLine(StringBuffer("* 2 FETCH (FLAGS (\\Seen \\Answered) UID 812)\r\n"), xml));
    EXPECT_FALSE(_lvImap::parseAddIdleResponseLine(StringBuffer("* OK still here\r\n"), xml));
    EXPECT_STREQ(
        xml.getString(),
        "<exists>4</exists><flags seqnum=\"2\" uid=\"812\"><flag>\\Seen</flag><flag>\\Answered</flag></flags>");

    // DONE with no IDLE outstanding has no completion to wait for.
    _lvImap notIdling;
    feed(notIdling, "* 1 EXISTS\r\n");
    ImapResultSet done;
    EXPECT_FALSE(notIdling.cmdNoArgs("DONE", done, log, sp));

    _lvImap counted;
    ImapResultSet rs;
    // The count follows EXISTS and EXPUNGE as they come, with any command;
    // a message's text that reads like one is not a count.
    feed(counted,
         "* 3 EXISTS\r\n* 12 EXISTS\r\n* 4 EXPUNGE\r\n* 1 FETCH (BODY[] {12}\r\n* 99 EXISTS)\r\n"
         "* 5 RECENT\r\naaab OK\r\n");
    ASSERT_TRUE(counted.getCompleteResponse("aaab", rs.getArray2(), log, sp));
    // 3 is replaced by 12, the EXPUNGE takes one off, and neither the 99 in the literal nor the
    // RECENT line changes the 11.
    EXPECT_EQ(counted.get_NumEmailsInMailbox(), 11u);
}

TEST(ImapEngine, LiteralBytesAndSessionLogBound) {
    _lvImap imap;
    feed(imap, "hello world\r\nnext\r\n");
    DataBuffer bytes;
    LogNull log;
    SocketParams sp(nullptr);
    ASSERT_TRUE(imap.getNResponseBytes(5, bytes, sp, log));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize()), "hello");
    // Asking for no bytes succeeds and empties the buffer that still held "hello", without moving
    // the stream, as the next line read shows.
    ASSERT_TRUE(imap.getNResponseBytes(0, bytes, sp, log));
    EXPECT_EQ(bytes.getSize(), 0u);
    StringBuffer line;
    ASSERT_TRUE(imap.getServerResponseLine2(line, log, sp));
    EXPECT_STREQ(line.getString(), " world\r\n");

    _lvImap logged;
    logged.setKeepSessionLog(true);
    // The 14 is the length of "----INFO----" and its CRLF, so the log ends at exactly 24999990
    // bytes. The next entry needs 34 more, which would pass 25000000; the log is then cut to
    // 20000000 bytes from the front, keeping the newest text.
    const std::string big(24999990 - 14, 'x');
    logged.appendInfoToSessionLog(big.c_str());
    EXPECT_EQ(logged.sessionLog().getSize(), 24999990u);
    logged.appendInfoToSessionLog("12345678901234567890");
    EXPECT_EQ(logged.sessionLog().getSize(), 20000000u);
    EXPECT_TRUE(logged.sessionLog().endsWith("----INFO----\r\n12345678901234567890"));
}

// The component's readers of server data (LIST, STATUS, QUOTA, THREAD) and
// the message set's compact text, on fixed responses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "core/ExtPtrArray.h"
#include "core/XString.h"
#include "imap/ClsMailboxes.h"
#include "imap/ClsMessageSet.h"
#include "imap/ImapReplyReaders.h"

namespace {

struct Elements {
    explicit Elements(std::vector<std::string> lines) {
        list.setOwnsObjects(true);
        for (const std::string& l : lines) {
            StringBuffer* sb = StringBuffer::createNewSB();
            sb->appendN(l.data(), unsigned(l.size()));
            list.appendSb(sb);
        }
    }
    ExtPtrArraySb list;
};

std::string flagsOf(const ImapMailbox& m) {
    std::string s;
    for (int i = 0; i < m.flags.getSize(); ++i) s += std::string(i ? "," : "") + m.flags.sbAt(i)->getString();
    return s;
}

}  // namespace

TEST(ImapReaders, ListElements) {
    const struct {
        std::string element;
        bool ok;
        std::string flags, delimiter, name;
    } cases[] = {
        {"* LIST (\\HasNoChildren \\Marked \\marked) \"/\" INBOX", true, "\\HasNoChildren,\\Marked", "/", "INBOX"},
        {"* LSUB () \".\" \"a \\\"q\\\" b\"", true, "", ".", "a \"q\" b"},
        {"* LIST () NIL \"top/\"", true, "", "", "top"},
        // A literal name: its bytes as they are, quotes and ".." included.
        {"* LIST () \"/\" {8}\r\n\"../x\" y", true, "", "/", "\"../x\" y"},
        {"* LIST () \"/\" \"&AOk-t&AOk-&-\"", true, "", "/", "\xC3\xA9t\xC3\xA9&"},
        // A literal longer than the element, or no name at all.
        {"* LIST () \"/\" {99}\r\nab", false, "", "/", ""},
        {"* LIST (\\Noselect) \"/\"", false, "", "/", ""},
        {"* SEARCH 1 2", false, "", "", ""},
    };
    for (const auto& c : cases) {
        lvtest::RecordingLog log;
        StringBuffer element;
        element.appendN(c.element.data(), unsigned(c.element.size()));
        ImapMailbox m;
        StringBuffer delimiter;
        EXPECT_EQ(imapreply::readListElement(element, m, delimiter, log), c.ok) << c.element;
        if (!c.ok) continue;
        EXPECT_EQ(flagsOf(m), c.flags) << c.element;
        EXPECT_EQ(std::string(delimiter.getString()), c.delimiter) << c.element;
        EXPECT_EQ(std::string(m.name.getString()), c.name) << c.element;
    }
}

TEST(ImapReaders, StatusElement) {
    const struct {
        std::vector<std::string> lines;
        bool ok;
        std::string xml;
    } cases[] = {
        {{"* STATUS INBOX (MESSAGES 3 UNSEEN 1)", "a OK"}, true, "<status messages=\"3\" unseen=\"1\" />"},
        {{"* STATUS \"A b\" (UIDVALIDITY 4294967295 UIDNEXT 7 RECENT 0 MESSAGES 2)", "a OK"},
         true,
         "<status messages=\"2\" recent=\"0\" uidnext=\"7\" uidvalidity=\"4294967295\" />"},
        // The name as a literal; a value past 32 bits and a non-number are
        // left out.
        {{"* STATUS {3}\r\na b (MESSAGES 5 UIDNEXT 4294967296 UNSEEN x\")", "a OK"}, true, "<status messages=\"5\" />"},
        {{"a OK"}, true, "<status />"},
        {{"* STATUS INBOX MESSAGES 3", "a OK"}, false, ""},
    };
    for (const auto& c : cases) {
        lvtest::RecordingLog log;
        Elements e(c.lines);
        StringBuffer xml;
        EXPECT_EQ(imapreply::statusXml(e.list, xml, log), c.ok) << c.lines[0];
        EXPECT_EQ(std::string(xml.getString()), c.xml) << c.lines[0];
    }
}

TEST(ImapReaders, QuotaJson) {
    const struct {
        std::vector<std::string> lines;
        std::string json;
    } cases[] = {
        {{"* QUOTAROOT INBOX \"\"\r\n", "* QUOTA \"\" (STORAGE 10 512)\r\n", "a OK\r\n"},
         "{\"QUOTAROOT\":{\"mailbox\":\"INBOX\",\"root\":\"\"},"
         "\"QUOTA\":{\"root\":\"\",\"resource\":\"STORAGE\",\"used\":10,\"max\":512}}"},
        // Quotes and backslashes of the server's strings stay strings.
        {{"* QUOTAROOT \"a\\\"}\\\\\" r"}, "{\"QUOTAROOT\":{\"mailbox\":\"a\\\"}\\\\\",\"root\":\"r\"}}"},
        // A used or limit value that is not a number gives an empty member.
        {{"* QUOTA r (STORAGE 1,\"x\":2 9)"}, "{\"QUOTA\":{}}"},
        {{"* QUOTAX a b", "a NO"}, "{\"QUOTAX\":{}}"},
        {{"a NO no quota"}, "{}"},
    };
    for (const auto& c : cases) {
        Elements e(c.lines);
        StringBuffer json;
        imapreply::quotaJson(e.list, json);
        EXPECT_EQ(std::string(json.getString()), c.json) << c.lines[0];
    }
}

TEST(ImapReaders, ThreadJson) {
    const struct {
        std::vector<std::string> lines;
        bool ok;
        std::string json;
    } cases[] = {
        {{"* THREAD (2)(3 6 (4 23)(44 7 96))", "a OK Thread completed (0.001 secs)."},
         true,
         "{\"threads\":[[2],[3,6,[4,23],[44,7,96]]]}"},
        {{"* THREAD ((1)(2 (3 (4 (5)))))", "a OK"}, true, "{\"threads\":[[[1],[2,[3,[4,[5]]]]]]}"},
        {{"* THREAD", "a OK"}, true, "{\"threads\":[]}"},
        // Garbage is refused; what was read stays valid JSON.
        {{"* THREAD (1 \"x\":2)"}, false, "{\"threads\":[[1]]}"},
        {{"* THREAD (1 2)) ("}, false, "{\"threads\":[[1,2]]}"},
        {{"* THREAD (1 (2"}, false, "{\"threads\":[[1,[2]]]}"},
        {{"* THREAD (12345678901)"}, false, "{\"threads\":[[]]}"},
    };
    for (const auto& c : cases) {
        lvtest::RecordingLog log;
        Elements e(c.lines);
        StringBuffer json;
        EXPECT_EQ(imapreply::threadJson(e.list, json, log), c.ok) << c.lines[0];
        EXPECT_EQ(std::string(json.getString()), c.json) << c.lines[0];
    }
}

TEST(ImapMessageSet, CompactText) {
    const struct {
        const char* in;
        bool ok;
        const char* compact;
        const char* commas;
    } cases[] = {
        {"1:3,5", true, "1:3,5", "1,2,3,5"},
        {" 4 : 6 ,\r\n 9", true, "4:6,9", "4,5,6,9"},
        {"7,7", true, "7,7", "7,7"},
        {"", true, "", ""},
        {"1,2,", true, "1:2", "1,2"},
        {"3,x", true, "3", "3"},
        {"3;4", false, "3", "3"},
        {"5:2", false, "", ""},
        {"1:600000", false, "", ""},
        {"2,1:", false, "2", "2"},
        {"4294967295,4294967294", true, "4294967295,4294967294", "4294967295,4294967294"},
    };
    for (const auto& c : cases) {
        ClsMessageSet* set = ClsMessageSet::createNewCls();
        ASSERT_TRUE(set);
        XString in;
        in.setFromUtf8(c.in);
        EXPECT_EQ(set->FromCompactString(in), c.ok) << c.in;
        XString compact, commas;
        EXPECT_TRUE(set->ToCompactString(compact));
        EXPECT_TRUE(set->ToCommaSeparatedStr(commas));
        EXPECT_STREQ(compact.getUtf8(), c.compact) << c.in;
        EXPECT_STREQ(commas.getUtf8(), c.commas) << c.in;
        set->deleteSelf();
    }
}

TEST(ImapMessageSet, IdsAndPieces) {
    ClsMessageSet* set = ClsMessageSet::createNewCls();
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->get_HasUids());
    set->InsertId(7);
    set->InsertId(7);
    set->InsertId(8);
    set->InsertId(10);
    EXPECT_EQ(set->get_Count(), 3);
    EXPECT_EQ(set->GetId(2), 10u);
    EXPECT_TRUE(set->get_LastMethodSuccess());
    EXPECT_EQ(set->GetId(3), 0xFFFFFFFFu);
    EXPECT_FALSE(set->get_LastMethodSuccess());
    EXPECT_EQ(set->GetId(-1), 0xFFFFFFFFu);
    std::vector<StringBuffer> pieces;
    set->toCompactPieces(2, pieces);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_STREQ(pieces[0].getString(), "7:8");
    EXPECT_STREQ(pieces[1].getString(), "10");
    XString twice;
    twice.setFromUtf8("7,7,9");
    set->FromCompactString(twice);
    set->RemoveId(7);
    EXPECT_EQ(set->get_Count(), 1);
    EXPECT_FALSE(set->ContainsId(7));
    EXPECT_TRUE(set->ContainsId(9));
    set->deleteSelf();
}

// The component's readers of server data (LIST, STATUS, QUOTA, THREAD) and
// the message set's compact text, on fixed responses.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/ExtPtrArray.h"
#include "core/XString.h"
#include "imap/ClsMailboxes.h"
#include "imap/ClsMessageSet.h"
#include "imap/ImapReplyReaders.h"

namespace {

// Turns plain strings into the list of response elements that the readers take, one buffer per
// string. The list owns the buffers, so they live exactly as long as this object.
struct Elements {
    explicit Elements(std::vector<std::string> lines) {
        list.setOwnsObjects(true);
        for (const std::string& l : lines) {
            StringBuffer* sb = StringBuffer::createNewSB();
            // Appended by length, so line ends and literal bytes inside an element go in
            // unchanged.
            sb->appendN(l.data(), unsigned(l.size()));
            list.appendSb(sb);
        }
    }
    ExtPtrArraySb list;
};

// Joins the flags in stored order with commas, so one comparison checks their spelling, order and
// number.
std::string flagsOf(const ImapMailbox& m) {
    std::string s;
    for (int i = 0; i < m.flags.getSize(); ++i) s += std::string(i ? "," : "") + m.flags.sbAt(i)->getString();
    return s;
}

}  // namespace

// The first row shows that a flag repeated in another case is dropped and the first spelling
// stays. A NIL delimiter reads as empty, yet a trailing "/" is still cut from the name, so "top/"
// gives top. Quoted names are decoded from modified UTF-7, where "&-" stands for a plain "&".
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
        // After a refusal the outputs are not compared, so the flags, delimiter and name in a
        // false row are not checked by anything.
        if (!c.ok) continue;
        EXPECT_EQ(flagsOf(m), c.flags) << c.element;
        EXPECT_EQ(std::string(delimiter.getString()), c.delimiter) << c.element;
        EXPECT_EQ(std::string(m.name.getString()), c.name) << c.element;
    }
}

TEST(ImapMailboxes, QuestionsByIndex) {
    ClsMailboxes* boxes = ClsMailboxes::createNewCls();
    ASSERT_TRUE(boxes);
    XString out, name;
    // Filled beforehand to show that GetName empties its output when the index is out of range.
    // GetNthFlag, tested further down, leaves its output alone in that case.
    out.setFromUtf8("stale");
    EXPECT_EQ(boxes->get_Count(), 0);
    EXPECT_FALSE(boxes->GetName(0, out));
    EXPECT_STREQ(out.getUtf8(), "");
    name.setFromUtf8("inbox");
    EXPECT_EQ(boxes->GetMailboxIndex(name), -1);
    EXPECT_FALSE(boxes->IsSelectable(0));
    EXPECT_FALSE(boxes->HasInferiors(0));
    const struct {
        const char* name;
        std::vector<const char*> flags;
    } listed[] = {
        {"INBOX", {"\\HasNoChildren", "\\Marked", "\\MARKED"}},
        {"Archive", {"\\NOSELECT", "\\Noinferiors"}},
        {"inbox", {}},
    };
    for (const auto& l : listed) {
        std::unique_ptr<ImapMailbox> m(new ImapMailbox);
        m->name.setString(l.name);
        // Mailbox 0 is given "\Marked" and "\MARKED" but must end up with two flags, because
        // addFlag ignores a flag it already has in another case.
        for (const char* f : l.flags) m->addFlag(f);
        // Ownership of the mailbox passes to the collection, so m is empty after this line.
        boxes->appendMailbox(std::move(m));
    }
    // "\HasNoChildren" does not stop a mailbox from having inferiors; "\Noinferiors" does. A
    // mailbox without flags counts as selectable and open to inferiors but not as marked.
    const struct {
        const char* flags;
        int numFlags;
        bool marked, inferiors, selectable;
    } expected[] = {
        {"\\HasNoChildren,\\Marked", 2, true, true, true},
        {"\\NOSELECT,\\Noinferiors", 2, false, false, false},
        {"", 0, false, true, true},
    };
    ASSERT_EQ(boxes->get_Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto& e = expected[i];
        EXPECT_TRUE(boxes->GetFlags(i, out));
        EXPECT_STREQ(out.getUtf8(), e.flags) << i;
        EXPECT_EQ(boxes->GetNumFlags(i), e.numFlags) << i;
        EXPECT_EQ(boxes->IsMarked(i), e.marked) << i;
        EXPECT_EQ(boxes->HasInferiors(i), e.inferiors) << i;
        EXPECT_EQ(boxes->IsSelectable(i), e.selectable) << i;
    }
    // The first of two names that differ only in case.
    EXPECT_EQ(boxes->GetMailboxIndex(name), 0);
    name.setFromUtf8("\\marked");
    EXPECT_TRUE(boxes->HasFlag(0, name));
    // Valid indexes are 0 to 2, so 3 is the first one past the end and must give false.
    EXPECT_FALSE(boxes->HasFlag(3, name));
    out.setFromUtf8("kept");
    // Mailbox 0 has flags 0 and 1 only, so asking for flag 2 fails.
    EXPECT_FALSE(boxes->GetNthFlag(0, 2, out));
    EXPECT_STREQ(out.getUtf8(), "kept");
    EXPECT_TRUE(boxes->GetNthFlag(1, 1, out));
    EXPECT_STREQ(out.getUtf8(), "\\Noinferiors");
    EXPECT_EQ(boxes->GetNumFlags(5), 0);
    // Objects from createNewCls are given back with deleteSelf, not with delete.
    boxes->deleteSelf();
}

// Attributes come out in an order of the reader's own, not the server's: the second row sends
// UIDVALIDITY first and gets it last. The largest value kept is 4294967295; 4294967296 is dropped
// without failing the whole element. A response with no STATUS line succeeds with an empty
// element, but one without the parenthesized list fails and leaves no text.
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

// quotaJson reports no failure, so the text alone shows how input was taken. Used and limit values
// are written as bare numbers, which is why they must be checked first: copied as they are,
// 1,"x":2 would add a member of the server's choosing. Tagged lines add nothing, so a lone NO
// gives {}.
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

// Each parenthesis pair becomes one JSON array, with numbers and nested threads in the order sent:
// (3 6 (4 23)(44 7 96)) gives [3,6,[4,23],[44,7,96]]. 12345678901 does not fit in 32 bits and is
// refused, leaving its thread as an empty array.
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
        // Compared after failures too, because arrays still open when reading stops must be
        // closed: "(1 (2" gives [[1,[2]]].
        EXPECT_EQ(std::string(json.getString()), c.json) << c.lines[0];
    }
}

TEST(ImapMessageSet, CompactText) {
    // compact and commas are what the set holds after the call, even when ok is false: "1,5:3"
    // fails at its second item and keeps the 1. An item that does not begin with a digit ends the
    // reading without an error, so "1,,2" succeeds with just 1. Blanks may stand before the colon
    // but not after it.
    const struct {
        const char* in;
        bool ok;
        const char* compact;
        const char* commas;
    } cases[] = {
        {"1:3,5", true, "1:3,5", "1,2,3,5"},
        {" 4 :6 ,\r\n\t9", true, "4:6,9", "4,5,6,9"},
        {"4: 6", false, "4294967295", ""},
        {"7,7", true, "7,7", "7,7"},
        {"9,10,10,11", true, "9:10,10:11", "9,10,10,11"},
        {"", true, "4294967295", ""},
        {"4294967295", true, "4294967295", "4294967295"},
        {"1,2,", true, "1:2", "1,2"},
        {"1,,2", true, "1", "1"},
        {"3,x", true, "3", "3"},
        {"*", true, "4294967295", ""},
        {"3;4", false, "4294967295", ""},
        {"1 2", false, "4294967295", ""},
        {"5:2", false, "4294967295", ""},
        {"1,5:3", false, "1", "1"},
        {"1:600000", false, "4294967295", ""},
        {"2,1:", false, "2", "2"},
        {"4294967296", false, "4294967295", ""},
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
        // The comma text is needed as well, because the compact text of an empty set is
        // 4294967295, the same as that of a set holding this one id. Only the comma text tells
        // them apart.
        EXPECT_TRUE(set->ToCommaSeparatedStr(commas));
        // Runs are joined only while each id is one more than the last, so repeats survive:
        // 9,10,10,11 becomes 9:10,10:11 and expands to the same four ids.
        EXPECT_STREQ(compact.getUtf8(), c.compact) << c.in;
        EXPECT_STREQ(commas.getUtf8(), c.commas) << c.in;
        set->deleteSelf();
    }
    // A range holds at most 500001 ids; one more adds nothing of it.
    ClsMessageSet* set = ClsMessageSet::createNewCls();
    XString in;
    in.setFromUtf8("7,1:500001");
    EXPECT_TRUE(set->FromCompactString(in));
    // The single 7 plus the 500001 ids of the range; the 7 inside the range is counted again.
    EXPECT_EQ(set->get_Count(), 500002);
    in.setFromUtf8("7,1:500002");
    EXPECT_FALSE(set->FromCompactString(in));
    // The ids of the previous call are gone and the oversized range added none, so just the 7 read
    // before it remains.
    EXPECT_EQ(set->get_Count(), 1);
    set->deleteSelf();
}

namespace {

// A reading of compact texts written apart from the component's, in
// python3: expand(text) gives (ok, ids).
const char* kExpandPy = R"PY(
import random, re, sys
WS = ' \t\r\n'
def expand(t):
    ids = []
    for item in t.split(','):
        s = item.lstrip(WS)
        if not s or s[0] not in '0123456789': return True, ids
        m = re.match('([0-9]+)[ \t\r\n]*', s)
        a, rest = int(m.group(1)), s[m.end():]
        if a > 0xFFFFFFFF: return False, ids
        if rest.startswith(':'):
            m = re.match('[0-9]+', rest[1:])
            b = int(m.group(0)) if m else -1
            if b < a or b > 0xFFFFFFFF or b - a > 500000: return False, ids
            ids += range(a, b + 1)
            if rest[1 + m.end():].lstrip(WS): return False, ids
        elif rest: return False, ids
        else: ids.append(a)
    return True, ids
)PY";

}  // namespace

// Python prints a line for each text: the text in hex, since it may contain blanks and line ends,
// then 1 or 0 for success, then the ids. The ids are compared for refused texts as well, so both
// readers must stop at the same point. The fixed seed makes a failure repeatable.
TEST(ImapMessageSet, CompactTextsAgainstAPythonReference) {
    // Texts made at random, some broken, read by both.
    const std::string texts = runPython(std::string(kExpandPy) + R"PY(
r = random.Random(81)
def blanks(): return ''.join(r.choice(WS) for _ in range(r.choice([0, 0, 0, 1, 2])))
def number(): return str(r.choice([r.randrange(1, 40), r.randrange(1, 5000), r.randrange(4294967200, 4294967296)]))
for _ in range(400):
    items = []
    for _ in range(r.randrange(1, 7)):
        a = number()
        item = a if r.random() < 0.5 else a + blanks() + ':' + str(int(a) + r.randrange(-2, 30))
        items.append(blanks() + item + blanks())
    t = ','.join(items)
    if r.random() < 0.3:
        at = r.randrange(len(t) + 1)
        t = t[:at] + r.choice(['x', ',', ';', ' ', ': ', '*', '9' * 11, ',,']) + t[at:]
    ok, ids = expand(t)
    print(t.encode().hex(), int(ok), ','.join(map(str, ids)))
)PY");
    std::istringstream lines(texts);
    std::string hex, ids;
    int ok = 0, count = 0;
    while (lines >> hex >> ok) {
        std::getline(lines, ids);
        // Python's print puts a blank between the success flag and the ids, and getline leaves it
        // in front. A text without ids leaves only that blank, which becomes an empty string here.
        if (!ids.empty() && ids[0] == ' ') ids.erase(0, 1);
        const std::string text = fromHex(hex);
        ClsMessageSet* set = ClsMessageSet::createNewCls();
        XString in, commas;
        in.setFromUtf8(text.c_str());
        EXPECT_EQ(set->FromCompactString(in), ok != 0) << text;
        set->ToCommaSeparatedStr(commas);
        EXPECT_EQ(std::string(commas.getUtf8()), ids) << text;
        set->deleteSelf();
        ++count;
    }
    // If python failed to start or stopped early, the loop would simply run fewer times and
    // nothing above would fail, so the number of lines is checked.
    EXPECT_EQ(count, 400) << texts;

    // Id lists in any order, with repeats and the largest id: python
    // expands the compact text back to the same list.
    std::string expected, script = std::string(kExpandPy) +
                                   "for t in sys.stdin.read().split():\n"
                                   "    ok, ids = expand(t)\n"
                                   "    print(int(ok), ','.join(map(str, ids)))\n";
    std::string compacts;
    uint32_t seed = 81;
    // Only the texts are collected in this loop, so that one python run can check all 200 lists at
    // the end.
    for (int n = 0; n < 200; ++n) {
        std::vector<uint32_t> list;
        // The length is fixed at 1 to 40 before the seed changes; the first pass gives 81 % 40 + 1
        // = 2. No list is empty, so the compact text of an empty set does not come up here.
        for (int i = 0, len = int(seed % 40) + 1; i < len; ++i) {
            // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run.
            seed = seed * 1103515245u + 12345u;
            const uint32_t step = (seed >> 16) % 7;
            // Step 0, or an empty list, starts at a new id from 0 to 99, moved near the top of the
            // 32-bit range in every fifth list. Steps 1 to 4 and 6 add one and so build runs,
            // while step 5 repeats the last id.
            list.push_back(step == 0 || list.empty() ? (seed >> 8) % 100 + (n % 5 == 0 ? 0xFFFFFF80u : 0)
                                                     : list.back() + (step < 5 ? 1 : step - 5));
        }
        ClsMessageSet* set = ClsMessageSet::createNewCls();
        set->replaceSet(list, true);
        XString compact, commas;
        set->ToCompactString(compact);
        set->ToCommaSeparatedStr(commas);
        // Compact text contains no blanks, so one per line lets the script's split() return
        // exactly one text for each list.
        compacts += std::string(compact.getUtf8()) + "\n";
        // The leading 1 is the success flag the script prints, so a compact text that python
        // refuses shows up as a difference.
        expected += std::string("1 ") + commas.getUtf8() + "\n";
        set->deleteSelf();
    }
    TempDir dir;
    dir.write("lists", compacts);
    dir.write("expand.py", script);
    EXPECT_EQ(toolOutput("/usr/bin/python3 " + dir.file("expand.py") + " < " + dir.file("lists")), expected)
        << compacts;
}

TEST(ImapMessageSet, IdsAndPieces) {
    ClsMessageSet* set = ClsMessageSet::createNewCls();
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->get_HasUids());
    // InsertId skips an id already present, so 7, 7, 8, 10 leaves three ids. FromCompactString,
    // used further down, keeps repeats.
    set->InsertId(7);
    set->InsertId(7);
    set->InsertId(8);
    set->InsertId(10);
    EXPECT_EQ(set->get_Count(), 3);
    EXPECT_EQ(set->GetId(2), 10u);
    EXPECT_TRUE(set->get_LastMethodSuccess());
    // 4294967295 can also be a real id, so the returned value alone does not show failure;
    // get_LastMethodSuccess has to be asked right after the call.
    EXPECT_EQ(set->GetId(3), 0xFFFFFFFFu);
    EXPECT_FALSE(set->get_LastMethodSuccess());
    EXPECT_EQ(set->GetId(-1), 0xFFFFFFFFu);
    std::vector<StringBuffer> pieces;
    // At most two ids go into a piece, counted as ids and not as ranges: 7 and 8 fill the first as
    // 7:8, and 10 starts the second.
    set->toCompactPieces(2, pieces);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_STREQ(pieces[0].getString(), "7:8");
    EXPECT_STREQ(pieces[1].getString(), "10");
    // Zero means no limit. The vector still holds two pieces from the call before and must be
    // replaced, not extended.
    set->toCompactPieces(0, pieces);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_STREQ(pieces[0].getString(), "7:8,10");
    XString twice;
    twice.setFromUtf8("7,7,9");
    set->FromCompactString(twice);
    // Both copies of 7 go at once, leaving only the 9.
    set->RemoveId(7);
    EXPECT_EQ(set->get_Count(), 1);
    EXPECT_FALSE(set->ContainsId(7));
    EXPECT_TRUE(set->ContainsId(9));
    set->deleteSelf();
}

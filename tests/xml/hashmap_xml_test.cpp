/*
 * Checks that a string map survives being written as XML and read back. The same list of awkward
 * entries goes through the map's own writer and reader, through Python's parser in both
 * directions, and through the hashtable component with a string builder in between. Entries are
 * looked up by key after each trip, since no order is promised. Where Python is involved the
 * expected text differs, because a standard XML parser changes line ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvHashMap.h"
#include "frame/ClsBase.h"
#include "text/lvHashMapForms.h"
#include "util/ClsHashtable.h"
#include "util/ClsStringBuilder.h"
#include "core/LogBase.h"

namespace {

// Covers markup characters, text that already looks escaped and must not be decoded twice,
// characters outside ASCII, spaces at the ends, an empty value and both kinds of line end.
const std::vector<std::pair<std::string, std::string>> kEntries = {
    {"a&b", "x<y>z"},
    {"\"quoted\"", "it's"},
    {"<tag/>", "&amp; stays literal"},
    {"gr\xC3\xBC\xC3\x9F", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
    {" spaced ", "  both ends  "},
    {"no value", ""},
    {"multi\r\nline", "l1\nl2\r\n"},
};

// "(absent)" keeps a missing key apart from one stored with an empty value, as "no value" is.
std::string lookup(const _lvHashMap& map, const std::string& key) {
    StringBuffer value;
    return map.hashLookupString(key.c_str(), value) ? value.getString() : "(absent)";
}

TEST(HashMapXml, RoundTrip) {
    _lvHashMap map;
    for (const auto& e : kEntries) ASSERT_TRUE(map.hashInsertString(e.first.c_str(), e.second.c_str()));
    LogNull log;
    XString xml;
    ASSERT_TRUE(hashMapToXmlSb(map, xml, log));

    _lvHashMap back(50);
    ASSERT_TRUE(back.fromXmlSb(xml, log));
    // The count is checked as well as the lookups, which would not notice extra entries.
    EXPECT_EQ(back.getNumEntries(), kEntries.size());
    for (const auto& e : kEntries) EXPECT_EQ(lookup(back, e.first), e.second) << e.first;
}

TEST(HashMapXml, AgreesWithPython) {
    _lvHashMap map;
    for (const auto& e : kEntries) map.hashInsertString(e.first.c_str(), e.second.c_str());
    LogNull log;
    XString xml;
    hashMapToXmlSb(map, xml, log);
    TempDir dir;
    // The script takes its input from a file, so none of the quotes in the entries have to pass
    // through a command line.
    ASSERT_TRUE(dir.write("ours.xml", xml.getUtf8()));

    // Python reads our form, and writes one of its own (escaping with its own
    // rules, pretty-printed) that we must read back.
    const std::string script =
        "import sys, xml.etree.ElementTree as E\n"
        "root = E.parse(sys.argv[1]).getroot()\n"
        "pairs = sorted((e[0].text or '', e[1].text or '') for e in root)\n"
        "out = E.Element('hashtable')\n"
        "for k, v in pairs:\n"
        "    e = E.SubElement(out, 'e'); E.SubElement(e, 'k').text = k; E.SubElement(e, 'v').text = v\n"
        "E.indent(out)\n"
        "E.ElementTree(out).write(sys.argv[2], encoding='utf-8', xml_declaration=True)\n"
        "print(len(pairs))\n";
    // ElementTree gives None for an element without text, so the script turns that into '';
    // otherwise "no value" would break the sort and the output.
    ASSERT_TRUE(dir.write("t.py", script));
    const ToolResult r =
        runTool("/usr/bin/python3 " + dir.file("t.py") + " " + dir.file("ours.xml") + " " + dir.file("theirs.xml"));
    ASSERT_EQ(r.status, 0) << r.out;
    // Python prints the number of pairs it found, which shows that each entry we wrote was seen by
    // it.
    EXPECT_EQ(r.out, std::to_string(kEntries.size()) + "\n");

    XString theirs;
    theirs.setFromUtf8(dir.read("theirs.xml").c_str());
    _lvHashMap back;
    // Python's file has line breaks and indents between the elements, and the reader must not take
    // those for keys or values.
    ASSERT_TRUE(back.fromXmlSb(theirs, log));
    EXPECT_EQ(back.getNumEntries(), kEntries.size());
    // XML parsers normalise CR LF to LF in text.
    for (const auto& e : kEntries) {
        std::string key = e.first, value = e.second;
        // Erasing one character at each CR LF drops the CR and keeps the LF, so "l1\nl2\r\n"
        // becomes "l1\nl2\n". Keys need it as much as values.
        for (std::string* s : {&key, &value})
            for (size_t at; (at = s->find("\r\n")) != std::string::npos;) s->erase(at, 1);
        EXPECT_EQ(lookup(back, key), value) << key;
    }
}

TEST(HashMapXml, UnparsableTextGivesNoEntries) {
    _lvHashMap map;
    LogNull log;
    XString junk;
    junk.setFromUtf8("not xml at all");
    // The result is true even though nothing was read, so callers must look at the entry count and
    // not at the return value.
    EXPECT_TRUE(map.fromXmlSb(junk, log));
    XString emptyKey;
    // The first entry has an empty key and is dropped together with its value. The second has no v
    // element at all and is kept with an empty value, which leaves one entry.
    emptyKey.setFromUtf8("<hashtable><e><k></k><v>lost</v></e><e><k>k</k></e></hashtable>");
    EXPECT_TRUE(map.fromXmlSb(emptyKey, log));
    EXPECT_EQ(map.getNumEntries(), 1u);
    EXPECT_EQ(lookup(map, "k"), "");
}

// The hashtable component's two XML members meet through a string builder;
// what one writes the other reads back, and the builder's text stays as it
// was.
TEST(HashtableXml, ComponentRoundTripThroughABuilder) {
    _clsOwner ownFrom, ownTo, ownSb;
    ClsHashtable* from = ClsHashtable::createNewCls();
    ClsHashtable* to = ClsHashtable::createNewCls();
    ClsStringBuilder* sb = ClsStringBuilder::createNewCls();
    ASSERT_TRUE(from && to && sb);
    // The owners take over the objects before the loop, because a failing ASSERT returns from the
    // test at once and would pass by any explicit release at its end.
    ownFrom.m_p = from, ownTo.m_p = to, ownSb.m_p = sb;
    for (const auto& e : kEntries) {
        XString k, v;
        k.appendUtf8(e.first.c_str());
        v.appendUtf8(e.second.c_str());
        ASSERT_TRUE(from->AddStr(k, v));
    }
    ASSERT_TRUE(from->ToXmlSb(*sb));
    // Copied now, since the comparison after the read needs the text as it was before it.
    const std::string written = sb->m_str.getUtf8();
    ASSERT_TRUE(to->AddFromXmlSb(*sb));
    EXPECT_EQ(sb->m_str.getUtf8(), written);
    for (const auto& e : kEntries) {
        // Both strings are made anew for each entry: appendUtf8 adds to what is there, and a value
        // left from the last turn could hide a failed lookup.
        XString k, v;
        k.appendUtf8(e.first.c_str());
        EXPECT_TRUE(to->LookupStr(k, v)) << e.first;
        EXPECT_EQ(std::string(v.getUtf8()), e.second) << e.first;
    }
}

}  // namespace

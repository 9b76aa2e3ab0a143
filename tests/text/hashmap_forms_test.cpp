// The hash map's text forms, read back by python3's XML parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "core/XString.h"
#include "core/lvHashMap.h"
#include "../support/ToolRunner.h"
#include "text/lvHashMapForms.h"

namespace {

using lvtest::RecordingLog;

// Lists the entries as "key=value" in the map's own walking order, which need not be the order of
// insertion. The callback captures nothing and reaches the vector through ctx.
std::vector<std::string> traversal(const _lvHashMap& map) {
    std::vector<std::string> out;
    map.hashTraverse(
        [](void* ctx, const char* key, LumvekObject* value) {
            // The cast gives null for a null value or one of another type, and such an entry is
            // listed with an empty value.
            const StringBuffer* v = dynamic_cast<const StringBuffer*>(value);
            static_cast<std::vector<std::string>*>(ctx)->push_back(std::string(key) + "=" + (v ? v->getString() : ""));
        },
        &out);
    return out;
}

TEST(HashMapForms, XmlFormExactText) {
    _lvHashMap map;
    ASSERT_TRUE(map.hashInsertString("a", "x&y"));  // bucket 9
    ASSERT_TRUE(map.hashAddKey("b"));               // bucket 10
    RecordingLog log;
    XString xml;
    ASSERT_TRUE(hashMapToXmlSb(map, xml, log));
    // Entries come out in bucket order, so "a" precedes "b". A key added without a value still
    // gets an empty v element.
    EXPECT_STREQ(xml.getUtf8(),
                 "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<hashtable>\r\n"
                 "<e><k>a</k><v>x&amp;y</v></e>\r\n<e><k>b</k><v></v></e>\r\n</hashtable>\r\n");
    _lvHashMap empty;
    XString none;
    ASSERT_TRUE(hashMapToXmlSb(empty, none, log));
    EXPECT_STREQ(none.getUtf8(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<hashtable>\r\n</hashtable>\r\n");
}

// Only what XML needs is escaped, so any UTF-8 text, markup characters and
// quotes survive a real parser unchanged.
TEST(HashMapForms, XmlFormSurvivesAnXmlParser) {
    _lvHashMap map;
    // "a&amp;b" must have its ampersand escaped again, or the parser would return "a&b". XML
    // forbids a raw "]]>" in text.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"caf\xC3\xA9", "\xE2\x82\xAC 5 & <more>"},
        {"quote\"s'", "it's \"quoted\""},
        {"\xF0\x9F\x98\x80 emoji", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"a&amp;b", "&#65; stays text"},
        {"tab\tnl\n", "]]> end"},
    };
    for (const auto& e : entries) ASSERT_TRUE(map.hashInsertString(e.first.c_str(), e.second.c_str()));
    RecordingLog log;
    XString xml;
    ASSERT_TRUE(hashMapToXmlSb(map, xml, log));
    // Hex on the way in avoids quoting trouble, and hex on the way out keeps a newline inside a
    // key from splitting a line. ElementTree gives None for an empty element, hence the "or".
    const std::string parsed = runPython(
        "import sys, xml.etree.ElementTree as ET\n"
        "root = ET.fromstring(bytes.fromhex('" +
        toHex(xml.getUtf8()) +
        "'))\n"
        "for e in root: print((e[0].text or '').encode().hex() + '=' + (e[1].text or '').encode().hex())\n");
    std::string expected;
    for (const std::string& kv : traversal(map)) {
        const size_t eq = kv.find('=');
        // Keys hold no '=' here; the first one separates key and value.
        expected += toHex(kv.substr(0, eq)) + "=" + toHex(kv.substr(eq + 1)) + "\n";
    }
    EXPECT_EQ(parsed, expected);
}

}  // namespace

// Documents parsed and written by the library must mean what they meant:
// xmllint checks that what we write is well-formed, and python's XML
// parsers compare its elements, attributes, text, instructions and DOCTYPE
// with those of the original.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "XmlDoc.h"
#include "core/DataBuffer.h"
#include "TestPaths.h"

namespace {

const std::string kDir = std::string(LV_TEST_DATA_DIR) + "/xml/roundtrip";
const std::string kShape = std::string(LV_TEST_DATA_DIR) + "/xml/xml_shape.py";

std::vector<std::string> documents() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(kDir.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string shape(const std::string& path, bool trim) {
    const ToolResult r =
        runTool("/usr/bin/python3 " + kShape + " '" + path + "' " + (trim ? "trim" : "keep") + " 2>&1");
    EXPECT_EQ(r.status, 0) << path << ": " << r.out;
    return r.out;
}

TEST(XmlRoundTrip, DocumentsKeepTheirMeaning) {
    const std::vector<std::string> names = documents();
    ASSERT_GE(names.size(), 12u);
    TempDir tmp;
    LogNull log;
    for (const std::string& name : names) {
        for (bool trim : {true, false}) {
            const std::string original = kDir + "/" + name;
            const std::string expected = shape(original, trim);
            TreeNode* root = TreeNode::customParseFile(original.c_str(), log, trim, false, false);
            ASSERT_NE(root, nullptr) << name;
            lvtest::XmlDoc doc(root);
            for (bool compact : {false, true}) {
                const std::string written = lvtest::writeXml(root, compact);
                const std::string ours = tmp.file("out.xml");
                ASSERT_TRUE(tmp.write("out.xml", written));
                const ToolResult lint = runTool("xmllint --noout '" + ours + "' 2>&1");
                EXPECT_EQ(lint.status, 0) << name << " trim=" << trim << " compact=" << compact << "\n"
                                          << lint.out << written;
                EXPECT_EQ(shape(ours, trim), expected) << name << " trim=" << trim << " compact=" << compact << "\n"
                                                       << written;
            }
        }
    }
}

TEST(XmlRoundTrip, WritingIsStableOnceParsed) {
    // Parse, write, parse the output and write again: the second text is
    // the first.
    LogNull log;
    for (const std::string& name : documents()) {
        const std::string original = kDir + "/" + name;
        TreeNode* first = TreeNode::customParseFile(original.c_str(), log, true, false, false);
        ASSERT_NE(first, nullptr);
        lvtest::XmlDoc doc1(first);
        const std::string once = lvtest::writeXml(first, false);
        lvtest::XmlDoc doc2(once, true);
        EXPECT_EQ(lvtest::writeXml(doc2.root(), false), once) << name;
    }
}

// Text the lenient reader takes: a name that would begin with '!' and a
// '/' in the XML declaration. What is written is XML (xmllint reads it)
// and reads back to itself.
TEST(XmlRoundTrip, LenientMarkupIsWrittenAsXmlThatReadsBack) {
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"<r><<!b>x</<!b><<!!c/></r>", "<r><b>x</b><c/></r>"},
        {"<?xml version=\"1.0\"/?><r/>", "<?xml version=\"1.0\"?>"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\" /?>\n<r/>", "<?xml version=\"1.0\" encoding=\"utf-8\"?>"},
    };
    TempDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        lvtest::XmlDoc doc(c.text, false);
        const std::string once = lvtest::writeXml(doc.root(), true);
        EXPECT_NE(once.find(c.written), std::string::npos) << once;
        lvtest::XmlDoc again(once, false);
        EXPECT_EQ(lvtest::writeXml(again.root(), true), once);
        ASSERT_TRUE(tmp.write("lenient.xml", once));
        const ToolResult lint = runTool("xmllint --noout '" + tmp.file("lenient.xml") + "' 2>&1");
        EXPECT_EQ(lint.status, 0) << lint.out << once;
    }
}

TEST(XmlRoundTrip, XmllintCanonicalFormsAgree) {
    // For a document without layout whitespace, xmllint's canonical form of
    // our output equals that of the original.
    TempDir tmp;
    const std::string text =
        "<r xmlns:p=\"urn:p\" b=\"2\" a=\"&#x1F600; &amp; &lt;\"><p:c x='it&apos;s'>t &amp; &#233;</p:c>"
        "<d><![CDATA[<raw> & ]]></d><e/></r>";
    ASSERT_TRUE(tmp.write("in.xml", text));
    lvtest::XmlDoc doc(text, true);
    ASSERT_TRUE(tmp.write("out.xml", lvtest::writeXml(doc.root(), true, true)));
    const ToolResult a = runTool("xmllint --c14n '" + tmp.file("in.xml") + "'");
    const ToolResult b = runTool("xmllint --c14n '" + tmp.file("out.xml") + "'");
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_EQ(b.out, a.out);
}

}  // namespace

/*
 * Compares the exact text writeXml gives for small trees: layout, prolog, escaping and CDATA, and
 * the joined text from getAllContent. In the calls to writeXml the second argument chooses compact
 * output and the third leaves out the XML declaration. Trees are built by hand or parsed, then
 * held by an XmlDoc while they are written.
 */
#include <gtest/gtest.h>

#include <string>

#include "XmlDoc.h"

using lvtest::writeXml;
using lvtest::XmlDoc;

namespace {

// a with the children b (text x) and c (empty), declaration version and
// encoding.
TreeNode* smallTree() {
    TreeNode* a = TreeNode::createRoot("a");
    TreeNode::createNode2(a, "b", "x");
    TreeNode::createNode(a, "c");
    // Setting the encoding also brings in the version, which the expected declarations show first.
    a->setDocEncoding("utf-8");
    return a;
}

TEST(XmlWriter, IndentedAndCompactLayout) {
    XmlDoc doc(smallTree());
    EXPECT_EQ(writeXml(doc.root(), false),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<a>\r\n"
              "    <b>x</b>\r\n"
              "    <c/>\r\n"
              "</a>\r\n");
    EXPECT_EQ(writeXml(doc.root(), true), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a><b>x</b><c/></a>");
    EXPECT_EQ(writeXml(doc.root(), true, true), "<a><b>x</b><c/></a>");
    // A non-root element alone, not compact, starts with a line break.
    EXPECT_EQ(writeXml(doc.root()->getChild(0), false), "\r\n<b>x</b>\r\n");
}

TEST(XmlWriter, PrologOrder) {
    XmlDoc doc(
        "<?xml version=\"1.0\" standalone=\"no\" encoding=\"utf-8\"?>"
        "<?xml-stylesheet href=\"s.xsl\"?><!DOCTYPE r><?pi x?><r>t</r>",
        true);
    // The declaration is written as version, encoding, standalone, although the source has
    // standalone before encoding.
    EXPECT_EQ(writeXml(doc.root(), false),
              "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n"
              "<?xml-stylesheet href=\"s.xsl\"?>\r\n"
              "<!DOCTYPE r>\n\r\n"
              "<?pi x?>\n\r\n"
              "<r>t</r>\r\n");
    // Leaving out the declaration drops just that line; the style sheet, DOCTYPE and processing
    // instruction stay.
    EXPECT_EQ(writeXml(doc.root(), true, true),
              "<?xml-stylesheet href=\"s.xsl\"?>\r\n<!DOCTYPE r>\n<?pi x?>\n<r>t</r>");
}

TEST(XmlWriter, IndentationStopsAtFiftyLevels) {
    TreeNode* root = TreeNode::createRoot("n");
    XmlDoc doc(root);
    TreeNode* node = root;
    // Sixty nested children put the last one at level 60, which at four spaces a level would need
    // 240; the indent stops at 50 levels, or 200 spaces.
    for (int i = 0; i < 60; ++i) node = TreeNode::createNode(node, "n");
    node->setTnContentUtf8("deep");
    const std::string out = writeXml(root, false, true);
    EXPECT_NE(out.find("\r\n" + std::string(200, ' ') + "<n>deep</n>\r\n"), std::string::npos);
    EXPECT_EQ(out.find(std::string(201, ' ')), std::string::npos);
    auto count = [&](const std::string& what) {
        int n = 0;
        for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
        return n;
    };
    // The root and its 60 descendants must all be written, so the limit affects indentation and
    // not depth.
    EXPECT_EQ(count("<n>"), 61);
    EXPECT_EQ(count("</n>"), 61);
}

TEST(XmlWriter, EmptyTagAndEscaping) {
    TreeNode* root = TreeNode::createRoot("");
    XmlDoc doc(root);
    // An element needs a name to be well formed, so an empty tag is written as "nothing".
    EXPECT_EQ(writeXml(root, true, true), "<nothing/>");
    const char value[] = "\"q\" & < > ' \t\r\n";
    // The length leaves out the terminating zero. Tab, CR and LF become character references,
    // because an XML parser would turn the bare characters in an attribute into spaces.
    root->addAttribute2("v", 1, value, sizeof value - 1, false, false);
    root->setTnContentUtf8("a<b & c");
    EXPECT_EQ(writeXml(root, true, true),
              "<nothing v=\"&quot;q&quot; &amp; &lt; &gt; &apos; &#x9;&#xD;&#xA;\">a&lt;b &amp; c</nothing>");
}

TEST(XmlWriter, CdataHoldingItsOwnEndIsSplit) {
    TreeNode* root = TreeNode::createRoot("c");
    XmlDoc doc(root);
    root->setCdata(true);
    // "]]>" would end the section early, so it is cut between "]]" and ">" and a second section
    // opens there. The "<![CDATA[" inside needs no change, as it has no meaning within a section.
    root->setTnContentUtf8("a]]>b<![CDATA[c");
    const std::string out = writeXml(root, true, true);
    EXPECT_EQ(out, "<c><![CDATA[a]]]]><![CDATA[>b<![CDATA[c]]></c>");
    // Read back, the text is whole.
    XmlDoc back(out, true);
    EXPECT_EQ(lvtest::decoded(back.root()), "a]]>b<![CDATA[c");
}

TEST(XmlWriter, AllContentIsBreadthFirst) {
    XmlDoc doc("<a>x<b>y<d>z</d></b><c/></a>", true);
    StringBuffer out;
    // Level by level: x from a, y from b, nothing from c, then z from d. The empty c still takes a
    // place, hence the two commas together.
    doc.root()->getAllContent(out, ',');
    EXPECT_STREQ(out.getString(), "x,y,,z");
    XmlDoc bare("<a><b/><c/></a>", true);
    StringBuffer commas;
    // Three empty elements give two commas, as the separator stands between entries.
    bare.root()->getAllContent(commas, ',');
    EXPECT_STREQ(commas.getString(), ",,");
}

}  // namespace

/*
 * Parses small in-memory XML texts and compares the resulting tree with literal expectations,
 * covering well-formed input, leniently accepted input and very deep input. A text and a trim flag
 * go into an XmlDoc, whose root node is then read back through content, attr or decoded, or node
 * by node. What stands before the root element is read from the document record that info()
 * returns instead. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/DataBuffer.h"
#include "XmlDoc.h"

using lvtest::attr;
using lvtest::content;
using lvtest::decoded;
using lvtest::XmlDoc;

namespace {

// One input with the mode it is read in. The expected text is what the tree stores, before
// references are decoded, so "&amp;" must be written as "&amp;" here and not as "&".
struct TextCase {
    const char* xml;
    bool trim;
    const char* rootContent;  // stored form
};

TEST(XmlParser, TextRunsAndWhitespaceInBothModes) {
    // Trim mode strips the ends of a run but keeps inner spacing, so "  x  y  " becomes "x  y".
    // Runs split by a child element or a comment are joined by one space in both modes, giving "x
    // y" for "x<b/>y". Runs made of layout whitespace only leave nothing behind, even with trim
    // off.
    const TextCase cases[] = {
        {"<a>  x  y  </a>", true, "x  y"},
        {"<a>  x  y  </a>", false, "  x  y  "},
        {"<a>x<b/>y</a>", true, "x y"},
        {"<a>x<b/>y</a>", false, "x y"},
        {"<a>x<!-- c -->y</a>", true, "x y"},
        {"<a>x<!-- c -->y</a>", false, "x y"},
        {"<a>\n    <b>t</b>\n</a>", true, ""},
        {"<a>\n    <b>t</b>\n</a>", false, ""},
        // References stay as written in the stored content.
        {"<a>x &amp; &#x1F600; &custom;</a>", true, "x &amp; &#x1F600; &custom;"},
    };
    for (const TextCase& c : cases) {
        XmlDoc doc(c.xml, c.trim);
        // The assertion stops the test on a null root, which the next line would otherwise read
        // through.
        ASSERT_NE(doc.root(), nullptr) << c.xml;
        EXPECT_EQ(content(doc.root()), c.rootContent) << c.xml << " trim=" << c.trim;
    }
}

TEST(XmlParser, AttributeValuesAreDecoded) {
    XmlDoc doc(
        "<a q=\"it's\" s='say \"hi\"' e=\"&lt;&amp;&gt;&quot;&apos;\" "
        "n=\"&#233;&#x1F600;&#x9;&#xA;\" bad=\"&#0;&#xD800;&nope;&#12\" u=plain "
        "empty flag/>",
        true);
    const TreeNode* a = doc.root();
    EXPECT_EQ(attr(a, "q"), "it's");
    EXPECT_EQ(attr(a, "s"), "say \"hi\"");
    EXPECT_EQ(attr(a, "e"), "<&>\"'");
    // &#233; becomes the two UTF-8 bytes C3 A9 and &#x1F600; the four bytes F0 9F 98 80. The tab
    // and line feed come from references, so they must arrive as real control characters.
    EXPECT_EQ(attr(a, "n"), "\xC3\xA9\xF0\x9F\x98\x80\t\n");
    // References to characters XML does not allow, and unknown entities,
    // stay as text.
    EXPECT_EQ(attr(a, "bad"), "&#0;&#xD800;&nope;&#12");
    // Long digit runs are refused, never wrapped into a small value.
    XmlDoc wide("<a h=\"&#x100000041;\" d=\"&#4294967361;\"/>", true);
    // 0x100000041 is 2^32 + 0x41 and 4294967361 is 2^32 + 65, so a 32-bit accumulator that wrapped
    // would turn either one into "A".
    EXPECT_EQ(attr(wide.root(), "h"), "&#x100000041;");
    EXPECT_EQ(attr(wide.root(), "d"), "&#4294967361;");
    EXPECT_EQ(attr(a, "u"), "plain");
    EXPECT_EQ(attr(a, "empty"), "");
    // An attribute with no equals sign is kept with an empty value, just like one that is only a
    // name further up the tag.
    EXPECT_EQ(attr(a, "flag"), "");
    EXPECT_EQ(a->getNumAttributes(), 8);
}

TEST(XmlParser, UnquotedValueEndsAtTheTag) {
    // An unquoted value must not run on into the rest of the document.
    XmlDoc doc("<a b=c d=e>text<x k=v/></a>", true);
    EXPECT_EQ(attr(doc.root(), "b"), "c");
    EXPECT_EQ(attr(doc.root(), "d"), "e");
    EXPECT_EQ(content(doc.root()), "text");
    ASSERT_EQ(doc.root()->getNumChildren(), 1);
    // The value is "v" and not "v/": the slash that closes an empty element also ends an unquoted
    // value.
    EXPECT_EQ(attr(doc.root()->getChild(0), "k"), "v");
}

TEST(XmlParser, DuplicateAttributes) {
    // The third argument decides what a repeated name does. With false both x attributes stay,
    // giving three. With true the later value takes over the earlier one, leaving x and y with x
    // equal to "3".
    XmlDoc keep("<a x=\"1\" y=\"2\" x=\"3\"/>", true, false);
    EXPECT_EQ(keep.root()->getNumAttributes(), 3);
    XmlDoc replace("<a x=\"1\" y=\"2\" x=\"3\"/>", true, true);
    ASSERT_EQ(replace.root()->getNumAttributes(), 2);
    EXPECT_EQ(attr(replace.root(), "x"), "3");
}

TEST(XmlParser, CdataSections) {
    XmlDoc plain("<a><![CDATA[a]]b]]></a>", true);
    // Only the full "]]>" ends a section, so the "]]" before "b" is ordinary text.
    EXPECT_EQ(content(plain.root()), "a]]b");
    EXPECT_TRUE(plain.root()->getCdata());

    // Text around a section is kept, and the whole content reads as it
    // did in the source.
    XmlDoc mixed("<p>x &amp; <![CDATA[<b>]]>bold &lt;<![CDATA[</b>]]></p>", true);
    // The flag belongs to the element as a whole, so it is set even though only parts of this
    // content came from sections.
    EXPECT_TRUE(mixed.root()->getCdata());
    EXPECT_EQ(decoded(mixed.root()), "x &<b>bold <</b>");

    XmlDoc cut("<a><![CDATA[never closed", true);
    // A section with no end takes the rest of the input as its text and still sets the flag.
    EXPECT_EQ(content(cut.root()), "never closed");
    EXPECT_TRUE(cut.root()->getCdata());
}

TEST(XmlParser, PrologGoesToTheDocumentRecord) {
    // The byte order mark in front must not hide the declaration, and both quote styles are
    // accepted inside it. Each kind of prolog item has its own place in the record; the comment
    // appears in none of the values checked below.
    XmlDoc doc(
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding='UTF-8' standalone=\"yes\"?>\n"
        "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\n"
        "<?app data?>\n"
        "<!DOCTYPE r [ <!ENTITY e \"v\"> <!ELEMENT r ANY> ]>\n"
        "<!-- comment -->\n"
        "<r/>",
        true);
    TreeInfo& info = doc.info();
    StringBuffer name, value;
    const char* expect[][2] = {{"version", "1.0"}, {"encoding", "UTF-8"}, {"standalone", "yes"}};
    // The count is asserted first because the loop reads indexes 0 to 2. The attributes are
    // expected in source order.
    ASSERT_EQ(info.m_declAttrs.numAttributes(), 3);
    for (int i = 0; i < 3; ++i) {
        info.m_declAttrs.getAttribute(i, name, value);
        EXPECT_STREQ(name.getString(), expect[i][0]);
        EXPECT_STREQ(value.getString(), expect[i][1]);
    }
    ASSERT_EQ(info.m_styleSheets.getSize(), 1);
    EXPECT_STREQ(info.m_styleSheets.strAt(0), "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>");
    // Other instructions and the DOCTYPE are held as text ending in a line feed, whereas a style
    // sheet entry is held without one.
    EXPECT_STREQ(info.m_prologPIs.getString(), "<?app data?>\n");
    EXPECT_STREQ(info.m_docType.getString(), "<!DOCTYPE r [ <!ENTITY e \"v\"> <!ELEMENT r ANY> ]>\n");
    EXPECT_STREQ(doc.root()->getTag(), "r");
}

TEST(XmlParser, InputsWithoutElements) {
    LogNull log;
    // An empty or null string gives no tree at all, so callers must check for null. A text holding
    // only a comment, or an empty DataBuffer, gives a placeholder root tagged "empty" instead.
    EXPECT_EQ(TreeNode::customParseString("", log, true, false, false), nullptr);
    EXPECT_EQ(TreeNode::customParseString(nullptr, log, true, false, false), nullptr);
    XmlDoc comment("<!-- only a comment -->", true);
    ASSERT_NE(comment.root(), nullptr);
    EXPECT_STREQ(comment.root()->getTag(), "empty");
    EXPECT_FALSE(comment.root()->hasContent());
    DataBuffer none;
    XmlDoc fromBytes(TreeNode::customParseDb(none, log, true, false, false));
    ASSERT_NE(fromBytes.root(), nullptr);
    EXPECT_STREQ(fromBytes.root()->getTag(), "empty");
}

TEST(XmlParser, MalformedInputYieldsWhatWasRead) {
    XmlDoc cut("<r><c>1</c><c>2</c><c>3", true);
    // Neither the third c nor r is ever closed, yet both are kept, along with the text read so
    // far.
    ASSERT_EQ(cut.root()->getNumChildren(), 3);
    EXPECT_EQ(content(cut.root()->getChild(2)), "3");

    // End tags close the open element whatever their name.
    XmlDoc crossed("<a><b>x</c>y</a>", true);
    ASSERT_EQ(crossed.root()->getNumChildren(), 1);
    // </c> closes b, so "y" arrives after b has ended and belongs to a.
    EXPECT_EQ(content(crossed.root()), "y");

    // Text after the root and a second root are dropped.
    XmlDoc tail("<a>1</a>junk<b>2</b>", true);
    EXPECT_EQ(tail.root()->getNumChildren(), 0);
    EXPECT_EQ(content(tail.root()), "1");

    const char* scraps[] = {"<",     "<a",    "<a b=\"",           "<a><!--",  "<a><!DOCTYPE",
                            "<a></", "<?xml", "<a x='1' '\"=/ />", "</a></b>", "<<<>>>",
                            "<a\0b>"};
    for (const char* s : scraps) {
        XmlDoc doc(s, false);
        // Only a non-null root is required of these fragments; what the tree holds is left open.
        // EXPECT rather than ASSERT lets the remaining fragments run after a failure.
        EXPECT_NE(doc.root(), nullptr) << s;
    }
}

TEST(XmlParser, TagAndAttributeNamesAreCleaned) {
    XmlDoc doc("<a<b 1st=\"x\" %%=\"y\" ok.name-1=\"z\"/>", true);
    // The stray "<" is dropped from the tag name, which joins "a" and "b". A name starting with a
    // digit gets an "A" in front, so 1st becomes A1st. Nothing usable is left of "%%", so that
    // attribute disappears and two remain.
    EXPECT_STREQ(doc.root()->getTag(), "ab");
    EXPECT_EQ(attr(doc.root(), "A1st"), "x");
    EXPECT_EQ(attr(doc.root(), "ok.name-1"), "z");
    EXPECT_EQ(doc.root()->getNumAttributes(), 2);
}

TEST(XmlParser, DeepNestingNeedsNoStack) {
    const int depth = 100000;
    std::string xml;
    // Each level takes seven characters, three to open and four to close, so eight per level also
    // covers the word in the middle.
    xml.reserve(depth * 8);
    for (int i = 0; i < depth; ++i) xml += "<e>";
    xml += "core";
    for (int i = 0; i < depth; ++i) xml += "</e>";
    XmlDoc doc(xml, true);
    const TreeNode* node = doc.root();
    // Counting starts at 1 because the root is itself a level; the loop adds one for each step
    // down.
    int levels = 1;
    while (node->getNumChildren()) {
        node = node->getChild(0);
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(content(node), "core");
    // Writing and freeing the document must not recurse either.
    std::string out = lvtest::writeXml(doc.root(), true, true);
    EXPECT_EQ(out, xml);
}

TEST(XmlParser, EntityDeclarationsAreNeverExpanded) {
    // A nested entity bomb: stored as text, in time linear in its size.
    std::string xml = "<!DOCTYPE b [<!ENTITY l0 \"lol\">";
    // Each entity names the previous one twice, so l1 is "&l0;&l0;". Fully expanded, l9 would be
    // 2^9 = 512 copies of "lol".
    for (int i = 1; i < 10; ++i)
        xml += "<!ENTITY l" + std::to_string(i) + " \"" + std::string("&l") + std::to_string(i - 1) + ";&l" +
               std::to_string(i - 1) + ";\">";
    xml += "]><b>&l9;</b>";
    // A steady clock never runs backwards, so a change of the system time cannot distort the
    // measured span.
    const auto start = std::chrono::steady_clock::now();
    XmlDoc doc(xml, true);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(content(doc.root()), "&l9;");
    EXPECT_LT(ms, 1000);
}

}  // namespace

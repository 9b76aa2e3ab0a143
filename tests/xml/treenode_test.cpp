/*
 * Checks what a single TreeNode does with its tag, content and attributes, and with the
 * declaration and style sheets kept for the whole document. A test puts a root in an XmlDoc, calls
 * the node and reads the result back through its getters or the content, decoded and attr helpers.
 * In the editing tests each step starts from the state the one before it left, so their order
 * matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "XmlDoc.h"

using lvtest::attr;
using lvtest::content;
using lvtest::decoded;
using lvtest::XmlDoc;

namespace {

TEST(TreeNode, TagsAreCleanedAndStoredInPlaceWhenShort) {
    TreeNode* node = TreeNode::createRoot("x");
    XmlDoc doc(node);
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a b<c>", "abc"},
        {"x:y-1.z_!", "x:y-1.z_!"},
        {"<>/=\"' &", ""},
        {"fifteen-bytes-!", "fifteen-bytes-!"},
        {"sixteen-bytes-!!", "sixteen-bytes-!!"},
        {"\xC3\xA9l\xC3\xA9ment", "\xC3\xA9l\xC3\xA9ment"},
        {"short", "short"},
    };
    // Characters not allowed in a tag are dropped, so "a b<c>" becomes "abc" and a string of
    // nothing else leaves an empty tag. One node takes all cases in turn, so the 16-byte tag is
    // also replaced by shorter ones.
    for (const auto& c : cases) {
        ASSERT_TRUE(node->setTnTag(c.in));
        EXPECT_STREQ(node->getTag(), c.out) << c.in;
    }
    // A caller may pass the node's own tag.
    node->setTnTag("a-tag-longer-than-fifteen");
    // The argument points into the storage being replaced, so the text must survive until it has
    // been copied.
    ASSERT_TRUE(node->setTnTag(node->getTag()));
    EXPECT_STREQ(node->getTag(), "a-tag-longer-than-fifteen");
}

TEST(TreeNode, TagMatching) {
    TreeNode* node = TreeNode::createRoot("ds:Signature");
    XmlDoc doc(node);
    // "*:" stands for any prefix or none, while a pattern without it matches just a tag without a
    // prefix. The second argument, when true, ignores case.
    EXPECT_TRUE(node->tagMatches("*:Signature", false));
    EXPECT_TRUE(node->tagMatches("ds:Signature", false));
    EXPECT_FALSE(node->tagMatches("Signature", false));
    EXPECT_TRUE(node->tagMatches("*:signature", true));
    EXPECT_FALSE(node->tagMatches("*:signature", false));
    EXPECT_FALSE(node->tagMatches(nullptr, false));
    node->setTnTag("Signature");
    EXPECT_TRUE(node->tagMatches("*:Signature", false));
    node->setTnTag("1x");
    // A digit cannot start an XML name, so an A is put in front instead of the digit being
    // dropped.
    node->ensureLegalTagStartChar();
    EXPECT_STREQ(node->getTag(), "A1x");
}

TEST(TreeNode, ContentIsStoredEscapedAndReadDecoded) {
    TreeNode* node = TreeNode::createRoot("n");
    XmlDoc doc(node);
    node->setTnContentUtf8("a<b & c");
    EXPECT_EQ(content(node), "a&lt;b &amp; c");
    // The size counts the stored, escaped bytes: < takes 4 and & takes 5, which with the 5 other
    // characters makes 14.
    EXPECT_EQ(node->getContentSize(), 14u);
    EXPECT_EQ(decoded(node), "a<b & c");
    EXPECT_TRUE(node->contentEquals("a<b & c", true));

    // Switching to CDATA rewrites the stored text without escapes, and switching back escapes it
    // again; comparisons see the same decoded text either way.
    node->setCdata(true);
    EXPECT_EQ(content(node), "a<b & c");
    EXPECT_TRUE(node->contentEquals("a<b & c", true));
    EXPECT_TRUE(node->contentMatches("a<*c", true));
    node->setCdata(false);
    EXPECT_EQ(content(node), "a&lt;b &amp; c");

    node->appendTnContent(" >");
    EXPECT_EQ(content(node), "a&lt;b &amp; c &gt;");
    // The pattern is matched against the decoded text "a<b & c >", and false makes it ignore case.
    EXPECT_TRUE(node->contentMatches("A*C >", false));
    // Null clears the content, which then equals the empty string.
    node->setTnContentUtf8(nullptr);
    EXPECT_FALSE(node->hasContent());
    EXPECT_TRUE(node->contentEquals("", true));
}

TEST(TreeNode, AttributeEditing) {
    TreeNode* node = TreeNode::createRoot("n");
    XmlDoc doc(node);
    node->addAttribute2("1st", 3, "v", 1, false, false);
    // Cleaning leaves nothing of this name, so no attribute is added and the count stays at 1. The
    // digit in "1st" gets an A in front instead.
    node->addAttribute2("%%", 2, "v", 1, false, false);
    EXPECT_EQ(node->getNumAttributes(), 1);
    EXPECT_EQ(attr(node, "A1st"), "v");

    node->addAttribute2("b", 1, "2", 1, false, false);
    node->addAttribute2("c", 1, "3", 1, false, false);
    // An update moves the attribute to the end: A1st, b, c becomes b, c, A1st, hence index 2
    // below.
    node->updateAttribute2("A1st", 4, "new", 3, false, false);
    StringBuffer name;
    node->getAttributeName(2, name);
    EXPECT_STREQ(name.getString(), "A1st");
    EXPECT_EQ(attr(node, "A1st"), "new");

    EXPECT_TRUE(node->removeAttribute("b"));
    EXPECT_FALSE(node->removeAttribute("b"));
    EXPECT_EQ(node->getNumAttributes(), 2);
    node->removeAllAttributes();
    EXPECT_EQ(node->getNumAttributes(), 0);
}

TEST(TreeNode, AttributeMatching) {
    XmlDoc doc("<n ns:id=\"xyz\"/>", true);
    XmlDoc plain("<n id=\"x1\"/>", true);
    const TreeNode* prefixed = doc.root();
    const TreeNode* bare = plain.root();
    // The flag says whether the case of the name counts. As with tags, "*:id" accepts a prefix or
    // none, but "id" does not match ns:id even when the value pattern is "*".
    EXPECT_TRUE(prefixed->hasMatchingAttribute("*:id", true, "x*"));
    EXPECT_TRUE(bare->hasMatchingAttribute("*:id", true, "x*"));
    EXPECT_TRUE(bare->hasMatchingAttribute("ID", false, "x*"));
    EXPECT_FALSE(bare->hasMatchingAttribute("id", true, "X*"));
    EXPECT_FALSE(bare->hasMatchingAttribute("ID", true, "x*"));
    EXPECT_FALSE(prefixed->hasMatchingAttribute("id", true, "*"));
}

TEST(TreeNode, DocumentRecord) {
    TreeNode* root = TreeNode::createRoot("r");
    XmlDoc doc(root);
    LogNull log;
    // Neither call sets a version, yet one must appear as the first attribute, which makes three.
    root->setDocStandalone("yes");
    root->setDocEncoding("utf-8");
    StringBuffer name;
    doc.info().m_declAttrs.getAttributeName(0, name);
    EXPECT_STREQ(name.getString(), "version");
    EXPECT_EQ(doc.info().m_declAttrs.numAttributes(), 3);

    // The return value is the number of style sheets removed, 0 while there are none.
    EXPECT_EQ(root->removeStyleSheet("*", "*", log), 0);
    // The spaces before and the line break after the instruction are not kept.
    root->addStyleSheet("  <?xml-stylesheet href=\"a.xsl\"?>\r\n", log);
    root->addStyleSheet("<?xml-stylesheet href=\"b.xsl\"?>", log);
    EXPECT_STREQ(doc.info().m_styleSheets.strAt(0), "<?xml-stylesheet href=\"a.xsl\"?>");
    EXPECT_EQ(root->removeStyleSheet("href", "b.xsl", log), 1);
    EXPECT_EQ(root->removeStyleSheet("*", "*", log), 1);

    // Every document gets its own id.
    TreeNode* other = TreeNode::createRoot("o");
    XmlDoc second(other);
    EXPECT_NE(other->getTreeId(), root->getTreeId());
    EXPECT_GE(root->getTreeId(), 100);
}

}  // namespace

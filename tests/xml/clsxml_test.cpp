/*
 * Exercises the basic life of a document handle: creation, loading, moving about, sharing and
 * copying. A handle points at one node of a tree, and several handles may point into the same
 * tree, which get_TreeId makes visible. The move methods change the node a handle points at, so
 * later calls in a test depend on where the earlier ones left it. Output is compared as exact
 * text, CR LF line ends and four-space indents included.
 */
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "core/XString.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"
#include "XmlHandle.h"

using lvtest::Handle;
using lvtest::lastError;
using lvtest::load;
using lvtest::xmlOf;

TEST(ClsXml, NewHandle) {
    Handle x(ClsXml::createNewCls());
    ASSERT_NE(x.xml, nullptr);
    EXPECT_EQ(x->getClassNumber(), 25);
    EXPECT_TRUE(x->get_EmitXmlDecl());
    EXPECT_EQ(x->get_I() + x->get_J() + x->get_K(), 0);
    EXPECT_EQ(xmlOf(*x.xml), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<unnamed/>\r\n");
    x->put_EmitXmlDecl(false);
    EXPECT_EQ(xmlOf(*x.xml), "<unnamed/>\r\n");
}

TEST(ClsXml, LoadNavigateAndRead) {
    Handle x(ClsXml::createNewCls());
    ASSERT_TRUE(load(*x.xml, "<r><a>1 &amp; 2</a><b/></r>"));
    EXPECT_EQ(x->get_NumChildren(), 2);
    StringBuffer text;
    EXPECT_TRUE(x->getChildContentByIndex(0, text));
    EXPECT_STREQ(text.getString(), "1 & 2");
    EXPECT_FALSE(x->getChildContentByIndex(2, text));
    // A move that fails leaves the handle where it was, so the successful move to child 1 below
    // still starts from r.
    EXPECT_FALSE(x->getChild2(2));
    EXPECT_FALSE(x->getParent2());
    ASSERT_TRUE(x->getChild2(1));
    EXPECT_EQ(x->get_NumChildren(), 0);
    // The declaration setting is still on, but away from the root the output has no declaration
    // and opens with an empty line instead.
    EXPECT_EQ(xmlOf(*x.xml), "\r\n<b/>\r\n");
    ASSERT_TRUE(x->getParent2());
    EXPECT_EQ(x->get_NumChildren(), 2);

    // A failed load changes nothing.
    EXPECT_FALSE(load(*x.xml, ""));
    EXPECT_EQ(x->get_NumChildren(), 2);
}

TEST(ClsXml, TextNamingAFileIsNeverOpened) {
    // Text that reaches LoadXml may come from a peer: a file name in it is
    // parsed as (markup-less) text, and only LoadXmlFile reads the file.
    TempDir dir;
    // The zero high byte of the last '>' is written out as \0; the terminator the compiler adds is
    // cut off by the sizeof minus 1 below. That leaves 2 bytes of mark and 8 of text.
    const char utf16[] = "\xFF\xFE<\0f\0/\0>\0";  // UTF-16LE with its mark
    // The length must be given, because a plain C string would end at the first zero byte, after
    // three bytes.
    ASSERT_TRUE(dir.write("doc.xml", std::string(utf16, sizeof utf16 - 1)));
    Handle x(ClsXml::createNewCls());
    XString path;
    path.setFromUtf8(dir.file("doc.xml").c_str());
    x->LoadXml(path);
    EXPECT_EQ(xmlOf(*x.xml).find("<f/>"), std::string::npos) << xmlOf(*x.xml);

    ASSERT_TRUE(x->LoadXmlFile(path));
    EXPECT_EQ(xmlOf(*x.xml), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<f/>\r\n");
}

TEST(ClsXml, HandlesShareOneDocument) {
    Handle a(ClsXml::createNewCls());
    load(*a.xml, "<r><c>x</c></r>");
    Handle child(a->getChild(0));
    ASSERT_NE(child.xml, nullptr);
    EXPECT_EQ(child->get_TreeId(), a->get_TreeId());
    // Clear gives this handle a new tree and leaves the old one to whoever still points into it.
    a->Clear();
    // The child keeps the old document alive.
    EXPECT_NE(child->get_TreeId(), a->get_TreeId());
    EXPECT_EQ(xmlOf(*child.xml), "\r\n<c>x</c>\r\n");
    ASSERT_TRUE(child->getParent2());
    EXPECT_EQ(child->get_NumChildren(), 1);
}

TEST(ClsXml, CopyRefAndTakeXml) {
    Handle a(ClsXml::createNewCls());
    Handle b(ClsXml::createNewCls());
    load(*a.xml, "<r><c/></r>");
    b->CopyRef(*a.xml);
    EXPECT_EQ(b->get_TreeId(), a->get_TreeId());
    EXPECT_EQ(b->get_NumChildren(), 1);

    Handle c(ClsXml::createNewCls());
    // takeXml moves the reference: c now points into the tree of a, and b is left with none, so
    // its next call fails with a logged reason.
    ASSERT_TRUE(c->takeXml(*b.xml));
    EXPECT_EQ(c->get_TreeId(), a->get_TreeId());
    EXPECT_FALSE(b->GetChild2(0));
    EXPECT_NE(lastError(*b.xml).find("m_tree is null."), std::string::npos);
}

TEST(ClsXml, CopyTakesTheNodeButNotItsChildren) {
    Handle a(ClsXml::createNewCls());
    Handle b(ClsXml::createNewCls());
    load(*a.xml, "<src k=\"v\"><![CDATA[a<b]]><kid/></src>");
    load(*b.xml, "<dst old=\"1\"><mine/></dst>");
    // The tag, attributes and CDATA content of b are replaced, so old="1" goes, while its own
    // child mine stays and kid is not brought over.
    b->Copy(*a.xml);
    b->put_EmitXmlDecl(false);
    EXPECT_EQ(xmlOf(*b.xml), "<src k=\"v\"><![CDATA[a<b]]>\r\n    <mine/>\r\n</src>\r\n");
    // Source and target are the same node here, so nothing may be wiped before it has been read.
    a->Copy(*a.xml);
    a->put_EmitXmlDecl(false);
    EXPECT_EQ(xmlOf(*a.xml), "<src k=\"v\"><![CDATA[a<b]]>\r\n    <kid/>\r\n</src>\r\n");
}

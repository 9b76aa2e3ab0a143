// The XML component's members: navigation, tag paths, content and
// attributes.
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "XmlHandle.h"
#include "core/DataBuffer.h"
#include "util/ClsStringBuilder.h"
#include "xml/TreeNode.h"

using lvtest::Handle;
using lvtest::load;
using lvtest::loaded;
using lvtest::tagOf;
using lvtest::xmlOf;
using lvtest::Xs;

namespace {

// Puts "(false)" in place of a failed result, so that a table can hold both outcomes and a success
// with empty text, "", stays distinct. The expression may move xml itself, as a closing $ does.
std::string path(ClsXml& xml, const char* expression, bool* ok = nullptr) {
    XString out;
    const bool result = xml.LumvekPath(Xs(expression), out);
    if (ok) *ok = result;
    return result ? out.getUtf8() : "(false)";
}

std::string tagPathOf(ClsXml& xml) {
    XString out;
    xml.get_TagPath(out);
    return out.getUtf8();
}

std::string content(ClsXml& xml) {
    XString out;
    xml.get_Content(out);
    return out.getUtf8();
}

}  // namespace

TEST(ClsXmlNavigation, TraversalIsPythonsDocumentOrder) {
    const char* doc = "<r><a><c><e/></c><d/></a><b/><f><g/><h><i/></h></f></r>";
    Handle xml = loaded(doc);
    ClsStringBuilder* state = ClsStringBuilder::createNewCls();
    std::string ours, states;
    // Each call moves xml to the next node and notes the position in state, so the same builder
    // must be passed throughout and must start empty. At the end the handle is back at the root.
    while (xml->NextInTraversal2(*state)) {
        ours += tagOf(*xml.xml) + " ";
        states += std::string(state->m_str.getUtf8()) + " ";
    }
    state->deleteSelf();
    // iter() also yields the root, which our traversal does not visit, so it is filtered out. The
    // end=' ' gives the same trailing space that the loop above leaves.
    const std::string python = runPython(
        "import xml.etree.ElementTree as ET\n"
        "print(' '.join(e.tag for e in ET.fromstring('" +
        std::string(doc) +
        "').iter()"
        " if e.tag != 'r'), end=' ')\n");
    EXPECT_EQ(ours, python);
    EXPECT_EQ(tagOf(*xml.xml), "r");
    // The state holds the indexes on the way down, then the next index.
    EXPECT_EQ(states.substr(0, 24), "0|0 0|0|0 0|0|0|0 0|1|0 ");
}

// Methods whose name ends in 2 move the handle they are called on and return a bool; their
// namesakes leave it in place and return a new handle, or null.
TEST(ClsXmlNavigation, MovesAndNewHandles) {
    Handle xml = loaded("<r><a><c/></a><b>text</b></r>");
    EXPECT_FALSE(Handle(xml->GetChild(2)));
    EXPECT_FALSE(xml->GetChild2(2));
    EXPECT_EQ(tagOf(*xml.xml), "r");
    XString tag;
    EXPECT_FALSE(xml->GetChildTag(5, tag));
    EXPECT_TRUE(tag.getUtf8Sb().getSize() == 0);
    EXPECT_FALSE(Handle(xml->GetParent()));
    xml->GetRoot2();
    EXPECT_EQ(tagOf(*xml.xml), "r");

    ASSERT_TRUE(xml->FirstChild2());
    // When the loop stops, the handle is still on the last sibling, b. PreviousSibling2 therefore
    // goes back to a, whose first child is c.
    std::string seen = tagOf(*xml.xml);
    while (xml->NextSibling2()) seen += tagOf(*xml.xml);
    EXPECT_EQ(seen, "ab");
    EXPECT_TRUE(xml->PreviousSibling2());
    Handle c(xml->FirstChild());
    ASSERT_TRUE(c);
    EXPECT_EQ(tagOf(*c.xml), "c");
    Handle root(c->GetRoot());
    EXPECT_EQ(tagOf(*root.xml), "r");
    EXPECT_FALSE(Handle(c->NextSibling()));
    EXPECT_FALSE(Handle(root->PreviousSibling()));
    // The temporary Handle lives until the end of the full expression, so the node is still held
    // while its tag is read.
    EXPECT_EQ(tagOf(*Handle(root->LastChild()).xml), "b");
}

TEST(ClsXmlNavigation, ChildrenByTagAttributeAndContent) {
    Handle xml = loaded("<r><a><b/><b k=\"v1\"/></a><ns:x k=\"zz\">one</ns:x><y>two &amp; three</y></r>");
    EXPECT_EQ(xml->NumChildrenHavingTag(Xs("a|b")), 2);
    // The index narrows the count to that one match, so the result is 1 and not 2.
    EXPECT_EQ(xml->NumChildrenHavingTag(Xs("a|b[1]")), 1);
    EXPECT_EQ(xml->NumChildrenHavingTag(Xs("q|b")), 0);
    // "*:" accepts a prefix, but a bare "x" does not match ns:x: without the wildcard the prefix
    // is part of the tag.
    EXPECT_TRUE(xml->HasChildWithTag(Xs("*:x")));
    EXPECT_FALSE(xml->HasChildWithTag(Xs("x")));
    EXPECT_TRUE(xml->HasChildWithTag(Xs(" a|b[1] ")));
    // GetChildExact takes the tag literally, so the wildcard that worked above finds nothing here.
    EXPECT_FALSE(Handle(xml->GetChildExact(Xs("*:x"), Xs("one"))));
    EXPECT_TRUE(Handle(xml->GetChildExact(Xs("ns:x"), Xs("one"))));
    EXPECT_TRUE(xml->HasChildWithContent(Xs("two & three")));
    EXPECT_TRUE(xml->HasChildWithTagAndContent(Xs("y"), Xs("two & three")));
    // The last argument asks for case to be respected; "TWO*" matches "two & three" only when it
    // is false.
    EXPECT_TRUE(xml->ChildContentMatches(Xs("y"), Xs("TWO*"), false));
    EXPECT_FALSE(xml->ChildContentMatches(Xs("y"), Xs("TWO*"), true));
    // The first b has no k, so the search has to go on to the second one. The value is a pattern,
    // and "v*" matches "v1".
    Handle b(xml->GetChildWithAttr(Xs("a|b"), Xs("k"), Xs("v*")));
    ASSERT_TRUE(b);
    StringBuffer k;
    EXPECT_TRUE(b->getAttrValue("k", k));
    EXPECT_STREQ(k.getString(), "v1");
    EXPECT_TRUE(Handle(xml->GetChildWithAttr(Xs("*:x"), Xs("k"), Xs("z*"))));
    Handle second(xml->GetNthChildWithTag(Xs("a|b"), 1));
    EXPECT_TRUE(second);
    // With an empty tag, index 7 still gives a handle although r has three children, so a non-null
    // result proves no match here.
    EXPECT_TRUE(Handle(xml->GetNthChildWithTag(Xs(""), 7)));
    StringBuffer secret;
    // The content is handed over in its stored, still escaped form. The child y itself stays, but
    // its content no longer matches afterwards.
    EXPECT_TRUE(xml->transferChildContentUtf8_sc("y", secret));
    EXPECT_STREQ(secret.getString(), "two &amp; three");
    EXPECT_TRUE(xml->HasChildWithTag(Xs("y")));
    EXPECT_FALSE(xml->HasChildWithContent(Xs("two & three")));
}

TEST(ClsXmlPaths, StepsAndReturnCommands) {
    // The children of r are a, x, q, z and seq, then ctx, at indexes 0 to 5; the steps [4] and 4
    // below therefore both mean seq.
    Handle xml = loaded(
        "<r><a><b><c>deep</c></b></a><x id=\"0\"/><q/><z/><seq><oid>1.2</oid><v>val</v></seq>"
        "<ctx tag=\"3\"><in>found</in></ctx></r>");
    // Empty steps are skipped, so a||b equals a|b. /T/ finds a tag at any depth, /C/ a tag by
    // content pattern, and {1.2} also tests content. /A/ needs tag, attribute and value, and takes
    // no * as the tag. x|++|++|--|.. goes x, q, z, q and up to r. A space inside the brackets is
    // accepted, an unset letter such as z is not. An expression that ends without a return command
    // succeeds with empty text.
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"a|b|c|*", "deep"},
        {"a||b|c|*", "deep"},
        {"/T/c|*", "deep"},
        {"/C/c,d*|..|..|(missing)", "(false)"},
        {"seq|oid{1.2}|..|v|*", "val"},
        {"/A/ctx,tag,3|in|*", "found"},
        {"/A/*,tag,3|in|*", "(false)"},
        {"/A/ctx,tag|*", "(false)"},
        {"x|(id)", "0"},
        {"x|++|++|--|..|a|b|c|*", "deep"},
        {"[4]|oid|*", "1.2"},
        {"4|v|*", "val"},
        {"x[1]|*", "(false)"},
        {"x[ 0]|(id)", "0"},
        {"x[z]|*", "(false)"},
        {"a|", ""},
        {"a|#", "(false)"},
        {"..|*", "(false)"},
    };
    // One handle serves all rows, which works because none of these expressions moves it; the tag
    // check after the loop confirms that.
    for (const auto& c : cases) EXPECT_EQ(path(*xml.xml, c.expression), c.expected) << c.expression;
    EXPECT_EQ(tagOf(*xml.xml), "r");
    // $ returns empty text, and its effect is to leave the handle on the node reached, here b.
    EXPECT_EQ(path(*xml.xml, "a|b|$"), "");
    EXPECT_EQ(tagOf(*xml.xml), "b");
}

TEST(ClsXmlPaths, CreationAndIndexVariables) {
    Handle xml = loaded("<r><x/><y/><z/></r>");
    // x[1] and x[5] find nothing; creating, each adds exactly one x.
    EXPECT_FALSE(xml->UpdateAt(Xs("x[1]"), false, Xs("v")));
    // The index asked for is not honoured when creating: x[1] and x[5] append one node each, after
    // z and not beside the first x, giving three in all.
    EXPECT_TRUE(xml->UpdateAt(Xs("x[1]"), true, Xs("one")));
    EXPECT_TRUE(xml->UpdateAt(Xs("x[5]"), true, Xs("five")));
    EXPECT_EQ(xml->NumChildrenHavingTag(Xs("x")), 3);
    EXPECT_EQ(xmlOf(*xml.xml),
              "<r>\r\n    <x/>\r\n    <y/>\r\n    <z/>\r\n    <x>one</x>\r\n    <x>five</x>\r\n</r>\r\n");

    Handle fresh = loaded("<root/>");
    EXPECT_TRUE(fresh->UpdateAt(Xs("a|b"), true, Xs("1")));
    // The path exists by now, so the second update overwrites the content and creates nothing.
    EXPECT_TRUE(fresh->UpdateAt(Xs("a|b"), true, Xs("2")));
    EXPECT_EQ(fresh->NumChildrenAt(Xs("a")), 1);
    EXPECT_EQ(path(*fresh.xml, "a|b|*"), "2");
    // The space in the tag becomes an underscore. The step p_q is reused by the second call, but
    // the last step is added anew each time, hence two b nodes under a single p_q.
    EXPECT_TRUE(fresh->NewChild2(Xs("p q|b"), Xs("x")));
    EXPECT_TRUE(fresh->NewChild2(Xs("p q|b"), Xs("y")));
    EXPECT_EQ(fresh->NumChildrenAt(Xs("p_q")), 2);
    // -1 means the path leads nowhere, which sets it apart from 0 for a node with no children.
    EXPECT_EQ(fresh->NumChildrenAt(Xs("nothing")), -1);
    EXPECT_TRUE(fresh->UpdateAttrAt(Xs("a|b"), false, Xs("k"), Xs("v")));
    EXPECT_EQ(path(*fresh.xml, "a|b|(k)"), "v");

    Handle items = loaded("<r><i>0</i><i>1</i><i>2</i></r>");
    items->put_I(2);
    items->put_J(1);
    EXPECT_EQ(path(*items.xml, "i[i]|*"), "2");
    EXPECT_EQ(path(*items.xml, "i[J]|*"), "1");
    EXPECT_EQ(items->TagIndex(Xs("i[1]")), 1);
    EXPECT_EQ(items->TagIndex(Xs("")), -1);
    // Adds to the number in the first i: 0 + 5. A missing child, such as n below, is created and
    // counted from 0.
    EXPECT_TRUE(items->AddToChildContent(Xs("i"), 5));
    EXPECT_EQ(path(*items.xml, "i|*"), "5");
    EXPECT_TRUE(items->AddToChildContent(Xs("n"), 5));
    EXPECT_EQ(path(*items.xml, "n|*"), "5");
}

TEST(ClsXmlPaths, TagPathAndFinding) {
    Handle xml = loaded("<rss><channel><item/><item><t/></item></channel><b><a/></b></rss>");
    EXPECT_EQ(tagPathOf(*xml.xml), "");
    ASSERT_TRUE(xml->FindChild2(Xs("channel|item[1]")));
    // The second item carries its index because a bare item would mean the first one. The root's
    // own tag is left out of the path.
    EXPECT_EQ(tagPathOf(*xml.xml), "channel|item[1]");
    // A lone ".." gives no handle, although the same step is accepted as the start of a longer
    // path on the next line.
    EXPECT_FALSE(Handle(xml->FindChild(Xs(".."))));
    Handle b(xml->FindChild(Xs("..|..|b")));
    ASSERT_TRUE(b);
    Handle a(b->FindChild(Xs("a")));
    EXPECT_EQ(tagPathOf(*a.xml), "b|a");
    Handle made(a->FindOrAddNewChild(Xs("new")));
    EXPECT_EQ(tagPathOf(*made.xml), "b|a|new");
    // The second call returns the node made by the first, so the child count stays at 1.
    Handle again(a->FindOrAddNewChild(Xs("new")));
    EXPECT_EQ(a->get_NumChildren(), 1);
}

TEST(ClsXmlPaths, ChildValues) {
    Handle xml = loaded("<r><t>TRUE</t><f>false</f><n>12</n><w>word</w></r>");
    const struct {
        const char* path;
        bool expected;
    } cases[] = {{"t", true}, {"f", false}, {"n", true}, {"w", false}, {"absent", false}};
    // "TRUE" counts whatever its case, and so does the non-zero number 12. Other words and a
    // missing child both read as false.
    for (const auto& c : cases) EXPECT_EQ(xml->GetChildBoolValue(Xs(c.path)), c.expected) << c.path;
    EXPECT_EQ(xml->GetChildIntValue(Xs("n")), 12);
    // A missing child reads as 0, so the result alone cannot tell it from a stored zero.
    EXPECT_EQ(xml->GetChildIntValue(Xs("absent")), 0);
}

TEST(ClsXmlContent, TagPrefixesAndContentForms) {
    Handle xml = loaded("<ns:item/>");
    XString text;
    xml->get_TagNsPrefix(text);
    EXPECT_STREQ(text.getUtf8(), "ns");
    xml->put_TagNsPrefix(Xs("x"));
    EXPECT_EQ(tagOf(*xml.xml), "x:item");
    // Replaces the part after the colon and keeps the prefix; setting an empty prefix afterwards
    // removes the colon as well.
    xml->put_TagUnprefixed(Xs("row"));
    EXPECT_EQ(tagOf(*xml.xml), "x:row");
    xml->put_TagNsPrefix(Xs(""));
    EXPECT_EQ(tagOf(*xml.xml), "row");
    xml->put_TagUnprefixed(Xs("col"));
    EXPECT_EQ(tagOf(*xml.xml), "col");
    // Here "*:col" also matches a tag with no prefix at all.
    EXPECT_TRUE(xml->tagMatches("*:col", false));

    // A node that never had content matches no pattern, not even "*". Setting empty content makes
    // it match, so absent and empty are different states.
    EXPECT_FALSE(xml->ContentMatches(Xs("*"), true));
    xml->put_Content(Xs(""));
    EXPECT_TRUE(xml->ContentMatches(Xs("*"), true));
    xml->put_Content(Xs("a & b < c"));
    EXPECT_EQ(content(*xml.xml), "a & b < c");
    // The content is stored escaped and unescaped on reading. Switching CDATA on stores the raw
    // characters instead, so the stored text changes while get_Content stays the same both ways.
    EXPECT_STREQ(xml->getContentPtr_careful(), "a &amp; b &lt; c");
    EXPECT_TRUE(xml->ContentMatches(Xs("a & *"), true));
    xml->put_Cdata(true);
    EXPECT_EQ(content(*xml.xml), "a & b < c");
    EXPECT_STREQ(xml->getContentPtr_careful(), "a & b < c");
    xml->put_Cdata(false);
    EXPECT_EQ(content(*xml.xml), "a & b < c");
    xml->put_ContentInt(2147483647);
    EXPECT_TRUE(xml->AddToContent(1));
    // 2147483647 + 1 wraps round to the smallest int. It is written as a subtraction because the
    // literal 2147483648 does not fit an int.
    EXPECT_EQ(xml->get_ContentInt(), -2147483647 - 1);
}

TEST(ClsXmlContent, AttributeLists) {
    Handle xml = loaded("<r/>");
    xml->AddAttribute(Xs("k"), Xs("1"));
    // AddAttribute trims the name but does not look for an existing one, so k is then held twice.
    // A name that begins with a digit gets an A in front.
    xml->AddAttribute(Xs(" k "), Xs("2"));
    xml->AddAttribute(Xs("9lives"), Xs("x"));
    xml->AddAttribute(Xs("n"), Xs("12"));
    EXPECT_EQ(xmlOf(*xml.xml), "<r k=\"1\" k=\"2\" A9lives=\"x\" n=\"12\"/>\r\n");
    // Both old k entries go and one new k is put at the end; AddToAttribute likewise moves n to
    // the end with 12 + 5, and starts the missing m from 0.
    xml->AddOrUpdateAttribute(Xs("k"), Xs("3"));
    xml->AddToAttribute(Xs("n"), 5);
    xml->AddToAttribute(Xs("m"), 4);
    EXPECT_EQ(xmlOf(*xml.xml), "<r A9lives=\"x\" k=\"3\" n=\"17\" m=\"4\"/>\r\n");
    XString out;
    // For an index out of range the name lookup still returns true while the value lookup returns
    // false, so only the latter can end a loop.
    EXPECT_TRUE(xml->GetAttributeName(9, out));
    EXPECT_FALSE(xml->GetAttributeValue(9, out));
    EXPECT_EQ(xml->GetAttrValueInt(Xs(" n ")), 17);
    EXPECT_TRUE(xml->HasAttrWithValue(Xs("k"), Xs("3")));
    // Removing an attribute that is not there counts as success.
    EXPECT_TRUE(xml->RemoveAttribute(Xs("absent")));
    EXPECT_TRUE(xml->RemoveAttribute(Xs("k")));
    EXPECT_EQ(xml->NumAttributes(), 3);
    XString decoded;
    EXPECT_TRUE(xml->DecodeEntities(Xs("&lt;&eacute;&#65;&amp;"), decoded));
    // The literal is split because \xA9 followed directly by A would be read as one longer hex
    // escape.
    EXPECT_STREQ(decoded.getUtf8(),
                 "<\xC3\xA9"
                 "A&");
}

TEST(ClsXmlContent, StoredValuesRoundTrip) {
    Handle xml = loaded("<rec/>");
    StringBuffer text("line one = caf\xC3\xA9\t");
    DataBuffer bytes;
    // Zero and the bytes above 127 cannot stand in XML text as they are, so this checks that the
    // stored form encodes them.
    const unsigned char raw[] = {0, 1, 2, 250, 255, 10};
    bytes.append(raw, sizeof raw);
    ASSERT_TRUE(xml->serializeInt("i", -42));
    ASSERT_TRUE(xml->serializeBool("b", true));
    ASSERT_TRUE(xml->serializeSb("s", text));
    ASSERT_TRUE(xml->serializeDb("d", bytes));
    int i = 0;
    // Starts as the opposite of the stored value, so a read that left it alone would show.
    bool b = false;
    StringBuffer sb;
    DataBuffer db;
    EXPECT_TRUE(xml->unserializeInt("i", i));
    EXPECT_EQ(i, -42);
    EXPECT_TRUE(xml->unserializeBool("b", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(xml->unserializeSb("s", sb));
    EXPECT_STREQ(sb.getString(), text.getString());
    EXPECT_TRUE(xml->unserializeDb("d", db));
    EXPECT_TRUE(db.equals(bytes));
    EXPECT_FALSE(xml->unserializeBool("none", b));
    // Python reads the base64 child as the same bytes.
    StringBuffer encoded;
    xml->getChildContentUtf8("d", encoded, false);
    EXPECT_EQ(runPython("import base64\nprint(base64.b64decode('" + std::string(encoded.getString()) + "').hex())\n"),
              "000102faff0a\n");
}

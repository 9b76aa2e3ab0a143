// The XML component's subtree searches, sorts and tree editing.
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "XmlHandle.h"
#include "core/ExtPtrArrayRc.h"
#include "core/LogBase.h"

using lvtest::Handle;
using lvtest::load;
using lvtest::loaded;
using lvtest::tagOf;
using lvtest::xmlOf;
using lvtest::Xs;

namespace {

// Writes the subtree on one line without layout, so a whole tree can be compared with a literal.
// The text is copied into the returned string before the local buffer goes away.
std::string compact(ClsXml& xml) {
    StringBuffer out;
    LogNull log;
    xml.getXml(true, out, log);
    return out.getString();
}

// The result of the lookup is not passed on, so use this only where the attribute is known to
// exist.
std::string attrOf(ClsXml& xml, const char* name) {
    StringBuffer value;
    xml.getAttrValue(name, value);
    return value.getString();
}

}  // namespace

TEST(ClsXmlSearch, RepeatedSearchVisitsPythonsLevelOrder) {
    // The n values number the items in level order: 0 is the root, 1 and 2 are its children, 3 and
    // 4 lie one level deeper and 5 below 3. Document order would read 0 3 5 1 4 2 instead.
    const char* doc =
        "<item n=\"0\"><a><item n=\"3\"><item n=\"5\"/></item></a><item n=\"1\"/>"
        "<b><item n=\"4\"/></b><item n=\"2\"/></item>";
    Handle root = loaded(doc);
    std::string ours;
    ClsXml* previous = nullptr;
    for (;;) {
        // The previous hit tells the search where to resume, so it is released only after this
        // call has used it. The spaces around the tag must be ignored.
        ClsXml* hit = root->SearchForTag(previous, Xs(" item "));
        if (previous) previous->deleteSelf();
        if (!hit) break;
        ours += attrOf(*hit, "n") + " ";
        previous = hit;
    }
    // The same walk done with a queue. Ending the print with a space matches the space that the
    // loop above adds after every value.
    const std::string python = runPython(
        "import xml.etree.ElementTree as ET\n"
        "q = [ET.fromstring('" +
        std::string(doc) +
        "')]\n"
        "out = []\n"
        "while q:\n"
        "  e = q.pop(0)\n"
        "  if e.tag == 'item': out.append(e.get('n'))\n"
        "  q += list(e)\n"
        "print(' '.join(out), end=' ')\n");
    EXPECT_EQ(ours, python);
}

TEST(ClsXmlSearch, SearchFormsAndAfterOutsideTheSubtree) {
    Handle root = loaded("<r><a k=\"Val\"><ns:t>hello</ns:t></a><b><c k=\"val\">x</c></b><d>hello world</d></r>");
    Handle a(root->GetChild(0));
    Handle b(root->GetChild(1));
    // The starting node a lies outside the subtree of b, so nothing is found, and the failed
    // search leaves b on its own node.
    EXPECT_FALSE(b->SearchForTag2(a.xml, Xs("c")));
    EXPECT_EQ(tagOf(*b.xml), "b");
    EXPECT_EQ(tagOf(*Handle(root->SearchForTag(nullptr, Xs("*:t"))).xml), "ns:t");
    // A "*:" prefix works in the tag search above but not in the content search, which needs the
    // tag as written. An empty tag also matches nothing there.
    EXPECT_FALSE(Handle(root->SearchForContent(nullptr, Xs("*:t"), Xs("hello"))));
    EXPECT_TRUE(Handle(root->SearchForContent(nullptr, Xs("ns:t"), Xs("hel*"))));
    EXPECT_FALSE(Handle(root->SearchForContent(nullptr, Xs(""), Xs("*"))));
    // Attribute patterns are case-sensitive: "v*" passes over "Val" on a and stops at "val" on c.
    // In this search an empty tag means any tag, just as "*" does.
    EXPECT_EQ(tagOf(*Handle(root->SearchForAttribute(nullptr, Xs("*"), Xs("k"), Xs("v*"))).xml), "c");
    EXPECT_EQ(tagOf(*Handle(root->SearchForAttribute(nullptr, Xs(""), Xs(" k "), Xs("V*"))).xml), "a");
    // Both ns:t and d match, but d is closer to the root and so comes first in level order.
    EXPECT_EQ(tagOf(*Handle(root->SearchAllForContent(nullptr, Xs("hello*"))).xml), "d");
    Handle again(root->GetSelf());
    // The forms ending in 2 move the handle they are called on. A second handle on the root is
    // used so that root itself stays in place.
    EXPECT_TRUE(again->SearchAllForContent2(nullptr, Xs("x")));
    EXPECT_EQ(tagOf(*again.xml), "c");
}

TEST(ClsXmlSearch, RecordsAccumulationAndSignatures) {
    Handle root = loaded(
        "<r><rec><n>a</n><n>hit</n></rec><rec><n>hit</n></rec>"
        "<Signature><SignedInfo/><SignatureValue/></Signature>"
        "<x><ds:Signature><ds:SignedInfo/><ds:SignatureValue/></ds:Signature></x></r>");
    Handle first(root->GetChild(0));
    // The first record has a matching n of its own but is not considered. The hit is the second
    // record, recognised by its single child.
    Handle found(first->FindNextRecord(Xs("n"), Xs("hit")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->get_NumChildren(), 1);
    EXPECT_FALSE(Handle(first->FindNextRecord(Xs("rec[0]"), Xs("*"))));

    Handle text = loaded("<r>  one <a> two  <b>three</b></a><c>four</c></r>");
    XString out;
    EXPECT_TRUE(text->AccumulateTagContent(Xs("*"), Xs(""), out));
    EXPECT_STREQ(out.getUtf8(), "one two three four");
    EXPECT_TRUE(text->AccumulateTagContent(Xs("*"), Xs("a"), out));
    // Skipping a leaves out what lies below it, here "three", but keeps its own text "two". The
    // output is also replaced rather than extended by the second call.
    EXPECT_STREQ(out.getUtf8(), "one two four");

    ExtPtrArrayRc signatures;
    LogNull log;
    root->findSignatures(signatures, log);
    EXPECT_EQ(signatures.getSize(), 2);
}

TEST(ClsXmlSort, SortCaseInsensitiveSetting) {
    Handle root = loaded("<r><b/><A/><c/></r>");
    root->SortByTag(true);
    EXPECT_EQ(compact(*root.xml), "<r><A/><b/><c/></r>");
    root->put_SortCaseInsensitive(true);
    root->SortByTag(false);
    EXPECT_EQ(compact(*root.xml), "<r><c/><b/><A/></r>");
    Handle nums = loaded("<r><i v=\"10\"/><i v=\"9\"/><i v=\"2\"/></r>");
    nums->SortByAttributeInt(Xs("v"), true);
    // For the integer sort, true means largest first. For the text sort below, true means
    // ascending, and "10" precedes "2" because '1' sorts before '2'.
    EXPECT_EQ(compact(*nums.xml), "<r><i v=\"10\"/><i v=\"9\"/><i v=\"2\"/></r>");
    nums->SortByAttribute(Xs("v"), true);
    EXPECT_EQ(compact(*nums.xml), "<r><i v=\"10\"/><i v=\"2\"/><i v=\"9\"/></r>");
}

TEST(ClsXmlEdit, MovingTreesBetweenAndWithinDocuments) {
    Handle dst = loaded("<dst><one/><two/></dst>");
    Handle src = loaded("<src><keep/><moved><kid/></moved></src>");
    Handle moved(src->GetChild(1));
    EXPECT_TRUE(dst->InsertChildTreeBefore(0, *moved.xml));
    EXPECT_EQ(compact(*dst.xml), "<dst><moved><kid/></moved><one/><two/></dst>");
    // The tree is moved, not copied, so it leaves src, and the handle moved now reports the root
    // and tree id of dst.
    EXPECT_EQ(compact(*src.xml), "<src><keep/></src>");
    Handle root(moved->GetRoot());
    EXPECT_EQ(tagOf(*root.xml), "dst");
    EXPECT_EQ(moved->get_TreeId(), dst->get_TreeId());

    // Onto itself or onto an ancestor: refused.
    Handle self(dst->GetSelf());
    EXPECT_FALSE(dst->AddChildTree(*self.xml));
    Handle kid(moved->GetChild(0));
    // Hanging moved below its own child would close a loop in the tree.
    EXPECT_FALSE(kid->AddChildTree(*moved.xml));
    // A descendant moves up.
    EXPECT_TRUE(dst->AddChildTree(*kid.xml));
    EXPECT_EQ(compact(*dst.xml), "<dst><moved/><one/><two/><kid/></dst>");
    Handle extra = loaded("<extra/>");
    // An index of -1 puts the tree in front of the first child, and the 99 used below, past the
    // end, puts it behind the last one.
    EXPECT_TRUE(dst->InsertChildTreeAfter(-1, *extra.xml));
    EXPECT_EQ(compact(*dst.xml), "<dst><extra/><moved/><one/><two/><kid/></dst>");
    Handle last = loaded("<last/>");
    EXPECT_TRUE(dst->InsertChildTreeBefore(99, *last.xml));
    Handle kid2(dst->GetChild(4));
    // Stepping from kid to last confirms that the appended tree was linked to its left neighbour
    // as well as listed among the children.
    EXPECT_TRUE(kid2->NextSibling2());
    EXPECT_EQ(tagOf(*kid2.xml), "last");
}

TEST(ClsXmlEdit, InsertRemoveExtract) {
    Handle xml = loaded("<r><a/><b/><c/></r>");
    // Here -1 places the new child after the first one, unlike InsertChildTreeAfter, which puts it
    // in front. The tag loses its outer spaces and the inner one becomes an underscore.
    Handle made(xml->NewChildAfter(-1, Xs(" new tag "), Xs("1 & 2")));
    EXPECT_EQ(compact(*xml.xml), "<r><a/><new_tag>1 &amp; 2</new_tag><b/><c/></r>");
    Handle end(xml->NewChildBefore(4, Xs("e"), Xs("")));
    // A path creates every element on it, and the content goes to the last. Index 9 is past the
    // end and so appends, as does 4, the child count at that moment.
    Handle deep(xml->NewChildBefore(9, Xs("p|q"), Xs("z")));
    EXPECT_EQ(compact(*xml.xml), "<r><a/><new_tag>1 &amp; 2</new_tag><b/><c/><e/><p><q>z</q></p></r>");

    Handle list = loaded("<r><x/><y><z/></y><x/><w>t</w><w>t</w></r>");
    // Removes every child with that tag, not just the first.
    list->RemoveChild(Xs("x"));
    EXPECT_EQ(compact(*list.xml), "<r><y><z/></y><w>t</w><w>t</w></r>");
    list->RemoveChild(Xs("nothing|x"));
    EXPECT_NE(lvtest::lastError(*list.xml).find("No element found at tagPath"), std::string::npos);
    list->RemoveChild(Xs("y|z[0]"));
    EXPECT_EQ(compact(*list.xml), "<r><y/><w>t</w><w>t</w></r>");
    list->RemoveChildWithContent(Xs("t"));
    EXPECT_EQ(compact(*list.xml), "<r><y/></r>");

    Handle held = loaded("<r><a><b/></a><c n=\"1\"><d n=\"2\"/></c></r>");
    Handle a(held->GetChild(0));
    held->RemoveChildByIndex(0);
    EXPECT_EQ(compact(*held.xml), "<r><c n=\"1\"><d n=\"2\"/></c></r>");
    // A handle keeps a removed node and its children alive as a tree of their own, which has no
    // parent.
    EXPECT_EQ(compact(*a.xml), "<a><b/></a>");
    EXPECT_FALSE(Handle(a->GetParent()));
    Handle d(held->ExtractChildByName(Xs("c|d"), Xs("n"), Xs("2")));
    ASSERT_TRUE(d);
    EXPECT_EQ(tagOf(*d.xml), "d");
    Handle c(held->ExtractChildByIndex(0));
    // c comes out without d, since d was extracted from it just before.
    EXPECT_EQ(compact(*c.xml), "<c n=\"1\"/>");
    EXPECT_EQ(compact(*held.xml), "<r/>");
    EXPECT_FALSE(Handle(held->ExtractChildByIndex(0)));
}

TEST(ClsXmlEdit, SwapAndPrune) {
    Handle xml = loaded("<r><a k=\"v\">x<c/></a><b/></r>");
    Handle a(xml->GetChild(0));
    Handle b(xml->GetChild(1));
    // Tag, content and attributes change places while the children stay where they are. Handle a
    // therefore still stands on the first node, now tagged b, and still finds c below it.
    EXPECT_TRUE(a->SwapNode(*b.xml));
    EXPECT_EQ(compact(*xml.xml), "<r><b><c/></b><a k=\"v\">x</a></r>");
    Handle c(a->GetChild(0));
    ASSERT_TRUE(c);
    // c lies inside the tree of a, so the two cannot trade places.
    EXPECT_FALSE(a->SwapTree(*c.xml));
    EXPECT_TRUE(b->SwapTree(*a.xml));
    EXPECT_EQ(compact(*xml.xml), "<r><a k=\"v\">x</a><b><c/></b></r>");

    Handle p = loaded("<p k=\"1\"><p k=\"2\"><q k=\"3\"/></p><q><p/></q></p>");
    // The node the call is made on counts too: p, the inner p and q each lose k.
    EXPECT_EQ(p->PruneAttribute(Xs("k")), 3);
    Handle inner(p->GetChild(0));
    EXPECT_EQ(inner->PruneTag(Xs("p")), 1);
    EXPECT_EQ(compact(*p.xml), "<p><q><p/></q></p>");
    // One match is counted, the root itself, but the root stays in place together with the p
    // deeper down.
    EXPECT_EQ(p->PruneTag(Xs("p")), 1);
    EXPECT_EQ(compact(*p.xml), "<p><q><p/></q></p>");
    Handle q(p->GetChild(0));
    EXPECT_EQ(p->PruneTag(Xs("q")), 1);
    EXPECT_EQ(compact(*p.xml), "<p/>");
    EXPECT_EQ(compact(*q.xml), "<q><p/></q>");
}

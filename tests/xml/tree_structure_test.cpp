/*
 * Runs TreeNode through child inserts and removals, subtree detaches, swaps and moves, handle
 * counting and child lookups. The tests build small trees, mostly parsed by XmlDoc, edit them and
 * read the result back through childTags, the counts or the TreeInfo pointers. Nodes of one
 * document share one TreeInfo, so a subtree that changes documents must show the new record on its
 * nodes, and its handles must leave one count and enter the other. The last test checks indexed
 * lookups against a plain scan after a table of edits.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "XmlDoc.h"

using lvtest::XmlDoc;

namespace {

// The tags of node's children, in list order, checked against the sibling
// links both ways.
std::string childTags(const TreeNode* node) {
    // Tags are joined with no separator, so an order such as b, a, c reads "bac".
    std::string tags;
    const int n = node->getNumChildren();
    for (int i = 0; i < n; ++i) {
        const TreeNode* c = node->getChild(i);
        EXPECT_EQ(c->getParent(), node);
        // The first child must report null here; the test avoids asking getChild for -1.
        EXPECT_EQ(c->getPrevSibling(), i ? node->getChild(i - 1) : nullptr);
        // For the last child i + 1 equals n, so this also relies on getChild giving null just past
        // the end.
        EXPECT_EQ(c->getNextSibling(), node->getChild(i + 1));
        tags += c->getTag();
    }
    return tags;
}

// The string given to createNode2 holds the place and the new tag. Starting from a, c: "*,b" puts
// b first (bac), "a,b" puts it right after a (abc), and "z,b" names a sibling that does not exist,
// so b goes last (acb).
TEST(TreeStructure, InsertPositions) {
    XmlDoc doc("<r><a/><c/></r>", true);
    TreeNode* r = doc.root();
    TreeNode::createNode2(r, "*,b", nullptr);
    EXPECT_EQ(childTags(r), "bac");
    // Taking b out again gives the next insert the same start, a and c.
    r->removeChild("b");
    TreeNode::createNode2(r, "a,b", nullptr);
    EXPECT_EQ(childTags(r), "abc");
    r->removeChild("b");
    TreeNode::createNode2(r, "z,b", nullptr);
    EXPECT_EQ(childTags(r), "acb");

    TreeNode* front = TreeNode::createNewObject();
    front->setTnTag("f");
    // Positions out of range are clamped, not refused: -5 puts f at the front and 100 puts z at
    // the end, which turns acb into facbz.
    ASSERT_TRUE(r->insertNewNode(-5, front, 0));
    TreeNode* back = TreeNode::createNewObject();
    back->setTnTag("z");
    ASSERT_TRUE(r->insertNewNode(100, back, 0));
    EXPECT_EQ(childTags(r), "facbz");
    // The insert must also hand the new node the TreeInfo of the tree it joined.
    EXPECT_EQ(back->getTreeInfo(), r->getTreeInfo());
    // A node already in a tree is refused.
    EXPECT_FALSE(r->insertNewNode(0, back, 0));
}

TEST(TreeStructure, DetachingMakesANewDocument) {
    XmlDoc doc("<r><only><x/><y/></only></r>", true);
    TreeNode* r = doc.root();
    EXPECT_EQ(r->removeFromTree(false), nullptr);  // a root stays

    TreeNode* only = r->getChild(0);
    // Both handles sit on nodes below the one detached, so a count taken from that node alone
    // would miss them.
    only->getChild(0)->incTreeRefCount();
    only->getChild(1)->incTreeRefCount();
    r->incTreeRefCount();  // a handle on the old document
    EXPECT_EQ(r->getTreeRefCount(), 3);
    // The call returns the record of the document the node left, which r still uses. Of the three
    // handles, two leave with x and y and one stays on r.
    TreeInfo* old = only->removeFromTree(false);
    EXPECT_EQ(old, r->getTreeInfo());
    EXPECT_EQ(r->getNumChildren(), 0);
    EXPECT_EQ(r->getTreeRefCount(), 1);
    EXPECT_EQ(only->getParent(), nullptr);
    EXPECT_EQ(only->getNextSibling(), nullptr);
    // Nothing under r leads to this tree any more, so it gets an XmlDoc of its own.
    XmlDoc detached(only);
    EXPECT_EQ(only->getTreeRefCount(), 2);
    EXPECT_NE(only->getTreeId(), r->getTreeId());
    // A descendant must point to the new record too, not just the new root.
    EXPECT_EQ(only->getChild(1)->getTreeInfo(), only->getTreeInfo());
    EXPECT_TRUE(only->verifyRefCounts());
    EXPECT_TRUE(r->verifyRefCounts());
}

TEST(TreeStructure, RemovingChildrenKeepsHeldOnes) {
    XmlDoc doc("<r><a/><b><deep/></b><c/></r>", true);
    TreeNode* r = doc.root();
    r->incTreeRefCount();
    // This is b, the middle child, which has a child of its own; a and c carry no handle.
    TreeNode* held = r->getChild(1);
    held->incTreeRefCount();
    r->removeAllChildren();
    EXPECT_EQ(r->getNumChildren(), 0);
    // The held child lives on as the root of a document of its own.
    ASSERT_TRUE(held->checkTreeNodeValidity());
    EXPECT_EQ(held->getRoot(), held);
    EXPECT_STREQ(held->getChild(0)->getTag(), "deep");
    // Two handles were counted before the removal; the one on b left with its tree, which leaves
    // the one on r.
    EXPECT_EQ(r->getTreeRefCount(), 1);
    XmlDoc survivor(held);
}

TEST(TreeStructure, SwapTrees) {
    XmlDoc doc("<r><p><p1/><p2/></p><q><q1/></q></r>", true);
    TreeNode* r = doc.root();
    TreeNode* p = r->getChild(0);
    TreeNode* q = r->getChild(1);
    // This handle on p1 is the one followed through both swaps below.
    p->getChild(0)->incTreeRefCount();
    // Swapping a node with its own ancestor would put a tree inside itself, so it is refused
    // whichever of the two makes the call.
    EXPECT_FALSE(r->swapTree(*p));  // ancestor
    EXPECT_FALSE(p->getChild(0)->swapTree(*p));
    // The swap exchanges what the two nodes hold, while the pointers keep their places: afterwards
    // p answers with tag q and child q1, and q has p1 and p2.
    ASSERT_TRUE(p->swapTree(*q));
    EXPECT_STREQ(p->getTag(), "q");
    EXPECT_EQ(childTags(p), "q1");
    EXPECT_EQ(childTags(q), "p1p2");
    EXPECT_TRUE(r->verifyRefCounts());

    // Across documents the handle counts follow the moved subtrees.
    XmlDoc other("<o><o1/></o>", true);
    // Since the first swap q holds p1 and its handle, so this one takes the handle to the other
    // document: r drops from 1 to 0 and other rises from 0 to 1.
    ASSERT_TRUE(q->swapTree(*other.root()));
    EXPECT_EQ(r->getTreeRefCount(), 0);
    EXPECT_EQ(other.root()->getTreeRefCount(), 1);
    EXPECT_TRUE(other.root()->verifyRefCounts());
    EXPECT_EQ(other.root()->getChild(0)->getTreeInfo(), other.root()->getTreeInfo());
}

TEST(TreeStructure, MovingATreeUnderANode) {
    XmlDoc target("<t><a/></t>", true);
    TreeNode* moved = TreeNode::createRoot("m");
    // The handle is on a child of the moved root, so the target's count reaches 1 only if the
    // whole subtree is counted.
    TreeNode::createNode(moved, "inner")->incTreeRefCount();
    // Fetched before the move, because the moved nodes then point to the target's record and no
    // longer lead to this one.
    TreeInfo* record = moved->getTreeInfo();
    ASSERT_TRUE(target.root()->appendChildTree(record));
    delete record;  // left empty for the caller
    EXPECT_EQ(childTags(target.root()), "am");
    EXPECT_EQ(target.root()->getTreeRefCount(), 1);
    EXPECT_EQ(moved->getChild(0)->getTreeInfo(), target.root()->getTreeInfo());
    EXPECT_TRUE(target.root()->verifyRefCounts());
}

// At zero a decrement returns false and leaves both the document's count and the node's own count
// at 0.
TEST(TreeStructure, ReferenceCountsNeverGoNegative) {
    XmlDoc doc("<r/>", true);
    EXPECT_FALSE(doc.root()->decTreeRefCount());
    EXPECT_EQ(doc.root()->getTreeRefCount(), 0);
    EXPECT_EQ(doc.root()->getRefCount(), 0);
}

TEST(TreeStructure, ChildLookups) {
    XmlDoc doc("<r><a:x id=\"1\">one</a:x><x>two</x><b:x id=\"2\">three</b:x></r>", true);
    const TreeNode* r = doc.root();
    // "*:x" accepts any prefix or none, hence 3, while a plain "x" matches just the child without
    // a prefix.
    EXPECT_EQ(r->numChildrenHavingTag("*:x"), 3);
    EXPECT_EQ(r->numChildrenHavingTag("x"), 1);
    // Matches are counted from 0 but the result is a position among all children; here match 1 is
    // also child 1.
    EXPECT_EQ(r->getIndexOfNthChildWithTag(1, "*:x"), 1);
    EXPECT_EQ(r->getChildWithAttr("*:x", "id", "2"), r->getChild(2));
    EXPECT_EQ(r->getNthChildWithContent(0, "two"), r->getChild(1));
    // The tag picks the child first and the content is checked after: match 0 is a:x holding
    // "one", so asking for "two" gives null, although the next match holds it.
    EXPECT_EQ(r->getNthChildExact(0, "*:x", "two"), nullptr);
    EXPECT_TRUE(r->hasChildWithTagAndContent("b:x", "three"));
    // The node the call is made on is the one tested for being the ancestor.
    EXPECT_TRUE(r->isPredecessor(r->getChild(0)));
    EXPECT_FALSE(r->getChild(0)->isPredecessor(r));
    EXPECT_EQ(r->getChild(2)->getMyIndex(), 2);
}

// The index of the n-th child matching tag, by a scan of the test's own.
int scanNth(const TreeNode* node, int n, const char* tag) {
    // The && lowers n only on a matching child. With i, x, i and n = 1, child 0 takes n to 0, x is
    // skipped and child 2 is returned.
    for (int i = 0; i < node->getNumChildren(); ++i)
        if (node->getChild(i)->tagMatches(tag, false) && n-- == 0) return i;
    // Fewer than n + 1 children match.
    return -1;
}

// Every n read in turn, as a loop over the children does, and one past the
// last: each agrees with a fresh scan.
void expectNthAgree(const TreeNode* node, const char* tag, const char* edit) {
    const int count = node->numChildrenHavingTag(tag);
    // At n equal to count the scan gives -1, so the node lookup must equal what getChild returns
    // for -1.
    for (int n = 0; n <= count; ++n) {
        EXPECT_EQ(node->getIndexOfNthChildWithTag(n, tag), scanNth(node, n, tag)) << edit << ", n " << n;
        EXPECT_EQ(node->getNthChildWithTag(n, tag), node->getChild(scanNth(node, n, tag))) << edit << ", n " << n;
    }
}

// Lookups resume from the last child found; every edit of the children or
// their tags, before or after that child, must make them scan afresh. Each
// edit starts from the same document, where "i" number 3 is child 8 and
// most rows change what a stale position would give.
TEST(TreeStructure, NthLookupsFollowEveryEdit) {
    struct Edit {
        // Names the row in failure messages, since all rows share the same checks.
        const char* name;
        std::function<void(TreeNode& r, TreeNode& other)> apply;
    };
    const Edit edits[] = {
        {"insert match before", [](TreeNode& r, TreeNode&) { TreeNode::createNode2i(&r, 1, "i", ""); }},
        {"insert other before", [](TreeNode& r, TreeNode&) { TreeNode::createNode2i(&r, 0, "x", ""); }},
        {"insert after", [](TreeNode& r, TreeNode&) { TreeNode::createNode2i(&r, 9, "i", ""); }},
        {"remove match before", [](TreeNode& r, TreeNode&) { r.removeChildByIndex(0); }},
        {"remove other before", [](TreeNode& r, TreeNode&) { r.removeChildByIndex(1); }},
        {"remove found", [](TreeNode& r, TreeNode&) { r.removeChildByIndex(8); }},
        {"rename away before", [](TreeNode& r, TreeNode&) { r.getChild(4)->setTnTag("z"); }},
        {"rename to match before", [](TreeNode& r, TreeNode&) { r.getChild(3)->setTnTag("i"); }},
        {"rename found", [](TreeNode& r, TreeNode&) { r.getChild(8)->setTnTag("a-long-tag-kept-on-the-heap"); }},
        {"lowercase", [](TreeNode& r, TreeNode&) { r.getChild(2)->toLowercaseTag(); }},
        {"swap nodes", [](TreeNode& r, TreeNode&) { r.getChild(3)->swapNode(*r.getChild(10)); }},
        {"swap trees", [](TreeNode& r, TreeNode& other) { r.getChild(3)->swapTree(*other.getChild(0)); }},
        {"sort", [](TreeNode& r, TreeNode&) { r.sortByTag(false, false); }},
        {"detach",
         [](TreeNode& r, TreeNode&) {
             TreeNode* child = r.getChild(3);
             // The detach must come before the delete: until then getTreeInfo gives the record of
             // r's own document, and deleting that would destroy the tree under test.
             child->removeFromTree(false);
             delete child->getTreeInfo();
         }},
        {"move in",
         [](TreeNode& r, TreeNode&) {
             LogNull log;
             TreeInfo* record = TreeNode::customParseString("<i/>", log, true, false, false)->getTreeInfo();
             // The new i goes in at 1, before the remembered child, so number 3 moves from child 8
             // to child 7. The record is emptied by the move but still has to be deleted here.
             r.insertChildTree(1, record);
             delete record;
         }},
        {"remove by tag", [](TreeNode& r, TreeNode&) { r.removeChild("x"); }},
        {"remove all", [](TreeNode& r, TreeNode&) { r.removeAllChildren(); }},
    };
    for (const Edit& edit : edits) {
        XmlDoc doc("<r><i/><x/><I/><x/><i/><x/><i/><x/><i/><x/><i/><x/><y:i/></r>", true);
        XmlDoc other("<o><i/><x/><i/></o>", true);
        TreeNode* r = doc.root();
        ASSERT_TRUE(r && other.root());
        // These two lookups give both parents a position to remember before the edit; without them
        // a stale position could not show.
        ASSERT_EQ(other.root()->getIndexOfNthChildWithTag(1, "i"), 2);
        ASSERT_EQ(r->getIndexOfNthChildWithTag(3, "i"), 8);
        edit.apply(*r, *other.root());
        // The remembered n itself, then the next one, as a loop goes on.
        EXPECT_EQ(r->getIndexOfNthChildWithTag(3, "i"), scanNth(r, 3, "i")) << edit.name;
        EXPECT_EQ(r->getIndexOfNthChildWithTag(4, "i"), scanNth(r, 4, "i")) << edit.name;
        expectNthAgree(r, "i", edit.name);
        // Changing the tag right after the "i" lookups also checks that a position found for one
        // tag is not used for another.
        expectNthAgree(r, "*:i", edit.name);
        // The tree swap changes this document as well: its first i is replaced by an x.
        expectNthAgree(other.root(), "i", edit.name);
        childTags(r);  // checks the sibling links
    }
}

}  // namespace

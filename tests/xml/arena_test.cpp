// Parsed documents keep their nodes, texts and attributes in an arena: these
// check that nothing moved between documents outlives the memory it came
// from (AddressSanitizer catches a read of freed memory), and that edits of
// parsed pieces start from what was parsed.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "XmlDoc.h"
#include "xml/AttributeSet.h"
#include "xml/XmlArena.h"

using lvtest::content;
using lvtest::writeXml;
using lvtest::XmlDoc;

namespace {

const char* kSource = "<s><item id=\"7\" kind=\"k&amp;q\">first text<leaf a=\"1\">leaf text</leaf></item></s>";

std::unique_ptr<XmlDoc> parse(const char* text) {
    auto doc = std::make_unique<XmlDoc>(text, true);
    EXPECT_NE(doc->root(), nullptr);
    return doc;
}

std::string attr(const TreeNode* node, const char* name) {
    StringBuffer out;
    return node->getAttributeValue(name, out) ? out.getString() : "(none)";
}

TEST(XmlArena, PiecesStayIntactAcrossBlocks) {
    XmlArena* arena = XmlArena::create();
    ASSERT_NE(arena, nullptr);
    std::string big(70000, 'b');
    char* first = arena->copyText("abc", 3);
    ASSERT_TRUE(arena->extendText(first, 3, "def", 3));
    char* large = arena->copyText(big.data(), big.size());  // a block of its own
    // The small text is still the newest piece of the current block.
    ASSERT_TRUE(arena->extendText(first, 6, "gh", 2));
    char* later = arena->copyText("xyz", 3);
    EXPECT_FALSE(arena->extendText(first, 8, "!", 1));  // no longer the newest
    for (int i = 0; i < 5000; ++i) ASSERT_NE(arena->allocate(100), nullptr);
    EXPECT_STREQ(first, "abcdefgh");
    EXPECT_EQ(std::string(large), big);
    EXPECT_STREQ(later, "xyz");
    arena->release();
}

TEST(XmlArena, PiecesTakeOnlyTheirOwnAlignment) {
    XmlArena* arena = XmlArena::create();
    ASSERT_NE(arena, nullptr);
    // Texts are packed back to back, each right after the last one's NUL.
    char* a = arena->copyText("ab", 2);
    char* b = arena->copyText("cde", 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b, a + 3);
    // Other pieces start on their own alignment from any odd offset, across
    // the ends of blocks too.
    for (int i = 0; i < 20000; ++i) {
        const size_t align = size_t(1) << (i % 5);
        void* p = arena->allocate(static_cast<size_t>(1 + i % 37), align);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << "align " << align;
        ASSERT_NE(arena->copyText("x", i % 3), nullptr);
    }
    void* any = arena->allocate(24);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(any) % alignof(std::max_align_t), 0u);
    EXPECT_STREQ(a, "ab");
    EXPECT_STREQ(b, "cde");
    arena->release();
}

TEST(XmlArena, FrozenAttributesCopyOutOnTheFirstChange) {
    XmlArena* arena = XmlArena::create();
    ASSERT_NE(arena, nullptr);
    AttributeSet parsed;
    ASSERT_TRUE(parsed.addAttribute2("Id", 2, "1", 1));
    ASSERT_TRUE(parsed.addAttribute2("Kind", 4, "long value", 10));
    AttributeSet* set = AttributeSet::copyToArena(parsed, *arena);
    ASSERT_NE(set, nullptr);
    parsed.clear();
    EXPECT_EQ(set->numAttributes(), 2);
    ASSERT_TRUE(set->replaceAttrSmallerValue(1, "short"));
    set->toLowercaseNames();
    StringBuffer out;
    set->appendXml(out);
    EXPECT_STREQ(out.getString(), " id=\"1\" kind=\"short\"");
    // Reset keeps a changed set's heap storage; a frozen one has none.
    AttributeSet* other = AttributeSet::copyToArena(*set, *arena);
    ASSERT_NE(other, nullptr);
    for (AttributeSet* s : {set, other}) {
        s->reset();
        EXPECT_EQ(s->numAttributes(), 0);
        ASSERT_TRUE(s->addAttribute2("a", 1, "b", 1));
        EXPECT_EQ(s->numAttributes(), 1);
        // Sets in the arena are ended in place; leak checks see the heap.
        s->~AttributeSet();
    }
    arena->release();
}

TEST(XmlArena, MovedSubtreeOutlivesItsSourceDocument) {
    auto target = parse("<t><a>x</a></t>");
    TreeNode* item;
    {
        auto source = parse(kSource);
        item = source->root()->getChild(0);
        TreeInfo* detached = item->removeFromTree(false);
        ASSERT_NE(detached, nullptr);
        TreeInfo* own = item->getTreeInfo();
        ASSERT_TRUE(target->root()->appendChildTree(own));
        delete own;
    }
    EXPECT_EQ(writeXml(target->root(), true, true),
              "<t><a>x</a><item id=\"7\" kind=\"k&amp;q\">first text<leaf a=\"1\">leaf text</leaf></item></t>");
    EXPECT_EQ(item->getTreeInfo(), target->root()->getTreeInfo());
}

TEST(XmlArena, DetachedSubtreeWithHandleOutlivesItsDocument) {
    LogNull log;
    TreeNode* root = TreeNode::customParseString(kSource, log, true, false, false);
    ASSERT_NE(root, nullptr);
    TreeNode* leaf = root->getChild(0)->getChild(0);
    leaf->incTreeRefCount();
    // Nobody holds the old document: it goes here.
    EXPECT_EQ(leaf->removeFromTree(true), nullptr);
    XmlDoc survivor(leaf);
    EXPECT_EQ(content(leaf), "leaf text");
    EXPECT_EQ(attr(leaf, "a"), "1");
}

TEST(XmlArena, SwapsAcrossDocumentsOutliveTheOther) {
    auto keep = parse("<k><n x=\"kept\">kept text</n><m><m1/></m></k>");
    TreeNode* n = keep->root()->getChild(0);
    TreeNode* m = keep->root()->getChild(1);
    {
        auto other = parse(kSource);
        TreeNode* item = other->root()->getChild(0);
        ASSERT_TRUE(n->swapNode(*item));
        ASSERT_TRUE(m->swapTree(*item->getChild(0)));
        EXPECT_EQ(content(item), "kept text");
    }
    EXPECT_EQ(content(n), "first text");
    EXPECT_EQ(attr(n, "kind"), "k&q");
    EXPECT_EQ(writeXml(m, true, true), "<leaf a=\"1\">leaf text</leaf>");
}

TEST(XmlArena, EditsStartFromTheParsedPieces) {
    auto doc = parse("<r p=\"1\" q=\"2\">x<b/>y<b/>z</r>");
    TreeNode* r = doc->root();
    // Text joining the content after a child is separated by a space.
    EXPECT_EQ(content(r), "x y z");
    ASSERT_TRUE(r->appendTnContent(" & more"));
    EXPECT_EQ(content(r), "x y z &amp; more");
    ASSERT_TRUE(r->addAttribute2("s", 1, "3", 1, false, false));
    ASSERT_TRUE(r->removeAttribute("p"));
    EXPECT_EQ(writeXml(r, true, true), "<r q=\"2\" s=\"3\">x y z &amp; more<b/><b/></r>");

    // Wiping the parsed text leaves none behind in the node.
    auto other = parse("<r><k>secret</k></r>");
    TreeNode* k = other->root()->getChild(0);
    StringBuffer out;
    ASSERT_TRUE(k->transferTnContent_sc(out));
    EXPECT_STREQ(out.getString(), "secret");
    EXPECT_EQ(content(k), "");
}

// A document left as parsed is deleted with its arena, without a walk over
// its nodes; any piece a node below the root put on the heap must still be
// freed (the leak checker sees one that is not). Each case edits a parsed
// node below the root, or parses a heap piece of its own.
TEST(XmlArena, HeapPiecesOfParsedNodesGoWithTheirDocument) {
    const char* shape = "<r><a x=\" 1 \" y=\"2\">text</a><b>more</b></r>";
    struct Case {
        const char* source;
        void (*edit)(TreeNode& a, TreeNode& b);
    };
    auto none = [](TreeNode&, TreeNode&) {};
    LogNull log;
    const Case cases[] = {
        {"<r><a-tag-longer-than-the-inline-room/></r>", none},
        {"<r><a><![CDATA[raw <text>]]></a></r>", none},
        {"<r><a>before<c/>after</a></r>", none},
        {shape, [](TreeNode& a, TreeNode&) { a.setTnContentUtf8("new"); }},
        {shape, [](TreeNode& a, TreeNode&) { a.appendTnContent(" and more"); }},
        {shape, [](TreeNode&, TreeNode& b) { b.setTnContentUtf8(nullptr); }},
        {shape, [](TreeNode& a, TreeNode&) { a.setCdata(true); }},
        {shape, [](TreeNode& a, TreeNode& b) { b.cloneContent(a); }},
        {shape, [](TreeNode& a, TreeNode&) { a.setTnTag("a-tag-longer-than-the-inline-room"); }},
        {shape, [](TreeNode& a, TreeNode&) { a.addAttribute2("z", 1, "3", 1, false, false); }},
        {shape, [](TreeNode&, TreeNode& b) { b.addAttribute2("z", 1, "3", 1, false, false); }},
        {shape, [](TreeNode& a, TreeNode&) { a.updateAttribute2("x", 1, "4", 1, false, false); }},
        {shape, [](TreeNode& a, TreeNode&) { a.removeAttribute("y"); }},
        {shape, [](TreeNode& a, TreeNode&) { a.removeAllAttributes(); }},
        {shape, [](TreeNode& a, TreeNode& b) { b.copyAttributes(a); }},
        {shape,
         [](TreeNode& a, TreeNode&) {
             LogNull quiet;
             a.scrubXml("attrtrimends lowercaseattrs", quiet);
         }},
        {shape, [](TreeNode& a, TreeNode&) { TreeNode::createNode2(&a, "child", "heap node"); }},
        {shape, [](TreeNode& a, TreeNode& b) { a.swapTree(b); }},
        {shape, [](TreeNode& a, TreeNode&) { a.sortByTag(true, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        TreeNode* root = TreeNode::customParseString(c.source, log, true, false, false);
        ASSERT_NE(root, nullptr);
        TreeNode* a = root->getChild(0);
        ASSERT_NE(a, nullptr);
        TreeNode* b = root->getChild(1);
        c.edit(*a, b ? *b : *a);
        delete root->getTreeInfo();
    }
    // A node of another document swapped in brings its heap content.
    auto other = parse("<o>heap<p/>content</o>");
    auto doc = parse(shape);
    ASSERT_TRUE(doc->root()->getChild(0)->swapNode(*other->root()));
    EXPECT_EQ(content(doc->root()->getChild(0)), "heap content");
}

}  // namespace

// Large documents hand their full-size blocks on to later ones, in any
// thread: what a reused block held before must not show through.
TEST(XmlArena, FullSizeBlocksPassToLaterDocuments) {
    auto records = [](char tag, int n) {
        std::string text = "<r>";
        for (int i = 0; i < n; ++i)
            text += std::string("<") + tag + " i=\"" + std::to_string(i) + "\">text " + std::to_string(i * 7) + "</" +
                    tag + ">";
        return text + "</r>";
    };
    const size_t before = XmlArena::mappedBytesInUse();
    {
        const std::string text = records('a', 40000);
        auto doc = parse(text.c_str());
        EXPECT_GT(XmlArena::mappedBytesInUse(), before);
        EXPECT_EQ(writeXml(doc->root(), true, true), text);
    }
    EXPECT_EQ(XmlArena::mappedBytesInUse(), before);
    std::vector<std::thread> loaders;
    for (char tag : {'b', 'c', 'd', 'e'})
        loaders.emplace_back([&records, tag] {
            const std::string text = records(tag, 30000);
            for (int round = 0; round < 2; ++round) {
                auto doc = parse(text.c_str());
                EXPECT_EQ(writeXml(doc->root(), true, true), text);
            }
        });
    for (std::thread& t : loaders) t.join();
    EXPECT_EQ(XmlArena::mappedBytesInUse(), before);
}

// Past the full-size blocks kept as they are, freed ones are kept with their
// contents given up to the system: arenas of several threads that take
// them keep every byte they write, and the bytes held come back whole.
TEST(XmlArena, GivenUpBlocksKeepWhatLaterArenasWrite) {
    constexpr size_t kPiece = 200u << 10;  // ten to a full-size block
    constexpr size_t kPieces = 200;        // about 20 full-size blocks
    const size_t before = XmlArena::mappedBytesInUse();
    std::vector<std::thread> users;
    for (int who = 0; who < 4; ++who)
        users.emplace_back([who] {
            for (int round = 0; round < 3; ++round) {
                XmlArena* arena = XmlArena::create();
                ASSERT_NE(arena, nullptr);
                // Small pieces first, till blocks are full-size.
                for (int i = 0; i < 30000; ++i) ASSERT_NE(arena->allocate(100), nullptr);
                std::vector<unsigned char*> pieces;
                for (size_t i = 0; i < kPieces; ++i) {
                    auto* p = static_cast<unsigned char*>(arena->allocate(kPiece, 1));
                    ASSERT_NE(p, nullptr);
                    memset(p, static_cast<int>(who * 64 + round * 16 + i % 16), kPiece);
                    pieces.push_back(p);
                }
                for (size_t i = 0; i < kPieces; ++i) {
                    const unsigned char want = static_cast<unsigned char>(who * 64 + round * 16 + i % 16);
                    for (size_t at = 0; at < kPiece; at += 4096)
                        ASSERT_EQ(pieces[i][at], want) << "piece " << i << " at " << at;
                    ASSERT_EQ(pieces[i][kPiece - 1], want);
                }
                arena->release();
            }
        });
    for (std::thread& t : users) t.join();
    EXPECT_EQ(XmlArena::mappedBytesInUse(), before);
}

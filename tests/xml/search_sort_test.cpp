// Subtree searches, gathering, pruning, scrubbing and sorting of the node
// tree. Level-order searches and sorted orders are checked against python3's
// xml.etree on the same document.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "../support/ToolRunner.h"
#include "XmlDoc.h"
#include "core/DataBuffer.h"
#include "core/StringPair.h"
#include "xml/TreeNodeTraversal.h"
#include "TestPaths.h"

using lvtest::XmlDoc;

namespace {

// Both the library and the Python side read this one file, so index paths from the two can be
// compared directly.
const std::string kDocPath = std::string(LV_TEST_DATA_DIR) + "/xml/search_doc.xml";

// Reads the bytes unchanged: binary mode leaves line ends alone, and streambuf iterators do not
// skip whitespace. If the file cannot be opened, the result is an empty string.
std::string readDoc() {
    std::ifstream in(kDocPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The path of child indexes from root to node, as "0/2/1"; "none" for null.
std::string indexPath(const TreeNode* root, const TreeNode* node) {
    if (!node) return "none";
    std::string path;
    // Climbs from the node to the root and puts each index in front of those already found, so "1"
    // grows to "2/1" and then "0/2/1". The root itself gives an empty string.
    for (; node && node != root; node = node->getParent())
        path = std::to_string(node->getMyIndex()) + (path.empty() ? "" : "/") + path;
    return path;
}

// The python side: a level-order walk of the same file, printing the index
// path of the first element passing the test, or "none".
std::string pythonFirst(const std::string& test) {
    // ElementTree rejects undeclared prefixes and rewrites declared ones, so the colons are turned
    // into underscores before parsing and tag() restores them for the tests. text() is empty for
    // elements with children, and local() splits at the first colon only. The else belongs to the
    // while and runs only if no match broke out of the loop.
    return runPython(
        "import xml.etree.ElementTree as ET, fnmatch\n"
        "def parse(p):\n"
        "  return ET.fromstring(open(p).read().replace('ns:','ns_').replace('x:','x_')"
        ".replace('p:q:','p_q_'))\n"
        "root = parse('" +
        kDocPath +
        "')\n"
        "def tag(e): return e.tag.replace('ns_','ns:').replace('x_','x:').replace('p_q_','p:q:')\n"
        "def text(e): return (e.text or '').strip() if len(e) == 0 else ''\n"
        "def local(t, n): return t == n or (':' in t and t.split(':',1)[1] == n)\n"
        "q = [(root, '')]\n"
        "while q:\n"
        "  e, p = q.pop(0)\n"
        "  if " +
        test +
        ":\n"
        "    print(p or 'root'); break\n"
        "  q += [(c, (p + '/' if p else '') + str(i)) for i, c in enumerate(e)]\n"
        "else: print('none')\n");
}

// Drops the line end that Python's print adds, so the output can be compared with plain strings.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

}  // namespace

TEST(XmlSearch, LevelOrderSearchesAgreeWithPython) {
    // Trim mode corresponds to the strip() that the Python side applies to element text.
    XmlDoc doc(readDoc(), true);
    ASSERT_NE(doc.root(), nullptr);
    TreeNode* root = doc.root();
    // Pairs a search, wrapped in a function so that it runs only inside the loop, with a Python
    // condition on element e that must pick the same element.
    struct Case {
        const char* name;
        std::function<TreeNode*()> ours;
        const char* python;
    };
    // Patterns for values and content are case-sensitive, hence fnmatchcase. A missing attribute
    // must never match, so the Python conditions either test for its presence or fall back to a
    // value the pattern cannot match. A null tag stands for any tag.
    const Case cases[] = {
        {"tag price", [&] { return root->searchForTag(nullptr, "price"); }, "tag(e) == 'price'"},
        {"tag *:note", [&] { return root->searchForTag(nullptr, "*:note"); }, "local(tag(e), 'note')"},
        {"tag ns:note", [&] { return root->searchForTag(nullptr, "ns:note"); }, "tag(e) == 'ns:note'"},
        {"tag absent", [&] { return root->searchForTag(nullptr, "nothing"); }, "False"},
        {"attr lang any tag", [&] { return root->searchForAttribute(nullptr, nullptr, "lang", true, "*"); },
         "'lang' in e.attrib"},
        {"attr lang=f* on book", [&] { return root->searchForAttribute(nullptr, "book", "lang", true, "f*"); },
         "tag(e) == 'book' and fnmatch.fnmatchcase(e.get('lang', ''), 'f*') and 'lang' in e.attrib"},
        {"attr id=m* on *:mag", [&] { return root->searchForAttribute(nullptr, "*:mag", "id", true, "m*"); },
         "local(tag(e), 'mag') and fnmatch.fnmatchcase(e.get('id', '-'), 'm*')"},
        {"content price *0", [&] { return root->searchForMatchingNode(nullptr, "price", "*0"); },
         "tag(e) == 'price' and fnmatch.fnmatchcase(text(e), '*0')"},
        {"any content *ee*", [&] { return root->searchAllForMatchingNode(nullptr, "*ee*"); },
         "fnmatch.fnmatchcase(text(e), '*ee*') and len(e) == 0"},
        {"exact attr and content",
         [&] { return root->searchExactAttrAndContent(nullptr, "note", "lang", "de", "plain"); },
         "tag(e) == 'note' and e.get('lang') == 'de' and text(e) == 'plain'"},
    };
    // Only the first match is compared, so a case fails if the two sides walk the tree in
    // different orders, even when both find matching elements.
    for (const Case& c : cases) EXPECT_EQ(indexPath(root, c.ours()), trimmed(pythonFirst(c.python))) << c.name;
}

TEST(XmlSearch, AfterNodeAndWildcardPrefix) {
    XmlDoc doc("<root><a><c/></a><b/></root>", true);
    TreeNode* root = doc.root();
    TreeNode* a = root->getChild(0);
    TreeNode* c = a->getChild(0);
    EXPECT_EQ(root->searchForTag(nullptr, "c"), c);
    // Level order here is root, a, b, c. The search resumes behind the given node, so c is found
    // after a but not after itself, and a is not found again after b.
    EXPECT_EQ(root->searchForTag(a, "c"), c);
    EXPECT_EQ(root->searchForTag(c, "c"), nullptr);
    EXPECT_EQ(root->searchForTag(root->getChild(1), "a"), nullptr);

    XmlDoc other("<r><p:q:x/></r>", true);
    // The wildcard covers only what stands before the first colon. For p:q:x the rest is "q:x", so
    // "*:x" fails and "*:q:x" matches.
    EXPECT_EQ(other.root()->searchForTag(nullptr, "*:x"), nullptr);
    EXPECT_EQ(other.root()->searchForTag(nullptr, "*:q:x"), other.root()->getChild(0));
}

TEST(XmlSearch, DeepAndWideTreesNeedNoRecursion) {
    std::string deep = "<top>";
    // 200000 nested elements, enough that one stack frame per level would risk exhausting an
    // ordinary stack in the parse, search, gathering, pruning or release of the tree.
    const int depth = 200000;
    for (int i = 0; i < depth; ++i) deep += "<d>";
    deep += "<leaf>x</leaf>";
    for (int i = 0; i < depth; ++i) deep += "</d>";
    deep += "</top>";
    XmlDoc doc(deep, true);
    ASSERT_NE(doc.root(), nullptr);
    TreeNode* leaf = doc.root()->searchForTag(nullptr, "leaf");
    ASSERT_NE(leaf, nullptr);
    StringBuffer text;
    LogNull log;
    doc.root()->accumulateTagContent("*", text, nullptr, log);
    EXPECT_STREQ(text.getString(), "x");
    int count = 0;
    doc.root()->pruneTag("d", count, log);
    // The outermost d is removed with everything below it, so the nested ones are not counted
    // separately.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(doc.root()->getNumChildren(), 0);
}

TEST(XmlGather, TextGatheringOrderSpacesAndSkips) {
    XmlDoc doc("<root>r<a>a<c>c</c></a><b>b</b></root>", true);
    StringBuffer out;
    LogNull log;
    doc.root()->accumulateTagContent("*", out, nullptr, log);
    // Parents come before their children and each subtree is finished before the next sibling, so
    // c precedes b. The _bf variant goes level by level and gives "r a b c".
    EXPECT_STREQ(out.getString(), "r a c b");
    out.clear();
    doc.root()->accumulateTagContent_bf("", out, nullptr, log);
    EXPECT_STREQ(out.getString(), "r a b c");
    out.clear();
    // The skip list separates tags with a bar. Skipping root still keeps the text of root itself
    // and leaves out what is below it.
    doc.root()->accumulateTagContent("*", out, "x|root", log);
    EXPECT_STREQ(out.getString(), "r");
    out.clear();
    doc.root()->accumulateTagContent(" c ", out, nullptr, log);
    EXPECT_STREQ(out.getString(), "c");
    out.clear();
    // The option lives in the log object and affects later calls made with it, which is why this
    // case comes last.
    log.m_uncommonOptions.append("AccumNoAddSpace");
    doc.root()->accumulateTagContent("*", out, nullptr, log);
    EXPECT_STREQ(out.getString(), "racb");
}

TEST(XmlGather, Base64ContentWithExternalBuffers) {
    // "aGVsbG8=" is base64 of "hello" (RFC 4648 alphabet), eight characters.
    XmlDoc doc("<r><p src=\"ext\">2</p><q src=\"ext\">aGVsbG8=</q><s>IQ==</s></r>", true);
    ExtPtrArray external;
    // The array owns the heap buffers appended below and releases them with itself.
    external.setOwnsObjects(true);
    for (const char* text : {"zero", "one", "two"}) {
        DataBuffer* b = DataBuffer::createNewObject();
        b->append(text, static_cast<uint32_t>(strlen(text)));
        external.appendObject(b);
    }
    DataBuffer out;
    ASSERT_TRUE(doc.root()->accumulateBase64Content(out, &external));
    // Pointer and size are passed together, since the decoded bytes need not end in a zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), "twohello!");
}

TEST(XmlEdit, PruneAndScrub) {
    LogNull log;
    XmlDoc doc("<r a=\"1\"><x a=\"2\" b=\"3\"><x/></x><y><x/></y><z b=\"4\"/></r>", true);
    int count = 0;
    doc.root()->pruneTag("x", count, log);
    // The first x takes its nested x along and counts once; the x below y is the second.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(lvtest::writeXml(doc.root(), true, true), "<r a=\"1\"><y/><z b=\"4\"/></r>");
    // The counter is reset between calls so that each result stands for one call only.
    count = 0;
    doc.root()->pruneAttribute("b", count, log);
    // The b that belonged to x went away with that element, so only the one on z is left to
    // remove.
    EXPECT_EQ(count, 1);

    XmlDoc messy("<R A=\" v \"> \t two  words\x01 </R>", false);
    // Removes the control character 01 but leaves the tab and all spaces, and does not touch the
    // attribute value.
    messy.root()->scrubXml("RemoveCtrl", log);
    EXPECT_EQ(lvtest::content(messy.root()), " \t two  words ");
    EXPECT_EQ(lvtest::attr(messy.root(), "A"), " v ");
    // Options may be separated by commas or spaces, and their letter case may vary. Trimming
    // inside reduces the two spaces between the words to one.
    messy.root()->scrubXml("contentTrimEnds,contentTrimInside attrtrimends lowercaseattrs lowercasetags", log);
    EXPECT_EQ(lvtest::content(messy.root()), "two words");
    // The name has to be looked up in lower case now, because the same call also renamed the
    // attribute.
    EXPECT_EQ(lvtest::attr(messy.root(), "a"), "v");
    EXPECT_STREQ(messy.root()->getTag(), "r");
}

TEST(XmlSearch, SignatureRecognition) {
    LogNull log;
    // A Signature element needs both SignedInfo and SignatureValue under its own prefix, so p:
    // children below an unprefixed Signature do not count. AuthSignature is accepted with prefixed
    // children, and a tag with two colons is rejected.
    const struct {
        const char* xml;
        bool expected;
    } cases[] = {
        {"<ds:Signature><ds:SignedInfo/><ds:SignatureValue/></ds:Signature>", true},
        {"<Signature><SignedInfo/><SignatureValue/></Signature>", true},
        {"<Signature><p:SignedInfo/><p:SignatureValue/></Signature>", false},
        {"<AuthSignature><p:SignedInfo/><p:SignatureValue/></AuthSignature>", true},
        {"<Signature><SignedInfo/></Signature>", false},
        {"<a:b:Signature><SignedInfo/><SignatureValue/></a:b:Signature>", false},
    };
    for (const auto& c : cases) {
        XmlDoc doc(c.xml, true);
        EXPECT_EQ(doc.root()->isXmlDSig(log), c.expected) << c.xml;
    }
}

TEST(XmlEdit, InsertAscendingKeepsOrder) {
    XmlDoc doc("<r><a/><c/></r>", true);
    TreeNode* b = doc.root()->insertAscending("b", "2");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getMyIndex(), 1);
    // Children with equal tags are ordered by content, so b with "1" goes in front of the b with
    // "2" and takes over index 1.
    TreeNode* b1 = doc.root()->insertAscending("b", "1");
    EXPECT_EQ(b1->getMyIndex(), 1);
    EXPECT_EQ(lvtest::writeXml(doc.root(), true, true), "<r><a/><b>1</b><b>2</b><c/></r>");
    StringPair pair("k", "v");
    // Neither existing b carries k="v", so a new one is made behind them at index 3. The same call
    // again then finds that node instead of adding another. With a null pair the tag alone is
    // enough to match.
    TreeNode* made = doc.root()->checkInsertAscending("b", &pair);
    EXPECT_EQ(made->getMyIndex(), 3);
    EXPECT_EQ(doc.root()->checkInsertAscending("b", &pair), made);
    EXPECT_EQ(doc.root()->checkInsertAscending("a", nullptr), doc.root()->getChild(0));
}

namespace {

// Lists the children in order, separated by commas: their tags if attr is null, otherwise the
// values of that attribute. This is the form that ','.join prints on the Python side.
std::string childKeys(const TreeNode* node, const char* attr) {
    std::string keys;
    for (int i = 0; i < node->getNumChildren(); ++i) {
        if (i) keys += ",";
        keys += attr ? lvtest::attr(node->getChild(i), attr) : node->getChild(i)->getTag();
    }
    return keys;
}

}  // namespace

TEST(XmlSort, SortedOrdersAgreeWithPython) {
    // Mixed case and numbers are chosen so that the orders differ. By tag, case-sensitive order
    // starts Charlie, Delta, alpha, while ignoring case starts alpha, bravo. By v, text order is
    // -3, 10, 2, 9 and numeric order is -3, 2, 9, 10.
    const std::string xml =
        "<r><Delta v=\"10\" s=\"b\">q</Delta><alpha v=\"9\" s=\"C\">Z</alpha>"
        "<Charlie v=\"2\" s=\"a\">x</Charlie><bravo v=\"-3\" s=\"D\">Y</bravo></r>";
    // The document is pasted into a single-quoted Python literal, so it must contain no single
    // quote and no line break. The expression has to yield strings, which is why integer results
    // are wrapped in str().
    auto python = [&](const std::string& sortExpr) {
        return trimmed(runPython("import xml.etree.ElementTree as ET\nr = ET.fromstring('" + xml +
                                 "')\nprint(','.join(" + sortExpr + "))\n"));
    };
    struct Case {
        const char* name;
        std::function<void(TreeNode*)> sort;
        const char* key;
        const char* python;
    };
    // The first flag of the text sorts means ascending and the second means ignoring case. The
    // only flag of sortByAttributeInt means largest first.
    const Case cases[] = {
        {"tag asc", [](TreeNode* n) { n->sortByTag(true, false); }, nullptr, "sorted(e.tag for e in r)"},
        {"tag desc nocase", [](TreeNode* n) { n->sortByTag(false, true); }, nullptr,
         "sorted((e.tag for e in r), key=str.lower, reverse=True)"},
        {"content nocase", [](TreeNode* n) { n->sortByContent(true, true); }, nullptr,
         "[e.tag for e in sorted(r, key=lambda e: e.text.lower())]"},
        {"attr text", [](TreeNode* n) { n->sortByAttribute("v", true, false); }, "v", "sorted(e.get('v') for e in r)"},
        {"attr int smallest", [](TreeNode* n) { n->sortByAttributeInt("v", false); }, "v",
         "[str(x) for x in sorted(int(e.get('v')) for e in r)]"},
        {"attr int largest", [](TreeNode* n) { n->sortByAttributeInt("v", true); }, "v",
         "[str(x) for x in sorted((int(e.get('v')) for e in r), reverse=True)]"},
        {"attr nocase desc", [](TreeNode* n) { n->sortByAttribute("s", false, true); }, "s",
         "sorted((e.get('s') for e in r), key=str.lower, reverse=True)"},
    };
    for (const Case& c : cases) {
        // Each case parses the document anew, so no sort starts from the order left by the one
        // before.
        XmlDoc doc(xml, true);
        c.sort(doc.root());
        EXPECT_EQ(childKeys(doc.root(), c.key), python(c.python)) << c.name;
        // The sibling links follow the new order.
        const TreeNode* first = doc.root()->getFirstChild();
        EXPECT_EQ(first->getNextSibling(), doc.root()->getChild(1)) << c.name;
        // There are four children, so the one before the last is at index 2.
        EXPECT_EQ(doc.root()->getLastChild()->getPrevSibling(), doc.root()->getChild(2)) << c.name;
    }
}

TEST(XmlSort, RecordSorts) {
    const std::string xml =
        "<r><rec id=\"1\"><n k=\"b\">10</n></rec><rec id=\"2\"><n k=\"a\">9</n></rec>"
        "<rec id=\"3\"><n k=\"c\">100</n></rec></r>";
    struct Case {
        std::function<void(TreeNode*)> sort;
        const char* expected;
    } cases[] = {
        {[](TreeNode* n) { n->sortRecordsByContent("n", true, false); }, "1,3,2"},
        {[](TreeNode* n) { n->sortRecordsByContentInt("n", true); }, "2,1,3"},
        {[](TreeNode* n) { n->sortRecordsByContentInt("*:n", false); }, "3,1,2"},
        {[](TreeNode* n) { n->sortRecordsByAttribute("n", "k", true, false); }, "2,1,3"},
    };
    // Contents 10, 9 and 100 give "10", "100", "9" as text, hence ids 1,3,2, but 9, 10, 100 as
    // numbers, hence 2,1,3. Here true means ascending for the integer sort too, and "*:n" also
    // matches an n without a prefix.
    for (const Case& c : cases) {
        XmlDoc doc(xml, true);
        c.sort(doc.root());
        EXPECT_EQ(childKeys(doc.root(), "id"), c.expected);
    }
}

TEST(XmlSearch, NextMatchingRecord) {
    XmlDoc doc("<r><rec><n>a1</n></rec><rec><m/><n>b2</n></rec><rec><n>b3</n></rec></r>", true);
    TreeNode* first = doc.root()->getChild(0);
    // The search looks at the siblings behind the record it is called on. In the second record n
    // is not the first child and must still be found.
    EXPECT_EQ(first->nextMatchingRecord("n", "b*"), doc.root()->getChild(1));
    // The second record also has an n, but "b2" does not fit the pattern, so the search goes on to
    // the third.
    EXPECT_EQ(first->nextMatchingRecord("n", "*3"), doc.root()->getChild(2));
    EXPECT_EQ(first->nextMatchingRecord("n", "z*"), nullptr);
}

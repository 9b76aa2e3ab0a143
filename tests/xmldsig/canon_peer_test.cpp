// Canonical forms of a table of documents against the canonicalizers of
// libxml2 (xmllint) and lxml, run on the same bytes.
#include <gtest/gtest.h>

#include "XmlDsigTestUtil.h"

using xmldsigtest::canon;
using xmldsigtest::lxmlCanon;
using xmldsigtest::xmllintCanon;

namespace {

// Canonicalizes a table of XML documents in memory and compares each result, byte for byte, with
// what another canonicalizer makes of the same text. A document's text goes to canon directly and,
// through a file in the fixture's temporary directory, to xmllint or lxml. The xmllint test keeps
// comments and runs three modes; the lxml tests cover dropped comments, prefix lists and subtrees
// picked by Id. Two cases at the end stand outside the fixture, since their expected forms are
// fixed strings, one of them first confirmed by Python's ElementTree.
struct Doc {
    const char* name;
    const char* text;
};

// Each document stresses one family of rules; together they cover the
// namespace axis, attribute order and values, text and the prolog.
const Doc kDocs[] = {
    {"ns-redeclare",
     "<a:r xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" xmlns=\"urn:d\"><x xmlns:a=\"urn:a\"><b:y xmlns=\"\">t</b:y>"
     "<z xmlns:a=\"urn:a2\" a:k=\"1\"/></x><e xmlns=\"urn:d\"/><n xmlns=\"\"><m xmlns=\"\"/></n></a:r>"},
    {"ns-unused-and-sibling",
     "<r xmlns:u=\"urn:u\" xmlns:v=\"urn:v\"><c1><u:x/></c1><c2><u:y v:a=\"2\"/></c2><c3 xmlns:u=\"urn:u\"/></r>"},
    {"attr-order",
     "<r xmlns=\"urn:z\" xmlns:b=\"http://b\" xmlns:a=\"http://a\" xmlns:c=\"urn:c\"><e c:x=\"1\" plain=\"2\" "
     "a:y=\"3\" b:y=\"4\" xml:lang=\"en\" a:a=\"5\" xml:space=\"preserve\" Z=\"6\"/></r>"},
    {"xml-attrs",
     "<r xml:lang=\"fr\" xml:base=\"http://e/\"><c xml:lang=\"de\" xml:id=\"i1\"><d xml:space=\"preserve\"> x "
     "</d></c></r>"},
    {"dtd-defaults-types",
     "<!DOCTYPE r [\n<!ATTLIST e def CDATA \"d v\" fix CDATA #FIXED 'f' imp CDATA #IMPLIED tok NMTOKENS "
     "#IMPLIED>\n<!ATTLIST e kind (a|b) \"a\" id ID #IMPLIED>\n<!ELEMENT r ANY>\n]>\n<r><e tok=\"  a   b  \" "
     "id=\" x1 \"/><e def=\"own\" kind=\" b \"/></r>"},
    {"dtd-first-binding",
     "<!DOCTYPE r [<!-- ]> > --><!ENTITY e \"first\"><!ENTITY e \"second\"><!ATTLIST r a CDATA \"1\">"
     "<!ATTLIST r a CDATA \"2\" b CDATA \"3\"><?pi in subset?>]><r>&e;</r>"},
    {"entities",
     "<!DOCTYPE r [<!ENTITY one \"1 &amp; &lt;one&gt;\"><!ENTITY two \"&one;+&one;\">"
     "<!ENTITY sq 'single \"q\"'>]>\n<r a=\"&two;|&sq;\">&two;|&sq;|&#x3E;&#60;&#38;&#34;&#39;"
     "&quot;&apos;</r>"},
    {"entities-with-markup",
     "<!DOCTYPE r [<!ENTITY t \"text &amp; more\"><!ENTITY m \"<b xmlns:p='urn:p' p:k='v' a=' x '>&t;<!-- in "
     "--><?pi d?><![CDATA[<c>]]>&#38;#60;</b>\"><!ENTITY outer \"[&m;|<i/>]\">]>\n"
     "<r xmlns=\"urn:d\">&outer;<e>&m;</e>&t;</r>"},
    {"cdata", "<r><![CDATA[<a> & b ]] > ]]]]><![CDATA[>\r\nline]]>t<![CDATA[]]></r>"},
    {"pis-comments-outside",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- before -->\n<?pi   data  here ?>\n<?empty   ?>\n<r><!-- "
     "in --><?inner x?></r>\n<!--after-->\n<?tail?>\n"},
    {"crlf-and-whitespace", "\r\n<r\r\n a=\"x\r\ny\tz\"\r\n>\r\n line1\r\n line2\rline3 <c>\t</c>\r\n</r>\r\n"},
    {"char-refs-attr",
     "<r a=\"&#9;&#10;&#13;&#32;&#x20;&lt;&gt;&amp;&quot;&apos;\" b='\"' c=\"&#x10FFFF;&#xE9;\">&#13;&#x9;"
     "&#xA;</r>"},
    {"non-ascii",
     "<\xC3\xA9l\xC3\xA9ment xmlns:\xE6\x97\xA5=\"urn:x\" \xE6\x97\xA5:\xC3\xA9=\"\xF0\x9F\x98\x80\" "
     "\xC3\xA0=\"\xE2\x82\xAC\">\xE2\x80\x8B\xC3\xBF\xF0\x9F\x98\x80</\xC3\xA9l\xC3\xA9ment>"},
    {"bom-and-empty-ns", "\xEF\xBB\xBF<r xmlns=\"\"><a xmlns=\"urn:x\"><b xmlns=\"\"><c/></b></a></r>"},
};

// Googletest builds a new fixture object for each test, so every test gets its own TempDir. A
// fatal failure in SetUp keeps the test body from running without a directory.
class XmlCanonPeers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }
    // The file is named after the document, so names in the table must stay distinct or one
    // document would overwrite another. A failed write is recorded with EXPECT, because ASSERT
    // cannot be used in a function that returns a value; the name is returned either way.
    std::string write(const Doc& d) {
        const std::string file = std::string(d.name) + ".xml";
        EXPECT_TRUE(dir.write(file, d.text));
        return file;
    }
    TempDir dir;
};

}  // namespace

TEST_F(XmlCanonPeers, WholeDocumentsMatchXmllint) {
    for (const Doc& d : kDocs) {
        SCOPED_TRACE(d.name);
        const std::string file = write(d);
        // Each canonicalization mode is paired with the xmllint switch that selects the same
        // algorithm, so a new mode needs both halves.
        const struct {
            int mode;
            const char* option;
        } modes[] = {{XML_CANON_C14N, "--c14n"}, {XML_CANON_EXCL_C14N, "--exc-c14n"}, {XML_CANON_C14N11, "--c14n11"}};
        for (const auto& m : modes) {
            SCOPED_TRACE(m.option);
            const std::string expected = xmllintCanon(dir, file, m.option);
            // The helper reports a failed run as this marker text. Stopping here keeps the marker
            // from being compared with canonical output as if it were the peer's answer.
            ASSERT_NE("(failed)", expected);
            // The last argument keeps comments, matching what xmllint writes in these modes.
            auto ours = canon(d.text, m.mode, true);
            ASSERT_TRUE(ours.ok);
            EXPECT_EQ(expected, ours.out);
        }
    }
}

TEST_F(XmlCanonPeers, WithoutCommentsAndPrefixListsMatchLxml) {
    for (const Doc& d : kDocs) {
        SCOPED_TRACE(d.name);
        const std::string file = write(d);
        // Comments are dropped in both rounds, which complements the xmllint test, where they are
        // kept.
        for (bool exclusive : {false, true}) {
            SCOPED_TRACE(exclusive ? "exclusive" : "inclusive");
            auto ours = canon(d.text, exclusive ? XML_CANON_EXCL_C14N : XML_CANON_C14N, false);
            ASSERT_TRUE(ours.ok);
            EXPECT_EQ(lxmlCanon(dir, file, exclusive, false), ours.out);
        }
    }
    // The prefix list renders its prefixes where they are in scope, used or
    // not.
    const Doc withList[] = {kDocs[0], kDocs[1], kDocs[2]};
    // The documents are taken by position, so a new entry ahead of them in kDocs changes what is
    // tested here. The lists suit their declarations: u and v are declared in the second document,
    // a, b and c in the third. A list may also name a prefix that a document never declares, such
    // as u with the first one.
    for (const Doc& d : withList) {
        const std::string file = write(d);
        for (const char* list : {"u", "v u", "b", "a", "a b c"}) {
            SCOPED_TRACE(std::string(d.name) + " [" + list + "]");
            // The null Id selects the whole document, so that the list can be passed after it.
            // With "u" and the second document, xmlns:u is rendered on the root r, although u:x
            // inside c1 is the first element to use it.
            auto ours = canon(d.text, XML_CANON_EXCL_C14N, true, nullptr, list);
            ASSERT_TRUE(ours.ok);
            EXPECT_EQ(lxmlCanon(dir, file, true, true, list), ours.out);
        }
    }
}

TEST_F(XmlCanonPeers, FragmentsByIdMatchLxmlSubtrees) {
    // The three targets spell the attribute Id, ID and id, and each needs context from its
    // ancestors. For "two", the exclusive form puts xmlns="urn:d" on c and xmlns:p="urn:p2" on
    // p:u, where each is first used. The inclusive form puts both on c, together with xmlns:q and
    // the inherited xml:lang. "three" removes the default namespace, which its child f declares
    // again.
    const Doc doc = {"fragments",
                     "<!DOCTYPE r [<!ATTLIST s d CDATA \"dv\">]>\n<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" "
                     "xmlns:q=\"urn:q\" xml:lang=\"en\"><!-- c --><p:a Id=\"one\" q:k=\"v\"><s/><p:t>x<!-- in --"
                     "></p:t></p:a><b xmlns:p=\"urn:p2\"><c ID=\"two\"><p:u/><?pi d?></c></b>"
                     "<e xmlns=\"\" id=\"three\"><f xmlns=\"urn:d\"/></e></r>"};
    const std::string file = write(doc);
    // Three Ids, two modes and two comment settings give twelve comparisons against the one file
    // written above.
    for (const char* id : {"one", "two", "three"})
        for (bool exclusive : {false, true})
            for (bool comments : {false, true}) {
                SCOPED_TRACE(std::string(id) + (exclusive ? " exclusive" : " inclusive") +
                             (comments ? " comments" : ""));
                auto ours = canon(doc.text, exclusive ? XML_CANON_EXCL_C14N : XML_CANON_C14N, comments, id);
                ASSERT_TRUE(ours.ok);
                EXPECT_EQ(lxmlCanon(dir, file, exclusive, comments, "", id), ours.out);
            }
}

// A CR that an entity's replacement text holds came from a character
// reference, so it is a character, not a line end. libxml2 reads it as a
// line end; expat (ElementTree) agrees with the rule.
TEST(XmlCanonEntities, CarriageReturnFromEntityIsACharacter) {
    const std::string doc = "<!DOCTYPE r [<!ENTITY cr \"a&#13;b\">]><r a=\"&cr;\">&cr;</r>";
    const std::string expected = runPython(
        "import sys, xml.etree.ElementTree as ET\n"
        "sys.stdout.write(ET.canonicalize('<!DOCTYPE r [<!ENTITY cr \"a&#13;b\">]><r a=\"&cr;\">&cr;</r>'))");
    // Checking the peer's answer against a literal first separates a change in Python's output
    // from an error in ours. In the attribute the carriage return is normalized to a space; in the
    // text it stays and is written as a character reference.
    ASSERT_EQ("<r a=\"a b\">a&#xD;b</r>", expected);
    auto ours = canon(doc, XML_CANON_C14N, false);
    ASSERT_TRUE(ours.ok);
    EXPECT_EQ(expected, ours.out);
}

// "#default" in a prefix list names the default namespace (Exclusive XML
// Canonicalization 1.0, section 3): it is rendered where it is in scope
// even on an element that does not use it. libxml2 takes the token as a
// prefix name, so the expected form is written out here.
TEST(XmlCanonPrefixList, DefaultToken) {
    const std::string doc = "<a:r xmlns:a=\"urn:a\" xmlns=\"urn:d\"><a:x><y/></a:x></a:r>";
    auto ours = canon(doc, XML_CANON_EXCL_C14N, false, nullptr, "#default");
    ASSERT_TRUE(ours.ok);
    // The root has the prefix a and does not use the default namespace, yet the token makes it
    // render there. The default declaration sorts ahead of xmlns:a, and y need not repeat it.
    EXPECT_EQ("<a:r xmlns=\"urn:d\" xmlns:a=\"urn:a\"><a:x><y></y></a:x></a:r>", ours.out);
    auto without = canon(doc, XML_CANON_EXCL_C14N, false);
    // Without the list the default declaration moves down to y, the first element with an
    // unprefixed name.
    EXPECT_EQ("<a:r xmlns:a=\"urn:a\"><a:x><y xmlns=\"urn:d\"></y></a:x></a:r>", without.out);
}

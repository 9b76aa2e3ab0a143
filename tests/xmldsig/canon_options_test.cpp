// The canonicalizer's selection and options: fragments by offset, by Id and
// by the authenticate attribute, C14N 1.1's inherited xml: attributes, the
// attribute-sorting option, and the failures a caller must see.
#include <gtest/gtest.h>

#include "XmlDsigTestUtil.h"
#include "lumvek/LvSettings.h"

using xmldsigtest::canon;
using xmldsigtest::CanonResult;

namespace {

// Unlike canon(), this takes a canonicalizer the test has already configured, and it can pass a
// start offset. Options the test leaves alone keep their defaults.
CanonResult run(XmlCanon& c, const std::string& doc, const char* id, unsigned offset, lvtest::RecordingLog& log) {
    StringBuffer in, out;
    in.appendN(doc.data(), (unsigned)doc.size());
    const bool ok = c.xmlCanonicalize(in, id, offset, out, log);
    return {ok, std::string(out.getString(), out.getSize())};
}

}  // namespace

TEST(XmlCanonSelect, ByOffsetTakesTheFirstElementAtOrAfterIt) {
    const std::string doc = "<r xmlns:p=\"urn:p\"><a>1</a><p:b x=\"y\">2</p:b><c/></r>";
    const unsigned at = (unsigned)doc.find("<p:b");
    // The second offset, two characters earlier, points at the "a" inside the end tag </a>. The
    // search must move past the rest of that tag and still land on p:b.
    for (unsigned offset : {at, at - 2}) {
        XmlCanon c;
        lvtest::RecordingLog log;
        auto r = run(c, doc, nullptr, offset, log);
        ASSERT_TRUE(r.ok) << log.all();
        // The declaration of p stands on the root, outside the selection, but the element uses the
        // prefix, so the fragment has to bring it along.
        EXPECT_EQ("<p:b xmlns:p=\"urn:p\" x=\"y\">2</p:b>", r.out);
    }
    XmlCanon c;
    lvtest::RecordingLog log;
    auto r = run(c, doc, nullptr, (unsigned)doc.find("<c/>"), log);
    // An empty-element tag is written as a start and end pair. The element does not use p, and
    // with the default options its declaration is not expected here.
    EXPECT_EQ("<c></c>", r.out);
}

TEST(XmlCanonSelect, IdRulesAndFailures) {
    const std::string doc =
        "<r><a wsu:Id=\"k1\" xmlns:wsu=\"urn:w\">A</a><b ID=\" k2\">B</b><c AssertionID=\"k3\"/></r>";
    const struct {
        const char* id;
        bool ok;
        const char* out;
    } cases[] = {
        {"k1", true, "<a xmlns:wsu=\"urn:w\" wsu:Id=\"k1\">A</a>"},
        {" k2", true, "<b ID=\" k2\">B</b>"},  // compared exactly, blanks included
        {"k2", false, ""},
        {"k3", true, "<c AssertionID=\"k3\"></c>"},
        {"  ", true, "<r><a xmlns:wsu=\"urn:w\" wsu:Id=\"k1\">A</a><b ID=\" k2\">B</b><c AssertionID=\"k3\"></c></r>"},
    };
    // The attribute counts by its local name, so wsu:Id matches as well as ID and AssertionID. The
    // value " k2" is found only with its leading blank; "k2" fails with empty output. An id of
    // blanks alone selects the whole document. In the first case the namespace declaration moves
    // ahead of the attribute, as canonical form demands.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id);
        lvtest::RecordingLog log;
        auto r = canon(doc, XML_CANON_C14N, false, k.id, nullptr, &log);
        EXPECT_EQ(k.ok, r.ok);
        EXPECT_EQ(k.out, r.out);
        if (!k.ok) {
            EXPECT_TRUE(log.hasError("Fragment Id was not found."));
        }
    }
}

// Two elements with one Id make the choice ambiguous (a wrapped copy of
// signed content): the call fails whichever comes first or nests.
TEST(XmlCanonSelect, DuplicateIdFails) {
    // The documents cover siblings, an element nested in its namesake and a copy deeper in another
    // branch. Id, id and ID count as the same attribute. The duplicate comes after the first match
    // each time, so the canonicalizer cannot stop once it has found one.
    for (const char* doc : {"<r><a Id=\"x\">1</a><b Id=\"x\">2</b></r>", "<r><a Id=\"x\"><b id=\"x\"/></a></r>",
                            "<r><a Id=\"x\"/><w><b ID=\"x\">evil</b></w></r>"}) {
        SCOPED_TRACE(doc);
        lvtest::RecordingLog log;
        auto r = canon(doc, XML_CANON_EXCL_C14N, false, "x", nullptr, &log);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(log.hasError("More than one element carries the fragment Id.")) << log.all();
    }
}

TEST(XmlCanonSelect, UndefinedEntityAfterTheFragmentFails) {
    lvtest::RecordingLog log;
    // The fragment is complete before the bad reference is reached, yet the call must fail: the
    // rest of the document is still read. The log names the entity without its ampersand and
    // semicolon.
    auto r = canon("<r><a Id=\"x\">1</a><b>&undefined;</b></r>", XML_CANON_C14N, false, "x", nullptr, &log);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(log.hasError("No entity definition found"));
    EXPECT_EQ("undefined", log.valueOf("entityName"));
}

TEST(XmlCanonSelect, AuthenticateSeriesConcatenates) {
    const std::string doc =
        "<r><a authenticate=\"true\">1</a><b/><c x:authenticate=\"true\" xmlns:x=\"urn:x\">2</c>"
        "<d authenticate=\"false\"/></r>";
    XmlCanon c;
    c.m_mode = XML_CANON_C14N;
    c.m_authenticateOnly = true;
    std::string all;
    int calls = 0;
    // Each pass asks for the next marked element. Index 0 yields a, index 1 yields c, whose
    // attribute is matched in spite of its prefix, and index 2 finds nothing, since d says
    // "false". That failure ends the loop; the limit of 100 only keeps a canonicalizer that never
    // fails from looping forever.
    for (int i = 0; i < 100; ++i) {
        c.m_authenticateIndex = i;
        // The same canonicalizer serves all passes and carries this state, so it is set anew
        // before each one.
        c.m_authenticateSeen = 0;
        lvtest::RecordingLog log;
        auto r = run(c, doc, "any", 0, log);
        if (!r.ok) break;
        all += r.out;
        ++calls;
    }
    EXPECT_EQ(2, calls);
    EXPECT_EQ("<a authenticate=\"true\">1</a><c xmlns:x=\"urn:x\" x:authenticate=\"true\">2</c>", all);
}

// C14N 1.1 carries xml:lang and xml:space onto a fragment and leaves xml:id
// behind; an inherited xml:base would need joining and is refused. 1.0 as
// this library renders fragments carries none of them.
TEST(XmlCanonSelect, C14n11InheritsXmlAttributes) {
    const std::string doc =
        "<r xml:lang=\"en\" xml:space=\"preserve\" xml:id=\"top\"><m xml:lang=\"fr\"><f Id=\"s\" a=\"1\"/></m></r>";
    auto v11 = canon(doc, XML_CANON_C14N11, false, "s");
    ASSERT_TRUE(v11.ok);
    // The nearest ancestor wins: xml:lang is "fr" from m, not "en" from r, while xml:space comes
    // from r. Attributes without a namespace sort first, and "Id" precedes "a" because capitals
    // have lower code points.
    EXPECT_EQ("<f Id=\"s\" a=\"1\" xml:lang=\"fr\" xml:space=\"preserve\"></f>", v11.out);
    // 1.0 takes every xml:* attribute of the ancestors, xml:id too; the
    // exclusive form none.
    auto v10 = canon(doc, XML_CANON_C14N, false, "s");
    EXPECT_EQ("<f Id=\"s\" a=\"1\" xml:id=\"top\" xml:lang=\"fr\" xml:space=\"preserve\"></f>", v10.out);
    auto exc = canon(doc, XML_CANON_EXCL_C14N, false, "s");
    EXPECT_EQ("<f Id=\"s\" a=\"1\"></f>", exc.out);

    lvtest::RecordingLog log;
    auto base = canon("<r xml:base=\"http://e/d/\"><f Id=\"s\"/></r>", XML_CANON_C14N11, false, "s", nullptr, &log);
    EXPECT_FALSE(base.ok);
    EXPECT_TRUE(log.hasError("xml:base"));

    lvtest::RecordingLog log20;
    // An unsupported mode has to be refused with an error and not rendered as one of the other
    // forms.
    EXPECT_FALSE(canon("<r/>", XML_CANON_C14N20, false, nullptr, nullptr, &log20).ok);
    EXPECT_TRUE(log20.hasError("not supported"));
}

TEST(XmlCanonOptions, SortingBugAndNamespaceRendering) {
    const std::string doc = "<r xmlns:b=\"urn:a\" xmlns:a=\"urn:b\"><e a:x=\"1\" b:y=\"2\" Z=\"3\"/></r>";
    // The prefixes are crossed with their URIs to tell the two sort keys apart. Declarations sort
    // by prefix, so a comes before b. Attributes sort by namespace URI, so b:y (urn:a) comes
    // before a:x (urn:b), and Z, with no namespace, leads.
    auto normal = canon(doc, XML_CANON_C14N, false);
    EXPECT_EQ("<r xmlns:a=\"urn:b\" xmlns:b=\"urn:a\"><e Z=\"3\" b:y=\"2\" a:x=\"1\"></e></r>", normal.out);

    XmlCanon c;
    c.m_mode = XML_CANON_C14N;
    // With this option a:x comes before b:y, the order of the names as written and not of their
    // URIs. The declarations stay as they were.
    c.m_attrSortingBug = true;
    lvtest::RecordingLog log;
    EXPECT_EQ("<r xmlns:a=\"urn:b\" xmlns:b=\"urn:a\"><e Z=\"3\" a:x=\"1\" b:y=\"2\"></e></r>",
              run(c, doc, nullptr, 0, log).out);

    XmlCanon none;
    none.m_mode = XML_CANON_C14N;
    // Turning this off drops the declarations from the output even though the attributes still use
    // their prefixes. The attribute order still follows the URIs.
    none.m_renderInclusiveNs = false;
    EXPECT_EQ("<r><e Z=\"3\" b:y=\"2\" a:x=\"1\"></e></r>", run(none, doc, nullptr, 0, log).out);
}

TEST(XmlCanonOptions, OuterProcessingInstructionsAndEmptyInput) {
    const std::string doc = "<?a x?><!--c--><r><?b y?></r><?c?>";
    XmlCanon c;
    // Only the instructions outside the root, a and c, are dropped; b inside it stays. A comment
    // ahead of the root is followed by a line feed, and with c gone nothing follows the end tag.
    c.m_keepOuterPis = false;
    c.m_withComments = true;
    lvtest::RecordingLog log;
    EXPECT_EQ("<!--c-->\n<r><?b y?></r>", run(c, doc, nullptr, 0, log).out);

    // Empty or blank input counts as success with empty output, so a caller cannot tell it from a
    // real result by the return value.
    for (const char* empty : {"", " \n "}) {
        lvtest::RecordingLog elog;
        auto r = canon(empty, XML_CANON_C14N, false, nullptr, nullptr, &elog);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ("", r.out);
    }
}

TEST(XmlCanonOptions, VerboseSettingLogsExclusiveChoices) {
    LvSettings::m_verboseXmlDsigVerify = true;
    lvtest::RecordingLog log;
    auto r = canon("<p:r xmlns:p=\"urn:p\" xmlns=\"urn:d\" xmlns:q=\"urn:q\"><e q:a=\"1\"/></p:r>", XML_CANON_EXCL_C14N,
                   false, nullptr, nullptr, &log);
    // The setting is static and would carry over into later tests. It is cleared before
    // ASSERT_TRUE, which leaves the function when it fails.
    LvSettings::m_verboseXmlDsigVerify = false;
    ASSERT_TRUE(r.ok);
    // The exclusive form emits a namespace where it is first used. The root uses only p; e has no
    // prefix and so needs the default namespace, logged as an empty name, and its attribute needs
    // q. Hence the order p, empty, q, although all three are declared on the root.
    EXPECT_EQ("p", log.valueOf("addNamespaceForEmit_1"));
    EXPECT_EQ("", log.valueOf("addNamespaceForEmit_2"));
    EXPECT_EQ("q", log.valueOf("addNamespaceForEmit_3"));
}

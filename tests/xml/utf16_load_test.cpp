// The UTF-16 loads of the C interface read the caller's text where it lies;
// what they load, and whether and why they fail, must match the
// component's loads of the same text taken into an XString.
#include <gtest/gtest.h>

#include <string>

#include "core/XString.h"
#include "lumvek/C_LvXmlU.h"
#include "xml/ClsXml.h"

namespace {

// A null result gets a text of its own, so that it cannot pass for an empty string in a
// comparison.
std::string utf8Of(const uint16_t* units) {
    if (!units) return "(null)";
    XString x;
    x.appendUtf16_xe(reinterpret_cast<const unsigned char*>(units));
    return std::string(x.getUtf8(), x.getSizeUtf8());
}

// Holds what a load leaves behind as plain strings, so that results outlive the handle or
// component they came from.
struct Loaded {
    bool ok;
    std::string xml;
    std::string errors;
};

Loaded throughCInterface(const uint16_t* units, bool autoTrim) {
    LvXmlU* h = LvXmlU_CreateW();
    Loaded r;
    // The third argument 0 turns trimming off, as false does for the component in throughXString.
    r.ok = autoTrim ? LvXmlU_LoadXmlW(h, units) : LvXmlU_LoadXml2W(h, units, 0);
    // Copied before the XML is read back, so that the text is the one the load itself left.
    r.errors = utf8Of(LvXmlU_lastErrorTextW(h));
    r.xml = utf8Of(LvXmlU_getXmlW(h));
    LvXmlU_DisposeW(h);
    return r;
}

Loaded throughXString(const uint16_t* units, bool autoTrim) {
    XString text;
    text.appendUtf16_xe(reinterpret_cast<const unsigned char*>(units));
    ClsXml* xml = ClsXml::createNewCls();
    Loaded r;
    // The same choice of load as in the C path, but on text already converted to an XString.
    r.ok = autoTrim ? xml->LoadXml(text) : xml->LoadXml2(text, false);
    XString errors;
    xml->get_LastErrorText(errors);
    r.errors = std::string(errors.getUtf8(), errors.getSizeUtf8());
    // Read back through UTF-16 as the C interface gives it.
    XString out;
    xml->GetXml(out);
    r.xml = utf8Of(reinterpret_cast<const uint16_t*>(out.getUtf16_xe()));
    // Released through its own call; the results have been copied into r by now.
    xml->deleteSelf();
    return r;
}

// A text-heavy document of about 3 MB, every kind of character in it.
std::u16string largeDocument() {
    // The loop adds whole lines until the length passes 1,049,576 UTF-16 units, and n runs from 0
    // to 9 over and over. The emoji takes two units, so surrogate pairs fall at many different
    // offsets.
    std::u16string doc = u"<?xml version=\"1.0\"?><log>";
    for (int i = 0; doc.size() < (1u << 20) + 1000; ++i)
        doc += u"<e n=\"" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
               u"\">caf\u00E9 \u4E2D\u6587 \U0001F600 &amp; plain words</e>\n";
    return doc + u"</log>";
}

}  // namespace

TEST(XmlUtf16Load, MatchesTheXStringPath) {
    struct Case {
        const char* name;
        std::u16string text;
    };
    // The cases lie where a reader working on the units directly could differ from a conversion
    // first: marks at the start, swapped, alone or inside, and surrogates in pairs or alone. Lone
    // surrogates and the swapped mark are added by number, as they are not valid characters for a
    // literal.
    const Case cases[] = {
        {"empty", u""},
        {"ascii", u"<r a=\"1\">  text <b/></r>"},
        {"byte-order mark", u"\uFEFF<r>x</r>"},
        {"swapped mark", std::u16string(1, char16_t(0xFFFE)) + u"<r>x</r>"},
        {"mark only", u"\uFEFF"},
        {"mark inside", u"<r>a\uFEFFb</r>"},
        {"non-ASCII", u"<r k=\"\u00E9\">\u4E2D\u6587 \u0416</r>"},
        {"surrogate pair", u"<r>\U0001F600\U00010348</r>"},
        {"lone high surrogate", u"<r>a" + std::u16string(1, char16_t(0xD83D)) + u"b</r>"},
        {"lone low surrogate", u"<r>" + std::u16string(1, char16_t(0xDE00)) + u"</r>"},
        {"not XML", u"plain \u00E9 text"},
        {"large", largeDocument()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c_str ends the text with a zero unit, which matters because neither path is given a
        // length.
        const uint16_t* units = reinterpret_cast<const uint16_t*>(c.text.c_str());
        for (bool autoTrim : {true, false}) {
            const Loaded got = throughCInterface(units, autoTrim);
            const Loaded want = throughXString(units, autoTrim);
            EXPECT_EQ(got.ok, want.ok);
            EXPECT_EQ(got.xml, want.xml);
            // The error text has to agree for failed loads; after a successful one it is not
            // compared.
            if (!want.ok) {
                EXPECT_EQ(got.errors, want.errors);
            }
        }
    }
}

TEST(XmlUtf16Load, NullAndEmptyFailWithTheReasonLogged) {
    const char16_t empty[] = u"";
    // Null and a lone terminator must fail with the same message, and by the last check with the
    // same full text as the XString path.
    for (const uint16_t* units : {static_cast<const uint16_t*>(nullptr), reinterpret_cast<const uint16_t*>(empty)}) {
        const Loaded got = throughCInterface(units, true);
        EXPECT_FALSE(got.ok);
        EXPECT_NE(got.errors.find("The XML text is empty."), std::string::npos) << got.errors;
        EXPECT_EQ(got.errors, throughXString(units, true).errors);
    }
}

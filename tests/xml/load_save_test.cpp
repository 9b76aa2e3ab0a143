// Loading and saving documents in their declared encodings, checked with
// python3's codecs and XML parser and with xmllint.
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "XmlHandle.h"
#include "core/StringBuffer.h"
#include "platform/lvLogger.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

using lvtest::Handle;
using lvtest::load;
using lvtest::tagOf;
using lvtest::xmlOf;
using lvtest::Xs;

namespace {

// "café – naïve ☃": Latin-1, a dash outside Latin-1 and a BMP symbol.
const char kText[] = "caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve \xE2\x98\x83";
// The same words without the dash and the symbol, neither of which Latin-1 has.
const char kLatinText[] = "caf\xC3\xA9 na\xC3\xAFve";
// The dash is in windows-1252, the symbol is not.
const char kCp1252Text[] = "caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve";

// The item handle points into the tree that xml holds, so content set through it is part of what
// xml later writes. The caller can change the encoding settings on the returned handle before
// saving.
Handle document(const char* content) {
    Handle xml(ClsXml::createNewCls());
    load(*xml.xml, "<root><item a=\"1\"/></root>");
    Handle item(xml->GetChild(0));
    item->put_Content(Xs(content));
    return xml;
}

}  // namespace

TEST(ClsXmlSave, DeclaredEncodingsAgreeWithPythonAndXmllint) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Each row gives a declared encoding, text that the encoding can hold, whether a byte-order
    // mark is written, and the matching Python codec. The utf-8-sig and utf-16 codecs take the
    // mark off while decoding, so the startswith test sees the declaration first in every row.
    const struct {
        const char* encoding;
        const char* text;
        bool bom;
        const char* pythonCodec;  // how python must decode the whole file
    } cases[] = {
        {"utf-8", kText, false, "utf-8"},
        {"utf-8", kText, true, "utf-8-sig"},
        {"utf-16", kText, true, "utf-16"},
        {"iso-8859-1", kLatinText, false, "latin-1"},
        {"windows-1252", kCp1252Text, false, "cp1252"},
    };
    for (const auto& c : cases) {
        Handle xml = document(c.text);
        xml->put_Encoding(Xs(c.encoding));
        xml->put_EmitBom(c.bom);
        // The suffix keeps the two utf-8 rows from writing to the same file.
        const std::string file = dir.file(std::string(c.encoding) + (c.bom ? "-bom" : "") + ".xml");
        ASSERT_TRUE(xml->SaveXml(Xs(file.c_str()))) << c.encoding;
        // The codec reads the whole file back to our text, declaration
        // included; the XML parser agrees on the element's text.
        const std::string check = runPython(
            "import xml.etree.ElementTree as ET, sys\n"
            "raw = open('" +
            file +
            "', 'rb').read()\n"
            "text = raw.decode('" +
            c.pythonCodec +
            "')\n"
            "assert text.startswith('<?xml version=\"1.0\" encoding=\"" +
            c.encoding +
            "\"?>'), text[:60]\n"
            "print(ET.parse('" +
            file + "').getroot().find('item').text.encode('utf-8').hex())\n");
        // The text is compared as hex, so the encoding of Python's own output plays no part. A
        // failed assert in the script prints no hex, and the comparison fails as well.
        EXPECT_EQ(check, toHex(c.text) + "\n") << c.encoding;
        // xmllint must also accept the file by its declaration and mark alone, without being told
        // the encoding.
        EXPECT_EQ(runTool("xmllint --noout '" + file + "' 2>&1").status, 0) << c.encoding;
    }
}

// Files, and the same bytes given to LoadBd, are read in the encoding
// their byte-order mark or declaration names.
TEST(ClsXmlLoad, FilesInOtherEncodingsAreBroughtToUtf8) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // The rows cover a mark together with a declaration, a declaration alone in two encodings, and
    // a mark alone with no declaration.
    const struct {
        const char* name;
        const char* pythonEncode;
    } cases[] = {
        {"u16.xml", "('<?xml version=\"1.0\" encoding=\"utf-16\"?>' + body).encode('utf-16')"},
        {"cp1252.xml", "('<?xml version=\"1.0\" encoding=\"windows-1252\"?>' + body).encode('cp1252')"},
        {"bom8.xml", "b'\\xef\\xbb\\xbf' + body.encode('utf-8')"},
        {"latin1.xml", "('<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>' + body).encode('latin-1', 'replace')"},
    };
    for (const auto& c : cases) {
        runPython("body = '<r><t>" + std::string("caf\\u00e9 \\u2013 x") +
                  "</t></r>'\n"
                  "open('" +
                  dir.file(c.name) + "', 'wb').write(" + c.pythonEncode + ")\n");
        Handle xml(ClsXml::createNewCls());
        ASSERT_TRUE(xml->LoadXmlFile(Xs(dir.file(c.name).c_str()))) << c.name;
        XString out;
        EXPECT_TRUE(xml->GetChildContent(Xs("t"), out));
        const bool latin1 = std::string(c.name) == "latin1.xml";  // the dash is no Latin-1 character
        // Python's 'replace' has already written a question mark for the dash in the Latin-1 file,
        // so that is what a correct load returns.
        const char* expected = latin1 ? "caf\xC3\xA9 ? x" : "caf\xC3\xA9 \xE2\x80\x93 x";
        EXPECT_STREQ(out.getUtf8(), expected) << c.name;
        ClsBinData* bd = ClsBinData::createNewCls();
        const std::string bytes = dir.read(c.name);
        // The byte count is passed on because UTF-16 data is full of zero bytes.
        bd->m_data.append(bytes.data(), static_cast<unsigned>(bytes.size()));
        Handle fromBytes(ClsXml::createNewCls());
        EXPECT_TRUE(fromBytes->LoadBd(*bd, true)) << c.name;
        bd->deleteSelf();
        XString again;
        EXPECT_TRUE(fromBytes->GetChildContent(Xs("t"), again));
        EXPECT_STREQ(again.getUtf8(), expected) << c.name;
    }
    Handle missing(ClsXml::createNewCls());
    // A file that is not there makes the load fail, and the reason is left in the handle's error
    // text.
    EXPECT_FALSE(missing->LoadXmlFile(Xs(dir.file("none.xml").c_str())));
    EXPECT_NE(lvtest::lastError(*missing.xml).find("Failed."), std::string::npos);
}

// Text that does not begin with markup is no XML.
TEST(ClsXmlLoad, TextThatIsNoXmlIsRefused) {
    // Markup further on does not help, as in "not <r/>", and neither does a byte-order mark: it is
    // passed over and the '!' after it is judged.
    for (const char* text : {"hello", "not <r/>", "   ", "\xEF\xBB\xBF!"}) {
        // Adds the text at hand to a failure message, since the checks below do not name it.
        SCOPED_TRACE(text);
        Handle xml(ClsXml::createNewCls());
        EXPECT_FALSE(xml->LoadXml(Xs(text)));
        EXPECT_NE(lvtest::lastError(*xml.xml).find("does not begin with markup"), std::string::npos);
    }
    Handle xml(ClsXml::createNewCls());
    // A mark and white space in front of the first tag are accepted.
    EXPECT_TRUE(xml->LoadXml(Xs("\xEF\xBB\xBF \r\n<r/>")));
}

TEST(ClsXmlLoad, SettingsSurviveLoadsAndOutputsAppend) {
    Handle xml(ClsXml::createNewCls());
    XString out;
    xml->GetXml(out);
    EXPECT_STREQ(out.getUtf8(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<unnamed/>\r\n");
    // The settings belong to the handle and not to the document, so they are made before the load
    // and read again after it.
    xml->put_EmitCompact(true);
    xml->put_EmitBom(true);
    load(*xml.xml, "<a><b>x</b></a>");
    EXPECT_TRUE(xml->get_EmitCompact());
    EXPECT_TRUE(xml->get_EmitBom());
    xml->put_EmitXmlDecl(false);
    ClsStringBuilder* sb = ClsStringBuilder::createNewCls();
    sb->m_str.setFromUtf8("before:");
    EXPECT_TRUE(xml->GetXmlSb(*sb));
    // The output is added after "before:", and although EmitBom is on, no mark is written into a
    // string builder.
    EXPECT_STREQ(sb->m_str.getUtf8(), "before:<a><b>x</b></a>");
    ClsBinData* bd = ClsBinData::createNewCls();
    bd->m_data.append("12", 2);
    EXPECT_TRUE(xml->GetXmlBd(*bd));
    // In binary output the mark does appear, after the two bytes already there. The size is given
    // because the buffer is not a C string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bd->m_data.getData2()), bd->m_data.getSize()),
              "12\xEF\xBB\xBF<a><b>x</b></a>");
    bd->m_data.clear();
    // Eight bytes: three for the start tag, one for \xE9 and four for the end tag. That lone byte
    // is not valid UTF-8, yet the load must still succeed.
    bd->m_data.append("<z>\xE9</z>", 8);
    EXPECT_TRUE(xml->LoadBd(*bd, true));
    EXPECT_EQ(lvtest::tagOf(*xml.xml), "z");
    sb->m_str.setFromUtf8("<fromsb/>");
    EXPECT_TRUE(xml->LoadSb(*sb, true));
    EXPECT_EQ(lvtest::tagOf(*xml.xml), "fromsb");
    sb->deleteSelf();
    bd->deleteSelf();
}

TEST(ClsXmlLoad, DeclarationStyleSheetsAndScrub) {
    Handle xml(ClsXml::createNewCls());
    load(*xml.xml, "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"r.dtd\"><R><A> x </A></R>");
    // Spaces and markup characters around the name are stripped; otherwise they would end up
    // inside the declaration.
    xml->put_Encoding(Xs("  </iso-8859-1>  "));
    XString out;
    xml->get_Encoding(out);
    EXPECT_STREQ(out.getUtf8(), "iso-8859-1");
    xml->put_Standalone(true);
    EXPECT_TRUE(xml->get_Standalone());
    xml->get_DocType(out);
    // The stored DOCTYPE comes back with a line feed added at its end, and the full output below
    // carries the same LF, not the CR LF of the other lines.
    EXPECT_STREQ(out.getUtf8(), "<!DOCTYPE r SYSTEM \"r.dtd\">\n");
    xml->AddStyleSheet(Xs(" <?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?> "));
    xml->AddStyleSheet(Xs("<?xml-stylesheet type=\"text/css\" href=\"b.css\"?>"));
    xml->AddStyleSheet(Xs("<?xml-stylesheet type=\"text/css\" href=\"c.css\"?>"));
    // Removes the style sheets whose type has this value and returns how many went; the text/xsl
    // one stays.
    EXPECT_EQ(xml->RemoveStyleSheet(Xs("type"), Xs("text/css")), 2);
    // The options are given as one comma-separated text: " x " loses its outer spaces, and R and A
    // become lower case.
    xml->Scrub(Xs("ContentTrimEnds,LowercaseTags"));
    xml->put_EmitCompact(true);
    xml->GetXml(out);
    // The style sheet comes between the declaration and the DOCTYPE, although the DOCTYPE was
    // there first, and the spaces around the added text are gone.
    EXPECT_STREQ(out.getUtf8(),
                 "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>\r\n"
                 "<?xml-stylesheet type=\"text/xsl\" href=\"a.xsl\"?>\r\n"
                 "<!DOCTYPE r SYSTEM \"r.dtd\">\n<r><a>x</a></r>");
    // With wildcards for both name and value the one remaining style sheet matches.
    EXPECT_EQ(xml->RemoveStyleSheet(Xs("*"), Xs("*")), 1);
}

// Quoted literals, comments and instructions of the internal subset may hold
// '<' and '>': the DOCTYPE is still taken whole, and the document written
// back is well-formed for python's expat and keeps its root.
TEST(ClsXmlLoad, DocTypeSubsetsWithMarkupCharactersStayWhole) {
    // Each text would be cut short by a reader that stops at the first '>': the first one would
    // end after "a>", leaving b"> and the rest as content. The last has no subset at all, just a
    // quoted system identifier that holds a '>'.
    const char* const docs[] = {
        "<!DOCTYPE r [<!ENTITY e \"a>b\">]><r>t</r>",
        "<!DOCTYPE r [<!ENTITY e 'x<y'><!ENTITY f \"<<\">]><r>t</r>",
        "<!DOCTYPE r [<!-- a <comment> with > -->]><r>t</r>",
        "<!DOCTYPE r [<?pi <x> ?><!ATTLIST r a CDATA '>'>]><r>t</r>",
        "<!DOCTYPE r SYSTEM \"a>b.dtd\"><r>t</r>",
    };
    for (const char* doc : docs) {
        Handle xml(ClsXml::createNewCls());
        ASSERT_TRUE(load(*xml.xml, doc)) << doc;
        EXPECT_EQ(tagOf(*xml.xml), "r") << doc;
        const std::string written = xmlOf(*xml.xml);
        // None of the DOCTYPEs contains "<r>", so what stands before it is the whole DOCTYPE.
        const std::string doctype = std::string(doc).substr(0, std::string(doc).find("<r>"));
        EXPECT_NE(written.find(doctype), std::string::npos) << written;
        // The document goes over as hex because it may hold both kinds of quotes, which would end
        // the Python literal.
        const std::string check = runPython(
            "import xml.dom.minidom\n"
            "d = xml.dom.minidom.parseString(bytes.fromhex('" +
            toHex(written) +
            "'))\n"
            "print(d.documentElement.tagName, d.documentElement.firstChild.data)\n");
        // The root's tag and text show that nothing of the subset spilled into the content.
        EXPECT_EQ(check, "r t\n") << written;
    }
}

// XML has no NUL character: one inside the text fails the load with a
// reason; NULs that only pad the end are dropped.
TEST(ClsXmlLoad, NulBytesFailTheLoad) {
    // The text is a std::string so that it can hold NULs; the lengths in the rows are needed
    // because a plain literal would stop at the first one.
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {std::string("<r>a\0b</r>", 10), false},
        {std::string("<r>a</r>\0<x/>", 13), false},
        {std::string("<r>a</r>\0\0", 10), true},
    };
    for (const Case& c : cases) {
        Handle xml(ClsXml::createNewCls());
        StringBuffer text;
        // appendN takes the length, so bytes after a NUL reach the loader, as a C string append
        // would not let them.
        ASSERT_TRUE(text.appendN(c.text.data(), static_cast<unsigned>(c.text.size())));
        _lvLogger log;
        EXPECT_EQ(xml->loadXml(text, true, log), c.ok) << c.text.size();
        StringBuffer reason;
        log.getText(reason);
        // The log must name the cause, so that this failure can be told from other malformed text.
        if (!c.ok) EXPECT_NE(std::string(reason.getString()).find("NUL byte"), std::string::npos);
        // Success alone is not enough for the padded text: the NULs must not come back in the
        // output either.
        if (c.ok) EXPECT_EQ(xmlOf(*xml.xml).find('\0'), std::string::npos);
    }
}

// The HTML-to-XML component: its settings and charset choices, files in
// other encodings, and a corpus of real and malformed pages whose XML passes
// xmllint and whose text and elements match the trees of html5lib and
// lxml.html except for the differences the builder's rules make.
#include <gtest/gtest.h>

#include "HtmlTestSupport.h"
#include "core/DataBuffer.h"
#include "html/ClsHtmlToXml.h"
#include "TestPaths.h"

using namespace lvhtmltest;

namespace {

class Converter {
public:
    Converter() : m_c(ClsHtmlToXml::createNewCls()) {}
    ~Converter() { m_c->decRefCount(); }
    ClsHtmlToXml* operator->() { return m_c; }
    std::string xml() {
        XString out;
        return m_c->ToXml(out) ? std::string(out.getUtf8()) : "(failed)";
    }
    void setHtml(const std::string& html) {
        XString x;
        x.appendUtf8(html.c_str());
        m_c->put_Html(x);
    }
    void setBytes(const std::string& bytes) {
        DataBuffer b;
        b.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
        m_c->SetHtmlBytes(b);
    }
    std::string html() {
        XString x;
        m_c->get_Html(x);
        return x.getUtf8();
    }

private:
    ClsHtmlToXml* m_c;
};

TEST(HtmlToXml, SettingsAndCharsets) {
    Converter c;
    c.setHtml("<a>x<A>y");
    EXPECT_EQ(c.html(), "</a>x</a>y");
    c.setBytes("<a>x");
    EXPECT_EQ(c.html(), "<a>x");

    c.setHtml("");
    EXPECT_EQ(c.xml(), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<root>\r\n    <text/>\r\n</root>\r\n");

    c.setHtml(
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\"></head></html>");
    EXPECT_NE(c.xml().find("encoding=\"windows-1251\""), std::string::npos);
    XString utf8("utf-8");
    c->put_XmlCharset(utf8);
    EXPECT_NE(c.xml().find("encoding=\"utf-8\""), std::string::npos);

    XString comment("comment");
    c.setHtml("<p><!-- note --></p>");
    c->DropTagType(comment);
    EXPECT_EQ(c.xml().find("comment"), std::string::npos);
    c->UndropTagType(comment);
    EXPECT_NE(c.xml().find("<comment>note</comment>"), std::string::npos);

    // Undeclared bytes are ISO-8859-1; a BOM or a meta tag says otherwise.
    c.setBytes("<p>caf\xE9</p>");
    EXPECT_EQ(c.html(), "<p>caf\xC3\xA9</p>");
    c.setBytes("\xEF\xBB\xBF<p>caf\xC3\xA9</p>");
    EXPECT_NE(c.html().find("caf\xC3\xA9"), std::string::npos);
    c.setBytes("<meta charset=\"windows-1251\"><p>\xC4\xE0</p>");
    EXPECT_NE(c.html().find("\xD0\x94\xD0\xB0"), std::string::npos);
}

TEST(HtmlToXml, ConvertFileFromUtf16) {
    TempDir tmp;
    std::string utf16 = "\xFF\xFE";
    for (char ch : std::string("<html><body><p>caf")) utf16 += std::string(1, ch) + '\0';
    utf16 += "\xE9";
    utf16 += '\0';
    for (char ch : std::string("</p></body></html>")) utf16 += std::string(1, ch) + '\0';
    ASSERT_TRUE(tmp.write("in.html", utf16));
    Converter c;
    XString in, out;
    in.appendUtf8(tmp.file("in.html").c_str());
    out.appendUtf8(tmp.file("out.xml").c_str());
    ASSERT_TRUE(c->ConvertFile(in, out));
    XString charset;
    c->get_XmlCharset(charset);
    EXPECT_STREQ(charset.getUtf8(), "utf-8");
    const std::string xml = tmp.read("out.xml");
    EXPECT_NE(xml.find("caf\xC3\xA9"), std::string::npos) << xml;
    EXPECT_EQ(runTool("xmllint --noout " + tmp.file("out.xml") + " 2>&1").status, 0);

    XString missing;
    missing.appendUtf8(tmp.file("none.html").c_str());
    EXPECT_FALSE(c->ConvertFile(missing, out));
}

TEST(HtmlToXml, CorpusBesideHtml5libAndLxml) {
    // What each page's tree differs in, by the builder's rules: a '<' with a
    // later '>' opens a tag (broken.html loses "4 and 5" to it, as an
    // element "A4", and keeps a stray '<' that opens nothing as text).
    const struct {
        const char* page;
        const char* text;
        const char* extra;
    } pages[] = {
        {"article.html", "", ""},
        {"legacy.html", "", ""},
        {"prose.html", "", ""},
        {"broken.html", "-4 -and -5", "A4"},
    };
    TempDir tmp;
    for (const auto& p : pages) {
        const std::string path = dataDir() + "/" + p.page;
        Converter c;
        XString in, out;
        in.appendUtf8(path.c_str());
        out.appendUtf8(tmp.file("out.xml").c_str());
        ASSERT_TRUE(c->ConvertFile(in, out)) << path;
        const ToolResult lint = runTool("xmllint --noout " + tmp.file("out.xml") + " 2>&1");
        EXPECT_EQ(lint.status, 0) << p.page << ": " << lint.out;
        const std::string report =
            toolOutput("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/../html/tree_compare.py " +
                       shellQuote(path) + " " + tmp.file("out.xml"));
        for (const char* tool : {"html5lib", "lxml"}) {
            EXPECT_NE(report.find(std::string(tool) + " text " + p.text + "\n"), std::string::npos) << p.page << "\n"
                                                                                                    << report;
            EXPECT_NE(report.find(std::string(tool) + " extra " + p.extra + "\n"), std::string::npos) << p.page << "\n"
                                                                                                      << report;
            EXPECT_NE(report.find(std::string(tool) + " missing \n"), std::string::npos) << p.page << "\n" << report;
        }
    }
}

}  // namespace

namespace {

// The XML of an HTML text, written to dir/name.
std::string xmlFile(TempDir& t, const std::string& name, const std::string& html) {
    Converter c;
    c.setHtml(html);
    t.write(name, c.xml());
    return t.file(name);
}

}  // namespace

// What the XML holds must be XML to a namespace-aware reader (xmllint,
// lxml): every named reference decoded, every prefix declared, and a break
// kept as a break, with the text the HTML readers find.
TEST(HtmlToXml, WellFormedForXmlReaders) {
    TempDir t;
    const struct {
        const char* name;
        const char* html;
        const char* words;  // the words of the text elements, as lxml reads them
    } cases[] = {
        {"refs.xml", "<p>a &hellip; b &rarr; c &alpha;&NotEqualTilde; &Amp; &amp;</p>",
         "a \xE2\x80\xA6 b \xE2\x86\x92 c \xCE\xB1\xE2\x89\x82\xCC\xB8 &Amp; &"},
        {"prefixes.xml",
         "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\"><body><p>x<o:p>o</o:p></p>"
         "<svg:svg><svg:rect xlink:href=a>r</svg:rect></svg:svg><mso:div>m</mso:div><my:tag my:attr=1>t</my:tag>"
         "<a:b:c>z</a:b:c><q: x:=1>w</q:><p xmlns:e=\"\" xmlns:xmlns=\"u\">e</p></body></html>",
         "x o r m t z w e"},
        {"breaks.xml", "<p>word1<br>word2<br/>word3</p>", "word1 word2 word3"},
    };
    for (const auto& c : cases) {
        const std::string path = xmlFile(t, c.name, c.html);
        const ToolResult lint = runTool("xmllint --noout '" + path + "' 2>&1");
        EXPECT_EQ(lint.status, 0) << c.name << "\n" << lint.out;
        EXPECT_EQ(lint.out, "") << c.name;
        const std::string words = runPython(
            "import lxml.etree as E\n"
            "r=E.parse('" +
            path +
            "').getroot()\n"
            "print(' '.join(' '.join(x.text or '' for x in r.iter('text')).split()), end='')\n");
        EXPECT_EQ(words, c.words) << c.name;
    }
    // The document's own URI for a prefix is the one declared; the usual
    // ones stand for the others.
    EXPECT_EQ(runPython("import lxml.etree as E\n"
                        "r=E.parse('" +
                        t.file("prefixes.xml") +
                        "').getroot()\n"
                        "print(*sorted(set(e.tag for e in r.iter() if '}' in str(e.tag))), sep='\\n')\n"),
              "{http://www.w3.org/2000/svg}rect\n{http://www.w3.org/2000/svg}svg\n"
              "{urn:schemas-microsoft-com:office:office}p\n{urn:x-undeclared-prefix:mso}div\n"
              "{urn:x-undeclared-prefix:my}tag\n");
    // The lines of the text are w3m's lines.
    const std::string lines = "import sys\nprint(*[l.strip() for l in sys.stdin.read().split('\\n') if l.strip()])";
    EXPECT_EQ(
        toolOutput("printf '%s' '<p>word1<br>word2<br/>word3</p>' | w3m -dump -T text/html | /usr/bin/python3 -c " +
                   shellQuote(lines)),
        toolOutput("/usr/bin/python3 -c " +
                   shellQuote("import lxml.etree as E\nprint(''.join(x.text or '' for x in E.parse('" +
                              t.file("breaks.xml") + "').getroot().iter('text')))") +
                   " | /usr/bin/python3 -c " + shellQuote(lines)));
}

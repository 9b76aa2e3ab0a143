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

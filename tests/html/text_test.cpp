// HTML to plain text: the rendering rules as one table, and whole pages
// beside what w3m, lynx and html2text make of them (the words of each page
// in the same order once markup-specific decorations are set aside).
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "HtmlTestSupport.h"
#include "html/ClsHtmlToText.h"

using namespace lvhtmltest;

namespace {

std::string toText(const std::string& html, int margin = 80, bool suppress = false, bool decode = true) {
    ClsHtmlToText* c = ClsHtmlToText::createNewCls();
    c->put_RightMargin(margin);
    c->put_SuppressLinks(suppress);
    c->put_DecodeHtmlEntities(decode);
    XString in, out;
    in.appendUtf8(html.c_str());
    const bool ok = c->ToText(in, out);
    c->decRefCount();
    return ok ? std::string(out.getUtf8()) : "(failed)";
}

TEST(HtmlToText, Rules) {
    const std::string rule80(80, '-'), rule40(40, '-');
    const struct {
        const char* html;
        int margin;
        bool suppress;
        std::string expected;
    } cases[] = {
        {"", 80, false, ""},
        {"<p>Hello</p><p>World</p>", 80, false, "\r\n\r\nHello\r\n\r\nWorld\r\n\r\n"},
        {"<ul><li>One</li><li>Two</li></ul>", 80, false, "\r\n    One\r\n    Two\r\n"},
        {"<a href=page.html>Home</a> next", 80, false, "Home\r\n<page.html> next"},
        {"<a href=page.html>Home</a> next", 0, false, "Home <page.html> next"},
        {"<a href=page.html>Home</a> next", 80, true, "Home next"},
        {"<a href=\"mailto:x@example.org\">x@example.org</a>", 80, false, "x@example.org"},
        {"<hr>", 80, false, "\r\n" + rule80 + "\r\n"},
        {"<hr>", 40, false, "\r\n" + rule40 + "\r\n"},
        {"a<br>b", 80, false, "a\r\nb"},
        {"<table><tr><td>A</td><td>B</td></tr></table>", 80, false, "A\r\nB\r\n\r\n"},
        {"aaaa bbbb cccc", 10, false, "aaaa bbbb\r\ncccc"},
        {"abcdefghijklmno", 10, false, "abcdefghijk\r\nlmno"},
        {"<pre>a  b\nc</pre>", 80, false, "a  b\r\nc"},
        {"<script>x()</script>text", 80, false, "text"},
        {"<style>p{}</style>text", 80, false, "text"},
        {"<html><head><title>T</title></head><body>text</body></html>", 80, false, "text"},
        {"one   two\n\tthree", 80, false, "one two three"},
        {"<b>bold</b> and <i>it</i>", 80, false, "bold and it"},
        {"caf&eacute; &hellip; &amp;lt;", 80, false, "caf\xC3\xA9 \xE2\x80\xA6 <"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toText(c.html, c.margin, c.suppress), c.expected) << c.html << " margin " << c.margin;
    // Unknown references stay when the last decoding is off; the parser
    // decodes every known one.
    EXPECT_EQ(toText("x &hellipsis; &hellip; y", 80, false, false), "x &hellipsis; \xE2\x80\xA6 y");
}

TEST(HtmlToText, WrapsWithinTheMargin) {
    std::string words;
    for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + " ";
    const std::string text = toText("<p>" + words + "</p>", 30);
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        EXPECT_LE(line.size(), 31u) << line;
        ++count;
    }
    EXPECT_GT(count, 10);
}

// The words of a text (runs of ASCII letters; figures and punctuation are
// set aside), without the link targets and list markers that the renderers
// decorate differently.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) {
        // html2text marks nested list items with a lone "o".
        if (w[0] == '<' || w[0] == '[' || w == "o") continue;
        std::string run;
        for (char ch : w + " ") {
            if (std::isalpha(static_cast<unsigned char>(ch))) {
                run += ch;
            } else if (!run.empty()) {
                out.push_back(run);
                run.clear();
            }
        }
    }
    return out;
}

std::string joinWords(const std::vector<std::string>& w) {
    std::string s;
    for (const std::string& x : w) s += x + " ";
    return s;
}

// The words w3m makes of an HTML text.
std::string w3mWords(const std::string& html) {
    TempDir tmp;
    if (!tmp.write("page.html", html)) return "(unwritten)";
    return joinWords(words(toolOutput("w3m -dump -cols 80 -T text/html -I UTF-8 -O UTF-8 " + tmp.file("page.html"))));
}

// Documents whose body the parser nests inside an unclosed head: the body
// is moved up to html while the tree it leaves is still in use.
TEST(HtmlToText, BodyInsideAnUnclosedHead) {
    for (const char* html : {"<html><head><title>T</title><body><p>Hello world</p></body></html>",
                             "<html><head><body>x", "<html><head><body><p>a</p><body>b"}) {
        const std::string text = toText(html);
        ASSERT_NE(text, "(failed)") << html;
        EXPECT_EQ(joinWords(words(text)), w3mWords(html)) << html;
    }
}

// Nesting deeper than the tree builder keeps open is rendered whole, as the
// text browsers do, with no error text standing in for it.
TEST(HtmlToText, DeepNestingIsRendered) {
    for (int depth : {499, 501, 600, 3000}) {
        std::string html;
        for (int i = 0; i < depth; ++i) html += i % 2 ? "<div>" : "<blockquote>";
        html += "deep words";
        for (int i = 0; i < depth; ++i) html += i % 2 ? "</div>" : "</blockquote>";
        html += " after";
        const std::string text = toText(html, 0);
        ASSERT_NE(text, "(failed)") << depth;
        EXPECT_EQ(text.find("ERROR"), std::string::npos) << depth;
        EXPECT_EQ(joinWords(words(text)), "deep words after ") << depth;
    }
    std::string divs;
    for (int i = 0; i < 700; ++i) divs += "<div>";
    divs += "x";
    EXPECT_EQ(joinWords(words(toText(divs))), w3mWords(divs));
}

TEST(HtmlToText, PagesBesideTextBrowsers) {
    for (const char* page : {"article.html", "prose.html"}) {
        const std::string path = dataDir() + "/" + page;
        TempDir tmp;
        const std::string html = [&] {
            std::ifstream f(path, std::ios::binary);
            return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        }();
        ASSERT_FALSE(html.empty()) << path;
        ClsHtmlToText* c = ClsHtmlToText::createNewCls();
        c->put_SuppressLinks(true);
        XString in, out;
        in.appendUtf8(html.c_str());
        ASSERT_TRUE(c->ToText(in, out));
        c->decRefCount();
        const std::string ours = joinWords(words(out.getUtf8()));
        const std::string q = shellQuote(path);
        const std::string w3m = joinWords(words(toolOutput("w3m -dump -cols 80 -T text/html -I UTF-8 -O UTF-8 " + q)));
        const std::string lynx = joinWords(
            words(toolOutput("lynx -dump -nolist -width=80 -assume_charset=utf-8 -display_charset=utf-8 " + q)));
        const std::string h2t = joinWords(words(toolOutput("html2text -utf8 -width 80 -nobs " + q)));
        EXPECT_EQ(ours, w3m) << page;
        EXPECT_EQ(ours, lynx) << page;
        EXPECT_EQ(ours, h2t) << page;
    }
}

}  // namespace

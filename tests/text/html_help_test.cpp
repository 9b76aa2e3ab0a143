// HTML text helpers: tag normalisation and lookups, stripping, structure,
// charset declarations and conversion, and numeric character references
// (against python3's html.unescape where its rules and ours agree).
#include <gtest/gtest.h>

#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "text/lvHtmlHelp.h"
#include "../support/ToolRunner.h"

namespace {

std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }
std::string str(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

std::string clean(const char* tag) {
    StringBuffer out;
    _lvHtmlHelp::cleanHtmlTag(tag, out, nullptr);
    return str(out);
}

TEST(HtmlHelp, TagCleaning) {
    // Bare values gain double quotes, or single ones when the value holds a double quote, and
    // existing quotes stay. A line break becomes one space, a backslash-escaped quote becomes
    // "&quot;", and a missing ">" is added at the end of the text. Input without a tag gives an
    // empty result.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"<IMG SRC=a.gif WIDTH=10>", "<IMG SRC=\"a.gif\" WIDTH=\"10\">"},
        {"<a title=x'y>", "<a title=\"x'y\">"},
        {"<a title=x\"y>", "<a title='x\"y'>"},
        {"<br>", "<br>"},
        {"<b>bold", "<b>bold>"},
        {"<input checked name = 'n'>", "<input checked name='n'>"},
        {"<p\r\n class=\"a\r\nb\">", "<p class=\"a b\">"},
        {"<a href=\"x\\\"y\">", "<a href=\"x&quot;y\">"},
        {"<img src=x />", "<img src=\"x\" />"},
        {"no tag", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(clean(c.in), c.out) << c.in;
    // The number of attributes kept is limited, and those beyond the limit are dropped. The check
    // asks only that a101 is gone and does not fix the exact limit.
    std::string many = "<x";
    for (int i = 0; i < 120; ++i) many += " a" + std::to_string(i) + "=1";
    EXPECT_EQ(clean(many.c_str()).find("a101="), std::string::npos);
}

TEST(HtmlHelp, AttributesAndLookups) {
    StringBuffer out;
    // Attribute names match in either case. getAttributeValue turns backslashes into slashes while
    // getAttributeValue2 keeps them, and both replace what out held. A value whose quote never
    // closes reads as empty.
    _lvHtmlHelp::getAttributeValue("<a HREF='dir\\page.htm'>", "href", out);
    EXPECT_EQ(str(out), "dir/page.htm");
    _lvHtmlHelp::getAttributeValue2("<a HREF='dir\\page.htm'>", "href", out);
    EXPECT_EQ(str(out), "dir\\page.htm");
    _lvHtmlHelp::getAttributeValue("<a href='unclosed>", "href", out);
    EXPECT_EQ(str(out), "");

    // The first tag names its entry with name and the second with http-equiv; the lookups accept
    // both and trim the blanks around the content.
    StringBuffer html(
        "<html><head><meta name='Keywords' content=' a, b '><META HTTP-EQUIV=\"description\" "
        "content=\"desc\"><title> The Title </title></head></html>");
    _lvHtmlHelp::getMeta(html, "keywords", out);
    EXPECT_EQ(str(out), "a, b");
    _lvHtmlHelp::GetDescription(html, out);
    EXPECT_EQ(str(out), "desc");
    XString xhtml(html.getString()), x;
    _lvHtmlHelp::GetKeywordsX(xhtml, x);
    EXPECT_STREQ(x.getUtf8(), "a, b");
    _lvHtmlHelp::GetTitleX(xhtml, x);
    EXPECT_STREQ(x.getUtf8(), "The Title");
    StringBuffer title("x");
    // getTitle appends to its output, unlike GetTitleX, which replaced the keywords held in x.
    _lvHtmlHelp::getTitle(StringBuffer("<TITLE lang=en>T</Title>"), title);
    EXPECT_EQ(str(title), "xT");

    DataBuffer refresh;
    refresh.appendStr("<meta http-equiv='Refresh' content='5; URL=next.html'>");
    StringBuffer url("old");
    // A false result has two forms, checked below: a refresh tag without a URL clears url, while a
    // document without a refresh tag leaves it untouched.
    EXPECT_TRUE(_lvHtmlHelp::getRefresh(refresh, url));
    EXPECT_EQ(str(url), "next.html");
    refresh.clear();
    refresh.appendStr("<meta http-equiv='Refresh' content='5'>");
    EXPECT_FALSE(_lvHtmlHelp::getRefresh(refresh, url));
    EXPECT_EQ(str(url), "");
    url.setString("kept");
    refresh.clear();
    refresh.appendStr("<p>no refresh</p>");
    EXPECT_FALSE(_lvHtmlHelp::getRefresh(refresh, url));
    EXPECT_EQ(str(url), "kept");

    StringBuffer base("<head><base href=\"http://x/\"><basefont size=3></head>");
    EXPECT_TRUE(_lvHtmlHelp::getBase(base, out));
    EXPECT_EQ(str(out), "http://x/");
    // The basefont tag is removed along with the base tag.
    _lvHtmlHelp::removeBaseTag(base);
    EXPECT_EQ(str(base), "<head></head>");
}

TEST(HtmlHelp, StrippingAndStructure) {
    // A ">" inside quotes does not end a tag, and neither does one after a backslash, so the
    // second row's tag runs on to the next ">". An unclosed tag takes the rest of the text with
    // it.
    for (auto [in, expected] : {std::pair{"a<b title='x>y'>c</b>d", "acd"},
                                {"<p class=\\>x>y", "y"},
                                {"plain", "plain"},
                                {"a<unclosed", "a"}}) {
        StringBuffer sb(in);
        _lvHtmlHelp::StripHtml(sb);
        EXPECT_EQ(str(sb), expected) << in;
    }
    StringBuffer doc("hello");
    // The result tells whether the document was changed, so a second call on the completed text
    // returns false.
    EXPECT_TRUE(_lvHtmlHelp::ensureStructure(doc));
    EXPECT_EQ(str(doc), "<html><head></head><body>hello</body></html>");
    EXPECT_FALSE(_lvHtmlHelp::ensureStructure(doc));
    StringBuffer bodyOnly("<HTML><BODY>x</BODY></HTML>");
    EXPECT_TRUE(_lvHtmlHelp::ensureStructure(bodyOnly));
    // The opening tags are rewritten in lower case around a new head, while the closing tags keep
    // their capitals.
    EXPECT_EQ(str(bodyOnly), "<html><head></head><body>x</BODY></HTML>");
}

TEST(HtmlHelp, CharsetDeclarations) {
    // A utf-16 declaration only sets the flag, and the search goes on to a later charset, as in
    // the first row. A Content-Type tag without a charset ends the search, so the second row never
    // reports utf-8.
    struct Case {
        const char* html;
        const char* charset;
        bool unicode;
    } cases[] = {
        {"<meta charset=\"utf-16\"><meta charset='iso-8859-1'>", "iso-8859-1", true},
        {"<meta http-equiv='Content-Type' content='text/html'><meta charset='utf-8'>", "", false},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><html>", "", true},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><html>", "windows-1252", false},
        {"<META http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">", "Shift_JIS", false},
        {"<meta name=x content=y><p>", "", false},
    };
    for (const Case& c : cases) {
        StringBuffer out;
        // Starts as the opposite of the expected value, so a call that fails to set the flag is
        // caught.
        bool unicode = !c.unicode;
        _lvHtmlHelp::getCharset2(c.html, out, unicode, nullptr);
        EXPECT_EQ(str(out), c.charset) << c.html;
        EXPECT_EQ(unicode, c.unicode) << c.html;
    }
    LogNull log;
    StringBuffer keep("<meta http-equiv=\"Content-Type\" content=\"text/html\"><p>");
    // Only a Content-Type tag that names a charset is removed; the one without stays.
    _lvHtmlHelp::removeCharsetMetaTag(keep, log);
    EXPECT_EQ(str(keep), "<meta http-equiv=\"Content-Type\" content=\"text/html\"><p>");
    StringBuffer drop("a<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">b");
    _lvHtmlHelp::removeCharsetMetaTag(drop, log);
    EXPECT_EQ(str(drop), "ab");
}

TEST(HtmlHelp, ConvertDocument) {
    LogNull log;
    const std::string src =
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
        "</head><body>caf\xE9</body></html>";
    DataBuffer doc;
    doc.append(src.data(), static_cast<uint32_t>(src.size()));
    StringBuffer from;
    // The source charset is taken from the document's own declaration and handed back in from.
    // That declaration is replaced by one naming the target, and the body's E9 becomes C3 A9.
    EXPECT_TRUE(_lvHtmlHelp::convertHtml(doc, "utf-8", nullptr, from, log));
    EXPECT_EQ(str(from), "iso-8859-1");
    EXPECT_EQ(str(doc),
              "<html><head><META http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\">"
              "</head><body>caf\xC3\xA9</body></html>");

    // To UTF-16: the document's text ends up in that charset.
    DataBuffer doc16;
    doc16.append(src.data(), static_cast<uint32_t>(src.size()));
    EXPECT_TRUE(_lvHtmlHelp::convertHtml(doc16, "utf-16", nullptr, from, log));
    // Python's utf-16-le writes no byte order mark, so the converted document must not have one
    // either. The doubled backslash leaves the escape to Python.
    const std::string expected16 = runPython(
        "import sys; s = '<html><head><META http-equiv=\"Content-Type\" content=\"text/html;charset=utf-16\">"
        "</head><body>caf\\xe9</body></html>'; sys.stdout.write(s.encode('utf-16-le').hex())");
    EXPECT_EQ(toHex(str(doc16)), expected16);
}

TEST(HtmlHelp, Latin1Repair) {
    LogNull log;
    // E9 before a space is no UTF-8 sequence either, so the whole text is taken as Latin-1: E9
    // becomes C3 A9 and C3 becomes C3 83.
    StringBuffer latin("caf\xE9 \xC3");  // an accidental C3 at the end is no UTF-8
    _lvHtmlHelp::CheckFixIsoToUtf8(latin, log);
    EXPECT_EQ(str(latin), "caf\xC3\xA9 \xC3\x83");
    // One well-formed pair among Latin-1 bytes does not make the text UTF-8.
    StringBuffer mixed("\xC3\xA9 and \xE9");
    _lvHtmlHelp::CheckFixIsoToUtf8(mixed, log);
    EXPECT_EQ(str(mixed), "\xC3\x83\xC2\xA9 and \xC3\xA9");
    StringBuffer utf8("caf\xC3\xA9");
    _lvHtmlHelp::CheckFixIsoToUtf8(utf8, log);
    EXPECT_EQ(str(utf8), "caf\xC3\xA9");
}

// The buffer starts with "stale" so that each comparison also proves DecodeEntities replaces its
// output. 65001 is the Windows code page number for UTF-8.
std::string entities(const char* in, int cp = 65001) {
    DataBuffer out;
    out.appendStr("stale");
    LogNull log;
    _lvHtmlHelp::DecodeEntities(StringBuffer(in), out, cp, log);
    return str(out);
}

TEST(HtmlHelp, NumericReferences) {
    EXPECT_EQ(entities("&#65;&#x42;C"), "ABC");
    EXPECT_EQ(entities("&#233;"), "\xC3\xA9");
    // The code page, here ISO-8859-1, applies to the whole output: the literal UTF-8 letter
    // becomes E9 just like the reference.
    EXPECT_EQ(entities("caf&#233; \xC3\xA9", 28591), "caf\xE9 \xE9");
    EXPECT_EQ(entities("&amp;"), "&amp;");
    EXPECT_EQ(entities("x&#65"), "x&#65");
    EXPECT_EQ(entities("&#x41 z"), "&#x41 z");
    // Nine digits are too many to be taken as a reference, so the text stays. Seven digits are
    // read, but 1234567 exceeds the last code point, 1114111, and gives U+FFFD, as does x110000.
    EXPECT_EQ(entities("&#123456789;"), "&#123456789;");
    EXPECT_EQ(entities("&#1234567;&#x110000;"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(entities("&#;&#x;"), "&#;&#x;");
    // Above U+FFFF a reference is one character (a surrogate pair on the
    // way), and values that name no character become U+FFFD.
    EXPECT_EQ(entities("&#128512;&#x1F600;"), "\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
    EXPECT_EQ(entities("&#0;&#xD800;"), "\xEF\xBF\xBD\xEF\xBF\xBD");

    // Well-formed numeric references, where html.unescape reads them as we
    // do (it also decodes named entities and references without ';').
    const char* agree = "a&#65;b&#x3b1;&#X3B2;&#955;&#x1F600;&#128512;&#0;&#xDFFF;&#0000065;&#1234567; caf\xC3\xA9";
    // Python writes to stdout.buffer so that the bytes are UTF-8 whatever encoding its text output
    // uses.
    EXPECT_EQ(entities(agree), runPython("import html,sys; sys.stdout.buffer.write(html.unescape(bytes.fromhex('" +
                                         toHex(agree) + "').decode()).encode())"));
}

}  // namespace

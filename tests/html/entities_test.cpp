// The character references: the named table beside python3's html.entities,
// and the numeric forms with their bounds as one table.
#include <gtest/gtest.h>

#include <sstream>

#include "HtmlTestSupport.h"

using namespace lvhtmltest;

namespace {

std::string decode(const std::string& text, int codePage = 65001) {
    StringBuffer sb;
    sb.appendN(text.data(), static_cast<unsigned>(text.size()));
    LogNull log;
    _lvHtmlParse::decodeHtmlEntities(sb, codePage, log);
    return std::string(sb.getString(), sb.getSize());
}

// Every name of the WHATWG table (python's html.entities.html5) decodes to
// python's characters for it, one or two code points, in UTF-8 hex.
TEST(HtmlEntities, EveryNamedReferenceMatchesPython) {
    const std::string out = runPython(
        "import html.entities as e\n"
        "for k, v in sorted(e.html5.items()):\n"
        "    if k.endswith(';'): print(k[:-1], v.encode().hex())\n");
    std::istringstream lines(out);
    int count = 0;
    for (std::string name, hex; lines >> name >> hex; ++count) {
        // Left to the Nbsp mode; and the three spaces of the house set.
        if (name == "nbsp") hex = toHex("&nbsp;");
        if (name == "ensp" || name == "emsp" || name == "thinsp") hex = "20";
        EXPECT_EQ(toHex(decode("&" + name + ";")), hex) << name;
    }
    EXPECT_EQ(count, 2125);
    EXPECT_EQ(decode("&Aelig;&aElig;"), decode("&AElig;&aelig;"));
    EXPECT_EQ(decode("&CounterClockwiseContourIntegral;x"), "\xE2\x88\xB3x");
    EXPECT_EQ(decode("&NotEqualTilde;"), "\xE2\x89\x82\xCC\xB8");
}

TEST(HtmlEntities, Forms) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a &amp; b", "a & b"},
        {"x &lt;y&gt;", "x <y>"},
        {"&eacute;", "\xC3\xA9"},
        {"&euro;", "\xE2\x82\xAC"},
        {"&emsp;", " "},
        {"&nbsp; &apos; &hellip; &Scaron; &rarr; &alpha;", "&nbsp; ' \xE2\x80\xA6 \xC5\xA0 \xE2\x86\x92 \xCE\xB1"},
        // Names are matched exactly and need their ';'.
        {"&AMP; &amp &Amp; &#; &#x; &", "& &amp &Amp; &#; &#x; &"},
        {"&CounterClockwiseContourIntegralX; &hellip", "&CounterClockwiseContourIntegralX; &hellip"},
        {"&amp;lt;", "&lt;"},
        {"&#65;&#x41;&#X41;", "AAA"},
        {"&#x41;B", "AB"},
        // Only the reference's own ';' is consumed.
        {"&#65abc", "Aabc"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#0;|&#xD800;|&#xDFFF;|&#1114112;|&#99999999999999999999;",
         "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD|"
         "\xEF\xBF\xBD|\xEF\xBF\xBD"},
        {"&#1114111;", "\xF4\x8F\xBF\xBF"},
        {"&copy2;&copy;", "&copy2;\xC2\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.in;
}

TEST(HtmlEntities, OtherCodePages) {
    EXPECT_EQ(decode("&eacute;&euro;", 1252), "\xE9\x80");
    // Both characters of a two-character reference, or neither.
    EXPECT_EQ(decode("&hellip;&NotEqualTilde;", 1252), "\x85&NotEqualTilde;");
    EXPECT_EQ(decode("&#233;", 28591), "\xE9");
    // No form in the code page: the reference stays.
    EXPECT_EQ(decode("&#x4E2D;", 28591), "&#x4E2D;");
}

}  // namespace

// The character references: the named set beside python3's html.entities,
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

// Every name of the set with python's character for it, in UTF-8 hex.
TEST(HtmlEntities, NamedSetMatchesPython) {
    const std::string names =
        "quot amp lt gt iexcl cent pound curren yen sect uml copy ordf laquo not shy reg macr deg plusmn sup2 "
        "sup3 acute micro para middot cedil sup1 ordm raquo frac14 frac12 frac34 iquest Agrave Aacute Acirc "
        "Atilde Auml Aring AElig Ccedil Egrave Eacute Ecirc Euml Igrave Iacute Icirc Iuml ETH Ntilde Ograve "
        "Oacute Ocirc Otilde Ouml times Oslash Ugrave Uacute Ucirc Uuml Yacute THORN szlig agrave aacute acirc "
        "atilde auml aring aelig ccedil egrave eacute ecirc euml igrave iacute icirc iuml eth ntilde ograve "
        "oacute ocirc otilde ouml divide oslash ugrave uacute ucirc uuml yacute thorn yuml OElig oelig Yuml "
        "circ tilde ensp emsp thinsp ndash mdash lsquo rsquo sbquo ldquo rdquo bdquo dagger Dagger lsaquo "
        "rsaquo euro bull trade";
    const std::string out = runPython(
        "import html.entities as e\n"
        "for n in '" +
        names +
        "'.split():\n"
        "    print(n, chr(e.name2codepoint[n]).encode().hex())\n");
    std::istringstream lines(out);
    int count = 0;
    for (std::string name, hex; lines >> name >> hex; ++count) {
        // The three spaces of the set are plain spaces here.
        if (name == "ensp" || name == "emsp" || name == "thinsp") hex = "20";
        EXPECT_EQ(toHex(decode("&" + name + ";")), hex) << name;
    }
    EXPECT_EQ(count, 121);
    EXPECT_EQ(decode("&Aelig;&aElig;"), decode("&AElig;&aelig;"));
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
        {"&nbsp; &apos; &hellip; &Scaron;", "&nbsp; &apos; &hellip; &Scaron;"},
        {"&AMP; &amp &#; &#x; &", "&AMP; &amp &#; &#x; &"},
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
    EXPECT_EQ(decode("&#233;", 28591), "\xE9");
    // No form in the code page: the reference stays.
    EXPECT_EQ(decode("&#x4E2D;", 28591), "&#x4E2D;");
}

}  // namespace

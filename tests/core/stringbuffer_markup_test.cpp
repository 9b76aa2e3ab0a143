/*
 * Exercises StringBuffer's JSON and XML/HTML escaping, decoding and element writing, and has
 * independent readers check much of the output. pythonMap carries bytes to python's json and html
 * modules and back as hex lines, and xmllint parses a whole document built by the writers.
 * Malformed input and deliberate differences from those readers are covered by literal tables
 * instead. The tests need python3 at /usr/bin and xmllint on the path. Several use one
 * StringBuffer method to prepare input for another, so a broken encoder can also fail a decoder
 * test.
 */
#include "core/StringBuffer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "core/ExtPtrArray.h"
#include "core/StringPair.h"

namespace {

std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

StringBuffer sbOf(const std::string& s) {
    StringBuffer sb;
    sb.appendN(s.data(), static_cast<unsigned>(s.size()));
    return sb;
}

// Reads two digits at a time and ignores an odd one at the end. An empty line gives an empty
// string, so empty results keep their place in the output.
std::string unhex(const std::string& h) {
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2) s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

// Runs a python3 snippet over lines of hex input and returns its hex output
// lines: the snippet maps the bytes b of each line to the bytes it prints.
std::vector<std::string> pythonMap(const std::string& body, const std::vector<std::string>& inputs) {
    TempDir dir;
    std::string lines;
    // Hex keeps line feeds and NUL bytes in the data from breaking the scheme of one input to a
    // line.
    for (const std::string& in : inputs) lines += toHex(in) + "\n";
    dir.write("in.txt", lines);
    // The body is pasted in as the inside of f, so it has to bring its own indentation and line
    // feed, and has to return bytes for .hex() to work.
    dir.write("map.py",
              "import sys, json, html\n"
              "def f(b):\n" +
                  body +
                  "for line in open(sys.argv[1]):\n"
                  "    print(f(bytes.fromhex(line.strip())).hex())\n");
    ToolResult r = runTool("/usr/bin/python3 " + dir.file("map.py") + " " + dir.file("in.txt"));
    // An ASSERT can't be used in a function that returns a value. Callers therefore check the
    // number of results before they index them.
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> out;
    std::istringstream ss(r.out);
    for (std::string line; std::getline(ss, line);) out.push_back(unhex(line));
    return out;
}

// ---- JSON ----------------------------------------------------------------

TEST(StringBufferMarkup, JsonEscapeRoundTripsThroughPython) {
    const std::vector<std::string> texts = {
        "plain",
        "q\"b\\s/",
        std::string("\x01\x1f\x7f nul\0x", 9),
        "tab\tnl\ncr\rbs\bff\f",
        "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
    };
    std::vector<std::string> escaped;
    for (const std::string& t : texts) {
        StringBuffer sb = sbOf(t);
        ASSERT_TRUE(sb.jsonEscape());
        escaped.push_back(str(sb));
    }
    EXPECT_EQ(escaped[1], "q\\\"b\\\\s/");
    EXPECT_EQ(escaped[2], "\\u0001\\u001F\x7f nul\\u0000x");
    EXPECT_EQ(escaped[3], "tab\\tnl\\ncr\\rbs\\bff\\f");
    EXPECT_EQ(escaped[4], texts[4]);
    // The snippet adds the surrounding quotes that jsonEscape does not write. By default
    // json.loads refuses raw control characters, so one left unescaped fails here as well.
    const std::vector<std::string> back =
        pythonMap("    return json.loads(b'\"' + b + b'\"').encode('utf-8')\n", escaped);
    ASSERT_EQ(back.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(back[i], texts[i]) << i;
}

TEST(StringBufferMarkup, JsonEscapeCountsOnlyRealContinuations) {
    // A broken lead byte must not carry the quote or control byte after it
    // out unescaped.
    struct Case {
        // After a lead byte, only bytes from 80 to BF may be passed over as part of the character.
        // C3 announces one such byte, but the quote is 22, so it has to be escaped on its own. A
        // lone C3 at the end must not lead the scan past the buffer.
        std::string in, out;
    } cases[] = {
        {"\xC3\"x", "\xC3\\\"x"}, {"\xE2\x82\"", "\xE2\x82\\\""},
        {"\xF0\n", "\xF0\\n"},    {"\xC3", "\xC3"},
        {"\x80\"", "\x80\\\""},   {"\xFC\x80\x80\x80\x80\x80\\", "\xFC\x80\x80\x80\x80\x80\\\\"},
    };
    for (const Case& c : cases) {
        StringBuffer sb = sbOf(c.in);
        EXPECT_TRUE(sb.jsonEscape());
        EXPECT_EQ(str(sb), c.out) << toHex(c.in);
    }
}

TEST(StringBufferMarkup, JsonDecode) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\\u00e9", "\xC3\xA9"},
        {"\\q", ""},
        {"ab\\", "ab"},
        {"\\u12", "12"},
        {"\\u12zz!", "\x12!"},
        {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
        {"\\ud83dx", "\xEF\xBF\xBDx"},
        {"\\ude00", "\xEF\xBF\xBD"},
        {"\\ud83d\\u0041",
         "\xEF\xBF\xBD"
         "A"},
        {"\\ud83d\\ud83d\\ude00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        // The "<" shows that decoded text is added to the output, and the check below shows that
        // malformed input still returns true.
        StringBuffer out("<");
        EXPECT_TRUE(StringBuffer::jsonDecode(c.in.data(), static_cast<unsigned>(c.in.size()), out));
        EXPECT_EQ(str(out), "<" + c.out) << c.in;
    }

    // Well-formed escapes against python's json module, long enough to cross
    // the decoder's output blocks.
    std::string longText;
    // Each repeat is nine bytes and decodes to five, so 2700 bytes go in and 1500 come out.
    for (int i = 0; i < 300; ++i) longText += "x\\u20ac\\n";
    const std::vector<std::string> valid = {
        "a\\/b\\\"c\\\\d", "\\b\\f\\n\\r\\t", "\\u0041\\u00FF\\u0800\\uFFFD", "\\uD834\\uDD1E!", longText,
    };
    const std::vector<std::string> want =
        pythonMap("    return json.loads(b'\"' + b + b'\"').encode('utf-8')\n", valid);
    ASSERT_EQ(want.size(), valid.size());
    for (size_t i = 0; i < valid.size(); ++i) {
        StringBuffer out;
        EXPECT_TRUE(StringBuffer::jsonDecode(valid[i].data(), static_cast<unsigned>(valid[i].size()), out));
        EXPECT_EQ(str(out), want[i]) << valid[i].substr(0, 40);
    }
}

TEST(StringBufferMarkup, JsonMember) {
    StringBuffer sb("{");
    // The first argument says whether a comma goes in front. The value is escaped, and the braces
    // are left to the caller.
    EXPECT_TRUE(sb.appendJsonMember(false, "a", "x\"y"));
    EXPECT_TRUE(sb.appendJsonMember(true, "b", ""));
    EXPECT_EQ(str(sb), "{\"a\":\"x\\\"y\",\"b\":\"\"");
}

// ---- XML and HTML escaping -------------------------------------------------

TEST(StringBufferMarkup, EncodeXmlSpecialKeepsReferences) {
    // count is the number of ampersands and angle brackets replaced. References that are
    // recognised stay, so encoding such text twice does no harm. The set of names is limited:
    // &copy; is kept but &times; and &euro; are escaped. Some names match in unusual case, such as
    // &eTH;, while &Amp; and &Lt; do not. An &amp without its semicolon is escaped, yet a bare &#
    // is left alone.
    struct Case {
        const char* in;
        const char* out;
        int count;
    } cases[] = {
        {"&amp; &#169; &#x41; &copy;", "&amp; &#169; &#x41; &copy;", 0},
        {"&times; &euro;", "&amp;times; &amp;euro;", 2},
        {"a<b>c", "a&lt;b&gt;c", 2},
        {"&Copy; &eTH; &tHORN; &aElig;", "&Copy; &eTH; &tHORN; &aElig;", 0},
        {"&Amp; &Acute; &Apos; &Lt;", "&amp;Amp; &amp;Acute; &amp;Apos; &amp;Lt;", 4},
        {"&amp &#", "&amp;amp &#", 1},
        {"plain \xC3\xA9", "plain \xC3\xA9", 0},
        {"&", "&amp;", 1},
    };
    for (const Case& c : cases) {
        StringBuffer sb(c.in);
        EXPECT_EQ(sb.encodeXMLSpecial(), c.count) << c.in;
        EXPECT_STREQ(sb.getString(), c.out);
    }
}

TEST(StringBufferMarkup, EncodeAllXmlSpecialMatchesHtmlNames) {
    StringBuffer sb("\x80\xE9\xA0\x81\"&'<>x");
    sb.encodeAllXmlSpecial();
    // A0 and 81 have no name in the encoder's table and stay as raw bytes.
    EXPECT_EQ(str(sb), "&euro;&eacute;\xA0\x81&quot;&amp;&apos;&lt;&gt;x");

    // Every byte the encoder names must read back, through python's HTML
    // unescaping, as the Windows-1252 character of that byte.
    std::vector<std::string> entities;
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; ++b) {
        StringBuffer one;
        one.appendChar(static_cast<char>(b));
        one.encodeAllXmlSpecial();
        // A result of one byte means that the byte was left raw, so there is no entity to check.
        if (one.getSize() == 1) continue;
        entities.push_back(str(one));
        bytes += static_cast<char>(b);
    }
    // 95 is the number of bytes from A1 to FF, and 24 is the share of the range 80 to 9F. Adding
    // or losing a name changes this sum.
    EXPECT_EQ(entities.size(), 24u + 95u);
    const std::vector<std::string> chars =
        pythonMap("    return html.unescape(b.decode()).encode('cp1252')\n", entities);
    ASSERT_EQ(chars.size(), entities.size());
    for (size_t i = 0; i < entities.size(); ++i) EXPECT_EQ(chars[i], bytes.substr(i, 1)) << entities[i];
}

TEST(StringBufferMarkup, ReplaceSpecialsAndPredefined) {
    StringBuffer x("a&b<c>d>\"'");
    // The result is not the total of replacements: four characters change here and 2 comes back.
    // Quotes are left alone, unlike in replaceHTMLSpecial below, which also escapes the ampersand
    // of an existing reference.
    EXPECT_EQ(x.replaceXMLSpecial(), 2);
    EXPECT_STREQ(x.getString(), "a&amp;b&lt;c&gt;d&gt;\"'");
    StringBuffer h("\"&lt;\"");
    EXPECT_EQ(h.replaceHTMLSpecial(), 2);
    EXPECT_STREQ(h.getString(), "&quot;&amp;lt;&quot;");

    StringBuffer p("<keep>&<x>");
    // The argument is the offset to start from: "<keep>" is six bytes long and stays as markup. An
    // offset past the end, as below, is accepted.
    EXPECT_TRUE(p.encodePreDefinedXmlEntities(6));
    EXPECT_STREQ(p.getString(), "<keep>&amp;&lt;x&gt;");
    EXPECT_TRUE(p.encodePreDefinedXmlEntities(999));

    StringBuffer t("a b?c<d>:-._!\xC3\xA9");
    // The result is the length left, not the number removed: 15 bytes lose the space, the question
    // mark and both angle brackets, which leaves 11.
    EXPECT_EQ(t.removeInvalidXmlTagChars(), 11u);
    EXPECT_STREQ(t.getString(), "abcd:-._!\xC3\xA9");
}

TEST(StringBufferMarkup, DecodeSpecialsInOnePass) {
    // What a replacement produces is not decoded again: "&amp;lt;" ends as "&lt;", not "<".
    // Otherwise text that was escaped twice would lose both levels in one call.
    StringBuffer a("&amp;lt; &lt;&gt;&amp;amp;");
    EXPECT_EQ(a.decodeXMLSpecial(), 4);
    EXPECT_STREQ(a.getString(), "&lt; <>&amp;");

    StringBuffer b("&amp;lt; &apos;&quot;");
    EXPECT_EQ(b.decodePreDefinedXmlEntities(0), 3);
    EXPECT_STREQ(b.getString(), "&lt; '\"");
    StringBuffer c("&AMP;");
    // Names are matched with their case, so &AMP; is no reference here.
    EXPECT_EQ(c.decodePreDefinedXmlEntities(0), 0);
    StringBuffer d("&lt;&lt;");
    // Decoding starts at offset 4, just behind the first reference, which therefore stays.
    EXPECT_EQ(d.decodePreDefinedXmlEntities(4), 1);
    EXPECT_STREQ(d.getString(), "&lt;<");
    // Decoding ends at the NUL and the text behind it is lost: of nine bytes only the ">" is left.
    StringBuffer e = sbOf(std::string("&gt;\0&gt;", 9));
    EXPECT_EQ(e.decodePreDefinedXmlEntities(0), 1);
    EXPECT_EQ(str(e), ">");
}

TEST(StringBufferMarkup, FullDecoders) {
    struct Case {
        // iso is the expected single-byte text and utf8 the expected UTF-8 text for the same
        // input. The single-byte form uses the Windows-1252 characters, so U+20AC becomes 80, and
        // numbers such as 150 are read as 1252 bytes in both. Values that can't be expressed stay
        // as written: U+0100 in hex decodes only to UTF-8, decimal 256 in neither. A capital X and
        // a surrogate value are refused too, while a missing semicolon, leading zeros and a sign
        // are accepted.
        std::string in, iso, utf8;
    } cases[] = {
        {"&amp;lt;", "&lt;", "&lt;"},
        {"&amp;copy; &amp;#65;", "&copy; &#65;", "&copy; &#65;"},
        {"&nbsp;", " ", " "},
        {"&#65;&#x41;", "AA", "AA"},
        {"&#255;", "\xFF", "\xC3\xBF"},
        {"&#256; &#X41;", "&#256; &#X41;", "&#256; &#X41;"},
        {"&#x00E9;", "\xE9", "\xC3\xA9"},
        {"&eacute;", "\xE9", "\xC3\xA9"},
        {"&#x20AC;", "\x80", "\xE2\x82\xAC"},
        {"&#x0100;", "&#x0100;", "\xC4\x80"},
        {"&#150;", "\x96", "\xE2\x80\x93"},
        {"&#x80;", "\x80", "\xE2\x82\xAC"},
        {"&trade;&#8482;", "\x99\x99", "\xE2\x84\xA2\xE2\x84\xA2"},
        {"&#x41 b", "A b", "A b"},
        {"&#xD800;", "&#xD800;", "&#xD800;"},
        {"&# +65;", "A", "A"},
        {"&bogus; & &#; &#x;", "&bogus; & &#; &#x;", "&bogus; & &#; &#x;"},
        {"&#0000000065;", "A", "A"},
    };
    for (const Case& c : cases) {
        // Both decoders work in place, so each needs its own copy of the input.
        StringBuffer iso = sbOf(c.in), utf8 = sbOf(c.in);
        iso.decodeAllXmlSpecialIso();
        utf8.decodeAllXmlSpecialUtf8();
        EXPECT_EQ(str(iso), c.iso) << c.in;
        EXPECT_EQ(str(utf8), c.utf8) << c.in;
    }
}

TEST(StringBufferMarkup, Utf8DecoderAgreesWithPythonOnNamedEntities) {
    // Every Latin-1 name, and the Windows-1252 extras, checked by python's
    // HTML unescaping (the decoder's deliberate spaces for &nbsp; and the
    // thin spaces are left out).
    const char* extras[] = {"trade", "bull",   "OElig",  "oelig",  "Scaron", "scaron", "Yuml",   "circ",
                            "tilde", "ndash",  "mdash",  "lsquo",  "rsquo",  "sbquo",  "ldquo",  "rdquo",
                            "bdquo", "dagger", "Dagger", "hellip", "permil", "lsaquo", "rsaquo", "euro",
                            "quot",  "apos",   "amp",    "lt",     "gt"};
    std::vector<std::string> refs;
    for (const char* e : extras) refs.push_back(std::string("&") + e + ";");
    // Lets the encoder supply the names from A1 on. A0 is left out because the encoder has no name
    // for it.
    for (int b = 0xA1; b <= 0xFF; ++b) {
        StringBuffer one;
        one.appendChar(static_cast<char>(b));
        one.encodeAllXmlSpecial();
        refs.push_back(str(one));
    }
    const std::vector<std::string> want = pythonMap("    return html.unescape(b.decode()).encode()\n", refs);
    ASSERT_EQ(want.size(), refs.size());
    for (size_t i = 0; i < refs.size(); ++i) {
        StringBuffer sb = sbOf(refs[i]);
        sb.decodeAllXmlSpecialUtf8();
        EXPECT_EQ(str(sb), want[i]) << refs[i];
    }
}

// ---- XML writers, checked by a real parser ---------------------------------

TEST(StringBufferMarkup, WritersProduceXmlThatParsesBack) {
    // Holds all five special characters and a "]]>", which may not appear in character data or end
    // a CDATA section early.
    const std::string tricky = "a\"b'c<d>&e ]]> f";
    const std::string multiline = "line1\n\tx ]]> <y> ]]]>&";
    ExtPtrArray attrs;
    // The list then owns the pairs created below and deletes them, so the test must not.
    attrs.setOwnsObjects(true);
    attrs.appendObject(StringPair::createNewObject2("v", tricky.c_str()));
    attrs.appendObject(StringPair::createNewObject2("w", "tab\there\nnl"));
    // A null entry has to be skipped without ending the attributes or crashing.
    attrs.appendObject(nullptr);

    StringBuffer doc;
    EXPECT_TRUE(doc.appendXmlOpenTag("r", nullptr));
    EXPECT_TRUE(doc.appendXml("a", &attrs, multiline.c_str()));
    EXPECT_TRUE(doc.appendXml("b", nullptr, tricky.c_str()));
    doc.append("<c>");
    // Sends the text used in element a down the path without CDATA; both have to read back the
    // same.
    EXPECT_TRUE(doc.appendXmlNoCdata(multiline.c_str()));
    doc.append("</c><d>");
    // The count is in source bytes, before escaping. Nine bytes end exactly on the ampersand,
    // which must still be written as a whole reference.
    doc.appendXmlNoCdataN(tricky.c_str(), 9);
    doc.append("</d><e>");
    // A length of 0 means up to the terminator.
    EXPECT_TRUE(doc.appendAndXmlEntityEncode(tricky.c_str(), 0));
    doc.append("</e>");
    // The null name drops its value too, and the count of 3 covers all the slots, so "m" must
    // still arrive after the gap.
    const char* names[] = {"k", nullptr, "m"};
    const char* values[] = {"1", "skipped", "3"};
    EXPECT_TRUE(doc.simpleXml("f", "x<y", 3, names, values));
    EXPECT_TRUE(doc.simpleXml("g", "", 0, nullptr, nullptr));
    EXPECT_TRUE(doc.appendXmlCloseTag("r"));

    TempDir dir;
    ASSERT_TRUE(dir.write("doc.xml", str(doc)));
    // Checks well-formedness first, because the queries below mean nothing on a broken document.
    // Messages on the error stream are merged into the output so that a failure shows them.
    ToolResult lint = runTool("xmllint --noout " + dir.file("doc.xml") + " 2>&1");
    ASSERT_EQ(lint.status, 0) << lint.out << "\n" << str(doc);

    // The expression is put between single quotes for the shell, so it can't contain one itself.
    auto xpath = [&](const std::string& expr) {
        // xmllint ends what it prints with a line feed of its own.
        std::string out = runTool("xmllint --xpath '" + expr + "' " + dir.file("doc.xml")).out;
        // Takes off just one line feed, so any others that belong to the value still count.
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    };
    EXPECT_EQ(xpath("string(/r/a/@v)"), tricky);
    // An XML parser turns a raw tab or line feed in an attribute into a space, so this holds only
    // if the writer uses character references for them.
    EXPECT_EQ(xpath("string(/r/a/@w)"), "tab\there\nnl");
    EXPECT_EQ(xpath("string(/r/a)"), multiline);
    EXPECT_EQ(xpath("string(/r/b)"), tricky);
    EXPECT_EQ(xpath("string(/r/c)"), multiline);
    EXPECT_EQ(xpath("string(/r/d)"), tricky.substr(0, 9));
    EXPECT_EQ(xpath("string(/r/e)"), tricky);
    EXPECT_EQ(xpath("string(/r/f)"), "x<y");
    EXPECT_EQ(xpath("string(/r/f/@m)"), "3");
    // An empty element has no text to compare, so its presence is counted instead.
    EXPECT_EQ(xpath("count(/r/g)"), "1");
}

TEST(StringBufferMarkup, WriterShapes) {
    StringBuffer a;
    EXPECT_TRUE(a.simpleXml("a", nullptr, 0, nullptr, nullptr));
    // Null content gives the self-closing form, with a space before the slash.
    EXPECT_STREQ(a.getString(), "<a />");
    StringBuffer b;
    EXPECT_TRUE(b.simpleXml("a", "x<y", 0, nullptr, nullptr));
    EXPECT_STREQ(b.getString(), "<a>x&lt;y</a>");
    StringBuffer c;
    c.appendXml("x]]>y\n");
    // "]]>" can't stand inside a CDATA section, so it is divided: "]]" closes off the first
    // section and ">" opens the second.
    EXPECT_STREQ(c.getString(), "<![CDATA[x]]]]><![CDATA[>y\n]]>");
    StringBuffer d;
    // Empty text returns false here, while null text in the next call returns true. Neither adds
    // anything, as the final comparison shows.
    EXPECT_FALSE(d.appendXmlNoCdata(""));
    EXPECT_TRUE(d.appendAndXmlEntityEncode(nullptr, 5));
    // The length is an upper limit: the NUL ends the text earlier, so the "c" is not written.
    EXPECT_TRUE(d.appendAndXmlEntityEncode("a<b\0c", 5));
    EXPECT_STREQ(d.getString(), "a&lt;b");
    // Text taken from the buffer itself is read before the buffer grows.
    StringBuffer e("<&>");
    // The argument points into the buffer being extended, and growth may move that storage, so the
    // source has to be read before it can go stale.
    e.appendXml(e.getString());
    EXPECT_STREQ(e.getString(), "<&>&lt;&amp;&gt;");
    // 300 characters grow by 1200 bytes of entities, enough to make the same overlap matter when
    // the text is much longer.
    const std::string lts(300, '<');
    StringBuffer f(lts.c_str());
    EXPECT_TRUE(f.appendAndXmlEntityEncode(f.getString(), 0));
    std::string want = lts;
    for (int i = 0; i < 300; ++i) want += "&lt;";
    EXPECT_EQ(str(f), want);
}

}  // namespace

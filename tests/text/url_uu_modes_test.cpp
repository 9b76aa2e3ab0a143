// Percent-encoding against urllib.parse, uuencoding against binascii, and
// the encoding-mode names.
#include <gtest/gtest.h>

#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "text/Uu.h"
#include "text/clsEncode.h"
#include "text/lvUrlEncode.h"
#include "../support/ToolRunner.h"

namespace {

using Encoder = void (*)(const unsigned char*, unsigned, StringBuffer&);

std::string enc(Encoder e, const std::string& in) {
    StringBuffer sb;
    e(reinterpret_cast<const unsigned char*>(in.data()), static_cast<unsigned>(in.size()), sb);
    return sb.getString();
}

// urlDecode takes a C string, so the input ends at its first NUL, but the output is rebuilt from
// its size and keeps a decoded %00. The size check avoids using the data pointer of an empty
// buffer.
std::string dec(const std::string& in) {
    DataBuffer db;
    _lvUrlEncode::urlDecode(in.c_str(), db);
    return db.getSize() ? std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize()) : "";
}

TEST(UrlEncode, VariantsAgreeWithUrllib) {
    std::string all;
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    // quote() keeps letters, digits and "_.-~" plus the safe set; the form
    // encoder keeps only "&" and "=".
    const std::string ref = runPython(
        "import urllib.parse as u\n"
        "b = bytes.fromhex('" +
        toHex(all) +
        "')\n"
        "print(u.quote(b, safe=','))\n"
        "print(u.quote(b, safe=''))\n"
        "print(u.quote(b, safe=\"$+!*'(),\").replace('~', '%7E'))\n"
        "print(u.quote(b, safe=\"!*'()\"))\n"
        "print(u.quote_plus(b, safe='&=').replace('-', '%2D').replace('.', '%2E').replace('_', '%5F')"
        ".replace('~', '%7E'))\n");
    // The five encoders must run in the order of the five print calls, and the last newline
    // matches the one print adds. The script applies its replace calls after quoting, since a %7E
    // put in earlier would have its percent sign quoted again.
    const std::string ours = enc(_lvUrlEncode::urlEncodeRfc3986, all) + "\n" + enc(_lvUrlEncode::urlEncodeOAuth1, all) +
                             "\n" + enc(_lvUrlEncode::urlEncodeRfc1738, all) + "\n" +
                             enc(_lvUrlEncode::urlEncodeRfc2396, all) + "\n" + enc(_lvUrlEncode::urlEncode3, all) +
                             "\n";
    EXPECT_EQ(ours, ref);
    EXPECT_EQ(enc(_lvUrlEncode::urlEncode3, "a b&c=d"), "a+b&c=d");
    EXPECT_EQ(enc(_lvUrlEncode::urlEncodeRfc3986, "a b&c=d"), "a%20b%26c%3Dd");
    EXPECT_EQ(enc(_lvUrlEncode::urlEncodeRfc3986, ""), "");

    StringBuffer sb("caf\xC3\xA9 x");
    _lvUrlEncode::urlEncodeSb(sb);
    EXPECT_STREQ(sb.getString(), "caf%C3%A9%20x");
}

TEST(UrlEncode, Decoding) {
    EXPECT_EQ(dec("%41%62c+d"), "Abc d");
    EXPECT_EQ(dec("%e9"), "\xE9");
    // An escape cut off by the end of the text is dropped together with its percent sign.
    EXPECT_EQ(dec("abc%4"), "abc");
    EXPECT_EQ(dec("abc%"), "abc");
    // Letters beyond F are neither rejected nor copied: the pair is consumed and yields one byte.
    EXPECT_EQ(dec("%zz"), "\x43");
    // Characters below '0' and bytes past ASCII after '%' still give one
    // byte each pair (and, under the sanitizer, no undefined shift).
    EXPECT_EQ(dec("100% sure"), "100\x0Cure");
    EXPECT_EQ(dec("%!!"), "\x01");
    EXPECT_EQ(dec("%\xC3\xA9"), "\xA9");
    EXPECT_EQ(dec(""), "");
    EXPECT_EQ(dec("a%00b"), std::string("a\0b", 3));
    StringBuffer sb("x%20y%00z");
    _lvUrlEncode::urlDecodeSb(sb);
    EXPECT_STREQ(sb.getString(), "x y");  // the text ends at a decoded NUL
    EXPECT_EQ(sb.getSize(), 3u);
    // Decoding undoes every encoder.
    std::string all;
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    // Both encoders write a plus sign as %2B, which the round trip depends on because the decoder
    // turns a bare plus into a space.
    EXPECT_EQ(dec(enc(_lvUrlEncode::urlEncodeRfc3986, all)), all);
    EXPECT_EQ(dec(enc(_lvUrlEncode::urlEncodeOAuth1, all)), all);
}

TEST(Uuencode, MatchesBinasciiLines) {
    std::string data;
    // The step 37 is odd, so the 100 byte values all differ, and they include zero and values
    // above 127.
    for (int i = 0; i < 100; ++i) data += static_cast<char>(i * 37);
    // The sizes give a partial group, one full group, an exactly full 45-byte line, a second line
    // of one byte, and lines of 45, 45 and 10 bytes.
    for (size_t n : {size_t(1), size_t(3), size_t(45), size_t(46), size_t(100)}) {
        SCOPED_TRACE(n);
        const std::string part = data.substr(0, n);
        DataBuffer db;
        db.append(part.data(), static_cast<uint32_t>(part.size()));
        StringBuffer out;
        Uu().uu_encode(db, " 600 ", "x.bin", out);
        // b2a_uu with backtick=True writes a zero sextet as a backtick; the inner loop turns those
        // at positions 1, 5, 9 and so on back into spaces. Position 0 is skipped because it is the
        // length character.
        const std::string ref = runPython(
            "import binascii,sys\n"
            "b = bytes.fromhex('" +
            toHex(part) +
            "')\n"
            "s = b'begin 600 x.bin\\r\\n'\n"
            "for i in range(0, len(b), 45):\n"
            "    line = bytearray(binascii.b2a_uu(b[i:i+45], backtick=True)[:-1])\n"
            "    for j in range(1, len(line), 4):\n"  // a group's first character stays a space
            "        if line[j] == 0x60: line[j] = 0x20\n"
            "    s += bytes(line) + b'\\r\\n'\n"
            "sys.stdout.write((s + b'`\\r\\nend\\r\\n').hex())\n");
        EXPECT_EQ(toHex(out.getString()), ref);
    }
    DataBuffer cat;
    cat.append("Cat", 3);
    StringBuffer out;
    // Empty mode and name fall back to 644 and file.dat. Three bytes give the length character 32
    // + 3 = 35, '#'; Cat splits into the sextets 16, 54, 5 and 52, and adding 32 to each gives
    // 0V%T.
    Uu().uu_encode(cat, "", "", out);
    EXPECT_STREQ(out.getString(), "begin 644 file.dat\r\n#0V%T\r\n`\r\nend\r\n");
    DataBuffer empty;
    StringBuffer none;
    // Empty data gives no output at all, not even the begin and end lines.
    Uu().uu_encode(empty, "644", "f", none);
    EXPECT_EQ(none.getSize(), 0u);
}

TEST(EncodingModes, NamesParseToIds) {
    struct Case {
        const char* name;
        int id;
    };
    // Case, hyphens, underscores and spaces make no difference in these names. A longer known name
    // wins over the shorter one it starts with, as ascii85 (26) over ascii (6); an unknown tail
    // falls back to the prefix, so ascii8 gives 6 and hexlowerx gives 3, not 25.
    const Case cases[] = {
        {"Base-64", 1},
        {"BASE64", 1},
        {"base 64", 1},
        {"base32", 7},
        {"base58", 17},
        {"base64url", 20},
        {"base64_mime", 24},
        {"q", 15},
        {"B", 16},
        {"qp", 2},
        {"quoted-printable", 2},
        {"hex_lower", 25},
        {"HexLower", 25},
        {"hexidecimal", 3},
        {"url", 4},
        {"url_rfc1738", 11},
        {"url_rfc2396", 12},
        {"url_rfc3986", 13},
        {"url_oauth", 14},
        {"ansi", 6},
        {"us-ascii", 6},
        {"ascii85", 26},
        {"modBase64", 10},
        {"thumbprint", 18},
        {"json", 22},
        {"declist", 23},
        {"uu", 8},
        {"decimal", 19},
        {"eda", 21},
        {"itida", 29},
        {"unicodeescapeall", 27},
        {"xyz", 0},
        {"utf-8", 0},
        // The common names in other cases, and names that only begin with one.
        {"HEX", 3},
        {"Url", 4},
        {"QP", 2},
        {"Ascii", 6},
        {"Base64URL", 20},
        {"BASE58", 17},
        {"hexlowerx", 3},
        {"base64 ", 1},
        {"base32hex", 7},
        {"urlx", 4},
        {"ascii8", 6},
    };
    for (const Case& c : cases) EXPECT_EQ(_clsEncode::parseEncodingName(c.name), c.id) << c.name;
    // A null name gives 1, the id of base64, whereas an unknown name gives 0.
    EXPECT_EQ(_clsEncode::parseEncodingName(nullptr), 1);
    int style = -1;
    bool upper = false;
    EXPECT_EQ(_clsEncode::parseEncodingName("UnicodeEscape-Curly-Upper", style, upper), 28);
    EXPECT_EQ(style, 1);
    EXPECT_TRUE(upper);
    // style and upper still hold 1 and true from the call before, so this checks that a plain name
    // resets both.
    EXPECT_EQ(_clsEncode::parseEncodingName("hex", style, upper), 3);
    EXPECT_EQ(style, 0);
    EXPECT_FALSE(upper);
}

}  // namespace

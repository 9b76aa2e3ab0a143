// The encoding modes: each mode's text against python3's own encoder of the
// same bytes, round trips, the append rule, and the string forms.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "text/clsEncode.h"
#include "../support/ToolRunner.h"

namespace {

// The size is passed along because test data may hold NUL bytes, which a plain C-string
// constructor would take as the end.
std::string str(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

// Clears db before filling it and returns the same object, so the call can stand inside an
// argument list while the caller's db keeps the bytes for a later call.
DataBuffer& bytesOf(const std::string& s, DataBuffer& db) {
    db.clear();
    db.append(s.data(), static_cast<uint32_t>(s.size()));
    return db;
}

// gtest builds a new fixture for each TEST_F, so the mode and uu settings of coder do not carry
// over between tests. Within one test they stay until set again.
class Modes : public ::testing::Test {
protected:
    void mode(const char* name) {
        XString n(name);
        coder.put_EncodingMode(n);
    }
    // Leaves coder in the named mode. The result is built from a C string, so it would end at a
    // NUL in the encoded text.
    std::string encode(const std::string& in, const char* name) {
        mode(name);
        DataBuffer db;
        XString out;
        EXPECT_TRUE(coder.encodeBinary(bytesOf(in, db), out, false, log)) << name;
        return out.getUtf8();
    }
    // Returns whatever reached out even when the decode fails, so callers can also check what a
    // failed decode leaves behind. The call's result is compared with expectOk, and a mismatch
    // reports without stopping the test.
    std::string decode(const std::string& text, const char* name, bool expectOk = true) {
        mode(name);
        XString in(text.c_str());
        DataBuffer out;
        EXPECT_EQ(coder.decodeBinary(in, out, false, log), expectOk) << name << " " << text;
        return str(out);
    }

    _clsEncode coder;
    LogNull log;
};

TEST_F(Modes, NamesAndIds) {
    XString out;
    coder.get_EncodingMode(out);
    EXPECT_STREQ(out.getUtf8(), "base64");
    // Case, hyphens and underscores do not matter in a mode name. The first row spells out
    // std::pair because it fixes the element type from which the other braces are built. The rows
    // share one coder, so "xyz" is set while fingerprint is already the mode.
    for (auto [name, canonical] : {std::pair{"Base-64", "base64"},
                                   {"hex_lower", "hexlower"},
                                   {"UnicodeEscapeAll", "unicodeescapeall"},
                                   {"Quoted-Printable", "qp"},
                                   {"thumbprint", "fingerprint"},
                                   {"xyz", "fingerprint"}}) {
        mode(name);
        coder.get_EncodingMode(out);
        EXPECT_STREQ(out.getUtf8(), canonical) << name;
    }
    // Setting a mode by number reports the number back even when encodeBinary then returns false
    // for it. Acceptance here does not mean that the mode can encode.
    coder.put_EncodingModeInt(5);
    EXPECT_EQ(coder.get_EncodingModeInt(), 5);
    DataBuffer db;
    EXPECT_FALSE(coder.encodeBinary(bytesOf("x", db), out, false, log));
}

TEST_F(Modes, SmallCases) {
    // Two bytes that read differently per mode: declist gives them one by one as 1 and 171, while
    // decimal takes them as one big-endian number, 1 * 256 + 171 = 427.
    const std::string b = "\x01\xAB";
    EXPECT_EQ(encode(b, "fingerprint"), "01:ab");
    EXPECT_EQ(encode(b, "hex"), "01AB");
    EXPECT_EQ(encode(b, "hexlower"), "01ab");
    EXPECT_EQ(encode(b, "declist"), "1,171");
    EXPECT_EQ(encode(b, "decimal"), "427");
    // FB FF splits into the six-bit values 62, 63 and 60. The first two are where the URL alphabet
    // differs from plain base64, giving "-" and "_", and 60 gives "8". modBase64 keeps the "="
    // padding and base64url drops it.
    EXPECT_EQ(encode("\xFB\xFF", "modBase64"), "-_8=");
    EXPECT_EQ(encode("\xFB\xFF", "base64url"), "-_8");
    EXPECT_EQ(decode("-_8", "base64url"), "\xFB\xFF");
    EXPECT_EQ(decode("-_8=", "modBase64"), "\xFB\xFF");
    // The fingerprint decoder takes hex digits of either case and passes over the colons, the
    // blanks and the line break.
    EXPECT_EQ(decode(" 01:AB:cd \r\n", "fingerprint"), "\x01\xAB\xCD");
    EXPECT_EQ(decode("427", "decimal"), b);
    // RFC 5849 section 3.6: the OAuth form escapes the comma.
    EXPECT_EQ(encode("a,b c~", "url_oauth"), "a%2Cb%20c~");
    EXPECT_EQ(encode("a,b c~", "url_rfc3986"), "a,b%20c~");
    EXPECT_EQ(encode("a,b", "q"), "=?utf-8?Q?a=2Cb?=");
    // The mode is "b", yet each word is decoded by its own letter and charset: the first is Q, the
    // second B with the Latin-1 byte E9, which comes out as UTF-8 C3 A9. The space between two
    // adjacent words is dropped.
    EXPECT_EQ(decode("=?utf-8?Q?a=2Cb?= =?iso-8859-1?B?6Q==?=", "b"), "a,b\xC3\xA9");
    EXPECT_EQ(decode("{\"x\":1}", "ansi"), "{\"x\":1}");

    // base64 written for XML carries "&#xD;" before its line breaks.
    const std::string xmlB64 = "QUJD&#xD;\r\nREVG&#13;\r\n";
    // The characters x, D, 1 and 3 belong to the base64 alphabet themselves, so the decoder has to
    // skip each reference as a whole. Skipping only "&", "#" and ";" would add wrong bytes to
    // ABCDEF.
    EXPECT_EQ(decode(xmlB64, "base64"), "ABCDEF");

    mode("declist");
    XString list("1 2 300");
    DataBuffer got;
    // 300 does not fit in a byte, so the decode fails, but the values before it have already been
    // written and stay in got.
    EXPECT_FALSE(coder.decodeBinary(list, got, false, log));
    EXPECT_EQ(str(got), "\x01\x02");
    // Five ascii85 characters stand for one 32-bit number. "s8W-!" is the largest, 4294967295, and
    // "#" is two steps above "!", so this group overflows and nothing is written.
    EXPECT_EQ(decode("s8W-#", "ascii85", false), "");
    // Empty quoted-printable input counts as a failure, not as an empty success.
    EXPECT_EQ(decode("", "qp", false), "");
    mode("itida");
    XString none("x");
    EXPECT_FALSE(coder.decodeBinary(none, got, false, log));
}

TEST_F(Modes, AgreeWithPython) {
    // The fixed seed gives the same bytes on each run, so a mismatch can be reproduced.
    std::mt19937 rng(11);
    std::string data;
    for (int i = 0; i < 300; ++i) data += static_cast<char>(rng());
    // The length is explicit because the literal would otherwise end at its first NUL. 300 is a
    // multiple of 4, so these zeros fill an ascii85 group of their own, which Python shortens to
    // "z". The total of 304 leaves one byte over after groups of three, so base64 ends in "==".
    data += std::string("\0\0\0\0", 4);
    struct Case {
        const char* mode;
        const char* python;  // an expression of the bytes b giving the text
    } cases[] = {
        {"base64", "base64.b64encode(b).decode()"},
        {"base64_mime", "base64.encodebytes(b).decode().replace('\\n', '\\r\\n')"},
        {"base32", "base64.b32encode(b).decode()"},
        {"hex", "b.hex().upper()"},
        {"hexlower", "b.hex()"},
        {"fingerprint", "b.hex(':')"},
        {"base64url", "base64.urlsafe_b64encode(b).decode().rstrip('=')"},
        {"modBase64", "base64.urlsafe_b64encode(b).decode()"},
        {"url", "urllib.parse.quote(b, safe=',')"},
        {"url_oauth", "urllib.parse.quote(b, safe='')"},
        {"ascii85", "base64.a85encode(b, foldspaces=False).decode()"},
        {"decimal", "str(int.from_bytes(b, 'big'))"},
        {"declist", "','.join(str(x) for x in b)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The data travels as hex because raw bytes, NULs among them, could not stand in the
        // Python source. The case's expression then becomes the argument of the write call.
        const std::string expected = runPython("import base64, urllib.parse, sys; b = bytes.fromhex('" + toHex(data) +
                                               "'); sys.stdout.write(" + c.python + ")");
        const std::string text = encode(data, c.mode);
        EXPECT_EQ(text, expected);
        std::string back = decode(text, c.mode);
        // A number has no leading zeros, so zero bytes at the front of data cannot come back from
        // decimal text. They are put back by padding to the original length.
        if (std::string(c.mode) == "decimal") back = std::string(data.size() - back.size(), '\0') + back;
        EXPECT_EQ(toHex(back), toHex(data));
    }
    // These modes are checked by round trip alone; their exact text is not compared with Python
    // here.
    for (const char* m : {"qp", "uu", "eda", "base58", "url_rfc2396"}) {
        SCOPED_TRACE(m);
        EXPECT_EQ(toHex(decode(encode(data, m), m)), toHex(data));
    }
    // Text modes: json stops at a NUL, the word modes drop NULs, and the
    // RFC 1738 form keeps '+', which decoding reads as a space.
    const std::string text = "Caf\xC3\xA9 \"quoted\" \\ tab\t, line\r\n=?x?= \xF0\x9F\x98\x80 100%";
    for (const char* m : {"json", "b", "q", "url_rfc1738"}) {
        SCOPED_TRACE(m);
        EXPECT_EQ(decode(encode(text, m), m), text);
    }
}

TEST_F(Modes, AppendTouchesOnlyTheNewPart) {
    DataBuffer db;
    for (const char* m : {"hexlower", "fingerprint", "json", "declist", "base64url", "base64"}) {
        SCOPED_TRACE(m);
        mode(m);
        // The prefix has capitals and an "=", so lower-casing the whole buffer, or removing "="
        // from all of it, would show. For base64url the byte AB gives "qw", and the result must be
        // "KEEP=qw".
        XString text("KEEP=");
        EXPECT_TRUE(coder.encodeBinary(bytesOf("\xAB", db), text, true, log));
        EXPECT_EQ(std::string(text.getUtf8()).substr(0, 5), "KEEP=");
        XString fresh;
        // db still holds the byte from the appending call. Comparing with a fresh encode avoids
        // spelling out the text for each mode.
        coder.encodeBinary(db, fresh, false, log);
        EXPECT_EQ(std::string(text.getUtf8()), std::string("KEEP=") + fresh.getUtf8());
    }
    for (const char* m : {"qp", "eda", "ascii85", "hex"}) {
        SCOPED_TRACE(m);
        mode(m);
        DataBuffer out;
        out.append("old", 3);
        // Each m is compared with a std::string because comparing two const char pointers would
        // compare addresses, not text.
        XString text(m == std::string("qp")    ? "x=41"
                     : m == std::string("eda") ? "1M"
                     : m == std::string("hex") ? "41"
                                               : "5l");
        EXPECT_TRUE(coder.decodeBinary(text, out, false, log));
        EXPECT_EQ(str(out).find("old"), std::string::npos);
        EXPECT_TRUE(coder.decodeBinary(text, out, true, log));
        // The first decode replaced "old" with n bytes and the second added the same n, so the
        // size is 2n. For hex "41" that is one byte, then two.
        EXPECT_EQ(str(out).size() % 2, 0u);
    }
}

TEST_F(Modes, StringForms) {
    // The literal is split before "a" because a hex escape takes in all hex digits that follow, so
    // "\xACa" would be read as a single escape.
    XString text(
        "\xC3\xA9\xE2\x82\xAC"
        "a\xF0\x9F\x98\x80");
    XString charset("utf-8");
    XString out;
    mode("unicodeescape");
    EXPECT_TRUE(coder.encodeString(text, charset, false, out, log));
    // U+1F600 lies above U+FFFF and becomes a surrogate pair: 1F600 - 10000 = F600, whose top ten
    // bits give D83D and low ten bits DE00. Plain "a" stays as it is.
    EXPECT_STREQ(out.getUtf8(), "\\u00e9\\u20aca\\ud83d\\ude00");
    mode("UnicodeEscape-Angle-Upper");
    EXPECT_TRUE(coder.encodeString(text, charset, false, out, log));
    EXPECT_STREQ(out.getUtf8(), "<00E9><20AC>a<D83D><DE00>");
    // A character reference names the code point, never a surrogate half.
    mode("unicodeescapehtmldec");
    EXPECT_TRUE(coder.encodeString(text, charset, false, out, log));
    EXPECT_STREQ(out.getUtf8(), "&#233;&#8364;a&#128512;");
    mode("unicodeescapeall-htmlhex");
    EXPECT_TRUE(coder.encodeString(text, charset, false, out, log));
    // The "all" form escapes ASCII too, so "a" becomes "&#x61;".
    EXPECT_STREQ(out.getUtf8(), "&#xe9;&#x20ac;&#x61;&#x1f600;");
    EXPECT_EQ(runPython("import html,sys; sys.stdout.write(html.unescape('" + std::string(out.getUtf8()) + "'))"),
              std::string(text.getUtf8()));
    mode("unicodeescapeall-curly");
    EXPECT_TRUE(coder.encodeString(text, charset, false, out, log));
    EXPECT_STREQ(out.getUtf8(), "\\u{00e9}\\u{20ac}\\u{0061}\\u{d83d}\\u{de00}");

    // Other modes encode the text's bytes in the charset.
    mode("hex");
    XString latin1("iso-8859-1");
    XString cafe("caf\xC3\xA9");
    EXPECT_TRUE(coder.encodeString(cafe, latin1, false, out, log));
    // In Latin-1 the accented letter is the single byte E9. As UTF-8 it would have given C3A9.
    EXPECT_STREQ(out.getUtf8(), "636166E9");
    XString decoded("pre:");
    // The reverse path: hex to bytes, bytes read as Latin-1, then added after "pre:" as UTF-8.
    EXPECT_TRUE(coder.decodeString(out, latin1, true, decoded, log));
    EXPECT_STREQ(decoded.getUtf8(), "pre:caf\xC3\xA9");
    XString kept("kept");
    mode("base58");
    // Base58 leaves out exactly these four look-alike characters. The failed decodeString leaves
    // its output alone even though append is false.
    XString b58("0OIl");
    EXPECT_FALSE(coder.decodeString(b58, charset, false, kept, log));
    EXPECT_STREQ(kept.getUtf8(), "kept");
}

TEST_F(Modes, UuModeKeepsTheFileName) {
    XString name("photo.jpg");
    coder.put_UuFilename(name);
    coder.put_UuMode(StringBuffer("600"));
    const std::string text = encode("hello", "uu");
    // The header line is 21 characters long, counting its line break.
    EXPECT_EQ(text.substr(0, 21), "begin 600 photo.jpg\r\n");
    _clsEncode other;
    XString m("uu");
    other.put_EncodingMode(m);
    // A second coder is used so that the name and mode can only come from the text. The line ahead
    // of "begin" must be skipped.
    XString in(("junk\r\n" + text).c_str());
    DataBuffer out;
    EXPECT_TRUE(other.decodeBinary(in, out, false, log));
    EXPECT_EQ(str(out), "hello");
    XString got;
    other.get_UuFilename(got);
    EXPECT_STREQ(got.getUtf8(), "photo.jpg");
    StringBuffer gotMode;
    other.get_UuMode(gotMode);
    EXPECT_STREQ(gotMode.getString(), "600");
}

TEST(EncodingModeUsers, StringBufferAndXString) {
    LogNull log;
    StringBuffer sb("  QUJD  ");
    DataBuffer out;
    out.append("x", 1);
    // This decode ignores the blanks around the text and appends to out, so the "x" stays in
    // front.
    EXPECT_TRUE(sb.decode("base64", out, log));
    EXPECT_EQ(str(out), "xABC");
    EXPECT_FALSE(sb.decode("no-such-encoding", out, log));

    StringBuffer header("Subject: =?utf-8?B?w6k=?= =?utf-8?Q?=C3=A8?= x");
    EXPECT_TRUE(header.qbDecode(log));
    // The space between the two encoded words goes away, while the one before the plain "x" stays.
    EXPECT_STREQ(header.getString(), "Subject: \xC3\xA9\xC3\xA8 x");
    // Decoded text that looks like a word is not decoded again.
    StringBuffer nested("=?utf-8?B?PT91dGYtOD9RP3g/PQ==?=");
    EXPECT_TRUE(nested.qbDecode(log));
    EXPECT_STREQ(nested.getString(), "=?utf-8?Q?x?=");

    XString hex("414243");
    DataBuffer bytes;
    // With 3 the text is read as pairs of hex digits.
    EXPECT_TRUE(hex.getConverted_cp(3, bytes));
    EXPECT_EQ(str(bytes), "ABC");
}

}  // namespace

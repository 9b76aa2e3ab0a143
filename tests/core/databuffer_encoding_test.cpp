// DataBuffer's encodings by name, against python3's base64, binascii and
// integers on the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "../support/ToolRunner.h"

namespace {

// Wraps the static encodeDB2. The result is built from pointer and size, so an embedded zero byte
// would show up in a comparison instead of ending the string. Callers that leave out ok see a
// failure just through the text.
std::string encode(const char* name, const std::string& bytes, bool* ok = nullptr) {
    StringBuffer sb;
    const bool r = DataBuffer::encodeDB2(name, reinterpret_cast<const unsigned char*>(bytes.data()),
                                         static_cast<uint32_t>(bytes.size()), sb);
    if (ok) *ok = r;
    return std::string(sb.getString(), sb.getSize());
}

// Decodes into a fresh buffer by numeric id. An empty result returns "" without touching
// getData2(), which is null while a buffer has no array.
std::string decode(const std::string& text, int id, bool* ok = nullptr) {
    DataBuffer db;
    const bool r = db.appendEncodedById(text.c_str(), id);
    if (ok) *ok = r;
    return db.getSize() ? std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize()) : "";
}

TEST(DataBufferEncoding, FormsAgreeWithPython) {
    std::string sample;
    // 73 is odd, so i * 73 + 11 does not repeat modulo 256 within 200 steps: the sample starts
    // 0x0B, 0x54, 0x9D and holds 200 different bytes.
    for (int i = 0; i < 200; ++i) sample += static_cast<char>((i * 73 + 11) & 0xFF);
    // The short samples reach the padding cases: "a" needs two '=' in base64 and "ab" needs one.
    // FB FF encodes to "+/8=", so it also tells the standard alphabet from the URL one.
    for (const std::string& bytes : {sample, std::string("a"), std::string("ab"), std::string("\xFB\xFF")}) {
        SCOPED_TRACE(toHex(bytes));
        // One line per form, each the hex of python's text.
        const std::string ref = runPython(
            "import base64, binascii\n"
            "b = bytes.fromhex('" +
            toHex(bytes) +
            "')\n"
            "for t in [base64.b64encode(b), base64.urlsafe_b64encode(b),\n"
            "          base64.urlsafe_b64encode(b).rstrip(b'='), base64.b32encode(b),\n"
            "          binascii.hexlify(b).upper(), binascii.hexlify(b), base64.a85encode(b),\n"
            "          base64.encodebytes(b).replace(b'\\n', b'\\r\\n'), str(int.from_bytes(b, 'big')).encode(),\n"
            "          b','.join(str(x).encode() for x in b)]:\n"
            "    print(t.hex())\n");
        // The order must match python's list above, entry by entry, because the two texts are
        // compared as a whole. modBase64 keeps the '=' padding that base64url drops, and
        // base64_mime ends its lines with CRLF.
        const char* names[] = {"base64",   "modBase64", "base64url",   "base32",  "hex",
                               "hexlower", "ascii85",   "base64_mime", "decimal", "declist"};
        std::string ours;
        for (const char* name : names) {
            bool ok = false;
            ours += toHex(encode(name, bytes, &ok)) + "\n";
            EXPECT_TRUE(ok) << name;
        }
        EXPECT_EQ(ours, ref);
    }
}

TEST(DataBufferEncoding, NamesAreReadAsTheTableSays) {
    const std::string fb = "\xFB\xFF";
    EXPECT_EQ(encode("base64url", fb), "-_8");
    // Blanks and tabs around the name and the case of its letters do not matter here; the digits
    // still come out in upper case.
    EXPECT_EQ(encode("  HeX\t", std::string("\x0A\xBC")), "0ABC");
    EXPECT_EQ(encode("hexidecimal", std::string("\x0A")), "0A");
    EXPECT_EQ(encode("hex-lower", std::string("\xAB")), "ab");
    EXPECT_EQ(encode("fingerprint", std::string("\xAB\x01")), "ab:01");
    EXPECT_EQ(encode("thumbprint", std::string("\xAB\x01")), "ab:01");
    EXPECT_EQ(encode("declist", std::string("\x01\x02\xFF")), "1,2,255");
    EXPECT_EQ(encode("declist", ""), "");
    EXPECT_EQ(encode("ANSI", "raw\x80"), "raw\x80");
    EXPECT_EQ(encode("json", "a\"b\\c\n"), "a\\\"b\\\\c\\n");
    EXPECT_EQ(encode("base58", "Hello World!"), "2NEpo7TZRRrLZSi2U");  // the Bitcoin alphabet
    // The bytes are read as one big-endian number, 0x000100 = 256, so the leading zero byte leaves
    // no trace. The length 3 is passed because the literal itself contains zero bytes.
    EXPECT_EQ(encode("decimal", std::string("\x00\x01\x00", 3)), "256");

    EXPECT_EQ(encode("url", "a b,~\xC3\xA9"), "a%20b,~%C3%A9");
    EXPECT_EQ(encode("url_rfc3986", "a,b"), "a,b");
    EXPECT_EQ(encode("url_oauth", "a,b"), "a%2Cb");  // RFC 5849: the comma is escaped
    EXPECT_EQ(encode("url_rfc1738", "~+"), "%7E+");
    EXPECT_EQ(encode("url_rfc2396", "~+"), "~%2B");
    EXPECT_EQ(encode("qp", "a=b "), "a=3Db=20");
    // With lines of 20 columns the soft break '=' takes the last one: 19 x's and '=' fill the
    // first line, and the remaining 11 follow.
    EXPECT_EQ(encode("qp-20", std::string(30, 'x')), std::string(19, 'x') + "=\r\n" + std::string(11, 'x'));
    EXPECT_EQ(encode("B", "caf\xC3\xA9"), "=?utf-8?B?Y2Fmw6k=?=");
    EXPECT_EQ(encode("q", "a b,c"), "=?utf-8?Q?a_b,c?=");
    // '#' is the length character, 32 + 3 bytes. The backquote line stands for zero bytes and
    // closes the data before "end".
    EXPECT_EQ(encode("uu", "Cat"), "begin 644 file.dat\r\n#0V%T\r\n`\r\nend\r\n");

    // Base64 in XML: line breaks as character references.
    std::string long64(60, 'x');
    // 60 bytes make 80 base64 characters, enough for the writer to break the line at least once.
    const std::string entity = encode("base64_crEntity", long64);
    EXPECT_NE(entity.find("&#xD;\r\n"), std::string::npos);
    const std::string entity13 = encode("base64_cr13Entity", long64);
    EXPECT_EQ(entity13.find("&#xD;"), std::string::npos);
    EXPECT_NE(entity13.find("&#13;\r\n"), std::string::npos);

    // An unknown name, or the case-sensitive prefix in another case, empties
    // the output and fails.
    for (const char* bad : {"Fingerprint", "nonsense", ""}) {
        SCOPED_TRACE(bad);
        // The old text makes an emptied buffer distinguishable from one the call never touched.
        StringBuffer sb("previous");
        EXPECT_FALSE(DataBuffer::encodeDB2(bad, reinterpret_cast<const unsigned char*>("x"), 1, sb));
        EXPECT_EQ(sb.getSize(), 0u);
    }
}

TEST(DataBufferEncoding, RangesAndFields) {
    DataBuffer db;
    db.append("\x01\x02\x03\x04", 4);
    StringBuffer sb;
    ASSERT_TRUE(db.getEncodedRange("hex", 1, 2, sb));
    EXPECT_STREQ(sb.getString(), "0203");
    sb.clear();
    // A count that passes the end is cut to what is there: 99 bytes from offset 2 of 4 give two. A
    // start equal to the size fails instead, as the offset 4 below shows.
    ASSERT_TRUE(db.getEncodedRange("hex", 2, 99, sb));
    EXPECT_STREQ(sb.getString(), "0304");
    EXPECT_FALSE(db.getEncodedRange("hex", 4, 1, sb));
    sb.clear();
    ASSERT_TRUE(db.encodeDB("base64", sb));
    EXPECT_STREQ(sb.getString(), "AQIDBA==");

    uint32_t idx = 1;
    sb.clear();
    // The index moves by the bytes consumed, 1 + 2 = 3, not by the characters written. Unlike
    // getEncodedRange, a count that passes the end is refused and not shortened.
    ASSERT_TRUE(db.parseDataEnc(idx, 2, "hex", sb));
    EXPECT_EQ(idx, 3u);
    EXPECT_STREQ(sb.getString(), "0203");
    EXPECT_FALSE(db.parseDataEnc(idx, 2, "hex", sb));              // past the end
    EXPECT_TRUE(db.parseDataEnc(idx, 1, "no such encoding", sb));  // the copy decides
}

TEST(DataBufferEncoding, DecodingById) {
    bool ok = false;
    EXPECT_EQ(decode("-_8", 20, &ok), "\xFB\xFF");
    EXPECT_TRUE(ok);
    // Id 10 takes the URL alphabet too, and here padding and surrounding blanks are accepted.
    EXPECT_EQ(decode(" -_8= ", 10), "\xFB\xFF");
    EXPECT_EQ(decode("AQID", 1), "\x01\x02\x03");
    EXPECT_EQ(decode(" 0abc\r\n", 3), "\x0A\xBC");
    EXPECT_EQ(decode("0ABC", 25), "\x0A\xBC");
    EXPECT_EQ(decode(" ab:01 ", 18), "\xAB\x01");
    EXPECT_EQ(decode(" MFRGG=== ", 7), "abc");
    EXPECT_EQ(decode("2NEpo7TZRRrLZSi2U", 17), "Hello World!");
    // The number becomes its big-endian bytes, 256 = 01 00. The expected string needs its length
    // because it ends in a zero byte.
    EXPECT_EQ(decode("256", 19), std::string("\x01\x00", 2));
    EXPECT_EQ(decode("a\\u00e9\\n", 22), "a\xC3\xA9\n");
    EXPECT_EQ(decode("1,2, 3", 23), "\x01\x02\x03");
    // Ids that are code pages convert from UTF-8: the two bytes C3 A9 become the single byte E9.
    // With 65001, UTF-8 itself, the bytes stay as they are.
    EXPECT_EQ(decode("caf\xC3\xA9", 28591), "caf\xE9");  // a code page
    EXPECT_EQ(decode("as is", 0), "as is");
    EXPECT_EQ(decode("as is", 65001), "as is");
    EXPECT_TRUE(decode("", 1, &ok).empty());
    EXPECT_TRUE(ok);
    // An encoding mode without a decoder reaches the converter, which
    // refuses a target below 100.
    EXPECT_TRUE(decode("x", 8, &ok).empty());
    EXPECT_FALSE(ok);

    // Base64 appended to bytes already held.
    DataBuffer db;
    db.append("hi", 2);
    ASSERT_TRUE(db.appendEncodedById("AQID", 1));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize()), "hi\x01\x02\x03");
}

TEST(DataBufferEncoding, DecodingByName) {
    struct Case {
        const char* text;
        const char* name;
        bool ok;
        std::string bytes;
    };
    // The names cover three outcomes: an encoding with a decoder, a charset to convert to, and a
    // name the converter refuses. "url" reads '+' as a blank as well as %20.
    const Case cases[] = {
        {"AQID", "base64", true, "\x01\x02\x03"},
        {"-_8", "Base64Url", true, "\xFB\xFF"},
        {"0A:bc", "fingerprint", true, "\x0A\xBC"},
        {"a=3Db=20", "quoted-printable", true, "a=b "},
        {"a%20b+c", "url", true, "a b c"},
        {"x%2Cy", "url_oauth", false, ""},               // no decoder of its own: the converter refuses it
        {"caf\xC3\xA9", "iso-8859-1", true, "caf\xE9"},  // a charset, not an encoding
        {"caf\xC3\xA9", "utf-8", true, "caf\xC3\xA9"},
        {"1,2", "declist", true, "\x01\x02"},
        {"", "base64", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer db;
        EXPECT_EQ(db.appendEncoded(c.text, c.name), c.ok);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize()), c.bytes);
    }
    DataBuffer db;
    // Null text counts as nothing to decode and succeeds, while a null encoding name fails.
    EXPECT_TRUE(db.appendEncoded(nullptr, "hex"));
    EXPECT_FALSE(db.appendEncoded("00", nullptr));
    // "=3D" decodes to '=', and the '=' before CRLF is a soft break that vanishes together with
    // the line end.
    EXPECT_EQ(decode("a=3D=\r\nb", 2), "a=b");
    EXPECT_EQ(decode("a+b%21", 4), "a b!");
}

TEST(DataBufferEncoding, DecimalLists) {
    struct Case {
        const char* text;
        bool ok;
        std::string bytes;
    };
    // Anything that is not a digit separates numbers, so letters and empty fields are skipped. A
    // value above 255 stops the list, and the bytes before it stay: "1, 2,x 300" fails but leaves
    // 01 02. 4294967297 is 2^32 + 1, which a 32-bit sum would turn into 1.
    const Case cases[] = {
        {"1, 2,x 300", false, "\x01\x02"},
        {"  7\t8\r\n9,,10", true, "\x07\x08\x09\x0A"},
        {"255", true, "\xFF"},
        {"256", false, ""},
        {"4294967297", false, ""},  // no wrap into a byte
        {"a1b2", true, "\x01\x02"},
        {"", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DataBuffer db;
        EXPECT_EQ(db.appendDecList(c.text), c.ok);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize()), c.bytes);
    }
    DataBuffer db;
    EXPECT_TRUE(db.appendDecList(nullptr));
}

}  // namespace

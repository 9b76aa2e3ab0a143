// RFC 2047 encoded words and RFC 2231 values: the word coders, folding of
// long header values, and decoding, checked against python3's email package
// (decode_header, make_header, and a parameter's get_filename) on the same text.
#include <gtest/gtest.h>

#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"
#include "../support/ToolRunner.h"

namespace {

std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }
std::string str(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

// The header text as python decodes it, in UTF-8.
std::string pythonHeader(const std::string& header) {
    // The header goes in and the text comes back as hex, so line breaks, quotes and non-ASCII
    // output need no escaping on the way. The header itself has to be pure ASCII, because the
    // script decodes it strictly.
    return fromHex(
        runPython("import sys; from email.header import decode_header, make_header; "
                  "h = bytes.fromhex('" +
                  toHex(header) +
                  "').decode('ascii'); "
                  "sys.stdout.write(str(make_header(decode_header(h))).encode().hex())"));
}

std::string decodeToUtf8(const std::string& header) {
    StringBuffer sb;
    sb.appendN(header.data(), static_cast<unsigned>(header.size()));
    LogNull log;
    EXPECT_TRUE(ContentCoding::QB_DecodeToUtf8(sb, log));
    return str(sb);
}

TEST(EncodedWords, QTextEscapesWhatAWordCannotHold) {
    ContentCoding cc;
    unsigned n = 0;
    // Space becomes an underscore, so a real underscore has to be written as =5F; = and ? are
    // escaped because they frame the word. Comma and colon stay as they are here and are escaped
    // only by the CommaToo variant.
    const std::string in = "a b=c?d_e,f:g\x01\xE9";
    // The caller owns the returned array and frees it with delete[]; its length comes back in n.
    char* q = cc.Q_Encode(in.data(), static_cast<unsigned>(in.size()), &n);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(std::string(q, n), "a_b=3Dc=3Fd=5Fe,f:g=01=E9");
    delete[] q;
    q = cc.Q_EncodeCommaToo(in.data(), static_cast<unsigned>(in.size()), &n);
    EXPECT_EQ(std::string(q, n), "a_b=3Dc=3Fd=5Fe=2Cf=3Ag=01=E9");
    delete[] q;
    // Nothing to encode gives null with a length of 0, not an empty array, so callers must test
    // the pointer.
    EXPECT_EQ(cc.Q_Encode("", 0, &n), nullptr);
    EXPECT_EQ(n, 0u);

    // With a length of 0 the decoder finds the end of the text itself. Lower-case hex is accepted,
    // =zz is no hex pair and stays as text, and the tab and the bare ? are dropped.
    char* d = ContentCoding::Q_Decode("a_b=3d=C3=A9=zz\t?x", 0, &n);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(d, n), "a b=\xC3\xA9=zzx");
    delete[] d;
    EXPECT_EQ(ContentCoding::Q_Decode("", 0, &n), nullptr);
}

TEST(EncodedWords, Framing) {
    ContentCoding cc;
    StringBuffer out;
    EXPECT_TRUE(cc.qEncodeData2("a b,c", 5, nullptr, out));
    EXPECT_EQ(str(out), "=?utf-8?Q?a_b,c?=");
    out.clear();
    // The setting stays on the object and applies to its later Q words, which is why the same
    // input now gives =2C.
    cc.setQCommaToo(true);
    EXPECT_TRUE(cc.qEncodeData2("a b,c", 5, "", out));
    EXPECT_EQ(str(out), "=?utf-8?Q?a_b=2Cc?=");
    out.clear();
    // The charset is only a label: byte E9 is not converted. Its bits 111010 01 are padded to
    // 111010 010000, which are the Base64 digits 6 and Q.
    EXPECT_TRUE(cc.bEncodeData2("\xE9", 1, "iso-8859-1", out));
    EXPECT_EQ(str(out), "=?iso-8859-1?B?6Q==?=");
    out.clear();
    // The B form has no default charset, unlike the Q form above: null succeeds but writes
    // nothing.
    EXPECT_TRUE(cc.bEncodeData2("x", 1, nullptr, out));
    EXPECT_EQ(str(out), "");
}

TEST(EncodedWords, QbEncodeKeepsOnlyRealEncodedWords) {
    ContentCoding cc;
    // Input passes unchanged only when it consists wholly of encoded words with white space
    // between them. Anything else is encoded as a whole, words already in it included, and CR LF
    // turns into =0D=0A so the value cannot start a new header line. The charset name selects the
    // form: Shift_JIS gives B, the others here Q.
    struct Case {
        std::string in;
        const char* charset;
        std::string expected;
    } cases[] = {
        {"=?utf-8?Q?x?= =?utf-8?B?eQ==?=", "utf-8", "=?utf-8?Q?x?= =?utf-8?B?eQ==?="},
        {"=?utf-8?Q?x?=\r\n =?utf-8?Q?y?=", "utf-8", "=?utf-8?Q?x?=\r\n =?utf-8?Q?y?="},
        // Merely containing "?Q?" or "?B?" does not make text encoded.
        {"what?Q?no", "utf-8", "=?utf-8?Q?what=3FQ=3Fno?="},
        {"a?B?b\r\nBcc: x", "utf-8", "=?utf-8?Q?a=3FB=3Fb=0D=0ABcc:_x?="},
        {"=?utf-8?Q?x?=\r\nBcc: x", "utf-8", "=?utf-8?Q?=3D=3Futf-8=3FQ=3Fx=3F=3D=0D=0ABcc:_x?="},
        {"\xE9", "Shift_JIS", "=?Shift_JIS?B?6Q==?="},
        {"\xE9", "iso-8859-1", "=?iso-8859-1?Q?=E9?="},
    };
    for (const Case& c : cases) {
        StringBuffer out;
        EXPECT_TRUE(cc.qbEncodeData(c.in.data(), static_cast<unsigned>(c.in.size()), c.charset, out));
        EXPECT_EQ(str(out), c.expected) << c.in;
    }
}

TEST(EncodedWords, BValuesThatNeedNoWord) {
    ContentCoding cc;
    LogNull log;
    const std::string ascii(70, 'a');
    StringBuffer out;
    EXPECT_TRUE(cc.bEncodeForMimeField(ascii.data(), 70, true, 65001, "utf-8", out, log));
    EXPECT_EQ(str(out), ascii);

    // A lone CR is enough to force a word, although the text is short and ASCII.
    const std::string withCr = "Hello\rBcc: evil@example.com";
    out.clear();
    EXPECT_TRUE(
        cc.bEncodeForMimeField(withCr.data(), static_cast<unsigned>(withCr.size()), true, 65001, "utf-8", out, log));
    EXPECT_EQ(str(out).substr(0, 10), "=?utf-8?B?");
    EXPECT_EQ(pythonHeader(str(out)), withCr);

    // The ISO-2022 family keeps plain 7-bit text of any length, but never a
    // line break.
    const std::string jisPlain = "plain ascii";
    out.clear();
    EXPECT_TRUE(cc.bEncodeForMimeField(jisPlain.data(), static_cast<unsigned>(jisPlain.size()), true, 50220,
                                       "iso-2022-jp", out, log));
    EXPECT_EQ(str(out), jisPlain);
    const std::string jisBreak = "a\r\nBcc: x";
    out.clear();
    EXPECT_TRUE(cc.bEncodeForMimeField(jisBreak.data(), static_cast<unsigned>(jisBreak.size()), true, 50220,
                                       "iso-2022-jp", out, log));
    // Only the missing line feed is checked, so the exact form of the encoded text is left open.
    EXPECT_EQ(str(out).find('\n'), std::string::npos);

    out.clear();
    EXPECT_TRUE(cc.qEncodeForMimeField("  \t", 3, true, 0, nullptr, out));
    EXPECT_EQ(str(out), "  \t");
}

TEST(EncodedWords, FoldedValuesDecodeBackWhole) {
    ContentCoding cc;
    LogNull log;
    // 49 letters, then characters outside the BMP: the first Q piece would
    // end between the two halves of a surrogate pair.
    std::string value = std::string(49, 'a');
    for (int i = 0; i < 30; ++i) value += "\xF0\x9F\x98\x80 caf\xC3\xA9 ";
    StringBuffer q;
    EXPECT_TRUE(cc.qEncodeForMimeField(value.data(), static_cast<unsigned>(value.size()), true, 65001, "utf-8", q));
    EXPECT_NE(str(q).find("?=\r\n =?utf-8?Q?"), std::string::npos);
    // Python drops the white space between adjacent words, so the folds vanish. decodeToUtf8 would
    // not do for this check, since it keeps a line break between words.
    EXPECT_EQ(pythonHeader(str(q)), value);

    StringBuffer b;
    EXPECT_TRUE(
        cc.bEncodeForMimeField(value.data(), static_cast<unsigned>(value.size()), true, 65001, "utf-8", b, log));
    EXPECT_NE(str(b).find("?=\r\n =?utf-8?B?"), std::string::npos);
    EXPECT_EQ(pythonHeader(str(b)), value);

    // Shift_JIS bytes (code page 932) folded into B words of that charset.
    const std::string sjis = runPython(
        "import sys; sys.stdout.buffer.write(('\\u3042\\u65e5\\u672c' * 40)"
        ".encode('shift_jis'))");
    // Three characters of two bytes each, 40 times; a failed Python run stops here.
    ASSERT_EQ(sjis.size(), 240u);
    StringBuffer j;
    EXPECT_TRUE(
        cc.bEncodeForMimeField(sjis.data(), static_cast<unsigned>(sjis.size()), true, 932, "shift_jis", j, log));
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += "\xE3\x81\x82\xE6\x97\xA5\xE6\x9C\xAC";
    EXPECT_EQ(pythonHeader(str(j)), expected);
}

TEST(EncodedWords, DecodeToBytes) {
    struct Case {
        const char* in;
        std::string expected;
    } cases[] = {
        {"Re: =?utf-8?Q?caf=C3=A9?= ok", "Re: caf\xC3\xA9 ok"},
        {"=?utf-8?Q?a?= =?utf-8?B?Yg==?=", "ab"},
        // A malformed word stays text and the rest of the header survives.
        {"price =? 5 =?utf-8?Q?x?=", "price =? 5 x"},
        {"=?utf-8?Q?bad", "=?utf-8?Q?bad"},
        {"a =?utf 8?Q?x?= b", "a =?utf 8?Q?x?= b"},
        {"=?utf-8?Q?"
         "?=",
         ""},
    };
    for (const Case& c : cases) {
        DataBuffer out;
        EXPECT_TRUE(ContentCoding::QB_Decode(StringBuffer(c.in), out));
        EXPECT_EQ(str(out), c.expected) << c.in;
    }
}

TEST(EncodedWords, DecodeToUtf8AgreesWithPython) {
    const char* headers[] = {
        "Re: =?utf-8?Q?caf=C3=A9?= ok",
        "=?iso-8859-1?Q?=E9?=",
        "=?utf-8?Q?a?= =?utf-8?Q?b?=",
        "=?utf-8?B?w6k=?= and =?ISO-8859-2?Q?=B1?=",
        "price =? 5",
        "=?utf-8?Q?bad",
        "=?shift_jis?B?gqCCoA==?= =?koi8-r?Q?=F0=D2=C9=D7=C5=D4?=",
        "plain text only",
    };
    for (const char* h : headers) EXPECT_EQ(decodeToUtf8(h), pythonHeader(h)) << h;

    EXPECT_EQ(decodeToUtf8("=?8bit?Q?x?="), "x");
    // The language tag after the asterisk is skipped and only UTF-8 counts as the charset.
    EXPECT_EQ(decodeToUtf8("=?UTF-8*en?Q?Keith_Moore?="), "Keith Moore");
    // Folding white space between words is kept as it stands.
    EXPECT_EQ(decodeToUtf8("=?utf-8?Q?a?=\r\n =?utf-8?Q?b?="), "a\r\n b");
    // An unknown charset leaves the bytes as they are, NULs dropped.
    EXPECT_EQ(decodeToUtf8("=?x-unknown?Q?a=00b?="), "ab");
}

TEST(EncodedWords, Rfc2231ValuesAgreeWithPython) {
    // The form is charset'language'text. A plus sign stays a plus here, so C%2B%2B+notes.txt
    // becomes C+++notes.txt.
    const char* values[] = {
        "utf-8''%E2%82%AC",
        "iso-8859-1'en'caf%E9.txt",
        "utf-8''C%2B%2B+notes.txt",
        "us-ascii'en-us'This%20is%20%2A%2A%2Afun%2A%2A%2A",
    };
    for (const char* v : values) {
        StringBuffer out, charset;
        LogNull log;
        EXPECT_TRUE(ContentCoding::decodeStarEncoded(StringBuffer(v), nullptr, out, charset, log));
        // The value is placed unquoted in a filename* parameter, so a semicolon in a new row would
        // end it early.
        const std::string expected = fromHex(
            runPython("import sys, email; v = bytes.fromhex('" + toHex(v) +
                      "').decode(); "
                      "m = email.message_from_string('Content-Disposition: attachment; filename*=' + v + '\\n\\n'); "
                      "sys.stdout.write(m.get_filename().encode().hex())"));
        EXPECT_EQ(str(out), expected) << v;
    }
    StringBuffer out, charset;
    LogNull log;
    EXPECT_TRUE(ContentCoding::decodeStarEncoded(StringBuffer("UTF-8''%E2%82%AC"), nullptr, out, charset, log));
    EXPECT_EQ(str(charset), "utf-8");
    // Without a charset prefix the value is in the default charset; a plain
    // apostrophe is no delimiter.
    out.clear();
    // charset still holds utf-8 from the call above; it must come back empty, because this value
    // names no charset and the default is not reported.
    EXPECT_TRUE(ContentCoding::decodeStarEncoded(StringBuffer("caf%E9 it's Bob's"), "iso-8859-1", out, charset, log));
    EXPECT_EQ(str(out), "caf\xC3\xA9 it's Bob's");
    EXPECT_EQ(str(charset), "");
}

}  // namespace

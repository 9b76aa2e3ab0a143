// The encoding-mode members of both components (Encode, Decode, GetEncoded,
// LoadEncoded, ...) and their digests, against python3's base64, binascii,
// quopri, urllib.parse and hashlib run on the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UtilTestSupport.h"
#include "lumvek/LvBinDataU.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvString.h"
#include "lumvek/LvStringBuilderU.h"

using namespace utiltest;

namespace {

// Each request "hex expression" is evaluated with d the bytes; the answer
// is the hex of the result (bytes, or str as UTF-8).
const char kEvalScript[] =
    "import base64, binascii, hashlib, quopri, sys, urllib.parse\n"
    "for line in sys.stdin:\n"
    "    h, expr = line.rstrip('\\n').split(' ', 1)\n"
    "    d = bytes.fromhex(h)\n"
    "    r = eval(expr)\n"
    "    print((r if isinstance(r, bytes) else r.encode()).hex())\n";

std::vector<std::string> pythonEval(const std::vector<std::string>& requests) {
    return pythonLines(kEvalScript, requests);
}

std::string textOf(LvStringBuilderU& sb) { return utf8(sb.getAsString()); }

std::string bytesOf(LvBinDataU& bd) {
    LvByteData out;
    bd.GetBinary(out);
    return std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
}

const std::string kSample = "Caf\xc3\xa9 = 10\xe2\x82\xac; a+b/c?x=1&y=\"2\"\ttab \xf0\x9f\x98\x80 end.";

}  // namespace

// Modes whose text form is exact: the library's text equals python's.
TEST(EncodingModesTest, ExactModesMatchPython) {
    struct Case {
        const char* mode;
        const char* python;  // from d, the bytes
    } cases[] = {
        {"base64", "base64.b64encode(d)"},
        {"Base-64", "base64.b64encode(d)"},
        {"hex", "binascii.hexlify(d).upper()"},
        {"hexlower", "binascii.hexlify(d)"},
        {"base32", "base64.b32encode(d)"},
        {"modBase64", "base64.urlsafe_b64encode(d)"},
        {"base64url", "base64.urlsafe_b64encode(d).rstrip(b'=')"},
        {"base64_mime", "base64.encodebytes(d).replace(b'\\n', b'\\r\\n')"},
        {"url_rfc3986", "urllib.parse.quote(d, safe=',')"},
        {"fingerprint", "d.hex(':')"},
        {"declist", "','.join(map(str, d))"},
        {"decimal", "str(int.from_bytes(d, 'big'))"},
        {"ascii85", "base64.a85encode(d)"},
        {"no-such-mode", "base64.b64encode(d)"},
    };
    const std::string inputs[] = {"", "\x01", std::string("\x00\xfb\xff", 3), kSample};
    std::vector<std::string> requests;
    for (const Case& c : cases)
        for (const std::string& in : inputs) requests.push_back(toHex(in) + " " + c.python);
    const auto expected = pythonEval(requests);
    ASSERT_EQ(expected.size(), requests.size());
    size_t k = 0;
    for (const Case& c : cases) {
        for (const std::string& in : inputs) {
            const std::string want = fromHex(expected[k++]);
            // A number keeps no leading zero bytes, and none at all for no bytes.
            const bool number = std::string(c.mode) == "decimal";
            if (number && in.empty()) continue;
            LvBinDataU* bd = LvBinDataU::createNew();
            bd->AppendBinary2(in.data(), static_cast<int>(in.size()));
            LvString out;
            EXPECT_TRUE(bd->GetEncoded(U(c.mode), out)) << c.mode << " " << toHex(in);
            EXPECT_EQ(utf8(out.getUtf16()), want) << c.mode << " " << toHex(in);
            // Read back, loading and appending.
            LvBinDataU* back = LvBinDataU::createNew();
            if (number && in[0] == '\0') {
                delete back;
                delete bd;
                continue;
            }
            EXPECT_TRUE(back->LoadEncoded(U(want), U(c.mode))) << c.mode;
            EXPECT_EQ(toHex(bytesOf(*back)), toHex(in)) << c.mode;
            EXPECT_TRUE(back->AppendEncoded(U(want), U(c.mode))) << c.mode;
            EXPECT_EQ(toHex(bytesOf(*back)), toHex(in + in)) << c.mode;
            // The builder encodes its text as UTF-8 bytes the same way.
            if (in == kSample) {
                LvStringBuilderU* sb = LvStringBuilderU::createNew();
                sb->SetString(U(in));
                EXPECT_EQ(utf8(sb->getEncoded(U(c.mode), U("utf-8"))), want) << c.mode;
                EXPECT_TRUE(sb->Encode(U(c.mode), U("utf-8")));
                EXPECT_EQ(textOf(*sb), want) << c.mode;
                EXPECT_TRUE(sb->Decode(U(c.mode), U("utf-8")));
                EXPECT_EQ(textOf(*sb), in) << c.mode;
                delete sb;
            }
            delete back;
            delete bd;
        }
    }
}

// Modes with freedom of form (line breaks, which bytes to escape): what the
// library writes, python decodes to the same bytes, and the reverse.
TEST(EncodingModesTest, QuotedPrintableAndUrlDecodeBothWays) {
    std::string binary;
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    const std::string inputs[] = {kSample, binary, std::string(200, 'x') + " \t\r\n=end"};
    struct Case {
        const char* mode;
        const char* pythonDecode;  // of d, the library's text
        const char* pythonEncode;  // of d, the original bytes
    } cases[] = {
        {"qp", "quopri.decodestring(d)", "quopri.encodestring(d)"},
        {"quoted-printable", "quopri.decodestring(d)", "quopri.encodestring(d, quotetabs=True)"},
        {"url", "urllib.parse.unquote_to_bytes(d.replace(b'+', b' '))", "urllib.parse.quote_from_bytes(d)"},
        {"url_rfc1738", "urllib.parse.unquote_to_bytes(d)", "urllib.parse.quote_plus(d)"},
        {"url_oauth", "urllib.parse.unquote_to_bytes(d)", "urllib.parse.quote(d, safe='')"},
    };
    std::vector<std::string> requests;
    std::vector<std::string> encodedByUs;
    for (const Case& c : cases) {
        for (const std::string& in : inputs) {
            LvBinDataU* bd = LvBinDataU::createNew();
            bd->AppendBinary2(in.data(), static_cast<int>(in.size()));
            LvString out;
            EXPECT_TRUE(bd->GetEncoded(U(c.mode), out)) << c.mode;
            encodedByUs.push_back(utf8(out.getUtf16()));
            requests.push_back(toHex(encodedByUs.back()) + " " + c.pythonDecode);
            requests.push_back(toHex(in) + " " + c.pythonEncode);
            delete bd;
        }
    }
    const auto answers = pythonEval(requests);
    ASSERT_EQ(answers.size(), requests.size());
    size_t k = 0, e = 0;
    for (const Case& c : cases) {
        for (const std::string& in : inputs) {
            EXPECT_EQ(answers[k++], toHex(in)) << c.mode << " python decoding " << encodedByUs[e++];
            const std::string pythonText = fromHex(answers[k++]);
            // python writes a line break byte as a quoted-printable line
            // break, which stands for CRLF: only texts without them compare.
            if (std::string(c.mode).find("q") != std::string::npos && in.find_first_of("\r\n") != std::string::npos)
                continue;
            LvBinDataU* bd = LvBinDataU::createNew();
            EXPECT_TRUE(bd->LoadEncoded(U(pythonText), U(c.mode))) << c.mode;
            EXPECT_EQ(toHex(bytesOf(*bd)), toHex(in)) << c.mode << " decoding python's " << pythonText;
            delete bd;
        }
    }
}

TEST(EncodingModesTest, BuilderEncodingsUseTheCharset) {
    struct Case {
        const char* charset;
        const char* codec;
    } cases[] = {{"utf-8", "utf_8"},
                 {"windows-1252", "cp1252"},
                 {"utf-16", "utf_16_le"},
                 {"utf-16be", "utf_16_be"},
                 {"iso-8859-15", "iso8859_15"}};
    const std::string text = "na\xc3\xafve \xe2\x82\xac";
    std::vector<std::string> requests;
    for (const Case& c : cases) requests.push_back(toHex(text) + " d.decode().encode('" + c.codec + "')");
    const auto expected = pythonEval(requests);
    ASSERT_EQ(expected.size(), requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        const std::string hexUpper = [&] {
            std::string h = expected[i];
            for (char& ch : h) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
            return h;
        }();
        LvStringBuilderU* sb = LvStringBuilderU::createNew();
        sb->SetString(U(text));
        EXPECT_EQ(utf8(sb->getEncoded(U("hex"), U(cases[i].charset))), hexUpper) << cases[i].charset;

        LvStringBuilderU* enc = LvStringBuilderU::createNew();
        enc->SetString(U(hexUpper));
        LvByteData bytes;
        EXPECT_TRUE(enc->GetDecoded(U("hex"), bytes));
        EXPECT_EQ(toHex(bytes.getData(), bytes.getSize()), expected[i]) << cases[i].charset;
        EXPECT_TRUE(sb->DecodeAndAppend(U(hexUpper), U("hex"), U(cases[i].charset)));
        EXPECT_EQ(textOf(*sb), text + text) << cases[i].charset;
        EXPECT_TRUE(enc->Decode(U("hex"), U(cases[i].charset)));
        EXPECT_EQ(textOf(*enc), text) << cases[i].charset;

        // The same bytes through a binary-data object and a builder's text.
        enc->SetString(U(hexUpper));
        LvBinDataU* bd = LvBinDataU::createNew();
        EXPECT_TRUE(bd->AppendEncodedSb(*enc, U("hex")));
        EXPECT_EQ(toHex(bytesOf(*bd)), expected[i]);
        LvStringBuilderU* out = LvStringBuilderU::createNew();
        out->SetString(U("0x"));
        EXPECT_TRUE(bd->GetEncodedSb(U("hexlower"), *out));  // appends
        EXPECT_EQ(textOf(*out), "0x" + expected[i]);
        delete out;
        delete bd;
        delete enc;
        delete sb;
    }
}

TEST(EncodingModesTest, FailedDecodingChangesNothing) {
    LvStringBuilderU* sb = LvStringBuilderU::createNew();
    sb->SetString(U("0OIl not base58"));
    EXPECT_FALSE(sb->Decode(U("base58"), U("utf-8")));
    EXPECT_FALSE(sb->get_LastMethodSuccess());
    EXPECT_EQ(textOf(*sb), "0OIl not base58");
    // The unicode-escape modes escape UTF-16 units whatever the charset.
    sb->SetString(
        U("\xc3\xa9\xe2\x82\xac"
          "a"));
    EXPECT_EQ(utf8(sb->getEncoded(U("unicodeescape"), U("iso-8859-1"))), "\\u00e9\\u20aca");
    delete sb;

    LvBinDataU* bd = LvBinDataU::createNew();
    bd->AppendBinary2("ab", 2);
    // A declist with a number above 255 fails after its first numbers: none
    // of them are kept.
    EXPECT_FALSE(bd->AppendEncoded(U("1 2 300"), U("declist")));
    EXPECT_EQ(bytesOf(*bd), "ab");
    EXPECT_FALSE(bd->LoadEncoded(U("!!"), U("base58")));
    EXPECT_EQ(bytesOf(*bd), "");
    delete bd;
}

TEST(EncodingModesTest, DigestsMatchHashlib) {
    struct Case {
        const char* algorithm;
        const char* hashlib;  // name for hashlib.new
        const char* encoding;
    } cases[] = {
        {"sha1", "sha1", "hex"},           {"", "sha1", "hex"},
        {"no-such-hash", "sha1", "hex"},   {"none", "sha256", "hex"},
        {"SHA-256", "sha256", "hex"},      {"sha384", "sha384", "base64"},
        {"sha512", "sha512", "hexlower"},  {"md5", "md5", "base64"},
        {"sha3-256", "sha3_256", "hex"},   {"sha3-512", "sha3_512", "hex"},
        {"blake2b-512", "blake2b", "hex"}, {"sha1", "sha1", "base64"},
    };
    const std::string inputs[] = {"", "abc", kSample};
    std::vector<std::string> requests;
    for (const Case& c : cases) {
        for (const std::string& in : inputs) {
            std::string expr = std::string("hashlib.new('") + c.hashlib + "', d).digest()";
            if (std::string(c.encoding) == "base64")
                expr = "base64.b64encode(" + expr + ")";
            else if (std::string(c.encoding) == "hex")
                expr += ".hex().upper()";
            else
                expr += ".hex()";
            requests.push_back(toHex(in) + " " + expr);
        }
    }
    const auto expected = pythonEval(requests);
    ASSERT_EQ(expected.size(), requests.size());
    size_t k = 0;
    for (const Case& c : cases) {
        for (const std::string& in : inputs) {
            const std::string want = fromHex(expected[k++]);
            LvBinDataU* bd = LvBinDataU::createNew();
            bd->AppendBinary2(in.data(), static_cast<int>(in.size()));
            EXPECT_EQ(utf8(bd->getHash(U(c.algorithm), U(c.encoding))), want) << c.algorithm << " " << in;
            LvStringBuilderU* sb = LvStringBuilderU::createNew();
            sb->SetString(U(in));
            LvString out;
            EXPECT_TRUE(sb->GetHash(U(c.algorithm), U(c.encoding), U("utf-8"), out));
            EXPECT_EQ(utf8(out.getUtf16()), want) << c.algorithm << " " << in;
            delete sb;
            delete bd;
        }
    }
    // The builder hashes its text's bytes in the charset.
    const auto utf16 = pythonEval({toHex(kSample) + " hashlib.sha256(d.decode().encode('utf_16_le')).hexdigest()"});
    ASSERT_EQ(utf16.size(), 1u);
    LvStringBuilderU* sb = LvStringBuilderU::createNew();
    sb->SetString(U(kSample));
    EXPECT_EQ(utf8(sb->hash(U("sha256"), U("hexlower"), U("utf-16"))), fromHex(utf16[0]));
    LvString out;
    sb->SetString(U("\xe6\x97\xa5"));
    EXPECT_FALSE(sb->GetHash(U("sha256"), U("hex"), U("iso-8859-1"), out));
    EXPECT_EQ(utf8(out.getUtf16()), "");
    LvString log;
    sb->LastErrorText(log);
    EXPECT_NE(utf8(log.getUtf16()).find("Cannot get string in the charset byte representation"), std::string::npos);
    delete sb;
}

TEST(EncodingModesTest, PunycodeMatchesPython) {
    const char* texts[] = {
        "b\xc3\xbc"
        "cher",
        "ma\xc3\xb1"
        "ana",
        "\xe4\xbb\x96\xe4\xbb\xac\xe4\xb8\xba\xe4\xbb\x80\xe4\xb9\x88",
        "plain",
        "\xf0\x9f\x98\x80smile",
    };
    std::vector<std::string> requests;
    for (const char* t : texts) requests.push_back(toHex(t) + " d.decode().encode('punycode')");
    const auto expected = pythonEval(requests);
    ASSERT_EQ(expected.size(), requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        LvStringBuilderU* sb = LvStringBuilderU::createNew();
        sb->SetString(U(texts[i]));
        EXPECT_TRUE(sb->PunyEncode()) << texts[i];
        EXPECT_EQ(textOf(*sb), fromHex(expected[i])) << texts[i];
        EXPECT_TRUE(sb->PunyDecode());
        EXPECT_EQ(textOf(*sb), texts[i]);
        delete sb;
    }
    LvStringBuilderU* sb = LvStringBuilderU::createNew();
    sb->SetString(U("bcher-k!a"));
    EXPECT_FALSE(sb->PunyDecode());
    EXPECT_FALSE(sb->get_LastMethodSuccess());
    EXPECT_EQ(textOf(*sb), "bcher-k!a");
    delete sb;
}

// The builder's AppendEncoded names whose form has freedom: python decodes
// what the library wrote back to the bytes.
TEST(EncodingModesTest, AppendEncodedTextFormsDecodeInPython) {
    struct Case {
        const char* encoding;
        const char* pythonDecode;  // of d, the library's text
    } cases[] = {
        {"qp", "quopri.decodestring(d)"},
        {"quoted-printable", "quopri.decodestring(d)"},
        {"url", "urllib.parse.unquote_to_bytes(d)"},
        {"url_rfc3986", "urllib.parse.unquote_to_bytes(d)"},
        {"url_oauth", "urllib.parse.unquote_to_bytes(d)"},
        {"B", "email.header.decode_header(d.decode())[0][0]"},
        {"Q", "email.header.decode_header(d.decode())[0][0]"},
    };
    const std::string inputs[] = {kSample, std::string(120, 'y') + "=\xfe\x01"};
    std::vector<std::string> requests;
    for (const Case& c : cases) {
        for (const std::string& in : inputs) {
            LvStringBuilderU* sb = LvStringBuilderU::createNew();
            LvByteData bytes;
            bytes.append2(in.data(), in.size());
            EXPECT_TRUE(sb->AppendEncoded(bytes, U(c.encoding))) << c.encoding;
            requests.push_back(toHex(textOf(*sb)) + " " + c.pythonDecode);
            delete sb;
        }
    }
    const auto decoded = pythonLines(std::string("import email.header\n") + kEvalScript, requests);
    ASSERT_EQ(decoded.size(), requests.size());
    size_t k = 0;
    for (const Case& c : cases)
        for (const std::string& in : inputs) EXPECT_EQ(decoded[k++], toHex(in)) << c.encoding;
}

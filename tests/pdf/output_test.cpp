// Objects put into words: the written bytes, the round trip of written
// values through the parser, encryption on write, and the JSON dump.
#include <gtest/gtest.h>

#include <string>
#include <zlib.h>

#include "PdfTestSupport.h"

using pdftest::bytes;
using pdftest::str;

namespace {

_lvPdfIndirectObj3* value(_lvPdf& pdf, const std::string& text) {
    LogNull log;
    return pdftest::parseValue(pdf, text, log);
}

std::string body(_lvPdf& pdf, _lvPdfIndirectObj& obj, bool encrypt = false) {
    DataBuffer out;
    LogNull log;
    EXPECT_TRUE(obj.writeToDb(pdf, out, encrypt, true, log));
    return str(out);
}

std::string json(_lvPdf& pdf, _lvPdfIndirectObj& obj, bool bare, bool followRefs = false) {
    StringBuffer out;
    LogNull log;
    obj.toJson(pdf, nullptr, bare, followRefs, 0, 0, out, log);
    return out.getString();
}

TEST(PdfOutput, WrittenObjects) {
    _lvPdf pdf;
    LogNull log;
    _lvPdfObjHolder b(value(pdf, "true"));
    b->m_objNum = 3;
    DataBuffer out;
    ASSERT_TRUE(b->writeToDb(pdf, out, false, false, log));
    EXPECT_EQ(str(out), "3 0 obj\ntrue\nendobj\n");
    EXPECT_EQ(body(pdf, *b.get()), "true\n");

    // A dictionary is written from its entries once they are parsed, and as
    // stored before.
    _lvPdfObjHolder d(value(pdf, "<< /Type /Catalog /Pages 2 0 R >>"));
    EXPECT_EQ(body(pdf, *d.get()), "<< /Type /Catalog /Pages 2 0 R >>\n");
    ASSERT_TRUE(d->checkCacheDict(pdf, log));
    EXPECT_EQ(body(pdf, *d.get()), "<</Type/Catalog/Pages 2 0 R>>\n");
    _lvPdfObjHolder r(value(pdf, "12 0 R"));
    EXPECT_EQ(body(pdf, *r.get()), "12 0 R\n");

    // A stream keeps its decoded data and is compressed again on output.
    _lvPdfObjHolder flate(pdf.newStreamObject(bytes("1234"), 4, true, log));
    const std::string written = body(pdf, *flate.get());
    const size_t data = written.find("stream\n") + 7, end = written.rfind("\nendstream\n");
    const std::string compressed = written.substr(data, end - data);
    EXPECT_NE(written.find("/Length " + std::to_string(compressed.size()) + ">>"), std::string::npos) << written;
    EXPECT_EQ(runPython("import zlib,sys; sys.stdout.write(zlib.decompress(bytes.fromhex('" + toHex(compressed) +
                        "')).decode())"),
              "1234");
    _lvPdfObjHolder raw(pdf.newStreamObject(bytes("1234"), 4, false, log));
    EXPECT_EQ(body(pdf, *raw.get()), "<</Length 4>>\nstream\n1234\nendstream\n");
}

// Values written out and parsed again are the same values.
TEST(PdfOutput, RoundTrip) {
    _lvPdf pdf;
    const char* cases[] = {
        "(octal \\101\\0612\\7 end)",
        "(continued \\\nline \\\r\nand more)",
        "(balanced (inner (deep)) parens)",
        "(unbalanced \\( and \\) escaped)",
        "(\\n\\r\\t\\b\\f\\\\ \\q)",
        "<4869 2>",
        "<FEFF00e9>",
        "/A#20B#2Fc#ff",
        "/plain",
        "[1 [2 [3 (x)] /N] <</K [4]>>]",
        "<</A <</B <</C (deep)>> >> /D [-1 .5 +3]>>",
        "null",
        "-0.75",
    };
    for (const char* c : cases) {
        LogNull log;
        _lvPdfObjHolder original(value(pdf, c));
        ASSERT_TRUE(original) << c;
        std::string before, after;
        ASSERT_TRUE(pdftest::typedDump(pdf, *original.get(), before, log)) << c;
        const std::string text = body(pdf, *original.get());
        _lvPdfObjHolder again(value(pdf, text));
        ASSERT_TRUE(again) << c << " -> " << text;
        ASSERT_TRUE(pdftest::typedDump(pdf, *again.get(), after, log)) << text;
        EXPECT_EQ(before, after) << c << " -> " << text;
    }
    // The unescaped bytes themselves, against the rules of the format.
    struct Bytes {
        const char* token;
        std::string bytes;
    } decoded[] = {{"(a\\(b\\)\\\\c\\101)", "a(b)\\cA"},
                   {"(x(y)z)", "x(y)z"},
                   {"(\\0)", std::string(1, '\0')},
                   {"(\\q)", "q"},
                   {"(a\\\r\nb)", "ab"},
                   {"<>", ""},
                   {"<4869>", "Hi"},
                   {"<48 6 9>", "Hi"},
                   {"<486>", "H`"}};
    for (const Bytes& d : decoded) {
        DataBuffer out;
        LogNull log;
        const std::string t = d.token;
        EXPECT_TRUE(_lvPdfIndirectObj::unescapePdfString(bytes(t), bytes(t) + t.size() - 1, out, log)) << t;
        EXPECT_EQ(str(out), d.bytes) << t;
    }
    DataBuffer escaped;
    _lvPdfIndirectObj::pdfEscapeString(bytes("a\n(\xff"), 4, escaped);
    EXPECT_EQ(str(escaped), "a\\n\\(\xff");
    for (const char* bad : {"<4G>", "(open", "(end\\"}) {
        DataBuffer out;
        lvtest::RecordingLog log;
        const std::string t = bad;
        EXPECT_FALSE(_lvPdfIndirectObj::unescapePdfString(bytes(t), bytes(t) + t.size() - 1, out, log)) << t;
        EXPECT_NE(log.valueOf("pdfParseError"), "(none)") << t;
    }
}

// Strings and stream data are encrypted for their object when the output
// is, unless the object says otherwise; the reader's handler with the same
// key gets the text back.
TEST(PdfOutput, EncryptionOnWrite) {
    _lvPdf pdf;
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (auto cipher : {_lvPdfEncrypt::kRc4, _lvPdfEncrypt::kAes}) {
        ASSERT_TRUE(pdf.m_writeCrypt.setFileKey(4, cipher, key, 16));
        ASSERT_TRUE(pdf.m_readCrypt.setFileKey(4, cipher, key, 16));
        _lvPdfObjHolder d(value(pdf, "<</T (secret text) /H <414243> /N /Name>>"));
        d->m_objNum = 7;
        const std::string clear = body(pdf, *d.get(), true);
        d->m_encryptOnWrite = false;
        EXPECT_EQ(body(pdf, *d.get(), true), "<</T (secret text) /H <414243> /N /Name>>\n");
        EXPECT_EQ(clear.find("secret"), std::string::npos) << clear;
        EXPECT_EQ(clear.find("414243"), std::string::npos) << clear;

        // Read back as object 7 of a file: every string decrypted once.
        _lvPdf reader;
        reader.m_readCrypt.setFileKey(4, cipher, key, 16);
        pdftest::loadImage(reader, "%PDF-1.7\n7 0 obj\n" + clear + "endobj\n");
        LogNull log;
        const unsigned char* p = reader.fileStart() + 9;
        _lvPdfObjHolder back(reader.parseIndirectObject(p, reader.fileStart(), reader.fileEnd(), log));
        ASSERT_TRUE(back);
        StringBuffer t, h;
        EXPECT_TRUE(back->getDecodedDictString(reader, "/T", false, t, log));
        EXPECT_STREQ(t.getString(), "secret text");
        EXPECT_TRUE(back->getDecodedDictString(reader, "/H", false, h, log));
        EXPECT_STREQ(h.getString(), "ABC");
        // The stored bytes are there too, for entries written in clear.
        StringBuffer stored;
        EXPECT_TRUE(back->getDecodedDictString(reader, "/T", true, stored, log));
        EXPECT_STRNE(stored.getString(), "secret text");
    }
}

TEST(PdfOutput, Json) {
    _lvPdf pdf;
    struct Case {
        const char* text;
        bool bare;
        const char* json;
    } cases[] = {
        {"<</Type /Page /Count 3 /MediaBox [0 0 612 792]>>", false,
         "{\"/Type\":\"/Page\",\"/Count\":3,\"/MediaBox\":[0,0,612,792]}"},
        {"1.5", false, "{\"numeric\":\"1.5\"}"},
        {"-7", true, "-7"},
        {"007", true, "\"007\""},
        {"true", false, "{\"bool\":true}"},
        {"null", false, "{\"bool\":null}"},
        {"/A#20B", false, "{\"name\":\"/A B\"}"},
        {"5 0 R", true, "\"5 0 R\""},
        {"5 0 R", false, "{\"ref\":\"5 0 R\"}"},
        {"(\\376\\377\\000A\\000\")", false, "{\"string\":\"A\\\"\"}"},
        {"(\\357\\273\\277caf\\303\\251)", true, "\"caf\xc3\xa9\""},
        {"<0aff>", false, "{\"hexString\":\"<0AFF>\"}"},
        {"[1 (a) [/N]]", true, "[1,\"a\",[\"/N\"]]"},
    };
    for (const Case& c : cases) {
        _lvPdfObjHolder obj(value(pdf, c.text));
        ASSERT_TRUE(obj) << c.text;
        EXPECT_EQ(json(pdf, *obj.get(), c.bare), c.json) << c.text;
    }
    // Text strings are written as FE FF UTF-16BE and read back to the text.
    StringBuffer token;
    LogNull quiet;
    ASSERT_TRUE(_lvPdfIndirectObj::appendTextStringToken("caf\xc3\xa9 \xe2\x82\xac", token, quiet));
    EXPECT_STREQ(token.getString(), "<FEFF00630061006600E9002020AC>");
    _lvPdfObjHolder text(value(pdf, token.getString()));
    text->m_flags &= uint8_t(~kPdfFlagHexString);  // rendered as a text string
    EXPECT_EQ(json(pdf, *text.get(), true), "\"caf\xc3\xa9 \xe2\x82\xac\"");
    token.clear();
    ASSERT_TRUE(_lvPdfIndirectObj::appendTextStringToken("plain (text)", token, quiet));
    EXPECT_STREQ(token.getString(), "(plain \\(text\\))");

    _lvPdfObjHolder ref(value(pdf, "5 0 R"));
    EXPECT_EQ(json(pdf, *ref.get(), true, true), "\"5 0 R nonexist\"");
    _lvPdfObjHolder big(value(pdf, "<" + std::string(400, 'a') + ">"));
    EXPECT_EQ(json(pdf, *big.get(), true), "\"<hex_data>\"");
    // A chain of 52 nested arrays stops at the depth bound.
    _lvPdfObjHolder deep(value(pdf, std::string(52, '[') + std::string(52, ']')));
    StringBuffer out;
    lvtest::RecordingLog log;
    EXPECT_TRUE(deep->toJson(pdf, nullptr, true, false, 0, 0, out, log));
    EXPECT_NE(log.all().find("pdfParseError=17344"), std::string::npos);
}

// Following references writes each object once on a path and stops after a
// budget: a cycle comes out as a reference, and a chain of objects that each
// name the next twice (2^20 paths, 20 MB written in full) stays small.
TEST(PdfOutput, JsonFollowsReferencesWithinBounds) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R /Chain 3 0 R >>",
                                        "<< /Type /Pages /Kids [2 0 R] /Parent 2 0 R >>"};
    for (int i = 0; i < 20; ++i) {
        const std::string next = std::to_string(objects.size() + 2) + " 0 R";
        objects.push_back("<< /A " + next + " /B " + next + " >>");
    }
    objects.push_back("42");
    _lvPdf pdf;
    lvtest::RecordingLog log;
    DataBuffer db;
    const std::string text = pdftest::document(objects);
    db.append(text.data(), uint32_t(text.size()));
    ASSERT_TRUE(pdf.initFromBuffer(db, log)) << log.all();

    _lvPdfObjHolder pages(pdf.fetchPdfObject(2, 0, log));
    ASSERT_TRUE(pages);
    EXPECT_EQ(json(pdf, *pages.get(), true, true),
              "{\"/Type\":\"/Pages\",\"/Kids\":[\"2 0 R\"],\"/Parent\":\"2 0 R\"}");

    _lvPdfObjHolder chain(pdf.fetchPdfObject(3, 0, log));
    ASSERT_TRUE(chain);
    const std::string out = json(pdf, *chain.get(), true, true);
    EXPECT_NE(out.find("42"), std::string::npos);      // the chain's end was reached
    EXPECT_NE(out.find(" 0 R\""), std::string::npos);  // and the budget then left references
    EXPECT_LT(out.size(), 10000000u);
}

}  // namespace

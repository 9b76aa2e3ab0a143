// Objects of a file: parsing indirect objects and streams, the value
// accessors, copies, stream decoding with its caps, object streams, and
// the hostile inputs that must fail cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <zlib.h>

#include "PdfTestSupport.h"

using pdftest::bytes;
using pdftest::str;

namespace {

const char kHeader[] = "%PDF-1.7\n";

// An engine over a file of the header and body; objects are parsed at
// their "N G obj" and cached.
class PdfFile {
public:
    explicit PdfFile(const std::string& body) : m_text(std::string(kHeader) + body) { pdftest::loadImage(pdf, m_text); }
    // The indirect object starting at the first "num 0 obj", or null.
    _lvPdfObject2* parse(unsigned num, LogBase& log) {
        // The search stops at "ob" so that object 9 below, written "9 0 ob", is found too. It
        // takes the first match, and "1 0 ob" also occurs inside "11 0 obj", so the fixtures use
        // one-digit numbers.
        const size_t at = m_text.find(std::to_string(num) + " 0 ob");
        if (at == std::string::npos) return nullptr;
        const unsigned char* p = pdf.fileStart() + at;
        return pdf.parseIndirectObject(p, pdf.fileStart(), pdf.fileEnd(), log);
    }
    // Parsed and cached; the cache keeps the reference.
    _lvPdfIndirectObj* load(unsigned num) {
        LogNull log;
        _lvPdfObject2* obj = parse(num, log);
        if (obj) pdf.cachePdfObject(num, 0, obj);
        return obj;
    }
    _lvPdf pdf;

private:
    std::string m_text;
};

// The window size shows in the first byte of the zlib header: 15 gives 0x78, 14 gives 0x68.
std::string zlibCompress(const std::string& data, int windowBits = 15) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// /Length counts the data alone, not the newline added before endstream. dictExtra directly
// follows the digits of the length, so it has to start with a delimiter such as the slash of
// /Filter.
std::string streamObject(unsigned num, const std::string& dictExtra, const std::string& data) {
    return std::to_string(num) + " 0 obj\n<</Length " + std::to_string(data.size()) + dictExtra + ">>\nstream\n" +
           data + "\nendstream\nendobj\n";
}

TEST(PdfObjects, IndirectObjectsAndTheirFailures) {
    PdfFile f(
        "1 0 obj 12 0 R endobj\n2 0 obj 12 0 Rx endobj\n3 0 obj\n<</Length 4>>\nstream\r\nabcd\nendstream\nendobj\n"
        "4 0 obj -3 endobj\n5 0 obj 3.7 endobj\n6 0 obj (no end)\n7 0 obj /Name endobj\n8 0 obj\n"
        "<</Length 999999>>\nstream\nab\nendstream\nendobj\n9 0 ob 1 endobj\n");
    lvtest::RecordingLog log;
    _lvPdfObjHolder ref(f.parse(1, log));
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->m_kind, kPdfRef);
    EXPECT_EQ(ref->m_objNum, 1u);
    // Nothing after the R is examined, so "Rx" is a reference too; the
    // object then lacks its "endobj".
    _lvPdfObjHolder rx(f.parse(2, log));
    EXPECT_FALSE(rx);
    EXPECT_EQ(log.valueOf("pdfParseError"), "9514");

    _lvPdfObjHolder stream(f.parse(3, log));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->m_kind, kPdfStream);
    DataBuffer data;
    EXPECT_TRUE(stream->easyGetStreamData(f.pdf, data, log));
    EXPECT_EQ(str(data), "abcd");  // the data starts after CR LF

    _lvPdfObjHolder minus(f.parse(4, log)), real(f.parse(5, log)), name(f.parse(7, log));
    ASSERT_TRUE(minus && real && name);
    // No unsigned value exists for -3, so it reads as 0; 3.7 loses its fraction and gives 3, while
    // the numeric text below stays as written.
    EXPECT_EQ(minus->getUintValue(f.pdf, log), 0u);
    EXPECT_EQ(real->getUintValue(f.pdf, log), 3u);
    char text[64];
    EXPECT_TRUE(real->getNumericValue(f.pdf, text, log));
    EXPECT_STREQ(text, "3.7");
    lvtest::RecordingLog follow;
    EXPECT_EQ(name->followRef_y(f.pdf, follow), nullptr);
    EXPECT_TRUE(follow.hasError("Error: Tried to follow reference for non-reference."));

    // Object 6 has a closed string but no endobj before object 7 starts, 8 announces 999999 bytes
    // that the file does not hold, and 9 has "ob" for "obj".
    struct Bad {
        unsigned num;
        const char* code;
    } bad[] = {{6, "9514"}, {8, "1564"}, {9, "9504"}};
    for (const Bad& b : bad) {
        lvtest::RecordingLog rec;
        EXPECT_EQ(f.parse(b.num, rec), nullptr) << b.num;
        EXPECT_NE(rec.all().find(std::string("pdfParseError=") + b.code), std::string::npos) << b.num << rec.all();
    }
    // The dictionary-only probe accepts a plain dictionary and nothing else.
    f.pdf.m_dictOnly = true;
    LogNull quiet;
    // Both objects parsed above with the flag off, so the null comes from the flag: 3 is a
    // dictionary with stream data after it, 4 is a number.
    EXPECT_EQ(f.parse(3, quiet), nullptr);
    EXPECT_EQ(f.parse(4, quiet), nullptr);
}

TEST(PdfObjects, CopiesAreDetachedAndDecoded) {
    const std::string plain = "BT (copy me) Tj ET";
    PdfFile f(streamObject(1, "/Filter/FlateDecode", zlibCompress(plain)) + "2 0 obj [1 (a\\)b) /N [2]] endobj\n");
    LogNull log;
    _lvPdfObjHolder stream(f.parse(1, log));
    ASSERT_TRUE(stream);
    _lvPdfObjHolder copy(stream->makePdfObjectCopy(f.pdf, log));
    ASSERT_TRUE(copy);
    // The copy holds the data inflated although its dictionary still names /FlateDecode, so the
    // filter entry does not tell the state of m_value.
    _lvPdfIndirectObj3* c3 = static_cast<_lvPdfIndirectObj3*>(copy.get());
    EXPECT_EQ(str(c3->m_value), plain);
    EXPECT_TRUE(c3->m_dict->dictKeyValueEquals("/Filter", "/FlateDecode"));

    _lvPdfObjHolder array(f.parse(2, log));
    ASSERT_TRUE(array);
    _lvPdfObjHolder arrayCopy(array->makePdfObjectCopy(f.pdf, log));
    ASSERT_TRUE(arrayCopy);
    _lvPdfIndirectObj3* a3 = static_cast<_lvPdfIndirectObj3*>(arrayCopy.get());
    EXPECT_EQ(str(a3->m_value), "[1 (a\\)b) /N [2]]");

    // addRefToArray edits the text of the array. Blanks inside an empty array and around the
    // brackets disappear, and a space goes before the new reference only if an element precedes
    // it.
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {{"[ ]", "[5 0 R]"}, {"[1 0 R]", "[1 0 R 5 0 R]"}, {" [] ", "[5 0 R]"}};
    for (const Case& c : cases) {
        _lvPdfObjHolder a(f.pdf.newPdfDataObject(kPdfArray, c.before, uint32_t(strlen(c.before)), log));
        ASSERT_TRUE(a);
        EXPECT_TRUE(static_cast<_lvPdfIndirectObj3*>(a.get())->addRefToArray(5, 0, log));
        EXPECT_EQ(str(static_cast<_lvPdfIndirectObj3*>(a.get())->m_value), c.after);
    }
    // Creating the object does not check the text. Without a closing bracket addRefToArray has no
    // place to insert, and it must leave the value unchanged.
    _lvPdfObjHolder open(f.pdf.newPdfDataObject(kPdfArray, "[1", 2, log));
    lvtest::RecordingLog rec;
    EXPECT_FALSE(static_cast<_lvPdfIndirectObj3*>(open.get())->addRefToArray(5, 0, rec));
    EXPECT_EQ(rec.valueOf("pdfParseError"), "17352");
    EXPECT_EQ(str(static_cast<_lvPdfIndirectObj3*>(open.get())->m_value), "[1");
}

TEST(PdfStreams, FiltersAndPredictors) {
    const std::string text(3000, 'x');
    // Predictor rows 2 1 2 / 2 1 1 with two columns decode to 1 2 2 3.
    const std::string rows("\x02\x01\x02\x02\x01\x01", 6);
    // Streams 1 and 2 decode. 3 to 5 count as opaque: predictor 15, a filter chain with DCTDecode,
    // and zero columns, the last although its data would inflate. 6 is cut after 20 bytes; 7 has a
    // valid zlib header, 78 9c, before the garbage.
    PdfFile f(streamObject(1, "/Filter/FlateDecode", zlibCompress(text, 14)) +  // header 0x68
              streamObject(2, "/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 2>>", zlibCompress(rows)) +
              streamObject(3, "/Filter/FlateDecode/DecodeParms<</Predictor 15/Columns 100>>", "opaque") +
              streamObject(4, "/Filter[/FlateDecode /DCTDecode]", "opaque") +
              streamObject(5, "/Filter/FlateDecode/DecodeParms<</Columns 0/Predictor 12>>", zlibCompress(rows)) +
              streamObject(6, "/Filter/FlateDecode", zlibCompress(text).substr(0, 20)) +
              streamObject(7, "/Filter/FlateDecode", "\x78\x9c garbage that is no deflate data"));
    LogNull log;
    ASSERT_EQ(zlibCompress(text, 14)[0], '\x68');
    DataBuffer out;
    _lvPdfObjHolder s1(f.parse(1, log)), s2(f.parse(2, log)), s3(f.parse(3, log)), s4(f.parse(4, log)),
        s5(f.parse(5, log)), s6(f.parse(6, log)), s7(f.parse(7, log));
    ASSERT_TRUE(s1 && s2 && s3 && s4 && s5 && s6 && s7);
    EXPECT_TRUE(s1->easyGetStreamData(f.pdf, out, log));
    EXPECT_EQ(str(out), text);
    EXPECT_TRUE(s2->easyGetStreamData(f.pdf, out, log));
    // The leading 2 of a row selects Up, which adds the byte above: the first row stays 1 2, the
    // second becomes 1+1 and 1+2.
    EXPECT_EQ(str(out), std::string("\x01\x02\x02\x03", 4));

    // Opaque data is handed out as stored unless the caller refuses it.
    for (_lvPdfIndirectObj* s : {s3.get(), s4.get(), s5.get()}) {
        DataBuffer scratch;
        const unsigned char* data = nullptr;
        uint32_t len = 0;
        // getDecodedStreamData accepts data that is still encoded, easyGetStreamData refuses it.
        // "opaque" is no deflate data, so stream 3 passes here only because nothing tries to
        // inflate it.
        EXPECT_TRUE(s->getDecodedStreamData(f.pdf, 1, 0, false, false, scratch, &data, &len, log));
        lvtest::RecordingLog rec;
        EXPECT_FALSE(s->easyGetStreamData(f.pdf, out, rec));
        EXPECT_EQ(rec.valueOf("pdfParseError"), "41964");
    }
    // A stream that breaks off, or is no deflate data, fails: no short result.
    for (_lvPdfIndirectObj* s : {s6.get(), s7.get()}) {
        lvtest::RecordingLog rec;
        EXPECT_FALSE(s->easyGetStreamData(f.pdf, out, rec));
        EXPECT_TRUE(rec.hasError("Failed to inflate."));
        EXPECT_EQ(rec.valueOf("pdfParseError"), "41908");
    }
}

// PNG Up on write, against the rule computed by python3, and back.
TEST(PdfStreams, PredictorRoundTrip) {
    std::string data;
    // Sixty bytes at seven columns make eight full rows and four bytes over. Each byte is 3 more
    // than the one above it, as 7 * 37 = 259 modulo 256, so every row after the first encodes to 2
    // and seven 3s.
    for (int i = 0; i < 60; ++i) data += char(i * 37 + 11);
    DataBuffer in, encoded;
    in.append(data.data(), uint32_t(data.size()));
    LogNull log;
    ASSERT_TRUE(_lvPdfIndirectObj::predictorEncode(in, 12, 7, encoded, log));
    const std::string expected = runPython(
        "d=bytes.fromhex('" + toHex(data) +
        "');c=7;o=b'';prev=bytes(c)\n"
        "for i in range(0,len(d)//c*c,c):\n r=d[i:i+c];o+=b'\\x02'+bytes((r[j]-prev[j])&255 for j in range(c));prev=r\n"
        "print(o.hex())");
    EXPECT_EQ(toHex(str(encoded)) + "\n", expected);
    ASSERT_TRUE(_lvPdfIndirectObj::predictorDecode(12, 7, encoded, log));
    EXPECT_EQ(str(encoded), data.substr(0, 56));  // the incomplete last row is not written
}

// About 4 MB of deflate data that inflates to 4 GiB of zeros: every 1 MiB
// piece after a full flush compresses to the same bytes.
std::string deflateBomb() {
    z_stream z{};
    deflateInit(&z, 9);
    std::string zeros(1 << 20, '\0'), out, piece(1 << 16, '\0');
    // One call compresses the same 1 MiB of zeros through the shared state z. The loop goes on
    // while deflate fills the whole piece, since output may then still be pending.
    auto run = [&](int flush) {
        z.next_in = reinterpret_cast<Bytef*>(&zeros[0]);
        z.avail_in = uInt(zeros.size());
        std::string produced;
        do {
            z.next_out = reinterpret_cast<Bytef*>(&piece[0]);
            z.avail_out = uInt(piece.size());
            deflate(&z, flush);
            produced.append(piece, 0, piece.size() - z.avail_out);
        } while (z.avail_out == 0);
        return produced;
    };
    // The first piece also carries the zlib header, so only the second can be repeated: a full
    // flush resets the compressor and ends on a byte boundary.
    out = run(Z_FULL_FLUSH);
    const std::string repeat = run(Z_FULL_FLUSH);
    for (int i = 2; i < 4096; ++i) out += repeat;
    deflateEnd(&z);
    return out;
}

TEST(PdfStreams, InflationIsCapped) {
    const std::string bomb = deflateBomb();
    ASSERT_LT(bomb.size(), 6u << 20);
    PdfFile f(streamObject(1, "/Filter/FlateDecode", bomb));
    LogNull log;
    _lvPdfObjHolder s(f.parse(1, log));
    ASSERT_TRUE(s);
    // The cast gives both list elements one type, which the loop needs to deduce it. The object is
    // already parsed, so the cap has to act at decoding.
    for (uint32_t cap : {uint32_t(1) << 20, _lvPdf::kDefaultMaxDecodedStreamSize}) {
        f.pdf.m_maxDecodedStreamSize = cap;
        lvtest::RecordingLog rec;
        DataBuffer out;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(s->easyGetStreamData(f.pdf, out, rec));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(rec.valueOf("pdfParseError"), "41908");
        EXPECT_LE(out.getSize(), cap);
    }
}

TEST(PdfStreams, ObjectStreams) {
    // Three members announced, two listed.
    const std::string members = "11 0 12 6 (one) [2 0 R]";
    // The header "11 0 12 6 " is ten bytes long, so /First is 10 and offsets count from there:
    // object 11 at 0 is (one), object 12 at 6 is [2 0 R].
    const std::string first = std::to_string(members.find('('));
    PdfFile f(streamObject(1, "/Type/ObjStm/N 3/First " + first, members) +
              streamObject(2, "/Type/ObjStm/N 0/First 1", "1 0 x") +
              streamObject(3, "/Type/ObjStm/N 70000/First 1", "1 0 x") + streamObject(4, "/Type/XObject", "x"));
    LogNull log;
    _lvPdfObjHolder s(f.parse(1, log));
    ASSERT_TRUE(s);
    lvtest::RecordingLog rec;
    EXPECT_FALSE(s->checkCacheObjectStream(f.pdf, rec));
    EXPECT_EQ(rec.valueOf("pdfParseError"), "3739");
    // The third pair is missing, so the first call reports 3739, yet what it read is kept: the
    // second call succeeds and the two listed members can be fetched.
    EXPECT_TRUE(s->checkCacheObjectStream(f.pdf, log));
    // The argument is the position in the stream's list, not the object number: position 0 is
    // object 11. m_refObjNum names the stream that contains it.
    _lvPdfIndirectObj* one = s->getCompressedObject_noRcInc(f.pdf, 0, log);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->m_objNum, 11u);
    EXPECT_EQ(one->m_refObjNum, 1u);
    EXPECT_TRUE(one->m_flags & kPdfFlagInObjStm);
    _lvPdfObjHolder copy(one->makePdfObjectCopy(f.pdf, log));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->m_genNum, 0u);
    EXPECT_FALSE(copy->m_flags & kPdfFlagInObjStm);
    _lvPdfIndirectObj* two = s->getCompressedObject_noRcInc(f.pdf, 1, log);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->m_kind, kPdfArray);
    // Position 2 is announced by /N 3 but has no entry in the list; position 3 lies beyond /N. The
    // two cases have separate codes.
    for (auto c : {std::make_pair(2u, "3773"), std::make_pair(3u, "3783")}) {
        lvtest::RecordingLog r;
        EXPECT_EQ(s->getCompressedObject_noRcInc(f.pdf, c.first, r), nullptr);
        EXPECT_EQ(r.valueOf("pdfParseError"), c.second);
    }
    lvtest::RecordingLog copyLog;
    EXPECT_EQ(s->makePdfObjectCopy(f.pdf, copyLog), nullptr);
    EXPECT_EQ(copyLog.valueOf("pdfParseError"), "22441");

    for (auto c : {std::make_pair(2u, "5820"), std::make_pair(3u, "5820"), std::make_pair(4u, "6830")}) {
        // All three parse as streams and are turned down only when their members are asked for.
        // Counts of 0 and 70000 share the code 5820; a wrong /Type gives 6830.
        _lvPdfObjHolder bad(f.parse(c.first, log));
        ASSERT_TRUE(bad);
        lvtest::RecordingLog r;
        EXPECT_FALSE(bad->checkCacheObjectStream(f.pdf, r));
        EXPECT_EQ(r.valueOf("pdfParseError"), c.second);
    }
}

}  // namespace

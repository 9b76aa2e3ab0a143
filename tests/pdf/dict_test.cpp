// The PDF dictionary: parsing, kinds, typed getters, filter parameters,
// editing and the writer's exact bytes.
#include <gtest/gtest.h>

#include <string>

#include "PdfTestSupport.h"
#include "core/ExtIntArray.h"

using pdftest::bytes;
using pdftest::str;

namespace {

// Runs the PDF dictionary on short texts held in memory: each test parses a text, reads or edits
// the entries, and compares values, error codes or the rewritten bytes. The parse helper hands the
// text to the parser as a pointer to its first byte and a pointer to its last, and the written
// helper returns what the writer produces. The _lvPdf that the calls need has no document loaded,
// so whatever requires fetching another object fails. Error cases use a recording log, whose
// pdfParseError value tells which check refused the input.
bool parse(_lvPdf& pdf, _lvPdfDict& dict, const std::string& text, LogBase& log) {
    const unsigned char* p = bytes(text);
    // The end pointer names the last byte itself, not the one after it, so the text must hold at
    // least one byte.
    return dict.parsePdfDict(pdf, 0, 0, p, p + text.size() - 1, log);
}

std::string written(_lvPdf& pdf, const _lvPdfDict& dict) {
    DataBuffer out;
    LogNull log;
    // An ASSERT would not compile here, since GoogleTest's fatal checks need a function returning
    // void. A failed write is reported and whatever was written is still returned.
    EXPECT_TRUE(dict.writeToDb(pdf, out, 0, 0, log));
    return str(out);
}

TEST(PdfDict, RepeatedKeysAndTheWriter) {
    _lvPdf pdf;
    LogNull log;
    _lvPdfDict d;
    ASSERT_TRUE(parse(pdf, d, "<</A 1/B(x)/A 2>>", log));
    // Both /A entries are kept, giving 3, and a lookup takes the first one, so /A reads as 1 and
    // not 2.
    EXPECT_EQ(d.numEntries(), 3);
    int a = 0;
    EXPECT_TRUE(d.getDictInt(pdf, "/A", a, log));
    EXPECT_EQ(a, 1);

    _lvPdfDict w;
    ASSERT_TRUE(parse(pdf, w, "<< /Type /Catalog\n /Pages 2 0 R %c\n /Kids [3 0 R] /Length 12 /S (a\\)) >>", log));
    // The comment and the blanks between entries are dropped. A blank stays where a name is
    // followed by a number, as in "/Length 12", because the two would otherwise run together.
    EXPECT_EQ(written(pdf, w), "<</Type/Catalog/Pages 2 0 R/Kids[3 0 R]/Length 12/S(a\\))>>");
    // Updates keep the key's place; new keys go to the end.
    w.addOrUpdateKeyValueUint32("/Length", 99, log, false);
    // With true as the last argument an existing value stays, so /Length is still 99 afterwards
    // and not 5.
    w.addOrUpdateKeyValueUint32("/Length", 5, log, true);
    w.addOrUpdateKeyValueStr("/New", "/X");
    w.removeKey("/Kids");
    EXPECT_EQ(written(pdf, w), "<</Type/Catalog/Pages 2 0 R/Length 99/S(a\\))/New/X>>");

    // The texts lack the second "<", the second ">", a name after the value 1, the closing
    // parenthesis, and any end at all. The third and the last share code 1042, since in both
    // neither a key nor ">>" follows a complete value.
    struct Bad {
        const char* text;
        const char* code;
    } bad[] = {
        {"<A 1>>", "1040"}, {"<</A 1>", "1041"}, {"<</A 1 2 3>>", "1042"}, {"<</A (x>>", "1043"}, {"<</A 1", "1042"}};
    for (const Bad& b : bad) {
        lvtest::RecordingLog rec;
        _lvPdfDict x;
        EXPECT_FALSE(parse(pdf, x, b.text, rec)) << b.text;
        EXPECT_EQ(rec.valueOf("pdfParseError"), b.code) << b.text << rec.all();
    }
}

TEST(PdfDict, KindsAndLookups) {
    _lvPdf pdf;
    LogNull log;
    _lvPdfDict d;
    // /FR has a value spelled like its own key, and /F, /FR and /R overlap in their letters, so a
    // lookup has to match whole keys and must not take a value for a key.
    ASSERT_TRUE(parse(pdf, d,
                      "<</R 12 0 R/FR/FR/S(x)/H<41>/D<<>>/A[]/F false/T true/N null/I -4/Type/X/K#20ey 1"
                      "/Arr [-10 -20 600.5 800]/Refs[1 0 R 2 0 R]/Bad[1 0 R 2]>>",
                      log));
    struct Kind {
        const char* key;
        uint8_t kind;
    } kinds[] = {{"/R", kPdfRef},  {"/FR", kPdfName},  {"/S", kPdfString},       {"/H", kPdfString},
                 {"/D", kPdfDict}, {"/A", kPdfArray},  {"/F", kPdfBool},         {"/T", kPdfBool},
                 {"/N", kPdfNull}, {"/I", kPdfNumber}, {"/Missing", kPdfNothing}};
    for (const Kind& k : kinds) EXPECT_EQ(d.getDictKeyObjectType(k.key), k.kind) << k.key;
    EXPECT_TRUE(d.dictKeyValueEquals("/Type", "/XRef"));  // a stored value that begins the text counts
    EXPECT_FALSE(d.dictKeyValueEquals("/Type", "/Y"));
    EXPECT_TRUE(d.hasDictKey("/K#20ey"));  // keys are kept in the canonical form

    // Starting from true shows that reading /F really writes false.
    bool b = true;
    EXPECT_TRUE(d.getDictBool(pdf, "/F", b, log));
    EXPECT_FALSE(b);
    EXPECT_TRUE(d.getDictBool(pdf, "/T", b, log));
    EXPECT_TRUE(b);
    // A reference is not resolved: nothing is changed, and it is an error.
    EXPECT_FALSE(d.getDictBool(pdf, "/R", b, log));
    EXPECT_TRUE(b);

    int i = 0;
    EXPECT_TRUE(d.getDictInt(pdf, "/I", i, log));
    EXPECT_EQ(i, -4);
    // A negative number has no unsigned form, so -4 succeeds and yields 0. The starting 7 proves
    // that the result was stored.
    uint32_t u = 7;
    EXPECT_TRUE(d.getDictUint32(pdf, "/I", u, log));
    EXPECT_EQ(u, 0u);

    double reals[4];
    // The count goes in as the room in the array and is checked again after the call.
    unsigned count = 4;
    EXPECT_TRUE(d.getDictArrayFloatValues(pdf, "/Arr", reals, count, log));
    ASSERT_EQ(count, 4u);
    EXPECT_DOUBLE_EQ(reals[0], -10);
    EXPECT_DOUBLE_EQ(reals[2], 600.5);

    ExtIntArray nums, gens;
    EXPECT_TRUE(d.getDictArrayRefValues(pdf, "/Refs", nums, gens, log));
    EXPECT_EQ(nums.getSize(), 2);
    EXPECT_EQ(nums.elementAt(1), 2);
    lvtest::RecordingLog rec;
    // Results are added to what the arrays already hold. The two entries from /Refs plus the
    // complete 1 0 R make 3, and they stay although the call fails.
    EXPECT_FALSE(d.getDictArrayRefValues(pdf, "/Bad", nums, gens, rec));
    EXPECT_EQ(rec.valueOf("pdfParseError"), "6763");
    EXPECT_EQ(nums.getSize(), 3);  // the 2 without its generation is taken back
    EXPECT_EQ(gens.getSize(), 3);

    uint32_t on = 0, og = 0;
    // Only the numbers are read from the entry, so this works although object 12 does not exist.
    // The call below has to fetch the object and fails.
    EXPECT_TRUE(d.getDictIndirectObjRefNums("/R", on, og, log));
    EXPECT_EQ(on, 12u);
    // A reference whose object does not exist.
    lvtest::RecordingLog fetch;
    EXPECT_EQ(d.getDictIndirectObjRef(pdf, "/R", fetch), nullptr);
    EXPECT_TRUE(fetch.hasError("Did not find object number in cross reference subsections."));
    lvtest::RecordingLog direct;
    // /I holds a plain number, so the call fails before any object is looked for, with a different
    // message.
    EXPECT_EQ(d.getDictIndirectObjRef(pdf, "/I", direct), nullptr);
    EXPECT_TRUE(direct.hasError("failed to get indirect object reference."));
}

// Row bytes are Columns times Colors times BitsPerComponent, rounded up to whole bytes: 5*3*16
// bits make 30, and 3 bits make 1. Missing entries count as 1 column, 1 colour and 8 bits. A
// filter array with one name comes back as the bare name, one with two as the array text.
// 4294967297 is 2^32 + 1 and would become a valid 1 if cut to 32 bits, so it must be refused like
// 0.
TEST(PdfDict, FilterParameters) {
    _lvPdf pdf;
    struct Case {
        const char* text;
        bool ok;
        const char* filter;
        uint32_t predictor, rowBytes;
        const char* code;
    } cases[] = {
        {"<</Filter [/FlateDecode] /DecodeParms <</Predictor 12/Columns 5>>>>", true, "/FlateDecode", 12, 5, ""},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 12/Columns 5/Colors 3/BitsPerComponent 16>>>>", true,
         "/FlateDecode", 12, 30, ""},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 12/Columns 3/BitsPerComponent 1>>>>", true, "/FlateDecode",
         12, 1, ""},
        {"<</Filter [/FlateDecode /DCTDecode]>>", true, "[/FlateDecode /DCTDecode]", 1, 1, ""},
        {"<</Length 3>>", true, "", 1, 1, ""},
        {"<</Filter /FlateDecode /DecodeParms <</Predictor 33>>>>", false, "", 0, 0, "31463"},
        {"<</Filter /FlateDecode /DecodeParms [null]>>", false, "", 0, 0, "31461"},
        {"<</Filter /FlateDecode /DecodeParms <</Columns 0>>>>", false, "", 0, 0, "31462"},
        {"<</Filter /FlateDecode /DecodeParms <</Columns 4294967297>>>>", false, "", 0, 0, "31462"},
        {"<</Filter /FlateDecode /DecodeParms <</Colors 0>>>>", false, "", 0, 0, "31464"},
        {"<</Filter /FlateDecode /DecodeParms <</BitsPerComponent 3>>>>", false, "", 0, 0, "31465"},
    };
    for (const Case& c : cases) {
        _lvPdfDict d;
        lvtest::RecordingLog log;
        // The text itself must parse, so that a code found later comes from getFilterInfo.
        ASSERT_TRUE(parse(pdf, d, c.text, log)) << c.text;
        StringBuffer filter;
        uint32_t predictor = 0, rowBytes = 0;
        EXPECT_EQ(d.getFilterInfo(pdf, filter, predictor, rowBytes, log), c.ok) << c.text;
        if (c.ok) {
            EXPECT_STREQ(filter.getString(), c.filter) << c.text;
            EXPECT_EQ(predictor, c.predictor) << c.text;
            EXPECT_EQ(rowBytes, c.rowBytes) << c.text;
        } else {
            EXPECT_EQ(log.valueOf("pdfParseError"), c.code) << c.text;
        }
    }
}

TEST(PdfDict, SubDictionariesAndCopies) {
    _lvPdf pdf;
    LogNull log;
    _lvPdfDict d, sub, copy;
    ASSERT_TRUE(parse(pdf, d, "<</Res <</Font <</F1 5 0 R>> >> /X 1>>", log));
    ASSERT_TRUE(d.getSubDictionary(pdf, "/Res", sub, log));
    // The sub-dictionary was parsed into entries of its own, so writing it drops the blanks
    // inside. In the copy below, /Res is still one value and keeps its text unchanged, blanks
    // included.
    EXPECT_EQ(written(pdf, sub), "<</Font<</F1 5 0 R>>>>");
    ASSERT_TRUE(copy.copyFromDict(d, log));
    // Removing the entry from the source must leave the copy untouched, which shows that the copy
    // does not depend on it.
    d.removeKey("/Res");
    EXPECT_EQ(written(pdf, copy), "<</Res<</Font <</F1 5 0 R>> >>/X 1>>");
    // The number 1 is replaced in place by the written form of sub, and /X remains the second key.
    ASSERT_TRUE(copy.addOrUpdateSubDict(pdf, "/X", sub, log));
    EXPECT_EQ(written(pdf, copy), "<</Res<</Font <</F1 5 0 R>> >>/X<</Font<</F1 5 0 R>>>>>>");
}

}  // namespace

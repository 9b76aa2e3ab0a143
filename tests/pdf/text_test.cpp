// Page text: ToUnicode CMaps, the content-stream interpreter on small
// pages that each show one rule, hostile content, and documents made by
// Ghostscript, qpdf and a script, compared word by word with pdftotext and
// mutool.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PdfTestSupport.h"
#include "core/LogBase.h"
#include "pdf/_lvPdfCmap.h"
#include "pdf/_lvPdfPage.h"
#include "pdf/PdfContentStream.h"
#include "util/ClsStringArray.h"
#include "TestPaths.h"

using pdftest::document;
using pdftest::errors;
using pdftest::loadBytes;
using pdftest::loadFile;
using pdftest::PdfPtr;
using pdftest::Releaser;

namespace {

// Takes two hex digits at a time: "4142" gives the two bytes "AB". An odd digit at the end is
// dropped, an empty string gives no bytes, and std::stoi throws on a pair that does not start with
// a hex digit.
std::string fromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// The raw and expected fields are read only when parses is true, so the failing rows leave them
// empty.
struct CmapCase {
    const char* name;
    const char* body;  // the sections after the code-space ranges
    bool parses;
    const char* raw;       // hex codes to convert
    const char* expected;  // hex UTF-16; null: the conversion fails
};

// Codes are matched by the length they are written with: <03> and <0003> are different keys. A
// range counts up from its destination, so <20> <22> <0041> gives 0041, 0042, 0043. From <FE> <FF>
// <00FF> the code FF has no result, because the destination's last byte would have to pass FF. In
// the array form each code takes its own entry, which may hold several characters: 02 gives 0066
// 0069. Expected hex letters are lower case, as hexOf writes them.
const CmapCase kCmapCases[] = {
    {"bfchar_one_byte", "1 beginbfchar\n<03> <0041>\nendbfchar", true, "03", "0041"},
    {"bfchar_two_byte", "1 beginbfchar\n<0003> <0041>\nendbfchar", true, "0003", "0041"},
    {"bfchar_two_byte_not_one", "1 beginbfchar\n<0003> <0041>\nendbfchar", true, "03", nullptr},
    {"bfrange_increments", "1 beginbfrange\n<20> <22> <0041>\nendbfrange", true, "202122", "004100420043"},
    {"bfrange_last_byte_stops", "1 beginbfrange\n<FE> <FF> <00FF>\nendbfrange", true, "FF", nullptr},
    {"bfrange_array_ligature", "1 beginbfrange\n<01> <03> [<0041> <00660069> <0043>]\nendbfrange", true, "020103",
     "0066006900410043"},
    {"one_byte_table_wins", "1 beginbfchar\n<41> <0058>\nendbfchar\n1 beginbfchar\n<4142> <0059>\nendbfchar", true,
     "4141", "00580058"},
    {"surrogate_pair", "1 beginbfchar\n<0001> <D835DC00>\nendbfchar", true, "0001", "d835dc00"},
    {"other_section_fails", "1 begincidrange\n<00> <FF> 1\nendcidrange", false, "", ""},
    {"range_of_2_to_32", "1 beginbfrange\n<00000000> <FFFFFFFF> <0041>\nendbfrange", false, "", ""},
    {"range_across_last_byte", "1 beginbfrange\n<0100> <02FF> <0041>\nendbfrange", false, "", ""},
    {"reversed_range", "1 beginbfrange\n<30> <20> <0041>\nendbfrange", false, "", ""},
    {"odd_destination", "1 beginbfchar\n<03> <041>\nendbfchar", false, "", ""},
    {"unterminated_section", "1 beginbfchar\n<03> <0041>\n", false, "", ""},
};

class Cmap : public ::testing::TestWithParam<CmapCase> {};

// Each body is set into the same frame, whose code-space range is one byte wide even for the
// two-byte cases. The two-byte codes must therefore convert by the length used in their own
// section.
TEST_P(Cmap, ParsesAndConverts) {
    const CmapCase& c = GetParam();
    const std::string text = std::string(
                                 "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                 "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n") +
                             c.body + "\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
    lvtest::RecordingLog log;
    // The object starts with one reference, which the decRefCount at the end gives back. The
    // checks in between are EXPECT, not ASSERT, because a fatal one would return before that call.
    _lvPdfCmap* cmap = _lvPdfCmap::createNewObject_rc1();
    ASSERT_NE(cmap, nullptr);
    DataBuffer db;
    db.append(text.data(), uint32_t(text.size()));
    EXPECT_EQ(cmap->loadPdfCmap(db, log), c.parses) << log.all();
    if (c.parses) {
        const std::string raw = fromHex(c.raw);
        DataBuffer in, out;
        in.append(raw.data(), uint32_t(raw.size()));
        const bool ok = cmap->convertRawToUtf16(in, out, log);
        EXPECT_EQ(ok, c.expected != nullptr) << log.all();
        // Both conditions are needed: a null expected must not reach the string comparison, and a
        // failed conversion has no output worth comparing.
        if (c.expected && ok) {
            EXPECT_EQ(pdftest::hexOf(out.getData2(), out.getSize()), c.expected);
        }
    } else {
        // A rejected CMap must also say so in the log, not just return false.
        EXPECT_NE(log.all().find("cmapParseError"), std::string::npos);
    }
    cmap->decRefCount();
}

// The case name becomes part of the test name, so it has to be unique in the table and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, Cmap, ::testing::ValuesIn(kCmapCases),
                         [](const ::testing::TestParamInfo<CmapCase>& info) { return std::string(info.param.name); });

// Every two-byte code mapped once parses; ranges that redefine codes past
// the cap on entries fail instead of growing without bound.
TEST(CmapLimits, EntriesCapped) {
    // Each range covers 256 codes. 256 ranges make 65536 entries, one for each two-byte code; 258
    // make 66048, where the last two ranges can only repeat codes already mapped.
    for (const int ranges : {256, 258}) {
        std::string text = "begincmap\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
                           std::to_string(ranges) + " beginbfrange\n";
        char line[40];
        for (int i = 0; i < ranges; ++i) {
            // The modulo keeps the high byte at two digits: i = 257 writes <0100> <01FF> <0400>,
            // the same codes as i = 1. The destination starts at a low byte of 00, so 256 steps
            // end at 04FF and no range fails for running past its last byte. A line takes 21
            // characters, well within the buffer.
            snprintf(line, sizeof line, "<%02X00> <%02XFF> <0400>\n", i % 256, i % 256);
            text += line;
        }
        text += "endbfrange\nendcmap\n";
        lvtest::RecordingLog log;
        _lvPdfCmap* cmap = _lvPdfCmap::createNewObject_rc1();
        ASSERT_NE(cmap, nullptr);
        DataBuffer db;
        db.append(text.data(), uint32_t(text.size()));
        EXPECT_EQ(cmap->loadPdfCmap(db, log), ranges == 256) << ranges;
        // "(none)" is taken as the value of a key that was not logged, so the parse error must
        // appear for 258 ranges and must not appear for 256.
        EXPECT_EQ(log.valueOf("cmapParseError") != "(none)", ranges != 256) << ranges;
        cmap->decRefCount();
    }
}

// Fonts without a CMap use their encoding's code page.
TEST(CmapEncoding, CodePages) {
    // Byte 80 is the euro sign in WinAnsi, and 8A is a with diaeresis in MacRoman. Identity-H
    // takes two bytes as one code, and without a ToUnicode map the code itself comes out as the
    // UTF-16 value.
    struct {
        const char* encoding;
        const char* raw;
        const char* expected;
    } cases[] = {
        {"/WinAnsiEncoding", "80", "20ac"}, {"/MacRomanEncoding", "8A", "00e4"}, {"/Identity-H", "0041", "0041"}};
    for (const auto& c : cases) {
        lvtest::RecordingLog log;
        _lvPdfCmap* cmap = _lvPdfCmap::createNewObject_rc1();
        ASSERT_TRUE(cmap->setEncoding(StringBuffer(c.encoding), log));
        const std::string raw = fromHex(c.raw);
        DataBuffer in, out;
        in.append(raw.data(), uint32_t(raw.size()));
        EXPECT_TRUE(cmap->convertRawToUtf16(in, out, log)) << log.all();
        EXPECT_EQ(pdftest::hexOf(out.getData2(), out.getSize()), c.expected) << c.encoding;
        // An encoding without support is refused, even on an object that already has a working
        // one. The check comes after the conversion so that it cannot influence the result above.
        EXPECT_FALSE(cmap->setEncoding(StringBuffer("/StandardEncoding"), log));
        cmap->decRefCount();
    }
}

// A one-page document whose page shows content with font F1
// (WinAnsiEncoding); extra objects follow as 6, 7, ...
std::string page(const std::string& content, const std::string& resources = "",
                 const std::vector<std::string>& extra = {}) {
    // The position in this list is the object number that the references use, counting from 1: the
    // page is 3, its content 4 and the font 5. The resources argument is pasted in behind the
    // /Font dictionary, so it must be further entries such as "/XObject<<...>>". The stream length
    // is computed from the content, which lets cases carry raw bytes.
    std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>" + resources +
            ">>>>",
        "<</Length " + std::to_string(content.size()) + ">>\nstream\n" + content + "\nendstream",
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>",
    };
    // Extra objects go last so that the numbers 1 to 5 written into the fixed objects stay right.
    objects.insert(objects.end(), extra.begin(), extra.end());
    return document(objects);
}

// The paragraphs joined by "|"; false when the extraction fails.
bool extract(const std::string& doc, std::string& text, std::string& log, int pageNum = 1) {
    PdfPtr pdf(ClsPdf::createNewCls());
    // When loading fails, log holds the load errors and text keeps whatever the caller had in it.
    // Only a false result tells the two kinds of failure apart from success, so callers look at it
    // first.
    if (!loadBytes(*pdf, doc)) {
        log = errors(*pdf);
        return false;
    }
    std::unique_ptr<ClsStringArray, Releaser> sa(ClsStringArray::createNewCls());
    const bool ok = pdf->ExtractPageTextSa(pageNum, *sa);
    log = errors(*pdf);
    // Callers reuse one string for several documents, so the old text is dropped here. The log is
    // taken before the array is read, and the strings are collected whether or not the extraction
    // succeeded.
    text.clear();
    for (int i = 0; i < sa->get_Count(); ++i) {
        if (i) text += "|";
        text += sa->getStringUtf8(i);
    }
    // The array hands out its strings with CR LF line ends.
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    return ok;
}

// The content is a std::string because some rows are put together at run time, such as the name of
// 120 characters and the deep nesting.
struct ContentCase {
    const char* name;
    std::string content;
    bool ok;
    const char* expected;  // paragraphs, or the logged error when !ok
};

// 100000 saved graphics states, text, then as many restores: an interpreter that used call-stack
// depth for each q would be at risk here. This must stay above kContentCases, since the table
// copies it and objects in one source file are initialized in the order they are defined.
const std::string kQ100k = std::string(100000, 'q') + " BT /F1 12 Tf (Deep) Tj ET " + std::string(100000, 'Q');

// With a 12-unit font, a step down of 14 stays in the paragraph as a new line, while 24 starts a
// new paragraph. Numbers in a TJ array are thousandths of the font size: -250 opens a gap of 3
// units and gives a space, -120 opens 1.44 and does not. Doubling the whole matrix changes the
// text height and splits the paragraph; doubling only the width does not. The failing rows each
// name the message that has to be logged.
const ContentCase kContentCases[] = {
    {"line_within_paragraph", "BT /F1 12 Tf 72 700 Td (Hello) Tj 0 -14 Td (World) Tj ET", true, "Hello\nWorld"},
    {"new_paragraph", "BT /F1 12 Tf 72 700 Td (Hello) Tj 0 -24 Td (World) Tj ET", true, "Hello|World"},
    {"word_gap_in_array", "BT /F1 12 Tf 72 700 Td [(Hel) -250 (lo)] TJ ET", true, "Hel lo"},
    {"kerning_in_array", "BT /F1 12 Tf 72 700 Td [(Hel) -120 (lo)] TJ ET", true, "Hello"},
    {"scaled_matrix", "BT /F1 12 Tf 1 0 0 1 72 700 Tm (Big) Tj 2 0 0 2 72 700 Tm (Small) Tj ET", true, "Big|Small"},
    {"width_only_matrix", "BT /F1 12 Tf 1 0 0 1 72 700 Tm (Big) Tj 2 0 0 1 72 700 Tm (Small) Tj ET", true, "BigSmall"},
    {"matrix_move_right", "BT /F1 12 Tf 1 0 0 1 72 700 Tm (One) Tj 1 0 0 1 120 700 Tm (Two) Tj ET", true, "One Two"},
    {"escapes", "BT /F1 12 Tf (a\\\\b \\101 x(y)z \\(p\\)) Tj ET", true, "a\\b A xyz (p)"},
    {"hex_string", "BT /F1 12 Tf <48656C6C6F> Tj 0 -30 Td <576F726C64> Tj ET", true, "Hello|World"},
    {"win_ansi_euro", "BT /F1 12 Tf (\x80 5) Tj ET", true, "\xE2\x82\xAC 5"},
    {"marked_content", "/P <</MCID 0 /Alt (a >> b)>> BDC BT /F1 12 Tf (Tagged) Tj ET EMC /Artifact BMC EMC", true,
     "Tagged"},
    {"inline_image", "BI /W 2 /H 1 /CS /G /BPC 8 ID \x01\xFF EI BT /F1 12 Tf (After) Tj ET", true, "After"},
    {"graphics_skipped", "q 1 0 0 1 0 0 cm 0 0 100 100 re f 0.5 g /GS1 gs Q BT /F1 12 Tf (Text) Tj ET", true, "Text"},
    {"deep_q", kQ100k, true, "Deep"},
    {"et_without_bt", "ET", false, "End-text (ET) marker encountered without being within a BT."},
    {"emc_without_bmc", "EMC", false, "EMC without matching BDC or BMC."},
    {"arg_too_long", "/" + std::string(119, 'a') + " 1 Tf", false, "Arg too long"},
    {"arg_stack_overflow", "1 2 3 4 5 6 7 8 9 10 11 12 13", false, "Arg stack overflow."},
    {"inline_image_without_ei", "BI /W 2 /H 1 ID \x01\xFF and no end", false, "Inline image without EI."},
    {"unknown_font", "BT /F9 12 Tf (x) Tj ET", false, "Failed to load the Cmap."},
    {"unknown_operator", "BT /F1 12 Tf (x) Tj ET zz", false, "Unrecognized token in PDF content stream"},
    {"unterminated_string", "BT /F1 12 Tf (x Tj ET", false, "Failed to consume string in content stream."},
};

class ContentStream : public ::testing::TestWithParam<ContentCase> {};

// For a failing case the expected text is searched for anywhere in the error log, so other
// messages may surround it.
TEST_P(ContentStream, Paragraphs) {
    const ContentCase& c = GetParam();
    std::string text, log;
    EXPECT_EQ(extract(page(c.content), text, log), c.ok) << log;
    if (c.ok)
        EXPECT_EQ(text, c.expected) << log;
    else
        EXPECT_NE(log.find(c.expected), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, ContentStream, ::testing::ValuesIn(kContentCases),
                         [](const ::testing::TestParamInfo<ContentCase>& info) { return info.param.name; });

// Form XObjects are followed, with their own fonts; one that draws itself
// (directly or through another) ends the page with an error.
TEST(ContentStream, FormXObjects) {
    // The page itself knows only F1, so F2 can be found only through the form's own /Resources,
    // where it points at the same font object 5. The form draws 100 units below the page's text,
    // which makes it a paragraph of its own.
    const std::string inner = "BT /F2 10 Tf 72 600 Td (Inside) Tj ET";
    const std::string formed =
        page("BT /F1 12 Tf 72 700 Td (Before) Tj ET /Fm0 Do", "/XObject<</Fm0 6 0 R>>",
             {"<</Type/XObject/Subtype/Form/BBox[0 0 10 10]/Resources<</Font<</F2 5 0 R>>>>/Length " +
              std::to_string(inner.size()) + ">>\nstream\n" + inner + "\nendstream"});
    std::string text, log;
    EXPECT_TRUE(extract(formed, text, log)) << log;
    EXPECT_EQ(text, "Before|Inside");

    // The same seven bytes, matching the /Length 7 written below, serve both forms. In object 6
    // the name Fm1 means object 7, and in object 7 it means object 6, so the loop runs 6, 7, 6 and
    // is found only by following objects, not names.
    const std::string loop = "/Fm1 Do";
    const std::string selfDrawn =
        page("/Fm0 Do", "/XObject<</Fm0 6 0 R>>",
             {"<</Type/XObject/Subtype/Form/BBox[0 0 1 1]/Resources<</XObject<</Fm1 7 0 R>>>>/Length 7>>\nstream\n" +
                  loop + "\nendstream",
              "<</Type/XObject/Subtype/Form/BBox[0 0 1 1]/Resources<</XObject<</Fm1 6 0 R>>>>/Length 7>>\nstream\n" +
                  loop + "\nendstream"});
    EXPECT_FALSE(extract(selfDrawn, text, log));
    EXPECT_NE(log.find("A Form XObject draws itself."), std::string::npos) << log;

    // Five levels of forms, each drawing the next twenty times: the count
    // of forms drawn is bounded, not twenty to the fifth.
    std::vector<std::string> forms;
    // Level 0 becomes object 6, and each level's Fn points at object 7 + level, the form after it.
    // Level 4 therefore draws object 11, the leaf added after the loop. Drawn in full, the leaf
    // alone would come up 20^5 = 3200000 times.
    for (int level = 0; level < 5; ++level) {
        std::string body;
        for (int k = 0; k < 20; ++k) body += "/Fn Do ";
        forms.push_back("<</Type/XObject/Subtype/Form/BBox[0 0 1 1]/Resources<</XObject<</Fn " +
                        std::to_string(7 + level) + " 0 R>>>>/Length " + std::to_string(body.size()) + ">>\nstream\n" +
                        body + "\nendstream");
    }
    // The leaf has no resources and holds just the operator n, so the chain ends here without a
    // cycle. The error must then come from the count of forms, not from the check for a form that
    // draws itself.
    forms.push_back("<</Type/XObject/Subtype/Form/BBox[0 0 1 1]/Length 1>>\nstream\nn\nendstream");
    EXPECT_FALSE(extract(page("/Fn Do", "/XObject<</Fn 6 0 R>>", forms), text, log));
    EXPECT_NE(log.find("Too many Form XObjects drawn."), std::string::npos) << log;
}

// A font the page does not have stops the page and lists the fonts it
// does have: each one's entries under its name, one that is not a
// dictionary as the object it is, and the fonts looked up before.
TEST(ContentStream, MissingFontListsPageFonts) {
    // Object 3 is the first page, with a real font as F1 and the number 42 as F2; object 6 is the
    // second page, without /Resources. Neither has /Contents, because the test hands the content
    // to the interpreter directly.
    const std::string doc = document({
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R 6 0 R]/Count 2>>",
        "<</Type/Page/Parent 2 0 R/Resources<</Font<</F1 4 0 R/F2 5 0 R>>/ProcSet[/PDF/Text]>>>>",
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding>>",
        "42",
        "<</Type/Page/Parent 2 0 R>>",
    });
    PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(loadBytes(*pdf, doc)) << errors(*pdf);
    // In the first case F1 is used successfully before F9 fails, which is why namedFonts lists F1
    // alone. In the second there is no font dictionary at all, so the log has to say which
    // dictionary is absent.
    struct {
        int index;
        const char* content;
        std::vector<std::string> expected;  // in this order in the log
    } cases[] = {
        {0,
         "BT /F1 12 Tf (a) Tj /F9 12 Tf (b) Tj ET",
         {"error: Failed to load the Cmap.",
          "enter pageFonts",
          "enter /Resources",
          "/ProcSet=[[/PDF/Text]]",
          "leave",
          "enter /Fonts",
          "/F1=[4 0 R]",
          "/F2=[5 0 R]",
          "leave",
          "enter /F1",
          "/BaseFont=[/Helvetica]",
          "leave",
          "error: Failed to get sub-dictionary.",
          "enter /F2",
          "objectType=numeric",
          "leave",
          "enter namedFonts",
          "namedFont=/F1 4 0 R",
          "leave",
          "leave"}},
        {1, "BT /F1 12 Tf (a) Tj ET", {"info: No /Resources dictionary.", "info: No /Fonts dictionary."}},
    };
    for (const auto& c : cases) {
        lvtest::RecordingLog log;
        // getPageObject counts pages from 0, unlike ExtractPageTextSa, whose first page is 1. The
        // holder is tested before its object is passed to takePage, so a page that cannot be found
        // fails the assertion instead of going on as null.
        _lvPdfObjHolder obj(pdf->getPageObject(c.index, log));
        _lvPdfPage page;
        ASSERT_TRUE(obj && page.takePage(pdf->engine(), obj.get(), log)) << log.all();
        DataBuffer content;
        content.append(c.content, uint32_t(strlen(c.content)));
        PdfContentStream stream;
        EXPECT_FALSE(stream.loadContentStream(pdf->engine(), page, 0, 0, content, log));
        // The position carries over from one expected line to the next, so the order counts, while
        // other log lines may stand in between. A line that is not found leaves it at the end of
        // the log, and the lines after it fail as well.
        size_t at = 0;
        for (const std::string& line : c.expected) {
            while (at < log.lines.size() && log.lines[at] != line) ++at;
            EXPECT_LT(at, log.lines.size()) << line << "\n" << log.all();
        }
    }
}

// A page of two content streams, a font with a ToUnicode CMap of two-byte
// codes (Greek), and GetPageContents over both streams.
TEST(ContentStream, ArrayOfStreamsAndToUnicode) {
    // Codes 0001 to 0003 become the Greek letters alpha, beta and gamma (03B1 to 03B3), and 0010
    // becomes a space.
    const std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n1 begincodespacerange\n<0000> <FFFF>\n"
        "endcodespacerange\n2 beginbfrange\n<0001> <0003> <03B1>\n<0010> <0010> <0020>\nendbfrange\nendcmap end end";
    // The text object opens in the first stream and closes in the second. The font and the BT
    // state must last across the boundary, or the second stream would fail on its Tj or ET.
    const std::string first = "BT /F2 12 Tf 72 700 Td <000100020003> Tj", second = "<0010> Tj <0001> Tj ET";
    const std::string doc = document({
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents[4 0 R 5 0 R]/Resources<</Font<</F2 6 0 R>>>>>>",
        "<</Length " + std::to_string(first.size()) + ">>\nstream\n" + first + "\nendstream",
        "<</Length " + std::to_string(second.size()) + ">>\nstream\n" + second + "\nendstream",
        "<</Type/Font/Subtype/Type0/BaseFont/Greek/Encoding/Identity-H/ToUnicode 7 0 R>>",
        "<</Length " + std::to_string(cmap.size()) + ">>\nstream\n" + cmap + "\nendstream",
    });
    std::string text, log;
    EXPECT_TRUE(extract(doc, text, log)) << log;
    // UTF-8 for alpha, beta, gamma, a space and alpha: the space and the last letter come from the
    // second stream.
    EXPECT_EQ(text, "\xCE\xB1\xCE\xB2\xCE\xB3 \xCE\xB1");
    PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(loadBytes(*pdf, doc));
    XString contents;
    // Pages count from 0 here, so -1 is out of range and must be refused. The streams come back in
    // the order of the /Contents array, each followed by a line feed.
    EXPECT_TRUE(pdf->GetPageContents(0, contents));
    EXPECT_EQ(std::string(contents.getUtf8()), first + "\n" + second + "\n");
    EXPECT_FALSE(pdf->GetPageContents(-1, contents));
}

// ---- Against pdftotext and mutool ----

std::vector<std::string> words(const std::string& text) {
    // Splitting at white space drops what the tools lay out differently, such as line breaks,
    // padding and the form feeds between pages. What remains for comparison is the spelling of the
    // words and their order.
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Our words of every page, and the words pdftotext and mutool find.
void compareWithTools(const std::string& path, int pages) {
    // The assertions here return from this helper only, not from the test that calls it, so a
    // caller should not do further work that relies on them having passed.
    PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(loadFile(*pdf, path)) << errors(*pdf);
    ASSERT_EQ(pdf->get_NumPages(), pages);
    std::string ours;
    for (int p = 1; p <= pages; ++p) {
        std::unique_ptr<ClsStringArray, Releaser> sa(ClsStringArray::createNewCls());
        ASSERT_TRUE(pdf->ExtractPageTextSa(p, *sa)) << errors(*pdf);
        // The line feed after each paragraph keeps its last word from running into the first word
        // of the next paragraph or page.
        for (int i = 0; i < sa->get_Count(); ++i) ours += std::string(sa->getStringUtf8(i)) + "\n";
    }
    const std::vector<std::string> mine = words(ours);
    // Without this check, three empty results would compare equal and the test would pass with no
    // text at all.
    EXPECT_FALSE(mine.empty());
    EXPECT_EQ(mine, words(toolOutput("pdftotext -layout '" + path + "' - 2>/dev/null"))) << ours;
    EXPECT_EQ(mine, words(toolOutput("mutool draw -q -F txt '" + path + "' 2>/dev/null"))) << ours;
}

// A recipe is a shell command in which make() replaces "%d" with the folder and "%%" with a single
// percent sign, so a literal percent has to be doubled.
struct MadeDocument {
    const char* name;
    std::string make;  // %d: the folder; writes %d/doc.pdf
    int pages;
};

// PostScript shown with a Type 1 font (Helvetica) and a TrueType font
// (DejaVu Sans), in Latin and Cyrillic, through Ghostscript's PDF writer.
const char kPostScript[] =
    "/Helvetica findfont 14 scalefont setfont 72 700 moveto (The quick brown fox) show "
    "72 680 moveto (jumps over the lazy dog.) show showpage "
    "/DejaVuSans findfont 12 scalefont setfont 72 700 moveto (Second page here) show showpage";

// The steps of a recipe are joined with && so that a failing tool fails the whole recipe. The
// PostScript reaches printf through the environment variable PS, which spares its parentheses from
// shell quoting. The second recipe also packs objects into object streams and turns the two pages
// by 90 and 270 degrees, which must not change the words found.
const MadeDocument kMade[] = {
    {"ghostscript_type1",
     "printf '%%s' \"$PS\" > %d/in.ps && gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite "
     "-sOutputFile=%d/doc.pdf %d/in.ps",
     2},
    {"ghostscript_objstm_rotated",
     "printf '%%s' \"$PS\" > %d/in.ps && gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite "
     "-sOutputFile=%d/gs.pdf %d/in.ps && qpdf --object-streams=generate --rotate=+90:1 "
     "--rotate=+270:2 %d/gs.pdf %d/doc.pdf",
     2},
    {"script_cyrillic", "/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/../pdf/text_fixture.py %d/doc.pdf", 2},
    {"script_mutool_clean",
     "/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) +
         "/../pdf/text_fixture.py %d/s.pdf && "
         "mutool clean -gg %d/s.pdf %d/doc.pdf",
     2},
};

// Runs the recipe in dir; false when the tools fail.
bool make(const MadeDocument& made, TempDir& dir) {
    std::string cmd = made.make;
    // The folder goes in first, then the doubled percent signs are reduced: '%%s' reaches the
    // shell as '%s'. Each search starts again from the beginning, so the folder's path must not
    // contain "%d" itself.
    for (size_t at; (at = cmd.find("%d")) != std::string::npos;) cmd.replace(at, 2, dir.path());
    for (size_t at; (at = cmd.find("%%")) != std::string::npos;) cmd.replace(at, 2, "%");
    // The shell started by runTool inherits this variable, so it has to be set before the command
    // runs.
    setenv("PS", kPostScript, 1);
    return runTool(cmd + " 2>&1").status == 0;
}

// What pdffonts and our font listing both tell of one font.
struct FontFacts {
    // Both sources are brought to one spelling before they are compared: type as in the font's
    // /Subtype, encoding without the ending "Encoding", so WinAnsiEncoding is kept as WinAnsi.
    std::string name, type, encoding;
    bool subset = false, unicode = false;
    // Comparing two maps of fonts with EXPECT_EQ needs this operator for the values.
    bool operator==(const FontFacts& o) const {
        return name == o.name && type == o.type && encoding == o.encoding && subset == o.subset && unicode == o.unicode;
    }
};

// Lets GoogleTest print the fonts when a comparison fails. It is found through the namespace of
// FontFacts, so it has to stay in the same one.
std::ostream& operator<<(std::ostream& os, const FontFacts& f) {
    return os << f.name << " " << f.type << " " << f.encoding << (f.subset ? " sub" : "") << (f.unicode ? " uni" : "");
}

// A subset font's name starts with six capital letters and a plus sign, as in "ABCDEF+Helvetica".
// The least length of 8 is the six letters, the plus and at least one character of the real name.
bool subsetName(const std::string& name) {
    if (name.size() < 8 || name[6] != '+') return false;
    for (int i = 0; i < 6; ++i)
        if (name[i] < 'A' || name[i] > 'Z') return false;
    return true;
}

// pdffonts' fonts of one page by object ("7 0"); the type as the font
// dictionary's /Subtype, the encoding only where a name gives it.
std::map<std::string, FontFacts> pdffontsOf(const std::string& path, int page) {
    const std::string p = std::to_string(page);
    std::istringstream in(toolOutput("pdffonts -f " + p + " -l " + p + " '" + path + "'"));
    std::string header, dashes, line;
    std::getline(in, header);
    std::getline(in, dashes);
    // Values such as "Type 1" contain blanks, so lines cannot be split at white space. The row of
    // dashes under the header shows the layout instead: a column starts at each dash that opens
    // the line or follows a blank.
    std::vector<size_t> starts;  // where each column begins
    for (size_t i = 0; i < dashes.size(); ++i)
        if (dashes[i] == '-' && (i == 0 || dashes[i - 1] == ' ')) starts.push_back(i);
    std::map<std::string, FontFacts> out;
    // Any layout other than seven columns gives an empty map, which the caller's check for an
    // empty result turns into a failure.
    while (starts.size() == 7 && std::getline(in, line)) {
        auto column = [&](int c) {
            // The last column runs to the end of the line. A line too short to reach a column
            // gives an empty value, and the trimming below copes with that.
            const size_t from = starts[c], to = c + 1 < 7 ? starts[c + 1] : line.size();
            std::string v = from < line.size() ? line.substr(from, to - from) : "";
            v.erase(0, v.find_first_not_of(' '));
            v.erase(v.find_last_not_of(' ') + 1);
            return v;
        };
        FontFacts f;
        f.name = column(0);
        const std::string type = column(1);
        // Only the start of the text is compared, so "Type 1C" counts as Type1, and "CID TrueType"
        // becomes Type0 rather than TrueType. A type that matches none of these is kept as
        // printed, so that a mismatch shows it.
        f.type = type.rfind("CID", 0) == 0        ? "Type0"
                 : type.rfind("TrueType", 0) == 0 ? "TrueType"
                 : type.rfind("Type 3", 0) == 0   ? "Type3"
                 : type.rfind("Type 1", 0) == 0   ? "Type1"
                                                  : type;
        f.encoding = column(2);
        f.subset = column(4) == "yes";
        f.unicode = column(5) == "yes";
        // Reading the two numbers and writing them again evens out the padding: "7  0" becomes the
        // key "7 0", the form listedFonts uses.
        std::istringstream id(column(6));
        int num = 0, gen = 0;
        id >> num >> gen;
        out[std::to_string(num) + " " + std::to_string(gen)] = f;
    }
    return out;
}

// A logged dictionary value: "[text]" in quoted-printable.
std::string loggedValue(const std::string& v) {
    // The brackets come off before decoding, so a bracket that was itself encoded stays part of
    // the value. "[/A=20B]" gives "/A B"; an equals sign without two hex digits after it is kept
    // as it is.
    std::string text = v.size() >= 2 && v.front() == '[' && v.back() == ']' ? v.substr(1, v.size() - 2) : v;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size() && isxdigit(text[i + 1]) && isxdigit(text[i + 2])) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The fonts of a page's font listing, by object, read back from the log:
// the /Fonts entries give the objects, each font's context its entries.
std::map<std::string, FontFacts> listedFonts(const lvtest::RecordingLog& log, std::vector<std::string>& named) {
    // The log gives the /Fonts entries before the contexts of the single fonts, and this map
    // relies on that order: a font context is recognized only once its name is in here.
    std::map<std::string, std::string> refs;  // resource name -> "7 0"
    std::map<std::string, FontFacts> out;
    std::vector<std::string> contexts;
    // Points into out while the lines of one font are read. Adding further entries to a std::map
    // does not move the existing ones, so the pointer stays valid.
    FontFacts* font = nullptr;
    for (const std::string& line : log.lines) {
        if (line.rfind("enter ", 0) == 0) {
            contexts.push_back(line.substr(6));
            font = nullptr;
            // Depth 2 is directly inside pageFonts. Indexing out creates the font's entry at once,
            // even if nothing follows, and two resource names for the same object share one entry.
            // Each change of context clears font first, so values nested deeper in a font are not
            // taken for its own.
            if (contexts.size() == 2 && refs.count(contexts[1])) font = &out[refs[contexts[1]]];
            continue;
        }
        if (line == "leave") {
            // Each "leave" needs an "enter" before it, since popping an empty vector is undefined.
            contexts.pop_back();
            font = nullptr;
            continue;
        }
        // The split is at the first equals sign, because the value may hold more of them in its
        // quoted-printable form.
        const size_t eq = line.find('=');
        if (eq == std::string::npos || contexts.empty()) continue;
        const std::string key = line.substr(0, eq), value = loggedValue(line.substr(eq + 1));
        if (contexts.back() == "/Fonts" && value.size() > 2) {
            // A reference such as "7 0 R" loses its last two characters and becomes the key "7 0".
            refs[key] = value.substr(0, value.size() - 2);
        } else if (contexts.back() == "namedFonts" && key == "namedFont") {
            // These lines carry no brackets, so the text is kept just as logged, for example "/F1
            // 4 0 R".
            named.push_back(line.substr(eq + 1));
        } else if (font) {
            if (key == "/BaseFont") {
                font->name = value.substr(1);
                font->subset = subsetName(font->name);
            } else if (key == "/Subtype") {
                // As with the font's name, the first character is the slash of a PDF name, which
                // pdffonts does not print.
                font->type = value.substr(1);
            } else if (key == "/Encoding" && value[0] == '/') {
                // Reached only for an encoding given as a name; a dictionary or a reference leaves
                // the field empty, and the test then skips that comparison. The ending is cut only
                // at the very end of the name, so Identity-H stays whole.
                font->encoding = value.substr(1);
                const size_t suffix = font->encoding.rfind("Encoding");
                if (suffix != std::string::npos && suffix + 8 == font->encoding.size()) font->encoding.erase(suffix);
            } else if (key == "/ToUnicode") {
                font->unicode = true;
            }
        }
    }
    return out;
}

class TextAgainstTools : public ::testing::TestWithParam<MadeDocument> {};

TEST_P(TextAgainstTools, SameWords) {
    TempDir dir;
    // Each test builds its document anew in its own temporary folder, so the tests do not depend
    // on one another or on their order.
    ASSERT_TRUE(make(GetParam(), dir)) << GetParam().make;
    compareWithTools(dir.file("doc.pdf"), GetParam().pages);
}

// Each page's font listing names the fonts pdffonts finds, with their
// type, subset flag, ToUnicode presence and (where a name) encoding; the
// fonts looked up before are listed by resource name and object.
TEST_P(TextAgainstTools, FontsAsPdffonts) {
    TempDir dir;
    ASSERT_TRUE(make(GetParam(), dir)) << GetParam().make;
    const std::string path = dir.file("doc.pdf");
    PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(loadFile(*pdf, path)) << errors(*pdf);
    for (int p = 1; p <= GetParam().pages; ++p) {
        lvtest::RecordingLog log;
        _lvPdfObjHolder obj(pdf->getPageObject(p - 1, log));
        _lvPdfPage page;
        ASSERT_TRUE(obj && page.takePage(pdf->engine(), obj.get(), log)) << log.all();
        std::vector<std::string> expectNamed;
        // The listing names only fonts already looked up, so loadCMap runs for each font before
        // logPageFonts. The expected lines are gathered in the same dictionary order, and the
        // final comparison checks that order too.
        for (int i = 0; i < page.m_fonts->numEntries(); ++i) {
            StringBuffer key;
            ASSERT_TRUE(page.m_fonts->getDictKey(i, key));
            ASSERT_NE(page.loadCMap(pdf->engine(), key.getString(), log), nullptr) << log.all();
            uint32_t num = 0, gen = 0;
            ASSERT_TRUE(page.m_fonts->getDictIndirectObjRefNums(key.getString(), num, gen, log));
            expectNamed.push_back(std::string(key.getString()) + " " + std::to_string(num) + " " + std::to_string(gen) +
                                  " R");
        }
        // A second log, so that messages from loading the page and its CMaps do not mix with the
        // listing that listedFonts takes apart.
        lvtest::RecordingLog listing;
        page.logPageFonts(pdf->engine(), listing);
        std::vector<std::string> named;
        std::map<std::string, FontFacts> ours = listedFonts(listing, named);
        std::map<std::string, FontFacts> theirs = pdffontsOf(path, p);
        ASSERT_FALSE(theirs.empty());
        // pdffonts tells encodings our listing cannot (a font's built-in
        // one, an /Encoding dictionary): those are not compared.
        for (auto& [id, f] : theirs)
            if (ours.count(id) && ours[id].encoding.empty()) f.encoding.clear();
        // The maps are compared as a whole, so a font that only one side knows fails the test as
        // surely as a differing type or flag.
        EXPECT_EQ(ours, theirs) << listing.all();
        EXPECT_EQ(named, expectNamed) << listing.all();
    }
}

// Both tests of the fixture run for each recipe, so one more row in kMade checks words and font
// listing alike.
INSTANTIATE_TEST_SUITE_P(Made, TextAgainstTools, ::testing::ValuesIn(kMade),
                         [](const ::testing::TestParamInfo<MadeDocument>& info) { return info.param.name; });

}  // namespace

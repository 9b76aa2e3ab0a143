// The appearance layout record: sizes from the glyph-width tables, the
// fit into given sizes, placeholders for a fixed time and zone, the code
// page choice, and the fonts and encodings the text is written with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "PdfPki.h"
#include "PdfTestSupport.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfN2.h"
#include "pdf/_lvPdfObject.h"
#include "platform/LumvekSysTime.h"
#include "x509/ClsCert.h"

using pdftest::Cls;
using pdftest::pki;

namespace {

// Takes the layout record through its stages and checks the numbers and PDF operators that come
// out. doTextSubstitutions turns m_textLines into m_lines and picks the code page, doN2Calcs
// derives font size, box and image space, and generateN0Ops and generateN2Ops write the image and
// text layers from those fields. Most tests fill the fields of a stage by hand, as withLines does
// with m_lines, so one stage can be tested without the ones before it. The last test covers the
// font and encoding objects that the text relies on.
_lvPdfN2 withLines(std::initializer_list<const char*> lines) {
    _lvPdfN2 r;
    for (const char* line : lines) r.m_lines.push_back(line);
    return r;
}

TEST(PdfLayout, SizesFromTheWidthTables) {
    LogNull log;
    _lvPdfN2 one = withLines({"W"});
    ASSERT_TRUE(one.doN2Calcs(log));
    // The starting font size is 12 and the first width table counts in 36ths of it. W is 35 wide,
    // which gives about 11.67.
    EXPECT_DOUBLE_EQ(one.m_bboxWidth, 12.0 * 35 / 36);
    // The second table counts in 30ths, and W is 26 there, so the same letter is 10.4 wide.
    one.m_fontWidths = 1;
    EXPECT_DOUBLE_EQ(one.textLineWidth(0, log), 12.0 * 26 / 30);
    // Accented letters count as their base letters; others the default.
    _lvPdfN2 accents = withLines({"\xC3\x89", "\xE2\x82\xAC"});
    EXPECT_DOUBLE_EQ(accents.textLineWidth(0, log), 12.0 * 25 / 36);
    EXPECT_DOUBLE_EQ(accents.textLineWidth(1, log), 12.0 * 21 / 36);
    EXPECT_EQ(accents.textLineWidth(2, log), 0);

    _lvPdfN2 two = withLines({"ab", "abc"});
    ASSERT_TRUE(two.doN2Calcs(log));
    // The leading is 1.2 times the font size, and two lines take 2.65 times the size: 12 * 2.65 =
    // 31.8. The width comes from the longer line, "abc", with 20 + 20 + 18 = 58 units.
    EXPECT_DOUBLE_EQ(two.m_leading, 14.4);
    EXPECT_DOUBLE_EQ(two.m_bboxHeight, 31.8);
    EXPECT_DOUBLE_EQ(two.m_bboxWidth, 12.0 * (20 + 20 + 18) / 36);
    EXPECT_DOUBLE_EQ(two.m_textWidth, two.m_bboxWidth - 2);

    _lvPdfN2 tiny = withLines({"a"});
    tiny.m_fontSize = 0.5;
    ASSERT_TRUE(tiny.doN2Calcs(log));
    // Font sizes under 1 are raised to 1.
    EXPECT_EQ(tiny.m_fontSize, 1);

    // Given sizes: the font fills the height, and the box shrinks to the
    // text.
    _lvPdfN2 given = withLines({"ab", "abc"});
    // With both automatic flags off, the width and height set here are limits to fit into, no
    // longer results to be computed.
    given.m_widthAuto = given.m_heightAuto = false;
    given.m_bboxWidth = 200;
    given.m_bboxHeight = 50;
    ASSERT_TRUE(given.doN2Calcs(log));
    // The height formula is turned round: 50 / 2.65 gives a size of about 18.87. At that size
    // "abc" needs about 30.4, far below the 200 offered, so the box narrows to it.
    EXPECT_DOUBLE_EQ(given.m_fontSize, 50 / 2.65);
    EXPECT_DOUBLE_EQ(given.m_bboxWidth, given.m_fontSize * 58 / 36);

    // A text far too wide shrinks to the font floor and keeps the width.
    _lvPdfN2 wide = withLines({std::string(5000, 'W').c_str()});
    wide.m_widthAuto = wide.m_heightAuto = false;
    wide.m_bboxWidth = 300;
    wide.m_bboxHeight = 40;
    ASSERT_TRUE(wide.doN2Calcs(log));
    // Even at size 1 the line would need 5000 * 35 / 36, about 4861, so no permitted size fits it.
    // The widths must still stay within 300.
    EXPECT_GE(wide.m_fontSize, 1);
    EXPECT_LE(wide.m_bboxWidth, 300);
    EXPECT_LE(wide.m_textWidth, 300);
}

TEST(PdfLayout, ImagesBesideTheText) {
    LogNull log;
    struct Case {
        uint32_t w, h;
        int placement;
        double ratio;
    };
    // The ratio is width over height, held between 0.1 and 5: 2000 by 10 would be 200 and becomes
    // 5, and 1 by 2000 would be 0.0005 and becomes 0.1. An unknown size counts as square.
    const Case cases[] = {
        {2000, 10, _lvPdfN2::kPlaceLeft, 5},
        {1, 2000, _lvPdfN2::kPlaceRight, 0.1},
        {0, 0, _lvPdfN2::kPlaceLeft, 1},  // a size that could not be read
        {400, 200, _lvPdfN2::kPlaceCenter, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        _lvPdfN2 r = withLines({"abc"});
        r.m_hasImage = true;
        r.m_imageWidth = c.w;
        r.m_imageHeight = c.h;
        r.m_imagePlacement = c.placement;
        ASSERT_TRUE(r.doN2Calcs(log));
        // The image space is as high as the box, so its width is the box height times the ratio.
        EXPECT_NEAR(r.m_imageDrawWidth, r.m_bboxHeight * c.ratio, 1e-9);
        const double text = 12.0 * 58 / 36;
        // A centred image shares its space with the text and adds no width. Beside the text, the
        // box grows by the image plus a gap of 5, and the text is moved only when the image is on
        // the left.
        if (c.placement == _lvPdfN2::kPlaceCenter) {
            EXPECT_DOUBLE_EQ(r.m_bboxWidth, text);
            EXPECT_EQ(r.m_textX, 0);
        } else {
            EXPECT_DOUBLE_EQ(r.m_bboxWidth, text + 5 + r.m_imageDrawWidth);
            EXPECT_DOUBLE_EQ(r.m_textX, c.placement == _lvPdfN2::kPlaceLeft ? r.m_imageDrawWidth + 5 : 0);
        }
    }

    // 400 by 200 pixels in a box of height 52: drawn 100 by 50.
    _lvPdfN2 r;
    r.m_hasImage = true;
    r.m_imageWidth = 400;
    r.m_imageHeight = 200;
    r.m_bboxWidth = 150;
    r.m_bboxHeight = 52;
    // The layout step is not run here, so its result is entered by hand: 52 high at a ratio of 2
    // gives 104.
    r.m_imageDrawWidth = 104;
    StringBuffer ops;
    ASSERT_TRUE(r.generateN0Ops(ops, log));
    // The clip rectangle covers the whole image space of 104 by 52. The matrix then scales the
    // unit square of the image to 100 by 50, and each q has its Q, so neither clip nor matrix
    // reaches later content.
    EXPECT_STREQ(ops.getString(), "q\n0.00 0 104.00 52.00 re\nW* n\nq\n100.00 0 0 50.00 0.00 0 cm\n/Im0 Do\nQ\nQ\n");
    // Right placement of an image wider than the box starts at 0; an icon
    // is flipped into its space; full opacity has no graphics state.
    r.m_imagePlacement = _lvPdfN2::kPlaceRight;
    // With a box 150 wide, right alignment would start at 150 - 200 = -50, so the start is held at
    // 0.
    r.m_imageDrawWidth = 200;
    ASSERT_TRUE(r.selectIcon("APPROVED"));
    EXPECT_EQ(r.m_iconName, "APPROVED");
    ops.clear();
    ASSERT_TRUE(r.generateN0Ops(ops, log));
    // The negative vertical scale with an offset of 50 puts the icon's origin at the top and lets
    // its y values run downwards.
    EXPECT_TRUE(
        ops.beginsWith("q\n0.00 0 200.00 52.00 re\nW* n\nq\n0.68 0 0 -0.68 0.00 50.00 cm\n0.227451 0.686275 "
                       "0.235294 rg\n"))
        << ops.getString();
    EXPECT_FALSE(ops.containsSubstring("gs\n"));
    r.m_imageOpacity = 40;
    ops.clear();
    ASSERT_TRUE(r.generateN0Ops(ops, log));
    // The graphics state has to be set after the matrix and before the drawing, or the opacity
    // would not apply to the icon.
    EXPECT_TRUE(ops.containsSubstring(" cm\n/GS0 gs\n"));

    // The two check marks share their outline.
    StringBuffer blueOps, greenOps;
    ASSERT_TRUE(pdfAppendIconOps("blue-check-mark", blueOps));
    ASSERT_TRUE(pdfAppendIconOps("Green-Check-Mark", greenOps));
    const std::string blue = blueOps.getString(), green = greenOps.getString();
    // From the colour operator on the two texts are equal, so only what comes before it, the
    // colour, can make them differ. Without that operator find gives npos and substr throws.
    EXPECT_EQ(blue.substr(blue.find(" rg\n")), green.substr(green.find(" rg\n")));
    EXPECT_NE(blue, green);
    EXPECT_FALSE(pdfAppendIconOps("no-such-icon", blueOps));
}

TEST(PdfLayout, TextLayerEscapesAndCodePages) {
    LogNull log;
    _lvPdfN2 ascii = withLines({"a(b)\\c\td"});
    ASSERT_TRUE(ascii.doN2Calcs(log));
    StringBuffer ops;
    ASSERT_TRUE(ascii.generateN2Ops(ops, log));
    EXPECT_TRUE(ops.containsSubstring("BT\n/T1_0 12.00 Tf\n0 g\n0 "));
    // Parentheses and backslashes would end or alter a PDF string, so each gets a backslash, and
    // the tab is written as \t.
    EXPECT_TRUE(ops.containsSubstring(" Td\n(a\\(b\\)\\\\c\\td) Tj\nET\nQ\n"));

    _lvPdfN2 none;
    ops.clear();
    // No lines is not an error: the call succeeds and adds nothing.
    ASSERT_TRUE(none.generateN2Ops(ops, log));
    EXPECT_EQ(ops.getSize(), 0u);

    // Cyrillic bytes are each followed by a blank; Vietnamese tone marks
    // move back over their letter.
    _lvPdfN2 cyrillic = withLines({"\xD0\x94\xD0\xB0"});
    // The flag and the code page are set by hand here, although doTextSubstitutions sets them from
    // the text. In code page 1251 the two letters are the bytes C4 and E0.
    cyrillic.m_textContainsNonUsAscii = true;
    cyrillic.m_codePage = 1251;
    ops.clear();
    ASSERT_TRUE(cyrillic.generateN2Ops(ops, log));
    EXPECT_TRUE(ops.containsSubstring("(\xC4 \xE0 ) Tj\n"));
    _lvPdfN2 vietnamese = withLines({"a\xCC\x80"});
    vietnamese.m_textContainsNonUsAscii = true;
    vietnamese.m_codePage = 1258;
    ops.clear();
    ASSERT_TRUE(vietnamese.generateN2Ops(ops, log));
    // The combining grave accent is byte CC in code page 1258. A positive number in a TJ array
    // moves back by thousandths of the font size, so 250 is 3 units at size 12.
    EXPECT_TRUE(ops.containsSubstring("[(a\xCC)250.0()] TJ\n")) << ops.getString();
}

TEST(PdfLayout, PlaceholdersForAFixedTime) {
    ASSERT_TRUE(pki().ok);
    // The local placeholders depend on the zone, and in May Berlin is two hours ahead of GMT.
    // tzset makes the C library take up the changed variable.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    Cls<ClsCert> cert(ClsCert::createNewCls());
    XString path;
    path.appendUtf8(pki().path("rsa.pem").c_str());
    ASSERT_TRUE(cert->LoadFromFile(path));
    LogNull log;
    struct Case {
        const char* line;
        const char* shown;
        uint32_t codePage;
    };
    // 12:03:22 GMT shows as 14:03:22 in the local forms. The certificate gives no value for
    // cert_ou, so the placeholder vanishes and two blanks remain. Code page 0 stands for pure
    // ASCII text, and the other rows each hold letters that need the page named.
    const Case cases[] = {
        {"current_dt", "2024.05.17 14:03:22 +02'00'", 0},
        {"current_datetime", "May 17 2024 14:03:22", 0},
        {"current_timestamp_gmt", "2024-05-17T12:03:22Z", 0},
        {"current_timestamp_local", "2024-05-17T14:03:22+02:00", 0},
        {"current_rfc822_dt_gmt", "Fri, 17 May 2024 12:03:22 GMT", 0},
        {"Signed by cert_ou on current_datetime", "Signed by  on May 17 2024 14:03:22", 0},
        {"cert_cn", "RsaSigner", 0},
        {"caf\xC3\xA9", "caf\xC3\xA9", 1252},
        {"\xD0\x94\xD0\xB0", "\xD0\x94\xD0\xB0", 1251},
        {"\xCE\xB1", "\xCE\xB1", 1253},
        {"\xC4\x9F", "\xC4\x9F", 1254},
        {"\xD7\x90", "\xD7\x90", 1255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LumvekSysTime t;
        // The time is entered as GMT and then turned into local time, so the GMT placeholders have
        // to convert it back.
        t.setGmtFields(2024, 5, 17, 12, 3, 22);
        t.toLocalSysTime();
        _lvPdfN2 r;
        r.m_textLines.push_back(c.line);
        r.doTextSubstitutions(t, *cert->getCertificateDoNotDelete(), log);
        ASSERT_EQ(r.m_lines.size(), 1u);
        EXPECT_EQ(r.m_lines[0], c.shown);
        EXPECT_EQ(r.m_codePage, c.codePage);
        // The flag and the code page go together: the flag is set exactly when a page other than 0
        // was chosen.
        EXPECT_EQ(r.m_textContainsNonUsAscii, c.codePage != 0);
    }
}

TEST(PdfLayout, FontsAndEncodings) {
    LogNull log;
    _lvPdf pdf;
    StringBuffer none;
    _lvPdfIndirectObj3* helv = pdf.createHelv(none, log);
    _lvPdfIndirectObj3* isolated = pdf.createIsolatedN2Helv(none, log);
    ASSERT_TRUE(helv && isolated);
    // Serialises an object into a string so that the checks can search its dictionary text.
    auto text = [&](_lvPdfIndirectObj3* obj) {
        DataBuffer out;
        obj->writeToDb(pdf, out, false, true, log);
        return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
    };
    EXPECT_NE(text(helv).find("/Name/Helv"), std::string::npos);
    // The isolated font must carry no /Name, in contrast to the one above, and it names its
    // encoding directly.
    EXPECT_EQ(text(isolated).find("/Name"), std::string::npos);
    EXPECT_NE(text(isolated).find("/WinAnsiEncoding"), std::string::npos);

    struct Table {
        uint32_t codePage;
        const char* first4;
        // Names at byte 136 and 255.
        const char* at136;
        const char* last;
    };
    // The rows for 0, 874 and 1258 expect the same names. Bytes without a character in a code page
    // appear as /.notdef, so the list has no gaps.
    const Table tables[] = {
        {0, "/euro/.notdef/quotesinglbase/florin", "/circumflex", "/ydieresis"},
        {874, "/euro/.notdef/quotesinglbase/florin", "/circumflex", "/ydieresis"},
        {1250, "/euro/.notdef/quotesinglbase/.notdef", "/.notdef", "/dotaccent"},
        {1251, "/afii10051/afii10052/quotesinglbase/gjecyrillic", "/euro", "/iacyrillic"},
        {1253, "/euro/.notdef/quotesinglbase/florin", "/.notdef", "/.notdef"},
        {1255, "/euro/.notdef/quotesinglbase/florin", "/circumflex", "/.notdef"},
        {1256, "/euro/peharabic/quotesinglbase/florin", "/circumflex", "/yehbarreearabic"},
        {1257, "/euro/.notdef/quotesinglbase/.notdef", "/.notdef", "/dotaccent"},
        {1258, "/euro/.notdef/quotesinglbase/florin", "/circumflex", "/ydieresis"},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.codePage);
        _lvPdfN2 r;
        r.m_codePage = t.codePage;
        _lvPdfIndirectObj3* encoding = pdf.createDocEncoding(r, log);
        ASSERT_TRUE(encoding);
        const std::string s = text(encoding);
        const size_t start = s.find("<</Differences[128"), end = s.find("]/Type/Encoding>>");
        ASSERT_NE(start, std::string::npos);
        ASSERT_NE(end, std::string::npos);
        std::vector<std::string> names;
        // The 18 skipped characters are "<</Differences[128", which puts the search at the first
        // name. A name runs to the next slash, but the last one stops at the closing bracket,
        // since the next slash after it belongs to /Type.
        for (size_t at = s.find('/', start + 18); at < end; at = s.find('/', at + 1))
            names.push_back(s.substr(at, s.find('/', at + 1) < end ? s.find('/', at + 1) - at : end - at));
        // One name is needed for each byte from 128 to 255. A missing one would shift all that
        // follow, because the array gives a number only at its start.
        ASSERT_EQ(names.size(), 128u);
        EXPECT_EQ(names[0] + names[1] + names[2] + names[3], t.first4);
        // The list starts at byte 128, so byte 136 is entry 8 and byte 255 is entry 127.
        EXPECT_EQ(names[136 - 128], t.at136);
        EXPECT_EQ(names[127], t.last);
    }
}

}  // namespace

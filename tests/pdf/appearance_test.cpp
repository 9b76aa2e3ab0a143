// Visible signatures: each signed file is rendered by pdftoppm and mutool
// and judged by where the appearance's pixels fall, and checked by pdfsig
// and qpdf; the layout record is checked against the numbers its width
// tables give.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "PdfPki.h"
#include "PdfTestSupport.h"
#include "core/XString.h"
#include "json/ClsJsonObject.h"
#include "pdf/ClsPdf.h"
#include "pdf/_lvPdfN2.h"
#include "util/ClsBinData.h"
#include "x509/ClsCert.h"
#include "TestPaths.h"

using pdftest::Cls;
using pdftest::pdfsig;
using pdftest::pki;
using pdftest::readFile;
using pdftest::writeFile;

namespace {

// A command prefix; callers append the quoted PDF path and a working directory.
const std::string kCheck = "/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/../pdf/appearance_check.py";
const std::string kFixture = "/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/../pdf/sig_fixture.py";

struct Xs : XString {
    explicit Xs(const std::string& s) { appendUtf8(s.c_str()); }
};

// A one-page document whose page (or its /Pages node, for an inherited
// value) carries the extra entries.
std::string pageDocument(const std::string& pageEntries, const std::string& pagesEntries = "") {
    // The references rely on document() numbering objects by position: 1 the catalog, 2 the /Pages
    // node, 3 the page. The extra entries are spliced in as raw PDF text, so "/Rotate 90" ends up
    // directly behind the /MediaBox array.
    return pdftest::document({
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1" + pagesEntries + ">>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]" + pageEntries + ">>",
    });
}

// The log is filled when loading the PDF fails and after the signing step. It stays empty when the
// certificate or the JPEG can't be set, so a failure with an empty log points to those two steps.
struct Signed {
    bool ok = false;
    std::string log;
};

// Runs one complete signing with a fresh PDF object, so no option, image or log carries over
// between calls. The input file is named separately from the output, which lets a test sign the
// same source repeatedly.
Signed signFile(const std::string& in, const std::string& optionsJson, const std::string& out,
                const std::string& jpegPath = "", const std::string& uncommon = "") {
    Signed s;
    pdftest::PdfPtr pdf(ClsPdf::createNewCls());
    Xs keywords(uncommon);
    pdf->put_UncommonOptions(keywords);
    if (!pdftest::loadFile(*pdf, in)) {
        s.log = pdftest::errors(*pdf);
        return s;
    }
    Cls<ClsCert> cert(ClsCert::createNewCls());
    Xs path(pki().path("rsa.p12")), password("p");
    if (!cert->LoadPfxFile(path, password) || !pdf->SetSigningCert(*cert)) return s;
    if (!jpegPath.empty()) {
        Cls<ClsBinData> jpeg(ClsBinData::createNewCls());
        Xs jpegFile(jpegPath);
        if (!jpeg->LoadFile(jpegFile) || !pdf->SetSignatureJpeg(*jpeg)) return s;
    }
    Cls<ClsJsonObject> options(ClsJsonObject::createNewCls());
    Xs json(optionsJson), outPath(out);
    // SignPdf runs only if the options parse. The log is read from the PDF object in both cases.
    s.ok = options->Load(json) && pdf->SignPdf(*options, outPath, nullptr);
    s.log = pdftest::errors(*pdf);
    return s;
}

bool qpdfClean(const std::string& file) {
    // Standard error is merged into the output so that warnings printed there are seen by the
    // search below. The exit status, the success sentence and the absence of "WARNING" must all
    // agree.
    const ToolResult r = runTool("qpdf --check '" + file + "' 2>&1");
    return r.status == 0 && r.out.find("No syntax or stream encoding errors found") != std::string::npos &&
           r.out.find("WARNING") == std::string::npos;
}

// The file with its streams uncompressed, for reading content.
std::string qdf(const std::string& file) {
    // Object streams are switched off as well, so objects packed inside them also appear as plain
    // text. The lone dash sends the result to standard output.
    return toolOutput("qpdf --qdf --object-streams=disable '" + file + "' - 2>/dev/null");
}

// Measurements of one renderer's picture: amounts of drawing inside and outside the signature's
// box, amounts towards its left and right ends, and the drawn size.
struct Rendered {
    int inside = 0, outside = 0, left = 0, right = 0;
    double width = 0, height = 0;
};

// What appearance_check.py reports for each renderer.
std::vector<Rendered> render(const std::string& file, const std::string& dir) {
    // Stays empty if the script's output isn't valid JSON, which callers detect by asserting that
    // there are two results.
    std::vector<Rendered> out;
    const std::string json = toolOutput(kCheck + " '" + file + "' '" + dir + "'");
    Cls<ClsJsonObject> j(ClsJsonObject::createNewCls());
    Xs text(json);
    if (!j->Load(text)) return out;
    // Once the JSON has parsed, two results are returned in this order even if a renderer drew
    // nothing. Two results alone therefore don't prove that both worked; the check on the inside
    // count does.
    for (const char* name : {"pdftoppm", "mutool"}) {
        Rendered r;
        // Looks up a path such as "renderers.mutool.inside". atof turns an empty text into 0, so a
        // value the script didn't report can't satisfy a check for a minimum.
        auto num = [&](const char* key) {
            Xs path(std::string("renderers.") + name + "." + key);
            XString v;
            j->StringOf(path, v);
            return atof(v.getUtf8());
        };
        r.inside = int(num("inside")), r.outside = int(num("outside"));
        r.left = int(num("left")), r.right = int(num("right"));
        r.width = num("width"), r.height = num("height");
        out.push_back(r);
    }
    return out;
}

// Poppler draws a standard font's glyph only when the substitute font has
// that glyph name, so it may show fewer of the letters than mutool.
void expectShownInsideRect(const std::string& file, const std::string& dir) {
    const std::vector<Rendered> renders = render(file, dir);
    // A fatal assertion leaves only this helper, not the test that called it. Tests that index or
    // judge the renderings themselves must assert the size again.
    ASSERT_EQ(renders.size(), 2u);
    for (const Rendered& r : renders) {
        // The lower limit is small so that a renderer showing only some letters still passes,
        // while a single pixel outside the box fails.
        EXPECT_GT(r.inside, 20);
        EXPECT_EQ(r.outside, 0);
    }
}

// One signature, valid for pdfsig, a clean file for qpdf, and an
// appearance both renderers draw inside its box.
void expectValidAndShown(const std::string& file, const std::string& dir) {
    // The count is asserted before the element is read. It also catches a file with an extra or a
    // missing signature, which the validity flag alone would not show.
    const std::vector<pdftest::PdfsigVerdict> verdicts = pdfsig(file);
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_TRUE(verdicts[0].valid);
    EXPECT_TRUE(qpdfClean(file));
    expectShownInsideRect(file, dir);
}

// Signs the same appearance on pages with own, inherited and combined rotation and crop settings,
// then uses the lopsided picture to tell whether it is upright as displayed.
TEST(PdfAppearance, UprightInsideTheRectOnEveryRotation) {
    ASSERT_TRUE(pki().ok);
    TempDir dir;
    struct Page {
        const char* name;
        std::string page, pages;
    };
    // page goes into the page's dictionary and pages into its parent's, so the inherited cases
    // leave the page itself without /Rotate. An angle of -90 is the same turn as 270.
    const std::vector<Page> pages = {
        {"rotate 0", "", ""},
        {"rotate 90", "/Rotate 90", ""},
        {"rotate 180", "/Rotate 180", ""},
        {"rotate 270", "/Rotate 270", ""},
        {"inherited 90", "", "/Rotate 90"},
        {"inherited 270", "", "/Rotate -90"},
        {"offset crop box", "/CropBox[150 200 500 700]", ""},
        {"offset crop box, rotate 90", "/CropBox[150 200 500 700]/Rotate 90", ""},
    };
    // A short line beside an icon on the left: upright, the left quarter
    // of the box holds the icon and is much darker than the right one.
    const std::string options =
        "{\"appearance\":{\"text\":[\". . . . . . . . . .\"],\"image\":\"result-pass\",\"imagePlacement\":\"left\"}}";
    for (const Page& p : pages) {
        SCOPED_TRACE(p.name);
        writeFile(dir.file("in.pdf"), pageDocument(p.page, p.pages));
        const std::string out = dir.file("out.pdf");
        const Signed s = signFile(dir.file("in.pdf"), options, out);
        ASSERT_TRUE(s.ok) << s.log;
        expectValidAndShown(out, dir.path());
        // Rendered a second time because the helper above only checks its measurements and doesn't
        // return them.
        const std::vector<Rendered> renders = render(out, dir.path());
        ASSERT_EQ(renders.size(), 2u);
        for (const Rendered& r : renders) {
            EXPECT_GT(r.height, 10);
            // The constant keeps a nearly empty box from passing on the ratio alone. With nothing
            // on the right the left must exceed 20, and with 10 on the right it must exceed 50. An
            // appearance turned by 180 degrees would put the icon on the other side and fail.
            EXPECT_GT(r.left, 3 * r.right + 20);
        }
    }
}

// Each name is pasted into the JSON options without escaping, so an added one must not contain
// quotes or backslashes. Spelling and case are passed on exactly as written here.
const char* const kIconNames[] = {
    "green-check-green-circle",
    "application-approved",
    "application-rejected",
    "document-accepted",
    "Approved",
    "blue-check-mark",
    "green-check-mark",
    "green-check-grey-circle",
    "red-x-red-circle",
    "rejected",
    "result-failure",
    "result-pass",
    "signature",
    "document-check",
    "document-x",
    "red-x-grey-circle",
};

TEST(PdfAppearance, EveryIconRendersInItsBox) {
    ASSERT_TRUE(pki().ok);
    TempDir dir;
    writeFile(dir.file("in.pdf"), pageDocument(""));
    for (const char* icon : kIconNames) {
        SCOPED_TRACE(icon);
        const std::string out = dir.file("out.pdf");
        // No text: the icon alone, centred, at a given height.
        const Signed s = signFile(dir.file("in.pdf"),
                                  std::string("{\"appearance\":{\"image\":\"") + icon +
                                      "\",\"width\":\"120\",\"height\":\"60\",\"imageOpacity\":\"70\"}}",
                                  out);
        // Stops at the first icon that can't be signed; the trace above names it. Failures of the
        // later EXPECT checks let the loop go on to the remaining icons.
        ASSERT_TRUE(s.ok) << s.log;
        expectShownInsideRect(out, dir.path());
        // The opacity needs both halves: the content must select the graphics state and the
        // resources must define it. The content is searched in the uncompressed copy, the
        // definition in the signed file itself. An option of "70" percent is expected as 0.70 for
        // both strokes (/CA) and fills (/ca).
        EXPECT_NE(qdf(out).find("/GS0 gs\n"), std::string::npos);
        EXPECT_NE(readFile(out).find("/ExtGState<</GS0<</CA 0.70 /Type/ExtGState /ca 0.70>>>>"), std::string::npos);
    }
}

TEST(PdfAppearance, PlaceholdersAndScriptsReadBackFromTheRendering) {
    ASSERT_TRUE(pki().ok);
    TempDir dir;
    writeFile(dir.file("in.pdf"), pageDocument(""));
    // lines is a ready-made piece of JSON, one or more quoted strings separated by commas, and is
    // placed between the brackets of "text" unchanged.
    struct Case {
        const char* name;
        std::string lines;
        // What mutool's text of the page holds.
        std::string shown;
        // The first names of the encoding's differences, when not ASCII.
        std::string differences;
    };
    // The non-ASCII texts are UTF-8 bytes. A hex escape in C++ swallows every hex digit that
    // follows it, so a letter from a to f right after one would change the byte; in "\xBCrich" the
    // r ends it. The Cyrillic and Greek letters are expected with spaces between them in mutool's
    // output.
    const std::vector<Case> cases = {
        {"ascii", "\"Signed by cert_cn (cert_country)\", \"cert_issuer_cn\", \"at current_timestamp_gmt\"",
         "Signed by RsaSigner", ""},
        {"latin-1", "\"Z\xC3\xBCrich, caf\xC3\xA9\"", "Z\xC3\xBCrich, caf\xC3\xA9",
         "/euro/.notdef/quotesinglbase/florin"},
        {"cyrillic", "\"\xD0\x9F\xD0\xBE\xD0\xB4\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C\"",
         "\xD0\x9F \xD0\xBE \xD0\xB4 \xD0\xBF \xD0\xB8 \xD1\x81 \xD1\x8C",
         "/afii10051/afii10052/quotesinglbase/gjecyrillic"},
        {"greek", "\"\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1\"", "\xCE\x91 \xCE\xB8 \xCE\xAE \xCE\xBD \xCE\xB1",
         "/euro/.notdef/quotesinglbase/florin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file("out.pdf");
        const Signed s = signFile(dir.file("in.pdf"), "{\"appearance\":{\"text\":[" + c.lines + "]}}", out);
        ASSERT_TRUE(s.ok) << s.log;
        expectValidAndShown(out, dir.path());
        // Extracts the text of page 1. Finding the original characters shows that the font's codes
        // can be mapped back to text, which the pixel checks can't tell.
        const std::string text = toolOutput("mutool draw -q -F txt -o - '" + out + "' 1 2>/dev/null");
        EXPECT_NE(text.find(c.shown), std::string::npos) << text;
        // Only the ASCII case has placeholders. The certificate yields no country, so
        // "(cert_country)" shrinks to an empty pair of parentheses in the expected string.
        if (c.differences.empty()) {
            // Parentheses of the text are escaped in the content string.
            EXPECT_NE(qdf(out).find("(Signed by RsaSigner \\(\\)) Tj"), std::string::npos);
            // The time of signing differs on each run, so only its shape is checked: date, T, time
            // and a final Z.
            EXPECT_TRUE(
                std::regex_search(text, std::regex("at [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")))
                << text;
        }
        // Names in /Differences take successive codes from the number before them, so /euro is
        // code 128, /.notdef 129, /quotesinglbase 130 and /florin 131. The Latin-1 and Greek cases
        // start with the same four names, so it is the extracted text that tells those two apart.
        if (!c.differences.empty())
            EXPECT_NE(readFile(out).find("/Differences[128" + c.differences), std::string::npos);
    }
}

// The size, components and precision rdjpgcom reports for a JPEG file.
std::string rdjpgcomSays(const std::string& file) {
    // Builds its answer in the same layout as imageDictSays, so the two strings can be compared
    // directly. Output that doesn't match comes back with a prefix that can't equal a dictionary
    // text, and the failed comparison then prints it.
    const std::string out = toolOutput("rdjpgcom -verbose '" + file + "'");
    std::smatch m;
    if (!std::regex_search(out, m,
                           std::regex("JPEG image is ([0-9]+)w \\* ([0-9]+)h, ([0-9]+) color components?, "
                                      "([0-9]+) bits per sample")))
        return "unreadable: " + out;
    // A report of 96w * 48h, 3 color components and 8 bits becomes "/Width 96 /Height 48
    // /BitsPerComponent 8 /ColorSpace /DeviceRGB". One component means grey, four mean CMYK, and
    // other counts are taken as RGB.
    const int components = std::stoi(m[3]);
    return "/Width " + std::string(m[1]) + " /Height " + std::string(m[2]) + " /BitsPerComponent " + std::string(m[4]) +
           " /ColorSpace " +
           (components == 1   ? "/DeviceGray"
            : components == 4 ? "/DeviceCMYK"
                              : "/DeviceRGB");
}

// The same entries of the file's image XObject.
std::string imageDictSays(const std::string& pdf) {
    // The match results point into this string, so it must stay alive for as long as they are
    // read.
    const std::string file = readFile(pdf);
    std::smatch m;
    // Accepts a value with or without a space before it, so both "/Width 96" and
    // "/ColorSpace/DeviceRGB" are read. The first match in the file counts, and "?" stands for a
    // missing entry. The calls share m, which works because each one copies its group out before
    // the next search.
    auto entry = [&](const char* key) {
        return std::regex_search(file, m, std::regex(std::string(key) + "[ ]?(/?[A-Za-z0-9]+)")) ? std::string(m[1])
                                                                                                 : std::string("?");
    };
    return std::string("/Width ") + entry("/Width") + " /Height " + entry("/Height") + " /BitsPerComponent " +
           entry("/BitsPerComponent") + " /ColorSpace " + entry("/ColorSpace");
}

// Embeds four kinds of JPEG and compares the PDF's image entries with what an independent tool
// reads from the same file. Damaged headers and an oversized text follow as edge cases.
TEST(PdfAppearance, JpegImagesKeepTheirFrameHeader) {
    ASSERT_TRUE(pki().ok);
    TempDir dir;
    writeFile(dir.file("in.pdf"), pageDocument("/Rotate 90"));
    // A dark left half, so the image shows at 72 dpi.
    ASSERT_EQ(runPython("w,h=96,48\n"
                        "rows=bytes().join(bytes([20,40,60] if x<w//2 else [200,120,40]) for y in range(h) for x in "
                        "range(w))\n"
                        "open('" +
                        dir.file("in.ppm") +
                        "','wb').write(b'P6 %d %d 255\\n'%(w,h)+rows)\n"
                        "from PIL import Image\n"
                        "Image.open('" +
                        dir.file("in.ppm") + "').convert('CMYK').save('" + dir.file("cmyk.jpg") +
                        "')\n"
                        "print('ok')\n"),
              "ok\n");
    const std::string ppm = dir.file("in.ppm");
    // Three variants of one picture; the CMYK file was already saved by the Python step. Chained
    // with &&, the single status covers all three conversions.
    ASSERT_EQ(runTool("cjpeg -outfile " + dir.file("baseline.jpg") + " " + ppm + " && cjpeg -progressive -outfile " +
                      dir.file("progressive.jpg") + " " + ppm + " && cjpeg -grayscale -outfile " +
                      dir.file("grey.jpg") + " " + ppm)
                  .status,
              0);
    for (const char* name : {"baseline.jpg", "progressive.jpg", "grey.jpg", "cmyk.jpg"}) {
        SCOPED_TRACE(name);
        const std::string out = dir.file("out.pdf");
        const Signed s = signFile(dir.file("in.pdf"),
                                  "{\"appearance\":{\"text\":[\"Signed\",\"by cert_cn\"],\"image\":\"jpeg\","
                                  "\"imagePlacement\":\"right\"}}",
                                  out, dir.file(name));
        ASSERT_TRUE(s.ok) << s.log;
        // Both sides come from the files on disk, so the expected numbers aren't repeated here and
        // stay right if the test picture changes.
        EXPECT_EQ(imageDictSays(out), rdjpgcomSays(dir.file(name)));
        // An Adobe CMYK file holds inverted samples.
        EXPECT_EQ(readFile(out).find("/Decode[1 0 1 0 1 0 1 0]") != std::string::npos, std::string(name) == "cmyk.jpg");
        expectValidAndShown(out, dir.path());
    }

    // Hostile images fail the signing with the reason and write nothing; a
    // huge text is fitted into the page.
    const std::string baseline = readFile(dir.file("baseline.jpg"));
    // Twenty bytes are the 2-byte start marker and the 18-byte JFIF segment, so the file ends
    // before any frame header.
    writeFile(dir.file("truncated.jpg"), baseline.substr(0, 20));
    std::string zero = baseline;
    // FF C0 starts a baseline frame header, so this search suits baseline.jpg; a progressive file
    // uses FF C2. After the marker come 2 bytes of length and 1 of precision, which puts height at
    // offset 5 and width at offset 7. The four zero bytes clear both.
    const size_t sof = zero.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    zero.replace(sof + 5, 4, std::string(4, '\0'));
    writeFile(dir.file("zero.jpg"), zero);
    for (const char* name : {"truncated.jpg", "zero.jpg"}) {
        SCOPED_TRACE(name);
        // A name of its own for each case. The loop above left an out.pdf behind, which would make
        // the check for an unwritten file meaningless.
        const std::string out = dir.file(std::string(name) + ".pdf");
        const Signed s =
            signFile(dir.file("in.pdf"), "{\"appearance\":{\"text\":[\"x\"],\"image\":\"jpeg\"}}", out, dir.file(name));
        EXPECT_FALSE(s.ok);
        // signFile returns an empty log if the image can't be set, so finding this message also
        // shows that the rejection happens during signing.
        EXPECT_NE(s.log.find("Unable to parse JPEG."), std::string::npos) << s.log;
        EXPECT_TRUE(readFile(out).empty());
    }
    const std::string out = dir.file("long.pdf");
    const Signed s = signFile(dir.file("in.pdf"),
                              "{\"appearance\":{\"text\":[\"" + std::string(10000, 'W') +
                                  "\"],\"image\":\"jpeg\",\"imagePlacement\":\"left\"}}",
                              out, dir.file("baseline.jpg"));
    ASSERT_TRUE(s.ok) << s.log;
    // The huge text is judged by its bounds and not by the usual helper, which also demands a
    // minimum of visible drawing.
    EXPECT_TRUE(qpdfClean(out));
    const std::vector<Rendered> renders = render(out, dir.path());
    ASSERT_EQ(renders.size(), 2u);
    for (const Rendered& r : renders) {
        EXPECT_EQ(r.outside, 0);
        // The page is turned by 90 degrees, so its displayed width is the 792 of the /MediaBox. A
        // margin of 10 on both sides leaves 772.
        EXPECT_LE(r.width, 792 - 2 * 10);
    }
}

// A two-page document; the second page, turned by 90 degrees, holds the
// unsigned fields "First" and "Second".
std::string formDocument() {
    // Objects 3 and 4 are the pages, 5 and 6 the fields. "First" has an empty rectangle, while
    // "Second" has one of 80 by 300 and a tooltip (/TU). The flags value 132 is 4 (print) plus 128
    // (locked). The expected strings of the field test depend on these details.
    return pdftest::document({
        "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[5 0 R 6 0 R]>>>>",
        "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Annots[]>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Rotate 90/Annots[5 0 R 6 0 R]>>",
        "<</FT/Sig/T(First)/P 4 0 R/Type/Annot/Subtype/Widget/Rect[0 0 0 0]/F 132>>",
        "<</FT/Sig/T(Second)/TU(tip)/P 4 0 R/Type/Annot/Subtype/Widget/Rect[300 200 380 500]/F 132>>",
    });
}

// Facts of the signed file from qpdf --json: per signature field its name,
// whether it has a value, and its page's /Annots; the form's /SigFlags.
std::string fieldFacts(const std::string& file) {
    // Each field prints as name, /V present, /TU present, listed in its page's /Annots. An
    // unsigned "First" gives "u:First:False:False:True", where "u:" is qpdf's mark for a text
    // string. The form and the /Annots array may each be a direct object or a reference, and both
    // are resolved. A missing /SigFlags prints as None.
    return runPython(
        "import json,subprocess\n"
        "d=json.loads(subprocess.run(['qpdf','--json=2','--json-key=qpdf','" +
        file +
        "'],capture_output=True).stdout)['qpdf'][1]\n"
        "v=lambda r:d['obj:'+r].get('value')\n"
        "root=v(d['trailer']['value']['/Root'])\n"
        "form=root['/AcroForm'] if isinstance(root['/AcroForm'],dict) else v(root['/AcroForm'])\n"
        "out=['SigFlags=%s'%form.get('/SigFlags')]\n"
        "for r in form['/Fields']:\n"
        "  f=v(r)\n"
        "  annots=v(f['/P'])['/Annots']\n"
        "  annots=v(annots) if isinstance(annots,str) else annots\n"
        "  out.append('%s:%s:%s:%s'%(f['/T'],'/V' in f,'/TU' in f,r in annots))\n"
        "print(' '.join(out))\n");
}

// Each signing starts again from the unsigned form, so the expected facts describe the effect of
// one call and not of those before it.
TEST(PdfAppearance, FieldsFilledByNameOrAdded) {
    ASSERT_TRUE(pki().ok);
    TempDir dir;
    writeFile(dir.file("form.pdf"), formDocument());
    const std::string out = dir.file("out.pdf");

    // The named field is filled on its own page, whatever page is asked.
    Signed s = signFile(dir.file("form.pdf"),
                        "{\"page\":1,\"appearance\":{\"fillUnsignedSignatureField\":true,\"text\":[\"cert_cn\"]},"
                        "\"unsignedSignatureField\":\"Second\"}",
                        out);
    ASSERT_TRUE(s.ok) << s.log;
    // The source form has no /SigFlags, and filling an existing field leaves it so. "Second" had a
    // tooltip before; the third flag shows that filling the field removes it.
    EXPECT_EQ(fieldFacts(out), "SigFlags=None u:First:False:False:True u:Second:True:False:True\n");
    // pdfsig lists the unsigned fields too.
    std::vector<pdftest::PdfsigVerdict> verdicts = pdfsig(out);
    // The verdicts follow the order of the form's fields: 0 is the still unsigned "First", 1 the
    // filled "Second".
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_FALSE(verdicts[0].valid);
    EXPECT_TRUE(verdicts[1].valid);
    EXPECT_TRUE(qpdfClean(out));
    expectShownInsideRect(out, dir.path());
    // The box stays within the field's rectangle.
    const std::string rect = toolOutput(kCheck + " '" + out + "' '" + dir.path() + "'");
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(rect, m, std::regex("\"rect\": \\[([-0-9.]+), ([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\\]")));
    // The limits are the corners of the rectangle of "Second", [300 200 380 500]. The 0.01 leaves
    // room for rounding in the written coordinates.
    EXPECT_GE(std::stod(m[1]), 300 - 0.01);
    EXPECT_GE(std::stod(m[2]), 200 - 0.01);
    EXPECT_LE(std::stod(m[3]), 380 + 0.01);
    EXPECT_LE(std::stod(m[4]), 500 + 0.01);

    // An invisible signature fills the field without an appearance; with
    // no name the first unsigned field is taken.
    s = signFile(dir.file("form.pdf"),
                 "{\"invisibleSignature\":true,\"appearance\":{\"fillUnsignedSignatureField\":true}}", out);
    ASSERT_TRUE(s.ok) << s.log;
    // "First" comes first in /Fields and is taken. "Second" is untouched and keeps its tooltip, in
    // contrast to the case above.
    EXPECT_EQ(fieldFacts(out), "SigFlags=None u:First:True:False:True u:Second:False:True:True\n");
    EXPECT_TRUE(qpdfClean(out));

    // A name that matches no field signs nothing.
    s = signFile(dir.file("form.pdf"),
                 "{\"appearance\":{\"fillUnsignedSignatureField\":true},\"unsignedSignatureField\":\"Third\"}",
                 dir.file("none.pdf"));
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.log.find("No unsigned signature field has that name."), std::string::npos) << s.log;
    // none.pdf is used by no other step, so an empty read means this call wrote nothing.
    EXPECT_TRUE(readFile(dir.file("none.pdf")).empty());

    // A new field: on the asked page's /Annots, in the form with /SigFlags
    // 3, its name written as a string whatever characters it holds.
    s = signFile(dir.file("form.pdf"), "{\"page\":1,\"sigTextLabel\":\"A(b\\\\c\",\"appearance\":{\"text\":[\"x\"]}}",
                 out);
    ASSERT_TRUE(s.ok) << s.log;
    // The label has four backslashes in the C++ source, two in the JSON and one in the field's
    // name. The lone parenthesis and the backslash must survive being written as a PDF string. The
    // new field is appended, so the two old ones keep their places and stay unsigned.
    EXPECT_EQ(fieldFacts(out),
              "SigFlags=3 u:First:False:False:True u:Second:False:True:True u:A(b\\c:True:False:True\n");
    verdicts = pdfsig(out);
    ASSERT_EQ(verdicts.size(), 3u);
    EXPECT_TRUE(verdicts[2].valid);
    EXPECT_TRUE(qpdfClean(out));
}

// The widget /Rect of the newest signature, normalised to x0 y0 x1 y1.
std::vector<double> newestRect(const std::string& file, const std::string& dir) {
    // Returns an empty vector when the script reports no rectangle, so callers assert four values
    // before they index.
    const std::string out = toolOutput(kCheck + " '" + file + "' '" + dir + "'");
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("\"rect\": \\[([-0-9.]+), ([-0-9.]+), ([-0-9.]+), ([-0-9.]+)\\]")))
        return {};
    // A PDF rectangle may name any two opposite corners. [380 500 300 200] comes back as 300 200
    // 380 500, so index 0 is always the left edge and index 3 the top.
    const double a = std::stod(m[1]), b = std::stod(m[2]), c = std::stod(m[3]), d = std::stod(m[4]);
    return {std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d)};
}

TEST(PdfAppearance, PlacementKeywords) {
    ASSERT_TRUE(pki().ok);
    TempDir dir;
    writeFile(dir.file("in.pdf"), pageDocument(""));
    const std::string out = dir.file("out.pdf");
    struct Case {
        const char* appearance;
        const char* text;
        // Expected edges; NAN where the case does not fix one.
        double left, bottom, right, top;
    };
    // Marks an edge as not checked. NaN compares unequal even to itself, so the loop must test for
    // it with isnan.
    const double any = NAN;
    // The last case keeps only a pointer to this text, so it must outlive the table.
    const std::string wide(100, 'W');
    // On the 612 by 792 page, a top of 772 leaves 20 points above the box, and "margin_y" of 50
    // gives 742. With the extra point of the frame, "right" ends at 612 - 10 + 1 = 603 and
    // "bottom" starts at 20 - 1 = 19. In the case with x 100 and y 300 the expected top is 300, so
    // y names the upper edge.
    const std::vector<Case> cases = {
        {"", "Signed", 10, any, any, 772},
        // The box is one point larger than the text layer it frames.
        {"\"x\":\"right\",\"y\":\"bottom\"", "Signed", any, 19, 603, any},
        {"\"y\":\"middle\"", "Signed", 10, any, any, 400},
        {"\"x\":\"middle\",\"margin_y\":\"50\"", "Signed", any, any, any, 742},
        {"\"x\":\"100\",\"y\":\"300\"", "Signed", 100, any, any, 300},
        {"\"x\":\"right\",\"width\":\"900\",\"height\":\"30\"", wide.c_str(), 2, any, any, any},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appearance);
        const Signed s =
            signFile(dir.file("in.pdf"),
                     std::string("{\"appearance\":{\"text\":[\"") + c.text + "\"]," + c.appearance + "}}", out);
        ASSERT_TRUE(s.ok) << s.log;
        const std::vector<double> r = newestRect(out, dir.path());
        ASSERT_EQ(r.size(), 4u);
        // Same order as the result of newestRect, so one index serves both arrays.
        const double want[4] = {c.left, c.bottom, c.right, c.top};
        for (int i = 0; i < 4; ++i)
            if (!std::isnan(want[i])) EXPECT_NEAR(r[size_t(i)], want[i], 0.06) << i;
        EXPECT_NE(readFile(out).find("/DA(/Helv 0 Tf 0 Tz 0 g)"), std::string::npos);
    }
    // Sizes below the least are raised; given sizes bound the box.
    ASSERT_TRUE(signFile(dir.file("in.pdf"),
                         "{\"appearance\":{\"text\":[\"" + wide + "\"],\"width\":\"5\",\"height\":\"5\"}}", out)
                    .ok);
    // The box may exceed the requested 5 by 5 but must stay within 21.01 by 15.01, although it
    // holds a hundred wide letters. The last check makes sure it hasn't collapsed to nothing.
    std::vector<double> small = newestRect(out, dir.path());
    ASSERT_EQ(small.size(), 4u);
    EXPECT_LE(small[2] - small[0], 21.01);
    EXPECT_LE(small[3] - small[1], 15.01);
    EXPECT_GT(small[3] - small[1], 1);

    // "under" and "after" place the box next to the earlier signature.
    ASSERT_TRUE(signFile(dir.file("in.pdf"), "{\"appearance\":{\"text\":[\"First\"],\"x\":\"200\",\"y\":\"500\"}}",
                         dir.file("first.pdf"))
                    .ok);
    // The first box is measured instead of assumed, because its width and height depend on the
    // text. first.pdf is never overwritten, so "under" and "after" both start from a file with one
    // signature.
    const std::vector<double> first = newestRect(dir.file("first.pdf"), dir.path());
    ASSERT_EQ(first.size(), 4u);
    Signed s = signFile(dir.file("first.pdf"), "{\"appearance\":{\"text\":[\"Second\"],\"y\":\"under\"}}", out);
    ASSERT_TRUE(s.ok) << s.log;
    std::vector<double> r = newestRect(out, dir.path());
    ASSERT_EQ(r.size(), 4u);
    // "under" keeps the left edge and puts the new top on the earlier box's bottom edge, so the
    // boxes touch without overlapping.
    EXPECT_NEAR(r[0], first[0], 0.06);
    EXPECT_NEAR(r[3], first[1], 0.06);
    s = signFile(dir.file("first.pdf"), "{\"appearance\":{\"text\":[\"Second\"],\"x\":\"after\"}}", out);
    ASSERT_TRUE(s.ok) << s.log;
    r = newestRect(out, dir.path());
    ASSERT_EQ(r.size(), 4u);
    // "after" starts at the earlier box's right edge and aligns the tops.
    EXPECT_NEAR(r[0], first[2], 0.06);
    EXPECT_NEAR(r[3], first[3], 0.06);
    const std::vector<pdftest::PdfsigVerdict> verdicts = pdfsig(out);
    ASSERT_EQ(verdicts.size(), 2u);
    // The earlier signature must still verify, which would fail if the second signing changed any
    // of the bytes it covers.
    EXPECT_TRUE(verdicts[0].valid && verdicts[1].valid);
    EXPECT_TRUE(qpdfClean(out));
}

TEST(PdfAppearance, WidgetAndFormOptions) {
    ASSERT_TRUE(pki().ok);
    TempDir dir;
    // Starts with an empty direct /Annots array, so the last case can check that the array is
    // still written directly.
    writeFile(dir.file("in.pdf"), pageDocument("/Annots[]"));
    struct Case {
        const char* options;
        const char* uncommon;
        // Texts the signed file holds, and one it must not.
        std::vector<std::string> present;
        const char* absent;
    };
    // The /F values are sums of annotation flags: 196 is 4 (print) + 64 (read-only) + 128
    // (locked), and 644 is 4 + 128 + 512 (locked contents). The absent text marks the alternative
    // that must not occur. A lock on one field must not say /Action/All, and "/Annots " with a
    // space would mean that the array had become a reference.
    const std::vector<Case> cases = {
        {"\"annotReadOnly\":true,\"lockSigAfterSigning\":true,\"sigTextLabel\":\"My)Sig\"",
         "",
         {"/F 196", "/Lock<</Action/Include/Fields[(My\\)Sig)]/Type/SigFieldLock>>", "/T(My\\)Sig)", "/Ff 1"},
         "/Action/All"},
        {"\"annotLockedContents\":true,\"lockAfterSigning\":true,\"noSigAnnotMk\":true,\"noSigAnnotDa\":true",
         "",
         {"/F 644", "/Lock<</Action/All/P 1/Type/SigFieldLock>>"},
         "/MK"},
        {"\"formType1\":true,\"addSigAnnotDr\":true,\"isolatedN2Font\":true",
         "",
         {"q 1 0 0 1 0 0 cm /FRM Do Q", "/FormType 1", "/DR<</XObject<</FRM ",
          "<</Type/Font/Encoding/WinAnsiEncoding/Subtype/Type1/BaseFont/Helvetica>>"},
         "/FRM Do\nendstream"},
        {"", "DR_XOBJECT_FRM,ANNOTS_ARRAY_DIRECT_OBJ", {"/BBox[0 0 100 100]", "/Annots["}, "/Annots "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string out = dir.file("out.pdf");
        // The comma is added only if options follow, since the last case passes all its settings
        // through the uncommon keywords.
        const Signed s =
            signFile(dir.file("in.pdf"),
                     std::string("{\"appearance\":{\"text\":[\"Signed\"]}") + (*c.options ? "," : "") + c.options + "}",
                     out, "", c.uncommon);
        ASSERT_TRUE(s.ok) << s.log;
        const std::string file = readFile(out);
        // The raw bytes are searched, so these texts fix the order of the entries and the spacing
        // as well as their values. A change in how dictionaries are written will show up here.
        for (const std::string& text : c.present) EXPECT_NE(file.find(text), std::string::npos) << text;
        EXPECT_EQ(file.find(c.absent), std::string::npos);
        // The options change the widget, the form and the content, so each file must also pass the
        // full check of signature, syntax and rendering.
        expectValidAndShown(out, dir.path());
    }
}

}  // namespace

// Page records: boxes and rotation inherited through the page tree, a crop
// box clipped to the media box, and named fonts; against pdfinfo's reading
// of the same pages.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "PdfTestSupport.h"
#include "pdf/_lvPdfPage.h"

namespace {

// A document whose four pages take their boxes and rotation from the
// nodes above them, in several ways.
std::string treeFixture() {
    // An object's number is its position in this list plus one. Page object 4 inherits everything:
    // media box from 2, crop box from 3, rotation 90. Object 5 has reversed corners, a crop box
    // that is clipped to 0 0 300 300, and -90, which means 270. Object 6 reaches its crop box
    // through object 8. Object 7 has no crop box on its path, so the media box stands in, and 450
    // comes down to 90.
    const std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R 7 0 R]/Count 4/MediaBox[0 0 600 800]/Rotate 90"
        "/Resources<</Font<</F1 9 0 R>>>>>>",
        "<</Type/Pages/Parent 2 0 R/Kids[4 0 R 5 0 R 6 0 R]/Count 3/CropBox[10 10 500 700]>>",
        "<</Type/Page/Parent 3 0 R>>",
        "<</Type/Page/Parent 3 0 R/MediaBox[300 300 0 0]/CropBox[-50 -50 1000 1000]/Rotate -90>>",
        "<</Type/Page/Parent 3 0 R/CropBox 8 0 R/Rotate 180>>",
        "<</Type/Page/Parent 2 0 R/Rotate 450>>",
        "[20 30 400 500]",
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
    };
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, since the cross-reference table needs the offset of
        // its first byte.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        // An entry must be exactly 20 bytes, which is why a space precedes the newline: 10 digits,
        // space, 5 digits, space, n, space, newline.
        snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    out += "trailer\n<</Size " + std::to_string(objects.size() + 1) + "/Root 1 0 R>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

struct PageInfo {
    int rotation = 0;
    double media[4] = {0, 0, 0, 0}, crop[4] = {0, 0, 0, 0};
};

// pdfinfo's "Page N rot:", "MediaBox:" and "CropBox:" lines.
std::vector<PageInfo> pdfinfoPages(const std::string& path, int pages) {
    std::vector<PageInfo> info(static_cast<size_t>(pages), PageInfo());
    std::istringstream lines(
        toolOutput("pdfinfo -f 1 -l " + std::to_string(pages) + " -box '" + path + "' 2>/dev/null"));
    std::string line;
    while (std::getline(lines, line)) {
        int n = 0;
        char what[16] = {0};
        double a, b, c, d;
        // "Page 1 rot:" gives both fields, while "Pages: 4" fails at the number. The range check
        // on n protects the index below, and %15 leaves room for the terminator in what.
        if (sscanf(line.c_str(), "Page %d %15[A-Za-z]:", &n, what) != 2 || n < 1 || n > pages) continue;
        PageInfo& p = info[size_t(n - 1)];
        const char* values = strchr(line.c_str(), ':') + 1;
        if (!strcmp(what, "rot")) {
            p.rotation = atoi(values);
        } else if (sscanf(values, "%lf %lf %lf %lf", &a, &b, &c, &d) == 4) {
            // Lines for other boxes, such as TrimBox, leave the pointer null. A "size" line does
            // not hold four numbers in a row and never gets here.
            double* box = !strcmp(what, "MediaBox") ? p.media : !strcmp(what, "CropBox") ? p.crop : nullptr;
            if (box) box[0] = a, box[1] = b, box[2] = c, box[3] = d;
        }
    }
    return info;
}

// The page objects in order, as qpdf lists them ("page 1: 3 0 R").
std::vector<unsigned> qpdfPages(const std::string& path) {
    std::vector<unsigned> pages;
    std::istringstream lines(toolOutput("qpdf --show-pages '" + path + "' 2>/dev/null"));
    std::string line;
    unsigned n, obj;
    while (std::getline(lines, line))
        if (sscanf(line.c_str(), "page %u: %u 0 R", &n, &obj) == 2) pages.push_back(obj);
    return pages;
}

// A failed ASSERT only returns from this helper, which must be void for that; the calling test
// goes on.
void expectPagesAgree(const std::string& path) {
    _lvPdf pdf;
    lvtest::RecordingLog log;
    const std::string text = pdftest::readFile(path);
    DataBuffer db;
    db.append(text.data(), uint32_t(text.size()));
    ASSERT_TRUE(pdf.initFromBuffer(db, log)) << log.all();
    const std::vector<unsigned> pages = qpdfPages(path);
    // Without this check an empty listing would pass with no page compared.
    ASSERT_FALSE(pages.empty());
    const std::vector<PageInfo> expected = pdfinfoPages(path, int(pages.size()));
    for (size_t i = 0; i < pages.size(); ++i) {
        _lvPdfPage page;
        ASSERT_TRUE(pdf.getPage(pages[i], 0, page, log)) << i;
        double m[4], c[4];
        ASSERT_TRUE(page.getMediaBox(pdf, m[0], m[1], m[2], m[3], log));
        ASSERT_TRUE(page.getCropBox(pdf, c[0], c[1], c[2], c[3], log));
        for (int k = 0; k < 4; ++k) {
            // pdfinfo prints two decimals, hence the tolerance.
            EXPECT_NEAR(m[k], expected[i].media[k], 0.01) << path << " page " << i + 1 << " media " << k;
            EXPECT_NEAR(c[k], expected[i].crop[k], 0.01) << path << " page " << i + 1 << " crop " << k;
        }
        EXPECT_EQ(page.getRotation(pdf, log), expected[i].rotation) << path << " page " << i + 1;
    }
}

TEST(PdfPages, InheritedBoxesAndRotationAgreeWithPdfinfo) {
    TempDir dir;
    pdftest::writeFile(dir.file("tree.pdf"), treeFixture());
    expectPagesAgree(dir.file("tree.pdf"));
    // A turn with a plus sign is added to the rotation in force: page 1 goes from 90 to 180, page
    // 3 from 180 by 270 to 450, which is 90.
    ASSERT_EQ(runTool("qpdf --rotate=+90:1 --rotate=+180:2 --rotate=+270:3 '" + dir.file("tree.pdf") + "' '" +
                      dir.file("turned.pdf") + "'")
                  .status,
              0);
    expectPagesAgree(dir.file("turned.pdf"));
}

TEST(PdfPages, NamedFontsAndCycles) {
    _lvPdf pdf;
    LogNull log;
    DataBuffer db;
    const std::string text = treeFixture();
    db.append(text.data(), uint32_t(text.size()));
    ASSERT_TRUE(pdf.initFromBuffer(db, log));
    _lvPdfPage page;
    ASSERT_TRUE(pdf.getPage(4, 0, page, log));
    // /F1 is defined two levels up, in the resources of object 2. The second lookup returns the
    // same object and adds no entry to m_namedFonts.
    _lvPdfObjHolder f1(page.getNamedFont(pdf, "/F1", log)), again(page.getNamedFont(pdf, "/F1", log));
    ASSERT_TRUE(f1);
    EXPECT_EQ(f1.get(), again.get());
    EXPECT_EQ(page.m_namedFonts.getSize(), 1);
    lvtest::RecordingLog rec;
    EXPECT_EQ(page.getNamedFont(pdf, "/F9", rec), nullptr);
    EXPECT_TRUE(rec.hasError("Named font not found."));

    // A page whose /Parent is itself: the lookup ends with an error.
    std::string loop = text;
    // The replacement has the same 27 bytes, so the offsets in the cross-reference table stay
    // right. This page has no /Rotate of its own, so the rotation lookup has to climb into the
    // loop.
    loop.replace(loop.find("<</Type/Page/Parent 3 0 R>>"), 27, "<</Type/Page/Parent 4 0 R>>");
    DataBuffer ldb;
    ldb.append(loop.data(), uint32_t(loop.size()));
    _lvPdf looped;
    ASSERT_TRUE(looped.initFromBuffer(ldb, log));
    _lvPdfPage p;
    lvtest::RecordingLog cyc;
    ASSERT_TRUE(looped.getPage(4, 0, p, cyc));
    EXPECT_EQ(p.getRotation(looped, cyc), 0);
    EXPECT_TRUE(cyc.hasError("The page's /Parent chain does not end."));
}

}  // namespace

// The PDF component: loads, the lazy page list against qpdf's page order,
// hostile page trees, the metadata packet and the allocation-size setting.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PdfTestSupport.h"
#include "core/XString.h"
#include "pdf/ClsPdf.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"
#include "TestPaths.h"

namespace {

// Checks the PDF component end to end by loading documents from memory or from disk and comparing
// the results with fixed values or with the output of qpdf and pdfinfo. Small documents are built
// from lists of object bodies, where the first string is object 1, so a string's place gives the
// object number the tests expect. Page tests go through getPageObject and get_NumPages, which
// share one page list per loaded document, so the order of these calls and a fresh object matter
// in several tests. Failures are recognised by the text in a recording log or in the component's
// own error text.
const std::string kFeatures = std::string(LV_TEST_DATA_DIR) + "/pdf/features.pdf";

using pdftest::document;
using pdftest::errors;
using pdftest::loadBytes;
using pdftest::loadFile;
using pdftest::PdfPtr;
using pdftest::Releaser;

// Three leaves under two intermediate nodes, one kid that does not exist.
const std::vector<std::string> kTree = {
    "<</Type/Catalog/Pages 2 0 R>>",
    "<</Type/Pages/Kids[3 0 R 4 0 R 40 0 R]/Count 99>>",
    "<</Type/Pages/Parent 2 0 R/Kids[5 0 R 6 0 R]/Count 2>>",
    "<</Type/Pages/Parent 2 0 R/Kids[7 0 R]/Count 1>>",
    "<</Type/Page/Parent 3 0 R>>",
    "<</Type/Page/Parent 3 0 R>>",
    "<</Type/Page/Parent 4 0 R>>",
};

}  // namespace

// The page list agrees with qpdf's page order on files of several writers.
TEST(PdfComponent, PagesInQpdfOrder) {
    TempDir dir;
    dir.write("tree.pdf", document(kTree));
    // Writing the objects into object streams makes the loader find page objects inside compressed
    // streams. The status must be exactly 0, because qpdf also reports mere warnings with a
    // nonzero status.
    ASSERT_EQ(runTool("qpdf --object-streams=generate " + kFeatures + " " + dir.file("objstm.pdf")).status, 0);
    // The same input named twice gives a file with twice as many pages, in a page tree that qpdf
    // has built itself.
    ASSERT_EQ(runTool("qpdf --empty --pages " + kFeatures + " " + kFeatures + " -- " + dir.file("twice.pdf")).status,
              0);
    for (const std::string& path : {kFeatures, dir.file("objstm.pdf"), dir.file("twice.pdf")}) {
        SCOPED_TRACE(path);
        std::vector<std::string> expected;
        std::istringstream lines(toolOutput("qpdf --show-pages '" + path + "' 2>/dev/null"));
        std::string line;
        while (std::getline(lines, line)) {
            unsigned page, num;
            // A line such as "page 1: 5 0 R" yields two numbers and the object number "5" is kept.
            // Other lines, such as those about images or content, give fewer than two conversions
            // and are skipped.
            if (sscanf(line.c_str(), "page %u: %u 0 R", &page, &num) == 2) expected.push_back(std::to_string(num));
        }
        // If qpdf printed nothing, both vectors would be empty and their comparison would pass
        // without looking at a single page.
        ASSERT_FALSE(expected.empty());
        PdfPtr pdf(ClsPdf::createNewCls());
        ASSERT_TRUE(loadFile(*pdf, path)) << errors(*pdf);
        LogNull quiet;
        std::vector<std::string> got;
        // Pages are asked for one by one before the total is, so the lazy list has to supply them
        // in rising order. A failed lookup is stored as "none", which keeps the later entries at
        // their positions in the failure message.
        for (size_t i = 0; i < expected.size(); ++i) {
            _lvPdfObjHolder page(pdf->getPageObject(int(i), quiet));
            got.push_back(page ? std::to_string(page->m_objNum) : "none");
        }
        EXPECT_EQ(got, expected);
        // The loop stops at qpdf's last page, so only the total can reveal surplus pages at the
        // end of the list.
        EXPECT_EQ(pdf->get_NumPages(), int(expected.size()));
    }
}

// A tree whose /Count lies and one of whose kids does not exist: the
// existing leaves are counted. Lookups past the end fail, before and after
// the walk has reached it.
TEST(PdfComponent, PageIndexErrors) {
    PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(loadBytes(*pdf, document(kTree))) << errors(*pdf);
    // The root claims 99 pages. Object 3 gives two leaves, object 4 gives one and object 40 gives
    // none, so the answer is 3.
    EXPECT_EQ(pdf->get_NumPages(), 3);
    LogNull quiet;
    for (int i = 0; i < 3; ++i) {
        _lvPdfObjHolder page(pdf->getPageObject(i, quiet));
        // Leaves are numbered depth first, so indexes 0, 1 and 2 are objects 5, 6 and 7.
        EXPECT_TRUE(page && page->m_objNum == uint32_t(5 + i)) << i;
    }
    // A fresh object is needed because get_NumPages above has already completed the other one's
    // page list. Here the first lookup has to do the walk itself.
    pdf.reset(ClsPdf::createNewCls());
    ASSERT_TRUE(loadBytes(*pdf, document(kTree)));
    lvtest::RecordingLog first, second, negative;
    // Index 4 lies past the last valid index, 2. The first call finds this out by walking the
    // tree, the second from the finished list, and the two different messages tell which path was
    // taken.
    EXPECT_EQ(pdf->getPageObject(4, first), nullptr);
    EXPECT_TRUE(first.hasError("Page number too large.  The PDF document does not have that many pages."))
        << first.all();
    EXPECT_EQ(pdf->getPageObject(4, second), nullptr);
    EXPECT_TRUE(second.hasError("Page index out of range.")) << second.all();
    EXPECT_EQ(pdf->getPageObject(-1, negative), nullptr);
    EXPECT_TRUE(negative.hasError("page index is negative.")) << negative.all();
}

// Trees that would not end, and documents without pages.
TEST(PdfComponent, HostilePageTrees) {
    // A null error marks a tree that is merely empty: the lookup still fails, but the page count
    // must be 0. In loop_of_two the kid leading back to object 2 comes before the real leaf, so
    // even page 0 is not reached.
    const struct {
        const char* name;
        std::vector<std::string> objects;
        const char* error;
    } cases[] = {
        {"self_kid", {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[2 0 R]/Count 1>>"}, "cycle"},
        {"loop_of_two",
         {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]>>", "<</Type/Pages/Kids[2 0 R 4 0 R]>>",
          "<</Type/Page>>"},
         "cycle"},
        {"not_a_node",
         {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]>>", "<</Type/Font>>"},
         "Page tree node not /Page or /Pages"},
        {"no_type",
         {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]>>", "<</Parent 2 0 R>>"},
         "Page tree node missing /Type entry."},
        {"empty_kids", {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>"}, nullptr},
        {"no_pages", {"<</Type/Catalog>>"}, nullptr},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string doc = document(c.objects);
        PdfPtr pdf(ClsPdf::createNewCls());
        ASSERT_TRUE(loadBytes(*pdf, doc)) << errors(*pdf);  // loading from bytes looks at no page
        lvtest::RecordingLog log;
        EXPECT_EQ(pdf->getPageObject(0, log), nullptr);
        if (c.error) {
            EXPECT_TRUE(log.hasError(c.error)) << log.all();
        } else {
            EXPECT_EQ(pdf->get_NumPages(), 0);
        }
        dir.write("doc.pdf", doc);
        // Loading from a file fetches the first page as part of the load, so the bytes that were
        // accepted from memory are refused here.
        EXPECT_FALSE(loadFile(*pdf, dir.file("doc.pdf")));
        EXPECT_NE(errors(*pdf).find("Failed to get 1st page object."), std::string::npos);
    }
}

// A second document replaces the first, page list included.
TEST(PdfComponent, SecondLoadReplacesTheDocument) {
    PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(loadBytes(*pdf, document(kTree)));
    // Asking for the count fills the page list of the first document, so a list surviving the
    // second load would show up below.
    EXPECT_EQ(pdf->get_NumPages(), 3);
    ASSERT_TRUE(loadFile(*pdf, kFeatures)) << errors(*pdf);
    const std::string qpdfPages = toolOutput("qpdf --show-npages " + kFeatures);
    // std::stoi stops at the newline after the number and throws if qpdf printed no number.
    EXPECT_EQ(pdf->get_NumPages(), std::stoi(qpdfPages));
    LogNull quiet;
    _lvPdfObjHolder page(pdf->getPageObject(0, quiet));
    ASSERT_TRUE(page);
    // Position 0 means that qpdf's output begins with this text. Index 0 here is page 1 there.
    EXPECT_EQ(toolOutput("qpdf --show-pages " + kFeatures).find("page 1: " + std::to_string(page->m_objNum) + " 0 R"),
              0u);
}

// The XMP packet between the header's "?>" and the trailer's "<?xpacket";
// without a header, from the start.
TEST(PdfComponent, Metadata) {
    // Blanks and newlines around the packet are expected to be gone in both cases.
    const struct {
        const char* stream;
        const char* packet;
    } cases[] = {
        {"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n <x:xmpmeta>a</x:xmpmeta> \n<?xpacket end='w'?>",
         "<x:xmpmeta>a</x:xmpmeta>"},
        {"  <x:xmpmeta>b</x:xmpmeta>\n<?xpacket end='w'?>", "<x:xmpmeta>b</x:xmpmeta>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packet);
        const std::string meta = c.stream;
        PdfPtr pdf(ClsPdf::createNewCls());
        // The metadata is object 3, named by the catalog. Its /Length counts only the packet text,
        // not the newline before endstream. The page tree may be empty because loading from bytes
        // fetches no page.
        ASSERT_TRUE(
            loadBytes(*pdf, document({"<</Type/Catalog/Pages 2 0 R/Metadata 3 0 R>>", "<</Type/Pages/Kids[]/Count 0>>",
                                      "<</Type/Metadata/Subtype/XML/Length " + std::to_string(meta.size()) +
                                          ">>\nstream\n" + meta + "\nendstream"})));
        std::unique_ptr<ClsStringBuilder, Releaser> sb(ClsStringBuilder::createNewCls());
        ASSERT_TRUE(pdf->GetMetadata(*sb)) << errors(*pdf);
        EXPECT_STREQ(sb->m_str.getUtf8(), c.packet);
    }
    // Without a loaded document there is no catalog to start from, so the call fails and says so.
    PdfPtr none(ClsPdf::createNewCls());
    std::unique_ptr<ClsStringBuilder, Releaser> sb(ClsStringBuilder::createNewCls());
    EXPECT_FALSE(none->GetMetadata(*sb));
    EXPECT_NE(errors(*none).find("No /Root"), std::string::npos);
}

TEST(PdfComponent, SigAllocateSize) {
    PdfPtr pdf(ClsPdf::createNewCls());
    EXPECT_EQ(pdf->get_SigAllocateSize(), 15000);
    // The cases run in order on one object. 4095 is just under the lower limit and leaves the
    // initial 15000 in place, 4096 is accepted, and 70000 is cut to 65536.
    const struct { int set, expected; } cases[] = {{4095, 15000}, {4096, 4096}, {70000, 65536}, {20000, 20000}};
    for (const auto& c : cases) {
        pdf->put_SigAllocateSize(c.set);
        EXPECT_EQ(pdf->get_SigAllocateSize(), c.expected) << c.set;
    }
}

// Which password opens an encrypted file, as pdfinfo -upw and -opw find.
TEST(PdfComponent, PasswordsAgreeWithPdfinfo) {
    TempDir dir;
    // The first two words after --encrypt are the user and owner passwords, and the number is the
    // key length. qpdf needs --allow-weak-crypto to write the RC4 files.
    const char* ciphers[] = {"--allow-weak-crypto --encrypt user owner 40 --",
                             "--allow-weak-crypto --encrypt user owner 128 --use-aes=n --",
                             "--encrypt user owner 128 --use-aes=y --", "--encrypt user owner 256 --"};
    const struct {
        const char* user;
        const char* owner;
    } attempts[] = {{"user", ""}, {"", "owner"}, {"wrong", ""}, {"", "wrong"}, {"user", "wrong"}};
    for (const char* cipher : ciphers) {
        ASSERT_EQ(runTool(std::string("qpdf ") + cipher + " " + kFeatures + " " + dir.file("enc.pdf")).status, 0);
        for (const auto& a : attempts) {
            SCOPED_TRACE(std::string(cipher) + " user=" + a.user + " owner=" + a.owner);
            // An empty password leaves its option out of the command altogether. Exit status 0
            // counts as opened.
            const bool pdfinfoOpens =
                runTool(std::string("pdfinfo") + (*a.user ? " -upw " : "") + a.user + (*a.owner ? " -opw " : "") +
                        a.owner + " " + dir.file("enc.pdf") + " >/dev/null 2>&1")
                    .status == 0;
            PdfPtr pdf(ClsPdf::createNewCls());
            XString user, owner;
            user.appendUtf8(a.user);
            owner.appendUtf8(a.owner);
            // Both passwords must be set before the load, which is when they are tried.
            pdf->put_LoadUserPassword(user);
            pdf->put_LoadOwnerPassword(owner);
            EXPECT_EQ(loadFile(*pdf, dir.file("enc.pdf")), pdfinfoOpens) << errors(*pdf);
        }
    }
}

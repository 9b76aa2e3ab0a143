// Structure reports, object queries, the document JSON and the optimised
// rewrite, checked against qpdf's own listing and JSON, pdfinfo, and
// pdftoppm renderings.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PdfTestSupport.h"
#include "json/ClsJsonObject.h"
#include "util/ClsStringBuilder.h"
#include "TestPaths.h"

using pdftest::document;
using pdftest::errors;
using pdftest::loadBytes;
using pdftest::loadFile;
using pdftest::PdfPtr;
using pdftest::Releaser;

namespace {

// Checks the reports, object queries, JSON dump, optimised rewrite and image insertion of the PDF
// classes against independent tools. Input is either the features file, often turned into a table,
// object-stream or updated variant by made(), or a small document built in memory. A test loads
// it, asks for a report or writes a new file, and compares the outcome with fixed text or with
// what qpdf, pdfinfo or pdftoppm say of the same bytes. Report texts are fetched through info(),
// which also checks the call's success flag.
const std::string kFeatures = std::string(LV_TEST_DATA_DIR) + "/pdf/features.pdf";

// A wrong outcome is recorded with the component's error log but doesn't end the test, so the
// caller still gets whatever text was produced.
std::string info(ClsPdf& pdf, const char* name, bool expectOk = true) {
    XString n, out;
    n.appendUtf8(name);
    EXPECT_EQ(pdf.GetPdfInfo(n, out), expectOk) << name << errors(pdf);
    return out.getUtf8();
}

// The name becomes the suffix of the generated test, so it may hold only letters, digits and
// underscores. Two tests also compare it with "object_streams" to choose what they expect, so
// renaming that entry changes their meaning.
struct Source {
    const char* name;
    const char* make;  // %s the features file, %o the output
    bool update;       // an update that changes the catalog is appended
};

const Source kSources[] = {
    {"tables", "qpdf --object-streams=disable %s %o", false},
    {"object_streams", "qpdf --object-streams=generate %s %o", false},
    {"updated", "qpdf --object-streams=disable %s %o", true},
};

// Runs the command template and returns the path of in.pdf, which a later call with the same
// directory overwrites. Each loop searches from the start until no placeholder is left, so the
// inserted paths must not contain "%s" or "%o" themselves.
std::string made(const Source& s, TempDir& dir) {
    std::string cmd = s.make;
    for (size_t at; (at = cmd.find("%s")) != std::string::npos;) cmd.replace(at, 2, kFeatures);
    for (size_t at; (at = cmd.find("%o")) != std::string::npos;) cmd.replace(at, 2, dir.file("in.pdf"));
    EXPECT_EQ(runTool(cmd + " 2>&1").status, 0) << cmd;
    if (s.update) {
        std::string d = dir.read("in.pdf");
        // The last startxref is the one in force. Skipping its 9 letters leaves the line break,
        // which stoul passes over, so prev becomes the offset of the section that the appended one
        // must chain to.
        const size_t sx = d.rfind("startxref");
        const std::string prev = std::to_string(std::stoul(d.substr(sx + 9)));
        const std::string root = "1";  // qpdf numbers the catalog 1, its pages 3
        // Offsets are taken as the length of the file just before each piece is appended: first
        // where the new catalog starts, then where the new table starts. Moving either line past
        // its append would make the table point at the wrong byte.
        const size_t obj = d.size();
        d += root + " 0 obj\n<</Type/Catalog/Pages 3 0 R/Lv 1>>\nendobj\n";
        const size_t xref = d.size();
        char entry[32];
        // A table entry is exactly 20 bytes: ten offset digits, a space, five generation digits, a
        // space, the letter, a space and the line feed. The blank before the line feed is needed
        // to reach that length.
        snprintf(entry, sizeof entry, "%010zu 00000 n \n", obj);
        // The new section lists a single object, "1 1" meaning one entry starting at object 1. The
        // remaining objects are found through /Prev, and the newer catalog hides the older one
        // with the same number.
        d += "xref\n" + root + " 1\n" + entry + "trailer\n<</Size 7/Info 2 0 R/Root " + root + " 0 R/Prev " + prev +
             ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        dir.write("in.pdf", d);
    }
    return dir.file("in.pdf");
}

class ReportAgainstQpdf : public ::testing::TestWithParam<Source> {};

// Every entry of the section report matches qpdf's listing of where each
// object lives; the /Page report lists qpdf's pages; ToJsonSb parses and
// names the objects, version and trailer qpdf's JSON gives; a file written
// by qpdf keeps no unreachable object.
TEST_P(ReportAgainstQpdf, SectionsTypesJson) {
    TempDir dir;
    const std::string path = made(GetParam(), dir);
    PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(loadFile(*pdf, path)) << errors(*pdf);

    const std::string sections = info(*pdf, "CrossReferenceSections");
    // Both sides are reduced to the same text keys so that they can be compared as sets: "5/0 o
    // 1234" is object 5 generation 0 at offset 1234, and "5/0 c 7 2" is object 5 at index 2 of
    // object stream 7.
    std::set<std::string> ours, theirs;
    std::istringstream lines(sections);
    for (std::string line; std::getline(lines, line);) {
        unsigned n, a, b;
        // A count of 3 means that the fixed text between the numbers matched as well. Headings and
        // free entries match neither pattern and are passed over, while the check for "NOT FOUND"
        // below still sees them.
        if (sscanf(line.c_str(), "%u, (n), offset = %u, genNum = %u", &n, &a, &b) == 3)
            ours.insert(std::to_string(n) + "/" + std::to_string(b) + " o " + std::to_string(a));
        else if (sscanf(line.c_str(), "%u, (c), objStm= %u, index = %u", &n, &a, &b) == 3)
            ours.insert(std::to_string(n) + "/0 c " + std::to_string(a) + " " + std::to_string(b));
        EXPECT_EQ(line.find("NOT FOUND"), std::string::npos) << line;
    }
    for (const pdftest::XrefEntry& e : pdftest::qpdfXref(path)) {
        theirs.insert(std::to_string(e.num) + "/" + std::to_string(e.gen) +
                      (e.compressed ? " c " + std::to_string(e.offsetOrStream) + " " + std::to_string(e.index)
                                    : " o " + std::to_string(e.offsetOrStream)));
    }
    // The newest section is what qpdf lists; the report also shows older
    // sections, so qpdf's entries are a subset of ours.
    for (const std::string& t : theirs) EXPECT_TRUE(ours.count(t)) << t << "\n" << sections;

    std::string pages = info(*pdf, "/Page");
    std::string qpdfPages;
    std::istringstream shown(toolOutput("qpdf --show-pages '" + path + "'"));
    for (std::string line; std::getline(shown, line);) {
        const size_t colon = line.find(": ");
        // Searching backwards from position 0 is a starts-with test, so the indented lines about
        // page contents are left out. From "page 1: 3 0 R" the part "3 0 R" is kept, and the
        // comparison below therefore also fixes the page order.
        if (line.rfind("page ", 0) == 0 && colon != std::string::npos) qpdfPages += line.substr(colon + 2) + "\n";
    }
    EXPECT_EQ(pages, qpdfPages);

    std::unique_ptr<ClsStringBuilder, Releaser> sb(ClsStringBuilder::createNewCls());
    ASSERT_TRUE(pdf->ToJsonSb(*sb));
    TempDir out;
    out.write("ours.json", sb->m_str.getUtf8());
    // The script prints one line for each difference and then "OK", so only a bare "OK" passes;
    // error output is merged in, which makes a Python exception fail the comparison too. The slice
    // k[4:-2] turns qpdf's key "obj:5 0 R" into "5 0", the form of the keys in our JSON. Types are
    // compared only for objects where qpdf shows a /Type.
    const std::string check = toolOutput(
        "/usr/bin/python3 -c \"import json,subprocess,sys\n"
        "ours=json.load(open(sys.argv[1]))\n"
        "q=json.loads(subprocess.check_output(['qpdf','--json','--json-key=qpdf',sys.argv[2]]))\n"
        "qo={k[4:-2]:v for k,v in q['qpdf'][1].items() if k.startswith('obj:')}\n"
        "if set(qo)-set(ours['objects']): print('missing', sorted(set(qo)-set(ours['objects'])))\n"
        "for k,v in qo.items():\n"
        "  w=v.get('value',v.get('stream',{}).get('dict'))\n"
        "  o=ours['objects'].get(k)\n"
        "  if isinstance(w,dict) and '/Type' in w and (not isinstance(o,dict) or o.get('/Type')!=w['/Type']):\n"
        "    print('type differs',k,o,w)\n"
        "v=subprocess.check_output(['pdfinfo',sys.argv[2]]).decode()\n"
        "if 'PDF version: '+ours['pdfVersion'] not in ' '.join(v.split()): print('version',ours['pdfVersion'])\n"
        "if not ours['trailers'] or '/Root' not in ours['trailers'][0]: print('trailer',ours['trailers'][:1])\n"
        "print('OK')\" " +
        out.file("ours.json") + " '" + path + "' 2>&1");
    EXPECT_EQ(check, "OK\n");

    EXPECT_EQ(info(*pdf, "FindUnusedObjects"), "");
    // The updated variant counts as standard because a classic table was appended to a file that
    // already had one.
    EXPECT_EQ(info(*pdf, "crossreferencetype"),
              std::string(GetParam().name) == "object_streams" ? "stream" : "standard");
}

INSTANTIATE_TEST_SUITE_P(Files, ReportAgainstQpdf, ::testing::ValuesIn(kSources),
                         [](const ::testing::TestParamInfo<Source>& i) { return std::string(i.param.name); });

// An orphaned font is reported with its kind; a reference cycle ends the
// walk; other names give an empty text; the per-object detail report shows
// stream data and arrays wrapped.
TEST(PdfReports, UnusedObjectsAndNames) {
    // The bodies are numbered from 1 in list order. The page reaches object 4, which refers to
    // itself and back to the catalog, so the walk meets cycles and has to remember where it has
    // been. Objects 5, 6 and 7 are referenced by no other object.
    const std::string doc = document({
        "<</Type/Catalog/Pages 2 0 R/Loop 4 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Extra[4 0 R (5 0 R)]>>",
        "<</Back 4 0 R/Up 1 0 R>>",
        "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
        "[1 2 3]",
        "<</Length 5>>\nstream\nhello\nendstream",
    });
    PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(loadBytes(*pdf, doc)) << errors(*pdf);
    // Object 5 is named only inside a string, so it is not reachable.
    EXPECT_EQ(info(*pdf, "FindUnusedObjects"),
              "5 0, type=dictionary, szEstimate=1\n\n6 0, type=array, szEstimate=1\n\n"
              "7 0, type=stream, szEstimate=1\n\n");
    EXPECT_EQ(info(*pdf, "/Font"), "5 0 R\n");
    EXPECT_EQ(info(*pdf, "SomethingElse"), "");
    EXPECT_EQ(info(*pdf, "UncompressedObjects"), "");
    const std::string all = info(*pdf, "AllObjectsInfo");
    EXPECT_NE(all.find("\"pdfArray\""), std::string::npos) << all;
    EXPECT_NE(all.find("stream data:\nhello"), std::string::npos) << all;
    // Requiring position 0 pins the very start of the report. The 8 objects are the free entry 0
    // and the seven bodies above.
    EXPECT_EQ(all.find("---- subsection ----\n8 objects, first object number = 0\n0, (f), next free objNum = 0, "
                       "genNum = 65535\n1, (n), offset = 9, genNum = 0, type=dictionary"),
              0u)
        << all;
}

// One object at a time: kind, decoded data (as qpdf decodes it) and JSON.
TEST(PdfReports, ObjectQueries) {
    TempDir dir;
    ASSERT_EQ(
        runTool("qpdf --object-streams=generate --compress-streams=y " + kFeatures + " " + dir.file("in.pdf")).status,
        0);
    PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(loadFile(*pdf, dir.file("in.pdf"))) << errors(*pdf);
    // Iterating over qpdf's list rather than our own means that an object we fail to find shows up
    // as a failure, and it covers objects inside object streams as well as those at file offsets.
    for (const pdftest::XrefEntry& e : pdftest::qpdfXref(dir.file("in.pdf"))) {
        XString kind;
        ASSERT_TRUE(pdf->GetObjectType(int(e.num), int(e.gen), kind)) << e.num;
        std::unique_ptr<ClsBinData, Releaser> bd(ClsBinData::createNewCls());
        const std::string qpdfData = toolOutput("qpdf --show-object=" + std::to_string(e.num) +
                                                " --filtered-stream-data " + dir.file("in.pdf") + " 2>/dev/null");
        const bool stream = std::string(kind.getUtf8()) == "stream";
        // The call must succeed for streams and fail for everything else, so its result is
        // compared with the reported kind instead of being required to be true.
        EXPECT_EQ(pdf->GetStreamData(int(e.num), int(e.gen), *bd), stream) << e.num;
        if (stream) {
            EXPECT_EQ(pdftest::str(bd->m_data), qpdfData) << e.num;
        } else {
            EXPECT_NE(errors(*pdf).find("Not a PDF stream object."), std::string::npos);
        }
        std::unique_ptr<ClsJsonObject, Releaser> json(ClsJsonObject::createNewCls());
        EXPECT_TRUE(pdf->GetObjectJson(int(e.num), int(e.gen), *json)) << e.num << errors(*pdf);
    }
    XString kind;
    // A number that the file doesn't have makes the call fail, yet the output text is still set,
    // to "error", and the log names the reason.
    EXPECT_FALSE(pdf->GetObjectType(9999, 0, kind));
    EXPECT_STREQ(kind.getUtf8(), "error");
    EXPECT_NE(errors(*pdf).find("Indirect object not found."), std::string::npos);
}

// The optimised rewrite of each kind of file passes qpdf --check and
// renders as the input does; the bytes form appends.
TEST(PdfReports, OptimizedRewriteRendersAlike) {
    for (const Source& s : kSources) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        const std::string path = made(s, dir);
        // Every source is rewritten twice from a fresh load, once with no option and once with the
        // option that asks for a classic table.
        for (const bool table : {false, true}) {
            PdfPtr pdf(ClsPdf::createNewCls());
            XString options;
            options.appendUtf8(table ? "writestandardxref" : "");
            pdf->put_UncommonOptions(options);
            ASSERT_TRUE(loadFile(*pdf, path)) << errors(*pdf);
            std::unique_ptr<ClsJsonObject, Releaser> json(ClsJsonObject::createNewCls());
            std::unique_ptr<ClsBinData, Releaser> bd(ClsBinData::createNewCls());
            // Four bytes are put in the buffer beforehand to make appending visible: they must
            // come back unchanged, and the PDF proper is what follows from byte 4.
            bd->m_data.append("keep", 4);
            ASSERT_TRUE(pdf->WriteOptimizedBd(*json, *bd)) << errors(*pdf);
            const std::string written = pdftest::str(bd->m_data);
            ASSERT_EQ(written.substr(0, 4), "keep");
            dir.write("opt.pdf", written.substr(4));
            const ToolResult check = runTool("qpdf --check " + dir.file("opt.pdf") + " 2>&1");
            EXPECT_EQ(check.status, 0) << check.out;
            // The word "trailer" marks a classic table, and the search starts after the four seed
            // bytes. A table is expected only if the option is set and the source has no object
            // streams; the other combinations must come out without one.
            EXPECT_EQ(written.find("trailer", 4) != std::string::npos,
                      table && std::string(s.name) != "object_streams");
            const std::string render = "pdftoppm -r 40 -png ";
            ASSERT_EQ(runTool(render + path + " " + dir.file("a")).status, 0);
            ASSERT_EQ(runTool(render + dir.file("opt.pdf") + " " + dir.file("b")).status, 0);
            // The same tool renders both files at the same resolution, so equal pages give equal
            // PNG bytes. Only page 1 is compared, and the next check keeps two empty reads from
            // passing as a match.
            EXPECT_EQ(dir.read("a-1.png"), dir.read("b-1.png"));
            EXPECT_FALSE(dir.read("a-1.png").empty());
        }
    }
}

}  // namespace

namespace {

// JPEGs of one, three and four components named in a page's resources:
// the update passes qpdf --check, qpdf lists the images by the names and
// sizes given, and each image's colour space follows its components.
TEST(PdfReports, JpegImagesAddedToPage) {
    TempDir dir;
    const char* devices[] = {"jpeggray", "jpeg", "jpegcmyk"};
    const char* spaces[] = {"/DeviceGray", "/DeviceRGB", "/DeviceCMYK"};
    PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(loadFile(*pdf, kFeatures)) << errors(*pdf);
    for (int i = 0; i < 3; ++i) {
        const std::string jpg = dir.file(std::string(devices[i]) + ".jpg");
        // The images are 20, 21 and 22 pixels wide and 10 high, so that a mix-up of names and
        // images shows in the sizes checked below.
        ASSERT_EQ(runTool("gs -q -dNOPAUSE -dBATCH -sDEVICE=" + std::string(devices[i]) + " -g" +
                          std::to_string(20 + i) + "x10 -sOutputFile=" + jpg + " -c 'showpage' 2>&1")
                      .status,
                  0);
        XString path;
        path.appendUtf8(jpg.c_str());
        EXPECT_TRUE(pdf->AddJpgToPageResources(0, path)) << errors(*pdf);
    }
    XString missing;
    missing.appendUtf8(dir.file("none.jpg").c_str());
    // The failed call comes between the successful ones and the writing, so the update below also
    // shows that it did no harm to the changes already queued.
    EXPECT_FALSE(pdf->AddJpgToPageResources(0, missing));
    EXPECT_NE(errors(*pdf).find("Failed to load JPEG file."), std::string::npos);
    DataBuffer out;
    LogNull quiet;
    // The buffer goes straight to qpdf as a file of its own, so it has to hold the original bytes
    // followed by the update.
    ASSERT_TRUE(pdf->writeIncrementalUpdate(out, quiet));
    dir.write("out.pdf", pdftest::str(out));
    const ToolResult check = runTool("qpdf --check " + dir.file("out.pdf") + " 2>&1");
    EXPECT_EQ(check.status, 0) << check.out;
    const std::string listing = toolOutput("qpdf --show-pages --with-images " + dir.file("out.pdf"));
    for (int i = 0; i < 3; ++i) {
        const std::string name = "/Im" + std::to_string(i) + ": ";
        const size_t at = listing.find(name);
        ASSERT_NE(at, std::string::npos) << listing;
        unsigned num = 0, w = 0, h = 0;
        // Parsing starts right behind the name, at text such as "12 0 R, 20 x 10". The colon and
        // blank are part of the searched name, so "/Im1" can't match a longer name such as
        // "/Im10".
        ASSERT_EQ(sscanf(listing.c_str() + at + name.size(), "%u 0 R, %u x %u", &num, &w, &h), 3) << listing;
        EXPECT_EQ(w, 20u + unsigned(i));
        EXPECT_EQ(h, 10u);
        const std::string object = toolOutput("qpdf --show-object=" + std::to_string(num) + " " + dir.file("out.pdf"));
        EXPECT_NE(object.find(std::string("/ColorSpace ") + spaces[i]), std::string::npos) << object;
        EXPECT_NE(object.find("/Filter /DCTDecode"), std::string::npos) << object;
    }
    // The page keeps the fonts it had.
    EXPECT_NE(toolOutput("pdffonts " + dir.file("out.pdf")).find("Helvetica"), std::string::npos);
}

}  // namespace

namespace {

// An in-use entry at offset 0 (the header, never an object) becomes free;
// every other dictionary is read once and kept.
TEST(PdfReports, EntriesAtOffsetZeroFreed) {
    std::string doc = document({"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[]/Count 0>>", "<</A 1>>"});
    // Steps over "xref\n" (5 bytes), the subsection line "0 4\n" (4 bytes) and the 20-byte entries
    // of objects 0, 1 and 2, which leads to the offset field of object 3. Only its ten digits are
    // overwritten, so the length of the file and the other offsets stay right.
    const size_t entry3 = doc.find("xref\n") + 5 + 4 + 20 * 3;
    doc.replace(entry3, 10, "0000000000");
    _lvPdf pdf;
    lvtest::RecordingLog log;
    DataBuffer db;
    db.append(doc.data(), uint32_t(doc.size()));
    ASSERT_TRUE(pdf.initFromBuffer(db, log)) << log.all();
    // The document has no fonts, so there is nothing to remove; what matters is the state of the
    // entries in the report taken afterwards.
    ASSERT_TRUE(pdf.removeEmbeddedBase14Fonts(log)) << log.all();
    StringBuffer report;
    ASSERT_TRUE(pdf.reportCrossReferenceSections(report, false, log));
    // The leading line feed ties the number to the start of a line, so that entry 3 can't be
    // confused with a number ending in 3.
    EXPECT_NE(std::string(report.getString()).find("\n3, (f), next free objNum = 0, genNum = 0\n"), std::string::npos)
        << report.getString();
    EXPECT_NE(std::string(report.getString()).find("\n2, (n), offset = "), std::string::npos);
}

}  // namespace

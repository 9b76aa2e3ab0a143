// The incremental-update writer and the whole-file rewrite: files of many
// writers, encrypted ones too, changed and written back; qpdf must find
// them sound and read every object of the input plus the change.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PdfTestSupport.h"
#include "pdf/ClsPdf.h"
#include "pdf/_lvPdfXrefSection.h"
#include "TestPaths.h"

using pdftest::str;

namespace {

const std::string kFeatures = std::string(LV_TEST_DATA_DIR) + "/pdf/features.pdf";
const std::string kCompare = "/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/../pdf/qpdf_objects.py";

struct ClsPdfReleaser {
    void operator()(ClsPdf* p) const { p->decRefCount(); }
};
using PdfPtr = std::unique_ptr<ClsPdf, ClsPdfReleaser>;

bool loadInto(_lvPdf& pdf, const std::string& bytes, const std::string& password, LogBase& log) {
    pdf.m_readCrypt.m_userPassword.append(password.c_str());
    DataBuffer db;
    db.append(bytes.data(), uint32_t(bytes.size()));
    return pdf.initFromBuffer(db, log);
}

// The change every write carries: a key added to the catalog, and a new
// object with a string (encrypted in an encrypted document). Returns the
// expected change for qpdf_objects.py.
std::string change(_lvPdf& pdf, LogBase& log) {
    _lvPdfObjHolder root(pdf.getTrailerIndirectObject("/Root", log));
    if (!root) return "";
    _lvPdfIndirectObj* copy = root->makePdfObjectCopy(pdf, log);
    if (!copy || !copy->checkCacheDict(pdf, log)) return "";
    copy->m_dict->addOrUpdateKeyValueStr("/LvChanged", "true");
    pdf.addPdfObjectToUpdates(copy);
    static const char kNew[] = "<</LvNew (hello world)/Kind/Test>>";
    _lvPdfIndirectObj3* added = pdf.newPdfDataObject(kPdfDict, kNew, uint32_t(sizeof kNew - 1), log);
    if (!added) return "";
    pdf.addPdfObjectToUpdates(added);
    return "{\"obj:" + std::to_string(root->m_objNum) + " " + std::to_string(root->m_genNum) +
           " R\":{\"/LvChanged\":true},\"obj:" + std::to_string(added->m_objNum) +
           " 0 R\":{\"/LvNew\":\"u:hello world\",\"/Kind\":\"/Test\"}}";
}

struct Variant {
    const char* name;
    const char* make;  // %s source, %o output; empty: the source itself
    const char* password;
};

class WriterAgainstQpdf : public ::testing::TestWithParam<Variant> {};

TEST_P(WriterAgainstQpdf, UpdateAndRewriteKeepEveryObject) {
    const Variant& v = GetParam();
    TempDir dir;
    std::string source = kFeatures;
    if (*v.make) {
        std::string cmd = v.make;
        cmd.replace(cmd.find("%s"), 2, kFeatures);
        cmd.replace(cmd.find("%o"), 2, dir.file("in.pdf"));
        ASSERT_EQ(runTool(cmd + " 2>/dev/null").status, 0) << cmd;
        source = dir.file("in.pdf");
    }
    const std::string input = pdftest::readFile(source);
    // Each writer runs on a fresh load, so each output holds the change once.
    for (int writer = 0; writer < 3; ++writer) {
        SCOPED_TRACE(writer == 0 ? "incremental" : writer == 1 ? "rewrite" : "rewrite with a stream");
        lvtest::RecordingLog log;
        PdfPtr pdf(ClsPdf::createNewCls());
        ASSERT_TRUE(loadInto(pdf->engine(), input, v.password, log)) << log.all();
        const std::string expected = change(pdf->engine(), log);
        ASSERT_FALSE(expected.empty()) << log.all();
        DataBuffer out;
        const bool ok = writer == 0 ? pdf->writeIncrementalUpdate(out, log) : pdf->writeConsolidated(writer, out, log);
        ASSERT_TRUE(ok) << log.all();
        const std::string written = str(out);
        if (writer == 0) {
            EXPECT_EQ(written.compare(0, input.size(), input), 0);  // the original bytes stand first
        } else {
            EXPECT_EQ(written.find("/Prev"), std::string::npos);
        }
        dir.write("out.pdf", written);
        const ToolResult check =
            runTool("qpdf --password='" + std::string(v.password) + "' --check " + dir.file("out.pdf") + " 2>&1");
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_EQ(toolOutput(kCompare + " " + source + " " + dir.file("out.pdf") + " '" + v.password + "' '" +
                             expected + "'"),
                  "OK\n");
    }
}

const Variant kVariants[] = {
    {"hand_built", "", ""},
    {"qpdf_tables", "qpdf --object-streams=disable %s %o", ""},
    {"qpdf_objstm", "qpdf --object-streams=generate %s %o", ""},
    {"qpdf_linearized_objstm", "qpdf --linearize --object-streams=generate %s %o", ""},
    {"mutool_clean", "mutool clean %s %o", ""},
    {"ghostscript", "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=%o %s", ""},
    {"encrypt_rc4", "qpdf --allow-weak-crypto --encrypt user owner 128 --use-aes=n -- %s %o", "user"},
    {"encrypt_aes128_objstm", "qpdf --object-streams=generate --encrypt user owner 128 --use-aes=y -- %s %o", "user"},
    {"encrypt_aes256", "qpdf --encrypt user owner 256 -- %s %o", "user"},
};

INSTANTIATE_TEST_SUITE_P(Writers, WriterAgainstQpdf, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// A small document with a classic table; objects given by number.
std::string tableDocument(const std::vector<std::pair<unsigned, std::string>>& objects) {
    std::string out = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(out.size());
        out += std::to_string(o.first) + " 0 obj\n" + o.second + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    return out + "trailer\n<</Size " + std::to_string(objects.size() + 1) +
           "/Root 1 0 R/ID[<0123456789ABCDEF0123456789ABCDEF><0123456789ABCDEF0123456789ABCDEF>]>>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF";
}

const std::vector<std::pair<unsigned, std::string>> kSmall = {
    {1, "<</Type/Catalog/Pages 2 0 R>>"},
    {2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"},
    {3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R>>"},
    // Stream data holding the word that ends an object.
    {4, "<</Length 25>>\nstream\nBT (endobj endobj) Tj ET\n\nendstream"},
};

// The update's table: runs of consecutive numbers and the free entry asked
// for by option, after the loaded bytes unchanged.
TEST(PdfWriter, UpdateTableLayout) {
    for (const bool freeEntry : {false, true}) {
        lvtest::RecordingLog log;
        if (freeEntry) log.m_uncommonOptions.append("AddXRefFreeEntry");
        _lvPdf pdf;
        const std::string doc = tableDocument(kSmall);
        ASSERT_TRUE(loadInto(pdf, doc, "", log)) << log.all();
        std::vector<uint32_t> numbers = freeEntry ? std::vector<uint32_t>{1, 2} : std::vector<uint32_t>{7, 8, 12};
        for (uint32_t n : numbers) {
            _lvPdfIndirectObj3* obj = pdf.newPdfNObject(kPdfNumber, "42", 2, log);
            ASSERT_NE(obj, nullptr);
            obj->m_objNum = n;
            pdf.addPdfObjectToUpdates(obj);
        }
        pdf.m_lastObjNum = 12;
        std::vector<_lvXrefRewriteEntry> entries(numbers.size());
        DataBuffer out;
        ASSERT_TRUE(pdf.writeOriginalWithUpdates(out, entries.data(), uint32_t(entries.size()), log)) << log.all();
        const std::string written = str(out);
        EXPECT_EQ(written.substr(0, doc.size()), doc);  // the header too stays as it was
        EXPECT_EQ(written[doc.size()], '\r');           // the file ended without a line end
        const size_t xref = written.find("xref\r", doc.size());
        ASSERT_NE(xref, std::string::npos);
        const std::string table = written.substr(xref, written.find("trailer", xref) - xref);
        if (freeEntry) {
            EXPECT_EQ(table.substr(0, 29), "xref\r0 3\r0000000000 65535 f\r\n");
        } else {
            EXPECT_EQ(table.substr(0, 9), "xref\r7 2\r");
            EXPECT_NE(table.find("\r\n12 1\r"), std::string::npos) << table;
            EXPECT_EQ(table.size(), 5 + 4 + 40 + 5 + 20u);
        }
        EXPECT_NE(written.find("/Size 13"), std::string::npos);
        EXPECT_NE(written.find("/Prev " + std::to_string(doc.find("xref"))), std::string::npos);
        // The first identifier stays; the second is renewed in upper case.
        EXPECT_NE(written.find("<0123456789ABCDEF0123456789ABCDEF>", xref), std::string::npos);
        EXPECT_EQ(written.find("<0123456789ABCDEF0123456789ABCDEF><0123456789ABCDEF0123456789ABCDEF>", xref),
                  std::string::npos);
    }
}

// Objects are copied to their parsed end (a stream holding "endobj"
// survives); an object that cannot be read is written free, not listed at
// offset 0.
TEST(PdfWriter, RewriteCopiesWholeObjects) {
    TempDir dir;
    std::vector<std::pair<unsigned, std::string>> objects = kSmall;
    objects.push_back({5, "<</Orphan true>>"});
    std::string doc = tableDocument(objects);
    // Object 5's entry points at object 4: a broken entry.
    const size_t entry5 = doc.find("xref\n") + 5 + 4 + 20 * 5;
    doc.replace(entry5, 10, doc.substr(entry5 - 20, 10));
    dir.write("in.pdf", doc);
    lvtest::RecordingLog log;
    _lvPdf pdf;
    ASSERT_TRUE(loadInto(pdf, doc, "", log)) << log.all();
    DataBuffer out;
    ASSERT_TRUE(pdf.writeWithConsolidatedXref(1, out, log)) << log.all();
    EXPECT_NE(log.all().find("its entry is written free"), std::string::npos) << log.all();
    dir.write("out.pdf", str(out));
    const ToolResult check = runTool("qpdf --check " + dir.file("out.pdf") + " 2>&1");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(toolOutput("qpdf --show-object=4 --filtered-stream-data " + dir.file("out.pdf")),
              "BT (endobj endobj) Tj ET\n");
    const std::string listing = toolOutput("qpdf --show-xref " + dir.file("out.pdf"));
    EXPECT_EQ(listing.find("5/0:"), std::string::npos) << listing;
}

// An update takes the kind of the newest section: a table after a file
// whose own section is a stream.
TEST(PdfWriter, UpdateFollowsTheNewestSection) {
    TempDir dir;
    ASSERT_EQ(runTool("qpdf --object-streams=generate " + kFeatures + " " + dir.file("stm.pdf")).status, 0);
    std::string doc = pdftest::readFile(dir.file("stm.pdf"));
    const size_t prev = std::stoul(doc.substr(doc.rfind("startxref") + 10));
    const size_t at = doc.size();
    doc += "99 0 obj\n<</Added true>>\nendobj\n";
    const size_t xref = doc.size();
    char entry[32];
    snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
    const size_t rootAt = doc.rfind("/Root ");
    const std::string root = doc.substr(rootAt, doc.find(" R", rootAt + 6) + 2 - rootAt);
    doc += "xref\n99 1\n" + std::string(entry) + "trailer\n<</Size 100" + root + "/Prev " + std::to_string(prev) +
           ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    lvtest::RecordingLog log;
    PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(loadInto(pdf->engine(), doc, "", log)) << log.all();
    const std::string expected = change(pdf->engine(), log);
    DataBuffer out;
    ASSERT_TRUE(pdf->writeIncrementalUpdate(out, log)) << log.all();
    const std::string written = str(out);
    EXPECT_NE(written.find("xref\r", doc.size()), std::string::npos);
    dir.write("in.pdf", doc);
    dir.write("out.pdf", written);
    EXPECT_EQ(runTool("qpdf --check " + dir.file("out.pdf") + " >/dev/null 2>&1").status, 0);
    EXPECT_EQ(toolOutput(kCompare + " " + dir.file("in.pdf") + " " + dir.file("out.pdf") + " '' '" + expected + "'"),
              "OK\n");
}

// A hybrid file made from a stream-based one: a table lists its
// uncompressed objects and names, by /XRefStm, the stream that lists the
// compressed ones.
std::string hybridOf(const std::string& streamFile) {
    std::string doc = pdftest::readFile(streamFile);
    const size_t xrefStm = std::stoul(doc.substr(doc.rfind("startxref") + 10));
    const size_t rootAt = doc.rfind("/Root ");
    const std::string root = doc.substr(rootAt, doc.find(" R", rootAt + 6) + 2 - rootAt);
    std::string table = "xref\n";
    for (const pdftest::XrefEntry& e : pdftest::qpdfXref(streamFile)) {
        if (e.compressed) continue;
        char line[32];
        snprintf(line, sizeof line, "%010u 00000 n \n", e.offsetOrStream);
        table += std::to_string(e.num) + " 1\n" + line;
    }
    const size_t at = doc.size();
    return doc + table + "trailer\n<</Size 30" + root + "/XRefStm " + std::to_string(xrefStm) + ">>\nstartxref\n" +
           std::to_string(at) + "\n%%EOF\n";
}

// A hybrid file (a table naming the stream of its compressed objects by
// /XRefStm) gets an update that names that stream no second time: the file
// written loads again, here and in qpdf.
TEST(PdfWriter, HybridFileUpdates) {
    TempDir dir;
    ASSERT_EQ(runTool("qpdf --object-streams=generate " + kFeatures + " " + dir.file("stm.pdf")).status, 0);
    const std::string doc = hybridOf(dir.file("stm.pdf"));
    dir.write("in.pdf", doc);
    lvtest::RecordingLog log;
    PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(loadInto(pdf->engine(), doc, "", log)) << log.all();
    const std::string expected = change(pdf->engine(), log);
    DataBuffer out;
    ASSERT_TRUE(pdf->writeIncrementalUpdate(out, log)) << log.all();
    const std::string written = str(out);
    dir.write("out.pdf", written);
    const ToolResult check = runTool("qpdf --check " + dir.file("out.pdf") + " 2>&1");
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(toolOutput(kCompare + " " + dir.file("in.pdf") + " " + dir.file("out.pdf") + " '' '" + expected + "'"),
              "OK\n");
    lvtest::RecordingLog again;
    _lvPdf reloaded;
    ASSERT_TRUE(loadInto(reloaded, written, "", again)) << again.all();
    _lvPdfObjHolder added(reloaded.fetchPdfObject(pdf->engine().m_lastObjNum, 0, again));
    ASSERT_TRUE(added) << again.all();
    EXPECT_TRUE(added->checkCacheDict(reloaded, again) && added->m_dict->hasDictKey("/LvNew"));
}

// An update of a hybrid file that is hybrid itself: each table names its
// own stream, and the chain goes on from the table, not from the stream.
TEST(PdfLoadChain, HybridUpdateOfHybridFile) {
    TempDir dir;
    ASSERT_EQ(runTool("qpdf --object-streams=generate " + kFeatures + " " + dir.file("stm.pdf")).status, 0);
    std::string doc = hybridOf(dir.file("stm.pdf"));
    const size_t prev = std::stoul(doc.substr(doc.rfind("startxref") + 10));
    const size_t obj = doc.size();
    doc += "99 0 obj\n<</Added true>>\nendobj\n";
    const size_t stm = doc.size();
    std::string entry = "\x01";
    for (int shift = 24; shift >= 0; shift -= 8) entry += char((obj >> shift) & 0xFF);
    entry += '\0';
    doc +=
        "100 0 obj\n<</Type/XRef/Size 101/W[1 4 1]/Index[99 1]/Length 6>>\nstream\n" + entry + "\nendstream\nendobj\n";
    const size_t table = doc.size();
    const size_t rootAt = doc.rfind("/Root ");
    doc += "xref\n100 1\n" + std::string(10 - std::to_string(stm).size(), '0') + std::to_string(stm) +
           " 00000 n \ntrailer\n<</Size 101" + doc.substr(rootAt, doc.find(" R", rootAt + 6) + 2 - rootAt) + "/Prev " +
           std::to_string(prev) + "/XRefStm " + std::to_string(stm) + ">>\nstartxref\n" + std::to_string(table) +
           "\n%%EOF\n";
    dir.write("chain.pdf", doc);
    ASSERT_EQ(runTool("qpdf --check " + dir.file("chain.pdf") + " >/dev/null 2>&1").status, 0);
    lvtest::RecordingLog log;
    _lvPdf pdf;
    ASSERT_TRUE(loadInto(pdf, doc, "", log)) << log.all();
    // Every object qpdf reads: the update's, the first table's and the
    // first stream's.
    for (const pdftest::XrefEntry& e : pdftest::qpdfXref(dir.file("chain.pdf"))) {
        _lvPdfObjHolder o(pdf.fetchPdfObject(e.num, e.compressed ? 0 : e.gen, log));
        EXPECT_TRUE(o) << e.num << "\n" << log.all();
    }
}

// An encrypted document whose key is not at hand is not written: its new
// objects would go out in clear.
TEST(PdfWriter, EncryptedWithoutKeyIsRefused) {
    TempDir dir;
    ASSERT_EQ(runTool("qpdf --encrypt user owner 256 -- " + kFeatures + " " + dir.file("enc.pdf")).status, 0);
    lvtest::RecordingLog log;
    PdfPtr pdf(ClsPdf::createNewCls());
    ASSERT_TRUE(loadInto(pdf->engine(), pdftest::readFile(dir.file("enc.pdf")), "user", log)) << log.all();
    pdf->engine().m_writeCrypt.clearPdfEncryption();
    DataBuffer out;
    EXPECT_FALSE(pdf->writeIncrementalUpdate(out, log));
    EXPECT_FALSE(pdf->writeConsolidated(0, out, log));
    EXPECT_TRUE(log.hasError("its key is not known")) << log.all();
}

}  // namespace

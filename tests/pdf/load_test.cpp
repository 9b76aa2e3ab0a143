// Loading whole documents: the header, the cross-reference chain in its
// forms (tables, streams, incremental updates, hybrid files), the fetch by
// number, and hostile chains. Every object fetched through the engine's own
// cross-reference data must equal what qpdf reads from the same file.
#include <gtest/gtest.h>

#include <string>

#include "PdfTestSupport.h"
#include "TestPaths.h"

using pdftest::bytes;
using pdftest::str;

namespace {

const std::string kFeatures = std::string(LV_TEST_DATA_DIR) + "/pdf/features.pdf";

// The bytes go in by count, so a NUL inside a stream doesn't cut the document short.
bool load(_lvPdf& pdf, const std::string& text, LogBase& log) {
    DataBuffer db;
    db.append(text.data(), uint32_t(text.size()));
    return pdf.initFromBuffer(db, log);
}

// A file of the given objects with a classic table, optionally as an
// update of an earlier file (its startxref offset).
std::string withTable(const std::string& before, const std::vector<std::pair<unsigned, std::string>>& objects,
                      const std::string& trailerExtra, long prev = -1) {
    // An update is appended behind the earlier bytes, so the offsets in the older section stay
    // right.
    std::string out = before.empty() ? "%PDF-1.7\n" : before;
    std::vector<std::pair<unsigned, size_t>> offsets;
    for (const auto& o : objects) {
        // The offset is taken before the object is appended and so points at its "N 0 obj".
        offsets.emplace_back(o.first, out.size());
        out += std::to_string(o.first) + " 0 obj\n" + o.second + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n";
    // The free entry that heads object 0 belongs to the first section; an update lists just the
    // objects it changes.
    if (before.empty()) out += "0 1\n0000000000 65535 f \n";
    for (const auto& o : offsets) {
        char line[32];
        // An entry is exactly 20 bytes: 10 digits, blank, 5 digits, blank, n, blank and newline.
        // Readers may find entries by multiplying, so the width must not change.
        snprintf(line, sizeof line, "%010zu 00000 n \n", o.second);
        // Each object gets a subsection of one entry, so the numbers needn't follow one another.
        out += std::to_string(o.first) + " 1\n" + line;
    }
    // /Size and /Root are fixed: object numbers have to stay below 20, and object 1 has to be the
    // catalog, here or in the earlier file. A negative prev leaves /Prev out, while 0 is written.
    out += "trailer\n<</Size 20 /Root 1 0 R" + trailerExtra + (prev >= 0 ? " /Prev " + std::to_string(prev) : "") +
           ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The last startxref is the one of the newest section. Adding 10 skips the word and its newline,
// and stoul stops at the line end behind the digits.
size_t lastStartxref(const std::string& file) {
    const size_t at = file.rfind("startxref");
    return std::stoul(file.substr(at + 10));
}

class PdfLoadAgainstQpdf : public ::testing::TestWithParam<const char*> {};

TEST_P(PdfLoadAgainstQpdf, EveryObjectAgrees) {
    TempDir dir;
    const std::string path = dir.file("variant.pdf");
    std::string cmd = GetParam();
    // Each pass replaces one placeholder with a quoted path until none is left. A path that itself
    // held the placeholder would keep the loop going.
    for (size_t at; (at = cmd.find("%s")) != std::string::npos;) cmd.replace(at, 2, "'" + kFeatures + "'");
    for (size_t at; (at = cmd.find("%o")) != std::string::npos;) cmd.replace(at, 2, "'" + path + "'");
    runTool(cmd + " >/dev/null 2>&1");
    _lvPdf pdf;
    lvtest::RecordingLog log;
    DataBuffer db;
    const std::string text = pdftest::readFile(path);
    db.append(text.data(), uint32_t(text.size()));
    ASSERT_TRUE(pdf.initFromBuffer(db, log)) << log.all();
    // The engine works from the buffer while qpdf reads the same file from disk; the verdict
    // begins with "OK " when the two agree.
    const std::string verdict = pdftest::compareWithQpdf(pdf, path, dir.path(), log, true);
    EXPECT_EQ(verdict.substr(0, 3), "OK ") << GetParam() << "\n" << verdict;
}

// Each command gives the same content another layout: the file as it is, classic tables, object
// streams with cross-reference streams, a linearized file with its cross-reference data in two
// parts, and the output of two other writers. %s is the input and %o the output.
INSTANTIATE_TEST_SUITE_P(Writers, PdfLoadAgainstQpdf,
                         ::testing::Values("cp %s %o", "qpdf --object-streams=disable %s %o",
                                           "qpdf --object-streams=generate %s %o",
                                           "qpdf --linearize --object-streams=generate %s %o", "mutool clean -gg %s %o",
                                           "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=%o %s"));

// A hybrid file: a classic table lists the uncompressed objects and names,
// with /XRefStm, the cross-reference stream that lists the compressed ones.
TEST(PdfLoad, HybridFile) {
    TempDir dir;
    const std::string streams = dir.file("streams.pdf"), hybrid = dir.file("hybrid.pdf");
    ASSERT_EQ(runTool("qpdf --object-streams=generate '" + kFeatures + "' '" + streams + "'").status, 0);
    std::string file = pdftest::readFile(streams);
    // In this file startxref leads to the cross-reference stream, and the offset is kept for
    // /XRefStm below.
    const size_t xrefStm = lastStartxref(file);
    std::string table = "xref\n";
    bool anyCompressed = false;
    for (const pdftest::XrefEntry& e : pdftest::qpdfXref(streams)) {
        anyCompressed |= e.compressed;
        // A compressed object has a stream number and an index instead of a byte offset, so a
        // classic table can't list it.
        if (e.compressed) continue;
        char line[32];
        snprintf(line, sizeof line, "%010u 00000 n \n", e.offsetOrStream);
        table += std::to_string(e.num) + " 1\n" + line;
    }
    // Without a compressed object the test would pass even if /XRefStm were ignored.
    ASSERT_TRUE(anyCompressed);
    // The table is appended, which leaves the offsets it lists unchanged. The new trailer has no
    // /Prev, so the compressed objects can be reached through /XRefStm alone.
    const size_t at = file.size();
    file += table + "trailer\n<</Size 30 /Root 1 0 R /XRefStm " + std::to_string(xrefStm) + ">>\nstartxref\n" +
            std::to_string(at) + "\n%%EOF\n";
    pdftest::writeFile(hybrid, file);
    _lvPdf pdf;
    lvtest::RecordingLog log;
    ASSERT_TRUE(load(pdf, file, log)) << log.all();
    // The objects are those of the file it was made from.
    const std::string verdict = pdftest::compareWithQpdf(pdf, streams, dir.path(), log, true);
    EXPECT_EQ(verdict.substr(0, 3), "OK ") << verdict;
}

TEST(PdfLoad, HeaderAndTrailer) {
    // One engine object takes the loads of this test one after another, so each load has to
    // replace the state of the one before.
    _lvPdf pdf;
    lvtest::RecordingLog log;
    const std::string base = withTable("", {{1, "<</Type/Catalog>>"}}, " /ID [(abc)(def)]");
    ASSERT_TRUE(load(pdf, base, log)) << log.all();
    EXPECT_EQ(str(pdf.m_fileId1), "abc");
    EXPECT_EQ(str(pdf.m_fileId2), "def");
    EXPECT_EQ(pdf.m_pdfMinorVersion, 7u);
    _lvPdfObjHolder root(pdf.getTrailerIndirectObject("/Root", log));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->m_kind, kPdfDict);

    std::string v2 = withTable("", {{1, "<<>>"}}, " /ID [<0102><0304>]");
    // "2.0" replaces "1.7" behind "%PDF-". Both are 3 bytes, so the offsets in the table still
    // hold.
    v2.replace(5, 3, "2.0");
    ASSERT_TRUE(load(pdf, v2, log));
    EXPECT_EQ(pdf.m_pdfMajorVersion, 2u);
    EXPECT_EQ(pdf.m_pdfMinorVersion, 0u);
    // The ID is kept as decoded bytes, not as written: <0102> becomes the two bytes 01 and 02.
    EXPECT_EQ(toHex(str(pdf.m_fileId1)), "0102");
    // Nothing of the first document stays.
    _lvPdfObjHolder gone(pdf.fetchPdfObject(2, 0, log));
    EXPECT_FALSE(gone);

    lvtest::RecordingLog bad;
    // The header has to start at byte 0; a single blank before it is enough for a refusal.
    EXPECT_FALSE(load(pdf, " " + base, bad));
    EXPECT_TRUE(bad.hasError("PDF does not begin with %PDF-"));
}

TEST(PdfLoad, UpdatesAndHostileChains) {
    const std::string base = withTable("", {{1, "<</Type/Catalog/V 1>>"}, {2, "(old)"}}, "");
    // /Prev gets the offset of the base table, so the chain runs from the update to the base, and
    // the newer entry for object 2 must win.
    const std::string updated = withTable(base, {{2, "(new)"}}, "", long(lastStartxref(base)));
    _lvPdf pdf;
    lvtest::RecordingLog log;
    ASSERT_TRUE(load(pdf, updated, log)) << log.all();
    _lvPdfObjHolder two(pdf.fetchPdfObject(2, 0, log));
    ASSERT_TRUE(two);
    DataBuffer b;
    two->getStringValueBytes(pdf, b, log);
    EXPECT_EQ(str(b), "new");
    _lvPdfObjHolder one(pdf.fetchPdfObject(1, 0, log));  // from the older section
    ASSERT_TRUE(one);

    struct Hostile {
        const char* name;
        std::string file;
        // The pdfParseError number the log must contain, so that a file refused for some other
        // reason doesn't pass.
        const char* code;
    };
    std::string loop = withTable(base, {{2, "(x)"}}, "", 0);
    // The file is first built with /Prev 0 and then pointed at its own table. The longer number
    // moves nothing that matters: the trailer lies behind the table, whose offset stays the same.
    loop.replace(loop.find("/Prev 0"), 7, "/Prev " + std::to_string(lastStartxref(loop)));
    std::string huge = base;
    // The subsection "0 1" now claims 2147483648 entries, one more than a signed 32-bit integer
    // holds, with a handful of lines behind it.
    huge.replace(huge.find("0 1\n"), 4, "0 2147483648\n");
    // Reading stream 3 needs its length, and the length is object 3 again.
    const std::string selfLength =
        withTable("", {{1, "<</Type/Catalog>>"}, {3, "<</Length 3 0 R>>\nstream\nabc\nendstream"}}, "");
    std::string wrongNum = base;
    // The table still leads to this offset for object 2, but the object found there calls itself
    // 9. Both texts are 7 bytes, so nothing moves.
    wrongNum.replace(wrongNum.find("2 0 obj"), 7, "9 0 obj");
    std::string pastEnd = base;
    // Just the digits after the last startxref are exchanged; 99999999 is far beyond the size of
    // the file.
    pastEnd.replace(pastEnd.rfind("startxref\n") + 10, std::to_string(lastStartxref(base)).size(), "99999999");
    const Hostile cases[] = {
        {"prev loop", loop, "110"}, {"huge count", huge, "206"}, {"offset past the end", pastEnd, "104"}};
    for (const Hostile& h : cases) {
        _lvPdf p;
        lvtest::RecordingLog rec;
        EXPECT_FALSE(load(p, h.file, rec)) << h.name;
        EXPECT_NE(rec.all().find(std::string("pdfParseError=") + h.code), std::string::npos) << h.name << rec.all();
    }
    // Loads, but the broken object is a logged failure.
    for (auto c : {std::make_pair(selfLength, "8850"), std::make_pair(wrongNum, "8842")}) {
        _lvPdf p;
        lvtest::RecordingLog rec;
        // The damage lies in an object and not in the chain, so it shows when that object is
        // fetched.
        ASSERT_TRUE(load(p, c.first, rec)) << rec.all();
        // 8850 belongs to the stream that is its own length, object 3; 8842 to the renumbered
        // object 2.
        const unsigned num = c.second == std::string("8850") ? 3 : 2;
        _lvPdfObjHolder obj(p.fetchPdfObject(num, 0, rec));
        EXPECT_FALSE(obj) << c.second;
        EXPECT_NE(rec.all().find(std::string("pdfParseError=") + c.second), std::string::npos) << rec.all();
    }
}

// A cross-reference stream that places object 4 inside object stream 4.
TEST(PdfLoad, ObjectStreamInsideItself) {
    std::string file = "%PDF-1.7\n";
    const size_t one = file.size();
    file += "1 0 obj <</Type/Catalog>> endobj\n";
    const size_t nine = file.size();
    std::string entries;
    // Writes one entry of 1 + 4 + 2 bytes, high byte first, as /W[1 4 2] below declares. The
    // offset 9 of object 1, for example, becomes 00 00 00 09.
    auto entry = [&](int type, uint32_t second, uint16_t third) {
        entries += char(type);
        for (int shift = 24; shift >= 0; shift -= 8) entries += char(second >> shift);
        entries += char(third >> 8);
        entries += char(third);
    };
    // There is no /Index, so the position of an entry is its object number: the ten calls have to
    // stay in the order 0 to 9 to match /Size 10.
    entry(0, 0, 65535);
    entry(1, uint32_t(one), 0);
    entry(0, 0, 0);
    entry(0, 0, 0);
    // Type 2 means compressed: object 4 is said to be the entry with index 0 of object stream 4.
    entry(2, 4, 0);
    for (int i = 5; i < 9; ++i) entry(0, 0, 0);
    // The cross-reference stream lists itself as object 9, at the offset startxref also names.
    entry(1, uint32_t(nine), 0);
    file += "9 0 obj <</Type/XRef/Size 10/W[1 4 2]/Root 1 0 R/Length " + std::to_string(entries.size()) +
            ">>\nstream\n" + entries + "\nendstream\nendobj\nstartxref\n" + std::to_string(nine) + "\n%%EOF\n";
    _lvPdf pdf;
    lvtest::RecordingLog log;
    // Loading needs the catalog and the cross-reference stream, not object 4, so the circle does
    // no harm yet.
    ASSERT_TRUE(load(pdf, file, log)) << log.all();
    _lvPdfObjHolder root(pdf.getTrailerIndirectObject("/Root", log));
    EXPECT_TRUE(root);
    // To get object 4 the engine needs object stream 4, which is object 4 again. The fetch has to
    // end in a logged error and not in endless recursion.
    _lvPdfObjHolder self(pdf.fetchPdfObject(4, 0, log));
    EXPECT_FALSE(self);
    EXPECT_NE(log.all().find("pdfParseError=8850"), std::string::npos) << log.all();
}

}  // namespace

namespace {

// Documents encrypted by qpdf, opened with the user password, with the
// owner password alone, and refused with a wrong one; every object then
// equals what qpdf reads with the user password.
struct Encryption {
    // Becomes the suffix of the test's name, where letters, digits and underscores are allowed.
    const char* name;
    const char* args;  // qpdf's --encrypt arguments after the passwords
};

class PdfEncryptedLoad : public ::testing::TestWithParam<Encryption> {};

TEST_P(PdfEncryptedLoad, OpensWithEitherPasswordOnly) {
    TempDir dir;
    const std::string path = dir.file("enc.pdf");
    // The user password is "usr" and the owner password "own". qpdf wants --allow-weak-crypto
    // before it writes the RC4 variants.
    ASSERT_EQ(runTool(std::string("qpdf --allow-weak-crypto --object-streams=generate --encrypt usr own ") +
                      GetParam().args + " -- '" + kFeatures + "' '" + path + "' 2>&1")
                  .status,
              0);
    const std::string file = pdftest::readFile(path);
    struct Try {
        const char* user;
        const char* owner;
        // One right password is enough, even beside a wrong one. Leaving both empty fails because
        // the user password isn't empty.
        bool opens;
    } tries[] = {{"usr", "", true}, {"", "own", true}, {"usr", "wrong", true}, {"wrong", "", false}, {"", "", false}};
    for (const Try& t : tries) {
        _lvPdf pdf;
        // The passwords have to be in place before the load, which decides whether the document
        // opens.
        pdf.m_readCrypt.m_userPassword.append(t.user);
        pdf.m_readCrypt.m_ownerPassword.append(t.owner);
        lvtest::RecordingLog log;
        const bool opened = load(pdf, file, log);
        ASSERT_EQ(opened, t.opens) << GetParam().name << " user=" << t.user << " owner=" << t.owner << "\n"
                                   << log.all().substr(0, 4000);
        if (!opened) {
            EXPECT_TRUE(log.hasError("The password is not correct: the document cannot be decrypted."));
            continue;
        }
        // qpdf gets the user password in each round, also when the engine opened the file with the
        // owner's, so both ways in must give the same objects.
        const std::string verdict = pdftest::compareWithQpdf(pdf, path, dir.path(), log, true, "usr");
        EXPECT_EQ(verdict.substr(0, 3), "OK ") << GetParam().name << " user=" << t.user << "\n" << verdict;
    }
}

INSTANTIATE_TEST_SUITE_P(Qpdf, PdfEncryptedLoad,
                         ::testing::Values(Encryption{"rc4_40", "40"}, Encryption{"rc4_128", "128 --use-aes=n"},
                                           Encryption{"aes_128", "128 --use-aes=y"}, Encryption{"aes_256", "256"}),
                         [](const ::testing::TestParamInfo<Encryption>& info) { return std::string(info.param.name); });

}  // namespace

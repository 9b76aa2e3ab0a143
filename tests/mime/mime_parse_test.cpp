// The parser and writer against python3's email package: the test_email
// corpus and our own fixtures parse to the same tree, what we write parses
// in python to the same tree, and hostile input stays bounded.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MimeOracle.h"
#include "core/DataBuffer.h"
#include "mime/MimeMessage2.h"
#include "core/LogBase.h"

namespace {

// If this directory is absent, corpusFiles returns an empty list, and the size check in the corpus
// test turns that into a failure.
const char* const kCorpusDir = "/usr/lib/python3.11/test/test_email/data";

// Binary mode keeps CR and LF as they are on disk, which the line end tests depend on. A file that
// cannot be opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The message is an out parameter because ASSERT_TRUE needs a function returning void. A failed
// assertion leaves only this helper: the calling test is marked failed but runs on with whatever m
// then holds.
void parseBytes(MimeMessage2& m, const std::string& bytes) {
    DataBuffer db;
    db.append(bytes.data(), static_cast<unsigned>(bytes.size()));
    LogNull log;
    ASSERT_TRUE(m.loadMimeCompleteDb(db, log));
}

// EXPECT_TRUE is used here because ASSERT_TRUE cannot stand in a function that returns a value.
// The string is built from pointer and size, so zero bytes in the output do not cut it short.
std::string written(MimeMessage2& m) {
    DataBuffer out;
    LogNull log;
    EXPECT_TRUE(m.getMimeTextDb(out, false, log));
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

// readdir gives no fixed order, so the paths are sorted to keep reports comparable between runs.
// The rfind call with position 0 can match only at the start, which makes it a prefix test.
std::vector<std::string> corpusFiles() {
    std::vector<std::string> files;
    if (DIR* d = opendir(kCorpusDir)) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.rfind("msg_", 0) == 0 && n.size() > 4 && n.substr(n.size() - 4) == ".txt")
                files.push_back(std::string(kCorpusDir) + "/" + n);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Gives the longest line without its line end. The loop runs one step past the last byte so that a
// final line without LF counts too. For "ab\r\ncde" the LF at index 3 gives 3, less one for the
// CR, and the end at index 7 gives 7 - 4 = 3, so the result is 3.
size_t maxLineLength(const std::string& text) {
    size_t longest = 0, start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == '\n') {
            size_t len = i - start;
            // Testing len first keeps text[i - 1] from being read at i = 0 and leaves the length
            // of an empty line at zero instead of wrapping around.
            if (len && text[i - 1] == '\r') --len;
            longest = std::max(longest, len);
            start = i + 1;
        }
    return longest;
}

}  // namespace

// Messages that python reads another way on purpose, each for a reason of
// its own: the parser here is forgiving where python reports a defect.
const char* const kReadDifferently[] = {
    "msg_15.txt",  // a nested multipart reuses its parent's boundary
    "msg_19.txt",  // no header at all: the first lines are taken as one
    "msg_24.txt",  // an empty part (four bytes or less) is skipped
    "msg_35.txt",  // no blank line: the whole text is a header
    "msg_38.txt",  // a part without header, and one of four bytes or less
    "msg_39.txt",  // nested multiparts reuse their parent's boundary
};

// Compares only the end of the path, so the directory does not matter. The size test must come
// first: without it the subtraction would wrap for a short path, and compare would throw on the
// position.
bool readsDifferently(const std::string& path) {
    for (const char* n : kReadDifferently)
        if (path.size() >= strlen(n) && path.compare(path.size() - strlen(n), std::string::npos, n) == 0) return true;
    return false;
}

// Three trees are held against python's reading of the original file: our parse of it, python's
// parse of what we write, and our parse of what python writes. Differences are collected in one
// string, so a single run names every file that disagrees.
TEST(MimeParse, CorpusParsesLikePython) {
    const auto files = corpusFiles();
    // With an empty list the loop would compare nothing and the test would pass, so the number of
    // files is checked first.
    ASSERT_GT(files.size(), 40u) << "libpython3.11-testsuite is not installed";
    std::string report;
    for (const auto& path : files) {
        if (readsDifferently(path)) continue;
        MimeMessage2 m;
        parseBytes(m, readFile(path));
        const std::string theirs = oracle("structure " + path);
        const std::string ours = structureOf(m);
        if (ours != theirs) report += path + "\n--- ours\n" + ours + "--- python\n" + theirs;

        // What we write back, python reads to the same tree.
        TempDir dir;
        dir.write("w.eml", written(m));
        const std::string again = oracle("structure " + dir.file("w.eml"));
        // Both trees in this entry come from python: the one under "ours" is its reading of our
        // output, the other its reading of the original file.
        if (again != theirs) report += path + " written\n--- ours\n" + again + "--- python\n" + theirs;

        // What python's generator writes, we read to the same tree.
        oracle("roundtrip " + path + " " + dir.file("p.eml"));
        MimeMessage2 generated;
        parseBytes(generated, readFile(dir.file("p.eml")));
        const std::string fromPython = structureOf(generated);
        if (fromPython != theirs) report += path + " generated\n--- ours\n" + fromPython + "--- python\n" + theirs;
    }
    EXPECT_EQ(report, "");
}

TEST(MimeParse, FixtureParsesLikePythonAndRoundTrips) {
    const std::string path = mimeDataPath("nested.eml");
    MimeMessage2 m;
    parseBytes(m, readFile(path));
    const std::string theirs = oracle("structure " + path);
    EXPECT_EQ(structureOf(m), theirs);

    // What we write, python reads to the same tree.
    TempDir dir;
    const std::string out = dir.path() + "/ours.eml";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the oracle opens it. A named stream would have to be closed first.
    std::ofstream(out, std::ios::binary) << written(m);
    EXPECT_EQ(oracle("structure " + out), theirs);

    // And what python's generator writes, we read to the same tree.
    const std::string py = dir.path() + "/python.eml";
    oracle("roundtrip " + path + " " + py);
    MimeMessage2 again;
    parseBytes(again, readFile(py));
    EXPECT_EQ(structureOf(again), theirs);

    // The name is read from the file we wrote, so it has to survive both our parser and our
    // writer. The bytes c3 a9 are the UTF-8 form of e with an acute accent.
    EXPECT_EQ(oracle("filename " + out), "r\xc3\xa9sum\xc3\xa9.bin\n");
}

TEST(MimeParse, DelimiterWithTransportPaddingSplitsLikePython) {
    // RFC 2046 section 5.1.1: white space may follow the boundary on its
    // line. The first delimiter is plain, the later ones padded, so that
    // both forms must be recognised in one body.
    const std::string crlf =
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
        "preamble\r\n--b1\r\nContent-Type: text/plain\r\n\r\nfirst part\r\n"
        "--b1 \t \r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "AAECAw==\r\n--b1\t\r\nContent-Type: text/html\r\n\r\n<p>third</p>\r\n--b1-- \r\nepilogue\r\n";
    // Dropping every CR gives the same message with bare LF line ends, so the padded delimiters
    // are tried in both forms.
    std::string lf;
    for (char ch : crlf)
        if (ch != '\r') lf += ch;
    for (const std::string& text : {crlf, lf}) {
        TempDir dir;
        dir.write("m.eml", text);
        const std::string theirs = oracle("structure " + dir.file("m.eml"));
        // The octet-stream part follows a padded delimiter, so finding it shows that python did
        // split there. Without this check, two trees that both missed the part would still compare
        // equal.
        ASSERT_NE(theirs.find("application/octet-stream"), std::string::npos) << theirs;
        MimeMessage2 m;
        parseBytes(m, text);
        EXPECT_EQ(structureOf(m), theirs);
        dir.write("w.eml", written(m));
        EXPECT_EQ(oracle("structure " + dir.file("w.eml")), theirs);
    }
}

TEST(MimeParse, LineEndFormsGiveOneTree) {
    std::string crlf = readFile(mimeDataPath("nested.eml"));
    std::string lf, cr;
    // Each CRLF pair becomes a single LF in one copy and a single CR in the other, and the extra
    // increment steps over the LF of the pair. Other bytes go to both copies unchanged.
    for (size_t i = 0; i < crlf.size(); ++i) {
        if (crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n') {
            lf += '\n';
            cr += '\r';
            ++i;
        } else {
            lf += crlf[i];
            cr += crlf[i];
        }
    }
    MimeMessage2 a, b, c, d;
    parseBytes(a, crlf);
    parseBytes(b, lf);
    // The LF text is loaded through both entry points, as a DataBuffer above and as a StringBuffer
    // here. The text with bare CR goes through the StringBuffer one only.
    StringBuffer text, crText;
    text.appendN(lf.data(), static_cast<unsigned>(lf.size()));
    crText.appendN(cr.data(), static_cast<unsigned>(cr.size()));
    LogNull log;
    ASSERT_TRUE(c.loadMimeComplete(text, log, false));
    ASSERT_TRUE(d.loadMimeComplete(crText, log, false));
    // The CRLF parse is the yardstick here, not python: the test shows that the forms agree with
    // each other.
    const std::string expected = structureOf(a);
    EXPECT_EQ(structureOf(b), expected);
    EXPECT_EQ(structureOf(c), expected);
    EXPECT_EQ(structureOf(d), expected);
}

TEST(MimeParse, WrittenMessageKeepsTheLineLimit) {
    MimeMessage2 m;
    LogNull log;
    std::string subject;
    // The words offer plenty of spaces to fold at, while the run of 3000 letters added next has
    // none and is longer than a whole line may be. The writer has to cope with both in one field.
    for (int i = 0; i < 300; ++i) subject += "word" + std::to_string(i) + " ";
    subject += std::string(3000, 'x');
    m.addHeaderFieldUtf8("Subject", subject.c_str(), false, log);
    m.addHeaderFieldUtf8("X-Long", std::string(2500, 'y').c_str(), false, log);
    m.setContentType("text/plain", true, log);
    StringBuffer body("hello");
    m.setBodyFromPlainText(body, log);
    const std::string text = written(m);
    // The limit of 998 leaves out the CRLF, which is why maxLineLength does not count it.
    EXPECT_LE(maxLineLength(text), 998u);

    TempDir dir;
    const std::string out = dir.path() + "/long.eml";
    std::ofstream(out, std::ios::binary) << text;
    std::string trimmed = subject;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    // Keeping lines short is not enough: python must read back the very same subject, so breaking
    // up the long run may neither add nor lose a character.
    EXPECT_EQ(oracle("parsedheader " + out + " Subject"), "Subject|" + trimmed + "\n");
}

TEST(MimeParse, SignedFirstPartKeepsItsBytes) {
    // The part uses bare LF inside a message with CRLF, so any tidying of line ends would show up
    // as changed bytes.
    const std::string first = "Content-Type: text/plain\n\nsigned line one\nline two";
    const std::string msg =
        "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha-256; "
        "boundary=\"sig\"\r\n\r\n--sig\r\n" +
        first +
        "\r\n--sig\r\nContent-Type: application/pkcs7-signature\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "AAEC\r\n--sig--\r\n";
    MimeMessage2 m;
    parseBytes(m, msg);
    ASSERT_EQ(m.getNumParts(), 2);
    // The expected bytes stop after "line two": the CRLF before the next delimiter belongs to the
    // delimiter, not to the signed part.
    const DataBuffer& signedData = m.getPart(0)->getSignedData();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(signedData.getData2()), signedData.getSize()), first);
    LogNull log;
    // The part is changed after parsing, yet the output must still hold the original bytes between
    // the delimiters. Writing it anew from its header fields would break the signature over it.
    m.getPart(0)->addReplaceHeaderFieldUtf8("X-Changed", "yes", log);
    EXPECT_NE(written(m).find("--sig\r\n" + first + "\r\n--sig\r\n"), std::string::npos);
}

TEST(MimeParse, HostileMessagesStayBounded) {
    // The parts field is the number of direct children of the top entity, not of all entities in
    // the tree.
    struct Case {
        const char* name;
        std::string text;
        int parts;
    };
    std::string deep, closing;
    // Each round opens a multipart inside the one before, with its own boundary from b0 to b9999,
    // and none of them is ever closed.
    for (int i = 0; i < 10000; ++i)
        deep += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" +
                std::to_string(i) + "\r\n";
    deep += "Content-Type: text/plain\r\n\r\nleaf\r\n";
    // The part holding just "ab" is not counted, so that message gives 1 and not 2, and the text
    // after a closing delimiter adds no part. The unterminated case must stay first, since it is
    // looked up by index below.
    const Case cases[] = {
        {"unterminated",
         "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n\r\nfirst part\r\n--x\r\n\r\nruns to the end", 2},
        {"missing boundary line", "Content-Type: multipart/mixed; boundary=x\r\n\r\nno delimiter at all\r\n", 0},
        {"no boundary parameter", "Content-Type: multipart/mixed\r\n\r\n--x\r\n\r\nbody\r\n--x--\r\n", 0},
        {"text after closing",
         "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n\r\npart one\r\n--x--\r\nepilogue", 1},
        {"tiny part skipped",
         "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n\r\nab\r\n--x\r\n\r\nlonger part\r\n--x--\r\n", 1},
        {"one trailing space", "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x \r\n\r\npart one\r\n--x--\r\n", 1},
        {"deep nesting", deep, 1},
    };
    for (const auto& c : cases) {
        MimeMessage2 m;
        parseBytes(m, c.text);
        EXPECT_EQ(m.getNumParts(), c.parts) << c.name;
        int depth = 0;
        // Follows the first child down to an entity without parts. For the deep message this shows
        // that nesting stops near kMaxDepth, far short of the 10000 levels in the text.
        for (const MimeMessage2* p = &m; p->getNumParts(); p = p->getPart(0)) ++depth;
        EXPECT_LE(depth, MimeMessage2::kMaxDepth + 1) << c.name;
        DataBuffer out;
        LogNull log;
        // Malformed input must leave a tree that can still be written, not merely one that was
        // parsed.
        EXPECT_TRUE(m.getMimeTextDb(out, false, log)) << c.name;
    }
    MimeMessage2 last;
    parseBytes(last, cases[0].text);
    ASSERT_EQ(last.getNumParts(), 2);
    // A part that no delimiter ends must keep everything up to the end of the input.
    EXPECT_EQ(bodyDigest(last.getPart(1)->getMimeBodyDb()), bodyDigest([] {
                  DataBuffer d;
                  d.appendStr("runs to the end");
                  return d;
              }()));
}

TEST(MimeParse, HeaderOnlyInput) {
    MimeMessage2 m;
    // There is neither a blank line nor a line end after the last field, and both fields must
    // still be counted.
    parseBytes(m, "Subject: only\r\nX-A: b");
    EXPECT_EQ(m.getNumHeaderFields(), 2);
    EXPECT_EQ(m.getMimeBodyDb().getSize(), 0u);

    // The five bytes of "X-A: " push the text just over kMaxHeaderOnly. With no blank line to end
    // the header, it has to be refused.
    std::string huge = "X-A: " + std::string(MimeMessage2::kMaxHeaderOnly, 'a');
    // The load is called directly because parseBytes would report the expected refusal as a
    // failure.
    DataBuffer db;
    db.append(huge.data(), static_cast<unsigned>(huge.size()));
    LogNull log;
    EXPECT_FALSE(m.loadMimeCompleteDb(db, log));
}

TEST(MimeParse, MboxLineAndCharsets) {
    MimeMessage2 m;
    parseBytes(m,
               "From sender@example.com Sat Dec 19 10:00:00 2026\r\nSubject: s\r\n"
               "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\ncaf\xe9");
    // The three are Subject, Content-Type and Content-Transfer-Encoding; the leading "From " line
    // is not taken as a field.
    EXPECT_EQ(m.getNumHeaderFields(), 3);
    const DataBuffer& body = m.getMimeBodyDb();
    // The body is held as UTF-8, so the Latin-1 byte e9 is stored as c3 a9. The check after it
    // shows that writing turns it back into e9.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.getData2()), body.getSize()), "caf\xc3\xa9");
    EXPECT_NE(written(m).find("\r\n\r\ncaf\xe9"), std::string::npos);

    MimeMessage2 qp;
    parseBytes(
        qp,
        "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n=93quoted=94");
    // Bytes 93 and 94 are control codes in iso-8859-1 but curly quotes in windows-1252, so the
    // body overrides the charset the header names.
    EXPECT_STREQ(qp.getCharset(), "windows-1252");

    MimeMessage2 html;
    parseBytes(html,
               "Content-Type: text/html\r\n\r\n<html><head><meta http-equiv=\"Content-Type\" "
               "content=\"text/html; charset=iso-8859-2\"></head><body>\xb1</body></html>");
    // The header names no charset, so it has to come from the meta tag. Byte b1 in iso-8859-2 is
    // U+0105, which is c4 85 in UTF-8.
    EXPECT_STREQ(html.getCharset(), "iso-8859-2");
    const DataBuffer& hb = html.getMimeBodyDb();
    EXPECT_NE(std::string(reinterpret_cast<const char*>(hb.getData2()), hb.getSize()).find("\xc4\x85"),
              std::string::npos);

    MimeMessage2 bin;
    parseBytes(bin, "Content-Type: application/octet-stream; charset=utf-8\r\n\r\nxyz");
    // For a type that is not text the charset parameter sets no code page, yet it must stay in the
    // header field.
    EXPECT_EQ(bin.getCharsetCodePage(), 0);
    StringBuffer ct;
    LogNull log;
    bin.getHeaderFieldUtf8("Content-Type", ct, log);
    EXPECT_NE(std::string(ct.getString()).find("charset=utf-8"), std::string::npos);
}

TEST(MimeParse, PartsExtractInsideTheDirectory) {
    const std::string msg =
        "Content-Type: multipart/mixed; boundary=x\r\n\r\n"
        "--x\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
        "filename=\"../../escape.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\n"
        "--x\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Disposition: attachment; filename=\"..\"\r\n"
        "\r\ncaf\xe9\r\n--x--\r\n";
    MimeMessage2 m;
    parseBytes(m, msg);
    TempDir dir;
    ExtPtrArraySb paths;
    LogNull log;
    m.extractPartsToFiles(paths, dir.path().c_str(), log);
    ASSERT_EQ(paths.getSize(), 2);
    // Only the last component of "../../escape.bin" is used, which keeps the file in the target
    // directory.
    EXPECT_EQ(std::string(paths.strAt(0)), dir.file("escape.bin"));
    // The length is given because the expected data starts with a zero byte, where a plain literal
    // would end.
    EXPECT_EQ(dir.read("escape.bin"), std::string("\x00\x01\x02", 3));
    // The name ".." leaves nothing to use as a file name, so the second part gets a generated one.
    EXPECT_EQ(std::string(paths.strAt(1)), dir.file("part_2.dat"));
    // The file holds the byte e9 as it was sent, not the UTF-8 form the body has in memory.
    EXPECT_EQ(dir.read("part_2.dat"), "caf\xe9");
    paths.removeAllSbs();
}

TEST(MimeBody, StorageAndEncodedForms) {
    LogNull log;
    struct Case {
        const char* name;
        std::string header;
        std::string body;
        std::string stored;
    };
    // Without a charset, valid UTF-8 is kept, while a lone e9 is not valid UTF-8 and is read as
    // Latin-1. In the last case the base64 decodes to the five bytes of "hello", which cannot be
    // whole UTF-16 units, so the label is overruled.
    const Case cases[] = {
        {"8bit utf-8 without charset", "Content-Transfer-Encoding: 8bit", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"8bit latin-1 without charset", "Content-Transfer-Encoding: 8bit", "caf\xe9", "caf\xc3\xa9"},
        {"base64 utf-16 that is ascii",
         "Content-Type: text/plain; charset=utf-16le\r\nContent-Transfer-Encoding: base64", "aGVsbG8=", "hello"},
    };
    for (const auto& c : cases) {
        MimeMessage2 m;
        parseBytes(m, c.header + "\r\n\r\n" + c.body);
        const DataBuffer& b = m.getMimeBodyDb();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize()), c.stored) << c.name;
    }

    MimeMessage2 zero;
    zero.setContentEncoding("8bit", log);
    zero.setMimeBodyBinary2("a\0b", 3);
    DataBuffer out;
    zero.getMimeBodyEncoded2aUtf8(out, log);
    // The bytes 61 00 62 come out as the base64 "YQBi", although the encoding was set to 8bit.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), "YQBi\r\n");

    // The preamble goes before the first boundary of the top entity only.
    MimeMessage2 top;
    top.newMultipartMixed(log);
    top.setUseMmMessage(true);
    MimeMessage2* inner = MimeMessage2::createNewObject();
    inner->newMultipartAlternative(log);
    // Both multiparts have the flag set, so a writer that added the preamble at each level would
    // be caught by the second search below.
    inner->setUseMmMessage(true);
    MimeMessage2* leaf = MimeMessage2::createNewObject();
    StringBuffer text("hi");
    leaf->setBodyFromPlainText(text, log);
    inner->addPart(leaf);
    top.addPart(inner);
    const std::string w = written(top);
    const size_t first = w.find("This is a multi-part message in MIME format.\r\n\r\n--");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(w.find("This is a multi-part", first + 1), std::string::npos);

    // A binary leaf goes out base64 while a string form is made, and says
    // "binary" again afterwards.
    MimeMessage2 bin;
    bin.setContentType("application/octet-stream", true, log);
    bin.setContentEncoding("binary", log);
    bin.setMimeBodyBinary2("\xff\xfe\x80", 3);
    bin.makeBinarySafeForString(log);
    // The bytes ff fe 80 are "//6A" in base64.
    EXPECT_NE(written(bin).find("\r\n\r\n//6A\r\n"), std::string::npos);
    bin.restoreBinarySafeForString(log);
    EXPECT_STREQ(bin.getContentEncoding(), "binary");
}

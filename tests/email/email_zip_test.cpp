// Zipped attachments: the archive ZipAttachments makes passes unzip -t and
// reads back in python's zipfile; UnzipAttachments unpacks what zipfile
// wrote, and a bomb or a truncated archive fails with the archive kept.
#include <gtest/gtest.h>

#include <string>

#include "EmailComponentRef.h"

namespace {

std::string attachmentName(EmailRef& e, int i) {
    XString name;
    e->GetAttachmentFilename(i, name);
    return S(name);
}

std::string attachmentBytes(EmailRef& e, int i) {
    DataBuffer bytes;
    e->GetAttachmentData(i, bytes);
    return bytesOf(bytes);
}

void addAttachment(EmailRef& e, const std::string& name, const std::string& bytes) {
    Xs n(name);
    DataBuffer data = bufferOf(bytes);
    ASSERT_TRUE(e->AddDataAttachment(n, data));
}

std::string lastError(EmailRef& e) {
    XString t;
    e->get_LastErrorText(t);
    return S(t);
}

// A zip archive python writes: the code gets `z`, a zipfile.ZipFile.
std::string pythonZip(const std::string& code) {
    TempDir dir;
    runPython("import zipfile\nz = zipfile.ZipFile('" + dir.file("a.zip") + "', 'w', zipfile.ZIP_DEFLATED)\n" + code +
              "\nz.close()\n");
    return dir.read("a.zip");
}

const char* const kEmail = "From: a@example.com\r\nTo: b@example.com\r\nSubject: files\r\n\r\nSee attached.\r\n";

TEST(EmailZip, ZipAttachmentsMakesOneArchiveToolsRead) {
    EmailRef e;
    ASSERT_TRUE(load(e, kEmail));
    Xs none("");
    ASSERT_TRUE(e->ZipAttachments(none));
    EXPECT_EQ(e->get_NumAttachments(), 0) << "nothing to zip adds no archive";

    std::string binary;
    for (int i = 0; i < 5000; ++i) binary.push_back(static_cast<char>(i * 7));
    addAttachment(e, "report.txt", "quarterly report\r\n");
    addAttachment(e, "data.bin", binary);
    addAttachment(e, "report.txt", "second copy\r\n");
    ASSERT_TRUE(e->ZipAttachments(none)) << lastError(e);
    ASSERT_EQ(e->get_NumAttachments(), 1);
    EXPECT_EQ(attachmentName(e, 0), "attach.zip");
    XString type;
    e->GetAttachmentContentType(0, type);
    EXPECT_EQ(S(type), "application/zip");
    XString body;
    e->GetPlainTextBody(body);
    EXPECT_EQ(S(body), "See attached.\r\n");

    TempDir dir;
    dir.write("a.zip", attachmentBytes(e, 0));
    const ToolResult t = runTool("unzip -t " + dir.file("a.zip") + " 2>&1");
    EXPECT_EQ(t.status, 0) << t.out;
    EXPECT_NE(t.out.find("No errors detected"), std::string::npos) << t.out;
    const std::string listed = runPython("import zipfile, hashlib\nz = zipfile.ZipFile('" + dir.file("a.zip") +
                                         "')\nfor i in z.infolist():\n"
                                         "    print(i.filename, hashlib.md5(z.read(i)).hexdigest()[:8])\n");
    const std::string expected =
        "report.txt " + toolOutput("printf 'quarterly report\\r\\n' | md5sum").substr(0, 8) + "\ndata.bin " +
        runPython("import hashlib\nprint(hashlib.md5(bytes((i * 7) % 256 for i in range(5000))).hexdigest()[:8])\n")
            .substr(0, 8) +
        "\nreport.txt " + toolOutput("printf 'second copy\\r\\n' | md5sum").substr(0, 8) + "\n";
    EXPECT_EQ(listed, expected);

    // And back: the archive gives the three files again, in order.
    ASSERT_TRUE(e->UnzipAttachments()) << lastError(e);
    ASSERT_EQ(e->get_NumAttachments(), 3);
    EXPECT_EQ(attachmentName(e, 1), "data.bin");
    EXPECT_EQ(attachmentBytes(e, 1), binary);
    EXPECT_EQ(attachmentBytes(e, 2), "second copy\r\n");
}

TEST(EmailZip, UnzipAttachmentsUnpacksOneLevel) {
    EmailRef e;
    ASSERT_TRUE(load(e, kEmail));
    const std::string inner = pythonZip("z.writestr('deep.txt', 'deep')");
    TempDir dir;
    dir.write("inner.zip", inner);
    const std::string outer = pythonZip(
        "z.writestr('docs/', '')\nz.writestr('docs/a.txt', 'alpha')\nz.writestr('empty.txt', '')\n"
        "z.write('" +
        dir.file("inner.zip") + "', 'inner.zip')");
    addAttachment(e, "keep.pdf", "%PDF-1.4");
    addAttachment(e, "FILES.ZIP", outer);
    ASSERT_TRUE(e->UnzipAttachments()) << lastError(e);
    ASSERT_EQ(e->get_NumAttachments(), 3);
    EXPECT_EQ(attachmentName(e, 0), "keep.pdf");
    EXPECT_EQ(attachmentName(e, 1), "a.txt") << "an attachment name carries no folder";
    EXPECT_EQ(attachmentBytes(e, 1), "alpha");
    EXPECT_EQ(attachmentName(e, 2), "inner.zip");
    EXPECT_EQ(attachmentBytes(e, 2), inner) << "an archive inside stays packed";
}

TEST(EmailZip, BrokenAndHostileArchivesStay) {
    // 40 MB of zeros deflate to a few kilobytes: past the ratio limit.
    const std::string bomb = pythonZip("z.writestr('zeros.bin', bytes(40 << 20))");
    const std::string good = pythonZip("z.writestr('ok.txt', 'fine')");
    const std::string truncated = good.substr(0, good.size() / 2);
    struct Case {
        const char* name;
        std::string bytes;
        const char* logged;
    };
    for (const Case& c : {Case{"bomb.zip", bomb, "compression-ratio limit"}, Case{"cut.zip", truncated, ""}}) {
        SCOPED_TRACE(c.name);
        EmailRef e;
        ASSERT_TRUE(load(e, kEmail));
        addAttachment(e, c.name, c.bytes);
        addAttachment(e, "good.zip", good);
        EXPECT_FALSE(e->UnzipAttachments());
        EXPECT_NE(lastError(e).find(c.logged), std::string::npos) << lastError(e);
        // The bad archive is kept whole; the good one is unpacked.
        ASSERT_EQ(e->get_NumAttachments(), 2);
        EXPECT_EQ(attachmentName(e, 0), c.name);
        EXPECT_EQ(attachmentBytes(e, 0), c.bytes);
        EXPECT_EQ(attachmentName(e, 1), "ok.txt");
    }
}

}  // namespace

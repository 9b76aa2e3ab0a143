// The zip component's self-extractor members: archives written behind a
// mingw-built stub, unpacked again and compared with the input tree by
// diff and with unzip's listing, the independent python reader's view of
// the stream, and zip archives kept as named resources (wrestool).
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "SfxTestStub.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "zip/ClsZip.h"
#include "TestPaths.h"

namespace {

class ZipSfx : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(buildSfxStub(m_dir));
        ASSERT_EQ(runTool("cd " + m_dir.path() +
                          " && mkdir -p in/docs/deep in/empty && printf 'hello' > in/a.txt && : > in/docs/zero.bin"
                          " && head -c 300000 /dev/urandom > in/docs/deep/r.bin && seq 1 20000 > in/docs/n.txt")
                      .status,
                  0);
        m_zip.reset(ClsZip::createNewCls());
        ASSERT_TRUE(m_zip);
        Text from(m_dir.file("in"));
        m_zip->put_AppendFromDir(from);
        Text star("*");
        ASSERT_TRUE(m_zip->AppendFiles(star, true, nullptr)) << lastError(*m_zip);
    }

    // unzip's entry names of the archive the component holds, sorted.
    std::string unzipListing() {
        Text name(m_dir.file("ref.zip"));
        m_zip->put_FileName(name);
        EXPECT_TRUE(m_zip->WriteZip(nullptr)) << lastError(*m_zip);
        return toolOutput("unzip -Z1 " + m_dir.file("ref.zip") + " | sed 's:/$::' | sort");
    }

    std::string treeListing(const std::string& dir) {
        return toolOutput("cd " + m_dir.file(dir) + " && find . -mindepth 1 | sed 's:^\\./::' | sort");
    }

    bool writeExe(const std::string& out, bool aes, const std::string& password) {
        Text housing(m_dir.file("v.exe")), exe(m_dir.file(out)), pw(password);
        return m_zip->WriteExe2(housing, exe, aes, 256, pw, nullptr);
    }

    bool extract(const std::string& exe, const std::string& dir) {
        Text e(m_dir.file(exe)), d(m_dir.file(dir));
        return m_zip->ExtractExe(e, d, nullptr);
    }

    TempDir m_dir;
    ZipPtr m_zip;
};

TEST_F(ZipSfx, WrittenTreeUnpacksAsTheInput) {
    const std::string listing = unzipListing();
    ASSERT_NE(listing.find("docs/deep/r.bin"), std::string::npos) << listing;
    ASSERT_TRUE(writeExe("plain.exe", false, "")) << lastError(*m_zip);
    // The housing still runs as a program: pefile reads its headers.
    EXPECT_EQ(runPython("import pefile\npe=pefile.PE('" + m_dir.file("plain.exe") +
                        "')\nprint(hex(pe.OPTIONAL_HEADER.Magic))\n"),
              "0x10b\n");
    ASSERT_TRUE(extract("plain.exe", "out")) << lastError(*m_zip);
    EXPECT_EQ(runTool("diff -r " + m_dir.file("in") + " " + m_dir.file("out")).status, 0);
    EXPECT_EQ(treeListing("out"), listing);
    // The independent reader sees the same stream, unencrypted.
    const std::string dump =
        toolOutput(std::string("/usr/bin/python3 ") + LV_TEST_DATA_DIR + "/windows/sfx_archive.py dump " +
                   m_dir.file("plain.exe") + " " + m_dir.file("py") + " 2>&1");
    EXPECT_NE(dump.find("encrypted 0"), std::string::npos) << dump;
    EXPECT_EQ(runTool("diff -r " + m_dir.file("in") + " " + m_dir.file("py")).status, 0) << dump;

    // Entries of an opened archive (made by zip) go through their inflation.
    ASSERT_EQ(runTool("cd " + m_dir.file("in") + " && zip -qr ../tool.zip .").status, 0);
    Text toolZip(m_dir.file("tool.zip"));
    ASSERT_TRUE(m_zip->OpenZip(toolZip, nullptr)) << lastError(*m_zip);
    ASSERT_TRUE(writeExe("mapped.exe", false, "")) << lastError(*m_zip);
    ASSERT_TRUE(extract("mapped.exe", "out2")) << lastError(*m_zip);
    EXPECT_EQ(runTool("diff -r " + m_dir.file("in") + " " + m_dir.file("out2")).status, 0);
}

TEST_F(ZipSfx, AesRightAndWrongPassword) {
    // WriteExe2's own flag decides, not the component's Encryption.
    m_zip->put_Encryption(4);
    ASSERT_TRUE(writeExe("off.exe", false, "")) << lastError(*m_zip);
    const std::string dumpOff =
        toolOutput(std::string("/usr/bin/python3 ") + LV_TEST_DATA_DIR + "/windows/sfx_archive.py dump " +
                   m_dir.file("off.exe") + " " + m_dir.file("py0") + " 2>&1");
    EXPECT_NE(dumpOff.find("encrypted 0"), std::string::npos) << dumpOff;

    EXPECT_FALSE(writeExe("nopw.exe", true, ""));
    EXPECT_NE(lastError(*m_zip).find("Need password to write encrypted EXE"), std::string::npos);
    EXPECT_EQ(toolOutput("ls " + m_dir.path() + " | grep -c -i -E 'nopw|lvExe'"), "0\n");

    ASSERT_TRUE(writeExe("aes.exe", true, "s3cret")) << lastError(*m_zip);
    const std::string dump =
        toolOutput(std::string("/usr/bin/python3 ") + LV_TEST_DATA_DIR + "/windows/sfx_archive.py dump " +
                   m_dir.file("aes.exe") + " " + m_dir.file("py") + " s3cret 2>&1");
    EXPECT_NE(dump.find("encrypted 1"), std::string::npos) << dump;
    EXPECT_EQ(runTool("diff -r " + m_dir.file("in") + " " + m_dir.file("py")).status, 0) << dump;

    Text wrong("nope");
    m_zip->put_DecryptPassword(wrong);
    EXPECT_FALSE(extract("aes.exe", "bad"));
    EXPECT_NE(lastError(*m_zip).find("Decryption password is incorrect."), std::string::npos) << lastError(*m_zip);
    EXPECT_EQ(toolOutput("find " + m_dir.path() + " -path '*bad/*' | wc -l"), "0\n");
    Text right("s3cret");
    m_zip->put_DecryptPassword(right);
    ASSERT_TRUE(extract("aes.exe", "good")) << lastError(*m_zip);
    EXPECT_EQ(runTool("diff -r " + m_dir.file("in") + " " + m_dir.file("good")).status, 0);

    // A program without an archive.
    EXPECT_FALSE(extract("v.exe", "none"));
    EXPECT_NE(lastError(*m_zip).find("Failed to find marker in exe."), std::string::npos);
}

TEST_F(ZipSfx, ConfigurationKeysAndTheMissingStub) {
    struct Case {
        const char* key;
        bool value;
        const char* stored;
    } cases[] = {{"ShowMain", true, "0"}, {"ShowProgress", true, "0"}, {"ShowMain", false, "1"}};
    for (const Case& c : cases) {
        if (std::string(c.key) == "ShowMain")
            m_zip->put_ExeNoInterface(c.value);
        else
            m_zip->put_ExeSilentProgress(c.value);
        Text key(c.key), out;
        ASSERT_TRUE(m_zip->GetExeConfigParam(key, out));
        EXPECT_STREQ(out.getUtf8(), c.stored) << c.key;
    }
    Text title("Setup <1>");
    m_zip->put_ExeTitle(title);
    m_zip->put_Encryption(4);
    m_zip->put_EncryptKeyLength(192);
    XString xml;
    m_zip->get_ExeXmlConfig(xml);
    const std::string doc = xml.getUtf8();
    EXPECT_NE(doc.find("<MainTitle>Setup &lt;1&gt;</MainTitle>"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<Encryption>1</Encryption>"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<KeyLength>192</KeyLength>"), std::string::npos) << doc;
    Text missing("NoSuchKey"), out;
    EXPECT_FALSE(m_zip->GetExeConfigParam(missing, out));

    // Another document replaces the whole configuration.
    Text other("<SfxConfig><SetupExe>run.exe</SetupExe></SfxConfig>");
    m_zip->put_ExeXmlConfig(other);
    m_zip->get_AutoRun(out);
    EXPECT_STREQ(out.getUtf8(), "run.exe");
    EXPECT_FALSE(m_zip->get_ExeWaitForSetup());

    // This build holds no stub of its own: a clear failure, no file.
    Text exe(m_dir.file("builtin.exe"));
    EXPECT_FALSE(m_zip->WriteExe(exe, nullptr));
    EXPECT_NE(lastError(*m_zip).find("carries no self-extractor runtime stub"), std::string::npos);
    EXPECT_EQ(toolOutput("ls " + m_dir.path() + " | grep -c -i -E 'builtin|lvExe'"), "0\n");
    DataBuffer bytes;
    EXPECT_FALSE(m_zip->WriteExeToMemory(nullptr, bytes));
}

TEST_F(ZipSfx, EmbeddedArchives) {
    unzipListing();
    ASSERT_EQ(runTool("cp " + m_dir.file("v.exe") + " " + m_dir.file("host.exe")).status, 0);
    Text host(m_dir.file("host.exe")), name("PAYLOAD"), refZip(m_dir.file("ref.zip"));
    ASSERT_TRUE(m_zip->AddEmbedded(host, name, refZip)) << lastError(*m_zip);
    EXPECT_NE(toolOutput("wrestool -l " + m_dir.file("host.exe")).find("--name='PAYLOAD'"), std::string::npos)
        << toolOutput("wrestool -l " + m_dir.file("host.exe"));
    EXPECT_EQ(runTool("wrestool -x --raw --type=10 --name=PAYLOAD " + m_dir.file("host.exe") + " | cmp - " +
                      m_dir.file("ref.zip"))
                  .status,
              0);

    ZipPtr reader(ClsZip::createNewCls());
    ASSERT_TRUE(reader->OpenEmbedded(host, name)) << lastError(*reader);
    EXPECT_EQ(reader->get_NumEntries(), m_zip->get_NumEntries());

    // Replacing keeps one resource of that name, now holding the new zip.
    ASSERT_EQ(runTool("cd " + m_dir.file("in") + " && zip -q ../small.zip a.txt").status, 0);
    Text small(m_dir.file("small.zip"));
    ASSERT_TRUE(m_zip->ReplaceEmbedded(host, name, small)) << lastError(*m_zip);
    ASSERT_TRUE(reader->OpenEmbedded(host, name)) << lastError(*reader);
    EXPECT_EQ(reader->get_NumEntries(), 1);

    ASSERT_TRUE(m_zip->RemoveEmbedded(host, name)) << lastError(*m_zip);
    EXPECT_EQ(toolOutput("wrestool -l " + m_dir.file("host.exe")).find("PAYLOAD"), std::string::npos);
    EXPECT_FALSE(reader->OpenEmbedded(host, name));
    EXPECT_NE(lastError(*reader).find("Resource not found within EXE"), std::string::npos) << lastError(*reader);
    // Removing what is not there rewrites the program and succeeds.
    EXPECT_TRUE(m_zip->RemoveEmbedded(host, name)) << lastError(*m_zip);
    Text absent(m_dir.file("absent.exe"));
    EXPECT_FALSE(m_zip->RemoveEmbedded(absent, name));
    EXPECT_EQ(runPython("import pefile\npefile.PE('" + m_dir.file("host.exe") + "')\nprint('ok')\n"), "ok\n");
}

}  // namespace

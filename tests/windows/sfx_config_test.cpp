// The self-extractor configuration, read back by python's XML parser, and
// the version strings it puts into a program that windres builds, read back
// by pefile.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "SfxTestStub.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "windows/sfx/SfxConfig.h"
#include "windows/sfx/SfxExtractor.h"
#include "windows/sfx/SfxVersionStrings.h"
#include "windows/sfx/SfxWriter.h"
#include "windows/sfx/SimpleArchive.h"
#include "TestPaths.h"

namespace {

std::string xmlOf(const SfxConfig& c, bool compact = false) {
    StringBuffer sb;
    compact ? c.getXmlCompact(sb) : c.getXml(sb);
    return sb.getString();
}

std::string textOf(const SfxConfig& c, const char* key) {
    StringBuffer sb;
    c.getText(key, sb);
    return sb.getString();
}

TEST(SfxConfig, DefaultDocument) {
    SfxConfig config;
    TempDir dir;
    ASSERT_TRUE(dir.write("c.xml", xmlOf(config)));
    const std::string seen = runPython(
        "import xml.etree.ElementTree as E\n"
        "r=E.parse('" +
        dir.file("c.xml") +
        "').getroot()\n"
        "print(r.tag, ' '.join('%s=%s' % (c.tag, c.text) for c in r))\n");
    EXPECT_EQ(seen,
              "SfxConfig AutoTemp=0 DeleteAfterSetup=0 ShowFin=0 ShowMain=1 ShowProgress=1 WaitForSetup=1 "
              "Encryption=0 KeyLength=128\n");
    EXPECT_EQ(xmlOf(config).rfind("<?xml", 0), 0u);
    EXPECT_NE(xmlOf(config).find("utf-8"), std::string::npos);
    EXPECT_EQ(xmlOf(config, true).find("<?xml"), std::string::npos);
    EXPECT_EQ(xmlOf(config, true).rfind("<SfxConfig>", 0), 0u);
}

TEST(SfxConfig, FlagsTextsAndParams) {
    SfxConfig config;
    struct Case {
        const char* content;
        bool flag;
    } cases[] = {{"1", true},    {"0", false}, {"true", true}, {"false", false},
                 {"yes", false}, {"12", true}, {"", false}};
    for (const Case& c : cases) {
        config.setParam("Probe", c.content);
        EXPECT_EQ(config.getFlag("Probe"), c.flag) << c.content;
    }
    EXPECT_FALSE(config.getFlag("Missing"));
    StringBuffer out;
    EXPECT_FALSE(config.getParam("Missing", out));
    config.putFlag("ShowProgress", false);
    config.putText("MainTitle", "Setup <&> \xc3\xa9");
    config.put_KeyLength(256);
    EXPECT_EQ(textOf(config, "ShowProgress"), "0");
    EXPECT_EQ(textOf(config, "MainTitle"), "Setup <&> \xc3\xa9");
    EXPECT_EQ(textOf(config, "KeyLength"), "256");
    // A path or markup is not a key.
    config.setParam("a|b", "x");
    config.setParam("<x>", "x");
    EXPECT_EQ(xmlOf(config).find("a|b"), std::string::npos);
    EXPECT_EQ(xmlOf(config).find("<x>"), std::string::npos);
    // New keys go behind the defaults.
    EXPECT_GT(xmlOf(config).find("<MainTitle>"), xmlOf(config).find("<KeyLength>"));
}

TEST(SfxConfig, LoadXml) {
    SfxConfig config;
    for (const char* text : {"", "no markup here", "<Other><ShowMain>0</ShowMain></Other>"}) {
        XString bad;
        bad.setFromUtf8(text);
        EXPECT_FALSE(config.loadXml(bad)) << text;
        EXPECT_TRUE(config.getFlag("ShowMain"));
    }
    XString good;
    good.setFromUtf8("<SfxConfig>\n  <UnzipDir> C:\\Temp </UnzipDir>\n</SfxConfig>");
    EXPECT_TRUE(config.loadXml(good));
    EXPECT_FALSE(config.getFlag("ShowMain"));
    EXPECT_EQ(textOf(config, "UnzipDir"), "C:\\Temp");
}

// What pefile reads from the version strings, one "key 'value'" a line.
std::string versionStrings(const std::string& path) {
    return runPython(
        "import pefile\n"
        "pe=pefile.PE('" +
        path +
        "')\n"
        "t=[fi for f in pe.FileInfo for fi in f if fi.Key==b'StringFileInfo'][0].StringTable[0].entries\n"
        "for k in sorted(t): print(k.decode(), repr(t[k].decode()))\n");
}

TEST(SfxVersionStrings, CustomizedProgramReadsBack) {
    TempDir dir;
    ASSERT_TRUE(buildSfxStub(dir));
    const std::string original = dir.read("v.exe");
    DataBuffer stub;
    stub.append(original.data(), static_cast<uint32_t>(original.size()));
    SfxConfig config;
    config.putText("CompanyName", "ABC");
    config.putText("ProductName", std::string(60, 'P').c_str());
    config.putText("FileDescription", "not the key the stub reads");
    config.putText("InternalName", "\xc3\xa9t\xc3\xa9");
    lvtest::RecordingLog log;
    ASSERT_TRUE(SfxVersionStrings::customize(stub, config, log)) << log.all();
    ASSERT_EQ(stub.getSize(), original.size());
    ASSERT_TRUE(dir.write("c.exe", std::string(reinterpret_cast<const char*>(stub.getData2()), stub.getSize())));
    const std::string seen = versionStrings(dir.file("c.exe"));
    const std::string expected =
        "CompanyName 'ABC" + std::string(29, ' ') + "'\nFileDescription 'Self-extracting archive" +
        std::string(50 - 23, ' ') + "'\nInternalName '\xc3\xa9t\xc3\xa9" + std::string(29, ' ') +
        "'\nLegalCopyright 'Copyright (C) Lumvek" + std::string(49 - 20, ' ') + "'\nOriginalFilename 'lvsfx.exe" +
        std::string(23, ' ') + "'\nProductName '" + std::string(49, 'P') + "'\n";
    EXPECT_EQ(seen, expected);

    // Once customised the placeholders are gone: a second pass fails.
    lvtest::RecordingLog again;
    EXPECT_FALSE(SfxVersionStrings::customize(stub, config, again));
    EXPECT_TRUE(again.hasError("Failed to find version info item in EXE"));
    EXPECT_EQ(again.valueOf("key"), "CompanyName");
}

// A whole executable: stub, archive, extraction; the destination is
// replaced only by a complete file.
TEST(SfxWriter, WritesAndReplacesAtomically) {
    TempDir dir;
    ASSERT_TRUE(buildSfxStub(dir));
    ASSERT_TRUE(dir.write("keep.exe", "old"));
    const std::string stubBytes = dir.read("v.exe");
    SfxConfig config;
    config.putText("CompanyName", "Example");
    const std::string body(100000, 'b');
    const SfxWriter::Entries entries = [&](SimpleArchive& a, ProgressMonitor*, LogBase& l) {
        return a.appendDirectory("docs", l) &&
               a.appendMemory("docs/b.txt", reinterpret_cast<const unsigned char*>(body.data()),
                              static_cast<unsigned>(body.size()), l);
    };
    XString path;
    path.setFromUtf8(dir.file("keep.exe").c_str());

    // No password for an encrypted archive: the old file stays, alone.
    SfxWriter::Encryption aes;
    aes.enabled = true;
    aes.keyBits = 0;
    DataBuffer stub;
    stub.append(stubBytes.data(), static_cast<uint32_t>(stubBytes.size()));
    lvtest::RecordingLog refused;
    EXPECT_FALSE(SfxWriter::writeFile(path, stub, config, aes, entries, nullptr, refused));
    EXPECT_TRUE(refused.hasError("Need password to write encrypted EXE")) << refused.all();
    EXPECT_EQ(dir.read("keep.exe"), "old");
    EXPECT_EQ(toolOutput("ls " + dir.path() + " | grep -c -v -E '^(v|m|keep)\\.'"), "0\n");

    aes.passwordUtf8.append("pw");
    stub.clear();
    stub.append(stubBytes.data(), static_cast<uint32_t>(stubBytes.size()));
    lvtest::RecordingLog log;
    ASSERT_TRUE(SfxWriter::writeFile(path, stub, config, aes, entries, nullptr, log)) << log.all();
    EXPECT_NE(versionStrings(dir.file("keep.exe")).find("CompanyName 'Example" + std::string(25, ' ') + "'"),
              std::string::npos);
    StringBuffer stored;
    EXPECT_TRUE(config.getParam("VersionCreatedBy", stored));
    EXPECT_STREQ(stored.getString(), "15.0.0");
    const std::string dump =
        toolOutput(std::string("/usr/bin/python3 ") + LV_TEST_DATA_DIR + "/windows/sfx_archive.py dump " +
                   dir.file("keep.exe") + " " + dir.file("py") + " pw 2>&1");
    EXPECT_NE(dump.find("version 2 encrypted 1 code 2"), std::string::npos) << dump;
    EXPECT_NE(dump.find("entry 1 docs attrs=10"), std::string::npos) << dump;
    EXPECT_EQ(dir.read("py/docs/b.txt"), body);

    XString out;
    out.setFromUtf8(dir.file("x").c_str());
    StringBuffer pw;
    pw.append("pw");
    ASSERT_TRUE(SfxExtractor::extractExe(path, out, pw, nullptr, log)) << log.all();
    EXPECT_EQ(dir.read("x/docs/b.txt"), body);
}

}  // namespace

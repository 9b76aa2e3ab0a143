// Executables that mingw builds, rewritten here and checked with pefile,
// wrestool and icotool, osslsigncode and objdump, and run under wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "windows/sfx/ExeImage.h"
#include "TestPaths.h"

namespace {

const std::string kPeCheck = std::string("/usr/bin/python3 ") + LV_TEST_DATA_DIR + "/windows/pe_check.py";

bool sh(const std::string& cmd) { return runTool(cmd + " >/dev/null 2>&1").status == 0; }

// The lines of text that begin with prefix.
std::string linesWith(const std::string& text, const std::string& prefix) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        if (line.compare(0, prefix.size(), prefix) == 0) out += line;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

// The section lines up to the resource section.
std::string sectionsBeforeResources(const std::string& layout) {
    const std::string all = linesWith(layout, "section ");
    return all.substr(0, all.find("section .rsrc"));
}

DataBuffer fileBytes(const std::string& path) {
    DataBuffer db;
    const std::string s = toolOutput("cat " + path);
    db.append(s.data(), static_cast<uint32_t>(s.size()));
    return db;
}

class ExeImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        const std::string d = dir->path();
        ready =
            dir->ok() &&
            sh(std::string("/usr/bin/python3 ") + LV_TEST_DATA_DIR + "/windows/make_pngs.py " + d + " 16 32 48") &&
            sh("cd " + d + " && icotool -c -o three.ico a16.png a32.png a48.png && icotool -c -o one.ico a32.png") &&
            dir->write("hello.c", "#include <stdio.h>\nint main(void){puts(\"hello from the housing\");return 0;}\n") &&
            dir->write("blob.bin", "blobdata") &&
            dir->write("res.rc", "1 ICON \"one.ico\"\nEMBED RCDATA \"blob.bin\"\n") &&
            sh("cd " + d + " && i686-w64-mingw32-windres res.rc -O coff -o res.o && " +
               "i686-w64-mingw32-gcc -O1 -s hello.c res.o -o plain.exe && " +
               "i686-w64-mingw32-gcc -O1 -g hello.c res.o -o debug.exe") &&
            sh("cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 30 " +
               "-subj /CN=lvtest && osslsigncode sign -certs cert.pem -key key.pem -in plain.exe -out signed.exe");
    }
    static void checkWine() {
        wineRuns = wine("plain.exe") == "hello from the housing\n";
        if (!wineRuns) std::fprintf(stderr, "wine does not run 32-bit programs here: the run checks are left out\n");
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(ready) << "mingw, icoutils, openssl or osslsigncode missing"; }

    std::unique_ptr<ExeImage> load(const std::string& name) {
        XString path;
        path.setFromUtf8(dir->file(name).c_str());
        return std::unique_ptr<ExeImage>(ExeImage::loadFile(path, log));
    }
    bool write(ExeImage& image, const std::string& name) {
        XString path;
        path.setFromUtf8(dir->file(name).c_str());
        return image.writeToFile(path, nullptr, log);
    }
    static std::string pe(const std::string& what, const std::string& name) {
        return toolOutput(kPeCheck + " " + what + " " + dir->file(name) + " 2>&1");
    }
    // What the program prints under wine (the run checks need a wine that
    // runs the original program).
    static std::string wine(const std::string& name) {
        std::string out =
            toolOutput("cd " + dir->path() + " && WINEDEBUG=-all timeout 300 wine " + name + " 2>/dev/null");
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        return out;
    }

    static TempDir* dir;
    static bool ready;
    static bool wineRuns;
    lvtest::RecordingLog log;
};

TempDir* ExeImageTest::dir = nullptr;
bool ExeImageTest::ready = false;
bool ExeImageTest::wineRuns = false;

// Without edits every resource, every section before the resources and the
// program's behaviour stay; the header totals agree with the new layout.
TEST_F(ExeImageTest, RewriteKeepsEverything) {
    ASSERT_TRUE(dir->write("overlay.exe", dir->read("plain.exe") + "APPENDED ARCHIVE BYTES"));
    for (const std::string name : {"plain.exe", "overlay.exe"}) {
        SCOPED_TRACE(name);
        auto image = load(name);
        ASSERT_TRUE(image) << log.all();
        ASSERT_TRUE(write(*image, "same.exe")) << log.all();
        const std::string before = pe("layout", name), after = pe("layout", "same.exe");
        EXPECT_EQ(linesWith(after, "sizeOfImage"), "sizeOfImage ok\n") << after;
        EXPECT_EQ(linesWith(after, "resourceDir"), "resourceDir ok\n");
        EXPECT_EQ(linesWith(after, "checksum"), "checksum 0\n");
        EXPECT_EQ(linesWith(after, "resourcePad"), "resourcePad X\n");
        EXPECT_EQ(linesWith(after, "warnings"), "warnings 0\n") << after;
        EXPECT_EQ(linesWith(after, "initializedData"), linesWith(before, "initializedData"));
        EXPECT_EQ(sectionsBeforeResources(after), sectionsBeforeResources(before));
        EXPECT_EQ(linesWith(after, "overlay"), linesWith(before, "overlay"));
        EXPECT_EQ(pe("tree", "same.exe"), pe("tree", name));
        if (wineRuns) {
            EXPECT_EQ(wine("same.exe"), "hello from the housing\n");
        }
    }
}

// A three-image icon replaces the one-image group: group 201 and icons 1 to
// 3, the bytes of the .ico file's images, as wrestool and icotool see them.
TEST_F(ExeImageTest, IconReplacement) {
    for (const std::string name : {"plain.exe", "debug.exe"}) {
        SCOPED_TRACE(name);
        auto image = load(name);
        ASSERT_TRUE(image) << log.all();
        ASSERT_TRUE(image->replaceIcon(fileBytes(dir->file("three.ico")), 0, log)) << log.all();
        ASSERT_TRUE(write(*image, "icon.exe")) << log.all();
        const std::string tree = pe("tree", "icon.exe");
        EXPECT_NE(tree.find("14/201/1033 48 "), std::string::npos) << tree;
        for (const char* id : {"3/1/1033", "3/2/1033", "3/3/1033"}) EXPECT_NE(tree.find(id), std::string::npos) << tree;
        EXPECT_NE(tree.find("10/EMBED/1033 8 "), std::string::npos) << tree;
        const std::string layout = pe("layout", "icon.exe");
        EXPECT_EQ(linesWith(layout, "sizeOfImage"), "sizeOfImage ok\n") << layout;
        EXPECT_EQ(linesWith(layout, "warnings"), "warnings 0\n") << layout;
        EXPECT_EQ(sectionsBeforeResources(layout), sectionsBeforeResources(pe("layout", name)));
        const std::string listed = toolOutput("wrestool -l " + dir->file("icon.exe"));
        EXPECT_NE(listed.find("--type=14 --name=201"), std::string::npos) << listed;
        ASSERT_TRUE(sh("wrestool -x -t14 -n201 " + dir->file("icon.exe") + " -o " + dir->file("group.ico")));
        const std::string icons = toolOutput("icotool -l " + dir->file("group.ico"));
        EXPECT_EQ(icons, toolOutput("icotool -l " + dir->file("three.ico")));
        if (wineRuns) {
            EXPECT_EQ(wine("icon.exe"), "hello from the housing\n");
        }
    }
    // The debug sections behind the resources moved, and their names (in
    // the COFF string table behind them) still read.
    const std::string headers = toolOutput("i686-w64-mingw32-objdump -h " + dir->file("icon.exe"));
    EXPECT_NE(headers.find(".debug_info"), std::string::npos) << headers;
}

// Two groups share icon 2: replacing the first keeps icon 2 for the second,
// drops icon 1, and gives the three new images the free ids 1, 3 and 4.
TEST_F(ExeImageTest, SharedIconSurvivesReplacement) {
    const std::string d = dir->path();
    ASSERT_TRUE(dir->write("icon1.bin", std::string(40, '1')) && dir->write("icon2.bin", std::string(48, '2')));
    // Group entries as words: width and height, colours and reserved,
    // planes, bit count, size (two words), icon id.
    ASSERT_TRUE(dir->write("shared.rc",
                           "1 3 \"icon1.bin\"\n2 3 \"icon2.bin\"\n"
                           "1 14 { 0, 1, 2, 0x1010, 0, 1, 32, 40, 0, 1, 0x2020, 0, 1, 32, 48, 0, 2 }\n"
                           "2 14 { 0, 1, 1, 0x2020, 0, 1, 32, 48, 0, 2 }\n"));
    ASSERT_TRUE(sh("cd " + d + " && i686-w64-mingw32-windres shared.rc -O coff -o shared.o && " +
                   "i686-w64-mingw32-gcc -s hello.c shared.o -o shared.exe"));
    auto image = load("shared.exe");
    ASSERT_TRUE(image) << log.all();
    ASSERT_TRUE(image->replaceIcon(fileBytes(dir->file("three.ico")), 0, log)) << log.all();
    ASSERT_TRUE(write(*image, "shared2.exe")) << log.all();
    const std::string tree = pe("tree", "shared2.exe");
    const std::string old2 = linesWith(pe("tree", "shared.exe"), "3/2/");
    ASSERT_FALSE(old2.empty());
    EXPECT_EQ(linesWith(tree, "3/2/"), old2.substr(0, 4) + "1033" + old2.substr(old2.find(' '))) << tree;
    for (const char* id : {"3/1/1033", "3/3/1033", "3/4/1033", "14/201/1033", "14/202/1033"})
        EXPECT_NE(tree.find(id), std::string::npos) << id << "\n" << tree;
    const std::string icons = linesWith(tree, "3/");
    EXPECT_EQ(std::count(icons.begin(), icons.end(), '\n'), 4) << tree;
    // The new group names the new ids in the order of the file's images.
    const unsigned char* group = nullptr;
    uint32_t size = 0;
    auto reread = load("shared2.exe");
    ASSERT_TRUE(reread);
    for (const auto& type : reread->resources().numberedChildren()) {
        if (type->id() != 14) continue;
        const auto& leaf = type->numberedChildren().front()->numberedChildren().front();
        group = leaf->leafData();
        size = leaf->leafSize();
    }
    ASSERT_EQ(size, 6u + 3 * 14);
    EXPECT_EQ(group[6 + 12], 1);
    EXPECT_EQ(group[6 + 14 + 12], 3);
    EXPECT_EQ(group[6 + 28 + 12], 4);
}

// Named RCDATA resources: added twice they are there twice, found by name
// after a reload, and removed together; the others stay.
TEST_F(ExeImageTest, NamedResources) {
    ASSERT_TRUE(dir->write("archive.zip", std::string(5000, 'z') + "end"));
    auto image = load("plain.exe");
    ASSERT_TRUE(image) << log.all();
    XString data;
    data.setFromUtf8(dir->file("archive.zip").c_str());
    image->addNamedResource("ZIPDATA", data);
    image->addNamedResource("ZIPDATA", data);
    ASSERT_TRUE(write(*image, "named.exe")) << log.all();
    image.reset();
    const std::string tree = pe("tree", "named.exe");
    const std::string zipLines = linesWith(tree, "10/ZIPDATA/1 5003 ");
    EXPECT_EQ(std::count(zipLines.begin(), zipLines.end(), '\n'), 2) << tree;

    image = load("named.exe");
    ASSERT_TRUE(image) << log.all();
    const unsigned char* bytes = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(image->findNamedResource("ZIPDATA", bytes, size, &log));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), std::string(5000, 'z') + "end");
    ASSERT_TRUE(image->findNamedResource("EMBED", bytes, size, &log));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), size), "blobdata");
    EXPECT_FALSE(image->findNamedResource("zipdata", bytes, size, &log));
    EXPECT_TRUE(log.hasError("Failed to find named resource"));
    image->removeNamedResource("ZIPDATA");
    ASSERT_TRUE(write(*image, "removed.exe")) << log.all();
    EXPECT_EQ(pe("tree", "removed.exe"), pe("tree", "plain.exe"));
    if (wineRuns) {
        EXPECT_EQ(wine("removed.exe"), "hello from the housing\n");
    }
}

// A signed housing loses its stale signature, and the result signs and
// verifies again.
TEST_F(ExeImageTest, SignatureIsDroppedAndCanBeRedone) {
    ASSERT_NE(linesWith(pe("layout", "signed.exe"), "security"), "security 0 0\n");
    auto image = load("signed.exe");
    ASSERT_TRUE(image) << log.all();
    ASSERT_TRUE(image->replaceIcon(fileBytes(dir->file("three.ico")), 0, log)) << log.all();
    ASSERT_TRUE(write(*image, "unsigned.exe")) << log.all();
    const std::string layout = pe("layout", "unsigned.exe");
    EXPECT_EQ(linesWith(layout, "security"), "security 0 0\n");
    EXPECT_EQ(linesWith(layout, "overlay"), linesWith(pe("layout", "plain.exe"), "overlay")) << layout;
    EXPECT_FALSE(sh("osslsigncode verify -in " + dir->file("unsigned.exe")));
    const std::string d = dir->path();
    ASSERT_TRUE(
        sh("cd " + d + " && osslsigncode sign -certs cert.pem -key key.pem -in unsigned.exe -out resigned.exe"));
    const std::string verified =
        toolOutput("osslsigncode verify -CAfile " + d + "/cert.pem -in " + d + "/resigned.exe 2>&1");
    EXPECT_NE(verified.find("Signature verification: ok"), std::string::npos) << verified;
}

// Damaged and hostile images are refused with a logged reason.
TEST_F(ExeImageTest, HostileImagesAreRefused) {
    const std::string good = dir->read("plain.exe");
    const std::string layout = pe("layout", "plain.exe");
    const size_t at = layout.find("section .rsrc ") + 14;
    const size_t rsrc = std::stoul(layout.substr(at));
    std::string loop = good;
    // The root's first entry points back at the root directory.
    loop[rsrc + 16 + 4] = 0;
    loop[rsrc + 16 + 5] = 0;
    loop[rsrc + 16 + 6] = 0;
    loop[rsrc + 16 + 7] = '\x80';
    std::string farName = good;
    farName[rsrc + 12] = 1;  // one named entry, its name far outside
    farName[rsrc + 16] = '\xff';
    farName[rsrc + 17] = '\xff';
    farName[rsrc + 18] = '\xff';
    farName[rsrc + 19] = '\xff';
    std::string farNt = good;
    farNt[60] = '\xff';
    farNt[61] = '\xff';
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"not MZ", "ZM" + good.substr(2), "Failed to find DOS signature"},
        {"NT header outside", farNt, "Failed to find NT header"},
        {"truncated", good.substr(0, 900), "outside the file"},
        {"resource loop", loop, "refer back to themselves"},
        {"name outside", farName, "Resource name lies outside the file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(dir->write("bad.exe", c.bytes));
        lvtest::RecordingLog l;
        XString path;
        path.setFromUtf8(dir->file("bad.exe").c_str());
        std::unique_ptr<ExeImage> image(ExeImage::loadFile(path, l));
        EXPECT_FALSE(image);
        EXPECT_TRUE(l.hasError(c.error)) << l.all();
    }
}

}  // namespace

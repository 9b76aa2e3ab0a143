// The shortcut reader: files made by a python3 generator that follows the
// published shell-link layout, read back and compared with lnkinfo
// (liblnk-utils); malformed images built here byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "files/ClsFileAccess.h"
#include "files/ShortcutReader.h"
#include "platform/Psdk.h"
#include "platform/lvLogger.h"
#include "TestPaths.h"

namespace {

const std::string kGenerator = std::string(LV_TEST_DATA_DIR) + "/files/make_shortcut.py";

bool makeShortcut(const std::string& path, const std::string& json) {
    std::string quotedJson;
    for (char c : json) quotedJson += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return runTool("python3 " + kGenerator + " '" + path + "' '" + quotedJson + "'").status == 0;
}

// The value lnkinfo prints for a label, or "<none>".
std::string lnkinfoField(const std::string& report, const std::string& label) {
    const size_t at = report.find("\t" + label + "\t");
    if (at == std::string::npos) return "<none>";
    const size_t colon = report.find(": ", at);
    const size_t end = report.find('\n', colon);
    return report.substr(colon + 2, end - colon - 2);
}

std::string orNone(XString& s) { return s.isEmpty() ? "<none>" : std::string(s.getUtf8()); }

// An XString path, held for a test.
struct PathOf {
    explicit PathOf(const std::string& p) { x.setFromUtf8(p.c_str()); }
    XString x;
};

// A header of the given size field and flags, then body.
std::string image(uint32_t flags, const std::string& body, uint32_t headerSize = 76) {
    std::string h(76, '\0');
    for (int i = 0; i < 4; ++i) {
        h[i] = static_cast<char>(headerSize >> (8 * i));
        h[20 + i] = static_cast<char>(flags >> (8 * i));
    }
    return h + body;
}

std::string u16(uint32_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string u32(uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }

int failPointOf(const std::string& bytes, bool full, bool& ok) {
    _lvShortcutInfo info;
    int failPoint = -1;
    ok = walkShortcut(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), full ? &info : nullptr,
                      failPoint);
    return failPoint;
}

}  // namespace

TEST(Shortcut, GeneratedFilesMatchLnkinfo) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<std::string> cases = {
        // Unicode strings, two shell items, a local path and a tracker block.
        R"({"name":"Désc ✓","relativePath":"..\\test\\a.txt","workingDir":"C:\\test","arguments":"-x \"y\"",)"
        R"("iconLocation":"%SystemRoot%\\i.ico","items":["1f50e04fd020ea3a6910a2d808002b30309d","2f433a5c00"],)"
        R"("localPath":"C:\\test\\a.txt","extraBlocks":1})",
        // Strings in the system code page, a network share.
        R"({"unicode":false,"name":"Grüße","relativePath":"rel.txt","workingDir":"\\\\server\\share",)"
        R"("netName":"\\\\server\\share"})",
        // A local path and a share together, no strings but the arguments.
        R"({"localPath":"D:\\x","netName":"\\\\h\\s","arguments":"--all","extraBlocks":2})",
        // Only an item list, link information and a relative path.
        R"({"items":["1f50e04fd020ea3a6910a2d808002b30309d"],"localPath":"C:\\a","relativePath":".\\a"})",
    };
    // Single-byte strings are in the code page of the system that wrote
    // them; the generator writes Windows-1252.
    const int ansiBefore = Psdk::getAnsiCodePage();
    Psdk::setAnsiCodePage(1252);
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string path = dir.file("case" + std::to_string(i) + ".lnk");
        ASSERT_TRUE(makeShortcut(path, cases[i])) << cases[i];
        const std::string report = toolOutput("lnkinfo '" + path + "'");
        ASSERT_TRUE(report.find("Windows Shortcut information") != std::string::npos) << report;
        _lvLogger log;
        _lvShortcutInfo info;
        PathOf held(path);
        XString& p = held.x;
        EXPECT_TRUE(ClsFileAccess::parseableShortcut(p, log)) << cases[i];
        ASSERT_TRUE(ClsFileAccess::readShortcut(p, info, log)) << cases[i];
        EXPECT_EQ(orNone(info.name), lnkinfoField(report, "Description")) << i;
        EXPECT_EQ(orNone(info.relativePath), lnkinfoField(report, "Relative path")) << i;
        EXPECT_EQ(orNone(info.workingDir), lnkinfoField(report, "Working directory")) << i;
        EXPECT_EQ(orNone(info.arguments), lnkinfoField(report, "Command line arguments")) << i;
        EXPECT_EQ(orNone(info.iconLocation), lnkinfoField(report, "Icon location")) << i;
    }
    Psdk::setAnsiCodePage(ansiBefore);
    // A path without the extension is read with ".lnk" added.
    _lvLogger log;
    _lvShortcutInfo info;
    PathOf bare(dir.file("case3"));
    ASSERT_TRUE(ClsFileAccess::readShortcut(bare.x, info, log));
    EXPECT_STREQ(info.relativePath.getUtf8(), ".\\a");
    EXPECT_TRUE(info.name.isEmpty());
}

TEST(Shortcut, MalformedGeneratedFilesAreNotShortcuts) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("broken.lnk");
    ASSERT_TRUE(makeShortcut(path, R"({"name":"n","noTerminator":true})"));
    _lvLogger log;
    PathOf held(path);
    XString& p = held.x;
    EXPECT_FALSE(ClsFileAccess::parseableShortcut(p, log));
    StringBuffer text;
    log.getText(text);
    EXPECT_TRUE(text.containsSubstring("failPoint"));

    // Files above 100000 bytes are refused before they are read.
    ASSERT_TRUE(makeShortcut(path, R"({"name":"n","extraBlocks":1100})"));
    _lvLogger quiet;
    EXPECT_FALSE(ClsFileAccess::parseableShortcut(p, quiet));
    _lvShortcutInfo info;
    EXPECT_TRUE(ClsFileAccess::readShortcut(p, info, quiet));
}

TEST(Shortcut, WalkStopsWhereTheBytesOrSizesEnd) {
    const std::string end = u32(0);
    struct Case {
        const char* what;
        std::string bytes;
        bool check;  // the structural check, else the full read
        bool ok;
        int failPoint;
    };
    const Case cases[] = {
        {"header only, no terminator", image(0, ""), true, false, 13},
        {"header and terminator", image(0, end), true, true, 0},
        {"header size 77 refused silently", image(0, end, 77), true, false, 0},
        {"header size 77 still read", image(0, end, 77), false, true, 0},
        {"short header", image(0, "").substr(0, 40), false, false, 6},
        {"id list size 0", image(1, u16(0) + end), true, true, 0},
        {"id list size 1", image(1, u16(1) + end), true, true, 0},
        {"id list of the terminal id only", image(1, u16(2) + u16(0) + end), true, true, 0},
        {"item size 1 cannot advance", image(1, u16(10) + u16(1) + end), true, false, 13},
        {"item past the end", image(1, u16(40) + u16(30) + "abc"), false, false, 14},
        {"link info size below 4", image(2, u32(2) + end), true, false, 15},
        {"string past the end", image(0x84, u16(50) + "ab"), false, false, 17},
        {"string count alone", image(0x84, ""), false, false, 16},
        {"block size below 4", image(0, u32(3) + end), true, false, 13},
        {"a huge block skips past the end", image(0, u32(0xFFFFFFFF)), true, false, 13},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(failPointOf(c.bytes, !c.check, ok), c.failPoint) << c.what;
        EXPECT_EQ(ok, c.ok) << c.what;
    }
    // 500 blocks are passed over, and the walk ends there with success.
    std::string blocks;
    for (int i = 0; i < 500; ++i) blocks += u32(8) + "abcd";
    bool ok = false;
    EXPECT_EQ(failPointOf(image(0, blocks), true, ok), 0);
    EXPECT_TRUE(ok);

    // Every cut of a valid image fails cleanly.
    const std::string full = image(0xFF, u16(4) + u16(2) + u16(0) + u32(4) + u16(1) + std::string("a\0", 2) + u16(0) +
                                             u16(0) + u16(0) + u16(0) + end);
    ASSERT_EQ(failPointOf(full, false, ok), 0);
    ASSERT_TRUE(ok);
    for (size_t n = 0; n < full.size(); ++n) {
        failPointOf(full.substr(0, n), false, ok);
        EXPECT_FALSE(ok) << n;
    }
}

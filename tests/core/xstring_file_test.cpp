// XString's text files: reading in a charset (with the "-verify" checks) and
// writing in one, against python3's codecs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "../support/ExternalCodec.h"
#include "../support/ToolRunner.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"

namespace {

std::string utf8(XString& xs) { return std::string(xs.getUtf8(), xs.getSizeUtf8()); }

// Keeps errors and data entries in one string in the order they arrive, so a test can require that
// an error is directly followed by its detail line. The "E:" prefix tells errors from name=value
// data.
class ErrorLog : public LogNull {
public:
    std::string entries;
    bool LogError(const char* text) override {
        entries += std::string("E:") + text + "\n";
        return true;
    }
    bool LogData(const char* name, const char* value) override {
        entries += std::string(name) + "=" + value + "\n";
        return true;
    }
};

class XStringFile : public ::testing::Test {
protected:
    // The ANSI code page is a process-wide setting, so it is saved, fixed at 1252 to make the
    // expected bytes independent of the machine, and put back in TearDown for later tests.
    void SetUp() override {
        m_saved = Psdk::getAnsiCodePage();
        Psdk::setAnsiCodePage(1252);
    }
    void TearDown() override { Psdk::setAnsiCodePage(m_saved); }
    TempDir dir;

private:
    int m_saved = 1252;
};

}  // namespace

TEST_F(XStringFile, ReadInCharsets) {
    ASSERT_TRUE(dir.write("latin", "caf\xE9"));
    ASSERT_TRUE(dir.write("utf8",
                          "\xEF\xBB\xBF"
                          "caf\xC3\xA9"));
    ASSERT_TRUE(dir.write("sjis", "\x93\xFA\x96\x7B"));
    // Starting with "old" shows that a successful read replaces the text instead of adding to it.
    XString xs("old");
    EXPECT_TRUE(xs.readFile(dir.file("latin").c_str(), "windows-1252", nullptr));
    EXPECT_EQ(utf8(xs), "caf\xC3\xA9");
    EXPECT_TRUE(xs.loadFileUtf8(dir.file("utf8").c_str(), "utf-8", nullptr));
    // The file's byte-order mark is dropped; only the text remains.
    EXPECT_EQ(utf8(xs), "caf\xC3\xA9");
    // The "-verify" suffix on the charset name asks for a check of the bytes before conversion;
    // these four form two valid Shift_JIS characters.
    EXPECT_TRUE(xs.readFile(dir.file("sjis").c_str(), "shift_jis-verify", nullptr));
    EXPECT_EQ(utf8(xs), "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_FALSE(xs.readFile(dir.file("missing").c_str(), "utf-8", nullptr));
    // A failed read empties the string, so the text of the previous file cannot be taken for this
    // one.
    EXPECT_TRUE(xs.isEmpty());
}

TEST_F(XStringFile, VerifyRejectsBadBytes) {
    ASSERT_TRUE(dir.write("bad", "ok \xC3( then"));
    ErrorLog log;
    XString xs("old");
    // 0xC3 must be followed by a continuation byte, and "(" is not one.
    EXPECT_FALSE(xs.readFile(dir.file("bad").c_str(), "utf-8-verify", &log));
    EXPECT_TRUE(xs.isEmpty());
    EXPECT_NE(log.entries.find("E:Is not valid utf-8."), std::string::npos);
    // The failing path must also work without a log.
    EXPECT_FALSE(xs.readFile(dir.file("bad").c_str(), "utf-8-verify", nullptr));

    // A UTF-8 error far beyond the first 128 KiB is found too.
    ASSERT_TRUE(dir.write("late", std::string(200000, 'a') + "\xFF"));
    // StringBuffer::isValidUtf8 examines only 131,072 bytes, so that check alone would miss the
    // bad byte at offset 200,000.
    EXPECT_FALSE(xs.readFile(dir.file("late").c_str(), "utf-8-verify", nullptr));

    // 0x93 opens a two-byte character whose second byte is absent.
    ASSERT_TRUE(dir.write("notsjis", "\x93"));
    log.entries.clear();
    EXPECT_FALSE(xs.readFile(dir.file("notsjis").c_str(), "shift_jis-verify", &log));
    // The logged charset is the bare name, with the suffix removed, and comes right after the
    // error.
    EXPECT_NE(log.entries.find("E:Bytes are not valid for the charset.\ncharset=shift_jis"), std::string::npos);
    // Without the suffix the same bytes load, so strictness is the caller's choice.
    EXPECT_TRUE(xs.readFile(dir.file("notsjis").c_str(), "shift_jis", nullptr));
}

TEST_F(XStringFile, SaveMatchesPython) {
    const std::string text = "caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80";
    struct Case {
        const char* ours;
        bool preamble;
        const char* python;
    } cases[] = {
        {"utf-8", true, "utf-8-sig"},     {"utf-8", false, "utf-8"},      {"utf-16", true, "utf-16"},
        {"utf-16be", false, "utf-16-be"}, {"utf-32", false, "utf-32-le"},
    };
    std::vector<lvtest::PythonTranscode> requests;
    // Python's "utf-8-sig" and "utf-16" write a byte-order mark and the other three names do not,
    // which is how the preamble flag finds its counterpart. Its "utf-16" uses the machine's byte
    // order.
    for (const Case& c : cases) requests.push_back({"utf-8", "strict", c.python, text});
    const std::vector<std::string> expected = lvtest::pythonTranscode(requests);
    // Expected results are matched to cases by index, so a short answer from python must stop the
    // test before the loop.
    ASSERT_EQ(expected.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < expected.size(); ++i) {
        XString xs(text.c_str());
        EXPECT_TRUE(xs.saveToFile2(dir.file("o").c_str(), cases[i].ours, cases[i].preamble));
        EXPECT_EQ(dir.read("o"), expected[i]) << cases[i].ours;
    }
    XString ansi("caf\xC3\xA9");
    // With null as the second argument the text goes out in the ANSI code page, so é is the single
    // byte 0xE9.
    EXPECT_TRUE(ansi.saveToFile(dir.file("a").c_str(), nullptr));
    EXPECT_EQ(dir.read("a"), "caf\xE9");
}

TEST_F(XStringFile, SaveIfModified) {
    const std::string path = dir.file("same");
    XString xs("caf\xC3\xA9");
    ASSERT_TRUE(xs.saveToFile2(path.c_str(), "utf-8", false));
    // Sets the file time far back, so that any rewrite would show as a newer time.
    struct utimbuf old = {1000000000, 1000000000};
    ASSERT_EQ(utime(path.c_str(), &old), 0);
    EXPECT_TRUE(xs.saveIfModified(path.c_str(), "utf-8", false));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);  // not written again
    // The text is the same, but the requested mark changes the file's bytes, so this call has to
    // write.
    EXPECT_TRUE(xs.saveIfModified(path.c_str(), "utf-8", true));
    EXPECT_EQ(dir.read("same"),
              "\xEF\xBB\xBF"
              "caf\xC3\xA9");
    // Text the ANSI code page cannot hold is not written as lossy bytes.
    XString cjk("\xE6\x97\xA5");
    // The character U+65E5 has no place in Windows-1252, so the call fails and no substitute may
    // reach the disk.
    EXPECT_FALSE(cjk.saveIfModified(dir.file("cjk").c_str(), "ansi", false));
    EXPECT_EQ(dir.read("cjk"), "");
}

TEST_F(XStringFile, WriteToFile) {
    XString text("caf\xC3\xA9"), path(dir.file("w").c_str()), latin("iso-8859-1"), u8("utf-8");
    EXPECT_TRUE(text.writeToFile(path, latin, nullptr));
    EXPECT_EQ(dir.read("w"), "caf\xE9");
    // The same object is written twice in different charsets, so the first conversion must not
    // have altered its text.
    EXPECT_TRUE(text.writeToFile(path, u8, nullptr));
    EXPECT_EQ(dir.read("w"), "caf\xC3\xA9");
}

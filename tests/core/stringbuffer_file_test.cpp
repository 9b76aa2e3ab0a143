// Loading a StringBuffer from a file, and saving and appending it.
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"

namespace {

std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

// Collects error messages, one to a line, so that a test can check that a failure was reported or,
// as below, that it was not.
class ErrorLog : public LogNull {
public:
    std::string errors;
    bool LogError(const char* text) override {
        errors += text;
        errors += "\n";
        return true;
    }
};

// The optional text is put in the buffer first, to show that loading adds to it. EXPECT_TRUE does
// not stop the helper, so after a failed load the caller still compares whatever the buffer holds.
std::string load(const std::string& path, const std::string& before = "") {
    StringBuffer sb(before.c_str());
    XString xs(path.c_str());
    EXPECT_TRUE(sb.loadFromFile(xs, nullptr));
    return str(sb);
}

}  // namespace

TEST(StringBufferFile, LoadNormalisesTheMark) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    struct Case {
        const char* name;
        // Rows with UTF-16 data give an explicit length because of their NUL bytes. Some literals
        // are split after an escape because a hex escape takes in every hex digit that follows:
        // \xBF directly before A would be read as one number.
        std::string bytes;
        std::string loaded;
    } cases[] = {
        {"empty", "", ""},
        {"mark",
         "\xEF\xBB\xBF"
         "A",
         "A"},
        {"only-mark", "\xEF\xBB\xBF", "\xEF\xBB\xBF"},
        {"utf16le",
         std::string("\xFF\xFE"
                     "A\0\xE9\0",
                     6),
         "A\xC3\xA9"},
        {"utf16be", std::string("\xFE\xFF\0A\x20\xAC", 6), "A\xE2\x82\xAC"},
        {"plain", "caf\xC3\xA9\n", "caf\xC3\xA9\n"},
    };
    // A UTF-8 mark is dropped and UTF-16 text of either byte order ends up as UTF-8. A file
    // holding just the three mark bytes is the exception and loads unchanged.
    for (const Case& c : cases) {
        ASSERT_TRUE(dir.write(c.name, c.bytes));
        EXPECT_EQ(load(dir.file(c.name)), c.loaded) << c.name;
    }
    // The file's bytes are appended; text already held is left alone.
    EXPECT_EQ(load(dir.file("utf16le"), "x:"), "x:A\xC3\xA9");
    // The mark is looked for at the start of the file's data, not of the buffer, so it goes even
    // with "x:" in front.
    EXPECT_EQ(load(dir.file("mark"), "x:"), "x:A");

    // A large file must arrive whole, not only its first block.
    std::string big(300000, 'q');
    ASSERT_TRUE(dir.write("big", big));
    EXPECT_EQ(load(dir.file("big")), big);
}

TEST(StringBufferFile, MissingFiles) {
    TempDir dir;
    StringBuffer sb("kept");
    XString missing(dir.file("nope").c_str());
    // A failed load reports false and must not clear what the buffer held.
    EXPECT_FALSE(sb.loadFromFile(missing, nullptr));
    EXPECT_EQ(str(sb), "kept");
    ErrorLog log;
    EXPECT_EQ(StringBuffer::createFromFile(missing, log), nullptr);
    // Creating from a path that doesn't exist returns null without calling LogError, so callers
    // have to check the pointer.
    EXPECT_EQ(log.errors, "");
    EXPECT_EQ(StringBuffer::createFromFileUtf8(dir.file("nope").c_str(), log), nullptr);
    // A file that can't be read is not taken for an empty one: even the empty buffer doesn't equal
    // it.
    EXPECT_FALSE(StringBuffer("").equalsFileContents(dir.file("nope").c_str()));
}

TEST(StringBufferFile, CreateFromFileUrl) {
    TempDir dir;
    ASSERT_TRUE(dir.write("x.txt", "hello"));
    ErrorLog log;
    // The absolute path brings the third slash. The scheme is written in capitals to show that its
    // case doesn't matter.
    XString url(("FILE://" + dir.file("x.txt")).c_str());  // file:/// + the absolute path
    // The caller owns the returned buffer and has to delete it, as done here after each creation.
    StringBuffer* sb = StringBuffer::createFromFile(url, log);
    ASSERT_NE(sb, nullptr);
    EXPECT_EQ(str(*sb), "hello");
    delete sb;
    sb = StringBuffer::createFromFileUtf8(dir.file("x.txt").c_str(), log);
    ASSERT_NE(sb, nullptr);
    delete sb;
}

TEST(StringBufferFile, EqualsFileContents) {
    TempDir dir;
    ASSERT_TRUE(dir.write("a", "abc"));
    ASSERT_TRUE(dir.write("marked",
                          "\xEF\xBB\xBF"
                          "abc"));
    EXPECT_TRUE(StringBuffer("abc").equalsFileContents(dir.file("a").c_str()));
    EXPECT_FALSE(StringBuffer("abd").equalsFileContents(dir.file("a").c_str()));
    // The file's text is only a prefix of the buffer here, so the lengths must count as well as
    // the bytes.
    EXPECT_FALSE(StringBuffer("abcd").equalsFileContents(dir.file("a").c_str()));
    // The mark is dropped on loading, so the content never equals it.
    EXPECT_FALSE(StringBuffer("abc").equalsFileContents(dir.file("marked").c_str()));
    EXPECT_FALSE(StringBuffer("\xEF\xBB\xBF"
                              "abc")
                     .equalsFileContents(dir.file("marked").c_str()));
}

TEST(StringBufferFile, SaveAndAppend) {
    TempDir dir;
    LogNull log;
    const std::string path = dir.file("out.txt");
    EXPECT_TRUE(StringBuffer("first\n").saveToFileUtf8(path.c_str(), log));
    // Appending puts neither a line break nor a mark between the old and the new text.
    EXPECT_TRUE(StringBuffer("second").appendToFileUtf8(path.c_str(), log));
    EXPECT_EQ(dir.read("out.txt"), "first\nsecond");
    // Appending to a file that doesn't exist creates it.
    EXPECT_TRUE(StringBuffer("new").appendToFileUtf8(dir.file("created").c_str(), log));
    EXPECT_EQ(dir.read("created"), "new");
    // Saving replaces the whole file; the longer old content must not show through behind the "x".
    EXPECT_TRUE(StringBuffer("x").saveToFileUtf8(path.c_str(), log));
    EXPECT_EQ(dir.read("out.txt"), "x");
    // The directories above the target don't exist, and saving reports failure instead of creating
    // them.
    EXPECT_FALSE(StringBuffer("x").saveToFileUtf8(dir.file("no/such/dir").c_str(), log));
}

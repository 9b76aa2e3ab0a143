// The string-array component through its exported C functions: the
// normalising options, lines, the serialised form against python3's base64,
// files in charsets that python3's codecs write and read, searching, sets,
// indexes out of range, task results and the guards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/CorruptWord.h"
#include "UtilTestSupport.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsTask.h"
#include "lumvek/C_LvString.h"
#include "lumvek/C_LvStringArrayU.h"
#include "lumvek/LvStringArrayU.h"
#include "lumvek/LvTaskU.h"
#include "platform/Psdk.h"
#include "util/ClsStringArray.h"

using utiltest::pythonLines;
using utiltest::U;
using utiltest::utf8;

namespace {

using Strings = std::vector<std::string>;

// Owns one array handle for the length of a test. The conversion operator lets an Sa be passed
// straight to the C functions; copying is deleted because two owners would dispose the same handle
// twice.
class Sa {
public:
    Sa() : m_h(LvStringArrayU_CreateW()) {}
    // The items go through the ordinary Append with the default options. Crlf is on, so an item
    // "y\n" is stored as "y\r\n" unless a test changes the option later.
    explicit Sa(const Strings& items) : Sa() {
        for (const std::string& s : items) LvStringArrayU_AppendW(m_h, U(s));
    }
    ~Sa() { LvStringArrayU_DisposeW(m_h); }
    Sa(const Sa&) = delete;
    Sa& operator=(const Sa&) = delete;

    LvStringArrayU* h() const { return m_h; }
    operator LvStringArrayU*() const { return m_h; }
    Strings items() const {
        Strings out;
        // The count is read once, before the loop. A count of 0 or -1 gives an empty list without
        // any call to getString.
        for (int i = 0, n = LvStringArrayU_getCountW(m_h); i < n; ++i)
            out.push_back(utf8(LvStringArrayU_getStringW(m_h, i)));
        return out;
    }
    // getString sets this flag too, so after items() has read a string the value belongs to that
    // read and not to the call before it.
    bool lms() const { return LvStringArrayU_getLastMethodSuccessW(m_h); }

private:
    LvStringArrayU* m_h;
};

// python3's base64 of each string (76-character lines, CRLF), joined by
// commas: the serialised form worked out independently.
std::string pythonSerialized(const Strings& items) {
    std::string hexes;
    // An empty string between two others leaves two spaces in a row, which split(' ') turns back
    // into an empty part: "a", "", "b" travels as "61  62".
    for (const std::string& s : items) hexes += (hexes.empty() ? "" : " ") + toHex(s);
    const auto lines = pythonLines(
        "import base64, sys\nfor line in sys.stdin:\n"
        "    parts = [bytes.fromhex(h) for h in line.split(' ')]\n"
        "    print(','.join(base64.encodebytes(p).decode().strip().replace('\\n', '\\r\\n')"
        " for p in parts).encode().hex())\n",
        {hexes});
    // One request line must give one answer line. The fallback contains characters that base64
    // never uses, so it cannot equal a serialised array by chance.
    return lines.size() == 1 ? fromHex(lines[0]) : "<python failed>";
}

}  // namespace

TEST(StringArrayTest, UniqueAndTrimDecideWhatIsStored) {
    Sa sa;
    LvStringArrayU_putUniqueW(sa, 1);
    EXPECT_TRUE(LvStringArrayU_AppendW(sa, U("a")));
    // A refused duplicate still returns true: the result means that the call was handled, not that
    // the array grew.
    EXPECT_TRUE(LvStringArrayU_AppendW(sa, U("a")));
    // Trim is off here, so the blanks make this a different string and Unique lets it in.
    EXPECT_TRUE(LvStringArrayU_AppendW(sa, U(" a ")));
    EXPECT_EQ(sa.items(), (Strings{"a", " a "}));

    Sa trimmed;
    LvStringArrayU_putUniqueW(trimmed, 1);
    LvStringArrayU_putTrimW(trimmed, 1);
    EXPECT_TRUE(LvStringArrayU_AppendW(trimmed, U(" a ")));
    EXPECT_TRUE(LvStringArrayU_AppendW(trimmed, U("a")));
    // Trimming comes before the duplicate check and removes tabs and line ends as well as blanks,
    // so this text is reduced to "a" and refused.
    EXPECT_TRUE(LvStringArrayU_AppendW(trimmed, U("\t\r\na\n")));
    EXPECT_EQ(trimmed.items(), (Strings{"a"}));

    // Switching Unique on keeps the copies already there.
    Sa later({"x", "x"});
    LvStringArrayU_putUniqueW(later, 1);
    // The two copies from before stay, but a third is refused, because Unique acts on appends
    // only.
    LvStringArrayU_AppendW(later, U("x"));
    EXPECT_EQ(later.items(), (Strings{"x", "x"}));
}

TEST(StringArrayTest, LoadFromTextSplitsLines) {
    // LF ends a line and CR is dropped wherever it stands, so "a\rb\n\n" gives "ab" and one empty
    // line. Empty lines in the middle are kept, and the last LF opens no further line. A text of a
    // single LF gives no string at all.
    const struct {
        const char* text;
        Strings expected;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}}, {"a\n\nb", {"a", "", "b"}}, {"", {}}, {"\n", {}},
        {"a\rb\n\n", {"ab", ""}},   {"one", {"one"}},
    };
    for (const auto& c : cases) {
        Sa sa;
        LvStringArrayU_LoadFromTextW(sa, U(c.text));
        EXPECT_EQ(sa.items(), c.expected) << toHex(c.text);
        EXPECT_TRUE(sa.lms());
    }
    // Many lines into an empty array, with Unique: duplicates still found.
    std::string text;
    // The numbers run from 0 to 1499 and then from 0 to 499 again, so 500 of the 2000 lines are
    // duplicates and 1500 remain.
    for (int i = 0; i < 2000; ++i) text += std::to_string(i % 1500) + "\n";
    Sa big;
    LvStringArrayU_putUniqueW(big, 1);
    LvStringArrayU_LoadFromTextW(big, U(text));
    EXPECT_EQ(LvStringArrayU_getCountW(big), 1500);
    EXPECT_TRUE(LvStringArrayU_ContainsW(big, U("1499")));
}

TEST(StringArrayTest, CrlfPreparesEveryStringAgain) {
    Sa sa;
    EXPECT_TRUE(LvStringArrayU_getCrlfW(sa));
    LvStringArrayU_AppendW(sa, U("a\nb"));
    // A lone CR and a whole CRLF pair each become one CRLF; the pair must not be doubled.
    LvStringArrayU_AppendW(sa, U("c\rd\r\ne"));
    EXPECT_EQ(sa.items(), (Strings{"a\r\nb", "c\r\nd\r\ne"}));
    // Stored strings are converted in place and their first form is not kept. The lone CR of
    // "c\rd" became CRLF on the way in, so it comes out as LF and not as CR.
    LvStringArrayU_putCrlfW(sa, 0);
    EXPECT_EQ(sa.items(), (Strings{"a\nb", "c\nd\ne"}));
    // Without Crlf a lone CR stays.
    LvStringArrayU_AppendW(sa, U("f\rg\r\n"));
    // With Crlf off only the CRLF pair is reduced to LF.
    EXPECT_EQ(utf8(LvStringArrayU_lastStringW(sa)), "f\rg\n");
    // Removed so that the count at the end of this part speaks of the first two strings only.
    LvStringArrayU_RemoveAtW(sa, 2);
    // The seen-set follows the new texts.
    EXPECT_TRUE(LvStringArrayU_ContainsW(sa, U("a\nb")));
    // Contains compares the text as it is given and does not prepare it, so the CRLF form is not
    // found once the stored string has LF.
    EXPECT_FALSE(LvStringArrayU_ContainsW(sa, U("a\r\nb")));
    LvStringArrayU_putUniqueW(sa, 1);
    // Append, unlike Contains, prepares its text first: the CRLF becomes LF, the result equals the
    // first string, and Unique refuses it. The count stays at 2.
    LvStringArrayU_AppendW(sa, U("a\r\nb"));
    EXPECT_EQ(LvStringArrayU_getCountW(sa), 2);

    Sa trim({" x ", "y\n"});
    // Switching Trim on also reworks what is already stored, here " x " and a "y" that carries a
    // line end.
    LvStringArrayU_putTrimW(trim, 1);
    EXPECT_EQ(trim.items(), (Strings{"x", "y"}));
}

TEST(StringArrayTest, SaveToTextAndSaveToFile) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    Sa sa({"a", "b"});
    // The text form puts line ends between the strings only; the file written by SaveToFile below
    // has one after the last string as well.
    EXPECT_EQ(utf8(LvStringArrayU_saveToTextW(sa)), "a\r\nb");
    // The test does not create sub/dir itself, so saving has to make the missing directories.
    const std::string path = dir.file("sub/dir/lines.txt");
    EXPECT_TRUE(LvStringArrayU_SaveToFileW(sa, U(path)));
    EXPECT_EQ(dir.read("sub/dir/lines.txt"), "a\r\nb\r\n");

    // Leading blanks of the first string and trailing empty strings are not
    // in the text; the line ends of each string are.
    Sa edges({"  a\n", "b", "", ""});
    LvStringArrayU_putCrlfW(edges, 0);
    // Just one LF stands between a and b, although the first string already carries one of its
    // own.
    EXPECT_EQ(utf8(LvStringArrayU_saveToTextW(edges)), "a\nb");

    Sa empty;
    // Saving an empty array succeeds and leaves a file of zero bytes, without a line end.
    EXPECT_TRUE(LvStringArrayU_SaveToFileW(empty, U(dir.file("empty.txt"))));
    EXPECT_EQ(dir.read("empty.txt"), "");
    EXPECT_EQ(utf8(LvStringArrayU_saveToTextW(empty)), "");

    // Indexes start at 0, so 1 is the last string here and 2 is out of range. A single string is
    // written without a line end.
    EXPECT_TRUE(LvStringArrayU_SaveNthToFileW(sa, 1, U(dir.file("nth.txt"))));
    EXPECT_EQ(dir.read("nth.txt"), "b");
    EXPECT_FALSE(LvStringArrayU_SaveNthToFileW(sa, 2, U(dir.file("none.txt"))));
    EXPECT_FALSE(sa.lms());
}

TEST(StringArrayTest, SerializeMatchesPythonBase64AndRoundTrips) {
    // The last item has 130 + 5 = 135 bytes, which makes 180 base64 characters in lines of 76, 76
    // and 28, so the line breaks are tested too. Its line end is already CRLF; a lone LF would be
    // changed on the way in and the round trip would not compare equal.
    const Strings items = {"a", "", "b", "h\xc3\xa9llo \xf0\x9f\x98\x80", std::string(130, 'z') + "\r\nend"};
    Sa sa(items);
    const std::string serialized = utf8(LvStringArrayU_serializeW(sa));
    EXPECT_EQ(serialized, pythonSerialized(items));
    // The empty string leaves nothing between its two commas, but it keeps its place in the order.
    EXPECT_EQ(serialized.substr(0, 10), "YQ==,,Yg==");

    Sa back;
    // The decoder has to accept the line breaks inside the long item's base64.
    EXPECT_TRUE(LvStringArrayU_AppendSerializedW(back, U(serialized)));
    EXPECT_EQ(back.items(), items);

    Sa empty;
    EXPECT_EQ(utf8(LvStringArrayU_serializeW(empty)), "");
    EXPECT_TRUE(LvStringArrayU_AppendSerializedW(empty, U("")));
    EXPECT_EQ(LvStringArrayU_getCountW(empty), 0);
    // An empty text adds nothing, but one comma separates two empty strings, so the count goes
    // from 0 to 2.
    EXPECT_TRUE(LvStringArrayU_AppendSerializedW(empty, U(",")));
    EXPECT_EQ(empty.items(), (Strings{"", ""}));
    Sa unique;
    LvStringArrayU_putUniqueW(unique, 1);
    // Decoded strings go through the Unique check like appended ones, so the second empty string
    // is dropped.
    LvStringArrayU_AppendSerializedW(unique, U(","));
    EXPECT_EQ(unique.items(), (Strings{""}));
}

TEST(StringArrayTest, FilesInCharsetsAgreeWithPythonCodecs) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // The last line of this sample is Cyrillic, so it suits only the Unicode charsets; the
    // single-byte ones need samples they can hold.
    const char* latin = "caf\xc3\xa9\nna\xc3\xafve\n\xd0\x96\xd0\xb8";            // café, naïve, Жи
    const char* cyrillic = "\xd0\x96\xd0\xb8\xd0\xb2\n\xd0\xbc\xd0\xb8\xd1\x80";  // Жив, мир
    const struct {
        const char* charset;  // the library's name
        // The UTF-16 codecs are named with their byte order because python3's plain utf-16 would
        // write a byte-order mark.
        const char* codec;    // python3's
        // Where a hex digit follows an escape the literal is split in two, because the compiler
        // would otherwise read the digit as part of the escape.
        const char* sample;
    } cases[] = {
        {"utf-8", "utf-8", latin},
        {"utf-16", "utf-16-le", latin},
        {"utf-16be", "utf-16-be", latin},
        {"windows-1251", "cp1251", cyrillic},
        {"iso-8859-5", "iso8859_5", cyrillic},
        {"koi8-r", "koi8_r", cyrillic},
        {"windows-1252", "cp1252",
         "caf\xc3\xa9 \xe2\x82\xac"
         "5\n\xc5\x93uvre"},
    };
    for (const auto& c : cases) {
        const std::string sample = c.sample;
        const std::string name = std::string("in-") + c.codec;
        // The sample travels inside the script as hex, so neither its line ends nor its non-ASCII
        // bytes need quoting.
        const std::string py = "import sys\nopen(sys.argv[1], 'wb').write(bytes.fromhex('" + toHex(sample) +
                               "').decode().encode('" + c.codec + "'))\n";
        ASSERT_TRUE(dir.write("w.py", py));
        ASSERT_EQ(runTool("python3 '" + dir.file("w.py") + "' '" + dir.file(name) + "'").status, 0);
        Sa sa;
        EXPECT_TRUE(LvStringArrayU_LoadFromFile2W(sa, U(dir.file(name)), U(c.charset))) << c.charset;
        Strings lines;
        for (size_t pos = 0;;) {
            const size_t lf = sample.find('\n', pos);
            // When no LF is left, npos as the length takes the rest of the sample. A sample must
            // not end in LF: this loop would then expect a last empty string, which the loader
            // does not produce.
            lines.push_back(sample.substr(pos, lf == std::string::npos ? lf : lf - pos));
            if (lf == std::string::npos) break;
            pos = lf + 1;
        }
        EXPECT_EQ(sa.items(), lines) << c.charset;

        // Written back in the charset, python3 reads the same text.
        const std::string out = std::string("out-") + c.codec;
        // With Crlf on, the file would have CRLF between the lines and differ from the sample.
        // SaveToFile2 writes no line end after the last string, unlike SaveToFile, so the whole
        // text can be compared.
        LvStringArrayU_putCrlfW(sa, 0);
        EXPECT_TRUE(LvStringArrayU_SaveToFile2W(sa, U(dir.file(out)), U(c.charset))) << c.charset;
        // Printing hex keeps the result independent of the encoding of python3's standard output.
        const std::string decoded = runPython("import sys\nprint(open('" + dir.file(out) + "', 'rb').read().decode('" +
                                              c.codec + "').encode().hex(), end='')");
        EXPECT_EQ(fromHex(decoded), sample) << c.charset;
    }

    // A byte-order mark only when the name asks for it.
    Sa sa({"x"});
    EXPECT_TRUE(LvStringArrayU_SaveToFile2W(sa, U(dir.file("bom.txt")), U("bom-utf-8")));
    EXPECT_EQ(dir.read("bom.txt"), "\xef\xbb\xbfx");
    // Plain "utf-16" means little-endian without a mark: x is written as 78 00.
    EXPECT_TRUE(LvStringArrayU_SaveToFile2W(sa, U(dir.file("nobom.txt")), U("utf-16")));
    EXPECT_EQ(toHex(dir.read("nobom.txt")), "7800");
    // Text the charset cannot hold is refused rather than written short.
    Sa greek({"\xce\xb1"});
    // The Greek alpha, U+03B1, has no place in iso-8859-1, whose characters end at U+00FF.
    EXPECT_FALSE(LvStringArrayU_SaveToFile2W(greek, U(dir.file("lost.txt")), U("iso-8859-1")));
    EXPECT_FALSE(LvStringArrayU_SaveToFile2W(sa, U(dir.file("x.txt")), U("no-such-charset")));
}

TEST(StringArrayTest, LoadFromFileReadsByteOrderMarks) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const struct {
        const char* name;
        // A std::string and not a C string, because UTF-16 text contains zero bytes that would cut
        // it short.
        std::string bytes;
        Strings expected;
    } cases[] = {
        {"le", fromHex("fffe61000d000a00e9000a00"), {"a", "\xc3\xa9"}},
        {"be", fromHex("feff0061000a00e9"), {"a", "\xc3\xa9"}},
        {"utf8",
         "\xef\xbb\xbf"
         "a\r\n\xc3\xa9",
         {"a", "\xc3\xa9"}},
        {"markOnly", "\xef\xbb\xbf", {}},
        {"plain", "a\nb\n", {"a", "b"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(dir.write(c.name, c.bytes));
        Sa sa;
        // The mark chooses the encoding and is not part of the text, so a file holding nothing but
        // a mark loads as an empty array.
        EXPECT_TRUE(LvStringArrayU_LoadFromFileW(sa, U(dir.file(c.name)))) << c.name;
        EXPECT_EQ(sa.items(), c.expected) << c.name;
    }
    Sa sa({"kept"});
    // A load that fails must leave the earlier strings alone, and the log must name the file.
    EXPECT_FALSE(LvStringArrayU_LoadFromFileW(sa, U(dir.file("missing"))));
    EXPECT_FALSE(sa.lms());
    const std::string log = utf8(LvStringArrayU_lastErrorTextW(sa));
    EXPECT_NE(log.find("Failed."), std::string::npos) << log;
    EXPECT_NE(log.find("missing"), std::string::npos) << log;
    EXPECT_EQ(sa.items(), (Strings{"kept"}));
}

TEST(StringArrayTest, AnsiFilesUseTheProcessCodePage) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const int saved = Psdk::getAnsiCodePage();
    Psdk::setAnsiCodePage(1252);
    // There is no mark, so the process code page decides: in 1252 the byte e9 is é and 80 is the
    // euro sign.
    ASSERT_TRUE(dir.write("ansi.txt", "caf\xe9\r\n\x80"));
    Sa sa;
    EXPECT_TRUE(LvStringArrayU_LoadFromFileW(sa, U(dir.file("ansi.txt"))));
    EXPECT_EQ(sa.items(), (Strings{"caf\xc3\xa9", "\xe2\x82\xac"}));
    // The charset name "Ansi" stands for the process code page, which is why the same bytes come
    // back.
    EXPECT_TRUE(LvStringArrayU_SaveToFile2W(sa, U(dir.file("out.txt")), U("Ansi")));
    EXPECT_EQ(dir.read("out.txt"), "caf\xe9\r\n\x80");
    Psdk::setAnsiCodePage(saved);
}

TEST(StringArrayTest, FindAndFindFirstMatch) {
    const struct {
        Strings items;
        const char* pattern;
        // A start below 0 counts as 0, and one past the end finds nothing. With "a*c" from 1,
        // "xbc" does not match and the answer is 2.
        int start;
        int expected;
    } cases[] = {
        {{"Abc", "abc"}, "a*", 0, 1},  // the case-sensitive pass wins
        {{"Abc"}, "a*", 0, 0},         // found ignoring case
        {{"Bx", "Ab"}, "a*", 0, 1},   {{"abc", "xbc", "abc"}, "a*c", 1, 2},
        {{"abc"}, "*z*", 0, -1},      {{"abc"}, "a?c", 0, -1},  // '?' is not a wildcard
        {{"abc"}, "*", 5, -1},        {{"abc"}, "*", -3, 0},
    };
    for (const auto& c : cases) {
        Sa sa(c.items);
        EXPECT_EQ(LvStringArrayU_FindFirstMatchW(sa, U(c.pattern), c.start), c.expected)
            << c.pattern << " from " << c.start;
    }
    Sa sa({"x", "y", "x"});
    // Cleared first, so that a search which set the flag would show at the end.
    LvStringArrayU_putLastMethodSuccessW(sa, 0);
    EXPECT_EQ(LvStringArrayU_FindW(sa, U("x"), 0), 0);
    EXPECT_EQ(LvStringArrayU_FindW(sa, U("x"), 1), 2);
    // Find has no second pass that ignores case, unlike FindFirstMatch.
    EXPECT_EQ(LvStringArrayU_FindW(sa, U("X"), 0), -1);
    EXPECT_EQ(LvStringArrayU_FindW(sa, U("x"), 3), -1);
    EXPECT_EQ(LvStringArrayU_FindW(sa, U("x"), 99), -1);
    EXPECT_FALSE(sa.lms());  // queries leave it alone
}

TEST(StringArrayTest, SortIsByteOrder) {
    // Compared by bytes, "B" (42) comes before "a" (61), é (c3 a9) after all the ASCII strings,
    // and a prefix before the longer string, so "a" precedes "ab".
    const Strings items = {"b", "\xc3\xa9", "B", "a", "ab", ""};
    Sa sa(items);
    LvStringArrayU_SortW(sa, 1);
    EXPECT_EQ(sa.items(), (Strings{"", "B", "a", "ab", "b", "\xc3\xa9"}));
    LvStringArrayU_SortW(sa, 0);
    EXPECT_EQ(sa.items(), (Strings{"\xc3\xa9", "b", "ab", "a", "B", ""}));
    EXPECT_TRUE(sa.lms());
}

TEST(StringArrayTest, UnionSubtractAndRemove) {
    Sa a({"x", "y"});
    Sa b({"y", "z", "x"});
    LvStringArrayU_putUniqueW(a, 1);
    // With Unique on, y and x are refused and only z is added, in the order of the other array.
    LvStringArrayU_UnionW(a, b);
    EXPECT_EQ(a.items(), (Strings{"x", "y", "z"}));
    LvStringArrayU_UnionW(a, a);
    EXPECT_EQ(a.items(), (Strings{"x", "y", "z"}));
    LvStringArrayU_putUniqueW(a, 0);
    // Without Unique the array doubles exactly once, from 3 strings to 6. A loop that asked for
    // the count again after each append would never reach the end of its own array.
    LvStringArrayU_UnionW(a, a);
    EXPECT_EQ(a.items(), (Strings{"x", "y", "z", "x", "y", "z"}));

    // Every copy goes.
    Sa c({"x", "y", "x", "w"});
    Sa d({"x", "q"});
    LvStringArrayU_SubtractW(c, d);
    EXPECT_EQ(c.items(), (Strings{"y", "w"}));
    Sa self({"p", "p", "r"});
    // Here the list being read is also the one being emptied, and both copies of p have to go.
    LvStringArrayU_SubtractW(self, self);
    EXPECT_EQ(self.items(), Strings{});

    Sa e({"x", "y", "x"});
    LvStringArrayU_RemoveW(e, U("x"));
    EXPECT_EQ(e.items(), (Strings{"y"}));
    EXPECT_FALSE(LvStringArrayU_ContainsW(e, U("x")));
    EXPECT_TRUE(LvStringArrayU_ContainsW(e, U("y")));
}

TEST(StringArrayTest, SplitAndAppendDropsEmptyPieces) {
    Sa sa;
    // The pieces are "", a, "", b and "", of which only a and b are kept.
    LvStringArrayU_SplitAndAppendW(sa, U("|a||b|"), U("|"));
    EXPECT_EQ(sa.items(), (Strings{"a", "b"}));
    LvStringArrayU_SplitAndAppendW(sa, U("c<>d<><>"), U("<>"));
    EXPECT_EQ(sa.items(), (Strings{"a", "b", "c", "d"}));
    // An empty boundary cannot split: nothing is added, and the log says why.
    LvStringArrayU_SplitAndAppendW(sa, U("e"), U(""));
    EXPECT_EQ(LvStringArrayU_getCountW(sa), 4);
    EXPECT_TRUE(sa.lms());
    EXPECT_NE(utf8(LvStringArrayU_lastErrorTextW(sa)).find("boundary"), std::string::npos);
}

TEST(StringArrayTest, IndexesOutOfRange) {
    Sa sa({"a", "b"});
    LvString* out = LvString_CreateA();
    ASSERT_NE(out, nullptr);
    // Filled beforehand, so that the check can tell a cleared output from one that was never
    // touched.
    LvString_setStringUtf8(out, "stale");
    EXPECT_FALSE(LvStringArrayU_GetStringW(sa, 5, out));
    EXPECT_TRUE(LvString_isEmpty(out));
    EXPECT_EQ(LvStringArrayU_getStringW(sa, 5), nullptr);
    EXPECT_FALSE(sa.lms());
    EXPECT_EQ(LvStringArrayU_strAtW(sa, -1), nullptr);
    EXPECT_EQ(utf8(LvStringArrayU_strAtW(sa, 1)), "b");
    EXPECT_TRUE(sa.lms());
    // An index out of range gives 0, the same as an empty string; -1 is the answer for a null
    // handle.
    EXPECT_EQ(LvStringArrayU_GetStringLenW(sa, 2), 0);
    EXPECT_FALSE(LvStringArrayU_RemoveAtW(sa, 2));
    EXPECT_FALSE(LvStringArrayU_RemoveAtW(sa, -1));

    // An index out of range, negative ones included, appends: c, d and e go to the end, giving a b
    // c d e. Prepend puts f in front, g goes in at 1, and h then replaces f.
    LvStringArrayU_InsertAtW(sa, 99, U("c"));
    LvStringArrayU_InsertAtW(sa, -4, U("d"));
    LvStringArrayU_ReplaceAtW(sa, 50, U("e"));
    LvStringArrayU_PrependW(sa, U("f"));
    LvStringArrayU_InsertAtW(sa, 1, U("g"));
    LvStringArrayU_ReplaceAtW(sa, 0, U("h"));
    EXPECT_EQ(sa.items(), (Strings{"h", "g", "a", "b", "c", "d", "e"}));
    // Replacing a string must also take the old text out of the set that Contains looks in.
    EXPECT_FALSE(LvStringArrayU_ContainsW(sa, U("f")));
    EXPECT_TRUE(LvStringArrayU_ContainsW(sa, U("h")));

    EXPECT_EQ(utf8(LvStringArrayU_lastStringW(sa)), "e");
    EXPECT_EQ(utf8(LvStringArrayU_popW(sa)), "e");
    EXPECT_TRUE(LvStringArrayU_RemoveAtW(sa, 0));
    EXPECT_EQ(LvStringArrayU_getLengthW(sa), 5);
    LvStringArrayU_ClearW(sa);
    EXPECT_EQ(LvStringArrayU_getCountW(sa), 0);
    EXPECT_FALSE(LvStringArrayU_PopW(sa, out));
    EXPECT_TRUE(LvString_isEmpty(out));
    EXPECT_EQ(LvStringArrayU_lastStringW(sa), nullptr);
    LvString_DisposeA(out);
}

TEST(StringArrayTest, GetStringLenCountsUtf16Units) {
    // é is one UTF-16 unit and the emoji is two, so the second string counts 3 although it has 6
    // bytes in UTF-8.
    Sa sa({"abc", "\xc3\xa9\xf0\x9f\x98\x80", ""});
    EXPECT_EQ(LvStringArrayU_GetStringLenW(sa, 0), 3);
    EXPECT_EQ(LvStringArrayU_GetStringLenW(sa, 1), 3);
    EXPECT_EQ(LvStringArrayU_GetStringLenW(sa, 2), 0);
}

TEST(StringArrayTest, LoadTaskResultAdoptsAStringArrayResult) {
    ClsTask* task = ClsTask::createNewCls();
    ClsStringArray* result = ClsStringArray::createNewCls();
    ASSERT_TRUE(task && result);
    result->appendUtf8("from the task");
    task->setObjectResult(result);
    LvTaskU taskWrapper(task);

    Sa sa({"own"});
    EXPECT_TRUE(LvStringArrayU_LoadTaskResultW(sa, &taskWrapper));
    EXPECT_EQ(sa.items(), (Strings{"from the task"}));
    // The task keeps its own reference: the result outlives this array.
    {
        // This second holder is disposed at the end of the block. The result must live on, as the
        // first array still uses it.
        Sa second;
        EXPECT_TRUE(LvStringArrayU_LoadTaskResultW(second, &taskWrapper));
    }
    EXPECT_EQ(sa.items(), (Strings{"from the task"}));

    // A task whose result is not a string array.
    ClsTask* other = ClsTask::createNewCls();
    ASSERT_NE(other, nullptr);
    // The task has a result, but a bool and not an object, so there is nothing to adopt and the
    // array keeps what it had.
    other->setBoolResult(true);
    LvTaskU otherWrapper(other);
    EXPECT_FALSE(LvStringArrayU_LoadTaskResultW(sa, &otherWrapper));
    EXPECT_EQ(sa.items(), (Strings{"from the task"}));
    EXPECT_FALSE(LvStringArrayU_LoadTaskResultW(sa, nullptr));
}

TEST(StringArrayTest, GuardsOfNullHandlesAndDamagedComponents) {
    // A null handle gives -1 for the counts too, so it can be told from an empty array.
    EXPECT_EQ(LvStringArrayU_getCountW(nullptr), -1);
    EXPECT_EQ(LvStringArrayU_getLengthW(nullptr), -1);
    EXPECT_EQ(LvStringArrayU_FindW(nullptr, U("a"), 0), -1);
    EXPECT_EQ(LvStringArrayU_FindFirstMatchW(nullptr, U("a"), 0), -1);
    EXPECT_EQ(LvStringArrayU_GetStringLenW(nullptr, 0), -1);
    EXPECT_FALSE(LvStringArrayU_AppendW(nullptr, U("a")));
    EXPECT_FALSE(LvStringArrayU_ContainsW(nullptr, U("a")));
    EXPECT_FALSE(LvStringArrayU_getCrlfW(nullptr));
    EXPECT_EQ(LvStringArrayU_getStringW(nullptr, 0), nullptr);
    EXPECT_EQ(LvStringArrayU_serializeW(nullptr), nullptr);
    // The procedures have no result to check; it is enough that they return.
    LvStringArrayU_ClearW(nullptr);
    LvStringArrayU_UnionW(nullptr, nullptr);
    LvStringArrayU_DisposeW(nullptr);

    Sa sa({"a"});
    // Set to true, so that a call which recorded a failure would show. A null argument is turned
    // away before the flag is touched, even where the function itself returns false.
    LvStringArrayU_putLastMethodSuccessW(sa, 1);
    EXPECT_FALSE(LvStringArrayU_GetStringW(sa, 0, nullptr));
    EXPECT_FALSE(LvStringArrayU_SaveToTextW(sa, nullptr));
    LvStringArrayU_UnionW(sa, nullptr);
    LvStringArrayU_SubtractW(sa, nullptr);
    EXPECT_TRUE(sa.lms());
    EXPECT_EQ(sa.items(), (Strings{"a"}));
    // A null text is the empty text.
    EXPECT_TRUE(LvStringArrayU_AppendW(sa, nullptr));
    EXPECT_EQ(sa.items(), (Strings{"a", ""}));

    // The handle's component is reached directly, because the exported functions offer no way to
    // damage it.
    ClsBase& base = *static_cast<ClsStringArray*>(sa.h()->getImpl());
    CorruptWord damage(base, ClsBase::kValidWord);
    ASSERT_TRUE(damage.found());
    EXPECT_FALSE(LvStringArrayU_AppendW(sa, U("b")));
    EXPECT_EQ(LvStringArrayU_getStringW(sa, 0), nullptr);
    // Clear and InsertAt report nothing; that they did nothing is seen in the items read after
    // restore.
    LvStringArrayU_ClearW(sa);
    LvStringArrayU_InsertAtW(sa, 0, U("c"));
    EXPECT_FALSE(LvStringArrayU_ContainsW(sa, U("a")));
    damage.restore();
    EXPECT_EQ(sa.items(), (Strings{"a", ""}));
}

TEST(StringArrayTest, InternalOperationsOfOtherComponents) {
    // This test holds the component itself without a wrapper, so it must free it with deleteSelf
    // at the end.
    ClsStringArray* sa = ClsStringArray::createNewCls();
    ASSERT_NE(sa, nullptr);
    EXPECT_TRUE(sa->appendUtf8("alpha"));
    // Only the first 4 bytes are taken, so the stored string is "beta" without the line end and
    // the rest.
    EXPECT_TRUE(sa->appendUtf8N("beta\ngamma", 4));
    // The component refuses a null text, whereas the exported Append takes it as the empty string.
    EXPECT_FALSE(sa->appendUtf8(nullptr));
    StringBuffer found;
    // The search asks which stored string occurs inside the given text. The output gets the stored
    // spelling, "beta", and not the "BETA" of the text.
    EXPECT_TRUE(sa->findSubstring("xxBETAxx", false, found));
    EXPECT_STREQ(found.getString(), "beta");
    EXPECT_FALSE(sa->findSubstring("xxBETAxx", true, found));
    XString joined;
    EXPECT_TRUE(sa->toDelimitedString(";", joined));
    EXPECT_STREQ(joined.getUtf8(), "alpha;beta");

    // Text taken over by appendMime stays exactly as it came, and the array
    // stops preparing strings and refusing duplicates.
    sa->put_Unique(true);
    StringBuffer* raw = StringBuffer::createNewSB("a\nb ");
    ASSERT_NE(raw, nullptr);
    // The array takes over the buffer itself, so the test must not delete raw afterwards.
    EXPECT_TRUE(sa->appendMime(raw));
    EXPECT_FALSE(sa->get_Unique());
    EXPECT_TRUE(sa->appendUtf8(" c\n"));
    EXPECT_TRUE(sa->appendUtf8(" c\n"));
    // Turning Trim on now must not rework the stored strings, although it would in an ordinary
    // array. The strings at 2 and 4 still have their blanks and line ends.
    sa->put_Trim(true);
    XString s;
    EXPECT_TRUE(sa->getString(2, s));
    EXPECT_STREQ(s.getUtf8(), "a\nb ");
    EXPECT_TRUE(sa->getString(4, s));
    EXPECT_STREQ(s.getUtf8(), " c\n");
    EXPECT_EQ(sa->get_Count(), 5);
    sa->deleteSelf();
}

// The string table component: splitting and line loading on the edge cases
// that decide the pieces, reading by index, searching, sorting against
// python3's sorted(), and files written and read by python3's codecs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DateTestSupport.h"
#include "UtilTestSupport.h"
#include "core/XString.h"
#include "core/lvHashMap.h"
#include "core/LogBase.h"
#include "util/ClsStringBuilder.h"
#include "util/ClsStringTable.h"

using namespace utiltest;

namespace {

using Strings = std::vector<std::string>;

Strings contents(ClsStringTable& t) {
    Strings out;
    for (int i = 0; i < t.get_Count(); ++i) {
        XString s;
        EXPECT_TRUE(t.StringAt(i, s));
        out.push_back(text(s));
    }
    return out;
}

Owned<ClsStringTable> tableOf(const Strings& strings) {
    auto t = make<ClsStringTable>();
    for (const std::string& s : strings) {
        XString x(s.c_str());
        EXPECT_TRUE(t->Append(x));
    }
    return t;
}

std::string linesOf(const Strings& strings) {
    std::string out;
    for (const std::string& s : strings) out += s + "\n";
    return out;
}

}  // namespace

TEST(StringTableTest, SplitAndAppendPieces) {
    struct Case {
        const char* text;
        bool quoted, escaped;
        Strings want;
    };
    const Case cases[] = {
        {"a,,b", false, false, {"a", "", "b"}},
        {"", false, false, {""}},
        {"a,", false, false, {"a", ""}},
        {"a,\"b,c\"", true, false, {"a", "\"b,c\""}},
        {"a,\"b,c\"", false, false, {"a", "\"b", "c\""}},
        {"a\\,b", false, true, {"a\\,b"}},
        {"a\\,b", false, false, {"a\\", "b"}},
        {"x\\\"y,z\",w", true, true, {"x\\\"y", "z\",w"}},
        {"caf\xC3\xA9,na\xC3\xAFve", false, false, {"caf\xC3\xA9", "na\xC3\xAFve"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = make<ClsStringTable>();
        ASSERT_TRUE(t);
        XString in(c.text), delim(",;");
        EXPECT_TRUE(t->SplitAndAppend(in, delim, c.quoted, c.escaped));
        EXPECT_EQ(contents(*t), c.want);
    }
}

TEST(StringTableTest, AppendFromSbTakesLines) {
    struct Case {
        const char* text;
        Strings want;
    };
    const Case cases[] = {
        {"a\r\nb\n", {"a", "b"}}, {"a\n\nb", {"a", "", "b"}}, {"", {}}, {"\n", {""}}, {"one\r\r\ntwo", {"one", "two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto t = make<ClsStringTable>();
        auto sb = make<ClsStringBuilder>();
        ASSERT_TRUE(t && sb);
        XString in(c.text);
        ASSERT_TRUE(sb->SetString(in));
        EXPECT_TRUE(t->AppendFromSb(*sb));
        EXPECT_EQ(contents(*t), c.want);
    }
}

TEST(StringTableTest, ReadingByIndexAndSearching) {
    auto t = tableOf({"a", "b", "c", "42", "-7", "x9"});
    ASSERT_TRUE(t);
    XString out;
    EXPECT_TRUE(t->GetStrings(1, 0, false, out));
    EXPECT_EQ(text(out), "b\nc\n42\n-7\nx9\n");
    EXPECT_TRUE(t->GetStrings(0, 2, true, out));
    EXPECT_EQ(text(out), "a\r\nb\r\n");
    EXPECT_TRUE(t->GetStrings(4, 10, false, out));
    EXPECT_EQ(text(out), "-7\nx9\n");
    EXPECT_TRUE(t->GetStrings(6, 0, false, out));
    EXPECT_EQ(text(out), "");
    EXPECT_TRUE(t->GetStrings(-1, 1, false, out));
    EXPECT_EQ(text(out), "");
    EXPECT_TRUE(t->GetStrings(5, -3, false, out));
    EXPECT_EQ(text(out), "x9\n");

    EXPECT_EQ(t->IntAt(3), 42);
    EXPECT_EQ(t->IntAt(4), -7);
    EXPECT_EQ(t->IntAt(5), 0);
    EXPECT_EQ(t->IntAt(6), -1);
    EXPECT_EQ(t->IntAt(-1), -1);

    // StringAt appends to what the text holds.
    XString x("x");
    EXPECT_TRUE(t->StringAt(2, x));
    EXPECT_EQ(text(x), "xc");
    EXPECT_FALSE(t->StringAt(6, x));
    EXPECT_FALSE(t->StringAt(-1, x));
    EXPECT_EQ(text(x), "xc");

    auto s = tableOf({"ABC", "xbc", "bc", "\xC3\x89t\xC3\xA9"});
    XString bc("bc"), none("zz"), longer("abcd");
    EXPECT_EQ(s->FindSubstring(0, bc, false), 0);
    EXPECT_EQ(s->FindSubstring(0, bc, true), 1);
    EXPECT_EQ(s->FindSubstring(2, bc, true), 2);
    EXPECT_EQ(s->FindSubstring(3, bc, true), -1);
    EXPECT_EQ(s->FindSubstring(0, none, false), -1);
    EXPECT_EQ(s->FindSubstring(0, longer, false), -1);

    XString all;
    ASSERT_TRUE(s->_toString(all));
    EXPECT_EQ(text(all), "ABC\r\nxbc\r\nbc\r\n\xC3\x89t\xC3\xA9\r\n");
    s->Clear();
    EXPECT_EQ(s->get_Count(), 0);
    EXPECT_TRUE(s->GetStrings(0, 0, true, out));
    EXPECT_EQ(text(out), "");
}

TEST(StringTableTest, SortMatchesPythonSorted) {
    const Strings strings = {"pear", "Apple", "apple", "banana", "", "Zebra", "z", "10", "9", "\xC3\xA9t\xC3\xA9",
                             "ab",   "AB c",  "abc"};
    const bool ascending[] = {true, false, true, false};
    const bool caseSensitive[] = {true, true, false, false};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        // Byte order of the UTF-8 texts; without case, ASCII letters folded
        // (bytes.lower folds only those). Strings equal but for case may come
        // in either order, so the folded keys are compared.
        const std::string key = caseSensitive[k] ? "None" : "bytes.lower";
        Strings want = pythonLines(
            "import sys\n"
            "items = [l.rstrip(b'\\n') for l in sys.stdin.buffer]\n"
            "key = " +
                key +
                "\n"
                "for s in sorted(items, key=key, reverse=" +
                (ascending[k] ? "False" : "True") +
                "):\n"
                "    sys.stdout.buffer.write((key(s) if key else s) + b'\\n')\n",
            strings);
        ASSERT_EQ(want.size(), strings.size());
        auto t = tableOf(strings);
        ASSERT_TRUE(t->Sort(ascending[k], caseSensitive[k]));
        Strings got = contents(*t);
        if (!caseSensitive[k])
            for (std::string& s : got)
                for (char& c : s)
                    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        EXPECT_EQ(got, want);
    }
}

TEST(StringTableTest, FilesInNamedCharsetsAgainstPython) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    auto t = make<ClsStringTable>();
    ASSERT_TRUE(t);

    // A limit of 4 reads pieces of at most 3 bytes: the LF after "abc" is
    // a piece of its own.
    ASSERT_TRUE(dir.write("short.txt", "abc\nde\n"));
    XString path(dir.file("short.txt").c_str()), ansi("windows-1252"), utf8("utf-8");
    EXPECT_TRUE(t->AppendFromFile(4, ansi, path));
    EXPECT_EQ(contents(*t), (Strings{"abc", "", "de"}));
    t->Clear();
    EXPECT_TRUE(t->AppendFromFile(3, ansi, path));
    EXPECT_EQ(contents(*t), (Strings{"ab", "c", "de", ""}));
    t->Clear();
    EXPECT_FALSE(t->AppendFromFile(1, ansi, path));
    EXPECT_EQ(t->get_Count(), 0);

    // Lines written by python3 in a code page and in UTF-8 with a mark.
    const Strings lines = {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "", "caf\xC3\xA9 x"};
    const std::string script =
        "import sys\n"
        "path, codec = sys.argv[1], sys.argv[2]\n"
        "lines = [l.rstrip(b'\\n').decode('utf-8') for l in sys.stdin.buffer]\n"
        "open(path, 'wb').write('\\r\\n'.join(lines).encode(codec) + b'\\r\\n')\n";
    ASSERT_TRUE(dir.write("w.py", script));
    for (const char* codec : {"iso-8859-5", "utf-8-sig"}) {
        SCOPED_TRACE(codec);
        const Strings cyr = {lines[0], lines[1], std::string(codec) == "utf-8-sig" ? lines[2] : "x"};
        ASSERT_TRUE(dir.write("in.txt", linesOf(cyr)));
        ASSERT_EQ(runTool("/usr/bin/python3 '" + dir.file("w.py") + "' '" + dir.file("f.txt") + "' " + codec + " < '" +
                          dir.file("in.txt") + "'")
                      .status,
                  0);
        XString file(dir.file("f.txt").c_str());
        XString cs(std::string(codec) == "utf-8-sig" ? "utf-8" : codec);
        t->Clear();
        EXPECT_TRUE(t->AppendFromFile(1000, cs, file));
        EXPECT_EQ(contents(*t), cyr);
    }

    // Saved in a code page with CRLF and no byte-order mark, whatever the
    // flag; python3 reads the same lines back.
    auto out = tableOf(lines);
    XString saved(dir.file("saved.txt").c_str()), latin("iso-8859-1"), cyrCs("iso-8859-5");
    auto two = tableOf({lines[0], ""});
    ASSERT_TRUE(two->SaveToFile(cyrCs, true, saved));
    ASSERT_TRUE(dir.write("e.py",
                          "import sys\n"
                          "open(sys.argv[1], 'wb').write('\\u041f\\u0440\\u0438\\u0432"
                          "\\u0435\\u0442\\r\\n\\r\\n'.encode('iso-8859-5'))\n"));
    ASSERT_EQ(runTool("/usr/bin/python3 '" + dir.file("e.py") + "' '" + dir.file("want.txt") + "'").status, 0);
    EXPECT_EQ(dir.read("saved.txt"), dir.read("want.txt"));
    EXPECT_EQ(dir.read("saved.txt").size(), 10u);
    ASSERT_TRUE(out->SaveToFile(utf8, true, saved));
    EXPECT_EQ(dir.read("saved.txt"), lines[0] + "\r\n\r\n" + lines[2] + "\r\n");
    auto empty = make<ClsStringTable>();
    ASSERT_TRUE(empty->SaveToFile(latin, false, saved));
    EXPECT_EQ(dir.read("saved.txt"), "");

    // Failures are logged.
    XString bogus("no-such-charset"), missing(dir.file("missing.txt").c_str());
    EXPECT_FALSE(t->AppendFromFile(100, bogus, path));
    XString log;
    t->get_LastErrorText(log);
    EXPECT_NE(text(log).find("invalidCharsetName"), std::string::npos);
    EXPECT_FALSE(t->AppendFromFile(100, utf8, missing));
    XString nowhere(dir.file("no/such/dir/x.txt").c_str());
    EXPECT_FALSE(out->SaveToFile(utf8, false, nowhere));
    out->get_LastErrorText(log);
    EXPECT_NE(text(log).find("Failed to open output file."), std::string::npos);
}

TEST(StringTableTest, InternalAppends) {
    auto t = make<ClsStringTable>();
    ASSERT_TRUE(t);
    LogNull log;
    EXPECT_TRUE(t->appendUtf8("first", log));
    EXPECT_TRUE(t->appendUtf8("", log));
    _lvHashMap* map = _lvHashMap::createNewObject(0);
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->hashInsertString("k1", "v1"));
    ASSERT_TRUE(map->hashInsertString("k2", "v2"));
    EXPECT_TRUE(t->appendHashMapKeys(*map, log));
    delete map;
    Strings got = contents(*t);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "first");
    EXPECT_EQ(got[1], "");
    std::sort(got.begin() + 2, got.end());
    EXPECT_EQ(got[2], "k1");
    EXPECT_EQ(got[3], "k2");
}

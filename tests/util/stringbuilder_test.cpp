// The string builder through its C++ wrapper: editing, searching, fields,
// ranges in UTF-16 units, the LastMethodSuccess rule of each member kind,
// and text read from binary data in charsets python3 checks.
#include <gtest/gtest.h>

#include <string>

#include "UtilTestSupport.h"
#include "lumvek/LvBinDataU.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvString.h"
#include "lumvek/LvStringBuilderU.h"

using namespace utiltest;

namespace {

// A builder holding text, disposed with the test.
class Sb {
public:
    explicit Sb(const std::string& text = "") : m_p(LvStringBuilderU::createNew()) {
        if (m_p) m_p->SetString(U(text));
    }
    ~Sb() { delete m_p; }
    Sb(const Sb&) = delete;
    Sb& operator=(const Sb&) = delete;
    LvStringBuilderU* operator->() { return m_p; }
    LvStringBuilderU& operator*() { return *m_p; }
    std::string text() { return utf8(m_p->getAsString()); }

private:
    LvStringBuilderU* m_p;
};

class Bd {
public:
    explicit Bd(const std::string& bytes = "") : m_p(LvBinDataU::createNew()) {
        if (m_p) m_p->AppendBinary2(bytes.data(), static_cast<int>(bytes.size()));
    }
    ~Bd() { delete m_p; }
    Bd(const Bd&) = delete;
    Bd& operator=(const Bd&) = delete;
    LvBinDataU* operator->() { return m_p; }
    LvBinDataU& operator*() { return *m_p; }

private:
    LvBinDataU* m_p;
};

}  // namespace

TEST(StringBuilderTest, LastNLinesCountsLinesEndedByLf) {
    struct Case {
        const char* content;
        int count;
        bool crlf;
        const char* expected;
    } cases[] = {
        {"a\nb\nc", 1, false, "c"},      {"a\nb\nc\n", 1, false, ""},       {"a\nb\nc\n", 2, false, "c\n"},
        {"a\nb\nc\n", 2, true, "c\r\n"}, {"a\r\nb\r\nc", 2, false, "b\nc"}, {"a\nb", 5, true, "a\r\nb"},
        {"a\nb", 0, false, ""},          {"a\nb", -3, false, ""},           {"", 2, false, ""},
    };
    for (const Case& c : cases) {
        Sb sb(c.content);
        LvString out;
        EXPECT_TRUE(sb->LastNLines(c.count, c.crlf, out)) << c.content;
        EXPECT_EQ(utf8(out.getUtf16()), c.expected) << c.content << " " << c.count;
    }
}

TEST(StringBuilderTest, GetNthSplitsWithQuotesAndEscapes) {
    struct Case {
        const char* content;
        int index;
        const char* delimiter;
        bool quotes, escapes;
        bool ok;
        const char* expected;
    } cases[] = {
        {"a,\"b,c\",d", 1, ",", true, false, true, "b,c"},
        {"a,\"b,c\",d", 3, ",", true, false, false, ""},
        {"a,\"b,c\",d", 1, ",", false, false, true, "\"b"},
        {"a,\"x\"\"y\",d", 1, ",", true, false, true, "x\"y"},
        {"a\\,b,c", 0, ",", false, true, true, "a,b"},
        {"a,,c", 1, ",", false, false, true, ""},
        {"x|y|z", 2, "|;", false, false, true, "z"},
        {"a,b", -1, ",", false, false, false, ""},
        {"a,b", 10000001, ",", false, false, false, ""},
        {"", 0, ",", false, false, false, ""},
        {"a,b", 0, "", false, false, false, ""},
        // A delimiter outside ASCII splits at whole characters only.
        {"\xc3\xa9\xc2\xa7\xc3\xa8\xc2\xa7z", 1, "\xc2\xa7", false, false, true, "\xc3\xa8"},
        {"1\xe2\x82\xac\"2\xe2\x82\xac"
         "3\"\xe2\x82\xac"
         "4",
         1, "\xe2\x82\xac", true, false, true,
         "2\xe2\x82\xac"
         "3"},
    };
    for (const Case& c : cases) {
        Sb sb(c.content);
        LvString out;
        EXPECT_EQ(sb->GetNth(c.index, U(c.delimiter), c.quotes, c.escapes, out), c.ok) << c.content << " " << c.index;
        EXPECT_EQ(utf8(out.getUtf16()), c.expected) << c.content << " " << c.index;
    }
}

TEST(StringBuilderTest, SetNthReplacesOrExtendsFields) {
    struct Case {
        const char* content;
        int index;
        const char* value;
        const char* delimiter;
        bool ok;
        const char* expected;
    } cases[] = {
        {"a", 3, "x", ",", true, "a,,,x"},
        {"a,b,c", 1, "x", ",", true, "a,x,c"},
        {"a,\"b,c\",d", 1, "x", ",", true, "a,x,d"},
        {"", 2, "x", ",", true, ",,x"},
        {"", 0, "x", ",", true, "x"},
        {"", 0, "", ",", true, ","},
        {"a", 1000001, "x", ",", false, "a"},
        {"a", -1, "x", ",", false, "a"},
        {"a", 1, "x", "", false, "a"},
        {"\xc3\xa9\xc2\xa7"
         "b",
         2, "\xc3\xbc", "\xc2\xa7", true,
         "\xc3\xa9\xc2\xa7"
         "b\xc2\xa7\xc3\xbc"},
    };
    for (const Case& c : cases) {
        Sb sb(c.content);
        EXPECT_EQ(sb->SetNth(c.index, U(c.value), U(c.delimiter), true, false), c.ok) << c.content;
        EXPECT_EQ(sb.text(), c.expected) << c.content << " " << c.index;
    }
}

TEST(StringBuilderTest, MarkerMembers) {
    {
        Sb sb("<aa>a<c>");
        EXPECT_EQ(sb->ReplaceBetween(U("<"), U(">"), U("a"), U("b")), 2);
        EXPECT_EQ(sb.text(), "<bb>a<c>");
        EXPECT_EQ(sb->ReplaceBetween(U("["), U("]"), U("a"), U("b")), 0);
    }
    {
        Sb sb("[1][2]");
        EXPECT_TRUE(sb->ReplaceAllBetween(U("["), U("]"), U("x"), false));
        EXPECT_EQ(sb.text(), "[x][2]");
        Sb sb2("[1][2]");
        EXPECT_TRUE(sb2->ReplaceAllBetween(U("["), U("]"), U("x"), true));
        EXPECT_EQ(sb2.text(), "x[2]");
        EXPECT_FALSE(sb2->ReplaceAllBetween(U("{"), U("]"), U("x"), true));
    }
    {
        Sb sb("a/b/c");
        EXPECT_TRUE(sb->RemoveAfterFinal(U("/")));
        EXPECT_EQ(sb.text(), "a/b");
        EXPECT_FALSE(sb->RemoveAfterFinal(U("#")));
        EXPECT_FALSE(sb->RemoveAfterFinal(U("")));
        EXPECT_EQ(sb.text(), "a/b");
    }
    {
        Sb sb("a/b/c");
        LvString out;
        EXPECT_TRUE(sb->GetAfterFinal(U("/"), true, out));
        EXPECT_EQ(utf8(out.getUtf16()), "c");
        EXPECT_EQ(sb.text(), "a/b");
        EXPECT_TRUE(sb->GetAfterFinal(U("#"), true, out));  // absent: all of it, then empty
        EXPECT_EQ(utf8(out.getUtf16()), "a/b");
        EXPECT_EQ(sb.text(), "");
    }
    {
        Sb sb("a/b/c");
        EXPECT_TRUE(sb->ReplaceAfterFinal(U("/"), U("")));
        EXPECT_EQ(sb.text(), "a/b/");
    }
    {
        Sb sb("key=value=x");
        LvString out;
        EXPECT_TRUE(sb->GetBefore(U("="), true, out));
        EXPECT_EQ(utf8(out.getUtf16()), "key");
        EXPECT_EQ(sb.text(), "value=x");
        EXPECT_TRUE(sb->RemoveBefore(U("=")));
        EXPECT_EQ(sb.text(), "x");
        EXPECT_FALSE(sb->RemoveBefore(U("=")));
    }
    {
        Sb sb("x <b>bold</b> <b>two</b>");
        EXPECT_EQ(utf8(sb->getBetween(U("<b>"), U("</b>"))), "bold");
        EXPECT_EQ(sb->getBetween(U("<i>"), U("</b>")), nullptr);
        EXPECT_EQ(utf8(sb->afterBetween(U("</b>"), U("<b>"), U("</b>"))), "two");
        EXPECT_EQ(utf8(sb->afterBetween(U(""), U("<b>"), U(""))), "bold</b> <b>two</b>");
        EXPECT_EQ(sb->afterBetween(U("zz"), U("<b>"), U("</b>")), nullptr);
    }
}

TEST(StringBuilderTest, RangesCountUtf16UnitsAndClampBadArguments) {
    // U+1F600 is two UTF-16 units.
    const std::string grin = "\xf0\x9f\x98\x80";
    Sb sb("a\xc3\xa9" + grin + "z");
    EXPECT_EQ(sb->get_Length(), 5);
    struct Case {
        int start, count;
        const char* expected;
    } reads[] = {
        {0, 2, "a\xc3\xa9"}, {2, 2, "\xf0\x9f\x98\x80"},
        {-5, 1, "a"},        {3, -1, "\xed\xb8\x80z"},
        {4, 100, "z"},       {5, 1, ""},
        {99, 1, ""},
    };
    for (const auto& r : reads) {
        LvString out;
        EXPECT_TRUE(sb->GetRange(r.start, r.count, false, out));
        // A range that starts inside the pair keeps its lone half.
        if (r.start == 3) {
            EXPECT_EQ(out.getUtf16()[0], 0xDE00);
        } else {
            EXPECT_EQ(utf8(out.getUtf16()), r.expected) << r.start << "," << r.count;
        }
    }
    EXPECT_EQ(sb.text(), "a\xc3\xa9" + grin + "z");

    struct Cut {
        int start, count;
        const char* left;
    } cuts[] = {
        {1, 1, "az"},         {-1, 2, "a\xc3\xa9z"}, {3, 0, "a\xc3\xa9z"},
        {2, 99, "a\xc3\xa9"}, {3, 1, "a\xc3\xa9z"},  {9, 1, "a\xc3\xa9z"},
    };
    for (const auto& c : cuts) {
        Sb s("a\xc3\xa9z");
        EXPECT_TRUE(s->RemoveCharsAt(c.start, c.count));
        EXPECT_EQ(s.text(), c.left) << c.start << "," << c.count;
    }
    {
        Sb s("abcdef");
        LvString out;
        EXPECT_TRUE(s->GetRange(2, 2, true, out));
        EXPECT_EQ(utf8(out.getUtf16()), "cd");
        EXPECT_EQ(s.text(), "abef");
        EXPECT_TRUE(s->GetRange(-1, 2, true, out));  // a negative start cuts nothing
        EXPECT_EQ(utf8(out.getUtf16()), "");
        EXPECT_EQ(s.text(), "abef");
    }
    {
        Sb s("abc");
        EXPECT_TRUE(s->Shorten(1));
        EXPECT_EQ(s.text(), "ab");
        EXPECT_TRUE(s->Shorten(-4));
        EXPECT_EQ(s.text(), "ab");
        EXPECT_TRUE(s->Shorten(5));
        EXPECT_EQ(s.text(), "");
        EXPECT_TRUE(s->get_LastMethodSuccess());
    }
}

TEST(StringBuilderTest, ComparisonsAndTests) {
    Sb empty;
    Sb sb("Hello W\xc3\x96rld");
    EXPECT_TRUE(empty->ContentsEqual(U(""), true));
    EXPECT_FALSE(sb->ContentsEqual(U(""), true));
    EXPECT_TRUE(sb->ContentsEqual(U("hello w\xc3\xb6rld"), false));
    EXPECT_FALSE(sb->ContentsEqual(U("hello w\xc3\xb6rld"), true));
    EXPECT_TRUE(sb->StartsWith(U(""), true));
    EXPECT_TRUE(sb->EndsWith(U(""), true));
    EXPECT_TRUE(empty->StartsWith(U(""), false));
    EXPECT_TRUE(sb->StartsWith(U("HELLO"), false));
    EXPECT_FALSE(sb->StartsWith(U("HELLO"), true));
    EXPECT_TRUE(sb->EndsWith(U("\xc3\xb6rld"), false));
    EXPECT_TRUE(sb->Contains(U("o W"), true));
    EXPECT_TRUE(sb->Contains(U("O w"), false));
    EXPECT_FALSE(sb->Contains(U("O w"), true));
    EXPECT_TRUE(sb->ContainsWord(U("Hello"), true));
    EXPECT_FALSE(sb->ContainsWord(U("Hell"), true));
    EXPECT_TRUE(sb->ContainsWord(U("hello"), false));
    Sb other("HELLO W\xc3\x96RLD");
    EXPECT_TRUE(sb->ContentsEqualSb(*other, false));
    EXPECT_FALSE(sb->ContentsEqualSb(*other, true));

    struct B64 {
        const char* content;
        bool is;
    } b64[] = {
        {"", true},          {"QUJD", true},  {"QU\r\nJD==\r\n", true}, {"QQ==x", false},
        {"QQ==\r\n=", true}, {"QU*D", false}, {"Q U\tJ", true},
    };
    for (const B64& c : b64) EXPECT_EQ(Sb(c.content)->get_IsBase64(), c.is) << c.content;
}

TEST(StringBuilderTest, ConvertingInPlace) {
    struct Case {
        const char* content;
        bool (LvStringBuilderU::*op)();
        const char* expected;
    } cases[] = {
        {"a\rb\r\nc", &LvStringBuilderU::ToLF, "a\rb\nc"},
        {"a\rb\nc\r\n", &LvStringBuilderU::ToCRLF, "a\r\nb\r\nc\r\n"},
        {" \t\r\nx y \n", &LvStringBuilderU::Trim, "x y"},
        {" a\t\tb\r\n c ", &LvStringBuilderU::TrimInsideSpaces, " a b c "},
        {"\xc3\xa9t\xc3\xa9 \xce\xb1", &LvStringBuilderU::ToUppercase, "\xc3\x89T\xc3\x89 \xce\x91"},
        {"\xc3\x89T\xc3\x89 \xce\x91", &LvStringBuilderU::ToLowercase, "\xc3\xa9t\xc3\xa9 \xce\xb1"},
        {"Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
         "e",
         &LvStringBuilderU::RemoveAccents, "Creme brulee"},
        // Every reference is decoded once: the ampersand of "&amp;lt;" stays text.
        {"&lt;a&gt; &amp;lt; &eacute;&#233;&#x20AC;&copy", &LvStringBuilderU::EntityDecode,
         "<a> &lt; \xc3\xa9\xc3\xa9\xe2\x82\xac&copy"},
    };
    for (const Case& c : cases) {
        Sb sb(c.content);
        EXPECT_TRUE(((*sb).*c.op)()) << c.content;
        EXPECT_EQ(sb.text(), c.expected) << c.content;
    }
}

TEST(StringBuilderTest, ReplacingCounts) {
    {
        Sb sb("aXbxcX");
        EXPECT_EQ(sb->Replace(U("X"), U("--")), 2);
        EXPECT_EQ(sb.text(), "a--bxc--");
        EXPECT_EQ(sb->Replace(U(""), U("z")), 0);
        EXPECT_EQ(sb->ReplaceNoCase(U("X"), U("y")), 1);
        EXPECT_EQ(sb.text(), "a--byc--");
    }
    {
        Sb sb("\xc3\x89t\xc3\xa9");
        EXPECT_EQ(sb->ReplaceNoCase(U("\xc3\xa9"), U("e")), 2);
        EXPECT_EQ(sb.text(), "ete");
    }
    {
        Sb sb("n=N, m=N");
        EXPECT_EQ(sb->ReplaceI(U("N"), -42), 2);
        EXPECT_EQ(sb.text(), "n=-42, m=-42");
    }
    {
        Sb sb(
            "cat concat cat_x cat. \xc3\xa9"
            "cat");
        EXPECT_EQ(sb->ReplaceWord(U("cat"), U("dog")), 2);
        EXPECT_EQ(sb.text(),
                  "dog concat cat_x dog. \xc3\xa9"
                  "cat");
        EXPECT_TRUE(sb->ReplaceFirst(U("dog"), U("cow")));
        EXPECT_EQ(sb.text(),
                  "cow concat cat_x dog. \xc3\xa9"
                  "cat");
        EXPECT_FALSE(sb->ReplaceFirst(U("pig"), U("cow")));
    }
}

TEST(StringBuilderTest, SettingAndAppending) {
    Sb sb;
    EXPECT_TRUE(sb->Append(U("b\xc3\xa9")));
    EXPECT_TRUE(sb->Prepend(U("a")));
    EXPECT_TRUE(sb->AppendLine(U("c"), true));
    EXPECT_TRUE(sb->AppendLine(U(""), false));
    EXPECT_TRUE(sb->AppendInt(-7));
    EXPECT_TRUE(sb->AppendInt64(-9000000000LL));
    EXPECT_EQ(sb.text(),
              "ab\xc3\xa9"
              "c\r\n\n-7-9000000000");
    EXPECT_TRUE(sb->AppendSb(*sb));  // itself: doubled
    EXPECT_EQ(sb.text(),
              "ab\xc3\xa9"
              "c\r\n\n-7-9000000000ab\xc3\xa9"
              "c\r\n\n-7-9000000000");
    sb->put_IntValue(-123);
    EXPECT_EQ(sb.text(), "-123");
    EXPECT_EQ(sb->get_IntValue(), -123);
    EXPECT_TRUE(sb->SetString(U(" 42abc")));
    EXPECT_EQ(sb->get_IntValue(), 42);
    sb->SecureClear();
    EXPECT_EQ(sb.text(), "");
    EXPECT_EQ(sb->get_IntValue(), 0);
}

// 8-4-4-4-12 hex digits of one case, version 4, the RFC 4122 variant.
static bool isUuid4(const std::string& u, bool lower) {
    if (u.size() != 36) return false;
    for (size_t i = 0; i < u.size(); ++i) {
        const char c = u[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (lower ? (c >= 'a' && c <= 'f') : (c >= 'A' && c <= 'F')))) {
            return false;
        }
    }
    return u[14] == '4' && std::string(lower ? "89ab" : "89AB").find(u[19]) != std::string::npos;
}

TEST(StringBuilderTest, UuidsAreVersion4InEitherCase) {
    Sb sb;
    EXPECT_TRUE(sb->AppendUuid(true));
    EXPECT_TRUE(sb->AppendUuid(false));
    const std::string text = sb.text();
    ASSERT_EQ(text.size(), 72u);
    EXPECT_TRUE(isUuid4(text.substr(0, 36), true)) << text;
    EXPECT_TRUE(isUuid4(text.substr(36), false)) << text;
    EXPECT_NE(text.substr(0, 36), text.substr(36));
}

TEST(StringBuilderTest, ObfuscateIsUndoneByUnobfuscate) {
    for (const char* text : {"", "a", "secret \xc3\xa9\xf0\x9f\x98\x80 text of some length"}) {
        Sb sb(text);
        sb->Obfuscate();
        if (*text) {
            EXPECT_NE(sb.text(), text);
        }
        sb->Unobfuscate();
        EXPECT_EQ(sb.text(), text);
    }
}

// LastMethodSuccess after each kind of member: results set it, queries and
// counts leave it, members without a result set it true.
TEST(StringBuilderTest, LastMethodSuccessFollowsTheMemberKind) {
    Sb sb("abc");
    Bd empty;
    sb->put_LastMethodSuccess(true);
    EXPECT_FALSE(sb->AppendBd(*empty, U("utf-8"), 0, 0));
    EXPECT_FALSE(sb->get_LastMethodSuccess());
    EXPECT_EQ(sb->Replace(U("a"), U("b")), 1);
    EXPECT_TRUE(sb->Contains(U("b"), true));
    EXPECT_FALSE(sb->get_LastMethodSuccess());  // left alone
    sb->Clear();
    EXPECT_TRUE(sb->get_LastMethodSuccess());
    sb->put_LastMethodSuccess(false);
    sb->Obfuscate();
    EXPECT_TRUE(sb->get_LastMethodSuccess());
    EXPECT_EQ(sb->nth(0, U(","), false, false), nullptr);  // an empty builder has no field
    EXPECT_FALSE(sb->get_LastMethodSuccess());
    EXPECT_TRUE(sb->Append(U("x")));
    EXPECT_TRUE(sb->get_LastMethodSuccess());
}

TEST(StringBuilderTest, AppendBdChecksTheRangeAgainstTheData) {
    Bd bd("hello");
    struct Case {
        int offset, numBytes;
        bool ok;
        const char* appended;
    } cases[] = {
        {0, 0, true, "hello"},      {1, 0, true, "ello"},       {1, 3, true, "ell"}, {4, 1, true, "o"},
        {5, 0, false, ""},          {4, 2, false, ""},          {-1, 2, false, ""},  {0, -1, false, ""},
        {0, 2147483647, false, ""}, {2147483647, 1, false, ""},
    };
    for (const Case& c : cases) {
        Sb sb("[");
        EXPECT_EQ(sb->AppendBd(*bd, U("utf-8"), c.offset, c.numBytes), c.ok) << c.offset << "," << c.numBytes;
        EXPECT_EQ(sb.text(), std::string("[") + c.appended);
    }
    Bd none;
    Sb sb;
    EXPECT_FALSE(sb->AppendBd(*none, U("utf-8"), 0, 0));
    EXPECT_EQ(sb.text(), "");
}

// Bytes in a charset, made by python3's codecs, read back as the text.
TEST(StringBuilderTest, AppendBdReadsCharsetsAsPythonWritesThem) {
    struct Case {
        const char* charset;  // the library's name
        const char* codec;    // python3's
        const char* text;
    } cases[] = {
        {"utf-8", "utf_8", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"},
        {"\"UTF-8\" ", "utf_8", "\xe2\x82\xac"},
        {"", "utf_8", "plain \xc3\xbc"},
        {"windows-1252", "cp1252", "caf\xc3\xa9 \xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d"},
        {"iso-8859-2", "iso8859_2", "\xc5\xbc\xc3\xb3\xc5\x82w"},
        {"koi8-r", "koi8_r", "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {"shift_jis", "shift_jis", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
        {"euc-kr", "euc_kr", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4"},
        {"big5", "big5", "\xe4\xb8\xad\xe6\x96\x87"},
        {"utf-16", "utf_16_le", "a\xc3\xa9\xf0\x9f\x98\x80"},
        {"utf-16be", "utf_16_be", "a\xc3\xa9\xf0\x9f\x98\x80"},
    };
    std::vector<std::string> requests;
    for (const Case& c : cases) requests.push_back(std::string(c.codec) + " " + toHex(c.text));
    const auto encoded = pythonLines(
        "import sys\nfor line in sys.stdin:\n    codec, hexed = line.split()\n"
        "    print(bytes.fromhex(hexed).decode('utf-8').encode(codec).hex())\n",
        requests);
    ASSERT_EQ(encoded.size(), requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        const std::string bytes = fromHex(encoded[i]);
        Bd bd(bytes);
        Sb whole, range;
        EXPECT_TRUE(whole->AppendBd(*bd, U(cases[i].charset), 0, 0)) << cases[i].charset;
        EXPECT_EQ(whole.text(), cases[i].text) << cases[i].charset;
        // The same bytes as a range (offset 1 of a data with one extra byte);
        // quotes around the name are removed for the whole data only.
        if (std::string(cases[i].charset).find('"') != std::string::npos) continue;
        Bd shifted("\x01" + bytes);
        EXPECT_TRUE(range->AppendBd(*shifted, U(cases[i].charset), 1, static_cast<int>(bytes.size())))
            << cases[i].charset;
        EXPECT_EQ(range.text(), cases[i].text) << cases[i].charset;
    }
}

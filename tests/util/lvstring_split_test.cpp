// LvString's splitting and tokenizing members and their C functions: quotes,
// escapes, kept empty parts, delimiter sets, white space and punctuation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lumvek/C_LvString.h"
#include "lumvek/LvString.h"
#include "lumvek/LvStringArray.h"
#include "lumvek/LvStringArrayW.h"

namespace {

using Strings = std::vector<std::string>;

// The parts as UTF-8; "<null>" for no array. Takes the array over.
Strings parts(LvStringArray* sa) {
    std::unique_ptr<LvStringArray> owned(sa);
    if (!sa) return {"<null>"};
    sa->put_Utf8(true);
    Strings out;
    for (int i = 0; i < sa->get_Count(); ++i) out.push_back(sa->getString(i));
    return out;
}

std::vector<std::wstring> wideParts(LvStringArrayW* sa) {
    std::unique_ptr<LvStringArrayW> owned(sa);
    if (!sa) return {L"<null>"};
    std::vector<std::wstring> out;
    for (int i = 0; i < sa->get_Count(); ++i) out.push_back(sa->getString(i));
    return out;
}

LvString utf8String(const char* text) {
    LvString s;
    s.setStringUtf8(text);
    return s;
}

}  // namespace

TEST(LvStringSplitTest, SplitAtOneDelimiter) {
    const struct {
        const char* text;
        bool quoted, escaped, keepEmpty;
        Strings expected;
    } cases[] = {
        {"a,,b,", false, false, true, {"a", "", "b", ""}},
        {"a,,b,", false, false, false, {"a", "b"}},
        {",", false, false, true, {"", ""}},
        {"a,\"b,c\",d", true, false, true, {"a", "\"b,c\"", "d"}},
        {"a,\"b,c\",d", false, false, true, {"a", "\"b", "c\"", "d"}},
        {"a\\,b,c", false, true, true, {"a\\,b", "c"}},
        {"a\\,b,c", false, false, true, {"a\\", "b", "c"}},
        {"\"a\\\"b,c\",d", true, true, true, {"\"a\\\"b,c\"", "d"}},
        {"\"open,quote", true, false, true, {"\"open,quote"}},
        {"trailing\\", false, true, true, {"trailing\\"}},
        {"a\nb,c", false, false, true, {"a\r\nb", "c"}},
        {"x,x", false, false, true, {"x", "x"}},
        {"", false, false, true, {}},
    };
    for (const auto& c : cases) {
        LvString s = utf8String(c.text);
        EXPECT_EQ(parts(s.split(',', c.quoted, c.escaped, c.keepEmpty)), c.expected)
            << c.text << " q" << c.quoted << " e" << c.escaped << " k" << c.keepEmpty;
    }
}

TEST(LvStringSplitTest, DelimiterSetsAndWhiteSpace) {
    LvString s = utf8String("a;b,,c");
    EXPECT_EQ(parts(s.split2(",;", false, false, true)), (Strings{"a", "b", "", "c"}));
    EXPECT_EQ(parts(s.split2W(L",;", false, false, false)), (Strings{"a", "b", "c"}));
    EXPECT_EQ(parts(s.split2(nullptr, false, false, true)), (Strings{"a;b,,c"}));

    LvString ws = utf8String("  a  b ");
    EXPECT_EQ(parts(ws.splitAtWS()), (Strings{"a", "b"}));
    LvString quoted = utf8String("\t\"x y\" z\\ w\r\n");
    EXPECT_EQ(parts(quoted.splitAtWS()), (Strings{"\"x y\"", "z\\ w"}));

    // Multi-byte text passes through whole.
    LvString accents = utf8String("\xc3\xa9|\xe2\x82\xac");
    EXPECT_EQ(parts(accents.split('|', false, false, false)), (Strings{"\xc3\xa9", "\xe2\x82\xac"}));
}

TEST(LvStringSplitTest, Tokenize) {
    const struct {
        const char* text;
        const char* punct;
        Strings expected;
    } cases[] = {
        {"key = \"a b\";x\\;y", "=;", {"key", "=", "\"a b\"", ";", "x\\;y"}},
        {"a=b", "=", {"a", "=", "b"}},
        {"  a \t b\r\n", nullptr, {"a", "b"}},
        {"\"=\"=", "=", {"\"=\"", "="}},
        {"", "=", {}},
        {"   ", nullptr, {}},
    };
    for (const auto& c : cases) {
        LvString s = utf8String(c.text);
        EXPECT_EQ(parts(s.tokenize(c.punct)), c.expected) << c.text;
    }
    LvString s = utf8String("f(x)");
    EXPECT_EQ(parts(s.tokenizeW(L"()")), (Strings{"f", "(", "x", ")"}));
}

TEST(LvStringSplitTest, WideFormsReturnWideArrays) {
    LvString s = utf8String("caf\xc3\xa9,,b");
    EXPECT_EQ(wideParts(s.w_split(',', false, false, true)), (std::vector<std::wstring>{L"caf\u00e9", L"", L"b"}));
    EXPECT_EQ(wideParts(s.w_split2(",", false, false, false)), (std::vector<std::wstring>{L"caf\u00e9", L"b"}));
    EXPECT_EQ(wideParts(s.w_split2W(L",", false, false, false)), (std::vector<std::wstring>{L"caf\u00e9", L"b"}));
    LvString t = utf8String("a  b=c");
    EXPECT_EQ(wideParts(t.w_splitAtWS()), (std::vector<std::wstring>{L"a", L"b=c"}));
    EXPECT_EQ(wideParts(t.w_tokenize("=")), (std::vector<std::wstring>{L"a", L"b", L"=", L"c"}));
    EXPECT_EQ(wideParts(t.w_tokenizeW(L"=")), (std::vector<std::wstring>{L"a", L"b", L"=", L"c"}));
}

TEST(LvStringSplitTest, CFunctions) {
    EXPECT_EQ(LvString_split(nullptr, ',', 0, 0, 1), nullptr);
    EXPECT_EQ(LvString_split2(nullptr, ",", 0, 0, 1), nullptr);
    EXPECT_EQ(LvString_split2W(nullptr, L",", 0, 0, 1), nullptr);
    EXPECT_EQ(LvString_splitAtWS(nullptr), nullptr);
    EXPECT_EQ(LvString_tokenize(nullptr, "="), nullptr);
    EXPECT_EQ(LvString_tokenizeW(nullptr, L"="), nullptr);

    LvString* h = LvString_CreateA();
    ASSERT_NE(h, nullptr);
    // An empty text gives an array without strings, not a null one.
    EXPECT_EQ(parts(LvString_split(h, ',', 1, 1, 1)), Strings{});
    LvString_setStringUtf8(h, "a,\"b,c\",,d");
    EXPECT_EQ(parts(LvString_split(h, ',', 2, 0, 7)), (Strings{"a", "\"b,c\"", "", "d"}));
    EXPECT_EQ(parts(LvString_split2(h, ",\"", 0, 0, 0)), (Strings{"a", "b", "c", "d"}));
    EXPECT_EQ(parts(LvString_split2W(h, L",", 0, 0, 0)), (Strings{"a", "\"b", "c\"", "d"}));
    LvString_setStringUtf8(h, "x y=z");
    EXPECT_EQ(parts(LvString_splitAtWS(h)), (Strings{"x", "y=z"}));
    EXPECT_EQ(parts(LvString_tokenize(h, "=")), (Strings{"x", "y", "=", "z"}));
    EXPECT_EQ(parts(LvString_tokenizeW(h, L"=")), (Strings{"x", "y", "=", "z"}));
    LvString_DisposeA(h);
}

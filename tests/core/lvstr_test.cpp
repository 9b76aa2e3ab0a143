#include "core/lvStr.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

TEST(LvStr, NullReadsAsEmpty) {
    EXPECT_EQ(lvStrLen(nullptr), 0);
    EXPECT_EQ(lvStrLenW(nullptr), 0);
    EXPECT_EQ(lvStrLenW(L"abc"), 3);
    EXPECT_EQ(lvStrCmp(nullptr, ""), 0);
    EXPECT_LT(lvStrCmp("a", "b"), 0);
    EXPECT_LT(lvStrICmp(nullptr, "ABC"), 0);
    EXPECT_EQ(lvStrICmp("abc", "ABC"), 0);
    EXPECT_EQ(lvStrNCmp(nullptr, nullptr, 5), 0);
    EXPECT_EQ(lvStrNICmp("abcX", "ABCy", 3), 0);
    const char* abc = "abc";
    EXPECT_EQ(lvStrStr(abc, nullptr), abc);  // an empty pattern is found at once
    EXPECT_EQ(lvStrStr(nullptr, "a"), nullptr);
    EXPECT_EQ(lvStrChr(nullptr, 'a'), nullptr);
    EXPECT_EQ(lvStrrChr(nullptr, 'a'), nullptr);
    EXPECT_TRUE(lv_is7bit(nullptr));
    EXPECT_FALSE(lvContainsXmlEnt3(nullptr));
    EXPECT_EQ(lvStrDup(nullptr), nullptr);
    lvStrCpy(nullptr, "x");  // must not crash
    lv_toLowerCase(nullptr);
}

TEST(LvStr, CompareIsTheByteDifference) {
    // Unsigned bytes: 0xE9 sorts after 'a'.
    EXPECT_EQ(lvStrCmp("abc", "abd"), 'c' - 'd');
    EXPECT_EQ(lvStrCmp("ab\xE9", "aba"), 0xE9 - 'a');
    EXPECT_EQ(lvStrCmp("abc", "ab"), 'c');
    EXPECT_EQ(lvStrCmp("", "x"), -'x');
}

TEST(LvStr, NCpyPadsOrLeavesUnterminated) {
    char buf[8];
    memset(buf, 'Z', sizeof buf);
    lvStrNCpy(buf, "abcd", 4);
    EXPECT_EQ(std::string(buf, 5), "abcdZ");  // n characters, no terminator
    memset(buf, 'Z', sizeof buf);
    lvStrNCpy(buf, "ab", 5);
    EXPECT_EQ(std::string(buf, 6), std::string("ab\0\0\0Z", 6));
}

TEST(LvStr, DupAndClone) {
    char* d = lvStrDup("hello");
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d, "hello");
    delete[] d;
    char* c = c_lvCloneStr(nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c, "");
    delete[] c;
}

TEST(LvStr, CharSearches) {
    const char* s = "abcb";
    EXPECT_EQ(lvStrChr2(s, 'c', 'a'), s + 2);  // c1 first, not the earlier c2
    EXPECT_EQ(lvStrChr2(s, 'x', 'a'), s);
    EXPECT_EQ(lvStrChr2(s, 'x', 'y'), nullptr);
    EXPECT_EQ(lvStrrChr(s, 'b'), s + 3);
    EXPECT_EQ(lvStrrChr(s, 0), s + 4);
    EXPECT_EQ(lvStrChr(s, 0), s + 4);
}

TEST(LvStr, ReverseAndClassify) {
    char s[] = "abcdef";
    lvReverseString(s, 4);
    EXPECT_STREQ(s, "dcbaef");
    lvReverseString(s, 0);
    EXPECT_STREQ(s, "dcbaef");
    EXPECT_TRUE(lv_is7bit("plain ascii"));
    EXPECT_FALSE(lv_is7bit("caf\xC3\xA9"));
    EXPECT_TRUE(lvContainsXmlEnt3("a&b"));
    EXPECT_TRUE(lvContainsXmlEnt3("<"));
    EXPECT_FALSE(lvContainsXmlEnt3(""));
    EXPECT_FALSE(lvContainsXmlEnt3("a;b"));
}

TEST(LvStr, FoldRules) {
    // Upper fold: a-z and 0xE0..0xFE down by 0x20 (0xF7 included), 0xFF stays.
    EXPECT_EQ(lv_toupper('q'), 'Q');
    EXPECT_EQ(static_cast<unsigned char>(lv_toupper('\xE9')), 0xC9);
    EXPECT_EQ(static_cast<unsigned char>(lv_toupper('\xF7')), 0xD7);
    EXPECT_EQ(static_cast<unsigned char>(lv_toupper('\xFF')), 0xFF);
    EXPECT_EQ(lv_toupper('['), '[');

    // Lower fold: ASCII by tolower, 0xC0..0xDF up by 0x20, 0xE0 and up stay.
    char s[] = "AbZ\xC0\xD7\xDF\xE0\xFF";
    lv_toLowerCase(s);
    EXPECT_STREQ(s, "abz\xE0\xF7\xFF\xE0\xFF");

    EXPECT_TRUE(lvStrEqualsIgnoreCase("caf\xE9", "CAF\xC9"));
    EXPECT_FALSE(lvStrEqualsIgnoreCase("\xFF", "\xDF"));
    EXPECT_TRUE(lvStrEqualsIgnoreCase("\xFF", "\xFF"));
}

TEST(LvStr, EqualsIgnoreCaseN) {
    struct Case {
        const char* a;
        const char* b;
        int n;
        bool expected;
    } cases[] = {
        {"abc", "ABD", 2, true}, {"abc", "ABD", 3, false}, {"ab", "AB", 5, true},
        {"ab", "ABC", 5, false}, {"abc", "AB", 5, false},  {"x", "y", 0, true},
        {"x", "y", -3, true},    {nullptr, "a", 1, false}, {"", "", 1, true},
    };
    for (const Case& c : cases) EXPECT_EQ(lvStrEqualsIgnoreCaseN(c.a, c.b, c.n), c.expected) << c.a << "/" << c.b;
    EXPECT_FALSE(lvStrEqualsIgnoreCase(nullptr, "a"));
    EXPECT_FALSE(lvStrEqualsIgnoreCase("ab", "a"));
    EXPECT_FALSE(lvStrEqualsIgnoreCase("a", "ab"));
}

TEST(LvStr, CompareNoCaseSignsAndLengths) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"abc", "ABC", 0},    {"abc", "ABD", -1}, {"b", "A", 1}, {"ab", "abc", -1},  // ends first sorts first
        {"ab", "ab\xE9", -1},                                                        // even before a high byte
        {"\xE9", "a", -1},  // signed chars: high bytes before ASCII
        {"a", "\xE9", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(lvStrCompareNoCase(c.a, c.b), c.expected) << c.a << "/" << c.b;
    EXPECT_EQ(lvStrNCompareNoCase("abcX", "ABCy", 3), 0);
    EXPECT_EQ(lvStrNCompareNoCase("abcX", "ABCy", 4), -1);
}

TEST(LvStr, Stristr) {
    const char* t = "Hello World";
    EXPECT_EQ(stristr(t, "WORLD"), t + 6);
    EXPECT_EQ(stristr(t, ""), nullptr);
    EXPECT_EQ(stristr("", "a"), nullptr);
    EXPECT_EQ(stristr(nullptr, "a"), nullptr);
    EXPECT_EQ(stristr(t, "worlds"), nullptr);
    const char* hi = "xx\xC9t\xE9T";
    EXPECT_EQ(stristr(hi, "\xE9t\xC9"), hi + 2);  // the upper fold covers 0xE0..0xFE
}

TEST(LvStr, StristrAgreesWithStrcasestrOnAscii) {
    std::mt19937 rng(7);
    const char alphabet[] = "aAbB";
    for (int i = 0; i < 2000; ++i) {
        std::string text, pat;
        for (int k = rng() % 12; k > 0; --k) text += alphabet[rng() % 4];
        for (int k = 1 + rng() % 3; k > 0; --k) pat += alphabet[rng() % 4];
        const char* expected = text.empty() ? nullptr : strcasestr(text.c_str(), pat.c_str());
        EXPECT_EQ(stristr(text.c_str(), pat.c_str()), expected) << text << " / " << pat;
    }
}

TEST(LvStr, BoundedSearch) {
    const char data[] = "ab\0cd\r\nxy";
    const unsigned n = sizeof data - 1;
    EXPECT_EQ(lvStrStrN(data, "cd", n), data + 3);  // past an inner NUL
    EXPECT_EQ(lvStrStrN(data, "xy", n), data + 7);
    EXPECT_EQ(lvStrStrN(data, "xy", n - 1), nullptr);  // must fit wholly
    EXPECT_EQ(lvStrStrN(data, "y", n), data + 8);
    EXPECT_EQ(lvStrStrN(data, "", n), data);
    EXPECT_EQ(lvStrStrN("\r\n", "\r\n\r\n", 2), nullptr);
    EXPECT_EQ(lv_binstrstr(data, n, "d\r"), data + 4);
    EXPECT_EQ(lv_binstrstr(data, n, ""), data);
    EXPECT_EQ(lv_binstrstr(data, 0, "a"), nullptr);
    EXPECT_EQ(lv_binstrstr(nullptr, 3, "a"), nullptr);
}

TEST(LvStr, WildcardCases) {
    struct Case {
        const char* text;
        const char* pattern;
        bool caseSensitive;
        bool expected;
    } cases[] = {
        {"report.TXT", "*.txt", false, true},
        {"report.TXT", "*.txt", true, false},
        {"abc", "a*b*c", true, true},
        {"", "**", true, true},
        {"", "", true, true},
        {"a", "", true, false},
        {"a?c", "a?c", true, true},
        {"abc", "a?c", true, false},
        {"abc", "abc", true, true},
        {"abcd", "abc", true, false},
        {"a", "a*a", true, false},
        {"aXbYb", "a*b", true, true},
        {"abc", "*", true, true},
        {"abc", "a**c", true, true},
        {nullptr, "*", true, false},
        {"x", nullptr, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcardMatch(c.text, c.pattern, c.caseSensitive), c.expected)
            << (c.text ? c.text : "(null)") << " ~ " << (c.pattern ? c.pattern : "(null)");
}

// With '*' as the only special character, the whole-text match must agree
// with fnmatch(3).
TEST(LvStr, WildcardAgreesWithFnmatch) {
    std::mt19937 rng(11);
    const char textChars[] = "abAB";
    const char patChars[] = "abAB**";
    for (int i = 0; i < 5000; ++i) {
        std::string text, pat;
        for (int k = rng() % 7; k > 0; --k) text += textChars[rng() % 4];
        for (int k = rng() % 6; k > 0; --k) pat += patChars[rng() % 6];
        for (bool cs : {true, false}) {
            bool expected = fnmatch(pat.c_str(), text.c_str(), FNM_NOESCAPE | (cs ? 0 : FNM_CASEFOLD)) == 0;
            EXPECT_EQ(wildcardMatch(text.c_str(), pat.c_str(), cs), expected)
                << "'" << text << "' ~ '" << pat << "' cs=" << cs;
        }
    }
}

}  // namespace

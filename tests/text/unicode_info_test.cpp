// Script counts and the charset suggestion built on them.
#include <gtest/gtest.h>

#include <string>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "text/UnicodeInfo.h"
#include "text/lvCharset.h"

namespace {

// Carries one text in the two forms that suggestCharset needs: the counts taken by ExamineUnicode
// and the UTF-8 bytes handed over beside them.
struct Examined {
    UnicodeInfo info;
    DataBuffer utf8;
};

// The BMP text as UTF-16LE for ExamineUnicode and as UTF-8 for the trial.
void examine(const std::u16string& text, Examined& e) {
    std::string le;
    for (char16_t u : text) {
        le += static_cast<char>(u & 0xFF);
        le += static_cast<char>(u >> 8);
        // Units are encoded one by one: U+00E9 becomes C3 A9, U+3042 becomes E3 81 82. A surrogate
        // pair would come out as two three-byte sequences, so texts given to suggest must stay in
        // the BMP.
        if (u < 0x80) {
            e.utf8.appendChar(static_cast<unsigned char>(u));
        } else if (u < 0x800) {
            e.utf8.appendChar2(static_cast<unsigned char>(0xC0 | (u >> 6)),
                               static_cast<unsigned char>(0x80 | (u & 0x3F)));
        } else {
            e.utf8.appendChar(static_cast<unsigned char>(0xE0 | (u >> 12)));
            e.utf8.appendChar2(static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F)),
                               static_cast<unsigned char>(0x80 | (u & 0x3F)));
        }
    }
    // The length is in 16-bit units, half of le.size().
    e.info.ExamineUnicode(reinterpret_cast<const unsigned char*>(le.data()), int(text.size()), nullptr);
}

int suggest(const std::u16string& text, const char* preferred = nullptr) {
    Examined e;
    examine(text, e);
    // Starting from 1252 lets a result of 0 prove that suggestCharset overwrote the charset.
    _lvCharset cs;
    cs.setByCodePage(1252);
    LogNull log;
    e.info.suggestCharset(cs, preferred, e.utf8, log);
    return cs.getCodePage();
}

TEST(UnicodeInfo, Counts) {
    Examined e;
    examine(
        u"Ab\u00E9\u0152\u2122\u011F\u0141\u0159\u0323\u0302\u03B1\u0416\u05D0\u0627\u0915\u0E01"
        u"\u3042\u4E00\uAC00\u3000\u20AC" +
            std::u16string(1, char16_t(0xD83D)),
        e);
    // The groups add up to 20 while the total is 22, so the total is not the sum of the groups.
    const int expect[29] = {3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2};
    for (int g = 0; g < 29; ++g) EXPECT_EQ(e.info.GetCount(g), expect[g]) << g;
    EXPECT_EQ(e.info.getTotal(), 22);
    EXPECT_EQ(e.info.GetCount(29), 0);
    EXPECT_EQ(e.info.GetCount(-1), 0);

    UnicodeInfo empty;
    // With a null pointer the total still takes the given count of 5, while the ASCII group stays
    // at zero.
    empty.ExamineUnicode(nullptr, 5, nullptr);
    EXPECT_EQ(empty.getTotal(), 5);
    EXPECT_EQ(empty.GetCount(UnicodeInfo::kAscii), 0);
}

TEST(UnicodeInfo, SuggestCharset) {
    EXPECT_EQ(suggest(u""), 0);
    EXPECT_EQ(suggest(u"plain ascii"), 0);
    EXPECT_EQ(suggest(u"caf\u00E9"), 28591);
    EXPECT_EQ(suggest(u"\u011Bt\u0159i"), 28592);
    EXPECT_EQ(suggest(u"\u0141\u00F3d\u017A"), 65001);
    EXPECT_EQ(suggest(u"da\u011F"), 65001);
    // Han alone gives 936; kana beside it turns that into 932 and Hangul into 949, while kana with
    // U+00E9 or Greek with Cyrillic falls back to UTF-8.
    EXPECT_EQ(suggest(u"\u3072\u3089\u304C\u306A\u6F22\u5B57"), 932);
    EXPECT_EQ(suggest(u"\uD55C\uAD6D\u6F22"), 949);
    EXPECT_EQ(suggest(u"\u4E2D\u6587"), 936);
    EXPECT_EQ(suggest(u"\u3042\u00E9"), 65001);
    EXPECT_EQ(suggest(u"\u03B1\u0416"), 65001);
    EXPECT_EQ(suggest(u"abc \u03B1\u03B2\u03B3"), 28597);
    EXPECT_EQ(suggest(u"caf\u00E9", "iso-8859-1"), 28591);
    // A preferred charset that cannot hold the text gives way to the one that fits its script.
    EXPECT_EQ(suggest(u"\u03B1\u03B2", "iso-8859-1"), 28597);
    EXPECT_EQ(suggest(u"caf\u00E9", "no-such-charset"), 28591);
    // The choice by counts is tried: a C1 control has no place in the 28591
    // table, nor U+0115 in ISO-8859-2.
    EXPECT_EQ(suggest(u"a\u0085b\u00E9"), 65001);
    EXPECT_EQ(suggest(u"\u0115\u0159"), 65001);
}

}  // namespace

// Punycode: the RFC 3492 section 7.1 samples, python3's punycode codec on
// random labels, and the failures of decoding.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/XString.h"
#include "core/LogBase.h"
#include "text/lvPunyCode.h"
#include "../support/ToolRunner.h"

namespace {

// Input passes as a C string, so a label must not contain a zero byte. out is overwritten whether
// or not the encoding succeeds; callers have to look at the returned flag.
bool encode(const std::string& in, std::string& out) {
    XString x(in.c_str()), y;
    LogNull log;
    const bool ok = _lvPunyCode::punyEncode(x, y, log);
    out = y.getUtf8();
    return ok;
}

// Starts from an empty result, so it cannot show whether a failed decode leaves its output alone.
// DecodingFailures calls punyDecode directly for that reason.
bool decode(const std::string& in, std::string& out) {
    XString x(in.c_str()), y;
    LogNull log;
    const bool ok = _lvPunyCode::punyDecode(x, y, log);
    out = y.getUtf8();
    return ok;
}

TEST(Punycode, Rfc3492Samples) {
    // ASCII characters come first, then a hyphen, then digits that say what to insert where. For
    // "bcher-kva" the number is (0xFC - 0x80) * 6 + 1 = 745: U+00FC at position 1 of a
    // six-character result. The digits k=10, v=21, a=0 give 10 + 21 * 35 = 745. Pure ASCII still
    // ends with the hyphen, as in "abc-".
    struct Case {
        const char* unicode;  // UTF-8
        const char* puny;
    } cases[] = {
        // (A) Arabic (Egyptian)
        {"\xD9\x84\xD9\x8A\xD9\x87\xD9\x85\xD8\xA7\xD8\xA8\xD8\xAA\xD9\x83\xD9\x84\xD9\x85\xD9\x88\xD8\xB4\xD8\xB9"
         "\xD8\xB1\xD8\xA8\xD9\x8A\xD8\x9F",
         "egbpdaj6bu4bxfgehfvwxn"},
        // (B) Chinese (simplified)
        {"\xE4\xBB\x96\xE4\xBB\xAC\xE4\xB8\xBA\xE4\xBB\x80\xE4\xB9\x88\xE4\xB8\x8D\xE8\xAF\xB4\xE4\xB8\xAD\xE6\x96"
         "\x87",
         "ihqwcrb4cv8a8dqg056pqjye"},
        // (L) 3<nen>B<gumi><kinpachi><sensei>
        {"3\xE5\xB9\xB4"
         "B\xE7\xB5\x84\xE9\x87\x91\xE5\x85\xAB\xE5\x85\x88\xE7\x94\x9F",
         "3B-ww4c5e180e575a65lsy2b"},
        // (M) <amuro><namie>-with-SUPER-MONKEYS
        {"\xE5\xAE\x89\xE5\xAE\xA4\xE5\xA5\x88\xE7\xBE\x8E\xE6\x81\xB5-with-SUPER-MONKEYS",
         "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
        // (S) -> $1.00 <-
        {"-> $1.00 <-", "-> $1.00 <--"},
        {"b\xC3\xBC"
         "cher",
         "bcher-kva"},
        {"abc", "abc-"},
        {"\xF0\x9F\x98\x80"
         "x",
         "x-iv3s"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_TRUE(encode(c.unicode, out));
        EXPECT_EQ(out, c.puny);
        EXPECT_TRUE(decode(c.puny, out));
        EXPECT_EQ(out, c.unicode);
    }
    std::string out;
    // Digits are read without regard to case, so KVA means the same as kva, while the copied
    // letters keep the case they were written in.
    EXPECT_TRUE(decode("BCHER-KVA", out));
    EXPECT_EQ(out,
              "B\xC3\xBC"
              "CHER");
    EXPECT_TRUE(encode("", out));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(decode("", out));
    EXPECT_EQ(out, "");
}

TEST(Punycode, AgreesWithPython) {
    // A fixed seed makes the labels the same on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    // The ranges cover UTF-8 lengths of one to four bytes and stay clear of the surrogates. The
    // ASCII range is letters only, which keeps quotes, commas and spaces out of the python script
    // built below.
    const unsigned ranges[][2] = {{0x61, 0x7A}, {0xC0, 0x17F}, {0x3040, 0x30FF}, {0x4E00, 0x9FFF}, {0x1F300, 0x1F64F}};
    std::string labels;
    for (int i = 0; i < 40; ++i) {
        std::u32string s;
        const int len = 1 + static_cast<int>(rng() % 20);
        for (int k = 0; k < len; ++k) {
            const auto& r = ranges[rng() % 5];
            // The + 1 makes the upper bound reachable: for 0x61 to 0x7A the remainder is taken by
            // 26.
            s += static_cast<char32_t>(r[0] + rng() % (r[1] - r[0] + 1));
        }
        std::string utf8;
        // Encodes UTF-8 by hand, six bits per continuation byte. U+3042 takes the three-byte
        // branch and becomes E3 81 82.
        for (char32_t c : s) {
            if (c < 0x80)
                utf8 += static_cast<char>(c);
            else if (c < 0x800)
                utf8 += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 63))};
            else if (c < 0x10000)
                utf8 += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 63)),
                         static_cast<char>(0x80 | (c & 63))};
            else
                utf8 += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 63)),
                         static_cast<char>(0x80 | (c >> 6 & 63)), static_cast<char>(0x80 | (c & 63))};
        }
        std::string ours, back;
        ASSERT_TRUE(encode(utf8, ours));
        ASSERT_TRUE(decode(ours, back));
        EXPECT_EQ(back, utf8);
        // The original goes along in hex, which is safe inside the script's quotes; the comma
        // after each entry leaves an empty last item that the script skips.
        labels += toHex(utf8) + " " + ours + ",";
    }
    // python prints "ok" for each label whose encoding matches ours.
    const std::string verdict =
        runPython("for line in '" + labels +
                  "'.split(','):\n"
                  "    if not line: continue\n"
                  "    h, p = line.split(' ')\n"
                  "    print('ok' if bytes.fromhex(h).decode().encode('punycode').decode() == p else 'BAD ' + p)\n");
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += "ok\n";
    // Comparing the whole output catches a missing line as well as a BAD one.
    EXPECT_EQ(verdict, expected);
}

TEST(Punycode, DecodingFailures) {
    // Among these, '!' is no digit. "bcher-k" stops inside a number, because k=10 is not below the
    // first threshold of 1 and so calls for another digit. The run of nines never supplies a digit
    // that ends its number.
    for (const char* bad : {"-abc", "bcher-kv!", "bcher-k", "99999999999", "zzzzzzzzzzzz", "a-zzzzzzz9"}) {
        // The output starts with known text, so the check below can prove that a failed decode
        // does not touch it.
        XString in(bad), out("kept");
        LogNull log;
        EXPECT_FALSE(_lvPunyCode::punyDecode(in, out, log)) << bad;
        EXPECT_STREQ(out.getUtf8(), "kept") << bad;
    }
    // Without a delimiter every character is a digit.
    std::string out;
    EXPECT_TRUE(decode("abc", out));
    // Writes without print, since print would add a newline to the expected text.
    EXPECT_EQ(out, runPython("import sys; sys.stdout.write(b'abc'.decode('punycode'))"));
}

}  // namespace

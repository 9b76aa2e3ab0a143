#include "core/lvNum.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(LvNum, DecimalParsersCountWhatTheyConsume) {
    struct Case {
        const char* s;
        bool isSigned;
        long long value;
        unsigned used;
    } cases[] = {
        {"  +0042x", false, 42, 7},
        {"\t-17", true, -17, 4},
        {"-512", false, 0, 0},
        {"  abc", false, 0, 2},
        {"+-3", true, 0, 1},
        {"0000", false, 0, 4},
        {"4294967297", false, 1, 10},  // wraps modulo 2^32
        {"-2147483648", true, INT_MIN, 11},
    };
    for (const Case& c : cases) {
        unsigned used = 99;
        long long v = c.isSigned ? static_cast<long long>(lvIntValue2(c.s, used))
                                 : static_cast<long long>(lvUIntValue2(c.s, used));
        EXPECT_EQ(v, c.value) << c.s;
        EXPECT_EQ(used, c.used) << c.s;
    }
    unsigned used = 99;
    EXPECT_EQ(lvUIntValue2(nullptr, used), 0u);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(lvIntValue("  -8"), -8);
    EXPECT_EQ(lvUIntValue("12"), 12u);
}

TEST(LvNum, BoundedDecimalParsers) {
    unsigned used = 0;
    EXPECT_EQ(lvIntValueN("-123", 3, used), -123);  // sign does not count against n
    EXPECT_EQ(used, 4u);
    EXPECT_EQ(lvIntValueN("  0012345", 4, used), 12);  // leading zeros do
    EXPECT_EQ(used, 6u);
    EXPECT_EQ(lvUIntValueN("  987654", 3, used), 987u);
    EXPECT_EQ(used, 5u);
    EXPECT_EQ(lvUIntValueN("+5", 3, used), 0u);  // no '+' in the unsigned form
    EXPECT_EQ(lvUIntValueN("5", 0, used), 0u);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(lvIntValueN(nullptr, 3, used), 0);
}

TEST(LvNum, ParseDecimalInRange) {
    struct Case {
        const char* text;
        int lastIndex;  // p + lastIndex is the last examined character
        int endOffset;  // -1: null result
        long long value;
        bool int64;
    } cases[] = {
        {" \r\n42x", 5, 5, 42, false}, {"12345", 2, 3, 123, false}, {"   ", 2, -1, 0, false},
        {"x1", 1, -1, 0, false},       {"-17 ", 3, 3, -17, true},   {"+", 0, -1, 0, true},
        {" -x", 2, 2, 0, true},        {"\t+9", 2, 3, 9, true},     {"99999999999", 10, 11, 99999999999LL, true},
    };
    for (const Case& c : cases) {
        const char* last = c.text + c.lastIndex;
        const char* r;
        long long value;
        if (c.int64) {
            r = lvParseDecimalInt64(c.text, last, value);
        } else {
            unsigned v;
            r = lvParseDecimalUInt32(c.text, last, v);
            value = v;
        }
        if (c.endOffset < 0)
            EXPECT_EQ(r, nullptr) << c.text;
        else
            EXPECT_EQ(r, c.text + c.endOffset) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    unsigned v = 5;
    EXPECT_EQ(lvParseDecimalUInt32(nullptr, nullptr, v), nullptr);
    EXPECT_EQ(v, 0u);
}

TEST(LvNum, StrtoulCases) {
    struct Case {
        const char* s;
        int base;
        unsigned value;
        int endOffset;  // -1: end left untouched
    } cases[] = {
        {"0x1F", 16, 31, 4},
        {"017", 0, 15, 3},
        {"17", 0, 17, 2},
        {"0X10", 0, 16, 4},
        {"FFFFFFFFF", 16, 0xFFFFFFFFu, 9},
        {"zz", 10, 0, 0},
        {"  \x80\xFF"
         "12",
         10, 12, 6},  // high bytes skipped as blanks
        {"-1", 10, 0xFFFFFFFFu, 2},
        {"-4294967296", 10, 0xFFFFFFFFu, 11},  // overflow: sign not applied
        {"   ", 10, 0, -1},
        {"+", 10, 0, -1},
        {"0x", 16, 0, -1},
        {"0xg", 16, 0, 0},
        {"777", 8, 511, 3},
        {"78", 8, 7, 1},
        {"4294967295", 10, 0xFFFFFFFFu, 10},
    };
    for (const Case& c : cases) {
        char* sentinel = reinterpret_cast<char*>(&sentinel);
        char* end = sentinel;
        EXPECT_EQ(lv_strtoul(c.s, &end, c.base), c.value) << c.s;
        if (c.endOffset < 0)
            EXPECT_EQ(end, sentinel) << c.s;
        else
            EXPECT_EQ(end, c.s + c.endOffset) << c.s;
    }
    EXPECT_EQ(lv_strtoul(nullptr, nullptr, 10), 0u);
}

// For plain in-range text the library's conversion must agree with the C
// library's.
TEST(LvNum, StrtoulAgreesWithCLibrary) {
    std::mt19937 rng(3);
    const int bases[] = {8, 10, 16, 0};
    for (int i = 0; i < 3000; ++i) {
        uint32_t v = rng();
        int base = bases[i % 4];
        char text[40];
        const char* fmt = base == 8 ? "%" PRIo32 : base == 16 ? "%" PRIx32 : (i % 8 == 3 ? "0x%" PRIX32 : "%" PRIu32);
        snprintf(text, sizeof text, fmt, v);
        char* endLib = nullptr;
        char* endC = nullptr;
        EXPECT_EQ(lv_strtoul(text, &endLib, base), static_cast<unsigned>(strtoul(text, &endC, base))) << text;
        EXPECT_EQ(endLib, endC) << text;
    }
}

TEST(LvNum, HexAndOctalHelpers) {
    unsigned used = 0;
    EXPECT_EQ(lv_valHexN2("  1Gxx", 4, used), 1u);
    EXPECT_EQ(used, 6u);
    EXPECT_EQ(lv_valHexN2("  ABCDEF0123", 20, used), 0xABCDEF01u);  // at most 8 characters
    EXPECT_EQ(used, 10u);
    EXPECT_EQ(lv_valHexN2(" zz", 2, used), 0u);
    EXPECT_EQ(used, 1u);  // only the blanks were counted
    EXPECT_EQ(lv_valHexN2("  a", 8, used), 10u);
    EXPECT_EQ(used, 3u);  // never counted past the terminator
    EXPECT_EQ(lv_valHexN("ff", 1), 15u);

    EXPECT_EQ(lv_valHex2("  beefZ", used), 0xBEEFu);
    EXPECT_EQ(used, 6u);
    EXPECT_EQ(lv_valHex2("   ", used), 0u);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(lv_valHex(nullptr), 0u);
    EXPECT_EQ(lv_valOctal("0755"), 0755u);
    EXPECT_EQ(lv_valOctal(nullptr), 0u);
    EXPECT_EQ(lv_valOctal2("  17 ", used), 15u);
    EXPECT_EQ(used, 4u);

    EXPECT_TRUE(_validOctal("0755 \0\0", 7));
    EXPECT_FALSE(_validOctal("0758", 4));
    EXPECT_EQ(lv64::fromOctalString("  0000755 "), 0755u);
    EXPECT_EQ(lv64::fromOctalString("77777777777777777777"), 077777777777777777777ull);
    EXPECT_EQ(lv64::fromOctalString(""), 0u);
    EXPECT_EQ(lv64::fromOctalString(nullptr), 0u);

    EXPECT_EQ(lv64::HexStrToInt64(" 123456789 "), 0x123456789LL);
    EXPECT_EQ(lv64::HexStrToInt64("\tDEADBEEF\r\n"), 0xDEADBEEFLL);
    EXPECT_EQ(lv64::HexStrToInt64("0123456789abcdef"), 0x0123456789abcdefLL);
    EXPECT_EQ(lv64::HexStrToInt64("1000000000000000000"), static_cast<long long>(0xFFFFFFFF00000000ull));
}

TEST(LvNum, HexStringToBinary) {
    struct Case {
        const char* hex;
        unsigned n;
        std::string bytes;
    } cases[] = {
        {"abc", 3, std::string("\x0A\xBC", 2)},
        {"DEADbeef", 8, std::string("\xDE\xAD\xBE\xEF", 4)},
        {"0102", 2, std::string("\x01", 1)},  // only the first n characters
        {"f", 1, std::string("\x0F", 1)},
    };
    for (const Case& c : cases) {
        unsigned char out[8] = {0};
        EXPECT_TRUE(lv_hexStringToBinary(c.hex, c.n, out));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), c.bytes.size()), c.bytes) << c.hex;
    }
    unsigned char out[2] = {0x55, 0x55};
    EXPECT_TRUE(lv_hexStringToBinary("", 2, out));
    EXPECT_EQ(out[0], 0x55);
}

// Formatting is checked against snprintf over random values and the extremes.
TEST(LvNum, FormattingAgreesWithPrintf) {
    std::mt19937_64 rng(5);
    std::vector<uint64_t> values = {0,
                                    1,
                                    0x7FFFFFFF,
                                    0x80000000u,
                                    0xFFFFFFFFu,
                                    0x8000000000000000ull,
                                    0x7FFFFFFFFFFFFFFFull,
                                    0xFFFFFFFFFFFFFFFFull};
    for (int i = 0; i < 500; ++i) values.push_back(rng() >> (rng() % 64));
    for (uint64_t raw : values) {
        const uint32_t u = static_cast<uint32_t>(raw);
        const int32_t si = static_cast<int32_t>(u);
        const int64_t s64 = static_cast<int64_t>(raw);
        char got[80], want[80];

        EXPECT_EQ(lv_int_to_str(si, got), snprintf(want, sizeof want, "%" PRId32, si));
        EXPECT_STREQ(got, want);
        EXPECT_EQ(lv_uint32_to_str(u, got), snprintf(want, sizeof want, "%" PRIu32, u));
        EXPECT_STREQ(got, want);
        lv_int64_to_str(s64, got);
        snprintf(want, sizeof want, "%" PRId64, s64);
        EXPECT_STREQ(got, want);
        EXPECT_STREQ(lv64::itoa(s64, got, 16), (snprintf(want, sizeof want, "%" PRIx64, raw), want));
        EXPECT_STREQ(lv64::itoa(s64, got, 8), (snprintf(want, sizeof want, "%" PRIo64, raw), want));

        struct Hex {
            void (*fn)(unsigned, char*);
            const char* fmt;
            uint32_t mask;
        } hexes[] = {
            {lv_02x, "%02" PRIx32, 0xFF},   {lv_02X, "%02" PRIX32, 0xFF}, {lv_04x, "%04" PRIx32, 0xFFFF},
            {lv_04X, "%04" PRIX32, 0xFFFF}, {lv_08x, "%08" PRIx32, ~0u},  {lv_08X, "%08" PRIX32, ~0u},
            {lv_x, "%" PRIx32, ~0u},        {lv_X, "%" PRIX32, ~0u},
        };
        for (const Hex& h : hexes) {
            h.fn(u, got);
            snprintf(want, sizeof want, h.fmt, u & h.mask);
            EXPECT_STREQ(got, want);
        }
        for (int width : {0, 1, 7, 11}) {
            lv_0o(u, width, got);
            snprintf(want, sizeof want, "%0*" PRIo32, width, u);
            EXPECT_STREQ(got, want);
        }
    }
}

TEST(LvNum, FormattingEdges) {
    char out[80];
    EXPECT_EQ(lv_int_to_str(INT_MIN, out), 11);
    EXPECT_STREQ(out, "-2147483648");
    EXPECT_STREQ(lv64::itoa(LLONG_MIN, out, 10), "-9223372036854775808");
    EXPECT_STREQ(lv64::itoa(35, out, 36), "z");
    EXPECT_STREQ(lv64::xtoa(5, out, 2, true), "-101");
    lv_0o(8, 7, out);
    EXPECT_STREQ(out, "0000010");
    lv_0o(0, 0, out);
    EXPECT_STREQ(out, "0");
    lv_0o(1, 20, out);
    EXPECT_STREQ(out, "00000000001");  // width capped at the 11 digits of 32 bits
    lv_x(0, out);
    EXPECT_STREQ(out, "0");
    lv_08X(0xBEEF, out);
    EXPECT_STREQ(out, "0000BEEF");
    EXPECT_EQ(lv_int_to_str(5, nullptr), 0);
    double a = 1.5, b = -2;
    lv_swap_double(a, b);
    EXPECT_EQ(a, -2);
    EXPECT_EQ(b, 1.5);
}

TEST(LvNum, Lv64Words) {
    EXPECT_EQ(lv64::DwordsToInt64(0x89ABCDEFu, 0x01234567u), 0x0123456789ABCDEFLL);
    unsigned lo, hi;
    lv64::Int64ToDwords(-2, lo, hi);
    EXPECT_EQ(lo, 0xFFFFFFFEu);
    EXPECT_EQ(hi, 0xFFFFFFFFu);
    EXPECT_EQ(lv64::LowWord(0x100000002LL), 2u);
    EXPECT_EQ(lv64::HighWord(0x100000002LL), 1u);

    struct Range {
        long long v;
        bool tooBigU, tooBigS;
        unsigned toU;
        int toS;
    } ranges[] = {
        {0, false, false, 0, 0},
        {-1, true, true, 0xFFFFFFFFu, -1},
        {0x7FFFFFFF, false, false, 0x7FFFFFFFu, 0x7FFFFFFF},
        {0x80000000LL, false, true, 0x80000000u, 0},
        {0xFFFFFFFFLL, false, true, 0xFFFFFFFFu, 0},
        {0x100000000LL, true, true, 0xFFFFFFFFu, 0},
        {-2147483647LL, true, true, 0xFFFFFFFFu, -2147483647},
        {-2147483648LL, true, true, 0xFFFFFFFFu, 0},
    };
    for (const Range& r : ranges) {
        EXPECT_EQ(lv64::TooBigForUnsigned32(r.v), r.tooBigU) << r.v;
        EXPECT_EQ(lv64::TooBigForSigned32(r.v), r.tooBigS) << r.v;
        EXPECT_EQ(lv64::toUnsignedLong(r.v), r.toU) << r.v;
        EXPECT_EQ(lv64::toSignedInt(r.v), r.toS) << r.v;
    }

    EXPECT_EQ(lv64::StringToInt64("-9000000000"), -9000000000LL);
    lv64::StringToDwords("4294967298", lo, hi);
    EXPECT_EQ(lo, 2u);
    EXPECT_EQ(hi, 1u);
    EXPECT_EQ(lv_atoi(" 42abc"), 42);
    EXPECT_DOUBLE_EQ(lv_atof("2.5e3"), 2500.0);
    EXPECT_EQ(lv_strtol(nullptr, nullptr, 10), 0);
    EXPECT_EQ(lv_strtol("-ff", nullptr, 16), -255);
}

}  // namespace

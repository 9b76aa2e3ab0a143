/*
 * Pins the small printf and scanf dialect of _lvStdio, in which arguments are passed as pointers
 * and the letter in the format decides what they point to. The print tests cover widths, unknown
 * letters, tight buffers and missing arguments. The scan tests check the returned number of stored
 * fields and the point at which parsing gives up.
 */
#include "platform/lvStdio.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/StringBuffer.h"

namespace {

// The size passed must not exceed the 64 bytes of buf. The initial text makes a call that writes
// nothing stand out from one that writes an empty string.
std::string sprintf1(const char* fmt, const void* a, unsigned size = 64) {
    char buf[64] = "untouched";
    _lvStdio::_lvSprintf1(buf, size, fmt, a);
    return buf;
}

// The pointed-to type has to match the letter: 32 bits for d, u, x and X, 16 for w, 8 for b, and
// the characters themselves for s. A width also cuts, so %2d of 123 gives 12, and it pads only
// with a leading 0. The sign counts towards the width: -42 with %04d is -042. An unknown letter
// loses just its percent sign.
TEST(LvSprintf, Directives) {
    int32_t neg = -42, zero = 0, big = 123;
    uint32_t u = 4294967295u, hex = 0xBEEF;
    uint16_t w = 5;
    uint8_t b = 200;
    struct Case {
        const char* fmt;
        const void* arg;
        const char* want;
    } cases[] = {
        {"%d", &neg, "-42"},   {"%d", &zero, "0"},       {"%u", &u, "4294967295"}, {"%x", &hex, "beef"},
        {"%X", &hex, "BEEF"},  {"[%s]", "abc", "[abc]"}, {"%2s", "abcdef", "ab"},  {"%2d", &big, "12"},
        {"%02w", &w, "05"},    {"%5d", &big, "123"},     {"%05d", &big, "00123"},  {"%b", &b, "200"},
        {"%03b", &b, "200"},   {"%04d", &neg, "-042"},   {"a%q", &big, "aq"},      {"a%3q b", &big, "a3q b"},
        {"end%", &big, "end"}, {"%%", &big, "%"},        {"%s", nullptr, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sprintf1(c.fmt, c.arg), c.want) << c.fmt;
}

TEST(LvSprintf, BufferBoundsAndMissingArguments) {
    uint16_t h = 9, m = 5;
    char buf[16];
    _lvStdio::_lvSprintf2(buf, sizeof buf, "%w:%02w", &h, &m);
    EXPECT_STREQ(buf, "9:05");
    // Four bytes hold three characters and the terminator, so "9:05" is cut to "9:0". A size of 1
    // leaves room for the terminator alone.
    _lvStdio::_lvSprintf2(buf, 4, "%w:%02w", &h, &m);
    EXPECT_STREQ(buf, "9:0");
    _lvStdio::_lvSprintf1(buf, 1, "%s", "x");
    EXPECT_STREQ(buf, "");

    // Nothing at all is written without a format, arguments or size.
    char keep[8] = "keep";
    EXPECT_EQ(_lvStdio::_lvSprintf(keep, sizeof keep, "%s", 0, nullptr), 0u);
    EXPECT_EQ(_lvStdio::_lvSprintf1(keep, 0, "%s", "x"), 0u);
    EXPECT_EQ(_lvStdio::_lvSprintf1(keep, sizeof keep, nullptr, "x"), 0u);
    EXPECT_STREQ(keep, "keep");

    // A directive beyond the argument count ends the output instead of
    // reading past the caller's array.
    const void* one[] = {"a"};
    _lvStdio::_lvSprintf(buf, sizeof buf, "%s-%s-x", 1, one);
    EXPECT_STREQ(buf, "a-");

    uint32_t a = 1, c = 3, d = 4, e = 5, f = 6, g = 7;
    // The first value is passed twice, so the digits 1134567 also show that the seven arguments
    // are used in order.
    _lvStdio::_lvSprintf7(buf, sizeof buf, "%u%u%u%u%u%u%u", &a, &a, &c, &d, &e, &f, &g);
    EXPECT_STREQ(buf, "1134567");
}

// The result is the number of fields stored. The same StringBuffer is used again and holds just
// the latest field each time, so %s replaces its content and does not append.
TEST(LvSscanf, Fields) {
    int32_t d = 0;
    StringBuffer s;
    EXPECT_EQ(_lvStdio::_lvSscanf2("12 abc", "%d %s", &d, &s), 2);
    EXPECT_EQ(d, 12);
    EXPECT_STREQ(s.getString(), "abc");

    uint32_t mode = 0;
    EXPECT_EQ(_lvStdio::_lvSscanf2("begin 644 file.dat\r\n", "begin %o %s", &mode, &s), 2);
    EXPECT_EQ(mode, 0644u);
    EXPECT_STREQ(s.getString(), "file.dat");

    uint32_t h = 0, m = 0;
    // Widths split digits that have no separator. The leading zero does not make 09 octal: %2u
    // reads it as 9.
    EXPECT_EQ(_lvStdio::_lvSscanf2("0912", "%2u%2u", &h, &m), 2);
    EXPECT_EQ(h, 9u);
    EXPECT_EQ(m, 12u);

    uint32_t x = 0;
    uint8_t b = 0;
    EXPECT_EQ(_lvStdio::_lvSscanf2("ff:200", "%x:%b", &x, &b), 2);
    EXPECT_EQ(x, 0xFFu);
    EXPECT_EQ(b, 200);

    EXPECT_EQ(_lvStdio::_lvSscanf2("-7,abcdef", "%d,%3s", &d, &s), 2);
    EXPECT_EQ(d, -7);
    EXPECT_STREQ(s.getString(), "abc");
}

// Parsing ends at the first thing that fails, and the fields stored before it still count: "1;2"
// against "%d,%d" gives 1. A sign without digits is no number. Some calls pass a second pointer
// that their format never reaches, because the function takes a fixed number of arguments.
TEST(LvSscanf, StopsEarly) {
    int32_t a = 0, b = 0;
    StringBuffer s;
    // A literal that does not match, a field with no digits, an unknown
    // letter, a width on %o, and text that runs out.
    EXPECT_EQ(_lvStdio::_lvSscanf2("1;2", "%d,%d", &a, &b), 1);
    EXPECT_EQ(_lvStdio::_lvSscanf2("x", "%d", &a, &b), 0);
    EXPECT_EQ(_lvStdio::_lvSscanf2("  -", "%d", &a, &b), 0);
    EXPECT_EQ(_lvStdio::_lvSscanf2("5 6", "%d %q", &a, &b), 1);
    EXPECT_EQ(_lvStdio::_lvSscanf1("17", "%2o", &a), 0);
    EXPECT_EQ(_lvStdio::_lvSscanf2("5", "%d %d", &a, &b), 1);
    EXPECT_EQ(_lvStdio::_lvSscanf2("", "%s", &s, &b), 0);
    EXPECT_EQ(_lvStdio::_lvSscanf(nullptr, "%d", 1, nullptr), 0);
}

}  // namespace

/*
 * Checks StringBuffer's in-place edits, character class tests, number and hex parsing, capture
 * methods and line ending changes against literal results. The edits are table rows: runEdits
 * builds a fresh buffer from the input, applies the row's lambda, then compares the text, the
 * returned number and the terminator. Rows share no state, so they can be added or reordered
 * freely. The expected values pin down exact behaviour, including return values that mean
 * different things from one method to the next. Only the long hex conversion computes its expected
 * bytes, from a generator with a fixed seed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

namespace {

std::string text(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

// Appends by length so that rows may hold NUL bytes, as the replaceNullsWithSpaces and toLowerCase
// rows do.
StringBuffer make(const std::string& s) {
    StringBuffer sb;
    sb.appendN(s.data(), (unsigned)s.size());
    return sb;
}

// One in-place edit: input, operation, expected text and result.
struct EditCase {
    std::string in;
    // Returns unsigned so that all edits fit one table. Lambdas around edits whose result isn't
    // tested return a constant 0, and for those rows the result check proves nothing.
    std::function<unsigned(StringBuffer&)> op;
    std::string want;
    unsigned result;
    const char* name;
};

void runEdits(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        StringBuffer sb = make(c.in);
        const unsigned r = c.op(sb);
        EXPECT_EQ(text(sb), c.want) << c.name << " on '" << c.in << "'";
        EXPECT_EQ(r, c.result) << c.name << " on '" << c.in << "'";
        // Reading one byte past the text checks that an edit which shortens the buffer also moves
        // the terminator; the size comparison alone would not notice.
        EXPECT_EQ(sb.getString()[sb.getSize()], '\0') << c.name;
    }
}

TEST(StringBufferEdit, TrimmingAndCutting) {
    // The trim results count removed bytes. On "\r\n x \n" trim returns 0, because it stops at the
    // CR and LF on the ends, while trim2 takes three bytes in front and two behind, giving 5.
    // trimInsideSpaces turns a tab into a space and each run of whitespace into one space, also at
    // the ends: ten bytes become " a b ", so 5 go.
    runEdits({
        {"   ", [](StringBuffer& s) { return s.trim(); }, "", 3, "trim"},
        {" \ta b\t ", [](StringBuffer& s) { return s.trim(); }, "a b", 4, "trim"},
        {"\r\n x \n", [](StringBuffer& s) { return s.trim(); }, "\r\n x \n", 0, "trim"},
        {"\r\n x \n", [](StringBuffer& s) { return s.trim2(); }, "x", 5, "trim2"},
        {"--@'x'*/", [](StringBuffer& s) { return s.trim3(); }, "x", 7, "trim3"},
        {" x \r\n", [](StringBuffer& s) { return s.trimRight2(); }, " x", 3, "trimRight2"},
        {"x\r\n\r\n", [](StringBuffer& s) { return s.trimTrailingCRLFs(); }, "x", 4, "trimTrailingCRLFs"},
        {"a\tb  c", [](StringBuffer& s) { return s.trimInsideSpaces(); }, "a b c", 1, "trimInsideSpaces"},
        {"  a \r\n b  ", [](StringBuffer& s) { return s.trimInsideSpaces(); }, " a b ", 5, "trimInsideSpaces"},
        {"key:value",
         [](StringBuffer& s) {
             // With false the delimiter stays at the front; with true, in the next row, it goes
             // too.
             s.trimBefore(':', false);
             return 0u;
         },
         ":value", 0, "trimBefore"},
        {"key:value",
         [](StringBuffer& s) {
             s.trimBefore(':', true);
             return 0u;
         },
         "value", 0, "trimBefore"},
        {"a/b/c",
         [](StringBuffer& s) {
             // The cut is at the last delimiter, not the first: "a/b/c" keeps "a/b/". The flag
             // means drop the delimiter, the reverse of chopAtSubstr below, where true keeps the
             // matched text.
             s.trimAfter('/', false);
             return 0u;
         },
         "a/b/", 0, "trimAfter"},
        {"a/b/c",
         [](StringBuffer& s) {
             s.trimAfter('/', true);
             return 0u;
         },
         "a/b", 0, "trimAfter"},
        {"abc",
         [](StringBuffer& s) {
             // Without a delimiter the text is left whole rather than emptied.
             s.trimAfter('/', true);
             return 0u;
         },
         "abc", 0, "trimAfter"},
        {"a--b", [](StringBuffer& s) { return (unsigned)s.chopAtSubstr("--", false); }, "a", 1, "chopAtSubstr"},
        {"a--b", [](StringBuffer& s) { return (unsigned)s.chopAtSubstr("--", true); }, "a--", 1, "chopAtSubstr"},
        {"a--b", [](StringBuffer& s) { return (unsigned)s.chopAtSubstr("", true); }, "a--b", 0, "chopAtSubstr"},
        {"a.b.c", [](StringBuffer& s) { return (unsigned)s.chopAtFirstChar('.'); }, "a", 1, "chopAtFirstChar"},
        {"a.b.c", [](StringBuffer& s) { return (unsigned)s.chopAtLastChar('.'); }, "a.b", 1, "chopAtLastChar"},
        {"abc", [](StringBuffer& s) { return (unsigned)s.chopAtLastChar('.'); }, "abc", 0, "chopAtLastChar"},
        {"abcdef",
         [](StringBuffer& s) {
             // The argument is the length to keep. One beyond the end, as in the next row, changes
             // nothing.
             s.chopAt(2);
             return 0u;
         },
         "ab", 0, "chopAt"},
        {"abcdef",
         [](StringBuffer& s) {
             s.chopAt(9);
             return 0u;
         },
         "abcdef", 0, "chopAt"},
        {"abcdef",
         [](StringBuffer& s) {
             // Counts from the end, unlike chopAt: two bytes off six leave four.
             s.shorten(2);
             return 0u;
         },
         "abcd", 0, "shorten"},
        {"abcdef",
         [](StringBuffer& s) {
             // Asking for more than there is empties the buffer; the length must not wrap below
             // zero.
             s.shorten(20);
             return 0u;
         },
         "", 0, "shorten"},
        {"abcdef",
         [](StringBuffer& s) {
             s.removeChunk(1, 3);
             return 0u;
         },
         "aef", 0, "removeChunk"},
        {"abcdef",
         [](StringBuffer& s) {
             // Offset 4 plus count 3 reaches 7, past the six bytes, and then nothing is removed.
             // The range is not clipped to the end.
             s.removeChunk(4, 3);
             return 0u;
         },
         "abcdef", 0, "removeChunk"},
        {"c:/x/y.txt",
         [](StringBuffer& s) {
             // Both slash kinds end a directory, as this row and the next show, and a name with
             // neither is kept as it is.
             s.stripDirectory();
             return 0u;
         },
         "y.txt", 0, "stripDirectory"},
        {"c:\\x\\y.txt",
         [](StringBuffer& s) {
             s.stripDirectory();
             return 0u;
         },
         "y.txt", 0, "stripDirectory"},
        {"y.txt",
         [](StringBuffer& s) {
             s.stripDirectory();
             return 0u;
         },
         "y.txt", 0, "stripDirectory"},
    });
}

TEST(StringBufferEdit, RemovingAndReplacingBytes) {
    // The results are not all counts of changes. removeFws drops five bytes from its row, yet the
    // expected 3 is the length left; removeInvalidFilenameChars is expected to give the length of
    // its input, 5 and 6. That method also turns a backslash into a slash instead of dropping it.
    runEdits({
        {"a-b-c-",
         [](StringBuffer& s) {
             // The second argument is the index to start from: the dash at 1 survives, those at 3
             // and 5 go.
             s.eliminateChar('-', 2);
             return 0u;
         },
         "a-bc", 0, "eliminateChar"},
        {"a\xC3\xA9z",
         [](StringBuffer& s) {
             // Works on bytes, so both halves of the two-byte character are dropped.
             s.drop8bitChars();
             return 0u;
         },
         "az", 0, "drop8bitChars"},
        {"(01) 234-5",
         [](StringBuffer& s) {
             // The space survives along with the digits; only the brackets and the dash go.
             s.dropNonNumeric();
             return 0u;
         },
         "01 2345", 0, "dropNonNumeric"},
        {"banana", [](StringBuffer& s) { return s.removeCharOccurances('a'); }, "bnn", 3, "removeCharOccurances"},
        {std::string("a\x01\tb\x1F\r\n\x7F\x80", 9), [](StringBuffer& s) { return s.removeCtrl(); }, "a\tb\r\n\x7F\x80",
         2, "removeCtrl"},
        {" a\tb\r\nc ", [](StringBuffer& s) { return s.removeFws(); }, "abc", 3, "removeFws"},
        {"a\\b?c", [](StringBuffer& s) { return s.removeInvalidFilenameChars(); }, "a/bc", 5,
         "removeInvalidFilenameChars"},
        {"<x|y*>", [](StringBuffer& s) { return s.removeInvalidFilenameChars(); }, "xy", 6,
         "removeInvalidFilenameChars"},
        {std::string("a\0b\0c", 5),
         [](StringBuffer& s) {
             // Must run over the stored size, since stopping at the first NUL would leave the rest
             // untouched.
             s.replaceNullsWithSpaces();
             return 0u;
         },
         "a b c", 0, "replaceNullsWithSpaces"},
        {"a.b.c", [](StringBuffer& s) { return s.replaceCharAnsi('.', '/'); }, "a/b/c", 2, "replaceCharAnsi"},
        {"ab-_cd",
         [](StringBuffer& s) {
             // Maps the URL-safe base64 alphabet back to the standard one: dash to plus,
             // underscore to slash.
             s.replaceModBase64Chars();
             return 0u;
         },
         "ab+/cd", 0, "replaceModBase64Chars"},
        {"a1b2c3",
         [](StringBuffer& s) {
             s.replaceChar5("abcde", '.');
             return 0u;
         },
         ".1.2.3", 0, "replaceChar5"},
        {"a1b2c3",
         [](StringBuffer& s) {
             // A set shorter than five characters ends at its terminator, so 'c' is no longer
             // replaced.
             s.replaceChar5("ab", '.');
             return 0u;
         },
         ".1.2c3", 0, "replaceChar5 short"},
        {"xj",
         [](StringBuffer& s) {
             // 'j' is the tenth character of the set, which proves that the last slot is looked
             // at.
             s.replaceChar10("abcdefghij", '_');
             return 0u;
         },
         "x_", 0, "replaceChar10"},
        {"a\xE9-\xB2", [](StringBuffer& s) { return s.toAlphaNumUsAscii(); }, "ai02", 4, "toAlphaNumUsAscii"},
        {"a\\\\b\\",
         [](StringBuffer& s) {
             // The buffer holds a, two backslashes, b and one backslash. The pair becomes a single
             // backslash and the lone one at the end is dropped.
             s.unescape();
             return 0u;
         },
         "a\\b", 0, "unescape"},
        {"\\n\\\"",
         [](StringBuffer& s) {
             // Only the backslash is taken away: an escaped n becomes the letter n, not a line
             // feed.
             s.unescape();
             return 0u;
         },
         "n\"", 0, "unescape"},
    });
}

TEST(StringBufferEdit, CaseByByteRules) {
    // Above 0x7F the methods shift bytes by 0x20 without regard to a locale: C9 and E9 swap. The
    // shift also covers DF to FF and F7 to D7, which are not case pairs in Latin-1, and any UTF-8
    // text would be altered by the same rule.
    runEdits({
        {"AbC\xC9\xE9\xDF\xFF",
         [](StringBuffer& s) {
             s.toLowerCase();
             return 0u;
         },
         "abc\xE9\xE9\xFF\xFF", 0, "toLowerCase"},
        {"aBc\xE9\xC9\xF7",
         [](StringBuffer& s) {
             s.toUpperCase();
             return 0u;
         },
         "ABC\xC9\xC9\xD7", 0, "toUpperCase"},
        {"ABC",
         [](StringBuffer& s) {
             s.toLowerFirstChar();
             return 0u;
         },
         "aBC", 0, "toLowerFirstChar"},
        {std::string("AB\0CD", 5),
         [](StringBuffer& s) {
             s.toLowerCase();
             return 0u;
         },
         std::string("ab\0CD", 5), 0, "toLowerCase stops at NUL"},
    });
}

TEST(StringBufferEdit, ClassTests) {
    // The empty string passes every test, because no character breaks the rule. Some tests are
    // looser than their names: isIpAddr accepts "12.5" and a trailing space, since it looks at
    // characters and not at the form of an address, and isAllCaps accepts digits and whitespace.
    // isBase64 allows whitespace and padding at the end but no data after a '='.
    // isDecimalNumber(true) allows one dot, not two.
    struct {
        const char* in;
        bool ws, hex, b64, dec, decDot, caps, ip, ascii, alpha;
    } cases[] = {
        //                ws     hex    b64    dec    dec.   caps   ip     7bit   alpha
        {"", true, true, true, true, true, true, true, true, true},
        {" \t\r\n", true, false, true, false, false, true, false, true, false},
        {"DeadBeef", false, true, true, false, false, false, false, true, true},
        {"QUJD==", false, false, true, false, false, true, false, true, false},
        {"QU=JD", false, false, false, false, false, true, false, true, false},
        {"12.5", false, false, false, false, true, true, true, true, false},
        {"1.2.3", false, false, false, false, false, true, true, true, false},
        {"10.0.0.1 ", false, false, false, false, false, true, true, true, false},
        {"caf\xC3\xA9", false, false, false, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        const StringBuffer sb(c.in);
        EXPECT_EQ(sb.allWhitespace(), c.ws) << c.in;
        EXPECT_EQ(sb.isHexidecimal(), c.hex) << c.in;
        EXPECT_EQ(sb.isBase64(), c.b64) << c.in;
        EXPECT_EQ(sb.isDecimalNumber(false), c.dec) << c.in;
        EXPECT_EQ(sb.isDecimalNumber(true), c.decDot) << c.in;
        EXPECT_EQ(sb.isAllCaps(), c.caps) << c.in;
        EXPECT_EQ(sb.isIpAddr(), c.ip) << c.in;
        EXPECT_EQ(sb.is7bit(0), c.ascii) << c.in;
        EXPECT_EQ(sb.is7bitAlpha(0), c.alpha) << c.in;
    }
    const StringBuffer mixed("ab\xC3\xA9");
    // The argument is how many leading bytes to look at, and 0 means all. Two bytes cover "ab"; a
    // third reaches C3.
    EXPECT_TRUE(mixed.is7bit(2));
    EXPECT_TRUE(mixed.is7bitAlpha(2));
    EXPECT_FALSE(mixed.is7bit(3));

    // Both start at a value that is not expected, so the zeros below show that the method writes
    // its outputs even when it finds nothing.
    unsigned high = 9, improbable = 9;
    StringBuffer("plain").countImprobableAnsiChars(high, improbable);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(improbable, 0u);
    // Six of the seven bytes are above 0x7F, the space being the other. The counts are set afresh
    // on each call, not added to.
    StringBuffer("\xE9\x81\xA4\xBF\x80 \xAE").countImprobableAnsiChars(high, improbable);
    EXPECT_EQ(high, 6u);
    EXPECT_EQ(improbable, 3u);
}

// The check goes a word at a time: a high byte at every offset of the
// words and the tail is found, and one past the n bytes asked about is not.
TEST(StringBufferEdit, SevenBitAtEveryOffset) {
    // Lengths up to 20 give whole words followed by tails of different sizes, for words of four
    // bytes as well as eight.
    for (unsigned len = 1; len <= 20; ++len) {
        EXPECT_TRUE(make(std::string(len, 'a')).is7bit(0)) << len;
        for (unsigned at = 0; at < len; ++at) {
            std::string s(len, 'a');
            s[at] = '\x80';
            const StringBuffer sb = make(s);
            EXPECT_FALSE(sb.is7bit(0)) << len << " " << at;
            // Asking for at + 1 bytes just includes the high byte; asking for at bytes, below,
            // just leaves it out.
            EXPECT_FALSE(sb.is7bit(at + 1)) << len << " " << at;
            // Offset 0 is skipped because is7bit(0) would mean the whole buffer, not zero bytes.
            if (at) {
                EXPECT_TRUE(sb.is7bit(at)) << len << " " << at;
            }
        }
    }
}

TEST(StringBufferEdit, Numbers) {
    // Leading blanks are skipped and parsing stops at the first character that isn't part of the
    // number.
    EXPECT_EQ(StringBuffer(" -42x").intValue(), -42);
    EXPECT_EQ(StringBuffer("4294967295").uintValue(), 4294967295u);
    EXPECT_EQ(StringBuffer("").intValue(), 0);
    // The magnitude of this value does not fit a positive int64_t, so a parser that collects
    // digits first and negates afterwards has to take care here.
    EXPECT_EQ(StringBuffer("-9223372036854775808").int64Value(), INT64_MIN);
    EXPECT_EQ(StringBuffer("  +123456789012").toInt64(), 123456789012LL);
    EXPECT_DOUBLE_EQ(StringBuffer("2.5e3").doubleValue(), 2500.0);
    EXPECT_EQ(StringBuffer().doubleValue(), 0.0);

    EXPECT_EQ(StringBuffer::hexValueUint32("1aF;"), 0x1AFu);
    EXPECT_EQ(StringBuffer::hexValueUint32("123456789"), 0x23456789u);  // high digits fall off
    EXPECT_EQ(StringBuffer::hexValueUint32(nullptr), 0u);
    // Parsing ends at the first character that is not a hex digit, and here that leaves no digits
    // at all.
    EXPECT_EQ(StringBuffer::hexValueUint32("g1"), 0u);
}

TEST(StringBufferEdit, HexToBinary) {
    // n is the number of characters to read, any 0x prefix included, so "abcd" with 2 gives only
    // AB. An odd number of digits is read as if a zero stood in front: "abc" gives 0A BC. A bare
    // prefix and empty input succeed with no bytes.
    struct {
        const char* in;
        unsigned n;
        std::string want;
    } cases[] = {
        {"0x0A0b", 6, "\x0A\x0B"},           {"abc", 3, "\x0A\xBC"}, {"f", 1, "\x0F"}, {"0x", 2, ""}, {"", 0, ""},
        {"DEADbeef", 8, "\xDE\xAD\xBE\xEF"}, {"abcd", 2, "\xAB"},
    };
    for (const auto& c : cases) {
        DataBuffer out;
        ASSERT_TRUE(StringBuffer::hexStringToBinary2(c.in, c.n, out));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), c.want) << c.in;
    }
    // Beyond one 500-byte chunk, checked against snprintf's hex digits.
    std::mt19937 rng(3);
    std::string bytes, hex;
    // 1237 bytes make 2474 hex digits, which spans several chunks and ends in a partial one.
    for (int i = 0; i < 1237; ++i) {
        bytes += (char)(rng() & 0xFF);
        char buf[4];
        // Without the cast a negative char would be widened to eight digits and cut short by the
        // small buffer.
        snprintf(buf, sizeof buf, "%02x", (unsigned char)bytes.back());
        hex += buf;
    }
    DataBuffer out;
    ASSERT_TRUE(StringBuffer(hex.c_str()).hexStringToBinary(out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), bytes);

    // An odd count gets one leading zero so that the digits pair up into bytes without changing
    // the value; an even count is left alone.
    StringBuffer odd("abc"), even("ab");
    ASSERT_TRUE(odd.canonicalizeHexString());
    ASSERT_TRUE(even.canonicalizeHexString());
    EXPECT_EQ(text(odd), "0abc");
    EXPECT_EQ(text(even), "ab");
}

TEST(StringBufferEdit, CaptureFamily) {
    struct {
        // A pointer to member lets one loop drive all the capture methods, which share this
        // signature.
        unsigned (StringBuffer::*fn)(const char*);
        const char* s;
        const char* appended;
        const char* name;
    } cases[] = {
        {&StringBuffer::captureDecimal, "123abc", "123", "decimal"},
        {&StringBuffer::captureDecimal, "abc", "", "decimal"},
        {&StringBuffer::captureHex, "fF09g", "fF09", "hex"},
        {&StringBuffer::captureWS, " \t\r\nx", " \t\r\n", "ws"},
        {&StringBuffer::captureNonWS, "tok en", "tok", "nonws"},
        {&StringBuffer::captureIdentifier, "9_ab-c", "9_ab", "identifier"},
        {&StringBuffer::captureAlpha, "abC1", "abC", "alpha"},
        {&StringBuffer::captureAlphaNum, "abC1_", "abC1", "alphanum"},
        {&StringBuffer::captureAlphaNum, nullptr, "", "alphanum null"},
    };
    for (const auto& c : cases) {
        StringBuffer sb(">");
        // Each method copies the longest leading run of its class onto the end of the buffer and
        // returns its length. The ">" must survive, and null input counts as an empty run. An
        // identifier may begin with a digit here.
        const unsigned n = (sb.*c.fn)(c.s);
        EXPECT_EQ(text(sb), std::string(">") + c.appended) << c.name;
        EXPECT_EQ(n, strlen(c.appended)) << c.name;
    }
    StringBuffer line("old");
    // Unlike the captures above, captureLine replaces the old content. The result is the length of
    // the raw line without CR LF: 13 characters here, although only 10 remain once the blanks at
    // the ends are gone.
    EXPECT_EQ(line.captureLine("  Mixed Case \r\nnext", true, true), 13u);
    EXPECT_EQ(text(line), "mixed case");
    EXPECT_EQ(line.captureLine("raw\nnext", false, false), 3u);
    EXPECT_EQ(text(line), "raw");
    // Long enough to show that a line is not cut at some small fixed size.
    std::string longLine(700, 'L');
    EXPECT_EQ(line.captureLine((longLine + "\n").c_str(), false, false), 700u);
    EXPECT_EQ(text(line), longLine);
}

TEST(StringBufferEdit, LineEndingsAndIndent) {
    StringBuffer mixed("a\nb\r\nc\r");
    // The lone LF and the lone CR are each completed and counted, while the pair already there is
    // kept and not doubled. That is why the second call finds nothing to do.
    EXPECT_EQ(mixed.toCRLF(), 2u);
    EXPECT_EQ(text(mixed), "a\r\nb\r\nc\r\n");
    EXPECT_EQ(mixed.toCRLF(), 0u);
    EXPECT_EQ(mixed.toLF(), 3u);
    EXPECT_EQ(text(mixed), "a\nb\nc\n");
    StringBuffer lone("a\rb");
    // toLF shortens only CR LF pairs, so a lone CR stays, although toCRLF would have completed it.
    EXPECT_EQ(lone.toLF(), 0u);
    EXPECT_EQ(text(lone), "a\rb");

    StringBuffer block("a\nb");
    ASSERT_TRUE(block.indent(' ', 2));
    EXPECT_EQ(text(block), "  a\n  b");
    StringBuffer trailing("x\n");
    // The indent goes in at the start and after every line feed, even one that ends the text.
    ASSERT_TRUE(trailing.indent('\t', 1));
    EXPECT_EQ(text(trailing), "\tx\n\t");
}

}  // namespace

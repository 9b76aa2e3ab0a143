/*
 * Checks the conversions between UTF-8, UTF-16, UTF-32, modified UTF-8 and the GSM alphabet,
 * partly against tables of hex cases and partly against python3, iconv and perl run on the same
 * input. Python requests are gathered first and sent in one call, so answers are matched by index
 * and their number is asserted before use. The shared state is the process-wide
 * g_allow_4byte_utf8: tests change it through FourByteSwitch, and those that expect four-byte
 * output without setting it need it to be on already.
 */
#include "text/lvUtf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../support/ExternalCodec.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"

namespace {

using lvtest::fromHex;
using lvtest::toHex;

std::string bytesOf(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

const unsigned char* u8(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Restores the process-wide four-byte switch however a test ends.
struct FourByteSwitch {
    // The old value is read in the initializer list, before the body overwrites the switch; saved
    // later, it would make the destructor restore the new value.
    explicit FourByteSwitch(bool on) : saved(g_allow_4byte_utf8) { g_allow_4byte_utf8 = on; }
    ~FourByteSwitch() { g_allow_4byte_utf8 = saved; }
    bool saved;
};

// Valid texts: ASCII, Latin-1, BMP scripts, astral characters, mixed.
const char* const kValidTexts[] = {
    "",
    "plain ASCII, with punctuation: \"quoted\" / slash\t\r\n",
    "caf\xC3\xA9 na\xC3\xAFve \xC3\x85ngstr\xC3\xB6m",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9 "
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC \xD7\xA2\xD7\x91\xD7\xA8\xD7\x99\xD7\xAA",
    "\xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
    "a\xF0\x9F\x98\x80"
    "b\xE2\x82\xAC"
    "c\xC2\xA0"
    "d\xEF\xBF\xBD"
    "e\xEF\xBB\xBF"
    "f",
    "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xE0\xA0\x80\xC2\x80\x7F",
};

// Ill-formed stretches of every kind, alone and between valid characters.
const char* const kInvalidTexts[] = {
    "\xC3\x22",          // a lead followed by a quote
    "\xC0\xAF",          // overlong "/"
    "\xE0\x80\xAF",      // overlong "/" in three bytes
    "\xF0\x80\x80\xAF",  // and in four
    "\xC1\xBF",          // overlong DEL
    "\xED\xA0\x80",      // a lone encoded surrogate
    "\xED\xBF\xBF x",    // a lone low surrogate
    "\xF4\x90\x80\x80",  // above U+10FFFF
    "\xF5\x80\x80\x80",
    "\xF8\x88\x80\x80\x80",      // five-byte form
    "\xFC\x84\x80\x80\x80\x80",  // six-byte form
    "\x80\xBF",                  // stray continuation bytes
    "\xFE\xFF",
    "ab\xE2\x82",  // cut at the end
    "\xE2\x82"
    "A",  // cut before an ASCII byte
    "\xF0\x9F\x98",
    "\xF0\x9F\x98"
    "\xF0\x9F\x98\x80",
    "x\xC3\xC3\xA9y",
    "\xE1\x80\xE1\x80\x80",
    "\xC2",
};

// The valid texts must come first: ReadersMatchPythonReplace tells by index which texts should
// convert without error.
std::vector<std::string> allTexts() {
    std::vector<std::string> texts(std::begin(kValidTexts), std::end(kValidTexts));
    texts.insert(texts.end(), std::begin(kInvalidTexts), std::end(kInvalidTexts));
    return texts;
}

TEST(Utf, WellFormedSequencesFollowTable37) {
    struct Case {
        const char* hex;
        bool legal;
    };
    // The legal cases include the edges: ed9fbf is U+D7FF and ee8080 is U+E000, on either side of
    // the surrogates, e0a080 is U+0800, the lowest three-byte character, and f48fbfbf is U+10FFFF.
    // The illegal ones step just past those edges, are overlong, or have a missing or wrong
    // continuation byte.
    const Case cases[] = {
        {"41", true},        {"c3a9", true},      {"e282ac", true},    {"f09f9880", true}, {"f48fbfbf", true},
        {"ed9fbf", true},    {"ee8080", true},    {"e0a080", true},    {"eda080", false},  {"edbfbf", false},
        {"e08080", false},   {"f0808080", false}, {"f4908080", false}, {"c080", false},    {"c1bf", false},
        {"f5808080", false}, {"80", false},       {"c322", false},     {"e282", false},    {"f8888080", false},
    };
    for (const Case& c : cases) {
        std::string b = fromHex(c.hex);
        EXPECT_EQ(_lvUtf::isLegalUtf8(u8(b), (int)b.size()), c.legal) << c.hex;
    }
    EXPECT_FALSE(_lvUtf::isLegalUtf8(nullptr, 1));
    // Five ASCII bytes fail on length alone, because the argument is the length of one sequence,
    // at most four.
    EXPECT_FALSE(_lvUtf::isLegalUtf8(u8("AAAAA"), 5));
}

TEST(Utf, SequenceLengthsAreMaximalSubparts) {
    struct Case {
        const char* hex;
        int length;
    };
    // The length covers the bytes that could still begin a well-formed sequence: e28241 gives 2,
    // stopping before 41, and f09f98 gives 3 although it is cut. eda080 gives 1 because after ED
    // the second byte must be 80 to 9F, and F8 can start no sequence.
    const Case cases[] = {
        {"c3a9", 2},       {"c341", 1},   {"e282", 2},     {"e22241", 1}, {"e28241", 2},
        {"f888808080", 1}, {"f09f98", 3}, {"f09f9880", 4}, {"eda080", 1}, {"41", 1},
    };
    for (const Case& c : cases) {
        std::string b = fromHex(c.hex);
        EXPECT_EQ(_lvUtf::NumUtf8Bytes(u8(b), (int)b.size()), c.length) << c.hex;
    }
    EXPECT_EQ(_lvUtf::NumUtf8Bytes(nullptr, 3), 0);
    EXPECT_EQ(_lvUtf::NumUtf8Bytes(u8("a"), 0), 0);
}

// Reading to UTF-16 and UTF-32 with U+FFFD for each ill-formed stretch is
// exactly python's "replace"; valid text also matches iconv.
TEST(Utf, ReadersMatchPythonReplace) {
    std::vector<std::string> texts = allTexts();
    std::vector<lvtest::PythonTranscode> requests;
    for (const std::string& t : texts) {
        requests.push_back({"utf-8", "replace", "utf-16-le", t});
        requests.push_back({"utf-8", "replace", "utf-32-le", t});
        requests.push_back({"utf-8", "replace", "utf-32-be", t});
    }
    // One call serves all requests, three for each text in the order pushed, so the answers for
    // text i are at 3 * i, 3 * i + 1 and 3 * i + 2.
    std::vector<std::string> expected = lvtest::pythonTranscode(requests);
    ASSERT_EQ(expected.size(), requests.size()) << "python3 did not run";
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        bool valid = i < std::size(kValidTexts);
        DataBuffer utf16, utf32le, utf32be;
        EXPECT_EQ(_lvUtf::utf8ToUtf16le(u8(t), (unsigned)t.size(), utf16), valid) << toHex(t);
        EXPECT_EQ(_lvUtf::utf8toUtf32(false, u8(t), (unsigned)t.size(), utf32le), valid);
        EXPECT_EQ(_lvUtf::utf8toUtf32(true, u8(t), (unsigned)t.size(), utf32be), valid);
        EXPECT_EQ(toHex(bytesOf(utf16)), toHex(expected[3 * i])) << toHex(t);
        EXPECT_EQ(toHex(bytesOf(utf32le)), toHex(expected[3 * i + 1])) << toHex(t);
        EXPECT_EQ(toHex(bytesOf(utf32be)), toHex(expected[3 * i + 2])) << toHex(t);
        // iconv stops at ill-formed input, so it can serve as a second reference for the valid
        // texts alone.
        if (valid && !t.empty()) {
            std::string viaIconv;
            ASSERT_TRUE(lvtest::runTool("iconv -f UTF-8 -t UTF-16LE", t, viaIconv));
            EXPECT_EQ(toHex(bytesOf(utf16)), toHex(viaIconv));
        }
    }
}

// The library writes surrogate pairs as two three-byte sequences when the
// four-byte switch is off, and reads that form back; a lone one stays bad.
TEST(Utf, SurrogatePairSequencesAreReadBack) {
    // eda0bd decodes to D83D and edb880 to DE00, so the six bytes between A and B become the one
    // pair of U+1F600.
    std::string cesu = fromHex("41eda0bdedb88042");
    DataBuffer utf16;
    EXPECT_TRUE(_lvUtf::utf8ToUtf16le(u8(cesu), (unsigned)cesu.size(), utf16));
    EXPECT_EQ(toHex(bytesOf(utf16)), "41003dd800de4200");

    // With the low half first there is no pair. Neither B8 nor A0 may follow ED in well-formed
    // text, so the six bytes are six separate stretches and give six U+FFFD.
    std::string reversed = fromHex("edb880eda0bd");
    DataBuffer bad;
    EXPECT_FALSE(_lvUtf::utf8ToUtf16le(u8(reversed), (unsigned)reversed.size(), bad));
    EXPECT_EQ(toHex(bytesOf(bad)), "fdfffdfffdfffdfffdfffdff");
}

TEST(Utf, WriterMatchesPythonAndTheSwitch) {
    // UTF-16LE in, UTF-8 out, against python (lone surrogates pass through).
    const char* const units[] = {
        "4100e900ac203dd800de",  // A é € U+1F600
        "00d8410000dc",          // lone high, A, lone low
        "3dd8",                  // a high surrogate as the last unit
        "ffdbffdf6100",          // U+10FFFF a
    };
    std::vector<lvtest::PythonTranscode> requests;
    // surrogatepass makes python write a lone surrogate as three bytes instead of raising an
    // error.
    for (const char* u : units) requests.push_back({"utf-16-le", "surrogatepass", "utf-8", fromHex(u)});
    std::vector<std::string> expected = lvtest::pythonTranscode(requests);
    ASSERT_EQ(expected.size(), requests.size()) << "python3 did not run";
    for (size_t i = 0; i < requests.size(); ++i) {
        DataBuffer out;
        EXPECT_TRUE(_lvUtf::utf16leToUtf8(u8(requests[i].bytes), (unsigned)requests[i].bytes.size(), out, true));
        EXPECT_EQ(toHex(bytesOf(out)), toHex(expected[i])) << units[i];
    }

    std::string nulls = fromHex("410000004200");
    DataBuffer dropped;
    EXPECT_TRUE(_lvUtf::utf16leToUtf8(u8(nulls), 6, dropped, true));
    EXPECT_EQ(bytesOf(dropped), "AB");

    DataBuffer odd;
    // Five bytes hold two full units, A and a dropped NUL; the odd byte makes the result false,
    // but what came before it is still written.
    EXPECT_FALSE(_lvUtf::utf16leToUtf8(u8(nulls), 5, odd, true));
    EXPECT_EQ(bytesOf(odd), "A");

    std::string emoji = fromHex("3dd800de");
    DataBuffer six, sixBySwitch;
    // Four-byte output needs both the last argument and the global switch. Here the argument is
    // off, in the block below the switch is, and both give the six-byte form.
    EXPECT_TRUE(_lvUtf::utf16leToUtf8(u8(emoji), 4, six, false));
    EXPECT_EQ(toHex(bytesOf(six)), "eda0bdedb880");
    {
        FourByteSwitch off(false);
        EXPECT_TRUE(_lvUtf::utf16leToUtf8(u8(emoji), 4, sixBySwitch, true));
    }
    EXPECT_EQ(toHex(bytesOf(sixBySwitch)), "eda0bdedb880");
}

// Long texts whose 7-bit runs (taken many at a time) start and stop at
// every offset, broken by U+0000, two- and three-byte units, pairs and lone
// surrogates: the same bytes as python's writer, less the dropped NULs.
TEST(Utf, WriterRunsMatchPython) {
    const uint16_t breaks[] = {0x00E9, 0x4E2D, 0xD83D, 0xDE00, 0x0000, 0x07FF, 0x0080, 0xFFFF, 0xDC00};
    std::vector<lvtest::PythonTranscode> requests;
    // A fixed seed and unsigned wraparound produce the same texts on every run.
    uint32_t seed = 7;
    for (int text = 0; text < 4; ++text) {
        std::string units;
        auto put = [&](uint16_t u) { units += char(u & 0xFF), units += char(u >> 8); };
        for (unsigned run = 0; run < 120; ++run) {
            seed = seed * 1103515245u + 12345u;
            const unsigned ascii = (seed >> 8) % (text == 0 ? 5 : 48);
            // The characters lie in 20 to 7E hex, so a run holds no NUL; adding run shifts the
            // pattern from one run to the next.
            for (unsigned i = 0; i < ascii; ++i) put(uint16_t(0x20 + (i * 7 + run) % 0x5F));
            const unsigned others = 1 + (seed >> 20) % 3;
            for (unsigned i = 0; i < others; ++i) {
                const uint16_t u = breaks[(seed >> (4 * i)) % (sizeof breaks / sizeof *breaks)];
                put(u);
                if (u == 0xD83D && text != 3) put(0xDE00);  // text 3 keeps lone high surrogates
            }
        }
        requests.push_back({"utf-16-le", "surrogatepass", "utf-8", units});
    }
    std::vector<std::string> expected = lvtest::pythonTranscode(requests);
    ASSERT_EQ(expected.size(), requests.size()) << "python3 did not run";
    for (size_t i = 0; i < requests.size(); ++i) {
        std::string want = expected[i];
        // In UTF-8 a zero byte comes from U+0000 alone, so erasing the zero bytes removes exactly
        // what the library drops.
        want.erase(std::remove(want.begin(), want.end(), '\0'), want.end());
        DataBuffer out;
        EXPECT_TRUE(_lvUtf::utf16leToUtf8(u8(requests[i].bytes), (unsigned)requests[i].bytes.size(), out, true));
        EXPECT_EQ(toHex(bytesOf(out)), toHex(want)) << i;
    }
}

// The terminator found at every position and every start alignment.
TEST(Utf, Utf16UnitsBeforeTheTerminator) {
    // The filler 0x4100 has a zero low byte, so a scan that looked for single zero bytes would
    // stop too early.
    std::vector<uint16_t> text(80, 0x4100);
    for (unsigned start = 0; start < 9; ++start) {
        for (unsigned length = 0; length + start < 70; ++length) {
            text[start + length] = 0;
            const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data() + start);
            EXPECT_EQ(_lvUtf::utf16Units(s), length) << start << " " << length;
            text[start + length] = 0x0100;  // a zero low byte alone is no terminator
        }
        std::fill(text.begin(), text.end(), 0x4100);
    }
    // Odd addresses take the byte-wise scan.
    std::string odd = fromHex("ff41004200000000");
    // Past the ff come 4100 4200 0000: two units and the terminator.
    EXPECT_EQ(_lvUtf::utf16Units(u8(odd) + 1), 2u);
}

TEST(Utf, OneCodePointAndUtf32Writer) {
    struct Case {
        uint32_t cp;
        bool fourByte;
        const char* hex;
    };
    // A lone surrogate and 0x110000 are still written by their bit pattern; 0x200000 needs more
    // than the 21 bits that four bytes carry and becomes U+FFFD. With the switch off, U+10FFFF
    // goes out as the pair DBFF DFFF.
    const Case cases[] = {
        {0x41, true, "41"},           {0x7FF, true, "dfbf"},       {0xD800, true, "eda080"},
        {0xFFFF, true, "efbfbf"},     {0x1F600, true, "f09f9880"}, {0x1F600, false, "eda0bdedb880"},
        {0x110000, true, "f4908080"}, {0x200000, true, "efbfbd"},  {0x10FFFF, false, "edafbfedbfbf"},
    };
    for (const Case& c : cases) {
        FourByteSwitch sw(c.fourByte);
        char buf[6];
        unsigned n = 99;
        ASSERT_TRUE(_lvUtf::oneUtf32ToUtf8(c.cp, buf, n));
        EXPECT_EQ(toHex(std::string(buf, n)), c.hex) << std::hex << c.cp;
        unsigned char unit[4] = {(unsigned char)c.cp, (unsigned char)(c.cp >> 8), (unsigned char)(c.cp >> 16),
                                 (unsigned char)(c.cp >> 24)};
        DataBuffer out;
        EXPECT_TRUE(_lvUtf::utf32ToUtf8(unit, 1, out));
        EXPECT_EQ(toHex(bytesOf(out)), c.hex);
    }
    unsigned n = 5;
    EXPECT_FALSE(_lvUtf::oneUtf32ToUtf8(0x41, nullptr, n));
    EXPECT_EQ(n, 0u);

    DataBuffer three, five, out3, out5;
    three.append("\x41\x00\x00", 3);
    five.append("\x41\x00\x00\x00\x42", 5);
    // Less than one whole unit fails, while a stray byte after a whole unit is ignored and the
    // call succeeds.
    EXPECT_FALSE(_lvUtf::Utf32ToUtf8(three, out3));
    EXPECT_TRUE(_lvUtf::Utf32ToUtf8(five, out5));
    EXPECT_EQ(bytesOf(out5), "A");
}

TEST(Utf, ValidityCheckIsStrict) {
    struct Case {
        const char* hex;
        bool valid;
    };
    // The surrogate pair in six bytes is refused here, although utf8ToUtf16le reads it. An empty
    // text and a lone byte order mark are valid.
    const Case cases[] = {
        {"", true},      {"7f41", true},    {"efbbbf", true}, {"efbbbfc3a9", true},  {"f09f9880", true},
        {"c080", false}, {"eda080", false}, {"e282", false},  {"41f4908080", false}, {"eda0bdedb880", false},
        {"80", false},
    };
    for (const Case& c : cases) {
        std::string b = fromHex(c.hex);
        EXPECT_EQ(_lvUtf::isValidUtf8(u8(b), (unsigned)b.size(), 0), c.valid) << c.hex;
    }
    // Only the first 131072 bytes are looked at; a sequence that starts
    // before the limit is checked whole.
    std::string text(131072, 'a');
    text += "\xFF\xFF";
    EXPECT_TRUE(_lvUtf::isValidUtf8(u8(text), (unsigned)text.size(), 0));
    // E2 is the last byte inside the limit, at index 131071, and its sequence lacks the third
    // byte, so the text fails.
    std::string straddling(131071, 'a');
    straddling += "\xE2\x82";
    EXPECT_FALSE(_lvUtf::isValidUtf8(u8(straddling), (unsigned)straddling.size(), 0));
    EXPECT_TRUE(_lvUtf::isValidUtf8(nullptr, 4, 0));
    EXPECT_TRUE(_lvUtf::hasUtf8Preamble(u8("\xEF\xBB\xBF"), 3));
    EXPECT_FALSE(_lvUtf::hasUtf8Preamble(u8("\xEF\xBB"), 2));
}

TEST(Utf, SingleSequenceDecode) {
    struct Case {
        const char* hex;
        uint32_t value;
        unsigned advance;
    };
    // U+1F600 less 0x10000 is F600; its upper ten bits give D83D and its lower ten DE00. The
    // function is given no length, so the cut cases rely on the NUL that std::string keeps behind
    // its bytes.
    const Case cases[] = {
        {"41", 0x41, 1},
        {"c3a9", 0xE9, 2},
        {"efa3bf", 0xF8FF, 3},
        {"f09f9880", 0xDE00D83D, 4},  // packed: high surrogate low, low surrogate high
        {"eda0bdedb880", 0xDE00D83D, 6},
        {"c322", 0xFFFD, 1},  // the quote is not swallowed
        {"c0af", 0xFFFD, 1},
        {"c3", 0, 1},  // cut by the terminator, left on it
        {"e282", 0, 2},
    };
    for (const Case& c : cases) {
        std::string b = fromHex(c.hex);
        unsigned pos = 0;
        EXPECT_EQ(_lvUtf::utf16FromUtf8(u8(b), pos), c.value) << c.hex;
        EXPECT_EQ(pos, c.advance) << c.hex;
    }
    EXPECT_EQ(_lvUtf::leadingUtf16Char(0xDE00D83D), 0xD83D);
    EXPECT_EQ(_lvUtf::trailingUtf16Char(0xDE00D83D), 0xDE00);
}

TEST(Utf, ModifiedUtf8Rewrite) {
    struct Case {
        const char* inHex;
        const char* outHex;
        bool changed;
    };
    // Four-byte sequences become surrogate pairs of three bytes each and ill-formed bytes are
    // removed, so changed is true also when the text merely shrinks.
    const Case cases[] = {
        {"616263", "616263", false},
        {"f09f9880", "eda0bdedb880", true},
        {"41f09f988042c3a9", "41eda0bdedb88042c3a9", true},
        {"f888808080", "", true},
        {"f0414243", "414243", true},  // a bad lead never takes ASCII with it
        {"f4908080", "", true},
    };
    for (const Case& c : cases) {
        StringBuffer sb;
        std::string in = fromHex(c.inHex);
        sb.appendN(in.data(), (unsigned)in.size());
        // Starting from the opposite value makes the test fail if the flag is left unset.
        bool changed = !c.changed;
        EXPECT_TRUE(_lvUtf::ensureModifiedUtf8(sb, changed));
        EXPECT_EQ(changed, c.changed) << c.inHex;
        EXPECT_EQ(toHex(std::string(sb.getString(), sb.getSize())), c.outHex) << c.inHex;
    }
}

TEST(Utf, ObjcSafeCopyKeepsOnlyWellFormedSequences) {
    // 41 and c3a9 stay; the overlong c0af, the surrogate eda080 and the cut e282 go. The result is
    // read back as a C string, so the copy has to end with a NUL.
    std::string in = fromHex("41c0afc3a9eda080e282");
    char out[32];
    _lvUtf::toObjcSafeUtf8(in.data(), (unsigned)in.size(), out);
    EXPECT_EQ(toHex(out), "41c3a9");
}

TEST(Utf, GsmDefaultAlphabetMatchesPerl) {
    std::string septets;
    // 1B is left out because it is the escape to the extension table and would take the septet
    // after it.
    for (int i = 0; i < 128; ++i)
        if (i != 0x1B) septets += (char)i;
    // Nine escape pairs, for the caret, braces, backslash, square brackets, tilde, bar and euro
    // sign; form feed is tested in GsmEdgeCases.
    std::string extensions = fromHex("1b141b281b291b2f1b3c1b3d1b3e1b401b65");
    std::string expected;
    // Undefining $/ makes perl read the whole input at once; the septet 0A would otherwise end a
    // line in the middle of it.
    ASSERT_TRUE(
        lvtest::runTool("perl -MEncode -e 'local $/; binmode STDOUT; print Encode::encode(\"utf8\", "
                        "Encode::decode(\"gsm0338\", <STDIN>))'",
                        septets + extensions, expected));
    LogNull log;
    DataBuffer utf8;
    EXPECT_TRUE(
        _lvUtf::gsm_to_utf8(u8(septets + extensions), (unsigned)(septets.size() + extensions.size()), utf8, log));
    EXPECT_EQ(toHex(bytesOf(utf8)), toHex(expected));

    // And back: every character of the alphabet returns to its septet.
    DataBuffer back;
    EXPECT_TRUE(_lvUtf::utf8_to_gsm(utf8.getData2(), utf8.getSize(), back, log));
    EXPECT_EQ(toHex(bytesOf(back)), toHex(septets + extensions));
}

TEST(Utf, GsmEdgeCases) {
    struct Case {
        bool toGsm;
        const char* inHex;
        const char* outHex;
    };
    // The unknown escape 1b0a vanishes with both bytes, and an escape at the end is dropped too.
    // FF is no septet and is skipped, while 00 is a real character, the at sign.
    const Case cases[] = {
        {true, "616062", "6162"},                              // the grave accent has no septet
        {true, "e282ac", "1b65"},   {true, "c396", "5c"},      // Ö
        {true, "c39e", "63"},                                  // Þ becomes c
        {true, "c390c397", "5959"},                            // Ð and × become Y
        {true, "0c", "1b10"},                                  // form feed
        {true, "c322", "22"},                                  // a bad lead does not take the quote
        {true, "c3", ""},           {true, "cea9ce91", "15"},  // Ω; Greek capitals the alphabet lacks vanish
        {false, "1b0a", ""},        {false, "00", "40"},       {false, "411b", "41"},
        {false, "1b10", "0c"},      {false, "41ff42", "4142"},
    };
    LogNull log;
    for (const Case& c : cases) {
        std::string in = fromHex(c.inHex);
        DataBuffer out;
        EXPECT_TRUE(c.toGsm ? _lvUtf::utf8_to_gsm(u8(in), (unsigned)in.size(), out, log)
                            : _lvUtf::gsm_to_utf8(u8(in), (unsigned)in.size(), out, log));
        EXPECT_EQ(toHex(bytesOf(out)), c.outHex) << c.inHex;
    }
}

}  // namespace

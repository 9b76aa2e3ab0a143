// ISO-2022-JP and ISO-2022-KR against python3's codecs and the documented
// byte sequences.
#include <gtest/gtest.h>

#include <string>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "text/Japanese.h"
#include "text/Korean.h"
#include "../support/ToolRunner.h"

namespace {

using Transform = void (Japanese::*)(const unsigned char*, unsigned, DataBuffer&, LogBase&);

// Calls the conversion through a member pointer, so both Shift-JIS and ISO-2022-JP directions
// share one body. Each call gets a new Japanese object and an empty buffer, so no shift state or
// output carries over from one check to the next. The result is built from pointer and size, not
// as a C string.
std::string run(Transform f, const std::string& in) {
    Japanese jp;
    LogNull log;
    DataBuffer out;
    (jp.*f)(reinterpret_cast<const unsigned char*>(in.data()), unsigned(in.size()), out, log);
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

std::string toIso(const std::string& sjis) { return run(&Japanese::ShiftJisToIso2022, sjis); }
std::string toSjis(const std::string& iso) { return run(&Japanese::Iso2022ToShiftJis, iso); }

// toEuc picks the direction; widen is handed on unchanged to whichever conversion runs.
std::string euc(const std::string& in, bool toEuc, bool widen) {
    Japanese jp;
    LogNull log;
    DataBuffer out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    if (toEuc)
        jp.ShiftJisToEuc(p, unsigned(in.size()), out, widen, log);
    else
        jp.EucToShiftJis(p, unsigned(in.size()), out, widen, log);
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

std::string korean(const std::string& in, bool toIso2022) {
    Korean kr;
    DataBuffer out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    if (toIso2022)
        kr.KscToIso2022(p, unsigned(in.size()), out);
    else
        kr.Iso2022ToKsc(p, unsigned(in.size()), out);
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

TEST(Iso2022Jp, AgreesWithPython) {
    // JIS X 0208 text with kana, kanji, symbols, ASCII and line breaks.
    const char* texts[] = {
        "\\u65e5\\u672c\\u8a9e",
        "ABC \\u3042\\u3044\\u3046 def\\r\\n\\u6f22\\u5b57\\n",
        "\\u30ab\\u30bf\\u30ab\\u30ca\\u3001\\u3002\\uff01 (x)",
        "\\u25cb\\u2192\\u03b1\\u0416end",
    };
    for (const char* t : texts) {
        std::string out =
            runPython(std::string("s='") + t + "'; print(s.encode('cp932').hex(), s.encode('iso2022_jp').hex())");
        size_t space = out.find(' ');
        // Stops here when python printed no pair, since the offsets below are meaningless without
        // the space.
        ASSERT_NE(space, std::string::npos) << t;
        std::string sjis = fromHex(out.substr(0, space));
        // The 2 accounts for the space and the newline that print adds: "abcd ef01\n" has size 10
        // and its space at 4, so 10 - 4 - 2 = 4 hex digits remain.
        std::string iso = fromHex(out.substr(space + 1, out.size() - space - 2));
        EXPECT_EQ(toHex(toIso(sjis)), toHex(iso)) << t;
        EXPECT_EQ(toHex(toSjis(iso)), toHex(sjis)) << t;
    }
}

TEST(Iso2022Jp, DocumentedSequences) {
    struct Case {
        std::string sjis, iso;
    };
    // 88 9F is row 16, cell 1, and adding 0x20 to each gives 30 21, the "0!" seen here.
    // Neighbouring double-byte characters share one escape, and ASCII is selected again before a
    // line feed and at the end of the text. Literals are split where a following letter such as A
    // would be read as part of the hex escape.
    const Case cases[] = {
        {"\x88\x9F", "\x1B$B0!\x1B(B"},
        {"\x88\x9F"
         "A",
         "\x1B$B0!\x1B(BA"},
        {"\x88\x9F\x88\x9F", "\x1B$B0!0!\x1B(B"},
        {"\x88\x9F\n", "\x1B$B0!\x1B(B\n"},
        {"\xB6\xDE", "\x1B$B%,\x1B(B"},     // half-width KA + voiced mark: GA
        {"\xB1", "\x1B$B%\"\x1B(B"},        // half-width A alone
        {"\xB1\xDE", "\x1B$B%\"!+\x1B(B"},  // A does not combine: A, voiced mark
        {"\xFA\x40", "\x1B$B|q\x1B(B"},     // IBM extensions, rows 79-7C
        {"\xFA\x80", "\x1B$By\x44\x1B(B"},
        {"\xFC\x40", "\x1B$B|c\x1B(B"},
        {"A\x88", "A"},  // a lead byte at the end is dropped
    };
    for (const Case& c : cases) EXPECT_EQ(toHex(toIso(c.sjis)), toHex(c.iso)) << toHex(c.sjis);
    // The extension codes must come back as the same bytes, not as another code for the same
    // character.
    for (const char* code : {"\xFA\x40", "\xFA\x80", "\xFC\x40"}) EXPECT_EQ(toSjis(toIso(code)), code);

    // Reading only: 7C6F and 7C70 both become 8145, the middle dot, so these pairs cannot survive
    // a round trip. 7C7B becomes 81CA.
    EXPECT_EQ(toHex(toSjis("\x1B$B|o|p|{\x1B(B")), "8145814581ca");
    EXPECT_EQ(toSjis("\x1B$B0!0"), "\x88\x9F");  // a lone byte of a pair is dropped
    EXPECT_EQ(toSjis("\x1B$A0!"), "0!");         // unknown designations change nothing
    // Only ESC $ ( is consumed here; the D stays as text and the mode remains ASCII.
    EXPECT_EQ(toSjis("\x1B$(D0!"), "D0!");
    EXPECT_EQ(toSjis("\x1B(I12\x1B(BA"),
              "\xB1\xB2"
              "A");  // JIS X 0201 katakana
    EXPECT_EQ(toSjis("a\x0E"
                     "1\x0F"
                     "b"),
              "a\xB1"
              "b");
    // An escape cut off by the end of input is dropped, and the text before it is kept.
    EXPECT_EQ(toSjis("ab\x1B"), "ab");
}

TEST(Iso2022Jp, FindAsciiCharSkipsQuotesAndDoubleBytes) {
    LogNull log;
    // Turns the returned pointer into an offset, with -1 for no hit, so the cases can be written
    // as positions.
    auto find = [&](const std::string& s) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
        const unsigned char* hit = Japanese::findAsciiCharInIso2022(';', '=', p, unsigned(s.size()), log);
        return hit ? int(hit - p) : -1;
    };
    EXPECT_EQ(find("name=\"a;b\"; x"), 4);
    // The ; at 2 and the = at 4 lie inside quotes, so the first hit is the ; after the closing
    // quote.
    EXPECT_EQ(find("\"a;b=c\"; x"), 7);
    // Offsets 3 to 6 hold two double-byte characters whose bytes merely look like ; and =. The
    // escape back to ASCII fills 7 to 9, so the real ; is at 10.
    EXPECT_EQ(find("\x1B$B;=;=\x1B(B;"), 10);
    EXPECT_EQ(find("\x1B$B;=;"), -1);  // a lone last byte of a pair
    // The ; at 1 is katakana between shift-out and shift-in; the = at 3 is the first ASCII match.
    EXPECT_EQ(find("\x0E;\x0F="), 3);
    EXPECT_EQ(find("abc\x1B$"), -1);
}

TEST(EucJp, ShiftJisBothWays) {
    // The last character is half-width katakana, a single byte in Shift-JIS (B1) but a pair with
    // the prefix 8E in EUC-JP (8E B1), so the two encodings differ in length.
    std::string out = runPython(
        "s='\\u65e5\\u672c\\u8a9e\\u3042A\\uff71'; "
        "print(s.encode('cp932').hex(), s.encode('euc_jp').hex())");
    size_t space = out.find(' ');
    std::string sjis = fromHex(out.substr(0, space));
    std::string eucjp = fromHex(out.substr(space + 1, out.size() - space - 2));
    EXPECT_EQ(toHex(euc(sjis, true, false)), toHex(eucjp));
    EXPECT_EQ(toHex(euc(eucjp, false, false)), toHex(sjis));
    // Widening: half-width GA (B6 DE) becomes the full-width GA 834B.
    EXPECT_EQ(toHex(euc("\xB6\xDE", true, true)), toHex(euc("\x83\x4B", true, false)));
    // Each half-width character carries its own 8E prefix. Widening has to look past the second
    // prefix to join the letter and its mark into one character.
    EXPECT_EQ(toHex(euc("\x8E\xB6\x8E\xDE", false, true)), "834b");
    EXPECT_EQ(toHex(euc("\x8E\xB3\x8E\xDE", false, true)), "8394");  // VU
    EXPECT_EQ(toHex(euc("\x8E\xCA\x8E\xDF", false, true)), "8370");  // PA
    // A lead byte without its trail byte produces no output.
    EXPECT_EQ(euc("\xA4", false, false), "");
}

TEST(Iso2022Kr, AgreesWithPythonAndDocumentedSequences) {
    std::string out = runPython(
        "s='\\ud55c\\uad6d\\uc5b4 abc \\uac00\\ub098\\n'; "
        "print(s.encode('euc_kr').hex(), s.encode('iso2022_kr').hex())");
    size_t space = out.find(' ');
    std::string eucKr = fromHex(out.substr(0, space));
    std::string iso = fromHex(out.substr(space + 1, out.size() - space - 2));
    EXPECT_EQ(toHex(korean(eucKr, true)), toHex(iso));
    EXPECT_EQ(toHex(korean(iso, false)), toHex(eucKr));

    // The header 1B 24 29 43 comes first, then shift-out 0E, then B0 A1 with the high bits
    // cleared. No shift-in follows when the text ends in Korean.
    EXPECT_EQ(toHex(korean("\xB0\xA1", true)), "1b2429430e3021");
    // The header precedes even leading ASCII, while the shifts surround just the Korean pair.
    EXPECT_EQ(toHex(korean("A\xB0\xA1"
                           "B",
                           true)),
              "1b242943410e30210f42");
    // Empty input yields nothing at all, not a lone header.
    EXPECT_EQ(korean("", true), "");
    // ESC ( B is no designation in the Korean form: the ESC is dropped and the other two bytes
    // pass as text.
    EXPECT_EQ(korean("\x1B(B", false), "(B");
    EXPECT_EQ(toHex(korean("\x1B$)C\x0E"
                           "0!\x0F"
                           "A",
                           false)),
              "b0a141");
}

}  // namespace

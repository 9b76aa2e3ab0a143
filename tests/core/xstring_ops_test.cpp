// XString's editing, comparison, encoding and search operations: the form
// rules, the documented edge cases, and the conversions against python3.
#include "core/XString.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/ExternalCodec.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "platform/LumvekSysTime.h"
#include "platform/Psdk.h"

namespace {

using lvtest::fromHex;
using lvtest::toHex;

// Takes a non-const reference because asking for UTF-8 can make the string convert from another
// form; tests about which form is current therefore check the Ready flags before calling this.
std::string utf8(XString& xs) { return std::string(xs.getUtf8(), xs.getSizeUtf8()); }

std::string u16ToUtf8(const std::u16string& s) {
    XString xs;
    // The length is counted in 16-bit units, not bytes.
    xs.appendUtf16N_xe(reinterpret_cast<const unsigned char*>(s.data()), (unsigned)s.size());
    return utf8(xs);
}

// Only the wide form current, holding s.
void setWide(XString& xs, const std::u16string& s) {
    xs.setFromUtf16N_xe(reinterpret_cast<const unsigned char*>(s.data()), (int)s.size());
}

// Runs a python3 script with one hex argument per input; its output lines.
std::vector<std::string> pythonLines(const std::string& script, const std::vector<std::string>& args) {
    TempDir dir;
    dir.write("t.py", script);
    std::string command = "/usr/bin/python3 " + dir.file("t.py");
    // Arguments travel as hex, so no byte needs shell quoting. An empty one is sent as "-",
    // because nothing between two spaces would vanish and shift the arguments after it.
    for (const std::string& a : args) command += " " + (a.empty() ? std::string("-") : toHex(a));
    ToolResult r = runTool(command);
    // A failed script does not stop the test here, so callers compare the number of lines before
    // indexing into them.
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines;
    std::istringstream ss(r.out);
    for (std::string line; std::getline(ss, line);) lines.push_back(line);
    return lines;
}

// Script opening that undoes the argument encoding: "-" becomes empty bytes and anything else is
// read as hex.
const char kArgDecoder[] =
    "import sys\n"
    "def arg(a):\n"
    "    return b'' if a == '-' else bytes.fromhex(a)\n";

// Pins the process-wide ANSI code page to 1252 for the length of a test and restores it
// afterwards; the single-byte literals below, such as "\xE9" for é, depend on it.
class XStringOps : public ::testing::Test {
protected:
    void SetUp() override {
        m_savedAnsi = Psdk::getAnsiCodePage();
        Psdk::setAnsiCodePage(1252);
    }
    void TearDown() override { Psdk::setAnsiCodePage(m_savedAnsi); }

private:
    int m_savedAnsi = 1252;
};

}  // namespace

// ---- Appending and the form rules ----

TEST_F(XStringOps, AppendsFollowTheFormRules) {
    XString xs;
    setWide(xs, u"w\u00e9");
    ASSERT_FALSE(xs.getUtf8Ready());
    // Appending through a UTF-8 call converts the wide text first and then leaves UTF-8 as the
    // only current form, since the others no longer match the text.
    EXPECT_TRUE(xs.appendUtf8("!"));
    EXPECT_TRUE(xs.getUtf8Ready());
    EXPECT_FALSE(xs.getUtf16Ready());
    EXPECT_FALSE(xs.getAnsiReady());
    EXPECT_EQ(utf8(xs), "w\xC3\xA9!");

    XString cafe("x");
    EXPECT_TRUE(cafe.appendAnsi("caf\xE9"));
    EXPECT_EQ(utf8(cafe), "xcaf\xC3\xA9");

    XString marked;
    // FE FF is the mark in big-endian order, while 41 00 is a little-endian "A". The mark is
    // dropped without switching the byte order, so the result is "A"; the last two zero bytes end
    // the text.
    const unsigned char beMarkLe[] = {0xFE, 0xFF, 0x41, 0x00, 0x00, 0x00};
    EXPECT_TRUE(marked.appendUtf16_xe(beMarkLe));
    EXPECT_EQ(utf8(marked), "A");

    XString ansi;
    ansi.setFromAnsi("abc");
    EXPECT_TRUE(ansi.appendUsAscii("def"));  // a byte edit stays in the ANSI form
    EXPECT_TRUE(ansi.getAnsiReady());
    EXPECT_FALSE(ansi.getUtf8Ready());
    EXPECT_STREQ(ansi.getAnsi(), "abcdef");

    XString all;
    all.appendInt(-12);
    all.appendUint32(4000000000u);
    all.appendInt64(-9000000000LL);
    all.appendHexDataNoWS("\x01\xAB", 2);
    all.appendSbUtf8(StringBuffer("\xEF\xBB\xBFz"));
    // The pieces join without separators: -12, 4000000000, -9000000000, 01AB and z. The byte-order
    // mark in front of z is dropped.
    EXPECT_EQ(utf8(all), "-124000000000-900000000001ABz");
    EXPECT_TRUE(all.prependUtf8("\xEF\xBB\xBF<"));
    EXPECT_TRUE(all.prependAnsi("\xE9"));
    // The mark passed to prependUtf8 is gone as well, otherwise it would stand between é and "<".
    EXPECT_EQ(utf8(all).substr(0, 3), "\xC3\xA9<");

    XString src, dst("=");
    setWide(src, u"\u20ac1");
    EXPECT_TRUE(dst.appendX(src));
    // Source and target are the same object, so growing the target must not disturb the text still
    // to be copied; the result is exactly two copies.
    EXPECT_TRUE(dst.appendX(dst));
    EXPECT_EQ(utf8(dst),
              "=\xE2\x82\xAC"
              "1=\xE2\x82\xAC"
              "1");

    XString wide;
    EXPECT_TRUE(wide.appendWideStr(L"a\U0001F600"));
    // The count limits the copy to "bc".
    EXPECT_TRUE(wide.appendWideStrN(L"bcd", 2));
    EXPECT_TRUE(wide.appendUtf16_le(reinterpret_cast<const unsigned char*>(u"\u00fc")));
    EXPECT_EQ(utf8(wide),
              "a\xF0\x9F\x98\x80"
              "bc\xC3\xBC");
}

TEST_F(XStringOps, MemoryAddressRoundTrip) {
    int anchor = 0;
    XString xs;
    EXPECT_TRUE(xs.appendMemoryAddress(&anchor));
    // The address is written at full width, two hex digits per byte, which is 16 digits for an
    // 8-byte pointer.
    EXPECT_EQ(xs.getSizeUtf8(), 2 * sizeof(void*));
    EXPECT_EQ(xs.toMemoryAddress(), &anchor);
    XString seven("1234567");
    // Seven digits cannot be a full-width address, so the answer is null and not a pointer made
    // from part of one.
    EXPECT_EQ(seven.toMemoryAddress(), nullptr);
}

// ---- Comparing ----

TEST_F(XStringOps, CaseInsensitiveEquality) {
    XString ecole(
        "\xC3\xA9"
        "cole");
    EXPECT_TRUE(
        ecole.equalsIgnoreCaseUtf8("\xC3\x89"
                                   "COLE"));
    // Folding covers case but keeps accents, so é is not e.
    EXPECT_FALSE(ecole.equalsIgnoreCaseUtf8("ecole"));
    EXPECT_TRUE(
        ecole.equalsIgnoreCaseUtf8("\xEF\xBB\xBF\xC3\x89"
                                   "cOLE"));
    XString privateUse("\xEF\xA3\xBFx");  // U+F8FF is not a byte-order mark
    EXPECT_TRUE(privateUse.equalsIgnoreCaseUtf8("\xEF\xA3\xBFX"));
    // U+F8FF is EF A3 BF, which differs from the mark EF BB BF in the middle byte only. Skipping
    // it as a mark would leave "x" and make this comparison true.
    EXPECT_FALSE(privateUse.equalsIgnoreCaseUtf8("x"));
    // Distinct characters sharing a high surrogate, and distinct bad bytes,
    // are not equal.
    XString smile("\xF0\x9F\x98\x80");
    // U+1F600 and U+1F601 are D83D DE00 and D83D DE01 in UTF-16, so the low half has to be
    // compared as well.
    EXPECT_FALSE(smile.equalsIgnoreCaseUtf8("\xF0\x9F\x98\x81"));
    EXPECT_TRUE(smile.equalsIgnoreCaseUtf8("\xF0\x9F\x98\x80"));
    XString bad("\x80");
    EXPECT_FALSE(bad.equalsIgnoreCaseUtf8("\x81"));
    EXPECT_TRUE(bad.equalsIgnoreCaseUtf8("\x80"));
    XString cut("a\xC3");
    // A sequence cut off at the end makes the comparison false even against identical bytes,
    // whereas the lone 0x80 above equals itself.
    EXPECT_FALSE(cut.equalsIgnoreCaseUtf8("a\xC3"));

    XString wide;
    setWide(wide, u"\u0393\u03b5\u03b9\u03ac");
    EXPECT_TRUE(wide.equalsIgnoreCaseUtf16_xe(reinterpret_cast<const unsigned char*>(u"\u03b3\u0395\u0399\u0386")));
    // A text that matches only up to its end is a prefix, not an equal.
    EXPECT_FALSE(wide.equalsIgnoreCaseUtf16_xe(reinterpret_cast<const unsigned char*>(u"\u03b3\u0395\u0399")));
    XString greek("\xCE\xB3\xCE\x95\xCE\x99\xCE\x86");
    EXPECT_TRUE(wide.equalsIgnoreCaseX(greek));
    EXPECT_TRUE(greek.equalsIgnoreCaseX(wide));
    XString ansiA, ansiB;
    ansiA.setFromAnsi("Caf\xE9");
    ansiB.setFromAnsi("cAF\xE9");
    EXPECT_TRUE(ansiA.equalsIgnoreCaseX(ansiB));

    XString keyword("Content-Type");
    EXPECT_TRUE(keyword.equalsIgnoreCaseUsAscii("content-type"));
    EXPECT_FALSE(keyword.equalsIgnoreCaseUsAscii("content-typ"));
    XString high("\xC3\xA9");
    // The US-ASCII comparison refuses bytes above 127 even when both sides are identical.
    EXPECT_FALSE(high.equalsIgnoreCaseUsAscii("\xC3\xA9"));
}

TEST_F(XStringOps, EqualityAcrossForms) {
    XString a("caf\xC3\xA9"), b;
    setWide(b, u"caf\u00e9");
    EXPECT_TRUE(a.equalsX(b));
    EXPECT_TRUE(b.equalsX(a));
    EXPECT_TRUE(
        a.equalsUtf8("\xEF\xBB\xBF"
                     "caf\xC3\xA9"));
    EXPECT_TRUE(a.equalsAnsi("caf\xE9"));
    EXPECT_TRUE(a.equalsIgnoreCaseAnsi("CAF\xE9"));  // ASCII letters fold
    XString euroLess;
    setWide(euroLess, u"\u4e00");  // not in Windows-1252
    // A conversion to Windows-1252 could put "?" in place of this character, and such a substitute
    // must not count as a match.
    EXPECT_FALSE(euroLess.equalsAnsi("?"));
    XString empty;
    // Null is treated like empty text here.
    EXPECT_TRUE(empty.equalsUtf8(nullptr));
    EXPECT_TRUE(empty.equalsUtf8(""));
}

TEST_F(XStringOps, BeginsEndsMatchesContains) {
    XString ct("content-type");
    EXPECT_TRUE(ct.beginsWithUtf8("CONTENT", true));
    // The flag means ignore case for beginsWith and endsWith.
    EXPECT_FALSE(ct.beginsWithUtf8("CONTENT", false));
    EXPECT_TRUE(ct.endsWithUtf8("", false));
    // Null is not a prefix, even though an empty tail matches above and tailEqualsUtf8 accepts
    // null below.
    EXPECT_FALSE(ct.beginsWithUtf8(nullptr, true));
    EXPECT_TRUE(ct.endsWithUtf8("-TYPE", true));
    EXPECT_TRUE(ct.tailEqualsUtf8("type"));
    EXPECT_TRUE(ct.tailEqualsUtf8(nullptr));
    XString fr("\xC3\xA9t\xC3\xA9 ou hiver \xC3\x89T\xC3\x89");
    EXPECT_TRUE(fr.beginsWithUtf8("\xC3\x89T\xC3\x89", true));
    EXPECT_TRUE(fr.endsWithUtf8("\xC3\xA9t\xC3\xA9", true));
    // The argument is in the ANSI code page, so 0xE9 has to become é before the comparison with
    // the UTF-8 text.
    EXPECT_TRUE(fr.beginsWithAnsi("\xE9T", true));
    EXPECT_TRUE(fr.matchesUtf8("*ou*", true));
    // For matches the flag has the opposite sense: true makes case count, so "*OU*" misses "ou"
    // here and finds it with false.
    EXPECT_FALSE(fr.matchesUtf8("*OU*", true));
    EXPECT_TRUE(fr.matchesAnsi("*OU*", false));
    EXPECT_FALSE(fr.matchesUtf8(nullptr, false));
    EXPECT_TRUE(fr.containsSubstringUtf8("hiver"));
    EXPECT_FALSE(fr.containsSubstringUtf8(nullptr));
    EXPECT_TRUE(fr.containsSubstringNoCaseAnsi("HIVER"));
    EXPECT_TRUE(fr.containsSubstringNoCaseUtf8("OU HI"));

    XString chars(",;"), text("a;b"), none("ab");
    EXPECT_TRUE(text.containsAnyOf(chars));
    EXPECT_FALSE(none.containsAnyOf(chars));
    XString empty;
    // An empty set of characters is contained in no text.
    EXPECT_FALSE(text.containsAnyOf(empty));

    XString sentence("the cat's catalogue"), cat("cat"), catalog("catalog");
    // The apostrophe ends the word, so "cat" is found in "cat's", but "catalog" is not found
    // because "catalogue" goes on after it. The flag makes case count.
    EXPECT_TRUE(sentence.containsWord(cat, true, 1252));
    EXPECT_FALSE(sentence.containsWord(catalog, true, 1252));
    XString upper("CAT");
    EXPECT_FALSE(sentence.containsWord(upper, true, 1252));
    EXPECT_TRUE(sentence.containsWord(upper, false, 1252));

    XString hex("0aF9"), notHex("0xg");
    EXPECT_TRUE(hex.isHexidecimal());
    EXPECT_FALSE(notHex.isHexidecimal());
    EXPECT_TRUE(hex.is7bit());
    EXPECT_FALSE(fr.is7bit());
    EXPECT_TRUE(fr.isValidUtf8());
}

// Index in characters and ordering by code point, against python's str.
TEST_F(XStringOps, IndexAndCompareMatchPython) {
    // The script takes the first seven arguments as texts, so adding or removing one here means
    // changing both 7s in it.
    const std::vector<std::string> texts = {
        "abc",
        "a\xF0\x9F\x98\x80"
        "bc",
        "\xE2\x82\xAC\xE2\x82\xAC"
        "c",
        "",
        "\xEF\xBF\xBD",
        "\xF0\x9F\x98\x80",
        "b",
    };
    const std::vector<std::string> needles = {"c", "bc", "", "\xF0\x9F\x98\x80", "x"};
    std::vector<std::string> args = texts;
    args.insert(args.end(), needles.begin(), needles.end());
    std::string script = std::string(kArgDecoder) +
                         "a = [arg(x).decode() for x in sys.argv[1:]]\n"
                         "t, n = a[:7], a[7:]\n"
                         "for s in t:\n"
                         "    print(' '.join(str(s.find(x)) for x in n))\n"
                         "for s in t:\n"
                         "    print(' '.join(str((s > u) - (s < u)) for u in t))\n";
    const std::vector<std::string> lines = pythonLines(script, args);
    // The first half of the output holds the search results per text and the second half the
    // comparisons, which is why the order line is read at texts.size() + i.
    ASSERT_EQ(lines.size(), 2 * texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        XString xs(texts[i].c_str());
        std::string found, order;
        // Positions count characters: in "a", U+1F600, "b", "c" the needle "c" is at 3, where
        // UTF-16 units would give 4 and bytes 6. An empty needle is found at 0.
        for (const std::string& n : needles)
            found += (found.empty() ? "" : " ") + std::to_string(xs.indexOfUtf8(n.c_str()));
        for (const std::string& u : texts) {
            XString other(u.c_str());
            // The result must be exactly -1, 0 or 1 to equal python's. U+FFFD sorts before U+1F600
            // by code point, but after it by UTF-16 unit, since that starts with D83D.
            order += (order.empty() ? "" : " ") + std::to_string(xs.compareX(other));
        }
        EXPECT_EQ(found, lines[i]) << texts[i];
        EXPECT_EQ(order, lines[texts.size() + i]) << texts[i];
    }
    XString abc("abc");
    EXPECT_EQ(abc.indexOfUtf8(nullptr), -1);
}

// ---- Characters and parts ----

TEST_F(XStringOps, CharactersByPosition) {
    XString xs(
        "a\xF0\x9F\x98\x80"
        "b");
    // utf16CharAt counts units, so index 1 is the high half of the emoji. utf32CharAt and
    // wideCharAt count characters, so their index 1 is the whole emoji and index 2 is "b".
    EXPECT_EQ(xs.utf16CharAt(1), 0xD83D);
    // Positions outside the text give 0 at either end.
    EXPECT_EQ(xs.utf16CharAt(9), 0);
    EXPECT_EQ(xs.utf32CharAt(1), 0x1F600);
    EXPECT_EQ(xs.wideCharAt(2), 'b');
    EXPECT_EQ(xs.utf32CharAt(-1), 0);
    XString smile("a\xF0\x9F\x98\x80");
    EXPECT_EQ(smile.lastWideChar(), 0x1F600);
    XString empty;
    EXPECT_EQ(empty.lastWideChar(), 0);
    XString latin("caf\xC3\xA9");
    EXPECT_EQ(latin.ansiCharAt(3), '\xE9');
    EXPECT_EQ(latin.ansiCharAt(-1), 0);
    XString path("a/b/c");
    // The returned text starts with the found character itself.
    EXPECT_STREQ(path.findLastCharUtf8('/'), "/c");
    EXPECT_EQ(path.findLastCharUtf8('x'), nullptr);
}

// Substrings and removals by UTF-16 unit against python slicing.
TEST_F(XStringOps, PartsMatchPythonSlicing) {
    // No character here lies beyond U+FFFF, so python's character index and the UTF-16 unit index
    // agree.
    const std::u16string text = u"h\u00e9llo w\u00f6rld \u4e16\u754c!";
    struct Range {
        int start, count;
    };
    // The calls differ on odd ranges. getSubstring reads a negative start as 0 and a negative
    // count as up to the end, so {-3, 2} gives "hé". extractChunk and delSubstring do nothing for
    // a negative start or a count below 1. Ranges past the end are cut to the text.
    const Range ranges[] = {{0, 3}, {2, -1}, {5, 100}, {-3, 2}, {20, 2}, {13, 1}, {0, 0}};
    std::string script = std::string(kArgDecoder) +
                         "t = arg(sys.argv[1]).decode()\n"
                         "for a in sys.argv[2:]:\n"
                         "    s, c = map(int, a.split(':'))\n"
                         "    s0 = max(s, 0)\n"
                         "    e = len(t) if c < 0 else s0 + c\n"
                         "    cut = '' if c < 1 or s < 0 else t[s0:e]\n"
                         "    rest = t if c < 1 or s < 0 else t[:s0] + t[e:]\n"
                         "    print(t[s0:e].encode().hex() or '-', cut.encode().hex() or '-',"
                         " rest.encode().hex() or '-')\n";
    TempDir dir;
    dir.write("t.py", script);
    std::string command = "/usr/bin/python3 " + dir.file("t.py") + " " + toHex(u16ToUtf8(text));
    for (const Range& r : ranges) command += " " + std::to_string(r.start) + ":" + std::to_string(r.count);
    ToolResult res = runTool(command);
    ASSERT_EQ(res.status, 0);
    std::istringstream lines(res.out);
    // The stream operator skips blanks, so an empty field would pull in its neighbour; the script
    // prints "-" in its place.
    auto field = [](const std::string& h) { return h == "-" ? std::string() : fromHex(h); };
    for (const Range& r : ranges) {
        std::string subHex, cutHex, restHex;
        lines >> subHex >> cutHex >> restHex;
        XString xs, out("old");
        setWide(xs, text);
        // The output holds "old" beforehand, which checks that it is replaced.
        xs.getSubstring(r.start, r.count, out);
        EXPECT_EQ(utf8(out), field(subHex)) << r.start << ":" << r.count;

        XString extracted("");
        // Moves the range out of xs, so the piece and the remainder are checked together.
        xs.extractChunk(r.start, r.count, extracted);
        EXPECT_EQ(utf8(extracted), field(cutHex)) << r.start << ":" << r.count;
        EXPECT_EQ(utf8(xs), field(restHex)) << r.start << ":" << r.count;

        XString del;
        // Needs its own copy of the text, as xs has lost its chunk by now.
        setWide(del, text);
        del.delSubstring(r.start, r.count);
        EXPECT_EQ(utf8(del), field(restHex)) << r.start << ":" << r.count;
    }
}

TEST_F(XStringOps, RemoveChunkAndShorten) {
    XString abc("abc");
    // The result is the start position held within the length, not the number removed: two
    // characters go here and 1 comes back.
    EXPECT_EQ(abc.removeChunk(1, 100), 1);
    EXPECT_EQ(utf8(abc), "a");
    XString same("abc");
    EXPECT_EQ(same.removeChunk(0, 0), 0);
    // A start of 5 in three characters is held to 3, and nothing is removed.
    EXPECT_EQ(same.removeChunk(5, 1), 3);
    EXPECT_EQ(utf8(same), "abc");
    XString empty;
    EXPECT_EQ(empty.removeChunk(0, 1), 0);

    XString abcd("abcd");
    abcd.shortenNumChars(2);
    // In plain ASCII one character is one byte, so the cut can be made in UTF-8 without changing
    // form.
    EXPECT_TRUE(abcd.getUtf8Ready());
    EXPECT_EQ(utf8(abcd), "ab");
    XString gone("abcd");
    gone.shortenNumChars(4);
    EXPECT_TRUE(gone.isEmpty());
    XString accented("caf\xC3\xA9s");
    accented.shortenNumChars(1);
    EXPECT_FALSE(accented.getUtf8Ready());  // bytes and units differ in count
    EXPECT_EQ(utf8(accented), "caf\xC3\xA9");
    // A negative count changes nothing.
    accented.shortenNumChars(-1);
    EXPECT_EQ(utf8(accented), "caf\xC3\xA9");
    // Counts bytes, and é takes two of them; a count of 1 would leave half a character.
    accented.shortenNumUtf8Bytes(2);
    EXPECT_EQ(utf8(accented), "caf");
}

TEST_F(XStringOps, DelimitedAndChops) {
    XString xs("key: <a>value</a> tail"), out;
    // Looks for "key:" first, then for "<a>" after it, and returns what lies before the next
    // "</a>".
    EXPECT_TRUE(xs.getDelimited("key:", "<a>", "</a>", out));
    EXPECT_EQ(utf8(out), "value");
    // An empty end marker means up to the end of the text.
    EXPECT_TRUE(xs.getDelimited("", "<a>", "", out));
    EXPECT_EQ(utf8(out), "value</a> tail");
    EXPECT_FALSE(xs.getDelimited("nope", nullptr, nullptr, out));
    // A failed search also empties the output, so an earlier result cannot pass for a new one.
    EXPECT_TRUE(out.isEmpty());
    // An end marker that is given but not found is a failure, unlike an empty one.
    EXPECT_FALSE(xs.getDelimited("<a>", nullptr, "</b>", out));

    XString chop("a.b.c");
    // With true the matched text is kept, so the cut falls after ".b"; an empty search text is
    // refused below.
    EXPECT_TRUE(chop.chopAtSubstrUtf8(".b", true));
    EXPECT_EQ(utf8(chop), "a.b");
    EXPECT_FALSE(chop.chopAtSubstrUtf8("", false));
    XString ansi;
    ansi.setFromAnsi("x\xE9y\xE9z");
    ansi.chopAtLastChar('\xE9');
    EXPECT_TRUE(ansi.getAnsiReady());
    EXPECT_EQ(utf8(ansi), "x\xC3\xA9y");
    XString wide;
    setWide(wide, u"\u00e9a\u00e9b");
    // The match is at position 0, so nothing is left.
    wide.chopAtFirstChar('\xE9');  // the ANSI character as a UTF-16 unit
    EXPECT_TRUE(wide.isEmpty());
    setWide(wide, u"a\u4e16b\u4e16c");
    wide.chopAtFirstWideChar(L'\u4e16');
    EXPECT_EQ(utf8(wide), "a");
}

TEST_F(XStringOps, CharacterEdits) {
    XString wide;
    setWide(wide, u"r\u00e9s\u00e9d\u00e9");
    // '\xE9' is negative where char is signed, so it has to be taken as U+00E9 and not widened to
    // 0xFFE9, which would match nothing.
    wide.removeCharOccurances('\xE9');
    EXPECT_EQ(utf8(wide), "rsd");
    setWide(wide, u"a\u00e9b\u00e9");
    wide.replaceChar('\xE9', 'e');
    EXPECT_EQ(utf8(wide), "aebe");
    setWide(wide, u"a\u4e16b\u4e16");
    wide.removeWideCharOccurances(L'\u4e16');
    EXPECT_EQ(utf8(wide), "ab");
    setWide(wide, u"a\u4e16b");
    wide.replaceWideChar(L'\u4e16', L'\u754c');
    EXPECT_EQ(utf8(wide),
              "a\xE7\x95\x8C"
              "b");
    XString ansi;
    ansi.setFromAnsi("a-b-c");
    ansi.replaceChar('-', '+');
    ansi.removeCharOccurances('b');
    // Both edits work on the ANSI bytes directly, so that form stays current and no UTF-8 form is
    // built.
    EXPECT_TRUE(ansi.getAnsiReady());
    EXPECT_FALSE(ansi.getUtf8Ready());
    EXPECT_STREQ(ansi.getAnsi(), "a++c");
}

// Case mapping against python (letters whose simple mapping is one unit).
TEST_F(XStringOps, CaseMappingMatchesPython) {
    const std::vector<std::string> texts = {
        "Hello World",
        "\xC3\x80\xC3\xA9\xC3\x8E\xC3\xB5\xC3\x9C",   // ÀéÎõÜ
        "\xCE\x91\xCE\xB2\xCE\x93\xCE\xB4",           // ΑβΓδ
        "\xD0\x90\xD0\xB1\xD0\x92\xD0\xB3 \xD0\x81",  // АбВг Ё
        "\xC4\x80\xC4\x83\xC4\x84\xC5\xBD",           // ĀăĄŽ
    };
    std::string script = std::string(kArgDecoder) +
                         "for a in sys.argv[1:]:\n"
                         "    s = arg(a).decode()\n"
                         "    print(s.lower().encode().hex(), s.upper().encode().hex())\n";
    const std::vector<std::string> lines = pythonLines(script, texts);
    ASSERT_EQ(lines.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        // The two mappings start from separate copies, since each changes its string in place.
        XString lower(texts[i].c_str()), upper(texts[i].c_str());
        lower.toLowerCase();
        upper.toUpperCase();
        EXPECT_EQ(toHex(utf8(lower)) + " " + toHex(utf8(upper)), lines[i]) << texts[i];
    }
    // An ANSI form in a Latin code page is case-mapped as bytes and stays.
    XString ansi;
    ansi.setFromAnsi("Caf\xE9");
    ansi.toUpperCase();
    EXPECT_TRUE(ansi.getAnsiReady());
    EXPECT_STREQ(ansi.getAnsi(), "CAF\xC9");
}

TEST_F(XStringOps, AccentsAndWhiteSpace) {
    XString xs(
        "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
        "e \xC3\x86r\xC3\xB8 \xC3\x97\xC3\xB7 \xC4\x8D\xC5\x99");
    xs.replaceEuroAccented();
    // Replacements are one character for one: ø becomes o, × becomes x and ÷ becomes "-", while Æ
    // is left as it is.
    EXPECT_EQ(utf8(xs), "Creme brulee \xC3\x86ro x- cr");
    std::wstring more = L"\u1ec6\u1ea3\u00ff";
    // Works in place on a terminated wide buffer. ÿ is not among the letters it replaces, and null
    // is accepted below.
    XString::replaceEuroAccented_static(&more[0], true);
    EXPECT_EQ(more, L"Ea\u00ff");
    XString::replaceEuroAccented_static(nullptr, true);

    XString ws(" \t a  b\r\n ");
    // trim takes spaces and tabs from the ends but stops at the line break, which only trim2
    // removes; the inner double space survives both.
    ws.trim();
    EXPECT_EQ(utf8(ws), "a  b\r\n");
    ws.trim2();
    EXPECT_EQ(utf8(ws), "a  b");
    XString inside("a\t\tb \n c");
    // A run of mixed white space inside the text shrinks to one space.
    inside.trimInsideSpaces();
    EXPECT_EQ(utf8(inside), "a b c");
    XString lines("a\nb\r\nc");
    // The line that already ends in \r\n must not gain a second \r.
    lines.toCRLF();
    EXPECT_EQ(utf8(lines), "a\r\nb\r\nc");
    lines.toLF();
    EXPECT_EQ(utf8(lines), "a\nb\nc");
}

TEST_F(XStringOps, Replacing) {
    XString acc("\xC3\xA9\xC3\x89");
    // With case ignored, the pattern É matches both é and É, so folding covers letters beyond
    // ASCII.
    EXPECT_EQ(acc.replaceAllOccurancesUtf8("\xC3\x89", "e", true), 2);
    EXPECT_EQ(utf8(acc), "ee");
    EXPECT_TRUE(acc.getUtf8Ready());
    EXPECT_FALSE(acc.getUtf16Ready());
    XString ascii("Foo foo FOO");
    // The result is the number of replacements; the text is now "x x x", which the case-sensitive
    // call below turns into "yy yy yy".
    EXPECT_EQ(ascii.replaceAllOccurancesUtf8("foo", "x", true), 3);
    EXPECT_EQ(ascii.replaceAllOccurancesUtf8("x", "yy", false), 3);
    EXPECT_EQ(utf8(ascii), "yy yy yy");
    EXPECT_EQ(ascii.replaceAllOccurancesUtf8("zz", "q", true), 0);

    XString xs("a-b-c");
    EXPECT_TRUE(xs.replaceFirstOccuranceUtf8("-", "+", false));
    EXPECT_TRUE(xs.replaceLastOccuranceUtf8("-", "*"));
    EXPECT_EQ(utf8(xs), "a+b*c");
    // Everything after the last "+" is replaced and the marker itself is kept.
    EXPECT_TRUE(xs.replaceAfterFinalUtf8("+", "Z"));
    EXPECT_EQ(utf8(xs), "a+Z");
    XString between("x[a]y[a]z a");
    // Only the text between the brackets is searched, so the last "a" survives.
    EXPECT_EQ(between.replaceAllOccurancesBetweenUtf8("a", "B", "[", "]"), 2);
    EXPECT_EQ(utf8(between), "x[B]y[B]z a");

    XString words("caf\xC3\xA9 cafe caf\xC3\xA9s");
    // Only the whole word counts: "cafe" lacks the accent and "cafés" goes on after the match.
    EXPECT_EQ(words.replaceAllWordOccurances("caf\xC3\xA9", "bar", 1252), 1);
    EXPECT_EQ(utf8(words), "bar cafe caf\xC3\xA9s");
}

// ---- Encodings ----

TEST_F(XStringOps, EncodingsMatchPython) {
    const std::vector<std::string> texts = {"hi", "caf\xC3\xA9 \xE2\x82\xAC", "", "\xF0\x9F\x98\x80"};
    struct Charset {
        const char* ours;
        const char* python;
    } charsets[] = {{"utf-8", "utf-8"}, {"windows-1252", "cp1252"}, {"utf-16le", "utf-16-le"}};
    std::string script = std::string(kArgDecoder) +
                         "import base64\n"
                         "n = int(sys.argv[1])\n"
                         "codecs_ = sys.argv[2:2 + n]\n"
                         "for a in sys.argv[2 + n:]:\n"
                         "    s = arg(a).decode()\n"
                         "    out = []\n"
                         "    for c in codecs_:\n"
                         "        b = s.encode(bytes.fromhex(c).decode(), 'replace')\n"
                         "        out += [base64.b64encode(b).decode() or '-', b.hex().upper() or '-']\n"
                         "    print(' '.join(out))\n";
    TempDir dir;
    dir.write("t.py", script);
    // The 3 is the number of charsets, which tells the script where the names end and the texts
    // begin, so it must match the table above.
    std::string command = "/usr/bin/python3 " + dir.file("t.py") + " 3";
    for (const Charset& c : charsets) command += " " + toHex(c.python);
    for (const std::string& t : texts) command += " " + (t.empty() ? std::string("-") : toHex(t));
    ToolResult r = runTool(command);
    ASSERT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    for (const std::string& t : texts) {
        for (const Charset& c : charsets) {
            std::string b64, hex;
            // Fields arrive in the order of the two loops and have to be read before the skip
            // below, or all later pairs would be compared with the wrong case.
            lines >> b64 >> hex;
            if (b64 == "-") b64.clear();
            if (hex == "-") hex.clear();
            if (std::string(c.ours) == "windows-1252" && t.find("\xF0") != std::string::npos)
                continue;  // no such character in the code page: substitutes differ
            XString e(t.c_str());
            EXPECT_TRUE(e.base64Encode(c.ours));
            EXPECT_EQ(utf8(e), b64) << t << " " << c.ours;
            // The encoded text is plain ASCII in the UTF-8 form, and the wide form of the old text
            // must no longer count as current.
            EXPECT_TRUE(e.getUtf8Ready());
            EXPECT_FALSE(e.getUtf16Ready());
            // Decoding has to name the same charset, because the Base64 holds that charset's bytes
            // and not the text itself.
            EXPECT_TRUE(e.base64Decode(c.ours));
            EXPECT_EQ(utf8(e), t);
            XString h(t.c_str());
            EXPECT_TRUE(h.hexEncode(c.ours));
            EXPECT_EQ(utf8(h), hex) << t << " " << c.ours;
            h.hexDecode(c.ours);
            EXPECT_EQ(utf8(h), t);
        }
    }
}

TEST_F(XStringOps, MarkupAndHex) {
    XString xs("a<b & c&amp;");
    // The count covers "<" and the bare "&"; the "&amp;" already present is left alone and not
    // escaped twice.
    EXPECT_EQ(xs.encodeXMLSpecial(), 2);
    EXPECT_EQ(utf8(xs), "a&lt;b &amp; c&amp;");
    EXPECT_GT(xs.decodeXMLSpecial(), 0);
    // Decoding does not restore the starting text, because the "&amp;" that was there from the
    // beginning is decoded too.
    EXPECT_EQ(utf8(xs), "a<b & c&");
    XString plain("abc");
    EXPECT_EQ(plain.encodeXMLSpecial(), 0);
    XString ent("\xE2\x82\xAC<");
    ent.entityEncode_A();
    // The result is delivered in the ANSI form; € and "<" have become entity names, so only ASCII
    // remains.
    EXPECT_TRUE(ent.getAnsiReady());
    EXPECT_FALSE(ent.getUtf8Ready());
    EXPECT_STREQ(ent.getAnsi(), "&euro;&lt;");
    struct Case {
        const char* in;
        const char* out;
    } entities[] = {
        {"caf&eacute; &lt;b&gt; &amp; &quot;q&quot;", "caf\xC3\xA9 <b> & \"q\""},
        {"&#233;&#x20AC;&#128512; &euro;", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xE2\x82\xAC"},
        {"no refs; & alone", "no refs; & alone"},
    };
    for (const Case& c : entities) {
        XString e(c.in);
        // Named, decimal and hexadecimal references are resolved, including one beyond U+FFFF, and
        // a bare "&" stays.
        e.entityDecode();
        EXPECT_EQ(utf8(e), c.out) << c.in;
    }
    XString html("<body>see http://x.example</body>");
    html.autoLinkUrls();
    EXPECT_EQ(utf8(html), "<body>see <a href=\"http://x.example\">http://x.example</a></body>");
    XString odd("ABC"), even("ABCD");
    odd.canonicalizeHexString();
    even.canonicalizeHexString();
    // An odd number of digits gains a leading zero so that the digits pair up into bytes; an even
    // number stays.
    EXPECT_EQ(utf8(odd), "0ABC");
    EXPECT_EQ(utf8(even), "ABCD");
}

TEST_F(XStringOps, NumbersAndDates) {
    XString n(" 42x"), d("2.5e1"), neg("-17");
    // Leading space is skipped and parsing stops at the first character that is not a digit.
    EXPECT_EQ(n.intValue(), 42);
    EXPECT_EQ(neg.intValue(), -17);
    EXPECT_DOUBLE_EQ(d.doubleValue(), 25.0);
    XString date("2024-02-29T13:45:07Z");
    LumvekSysTime t;
    ASSERT_TRUE(date.getSystemTime(t));
    XString back;
    back.loadSystemTime(t);
    // The leap day and the "Z" must both survive the trip through the time structure.
    EXPECT_EQ(utf8(back), "2024-02-29T13:45:07Z");
    XString notDate("yesterday");
    EXPECT_FALSE(notDate.getSystemTime(t));
}

TEST_F(XStringOps, UrlAndQuotedPrintableMatchPython) {
    const std::vector<std::string> texts = {
        "a b&c=d/e?f",
        "caf\xC3\xA9 \xE2\x82\xAC",
        "line one\r\nline two with = sign and tail ",
        std::string(100, 'x') + " \xC3\xA9",
        "~-._,!*'()",
    };
    // The script splits its arguments in half: texts first, then their quoted-printable forms in
    // the same order. The safe list makes python keep the comma, as urlEncode does, while
    // characters such as "!" and "*" are escaped.
    std::string script = std::string(kArgDecoder) +
                         "import quopri\n"
                         "from urllib.parse import quote, unquote_to_bytes\n"
                         "a = [arg(x) for x in sys.argv[1:]]\n"
                         "n = len(a) // 2\n"
                         "for t, qp in zip(a[:n], a[n:]):\n"
                         "    print(quote(t, safe='-._~,'), quopri.decodestring(qp).hex() or '-')\n";
    std::vector<std::string> args = texts;
    for (const std::string& t : texts) {
        XString qp(t.c_str());
        // The text of 100 x's exceeds the 76-character line limit of quoted-printable, so decoding
        // has to join soft line breaks again.
        EXPECT_TRUE(qp.qpEncode("utf-8"));
        args.push_back(utf8(qp));
        EXPECT_TRUE(qp.qpDecode("utf-8"));
        EXPECT_EQ(utf8(qp), t);
    }
    const std::vector<std::string> lines = pythonLines(script, args);
    ASSERT_EQ(lines.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        XString url(texts[i].c_str());
        EXPECT_TRUE(url.urlEncode("utf-8"));
        EXPECT_TRUE(url.getUtf8Ready());
        const std::string encoded = utf8(url);
        // Python decodes our quoted-printable back to the text.
        EXPECT_EQ(lines[i], encoded + " " + (texts[i].empty() ? "-" : toHex(texts[i]))) << texts[i];
        EXPECT_TRUE(url.urlDecode("utf-8"));
        EXPECT_EQ(utf8(url), texts[i]);
    }
    XString latin("caf\xC3\xA9");
    // The charset decides which bytes are escaped: é is the one byte E9 here, but would be %C3%A9
    // in UTF-8.
    latin.urlEncode("iso-8859-1");
    EXPECT_EQ(utf8(latin), "caf%E9");
    latin.urlDecode("iso-8859-1");
    EXPECT_EQ(utf8(latin), "caf\xC3\xA9");
    XString plus("a+b%20c");
    // A plus sign decodes to a space, just like %20.
    plus.urlDecode("utf-8");
    EXPECT_EQ(utf8(plus), "a b c");
}

TEST_F(XStringOps, EncodedWordsAndLiterals) {
    XString words("=?iso-8859-1?Q?caf=E9?= =?UTF-8?B?4oKs?= end");
    // White space between two adjacent encoded words is dropped, while the space before the
    // ordinary word "end" is kept.
    EXPECT_TRUE(words.qbDecode());
    EXPECT_EQ(utf8(words), "caf\xC3\xA9\xE2\x82\xAC end");

    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"$base64:aGk=", "hi"},    {"base64:aGk=", "base64:aGk="},   {"$hex:636166C3A9", "caf\xC3\xA9"},
        {"$url:a%20b+c", "a b c"}, {"$qp:caf=C3=A9", "caf\xC3\xA9"}, {"$HEX:41", "$HEX:41"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        XString xs(c.in);
        // Decoding needs the "$" and a lower-case prefix. Text without them, such as "base64:aGk="
        // or "$HEX:41", is kept as it is, and the call still succeeds.
        EXPECT_TRUE(xs.literalDecode());
        EXPECT_EQ(utf8(xs), c.out) << c.in;
    }
}

TEST_F(XStringOps, Reencode) {
    XString xs("aGk=");
    // "aGk=" stands for "hi", whose bytes are 68 69 in hex.
    EXPECT_TRUE(xs.reencode("base64", "hex"));
    EXPECT_EQ(utf8(xs), "6869");
    EXPECT_TRUE(xs.reencode("hex", "base64"));
    EXPECT_EQ(utf8(xs), "aGk=");
    EXPECT_FALSE(xs.reencode("nonsense", "hex"));
    // The source encoding is known here and only the target is not; the text must still be
    // unchanged after the failure.
    EXPECT_FALSE(xs.reencode("base64", "nonsense"));
    EXPECT_EQ(utf8(xs), "aGk=");
}

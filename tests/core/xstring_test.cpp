/*
 * Checks XString, a string that can hold its text in several encoded forms, by setting one form,
 * reading others and comparing the bytes with external codec output or hand-written values. The
 * Ready getters tell which forms are current, and since reading a form can make it current, the
 * order of reads and Ready checks within a test matters. Byte comparisons go through hex so that a
 * failure prints readably and embedded zero bytes count. The tests run under a fixture that fixes
 * the process-wide ANSI code page and restores it afterwards.
 */
#include "core/XString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/ExternalCodec.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"

namespace {

using lvtest::fromHex;
using lvtest::toHex;

// Takes the length from the buffer rather than from a terminator, so the zero bytes of UTF-16 and
// UTF-32 output survive: 41 00 62 00 gives four bytes.
std::string bytesOf(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

// The wide form of s up to (not including) its terminator.
std::string wideBytes(const unsigned char* s, unsigned width) {
    // A unit ends the text only if all of its bytes are zero. With width 2, the bytes 41 00 00 00
    // give 41 00: the zero inside the first unit does not stop the scan. There is no length limit,
    // so s must end in a whole zero unit of the given width.
    std::string out;
    for (;; s += width) {
        bool zero = true;
        for (unsigned k = 0; k < width; ++k) zero = zero && s[k] == 0;
        if (zero) return out;
        out.append(reinterpret_cast<const char*>(s), width);
    }
}

// The ANSI code page is pinned: conversions to and from ANSI depend on it.
class XStringTest : public ::testing::Test {
protected:
    // The code page is shared by the whole process, so the old value is kept for TearDown. That
    // also undoes the switch to 1250 which one test makes midway.
    void SetUp() override {
        m_savedAnsi = Psdk::getAnsiCodePage();
        Psdk::setAnsiCodePage(1252);
    }
    void TearDown() override { Psdk::setAnsiCodePage(m_savedAnsi); }

private:
    int m_savedAnsi = 1252;
};

// The first text must stay the 7-bit one, because FormsMatchPython tests for index 0. The second
// fits code page 1252, the third does not, and the fourth holds characters that need surrogate
// pairs, up to U+10FFFF. Literals are split where a hex escape is followed by a letter or digit
// that would otherwise be read as part of it, as in \xA9 before e.
const char* const kTexts[] = {
    "plain ASCII",
    "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
    "e \xE2\x82\xAC"
    "5",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xD0\xA0\xD1\x83\xD1\x81",
    "a\xF0\x9F\x98\x80"
    "b\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
};

// Every form of every text against python's codecs, both ways.
TEST_F(XStringTest, FormsMatchPython) {
    // Three requests go in per text, so the results for text i sit at 3i, 3i+1 and 3i+2. All of
    // them are sent in one call.
    std::vector<lvtest::PythonTranscode> requests;
    for (const char* t : kTexts) {
        // The codecs with an explicit byte order write no mark, so their output can be compared
        // directly with the wide forms.
        requests.push_back({"utf-8", "strict", "utf-16-le", t});
        requests.push_back({"utf-8", "strict", "utf-32-le", t});
        // With "replace", a character that code page 1252 lacks comes out as a question mark. None
        // of the texts contains one itself, so finding it later means that something was lost.
        requests.push_back({"utf-8", "strict", "cp1252", t, "replace"});
    }
    std::vector<std::string> expected = lvtest::pythonTranscode(requests);
    // Stops the test here, since the loop below indexes expected without further checks.
    ASSERT_EQ(expected.size(), requests.size()) << "python3 did not run";
    for (size_t i = 0; i < std::size(kTexts); ++i) {
        const std::string utf8 = kTexts[i];
        const std::string& utf16 = expected[3 * i];
        const std::string& utf32 = expected[3 * i + 1];
        const std::string& ansi = expected[3 * i + 2];
        const bool ansiHoldsIt = ansi.find('?') == std::string::npos;

        XString fromUtf8;
        ASSERT_TRUE(fromUtf8.setFromUtf8(utf8.c_str()));
        EXPECT_EQ(toHex(wideBytes(fromUtf8.getUtf16_xe(), 2)), toHex(utf16)) << utf8;
        // Both size getters count bytes and leave out the terminator.
        EXPECT_EQ(fromUtf8.getSizeUtf16(), utf16.size());
        EXPECT_EQ(toHex(wideBytes(fromUtf8.getUtf32_xe(), 4)), toHex(utf32)) << utf8;
        EXPECT_EQ((size_t)fromUtf8.getSizeWideChar(), utf32.size());
        // Dividing by 4 holds where wchar_t is four bytes wide.
        EXPECT_EQ(wcslen(fromUtf8.getWideStr()), utf32.size() / 4);
        if (ansiHoldsIt) {
            EXPECT_EQ(toHex(fromUtf8.getAnsi()), toHex(ansi)) << utf8;
        }
        // getAnsi was called only for texts the code page can hold. For the others this checks
        // that no earlier step marked the ANSI form current.
        EXPECT_EQ(fromUtf8.getAnsiReady(), ansiHoldsIt) << utf8;

        XString fromUtf16;
        // The codec output has no terminator, and the single zero byte of std::string is too short
        // for a UTF-16 unit, so two are added. UTF-32 below needs four.
        std::string terminated16 = utf16 + std::string(2, '\0');
        ASSERT_TRUE(fromUtf16.setFromUtf16_xe(reinterpret_cast<const unsigned char*>(terminated16.data())));
        // 7-bit text goes straight into the UTF-8 form; other text waits.
        EXPECT_EQ(fromUtf16.getUtf8Ready(), i == 0) << utf8;
        EXPECT_EQ(fromUtf16.getUtf8(), utf8);
        // getNumChars counts UTF-16 units, not code points: the last text has 5 code points but 8
        // units, as three of them take a surrogate pair.
        EXPECT_EQ(fromUtf16.getNumChars(), (int)utf16.size() / 2);

        XString fromUtf32;
        std::string terminated32 = utf32 + std::string(4, '\0');
        ASSERT_TRUE(fromUtf32.setFromUtf32_xe(reinterpret_cast<const unsigned char*>(terminated32.data())));
        EXPECT_EQ(toHex(wideBytes(fromUtf32.getUtf16_xe(), 2)), toHex(utf16));
        EXPECT_EQ(fromUtf32.getUtf8(), utf8);

        if (ansiHoldsIt) {
            XString fromAnsi;
            ASSERT_TRUE(fromAnsi.setFromAnsi(ansi.c_str()));
            EXPECT_EQ(fromAnsi.getUtf8(), utf8);
            EXPECT_EQ(toHex(wideBytes(fromAnsi.getUtf16_xe(), 2)), toHex(utf16));
        }
    }
}

// Ill-formed UTF-8 held in the UTF-8 form loses exactly its ill-formed
// stretches on the way to UTF-16, as python's "ignore" does.
TEST_F(XStringTest, InvalidUtf8IsReadStrictly) {
    // In order: a lead byte without its continuation, an overlong slash, an encoded surrogate, and
    // a value above U+10FFFF. What remains is a"b, etc, xy and ok; the quote after C3 must not be
    // swallowed with it.
    const char* const invalid[] = {
        "a\xC3\x22"
        "b",
        "\xC0\xAF"
        "etc",
        "x\xED\xA0\x80y", "ok\xF4\x90\x80\x80"};
    std::vector<lvtest::PythonTranscode> requests;
    for (const char* t : invalid) requests.push_back({"utf-8", "ignore", "utf-16-le", t});
    std::vector<std::string> expected = lvtest::pythonTranscode(requests);
    ASSERT_EQ(expected.size(), requests.size()) << "python3 did not run";
    for (size_t i = 0; i < std::size(invalid); ++i) {
        XString s(invalid[i]);
        EXPECT_EQ(toHex(wideBytes(s.getUtf16_xe(), 2)), toHex(expected[i])) << toHex(invalid[i]);
    }
}

TEST_F(XStringTest, NewAndEmptyStrings) {
    XString s;
    EXPECT_TRUE(s.getUtf8Ready());
    EXPECT_TRUE(s.getAnsiReady());
    EXPECT_FALSE(s.getUtf16Ready());
    EXPECT_TRUE(s.isEmpty());
    // Even an empty string yields a readable pointer to a two-byte terminator.
    const unsigned char* w = s.getUtf16_xe();
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 0);

    XString marked, onlyMark;
    EXPECT_TRUE(
        marked.setFromUtf8("\xEF\xBB\xBF"
                           "abc"));
    EXPECT_STREQ(marked.getUtf8(), "abc");
    // A mark with nothing after it is dropped as well, leaving an empty string rather than one
    // invisible character.
    EXPECT_TRUE(onlyMark.setFromUtf8N("\xEF\xBB\xBF", 3));
    EXPECT_TRUE(onlyMark.isEmpty());

    XString ansiNull;
    ansiNull.setFromUtf8("x");
    // Null counts as empty text and succeeds; it replaces the earlier "x" and leaves both narrow
    // forms current.
    EXPECT_TRUE(ansiNull.setFromAnsi(nullptr));
    EXPECT_TRUE(ansiNull.getUtf8Ready() && ansiNull.getAnsiReady() && ansiNull.isEmpty());

    XString taken;
    DataBuffer none;
    // Unlike the null case above, taking an empty buffer makes the ANSI form current but not the
    // UTF-8 one.
    EXPECT_TRUE(taken.takeFromAnsiDb(none));
    EXPECT_TRUE(taken.getAnsiReady());
    EXPECT_FALSE(taken.getUtf8Ready());
    EXPECT_TRUE(taken.isEmpty());
}

TEST_F(XStringTest, FormsBecomeCurrentOnlyWhenAsked) {
    XString s;
    s.setFromUtf8("\xC3\xA9");
    EXPECT_FALSE(s.getUtf16Ready());
    s.getUtf16_xe();
    EXPECT_TRUE(s.getUtf16Ready());
    EXPECT_TRUE(s.getUtf8Ready());
    EXPECT_EQ(s.getNumChars(), 1);

    // UTF-32 replaces the UTF-16 form in place; UTF-8 stays current.
    s.getUtf32_xe();
    EXPECT_TRUE(s.getUtf8Ready());
    EXPECT_EQ(s.getSizeWideChar(), 4);
    // Read after the UTF-32 form, the UTF-16 size must still be that of one two-byte unit, not the
    // four bytes just reported.
    EXPECT_EQ(s.getSizeUtf16(), 2u);

    XString ansi;
    ansi.setFromAnsi("\xE9t\xE9");
    // The count comes from the ANSI form, and the next two checks show that asking for it made no
    // other form current.
    EXPECT_EQ(ansi.getNumChars(), 3);
    EXPECT_FALSE(ansi.getUtf8Ready());
    EXPECT_FALSE(ansi.getUtf16Ready());

    // A conversion that loses characters is returned but not kept.
    XString cjk("\xE6\x97\xA5");
    cjk.getAnsi();
    EXPECT_FALSE(cjk.getAnsiReady());
}

// A holder emptied between calls, small blocks kept or large ones let go,
// plain or secure: the next text's forms are its own, none left over.
TEST_F(XStringTest, ClearKeepingSmallBlocksLeavesNoStaleForm) {
    for (size_t before : {size_t(3), size_t(5000)}) {
        for (bool secure : {false, true}) {
            XString s;
            s.setSecureX(secure);
            // This append and the two reads after it fill the UTF-8, UTF-16 and ANSI forms, so a
            // leftover in any of them could show up later. For a length of 3 the new text also has
            // 3 UTF-16 units, so a stale wide form would match in length and differ only in
            // content.
            s.appendUtf8(std::string(before, 'x').c_str());
            s.getUtf16_xe();
            s.getAnsi();
            s.clearKeepingSmallBlocks();
            EXPECT_TRUE(s.isEmpty());
            EXPECT_FALSE(s.getUtf16Ready());
            s.appendUtf8("ab\xC3\xA9");
            EXPECT_EQ(wideBytes(s.getUtf16_xe(), 2), wideBytes(XString("ab\xC3\xA9").getUtf16_xe(), 2))
                << before << " " << secure;
            EXPECT_STREQ(s.getUtf8(), "ab\xC3\xA9");
        }
    }
}

TEST_F(XStringTest, ModifiedUtf8ReadsBack) {
    XString s(
        "a\xF0\x9F\x98\x80"
        "b");
    // Here each surrogate is encoded on its own: U+1F600 is D83D DE00, which becomes ed a0 bd and
    // ed b8 80, six bytes instead of the usual four.
    EXPECT_EQ(toHex(s.getModifiedUtf8()), "61eda0bdedb88062");
    EXPECT_EQ(toHex(wideBytes(s.getUtf16_xe(), 2)), "61003dd800de6200");

    XString wide;
    const unsigned char units[] = {0x3D, 0xD8, 0x00, 0xDE, 0, 0};
    wide.setFromUtf16_xe(units);
    EXPECT_EQ(toHex(wide.getModifiedUtf8()), "eda0bdedb880");
    EXPECT_TRUE(wide.getUtf16Ready());
}

TEST_F(XStringTest, SettingFromBytesInACodePage) {
    XString s;
    DataBuffer utf16;
    // The explicit length is needed because the text contains zero bytes.
    utf16.append(
        "\xFF\xFE"
        "h\0i\0",
        6);
    EXPECT_TRUE(s.setFromDb_cp(65001, utf16, nullptr));  // the mark wins over 65001
    EXPECT_STREQ(s.getUtf8(), "hi");

    DataBuffer latin;
    latin.append("caf\xE9", 4);
    EXPECT_TRUE(s.setFromDb("windows-1252", latin, nullptr));
    EXPECT_STREQ(s.getUtf8(), "caf\xC3\xA9");

    DataBuffer encoded;
    encoded.append("\xE9", 1);
    // The blank and the line break around the charset name are ignored.
    EXPECT_TRUE(s.takeFromEncodingDb(encoded, " iso-8859-1\r\n"));
    EXPECT_STREQ(s.getUtf8(), "\xC3\xA9");
    EXPECT_EQ(encoded.getSize(), 1u);  // converted bytes are copied

    DataBuffer utf8;
    utf8.append(
        "\xEF\xBB\xBF"
        "ok",
        5);
    // Without a charset name the bytes are read as UTF-8 and the mark is dropped. Here the source
    // buffer ends up empty, unlike in the converting case above.
    EXPECT_TRUE(s.takeFromEncodingDb(utf8, nullptr));
    EXPECT_STREQ(s.getUtf8(), "ok");
    EXPECT_EQ(utf8.getSize(), 0u);
}

TEST_F(XStringTest, AppendingFromACharset) {
    XString s("x");
    EXPECT_TRUE(s.appendFromEncoding("\xE9", "windows-1252"));
    // "ANSI" stands for the current ANSI code page, pinned to 1252, so the byte E9 gives the same
    // character as in the line before.
    EXPECT_TRUE(s.appendFromEncoding("\xE9", "ANSI"));
    DataBuffer quoted;
    quoted.append("\xC3\xA9", 2);
    EXPECT_TRUE(s.appendFromEncodingDb(quoted, "\"UTF-8\""));
    // The length counts bytes: 00 41 is one big-endian unit, the letter A.
    EXPECT_TRUE(s.appendFromEncodingN(reinterpret_cast<const unsigned char*>("\0A"), 2, "utf-16be"));
    EXPECT_STREQ(s.getUtf8(),
                 "x\xC3\xA9\xC3\xA9\xC3\xA9"
                 "A");

    XString ansi;
    ansi.setFromAnsi("caf");
    EXPECT_TRUE(ansi.appendAnsi("\xE9"));
    EXPECT_TRUE(ansi.getAnsiReady());
    EXPECT_STREQ(ansi.getUtf8(), "caf\xC3\xA9");
}

TEST_F(XStringTest, ConvertingToCharsets) {
    XString a("A");
    struct Case {
        int codePage;
        const char* hex;
    };
    const Case preambles[] = {
        {1201, "feff0041"}, {1200, "fffe4100"}, {65001, "efbbbf41"}, {1252, "41"}, {12000, "41000000"}};
    // The two UTF-16 pages and UTF-8 get a mark; 1252 and 12000 get none.
    for (const Case& c : preambles) {
        DataBuffer out;
        EXPECT_TRUE(a.getConvertedWithPreamble_cp(c.codePage, out));
        EXPECT_EQ(toHex(bytesOf(out)), c.hex) << c.codePage;
    }
    XString e("\xC3\xA9");
    DataBuffer unknown, latin, utf16;
    // An unknown charset is not a failure: the call returns true and delivers the UTF-8 bytes.
    EXPECT_TRUE(e.getConverted("no-such-charset", unknown));
    EXPECT_EQ(toHex(bytesOf(unknown)), "c3a9");
    EXPECT_TRUE(e.getConverted("iso-8859-1", latin));
    EXPECT_EQ(toHex(bytesOf(latin)), "e9");
    EXPECT_TRUE(e.toStringBytes("utf-16", true, utf16));
    EXPECT_EQ(toHex(bytesOf(utf16)), "fffee900");

    DataBuffer extracted;
    // Extracting hands over the text and leaves the string empty, so this must come after the
    // other conversions of e.
    EXPECT_TRUE(e.extractToDb("utf-8", extracted));
    EXPECT_EQ(toHex(bytesOf(extracted)), "c3a9");
    EXPECT_TRUE(e.isEmpty());

    XString name("windows-1252"), none("default");
    EXPECT_EQ(XString::charsetToCodePage(name), 1252);
    EXPECT_EQ(XString::charsetToCodePage(none), 1252);  // no code page: the ANSI one
}

TEST_F(XStringTest, RepairOfUtf8TakenForAnsi) {
    XString s;
    // Read as 1252, C3 A9 would be two characters, but together they are valid UTF-8 for one. The
    // repair keeps the bytes and changes which form they count as.
    s.setFromAnsi("caf\xC3\xA9");
    LogNull log;
    EXPECT_TRUE(s.checkFixUtf8Windows1252(log));
    EXPECT_TRUE(s.getUtf8Ready());
    EXPECT_FALSE(s.getAnsiReady());
    EXPECT_STREQ(s.getUtf8(), "caf\xC3\xA9");

    // Under another ANSI code page the same bytes are left as ANSI.
    Psdk::setAnsiCodePage(1250);
    XString other;
    other.setFromAnsi("caf\xC3\xA9");
    other.checkFixUtf8Windows1252(log);
    EXPECT_TRUE(other.getAnsiReady());
    EXPECT_FALSE(other.getUtf8Ready());
}

TEST_F(XStringTest, CopiesKeepTheFormsThatAreCurrent) {
    // Not 7-bit, so the text is held in the wide form alone.
    const unsigned char units[] = {'h', 0, 0xE9, 0, 0, 0};
    XString wide;
    wide.setFromUtf16_xe(units);
    XString* clone = wide.cloneX();
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(clone->getUtf16Ready());
    EXPECT_FALSE(clone->getUtf8Ready());
    EXPECT_STREQ(clone->getUtf8(), "h\xC3\xA9");
    // The caller owns the object that cloneX returns.
    delete clone;

    XString utf8("abc"), target;
    target.setFromAnsi("zz");
    EXPECT_TRUE(target.copyFromX(utf8));
    EXPECT_TRUE(target.getUtf8Ready());
    // The old "zz" must not stay behind as a current ANSI form, or later reads could return it.
    EXPECT_FALSE(target.getAnsiReady());
    EXPECT_STREQ(target.getUtf8(), "abc");
    EXPECT_TRUE(target.copyFromX(target));
}

TEST_F(XStringTest, WideAppendsSkipMarksWithoutSwapping) {
    XString s;
    // The mark claims the opposite byte order, yet the unit after it is read as it stands.
    // Swapping would turn 41 00 into U+4100 instead of A.
    const unsigned char swappedMark[] = {0xFE, 0xFF, 'A', 0, 0, 0};
    EXPECT_TRUE(s.appendUtf16_xe(swappedMark));
    EXPECT_STREQ(s.getUtf8(), "A");
    const unsigned char onlyMark[] = {0xFF, 0xFE, 0, 0};
    EXPECT_TRUE(s.appendUtf16_xe(onlyMark));
    EXPECT_STREQ(s.getUtf8(), "A");
    EXPECT_TRUE(s.appendUtf8("b"));
    EXPECT_FALSE(s.getUtf16Ready());

    DataBuffer be, le;
    // The flag asks for a terminator, hence the extra 0000 in the big-endian result and none in
    // the little-endian one.
    s.getUtf16_be(true, be);
    s.getUtf16_le(false, le);
    EXPECT_EQ(toHex(bytesOf(be)), "004100620000");
    EXPECT_EQ(toHex(bytesOf(le)), "41006200");
}

// 7-bit UTF-16 joins a current UTF-8 form; other text turns the string
// wide once, and later appends of any kind stay wide.
TEST_F(XStringTest, MixedWideAppendsKeepEveryForm) {
    // "ab" goes into the UTF-8 form, the accented letter turns the string wide, and "c" and the
    // rest then stay wide although some are 7-bit. The length passed counts units, so the emoji
    // counts as 2.
    const std::u16string pieces[] = {u"ab", u"\u00e9", u"c", u"\U0001F600", u"d"};
    XString s;
    for (const std::u16string& p : pieces)
        ASSERT_TRUE(
            s.appendUtf16N_xe(reinterpret_cast<const unsigned char*>(p.data()), static_cast<unsigned>(p.size())));
    EXPECT_FALSE(s.getUtf8Ready());
    EXPECT_EQ(toHex(s.getUtf8()), toHex("ab\xC3\xA9"
                                        "c\xF0\x9F\x98\x80"
                                        "d"));
    const std::u32string utf32 = U"ab\u00e9c\U0001F600d";
    EXPECT_EQ(toHex(wideBytes(s.getUtf32_xe(), 4)),
              toHex(std::string(reinterpret_cast<const char*>(utf32.data()), 4 * utf32.size())));

    XString ascii;
    const std::u16string text = u"x=1;";
    ASSERT_TRUE(ascii.appendUtf16N_xe(reinterpret_cast<const unsigned char*>(text.data()), 4));
    EXPECT_TRUE(ascii.getUtf8Ready());
    EXPECT_FALSE(ascii.getUtf16Ready());
    EXPECT_EQ(wideBytes(ascii.getUtf16_xe(), 2),
              std::string(reinterpret_cast<const char*>(text.data()), 2 * text.size()));

    // A NUL unit inside the text is no character of UTF-8.
    const std::u16string withNul(u"a\0b", 3);
    XString nul;
    // The count carries the append past the zero unit; stopping there would give just "a".
    ASSERT_TRUE(nul.appendUtf16N_xe(reinterpret_cast<const unsigned char*>(withNul.data()), 3));
    EXPECT_STREQ(nul.getUtf8(), "ab");
}

TEST_F(XStringTest, SetterMayReadItsOwnText) {
    XString s("hello world");
    // The source points into the string's own storage, so the setter must not release or overwrite
    // that text before it has read it.
    EXPECT_TRUE(s.setFromUtf8(s.getUtf8() + 6));
    EXPECT_STREQ(s.getUtf8(), "world");
    s.getUtf16_xe();
    // The same hazard for an append: growing the wide buffer may move it while it is also the
    // source.
    EXPECT_TRUE(s.appendUtf16_xe(s.getUtf16_xe()));
    EXPECT_STREQ(s.getUtf8(), "worldworld");
}

TEST_F(XStringTest, ClearingAndMemory) {
    XString s("text");
    s.getUtf16_xe();
    // Gives up the other forms and keeps UTF-8, from which they can be built again.
    s.minimizeMemory();
    EXPECT_TRUE(s.getUtf8Ready());
    EXPECT_FALSE(s.getUtf16Ready());
    EXPECT_FALSE(s.getAnsiReady());

    XBurnAfterUsing secret;
    EXPECT_TRUE(secret.getSecureX());
    secret.setFromUtf8("password");
    secret.getUtf16_xe();
    // Clearing returns the object to the state of a new string: both narrow forms current and
    // empty, the wide form not current.
    secret.clear();
    EXPECT_TRUE(secret.isEmpty());
    EXPECT_TRUE(secret.getUtf8Ready() && secret.getAnsiReady());
    EXPECT_FALSE(secret.getUtf16Ready());
    EXPECT_TRUE(secret.isValidObject());
}

}  // namespace

/*
 * Checks conversion between code page pairs against Python, iconv and fixed bytes, covering the
 * Unicode forms, table pages, seven-bit forms and the numbered error actions. The convert helper
 * sets up a new converter, converts once and returns the success flag, the loss flag and the
 * bytes. Tests that use Python gather their requests first, run them as one batch and then pick
 * results by request order, so building and comparing must change together. Several tests skip
 * themselves when the table page they need is absent.
 */
#include "text/EncodingConvert.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "../support/ExternalCodec.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "text/CodePageCache.h"

namespace {

using lvtest::fromHex;
using lvtest::toHex;

std::string bytesOf(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

const unsigned char* u8(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Keeps the errors and data items a conversion logs.
class RecordingLog : public LogBase {
public:
    // One line per entry, error:message or name=value, in the order logged, so a test can look for
    // an error together with the item that follows it.
    std::string text;
    bool LogError(const char* s) override {
        text += std::string("error:") + s + "\n";
        return true;
    }
    bool LogData(const char* name, const char* value) override {
        text += std::string(name) + "=" + value + "\n";
        return true;
    }
};

// ok is the converter's return value and lost its error flag. Neither implies the other: a dropped
// source byte can leave ok true, and text written in an alternate page can give ok false with lost
// false.
struct Result {
    bool ok;
    bool lost;
    std::string bytes;
};

Result convert(int from, int to, const std::string& in, int action = 0, const std::string& defBytes = "",
               int alternate = 0) {
    // A new converter for each call, so no error flag or setting carries over from an earlier
    // case.
    EncodingConvert ec;
    ec.setErrorAction(action);
    ec.setDefBytes(u8(defBytes), (int)defBytes.size());
    ec.setAltDestCodepage(alternate);
    LogNull log;
    DataBuffer out;
    bool ok = ec.EncConvert(from, to, u8(in), (unsigned)in.size(), out, log);
    return {ok, ec.foundErrors(), bytesOf(out)};
}

bool haveTable(int codePage) {
    LogNull log;
    return CodePageCache::kindOf(codePage) != CodePageCache::kNoTable &&
           CodePageCache::ensureHashToUnicode(codePage, log);
}

struct UnicodeForm {
    int codePage;
    const char* python;
};
const UnicodeForm kForms[] = {
    {65001, "utf-8"}, {1200, "utf-16-le"}, {1201, "utf-16-be"}, {12000, "utf-32-le"}, {12001, "utf-32-be"},
};

// Holds the edges as well: U+10000 and U+10FFFF are the first and last characters beyond the BMP,
// and U+D7FF and U+E000 sit on either side of the surrogates. The genuine U+FFFD must not be taken
// for an error.
const char* const kTexts[] = {
    "plain ASCII \"quoted\" / slash",
    "caf\xC3\xA9 \xC3\x85ngstr\xC3\xB6m \xE2\x82\xAC",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xD0\xA0\xD1\x83\xD1\x81 \xD7\xA2\xD7\x91",
    "\xF0\x9F\x98\x80 astral \xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
    "\xEF\xBF\xBD\xED\x9F\xBF\xEE\x80\x80",
};

// Every pair of Unicode forms, on BMP and astral text, against python.
TEST(EncodingConvert, UnicodeFormsMatchPython) {
    std::vector<lvtest::PythonTranscode> requests;
    for (const char* t : kTexts)
        for (const UnicodeForm& f : kForms) requests.push_back({"utf-8", "strict", f.python, t});
    std::vector<std::string> encoded = lvtest::pythonTranscode(requests);
    ASSERT_EQ(encoded.size(), requests.size()) << "python3 did not run";
    const size_t forms = std::size(kForms);
    for (size_t t = 0; t < std::size(kTexts); ++t) {
        for (size_t a = 0; a < forms; ++a) {
            for (size_t b = 0; b < forms; ++b) {
                // Results are grouped by text, then form: with five forms, text 2 in utf-32-le
                // (form 3) is entry 2 * 5 + 3 = 13. Equal forms are included, which covers the
                // plain copy.
                Result r = convert(kForms[a].codePage, kForms[b].codePage, encoded[t * forms + a]);
                EXPECT_TRUE(r.ok);
                EXPECT_FALSE(r.lost);
                EXPECT_EQ(toHex(r.bytes), toHex(encoded[t * forms + b]))
                    << kForms[a].python << " -> " << kForms[b].python << " of " << toHex(kTexts[t]);
            }
        }
    }
    // The aliases of UTF-32 are UTF-32.
    EXPECT_EQ(convert(65001, 65005, "A").bytes, std::string("A\0\0\0", 4));
    EXPECT_EQ(convert(65001, 65006, "A").bytes, std::string("\0\0\0A", 4));
}

TEST(EncodingConvert, AgreesWithIconv) {
    for (const char* t : kTexts) {
        std::string iconvUtf16, iconvUtf32;
        // Naming the byte order makes iconv leave out the mark, and EncConvert writes none either.
        ASSERT_TRUE(lvtest::runTool("iconv -f UTF-8 -t UTF-16BE", t, iconvUtf16));
        ASSERT_TRUE(lvtest::runTool("iconv -f UTF-8 -t UTF-32LE", t, iconvUtf32));
        EXPECT_EQ(toHex(convert(65001, 1201, t).bytes), toHex(iconvUtf16));
        EXPECT_EQ(toHex(convert(65001, 12000, t).bytes), toHex(iconvUtf32));
        EXPECT_EQ(convert(1201, 65001, iconvUtf16).bytes, t);
    }
}

// Ill-formed UTF-8 is read strictly under every error action, read into
// UTF-16 and UTF-32 alike; python's decoder with the matching handler gives
// the expected bytes.
TEST(EncodingConvert, InvalidUtf8UnderEachErrorAction) {
    // In turn: a lead byte before a quote that has to survive, overlong forms, a surrogate, a
    // value above U+10FFFF, a five-byte form, a stray continuation byte, and sequences cut short
    // at the end, by a letter or by another lead byte. The last row is the valid control. Some
    // literals are split because a hex escape would swallow a following A or b.
    const char* const invalid[] = {
        "\xC3\x22",
        "\xC0\xAF",
        "a\xE0\x80\xAF"
        "b",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "\xF8\x88\x80\x80\x80",
        "\x80",
        "ab\xE2\x82",
        "\xE2\x82"
        "A",
        "x\xC3\xC3\xA9y",
        "ok",
    };
    struct Action {
        int number;
        const char* python;
        bool unitSubstitute;  // action 1 with "?" in the target's form
    };
    // Actions 0, 5 and 8 all drop the bad bytes on this path. Action 8 differs for an unmapped
    // table byte, as EncodeErrorsUnderEachAction shows.
    const Action actions[] = {{0, "ignore", false},    {1, "lv_question", true}, {2, "lv_entity", false},
                              {7, "lv_latin1", false}, {8, "ignore", false},     {5, "ignore", false}};
    const UnicodeForm targets[] = {{1200, "utf-16-le"}, {12000, "utf-32-le"}, {12001, "utf-32-be"}};
    std::vector<lvtest::PythonTranscode> requests;
    for (const char* t : invalid)
        for (const Action& a : actions)
            for (const UnicodeForm& f : targets) requests.push_back({"utf-8", a.python, f.python, t});
    std::vector<std::string> expected = lvtest::pythonTranscode(requests);
    ASSERT_EQ(expected.size(), requests.size()) << "python3 did not run";
    // k follows the nesting text, action, target used to build the requests: 11 * 6 * 3 = 198
    // entries. A loop changed here has to change there.
    size_t k = 0;
    for (const char* t : invalid) {
        bool bad = std::string(t) != "ok";
        for (const Action& a : actions) {
            for (const UnicodeForm& f : targets) {
                // Substitute bytes are copied to the output as given, so the caller has to encode
                // them for the target: ? is 3F 00 in UTF-16LE but 00 00 00 3F in UTF-32BE. The
                // lengths are explicit because the literals contain NULs.
                std::string question = f.codePage == 1200    ? std::string("?\0", 2)
                                       : f.codePage == 12000 ? std::string("?\0\0\0", 4)
                                                             : std::string("\0\0\0?", 4);
                Result r = convert(65001, f.codePage, t, a.number, a.unitSubstitute ? question : "");
                EXPECT_EQ(r.lost, bad) << toHex(t) << " action " << a.number;
                EXPECT_EQ(toHex(r.bytes), toHex(expected[k]))
                    << toHex(t) << " action " << a.number << " to " << f.python;
                ++k;
            }
        }
    }
}

TEST(EncodingConvert, CopiesAndNumbersThatAreNoCodePage) {
    struct Case {
        int from, to;
        const char* in;
        bool ok;
        const char* out;
    };
    // Page 0 in these rows, or equal numbers, means a plain copy without any check, so even 20 to
    // 20 succeeds and FF FE stays as it is. Otherwise both numbers must be code pages, or the call
    // fails with no output.
    const Case cases[] = {
        {1252, 1252, "caf\xE9", true, "caf\xE9"},
        {0, 65001, "\xFF\xFE", true, "\xFF\xFE"},
        {1200, 0, "\xFF", true, "\xFF"},
        {20, 1252, "abc", false, ""},
        {1252, 20, "abc", false, ""},
        {20, 20, "abc", true, "abc"},
        {-5, 65001, "abc", false, ""},
    };
    for (const Case& c : cases) {
        Result r = convert(c.from, c.to, c.in);
        EXPECT_EQ(r.ok, c.ok) << c.from << " -> " << c.to;
        EXPECT_EQ(r.bytes, c.out) << c.from << " -> " << c.to;
    }
    // Text that begins like a PDF file is converted like any other.
    EXPECT_EQ(convert(65001, 1201, "%PDF-1.7").bytes, std::string("\0%\0P\0D\0F\0-\0001\0.\0007", 16));
    Result empty = convert(65001, 1200, "");
    EXPECT_TRUE(empty.ok);
    EXPECT_EQ(empty.bytes, "");
}

TEST(EncodingConvert, MarksAndByteOrder) {
    struct Case {
        int from, to;
        const char* inHex;
        const char* outHex;
        bool lost;
    };
    // A leading mark is removed and not written to the target; without one the code page fixes the
    // byte order. On page 55000 the euro sign takes two bytes, 1b 65, and @ becomes 00, so a zero
    // byte is ordinary output there. The lone surrogate is written out without setting the flag,
    // unlike the odd byte.
    const Case cases[] = {
        {65001, 1200, "efbbbf", "", false},
        {65001, 1200, "efbbbf41", "4100", false},
        {1200, 65001, "fffe", "", false},
        {1201, 65001, "0041", "41", false},
        {1200, 65001, "feff0041", "41", false},  // a big-endian mark wins
        {1201, 1200, "00410042", "41004200", false},
        {1200, 65001, "410000004200", "4142", false},  // U+0000 is not written
        {1200, 65001, "00d84100", "eda08041", false},  // a lone high surrogate
        {1200, 65001, "410042", "41", true},           // an odd byte is lost
        {12001, 65001, "0000feff0001f600", "f09f9880", false},
        {20127, 65001, "41e942", "4142", true},
        {65001, 55000, "e282ac405f", "1b650011", false},
        {55000, 1200, "1b65", "ac20", false},
        {1200, 55000, "ac20", "1b65", false},
    };
    for (const Case& c : cases) {
        Result r = convert(c.from, c.to, fromHex(c.inHex));
        EXPECT_EQ(toHex(r.bytes), c.outHex) << c.from << " -> " << c.to << " of " << c.inHex;
        EXPECT_EQ(r.lost, c.lost) << c.from << " -> " << c.to << " of " << c.inHex;
    }
}

TEST(EncodingConvert, Preambles) {
    EncodingConvert ec;
    LogNull log;
    DataBuffer utf8, utf16be, utf32, empty;
    // Target 0 leaves the text bytes alone yet still puts the UTF-8 mark in front.
    EXPECT_TRUE(ec.EncConvertWithPreamble(65001, 0, u8("A"), 1, utf8, log));
    EXPECT_EQ(toHex(bytesOf(utf8)), "efbbbf41");
    EXPECT_TRUE(ec.EncConvertWithPreamble(65001, 1201, u8("A"), 1, utf16be, log));
    EXPECT_EQ(toHex(bytesOf(utf16be)), "feff0041");
    EXPECT_TRUE(ec.EncConvertWithPreamble(65001, 12000, u8("A"), 1, utf32, log));
    EXPECT_EQ(toHex(bytesOf(utf32)), "41000000");
    // The mark is written even when there is no text; a null pointer is accepted with length 0.
    EXPECT_TRUE(ec.EncConvertWithPreamble(65001, 1200, nullptr, 0, empty, log));
    EXPECT_EQ(toHex(bytesOf(empty)), "fffe");
}

TEST(EncodingConvert, CharsetNames) {
    EncodingConvert ec;
    RecordingLog log;
    DataBuffer out;
    // An unknown source name is logged but does not stop the conversion, which goes on with a
    // fallback that reads 41 as A.
    EXPECT_TRUE(ec.ChConvert2p("no-such-charset", 1200, u8("A"), 1, out, log));
    EXPECT_EQ(toHex(bytesOf(out)), "4100");
    EXPECT_NE(log.text.find("error:Unrecognized fromCharset\ncharsetName=no-such-charset\n"), std::string::npos)
        << log.text;

    StringBuffer from("UTF-16BE"), to("utf-8"), unknown("nonsense");
    DataBuffer named, none;
    EXPECT_TRUE(ec.ChConvert(from, to, u8(std::string("\0A", 2)), 2, named, log));
    EXPECT_EQ(bytesOf(named), "A");
    // An unknown target name does fail in this form, and nothing is written. ChConvert3p below
    // instead goes on with a fallback target.
    EXPECT_FALSE(ec.ChConvert(from, unknown, u8("ab"), 2, none, log));
    EXPECT_EQ(none.getSize(), 0u);
    EXPECT_STREQ(from.getString(), "UTF-16BE");  // the caller's name is left as it was

    DataBuffer fallback;
    EXPECT_TRUE(ec.ChConvert3p(1201, "nonsense", u8(std::string("\0A", 2)), 2, fallback, log));
    EXPECT_EQ(bytesOf(fallback), "A");

    RecordingLog unsupported;
    DataBuffer nothing;
    EXPECT_FALSE(ec.EncConvert(12345, 65001, u8("abc"), 3, nothing, unsupported));
    EXPECT_NE(unsupported.text.find("error:Unsupported code page.\ncodePage=12345"), std::string::npos)
        << unsupported.text;
}

TEST(EncodingConvert, SubstituteBytesAreCapped) {
    std::string many(150, '#');
    // 150 bytes are set and 100 arrive. They are not widened either: the UTF-16 output holds
    // single # bytes.
    Result r = convert(65001, 1200, "\xFF", 1, many);
    EXPECT_EQ(r.bytes, std::string(100, '#'));
    EXPECT_TRUE(r.lost);
    Result none = convert(65001, 1200, "a\xFF", 1, "");
    EXPECT_EQ(none.bytes, std::string("a\0", 2));
    EXPECT_TRUE(none.lost);
}

// ---- Table code pages (through the codecs of the code-page tables) ----

TEST(EncodingConvert, Windows1252BothWaysMatchesPython) {
    if (!haveTable(1252)) GTEST_SKIP() << "code page 1252 has no table in this build";
    std::string all;
    // Python's cp1252 assigns nothing to these five bytes, and the strict handler would fail on
    // them.
    for (int b = 1; b < 256; ++b)
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) all += (char)b;
    std::vector<std::string> expected =
        lvtest::pythonTranscode({{"cp1252", "strict", "utf-8", all}, {"cp1252", "strict", "utf-16-le", all}});
    ASSERT_EQ(expected.size(), 2u) << "python3 did not run";
    EXPECT_EQ(toHex(convert(1252, 65001, all).bytes), toHex(expected[0]));
    EXPECT_EQ(toHex(convert(1252, 1200, all).bytes), toHex(expected[1]));
    Result back = convert(65001, 1252, expected[0]);
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(toHex(back.bytes), toHex(all));
}

// Single-byte pages go to UTF-8 in one step: the same bytes as through
// UTF-16 for every page and byte (bytes without a character skipped, or
// written as the substitute), and python's codecs for a few of them, on a
// text long enough for the eight-byte ASCII runs.
TEST(EncodingConvert, SingleBytePagesStraightToUtf8) {
    // U+0000 is left out of UTF-8 output (python keeps it), so the long text
    // has no NUL; a short one checks that.
    std::string all;
    for (int b = 1; b < 256; ++b) all += (char)b;
    const std::string text = "plain words and more plain words " + all + all.substr(0, 127) + "tail";
    EXPECT_EQ(convert(1252, 65001, std::string("a\0b", 3)).bytes, "ab");
    int pages = 0;
    for (int cp = 1; cp < 65536; ++cp) {
        if (CodePageCache::kindOf(cp) != CodePageCache::kSingleByte || !haveTable(cp)) continue;
        ++pages;
        Result direct = convert(cp, 65001, text);
        Result utf16 = convert(cp, 1200, text);
        Result pivot = convert(1200, 65001, utf16.bytes);
        EXPECT_TRUE(direct.ok) << cp;
        // The loss is compared with the first leg only: a byte dropped on the way to UTF-16 is no
        // longer there for the second leg to report.
        EXPECT_EQ(direct.lost, utf16.lost) << cp;
        EXPECT_EQ(toHex(direct.bytes), toHex(pivot.bytes)) << cp;
    }
    // Guards against a loop that matched few pages or none and so checked next to nothing.
    EXPECT_GT(pages, 10);
    const struct {
        int codePage;
        const char* python;
    } checked[] = {{1250, "cp1250"}, {1251, "cp1251"}, {28592, "iso8859-2"}, {28605, "iso8859-15"}, {20866, "koi8-r"}};
    std::vector<lvtest::PythonTranscode> requests;
    // The ignore handler drops unassigned bytes, as the default action 0 does. These requests go
    // in first and in table order, so expected[i] belongs to checked[i] and the substitute request
    // is expected.back().
    for (const auto& c : checked) requests.push_back({c.python, "ignore", "utf-8", text, "strict"});
    // A byte without a character under an action that writes a substitute.
    requests.push_back({"cp1252", "lv_question", "utf-8", text, "strict"});
    std::vector<std::string> expected = lvtest::pythonTranscode(requests);
    ASSERT_EQ(expected.size(), requests.size()) << "python3 did not run";
    if (haveTable(1252)) {
        Result substituted = convert(1252, 65001, text, 1, "?");
        EXPECT_TRUE(substituted.lost);
        EXPECT_EQ(toHex(substituted.bytes), toHex(expected.back()));
    }
    for (size_t i = 0; i < std::size(checked); ++i) {
        if (!haveTable(checked[i].codePage)) continue;
        EXPECT_EQ(toHex(convert(checked[i].codePage, 65001, text).bytes), toHex(expected[i])) << checked[i].python;
    }
}

// Ill-formed UTF-8 written to a table code page goes through the pivot: raw
// bytes (action 7) and substitutes (action 1) reach the target unchanged,
// entities (2) are encoded as text, action 6 reads the bytes as 1252.
TEST(EncodingConvert, InvalidUtf8IntoATableCodePage) {
    if (!haveTable(1252)) GTEST_SKIP() << "code page 1252 has no table in this build";
    const char* const invalid[] = {"caf\xC3\x22", "\xC0\xAF", "\xE9t\xE9", "x\xF0\x9F\x98y"};
    struct Action {
        int number;
        const char* decodeErrors;
        const char* encodeErrors;
    };
    // Python needs surrogateescape on both sides for action 7: decoding turns the bad byte E9 into
    // the lone surrogate U+DCE9, and encoding turns that back into E9.
    const Action actions[] = {{0, "ignore", "strict"},
                              {1, "lv_question", "strict"},
                              {2, "lv_entity", "strict"},
                              {6, "lv_as_cp1252", "strict"},
                              {7, "surrogateescape", "surrogateescape"}};
    std::vector<lvtest::PythonTranscode> requests;
    for (const char* t : invalid)
        for (const Action& a : actions) requests.push_back({"utf-8", a.decodeErrors, "cp1252", t, a.encodeErrors});
    std::vector<std::string> expected = lvtest::pythonTranscode(requests);
    ASSERT_EQ(expected.size(), requests.size()) << "python3 did not run";
    size_t k = 0;
    for (const char* t : invalid) {
        for (const Action& a : actions) {
            // The substitute is passed with each action but shows only under action 1. The
            // alternate page matters for action 6, which here reads the bad bytes with it; in the
            // encode test below the same setting names the page written to.
            Result r = convert(65001, 1252, t, a.number, "?", a.number == 6 ? 1252 : 0);
            EXPECT_TRUE(r.lost);
            EXPECT_EQ(toHex(r.bytes), toHex(expected[k])) << toHex(t) << " action " << a.number;
            ++k;
        }
    }
}

TEST(EncodingConvert, EncodeErrorsUnderEachAction) {
    if (!haveTable(20127) || !haveTable(1252)) GTEST_SKIP() << "no US-ASCII or 1252 table in this build";
    std::string eAcute16 = fromHex("e900"), eAcute8 = "\xC3\xA9";
    struct Case {
        int from, to;
        std::string in;
        int action;
        int alternate;
        const char* outHex;
        bool ok, lost;
    };
    // ok is false when the target cannot hold a character, even if bytes were written for it; an
    // unmapped source byte leaves ok true and only sets lost. In the last row the entity &#x81; is
    // encoded as UTF-16, two bytes for each character, unlike a substitute, which is copied raw.
    const Case cases[] = {
        {1200, 20127, eAcute16, 2, 0, "262378453930303b", false, true},  // &#xE900;: the unit's bytes
        {65001, 20127, eAcute8, 2, 0, "262378433341393b", false, true},  // &#xC3A9;: the UTF-8 bytes
        {1252, 20127, "\xE9", 7, 0, "e9", false, true},                  // the source's own byte
        {65001, 20127, eAcute8, 7, 0, "c3a9", false, true},
        {1200, 20127, eAcute16, 1, 0, "", false, true},                   // no substitute bytes set
        {1200, 1252, fromHex("4230"), 6, 65001, "e38182", false, false},  // あ in the alternate page
        {1200, 1252, fromHex("4230"), 0, 0, "", false, true},
        {1252, 65001, "\x81", 8, 0, "c281", true, true},  // an unmapped byte as U+0081
        {1252, 65001,
         "a\x81"
         "b",
         7, 0, "618162", true, true},
        {1252, 1200, "\x81", 2, 0, "260023007800380031003b00", true, true},
    };
    for (const Case& c : cases) {
        Result r = convert(c.from, c.to, c.in, c.action, "", c.alternate);
        EXPECT_EQ(toHex(r.bytes), c.outHex) << c.from << " -> " << c.to << " action " << c.action;
        EXPECT_EQ(r.ok, c.ok) << c.from << " -> " << c.to << " action " << c.action;
        EXPECT_EQ(r.lost, c.lost) << c.from << " -> " << c.to << " action " << c.action;
    }
}

// The seven-bit forms decode as python reads them and survive a round trip.
TEST(EncodingConvert, Iso2022JpAndUtf7) {
    if (!haveTable(932)) GTEST_SKIP() << "code page 932 has no table in this build";
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7 text \xEF\xBD\xB1";
    const std::string mixed = "A\xE2\x89\xA2\xCE\x91. Hi Mom -\xE2\x98\xBA-! 1 + 1 \xF0\x9F\x98\x80";
    // The first 18 bytes are four characters of three bytes each and the six of " text ", which
    // leaves out U+FF71: Python's strict iso2022_jp could not encode it.
    std::vector<std::string> encoded =
        lvtest::pythonTranscode({{"utf-8", "strict", "iso2022_jp", japanese.substr(0, 18)},
                                 {"utf-8", "strict", "cp932", japanese.substr(0, 18)},
                                 {"utf-8", "strict", "utf-7", japanese},
                                 {"utf-8", "strict", "utf-7", mixed}});
    ASSERT_EQ(encoded.size(), 4u) << "python3 did not run";
    EXPECT_EQ(convert(50220, 65001, encoded[0]).bytes, japanese.substr(0, 18));
    EXPECT_EQ(toHex(convert(50221, 932, encoded[0]).bytes), toHex(encoded[1]));
    Result jis = convert(65001, 50222, japanese);
    EXPECT_TRUE(jis.ok);
    // ISO-2022-JP has no half-width katakana: U+FF71 comes back widened.
    EXPECT_EQ(convert(50222, 65001, jis.bytes).bytes, japanese.substr(0, 18) + "\xE3\x82\xA2");

    for (int i : {2, 3}) {
        const std::string& text = i == 2 ? japanese : mixed;
        Result decoded = convert(65000, 65001, encoded[i]);
        EXPECT_EQ(decoded.bytes, text);
        EXPECT_FALSE(decoded.lost);
        // Only the round trip is checked for this output, since UTF-7 lets encoders choose which
        // characters to write directly.
        Result utf7 = convert(65001, 65000, text);
        EXPECT_TRUE(utf7.ok);
        EXPECT_EQ(convert(65000, 65001, utf7.bytes).bytes, text);
    }
    // AGF carries 18 bits, 000000 000110 000101: the first 16 are U+0061, and the 01 left over
    // would have to be zero padding.
    EXPECT_TRUE(convert(65000, 65001, "a+AGF-").lost);  // damaged UTF-7 is flagged
}

TEST(EncodingConvert, MacArabicRunsAreReordered) {
    if (!haveTable(10004)) GTEST_SKIP() << "code page 10004 has no table in this build";
    // Two right-to-left digits: remapped to 0x31 0x32, then reversed.
    EXPECT_EQ(convert(10004, 65001, "\xB1\xB2").bytes, "21");
    // Only the run between the letters is reversed; a and b keep their places. The literal is
    // split so that b is not read as part of the hex escape.
    EXPECT_EQ(convert(10004, 65001,
                      "a\xB1\xB2"
                      "b")
                  .bytes,
              "a21b");
}

}  // namespace

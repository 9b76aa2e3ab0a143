// LvString through its C++ members and its C functions. Conversions are
// checked against iconv(1) and python3 run by the test on the same text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "../support/ExternalCodec.h"
#include "../support/ToolRunner.h"
#include "frame/ClsBase.h"
#include "frame/LvSettings.h"
#include "lumvek/C_LvString.h"
#include "lumvek/LvString.h"
#include "platform/Psdk.h"
#include "text/lvUtf.h"

namespace {

// One python3 run answering lines of "<op> <charset> <hex of UTF-8 text or
// of bytes>" with the hex of the result:
//   dec  the bytes read in the charset, as UTF-8
//   b64  base64 of the text in the charset; hex: upper-case hex of it
//   upper, lower  the case-mapped text as UTF-8
//   qp  quopri's encoding of the text in the charset
//   url  urllib's percent-encoding of it (comma kept); urlplus: the form
//        encoding, a space as "+"
//   puny  the punycode codec's encoding of the text (charset unused)
//   unescape  html.unescape of the text (charset unused)
std::vector<std::string> python(const std::vector<std::vector<std::string>>& requests) {
    // Each line is split at white space and padded with an empty field, so an empty text, whose
    // hex is empty, still yields three fields. The table holds lambdas, so just the chosen
    // operation runs; evaluated eagerly, an entry would call decode or encode with a charset such
    // as "-" and raise. For dec the bytes need not be UTF-8, so t is left empty.
    static const char kScript[] =
        "import sys, base64, quopri, html, urllib.parse as up\n"
        "for line in sys.stdin:\n"
        "    op, cs, h = (line.split() + [''])[:3]\n"
        "    b = bytes.fromhex(h)\n"
        "    t = b.decode('utf-8') if op != 'dec' else ''\n"
        "    r = {'dec': lambda: b.decode(cs).encode('utf-8'),\n"
        "         'b64': lambda: base64.b64encode(t.encode(cs)),\n"
        "         'hex': lambda: t.encode(cs).hex().upper().encode(),\n"
        "         'upper': lambda: t.upper().encode('utf-8'),\n"
        "         'lower': lambda: t.lower().encode('utf-8'),\n"
        "         'qp': lambda: quopri.encodestring(t.encode(cs)),\n"
        "         'url': lambda: up.quote(t.encode(cs), safe=',').encode(),\n"
        "         'urlplus': lambda: up.quote_plus(t.encode(cs), safe=',').encode(),\n"
        "         'puny': lambda: t.encode('punycode'),\n"
        "         'unescape': lambda: html.unescape(t).encode('utf-8')}[op]()\n"
        "    print(r.hex())\n";
    std::string input;
    // The charset field must be non-empty and free of spaces, or the hex would slide into its
    // place when python splits the line. Operations that ignore the charset therefore still pass
    // something, "utf-8" or "-".
    for (const auto& r : requests) input += r[0] + " " + r[1] + " " + lvtest::toHex(r[2]) + "\n";
    // The answers come back in request order, and an empty answer is still an entry. Callers
    // compare the number of answers with the number of requests before they index, so a python
    // that did not run fails the test instead of reading past the end.
    return lvtest::pythonHexLines(kScript, input);
}

// The UTF-8 text in a charset by iconv(1), characters the charset lacks
// dropped (iconv then exits 1, which is expected here).
std::string iconvFromUtf8(const std::string& text, const std::string& codec) {
    std::string out;
    // The codec name is pasted into a command inside single quotes, so it must be a plain name
    // without quotes or spaces. As the exit status is forced to 0 and the error output dropped, a
    // failure shows up just as empty output, which a caller has to check for.
    lvtest::runTool("sh -c 'iconv -c -f UTF-8 -t " + codec + " 2>/dev/null; exit 0'", text, out);
    return out;
}

// Each text in each codec through iconv, in one shell for all of them
// (starting a tool is what costs, under wine most of all); empty strings
// when iconv could not run. Results by text, then codec.
std::vector<std::vector<std::string>> iconvAll(const std::vector<std::string>& texts,
                                               const std::vector<std::string>& codecs) {
    // The directory object is declared first and lives until the function returns, so the input
    // files are still in place while the commands below read them.
    TempDir dir;
    std::vector<std::string> commands;
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string name = "t" + std::to_string(i);
        // The text reaches iconv through a file, so its bytes need no shell quoting; only the
        // directory path is quoted in the command.
        if (!dir.write(name, texts[i])) return {};
        for (const std::string& codec : codecs)
            commands.push_back("iconv -c -f UTF-8 -t " + codec + " < '" + dir.file(name) + "' 2>/dev/null; exit 0");
    }
    const std::vector<ToolResult> out = runTools(commands);
    if (out.size() != commands.size()) return {};
    std::vector<std::vector<std::string>> results(texts.size());
    // The commands were queued text by text with the codecs as the inner loop, so integer division
    // recovers the text. With 10 codecs, output 23 belongs to text 2 and is its codec 3. Changing
    // the loop order above without this line would mix up the results.
    for (size_t i = 0; i < out.size(); ++i) results[i / codecs.size()].push_back(out[i].out);
    return results;
}

std::string bytesOf(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// Counts units up to the zero terminator and copies them as they lie in memory, leaving the
// terminator out. The result equals iconv's UTF-16LE output on a little-endian machine; a text
// with an embedded zero unit would be cut there.
std::string utf16Bytes(const uint16_t* p) {
    size_t n = 0;
    while (p[n]) ++n;
    return bytesOf(p, 2 * n);
}

// The width of wchar_t decides which reference fits: two bytes a unit on Windows, which is UTF-16,
// and four on Linux, which is UTF-32.
std::string wideBytes(const wchar_t* p) { return bytesOf(p, sizeof(wchar_t) * wcslen(p)); }

// Mixed texts: ASCII, Latin-1, Windows-1252 only (euro), Greek, Cyrillic,
// CJK and a character beyond the BMP.
const std::vector<std::string> kTexts = {
    "plain ascii",        u8"café crème €", u8"Ελληνικά κείμενο",     u8"Кириллица",
    u8"日本語のテキスト", u8"한국어",       u8"emoji \U0001F600 end",
};

// The library keeps its ANSI code page, default UTF-8 flag, language code and four-byte switch in
// process-wide variables. The fixture saves all four before each test and puts them back
// afterwards, so a test may change them freely. The restoring sits in TearDown because gtest runs
// that even after an ASSERT has left the test body early.
class LvStringTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_ansi = Psdk::getAnsiCodePage();
        // A fixed code page makes the ANSI expectations independent of the machine: in 1252 the
        // byte E9 is é, 80 is the euro sign and DF is ß. The old page must be read before this
        // line, or TearDown would restore 1252.
        Psdk::setAnsiCodePage(1252);
        m_defaultUtf8 = LvSettings::m_utf8;
        m_lang = ClsBase::m_progLang.load();
        m_fourByte = g_allow_4byte_utf8;
    }
    void TearDown() override {
        Psdk::setAnsiCodePage(m_ansi);
        LvSettings::m_utf8 = m_defaultUtf8;
        ClsBase::m_progLang.store(m_lang);
        g_allow_4byte_utf8 = m_fourByte;
    }

    // The flag is set explicitly before the text, so the strings start in UTF-8 mode whatever
    // defaults a test has set. The text is passed as a C string without a length, so it must not
    // contain a zero byte.
    static LvString utf8String(const std::string& text) {
        LvString s;
        s.put_Utf8(true);
        s.setStringUtf8(text.c_str());
        return s;
    }

private:
    int m_ansi = 0;
    bool m_defaultUtf8 = false;
    int m_lang = 0;
    bool m_fourByte = true;
};

TEST_F(LvStringTest, Utf8FlagStartsFromTheProcessDefaults) {
    LvSettings::m_utf8 = false;
    ClsBase::m_progLang.store(0);
    LvString before;
    EXPECT_FALSE(before.get_Utf8());
    before.setString("caf\xE9");  // ANSI bytes while the flag is clear
    EXPECT_STREQ(before.getUtf8(), u8"café");

    LvSettings::m_utf8 = true;
    LvString after;
    EXPECT_TRUE(after.get_Utf8());
    EXPECT_FALSE(before.get_Utf8());
    // At this point the process default is true while the source's flag is false, so a copy that
    // took the default instead of the source's flag would fail here.
    EXPECT_TRUE(LvString(before).get_Utf8() == before.get_Utf8());  // the copy takes the flag

    LvSettings::m_utf8 = false;
    // With the default flag off, the language codes 13 and 15 switch UTF-8 on by themselves, while
    // 14, checked below, does not. The value counts at construction, so a new string is made for
    // each code.
    for (int code : {13, 15}) {
        ClsBase::m_progLang.store(code);
        EXPECT_TRUE(LvString().get_Utf8()) << code;
    }
    ClsBase::m_progLang.store(14);
    EXPECT_FALSE(LvString().get_Utf8());
}

TEST_F(LvStringTest, FormsAndCharsetsMatchIconv) {
    // The library's charset names against iconv's names of the same
    // Windows code pages.
    const std::vector<std::pair<const char*, const char*>> charsets = {
        {"windows-1252", "CP1252"}, {"iso-8859-5", "ISO-8859-5"}, {"koi8-r", "KOI8-R"}, {"iso-8859-7", "ISO-8859-7"},
        {"shift_jis", "CP932"},     {"euc-kr", "CP949"},          {"gb2312", "CP936"},  {"big5", "CP950"},
    };
    // The two Unicode forms come first, so ref[i][0] and ref[i][1] are theirs and charset k is
    // found at 2 + k. The names with LE are used because iconv then writes no byte-order mark,
    // which would otherwise be counted as a character.
    std::vector<std::string> codecs = {"UTF-16LE", "UTF-32LE"};
    for (const auto& c : charsets) codecs.push_back(c.second);
    const std::vector<std::vector<std::string>> ref = iconvAll(kTexts, codecs);
    ASSERT_EQ(ref.size(), kTexts.size()) << "iconv did not answer";
    for (size_t i = 0; i < kTexts.size(); ++i) {
        const std::string& t = kTexts[i];
        const std::string u16 = ref[i][0], u32 = ref[i][1];
        // Only the UTF-16 reference can serve as the check that iconv answered. The output for a
        // single charset may rightly be empty: the Korean text in CP1252 loses every character.
        ASSERT_FALSE(u16.empty()) << "iconv did not answer";
        LvString s = utf8String(t);
        // A character counted here is a UTF-16 unit. The emoji text has 6 + 2 + 4 = 12 units and
        // so 24 bytes of UTF-16, but 14 bytes of UTF-8, because the emoji is a surrogate pair in
        // one form and four bytes in the other.
        EXPECT_EQ(s.getNumChars(), (int)u16.size() / 2) << t;
        EXPECT_EQ(s.getSizeUnicode(), (int)u16.size()) << t;
        EXPECT_EQ(s.getSizeUtf8(), (int)t.size()) << t;
        EXPECT_EQ(utf16Bytes(s.getUtf16()), u16) << t;
#ifdef _WIN32
        EXPECT_EQ(wideBytes(s.getUnicode()), u16) << t;  // wchar_t is a UTF-16 unit there
#else
        EXPECT_EQ(wideBytes(s.getUnicode()), u32) << t;
#endif
        EXPECT_EQ(s.getUtf8(), t);
        for (size_t k = 0; k < charsets.size(); ++k) {
            const auto& [name, codec] = charsets[k];
            const std::string& expected = ref[i][2 + k];
            // Characters the charset lacks must vanish without a substitute such as "?", as with
            // iconv -c. The French text in ISO-8859-5 becomes "caf crme " since é, è and the euro
            // sign are not in that set.
            EXPECT_EQ(std::string(s.getEnc(name)), expected) << t << " in " << name;
            // The codec is a C string, so it is wrapped to compare contents and not pointers. The
            // ANSI form can be held against this reference because SetUp made 1252 the ANSI code
            // page.
            if (std::string(codec) == "CP1252") {
                EXPECT_EQ(std::string(s.getAnsi()), expected) << t;
                EXPECT_EQ(s.getSizeAnsi(), (int)expected.size()) << t;
            }
        }
    }
}

TEST_F(LvStringTest, AppendEncReadsBytesLikePython) {
    struct Case {
        const char* charset;
        std::string bytes;
    };
    // The bytes are written as hex escapes so that they do not depend on the encoding of the
    // source. The u8 literals in these tables go into plain char strings, which the language
    // allows up to C++17; from C++20 on their type is char8_t.
    const std::vector<Case> cases = {
        {"iso-8859-1", "caf\xE9"}, {"koi8-r", "\xEB\xC9\xD2\xC9\xCC\xCC"}, {"shift_jis", "\x93\xFA\x96\x7B"},
        {"utf-8", u8"ünïcode"},    {"windows-1253", "\xC1\xE2\xE3"},
    };
    std::vector<std::vector<std::string>> req;
    for (const Case& c : cases) req.push_back({"dec", c.charset, c.bytes});
    const std::vector<std::string> ref = python(req);
    ASSERT_EQ(ref.size(), req.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        // Starting from a non-empty text shows that the decoded bytes are added at the end and
        // that what was there is kept.
        LvString s = utf8String("> ");
        EXPECT_TRUE(s.appendEnc(cases[i].bytes.c_str(), cases[i].charset));
        EXPECT_EQ(std::string(s.getUtf8()), "> " + ref[i]) << cases[i].charset;
    }
}

TEST_F(LvStringTest, InPlaceEncodingsMatchPython) {
    const std::vector<std::pair<std::string, const char*>> cases = {
        {u8"café €", "utf-8"}, {u8"café €", "windows-1252"}, {u8"Кириллица", "koi8-r"}, {u8"日本語", "shift_jis"},
        {"", "utf-8"},
    };
    // Two requests are queued for each case, so its base64 is at ref[2 * i] and its hex at ref[2 *
    // i + 1]. The empty case checks that encoding gives an empty text and that decoding it still
    // succeeds.
    std::vector<std::vector<std::string>> req;
    for (const auto& c : cases) {
        req.push_back({"b64", c.second, c.first});
        req.push_back({"hex", c.second, c.first});
    }
    const std::vector<std::string> ref = python(req);
    ASSERT_EQ(ref.size(), req.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& [text, cs] = cases[i];
        LvString s = utf8String(text);
        // The members rewrite the string in place, and one object passes through all four steps,
        // so each decode must bring back the exact text for the next encode to be right. In
        // windows-1252 "café €" is the bytes 63 61 66 E9 20 80, hence the hex 636166E92080.
        s.base64Encode(cs);
        EXPECT_EQ(std::string(s.getUtf8()), ref[2 * i]) << cs;
        EXPECT_TRUE(s.base64Decode(cs));
        EXPECT_EQ(std::string(s.getUtf8()), text) << cs;
        s.hexEncode(cs);
        EXPECT_EQ(std::string(s.getUtf8()), ref[2 * i + 1]) << cs;
        EXPECT_TRUE(s.hexDecode(cs));
        EXPECT_EQ(std::string(s.getUtf8()), text) << cs;
    }
    // A null or unknown charset encodes UTF-8 and decodes ANSI.
    LvString s = utf8String(u8"é");
    s.hexEncode(nullptr);
    EXPECT_STREQ(s.getUtf8(), "C3A9");
    // The string holds C3A9 from the step before. Those two bytes are read one by one in code page
    // 1252, where C3 is Ã and A9 is ©, so one character comes back as two.
    s.hexDecode("no-such-charset");
    EXPECT_STREQ(s.getUtf8(), u8"Ã©");
    // Decoded UTF-8 that is really UTF-16 by its byte-order mark is read so.
    LvString bom = utf8String("//5BAEIA");  // FF FE 'A' 00 'B' 00
    // The mark wins over the charset named in the call, and it is taken off: the result is the two
    // letters without a leading U+FEFF.
    bom.base64Decode("utf-8");
    EXPECT_STREQ(bom.getUtf8(), "AB");
}

// Quoted-printable and percent-encoding against python's quopri and
// urllib on texts where their rules and the library's agree: CRLF line
// ends, no line that starts with "." or "From ", no line that fills the
// last column.
TEST_F(LvStringTest, QuotedPrintableAndUrlMatchPython) {
    // A quoted-printable line may have at most 76 characters, so 100 letters force a soft line
    // break, and the library has to break at the same column as python to match.
    const std::string longLine(100, 'x');
    const std::vector<std::pair<std::string, const char*>> cases = {
        {u8"café = crème €", "utf-8"},
        {u8"café = crème €", "windows-1252"},
        {"tab\t and space \r\nnext line\r\n", "utf-8"},
        {longLine + "\r\n" + u8"Кириллица", "koi8-r"},
        {u8"日本語 text", "shift_jis"},
        {u8"a b&c=d,~+/?#%", "utf-8"},
        {"", "utf-8"},
    };
    // Three requests are queued for each case, so the answers of case i start at ref[3 * i]. A
    // further operation here means changing the factor and the offsets below as well.
    std::vector<std::vector<std::string>> req;
    for (const auto& c : cases) {
        req.push_back({"qp", c.second, c.first});
        req.push_back({"url", c.second, c.first});
        req.push_back({"urlplus", c.second, c.first});
    }
    const std::vector<std::string> ref = python(req);
    ASSERT_EQ(ref.size(), req.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& [text, cs] = cases[i];
        const std::string& qp = ref[3 * i];
        const std::string& url = ref[3 * i + 1];
        const std::string& urlPlus = ref[3 * i + 2];
        LvString s = utf8String(text);
        s.qpEncode(cs);
        EXPECT_EQ(std::string(s.getUtf8()), qp) << cs << ": " << text;
        // Decoding starts from python's output and not from the library's own, so an error made
        // alike by qpEncode and qpDecode could not cancel itself out.
        LvString fromPython = utf8String(qp);
        EXPECT_TRUE(fromPython.qpDecode(cs));
        EXPECT_EQ(std::string(fromPython.getUtf8()), text) << cs;

        s = utf8String(text);
        s.urlEncode(cs);
        EXPECT_EQ(std::string(s.getUtf8()), url) << cs << ": " << text;
        // The decoder must read both "%20" and "+" as a space. That is unambiguous for these
        // inputs because a real plus sign in the text is encoded as "%2B" in both forms.
        for (const std::string* encoded : {&url, &urlPlus}) {
            LvString back = utf8String(*encoded);
            EXPECT_TRUE(back.urlDecode(cs));
            EXPECT_EQ(std::string(back.getUtf8()), text) << cs << ": " << *encoded;
        }
    }
    // The wide forms name the charset in wide text.
    LvString w = utf8String(u8"é");
    w.qpEncodeW(L"windows-1252");
    EXPECT_STREQ(w.getUtf8(), "=E9");
    EXPECT_TRUE(w.qpDecodeW(L"windows-1252"));
    EXPECT_STREQ(w.getUtf8(), u8"é");
    w.urlEncodeW(L"utf-8");
    EXPECT_STREQ(w.getUtf8(), "%C3%A9");
    EXPECT_TRUE(w.urlDecodeW(nullptr));  // no charset: the bytes are ANSI
    EXPECT_STREQ(w.getUtf8(), u8"Ã©");
    // An unknown charset encodes the UTF-8 bytes.
    LvString unknown = utf8String(u8"é");
    unknown.qpEncode("no-such-charset");
    EXPECT_STREQ(unknown.getUtf8(), "=C3=A9");
}

// The examples of RFC 2047 section 8.
TEST_F(LvStringTest, QbDecodeReadsRfc2047Words) {
    // The last three cases pin down spaces. One between an encoded word and plain text stays, one
    // between two encoded words is dropped, giving "(ab)", and an underscore inside a word stands
    // for a space, giving "(a b)".
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"=?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>", "Keith Moore <moore@cs.utk.edu>"},
        {"=?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>", u8"André Pirard <PIRARD@vm1.ulg.ac.be>"},
        {"=?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=", "If you can read this yo"},
        {"(=?ISO-8859-1?Q?a?= b)", "(a b)"},
        {"(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
        {"(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
    };
    for (const auto& [encoded, decoded] : cases) {
        LvString s = utf8String(encoded);
        EXPECT_TRUE(s.qbDecode());
        EXPECT_STREQ(s.getUtf8(), decoded) << encoded;
    }
}

// RFC 3492 section 7.1 samples, and python's punycode codec on more texts.
TEST_F(LvStringTest, PunycodeMatchesRfc3492AndPython) {
    // The ASCII characters come first, then a hyphen, then the digits that place the others, as in
    // "3B-" followed by its digits. Text without ASCII characters has no hyphen, and text of
    // nothing but ASCII gets one at its end, so "-> $1.00 <-" grows by one character.
    const std::vector<std::pair<std::string, std::string>> rfc = {
        {u8"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628"
         u8"\u064A\u061F",
         "egbpdaj6bu4bxfgehfvwxn"},
        {u8"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
        {u8"\u4ED6\u5011\u7232\u4EC0\u9EBD\u4E0D\u8AAA\u4E2D\u6587", "ihqwctvzc91f659drss3x8bo0yb"},
        {u8"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", "3B-ww4c5e180e575a65lsy2b"},
        {"-> $1.00 <-", "-> $1.00 <--"},
    };
    const std::vector<std::string> more = {u8"bücher", "abc", u8"München-Ost", u8"emoji \U0001F600", u8"Ελληνικά"};
    std::vector<std::vector<std::string>> req;
    for (const std::string& t : more) req.push_back({"puny", "utf-8", t});
    const std::vector<std::string> ref = python(req);
    ASSERT_EQ(ref.size(), req.size());

    // The published samples and python's answers are put in one list, so both go through the same
    // encode and decode, in place on one object.
    std::vector<std::pair<std::string, std::string>> all = rfc;
    for (size_t i = 0; i < more.size(); ++i) all.push_back({more[i], ref[i]});
    for (const auto& [text, encoded] : all) {
        LvString s = utf8String(text);
        EXPECT_TRUE(s.punyEncode());
        EXPECT_EQ(std::string(s.getUtf8()), encoded) << text;
        EXPECT_TRUE(s.punyDecode());
        EXPECT_EQ(std::string(s.getUtf8()), text) << encoded;
    }
    // Digits read in either case; the basic part keeps its own.
    LvString upper = utf8String("BCHER-KVA");
    EXPECT_TRUE(upper.punyDecode());
    EXPECT_STREQ(upper.getUtf8(), u8"BüCHER");
    // Text that is no punycode leaves the string empty.
    for (const char* bad : {"-abc", "bcher-kv!", "bcher-k", "99999999999999a"}) {
        LvString s = utf8String(bad);
        EXPECT_FALSE(s.punyDecode()) << bad;
        EXPECT_TRUE(s.isEmpty()) << bad;
    }
    // An empty text gets no hyphen, unlike a non-empty one of plain ASCII, and counts as a
    // success.
    LvString empty = utf8String("");
    EXPECT_TRUE(empty.punyEncode());
    EXPECT_TRUE(empty.isEmpty());
}

// Character references against html.unescape, on references both read
// alike (terminated by ";").
TEST_F(LvStringTest, EntityDecodeMatchesHtmlUnescape) {
    // The first text checks that decoding is done once: "&amp;amp;" becomes "&amp;" and is not
    // decoded again. The others cover named, decimal and hexadecimal references with either case
    // of the x, a character beyond the BMP, and an ampersand that starts no reference and has to
    // stay.
    const std::vector<std::string> texts = {
        "&lt;a href=&quot;x&quot;&gt; &amp;amp; &apos;q&apos;",
        "caf&eacute; &euro;5 &copy; &Uuml;ber",
        "&#233;&#xE9;&#XE9; &#8364; &#x1F600; &#38;",
        u8"plain text, ünïcode & no reference",
    };
    std::vector<std::vector<std::string>> req;
    for (const std::string& t : texts) req.push_back({"unescape", "utf-8", t});
    const std::vector<std::string> ref = python(req);
    ASSERT_EQ(ref.size(), req.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        LvString s = utf8String(texts[i]);
        s.entityDecode();
        EXPECT_EQ(std::string(s.getUtf8()), ref[i]) << texts[i];
    }
    // Unlike in HTML, a non-breaking space becomes a plain one.
    LvString nbsp = utf8String("a&nbsp;b");
    nbsp.entityDecode();
    EXPECT_STREQ(nbsp.getUtf8(), "a b");
}

TEST_F(LvStringTest, AppendRandomGivesTheLengthInTheAlphabet) {
    struct Case {
        const char* encoding;
        int n;
        size_t length;
        const char* alphabet;
    };
    // The count is in random bytes and the length in characters after encoding. Hex doubles it, 16
    // to 32; base64 fills groups of four, so 10 bytes give 16 with padding; base64url leaves the
    // padding off, so 80 bits at 6 a character give 14.
    const Case cases[] = {
        {"hex", 16, 32, "0123456789ABCDEF"},
        {"base64", 10, 16, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="},
        {"base64url", 10, 14, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"},
        {"hexlower", 3, 6, "0123456789abcdef"},
    };
    for (const Case& c : cases) {
        LvString s = utf8String("id:");
        EXPECT_TRUE(s.appendRandom(c.n, c.encoding)) << c.encoding;
        const std::string text = s.getUtf8();
        ASSERT_EQ(text.substr(0, 3), "id:") << c.encoding;
        const std::string added = text.substr(3);
        EXPECT_EQ(added.size(), c.length) << c.encoding;
        EXPECT_EQ(added.find_first_not_of(c.alphabet), std::string::npos) << c.encoding << ": " << added;
        // A second draw has to differ. The shortest case has 3 bytes, so two uniform draws agree
        // by chance once in 16,777,216 runs; a case with fewer bytes would make this check fail
        // now and then.
        LvString again = utf8String("id:");
        again.appendRandom(c.n, c.encoding);
        EXPECT_NE(std::string(again.getUtf8()), text) << c.encoding;
    }
    LvString s = utf8String("keep");
    // Just the unknown encoding is reported as a failure. A count of zero or below succeeds and
    // adds nothing, and after all three calls the text is as it was.
    EXPECT_FALSE(s.appendRandom(8, "no-such-encoding"));
    EXPECT_TRUE(s.appendRandom(0, "hex"));
    EXPECT_TRUE(s.appendRandom(-4, "hex"));
    EXPECT_STREQ(s.getUtf8(), "keep");
}

TEST_F(LvStringTest, FourByteUtf8SwitchRewritesOnlyGetUtf8) {
    LvString s = utf8String(u8"\U0001F600");
    // With the switch off, U+1F600 is written as its surrogates D83D and DE00, each as three bytes
    // of its own, ED A0 BD and ED B8 80. That makes six bytes in place of four, and the size asked
    // for next must agree with it.
    g_allow_4byte_utf8 = false;
    EXPECT_EQ(std::string(s.getUtf8()), "\xED\xA0\xBD\xED\xB8\x80");  // python: surrogatepass
    EXPECT_EQ(s.getSizeUtf8(), 6);
    g_allow_4byte_utf8 = true;
    // A new string is used after the switch is turned on again, so the test says nothing about
    // whether the form already produced for s is rewritten.
    LvString t = utf8String(u8"\U0001F600");
    EXPECT_EQ(t.getSizeUtf8(), 4);
    EXPECT_STREQ(t.getString(), u8"\U0001F600");
}

TEST_F(LvStringTest, CaseMappingMatchesPython) {
    // Words whose full case mapping in python equals the simple mapping.
    const std::vector<std::string> words = {u8"École Élève", u8"ΑΛΦΑ βήτα", u8"Москва Київ", "MiXeD 123",
                                            u8"Ærøskøbing ÿ"};
    // The "-" fills the charset field, which the case operations ignore. New words must avoid
    // letters whose full mapping changes the length: python turns ß into "SS". The ÿ is a useful
    // one, as its capital U+0178 lies outside Latin-1.
    std::vector<std::vector<std::string>> req;
    for (const std::string& w : words) {
        req.push_back({"upper", "-", w});
        req.push_back({"lower", "-", w});
    }
    const std::vector<std::string> ref = python(req);
    ASSERT_EQ(ref.size(), req.size());
    for (size_t i = 0; i < words.size(); ++i) {
        LvString up = utf8String(words[i]);
        up.toUpperCase();
        EXPECT_EQ(std::string(up.getUtf8()), ref[2 * i]) << words[i];
        LvString low = utf8String(words[i]);
        low.toLowerCase();
        EXPECT_EQ(std::string(low.getUtf8()), ref[2 * i + 1]) << words[i];
        // The mapped forms are also compared with each other ignoring case, so the comparison and
        // the mapping have to agree on the same letters.
        EXPECT_TRUE(up.equalsIgnoreCaseStr(low)) << words[i];
        EXPECT_TRUE(low.equalsIgnoreCase(ref[2 * i].c_str())) << words[i];
    }
    // The byte mapping of an ANSI text held as ANSI.
    LvString ansi;
    // The flag and the setter both make this an ANSI text. In 1252 the byte E9 maps to C9, while a
    // C9 already present stays as it is.
    ansi.put_Utf8(false);
    ansi.setStringAnsi("caf\xE9 \xC9t\xE9");
    ansi.toUpperCase();
    EXPECT_STREQ(ansi.getUtf8(), u8"CAFÉ ÉTÉ");
}

TEST_F(LvStringTest, CaseInsensitiveComparisonAndReplacement) {
    LvString s = utf8String(u8"école");
    EXPECT_TRUE(s.equalsIgnoreCase(u8"ÉCOLE"));
    // Folding concerns case and not accents, so é differs from e. The comparison covers the whole
    // text, so a longer argument with the same beginning is not equal either.
    EXPECT_FALSE(s.equalsIgnoreCase("ecole"));
    EXPECT_FALSE(s.equalsIgnoreCase(u8"ÉCOLES"));

    LvString r = utf8String(u8"éÉ-É");
    EXPECT_EQ(r.replaceAllOccurancesNoCase(u8"É", "e"), 3);
    EXPECT_STREQ(r.getUtf8(), "ee-e");
    LvString a = utf8String("Content-Type: TEXT; content-type");
    EXPECT_EQ(a.replaceAllOccurancesNoCase("CONTENT-type", "X"), 2);
    EXPECT_STREQ(a.getUtf8(), "X: TEXT; X");
    EXPECT_TRUE(a.replaceFirstOccuranceNoCase("text", "html"));
    EXPECT_STREQ(a.getUtf8(), "X: html; X");

    // The ANSI-form fold takes E0-FE as the capitals 20 below them.
    LvString b = utf8String(u8"Crème brûlée");
    EXPECT_TRUE(b.containsSubstringNoCase(u8"CRÈME"));
    EXPECT_TRUE(b.containsSubstringNoCaseW(L"BRÛLÉE"));
    // An empty pattern is not found here, although the case-sensitive containsSubstring reports it
    // as found.
    EXPECT_FALSE(b.containsSubstringNoCase(""));
    EXPECT_TRUE(b.matchesNoCase(u8"cRè*E"));
    EXPECT_FALSE(b.matchesNoCase(u8"crÈ*e"));  // only ASCII letters fold
    EXPECT_FALSE(b.matches("cr*E"));
}

// The edge cases of each editing and reading member on a given text.
TEST_F(LvStringTest, EditsAndReadsTable) {
    struct Case {
        const char* name;
        const char* text;
        // Each operation returns what it saw as one string, often a return value followed by the
        // resulting text, so a single comparison covers both. The lambdas capture the two helpers
        // below by reference, which holds because the table lives in the same function.
        std::function<std::string(LvString&)> op;
        std::string expected;
    };
    auto text = [](LvString& s) { return std::string(s.getUtf8()); };
    // The members that return a pointer hand over a new object that the caller must delete. The
    // helper copies the text before deleting, and shows a null result as "<null>" so that it can
    // be told from an empty one.
    auto owned = [](LvString* p) {
        std::string r = p ? std::string(p->getUtf8()) : "<null>";
        delete p;
        return r;
    };
    const std::vector<Case> cases = {
        {"substring negative start", "abcdef", [&](LvString& s) { return owned(s.substring(-5, 2)); }, "ab"},
        {"substring past end", "abcdef", [&](LvString& s) { return owned(s.substring(10, 2)); }, ""},
        {"substring rest", "abcdef", [&](LvString& s) { return owned(s.substring(2, -1)); }, "cdef"},
        {"substring of a pair", u8"a\U0001F600b", [&](LvString& s) { return owned(s.substring(1, 2)); },
         u8"\U0001F600"},
        {"getChar", "abc", [&](LvString& s) { return owned(s.getChar(2)); }, "c"},
        {"shorten past length", "abcdef",
         [&](LvString& s) {
             // A count beyond the length empties the text, while a negative one, in the next case,
             // leaves it alone.
             s.shorten(100);
             return text(s);
         },
         ""},
        {"shorten negative", "abcdef",
         [&](LvString& s) {
             s.shorten(-1);
             return text(s);
         },
         "abcdef"},
        {"shorten units", u8"ab\U0001F600",
         [&](LvString& s) {
             // The count is in UTF-16 units, so 2 removes exactly the one emoji, which is a
             // surrogate pair.
             s.shorten(2);
             return text(s);
         },
         "ab"},
        {"removeChunk to end", "abcdef",
         [&](LvString& s) {
             s.removeChunk(4, 100);
             return text(s);
         },
         "abcd"},
        {"removeChunk zero", "abcdef",
         [&](LvString& s) {
             s.removeChunk(1, 0);
             return text(s);
         },
         "abcdef"},
        {"removeChunk middle", u8"añbc",
         [&](LvString& s) {
             // Positions are characters and not UTF-8 bytes. The chunk is ñ and b; counted in
             // bytes it would be the two bytes of ñ alone and leave "abc".
             s.removeChunk(1, 2);
             return text(s);
         },
         "ac"},
        {"charAt", "abc",
         [](LvString& s) {
             return std::to_string(s.charAt(-1)) + "," + std::to_string(s.charAt(3)) + "," +
                    std::to_string(s.charAt(1));
         },
         "0,0,98"},
        {"charAtU", u8"a\U0001F600b",
         [](LvString& s) {
             // The index counts whole code points, so the emoji at 1 comes back as 128512 and the
             // b follows at 2, not 3. An index past the end gives 0.
             return std::to_string(s.charAtU(1)) + "," + std::to_string(s.charAtU(2)) + "," +
                    std::to_string(s.charAtU(3));
         },
         "128512,98,0"},
        {"lastChar", "xyz", [](LvString& s) { return std::to_string(s.lastChar()); }, "122"},
        {"indexOf counts characters", u8"é😀cd",
         [](LvString& s) {
             // The emoji counts once here, which puts "cd" at 2; in UTF-16 units it would be at 3
             // and in UTF-8 bytes at 6.
             return std::to_string(s.indexOf("cd")) + "," + std::to_string(s.indexOf("")) + "," +
                    std::to_string(s.indexOf("zz"));
         },
         "2,0,-1"},
        {"getDelimited", "a;k=v;z",
         [&](LvString& s) {
             // The first two arguments are found one after the other and the result runs up to the
             // third. An empty second is skipped and an empty third means to the end of the text.
             // A first argument that is not found gives null.
             return owned(s.getDelimited("k=", "", ";")) + "|" + owned(s.getDelimited("q=", "", ";")) + "|" +
                    owned(s.getDelimited(";", "=", ""));
         },
         "v|<null>|v;z"},
        {"replaceAllOccurancesBetween", "x<b>x</b>x",
         [&](LvString& s) {
             // The x before the first mark and the one after the second stay; just the one between
             // them is replaced and counted.
             int n = s.replaceAllOccurancesBetween("<b>", "</b>", "x", "y");
             return std::to_string(n) + ":" + text(s);
         },
         "1:x<b>y</b>x"},
        {"removeDelimited", "a[1]b[2]c",
         [&](LvString& s) {
             s.removeDelimited("[", "]", true);
             return text(s);
         },
         "abc"},
        {"removeDelimited without end", "a[1]b[2c",
         [&](LvString& s) {
             // The complete pair is removed together with its marks, but an opening mark without a
             // closing one leaves the rest of the text alone.
             s.removeDelimited("[", "]", true);
             return text(s);
         },
         "ab[2c"},
        {"appendHexData 16 bytes", "",
         [](LvString& s) {
             unsigned char b[16] = {0xAB};
             // Sixteen bytes make 32 digits, which leaves seven other characters, one fewer than
             // the eight groups of two bytes. A single group, in the next case, does end with a
             // space.
             s.appendHexData(b, 16);
             return std::to_string(strlen(s.getUtf8()));
         },
         "39"},
        {"appendHexData 2 bytes", "",
         [&](LvString& s) {
             unsigned char b[2] = {0x0F, 0xA0};
             s.appendHexData(b, 2);
             return text(s);
         },
         "0FA0 "},
        {"replaceAllOccurances null removes", "a-b-c",
         [&](LvString& s) {
             int n = s.replaceAllOccurances("-", nullptr);
             return std::to_string(n) + text(s);
         },
         "2abc"},
        {"replaceFirstOccurance", "a-b-c",
         [&](LvString& s) {
             bool r = s.replaceFirstOccurance("-", "+");
             return std::to_string(r) + text(s);
         },
         "1a+b-c"},
        {"replaceChar", u8"naïve",
         [&](LvString& s) {
             s.replaceCharU(L'ï', L'i');
             return text(s);
         },
         "naive"},
        {"removeCharOccurances", "a,b,,c",
         [&](LvString& s) {
             s.removeCharOccurances(',');
             return text(s);
         },
         "abc"},
        {"chopAtFirstChar", u8"été=1",
         [&](LvString& s) {
             s.chopAtFirstChar('=');
             return text(s);
         },
         u8"été"},
        {"chopAtStr", "key: value",
         [&](LvString& s) {
             s.chopAtStr(": ");
             return text(s);
         },
         "key"},
        {"trim", " \t a b \r\n",
         [&](LvString& s) {
             // This trim takes off spaces and tabs but not line ends, so the blank before the CR
             // LF is not at the end and stays too. The trim2 case below removes both.
             s.trim();
             return text(s);
         },
         "a b \r\n"},
        {"trim2", " \t a b \r\n",
         [&](LvString& s) {
             s.trim2();
             return text(s);
         },
         "a b"},
        {"trimInsideSpaces", " a\t\tb\r\nc ",
         [&](LvString& s) {
             // Each run of white space, line ends included, shrinks to one space. Those at either
             // end are shortened as well but not removed.
             s.trimInsideSpaces();
             return text(s);
         },
         " a b c "},
        {"toCRLF", "a\nb\rc\r\nd",
         [&](LvString& s) {
             // A lone LF and a lone CR both become CR LF, and an existing CR LF is not doubled.
             // The opposite call in the next case is narrower: it rewrites CR LF and leaves a lone
             // CR.
             s.toCRLF();
             return text(s);
         },
         "a\r\nb\r\nc\r\nd"},
        {"toLF", "a\r\nb\rc",
         [&](LvString& s) {
             s.toLF();
             return text(s);
         },
         "a\nb\rc"},
        {"prepend", "tail",
         [&](LvString& s) {
             // The argument starts with a UTF-8 byte-order mark, which is dropped so that it does
             // not end up inside the text.
             s.prepend(u8"\xEF\xBB\xBFhead-");
             return text(s);
         },
         "head-tail"},
        {"appendN", "",
         [&](LvString& s) {
             s.appendN("abcdef", 3);
             s.appendNU(L"xyz", 2);
             return text(s);
         },
         "abcxy"},
        {"appendStr self", "ab",
         [&](LvString& s) {
             // Source and target are the same object, so the append has to cope with its source
             // growing or moving while it is being copied.
             s.appendStr(s);
             return text(s);
         },
         "abab"},
        {"intValue", " \t-42abc", [](LvString& s) { return std::to_string(s.intValue()); }, "-42"},
        {"doubleValue", "2.5", [](LvString& s) { return std::to_string(s.doubleValue()); }, "2.500000"},
        {"encodeXMLSpecial", "a<b & &amp; &#65;",
         [&](LvString& s) {
             // An ampersand that already starts a reference is left alone, so text that is partly
             // encoded is not encoded twice. The decoder in the next case turns back "&lt;",
             // "&gt;" and "&amp;" but keeps "&quot;".
             s.encodeXMLSpecial();
             return text(s);
         },
         "a&lt;b &amp; &amp; &#65;"},
        {"decodeXMLSpecial", "&lt;&gt;&amp;&quot;",
         [&](LvString& s) {
             s.decodeXMLSpecial();
             return text(s);
         },
         "<>&&quot;"},
        {"obfuscate round trip", u8"pässword 1",
         [&](LvString& s) {
             s.obfuscate();
             const std::string hidden = text(s);
             s.unobfuscate();
             // The leading 1 states that the hidden form was neither empty nor the original text;
             // without it, a pair of calls that did nothing would pass.
             return std::to_string(hidden != u8"pässword 1" && !hidden.empty()) + text(s);
         },
         u8"1pässword 1"},
        {"obfuscate empty", "",
         [&](LvString& s) {
             s.obfuscate();
             s.unobfuscate();
             return text(s);
         },
         ""},
        {"entityEncode", u8"<é>",
         [&](LvString& s) {
             s.entityEncode();
             return text(s);
         },
         "&lt;&eacute;&gt;"},
        {"compareStr", "abc",
         [](LvString& s) {
             LvString b("abd"), c("ab");
             return std::to_string(s.compareStr(b)) + std::to_string(s.compareStr(c));
         },
         "-11"},
        {"containsAnyOf", u8"x€y",
         [](LvString& s) { return std::to_string(s.containsAnyOf(u8"a€")) + std::to_string(s.containsAnyOf("ab")); },
         "10"},
        {"matches", "report-2024.txt",
         [](LvString& s) {
             // A pattern has to cover the whole text, so "*2024" fails on the ".txt" that follows,
             // and a doubled star acts like one.
             return std::to_string(s.matches("report*.txt")) + std::to_string(s.matches("*2024")) +
                    std::to_string(s.matches("**"));
         },
         "101"},
    };
    for (const Case& c : cases) {
        LvString s = utf8String(c.text);
        EXPECT_EQ(c.op(s), c.expected) << c.name;
    }
}

// Null arguments, in UTF-8 mode and in ANSI mode, where the rules differ.
TEST_F(LvStringTest, NullArgumentsTable) {
    struct Case {
        const char* name;
        std::function<int(LvString&)> op;
        // The columns are the results on an empty string and on "text" in both modes. A null
        // pattern counts as not found in UTF-8 mode, whereas in ANSI mode indexOf and
        // containsSubstring treat it like an empty one and give 0 and 1.
        int onEmptyUtf8, onTextUtf8, onTextAnsi;
    };
    const std::vector<Case> cases = {
        {"equals", [](LvString& s) { return (int)s.equals(nullptr); }, 1, 0, 0},
        {"equalsIgnoreCase", [](LvString& s) { return (int)s.equalsIgnoreCase(nullptr); }, 1, 0, 0},
        {"equalsW", [](LvString& s) { return (int)s.equalsW(nullptr); }, 1, 0, 0},
        {"beginsWith", [](LvString& s) { return (int)s.beginsWith(nullptr); }, 0, 0, 0},
        {"endsWith", [](LvString& s) { return (int)s.endsWith(nullptr); }, 1, 1, 1},
        {"indexOf", [](LvString& s) { return s.indexOf(nullptr); }, -1, -1, 0},
        {"indexOfW", [](LvString& s) { return s.indexOfW(nullptr); }, -1, -1, -1},
        {"containsSubstring", [](LvString& s) { return (int)s.containsSubstring(nullptr); }, 0, 0, 1},
        {"containsSubstringNoCase", [](LvString& s) { return (int)s.containsSubstringNoCase(nullptr); }, 0, 0, 0},
        {"containsAnyOf", [](LvString& s) { return (int)s.containsAnyOf(nullptr); }, 0, 0, 0},
        {"matches", [](LvString& s) { return (int)s.matches(nullptr); }, 0, 0, 0},
        {"replaceAllOccurances", [](LvString& s) { return s.replaceAllOccurances(nullptr, "x"); }, 0, 0, 0},
        {"replaceFirstOccurance", [](LvString& s) { return (int)s.replaceFirstOccurance(nullptr, "x"); }, 0, 0, 0},
        {"replaceAllOccurancesBetween",
         [](LvString& s) { return s.replaceAllOccurancesBetween("t", nullptr, "e", "x"); }, 0, 0, 0},
        {"setString leaves empty",
         [](LvString& s) {
             s.setString(nullptr);
             return (int)s.isEmpty();
         },
         1, 1, 1},
        {"append changes nothing",
         [](LvString& s) {
             s.append(nullptr);
             s.appendU(nullptr);
             s.prepend(nullptr);
             return s.getNumChars();
         },
         0, 4, 4},
    };
    for (const Case& c : cases) {
        // Each call gets a string of its own because some operations change it. The ANSI one is
        // built as UTF-8 and switched afterwards, which keeps the text and changes just how
        // arguments are read.
        LvString empty = utf8String("");
        EXPECT_EQ(c.op(empty), c.onEmptyUtf8) << c.name << " on empty";
        LvString text = utf8String("text");
        EXPECT_EQ(c.op(text), c.onTextUtf8) << c.name << " in UTF-8 mode";
        LvString ansi = utf8String("text");
        ansi.put_Utf8(false);
        EXPECT_EQ(c.op(ansi), c.onTextAnsi) << c.name << " in ANSI mode";
    }
    LvString s = utf8String("abc");
    // An empty argument differs from a null one: beginsWith and containsSubstring are true for ""
    // but false for null in this mode.
    EXPECT_TRUE(s.beginsWith(""));
    EXPECT_TRUE(s.endsWith(""));
    EXPECT_TRUE(s.containsSubstring(""));
}

TEST_F(LvStringTest, AnsiModeReadsAndWritesTheAnsiCodePage) {
    LvString s;
    s.put_Utf8(false);
    s.setString("Gr\xFC\xDF");  // "Grüß" in Windows-1252
    EXPECT_STREQ(s.getUtf8(), u8"Grüß");
    EXPECT_STREQ(s.getString(), "Gr\xFC\xDF");
    EXPECT_TRUE(s.equals("Gr\xFC\xDF"));
    EXPECT_TRUE(s.equalsIgnoreCase("GR\xFC\xDF"));
    EXPECT_FALSE(s.equalsIgnoreCase("GR\xDC\xDF"));  // the C library folds ASCII only
    // The bytes of the argument are read in the code page, and the position counts characters, so
    // ß is at 3, although it starts at byte 4 of the UTF-8 form.
    EXPECT_EQ(s.indexOf("\xDF"), 3);
    EXPECT_EQ(s.countCharOccurances('\xFC'), 1);
    s.append(" \x80");
    EXPECT_STREQ(s.getUtf8(), u8"Grüß €");
    EXPECT_EQ(s.replaceAllOccurances("\x80", "EUR"), 1);
    EXPECT_STREQ(s.getAnsi(), "Gr\xFC\xDF EUR");
    // Switching the flag does not touch the text; getString hands out the same characters in the
    // other encoding from here on.
    s.put_Utf8(true);
    EXPECT_STREQ(s.getString(), u8"Grüß EUR");
}

TEST_F(LvStringTest, WidePointerSurvivesReads) {
    LvString s = utf8String(u8"wide \U0001F600 text");
    // The pointer belongs to the string. The reads below may build other forms of the text, but
    // must not free or overwrite this one, which the last line checks against a copy taken at the
    // start.
    const wchar_t* wide = s.getUnicode();
    const std::wstring before(wide);
    EXPECT_EQ(s.getNumChars(), 12);
    // The size is in UTF-16 bytes on every platform, 12 units of two, even where wchar_t has four
    // bytes.
    EXPECT_EQ(s.getSizeUnicode(), 24);
    delete s.substring(1, 3);
    EXPECT_EQ(s.charAtU(5), 0x1F600);
    EXPECT_EQ(s.indexOf("text"), 7);
    EXPECT_TRUE(s.containsAnyOf("x"));
    EXPECT_EQ(s.get_NumAscii(), 10);
    EXPECT_EQ(std::wstring(wide), before);
}

TEST_F(LvStringTest, ScriptCounts) {
    LvString s = utf8String(u8"ab Δλ Жжж אב ب ไ 日本 한 カ é ő");
    EXPECT_EQ(s.get_NumGreek(), 2);
    EXPECT_EQ(s.get_NumCyrillic(), 3);
    EXPECT_EQ(s.get_NumHebrew(), 2);
    EXPECT_EQ(s.get_NumArabic(), 1);
    EXPECT_EQ(s.get_NumThai(), 1);
    EXPECT_EQ(s.get_NumKorean(), 1);
    // The é is the one counted as Latin and the ő as Central European; the letters a and b count
    // as ASCII and in neither of these.
    EXPECT_EQ(s.get_NumLatin(), 1);
    EXPECT_EQ(s.get_NumCentralEuro(), 1);
    // The characters 日 and 本 are used in both languages, so the test fixes just the sum with カ and
    // leaves open which count they go to.
    EXPECT_GE(s.get_NumJapanese() + s.get_NumChinese(), 3);
    EXPECT_EQ(s.get_NumAscii(), 2 + 10);  // the letters and the spaces
}

// RFC 822 dates against python's email.utils under a zone with a
// half-hour offset, set for the process and for python alike.
TEST_F(LvStringTest, Rfc822DatesMatchPython) {
    const char* savedTz = getenv("TZ");
    // The value is copied because setenv may overwrite or free the memory getenv pointed to. The
    // pointer is used afterwards only to tell whether the variable was set at all.
    const std::string saved = savedTz ? savedTz : "";
    // India as a POSIX rule, which needs no zone database (Windows has none).
    setenv("TZ", "IST-5:30", 1);
    tzset();
    std::string expected;
    const bool ran = lvtest::runTool(
        "TZ=IST-5:30 python3 -c \"import email.utils as u, datetime as d\n"
        "print(u.format_datetime(d.datetime(2024,3,5,14,7,9).astimezone()))\n"
        "print(u.format_datetime(d.datetime(2024,3,5,14,7,9,tzinfo=d.timezone.utc), usegmt=True))\n"
        "print(u.format_datetime(d.datetime.now().astimezone())[:-15])\"",
        "", expected);

    // The fields are year, month, day of the week, day, hour, minute, second and millisecond. The
    // 2 is Tuesday, counted from Sunday as 0, and has to fit 5 March 2024, since the weekday is
    // part of the printed date.
    SYSTEMTIME t = {2024, 3, 2, 5, 14, 7, 9, 0};
#ifndef _WIN32
    // The Windows structure has no such field, so it is set just where the platform layer supplies
    // its own.
    t.dst = -1;
#endif
    LvString s = utf8String("");
    s.appendDateRfc822(t);
    s.appendUtf8("\n");
    s.appendDateRfc822Gmt(t);
    s.appendUtf8("\n");
    s.appendCurrentDateRfc822();
    const std::string got = s.getUtf8();
    LvString_appendDateRfc822(nullptr, &t);
    LvString_appendDateRfc822(&s, nullptr);  // a null record changes nothing
    EXPECT_EQ(std::string(s.getUtf8()), got);

    // The zone is put back before the first ASSERT below, because a failing ASSERT leaves the
    // function and the changed zone would then reach later tests.
    if (savedTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    ASSERT_TRUE(ran);
    // The current time is compared up to the day; the minute may turn.
    const size_t day = expected.rfind('\n', expected.size() - 2) + 1;
    // The variable day is where the third line starts; its search begins before the final newline,
    // which would otherwise be the one found. Everything before it, the two fixed dates, must
    // match exactly.
    EXPECT_EQ(got.substr(0, day), expected.substr(0, day));
    EXPECT_EQ(got.substr(day, expected.size() - 1 - day), expected.substr(day, expected.size() - 1 - day));
    // Python cut 15 characters off the current date, a space, the eight of the time, a space and
    // the five of the offset. The library's text has these but lacks the final newline that print
    // added.
    EXPECT_EQ(got.size(), expected.size() - 1 + 15);
}

TEST_F(LvStringTest, SaveToFileWritesTheCharset) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string text = u8"Grüße € ok";
    const std::string utf16 = iconvFromUtf8(text, "UTF-16LE");
    ASSERT_FALSE(utf16.empty());
    // The charset name also decides about the mark: the "bom-" names write one and the plain names
    // do not. Null and "Ansi" mean the ANSI code page, and an unknown name falls back to UTF-8.
    // The euro sign tells 1252, where it is 80, from ISO-8859-15, where it is A4.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {nullptr, iconvFromUtf8(text, "CP1252")},
        {"Ansi", iconvFromUtf8(text, "CP1252")},
        {"utf-8", text},
        {"bom-utf-8", "\xEF\xBB\xBF" + text},
        {"utf-16", utf16},
        {"bom-utf-16", "\xFF\xFE" + utf16},
        {"iso-8859-15", iconvFromUtf8(text, "ISO-8859-15")},
        {"no-such-charset", text},
    };
    LvString s = utf8String(text);
    for (const auto& [charset, expected] : cases) {
        // The same file is written each time, so a save must replace the old content: the 10 bytes
        // of ISO-8859-15 follow 22 bytes of UTF-16 with its mark, and any remainder would show.
        EXPECT_TRUE(s.saveToFile(dir.file("t.txt").c_str(), charset)) << (charset ? charset : "null");
        EXPECT_EQ(dir.read("t.txt"), expected) << (charset ? charset : "null");
    }
    // Paths: ANSI bytes in ANSI mode, and a wide path whatever the flag.
    s.put_Utf8(false);
    // The E9 in the path is read in code page 1252. Reading the file back under its UTF-8 name
    // shows that the name was converted and not passed on byte by byte.
    EXPECT_TRUE(s.saveToFile((dir.path() + "/caf\xE9.txt").c_str(), "utf-8"));
    EXPECT_EQ(dir.read(u8"café.txt"), text);
    // The directory is widened one char at a time, which is right for an ASCII path. The two calls
    // also need path() to refer to the same string, since both iterators must belong to one
    // object.
    const std::wstring wide = std::wstring(dir.path().begin(), dir.path().end()) + L"/\u65E5\u672C.txt";
    EXPECT_TRUE(s.saveToFileW(wide.c_str(), L"utf-8"));
    EXPECT_EQ(dir.read(u8"日本.txt"), text);
    EXPECT_FALSE(s.saveToFile("", "utf-8"));
    // Missing directories are not created; the save reports failure.
    EXPECT_FALSE(s.saveToFile((dir.path() + "/missing/dir/x.txt").c_str(), "utf-8"));
    EXPECT_EQ(LvString_saveToFile(nullptr, dir.file("n.txt").c_str(), "utf-8"), 0);
}

TEST_F(LvStringTest, LoadFileReadsTheCharsetOrTheMarks) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string text = u8"Привет, héllo";
    struct Case {
        const char* name;
        std::string bytes;
        const char* charset;
        std::string expected;
    };
    // A byte-order mark outranks the named charset and does not become part of the text. Without a
    // mark or a charset, zero bytes in the even places are taken as big-endian UTF-16; that case
    // gives its length explicitly because the literal contains zeros.
    const std::vector<Case> cases = {
        {"koi8-r", iconvFromUtf8(u8"Привет", "KOI8-R"), "koi8-r", u8"Привет"},
        {"utf-16le mark beats charset", "\xFF\xFE" + iconvFromUtf8(text, "UTF-16LE"), "iso-8859-1", text},
        {"utf-16be mark", "\xFE\xFF" + iconvFromUtf8(text, "UTF-16BE"), "utf-8", text},
        {"utf-8 mark", "\xEF\xBB\xBF" + text, "windows-1252", text},
        {"zero pattern", std::string("\0A\0B\0C\0D", 8), nullptr, "ABCD"},
        {"ansi when null", "caf\xE9", nullptr, u8"café"},
        {"ansi when unknown", "caf\xE9", "no-such-charset", u8"café"},
        {"utf-8", text, "utf-8", text},
        {"empty", "", "utf-8", ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(dir.write("in.txt", c.bytes));
        // The old text must be gone after each load, also after loading an empty file, which
        // counts as a success.
        LvString s = utf8String("old");
        EXPECT_TRUE(s.loadFile(dir.file("in.txt").c_str(), c.charset)) << c.name;
        EXPECT_EQ(std::string(s.getUtf8()), c.expected) << c.name;
    }
    // Text in the ANSI code page is kept as ANSI: characters count as bytes.
    ASSERT_TRUE(dir.write("in.txt", "caf\xE9"));
    LvString ansi = utf8String("");
    ASSERT_TRUE(ansi.loadFile(dir.file("in.txt").c_str(), "ansi"));
    EXPECT_EQ(ansi.getNumChars(), 4);
    // Wide paths are Unicode; a missing file leaves the text as it was.
    ASSERT_TRUE(dir.write(u8"Ж.txt", "wide"));
    const std::wstring wide = std::wstring(dir.path().begin(), dir.path().end()) + L"/\u0416.txt";
    EXPECT_TRUE(ansi.loadFileW(wide.c_str(), L"utf-8"));
    EXPECT_STREQ(ansi.getUtf8(), "wide");
    // The text from the load before is still there, so a caller may keep using the string after a
    // failed load.
    EXPECT_FALSE(ansi.loadFile(dir.file("missing.txt").c_str(), "utf-8"));
    EXPECT_STREQ(ansi.getUtf8(), "wide");
    EXPECT_EQ(LvString_loadFile(nullptr, dir.file("in.txt").c_str(), "utf-8"), 0);
}

TEST_F(LvStringTest, SecureClearAndCopies) {
    LvString s = utf8String("secret");
    EXPECT_FALSE(s.get_SecureClear());
    s.put_SecureClear(true);
    EXPECT_TRUE(s.get_SecureClear());
    LvString* c = s.clone();
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->getUtf8(), "secret");
    delete c;

    LvString other("x");
    other.put_Utf8(false);
    other = s;
    EXPECT_FALSE(other.get_Utf8());  // assignment keeps this object's flag
    EXPECT_STREQ(other.getUtf8(), "secret");
    // The assignment goes by the argument's type: an int is written in decimal, a bool as a word,
    // and a char is one ANSI byte, so E9 becomes é.
    other = 42;
    EXPECT_STREQ(other.getUtf8(), "42");
    other = true;
    EXPECT_STREQ(other.getUtf8(), "true");
    other = '\xE9';
    EXPECT_STREQ(other.getUtf8(), u8"é");
    other.setStr(s);
    EXPECT_TRUE(other.equalsStr(s));
    s.clear();
    EXPECT_TRUE(s.isEmpty());
}

// The C functions: null handles give the neutral values, and a live handle
// reaches the member.
TEST_F(LvStringTest, CFunctionsGuardAndForward) {
    struct Case {
        const char* name;
        std::function<long long(LvString*)> call;
        long long nullValue;
    };
    // This holder is a live object, so in the calls that take two objects the null handle alone
    // explains the result.
    LvString other("x", true);
    // Counts, positions and the comparison answer -1 for a null handle, so it cannot be taken for
    // an empty string or position 0. Yes-or-no functions, charAt, doubleValue and the functions
    // returning pointers give 0 or null.
    const std::vector<Case> cases = {
        {"getNumLatin", [](LvString* h) { return LvString_getNumLatin(h); }, -1},
        {"getNumChars", [](LvString* h) { return LvString_getNumChars(h); }, -1},
        {"getSizeUtf8", [](LvString* h) { return LvString_getSizeUtf8(h); }, -1},
        {"indexOf", [](LvString* h) { return LvString_indexOf(h, "b"); }, -1},
        {"intValue", [](LvString* h) { return LvString_intValue(h); }, -1},
        {"countCharOccurances", [](LvString* h) { return LvString_countCharOccurances(h, 'b'); }, -1},
        {"replaceAllOccurances", [](LvString* h) { return LvString_replaceAllOccurances(h, "q", "r"); }, -1},
        {"compareStr", [&](LvString* h) { return LvString_compareStr(h, &other); }, -1},
        {"removeAll", [&](LvString* h) { return LvString_removeAll(h, &other); }, -1},
        {"equals", [](LvString* h) { return LvString_equals(h, "abc"); }, 0},
        {"isEmpty", [](LvString* h) { return LvString_isEmpty(h); }, 0},
        {"charAt", [](LvString* h) { return LvString_charAt(h, 0); }, 0},
        {"replaceFirst", [&](LvString* h) { return LvString_replaceFirst(h, &other, &other); }, 0},
        {"getString", [](LvString* h) { return (long long)(LvString_getString(h) != nullptr); }, 0},
        {"getEnc", [](LvString* h) { return (long long)(LvString_getEnc(h, "utf-8") != nullptr); }, 0},
        {"doubleValue", [](LvString* h) { return (long long)LvString_doubleValue(h); }, 0},
        {"clone",
         [](LvString* h) {
             // With a null handle the clone is null as well, and it is still passed to the dispose
             // function, which has to accept that.
             LvString* c = LvString_clone(h);
             LvString_DisposeA(c);
             return (long long)(c != nullptr);
         },
         0},
        {"substring",
         [](LvString* h) {
             LvString* c = LvString_substring(h, 0, 1);
             LvString_DisposeA(c);
             return (long long)(c != nullptr);
         },
         0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(nullptr), c.nullValue) << c.name;
    // These functions have no result to compare; the check is that the calls return.
    LvString_clear(nullptr);
    LvString_append(nullptr, "x");
    LvString_appendRandom(nullptr, 4, "hex");
    LvString_qpEncode(nullptr, "utf-8");
    LvString_punyDecode(nullptr);
    LvString_DisposeA(nullptr);

    LvString* h = LvString_CreateA();
    ASSERT_NE(h, nullptr);
    LvString_setStringUtf8(h, "abc");
    EXPECT_EQ(LvString_indexOf(h, "b"), 1);
    EXPECT_EQ(LvString_equals(h, "abc"), 1);
    EXPECT_EQ(LvString_getNumChars(h), 3);
    EXPECT_EQ(LvString_isEmpty(h), 0);
    LvString_appendStr(h, nullptr);       // a null holder changes nothing
    LvString_appendChar(h, 0x100 | 'd');  // the low byte
    EXPECT_STREQ(LvString_getStringUtf8(h), "abcd");
    EXPECT_EQ(LvString_equalsIgnoreCase(h, "ABCD"), 1);
    LvString_replaceChar(h, 'b', 'B');
    // The text is "aBcd" after the replacement above. The part from "a" to "B" goes together with
    // both marks and leaves "cd".
    LvString_removeDelimited(h, "a", "B", 0);
    EXPECT_STREQ(LvString_getStringAnsi(h), "cd");
    LvString_setStringUtf8(h, u8"b\u00fccher d");
    LvString_urlEncode(h, "utf-8");
    EXPECT_STREQ(LvString_getStringUtf8(h), "b%C3%BCcher%20d");
    // From here each call works on the result of the one before. The URL text is decoded again
    // before the quoted-printable step, where the space may stay as it is because it does not end
    // the line.
    LvString_urlDecodeW(h, L"utf-8");
    LvString_qpEncodeW(h, L"utf-8");
    EXPECT_STREQ(LvString_getStringUtf8(h), "b=C3=BCcher d");
    LvString_qpDecode(h, "utf-8");
    LvString_punyEncode(h);
    EXPECT_STREQ(LvString_getStringUtf8(h), "bcher d-n2a");  // python's punycode codec
    LvString_punyDecode(h);
    LvString_urlEncodeW(h, L"utf-8");
    LvString_urlDecode(h, "utf-8");
    // The text contains no "=" by now, so decoding it as quoted-printable changes nothing. The two
    // random bytes then add four hex digits to the 8 characters of "bücher d", which makes 12.
    LvString_qpDecodeW(h, L"utf-8");
    LvString_appendRandom(h, 2, "hex");
    EXPECT_EQ(LvString_getNumChars(h), 12);
    LvString_setStringUtf8(h, "&lt;&#65;");
    LvString_entityDecode(h);
    EXPECT_STREQ(LvString_getStringUtf8(h), "<A");
    LvString_DisposeA(h);
}

}  // namespace

// Every built-in code page against the mapping it was made from, both ways,
// for every code and every BMP unit. The reference mappings come from
// Python's codecs, ICU, glibc's charmaps and Perl's Encode, dumped by
// tests/data/text/codepage_reference.py; the library's deliberate departures
// from them are listed per page and asserted as such.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "table_codec_host.h"
#include "text/CodePageCache.h"
#include "text/TableCodec.h"
#include "TestPaths.h"

namespace {

struct ReferenceMap {
    std::map<uint32_t, uint16_t> decode;  // code -> unit
    std::map<uint16_t, uint32_t> encode;  // unit -> code
};

struct Override {
    char kind;  // 'd': code decodes to unit; 'e': unit encodes to code (0: not at all)
    uint32_t from;
    uint32_t to;
};

struct PageCase {
    int codePage;
    const char* reference;  // ",2": a double-byte page
    std::vector<Override> overrides;
    bool subset;  // only the reference's codes and units are compared
};

const Override kNbsp{'e', 0xA0, 0x20};  // best fit: a no-break space is written as a space
const Override kYen{'e', 0xA5, 0x5C};   // best fit: the yen sign is written as 0x5C
const Override kDelDecode{'d', 0x7F, 0x7F};
const Override kDelEncode{'e', 0x7F, 0x7F};

std::vector<Override> macHebrewAscii() {
    // Encode maps Hebrew's ASCII punctuation only in a right-to-left
    // context; the library keeps 20-7E as ASCII, as Windows does.
    std::vector<Override> v{kDelDecode, kDelEncode};
    for (uint32_t c = 0x20; c < 0x7F; ++c) {
        v.push_back({'d', c, c});
        v.push_back({'e', c, c});
    }
    return v;
}

std::vector<PageCase> pages() {
    std::vector<PageCase> v = {
        {37, "py:cp037", {}, false},
        {437, "py:cp437", {}, false},
        {500, "py:cp500", {}, false},
        {708, "icu:ASMO-708", {}, false},
        {720, "py:cp720", {}, false},
        {737, "py:cp737", {}, false},
        {775, "py:cp775", {}, false},
        {850, "py:cp850", {}, false},
        {852, "py:cp852", {}, false},
        {855, "py:cp855", {}, false},
        {857, "py:cp857", {}, false},
        {858, "py:cp858", {}, false},
        {860, "py:cp860", {}, false},
        {861, "py:cp861", {}, false},
        {862, "py:cp862", {}, false},
        {863, "py:cp863", {}, false},
        // 864 keeps ASCII whole: 0x25 is '%', not the Arabic percent sign.
        {864, "py:cp864", {{'d', 0x25, 0x25}, {'e', 0x25, 0x25}, {'e', 0x66A, 0}}, false},
        {865, "py:cp865", {}, false},
        {866, "py:cp866", {}, false},
        {869, "py:cp869", {}, false},
        {870, "icu:ibm-870_P100-1995", {}, false},
        {874, "py:cp874", {}, false},
        {875, "py:cp875", {}, false},
        {1026, "py:cp1026", {}, false},
        {1047, "icu:ibm-1047_P100-1995", {}, false},
        {1140, "py:cp1140", {}, false},
        {10000, "icu:windows-10000", {}, false},
        {10004, "py:mac_arabic", {}, false},
        {10005, "perl:MacHebrew", macHebrewAscii(), false},
        {10006, "icu:windows-10006", {}, false},
        {10007, "icu:windows-10007", {}, false},
        {10010, "perl:MacRomanian", {kDelDecode, kDelEncode}, false},
        {10017, "glibc:MAC-UK", {}, false},
        {10021, "perl:MacThai", {}, false},
        {10029, "icu:windows-10029", {}, false},
        {10079, "perl:MacIcelandic", {kDelDecode, kDelEncode}, false},
        {10081, "icu:windows-10081", {}, false},
        {10082, "perl:MacCroatian", {kDelDecode, kDelEncode}, false},
        {20105, "glibc:ISO_646.IRV", {}, false},
        {20106, "glibc:DIN_66003", {}, false},
        {20107, "glibc:SEN_850200_B", {}, false},
        {20108, "glibc:NS_4551-1", {}, false},
        {20127, "py:ascii", {kNbsp}, false},
        {20261, "glibc:ISO_6937", {}, false},
        {20269, "glibc:ISO_6937", {}, false},
        {20273, "py:cp273", {}, false},
        {20420, "icu:ibm-420_X120-1999", {}, false},
        {20423, "glibc:IBM423", {}, false},
        {20424, "py:cp424", {}, false},
        {20838, "icu:ibm-838_P100-1995", {}, false},
        {20866, "py:koi8_r", {}, false},
        {20880, "glibc:IBM880", {}, false},
        {20905, "glibc:IBM905", {}, false},
        {21025, "icu:ibm-1025_P100-1995", {}, false},
        {21866, "py:koi8_u", {}, false},
        // 28591 deliberately has the text of 1252 (see Iso88591IsWindows1252).
        {28591, "py:cp1252", {}, false},
        {28592, "py:iso8859_2", {}, false},
        {28593, "py:iso8859_3", {}, false},
        {28594, "py:iso8859_4", {}, false},
        {28595, "py:iso8859_5", {}, false},
        {28596, "py:iso8859_6", {}, false},
        {28597, "py:iso8859_7", {}, false},
        {28598, "py:iso8859_8", {}, false},
        {28599, "py:iso8859_9", {}, false},
        {28600, "py:iso8859_10", {}, false},
        {28601, "py:iso8859_11", {}, false},
        {28603, "py:iso8859_13", {}, false},
        {28605, "py:iso8859_15", {}, false},
        {38598, "py:iso8859_8", {}, false},
        {932, "py:cp932,2", {kNbsp, kYen}, false},
        {936, "icu:windows-936-2000,2", {kNbsp}, false},
        {52936, "icu:windows-936-2000,2", {kNbsp}, false},
        {51936, "icu:windows-936-2000,2", {kNbsp}, false},
        {949, "icu:windows-949-2000,2", {kNbsp}, false},
        {950, "icu:windows-950-2000,2", {kNbsp}, false},
        // EUC-JP follows Windows-932 where JIS X 0208 and Microsoft differ.
        {51932,
         "py:euc_jp,2",
         {{'d', 0xA1C1, 0xFF5E},
          {'d', 0xA1C2, 0x2225},
          {'d', 0xA1DD, 0xFF0D},
          {'d', 0xA1F1, 0xFFE0},
          {'d', 0xA1F2, 0xFFE1},
          {'d', 0xA2CC, 0xFFE2},
          {'e', 0xFF5E, 0xA1C1},
          {'e', 0x2225, 0xA1C2},
          {'e', 0xFF0D, 0xA1DD},
          {'e', 0xFFE0, 0xA1F1},
          {'e', 0xFFE1, 0xA1F2},
          {'e', 0xFFE2, 0xA2CC},
          {'e', 0x301C, 0},
          {'e', 0x2016, 0},
          {'e', 0x2212, 0},
          {'e', 0xA2, 0},
          {'e', 0xA3, 0},
          {'e', 0xAC, 0},
          kNbsp,
          kYen},
         true},
    };
    for (int cp : {1141, 1142, 1143, 1144, 1145, 1146, 1147, 1148, 1149}) v.push_back({cp, nullptr, {}, false});
    for (int cp : {20277, 20278, 20280, 20284, 20285, 20290, 20297, 20871}) v.push_back({cp, nullptr, {}, false});
    for (int cp = 1250; cp <= 1257; ++cp) v.push_back({cp, nullptr, {}, false});
    // Letters 1258 lacks are written as base letter and tone mark.
    v.push_back({1258, "py:cp1258+viet", {}, false});
    return v;
}

// The ICU or Python names of the pages whose names follow a rule.
std::string referenceOf(const PageCase& page) {
    if (page.reference) return page.reference;
    int cp = page.codePage;
    if (cp >= 1250 && cp <= 1258) return "py:cp" + std::to_string(cp);
    if (cp >= 1141 && cp <= 1149) return "icu:ibm-" + std::to_string(cp) + "_P100-1997";
    return "icu:ibm-" + std::to_string(cp - 20000) + "_P100-1995";
}

std::map<std::string, ReferenceMap> loadReferences(const std::set<std::string>& sources) {
    std::string cmd = "/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/text/codepage_reference.py";
    for (const std::string& s : sources) cmd += " '" + s + "'";
    std::map<std::string, ReferenceMap> refs;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return refs;
    char line[256];
    ReferenceMap* current = nullptr;
    while (fgets(line, sizeof line, pipe)) {
        char name[200];
        unsigned a = 0, b = 0;
        if (sscanf(line, "page %199s", name) == 1)
            current = &refs[name];
        else if (current && sscanf(line, "d %x %x", &a, &b) == 2)
            current->decode[a] = uint16_t(b);
        else if (current && sscanf(line, "e %x %x", &a, &b) == 2)
            current->encode[uint16_t(a)] = b;
    }
    pclose(pipe);
    return refs;
}

// Converts one code or one unit at a time through a page. The output
// buffer and the log are kept from one call to the next: a page is millions
// of calls, and an allocation for each would be most of the test's time.
class OneAtATime {
public:
    explicit OneAtATime(int cp) : m_cp(cp) {}

    // The unit one code decodes to alone; -1 when it does not decode to one unit.
    int decode(uint32_t code) {
        unsigned char bytes[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
        const unsigned char* p = code > 0xFF ? bytes : bytes + 1;
        TestCodecHost host;
        m_out.clear();
        if (!TableCodec::convertToUnicodeHC(host, m_cp, p, code > 0xFF ? 2 : 1, m_out, m_log)) return -2;
        if (host.foundErrors || m_out.getSize() != 2) return -1;
        return m_out.getData2()[0] | (m_out.getData2()[1] << 8);
    }

    // The code one unit encodes to alone; -1 when the page cannot write it.
    long encode(uint16_t unit) {
        unsigned char bytes[2] = {static_cast<unsigned char>(unit), static_cast<unsigned char>(unit >> 8)};
        TestCodecHost host;
        host.target = m_cp;
        m_out.clear();
        const bool ok = TableCodec::convertFromUnicodeHC(host, m_cp, bytes, 2, m_out, m_log);
        if (!ok || host.foundErrors) return -1;
        long code = 0;
        for (uint32_t i = 0; i < m_out.getSize(); ++i) code = code * 256 + m_out.getData2()[i];
        return m_out.getSize() >= 1 && m_out.getSize() <= 2 ? code : -3;
    }

private:
    int m_cp;
    DataBuffer m_out;
    LogNull m_log;
};

TEST(CodePageTables, EveryPageBothWaysAgainstItsReference) {
    std::vector<PageCase> all = pages();
    std::set<std::string> sources;
    for (const PageCase& page : all) sources.insert(referenceOf(page));
    std::map<std::string, ReferenceMap> refs = loadReferences(sources);
    ASSERT_EQ(refs.size(), sources.size()) << "reference dump failed (python3, ICU, perl)";

    for (const PageCase& page : all) {
        SCOPED_TRACE("code page " + std::to_string(page.codePage));
        ReferenceMap expect = refs[referenceOf(page)];
        ASSERT_FALSE(expect.decode.empty());
        for (const Override& o : page.overrides) {
            if (o.kind == 'd')
                expect.decode[o.from] = uint16_t(o.to);
            else if (o.to == 0)
                expect.encode.erase(uint16_t(o.from));
            else
                expect.encode[uint16_t(o.from)] = o.to;
        }
        // Where bytes 01-7F are ASCII, ASCII is written as itself even when the
        // reference prefers another byte of the same character (Mac Arabic).
        bool lowerAscii = true;
        for (uint32_t c = 1; c < 0x80; ++c) lowerAscii = lowerAscii && expect.decode.count(c) && expect.decode[c] == c;
        for (uint16_t u = 1; lowerAscii && u < 0x80; ++u) expect.encode[u] = u;
        bool doubleByte = referenceOf(page).find(",2") != std::string::npos;
        std::vector<uint32_t> codes;
        for (uint32_t c = 1; c < 0x100; ++c) codes.push_back(c);
        if (doubleByte) {
            for (uint32_t c = 0x8121; c <= 0xFFFF; ++c)
                if (expect.decode.count(c >> 8) == 0 && (c & 0xFF) >= 0x21) codes.push_back(c);
        }
        OneAtATime codec(page.codePage);
        int mismatches = 0;
        for (uint32_t code : codes) {
            auto it = expect.decode.find(code);
            if (page.subset && it == expect.decode.end()) continue;
            int want = it == expect.decode.end() ? -1 : it->second;
            int got = codec.decode(code);
            if (got != want && ++mismatches <= 5)
                ADD_FAILURE() << std::hex << "decode 0x" << code << ": 0x" << got << ", expected 0x" << want;
        }
        for (uint32_t u = 1; u < 0x10000; ++u) {
            if (u >= 0xD800 && u < 0xE000) continue;
            auto it = expect.encode.find(uint16_t(u));
            if (page.subset && it == expect.encode.end()) continue;
            long want = it == expect.encode.end() ? -1 : long(it->second);
            long got = codec.encode(uint16_t(u));
            if (got != want && ++mismatches <= 10)
                ADD_FAILURE() << std::hex << "encode U+" << u << ": 0x" << got << ", expected 0x" << want;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(CodePageTables, Iso88591IsWindows1252) {
    // Deliberate: 28591 decodes 0x80-0x9F as Windows-1252 does.
    OneAtATime latin1(28591);
    EXPECT_EQ(latin1.decode(0x80), 0x20AC);
    EXPECT_EQ(latin1.decode(0x9F), 0x0178);
    EXPECT_EQ(latin1.decode(0x81), -1);
    EXPECT_EQ(latin1.encode(0x0080), -1);
    EXPECT_EQ(latin1.encode(0x20AC), 0x80);
    for (uint32_t b = 0xA0; b < 0x100; ++b) EXPECT_EQ(latin1.decode(b), int(b));
}

TEST(CodePageTables, PagesWithoutATableFail) {
    for (int cp : {1361, 10001, 20924, 12345}) {
        EXPECT_EQ(CodePageCache::kindOf(cp), CodePageCache::kNoTable) << cp;
        OneAtATime none(cp);
        EXPECT_EQ(none.decode(0x41), -2) << cp;
        EXPECT_EQ(none.encode(0x41), -1) << cp;
    }
}

}  // namespace

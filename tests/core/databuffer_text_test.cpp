#include <gtest/gtest.h>

#include <cstring>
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

DataBuffer bufferOf(const std::string& bytes) {
    DataBuffer db;
    db.append(bytes.data(), (uint32_t)bytes.size());
    return db;
}

TEST(DataBufferText, ObviousCodePages) {
    struct Case {
        std::string bytes;
        int codePage;
    };
    std::string oddZeros(1000, 'a'), manyOddZeros(1000, 'a');
    for (int i = 0; i < 10; ++i) oddZeros[2 * i + 1] = 0;
    for (int i = 0; i < 33; ++i) manyOddZeros[2 * i + 1] = 0;
    const Case cases[] = {
        {fromHex("fffe0000410000"), 12000},
        {fromHex("fffe4100"), 1200},
        {fromHex("fffe"), 1200},
        {fromHex("feff0041"), 1201},
        {fromHex("efbbbf41"), 65001},
        {fromHex("0000feff"), 12001},
        {fromHex("41004200"), 1200},
        {fromHex("00410042"), 1201},
        {fromHex("414243"), -1},
        {fromHex("00"), 1201},
        {"", -1},
        {oddZeros, -1},
        {manyOddZeros, 1200},
        {fromHex("efbbbf"), 65001},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bufferOf(c.bytes).detectObviousCodePage(), c.codePage) << toHex(c.bytes.substr(0, 8));
}

TEST(DataBufferText, ReallyUtf8AndUtf16ToUtf8) {
    // C3 A9 is "é" in UTF-8 and two valid characters in 1252; in US-ASCII
    // it cannot be read, so the bytes must really be UTF-8.
    EXPECT_TRUE(bufferOf("caf\xC3\xA9").isReallyUtf8(20127));
    EXPECT_FALSE(bufferOf("caf\xC3\xA9").isReallyUtf8(1252));
    EXPECT_FALSE(bufferOf("plain").isReallyUtf8(20127));

    DataBuffer utf16 = bufferOf(fromHex("6300e9003dd800de"));
    StringBuffer sb("old");
    DataBuffer db = bufferOf("old");
    EXPECT_TRUE(utf16.cvUnicodeToUtf8(sb));
    EXPECT_TRUE(utf16.cvUnicodeToUtf8_db(db));
    EXPECT_EQ(toHex(sb.getString()), "63c3a9f09f9880");
    EXPECT_EQ(toHex(bytesOf(db)), "63c3a9f09f9880");
    DataBuffer empty;
    EXPECT_TRUE(empty.cvUnicodeToUtf8(sb));
    EXPECT_EQ(sb.getSize(), 0u);
}

TEST(DataBufferText, XmlCharsetOfTheDeclaration) {
    struct Case {
        const char* text;
        bool found;
        const char* name;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", true, "ISO-8859-1"},
        {"<?xml version='1.0' ENCODING = \n 'utf-16'?>", true, "utf-16"},
        {"<?xml version=\"1.0\" encoding=\"\"?>", false, ""},
        {"<?xml version=\"1.0\"?>", false, ""},
        {"<?xml encoding=\"unterminated", false, ""},
    };
    for (const Case& c : cases) {
        StringBuffer sb;
        EXPECT_EQ(DataBuffer::getXmlCharset2(c.text, sb), c.found) << c.text;
        EXPECT_STREQ(sb.getString(), c.name) << c.text;
        DataBuffer db = bufferOf(c.text);
        EXPECT_EQ(db.getXmlCharset(sb), c.found);
        EXPECT_EQ(db.getSize(), strlen(c.text));
    }
}

// Each document in its encoding, against python writing the same text.
TEST(DataBufferText, XmlToUtf8MatchesPython) {
    const std::string body = "<r>caf\xC3\xA9 \xE2\x82\xAC</r>";
    struct Case {
        std::string declaration;
        const char* python;
        bool converted;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "cp1252", true},
        {"<?xml version='1.0' encoding = 'iso-8859-15'?>", "iso8859-15", true},  // blanks around "="
        {"<?xml version=\"1.0\"?>", "utf-16-le", true},                          // zeros at odd offsets
        {"<?xml version=\"1.0\"?>", "utf-16-be", true},
        {"<?xml version=\"1.0\"?>", "utf-32-le", true},
        {"<?xml version=\"1.0\" encoding=\"utf-16\"?>", "utf-8", false},  // no zeros: left alone
        {"<?xml version=\"1.0\" encoding=\"no-such\"?>", "utf-8", false},
    };
    std::vector<lvtest::PythonTranscode> requests;
    for (const Case& c : cases) requests.push_back({"utf-8", "strict", c.python, c.declaration + body});
    std::vector<std::string> encoded = lvtest::pythonTranscode(requests);
    ASSERT_EQ(encoded.size(), requests.size()) << "python3 did not run";
    for (size_t i = 0; i < std::size(cases); ++i) {
        DataBuffer db = bufferOf(encoded[i]);
        LogNull log;
        EXPECT_TRUE(db.convertXmlToUtf8(log));
        EXPECT_EQ(bytesOf(db), cases[i].declaration + body) << cases[i].python;
    }

    DataBuffer marked = bufferOf("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r>\xC3\xA9</r>");
    LogNull log;
    EXPECT_TRUE(marked.convertXmlToUtf8(log));
    EXPECT_EQ(bytesOf(marked), "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r>\xC3\xA9</r>");

    DataBuffer withMark = bufferOf(fromHex("fffe3c007200"));
    EXPECT_TRUE(withMark.convertXmlToUtf8(log));
    EXPECT_EQ(bytesOf(withMark), "<r");

    DataBuffer none;
    EXPECT_FALSE(none.convertXmlToUtf8(log));
}

// Every composition of the table against python's canonical composition.
TEST(DataBufferText, CombiningMarksComposeAsNfc) {
    const struct {
        const char* letters;
        const char* mark;
    } table[] = {
        {"AEIOUaeiou", "\xCC\x80"},   {"AEIOUYaeiouy", "\xCC\x81"}, {"AEIOUaeiou", "\xCC\x82"}, {"ANOano", "\xCC\x83"},
        {"AEIOUYaeiouy", "\xCC\x88"}, {"Aa", "\xCC\x8A"},           {"Cc", "\xCC\xA7"},
    };
    std::string decomposed;
    for (const auto& row : table)
        for (const char* l = row.letters; *l; ++l) decomposed += std::string(1, *l) + row.mark + " ";
    std::string composed;
    ASSERT_TRUE(lvtest::runTool(
        "python3 -c 'import sys, unicodedata; "
        "sys.stdout.buffer.write(unicodedata.normalize(\"NFC\", sys.stdin.buffer.read().decode()).encode())'",
        decomposed, composed));
    DataBuffer db = bufferOf(decomposed);
    db.consumeUtf8CombiningMarks();
    EXPECT_EQ(toHex(bytesOf(db)), toHex(composed));

    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"e\xCC\x81", "\xC3\xA9"},
        {"x\xCC\x81", "x\xCC\x81"},
        {"e\xCC\x81\xCC\x81", "\xC3\xA9\xCC\x81"},
        {"\xCC\x81"
         "e",
         "\xCC\x81"
         "e"},
        {"ab", "ab"},
    };
    for (const Case& c : cases) {
        DataBuffer one = bufferOf(c.in);
        one.consumeUtf8CombiningMarks();
        EXPECT_EQ(toHex(bytesOf(one)), toHex(c.out)) << toHex(c.in);
    }
}

TEST(DataBufferText, TerminalCodesAreStripped) {
    const std::string sizeQuery = fromHex("1b371b5b721b5b3939393b393939481b5b366e1b38");
    const std::string longSequence = "\x1B[" + std::string(20, '1') + "m";
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"\x1B[31mred\x1B[0m", "red"},
        {longSequence + "x", longSequence + "x"},
        {"a" + sizeQuery + "b", "ab"},
        {"a" + sizeQuery.substr(0, 20), "a" + sizeQuery.substr(0, 20)},
        {"\x1B"
         "7plain",
         "\x1B"
         "7plain"},
        {"end\x1B", "end\x1B"},
        {"\x1B[1;32;40mgreen", "green"},
    };
    for (const Case& c : cases) {
        DataBuffer db = bufferOf(c.in);
        db.stripTerminalColorCodes();
        EXPECT_EQ(toHex(bytesOf(db)), toHex(c.out)) << toHex(c.in);
    }
}

TEST(DataBufferText, Utf16CaseMapping) {
    // Units in machine order: a, É, Cyrillic а and б, U+0000.
    const uint16_t units[] = {0x0061, 0x00C9, 0x0430, 0x0431, 0x0000};
    const uint16_t upper[] = {0x0041, 0x00C9, 0x0410, 0x0411, 0x0000};
    const uint16_t lower[] = {0x0061, 0x00E9, 0x0430, 0x0431, 0x0000};
    DataBuffer db;
    db.append(units, sizeof units);
    db.toUppercaseW();
    EXPECT_EQ(memcmp(db.getData2(), upper, sizeof upper), 0);
    db.toLowercaseW();
    EXPECT_EQ(memcmp(db.getData2(), lower, sizeof lower), 0);
}

}  // namespace

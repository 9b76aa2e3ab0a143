// UTF-7 (RFC 2152) and IMAP modified UTF-7 (RFC 3501) against the RFC
// examples and python3's utf-7 codec.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "text/Utf7.h"
#include "../support/ToolRunner.h"

namespace {

// Stores the units in the byte order of the host, which is also how unitsOf reads them back.
DataBuffer utf16(const std::vector<uint16_t>& units) {
    DataBuffer db;
    for (uint16_t u : units) {
        unsigned char b[2];
        memcpy(b, &u, 2);
        db.append(b, 2);
    }
    return db;
}

std::vector<uint16_t> unitsOf(const DataBuffer& db) {
    std::vector<uint16_t> units(db.getSize() / 2);
    // The empty case is skipped because memcpy must not be given a null pointer, even for zero
    // bytes.
    if (!units.empty()) memcpy(units.data(), db.getData2(), units.size() * 2);
    return units;
}

std::vector<uint16_t> ascii(const char* s) { return std::vector<uint16_t>(s, s + strlen(s)); }

std::string encode(const std::vector<uint16_t>& units, bool imap = false) {
    DataBuffer in = utf16(units), out;
    LogNull log;
    EXPECT_TRUE(imap ? _lvUtf7::ImapUtf16XEToUtf7(in, out, log) : _lvUtf7::Utf16XEToUtf7(in, out));
    return std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize());
}

std::vector<uint16_t> decode(const std::string& text, bool& clean, bool imap = false) {
    DataBuffer in, out;
    in.append(text.data(), uint32_t(text.size()));
    clean = imap ? _lvUtf7::ImapUtf7ToUtf16_xe(in, out) : _lvUtf7::Utf7ToUtf16_xe(in, out);
    return unitsOf(out);
}

TEST(Utf7, RfcExamples) {
    // 2262 0391 is 32 bits, so five full sextets and two bits padded with zeros: 8, 38, 8, 3, 36,
    // 16, which is ImIDkQ. The closing hyphen is written even though the full stop is no base64
    // character.
    EXPECT_EQ(encode({'A', 0x2262, 0x0391, '.'}), "A+ImIDkQ-.");
    std::vector<uint16_t> mom = ascii("Hi Mom -");
    mom.push_back(0x263A);
    for (char c : std::string("-!")) mom.push_back(uint16_t(c));
    // The hyphen after U+263A stands for itself behind the closing one, while the exclamation mark
    // goes out in base64 as +ACE-.
    EXPECT_EQ(encode(mom), "Hi Mom -+Jjo--+ACE-");
    EXPECT_EQ(encode(ascii("1 + 1")), "1 +- 1");
    EXPECT_EQ(encode({0xFEFF}), "");
    EXPECT_EQ(encode({0x65E5, 0x672C, 0x8A9E}), "+ZeVnLIqe-");
}

TEST(Utf7, Decoding) {
    struct Case {
        const char* text;
        std::vector<uint16_t> units;
        bool clean;
    };
    // A missing final hyphen is accepted, but leftover bits must be zero: AGE is 0, 6, 4, giving
    // 0061 and two zero bits, while AGF ends in 01 and is reported, though its unit is kept. The
    // single digit in +A- is too short for a unit.
    const Case cases[] = {
        {"+ZeVnLIqe-", {0x65E5, 0x672C, 0x8A9E}, true},
        {"+-", {'+'}, true},
        {"a+", {'a'}, false},
        {"+AGE", {'a'}, true},
        {"+AGF-", {'a'}, false},
        {"+A-", {}, false},
        {"+ZeV.", {0x65E5, '.'}, false},  // leftover bits 0101 are not zero
        {"x\xE9y", {'x', 0xFFFD, 'y'}, false},
        {"+AGE\xE9", {'a', 0xFFFD}, false},
    };
    for (const Case& c : cases) {
        bool clean = !c.clean;
        EXPECT_EQ(decode(c.text, clean), c.units) << c.text;
        EXPECT_EQ(clean, c.clean) << c.text;
    }
}

TEST(Utf7, AgreesWithPython) {
    // Python encodes the optional direct characters in base64 too only when
    // told; compare its decoder on our output and our decoder on its output.
    const char* text = "Grüße, 日本語! a+b=c ☺ \\U0001F600 end";
    // The doubled backslash in text leaves the U0001F600 escape for python to interpret, so the
    // units include a surrogate pair.
    std::string out = runPython(std::string("s='") + text +
                                "'; print(s.encode('utf-16-le').hex()); "
                                "print(s.encode('utf-7').hex())");
    // Two hex lines come back; the length out.size() - nl - 2 leaves off the newline that ends the
    // second.
    size_t nl = out.find('\n');
    std::string u16 = fromHex(out.substr(0, nl));
    std::string theirs = fromHex(out.substr(nl + 1, out.size() - nl - 2));
    std::vector<uint16_t> units(u16.size() / 2);
    // The bytes are little-endian, so this copy gives the right units on a little-endian host.
    memcpy(units.data(), u16.data(), u16.size());

    bool clean = false;
    EXPECT_EQ(decode(theirs, clean), units);
    EXPECT_TRUE(clean);
    std::string ours = encode(units);
    std::string back = runPython("import sys; print(bytes.fromhex(\"" + toHex(ours) +
                                 "\").decode(\"utf-7\").encode(\"utf-16-le\").hex())");
    EXPECT_EQ(back.substr(0, back.size() - 1), toHex(u16));
}

TEST(ImapUtf7, RfcExamples) {
    std::vector<uint16_t> name = ascii("~peter/mail/");
    for (uint16_t u : std::vector<uint16_t>{0x65E5, 0x672C, 0x8A9E, uint16_t('/'), 0x53F0, 0x5317}) name.push_back(u);
    // Here & takes the place of + and a comma stands for 63: 53F0 5317 splits into 20, 63, 1, 19,
    // 5, 48, which is U,BTFw. The slash is written directly, so one run closes before it and
    // another opens after it.
    EXPECT_EQ(encode(name, true), "~peter/mail/&ZeVnLIqe-/&U,BTFw-");
    EXPECT_EQ(encode(ascii("Tom & Jerry"), true), "Tom &- Jerry");

    bool clean = false;
    EXPECT_EQ(decode("~peter/mail/&ZeVnLIqe-/&U,BTFw-", clean, true), name);
    EXPECT_TRUE(clean);
    EXPECT_EQ(decode("&U,BTFw-", clean, true), std::vector<uint16_t>({0x53F0, 0x5317}));
    EXPECT_EQ(decode("&-", clean, true), std::vector<uint16_t>({'&'}));
    EXPECT_TRUE(clean);
    // The & inside the run ends it and is dropped, and the x after it comes out as itself.
    EXPECT_EQ(decode("&U,BTFw&x", clean, true), std::vector<uint16_t>({0x53F0, 0x5317, 'x'}));
    // A slash is not a digit of this alphabet, so it ends the run and is kept as text.
    EXPECT_EQ(decode("&ZeV/", clean, true), std::vector<uint16_t>({0x65E5, '/'}));
    EXPECT_FALSE(clean);
}

}  // namespace

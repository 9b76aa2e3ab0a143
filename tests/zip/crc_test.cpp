// The zip-CRC component from C: every input kind against python3's
// zlib.crc32 of the same bytes, streamed pieces against one call, the hex
// form, the file cases and what a null handle or argument gives.
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "core/XString.h"
#include "lumvek/C_LvBinDataU.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvString.h"
#include "lumvek/C_LvStringBuilderU.h"
#include "lumvek/C_LvTaskU.h"
#include "lumvek/C_LvZipCrcU.h"

namespace {

// Turns UTF-8 into the UTF-16 pointer the C functions take. The pointer leads into m_x, so it
// holds just as long as the object: a temporary U in an argument list lives to the end of the full
// expression, which covers the call, but a pointer kept from it would dangle.
class U {
public:
    explicit U(const std::string& utf8) {
        m_x.setFromUtf8N(utf8.data(), static_cast<int>(utf8.size()));
        m_p = reinterpret_cast<const uint16_t*>(m_x.getUtf16_xe());
    }
    operator const uint16_t*() const { return m_p; }

private:
    XString m_x;
    const uint16_t* m_p;
};

// Copies the text out at once, so the result does not depend on how long the component keeps its
// buffer. A null pointer gives an empty string.
std::string utf8(const uint16_t* p) {
    XString x;
    if (p) x.appendUtf16_xe(reinterpret_cast<const unsigned char*>(p));
    return x.getUtf8();
}

// bytesExpr is Python source, pasted into the script as it stands. The value can reach 4294967295,
// which stoul's unsigned long holds; output that starts with no number makes stoul throw.
uint32_t pythonCrc(const std::string& bytesExpr) {
    return uint32_t(std::stoul(runPython("import zlib\nprint(zlib.crc32(" + bytesExpr + "))")));
}

std::string lastError(LvZipCrcU* c) { return utf8(LvZipCrcU_lastErrorTextW(c)); }

}  // namespace

TEST(ZipCrc, EveryInputKindMatchesPython) {
    LvZipCrcU* c = LvZipCrcU_CreateW();
    ASSERT_TRUE(c);
    // "Grüße" has two non-ASCII letters: each charset gives its own bytes.
    const std::string text =
        "Gr\xc3\xbc\xc3\x9f"
        "e";
    struct Case {
        const char* charset;
        // The UTF-16 case names its byte order because Python's plain utf-16 would put a byte
        // order mark in front and change the CRC.
        const char* python;
    } cases[] = {{"utf-8", "'Grüße'.encode('utf-8')"},
                 {"utf-16", "'Grüße'.encode('utf-16le')"},
                 {"iso-8859-1", "'Grüße'.encode('latin-1')"},
                 {"windows-1252", "'Grüße'.encode('cp1252')"}};
    for (const Case& k : cases) {
        const uint32_t want = pythonCrc(k.python);
        // The cast compares as unsigned 32-bit, so a CRC with its top bit set, such as 0xCBF43926,
        // matches whether or not the call returns a signed type.
        EXPECT_EQ(uint32_t(LvZipCrcU_CrcStringW(c, U(text), U(k.charset))), want) << k.charset;
        EXPECT_FALSE(LvZipCrcU_getLastMethodSuccessW(c)) << "a CRC is an answer, not a success";
        LvStringBuilderU* sb = LvStringBuilderU_CreateW();
        LvStringBuilderU_AppendW(sb, U(text));
        EXPECT_EQ(uint32_t(LvZipCrcU_CrcSbW(c, sb, U(k.charset))), want) << k.charset;
        LvStringBuilderU_DisposeW(sb);
    }
    // The five letters take 7 bytes in UTF-8 and 5 in Latin-1. If these two CRCs agreed, the loop
    // above could not show that the charset argument matters.
    EXPECT_NE(pythonCrc("'Grüße'.encode('utf-8')"), pythonCrc("'Grüße'.encode('latin-1')"));

    const std::string digits = "123456789";
    LvByteData* b = LvByteData_CreateA();
    LvByteData_append2(b, digits.data(), int(digits.size()));
    EXPECT_EQ(uint32_t(LvZipCrcU_CalculateCrcW(c, b)), 0xCBF43926u);  // the CRC-32 check value
    LvBinDataU* bd = LvBinDataU_CreateW();
    // Digits are ASCII, so encoding them as UTF-8 gives the same nine bytes that b holds.
    LvBinDataU_AppendStringW(bd, U(digits), U("utf-8"));
    EXPECT_EQ(uint32_t(LvZipCrcU_CrcBdW(c, bd)), 0xCBF43926u);

    // Pieces fed one after the other give the one-call value, and ending
    // the stream twice gives it twice.
    LvZipCrcU_BeginStreamW(c);
    EXPECT_TRUE(LvZipCrcU_getLastMethodSuccessW(c));
    LvByteData* first = LvByteData_CreateA();
    LvByteData* rest = LvByteData_CreateA();
    LvByteData* none = LvByteData_CreateA();
    LvByteData_append2(first, "123", 3);
    LvByteData_append2(rest, "456789", 6);
    LvZipCrcU_MoreDataW(c, first);
    // An empty piece between 123 and 456789 must leave the running value as it was.
    LvZipCrcU_MoreDataW(c, none);
    LvZipCrcU_MoreDataW(c, rest);
    EXPECT_EQ(uint32_t(LvZipCrcU_EndStreamW(c)), 0xCBF43926u);
    EXPECT_EQ(uint32_t(LvZipCrcU_EndStreamW(c)), 0xCBF43926u);

    // Empty input is 0 through every member.
    EXPECT_EQ(LvZipCrcU_CalculateCrcW(c, none), 0);
    EXPECT_EQ(LvZipCrcU_CrcStringW(c, U(""), U("utf-8")), 0);
    // EndStream left the CRC of the nine digits standing, so a 0 here shows that BeginStream
    // resets it.
    LvZipCrcU_BeginStreamW(c);
    EXPECT_EQ(LvZipCrcU_EndStreamW(c), 0);

    for (LvByteData* d : {b, first, rest, none}) LvByteData_DisposeA(d);
    LvBinDataU_DisposeW(bd);
    LvZipCrcU_DisposeW(c);
}

TEST(ZipCrc, HexKeepsLeadingZerosAndAppends) {
    LvZipCrcU* c = LvZipCrcU_CreateW();
    LvString* s = LvString_CreateA();
    LvString_setStringUtf8(s, "crc=");
    // ToHexW adds to what the string already holds, while toHexW below returns a pointer, which
    // utf8() copies before the next call.
    EXPECT_TRUE(LvZipCrcU_ToHexW(c, 0xCBF43926u, s));
    EXPECT_STREQ(LvString_getStringUtf8(s), "crc=CBF43926");
    EXPECT_EQ(utf8(LvZipCrcU_toHexW(c, 0)), "00000000");
    EXPECT_EQ(utf8(LvZipCrcU_toHexW(c, 0x00ABCDEF)), "00ABCDEF");
    EXPECT_TRUE(LvZipCrcU_getLastMethodSuccessW(c));
    LvString_DisposeA(s);
    LvZipCrcU_DisposeW(c);
}

TEST(ZipCrc, FilesWholeMissingAndEmpty) {
    TempDir t;
    std::string big;
    // The 23-letter cycle does not line up with power-of-two block sizes, so a block lost or read
    // twice would shift the letters and change the CRC.
    for (int i = 0; i < 300000; ++i) big += char('a' + i % 23);
    ASSERT_TRUE(t.write("big.txt", big));
    ASSERT_TRUE(t.write("empty.txt", ""));
    LvZipCrcU* c = LvZipCrcU_CreateW();
    EXPECT_EQ(uint32_t(LvZipCrcU_FileCrcW(c, U(t.file("big.txt")))),
              pythonCrc("open('" + t.file("big.txt") + "','rb').read()"));
    // A missing file and an empty one both give 0; the last error text is what tells them apart.
    EXPECT_EQ(LvZipCrcU_FileCrcW(c, U(t.file("missing.txt"))), 0);
    EXPECT_NE(lastError(c).find("Failed."), std::string::npos) << lastError(c);
    EXPECT_EQ(LvZipCrcU_FileCrcW(c, U(t.file("empty.txt"))), 0);
    EXPECT_NE(lastError(c).find("Success."), std::string::npos) << lastError(c);

    // The task form gives the same CRC; another wrapper adopts the component
    // that ran it.
    LvTaskU* task = LvZipCrcU_FileCrcAsyncW(c, U(t.file("big.txt")));
    ASSERT_TRUE(task);
    EXPECT_TRUE(LvZipCrcU_getLastMethodSuccessW(c));
    ASSERT_TRUE(LvTaskU_RunW(task));
    ASSERT_TRUE(LvTaskU_WaitW(task, 60000));
    EXPECT_EQ(uint32_t(LvTaskU_GetResultIntW(task)), pythonCrc("open('" + t.file("big.txt") + "','rb').read()"));
    LvZipCrcU* other = LvZipCrcU_CreateW();
    EXPECT_TRUE(LvZipCrcU_LoadTaskCallerW(other, task));
    // The stream is begun and fed through other but ended through c. The CRC of "abc" can come out
    // of c only if both handles lead to the same component.
    LvZipCrcU_BeginStreamW(other);
    LvByteData* abc = LvByteData_CreateA();
    LvByteData_append2(abc, "abc", 3);
    LvZipCrcU_MoreDataW(other, abc);
    EXPECT_EQ(uint32_t(LvZipCrcU_EndStreamW(c)), 0x352441C2u) << "the two wrappers share one running CRC";
    LvByteData_DisposeA(abc);
    LvTaskU_DisposeW(task);
    LvZipCrcU_DisposeW(other);
    LvZipCrcU_DisposeW(c);
}

// Calls that return a number give 0, those that return a pointer give null and those that return a
// bool give false. The void calls just have to return. The second half repeats this with a live
// handle and null arguments.
TEST(ZipCrc, NullHandlesAndArgumentsGiveZero) {
    LvByteData* b = LvByteData_CreateA();
    EXPECT_EQ(LvZipCrcU_CalculateCrcW(nullptr, b), 0);
    EXPECT_EQ(LvZipCrcU_EndStreamW(nullptr), 0);
    EXPECT_EQ(LvZipCrcU_FileCrcW(nullptr, U("x")), 0);
    EXPECT_EQ(LvZipCrcU_FileCrcAsyncW(nullptr, U("x")), nullptr);
    EXPECT_EQ(LvZipCrcU_toHexW(nullptr, 1), nullptr);
    EXPECT_FALSE(LvZipCrcU_ToHexW(nullptr, 1, nullptr));
    LvZipCrcU_BeginStreamW(nullptr);
    LvZipCrcU_MoreDataW(nullptr, b);
    LvZipCrcU* c = LvZipCrcU_CreateW();
    EXPECT_EQ(LvZipCrcU_CalculateCrcW(c, nullptr), 0);
    EXPECT_EQ(LvZipCrcU_CrcBdW(c, nullptr), 0);
    EXPECT_EQ(LvZipCrcU_CrcSbW(c, nullptr, U("utf-8")), 0);
    EXPECT_FALSE(LvZipCrcU_ToHexW(c, 1, nullptr));
    EXPECT_FALSE(LvZipCrcU_LoadTaskCallerW(c, nullptr));
    LvZipCrcU_MoreDataW(c, nullptr);
    LvZipCrcU_DisposeW(c);
    LvByteData_DisposeA(b);
}

// The binary-data component through its C++ wrapper: integers in both byte
// orders against python3's struct, text fields and charsets against its
// codecs, encodings against base64/binascii, bounds of every position and
// count argument, and files in a temporary directory.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "UtilTestSupport.h"
#include "lumvek/C_LvBinDataU.h"
#include "lumvek/LvBinDataU.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvString.h"
#include "lumvek/LvStringBuilderU.h"

using namespace utiltest;

namespace {

// Owns one LvBinDataU for the length of a scope, so a failed ASSERT that leaves a test early still
// deletes it. Calls written with -> go to the wrapper under test, while bytes() and log() copy its
// state into std::string.
class Bd {
public:
    explicit Bd(const std::string& bytes = "") : m_p(LvBinDataU::createNew()) {
        if (m_p) m_p->AppendBinary2(bytes.data(), static_cast<int>(bytes.size()));
    }
    ~Bd() { delete m_p; }
    Bd(const Bd&) = delete;
    Bd& operator=(const Bd&) = delete;
    LvBinDataU* operator->() { return m_p; }
    LvBinDataU& operator*() { return *m_p; }
    // Builds the string from pointer and size, not from a terminator, so content with zero bytes
    // comes back whole.
    std::string bytes() {
        LvByteData out;
        m_p->GetBinary(out);
        return std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
    }
    std::string log() {
        LvString s;
        m_p->LastErrorText(s);
        return utf8(s.getUtf16());
    }

private:
    LvBinDataU* m_p;
};

// Answers each request line with one line, in order, which lets the tests pair answers and
// requests by index. A pack request gives the bytes as hex, an unpack request the number. Python's
// unpack_from takes a negative offset as counted from the end, so the script tests 0 <= off
// itself; a read that does not fit prints 0, the value the component returns for it.
const char kStructScript[] =
    "import struct, sys\n"
    "for line in sys.stdin:\n"
    "    f = line.split()\n"
    "    if f[0] == 'pack':\n"
    "        print(struct.pack(f[1], int(f[2])).hex())\n"
    "    else:\n"
    "        data, off = bytes.fromhex(f[2]), int(f[3])\n"
    "        ok = 0 <= off and off + struct.calcsize(f[1]) <= len(data)\n"
    "        print(struct.unpack_from(f[1], data, off)[0] if ok else 0)\n";

}  // namespace

// The answers are used up by k, so the loops over width and order must visit the combinations just
// as the requests were pushed: two bytes little, two big, four little, four big.
TEST(BinDataTest, IntegersInBothByteOrdersMatchStructPack) {
    const int values[] = {0, 1, -1, 0x12345, 0x7FFF, -32768, 65535, 0x7FFFFFFF, INT_MIN, -2023406815};
    std::vector<std::string> requests;
    for (int v : values) {
        // struct refuses to pack a negative number or one above 65535 as H, so the request carries
        // the low 16 bits, which is what AppendInt2 must store: 0x12345 becomes 9029, or 0x2345,
        // and -1 becomes 65535.
        const std::string low16 = std::to_string(static_cast<unsigned>(v) & 0xFFFF);
        requests.push_back("pack <H " + low16);
        requests.push_back("pack >H " + low16);
        requests.push_back("pack <i " + std::to_string(v));
        requests.push_back("pack >i " + std::to_string(v));
    }
    const auto expected = pythonLines(kStructScript, requests);
    ASSERT_EQ(expected.size(), requests.size());
    size_t k = 0;
    for (int v : values) {
        for (int width : {2, 4}) {
            for (bool little : {true, false}) {
                Bd bd;
                EXPECT_TRUE(width == 2 ? bd->AppendInt2(v, little) : bd->AppendInt4(v, little));
                EXPECT_EQ(toHex(bd.bytes()), expected[k]) << v << " width " << width << " le " << little;
                ++k;
            }
        }
    }
}

// Reads the same 12 bytes with eight formats at offsets -1 to 12. Two-byte reads fit at offsets 0
// to 10 and four-byte reads at 0 to 8; at the others 0 is expected.
TEST(BinDataTest, IntegerReadsMatchStructUnpackAtEveryOffset) {
    const std::string data = fromHex("fffe00017f80ff7fa55a0102");
    std::vector<std::string> requests;
    const char* formats[] = {"<h", ">h", "<H", ">H", "<i", ">i", "<I", ">I"};
    for (const char* f : formats)
        for (int off = -1; off <= static_cast<int>(data.size()); ++off)
            requests.push_back(std::string("unpack ") + f + " " + toHex(data) + " " + std::to_string(off));
    const auto expected = pythonLines(kStructScript, requests);
    ASSERT_EQ(expected.size(), requests.size());
    Bd bd(data);
    size_t k = 0;
    for (const char* f : formats) {
        const bool little = f[0] == '<';
        for (int off = -1; off <= static_cast<int>(data.size()); ++off, ++k) {
            long long got = 0;
            switch (f[1]) {
                case 'h': got = bd->GetInt2(off, little); break;
                case 'H': got = bd->GetUInt2(off, little); break;
                case 'i': got = bd->GetInt4(off, little); break;
                // The cast keeps the value unsigned before it widens to long long, so a set top
                // bit prints as a large positive number, as with struct's I: a5 5a 01 02 at offset
                // 8, big-endian, is 2774139138.
                case 'I': got = static_cast<unsigned>(bd->GetUInt4(off, little)); break;
            }
            EXPECT_EQ(std::to_string(got), expected[k]) << f << " at " << off;
        }
    }
    // Index plus width exceeds INT_MAX here, so a bounds test that adds them as ints would
    // overflow; the reads must still give 0.
    EXPECT_EQ(bd->GetInt4(INT_MAX, true), 0);
    EXPECT_EQ(bd->GetUInt2(INT_MAX - 1, false), 0);

    // Little-endian the two bytes are 0xfeff, 65279 unsigned and 65279 - 65536 = -257 signed;
    // big-endian they are 0xfffe, 65534 or -2. Four bytes do not fit, so GetInt4 gives 0.
    Bd fffe("\xff\xfe");
    EXPECT_EQ(fffe->GetInt2(0, true), -257);
    EXPECT_EQ(fffe->GetUInt2(0, true), 65279);
    EXPECT_EQ(fffe->GetInt2(0, false), -2);
    EXPECT_EQ(fffe->GetUInt2(0, false), 65534);
    EXPECT_EQ(fffe->GetInt4(0, true), 0);
}

TEST(BinDataTest, BytesAndTheirLastMethodSuccess) {
    Bd bd;
    // Values outside 0 to 255 are stored as ff and not cut to their low byte: 300 would be 2c if
    // it were masked.
    for (int v : {0, 127, 255, -1, 300, INT_MIN}) EXPECT_TRUE(bd->AppendByte(v));
    EXPECT_EQ(toHex(bd.bytes()), "007fffffffff");
    EXPECT_EQ(bd->GetByte(1), 127);
    EXPECT_TRUE(bd->get_LastMethodSuccess());
    EXPECT_EQ(bd->GetByte(6), -1);
    EXPECT_FALSE(bd->get_LastMethodSuccess());
    EXPECT_NE(bd.log().find("Index out of range"), std::string::npos);
    EXPECT_EQ(bd->GetByte(-1), -1);
    EXPECT_EQ(bd->get_NumBytes(), 6);
    EXPECT_EQ(bd.log().find("Index out of range"), std::string::npos);  // the read cleared it

    bd->put_LastMethodSuccess(true);
    // This read succeeds, 00 7f little-endian being 0x7f00, and yet the flag goes from true to
    // false. After GetUInt2 the flag therefore says nothing about the read.
    EXPECT_EQ(bd->GetUInt2(0, true), 0x7f00);
    EXPECT_FALSE(bd->get_LastMethodSuccess());
    bd->put_LastMethodSuccess(false);
    EXPECT_EQ(bd->GetInt2(0, true), 0x7f00);
    EXPECT_EQ(bd->FindString(U("x"), 0, U("utf-8")), -1);
    EXPECT_TRUE(bd->RemoveChunk(0, 1));
    EXPECT_FALSE(bd->get_LastMethodSuccess());  // queries leave it
    // RemoveByteVal drops the sign, so -255 removes the four ff bytes and leaves 7f. Unlike
    // RemoveChunk it does set the flag.
    bd->RemoveByteVal(-255);
    EXPECT_TRUE(bd->get_LastMethodSuccess());
    EXPECT_EQ(toHex(bd.bytes()), "7f");
}

// The unsigned reads through the C functions: GetUInt2W returns 0 to 65535,
// GetUInt4W the same 32 bits as the wrapper's unsigned value in its int
// result, which is struct's signed reading of them.
TEST(BinDataTest, UnsignedReadsOfTheCFunctionsMatchStructUnpack) {
    const std::string data = fromHex("ffffffff80000000017f00fe");
    struct Read {
        const char* format;
        bool little;
        bool fourBytes;
    } reads[] = {{"<H", true, false}, {">H", false, false}, {"<i", true, true}, {">i", false, true}};
    std::vector<std::string> requests;
    for (const Read& r : reads)
        for (int off = -1; off <= static_cast<int>(data.size()) - 1; ++off)
            requests.push_back(std::string("unpack ") + r.format + " " + toHex(data) + " " + std::to_string(off));
    const auto expected = pythonLines(kStructScript, requests);
    ASSERT_EQ(expected.size(), requests.size());
    Bd bd(data);
    size_t k = 0;
    for (const Read& r : reads) {
        for (int off = -1; off <= static_cast<int>(data.size()) - 1; ++off, ++k) {
            // The flag is set before every read, so the false found afterwards comes from that
            // read. It is expected whether or not the read fits.
            LvBinDataU_putLastMethodSuccessW(&*bd, 1);
            const int got =
                r.fourBytes ? LvBinDataU_GetUInt4W(&*bd, off, r.little) : LvBinDataU_GetUInt2W(&*bd, off, r.little);
            EXPECT_EQ(std::to_string(got), expected[k]) << r.format << " at " << off;
            EXPECT_FALSE(LvBinDataU_getLastMethodSuccessW(&*bd)) << r.format << " at " << off;
            // The int and the wrapper's value must be the same 32 bits: ffffffff at offset 0 is -1
            // in got and 4294967295 from GetUInt4.
            if (r.fourBytes) {
                EXPECT_EQ(bd->GetUInt4(off, r.little), static_cast<uint32_t>(got)) << off;
            }
        }
    }
}

// Follows the raw pointer through a null result, an append, a Clear and a load. It refers to the
// object's own buffer, so callers must not free it and must fetch it again after a load.
TEST(BinDataTest, BytesPointerIsTheContentItself) {
    Bd bd;
    bd->put_LastMethodSuccess(true);
    EXPECT_EQ(bd->GetBytesPtr(), nullptr);  // nothing allocated yet
    EXPECT_FALSE(bd->get_LastMethodSuccess());

    ASSERT_TRUE(bd->AppendBinary2("\x00\x01\xfe\xff", 4));
    const unsigned char* p = bd->GetBytesPtr();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(toHex(p, 4), "0001feff");
    EXPECT_EQ(LvBinDataU_GetBytesPtrW(&*bd), p);  // no copy on the way out
    bd->put_LastMethodSuccess(true);
    // Here the pointer is not null and the flag still goes to false, so callers have to test the
    // pointer and not the flag.
    LvBinDataU_GetBytesPtrW(&*bd);
    EXPECT_FALSE(bd->get_LastMethodSuccess());

    // Clearing keeps the allocation, so the pointer stays; a load can move it.
    ASSERT_TRUE(bd->Clear());
    EXPECT_EQ(bd->GetBytesPtr(), p);
    const std::string big(100000, 'z');
    ASSERT_TRUE(bd->LoadBinary2(big.data(), static_cast<int>(big.size())));
    const unsigned char* moved = bd->GetBytesPtr();
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(moved), big.size()), big);
}

// Each case writes a count and then the text after one byte already there. Width 0 picks the
// smallest width that holds the length: 255 takes one byte, 300 two, 65536 three. Widths 1 to 3
// are used as given, and 7 and -1 act as 4.
TEST(BinDataTest, CountedStringsMatchStructPack) {
    struct Case {
        int width;
        bool bigEndian;
        size_t length;
        const char* format;  // struct format of the count; null when the call fails
        size_t countBytes;   // of the packed count, the bytes written
    } cases[] = {
        {0, true, 0, ">B", 1},      {0, true, 255, ">B", 1},      {0, true, 300, ">H", 2}, {0, false, 300, "<H", 2},
        {0, true, 65536, ">I", 3},  {0, false, 70000, "<I", 3},   {1, true, 255, ">B", 1}, {1, true, 256, nullptr, 0},
        {2, false, 65535, "<H", 2}, {2, true, 65536, nullptr, 0}, {3, true, 300, ">I", 3}, {3, false, 300, "<I", 3},
        {4, true, 3, ">I", 4},      {7, false, 3, "<I", 4},       {-1, true, 3, ">I", 4},
    };
    std::vector<std::string> requests;
    // Cases that must fail have no format and send no request, so k below moves on only for the
    // cases that succeed.
    for (const Case& c : cases)
        if (c.format) requests.push_back(std::string("pack ") + c.format + " " + std::to_string(c.length));
    const auto packed = pythonLines(kStructScript, requests);
    ASSERT_EQ(packed.size(), requests.size());
    size_t k = 0;
    for (const Case& c : cases) {
        const std::string text(c.length, 'q');
        // The aa byte shows that a success appends after existing content and that a failure
        // leaves that content alone.
        Bd bd("\xaa");
        const bool ok = bd->AppendCountedString(c.width, c.bigEndian, U(text), U("utf-8"));
        if (!c.format) {
            EXPECT_FALSE(ok) << c.width << " " << c.length;
            const std::string message = "String is too long for " + std::to_string(c.width) + "-byte count.";
            EXPECT_NE(bd.log().find(message), std::string::npos) << bd.log();
            EXPECT_EQ(bd.bytes(), "\xaa");
            continue;
        }
        EXPECT_TRUE(ok) << c.width << " " << c.length;
        // For 70000 little-endian struct gives 70110100 and the first three bytes, 701101, are the
        // count; for 65536 big-endian 00010000 becomes 010000.
        std::string count = fromHex(packed[k++]);
        // A 3-byte count is the low three bytes of the 4-byte one.
        if (c.countBytes == 3) count = c.bigEndian ? count.substr(1) : count.substr(0, 3);
        const std::string got = bd.bytes();
        EXPECT_EQ(toHex(got.substr(0, 1 + c.countBytes)), "aa" + toHex(count)) << c.width << " " << c.length;
        EXPECT_TRUE(got.substr(1 + c.countBytes) == text) << c.width << " " << c.length;
    }
    Bd bd;
    EXPECT_FALSE(bd->AppendCountedString(0, true, U("x"), U("no-such-charset")));
    EXPECT_EQ(bd->get_NumBytes(), 0);
}

// fieldLen counts bytes after conversion, not characters: c3 a9 is one character but leaves room
// for just one fill byte in a field of three. The fill is 20 when space is true and 00 otherwise.
// A text too long for the field is not cut: the call fails and appends nothing, as it does for a
// zero or negative length.
TEST(BinDataTest, PaddedFieldsHaveExactlyTheirLength) {
    struct Case {
        const char* text;
        bool space;
        int fieldLen;
        bool ok;
        const char* hex;
    } cases[] = {
        {"abc", true, 5, true, "6162632020"},  {"abc", false, 5, true, "6162630000"}, {"abc", true, 3, true, "616263"},
        {"abc", true, 2, false, ""},           {"abc", true, 0, false, ""},           {"abc", true, -5, false, ""},
        {"\xc3\xa9", true, 3, true, "c3a920"}, {"", false, 2, true, "0000"},
    };
    for (const Case& c : cases) {
        Bd bd;
        EXPECT_EQ(bd->AppendPadded(U(c.text), U("utf-8"), c.space, c.fieldLen), c.ok) << c.text << c.fieldLen;
        if (c.fieldLen == 2 && !c.ok) {
            EXPECT_NE(bd.log().find("Input string longer than fieldLen"), std::string::npos);
        }
        EXPECT_EQ(toHex(bd.bytes()), c.hex);
    }
}

// Text to bytes and back in charsets, python3's codecs giving the bytes.
TEST(BinDataTest, CharsetsMatchPythonCodecs) {
    // charset is the component's name and codec python3's for the same encoding. Plain utf-16 and
    // utf-32 are paired with the _le codecs, because python3's utf_16 and utf_32 would put a byte
    // order mark in front and AppendString adds none.
    struct Case {
        const char* charset;
        const char* codec;
        const char* text;
    } cases[] = {
        {"utf-8", "utf_8", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"},
        {"windows-1252", "cp1252", "caf\xc3\xa9 \xe2\x82\xac"},
        {"iso-8859-7", "iso8859_7", "\xce\xb1\xce\xb2\xce\xb3"},
        {"windows-1251", "cp1251", "\xd0\xbc\xd0\xb8\xd1\x80"},
        {"shift_jis", "shift_jis", "\xe6\x97\xa5\xe6\x9c\xac"},
        {"gb2312", "gb2312", "\xe4\xb8\xad\xe6\x96\x87"},
        {"utf-16", "utf_16_le", "a\xf0\x9f\x98\x80"},
        {"utf-16be", "utf_16_be", "a\xf0\x9f\x98\x80"},
        {"utf-32", "utf_32_le", "a\xc3\xa9"},
        {"utf-32be", "utf_32_be", "a\xc3\xa9"},
    };
    std::vector<std::string> requests;
    // The text travels as hex, since the script splits its line at white space and the first text
    // contains a space.
    for (const Case& c : cases) requests.push_back(std::string(c.codec) + " " + toHex(c.text));
    const auto encoded = pythonLines(
        "import sys\nfor line in sys.stdin:\n    codec, hexed = line.split()\n"
        "    print(bytes.fromhex(hexed).decode('utf-8').encode(codec).hex())\n",
        requests);
    ASSERT_EQ(encoded.size(), requests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        const Case& c = cases[i];
        Bd bd;
        EXPECT_TRUE(bd->AppendString(U(c.text), U(c.charset))) << c.charset;
        EXPECT_EQ(toHex(bd.bytes()), encoded[i]) << c.charset;
        // The way back starts from python3's bytes and not from bd, so that an encoding error and
        // a matching decoding error cannot hide each other.
        Bd back(fromHex(encoded[i]));
        EXPECT_EQ(utf8(back->getString(U(c.charset))), c.text) << c.charset;
        EXPECT_EQ(utf8(back->textChunk(0, back->get_NumBytes(), U(c.charset))), c.text) << c.charset;
        LvStringBuilderU* sb = LvStringBuilderU::createNew();
        sb->SetString(U(c.text));
        Bd viaSb;
        EXPECT_TRUE(viaSb->AppendSb(*sb, U(c.charset)));
        EXPECT_EQ(toHex(viaSb.bytes()), encoded[i]) << c.charset;
        delete sb;
    }
    Bd bd;
    EXPECT_FALSE(bd->AppendString(U("x"), U("no-such-charset")));
    // A character the charset lacks fails and appends nothing.
    EXPECT_FALSE(bd->AppendString(U("a\xe6\x97\xa5"), U("iso-8859-1")));
    EXPECT_EQ(bd->get_NumBytes(), 0);
}

// utf-32 and iso-8859-1 succeed and append nothing, so true does not mean that a mark was written.
// The unknown charset is the one that fails.
TEST(BinDataTest, ByteOrderMarks) {
    struct Case {
        const char* charset;
        bool ok;
        const char* hex;
    } cases[] = {
        {"utf-8", true, "efbbbf"}, {"utf-16", true, "fffe"}, {"utf-16be", true, "feff"},
        {"utf-32", true, ""},      {"iso-8859-1", true, ""}, {"not-a-charset", false, ""},
    };
    for (const Case& c : cases) {
        Bd bd;
        EXPECT_EQ(bd->AppendBom(U(c.charset)), c.ok) << c.charset;
        EXPECT_EQ(toHex(bd.bytes()), c.hex) << c.charset;
    }
}

// Binary and encoded chunks are lenient about the count: one too large is cut at the end and a
// negative one means the rest, so 1,5 gives bcde and 2,-1 gives cde. Text chunks need the exact
// range and fail in both cases. An index outside 0 to 4 fails for all three.
TEST(BinDataTest, ChunksCheckEveryIndexAndCount) {
    Bd bd("abcde");
    struct Case {
        int index, numBytes;
        bool binOk;
        const char* bin;
        bool textOk;
        const char* text;
    } cases[] = {
        {0, 5, true, "abcde", true, "abcde"}, {1, 5, true, "bcde", false, ""},
        {1, 2, true, "bc", true, "bc"},       {4, 0, true, "", true, ""},
        {2, -1, true, "cde", false, ""},      {5, 1, false, "", false, ""},
        {-1, 2, false, "", false, ""},        {0, INT_MAX, true, "abcde", false, ""},
        {INT_MAX, 1, false, "", false, ""},   {INT_MIN, INT_MIN, false, "", false, ""},
    };
    for (const Case& c : cases) {
        LvByteData out;
        // Old content shows that the call replaces the output, also when it fails: the expected
        // content is then empty.
        out.appendStr("stale");
        EXPECT_EQ(bd->GetBinaryChunk(c.index, c.numBytes, out), c.binOk) << c.index << "," << c.numBytes;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData()), out.getSize()), c.bin);
        LvString text;
        EXPECT_EQ(bd->GetTextChunk(c.index, c.numBytes, U("utf-8"), text), c.textOk) << c.index << "," << c.numBytes;
        EXPECT_EQ(utf8(text.getUtf16()), c.text);
        LvString hex;
        EXPECT_EQ(bd->GetEncodedChunk(c.index, c.numBytes, U("hex"), hex), c.binOk);
        // The hex encoding gives capital letters while toHex gives small ones, so the expected
        // text is raised first.
        std::string upper = toHex(c.bin);
        for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(utf8(hex.getUtf16()), upper);
    }
    // An unknown encoding gives null here, although GetEncoded treats one as base64 in the test
    // further down.
    EXPECT_EQ(bd->encodedChunk(0, 2, U("no-such-encoding")), nullptr);
    Bd empty;
    LvString text;
    // An empty object has no valid index, so 0,0 fails here although 4,0 succeeds on the five
    // bytes above.
    EXPECT_FALSE(empty->GetTextChunk(0, 0, U("utf-8"), text));
}

// Each chunk starts at index 1, where fb ff makes base64 use its last two symbols: these two bytes
// give +/8= in plain base64 and -_8= in the URL form. A start at 0 would also leave the offset
// untested.
TEST(BinDataTest, EncodedChunksMatchPythonBase64AndBinascii) {
    const std::string data = fromHex("00fbff10203040506070809aabbccddeeff1e2d3c4b5a6977886");
    struct Case {
        const char* encoding;
        const char* python;  // an expression of d, the bytes
    } cases[] = {
        {"base64", "base64.b64encode(d).decode()"},
        {"modBase64", "base64.urlsafe_b64encode(d).decode()"},
        {"base64url", "base64.urlsafe_b64encode(d).decode().rstrip('=')"},
        {"Base32", "base64.b32encode(d).decode()"},
        {"hex", "binascii.hexlify(d).decode().upper()"},
        {"hexlower", "binascii.hexlify(d).decode()"},
        {"fingerprint", "d.hex(':')"},
        {"declist", "','.join(str(b) for b in d)"},
        {"decimal", "str(int.from_bytes(d, 'big'))"},
        {"base64_mime", "base64.encodebytes(d).decode().replace('\\n', '\\r\\n')"},
    };
    const int lengths[] = {1, 2, 3, 5, static_cast<int>(data.size()) - 1};
    std::vector<std::string> requests;
    for (const Case& c : cases)
        for (int n : lengths) requests.push_back(toHex(data.substr(1, n)) + " " + c.python);
    // The split at the first space keeps the python expression whole, and each result is printed
    // as hex because the base64_mime one contains line breaks that would upset the one line per
    // answer.
    const auto expected = pythonLines(
        "import base64, binascii, sys\nfor line in sys.stdin:\n    h, expr = line.split(' ', 1)\n"
        "    d = bytes.fromhex(h)\n    print(eval(expr).encode().hex())\n",
        requests);
    ASSERT_EQ(expected.size(), requests.size());
    Bd bd(data);
    size_t k = 0;
    for (const Case& c : cases) {
        for (int n : lengths) {
            LvString out;
            EXPECT_TRUE(bd->GetEncodedChunk(1, n, U(c.encoding), out)) << c.encoding;
            EXPECT_EQ(toHex(utf8(out.getUtf16())), expected[k++]) << c.encoding << " " << n;
        }
    }
}

// One result string reused across encodings: each call replaces what the
// last left, longer or shorter (RFC 4648 section 10 vectors), an unknown
// name encodes as base64, and uu takes a new object's settings.
TEST(BinDataTest, EncodedIntoOneStringReplacesTheLastResult) {
    Bd bd("foobar");
    struct Case {
        const char* encoding;
        const char* expected;
    } cases[] = {
        {"Base32", "MZXW6YTBOI======"}, {"hex", "666F6F626172"},
        {"BASE64", "Zm9vYmFy"},         {"HexLower", "666f6f626172"},
        {"no-such-mode", "Zm9vYmFy"},   {"uu", "begin 644 file.dat\r\n&9F]O8F%R\r\n`\r\nend\r\n"},
    };
    LvString out;
    for (const Case& c : cases) {
        EXPECT_TRUE(bd->GetEncoded(U(c.encoding), out)) << c.encoding;
        EXPECT_EQ(utf8(out.getUtf16()), c.expected) << c.encoding;
    }
}

// Positions are byte offsets in the content 61 62 c3 a9 63 64 e9 78 00. The text is converted to
// the charset first, so the same letter is found at 2 as c3 a9 and at 6 as e9, and x in utf-16 is
// 78 00 at 7. The unknown charset finds the utf-8 bytes. A negative start counts as 0, and an
// empty text is found at the start itself, up to 9, the end.
TEST(BinDataTest, FindStringSearchesTheConvertedBytes) {
    // The count of 9 ends the content with the zero byte. The literal is split because a hex
    // escape takes in all hex digits after it, and c and d are such digits.
    Bd bd(
        std::string("ab\xc3\xa9"
                    "cd\xe9x\0y",
                    9));
    struct Case {
        const char* text;
        int start;
        const char* charset;
        int expected;
    } cases[] = {
        {"\xc3\xa9", 0, "utf-8", 2},
        {"\xc3\xa9", 0, "windows-1252", 6},
        {"\xc3\xa9"
         "c",
         0, "nonesuch", 2},
        {"cd", 3, "utf-8", 4},
        {"cd", 5, "utf-8", -1},
        {"ab", -7, "utf-8", 0},
        {"", 4, "utf-8", 4},
        {"", 9, "utf-8", 9},
        {"", 10, "utf-8", -1},
        {"zz", 0, "utf-8", -1},
        {"y", INT_MAX, "utf-8", -1},
        {"x", 0, "utf-16", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bd->FindString(U(c.text), c.start, U(c.charset)), c.expected) << c.text << " " << c.start;
}

TEST(BinDataTest, RemovingBytes) {
    // RemoveChunk treats its arguments differently from the chunk reads: an index past the end
    // succeeds and removes nothing, and a negative count removes nothing instead of meaning the
    // rest. A negative index fails. A count too large is cut at the end, so 0,INT_MAX empties the
    // object.
    struct Chunk {
        int index, numBytes;
        bool ok;
        const char* left;
    } chunks[] = {
        {2, 100, true, "ab"},   {9, 1, true, "abcde"}, {-1, 1, false, "abcde"}, {1, 0, true, "abcde"},
        {1, -3, true, "abcde"}, {1, 2, true, "ade"},   {0, INT_MAX, true, ""},  {4, 1, true, "abcd"},
    };
    for (const Chunk& c : chunks) {
        Bd bd("abcde");
        EXPECT_EQ(bd->RemoveChunk(c.index, c.numBytes), c.ok) << c.index << "," << c.numBytes;
        EXPECT_EQ(bd.bytes(), c.left) << c.index << "," << c.numBytes;
    }
    // Each value comes down to 10, the line feed: the sign is dropped and the rest taken modulo
    // 256, 266 - 256 = 10. All three line feeds go, including the two side by side.
    for (int v : {10, -10, 266, -266}) {
        Bd bd("a\nb\n\nc");
        bd->RemoveByteVal(v);
        EXPECT_EQ(bd.bytes(), "abc") << v;
    }
    Bd zeros(std::string("a\0b\0", 4));
    zeros->RemoveByteVal(256);
    EXPECT_EQ(zeros.bytes(), "ab");
    Bd minimum(std::string("a\0b", 3));
    minimum->RemoveByteVal(INT_MIN);  // |INT_MIN| is a multiple of 256
    EXPECT_EQ(minimum.bytes(), "ab");
}

TEST(BinDataTest, LoadingAppendingAndComparing) {
    Bd bd("xyz");
    // Source and target are the same object, so its bytes must stay readable while the buffer
    // grows; the content doubles once.
    EXPECT_TRUE(bd->AppendBd(*bd));
    EXPECT_EQ(bd.bytes(), "xyzxyz");
    Bd other("xyzxyz");
    EXPECT_TRUE(bd->ContentsEqual(*other));
    // A null pointer and a negative count both append nothing and still return true; the
    // comparison below shows that the content is unchanged.
    EXPECT_TRUE(other->AppendBinary2(nullptr, 5));
    EXPECT_TRUE(other->AppendBinary2("q", -1));
    EXPECT_TRUE(other->ContentsEqual(*bd));
    EXPECT_TRUE(other->LoadBinary2("12", 2));
    EXPECT_EQ(other.bytes(), "12");
    LvByteData bytes;
    bytes.appendStr("abc");
    EXPECT_TRUE(other->LoadBinary(bytes));
    EXPECT_TRUE(other->AppendBinary(bytes));
    EXPECT_EQ(other.bytes(), "abcabc");
    EXPECT_FALSE(bd->ContentsEqual(*other));
    EXPECT_TRUE(other->LoadBinary2(nullptr, 0));
    EXPECT_EQ(other->get_NumBytes(), 0);
    EXPECT_TRUE(bd->SecureClear());
    EXPECT_EQ(bd->get_NumBytes(), 0);
    EXPECT_TRUE(other->AppendBinary2("z", 1));
    EXPECT_TRUE(other->Clear());
    EXPECT_EQ(other.bytes(), "");
}

TEST(BinDataTest, FilesInATemporaryDirectory) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("data.bin");
    const std::string payload("\x00\x01\xff\r\n bytes", 10);
    Bd bd(payload);
    EXPECT_TRUE(bd->WriteFile(U(path)));
    EXPECT_EQ(dir.read("data.bin"), payload);
    EXPECT_TRUE(bd->WriteAppendFile(U(path)));
    EXPECT_EQ(dir.read("data.bin"), payload + payload);

    Bd loaded;
    EXPECT_TRUE(loaded->LoadFile(U(path)));
    EXPECT_EQ(loaded.bytes(), payload + payload);

    // An empty object truncates the file it writes: the file then holds what
    // the object holds, as the call reports.
    Bd empty;
    EXPECT_TRUE(empty->WriteFile(U(path)));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_TRUE(empty->WriteFile(U(dir.file("new.bin"))));
    EXPECT_EQ(stat(dir.file("new.bin").c_str(), &st), 0);

    // Appending nothing creates a missing file and leaves an existing one.
    ASSERT_TRUE(dir.write("keep.bin", "keep"));
    EXPECT_TRUE(empty->WriteAppendFile(U(dir.file("keep.bin"))));
    EXPECT_EQ(dir.read("keep.bin"), "keep");
    EXPECT_TRUE(empty->WriteAppendFile(U(dir.file("made.bin"))));
    EXPECT_EQ(stat(dir.file("made.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);

    // A missing file fails, logged, and leaves the object empty.
    EXPECT_FALSE(loaded->LoadFile(U(dir.file("missing.bin"))));
    // loaded held 20 bytes before this, so the failed load has dropped them.
    EXPECT_EQ(loaded->get_NumBytes(), 0);
    EXPECT_FALSE(loaded->get_LastMethodSuccess());
    EXPECT_FALSE(bd->WriteFile(U(dir.file("no/such/dir/x.bin"))));
    EXPECT_NE(bd.log().find("WriteFile"), std::string::npos);
}

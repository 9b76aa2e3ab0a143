// base64, base32, base58, ascii85 and EDA against RFC 4648's vectors,
// coreutils and python3, and the documented edge cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "platform/lvIoParams.h"
#include "platform/lvOutput.h"
#include "text/ContentCoding.h"
#include "../support/ToolRunner.h"

namespace {

// Joins each LogError text into one string, a newline after each, so a test can search for part of
// a message without knowing how many were logged.
class RecordingLog : public LogNull {
public:
    std::string errors;
    bool LogError(const char* text) override {
        errors += text;
        errors += '\n';
        return true;
    }
};

// Copies by size and not up to a NUL, so decoded binary data compares in full.
std::string str(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

// The fixed seed makes the data the same in every run, so a failure can be repeated. Only the low
// byte of each generator value is kept.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Writes bytes to a temporary file and runs a coreutils command on it.
std::string coreutils(const std::string& command, const std::string& bytes) {
    // mkstemp overwrites the X characters with the name it chose, so this must be a writable array
    // and not a pointer to a literal.
    char path[] = "/tmp/lv_basen_XXXXXX";
    int fd = mkstemp(path);
    // An empty result shows up as a mismatch in the caller, since the expected text of non-empty
    // data is never empty.
    if (fd < 0) return "";
    close(fd);  // opened again by name: Windows shares no open temporary file
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    std::string out = toolOutput(command + " " + path);
    unlink(path);
    return out;
}

// A lineLength of 0 selects the static one-line encoder. Any other value goes through a
// ContentCoding object and yields text broken by CRLF.
std::string b64(const std::string& in, unsigned lineLength = 0) {
    StringBuffer sb;
    ContentCoding cc;
    if (lineLength) cc.setLineLength(lineLength);
    bool ok = lineLength ? cc.encodeBase64(in.data(), unsigned(in.size()), sb)
                         : ContentCoding::encodeBase64_noCrLf(in.data(), unsigned(in.size()), sb);
    EXPECT_TRUE(ok);
    return sb.getString();
}

// Expects success for whatever text it is given, so the tests that pass stray bytes or cut-off
// groups through it also check that the decoder does not report them as errors.
std::string unb64(const std::string& text) {
    DataBuffer db;
    EXPECT_TRUE(ContentCoding::decodeBase64ToDb(text.data(), unsigned(text.size()), db));
    return str(db);
}

TEST(Base64, Rfc4648Vectors) {
    const char* vectors[][2] = {{"", ""},
                                {"f", "Zg=="},
                                {"fo", "Zm8="},
                                {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="},
                                {"fooba", "Zm9vYmE="},
                                {"foobar", "Zm9vYmFy"}};
    for (auto& v : vectors) {
        EXPECT_EQ(b64(v[0]), v[1]);
        EXPECT_EQ(unb64(v[1]), v[0]);
    }
}

TEST(Base64, LineBreaksAgreeWithCoreutils) {
    // 57 bytes are 19 groups, or 76 characters, exactly one line. 56 and 58 lie on either side, 60
    // puts a single group on the second line and 114 fills two lines.
    for (size_t n : {1, 2, 3, 56, 57, 58, 60, 114, 1000, 4096}) {
        std::string data = randomBytes(n, unsigned(n));
        std::string expect = coreutils("base64 -w 76", data);
        std::string crlf;
        // The tool ends every line, the last included, with a bare LF, while the encoder writes
        // CRLF. Each LF is widened before comparing.
        for (char c : expect) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        EXPECT_EQ(b64(data, 76), crlf) << n;
        EXPECT_EQ(unb64(crlf), data) << n;
    }
    std::string three = b64("abc", 76);
    EXPECT_EQ(three, "YWJj\r\n");
    // 76 characters and one CRLF make 78: a full last line gets one break, not two.
    std::string full = b64(std::string(57, 'x'), 76);
    EXPECT_EQ(full.size(), 78u);
    std::string sixty = b64(std::string(60, 'x'), 76);
    EXPECT_EQ(sixty.substr(76), "\r\neHh4\r\n");

    ContentCoding cc;
    // A length of 4 is raised to 10. Lines hold whole groups of four, so 10 becomes 12 characters:
    // 18 bytes give 24 characters, which is two lines of 12.
    cc.setLineLength(4);
    EXPECT_EQ(cc.getLineLength(), 10u);
    StringBuffer sb;
    ASSERT_TRUE(cc.encodeBase64(std::string(18, 'y').data(), 18, sb));
    EXPECT_STREQ(sb.getString(), "eXl5eXl5eXl5\r\neXl5eXl5eXl5\r\n");

    StringBuffer entity;
    // 114 bytes make two full lines. The break between them is the seven characters of the entity
    // plus CRLF, while the one that ends the text is a plain CRLF, giving 161 in total.
    ASSERT_TRUE(ContentCoding().encodeBase64_crEntity(std::string(114, 'z').data(), 114, entity));
    std::string e = entity.getString();
    EXPECT_EQ(e.size(), 76u + 7 + 76 + 2);
    EXPECT_EQ(e.substr(76, 7), "&#xD;\r\n");
    EXPECT_EQ(e.substr(e.size() - 2), "\r\n");
    // The computed size is 83, five more than the 78 characters that encodeBase64 produces for the
    // same 57 bytes.
    EXPECT_EQ(ContentCoding::computeBase64Size(57, 76), 78u + 2 + 3);
}

// Keeps what is written and the size of each write; fails the write
// numbered failAt.
class RecordingSink : public _lvOutput {
public:
    // The counter rises before the test, so writes includes the refused call and failAt counts
    // from 1. A refused write leaves bytes and sizes as they were, and the default of -1 never
    // matches.
    bool _writeBytes(const char* data, unsigned n, _lvIoParams&, LogBase&) override {
        if (++writes == failAt) return false;
        bytes.append(data, n);
        sizes.push_back(n);
        return true;
    }
    std::string bytes;
    std::vector<unsigned> sizes;
    int writes = 0;
    int failAt = -1;
};

TEST(Base64, ToOutputAgreesWithCoreutils) {
    for (unsigned lineLength : {76u, 64u, 65u}) {
        // Rounds the line length up to whole groups: 76 and 64 stay as they are, while 65 becomes
        // 68 / 4 * 4 = 68. The tool is given this rounded width because it would otherwise split a
        // group.
        const unsigned perLine = (lineLength + 3) / 4 * 4;
        for (size_t n : {0, 1, 2, 3, 48, 56, 57, 58, 114, 1000, 100000}) {
            std::string data = randomBytes(n, unsigned(n) + lineLength);
            ContentCoding cc;
            cc.setLineLength(lineLength);
            RecordingSink sink;
            _lvIoParams io;
            LogNull log;
            ASSERT_TRUE(cc.encodeBase64ToOutput(data.data(), unsigned(n), sink, io, log));
            // The extra break needs an unpadded last group. At width 76, 57 bytes end in two
            // breaks, but 56 bytes, which also fill 76 characters, end in one because their last
            // group is padded.
            std::string expect;
            for (char c : coreutils("base64 -w " + std::to_string(perLine), data))
                expect += c == '\n' ? std::string("\r\n") : std::string(1, c);
            // Unlike encodeBase64, a last group that closes a line is
            // followed by a second line break.
            if (n && n % 3 == 0 && (n / 3 * 4) % perLine == 0) expect += "\r\n";
            EXPECT_EQ(sink.bytes, expect) << n << " at " << lineLength;
            // Output is handed over in blocks of 256 bytes, and only the last may differ. Writing
            // the bound as i + 1 keeps it from wrapping around when nothing was written.
            for (size_t i = 0; i + 1 < sink.sizes.size(); ++i) ASSERT_EQ(sink.sizes[i], 256u) << n;
        }
    }
    RecordingSink sink;
    _lvIoParams io;
    LogNull log;
    ASSERT_TRUE(ContentCoding().encodeBase64ToOutput(std::string(57, 'x').data(), 57, sink, io, log));
    EXPECT_EQ(sink.bytes.size(), 76u + 4);
    EXPECT_EQ(sink.bytes.substr(76), "\r\n\r\n");

    // The first failed write ends the operation.
    RecordingSink failing;
    // 1000 bytes encode to more than 1336 characters, so several blocks are due. The first is
    // stored, the second is refused and no third is tried, which leaves two calls and 256 bytes.
    failing.failAt = 2;
    std::string data = randomBytes(1000, 1);
    EXPECT_FALSE(ContentCoding().encodeBase64ToOutput(data.data(), 1000, failing, io, log));
    EXPECT_EQ(failing.writes, 2);
    EXPECT_EQ(failing.bytes.size(), 256u);
    // A null data pointer is reported as success even with a length of 5.
    EXPECT_TRUE(ContentCoding().encodeBase64ToOutput(nullptr, 5, failing, io, log));
}

// One-line text against coreutils for every length around the 1024-group
// blocks of the encoder; the decoder takes clean text a group at a time and
// falls back for white space and stray bytes wherever they fall.
TEST(Base64, OneLineAndGroupDecodingAgreeWithCoreutils) {
    std::mt19937 rng(29);
    // 3072 bytes are exactly 1024 groups of three. The sizes next to it leave a partial block,
    // with and without padding.
    for (size_t n : {1, 2, 3, 4, 5, 6, 7, 100, 3071, 3072, 3073, 3074, 3075, 70000}) {
        std::string data = randomBytes(n, unsigned(n) * 3 + 1);
        std::string expect = coreutils("base64 -w 0", data);
        EXPECT_EQ(b64(data), expect) << n;
        EXPECT_EQ(unb64(expect), data) << n;
        // Breaks, blanks and bytes outside the alphabet at random places are
        // skipped; text after the first '=' is not read.
        std::string noisy;
        // Before about one character in seven, one of six noise characters is inserted, so breaks
        // in the clean text fall at every position within a group.
        for (char c : expect) {
            if (rng() % 7 == 0) noisy += "\r\n \t\x80*"[rng() % 6];
            noisy += c;
        }
        EXPECT_EQ(unb64(noisy), data) << n;
        // QUJD would add "ABC" if it were read. When the encoded text has no padding of its own,
        // this '=' is the one that ends it.
        EXPECT_EQ(unb64(noisy + "=QUJD"), data) << n;
        // A NUL ends the text.
        const std::string half = expect.substr(0, expect.size() / 8 * 4);
        // half is a whole number of groups, four characters for three bytes. With 100 bytes the
        // text has 136 characters, so half has 68 and decodes to 51 bytes. Up to 3 bytes half is
        // empty, and the text starts with the NUL.
        EXPECT_EQ(unb64(half + std::string(1, '\0') + expect), data.substr(0, half.size() / 4 * 3)) << n;
    }
}

// A lone "Q" carries six bits, too few for a byte, so nothing comes out. In "QQ-_" the last two
// characters are skipped, not read as the URL-safe digits, which leaves the single byte of "QQ".
TEST(Base64, LenientDecoding) {
    const char* cases[][2] = {{"QUJD", "ABC"}, {"QUJD\r\nREVG", "ABCDEF"},
                              {"QQ==", "A"},   {"QQ=xyz", "A"},
                              {"=QUJD", ""},   {"Q", ""},
                              {"QQ-_", "A"},   {"Q Q\t=", "A"}};
    for (auto& c : cases) EXPECT_EQ(unb64(c[0]), c[1]) << c[0];

    // The result is a new[] array that the caller must free with delete[]. It has a zero byte
    // after the data that the returned length does not count.
    unsigned n = 99;
    char* p = ContentCoding::decodeBase64("QUJD", 4, &n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(p[3], 0);
    delete[] p;
    // Null is returned both for empty text and for a missing length pointer. decodeBase64_2 adds a
    // flag, so that null with ok set to true means empty and not failed.
    EXPECT_EQ(ContentCoding::decodeBase64("", 0, &n), nullptr);
    EXPECT_EQ(ContentCoding::decodeBase64("QUJD", 4, nullptr), nullptr);
    bool ok = false;
    EXPECT_EQ(ContentCoding::decodeBase64_2("", 0, &n, ok), nullptr);
    EXPECT_TRUE(ok);

    StringBuffer sb("x");
    // Despite its name this call decodes: it appends the bytes that the base64 text stands for,
    // after what the buffer already holds.
    EXPECT_TRUE(ContentCoding::appendBase64(sb, "QUJD"));
    EXPECT_STREQ(sb.getString(), "xABC");
}

TEST(Base64, UrlSafeAndArrayForms) {
    // 200 bytes leave a remainder of two, so the reference ends in '=' and the encoder has to keep
    // the padding in its URL-safe form too.
    std::string data = randomBytes(200, 7);
    std::string expect =
        runPython("import base64; print(base64.urlsafe_b64encode(bytes.fromhex(\"" + toHex(data) + "\")).decode())");
    StringBuffer sb;
    ASSERT_TRUE(ContentCoding::encodeModBase64_noCrLf(data.data(), unsigned(data.size()), sb));
    EXPECT_EQ(std::string(sb.getString()) + "\n", expect);

    unsigned n = 7;
    ContentCoding cc;
    // The caller owns the returned array and frees it with delete[]. The length excludes the
    // terminator, and for empty input it is set to 0 along with the null result.
    char* arr = cc.B_Encode("foob", 4, &n);
    ASSERT_NE(arr, nullptr);
    EXPECT_STREQ(arr, "Zm9vYg==");
    EXPECT_EQ(n, 8u);
    delete[] arr;
    EXPECT_EQ(cc.B_Encode("", 0, &n), nullptr);
    EXPECT_EQ(n, 0u);
}

TEST(Base64, Inspection) {
    ContentCoding cc;
    LogNull log;
    // White space and padding are accepted and a character outside the alphabet is not. Empty text
    // passes, but a null pointer fails even with length 0.
    EXPECT_TRUE(cc.isBase64("QU JD\r\n==", 9, log));
    EXPECT_FALSE(cc.isBase64("QU.D", 4, log));
    EXPECT_TRUE(cc.isBase64("", 0, log));
    EXPECT_FALSE(cc.isBase64(nullptr, 0, log));
    // A byte order mark followed by "QQ==" in two-byte units. The mark alone, tested below with
    // length 2, is not accepted.
    const unsigned char wide[] = {0xFF, 0xFE, 'Q', 0, 'Q', 0, '=', 0, '=', 0};
    EXPECT_TRUE(cc.isBase64_utf16LE(wide, sizeof wide));
    unsigned char high[sizeof wide];
    memcpy(high, wide, sizeof wide);
    // Byte 5 is the high half of the second Q. Its low byte still looks valid, so the check has to
    // look at both halves of a unit.
    high[5] = 1;
    EXPECT_FALSE(cc.isBase64_utf16LE(high, sizeof high));
    EXPECT_FALSE(cc.isBase64_utf16LE(wide, 2));
    // Checking stops at the first '=', so the exclamation marks after it do not count, whereas one
    // before it is an error.
    EXPECT_TRUE(cc.validateBase64("QUJD\r\n=!!", 9));
    EXPECT_FALSE(cc.validateBase64("QU!D", 4));
}

TEST(Base32, VectorsCoreutilsAndStrictAlphabet) {
    const char* vectors[][2] = {{"f", "MY======"},    {"fo", "MZXQ===="},    {"foo", "MZXW6==="},
                                {"foob", "MZXW6YQ="}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI======"}};
    LogNull log;
    for (auto& v : vectors) {
        StringBuffer sb;
        ASSERT_TRUE(ContentCoding::encodeBase32_noCrLf(v[0], unsigned(strlen(v[0])), sb));
        EXPECT_STREQ(sb.getString(), v[1]);
        DataBuffer db;
        ASSERT_TRUE(ContentCoding::decodeBase32(v[1], db, log));
        EXPECT_EQ(str(db), v[0]);
    }
    // Lower case and absent padding are both tolerated. Strictness concerns only characters
    // outside the alphabet.
    DataBuffer lower;
    ASSERT_TRUE(ContentCoding::decodeBase32("my", lower, log));
    EXPECT_EQ(str(lower), "f");

    // 333 bytes leave three after the last full group of five, so the long text ends in padding as
    // well.
    std::string data = randomBytes(333, 3);
    std::string expect = coreutils("base32 -w 0", data);
    StringBuffer sb;
    ASSERT_TRUE(ContentCoding::encodeBase32_noCrLf(data.data(), unsigned(data.size()), sb));
    EXPECT_EQ(sb.getString(), expect);
    DataBuffer back;
    ASSERT_TRUE(ContentCoding::decodeBase32(expect.c_str(), back, log));
    EXPECT_EQ(str(back), data);

    // A TOTP secret mistyped with 0, 1 or 8 must not decode to a wrong key.
    for (const char* bad : {"JBSWY3DPEHPK3PX0", "JBSWY3DP1HPK3PXP", "8BSWY3DP", "JBSW-Y3DP"}) {
        // The buffer starts with content to show that a rejected text adds nothing. In the first
        // case the bad character is the last of 16, so a whole valid group comes before it.
        RecordingLog rlog;
        DataBuffer db;
        db.append("keep", 4);
        EXPECT_FALSE(ContentCoding::decodeBase32(bad, db, rlog)) << bad;
        EXPECT_EQ(str(db), "keep");
        EXPECT_NE(rlog.errors.find("base32"), std::string::npos);
    }
}

// base58 reference: the value as a big integer, in python.
std::string pythonBase58(const std::string& data) {
    // An integer drops leading zero bytes, so the script counts them apart and prints one "1" for
    // each. The line break before the loop is needed because Python allows no while after a
    // semicolon.
    return runPython("a=\"123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz\"; b=bytes.fromhex(\"" +
                     toHex(data) +
                     "\"); n=int.from_bytes(b,\"big\"); s=\"\"\n"
                     "while n: n,r=divmod(n,58); s=a[r]+s\n"
                     "print(\"1\"*(len(b)-len(b.lstrip(bytes(1))))+s)");
}

TEST(Base58, AgainstBigIntegerReference) {
    LogNull log;
    // The explicit lengths keep the NUL bytes in these strings. Three zero bytes have the value 0,
    // so their text is made of the leading ones alone.
    for (std::string data : {std::string("\0\0\x01", 3), std::string(3, '\0'), randomBytes(1, 1), randomBytes(32, 2),
                             std::string("\0", 1) + randomBytes(45, 9)}) {
        StringBuffer sb;
        ASSERT_TRUE(ContentCoding::encodeBase58(data.data(), unsigned(data.size()), sb, log));
        EXPECT_EQ(std::string(sb.getString()) + "\n", pythonBase58(data));
        DataBuffer db;
        ASSERT_TRUE(ContentCoding::decodeBase58(sb.getString(), db, log));
        EXPECT_EQ(toHex(str(db)), toHex(data));
    }
    StringBuffer sb;
    ASSERT_TRUE(ContentCoding::encodeBase58("\0\0\x01", 3, sb, log));
    // Two zero bytes give "11", and the value 1 is the second digit of the alphabet, "2".
    EXPECT_STREQ(sb.getString(), "112");

    // An ASCII character outside the alphabet gives error 2 and a byte above 0x7F gives error 1.
    // Valid digits ahead of the bad one must leave no output either.
    for (auto& c : {std::pair<const char*, const char*>{"0", "base58 decode error 2"},
                    {"12 3", "base58 decode error 2"},
                    {"1\xC3\xA9", "base58 decode error 1"}}) {
        RecordingLog rlog;
        DataBuffer db;
        EXPECT_FALSE(ContentCoding::decodeBase58(c.first, db, rlog));
        EXPECT_EQ(db.getSize(), 0u);
        EXPECT_NE(rlog.errors.find(c.second), std::string::npos) << c.first;
    }
    DataBuffer empty;
    EXPECT_TRUE(ContentCoding::decodeBase58("", empty, log));
    EXPECT_EQ(empty.getSize(), 0u);
}

TEST(Ascii85, AgainstPythonAndEdgeCases) {
    LogNull log;
    for (size_t n : {1, 2, 3, 4, 5, 8, 101}) {
        std::string data = randomBytes(n, unsigned(n) + 40);
        // A group of four zero bytes is written as the single character z, which random data would
        // hardly ever produce.
        if (n == 8) data = std::string(4, '\0') + data.substr(4);
        std::string expect =
            runPython("import base64; print(base64.a85encode(bytes.fromhex(\"" + toHex(data) + "\")).decode())");
        StringBuffer sb;
        ASSERT_TRUE(ContentCoding::encodeAscii85(data.data(), unsigned(data.size()), sb, log));
        EXPECT_EQ(std::string(sb.getString()) + "\n", expect) << n;
        DataBuffer db;
        ASSERT_TRUE(ContentCoding::decodeAscii85(sb, db, log));
        EXPECT_EQ(toHex(str(db)), toHex(data));
    }

    // Each call uses a fresh log and buffer, so the messages and bytes of one case cannot leak
    // into the next.
    auto dec = [](const char* text, std::string& out, std::string& errors) {
        RecordingLog rlog;
        DataBuffer db;
        StringBuffer sb(text);
        bool ok = ContentCoding::decodeAscii85(sb, db, rlog);
        out = str(db);
        errors = rlog.errors;
        return ok;
    };
    std::string out, errors;
    EXPECT_TRUE(dec("<~9jqo^~>", out, errors));
    EXPECT_EQ(out, "Man ");
    EXPECT_TRUE(dec("z", out, errors));
    EXPECT_EQ(out, std::string(4, '\0'));
    // This is the largest group, 4294967295. The '#' in the next case has digit value 2 where '!'
    // has 0, so that group comes to 4294967297 and no longer fits in 32 bits.
    EXPECT_TRUE(dec("s8W-!", out, errors));
    EXPECT_EQ(out, "\xFF\xFF\xFF\xFF");
    EXPECT_FALSE(dec("s8W-#", out, errors));
    EXPECT_NE(errors.find("Invalid ascii85 input: integer overflow.."), std::string::npos);
    // A '~' without '>' is not the end marker, so it is judged as an ordinary character and
    // refused.
    EXPECT_FALSE(dec("abc~", out, errors));
    EXPECT_NE(errors.find("char not in ascii85 alphabet"), std::string::npos);
    EXPECT_TRUE(dec("~>", out, errors));
    EXPECT_EQ(out, "");

    std::string big = randomBytes(256, 5);
    StringBuffer enc;
    ASSERT_TRUE(ContentCoding::encodeAscii85(big.data(), 256, enc, log));
    // The end marker is accepted without an opening one, and the line break before it is skipped.
    enc.append("\r\n~>");
    DataBuffer db;
    ASSERT_TRUE(ContentCoding::decodeAscii85(enc, db, log));
    EXPECT_EQ(str(db), big);
}

TEST(Eda, DocumentedValues) {
    StringBuffer sb;
    // The values fit base 43, high digit first, with A as 10. 65535 = 35 * 43 * 43 + 19 * 43 + 3
    // gives Z, J, 3, and the single byte 65 = 1 * 43 + 22 gives 1, M.
    ASSERT_TRUE(ContentCoding::encodeEda("\xFF\xFF", 2, sb));
    EXPECT_STREQ(sb.getString(), "ZJ3");
    StringBuffer one;
    ASSERT_TRUE(ContentCoding::encodeEda("A", 1, one));
    EXPECT_STREQ(one.getString(), "1M");
    // Three characters make two bytes and two make one. A single one left over, such as the 9 in
    // "ZJ39" or a lone "Z", is dropped without an error.
    const char* cases[][2] = {{"1M", "A"}, {"ZJ39", "\xFF\xFF"}, {"zz", "\x30"}, {"Z", ""}};
    for (auto& c : cases) {
        DataBuffer db;
        ASSERT_TRUE(ContentCoding::decodeEda(c[0], unsigned(strlen(c[0])), db));
        EXPECT_EQ(str(db), c[1]) << c[0];
    }
    // The odd length ends in a single byte, so the round trip covers both the three-character and
    // the two-character group.
    std::string data = randomBytes(301, 11);
    StringBuffer round;
    ASSERT_TRUE(ContentCoding::encodeEda(data.data(), unsigned(data.size()), round));
    DataBuffer back;
    ASSERT_TRUE(ContentCoding::decodeEda(round.getString(), round.getSize(), back));
    EXPECT_EQ(str(back), data);
}

}  // namespace

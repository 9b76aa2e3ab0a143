// Hashes, MACs, CRCs, one-time passwords, bcrypt, PBKDF and encodings of the
// crypto component, checked against openssl, python3 and oathtool.
#include <gtest/gtest.h>

#include <string>

#include "Zorar2Fixture.h"

using namespace zorar2test;

namespace {

const std::string kData = "abc, and then some more bytes to hash";

std::string py(const std::string& code) {
    std::string out = runPython(code);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(Zorar2Digest, HashesMatchHashlibOneShotAndStreamed) {
    const char* names[] = {"sha1",     "sha256",   "sha384",    "sha512",     "md5",
                           "sha3-256", "sha3-512", "ripemd160", "blake2b-512"};
    const char* pyNames[] = {"sha1",     "sha256",   "sha384",    "sha512", "md5",
                             "sha3_256", "sha3_512", "ripemd160", "blake2b"};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(names[i]);
        const std::string expected =
            py("import hashlib;print(hashlib.new('" + std::string(pyNames[i]) + "',b'" + kData + "').hexdigest())");
        if (expected.empty()) continue;  // this python has no such digest
        LvZorar2U z;
        z.put_HashAlgorithm(U(names[i]));
        z.put_EncodingMode(U("hexlower"));
        LvString out;
        ASSERT_TRUE(z.HashStringENC(U(kData), out)) << err(z);
        EXPECT_EQ(str(out), expected);
        LvByteData a, b, digest;
        setBytes(a, kData.substr(0, 7));
        setBytes(b, kData.substr(7));
        ASSERT_TRUE(z.HashBeginBytes(a));
        ASSERT_TRUE(z.HashMoreBytes(b));
        ASSERT_TRUE(z.HashFinal(digest));
        EXPECT_EQ(toHex(str(digest)), expected);
        ASSERT_TRUE(z.HashFinal(digest));
        EXPECT_EQ(digest.getSize(), 0u);
    }
}

TEST(Zorar2Digest, UnknownHashNamesFailInsteadOfFallingBack) {
    LvZorar2U z;
    LvByteData in, out;
    setBytes(in, kData);
    for (const char* name : {"sha 256", "gost", "whirlpool"}) {
        SCOPED_TRACE(name);
        z.put_HashAlgorithm(U(name));
        EXPECT_FALSE(z.HashBytes(in, out));
        EXPECT_FALSE(z.HmacBytes(in, out));
    }
    z.put_HashAlgorithm(U("SHA-256"));
    LvString s;
    z.get_HashAlgorithm(s);
    EXPECT_EQ(str(s), "sha256");
}

TEST(Zorar2Digest, FileHashMatchesOpensslDgst) {
    TempDir d;
    std::string big(300000, 'z');
    d.write("f", big);
    LvZorar2U z;
    z.put_HashAlgorithm(U("sha256"));
    z.put_EncodingMode(U("hexlower"));
    LvString out;
    ASSERT_TRUE(z.HashFileENC(U(d.file("f")), out)) << err(z);
    const std::string expected = toolOutput("openssl dgst -sha256 -r '" + d.file("f") + "'").substr(0, 64);
    EXPECT_EQ(str(out), expected);
    EXPECT_FALSE(z.HashFileENC(U(d.file("missing")), out));
}

TEST(Zorar2Digest, MacsMatchOpenssl) {
    TempDir d;
    d.write("m", kData);
    LvZorar2U z;
    z.put_EncodingMode(U("hexlower"));
    z.put_HashAlgorithm(U("sha384"));
    z.SetHmacKeyString(U("key-bytes"));
    LvString out;
    ASSERT_TRUE(z.HmacStringENC(U(kData), out));
    const std::string hmac =
        toolOutput("openssl dgst -sha384 -mac HMAC -macopt key:key-bytes -r '" + d.file("m") + "'");
    EXPECT_EQ(str(out), hmac.substr(0, 96));

    const std::string key32 = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    z.put_MacAlgorithm(U("poly1305"));
    EXPECT_TRUE(z.SetMacKeyEncoded(U(key32.substr(2)), U("hex")));
    LvByteData in, mac;
    setBytes(in, kData);
    EXPECT_FALSE(z.MacBytes(in, mac));  // a 31-byte key
    z.SetMacKeyEncoded(U(key32), U("hex"));
    ASSERT_TRUE(z.MacStringENC(U(kData), out)) << err(z);
    std::string poly = toolOutput("openssl mac -macopt hexkey:" + key32 + " -in '" + d.file("m") + "' POLY1305");
    for (char& c : poly) c = static_cast<char>(tolower(c));
    EXPECT_EQ(str(out) + "\n", poly);
    // HMAC members stay HMAC whatever MacAlgorithm says.
    ASSERT_TRUE(z.HmacBytesENC(in, out));
    EXPECT_EQ(str(out).size(), 96u);
}

TEST(Zorar2Digest, CrcsMatchZlibAndTheCrc8CheckValue) {
    LvZorar2U z;
    LvByteData in;
    setBytes(in, "123456789");
    EXPECT_EQ(z.CrcBytes(U("CRC-8"), in), 0xF4u);
    EXPECT_EQ(z.CrcBytes(U("crc8"), in), 0xF4u);
    EXPECT_EQ(z.CrcBytes(U(""), in), 0xCBF43926u);
    EXPECT_FALSE(z.get_LastMethodSuccess());
    setBytes(in, kData);
    const std::string zlib = py("import zlib;print(zlib.crc32(b'" + kData + "'))");
    EXPECT_EQ(std::to_string(z.CrcBytes(U("crc32"), in)), zlib);
    TempDir d;
    d.write("f", kData);
    EXPECT_EQ(std::to_string(z.CrcFile(U("crc32"), U(d.file("f")))), zlib);
}

TEST(Zorar2Password, HotpAndTotpMatchTheRfcsAndOathtool) {
    LvZorar2U z;
    LvString out;
    // RFC 4226 appendix D.
    const char* hotp[] = {"755224", "287082", "359152", "969429", "338314",
                          "254676", "287922", "162583", "399871", "520489"};
    for (int i = 0; i < 10; ++i) {
        char counter[17];
        snprintf(counter, sizeof counter, "%016x", i);
        ASSERT_TRUE(z.Hotp(U("12345678901234567890"), U("ascii"), U(counter), 6, -1, U("sha1"), out)) << err(z);
        EXPECT_EQ(str(out), hotp[i]);
    }
    // RFC 6238 appendix B.
    struct Totp {
        const char* time;
        const char* hash;
        const char* secret;
        const char* code;
    };
    const Totp totp[] = {
        {"59", "sha1", "12345678901234567890", "94287082"},
        {"1111111109", "sha256", "12345678901234567890123456789012", "68084774"},
        {"20000000000", "sha512", "1234567890123456789012345678901234567890123456789012345678901234", "47863826"},
    };
    for (const Totp& t : totp) {
        ASSERT_TRUE(z.Totp(U(t.secret), U("ascii"), U("0"), U(t.time), 30, 8, -1, U(t.hash), out));
        EXPECT_EQ(str(out), t.code);
    }
    // The clock, against oathtool on the same secret.
    const std::string now = toolOutput("oathtool --totp -d 6 3132333435363738393031323334353637383930");
    ASSERT_TRUE(z.Totp(U("12345678901234567890"), U("ascii"), U("0"), U(""), 30, 6, -1, U("sha1"), out));
    if (!now.empty()) {
        EXPECT_EQ(str(out) + "\n", now);
    }
    EXPECT_FALSE(z.Hotp(U("k"), U("ascii"), U("000000000000000001"), 6, -1, U("sha1"), out));
    // Short MACs keep the truncation inside them, for every counter.
    for (int i = 0; i < 64; ++i) {
        char counter[17];
        snprintf(counter, sizeof counter, "%016x", i);
        ASSERT_TRUE(z.Hotp(U("key"), U("ascii"), U(counter), 6, -1, U("md5"), out));
        EXPECT_EQ(str(out).size(), 6u);
    }
}

TEST(Zorar2Password, BcryptInteroperatesWithPythonBcrypt) {
    LvZorar2U z;
    z.put_BCryptWorkFactor(4);
    LvString hash;
    ASSERT_TRUE(z.BCryptHash(U("correct horse"), hash));
    EXPECT_EQ(str(hash).substr(0, 7), "$2a$04$");
    EXPECT_EQ(py("import bcrypt;print(bcrypt.checkpw(b'correct horse', b'" + str(hash) + "'))"), "True");
    EXPECT_TRUE(z.BCryptVerify(U("correct horse"), U(str(hash))));
    EXPECT_FALSE(z.BCryptVerify(U("wrong horse"), U(str(hash))));
    // A standard $2b$ hash made elsewhere verifies with its password only.
    const std::string theirs = py("import bcrypt;print(bcrypt.hashpw(b'pw', bcrypt.gensalt(4)).decode())");
    ASSERT_EQ(theirs.substr(0, 4), "$2b$");
    EXPECT_TRUE(z.BCryptVerify(U("pw"), U(theirs)));
    EXPECT_FALSE(z.BCryptVerify(U("$2b$pw"), U(theirs)));
    ASSERT_TRUE(z.BCryptHash(U("$2b$pw"), hash));
    EXPECT_EQ(py("import bcrypt;print(bcrypt.checkpw(b'pw', b'" + str(hash) + "'))"), "True");
    EXPECT_FALSE(z.BCryptVerify(U("pw"), U("$2b$0")));
}

// The cost a stored hash names is bounded: past BCryptMaxCost it is refused
// at once instead of running 2^cost rounds.
TEST(Zorar2Password, BcryptCostIsBounded) {
    LvZorar2U z;
    EXPECT_EQ(z.get_BCryptMaxCost(), 14);
    const std::string theirs = py("import bcrypt;print(bcrypt.hashpw(b'pw', bcrypt.gensalt(5)).decode())");
    ASSERT_EQ(theirs.substr(0, 7), "$2b$05$");
    std::string huge = theirs;
    huge.replace(4, 2, "31");
    EXPECT_FALSE(z.BCryptVerify(U("pw"), U(huge)));
    EXPECT_NE(err(z).find("above the highest allowed"), std::string::npos) << err(z);
    z.put_BCryptMaxCost(4);
    EXPECT_FALSE(z.BCryptVerify(U("pw"), U(theirs)));
    z.put_BCryptMaxCost(5);
    EXPECT_TRUE(z.BCryptVerify(U("pw"), U(theirs)));
    // The component's own hashes are held to it too.
    z.put_BCryptWorkFactor(6);
    LvString hash;
    EXPECT_FALSE(z.BCryptHash(U("pw"), hash));
    z.put_BCryptMaxCost(40);
    EXPECT_EQ(z.get_BCryptMaxCost(), 31);
}

TEST(Zorar2Password, PbkdfMatchesOpensslKdfAndRfc6070) {
    LvZorar2U z;
    LvString out;
    // RFC 6070, c = 4096.
    ASSERT_TRUE(z.Pbkdf2(U("password"), U("ascii"), U("sha1"), U("73616c74"), 4096, 160, U("hex"), out));
    EXPECT_EQ(str(out), "4B007901B765489ABEAD49D926F721D065A429C1");
    const std::string ossl = toolOutput(
        "openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:secret -kdfopt hexsalt:0011223344 "
        "-kdfopt iter:1000 PBKDF2");
    ASSERT_TRUE(z.Pbkdf2(U("secret"), U("utf-8"), U("sha256"), U("0011223344"), 1000, 256, U("hex"), out));
    std::string expected;
    for (char c : ossl)
        if (c != ':' && c != '\n') expected += c;
    EXPECT_EQ(str(out), expected);
    EXPECT_TRUE(z.Pbkdf2(U("secret"), U("utf-8"), U("sha256"), U("00"), 1, 0, U("hex"), out));
    EXPECT_EQ(str(out), "");
    // PBKDF1 with MD5, against hashlib; a long key is the whole digest.
    const std::string pb1 =
        py("import hashlib\nd=hashlib.md5(b'pw'+bytes.fromhex('0102030405060708')).digest()\n"
           "for i in range(9): d=hashlib.md5(d).digest()\nprint(d.hex().upper())");
    ASSERT_TRUE(z.Pbkdf1(U("pw"), U("utf-8"), U("md5"), U("0102030405060708"), 10, 512, U("hex"), out));
    EXPECT_EQ(str(out), pb1);
}

TEST(Zorar2Encode, UtilitiesGiveTheExpectedText) {
    LvZorar2U z;
    LvString out;
    ASSERT_TRUE(z.EncodeInt(258, 4, false, U("hex"), out));
    EXPECT_EQ(str(out), "00000102");
    ASSERT_TRUE(z.EncodeInt(258, 4, true, U("hex"), out));
    EXPECT_EQ(str(out), "02010000");
    ASSERT_TRUE(z.EncodeInt(-1, 6, false, U("hex"), out));
    EXPECT_EQ(str(out), "0000FFFFFFFF");
    EXPECT_FALSE(z.EncodeInt(1, 0, false, U("hex"), out));
    ASSERT_TRUE(z.TrimEndingWith(U("abc...."), U("."), out));
    EXPECT_EQ(str(out), "abc");
    ASSERT_TRUE(z.ReEncode(U("SGVsbG8="), U("base64"), U("hex"), out));
    EXPECT_EQ(str(out), "48656C6C6F");
    LvByteData in, swapped;
    setBytes(in, "\x01\x02\x03\x04\x05\x06\x07");
    ASSERT_TRUE(z.ByteSwap4321(in, swapped));
    EXPECT_EQ(toHex(str(swapped)), "04030201070605");
    ASSERT_TRUE(z.GenRandomBytesENC(0, out));
    EXPECT_EQ(str(out), "");
    EXPECT_FALSE(z.GenRandomBytesENC(-1, out));
    ASSERT_TRUE(z.GenerateUuid(out));
    EXPECT_EQ(str(out).size(), 36u);
    EXPECT_EQ(str(out)[14], '4');
}

}  // namespace

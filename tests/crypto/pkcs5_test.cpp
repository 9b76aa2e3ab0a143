// PBKDF1/2, PBES1/2 and the Java PBE scheme against RFC 6070, python3's
// hashlib, PKCS#8 files made by `openssl pkcs8`, and a Java program and a
// python3 derivation with `openssl enc` run by the test.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "VectorFile.h"
#include "core/DataBuffer.h"
#include "crypto/Pkcs5.h"
#include "crypto/_lvCrypt.h"
#include "core/LogBase.h"
#include "platform/lvLogger.h"

namespace {

using lvtest::toHex;
using lvtest::unhex;

// Upper-case hex, as the tools are asked to print it.
std::string upper(std::string s) {
    // toupper is defined only for EOF and values of unsigned char, so a negative char must be cast
    // first.
    for (char& c : s) c = char(std::toupper((unsigned char)c));
    return s;
}

std::string hexOf(const DataBuffer& b) { return upper(toHex(b.getData2(), b.getSize())); }

// Takes the length from the string, so passwords and salts with embedded zero bytes are printed
// whole.
std::string hexOf(const std::string& s) {
    return upper(toHex(reinterpret_cast<const unsigned char*>(s.data()), s.size()));
}

// Replaces the buffer's content and returns the same buffer, which lets a call stand directly in
// an argument list. The explicit length keeps zero bytes inside the string.
DataBuffer& bytesOf(DataBuffer& db, const std::string& s) {
    db.clear();
    db.append(s.data(), unsigned(s.size()));
    return db;
}

// Like bytesOf, but for hex text; the old content is dropped, so a buffer can be filled again.
DataBuffer& fromHex(DataBuffer& db, const std::string& hex) {
    const std::vector<unsigned char> v = unhex(hex);
    db.clear();
    db.append(v.data(), unsigned(v.size()));
    return db;
}

std::string logText(_lvLogger& log) {
    StringBuffer text;
    log.getText(text);
    return text.getString();
}

// The script's output lines, one per line of the case file.
std::vector<std::string> runScript(const TempDir& dir, const std::string& command, const std::string& cases) {
    // Each call overwrites cases.txt in dir. The path of that file is the script's one argument
    // after the command.
    dir.write("cases.txt", cases);
    ToolResult r = runTool(command + " " + dir.file("cases.txt"));
    EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    // getline drops the line ends and adds no entry after the last one, but an empty line in the
    // middle is kept, so the results stay in step with the cases.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// ---- PBKDF2 ----

TEST(Pbkdf2, Rfc6070Vectors) {
    const struct {
        // std::string rather than a C string, because the last vector has a zero byte inside both
        // password and salt; its lengths of 9 and 5 are given explicitly for that reason.
        std::string password, salt;
        int iterations, length;
        const char* key;
    } cases[] = {
        {"password", "salt", 1, 20, "0C8F3569888F28555F1932429C21D7EF468CC74C"},
        {"password", "salt", 2, 20, "EA2AE9D11CA3B1BD03FC1E171440BBAFDAC4A33C"},
        {"password", "salt", 4096, 20, "4B1C0F64B4E1AC208BD70B3CC21A0C3054156920"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3D2EEC4FE41C849B80C8D83662C0E44A8B291A964CF2F07038"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, "56FA6AA75548099DCC37D7F03425E0C3"},
    };
    for (const auto& c : cases) {
        DataBuffer password, salt, key;
        LogNull log;
        ASSERT_TRUE(Pkcs5::Pbkdf2_bin(bytesOf(password, c.password), "sha1", bytesOf(salt, c.salt), c.iterations,
                                      c.length, key, log));
        EXPECT_EQ(hexOf(key), c.key) << c.iterations;
    }
}

// Every hash the fast and the general paths serve, passwords shorter and
// longer than the hash block, one and many blocks of output.
TEST(Pbkdf2, AgreesWithPythonHashlib) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // The fixed seed makes every run use the same passwords and salts, so a failure can be
    // repeated.
    std::mt19937 rng(5);
    const char* const hashes[] = {"sha1", "sha256", "sha384", "sha512", "md5", "sha3_256", "sha3_512"};
    // HMAC first hashes a key longer than the hash's block. The block is 64 bytes for MD5, SHA-1
    // and SHA-256 and 128 for SHA-384 and SHA-512, so 64/65 and 128/129 lie on either side of that
    // switch.
    const size_t passwordLengths[] = {0, 1, 20, 64, 65, 128, 129, 200};
    const int iterations[] = {1, 2, 3, 1000};
    // 33 bytes end one byte into the second SHA-256 output block, and 100 bytes take 5 blocks of
    // SHA-1 or 7 of MD5, the last of them cut short.
    const int lengths[] = {1, 20, 33, 64, 100};
    std::vector<std::string> ours;
    std::string cases;
    size_t n = 0;
    for (const char* hash : hashes) {
        for (size_t pl : passwordLengths) {
            std::string password, salt;
            for (size_t k = 0; k < pl; ++k) password.push_back(char(rng()));
            // sl is drawn once, in the loop's initializer, and gives a salt of 0 to 39 bytes.
            for (size_t k = 0, sl = rng() % 40; k < sl; ++k) salt.push_back(char(rng()));
            // 7 hashes by 8 password lengths make 56 cases. As 4 and 5 have no common factor, n
            // runs through all 20 pairs of count and length within that.
            const int count = iterations[n % 4], length = lengths[n % 5];
            ++n;
            DataBuffer p, s, key;
            LogNull log;
            ASSERT_TRUE(Pkcs5::Pbkdf2_bin(bytesOf(p, password), hash, bytesOf(s, salt), count, length, key, log));
            ASSERT_EQ(key.getSize(), unsigned(length));
            ours.push_back(hexOf(key));
            // The colon keeps an empty password or salt visible as a field. Python's split() would
            // otherwise swallow it and shift the fields after it; the script cuts the colon off
            // with [1:].
            cases += std::string(hash) + " :" + hexOf(password) + " :" + hexOf(salt) + " " + std::to_string(count) +
                     " " + std::to_string(length) + "\n";
        }
    }
    dir.write("check.py", R"(import sys, hashlib
for line in open(sys.argv[1]):
    name, password, salt, count, length = line.split()
    print(hashlib.pbkdf2_hmac(name, bytes.fromhex(password[1:]), bytes.fromhex(salt[1:]),
                              int(count), int(length)).hex().upper())
)");
    // Whole vectors are compared, so a missing or additional output line fails as well as a wrong
    // key.
    EXPECT_EQ(runScript(dir, "/usr/bin/python3 " + dir.file("check.py"), cases), ours);
}

TEST(Pbkdf2, EdgesAndUnknownHash) {
    DataBuffer password, salt, key, one;
    password.appendStr("pw");
    salt.appendStr("salt");
    LogNull quiet;
    key.appendStr("stale");
    // A length of 0 succeeds and still replaces the old content, leaving the key empty.
    ASSERT_TRUE(Pkcs5::Pbkdf2_bin(password, "sha256", salt, 5, 0, key, quiet));
    EXPECT_EQ(key.getSize(), 0u);
    // An iteration count of 0 gives the same key as 1. The second call also spells the hash
    // "SHA-256", so both spellings must select the same algorithm.
    ASSERT_TRUE(Pkcs5::Pbkdf2_bin(password, "sha256", salt, 0, 32, key, quiet));
    ASSERT_TRUE(Pkcs5::Pbkdf2_bin(password, "SHA-256", salt, 1, 32, one, quiet));
    EXPECT_EQ(hexOf(key), hexOf(one));
    // The C-string form of the password must give the same key as the buffer form.
    ASSERT_TRUE(Pkcs5::Pbkdf2("pw", "sha256", salt, 1, 32, key, quiet));
    EXPECT_EQ(hexOf(key), hexOf(one));

    // The truncated SHA-512 variants are in the list because they must be refused, not served by
    // plain SHA-512.
    for (const char* bad : {"sha-257", "", "none", "sha512/256", "sha512/224"}) {
        _lvLogger log;
        // Refilled on each round, so the size check shows that a failure empties the key and
        // leaves no earlier bytes for a caller to use by mistake.
        key.appendStr("stale");
        EXPECT_FALSE(Pkcs5::Pbkdf2_bin(password, bad, salt, 1, 32, key, log)) << bad;
        EXPECT_EQ(key.getSize(), 0u);
        EXPECT_NE(logText(log).find("Unsupported hash algorithm."), std::string::npos);
    }
    _lvLogger log;
    EXPECT_FALSE(Pkcs5::Pbkdf2_bin(password, nullptr, salt, 1, 32, key, log));
}

// ---- PBKDF1 ----

TEST(Pbkdf1, AgreesWithIteratedHash) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // The cases include full-length and truncated keys, such as 5 of MD5's 16 bytes, and a count
    // of 0. For 0 the script's range(-1) is empty, so it hashes once, and Pbkdf1 must do the same.
    const struct {
        const char* hash;
        const char* password;
        const char* salt;
        int iterations, length;
    } cases[] = {{"md5", "secret", "12345678", 1, 16}, {"sha1", "secret", "12345678", 1000, 16},
                 {"ripemd160", "x", "abcdefgh", 3, 8}, {"sha1", "", "", 0, 20},
                 {"sha256", "p", "s", 2, 32},          {"md5", "secret", "12345678", 7, 5}};
    std::vector<std::string> ours;
    std::string lines;
    for (const auto& c : cases) {
        DataBuffer salt, key;
        salt.appendStr(c.salt);
        LogNull log;
        ASSERT_TRUE(Pkcs5::Pbkdf1(c.password, c.hash, salt, c.iterations, c.length, key, log)) << c.hash;
        ours.push_back(hexOf(key));
        lines += std::string(c.hash) + " :" + hexOf(c.password) + " :" + hexOf(c.salt) + " " +
                 std::to_string(c.iterations) + " " + std::to_string(c.length) + "\n";
    }
    // Written from the definition: hash password and salt together, hash the digest again count -
    // 1 times, and keep the first length bytes. With count 3 that makes three hashes in all.
    dir.write("check.py", R"(import sys, hashlib
def h(name, data):
    return hashlib.new(name, data).digest()
for line in open(sys.argv[1]):
    name, password, salt, count, length = line.split()
    t = h(name, bytes.fromhex(password[1:]) + bytes.fromhex(salt[1:]))
    for _ in range(int(count) - 1):
        t = h(name, t)
    print(t[:int(length)].hex().upper())
)");
    EXPECT_EQ(runScript(dir, "/usr/bin/python3 " + dir.file("check.py"), lines), ours);
}

TEST(Pbkdf1, LongerThanTheDigestFails) {
    DataBuffer salt, key;
    salt.appendStr("12345678");
    _lvLogger log;
    // PBKDF1 only cuts a digest down, and MD5 has 16 bytes, so 20 cannot be served. The call must
    // fail with an empty key instead of padding or repeating.
    EXPECT_FALSE(Pkcs5::Pbkdf1("secret", "md5", salt, 1, 20, key, log));
    EXPECT_EQ(key.getSize(), 0u);
    EXPECT_NE(logText(log).find("PBKDF1 cannot derive a key longer than the hash."), std::string::npos);
    LogNull quiet;
    // 16 bytes would suit many hashes, so here the unknown name is what has to cause the failure.
    EXPECT_FALSE(Pkcs5::Pbkdf1("secret", "no-such-hash", salt, 1, 16, key, quiet));
}

// ---- PBES1 and PBES2 against `openssl pkcs8` ----

struct Pkcs8Fields {
    std::vector<std::string> octets;  // in order: salt, [IV,] encrypted data
    std::vector<long> integers;       // iteration count first
};

// The OCTET STRING and INTEGER values of a DER file as `openssl asn1parse`
// prints them.
Pkcs8Fields parseWithAsn1parse(const TempDir& dir, const std::string& file) {
    ToolResult r = runTool("openssl asn1parse -inform DER -in " + dir.file(file) + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    Pkcs8Fields f;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        // An INTEGER line ends like "INTEGER :04D2", a hex value, here 1234. The search for the
        // colon starts at the word INTEGER because the offset and "prim:" earlier in the line have
        // colons too.
        const size_t hexAt = line.find("[HEX DUMP]:"), intAt = line.find("INTEGER");
        if (line.find("OCTET STRING") != std::string::npos && hexAt != std::string::npos) {
            // 11 is the length of "[HEX DUMP]:". The loop below strips trailing white space, which
            // would otherwise end up in the hex text.
            f.octets.push_back(line.substr(hexAt + 11));
            while (!f.octets.back().empty() && std::isspace((unsigned char)f.octets.back().back()))
                f.octets.back().pop_back();
        } else if (intAt != std::string::npos) {
            f.integers.push_back(std::stol(line.substr(line.find(':', intAt) + 1), nullptr, 16));
        }
    }
    return f;
}

TEST(Pbes, DecryptsAndReproducesOpensslPkcs8) {
    if (runTool("command -v openssl >/dev/null").status != 0) GTEST_SKIP() << "openssl is not installed";
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // plain.der is the same key as unencrypted PKCS#8, and so the exact plaintext that each
    // decryption below must give back.
    ToolResult made = runTool("openssl genpkey -algorithm ed25519 -out " + dir.file("k.pem") +
                              " 2>&1 && openssl pkcs8 -topk8 -nocrypt -in " + dir.file("k.pem") +
                              " -outform DER -out " + dir.file("plain.der") + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string plainDer = dir.read("plain.der");
    const char* const password = "pass word!";
    const struct {
        const char* options;
        bool pbes2;
        const char* hash;
        // kDes with 192 bits means triple DES and with 64 bits single DES. The PBES1 rows leave
        // the sizes at 0. The last two rows name no PRF and rely on openssl's default, HMAC with
        // SHA-256.
        int cipherId, keyBits, rc2Bits;
    } cases[] = {
        {"-v1 PBE-MD5-DES", false, "md5", _lvCrypt::kDes, 0, 0},
        {"-v1 PBE-SHA1-DES", false, "sha1", _lvCrypt::kDes, 0, 0},
        {"-v1 PBE-MD5-RC2-64", false, "md5", _lvCrypt::kRc2, 0, 0},
        {"-v1 PBE-SHA1-RC2-64", false, "sha1", _lvCrypt::kRc2, 0, 0},
        {"-v2 aes-128-cbc -v2prf hmacWithSHA1", true, "sha1", _lvCrypt::kAes, 128, 0},
        {"-v2 aes-192-cbc -v2prf hmacWithSHA384", true, "sha384", _lvCrypt::kAes, 192, 0},
        {"-v2 aes-256-cbc -v2prf hmacWithSHA256", true, "sha256", _lvCrypt::kAes, 256, 0},
        {"-v2 des-ede3-cbc -v2prf hmacWithSHA512", true, "sha512", _lvCrypt::kDes, 192, 0},
        {"-v2 des-cbc", true, "sha256", _lvCrypt::kDes, 64, 0},
        {"-v2 rc2-cbc", true, "sha256", _lvCrypt::kRc2, 128, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        // asn1parse shows an octet string whose random bytes happen to be
        // valid DER as a nested structure, without its hex; openssl then
        // draws new salt and IV.
        Pkcs8Fields f;
        // A PBES2 file must show three octet strings: salt, IV and data. PBES1 derives its IV
        // along with the key, so there are just two. Any other number means a value was shown as
        // nested, and the file is made again, at most five times.
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Single DES and RC2 are in OpenSSL's legacy provider. Naming any provider stops the
            // default one from loading by itself, so both are given.
            ToolResult enc = runTool(std::string("openssl pkcs8 -topk8 -provider legacy -provider default ") +
                                     c.options + " -iter 1234 -passout 'pass:" + password + "' -in " +
                                     dir.file("k.pem") + " -outform DER -out " + dir.file("enc.der") + " 2>&1");
            ASSERT_EQ(enc.status, 0) << enc.out;
            f = parseWithAsn1parse(dir, "enc.der");
            if (f.octets.size() == (c.pbes2 ? 3u : 2u)) break;
        }
        ASSERT_EQ(f.octets.size(), c.pbes2 ? 3u : 2u);
        ASSERT_FALSE(f.integers.empty());
        // An encrypted PKCS#8 file has no version number in front, so the first INTEGER is the
        // iteration count.
        EXPECT_EQ(f.integers[0], 1234);
        DataBuffer salt, iv, sealed, plain, again;
        fromHex(salt, f.octets[0]);
        fromHex(sealed, f.octets.back());
        if (c.pbes2) fromHex(iv, f.octets[1]);
        _lvLogger log;
        if (c.pbes2) {
            ASSERT_TRUE(Pkcs5::Pbes2Decrypt(password, c.hash, c.cipherId, c.keyBits, c.rc2Bits, salt, 1234, iv, sealed,
                                            plain, log))
                << logText(log);
            // With salt, IV, count and password all fixed the result is determined, so encrypting
            // again must give openssl's own bytes. This checks the encrypting side, padding
            // included, against more than its own inverse.
            ASSERT_TRUE(Pkcs5::Pbes2Encrypt(password, c.hash, c.cipherId, c.keyBits, c.rc2Bits, salt, 1234, iv, plain,
                                            again, log));
        } else {
            ASSERT_TRUE(Pkcs5::Pbes1Decrypt(password, c.hash, c.cipherId, 0, salt, 1234, sealed, plain, log))
                << logText(log);
            ASSERT_TRUE(Pkcs5::Pbes1Encrypt(password, c.hash, c.cipherId, salt, 1234, plain, again, log));
        }
        EXPECT_EQ(hexOf(plain), hexOf(plainDer));
        EXPECT_EQ(hexOf(again), hexOf(sealed));
    }
}

TEST(Pbes, Pbes1OnlyWithDesOrRc2) {
    DataBuffer salt, in, out;
    salt.appendStr("12345678");
    in.appendStr("content");
    // AES and Blowfish are real ciphers but have no place in PBES1. The casts give the braced list
    // a single element type.
    for (int cipherId : {int(_lvCrypt::kAes), int(_lvCrypt::kBlowfish), 0}) {
        _lvLogger log;
        EXPECT_FALSE(Pkcs5::Pbes1Encrypt("pw", "md5", cipherId, salt, 10, in, out, log));
        EXPECT_FALSE(Pkcs5::Pbes1Decrypt("pw", "md5", cipherId, 0, salt, 10, in, out, log));
        EXPECT_NE(logText(log).find("must be either DES or RC2"), std::string::npos);
    }
    _lvLogger log;
    DataBuffer iv;
    // PBES2 allows more ciphers, so its refusal is tested with an ID that belongs to none, and
    // with a message of its own.
    EXPECT_FALSE(Pkcs5::Pbes2Encrypt("pw", "sha256", 99, 128, 0, salt, 10, iv, in, out, log));
    EXPECT_NE(logText(log).find("Encryption algorithm ID is invalid for PBES2 encrypt"), std::string::npos);
}

// JWE's PBES2 key management: AES key wrap under the derived key.
TEST(Pbes, Pbes2KeyWrap) {
    DataBuffer salt, iv, cek, wrapped, unwrapped;
    salt.appendStr("PBES2-HS256+A128KW");
    // The vector returned by unhex lives until the end of this statement, long enough for append
    // to read from it.
    cek.append(unhex("00112233445566778899AABBCCDDEEFF").data(), 16);
    LogNull log;
    // iv stays empty throughout, since AES key wrap takes no IV from the caller.
    ASSERT_TRUE(Pkcs5::Pbes2Encrypt("Thus from my lips", "sha256", Pkcs5::kAesKeyWrapCipherId, 128, 0, salt, 4096, iv,
                                    cek, wrapped, log));
    // Key wrap adds 8 bytes of integrity data: 16 + 8 = 24. Padding as in CBC mode would give 32.
    EXPECT_EQ(wrapped.getSize(), 24u);
    // The same as wrapping with the PBKDF2 key directly.
    DataBuffer kek, direct;
    // The 16 bytes asked for here match the 128 key bits passed to Pbes2Encrypt.
    ASSERT_TRUE(Pkcs5::Pbkdf2("Thus from my lips", "sha256", salt, 4096, 16, kek, log));
    ASSERT_TRUE(_lvCrypt::aesKeyWrap(kek, cek, direct, log));
    EXPECT_EQ(hexOf(wrapped), hexOf(direct));
    ASSERT_TRUE(Pkcs5::Pbes2Decrypt("Thus from my lips", "sha256", Pkcs5::kAesKeyWrapCipherId, 128, 0, salt, 4096, iv,
                                    wrapped, unwrapped, log));
    EXPECT_EQ(hexOf(unwrapped), hexOf(cek));
    // A wrong password derives another wrapping key, and the integrity value then does not check
    // out. Unwrapping therefore reports failure instead of returning a wrong key.
    EXPECT_FALSE(Pkcs5::Pbes2Decrypt("wrong", "sha256", Pkcs5::kAesKeyWrapCipherId, 128, 0, salt, 4096, iv, wrapped,
                                     unwrapped, log));
}

// ---- PBEWithMD5AndTripleDES against the Java runtime ----

// The scheme is checked twice: by a Java program and by a python3 script
// that derives the key and IV with hashlib and encrypts with `openssl enc`.
// Newer JDKs refuse salts whose halves stay equal after the first is
// reversed ("Weak salts cannot be used for encryption"); the program prints
// REFUSED for those, which only such a salt may get, and the script still
// checks them.
TEST(JavaPbe, AgreesWithJavaAndAnIndependentDerivation) {
    const struct {
        const char* password;
        const char* salt;
        int iterations;
        const char* plain;
        // True where the halves are still equal after the first is reversed. 01020304 turns into
        // 04030201 and then differs from the second half, so that salt is not weak; FFFFFFFF and
        // 00000000 read the same both ways.
        bool weakSalt;
    } cases[] = {
        {"secret", "0102030401020304", 1, "00", false},  // equal halves: the first is reversed
        {"secret", "0102030405060708", 1, "00", false},
        {"Pass-Word_1", "A1A2A3A4A1A2A3A4", 1000, "48656C6C6F2C204A617661", false},
        {"Pass-Word_1", "A1A2A3A4A1A2A3A5", 1000, "48656C6C6F2C204A617661", false},
        {"x", "FFFFFFFFFFFFFFFF", 17, "", true},
        {"longer-password-of-forty-characters-ok", "0000000000000000", 3,
         "000102030405060708090A0B0C0D0E0F1011121314151617", true},
    };
    std::vector<std::string> ours;
    std::string lines;
    for (const auto& c : cases) {
        DataBuffer salt, plain, sealed, back;
        fromHex(salt, c.salt);
        fromHex(plain, c.plain);
        LogNull log;
        ASSERT_TRUE(Pkcs5::PBEWithMD5AndTripleDES_crypt(true, c.password, salt, c.iterations, plain, sealed, log));
        // Decrypting uses the same salt and count, and the result is compared as upper-case hex,
        // so the plain column must be written in upper case too.
        ASSERT_TRUE(Pkcs5::PBEWithMD5AndTripleDES_crypt(false, c.password, salt, c.iterations, sealed, back, log));
        EXPECT_EQ(hexOf(back), c.plain);
        ours.push_back(hexOf(sealed));
        // The fields are separated by spaces, so a password here must neither contain one nor be
        // empty. The plaintext may be empty and carries a colon for that reason.
        lines += std::string(c.password) + " " + c.salt + " " + std::to_string(c.iterations) + " :" + c.plain + "\n";
    }
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Each salt half is hashed count times with the password appended, which gives 2 x 16 = 32
    // bytes: 24 for the triple DES key and 8 for the IV. If the halves are equal the first is
    // reversed, otherwise both would give the same digest. check=True turns a failing openssl into
    // a failing script.
    dir.write("derive.py", R"(import sys, hashlib, subprocess
for line in open(sys.argv[1]):
    password, salt, count, plain = line.split()
    salt = bytearray.fromhex(salt)
    if salt[:4] == salt[4:]:
        salt[:4] = salt[3::-1]
    derived = b""
    for half in (salt[:4], salt[4:]):
        digest = bytes(half)
        for _ in range(int(count)):
            digest = hashlib.md5(digest + password.encode()).digest()
        derived += digest
    sealed = subprocess.run(["openssl", "enc", "-des-ede3-cbc", "-K", derived[:24].hex(),
                             "-iv", derived[24:].hex()], input=bytes.fromhex(plain[1:]),
                            capture_output=True, check=True).stdout
    print(sealed.hex().upper())
)");
    // This comparison comes before the test for java, so a machine without it still checks every
    // case once.
    EXPECT_EQ(runScript(dir, "/usr/bin/python3 " + dir.file("derive.py"), lines), ours);

    if (runTool("command -v java >/dev/null").status != 0) GTEST_SKIP() << "java is not installed";
    // A refused salt prints a line of its own, so line i of the output always belongs to case i.
    // The hex is upper case to match hexOf.
    dir.write("Pbe.java", R"(import javax.crypto.*;
import javax.crypto.spec.*;
import java.nio.file.*;
import java.security.GeneralSecurityException;
import java.util.HexFormat;

public class Pbe {
    public static void main(String[] args) throws Exception {
        HexFormat hex = HexFormat.of().withUpperCase();
        for (String line : Files.readAllLines(Path.of(args[0]))) {
            String[] f = line.split(" ");
            SecretKey key = SecretKeyFactory.getInstance("PBEWithMD5AndTripleDES")
                    .generateSecret(new PBEKeySpec(f[0].toCharArray()));
            Cipher cipher = Cipher.getInstance("PBEWithMD5AndTripleDES");
            try {
                cipher.init(Cipher.ENCRYPT_MODE, key, new PBEParameterSpec(hex.parseHex(f[1]), Integer.parseInt(f[2])));
                System.out.println(hex.formatHex(cipher.doFinal(hex.parseHex(f[3].substring(1)))));
            } catch (GeneralSecurityException e) {
                System.out.println("REFUSED " + e.getMessage());
            }
        }
    }
}
)");
    const std::vector<std::string> java = runScript(dir, "java " + dir.file("Pbe.java"), lines);
    // The loop indexes both vectors by i, so equal sizes must be certain first.
    ASSERT_EQ(java.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        // rfind with position 0 looks only at the start of the line. A refusal for a salt not
        // marked weak is not skipped and fails the comparison below.
        if (cases[i].weakSalt && java[i].rfind("REFUSED ", 0) == 0) continue;
        EXPECT_EQ(java[i], ours[i]) << "salt " << cases[i].salt;
    }
}

TEST(JavaPbe, BadArguments) {
    DataBuffer salt, in, out;
    in.appendStr("x");
    // Seven bytes, one too few; the same buffer gets its eighth byte further down and is then
    // accepted.
    salt.appendStr("1234567");
    _lvLogger log;
    EXPECT_FALSE(Pkcs5::PBEWithMD5AndTripleDES_crypt(true, "pw", salt, 10, in, out, log));
    EXPECT_NE(logText(log).find("Salt must be 8 bytes."), std::string::npos);
    salt.appendStr("8");
    // This success shows that the arguments are otherwise valid, so the failure in the next line
    // is due to the count of 0 alone. PBKDF1 and PBKDF2 above accept 0 as 1; this scheme does not.
    EXPECT_TRUE(Pkcs5::PBEWithMD5AndTripleDES_crypt(true, "pw", salt, 1, in, out, log));
    EXPECT_FALSE(Pkcs5::PBEWithMD5AndTripleDES_crypt(true, "pw", salt, 0, in, out, log));
}

}  // namespace

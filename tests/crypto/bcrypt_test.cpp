// bcrypt against OpenBSD's vectors and the bcrypt module of /usr/bin/python3
// (python3-bcrypt); bcrypt_pbkdf against that module's kdf and against a
// passphrase-protected key written by ssh-keygen.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "VectorFile.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/_lvBcrypt.h"
#include "crypto/_lvCrypt.h"
#include "core/LogBase.h"
#include "platform/lvLogger.h"
#include "text/ContentCoding.h"
#include "TestPaths.h"

namespace {

using ::toHex;
using lvtest::toHex;

std::string logText(_lvLogger& log) {
    StringBuffer text;
    log.getText(text);
    return text.getString();
}

// The status is also nonzero when python3 itself is missing, so the tests that ask here are
// skipped in both cases.
bool pythonHasBcrypt() { return runTool("/usr/bin/python3 -c 'import bcrypt' 2>/dev/null").status == 0; }

// Runs the script with one argument per case line and returns its output
// lines.
std::vector<std::string> runPython(const TempDir& dir, const std::string& script, const std::string& cases) {
    dir.write("check.py", script);
    dir.write("cases.txt", cases);
    // Error output is merged into the result so that a failing script shows its traceback in the
    // message. Warnings are switched off because they would otherwise count as result lines.
    ToolResult r =
        runTool("/usr/bin/python3 -W ignore " + dir.file("check.py") + " " + dir.file("cases.txt") + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Bcrypt, OpenBsdVectors) {
    std::ifstream file(std::string(LV_TEST_DATA_DIR) + "/crypto/bcrypt-openbsd.txt");
    ASSERT_TRUE(file) << "bcrypt-openbsd.txt";
    int checked = 0;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] == '#') continue;
        // A line holds the password, a tab and the hash. An empty password leaves the tab at
        // position 0 and gives an empty string here.
        const std::string password = line.substr(0, line.find('\t')), hash = line.substr(line.find('\t') + 1);
        // In "$2a$12$..." the two cost digits are at positions 4 and 5.
        if (hash.compare(4, 2, "12") == 0) continue;  // the slow ones; cost 10 covers the loop
        _lvBcrypt bcrypt;
        StringBuffer out;
        LogNull log;
        // A full hash can serve as the salt argument: its first 29 characters are the 7 of the
        // prefix and cost, such as "$2a$10$", and 22 of salt. The call reads the settings from
        // there and must arrive at the same full text.
        ASSERT_TRUE(bcrypt.bzorar2(password.c_str(), hash.c_str(), out, log)) << hash;
        EXPECT_STREQ(out.getString(), hash.c_str()) << '"' << password << '"';
        // The salt part alone gives the same text.
        ASSERT_TRUE(bcrypt.bzorar2(password.c_str(), hash.substr(0, 29).c_str(), out, log));
        EXPECT_STREQ(out.getString(), hash.c_str());
        EXPECT_TRUE(bcrypt.bcryptVerify(password.c_str(), hash.c_str(), log));
        EXPECT_FALSE(bcrypt.bcryptVerify((password + "x").c_str(), hash.c_str(), log));
        ++checked;
    }
    // A fixed count catches a file that was cut short or lines that were skipped, which the loop
    // alone would pass over in silence.
    EXPECT_EQ(checked, 15);
}

// Our hashes for random passwords and salts of both versions, checked by
// python's hashpw; the passwords run up to and past the 72-byte limit.
TEST(Bcrypt, AgreesWithPythonBcrypt) {
    if (!pythonHasBcrypt()) GTEST_SKIP() << "python3-bcrypt is not installed";
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(7);
    const size_t lengths[] = {0, 1, 2, 3, 8, 31, 55, 70, 71, 72, 73, 80, 100};
    std::vector<std::string> ours;
    std::string cases;
    // There are 13 lengths and 26 turns. Turns i and i + 13 use the same length but differ in
    // parity, so each length is hashed once with the default "$2a$" and once with "$2b$".
    for (size_t i = 0; i < 2 * std::size(lengths); ++i) {
        std::string password;
        // 1 + rng() % 255 lies between 1 and 255. A zero byte would end the password early, as it
        // is passed on as a C string.
        for (size_t k = 0; k < lengths[i % std::size(lengths)]; ++k) password.push_back(char(1 + rng() % 255));
        _lvBcrypt bcrypt;
        if (i % 2) bcrypt.m_versionPrefix.setString("$2b$");
        StringBuffer salt, out;
        LogNull log;
        // The costs run through 4, 5 and 6, the cheapest ones allowed, to keep the test short.
        ASSERT_TRUE(bcrypt.genSalt(4 + int(i % 3), salt, log));
        ASSERT_TRUE(bcrypt.bzorar2(password.c_str(), salt.getString(), out, log));
        // 60 characters are 29 of prefix, cost and salt plus 31 of hash.
        ASSERT_EQ(out.getSize(), 60u);
        ours.push_back(out.getString());
        // The colon keeps an empty password visible: without it the script's split() would find
        // one word on the line instead of two. The script strips it again with password[1:].
        cases += salt.getString() + std::string(" :") + toHex(password) + "\n";
    }
    // The script cuts the password to 72 bytes itself, while bzorar2 was given the full length.
    // Equal hashes for 73, 80 and 100 bytes therefore show that the limit is applied inside
    // bzorar2.
    const char* const script = R"(import sys, bcrypt
for line in open(sys.argv[1]):
    salt, password = line.split()
    print(bcrypt.hashpw(bytes.fromhex(password[1:])[:72], salt.encode()).decode())
)";
    EXPECT_EQ(runPython(dir, script, cases), ours);
}

TEST(Bcrypt, OnlyTheFirst72BytesCount) {
    const std::string long80(80, 'k');
    for (const char* prefix : {"$2a$", "$2b$"}) {
        const std::string salt = std::string(prefix) + "04$abcdefghijklmnopqrstuu";
        _lvBcrypt bcrypt;
        StringBuffer full, cut, shorter;
        LogNull log;
        ASSERT_TRUE(bcrypt.bzorar2(long80.c_str(), salt.c_str(), full, log));
        ASSERT_TRUE(bcrypt.bzorar2(long80.substr(0, 72).c_str(), salt.c_str(), cut, log));
        ASSERT_TRUE(bcrypt.bzorar2(long80.substr(0, 71).c_str(), salt.c_str(), shorter, log));
        EXPECT_STREQ(full.getString(), cut.getString());
        // The hash for 71 bytes must differ, which shows that byte 72 still counts and the cut is
        // not made too early.
        EXPECT_STRNE(full.getString(), shorter.getString());
    }
}

// The 22nd salt character carries 2 bits: the output shows it normalised.
TEST(Bcrypt, SaltTextIsNormalised) {
    // The salt is 16 bytes, or 128 bits: 21 characters of 6 bits carry 126 and the last one adds
    // two. In bcrypt's alphabet u is 48 (110000) and v is 49 (110001). Their top two bits agree
    // and the rest is dropped, so both salts come out ending in u.
    _lvBcrypt bcrypt;
    StringBuffer a, b;
    LogNull log;
    ASSERT_TRUE(bcrypt.bzorar2("pw", "$2a$04$abcdefghijklmnopqrstuu", a, log));
    ASSERT_TRUE(bcrypt.bzorar2("pw", "$2a$04$abcdefghijklmnopqrstuv", b, log));
    EXPECT_STREQ(a.getString(), b.getString());
    EXPECT_EQ(std::string(a.getString()).substr(7, 22), "abcdefghijklmnopqrstuu");
}

TEST(Bcrypt, SaltTextErrors) {
    // Each row breaks one rule of the salt text. "$2a$100$" is reported as missing rounds because
    // no '$' follows the second digit. The rows with '!' and with the two-byte UTF-8 character
    // still have 22 bytes of salt, so they pass the length check and fail in decoding. The last
    // row is a well-formed salt that fails on the empty password: "$2$" adds no NUL to the key,
    // which leaves it without a single byte.
    const struct {
        const char* salt;
        const char* message;
    } cases[] = {
        {"$2a$04", "salt is too short."},
        {"$1a$04$abcdefghijklmnopqrstuu", "The salt version is invalid.  Must begin with $2"},
        {"$2c$04$abcdefghijklmnopqrstuu", "The salt revision version is invalid.  Must equal 'a' or 'b'"},
        {"$2a$100$abcdefghijklmnopqrstuu", "The number of rounds is missing."},
        {"$2a$04$abcdefghijklmnopqrstu", "salt is too short.."},
        {"$2a$03$abcdefghijklmnopqrstuu", "Number of rounds must be between 4 and 31 inclusive."},
        {"$2a$32$abcdefghijklmnopqrstuu", "Number of rounds must be between 4 and 31 inclusive."},
        {"$2a$x4$abcdefghijklmnopqrstuu", "Number of rounds must be between 4 and 31 inclusive."},
        {"$2a$04$abcdefghij!lmnopqrstuu", "Salt must be 16 bytes."},
        {"$2a$04$abcdefghij\xC3\xA9lmnopqrstu", "Salt must be 16 bytes."},
        {"$2$04$abcdefghijklmnopqrstuu", "needs a password that is not empty"},
    };
    for (const auto& c : cases) {
        _lvBcrypt bcrypt;
        StringBuffer out;
        // Text left from earlier use must be gone after a failure, so that a caller cannot take it
        // for a hash.
        out.append("stale");
        // Each case has a fresh log, so a message from an earlier row cannot satisfy the search.
        _lvLogger log;
        EXPECT_FALSE(bcrypt.bzorar2("", c.salt, out, log)) << c.salt;
        EXPECT_EQ(out.getSize(), 0u);
        EXPECT_NE(logText(log).find(c.message), std::string::npos) << c.salt << "\n" << logText(log);
        EXPECT_FALSE(bcrypt.bcryptVerify("", c.salt, log));
    }
}

TEST(Bcrypt, SaltsAndVersions) {
    _lvBcrypt bcrypt;
    StringBuffer salt, hash;
    LogNull log;
    ASSERT_TRUE(bcrypt.genSalt(9, salt, log));
    // The cost is written with two digits, so 9 becomes "09" and the salt text keeps its length of
    // 29.
    EXPECT_EQ(std::string(salt.getString()).substr(0, 7), "$2a$09$");
    EXPECT_EQ(salt.getSize(), 29u);
    bcrypt.m_versionPrefix.setString("$2b$");
    ASSERT_TRUE(bcrypt.genSalt(12, salt, log));
    EXPECT_EQ(std::string(salt.getString()).substr(0, 7), "$2b$12$");
    StringBuffer other;
    // A second salt with the same version and cost must differ, since its 16 bytes are drawn anew.
    ASSERT_TRUE(bcrypt.genSalt(12, other, log));
    EXPECT_STRNE(salt.getString(), other.getString());

    // bcrypt makes its own salt and takes the version from m_versionPrefix, which is still "$2b$"
    // from above.
    ASSERT_TRUE(bcrypt.bcrypt("secret", 4, hash, log));
    EXPECT_EQ(std::string(hash.getString()).substr(0, 7), "$2b$04$");
    EXPECT_TRUE(bcrypt.bcryptVerify("secret", hash.getString(), log));
    // "$2$" has no NUL after the key: 59 characters and another hash.
    StringBuffer old, a;
    ASSERT_TRUE(bcrypt.bzorar2("secret", "$2$04$abcdefghijklmnopqrstuu", old, log));
    ASSERT_TRUE(bcrypt.bzorar2("secret", "$2a$04$abcdefghijklmnopqrstuu", a, log));
    EXPECT_EQ(old.getSize(), 59u);
    // The hash parts (after "$2$04$" and "$2a$04$" and the 22 salt characters).
    EXPECT_NE(std::string(old.getString()).substr(28), std::string(a.getString()).substr(29));
}

// ---- bcrypt_pbkdf ----

TEST(BcryptPbkdf, AgreesWithPythonKdf) {
    if (!pythonHasBcrypt()) GTEST_SKIP() << "python3-bcrypt is not installed";
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(3);
    const struct {
        size_t passwordLen, saltLen;
        unsigned rounds, keyLen;
    } cases[] = {{8, 16, 1, 1}, {8, 16, 16, 48}, {1, 1, 2, 32}, {30, 64, 3, 33}, {100, 7, 1, 100}, {5, 16, 1, 512}};
    std::vector<std::string> ours;
    std::string lines;
    for (const auto& c : cases) {
        std::string password, salt;
        // Zero bytes may occur here, unlike in the bcrypt passwords, because the password and the
        // salt are passed with their lengths. They travel to the script as hex for the same
        // reason.
        for (size_t k = 0; k < c.passwordLen; ++k) password.push_back(char(rng()));
        for (size_t k = 0; k < c.saltLen; ++k) salt.push_back(char(rng()));
        _lvBcrypt bcrypt;
        DataBuffer key;
        LogNull log;
        ASSERT_TRUE(bcrypt.bcryptPbkdf(password.data(), unsigned(password.size()),
                                       reinterpret_cast<const unsigned char*>(salt.data()), unsigned(salt.size()),
                                       c.rounds, c.keyLen, key, log));
        ASSERT_EQ(key.getSize(), c.keyLen);
        ours.push_back(toHex(key.getData2(), key.getSize()));
        lines += toHex(password) + " " + toHex(salt) + " " + std::to_string(c.rounds) + " " + std::to_string(c.keyLen) +
                 "\n";
    }
    // The input line has the rounds before the key length, but kdf takes the length first, so the
    // script swaps them.
    const char* const script = R"(import sys, bcrypt
for line in open(sys.argv[1]):
    password, salt, rounds, length = line.split()
    print(bcrypt.kdf(bytes.fromhex(password), bytes.fromhex(salt), int(length), int(rounds)).hex())
)";
    EXPECT_EQ(runPython(dir, script, lines), ours);
}

TEST(BcryptPbkdf, ArgumentLimits) {
    const unsigned char salt[16] = {1};
    // Each row has one bad value: no rounds, an empty password, an empty salt, a key of no bytes
    // and a key of 1025 bytes. The other values in the row are acceptable, so the refusal comes
    // from that one.
    const struct {
        unsigned passwordLen, saltLen, rounds, keyLen;
    } bad[] = {{4, 16, 0, 32}, {0, 16, 1, 32}, {4, 0, 1, 32}, {4, 16, 1, 0}, {4, 16, 1, 1025}};
    for (const auto& c : bad) {
        _lvBcrypt bcrypt;
        DataBuffer out;
        out.appendStr("stale");
        LogNull log;
        EXPECT_FALSE(bcrypt.bcryptPbkdf("pass", c.passwordLen, salt, c.saltLen, c.rounds, c.keyLen, out, log));
        EXPECT_EQ(out.getSize(), 0u);
    }
}

// ---- A key file written by ssh-keygen ----

uint32_t readUint32(const DataBuffer& b, uint32_t& pos) {
    uint32_t v = 0;
    // The read moves pos past the number, so calls must follow the order of the fields in the
    // file. A failed read marks the test as failed but does not stop it, and v is returned in
    // whatever state the call left it.
    EXPECT_TRUE(b.parseUint32(pos, false, v));
    return v;
}

std::string readString(const DataBuffer& b, uint32_t& pos) {
    // An SSH string is a 4-byte length followed by that many bytes. The result is built with its
    // size because salts and keys may contain zero bytes.
    const uint32_t n = readUint32(b, pos);
    StringBuffer s;
    EXPECT_TRUE(b.parseString(pos, n, s));
    return std::string(s.getString(), s.getSize());
}

// The key that bcrypt_pbkdf derives from the passphrase opens the private
// section: its two check words agree and it holds the file's public key.
TEST(BcryptPbkdf, OpensAnSshKeygenKeyFile) {
    if (runTool("command -v ssh-keygen >/dev/null").status != 0) GTEST_SKIP() << "ssh-keygen is not installed";
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string passphrase = "correct horse battery";
    // The passphrase is quoted for the shell because it has spaces in it. The 20 given with -a is
    // the round count that is expected back from the file below.
    ToolResult made =
        runTool("ssh-keygen -q -t ed25519 -a 20 -C test -N '" + passphrase + "' -f " + dir.file("key") + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;

    std::string pem = dir.read("key"), body;
    std::istringstream lines(pem);
    // Dropping the BEGIN and END lines and joining the others leaves one run of base64.
    for (std::string line; std::getline(lines, line);)
        if (line.find("-----") == std::string::npos) body += line;
    DataBuffer blob;
    ASSERT_TRUE(ContentCoding::decodeBase64ToDb(body.data(), unsigned(body.size()), blob));
    // The magic text has 14 characters and a closing NUL, which makes 15 bytes; the first field
    // starts right after it.
    ASSERT_TRUE(blob.beginsWith("openssh-key-v1", 15));
    uint32_t pos = 15;
    // The fields come in a fixed order: cipher name, KDF name, KDF options, number of keys, public
    // key, encrypted private section.
    EXPECT_EQ(readString(blob, pos), "aes256-ctr");
    EXPECT_EQ(readString(blob, pos), "bcrypt");
    DataBuffer options;
    // The options are a string that holds fields of its own, the salt and then the rounds, so they
    // are copied to a separate buffer and read with their own position.
    const std::string optionText = readString(blob, pos);
    options.append(optionText.data(), unsigned(optionText.size()));
    uint32_t optPos = 0;
    const std::string salt = readString(options, optPos);
    const uint32_t rounds = readUint32(options, optPos);
    EXPECT_EQ(rounds, 20u);
    EXPECT_EQ(readUint32(blob, pos), 1u);
    const std::string publicBlob = readString(blob, pos);
    const std::string sealed = readString(blob, pos);
    // The private section is padded to whole AES blocks of 16 bytes before it is encrypted.
    ASSERT_EQ(sealed.size() % 16, 0u);

    _lvBcrypt bcrypt;
    DataBuffer derived;
    LogNull log;
    // 48 bytes are derived in one call: the first 32 are the AES-256 key and the next 16 the
    // starting counter block, split that way in the settings below.
    ASSERT_TRUE(bcrypt.bcryptPbkdf(passphrase.data(), unsigned(passphrase.size()),
                                   reinterpret_cast<const unsigned char*>(salt.data()), unsigned(salt.size()), rounds,
                                   48, derived, log));
    _lvSymSettings settings;
    settings.m_cipherMode = _lvSymSettings::kModeCtr;
    settings.setKeyLength(256, _lvCrypt::kAes);
    settings.m_key.append(derived.getData2(), 32);
    settings.setIV2(derived.getData2() + 32, 16);
    std::unique_ptr<_lvCrypt> aes(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
    DataBuffer in, plain;
    in.append(sealed.data(), unsigned(sealed.size()));
    ASSERT_TRUE(aes->decryptAll(settings, in, plain, log));
    uint32_t p = 0;
    // The file holds the same random number twice at the start of the private section. CTR
    // decryption gives some output for a wrong key too, so equal words are the sign that the
    // derived key is right.
    const uint32_t check1 = readUint32(plain, p), check2 = readUint32(plain, p);
    EXPECT_EQ(check1, check2);
    EXPECT_EQ(readString(plain, p), "ssh-ed25519");
    const std::string publicKey = readString(plain, p);
    // The public blob holds the key type followed by the same 32 key bytes, so the key is searched
    // for inside it instead of compared with the whole.
    EXPECT_NE(publicBlob.find(publicKey), std::string::npos);
    EXPECT_EQ(publicKey.size(), 32u);
}

}  // namespace

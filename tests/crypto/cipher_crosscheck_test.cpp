// The ciphers against the two independent implementations on the machine:
// `openssl enc` and the cryptography module of /usr/bin/python3.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../support/ToolRunner.h"
#include "CipherHarness.h"
#include "crypto/CpuFeatures.h"
#include "crypto/EasyAes.h"
#include "crypto/Pkcs5.h"
#include "crypto/_lvCrypt.h"
#include "crypto/poly1305.h"

using lvtest::Bytes;
using lvtest::CipherSetup;
using lvtest::hex;
using lvtest::runAll;
using lvtest::toHex;
using lvtest::unhex;

namespace {

// Each byte takes one 32-bit draw and keeps its low 8 bits, so n bytes advance the caller's
// generator by n. The seeds are fixed, so the inputs repeat from run to run, but adding or moving
// a draw changes the inputs that follow it.
Bytes randomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// 15, 16 and 17 sit around one 16-byte block, 0 is the empty message, and 4099 = 256 * 16 + 3 runs
// through many blocks and ends in a partial one.
const size_t kSizes[] = {0, 1, 15, 16, 17, 64, 100, 1000, 4099};

// `openssl enc` over the bytes; the legacy provider brings DES, RC2, RC4 and
// Blowfish.
Bytes opensslEnc(const TempDir& dir, const std::string& cipher, bool encrypt, const Bytes& key, const Bytes& iv,
                 const Bytes& data, bool padding = true) {
    // The names "in" and "out" are the same on each call, so calls that share a directory must run
    // one after the other.
    dir.write("in", std::string(data.begin(), data.end()));
    // -K hands over the raw key, so no password derivation takes part. An empty IV drops -iv, as
    // for ECB and RC4. The default provider has to be named too, because naming a provider
    // explicitly stops OpenSSL from loading the default one by itself, and AES would then be
    // missing. With 2>&1 the tool's error text reaches r.out and the failure message.
    std::string cmd = "openssl enc -" + cipher + (encrypt ? " -e" : " -d") + " -K " + hex(key) +
                      (iv.empty() ? "" : " -iv " + hex(iv)) + " -nosalt" + (padding ? "" : " -nopad") +
                      " -provider legacy -provider default -in " + dir.file("in") + " -out " + dir.file("out") +
                      " 2>&1";
    ToolResult r = runTool(cmd);
    EXPECT_EQ(r.status, 0) << cmd << "\n" << r.out;
    std::string out = dir.read("out");
    return Bytes(out.begin(), out.end());
}

TEST(OpensslCrossCheck, BlockAndStreamCiphers) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(11);
    const struct {
        const char* openssl;
        int cipherId, mode;
        size_t keyBytes, ivBytes;
        bool padded;
    } cases[] = {
        {"aes-128-cbc", _lvCrypt::kAes, _lvSymSettings::kModeCbc, 16, 16, true},
        {"aes-192-cbc", _lvCrypt::kAes, _lvSymSettings::kModeCbc, 24, 16, true},
        {"aes-256-cbc", _lvCrypt::kAes, _lvSymSettings::kModeCbc, 32, 16, true},
        {"aes-256-ecb", _lvCrypt::kAes, _lvSymSettings::kModeEcb, 32, 0, true},
        {"aes-128-cfb", _lvCrypt::kAes, _lvSymSettings::kModeCfb, 16, 16, false},
        {"aes-256-ofb", _lvCrypt::kAes, _lvSymSettings::kModeOfb, 32, 16, false},
        {"aes-128-ctr", _lvCrypt::kAes, _lvSymSettings::kModeCtr, 16, 16, false},
        {"aes-256-ctr", _lvCrypt::kAes, _lvSymSettings::kModeCtr, 32, 16, false},
        {"des-cbc", _lvCrypt::kDes, _lvSymSettings::kModeCbc, 8, 8, true},
        {"des-ede-cbc", _lvCrypt::kDes, _lvSymSettings::kModeCbc, 16, 8, true},
        {"des-ede3-cbc", _lvCrypt::kDes, _lvSymSettings::kModeCbc, 24, 8, true},
        {"bf-cbc", _lvCrypt::kBlowfish, _lvSymSettings::kModeCbc, 16, 8, true},
        {"rc2-cbc", _lvCrypt::kRc2, _lvSymSettings::kModeCbc, 16, 8, true},
        {"rc4", _lvCrypt::kArc4, _lvSymSettings::kModeCbc, 16, 0, false},
    };
    for (const auto& c : cases) {
        for (size_t n : kSizes) {
            CipherSetup setup;
            setup.cipherId = c.cipherId;
            setup.mode = c.mode;
            // The padding setting is the same for all the cases, but it lengthens only the CBC and
            // ECB output: 17 bytes become 32 under aes-128-cbc and stay 17 under aes-128-ctr.
            // Comparing whole outputs checks that length as well.
            setup.padding = _lvSymSettings::kPadPkcs7;
            setup.key = randomBytes(rng, c.keyBytes);
            setup.iv = randomBytes(rng, c.ivBytes);
            Bytes plain = randomBytes(rng, n);
            Bytes ours = runAll(true, setup, plain);
            EXPECT_EQ(hex(ours), hex(opensslEnc(dir, c.openssl, true, setup.key, setup.iv, plain)))
                << c.openssl << " " << n;
            // The flag is checked apart from the bytes: for n = 0 an empty result would match the
            // plaintext even if the decryption had failed.
            bool ok = false;
            EXPECT_EQ(hex(runAll(false, setup, ours, &ok)), hex(plain)) << c.openssl << " " << n;
            EXPECT_TRUE(ok);
        }
    }
}

// AES-CTR over random lengths to past 8 KiB, whole and in random segments,
// with the 256-bit vector loop and with the 128-bit AES-NI loops alone; the
// counters' low words are near a wrap, so that a run splits there.
TEST(OpensslCrossCheck, AesCtrRandomLengthsOnBothVectorPaths) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(13);
    for (uint32_t disabled : {0u, uint32_t(CpuFeatures::kVaes)}) {
        for (int i = 0; i < 8; ++i) {
            // Lengths run from 0 to 8499, so a message may be empty, end inside a block or pass
            // 8192 bytes.
            const size_t n = rng() % 8500;
            CipherSetup setup;
            setup.mode = _lvSymSettings::kModeCtr;
            setup.key = randomBytes(rng, i % 2 ? 32 : 16);
            setup.iv = randomBytes(rng, 16);
            // The counter block is big-endian. Setting bytes 8 to 14 to FF leaves only byte 15
            // random, so the low 64 bits overflow within 256 blocks. If byte 15 is F0, 16 blocks
            // (256 bytes) use F0 to FF, and the next one must carry into byte 7. This happens for
            // i = 0 and 4, which both use 128-bit keys.
            if (i % 4 == 0) std::fill(setup.iv.begin() + 8, setup.iv.begin() + 15, uint8_t(0xFF));
            const Bytes plain = randomBytes(rng, n);
            const std::string expected =
                hex(opensslEnc(dir, i % 2 ? "aes-256-ctr" : "aes-128-ctr", true, setup.key, setup.iv, plain, false));
            // The mask is set by a static call and is not part of the setup, so it outlives this
            // iteration unless cleared. Both runs finish and the mask goes back to 0 before the
            // results are compared.
            CpuFeatures::setDisabled(disabled);
            const Bytes whole = runAll(true, setup, plain);
            // The + 1 keeps a segment size from being zero. A braced list is evaluated left to
            // right, so the two draws come in a fixed order.
            const Bytes pieces = lvtest::runSegments(true, setup, plain, {rng() % 700 + 1, rng() % 3000 + 1});
            CpuFeatures::setDisabled(0);
            EXPECT_EQ(hex(whole), expected) << n << " bytes, disabled " << disabled;
            EXPECT_EQ(hex(pieces), expected) << n << " bytes in pieces, disabled " << disabled;
        }
    }
}

// openssl's chacha20 takes the counter (little-endian) and the nonce as one
// 16-byte IV.
TEST(OpensslCrossCheck, ChaCha20) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(12);
    for (size_t n : kSizes) {
        Bytes key = randomBytes(rng, 32), nonce = randomBytes(rng, 12), plain = randomBytes(rng, n);
        // The start stays below 1000 and the longest message takes 65 blocks of 64 bytes, so the
        // 32-bit counter does not wrap here.
        const uint32_t counter = rng() % 1000;
        std::unique_ptr<_lvCrypt> chacha(_lvCrypt::createNewCrypt(_lvCrypt::kChaCha20));
        _lvSymSettings s;
        s.m_key.append(key.data(), 32);
        s.setIV2(nonce.data(), 12);
        s.m_initialCounter = int(counter);
        DataBuffer in, out;
        LogNull log;
        ASSERT_TRUE(chacha->encryptAll(s, lvtest::fromBytes(in, plain), out, log));
        // Lowest byte first: a counter of 300 (0x12C) gives 2C 01 00 00. The 12 nonce bytes then
        // fill the IV up to 16.
        Bytes iv = {uint8_t(counter), uint8_t(counter >> 8), uint8_t(counter >> 16), uint8_t(counter >> 24)};
        iv.insert(iv.end(), nonce.begin(), nonce.end());
        EXPECT_EQ(hex(lvtest::toBytes(out)), hex(opensslEnc(dir, "chacha20", true, key, iv, plain))) << n;
    }
}

// /usr/bin/python3 with the cryptography module; arguments as hex, result
// as hex on one line.
std::string python(const TempDir& dir, const std::string& script, const std::vector<Bytes>& args) {
    dir.write("check.py", script);
    std::string cmd = "/usr/bin/python3 " + dir.file("check.py");
    // The quotes keep an empty argument in its place. Without them the shell would drop it, and
    // the arguments after it would move up one position in sys.argv.
    for (const Bytes& a : args) cmd += " '" + hex(a) + "'";
    ToolResult r = runTool(cmd + " 2>&1");
    // EXPECT, not ASSERT, because ASSERT returns without a value and cannot be used in a function
    // that returns a string. After a failure the error text is returned, and the caller's
    // comparison fails too.
    EXPECT_EQ(r.status, 0) << r.out;
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
    return r.out;
}

// The kind arrives as hex like the other arguments. Only "gcm" selects AES-GCM; another value,
// such as the "ccp" used below, selects ChaCha20-Poly1305. encrypt() returns the ciphertext with
// the 16-byte tag appended.
const char* const kPythonAead = R"(import sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305
kind, key, nonce, aad, data = sys.argv[1:6]
cls = AESGCM if bytes.fromhex(kind) == b"gcm" else ChaCha20Poly1305
print(cls(bytes.fromhex(key)).encrypt(bytes.fromhex(nonce), bytes.fromhex(data), bytes.fromhex(aad)).hex())
)";

TEST(PythonCrossCheck, AesGcmAndChaCha20Poly1305) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(13);
    for (size_t n : kSizes) {
        for (size_t keyBytes : {16u, 32u}) {
            Bytes key = randomBytes(rng, keyBytes), nonce = randomBytes(rng, 12);
            Bytes aad = randomBytes(rng, rng() % 40), plain = randomBytes(rng, n);
            DataBuffer k, iv, a, p, c, t;
            LogNull log;
            ASSERT_TRUE(_lvCrypt::aesGcmEncrypt(lvtest::fromBytes(k, key), lvtest::fromBytes(iv, nonce),
                                                lvtest::fromBytes(a, aad), lvtest::fromBytes(p, plain), c, t, log));
            // Ciphertext and tag come back in separate buffers, so they are joined in python's
            // order, ciphertext first.
            Bytes sealed = lvtest::toBytes(c);
            Bytes tag = lvtest::toBytes(t);
            sealed.insert(sealed.end(), tag.begin(), tag.end());
            EXPECT_EQ(hex(sealed), python(dir, kPythonAead, {Bytes{'g', 'c', 'm'}, key, nonce, aad, plain})) << n;
        }
        Bytes key = randomBytes(rng, 32), nonce = randomBytes(rng, 12);
        Bytes aad = randomBytes(rng, rng() % 40), plain = randomBytes(rng, n);
        CipherSetup setup;
        setup.cipherId = _lvCrypt::kChaCha20;
        setup.mode = _lvSymSettings::kModeAead;
        setup.key = key;
        setup.iv = nonce;
        std::unique_ptr<_lvCrypt> chacha(_lvCrypt::createNewCrypt(_lvCrypt::kChaCha20));
        _lvSymSettings s;
        lvtest::fillSettings(setup, s);
        s.m_aad.append(aad.data(), unsigned(aad.size()));
        DataBuffer in, out;
        LogNull log;
        ASSERT_TRUE(chacha->encryptAll(s, lvtest::fromBytes(in, plain), out, log));
        // encryptAll leaves this tag in the settings and not in the output, so it is appended
        // here. The chunked and source-to-output forms write it after the ciphertext themselves.
        Bytes sealed = lvtest::toBytes(out);
        Bytes tag = lvtest::toBytes(s.m_tag);
        sealed.insert(sealed.end(), tag.begin(), tag.end());
        EXPECT_EQ(hex(sealed), python(dir, kPythonAead, {Bytes{'c', 'c', 'p'}, key, nonce, aad, plain})) << n;
    }
}

TEST(PythonCrossCheck, XtsAndKeyWrap) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const char* const script = R"(import sys
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.keywrap import aes_key_wrap
kind, key, tweak, data = sys.argv[1:5]
if bytes.fromhex(kind) == b"xts":
    e = Cipher(algorithms.AES(bytes.fromhex(key)), modes.XTS(bytes.fromhex(tweak))).encryptor()
    print((e.update(bytes.fromhex(data)) + e.finalize()).hex())
else:
    print(aes_key_wrap(bytes.fromhex(key), bytes.fromhex(data)).hex())
)";
    std::mt19937 rng(14);
    // XTS needs at least one full block, so the sizes start at 16. 16 and 512 are whole blocks;
    // 17, 31 and 100 end in a partial block and go through ciphertext stealing.
    for (size_t n : {16u, 17u, 31u, 100u, 512u}) {
        for (size_t keyBytes : {16u, 32u}) {
            Bytes dataKey = randomBytes(rng, keyBytes), tweakKey = randomBytes(rng, keyBytes);
            Bytes tweak = randomBytes(rng, 16), plain = randomBytes(rng, n);
            std::unique_ptr<_lvCrypt> aes(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
            _lvSymSettings s;
            s.m_cipherMode = _lvSymSettings::kModeXts;
            s.m_key.append(dataKey.data(), unsigned(keyBytes));
            // The length is in bits and covers the data key alone: 16 bytes give 128, although XTS
            // uses 32 key bytes in total.
            s.m_keyLength = int(keyBytes * 8);
            std::copy(tweakKey.begin(), tweakKey.end(), s.m_xtsTweakKey);
            // With this off, the 16 bytes copied below are the tweak as it stands, the same 16
            // that python receives.
            s.m_xtsTweakFromUnitNumber = false;
            std::copy(tweak.begin(), tweak.end(), s.m_xtsTweakValue);
            DataBuffer in, out;
            LogNull log;
            ASSERT_TRUE(aes->encryptAll(s, lvtest::fromBytes(in, plain), out, log));
            // Python takes both XTS keys as one string with the data key first, so two 16-byte
            // keys make a 32-byte AES-128-XTS key.
            Bytes bothKeys = dataKey;
            bothKeys.insert(bothKeys.end(), tweakKey.begin(), tweakKey.end());
            EXPECT_EQ(hex(lvtest::toBytes(out)), python(dir, script, {Bytes{'x', 't', 's'}, bothKeys, tweak, plain}))
                << n;
        }
        // Key wrap takes whole 8-byte units and at least two of them. 2 + n % 5 gives 16 bytes for
        // n = 100, 24 for n = 16 and 32 for n = 17. The 24-byte wrapping key makes this AES-192.
        Bytes kek = randomBytes(rng, 24), keyData = randomBytes(rng, 8 * (2 + n % 5));
        DataBuffer k, d, wrapped;
        LogNull log;
        ASSERT_TRUE(_lvCrypt::aesKeyWrap(lvtest::fromBytes(k, kek), lvtest::fromBytes(d, keyData), wrapped, log));
        // The empty third argument fills the tweak's place, since the script unpacks exactly four
        // values.
        EXPECT_EQ(hex(lvtest::toBytes(wrapped)), python(dir, script, {Bytes{'k', 'w'}, kek, Bytes(), keyData}));
    }
}

TEST(PythonCrossCheck, Pbkdf2) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const char* const script = R"(import sys, hashlib
name, password, salt, count, length = sys.argv[1:6]
print(hashlib.pbkdf2_hmac(bytes.fromhex(name).decode(), bytes.fromhex(password), bytes.fromhex(salt),
                          int(bytes.fromhex(count)), int(bytes.fromhex(length))).hex())
)";
    // The lengths do not match the digest sizes, apart from the first case. 25 bytes of SHA-1 need
    // a second block cut to 5, 16 bytes of SHA-256 are half a block, and 100 bytes of SHA-512 are
    // 64 + 36.
    const struct {
        const char* hash;
        const char* password;
        const char* salt;
        int iterations, length;
    } cases[] = {{"sha1", "password", "salt", 2, 20},
                 {"sha1", "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25},
                 {"sha256", "pass\0word", "sa\0lt", 1000, 16},
                 {"sha512", "x", "y", 3, 100}};
    for (const auto& c : cases) {
        DataBuffer password, salt, out;
        password.appendStr(c.password);
        salt.appendStr(c.salt);
        LogNull log;
        ASSERT_TRUE(Pkcs5::Pbkdf2_bin(password, c.hash, salt, c.iterations, c.length, out, log));
        // Numbers travel as hex of their decimal digits: 4096 becomes 34303936, which the script
        // turns back into b"4096" and then an int.
        auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
        EXPECT_EQ(hex(lvtest::toBytes(out)),
                  python(dir, script,
                         {text(c.hash), lvtest::toBytes(password), lvtest::toBytes(salt),
                          text(std::to_string(c.iterations)), text(std::to_string(c.length))}))
            << c.hash;
    }
}

// The sealed form of EasyAes opens with nothing but its documented layout:
// PBKDF2-HMAC-SHA256 and AES-GCM with the header as additional data.
TEST(PythonCrossCheck, EasyAesSealedLayout) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // The header is 4 + 1 + 16 + 4 + 12 = 37 bytes: marker, a byte that must be 1, salt,
    // big-endian iteration count and nonce. It is also the additional data, so changing a header
    // byte makes decrypt raise, and python() then reports a non-zero status. The 32-byte text thus
    // seals to 37 + 32 + 16 = 85 bytes.
    const char* const script = R"(import sys, hashlib
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
sealed, password = (bytes.fromhex(a) for a in sys.argv[1:3])
assert sealed[:4] == b"LvE1" and sealed[4] == 1
salt, count, nonce = sealed[5:21], int.from_bytes(sealed[21:25], "big"), sealed[25:37]
key = hashlib.pbkdf2_hmac("sha256", password, salt, count, 32)
print(AESGCM(key).decrypt(nonce, sealed[37:], sealed[:37]).hex())
)";
    const std::string secret = "a PFX password kept in the vault";
    DataBuffer noKey, sealed;
    LogNull log;
    ASSERT_TRUE(EasyAes::encryptData(256, "master", noKey, reinterpret_cast<const unsigned char*>(secret.data()),
                                     unsigned(secret.size()), sealed, log));
    EXPECT_EQ(python(dir, script, {lvtest::toBytes(sealed), Bytes{'m', 'a', 's', 't', 'e', 'r'}}),
              hex(Bytes(secret.begin(), secret.end())));
}

// Poly1305 tags of many lengths, whole and in uneven pieces, on the fastest
// path and the portable one. The all-ones key and message push every limb to
// its largest value.
TEST(PythonCrossCheck, Poly1305Lengths) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(17);
    std::vector<std::pair<Bytes, Bytes>> cases;
    // The sizes cluster around 16, 64 and 256 bytes, with longer ones that end in a partial block,
    // such as 1031 and 16397.
    for (size_t n : {0u, 15u, 16u, 63u, 64u, 65u, 255u, 256u, 257u, 300u, 1024u, 1031u, 4099u, 16397u})
        cases.emplace_back(randomBytes(rng, 32), randomBytes(rng, n));
    cases.emplace_back(Bytes(32, 0xFF), Bytes(4096 + 48, 0xFF));
    // One process handles all the cases and prints one tag per line in their order. An empty
    // message leaves only the key on its line, so the added '' gives the unpacking its second
    // value.
    std::string script =
        "import sys\nfrom cryptography.hazmat.primitives.poly1305 import Poly1305\n"
        "for line in open(sys.argv[1]):\n"
        "    k, m = (bytes.fromhex(x) for x in (line.split() + [''])[:2])\n"
        "    print(Poly1305.generate_tag(k, m).hex())\n";
    std::string lines;
    for (const auto& c : cases) lines += hex(c.first) + " " + hex(c.second) + "\n";
    dir.write("cases", lines);
    dir.write("check.py", script);
    ToolResult r = runTool("/usr/bin/python3 " + dir.file("check.py") + " " + dir.file("cases") + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    // Python's answer does not depend on the path, so it is computed once and both passes are held
    // against it.
    for (bool portable : {false, true}) {
        CpuFeatures::setPortableOnly(portable);
        std::string ours, streamed;
        for (const auto& c : cases) {
            unsigned char tag[16];
            ASSERT_TRUE(lv_poly1305(c.first.data(), c.second.data(), unsigned(c.second.size()), tag));
            ours += toHex(tag, 16) + "\n";
            _lvPoly1305 mac;
            mac.poly1305_init(c.first.data());
            // Pieces run 7, 22, 67, 202, 607, 322 and so on, so block boundaries fall at shifting
            // places inside them. The offset must advance by the old piece before the next size is
            // worked out, or bytes would be skipped. min() trims the last piece, and an empty
            // message goes from init to final with no update.
            for (size_t off = 0, piece = 7; off < c.second.size(); off += piece, piece = piece * 3 % 1500 + 1)
                mac.poly1305_update(c.second.data() + off, unsigned(std::min(piece, c.second.size() - off)));
            mac.poly1305_final(tag);
            streamed += toHex(tag, 16) + "\n";
        }
        // Both strings end each tag with a newline, as python's print does, so r.out is compared
        // without trimming.
        EXPECT_EQ(ours, r.out) << "portable " << portable;
        EXPECT_EQ(streamed, r.out) << "portable " << portable;
    }
    // The second pass leaves the portable switch on; turning it off lets later tests in this
    // process use the fast paths again.
    CpuFeatures::setPortableOnly(false);
}

}  // namespace

/*
 * Checks that EasyAes encrypts bytes and strings under a passphrase or a raw key and opens them
 * again. The tests seal a secret, open it, and require a changed byte, a wrong passphrase or a
 * short key to fail. The last one opens ciphertext in the older format, made on the spot by the
 * openssl tool from a key that PassPhrase derives.
 */
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "CipherHarness.h"
#include "core/StringBuffer.h"
#include "crypto/EasyAes.h"
#include "crypto/PassPhrase.h"

using lvtest::Bytes;
using lvtest::toHex;

namespace {

const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

TEST(EasyAes, SealsUnderAPassphraseOrAKey) {
    LogNull log;
    DataBuffer key, sealed, sealed2, plain;
    key.appendCharN(0x5E, 32);
    const std::string secret(16, 'x');
    // With nullptr for the passphrase the call uses the key buffer instead. The casts give both
    // items the type const char*, which the braced list needs to deduce its element type.
    for (const char* passphrase : {static_cast<const char*>("vault master"), static_cast<const char*>(nullptr)}) {
        ASSERT_TRUE(EasyAes::encryptData(256, passphrase, key, bytesOf(secret), unsigned(secret.size()), sealed, log));
        ASSERT_TRUE(EasyAes::encryptData(256, passphrase, key, bytesOf(secret), unsigned(secret.size()), sealed2, log));
        EXPECT_FALSE(sealed.equals(sealed2));  // fresh salt and nonce each time
        ASSERT_TRUE(EasyAes::decryptData(256, passphrase, key, sealed.getData2(), sealed.getSize(), plain, log));
        EXPECT_TRUE(plain.equals2(secret.data(), unsigned(secret.size())));
        // Any change is detected.
        sealed.getData2()[sealed.getSize() - 20] ^= 1;
        EXPECT_FALSE(EasyAes::decryptData(256, passphrase, key, sealed.getData2(), sealed.getSize(), plain, log));
        // plain still held the secret from the successful call above, so a failed decryption has
        // to clear it.
        EXPECT_EQ(plain.getSize(), 0u);
    }
    ASSERT_TRUE(EasyAes::encryptData(256, "right", key, bytesOf(secret), unsigned(secret.size()), sealed, log));
    EXPECT_FALSE(EasyAes::decryptData(256, "wrong", key, sealed.getData2(), sealed.getSize(), plain, log));
    // Empty input is a success, and it clears what sealed held from the call before.
    EXPECT_TRUE(EasyAes::encryptData(256, nullptr, key, nullptr, 0, sealed, log));
    EXPECT_EQ(sealed.getSize(), 0u);
    DataBuffer shortKey;
    shortKey.appendCharN(1, 16);
    // A 256-bit key takes 32 bytes; 16 are refused, not stretched.
    EXPECT_FALSE(EasyAes::encryptData(256, nullptr, shortKey, bytesOf(secret), 4, sealed, log));
}

TEST(EasyAes, StringsRoundTripAsOneLineOfBase64) {
    LogNull log;
    StringBuffer text("Pässwörd of an entry\n");
    const std::string original = text.getString();
    ASSERT_TRUE(EasyAes::aesEncryptString(256, "master", text, log));
    EXPECT_FALSE(std::string(text.getString()).find('\n') != std::string::npos);
    EXPECT_NE(std::string(text.getString()), original);
    ASSERT_TRUE(EasyAes::aesDecryptString(256, "master", text, log));
    EXPECT_EQ(std::string(text.getString()), original);
    StringBuffer garbage("not base64 at all!");
    EXPECT_FALSE(EasyAes::aesDecryptString(256, "master", garbage, log));
    // The string is converted in place, and a failure leaves it empty instead of keeping the
    // input.
    EXPECT_EQ(garbage.getSize(), 0u);
    StringBuffer empty;
    EXPECT_TRUE(EasyAes::aesEncryptString(256, "master", empty, log));
    StringBuffer noPass("x");
    // The string form takes no raw key, so here a null passphrase is an error, unlike in
    // encryptData.
    EXPECT_FALSE(EasyAes::aesEncryptString(256, nullptr, noPass, log));
}

// Files written before keep opening: AES-256-CBC, zero IV, PKCS#7, the MD5
// passphrase key; made here by openssl.
TEST(EasyAes, ReadsTheOlderForm) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    DataBuffer key;
    PassPhrase::str2Key("old master", key);
    const std::string secret = "a password stored by an older release";
    dir.write("in", secret);
    // -K and -iv hand openssl the raw key and IV, 64 and 32 hex digits for 32 and 16 bytes, so it
    // derives nothing from a passphrase. With -nosalt the file is bare ciphertext without a salt
    // header.
    ToolResult r = runTool("openssl enc -aes-256-cbc -nosalt -K " + toHex(key.getData2(), 32) + " -iv " +
                           std::string(32, '0') + " -in " + dir.file("in") + " -out " + dir.file("out") + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string legacy = dir.read("out");
    LogNull log;
    DataBuffer none, plain;
    // The key buffer can be empty because the passphrase alone gives the key.
    ASSERT_TRUE(EasyAes::decryptData(256, "old master", none, bytesOf(legacy), unsigned(legacy.size()), plain, log));
    EXPECT_TRUE(plain.equals2(secret.data(), unsigned(secret.size())));
    EXPECT_FALSE(EasyAes::decryptData(256, "other", none, bytesOf(legacy), unsigned(legacy.size()), plain, log));
}

}  // namespace

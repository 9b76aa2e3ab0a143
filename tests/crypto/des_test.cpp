/*
 * Checks DES and triple DES in ECB mode through the shared cipher harness: a published example
 * both ways, the choice of variant by key length, and the disregard of parity bits. Most checks
 * use ecb, which returns the ciphertext as hex, so that two key set-ups can be compared by their
 * output.
 */
#include <gtest/gtest.h>

#include <string>

#include "CipherHarness.h"
#include "crypto/_lvCryptDes.h"

using lvtest::Bytes;
using lvtest::CipherSetup;
using lvtest::hex;
using lvtest::runAll;
using lvtest::toHex;
using lvtest::unhex;

namespace {

std::string ecb(const Bytes& key, int keyBits, const Bytes& block) {
    CipherSetup setup;
    setup.cipherId = _lvCrypt::kDes;
    setup.mode = _lvSymSettings::kModeEcb;
    setup.key = key;
    setup.keyBits = keyBits;
    return hex(runAll(true, setup, block));
}

// FIPS 81's example: "Now is t" under 0123456789ABCDEF.
TEST(Des, Fips81Example) {
    const Bytes key = unhex("0123456789abcdef"), plain = unhex("4e6f772069732074");
    EXPECT_EQ(ecb(key, 56, plain), "3fa40e8a984d4815");
    CipherSetup setup;
    setup.cipherId = _lvCrypt::kDes;
    setup.mode = _lvSymSettings::kModeEcb;
    setup.key = key;
    setup.keyBits = 56;
    EXPECT_EQ(hex(runAll(false, setup, unhex("3fa40e8a984d4815"))), hex(plain));
}

TEST(Des, KeyLengthChoosesTheVariant) {
    const Bytes k1 = unhex("0123456789abcdef"), k2 = unhex("fedcba9876543210"), block = unhex("1122334455667788");
    Bytes two = k1;
    two.insert(two.end(), k2.begin(), k2.end());
    Bytes three = two;
    three.insert(three.end(), k1.begin(), k1.end());
    // With 112 bits the first key part serves again as the third, so k1, k2 must equal k1, k2, k1.
    EXPECT_EQ(ecb(two, 112, block), ecb(three, 168, block));
    Bytes same = k1;
    same.insert(same.end(), k1.begin(), k1.end());
    same.insert(same.end(), k1.begin(), k1.end());
    // Encrypt, decrypt, encrypt under one key collapses to a single encryption, as the second step
    // undoes the first.
    EXPECT_EQ(ecb(same, 168, block), ecb(k1, 56, block));
    // The key holds 24 bytes, yet a length below 112 bits selects single DES on the first 8.
    EXPECT_EQ(ecb(three, 64, block), ecb(k1, 56, block));
    EXPECT_EQ(ecb(three, 111, block), ecb(k1, 56, block));
    EXPECT_NE(ecb(three, 112, block), ecb(k1, 56, block));
}

TEST(Des, ParityBitsAreIgnored) {
    const Bytes key = unhex("0123456789abcdef"), block = unhex("4e6f772069732074");
    for (size_t i = 0; i < 8; ++i) {
        Bytes flipped = key;
        flipped[i] ^= 1;
        EXPECT_EQ(ecb(flipped, 56, block), "3fa40e8a984d4815") << i;
    }
}

}  // namespace

/*
 * Checks Twofish through the general cipher interface and through the block functions underneath
 * it. The known answers cover the three key lengths in ECB mode, with decryption of the result
 * leading back to the plaintext. The last test sets the key length apart from the size of the
 * supplied key.
 */
#include <gtest/gtest.h>

#include <string>

#include "CipherHarness.h"
#include "crypto/TwofishCore.h"

using lvtest::Bytes;
using lvtest::CipherSetup;
using lvtest::runAll;
using lvtest::toHex;
using lvtest::unhex;

namespace {

// The known-answer values of the Twofish paper.
TEST(Twofish, KnownAnswers) {
    const struct {
        const char *key, *plain, *cipher;
    } cases[] = {
        {"00000000000000000000000000000000", "00000000000000000000000000000000", "9f589f5cf6122c32b6bfec2f2ae8c35a"},
        {"0123456789abcdeffedcba98765432100011223344556677", "00000000000000000000000000000000",
         "cfd1d2e5a9be9cdf501f13b892bd2248"},
        {"0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", "00000000000000000000000000000000",
         "37527be0052334b89f0cfccae87cfa20"},
    };
    // keyBits is left unset here, and the keys are 16, 24 and 32 bytes long.
    for (const auto& c : cases) {
        CipherSetup setup;
        setup.cipherId = _lvCrypt::kTwofish;
        setup.mode = _lvSymSettings::kModeEcb;
        setup.key = unhex(c.key);
        Bytes out = runAll(true, setup, unhex(c.plain));
        EXPECT_EQ(toHex(out.data(), out.size()), c.cipher);
        Bytes back = runAll(false, setup, out);
        EXPECT_EQ(toHex(back.data(), back.size()), c.plain);

        TwofishKeySchedule ks;
        ASSERT_TRUE(TwofishCore::expandKey(setup.key.data(), unsigned(setup.key.size()), ks));
        Bytes inPlace = unhex(c.plain);
        // Input and output are the same buffer, so the block functions must read the whole block
        // before they write. Only the round trip is checked here; the ciphertext itself is checked
        // above.
        TwofishCore::encryptBlock(ks, inPlace.data(), inPlace.data());
        TwofishCore::decryptBlock(ks, inPlace.data(), inPlace.data());
        EXPECT_EQ(toHex(inPlace.data(), 16), c.plain);
    }
}

TEST(Twofish, KeyLengthDecidesWhichBytesCount) {
    CipherSetup setup;
    setup.cipherId = _lvCrypt::kTwofish;
    setup.mode = _lvSymSettings::kModeEcb;
    setup.key = unhex("0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff");
    // 32 key bytes are supplied but 192 bits are asked for, so only the first 24 may count. Those
    // equal the 24-byte key of the second known answer, and the ciphertext must be the same.
    setup.keyBits = 192;
    Bytes out = runAll(true, setup, Bytes(16, 0));
    EXPECT_EQ(toHex(out.data(), out.size()), "cfd1d2e5a9be9cdf501f13b892bd2248");
}

}  // namespace

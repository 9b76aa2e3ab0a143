/*
 * Checks RC2 one 8-byte block at a time against known answers and at the limits of its two key
 * settings. A helper builds a fresh cipher and settings for each call and returns the result as
 * hex, so checks compare strings and share no state. The vectors run in both directions; the limit
 * checks only encrypt, mostly matching an out-of-range setting with its in-range equal.
 */
#include <gtest/gtest.h>

#include <string>

#include "CipherHarness.h"
#include "crypto/_lvCryptRc2.h"

using lvtest::Bytes;
using lvtest::CipherSetup;
using lvtest::runAll;
using lvtest::toHex;
using lvtest::unhex;

namespace {

std::string rc2(const Bytes& key, int keyBits, int effectiveBits, const Bytes& block, bool encrypt = true) {
    std::unique_ptr<_lvCrypt> crypt(_lvCrypt::createNewCrypt(_lvCrypt::kRc2));
    _lvSymSettings s;
    s.m_cipherMode = _lvSymSettings::kModeEcb;
    // Zero padding adds nothing to a full block, so the output stays 8 bytes and can be compared
    // directly with the vector.
    s.m_paddingScheme = _lvSymSettings::kPadZeros;
    s.m_key.append(key.data(), unsigned(key.size()));
    s.m_keyLength = keyBits;
    // A negative value keeps the default of the settings object; 0 is passed on, as it is a case
    // under test.
    if (effectiveBits >= 0) s.m_rc2EffectiveKeyBits = effectiveBits;
    DataBuffer in, out;
    lvtest::fromBytes(in, block);
    LogNull log;
    bool ok = encrypt ? crypt->encryptAll(s, in, out, log) : crypt->decryptAll(s, in, out, log);
    return ok ? toHex(out.getData2(), out.getSize()) : "failed";
}

// RFC 2268 section 5.
TEST(Rc2, Rfc2268Vectors) {
    const struct {
        const char* key;
        int effective;
        const char *plain, *cipher;
    } cases[] = {
        {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
        {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
        {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
        {"88", 64, "0000000000000000", "61a8a244adacccf0"},
        {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
        {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
        {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
        {"88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", 129, "0000000000000000",
         "5b78d3a43dfff1f1"},
    };
    for (const auto& c : cases) {
        Bytes key = unhex(c.key);
        // Key length and effective bits vary independently: "88" gives 8 key bits with 64
        // effective, the 33-byte key 264 with 129.
        int bits = int(key.size() * 8);
        EXPECT_EQ(rc2(key, bits, c.effective, unhex(c.plain)), c.cipher) << c.key;
        EXPECT_EQ(rc2(key, bits, c.effective, unhex(c.cipher), false), c.plain) << c.key;
    }
}

TEST(Rc2, EffectiveBitsAndKeyLengthLimits) {
    const Bytes key = unhex("88bca90e90875a7f0f79c384627bafb2"), zero(8, 0);
    // The default effective length is 128 bits.
    EXPECT_EQ(rc2(key, 128, -1, zero), "2269552ab0f85ca6");
    // An effective length of 0 acts as the maximum, 1024.
    EXPECT_EQ(rc2(key, 128, 0, zero), rc2(key, 128, 1024, zero));
    EXPECT_EQ(rc2(key, 128, 2000, zero), rc2(key, 128, 1024, zero));
    // A key length of 0 bits uses one key byte; above 1024 bits, 128 bytes.
    EXPECT_EQ(rc2(key, 0, 64, zero), rc2(Bytes(key.begin(), key.begin() + 1), 8, 64, zero));
    // 4000 bits would need 500 bytes, more than the 200 here, so the cap must apply before the key
    // is read.
    Bytes longKey(200, 0x5C);
    EXPECT_EQ(rc2(longKey, 4000, 1024, zero), rc2(Bytes(128, 0x5C), 1024, 1024, zero));
}

}  // namespace

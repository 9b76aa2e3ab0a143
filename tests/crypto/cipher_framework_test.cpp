/*
 * Drives the cipher layer from its factory and settings object up to whole-message encryption and
 * decryption. Most tests fill a CipherSetup and pass it to runAll, which returns the output bytes
 * and reports success through an optional bool, since an empty result can mean either success or
 * refusal. The padding tests build the padded message by hand and encrypt it with kPadZeros, which
 * adds nothing to whole blocks, so equal ciphertexts prove the padding bytes. A few tests use
 * _lvCrypt and _lvSymSettings directly, where a stored field or an untouched output buffer is what
 * matters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CipherHarness.h"
#include "crypto/_lvCrypt.h"

using lvtest::Bytes;
using lvtest::CipherSetup;
using lvtest::hex;
using lvtest::runAll;
using lvtest::toHex;

namespace {

// Two ids can share one name: 7 and 777 are both "des", 12 and 444 both "chacha20". The object
// must therefore keep the id it was asked for, because the name cannot give it back.
TEST(CipherFactory, IdsNamesAndSizes) {
    const struct {
        int id;
        const char* name;
        unsigned blockSize, chunkUnit;
    } known[] = {{2, "aes", 16, 16},     {3, "blowfish", 8, 8},   {4, "twofish", 16, 16},  {5, "none", 1, 1},
                 {6, "blowfish2", 8, 8}, {7, "des", 8, 8},        {777, "des", 8, 8},      {8, "rc2", 8, 8},
                 {9, "arc4", 1, 1},      {12, "chacha20", 1, 64}, {444, "chacha20", 1, 64}};
    for (const auto& k : known) {
        std::unique_ptr<_lvCrypt> c(_lvCrypt::createNewCrypt(k.id));
        ASSERT_TRUE(c) << k.id;
        EXPECT_EQ(c->m_cipherId, k.id);
        EXPECT_STREQ(c->m_name.getString(), k.name);
        EXPECT_EQ(c->m_blockSize, k.blockSize);
        EXPECT_EQ(c->m_chunkUnit, k.chunkUnit);
    }
    // The factory answers null for ids without a cipher class, so callers must check the result.
    // That includes ids CryptDefs hands out for names: 1 for "pki", 11 for "pbes2" and 13 for
    // "blowfish".
    for (int id : {0, 1, 10, 11, 13, 100}) EXPECT_EQ(_lvCrypt::createNewCrypt(id), nullptr) << id;
}

// The direction of rounding depends on the cipher. AES goes up to the next size (100 to 128, 129
// to 192), DES goes down (150 to 112, 111 to 56), and id 6 drops to whole bytes (63 to 56) but
// lifts 20 to its minimum of 32. Blowfish caps 500 at 448.
TEST(SymSettings, KeyLengthRules) {
    const struct {
        int bits, id, expected;
    } cases[] = {{100, 2, 128}, {129, 2, 192}, {200, 2, 256}, {192, 4, 192},  {200, 6, 200}, {20, 6, 32},
                 {500, 3, 448}, {63, 6, 56},   {150, 7, 112}, {111, 777, 56}, {168, 7, 168}, {40, 8, 40}};
    for (const auto& c : cases) {
        _lvSymSettings s;
        EXPECT_EQ(s.setKeyLength(c.bits, c.id), c.expected) << c.bits << " " << c.id;
        EXPECT_EQ(s.m_keyLength, c.expected);
    }
}

TEST(SymSettings, IvIsKeptAsSixteenBytesWithItsGivenLength) {
    _lvSymSettings s;
    Bytes twenty(20);
    // Bytes 1 to 20 are all different, so the comparison shows exactly which ones were kept.
    for (size_t i = 0; i < 20; ++i) twenty[i] = uint8_t(i + 1);
    s.setIV2(twenty.data(), 20);
    EXPECT_EQ(s.m_ivLength, 20);
    EXPECT_EQ(toHex(s.m_iv.getData2(), s.m_iv.getSize()), hex(Bytes(twenty.begin(), twenty.begin() + 16)));
    // m_iv holds only the first 16 bytes; the full 20 stay available through longIv.
    EXPECT_EQ(s.longIv().getSize(), 20u);
    s.setIV2(twenty.data(), 5);
    EXPECT_EQ(s.m_ivLength, 5);
    // A short IV is filled up with zeros: 1 to 5, then eleven zero bytes, while m_ivLength still
    // says 5.
    Bytes expected(twenty.begin(), twenty.begin() + 5);
    expected.resize(16, 0);
    EXPECT_EQ(toHex(s.m_iv.getData2(), s.m_iv.getSize()), hex(expected));
    // Clearing empties m_iv but leaves m_ivLength at 5, so the length alone does not tell whether
    // an IV is set.
    s.setIV2(nullptr, 0);
    EXPECT_EQ(s.m_iv.getSize(), 0u);
    EXPECT_EQ(s.m_ivLength, 5);

    _lvSymSettings copy;
    s.m_cipherMode = 5;
    s.m_key.appendStr("key");
    s.m_tag.appendStr("tag");
    s.m_rc2EffectiveKeyBits = 40;
    // The copy takes mode, key and RC2 bits, but the tag and the IV length stay as in a new
    // object.
    copy.copySymSettings(s);
    EXPECT_EQ(copy.m_cipherMode, 5);
    EXPECT_EQ(copy.m_rc2EffectiveKeyBits, 40);
    EXPECT_TRUE(copy.m_key.equals(s.m_key));
    EXPECT_EQ(copy.m_tag.getSize(), 0u);
    EXPECT_EQ(copy.m_ivLength, 0);
}

// Cipher, mode and key bits stay at CipherSetup's defaults. Setups from this helper differ only in
// padding, so their ciphertexts can be compared byte for byte.
CipherSetup aesCbc(int padding) {
    CipherSetup setup;
    setup.padding = padding;
    setup.key = Bytes(16, 0x61);
    setup.iv = Bytes(16, 0x01);
    return setup;
}

TEST(CipherPadding, EmptyInput) {
    // PKCS#7 pads an empty message to one block of sixteen 0x10 bytes.
    CipherSetup noPad = aesCbc(_lvSymSettings::kPadZeros);
    EXPECT_EQ(hex(runAll(true, aesCbc(_lvSymSettings::kPadPkcs7), {})), hex(runAll(true, noPad, Bytes(16, 0x10))));
    bool ok = false;
    // Without padding an empty message stays empty, and this counts as success; only the flag
    // tells it from a refusal.
    EXPECT_TRUE(runAll(true, noPad, {}, &ok).empty());
    EXPECT_TRUE(ok);
    // Decrypting nothing succeeds too, although PKCS#7 encryption of an empty message yields a
    // full block.
    EXPECT_TRUE(runAll(false, aesCbc(_lvSymSettings::kPadPkcs7), {}, &ok).empty());
    EXPECT_TRUE(ok);
}

TEST(CipherPadding, SchemesRoundTripWhereTheyAreRemovable) {
    for (int scheme : {_lvSymSettings::kPadPkcs7, _lvSymSettings::kPadFips81}) {
        for (size_t n : {0u, 1u, 15u, 16u, 17u, 47u}) {
            Bytes plain(n, 0x5A);
            Bytes cipher = runAll(true, aesCbc(scheme), plain);
            // There is always at least one pad byte, so a whole-block input grows by a block: 15
            // bytes give 16, 16 give 32, 47 give 48. Without that extra block the receiver could
            // not tell padding from text.
            EXPECT_EQ(cipher.size(), (n / 16 + 1) * 16);
            EXPECT_EQ(hex(runAll(false, aesCbc(scheme), cipher)), hex(plain)) << scheme << " " << n;
        }
    }
    // Zeros, spaces and random bytes fill up to the block and stay.
    CipherSetup noPad = aesCbc(_lvSymSettings::kPadZeros);
    Bytes text = {'a', 'b', 'c'};
    Bytes spaces = text;
    spaces.resize(16, ' ');
    EXPECT_EQ(hex(runAll(true, aesCbc(_lvSymSettings::kPadSpaces), text)), hex(runAll(true, noPad, spaces)));
    // The thirteen fill bytes cannot be predicted, so only the size and the first three decrypted
    // bytes are checked.
    Bytes random = runAll(true, aesCbc(_lvSymSettings::kPadRandom), text);
    ASSERT_EQ(random.size(), 16u);
    Bytes back = runAll(false, noPad, random);
    EXPECT_EQ(hex(Bytes(back.begin(), back.begin() + 3)), hex(text));
    // Input that already ends on a block boundary gets no random block added.
    EXPECT_EQ(runAll(true, aesCbc(_lvSymSettings::kPadRandom), Bytes(16, 1)).size(), 16u);
}

// A wrong key or damaged data shows as bad padding: a failure, never bytes.
TEST(CipherPadding, BadPkcs7PaddingFails) {
    CipherSetup setup = aesCbc(_lvSymSettings::kPadPkcs7);
    CipherSetup noPad = aesCbc(_lvSymSettings::kPadZeros);
    for (int last : {0, 17, 0xFF}) {
        // Encrypting a hand-made block without padding makes the decryption see exactly these
        // bytes. The last byte is the pad count, and 0, 17 and 255 all lie outside the valid range
        // of 1 to 16.
        Bytes block(16, 0x02);
        block[15] = uint8_t(last);
        // The flag starts at the opposite of the expected value, so a call that never wrote it
        // would be noticed.
        bool ok = true;
        EXPECT_TRUE(runAll(false, setup, runAll(true, noPad, block), &ok).empty());
        EXPECT_FALSE(ok) << last;
    }
    Bytes inconsistent(16, 0x41);
    inconsistent[15] = 3;
    inconsistent[14] = 3;  // the third pad byte is 0x41
    bool ok = true;
    runAll(false, setup, runAll(true, noPad, inconsistent), &ok);
    EXPECT_FALSE(ok);
    // Now the last three bytes are all 3, the padding is consistent, and 16 - 3 = 13 bytes remain.
    inconsistent[13] = 3;
    EXPECT_EQ(runAll(false, setup, runAll(true, noPad, inconsistent), &ok).size(), 13u);
    EXPECT_TRUE(ok);
}

// Input that is not a multiple of 8 is padded to the next 8 (20 + 4 = 24), but a multiple of 8 is
// padded to a multiple of 16 (24 + 8 = 32, 32 + 16 = 48). Plain PKCS#7 with 8-byte blocks would
// add 8 to the 32-byte input, so that case is the one that tells the two rules apart.
TEST(CipherPadding, OldBlowfishPadsWholeEightByteInputsToSixteen) {
    CipherSetup setup;
    setup.cipherId = _lvCrypt::kOldBlowfish;
    setup.padding = _lvSymSettings::kPadPkcs7;
    setup.key = Bytes(16, 0x33);
    CipherSetup raw = setup;
    raw.padding = _lvSymSettings::kPadZeros;
    const struct {
        size_t length;
        unsigned char pad;
    } cases[] = {{24, 8}, {32, 16}, {20, 4}};
    for (const auto& c : cases) {
        Bytes plain(c.length, 0x77);
        Bytes padded = plain;
        padded.insert(padded.end(), c.pad, c.pad);
        EXPECT_EQ(hex(runAll(true, setup, plain)), hex(runAll(true, raw, padded))) << c.length;
        EXPECT_EQ(hex(runAll(false, setup, runAll(true, setup, plain))), hex(plain));
    }
    // Whatever the mode, old Blowfish runs block by block.
    CipherSetup cbc = raw;
    cbc.mode = _lvSymSettings::kModeCbc;
    // A non-zero IV is needed here: if CBC chaining were applied, the first block would already
    // differ from ECB.
    cbc.iv = Bytes(8, 9);
    CipherSetup ecb = raw;
    ecb.mode = _lvSymSettings::kModeEcb;
    EXPECT_EQ(hex(runAll(true, cbc, Bytes(16, 1))), hex(runAll(true, ecb, Bytes(16, 1))));
}

// A key shorter than the key length is refused, never zero-filled.
TEST(CipherKeys, ShortKeysAreRefused) {
    // In each case the key holds fewer bits than the length asks for, for example 16 bytes (128
    // bits) where 256 or 168 are wanted.
    const struct {
        int id;
        int mode;
        size_t keyBytes;
        int keyBits;
    } cases[] = {{_lvCrypt::kAes, 0, 16, 256}, {_lvCrypt::kAes, 0, 0, 128},       {_lvCrypt::kDes, 0, 16, 168},
                 {_lvCrypt::kDes, 0, 5, 56},   {_lvCrypt::kBlowfish, 0, 10, 128}, {_lvCrypt::kOldBlowfish, 1, 0, 64},
                 {_lvCrypt::kRc2, 0, 7, 64},   {_lvCrypt::kTwofish, 0, 20, 256},  {_lvCrypt::kArc4, 0, 4, 40}};
    for (const auto& c : cases) {
        CipherSetup setup;
        setup.cipherId = c.id;
        setup.mode = c.mode;
        setup.key = Bytes(c.keyBytes, 0x11);
        setup.keyBits = c.keyBits;
        // An IV is supplied so that the key is the only thing left to refuse.
        setup.iv = Bytes(16, 0);
        bool ok = true;
        EXPECT_TRUE(runAll(true, setup, Bytes(16, 0), &ok).empty()) << c.id;
        EXPECT_FALSE(ok) << c.id << " with " << c.keyBytes << " bytes for " << c.keyBits << " bits";
    }
}

TEST(CipherKeys, AesKeyLengthDecidesAndLongKeysAreCut) {
    CipherSetup exact;
    exact.mode = _lvSymSettings::kModeEcb;
    exact.key = Bytes(16);
    for (size_t i = 0; i < 16; ++i) exact.key[i] = uint8_t(i);
    CipherSetup longer = exact;
    // Bytes 0 to 15 stay the same and 24 bytes of 0xEE follow. With 128 key bits only the first 16
    // may count, so the output must not change.
    longer.key.resize(40, 0xEE);
    longer.keyBits = 128;
    EXPECT_EQ(hex(runAll(true, longer, Bytes(16, 0))), hex(runAll(true, exact, Bytes(16, 0))));

    std::unique_ptr<_lvCrypt> aes(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
    _lvSymSettings s;
    s.m_key.appendCharN(1, 32);
    // 200 is not an AES key size. _initCrypt rounds it up to 256 and writes it back into the
    // caller's settings, so the settings are an output as well as an input.
    s.m_keyLength = 200;
    LogNull log;
    ASSERT_TRUE(aes->_initCrypt(true, s, nullptr, log));
    EXPECT_EQ(s.m_keyLength, 256);
}

TEST(CipherFramework, NoneCopiesAndEmptyDecryptionLeavesTheOutput) {
    CipherSetup none;
    none.cipherId = _lvCrypt::kNone;
    Bytes data = {1, 2, 3};
    EXPECT_EQ(hex(runAll(true, none, data)), hex(data));
    EXPECT_EQ(hex(runAll(false, none, data)), hex(data));

    std::unique_ptr<_lvCrypt> aes(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
    _lvSymSettings s;
    s.m_key.appendCharN(1, 32);
    DataBuffer empty, out;
    // Decrypting empty input reports success without touching the output, so whatever the buffer
    // held before is still there afterwards.
    out.appendStr("kept");
    LogNull log;
    EXPECT_TRUE(aes->decryptAll(s, empty, out, log));
    EXPECT_EQ(out.getSize(), 4u);
}

TEST(CipherFramework, UsesPadding) {
    _lvSymSettings s;
    std::unique_ptr<_lvCrypt> aes(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
    std::unique_ptr<_lvCrypt> rc4(_lvCrypt::createNewCrypt(_lvCrypt::kArc4));
    for (int mode = 0; mode <= 8; ++mode) {
        s.m_cipherMode = mode;
        // For AES the answer follows the mode: 2 to 5 need no padding, while 0, 1, 6, 7 and 8 do.
        // ARC4 has no blocks to fill, so its answer is false in all nine.
        bool streamMode = mode == 2 || mode == 3 || mode == 4 || mode == 5;
        EXPECT_EQ(aes->usesPadding(s), !streamMode) << mode;
        EXPECT_FALSE(rc4->usesPadding(s));
    }
}

}  // namespace

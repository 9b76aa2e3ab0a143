/*
 * Checks the AES block functions and the AES key wrap against published vectors. The AesCoreTest
 * cases run once per processor path and compare single blocks, multi-block calls and key
 * schedules, using the portable code as the reference where no published value exists. The
 * AesKeyWrap cases go through _lvCrypt with DataBuffers and cover wrapping, unwrapping and the
 * inputs that must be refused. Random inputs come from generators with fixed seeds, so a failure
 * repeats on the next run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "CipherHarness.h"
#include "CipherVectors.h"
#include "crypto/AesCore.h"
#include "crypto/CpuFeatures.h"
#include "crypto/_lvCrypt.h"

using lvtest::Bytes;
using lvtest::CipherRecord;
using lvtest::hex;
using lvtest::loadCipherVectors;
using lvtest::toHex;
using lvtest::unhex;

namespace {

// The EveryPath fixture sets the disabled processor features before the test body and clears them
// afterwards. A test that changes them midway has to set GetParam() again before it goes on.
class AesCoreTest : public lvtest::EveryPath {};

// FIPS 197 appendix C, both directions, also in place.
TEST_P(AesCoreTest, Fips197AppendixC) {
    // One 32-byte key serves the three sizes, because the 16- and 24-byte keys of the standard are
    // its first bytes.
    const Bytes key = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const Bytes plain = unhex("00112233445566778899aabbccddeeff");
    const struct {
        unsigned keyBytes;
        const char* cipher;
    } cases[] = {{16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
                 {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                 {32, "8ea2b7ca516745bfeafc49904b496089"}};
    for (const auto& c : cases) {
        AesKeySchedule ks;
        ASSERT_TRUE(AesCore::expandKey(key.data(), c.keyBytes, ks));
        // The round count follows from the key size: 16 / 4 + 6 = 10, 24 / 4 + 6 = 12 and 32 / 4 +
        // 6 = 14.
        EXPECT_EQ(ks.rounds, int(c.keyBytes / 4 + 6));
        Bytes block = plain;
        // Input and output are the same buffer here, so an implementation that wrote output before
        // it had read the whole block would fail.
        AesCore::encryptBlock(ks, block.data(), block.data());
        EXPECT_EQ(hex(block), c.cipher);
        AesCore::decryptBlock(ks, block.data(), block.data());
        EXPECT_EQ(hex(block), hex(plain));
    }
    AesKeySchedule ks;
    // 20 bytes lies between two valid sizes and must be refused, not rounded to one of them.
    EXPECT_FALSE(AesCore::expandKey(key.data(), 20, ks));
}

// The multi-block forms agree with block-by-block bit-sliced AES, for every
// count around the eight-block groups.
TEST_P(AesCoreTest, BulkFormsAgreeWithSingleBlocks) {
    std::mt19937 rng(7);
    Bytes key(32), data(16 * 19);
    for (auto& b : key) b = uint8_t(rng());
    for (auto& b : data) b = uint8_t(rng());
    AesKeySchedule ks;
    ASSERT_TRUE(AesCore::expandKey(key.data(), 32, ks));
    // 19 blocks are two groups of eight and three left over, so the counts cover less than one
    // group, exact groups and groups with a remainder.
    for (size_t n = 1; n <= 19; ++n) {
        Bytes ecb(16 * n), expected(16 * n);
        AesCore::encryptBlocks(ks, data.data(), ecb.data(), n);
        for (size_t b = 0; b < n; ++b)
            AesCore::encryptBlockPortable(ks, data.data() + 16 * b, expected.data() + 16 * b);
        EXPECT_EQ(hex(ecb), hex(expected)) << n;
        Bytes back(16 * n);
        AesCore::decryptBlocks(ks, ecb.data(), back.data(), n);
        EXPECT_EQ(hex(back), hex(Bytes(data.begin(), data.begin() + long(16 * n))));

        // Each direction gets its own copy of the IV, since the call may move it on to the next
        // chaining value. Both copies must end up equal, so that a following call could continue
        // the chain in either direction.
        uint8_t iv[16] = {1, 2, 3}, iv2[16] = {1, 2, 3};
        Bytes cbc(16 * n), plain(16 * n);
        AesCore::cbcEncrypt(ks, iv, data.data(), cbc.data(), n);
        AesCore::cbcDecrypt(ks, iv2, cbc.data(), plain.data(), n);
        EXPECT_EQ(hex(plain), hex(Bytes(data.begin(), data.begin() + long(16 * n))));
        EXPECT_EQ(toHex(iv, 16), toHex(iv2, 16));
    }
}

// The first, second and last round keys of FIPS 197 appendix A's 128-,
// 192- and 256-bit keys (the 256-bit last one checked with a separate
// python expansion), on every path (AES-NI expands 128 and 256 bits
// itself); and both schedules agree with the portable expansion's for
// random keys of each size.
TEST_P(AesCoreTest, KeyExpansionMatchesPublishedSchedule) {
    const struct {
        const char *key, *first, *second, *last;
    } cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "2b7e151628aed2a6abf7158809cf4f3c", "a0fafe1788542cb123a339392a6c7605",
         "d014f9a8c9ee2589e13f0cc8b6630ca6"},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", "8e73b0f7da0e6452c810f32b809079e5",
         "62f8ead2522c6b7bfe0c91f72402f5a5", "e98ba06f448c773c8ecc720401002202"},
        {"603deb1015ca71be2b73aefdf0857d77 1f352c073b6108d72d9810a30914dff4", "603deb1015ca71be2b73aefdf0857d77",
         "1f352c073b6108d72d9810a30914dff4", "e31bdbc36ac43bd224a6811dd14d3523"},
    };
    for (const auto& c : cases) {
        std::string keyHex(c.key);
        // The 256-bit key is written with a space between its halves; unhex reads fixed pairs of
        // characters, so the space has to go first.
        keyHex.erase(std::remove(keyHex.begin(), keyHex.end(), ' '), keyHex.end());
        const Bytes key = unhex(keyHex);
        AesKeySchedule ks;
        ASSERT_TRUE(AesCore::expandKey(key.data(), unsigned(key.size()), ks));
        EXPECT_EQ(toHex(ks.encBytes, 16), c.first);
        EXPECT_EQ(toHex(ks.encBytes + 16, 16), c.second);
        // Round keys are 16 bytes each and the first has index 0, so the last starts at 16 *
        // rounds: byte 160 for a 128-bit key, 192 for 192 bits and 224 for 256 bits.
        EXPECT_EQ(toHex(ks.encBytes + 16 * ks.rounds, 16), c.last);
    }
    std::mt19937 rng(11);
    for (unsigned size : {16u, 24u, 32u}) {
        Bytes key(size);
        for (auto& b : key) b = uint8_t(rng());
        AesKeySchedule ks, portable;
        ASSERT_TRUE(AesCore::expandKey(key.data(), size, ks));
        // The same key is expanded again with the portable code as the reference. The path under
        // test is then put back; without that, the next key size would compare the portable code
        // with itself.
        CpuFeatures::setPortableOnly(true);
        ASSERT_TRUE(AesCore::expandKey(key.data(), size, portable));
        CpuFeatures::setDisabled(GetParam());
        // There is one round key more than there are rounds, which makes 176, 208 or 240 bytes to
        // compare in each direction.
        const size_t bytes = 16 * size_t(ks.rounds + 1);
        EXPECT_EQ(toHex(ks.encBytes, bytes), toHex(portable.encBytes, bytes)) << size;
        EXPECT_EQ(toHex(ks.decBytes, bytes), toHex(portable.decBytes, bytes)) << size;
    }
}

// A TEST_P body runs only for the parameters given by an instantiation, so this line is what makes
// the tests above run.
LV_CIPHER_PATHS(AesCoreTest);

// RFC 3394 section 4: 128-bit key data under a 128-bit KEK, and 256-bit key
// data under a 256-bit KEK.
TEST(AesKeyWrap, Rfc3394) {
    const struct {
        const char *kek, *data, *wrapped;
    } cases[] = {
        {"000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
         "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5"},
        {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
         "00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F",
         "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21"},
    };
    LogNull log;
    for (const auto& c : cases) {
        DataBuffer kek, data, wrapped, back;
        lvtest::fromBytes(kek, unhex(c.kek));
        lvtest::fromBytes(data, unhex(c.data));
        ASSERT_TRUE(_lvCrypt::aesKeyWrap(kek, data, wrapped, log));
        // The expected text is in upper case while toHex writes lower case; the trip through unhex
        // and hex brings both to the same form.
        EXPECT_EQ(toHex(wrapped.getData2(), wrapped.getSize()), hex(unhex(c.wrapped)));
        ASSERT_TRUE(_lvCrypt::aesKeyUnwrap(kek, wrapped, back, log));
        EXPECT_TRUE(back.equals(data));
    }
}

// SP 800-38F KW-AE and KW-AD vectors, with the unwrap failures they mark.
TEST(AesKeyWrap, NistKw) {
    // Six files are read, from KW_AE_128.txt to KW_AD_256.txt. The AE records wrap P and expect C;
    // the AD records unwrap C and expect P, or a refusal where the record is marked FAIL.
    LogNull log;
    for (int bits : {128, 192, 256}) {
        for (const char* kind : {"AE", "AD"}) {
            for (const CipherRecord& r :
                 loadCipherVectors(std::string("KW_") + kind + "_" + std::to_string(bits) + ".txt")) {
                DataBuffer kek, in, out;
                lvtest::fromBytes(kek, r.bytes("K"));
                if (std::string(kind) == "AE") {
                    lvtest::fromBytes(in, r.bytes("P"));
                    ASSERT_TRUE(_lvCrypt::aesKeyWrap(kek, in, out, log)) << r.where();
                    EXPECT_EQ(toHex(out.getData2(), out.getSize()), hex(r.bytes("C"))) << r.where();
                } else {
                    lvtest::fromBytes(in, r.bytes("C"));
                    bool ok = _lvCrypt::aesKeyUnwrap(kek, in, out, log);
                    EXPECT_EQ(ok, !r.fail) << r.where();
                    if (ok) {
                        EXPECT_EQ(toHex(out.getData2(), out.getSize()), hex(r.bytes("P"))) << r.where();
                    } else {
                        // A refused unwrap must leave no bytes behind, so that a caller cannot
                        // mistake unverified output for key data.
                        EXPECT_EQ(out.getSize(), 0u) << r.where();
                    }
                }
            }
        }
    }
}

// Key wrap works on 8-byte units. Data of 12 bytes is refused, and four more bytes make it a valid
// 16. Unwrapping fails under a KEK that differs from the right one, and for an input of 8 bytes,
// which has no room for data beside the check value. A KEK of 20 bytes is no AES key size. A
// single unit of 8 bytes is accepted by this wrap and grows by 8 to 16.
TEST(AesKeyWrap, Refusals) {
    LogNull log;
    DataBuffer kek, data, out, other;
    kek.appendCharN(0x11, 16);
    data.appendCharN(0x22, 12);
    EXPECT_FALSE(_lvCrypt::aesKeyWrap(kek, data, out, log));
    data.appendCharN(0x22, 4);
    ASSERT_TRUE(_lvCrypt::aesKeyWrap(kek, data, out, log));
    other.appendCharN(0x12, 16);
    DataBuffer back;
    EXPECT_FALSE(_lvCrypt::aesKeyUnwrap(other, out, back, log));
    DataBuffer eight;
    eight.appendCharN(0, 8);
    EXPECT_FALSE(_lvCrypt::aesKeyUnwrap(kek, eight, back, log));
    DataBuffer oddKek;
    oddKek.appendCharN(1, 20);
    EXPECT_FALSE(_lvCrypt::aesKeyWrap(oddKek, data, out, log));
    DataBuffer single;
    single.appendCharN(7, 8);
    EXPECT_TRUE(_lvCrypt::aesKeyWrap(kek, single, out, log));
    EXPECT_EQ(out.getSize(), 16u);
}

}  // namespace

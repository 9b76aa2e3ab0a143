/*
 * Checks the block cipher modes against published vectors and, where those do not reach, against
 * their definition or against the same data cut differently. Records from the vector files become
 * a CipherSetup, which runs once in a single call and once through runSegments, so that chaining
 * and counter state kept between calls is tested too. The suites built on EveryPath are
 * parameterised and instantiated by LV_CIPHER_PATHS. The remaining tests cover ZIP's counter, the
 * XTS tweak step, ciphertext stealing and inputs that must be refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CipherHarness.h"
#include "CipherVectors.h"
#include "crypto/_lvCrypt.h"

using lvtest::Bytes;
using lvtest::CipherRecord;
using lvtest::CipherSetup;
using lvtest::hex;
using lvtest::loadCipherVectors;
using lvtest::runAll;
using lvtest::runSegments;
using lvtest::toHex;
using lvtest::unhex;

namespace {

// The NIST files name the texts PLAINTEXT/CIPHERTEXT and Triple DES keys
// KEY1..KEY3.
Bytes recordKey(const CipherRecord& r) {
    // Without a single KEY field the three DES keys are joined in the order KEY1, KEY2, KEY3,
    // which is the order Triple DES applies them in.
    if (r.has("KEY")) return r.bytes("KEY");
    Bytes key = r.bytes("KEY1"), k2 = r.bytes("KEY2"), k3 = r.bytes("KEY3");
    key.insert(key.end(), k2.begin(), k2.end());
    key.insert(key.end(), k3.begin(), k3.end());
    return key;
}

struct ModeFile {
    // Only borrowed: the caller's string must live until checkModeFile returns.
    const char* file;
    int cipherId;
    int mode;
};

// Every record both ways, in one call and in pieces of 16 and 48 bytes.
void checkModeFile(const ModeFile& f) {
    for (const CipherRecord& r : loadCipherVectors(f.file)) {
        CipherSetup setup;
        setup.cipherId = f.cipherId;
        setup.mode = f.mode;
        setup.key = recordKey(r);
        setup.iv = r.bytes("IV");
        const Bytes plain = r.bytes("PLAINTEXT"), cipher = r.bytes("CIPHERTEXT");
        // The section picks the direction. A record under [ENCRYPT] is encrypted and compared with
        // its ciphertext; any other record is decrypted and compared with its plaintext.
        const bool encrypt = r.inSection("[ENCRYPT]");
        const Bytes& in = encrypt ? plain : cipher;
        const Bytes& expected = encrypt ? cipher : plain;
        EXPECT_EQ(hex(runAll(encrypt, setup, in)), hex(expected)) << r.where();
        // Both sizes are multiples of the 16-byte and the 8-byte block, so no block is split, but
        // the chaining value has to survive from one call to the next.
        EXPECT_EQ(hex(runSegments(encrypt, setup, in, {16, 48})), hex(expected)) << r.where() << " split";
    }
}

class AesModeVectors : public lvtest::EveryPath {};

TEST_P(AesModeVectors, NistCavpEcbCbcOfbCfb128) {
    const struct {
        const char* name;
        int mode;
    } modes[] = {{"ECB", _lvSymSettings::kModeEcb},
                 {"CBC", _lvSymSettings::kModeCbc},
                 {"OFB", _lvSymSettings::kModeOfb},
                 {"CFB128", _lvSymSettings::kModeCfb}};
    for (const auto& m : modes)
        for (const char* kind : {"GFSbox", "MMT"})
            for (int bits : {128, 192, 256}) {
                // For CBC, MMT and 256 this gives "AES-CBCMMT256.rsp".
                std::string file = std::string("AES-") + m.name + kind + std::to_string(bits) + ".rsp";
                checkModeFile({file.c_str(), _lvCrypt::kAes, m.mode});
            }
}

// RFC 3686 vectors: the IV is the whole initial counter block.
TEST_P(AesModeVectors, CtrRfc3686) {
    for (int bits : {128, 192, 256}) {
        for (const CipherRecord& r : loadCipherVectors("AES-CTR" + std::to_string(bits) + ".txt")) {
            CipherSetup setup;
            setup.mode = _lvSymSettings::kModeCtr;
            setup.key = r.bytes("KEY");
            setup.iv = r.bytes("IV");
            const Bytes plain = r.bytes("PLAINTEXT"), cipher = r.bytes("CIPHERTEXT");
            EXPECT_EQ(hex(runAll(true, setup, plain)), hex(cipher)) << r.where();
            // The first piece ends five bytes into a block, so the next one must go on with the
            // sixth keystream byte. CTR decryption is the same XOR as encryption, so running it
            // the other way loses nothing.
            EXPECT_EQ(hex(runSegments(false, setup, cipher, {5, 16, 11})), hex(plain)) << r.where();
        }
    }
}

// NIST SP 800-38A F.5.1 and F.5.5 (CTR-AES128 and CTR-AES256 encrypt),
// also as the head of a longer message so that the widest loop starts on
// them; the tail must agree with the same text in short segments.
TEST_P(AesModeVectors, CtrSp800_38a) {
    const Bytes plain = unhex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const struct {
        const char* key;
        const char* cipher;
    } vectors[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c",
         "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
         "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
         "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6"},
    };
    for (const auto& v : vectors) {
        CipherSetup setup;
        setup.mode = _lvSymSettings::kModeCtr;
        setup.key = unhex(v.key);
        setup.iv = unhex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
        const std::string expected = hex(unhex(v.cipher));
        EXPECT_EQ(hex(runAll(true, setup, plain)), expected);
        Bytes longer = plain;
        // The message grows from 64 to 64 + 1125 = 1189 bytes, which is 74 blocks and a tail of 5.
        for (size_t i = 0; i < 16 * 70 + 5; ++i) longer.push_back(uint8_t(i * 7 + 1));
        const Bytes whole = runAll(true, setup, longer);
        EXPECT_EQ(hex(Bytes(whole.begin(), whole.begin() + 64)), expected);
        // Pieces of 48 and 16 bytes keep to block boundaries; the 3-byte piece then leaves the
        // stream in the middle of a block.
        EXPECT_EQ(hex(runSegments(true, setup, longer, {48, 16, 3})), hex(whole));
    }
}

// Whole blocks on the fast path must continue a partial keystream block and
// carry the counter through all sixteen bytes.
TEST_P(AesModeVectors, CtrCarriesAcrossCallsAndTheWholeBlock) {
    CipherSetup setup;
    setup.mode = _lvSymSettings::kModeCtr;
    setup.key = Bytes(16, 0x2B);
    setup.iv = Bytes(16, 0xFF);
    // The counter starts as 00, six FF, FE, then eight FF. Its second value has the low half at
    // zero and byte 7 at FF, so a counter that only added within 64 bits would go wrong at block
    // 1.
    setup.iv[0] = 0x00;
    setup.iv[7] = 0xFE;  // the low 64 bits wrap after one block
    Bytes data(16 * 40 + 7);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31);
    const Bytes whole = runAll(true, setup, data);
    // 20 bytes end four bytes into the second block and the next 12 complete it.
    EXPECT_EQ(hex(runSegments(true, setup, data, {20, 12})), hex(whole));
    // After a single byte, the 300-byte piece must first use up the 15 keystream bytes left, then
    // do 17 whole blocks, then start another block for its last 13 bytes.
    EXPECT_EQ(hex(runSegments(true, setup, data, {1, 300, 3})), hex(whole));

    // Against the definition: block k is the plaintext XOR E(IV + k).
    CipherSetup ecb = setup;
    ecb.mode = _lvSymSettings::kModeEcb;
    Bytes counter = setup.iv;
    for (size_t k = 0; k < 3; ++k) {
        // Encrypting the counter block in ECB gives the keystream block that CTR must have used.
        Bytes stream = runAll(true, ecb, counter);
        for (size_t j = 0; j < 16; ++j) EXPECT_EQ(whole[16 * k + j], uint8_t(data[16 * k + j] ^ stream[j]));
        // Adds one to a big-endian number: the loop moves left only while a byte has wrapped to
        // zero. On the first pass bytes 15 to 8 become 00, byte 7 goes from FE to FF, and the loop
        // stops there.
        for (int i = 15; i >= 0 && ++counter[size_t(i)] == 0; --i) {}
    }
    // An all-FF counter wraps to zero: the second block uses E(0).
    setup.iv = Bytes(16, 0xFF);
    // With zero plaintext the output is the keystream itself.
    Bytes two = runAll(true, setup, Bytes(32, 0));
    EXPECT_EQ(hex(Bytes(two.begin() + 16, two.end())), hex(runAll(true, ecb, Bytes(16, 0))));
}

LV_CIPHER_PATHS(AesModeVectors);

TEST(TripleDesModeVectors, NistCavpTwoAndThreeKeys) {
    const struct {
        const char* name;
        int mode;
    } modes[] = {{"TECBMMT", _lvSymSettings::kModeEcb},
                 {"TCBCMMT", _lvSymSettings::kModeCbc},
                 {"TOFBMMT", _lvSymSettings::kModeOfb},
                 {"TCFB64MMT", _lvSymSettings::kModeCfb}};
    for (const auto& m : modes)
        for (int keys : {2, 3}) {
            // For CBC with two keys this gives "TDES-TCBCMMT2.rsp".
            std::string file = std::string("TDES-") + m.name + std::to_string(keys) + ".rsp";
            checkModeFile({file.c_str(), _lvCrypt::kDes, m.mode});
        }
}

TEST(BlockModes, CfbAndOfbKeepTheLengthOfTheText) {
    for (int mode : {_lvSymSettings::kModeCfb, _lvSymSettings::kModeOfb}) {
        CipherSetup setup;
        setup.mode = mode;
        setup.key = Bytes(16, 7);
        setup.iv = Bytes(16, 9);
        // 37 bytes are two blocks and five bytes. The last five use only part of a keystream
        // block, so nothing is padded.
        Bytes plain(37, 0x41);
        Bytes cipher = runAll(true, setup, plain);
        ASSERT_EQ(cipher.size(), plain.size());
        EXPECT_EQ(hex(runAll(false, setup, cipher)), hex(plain));
    }
}

TEST(BlockModes, CbcDecryptRefusesAPartialBlock) {
    CipherSetup setup;
    setup.key = Bytes(16, 1);
    bool ok = true;
    // 20 bytes are one block and a quarter. The call fails as a whole, and even the complete first
    // block is not returned.
    EXPECT_TRUE(runAll(false, setup, Bytes(20, 0), &ok).empty());
    EXPECT_FALSE(ok);
}

TEST(BlockModes, ZipCounterIncrementsBeforeEachBlock) {
    std::unique_ptr<_lvCrypt> aes(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
    _lvSymSettings s;
    s.m_key.appendCharN(0x5A, 32);
    LogNull log;
    ASSERT_TRUE(aes->_initCrypt(true, s, nullptr, log));
    // Zero data turns the output into the bare keystream, which can be compared with single
    // encrypted blocks below.
    Bytes data(16 * 19 + 5, 0);
    unsigned char counter[16] = {}, keystream[16] = {};
    // Position 16 means that the keystream block is used up, so the first byte already forces an
    // increment and a fresh block. Starting at 0 would use the zeroed buffer as keystream.
    unsigned int position = 16;
    // One call over everything, then the same in odd pieces.
    Bytes once = data;
    aes->inPlaceZipCtrEncryptOrDecrypt(once.data(), unsigned(once.size()), counter, 8, keystream, position);
    // Counter, keystream and position belong to the caller and carry the stream from call to call,
    // so the second run needs its own set with the same start.
    unsigned char counter2[16] = {}, keystream2[16] = {};
    unsigned int position2 = 16;
    Bytes pieces = data;
    // 309 bytes make 23 pieces of 13 and one of 10. As 13 does not divide 16, the pieces keep
    // starting at different places within a block.
    for (size_t off = 0; off < pieces.size(); off += 13) {
        unsigned n = unsigned(std::min<size_t>(13, pieces.size() - off));
        aes->inPlaceZipCtrEncryptOrDecrypt(pieces.data() + off, n, counter2, 8, keystream2, position2);
    }
    EXPECT_EQ(hex(once), hex(pieces));
    for (unsigned k = 0; k < 2; ++k) {
        unsigned char block[16] = {}, expected[16];
        // The count sits in the first byte and grows from there, little-endian, unlike the CTR
        // mode above, which counts up from the last byte.
        block[0] = uint8_t(k + 1);  // E(01 00 ..), then E(02 00 ..)
        aes->encryptOneBlock(block, expected);
        EXPECT_EQ(toHex(once.data() + 16 * k, 16), toHex(expected, 16));
    }
}

// The tweak is a 128-bit little-endian number that is doubled. The top bit of byte 15 falls out
// and returns as 0x87 in byte 0, while the top bit of byte 0 simply moves to the lowest bit of
// byte 1.
TEST(BlockModes, TweakTimesAlpha) {
    unsigned char tweak[16] = {};
    tweak[15] = 0x80;
    multiplyTweakByA(true, tweak);
    unsigned char expected[16] = {0x87};
    EXPECT_EQ(toHex(tweak, 16), toHex(expected, 16));
    unsigned char carry[16] = {0x80};
    multiplyTweakByA(true, carry);
    unsigned char expectedCarry[16] = {0x00, 0x01};
    EXPECT_EQ(toHex(carry, 16), toHex(expectedCarry, 16));
}

// IEEE 1619 / XTSVS: Key is the data key followed by the tweak key; the tweak
// is the data-unit number or a given 16-byte value.
class XtsVectors : public lvtest::EveryPath {};

TEST_P(XtsVectors, NistXtsGen) {
    for (int bits : {128, 256}) {
        for (const char* tweakKind : {"dataunitseqno", "128hexstr"}) {
            std::string file = "AES-XTS" + std::to_string(bits) + "-" + tweakKind + ".rsp";
            for (const CipherRecord& r : loadCipherVectors(file)) {
                Bytes keys = r.bytes("KEY");
                // A 32-byte KEY splits into 16 bytes for the data and 16 for the tweak, so the key
                // length set below is 128, not 256.
                size_t half = keys.size() / 2;
                std::unique_ptr<_lvCrypt> aes(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
                const bool encrypt = r.inSection("[ENCRYPT]");
                _lvSymSettings s;
                s.m_cipherMode = _lvSymSettings::kModeXts;
                s.m_key.append(keys.data(), unsigned(half));
                s.m_keyLength = int(half * 8);
                std::copy(keys.begin() + long(half), keys.end(), s.m_xtsTweakKey);
                if (r.has("DATAUNITSEQNUMBER")) {
                    s.m_xtsDataUnitNumber = std::stoull(r.text("DATAUNITSEQNUMBER"));
                } else {
                    // This switch must be off for m_xtsTweakValue to count; otherwise the tweak
                    // would be made from the unit number.
                    s.m_xtsTweakFromUnitNumber = false;
                    Bytes tweak = r.bytes("I");
                    std::copy(tweak.begin(), tweak.end(), s.m_xtsTweakValue);
                }
                Bytes pt = r.bytes("PT"), ct = r.bytes("CT");
                DataBuffer in, out;
                lvtest::fromBytes(in, encrypt ? pt : ct);
                LogNull log;
                ASSERT_TRUE(encrypt ? aes->encryptAll(s, in, out, log) : aes->decryptAll(s, in, out, log)) << r.where();
                EXPECT_EQ(toHex(out.getData2(), out.getSize()), hex(encrypt ? ct : pt)) << r.where();
            }
        }
    }
}

TEST_P(XtsVectors, StealingRoundTripsAndRefusals) {
    CipherSetup setup;
    setup.mode = _lvSymSettings::kModeXts;
    setup.key = Bytes(16, 3);
    // 16 needs no stealing, 17 and 31 leave the shortest and the longest tail, and 200 is twelve
    // blocks and 8 bytes. The ciphertext must be as long as the text in each case.
    for (size_t n : {16u, 17u, 31u, 33u, 200u}) {
        Bytes plain(n);
        for (size_t i = 0; i < n; ++i) plain[i] = uint8_t(i);
        Bytes cipher = runAll(true, setup, plain);
        ASSERT_EQ(cipher.size(), n);
        EXPECT_EQ(hex(runAll(false, setup, cipher)), hex(plain)) << n;
    }
    bool ok = true;
    // Less than one block leaves no full block to steal from, so the call must fail.
    runAll(true, setup, Bytes(15, 0), &ok);
    EXPECT_FALSE(ok);
    // Twofish has the same 16-byte block as AES, yet XTS refuses it, so the cipher matters and not
    // just the block size.
    setup.cipherId = _lvCrypt::kTwofish;
    runAll(true, setup, Bytes(32, 0), &ok);
    EXPECT_FALSE(ok);
}

LV_CIPHER_PATHS(XtsVectors);

}  // namespace

/*
 * Checks the two Blowfish variants through the shared cipher harness. Published vectors are run in
 * both directions in four modes; the older variant is then tied to the ordinary one by reversing
 * bytes around it. The last test shows how the key length in bits, given apart from the key bytes,
 * decides which bytes are used and when they repeat.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "CipherHarness.h"
#include "CipherVectors.h"
#include "crypto/_lvCryptBlowfish.h"

using lvtest::Bytes;
using lvtest::CipherRecord;
using lvtest::CipherSetup;
using lvtest::hex;
using lvtest::loadCipherVectors;
using lvtest::runAll;
using lvtest::toHex;
using lvtest::unhex;

namespace {

// Schneier's published vectors in ECB, CBC, CFB64 and OFB64.
TEST(Blowfish, SchneierVectors) {
    const struct {
        const char* file;
        int mode;
    } files[] = {{"blowfish-ecb.txt", _lvSymSettings::kModeEcb},
                 {"blowfish-cbc.txt", _lvSymSettings::kModeCbc},
                 {"blowfish-cfb.txt", _lvSymSettings::kModeCfb},
                 {"blowfish-ofb.txt", _lvSymSettings::kModeOfb}};
    for (const auto& f : files) {
        for (const CipherRecord& r : loadCipherVectors(f.file)) {
            CipherSetup setup;
            setup.cipherId = _lvCrypt::kBlowfish;
            setup.mode = f.mode;
            setup.key = r.bytes("KEY");
            setup.iv = r.bytes("IV");
            EXPECT_EQ(hex(runAll(true, setup, r.bytes("PLAINTEXT"))), hex(r.bytes("CIPHERTEXT"))) << r.where();
            EXPECT_EQ(hex(runAll(false, setup, r.bytes("CIPHERTEXT"))), hex(r.bytes("PLAINTEXT"))) << r.where();
        }
    }
}

// Reverses each four-byte group, so 0011223344556677 becomes 3322110077665544; applying it twice
// restores the input. The length must be a multiple of 4, or the last reverse would run past the
// end.
Bytes reverseHalves(Bytes b) {
    for (size_t i = 0; i < b.size(); i += 4) std::reverse(b.begin() + long(i), b.begin() + long(i + 4));
    return b;
}

std::string block(int cipherId, const Bytes& key, int keyBits, const Bytes& in, bool encrypt = true) {
    CipherSetup setup;
    setup.cipherId = cipherId;
    setup.mode = _lvSymSettings::kModeEcb;
    // The key and keyBits are passed separately so that a test can supply more key bytes than the
    // length covers.
    setup.key = key;
    setup.keyBits = keyBits;
    return hex(runAll(encrypt, setup, in));
}

// The older variant reads and writes each half little-endian.
TEST(Blowfish, OldVariantReversesTheHalves) {
    // A fixed answer is needed as well, since the next check merely compares the two variants.
    // Zero input reads the same in either byte order, so this one bears on the output side.
    EXPECT_EQ(block(_lvCrypt::kOldBlowfish, Bytes(8, 0), 64, Bytes(8, 0)), "4597f94e78dd9861");
    const Bytes key = unhex("0123456789abcdeff0e1d2c3b4a59687"), in = unhex("0011223344556677");
    // The data is reversed on the way in and on the way out, but both variants get the key bytes
    // unchanged.
    EXPECT_EQ(block(_lvCrypt::kOldBlowfish, key, 128, in),
              hex(reverseHalves(unhex(block(_lvCrypt::kBlowfish, key, 128, reverseHalves(in))))));
    EXPECT_EQ(block(_lvCrypt::kOldBlowfish, key, 128, unhex(block(_lvCrypt::kOldBlowfish, key, 128, in)), false),
              hex(in));
}

// The key bytes cycle with the period the key length gives.
TEST(Blowfish, KeyLengthSetsTheCycle) {
    Bytes ten = unhex("00112233445566778899");
    // With 80 bits the key repeats after ten bytes, so byte 11 is 0x11 again; in the padded key it
    // is 0. Equal results would mean that short keys were zero-filled instead of repeated.
    Bytes padded = ten;
    padded.resize(16, 0);
    const Bytes in(8, 0x42);
    EXPECT_NE(block(_lvCrypt::kBlowfish, ten, 80, in), block(_lvCrypt::kBlowfish, padded, 128, in));
    Bytes hundred(100);
    for (size_t i = 0; i < 100; ++i) hundred[i] = uint8_t(i);
    // 448 bits are 56 bytes, so the other 44 bytes of the long key must have no effect.
    EXPECT_EQ(block(_lvCrypt::kBlowfish, hundred, 448, in),
              block(_lvCrypt::kBlowfish, Bytes(hundred.begin(), hundred.begin() + 56), 448, in));
    EXPECT_EQ(hex(unhex(block(_lvCrypt::kBlowfish, ten, 80, in))).size(), 16u);
}

}  // namespace

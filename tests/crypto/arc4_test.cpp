/*
 * Checks the ARC4 cipher through the general _lvCrypt interface: its raw keystream, its key length
 * rules, the option that drops the start of the stream, and data passed in pieces. The keystream
 * helper supplies the first three; the last test uses the shared runAll and runSegments.
 */
#include <gtest/gtest.h>

#include <string>

#include "CipherHarness.h"
#include "CipherVectors.h"
#include "crypto/_lvCryptArc4.h"

using lvtest::Bytes;
using lvtest::CipherRecord;
using lvtest::CipherSetup;
using lvtest::hex;
using lvtest::loadCipherVectors;
using lvtest::runAll;
using lvtest::runSegments;
using lvtest::toHex;

namespace {

// ARC4 XORs its keystream into the data, so encrypting n zero bytes returns the keystream itself.
// keyBits is separate from the size of key so that tests can make the two disagree.
Bytes keystream(const Bytes& key, int keyBits, size_t n, bool drop = false) {
    std::unique_ptr<_lvCrypt> rc4(_lvCrypt::createNewCrypt(_lvCrypt::kArc4));
    _lvSymSettings s;
    s.m_key.append(key.data(), unsigned(key.size()));
    s.m_keyLength = keyBits;
    s.m_rc4Drop1536 = drop;
    DataBuffer zeros, out;
    zeros.appendCharN(0, unsigned(n));
    LogNull log;
    EXPECT_TRUE(rc4->encryptAll(s, zeros, out, log));
    return lvtest::toBytes(out);
}

// RFC 6229: the keystream at the listed offsets for keys of 40 to 256 bits.
TEST(Arc4, Rfc6229) {
    for (int bits : {40, 56, 64, 80, 128, 192, 256}) {
        for (const CipherRecord& r : loadCipherVectors("arc4-rfc6229-" + std::to_string(bits) + ".txt")) {
            const Bytes key = r.bytes("KEY");
            const size_t offset = std::stoul(r.text("OFFSET"));
            // The stream cannot start in the middle, so it is made from byte 0 up to the offset
            // plus 16, and the last 16 bytes are compared.
            Bytes stream = keystream(key, int(key.size() * 8), offset + 16);
            EXPECT_EQ(hex(Bytes(stream.begin() + long(offset), stream.end())), hex(r.bytes("CIPHERTEXT"))) << r.where();
        }
    }
}

TEST(Arc4, DropAndKeyLengthLimits) {
    const Bytes key = {1, 2, 3, 4, 5};
    // 1537 bytes are needed to reach index 1536, the first byte that remains after the drop.
    Bytes plain = keystream(key, 40, 1537), dropped = keystream(key, 40, 1, true);
    EXPECT_EQ(dropped[0], plain[1536]);
    // A key length of 0 bits acts like 8 bits: just the first key byte, 1, is used.
    EXPECT_EQ(hex(keystream(key, 0, 32)), hex(keystream(Bytes(1, 1), 8, 32)));
    Bytes big(300);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i);
    // 4096 bits would be 512 bytes, but the result equals that of the first 256 key bytes, so the
    // key is cut there.
    EXPECT_EQ(hex(keystream(big, 4096, 32)), hex(keystream(Bytes(big.begin(), big.begin() + 256), 2048, 32)));
}

TEST(Arc4, SplitsAnywhereAndDecryptsByEncrypting) {
    CipherSetup setup;
    setup.cipherId = _lvCrypt::kArc4;
    setup.key = Bytes(16, 0x77);
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    Bytes whole = runAll(true, setup, data);
    EXPECT_EQ(hex(runSegments(true, setup, data, {10, 20, 3})), hex(whole));
    // Encrypting the ciphertext again gives the plain data back, because the same keystream is
    // XORed in twice.
    EXPECT_EQ(hex(runAll(true, setup, whole)), hex(data));
}

}  // namespace

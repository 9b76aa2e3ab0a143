/*
 * Checks ChaCha20 as a plain stream and as an AEAD with Poly1305, against stored vectors, against
 * the single-block core and against python3's cryptography package. One helper runs a whole
 * message through encryptAll or decryptAll, and another drives the streaming calls in order:
 * initialise, AEAD setup, data pieces, finalize. Both return a Sealed, so a test can compare text
 * and tag in the same way. Several tests repeat the work with different CPU features disabled, so
 * that each vector width must give the same bytes. The rest fix the rules for counters, key and
 * nonce sizes, and tags.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "CipherHarness.h"
#include "CipherVectors.h"
#include "crypto/ChaChaCore.h"
#include "crypto/_lvCryptChaCha.h"

using lvtest::Bytes;
using lvtest::CipherRecord;
using lvtest::CipherSetup;
using lvtest::hex;
using lvtest::loadCipherVectors;
using lvtest::toBytes;
using lvtest::toHex;
using lvtest::unhex;

namespace {

// The result of one run in either direction. counterAfter stays at -1 unless the helper reads the
// counter back, which streamedAead does not.
struct Sealed {
    bool ok = false;
    Bytes text;
    Bytes tag;
    int counterAfter = -1;
};

// ChaCha20 through the framework: the plain stream (mode 0) or the AEAD
// (mode 7), with the tag in the settings.
Sealed chacha(bool encrypt, int mode, const Bytes& key, const Bytes& nonce, const Bytes& in, int counter = 0,
              const Bytes& aad = {}, const Bytes& tag = {}) {
    std::unique_ptr<_lvCrypt> crypt(_lvCrypt::createNewCrypt(_lvCrypt::kChaCha20));
    _lvSymSettings s;
    s.m_cipherMode = mode;
    s.m_key.append(key.data(), unsigned(key.size()));
    // The length follows the key actually given, so a key of the wrong size reaches the cipher and
    // is judged there.
    s.m_keyLength = int(key.size() * 8);
    s.setIV2(nonce.data(), unsigned(nonce.size()));
    s.m_initialCounter = counter;
    s.m_aad.append(aad.data(), unsigned(aad.size()));
    // Decryption finds the expected tag here; encryption starts from an empty one and leaves its
    // result in the same field, which is read back below.
    s.m_tag.append(tag.data(), unsigned(tag.size()));
    DataBuffer input, out;
    lvtest::fromBytes(input, in);
    LogNull log;
    Sealed r;
    r.ok = encrypt ? crypt->encryptAll(s, input, out, log) : crypt->decryptAll(s, input, out, log);
    r.text = toBytes(out);
    r.tag = toBytes(s.m_tag);
    r.counterAfter = s.m_initialCounter;
    return r;
}

class ChaChaVectors : public lvtest::EveryPath {};

// RFC 7539 / 8439 appendix A.2, including the counter of 42.
TEST_P(ChaChaVectors, Rfc8439Keystreams) {
    for (const CipherRecord& r : loadCipherVectors("chacha20-rfc7539.txt")) {
        Sealed e = chacha(true, 0, r.bytes("KEY"), r.bytes("NONCE"), r.bytes("PLAINTEXT"),
                          std::stoi(r.text("INITIAL_BLOCK_COUNTER")));
        ASSERT_TRUE(e.ok) << r.where();
        EXPECT_EQ(hex(e.text), hex(r.bytes("CIPHERTEXT"))) << r.where();
    }
    // Many blocks at once (groups of 16, 8 and 4 blocks, then one) against
    // one block at a time, also with the counter wrapping among the groups.
    for (int counter : {5, -21}) {
        // 3913 bytes are 61 blocks and a 9-byte tail, and 61 = 3 * 16 + 8 + 4 + 1, so every group
        // size is used. The plaintext is all zero, which makes the ciphertext the keystream
        // itself. Starting at -21, the counter reaches 0 at block 21, inside the second group of
        // 16.
        Bytes key(32, 0x31), nonce(12, 0x13), data(64 * 61 + 9, 0);
        Bytes whole = chacha(true, 0, key, nonce, data, counter).text;
        uint32_t state[16];
        ChaChaCore::keySetup(state, key.data(), 32);
        ChaChaCore::ivSetup(state, nonce.data(), uint32_t(counter));
        unsigned char block[64];
        for (size_t b = 0; b * 64 < whole.size(); ++b) {
            ChaChaCore::block(state, block);
            // Word 12 is the block counter. When it wraps to 0 the carry goes into word 13, the
            // first word of the nonce, and the grouped code has to do the same for the blocks to
            // match.
            if (++state[12] == 0) ++state[13];
            // The last round compares the 9 bytes that remain, not a full block.
            size_t n = std::min<size_t>(64, whole.size() - 64 * b);
            EXPECT_EQ(toHex(whole.data() + 64 * b, n), toHex(block, n)) << counter << " " << b;
        }
    }
}

// RFC 8439 section 2.8.2 and the AEAD vectors of two other libraries.
TEST_P(ChaChaVectors, ChaCha20Poly1305) {
    for (const char* file : {"chacha20poly1305-openssl.txt", "chacha20poly1305-boringssl.txt"}) {
        for (const CipherRecord& r : loadCipherVectors(file)) {
            const Bytes key = r.bytes("KEY");
            // The two vector files name their fields differently, so each value is taken from
            // whichever name the record has.
            const Bytes nonce = r.has("NONCE") ? r.bytes("NONCE") : r.bytes("IV");
            const Bytes aad = r.has("AD") ? r.bytes("AD") : r.bytes("AAD");
            const Bytes plain = r.has("IN") ? r.bytes("IN") : r.bytes("PLAINTEXT");
            const Bytes cipher = r.has("CT") ? r.bytes("CT") : r.bytes("CIPHERTEXT");
            const Bytes tag = r.bytes("TAG");
            // A record with RESULT text is one that must fail to open. It is not sealed first,
            // because its tag or text is not expected to match.
            const bool valid = r.text("RESULT").empty();
            if (valid) {
                Sealed e = chacha(true, 7, key, nonce, plain, 0, aad);
                ASSERT_TRUE(e.ok) << r.where();
                EXPECT_EQ(hex(e.text), hex(cipher)) << r.where();
                EXPECT_EQ(hex(e.tag), hex(tag)) << r.where();
                // By RFC 8439 block 0 yields the Poly1305 key and the text starts at block 1, yet
                // the counter in the caller's settings must still read 0.
                EXPECT_EQ(e.counterAfter, 0);
            }
            Sealed d = chacha(false, 7, key, nonce, cipher, 0, aad, tag);
            EXPECT_EQ(d.ok, valid) << r.where();
            if (valid) {
                EXPECT_EQ(hex(d.text), hex(plain)) << r.where();
            } else {
                // When the tag does not match, the caller must get no plaintext at all.
                EXPECT_TRUE(d.text.empty()) << r.where();
            }
        }
    }
}

// Supplies the paths that the TEST_P bodies above are run with.
LV_CIPHER_PATHS(ChaChaVectors);

// Seals (or opens, checking tag) through the streaming calls, the text fed
// in pieces of the given sizes in turn; the output and the tag.
Sealed streamedAead(bool encrypt, const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& in,
                    const Bytes& tag, const std::vector<size_t>& pieces) {
    std::unique_ptr<_lvCrypt> crypt(_lvCrypt::createNewCrypt(_lvCrypt::kChaCha20));
    _lvSymSettings s;
    s.m_cipherMode = 7;
    s.m_key.append(key.data(), unsigned(key.size()));
    s.m_keyLength = 256;
    s.setIV2(nonce.data(), 12);
    s.m_aad.append(aad.data(), unsigned(aad.size()));
    s.m_tag.append(tag.data(), unsigned(tag.size()));
    _lvCryptContext ctx;
    LogNull log;
    DataBuffer out;
    Sealed r;
    // The context must be initialised before the AEAD setup uses it; the && stops at the first
    // step that fails.
    r.ok = crypt->_initCrypt(encrypt, s, &ctx, log) &&
           (encrypt ? crypt->aead_encrypt_setup(&ctx, s, log) : crypt->aead_decrypt_setup(&ctx, s, log));
    // The piece sizes are used in turn and start over when they run out, with the last piece cut
    // to what is left. Empty input skips the loop and goes straight to finalize, which still has a
    // tag to make or check.
    for (size_t off = 0, i = 0; r.ok && off < in.size(); ++i) {
        const size_t n = std::min(pieces[i % pieces.size()], in.size() - off);
        r.ok = encrypt ? crypt->streamEncrypt(&ctx, in.data() + off, unsigned(n), out, log)
                       : crypt->streamDecrypt(&ctx, in.data() + off, unsigned(n), out, log);
        off += n;
    }
    // When opening, text has been written to out before the tag is checked here, so r.text means
    // nothing unless r.ok is true.
    r.ok = r.ok && (encrypt ? crypt->aead_encrypt_finalize(&ctx, s, log) : crypt->aead_decrypt_finalize(&ctx, s, log));
    r.text = toBytes(out);
    r.tag = toBytes(s.m_tag);
    return r;
}

// Random lengths up to past 64 KiB with random associated data, sealed by
// python3's cryptography in one run; ours seals and opens each whole and
// fed in pieces of whole keystream blocks (a call starts on a fresh block)
// that split the slices and the Poly1305 lanes, on every vector path.
TEST(ChaCha, AeadMatchesPythonCryptography) {
    // The fixed seed gives repeatable cases. The list holds 14 chosen sizes around block and group
    // edges and 40 random ones. Empty fields are printed as '-', since reading with >> skips
    // blanks and would otherwise shift every later field by one.
    const std::string out = runPython(
        "import random\n"
        "from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305\n"
        "rng = random.Random(8439)\n"
        "sizes = [0, 1, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097, 16384, 65536, 70000]\n"
        "sizes += [rng.randrange(70001) for _ in range(40)]\n"
        "for n in sizes:\n"
        "    key, nonce = rng.randbytes(32), rng.randbytes(12)\n"
        "    aad, msg = rng.randbytes(rng.randrange(300)), rng.randbytes(n)\n"
        "    sealed = ChaCha20Poly1305(key).encrypt(nonce, msg, aad)\n"
        "    print(key.hex(), nonce.hex(), aad.hex() or '-', msg.hex() or '-', sealed.hex())\n");
    struct Case {
        Bytes key, nonce, aad, msg, sealed;
    };
    auto field = [](const std::string& text) { return text == "-" ? Bytes() : unhex(text); };
    std::vector<Case> cases;
    std::istringstream lines(out);
    std::string key, nonce, aad, msg, sealed;
    while (lines >> key >> nonce >> aad >> msg >> sealed)
        cases.push_back({unhex(key), unhex(nonce), field(aad), field(msg), unhex(sealed)});
    // 14 + 40 = 54 lines are expected; fewer means that python3 or its package did not do the
    // whole job.
    ASSERT_EQ(cases.size(), 54u) << "python3 with cryptography is needed";

    // The first feed is larger than any message and so passes it whole. The other sizes are
    // multiples of 64 (4160 is 65 blocks, 9024 is 141), so no call but the last can end inside a
    // block.
    const std::vector<std::vector<size_t>> feeds = {{1u << 30}, {64, 4160, 192}, {1024, 9024}};
    for (uint32_t disabled : lvtest::kWidthPaths) {
        CpuFeatures::setDisabled(disabled);
        for (const Case& c : cases) {
            // Python returns the 16-byte tag joined to the end of the ciphertext, while our calls
            // keep the two apart.
            const Bytes text(c.sealed.begin(), c.sealed.end() - 16), tag(c.sealed.end() - 16, c.sealed.end());
            for (const std::vector<size_t>& feed : feeds) {
                const std::string where = "path " + std::to_string(disabled) + ", " + std::to_string(c.msg.size()) +
                                          " bytes in pieces from " + std::to_string(feed[0]);
                Sealed e = streamedAead(true, c.key, c.nonce, c.aad, c.msg, {}, feed);
                ASSERT_TRUE(e.ok) << where;
                ASSERT_EQ(hex(e.text), hex(text)) << where;
                ASSERT_EQ(hex(e.tag), hex(tag)) << where;
                Sealed d = streamedAead(false, c.key, c.nonce, c.aad, text, tag, feed);
                ASSERT_TRUE(d.ok) << where;
                ASSERT_EQ(hex(d.text), hex(c.msg)) << where;
            }
        }
    }
    // The setting outlives this test, so it is cleared for the tests that follow.
    CpuFeatures::setDisabled(0);
}

const Bytes kKey = unhex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
const Bytes kNonce = unhex("070000004041424344454647");

// Keystream left over from a call is dropped, not kept for the next. A first piece of 128 bytes
// uses two whole blocks and matches the single call. One of 100 bytes leaves 28 keystream bytes
// unused, and the second piece goes on from the third block, so the output differs from byte 100
// onwards.
TEST(ChaCha, CallsStartOnFreshBlocks) {
    Bytes data(200, 0x55);
    Bytes whole = chacha(true, 0, kKey, kNonce, data).text;
    auto pieces = [&](size_t first) {
        // Each run builds its own cipher and context, so the counter starts from the beginning
        // again.
        std::unique_ptr<_lvCrypt> crypt(_lvCrypt::createNewCrypt(_lvCrypt::kChaCha20));
        _lvSymSettings s;
        s.m_key.append(kKey.data(), 32);
        s.setIV2(kNonce.data(), 12);
        _lvCryptContext ctx;
        LogNull log;
        DataBuffer out;
        EXPECT_TRUE(crypt->_initCrypt(true, s, &ctx, log));
        crypt->encryptSegment(&ctx, s, data.data(), unsigned(first), out, log);
        crypt->encryptSegment(&ctx, s, data.data() + first, unsigned(data.size() - first), out, log);
        return hex(toBytes(out));
    };
    EXPECT_EQ(pieces(128), hex(whole));
    EXPECT_NE(pieces(100), hex(whole));
}

// -1 is the highest 32-bit counter, so the second block wraps to 0 and carries into the nonce. The
// nonce words are little-endian, so that carry equals adding 1 to the first nonce byte, 07 to 08
// here, with the counter at 0.
TEST(ChaCha, CounterCarriesIntoTheNonce) {
    Bytes two = chacha(true, 0, kKey, kNonce, Bytes(128, 0), -1).text;
    Bytes nextNonce = kNonce;
    nextNonce[0] += 1;
    Bytes second = chacha(true, 0, kKey, nextNonce, Bytes(64, 0), 0).text;
    EXPECT_EQ(hex(Bytes(two.begin() + 64, two.end())), hex(second));
}

// The plain stream takes keys of 16 or 32 bytes, the AEAD 32 alone, and 24 is refused.
TEST(ChaCha, KeyAndNonceRules) {
    EXPECT_TRUE(chacha(true, 0, Bytes(16, 1), kNonce, Bytes(10, 0)).ok);
    EXPECT_FALSE(chacha(true, 7, Bytes(16, 1), kNonce, Bytes(10, 0)).ok);
    EXPECT_FALSE(chacha(true, 0, Bytes(24, 1), kNonce, Bytes(10, 0)).ok);
    EXPECT_FALSE(chacha(true, 0, kKey, Bytes(8, 0), Bytes(10, 0)).ok);
    // The nonce is 12 bytes: an IV of 13 or 16 bytes is refused, not cut,
    // by both the stream and the AEAD, encrypting and decrypting.
    for (size_t length : {size_t(13), size_t(16), size_t(11), size_t(0)}) {
        Bytes iv = kNonce;
        // The longer lengths are padded with 0xEE and the shorter ones cut, so 13 and 16 begin
        // with a nonce that would be valid by itself.
        iv.resize(length, 0xEE);
        for (int mode : {0, 7}) {
            EXPECT_FALSE(chacha(true, mode, kKey, iv, Bytes(40, 2)).ok) << length << " " << mode;
            EXPECT_FALSE(chacha(false, mode, kKey, iv, Bytes(40, 2), 0, {}, Bytes(16, 0)).ok) << length;
        }
    }
}

TEST(ChaCha, AeadTagChecks) {
    const Bytes aad = unhex("50515253c0c1c2c3c4c5c6c7");
    // A message with no text still gets a tag, which covers the associated data and has to verify
    // when opened.
    Sealed e = chacha(true, 7, kKey, kNonce, Bytes(), 0, aad);
    ASSERT_TRUE(e.ok);
    EXPECT_TRUE(e.text.empty());
    EXPECT_TRUE(chacha(false, 7, kKey, kNonce, Bytes(), 0, aad, e.tag).ok);
    Sealed m = chacha(true, 7, kKey, kNonce, Bytes(30, 9), 0, aad);
    // A tag cut to 12 bytes is refused although every byte left in it is correct.
    EXPECT_FALSE(chacha(false, 7, kKey, kNonce, m.text, 0, aad, Bytes(m.tag.begin(), m.tag.begin() + 12)).ok);
    Bytes wrong = m.tag;
    // One changed bit in the first byte must be enough to reject the message and hold back its
    // text.
    wrong[0] ^= 0x80;
    Sealed d = chacha(false, 7, kKey, kNonce, m.text, 0, aad, wrong);
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(d.text.empty());
}

}  // namespace

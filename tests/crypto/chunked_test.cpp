#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "CipherHarness.h"
#include "crypto/_lvCrypt.h"

using lvtest::Bytes;
using lvtest::CipherSetup;
using lvtest::fromBytes;
using lvtest::hex;
using lvtest::runAll;
using lvtest::toBytes;
using lvtest::toHex;

namespace {

// A chunked run as the crypto component drives it: the preparation, then
// the pieces, the last one with final set. The settings are the caller's,
// so a test can set an expected tag or read the one produced.
struct ChunkRun {
    std::unique_ptr<_lvCrypt> crypt;
    _lvSymSettings settings;
    _lvCryptContext ctx;
    LogNull log;
    DataBuffer out;
    bool ok = true;

    ChunkRun(bool encrypt, const CipherSetup& setup) : crypt(_lvCrypt::createNewCrypt(setup.cipherId)) {
        lvtest::fillSettings(setup, settings);
        ctx.loadInitialIv(int(crypt->m_blockSize), settings);
        ok = crypt->_initCrypt(encrypt, settings, &ctx, log);
        if (ok && setup.mode == _lvSymSettings::kModeGcm)
            ok =
                encrypt ? crypt->gcm_encrypt_setup(&ctx, settings, log) : crypt->gcm_decrypt_setup(&ctx, settings, log);
        if (ok && setup.mode == _lvSymSettings::kModeAead)
            ok = encrypt ? crypt->aead_encrypt_setup(&ctx, settings, log)
                         : crypt->aead_decrypt_setup(&ctx, settings, log);
    }

    // Pieces of the given sizes (the last repeats); the final call gets what
    // is left, which may be nothing.
    Bytes run(bool encrypt, const Bytes& data, const std::vector<size_t>& pieces, size_t finalPiece) {
        size_t off = 0, k = 0;
        const size_t body = data.size() - std::min(finalPiece, data.size());
        while (ok && off < body) {
            size_t n = std::min(pieces[std::min(k++, pieces.size() - 1)], body - off);
            DataBuffer piece;
            piece.append(data.data() + off, unsigned(n));
            ok = encrypt ? crypt->encryptChunk(&ctx, settings, false, piece, out, log)
                         : crypt->decryptChunk(&ctx, settings, false, piece, out, log);
            off += n;
        }
        DataBuffer last;
        last.append(data.data() + off, unsigned(data.size() - off));
        if (ok)
            ok = encrypt ? crypt->encryptChunk(&ctx, settings, true, last, out, log)
                         : crypt->decryptChunk(&ctx, settings, true, last, out, log);
        return toBytes(out);
    }
};

CipherSetup cbc() {
    CipherSetup setup;
    setup.padding = _lvSymSettings::kPadPkcs7;
    setup.key = Bytes(32, 0x4B);
    setup.iv = Bytes(16, 0x49);
    return setup;
}

Bytes sample(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 13 + 5);
    return b;
}

TEST(ChunkedEncryption, PiecesEqualTheWholeBuffer) {
    Bytes data = sample(40);
    ChunkRun e(true, cbc());
    EXPECT_EQ(hex(e.run(true, data, {7, 9}, 24)), hex(runAll(true, cbc(), data)));
    EXPECT_TRUE(e.ok);
}

// The final call always writes the padding, also when everything before it
// was whole blocks or when the message is empty, so that the result decrypts
// like encryptAll's.
TEST(ChunkedEncryption, PaddingBlockIsNeverLost) {
    for (size_t n : {0u, 16u, 32u, 48u}) {
        Bytes data = sample(n);
        ChunkRun e(true, cbc());
        Bytes cipher = e.run(true, data, {16}, 0);
        ASSERT_TRUE(e.ok) << n;
        EXPECT_EQ(hex(cipher), hex(runAll(true, cbc(), data))) << n;
    }
}

// Decryption keeps the last block back, so an empty final call still
// removes the padding.
TEST(ChunkedDecryption, LastBlockIsHeldForTheFinalCall) {
    Bytes plain = sample(40);
    Bytes cipher = runAll(true, cbc(), plain);
    ASSERT_EQ(cipher.size(), 48u);
    for (size_t finalPiece : {16u, 0u, 5u}) {
        ChunkRun d(false, cbc());
        EXPECT_EQ(hex(d.run(false, cipher, {32}, finalPiece)), hex(plain)) << finalPiece;
        EXPECT_TRUE(d.ok);
    }
    ChunkRun d(false, cbc());
    DataBuffer ten, six;
    ten.append(cipher.data(), 10);
    six.append(cipher.data() + 10, 6);
    ASSERT_TRUE(d.crypt->decryptChunk(&d.ctx, d.settings, false, ten, d.out, d.log));
    ASSERT_TRUE(d.crypt->decryptChunk(&d.ctx, d.settings, false, six, d.out, d.log));
    EXPECT_EQ(d.out.getSize(), 0u);
}

// Random messages in random pieces, for every mode the chunked form serves.
TEST(ChunkedRuns, RoundTripsInRandomPieces) {
    std::mt19937 rng(2024);
    const struct {
        int cipherId, mode, padding;
        size_t keyBytes;
    } kinds[] = {{_lvCrypt::kAes, _lvSymSettings::kModeCbc, 0, 16},
                 {_lvCrypt::kAes, _lvSymSettings::kModeEcb, 1, 24},
                 {_lvCrypt::kAes, _lvSymSettings::kModeCfb, 0, 32},
                 {_lvCrypt::kAes, _lvSymSettings::kModeOfb, 0, 16},
                 {_lvCrypt::kAes, _lvSymSettings::kModeCtr, 0, 16},
                 {_lvCrypt::kAes, _lvSymSettings::kModeXts, 0, 16},
                 {_lvCrypt::kDes, _lvSymSettings::kModeCbc, 0, 24},
                 {_lvCrypt::kBlowfish, _lvSymSettings::kModeCbc, 0, 16},
                 {_lvCrypt::kRc2, _lvSymSettings::kModeCbc, 0, 16},
                 {_lvCrypt::kTwofish, _lvSymSettings::kModeCtr, 0, 32},
                 {_lvCrypt::kArc4, _lvSymSettings::kModeCbc, 0, 16},
                 {_lvCrypt::kChaCha20, _lvSymSettings::kModeCbc, 0, 32},
                 {_lvCrypt::kOldBlowfish, _lvSymSettings::kModeCbc, 0, 16}};
    for (const auto& kind : kinds) {
        for (int round = 0; round < 12; ++round) {
            CipherSetup setup;
            setup.cipherId = kind.cipherId;
            setup.mode = kind.mode;
            setup.padding = kind.padding;
            setup.key = sample(kind.keyBytes);
            setup.iv = Bytes(16, uint8_t(round));
            Bytes plain = sample(rng() % 300);
            std::vector<size_t> pieces = {1 + rng() % 40, 1 + rng() % 70};
            ChunkRun e(true, setup);
            Bytes cipher = e.run(true, plain, pieces, rng() % 20);
            ASSERT_TRUE(e.ok) << kind.cipherId << "/" << kind.mode;
            // Chunked XTS is padded, the one-call form is not; random
            // FIPS 81 padding differs from run to run.
            if (kind.mode != _lvSymSettings::kModeXts && kind.padding == 0) {
                EXPECT_EQ(hex(cipher), hex(runAll(true, setup, plain))) << kind.cipherId << "/" << kind.mode;
            }
            ChunkRun d(false, setup);
            Bytes back = d.run(false, cipher, {1 + rng() % 50}, rng() % 40);
            ASSERT_TRUE(d.ok) << kind.cipherId << "/" << kind.mode;
            EXPECT_EQ(hex(back), hex(plain)) << kind.cipherId << "/" << kind.mode << " " << plain.size();
        }
    }
}

TEST(ChunkedRuns, GcmTagMatchesTheWholeBuffer) {
    CipherSetup setup;
    setup.mode = _lvSymSettings::kModeGcm;
    setup.key = Bytes(16, 0x21);
    setup.iv = Bytes(12, 0x12);
    Bytes plain = sample(77);
    ChunkRun e(true, setup);
    Bytes cipher = e.run(true, plain, {10, 3}, 9);
    ASSERT_TRUE(e.ok);
    std::unique_ptr<_lvCrypt> aes(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
    _lvSymSettings whole;
    lvtest::fillSettings(setup, whole);
    DataBuffer in, out;
    LogNull log;
    ASSERT_TRUE(aes->encryptAll(whole, fromBytes(in, plain), out, log));
    EXPECT_EQ(hex(cipher), hex(toBytes(out)));
    EXPECT_EQ(hex(toBytes(e.settings.m_tag)), hex(toBytes(whole.m_tag)));

    ChunkRun d(false, setup);
    d.settings.m_tag.append(whole.m_tag);
    EXPECT_EQ(hex(d.run(false, cipher, {5}, 0)), hex(plain));
    EXPECT_TRUE(d.ok);
    ChunkRun bad(false, setup);
    bad.settings.m_tag.appendCharN(0xFF, 16);
    bad.run(false, cipher, {5}, 0);
    EXPECT_FALSE(bad.ok);
}

// ChaCha20-Poly1305 in chunks: the encrypting run ends with the tag, the
// decrypting run takes the tag from the end of its input and checks it.
TEST(ChunkedRuns, ChaChaPolyCarriesAndChecksItsTag) {
    CipherSetup setup;
    setup.cipherId = _lvCrypt::kChaCha20;
    setup.mode = _lvSymSettings::kModeAead;
    setup.key = sample(32);
    setup.iv = Bytes(12, 7);
    Bytes plain = sample(200);
    ChunkRun e(true, setup);
    Bytes sealed = e.run(true, plain, {64, 7}, 30);
    ASSERT_TRUE(e.ok);
    ASSERT_EQ(sealed.size(), plain.size() + 16);

    bool ok = false;
    CipherSetup whole = setup;
    Bytes cipher = runAll(true, whole, plain, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(hex(Bytes(sealed.begin(), sealed.end() - 16)), hex(cipher));

    for (size_t piece : {1u, 10u, 64u, 100u}) {
        ChunkRun d(false, setup);
        EXPECT_EQ(hex(d.run(false, sealed, {piece}, 3)), hex(plain)) << piece;
        EXPECT_TRUE(d.ok) << piece;
    }
    Bytes forged = sealed;
    forged.back() ^= 1;
    ChunkRun d(false, setup);
    Bytes out = d.run(false, forged, {64}, 40);
    EXPECT_FALSE(d.ok);
    EXPECT_LE(out.size(), 128u);  // the final call's plaintext is withheld

    // Without the AEAD set-up the final check cannot pass.
    std::unique_ptr<_lvCrypt> chacha(_lvCrypt::createNewCrypt(_lvCrypt::kChaCha20));
    _lvSymSettings s;
    lvtest::fillSettings(setup, s);
    _lvCryptContext ctx;
    LogNull log;
    ASSERT_TRUE(chacha->_initCrypt(false, s, &ctx, log));
    DataBuffer in, plainOut;
    EXPECT_FALSE(chacha->decryptChunk(&ctx, s, true, fromBytes(in, sealed), plainOut, log));
}

}  // namespace

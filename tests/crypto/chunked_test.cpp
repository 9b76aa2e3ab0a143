#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "../support/ToolRunner.h"
#include "CipherHarness.h"
#include "SourceFixtures.h"
#include "crypto/_lvCrypt.h"
#include "platform/OutputDataBuffer.h"
#include "platform/lvIoParams.h"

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
            // ChaCha20 takes its 12-byte nonce, the block ciphers a block.
            setup.iv = Bytes(kind.cipherId == _lvCrypt::kChaCha20 ? 12 : 16, uint8_t(round));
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

// ---- Byte source to byte sink ----

struct StreamResult {
    bool ok = false;
    Bytes out;
    Bytes tag;  // the settings' tag afterwards
    std::string errors;
};

// One source-to-sink run over the bytes, the source answering in reads of
// at most maxRead bytes.
StreamResult streamRun(bool encrypt, const CipherSetup& setup, const Bytes& input, int64_t length, unsigned maxRead,
                       const Bytes& aad = {}, const Bytes& tag = {}) {
    std::unique_ptr<_lvCrypt> crypt(_lvCrypt::createNewCrypt(setup.cipherId));
    _lvSymSettings s;
    lvtest::fillSettings(setup, s);
    s.m_aad.append(aad.data(), unsigned(aad.size()));
    s.m_tag.append(tag.data(), unsigned(tag.size()));
    lvtest::ChoppedSource src(std::string(input.begin(), input.end()), maxRead);
    DataBuffer sink;
    OutputDataBuffer out(&sink);
    _lvIoParams io;
    lvtest::ErrorLog log;
    StreamResult r;
    r.ok = encrypt ? crypt->encryptSourceToOutput(s, src, length, out, io, log)
                   : crypt->decryptSourceToOutput(s, src, length, out, io, log);
    r.out = toBytes(sink);
    r.tag = toBytes(s.m_tag);
    r.errors = log.m_errors;
    return r;
}

// The two sealing constructions through python3's cryptography module:
// ciphertext followed by the 16-byte tag.
Bytes pythonSeal(const TempDir& dir, const char* aead, const Bytes& key, const Bytes& nonce, const Bytes& aad,
                 const Bytes& plain) {
    dir.write("seal.py",
              "import sys\n"
              "from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305\n"
              "kind, key, nonce, aad = sys.argv[1], bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3]), "
              "bytes.fromhex(sys.argv[4])\n"
              "aead = ChaCha20Poly1305(key) if kind == 'chacha' else AESGCM(key)\n"
              "data = open(sys.argv[5], 'rb').read()\n"
              "open(sys.argv[6], 'wb').write(aead.encrypt(nonce, data, aad or None))\n");
    dir.write("plain", std::string(plain.begin(), plain.end()));
    ToolResult r = runTool("/usr/bin/python3 " + dir.file("seal.py") + " " + aead + " " + hex(key) + " " + hex(nonce) +
                           " '" + hex(aad) + "' " + dir.file("plain") + " " + dir.file("sealed") + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    std::string sealed = dir.read("sealed");
    return Bytes(sealed.begin(), sealed.end());
}

Bytes opensslEncrypt(const TempDir& dir, const char* cipher, const Bytes& key, const Bytes& iv, const Bytes& plain) {
    dir.write("plain", std::string(plain.begin(), plain.end()));
    ToolResult r = runTool(std::string("openssl enc -") + cipher + " -e -nosalt -K " + hex(key) + " -iv " + hex(iv) +
                           " -in " + dir.file("plain") + " -out " + dir.file("enc") + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    std::string enc = dir.read("enc");
    return Bytes(enc.begin(), enc.end());
}

// Sizes around the 64,000-byte chunk, read whole or in reads that split
// the message anywhere.
const size_t kStreamSizes[] = {1, 17, 100, 6400, 63999, 64000, 64001, 150017};
const unsigned kReadSizes[] = {1u << 30, 9999};

TEST(SourceToOutput, BlockModesMatchOpenssl) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const struct {
        const char* openssl;
        int mode, padding;
        size_t keyBytes;
    } cases[] = {{"aes-256-cbc", _lvSymSettings::kModeCbc, _lvSymSettings::kPadPkcs7, 32},
                 {"aes-128-ctr", _lvSymSettings::kModeCtr, _lvSymSettings::kPadPkcs7, 16}};
    for (const auto& c : cases) {
        CipherSetup setup;
        setup.mode = c.mode;
        setup.padding = c.padding;
        setup.key = sample(c.keyBytes);
        setup.iv = Bytes(16, 0x5A);
        for (size_t n : kStreamSizes) {
            const Bytes plain = sample(n);
            const Bytes want = opensslEncrypt(dir, c.openssl, setup.key, setup.iv, plain);
            for (unsigned maxRead : kReadSizes) {
                StreamResult e = streamRun(true, setup, plain, int64_t(n), maxRead);
                ASSERT_TRUE(e.ok) << c.openssl << " " << n << ": " << e.errors;
                EXPECT_EQ(hex(e.out), hex(want)) << c.openssl << " " << n << " reads " << maxRead;
                StreamResult d = streamRun(false, setup, want, int64_t(want.size()), maxRead);
                ASSERT_TRUE(d.ok) << c.openssl << " " << n << ": " << d.errors;
                EXPECT_EQ(hex(d.out), hex(plain)) << c.openssl << " " << n << " reads " << maxRead;
            }
        }
        // No bytes: nothing is written either way.
        StreamResult e = streamRun(true, setup, {}, 0, 100);
        EXPECT_TRUE(e.ok);
        EXPECT_TRUE(e.out.empty());
    }
}

// The tag is made and checked on every path, whether one read covers the
// message or many do; the sealed form is that of RFC 8439 and SP 800-38D.
TEST(SourceToOutput, AuthenticatedModesMatchPython) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const Bytes aad = {'h', 'e', 'a', 'd', 'e', 'r'};
    for (bool chacha : {true, false}) {
        CipherSetup setup;
        setup.cipherId = chacha ? _lvCrypt::kChaCha20 : _lvCrypt::kAes;
        setup.mode = chacha ? _lvSymSettings::kModeAead : _lvSymSettings::kModeGcm;
        setup.key = sample(32);
        setup.iv = Bytes(12, 0x3C);
        std::vector<size_t> sizes(std::begin(kStreamSizes), std::end(kStreamSizes));
        sizes.insert(sizes.begin(), 0);
        for (size_t n : sizes) {
            const Bytes plain = sample(n);
            const Bytes sealed = pythonSeal(dir, chacha ? "chacha" : "gcm", setup.key, setup.iv, aad, plain);
            ASSERT_EQ(sealed.size(), n + 16);
            const Bytes tag(sealed.end() - 16, sealed.end());
            const Bytes body(sealed.begin(), sealed.end() - 16);
            for (unsigned maxRead : kReadSizes) {
                const std::string what = std::string(chacha ? "chacha20-poly1305 " : "gcm ") + std::to_string(n) +
                                         " reads " + std::to_string(maxRead);
                StreamResult e = streamRun(true, setup, plain, int64_t(n), maxRead, aad);
                ASSERT_TRUE(e.ok) << what << ": " << e.errors;
                EXPECT_EQ(hex(e.tag), hex(tag)) << what;
                // ChaCha20-Poly1305 writes its tag after the ciphertext;
                // GCM leaves it in the settings.
                EXPECT_EQ(hex(e.out), hex(chacha ? sealed : body)) << what;

                const Bytes& input = chacha ? sealed : body;
                StreamResult d =
                    streamRun(false, setup, input, int64_t(input.size()), maxRead, aad, chacha ? Bytes() : tag);
                ASSERT_TRUE(d.ok) << what << ": " << d.errors;
                EXPECT_EQ(hex(d.out), hex(plain)) << what;

                Bytes forged = input;
                Bytes wrongTag = tag;
                if (chacha)
                    forged.back() ^= 0x01;
                else
                    wrongTag.assign(16, 0xFF);
                StreamResult bad =
                    streamRun(false, setup, forged, int64_t(forged.size()), maxRead, aad, chacha ? Bytes() : wrongTag);
                EXPECT_FALSE(bad.ok) << what;
            }
        }
    }
    // A sealed message shorter than its tag.
    CipherSetup setup;
    setup.cipherId = _lvCrypt::kChaCha20;
    setup.mode = _lvSymSettings::kModeAead;
    setup.key = sample(32);
    setup.iv = Bytes(12, 1);
    StreamResult d = streamRun(false, setup, Bytes(10, 7), 10, 100);
    EXPECT_FALSE(d.ok);
    EXPECT_TRUE(d.out.empty());
}

TEST(SourceToOutput, LengthsAndReadFailures) {
    CipherSetup setup = cbc();
    const Bytes plain = sample(100000);
    bool ok = false;
    // A length below the source's size takes that many bytes; a negative
    // one takes the whole source.
    const Bytes prefix(plain.begin(), plain.begin() + 70000);
    StreamResult part = streamRun(true, setup, plain, 70000, 30000);
    ASSERT_TRUE(part.ok) << part.errors;
    EXPECT_EQ(hex(part.out), hex(runAll(true, setup, prefix, &ok)));
    StreamResult all = streamRun(true, setup, plain, -1, 30000);
    ASSERT_TRUE(all.ok) << all.errors;
    EXPECT_EQ(hex(all.out), hex(runAll(true, setup, plain, &ok)));

    // A source shorter than the length given is an error, not a shorter
    // message.
    StreamResult shortSource = streamRun(true, setup, plain, 100001, 30000);
    EXPECT_FALSE(shortSource.ok);
    EXPECT_NE(shortSource.errors.find("ended before the expected number of bytes"), std::string::npos);

    for (bool stall : {false, true}) {
        std::unique_ptr<_lvCrypt> aes(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
        _lvSymSettings s;
        lvtest::fillSettings(setup, s);
        lvtest::ChoppedSource src(std::string(plain.begin(), plain.end()), 30000);
        (stall ? src.m_stallAt : src.m_failAt) = 60000;
        DataBuffer sink;
        OutputDataBuffer out(&sink);
        _lvIoParams io;
        lvtest::ErrorLog log;
        EXPECT_FALSE(aes->encryptSourceToOutput(s, src, 100000, out, io, log));
        EXPECT_TRUE(log.has(stall ? "delivers no data and does not end" : "Failed to read next chunk from data source"))
            << log.m_errors;
        // Only whole blocks of what was read went out, never a padding block.
        EXPECT_LE(sink.getSize(), 60000u);
        EXPECT_EQ(sink.getSize() % 16, 0u);
    }
}

}  // namespace

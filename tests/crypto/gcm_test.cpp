/*
 * Checks GCM in the _lvCrypt classes against NIST response files, messages sealed by python3 and
 * small fixed cases. Most tests go through gcmRun, which builds a fresh cipher and settings for a
 * message and returns the verdict, text and tag. It uses either one encryptAll or decryptAll call,
 * or the stepwise order: _initCrypt, GCM set-up, segments, finalisation. The other tests take
 * those steps by hand on one context, or call the one-shot functions.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "../support/ToolRunner.h"
#include "CipherHarness.h"
#include "CipherVectors.h"
#include "crypto/_lvCrypt.h"

using lvtest::Bytes;
using lvtest::CipherRecord;
using lvtest::fromBytes;
using lvtest::hex;
using lvtest::loadCipherVectors;
using lvtest::toBytes;
using lvtest::toHex;
using lvtest::unhex;

namespace {

struct GcmResult {
    bool ok = false;
    Bytes text;
    Bytes tag;
};

// One GCM message through a context: set-up, the text in pieces of `piece`
// bytes (0: one call), finalisation.
GcmResult gcmRun(bool encrypt, int cipherId, const Bytes& key, const Bytes& iv, const Bytes& aad, const Bytes& in,
                 const Bytes& expectedTag = {}, size_t piece = 0) {
    GcmResult r;
    std::unique_ptr<_lvCrypt> crypt(_lvCrypt::createNewCrypt(cipherId));
    _lvSymSettings s;
    s.m_cipherMode = _lvSymSettings::kModeGcm;
    s.m_key.append(key.data(), unsigned(key.size()));
    s.m_keyLength = int(key.size() * 8);
    s.setIV2(iv.data(), unsigned(iv.size()));
    s.m_aad.append(aad.data(), unsigned(aad.size()));
    // This field works in both directions: decryption compares against the tag placed here, while
    // encryption, where callers pass an empty one, writes its result here for r.tag.
    s.m_tag.append(expectedTag.data(), unsigned(expectedTag.size()));
    LogNull log;
    DataBuffer out;
    if (piece == 0) {
        DataBuffer input;
        fromBytes(input, in);
        r.ok = encrypt ? crypt->encryptAll(s, input, out, log) : crypt->decryptAll(s, input, out, log);
    } else {
        _lvCryptContext ctx;
        // GCM set-up runs only if _initCrypt succeeded, and the loop below tests r.ok before each
        // piece, so the first failure ends the message.
        r.ok = crypt->_initCrypt(encrypt, s, &ctx, log) &&
               (encrypt ? crypt->gcm_encrypt_setup(&ctx, s, log) : crypt->gcm_decrypt_setup(&ctx, s, log));
        for (size_t off = 0; r.ok && off < in.size(); off += piece) {
            // The last piece is whatever is left: 40 bytes in pieces of 17 go in as 17, 17 and 6.
            unsigned n = unsigned(std::min(piece, in.size() - off));
            r.ok = encrypt ? crypt->encryptSegment(&ctx, s, in.data() + off, n, out, log)
                           : crypt->decryptSegment(&ctx, s, in.data() + off, n, out, log);
        }
        // An empty message never enters the loop, so one empty segment is sent for it;
        // finalisation is refused if no segment came before it.
        if (r.ok && in.empty())
            r.ok = encrypt ? crypt->encryptSegment(&ctx, s, nullptr, 0, out, log)
                           : crypt->decryptSegment(&ctx, s, nullptr, 0, out, log);
        if (r.ok)
            r.ok = encrypt ? crypt->gcm_encrypt_finalize(&ctx, s, log) : crypt->gcm_decrypt_finalize(&ctx, s, log);
    }
    // Copied whether or not the message succeeded, so that a test can check that a failed call
    // kept no output.
    r.text = toBytes(out);
    r.tag = toBytes(s.m_tag);
    return r;
}

class GcmVectors : public lvtest::EveryPath {};

// GCMVS encryption: every IV length of 12 bytes or more encrypts to the
// published text and tag; shorter IVs are refused for encryption and checked
// by decrypting instead.
TEST_P(GcmVectors, NistGcmEncryptExtIv) {
    for (int bits : {128, 192, 256}) {
        for (const CipherRecord& r : loadCipherVectors("AES-gcmEncryptExtIV" + std::to_string(bits) + ".rsp")) {
            const Bytes key = r.bytes("KEY"), iv = r.bytes("IV"), aad = r.bytes("AAD");
            const Bytes pt = r.bytes("PT"), ct = r.bytes("CT"), tag = r.bytes("TAG");
            if (iv.size() < 12) {
                GcmResult refused = gcmRun(true, _lvCrypt::kAes, key, iv, aad, pt);
                EXPECT_FALSE(refused.ok) << r.where();
                GcmResult d = gcmRun(false, _lvCrypt::kAes, key, iv, aad, ct, tag);
                // The short IV does not make decryption fail, but a tag under 12 bytes does.
                EXPECT_EQ(d.ok, tag.size() >= 12) << r.where();
                if (d.ok) {
                    EXPECT_EQ(hex(d.text), hex(pt)) << r.where();
                }
                continue;
            }
            // The 1, 15 and 17 byte pieces do not line up with the 16-byte blocks: after a piece
            // of 17, the next starts one byte into a block, so a part-block must be carried from
            // call to call.
            for (size_t piece : {size_t(0), size_t(1), size_t(15), size_t(17)}) {
                GcmResult e = gcmRun(true, _lvCrypt::kAes, key, iv, aad, pt, {}, piece);
                ASSERT_TRUE(e.ok) << r.where();
                EXPECT_EQ(hex(e.text), hex(ct)) << r.where() << " piece " << piece;
                // Encryption gives the full 16 bytes while the published tag may be shorter. A
                // shorter GCM tag is the front of the full one, so just that many leading bytes
                // are compared below.
                ASSERT_EQ(e.tag.size(), 16u);
                EXPECT_EQ(hex(Bytes(e.tag.begin(), e.tag.begin() + long(tag.size()))), hex(tag)) << r.where();
            }
        }
    }
}

// GCMVS decryption: the published verdicts hold for tags of 12 to 16 bytes;
// a shorter expected tag never matches.
TEST_P(GcmVectors, NistGcmDecrypt) {
    for (int bits : {128, 192, 256}) {
        for (const CipherRecord& r : loadCipherVectors("AES-gcmDecrypt" + std::to_string(bits) + ".rsp")) {
            const Bytes key = r.bytes("KEY"), iv = r.bytes("IV"), aad = r.bytes("AAD");
            const Bytes ct = r.bytes("CT"), tag = r.bytes("TAG");
            const bool shouldPass = !r.fail && tag.size() >= 12;
            for (size_t piece : {size_t(0), size_t(17)}) {
                GcmResult d = gcmRun(false, _lvCrypt::kAes, key, iv, aad, ct, tag, piece);
                EXPECT_EQ(d.ok, shouldPass) << r.where() << " piece " << piece;
                if (shouldPass) {
                    EXPECT_EQ(hex(d.text), hex(r.bytes("PT"))) << r.where();
                }
                // In pieces, text is handed out before the tag can be checked, so only the
                // one-call form is held to returning nothing.
                if (!d.ok && piece == 0) {
                    EXPECT_TRUE(d.text.empty()) << r.where() << ": output kept";
                }
            }
        }
    }
}

LV_CIPHER_PATHS(GcmVectors);

struct SealedCase {
    Bytes key, nonce, aad, plain, sealed;  // sealed: the text, then the tag
};

// Random keys, nonces, AAD and texts up to 70000 bytes, sealed by python3's
// cryptography in one run; the lengths straddle the 8- and 16-block groups.
const std::vector<SealedCase>& sealedByPython() {
    // A function-local static: the script runs on the first call, and later calls return the same
    // vector.
    static const std::vector<SealedCase> cases = [] {
        const std::string out = runPython(
            "import random\n"
            "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
            "rng = random.Random(51)\n"
            "sizes = [0, 1, 127, 128, 129, 255, 256, 257, 383, 511, 512, 513, 4095, 4096 + 17, 65536 + 255]\n"
            "sizes += [rng.randrange(70001) for _ in range(40)]\n"
            "for n in sizes:\n"
            "    key = rng.randbytes(rng.choice([16, 24, 32]))\n"
            "    nonce = rng.randbytes(12)\n"
            "    aad = rng.randbytes(rng.randrange(100))\n"
            "    plain = rng.randbytes(n)\n"
            "    sealed = AESGCM(key).encrypt(nonce, plain, aad)\n"
            "    print(key.hex(), nonce.hex(), aad.hex() or '-', plain.hex() or '-', sealed.hex())\n");
        std::vector<SealedCase> parsed;
        std::istringstream lines(out);
        std::string key, nonce, aad, plain, sealed;
        // An empty field would vanish between the blanks and shift the fields after it, so the
        // script prints '-' in its place. Key, nonce and sealed need no such mark, as sealed holds
        // at least the 16-byte tag.
        auto bytes = [](const std::string& h) { return h == "-" ? Bytes() : unhex(h); };
        // Reading stops at the first incomplete record. If python prints nothing, the vector stays
        // empty and the size check in the test reports it.
        while (lines >> key >> nonce >> aad >> plain >> sealed)
            parsed.push_back({unhex(key), unhex(nonce), bytes(aad), bytes(plain), unhex(sealed)});
        return parsed;
    }();
    return cases;
}

class GcmAgainstPython : public lvtest::EveryPath {};

// Sealed whole and in pieces that leave part-blocks between long runs, then
// opened the same ways with the tag checked.
TEST_P(GcmAgainstPython, SealsAndOpensEveryLength) {
    const std::vector<SealedCase>& cases = sealedByPython();
    // 15 listed sizes and 40 random ones make 55.
    ASSERT_EQ(cases.size(), 55u) << "python3 with cryptography is needed";
    for (const SealedCase& c : cases) {
        // AESGCM appends its 16-byte tag to the ciphertext, so a sealed message of 17 bytes is one
        // byte of text and then the tag.
        const Bytes text(c.sealed.begin(), c.sealed.end() - 16), tag(c.sealed.end() - 16, c.sealed.end());
        // 4099 is 256 * 16 + 3, so a full piece carries a long run of whole blocks, and the second
        // piece starts 3 bytes into a block, the third 6.
        for (size_t piece : {size_t(0), size_t(7), size_t(4099)}) {
            GcmResult sealed = gcmRun(true, _lvCrypt::kAes, c.key, c.nonce, c.aad, c.plain, {}, piece);
            ASSERT_TRUE(sealed.ok);
            EXPECT_EQ(hex(sealed.text), hex(text)) << c.plain.size() << " bytes in pieces of " << piece;
            EXPECT_EQ(hex(sealed.tag), hex(tag)) << c.plain.size() << " bytes in pieces of " << piece;
            GcmResult opened = gcmRun(false, _lvCrypt::kAes, c.key, c.nonce, c.aad, text, tag, piece);
            EXPECT_TRUE(opened.ok) << c.plain.size() << " bytes in pieces of " << piece;
            EXPECT_EQ(hex(opened.text), hex(c.plain)) << c.plain.size() << " bytes in pieces of " << piece;
        }
    }
}

LV_CIPHER_PATHS(GcmAgainstPython);

// Test case 2 of McGrew and Viega's GCM test vectors: AES-128, zero key and IV, one zero
// block.
const Bytes kZeroKey(16, 0), kZeroIv(12, 0), kZeroBlock(16, 0);
const char* const kCase2Cipher = "0388dace60b6a392f328c2b971b2fe78";
const char* const kCase2Tag = "ab6e47d42cec13bdf53a67b21257bddf";

TEST(Gcm, TagRules) {
    GcmResult e = gcmRun(true, _lvCrypt::kAes, kZeroKey, kZeroIv, {}, kZeroBlock);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(hex(e.text), kCase2Cipher);
    EXPECT_EQ(hex(e.tag), kCase2Tag);
    const Bytes ct = e.text, tag = e.tag;

    EXPECT_TRUE(gcmRun(false, _lvCrypt::kAes, kZeroKey, kZeroIv, {}, ct, tag).ok);
    // A tag of 12 to 16 bytes is compared over its own length, so the 12 leading bytes pass. 11
    // are too few, and 17 fail even though the first 16 are right.
    EXPECT_TRUE(gcmRun(false, _lvCrypt::kAes, kZeroKey, kZeroIv, {}, ct, Bytes(tag.begin(), tag.begin() + 12)).ok);
    EXPECT_FALSE(gcmRun(false, _lvCrypt::kAes, kZeroKey, kZeroIv, {}, ct, Bytes(tag.begin(), tag.begin() + 11)).ok);
    Bytes longer = tag;
    longer.push_back(0);
    EXPECT_FALSE(gcmRun(false, _lvCrypt::kAes, kZeroKey, kZeroIv, {}, ct, longer).ok);
    // No value stands in for the comparison.
    EXPECT_FALSE(gcmRun(false, _lvCrypt::kAes, kZeroKey, kZeroIv, {}, ct, Bytes(16, 0xFF)).ok);
    EXPECT_FALSE(gcmRun(false, _lvCrypt::kAes, kZeroKey, kZeroIv, {}, ct, {}).ok);
    // One changed bit of ciphertext makes the tag mismatch, and the whole text is withheld, not
    // just the changed block.
    Bytes flipped = ct;
    flipped[3] ^= 1;
    GcmResult bad = gcmRun(false, _lvCrypt::kAes, kZeroKey, kZeroIv, {}, flipped, tag);
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.text.empty());
}

TEST(Gcm, EncryptionNeedsAnExplicitIv) {
    EXPECT_FALSE(gcmRun(true, _lvCrypt::kAes, kZeroKey, {}, {}, kZeroBlock).ok);
    // 8 bytes fall below the minimum of 12. The 13 bytes on the next line pass, because GCM hashes
    // an IV of any length other than 12 into its first counter block.
    EXPECT_FALSE(gcmRun(true, _lvCrypt::kAes, kZeroKey, Bytes(8, 1), {}, kZeroBlock).ok);
    EXPECT_TRUE(gcmRun(true, _lvCrypt::kAes, kZeroKey, Bytes(13, 1), {}, kZeroBlock).ok);
}

// Decryption refuses an empty IV too, in one call and in pieces: its tag
// would be masked with the hash key. (The message is one that twelve zero
// bytes, which an empty IV once stood for, decrypt.)
TEST(Gcm, DecryptionRefusesAnEmptyIv) {
    const Bytes cipher = lvtest::unhex(kCase2Cipher), tag = lvtest::unhex(kCase2Tag);
    // Piece 16 sends the one block as a single segment, so the refusal is checked on the stepwise
    // calls as well as on decryptAll.
    for (size_t piece : {size_t(0), size_t(16)}) {
        GcmResult d = gcmRun(false, _lvCrypt::kAes, kZeroKey, {}, {}, cipher, tag, piece);
        EXPECT_FALSE(d.ok) << piece;
        EXPECT_TRUE(d.text.empty()) << piece;
    }
    // Twelve zero bytes given explicitly still decrypt.
    EXPECT_TRUE(gcmRun(false, _lvCrypt::kAes, kZeroKey, kZeroIv, {}, cipher, tag).ok);
}

TEST(Gcm, OtherBlockCiphers) {
    Bytes key(32, 0x11), iv(12, 0x22), aad(20, 0x33), plain(100, 0x44);
    GcmResult e = gcmRun(true, _lvCrypt::kTwofish, key, iv, aad, plain);
    ASSERT_TRUE(e.ok);
    EXPECT_NE(hex(e.text), hex(plain));
    // Sealed in one call but opened in pieces of 7, so the two forms have to agree for this cipher
    // too.
    GcmResult d = gcmRun(false, _lvCrypt::kTwofish, key, iv, aad, e.text, e.tag, 7);
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(hex(d.text), hex(plain));
    // GCM is defined for 16-byte blocks, and DES has blocks of 8, so the mode is refused even with
    // a full 24-byte key.
    EXPECT_FALSE(gcmRun(true, _lvCrypt::kDes, Bytes(24, 1), iv, aad, plain).ok);
}

TEST(Gcm, FinalisationNeedsTheTextPhase) {
    std::unique_ptr<_lvCrypt> aes(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
    _lvSymSettings s;
    s.m_cipherMode = _lvSymSettings::kModeGcm;
    s.m_key.append(kZeroKey.data(), 16);
    s.m_keyLength = 128;
    s.setIV2(kZeroIv.data(), 12);
    _lvCryptContext ctx;
    LogNull log;
    ASSERT_TRUE(aes->_initCrypt(true, s, &ctx, log));
    ASSERT_TRUE(aes->gcm_encrypt_setup(&ctx, s, log));
    // No segment followed the set-up, so the message has not reached its text phase and no tag may
    // be given out.
    EXPECT_FALSE(aes->gcm_encrypt_finalize(&ctx, s, log));
}

// One context serves one message after another, as the TLS record layer
// uses it: the hash key is kept, the message state is not.
TEST(Gcm, OneContextManyRecords) {
    std::unique_ptr<_lvCrypt> aes(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
    _lvSymSettings s;
    s.m_cipherMode = _lvSymSettings::kModeGcm;
    s.m_key.appendCharN(0x42, 16);
    s.m_keyLength = 128;
    _lvCryptContext ctx;
    LogNull log;
    // The key is set up once, ahead of the loop. A record then needs a new IV and its own GCM
    // set-up, segment and finalisation, in that order.
    ASSERT_TRUE(aes->_initCrypt(true, s, &ctx, log));
    for (int record = 0; record < 3; ++record) {
        // The nonce changes with the record, as GCM requires under one key. The lengths 40, 53 and
        // 66 are not multiples of 16, so each record ends in a part-block that must not leak into
        // the next.
        Bytes nonce(12, uint8_t(record)), plain(40 + 13 * size_t(record), uint8_t(record + 1));
        s.setIV2(nonce.data(), 12);
        ASSERT_TRUE(aes->gcm_encrypt_setup(&ctx, s, log));
        DataBuffer out;
        ASSERT_TRUE(aes->encryptSegment(&ctx, s, plain.data(), unsigned(plain.size()), out, log));
        ASSERT_TRUE(aes->gcm_encrypt_finalize(&ctx, s, log));
        // The same message through a new cipher, settings and context; state left over from an
        // earlier record would make the text or the tag differ.
        GcmResult fresh = gcmRun(true, _lvCrypt::kAes, Bytes(16, 0x42), nonce, {}, plain);
        EXPECT_EQ(hex(toBytes(out)), hex(fresh.text)) << record;
        EXPECT_EQ(hex(toBytes(s.m_tag)), hex(fresh.tag)) << record;
    }
}

TEST(Gcm, OneShotAesGcm) {
    LogNull log;
    DataBuffer key, iv, aad, plain, cipher, tag, back;
    key.appendCharN(0, 16);
    iv.appendCharN(0, 12);
    ASSERT_TRUE(_lvCrypt::aesGcmEncrypt(key, iv, aad, plain, cipher, tag, log));
    EXPECT_EQ(cipher.getSize(), 0u);
    EXPECT_EQ(toHex(tag.getData2(), tag.getSize()), "58e2fccefa7e3061367f1d57a4e7455a");  // test case 1

    plain.appendStr("a message for the one-call form");
    ASSERT_TRUE(_lvCrypt::aesGcmEncrypt(key, iv, aad, plain, cipher, tag, log));
    ASSERT_TRUE(_lvCrypt::aesGcmDecrypt(key, iv, aad, cipher, tag, back, log));
    EXPECT_TRUE(back.equals(plain));
    DataBuffer shortTag;
    shortTag.append(tag.getData2(), 13);
    // 13 bytes lie within the accepted 12 to 16. Changing the last of them must then fail, which
    // shows that the whole given length is compared.
    EXPECT_TRUE(_lvCrypt::aesGcmDecrypt(key, iv, aad, cipher, shortTag, back, log));
    shortTag.getData2()[12] ^= 1;
    EXPECT_FALSE(_lvCrypt::aesGcmDecrypt(key, iv, aad, cipher, shortTag, back, log));
    // back held the message from the decryption before, so the failure has to clear it.
    EXPECT_EQ(back.getSize(), 0u);
    DataBuffer empty;
    // An empty tag leaves nothing to compare, and that must count as a failure, not as a match.
    EXPECT_FALSE(_lvCrypt::aesGcmDecrypt(key, iv, aad, cipher, empty, back, log));
    // No IV is refused, not read as the twelve zero bytes used here.
    EXPECT_FALSE(_lvCrypt::aesGcmDecrypt(key, empty, aad, cipher, tag, back, log));
    EXPECT_EQ(back.getSize(), 0u);
}

}  // namespace

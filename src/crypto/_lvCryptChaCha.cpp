/*
 * XORs data with the ChaCha20 keystream and, in an AEAD run, passes the ciphertext through
 * Poly1305 on the way. _initCrypt puts key, nonce and counter into the context, an AEAD set-up
 * call keys the MAC in the object, the stream calls process the text, and a finalize call writes
 * or checks the tag. Decrypted text is unverified until aead_decrypt_finalize returns true.
 */
#include "crypto/_lvCryptChaCha.h"

#include <new>

#include "crypto/ChaChaCore.h"
#include "crypto/ConstTime.h"
#include "crypto/HashWords.h"
#include "core/LogBase.h"

namespace {

// Fills the MAC input up to a 16-byte boundary; at most 15 of these bytes are used at once.
constexpr unsigned char kZeros[16] = {};

// The nonce of RFC 8439 is 12 bytes: an IV given shorter (which the
// settings zero-extend) or longer (which would be cut) is no nonce.
bool hasNonce(const _lvSymSettings& s) { return s.m_ivLength == 12 && s.m_iv.getSize() >= 12; }

}  // namespace

_lvCryptChaCha::_lvCryptChaCha() : m_aeadActive(false), m_processed(0) {
    m_name.setString("chacha20");
    m_cipherId = kChaCha20;
    m_blockSize = 1;
    // One keystream block, so chunk() passes on whole blocks until the final piece.
    m_chunkUnit = 64;
}

_lvCryptChaCha::~_lvCryptChaCha() {}

_lvCryptChaCha* _lvCryptChaCha::createNewObject() { return new (std::nothrow) _lvCryptChaCha; }

bool _lvCryptChaCha::_initCrypt(bool, _lvSymSettings& settings, _lvCryptContext* ctx, LogBase& log) {
    // Keystream block 0 is spent on the Poly1305 key in aead_setup, so the text starts at block 1.
    // It is set on each call because aead_setup leaves 0 in the settings.
    if (settings.m_cipherMode == _lvSymSettings::kModeAead) settings.m_initialCounter = 1;
    if (!ctx) {
        log.LogError("chacha20 needs context for initialization.");
        return false;
    }
    // The size of the key buffer decides here, not m_keyLength; aead_setup is stricter and takes
    // 256 bits only.
    const unsigned int keyBytes = settings.m_key.getSize();
    if (keyBytes != 16 && keyBytes != 32) {
        log.LogError("ChaCha20 needs 256-bit or 128-bit secret key.");
        return false;
    }
    ChaChaCore::keySetup(ctx->m_chachaState, settings.m_key.getData2(), keyBytes);
    if (!hasNonce(settings)) {
        log.LogError("ChaCha20 needs a 12-byte IV.");
        return false;
    }
    ChaChaCore::ivSetup(ctx->m_chachaState, settings.m_iv.getData2(), uint32_t(settings.m_initialCounter));
    return true;
}

bool _lvCryptChaCha::streamCrypt(bool encrypt, _lvCryptContext* ctx, const unsigned char* in, unsigned int n,
                                 DataBuffer& out) {
    if (n == 0) return true;
    if (!in || !ctx) return false;
    unsigned char* p = reserveOutput(out, n);
    if (!p) return false;
    if (!m_aeadActive) {
        ChaChaCore::xorKeystream(ctx->m_chachaState, in, p, n);
    } else {
        // One pass: each slice is authenticated while it is still in the
        // first-level cache (8 KiB in and 8 KiB out fit it); the Poly1305
        // lanes are set up and folded once a slice. Slices are whole
        // keystream blocks.
        m_processed += n;
        // 8192 is 128 blocks of 64 bytes. An input of 20000 bytes runs as slices of 8192, 8192 and
        // 3616.
        const unsigned int kSlice = 8192;
        for (unsigned int off = 0; off < n; off += kSlice) {
            const unsigned int len = n - off < kSlice ? n - off : kSlice;
            // The MAC covers the ciphertext, which is the input when decrypting and the output
            // when encrypting. Hence it runs before the XOR in one direction and after it in the
            // other.
            if (!encrypt) m_mac.poly1305_update(in + off, len);
            ChaChaCore::xorKeystream(ctx->m_chachaState, in + off, p + off, len);
            if (encrypt) m_mac.poly1305_update(p + off, len);
        }
    }
    out.addToSize(n);
    return true;
}

bool _lvCryptChaCha::streamEncrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                                   LogBase&) {
    return streamCrypt(true, ctx, in, n, out);
}

bool _lvCryptChaCha::streamDecrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                                   LogBase&) {
    return streamCrypt(false, ctx, in, n, out);
}

bool _lvCryptChaCha::aead_setup(_lvSymSettings& settings, LogBase& log) {
    if (settings.m_keyLength != 256 || settings.m_key.getSize() != 32) {
        log.LogError("chacha20_poly1305_aead key must be 256-bits.");
        return false;
    }
    settings.m_initialCounter = 0;
    if (!hasNonce(settings)) {
        log.LogError("initAeadState failed.");
        logNumber(log, "secretKeySize", settings.m_key.getSize());
        logNumber(log, "ivSize", settings.m_iv.getSize());
        return false;
    }
    // The one-time Poly1305 key is the first half of keystream block 0.
    uint32_t state[16];
    unsigned char block[64];
    // Works on a local state with counter 0, so the context's own counter stays at the first text
    // block.
    ChaChaCore::keySetup(state, settings.m_key.getData2(), 32);
    ChaChaCore::ivSetup(state, settings.m_iv.getData2(), 0);
    ChaChaCore::block(state, block);
    m_mac.poly1305_init(block);
    lvhash::secureZero(block, sizeof block);
    lvhash::secureZero(state, sizeof state);

    const unsigned int aadLen = settings.m_aad.getSize();
    if (aadLen) {
        m_mac.poly1305_update(settings.m_aad.getData2(), aadLen);
        // The text must start on a 16-byte boundary of the MAC input: 20 bytes of associated data
        // get 12 zeros, while 32 bytes or none get no padding.
        if (aadLen % 16) m_mac.poly1305_update(kZeros, 16 - aadLen % 16);
    }
    m_aeadActive = true;
    m_processed = 0;
    return true;
}

bool _lvCryptChaCha::aead_finalize(const _lvSymSettings& settings, unsigned char tag[16], LogBase& log) {
    if (!m_aeadActive) {
        log.LogError("The ChaCha20-Poly1305 authenticator was not set up.");
        return false;
    }
    // Pads the text in the same way: 100 bytes leave a remainder of 4 and get 12 zeros.
    if (m_processed % 16) m_mac.poly1305_update(kZeros, unsigned(16 - m_processed % 16));
    unsigned char lengths[16];
    // The last MAC block holds both byte counts, associated data first, without the padding. The
    // size is read again here, so m_aad must not change between set-up and finalize.
    lvhash::storeLe64(lengths, settings.m_aad.getSize());
    lvhash::storeLe64(lengths + 8, m_processed);
    m_mac.poly1305_update(lengths, 16);
    // Ends the run: another finalize fails until the next set-up, and stream calls skip the MAC
    // again.
    m_aeadActive = false;
    return m_mac.poly1305_final(tag);
}

bool _lvCryptChaCha::aead_encrypt_setup(_lvCryptContext*, _lvSymSettings& settings, LogBase& log) {
    return aead_setup(settings, log);
}

bool _lvCryptChaCha::aead_decrypt_setup(_lvCryptContext*, _lvSymSettings& settings, LogBase& log) {
    return aead_setup(settings, log);
}

bool _lvCryptChaCha::aead_encrypt_finalize(_lvCryptContext*, _lvSymSettings& settings, LogBase& log) {
    // Cleared first, so that a failed finalize leaves no tag of an earlier message behind.
    settings.m_tag.clear();
    unsigned char tag[16];
    if (!aead_finalize(settings, tag, log)) return false;
    bool ok = settings.m_tag.append(tag, 16);
    lvhash::secureZero(tag, sizeof tag);
    return ok;
}

bool _lvCryptChaCha::aead_decrypt_finalize(_lvCryptContext*, _lvSymSettings& settings, LogBase& log) {
    unsigned char tag[16];
    if (!aead_finalize(settings, tag, log)) return false;
    // The expected tag must be in the settings by now. Its size is tested first, so the comparison
    // has 16 bytes to read, and the constant-time compare does not reveal through timing how many
    // bytes match.
    bool ok = settings.m_tag.getSize() == 16 && lvConstTimeEquals(tag, settings.m_tag.getData2(), 16);
    lvhash::secureZero(tag, sizeof tag);
    if (!ok) log.LogError("AEAD chacha20_poly1305 decrypt authentication tag not equal to the expected value.");
    return ok;
}

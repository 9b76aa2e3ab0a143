// GCM (NIST SP 800-38D) for any 16-byte block cipher: set-up hashes the IV
// and the whole AAD, gcm_process runs counter mode and GHASH over any number
// of pieces, and the finalisation writes or checks the tag.
//
// With AES on a processor with AES-NI and PCLMULQDQ, whole blocks go through
// one pass that encrypts and hashes together.
#include <cstring>

#include "crypto/AesCore.h"
#include "crypto/AesNi.h"
#include "crypto/ConstTime.h"
#include "crypto/HashWords.h"
#include "crypto/_lvCrypt.h"
#include "core/LogBase.h"

namespace {

// inc32 of SP 800-38D: the last four bytes as a big-endian counter, wrapping
// without carry into byte 11.
inline void increment32(unsigned char y[16]) { lvhash::storeBe32(y + 12, lvhash::loadBe32(y + 12) + 1); }

inline void xor16(unsigned char* dst, const unsigned char* src) {
    for (int i = 0; i < 16; ++i) dst[i] ^= src[i];
}

// Absorbs n bytes zero-padded to whole blocks.
void absorbPadded(const GhashKey& key, unsigned char x[16], const unsigned char* data, size_t n) {
    size_t whole = n / 16;
    if (whole) key.absorb(x, data, whole);
    if (n % 16) {
        unsigned char last[16] = {};
        std::memcpy(last, data + 16 * whole, n % 16);
        key.absorb(x, last, 1);
    }
}

void absorbLengths(const GhashKey& key, unsigned char x[16], uint64_t firstBits, uint64_t secondBits) {
    unsigned char lengths[16];
    lvhash::storeBe64(lengths, firstBits);
    lvhash::storeBe64(lengths + 8, secondBits);
    key.absorb(x, lengths, 1);
}

}  // namespace

bool _lvCrypt::gcm_encrypt_setup(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log) {
    return gcm_setup(true, ctx, settings, log);
}

bool _lvCrypt::gcm_decrypt_setup(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log) {
    return gcm_setup(false, ctx, settings, log);
}

bool _lvCrypt::gcm_setup(bool encrypt, _lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log) {
    if (m_blockSize != 16) {
        log.LogError("Incompatible encryption algorithm");
        return false;
    }
    if (!ctx) {
        log.LogError("No context for cipher mode");
        return false;
    }
    if (encrypt) settings.m_tag.clear();
    return gcm_init(ctx, log) && gcm_add_iv(encrypt, ctx, settings, log) && gcm_add_aad(ctx, settings, log);
}

bool _lvCrypt::gcm_init(_lvCryptContext* ctx, LogBase& log) {
    _lvGcmContext& g = ctx->m_gcm;
    g.wipeMessage();
    static const unsigned char zero[16] = {};
    encryptOneBlock(zero, g.m_h);
    if (!g.m_hashKey.setKey(g.m_h)) {
        log.LogError("Unable to allocate GCM tables.");
        return false;
    }
    return true;
}

bool _lvCrypt::gcm_add_iv(bool encrypt, _lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log) {
    _lvGcmContext& g = ctx->m_gcm;
    if (g.m_mode != _lvGcmContext::kPhaseIv) {
        log.LogError("Not in IV mode.");
        return false;
    }
    // A nonce that the caller did not choose would repeat from message to
    // message, which gives the key stream and the hash key away.
    if (encrypt && (settings.m_iv.getSize() == 0 || settings.m_ivLength < 12)) {
        log.LogError("GCM encryption needs an explicit IV of 12 bytes or more.");
        return false;
    }
    // An empty IV makes the counter block zero, whose key stream block is
    // the hash key itself: one accepted tag would give it away.
    const unsigned char* iv = settings.m_iv.getData2();
    unsigned int ivLen = settings.m_ivLength < 0 ? 0 : unsigned(settings.m_ivLength);
    if (settings.m_iv.getSize() == 0 || ivLen == 0) {
        log.LogError("GCM needs an IV of at least one byte.");
        return false;
    }
    if (ivLen > 16) {
        if (settings.longIv().getSize() != ivLen) {
            log.LogError("The GCM IV is longer than the bytes kept for it.");
            return false;
        }
        iv = settings.longIv().getData2();
    }

    if (ivLen == 12) {
        std::memcpy(g.m_y0, iv, 12);
        lvhash::storeBe32(g.m_y0 + 12, 1);
    } else {
        // Any other length: J0 = GHASH(IV zero-padded, then its bit length).
        g.m_ivMode = 1;
        absorbPadded(g.m_hashKey, g.m_x, iv, ivLen);
        absorbLengths(g.m_hashKey, g.m_x, 0, uint64_t(ivLen) * 8);
        std::memcpy(g.m_y0, g.m_x, 16);
        std::memset(g.m_x, 0, 16);
    }
    std::memcpy(g.m_y, g.m_y0, 16);
    increment32(g.m_y);
    g.m_mode = _lvGcmContext::kPhaseAad;
    return true;
}

bool _lvCrypt::gcm_add_aad(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log) {
    _lvGcmContext& g = ctx->m_gcm;
    if (g.m_mode != _lvGcmContext::kPhaseAad) {
        log.LogError("Internal error 2");
        return false;
    }
    absorbPadded(g.m_hashKey, g.m_x, settings.m_aad.getData2(), settings.m_aad.getSize());
    g.m_totalLen = uint64_t(settings.m_aad.getSize()) * 8;
    return true;
}

bool _lvCrypt::gcm_process(bool encrypt, _lvCrypt* cipher, _lvCryptContext* ctx, _lvSymSettings&,
                           const unsigned char* in, unsigned int n, DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "gcm_process", log.m_verboseTls);
    if (!cipher) cipher = this;
    if (!ctx) {
        log.LogError("No context for cipher mode");
        return false;
    }
    if (n && !in) {
        log.LogError("NULL input.");
        return false;
    }
    _lvGcmContext& g = ctx->m_gcm;
    if (g.m_mode == _lvGcmContext::kPhaseAad) {
        g.m_mode = _lvGcmContext::kPhaseText;
        g.m_bufLen = 0;
    } else if (g.m_mode != _lvGcmContext::kPhaseText) {
        log.LogError("invalid GCM mode");
        return false;
    }
    if (n == 0) return true;
    unsigned char* p = reserveOutput(out, n);
    if (!p) {
        log.LogError("Unable to allocate GCM output buffer.");
        return false;
    }
    const GhashKey& key = g.m_hashKey;
    unsigned int i = 0;

    // Finish a partial block left by the previous piece; the ciphertext
    // bytes are XORed into the accumulator in place.
    if (g.m_bufLen) {
        for (; i < n && g.m_bufLen < 16; ++i, ++g.m_bufLen) {
            unsigned char c = encrypt ? uint8_t(in[i] ^ g.m_buf[g.m_bufLen]) : in[i];
            p[i] = uint8_t(in[i] ^ g.m_buf[g.m_bufLen]);
            g.m_x[g.m_bufLen] ^= c;
        }
        if (g.m_bufLen == 16) {
            key.multiply(g.m_x);
            g.m_bufLen = 0;
        }
    }

    size_t blocks = (n - i) / 16;
    if (blocks) {
        const unsigned char* src = in + i;
        unsigned char* dst = p + i;
        const AesKeySchedule* aes = cipher->aesKeySchedule();
        if (aes && aes->hardware && key.usesClmul()) {
            AesNi::gcmCrypt(*aes, key, encrypt, g.m_y, g.m_x, src, dst, blocks);
        } else {
            if (!encrypt) key.absorb(g.m_x, src, blocks);
            if (aes) {
                AesCore::ctr32(*aes, g.m_y, src, dst, blocks);
            } else {
                unsigned char stream[16];
                for (size_t b = 0; b < blocks; ++b) {
                    cipher->encryptOneBlock(g.m_y, stream);
                    increment32(g.m_y);
                    for (int j = 0; j < 16; ++j) dst[16 * b + j] = uint8_t(src[16 * b + j] ^ stream[j]);
                }
                lvhash::secureZero(stream, sizeof stream);
            }
            if (encrypt) key.absorb(g.m_x, dst, blocks);
        }
        i += unsigned(blocks * 16);
    }

    if (i < n) {
        cipher->encryptOneBlock(g.m_y, g.m_buf);
        increment32(g.m_y);
        for (; i < n; ++i, ++g.m_bufLen) {
            unsigned char c = encrypt ? uint8_t(in[i] ^ g.m_buf[g.m_bufLen]) : in[i];
            p[i] = uint8_t(in[i] ^ g.m_buf[g.m_bufLen]);
            g.m_x[g.m_bufLen] ^= c;
        }
    }
    g.m_textLen += uint64_t(n) * 8;
    out.addToSize(n);
    return true;
}

bool _lvCrypt::gcm_done(bool encrypt, _lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log) {
    _lvGcmContext& g = ctx->m_gcm;
    if (g.m_mode != _lvGcmContext::kPhaseText) {
        log.LogError("invalid GCM mode");
        return false;
    }
    unsigned char x[16], tag[16];
    std::memcpy(x, g.m_x, 16);
    if (g.m_bufLen) g.m_hashKey.multiply(x);  // the partial block, zero-padded
    absorbLengths(g.m_hashKey, x, g.m_totalLen, g.m_textLen);
    encryptOneBlock(g.m_y0, tag);
    xor16(tag, x);

    bool ok = true;
    if (encrypt) {
        settings.m_tag.clear();
        ok = settings.m_tag.append(tag, 16);
    } else {
        // 12 to 16 expected bytes are compared with the tag's first bytes;
        // no other length and no special value can match.
        unsigned int expected = settings.m_tag.getSize();
        ok = expected >= 12 && expected <= 16 && lvConstTimeEquals(tag, settings.m_tag.getData2(), expected);
        if (!ok) log.LogError("GCM decrypt authentication tag not equal to the expected value.");
    }
    lvhash::secureZero(tag, sizeof tag);
    lvhash::secureZero(x, sizeof x);
    return ok;
}

bool _lvCrypt::gcm_encrypt_finalize(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log) {
    LogContextExitor context(log, "gcm_encrypt_finalize", log.m_verboseTls);
    if (m_blockSize != 16 || !ctx) {
        log.LogError("Incompatible encryption algorithm");
        return false;
    }
    return gcm_done(true, ctx, settings, log);
}

bool _lvCrypt::gcm_decrypt_finalize(_lvCryptContext* ctx, _lvSymSettings& settings, LogBase& log) {
    LogContextExitor context(log, "gcm_decrypt_finalize", log.m_verboseTls);
    if (m_blockSize != 16 || !ctx) {
        log.LogError("Incompatible encryption algorithm");
        return false;
    }
    return gcm_done(false, ctx, settings, log);
}

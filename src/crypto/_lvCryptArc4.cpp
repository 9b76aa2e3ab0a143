/*
 * Generates the RC4 keystream and XORs it into the data. _initCrypt fills the permutation and the
 * two indices in the caller's context; each stream call resumes from them and stores them back, so
 * the calls on one context must follow the order of the message. Encryption and decryption are the
 * same operation.
 */
#include "crypto/_lvCryptArc4.h"

#include <new>

#include "core/LogBase.h"

_lvCryptArc4::_lvCryptArc4() {
    m_name.setString("arc4");
    m_cipherId = kArc4;
    m_blockSize = 1;
    m_chunkUnit = 1;
}

_lvCryptArc4* _lvCryptArc4::createNewObject() { return new (std::nothrow) _lvCryptArc4; }

void _lvCryptArc4::keySchedule(_lvArc4Context& ctx, const unsigned char* key, int length) {
    ctx.m_i = 0;
    ctx.m_j = 0;
    for (int k = 0; k < 256; ++k) ctx.m_s[k] = uint32_t(k);
    unsigned int j = 0;
    for (int k = 0; k < 256; ++k) {
        // A short key repeats: with 5 bytes, k = 7 uses key[2]. length must be at least 1, or the
        // modulo divides by zero.
        j = (j + ctx.m_s[k] + key[k % length]) & 0xFF;
        uint32_t t = ctx.m_s[k];
        ctx.m_s[k] = ctx.m_s[j];
        ctx.m_s[j] = t;
    }
}

void _lvCryptArc4::stir1536(_lvArc4Context& ctx) {
    // Takes the same steps as streamEncrypt but yields no output; the saved indices make the
    // stream go on at keystream byte 1537.
    unsigned int i = unsigned(ctx.m_i) & 0xFF, j = unsigned(ctx.m_j) & 0xFF;
    for (int k = 0; k < 1536; ++k) {
        i = (i + 1) & 0xFF;
        j = (j + ctx.m_s[i]) & 0xFF;
        uint32_t t = ctx.m_s[i];
        ctx.m_s[i] = ctx.m_s[j];
        ctx.m_s[j] = t;
    }
    ctx.m_i = int(i);
    ctx.m_j = int(j);
}

bool _lvCryptArc4::_initCrypt(bool, _lvSymSettings& settings, _lvCryptContext* ctx, LogBase& log) {
    LogContextExitor context(log, "initCrypt_arc4");
    if (!ctx) {
        log.LogError("ARC4 needs context for initialization.");
        return false;
    }
    // The division drops odd bits, so 47 bits give 5 bytes. A result of 0 is raised to 1, which
    // keySchedule needs.
    int length = settings.m_keyLength / 8;
    length = length < 1 ? 1 : (length > 256 ? 256 : length);
    if (settings.m_key.getSize() < unsigned(length)) {
        log.LogError("The RC4 key is shorter than the key length.");
        return false;
    }
    keySchedule(ctx->m_arc4, settings.m_key.getData2(), length);
    if (settings.m_rc4Drop1536) stir1536(ctx->m_arc4);
    return true;
}

bool _lvCryptArc4::streamEncrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                                 LogBase&) {
    if (n == 0) return true;
    if (!in || !ctx) return false;
    unsigned char* p = reserveOutput(out, n);
    if (!p) return false;
    uint32_t* s = ctx->m_arc4.m_s;
    unsigned int i = unsigned(ctx->m_arc4.m_i) & 0xFF, j = unsigned(ctx->m_arc4.m_j) & 0xFF;
    for (unsigned int k = 0; k < n; ++k) {
        i = (i + 1) & 0xFF;
        uint32_t si = s[i];
        j = (j + si) & 0xFF;
        uint32_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        // The index is taken from a sum that the swap does not change, but the lookup must come
        // after the swap.
        p[k] = uint8_t(in[k] ^ s[(si + sj) & 0xFF]);
    }
    ctx->m_arc4.m_i = int(i);
    ctx->m_arc4.m_j = int(j);
    out.addToSize(n);
    return true;
}

bool _lvCryptArc4::streamDecrypt(_lvCryptContext* ctx, const unsigned char* in, unsigned int n, DataBuffer& out,
                                 LogBase& log) {
    return streamEncrypt(ctx, in, n, out, log);
}

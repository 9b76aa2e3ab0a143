/*
 * Turns plaintext fragments into TLS records and back, with one parameter object for each
 * direction of a connection. A new object is inactive and passes bytes through in the clear;
 * setKeys or setTls13Keys loads a suite, after which sealRecord and openRecord take either the
 * AEAD or the CBC and stream path. Nonces and MACs are built from a sequence number that moves on
 * by one per successful record, so records must be sealed and opened in wire order. Plaintext
 * passes through a shared scratch buffer, so an object can handle only one record at a time.
 */
#include "tls/TlsRecord.h"

#include <cstring>

#include "crypto/ConstTime.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "crypto/LumvekRand.h"
#include "crypto/_lvCrypt.h"
#include "core/LogBase.h"

namespace {

constexpr unsigned kTagLen = 16;
// Sizes the MAC buffers on the stack, so a suite's MAC may not be longer than 48 bytes, the length
// of a SHA-384 digest.
constexpr unsigned kMaxMacLen = 48;

// All-ones when the condition holds, else zero; no branch on the values.
inline uint32_t maskLessOrEqual(uint32_t a, uint32_t b) { return 0u - uint32_t((uint64_t(b) - a) >> 63 ^ 1); }
// Equal values give x = 0, and 0 - 1 wraps to a number with its top bit set, so the mask is all
// ones. For 5 and 7, x is 2, the top bit of 1 is clear and the mask is 0.
inline uint32_t maskEqual(uint32_t a, uint32_t b) {
    uint32_t x = a ^ b;
    return 0u - uint32_t(((uint64_t(x) - 1) >> 63) & 1);
}

// Big-endian: 258 is written as six zero bytes, then 1 and 2.
void putSeq(uint64_t seq, unsigned char* p) {
    for (int i = 7; i >= 0; --i, seq >>= 8) p[i] = (unsigned char)seq;
}

}  // namespace

// The flag must be reset with the rest: processTlsRecord uses it to tell protected records from
// clear ones.
void TlsRawRecord::clear() {
    type = major = minor = 0;
    decrypted = false;
    content.clear();
}

TlsSecurityParams::TlsSecurityParams()
    : m_active(false), m_tls13(false), m_seqNum(0), m_validity(kValidWord), m_cipher(nullptr) {
    TlsCipherSuites::initCipherSuite(m_suite);
    m_fixedIv.setSecure(true);
    m_macSecret.setSecure(true);
    m_settings.m_key.setSecure(true);
    m_work.setSecure(true);
    // Room for the largest ciphertext accepted is set aside once and not for each record.
    m_work.ensureBuffer(kTlsMaxCiphertext12 + 64);
}

TlsSecurityParams::~TlsSecurityParams() {
    delete m_cipher;
    m_settings.m_key.secureClear();
    lvClearValidWord(m_validity);
}

// Reads m_suite and m_fixedIv, so both setters fill these before they call it. The old cipher
// object is owned here and deleted first.
bool TlsSecurityParams::prepareCipher(bool encrypt, const unsigned char* key, LogBase& log) {
    delete m_cipher;
    m_cipher = _lvCrypt::createNewCrypt(m_suite.cipher);
    if (!m_cipher) {
        log.LogError("Cipher of the suite not available.");
        return false;
    }
    m_ctx.resetContext();
    // A stream suite is passed on as CBC; other modes go through as plain numbers, so the suite's
    // and the settings' mode values have to agree.
    m_settings.m_cipherMode =
        m_suite.mode == TlsCipherSuite::kModeStream ? int(_lvSymSettings::kModeCbc) : m_suite.mode;
    m_settings.setKeyLength(m_suite.keyLen * 8, m_suite.cipher);
    m_settings.m_key.secureClear();
    m_settings.m_key.append(key, unsigned(m_suite.keyLen));
    if (m_suite.mode == TlsCipherSuite::kModeCbc) {
        // This IV starts the chain for TLS 1.0, where each record continues from the last block of
        // the one before. From TLS 1.1 on, sealing resets the chain for each record.
        m_settings.setIV2(m_fixedIv.getData2(), m_fixedIv.getSize());
        m_ctx.loadInitialIv(int(m_cipher->m_blockSize), m_settings);
    }
    if (m_suite.mode == TlsCipherSuite::kModeAead) {
        // ChaCha20 takes its key with each record's nonce.
        m_active = true;
        return true;
    }
    // GCM, CBC and stream ciphers are keyed once here and reuse m_ctx for each record.
    if (!m_cipher->_initCrypt(encrypt, m_settings, &m_ctx, log)) return false;
    m_active = true;
    return true;
}

// The lengths come from the suite, so the three pointers must hold at least macLen, keyLen and
// fixedIvLen bytes. The sequence number isn't touched; it is zero only in a newly built object.
bool TlsSecurityParams::setKeys(const TlsCipherSuite& suite, bool encrypt, const unsigned char* macSecret,
                                const unsigned char* key, const unsigned char* iv, LogBase& log) {
    m_suite = suite;
    m_tls13 = false;
    m_macSecret.secureClear();
    m_macSecret.append(macSecret, unsigned(suite.macLen));
    m_fixedIv.secureClear();
    m_fixedIv.append(iv, unsigned(suite.fixedIvLen));
    return prepareCipher(encrypt, key, log);
}

bool TlsSecurityParams::setTls13Keys(const TlsCipherSuite& suite, bool encrypt, const DataBuffer& key,
                                     const DataBuffer& iv, LogBase& log) {
    // Checked before anything is stored, so a refusal leaves the present keys as they were.
    // buildNonce reads all 12 bytes of the IV.
    if (!suite.isAead() || key.getSize() != unsigned(suite.keyLen) || iv.getSize() != 12) {
        log.LogError("TLS 1.3 key or IV of the wrong size.");
        return false;
    }
    m_suite = suite;
    m_tls13 = true;
    m_macSecret.secureClear();
    m_fixedIv.secureClear();
    m_fixedIv.append(iv);
    return prepareCipher(encrypt, key.getData2(), log);
}

// Reads explicitNonce only for GCM before TLS 1.3. In the other cases sequence number 1 changes
// just the last byte of the IV.
void TlsSecurityParams::buildNonce(const unsigned char* explicitNonce, unsigned char nonce[12]) const {
    if (m_suite.mode == TlsCipherSuite::kModeGcm && !m_tls13) {
        // RFC 5288: the 4-byte salt, then the explicit nonce of the record.
        memcpy(nonce, m_fixedIv.getData2(), 4);
        memcpy(nonce + 4, explicitNonce, 8);
        return;
    }
    // RFC 7905 and RFC 8446 section 5.3: the sequence number XOR the IV.
    memset(nonce, 0, 4);
    putSeq(m_seqNum, nonce + 4);
    const unsigned char* iv = m_fixedIv.getData2();
    for (int i = 0; i < 12; ++i) nonce[i] ^= iv[i];
}

// The MAC covers 13 leading bytes and the data: sequence number (8), type, version (2) and
// plaintext length (2). It must run before m_seqNum moves on, and out needs room for the digest.
bool TlsSecurityParams::recordMac(int type, int major, int minor, const unsigned char* data, unsigned n,
                                  unsigned char* out, LogBase& log) {
    DataBuffer input;
    unsigned char head[13];
    putSeq(m_seqNum, head);
    head[8] = (unsigned char)type;
    head[9] = (unsigned char)major;
    head[10] = (unsigned char)minor;
    head[11] = (unsigned char)(n >> 8);
    head[12] = (unsigned char)n;
    if (!input.append(head, 13) || !input.append(data, n)) return false;
    return Hmac::doHMAC(input.getData2(), int(input.getSize()), m_macSecret.getData2(), int(m_macSecret.getSize()),
                        m_suite.macHash, out, log);
}

// Appends one whole record to out, which may already hold earlier ones. On failure the partial
// record is cut off again and the sequence number stays.
bool TlsSecurityParams::sealRecord(int type, int major, int minor, const unsigned char* data, unsigned n,
                                   DataBuffer& out, LogBase& log) {
    if (n > kTlsMaxPlaintext) {
        log.LogError("TLS fragment larger than 16384 bytes.");
        return false;
    }
    const uint32_t start = out.getSize();
    unsigned char header[5] = {(unsigned char)type, (unsigned char)major, (unsigned char)minor, 0, 0};
    // Protected TLS 1.3 records all look like application data from outside; the real type travels
    // encrypted, so sealAead still gets it.
    if (m_active && m_tls13) header[0] = kTlsApplicationData, header[1] = 3, header[2] = 3;
    if (!out.append(header, 5)) return false;
    bool ok;
    if (!m_active)
        ok = out.append(data, n);
    else if (m_suite.isAead())
        ok = sealAead(type, data, n, header[1], header[2], out, log);
    else
        ok = sealCbcOrStream(type, major, minor, data, n, out, log);
    // The buffer may hold plaintext, so it is wiped on failure as well.
    if (m_work.getSize()) m_work.secureClear();
    if (!ok) {
        log.LogError("Failed to encrypt TLS fragment.");
        out.shorten(out.getSize() - start);
        return false;
    }
    // The length is known only after sealing. 100 bytes become 117 in TLS 1.3 (type 1, tag 16) and
    // 124 with TLS 1.2 GCM (nonce 8, tag 16). The header is looked up again because appending may
    // have moved the buffer.
    const uint32_t len = out.getSize() - start - 5;
    unsigned char* h = out.getDataAt2(start);
    h[3] = (unsigned char)(len >> 8);
    h[4] = (unsigned char)len;
    // Clear records count too. Moving on after each sealed record is what keeps AEAD nonces from
    // repeating under a key.
    ++m_seqNum;
    return true;
}

bool TlsSecurityParams::sealAead(int type, const unsigned char* data, unsigned n, int major, int minor, DataBuffer& out,
                                 LogBase& log) {
    const bool gcm = m_suite.mode == TlsCipherSuite::kModeGcm;
    unsigned char explicitNonce[8];
    // The sequence number serves as the explicit nonce, so it is unique without random bytes.
    putSeq(m_seqNum, explicitNonce);
    unsigned char nonce[12];
    buildNonce(explicitNonce, nonce);
    unsigned char aad[13];
    unsigned aadLen;
    if (m_tls13) {
        // The record is the content, its real type and the tag.
        const unsigned len = n + 1 + kTagLen;
        aad[0] = kTlsApplicationData, aad[1] = 3, aad[2] = 3, aad[3] = (unsigned char)(len >> 8),
        aad[4] = (unsigned char)len;
        aadLen = 5;
    } else {
        putSeq(m_seqNum, aad);
        aad[8] = (unsigned char)type, aad[9] = (unsigned char)major, aad[10] = (unsigned char)minor;
        // Before TLS 1.3 the authenticated length is that of the plaintext, not of the ciphertext
        // and tag.
        aad[11] = (unsigned char)(n >> 8), aad[12] = (unsigned char)n;
        aadLen = 13;
    }
    m_settings.setIV2(nonce, 12);
    m_settings.m_aad.clear();
    m_settings.m_aad.append(aad, aadLen);
    if (!out.ensureBuffer(out.getSize() + 8 + n + 1 + kTagLen + 1)) return false;
    const unsigned char innerType = (unsigned char)type;
    // Encrypted straight from the caller's bytes; the TLS 1.3 inner type
    // follows as a second piece of the same message.
    if (gcm) {
        if (!m_cipher->gcm_encrypt_setup(&m_ctx, m_settings, log)) return false;
        // The explicit nonce goes out ahead of the ciphertext, where openAead expects it.
        if (!m_tls13 && !out.append(explicitNonce, 8)) return false;
        if (!m_cipher->encryptSegment(&m_ctx, m_settings, data, n, out, log) ||
            (m_tls13 && !m_cipher->encryptSegment(&m_ctx, m_settings, &innerType, 1, out, log)) ||
            !m_cipher->gcm_encrypt_finalize(&m_ctx, m_settings, log))
            return false;
    } else {
        // ChaCha20 keeps no partial keystream block between calls: the
        // TLS 1.3 content and its type go in as one piece.
        if (m_tls13) {
            m_work.clear();
            if (!m_work.append(data, n) || !m_work.appendChar(innerType)) return false;
            data = m_work.getData2();
            n = m_work.getSize();
        }
        if (!m_cipher->_initCrypt(true, m_settings, &m_ctx, log) ||
            !m_cipher->aead_encrypt_setup(&m_ctx, m_settings, log) ||
            !m_cipher->encryptSegment(&m_ctx, m_settings, data, n, out, log) ||
            !m_cipher->aead_encrypt_finalize(&m_ctx, m_settings, log))
            return false;
    }
    // The TLS 1.3 additional data has already promised 16 bytes, and openAead cuts off exactly
    // that many.
    if (m_settings.m_tag.getSize() != kTagLen) {
        log.LogError("AEAD auth tag is not 16 bytes.");
        return false;
    }
    return out.append(m_settings.m_tag);
}

// Builds IV, data, MAC and padding in m_work and encrypts them in one call. Stream suites have
// neither IV nor padding.
bool TlsSecurityParams::sealCbcOrStream(int type, int major, int minor, const unsigned char* data, unsigned n,
                                        DataBuffer& out, LogBase& log) {
    const bool cbc = m_suite.mode == TlsCipherSuite::kModeCbc;
    const unsigned block = cbc ? m_cipher->m_blockSize : 1;
    const bool explicitIv = cbc && major == 3 && minor >= 2;
    m_work.clear();
    if (explicitIv) {
        // A random first block under a zero chaining block is the record's
        // IV (RFC 4346 section 6.2.3.2).
        unsigned char* iv = m_work.getAppendPtr(block);
        if (!iv || !LumvekRand::randomBytes(block, iv)) return false;
        m_work.addToSize(block);
        memset(m_ctx.m_chainBlock, 0, sizeof m_ctx.m_chainBlock);
    }
    unsigned char mac[kMaxMacLen];
    // The MAC is taken over the data alone, without the IV, and before padding is added.
    if (!m_work.append(data, n) || !recordMac(type, major, minor, data, n, mac, log) ||
        !m_work.append(mac, unsigned(m_suite.macLen)))
        return false;
    if (cbc) {
        // With a 16-byte block, IV 16 + data 100 + MAC 20 = 136, which leaves 8 over, so pad is 7
        // and eight bytes of value 7 bring it to 144. At least one byte is always added.
        const unsigned pad = block - 1 - (m_work.getSize() % block);
        if (!m_work.appendCharN((unsigned char)pad, pad + 1)) return false;
    }
    return m_cipher->encryptSegment(&m_ctx, m_settings, m_work.getData2(), m_work.getSize(), out, log);
}

// On success rec.content holds the plaintext. The alert is preset to 20, bad record mac, and means
// something only when false is returned.
bool TlsSecurityParams::openRecord(TlsRawRecord& rec, int& alert, LogBase& log) {
    alert = 20;
    const unsigned limit = m_tls13 ? kTlsMaxCiphertext13 : kTlsMaxCiphertext12;
    if (rec.content.getSize() > (m_active ? limit : kTlsMaxPlaintext)) {
        log.LogError("TLS record too long.");
        log.LogDataUint32("recordLen", rec.content.getSize());
        alert = 22;
        return false;
    }
    if (!m_active) {
        ++m_seqNum;
        return true;
    }
    const bool ok = m_suite.isAead() ? openAead(rec, log) : openCbcOrStream(rec, log);
    // On failure the work buffer holds unauthenticated plaintext; on success
    // only the ciphertext it was swapped with.
    if (!ok) {
        m_work.secureClear();
        return false;
    }
    m_work.clear();
    // The ciphertext limit allows for overhead, so a record can pass it and still carry too much
    // plaintext.
    if (rec.content.getSize() > kTlsMaxPlaintext) {
        log.LogError("Decrypted TLS record too long.");
        alert = 22;
        return false;
    }
    // Set only after the tag or MAC has matched; clear records returned earlier with it still
    // false.
    rec.decrypted = true;
    ++m_seqNum;
    return true;
}

bool TlsSecurityParams::openAead(TlsRawRecord& rec, LogBase& log) {
    const bool gcm = m_suite.mode == TlsCipherSuite::kModeGcm;
    const unsigned explicitLen = (gcm && !m_tls13) ? 8 : 0;
    const unsigned size = rec.content.getSize();
    // The minimum is 24 bytes for TLS 1.2 GCM, 16 for TLS 1.2 ChaCha20 and 17 for TLS 1.3, whose
    // plaintext holds at least the type. It also keeps ctLen from wrapping below zero.
    if (size < explicitLen + kTagLen + (m_tls13 ? 1 : 0)) {
        log.LogError("AEAD fragment not large enough.");
        return false;
    }
    const unsigned char* p = rec.content.getData2();
    const unsigned ctLen = size - explicitLen - kTagLen;
    unsigned char nonce[12];
    buildNonce(p, nonce);
    unsigned char aad[13];
    unsigned aadLen;
    if (m_tls13) {
        // The TLS 1.3 length is that of the whole fragment, tag included, matching what sealAead
        // computed beforehand.
        aad[0] = kTlsApplicationData, aad[1] = 3, aad[2] = 3, aad[3] = (unsigned char)(size >> 8),
        aad[4] = (unsigned char)size;
        aadLen = 5;
    } else {
        putSeq(m_seqNum, aad);
        aad[8] = (unsigned char)rec.type, aad[9] = (unsigned char)rec.major, aad[10] = (unsigned char)rec.minor;
        aad[11] = (unsigned char)(ctLen >> 8), aad[12] = (unsigned char)ctLen;
        aadLen = 13;
    }
    m_settings.setIV2(nonce, 12);
    m_settings.m_aad.clear();
    m_settings.m_aad.append(aad, aadLen);
    m_work.clear();
    bool ok;
    if (gcm) {
        ok = m_cipher->gcm_decrypt_setup(&m_ctx, m_settings, log) &&
             m_cipher->decryptSegment(&m_ctx, m_settings, p + explicitLen, ctLen, m_work, log);
        // GCM needs the tag only at the final step. Until that succeeds the plaintext in m_work is
        // unverified, so rec isn't touched before.
        m_settings.m_tag.clear();
        m_settings.m_tag.append(p + size - kTagLen, kTagLen);
        ok = ok && m_cipher->gcm_decrypt_finalize(&m_ctx, m_settings, log);
    } else {
        m_settings.m_tag.clear();
        m_settings.m_tag.append(p + size - kTagLen, kTagLen);
        ok = m_cipher->_initCrypt(false, m_settings, &m_ctx, log) &&
             m_cipher->aead_decrypt_setup(&m_ctx, m_settings, log) &&
             m_cipher->decryptSegment(&m_ctx, m_settings, p, ctLen, m_work, log) &&
             m_cipher->aead_decrypt_finalize(&m_ctx, m_settings, log);
    }
    if (!ok) {
        log.LogError("TLS record authentication failed.");
        return false;
    }
    if (m_tls13) {
        // RFC 8446 section 5.4: the real type is the last non-zero byte.
        unsigned n = m_work.getSize();
        while (n && m_work.getData2()[n - 1] == 0) --n;
        const int inner = n ? m_work.getData2()[n - 1] : 0;
        // Plaintext made only of zeros gives 0 and is refused here.
        if (inner < kTlsChangeCipherSpec || inner > kTlsApplicationData) {
            log.LogError("Invalid TLS 1.3 actual content type.");
            log.LogDataLong("actualContentType", inner);
            return false;
        }
        // Five content bytes, the type and three zeros make 9; n ends at 6, and cutting 9 - 5 = 4
        // bytes leaves the content.
        m_work.shorten(m_work.getSize() - (n - 1));
        rec.type = inner;
        rec.major = 3;
        rec.minor = 4;
    }
    rec.content.swapData(m_work);
    return true;
}

bool TlsSecurityParams::openCbcOrStream(TlsRawRecord& rec, LogBase& log) {
    const bool cbc = m_suite.mode == TlsCipherSuite::kModeCbc;
    const unsigned block = cbc ? m_cipher->m_blockSize : 1;
    const unsigned macLen = unsigned(m_suite.macLen);
    const unsigned ivLen = (cbc && rec.major == 3 && rec.minor >= 2) ? block : 0;
    const unsigned size = rec.content.getSize();
    // Public facts only: the length must hold the IV, a MAC and one padding
    // byte in whole blocks.
    const unsigned minLen = ivLen + (cbc ? ((macLen + 1 + block - 1) / block) * block : macLen);
    // With 16-byte blocks and a 20-byte MAC, 20 + 1 rounds up to 32, and an explicit IV makes the
    // minimum 48. This keeps the subtractions below from wrapping.
    if (size < minLen || size % block) {
        log.LogError("TLS record too short or not whole blocks.");
        return false;
    }
    m_work.clear();
    if (!m_cipher->decryptSegment(&m_ctx, m_settings, rec.content.getData2(), size, m_work, log)) {
        log.LogError("Failed to decrypt SSL/TLS record.");
        return false;
    }
    // The IV block was decrypted with the rest. Its plaintext is meaningless and skipped, since
    // each later CBC block needs only the ciphertext block before it.
    const unsigned char* plain = m_work.getData2() + ivLen;
    const uint32_t len = m_work.getSize() - ivLen;

    // Padding and MAC are checked without a branch or an address that
    // depends on the padding length, and fail with one answer (RFC 5246
    // section 6.2.3.2, the Lucky Thirteen analysis).
    uint32_t good = ~0u;
    uint32_t padLen = 0;
    if (cbc) {
        padLen = plain[len - 1];
        good &= maskLessOrEqual(padLen + 1 + macLen, len);
        // A padding byte can say at most 255, so this many bytes are looked at whatever the record
        // claims.
        const uint32_t scan = len - 1 < 255 ? len - 1 : 255;
        for (uint32_t i = 1; i <= scan; ++i) {
            const uint32_t inPad = maskLessOrEqual(i, padLen);
            good &= ~(inPad & ~maskEqual(plain[len - 1 - i], padLen));
        }
        // Bad padding is treated as a claim of 0, so only the length byte itself is removed and
        // the MAC is still computed.
        padLen &= good;
        padLen += 1;
    }
    // For len 128, a last byte of 7 and a 20-byte MAC, dataLen is 128 - 8 - 20 = 100 and
    // maxDataLen is 107.
    const uint32_t dataLen = len - padLen - macLen;
    const uint32_t maxDataLen = len - (cbc ? 1 : 0) - macLen;

    unsigned char computed[kMaxMacLen];
    if (!recordMac(rec.type, rec.major, rec.minor, plain, dataLen, computed, log)) return false;
    if (cbc && maxDataLen > dataLen) {
        // As many further hash blocks as a record without padding would cost.
        unsigned char dummy[_lvHash::kMaxDigestLen];
        _lvHash::doHash(plain, maxDataLen - dataLen, m_suite.macHash, dummy);
    }
    // The received MAC, gathered from every position it may start at.
    unsigned char received[kMaxMacLen] = {0};
    // Padding takes at most 256 bytes with its length byte, so dataLen is at most 255 below
    // maxDataLen and lies inside the window.
    const uint32_t windowStart = maxDataLen > 256 ? maxDataLen - 256 : 0;
    for (uint32_t pos = windowStart; pos <= maxDataLen; ++pos) {
        // All ones at the true start only, so the other positions add zeros to received.
        const uint32_t here = maskEqual(pos, dataLen);
        for (uint32_t j = 0; j < macLen; ++j) received[j] |= (unsigned char)(plain[pos + j] & here);
    }
    // A MAC mismatch is merged into the padding result, so both end in the same message.
    if (!lvConstTimeEquals(computed, received, macLen)) good = 0;
    if (!good) {
        log.LogError("Invalid MAC or block cipher padding.");
        return false;
    }
    rec.content.secureClear();
    rec.content.append(plain, dataLen);
    return true;
}

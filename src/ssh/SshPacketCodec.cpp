/*
 * Turns SSH payloads into protected binary packets and a received byte stream back into payloads.
 * The writer and the reader each hold one protection object, which keeps the cipher state, MAC key
 * and nonces of its direction, while the sequence number lives in the writer or reader and is
 * passed in. Sealing pads, then takes one of four routes: ChaCha20-Poly1305, AES-GCM,
 * encrypt-then-MAC or MAC-then-encrypt; opening mirrors them. Cipher state runs on from packet to
 * packet, so both ends must process the same packets in the same order, and keys may change only
 * between packets.
 */
#include "ssh/SshPacketCodec.h"

#include <cstring>

#include "crypto/ChaChaCore.h"
#include "crypto/ConstTime.h"
#include "crypto/Hash.h"
#include "crypto/HashWords.h"
#include "crypto/Hmac.h"
#include "crypto/LumvekRand.h"
#include "crypto/_lvCrypt.h"
#include "crypto/poly1305.h"
#include "core/LogBase.h"
#include "ssh/SshAlgorithms.h"
#include "ssh/SshWire.h"

namespace {
// Also the tag size for ChaCha20-Poly1305, since Poly1305 tags are 16 bytes as well.
constexpr unsigned kGcmTagLen = 16;
// The writer pads with at least this much and the reader rejects less.
constexpr unsigned kMinPadding = 4;
}  // namespace

// ---- SshPacketProtection ----

SshPacketProtection::SshPacketProtection() : m_cipher(&sshalg::noCipher()), m_mac(nullptr) {
    memset(m_counter, 0, sizeof m_counter);
    memset(m_nonce, 0, sizeof m_nonce);
    memset(m_chachaKeys, 0, sizeof m_chachaKeys);
    m_macKey.setSecure(true);
    m_scratch.setSecure(true);
}

SshPacketProtection::~SshPacketProtection() { wipe(); }

// Clears the state of every cipher kind, not just the current one, so setKeys starts from nothing.
// Dropping m_engine matters beyond the key bytes: crypt takes a null engine to mean that there is
// nothing to transform.
void SshPacketProtection::wipe() {
    AesCore::wipe(m_aes);
    lvhash::secureZero(m_counter, sizeof m_counter);
    lvhash::secureZero(m_nonce, sizeof m_nonce);
    lvhash::secureZero(m_chachaKeys, sizeof m_chachaKeys);
    m_macKey.secureClear();
    m_scratch.secureClear();
    m_gcmSettings.m_key.secureClear();
    m_gcmCtx.resetContext();
    m_gcm.reset();
    m_engineSettings.m_key.secureClear();
    m_engineSettings.m_iv.secureClear();
    m_engineCtx.resetContext();
    m_engine.reset();
}

// The old keys are wiped before the new ones are checked, so a failed call does not leave the
// previous protection in force. The cipher and MAC descriptions are kept as pointers, not copied,
// and must outlive their use here.
bool SshPacketProtection::setKeys(const SshDirectionKeys& keys, bool encrypt, LogBase& log) {
    wipe();
    m_encrypt = encrypt;
    m_cipher = keys.cipher ? keys.cipher : &sshalg::noCipher();
    m_mac = keys.mac;
    // Longer material is accepted and only its leading bytes are used.
    if (keys.key.getSize() < m_cipher->keyLen || keys.iv.getSize() < m_cipher->ivLen ||
        (m_mac && keys.macKey.getSize() < m_mac->keyLen)) {
        log.LogError("SSH key material too short for the negotiated algorithms.");
        return false;
    }
    if (m_mac && !m_macKey.append(keys.macKey.getData2(), m_mac->keyLen)) return false;
    switch (m_cipher->kind) {
        case SshCipherKind::kNone: return true;
        case SshCipherKind::kAesCtr:
            // The fixed size here, like the 12 and 64 bytes copied below, relies on the cipher's
            // own ivLen or keyLen being at least that large, because the check above compares
            // against those fields only.
            memcpy(m_counter, keys.iv.getData2(), 16);
            return AesCore::expandKey(keys.key.getData2(), m_cipher->keyLen, m_aes);
        case SshCipherKind::kAesGcm: {
            memcpy(m_nonce, keys.iv.getData2(), 12);
            m_gcm.reset(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
            if (!m_gcm) return false;
            m_gcmSettings.m_cipherMode = _lvSymSettings::kModeGcm;
            m_gcmSettings.setKeyLength(int(m_cipher->keyLen * 8), _lvCrypt::kAes);
            m_gcmSettings.m_key.setSecure(true);
            m_gcmSettings.m_key.append(keys.key.getData2(), m_cipher->keyLen);
            return m_gcm->_initCrypt(encrypt, m_gcmSettings, &m_gcmCtx, log);
        }
        case SshCipherKind::kChaChaPoly: memcpy(m_chachaKeys, keys.key.getData2(), 64); return true;
        case SshCipherKind::kBlockCbc:
        case SshCipherKind::kArcfour: {
            m_engine.reset(_lvCrypt::createNewCrypt(m_cipher->engine));
            if (!m_engine) return false;
            m_engineSettings.m_cipherMode = _lvSymSettings::kModeCbc;
            m_engineSettings.setKeyLength(int(m_cipher->keyLen * 8), m_cipher->engine);
            m_engineSettings.m_key.setSecure(true);
            m_engineSettings.m_key.append(keys.key.getData2(), m_cipher->keyLen);
            // RFC 4345: the first 1536 bytes of the arcfour keystream are
            // dropped.
            m_engineSettings.m_rc4Drop1536 = m_cipher->kind == SshCipherKind::kArcfour;
            // A cipher without an IV skips this and starts from the key alone.
            if (m_cipher->ivLen) {
                m_engineSettings.setIV2(keys.iv.getData2(), m_cipher->ivLen);
                m_engineCtx.loadInitialIv(int(m_cipher->ivLen), m_engineSettings);
            }
            return m_engine->_initCrypt(encrypt, m_engineSettings, &m_engineCtx, log);
        }
    }
    return false;
}

// Eight is the floor that RFC 4253 sets for padding alignment, so a cipher with a block size of 1
// still gives packets in multiples of 8.
unsigned SshPacketProtection::blockSize() const { return m_cipher->blockSize < 8 ? 8 : m_cipher->blockSize; }

bool SshPacketProtection::isAead() const {
    return m_cipher->kind == SshCipherKind::kAesGcm || m_cipher->kind == SshCipherKind::kChaChaPoly;
}

bool SshPacketProtection::isChaCha() const { return m_cipher->kind == SshCipherKind::kChaChaPoly; }

bool SshPacketProtection::lengthOutsideBlocks() const { return isAead() || (m_mac && m_mac->encryptThenMac); }

// An AEAD cipher brings its own tag, so it takes precedence over a MAC that was set alongside it.
// Zero means that nothing follows the packet.
unsigned SshPacketProtection::tagLen() const { return isAead() ? kGcmTagLen : m_mac ? m_mac->macLen : 0; }

// CTR is its own inverse, so m_encrypt matters only for the engine ciphers. With no cipher the
// data stays as it is and the call succeeds.
bool SshPacketProtection::crypt(unsigned char* data, unsigned n, LogBase& log) {
    if (m_cipher->kind == SshCipherKind::kAesCtr) {
        // Counts whole 16-byte blocks: a remainder would stay untransformed, which is why the
        // callers pass lengths already aligned to blockSize.
        AesCore::ctr128(m_aes, m_counter, data, data, n / 16);
        return true;
    }
    if (!m_engine || n == 0) return true;
    m_scratch.clear();
    const bool ok = m_encrypt ? m_engine->encryptSegment(&m_engineCtx, m_engineSettings, data, n, m_scratch, log)
                              : m_engine->decryptSegment(&m_engineCtx, m_engineSettings, data, n, m_scratch, log);
    // The result is copied back over the input, so it must have exactly the input's length; a
    // shorter one would make the copy read past the scratch data.
    if (!ok || m_scratch.getSize() != n) {
        m_scratch.secureClear();
        log.LogError("Size of encrypted data changed!");
        return false;
    }
    memcpy(data, m_scratch.getData2(), n);
    m_scratch.secureClear();
    return true;
}

// Needs a MAC to be set, as m_mac is dereferenced. The callers give out room for the largest
// digest and then use only the first tagLen bytes, which also serves truncated MACs.
bool SshPacketProtection::mac(uint32_t seq, const unsigned char* data, unsigned n, unsigned char* out, LogBase& log) {
    m_scratch.clear();
    if (!m_scratch.appendUint32_be(seq) || !m_scratch.append(data, n)) return false;
    const bool ok = Hmac::doHMAC(m_scratch.getData2(), int(m_scratch.getSize()), m_macKey.getData2(),
                                 int(m_macKey.getSize()), m_mac->hashId, out, log);
    m_scratch.secureClear();
    return ok;
}

// The carry moves left only when a byte wraps: a tail of 00 FF becomes 01 00, and 01 00 becomes 01
// 01. The first four bytes are never touched and stay as the key exchange gave them.
void SshPacketProtection::stepGcmNonce() {
    // RFC 5647 section 7.1: the last 8 bytes count packets, big-endian.
    for (int i = 11; i >= 4; --i)
        if (++m_nonce[i] != 0) break;
}

bool SshPacketProtection::gcmSeal(const unsigned char* aad4, const unsigned char* in, unsigned n, DataBuffer& out,
                                  LogBase& log) {
    m_gcmSettings.setIV2(m_nonce, 12);
    m_gcmSettings.m_aad.clear();
    m_gcmSettings.m_aad.append(aad4, 4);
    const bool ok = m_gcm->gcm_encrypt_setup(&m_gcmCtx, m_gcmSettings, log) &&
                    m_gcm->encryptSegment(&m_gcmCtx, m_gcmSettings, in, n, out, log) &&
                    m_gcm->gcm_encrypt_finalize(&m_gcmCtx, m_gcmSettings, log) &&
                    m_gcmSettings.m_tag.getSize() == kGcmTagLen && out.append(m_gcmSettings.m_tag);
    // Steps even after a failure, so a nonce that may have been used is not used again under the
    // same key.
    stepGcmNonce();
    return ok;
}

// Plaintext reaches out before the finalize step has judged the tag, so out may be used only when
// this returns true. The reader keeps to that by decrypting into m_work and leaving on failure
// before it looks there.
bool SshPacketProtection::gcmOpen(const unsigned char* aad4, const unsigned char* in, unsigned n,
                                  const unsigned char* tag, DataBuffer& out, LogBase& log) {
    m_gcmSettings.setIV2(m_nonce, 12);
    m_gcmSettings.m_aad.clear();
    m_gcmSettings.m_aad.append(aad4, 4);
    bool ok = m_gcm->gcm_decrypt_setup(&m_gcmCtx, m_gcmSettings, log) &&
              m_gcm->decryptSegment(&m_gcmCtx, m_gcmSettings, in, n, out, log);
    m_gcmSettings.m_tag.clear();
    m_gcmSettings.m_tag.append(tag, kGcmTagLen);
    ok = ok && m_gcm->gcm_decrypt_finalize(&m_gcmCtx, m_gcmSettings, log);
    stepGcmNonce();
    return ok;
}

namespace {

// The state for one packet: OpenSSH's layout is a 64-bit counter and a
// 64-bit nonce, which the 96-bit nonce form gives with its first four bytes
// zero (a packet never needs 2^32 blocks).
void chachaState(uint32_t state[16], const unsigned char* key, uint32_t seq, uint32_t counter) {
    unsigned char nonce[12] = {0};
    // The sequence number fills the last four bytes, the low half of the 64-bit nonce; its high
    // half stays zero.
    sshPutU32(nonce + 8, seq);
    ChaChaCore::keySetup(state, key, 32);
    ChaChaCore::ivSetup(state, nonce, counter);
}

// The Poly1305 key: the first 32 bytes of the main key's block 0.
void chachaPolyKey(const unsigned char* mainKey, uint32_t seq, unsigned char polyKey[32]) {
    uint32_t state[16];
    unsigned char block[64];
    // Block 0 under the main key is spent on the Poly1305 key alone. The packet body therefore
    // starts at block 1; sharing block 0 would tie the body's keystream to the authentication key.
    chachaState(state, mainKey, seq, 0);
    ChaChaCore::block(state, block);
    memcpy(polyKey, block, 32);
    lvhash::secureZero(block, sizeof block);
    lvhash::secureZero(state, sizeof state);
}

}  // namespace

// XOR with the keystream both encrypts and decrypts, so the writer and the reader share this.
// Counter 0 does not collide with the Poly1305 key block because the key half is different.
void SshPacketProtection::chachaLength(uint32_t seq, const unsigned char in[4], unsigned char out[4]) {
    uint32_t state[16];
    chachaState(state, m_chachaKeys + 32, seq, 0);
    ChaChaCore::xorKeystream(state, in, out, 4);
    lvhash::secureZero(state, sizeof state);
}

// The packet includes its 4-byte length field, so n must be at least 4. The tag is computed last
// because it covers the ciphertext, the encrypted length included.
bool SshPacketProtection::chachaSeal(uint32_t seq, const unsigned char* packet, unsigned n, DataBuffer& out) {
    unsigned char* dst = out.getAppendPtr(n + kGcmTagLen);
    if (!dst) return false;
    chachaLength(seq, packet, dst);
    uint32_t state[16];
    chachaState(state, m_chachaKeys, seq, 1);
    ChaChaCore::xorKeystream(state, packet + 4, dst + 4, n - 4);
    lvhash::secureZero(state, sizeof state);
    unsigned char polyKey[32];
    chachaPolyKey(m_chachaKeys, seq, polyKey);
    _lvPoly1305 mac;
    const bool ok = mac.poly1305_init(polyKey) && mac.poly1305_update(dst, n) && mac.poly1305_final(dst + n);
    lvhash::secureZero(polyKey, sizeof polyKey);
    out.addToSize(n + kGcmTagLen);
    return ok;
}

// Takes the length field still encrypted, as the tag covers it in that form. The output leaves it
// out and begins with the padding length byte.
bool SshPacketProtection::chachaOpen(uint32_t seq, const unsigned char* packet, unsigned n, const unsigned char* tag,
                                     DataBuffer& out) {
    unsigned char polyKey[32], expected[16];
    chachaPolyKey(m_chachaKeys, seq, polyKey);
    _lvPoly1305 mac;
    bool ok = mac.poly1305_init(polyKey) && mac.poly1305_update(packet, n) && mac.poly1305_final(expected);
    lvhash::secureZero(polyKey, sizeof polyKey);
    // Nothing is decrypted before the tag is checked.
    if (!ok || !lvConstTimeEquals(expected, tag, 16)) return false;
    unsigned char* dst = out.getAppendPtr(n - 4);
    if (!dst) return false;
    uint32_t state[16];
    chachaState(state, m_chachaKeys, seq, 1);
    ChaChaCore::xorKeystream(state, packet + 4, dst, n - 4);
    lvhash::secureZero(state, sizeof state);
    out.addToSize(n - 4);
    return true;
}

// ---- SshPacketWriter ----

bool SshPacketWriter::seal(const DataBuffer& payload, DataBuffer& wire, LogBase& log) {
    const unsigned bs = m_prot.blockSize();
    const bool clearLen = m_prot.lengthOutsideBlocks();
    const unsigned n = payload.getSize();
    // The margin leaves room for the length field, the padding length byte and the padding, and
    // the bound keeps the sums below far from overflow.
    if (n > kSshMaxPacket - 64) {
        log.LogError("SSH payload too large to send.");
        return false;
    }
    // RFC 4253 section 6: the padded part is a multiple of the block size
    // (without the length field when that travels in the clear), with at
    // least four bytes of random padding.
    unsigned pad = bs - ((clearLen ? 1 + n : 5 + n) % bs);
    if (pad < kMinPadding) pad += bs;
    const uint32_t packetLen = 1 + n + pad;
    m_work.clear();
    m_work.setSecure(true);
    if (!m_work.appendUint32_be(packetLen) || !m_work.appendChar((unsigned char)pad) || !m_work.append(payload))
        return false;
    unsigned char* padBytes = m_work.getAppendPtr(pad);
    if (!padBytes || !LumvekRand::randomBytes(pad, padBytes)) return false;
    m_work.addToSize(pad);
    unsigned char* p = m_work.getData2();
    const unsigned total = 4 + packetLen;
    unsigned char tag[_lvHash::kMaxDigestLen];
    bool ok = true;
    if (m_prot.isChaCha()) {
        ok = m_prot.chachaSeal(m_seq, p, total, wire);
    } else if (m_prot.isAead()) {
        // The length goes out in the clear and is authenticated as additional data.
        ok = wire.append(p, 4) && m_prot.gcmSeal(p, p + 4, packetLen, wire, log);
    } else if (clearLen) {
        // The body is encrypted in place first, so the MAC covers the clear length and the
        // ciphertext.
        ok = m_prot.crypt(p + 4, packetLen, log) && m_prot.mac(m_seq, p, total, tag, log) && wire.append(p, total) &&
             wire.append(tag, m_prot.tagLen());
    } else {
        const unsigned macLen = m_prot.tagLen();
        // Here the MAC covers the plaintext, so it has to be computed before crypt overwrites the
        // same bytes.
        ok = (macLen == 0 || m_prot.mac(m_seq, p, total, tag, log));
        ok = ok && m_prot.crypt(p, total, log) && wire.append(p, total) && wire.append(tag, macLen);
    }
    m_work.secureClear();
    // Runs on across key changes, since setKeys restarts only the traffic counts, and wraps to 0
    // after 4294967295. It feeds the MACs and the ChaCha20 nonce, so both ends must stay in step.
    ++m_seq;
    m_bytes += total;
    ++m_packets;
    return ok;
}

// ---- SshPacketReader ----

void SshPacketReader::reset() {
    SshDirectionKeys none;
    LogNull quiet;
    m_haveHeader = false;
    // Default keys carry no cipher and no MAC, which returns the protection to the plain state.
    m_prot.setKeys(none, false, quiet);
    m_pending.secureClear();
    m_work.secureClear();
    m_seq = 0;
    m_bytes = m_packets = 0;
    m_packetLen = 0;
    m_fault = kNoFault;
}

bool SshPacketReader::setKeys(const SshDirectionKeys& keys, LogBase& log) {
    // Once a header is taken, its first block may already have been decrypted under the old keys
    // and the rest could not be finished under new ones. Bytes in m_pending that belong to a later
    // packet are still untouched and will be read with the new keys.
    if (m_haveHeader) {
        log.LogError("New SSH keys in the middle of a packet.");
        return false;
    }
    m_bytes = m_packets = 0;
    return m_prot.setKeys(keys, false, log);
}

// The least that must arrive before the length can be read: a whole block when the length is
// encrypted with the body, as a block cannot be decrypted in part.
unsigned SshPacketReader::headerSize() const { return m_prot.lengthOutsideBlocks() ? 4 : m_prot.blockSize(); }

// The stored fault makes each later next call fail at once; only reset clears it.
SshPacketReader::Result SshPacketReader::fail(Fault f, const char* why, LogBase& log) {
    m_fault = f;
    log.LogError(why);
    return kFailed;
}

// Works in two stages, header then body, and can be called again after each feed. With 16-byte
// blocks and a 32-byte MAC, 10 pending bytes give a need of 6; once the header shows a length of
// 28, the total is 64 and the need becomes 48. One call yields at most one packet, so further
// packets may still be waiting in m_pending.
SshPacketReader::Result SshPacketReader::next(DataBuffer& payload, unsigned& need, LogBase& log) {
    need = 0;
    if (m_fault != kNoFault) return kFailed;
    const unsigned hs = headerSize();
    const unsigned bs = m_prot.blockSize();
    const bool clearLen = m_prot.lengthOutsideBlocks();
    if (!m_haveHeader) {
        if (m_pending.getSize() < hs) {
            need = hs - m_pending.getSize();
            return kNeedMore;
        }
        // Decrypts the first block in place, which also advances the cipher state. m_haveHeader
        // keeps a later call from doing it a second time.
        if (!clearLen && !m_prot.crypt(m_pending.getData2(), hs, log))
            return fail(kBadLength, "Failed to decrypt the SSH packet length.", log);
        unsigned char lenBytes[4];
        // The encrypted length stays as it came: the tag covers it.
        if (m_prot.isChaCha())
            m_prot.chachaLength(m_seq, m_pending.getData2(), lenBytes);
        else
            memcpy(lenBytes, m_pending.getData2(), 4);
        const uint32_t len = sshGetU32(lenBytes);
        // Tested before any arithmetic on the length, since a value near 2^32 would wrap in len +
        // 4 and in the total below.
        if (len > kSshMaxPacketLength) {
            log.LogDataHex("packetLen", lenBytes, 4);
            return fail(kBadLength, "Invalid packet length", log);
        }
        // The smallest length is the padding length byte plus four bytes of padding. With 16-byte
        // blocks, 28 passes when the length is encrypted with the body (28 + 4 = 32), while a
        // length outside the blocks must itself be a multiple, such as 32.
        if (len < 1 + kMinPadding || (clearLen ? len : len + 4) % bs != 0) {
            log.LogDataUint32("packetLength", len);
            return fail(kBadLength, "SSH packet length is not a whole number of cipher blocks.", log);
        }
        m_packetLen = len;
        m_haveHeader = true;
    }
    const unsigned tagLen = m_prot.tagLen();
    const unsigned total = 4 + m_packetLen + tagLen;
    if (m_pending.getSize() < total) {
        need = total - m_pending.getSize();
        return kNeedMore;
    }
    unsigned char* p = m_pending.getData2();
    const unsigned char* body;
    unsigned char mac[_lvHash::kMaxDigestLen];
    if (m_prot.isChaCha()) {
        m_work.clear();
        m_work.setSecure(true);
        if (!m_prot.chachaOpen(m_seq, p, 4 + m_packetLen, p + 4 + m_packetLen, m_work))
            return fail(kBadMac, "SSH packet failed authentication (bad Poly1305 tag).", log);
        body = m_work.getData2();
    } else if (m_prot.isAead()) {
        m_work.clear();
        m_work.setSecure(true);
        if (!m_prot.gcmOpen(p, p + 4, m_packetLen, p + 4 + m_packetLen, m_work, log))
            return fail(kBadMac, "SSH packet failed authentication (bad GCM tag).", log);
        body = m_work.getData2();
    } else if (clearLen) {
        // Encrypt-then-MAC: nothing is decrypted before the MAC is checked.
        if (!m_prot.mac(m_seq, p, 4 + m_packetLen, mac, log) || !lvConstTimeEquals(mac, p + 4 + m_packetLen, tagLen))
            return fail(kBadMac, "MAC is invalid.", log);
        if (!m_prot.crypt(p + 4, m_packetLen, log)) return fail(kBadLength, "Failed to decrypt.", log);
        body = p + 4;
    } else {
        // The first block was decrypted with the header, so only the rest is left. The subtraction
        // cannot go below zero: length plus 4 is a nonzero multiple of the block size, which
        // equals hs here. It may be zero for a packet of one block.
        if (!m_prot.crypt(p + hs, 4 + m_packetLen - hs, log)) return fail(kBadLength, "Failed to decrypt.", log);
        if (tagLen &&
            (!m_prot.mac(m_seq, p, 4 + m_packetLen, mac, log) || !lvConstTimeEquals(mac, p + 4 + m_packetLen, tagLen)))
            return fail(kBadMac, "MAC is invalid.", log);
        body = p + 4;
    }
    const unsigned padLen = body[0];
    // Leaves at least one payload byte: with a length of 28, padding of 26 passes and 27 is
    // refused. It also keeps the payload size below from wrapping.
    if (padLen < kMinPadding || padLen + 1 >= m_packetLen)
        return fail(kBadPadding, "SSH packet has a bad padding length.", log);
    payload.clear();
    // For a length of 28 and padding of 7 this copies 20 bytes. The copy must come before the two
    // buffers are cleared or shifted, because body points into one of them.
    if (!payload.append(body + 1, m_packetLen - 1 - padLen)) return fail(kBadLength, "Out of memory.", log);
    m_work.secureClear();
    m_pending.removeHead(total);
    m_haveHeader = false;
    // Advances only when a packet is complete, so repeated calls that ask for more bytes keep
    // using the same number.
    ++m_seq;
    ++m_packets;
    m_bytes += total;
    return kPacket;
}

#include "ssh/SshKeyExchange.h"

#include <cstring>

#include "crypto/Hash.h"
#include "crypto/HashWords.h"
#include "crypto/LumvekRand.h"
#include "crypto/prng.h"
#include "core/LogBase.h"
#include "pubkey/Curve25519.h"
#include "ssh/SshWire.h"

namespace {

class SystemRandom : public _lvPrng {
public:
    bool prng_read(unsigned int n, DataBuffer& out, LogBase& log) override {
        return LumvekRand::randomBytes2(n, out, log);
    }
};

const char* curveName(int bits) { return bits == 384 ? "secp384r1" : bits == 521 ? "secp521r1" : "secp256r1"; }

// The significant bits of a big-endian magnitude.
unsigned bitLength(const DataBuffer& be) {
    const unsigned char* p = be.getData2();
    unsigned n = be.getSize();
    while (n && *p == 0) {
        ++p;
        --n;
    }
    if (n == 0) return 0;
    unsigned bits = (n - 1) * 8;
    for (unsigned char top = *p; top; top >>= 1) ++bits;
    return bits;
}

}  // namespace

SshKeyExchange::SshKeyExchange(const SshKexInfo& kex, const SshKexSizes& sizes, bool oldGexRequest)
    : m_kex(kex), m_sizes(sizes), m_oldGexRequest(oldGexRequest), m_hashId(sshalg::kexHashId(kex.kexHashAlg)) {
    // A group below the floor is refused, so none is asked for.
    if (isGroupExchange() && m_sizes.pbits < kGexFloor) m_sizes.pbits = kGexFloor;
    memset(m_x25519Private, 0, sizeof m_x25519Private);
    m_sharedMpint.setSecure(true);
}

SshKeyExchange::~SshKeyExchange() { wipe(); }

void SshKeyExchange::wipe() {
    lvhash::secureZero(m_x25519Private, sizeof m_x25519Private);
    m_sharedMpint.secureClear();
    m_ecc.clear();
    m_dh.m_x.secureClear();
    m_dh.m_K.secureClear();
}

SshKexSizes SshKeyExchange::calcKeyExchangeNumBits(int outCipherId, int kexHashAlg) {
    // The exponent matches the strength of the cipher it keys.
    unsigned numBits;
    switch (outCipherId) {
        case sshcipher::kAes256Cbc:
        case sshcipher::kTwofish256Cbc:
        case sshcipher::kArcfour256:
        case sshcipher::kAes256Ctr:
        case sshcipher::kAes256Gcm: numBits = 256; break;
        case sshcipher::kTripleDesCbc: numBits = 192; break;
        case sshcipher::kChaCha20Poly1305: numBits = 512; break;
        default: numBits = 128; break;
    }
    if (kexHashAlg == sshkexhash::kSha1) return {numBits < 160 ? numBits : 160u, numBits < 161 ? 1024u : 2048u};
    if (kexHashAlg == sshkexhash::kSha384 && numBits > 384) return {384, 16384};
    if (kexHashAlg == sshkexhash::kSha256 && outCipherId == sshcipher::kChaCha20Poly1305) return {256, 4096};
    return {numBits, 512u << ((numBits - 1) / 64)};
}

void SshKeyExchange::logMethod(LogBase& log) const {
    if (log.m_verboseLogging) {
        const char* group = "Using GEX Group.";
        switch (m_kex.kind) {
            case SshKexKind::kCurve25519: group = "Using Curve25519."; break;
            case SshKexKind::kEcdh: group = "Using ECDH."; break;
            case SshKexKind::kDhGroupExchange: break;
            case SshKexKind::kDhGroup:
                group = m_kex.group == 2        ? "Using Oakley Group 2."
                        : m_kex.group == 16     ? "Using Oakley Group 16 with SHA512."
                        : m_kex.group == 18     ? "Using Oakley Group 18 with SHA512."
                        : m_kex.kexHashAlg == 1 ? "Using Oakley Group 14."
                                                : "Using Oakley Group 14 with SHA256.";
                break;
        }
        log.LogInfo(group);
    }
    log.LogInfo(m_kex.kexHashAlg == 1   ? "Using SHA-1 for Key Exchange Hash"
                : m_kex.kexHashAlg == 3 ? "Using SHA384 for Key Exchange Hash"
                : m_kex.kexHashAlg == 4 ? "Using SHA512 for Key Exchange Hash"
                                        : "Using SHA256 for Key Exchange Hash");
}

bool SshKeyExchange::makeDhPublic(LogBase& log) {
    if (m_sizes.numBits < 1 || m_sizes.numBits > 10000) {
        log.LogError("Invalid number of bits for e.");
        log.LogDataUint32("numBits", m_sizes.numBits);
        return false;
    }
    if (!m_dh.create_E(int(8 * m_sizes.numBits), log)) return false;
    m_clientPublic.clear();
    return m_clientPublic.append(m_dh.m_e);
}

bool SshKeyExchange::makeInit(DataBuffer& payload, LogBase& log) {
    m_clientPublic.clear();
    payload.clear();
    switch (m_kex.kind) {
        case SshKexKind::kCurve25519: {
            unsigned char random[32], pub[32];
            if (!LumvekRand::randomBytes(32, random) ||
                !_lvCurve25519b::genKeyAgreePair(random, pub, m_x25519Private, log)) {
                lvhash::secureZero(random, sizeof random);
                return false;
            }
            lvhash::secureZero(random, sizeof random);
            m_clientPublic.append(pub, 32);
            break;
        }
        case SshKexKind::kEcdh: {
            SystemRandom rng;
            if (!m_ecc.generateNewKey(StringBuffer(curveName(m_kex.group)), rng, log) ||
                !m_ecc.exportEccPoint(m_clientPublic, log))
                return false;
            break;
        }
        case SshKexKind::kDhGroup:
            if (!m_dh.useOakleyGroup(m_kex.group, log) || !makeDhPublic(log)) return false;
            break;
        case SshKexKind::kDhGroupExchange: {
            // RFC 4419: the new request gives a range, the old one only n.
            if (m_sizes.pbits < kGexMin || m_sizes.pbits > kGexMax) {
                log.LogError("group bit size is out of range.");
                log.LogDataUint32("pbits", m_sizes.pbits);
                return false;
            }
            SshMessage req(m_oldGexRequest ? sshmsg::kKexDhGexRequestOld : sshmsg::kKexDhGexRequest);
            if (m_oldGexRequest)
                req.u32(m_sizes.pbits);
            else
                req.u32(kGexMin).u32(m_sizes.pbits).u32(kGexMax);
            return req.ok() && payload.append(req.payload());
        }
    }
    SshMessage msg(sshmsg::kKexDhInit);
    if (usesDh())
        msg.mpint(m_clientPublic);
    else
        msg.string(m_clientPublic);
    return msg.ok() && payload.append(msg.payload());
}

bool SshKeyExchange::processGroup(const DataBuffer& group, DataBuffer& init, LogBase& log) {
    SshMessageReader r(group);
    unsigned char type = 0;
    DataBuffer p, g;
    r.byte(type) && r.mpint(p) && r.mpint(g);
    if (!r.ok() || type != sshmsg::kKexDhGexGroup) {
        log.LogError("Failed to parse KEX_DH_GEX_GROUP.");
        return false;
    }
    // The Part takes the group as it comes; a small or unasked-for group
    // would weaken every key of the connection.
    const unsigned bits = bitLength(p);
    if (bits < kGexFloor || bits > kGexMax) {
        log.LogError("The server's group exchange group has a size that was not asked for.");
        log.LogDataUint32("groupBits", bits);
        return false;
    }
    if (!m_dh.replacePG(p, g, log) || !makeDhPublic(log)) return false;
    log.LogInfo("Received GEX Group.");
    SshMessage msg(sshmsg::kKexDhGexInit);
    msg.mpint(m_clientPublic);
    init.clear();
    return msg.ok() && init.append(msg.payload());
}

bool SshKeyExchange::processReply(const DataBuffer& reply, const SshHashContext& hc, LogBase& log) {
    LogContextExitor ctx(log, "kexReply");
    SshMessageReader r(reply);
    unsigned char type = 0;
    DataBuffer serverPublic;
    r.byte(type) && r.string(m_hostKey);
    if (usesDh())
        r.mpint(serverPublic);
    else
        r.string(serverPublic);
    r.string(m_signature);
    if (!r.ok() || type != replyType()) {
        log.LogError("Malformed key exchange reply.");
        return false;
    }
    DataBuffer shared;
    shared.setSecure(true);
    switch (m_kex.kind) {
        case SshKexKind::kCurve25519: {
            unsigned char k[32];
            if (serverPublic.getSize() != 32) {
                log.LogError("The server's X25519 key is not 32 bytes.");
                return false;
            }
            if (!_lvCurve25519b::genSharedSecret(m_x25519Private, serverPublic.getData2(), k, log)) return false;
            // RFC 8731 section 3.1: the X25519 output read as a big-endian
            // number.
            shared.append(k, 32);
            lvhash::secureZero(k, sizeof k);
            break;
        }
        case SshKexKind::kEcdh: {
            _lvEccKey peer;
            if (!peer.loadEccPublicRaw(serverPublic, log) || peer.get_ModulusBitLen() != unsigned(m_kex.group) ||
                !m_ecc.sharedSecret(peer, shared, log)) {
                log.LogError("Invalid ECDH public key from the server.");
                return false;
            }
            break;
        }
        case SshKexKind::kDhGroup:
        case SshKexKind::kDhGroupExchange:
            if (!m_dh.find_K(serverPublic, log)) return false;
            shared.append(m_dh.m_K);
            break;
    }
    wipe();
    m_sharedMpint.clear();
    if (!sshblob::appendMpint(m_sharedMpint, shared.getData2(), shared.getSize())) return false;
    shared.secureClear();

    // RFC 4253 section 8 (and its ECDH and group-exchange forms):
    // H = HASH(V_C || V_S || I_C || I_S || K_S || [min || n || max || p ||
    // g] || Q_C or e || Q_S or f || K).
    _lvHashStream h;
    if (!h.begin(m_hashId)) return false;
    DataBuffer head;
    sshblob::appendString(head, hc.clientIdent->getString(), hc.clientIdent->getSize());
    sshblob::appendString(head, hc.serverIdent->getString(), hc.serverIdent->getSize());
    sshblob::appendString(head, hc.clientKexInit->getData2(), hc.clientKexInit->getSize());
    sshblob::appendString(head, hc.serverKexInit->getData2(), hc.serverKexInit->getSize());
    sshblob::appendString(head, m_hostKey.getData2(), m_hostKey.getSize());
    if (isGroupExchange()) {
        if (!m_oldGexRequest) head.appendUint32_be(kGexMin);
        head.appendUint32_be(m_sizes.pbits);
        if (!m_oldGexRequest) head.appendUint32_be(kGexMax);
        sshblob::appendMpint(head, m_dh.m_p.getData2(), m_dh.m_p.getSize());
        sshblob::appendMpint(head, m_dh.m_g.getData2(), m_dh.m_g.getSize());
    }
    if (usesDh()) {
        sshblob::appendMpint(head, m_clientPublic.getData2(), m_clientPublic.getSize());
        sshblob::appendMpint(head, serverPublic.getData2(), serverPublic.getSize());
    } else {
        sshblob::appendString(head, m_clientPublic.getData2(), m_clientPublic.getSize());
        sshblob::appendString(head, serverPublic.getData2(), serverPublic.getSize());
    }
    h.update(head.getData2(), head.getSize());
    h.update(m_sharedMpint.getData2(), m_sharedMpint.getSize());
    unsigned char digest[_lvHash::kMaxDigestLen];
    if (!h.finish(digest)) return false;
    m_hash.clear();
    return m_hash.append(digest, _lvHash::hashLen(m_hashId));
}

bool SshKeyExchange::derive(const DataBuffer& sessionId, char letter, unsigned n, DataBuffer& out, LogBase& log) {
    // RFC 4253 section 7.2: K1 = HASH(K || H || X || session_id), then
    // K(i+1) = HASH(K || H || K1 || ... || Ki) until there is enough.
    out.clear();
    out.setSecure(true);
    unsigned char digest[_lvHash::kMaxDigestLen];
    while (out.getSize() < n) {
        _lvHashStream h;
        if (!h.begin(m_hashId)) return false;
        h.update(m_sharedMpint.getData2(), m_sharedMpint.getSize());
        h.update(m_hash.getData2(), m_hash.getSize());
        if (out.empty()) {
            h.update(&letter, 1);
            h.update(sessionId.getData2(), sessionId.getSize());
        } else {
            h.update(out.getData2(), out.getSize());
        }
        if (!h.finish(digest) || !out.append(digest, _lvHash::hashLen(m_hashId))) {
            log.LogError("Key derivation failed.");
            return false;
        }
    }
    lvhash::secureZero(digest, sizeof digest);
    out.shorten(out.getSize() - n);
    return true;
}

bool SshKeyExchange::deriveKeys(const DataBuffer& sessionId, const SshNegotiated& alg, bool hmacBug,
                                SshDirectionKeys& c2s, SshDirectionKeys& s2c, LogBase& log) {
    c2s.cipher = alg.cipherC2S;
    c2s.mac = alg.macC2S;
    s2c.cipher = alg.cipherS2C;
    s2c.mac = alg.macS2C;
    // The "none" cipher still derives 16-byte keys and IVs (unused).
    const auto ivLen = [](const SshCipherInfo* c) { return c ? c->ivLen : 16u; };
    const auto keyLen = [](const SshCipherInfo* c) { return c ? c->keyLen : 16u; };
    const auto macKeyLen = [hmacBug](const SshMacInfo* m) { return !m ? 0u : hmacBug && m->id == 1 ? 16u : m->keyLen; };
    bool ok = derive(sessionId, 'A', ivLen(c2s.cipher), c2s.iv, log) &&
              derive(sessionId, 'B', ivLen(s2c.cipher), s2c.iv, log) &&
              derive(sessionId, 'C', keyLen(c2s.cipher), c2s.key, log) &&
              derive(sessionId, 'D', keyLen(s2c.cipher), s2c.key, log) &&
              derive(sessionId, 'E', macKeyLen(c2s.mac), c2s.macKey, log) &&
              derive(sessionId, 'F', macKeyLen(s2c.mac), s2c.macKey, log);
    // A short buggy key is zero-padded to the HMAC's length, which the
    // HMAC does anyway.
    for (SshDirectionKeys* k : {&c2s, &s2c})
        if (ok && k->mac && k->macKey.getSize() < k->mac->keyLen)
            ok = k->macKey.appendCharN(0, k->mac->keyLen - k->macKey.getSize());
    m_sharedMpint.secureClear();
    return ok;
}

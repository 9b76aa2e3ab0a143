#include "ssh/SshKeyExchange.h"

#include <cstring>

#include "crypto/Hash.h"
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

// The private exponent of group 14: twice the group's ~112-bit strength
// would do (RFC 8268 section 4); 512 bits leave a wide margin.
constexpr int kDhExponentBits = 512;

}  // namespace

SshKeyExchange::SshKeyExchange(SshKexKind kind) : m_kind(kind), m_hashId(_lvHash::kSha256) {
    memset(m_x25519Private, 0, sizeof m_x25519Private);
    m_sharedMpint.setSecure(true);
}

SshKeyExchange::~SshKeyExchange() { wipe(); }

void SshKeyExchange::wipe() {
    memset(m_x25519Private, 0, sizeof m_x25519Private);
    m_sharedMpint.secureClear();
    m_ecc.clear();
    m_dh.m_x.secureClear();
    m_dh.m_K.secureClear();
}

bool SshKeyExchange::makeInit(DataBuffer& payload, LogBase& log) {
    m_clientPublic.clear();
    switch (m_kind) {
        case SshKexKind::kCurve25519: {
            unsigned char random[32], pub[32];
            if (!LumvekRand::randomBytes(32, random) ||
                !_lvCurve25519b::genKeyAgreePair(random, pub, m_x25519Private, log)) {
                memset(random, 0, sizeof random);
                return false;
            }
            memset(random, 0, sizeof random);
            m_clientPublic.append(pub, 32);
            break;
        }
        case SshKexKind::kEcdhP256: {
            SystemRandom rng;
            if (!m_ecc.generateNewKey(StringBuffer("secp256r1"), rng, log) ||
                !m_ecc.exportEccPoint(m_clientPublic, log))
                return false;
            break;
        }
        case SshKexKind::kDhGroup14:
            if (!m_dh.useOakleyGroup(14, log) || !m_dh.create_E(kDhExponentBits, log)) return false;
            m_clientPublic.append(m_dh.m_e);
            break;
    }
    SshMessage msg(sshmsg::kKexDhInit);
    if (m_kind == SshKexKind::kDhGroup14)
        msg.mpint(m_clientPublic);
    else
        msg.string(m_clientPublic);
    payload.clear();
    return msg.ok() && payload.append(msg.payload());
}

bool SshKeyExchange::processReply(const DataBuffer& reply, const SshHashContext& hc, LogBase& log) {
    LogContextExitor ctx(log, "kexReply");
    SshMessageReader r(reply);
    unsigned char type = 0;
    DataBuffer serverPublic;
    r.byte(type) && r.string(m_hostKey);
    if (m_kind == SshKexKind::kDhGroup14)
        r.mpint(serverPublic);
    else
        r.string(serverPublic);
    r.string(m_signature);
    if (!r.ok() || type != sshmsg::kKexDhReply) {
        log.LogError("Malformed key exchange reply.");
        return false;
    }
    DataBuffer shared;
    shared.setSecure(true);
    switch (m_kind) {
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
            memset(k, 0, sizeof k);
            break;
        }
        case SshKexKind::kEcdhP256: {
            _lvEccKey peer;
            if (!peer.loadEccPublicRaw(serverPublic, log) || peer.get_ModulusBitLen() != 256 ||
                !m_ecc.sharedSecret(peer, shared, log)) {
                log.LogError("Invalid ECDH public key from the server.");
                return false;
            }
            break;
        }
        case SshKexKind::kDhGroup14:
            if (!m_dh.find_K(serverPublic, log)) return false;
            shared.append(m_dh.m_K);
            break;
    }
    wipe();
    m_sharedMpint.clear();
    if (!sshblob::appendMpint(m_sharedMpint, shared.getData2(), shared.getSize())) return false;
    shared.secureClear();

    // RFC 4253 section 8 (and its ECDH form): H = HASH(V_C || V_S || I_C ||
    // I_S || K_S || Q_C or e || Q_S or f || K).
    _lvHashStream h;
    if (!h.begin(m_hashId)) return false;
    DataBuffer head;
    sshblob::appendString(head, hc.clientIdent->getString(), hc.clientIdent->getSize());
    sshblob::appendString(head, hc.serverIdent->getString(), hc.serverIdent->getSize());
    sshblob::appendString(head, hc.clientKexInit->getData2(), hc.clientKexInit->getSize());
    sshblob::appendString(head, hc.serverKexInit->getData2(), hc.serverKexInit->getSize());
    sshblob::appendString(head, m_hostKey.getData2(), m_hostKey.getSize());
    if (m_kind == SshKexKind::kDhGroup14) {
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
    memset(digest, 0, sizeof digest);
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

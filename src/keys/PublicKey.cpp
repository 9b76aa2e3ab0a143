/*
 * Holds one key at a time behind a type tag: m_type says which of the four owning pointers is
 * live, and the others stay null. A new key enters through the adopt methods, which drop the old
 * key, set the tag and take the pointer; initNewKey and copyFromPubKey build on them. The queries,
 * identity texts and blobs switch on the tag and use the matching pointer with no null test, so
 * tag and pointer have to change together.
 */
#include "keys/PublicKey.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "pubkey/LumvekMp.h"
#include "pubkey/Rsa2.h"
#include "pubkey/SshKeyBlob.h"
#include "text/ContentCoding.h"

_lvPublicKey::_lvPublicKey() : m_type(kNone) {}

_lvPublicKey::~_lvPublicKey() { clearPublicKey(); }

// Gives null when memory runs out instead of throwing; the caller owns the result.
_lvPublicKey* _lvPublicKey::createNewObject() { return new (std::nothrow) _lvPublicKey(); }

bool _lvPublicKey::isPrivateKey() const {
    switch (m_type) {
        case kRsa: return m_rsa->isPrivate();
        case kDsa: return m_dsa->isPrivate();
        case kEcc: return m_ecc->isPrivate();
        case kEd25519: return m_ed->isPrivate();
        default: return false;
    }
}

const char* _lvPublicKey::keyTypeStr() const {
    switch (m_type) {
        case kRsa: return "RSA";
        case kDsa: return "DSA";
        case kEcc: return "ECDSA";
        case kEd25519: return "EDDSA";
        default: return "NONE";
    }
}

int _lvPublicKey::getBitLength() const {
    switch (m_type) {
        case kRsa: return int(m_rsa->get_ModulusBitLen());
        case kDsa: return int(m_dsa->get_ModulusBitLen());
        case kEcc: return int(m_ecc->get_ModulusBitLen());
        // The curve has one fixed size, so nothing is read from the key.
        case kEd25519: return 256;
        default: return 0;
    }
}

void _lvPublicKey::logKeyType(LogBase& log) const { log.LogData("keyType", keyTypeStr()); }

void _lvPublicKey::clearPublicKey() {
    // The inner keys wipe their numbers as they go.
    m_rsa.reset();
    m_dsa.reset();
    m_ecc.reset();
    m_ed.reset();
    // With the tag back at kNone, the switches take their default branch instead of following a
    // pointer that was just reset.
    m_type = kNone;
}

void _lvPublicKey::clear() {
    clearPublicKey();
    m_bagAttributes.clear();
    m_keyAttributes.clear();
}

void _lvPublicKey::adoptRsa(std::unique_ptr<rsa_key> key) {
    clearPublicKey();
    // Test the pointer before the move, which leaves it null. A null key leaves the holder empty,
    // with the tag at kNone.
    if (key) m_type = kRsa;
    m_rsa = std::move(key);
}

void _lvPublicKey::adoptDsa(std::unique_ptr<dsa_key> key) {
    clearPublicKey();
    if (key) m_type = kDsa;
    m_dsa = std::move(key);
}

void _lvPublicKey::adoptEcc(std::unique_ptr<_lvEccKey> key) {
    clearPublicKey();
    if (key) m_type = kEcc;
    m_ecc = std::move(key);
}

void _lvPublicKey::adoptEd25519(std::unique_ptr<_lvEd25519> key) {
    clearPublicKey();
    if (key) m_type = kEd25519;
    m_ed = std::move(key);
}

// An unknown kind, such as 4, returns before anything is dropped, so the held key survives that
// failure.
bool _lvPublicKey::initNewKey(int kind) {
    switch (kind) {
        case kRsa: adoptRsa(std::unique_ptr<rsa_key>(new (std::nothrow) rsa_key())); break;
        case kDsa: adoptDsa(std::unique_ptr<dsa_key>(new (std::nothrow) dsa_key())); break;
        case kEcc: adoptEcc(std::unique_ptr<_lvEccKey>(new (std::nothrow) _lvEccKey())); break;
        case kEd25519: adoptEd25519(std::unique_ptr<_lvEd25519>(new (std::nothrow) _lvEd25519())); break;
        default: return false;
    }
    // A failed allocation hands null to the adopt method, which leaves kNone, so this comparison
    // reports it.
    return m_type == kind;
}

namespace {

bool copyMp(const mp_int& a, mp_int& b) { return LumvekMp::mp_copy(a, b); }

}  // namespace

bool _lvPublicKey::toRsaKey(rsa_key& out, LogBase& log) const {
    if (m_type != kRsa) {
        log.LogError("Not an RSA key.");
        return false;
    }
    return out.copyFrom(*m_rsa);
}

bool _lvPublicKey::toDsaKey(dsa_key& out, LogBase& log) const {
    if (m_type != kDsa) {
        log.LogError("Not a DSA key.");
        return false;
    }
    // Cleared before the source is read, so out must not be the held key itself.
    out.clear();
    const dsa_key& k = *m_dsa;
    if (!copyMp(k.p, out.p) || !copyMp(k.q, out.q) || !copyMp(k.g, out.g) || !copyMp(k.y, out.y) ||
        !copyMp(k.x, out.x)) {
        // A copy that stops halfway must not leave some of the numbers behind, x among them.
        out.clear();
        return false;
    }
    out.m_qBytes = k.m_qBytes;
    out.m_isPrivate = k.m_isPrivate;
    return true;
}

bool _lvPublicKey::copyFromPubKey(const _lvPublicKey& other, LogBase& log) {
    // Without this test, clear would wipe the source before it is read.
    if (this == &other) return true;
    clear();
    bool ok = m_bagAttributes.copyFrom(other.m_bagAttributes);
    for (const KeyAttributeStore::Entry& e : other.m_keyAttributes.m_entries) m_keyAttributes.m_entries.push_back(e);
    // Creates an empty key of the same type, so the pointers used in the switch below are not
    // null. An empty source skips this and still succeeds, with just its attributes copied.
    if (ok && other.m_type != kNone) ok = initNewKey(other.m_type);
    // After a failure the switch runs on kNone, so no inner key is touched.
    switch (ok ? other.m_type : kNone) {
        case kRsa: ok = m_rsa->copyFrom(*other.m_rsa); break;
        case kDsa: ok = other.toDsaKey(*m_dsa, log); break;
        case kEcc:
            m_ecc->m_curve = other.m_ecc->m_curve;
            // Append adds to what is there, so this relies on the key being fresh from initNewKey.
            ok = m_ecc->m_pub.m_x.append(other.m_ecc->m_pub.m_x) && m_ecc->m_pub.m_y.append(other.m_ecc->m_pub.m_y) &&
                 m_ecc->m_d.append(other.m_ecc->m_d);
            break;
        case kEd25519:
            ok = m_ed->m_pubKey.append(other.m_ed->m_pubKey) && m_ed->m_privKey.append(other.m_ed->m_privKey);
            break;
        default: break;
    }
    if (!ok) {
        log.LogError("Failed to copy the key.");
        // All or nothing: the attributes copied earlier go as well.
        clear();
    }
    return ok;
}

bool _lvPublicKey::getLumvekKeyId64(StringBuffer& out, LogBase& log) const {
    DataBuffer id;
    bool ok = false;
    switch (m_type) {
        case kRsa: ok = LumvekMp::mpint_to_db(m_rsa->n, id); break;
        case kDsa: ok = LumvekMp::mpint_to_db(m_dsa->y, id); break;
        case kEcc: ok = m_ecc->exportEccPoint(id, log); break;
        case kEd25519: ok = id.append(m_ed->m_pubKey); break;
        default: log.LogError("No public key."); return false;
    }
    // An empty byte string counts as failure, so keys without numbers do not end up sharing one
    // blank id.
    return ok && !id.empty() && ContentCoding::encodeBase64_noCrLf(id.getData2(), id.getSize(), out);
}

bool _lvPublicKey::toSshPublicBlob(DataBuffer& out, LogBase& log) const {
    switch (m_type) {
        case kRsa: return Rsa2::toSshPublicBlob(*m_rsa, out);
        case kDsa: return _lvDsa::toSshPublicBlob(*m_dsa, out);
        case kEcc: return m_ecc->toSshPublicBlob(out, log);
        case kEd25519:
            // Refuses a key whose public half is not the full 32 bytes. The blob is two
            // length-prefixed strings: 4 + 11 bytes of name and 4 + 32 of key, 51 in all.
            return m_ed->m_pubKey.getSize() == 32 && sshblob::appendString(out, "ssh-ed25519") &&
                   sshblob::appendString(out, m_ed->m_pubKey.getData2(), 32);
        default: log.LogError("No public key."); return false;
    }
}

bool _lvPublicKey::calc_fingerprint(StringBuffer& out, LogBase& log) const {
    switch (m_type) {
        case kRsa: return Rsa2::calc_fingerprint(*m_rsa, out, log);
        case kDsa: return _lvDsa::calc_fingerprint(*m_dsa, out);
        case kEcc: return m_ecc->calc_fingerprint(out, log);
        case kEd25519: {
            // The Ed25519 text is put together here from the SSH blob; 256 is the bit length
            // passed on for the text.
            DataBuffer blob;
            if (!toSshPublicBlob(blob, log)) return false;
            sshblob::fingerprintText("ssh-ed25519 ", 256, blob, out);
            return true;
        }
        default: log.LogError("No public key."); return false;
    }
}

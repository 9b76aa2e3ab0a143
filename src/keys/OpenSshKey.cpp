// OpenSSH's key formats: the "openssh-key-v1" private key (PROTOCOL.key in
// OpenSSH's sources), public key blobs (RFC 4253 section 6.6, RFC 5656,
// RFC 8709), the one-line public key and RFC 4716 public key text.
#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/ConstTime.h"
#include "crypto/LumvekRand.h"
#include "crypto/_lvBcrypt.h"
#include "crypto/_lvCrypt.h"
#include "keys/KeyCipher.h"
#include "keys/KeyLimits.h"
#include "keys/PemBlock.h"
#include "keys/PublicKey.h"
#include "keys/SshKeyBlobs.h"
#include "core/LogBase.h"
#include "pubkey/LumvekMp.h"
#include "pubkey/SshKeyBlob.h"
#include "text/ContentCoding.h"

namespace {

constexpr char kMagic[] = "openssh-key-v1";  // followed by its NUL

struct SshCipher {
    const char* name;
    unsigned keyLen, ivLen;
    bool cbc;
};

// The writer uses aes256-ctr; the CBC forms are read only.
const SshCipher kSshCiphers[] = {
    {"aes128-ctr", 16, 16, false}, {"aes192-ctr", 24, 16, false}, {"aes256-ctr", 32, 16, false},
    {"aes128-cbc", 16, 16, true},  {"aes192-cbc", 24, 16, true},  {"aes256-cbc", 32, 16, true},
};

// Encrypts (CTR) or decrypts (either mode) with the key and IV that
// bcrypt_pbkdf derived, in that order.
bool sshCrypt(const SshCipher& c, const unsigned char* keyIv, const unsigned char* in, unsigned n, DataBuffer& out,
              LogBase& log) {
    DataBuffer key, iv, inBuf;
    key.setSecure(true);
    inBuf.setSecure(true);
    if (!key.append(keyIv, c.keyLen) || !iv.append(keyIv + c.keyLen, c.ivLen) || !inBuf.append(in, n)) return false;
    return c.cbc ? keycipher::cbcDecryptNoPadding(_lvCrypt::kAes, int(c.keyLen * 8), key, iv, inBuf, out, log)
                 : keycipher::aesCtr(key, iv, inBuf, out, log);
}

bool mpFrom(mp_int& m, const DataBuffer& b) { return LumvekMp::mpint_from_bytes(m, b.getData2(), int(b.getSize())); }

bool mpTo(const mp_int& m, DataBuffer& b) {
    b.clear();
    b.setSecure(true);
    return LumvekMp::mpint_to_db(m, b);
}

bool appendMp(DataBuffer& out, const mp_int& m) {
    DataBuffer b;
    b.setSecure(true);
    return mpTo(m, b) && sshblob::appendMpint(out, b.getData2(), b.getSize());
}

// RSA from n, e, d, iqmp, p, q: dP and dQ follow from d.
bool setRsaPrivate(_lvPublicKey& key, DataBuffer v[6], LogBase& log) {
    mp_int d, p, q, pm1, qm1, dp, dq;
    DataBuffer dpb, dqb;
    if (!mpFrom(d, v[2]) || !mpFrom(p, v[4]) || !mpFrom(q, v[5]) || LumvekMp::mp_cmp_d(p, 2) < 0 ||
        LumvekMp::mp_cmp_d(q, 2) < 0 || !LumvekMp::mp_sub_d(p, 1, pm1) || !LumvekMp::mp_sub_d(q, 1, qm1) ||
        !LumvekMp::mp_mod(d, pm1, dp) || !LumvekMp::mp_mod(d, qm1, dq) || !mpTo(dp, dpb) || !mpTo(dq, dqb)) {
        log.LogError("Invalid RSA private key.");
        return false;
    }
    std::unique_ptr<rsa_key> rsa(new (std::nothrow) rsa_key());
    if (!rsa || !rsa->setPrivateKey(v[0], v[1], v[2], v[4], v[5], dpb, dqb, v[3], log)) return false;
    key.adoptRsa(std::move(rsa));
    return true;
}

// One key of the private section: its type and fields.
bool readPrivateKey(_lvPublicKey& key, sshblob::Reader& r, LogBase& log) {
    DataBuffer type;
    r.string(type);
    type.appendChar(0);
    const char* t = reinterpret_cast<const char*>(type.getData2());
    DataBuffer v[6];
    for (DataBuffer& b : v) b.setSecure(true);
    if (strcmp(t, "ssh-rsa") == 0) {
        for (int i = 0; i < 6; ++i) r.mpint(v[i]);
        return r.ok() && setRsaPrivate(key, v, log);
    }
    if (strcmp(t, "ssh-dss") == 0) {
        for (int i = 0; i < 5; ++i) r.mpint(v[i]);
        std::unique_ptr<dsa_key> dsa(new (std::nothrow) dsa_key());
        if (!r.ok() || !dsa || !dsa->setKey(v[0], v[1], v[2], v[3], v[4], log)) return false;
        key.adoptDsa(std::move(dsa));
        return true;
    }
    if (strncmp(t, "ecdsa-sha2-", 11) == 0) {
        r.string(v[0]);
        r.string(v[1]);
        r.mpint(v[2]);
        StringBuffer curve(t);
        std::unique_ptr<_lvEccKey> ecc(new (std::nothrow) _lvEccKey());
        if (!r.ok() || !ecc || !ecc->loadPrivateScalar(curve, v[2].getData2(), v[2].getSize(), log)) return false;
        DataBuffer point;
        if (!ecc->exportEccPoint(point, log) || !point.equals(v[1])) {
            log.LogError("The EC public key does not match the private key.");
            return false;
        }
        key.adoptEcc(std::move(ecc));
        return true;
    }
    if (strcmp(t, "ssh-ed25519") == 0) {
        r.string(v[0]);
        r.string(v[1]);
        std::unique_ptr<_lvEd25519> ed(new (std::nothrow) _lvEd25519());
        // The secret part is the seed followed by the public key, or the
        // seed alone.
        const unsigned secretLen = v[1].getSize();
        if (!r.ok() || v[0].getSize() != 32 || (secretLen != 64 && secretLen != 32) || !ed ||
            !ed->setSeed(v[1].getData2(), log) || !ed->m_pubKey.equals(v[0]) ||
            (secretLen == 64 && memcmp(v[1].getData2() + 32, v[0].getData2(), 32) != 0)) {
            log.LogError("Invalid Ed25519 private key.");
            return false;
        }
        key.adoptEd25519(std::move(ed));
        return true;
    }
    log.LogError("Unsupported SSH key type.");
    log.LogData("keyType", t);
    return false;
}

}  // namespace

bool sshkeyblob::loadOpenSshRecord(_lvPublicKey& key, const DataBuffer& record, LogBase& log) {
    LogContextExitor ctx(log, "openSShPrivKeyBlobToKey");
    key.clearPublicKey();
    sshblob::Reader r(record.getData2(), record.getSize());
    if (readPrivateKey(key, r, log)) return true;
    key.clearPublicKey();
    return false;
}

bool sshkeyblob::writeOpenSshRecord(const _lvPublicKey& key, DataBuffer& out, LogBase& log) {
    if (const rsa_key* k = key.getRsaKey_careful()) {
        return sshblob::appendString(out, "ssh-rsa") && appendMp(out, k->n) && appendMp(out, k->e) &&
               appendMp(out, k->d) && appendMp(out, k->qInv) && appendMp(out, k->p) && appendMp(out, k->q);
    }
    if (const dsa_key* k = key.getDsaKey_careful()) {
        return sshblob::appendString(out, "ssh-dss") && appendMp(out, k->p) && appendMp(out, k->q) &&
               appendMp(out, k->g) && appendMp(out, k->y) && appendMp(out, k->x);
    }
    if (const _lvEccKey* k = key.getEccKey_careful()) {
        StringBuffer curve, type("ecdsa-sha2-");
        DataBuffer point;
        k->m_curve.puttyCurveName(curve);
        type.append(curve);
        return k->exportEccPoint(point, log) && sshblob::appendString(out, type.getString()) &&
               sshblob::appendString(out, curve.getString()) &&
               sshblob::appendString(out, point.getData2(), point.getSize()) &&
               sshblob::appendMpint(out, k->m_d.getData2(), k->m_d.getSize());
    }
    if (const _lvEd25519* k = key.getEd25519Key_careful()) {
        DataBuffer secret;
        secret.setSecure(true);
        return secret.append(k->m_privKey) && secret.append(k->m_pubKey) && sshblob::appendString(out, "ssh-ed25519") &&
               sshblob::appendString(out, k->m_pubKey.getData2(), 32) &&
               sshblob::appendString(out, secret.getData2(), secret.getSize());
    }
    log.LogError("Must be a DSA, Ed25519, ECDSA, or RSA key.");
    return false;
}

bool _lvPublicKey::loadSshPublicBlob(const DataBuffer& blob, LogBase& log) {
    LogContextExitor ctx(log, "loadSshPublicBlob");
    clearPublicKey();
    sshblob::Reader r(blob.getData2(), blob.getSize());
    DataBuffer type, v[4];
    r.string(type);
    type.appendChar(0);
    const char* t = reinterpret_cast<const char*>(type.getData2());
    // RSA blobs are sometimes labelled with a signature name
    // ("rsa-sha2-256").
    if (strcmp(t, "ssh-rsa") == 0 || strncmp(t, "rsa-sha2-", 9) == 0) {
        r.mpint(v[0]);
        r.mpint(v[1]);
        std::unique_ptr<rsa_key> rsa(new (std::nothrow) rsa_key());
        if (!r.ok() || !rsa ||
            !rsa->setPublicKey(v[1].getData2(), v[1].getSize(), v[0].getData2(), v[0].getSize(), log))
            return false;
        adoptRsa(std::move(rsa));
        return true;
    }
    if (strcmp(t, "ssh-dss") == 0) {
        for (int i = 0; i < 4; ++i) r.mpint(v[i]);
        DataBuffer none;
        std::unique_ptr<dsa_key> dsa(new (std::nothrow) dsa_key());
        if (!r.ok() || !dsa || !dsa->setKey(v[0], v[1], v[2], v[3], none, log)) return false;
        adoptDsa(std::move(dsa));
        return true;
    }
    if (strncmp(t, "ecdsa-sha2-", 11) == 0) {
        r.string(v[0]);
        r.string(v[1]);
        StringBuffer curve(t);
        std::unique_ptr<_lvEccKey> ecc(new (std::nothrow) _lvEccKey());
        if (!r.ok() || !ecc || !ecc->loadSshPubKey(curve, v[1], log)) return false;
        adoptEcc(std::move(ecc));
        return true;
    }
    if (strcmp(t, "ssh-ed25519") == 0) {
        r.string(v[0]);
        std::unique_ptr<_lvEd25519> ed(new (std::nothrow) _lvEd25519());
        if (!r.ok() || v[0].getSize() != 32 || !ed || !ed->m_pubKey.append(v[0])) {
            log.LogError("Invalid Ed25519 public key.");
            return false;
        }
        adoptEd25519(std::move(ed));
        return true;
    }
    log.LogError(r.ok() ? "Unsupported SSH key type." : "Invalid SSH public key blob.");
    return false;
}

bool _lvPublicKey::loadOpenSshKeyV1(const DataBuffer& bytes, XString& password, LogBase& log) {
    LogContextExitor ctx(log, "loadOpenSshKeyV1");
    clearPublicKey();
    if (bytes.getSize() < sizeof kMagic || memcmp(bytes.getData2(), kMagic, sizeof kMagic) != 0) {
        log.LogError("Not an openssh-key-v1 key.");
        return false;
    }
    sshblob::Reader r(bytes.getData2() + sizeof kMagic, bytes.getSize() - unsigned(sizeof kMagic));
    DataBuffer cipherName, kdfName, kdfOptions, pubBlob;
    const unsigned char* enc = nullptr;
    uint32_t nKeys = 0, encLen = 0;
    r.string(cipherName);
    r.string(kdfName);
    r.string(kdfOptions);
    r.u32(nKeys);
    r.string(pubBlob);
    r.string(enc, encLen);
    if (!r.ok() || nKeys != 1) {
        log.LogError(r.ok() ? "Only one key per file is supported." : "Truncated openssh-key-v1 key.");
        return false;
    }
    cipherName.appendChar(0);
    kdfName.appendChar(0);
    const char* cn = reinterpret_cast<const char*>(cipherName.getData2());
    const char* kn = reinterpret_cast<const char*>(kdfName.getData2());
    log.LogData("cipher", cn);
    log.LogData("kdf", kn);
    DataBuffer plain;
    plain.setSecure(true);
    if (strcmp(cn, "none") == 0) {
        if (strcmp(kn, "none") != 0 || !plain.append(enc, encLen)) {
            log.LogError("Invalid openssh-key-v1 key.");
            return false;
        }
    } else {
        const SshCipher* c = nullptr;
        for (const SshCipher& sc : kSshCiphers)
            if (strcmp(cn, sc.name) == 0) c = &sc;
        if (!c) {
            log.LogError("Unsupported openssh-key-v1 cipher.");
            return false;
        }
        if (strcmp(kn, "bcrypt") != 0) {
            log.LogError("Unsupported openssh-key-v1 KDF.");
            return false;
        }
        sshblob::Reader kr(kdfOptions.getData2(), kdfOptions.getSize());
        const unsigned char* salt = nullptr;
        uint32_t saltLen = 0, rounds = 0;
        kr.string(salt, saltLen);
        kr.u32(rounds);
        if (!kr.ok() || rounds == 0 || rounds > KeyLimits::maxBcryptRounds.load() || encLen % 16 != 0) {
            log.LogError("Invalid bcrypt KDF options.");
            return false;
        }
        const char* pw = password.getUtf8();
        if (strcmp(pw, kNullPassword) == 0 || !*pw) {
            log.LogError("The key is encrypted and no password was given.");
            return false;
        }
        _lvBcrypt bcrypt;
        DataBuffer keyIv;
        keyIv.setSecure(true);
        if (!bcrypt.bcryptPbkdf(pw, unsigned(strlen(pw)), salt, saltLen, rounds, c->keyLen + c->ivLen, keyIv, log) ||
            !sshCrypt(*c, keyIv.getData2(), enc, encLen, plain, log))
            return false;
        keyIv.secureClear();
    }
    sshblob::Reader pr(plain.getData2(), plain.getSize());
    uint32_t check1 = 0, check2 = 0;
    pr.u32(check1);
    pr.u32(check2);
    if (!pr.ok() || check1 != check2) {
        log.LogError("Failed to decrypt the openssh-key-v1 key (wrong password?)");
        return false;
    }
    if (!readPrivateKey(*this, pr, log)) {
        clearPublicKey();
        return false;
    }
    DataBuffer ours;
    if (!toSshPublicBlob(ours, log) || !ours.equals(pubBlob)) {
        log.LogError("The public key does not match the private key.");
        clearPublicKey();
        return false;
    }
    logKeyType(log);
    return true;
}

bool _lvPublicKey::toOpenSshKeyV1(XString& password, const char* comment, StringBuffer& out, LogBase& log) const {
    LogContextExitor ctx(log, "toOpenSshKeyV1");
    if (!isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    const char* pw = password.getUtf8();
    const bool encrypt = *pw && strcmp(pw, kNullPassword) != 0;
    const SshCipher& c = kSshCiphers[2];
    DataBuffer file, pubBlob, priv, kdfOptions, salt;
    priv.setSecure(true);
    uint32_t check = 0;
    LumvekRand::randomBytes(4, reinterpret_cast<unsigned char*>(&check));
    if (!toSshPublicBlob(pubBlob, log) || !priv.appendUint32_be(check) || !priv.appendUint32_be(check) ||
        !sshkeyblob::writeOpenSshRecord(*this, priv, log) || !sshblob::appendString(priv, comment ? comment : ""))
        return false;
    const unsigned block = encrypt ? 16 : 8;
    for (unsigned char i = 1; priv.getSize() % block; ++i) priv.appendChar(i);
    DataBuffer enc;
    if (encrypt) {
        _lvBcrypt bcrypt;
        DataBuffer keyIv;
        keyIv.setSecure(true);
        const uint32_t rounds = 16;
        if (!LumvekRand::randomBytes2(16, salt, log) ||
            !bcrypt.bcryptPbkdf(pw, unsigned(strlen(pw)), salt.getData2(), 16, rounds, c.keyLen + c.ivLen, keyIv,
                                log) ||
            !sshCrypt(c, keyIv.getData2(), priv.getData2(), priv.getSize(), enc, log) ||
            !sshblob::appendString(kdfOptions, salt.getData2(), 16) || !kdfOptions.appendUint32_be(rounds))
            return false;
    } else if (!enc.append(priv)) {
        return false;
    }
    if (!file.append(kMagic, sizeof kMagic) || !sshblob::appendString(file, encrypt ? c.name : "none") ||
        !sshblob::appendString(file, encrypt ? "bcrypt" : "none") ||
        !sshblob::appendString(file, kdfOptions.getData2(), kdfOptions.getSize()) || !file.appendUint32_be(1) ||
        !sshblob::appendString(file, pubBlob.getData2(), pubBlob.getSize()) ||
        !sshblob::appendString(file, enc.getData2(), enc.getSize()))
        return false;
    // ssh-keygen writes lines of 70 characters; readers take any.
    return PemBlock::write("OPENSSH PRIVATE KEY", nullptr, file, out);
}

bool _lvPublicKey::toOpenSshPublicLine(const char* comment, StringBuffer& out, LogBase& log) const {
    DataBuffer blob;
    if (!toSshPublicBlob(blob, log)) return false;
    sshblob::Reader r(blob.getData2(), blob.getSize());
    const unsigned char* type = nullptr;
    uint32_t n = 0;
    r.string(type, n);
    bool ok = out.appendN(reinterpret_cast<const char*>(type), n) && out.appendChar(' ') &&
              ContentCoding::encodeBase64_noCrLf(blob.getData2(), blob.getSize(), out);
    if (ok && comment && *comment) ok = out.appendChar(' ') && out.append(comment);
    return ok;
}

bool _lvPublicKey::toRfc4716PublicKey(const char* comment, StringBuffer& out, LogBase& log) const {
    DataBuffer blob;
    StringBuffer b64;
    if (!toSshPublicBlob(blob, log) || !ContentCoding::encodeBase64_noCrLf(blob.getData2(), blob.getSize(), b64))
        return false;
    bool ok = out.append("---- BEGIN SSH2 PUBLIC KEY ----\n");
    if (comment && *comment) ok = ok && out.append3("Comment: \"", comment, "\"\n");
    for (unsigned i = 0; ok && i < b64.getSize(); i += 70)
        ok = out.appendN(b64.getString() + i, b64.getSize() - i < 70 ? b64.getSize() - i : 70) && out.appendChar('\n');
    return ok && out.append("---- END SSH2 PUBLIC KEY ----\n");
}

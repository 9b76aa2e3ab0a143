// Keys in PEM text: PKCS #8, the traditional OpenSSL blocks (also encrypted
// with Proc-Type and DEK-Info, RFC 1421), public keys, and the SSH and
// PuTTY texts that are recognised on the way.
#include <cstring>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/HashWords.h"
#include "crypto/LumvekRand.h"
#include "crypto/Md5.h"
#include "crypto/_lvCrypt.h"
#include "keys/KeyCipher.h"
#include "keys/PemBlock.h"
#include "keys/Pkcs8.h"
#include "keys/PublicKey.h"
#include "keys/SshKeyText.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"

namespace {

// One row per cipher that a DEK-Info header may name. Reading finds its row by name and writing by
// cipherId and keyBits, so both directions accept the same set. keyBits counts the DES parity bits
// too: 64 means an 8-byte key and 192 a 24-byte one.
struct DekCipher {
    const char* name;
    int cipherId;
    int keyBits;
    unsigned ivLen;
};

const DekCipher kDekCiphers[] = {
    {"DES-EDE3-CBC", _lvCrypt::kDes, 192, 8}, {"DES-CBC", _lvCrypt::kDes, 64, 8},
    {"AES-128-CBC", _lvCrypt::kAes, 128, 16}, {"AES-192-CBC", _lvCrypt::kAes, 192, 16},
    {"AES-256-CBC", _lvCrypt::kAes, 256, 16},
};

// loadPemPw skips a block whose label is in neither this list nor the public one, so a certificate
// ahead of the key does no harm. A new label must also suit a branch in loadPemBlock.
bool isPrivateLabel(const StringBuffer& label) {
    return label.equals("PRIVATE KEY") || label.equals("ENCRYPTED PRIVATE KEY") || label.equals("RSA PRIVATE KEY") ||
           label.equals("DSA PRIVATE KEY") || label.equals("EC PRIVATE KEY") || label.equals("OPENSSH PRIVATE KEY");
}

bool isPublicLabel(const StringBuffer& label) { return label.equals("PUBLIC KEY") || label.equals("RSA PUBLIC KEY"); }

// Reads two digits per byte, high digit first: "1F" gives 1 * 16 + 15 = 31. Empty text succeeds
// with no bytes, so the caller has to check the length. After a bad digit, out still holds the
// bytes read before it.
bool hexToBytes(const StringBuffer& hex, DataBuffer& out) {
    out.clear();
    if (hex.getSize() % 2) return false;
    for (unsigned i = 0; i < hex.getSize(); i += 2) {
        unsigned v = 0;
        for (unsigned k = 0; k < 2; ++k) {
            const char c = char(hex.charAt(i + k));
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) return false;
            v = v * 16 + unsigned(d);
        }
        out.appendChar(static_cast<unsigned char>(v));
    }
    return true;
}

// The DER of a traditional block that Proc-Type marks encrypted.
bool decryptTraditional(const PemBlock& blk, XString& password, DataBuffer& out, LogBase& log) {
    // The header value is a cipher name and the IV in hex, split at the comma. Both halves are
    // trimmed, so blanks around the comma don't matter.
    const StringBuffer* dek = blk.header("DEK-Info");
    StringBuffer name, ivHex;
    if (!dek || !dek->separate(',', name, ivHex)) {
        log.LogError("No DEK-Info header.");
        return false;
    }
    name.trim2();
    ivHex.trim2();
    const DekCipher* c = nullptr;
    for (const DekCipher& d : kDekCiphers)
        if (name.equalsIgnoreCase(d.name)) c = &d;
    DataBuffer iv;
    if (!c) {
        log.LogError("Unsupported DEK-Info cipher.");
        log.LogDataSb("cipher", name);
        return false;
    }
    // The IV must have exactly the length of the cipher's row, so an AES header needs 32 hex
    // digits and a DES one 16.
    if (!hexToBytes(ivHex, iv) || iv.getSize() != c->ivLen) {
        log.LogError("No IV found in DEK-Info header.");
        return false;
    }
    DataBuffer key;
    key.setSecure(true);
    // The IV has two uses here: its first 8 bytes salt the key derivation, and the whole of it
    // starts the CBC decryption below.
    if (!_lvPublicKey::openSshPasswordToSecretKey(password, key, iv, log, unsigned(c->keyBits) / 8)) return false;
    if (!keycipher::cbcCrypt(false, c->cipherId, c->keyBits, 0, key, iv, blk.m_der, out, log)) {
        log.LogError("Failed to decrypt the PEM key (wrong password?)");
        return false;
    }
    return true;
}

}  // namespace

bool _lvPublicKey::openSshPasswordToSecretKey(XString& password, DataBuffer& key, const DataBuffer& iv, LogBase& log,
                                              unsigned keyLen) {
    key.clear();
    key.setSecure(true);
    // The first 8 IV bytes are read as the salt further down, so a shorter IV has to stop here.
    if (iv.getSize() < 8) {
        log.LogError("No IV found in DEK-Info header.");
        return false;
    }
    if (keyLen == 0) keyLen = 32;
    // EVP_BytesToKey with MD5 and one round: D_i = MD5(D_{i-1} || P || S).
    DataBuffer buf;
    buf.setSecure(true);
    unsigned char d[16];
    const char* pw = password.getUtf8();
    const unsigned pwLen = unsigned(strlen(pw));
    bool first = true;
    // Each round adds up to 16 bytes, and the last is cut to what is still needed. A 24-byte key
    // takes 16 bytes from the first digest and 8 from the second; an 8-byte key uses half of one
    // digest.
    while (key.getSize() < keyLen) {
        buf.clear();
        // From the second round on, the previous digest goes in front of the password and salt.
        // Without it each round would give the same 16 bytes.
        if (!first) buf.append(d, 16);
        buf.append(pw, pwLen);
        buf.append(iv.getData2(), 8);
        _lvMd5 md5;
        md5.digestData(buf, d);
        first = false;
        key.append(d, keyLen - key.getSize() < 16 ? keyLen - key.getSize() : 16);
    }
    // The last digest is itself key material and buf holds the password, so both are wiped before
    // returning.
    lvhash::secureZero(d, sizeof d);
    buf.secureClear();
    return true;
}

// kNullPassword stands for "no password given"; loadPutty compares against it to tell that case
// from a real password.
bool _lvPublicKey::loadPem(bool wantPrivate, XString& text, LogBase& log) {
    XString none;
    none.setFromUtf8(kNullPassword);
    return loadPemPw(wantPrivate, text, none, log);
}

bool _lvPublicKey::loadPemPw(bool wantPrivate, XString& text, XString& password, LogBase& log) {
    LogContextExitor ctx(log, "loadPem");
    // The old key is dropped before anything is parsed, so a failed load never leaves it in place.
    clearPublicKey();
    StringBuffer& sb = text.getUtf8Sb();
    // SSH and PuTTY texts have to be picked out first, because they aren't PEM blocks and the
    // block parser below is not meant for them.
    if (SshKeyText::looksLikeSshText(sb)) return SshKeyText::load(*this, sb, password, log);
    std::vector<PemBlock> blocks;
    if (!PemBlock::parseAll(sb.getString(), sb.getSize(), blocks, log)) return false;
    const PemBlock* chosen = nullptr;
    // The first block with a known label wins, with one exception: when a private key is wanted,
    // the first private block replaces a public one chosen earlier. With public, private A and
    // private B in that order, wantPrivate gives A; without it the public block stays. It is a
    // preference only, so a text with just a public key still loads.
    for (const PemBlock& b : blocks) {
        const bool priv = isPrivateLabel(b.m_label);
        if (!priv && !isPublicLabel(b.m_label)) continue;
        if (!chosen || (wantPrivate && priv && !isPrivateLabel(chosen->m_label))) chosen = &b;
    }
    if (!chosen) {
        log.LogError("No key found in the PEM.");
        return false;
    }
    return loadPemBlock(*chosen, password, log);
}

bool _lvPublicKey::loadPemBlock(const PemBlock& block, XString& password, LogBase& log) {
    clearPublicKey();
    log.LogDataSb("pemLabel", block.m_label);
    const StringBuffer& label = block.m_label;
    bool ok;
    if (label.equals("OPENSSH PRIVATE KEY")) {
        ok = loadOpenSshKeyV1(block.m_der, password, log);
    } else if (label.equals("ENCRYPTED PRIVATE KEY")) {
        // A PKCS #8 encrypted block carries its cipher and derivation parameters inside the DER,
        // so no PEM headers are consulted.
        ok = loadAnyDerPw(block.m_der, password, log);
    } else {
        const StringBuffer* proc = block.header("Proc-Type");
        // The header value has a number in front, as in "4,ENCRYPTED", which is why this is a
        // substring test.
        if (proc && proc->containsSubstring("ENCRYPTED")) {
            DataBuffer der;
            der.setSecure(true);
            // The decrypted DER goes through the same loader as a plain block, so only the
            // decryption step differs.
            ok = decryptTraditional(block, password, der, log) && loadAnyDer(der, log);
        } else {
            ok = loadAnyDer(block.m_der, log);
        }
    }
    // The attributes come from the text ahead of the block and are read only once the key has
    // loaded. If they fail, the whole load fails and the key is cleared again.
    if (ok && !setKeyAttributes(block.m_preamble, log)) ok = false;
    if (!ok) clearPublicKey();
    return ok;
}

bool _lvPublicKey::toPrivateKeyPem(bool traditional, StringBuffer& out, LogBase& log) const {
    LogContextExitor ctx(log, "toPrivateKeyPem");
    if (isEmpty()) {
        log.LogError("No public key.");
        return false;
    }
    DataBuffer der;
    if (!toPrivKeyDer(traditional, der, log)) return false;
    const char* label = "PRIVATE KEY";
    if (traditional) {
        // Ed25519 takes the default branch and keeps the "PRIVATE KEY" label, which matches the
        // PKCS #8 DER fetched for it below.
        switch (m_type) {
            case kRsa: label = "RSA PRIVATE KEY"; break;
            case kDsa: label = "DSA PRIVATE KEY"; break;
            case kEcc: label = "EC PRIVATE KEY"; break;
            default: break;
        }
        // Ed25519 has no traditional block: its PKCS #8 block is the form
        // every reader takes.
        if (m_type == kEd25519 && !toPrivKeyDer(false, der, log)) return false;
    }
    return PemBlock::write(label, nullptr, der, out);
}

bool _lvPublicKey::toPem(bool pkcs1, StringBuffer& out, LogBase& log) const {
    if (isPrivateKey()) return toPrivateKeyPem(pkcs1, out, log);
    LogContextExitor ctx(log, "toPem");
    DataBuffer der;
    // An EC key's block names its curve, as every reader expects.
    if (!toPubKeyDer(pkcs1 || m_type == kEcc, der, log)) return false;
    // Only RSA changes its label with pkcs1; the other key types are written as "PUBLIC KEY"
    // either way.
    return PemBlock::write(pkcs1 && m_type == kRsa ? "RSA PUBLIC KEY" : "PUBLIC KEY", nullptr, der, out);
}

bool _lvPublicKey::toPrivateKeyEncryptedPem(bool pkcs1, XString& password, int cipherId, int keyBits, int ivLen,
                                            StringBuffer& out, LogBase& log) const {
    LogContextExitor ctx(log, "toPrivateKeyEncryptedPem");
    (void)ivLen;
    if (!isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    DataBuffer der, enc;
    der.setSecure(true);
    // Only RSA and DSA have an encrypted traditional form here. Other types fall through to the
    // PKCS #8 block even when pkcs1 is set.
    if (pkcs1 && (m_type == kRsa || m_type == kDsa)) {
        // The traditional block names its cipher in DEK-Info; the chosen
        // one is used (AES included), never silently another.
        const DekCipher* chosen = nullptr;
        // Both the cipher and the key size must match a row: kAes with 192 picks AES-192-CBC,
        // while kAes with 100 finds nothing and fails. The IV length comes from the row, not from
        // the caller's ivLen.
        for (const DekCipher& d : kDekCiphers)
            if (d.cipherId == cipherId && d.keyBits == keyBits) chosen = &d;
        if (!chosen) {
            log.LogError("Unsupported cipher for an encrypted PEM key.");
            return false;
        }
        const DekCipher& c = *chosen;
        DataBuffer iv, key;
        key.setSecure(true);
        // The order matters: the random IV has to exist before the key is derived, since its first
        // 8 bytes are the salt.
        if (!toPrivKeyDer(true, der, log) || !LumvekRand::randomBytes2(c.ivLen, iv, log) ||
            !openSshPasswordToSecretKey(password, key, iv, log, unsigned(c.keyBits) / 8) ||
            !keycipher::cbcCrypt(true, c.cipherId, c.keyBits, 0, key, iv, der, enc, log))
            return false;
        std::vector<PemHeader> headers(2);
        headers[0].name.append("Proc-Type");
        headers[0].value.append("4,ENCRYPTED");
        headers[1].name.append("DEK-Info");
        headers[1].value.append(c.name);
        headers[1].value.append(",");
        // Two digits per byte, leading zeros kept, so a 16-byte IV gives the 32 digits that
        // decryptTraditional checks for.
        for (unsigned i = 0; i < iv.getSize(); ++i) headers[1].value.appendHex(iv.byteAt(i), false, 2);
        return PemBlock::write(m_type == kRsa ? "RSA PRIVATE KEY" : "DSA PRIVATE KEY", &headers, enc, out);
    }
    if (!toPrivKeyDer(false, der, log) || !Pkcs8::pkcs8_encrypt(der, password, cipherId, keyBits, 2048, enc, log))
        return false;
    return PemBlock::write("ENCRYPTED PRIVATE KEY", nullptr, enc, out);
}

bool _lvPublicKey::setKeyAttributes(const StringBuffer& preamble, LogBase& log) {
    return m_keyAttributes.loadFromPreamble(preamble, log);
}

bool _lvPublicKey::exportPemKeyAttributes(StringBuffer& out, LogBase&) const { return m_keyAttributes.exportPem(out); }

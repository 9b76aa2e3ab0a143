/*
 * Reads SSH key texts into a _lvPublicKey: one-line OpenSSH public keys, SSH2 public key blocks,
 * and PuTTY files of version 2 or 3. The first non-blank line picks the reader. Both public forms
 * reduce to a base64 blob for loadSshPublicBlob. A PuTTY file passes through stages whose order
 * matters: collect the fields, derive the keys, decrypt the private blob, compare the MAC, and
 * only then parse the blobs, because the MAC covers the decrypted bytes. The public blob loads
 * first, since the key type it sets decides how the private blob is read.
 */
#include "keys/SshKeyText.h"

#include <cstdlib>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Argon2.h"
#include "crypto/ConstTime.h"
#include "crypto/Hash.h"
#include "crypto/HashWords.h"
#include "crypto/Hmac.h"
#include "crypto/Sha1.h"
#include "crypto/_lvCrypt.h"
#include "keys/KeyCipher.h"
#include "keys/KeyLimits.h"
#include "keys/PublicKey.h"
#include "keys/SshKeyBlobs.h"
#include "core/LogBase.h"
#include "pubkey/LumvekMp.h"
#include "pubkey/SshKeyBlob.h"
#include "text/ContentCoding.h"

namespace {

// The first non-blank line of the text.
void firstLine(const StringBuffer& text, StringBuffer& out) {
    // A blank text gives an empty line, which matches none of the known forms. Blanks at the end
    // of the line are kept.
    const char* s = text.getString();
    while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') ++s;
    const char* e = s;
    while (*e && *e != '\r' && *e != '\n') ++e;
    out.clear();
    out.appendN(s, unsigned(e - s));
}

// The ECDSA types are matched by prefix because the curve name follows, as in
// "ecdsa-sha2-nistp256".
bool isSshKeyTypeWord(const StringBuffer& w) {
    return w.equals("ssh-rsa") || w.equals("ssh-dss") || w.equals("ssh-ed25519") || w.beginsWith("ecdsa-sha2-");
}

bool decodeBase64(const StringBuffer& b64, DataBuffer& out) {
    return ContentCoding::decodeBase64ToDb(b64.getString(), b64.getSize(), out);
}

// The lines of a text, each without its line break.
void splitLines(const StringBuffer& text, ExtPtrArraySb& lines) {
    // The list owns its line buffers, so callers copy a line before trimming or splitting it.
    lines.setOwnsObjects(true);
    text.splitByLineEndings(lines, false, false);
}

}  // namespace

// loadPemPw asks this before it calls load. The SSH2 marker has four dashes and a space where PEM
// has five dashes, so the two don't collide.
bool SshKeyText::looksLikeSshText(const StringBuffer& text) {
    StringBuffer line, word, rest;
    firstLine(text, line);
    if (line.beginsWith("---- BEGIN SSH2 PUBLIC KEY") || line.beginsWith("PuTTY-User-Key-File-")) return true;
    line.separate(' ', word, rest);
    return isSshKeyTypeWord(word);
}

// Whatever is neither an SSH2 block nor a PuTTY file is taken as a one-line public key, so this
// relies on looksLikeSshText having accepted the text.
bool SshKeyText::load(_lvPublicKey& key, const StringBuffer& text, XString& password, LogBase& log) {
    StringBuffer line;
    firstLine(text, line);
    if (line.beginsWith("---- BEGIN SSH2 PUBLIC KEY")) return loadRfc4716(key, text, log);
    if (line.beginsWith("PuTTY-User-Key-File-")) return loadPutty(key, text, password, log);
    return loadOpenSshPublicLine(key, text, log);
}

bool SshKeyText::loadOpenSshPublicLine(_lvPublicKey& key, const StringBuffer& text, LogBase& log) {
    LogContextExitor ctx(log, "loadOpenSshPublicKey");
    StringBuffer line, type, rest, b64, comment;
    firstLine(text, line);
    line.separate(' ', type, rest);
    // Trimming first keeps a second blank after the type from being taken as the end of an empty
    // base64 field.
    rest.trim2();
    rest.separate(' ', b64, comment);
    DataBuffer blob;
    if (!decodeBase64(b64, blob) || !key.loadSshPublicBlob(blob, log)) return false;
    // The blob names its own type; a line that says another is damaged.
    sshblob::Reader r(blob.getData2(), blob.getSize());
    const unsigned char* t = nullptr;
    uint32_t n = 0;
    // The lengths are compared first, so memcmp stays within both names. "ssh-rsa" on the line
    // with "ssh-dss" in the blob passes the length test at 7 and fails on the bytes. The blob has
    // already been loaded by then, so the key must be cleared.
    if (!r.string(t, n) || n != type.getSize() || memcmp(t, type.getString(), n) != 0) {
        log.LogError("The key type of the line does not match its key.");
        key.clearPublicKey();
        return false;
    }
    return true;
}

bool SshKeyText::loadRfc4716(_lvPublicKey& key, const StringBuffer& text, LogBase& log) {
    LogContextExitor ctx(log, "loadRfc4716");
    ExtPtrArraySb lines;
    splitLines(text, lines);
    StringBuffer b64;
    bool inside = false, ended = false, continued = false;
    for (int i = 0; i < lines.getSize() && !ended; ++i) {
        StringBuffer l(*lines.sbAt(i));
        l.trim2();
        // Anything ahead of the BEGIN line is skipped, and the BEGIN line itself adds nothing to
        // the base64.
        if (!inside) {
            inside = l.beginsWith("---- BEGIN SSH2 PUBLIC KEY");
            continue;
        }
        if (l.beginsWith("---- END SSH2 PUBLIC KEY")) {
            ended = true;
            continue;
        }
        // Header lines hold a colon; a backslash at the end continues one.
        const bool header = continued || l.containsChar(':');
        continued = header && l.lastChar() == '\\';
        if (!header) b64.append(l);
    }
    DataBuffer blob;
    // A block without its END line may have been cut short, so it is refused before the base64 is
    // decoded.
    if (!ended) {
        log.LogError("No END line in the SSH2 public key.");
        return false;
    }
    return decodeBase64(b64, blob) && key.loadSshPublicBlob(blob, log);
}

namespace {

// The fields of a PuTTY file as text, with the two base64 blocks decoded. A version of 0 means not
// recognised. priv holds the bytes as stored until loadPutty replaces them with the decrypted
// ones.
struct PuttyFile {
    int version = 0;
    StringBuffer algorithm, encryption, comment, privateMac, keyDerivation;
    StringBuffer argonMemory, argonPasses, argonLanes, argonSalt;
    DataBuffer pub, priv;
};

// "Name: value" followed by a "Public-Lines: n" style block of base64.
bool readPutty(const StringBuffer& text, PuttyFile& f, LogBase& log) {
    ExtPtrArraySb lines;
    splitLines(text, lines);
    for (int i = 0; i < lines.getSize(); ++i) {
        StringBuffer l(*lines.sbAt(i)), name, value;
        l.trimTrailingCRLFs();
        if (!l.separate(':', name, value)) continue;
        value.trim2();
        if (name.beginsWith("PuTTY-User-Key-File-")) {
            // The value on this first line is the algorithm name. Versions other than 2 and 3
            // become 0 and are refused after the loop.
            f.version = name.equals("PuTTY-User-Key-File-2") ? 2 : name.equals("PuTTY-User-Key-File-3") ? 3 : 0;
            f.algorithm.setString(value);
        } else if (name.equals("Encryption")) {
            f.encryption.setString(value);
        } else if (name.equals("Comment")) {
            f.comment.setString(value);
        } else if (name.equals("Private-MAC")) {
            f.privateMac.setString(value);
        } else if (name.equals("Key-Derivation")) {
            f.keyDerivation.setString(value);
        } else if (name.equals("Argon2-Memory")) {
            f.argonMemory.setString(value);
        } else if (name.equals("Argon2-Passes")) {
            f.argonPasses.setString(value);
        } else if (name.equals("Argon2-Parallelism")) {
            f.argonLanes.setString(value);
        } else if (name.equals("Argon2-Salt")) {
            f.argonSalt.setString(value);
        } else if (name.equals("Public-Lines") || name.equals("Private-Lines")) {
            const int n = atoi(value.getString());
            if (n < 0 || n > 1000 || i + n >= lines.getSize()) {
                log.LogError("Truncated PuTTY key file.");
                return false;
            }
            StringBuffer b64;
            for (int k = 1; k <= n; ++k) {
                StringBuffer part(*lines.sbAt(i + k));
                part.trim2();
                b64.append(part);
            }
            // Steps over the base64 lines so they aren't examined as headers; the loop's own
            // increment then moves to the next field.
            i += n;
            decodeBase64(b64, name.beginsWith("Public") ? f.pub : f.priv);
        }
    }
    if (f.version == 0 || f.pub.empty() || f.priv.empty() || f.privateMac.getSize() == 0) {
        log.LogError("Not a PuTTY key file of version 2 or 3.");
        return false;
    }
    return true;
}

// A decimal field of 1 to 4294967295.
bool readCount(const StringBuffer& text, uint32_t& out) {
    // Ten digits give at most 9999999999, which fits 64 bits, so the sum can't overflow before the
    // range check. out is set even when that check fails: "4294967296" leaves 0 in it and returns
    // false, so use out only on success.
    if (text.getSize() == 0 || text.getSize() > 10) return false;
    uint64_t v = 0;
    for (const char* p = text.getString(); *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + uint64_t(*p - '0');
    }
    out = uint32_t(v);
    return v >= 1 && v <= 0xFFFFFFFFu;
}

// Version 3: Argon2 of the password gives the AES-256 key, the IV and the
// HMAC-SHA-256 key, in that order.
bool puttyArgon2Keys(const PuttyFile& f, const char* pw, DataBuffer& cipherKey, DataBuffer& iv, DataBuffer& macKey,
                     LogBase& log) {
    _lvArgon2::Params p;
    if (f.keyDerivation.equals("Argon2id"))
        p.type = _lvArgon2::kArgon2id;
    else if (f.keyDerivation.equals("Argon2i"))
        p.type = _lvArgon2::kArgon2i;
    else if (f.keyDerivation.equals("Argon2d"))
        p.type = _lvArgon2::kArgon2d;
    else {
        log.LogError("Unsupported PuTTY key derivation.");
        log.LogDataSb("keyDerivation", f.keyDerivation);
        return false;
    }
    DataBuffer salt;
    if (!readCount(f.argonMemory, p.memoryKiB) || !readCount(f.argonPasses, p.passes) ||
        !readCount(f.argonLanes, p.lanes) || !salt.appendEncoded(f.argonSalt.getString(), "hex") ||
        salt.getSize() == 0) {
        log.LogError("Invalid Argon2 parameters in the PuTTY key.");
        return false;
    }
    // The parameters come from the file, so they are held to the limits before any hashing starts.
    // The product is taken in 64 bits: 4194304 KiB times 1024 passes is 2^32, which would wrap to
    // 0 in 32 bits and pass.
    if (p.memoryKiB > KeyLimits::maxArgon2MemoryKiB.load() ||
        uint64_t(p.memoryKiB) * p.passes > KeyLimits::maxArgon2Work.load()) {
        log.LogError("The PuTTY key asks for more Argon2 work than allowed.");
        log.LogDataUint32("memoryKiB", p.memoryKiB);
        log.LogDataUint32("passes", p.passes);
        return false;
    }
    // 80 bytes cover the 32-byte cipher key, the 16-byte IV and the 32-byte MAC key, which are cut
    // from the output at offsets 0, 32 and 48.
    p.tagLen = 80;
    DataBuffer out;
    out.setSecure(true);
    if (!_lvArgon2::hash(p, pw, uint32_t(strlen(pw)), salt.getData2(), salt.getSize(), nullptr, 0, nullptr, 0, out,
                         log))
        return false;
    return cipherKey.append(out.getData2(), 32) && iv.append(out.getData2() + 32, 16) &&
           macKey.append(out.getData2() + 48, 32);
}

void appendSshString(DataBuffer& out, const StringBuffer& s) { sshblob::appendString(out, s.getString(), s.getSize()); }

// Recomputes the MAC over algorithm, encryption, comment, public blob and private blob, in that
// order. Each goes in with its length, so bytes can't move from one field to the next unnoticed.
// f.priv must already be decrypted.
bool puttyMacMatches(const PuttyFile& f, const DataBuffer& macKey, int hashId, LogBase& log) {
    DataBuffer data;
    data.setSecure(true);
    appendSshString(data, f.algorithm);
    appendSshString(data, f.encryption);
    appendSshString(data, f.comment);
    sshblob::appendString(data, f.pub.getData2(), f.pub.getSize());
    sshblob::appendString(data, f.priv.getData2(), f.priv.getSize());
    unsigned char mac[_lvHash::kMaxDigestLen];
    if (!Hmac::doHMAC(data.getData2(), int(data.getSize()), macKey.getData2(), int(macKey.getSize()), hashId, mac, log))
        return false;
    StringBuffer hex;
    for (unsigned i = 0; i < _lvHash::hashLen(hashId); ++i) hex.appendHex(mac[i], true, 2);
    StringBuffer given(f.privateMac);
    given.toLowerCase();
    // The sizes are compared first because the constant-time compare reads the same number of
    // bytes from both. Its timing doesn't tell how many leading digits were right.
    return hex.getSize() == given.getSize() && lvConstTimeEquals(hex.getString(), given.getString(), hex.getSize());
}

// Adds the private part to a key that already holds its public part. The key type found there
// decides the layout expected in priv; a key of no known type fails.
bool setPuttyPrivate(_lvPublicKey& key, const DataBuffer& priv, LogBase& log) {
    sshblob::Reader r(priv.getData2(), priv.getSize());
    if (rsa_key* k = key.getRsaKey_careful()) {
        // d, p, q, iqmp.
        DataBuffer v[6];
        for (DataBuffer& b : v) b.setSecure(true);
        LumvekMp::mpint_to_db(k->n, v[0]);
        LumvekMp::mpint_to_db(k->e, v[1]);
        r.mpint(v[2]);
        r.mpint(v[4]);
        r.mpint(v[5]);
        r.mpint(v[3]);
        // The blob has no CRT exponents, so they are computed as d mod (p - 1) and d mod (q - 1).
        // With p = 11, q = 5 and d = 27 they are 7 and 3. Requiring p and q to be at least 2 keeps
        // both moduli above zero.
        mp_int d, p, q, pm1, qm1, dp, dq;
        DataBuffer dpb, dqb;
        if (!r.ok() || !LumvekMp::mpint_from_bytes(d, v[2].getData2(), int(v[2].getSize())) ||
            !LumvekMp::mpint_from_bytes(p, v[4].getData2(), int(v[4].getSize())) ||
            !LumvekMp::mpint_from_bytes(q, v[5].getData2(), int(v[5].getSize())) || LumvekMp::mp_cmp_d(p, 2) < 0 ||
            LumvekMp::mp_cmp_d(q, 2) < 0 || !LumvekMp::mp_sub_d(p, 1, pm1) || !LumvekMp::mp_sub_d(q, 1, qm1) ||
            !LumvekMp::mp_mod(d, pm1, dp) || !LumvekMp::mp_mod(d, qm1, dq) || !LumvekMp::mpint_to_db(dp, dpb) ||
            !LumvekMp::mpint_to_db(dq, dqb))
            return false;
        // The full key is built apart from k, so k keeps its public numbers if setPrivateKey
        // refuses the values.
        rsa_key full;
        if (!full.setPrivateKey(v[0], v[1], v[2], v[4], v[5], dpb, dqb, v[3], log)) return false;
        return k->copyFrom(full);
    }
    if (dsa_key* k = key.getDsaKey_careful()) {
        DataBuffer v[5];
        for (DataBuffer& b : v) b.setSecure(true);
        // The blob holds only x; the other four numbers are taken from the public key already
        // loaded.
        const mp_int* m[] = {&k->p, &k->q, &k->g, &k->y};
        for (int i = 0; i < 4; ++i) LumvekMp::mpint_to_db(*m[i], v[i]);
        r.mpint(v[4]);
        return r.ok() && k->setKey(v[0], v[1], v[2], v[3], v[4], log);
    }
    if (_lvEccKey* k = key.getEccKey_careful()) {
        DataBuffer d, point, again;
        d.setSecure(true);
        r.mpint(d);
        StringBuffer curve;
        k->m_curve.getCurveName(curve);
        // The public point is exported before and after the scalar is loaded. A scalar that
        // belongs to another key gives a different point and is refused.
        if (!r.ok() || !k->exportEccPoint(point, log) || !k->loadPrivateScalar(curve, d.getData2(), d.getSize(), log) ||
            !k->exportEccPoint(again, log) || !again.equals(point)) {
            log.LogError("The private key does not match the public key.");
            return false;
        }
        return true;
    }
    if (_lvEd25519* k = key.getEd25519Key_careful()) {
        DataBuffer seed;
        seed.setSecure(true);
        r.string(seed);
        DataBuffer pub;
        // The public key is copied before setSeed works on the same object, so that the key after
        // it can be compared with the one from the public blob.
        pub.append(k->m_pubKey);
        // setSeed is given no length, so the 32 bytes have to be checked before the call.
        if (!r.ok() || seed.getSize() != 32 || !k->setSeed(seed.getData2(), log) || !k->m_pubKey.equals(pub)) {
            log.LogError("The private key does not match the public key.");
            return false;
        }
        return true;
    }
    return false;
}

bool appendMpintOf(DataBuffer& out, const mp_int& m) {
    DataBuffer b;
    b.setSecure(true);
    return LumvekMp::mpint_to_db(m, b) && sshblob::appendMpint(out, b.getData2(), b.getSize());
}

}  // namespace

// With publicOnly set, priv is not looked at.
bool sshkeyblob::loadPuttyBlobs(_lvPublicKey& key, const DataBuffer& pub, const DataBuffer& priv, bool publicOnly,
                                LogBase& log) {
    LogContextExitor ctx(log, "puttyKeyBlobsToKey");
    if (!key.loadSshPublicBlob(pub, log)) {
        log.LogError("Parse failure.");
        return false;
    }
    if (publicOnly) return true;
    if (!setPuttyPrivate(key, priv, log)) {
        // The public part is already in the key at this point; clearing it keeps a failed load
        // from looking like a public key.
        key.clearPublicKey();
        return false;
    }
    return true;
}

// Writes the same fields in the same order as setPuttyPrivate reads them, so the two must change
// together. Values are appended one at a time, and a failure midway can leave earlier ones in out.
bool sshkeyblob::writePuttyPrivate(const _lvPublicKey& key, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "keyToPuttyPrivateKeyBlob");
    if (!key.isPrivateKey()) {
        log.LogError("Not a private key.");
        return false;
    }
    if (const rsa_key* k = key.getRsaKey_careful())
        return appendMpintOf(out, k->d) && appendMpintOf(out, k->p) && appendMpintOf(out, k->q) &&
               appendMpintOf(out, k->qInv);
    if (const dsa_key* k = key.getDsaKey_careful()) return appendMpintOf(out, k->x);
    if (const _lvEccKey* k = key.getEccKey_careful())
        return sshblob::appendMpint(out, k->m_d.getData2(), k->m_d.getSize());
    if (const _lvEd25519* k = key.getEd25519Key_careful())
        return sshblob::appendString(out, k->m_privKey.getData2(), k->m_privKey.getSize());
    log.LogError("Must be a DSA, Ed25519, ECDSA, or RSA key...");
    return false;
}

bool SshKeyText::loadPutty(_lvPublicKey& key, const StringBuffer& text, XString& password, LogBase& log) {
    LogContextExitor ctx(log, "loadPuttyKey");
    key.clearPublicKey();
    PuttyFile f;
    if (!readPutty(text, f, log)) return false;
    log.LogDataLong("puttyVersion", f.version);
    const bool encrypted = !f.encryption.equals("none");
    if (encrypted && !f.encryption.equals("aes256-cbc")) {
        log.LogError("Unsupported PuTTY key encryption.");
        return false;
    }
    // The no-password marker becomes the empty string, so an encrypted file is refused just below
    // without deriving keys from the marker.
    const char* pw = password.getUtf8();
    // An unencrypted file's MAC is keyed with the empty passphrase.
    if (!encrypted || strcmp(pw, _lvPublicKey::kNullPassword) == 0) pw = "";
    if (encrypted && !*pw) {
        log.LogError("The key is encrypted and no password was given.");
        return false;
    }
    DataBuffer cipherKey, iv, macKey;
    cipherKey.setSecure(true);
    macKey.setSecure(true);
    if (f.version == 3) {
        // An unencrypted version 3 file skips Argon2 and leaves macKey empty, so its MAC is
        // checked with an empty key.
        if (encrypted && !puttyArgon2Keys(f, pw, cipherKey, iv, macKey, log)) return false;
    } else {
        DataBuffer buf;
        buf.setSecure(true);
        unsigned char d[20];
        if (encrypted) {
            // Key: SHA-1(00000000 || password) || SHA-1(00000001 || password),
            // cut to 32 bytes; the IV is zero.
            for (uint32_t i = 0; i < 2; ++i) {
                buf.clear();
                buf.appendUint32_be(i);
                buf.append(pw, unsigned(strlen(pw)));
                _lvSha1::sha1_db(buf, d);
                cipherKey.append(d, 20);
            }
            // Two SHA-1 digests make 40 bytes; dropping the last 8 leaves the 32 that AES-256
            // needs.
            cipherKey.shorten(8);
            iv.appendCharN(0, 16);
        }
        buf.clear();
        // The version 2 MAC key is the SHA-1 of this text and the password. For an unencrypted
        // file pw is empty, so the text alone is hashed.
        buf.appendStr("putty-private-key-file-mac-key");
        buf.append(pw, unsigned(strlen(pw)));
        _lvSha1::sha1_db(buf, d);
        macKey.append(d, 20);
        lvhash::secureZero(d, sizeof d);
    }
    if (encrypted) {
        DataBuffer plain;
        // Padding is left in place because the MAC covers it. The fields in the blob carry their
        // own lengths, so the bytes after them aren't read.
        if (!keycipher::cbcDecryptNoPadding(_lvCrypt::kAes, 256, cipherKey, iv, f.priv, plain, log)) {
            log.LogError("Invalid PuTTY private key.");
            return false;
        }
        // The decrypted bytes take the place of the stored ones, because the MAC check and the
        // blob parser both read f.priv.
        f.priv.secureClear();
        f.priv.append(plain);
        plain.secureClear();
    }
    const int macHash = f.version == 2 ? _lvHash::kSha1 : _lvHash::kSha256;
    // The MAC is checked before the private blob is parsed, so a wrong password is reported as
    // such and not as a damaged key.
    if (!puttyMacMatches(f, macKey, macHash, log)) {
        log.LogError(encrypted ? "PuTTY key MAC check failed (wrong password?)" : "PuTTY key MAC check failed.");
        return false;
    }
    if (!sshkeyblob::loadPuttyBlobs(key, f.pub, f.priv, false, log)) return false;
    key.logKeyType(log);
    return true;
}

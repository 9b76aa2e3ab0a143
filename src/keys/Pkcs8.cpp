/*
 * Encrypts and decrypts private keys and other bytes under a password, choosing the scheme by the
 * OID in an AlgorithmIdentifier. pkcs8_decrypt and pkcs8_dezorar2 go through decryptInfo, which
 * splits the structure, lets decryptCore pick the scheme and accepts the result only if it is one
 * whole SEQUENCE; pbeDecrypt enters at decryptCore and skips that test. pbeEncrypt follows an
 * identifier it is given, while pkcs8_encrypt makes its own salt, IV and PBES2 identifier. The
 * constant tables tie OIDs to ciphers and digests for both directions. Each scheme has its own
 * password form, so the same password gives different bytes under PBES2, PKCS #12 and JKS.
 */
#include "keys/Pkcs8.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/ConstTime.h"
#include "crypto/Hash.h"
#include "crypto/HashWords.h"
#include "crypto/KnownOids.h"
#include "crypto/LumvekRand.h"
#include "crypto/Pkcs12Kdf.h"
#include "crypto/Pkcs5.h"
#include "crypto/Sha1.h"
#include "crypto/_lvCrypt.h"
#include "keys/KeyCipher.h"
#include "keys/KeyLimits.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"

namespace {

// Failure points, so that a log tells which step failed.
enum FailPoint {
    // The outer shape is wrong: not DER, no algorithm OID, or no OCTET STRING with the encrypted
    // bytes.
    kFailStructure = 1,
    // The structure was read, but an OID in it names a scheme, PRF or cipher that the tables do
    // not list.
    kFailAlgorithm = 2,
    kFailParams = 3,
    // Key derivation or the cipher itself failed. A wrong password under a CBC cipher mostly ends
    // here, because the padding rarely comes out valid.
    kFailDecrypt = 4,
    // Decryption went through, but the result is not a single SEQUENCE filling the whole output.
    kFailNotKey = 5,
};

// One PBES2 encryption scheme. The cipher id alone does not identify a row: single and triple DES
// share kDes and differ only in keyBits (64 and 192), so a lookup by cipher has to compare both.
struct CipherInfo {
    const char* oid;
    const char* name;
    int cipherId;
    int keyBits;
    unsigned ivLen;
};

// The key size of the RC2 row is only nominal, since pbes2Crypt works it out from the parameters.
// The writers newPbes2AlgId and pkcs8_encrypt skip that row, so RC2 can be read but not chosen by
// name or id for a new identifier.
const CipherInfo kPbes2Ciphers[] = {
    {lvoid::kDesCbc, "des-cbc", _lvCrypt::kDes, 64, 8},
    {lvoid::kDesEde3Cbc, "3des-cbc", _lvCrypt::kDes, 192, 8},
    {lvoid::kRc2Cbc, "rc2-cbc", _lvCrypt::kRc2, 128, 8},
    {lvoid::kAes128Cbc, "aes128-cbc", _lvCrypt::kAes, 128, 16},
    {lvoid::kAes192Cbc, "aes192-cbc", _lvCrypt::kAes, 192, 16},
    {lvoid::kAes256Cbc, "aes256-cbc", _lvCrypt::kAes, 256, 16},
};

// Ties a PRF OID to the name reported to callers and to the digest name handed to Pbkdf2. Two OIDs
// may share a name, as both MD5 rows do, so a lookup by name must settle which row wins.
struct PrfInfo {
    const char* oid;
    const char* name;
    const char* hash;
};

// hmacWithMD2/MD4 have no registered PRF OIDs; the digests' own OIDs stand
// for them, as some writers emit.
const PrfInfo kPrfs[] = {
    {lvoid::kHmacSha1, "hmacWithSha1", "sha1"},
    {lvoid::kHmacSha224, "hmacWithSha224", "sha224"},
    {lvoid::kHmacSha256, "hmacWithSha256", "sha256"},
    {lvoid::kHmacSha384, "hmacWithSha384", "sha384"},
    {lvoid::kHmacSha512, "hmacWithSha512", "sha512"},
    {lvoid::kHmacMd5, "hmacWithMd5", "md5"},
    {lvoid::kMd5, "hmacWithMd5", "md5"},
    {lvoid::kMd2, "hmacWithMd2", "md2"},
    {lvoid::kMd4, "hmacWithMd4", "md4"},
};

// A PBES1 scheme is a digest paired with a cipher. Only decryptCore consults this table;
// pbeEncrypt does not, so these algorithms are refused for encryption.
struct Pbes1Info {
    const char* oid;
    const char* hash;
    int cipherId;
};

const Pbes1Info kPbes1[] = {
    {lvoid::kPbeMd2Des, "md2", _lvCrypt::kDes},   {lvoid::kPbeMd2Rc2, "md2", _lvCrypt::kRc2},
    {lvoid::kPbeMd5Des, "md5", _lvCrypt::kDes},   {lvoid::kPbeMd5Rc2, "md5", _lvCrypt::kRc2},
    {lvoid::kPbeSha1Des, "sha1", _lvCrypt::kDes}, {lvoid::kPbeSha1Rc2, "sha1", _lvCrypt::kRc2},
};

// A PKCS #12 scheme as cipher and key size. With kDes, 192 bits means three separate keys and 128
// bits means two, which pkcs12PbeCrypt widens before it calls the cipher.
struct Pkcs12PbeInfo {
    const char* oid;
    int cipherId;
    int keyBits;
};

const Pkcs12PbeInfo kPkcs12Pbe[] = {
    {lvoid::kPbeSha1Rc4_128, _lvCrypt::kArc4, 128}, {lvoid::kPbeSha1Rc4_40, _lvCrypt::kArc4, 40},
    {lvoid::kPbeSha1Des3, _lvCrypt::kDes, 192},     {lvoid::kPbeSha1Des2, _lvCrypt::kDes, 128},
    {lvoid::kPbeSha1Rc2_128, _lvCrypt::kRc2, 128},  {lvoid::kPbeSha1Rc2_40, _lvCrypt::kRc2, 40},
};

// The null password is a reserved text compared byte for byte, so it stays distinct from an empty
// password. The difference matters for PKCS #12: an empty password becomes two zero bytes, the
// null one no bytes at all.
bool isNullPassword(XString& pw) { return strcmp(pw.getUtf8(), _lvPublicKey::kNullPassword) == 0; }

// PBES1 and PBES2 take the password as UTF-8 bytes, as openssl does on a
// UTF-8 locale.
void passwordUtf8(XString& pw, StringBuffer& out) {
    // The buffer is marked secure before the password goes in. The null password leaves it empty,
    // so for these schemes it acts just like an empty password.
    out.setSecureBuf(true);
    out.clear();
    if (!isNullPassword(pw)) out.append(pw.getUtf8());
}

// PKCS #12: a BMPString with two zero bytes; none for the null password.
void passwordBmp(XString& pw, bool limit64, DataBuffer& out) {
    // The cut comes before the terminator, so the two zero bytes survive it. A 40-character ASCII
    // password gives 80 bytes, loses 16 to become 64, and ends as 66 with the terminator.
    out.setSecure(true);
    out.clear();
    if (isNullPassword(pw)) return;
    pw.getUtf16_be(false, out);
    if (limit64 && out.getSize() > 64) out.shorten(out.getSize() - 64);
    out.appendChar2(0, 0);
}

// Reads the salt and iteration count that open the PBES1, PKCS #12 and PBKDF2 parameters alike.
// More than two parts are allowed because PBKDF2 may add a key length and a PRF. The count comes
// from the input and sets how much work derivation does, so zero and anything above the configured
// limit are refused. A null params gives false, which lets callers pass an optional part
// unchecked.
bool saltAndIterations(const Asn1* params, DataBuffer& salt, uint32_t& iterations) {
    return params && params->isSequence() && params->numAsnParts() >= 2 &&
           params->getAsnPart(0)->isUniversal(Asn1::kTagOctetString) && params->getAsnChildContent(0, salt) &&
           params->getChildUnsignedLong(1, iterations) && iterations >= 1 &&
           iterations <= KeyLimits::maxPbeIterations.load();
}

// RC2's parameter version to its effective key bits (RFC 8018 appendix
// B.2.3).
int rc2BitsOfVersion(uint32_t v) {
    // Versions below 256 are codes, while from 256 up the number is the bit count itself: 58 gives
    // 128, and 1024 gives 1024. Zero means the value has no mapping here, and the caller must
    // replace it before using the cipher.
    switch (v) {
        case 160: return 40;
        case 120: return 64;
        case 58: return 128;
        default: return v >= 256 ? int(v) : 0;
    }
}

// Runs PBES2 in either direction from the same parameters: check the KDF and PRF, find the cipher,
// check key length and IV, then derive the key and run the cipher. The two names are set only on
// success. Each failure sets failPoint, so the caller need not guess the step.
bool pbes2Crypt(bool encrypt, const Asn1* params, XString& password, const DataBuffer& in, DataBuffer& out,
                StringBuffer& prfName, StringBuffer& cipherName, int& failPoint, LogBase& log) {
    // Part 0 is the key derivation function and part 1 the encryption scheme, each a SEQUENCE of
    // an OID and its parameters.
    const Asn1* kdf = params && params->isSequence() ? params->getAsnPart(0) : nullptr;
    const Asn1* enc = params && params->isSequence() ? params->getAsnPart(1) : nullptr;
    StringBuffer kdfOid, encOid, prfOid;
    if (!kdf || !enc || !kdf->isSequence() || !enc->isSequence() || !kdf->digForOid("1", kdfOid) ||
        !enc->digForOid("1", encOid)) {
        failPoint = kFailParams;
        log.LogError("Invalid PBES2 parameters.");
        return false;
    }
    if (!kdfOid.equals(lvoid::kPbkdf2)) {
        failPoint = kFailAlgorithm;
        log.LogError("Unsupported PBES2 key derivation function.");
        log.LogDataSb("kdfOid", kdfOid);
        return false;
    }
    const Asn1* kp = kdf->getAsnPart(1);
    DataBuffer salt;
    uint32_t iterations = 0, keyLen = 0;
    // This test also covers a missing parameter part, since a null kp gives false; the loop below
    // relies on that when it dereferences kp.
    if (!saltAndIterations(kp, salt, iterations)) {
        failPoint = kFailParams;
        log.LogError("Invalid PBKDF2 parameters.");
        return false;
    }
    const PrfInfo* prf = &kPrfs[0];  // the DEFAULT is hmacWithSHA1
    // Parts 0 and 1 are the salt and the count, so the optional ones start at 2. They are told
    // apart by type: an INTEGER is the key length, a SEQUENCE the PRF.
    for (int i = 2; i < kp->numAsnParts(); ++i) {
        const Asn1* part = kp->getAsnPart(i);
        if (part->isUniversal(Asn1::kTagInteger)) {
            // An explicit zero is refused because keyLen 0 stands for "not given" in the code
            // below.
            if (!part->getUnsignedLong(keyLen) || keyLen == 0 || keyLen > 64) {
                failPoint = kFailParams;
                log.LogError("Invalid PBKDF2 key length.");
                return false;
            }
        } else if (part->isSequence() && part->digForOid("1", prfOid)) {
            // Dropping the default first makes an unlisted PRF fail with its OID in the log.
            // Otherwise SHA-1 would silently stay selected and derive a wrong key.
            prf = nullptr;
            for (const PrfInfo& p : kPrfs)
                if (prfOid.equals(p.oid)) prf = &p;
        }
    }
    if (!prf) {
        failPoint = kFailAlgorithm;
        log.LogError("Unsupported PBKDF2 PRF.");
        log.LogDataSb("prfOid", prfOid);
        return false;
    }
    const CipherInfo* c = nullptr;
    for (const CipherInfo& ci : kPbes2Ciphers)
        if (encOid.equals(ci.oid)) c = &ci;
    if (!c) {
        failPoint = kFailAlgorithm;
        log.LogError("Unsupported PBES2 encryption scheme.");
        log.LogDataSb("encOid", encOid);
        return false;
    }
    DataBuffer iv;
    int keyBits = c->keyBits, rc2Bits = 0;
    const Asn1* ep = enc->getAsnPart(1);
    if (c->cipherId == _lvCrypt::kRc2) {
        // RC2-CBC-Parameter: an optional version, then the IV.
        uint32_t version = 32;
        if (ep && ep->isSequence() && ep->numAsnParts() == 2) {
            ep->getChildUnsignedLong(0, version);
            ep->getAsnChildContent(1, iv);
        } else if (ep && ep->isSequence() && ep->numAsnParts() == 1) {
            ep->getAsnChildContent(0, iv);
        }
        // Without a version the value stays 32, which has no mapping and so becomes 32 effective
        // bits. A version of 58 gives 128.
        rc2Bits = rc2BitsOfVersion(version);
        if (rc2Bits == 0) rc2Bits = 32;
        // For RC2 the key length and the effective bits are separate settings. A keyLen of 5 gives
        // a 40-bit key whatever the version says, and with no keyLen the key is 128 bits.
        keyBits = keyLen ? int(keyLen * 8) : 128;
    } else {
        if (ep && ep->isUniversal(Asn1::kTagOctetString)) ep->getAsnContent(iv);
        // The other ciphers have a fixed key size, so a stated length may only confirm it: 24
        // bytes fits 3des-cbc (192 bits) but is refused for aes256-cbc.
        if (keyLen && int(keyLen * 8) != keyBits) {
            failPoint = kFailParams;
            log.LogError("PBKDF2 key length does not fit the cipher.");
            return false;
        }
    }
    // Absent or mistyped cipher parameters leave the IV empty, so this one length check catches
    // them as well as an IV of the wrong size.
    if (iv.getSize() != c->ivLen) {
        failPoint = kFailParams;
        log.LogError("Invalid PBES2 IV.");
        return false;
    }
    StringBuffer pw;
    passwordUtf8(password, pw);
    DataBuffer key;
    key.setSecure(true);
    if (!Pkcs5::Pbkdf2(pw.getString(), prf->hash, salt, int(iterations), keyBits / 8, key, log) ||
        !keycipher::cbcCrypt(encrypt, c->cipherId, keyBits, rc2Bits, key, iv, in, out, log)) {
        pw.secureClear();
        failPoint = kFailDecrypt;
        return false;
    }
    pw.secureClear();
    prfName.setString(prf->name);
    cipherName.setString(c->name);
    return true;
}

// The PKCS #12 PBE algorithms are all SHA-1 based.
bool pkcs12TableCrypt(bool encrypt, const Pkcs12PbeInfo& info, const DataBuffer& salt, uint32_t iterations,
                      XString& password, bool limit64, const DataBuffer& in, DataBuffer& out, LogBase& log) {
    // RC4 is a stream cipher and gets IV length 0, which stops pkcs12PbeCrypt from deriving one.
    // DES and RC2 both have 8-byte blocks and so need 8.
    return Pkcs8::pkcs12PbeCrypt(encrypt, password, limit64, _lvHash::kSha1, info.cipherId, info.keyBits,
                                 info.cipherId == _lvCrypt::kArc4 ? 0 : 8, salt, int(iterations), in, out, log);
}

// The SHA-1 stream of the JKS key protector, XORed over data.
void jksXor(const DataBuffer& pw, const unsigned char salt[20], const unsigned char* in, unsigned n,
            unsigned char* out) {
    unsigned char digest[20];
    memcpy(digest, salt, 20);
    DataBuffer buf;
    buf.setSecure(true);
    // Each block is SHA-1 of the password and the previous digest, with the salt standing in for
    // the first one. For 45 bytes the loop runs three times and uses only 5 bytes of the last
    // digest. XOR undoes itself, so protecting and unprotecting share this code.
    for (unsigned off = 0; off < n; off += 20) {
        buf.clear();
        buf.append(pw);
        buf.append(digest, 20);
        _lvSha1::sha1_db(buf, digest);
        for (unsigned i = 0; i < 20 && off + i < n; ++i) out[off + i] = in[off + i] ^ digest[i];
    }
    buf.secureClear();
    lvhash::secureZero(digest, sizeof digest);
}

// The check value is SHA-1 over the password and the plain key, so it can only be computed once
// the key is decrypted.
void jksCheck(const DataBuffer& pw, const unsigned char* plain, unsigned n, unsigned char out[20]) {
    DataBuffer buf;
    buf.setSecure(true);
    buf.append(pw);
    buf.append(plain, n);
    _lvSha1::sha1_db(buf, out);
    buf.secureClear();
}

// Picks the scheme by OID and decrypts the raw bytes, without judging what comes out. limit64
// affects only the PKCS #12 schemes, and the PRF and cipher names are filled only by PBES2.
bool decryptCore(const Asn1& alg, const DataBuffer& encrypted, XString& password, bool limit64, DataBuffer& out,
                 StringBuffer& prfName, StringBuffer& cipherName, int& failPoint, LogBase& log) {
    StringBuffer oid;
    if (!alg.isSequence() || !alg.digForOid("1", oid)) {
        failPoint = kFailStructure;
        log.LogError("Invalid encryption algorithm identifier.");
        return false;
    }
    log.LogDataSb("algorithm", oid);
    const Asn1* params = alg.getAsnPart(1);
    // PBES2 and the JKS protector must be taken before the shared parameter check: PBES2
    // parameters hold two nested SEQUENCEs and the JKS branch reads none, so neither would pass as
    // salt and count.
    if (oid.equals(lvoid::kPbes2))
        return pbes2Crypt(false, params, password, encrypted, out, prfName, cipherName, failPoint, log);
    if (oid.equals(lvoid::kJksKeyProtector)) {
        if (!Pkcs8::jksUnprotect(encrypted, password, out, log)) {
            failPoint = kFailDecrypt;
            return false;
        }
        return true;
    }
    DataBuffer salt;
    uint32_t iterations = 0;
    // Only OIDs of these families have their parameters read as salt and count. Anything else
    // skips the check and is reported below as an unsupported algorithm, not as bad parameters.
    const bool known = oid.equals(lvoid::kJcePbeMd5Des3) || oid.beginsWith("1.2.840.113549.1.5.") ||
                       oid.beginsWith("1.2.840.113549.1.12.1.");
    if (known && !saltAndIterations(params, salt, iterations)) {
        failPoint = kFailParams;
        log.LogError("Invalid PBE parameters.");
        return false;
    }
    bool ok = false, found = false;
    if (oid.equals(lvoid::kJcePbeMd5Des3)) {
        found = true;
        StringBuffer pw;
        passwordUtf8(password, pw);
        ok = Pkcs5::PBEWithMD5AndTripleDES_crypt(false, pw.getString(), salt, int(iterations), encrypted, out, log);
        pw.secureClear();
    }
    for (const Pbes1Info& p : kPbes1) {
        if (!oid.equals(p.oid)) continue;
        found = true;
        StringBuffer pw;
        passwordUtf8(password, pw);
        ok = Pkcs5::Pbes1Decrypt(pw.getString(), p.hash, p.cipherId, 0, salt, int(iterations), encrypted, out, log);
        pw.secureClear();
    }
    for (const Pkcs12PbeInfo& p : kPkcs12Pbe) {
        if (!oid.equals(p.oid)) continue;
        found = true;
        ok = pkcs12TableCrypt(false, p, salt, iterations, password, limit64, encrypted, out, log);
    }
    if (!found) {
        failPoint = kFailAlgorithm;
        log.LogError("Unsupported password-based encryption algorithm.");
        return false;
    }
    if (!ok) failPoint = kFailDecrypt;
    return ok;
}

// Splits the structure, decrypts into a private buffer and copies to out only after the result has
// passed the structure test, so a wrong password leaves no garbage in out.
bool decryptInfo(const Asn1& encrypted, XString& password, bool limitUtf16, DataBuffer& out, StringBuffer& prf,
                 StringBuffer& cipher, int& failPoint, LogBase& log) {
    failPoint = 0;
    out.clear();
    out.setSecure(true);
    // An optional leading OID (the form some keystores store) comes first.
    const int first = encrypted.isSequence() && encrypted.getAsnPart(0) && encrypted.getAsnPart(0)->isOid() ? 1 : 0;
    const Asn1* alg = encrypted.isSequence() ? encrypted.getAsnPart(first) : nullptr;
    const Asn1* data = encrypted.isSequence() ? encrypted.getAsnPart(first + 1) : nullptr;
    DataBuffer cipherText;
    if (!alg || !data || !data->isUniversal(Asn1::kTagOctetString) || !data->getAsnContent(cipherText)) {
        failPoint = kFailStructure;
        log.LogError("Not an EncryptedPrivateKeyInfo.");
        return false;
    }
    DataBuffer plain;
    plain.setSecure(true);
    if (!decryptCore(*alg, cipherText, password, limitUtf16, plain, prf, cipher, failPoint, log)) {
        log.LogError("Failed to decrypt the private key (wrong password?)");
        log.LogDataLong("failPoint", failPoint);
        return false;
    }
    // A wrong password that happens to leave valid padding gives bytes that
    // are not a PrivateKeyInfo.
    uint32_t used = 0;
    // A parse error here just means a wrong password, so the decoder's own messages go to a null
    // log. Comparing used with the size also rejects a valid SEQUENCE followed by stray bytes.
    LogNull quiet;
    Asn1Owner check(Asn1::DecodeToAsn(plain.getData2(), plain.getSize(), used, quiet));
    if (!check || !check->isSequence() || used != plain.getSize()) {
        failPoint = kFailNotKey;
        log.LogError("Failed to decrypt the private key (wrong password?)");
        log.LogDataLong("failPoint", failPoint);
        return false;
    }
    return out.append(plain);
}

}  // namespace

void Pkcs8::pkcs12PasswordBmp(XString& password, bool limit64, DataBuffer& out) { passwordBmp(password, limit64, out); }

// Derives the key and IV separately from the same password and salt, told apart by the purpose
// passed to deriveKey. The iteration count is not checked here; pkcs12PbeParams delivers one that
// is. out is emptied first, so it must not be the same buffer as in.
bool Pkcs8::pkcs12PbeCrypt(bool encrypt, XString& password, bool limit64, int hashId, int cipherId, int keyBits,
                           unsigned ivLen, const DataBuffer& salt, int iterations, const DataBuffer& in,
                           DataBuffer& out, LogBase& log) {
    out.clear();
    DataBuffer pw, key, iv;
    key.setSecure(true);
    passwordBmp(password, limit64, pw);
    const unsigned keyBytes = unsigned(keyBits) / 8;
    // A stream cipher takes no IV, and none is derived for it.
    const bool ok = Pkcs12Kdf::deriveKey(pw, salt, hashId, Pkcs12Kdf::kKeyMaterial, iterations, keyBytes, key, log) &&
                    (ivLen < 2 || Pkcs12Kdf::deriveKey(pw, salt, hashId, Pkcs12Kdf::kIv, iterations, ivLen, iv, log));
    pw.secureClear();
    if (!ok) return false;
    // Two-key triple DES derives 16 bytes, and repeating the first 8 makes 24, hence 192 bits for
    // the cipher. keyBits keeps its old value and is passed on as RC2's effective bits, so 40-bit
    // RC2 uses 40 for both.
    int cipherBits = keyBits;
    if (cipherId == _lvCrypt::kDes && keyBytes == 16) {
        // Two-key triple DES: K1 K2 K1.
        key.append(key.getData2(), 8);
        cipherBits = 192;
    }
    const bool done = keycipher::cbcCrypt(encrypt, cipherId, cipherBits, keyBits, key, iv, in, out, log);
    key.secureClear();
    return done;
}

// Gives the values pkcs12PbeCrypt needs without decrypting anything. Cipher, key bits and
// iterations are written only on success, but salt is already cleared once the OID matches.
bool Pkcs8::pkcs12PbeParams(const Asn1& algId, int& cipherId, int& keyBits, DataBuffer& salt, int& iterations) {
    StringBuffer oid;
    if (!algId.isSequence() || !algId.digForOid("1", oid)) return false;
    for (const Pkcs12PbeInfo& p : kPkcs12Pbe) {
        if (!oid.equals(p.oid)) continue;
        uint32_t n = 0;
        salt.clear();
        if (!saltAndIterations(algId.getAsnPart(1), salt, n)) return false;
        cipherId = p.cipherId;
        keyBits = p.keyBits;
        iterations = int(n);
        return true;
    }
    return false;
}

// Unlike the pkcs8 calls, this does not test the result's structure, because the content can be
// anything. A wrong password that leaves valid padding therefore returns true, and the caller has
// to recognize bad content.
bool Pkcs8::pbeDecrypt(const Asn1& algId, const DataBuffer& in, XString& password, bool limitUtf16, DataBuffer& out,
                       StringBuffer& prfName, StringBuffer& cipherName, LogBase& log) {
    out.clear();
    out.setSecure(true);
    prfName.clear();
    cipherName.clear();
    int failPoint = 0;
    return decryptCore(algId, in, password, limitUtf16, out, prfName, cipherName, failPoint, log);
}

// The salt, count and IV come from algId, so the caller must have put fresh ones there, for
// example through newPbes2AlgId, and must store that same identifier with the output for
// decryption to work.
bool Pkcs8::pbeEncrypt(const Asn1& algId, const DataBuffer& in, XString& password, DataBuffer& out, LogBase& log) {
    out.clear();
    StringBuffer oid;
    if (!algId.isSequence() || !algId.digForOid("1", oid)) {
        log.LogError("Invalid encryption algorithm identifier.");
        return false;
    }
    const Asn1* params = algId.getAsnPart(1);
    int failPoint = 0;
    if (oid.equals(lvoid::kPbes2)) {
        StringBuffer prf, cipher;
        return pbes2Crypt(true, params, password, in, out, prf, cipher, failPoint, log);
    }
    for (const Pkcs12PbeInfo& p : kPkcs12Pbe) {
        if (!oid.equals(p.oid)) continue;
        DataBuffer salt;
        uint32_t iterations = 0;
        if (!saltAndIterations(params, salt, iterations)) {
            log.LogError("Invalid PBE parameters.");
            return false;
        }
        return pkcs12TableCrypt(true, p, salt, iterations, password, false, in, out, log);
    }
    log.LogError("Cannot password encrypt using this algorithm");
    log.LogDataSb("oid", oid);
    return false;
}

// Accepts only the OIDs of the PKCS #12 table, so pbeEncrypt can use whatever is returned here if
// the count is within the configured limit. The caller takes over the returned tree; null means a
// bad argument or a failed append.
Asn1* Pkcs8::newPkcs12PbeAlgId(const char* oid, const DataBuffer& salt, int iterations) {
    bool known = false;
    for (const Pkcs12PbeInfo& p : kPkcs12Pbe) known = known || strcmp(p.oid, oid) == 0;
    if (!known || iterations < 1) return nullptr;
    Asn1Owner alg(Asn1::newSequence());
    Asn1* params = Asn1::newSequence();
    const bool ok = alg && alg->appendOid(oid) && alg->AppendPart(params) &&
                    params->appendOctet(salt.getData2(), salt.getSize()) &&
                    params->AppendPart(Asn1::newInteger(iterations));
    return ok ? alg.release() : nullptr;
}

// Tells a caller how many random bytes to make before newPbes2AlgId, which refuses an IV of any
// other length: 16 for the AES names and 8 for "3des-cbc".
unsigned Pkcs8::pbes2IvLength(const char* cipherName) {
    for (const CipherInfo& ci : kPbes2Ciphers)
        if (strcmp(ci.name, cipherName) == 0) return ci.ivLen;
    return 0;
}

// Builds the identifier with the salt and IV given. No key length is written, so a reader takes it
// from the cipher. RC2 is left out because its parameters would need a SEQUENCE, while the IV is
// written here as a bare OCTET STRING.
Asn1* Pkcs8::newPbes2AlgId(const char* cipherName, const char* prfName, const DataBuffer& salt, const DataBuffer& iv,
                           int iterations) {
    const CipherInfo* c = nullptr;
    for (const CipherInfo& ci : kPbes2Ciphers)
        if (strcmp(ci.name, cipherName) == 0 && ci.cipherId != _lvCrypt::kRc2) c = &ci;
    // The first match is kept because "hmacWithMd5" is listed twice; the HMAC OID comes first, so
    // it is the one written, not the bare digest's.
    const PrfInfo* prf = nullptr;
    for (const PrfInfo& p : kPrfs)
        if (!prf && strcmp(p.name, prfName) == 0) prf = &p;
    if (!c || !prf || iv.getSize() != c->ivLen || iterations < 1) return nullptr;
    Asn1Owner alg(Asn1::newSequence());
    Asn1* pbes2 = Asn1::newSequence();
    Asn1* kdf = Asn1::newSequence();
    Asn1* kdfParams = Asn1::newSequence();
    Asn1* prfId = Asn1::newSequence();
    Asn1* encScheme = Asn1::newSequence();
    const bool ok = alg && alg->appendOid(lvoid::kPbes2) && alg->AppendPart(pbes2) && pbes2->AppendPart(kdf) &&
                    kdf->appendOid(lvoid::kPbkdf2) && kdf->AppendPart(kdfParams) &&
                    kdfParams->appendOctet(salt.getData2(), salt.getSize()) &&
                    kdfParams->AppendPart(Asn1::newInteger(iterations)) && kdfParams->AppendPart(prfId) &&
                    prfId->appendOid(prf->oid) && prfId->appendNull() && pbes2->AppendPart(encScheme) &&
                    encScheme->appendOid(c->oid) && encScheme->appendOctet(iv.getData2(), iv.getSize());
    return ok ? alg.release() : nullptr;
}

bool Pkcs8::pkcs8_decrypt(const Asn1& encrypted, XString& password, bool limitUtf16, DataBuffer& out, _lvPublicKey*,
                          int& failPoint, LogBase& log) {
    LogContextExitor ctx(log, "pkcs8_decrypt");
    StringBuffer prf, cipher;
    return decryptInfo(encrypted, password, limitUtf16, out, prf, cipher, failPoint, log);
}

// The names are cleared first, so they come back empty when the key was not under PBES2. A
// decoding failure is reported here, and every later one by decryptInfo.
bool Pkcs8::pkcs8_dezorar2(const DataBuffer& der, XString& password, bool limitUtf16, DataBuffer& out, _lvPublicKey*,
                           StringBuffer& prfName, StringBuffer& cipherName, int& failPoint, LogBase& log) {
    LogContextExitor ctx(log, "pkcs8_decrypt");
    prfName.clear();
    cipherName.clear();
    uint32_t used = 0;
    Asn1Owner root(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log));
    if (!root) {
        failPoint = kFailStructure;
        log.LogError("Not DER.");
        return false;
    }
    return decryptInfo(*root.get(), password, limitUtf16, out, prfName, cipherName, failPoint, log);
}

// Writes what pbes2Crypt reads back: the PRF is named explicitly, since leaving it out would mean
// SHA-1, and the key length is left out, since the cipher fixes it. An iteration count below 1 is
// replaced by 2048 rather than refused.
bool Pkcs8::pkcs8_encrypt(const DataBuffer& privateKeyInfo, XString& password, int cipherId, int keyBits,
                          int iterations, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "pkcs8_encrypt");
    out.clear();
    const CipherInfo* c = nullptr;
    for (const CipherInfo& ci : kPbes2Ciphers)
        if (ci.cipherId == cipherId && ci.keyBits == keyBits && ci.cipherId != _lvCrypt::kRc2) c = &ci;
    if (!c) {
        log.LogError("Unsupported cipher for PKCS#8 encryption.");
        return false;
    }
    if (iterations < 1) iterations = 2048;
    DataBuffer salt, iv, key, enc;
    key.setSecure(true);
    StringBuffer pw;
    passwordUtf8(password, pw);
    // The chain stops at the first failure, so nothing is encrypted without a random salt and IV.
    // The digest named here must agree with the PRF OID written below, or the key could not be
    // derived again.
    bool ok = LumvekRand::randomBytes2(16, salt, log) && LumvekRand::randomBytes2(c->ivLen, iv, log) &&
              Pkcs5::Pbkdf2(pw.getString(), "sha256", salt, iterations, keyBits / 8, key, log) &&
              keycipher::cbcCrypt(true, c->cipherId, keyBits, 0, key, iv, privateKeyInfo, enc, log);
    pw.secureClear();
    if (!ok) return false;
    Asn1Owner root(Asn1::newSequence());
    Asn1* alg = Asn1::newSequence();
    Asn1* pbes2 = Asn1::newSequence();
    Asn1* kdf = Asn1::newSequence();
    Asn1* kdfParams = Asn1::newSequence();
    Asn1* prf = Asn1::newSequence();
    Asn1* encScheme = Asn1::newSequence();
    ok = root && root->AppendPart(alg) && alg->appendOid(lvoid::kPbes2) && alg->AppendPart(pbes2) &&
         pbes2->AppendPart(kdf) && kdf->appendOid(lvoid::kPbkdf2) && kdf->AppendPart(kdfParams) &&
         kdfParams->appendOctet(salt.getData2(), salt.getSize()) &&
         kdfParams->AppendPart(Asn1::newInteger(iterations)) && kdfParams->AppendPart(prf) &&
         prf->appendOid(lvoid::kHmacSha256) && prf->appendNull() && pbes2->AppendPart(encScheme) &&
         encScheme->appendOid(c->oid) && encScheme->appendOctet(iv.getData2(), iv.getSize()) &&
         root->appendOctet(enc.getData2(), enc.getSize());
    return ok && root->EncodeToDer(out, false, log);
}

// Lays out the salt, the masked key and the check digest, so the result is 40 bytes longer than
// the key. The password is used as plain UTF-16BE with no terminator, and the null password gets
// no special treatment.
bool Pkcs8::jksProtect(const DataBuffer& plain, XString& password, DataBuffer& out, LogBase& log) {
    out.clear();
    DataBuffer pw, salt;
    pw.setSecure(true);
    password.getUtf16_be(false, pw);
    unsigned char check[20];
    if (!LumvekRand::randomBytes2(20, salt, log) || !out.append(salt)) return false;
    // The space is reserved first, filled by jksXor, and only then counted by addToSize, so the
    // size never covers unwritten bytes.
    unsigned char* x = out.getAppendPtr(plain.getSize() + 1);
    if (!x) return false;
    jksXor(pw, salt.getData2(), plain.getData2(), plain.getSize(), x);
    out.addToSize(plain.getSize());
    jksCheck(pw, plain.getData2(), plain.getSize(), check);
    pw.secureClear();
    return out.append(check, 20);
}

// Reverses jksProtect. With 1258 bytes of input, n is 1218: the salt is at 0 to 19, the masked key
// at 20 to 1237 and the check digest at 1238 to 1257. Input of 40 bytes or less has no room for a
// key and is refused.
bool Pkcs8::jksUnprotect(const DataBuffer& protectedKey, XString& password, DataBuffer& out, LogBase& log) {
    out.clear();
    out.setSecure(true);
    if (protectedKey.getSize() <= 40) {
        log.LogError("The JKS protected key is too short.");
        return false;
    }
    const unsigned n = protectedKey.getSize() - 40;
    DataBuffer pw;
    pw.setSecure(true);
    password.getUtf16_be(false, pw);
    unsigned char* x = out.getAppendPtr(n + 1);
    if (!x) return false;
    jksXor(pw, protectedKey.getData2(), protectedKey.getData2() + 20, n, x);
    out.addToSize(n);
    unsigned char check[20];
    jksCheck(pw, out.getData2(), n, check);
    pw.secureClear();
    // The plain key is already in out at this point because the digest covers it, so a mismatch
    // has to wipe it before returning.
    if (!lvConstTimeEquals(check, protectedKey.getData2() + 20 + n, 20)) {
        out.secureClear();
        log.LogError("JKS key protector check failed (wrong password?)");
        return false;
    }
    return true;
}

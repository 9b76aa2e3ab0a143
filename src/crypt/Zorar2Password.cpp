// One-time passwords (RFC 4226, RFC 6238), bcrypt and PBKDF1/PBKDF2 of the
// crypto component.

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/LumvekCritSec.h"
#include "crypt/ClsZorar2.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "crypto/Pkcs5.h"
#include "crypto/_lvBcrypt.h"
#include "core/LogBase.h"

namespace {

// The hash of a name given to a password member; unknown names and hashes
// that cannot be computed are refused rather than replaced.
int passwordHashId(XString& name, LogBase& log) {
    const int id = _lvHash::hashId(name.getUtf8());
    if (id != _lvHash::kUnknownHash && _lvHash::isComputable(id)) return id;
    log.LogError("The hash algorithm is not known or not available here.");
    log.LogDataX("hashAlg", name);
    return 0;
}

// The password of the PBKDF members: decoded when the charset argument names
// hex or base64, else the text in that charset.
bool pbkdfPassword(XString& password, XString& charset, DataBuffer& out, LogBase& log) {
    out.setSecure(true);
    password.setSecureX(true);
    StringBuffer cs;
    cs.setString(charset.getUtf8());
    cs.trim2();
    cs.toLowerCase();
    if (cs.equals("hex") || cs.equals("base64")) {
        out.appendEncoded(password.getUtf8(), cs.getString());
        return true;
    }
    return ClsBase::xstringToDb(cs.getString(), password, out, log);
}

}  // namespace

// ---- HOTP and TOTP ----

bool ClsZorar2::hotp(XString& secret, XString& secretEncoding, const StringBuffer& counterHex, int numDigits,
                     int truncOffset, XString& hashAlg, XString& out, LogBase& log) {
    if (numDigits < 1) numDigits = 1;
    if (numDigits > 8) numDigits = 8;
    DataBuffer counter;
    counter.appendEncoded(counterHex.getString(), "hex");
    if (counter.getSize() > 8) {
        log.LogError("counterHex must be 8 bytes in size, such as 000000001234");
        return false;
    }
    DataBuffer counter8;
    counter8.appendCharN(0, 8 - counter.getSize());
    counter8.append(counter);

    DataBuffer key;
    key.setSecure(true);
    secret.setSecureX(true);
    if (!key.appendEncoded(secret.getUtf8(), secretEncoding.getUtf8())) {
        log.LogError("Failed to properly decode the secret.");
        log.LogDataX("secretEnc", secretEncoding);
        return false;
    }
    const int hashId = passwordHashId(hashAlg, log);
    if (!hashId) return false;
    if (log.m_verboseLogging) log.LogDataLong("hashAlgId", hashId);
    DataBuffer mac;
    mac.setSecure(true);
    if (!Hmac::doHMAC(counter8.getData2(), 8, key.getData2(), static_cast<int>(key.getSize()), hashId, mac, log)) {
        log.LogError("HMAC failed.");
        return false;
    }
    const unsigned char* h = mac.getData2();
    const int macLen = static_cast<int>(mac.getSize());
    int offset = (truncOffset >= 0 && truncOffset < macLen - 4) ? truncOffset : (h[macLen - 1] & 0x0F);
    // A 16-byte MAC (MD5, RIPEMD-128) cannot give four bytes from offset 13
    // on; the dynamic offset stays inside it.
    if (offset > macLen - 4) offset = macLen - 4;
    const uint32_t code = (static_cast<uint32_t>(h[offset] & 0x7F) << 24) |
                          (static_cast<uint32_t>(h[offset + 1]) << 16) | (static_cast<uint32_t>(h[offset + 2]) << 8) |
                          h[offset + 3];
    uint32_t modulus = 1;
    for (int i = 0; i < numDigits; ++i) modulus *= 10;
    char digits[16];
    snprintf(digits, sizeof(digits), "%0*u", numDigits, code % modulus);
    out.appendUtf8(digits);
    return true;
}

bool ClsZorar2::Hotp(XString& secret, XString& secretEncoding, XString& counterHex, int numDigits, int truncOffset,
                     XString& hashAlg, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Hotp");
    out.clear();
    StringBuffer counter;
    counter.setString(counterHex.getUtf8());
    const bool ok = hotp(secret, secretEncoding, counter, numDigits, truncOffset, hashAlg, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::Totp(XString& secret, XString& secretEncoding, XString& t0, XString& tNow, int timeStep, int numDigits,
                     int truncOffset, XString& hashAlg, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Totp");
    out.clear();
    if (timeStep <= 0) timeStep = 1;
    StringBuffer s;
    s.setString(t0.getUtf8());
    int64_t start = s.int64Value();
    s.setString(tNow.getUtf8());
    s.trim2();
    int64_t now = s.getSize() ? s.int64Value() : static_cast<int64_t>(time(nullptr));
    if (start < -99999999) start = -30;
    if (now < 0) now = 0;
    if (now < start) now = start;
    int64_t counter = (now - start) / timeStep;
    if (counter >= 4294967296LL) counter = 4294967295LL;
    DataBuffer bytes;
    bytes.appendCharN(0, 4);
    bytes.appendUint32_be(static_cast<uint32_t>(counter));
    StringBuffer counterHex;
    bytes.toHexString(counterHex);
    m_log.LogDataSb("counterHex", counterHex);
    const bool ok = hotp(secret, secretEncoding, counterHex, numDigits, truncOffset, hashAlg, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- bcrypt ----

bool ClsZorar2::BCryptHash(XString& password, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "BCryptHash");
    out.clear();
    password.setSecureX(true);
    // A leading "$2b$" asks for that version; it is not part of the password,
    // so the hash is the one every other bcrypt implementation makes.
    const bool v2b = password.beginsWithUtf8("$2b$", false);
    const char* pw = password.getUtf8() + (v2b ? 4 : 0);
    _lvBcrypt bc;
    bc.m_versionPrefix.setString(v2b ? "$2b$" : "$2a$");
    bc.m_maxCost = m_bcryptMaxCost;
    StringBuffer hash;
    const bool ok = bc.bcrypt(pw, m_bcryptWorkFactor, hash, m_log) && out.setFromSbUtf8(hash);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::BCryptVerify(XString& password, XString& hash) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "BCryptVerify");
    password.setSecureX(true);
    // Exactly the password is hashed: a standard "$2b$" hash made anywhere
    // verifies with its own password.
    _lvBcrypt bc;
    bc.m_maxCost = m_bcryptMaxCost;
    const bool ok = bc.bcryptVerify(password.getUtf8(), hash.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- PBKDF ----

bool ClsZorar2::Pbkdf1(XString& password, XString& charset, XString& hashAlg, XString& salt, int iterations,
                       int keyBits, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Pbkdf1");
    out.clear();
    DataBuffer pw, saltBytes, key;
    key.setSecure(true);
    const int hashId = passwordHashId(hashAlg, m_log);
    bool ok = hashId != 0 && pbkdfPassword(password, charset, pw, m_log);
    if (ok) {
        pw.appendChar('\0');
        // PBKDF1 never gives more than one digest.
        int keyLen = keyBits / 8;
        if (keyLen > static_cast<int>(_lvHash::hashLen(hashId))) keyLen = static_cast<int>(_lvHash::hashLen(hashId));
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        enc.decodeBinary(salt, saltBytes, false, m_log);
        ok = Pkcs5::Pbkdf1(reinterpret_cast<const char*>(pw.getData2()), hashAlg.getUtf8(), saltBytes, iterations,
                           keyLen, key, m_log);
        if (ok && m_log.m_verboseLogging) m_log.LogDataLong("numDerivedBytes", static_cast<int>(key.getSize()));
        ok = ok && enc.encodeBinary(key, out, false, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::Pbkdf2(XString& password, XString& charset, XString& hashAlg, XString& salt, int iterations,
                       int keyBits, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Pbkdf2");
    out.clear();
    m_log.LogDataX("charset", charset);
    m_log.LogDataX("hashAlg", hashAlg);
    m_log.LogDataX("salt", salt);
    m_log.LogDataLong("iterationCount", iterations);
    m_log.LogDataLong("outputKeyBitLen", keyBits);
    m_log.LogDataX("encoding", encoding);
    DataBuffer pw, saltBytes, key;
    key.setSecure(true);
    bool ok = pbkdfPassword(password, charset, pw, m_log) && passwordHashId(hashAlg, m_log) != 0;
    if (ok) {
        if (m_log.m_verboseLogging) m_log.LogDataLong("pwNumBytes", static_cast<int>(pw.getSize()));
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        enc.decodeBinary(salt, saltBytes, false, m_log);
        m_log.LogDataLong("numBytesSalt", static_cast<int>(saltBytes.getSize()));
        if (keyBits / 8 > 0) {
            ok = Pkcs5::Pbkdf2_bin(pw, hashAlg.getUtf8(), saltBytes, iterations, keyBits / 8, key, m_log);
            if (!ok) m_log.LogError("Pbkdf2 failed.");
        }
        if (ok) m_log.LogDataLong("pbkdf2ResultLen", static_cast<int>(key.getSize()));
        ok = ok && enc.encodeBinary(key, out, false, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

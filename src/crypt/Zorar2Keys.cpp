// Key material of the crypto component: keys from passwords and random,
// encoded keys, IVs, salts, AAD and tags, the XTS tweak, AES key wrap, the
// MySQL-compatible AES functions and the salted-header key derivation.

#include <cstring>
#include <memory>

#include "core/LumvekCritSec.h"
#include "crypt/ClsZorar2.h"
#include "crypto/Hash.h"
#include "crypto/HashWords.h"
#include "crypto/LumvekRand.h"
#include "crypto/PassPhrase.h"
#include "crypto/_lvCrypt.h"
#include "core/LogBase.h"

namespace {

// The password-derived key: MD5 of the password bytes, then MD5 of their
// base64 text, cut to the key length when that is shorter than 32 bytes.
void passwordKey(XString& password, _lvCharset& charset, int keyLengthBits, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "generateSecretKey");
    log.LogDataLong("charsetCodePage", charset.getCodePage());
    out.setSecure(true);
    PassPhrase::x2Key(password, charset, out);
    log.LogDataLong("numKeyMaterialBytes", static_cast<int>(out.getSize()));
    log.LogDataLong("desiredKeyLengthInBits", keyLengthBits);
    const int want = keyLengthBits / 8;
    if (want >= 0 && want < 32) out.shorten(out.getSize() - static_cast<unsigned>(want));
}

bool decodeNamed(XString& text, XString& encoding, DataBuffer& out, LogBase& log) {
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    return enc.decodeBinary(text, out, false, log);
}

}  // namespace

void ClsZorar2::bytesToKey(int hashId, unsigned keyLen, unsigned ivLen, const unsigned char* salt,
                           const unsigned char* password, unsigned passwordLen, DataBuffer& key, DataBuffer& iv) {
    key.clear();
    iv.clear();
    const unsigned digestLen = _lvHash::hashLen(hashId);
    if (digestLen == 0) return;
    DataBuffer input, digest;
    input.setSecure(true);
    digest.setSecure(true);
    while (key.getSize() < keyLen || iv.getSize() < ivLen) {
        input.secureClear();
        input.append(digest);
        input.append(password, passwordLen);
        if (salt) input.append(salt, 8);
        digest.secureClear();
        if (!_lvHash::doHash(input.getData2(), input.getSize(), hashId, digest)) return;
        unsigned used = 0;
        while (used < digest.getSize() && key.getSize() < keyLen) key.appendChar(digest.getData2()[used++]);
        while (used < digest.getSize() && iv.getSize() < ivLen) iv.appendChar(digest.getData2()[used++]);
    }
}

// ---- Keys and IVs ----

bool ClsZorar2::SetSecretKey(DataBuffer& key) {
    CritSecExitor cs(this);
    put_SecretKey(key);
    return key.getSize() > 0;
}

bool ClsZorar2::SetIV(DataBuffer& iv) {
    CritSecExitor cs(this);
    storeIv(iv.getData2(), iv.getSize());
    return iv.getSize() > 0;
}

bool ClsZorar2::RandomizeKey() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RandomizeKey");
    m_sym.m_key.secureClear();
    const int n = m_sym.m_keyLength / 8;
    const bool ok = n > 0 && LumvekRand::randomBytes2(static_cast<unsigned>(n), m_sym.m_key, m_log);
    if (n <= 0) m_log.LogError("KeyLength gives no key bytes.");
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::RandomizeIV() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RandomizeIV");
    // ChaCha20 takes a 12-byte nonce; ciphers without a block of their own
    // (the password-based ones) a 16-byte IV.
    int n = get_BlockSize();
    if (m_cipherId == _lvCrypt::kChaCha20)
        n = 12;
    else if (n <= 1)
        n = 16;
    DataBuffer iv;
    iv.setSecure(true);
    const bool ok = LumvekRand::randomBytes2(static_cast<unsigned>(n), iv, m_log);
    if (ok) storeIv(iv.getData2(), iv.getSize());
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::SetSecretKeyViaPassword(XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetSecretKeyViaPassword");
    password.setSecureX(true);
    if (password.isEmpty()) {
        // An empty password would give everyone the same key.
        m_log.LogError("The password is empty; no key was derived.");
        logSuccessFailure(false);
        return false;
    }
    m_keyPassword.setSecString(m_secureStoreKey, password.getUtf8(), m_log);
    DataBuffer key;
    passwordKey(password, m_charset, m_sym.m_keyLength, key, m_log);
    m_sym.m_key.secureClear();
    m_sym.m_key.append(key);
    logSuccessFailure(true);
    return true;
}

bool ClsZorar2::GenerateSecretKey(XString& password, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenerateSecretKey");
    out.setSecure(true);
    out.secureClear();
    passwordKey(password, m_charset, m_sym.m_keyLength, out, m_log);
    logSuccessFailure(true);
    return true;
}

bool ClsZorar2::GenEncodedSecretKey(XString& password, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenEncodedSecretKey");
    out.clear();
    m_log.LogDataX("encoding", encoding);
    StringBuffer name;
    name.setString(encoding.getUtf8());
    name.trim2();
    name.toLowerCase();
    if (name.equals("ansi") || name.equals("ascii")) {
        m_log.LogError("Cannot use ansi/ascii for encoding binary bytes.");
        m_log.LogInfo(
            "Choose a different encoding, such as base64 or hex, that is capable of encoding all byte "
            "values as printable chars.");
        logSuccessFailure(false);
        return false;
    }
    DataBuffer key;
    passwordKey(password, m_charset, m_sym.m_keyLength, key, m_log);
    XString trimmed;
    trimmed.setFromUtf8(name.getString());
    _clsEncode enc;
    enc.put_EncodingMode(trimmed);
    out.setSecureX(true);
    const bool ok = enc.encodeBinary(key, out, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Encoded key material ----

bool ClsZorar2::SetEncodedKey(XString& key, XString& encoding) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetEncodedKey");
    key.setSecureX(true);
    if (m_log.m_verboseLogging) m_log.LogDataX("encoding", encoding);
    DataBuffer bytes;
    bytes.setSecure(true);
    decodeNamed(key, encoding, bytes, m_log);
    if (bytes.getSize() == 0) {
        m_log.LogInfo("Key not set, no data provided.");
        return false;
    }
    m_sym.m_keyLength = static_cast<int>(bytes.getSize() * 8);
    if (m_log.m_verboseLogging) m_log.LogDataLong("keyLengthInBits", m_sym.m_keyLength);
    m_sym.m_key.secureClear();
    m_sym.m_key.append(bytes);
    return true;
}

bool ClsZorar2::SetEncodedIV(XString& iv, XString& encoding) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetEncodedIV");
    if (m_log.m_verboseLogging) {
        m_log.LogDataX("inStr", iv);
        m_log.LogDataX("encoding", encoding);
    }
    DataBuffer bytes;
    const bool ok = decodeNamed(iv, encoding, bytes, m_log);
    storeIv(bytes.getData2(), bytes.getSize());
    return ok && bytes.getSize() > 0;
}

bool ClsZorar2::SetEncodedAad(XString& aad, XString& encoding) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetEncodedAad");
    m_sym.m_aad.clear();
    return decodeNamed(aad, encoding, m_sym.m_aad, m_log);
}

bool ClsZorar2::SetEncodedAuthTag(XString& tag, XString& encoding) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetEncodedAuthTag");
    m_sym.m_tag.clear();
    const bool ok = decodeNamed(tag, encoding, m_sym.m_tag, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::SetEncodedSalt(XString& salt, XString& encoding) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetEncodedSalt");
    m_salt.clear();
    return decodeNamed(salt, encoding, m_salt, m_log);
}

bool ClsZorar2::GetEncodedKey(XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetEncodedKey");
    out.setSecureX(true);
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    return enc.encodeBinary(m_sym.m_key, out, false, m_log);
}

bool ClsZorar2::GetEncodedIV(XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetEncodedIV");
    const int block = get_BlockSize();
    unsigned n = m_sym.m_iv.getSize();
    if (block >= 8 && static_cast<unsigned>(block) < n)
        n = static_cast<unsigned>(block);
    else if (block < 8 && static_cast<unsigned>(m_sym.m_ivLength) < n)
        n = static_cast<unsigned>(m_sym.m_ivLength);
    DataBuffer iv;
    iv.append(m_sym.m_iv.getData2(), n);
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    return enc.encodeBinary(iv, out, false, m_log);
}

bool ClsZorar2::GetEncodedSalt(XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetEncodedSalt");
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    return enc.encodeBinary(m_salt, out, false, m_log);
}

bool ClsZorar2::GetEncodedAad(XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetEncodedAad");
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    return enc.encodeBinary(m_sym.m_aad, out, false, m_log);
}

bool ClsZorar2::GetEncodedAuthTag(XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetEncodedAuthTag");
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    return enc.encodeBinary(m_sym.m_tag, out, false, m_log);
}

// ---- XTS ----

bool ClsZorar2::XtsSetEncodedTweakKey(XString& key, XString& encoding) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "XtsSetEncodedTweakKey");
    key.setSecureX(true);
    DataBuffer bytes;
    bytes.setSecure(true);
    decodeNamed(key, encoding, bytes, m_log);
    memset(m_sym.m_xtsTweakKey, 0, sizeof(m_sym.m_xtsTweakKey));
    const unsigned n = bytes.getSize() < 32 ? bytes.getSize() : 32;
    memcpy(m_sym.m_xtsTweakKey, bytes.getData2(), n);
    m_xtsKeySet = n > 0;
    return m_xtsKeySet;
}

bool ClsZorar2::XtsSetEncodedTweakValue(XString& value, XString& encoding) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "XtsSetEncodedTweakValue");
    if (m_log.m_verboseLogging) {
        m_log.LogDataX("tweakValue", value);
        m_log.LogDataX("encoding", encoding);
    }
    DataBuffer bytes;
    const bool ok = decodeNamed(value, encoding, bytes, m_log);
    memset(m_sym.m_xtsTweakValue, 0, sizeof(m_sym.m_xtsTweakValue));
    memcpy(m_sym.m_xtsTweakValue, bytes.getData2(), bytes.getSize() < 16 ? bytes.getSize() : 16);
    m_sym.m_xtsTweakFromUnitNumber = false;
    return ok;
}

void ClsZorar2::XtsSetDataUnitNumber(uint32_t low, uint32_t high) {
    CritSecExitor cs(this);
    m_sym.m_xtsTweakFromUnitNumber = true;
    m_sym.m_xtsDataUnitNumber = (static_cast<uint64_t>(high) << 32) | low;
}

// ---- AES key wrap ----

bool ClsZorar2::AesKeyWrap(XString& kek, XString& keyData, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AesKeyWrap");
    out.clear();
    DataBuffer kekBytes, data, wrapped;
    kekBytes.setSecure(true);
    data.setSecure(true);
    kekBytes.appendEncoded(kek.getUtf8(), encoding.getUtf8());
    data.appendEncoded(keyData.getUtf8(), encoding.getUtf8());
    bool ok = _lvCrypt::aesKeyWrap(kekBytes, data, wrapped, m_log);
    StringBuffer text;
    ok = ok && wrapped.encodeDB(encoding.getUtf8(), text) && out.setFromSbUtf8(text);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::AesKeyUnwrap(XString& kek, XString& wrapped, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AesKeyUnwrap");
    out.clear();
    out.setSecureX(true);
    DataBuffer kekBytes, data, unwrapped;
    kekBytes.setSecure(true);
    unwrapped.setSecure(true);
    kekBytes.appendEncoded(kek.getUtf8(), encoding.getUtf8());
    data.appendEncoded(wrapped.getUtf8(), encoding.getUtf8());
    bool ok = _lvCrypt::aesKeyUnwrap(kekBytes, data, unwrapped, m_log);
    StringBuffer text;
    text.setSecureBuf(true);
    ok = ok && unwrapped.encodeDB(encoding.getUtf8(), text) && out.setFromSbUtf8(text);
    logSuccessFailure(ok);
    return ok;
}

// ---- MySQL-compatible AES ----

namespace {

// MySQL's key fold: the password's bytes XORed, position modulo 16, into 16
// zero bytes.
void mySqlKey(XString& password, DataBuffer& key) {
    unsigned char folded[16] = {};
    const char* p = password.getAnsi();
    for (unsigned i = 0; p && p[i]; ++i) folded[i % 16] ^= static_cast<unsigned char>(p[i]);
    key.setSecure(true);
    key.append(folded, 16);
    lvhash::secureZero(folded, sizeof(folded));
}

bool mySqlAes(bool encrypt, XString& password, const DataBuffer& in, DataBuffer& out, LogBase& log) {
    _lvSymSettings s;
    s.m_cipherMode = _lvSymSettings::kModeEcb;
    s.m_paddingScheme = _lvSymSettings::kPadPkcs7;
    s.m_keyLength = 128;
    mySqlKey(password, s.m_key);
    std::unique_ptr<_lvCrypt> aes(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
    if (!aes) return false;
    const bool ok = encrypt ? aes->encryptAll(s, in, out, log) : aes->decryptAll(s, in, out, log);
    s.m_key.secureClear();
    return ok;
}

}  // namespace

bool ClsZorar2::MySqlAesEncrypt(XString& text, XString& password, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "MySqlAesEncrypt");
    out.clear();
    DataBuffer bytes, cipherText;
    bool ok = textToBytes(text, bytes, true) && mySqlAes(true, password, bytes, cipherText, m_log);
    StringBuffer hex;
    if (ok) {
        cipherText.toHexString(hex);
        out.setFromSbUtf8(hex);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::MySqlAesDecrypt(XString& hex, XString& password, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "MySqlAesDecrypt");
    out.clear();
    DataBuffer bytes, plain;
    plain.setSecure(true);
    if (!bytes.appendEncoded(hex.getUtf8(), "hex")) {
        m_log.LogError("Hex input invalid.");
        m_log.LogDataX("hexInput", hex);
        logSuccessFailure(false);
        return false;
    }
    const bool ok = mySqlAes(false, password, bytes, plain, m_log);
    if (ok) bytesToText(plain, out);
    logSuccessFailure(ok);
    return ok;
}

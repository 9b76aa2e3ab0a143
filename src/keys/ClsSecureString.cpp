/*
 * Keeps a text as AES-CTR cipher text and turns it back into plain text for the length of one
 * call. Append decrypts the stored text, adds the new bytes and encrypts the result again, while
 * Access and SecStrEquals read through getSecStringX. An empty m_cipher stands for the empty text,
 * so a new or cleared object can be read before it has a key.
 */
#include "keys/ClsSecureString.h"

#include <new>

#include "core/XString.h"
#include "crypto/ConstTime.h"
#include "crypto/LumvekRand.h"
#include "keys/KeyCipher.h"

ClsSecureString* ClsSecureString::createNewCls() { return new (std::nothrow) ClsSecureString(); }

ClsSecureString::ClsSecureString() : m_readOnly(false) {
    m_key.setSecure(true);
    m_cipher.setSecure(true);
}

ClsSecureString::~ClsSecureString() {
    m_key.secureClear();
    m_cipher.secureClear();
}

bool ClsSecureString::decrypt(DataBuffer& plain, LogBase& log) {
    plain.setSecure(true);
    plain.clear();
    if (m_cipher.empty()) return true;
    return keycipher::aesCtr(m_key, m_iv, m_cipher, plain, log);
}

bool ClsSecureString::encrypt(const DataBuffer& plain, LogBase& log) {
    m_cipher.secureClear();
    if (plain.empty()) return true;
    // The key is made when the first non-empty text is stored and then kept, Clear included. Its
    // 32 bytes select AES-256, because aesCtr derives the key size from the buffer's length.
    if (m_key.empty() && !LumvekRand::randomBytes2(32, m_key, log)) return false;
    // Two texts under the same key and IV would share one key stream, and XORing their cipher
    // texts would cancel it out, so a new IV is drawn for each encryption.
    m_iv.clear();
    return LumvekRand::randomBytes2(16, m_iv, log) && keycipher::aesCtr(m_key, m_iv, plain, m_cipher, log);
}

bool ClsSecureString::getSecStringX(XString& out, LogBase& log) {
    CritSecExitor cs(this);
    out.setSecureX(true);
    out.secureClear();
    DataBuffer plain;
    if (!decrypt(plain, log)) return false;
    out.appendUtf8N(reinterpret_cast<const char*>(plain.getData2()), plain.getSize());
    plain.secureClear();
    return true;
}

bool ClsSecureString::appendX(XString& text, LogBase& log) {
    CritSecExitor cs(this);
    if (m_readOnly) {
        log.LogError("Cannot append because the secure string is marked as read-only.");
        return false;
    }
    DataBuffer plain;
    if (!decrypt(plain, log)) return false;
    const bool ok = plain.append(text.getUtf8(), text.getSizeUtf8()) && encrypt(plain, log);
    plain.secureClear();
    return ok;
}

bool ClsSecureString::Append(XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Append");
    const bool ok = appendX(text, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSecureString::Access(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Access");
    const bool ok = getSecStringX(out, m_log);
    logSuccessFailure(ok);
    return ok;
}

void ClsSecureString::Clear() {
    CritSecExitor cs(this);
    m_cipher.secureClear();
}

bool ClsSecureString::get_ReadOnly() {
    CritSecExitor cs(this);
    return m_readOnly;
}

void ClsSecureString::put_ReadOnly(bool readOnly) {
    CritSecExitor cs(this);
    m_readOnly = readOnly;
}

bool ClsSecureString::SecStrEquals(ClsSecureString& other) {
    if (&other == this) return true;
    XString a, b;
    LogNull quiet;
    // The two locks are taken one after the other and not held together, so two threads comparing
    // the same pair in opposite order cannot deadlock.
    if (!getSecStringX(a, quiet) || !other.getSecStringX(b, quiet)) return false;
    const unsigned n = a.getSizeUtf8();
    // The sizes are compared first because lvConstTimeEquals gets one length for both buffers.
    return n == b.getSizeUtf8() && lvConstTimeEquals(a.getUtf8(), b.getUtf8(), n);
}

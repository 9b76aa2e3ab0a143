/*
 * Holds one key together with the password and comment used to read and write it. The four From
 * methods share load, which passes the text to loadPemPw and logs under the caller's method name.
 * The To methods and GenFingerprint write from m_key into a cleared output, and toKey gives other
 * components their own copy. The state is read and changed under the object's lock.
 */
#include "keys/ClsSshKey.h"

#include <new>

#include "core/StringBuffer.h"
#include "core/XString.h"

ClsSshKey* ClsSshKey::createNewCls() { return new (std::nothrow) ClsSshKey(); }

ClsSshKey::ClsSshKey() {
    setClassNumber(kClassNumber);
    m_password.setSecureX(true);
}

ClsSshKey::~ClsSshKey() { m_password.secureClear(); }

void ClsSshKey::get_Password(XString& out) {
    CritSecExitor cs(this);
    out.setSecureX(true);
    out.copyFromX(m_password);
}

void ClsSshKey::put_Password(XString& password) {
    CritSecExitor cs(this);
    m_password.secureClear();
    m_password.copyFromX(password);
}

void ClsSshKey::get_Comment(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_comment);
}

void ClsSshKey::put_Comment(XString& comment) {
    CritSecExitor cs(this);
    m_comment.copyFromX(comment);
}

bool ClsSshKey::get_IsPrivateKey() {
    CritSecExitor cs(this);
    return m_key.isPrivateKey();
}

void ClsSshKey::get_KeyType(XString& out) {
    CritSecExitor cs(this);
    // The empty case is answered here, so keyTypeStr is asked only when there is a key.
    out.setFromUtf8(m_key.isEmpty() ? "empty" : m_key.keyTypeStr());
}

// The expected format is not passed on: method serves the log alone, and the recognition is left
// to loadPemPw. FromOpenSshPrivateKey and FromPuttyPrivateKey therefore differ just in the name
// they log.
bool ClsSshKey::load(XString& text, const char* method, bool needPrivate) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    XString pw;
    pw.setSecureX(true);
    pw.copyFromX(m_password);
    bool ok = m_key.loadPemPw(needPrivate, text, pw, m_log);
    // A text can load well and still yield just a public key. Where a private one is required that
    // counts as a failure, and the key is dropped so that the object does not keep a half-fitting
    // result.
    if (ok && needPrivate && !m_key.isPrivateKey()) {
        m_log.LogError("The text holds no private key.");
        m_key.clearPublicKey();
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshKey::FromOpenSshPrivateKey(XString& text) { return load(text, "FromOpenSshPrivateKey", true); }
bool ClsSshKey::FromPuttyPrivateKey(XString& text) { return load(text, "FromPuttyPrivateKey", true); }
bool ClsSshKey::FromOpenSshPublicKey(XString& text) { return load(text, "FromOpenSshPublicKey", false); }
bool ClsSshKey::FromRfc4716PublicKey(XString& text) { return load(text, "FromRfc4716PublicKey", false); }

bool ClsSshKey::ToOpenSshPrivateKey(bool encrypt, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToOpenSshPrivateKey");
    out.clear();
    out.setSecureX(true);
    XString pw;
    pw.setSecureX(true);
    // Without encrypt pw stays empty, so a stored password has no effect on the output.
    if (encrypt) pw.copyFromX(m_password);
    // The text is written straight into out's own UTF-8 buffer, already marked secure, so no
    // second copy of the private key text is made here.
    const bool ok = m_key.toOpenSshKeyV1(pw, m_comment.getUtf8(), out.getUtf8Sb_rw(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshKey::ToOpenSshPublicKey(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToOpenSshPublicKey");
    out.clear();
    const bool ok = m_key.toOpenSshPublicLine(m_comment.getUtf8(), out.getUtf8Sb_rw(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshKey::ToRfc4716PublicKey(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToRfc4716PublicKey");
    out.clear();
    const bool ok = m_key.toRfc4716PublicKey(m_comment.getUtf8(), out.getUtf8Sb_rw(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshKey::GenFingerprint(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenFingerprint");
    out.clear();
    const bool ok = m_key.calc_fingerprint(out.getUtf8Sb_rw(), m_log);
    logSuccessFailure(ok);
    return ok;
}

// Messages go to the caller's log and not to m_log, since this runs as a step of another
// component's operation.
bool ClsSshKey::toKey(_lvPublicKey& out, LogBase& log) {
    CritSecExitor cs(this);
    if (m_key.isEmpty()) {
        log.LogError("The SSH key component holds no key.");
        return false;
    }
    return out.copyFromPubKey(m_key, log);
}

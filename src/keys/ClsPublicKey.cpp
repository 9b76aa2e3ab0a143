/*
 * Loads a key from text or DER, reduces it to its public part, and writes it out as DER, PEM, XML
 * or JWK. The general loaders pass their result through publicOnly, so a private key is accepted
 * as input but exchanged for its public half before the load succeeds. The public Load and Get
 * methods add the lock, the log context and the success entry. The lower-case helpers, apart from
 * clonePublicKey, expect the caller to see to locking.
 */
#include "keys/ClsPublicKey.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

ClsPublicKey* ClsPublicKey::createNewCls() { return new (std::nothrow) ClsPublicKey(); }

ClsPublicKey::ClsPublicKey() { setClassNumber(kClassNumber); }

ClsPublicKey::~ClsPublicKey() {}

// A failed load and a key that is already public pass straight through. Otherwise the public half
// is written to a separate buffer and loaded over the private key, and the load counts as
// successful only if both steps work.
bool ClsPublicKey::publicOnly(bool ok, LogBase& log) {
    if (!ok || !m_key.isPrivateKey()) return ok;
    // A private key given to the public-key component keeps no secret here.
    DataBuffer der;
    return m_key.toPubKeyDer(false, der, log) && m_key.loadAnyDer(der, log);
}

bool ClsPublicKey::LoadFromString(XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadFromString");
    const bool ok = publicOnly(m_key.loadAnyString(false, text, m_log), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPublicKey::LoadXml(XString& xml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXml");
    const bool ok = loadXml(xml, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPublicKey::LoadDer(DataBuffer& der) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadDer");
    const bool ok = loadAnyDer(der, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPublicKey::LoadRsaDer(DataBuffer& der) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadRsaDer");
    bool ok = loadAnyDer(der, m_log);
    // Any key type gets through loadAnyDer, so a key of another type is removed here and does not
    // stay behind after the failure.
    if (ok && !m_key.isRsa()) {
        m_log.LogError("Not an RSA key.");
        m_key.clearPublicKey();
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsPublicKey::GetDer(bool preferPkcs1, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetDer");
    // EC keys name their curve (RFC 5480): explicit parameters are for
    // those who ask the key holder for them.
    const bool ok = m_key.toPubKeyDer(preferPkcs1 || m_key.isEcc(), out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPublicKey::GetPem(bool preferPkcs1, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPem");
    out.clear();
    const bool ok = m_key.toPem(preferPkcs1, out.getUtf8Sb_rw(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPublicKey::GetXml(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetXml");
    out.clear();
    const bool ok = getXml(out.getUtf8Sb_rw(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPublicKey::GetJwk(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetJwk");
    out.clear();
    // The false asks for the public members only; the private-key component passes true at the
    // same place.
    const bool ok = m_key.toJwk(false, out.getUtf8Sb_rw(), m_log);
    logSuccessFailure(ok);
    return ok;
}

void ClsPublicKey::get_KeyType(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_key.isEmpty() ? "empty" : m_key.keyTypeStr());
}

int ClsPublicKey::get_BitLength() {
    CritSecExitor cs(this);
    return m_key.getBitLength();
}

bool ClsPublicKey::loadAnyDer(const DataBuffer& der, LogBase& log) {
    return publicOnly(m_key.loadAnyDer(der, log), log);
}

// A raw point has no private part, so publicOnly is not needed here.
bool ClsPublicKey::loadEccPublicRaw(const DataBuffer& point, LogBase& log) {
    return m_key.loadEccPublicRaw(point, log);
}

// Uses the general text loader, so it accepts the same forms as LoadFromString, not XML alone.
bool ClsPublicKey::loadXml(XString& text, LogBase& log) {
    return publicOnly(m_key.loadAnyString(false, text, log), log);
}

bool ClsPublicKey::getXml(StringBuffer& out, LogBase& log) { return m_key.toPubKeyXml(out, log); }

bool ClsPublicKey::getPkcs1Der(DataBuffer& out, LogBase& log) { return m_key.toPubKeyDer(true, out, log); }

// The copy has its own key data and belongs to the caller. If copying fails, the new object is
// disposed of and null is returned.
ClsPublicKey* ClsPublicKey::clonePublicKey(LogBase& log) {
    CritSecExitor cs(this);
    ClsPublicKey* copy = createNewCls();
    if (!copy) return nullptr;
    if (!copy->m_key.copyFromPubKey(m_key, log)) {
        copy->deleteSelf();
        return nullptr;
    }
    return copy;
}

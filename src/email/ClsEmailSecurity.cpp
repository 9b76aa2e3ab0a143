// The certificates, keys and vaults an email is signed, encrypted and
// decrypted with, the send flags, and the password encryption of bodies.
#include "core/DataBuffer.h"
#include "email/AttachmentIndex.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "keys/ClsPrivateKey.h"
#include "x509/ClsCert.h"
#include "x509/ClsCertChain.h"
#include "x509/ClsXmlCertVault.h"

// Sets up what an email is signed, encrypted and decrypted with, and encrypts bodies by password.
// Many of the methods pass a lambda to securityCall, which locks, opens a log context, checks the
// email if asked, runs the lambda at once and logs success from the truth of its result. Send
// flags and the signing and encryption certificates live in the email's common object, reached
// through rootCommon. Certificates for decryption go into this object's certificate pool instead,
// so they can be supplied without an email.
template <class Body>
auto ClsEmail::securityCall(const char* name, bool objectCheck, Body&& body) -> decltype(body()) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    // The empty value of the body's type is false for bool and null for a pointer, so one template
    // serves both kinds of method.
    if (objectCheck && !verifyEmailObject(false, m_log)) return decltype(body())();
    auto result = body();
    logSuccessFailure(static_cast<bool>(result));
    return result;
}

// Null when there is no email, which callers must test unless they have verified it. Takes no lock
// of its own.
_lvEmailCommon* ClsEmail::rootCommon() const { return m_email ? m_email->getCommon() : nullptr; }

// Wraps an internal certificate in a new object for the caller and connects it to this object's
// system certificates. A null certificate is logged with the given message and gives null.
ClsCert* ClsEmail::certForCaller(Certificate* cert, const char* missing) {
    if (!cert) {
        if (missing) m_log.LogError(missing);
        return nullptr;
    }
    ClsCert* out = ClsCert::createFromCert(cert, m_log);
    if (out) out->setSystemCerts(getSystemCertsPtr());
    return out;
}

bool ClsEmail::get_SendSigned() {
    CritSecExitor cs(this);
    return rootCommon() && rootCommon()->m_sendSigned;
}
void ClsEmail::put_SendSigned(bool b) {
    CritSecExitor cs(this);
    // Without an email there is nowhere to keep the flag, so the value is dropped and the getter
    // goes on returning false.
    if (rootCommon()) rootCommon()->m_sendSigned = b;
}
bool ClsEmail::get_SendEncrypted() {
    CritSecExitor cs(this);
    return rootCommon() && rootCommon()->m_sendEncrypted;
}
void ClsEmail::put_SendEncrypted(bool b) {
    CritSecExitor cs(this);
    if (rootCommon()) rootCommon()->m_sendEncrypted = b;
}

bool ClsEmail::setSigningCert(ClsCert& cert) {
    mergeSysCerts(cert, m_log);
    Certificate* c = cert.getCertificateDoNotDelete();
    SystemCerts* pool = getSystemCertsPtr();
    // Certificate, pool and email are all checked before anything is stored. The certificate then
    // goes both into the email and into the pool.
    if (!c || !pool || !rootCommon()) return false;
    rootCommon()->setSigningCert(c);
    return pool->addCertificate(c, m_log);
}

bool ClsEmail::SetSigningCert(ClsCert& cert) {
    return securityCall("SetSigningCert", true, [&] { return setSigningCert(cert); });
}

bool ClsEmail::SetSigningCert2(ClsCert& cert, ClsPrivateKey& key) {
    return securityCall("SetSigningCert2", true, [&] {
        StringBuffer xml;
        // The export serves only to test that the key is usable. The XML holds the private key, so
        // it is wiped before the result is looked at, on both paths.
        const bool keyOk = key.getXml(xml, m_log);
        xml.secureClear();
        if (!keyOk) {
            m_log.LogError("Invalid private key.");
            return false;
        }
        // The key is attached to the caller's certificate object first; if that fails, the email's
        // signing certificate stays as it was.
        return cert.setPrivateKey(key, m_log) && setSigningCert(cert);
    });
}

ClsCert* ClsEmail::GetSigningCert() {
    return securityCall("GetSigningCert", true, [&] {
        return certForCaller(rootCommon() ? rootCommon()->m_signingCert : nullptr,
                             "No signing certificate has been set for this email.");
    });
}

// Adds to the certificates already set, for several recipients, where SetEncryptCert replaces
// them. The email is not verified up front, so the body tests rootCommon itself.
bool ClsEmail::AddEncryptCert(ClsCert& cert) {
    return securityCall("AddEncryptCert", false, [&] {
        mergeSysCerts(cert, m_log);
        Certificate* c = cert.getCertificateDoNotDelete();
        return c && rootCommon() && CertificateHolder::appendNewHolder(c, rootCommon()->m_encryptCerts, m_log);
    });
}

bool ClsEmail::SetEncryptCert(ClsCert& cert) {
    return securityCall("SetEncryptCert", true, [&] {
        mergeSysCerts(cert, m_log);
        XString dn;
        cert.get_SubjectDN(dn);
        m_log.LogDataX("DN", dn);
        if (!rootCommon()) return false;
        // Emptied first, so that earlier recipients' certificates are not used along with the new
        // one.
        rootCommon()->m_encryptCerts.removeAllObjects();
        if (Certificate* c = cert.getCertificateDoNotDelete())
            CertificateHolder::appendNewHolder(c, rootCommon()->m_encryptCerts, m_log);
        return true;
    });
}

void ClsEmail::ClearEncryptCerts() {
    CritSecExitor cs(this);
    if (rootCommon()) rootCommon()->m_encryptCerts.removeAllObjects();
}

ClsCert* ClsEmail::GetEncryptCert() {
    return securityCall("GetEncryptCert", true, [&] {
        // Only the first certificate is returned, even when AddEncryptCert has added more.
        Certificate* c = rootCommon() ? CertificateHolder::getNthCert(rootCommon()->m_encryptCerts, 0) : nullptr;
        return certForCaller(c, "No encrypt certificate has been set for this email.");
    });
}

// Fills the pool and not the email, so it can be called before there is an email to decrypt.
bool ClsEmail::SetDecryptCert(ClsCert& cert) {
    return securityCall("SetDecryptCert", false, [&] {
        Certificate* c = cert.getCertificateDoNotDelete();
        SystemCerts* pool = getSystemCertsPtr();
        const bool ok = c && pool && pool->addCertificate(c, m_log);
        mergeSysCerts(cert, m_log);
        return ok;
    });
}

bool ClsEmail::SetDecryptCert2(ClsCert& cert, ClsPrivateKey& key) {
    return securityCall("SetDecryptCert2", false, [&] { return poolAddCertWithKey(cert, key, m_log); });
}

ClsCert* ClsEmail::GetSignedByCert() {
    return securityCall("GetSignedByCert", true, [&] {
        // With several signers, this gives the first one only.
        Certificate* c = rootCommon() ? CertificateHolder::getNthCert(rootCommon()->m_signerCerts, 0) : nullptr;
        return certForCaller(c, "This email has no signer certificate.");
    });
}

ClsCertChain* ClsEmail::GetSignedByCertChain() {
    // The return type is written out because the body returns both nullptr and a ClsCertChain
    // pointer, from which a lambda cannot deduce one type.
    return securityCall("GetSignedByCertChain", true, [&]() -> ClsCertChain* {
        Certificate* c = rootCommon() ? CertificateHolder::getNthCert(rootCommon()->m_signerCerts, 0) : nullptr;
        SystemCerts* pool = getSystemCertsPtr();
        if (!c) {
            m_log.LogError("This email has no signer certificate.");
            return nullptr;
        }
        // The chain is built from the first signer's certificate with the help of the pool, so
        // issuers should be added there beforehand.
        return pool ? ClsCertChain::constructCertChain(c, *pool, true, true, m_log) : nullptr;
    });
}

ClsCert* ClsEmail::GetEncryptedByCert() {
    return securityCall("GetEncryptedByCert", true, [&] {
        // Reads the certificates recorded for decryption, not the m_encryptCerts list used for
        // sending.
        Certificate* c = rootCommon() ? CertificateHolder::getNthCert(rootCommon()->m_decryptCerts, 0) : nullptr;
        return certForCaller(c, "This email was not decrypted with a certificate.");
    });
}

ClsCert* ClsEmail::FindIssuer(ClsCert& cert) {
    return securityCall("FindIssuer", true, [&] {
        // Done before the search, which looks for the issuer in this object's pool.
        mergeSysCerts(cert, m_log);
        return cert.findClsCertIssuer2(getSystemCertsPtr(), m_log);
    });
}

bool ClsEmail::UseCertVault(ClsXmlCertVault& vault) {
    return securityCall("UseCertVault", false, [&] { return poolAddVault(vault, m_log); });
}

bool ClsEmail::AddPfxSourceFile(XString& path, XString& password) {
    return securityCall("AddPfxSourceFile", false, [&] {
        // The path is logged, but the password is not.
        m_log.LogDataX("path", path);
        return poolAddPfxFile(path, password, m_log);
    });
}

bool ClsEmail::AddPfxSourceData(DataBuffer& pfx, XString& password) {
    return securityCall("AddPfxSourceData", false, [&] {
        // Empty input is refused here with a message of its own, before any attempt to read it as
        // PFX.
        if (pfx.getSize() == 0) {
            m_log.LogError("The PFX data is empty.");
            return false;
        }
        return poolAddPfx(pfx, password, m_log);
    });
}

// The password's bytes in the ANSI code page, as stored emails were keyed.
bool ClsEmail::AesEncrypt(XString& password) {
    // Runs before the lock is taken and also when the email check then fails.
    AttachmentIndex::noteChange();
    return securityCall("AesEncrypt", true, [&] {
        // The password is marked before its ANSI bytes are requested for the call below.
        password.setSecureX(true);
        return m_email->aesStandardEncryptAnsi(password.getAnsi(), m_log);
    });
}

// Takes the password's bytes in the same ANSI form as AesEncrypt; the two must stay alike, or a
// password with characters outside ASCII would no longer match.
bool ClsEmail::AesDecrypt(XString& password) {
    AttachmentIndex::noteChange();
    return securityCall("AesDecrypt", true, [&] {
        password.setSecureX(true);
        // The older method is used only if the uncommon options contain this word; the choice is
        // passed on and logged, not detected from the data.
        const bool legacy = m_log.m_uncommonOptions.containsSubstring("LEGACY_AES_DECRYPT");
        if (legacy) m_log.LogInfo("Using legacy AES decrypt for email.");
        return m_email->aesStandardDecryptAnsi(password.getAnsi(), legacy, m_log);
    });
}

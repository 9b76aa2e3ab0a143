// Public-key encryption of the crypto component: recipients, decryption
// certificates and keys, PKCS#12 and vault sources for the certificate
// pool, and the EnvelopedData made and opened by the CMS engine when
// CryptAlgorithm is "pki".

#include <vector>

#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "crypt/ClsZorar2.h"
#include "crypto/CryptDefs.h"
#include "crypto/Hash.h"
#include "crypto/_lvCrypt.h"
#include "keys/ClsPrivateKey.h"
#include "pkcs/Pkcs7.h"
#include "core/LogBase.h"
#include "x509/CertMgr.h"
#include "x509/ClsCert.h"
#include "x509/ClsXmlCertVault.h"
#include "x509/PfxServices.h"

// ---- Recipients ----

bool ClsZorar2::SetEncryptCert(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetEncryptCert");
    mergeSysCerts(cert, m_log);
    m_encryptCerts.removeAllObjects();
    Certificate* c = cert.getCertificateDoNotDelete();
    const bool ok = c && CertificateHolder::appendNewHolder(c, m_encryptCerts, m_log);
    if (!c) m_log.LogError("No certificate");
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::AddEncryptCert(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddEncryptCert");
    mergeSysCerts(cert, m_log);
    Certificate* c = cert.getCertificateDoNotDelete();
    const bool ok = c && CertificateHolder::appendNewHolder(c, m_encryptCerts, m_log);
    if (!c) m_log.LogError("No certificate");
    logSuccessFailure(ok);
    return ok;
}

void ClsZorar2::ClearEncryptCerts() {
    CritSecExitor cs(this);
    m_encryptCerts.removeAllObjects();
}

// ---- Decryption certificate and key ----

bool ClsZorar2::SetDecryptCert(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetDecryptCert");
    if (m_decryptCert) m_decryptCert->decRefCount();
    m_decryptCert = nullptr;
    m_decryptKey.secureClear();
    Certificate* c = cert.getCertificateDoNotDelete();
    if (c) {
        c->incRefCount();
        m_decryptCert = c;
    } else {
        m_log.LogError("No certificate");
    }
    mergeSysCerts(cert, m_log);
    logSuccessFailure(c != nullptr);
    return c != nullptr;
}

bool ClsZorar2::SetDecryptCert2(ClsCert& cert, ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetDecryptCert2");
    if (m_decryptCert) m_decryptCert->decRefCount();
    m_decryptCert = nullptr;
    m_decryptKey.secureClear();
    mergeSysCerts(cert, m_log);
    Certificate* c = cert.getCertificateDoNotDelete();
    bool ok = false;
    if (!c) {
        m_log.LogError("No certificate");
    } else {
        c->incRefCount();
        m_decryptCert = c;
        DataBuffer der;
        der.setSecure(true);
        ok = key.getPrivateKeyDer(der, m_log) && m_decryptKey.setSecData(m_secureStoreKey, der);
    }
    logSuccessFailure(ok);
    return ok;
}

void ClsZorar2::setLastDecryptCert(Certificate* cert) {
    if (cert) cert->incRefCount();
    if (m_lastDecryptCert) m_lastDecryptCert->decRefCount();
    m_lastDecryptCert = cert;
}

ClsCert* ClsZorar2::GetDecryptCert() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetDecryptCert");
    ClsCert* cert = m_lastDecryptCert ? ClsCert::createFromCert(m_lastDecryptCert, m_log) : nullptr;
    if (!m_lastDecryptCert) m_log.LogError("No certificate was used by a successful decryption.");
    if (cert) cert->setSystemCerts(getSystemCertsPtr());
    logSuccessFailure(cert != nullptr);
    return cert;
}

// ---- Pool sources ----

bool ClsZorar2::addPfxToPool(const DataBuffer& pfx, XString& password, LogBase& log) {
    password.setSecureX(true);
    SystemCerts* pool = getSystemCertsPtr();
    if (pfx.getSize() == 0 || !pool) return false;
    std::vector<Certificate*> certs;
    if (!PfxServices::readPfx(pfx, password.getUtf8(), certs, log)) return false;
    bool ok = true;
    for (Certificate* c : certs) {
        ok = pool->addCertificate(c, log) && ok;
        // The pool keeps a copy it already had: that one gets the key.
        StringBuffer ski;
        XString serial;
        c->getSerialNumber(serial, log);
        DataBuffer issuer;
        c->getPartDer(0, issuer, log);
        Certificate* held = pool->findBySerialAndIssuerName(serial.getUtf8(), issuer, log);
        if (held && held != c) held->adoptPrivateKeyOf(*c, log);
        c->decRefCount();
    }
    return ok;
}

bool ClsZorar2::AddPfxSourceData(DataBuffer& pfx, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPfxSourceData");
    const bool ok = addPfxToPool(pfx, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::AddPfxSourceFile(XString& path, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPfxSourceFile");
    password.setSecureX(true);
    DataBuffer pfx;
    const bool ok = DataBufferFile::loadFileX(pfx, path, m_log) && addPfxToPool(pfx, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsZorar2::UseCertVault(ClsXmlCertVault& vault) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseCertVault");
    CritSecExitor csVault(&vault);
    CertMgr* mgr = vault.getCertMgr();
    SystemCerts* pool = getSystemCertsPtr();
    if (!mgr) m_log.LogError("The vault holds no certificates.");
    const bool ok = mgr && pool && pool->addCertVault(*mgr, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Settings ----

void ClsZorar2::get_Pkcs7CryptAlg(XString& out) {
    CritSecExitor cs(this);
    StringBuffer name;
    CryptDefs::pkcs7CryptAlg_intToStr(m_pkcs7CryptAlg, name);
    out.setFromUtf8(name.getString());
}

void ClsZorar2::put_Pkcs7CryptAlg(XString& name) {
    CritSecExitor cs(this);
    m_pkcs7CryptAlg = CryptDefs::pkcs7CryptAlg_strToInt(name.getUtf8());
}

namespace {

// The lenient hash lookup of the OAEP settings: SHA-1 for a name not known.
int oaepHashOf(XString& name) {
    const int id = CryptDefs::hashAlg_strToInt(name.getUtf8());
    return id < 0 ? _lvHash::kSha1 : id;
}

void hashName(int id, XString& out) {
    StringBuffer name;
    CryptDefs::hashAlg_intToStr(id, name);
    out.setFromUtf8(name.getString());
}

}  // namespace

void ClsZorar2::get_OaepHash(XString& out) {
    CritSecExitor cs(this);
    hashName(m_oaepHash, out);
}

void ClsZorar2::put_OaepHash(XString& name) {
    CritSecExitor cs(this);
    m_oaepHash = oaepHashOf(name);
}

void ClsZorar2::get_OaepMgfHash(XString& out) {
    CritSecExitor cs(this);
    hashName(m_oaepMgfHash, out);
}

void ClsZorar2::put_OaepMgfHash(XString& name) {
    CritSecExitor cs(this);
    m_oaepMgfHash = oaepHashOf(name);
}

// ---- Enveloped data ----

bool ClsZorar2::encryptPki(const DataBuffer& in, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "encryptPki");
    out.clear();
    if (log.m_verboseLogging) log.LogData("algorithm", "pki");
    if (m_encryptCerts.getSize() == 0) {
        log.LogError("No encryption certificates were specified.");
        return false;
    }
    std::vector<Certificate*> recipients;
    for (int i = 0; i < m_encryptCerts.getSize(); ++i) {
        Certificate* c = CertificateHolder::getNthCert(m_encryptCerts, i);
        if (c) recipients.push_back(c);
    }
    return Pkcs7::createPkcs7Enveloped(in, recipients, m_pkcs7CryptAlg, m_sym.m_keyLength, m_oaepPadding, m_oaepHash,
                                       m_oaepMgfHash, false, out, log);
}

bool ClsZorar2::decryptPki(const DataBuffer& in, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "decryptPkcs7");
    out.clear();
    if (log.m_verboseLogging) log.LogData("algorithm", "pki");
    setLastDecryptCert(nullptr);
    SystemCerts* pool = getSystemCertsPtr();
    if (!pool) return false;

    DataBuffer keyDer;
    keyDer.setSecure(true);
    XString serial, issuerCN;
    if (m_decryptCert) {
        log.LogInfo("Using specific decrypt certificate.");
        m_decryptCert->getSerialNumber(serial, log);
        m_decryptCert->getIssuerPart("CN", issuerCN, log);
        log.LogDataX("certSerialNumber", serial);
        log.LogDataX("certIssuerCN", issuerCN);
        if (m_decryptKey.isEmpty()) {
            log.LogInfo("Getting pre-installed private key.");
            bool onToken = false;
            m_decryptCert->getPrivateKeyAsDER(keyDer, onToken, log);
            if (keyDer.getSize() == 0 && !onToken) {
                log.LogError("Certificate does not have a private key installed.");
                return false;
            }
        } else {
            log.LogInfo("Using pre-specified private key.");
            if (!m_decryptKey.getSecData(m_secureStoreKey, keyDer, log)) return false;
        }
    }

    Pkcs7 p7;
    bool gost = false;
    if (!p7.loadPkcs7Der(in, nullptr, Pkcs7::kEnvelopedData, gost, nullptr, log)) {
        log.LogError("Not PKCS7 DER");
        return false;
    }
    // Handing back a signed message's content here would pass it off as
    // decrypted without any signature check.
    if (p7.m_type != Pkcs7::kEnvelopedData) {
        log.LogError("The message is not EnvelopedData; verify a SignedData with the verification members.");
        p7.log_pkcs7_type(log);
        return false;
    }

    if (m_decryptCert) {
        if (!p7.unEnvelope2(serial.getUtf8(), issuerCN.getUtf8(), keyDer, out, log)) {
            log.LogError("Failed to unenvelope PKCS7 message");
            return false;
        }
        setLastDecryptCert(m_decryptCert);
        return true;
    }
    log.LogInfo("Will search for matching PFX and pre-installed certificates for PKCS7 unenvelope.");
    p7.log_pkcs7_type(log);
    DataBuffer certDer;
    bool onToken = false;
    if (!p7.unEnvelopeEncrypted(*pool, out, certDer, onToken, log)) {
        log.LogError("Failed to unenvelope PKCS7 message");
        return false;
    }
    if (certDer.getSize()) {
        CertificateHolder* h = CertificateHolder::createFromDer(certDer.getData2(), certDer.getSize(), nullptr, log);
        Certificate* c = h ? h->getCertPtr(log) : nullptr;
        if (c)
            setLastDecryptCert(c);
        else
            log.LogError("Failed to create last decrypt cert from DER.");
        delete h;
    }
    return true;
}

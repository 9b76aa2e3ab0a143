// Signing and encrypting the component's part: opaque and detached
// (multipart/signed) signatures and enveloped data, made by the CMS engine.
#include <memory>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "crypto/CryptDefs.h"
#include "crypto/LumvekUuid.h"
#include "keys/ClsPrivateKey.h"
#include "mime/ClsMime.h"
#include "mime/MimeMessage2.h"
#include "mime/SharedMime.h"
#include "pkcs/Pkcs7.h"
#include "core/LogBase.h"
#include "platform/lvMemoryDataSource.h"
#include "x509/ClsCert.h"

namespace {

void hashName(int id, StringBuffer& out) {
    if (!CryptDefs::hashAlg_intToStr(id, out)) out.setString("sha1");
}

// The pool's copy of cert when that one holds the private key (a PFX or
// vault added to the pool may have brought it), else cert itself.
Certificate* keyedSigner(Certificate* cert, SystemCerts* pool, LogBase& log) {
    LogNull quiet(log);
    if (!pool || cert->hasPrivateKey(quiet)) return cert;
    std::string want, key;
    if (!CertRepository::constructSerialIssuerHashKey(*cert, want, quiet)) return cert;
    for (int i = 0; i < pool->numCerts(); ++i) {
        Certificate* c = pool->certAt(i);
        if (c && c->hasPrivateKey(quiet) && CertRepository::constructSerialIssuerHashKey(*c, key, quiet) && key == want)
            return c;
    }
    return cert;
}

}  // namespace

void ClsMime::startNewResults() {
    if (!m_unwrapped) return;
    m_unwrapped = false;
    m_unwrapInfo.clearResults(m_log);
}

void ClsMime::generateBoundary(StringBuffer& out) {
    StringBuffer uuid;
    LumvekUuid::appendUuid(uuid);
    const std::string u = uuid.getString();
    out.setString("----=_NextPart_");
    if (u.size() < 36) return;
    out.append(u.substr(0, 3).c_str());
    out.append("_");
    out.append(u.substr(3, 4).c_str());
    out.append("_");
    out.append(u.substr(9, 4).c_str());
    out.append(u.substr(14, 4).c_str());
    out.append(".");
    out.append(u.substr(24, 8).c_str());
}

bool ClsMime::signableBytes(MimeMessage2& part, DataBuffer& out, LogBase& log) {
    out.clear();
    if (!part.getMimeTextDb(out, false, log)) return false;
    // RFC 5751 section 3.1.1: signed text goes in canonical form, CRLF line
    // ends, or a receiver's canonicalisation breaks the signature. A binary
    // part is left as it is.
    if (StringBuffer(part.getContentEncoding()).equalsIgnoreCase("binary")) return true;
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(out.getData2()), out.getSize());
    if (text.toCRLF() == 0) return true;
    out.clear();
    out.append(text);
    return true;
}

bool ClsMime::encryptTo(std::vector<Certificate*>& recipients, LogBase& log) {
    DataBuffer plain;
    plain.setSecure(true);
    {
        PartAccess a(*this);
        if (!a.part || !a.part->getMimeTextDb(plain, false, log)) return false;
    }
    if (!getSystemCertsPtr()) return false;
    DataBuffer der;
    const bool ok = Pkcs7::createPkcs7Enveloped(plain, recipients, m_pkcs7CryptAlg, m_pkcs7KeyLength, m_oaepPadding,
                                                m_oaepHash, m_oaepMgfHash, false, der, log);
    // The plain copy goes as soon as it is encrypted.
    plain.secureClear();
    if (!ok) return false;

    PartAccess a(*this);
    if (!a.part) return false;
    MimeMessage2& p = *a.part;
    p.setContentDisposition("attachment", "smime.p7m", log);
    p.setContentEncoding("base64", log);
    p.clearCharset(log);
    p.setContentType(m_useXPkcs7 ? "application/x-pkcs7-mime" : "application/pkcs7-mime", "smime.p7m", "", "", nullptr,
                     "enveloped-data", nullptr, log);
    p.setMimeBodyBinary2(der.getData2(), der.getSize());
    p.removeSubparts();
    return true;
}

bool ClsMime::Encrypt(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Encrypt");
    mergeSysCerts(cert, m_log);
    Certificate* c = cert.getCertificateDoNotDelete();
    if (!c) {
        m_log.LogError("Certificate is empty.");
        return false;
    }
    std::vector<Certificate*> recipients{c};
    bool ok = encryptTo(recipients, m_log);
    if (ok) {
        startNewResults();
        ok = CertificateHolder::appendNewHolder(c, m_unwrapInfo.m_decryptCerts, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::EncryptN() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "EncryptN");
    if (m_encryptCerts.getSize() == 0) {
        m_log.LogError("Must first add certificates by calling AddEncryptCert one or more times.");
        return false;
    }
    std::vector<Certificate*> recipients;
    for (int i = 0; i < m_encryptCerts.getSize(); ++i)
        if (Certificate* c = CertificateHolder::getNthCert(m_encryptCerts, i)) recipients.push_back(c);
    if (!encryptTo(recipients, m_log)) return false;
    startNewResults();
    for (Certificate* c : recipients) CertificateHolder::appendNewHolder(c, m_unwrapInfo.m_decryptCerts, m_log);
    return true;
}

bool ClsMime::signBytes(ClsCert& cert, const DataBuffer& content, bool detached, DataBuffer& out, LogBase& log) {
    SystemCerts* pool = getSystemCertsPtr();
    if (!pool) return false;
    ExtPtrArray signers;
    signers.setOwnsObjects(true);
    if (!CertificateHolder::appendNewHolder(keyedSigner(cert.getCertificateDoNotDelete(), pool, log), signers, log))
        return false;
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(content.getData2()), content.getSize());
    DataBuffer noDigest;
    return Pkcs7::createPkcs7Signature(src, noDigest, detached, m_usePss, m_signingHashAlg, true, true, *this, signers,
                                       *pool, nullptr, out, log);
}

bool ClsMime::convertToSigned(ClsCert& cert, ClsPrivateKey* key, LogBase& log) {
    LogContextExitor ctx(log, "convertToSigned");
    mergeSysCerts(cert, log);
    Certificate* c = cert.getCertificateDoNotDelete();
    if (!c) {
        log.LogError("Certificate is empty.");
        return false;
    }
    if (key && !cert.hasPrivateKey(log) && !cert.setPrivateKey(*key, log)) return false;
    DataBuffer content;
    {
        PartAccess a(*this);
        if (!a.part || !signableBytes(*a.part, content, log)) return false;
        StringBuffer name;
        hashName(m_signingHashAlg, name);
        log.LogData("digestAlgorithm", name.getString());
    }
    DataBuffer der;
    if (!signBytes(cert, content, false, der, log)) {
        log.LogError("Failed to create opaque signature.");
        return false;
    }
    {
        PartAccess a(*this);
        if (!a.part) return false;
        MimeMessage2& p = *a.part;
        p.setContentDisposition("attachment", "smime.p7m", log);
        p.setContentEncoding("base64", log);
        p.clearCharset(log);
        p.setContentType(m_useXPkcs7 ? "application/x-pkcs7-mime" : "application/pkcs7-mime", "smime.p7m", nullptr,
                         nullptr, nullptr, "signed-data", nullptr, log);
        p.setMimeBodyBinary2(der.getData2(), der.getSize());
        p.removeSubparts();
    }
    startNewResults();
    return m_unwrapInfo.m_signers.addSignerCert(c, "", log);
}

bool ClsMime::ConvertToSigned(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ConvertToSigned");
    const bool ok = convertToSigned(cert, nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::ConvertToSignedPk(ClsCert& cert, ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ConvertToSignedPk");
    const bool ok = convertToSigned(cert, &key, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::addDetachedSignature(ClsCert& cert, ClsPrivateKey* key, bool transferHeaders, LogBase& log) {
    LogContextExitor ctx(log, "addDetachedSignature");
    log.LogDataBool("transferHeaders", transferHeaders);
    mergeSysCerts(cert, log);
    Certificate* c = cert.getCertificateDoNotDelete();
    if (!c) {
        log.LogError("Certificate is empty.");
        return false;
    }
    if (key) {
        if (log.m_verboseLogging) log.LogInfo("A passed-in private key is available.");
        if (!cert.hasPrivateKey(log)) {
            if (log.m_verboseLogging) log.LogInfo("The cert object does not yet have a private key.");
            if (!cert.setPrivateKey(*key, log)) return false;
        }
    }

    DataBuffer content, der;
    std::vector<std::pair<std::string, std::string>> moved;
    {
        PartAccess a(*this);
        if (!a.part) return false;
        MimeHeader& h = a.part->header();
        if (transferHeaders) {
            if (log.m_verboseLogging) log.LogInfo("Transferring headers...");
            for (int i = 0; i < h.getNumFields();) {
                MimeField* f = h.getMimeField(i);
                const char* name = f ? f->m_mfName.getString() : "";
                if (f && !f->nameEquals("content-type") && !f->nameEquals("content-disposition") &&
                    !f->nameEquals("content-transfer-encoding")) {
                    moved.emplace_back(name, f->m_value.getString());
                    h.removeMimeFieldAtIndex(i);
                    continue;
                }
                ++i;
            }
        }
        if (!signableBytes(*a.part, content, log)) return false;
        StringBuffer name;
        hashName(m_signingHashAlg, name);
        log.LogData("digestAlgorithm", name.getString());
        if (!signBytes(cert, content, true, der, log)) {
            // The part keeps the fields it had, if at the end of its header.
            for (const auto& f : moved) a.part->addHeaderFieldUtf8(f.first.c_str(), f.second.c_str(), true, log);
            log.LogError("createPkcs7Signature failed.");
            log.LogError("Failed to create detached signature");
            return false;
        }
    }
    if (log.m_verboseLogging) log.LogInfo("The PCKS7 signature was created.  Now constructing the S/MIME...");
    StringBuffer boundary;
    generateBoundary(boundary);
    initNew();

    std::unique_ptr<MimeMessage2> sigPart(MimeMessage2::createNewObject());
    std::unique_ptr<MimeMessage2> contentPart(MimeMessage2::createNewObject());
    if (!sigPart || !contentPart) return false;
    PartAccess a(*this);
    if (!a.part) return false;
    MimeMessage2& root = *a.part;
    StringBuffer micalg;
    hashName(m_signingHashAlg, micalg);
    root.setContentType("multipart/signed", nullptr,
                        m_useXPkcs7 ? "application/x-pkcs7-signature" : "application/pkcs7-signature",
                        micalg.getString(), boundary.getString(), nullptr, nullptr, log);

    sigPart->setContentEncoding("base64", log);
    sigPart->setContentType(m_useXPkcs7 ? "application/x-pkcs7-signature" : "application/pkcs7-signature", "smime.p7s",
                            nullptr, nullptr, nullptr, nullptr, nullptr, log);
    sigPart->setContentDisposition("attachment", "smime.p7s", log);
    sigPart->setMimeBodyBinary2(der.getData2(), der.getSize());

    contentPart->loadMimeCompleteDb(content, log);
    // Written back exactly as signed, whatever the writer would change.
    contentPart->setSignedData(content.getData2(), content.getSize());

    for (const auto& f : moved) root.addHeaderFieldUtf8(f.first.c_str(), f.second.c_str(), true, log);
    root.addPart(contentPart.release());
    root.addPart(sigPart.release());
    startNewResults();
    return m_unwrapInfo.m_signers.addSignerCert(c, "", log);
}

bool ClsMime::AddDetachedSignature(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddDetachedSignature");
    const bool ok = addDetachedSignature(cert, nullptr, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::AddDetachedSignature2(ClsCert& cert, bool transferHeaders) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddDetachedSignature2");
    const bool ok = addDetachedSignature(cert, nullptr, transferHeaders, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::AddDetachedSignaturePk(ClsCert& cert, ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddDetachedSignaturePk");
    const bool ok = addDetachedSignature(cert, &key, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::AddDetachedSignaturePk2(ClsCert& cert, ClsPrivateKey& key, bool transferHeaders) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddDetachedSignaturePk2");
    const bool ok = addDetachedSignature(cert, &key, transferHeaders, m_log);
    logSuccessFailure(ok);
    return ok;
}

// The secure forms of an email: opaque signed, multipart/signed and
// enveloped, each a new tree made from the MIME the email writes; and the
// password encryption of its bodies.
#include <memory>
#include <vector>

#include "core/LogBase.h"
#include "crypto/Hash.h"
#include "crypto/_lvCrypt.h"
#include "crypto/_lvSymSettings.h"
#include "email/Email2.h"
#include "mime/BoundaryGen.h"
#include "mime/MimeField.h"
#include "pkcs/CmsOptions.h"
#include "pkcs/Pkcs7.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"
#include "text/ContentCoding.h"
#include "x509/CertPool.h"

namespace {

constexpr const char* kOriginalEncodingField = "x-original-encoding";

}  // namespace

// ---- settings on the part ----

void Email2::getMicalg(StringBuffer& out) const {
    out.clear();
    if (isValid()) out.setString(m_contentType.m_micalg);
}

void Email2::setMicalg(const char* micalg, LogBase& log) {
    if (!isValid()) return;
    StringBuffer value(micalg ? micalg : "");
    value.trim2();
    value.toLowerCase();
    m_contentType.m_micalg.setString(value);
    refreshContentTypeHeader(log);
}

bool Email2::copyHeadersForMultipartSigned(const MimeHeader& source, LogBase& log) {
    if (!isValid()) return false;
    for (int i = 0; i < source.getNumFields(); ++i) {
        const MimeField* f = source.getMimeField(i);
        if (!f) continue;
        const StringBuffer& name = f->m_mfName;
        if (name.equalsIgnoreCase("Disposition-Notification-To") ||
            name.equalsIgnoreCase("Content-Transfer-Encoding") || name.equalsIgnoreCase("Content-Disposition"))
            continue;
        m_header.addMimeFieldAllowEmpty(name.getString(), f->m_value.getString(), log);
    }
    return true;
}

bool Email2::writeSecureContent(bool skipControlFields, StringBuffer& out, LogBase& log) {
    out.clear();
    _lvIoParams io(nullptr);
    if (!assembleMimeBody2(out, nullptr, false, skipControlFields ? "ZOD-" : nullptr, io, log, 0, true)) return false;
    // RFC 5751 section 3.1.1: what is signed goes in canonical form, CRLF
    // line ends, or a receiver's canonicalisation breaks the signature.
    out.toCRLF();
    return true;
}

Certificate* Email2::signingCertFor(SystemCerts& certs, const char* notFound, LogBase& log) {
    if (m_common->m_signingCert) return m_common->m_signingCert;
    StringBuffer from;
    getFromAddrUtf8(from);
    Certificate* cert = from.getSize() ? certs.findByEmailAddr(from.getString(), log) : nullptr;
    if (!cert) {
        log.LogError(notFound);
        log.LogDataSb("email_address", from);
        return nullptr;
    }
    m_common->setSigningCert(cert);
    return cert;
}

bool Email2::signContent(const StringBuffer& content, bool detached, bool includeChain, bool includeRoot, bool usePss,
                         _clsCades& cades, Certificate& signer, SystemCerts& certs, DataBuffer& out, LogBase& log) {
    StringBuffer micalg;
    getMicalg(micalg);
    log.LogDataSb("micalg", micalg);
    const int hashId = micalg.getSize() ? _lvHash::hashId(micalg.getString()) : _lvHash::kSha1;
    ExtPtrArray signers;
    signers.setOwnsObjects(true);
    if (!CertificateHolder::appendNewHolder(&signer, signers, log)) return false;
    _lvMemoryDataSource src;
    src.initializeMemSource(content.getString(), content.getSize());
    const DataBuffer noDigest;
    if (!Pkcs7::createPkcs7Signature(src, noDigest, detached, usePss, hashId, includeChain, includeRoot, cades, signers,
                                     certs, nullptr, out, log)) {
        log.LogError("Failed to create digitally signed email.");
        return false;
    }
    return true;
}

// A part holding DER bytes under the header of this part, labelled as
// application/pkcs7-mime of the given smime-type.
Email2* Email2::pkcs7MimePart(const DataBuffer& der, const char* smimeType, const char* micalg, const char* filename,
                              LogBase& log) {
    Email2* part = createNewObject(m_common);
    if (!part) return nullptr;
    part->copyHeader(*this, log);
    part->setDisposition("attachment", log);
    part->setFilenameUtf8(filename, log);
    part->setContentEncodingNonRecursive("base64", log);
    part->setContentTypeUtf8("application/pkcs7-mime", "smime.p7m", nullptr, micalg, 0, nullptr, smimeType, nullptr,
                             log);
    part->setBodyDb(der);
    return part;
}

// ---- the producers ----

Email2* Email2::createSignedData(bool includeChain, bool includeRoot, bool usePss, _clsCades& cades,
                                 const char* filename, SystemCerts& certs, LogBase& log) {
    if (!isValid() || !m_common) return nullptr;
    LogContextExitor ctx(log, "createSignedData");
    StringBuffer content;
    if (!writeSecureContent(false, content, log)) return nullptr;
    Certificate* signer = signingCertFor(certs, "Failed to find certificate for digital signature", log);
    if (!signer) return nullptr;
    DataBuffer der;
    if (!signContent(content, false, includeChain, includeRoot, usePss, cades, *signer, certs, der, log))
        return nullptr;
    StringBuffer micalg;
    getMicalg(micalg);
    if (micalg.getSize() == 0) micalg.setString("sha1");
    return pkcs7MimePart(der, "signed-data", micalg.getString(), filename, log);
}

Email2* Email2::createMultipartSigned(bool includeChain, bool includeRoot, bool usePss, _clsCades& cades,
                                      const char* filename, SystemCerts& certs, LogBase& log) {
    if (!isValid() || !m_common) return nullptr;
    LogContextExitor ctx(log, "createMultipartSigned");
    const int numAttachments = getNumAttachments(log);
    StringBuffer from;
    getFromAddrUtf8(from);
    log.LogDataSb("fromEmailAddress", from);

    StringBuffer content;
    if (!writeSecureContent(true, content, log)) return nullptr;
    StringBuffer reread(content);
    std::unique_ptr<Email2> signedPart(createFromMimeText2(m_common, reread, true, false, nullptr, log, false));
    if (!signedPart) return nullptr;

    std::unique_ptr<Email2> outer(createNewObject0(m_common));
    if (!outer) return nullptr;
    outer->copyHeadersForMultipartSigned(m_header, log);
    StringBuffer micalg, boundary;
    getMicalg(micalg);
    if (micalg.getSize() == 0) micalg.setString("sha1");
    BoundaryGen::generateBoundary(boundary);
    outer->setContentTypeUtf8("multipart/signed", nullptr, "application/pkcs7-signature", micalg.getString(),
                              m_common->m_charset.getCodePage(), boundary.getString(), nullptr, nullptr, log);

    if (m_common->m_signingCert)
        log.LogInfo("Using pre-specified certificate.");
    else
        log.LogInfo("Searching for certificate based on email address..");
    Certificate* signer = signingCertFor(certs, "Failed to find certificate for detached digital signature", log);
    if (!signer) return nullptr;
    DataBuffer der;
    if (!signContent(content, true, includeChain, includeRoot, usePss, cades, *signer, certs, der, log)) return nullptr;

    std::unique_ptr<Email2> sig(createNewObject(m_common));
    if (!sig) return nullptr;
    for (const char* f :
         {"MIME-Version", "date", "message-id", "x-mailer", "x-priority", "content-type", "content-transfer-encoding"})
        sig->removeHeaderField(f);
    sig->setContentEncodingNonRecursive("base64", log);
    sig->setContentTypeUtf8("application/pkcs7-signature", "smime.p7s", nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                            log);
    sig->setDisposition("attachment", log);
    sig->setFilenameUtf8(filename, log);
    sig->setBodyDb(der);

    outer->m_subParts.appendObject(signedPart.release());
    outer->m_subParts.appendObject(sig.release());
    if (numAttachments > 0) outer->setHeaderField("X-MS-Has-Attach", "yes", log);
    return outer.release();
}

bool Email2::findRecipientCerts(SystemCerts& certs, std::vector<Certificate*>& out, LogBase& log) {
    static const struct {
        int kind;
        const char* addrTag;
        const char* dnTag;
    } kinds[] = {{kTo, "toAddr", "to_certDN"}, {kCc, "ccAddr", "cc_certDN"}, {kBcc, "bccAddr", "bcc_certDN"}};
    bool missed = false;
    StringBuffer address;
    XString dn;
    for (const auto& k : kinds) {
        for (int i = 0; i < getNumRecipients(k.kind); ++i) {
            address.clear();
            if (!getRecipientAddrUtf8(k.kind, i, address) || address.getSize() == 0) continue;
            log.LogDataSb(k.addrTag, address);
            Certificate* cert = certs.findByEmailAddr(address.getString(), log);
            if (!cert) {
                log.LogDataSb("NoCertificateFound", address);
                missed = true;
                continue;
            }
            cert->getSubjectDN_noTags(dn, log);
            log.LogDataX(k.dnTag, dn);
            out.push_back(cert);
        }
    }
    if (missed) {
        log.LogError("Failed to find one or more certificates for encryption");
        return false;
    }
    return true;
}

Email2* Email2::createPkcs7Mime(int cryptAlg, int keyLength, int oaepHash, int oaepMgfHash, bool pkcs1v15,
                                const char* filename, SystemCerts& certs, LogBase& log) {
    if (!isValid() || !m_common) return nullptr;
    LogContextExitor ctx(log, "createPkcs7Mime");
    StringBuffer content;
    if (!writeSecureContent(false, content, log)) return nullptr;

    std::vector<Certificate*> recipients;
    const bool explicitCerts = m_common->m_encryptCerts.getSize() != 0;
    if (explicitCerts) {
        log.LogInfo("Using explicit certificates for encryption.");
        for (int i = 0; i < m_common->m_encryptCerts.getSize(); ++i)
            if (Certificate* c = CertificateHolder::getNthCert(m_common->m_encryptCerts, i)) recipients.push_back(c);
    } else {
        log.LogInfo("Searching for encryption certificates based on recipient email addresses.");
        if (!findRecipientCerts(certs, recipients, log)) return nullptr;
    }
    if (recipients.empty()) {
        log.LogError("No recipients for encryption.");
        return nullptr;
    }
    if (explicitCerts) log.LogInfo("Using explicitly specified certificates...");
    DataBuffer plain, der;
    plain.setSecure(true);
    plain.takeString(content);
    const bool ok = Pkcs7::createPkcs7Enveloped(plain, recipients, cryptAlg, keyLength, !pkcs1v15, oaepHash,
                                                oaepMgfHash, false, der, log);
    plain.secureClear();
    if (!ok) {
        log.LogError("Failed to encrypt message");
        return nullptr;
    }
    return pkcs7MimePart(der, "enveloped-data", nullptr, filename, log);
}

// ---- password encryption of bodies ----

namespace {

bool passwordAes(bool encrypt, const char* password, const DataBuffer& in, DataBuffer& out, LogBase& log) {
    _lvSymSettings settings;
    settings.m_cipherMode = _lvSymSettings::kModeCbc;
    settings.m_paddingScheme = _lvSymSettings::kPadPkcs7;
    settings.setKeyLength(128, _lvCrypt::kAes);
    settings.setKeyByNullTerminated(password);
    std::unique_ptr<_lvCrypt> crypt(_lvCrypt::createNewCrypt(_lvCrypt::kAes));
    if (!crypt) return false;
    return encrypt ? crypt->encryptAll(settings, in, out, log) : crypt->decryptAll(settings, in, out, log);
}

}  // namespace

bool Email2::aesStandardEncryptAnsi(const char* password, LogBase& log, int depth) {
    if (!isValid() || depth > kMaxDepth) return false;
    if (m_body.getSize()) {
        DataBuffer cipher;
        if (!passwordAes(true, password, m_body, cipher, log)) return false;
        StringBuffer text;
        ContentCoding coding;
        if (!coding.encodeBase64(cipher.getData2(), cipher.getSize(), text)) return false;
        m_body.clear();
        m_body.append(text);
        setHeaderField(kOriginalEncodingField, m_encoding.getString(), log);
        setContentEncodingNonRecursive("base64", log);
    }
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        Email2* p = static_cast<Email2*>(m_subParts.elementAt(i));
        if (p && !p->aesStandardEncryptAnsi(password, log, depth + 1)) return false;
    }
    return true;
}

bool Email2::aesStandardDecryptAnsi(const char* password, bool legacy, LogBase& log) {
    if (!isValid()) return false;
    LogContextExitor ctx(log, "email_aesDecrypt");
    // Every body is decrypted before any is replaced, so that a wrong
    // password leaves the email as it was.
    std::vector<std::pair<Email2*, std::unique_ptr<DataBuffer>>> plain;
    if (!decryptBodies(password, legacy, plain, log, 0)) return false;
    for (auto& p : plain) {
        Email2& part = *p.first;
        part.m_body.clear();
        part.m_body.append(*p.second);
        // Parts that were never encrypted (containers) keep their encoding.
        StringBuffer original;
        if (!part.getHeaderFieldUtf8(kOriginalEncodingField, original, log)) continue;
        part.setContentEncodingNonRecursive(original.getString(), log);
        part.setHeaderField(kOriginalEncodingField, "", log);
    }
    return true;
}

bool Email2::decryptBodies(const char* password, bool legacy,
                           std::vector<std::pair<Email2*, std::unique_ptr<DataBuffer>>>& out, LogBase& log, int depth) {
    if (!isValid() || depth > kMaxDepth) return false;
    std::unique_ptr<DataBuffer> plain(new DataBuffer());
    if (m_body.getSize()) {
        DataBuffer decoded;
        const DataBuffer* cipher = &m_body;
        ContentCoding coding;
        LogNull quiet(log);
        const char* text = reinterpret_cast<const char*>(m_body.getData2());
        if (!legacy && coding.isBase64(text, m_body.getSize(), quiet)) {
            if (!ContentCoding::decodeBase64ToDb(text, m_body.getSize(), decoded)) return false;
            cipher = &decoded;
        }
        // A wrong password shows as padding that does not verify.
        if (!passwordAes(false, password, *cipher, *plain, log)) {
            log.LogError("A body does not decrypt with this password.");
            return false;
        }
    }
    out.emplace_back(this, std::move(plain));
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        Email2* p = static_cast<Email2*>(m_subParts.elementAt(i));
        if (p && !p->decryptBodies(password, legacy, out, log, depth + 1)) return false;
    }
    return true;
}

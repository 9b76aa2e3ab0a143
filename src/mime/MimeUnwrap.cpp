// Taking S/MIME layers off a MIME tree: multipart/signed, opaque
// signed-data and enveloped data. Each layer is verified or decrypted by the
// CMS engine and its content put in the layer's place, so the entity keeps
// its object id while its content becomes the inner message.
#include <cstring>
#include <memory>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "mime/MimeMessage2.h"
#include "mime/UnwrapInfo.h"
#include "pkcs/CmsOptions.h"
#include "pkcs/Pkcs7.h"
#include "core/LogBase.h"
#include "platform/lvMemoryDataSource.h"
#include "x509/CertPool.h"

namespace {

constexpr int kMaxPasses = 30;

bool isSignatureType(const MimeMessage2& m) {
    const StringBuffer& t = m.m_contentType.m_mediaType;
    return t.equalsIgnoreCase("application/x-pkcs7-signature") || t.equalsIgnoreCase("application/pkcs7-signature");
}

bool fromGroupWise(const MimeMessage2& m) {
    const MimeField* f = m.m_header.getMimeFieldByName("X-Mailer");
    return f && f->m_value.containsSubstringNoCase("GroupWise");
}

// A file name that goes into a header we build: no quote or line end can
// end the parameter or start a field of its own.
void headerSafe(StringBuffer& name) {
    StringBuffer out;
    for (const char* p = name.getString(); *p; ++p)
        if (*p != '"' && *p != '\r' && *p != '\n' && *p != '\\') out.appendChar(*p);
    name.setString(out);
}

}  // namespace

void MimeMessage2::adoptContent(MimeMessage2& inner, LogBase& log) {
    if (!isValid() || !inner.isValid() || &inner == this) return;
    removeSubparts();
    for (int i = 0; i < inner.m_subParts.getSize(); ++i) {
        m_subParts.appendObject(inner.m_subParts.elementAt(i));
        inner.m_subParts.zeroAt(i);
    }
    inner.m_subParts.removeAll();
    m_body.clear();
    m_body.takeData(inner.m_body);
    m_charset.copy(inner.m_charset);
    for (const char* name : {"Content-Disposition", "Content-Type", "Content-Transfer-Encoding"})
        m_header.removeMimeField(name, true);
    // The inner fields replace those of the same names: every copy of a
    // name goes first, so repeated fields arrive whole.
    for (int i = 0; i < inner.m_header.getNumFields(); ++i)
        if (const MimeField* f = inner.m_header.getMimeField(i))
            m_header.removeMimeField(f->m_mfName.getString(), true);
    for (int i = 0; i < inner.m_header.getNumFields(); ++i)
        if (const MimeField* f = inner.m_header.getMimeField(i))
            if (MimeField* copy = f->cloneMimeField()) m_header.appendMimeField(copy);
    cacheAll(log);
}

void MimeMessage2::setSignerCerts(Pkcs7& pkcs7, UnwrapInfo& info, LogBase& log) {
    info.m_signers.addSigningCertInfo(pkcs7, log);
}

bool MimeMessage2::unwrapSecurity3(UnwrapInfo& info, _clsCades& cades, SystemCerts& certs, LogBase& log) {
    info.resetState();
    return unwrapInner2(info, cades, certs, log, 0);
}

bool MimeMessage2::unwrapInner2(UnwrapInfo& info, _clsCades& cades, SystemCerts& certs, LogBase& log, int depth) {
    LogContextExitor ctx(log, "unwrapInner2");
    if (!isValid()) return false;
    if (depth > kMaxDepth) {
        log.LogError("The MIME layers are nested too deeply to unwrap.");
        return false;
    }
    const bool groupWise = fromGroupWise(*this);
    if (groupWise) log.LogInfo("X-Mailer is GroupWise...");
    bool envelopedRemoved = false;

    // One signed-data layer; true when the walk goes on with the next pass.
    auto signedDataLayer = [&]() -> bool {
        log.LogInfo("Unwrapping signed data...");
        bool notSigned = false;
        if (unwrapSignedData(info, cades, certs, notSigned, log)) return info.m_signaturesValid;
        if (!notSigned) return false;
        return unwrapMime(info, cades, certs, notSigned, log) && info.m_decrypted;
    };

    for (int pass = 0; pass < kMaxPasses; ++pass) {
        // A layer that changed nothing (one left in place on purpose, or one
        // that cannot be read) ends the walk instead of being met again.
        const int layersBefore = info.m_numSigned + info.m_numEncrypted;
        if (isMultipartSigned()) {
            log.LogInfo("Unwrapping multipart/signed...");
            if (!unwrapMultipartSigned(info, cades, certs, log, depth) || !info.m_signaturesValid) return true;
        } else if (isEnvelopedData()) {
            log.LogInfo("Unwrapping enveloped data...");
            if (envelopedRemoved && groupWise) {
                if (!signedDataLayer()) return true;
            } else {
                log.LogInfo("Unwrapping enveloped (encrypted or signed)...");
                bool wasSigned = false;
                const bool ok = unwrapMime(info, cades, certs, wasSigned, log);
                if (!ok || (wasSigned ? !info.m_signaturesValid : !info.m_decrypted)) return true;
                envelopedRemoved = true;
            }
        } else if (isSignedData(log)) {
            if (!signedDataLayer()) return true;
        } else {
            if (info.m_stopAtMultipartMixed && isMultipartMixed()) return true;
            for (int i = 0; i < getNumParts(); ++i)
                if (MimeMessage2* p = getPart(i)) p->unwrapInner2(info, cades, certs, log, depth + 1);
            return true;
        }
        if (info.m_numSigned + info.m_numEncrypted == layersBefore) return true;
    }
    log.LogError("Too many S/MIME layers.");
    return false;
}

bool MimeMessage2::unwrapSignedNoRecursion(UnwrapInfo& info, _clsCades& cades, SystemCerts& certs, LogBase& log) {
    LogContextExitor ctx(log, "unwrapSignedNoRecursion");
    log.LogData("contentType", getContentType());
    if (isMultipartSigned()) {
        if (log.m_verboseLogging) log.LogInfo("multipart signed...");
        return unwrapMultipartSigned(info, cades, certs, log, 0);
    }
    bool flag = false;
    if (isSignedData(log)) {
        log.LogInfo("signed data...");
        if (unwrapSignedData(info, cades, certs, flag, log)) return true;
        return flag && unwrapMime(info, cades, certs, flag, log);
    }
    if (isEnvelopedData() && m_contentType.m_protocol.containsSubstringNoCase("signature")) {
        log.LogInfo("enveloped data...");
        return unwrapMime(info, cades, certs, flag, log);
    }
    return false;
}

bool MimeMessage2::unwrapMultipartSigned(UnwrapInfo& info, _clsCades& cades, SystemCerts& certs, LogBase& log,
                                         int depth) {
    LogContextExitor ctx(log, "unwrapMultipartSigned");
    ++info.m_numSigned;
    info.m_foundSecurity = true;
    // A layer that cannot be read has not been verified.
    auto unreadable = [&info](void) {
        info.m_signaturesValid = false;
        return false;
    };
    const int n = getNumParts();
    if (n != 2) {
        log.LogError("unwrap multipart/signed: number of parts is not equal to 2");
        log.LogDataLong("num_parts", n);
        return unreadable();
    }
    MimeMessage2* first = getPart(0);
    MimeMessage2* second = getPart(1);
    if (!first || !second) {
        log.LogError("unwrap multipart/signed -- missing subparts");
        return unreadable();
    }
    const int sigIndex = isSignatureType(*first) ? 0 : 1;
    MimeMessage2* sig = sigIndex == 0 ? first : second;
    MimeMessage2* content = sigIndex == 0 ? second : first;
    if (!isSignatureType(*sig)) {
        log.LogError("unwrap multipart/signed: unexpected content type");
        log.LogData("content_type", sig->getContentType());
        return unreadable();
    }

    Pkcs7 p7;
    bool osFlag = false;
    bool verified = false;
    if (p7.loadPkcs7Der(sig->m_body, nullptr, Pkcs7::kSignedData, osFlag, &certs, log)) {
        // The signature covers the part's bytes as they stood in the message;
        // a part built in memory has only its written form.
        DataBuffer written;
        const DataBuffer* signedBytes = &content->m_signedData;
        if (signedBytes->getSize() == 0) {
            content->getMimeTextDb(written, false, log);
            signedBytes = &written;
        }
        _lvMemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(signedBytes->getData2()), signedBytes->getSize());
        verified = p7.verifyDetachedSignature(src, cades, certs, log);
        setSignerCerts(p7, info, log);
    } else if (!osFlag) {
        log.LogError("Failed to create PKCS7 from DER.");
        return unreadable();
    }
    if (!verified) {
        log.LogError("Failed to verify detached digital signature");
        info.m_signaturesValid = false;
    }

    content->unwrapInner2(info, cades, certs, log, depth + 1);
    std::unique_ptr<MimeMessage2> inner(static_cast<MimeMessage2*>(m_subParts.removeAt(sigIndex == 0 ? 1 : 0)));
    removeSubparts();
    if (inner) adoptContent(*inner, log);
    return true;
}

bool MimeMessage2::unwrapSignedData(UnwrapInfo& info, _clsCades& cades, SystemCerts& certs, bool& notSigned,
                                    LogBase& log) {
    LogContextExitor ctx(log, "unwrapSignedData");
    notSigned = false;
    ++info.m_numSigned;
    info.m_foundSecurity = true;
    Pkcs7 p7;
    bool osFlag = false;
    if (!p7.loadPkcs7Der(m_body, nullptr, Pkcs7::kSignedData, osFlag, &certs, log)) {
        // Left in place, and not counted as verified.
        info.m_signaturesValid = false;
        if (osFlag)
            log.LogError("The signature uses an algorithm this library does not verify.");
        else
            log.LogError("Failed to create PKCS7 from DER..");
        return false;
    }
    if (p7.m_type == Pkcs7::kEnvelopedData) {
        --info.m_numSigned;
        notSigned = true;
        log.LogInfo("This is not actually signed-data.  Auto-recovering to try unenveloping...");
        return false;
    }
    if (p7.m_type != Pkcs7::kSignedData) log.LogError("Do not have PKCS7_SIGNED_DATA.");
    DataBuffer content;
    const bool verified = p7.verifyOpaqueSignature(content, cades, certs, log);
    setSignerCerts(p7, info, log);
    if (!verified) {
        log.LogError("Failed to verify signature (Unwrap Signed Data)");
        info.m_signaturesValid = false;
        // Nothing to put in its place: the layer stays as it was.
        if (content.getSize() == 0) return true;
    }
    std::unique_ptr<MimeMessage2> inner(createNewObject());
    if (!inner) return false;
    StringBuffer clue;
    const char* p = reinterpret_cast<const char*>(content.getData2());
    inner->loadMimeComplete2(p ? p : "", content.getSize(), true, clue, log, false);
    adoptContent(*inner, log);
    return true;
}

bool MimeMessage2::unwrapMime(UnwrapInfo& info, _clsCades& cades, SystemCerts& certs, bool& wasSigned, LogBase& log) {
    LogContextExitor ctx(log, "unwrapMime");
    wasSigned = false;
    info.m_foundSecurity = true;
    Pkcs7 p7;
    bool osFlag = false;
    if (!p7.loadPkcs7Der(m_body, nullptr, Pkcs7::kEnvelopedData, osFlag, &certs, log)) {
        log.LogError("Not PKCS7 DER");
        // An S/MIME layer that cannot be read was not decrypted.
        ++info.m_numEncrypted;
        info.m_decrypted = false;
        return false;
    }
    const bool isSigned = p7.m_type == Pkcs7::kSignedData;
    const bool isEnveloped = p7.m_type == Pkcs7::kEnvelopedData;
    if ((!isSigned && !isEnveloped) || (isSigned && info.m_leaveSigned) || (isEnveloped && info.m_leaveEnveloped))
        return true;

    DataBuffer content, certDer;
    content.setSecure(true);
    bool ok;
    if (isEnveloped) {
        bool onToken = false;
        ok = p7.unEnvelopeEncrypted(certs, content, certDer, onToken, log);
    } else {
        wasSigned = true;
        ok = p7.verifyOpaqueSignature(content, cades, certs, log);
    }
    if (!ok) log.LogError("Failed to unenvelope message");
    if (isSigned) {
        setSignerCerts(p7, info, log);
        ++info.m_numSigned;
    } else {
        ++info.m_numEncrypted;
    }
    if (ok && certDer.getSize()) {
        if (CertificateHolder* h =
                CertificateHolder::createFromDer(certDer.getData2(), certDer.getSize(), nullptr, log)) {
            if (Certificate* c = h->getCertPtr(log)) {
                XString dn;
                c->getIssuerDN_noTags(dn, log);
                log.LogData("cert_issuer", dn.getUtf8());
                dn.clear();
                c->getSubjectDN_noTags(dn, log);
                log.LogData("cert_subject", dn.getUtf8());
            }
            info.m_decryptCerts.appendObject(h);
        }
    }
    if (!ok) {
        (isSigned ? info.m_signaturesValid : info.m_decrypted) = false;
        return false;
    }
    log.LogDataUint32("unenvelopedDataSize", content.getSize());
    replaceWithUnwrapped(content, info, cades, certs, log);
    return true;
}

bool MimeMessage2::replaceWithUnwrapped(const DataBuffer& content, UnwrapInfo& info, _clsCades& cades,
                                        SystemCerts& certs, LogBase& log) {
    LogContextExitor ctx(log, "replaceWithUnwrapped");
    StringBuffer name(m_contentType.m_name);
    if (name.getSize()) {
        log.LogData("name", name.getString());
    } else {
        name.setString(m_filename);
        log.LogData("filename", name.getString());
    }
    if (name.endsWithIgnoreCase(".p7m")) name.replaceAllOccurancesNoCase(".p7m", "");
    StringBuffer type;
    if (strchr(name.getString(), '.')) getTypeFromFilename(name.getString(), type);

    const DataBuffer* mime = &content;
    DataBuffer wrapped;
    wrapped.setSecure(true);
    if (type.getSize() && !type.containsSubstringNoCase("mime")) {
        log.LogInfo("Unwrapped non-MIME document.");
        log.LogData("name", name.getString());
        log.LogData("contentType", type.getString());
        headerSafe(name);
        StringBuffer text;
        text.setSecureBuf(true);
        text.append("Content-Type: ");
        text.append(type);
        text.append("\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"");
        text.append(name);
        text.append("\"\r\n\r\n");
        text.appendBase64(content.getData2(), content.getSize());
        text.append("\r\n");
        wrapped.append(text);
        mime = &wrapped;
    }
    std::unique_ptr<MimeMessage2> inner(createNewObject());
    if (!inner || !inner->loadMimeCompleteDb(*mime, log)) return false;
    if (inner->isSignedData(log) && !info.m_leaveSigned) {
        bool notSigned = false;
        inner->unwrapSignedData(info, cades, certs, notSigned, log);
    }
    adoptContent(*inner, log);
    return true;
}

// The PDF component's long-term validation members: the OCSP replies and
// CRLs gathered for a new signature, AddVerificationInfo and GetDss.
#include <memory>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "json/ClsJsonObject.h"
#include "pdf/ClsPdf.h"
#include "pdf/PdfRevocation.h"
#include "pdf/_lvPdfDss.h"
#include "pubkey/Der.h"
#include "x509/CertPool.h"
#include "x509/OcspCheck.h"

namespace {

// Issuers walked above a signing certificate for CRLs.
constexpr int kMaxCrlIssuers = 8;

}  // namespace

void ClsPdf::downloadIssuerCrls(Certificate& cert, std::set<std::string>& seen, LogBase& log) {
    SystemCerts* pool = getSystemCertsPtr();
    LogNull quiet(log);
    Certificate* issuer = cert.isIssuerSelf(quiet) ? nullptr : pool->sysCertsFindIssuer(cert, false, quiet);
    if (!issuer && !cert.isIssuerSelf(quiet))
        log.LogError("Unable to find the issuer certificate for a signing certificate.");
    for (int n = 0; issuer && n < kMaxCrlIssuers; ++n) {
        LogContextExitor ctx(log, "downloadCrl");
        StringBuffer points, url;
        const bool has = issuer->getCrlDistPoint(points, quiet) && PdfRevocation::firstHttpUrl(points, url, log);
        log.LogDataBool("hasCrlDistPoint", has);
        if (has) log.LogDataSb("crlDistPoint", url);
        if (has && seen.insert("crl|" + std::string(url.getString())).second) {
            DataBuffer der;
            if (PdfRevocation::downloadCrl(url.getString(), der, log)) {
                log.LogDataUint32("crlSize", der.getSize());
                if (der.getSize() > 20 && der.getSize() <= PdfRevocation::kMaxCrl) {
                    std::unique_ptr<DataBuffer> kept(new (std::nothrow) DataBuffer());
                    if (kept && kept->append(der)) {
                        m_pdf.m_sigAllocateExtra += 200 + der.getSize();
                        m_crls.push_back(std::move(kept));
                    }
                }
            }
        }
        if (issuer->isIssuerSelf(quiet)) break;
        issuer = pool->sysCertsFindIssuer(*issuer, false, quiet);
    }
}

bool ClsPdf::doOcsp(Certificate& cert, std::set<std::string>& seen, bool& allGood, LogBase& log) {
    LogContextExitor ctx(log, "OCSP_request");
    LogNull quiet(log);
    StringBuffer urls, url;
    if (!cert.getOcspUrl(urls, quiet) || !PdfRevocation::firstHttpUrl(urls, url, log)) return true;
    XString cn, serial;
    cert.getSubjectPart("CN", cn, quiet);
    cert.getSerialNumber(serial, quiet);
    log.LogDataX("certCommonName", cn);
    log.LogDataSb("ocspUrl", url);
    if (!seen.insert(std::string(serial.getUtf8()) + "|" + url.getString()).second) {
        log.LogInfo("Already did an OCSP for this certificate..");
        return true;
    }
    DataBuffer reply;
    int verdict;
    if (m_log.m_uncommonOptions.containsSubstring("LOG_OCSP_HTTP")) {
        verdict = PdfRevocation::checkOcsp(cert, url.getString(), *getSystemCertsPtr(), tsaHttpObj(), reply, log);
    } else {
        LogNull silent(log);
        verdict = PdfRevocation::checkOcsp(cert, url.getString(), *getSystemCertsPtr(), tsaHttpObj(), reply, silent);
    }
    switch (verdict) {
        case OcspCheck::kGood: break;
        case OcspCheck::kRevoked:
            log.LogInfo("OCSP reply indicates certificate status is Revoked.");
            log.LogError("A certificate of the signing chain is revoked: no signature is made.");
            allGood = false;
            return false;
        case OcspCheck::kUnknown:
            log.LogInfo("OCSP reply indicates certificate status is Unknown.");
            allGood = false;
            return true;
        default:
            log.LogError("Failed to do OCSP check for this certificate.");
            allGood = false;
            return true;
    }
    log.LogInfo("OCSP reply indicates certificate status is Good.");
    // The responder's certificates travel in the signature too.
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    if (!json) return _lvPdf::pdfParseError(417243, log);
    ExtPtrArray certs;
    certs.setOwnsObjects(true);
    Der::parseOcspReply(reply, *json, &certs, quiet, nullptr);
    json->deleteSelf();
    for (int i = 0; i < certs.getSize(); ++i) {
        const DataBuffer* der = static_cast<const DataBuffer*>(certs.elementAt(i));
        std::unique_ptr<DataBuffer> copy(new (std::nothrow) DataBuffer());
        if (der && copy && copy->append(*der)) m_ocspResponderCerts.push_back(std::move(copy));
    }
    std::unique_ptr<DataBuffer> kept(new (std::nothrow) DataBuffer());
    if (!kept || !kept->append(reply)) return false;
    m_pdf.m_sigAllocateExtra += 200 + reply.getSize();
    m_ocspResponses.push_back(std::move(kept));
    return true;
}

bool ClsPdf::gatherRevocation(ClsJsonObject& options, LogBase& log) {
    m_ocspResponses.clear();
    m_crls.clear();
    m_ocspResponderCerts.clear();
    SystemCerts* pool = getSystemCertsPtr();
    if (!pool) {
        log.LogError("Internal error: No syscerts");
        return true;
    }
    LogNull quiet(log);
    const bool signerOnly = m_portugalCardProfile || options.boolOf("noOcspForIssuers", quiet);
    std::set<std::string> seen;
    bool allGood = true;
    for (int i = 0; i < m_signingCerts.getSize(); ++i) {
        Certificate* cert = CertificateHolder::getNthCert(m_signingCerts, i);
        if (!cert) continue;
        LogContextExitor ctx(log, "ocspForSigningCert");
        XString dn;
        cert->getSubjectDN(dn, quiet);
        log.LogDataX("DN", dn);
        downloadIssuerCrls(*cert, seen, log);
        if (signerOnly) {
            if (!doOcsp(*cert, seen, allGood, log)) return false;
            continue;
        }
        ExtPtrArray chain;
        chain.setOwnsObjects(true);
        bool reachedRoot = false;
        if (!pool->buildCertChain(*cert, true, true, chain, reachedRoot, log)) {
            // Without a chain the signing certificate is still asked about.
            if (!doOcsp(*cert, seen, allGood, log)) return false;
            continue;
        }
        log.LogDataLong("numCertsInChain", chain.getSize());
        for (int j = 0; j < chain.getSize(); ++j) {
            Certificate* link = CertificateHolder::getNthCert(chain, j);
            if (link && !doOcsp(*link, seen, allGood, log)) return false;
        }
    }
    if (!allGood) log.LogError("One or more OCSP check(s) failed.");
    return true;
}

bool ClsPdf::AddVerificationInfo(ClsJsonObject&, XString& outPath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddVerificationInfo");
    m_log.LogDataSb("uncommonOptions", m_log.m_uncommonOptions);
    SystemCerts* pool = getSystemCertsPtr();
    if (!pool) m_log.LogError("Internal error: No syscerts");
    DataBuffer out;
    bool ok = m_pdf.addVerificationInfo(*this, pool, out, m_log, progress);
    if (ok) ok = DataBufferFile::saveToFileUtf8(out, outPath.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPdf::GetDss(ClsJsonObject& json) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetDss");
    LogNull quiet(m_log);
    json.clear(quiet);
    StringBuffer text;
    if (!_lvPdfDss::getDssJson(m_pdf, text, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    const bool ok = json.load(text.getString(), text.getSize(), m_log);
    logSuccessFailure(ok);
    return ok;
}

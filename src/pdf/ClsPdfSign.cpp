// The PDF component's signing members: what it signs with, the signing
// profile, the page of the new signature, and SignPdf.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "json/ClsJsonObject.h"
#include "pdf/ClsPdf.h"
#include "pdf/_lvPdfPage.h"
#include "util/ClsBinData.h"
#include "x509/ClsCert.h"

bool ClsPdf::setOrAddSigningCert(const char* method, bool replace, ClsCert& cert, ClsPrivateKey* key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    if (replace) m_signingCerts.removeAllObjects();
    bool ok = !key || cert.setPrivateKey(*key, m_log);
    if (ok) {
        LogContextExitor add(m_log, "addSigningCert");
        ok = cert.addAsSigningCert(*this, m_signingCerts, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsPdf::SetSigningCert(ClsCert& cert) { return setOrAddSigningCert("SetSigningCert", true, cert, nullptr); }

bool ClsPdf::SetSigningCert2(ClsCert& cert, ClsPrivateKey& key) {
    return setOrAddSigningCert("SetSigningCert2", true, cert, &key);
}

bool ClsPdf::AddSigningCert(ClsCert& cert) { return setOrAddSigningCert("AddSigningCert", false, cert, nullptr); }

bool ClsPdf::SetSignatureJpeg(ClsBinData& jpeg) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetSignatureJpeg");
    CritSecExitor other(&jpeg);
    m_pdf.m_signatureJpeg.clear();
    return m_pdf.m_signatureJpeg.append(jpeg.m_data);
}

void ClsPdf::SetHttpObj(ClsBase& http) {
    CritSecExitor cs(this);
    setTsaHttpObj(&http);
}

void ClsPdf::checkSetSigningProfile(Certificate& cert, ClsJsonObject& options, LogBase& log) {
    LogContextExitor ctx(log, "checkSetSigningProfile");
    LogNull quiet(log);
    if (options.boolOf("noPdfSigningProfiles", quiet)) return;
    XString organisation;
    cert.getSubjectPart("O", organisation, quiet);
    if (strcmp(organisation.getUtf8(), "Cart\xC3\xA3o de Cidad\xC3\xA3o") != 0) return;
    log.LogInfo("Using profile (common settings) for Portugal citizen card.");
    m_portugalCardProfile = true;
    m_onlyImmediateIssuer = true;
}

bool ClsPdf::signingPage(ClsJsonObject& options, _lvPdfPage& page, LogBase& log) {
    LogNull quiet(log);
    int pageNum = options.intOf("page", quiet);
    if (pageNum <= 0) pageNum = 1;
    log.LogDataLong("page", pageNum);
    if (!m_allPagesWalked && m_pageObjNums.getSize() < pageNum) {
        if (!walkPageTree(pageNum, log)) {
            log.LogError("Failed to walk the page tree to the desired page number.");
            return false;
        }
        if (m_pageObjNums.getSize() < pageNum) {
            log.LogError("Page number too large.  The PDF document does not have that many pages.");
            log.LogDataLong("numPageObjectNumbers", m_pageObjNums.getSize());
            log.LogDataLong("pageNum", pageNum);
            return false;
        }
    }
    const int i = pageNum - 1;
    if (i >= m_pageObjNums.getSize() ||
        !m_pdf.getPage(uint32_t(m_pageObjNums.elementAt(i)), uint32_t(m_pageGenNums.elementAt(i)), page, log)) {
        log.LogError("Failed to get PDF page.");
        return false;
    }
    return true;
}

bool ClsPdf::SignPdf(ClsJsonObject& options, XString& outPath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SignPdf");
    LogNull quiet(m_log);
    m_pdf.m_sigAllocateExtra = 0;
    m_log.LogDataSb("uncommonOptions", m_log.m_uncommonOptions);
    m_log.LogDataUint32("maxUsedObjectNum", m_pdf.m_lastObjNum);
    if (m_pdf.fileSize() == 0) {
        m_log.LogError("No PDF is loaded.");
        logSuccessFailure(false);
        return false;
    }
    for (int i = 0; i < m_signingCerts.getSize(); ++i)
        if (Certificate* c = CertificateHolder::getNthCert(m_signingCerts, i))
            checkSetSigningProfile(*c, options, m_log);
    if (options.boolOf("ltvOcsp", quiet) && !gatherRevocation(options, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    _lvPdfPage page;
    if (!signingPage(options, page, m_log)) {
        logSuccessFailure(false);
        return false;
    }
    XString version;
    get_Version(version);
    m_pdf.m_versionText.setString(version.getUtf8());
    m_pdf.m_sigAllocateSize = uint32_t(m_sigAllocateSize);
    m_pdf.m_sigAllocateSizeSet = m_sigAllocateSizeSet;
    DataBuffer out;
    bool ok = m_pdf.signPdf(options, &page, m_signingCerts, *this, getSystemCertsPtr(), out, m_log, progress);
    if (ok) ok = DataBufferFile::saveToFileUtf8(out, outPath.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

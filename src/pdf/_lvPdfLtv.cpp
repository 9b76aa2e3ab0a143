// Long-term validation data in the document: the DSS step of signing, and
// adding verification information to a document already signed.
#include <cstdio>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfDss.h"
#include "pdf/_lvPdfObject.h"
#include "pdf/_lvPdfStaged.h"
#include "pdf/_lvPdfXrefSection.h"
#include "pkcs/CmsOptions.h"

bool _lvPdf::stageDss(bool fetchOcsp, bool forNewSig, ExtPtrArray& signingCerts, _clsCades& cades, SystemCerts* pool,
                      _lvPdfDict& root, _lvPdfIndirectObj3& catalog, LogBase& log, ProgressEvent* progress) {
    _lvPdfDss dss;
    uint32_t newDss = 0;
    if (!dss.addUpdateDss(*this, fetchOcsp, cades.tsaHttpObj(), forNewSig, signingCerts, cades, pool, root, newDss, log,
                          progress)) {
        log.LogError("Failed to add or update /DSS");
        return false;
    }
    if (!newDss) return true;
    char ref[32];
    snprintf(ref, sizeof ref, "%u 0 R", newDss);
    if (!catalog.checkCacheDict(*this, log) || !catalog.m_dict || !catalog.m_dict->addOrUpdateKeyValueStr("/DSS", ref))
        return pdfParseError(14730, log);
    return true;
}

_lvPdfIndirectObj3* _lvPdf::catalogCopy(bool& pending, LogBase& log) {
    _lvPdfObjHolder root(getTrailerIndirectObject("/Root", log));
    if (!root) {
        pdfParseError(14641, log);
        return nullptr;
    }
    _lvPdfObjHolder copy(pendingOrNewCopy(*root.get(), pending, log));
    if (!copy || !copy->checkCacheDict(*this, log) || !copy->m_dict) {
        pdfParseError(14642, log);
        return nullptr;
    }
    return static_cast<_lvPdfIndirectObj3*>(copy.release());
}

void _lvPdf::stampCatalogVersion(_lvPdfIndirectObj3& catalog, LogBase& log) {
    if (log.m_uncommonOptions.containsSubstring("NO_ADD_DOC_ROOT_VERSION") || !catalog.m_dict) return;
    const unsigned minor = m_pdfMajorVersion == 1 && m_pdfMinorVersion < 6 ? 6 : m_pdfMinorVersion;
    char version[32];
    snprintf(version, sizeof version, "/%u.%u", m_pdfMajorVersion, minor);
    catalog.m_dict->addOrUpdateKeyValueStr("/Version", version);
}

bool _lvPdf::addVerificationInfo(_clsCades& cades, SystemCerts* pool, DataBuffer& out, LogBase& log,
                                 ProgressEvent* progress) {
    LogContextExitor ctx(log, "addVerificationInfo");
    findSignatures(log);
    log.LogDataUint32("numSignatures", m_numSignatures);
    if (!m_numSignatures) {
        log.LogError("This document contains no signatures.");
        return false;
    }
    out.clear();
    if (!checkCanWrite(log)) return false;
    _lvPdfDict root;
    if (!getTrailerDictionary("/Root", root, log)) {
        log.LogInfo("No /Root");
        return false;
    }
    StagedObjects staged(*this);
    bool rootPending = false;
    _lvPdfObjHolder catalogHolder(catalogCopy(rootPending, log));
    if (!catalogHolder) return false;
    _lvPdfIndirectObj3* catalog = static_cast<_lvPdfIndirectObj3*>(catalogHolder.get());
    ExtPtrArray noSigners;
    if (!stageDss(true, false, noSigners, cades, pool, root, *catalog, log, progress)) return false;
    stampCatalogVersion(*catalog, log);
    if (!rootPending) addPdfObjectToUpdates(catalogHolder.release());
    const uint32_t count = uint32_t(m_pendingUpdates.getSize()) + (m_newestXrefKind == 2 ? 1 : 0);
    std::vector<_lvXrefRewriteEntry> entries(count);
    if (!writeOriginalWithUpdates(out, entries.data(), count, log)) {
        log.LogError("Failed to write PDF with updates");
        return false;
    }
    return true;
}

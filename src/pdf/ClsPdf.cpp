// The PDF component's loads, page list, metadata and signature queries.
#include "pdf/ClsPdf.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LumvekCritSec.h"
#include "json/ClsJsonObject.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"
#include "pdf/_lvPdfXrefSection.h"
#include "pkcs/LastSignerCerts.h"
#include "platform/LumvekSysTime.h"
#include "util/ClsBinData.h"
#include "util/ClsDateTime.h"
#include "util/ClsStringBuilder.h"
#include "x509/ClsCert.h"

namespace {

// Page tree nodes nest no deeper than this.
constexpr int kMaxPageTreeDepth = 200;

}  // namespace

ClsPdf* ClsPdf::createNewCls() { return new (std::nothrow) ClsPdf(); }

ClsPdf::ClsPdf()
    : m_numPages(0), m_allPagesWalked(false), m_sigAllocateSize(kDefaultSigAllocateSize), m_sigAllocateSizeSet(false),
      m_i(0) {
    m_signingCerts.setOwnsObjects(true);
}

ClsPdf::~ClsPdf() {}

void ClsPdf::forgetDocument() {
    m_pdf.clearPdf();
    m_pageObjNums.clear();
    m_pageGenNums.clear();
    m_numPages = 0;
    m_allPagesWalked = false;
}

// ---- Properties ----

int ClsPdf::get_NumPages() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "NumPages");
    if (!m_allPagesWalked) {
        LogNull quiet;
        walkPageTree(0, quiet);
    }
    if (!m_allPagesWalked) m_log.LogError("Not all pages walked yet.");
    return m_numPages;
}

int ClsPdf::get_NumSignatures() { return int(m_pdf.m_numSignatures); }

int ClsPdf::get_SigAllocateSize() {
    CritSecExitor cs(this);
    return m_sigAllocateSize;
}

void ClsPdf::put_SigAllocateSize(int n) {
    CritSecExitor cs(this);
    if (n < kMinSigAllocateSize) return;
    m_sigAllocateSize = n > kMaxSigAllocateSize ? kMaxSigAllocateSize : n;
    m_sigAllocateSizeSet = true;
}

void ClsPdf::get_LoadOwnerPassword(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_pdf.m_readCrypt.m_ownerPassword.getString());
}

void ClsPdf::put_LoadOwnerPassword(XString& value) {
    CritSecExitor cs(this);
    m_pdf.m_readCrypt.m_ownerPassword.secureClear();
    m_pdf.m_readCrypt.m_ownerPassword.append(value.getUtf8());
}

void ClsPdf::get_LoadUserPassword(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_pdf.m_readCrypt.m_userPassword.getString());
}

void ClsPdf::put_LoadUserPassword(XString& value) {
    CritSecExitor cs(this);
    m_pdf.m_readCrypt.m_userPassword.secureClear();
    m_pdf.m_readCrypt.m_userPassword.append(value.getUtf8());
}

// ---- Loading ----

bool ClsPdf::LoadFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadFile");
    m_log.LogData("filePath", path.getUtf8());
    forgetDocument();
    if (!m_pdf.initFromFile(path, m_log)) {
        m_log.LogError("initFromFile returned false.");
        logSuccessFailure(false);
        return false;
    }
    _lvPdfObjHolder page(getPageObject(0, m_log));
    if (!page) {
        m_log.LogError("Failed to get 1st page object.");
        return false;
    }
    if (!m_pdf.examinePageFonts(*page.get(), m_log)) {
        m_log.LogError("examinePageFonts returned false.");
        logSuccessFailure(false);
        return false;
    }
    if (!m_pdf.findSignatures(m_log)) {
        m_log.LogError("findSignatures returned false.");
        logSuccessFailure(false);
        return false;
    }
    logSuccessFailure(true);
    return true;
}

bool ClsPdf::LoadBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadBd");
    forgetDocument();
    DataBuffer bytes;
    {
        CritSecExitor other(&bd);
        bytes.takeData(bd.m_data);
    }
    const bool ok = m_pdf.initFromBuffer(bytes, m_log) && m_pdf.findSignatures(m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Pages ----

bool ClsPdf::walkPageTree(int limit, LogBase& log) {
    LogContextExitor ctx(log, "walkPageTree");
    if (m_allPagesWalked) return true;
    _lvPdfObjHolder root(m_pdf.getTrailerIndirectObject("/Root", log));
    if (!root || !root->checkCacheDict(m_pdf, log) || !root->m_dict) {
        log.LogInfo("No /Root");
        return true;
    }
    _lvPdfObjHolder pages(root->m_dict->getDictIndirectObjRef(m_pdf, "/Pages", log));
    if (!pages || !pages->checkCacheDict(m_pdf, log) || !pages->m_dict) {
        log.LogInfo("No /Pages");
        return true;
    }
    ExtIntArray nums, gens, nodes;
    if (!pages->m_dict->getDictArrayRefValues(m_pdf, "/Kids", nums, gens, log)) {
        log.LogError("No /Kids found in /Pages dictionary.");
        return false;
    }
    nodes.append(int(pages->m_objNum));
    int counter = 0;
    const bool ok = walkPageTree2(0, counter, limit, nums, gens, nodes, log);
    if (ok && (limit == 0 || counter < limit)) {
        m_allPagesWalked = true;
        m_numPages = m_pageObjNums.getSize();
    }
    return ok;
}

bool ClsPdf::walkPageTree2(int depth, int& counter, int limit, const ExtIntArray& nums, const ExtIntArray& gens,
                           ExtIntArray& nodes, LogBase& log) {
    if (depth > kMaxPageTreeDepth) {
        log.LogError("The page tree nests too deeply.");
        return false;
    }
    if (limit && counter >= limit) return true;
    if (m_allPagesWalked || nums.getSize() == 0) return true;
    for (int i = 0; i < nums.getSize(); ++i) {
        const uint32_t num = uint32_t(nums.elementAt(i)), gen = uint32_t(gens.elementAt(i));
        _lvPdfObjHolder kid(m_pdf.fetchPdfObject(num, gen, log));
        if (!kid) continue;
        if (!kid->checkCacheDict(m_pdf, log) || !kid->m_dict || kid->m_kind != kPdfDict) {
            log.LogError("Page tree node not a dictionary.");
            kid->logPdfObject_new(m_pdf, "pageTreeNode", log);
            return false;
        }
        StringBuffer type;
        if (kid->m_dict->getDictKeyObjectType("/Type") != kPdfName ||
            !kid->m_dict->getDictNameValue(m_pdf, "/Type", type, log)) {
            log.LogError("Page tree node missing /Type entry.");
            kid->logPdfObject_new(m_pdf, "pageTreeNode", log);
            return false;
        }
        if (type.equals("/Pages")) {
            // A node met again closes a cycle: the walk would never end.
            if (nodes.firstOccurance(int(num)) >= 0) {
                log.LogError("The page tree has a cycle.");
                log.LogDataUint32("objNum", num);
                return false;
            }
            nodes.append(int(num));
            ExtIntArray kidNums, kidGens;
            if (!kid->m_dict->getDictArrayRefValues(m_pdf, "/Kids", kidNums, kidGens, log)) {
                log.LogError("No /Kids in /Pages dictionary.");
                return false;
            }
            if (!walkPageTree2(depth + 1, counter, limit, kidNums, kidGens, nodes, log)) return false;
            if (limit && counter >= limit) return true;
        } else if (type.equals("/Page")) {
            if (counter == m_pageObjNums.getSize()) {
                m_pageObjNums.append(int(num));
                m_pageGenNums.append(int(gen));
            }
            ++counter;
            if (limit && counter >= limit) return true;
        } else {
            log.LogError("Page tree node not /Page or /Pages");
            log.LogData("type", type.getString());
            kid->logPdfObject_new(m_pdf, "pageTreeNode", log);
            return false;
        }
    }
    return true;
}

_lvPdfIndirectObj* ClsPdf::getPageObject(int index, LogBase& log) {
    LogContextExitor ctx(log, "getPageObject");
    if (index < 0) {
        log.LogError("page index is negative.");
        return nullptr;
    }
    if (!m_allPagesWalked && index >= m_pageObjNums.getSize()) {
        if (!walkPageTree(index + 1, log)) {
            log.LogError("Failed to walk the page tree to the desired page number.");
            log.LogError("Failed.");
            return nullptr;
        }
        if (index >= m_pageObjNums.getSize()) {
            log.LogError("Page number too large.  The PDF document does not have that many pages.");
            log.LogError("Failed.");
            return nullptr;
        }
    }
    if (index >= m_pageObjNums.getSize()) {
        log.LogError("Page index out of range.");
        log.LogDataLong("pageIndex", index);
        log.LogDataLong("numPagesInPdf", m_pageObjNums.getSize());
        return nullptr;
    }
    const uint32_t num = uint32_t(m_pageObjNums.elementAt(index)), gen = uint32_t(m_pageGenNums.elementAt(index));
    _lvPdfIndirectObj* page = m_pdf.fetchPdfObject(num, gen, log);
    if (!page) {
        log.LogError("No page object found.");
        log.LogDataUint32("objNum", num);
        log.LogDataUint32("genNum", gen);
    }
    return page;
}

// ---- Metadata ----

bool ClsPdf::GetMetadata(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMetadata");
    sb.m_str.clear();
    _lvPdfObjHolder root(m_pdf.getTrailerIndirectObject("/Root", m_log));
    if (!root || !root->checkCacheDict(m_pdf, m_log) || !root->m_dict) {
        m_log.LogError("No /Root");
        m_log.LogError("Perhaps you forgot to load this PDF object with a PDF file?");
        logSuccessFailure(false);
        return false;
    }
    _lvPdfObjHolder meta(root->m_dict->hasDictKey("/Metadata")
                             ? root->m_dict->getDictIndirectObjRef(m_pdf, "/Metadata", m_log)
                             : nullptr);
    if (!meta || meta->m_kind != kPdfStream) {
        m_log.LogInfo("The PDF document has no /Metadata...");
        logSuccessFailure(false);
        return false;
    }
    DataBuffer data;
    const bool ok = meta->easyGetStreamData(m_pdf, data, m_log);
    if (ok) {
        StringBuffer text;
        text.appendN(reinterpret_cast<const char*>(data.getData2()), data.getSize());
        // The packet follows its "<?xpacket begin" header when it has one;
        // the "?>" of the closing "<?xpacket end" does not start it.
        const char* all = text.getString();
        const char* start = all;
        const char* header = strstr(all, "<?xpacket");
        const char* headerEnd = header ? strstr(header, "?>") : nullptr;
        const char* begin = header ? strstr(header, "begin") : nullptr;
        if (headerEnd && begin && begin < headerEnd) start = headerEnd + 2;
        const char* end = strstr(start, "<?xpacket");
        StringBuffer packet;
        packet.appendN(start, end ? uint32_t(end - start) : uint32_t(strlen(start)));
        packet.trim2();
        sb.m_str.appendUtf8(packet.getString());
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- Signatures ----

bool ClsPdf::signatureIndexOk(int index, LogBase& log) {
    if (index >= 0 && uint32_t(index) < m_pdf.m_numSignatures) return true;
    log.LogError("Index out of range.");
    log.LogDataLong("signatureIndex", index);
    log.LogDataUint32("numSignatures", m_pdf.m_numSignatures);
    return false;
}

bool ClsPdf::VerifySignature(int index, ClsJsonObject& json) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifySignature");
    m_log.clearLastJsonData();
    json.clear(m_log);
    m_pdf.findSignatures(m_log);
    StringBuffer sigJson;
    const bool valid = m_pdf.verifySignature(index, nullptr, nullptr, sigJson, getSystemCertsPtr(), m_log);
    StringBuffer text;
    text.append("{ \"validated\": ");
    text.append(valid ? "true," : "false,");
    text.append(" \"signatureDictionary\": ");
    text.append(sigJson.getSize() ? sigJson.getString() : "null");
    StringBuffer facts;
    m_log.emitLastJsonData(facts);
    facts.trim2();
    // The members of the verification's findings follow, in their order.
    if (facts.getSize() > 2 && facts.charAt(0) == '{') {
        text.append(", ");
        text.appendN(facts.getString() + 1, facts.getSize() - 2);
    }
    text.append("}");
    json.load(text.getString(), text.getSize(), m_log);
    logSuccessFailure(valid);
    return valid;
}

bool ClsPdf::GetSignerCert(int index, ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignerCert");
    bool ok = signatureIndexOk(index, m_log);
    _clsLastSignerCerts* signers = ok ? m_pdf.lastSignerCerts(index) : nullptr;
    if (ok && !signers) {
        m_log.LogError("No last signer certs object found.");
        ok = false;
    }
    ok = ok && signers->getSignerCert2(0, cert, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPdf::HasSignatureSigningTime(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasSignatureSigningTime");
    if (!signatureIndexOk(index, m_log)) return false;
    _clsLastSignerCerts* signers = m_pdf.lastSignerCerts(index);
    if (!signers) {
        m_log.LogError("No last signer certs object found.");
        return false;
    }
    return signers->hasSignatureSigningTime(0, m_log);
}

bool ClsPdf::GetSignatureSigningTime(int index, ClsDateTime& dt) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignatureSigningTime");
    bool ok = signatureIndexOk(index, m_log);
    _clsLastSignerCerts* signers = ok ? m_pdf.lastSignerCerts(index) : nullptr;
    if (ok && !signers) {
        m_log.LogError("No last signer certs object found.");
        ok = false;
    }
    if (ok) {
        LumvekSysTime when;
        when.getCurrentGmt();
        ok = signers->getSignatureSigningTime(0, when, m_log);
        dt.setFromLumvekSysTime(when);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsPdf::GetSignatureContent(int index, ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignatureContent");
    DataBuffer content;
    const bool ok = m_pdf.getSignatureContent(index, content, m_log);
    {
        CritSecExitor other(&bd);
        bd.m_data.clear();
        if (ok) bd.m_data.takeData(content);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsPdf::GetSignerName(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignerName");
    StringBuffer value;
    const bool ok = m_pdf.getSignatureDictString(index, "/Name", value, m_log);
    out.setFromUtf8(value.getString());
    logSuccessFailure(ok);
    return ok;
}

bool ClsPdf::GetSigningReason(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSigningReason");
    StringBuffer value;
    const bool ok = m_pdf.getSignatureDictString(index, "/Reason", value, m_log);
    out.setFromUtf8(value.getString());
    logSuccessFailure(ok);
    return ok;
}

bool ClsPdf::GetUnsignedSigFields(ClsJsonObject& json) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetUnsignedSigFields");
    json.clear(m_log);
    return m_pdf.getUnsignedSigFields(json, m_log);
}

bool ClsPdf::GetSignaturesJson(ClsJsonObject& json) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignaturesJson");
    StringBuffer text;
    const bool ok = m_pdf.getSignaturesJson(text, m_log);
    return ok && json.load(text.getString(), text.getSize(), m_log);
}

// ---- Writers ----

bool ClsPdf::writeIncrementalUpdate(DataBuffer& out, LogBase& log) {
    const uint32_t count = uint32_t(m_pdf.m_pendingUpdates.getSize()) + (m_pdf.m_newestXrefKind == 2 ? 1 : 0);
    std::vector<_lvXrefRewriteEntry> entries(count ? count : 1);
    return m_pdf.writeOriginalWithUpdates(out, entries.data(), count, log);
}

bool ClsPdf::writeConsolidated(int kind, DataBuffer& out, LogBase& log) {
    // Signatures sign the bytes as they stand: a document that has one is
    // only ever extended.
    m_pdf.findSignatures(log);
    if (m_pdf.m_numSignatures) {
        log.LogInfo("The document is signed: it is written as an incremental update.");
        return writeIncrementalUpdate(out, log);
    }
    return m_pdf.writeWithConsolidatedXref(kind, out, log);
}

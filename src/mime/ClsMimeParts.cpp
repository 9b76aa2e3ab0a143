// The component's sub-parts, header fields and bodies.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/ExtPtrArray.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "mime/ClsMime.h"
#include "mime/MimeMessage2.h"
#include "mime/SharedMime.h"
#include "core/LogBase.h"
#include "pubkey/Der.h"
#include "text/EncodingConvert.h"
#include "util/ClsBinData.h"
#include "util/ClsStringArray.h"

namespace {

// A trimmed field name; false, logged, when nothing is left.
bool fieldName(XString& name, StringBuffer& out, LogBase& log) {
    out.setString(name.getUtf8());
    out.trim2();
    if (out.getSize()) return true;
    log.LogError("The header field name is empty.");
    return false;
}

}  // namespace

// ---- sub-parts ----

ClsMime* ClsMime::getPart(int index, LogBase& log) {
    PartAccess a(*this);
    if (!a.part) return nullptr;
    MimeMessage2* sub = a.part->getPart(index);
    if (!sub) {
        log.LogError("Failed to get MIME message part");
        log.LogDataLong("num_parts", a.part->getNumParts());
        log.LogDataLong("requested_part_index", index);
        return nullptr;
    }
    return createNewCls2(m_sharedMime, sub->getObjectId(), m_useXPkcs7);
}

ClsMime* ClsMime::GetPart(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPart");
    ClsMime* part = getPart(index, m_log);
    logSuccessFailure(part != nullptr);
    return part;
}

bool ClsMime::prepareMultipart(LogBase& log) {
    MimeMessage2* copy = nullptr;
    {
        PartAccess a(*this);
        if (a.part) copy = a.part->cloneMimeMessage(&log);
    }
    if (!copy) return false;
    initNew();
    PartAccess b(*this);
    if (!b.part) {
        delete copy;
        return false;
    }
    b.part->newMultipartMixed(log);
    b.part->addPart(copy);
    return true;
}

bool ClsMime::AppendPart(ClsMime& other) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendPart");
    bool multipart = false;
    {
        PartAccess a(*this);
        if (!a.part) return false;
        multipart = a.part->isMultipart();
        if (!multipart) {
            m_log.LogDataSb("content-type", a.part->m_contentType.m_mediaType);
            m_log.LogInfo("Not already multipart, therefore changing to multipart/mixed...");
        }
    }
    if (!multipart && !prepareMultipart(m_log)) return false;
    DataBuffer bytes;
    {
        CritSecExitor otherLock(&other);
        PartAccess o(other);
        if (!o.part || !o.part->getMimeTextDb(bytes, false, m_log)) return false;
    }
    std::unique_ptr<MimeMessage2> copy(MimeMessage2::createNewObject());
    if (!copy) return false;
    const bool ok = copy->loadMimeCompleteDb(bytes, m_log);
    PartAccess a(*this);
    if (!a.part) return false;
    a.part->addPart(copy.release());
    return ok;
}

bool ClsMime::AppendPartFromFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendPartFromFile");
    m_log.LogDataX("path", path);
    bool multipart = false;
    {
        PartAccess a(*this);
        multipart = a.part && a.part->isMultipart();
    }
    if (!multipart && !prepareMultipart(m_log)) {
        logSuccessFailure(false);
        return false;
    }
    std::unique_ptr<MimeMessage2> part(MimeMessage2::createNewObject());
    bool ok = part && applyFileRule(*part, path, true, m_log);
    if (ok) {
        PartAccess a(*this);
        ok = a.part != nullptr;
        if (ok) a.part->addPart(part.release());
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::RemovePart(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemovePart");
    PartAccess a(*this);
    if (!a.part) return false;
    if (index < 0 || index >= a.part->getNumParts()) {
        // Nothing was removed, and a caller counting on it must know.
        m_log.LogError("No MIME part at that index.");
        m_log.LogDataLong("num_parts", a.part->getNumParts());
        m_log.LogDataLong("requested_part_index", index);
        return false;
    }
    a.part->removePart(index);
    return true;
}

bool ClsMime::NewMultipartMixed() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "NewMultipartMixed");
    PartAccess a(*this);
    if (!a.part) return false;
    a.part->clear();
    a.part->newMultipartMixed(m_log);
    return true;
}

bool ClsMime::NewMultipartAlternative() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "NewMultipartAlternative");
    PartAccess a(*this);
    if (!a.part) return false;
    a.part->clear();
    a.part->newMultipartAlternative(m_log);
    return true;
}

bool ClsMime::NewMultipartRelated() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "NewMultipartRelated");
    PartAccess a(*this);
    if (!a.part) return false;
    a.part->clear();
    a.part->newMultipartRelated(m_log);
    return true;
}

bool ClsMime::NewMultipartReport(XString& reportType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "NewMultipartReport");
    StringBuffer type(reportType.getUtf8());
    type.toLowerCase();
    type.trim2();
    PartAccess a(*this);
    if (!a.part) return false;
    a.part->clear();
    a.part->newMultipartReport(type.getString(), m_log);
    return true;
}

bool ClsMime::NewMessageRfc822(ClsMime& other) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "NewMessageRfc822");
    // Through the other's public getter, with its own locks, before this
    // tree is locked: two tree locks are never held at once.
    XString text;
    if (!other.GetMime(text)) return false;
    PartAccess a(*this);
    if (!a.part) return false;
    a.part->newMessageRfc822(text.getUtf8Sb(), m_log);
    return true;
}

void ClsMime::convertToMultipart(bool alternative, LogBase& log) {
    PartAccess a(*this);
    MimeMessage2* part = a.part;
    if (!part) return;
    std::vector<std::pair<std::string, std::string>> envelope;
    for (int i = 0; i < part->getNumHeaderFields(); ++i) {
        const MimeField* f = part->header().getMimeField(i);
        if (!f) continue;
        const StringBuffer& name = f->m_mfName;
        if (name.equalsIgnoreCase("content-type") || name.equalsIgnoreCase("content-disposition") ||
            name.equalsIgnoreCase("content-transfer-encoding"))
            continue;
        envelope.emplace_back(name.getString(), f->m_value.getString());
    }
    for (const auto& field : envelope) part->removeHeaderField(field.first.c_str(), true, log);
    DataBuffer content;
    part->getMimeTextDb(content, false, log);
    std::unique_ptr<MimeMessage2> inner(MimeMessage2::createNewObject());
    if (!inner) return;
    part->clear();
    if (alternative)
        part->newMultipartAlternative(log);
    else
        part->newMultipartMixed(log);
    inner->loadMimeCompleteDb(content, log);
    for (const auto& field : envelope) part->addHeaderFieldUtf8(field.first.c_str(), field.second.c_str(), true, log);
    part->moveHeaderToBottom("Content-Type", log);
    part->addPart(inner.release());
}

bool ClsMime::ConvertToMultipartMixed() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ConvertToMultipartMixed");
    convertToMultipart(false, m_log);
    return true;
}

bool ClsMime::ConvertToMultipartAlt() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ConvertToMultipartAlt");
    convertToMultipart(true, m_log);
    return true;
}

// ---- header fields ----

bool ClsMime::GetHeaderField(XString& name, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHeaderField");
    out.clear();
    m_log.LogDataX("fieldName", name);
    StringBuffer value;
    bool found = false;
    {
        PartAccess a(*this);
        found = a.part && a.part->getHeaderFieldUtf8(name.getUtf8(), value, m_log);
    }
    out.setFromSbUtf8(value);
    m_log.LogDataSb("fieldValue", value);
    logSuccessFailure(found);
    return found;
}

bool ClsMime::GetHeaderFieldAttribute(XString& name, XString& attribute, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHeaderFieldAttribute");
    out.clear();
    StringBuffer value;
    PartAccess a(*this);
    const bool found = a.part && a.part->getSubFieldUtf8(name.getUtf8(), attribute.getUtf8(), value);
    out.setFromSbUtf8(value);
    return found;
}

bool ClsMime::GetHeaderFieldName(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHeaderFieldName");
    out.clear();
    StringBuffer name;
    PartAccess a(*this);
    if (a.part) a.part->getHeaderFieldName(index, name);
    out.setFromSbUtf8(name);
    return true;
}

bool ClsMime::GetHeaderFieldValue(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHeaderFieldValue");
    out.clear();
    StringBuffer value;
    PartAccess a(*this);
    if (a.part) a.part->getHeaderFieldValue(index, true, value, m_log);
    out.setFromSbUtf8(value);
    return true;
}

bool ClsMime::SetHeaderField(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetHeaderField");
    StringBuffer n;
    if (!fieldName(name, n, m_log)) return false;
    PartAccess a(*this);
    if (!a.part) return false;
    a.part->addReplaceHeaderFieldUtf8(n.getString(), value.getUtf8(), m_log);
    return true;
}

bool ClsMime::AddHeaderField(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddHeaderField");
    StringBuffer n;
    if (!fieldName(name, n, m_log)) return false;
    PartAccess a(*this);
    if (!a.part) return false;
    a.part->addHeaderFieldUtf8(n.getString(), value.getUtf8(), true, m_log);
    return true;
}

void ClsMime::RemoveHeaderField(XString& name, bool all) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveHeaderField");
    m_log.LogDataX("fieldName", name);
    m_log.LogDataLong("allOccurances", all ? 1 : 0);
    PartAccess a(*this);
    if (a.part) a.part->removeHeaderField(name.getUtf8(), all, m_log);
}

void ClsMime::AddContentLength() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddContentLength");
    PartAccess a(*this);
    if (!a.part) return;
    DataBuffer body;
    a.part->getMimeBodyAll(body, m_log);
    StringBuffer length;
    length.append(static_cast<unsigned>(body.getSize()));
    a.part->removeHeaderField("Content-Length", true, m_log);
    a.part->addHeaderFieldUtf8("Content-Length", length.getString(), false, m_log);
}

// ---- bodies ----

void ClsMime::SetBody(XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetBody");
    PartAccess a(*this);
    if (a.part) a.part->setMimeBodyString(text.getUtf8Sb());
}

bool ClsMime::setTextBody(XString& text, const char* method, const char* contentType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    if (contentType[5] == 'h') m_log.LogDataLong("is7bit", text.getUtf8Sb().is7bit(0) ? 1 : 0);
    PartAccess a(*this);
    return a.part && a.part->setBodyFromText(text.getUtf8Sb(), contentType, m_log);
}

bool ClsMime::SetBodyFromPlainText(XString& text) { return setTextBody(text, "SetBodyFromPlainText", "text/plain"); }

bool ClsMime::SetBodyFromHtml(XString& text) { return setTextBody(text, "SetBodyFromHtml", "text/html"); }

bool ClsMime::SetBodyFromXml(XString& text) { return setTextBody(text, "SetBodyFromXml", "text/xml"); }

bool ClsMime::SetBodyFromBinary(DataBuffer& bytes) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetBodyFromBinary");
    PartAccess a(*this);
    if (!a.part) return false;
    a.part->setMimeBodyBinary2(bytes.getData2(), bytes.getSize());
    a.part->setContentEncoding("base64", m_log);
    return true;
}

bool ClsMime::SetBodyFromEncoded(XString& encoding, XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetBodyFromEncoded");
    PartAccess a(*this);
    if (!a.part) return false;
    MimeMessage2& part = *a.part;
    part.setContentEncoding(encoding.getUtf8(), m_log);
    const StringBuffer& sb = text.getUtf8Sb();
    bool really1252 = false;
    const bool isText =
        part.m_contentType.m_mediaType.beginsWithIgnoreCase("text/") || part.m_contentType.m_mediaType.getSize() == 0;
    part.setMimeBodyByEncoding(encoding.getUtf8(), reinterpret_cast<const unsigned char*>(sb.getString()), sb.getSize(),
                               part.m_charset, isText, true, really1252, m_log);
    if (part.m_contentType.m_mediaType.getSize() == 0)
        part.setContentType(encoding.equalsIgnoreCaseUtf8("base64") ? "application/octet-stream" : "text/plain", true,
                            m_log);
    return true;
}

bool ClsMime::SetBodyFromFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetBodyFromFile");
    m_log.LogDataX("path", path);
    PartAccess a(*this);
    const bool ok = a.part && applyFileRule(*a.part, path, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsMime::GetBodyBinary(DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBodyBinary");
    out.clear();
    PartAccess a(*this);
    if (a.part) out.append(a.part->getMimeBodyDb());
    return true;
}

bool ClsMime::GetBodyBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBodyBd");
    PartAccess a(*this);
    if (!a.part) return false;
    CritSecExitor bdLock(&bd);
    return bd.m_data.append(a.part->getMimeBodyDb());
}

bool ClsMime::GetBodyDecoded(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBodyDecoded");
    out.clear();
    PartAccess a(*this);
    if (!a.part) return true;
    StringBuffer body;
    body.append(a.part->getMimeBodyDb());
    m_log.LogDataSb("contentType", a.part->m_contentType.m_mediaType);
    if (a.part->m_contentType.m_mediaType.beginsWithIgnoreCase("text/")) body.replaceNullsWithSpaces();
    out.setFromSbUtf8(body);
    return true;
}

bool ClsMime::GetBodyEncoded(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBodyEncoded");
    out.clear();
    DataBuffer encoded;
    StringBuffer charset;
    {
        PartAccess a(*this);
        if (!a.part) return true;
        a.part->getMimeBodyEncodedDb(encoded, m_log);
        a.part->find8bitInfo(charset);
    }
    if (charset.getSize() && !charset.equalsIgnoreCase("utf-8")) {
        m_log.LogDataSb("charset", charset);
        out.appendFromEncodingDb(encoded, charset.getString());
    } else {
        StringBuffer text;
        text.append(encoded);
        out.setFromSbUtf8(text);
    }
    return true;
}

bool ClsMime::SaveBody(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveBody");
    StringBuffer qp;
    qp.append(path.getUtf8());
    m_log.LogDataQP("destPathUtf8_QP", qp.getString());
    DataBuffer bytes;
    {
        PartAccess a(*this);
        if (!a.part) return false;
        bytes.append(a.part->getMimeBodyDb());
        const int cp = a.part->getCharsetCodePage();
        if (a.part->m_contentType.m_mediaType.beginsWithIgnoreCase("text/") && cp != 0 && cp != 65001) {
            EncodingConvert conv;
            DataBuffer converted;
            if (conv.EncConvert(65001, cp, bytes.getData2(), bytes.getSize(), converted, m_log))
                bytes.takeData(converted);
        }
    }
    const bool ok = DataBufferFile::saveToFileUtf8(bytes, path.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

ClsStringArray* ClsMime::ExtractPartsToFiles(XString& dirPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExtractPartsToFiles");
    m_log.LogDataX("dirPath", dirPath);
    ExtPtrArraySb paths;
    {
        PartAccess a(*this);
        if (a.part) a.part->extractPartsToFiles(paths, dirPath.getUtf8(), m_log);
    }
    ClsStringArray* list = ClsStringArray::createNewCls();
    if (list) {
        list->put_Unique(true);
        for (int i = 0; i < paths.getSize(); ++i)
            if (StringBuffer* p = paths.sbAt(i)) list->appendUtf8(p->getString());
    }
    paths.removeAllSbs();
    logSuccessFailure(list != nullptr);
    return list;
}

bool ClsMime::GetStructure(XString& format, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetStructure");
    out.clear();
    StringBuffer text;
    PartAccess a(*this);
    if (a.part) a.part->getMimeStructure(format.containsSubstringNoCaseUtf8("xml") ? 1 : 0, 0, text);
    out.setFromSbUtf8(text);
    return true;
}

void ClsMime::UrlEncodeBody(XString& charset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UrlEncodeBody");
    m_log.LogDataX("charset", charset);
    PartAccess a(*this);
    if (a.part) a.part->urlEncodeBody(charset.getUtf8(), m_log);
}

bool ClsMime::AsnBodyToXml(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AsnBodyToXml");
    out.clear();
    StringBuffer xml;
    PartAccess a(*this);
    if (!a.part || !Der::der_to_xml(a.part->getMimeBodyDb(), false, true, xml, nullptr, m_log)) {
        m_log.LogError("Failed to convert MIME body from ASN.1 to XML");
        m_log.LogInfo("Make sure body is actually ASN.1 data.");
        return false;
    }
    out.setFromSbUtf8(xml);
    return true;
}

void ClsMime::Convert8Bit() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Convert8Bit");
    PartAccess a(*this);
    if (a.part) a.part->convert8Bit(m_log);
}

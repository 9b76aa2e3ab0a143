// The PDF component's reports on the loaded document: named structure
// reports, one object's kind, data or JSON, the whole document as JSON, and
// the optimised rewrite.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/KnownOids.h"
#include "json/ClsJsonObject.h"
#include "pdf/ClsPdf.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"
#include "pdf/_lvPdfPage.h"
#include "pdf/_lvPdfXrefSection.h"
#include "pubkey/Der.h"
#include "xml/ClsXml.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

void logMissing(uint32_t objNum, uint32_t genNum, LogBase& log) {
    log.LogError("Indirect object not found.");
    log.LogDataUint32("objNum", objNum);
    log.LogDataUint32("genNum", genNum);
}

// Holds one reference to an XML handle.
struct XmlRef {
    ClsXml* p;
    explicit XmlRef(ClsXml* x) : p(x) {}
    ~XmlRef() {
        if (p) p->decRefCount();
    }
    XmlRef(const XmlRef&) = delete;
    XmlRef& operator=(const XmlRef&) = delete;
    ClsXml* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// The n-th child (from 0) with that tag, and with attribute tag = tagAttr
// when given; null when there is none.
ClsXml* childWithTag(ClsXml& node, const char* tag, int n, const char* tagAttr = nullptr) {
    for (int i = 0; i < node.get_NumChildren(); ++i) {
        ClsXml* child = node.getChild(i);
        if (!child) continue;
        StringBuffer attr;
        if (child->tagEquals(tag) && (!tagAttr || (child->getAttrValue("tag", attr) && attr.equals(tagAttr))) &&
            n-- == 0)
            return child;
        child->decRefCount();
    }
    return nullptr;
}

// The text after the first oid element with that content under node, at
// any depth; empty when there is none.
bool valueAfterOid(ClsXml& node, const char* oid, StringBuffer& out) {
    for (int i = 0; i < node.get_NumChildren(); ++i) {
        XmlRef child(node.getChild(i));
        if (!child) continue;
        StringBuffer content;
        if (child->tagEquals("oid") && child->getContentSb(content) && content.equals(oid)) {
            return i + 1 < node.get_NumChildren() && node.getChildContentByIndex(i + 1, out);
        }
        if (valueAfterOid(*child.p, oid, out)) return true;
    }
    return false;
}

}  // namespace

bool ClsPdf::GetSignatureCmsInfo(int index, ClsJsonObject& json) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignatureCmsInfo");
    json.clear(m_log);
    DataBuffer der;
    if (!signatureIndexOk(index, m_log) || !m_pdf.getSignatureContent(index, der, m_log)) return false;
    // The room after the CMS is zero bytes: the first element alone.
    StringBuffer xmlText;
    if (!Der::der_to_xml(der, false, true, xmlText, nullptr, m_log)) return false;
    XmlRef root(ClsXml::createNewCls());
    if (!root || !root->loadXml(xmlText, true, m_log)) return false;
    XmlRef oid(childWithTag(*root.p, "oid", 0));
    StringBuffer oidText;
    if (!oid || !oid->getContentSb(oidText) || !oidText.equals(lvoid::kSignedData)) {
        m_log.LogError("Not a CMS SignedData");
        return false;
    }
    XmlRef wrapper(childWithTag(*root.p, "contextSpecific", 0));
    XmlRef signedData(wrapper ? childWithTag(*wrapper.p, "sequence", 0) : nullptr);
    if (!signedData) {
        m_log.LogError("No SignedData SEQUENCE");
        return false;
    }
    XmlRef certs(childWithTag(*signedData.p, "contextSpecific", 0, "0"));
    if (!certs) {
        m_log.LogError("CMS contains no stored certs.");
        return true;
    }
    const int numCerts = certs->get_NumChildren();
    m_log.LogDataLong("numStoredCerts", numCerts);
    int written = 0;
    for (int i = 0; i < numCerts && i < 50; ++i) {
        XmlRef cert(certs->getChild(i));
        XmlRef tbs(cert ? childWithTag(*cert.p, "sequence", 0) : nullptr);
        XmlRef subject(tbs ? childWithTag(*tbs.p, "sequence", 3) : nullptr);
        if (!subject) {
            m_log.LogError("No cert subject.");
            continue;
        }
        StringBuffer path("storedCerts[");
        path.append(written);
        path.appendChar(']');
        StringBuffer value;
        if (valueAfterOid(*subject.p, lvoid::kCommonName, value)) {
            if (!value.getSize()) {
                m_log.LogError("Failed to get Subject commonName.");
                continue;
            }
            path.append(".commonName");
        } else {
            XmlRef serial(childWithTag(*tbs.p, "int", 0));
            if (!serial || !serial->getContentSb(value) || !value.getSize()) {
                m_log.LogError("No cert serial number.");
                continue;
            }
            path.append(".serialNum");
        }
        json.updateString(path.getString(), value.getString(), m_log);
        ++written;
    }
    return true;
}

bool ClsPdf::AddJpgToPageResources(int pageIndex, XString& jpgPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddJpgToPageResources");
    DataBuffer jpeg;
    if (!DataBufferFile::loadFileUtf8(jpeg, jpgPath.getUtf8(), &m_log)) {
        m_log.LogError("Failed to load JPEG file.");
        return false;
    }
    unsigned width = 0, height = 0;
    _lvPdfObjHolder image(m_pdf.createJpgImageResource(jpeg, false, width, height, m_log));
    if (!image) return false;
    _lvPdfObjHolder page(getPageObject(pageIndex, m_log));
    if (!page) {
        m_log.LogError("Failed to get page object.");
        return false;
    }
    // A page changed before is changed again, so the next write holds one
    // object of that number.
    _lvPdfIndirectObj* pending = nullptr;
    for (int i = 0; i < m_pdf.m_pendingUpdates.getSize() && !pending; ++i) {
        _lvPdfIndirectObj* obj = static_cast<_lvPdfIndirectObj*>(m_pdf.m_pendingUpdates.elementAt(i));
        if (obj && obj->m_objNum == page->m_objNum && obj->m_genNum == page->m_genNum) pending = obj;
    }
    if (pending) pending->incRefCount();
    _lvPdfObjHolder copy(pending ? pending : page->makePdfObjectCopy(m_pdf, m_log));
    if (!copy || !copy->checkCacheDict(m_pdf, m_log) || !copy->m_dict) {
        m_log.LogError("Failed to copy page object.");
        return false;
    }
    // Resources the page inherits become its own, so that naming the image
    // in the copy keeps the fonts and images of its ancestors.
    if (!copy->m_dict->hasDictKey("/Resources")) {
        _lvPdfPage inherited;
        if (inherited.takePage(m_pdf, page.get(), m_log) && inherited.m_resources &&
            inherited.m_resources->numEntries())
            copy->m_dict->addOrUpdateSubDict(m_pdf, "/Resources", *inherited.m_resources, m_log);
    }
    StringBuffer name;
    _lvPdfIndirectObj3* pageCopy = static_cast<_lvPdfIndirectObj3*>(copy.get());
    if (!m_pdf.addJpgToPageResources(*pageCopy, static_cast<_lvPdfIndirectObj3*>(image.get()), name, m_log))
        return false;
    m_log.LogData("resourceName", name.getString());
    // Both become pending objects, so the next write carries the image and
    // the page that names it.
    m_pdf.addPdfObjectToUpdates(image.release());
    if (!pending) m_pdf.addPdfObjectToUpdates(copy.release());
    return true;
}

bool ClsPdf::GetPdfInfo(XString& name, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPdfInfo");
    out.clear();
    StringBuffer text;
    bool ok = true;
    if (name.equalsIgnoreCaseUsAscii("CrossReferenceType")) {
        text.append(m_pdf.m_newestXrefKind == 2 ? "stream" : "standard");
    } else if (name.equalsIgnoreCaseUsAscii("UncompressedObjects")) {
        ok = m_pdf.reportOuterUncompressedObjects(text, m_log);
    } else if (name.equalsIgnoreCaseUsAscii("CrossReferenceSections")) {
        ok = m_pdf.reportCrossReferenceSections(text, false, m_log);
    } else if (name.equalsIgnoreCaseUsAscii("AllObjectsInfo")) {
        ok = m_pdf.reportCrossReferenceSections(text, true, m_log);
    } else if (name.beginsWithUtf8("/", false)) {
        ok = m_pdf.reportDictType(name.getUtf8(), text, m_log);
    } else if (name.equalsIgnoreCaseUsAscii("FindUnusedObjects")) {
        ok = m_pdf.reportUnusedObjects(text, m_log);
    }
    out.appendSbUtf8(text);
    return ok;
}

bool ClsPdf::GetObjectInfo(XString&, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetObjectInfo");
    out.clear();
    logSuccessFailure(true);
    return true;
}

bool ClsPdf::GetObjectType(int objNum, int genNum, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetObjectType");
    out.clear();
    _lvPdfObjHolder obj(m_pdf.fetchPdfObject(uint32_t(objNum), uint32_t(genNum), m_log));
    if (!obj) {
        out.appendUtf8("error");
        logMissing(uint32_t(objNum), uint32_t(genNum), m_log);
        logSuccessFailure(false);
        return false;
    }
    out.appendUtf8(_lvPdfIndirectObj::kindName(obj->m_kind));
    logSuccessFailure(true);
    return true;
}

bool ClsPdf::GetStreamData(int objNum, int genNum, ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetStreamData");
    bd.m_data.clear();
    _lvPdfObjHolder obj(m_pdf.fetchPdfObject(uint32_t(objNum), uint32_t(genNum), m_log));
    bool ok = false;
    if (!obj) {
        logMissing(uint32_t(objNum), uint32_t(genNum), m_log);
    } else if (obj->m_kind != kPdfStream) {
        m_log.LogError("Not a PDF stream object.");
        m_log.LogData("objectType", _lvPdfIndirectObj::kindName(obj->m_kind));
    } else if (!obj->easyGetStreamData(m_pdf, bd.m_data, m_log)) {
        m_log.LogError("Failed to get decoded stream data.");
        bd.m_data.clear();
    } else {
        ok = true;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsPdf::GetObjectJson(int objNum, int genNum, ClsJsonObject& json) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetObjectJson");
    _lvPdfObjHolder obj(m_pdf.fetchPdfObject(uint32_t(objNum), uint32_t(genNum), m_log));
    if (!obj) {
        logMissing(uint32_t(objNum), uint32_t(genNum), m_log);
        logSuccessFailure(false);
        return false;
    }
    StringBuffer text;
    bool ok = obj->toJson(m_pdf, nullptr, false, false, 1, 0, text, m_log);
    if (ok) {
        if (text.getSize() && text.getString()[0] == '[') {
            StringBuffer wrapped("{ \"pdfArray\": ");
            wrapped.append(text);
            wrapped.appendChar('}');
            text.clear();
            text.append(wrapped);
        }
        ok = json.load(text.getString(), text.getSize(), m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsPdf::ToJsonSb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToJsonSb");
    StringBuffer out("{\r\n\"pdfVersion\": \"");
    out.append(m_pdf.m_headerVersionText);
    out.append("\",\r\n\"objects\": {\r\n");
    const ExtPtrArray& subs = m_pdf.m_subSections;
    bool first = true;
    for (int s = 0; s < subs.getSize(); ++s) {
        const _lvPdfXrefSubSection* sub = static_cast<_lvPdfXrefSubSection*>(subs.elementAt(s));
        for (uint32_t i = 0; sub->m_types && i < sub->m_count; ++i) {
            const uint8_t type = sub->m_types[i];
            if (type == 0) continue;
            const uint32_t num = sub->m_firstObjNum + i, gen = type == 1 ? sub->m_third[i] : 0;
            if (!first) out.append(",\r\n");
            first = false;
            out.append("  \"");
            out.append(num);
            out.appendChar(' ');
            out.append(gen);
            out.append("\": ");
            LogNull quiet(m_log);
            _lvPdfObjHolder obj(m_pdf.fetchPdfObject(num, gen, quiet));
            StringBuffer json;
            if (obj && obj->toJson(m_pdf, nullptr, true, false, 0, 0, json, quiet))
                out.append(json);
            else
                out.append("\"NOT FOUND\"");
        }
    }
    out.append(first ? "},\r\n" : "\r\n},\r\n");
    out.append("\"crossRef\": [\r\n");
    for (int s = 0; s < subs.getSize(); ++s) {
        const _lvPdfXrefSubSection* sub = static_cast<_lvPdfXrefSubSection*>(subs.elementAt(s));
        out.append("  [\r\n");
        for (uint32_t i = 0; sub->m_types && i < sub->m_count; ++i) {
            out.append("    [ ");
            out.append(sub->m_firstObjNum + i);
            out.append(", ");
            out.append(unsigned(sub->m_third[i]));
            out.append(sub->m_types[i] == 0 ? ", \"f\" ]" : sub->m_types[i] == 1 ? ", \"n\" ]" : ", \"c\" ]");
            out.append(i + 1 < sub->m_count ? ",\r\n" : "\r\n");
        }
        out.append(s + 1 < subs.getSize() ? "  ],\r\n" : "  ]\r\n");
    }
    out.append("],\r\n\"trailers\": [\r\n");
    const int numTrailers = m_pdf.m_trailers.getSize();
    for (int t = 0; t < numTrailers; ++t) {
        _lvPdfIndirectObj* trailer = static_cast<_lvPdfIndirectObj*>(m_pdf.m_trailers.elementAt(t));
        StringBuffer json;
        LogNull quiet(m_log);
        if (!trailer || !trailer->toJson(m_pdf, nullptr, true, false, 0, 0, json, quiet)) json.append("\"NOT FOUND\"");
        out.append(json);
        out.append(t + 1 < numTrailers ? ",\r\n" : "\r\n");
    }
    out.append("]\r\n}");
    sb.m_str.clear();
    sb.m_str.appendSbUtf8(out);
    return true;
}

bool ClsPdf::writeOptimized(DataBuffer& out, LogBase& log) {
    // A table only when asked for; a stream otherwise.
    const int kind = log.m_uncommonOptions.containsSubstringNoCase("WriteStandardXref") ? 0 : 2;
    return m_pdf.writeOptimizedWithConsolidatedXref(kind, out, log);
}

bool ClsPdf::WriteOptimized(ClsJsonObject&, XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteOptimized");
    DataBuffer out;
    const bool ok = writeOptimized(out, m_log) && DataBufferFile::saveToFileUtf8(out, path.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPdf::WriteOptimizedBd(ClsJsonObject&, ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteOptimizedBd");
    DataBuffer out;
    const bool ok = writeOptimized(out, m_log) && bd.m_data.append(out);
    logSuccessFailure(ok);
    return ok;
}

// The XMP component's images, packets, namespaces and dates; the property
// operations are in ClsXmpProps.cpp.
#include "xml/ClsXmp.h"

#include <cstring>
#include <new>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"
#include "xml/ClsXml.h"
#include "xml/XmpItem.h"

namespace {

// Answers for the packets of one loaded image and for the prefix and date conversions that
// property edits rely on. Image calls go to m_container under the component's lock, and a packet
// reaches the caller as an XML handle. A prefix is cleaned, then looked up in the fixed table and
// after that in m_nsPairs, which the mapping calls edit. Dates pass through LumvekSysTime between
// local records and UTC text. Loading comes before reading or saving packets, while documents from
// NewXmp need no image until Append puts them in the container.
struct BuiltInNamespace {
    // Several prefixes may share one URI, as xap and xmp do. That is harmless because the lookup
    // runs only from prefix to URI.
    const char* prefix;
    const char* uri;
};

// Consulted before the caller's mappings, prefixes in any case.
const BuiltInNamespace kNamespaces[] = {
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"xmpPLUS", "http://ns.adobe.com/xap/1.0/PLUS/"},
    {"MicrosoftPhoto", "http://ns.microsoft.com/photo/1.0/"},
    {"Iptc4xmpCore", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"},
    {"exif", "http://ns.adobe.com/exif/1.0/"},
    {"pdf", "http://ns.adobe.com/pdf/1.3/"},
    {"photoshop", "http://ns.adobe.com/photoshop/1.0/"},
    {"tiff", "http://ns.adobe.com/tiff/1.0/"},
    {"xap", "http://ns.adobe.com/xap/1.0/"},
    {"stRef", "http://ns.adobe.com/xap/1.0/sType/ResourceRef#"},
    {"xapMM", "http://ns.adobe.com/xap/1.0/mm/"},
    {"xmpMM", "http://ns.adobe.com/xap/1.0/mm/"},
    {"xapRights", "http://ns.adobe.com/xap/1.0/rights/"},
    {"xmp", "http://ns.adobe.com/xap/1.0/"},
    {"xmpBJ", "http://ns.adobe.com/xap/1.0/bj/"},
    {"xmpTPg", "http://ns.adobe.com/xap/1.0/t/pg/"},
    {"xmpDM", "http://ns.adobe.com/xmp/1.0/DynamicMedia/"},
    {"xmpRights", "http://ns.adobe.com/xap/1.0/rights/"},
    {"crs", "http://ns.adobe.com/camera-raw-settings/1.0/"},
    {"aux", "http://ns.adobe.com/exif/1.0/aux/"},
};

// The prefix trimmed and without a leading "xmlns:".
void cleanPrefix(const char* text, StringBuffer& out) {
    // Trimming comes first so that the "xmlns:" test sees the start of the name: " xmlns:dc "
    // becomes "xmlns:dc" and then "dc". The test is case-sensitive.
    out.setString(text);
    out.trim2();
    if (strncmp(out.getString(), "xmlns:", 6) == 0) {
        // The tail points into out's own buffer, so it is copied before out is overwritten.
        StringBuffer rest(out.getString() + 6);
        out.setString(rest);
    }
}

}  // namespace

ClsXmp* ClsXmp::createNewCls() { return new (std::nothrow) ClsXmp(); }

// By default a new structure keeps its fields in an inner rdf:Description; AddStructProp reads
// this flag only when it creates the structure.
ClsXmp::ClsXmp() : m_structInnerDescrip(true) {}

ClsXmp::~ClsXmp() {}

int ClsXmp::get_NumEmbedded() {
    CritSecExitor cs(this);
    return m_container.get_NumXmp();
}

bool ClsXmp::get_StructInnerDescrip() {
    CritSecExitor cs(this);
    return m_structInnerDescrip;
}

void ClsXmp::put_StructInnerDescrip(bool inner) {
    CritSecExitor cs(this);
    m_structInnerDescrip = inner;
}

// ---- Images and packets -------------------------------------------------------------

bool ClsXmp::LoadAppFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadAppFile");
    m_log.LogDataX("path", path);
    const bool ok = m_container.loadFileUtf8(path.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmp::LoadFromBuffer(DataBuffer& bytes, XString& ext) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadFromBuffer");
    const bool ok = m_container.loadDataBuffer(bytes, ext.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmp::SaveAppFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveAppFile");
    m_log.LogDataX("path", path);
    const bool ok = m_container.writeFileAndClose(path.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmp::SaveToBuffer(DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveToBuffer");
    const bool ok = m_container.writeDataBuffer(out, m_log);
    logSuccessFailure(ok);
    return ok;
}

ClsXml* ClsXmp::GetEmbedded(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetEmbedded");
    m_log.LogDataLong("index", index);
    // A null result is logged as a failure and passed on, so callers must test the handle.
    ClsXml* xml = m_container.getXmlObj(index, m_log);
    logSuccessFailure(xml != nullptr);
    return xml;
}

ClsXml* ClsXmp::NewXmp() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "NewXmp");
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) return nullptr;
    // The skeleton stops at an empty rdf:RDF. addDescrip needs that element as the root's first
    // child, and the first property written adds the description below it.
    StringBuffer text(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"></rdf:RDF></x:xmpmeta>");
    xml->loadXml(text, true, m_log);
    return xml;
}

bool ClsXmp::Append(ClsXml& xml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Append");
    if (m_log.m_verboseLogging) {
        StringBuffer text;
        xml.getXml(false, text, m_log);
        m_log.LogDataSb("xmpXml", text);
    }
    _lvXmpItem* item = _lvXmpItem::createNewObject();
    // Going to the root lets the caller pass a handle on any node and still append the whole
    // document. Without an item the root is not fetched, so there is no handle to let go of on the
    // failure path.
    ClsXml* root = item ? xml.GetRoot() : nullptr;
    if (!root) {
        // Covers both failures: the item could not be made, in which case deleting null does
        // nothing, or the document gave no root.
        delete item;
        logSuccessFailure(false);
        return false;
    }
    // The root handle goes to the item and the item to the container, so neither is released here.
    // The document is shared, not copied: later edits through the caller's handle show in the
    // packet.
    item->setXml(root);
    m_container.appendXmpItem(item, m_log);
    logSuccessFailure(true);
    return true;
}

bool ClsXmp::RemoveEmbedded(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveEmbedded");
    return m_container.markRemoved(index, m_log);
}

bool ClsXmp::RemoveAllEmbedded() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveAllEmbedded");
    m_container.markAllRemoved(m_log);
    return true;
}

// ---- Namespaces ------------------------------------------------------------------------

void ClsXmp::namespaceUri(const char* prefix, StringBuffer& out) const {
    // Cleared first, so an empty result means that the prefix is in neither list. Built-in
    // prefixes match in any case and win over a mapping of the same name; mappings match by exact
    // case.
    out.clear();
    StringBuffer clean;
    cleanPrefix(prefix, clean);
    for (const BuiltInNamespace& ns : kNamespaces)
        if (clean.equalsIgnoreCase(ns.prefix)) {
            out.append(ns.uri);
            return;
        }
    for (const auto& pair : m_nsPairs)
        if (clean.equals(pair.first.c_str())) {
            out.append(pair.second.c_str());
            return;
        }
}

void ClsXmp::AddNsMapping(XString& prefix, XString& uri) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddNsMapping");
    m_log.LogDataX("ns", prefix);
    m_log.LogDataX("uri", uri);
    StringBuffer clean;
    cleanPrefix(prefix.getUtf8(), clean);
    // An older pair for the same prefix is dropped before the new one is added, which keeps at
    // most one pair per prefix and lets the scan stop at the first match.
    for (size_t i = 0; i < m_nsPairs.size(); ++i)
        if (m_nsPairs[i].first == clean.getString()) {
            m_nsPairs.erase(m_nsPairs.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    m_nsPairs.emplace_back(clean.getString(), uri.getUtf8());
}

void ClsXmp::RemoveNsMapping(XString& prefix) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveNsMapping");
    m_log.LogDataX("ns", prefix);
    int index = -1;
    for (size_t i = 0; i < m_nsPairs.size(); ++i)
        if (m_nsPairs[i].first == prefix.getUtf8()) index = static_cast<int>(i);
    m_log.LogDataLong("idx", index);
    if (index >= 0) m_nsPairs.erase(m_nsPairs.begin() + index);
}

// ---- Dates -----------------------------------------------------------------------------

bool ClsXmp::DateToString(SYSTEMTIME& date, XString& out) {
    // Works on locals alone and takes no lock, so AddSimpleDate can call it while holding the
    // component's lock.
    LumvekSysTime t;
    t.fromSYSTEMTIME(date, true);
    StringBuffer text;
    _lvDateParser::SysTimeToAtomDate(t, text, false);
    out.setFromSbUtf8(text);
    return true;
}

bool ClsXmp::parseDate(const StringBuffer& text, SYSTEMTIME& out) {
    LumvekSysTime t;
    // Leaves before out is written, which is what keeps the caller's record unchanged when the
    // text does not parse.
    if (!_lvDateParser::AtomDateToSysTime(text, t, nullptr)) return false;
    // The parsed time is turned into local time before it is stored, the counterpart of
    // DateToString, which starts from a local record.
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
    return true;
}

bool ClsXmp::StringToDate(XString& text, SYSTEMTIME& out) {
    // Trims a copy, so the caller's text keeps its blanks. parseDate does no trimming itself;
    // GetSimpleDate likewise trims before calling it.
    StringBuffer sb(text.getUtf8());
    sb.trim2();
    return parseDate(sb, out);
}

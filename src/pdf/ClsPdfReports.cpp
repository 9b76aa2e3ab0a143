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
#include "json/ClsJsonObject.h"
#include "pdf/ClsPdf.h"
#include "pdf/_lvPdfObject.h"
#include "pdf/_lvPdfXrefSection.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

void logMissing(uint32_t objNum, uint32_t genNum, LogBase& log) {
    log.LogError("Indirect object not found.");
    log.LogDataUint32("objNum", objNum);
    log.LogDataUint32("genNum", genNum);
}

}  // namespace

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

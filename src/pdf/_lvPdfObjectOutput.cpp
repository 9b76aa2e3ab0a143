// Objects put into words: the PDF bytes of an indirect object as the
// writers emit it, the JSON rendering of the reports, and log output.
#include <algorithm>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArrayRc.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfChars.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"

using namespace lvpdf;

namespace {

constexpr int kMaxJsonDepth = 50;
constexpr int kMaxJsonRefs = 10000;

void appendJsonString(const unsigned char* p, uint32_t n, StringBuffer& out) {
    out.appendChar('"');
    DataBuffer::encodeDB2("json", p, n, out);
    out.appendChar('"');
}

void appendJsonString(const char* s, StringBuffer& out) {
    appendJsonString(reinterpret_cast<const unsigned char*>(s), uint32_t(strlen(s)), out);
}

// A number text is a JSON number when it is a valid one: an optional minus
// sign and digits without a leading zero. Anything else is a JSON string.
bool isJsonInteger(const char* s) {
    if (*s == '-') ++s;
    if (!isDigit(uint8_t(*s)) || (s[0] == '0' && s[1] != 0)) return false;
    while (isDigit(uint8_t(*s))) ++s;
    return *s == 0;
}

void openWrapper(bool bare, const char* member, StringBuffer& out) {
    if (bare) return;
    out.append("{\"");
    out.append(member);
    out.append("\":");
}

void closeWrapper(bool bare, StringBuffer& out) {
    if (!bare) out.appendChar('}');
}

}  // namespace

const char* _lvPdfIndirectObj::kindName(uint8_t kind) {
    switch (kind) {
        case kPdfNothing: return "nothing";
        case kPdfBool: return "boolean";
        case kPdfNumber: return "numeric";
        case kPdfString: return "string";
        case kPdfName: return "name";
        case kPdfArray: return "array";
        case kPdfDict: return "dictionary";
        case kPdfStream: return "stream";
        case kPdfNull: return "null";
        case kPdfRef: return "reference";
        default: return "error";
    }
}

void _lvPdfIndirectObj::getObjectTypeStr(StringBuffer& out) const { out.append(kindName(m_kind)); }

void _lvPdfIndirectObj::logPdfObjectType(const char* name, LogBase& log) const { log.LogData(name, kindName(m_kind)); }

void _lvPdfIndirectObj::logPdfObject_new(_lvPdf& pdf, const char* name, LogBase& log) {
    LogContextExitor ctx(log, name);
    log.LogData("objectType", kindName(m_kind));
    log.LogDataUint32("myObjNum", m_objNum);
    if (m_flags & kPdfFlagInObjStm) {
        log.LogInfo("This object is contained in an object stream.");
        log.LogDataUint32("objStmNum", m_refObjNum);
    }
    if (m_kind == kPdfRef) {
        log.LogDataUint32("ref_objNum", m_refObjNum);
        log.LogDataUint32("ref_genNum", m_refGenNum);
    }
    if ((m_kind == kPdfDict || m_kind == kPdfStream) && m_dict) {
        m_dict->logDict("dictionary", log);
        if (m_dict->dictKeyValueEquals("/Type", "/ObjStm")) {
            log.LogInfo("This is a compressed object stream.");
            for (unsigned i = 0; m_stmMembers && i < m_refGenNum; ++i) {
                if (!m_stmMembers[i]) continue;
                StringBuffer member("compressedObject_");
                member.append(i);
                m_stmMembers[i]->logPdfObject_new(pdf, member.getString(), log);
            }
        }
    } else if (m_kind == kPdfDict || m_kind == kPdfStream) {
        // Not parsed yet: the dictionary is parsed for the log only when asked.
        if (checkCacheDict(pdf, log) && m_dict) m_dict->logDict("dictionary", log);
    }
    if (m_kind == kPdfArray) {
        DataBuffer text;
        if (getDecodedArrayBytes(pdf, text, log)) log.LogDataQP2("array", text.getData2(), text.getSize());
    }
}

bool _lvPdfIndirectObj3::writeToDb(_lvPdf& pdf, DataBuffer& out, bool encrypt, bool bodyOnly, LogBase& log) {
    LogContextExitor ctx(log, "writeToDb3");
    if (!bodyOnly) {
        StringBuffer header;
        header.append(m_objNum);
        header.appendChar(' ');
        header.append(unsigned(m_genNum));
        header.append(" obj\n");
        out.append(header);
    }
    const bool crypt = encrypt && m_encryptOnWrite;
    const uint32_t cn = crypt ? m_objNum : 0, cg = crypt ? m_genNum : 0;
    auto copyThrough = [&](int missing, int failed) {
        if (m_value.getSize() == 0) return _lvPdf::pdfParseError(missing, log);
        const unsigned char* p = m_value.getData2();
        if (!pdf.parseDirectObject(p, p + m_value.getSize() - 1, cn, cg, _lvPdf::kCryptEncrypt, &out, nullptr, log))
            return _lvPdf::pdfParseError(failed, log);
        return true;
    };
    switch (m_kind) {
        case kPdfBool: out.appendStr(m_valueBool ? "true" : "false"); break;
        case kPdfNumber:
        case kPdfName: out.append(m_valueText); break;
        case kPdfString:
            if (!copyThrough(19600, 19601)) return false;
            break;
        case kPdfArray:
            if (!copyThrough(19603, 19602)) return false;
            break;
        case kPdfDict:
            if (m_dict) {
                if (!m_dict->writeToDb(pdf, out, cn, cg, log)) return _lvPdf::pdfParseError(19606, log);
            } else if (!copyThrough(19605, 19604)) {
                return false;
            }
            break;
        case kPdfStream: {
            if (!m_dict) return _lvPdf::pdfParseError(19656, log);
            if (m_value.getSize() == 0) return _lvPdf::pdfParseError(19605, log);
            DataBuffer data;
            if (!writeStreamDataToDb(pdf, data, crypt, log)) return _lvPdf::pdfParseError(19607, log);
            m_dict->addOrUpdateKeyValueUint32("/Length", data.getSize(), log, false);
            if (!m_dict->writeToDb(pdf, out, cn, cg, log)) return _lvPdf::pdfParseError(19606, log);
            out.appendStr("\nstream\n");
            out.append(data);
            out.appendStr("\nendstream");
            break;
        }
        case kPdfRef: {
            StringBuffer ref;
            ref.append(m_refObjNum);
            ref.appendChar(' ');
            ref.append(unsigned(m_refGenNum));
            ref.append(" R");
            out.append(ref);
            break;
        }
        default: out.appendStr("null"); break;
    }
    out.appendChar('\n');
    if (!bodyOnly) out.appendStr("endobj\n");
    return true;
}

bool _lvPdfIndirectObj::toJson(_lvPdf& pdf, const char* key, bool bare, bool followRefs, int mode, int depth,
                               StringBuffer& out, LogBase& log) {
    if (!assertValid()) return _lvPdf::pdfParseError(17300, log);
    if (depth > kMaxJsonDepth) return _lvPdf::pdfParseError(17344, log);
    if (depth == 0) {
        pdf.m_jsonRefPath.clear();
        if (m_objNum) pdf.m_jsonRefPath.push_back(m_objNum);
        pdf.m_jsonRefBudget = kMaxJsonRefs;
    }
    switch (m_kind) {
        case kPdfBool:
            openWrapper(bare, "bool", out);
            out.append(getBoolValue(pdf, log) ? "true" : "false");
            closeWrapper(bare, out);
            return true;
        case kPdfNumber: {
            char text[64];
            openWrapper(bare, "numeric", out);
            if (!getNumericValue(pdf, text, log))
                out.append("null");  // a number that cannot be read
            else if (isJsonInteger(text))
                out.append(text);
            else
                appendJsonString(text, out);
            closeWrapper(bare, out);
            return true;
        }
        case kPdfString: stringToJson(pdf, key, bare, out, log); return true;
        case kPdfName: {
            StringBuffer name;
            openWrapper(bare, "name", out);
            if (getName(pdf, name, log)) {
                DataBuffer decoded;
                decodePdfName(reinterpret_cast<const unsigned char*>(name.getString()), name.getSize(), decoded);
                appendJsonString(decoded.getData2(), decoded.getSize(), out);
            } else {
                out.append("\"ERROR\"");
            }
            closeWrapper(bare, out);
            return true;
        }
        case kPdfArray: return arrayToJson(pdf, followRefs, mode, depth, out, log);
        case kPdfDict:
        case kPdfStream: return dictToJson(pdf, followRefs, mode, depth, out, log);
        case kPdfNull:
            openWrapper(bare, "bool", out);
            out.append("null");
            closeWrapper(bare, out);
            return true;
        case kPdfRef: return refToJson(pdf, key, bare, followRefs, mode, depth, out, log);
        default: return false;
    }
}

void _lvPdfIndirectObj::stringToJson(_lvPdf& pdf, const char* key, bool bare, StringBuffer& out, LogBase& log) {
    DataBuffer bytes;
    const bool ok = getStringValueBytes(pdf, bytes, log);
    if (m_flags & kPdfFlagHexString) {
        openWrapper(bare, "hexString", out);
        if (!ok) {
            out.append("\"ERROR\"");
        } else {
            out.append("\"<");
            if (bytes.getSize() <= 128)
                out.appendHexDataNoWS(bytes.getData2(), bytes.getSize(), false);
            else
                out.append("hex_data");
            out.append(">\"");
        }
        closeWrapper(bare, out);
        return;
    }
    openWrapper(bare, "string", out);
    const unsigned char* b = bytes.getData2();
    const uint32_t n = bytes.getSize();
    StringBuffer text;
    if (!ok) {
        out.append("\"ERROR\"");
    } else if (((n > 2 && b[0] == 0xFE && b[1] == 0xFF) || (n > 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)) &&
               textStringToUtf8(b, n, text, log)) {
        appendJsonString(reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(), out);
    } else if (key && strcmp(key, "/Cert") == 0) {
        out.appendChar('"');
        bytes.encodeDB("base64", out);
        out.appendChar('"');
    } else {
        appendJsonString(b, n, out);
    }
    closeWrapper(bare, out);
}

bool _lvPdfIndirectObj::arrayToJson(_lvPdf& pdf, bool followRefs, int mode, int depth, StringBuffer& out,
                                    LogBase& log) {
    DataBuffer text;
    if (!getDecodedArrayBytes(pdf, text, log)) return false;
    if (text.getSize() == 0) {
        out.append("[]");
        return true;
    }
    if (text.firstByte() != '[') return _lvPdf::pdfParseError(19400, log);
    const unsigned char* start = text.getData2();
    const unsigned char* end = start + text.getSize() - 1;
    const unsigned char* p = start + 1;
    out.appendChar('[');
    bool first = true;
    for (;;) {
        p = _lvPdf::skipWs(p, end);
        if (p > end || *p == ']') break;
        const unsigned char* before = p;
        _lvPdfObjHolder element(pdf.parseNextObject3(p, start, end, 0, 0, log));
        if (!element) {
            p = before + 1;  // left out; the scan moves on
            continue;
        }
        const uint32_t mark = out.getSize();
        if (!first) out.appendChar(',');
        if (element->toJson(pdf, nullptr, true, followRefs, mode, depth + 1, out, log))
            first = false;
        else
            out.shorten(out.getSize() - mark);
    }
    out.appendChar(']');
    return true;
}

bool _lvPdfIndirectObj::dictToJson(_lvPdf& pdf, bool followRefs, int mode, int depth, StringBuffer& out, LogBase& log) {
    if (!checkCacheDict(pdf, log) || !m_dict) return _lvPdf::pdfParseError(19401, log);
    out.appendChar('{');
    bool first = true;
    for (int i = 0; i < m_dict->numEntries(); ++i) {
        const _lvPdfDictEntry* e = m_dict->entryAt(i);
        if (!e || !e->m_key || !e->m_valueLen) continue;
        if (!first) out.appendChar(',');
        first = false;
        DataBuffer decodedKey;
        decodePdfName(reinterpret_cast<const unsigned char*>(e->m_key), uint32_t(strlen(e->m_key)), decodedKey);
        appendJsonString(decodedKey.getData2(), decodedKey.getSize(), out);
        out.appendChar(':');
        const unsigned char* p = e->m_value;
        _lvPdfObjHolder value(pdf.parseNextObject3(p, e->m_value, e->m_value + e->m_valueLen - 1, 0, 0, log));
        const bool followV = mode == 1 && strcmp(e->m_key, "/V") == 0;
        const uint32_t mark = out.getSize();
        if (!value || !value->toJson(pdf, e->m_key, true, followRefs || followV, mode, depth + 1, out, log)) {
            out.shorten(out.getSize() - mark);
            if (!value) _lvPdf::pdfParseError(19403, log);
            out.append("\"ERROR\"");
        }
    }
    out.appendChar('}');
    return true;
}

bool _lvPdfIndirectObj::refToJson(_lvPdf& pdf, const char* key, bool bare, bool followRefs, int mode, int depth,
                                  StringBuffer& out, LogBase& log) {
    std::vector<uint32_t>& path = pdf.m_jsonRefPath;
    const bool onPath = std::find(path.begin(), path.end(), m_refObjNum) != path.end();
    const bool follow = followRefs && !onPath && pdf.m_jsonRefBudget > 0;
    if (follow) {
        --pdf.m_jsonRefBudget;
        LogNull quiet(log);
        _lvPdfObjHolder target(pdf.fetchPdfObject(m_refObjNum, m_refGenNum, quiet));
        if (target) {
            path.push_back(m_refObjNum);
            const bool ok = target->toJson(pdf, key, bare, true, mode, depth + 1, out, log);
            path.pop_back();
            return ok;
        }
    }
    StringBuffer ref;
    ref.append(m_refObjNum);
    ref.appendChar(' ');
    ref.append(unsigned(m_refGenNum));
    ref.append(follow ? " R nonexist" : " R");
    openWrapper(bare, "ref", out);
    appendJsonString(ref.getString(), out);
    closeWrapper(bare, out);
    return true;
}

// Structure reports over the loaded document: the cross-reference listing,
// objects of one /Type, the walk of every object reachable from the trailer
// and the objects it never meets, and the diagnostic passes over fonts.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/lvHashMap.h"
#include "json/ClsJsonObject.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfChars.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"
#include "pdf/_lvPdfXrefSection.h"

using namespace lvpdf;

namespace {

_lvPdfXrefSubSection* subAt(const ExtPtrArray& subs, int i) {
    return static_cast<_lvPdfXrefSubSection*>(subs.elementAt(i));
}

void refKey(uint32_t num, uint32_t gen, StringBuffer& key) {
    key.clear();
    key.append(num);
    key.appendChar(' ');
    key.append(gen);
}

// The JSON text re-emitted indented; an array is wrapped in an object.
bool indentedJson(const StringBuffer& json, StringBuffer& out) {
    StringBuffer text;
    if (json.getSize() && json.getString()[0] == '[') {
        text.append("{ \"pdfArray\": ");
        text.append(json);
        text.appendChar('}');
    } else {
        text.append(json);
    }
    ClsJsonObject* obj = ClsJsonObject::createNewCls();
    if (!obj) return false;
    LogNull quiet;
    obj->put_EmitCompact(false);
    const bool ok = obj->load(text.getString(), text.getSize(), quiet) && obj->emitToSb(out, quiet);
    obj->decRefCount();
    return ok;
}

}  // namespace

// The entry of the newest section that lists objNum; false when none does.
static bool newestEntry(const ExtPtrArray& subs, uint32_t objNum, const _lvPdfXrefSubSection*& sub, uint32_t& idx) {
    for (int s = 0; s < subs.getSize(); ++s) {
        const _lvPdfXrefSubSection* x = subAt(subs, s);
        if (x->m_types && x->covers(objNum)) {
            sub = x;
            idx = objNum - x->m_firstObjNum;
            return true;
        }
    }
    return false;
}

bool _lvPdf::reportCrossReferenceSections(StringBuffer& out, bool allObjects, LogBase& log) {
    LogContextExitor ctx(log, "reportCrossReferenceSections");
    for (int s = 0; s < m_subSections.getSize(); ++s) {
        const _lvPdfXrefSubSection* sub = subAt(m_subSections, s);
        out.append("---- subsection ----\n");
        out.append(sub->m_count);
        out.append(" objects, first object number = ");
        out.append(sub->m_firstObjNum);
        out.appendChar('\n');
        for (uint32_t i = 0; sub->m_types && i < sub->m_count; ++i) {
            const uint32_t num = sub->m_firstObjNum + i;
            const uint8_t type = sub->m_types[i];
            out.append(num);
            if (type == 0) {
                out.append(", (f), next free objNum = ");
                out.append(sub->m_second[i]);
                out.append(", genNum = ");
                out.append(unsigned(sub->m_third[i]));
                out.appendChar('\n');
                continue;
            }
            out.append(type == 1 ? ", (n), offset = " : ", (c), objStm= ");
            out.append(sub->m_second[i]);
            out.append(type == 1 ? ", genNum = " : ", index = ");
            out.append(unsigned(sub->m_third[i]));
            _lvPdfObjHolder obj(fetchPdfObject(num, type == 1 ? sub->m_third[i] : 0, log));
            if (!obj) {
                out.append(", NOT FOUND\n");
                continue;
            }
            out.append(", type=");
            out.append(_lvPdfIndirectObj::kindName(obj->m_kind));
            out.append(", szEstimate=");
            out.append(obj->uncompressedSizeEstimate());
            if (allObjects) {
                StringBuffer json, pretty;
                LogNull quiet(log);
                if (obj->toJson(*this, nullptr, false, false, 0, 0, json, quiet) && indentedJson(json, pretty)) {
                    out.appendChar('\n');
                    out.append(pretty);
                }
                DataBuffer data;
                if (obj->m_kind == kPdfStream && obj->easyGetStreamData(*this, data, quiet)) {
                    out.append("\nstream data:\n");
                    DataBuffer::encodeDB2("qp", data.getData2(), data.getSize(), out);
                }
                out.appendChar('\n');
            }
            out.appendChar('\n');
        }
    }
    return true;
}

bool _lvPdf::reportDictType(const char* typeName, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "reportDictType");
    log.LogData("dictType", typeName);
    for (int s = 0; s < m_subSections.getSize(); ++s) {
        const _lvPdfXrefSubSection* sub = subAt(m_subSections, s);
        for (uint32_t i = 0; sub->m_types && i < sub->m_count; ++i) {
            const uint8_t type = sub->m_types[i];
            if (type == 0) continue;
            const uint32_t num = sub->m_firstObjNum + i, gen = type == 1 ? sub->m_third[i] : 0;
            // An entry a newer section replaced names an object that no
            // longer exists.
            const _lvPdfXrefSubSection* newest = nullptr;
            uint32_t idx = 0;
            if (newestEntry(m_subSections, num, newest, idx) && newest != sub) continue;
            _lvPdfObjHolder obj(fetchPdfObject(num, gen, log));
            if (!obj) {
                out.append(num);
                out.append(", NOT FOUND");
                return false;
            }
            if (obj->m_kind != kPdfDict && obj->m_kind != kPdfStream) continue;
            if (!obj->checkCacheDict(*this, log) || !obj->m_dict) continue;
            if (!obj->m_dict->dictKeyValueEquals("/Type", typeName)) continue;
            out.append(num);
            out.appendChar(' ');
            out.append(gen);
            out.append(" R\n");
        }
    }
    return true;
}

// ---- Reachability ----

// Every "n g R" of a value's text, at any depth of its arrays and
// dictionaries; strings, names and comments are stepped over whole.
static bool collectReferences(_lvPdf& pdf, const unsigned char* p, const unsigned char* end, ExtIntArray& nums,
                              ExtIntArray& gens, LogBase& log) {
    for (;;) {
        p = _lvPdf::skipWs(p, end);
        if (!p || p > end) return true;
        const unsigned char c = *p;
        if (c == '[' || c == ']') {
            ++p;
        } else if ((c == '<' || c == '>') && p < end && p[1] == c) {
            p += 2;
        } else if (isDigit(c) && _lvPdf::lookaheadForRef(p, end, log)) {
            uint32_t num, gen;
            p = _lvPdf::scanTwoDecimalNumbers(p, end, num, gen);
            if (!p) return false;
            nums.append(int(num));
            gens.append(int(gen));
            p = _lvPdf::skipWs_Only(p, end);
            ++p;  // the R
        } else if (!pdf.parseDirectObject(p, end, 0, 0, _lvPdf::kCryptNone, nullptr, nullptr, log)) {
            return false;
        }
    }
}

// The references one object holds: its dictionary's values or its array.
static bool objectReferences(_lvPdf& pdf, _lvPdfIndirectObj& obj, ExtIntArray& nums, ExtIntArray& gens, LogBase& log) {
    if (obj.m_kind == kPdfRef) {
        nums.append(int(obj.m_refObjNum));
        gens.append(int(obj.m_refGenNum));
        return true;
    }
    if (obj.m_kind == kPdfDict || obj.m_kind == kPdfStream) {
        if (!obj.checkCacheDict(pdf, log) || !obj.m_dict) return _lvPdf::pdfParseError(2701, log);
        for (int i = 0; i < obj.m_dict->numEntries(); ++i) {
            const _lvPdfDictEntry* e = obj.m_dict->entryAt(i);
            if (e && e->m_valueLen &&
                !collectReferences(pdf, e->m_value, e->m_value + e->m_valueLen - 1, nums, gens, log))
                return _lvPdf::pdfParseError(2702, log);
        }
        return true;
    }
    if (obj.m_kind == kPdfArray) {
        DataBuffer text;
        if (!obj.getDecodedArrayBytes(pdf, text, log)) return _lvPdf::pdfParseError(88538, log);
        if (text.getSize() &&
            !collectReferences(pdf, text.getData2(), text.getData2() + text.getSize() - 1, nums, gens, log))
            return _lvPdf::pdfParseError(2703, log);
    }
    return true;
}

bool _lvPdf::findAllAccessible_checkAdd(_lvPdfIndirectObj* obj, _lvHashMap& set, ExtIntArray& nums, ExtIntArray& gens,
                                        LogBase& log) {
    if (!obj) return pdfParseError(2700, log);
    StringBuffer key;
    if (obj->m_flags & kPdfFlagInObjStm) {
        refKey(obj->m_refObjNum, 0, key);
        if (!set.hashContains(key.getString())) {
            log.LogInfo("Adding enclosing object stream to hash table of PDF objects in use.");
            log.LogDataUint32("objStmNum", obj->m_refObjNum);
            set.hashAddKey(key.getString());
        }
    }
    return objectReferences(*this, *obj, nums, gens, log);
}

bool _lvPdf::findAllAccessibleObjects(_lvHashMap& set, LogBase& log) {
    LogContextExitor ctx(log, "findAllAccessibleObjects");
    StringBuffer key;
    if (m_linearizedObjNum > 0) {
        refKey(uint32_t(m_linearizedObjNum), 0, key);
        set.hashAddKey(key.getString());
    }
    for (int i = 0; i < m_xrefStmObjNums.getSize(); ++i) {
        refKey(uint32_t(m_xrefStmObjNums.elementAt(i)), uint32_t(m_xrefStmGenNums.elementAt(i)), key);
        set.hashAddKey(key.getString());
    }
    _lvPdfIndirectObj* trailer = static_cast<_lvPdfIndirectObj*>(m_trailers.elementAt(0));
    if (!trailer) {
        log.LogError("No trailer.");
        return false;
    }
    // A work list of references; each object is fetched once, when its key
    // first enters the set, so a cycle ends the walk.
    ExtIntArray nums, gens;
    if (!findAllAccessible_checkAdd(trailer, set, nums, gens, log)) return pdfParseError(42433, log);
    while (nums.getSize()) {
        const int last = nums.getSize() - 1;
        const uint32_t num = uint32_t(nums.elementAt(last)), gen = uint32_t(gens.elementAt(last));
        nums.pop();
        gens.pop();
        refKey(num, gen, key);
        if (set.hashContains(key.getString())) continue;
        set.hashAddKey(key.getString());
        LogNull quiet(log);
        _lvPdfObjHolder obj(fetchPdfObject(num, gen, quiet));
        if (!obj) continue;  // a reference to nothing stands for null
        if (log.m_verboseLogging) log.LogData("accessibleObject", key.getString());
        if (!findAllAccessible_checkAdd(obj.get(), set, nums, gens, log)) return pdfParseError(42433, log);
    }
    return true;
}

bool _lvPdf::reportUnusedObjects(StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "reportUnusedObjects");
    const uint32_t total = totalNumXrefObjects();
    log.LogDataUint32("numXrefObjects", total);
    _lvHashMap set(int(total / 3 * 4 + 16));
    if (!findAllAccessibleObjects(set, log)) return false;
    StringBuffer key;
    for (int s = 0; s < m_subSections.getSize(); ++s) {
        const _lvPdfXrefSubSection* sub = subAt(m_subSections, s);
        for (uint32_t i = 0; sub->m_types && i < sub->m_count; ++i) {
            const uint8_t type = sub->m_types[i];
            if (type == 0) continue;
            const uint32_t num = sub->m_firstObjNum + i, gen = type == 1 ? sub->m_third[i] : 0;
            // Only the newest definition of a number is an object of the
            // document; older ones are history, not orphans.
            const _lvPdfXrefSubSection* newest = nullptr;
            uint32_t idx = 0;
            if (newestEntry(m_subSections, num, newest, idx) && newest != sub) continue;
            refKey(num, gen, key);
            if (set.hashContains(key.getString())) continue;
            out.append(key);
            _lvPdfObjHolder obj(fetchPdfObject(num, gen, log));
            if (!obj) {
                out.append(", NOT FOUND");
                return false;
            }
            out.append(", type=");
            out.append(_lvPdfIndirectObj::kindName(obj->m_kind));
            out.append(", szEstimate=");
            out.append(obj->uncompressedSizeEstimate());
            out.append("\n\n");
        }
    }
    return true;
}

bool _lvPdf::reportOuterUncompressedObjects(StringBuffer&, LogBase& log) {
    LogContextExitor ctx(log, "reportOuterUncompressedObjects");
    return true;
}

bool _lvPdf::removeEmbeddedBase14Fonts(LogBase& log) {
    LogContextExitor ctx(log, "removeEmbeddedBase14Fonts");
    for (int s = 0; s < m_subSections.getSize(); ++s) {
        _lvPdfXrefSubSection* sub = subAt(m_subSections, s);
        for (uint32_t i = 0; sub->m_types && i < sub->m_count; ++i) {
            const uint8_t type = sub->m_types[i];
            if (type == 0) continue;
            const uint32_t num = sub->m_firstObjNum + i;
            if (type == 1 && sub->m_second[i] == 0) {
                // Offset 0 is the header, never an object.
                sub->m_types[i] = 0;
                continue;
            }
            const uint32_t gen = type == 1 ? sub->m_third[i] : 0;
            LogNull quiet(log);
            if (fetchPdfObjectType(num, gen, quiet) != kPdfDict) continue;
            _lvPdfObjHolder obj(fetchPdfObject(num, gen, log));
            if (!obj) {
                log.LogError("failed to fetch object.");
                log.LogDataUint32("objNum", num);
                return false;
            }
        }
    }
    return true;
}

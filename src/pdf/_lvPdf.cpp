// The engine's document state: the file image, the object cache and the
// objects it makes.
#include "pdf/_lvPdf.h"

#include <cstring>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"

_lvPdf::_lvPdf()
    : m_dictOnly(false), m_lastObjNum(0), m_encryptDictObjNum(0), m_maxDecodedStreamSize(kDefaultMaxDecodedStreamSize),
      m_resolvingLength(false) {}

_lvPdf::~_lvPdf() { m_objectCache.hashClear(); }

bool _lvPdf::takeFileImage(DataBuffer& bytes) {
    m_objectCache.hashClear();
    m_fileImage.clear();
    if (!m_fileImage.takeData(bytes) || !m_fileImage.appendChar(0)) {
        m_fileImage.clear();
        return false;
    }
    return true;
}

const unsigned char* _lvPdf::fileEnd() const {
    const uint32_t n = m_fileImage.getSize();
    return n ? m_fileImage.getData2() + n - 1 : nullptr;
}

void _lvPdf::cacheKey(uint32_t objNum, uint32_t genNum, StringBuffer& key) {
    key.clear();
    key.append(objNum);
    key.appendChar('.');
    key.append(genNum);
}

bool _lvPdf::cachePdfObject(uint32_t objNum, uint32_t genNum, _lvPdfIndirectObj* obj) {
    if (!obj) return false;
    StringBuffer key;
    cacheKey(objNum, genNum, key);
    return m_objectCache.hashInsertSb(key, obj);
}

_lvPdfIndirectObj* _lvPdf::fetchPdfObject(uint32_t objNum, uint32_t genNum, LogBase& log) {
    LogContextExitor ctx(log, "fetchPdfObject");
    StringBuffer key;
    cacheKey(objNum, genNum, key);
    RefCountedObject* cached = m_objectCache.hashLookupSb(key);
    if (cached) {
        cached->incRefCount();
        return static_cast<_lvPdfIndirectObj*>(cached);
    }
    log.LogError("Did not find object number in cross reference subsections.");
    log.LogDataUint32("objNum", objNum);
    log.LogDataUint32("genNum", genNum);
    return nullptr;
}

_lvPdfIndirectObj* _lvPdf::fetchObjectByRefStr(const char* ref, LogBase& log) {
    if (!ref) {
        pdfParseError(6861, log);
        return nullptr;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(ref);
    const size_t n = strlen(ref);
    uint32_t num, gen;
    _lvPdfIndirectObj* obj =
        n && scanTwoDecimalNumbers(p, p + n - 1, num, gen) ? fetchPdfObject(num, gen, log) : nullptr;
    if (!obj) pdfParseError(6860, log);
    return obj;
}

_lvPdfIndirectObj3* _lvPdf::newPdfDataObject(uint8_t kind, const char* text, uint32_t n, LogBase& log) {
    if (kind != kPdfString && kind != kPdfArray && kind != kPdfDict) {
        pdfParseError(19370, log);
        return nullptr;
    }
    _lvPdfIndirectObj3* obj = _lvPdfIndirectObj3::createNewPdfObj3_rc1();
    if (!obj) {
        pdfParseError(19371, log);
        return nullptr;
    }
    if (text && n && !obj->m_value.append(text, n)) {
        obj->decRefCount();
        pdfParseError(19372, log);
        return nullptr;
    }
    obj->m_kind = kind;
    if (kind == kPdfString && n && text[0] == '<') obj->m_flags |= kPdfFlagHexString;
    obj->m_objNum = ++m_lastObjNum;
    return obj;
}

_lvPdfIndirectObj3* _lvPdf::newPdfNObject(uint8_t kind, const char* text, uint32_t n, LogBase& log) {
    if (kind != kPdfBool && kind != kPdfNumber && kind != kPdfName && kind != kPdfNull) {
        pdfParseError(19379, log);
        return nullptr;
    }
    _lvPdfIndirectObj3* obj = _lvPdfIndirectObj3::createNewPdfObj3_rc1();
    if (!obj) {
        pdfParseError(19377, log);
        return nullptr;
    }
    obj->m_kind = kind;
    if (kind == kPdfBool) {
        obj->m_valueBool = text && n && text[0] == 't';
    } else if (kind != kPdfNull && text && !obj->m_valueText.appendN(text, n)) {
        obj->decRefCount();
        pdfParseError(19378, log);
        return nullptr;
    }
    obj->m_objNum = ++m_lastObjNum;
    return obj;
}

_lvPdfIndirectObj3* _lvPdf::newStreamObject(const unsigned char* bytes, uint32_t n, bool flate, LogBase& log) {
    _lvPdfIndirectObj3* obj = _lvPdfIndirectObj3::createNewPdfObj3_rc1();
    if (!obj) {
        pdfParseError(19390, log);
        return nullptr;
    }
    _lvPdfObjHolder holder(obj);
    obj->m_kind = kPdfStream;
    if (n && !obj->m_value.append(bytes, n)) {
        pdfParseError(19392, log);
        return nullptr;
    }
    obj->m_dict = _lvPdfDict::createNewObject();
    if (!obj->m_dict) {
        pdfParseError(19393, log);
        return nullptr;
    }
    if (flate) obj->m_dict->addOrUpdateKeyValueStr("/Filter", "/FlateDecode");
    obj->m_dict->addOrUpdateKeyValueUint32("/Length", n, log, false);
    obj->m_objNum = ++m_lastObjNum;
    holder.release();
    return obj;
}

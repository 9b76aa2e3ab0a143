// The PDF object family: creation, dictionaries on demand, value accessors,
// references and copies.
#include "pdf/_lvPdfObject.h"

#include <cstring>
#include <new>

#include "core/ExtIntArray.h"
#include "core/LogBase.h"
#include "core/lvNum.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfDict.h"

// ---- Base ----

_lvPdfIndirectObj::_lvPdfIndirectObj()
    : m_objNum(0), m_refObjNum(0), m_genNum(0), m_refGenNum(0), m_kind(kPdfNothing), m_flags(0), m_encryptOnWrite(true),
      m_dict(nullptr), m_stmMembers(nullptr) {}

_lvPdfIndirectObj::~_lvPdfIndirectObj() {
    delete m_dict;
    if (m_stmMembers) {
        for (unsigned i = 0; i < m_refGenNum; ++i)
            if (m_stmMembers[i] && m_stmMembers[i]->assertValid()) m_stmMembers[i]->decRefCount();
        delete[] m_stmMembers;
    }
}

bool _lvPdfIndirectObj::checkCacheStream(_lvPdf&, LogBase&) { return false; }
bool _lvPdfIndirectObj::checkCacheDict(_lvPdf&, LogBase&) { return false; }

bool _lvPdfIndirectObj::getDecodedStreamData(_lvPdf&, uint32_t, uint32_t, bool, bool, DataBuffer&,
                                             const unsigned char**, uint32_t*, LogBase& log) {
    return _lvPdf::pdfParseError(41902, log);
}

bool _lvPdfIndirectObj::getDecodedDictStringBytes(_lvPdf&, _lvPdfDict&, const char*, bool, DataBuffer&, LogBase& log) {
    return _lvPdf::pdfParseError(12011, log);
}

bool _lvPdfIndirectObj::getDecodedStringBytes(_lvPdf&, bool, DataBuffer&, LogBase& log) {
    return _lvPdf::pdfParseError(12111, log);
}

bool _lvPdfIndirectObj::getDecodedArrayBytes(_lvPdf&, DataBuffer&, LogBase&) { return false; }
uint32_t _lvPdfIndirectObj::getUintValue(_lvPdf&, LogBase&) { return 0; }
bool _lvPdfIndirectObj::getNumericValue(_lvPdf&, char*, LogBase&) { return false; }
bool _lvPdfIndirectObj::getName(_lvPdf&, StringBuffer&, LogBase&) { return false; }
bool _lvPdfIndirectObj::getBoolValue(_lvPdf&, LogBase&) { return false; }

bool _lvPdfIndirectObj::writeToDb(_lvPdf&, DataBuffer&, bool, bool, LogBase& log) {
    return _lvPdf::pdfParseError(58294, log);
}

_lvPdfIndirectObj* _lvPdfIndirectObj::makePdfObjectCopy(_lvPdf&, LogBase& log) {
    _lvPdf::pdfParseError(22400, log);
    return nullptr;
}

bool _lvPdfIndirectObj::getDecodedArrayString(_lvPdf& pdf, StringBuffer& out, LogBase& log) {
    DataBuffer bytes;
    return getDecodedArrayBytes(pdf, bytes, log) && out.append(bytes);
}

void _lvPdfIndirectObj::appendMyRef(StringBuffer& sb) const {
    sb.append(m_objNum);
    sb.appendChar(' ');
    sb.append(unsigned(m_genNum));
    sb.append(" R");
}

_lvPdfIndirectObj* _lvPdfIndirectObj::followRef_y(_lvPdf& pdf, LogBase& log) {
    if (!assertValid()) {
        _lvPdf::pdfParseError(12007, log);
        return nullptr;
    }
    if (m_kind != kPdfRef) {
        log.LogError("Error: Tried to follow reference for non-reference.");
        return nullptr;
    }
    return pdf.fetchPdfObject(m_refObjNum, m_refGenNum, log);
}

bool _lvPdfIndirectObj::getArrayOfReferences(_lvPdf& pdf, ExtIntArray& objNums, ExtIntArray& genNums, LogBase& log) {
    LogContextExitor ctx(log, "getArrayOfReferences");
    DataBuffer text;
    if (!getDecodedArrayBytes(pdf, text, log)) return _lvPdf::pdfParseError(88500, log);
    if (text.getSize() == 0) return true;
    if (!_lvPdf::scanArrayOfReferences(text.getData2(), text.getData2() + text.getSize() - 1, objNums, genNums))
        return _lvPdf::pdfParseError(88501, log);
    return true;
}

_lvPdfIndirectObj3* _lvPdfIndirectObj::makeInitialCopy(_lvPdf& pdf, LogBase& log) {
    if (m_stmMembers) {
        _lvPdf::pdfParseError(22441, log);
        return nullptr;
    }
    _lvPdfIndirectObj3* copy = _lvPdfIndirectObj3::createNewPdfObj3_rc1();
    if (!copy) {
        _lvPdf::pdfParseError(22440, log);
        return nullptr;
    }
    copy->m_objNum = m_objNum;
    if (m_kind == kPdfRef) {
        copy->m_refObjNum = m_refObjNum;
        copy->m_refGenNum = m_refGenNum;
    }
    // A member of an object stream keeps its index in m_genNum; its copy
    // lives outside any object stream, with generation 0.
    copy->m_genNum = (m_kind != kPdfRef && m_refObjNum != 0) ? 0 : m_genNum;
    copy->m_kind = m_kind;
    copy->m_flags = m_flags & (kPdfFlagHexString | kPdfFlagTrailer);
    if (m_kind == kPdfDict || m_kind == kPdfStream) {
        checkCacheDict(pdf, log);
        if (m_dict) {
            copy->m_dict = _lvPdfDict::createNewObject();
            if (!copy->m_dict) {
                _lvPdf::pdfParseError(22442, log);
                copy->decRefCount();
                return nullptr;
            }
            if (!copy->m_dict->copyFromDict(*m_dict, log)) {
                _lvPdf::pdfParseError(22443, log);
                copy->decRefCount();
                return nullptr;
            }
        }
    }
    return copy;
}

// ---- File objects ----

_lvPdfObject2* _lvPdfObject2::createNewObject_rc1() {
    _lvPdfObject2* obj = new (std::nothrow) _lvPdfObject2();
    if (obj) obj->incRefCount();
    return obj;
}

void _lvPdfObject2::buildObjectRefStr(uint32_t objNum, uint32_t genNum, StringBuffer& sb) {
    sb.append(objNum);
    sb.appendChar(' ');
    sb.append(genNum);
}

const unsigned char* _lvPdfObject2::valueStart(_lvPdf& pdf) const {
    if (!m_valueOffset || m_valueOffset >= pdf.m_fileImage.getSize()) return nullptr;
    return pdf.fileStart() + m_valueOffset;
}

_lvPdfDict* _lvPdfObject2::parseOwnDict(_lvPdf& pdf, LogBase& log) {
    const unsigned char* p = valueStart(pdf);
    if (!p) return nullptr;
    _lvPdfDict* dict = _lvPdfDict::createNewObject();
    if (!dict) return nullptr;
    // The strings of a cross-reference stream's dictionary are stored in
    // clear (ISO 32000-1 section 7.5.8.2); every other dictionary of an
    // encrypted file has its strings decrypted, once, here.
    bool decrypt = pdf.decryptionActive();
    if (decrypt && m_kind == kPdfStream) {
        const unsigned char* q = p;
        LogNull quiet(log);
        decrypt =
            !(dict->parsePdfDict(pdf, 0, 0, q, pdf.fileEnd(), quiet) && dict->dictKeyValueEquals("/Type", "/XRef"));
        if (!decrypt) return dict;
        dict->removeAllEntries();
    }
    if (!dict->parsePdfDict(pdf, decrypt ? m_objNum : 0, m_genNum, p, pdf.fileEnd(), log)) {
        // A half-parsed dictionary is not kept: later calls fail the same way.
        delete dict;
        return nullptr;
    }
    return dict;
}

bool _lvPdfObject2::checkCacheDict(_lvPdf& pdf, LogBase& log) {
    if (m_kind != kPdfDict && m_kind != kPdfStream) return false;
    if (!valueStart(pdf)) return false;
    if (m_dict) return true;
    m_dict = parseOwnDict(pdf, log);
    return m_dict ? true : _lvPdf::pdfParseError(11008, log);
}

bool _lvPdfObject2::getBoolValue(_lvPdf& pdf, LogBase&) {
    const unsigned char* p = valueStart(pdf);
    return p && *p == 't';
}

uint32_t _lvPdfObject2::getUintValue(_lvPdf& pdf, LogBase&) {
    const unsigned char* p = valueStart(pdf);
    // The image ends with a NUL, so the digits end inside it.
    return (m_kind == kPdfNumber && p) ? lvUIntValue(reinterpret_cast<const char*>(p)) : 0;
}

bool _lvPdfObject2::getNumericValue(_lvPdf& pdf, char* text64, LogBase& log) {
    if (!text64) return false;
    if (m_kind != kPdfNumber) return _lvPdf::pdfParseError(13205, log);
    const unsigned char* p = valueStart(pdf);
    DataBuffer token;
    if (!p || !_lvPdf::parseDirectNumeric(p, pdf.fileEnd(), &token, log)) return _lvPdf::pdfParseError(13200, log);
    if (token.getSize() > 63) return _lvPdf::pdfParseError(13201, log);
    memcpy(text64, token.getData2(), token.getSize());
    text64[token.getSize()] = 0;
    return true;
}

bool _lvPdfObject2::getName(_lvPdf& pdf, StringBuffer& out, LogBase& log) {
    if (!assertValid()) return _lvPdf::pdfParseError(13301, log);
    if (m_kind != kPdfName) return _lvPdf::pdfParseError(13302, log);
    const unsigned char* p = valueStart(pdf);
    DataBuffer token;
    if (!p || !pdf.parseDirectObject(p, pdf.fileEnd(), 0, 0, _lvPdf::kCryptNone, &token, nullptr, log))
        return _lvPdf::pdfParseError(13303, log);
    return out.append(token);
}

bool _lvPdfObject2::getDecodedArrayBytes(_lvPdf& pdf, DataBuffer& out, LogBase& log) {
    if (!assertValid()) return _lvPdf::pdfParseError(12014, log);
    if (m_kind != kPdfArray) return _lvPdf::pdfParseError(10832, log);
    const unsigned char* p = valueStart(pdf);
    if (!p || !pdf.parseDirectObject(p, pdf.fileEnd(), m_objNum, m_genNum, _lvPdf::kCryptDecrypt, &out, nullptr, log))
        return _lvPdf::pdfParseError(10833, log);
    return true;
}

_lvPdfIndirectObj* _lvPdfObject2::makePdfObjectCopy(_lvPdf& pdf, LogBase& log) {
    _lvPdfObjHolder holder(makeInitialCopy(pdf, log));
    _lvPdfIndirectObj3* copy = static_cast<_lvPdfIndirectObj3*>(holder.get());
    if (!copy) return nullptr;
    char text[64];
    switch (m_kind) {
        case kPdfBool: copy->m_valueBool = getBoolValue(pdf, log); break;
        case kPdfNumber:
            if (!getNumericValue(pdf, text, log)) {
                _lvPdf::pdfParseError(22448, log);
                return nullptr;
            }
            if (!copy->m_valueText.append(text)) {
                _lvPdf::pdfParseError(22449, log);
                return nullptr;
            }
            break;
        case kPdfString:
            if (!getDecodedStringBytes(pdf, false, copy->m_value, log)) {
                _lvPdf::pdfParseError(22454, log);
                return nullptr;
            }
            break;
        case kPdfName:
            if (!getName(pdf, copy->m_valueText, log)) {
                _lvPdf::pdfParseError(22446, log);
                return nullptr;
            }
            break;
        case kPdfArray:
            if (!getDecodedArrayBytes(pdf, copy->m_value, log)) {
                _lvPdf::pdfParseError(22456, log);
                return nullptr;
            }
            break;
        case kPdfDict:
        case kPdfNull:
        case kPdfRef: break;
        case kPdfStream: {
            const bool isXref = m_dict && m_dict->dictKeyValueEquals("/Type", "/XRef");
            const unsigned char* data = nullptr;
            uint32_t len = 0;
            if (!getDecodedStreamData(pdf, m_objNum, m_genNum, isXref, false, copy->m_value, &data, &len, log)) {
                _lvPdf::pdfParseError(22452, log);
                return nullptr;
            }
            if (data && data != copy->m_value.getData2() && !copy->m_value.append(data, len)) {
                _lvPdf::pdfParseError(22451, log);
                return nullptr;
            }
            break;
        }
        default: _lvPdf::pdfParseError(22450, log); return nullptr;
    }
    if (m_kind == kPdfString || m_kind == kPdfArray || m_kind == kPdfStream) copy->m_value.minimizeMemoryUsage();
    return holder.release();
}

bool _lvPdfObject2::writeToDb(_lvPdf&, DataBuffer&, bool, bool, LogBase& log) {
    return _lvPdf::pdfParseError(98909, log);
}

// ---- Detached objects ----

_lvPdfIndirectObj3* _lvPdfIndirectObj3::createNewPdfObj3_rc1() {
    _lvPdfIndirectObj3* obj = new (std::nothrow) _lvPdfIndirectObj3();
    if (obj) obj->incRefCount();
    return obj;
}

bool _lvPdfIndirectObj3::checkCacheDict(_lvPdf& pdf, LogBase& log) {
    if (m_kind == kPdfStream) return m_dict ? true : _lvPdf::pdfParseError(11333, log);
    if (m_kind != kPdfDict) return _lvPdf::pdfParseError(11003, log);
    if (m_dict) return true;
    if (m_value.getSize() == 0) return _lvPdf::pdfParseError(11004, log);
    _lvPdfDict* dict = _lvPdfDict::createNewObject();
    if (!dict) return _lvPdf::pdfParseError(11005, log);
    const unsigned char* p = m_value.getData2();
    // The stored text was decrypted when it was stored.
    if (!dict->parsePdfDict(pdf, 0, 0, p, p + m_value.getSize() - 1, log)) {
        delete dict;
        return _lvPdf::pdfParseError(11006, log);
    }
    m_dict = dict;
    m_value.clearWithDeallocate();
    return true;
}

bool _lvPdfIndirectObj3::checkCacheStream(_lvPdf& pdf, LogBase& log) { return checkCacheDict(pdf, log); }

bool _lvPdfIndirectObj3::getBoolValue(_lvPdf&, LogBase&) { return m_valueBool; }

uint32_t _lvPdfIndirectObj3::getUintValue(_lvPdf&, LogBase&) {
    return m_kind == kPdfNumber ? lvUIntValue(m_valueText.getString()) : 0;
}

bool _lvPdfIndirectObj3::getNumericValue(_lvPdf&, char* text64, LogBase& log) {
    if (!text64) return false;
    if (m_kind != kPdfNumber) return _lvPdf::pdfParseError(13202, log);
    if (m_valueText.getSize() == 0) return _lvPdf::pdfParseError(13203, log);
    if (m_valueText.getSize() > 63) return _lvPdf::pdfParseError(13204, log);
    memcpy(text64, m_valueText.getString(), m_valueText.getSize() + 1);
    return true;
}

bool _lvPdfIndirectObj3::getName(_lvPdf&, StringBuffer& out, LogBase& log) {
    if (!assertValid()) return _lvPdf::pdfParseError(13304, log);
    if (m_kind != kPdfName) return _lvPdf::pdfParseError(13305, log);
    if (m_valueText.getSize() == 0) return _lvPdf::pdfParseError(13306, log);
    return out.append(m_valueText);
}

bool _lvPdfIndirectObj3::getDecodedArrayBytes(_lvPdf&, DataBuffer& out, LogBase& log) {
    if (!assertValid()) return _lvPdf::pdfParseError(12013, log);
    if (m_kind != kPdfArray) return _lvPdf::pdfParseError(10830, log);
    if (m_value.getSize() == 0) return _lvPdf::pdfParseError(10831, log);
    return out.append(m_value);
}

_lvPdfIndirectObj* _lvPdfIndirectObj3::makePdfObjectCopy(_lvPdf& pdf, LogBase& log) {
    _lvPdfObjHolder holder(makeInitialCopy(pdf, log));
    _lvPdfIndirectObj3* copy = static_cast<_lvPdfIndirectObj3*>(holder.get());
    if (!copy) return nullptr;
    switch (m_kind) {
        case kPdfBool: copy->m_valueBool = m_valueBool; break;
        case kPdfNumber:
        case kPdfName:
            if (!copy->m_valueText.append(m_valueText)) {
                _lvPdf::pdfParseError(22444, log);
                return nullptr;
            }
            break;
        case kPdfString:
        case kPdfArray:
        case kPdfStream:
        case kPdfDict:
            if (m_kind == kPdfDict && m_dict) break;  // the entries came with the initial copy
            if (!copy->m_value.append(m_value)) {
                _lvPdf::pdfParseError(22445, log);
                return nullptr;
            }
            break;
        default: break;
    }
    return holder.release();
}

bool _lvPdfIndirectObj3::addRefToArray(uint32_t objNum, uint32_t genNum, LogBase& log) {
    if (m_kind != kPdfArray) return _lvPdf::pdfParseError(17350, log);
    if (m_value.getSize() == 0) return _lvPdf::pdfParseError(17351, log);
    StringBuffer text;
    text.append(m_value);
    text.trim2();
    if (!text.endsWith("]")) return _lvPdf::pdfParseError(17352, log);
    text.shorten(1);
    text.trim2();
    if (text.getSize() > 1) text.appendChar(' ');
    text.append(objNum);
    text.appendChar(' ');
    text.append(genNum);
    text.append(" R]");
    m_value.clear();
    return m_value.append(text);
}

bool _lvPdfIndirectObj3::addSubDictIfNeeded(_lvPdf& pdf, const char* key, LogBase& log) {
    if (m_kind != kPdfDict && m_kind != kPdfStream) return _lvPdf::pdfParseError(82900, log);
    if (!checkCacheDict(pdf, log) || !m_dict) return _lvPdf::pdfParseError(82901, log);
    return m_dict->addIfNotExistKeyValueStr(key, "<<>>");
}

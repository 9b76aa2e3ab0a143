// The engine's document state: the file image, the object cache and the
// objects it makes.
#include "pdf/_lvPdf.h"

#include <cstring>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"
#include "pkcs/LastSignerCerts.h"

// The version text and the two version numbers must agree. With m_lastObjNum at 0, the first
// object made gets number 1.
_lvPdf::_lvPdf()
    : m_pdfMajorVersion(1), m_pdfMinorVersion(7), m_dictOnly(false), m_largestThirdField(0), m_xrefKind(1),
      m_newestXrefKind(1), m_startXrefOffset(0), m_highestObjNum(0), m_linearizedObjNum(0), m_latestSubSectionCount(0),
      m_lastObjNum(0), m_encryptDictObjNum(0), m_maxDecodedStreamSize(kDefaultMaxDecodedStreamSize) {
    m_headerVersionText.append("1.7");
    m_subSections.setOwnsObjects(true);
}

_lvPdf::~_lvPdf() { clearPdf(); }

// Cached objects belong to the previous image, so they are dropped first. A 1000-byte file gives
// an image of 1001 bytes; on failure the image is left empty and fileEnd returns null.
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

// The caller receives one reference. Each failure has its own code, and the object number is taken
// last, so a failed call uses none up: with m_lastObjNum at 41, the next success gets 42.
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
    // The text keeps its delimiters, so the first byte tells the forms apart: "<48>" sets the
    // flag, "(H)" does not.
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
        // Only the first letter counts: "true" gives true; null, empty or other text gives false.
        obj->m_valueBool = text && n && text[0] == 't';
    } else if (kind != kPdfNull && text && !obj->m_valueText.appendN(text, n)) {
        obj->decRefCount();
        pdfParseError(19378, log);
        return nullptr;
    }
    obj->m_objNum = ++m_lastObjNum;
    return obj;
}

// The bytes are stored as given: flate only names the filter, so the caller must have compressed
// them already. /Length is therefore the stored size, such as 1200 for 5000 bytes deflated to
// 1200.
_lvPdfIndirectObj3* _lvPdf::newStreamObject(const unsigned char* bytes, uint32_t n, bool flate, LogBase& log) {
    _lvPdfIndirectObj3* obj = _lvPdfIndirectObj3::createNewPdfObj3_rc1();
    if (!obj) {
        pdfParseError(19390, log);
        return nullptr;
    }
    // Drops the reference on every early return below; release() at the end hands it to the caller
    // instead.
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

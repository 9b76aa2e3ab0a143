// The PDF object family. _lvPdfObject2 is a light view on an object of the
// loaded file: its kind and offsets into the engine's file image, the value
// scanned again on demand. _lvPdfIndirectObj3 owns its value text: copies of
// file objects about to be changed, objects the engine makes, values taken
// out of dictionaries and arrays, and the members of object streams.
//
// Objects are reference counted. File objects are never written: anything
// that goes into an output is first copied (makePdfObjectCopy), changed and
// written from the copy.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"

class ExtIntArray;
class LogBase;
class SystemCerts;
class _clsLastSignerCerts;
class _lvPdf;
class _lvPdfDict;

// Kind codes, shared by every PDF operation.
enum : uint8_t {
    kPdfNothing = 0,
    kPdfBool = 1,
    kPdfNumber = 2,
    kPdfString = 3,
    kPdfName = 4,
    kPdfArray = 5,
    kPdfDict = 6,
    kPdfStream = 7,
    kPdfNull = 9,
    kPdfRef = 10,
};

// m_flags bits.
enum : uint8_t {
    kPdfFlagHexString = 0x01,
    kPdfFlagTrailer = 0x02,
    kPdfFlagInObjStm = 0x40,
    kPdfFlagObjStmModified = 0x80,
};

class _lvPdfIndirectObj : public RefCountedObject {
public:
    _lvPdfIndirectObj();
    ~_lvPdfIndirectObj() override;
    _lvPdfIndirectObj(const _lvPdfIndirectObj&) = delete;
    _lvPdfIndirectObj& operator=(const _lvPdfIndirectObj&) = delete;

    bool assertValid() const { return isValidRefCounted(); }

    static bool usesBoolValue(uint8_t kind) { return kind == kPdfBool; }
    static bool usesPStr(uint8_t kind) { return kind == kPdfNumber || kind == kPdfName; }
    // Dictionaries use the byte buffer only until their entries are parsed.
    static bool usesPData(uint8_t kind) {
        return kind == kPdfString || kind == kPdfArray || kind == kPdfStream || kind == kPdfDict;
    }
    // Values that do not start with a delimiter need a blank after a key.
    static bool precedingWsNecessary(uint8_t kind) { return kind < kPdfString || kind > kPdfStream; }

    // ---- Virtual operations ----
    virtual bool checkCacheStream(_lvPdf& pdf, LogBase& log);
    virtual bool checkCacheDict(_lvPdf& pdf, LogBase& log);
    // The decoded bytes: *outData/*outLen point into the file image or into
    // scratch; a detached object appends its data to scratch instead.
    virtual bool getDecodedStreamData(_lvPdf& pdf, uint32_t objNum, uint32_t genNum, bool noDecrypt, bool failIfOpaque,
                                      DataBuffer& scratch, const unsigned char** outData, uint32_t* outLen,
                                      LogBase& log);
    virtual bool getDecodedDictStringBytes(_lvPdf& pdf, _lvPdfDict& dict, const char* key, bool noDecrypt,
                                           DataBuffer& out, LogBase& log);
    virtual bool getDecodedStringBytes(_lvPdf& pdf, bool noDecrypt, DataBuffer& out, LogBase& log);
    virtual bool getDecodedArrayBytes(_lvPdf& pdf, DataBuffer& out, LogBase& log);
    virtual uint32_t getUintValue(_lvPdf& pdf, LogBase& log);
    // text64: a caller buffer of 64 bytes.
    virtual bool getNumericValue(_lvPdf& pdf, char* text64, LogBase& log);
    virtual bool getName(_lvPdf& pdf, StringBuffer& out, LogBase& log);
    virtual bool getBoolValue(_lvPdf& pdf, LogBase& log);
    virtual uint32_t uncompressedSizeEstimate() { return 0; }
    virtual bool writeToDb(_lvPdf& pdf, DataBuffer& out, bool encrypt, bool bodyOnly, LogBase& log);
    virtual _lvPdfIndirectObj* makePdfObjectCopy(_lvPdf& pdf, LogBase& log);

    // ---- Values and references ----
    bool getDecodedArrayString(_lvPdf& pdf, StringBuffer& out, LogBase& log);
    void appendMyRef(StringBuffer& sb) const;
    // Kind 10: the target, with one reference for the caller; null when it
    // does not exist.
    _lvPdfIndirectObj* followRef_y(_lvPdf& pdf, LogBase& log);
    bool getArrayOfReferences(_lvPdf& pdf, ExtIntArray& objNums, ExtIntArray& genNums, LogBase& log);
    bool isObjectStream(LogBase&) const { return false; }

    // ---- Strings (_lvPdfObjectStrings.cpp) ----
    // Decodes one literal or hexadecimal string token from start to end (the
    // last byte that may be read) and appends its bytes.
    static bool unescapePdfString(const unsigned char* start, const unsigned char* end, DataBuffer& out, LogBase& log);
    // Appends the bytes escaped for use between parentheses.
    static void pdfEscapeString(const unsigned char* in, uint32_t n, DataBuffer& out);
    // Names: #xx escapes decoded; and the canonical text of a name's bytes,
    // with #xx for delimiters, "#" and bytes outside 0x21-0x7E. The slash is
    // part of the text in both directions.
    static bool decodePdfName(const unsigned char* name, uint32_t n, DataBuffer& out);
    static bool encodePdfName(const unsigned char* bytes, uint32_t n, StringBuffer& out);
    // A text string's bytes as UTF-8, by its marker: FE FF (UTF-16BE), EF BB
    // BF (UTF-8); without one the bytes are taken as they stand.
    static bool textStringToUtf8(const unsigned char* bytes, uint32_t n, StringBuffer& out, LogBase& log);
    // The string token of a text: plain ASCII as a literal string, anything
    // else as FE FF UTF-16BE in hexadecimal form.
    static bool appendTextStringToken(const char* utf8, StringBuffer& out, LogBase& log);
    bool getDecodedDictString(_lvPdf& pdf, const char* key, bool noDecrypt, StringBuffer& out, LogBase& log);
    // The string's bytes, unescaped (and decrypted once), for file and
    // detached objects alike.
    bool getStringValueBytes(_lvPdf& pdf, DataBuffer& out, LogBase& log);
    // The string token as written (a file object's with its content
    // decrypted).
    virtual bool getStringToken(_lvPdf& pdf, DataBuffer& out, LogBase& log) = 0;
    bool getDecodedString(_lvPdf& pdf, bool noDecrypt, StringBuffer& out, LogBase& log);

    // ---- Streams (_lvPdfObjectStream.cpp) ----
    bool isOpaqueStreamData(_lvPdf& pdf, StringBuffer* filterName, uint32_t* predictor, uint32_t* columns,
                            LogBase& log);
    bool easyGetStreamData(_lvPdf& pdf, DataBuffer& out, LogBase& log);
    static bool predictorDecode(uint32_t predictor, uint32_t columns, DataBuffer& data, LogBase& log);
    static bool predictorEncode(const DataBuffer& data, uint32_t predictor, uint32_t columns, DataBuffer& out,
                                LogBase& log);
    bool checkCacheObjectStream(_lvPdf& pdf, LogBase& log);
    // The member at index, still owned by this stream object.
    _lvPdfIndirectObj* getCompressedObject_noRcInc(_lvPdf& pdf, unsigned index, LogBase& log);

    // ---- Signature dictionaries (_lvPdfSignature.cpp) ----
    // The decoded /Contents: the CMS and the zero bytes that fill its room.
    bool getPdfSignatureContents(_lvPdf& pdf, DataBuffer& out, LogBase& log);
    // /ByteRange as [0 a b c]: the gap is this dictionary's /Contents
    // string and the second range ends inside the file.
    bool getCheckedByteRange(_lvPdf& pdf, uint32_t range[4], LogBase& log);
    // The signed bytes, copied.
    bool getByteRangeData(_lvPdf& pdf, DataBuffer& out, LogBase& log);
    bool verifyPdfSignature(_lvPdf& pdf, _lvPdfIndirectObj* vri, StringBuffer* vriKey, SystemCerts& pool,
                            _clsLastSignerCerts& signers, LogBase& log);
    // A raw RSA PKCS #1 signature over the SHA-1 of the ranges, signed by
    // the certificate of /Cert.
    bool verifyRsaSha1(_lvPdf& pdf, const DataBuffer& contents, SystemCerts& pool, LogBase& log);

    // ---- Output and reports (_lvPdfObjectOutput.cpp) ----
    bool toJson(_lvPdf& pdf, const char* key, bool bare, bool followRefs, int mode, int depth, StringBuffer& out,
                LogBase& log);
    // toJson of each kind: key is the entry the value stands under, bare
    // leaves out the {"type":...} wrapper.
    void stringToJson(_lvPdf& pdf, const char* key, bool bare, StringBuffer& out, LogBase& log);
    bool arrayToJson(_lvPdf& pdf, bool followRefs, int mode, int depth, StringBuffer& out, LogBase& log);
    bool dictToJson(_lvPdf& pdf, bool followRefs, int mode, int depth, StringBuffer& out, LogBase& log);
    // A reference followed (once per path, within the budget) or written
    // as "n g R".
    bool refToJson(_lvPdf& pdf, const char* key, bool bare, bool followRefs, int mode, int depth, StringBuffer& out,
                   LogBase& log);
    void getObjectTypeStr(StringBuffer& out) const;
    static const char* kindName(uint8_t kind);
    void logPdfObjectType(const char* name, LogBase& log) const;
    void logPdfObject_new(_lvPdf& pdf, const char* name, LogBase& log);
    void logPdfObject(const char*, LogBase&) const {}

    uint32_t m_objNum;
    uint32_t m_refObjNum;
    uint16_t m_genNum;
    uint16_t m_refGenNum;
    uint8_t m_kind;
    uint8_t m_flags;
    bool m_encryptOnWrite;
    _lvPdfDict* m_dict;
    _lvPdfIndirectObj** m_stmMembers;

protected:
    // The common first step of every copy; null on failure.
    class _lvPdfIndirectObj3* makeInitialCopy(_lvPdf& pdf, LogBase& log);
};

class _lvPdfObject2 : public _lvPdfIndirectObj {
public:
    static _lvPdfObject2* createNewObject_rc1();
    static void buildObjectRefStr(uint32_t objNum, uint32_t genNum, StringBuffer& sb);

    bool checkCacheStream(_lvPdf& pdf, LogBase& log) override;
    bool checkCacheDict(_lvPdf& pdf, LogBase& log) override;
    bool getDecodedStreamData(_lvPdf& pdf, uint32_t objNum, uint32_t genNum, bool noDecrypt, bool failIfOpaque,
                              DataBuffer& scratch, const unsigned char** outData, uint32_t* outLen,
                              LogBase& log) override;
    bool getDecodedDictStringBytes(_lvPdf& pdf, _lvPdfDict& dict, const char* key, bool noDecrypt, DataBuffer& out,
                                   LogBase& log) override;
    bool getDecodedStringBytes(_lvPdf& pdf, bool noDecrypt, DataBuffer& out, LogBase& log) override;
    bool getDecodedArrayBytes(_lvPdf& pdf, DataBuffer& out, LogBase& log) override;
    uint32_t getUintValue(_lvPdf& pdf, LogBase& log) override;
    bool getNumericValue(_lvPdf& pdf, char* text64, LogBase& log) override;
    bool getName(_lvPdf& pdf, StringBuffer& out, LogBase& log) override;
    bool getBoolValue(_lvPdf& pdf, LogBase& log) override;
    uint32_t uncompressedSizeEstimate() override { return 1; }
    bool writeToDb(_lvPdf& pdf, DataBuffer& out, bool encrypt, bool bodyOnly, LogBase& log) override;
    _lvPdfIndirectObj* makePdfObjectCopy(_lvPdf& pdf, LogBase& log) override;
    bool getStringToken(_lvPdf& pdf, DataBuffer& out, LogBase& log) override;

    uint32_t m_valueOffset;
    uint32_t m_streamOffset;
    uint32_t m_streamLength;

private:
    _lvPdfObject2() : m_valueOffset(0), m_streamOffset(0), m_streamLength(0) {}
    // The value's first byte in the file image, or null.
    const unsigned char* valueStart(_lvPdf& pdf) const;
    // A new dictionary of the value at the value offset; null on failure.
    _lvPdfDict* parseOwnDict(_lvPdf& pdf, LogBase& log);
};

class _lvPdfIndirectObj3 : public _lvPdfIndirectObj {
public:
    static _lvPdfIndirectObj3* createNewPdfObj3_rc1();

    bool checkCacheStream(_lvPdf& pdf, LogBase& log) override;
    bool checkCacheDict(_lvPdf& pdf, LogBase& log) override;
    bool getDecodedStreamData(_lvPdf& pdf, uint32_t objNum, uint32_t genNum, bool noDecrypt, bool failIfOpaque,
                              DataBuffer& scratch, const unsigned char** outData, uint32_t* outLen,
                              LogBase& log) override;
    bool getDecodedDictStringBytes(_lvPdf& pdf, _lvPdfDict& dict, const char* key, bool noDecrypt, DataBuffer& out,
                                   LogBase& log) override;
    bool getDecodedStringBytes(_lvPdf& pdf, bool noDecrypt, DataBuffer& out, LogBase& log) override;
    bool getDecodedArrayBytes(_lvPdf& pdf, DataBuffer& out, LogBase& log) override;
    uint32_t getUintValue(_lvPdf& pdf, LogBase& log) override;
    bool getNumericValue(_lvPdf& pdf, char* text64, LogBase& log) override;
    bool getName(_lvPdf& pdf, StringBuffer& out, LogBase& log) override;
    bool getBoolValue(_lvPdf& pdf, LogBase& log) override;
    bool writeToDb(_lvPdf& pdf, DataBuffer& out, bool encrypt, bool bodyOnly, LogBase& log) override;
    _lvPdfIndirectObj* makePdfObjectCopy(_lvPdf& pdf, LogBase& log) override;
    bool getStringToken(_lvPdf& pdf, DataBuffer& out, LogBase& log) override;

    bool addRefToArray(uint32_t objNum, uint32_t genNum, LogBase& log);
    bool addSubDictIfNeeded(_lvPdf& pdf, const char* key, LogBase& log);
    bool getDecodedStreamDataDb(DataBuffer& out, LogBase& log);
    bool getDecodedStreamDataSb(StringBuffer& out, LogBase& log);
    // The data in its written form: encoded again and, when asked and the
    // output is encrypted, encrypted.
    bool writeStreamDataToDb(_lvPdf& pdf, DataBuffer& out, bool encrypt, LogBase& log);
    // The XMP packet's modification and metadata dates become the current
    // time and its instance id a new UUID, each in the form it had.
    bool refreshMetadata(_lvPdf& pdf, LogBase& log);

    // By kind: the boolean (1), the text as written (2, 4), the token or
    // text or data bytes (3, 5, 6 until parsed, 7).
    bool m_valueBool;
    StringBuffer m_valueText;
    DataBuffer m_value;

private:
    _lvPdfIndirectObj3() : m_valueBool(false) {}
};

// Holds one reference for a scope and releases it.
class _lvPdfObjHolder {
public:
    explicit _lvPdfObjHolder(_lvPdfIndirectObj* obj = nullptr) : m_obj(obj) {}
    ~_lvPdfObjHolder() { reset(nullptr); }
    _lvPdfObjHolder(const _lvPdfObjHolder&) = delete;
    _lvPdfObjHolder& operator=(const _lvPdfObjHolder&) = delete;
    void reset(_lvPdfIndirectObj* obj) {
        if (m_obj) m_obj->decRefCount();
        m_obj = obj;
    }
    _lvPdfIndirectObj* release() {
        _lvPdfIndirectObj* obj = m_obj;
        m_obj = nullptr;
        return obj;
    }
    _lvPdfIndirectObj* get() const { return m_obj; }
    _lvPdfIndirectObj* operator->() const { return m_obj; }
    explicit operator bool() const { return m_obj != nullptr; }

private:
    _lvPdfIndirectObj* m_obj;
};

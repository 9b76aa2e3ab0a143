// The PDF engine: one loaded document (its file image, object cache and
// security handlers) and the syntax layer that reads it.
//
// Byte scanners take the position of the last byte they may read, not one
// past it; the file image carries one NUL after the file's last byte, and
// that NUL is the end handed to the scanners for the whole file. A scanner
// that runs off its range returns end + 1, or fails.
//
// Parse failures log one data entry "pdfParseError" whose value is a number
// fixed for the place of failure (pdfParseError).
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/lvHashMap.h"
#include "pdf/_lvPdfEncrypt.h"

class ExtIntArray;
class ExtPtrArrayRc;
class ExtPtrArraySb;
class LogBase;
class StringBuffer;
class _lvPdfIndirectObj;
class _lvPdfIndirectObj3;
class _lvPdfObject2;

class _lvPdf {
public:
    // Crypt modes of parseDirectObject: what happens to the strings of the
    // copied text.
    enum CryptMode { kCryptNone = 0, kCryptEncrypt = 1, kCryptDecrypt = 2 };

    // Arrays and dictionaries nest at most this deep in one value.
    static constexpr unsigned kMaxNesting = 500;
    // Default cap on the decoded size of one stream (the setting
    // m_maxDecodedStreamSize).
    static constexpr uint32_t kDefaultMaxDecodedStreamSize = 256u * 1024 * 1024;

    _lvPdf();
    virtual ~_lvPdf();
    _lvPdf(const _lvPdf&) = delete;
    _lvPdf& operator=(const _lvPdf&) = delete;

    // ---- Byte scanners (_lvPdfLexer.cpp) ----
    static const unsigned char* skipWs(const unsigned char* p, const unsigned char* end);
    static const unsigned char* skipWs_includingNull(const unsigned char* p, const unsigned char* end);
    static const unsigned char* skipWs_Only(const unsigned char* p, const unsigned char* end);
    static const unsigned char* skipDecimalDigits(const unsigned char* p, const unsigned char* end);
    static bool verifyTwoDecimalNumbers(const unsigned char* p, const unsigned char* end);
    // The position after the second number, or null.
    static const unsigned char* scanTwoDecimalNumbers(const unsigned char* p, const unsigned char* end, uint32_t& first,
                                                      uint32_t& second);
    static bool scanArrayOfReferences(const unsigned char* p, const unsigned char* end, ExtIntArray& numbers,
                                      ExtIntArray& generations);
    static bool lookaheadForRef(const unsigned char* p, const unsigned char* end, LogBase& log);
    static bool parseDirectNumeric(const unsigned char*& p, const unsigned char* end, DataBuffer* out, LogBase& log);
    static const unsigned char* findEndObj(const unsigned char* p, const unsigned char* end, LogBase& log);
    static void logRawPdfBytesQP(const char* name, const unsigned char* from, const unsigned char* to, unsigned max,
                                 LogBase& log);
    static bool pdfParseError(int code, LogBase& log);
    static bool splitPdfPath(const char* path, ExtPtrArraySb& parts, LogBase& log);
    static const char* parseArrayIndex(const char* text, int i, int j, int k, int& out, LogBase& log);

    // ---- Object parsers (_lvPdfParser.cpp) ----
    uint8_t parseObjectType(const unsigned char* p, const unsigned char* fileStart, const unsigned char* end,
                            LogBase& log);
    // Scans one direct value at p and moves p past it; appends its text to
    // out when given, with its strings transformed by the crypt mode; stores
    // a dictionary's /Length in length when asked.
    bool parseDirectObject(const unsigned char*& p, const unsigned char* end, uint32_t objNum, uint32_t genNum,
                           int cryptMode, DataBuffer* out, uint32_t* length, LogBase& log);
    _lvPdfObject2* parseNextObject(const unsigned char*& p, const unsigned char* fileStart, const unsigned char* end,
                                   LogBase& log);
    _lvPdfObject2* parseIndirectObject(const unsigned char*& p, const unsigned char* fileStart,
                                       const unsigned char* end, LogBase& log);
    _lvPdfIndirectObj3* parseNextObject3(const unsigned char*& p, const unsigned char* start, const unsigned char* end,
                                         uint32_t objNum, uint32_t genNum, LogBase& log);
    bool parseDirectArray(const DataBuffer& text, ExtPtrArrayRc& list, LogBase& log);

    // ---- Objects (_lvPdf.cpp) ----
    // The object, with one reference for the caller, or null. Objects come
    // from the object cache; the cross-reference tables fill it.
    _lvPdfIndirectObj* fetchPdfObject(uint32_t objNum, uint32_t genNum, LogBase& log);
    _lvPdfIndirectObj* fetchObjectByRefStr(const char* ref, LogBase& log);
    // Takes over the caller's reference.
    bool cachePdfObject(uint32_t objNum, uint32_t genNum, _lvPdfIndirectObj* obj);
    static void cacheKey(uint32_t objNum, uint32_t genNum, StringBuffer& key);

    // New detached objects, each taking the next object number.
    _lvPdfIndirectObj3* newPdfDataObject(uint8_t kind, const char* text, uint32_t n, LogBase& log);
    _lvPdfIndirectObj3* newPdfNObject(uint8_t kind, const char* text, uint32_t n, LogBase& log);
    _lvPdfIndirectObj3* newStreamObject(const unsigned char* bytes, uint32_t n, bool flate, LogBase& log);

    // The whole file moves into the image, followed by the NUL every scanner
    // may stop at; the argument is left empty.
    bool takeFileImage(DataBuffer& bytes);
    const unsigned char* fileStart() const { return m_fileImage.getData2(); }
    // The NUL after the file's last byte; null while there is no image.
    const unsigned char* fileEnd() const;

    // The reader-side handler decrypts (in effect, key valid); the
    // writer-side handler encrypts the output (in effect).
    bool decryptionActive() const { return m_readCrypt.m_inEffect && m_readCrypt.m_keyValid; }
    bool encryptionActive() const { return m_writeCrypt.m_inEffect; }

    bool m_dictOnly;
    uint32_t m_lastObjNum;
    // The encryption dictionary's object number (0: none): its strings are
    // never encrypted.
    uint32_t m_encryptDictObjNum;
    // Cap on one stream's decoded size; past it decoding fails.
    uint32_t m_maxDecodedStreamSize;
    DataBuffer m_fileImage;
    HashMapRc m_objectCache;
    _lvPdfEncrypt m_readCrypt;
    _lvPdfEncrypt m_writeCrypt;

private:
    // One string token from p (the "(" or "<") to end, copied to out with the
    // crypt mode applied.
    bool cryptStringToken(const unsigned char* p, const unsigned char* last, bool hex, uint32_t objNum, uint32_t genNum,
                          int cryptMode, DataBuffer& out, LogBase& log);
    bool readLengthValue(const unsigned char*& p, const unsigned char* end, uint32_t& length, LogBase& log);

    // Set while an indirect /Length is fetched: a /Length met during that
    // fetch is not followed again, which stops length cycles.
    bool m_resolvingLength;
};

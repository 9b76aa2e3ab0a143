// The PDF dictionary: each entry is a key and its value's PDF text as it
// stands in the document (after string decryption), turned into an object
// only when a caller asks. Entries keep their parsing order; keys need not
// be unique, and every lookup finds the first entry with the key.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"

class DataBuffer;
class ExtIntArray;
class LogBase;
class StringBuffer;
class _lvPdf;
class _lvPdfIndirectObj;

class _lvPdfDictEntry : public NonRefCountedObj {
public:
    _lvPdfDictEntry() : m_key(nullptr), m_value(nullptr), m_valueLen(0) {}
    ~_lvPdfDictEntry() override;
    _lvPdfDictEntry(const _lvPdfDictEntry&) = delete;
    _lvPdfDictEntry& operator=(const _lvPdfDictEntry&) = delete;

    static _lvPdfDictEntry* createNewObject();
    _lvPdfDictEntry* makeCopy() const;
    bool setKey(const char* key, uint32_t n);
    bool setValue(const unsigned char* value, uint32_t n);
    // The kind of the value by its raw text (see the kind table of the
    // object model).
    uint8_t getObjectType() const;

    char* m_key;
    unsigned char* m_value;
    uint32_t m_valueLen;
};

class _lvPdfDict : public NonRefCountedObj {
public:
    _lvPdfDict();
    ~_lvPdfDict() override;
    _lvPdfDict(const _lvPdfDict&) = delete;
    _lvPdfDict& operator=(const _lvPdfDict&) = delete;

    static _lvPdfDict* createNewObject();

    bool copyFromDict(const _lvPdfDict& source, LogBase& log);
    // Appends the entries of the dictionary text at cursor (end: the last
    // byte that may be read) and moves the cursor past ">>". Literal and
    // hexadecimal strings are decrypted for objNum and genNum.
    bool parsePdfDict(_lvPdf& pdf, uint32_t objNum, uint32_t genNum, const unsigned char*& cursor,
                      const unsigned char* end, LogBase& log);

    // ---- Lookups ----
    int numEntries() const { return m_entries.getSize(); }
    _lvPdfDictEntry* entryAt(int i) const;
    _lvPdfDictEntry* findDictEntry(const char* key) const;
    bool hasDictKey(const char* key) const { return findDictEntry(key) != nullptr; }
    bool dictKeyValueEquals(const char* key, const char* text) const;
    uint8_t getDictKeyObjectType(const char* key) const;
    uint8_t getEntryObjectType(int i) const;
    bool getDictKey(int i, StringBuffer& out) const;
    bool getDictRawDataByIndex(int i, DataBuffer& out, LogBase& log) const;
    bool getDictRawData(const char* key, DataBuffer& out, LogBase& log) const;
    bool getDictRawText(const char* key, StringBuffer& out, LogBase& log) const;

    // ---- Typed getters ----
    // text: a caller buffer of at least 64 bytes.
    bool getDictNumeric(_lvPdf& pdf, const char* key, char* text, LogBase& log) const;
    bool getDictInt(_lvPdf& pdf, const char* key, int& value, LogBase& log) const;
    bool getDictUint32(_lvPdf& pdf, const char* key, uint32_t& value, LogBase& log) const;
    bool getDictBool(_lvPdf& pdf, const char* key, bool& value, LogBase& log) const;
    bool getDictNameValue(_lvPdf& pdf, const char* key, StringBuffer& out, LogBase& log) const;
    bool getDictIndirectObjRefNums(const char* key, uint32_t& objNum, uint32_t& genNum, LogBase& log) const;
    _lvPdfIndirectObj* getDictIndirectObjRef(_lvPdf& pdf, const char* key, LogBase& log) const;
    bool getSubDictionary(_lvPdf& pdf, const char* key, _lvPdfDict& dict, LogBase& log) const;
    _lvPdfIndirectObj* getKeyObj(_lvPdf& pdf, const char* key, LogBase& log) const;
    _lvPdfIndirectObj* getDictEntryObj(_lvPdf& pdf, int i, bool followRefs, LogBase& log) const;
    bool getDictArrayIntValues(_lvPdf& pdf, const char* key, ExtIntArray& ints, LogBase& log) const;
    bool getDictArrayFloatValues(_lvPdf& pdf, const char* key, double* reals, unsigned& count, LogBase& log) const;
    bool getDictArrayRefValues(_lvPdf& pdf, const char* key, ExtIntArray& objNums, ExtIntArray& genNums,
                               LogBase& log) const;
    // The filter of a stream dictionary and its PNG predictor parameters;
    // rowBytes is the row length in bytes that /Columns, /Colors and
    // /BitsPerComponent give.
    bool getFilterInfo(_lvPdf& pdf, StringBuffer& filterName, uint32_t& predictor, uint32_t& rowBytes,
                       LogBase& log) const;

    // ---- Editing ----
    bool addKeyValue(const char* key, uint32_t keyLen, const unsigned char* value, uint32_t valueLen);
    bool addOrUpdateKeyValue(const char* key, const unsigned char* value, uint32_t valueLen);
    bool addOrUpdateKeyValueStr(const char* key, const char* text);
    bool addIfNotExistKeyValueStr(const char* key, const char* text);
    bool addOrUpdateKeyValueUint32(const char* key, uint32_t n, LogBase& log, bool onlyIfAbsent);
    bool addOrUpdateSubDict(_lvPdf& pdf, const char* key, _lvPdfDict& subDict, LogBase& log);
    bool removeKey(const char* key);
    void removeAllEntries() { m_entries.removeAllObjects(); }

    // ---- Output ----
    bool writeToDb(_lvPdf& pdf, DataBuffer& out, uint32_t objNum, uint32_t genNum, LogBase& log) const;
    void logDict(const char* name, LogBase& log) const;

private:
    bool readArrayRefs(const unsigned char* p, const unsigned char* end, bool referenced, const char* key,
                       ExtIntArray& objNums, ExtIntArray& genNums, LogBase& log) const;

    ExtPtrArray m_entries;
};

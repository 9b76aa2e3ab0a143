// A font's map from character codes to UTF-16 big-endian text: a ToUnicode
// CMap (bfchar and bfrange sections) in direct-index tables, or, for a font
// without one, the code page its /Encoding names.
#pragma once

#include <cstdint>

#include "core/RefCountedObject.h"

class DataBuffer;
class LogBase;
class StringBuffer;

class _lvPdfCmap : public RefCountedObject {
public:
    // One mapping: a separately allocated destination (a length byte, then
    // the UTF-16 bytes), or else one inline code unit; 0 inline means none.
    struct Entry {
        unsigned char* m_dest;
        uint16_t m_inline;
    };

    // Mappings one CMap may store; a bigger one fails to parse.
    static constexpr uint32_t kMaxEntries = 65536 + 256;
    // Longest destination in bytes (what its length byte can hold).
    static constexpr uint32_t kMaxDestBytes = 255;

    static _lvPdfCmap* createNewObject_rc1();
    ~_lvPdfCmap() override;
    _lvPdfCmap(const _lvPdfCmap&) = delete;
    _lvPdfCmap& operator=(const _lvPdfCmap&) = delete;

    void clear();
    bool loadPdfCmap(const DataBuffer& text, LogBase& log);
    // "/Identity-H", "/Identity-V", "/WinAnsiEncoding" or
    // "/MacRomanEncoding"; false for anything else.
    bool setEncoding(const StringBuffer& name, LogBase& log);
    void setCodePage(int codePage);
    bool hasTables() const { return m_oneByte || m_twoByte; }
    // The entry of a code, emptied for a new definition; null when the code
    // does not fit the table.
    Entry* getLookupEntry(bool oneByte, uint32_t code);
    bool convertRawToUtf16(const DataBuffer& raw, DataBuffer& out, LogBase& log);

private:
    _lvPdfCmap() : m_codePage(0), m_oneByte(nullptr), m_twoByte(nullptr), m_numEntries(0) {}
    // Stores the destination bytes in the entry; false when memory or the
    // entry cap runs out.
    bool store(Entry& e, const unsigned char* dest, uint32_t n);
    bool parseBfChar(const char*& p, const char* end, int& code, LogBase& log);
    bool parseBfRange(const char*& p, const char* end, int& code, LogBase& log);

    int m_codePage;
    // A single-byte code page's characters, made once when it is set.
    uint16_t m_byteChars[256] = {};
    Entry* m_oneByte;
    Entry** m_twoByte;
    uint32_t m_numEntries;
    bool m_usedOne = false;
    bool m_usedTwo = false;
};

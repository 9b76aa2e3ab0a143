// DataBuffer: the library's growable byte array.
//
// A buffer owns its bytes, borrows them from a caller (never freed, never
// grown in place: growth copies them into an owned array first), or holds
// none. Bulk appends reserve room by a size tier so that payloads arriving in
// chunks are reallocated rarely; single-byte appends grow in small steps so
// that small buffers stay small. Growth never initialises memory. Sizes are
// 32-bit everywhere: a size that would pass 4,294,967,295 is a failure,
// checked before anything is allocated.
//
// A buffer marked secure wipes every owned array before it releases it (on
// destruction, on reallocation and when it drops or replaces its array).
//
// No lock: one thread at a time; an object sharing a buffer locks around it.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/LumvekObject.h"

class LogBase;
class StringBuffer;
class XString;

class DataBuffer : public LumvekObject {
public:
    static constexpr uint8_t kValidByte = 0xDB;

    DataBuffer();
    DataBuffer(const DataBuffer& other);
    DataBuffer& operator=(const DataBuffer&) = delete;
    ~DataBuffer() override;

    static DataBuffer* createNewObject();

    bool checkValidityDb() const;
    void dumpObject(const char*) const {}

    // ---- Access ----
    uint32_t getSize() const { return m_size; }
    uint32_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    uint32_t getBufSize() const { return m_capacity; }
    unsigned char* getData2() { return m_data; }
    const unsigned char* getData2() const { return m_data; }
    // Byte i when i is below the size, else null.
    const unsigned char* getDataAt2(uint32_t i) const;
    unsigned char* getDataAt2(uint32_t i);
    // Byte i when i is below the capacity, else null.
    unsigned char* getBufAt(uint32_t i);
    unsigned char byteAt(uint32_t i) const { return i < m_size ? m_data[i] : 0; }
    unsigned char firstByte() const { return byteAt(0); }
    unsigned char lastByte() const { return m_size ? m_data[m_size - 1] : 0; }
    // The array, first allocating 4 zero bytes when there is none.
    unsigned char* getDataSafe4();
    bool isBorrowed() const { return m_borrowed; }

    bool getSecure() const { return m_secure; }
    void setSecure(bool secure) { m_secure = secure; }

    unsigned int heapUsage() const override;
    unsigned int memoryUsage() const;

    // ---- Taking, lending and moving arrays ----
    // Points at caller memory of n bytes (size = capacity = n). The memory
    // stays the caller's; in-place edits write into it.
    bool borrowData(unsigned char* p, uint32_t n);
    bool borrowData(void* p, uint32_t n);
    bool borrowData(char* p, uint32_t n);
    // Adopts a byte block from lvNewBlock (core/lvMem.h).
    bool takeData(unsigned char* p, uint32_t n);
    bool setData(unsigned char* p, uint32_t n) { return takeData(p, n); }
    bool setData(void* p, uint32_t n) { return takeData(static_cast<unsigned char*>(p), n); }
    bool takeData2(unsigned char* p, uint32_t size, uint32_t capacity);
    // Adopts the heap text of sb without copying; sb is left empty.
    bool takeString(StringBuffer& sb);
    // Takes other's array when other holds at least one byte; an empty other
    // clears this buffer and keeps its own array.
    bool takeData(DataBuffer& other);
    bool takeBinaryData(DataBuffer& other) { return takeData(other); }
    bool takeDataPtr(DataBuffer* other);
    // Takes other's array; other gets this buffer's previous owned array
    // (size 0, capacity kept) or none.
    bool takeData_kb(DataBuffer& other);
    void swapData(DataBuffer& other);
    // Detaches the array, a byte block the caller releases with lvFreeBlock;
    // a borrowed array is handed out as an owned copy of its bytes.
    unsigned char* removeData();
    // Forgets the array without releasing it.
    void dropData();
    bool copy(const DataBuffer& other);
    bool copyData(const void* p, uint32_t n);

    // ---- Size and memory ----
    void clear();
    void secureClear();
    void secureClearWithDeallocate();
    void clearWithDeallocate();
    void clearBuffer();
    uint32_t shorten(uint32_t n);
    void setDataSize_CAUTION(uint32_t n) { m_size = n < m_capacity ? n : m_capacity; }
    void addToSize(uint32_t n);
    bool resize(uint32_t n);
    bool ensureBuffer(uint32_t n);
    // Room for n more bytes (and one spare) at the end; the caller writes
    // there and then calls addToSize. Null when the room cannot be made.
    unsigned char* getAppendPtr(uint32_t n);
    bool reallocate(uint32_t n);
    bool minimizeMemoryUsage();
    bool minimizeMemoryUsage2(uint32_t slack);
    // Ends the bytes with exactly one NUL, counted in the size.
    bool prepForSbTake();

    // ---- Appending (a null source or a count of 0 is success) ----
    bool append(const void* p, uint32_t n) {
        if (p && n && m_validity == kValidByte && !m_borrowed && n <= m_capacity - m_size) {
            memmove(m_data + m_size, p, n);  // p may point into this buffer
            m_size += n;
            return true;
        }
        return appendSlow(p, n);
    }
    bool append(const StringBuffer& sb);
    bool append(const DataBuffer& other);
    bool appendRange(const DataBuffer& other, uint32_t off, uint32_t n);
    bool appendRange2(const DataBuffer& other, uint32_t off, uint32_t n);
    bool appendStr(const char* s);
    bool appendChar(unsigned char c) {
        // One branch for the three tests: this runs once per byte.
        const bool live = ((m_validity ^ kValidByte) | uint8_t(m_borrowed)) == 0;
        if (live & (m_size < m_capacity)) {
            m_data[m_size++] = c;
            return true;
        }
        return appendCharSlow(c);
    }
    bool push_back(unsigned char c) { return appendChar(c); }
    bool appendChar2(unsigned char a, unsigned char b);
    bool appendCharN(unsigned char c, uint32_t n);
    bool appendReverse(const void* p, uint32_t n, bool reversed);
    bool appendSkipNulls(const unsigned char* p, uint32_t n);
    // Machine-order units up to and including the terminator.
    bool appendNullTerminatedUtf16_xe(const uint16_t* p);
    bool appendNullTerminatedUtf32_xe(const uint32_t* p);
    bool appendUtf16_le(const unsigned char* p, uint32_t n) { return append(p, n); }

    // ---- Inserting and removing ----
    bool prepend(const void* p, uint32_t n);
    bool insertAt(uint32_t pos, const void* p, uint32_t n);
    void removeHead(uint32_t n);
    bool removeChunk(int off, int n);
    void slideTailToFront(uint32_t n);
    void removeByteValue(unsigned char c);
    void drop_non_usascii();
    void dropNullBytes();
    // The 16-bit forms read the bytes as units in machine order.
    void removeCharOccurancesW(uint16_t u);
    bool chopAtFirstCharW(uint16_t u);
    bool chopAtLastCharW(uint16_t u);

    // ---- Transforming in place ----
    void replaceChar(unsigned char a, unsigned char b);
    void replaceCharW(uint16_t a, uint16_t b);
    void reverseBytes();
    void byteSwap21();
    void byteSwap4321();
    bool exclusiveOr(const DataBuffer& a, const DataBuffer& b);
    void applyMask(const unsigned char* mask, uint32_t n);
    // Replaces every non-overlapping occurrence, left to right; returns the
    // number of replacements (0 and unchanged when it cannot allocate).
    uint32_t replaceAllOccurances(const void* find, uint32_t n, const void* repl, uint32_t m);

    // ---- Searching and comparing ----
    bool equals(const DataBuffer& other) const { return equals2(other.m_data, other.m_size); }
    bool equals2(const void* p, uint32_t n) const;
    bool beginsWith(const void* p, uint32_t n) const;
    bool endsWithStr(const char* s) const;
    const unsigned char* findByte(unsigned char c) const;
    bool containsChar(unsigned char c) const { return findByte(c) != nullptr; }
    const unsigned char* findBytes(const void* p, uint32_t n) const;
    static const unsigned char* findBytes2(const void* hay, uint32_t hayLen, const void* p, uint32_t n);
    // Index of the first occurrence at or after start; found tells whether
    // there is one.
    uint32_t findBytesIdx(const void* p, uint32_t n, bool& found, uint32_t start) const;
    // Looks for s in the window of that many bytes from start (0, or a
    // window past the end, means up to the end); pos receives the match.
    bool containsSubstring2(const char* s, uint32_t start, uint32_t window, uint32_t& pos) const;
    bool containsSubstring(const char* s, uint32_t window) const;
    uint32_t calcSegmentSize(uint32_t off, uint32_t n) const;
    bool is7bit(uint32_t n) const;
    bool altBytesNull() const;
    bool containsBareCRLF() const;

private:
    bool isValid() const;
    // Releases the array when owned (wiped first when secure); forgets a
    // borrowed one. Size and capacity are left to the caller.
    void releaseArray();
    // Bulk growth for n more bytes, by the size tier.
    bool expandBuffer(uint32_t n);
    // Small-step growth for single-byte appends.
    bool growForChars(uint32_t n);
    bool appendCharSlow(unsigned char c);
    bool appendSlow(const void* p, uint32_t n);
    // Room for n more bytes at the end by the bulk rule; src, when it points
    // into this buffer, follows the bytes to their new array. Null on failure.
    unsigned char* reserveTail(uint32_t n, const unsigned char*& src);
    // exactGrowth: a short capacity becomes exactly size + n.
    bool insertBytes(uint32_t pos, const unsigned char* p, uint32_t n, bool exactGrowth);
    bool pointsInside(const void* p) const;

    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    uint8_t m_validity = kValidByte;
    bool m_borrowed = false;
    unsigned char* m_data = nullptr;
    bool m_secure = false;

public:
    // ---- Text detection and clean-up (DataBufferText.cpp) ----
    //
    // The bytes seen as text of an unknown encoding; code pages are Windows
    // numbers (1200 UTF-16LE, 1201 UTF-16BE, 12000/12001 UTF-32, 65001 UTF-8).

    // Every 16-bit unit through the UTF-16 case mapping.
    void toUppercaseW();
    void toLowercaseW();
    // 1200, 1201, 12000, 12001 or 65001 by a byte-order mark or the pattern
    // of zero bytes; -1 when nothing is obvious.
    int detectObviousCodePage() const;
    // Whether bytes said to be in codePage are really UTF-8: they hold C2 or
    // C3 followed by a byte from 0x80 and do not convert from codePage.
    bool isReallyUtf8(int codePage) const;
    // The content, UTF-16LE, as UTF-8 in sb or db (emptied first).
    bool cvUnicodeToUtf8(StringBuffer& sb) const;
    bool cvUnicodeToUtf8_db(DataBuffer& db) const;
    // The value of encoding= in an XML declaration; true when not empty.
    static bool getXmlCharset2(const char* text, StringBuffer& sb);
    bool getXmlCharset(StringBuffer& sb);
    // XML bytes to UTF-8 in place, by byte-order mark, zero-byte pattern or
    // declared encoding; false only when there is no array.
    bool convertXmlToUtf8(LogBase& log);
    // A letter followed by a UTF-8 combining mark becomes the precomposed
    // letter, in place.
    void consumeUtf8CombiningMarks();
    // Removes colour sequences and the terminal-size query, in place.
    void stripTerminalColorCodes();

public:
    // ---- Fixed-width fields and hexadecimal forms (DataBufferFields.cpp) ----
    //
    // The readers take a caller-held index; they succeed only when the whole
    // field lies below the size, then move the index past it. On failure the
    // index stays and false is returned. littleEndian true: the field is
    // little-endian, false: big-endian; values come back in host order.

    bool parseByte(uint32_t& idx, unsigned char& out) const;
    // False, index unchanged, when the byte differs from value.
    bool expectByte(uint32_t& idx, unsigned char value) const;
    // The integer readers set out to 0 first.
    bool parseUint16(uint32_t& idx, bool littleEndian, uint16_t& out) const;
    bool parseUint32(uint32_t& idx, bool littleEndian, uint32_t& out) const;
    bool parseInt64(uint32_t& idx, bool littleEndian, int64_t& out) const;
    // Append n bytes to sb or db; n = 0 is true with nothing done.
    bool parseString(uint32_t& idx, uint32_t n, StringBuffer& sb) const;
    bool parseData(uint32_t& idx, uint32_t n, DataBuffer& db) const;
    // Copies n (at most 40) bytes at off into out, reversed unless
    // hostIsLittleEndian, so a little-endian field lands in host order.
    bool getLittleEndian40(bool hostIsLittleEndian, uint32_t off, uint32_t n, unsigned char* out) const;

    // Writers: append the value in the named byte order.
    bool appendUint16_le(uint16_t v);
    bool appendUint16_be(uint16_t v);
    bool appendUint32_le(uint32_t v);
    bool appendUint32_be(uint32_t v);
    bool appendInt64_le(int64_t v);
    bool appendInt64_be(int64_t v);
    // The IEEE 754 bytes of v, little-endian.
    bool appendDouble_le(double v);

    // Upper-case hex, two digits a byte. toHexString2 puts ':' between
    // bytes when colons is set; toHexLines writes perLine bytes a line (all
    // in one line for 0 or less), each line ending in CRLF.
    static void toHexString2(const unsigned char* p, uint32_t n, bool colons, StringBuffer& sb);
    void toHexString(StringBuffer& sb) const;
    void toHexLines(StringBuffer& sb, int perLine) const;

    // ---- Encoded forms by name (DataBufferEncoding.cpp) ----
    //
    // Encoding names are trimmed and compared without regard to case
    // ("base64", "hex", "qp", "url", "uu", "B", "decimal", ...; the
    // "finger"/"thumb" prefixes are case-sensitive). An unknown name empties
    // sb and fails.

    // Appends the n bytes at p encoded by name.
    static bool encodeDB2(const char* name, const unsigned char* p, uint32_t n, StringBuffer& sb);
    bool encodeDB(const char* name, StringBuffer& sb) const;
    // min(n, size - off) bytes from off; false when off is not below the size.
    bool getEncodedRange(const char* name, uint32_t off, uint32_t n, StringBuffer& sb) const;
    // Reads n bytes at idx (as parseData) and appends them encoded.
    bool parseDataEnc(uint32_t& idx, uint32_t n, const char* encoding, StringBuffer& sb) const;
    // Appends the bytes a text stands for in the named encoding, or, for a
    // name that is no encoding, the UTF-8 text converted into that charset.
    // A null or empty text is true, a null name false.
    bool appendEncoded(const char* text, const char* name);
    // Appends the bytes a text stands for in an encoding mode id (1 base64,
    // 3 hex, 19 decimal, ...) or, for ids above 29, a code page the UTF-8
    // text is converted to. A null or empty text is true.
    bool appendEncodedById(const char* text, int id);
    // Appends the bytes of a list of decimal numbers separated by blanks,
    // line breaks and commas; false at a number above 255 (the bytes before
    // it stay).
    bool appendDecList(const char* text);

    // ---- Block padding (DataBufferPadding.cpp) ----
    //
    // Kinds: 0 PKCS#7, 1 FIPS 81 (random bytes, then the count), 2 random
    // bytes, 3 zeros, 4 spaces; kinds 2 to 4 pad only an unaligned size.
    // The block size is 8 when 8 is given, else 16.

    // Appends the padding; the number of bytes appended (0 when none was
    // due or the kind is unknown).
    uint32_t padForEncryption(int kind, int blockSize);
    // Replaces the content with src followed by src's padding (kinds 0 to 2).
    // False when memory runs out (the content is then as it was).
    bool copyAndPadForEncryption(const DataBuffer& src, int kind, int blockSize);
    // Removes kind 0 or 1 padding. Padding that is not well formed is one
    // logged failure, whatever is wrong with it, and the data stay as they
    // were; the bytes are checked in time that does not depend on them.
    // Empty content and other kinds are true with nothing removed.
    bool unpadAfterDecryption(int kind, int blockSize, LogBase& log);
    // Checks TLS CBC record padding (nothing removed), in time that depends
    // on the size only.
    bool verifyTlsPadding(LogBase& log) const;

public:
    // ---- Operations with XString arguments (DataBufferStrings.cpp) ----

    // The content is UTF-16 in host order: every occurrence of find, ignoring
    // case by the Unicode mapping, becomes repl. The number replaced.
    unsigned replaceAllOccurancesUtf16NoCase(XString& find, XString& repl);
    // Byte-wise replacement of find's UTF-16LE bytes by repl's (a match may
    // start at an odd offset). The number replaced; 0 for an empty find.
    unsigned replaceUnicodeString(XString& find, XString& repl);
    // xs is emptied, then set from the content read in the charset.
    bool toXString(const char* charset, XString& xs) const;
};

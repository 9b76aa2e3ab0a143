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
    // Adopts an array allocated by lvNewUnsignedChar.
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
    // Detaches the array for the caller to release with delete[]; a borrowed
    // array is handed out as an owned copy of its bytes.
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
    bool append(const void* p, uint32_t n)
    {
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
    bool appendChar(unsigned char c)
    {
        if (m_validity == kValidByte && !m_borrowed && m_size < m_capacity) {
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
    // ---- Text detection and clean-up (text/DataBufferText.cpp) ----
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
};

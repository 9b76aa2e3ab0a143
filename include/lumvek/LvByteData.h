// LvByteData: the public byte holder. Components fill it with their byte
// results; the application reads, searches, pads and edits the bytes.
//
// The bytes are owned, or borrowed from the application (borrowData): then
// the application keeps them alive and unchanged while the object uses them,
// the object never frees them, growth copies them into memory of its own,
// and the in-place members (replaceChar, byteSwap4321, removeChunk) write
// into the application's memory.
//
// Members that return a pointer to derived bytes (to_s, getRange, to_ws,
// getXmlCharset, the encoded forms, computeHash) share one result buffer:
// a pointer stays valid until the next such call or the object's
// destruction. Numbers are read in the machine's byte order. No lock: one
// thread at a time.
#pragma once

#include <stdint.h>

#include "lumvek/LvObject.h"

class DataBuffer;
class LvString;
class XString;

class LV_EXPORT LvByteData : public LvObject {
public:
    // ---- Life cycle and access ----
    // A new empty object, or null when memory runs out.
    static LvByteData* createNew();
    LvByteData();
    // Copies the bytes and the Utf8 flag (not SecureClear).
    LvByteData(const LvByteData& other);
    // Replaces the bytes only.
    LvByteData& operator=(const LvByteData& other);
    ~LvByteData() override;

    // The byte buffer that wrappers fill (internal); null only when its
    // allocation failed.
    DataBuffer* getImpl() const { return m_data; }
    const DataBuffer* getImplC() const { return m_data; }
    // Adopts a DataBuffer (internal), destroying the previous one; null is
    // ignored.
    void setImpl(void* buffer);

    // How the narrow paths of the file members are read: UTF-8 when set,
    // the ANSI code page when clear.
    bool get_Utf8() const;
    void put_Utf8(bool utf8);
    // With SecureClear set the bytes are wiped whenever they are dropped.
    bool get_SecureClear() const;
    void put_SecureClear(bool secure);

    unsigned long getSize() const;
    // Drops the bytes and frees the memory (borrowed memory is forgotten).
    void clear();
    // Size 0; the memory is kept.
    void dropData();
    // Detaches the memory for the caller, who frees it with delete[]; for
    // borrowed bytes the application's own pointer comes back.
    unsigned char* removeData();
    // Capacity of at least n bytes.
    bool ensureBuffer(unsigned long n);
    bool preAllocate(unsigned long n);
    bool borrowData(const void* p, unsigned long n);
    // Moves other's bytes here without copying; other is left empty.
    void takeByteData(LvByteData& other);

    // ---- Appending (false only when memory runs out) ----
    bool append(const LvByteData& other);
    bool append2(const void* p, unsigned long n);
    // Up to n bytes of src from index; false when index is past its end.
    bool appendRange(const LvByteData& src, unsigned long index, unsigned long n);
    bool appendChar(char c);
    bool appendCharN(char c, int n);
    bool appendInt(int value, bool littleEndian);
    bool appendShort(short value, bool littleEndian);
    // The bytes of a NUL-terminated string, unconverted.
    bool appendStr(const char* s);
    // The text in a charset ("utf-8", "ansi" or any charset name), without
    // a byte-order mark.
    bool appendStrW(const wchar_t* text, const wchar_t* charset);
    bool appendRandom(int n);
    // Decodes text in an encoding ("base64", "hex", "url", ...) and appends
    // the bytes; a charset name instead appends the UTF-8 text converted to
    // that charset. Null text adds nothing; a null encoding fails.
    bool appendEncoded(const char* encoded, const char* encoding);
    // Text for an encoding is taken in the ANSI code page (so the "ansi"
    // mode gives ANSI bytes), text for a charset as the characters it holds.
    bool appendEncodedW(const wchar_t* encoded, const wchar_t* encoding);

    // ---- Reading ----
    // Never null while memory lasts (a new object gets a zeroed block).
    const unsigned char* getData();
    const unsigned char* getBytes();
    // Null when i is past the end.
    const unsigned char* getDataAt(unsigned long i) const;
    // 0 outside the bytes.
    unsigned char getByte(unsigned long i) const;
    char getChar(unsigned long i) const;
    // 0 when fewer than 4 (or 2) bytes remain at i.
    int getInt(unsigned long i) const;
    unsigned int getUInt(unsigned long i) const;
    short getShort(unsigned long i) const;
    unsigned short getUShort(unsigned long i) const;
    // The bytes followed by one zero byte.
    const char* to_s();
    // Up to n bytes from index followed by a zero byte; empty past the end.
    const char* getRange(unsigned long index, unsigned long n);
    const char* getRangeStr(unsigned long index, unsigned long n);
    // The bytes read as text in charset, as NUL-terminated UTF-16LE; an
    // unknown charset copies the bytes unchanged.
    const uint16_t* to_ws(const char* charset);
    // The encoding named in an XML declaration, lower-cased; "ansi" when none.
    const char* getXmlCharset();
    bool is7bit() const;

    // ---- Encoding and hashing ----
    // Encoding names: "base64", "base64_mime", "modBase64", "base64url",
    // "Base32", "base58", "qp", "qp-<line length>", "hex", "hexlower",
    // "fingerprint", "url" and its "url_rfc1738", "url_rfc2396",
    // "url_rfc3986" and "url_oauth" forms, "uu", "B", "Q", "eda",
    // "decimal", "json", "ascii85", "declist", "ascii"; another name gives
    // no text and fails.
    // Appends the encoded bytes to out.
    bool encode(const char* encoding, LvString& out) const;
    bool encodeW(const wchar_t* encoding, LvString& out) const;
    // The encoded bytes as NUL-terminated text (null without a data
    // buffer), in the result buffer.
    const char* getEncoded(const char* encoding);
    const wchar_t* getEncodedW(const wchar_t* encoding);
    // Up to n bytes from index, encoded; empty past the end.
    const char* getEncodedRange(const char* encoding, unsigned long index, unsigned long n);
    // The digest ("sha256", "sha1", "md5", ...) of the bytes, encoded; null
    // for a hash name the library does not know.
    const char* computeHash(const char* hashAlg, const char* encoding);

    // ---- Comparing and searching ----
    bool equals(const LvByteData& other) const;
    bool equals2(const void* p, unsigned long n) const;
    bool beginsWith(const LvByteData& other) const;
    bool beginsWith2(const void* p, unsigned long n) const;
    // The index of the first occurrence; -1 when absent.
    int findBytes(const LvByteData& other) const;
    int findBytes2(const void* p, unsigned long n) const;

    // ---- Changing in place ----
    void removeChunk(unsigned long index, unsigned long n);
    void shorten(unsigned long n);
    void replaceChar(unsigned char from, unsigned char to);
    // Reverses each group of four bytes; of a last pair or three, the
    // first and last byte trade places.
    void byteSwap4321();
    // Block padding (block size 8, any other value meaning 16). Schemes:
    // 0 every pad byte holds the count; 1 random bytes then the count;
    // 2 random, 3 zero, 4 space bytes, only when the size is not a multiple.
    void pad(int blockSize, int paddingScheme);
    // Removes the padding of schemes 0 and 1 when it is well formed.
    void unpad(int blockSize, int paddingScheme);

    // ---- Files (narrow paths read by the Utf8 flag) ----
    // Replaces the bytes with the whole file (below 4 GB); the old bytes go
    // first, so a failure leaves the object empty.
    bool loadFile(const char* path);
    bool loadFileW(const wchar_t* path);
    // Creates or replaces the file; an empty array writes an empty file.
    bool saveFile(const char* path);
    bool saveFileW(const wchar_t* path);
    // Adds the bytes at the end of the file, created when missing (owner
    // read and write only); nothing to add leaves the file alone.
    bool appendFile(const char* path);
    bool appendFileW(const wchar_t* path);

private:
    bool saveTo(XString& path, bool append);
    bool loadFrom(XString& path);

    // The data buffer, made again when an earlier allocation failed.
    DataBuffer* data();
    // The result buffer, emptied for a new result; null when out of memory.
    DataBuffer* freshResult();
    // n bytes at p encoded into the result buffer as NUL-terminated text.
    const char* encodedResult(const char* encoding, const unsigned char* p, unsigned n);

    DataBuffer* m_data;          // owned
    bool m_utf8;
    bool m_secureClear;
    DataBuffer* m_resultBuffer;  // owned; made by the first pointer result
};

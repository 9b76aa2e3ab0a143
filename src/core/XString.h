// XString: the library's Unicode string.
//
// One text kept in up to three forms at once: UTF-8, the process's ANSI code
// page, and wide (UTF-16 or UTF-32 in the host's byte order, followed by one
// zero unit). A form is converted only when it is asked for and is not
// current; a getter adds the form it returns and never drops another, a
// setter leaves exactly the form it set. So text passed straight through (a
// UTF-16 argument handed to a UTF-8 engine, and back) is converted once per
// direction.
//
// The empty state: UTF-8 and ANSI current, both empty; wide not current.
// Conversions run with a discarding log, so the getters never report a
// conversion problem; an ANSI form whose conversion lost characters is
// returned but not kept as current.
//
// No lock: one thread at a time, and even the getters change the string.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class LogBase;
class _lvCharset;

class XString : public LumvekObject {
public:
    static constexpr uint32_t kValidWord = 0xC8E20FF6;

    XString();
    // Only the UTF-8 form current, holding utf8 (a leading mark skipped).
    explicit XString(const char* utf8);
    ~XString() override;
    XString(const XString&) = delete;
    XString& operator=(const XString&) = delete;

    static XString* createNewObject();
    XString* cloneX() const;
    // Copies other's UTF-8 form when it is current, else its wide and ANSI
    // forms; false (empty state) when no copied form could be kept. The
    // secure flag is not copied.
    bool copyFromX(const XString& other);

    bool isValidObject() const;
    // Secure strings zero their buffers before the memory is released.
    void setSecureX(bool on);
    bool getSecureX() const { return m_secure; }
    // A hook that code taking the string as a file path calls first.
    void preProcessPath() {}

    // ---- Current flags and sizes ----
    bool getUtf8Ready() const { return m_utf8Current; }
    bool getAnsiReady() const { return m_ansiCurrent; }
    bool getUtf16Ready() const { return m_wideCurrent; }
    // Bytes of the first current form in the order UTF-8, ANSI, wide.
    int getSizeAny() const;
    bool isEmpty() const { return getSizeAny() == 0; }
    unsigned getSizeUtf8();
    int getSizeAnsi();
    unsigned getSizeUtf16();
    int getSizeWideChar();
    // The ANSI byte count when ANSI is current, else code units of the wide
    // form (UTF-16 units, or UTF-32 characters when it is current as UTF-32).
    int getNumChars();

    // ---- Reading a form (pointers stay valid until the string changes) ----
    const char* getUtf8();
    StringBuffer& getUtf8Sb();
    // The UTF-8 buffer for writing: the other forms are dropped.
    StringBuffer& getUtf8Sb_rw();
    // Characters above U+FFFF as two three-byte surrogate sequences.
    const char* getModifiedUtf8();
    const char* getAnsi();
    StringBuffer& getAnsiSb();
    // The ANSI form when current, else UTF-8: for text known to be 7-bit.
    const char* getUsAscii(unsigned& n);
    StringBuffer& getUsAsciiSb();
    // Zero-terminated UTF-16 in host order; never null.
    const unsigned char* getUtf16_xe();
    const uint16_t* getUtf16i_xe();
    DataBuffer& getUtf16Buffer_xe();
    // Replace out's content with the UTF-16 form in host, little-endian or
    // big-endian order, with or without the 2-byte terminator.
    void getUtf16_xe(bool withTerminator, DataBuffer& out);
    void getUtf16_le(bool withTerminator, DataBuffer& out);
    void getUtf16_be(bool withTerminator, DataBuffer& out);
    const unsigned char* getUtf32_xe();
    const wchar_t* getWideStr();

    // ---- Setting the content (one form current, or the empty state) ----
    bool setFromUtf8(const char* s);
    bool setFromUtf8N(const char* s, int n);
    bool setFromSbUtf8(const StringBuffer& sb);
    bool takeFromUtf8Sb(StringBuffer& sb);
    bool takeFromUtf8Db(DataBuffer& db);
    bool setFromAnsi(const char* s);
    bool setFromAnsiN(const char* s, int n);
    bool takeFromAnsiDb(DataBuffer& db);
    bool setFromDual(const char* s, bool isUtf8);
    bool setFromUtf16_xe(const unsigned char* s);
    bool setFromUtf16N_xe(const unsigned char* s, int n);
    bool setFromUtf32_xe(const unsigned char* s);
    bool setFromWideStr(const wchar_t* s);
    // Bytes in a code page; for 65001 a byte-order mark or the zero-byte
    // pattern of UTF-16 or UTF-32 wins. log may be null.
    bool setFromDb_cp(int codePage, const DataBuffer& bytes, LogBase* log);
    bool setFromDb(const char* charset, const DataBuffer& bytes, LogBase* log);
    bool takeFromEncodingDb(DataBuffer& db, const char* charset);

    // ---- Appending in the forms the setters use ----
    bool appendUtf8(const char* s);
    bool appendUtf8N(const char* s, unsigned n);
    bool appendAnsi(const char* s);
    bool appendAnsiN(const char* s, unsigned n);
    // Host-order wide text; a leading byte-order mark of either order is
    // skipped, the rest is not swapped.
    bool appendUtf16_xe(const unsigned char* s);
    bool appendUtf16N_xe(const unsigned char* s, unsigned n);
    bool appendUtf32_xe(const unsigned char* s);
    bool appendUtf32N_xe(const unsigned char* s, unsigned n);

    // ---- Clearing and memory (all give the empty state) ----
    void weakClear();
    void clear();
    void strongClear();
    void secureClear();
    // Keeps one form (UTF-8, else ANSI, else wide) and releases the others.
    void minimizeMemory();

    // ---- Converting to another charset (appended to out) ----
    // Code pages 1 to 99 are encoding modes: the text is decoded instead.
    bool getConverted_cp(int codePage, DataBuffer& out);
    bool getConverted(_lvCharset& cs, DataBuffer& out);
    // An unknown name means UTF-8.
    bool getConverted(const char* charset, DataBuffer& out);
    bool getConvertedWithPreamble_cp(int codePage, DataBuffer& out);
    bool getConvertedWithPreamble(_lvCharset& cs, DataBuffer& out);
    bool getConvertedWithPreamble(const char* charset, DataBuffer& out);
    bool toStringBytes(const char* charset, bool withPreamble, DataBuffer& out);
    // Moves the text into out in the charset and empties the string.
    bool extractToDb(const char* charset, DataBuffer& out);
    // The code page of a charset name; one giving no code page means ANSI.
    static int charsetToCodePage(XString& charsetName);
    // Clear out, then the text s (n bytes) converted from ANSI to UTF-8.
    static void ansiToUtf8Db(const char* s, DataBuffer& out);
    static void ansiToUtf8DbN(const char* s, unsigned n, DataBuffer& out);

    // ---- Appending text given in a charset ("utf-8" when null or blank) ----
    bool appendFromEncoding(const char* text, const char* charset);
    bool appendFromEncodingDb(const DataBuffer& bytes, const char* charset);
    bool appendFromEncodingN(const unsigned char* bytes, unsigned n, const char* charset);

    // When the ANSI form (code page 1252) holds UTF-8 bytes of an accented
    // Latin letter, the bytes are taken as the UTF-8 form. Always true.
    bool checkFixUtf8Windows1252(LogBase& log);

private:
    enum class FourByte { Allowed, Split };

    bool checkValid() const;
    void setEmptyState();
    void dropWide(bool releaseMemory);
    void dropAnsi(bool releaseMemory);
    void dropUtf8(bool releaseMemory);
    unsigned wideBytes() const;
    void makeUtf8Current(FourByte fourByte);
    bool makeAnsiCurrent();
    void makeWideCurrent(bool utf16);
    bool takeConvertedUtf8(DataBuffer& db);
    // The UTF-8 form made current and the only current one (after edits).
    void makeOnlyUtf8();
    bool appendWideUnits(const unsigned char* s, unsigned bytes, bool utf16);
    bool convertTextTo(int codePage, DataBuffer& out, bool withPreamble);
    bool appendConverted(const unsigned char* bytes, unsigned n, const char* charset);
    bool decodeEncodingMode(int mode, DataBuffer& out);

    uint32_t m_validWord;
    bool m_wideCurrent;
    bool m_ansiCurrent;
    bool m_utf8Current;
    bool m_wideIsUtf16;
    DataBuffer m_wide;
    StringBuffer m_ansi;
    StringBuffer m_utf8;
    bool m_secure;
};

// An XString that zeroes its buffers before releasing them.
class XBurnAfterUsing : public XString {
public:
    XBurnAfterUsing() { setSecureX(true); }
};

// An XString with a lock, taken by its destructor.
class _tsXString : public LumvekCritSec, public LumvekObject {
public:
    ~_tsXString() override;
    XString m_str;
};

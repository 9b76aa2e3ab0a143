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
class LumvekSysTime;
class _lvCharset;
class _lvHashMap;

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
    // clear() that keeps the memory for the next text while every block is
    // at most 4 KiB (never for a secure text): for holders refilled at
    // once, call after call, which then need no allocation.
    void clearKeepingSmallBlocks();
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

    // ==== Editing, comparison, encoding and file operations ====
    //
    // Each operation works on one form by a fixed rule and drops the forms
    // that no longer hold the text:
    //   UTF-8 edit    the UTF-8 form made current and edited; ANSI and wide dropped.
    //   byte edit     the ANSI form when it alone of the byte forms is current,
    //                 else a UTF-8 edit (for 7-bit rules such as trimming).
    //   character edit (one byte character) the ANSI form when current; else
    //                 the character taken from the ANSI code page as one UTF-16
    //                 unit and a UTF-16 edit.
    //   UTF-16 / UTF-32 edit  the wide form in that width; the others dropped.
    // Reads make current only the form they read and drop nothing. Indexes
    // and counts are UTF-16 units unless stated.
public:
    // ---- Appending and prepending (false when memory runs out) ----
    bool appendSbUtf8(const StringBuffer& sb);
    bool appendUsAscii(const char* s);
    // other in the form it holds (UTF-8, else ANSI, else wide).
    bool appendX(const XString& other);
    bool appendUtf16_le(const unsigned char* s);
    bool appendUtf16N_le(const unsigned char* s, unsigned n);
    bool appendWideStr(const wchar_t* s);
    bool appendWideStrN(const wchar_t* s, unsigned n);
    bool appendInt(int v);
    bool appendUint32(unsigned v);
    bool appendInt64(long long v);
    bool appendHexData(const void* p, int n);
    bool appendHexDataNoWS(const void* p, int n);
    // The pointer's bytes as they lie in memory, as hex; see toMemoryAddress.
    bool appendMemoryAddress(void* p);
    bool prependUtf8(const char* s);
    bool prependAnsi(const char* s);

    // ---- Comparing, testing and searching ----
    bool equalsX(XString& other);
    bool equalsUtf8(const char* s);
    bool equalsAnsi(const char* s);
    bool equalsIgnoreCaseAnsi(const char* s);
    // 7-bit keywords: any byte of this text from 0x80 up gives false.
    bool equalsIgnoreCaseUsAscii(const char* s);
    // ASCII by the C library's table, other characters by Unicode case mapping.
    bool equalsIgnoreCaseUtf8(const char* s);
    bool equalsIgnoreCaseUtf16_xe(const unsigned char* s);
    bool equalsIgnoreCaseX(XString& other);
    // The sign of the first differing UTF-32 character's difference; 0 if equal.
    int compareX(XString& other);
    bool beginsWithUtf8(const char* s, bool noCase);
    bool endsWithUtf8(const char* s, bool noCase);
    bool tailEqualsUtf8(const char* s);
    bool beginsWithAnsi(const char* s, bool noCase);
    bool matchesUtf8(const char* pattern, bool caseSensitive);
    bool matchesAnsi(const char* pattern, bool caseSensitive);
    bool containsSubstringUtf8(const char* s);
    bool containsSubstringNoCaseAnsi(const char* s);
    // s is taken into the ANSI code page first.
    bool containsSubstringNoCaseUtf8(const char* s);
    bool containsAnyOf(XString& chars);
    // An occurrence of word whose neighbours are no letters or digits of codePage.
    bool containsWord(XString& word, bool caseSensitive, int codePage);
    // In UTF-32 characters; -1 when absent or s is null.
    int indexOfUtf8(const char* s);
    bool is7bit();
    bool isValidUtf8();
    bool isHexidecimal();

    // ---- Characters by position (0 outside the text) ----
    int utf16CharAt(int i);
    int utf32CharAt(int i);
    int wideCharAt(int i) { return utf32CharAt(i); }
    int lastWideChar();
    char ansiCharAt(int i);
    const char* findLastCharUtf8(char c);

    // ---- Parts of the text ----
    // A negative count, or one past the end, means up to the end.
    void getSubstring(int start, int count, XString& out);
    int removeChunk(int start, int count);
    void delSubstring(int start, int count);
    void extractChunk(int start, int count, XString& out);
    void shortenNumChars(int n);
    void shortenNumUtf8Bytes(int n);
    // out gets the text after start1 then start2 (each skipped when empty) up
    // to end (the rest when end is empty); false when a marker is absent.
    bool getDelimited(const char* start1, const char* start2, const char* end, XString& out);
    bool chopAtSubstrUtf8(const char* s, bool keepSubstr);
    void chopAtFirstChar(char c);
    void chopAtLastChar(char c);
    void chopAtFirstWideChar(wchar_t c);

    // ---- Characters, case and white space ----
    void removeCharOccurances(char c);
    void replaceChar(char from, char to);
    void removeWideCharOccurances(wchar_t c);
    void replaceWideChar(wchar_t from, wchar_t to);
    void toLowerCase();
    void toUpperCase();
    void replaceEuroAccented();
    // Accented Latin letters to unaccented ones in a zero-terminated text;
    // more also maps U+1EC6 and U+1EA3.
    static void replaceEuroAccented_static(wchar_t* s, bool more);
    void trim();
    void trim2();
    void trimInsideSpaces();
    void toCRLF();
    void toLF();

    // ---- Replacing (other forms dropped only when something was replaced) ----
    int replaceAllOccurancesUtf8(const char* from, const char* to, bool noCase);
    bool replaceFirstOccuranceUtf8(const char* from, const char* to, bool noCase);
    bool replaceLastOccuranceUtf8(const char* from, const char* to);
    bool replaceAfterFinalUtf8(const char* marker, const char* replacement);
    bool replaceAllBetweenUtf8(const char* begin, const char* end, const char* replacement, bool flag);
    int replaceAllOccurancesBetweenUtf8(const char* from, const char* to, const char* begin, const char* end);
    int replaceAllWordOccurances(const char* word, const char* replacement, int codePage);
    // "{$name}" placeholders from the map (see StringBuffer::variableSubstitute).
    bool variableSubstitute(_lvHashMap& map, int encodingMode);

    // ---- Transfer encodings and markup ----
    // The text as bytes in charset, encoded; only the UTF-8 form stays.
    bool base64Encode(const char* charset);
    bool hexEncode(const char* charset);
    bool urlEncode(const char* charset);
    bool qpEncode(const char* charset);
    // The text decoded to bytes, read in charset.
    bool base64Decode(const char* charset);
    bool hexDecode(const char* charset);
    bool urlDecode(const char* charset);
    bool qpDecode(const char* charset);
    // RFC 2047 encoded words decoded to UTF-8 in place.
    bool qbDecode();
    // A text "$url:", "$base64:", "$hex:" or "$qp:" followed by encoded
    // bytes becomes those bytes read as UTF-8; any other text stays.
    bool literalDecode();
    // The text decoded from one encoding mode ("base64", "hex", ...) and the
    // bytes encoded in another; false, unchanged, for an unknown name or
    // text that does not decode.
    bool reencode(const char* fromEncoding, const char* toEncoding);
    int encodeXMLSpecial();
    int decodeXMLSpecial();
    void entityEncode_A();
    // The UTF-8 text with its XML and HTML character references decoded.
    void entityDecode();
    void autoLinkUrls();
    // Prepends "0" to a hex text of odd length.
    void canonicalizeHexString();
    // Reversible scrambling (TextScramble.cpp).
    bool obfus();
    bool unobfus();

    // ---- Numbers, dates and addresses ----
    int intValue();
    double doubleValue();
    // The text read as an RFC 3339 date (false without the platform hooks).
    bool getSystemTime(LumvekSysTime& t);
    // The text becomes t as an RFC 3339 date (empty without the hooks).
    void loadSystemTime(LumvekSysTime& t);
    // The inverse of appendMemoryAddress; null unless the text is exactly
    // the hex of one pointer.
    void* toMemoryAddress();

    // ---- Files (UTF-8 paths; XStringFile.cpp) ----
    // Reads a text file in a named charset. A charset ending "-verify" (the
    // suffix is removed) first checks that the bytes are valid in it and
    // logs why they are not; log may be null.
    bool readFile(const char* path, const char* charset, LogBase* log);
    bool loadFileUtf8(const char* path, const char* charset, LogBase* log) { return readFile(path, charset, log); }
    // The text in the charset ("ansi" when null) as the whole file.
    bool saveToFile2(const char* path, const char* charset, bool withPreamble);
    bool saveToFile(const char* path, const char* charset) { return saveToFile2(path, charset, true); }
    // Writes only when the file does not already hold exactly these bytes;
    // a failed conversion writes nothing and is false.
    bool saveIfModified(const char* path, const char* charset, bool withPreamble);
    // The text in the charset, no preamble; conversion problems go to log.
    bool writeToFile(XString& path, XString& charset, LogBase* log);

private:
    // The bytes saveToFile2 writes; false when the conversion lost text.
    bool fileBytes(const char* charset, bool withPreamble, DataBuffer& out);
    // The byte form a byte edit or byte read works on; ansi tells which.
    StringBuffer& byteForm(bool& ansi);
    void endByteEdit(bool ansi);
    void endUtf8Edit();
    void endUtf16Edit();
    // The first UTF-16 unit(s) of one or two ANSI characters.
    static uint16_t ansiCharToUnit(char c);
    static void ansiCharsToUnits(char a, char b, uint16_t& ua, uint16_t& ub);
    static uint16_t wideCharToUnit(wchar_t c);
    unsigned utf16Units();
    // Text re-encoded from UTF-8 into codePage (quietly).
    static void utf8ToCodePage(const char* s, unsigned n, int codePage, StringBuffer& out);
    // ==== end of editing, comparison, encoding and file operations ====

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

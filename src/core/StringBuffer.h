#pragma once

#include <cstdint>
#include <cstring>

#include "core/LumvekObject.h"

class DataBuffer;
class ExtPtrArray;
class ExtPtrArraySb;
class LogBase;
class XString;
class _lvHashMap;

// The library's 8-bit text: a growable NUL-terminated byte string (UTF-8 or
// one single-byte code page) with a small inline buffer. Not thread-safe.
//
// Invariants: m_str is never null and m_str[m_length] is always NUL;
// m_heap is null exactly when m_str points at m_inline.
class StringBuffer : public NonRefCountedObj {
public:
    static constexpr unsigned kInlineSize = 82;  // 81 bytes of text + NUL
    static constexpr unsigned kDefaultGrowBy = 202;
    static constexpr unsigned kMaxGrowBy = 500000;
    static constexpr unsigned kGeometricGrowthFrom = 4u << 20;
    static constexpr unsigned kMaxCharRun = 12582912;  // appendCharN cap
    static constexpr uint8_t kValidByte = 0xAA;

    // ---- construction, factories, destruction --------------------------
    StringBuffer() noexcept;
    explicit StringBuffer(const char* s) noexcept;
    StringBuffer(const StringBuffer& other) noexcept;
    ~StringBuffer() override;

    static StringBuffer* createNewSB();
    static StringBuffer* createNewSB(const char* s);
    static StringBuffer* createNewSB(const StringBuffer& other);
    static StringBuffer* createNewSB(unsigned growBy);
    static StringBuffer* createNewSB_exact(const char* data, unsigned n);
    static void deleteSb(StringBuffer* p);

    // ---- memory -------------------------------------------------------
    bool expectNumBytes(unsigned n);
    void minimizeMemoryUsage();
    unsigned heapUsage() const override { return m_heap ? m_capacity : 0; }
    unsigned memoryUsage() const { return m_capacity + (unsigned)sizeof(StringBuffer); }
    unsigned getExtendSize() const { return m_growBy; }
    void setExtendSize(unsigned n) { m_growBy = n; }
    void setSecureBuf(bool b) { m_secure = b; }
    bool isSecure() const { return m_secure; }
    bool isValidObject() const { return m_validByte == kValidByte; }
    void checkValidity() const {}

    // ---- clearing and setting -----------------------------------------
    void clear();
    void strongClear() { clear(); }
    void secureClear();
    void weakClear();
    bool setString(const char* s);
    bool setString(const StringBuffer& other);
    StringBuffer& operator=(const StringBuffer& other);
    StringBuffer& operator=(const char* s);  // appends: it does not clear first
    void takeSb(StringBuffer& other);
    bool takeFromDb(DataBuffer& db);

    // ---- reading and extracting ---------------------------------------
    const char* getString() const { return m_str; }
    unsigned getSize() const { return m_length; }
    const char* pCharAt(unsigned i) const { return i <= m_length ? m_str + i : nullptr; }
    unsigned char charAt(unsigned i) const { return i < m_length ? (unsigned char)m_str[i] : 0; }
    unsigned char lastChar() const { return m_length ? (unsigned char)m_str[m_length - 1] : 0; }
    bool isNonTerminated() const { return m_str[m_length] != '\0'; }
    char* createCopy() const;
    char* copyString(unsigned* outLen) const;
    unsigned copyToBuffer(char* buf, unsigned size) const;
    // The text as a new array the caller releases with delete[]; the object
    // is left empty.
    char* extractString(unsigned* outLen);
    // The heap block itself, or a new block holding an inline text: a byte
    // block (core/lvMem.h) the caller releases with lvFreeBlock or hands to
    // a DataBuffer. The object is left empty.
    char* extractString2(unsigned& outLen, unsigned& outCapacity);

    // ---- appending ----------------------------------------------------
    bool append(const char* s) { return s ? appendRaw(s, (unsigned)strlen(s)) : true; }
    bool append2(const char* a, const char* b);
    bool append3(const char* a, const char* b, const char* c);
    bool appendN(const char* data, unsigned n);
    // Room for n more bytes after the text, null when it cannot be made:
    // write there, then addToSize with the count written.
    char* getAppendPtr(unsigned n) { return expectNumBytes(n) ? m_str + m_length : nullptr; }
    void addToSize(unsigned n) { setLength(m_length + n); }
    bool append(const StringBuffer& other);
    bool append(const DataBuffer& db);
    bool appendMinSize(const char* s);
    bool appendMinSize(const StringBuffer& other);
    bool appendChar(char c) {
        if (freeBytes() == 0 && !expectNumBytes(1)) return false;
        m_str[m_length++] = c;
        m_str[m_length] = '\0';
        return true;
    }
    bool appendUChar(unsigned char c) { return appendChar((char)c); }
    bool appendChar2(char a, char b);
    bool appendChar3(char a, char b, char c);
    bool appendCharN(char c, unsigned n);
    bool appendLineEnding() { return appendChar('\n'); }
    bool append(int v);
    bool append(unsigned v);
    bool appendInt64(long long v);
    bool appendNameIntValue(const char* name, int v);
    bool appendHex(unsigned v, bool lowerCase, unsigned width);
    bool appendHexData(const unsigned char* data, unsigned n);
    bool appendHexDataNoWS(const unsigned char* data, unsigned n, bool spaceBefore);
    void appendSmallDataAsSpacedHexString(const unsigned char* data, unsigned n);

    // ---- inserting ----------------------------------------------------
    bool prepend(const char* s);
    bool insertCharAt(char c, unsigned pos);
    bool insertAt(const StringBuffer& other, unsigned pos);

    // ---- comparing (the NoCase forms fold ASCII letters only) ----------
    int compare(const char* s) const;
    int compareNoCase(const char* s) const;
    bool equals(const char* s) const;
    bool equals(const StringBuffer& other) const;
    bool equalsIgnoreCase(const char* s) const;
    bool equalsIgnoreCase(const StringBuffer& other) const;
    bool equalsIgnoreCase2(const char* s, unsigned n) const;
    bool beginsWith(const char* s) const;
    bool beginsWithN(const char* s, unsigned n) const;
    bool beginsWithIgnoreCase(const char* s) const;
    bool beginsWithIgnoreCaseN(const char* s, unsigned n) const;
    bool endsWith(const char* s) const;
    bool endsWithIgnoreCase(const char* s) const;
    bool matches(const char* pattern, bool caseSensitive) const;

    // ---- searching ----------------------------------------------------
    const char* findSubstr(const char* s) const;
    bool containsSubstring(const char* s) const { return findSubstr(s) != nullptr; }
    bool containsSubstringNoCase(const char* s) const;
    int indexOf(const char* s) const;
    int indexOfNoCase(const char* s) const;
    bool containsChar(char c) const;
    bool containsAnyOf(const char* set) const;
    bool containsCharInRange(char lo, char hi) const;
    const char* findFirstChar(char c) const;
    const char* findLastChar(char c) const;
    unsigned countCharOccurances(char c) const;
    // strstr of two C strings (needle non-null), fast for rare first bytes.
    static const char* findCString(const char* text, const char* needle);

    // ---- splitting (parts are new objects appended to the array) -------
    bool split(ExtPtrArraySb& parts, char delim, bool quoteAware, bool escapeAware) const;
    bool splitAndTrim(ExtPtrArraySb& parts, char delim, bool quoteAware, bool escapeAware) const;
    bool splitUpToN(ExtPtrArraySb& parts, int maxParts, char delim, bool quoteAware, bool escapeAware) const;
    bool splitByLineEndings(ExtPtrArraySb& parts, bool quoteAware, bool escapeAware) const;
    bool split2(ExtPtrArraySb& parts, const char* delims, bool quoteAware, bool escapeAware) const;
    bool splitIntoLines(ExtPtrArraySb& parts, unsigned unused) const;
    bool splitUsingBoundary(const StringBuffer& boundary, ExtPtrArraySb& parts, int maxParts) const;
    bool tokenize(ExtPtrArray& tokens, const char* delims) const;
    bool tokenizeCPP(ExtPtrArray& tokens) const;
    unsigned tokenCount(const char* delims) const;
    unsigned countColumns(char delim, bool quoteAware, bool escapeAware) const;

    // ---- delimited fields (numbered from 0) ----------------------------
    bool getNthDelimited(unsigned n, char delim, bool quoteAware, bool escapeAware, StringBuffer& out) const;
    bool setNthDelimited(unsigned n, char delim, bool quoteAware, bool escapeAware, const StringBuffer& value);
    bool insertNthDelimited(unsigned n, char delim, bool quoteAware, bool escapeAware);
    bool removeNthDelimited(unsigned n, char delim, bool quoteAware, bool escapeAware);
    bool changeDelimiter(char oldDelim, char newDelim, bool quoteAware, bool escapeAware);
    bool separate(char c, StringBuffer& left, StringBuffer& right) const;
    bool pop(char c, StringBuffer& out);
    bool getNamedValue(const char* name, StringBuffer& out) const;
    void splitAttrValue(StringBuffer& attr, StringBuffer& value, bool removeQuotes) const;

    // ---- text around markers -------------------------------------------
    bool getDelimited(const char* begin, const char* end, bool includeMarkers, StringBuffer& out) const;
    bool getBetween(const char* begin, const char* end, StringBuffer& out) const;
    bool getBefore(const char* marker, bool remove, StringBuffer& out);
    bool getAfterFinal(const char* marker, bool remove, StringBuffer& out);
    bool removeBefore(const char* marker, bool alsoMarker);
    bool copyUntil(const char* marker, unsigned start, unsigned& offset, StringBuffer& out) const;

    // ---- replacing -----------------------------------------------------
    int replaceAllOccurances(const char* find, const char* repl);
    int replaceAllOccurancesNoCase(const char* find, const char* repl);
    bool replaceFirstOccurance(const char* find, const char* repl, bool noCase);
    bool replaceLastOccurance(const char* find, const char* repl);
    bool replaceAfterFinal(const char* marker, const char* repl);
    int replaceAllWithUchar(const char* find, unsigned char b);
    int replaceAllWithUcharUtf8(const char* find, unsigned code);
    int replaceCharInOccurances(const char* find, char a, char b);
    bool replaceAllBetween(const char* begin, const char* end, const char* repl, bool removeMarkers);
    int replaceAllOccurancesBetween(const char* begin, const char* end, const char* find, const char* repl);
    bool removeDelimited(const char* begin, const char* end, bool caseSensitive, bool firstOnly);
    bool removeDelimitedIfContains(const char* begin, const char* end, const char* needle, bool caseSensitive,
                                   bool firstOnly);

    // ---- whole words ---------------------------------------------------
    static bool isAlphaNumeric(int codePage, char c);
    static bool isCidChar(char c);
    static const char* findWordOnly(const char* text, const char* word, int codePage, bool caseSensitive,
                                    bool cidChars);
    bool replaceFirstWordOccurance(const char* word, const char* repl, int codePage, bool cidChars);
    int replaceAllWordOccurances(const char* word, const char* repl, int codePage, bool cidChars);
    int replaceAllWordOccurancesNoCase(const char* word, const char* repl, int codePage);

    // ---- formatting appends --------------------------------------------
    bool append_s(const char* format, const char* s);
    bool append_d(const char* format, int v);
    bool appendNameValue(const char* name, const char* value);

    // ---- trimming and cutting ------------------------------------------
    unsigned trim();
    unsigned trim2();
    unsigned trim3();
    unsigned trimRight2();
    unsigned trimTrailingCRLFs();
    void trimBefore(char c, bool alsoChar);
    void trimAfter(char c, bool alsoChar);
    unsigned trimInsideSpaces();
    void chopAt(unsigned n) {
        if (n < m_length) setLength(n);
    }
    bool chopAtFirstChar(char c);
    bool chopAtLastChar(char c);
    bool chopAtSubstr(const char* s, bool keepSubstr);
    void shorten(unsigned n) { setLength(n >= m_length ? 0 : m_length - n); }
    void rollback(unsigned n) { chopAt(n); }
    void removeChunk(unsigned start, unsigned n);
    void stripDirectory();

    // ---- removing and replacing characters -----------------------------
    void eliminateChar(char c, unsigned start);
    void drop8bitChars();
    void dropNonNumeric();
    unsigned removeCharOccurances(char c);
    unsigned removeCtrl();
    unsigned removeFws();
    unsigned removeInvalidFilenameChars();
    void replaceNullsWithSpaces();
    unsigned replaceCharAnsi(char a, char b);
    void replaceModBase64Chars();
    void replaceChar5(const char* set, char c) { replaceCharsOfSet(set, 5, c); }
    void replaceChar10(const char* set, char c) { replaceCharsOfSet(set, 10, c); }
    void replaceChar20(const char* set, char c) { replaceCharsOfSet(set, 20, c); }
    unsigned toAlphaNumUsAscii();
    void unescape();

    // ---- case (byte rules, not characters) -----------------------------
    void toLowerCase();
    void toUpperCase();
    void toLowerFirstChar();

    // ---- tests ---------------------------------------------------------
    bool allWhitespace() const;
    bool isHexidecimal() const;
    bool isBase64() const;
    bool isDecimalNumber(bool allowDot) const;
    bool isAllCaps() const;
    bool isIpAddr() const;
    bool is7bit(unsigned n) const;
    bool is7bitAlpha(unsigned n) const;
    void countImprobableAnsiChars(unsigned& high, unsigned& improbable) const;
    // Well-shaped UTF-8 after an optional mark, in the first 131,072 bytes.
    // False without the text services (StringBufferEncoding.cpp).
    bool isValidUtf8() const;

    // ---- numbers and hex -----------------------------------------------
    int intValue() const;
    unsigned uintValue() const;
    long long int64Value() const;
    long long toInt64() const { return int64Value(); }
    double doubleValue() const;
    static unsigned hexValueUint32(const char* s);
    bool hexStringToBinary(DataBuffer& out) const;
    static bool hexStringToBinary2(const char* s, unsigned n, DataBuffer& out);
    bool canonicalizeHexString();
    // One-line standard base64 of the bytes (StringBufferEncoding.cpp).
    bool appendBase64(const unsigned char* data, unsigned n);

    // ---- capture family (appends a leading run of s, returns its length) -
    unsigned captureDecimal(const char* s);
    unsigned captureHex(const char* s);
    unsigned captureWS(const char* s);
    unsigned captureNonWS(const char* s);
    unsigned captureIdentifier(const char* s);
    unsigned captureAlpha(const char* s);
    unsigned captureAlphaNum(const char* s);
    unsigned captureLine(const char* s, bool trim, bool lowerCase);

    // ---- line endings and layout ---------------------------------------
    unsigned toCRLF();
    unsigned toLF();
    bool indent(char c, unsigned n);

private:
    unsigned roomSize() const { return m_heap ? m_capacity : kInlineSize; }
    unsigned freeBytes() const { return roomSize() - m_length - 1; }
    unsigned cstrLength() const { return (unsigned)strlen(m_str); }
    void setLength(unsigned n) {
        m_length = n;
        m_str[n] = '\0';
    }
    bool appendRaw(const char* p, unsigned n) {
        if (n > freeBytes()) return appendRawSlow(p, n);
        memcpy(m_str + m_length, p, n);
        m_length += n;
        m_str[m_length] = '\0';
        return true;
    }
    bool appendRawSlow(const char* p, unsigned n);
    bool pointsIntoText(const char* p) const;
    void releaseHeap();
    void resetInline();
    bool replaceRange(unsigned pos, unsigned removeLen, const char* data, unsigned n);
    void replaceCharsOfSet(const char* set, unsigned count, char c);
    unsigned trimSet(const char* set, bool cstring, bool leading);
    template <class Keep>
    unsigned removeBytesIf(unsigned start, Keep keep);
    template <class InClass>
    unsigned captureRun(const char* s, InClass inClass);
    template <class Delim>
    bool splitCore(ExtPtrArraySb& parts, Delim delimAt, bool quoteAware, bool escapeAware, int maxParts) const;
    bool locateField(unsigned n, char delim, bool quoteAware, bool escapeAware, unsigned& start, unsigned& end) const;
    int replaceAllImpl(const char* find, const char* repl, bool noCase);
    int replaceWordsImpl(const char* word, const char* repl, bool caseSensitive, bool cidChars, bool firstOnly);
    bool removeDelimitedImpl(const char* begin, const char* end, const char* needle, bool caseSensitive,
                             bool firstOnly);

    uint8_t m_validByte;
    bool m_secure;
    char* m_str;
    char m_inline[kInlineSize];
    char* m_heap;
    uint32_t m_capacity;
    uint32_t m_length;
    uint32_t m_growBy;

    // ==== Markup and JSON escaping (StringBufferMarkup.cpp) ====
public:
    // Escaping in place.
    bool jsonEscape();
    int encodeXMLSpecial();
    void encodeAllXmlSpecial();
    int replaceXMLSpecial();
    int replaceHTMLSpecial();
    bool encodePreDefinedXmlEntities(unsigned startIndex);
    unsigned removeInvalidXmlTagChars();
    // Decoding in place.
    int decodeXMLSpecial();
    int decodePreDefinedXmlEntities(unsigned startIndex);
    void decodeAllXmlSpecialIso();
    void decodeAllXmlSpecialUtf8();
    // Appending.
    bool appendAndXmlEntityEncode(const char* text, unsigned n);
    static bool jsonDecode(const char* data, unsigned n, StringBuffer& out);
    bool appendJsonMember(bool withComma, const char* name, const char* value);
    bool simpleXml(const char* tag, const char* content, int count, const char* const* attrNames,
                   const char* const* attrValues);
    void appendXml(const char* text);
    bool appendXmlOpenTag(const char* tag, ExtPtrArray* attributes);
    bool appendXml(const char* tag, ExtPtrArray* attributes, const char* content);
    bool appendXmlCloseTag(const char* tag);
    bool appendXmlNoCdata(const char* text);
    void appendXmlNoCdataN(const char* text, unsigned n);

private:
    int replaceMarkupSpecials(bool quotes);
    void decodeAllReferences(bool utf8);
    bool appendXmlStartTag(const char* tag, ExtPtrArray* attributes);
    // ==== end of markup and JSON escaping ====

    // ==== Request-signing normalisation and text transforms ====
public:
    // Percent-encoding in place, byte for byte as the peers that verify a
    // request signature encode it (upper-case hex). False only when the
    // larger text cannot be allocated; the content is then unchanged.
    bool awsNormalizeUriUtf8();             // AWS canonical URI path
    bool nonAwsNormalizePath();             // path of a plain request line
    bool awsNormalizeQueryParams();         // AWS canonical query, separators kept
    bool mwsNormalizeQueryParams();         // one MWS name or value; '%' encoded
    bool nonAwsNormalizeQueryParamValue();  // one query value; space as '+'
    bool nonAwsNormalizeAllQueryParams();   // a whole query; space as '+'

    // Each "{$name}" becomes map's value for name (a one-letter "x." prefix
    // of the name is dropped), JSON-escaped for mode 22 and URL-encoded for
    // mode 4; a name the map lacks leaves nothing (StringBufferSubstitute.cpp).
    void variableSubstitute(_lvHashMap& map, int encodingMode);
    // Each "%NAME%" becomes the environment variable's value (nothing when
    // unset); an unpartnered '%' ends the scan.
    void envReplace();
    // Links the http and https URLs of an HTML body that are not inside an
    // anchor already.
    void autoLinkUrls();
    // Links every http and https URL of text.
    static void autoLinkUrls2(StringBuffer& text);
    // English plural and singular of a lower-case word.
    void pluralize();
    void unpluralize();
    void unpluralizeFrozen1() { unpluralize(); }
    // Raises the first byte of the text and of every word (after tab, LF,
    // space or '-'): ASCII by toupper, 0xE0-0xFF as Latin-1 pairs.
    void toProperCase();

private:
    enum class PercentRule;
    bool percentEncode(PercentRule rule);
    // Makes block (a byte block of capacity bytes, room for the text and its
    // NUL) the content.
    void adoptHeapBlock(char* block, unsigned capacity, unsigned length);
    // ==== end of request-signing normalisation and text transforms ====

    // ==== Code pages, files, scrambling, ISO-2022 parking ====
public:
    // Code pages (StringBufferCodePage.cpp). Conversions that replace
    // the content take the converter's output, even a partial one; only
    // convertEncoding logs and reports the converter's verdict.
    void cvAnsiToUtf8(LogBase& log);
    void cvUtf8ToAnsi();
    void convertToAnsi(int codePage);
    void convertFromAnsi(int codePage);
    void convertToOem(int codePage);
    void convertFromOem(int codePage);
    bool convertEncoding(int fromCodePage, int toCodePage, LogBase& log);
    // out is emptied and receives the content as UTF-16LE.
    void cvAnsiToUnicode(DataBuffer& out) const;
    void cvUtf8ToUnicode(DataBuffer& out) const;
    // A zero-terminated UTF-16LE text appended as UTF-8; true for null.
    bool appendNullTerminatedUnicodeAsUtf8(const uint16_t* text);
    // Every ASCII from becomes to; multi-byte characters are left whole.
    void replaceCharUtf8(char from, char to);

    // Files (StringBufferFile.cpp). Paths are UTF-8 unless named ANSI;
    // a null log logs nothing.
    // Appends the file's bytes; a leading UTF-16 mark converts them to UTF-8,
    // a UTF-8 mark is dropped (a file of only the mark keeps it).
    bool loadFromFile(XString& path, LogBase* log);
    bool loadFromFileAnsi(const char* path, LogBase& log);
    // A new string holding the file, or null (silently for a missing file).
    // A "file:///" prefix is dropped and '|' read as ':'.
    static StringBuffer* createFromFile(XString& path, LogBase& log);
    static StringBuffer* createFromFileUtf8(const char* path, LogBase& log);
    // The file, as loadFromFile reads it, equals the content.
    bool equalsFileContents(const char* path) const;
    // The text bytes as the whole file.
    bool saveToFileUtf8(const char* path, LogBase& log) const;
    // Appended to the file, which is created when missing.
    bool appendToFileUtf8(const char* path, LogBase& log) const;

    // Scrambling (TextScramble.cpp): a keyless permutation of the
    // bytes, undone by the inverse; obfus is base64 then scramble.
    void scramble();
    void unscramble();
    void obfus();
    void unobfus();
    bool appendObfus(const char* stored);
    bool containsObfuscated(const char* stored) const;

    // Moves each ISO-2022-JP run (ESC $ B ... ESC ( B) into a new string of
    // list, leaving "LV_ISO2022_<n>" from 1; restore puts them back.
    void iso2022Replace(ExtPtrArraySb& list);
    void iso2022Restore(ExtPtrArraySb& list);

    // Logs "bufSize", "dataSize" and "str" in a context "sbMemUsage".
    void logSbMemUsage(LogBase& log) const;
    // ==== end of code pages, files, scrambling, ISO-2022 parking ====

    // ==== Encoding modes and encoded words (StringBufferEncoding.cpp) ====
public:
    // Appends the bytes the text stands for in an encoding mode named as
    // EncodingMode properties name them ("base64", "hex", ...); the text may
    // be trimmed. An unknown name is logged and false.
    bool decode(const char* encodingName, DataBuffer& out, LogBase& log);
    // Decodes the RFC 2047 encoded words of the text in place to UTF-8.
    bool qbDecode(LogBase& log);
    // ==== end of encoding modes and encoded words ====
};

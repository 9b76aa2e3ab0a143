// LvString: the public text holder. Components fill it with their string
// results; the application reads the text back as ANSI, UTF-8, UTF-16 or
// wchar_t, and may use the object as a general string utility.
//
// Narrow (const char*) arguments and results are UTF-8 while the Utf8 flag is
// set and in the process's ANSI code page while it is clear; members named
// Ansi or Utf8 take that form whatever the flag says, and a UTF-8 byte-order
// mark at the start of UTF-8 text is skipped. Wide text is NUL-terminated
// wchar_t (UTF-32 on Linux). Lengths and positions count UTF-16 code units,
// except where a member says it counts wchar_t characters or ANSI bytes.
//
// Pointers returned by the object point into it and stay valid until the
// object is changed or destroyed; the UTF-16 and wchar_t forms share one
// buffer, so reading one of them drops a pointer to the other. New objects
// returned by members belong to the caller. No lock: one thread at a time.
#pragma once

#include <stdint.h>

#include "lumvek/LvObject.h"
#include "lumvek/LvTimeRecords.h"

class StringBuffer;
class XString;
class LvStringArray;
class LvStringArrayW;

class LV_EXPORT LvString : public LvObject {
public:
    // ---- Life cycle and assignment ----
    // A new empty string, or null when memory runs out.
    static LvString* createNew();
    LvString();
    // The text taken as ANSI.
    explicit LvString(const char* ansi);
    // The text taken as UTF-8; the flag has no effect.
    LvString(const char* utf8, bool isUtf8);
    // Copies the text and the Utf8 flag.
    LvString(const LvString& other);
    ~LvString() override;

    // Each replaces the text; the Utf8 flag stays.
    LvString& operator=(const char* text);
    LvString& operator=(int value);
    LvString& operator=(bool value);
    LvString& operator=(char ansiChar);
    LvString& operator=(const LvString& other);

    // A new string (default Utf8 flag) holding a copy of the text.
    LvString* clone() const;
    // Replaces the text with other's.
    void setStr(const LvString& other);

    // The text object that wrappers fill (internal); null only when its
    // allocation failed.
    XString* getImpl() const { return m_text; }

    // ---- Flags and memory ----
    bool get_Utf8() const;
    void put_Utf8(bool utf8);
    // A secure text is wiped whenever it is cleared or replaced; the
    // destructor wipes every text.
    bool get_SecureClear() const;
    void put_SecureClear(bool secure);
    // Keeps one form of the text and releases the rest.
    void minimizeMemory();
    void clear();
    bool isEmpty() const;

    // ---- Setting (null sets the empty string; false only when memory runs out) ----
    bool setString(const char* text);
    bool setStringAnsi(const char* ansi);
    bool setStringUtf8(const char* utf8);
    bool setStringU(const wchar_t* wide);
    // NUL-terminated UTF-16 in the machine's byte order.
    bool setStringUtf16(const uint16_t* utf16);

    // ---- Appending and prepending (null adds nothing) ----
    bool append(const char* text);
    bool append(const LvString& other);
    bool appendAnsi(const char* ansi);
    bool appendUtf8(const char* utf8);
    // The first n bytes of text.
    bool appendN(const char* text, unsigned long n);
    bool appendU(const wchar_t* wide);
    // The first n wide characters.
    bool appendNU(const wchar_t* wide, int n);
    bool appendStr(const LvString& other);
    bool appendChar(char ansiChar);
    bool appendCharU(wchar_t c);
    bool appendInt(int value);
    // Upper-case hex, a space after every second byte, a line break after
    // every sixteenth; no line break at the very end.
    bool appendHexData(const void* data, unsigned long n);
    // text is in the named charset; characters it cannot give are dropped.
    bool appendEnc(const char* text, const char* charset);
    // n random bytes written in a byte encoding ("base64", "hex", ...); an
    // unknown encoding adds nothing and fails.
    bool appendRandom(int n, const char* encoding);
    // RFC 822 dates ("Tue, 05 Mar 2024 14:07:09 +0100"): now in local time,
    // a given local time, or a given GMT time.
    bool appendCurrentDateRfc822();
    bool appendDateRfc822(const SYSTEMTIME& localTime);
    bool appendDateRfc822Gmt(const SYSTEMTIME& gmtTime);
    bool prepend(const char* text);
    bool prependW(const wchar_t* wide);

    // ---- Reading ----
    // UTF-8 or ANSI by the Utf8 flag.
    const char* getString();
    operator const char*();
    const char* getAnsi();
    // Characters above U+FFFF as two three-byte sequences while the
    // process has four-byte UTF-8 turned off.
    const char* getUtf8();
    const uint16_t* getUtf16();
    const wchar_t* getUnicode();
    operator const wchar_t*();
    // The text in a charset, NUL-terminated (for charsets without zero
    // bytes); valid until the next getEnc.
    const char* getEnc(const char* charset);
    const char* getEncW(const wchar_t* charset);
    // UTF-16 units; the byte count while the text is held as ANSI.
    int getNumChars();
    int getSizeAnsi();
    int getSizeUtf8();
    int getSizeUnicode();
    // Byte i of the ANSI form; 0 outside it.
    int charAt(int i);
    // wchar_t character i; 0 outside the text.
    int charAtU(int i);
    // The last byte of the ANSI form; 0 when empty.
    int lastChar();
    // count UTF-16 units from start (a negative count, or one past the end,
    // takes the rest); null only when memory runs out.
    LvString* substring(int start, int count);
    LvString* getChar(int i);
    int intValue();
    double doubleValue();
    // Whether p is this object's current ANSI or UTF-8 buffer.
    bool isInternalPtr(const char* p) const;

    // ---- Comparing and searching ----
    // A null text equals an empty string.
    bool equals(const char* text);
    bool equalsStr(const LvString& other);
    bool equalsW(const wchar_t* wide);
    bool equalsIgnoreCase(const char* text);
    bool equalsIgnoreCaseStr(const LvString& other);
    bool equalsIgnoreCaseW(const wchar_t* wide);
    // Negative, 0 or positive by character values.
    int compareStr(const LvString& other);
    // A null prefix is false, an empty one true.
    bool beginsWith(const char* prefix);
    bool beginsWithStr(const LvString& prefix);
    bool beginsWithW(const wchar_t* prefix);
    // A null or empty suffix is true.
    bool endsWith(const char* suffix);
    bool endsWithStr(const LvString& suffix);
    bool endsWithW(const wchar_t* suffix);
    // The wchar_t index of the first occurrence; -1 when absent.
    int indexOf(const char* text);
    int indexOfStr(const LvString& text);
    int indexOfW(const wchar_t* text);
    bool containsSubstring(const char* text);
    bool containsSubstringW(const wchar_t* text);
    // On the ANSI forms, ignoring case; an empty text is never contained.
    bool containsSubstringNoCase(const char* text);
    bool containsSubstringNoCaseW(const wchar_t* text);
    // Whether any UTF-16 unit of chars occurs in the text.
    bool containsAnyOf(const char* chars);
    // Whole-text match in which '*' stands for any run of characters.
    bool matches(const char* pattern);
    bool matchesStr(const LvString& pattern);
    bool matchesW(const wchar_t* pattern);
    bool matchesNoCase(const char* pattern);
    bool matchesNoCaseW(const wchar_t* pattern);
    int countCharOccurances(char ansiChar);

    // ---- Replacing and removing (a null or empty search text changes nothing) ----
    // The number of replacements; a null replacement removes.
    int replaceAllOccurances(const char* find, const char* replacement);
    int replaceAllOccurancesNoCase(const char* find, const char* replacement);
    int replaceAllOccurancesW(const wchar_t* find, const wchar_t* replacement);
    bool replaceFirstOccurance(const char* find, const char* replacement);
    bool replaceFirstOccuranceW(const wchar_t* find, const wchar_t* replacement);
    bool replaceFirstOccuranceNoCase(const char* find, const char* replacement);
    int replaceAll(const LvString& find, const LvString& replacement);
    bool replaceFirst(const LvString& find, const LvString& replacement);
    int removeAll(const LvString& text);
    bool removeFirst(const LvString& text);
    // Replaces inside each section between a begin and the next end marker;
    // the number of sections.
    int replaceAllOccurancesBetween(const char* begin, const char* end, const char* find,
                                    const char* replacement);
    int replaceAllOccurancesBetweenW(const wchar_t* begin, const wchar_t* end,
                                     const wchar_t* find, const wchar_t* replacement);
    void replaceChar(char from, char to);
    void replaceCharU(wchar_t from, wchar_t to);
    void removeCharOccurances(char ansiChar);
    void removeCharOccurancesU(wchar_t c);
    // Removes every ansiChar; the second argument has no effect.
    void eliminateChar(char ansiChar, int unused);
    void removeChunk(int start, int count);
    // Removes each section from begin through the next end (UTF-8 markers).
    void removeDelimited(const char* begin, const char* end, bool caseSensitive);
    void chopAtFirstChar(char ansiChar);
    void chopAtStr(const LvString& text);
    void chopAtStr(const char* text);
    void shorten(int n);
    // The text after a, then after b, up to c (empty markers are skipped;
    // an empty c takes the rest); null when a marker is absent.
    LvString* getDelimited(const char* a, const char* b, const char* c);
    LvString* getDelimitedW(const wchar_t* a, const wchar_t* b, const wchar_t* c);

    // ---- Case, white space and line endings ----
    void toLowerCase();
    void toUpperCase();
    void trim();
    void trim2();
    void trimInsideSpaces();
    void toCRLF();
    void toLF();

    // ---- Encoding in place ----
    // The text is turned into bytes in charset (null or unknown: UTF-8) and
    // encoded, or decoded and read back in charset (null or unknown: ANSI).
    void base64Encode(const char* charset);
    void base64EncodeW(const wchar_t* charset);
    bool base64Decode(const char* charset);
    bool base64DecodeW(const wchar_t* charset);
    void hexEncode(const char* charset);
    void hexEncodeW(const wchar_t* charset);
    bool hexDecode(const char* charset);
    bool hexDecodeW(const wchar_t* charset);
    // Quoted-printable (RFC 2045).
    void qpEncode(const char* charset);
    void qpEncodeW(const wchar_t* charset);
    bool qpDecode(const char* charset);
    bool qpDecodeW(const wchar_t* charset);
    // Percent-encoding that keeps letters, digits and "-._~,"; decoding
    // also reads "+" as a space.
    void urlEncode(const char* charset);
    void urlEncodeW(const wchar_t* charset);
    bool urlDecode(const char* charset);
    bool urlDecodeW(const wchar_t* charset);
    // RFC 2047 encoded words decoded into the text.
    bool qbDecode();
    // "&", "<" and ">" escaped, character references kept.
    void encodeXMLSpecial();
    // "&lt;", "&gt;" and "&amp;" decoded.
    void decodeXMLSpecial();
    // The ANSI text with XML specials and Windows-1252 letters as named
    // entities.
    void entityEncode();
    // Named and numeric character references decoded.
    void entityDecode();
    // Punycode (RFC 3492) of the whole text; text that does not decode
    // leaves the string empty.
    bool punyEncode();
    bool punyDecode();
    // Reversible scrambling of the text; unobfuscate restores what
    // obfuscate scrambled.
    void obfuscate();
    void unobfuscate();

    // ---- Splitting and tokenizing ----
    // Each returns a new array the caller deletes (LvStringArray, or
    // LvStringArrayW for the w_ forms); null when the string has no text or
    // memory runs out. Parts are added by the array's append, so a lone CR or
    // LF inside one becomes CRLF. Delimiters and punctuation are single bytes
    // of the UTF-8 form. With quoted, delimiters between double quotes do not
    // split; with escaped, a backslash makes the next byte ordinary; quotes
    // and backslashes stay in the parts. Empty parts are kept only with
    // keepEmpty; an empty text gives no parts at all.
    LvStringArray* split(char delim, bool quoted, bool escaped, bool keepEmpty);
    // Splits at any byte of delims.
    LvStringArray* split2(const char* delims, bool quoted, bool escaped, bool keepEmpty);
    // The wide delimiters are taken as their ANSI bytes.
    LvStringArray* split2W(const wchar_t* delims, bool quoted, bool escaped, bool keepEmpty);
    // split2(" \t\r\n", true, true, false).
    LvStringArray* splitAtWS();
    // Tokens between spaces, TABs, CRs and LFs outside double quotes; each
    // byte of punct (null: none) is a token by itself; no empty tokens.
    LvStringArray* tokenize(const char* punct);
    // The wide punctuation is taken as UTF-8.
    LvStringArray* tokenizeW(const wchar_t* punct);
    LvStringArrayW* w_split(char delim, bool quoted, bool escaped, bool keepEmpty);
    LvStringArrayW* w_split2(const char* delims, bool quoted, bool escaped, bool keepEmpty);
    LvStringArrayW* w_split2W(const wchar_t* delims, bool quoted, bool escaped, bool keepEmpty);
    LvStringArrayW* w_splitAtWS();
    LvStringArrayW* w_tokenize(const char* punct);
    LvStringArrayW* w_tokenizeW(const wchar_t* punct);

    // ---- Files ----
    // Writes the text in charset (null or "ansi": the ANSI form; a "bom-"
    // prefix writes the byte-order mark first), replacing the file. The
    // narrow path is read by the Utf8 flag.
    bool saveToFile(const char* path, const char* charset);
    bool saveToFileW(const wchar_t* path, const wchar_t* charset);
    // Replaces the text with the file read in charset (null or unknown:
    // ANSI), unless a byte-order mark or a pattern of zero bytes shows a
    // Unicode encoding. False, the text unchanged, when it cannot be read.
    bool loadFile(const char* path, const char* charset);
    bool loadFileW(const wchar_t* path, const wchar_t* charset);

    // ---- Script counts (characters of the text in each script) ----
    int get_NumLatin();
    int get_NumGreek();
    int get_NumHebrew();
    int get_NumArabic();
    int get_NumJapanese();
    int get_NumKorean();
    int get_NumChinese();
    int get_NumThai();
    int get_NumCyrillic();
    int get_NumCentralEuro();
    int get_NumAscii();

private:
    bool appendDate(const SYSTEMTIME& time, bool isLocal);
    bool saveUtf8Path(const char* path, const char* charset);
    bool loadUtf8Path(const char* path, const char* charset);
    int scriptCount(int group);
    LvString* delimited(const char* a, const char* b, const char* c);

    XString* m_text;               // owned
    bool m_utf8;
    StringBuffer* m_encodedResult;  // owned; made by the first getEnc
};

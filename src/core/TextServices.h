// What the string and byte-buffer classes need from the text folder: code
// page conversion, charset names, case mapping, UTF-8 and UTF-16 scanning,
// and the byte-to-text coders. That folder sits above this one and
// registers the table when the library loads. Until then every member that
// needs it fails (logging why where it has a log), so a library built
// without the text folder never converts silently wrong.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class StringBuffer;
class XString;
class _lvCharset;

struct lvTextServices {
    // ---- Code pages ----
    // From one code page to another; with fourByteUtf8 off, characters
    // above U+FFFF reach UTF-8 as two surrogate sequences. lost, when given,
    // tells whether characters were dropped or substituted.
    bool (*convert)(int fromCodePage, int toCodePage, const unsigned char* p, unsigned n, DataBuffer& out,
                    bool fourByteUtf8, bool* lost, LogBase& log);
    // The same, after the byte-order mark of the target (if it has one).
    bool (*convertWithPreamble)(int fromCodePage, int toCodePage, const unsigned char* p, unsigned n, DataBuffer& out,
                                LogBase& log);
    // From a named charset; an unknown name is logged and read as UTF-8.
    bool (*convertFromCharset)(const char* charset, int toCodePage, const unsigned char* p, unsigned n, DataBuffer& out,
                               LogBase& log);
    // From the process's ANSI code page.
    bool (*convertFromAnsi)(int toCodePage, const unsigned char* p, int n, DataBuffer& out, LogBase& log);
    // The code page of a charset name: false for an unknown name, codePage
    // then being what an unknown name selects.
    bool (*charsetCodePage)(const char* name, int& codePage);
    int (*codePageOf)(const _lvCharset& charset);
    // The code page of a name already lower-cased and trimmed (a mode id
    // for an encoding-mode name); the name is normalised in place.
    int (*codePageOfName)(StringBuffer& name);
    bool (*isCharsetName)(const char* name);

    // ---- Characters ----
    uint16_t (*upperToLower)(uint16_t unit);
    uint16_t (*lowerToUpper)(uint16_t unit);
    // The length of the UTF-8 sequence a lead byte starts, less one.
    const unsigned char* trailingUtf8Bytes;
    // Decodes one UTF-8 sequence of at most n bytes; answers its length.
    unsigned (*decodeUtf8)(const unsigned char* p, unsigned n, uint32_t& codePoint, unsigned& bad, bool strict);
    // Whether the first maxCheck bytes (all when 0) are well-formed UTF-8.
    bool (*isValidUtf8)(const unsigned char* p, unsigned n, unsigned maxCheck);
    // Replaces four-byte sequences by surrogate pairs of three bytes each.
    bool (*toModifiedUtf8)(StringBuffer& text, bool& changed);
    // UTF-16 units narrowed to bytes while they are ASCII; answers how many.
    unsigned (*narrowAscii)(const unsigned char* units, unsigned n, unsigned char* out);
    // The units of a NUL-terminated UTF-16 text.
    unsigned (*utf16Units)(const unsigned char* s);
    // The first case-insensitive match of pattern in text, or null.
    const uint16_t* (*findUtf16NoCase)(const uint16_t* text, unsigned count, const uint16_t* pattern,
                                       unsigned patternUnits);

    // ---- Coders ----
    // The id of an encoding-mode name (0 for none, 1 for a null name).
    int (*encodingId)(const char* name);
    // Bytes written in the encoding named (DataBuffer::encodeDB2's names).
    bool (*encodeNamed)(const char* name, const unsigned char* p, uint32_t n, StringBuffer& out);
    // Text read in an encoding mode or code page id and appended to out.
    bool (*appendDecoded)(const char* text, int id, DataBuffer& out);
    // Text and bytes in an encoding-mode id, appended (else replacing).
    bool (*encodeById)(int id, const DataBuffer& bytes, XString& text, bool append, LogBase& log);
    bool (*decodeById)(int id, StringBuffer& text, DataBuffer& bytes, bool append, LogBase& log);
    bool (*decodeXStringById)(int id, XString& text, DataBuffer& bytes, bool append, LogBase& log);
    bool (*encodeBase64)(const void* p, unsigned n, StringBuffer& out);
    bool (*decodeBase64)(const char* text, unsigned n, DataBuffer& out);
    bool (*encodeQuotedPrintable)(const void* p, unsigned n, StringBuffer& out);
    bool (*decodeQuotedPrintable)(const char* text, unsigned n, DataBuffer& out);
    // Decodes RFC 2047 encoded words in place into UTF-8.
    bool (*decodeEncodedWords)(StringBuffer& text, LogBase& log);
    void (*urlEncode)(const DataBuffer& bytes, StringBuffer& out);
    void (*urlEncodeInPlace)(StringBuffer& text);
    void (*urlDecode)(const char* text, DataBuffer& out);
    // HTML character references decoded into bytes of the code page.
    void (*decodeHtmlEntities)(const StringBuffer& text, DataBuffer& out, int codePage, LogBase& log);
};

namespace lvtext {

// The services from now on; they must outlive every caller.
void registerServices(const lvTextServices* services);
// Null until registered.
const lvTextServices* services();
// The same, having logged the error when they are missing.
const lvTextServices* services(LogBase& log);
// A conversion with a discarding log (see lvTextServices::convert); false
// without the services.
bool convertQuietly(int fromCodePage, int toCodePage, const unsigned char* p, unsigned n, DataBuffer& out,
                    bool* lost = nullptr);
// The code page a charset name selects (0 without the services); known,
// when given, tells whether the name is known.
int charsetCodePage(const char* name, bool* known = nullptr);

}  // namespace lvtext

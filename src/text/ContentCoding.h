// ContentCoding: the transfer-encoding coder. A small value object made on
// the stack for each use; this file holds its base-N forms (base64 and its
// variants, base32, base58, ascii85 and EDA, a base-43 form).
//
// Encoders append to the caller's text and return false only when memory
// runs out. The base64 and EDA decoders tolerate damaged input (characters
// outside the alphabet are skipped or read at their table value); base32,
// base58 and ascii85 decoding reject it with a logged reason.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class StringBuffer;
class _lvIoParams;
class _lvOutput;

class ContentCoding {
public:
    ContentCoding() : m_lineLength(76), m_qCommaToo(false), m_qpEntityRefs(false) {}
    virtual ~ContentCoding() {}

    // Line length of the line-breaking encoders; never below 10.
    void setLineLength(unsigned n) { m_lineLength = n < 10 ? 10 : n; }
    unsigned getLineLength() const { return m_lineLength; }

    // The space reserved for base64 (and base32) output of n bytes.
    static unsigned computeBase64Size(unsigned n, unsigned lineLength);
    static unsigned computeBase32Size(unsigned n) { return ((n + 4) / 5) * 8; }

    // Base64 (RFC 4648 alphabet) with CRLF line breaks; ends with one CRLF.
    bool encodeBase64(const void* data, unsigned n, StringBuffer& out) const;
    // The same with inner line breaks written "&#xD;" CRLF, for base64 inside XML.
    bool encodeBase64_crEntity(const void* data, unsigned n, StringBuffer& out) const;
    // Base64 on one line, standard and URL-safe (still padded) alphabets.
    static bool encodeBase64_noCrLf(const void* data, unsigned n, StringBuffer& out);
    static bool encodeModBase64_noCrLf(const void* data, unsigned n, StringBuffer& out);
    // One-line base64 in a new NUL-terminated array (delete[]); null when
    // outLen is null, the input is empty (outLen 0) or memory runs out.
    char* B_Encode(const void* data, unsigned n, unsigned* outLen) const;
    // Base64 with CRLF line breaks, as encodeBase64, written to a sink in
    // pieces of 256 characters; false at the first failed write. A last group
    // that closes a line is followed by two line breaks.
    bool encodeBase64ToOutput(const void* data, unsigned n, _lvOutput& out, _lvIoParams& io, LogBase& log) const;

    // Base64 decoding: reads up to the first '=' or NUL, skips every
    // character that is not a symbol, drops a single pending symbol.
    // decodeBase64 returns a new array (NUL after the bytes) or null for a null
    // outLen, an empty text or no memory; decodeBase64_2 sets ok false only
    // when memory runs out.
    static char* decodeBase64(const char* text, unsigned n, unsigned* outLen);
    static char* decodeBase64_2(const char* text, unsigned n, unsigned* outLen, bool& ok);
    // Replaces the buffer's content with the decoded bytes.
    static bool decodeBase64ToDb(const char* text, unsigned n, DataBuffer& out);
    // Appends the decoded bytes of a NUL-terminated text to a string.
    static bool appendBase64(StringBuffer& out, const char* text);

    bool isBase64(const char* text, unsigned n, LogBase& log) const;
    bool isBase64_utf16LE(const unsigned char* data, unsigned n) const;
    bool validateBase64(const char* text, unsigned n) const;

    // Base32, RFC 4648 section 6, padded, one line.
    static bool encodeBase32_noCrLf(const void* data, unsigned n, StringBuffer& out);
    // Appends the decoded bytes; a character outside the alphabet fails the
    // whole call with nothing appended (a wrong key is worse than none).
    static bool decodeBase32(const char* text, DataBuffer& out, LogBase& log);

    // Base58 with the Bitcoin alphabet.
    static bool encodeBase58(const void* data, unsigned n, StringBuffer& out, LogBase& log);
    static bool decodeBase58(const char* text, DataBuffer& out, LogBase& log);

    // ascii85 without delimiters or line breaks; decoding accepts "<~" and "~>".
    static bool encodeAscii85(const void* data, unsigned n, StringBuffer& out, LogBase& log);
    static bool decodeAscii85(const StringBuffer& text, DataBuffer& out, LogBase& log);

    // EDA: two bytes become three base-43 symbols.
    static bool encodeEda(const void* data, unsigned n, StringBuffer& out);
    static bool decodeEda(const char* text, unsigned n, DataBuffer& out);

    // ---- Quoted-printable (ContentCodingQp.cpp) ----
    // RFC 2045 quoted-printable with soft line breaks at the line length;
    // a '.' or "From " at a line start is escaped, as are blanks before a
    // line break or at the end. Nothing for an empty input.
    bool encodeQuotedPrintable(const void* data, unsigned n, StringBuffer& out) const;

    // The other quoted-printable forms and decoding (ContentCodingQpForms.cpp).
    // A new array (delete[]) of the same text; null for a null outLen, an
    // empty input or no memory.
    char* encodeQuotedPrintable(const void* data, unsigned n, unsigned* outLen) const;
    // The same text written to a sink in pieces; false when a write fails.
    bool encodeQpToOutput(const void* data, unsigned n, _lvOutput& out, _lvIoParams& io, LogBase& log) const;
    // Appends the decoded bytes; every line break comes out as CRLF and
    // invalid escapes are copied. False for a null or empty text or one that
    // begins with a NUL byte.
    bool decodeQuotedPrintable(const char* text, unsigned n, DataBuffer& out) const;
    // RFC 6376 section 2.11 (DKIM) quoted-printable.
    bool encodeDkimQuotedPrintable(const void* data, unsigned n, StringBuffer& out) const;
    static bool decodeDkimQuotedPrintable(const char* text, unsigned n, DataBuffer& out);

    // ---- RFC 2047 encoded words and RFC 2231 values (ContentCodingWords.cpp) ----
    void setQCommaToo(bool on) { m_qCommaToo = on; }
    void setQpEntityRefs(bool on) { m_qpEntityRefs = on; }
    // The Q text of one word, without its framing, in a new array (delete[]);
    // null for an empty input or no memory. The CommaToo form also escapes
    // ',' and ':'.
    char* Q_Encode(const void* data, unsigned n, unsigned* outLen) const;
    char* Q_EncodeCommaToo(const void* data, unsigned n, unsigned* outLen) const;
    // Decodes Q text (n of 0: up to the NUL) into a new array; null for an
    // empty text.
    static char* Q_Decode(const char* text, unsigned n, unsigned* outLen);
    // One framed word: "=?charset?Q?...?=" ("utf-8" for a null or empty
    // charset) or "=?charset?B?...?=" (nothing for a null or empty charset).
    bool qEncodeData2(const void* data, unsigned n, const char* charset, StringBuffer& out) const;
    bool bEncodeData2(const void* data, unsigned n, const char* charset, StringBuffer& out) const;
    // One Q or B word, B for the East Asian, Thai, Turkish and Arabic
    // charsets; input that already is a run of encoded words is kept.
    bool qbEncodeData(const void* data, unsigned n, const char* charset, StringBuffer& out) const;
    // A header value in code page codePage (0: UTF-8) as encoded words,
    // folded into several words separated by CRLF and a space when long.
    bool qEncodeForMimeField(const void* data, unsigned n, bool fold, int codePage, const char* charset,
                             StringBuffer& out) const;
    // The same with B words; a value that needs no encoding is kept.
    bool bEncodeForMimeField(const void* data, unsigned n, bool fold, int codePage, const char* charset,
                             StringBuffer& out, LogBase& log) const;
    // Appends the text with each encoded word replaced by its bytes; white
    // space between two words is dropped, a malformed word is kept as text.
    static bool QB_Decode(const StringBuffer& text, DataBuffer& out);
    // The same with each word's bytes converted to UTF-8; replaces the text.
    static bool QB_DecodeToUtf8(StringBuffer& text, LogBase& log);
    // An RFC 2231 value (charset'language'percent-encoded text, else text in
    // defaultCharset) appended to out in UTF-8; charsetOut gets the charset
    // named in the value.
    static bool decodeStarEncoded(const StringBuffer& value, const char* defaultCharset, StringBuffer& out,
                                  StringBuffer& charsetOut, LogBase& log);

    // ---- ITIDA canonical form ----
    // Every member name upper-cased and quoted, every value quoted, no
    // structure; out is emptied first. With "ItidaCanonFirstDoc" in the log's
    // UncommonOptions only the first element of a "documents" array is
    // written. False for a text that is not a JSON object.
    //
    // The text is read with the JSON parser, which sits above this folder:
    // the JSON folder registers the implementation when the library loads.
    // Without one the call fails with a logged reason.
    static bool canonicalizeItida(DataBuffer& json, DataBuffer& out, LogBase& log);
    typedef bool (*ItidaCanonicalizer)(DataBuffer& json, DataBuffer& out, LogBase& log);
    static void registerItidaCanonicalizer(ItidaCanonicalizer canonicalizer);

private:
    bool encodeBase64Lines(const unsigned char* p, unsigned n, StringBuffer& out, const char* lineBreak) const;

    unsigned m_lineLength;
    bool m_qCommaToo;     // Q words also escape ',' and ':'
    bool m_qpEntityRefs;  // quoted-printable "=00" + four hex digits + ';'
};

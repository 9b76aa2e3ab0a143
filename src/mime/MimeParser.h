// Raw MIME text as it stands, without building an entity: header fields
// found by name byte for byte, tag lists, the text after the header, and the
// DKIM (RFC 6376 section 3.4) canonical forms of header fields and bodies.
// A null text or name makes every operation return false, 0 or nothing.
#pragma once

class DataBuffer;
class ExtPtrArraySb;
class StringBuffer;

class MimeParser {
public:
    MimeParser() {}
    virtual ~MimeParser() {}

    // The value of the field starting at fieldText: after the ':' (and one
    // space), up to and including the line feed that ends the field; folds
    // and the final line end are kept.
    static void getFieldValue(const char* fieldText, StringBuffer& out);
    // The first field of that name anywhere in text.
    static bool getHeaderField(const char* text, const char* name, StringBuffer& out);
    // Field number index (from 0) of that name within the header.
    static bool getNthHeaderField(int index, const char* text, const char* name, StringBuffer& out);
    static int getHeaderFieldCount(const char* text, const char* name);
    // The whole field as written (name in its own case); the first match
    // when first is set, else the last.
    static bool getFullExactHeaderField(bool first, const char* text, const char* name, StringBuffer& out);
    // The header's field names joined by ':'; needs a CRLF CRLF in text.
    static bool getHeaderFieldNames(const char* text, StringBuffer& out);
    // One tag's value in a "tag=value; tag=value" list.
    static bool getSubField(const char* text, const char* name, StringBuffer& out);
    static bool getEntireAfterHeader(const char* text, unsigned n, DataBuffer& out);
    // One new StringBuffer per field (with its folded lines and line feed).
    static void splitHeaderFields(const char* text, ExtPtrArraySb& list);
    static void unfoldMimeHeader(StringBuffer& buffer);

    static void dkimNoFws(StringBuffer& buffer);
    // How many bytes to cut so the body ends with at most one CRLF.
    static bool dkimSimpleBodyCanon(const unsigned char* data, unsigned n, unsigned& count);
    // Appends the relaxed form of text[0, n) (zero bytes included).
    static bool dkimRelaxedBodyCanon(const char* text, unsigned n, DataBuffer& out);
    // One field (name, colon, value, line end) into its relaxed form.
    static bool dkimRelaxedHeaderCanon2(StringBuffer& field);
    static bool dkimRelaxedHeaderCanon(const char* header, StringBuffer& out);
};

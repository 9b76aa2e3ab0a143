// Rules shared by everything that writes request header lines or part
// headers: which names and values may reach the wire, how a form-data
// parameter is quoted, and the one UTF-8 to charset conversion of the
// request renderings.
#pragma once

class DataBuffer;
class LogBase;
class MimeHeader;
class StringBuffer;

class HttpFieldText {
public:
    virtual ~HttpFieldText() {}

    // A CR, LF or NUL would end the line early and let the rest pass as a
    // field or a request of its own; null reads as empty.
    static bool isSafeFieldText(const char* text);
    // A field name is a token of RFC 9110 section 5.6.2: never empty.
    static bool isSafeFieldName(const char* name);

    // Appends text as a quoted-string (RFC 9110 section 5.6.4), escaping
    // '"' and '\'. False, nothing appended, for a CR, LF or NUL.
    static bool appendQuoted(const char* text, unsigned n, StringBuffer& out);

    // A header block for the log: the values of credential fields
    // (Authorization and Proxy-Authorization after their scheme, Cookie
    // values, and fields named for tokens, secrets, keys, passwords or
    // signatures) become "***".
    static void maskForLog(const StringBuffer& block, StringBuffer& out);
    static bool isCredentialField(const char* name, unsigned n);

    // Puts a header into the form of HTTP lines: no encoded words, no
    // folding.
    static void setHttpMode(MimeHeader& header);

    // Appends UTF-8 bytes converted to the code page; 0 and 65001 copy.
    static bool utf8ToCodePage(const unsigned char* data, unsigned n, int codePage, DataBuffer& out, LogBase& log);
    // The code page of a charset name: UTF-8 for a null, empty or unknown
    // name.
    static int codePageOrUtf8(const char* charset);
};

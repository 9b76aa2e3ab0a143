// How a REST body becomes bytes: text by the charset its header names,
// compression by "Content-Encoding", transfer encoding by
// "Content-Transfer-Encoding", form-URL-encoded parameter lists, and the
// header text of a request or a part.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class MimeHeader;
class StringBuffer;
class XString;
class _lvIoParams;
class _lvParamSet;

struct RestOmitFields {
    bool contentLength = false;
    bool contentType = false;
    bool expect = false;
    bool transferEncoding = false;
    bool contentEncoding = false;
    bool contentTransferEncoding = false;
    void setAll(bool on) {
        contentLength = contentType = expect = transferEncoding = contentEncoding = contentTransferEncoding = on;
    }
};

class RestBodyCoding {
public:
    // The encoding an XML declaration at the start of text names, or empty.
    static void xmlDeclaredEncoding(const char* text, unsigned n, StringBuffer& out);
    // Appends the text in the charset the header's Content-Type calls for
    // (JSON: UTF-8; XML: its declaration); false when conversion fails.
    static bool textBodyToBinary(const MimeHeader& header, XString& text, DataBuffer& out, LogBase& log);
    // "gzip", "deflate" or empty, by the header's Content-Encoding.
    static void bodyCompression(const MimeHeader& header, StringBuffer& name, LogBase& log);
    // The body compressed and then transfer-encoded as the header says,
    // in place; false when a stage fails.
    static bool encodeBody(const MimeHeader& header, DataBuffer& body, _lvIoParams& p, LogBase& log);
    static bool compressBody(const MimeHeader& header, DataBuffer& body, _lvIoParams& p, LogBase& log);
    static bool transferEncodeBody(const MimeHeader& header, DataBuffer& body, LogBase& log);
    // name=value pairs joined by "&"; both sides escaped, in the charset of
    // the header's Content-Type; the marketplace hosts get RFC 3986 escapes.
    static void formUrlEncodedBody(const MimeHeader& header, const _lvParamSet& params, StringBuffer& out,
                                   LogBase& log);
    // The fields as "Name: value" CRLF lines: the usual leading fields
    // first, then the others in order, without those omit names and without
    // an empty Content-Disposition. False for a field with CR, LF or NUL.
    static bool writeHeaderFields(MimeHeader& header, const RestOmitFields& omit, bool folding, bool httpStyle,
                                  StringBuffer& out, LogBase& log);
    // The text of a header field for a log, credentials masked.
    static void logHeaderField(const char* name, unsigned nameLen, const StringBuffer& line, LogBase& log);
};

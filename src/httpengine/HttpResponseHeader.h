// The parsed header of one HTTP response: start line, status, announced
// Content-Length and fields. Every member takes the object's own lock.
#pragma once

#include <cstdint>

#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "mime/MimeHeader.h"

class DataBuffer;
class ExtPtrArray;
class LogBase;

class HttpResponseHeader : public LumvekCritSec {
public:
    // The header block is capped: no server needs more, and nothing past it
    // is buffered or parsed.
    static constexpr unsigned kMaxHeaderBlock = 64 * 1024;

    HttpResponseHeader();
    ~HttpResponseHeader() override;

    // False for a null, oversized or malformed block (or a Content-Length
    // that is not one non-negative 63-bit number); the header is then empty.
    bool setRhFromStr(const char* text, LogBase& log);
    bool setRhFromDb(const DataBuffer& bytes, LogBase& log);
    // A header kept by the web cache: status 200 "200 OK", no start line.
    bool setRhFromCachedResponseHeader(const char* text, LogBase& log);
    void clearResponseHeader();
    // Called under the lock of the result that owns this header.
    void copyFrom(HttpResponseHeader& other);

    void getFullHeader(StringBuffer& out, int codePage, LogBase& log);
    void getHeader(StringBuffer& out, int codePage, LogBase& log);
    void getHeaderUtf8(StringBuffer& out, LogBase& log) { getHeader(out, 65001, log); }
    void getStatusText(StringBuffer& out);
    void getFirstFullLine(StringBuffer& out);
    int get_StatusCode();
    int64_t get_ContentLength();
    bool get_HasContentLength();

    bool getHeaderFieldUtf8(const char* name, StringBuffer& out);
    bool hasHeaderField(const char* name);
    bool hasFieldWithValueIgnoreCaseUtf8(const char* name, const char* value);
    bool hasHeaderMatchingUtf8(const char* name, const char* pattern);
    bool getHeaderSubFieldUtf8(const char* name, const char* param, StringBuffer& out);
    void getCharset(StringBuffer& out);
    int get_NumHeaderFields();
    bool GetHeaderName(int index, StringBuffer& out);
    bool GetHeaderValue(int index, StringBuffer& out);
    // One new cookie per Set-Cookie / Set-Cookie2 field, appended to out.
    void getCookies(ExtPtrArray& out, const char* defaultDomain, LogBase& log);

    bool hasNtlmAuthenticate();
    bool hasNegotiateAuthenticate();
    bool getNtlmChallenge(StringBuffer& out);
    bool getBestProxyAuthMethod(StringBuffer& out, LogBase& log);

    StringBuffer m_statusText;
    StringBuffer m_statusLine;
    MimeHeader m_fields;
    int m_statusCode = 0;
    int64_t m_contentLength = 0;
    bool m_hasContentLength = false;

private:
    bool parseBlock(const char* text, unsigned n, LogBase& log);
    bool readContentLength(LogBase& log);
    void loadFields(const char* text, unsigned n, LogBase& log);
};

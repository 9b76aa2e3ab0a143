#include "httpengine/HttpResponseHeader.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "httpengine/Cookie.h"
#include "httpengine/HttpFieldText.h"
#include "mime/MimeField.h"
#include "text/EncodingConvert.h"

namespace {

const char* findLineEnd(const char* p, const char* end) {
    while (p < end && *p != '\r' && *p != '\n') ++p;
    return p;
}

// The length of the header block: up to its blank line, or all of it.
unsigned headerBlockLength(const char* text, unsigned n) {
    for (unsigned i = 0; i + 1 < n; ++i) {
        if (text[i] != '\n') continue;
        if (text[i + 1] == '\n') return i + 1;
        if (i + 2 < n && text[i + 1] == '\r' && text[i + 2] == '\n') return i + 1;
    }
    return n;
}

// One Content-Length value (RFC 9110 section 8.6): digits, or a list of
// identical digit runs, within 63 bits. -1 for anything else.
int64_t parseContentLength(const StringBuffer& value) {
    int64_t result = -1;
    const char* p = value.getString();
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p < '0' || *p > '9') return -1;
        int64_t v = 0;
        while (*p >= '0' && *p <= '9') {
            if (v > (INT64_MAX - (*p - '0')) / 10) return -1;
            v = v * 10 + (*p++ - '0');
        }
        while (*p == ' ' || *p == '\t') ++p;
        if (result >= 0 && v != result) return -1;
        result = v;
        if (*p == '\0') return result;
        if (*p++ != ',') return -1;
    }
}

}  // namespace

HttpResponseHeader::HttpResponseHeader() { HttpFieldText::setHttpMode(m_fields); }

HttpResponseHeader::~HttpResponseHeader() {}

void HttpResponseHeader::clearResponseHeader() {
    CritSecExitor lock(this);
    m_fields.clear();
    m_statusText.clear();
    m_statusLine.clear();
    m_statusCode = 0;
    m_contentLength = 0;
    m_hasContentLength = false;
}

bool HttpResponseHeader::setRhFromStr(const char* text, LogBase& log) {
    CritSecExitor lock(this);
    clearResponseHeader();
    if (!text) return false;
    if (!parseBlock(text, (unsigned)strnlen(text, kMaxHeaderBlock + 1), log)) {
        clearResponseHeader();
        return false;
    }
    return true;
}

bool HttpResponseHeader::setRhFromDb(const DataBuffer& bytes, LogBase& log) {
    CritSecExitor lock(this);
    clearResponseHeader();
    const char* text = (const char*)bytes.getData2();
    const unsigned n = bytes.getSize();
    // Bytes after a NUL are not header text.
    if (!text || !parseBlock(text, (unsigned)strnlen(text, n), log)) {
        clearResponseHeader();
        return false;
    }
    return true;
}

bool HttpResponseHeader::parseBlock(const char* text, unsigned n, LogBase& log) {
    n = headerBlockLength(text, n);
    if (n > kMaxHeaderBlock) {
        log.LogError("HTTP response header is too large.");
        log.LogDataUint32("maxHeaderSize", kMaxHeaderBlock);
        return false;
    }
    const char* end = text + n;
    if (n < 4 || strncmp(text, "HTTP", 4) != 0) {
        log.LogError("Expected HTTP response start line to begin with \"HTTP\"");
        return false;
    }
    // Everything about the start line stays inside it.
    const char* lineEnd = findLineEnd(text, end);
    if (lineEnd == end) {
        log.LogError("HTTP response header invalid (2)");
        return false;
    }
    m_statusLine.appendN(text, (unsigned)(lineEnd - text));
    const char* sp = (const char*)memchr(text, ' ', (size_t)(lineEnd - text));
    if (!sp) return false;
    const char* p = sp + 1;
    while (p < lineEnd && (*p == ' ' || *p == '\t')) ++p;
    bool negative = false;
    if (p < lineEnd && (*p == '-' || *p == '+')) negative = *p++ == '-';
    if (p == lineEnd || *p < '0' || *p > '9') {
        log.LogError("No valid integer status code found in HTTP response.");
        return false;
    }
    long long code = 0;
    while (p < lineEnd && *p >= '0' && *p <= '9') {
        if (code < 1000000000) code = code * 10 + (*p - '0');
        ++p;
    }
    m_statusCode = (int)(negative ? -code : code);
    if (p < lineEnd && *p != ' ') {
        log.LogError("HTTP response header invalid (1)");
        return false;
    }
    m_statusText.appendN(p, (unsigned)(lineEnd - p));
    m_statusText.trim2();
    const char* fields = lineEnd;
    while (fields < end && (*fields == ' ' || *fields == '\t' || *fields == '\r' || *fields == '\n')) ++fields;
    loadFields(fields, (unsigned)(end - fields), log);
    return readContentLength(log);
}

void HttpResponseHeader::loadFields(const char* text, unsigned n, LogBase& log) {
    StringBuffer block;
    block.appendN(text, n);
    // The block ends here: the field parser must not look past it.
    block.append(block.containsChar('\r') ? "\r\n\r\n" : "\n\n");
    StringBuffer noClue;
    m_fields.loadMimeHeaderText(block.getString(), block.getSize(), nullptr, 65001, noClue, log);
    // No token has bytes above 0x7F, and a name may come back to look its
    // field up only in the form a caller's string holds: one that is not
    // UTF-8 is read as ISO-8859-1, and a leading byte order mark (which the
    // strings drop) goes.
    for (int i = 0; i < m_fields.getNumFields(); ++i) {
        MimeField* f = m_fields.getMimeField(i);
        if (!f) continue;
        StringBuffer& name = f->m_mfName;
        if (!name.isValidUtf8()) {
            EncodingConvert conv;
            DataBuffer utf8;
            LogNull quiet;
            if (!conv.EncConvert(28591, 65001, (const unsigned char*)name.getString(), name.getSize(), utf8, quiet))
                continue;
            name.clear();
            name.appendN((const char*)utf8.getData2(), utf8.getSize());
        }
        while (name.beginsWith("\xEF\xBB\xBF")) name.removeChunk(0, 3);
    }
}

bool HttpResponseHeader::readContentLength(LogBase& log) {
    m_hasContentLength = false;
    m_contentLength = 0;
    for (int i = 0; i < m_fields.getNumFields(); ++i) {
        MimeField* f = m_fields.getMimeField(i);
        if (!f || !f->nameEquals("Content-Length")) continue;
        const int64_t v = parseContentLength(f->m_value);
        if (v < 0 || (m_hasContentLength && v != m_contentLength)) {
            log.LogError("Invalid Content-Length in HTTP response header.");
            log.LogDataSb("contentLength", f->m_value);
            return false;
        }
        m_hasContentLength = true;
        m_contentLength = v;
    }
    return true;
}

bool HttpResponseHeader::setRhFromCachedResponseHeader(const char* text, LogBase& log) {
    CritSecExitor lock(this);
    clearResponseHeader();
    if (!text) return false;
    m_statusCode = 200;
    m_statusText.setString("200 OK");
    const unsigned n = (unsigned)strnlen(text, kMaxHeaderBlock + 1);
    if (n > kMaxHeaderBlock) {
        log.LogError("HTTP response header is too large.");
        return true;
    }
    loadFields(text, n, log);
    // A cached header was checked when it was received.
    if (!readContentLength(log)) m_hasContentLength = false;
    return true;
}

void HttpResponseHeader::copyFrom(HttpResponseHeader& other) {
    m_statusText.setString(other.m_statusText);
    m_statusLine.setString(other.m_statusLine);
    LogNull log;
    m_fields.copyMimeHeaderFrom(other.m_fields, log);
    HttpFieldText::setHttpMode(m_fields);
    m_statusCode = other.m_statusCode;
    m_contentLength = other.m_contentLength;
    m_hasContentLength = other.m_hasContentLength;
}

void HttpResponseHeader::getFullHeader(StringBuffer& out, int codePage, LogBase& log) {
    CritSecExitor lock(this);
    out.setString(m_statusLine);
    out.append("\r\n");
    m_fields.getMimeHeader(out, nullptr, codePage, false, log);
}

void HttpResponseHeader::getHeader(StringBuffer& out, int codePage, LogBase& log) {
    CritSecExitor lock(this);
    m_fields.getMimeHeader(out, nullptr, codePage, false, log);
}

void HttpResponseHeader::getStatusText(StringBuffer& out) {
    CritSecExitor lock(this);
    out.append(m_statusText);
}

void HttpResponseHeader::getFirstFullLine(StringBuffer& out) {
    CritSecExitor lock(this);
    out.append(m_statusLine);
}

int HttpResponseHeader::get_StatusCode() {
    CritSecExitor lock(this);
    return m_statusCode;
}

int64_t HttpResponseHeader::get_ContentLength() {
    CritSecExitor lock(this);
    return m_contentLength;
}

bool HttpResponseHeader::get_HasContentLength() {
    CritSecExitor lock(this);
    return m_hasContentLength;
}

bool HttpResponseHeader::getHeaderFieldUtf8(const char* name, StringBuffer& out) {
    CritSecExitor lock(this);
    return m_fields.getMimeFieldUtf8(name, out);
}

bool HttpResponseHeader::hasHeaderField(const char* name) {
    CritSecExitor lock(this);
    return m_fields.hasField(name);
}

bool HttpResponseHeader::hasFieldWithValueIgnoreCaseUtf8(const char* name, const char* value) {
    CritSecExitor lock(this);
    return m_fields.hasFieldWithValueIgnoreCaseUtf8(name, value);
}

bool HttpResponseHeader::hasHeaderMatchingUtf8(const char* name, const char* pattern) {
    CritSecExitor lock(this);
    LogNull log;
    return m_fields.hasHeaderMatchingUtf8(name, pattern, true, log);
}

bool HttpResponseHeader::getHeaderSubFieldUtf8(const char* name, const char* param, StringBuffer& out) {
    CritSecExitor lock(this);
    StringBuffer value;
    const bool found = m_fields.getSubFieldUtf8(name, param, value);
    out.append(value);
    return found;
}

void HttpResponseHeader::getCharset(StringBuffer& out) {
    CritSecExitor lock(this);
    out.clear();
    m_fields.getSubFieldUtf8("Content-Type", "charset", out);
}

int HttpResponseHeader::get_NumHeaderFields() {
    CritSecExitor lock(this);
    return m_fields.getNumFields();
}

bool HttpResponseHeader::GetHeaderName(int index, StringBuffer& out) {
    CritSecExitor lock(this);
    return m_fields.getFieldNameUtf8(index, out);
}

bool HttpResponseHeader::GetHeaderValue(int index, StringBuffer& out) {
    CritSecExitor lock(this);
    return m_fields.getFieldValueUtf8(index, out);
}

void HttpResponseHeader::getCookies(ExtPtrArray& out, const char* defaultDomain, LogBase& log) {
    CritSecExitor lock(this);
    _lvCookie::getCookies(m_fields, out, defaultDomain, log);
}

bool HttpResponseHeader::hasNtlmAuthenticate() {
    CritSecExitor lock(this);
    return m_fields.hasFieldWithValueIgnoreCaseUtf8("WWW-Authenticate", "NTLM");
}

bool HttpResponseHeader::hasNegotiateAuthenticate() {
    CritSecExitor lock(this);
    return m_fields.hasFieldWithValueIgnoreCaseUtf8("WWW-Authenticate", "Negotiate");
}

bool HttpResponseHeader::getNtlmChallenge(StringBuffer& out) {
    CritSecExitor lock(this);
    out.clear();
    return m_fields.getMimeFieldStartingWith("WWW-Authenticate", "NTLM ", out);
}

bool HttpResponseHeader::getBestProxyAuthMethod(StringBuffer& out, LogBase&) {
    CritSecExitor lock(this);
    out.clear();
    StringBuffer first;
    if (!m_fields.getMimeFieldUtf8("Proxy-Authenticate", first)) return false;
    if (first.equalsIgnoreCase("Negotiate") || first.equalsIgnoreCase("Kerberos")) {
        if (m_fields.hasFieldWithValueIgnoreCaseUtf8("Proxy-Authenticate", "NTLM"))
            out.append("NTLM");
        else if (m_fields.hasFieldWithValueIgnoreCaseUtf8("Proxy-Authenticate", "Basic"))
            out.append("Basic");
        else
            out.append(first);
        return true;
    }
    out.append(first);
    return true;
}

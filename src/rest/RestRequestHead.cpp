// The REST request head: path and query parameters, header fields, the start
// line, the header text in its fixed order, and sending the head.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "httpengine/HttpFieldText.h"
#include "mime/MimeField.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvDateParser.h"
#include "rest/ClsAuthAws.h"
#include "rest/ClsRest.h"
#include "rest/RestBodyCoding.h"
#include "text/lvUrlEncode.h"
#include "util/ClsStringBuilder.h"

namespace {

// A Host value with this word gets no encoded words: that storage service
// takes raw UTF-8 in its argument fields.
constexpr const char* kPlainHeaderHostWord = "dropboxapi.com";

// Query names whose values are secrets besides those HttpFieldText knows:
// shared access signatures carry theirs in "sig".
bool isSecretQueryName(const char* name, unsigned n) {
    if (n == 3 && strncasecmp(name, "sig", 3) == 0) return true;
    if (n >= 10 && strncasecmp(name, "credential", 10) == 0) return true;
    return HttpFieldText::isCredentialField(name, n);
}

// The path an AWS signer expects on the wire: for S3 only spaces are
// encoded; other services take the path (up to "?") with every byte outside
// the unreserved set, "/" and "%" percent-encoded.
void appendAwsPath(const StringBuffer& path, bool s3, StringBuffer& out, LogBase& log) {
    const char* s = path.getString();
    if (s3) {
        if (!std::strchr(s, ' ')) {
            out.append(path);
            return;
        }
        log.LogInfo("Replacing SPACE chars in URI path with %20");
        StringBuffer encoded(s);
        encoded.replaceAllOccurances(" ", "%20");
        out.append(encoded);
        return;
    }
    const char* q = std::strchr(s, '?');
    const char* end = q ? q : s + path.getSize();
    static const char kHex[] = "0123456789ABCDEF";
    // Stops at the "?" because the query was already encoded by addQueryParams and a second pass
    // would damage it.
    for (const char* p = s; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        // "%" is kept so that a path already encoded, such as "/a%20b", is not turned into
        // "/a%2520b". The test of c comes first because strchr also finds the terminating zero of
        // its list and would let a NUL byte through.
        if (alnum || (c && std::strchr("-._~/%", c))) {
            out.appendChar(static_cast<char>(c));
        } else {
            out.appendChar('%');
            // The high and low four bits each pick a hex digit: a space is 0x20 and gives "%20",
            // and the UTF-8 bytes C3 A9 give "%C3%A9". c is unsigned so that bytes above 127 do
            // not give a negative index.
            out.appendChar(kHex[c >> 4]);
            out.appendChar(kHex[c & 15]);
        }
    }
    if (q) out.append(q);
}

// The start line for the log, with secret query values as "***".
void maskStartLine(const StringBuffer& line, StringBuffer& out) {
    const char* s = line.getString();
    const char* q = std::strchr(s, '?');
    if (!q) {
        out.append(line);
        return;
    }
    out.appendN(s, static_cast<unsigned>(q - s));
    const char* p = q;
    while (*p && *p != ' ' && *p != '\r') {
        out.appendChar(*p++);  // '?' or '&'
        const char* nameStart = p;
        while (*p && *p != '=' && *p != '&' && *p != ' ' && *p != '\r') ++p;
        out.appendN(nameStart, static_cast<unsigned>(p - nameStart));
        // A name without "=" has no value to hide. The scan has stopped at "&", a space, a CR or
        // the end, and the loop condition deals with each of these.
        if (*p != '=') continue;
        // Must come before p moves past the "=", because the length of the name is measured from
        // p.
        const bool secret = isSecretQueryName(nameStart, static_cast<unsigned>(p - nameStart));
        out.appendChar(*p++);
        const char* valueStart = p;
        while (*p && *p != '&' && *p != ' ' && *p != '\r') ++p;
        if (secret)
            out.append("***");
        else
            out.appendN(valueStart, static_cast<unsigned>(p - valueStart));
    }
    // Adds what follows the query, such as " HTTP/1.1". For a bare path nothing is left.
    out.append(p);
}

// All the header setters in this class go through this test. A line end inside a value would close
// the field and let the rest be read as another field. On failure only the name is logged, because
// the value may be a credential.
bool checkFieldText(const char* name, const char* value, LogBase& log) {
    if (HttpFieldText::isSafeFieldName(name) && HttpFieldText::isSafeFieldText(value)) return true;
    log.LogError("A header field name or value has a CR, LF or NUL, or the name is not a token.");
    log.LogData("fieldName", name);
    return false;
}

}  // namespace

// ---- Properties ----

void ClsRest::get_Host(XString& out) {
    CritSecExitor cs(this);
    StringBuffer v;
    m_requestHeader.getMimeFieldUtf8("Host", v);
    out.setFromUtf8(v.getString());
}

void ClsRest::put_Host(XString& host) {
    CritSecExitor cs(this);
    LogNull quiet;
    // An empty host removes the field. A value that fails the check leaves the old one in place,
    // and as the log is a LogNull and the property returns nothing, the caller can tell only by
    // reading it back.
    setHeaderField("Host", host.getUtf8(), quiet);
}

void ClsRest::get_LastRequestStartLine(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_lastRequestStartLine.getString());
}

void ClsRest::get_LastRequestHeader(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_lastRequestHeader.getString());
}

// ---- Header fields ----

bool ClsRest::AddHeader(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddHeader");
    StringBuffer v;
    v.append(value.getUtf8());
    // The placeholder is replaced at this call, not when the request is sent, so a request sent
    // much later carries an old time. Name and value must match in exact case.
    if (std::strcmp(name.getUtf8(), "x-ms-date") == 0 && v.equals("NOW")) {
        v.clear();
        _lvDateParser::generateCurrentGmtDateRFC822(v, m_log);
        // HTTP dates name the zone as "GMT", while the generated text ends in the numeric offset.
        v.replaceAllOccurances("+0000", "GMT");
    }
    // With a part selected, the part's header is the one edited.
    const bool ok = checkFieldText(name.getUtf8(), v.getString(), m_log);
    if (ok) getSelectedMimeHeader().replaceMimeFieldUtf8(name.getUtf8(), v.getString(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsRest::RemoveHeader(XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveHeader");
    // Removing a field that is not there also counts as success. As in AddHeader, a selected
    // part's header is the one changed.
    getSelectedMimeHeader().removeMimeField(name.getUtf8(), true);
    logSuccessFailure(true);
    return true;
}

bool ClsRest::ClearAllHeaders() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ClearAllHeaders");
    getSelectedMimeHeader().clear();
    logSuccessFailure(true);
    return true;
}

// Unlike AddHeader, this ignores the part selector and edits the request's own header, so internal
// callers are not affected by what the user has selected.
bool ClsRest::addHeader(const char* name, const char* value, bool allowDuplicate, LogBase& log) {
    CritSecExitor cs(this);
    if (!checkFieldText(name, value, log)) return false;
    if (allowDuplicate)
        m_requestHeader.addMimeField(name, value, false, log);
    else
        m_requestHeader.replaceMimeFieldUtf8(name, value, log);
    return true;
}

bool ClsRest::getHeaderField(const char* name, StringBuffer& out, LogBase& log) {
    (void)log;
    CritSecExitor cs(this);
    return m_requestHeader.getMimeFieldUtf8(name, out);
}

bool ClsRest::setHeaderField(const char* name, const char* value, LogBase& log) {
    CritSecExitor cs(this);
    // A null or empty value is the way to remove a field, so no check of the text is needed and
    // the call succeeds.
    if (!value || !*value) {
        m_requestHeader.removeMimeField(name, true);
        return true;
    }
    if (!checkFieldText(name, value, log)) return false;
    m_requestHeader.replaceMimeFieldUtf8(name, value, log);
    return true;
}

// True means the caller should wait for the server's interim answer before the body. The value is
// compared without regard to case or outer blanks. Another value is logged and gives false, but
// the field itself stays in the header.
bool ClsRest::requestHasExpect(LogBase& log) {
    StringBuffer v;
    if (!m_requestHeader.getMimeFieldUtf8("Expect", v)) return false;
    v.toLowerCase();
    v.trim2();
    if (v.equals("100-continue")) return true;
    log.LogError("Unusual Expect header.");
    log.LogDataSb("expectHeaderValue", v);
    return false;
}

// ---- Path and query parameters ----

bool ClsRest::AddPathParam(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPathParam");
    const bool ok = m_pathParams.addParam(name.getUtf8(), value.getUtf8(), false);
    logSuccessFailure(ok);
    return ok;
}

bool ClsRest::ClearAllPathParams() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ClearAllPathParams");
    m_pathParams.clearAllParams();
    logSuccessFailure(true);
    return true;
}

// Replaces each name wherever it occurs in the path, in the order of the list. With "{id}" set to
// "a/b", "/users/{id}" becomes "/users/a%2Fb". A later name also matches text put in by an earlier
// one: with "A" as "B1" and then "B" as "2", "/A" becomes "/B1" and then "/21", so names need
// distinct marks such as braces.
void ClsRest::applyPathParams(StringBuffer& path) {
    StringBuffer name, value;
    for (int i = 0; i < m_pathParams.getNumParams(); ++i) {
        name.clear();
        value.clear();
        if (!m_pathParams.getParamByIndex(i, name, value) || name.getSize() == 0) continue;
        // A value is one segment: its "/", "?" and "#" must not make more.
        StringBuffer encoded;
        _lvUrlEncode::urlEncodeOAuth1(reinterpret_cast<const unsigned char*>(value.getString()), value.getSize(),
                                      encoded);
        path.replaceAllOccurances(name.getString(), encoded.getString());
    }
}

bool ClsRest::AddQueryParam(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddQueryParam");
    // One value per name is the default here, and the option lifts that. AddQueryParams has the
    // opposite default.
    const bool dup = m_log.m_uncommonOptions.containsSubstringNoCase("AllowDuplicateQueryParams");
    const bool ok = addQueryParam(name.getUtf8(), value.getUtf8(), dup, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsRest::AddQueryParamSb(XString& name, ClsStringBuilder& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddQueryParamSb");
    const bool dup = m_log.m_uncommonOptions.containsSubstringNoCase("AllowDuplicateQueryParams");
    bool ok;
    {
        // The value is locked only while it is read, inside the lock of this object.
        CritSecExitor sb(&value);
        ok = addQueryParam(name.getUtf8(), value.m_str.getUtf8(), dup, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsRest::addQueryParam(const char* name, const char* value, bool allowDuplicate, LogBase& log) {
    (void)log;
    // The public methods already hold this lock when they call here, so it has to allow the same
    // thread to enter again.
    CritSecExitor cs(this);
    return m_queryParams.addParam(name, value ? value : "", allowDuplicate);
}

bool ClsRest::AddQueryParams(XString& queryString) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddQueryParams");
    const char* s = queryString.getUtf8();
    m_log.LogData("queryString", s);
    // A ready-made query string may repeat a name on purpose: "a=1&a=2" keeps both values unless
    // the option forbids it.
    const bool dup = !m_log.m_uncommonOptions.containsSubstringNoCase("NoDuplicateQueryParams");
    // Pieces end at an "&" outside double quotes and not after a backslash.
    bool inQuotes = false;
    const char* start = s;
    for (const char* p = s;; ++p) {
        if (*p == '"' && (p == s || p[-1] != '\\')) inQuotes = !inQuotes;
        // Goes on to the next character unless this is the end or a separating "&". In a=1&b="x&y"
        // the second "&" is inside quotes, so there are two pieces and the quotes stay in the
        // value. With an unclosed quote the rest of the string is one piece.
        if (*p && (*p != '&' || inQuotes || (p > s && p[-1] == '\\'))) continue;
        StringBuffer piece;
        piece.appendN(start, static_cast<unsigned>(p - start));
        StringBuffer name;
        // Only the first "=" divides the piece: "a=b=c" gives the name "a" and the value "b=c".
        const char* eq = std::strchr(piece.getString(), '=');
        if (eq) {
            name.appendN(piece.getString(), static_cast<unsigned>(eq - piece.getString()));
            DataBuffer decoded;
            // The value is stored decoded because addQueryParams encodes it when the request is
            // sent. Kept as given, "a%20b" would go out as "a%2520b".
            _lvUrlEncode::urlDecode(eq + 1, decoded);
            StringBuffer value;
            value.appendN(reinterpret_cast<const char*>(decoded.getData2()), decoded.getSize());
            m_log.LogDataSb("name", name);
            m_log.LogDataSb("value", value);
            addQueryParam(name.getString(), value.getString(), dup, m_log);
        } else {
            m_log.LogDataSb("name", piece);
            m_log.LogData("value", "<empty>");
            // A bare "flag" is stored with an empty value and goes out as "flag=". Two "&" in a
            // row give an empty name, which addQueryParams leaves out.
            addQueryParam(piece.getString(), "", dup, m_log);
        }
        // The end is tested after the piece is stored, since the last piece has no "&" behind it.
        if (!*p) break;
        start = p + 1;
    }
    logSuccessFailure(true);
    return true;
}

bool ClsRest::RemoveQueryParam(XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveQueryParam");
    m_queryParams.removeParam(name.getUtf8(), true);
    logSuccessFailure(true);
    return true;
}

bool ClsRest::ClearAllQueryParams() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ClearAllQueryParams");
    m_queryParams.clearAllParams();
    logSuccessFailure(true);
    return true;
}

// Appends the stored parameters in their order to a path that may already have a query. "/a" grows
// to "/a?n=v" and "/a?x=1" to "/a?x=1&n=v". The stored list is not changed, so a resend starts
// from the same values.
void ClsRest::addQueryParams(StringBuffer& path, LogBase& log) {
    (void)log;
    if (m_queryParams.getNumParams() == 0) return;
    if (!path.containsChar('?')) path.appendChar('?');
    // Right after a bare "?" the first parameter needs no "&"; after an existing query it does.
    bool separator = !path.endsWith("?");
    StringBuffer name, value;
    for (int i = 0; i < m_queryParams.getNumParams(); ++i) {
        name.clear();
        value.clear();
        if (!m_queryParams.getParamByIndex(i, name, value) || name.getSize() == 0) continue;
        if (separator) path.appendChar('&');
        // Names are encoded like values: a name with "&", "=" or "#" must
        // not make another parameter.
        _lvUrlEncode::urlEncodeOAuth1(reinterpret_cast<const unsigned char*>(name.getString()), name.getSize(), path);
        path.appendChar('=');
        _lvUrlEncode::urlEncodeOAuth1(reinterpret_cast<const unsigned char*>(value.getString()), value.getSize(), path);
        // Set only once a parameter has been written, so a skipped entry does not leave a stray
        // "&".
        separator = true;
    }
}

// ---- The head ----

bool ClsRest::constructStartLine(const char* verb, const StringBuffer& path, StringBuffer& out, LogBase& log) {
    if (!m_connection && !m_debugMode) return false;
    LogContextExitor ctx(log, "constructStartLine");
    if (log.m_verboseLogging) {
        StringBuffer masked;
        maskStartLine(path, masked);
        log.LogDataSb("uriPath", masked);
    }
    // A line end in the verb or path would start a request of its own.
    if (!HttpFieldText::isSafeFieldText(verb) || !HttpFieldText::isSafeFieldText(path.getString()) ||
        std::strchr(verb, ' ')) {
        log.LogError("The verb or path has a CR, LF or NUL, or the verb a space.");
        return false;
    }
    out.clear();
    out.append(verb);
    out.appendChar(' ');
    if (!m_debugMode && m_viaHttpProxy && m_connection && !m_connection->isTls()) {
        out.append("http://");
        // The origin, as the Host field names it (the connection is the
        // proxy's).
        StringBuffer host;
        if (!setHostHeaderIfNeeded(host, log)) return false;
        out.append(host);
        if (!path.beginsWith("/")) out.appendChar('/');
    }
    // The signature covers the path, so the encoding on the wire has to agree with the one the
    // signer used. A difference of one byte makes the service refuse the request.
    if (m_authAws) {
        XString service;
        m_authAws->get_ServiceName(service);
        appendAwsPath(path, service.equalsIgnoreCaseUtf8("s3"), out, log);
    } else {
        out.append(path);
    }
    out.append(" HTTP/1.1\r\n");
    return true;
}

bool ClsRest::constructRequestHeader(StringBuffer& out, LogBase& log) {
    StringBuffer host;
    m_requestHeader.getMimeFieldUtf8("Host", host);
    // A Host with the plain word forces this style even when m_allowHeaderQB is on.
    // partHeadersHttpStyle applies the same test, and the two must agree, or the parts would be
    // encoded differently from the request header.
    const bool httpStyle = !m_allowHeaderQB || host.containsSubstring(kPlainHeaderHostWord);
    return RestBodyCoding::writeHeaderFields(m_requestHeader, m_omit, m_allowHeaderFolding, httpStyle, out, log);
}

bool ClsRest::partHeadersHttpStyle() {
    StringBuffer host;
    m_requestHeader.getMimeFieldUtf8("Host", host);
    return !m_allowHeaderQB || host.containsSubstring(kPlainHeaderHostWord);
}

void ClsRest::logMaskedPath(const char* tag, const StringBuffer& path, LogBase& log) {
    StringBuffer masked;
    maskStartLine(path, masked);
    log.LogDataSb(tag, masked);
}

// Splits the head at the first line end because secrets sit in two forms: as query values in the
// start line and as field values below it. Each half gets its own masking. Text without a line end
// is treated as a start line alone.
void ClsRest::logHeadForDebug(const char* tag, const StringBuffer& head, LogBase& log) {
    const char* s = head.getString();
    const char* eol = std::strstr(s, "\r\n");
    StringBuffer startLine, fields, masked;
    startLine.appendN(s, eol ? static_cast<unsigned>(eol - s) : head.getSize());
    maskStartLine(startLine, masked);
    if (eol) {
        // The copy starts with the line end itself, which keeps the start line and the first field
        // apart in the log.
        fields.append(eol);
        HttpFieldText::maskForLog(fields, masked);
    }
    log.LogBracketed(tag, masked.getString());
}

// Connects, completes the path and the header fields, and sends the head in one piece; the caller
// sends the body afterwards. The order matters, since each step uses what the earlier ones put in
// place. A false return means that no body may follow.
bool ClsRest::sendReqHeader2(const char* verb, const char* path, const char* bodyDigest, SocketParams& sp,
                             int64_t contentLength, bool resetProgress, LogBase& log) {
    LogContextExitor ctx(log, "sendReqHeader2");
    if (log.m_verboseLogging) {
        StringBuffer given, masked;
        given.append(path);
        maskStartLine(given, masked);
        log.LogDataSb("uriPath", masked);
    }
    // Comes first because constructStartLine asks the connection whether it uses TLS.
    if (!checkEstablishConnection(sp, log)) {
        log.LogError("Unable to establish connection.");
        logSuccessFailure2(false, log);
        return false;
    }
    if (!m_connection && !m_debugMode) {
        log.LogError("No socket connection object.");
        return false;
    }
    StringBuffer pathCopy;
    pathCopy.append(path);
    // With OAuth1 in the query, this has to run before addQueryParams copies the parameters into
    // the path. An Authorization field left from an earlier request is removed so that the two
    // forms are not both sent.
    if (m_authOAuth1 && m_oauth1UseQueryParams) {
        m_requestHeader.removeMimeField("Authorization", true);
        if (!addOAuth1HeaderOrParams(verb, path, log)) {
            log.LogError("Unable to add OAuth1 header.");
            return false;
        }
    }
    StringBuffer contentType;
    m_requestHeader.getMimeFieldUtf8("Content-Type", contentType);
    contentType.toLowerCase();
    contentType.trim2();
    // For a form request the parameters are kept out of the path, whichever method sends it. The
    // test looks for the type within the value, so a trailing "; charset=utf-8" does not matter.
    if (!contentType.containsSubstring("application/x-www-form-urlencoded")) addQueryParams(pathCopy, log);

    StringBuffer startLine;
    if (!constructStartLine(verb, pathCopy, startLine, log)) return false;
    m_lastRequestStartLine.setString(startLine);
    // Emptied until the new header is complete. If the Host or authorization step fails, the
    // properties show the new start line with an empty header and not the header of the request
    // before.
    m_lastRequestHeader.clear();
    StringBuffer host;
    if (!setHostHeaderIfNeeded(host, log)) {
        log.LogError("Unable to set Host header.");
        return false;
    }
    // Runs after the Host field is set, because signatures can cover it, and before
    // constructRequestHeader, because that writes m_requestHeader as it stands and would miss a
    // field set later. It gets both the path as given and the one with the query.
    if (!applyAuthorization(verb, path, pathCopy, bodyDigest, contentLength, log)) return false;
    StringBuffer header;
    if (!constructRequestHeader(header, log)) return false;
    m_lastRequestHeader.setString(header);

    ProgressMonitor* pm = sp.m_progressMonitor;
    // The total is everything to be sent, with 2 for the blank line: a body of 1000, a start line
    // of 30 and fields of 168 give 1200. A full request that counts its response instead skips
    // this, and the reader sets the total from the response length.
    if (resetProgress && pm && (!m_fullRequestInProgress || m_percentDoneOnSend))
        pm->progressReset(contentLength + startLine.getSize() + header.getSize() + 2, log);

    StringBuffer head;
    head.append(startLine);
    head.append(header);
    head.append("\r\n");
    // Collects the head as sent, credentials included, so write it to the log only through
    // logHeadForDebug.
    m_requestLogText.append(head);
    if (log.m_verboseLogging) logHeadForDebug("requestHeader", head, log);
    // Debug mode stops here: the head is kept in m_debugRequest and the network is not touched.
    if (m_debugMode) return m_debugRequest.append(head.getString(), head.getSize());
    if (!m_connection->s2_sendFewBytes(reinterpret_cast<const unsigned char*>(head.getString()), head.getSize(),
                                       m_idleTimeoutMs, log, sp)) {
        // Part of the head may already have gone out. Another request on this connection would be
        // read as its continuation, so the connection is given up.
        releaseConnection();
        return false;
    }
    return true;
}

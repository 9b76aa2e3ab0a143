// The small HTTP/1.1 POST and GET behind HttpPostHook: one exchange on a fresh
// connection of the engine (TLS for https), "Connection: close", the reply
// read by the engine's one response reader. Registered when the library
// loads.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpExchange.h"
#include "httpengine/HttpRequestData.h"
#include "httpengine/HttpResult.h"
#include "net/LumvekUrl.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "core/LogBase.h"
#include "util/HttpPostHook.h"

namespace {

bool hasControlChar(const StringBuffer& s) {
    for (unsigned i = 0; i < s.getSize(); ++i) {
        const unsigned char c = (unsigned char)s.getString()[i];
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// "Authorization: Basic" with user ":" password in base64 (RFC 7617). A
// user holding a colon could not be told from the password, and control
// characters have no place in either.
bool appendBasicAuth(const HttpPostLogin& login, StringBuffer& req, LogBase& log) {
    StringBuffer pair;
    pair.setSecureBuf(true);
    pair.append(login.user);
    if (pair.containsChar(':')) {
        log.LogError("An HTTP login name cannot hold a colon.");
        return false;
    }
    pair.appendChar(':');
    pair.append(login.password ? login.password : "");
    if (hasControlChar(pair)) {
        log.LogError("The HTTP login holds control characters.");
        return false;
    }
    req.append("\r\nAuthorization: Basic ");
    return req.appendBase64((const unsigned char*)pair.getString(), pair.getSize());
}

// The start line, and the header lines ending with the empty line; a GET
// (no content type) has no body.
bool buildRequest(const UrlObject& url, const char* contentType, uint32_t bodySize, const HttpPostLogin* login,
                  StringBuffer& startLine, StringBuffer& req, LogBase& log) {
    StringBuffer path;
    url.getPathWithExtra(path);
    startLine.append(contentType ? "POST " : "GET ");
    startLine.append(path.getSize() ? path.getString() : "/");
    startLine.append(" HTTP/1.1\r\n");
    req.append("Host: ");
    if (url.m_ipv6) req.append("[");
    req.append(url.m_host);
    if (url.m_ipv6) req.append("]");
    if (url.m_port != (url.m_tls ? 443 : 80)) {
        req.append(":");
        req.append(url.m_port);
    }
    if (contentType) {
        req.append("\r\nContent-Type: ");
        req.append(contentType);
        req.append("\r\nContent-Length: ");
        req.append(bodySize);
    }
    if (login && login->user && !appendBasicAuth(*login, req, log)) return false;
    req.append("\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    return true;
}

// contentType null: a GET.
bool exchange(const char* urlText, const char* contentType, const DataBuffer& body, const HttpPostLogin* login,
              unsigned timeoutMs, uint64_t maxReplyBytes, HttpPostReply& reply, LogBase& log) {
    LogContextExitor ctx(log, contentType ? "httpPost" : "httpGet");
    UrlObject url;
    if (!urlText || !url.loadUrlUtf8(urlText, log) || url.m_host.getSize() == 0) {
        log.LogError("Not a valid HTTP URL.");
        return false;
    }
    if (strncasecmp(urlText, "http://", 7) != 0 && strncasecmp(urlText, "https://", 8) != 0) {
        log.LogError("Only http and https URLs can be reached.");
        return false;
    }
    StringBuffer path;
    url.getPathWithExtra(path);
    StringBuffer type;
    if (contentType) type.append(*contentType ? contentType : "application/octet-stream");
    if (hasControlChar(url.m_host) || hasControlChar(path) || hasControlChar(type)) {
        log.LogError("The URL or content type holds control characters.");
        return false;
    }
    log.LogDataSb("host", url.m_host);
    log.LogDataLong("port", url.m_port);
    if (!timeoutMs) timeoutMs = 30000;

    // The request holds the credentials: wiped when it goes.
    StringBuffer req;
    req.setSecureBuf(true);

    StringBuffer startLine;
    if (!buildRequest(url, contentType ? type.getString() : nullptr, body.getSize(), login, startLine, req, log))
        return false;

    TcpSettings tcp;
    HttpControl control;
    control.m_readTimeoutMs = (int32_t)timeoutMs;
    control.m_maxResponseSize = maxReplyBytes;
    control.m_cacheControl.m_fetchFromCache = false;
    control.m_cacheControl.m_updateCache = false;
    HttpRequestData data;
    data.m_altBody.append(body);
    HttpResult result;
    SocketParams sp(nullptr);
    HttpConnectionRc* conn = HttpConnectionRc::createNewObject();
    if (!conn) return false;
    conn->incRefCount();
    HttpExchange exchange(control, tcp, result, reply.body, sp);
    exchange.setTarget(url.m_host, url.m_port, url.m_tls, url.m_ipv6);
    exchange.startLine.setString(startLine);
    exchange.target.setString(path);
    exchange.headerLines.setString(req);
    exchange.requestData = &data;
    exchange.bodyKind = body.getSize() ? 4 : 0;
    const bool ok = exchange.run(*conn, log);
    conn->quickCloseHttpConnection(nullptr, log, false);
    conn->decRefCount();
    if (!ok) {
        log.LogError("Failed to receive the HTTP reply.");
        return false;
    }
    reply.status = result.m_responseHeader.get_StatusCode();
    log.LogDataLong("status", reply.status);
    result.m_responseHeader.getHeaderFieldUtf8("Content-Type", reply.contentType);
    return true;
}

bool postOnce(const char* url, const char* contentType, const DataBuffer& body, const HttpPostLogin* login,
              unsigned timeoutMs, uint64_t maxReplyBytes, HttpPostReply& reply, LogBase& log) {
    return exchange(url, contentType ? contentType : "", body, login, timeoutMs, maxReplyBytes, reply, log);
}

bool getOnce(const char* url, unsigned timeoutMs, uint64_t maxReplyBytes, HttpPostReply& reply, LogBase& log) {
    const DataBuffer none;
    return exchange(url, nullptr, none, nullptr, timeoutMs, maxReplyBytes, reply, log);
}

[[maybe_unused]] const bool g_registered =
    (HttpPostHook::registerPoster(&postOnce), HttpPostHook::registerGetter(&getOnce), true);

}  // namespace

// The small HTTP/1.1 POST behind HttpPostHook: one request on a fresh
// connection (TLS for https), "Connection: close", and the reply read with
// its framing (Content-Length, chunked, or up to the end of the connection).
// Registered when the library loads.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "httpengine/HttpChunkedBody.h"
#include "net/HttpConnectReply.h"
#include "net/LumvekUrl.h"
#include "net/NetClock.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "core/LogBase.h"
#include "util/HttpPostHook.h"

namespace {

constexpr unsigned kMaxHeader = 64 * 1024;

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

bool buildRequest(const UrlObject& url, const char* contentType, uint32_t bodySize, const HttpPostLogin* login,
                  StringBuffer& req, LogBase& log) {
    StringBuffer path;
    url.getPathWithExtra(path);
    req.append("POST ");
    req.append(path.getSize() ? path.getString() : "/");
    req.append(" HTTP/1.1\r\nHost: ");
    if (url.m_ipv6) req.append("[");
    req.append(url.m_host);
    if (url.m_ipv6) req.append("]");
    if (url.m_port != (url.m_tls ? 443 : 80)) {
        req.append(":");
        req.append(url.m_port);
    }
    req.append("\r\nContent-Type: ");
    req.append(contentType);
    req.append("\r\nContent-Length: ");
    req.append(bodySize);
    if (login && login->user && !appendBasicAuth(*login, req, log)) return false;
    req.append("\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    return true;
}

const unsigned char* findHeaderEnd(const DataBuffer& in) {
    const unsigned char* d = in.getData2();
    for (uint32_t i = 0; i + 3 < in.getSize(); ++i)
        if (d[i] == '\r' && d[i + 1] == '\n' && d[i + 2] == '\r' && d[i + 3] == '\n') return d + i + 4;
    return nullptr;
}

bool postOnce(const char* urlText, const char* contentType, const DataBuffer& body, const HttpPostLogin* login,
              unsigned timeoutMs, uint64_t maxReplyBytes, HttpPostReply& reply, LogBase& log) {
    LogContextExitor ctx(log, "httpPost");
    UrlObject url;
    if (!urlText || !url.loadUrlUtf8(urlText, log) || url.m_host.getSize() == 0) {
        log.LogError("Not a valid HTTP URL.");
        return false;
    }
    if (strncasecmp(urlText, "http://", 7) != 0 && strncasecmp(urlText, "https://", 8) != 0) {
        log.LogError("Only http and https URLs can be posted to.");
        return false;
    }
    StringBuffer path;
    url.getPathWithExtra(path);
    StringBuffer type;
    type.append(contentType ? contentType : "application/octet-stream");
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
    if (!buildRequest(url, type.getString(), body.getSize(), login, req, log)) return false;

    TcpSettings tcp;
    SocketParams sp(nullptr);
    Socket2Ref conn(Socket2Ref::createWithRef());
    if (!conn || !conn->socket2Connect(url.m_host, url.m_port, url.m_tls, tcp, timeoutMs, sp, log)) {
        log.LogError("Failed to connect to the HTTP server.");
        return false;
    }
    unsigned sent = 0;
    if (!conn->s2_SendString(req, 0x8000, timeoutMs, sent, log, sp) ||
        (body.getSize() && !conn->s2_SendBytes(body, 0x8000, false, timeoutMs, sent, log, sp))) {
        log.LogError("Failed to send the HTTP request.");
        return false;
    }

    DataBuffer in;
    HttpConnectReply head;
    uint32_t headerSize = 0;
    const uint64_t deadline = lvMonotonicMs() + timeoutMs;
    for (;;) {
        bool ended = false;
        if (lvMonotonicMs() > deadline) {
            log.LogError("Timed out waiting for the HTTP reply.");
            return false;
        }
        if (!conn->receiveBytes2a(in, 16384, timeoutMs, sp, log)) {
            if (!sp.m_connClosed) {
                log.LogError("Failed to receive the HTTP reply.");
                return false;
            }
            ended = true;
        }
        if (!headerSize) {
            const unsigned char* end = findHeaderEnd(in);
            if (!end) {
                if (in.getSize() > kMaxHeader) {
                    log.LogError("The HTTP reply header is too large.");
                    return false;
                }
                if (ended) {
                    log.LogError("The connection closed before the HTTP reply header ended.");
                    return false;
                }
                continue;
            }
            headerSize = (uint32_t)(end - in.getData2());
            if (!head.parse((const char*)in.getData2(), headerSize)) {
                log.LogError("Not an HTTP reply.");
                log.LogDataSb("statusLine", head.m_statusLine);
                return false;
            }
            log.LogDataLong("status", head.m_status);
        }
        const unsigned char* rest = in.getData2() + headerSize;
        const uint64_t restSize = in.getSize() - headerSize;
        bool complete = false;
        if (head.m_chunked) {
            if (!decodeChunkedBody(rest, (size_t)restSize, maxReplyBytes, reply.body, complete, log)) return false;
        } else if (head.m_contentLength >= 0) {
            if ((uint64_t)head.m_contentLength > maxReplyBytes) {
                log.LogError("The HTTP reply body is too large.");
                return false;
            }
            complete = restSize >= (uint64_t)head.m_contentLength;
            if (complete) {
                reply.body.clear();
                reply.body.append(rest, (uint32_t)head.m_contentLength);
            }
        } else {
            if (restSize > maxReplyBytes) {
                log.LogError("The HTTP reply body is too large.");
                return false;
            }
            if (ended) {
                reply.body.clear();
                reply.body.append(rest, (uint32_t)restSize);
                complete = true;
            }
        }
        if (complete) break;
        if (ended) {
            log.LogError("The connection closed before the HTTP reply body ended.");
            return false;
        }
    }
    reply.status = head.m_status;
    reply.contentType.append(head.m_contentType);
    conn->sockCloseNoLogging(true, false, 100, nullptr);
    return true;
}

[[maybe_unused]] const bool g_registered = (HttpPostHook::registerPoster(&postOnce), true);

}  // namespace

/*
 * Carries an HTTP/1.1 exchange over a socket that may be kept for the next one. An exchange calls
 * openHttpConnection, sendRequestHeader, sendRequestBody, readResponseHeader, readResponseBody and
 * checkCloseConnection in that order. The two read steps share m_pending: bytes received past the
 * header wait there for the body reader, which pulls more through receiveSome. readResponseBody
 * leaves its verdict on reuse in m_mustClose, and checkCloseConnection acts on it.
 * PooledConnectionSource, at the end, turns a URL into a pooled connection.
 */
#include "httpengine/HttpConnectionRc.h"

#include <new>

#include "core/LogBase.h"
#include "core/lvMem.h"
#include "httpengine/HttpConnPool.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpRequestData.h"
#include "httpengine/HttpResult.h"
#include "net/LumvekUrl.h"
#include "net/Socket2.h"
#include "net/_clsTcp.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"

// The secure mode is set before any authorization value can be stored, and the destructor wipes
// that buffer with secureClear.
HttpConnectionRc::HttpConnectionRc() { m_pendingAuth.setSecureBuf(true); }

HttpConnectionRc::~HttpConnectionRc() {
    // A destructor has no caller's log to write to, so the close reports into a null one.
    LogNull quiet;
    m_socket.sockClose(true, false, 10, quiet, nullptr, false);
    m_host.clear();
    m_pendingAuth.secureClear();
    // isValidHttpConn() compares this word with kValidWord, so a destroyed object should no longer
    // pass as a live one.
    lvClearValidWord(m_validity);
}

HttpConnectionRc* HttpConnectionRc::createNewObject() { return new (std::nothrow) HttpConnectionRc(); }

// Only records the target and touches no socket; called on an open connection it would relabel the
// socket without moving it. openHttpConnection later rewrites host, port and TLS flag, but the
// proxy pair keeps the values given here.
void HttpConnectionRc::setTarget(const StringBuffer& host, int port, bool tls, const StringBuffer& proxyHost,
                                 int proxyPort) {
    m_host.setString(host);
    m_port = port;
    m_tls = tls;
    m_proxyHost.setString(proxyHost);
    m_proxyPort = proxyPort;
}

bool HttpConnectionRc::isNonConnectedHttp(LogBase& log) { return !m_socket.isSock2Connected(true, log); }

void HttpConnectionRc::setSessionLogFilename(XString& path) {
    m_sessionLogFilename.copyFromX(path);
    m_socket.m_sessionLogFile.copyFromX(path);
    // An empty path turns the socket's file logging off again.
    m_socket.m_logToFile = !path.isEmpty();
}

// ---- opening ----

namespace {

void normalizeHost(const StringBuffer& in, bool ipv6Literal, StringBuffer& out) {
    out.setString(in);
    out.toLowerCase();
    out.replaceFirstOccurance("http://", "", false);
    out.replaceFirstOccurance("https://", "", false);
    out.removeCharOccurances('/');
    if (!ipv6Literal) out.chopAtFirstChar(':');
    out.trim2();
}

// The proxy's own settings switched for one connect: the engine speaks to
// a plain HTTP proxy itself, so the socket layer must not tunnel.
class ProxyForHttp {
public:
    // The old value is read in the initializer list, before the body overwrites it. The settings
    // object must outlive this guard, which holds only a reference.
    ProxyForHttp(_clsTcp& s, bool on) : m_s(s), m_saved(s.get_HttpProxyForHttp()) { s.put_HttpProxyForHttp(on); }
    ~ProxyForHttp() { m_s.put_HttpProxyForHttp(m_saved); }
    ProxyForHttp(const ProxyForHttp&) = delete;
    ProxyForHttp& operator=(const ProxyForHttp&) = delete;

private:
    _clsTcp& m_s;
    bool m_saved;
};

// The system's proxy (UseIEProxy) is asked per request and not kept in the
// settings; the CONNECT road reads the settings, so for one connect the
// proxy found stands in there.
class SystemProxyForConnect {
public:
    // Acts only when a tunnel is wanted, the settings hold no proxy of their own and one was
    // found; otherwise both constructor and destructor leave the settings alone.
    SystemProxyForConnect(_clsTcp& s, bool tunnel, const StringBuffer& host, int port)
        : m_s(s), m_active(tunnel && !s.hasHttpProxy() && host.getSize() != 0), m_savedPort(s.get_HttpProxyPort()) {
        if (!m_active) return;
        XString hostname;
        hostname.appendUtf8(host.getString());
        s.put_HttpProxyHostname(hostname);
        s.put_HttpProxyPort(port);
    }
    ~SystemProxyForConnect() {
        if (!m_active) return;
        // An empty name is the right state to go back to, since the guard acted only where
        // hasHttpProxy() was false. The port had a value of its own and gets that back.
        XString none;
        m_s.put_HttpProxyHostname(none);
        m_s.put_HttpProxyPort(m_savedPort);
    }
    SystemProxyForConnect(const SystemProxyForConnect&) = delete;
    SystemProxyForConnect& operator=(const SystemProxyForConnect&) = delete;

private:
    _clsTcp& m_s;
    bool m_active;
    int m_savedPort;
};

}  // namespace

// Succeeds either by keeping a writeable socket or by connecting a new one. The reuse path does
// not compare host, port or TLS flag with the open socket, so the caller must already have picked
// a connection with the right target. Host must not be this object's own m_host, which the close
// below empties before host is read.
bool HttpConnectionRc::openHttpConnection(HttpControl& control, _clsTcp& settings, const StringBuffer& host, int port,
                                          bool tls, bool ipv6Literal, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "openHttpConnection");
    // Stays false on the reuse path; lostKeepAlive() needs that to tell a stale pooled socket from
    // a failure on a fresh one.
    m_openedNew = false;
    sp.initFlags();
    if (m_socket.isConnectedAndWriteable(log)) {
        log.LogInfo("Using existing connection.");
        if (m_certRequested) sp.m_certRequested = true;
        return true;
    }
    // Drops what is left of the old socket and its pending bytes. It has to come before
    // normalizeHost, because closing also clears m_host.
    quickCloseHttpConnection(sp.m_progressMonitor, log, false);
    control.m_proxyTunnel = false;
    normalizeHost(host, ipv6Literal, m_host);
    m_connectTunnel = false;
    m_port = port;
    m_tls = tls;
    copyHttpProxyInfo(settings);

    if (tls && port == 80)
        log.LogError(
            "SSL on port 80 is probably incorrect!  Normally HTTP on port 80 is non-SSL and port 443 is for SSL.");
    if (!tls && port == 443)
        log.LogError(
            "No SSL on port 443 is probably incorrect!  Normally HTTP on port 80 is non-SSL and port 443 is for "
            "SSL.");

    StringBuffer proxyHost;
    int proxyPort = 0;
    getEffectiveProxy(tls, proxyHost, proxyPort, log, &m_host);
    const bool viaProxy = proxyHost.getSize() != 0;
    if (viaProxy) {
        log.LogInfo("Opening connection through an HTTP proxy.");
        log.LogDataSb("proxyDomain", proxyHost);
        log.LogDataLong("proxyPort", proxyPort);
    } else {
        log.LogInfo("Opening connection directly to HTTP server.");
    }
    log.LogDataSb("httpHostname", m_host);
    log.LogDataLong("httpPort", port);
    log.LogDataBool("tls", tls);
    if (settings.m_clientIpAddress.getSize()) log.LogDataSb("bindIp", settings.m_clientIpAddress);

    bool tunnel = false;
    // With a proxy that is not spoken to over direct TLS, an HTTPS target always tunnels and a
    // plain one only when the proxy's authentication requires it. For target port 443 behind a
    // proxy on 3128, socket2Connect below gets the target and 443; a plain request without that
    // requirement gets the proxy and 3128.
    if (viaProxy && !get_HttpProxyDirectTls()) tunnel = tls || httpProxyAuthRequiresConnectTunnel();
    if (tunnel) {
        control.m_proxyTunnel = true;
        m_connectTunnel = true;
        if (log.m_verboseLogging) log.LogInfo("Using a CONNECT tunnel...");
    }

    m_pending.clear();
    m_mustClose = false;
    const unsigned idle = (unsigned)control.m_readTimeoutMs;
    bool ok;
    if (!viaProxy || tunnel) {
        if (tls) {
            // A saved session is offered only to the host it came from; another host gets a fresh
            // one. m_host cannot serve as the record of that, since each close empties it, hence
            // the separate m_tlsSessionHost.
            if (!m_tlsSession || !m_tlsSessionHost.equalsIgnoreCase(m_host)) m_tlsSession = newTlsSavedSession();
            m_tlsSessionHost.setString(m_host);
            sp.m_tlsSessionInfo = m_tlsSession.get();
            sp.m_reuseTlsSession = m_tlsSession && m_tlsSession->containsValidSessionInfo();
        }
        // Both guards live to the end of this block, so they cover the connect and restore the
        // settings whether it succeeds or fails.
        ProxyForHttp direct(settings, false);
        SystemProxyForConnect systemProxy(settings, tunnel, proxyHost, proxyPort);
        ok = m_socket.socket2Connect(m_host, port, tls, settings, idle, sp, log);
        // The pointer is borrowed from m_tlsSession, which a later open may replace, so it must
        // not stay behind in the caller's parameters.
        sp.m_tlsSessionInfo = nullptr;
        sp.m_reuseTlsSession = false;
    } else {
        log.LogInfo("Connecting to the HTTP proxy without using a CONNECT tunnel.");
        ProxyForHttp own(settings, true);
        ok = m_socket.socket2Connect(proxyHost, proxyPort, tls, settings, idle, sp, log);
    }
    // Stored before the result is checked, and handed to later requests by the reuse path above.
    m_certRequested = sp.m_certRequested;
    if (!ok) {
        sp.logSocketResults("connect", log);
        quickCloseHttpConnection(sp.m_progressMonitor, log, false);
        return false;
    }
    Socket2* s = m_socket.getSock2_careful();
    if (settings.get_SoRcvBuf() > 0) s->setSoRcvBuf((unsigned)settings.get_SoRcvBuf(), log);
    if (settings.get_SoSndBuf() > 0) s->setSoSndBuf((unsigned)settings.get_SoSndBuf(), log);
    s->SetKeepAlive(true, log);
    // Unlike the proxy switches, this change to the caller's settings stays after the return.
    settings.put_TcpNoDelay(true);
    s->setTcpNoDelay(true, log);
    // A limit set on this connection wins; 0 means none was set and the one in the settings
    // applies.
    s->setMaxRecvBandwidth(m_throttleDown ? m_throttleDown : settings.get_BandwidthThrottleDown());
    // Set only once the connect has succeeded and the socket options are applied.
    m_openedNew = true;
    log.LogInfo(tls ? "HTTPS secure channel established." : "HTTP connection succeeded.");
    return true;
}

// ---- sending ----

bool HttpConnectionRc::sendRequestHeader(const StringBuffer& header, unsigned timeoutMs, SocketParams& sp,
                                         _clsTcp& settings, LogBase& log) {
    const uint32_t start = Psdk::getTickCount();
    if (!m_socket.sendString(header, 4096, timeoutMs, settings, log, sp)) {
        log.LogError("Failed to send HTTP request header.");
        // A partly sent header leaves the stream unusable for another request, so the socket is
        // closed here.
        quickCloseHttpConnection(sp.m_progressMonitor, log, false);
        return false;
    }
    const uint32_t end = Psdk::getTickCount();
    // The tick count is 32 bits wide and can wrap. With start 4294967290 and end 20 the difference
    // would mislead, so no time is logged.
    if (end >= start) log.LogDataLong("sendHeaderElapsedMs", (int32_t)(end - start));
    return true;
}

// Having nothing to send counts as success. A failed send returns false with the socket still
// open, so the caller is responsible for closing it.
bool HttpConnectionRc::sendRequestBody(bool skip, int rqdType, HttpRequestData* data, unsigned timeoutMs,
                                       SocketParams& sp, _clsTcp& settings, LogBase& log) {
    if (skip || rqdType == 0 || !data) return true;
    LogContextExitor ctx(log, "sendRequestBody");
    if (log.m_verboseLogging) {
        log.LogDataLong("idleTimeoutMs", (int32_t)timeoutMs);
        log.LogDataLong("rqdType", rqdType);
    }
    const uint32_t start = Psdk::getTickCount();
    m_socket.put_IdleTimeoutMs(timeoutMs);
    if (Socket2* s = m_socket.getSock2_careful()) s->setMaxSendBandwidth(settings.get_BandwidthThrottleUp());
    bool ok = true;
    if (rqdType == 2 && log.m_uncommonOptions.containsSubstring("SendQueryParamsInPath")) {
        // The parameters went out in the start line.
    } else if (rqdType == 5 && data->getNumParams() == 0) {
        // Type 5 without parameters sends the bytes of m_altBody as they are; with parameters it
        // falls to the generator below like types 1 to 4.
        ok = m_socket.writeDb(data->m_altBody, sp, log);
    } else if (rqdType >= 1 && rqdType <= 5) {
        if (rqdType == 2 && log.m_verboseLogging) log.LogDataSbN("encodedBody", data->m_encodedParams, 1000);
        // The generator writes straight to the socket. A type outside 1 to 5 reaches neither
        // writer and leaves ok true.
        ok = data->genRequestBodyOut(rqdType, m_socket, sp, 0, log);
    }
    const uint32_t end = Psdk::getTickCount();
    if (end >= start) log.LogDataLong("sendBodyElapsedMs", (int32_t)(end - start));
    if (!ok) {
        log.LogError("Failed to send HTTP request body.");
        // What the server answered early is read before the close.
    }
    return ok;
}

bool HttpConnectionRc::handleReceivedData(const unsigned char* data, unsigned count, bool& abort, SocketParams& sp,
                                          LogBase& log) {
    (void)sp;
    (void)log;
    // Early bytes never stop the sending. They are gathered apart from m_pending, and
    // readResponseHeader can take them as alreadyReceived. False means the append failed.
    abort = false;
    m_socket.logSocketData(data, count);
    return m_receivedWhileSending.append(data, count);
}

// ---- receiving ----

bool HttpConnectionRc::receiveSome(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& closed,
                                   SocketParams& sp, LogBase& log) {
    // True means that into has grown. False with closed set means the connection is gone; false
    // without it means that nothing came while the socket may still be up, as after a timeout.
    closed = false;
    if (m_socket.isNullSocketPtr()) {
        closed = true;
        return false;
    }
    m_socket.noteReceiving();
    bool eos = false;
    const unsigned before = into.getSize();
    sp.initFlags();
    // A timeout of 0 becomes 60000 ms here, so a read is never asked to wait with no limit given.
    const bool ok = m_socket.rumReceiveBytes(into, maxBytes, timeoutMs ? timeoutMs : 60000, eos, sp, log);
    // New bytes outrank an error or end of stream seen in the same call: they are delivered first,
    // and the close shows up on the next call.
    if (into.getSize() > before) return true;
    if (!ok || eos) {
        closed = sp.m_connClosed || sp.m_tlsCloseNotify || !m_socket.isSock2Connected(true, log);
        // Closes the socket directly and not through quickCloseHttpConnection, which would clear
        // m_pending while the reader calling this method still works on it.
        if (closed) m_socket.sockClose(true, false, 10, log, nullptr, false);
    }
    return false;
}

bool HttpConnectionRc::readResponseHeader(HttpControl& control, DataBuffer* alreadyReceived, DataBuffer& headerOut,
                                          SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "readResponseHeader");
    // Bytes caught during the send are older than those in m_pending and must come first. With
    // "HTTP/1.1 4" caught and "13 " pending, m_pending ends as "HTTP/1.1 413 ". The caller's
    // buffer is emptied so that nothing is parsed twice.
    if (alreadyReceived && alreadyReceived->getSize()) {
        alreadyReceived->append(m_pending);
        m_pending.clear();
        m_pending.append(*alreadyReceived);
        alreadyReceived->clear();
    }
    m_readHeaderFailed = false;
    HttpResponseReader reader(*this, m_pending);
    const HttpResponseReader::Outcome o = reader.readHeader(headerOut, (unsigned)control.m_readTimeoutMs, sp, log);
    if (o == HttpResponseReader::kOk) {
        if (log.m_verboseLogging) log.LogDataQP2("responseHeader", headerOut.getData2(), headerOut.getSize());
        if (ProgressMonitor* pm = sp.m_progressMonitor) {
            StringBuffer text;
            text.appendN((const char*)headerOut.getData2(), headerOut.getSize());
            pm->progressInfo("ResponseHeader", text.getString());
        }
        return true;
    }
    // Together with m_openedNew this lets lostKeepAlive() recognize a pooled connection the server
    // had dropped.
    m_readHeaderFailed = true;
    if (o == HttpResponseReader::kTimedOut) {
        StringBuffer msg("The server did not respond in ");
        msg.append(control.m_readTimeoutMs);
        msg.append(" milliseconds.");
        log.LogError(msg.getString());
        log.LogError("Try increasing the value of your Http.ReadTimeout property.");
    } else if (o == HttpResponseReader::kTooLarge) {
        log.LogError("The response header is too large.");
    } else {
        log.LogError("Failed to read response header.");
    }
    // Shows the partial header if there is one, else the raw pending bytes, at most 2000 of them.
    // Since got may refer to m_pending, this has to run before the close below empties it.
    const DataBuffer& got = headerOut.getSize() ? headerOut : m_pending;
    const uint32_t shown = got.getSize() < 2000 ? got.getSize() : 2000;
    if (shown) {
        log.LogDataQP2("receivedBytesQP", got.getData2(), shown);
        StringBuffer text;
        text.appendN((const char*)got.getData2(), shown);
        if (text.containsSubstring("Unexpected HTTP/1.x request"))
            log.LogError("This server or URL expects an HTTP/2 request.  Lumvek does not yet support HTTP/2.");
    }
    quickCloseHttpConnection(sp.m_progressMonitor, log, false);
    return false;
}

bool HttpConnectionRc::readResponseBody(HttpControl& control, HttpResult& result, bool headRequest, _lvOutput* out,
                                        bool toMemory, bool discard, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "readResponseBody");
    HttpResponseHeader& rh = result.m_responseHeader;
    const HttpBodyFraming f = HttpResponseReader::framing(rh.get_StatusCode(), headRequest, rh);
    ProgressMonitor* pm = sp.m_progressMonitor;
    // Set before the first return, so a response without a body still passes its closing rule to
    // checkCloseConnection.
    m_mustClose = f.closeAfter;
    if (rh.get_HasContentLength()) {
        if (log.m_verboseLogging) log.LogDataInt64("contentLength", rh.get_ContentLength());
        if (pm) pm->progressInfoInt64("ResponseContentLength", rh.get_ContentLength());
    }
    if (f.kind == HttpBodyFraming::kNone) {
        if (log.m_verboseLogging) log.LogInfo("No response body to receive...");
        return true;
    }
    // Zero means no limit. For a memory body it is replaced further down by 0xFFFFFFF0, which also
    // bounds chunked and until-close bodies whose size is not known ahead.
    uint64_t maxSize = control.m_maxResponseSize;
    if (f.kind == HttpBodyFraming::kLength) {
        // A declared length lets an oversized body be refused before any of it is read: with a
        // limit of 1000000, a length of 1500000 ends here. The connection must go too, as the
        // unread body would otherwise be taken for the next response.
        if (maxSize && f.length > maxSize) {
            logOverMaxResponseSize(maxSize, log);
            quickCloseHttpConnection(pm, log, false);
            return false;
        }
        // 4294967280 bytes, just under 4 GiB, is the most accepted for memory. A 5 GB body is
        // refused here but may still go to a file.
        if (toMemory && f.length > 0xFFFFFFF0ull) {
            log.LogError("Response is too large for memory.");
            log.LogDataInt64("responseSize", (int64_t)f.length);
            quickCloseHttpConnection(pm, log, false);
            return false;
        }
        if (pm && control.m_progressOnResponse) pm->progressReset((int64_t)f.length, log);
        if (pm) pm->progressInfo("HttpInfo", "Begin reading response body...");
    }
    // A memory body grows as bytes arrive, up to what a buffer can hold.
    if (toMemory && (!maxSize || maxSize > 0xFFFFFFF0ull)) maxSize = 0xFFFFFFF0ull;
    if (f.kind == HttpBodyFraming::kChunked) {
        if (pm) pm->progressInfo("HttpInfo", "Reading chunked response.");
        if (pm && pm->getProgressEvent()) pm->getProgressEvent()->pevHttpChunked();
    }
    // Held by pointer because the log context is opened for one framing only and has to end before
    // the result is logged.
    std::unique_ptr<LogContextExitor> untilClose;
    if (f.kind == HttpBodyFraming::kUntilClose) {
        log.LogInfo("Non-chunked response with no Content-Length.");
        log.LogInfo(
            "For servers that send responses with no Content-Length, try adding the \"Connection: close\" header by "
            "calling SetRequestHeader(\"Connection\",\"close\")");
        untilClose.reset(new LogContextExitor(log, "readingUntilServerClosesConnection"));
    }
    HttpResponseReader reader(*this, m_pending);
    uint64_t received = 0;
    // Discarding passes a null output but still reads the body, so the socket ends up at the start
    // of the next response.
    const HttpResponseReader::Outcome o =
        reader.readBody(f, discard ? nullptr : out, maxSize, (unsigned)control.m_readTimeoutMs, sp, received, log);
    untilClose.reset();
    if (log.m_verboseLogging) log.LogDataInt64("responseBodySize", (int64_t)received);
    if (o != HttpResponseReader::kOk) {
        log.LogError(HttpResponseReader::outcomeText(o));
        if (o == HttpResponseReader::kTooLarge) logOverMaxResponseSize(control.m_maxResponseSize, log);
        log.LogError("Failed to read response body to output.");
        if (o == HttpResponseReader::kAborted)
            log.LogError("Aborted because the application set the AbortCurrent property.");
        // After a failure the position in the stream is unknown or the rest is unread, so the
        // connection cannot be kept.
        quickCloseHttpConnection(pm, log, false);
        return false;
    }
    // Bytes past the body belong to no request of ours.
    if (m_pending.getSize()) m_mustClose = true;
    return true;
}

// ---- keeping or closing ----

void HttpConnectionRc::checkCloseConnection(bool force, HttpControl& control, HttpResult& result,
                                            ProgressMonitor* monitor, LogBase& log) {
    // Three causes are tried in order: the caller's force, a close header in the response, then
    // m_mustClose from the last body read. If none applies the socket stays open for reuse.
    LogContextExitor ctx(log, "checkCloseConnection");
    if (force) {
        quickCloseHttpConnection(monitor, log, false);
        return;
    }
    // The option switches off only the header test; m_mustClose below still closes.
    if (!log.m_uncommonOptions.containsSubstringNoCase("IgnoreConnectionClose")) {
        StringBuffer value;
        result.m_responseHeader.getHeaderFieldUtf8("connection", value);
        XString proxyHost;
        get_HttpProxyHostname(proxyHost);
        // The proxy's variant counts only when the response has no Connection value and a proxy
        // host is configured on this object.
        if (value.getSize() == 0 && !proxyHost.isEmpty())
            result.m_responseHeader.getHeaderFieldUtf8("proxy-connection", value);
        value.trim2();
        if (value.equalsIgnoreCase("close")) {
            log.LogInfo("Response includes connection:close header (or proxy-connection:close header)");
            if (monitor)
                monitor->progressInfo("HttpInfo",
                                      "Connection:close header is present (or proxy-connection:close header)");
            // The server announced the end, so this close is graceful and may take up to the read
            // timeout, where the quick form passes 10.
            cleanCloseHttpConnection(true, (unsigned)control.m_readTimeoutMs, monitor, log);
            return;
        }
    }
    // A body ended by the close, or trailing bytes, leave nothing reusable.
    if (m_mustClose) {
        if (log.m_verboseLogging) log.LogInfo("The connection cannot carry another request.");
        quickCloseHttpConnection(monitor, log, false);
    }
}

// Besides the socket, everything tied to it is reset: pending bytes, the closing verdict and the
// host. The port, TLS flag, saved TLS session and pending authorization survive.
void HttpConnectionRc::cleanCloseHttpConnection(bool graceful, unsigned timeoutMs, ProgressMonitor* monitor,
                                                LogBase& log) {
    LogContextExitor ctx(log, "cleanCloseHttpConnection");
    m_socket.sockClose(true, graceful, timeoutMs, log, monitor, false);
    m_pending.clear();
    m_mustClose = false;
    m_host.clear();
}

// Same reset as the clean close, but never graceful; abrupt is only handed on to sockClose. It is
// also called when no socket is connected, as at the start of an open.
void HttpConnectionRc::quickCloseHttpConnection(ProgressMonitor* monitor, LogBase& log, bool abrupt) {
    m_socket.sockClose(true, false, 10, log, monitor, abrupt);
    m_pending.clear();
    m_mustClose = false;
    m_host.clear();
}

// ---- events ----

namespace {

// A missing monitor and a monitor without an event object both give null, which turns the fire
// methods below into no-ops.
ProgressEvent* sinkOf(ProgressMonitor* monitor) { return monitor ? monitor->getProgressEvent() : nullptr; }

}  // namespace

void HttpConnectionRc::fireHttpBeginSend(ProgressMonitor* monitor) {
    if (ProgressEvent* e = sinkOf(monitor)) e->pevHttpBeginSend();
}

void HttpConnectionRc::fireHttpEndSend(bool success, ProgressMonitor* monitor) {
    if (ProgressEvent* e = sinkOf(monitor)) e->pevHttpEndSend(success);
}

void HttpConnectionRc::fireHttpBeginReceive(ProgressMonitor* monitor) {
    if (ProgressEvent* e = sinkOf(monitor)) e->pevHttpBeginReceive();
}

void HttpConnectionRc::fireHttpEndReceive(bool success, ProgressMonitor* monitor) {
    if (ProgressEvent* e = sinkOf(monitor)) e->pevHttpEndReceive(success);
}

bool HttpConnectionRc::fireHttpRedirect(ProgressMonitor* monitor, const char* originalUrl, const char* location,
                                        const char* redirectUrl) {
    // With nobody to ask, or no complete redirect to describe, the redirect goes ahead.
    if (!monitor || !location || !redirectUrl) return true;
    monitor->progressInfo("HttpRedirect", location);
    // The event object may set this through the reference; left false, or with no event object,
    // the method returns true. The progress text gets the location as passed in, while the event
    // gets redirectUrl.
    bool abort = false;
    if (ProgressEvent* e = sinkOf(monitor)) e->pevHttpRedirect(originalUrl ? originalUrl : "", redirectUrl, abort);
    return !abort;
}

// ---- connections by URL ----

HttpConnectionRc* PooledConnectionSource::getHttpConnectionRcByUrl(const char* urlText, UrlObject& url, bool forceNew,
                                                                   LogBase& log) {
    // The object is also an output: cleared first, it holds nothing from an earlier URL when
    // parsing fails, and on success the caller finds the parsed parts in it.
    url.clearUrlObj();
    if (!urlText || !url.loadUrlUtf8(urlText, log) || url.m_host.getSize() == 0) {
        log.LogError("Invalid URL.");
        return nullptr;
    }
    // Closed connections leave the pool first, their TLS sessions kept for
    // the new one.
    m_pool.removeNonConnected(log);
    // The key comes from the parsed URL and not from the raw text. The caller receives one
    // reference and has to release it.
    return m_pool.findAddHttpConn(url.m_host, url.m_port, url.m_tls, forceNew, m_control, m_settings, log);
}

// The REST component's connection: opening one, borrowing a socket
// component's, the check before every request, closing, and the Host value.
#include <cstring>
#include <new>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "httpengine/HttpResponseHeader.h"
#include "net/ClsSocket.h"
#include "net/ConnectionLayers.h"
#include "net/LumvekSocket.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "files/ClsStream.h"
#include "rest/ClsRest.h"
#include "util/ClsBinData.h"

namespace {

// An IPv6 address literal (two colons at least, or already bracketed): its
// colons are not a port separator.
bool isIpv6Literal(const char* host) {
    if (host[0] == '[') return true;
    const char* first = std::strchr(host, ':');
    return first && std::strchr(first + 1, ':');
}

// The Host field value of RFC 9110 section 7.2: a bracketed IPv6 literal,
// and the port unless it is the scheme's usual one.
void hostValue(const StringBuffer& host, unsigned port, StringBuffer& out) {
    const char* h = host.getString();
    if (isIpv6Literal(h) && h[0] != '[') {
        out.appendChar('[');
        out.append(h);
        out.appendChar(']');
    } else {
        out.append(h);
    }
    if (port != 0 && port != 80 && port != 443) {
        out.appendChar(':');
        out.append(static_cast<int>(port));
    }
}

void enablePerformance(Socket2& conn) {
    if (LumvekSocket* s = conn.getUnderlyingLumvekSocket2()) s->put_EnablePerf(true);
}

}  // namespace

ClsRest::ClsRest() { setClassNumber(kClassNumber); }

ClsRest* ClsRest::createNewCls() { return new (std::nothrow) ClsRest(); }

ClsRest::~ClsRest() {
    CritSecExitor cs(this);
    releaseConnection();
    if (m_socketComponent) m_socketComponent->decRefCount();
    m_socketComponent = nullptr;
    clearMultipartReq();
    if (m_responseBodyStream) m_responseBodyStream->decRefCount();
    m_responseBodyStream = nullptr;
    clearAuth();
}

void ClsRest::releaseConnection() {
    if (!m_connection) {
        m_readAhead.clear();
        return;
    }
    // A borrowed connection may be read on by its socket component.
    if (m_readAhead.getSize() && m_socketComponent) {
        LogNull quiet;
        if (m_connection->isSock2Connected(true, quiet))
            m_connection->addRumBuffered(m_readAhead.getData2(), m_readAhead.getSize());
    }
    m_readAhead.clear();
    m_connection->decRefCount();
    m_connection = nullptr;
}

void ClsRest::adoptConnection(Socket2* conn) {
    releaseConnection();
    m_connection = conn;
    if (conn) conn->takeRumBuffered(m_readAhead);
}

void ClsRest::noteBorrowedProxy() { m_viaHttpProxy = m_socketComponent && m_socketComponent->hasHttpProxy(); }

bool ClsRest::Connect(XString& host, int port, bool tls, bool autoReconnect, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Connect");
    const bool ok = restConnect(host, port, tls, autoReconnect, progress, m_log);
    if (!ok) {
        m_log.LogDataX("ip_or_domain", host);
        m_log.LogDataLong("port", port);
        m_log.LogDataBool("tls", tls);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsRest::restConnect(XString& hostArg, int port, bool tls, bool autoReconnect, ProgressEvent* progress,
                          LogBase& log) {
    LogContextExitor ctx(log, "restConnect");
    log.LogDataX("domain_or_ip", hostArg);
    StringBuffer host;
    host.append(hostArg.getUtf8());
    host.trim2();
    if (port == 443 && !log.m_uncommonOptions.containsSubstring("ForceNoSsl443")) tls = true;
    for (const char* scheme : {"https://", "http://"}) {
        if (!host.beginsWithIgnoreCase(scheme)) continue;
        log.LogError("Pass a domain name or IP address to Connect, NOT a full URL!");
        StringBuffer rest;
        rest.append(host.getString() + std::strlen(scheme));
        rest.chopAtFirstChar('/');
        host.setString(rest);
        log.LogDataSb("autoCorrectedDomain", host);
    }
    m_requestHeader.removeMimeField("Host", true);
    if (!host.equals(m_connectHost)) m_tlsSession.reset();
    m_connectHost.setString(host);
    m_connectPort = static_cast<unsigned>(port);
    m_connectTls = tls;
    m_autoReconnect = autoReconnect;
    checkAwsHost(log);

    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    // No fallback to an older TLS version here: SslProtocol is the
    // application's, and the connection layer makes its own one retry.
    if (!connectOwn(sp, log)) {
        if (m_connectFailReason == 0) m_connectFailReason = static_cast<int>(sp.m_connectFailReason);
        return false;
    }
    return true;
}

bool ClsRest::connectOwn(SocketParams& sp, LogBase& log) {
    releaseConnection();
    Socket2* conn = Socket2Ref::createWithRef();
    if (!conn) {
        log.LogError("Failed to create new Socket2");
        return false;
    }
    m_connection = conn;
    conn->setTcpNoDelay(true, log);
    put_TcpNoDelay(true);
    if (m_connectTls) {
        if (!m_tlsSession) m_tlsSession = newTlsSavedSession();
        sp.m_tlsSessionInfo = m_tlsSession.get();
        sp.m_reuseTlsSession = m_tlsSession && m_tlsSession->containsValidSessionInfo();
    }
    if (!conn->socket2Connect(m_connectHost, static_cast<int>(m_connectPort), m_connectTls, *this, m_idleTimeoutMs, sp,
                              log)) {
        releaseConnection();
        return false;
    }
    if (m_connectTls) enablePerformance(*conn);
    return true;
}

bool ClsRest::UseConnection(ClsSocket& socket, bool autoReconnect) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseConnection");
    const bool ok = useConnection(socket, autoReconnect, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsRest::useConnection(ClsSocket& socket, bool autoReconnect, LogBase& log) {
    LogContextExitor ctx(log, "useConnection");
    if (m_socketComponent) m_socketComponent->decRefCount();
    m_socketComponent = nullptr;
    adoptConnection(socket.getSocket2(log));
    m_viaHttpProxy = socket.hasHttpProxy();
    if (!m_connection) {
        log.LogError("The socket component has no connection.");
        logSuccessFailure2(false, log);
        return false;
    }
    socket.incRefCount();
    m_socketComponent = &socket;
    m_autoReconnect = autoReconnect;
    enablePerformance(*m_connection);
    m_connectTls = m_connection->isTls();
    if (m_viaHttpProxy) {
        // The connection went to the proxy: requests, the Host field and a
        // reconnect name the target the socket component was asked for.
        int port = 0;
        socket.getConnectTarget(m_connectHost, port);
        m_connectPort = static_cast<unsigned>(port);
    } else {
        m_connectHost.setString(m_connection->connectedHost());
        // A "host:port" text keeps its host; an IPv6 literal is all host.
        if (!isIpv6Literal(m_connectHost.getString())) m_connectHost.chopAtFirstChar(':');
        m_connectPort = static_cast<unsigned>(m_connection->connectedPort());
    }
    log.LogDataSb("connectHostname", m_connectHost);
    log.LogDataLong("connectPort", static_cast<long>(m_connectPort));
    log.LogDataBool("connectTls", m_connectTls);
    checkAwsHost(log);
    logSuccessFailure2(true, log);
    return true;
}

bool ClsRest::checkEstablishConnection(SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "checkEstablishConnection");
    m_connectionReused = false;
    if (m_debugMode) {
        log.LogInfo("In REST debug mode.  No need to actually connect to a server...");
        return true;
    }
    if (m_connection) {
        if (m_connection->isSock2Connected(true, log)) {
            log.LogInfo("The connection already exists, as far as we know..");
            m_connectionReused = true;
            return true;
        }
        releaseConnection();
    }
    if (!m_autoReconnect) {
        log.LogError("Auto reconnect is not turned on.");
        return false;
    }
    if (m_socketComponent) {
        if (log.m_verboseLogging) log.LogDataSb("reconnectingTo", m_connectHost);
        XString host;
        host.setFromUtf8(m_connectHost.getString());
        if (!m_socketComponent->clsSocketConnect(host, static_cast<int>(m_connectPort), m_connectTls,
                                                 static_cast<int>(m_idleTimeoutMs), sp, log))
            return false;
        adoptConnection(m_socketComponent->getSocket2(log));
        noteBorrowedProxy();
        return m_connection != nullptr;
    }
    if (log.m_verboseLogging) log.LogDataSb("reconnectingTo", m_connectHost);
    return connectOwn(sp, log);
}

bool ClsRest::Disconnect(int maxWaitMs, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Disconnect");
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    return disconnect(maxWaitMs, sp, m_log);
}

bool ClsRest::disconnect(int maxWaitMs, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "disconnect");
    if (m_connection) {
        m_connection->sockClose(true, true, static_cast<unsigned>(maxWaitMs), log, sp.m_progressMonitor, false);
        m_readAhead.clear();
        releaseConnection();
    }
    m_requestHeader.removeMimeField("Host", true);
    return true;
}

void ClsRest::passReadAheadTo(Socket2& conn) {
    CritSecExitor cs(this);
    if (&conn != m_connection || !m_readAhead.getSize()) return;
    conn.addRumBuffered(m_readAhead.getData2(), m_readAhead.getSize());
    m_readAhead.clear();
}

Socket2* ClsRest::getSocket2(LogBase& log) {
    CritSecExitor cs(this);
    if (m_connection) {
        m_connection->incRefCount();
        return m_connection;
    }
    return m_socketComponent ? m_socketComponent->getSocket2(log) : nullptr;
}

bool ClsRest::setHostHeaderIfNeeded(StringBuffer& hostOut, LogBase& log) {
    hostOut.clear();
    if (m_requestHeader.getMimeFieldUtf8("Host", hostOut)) return true;
    if (m_socketComponent)
        hostValue(m_connectHost, m_connectPort, hostOut);
    else if (m_connection)
        hostValue(m_connection->connectedHost(), static_cast<unsigned>(m_connection->connectedPort()), hostOut);
    else if (m_debugMode)
        hostOut.append(kDebugPlaceholderHost);
    if (hostOut.getSize() == 0) {
        log.LogError("No value for Host header...");
        return false;
    }
    m_requestHeader.addMimeField("Host", hostOut.getString(), true, log);
    log.LogInfo("Updated Host header to last connected host");
    log.LogDataSb("Host", hostOut);
    return true;
}

void ClsRest::checkPathWarning(const StringBuffer& path, LogBase& log) {
    if (path.beginsWith("/")) return;
    log.LogError(
        "WARNING: A path should typically begin with the \"/\".  Your application passed a path that does NOT begin "
        "with a forward slash char. This could cause a problem, such as a non-responsive server or an error "
        "response.");
    logMaskedPath("path", path, log);
}

bool ClsRest::GetLastDebugRequest(ClsBinData& binData) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetLastDebugRequest");
    CritSecExitor bd(&binData);
    binData.m_data.clear();
    return getLastDebugRequest(binData.m_data);
}

bool ClsRest::getLastDebugRequest(DataBuffer& out) { return out.append(m_debugRequest); }

// The outgoing side of the socket component: connecting (directly, through
// the proxy settings or a tunnel), name look-ups, TLS on an established
// connection, acceptable client CAs, closing and helpers.
#include <cstring>

#include "core/LumvekCritSec.h"
#include "net/ClsSocket.h"
#include "net/ClsSocketInternal.h"
#include "net/ConnectFailReason.h"
#include "net/DnsCache.h"
#include "net/LumvekSocket.h"
#include "net/LumvekUrl.h"
#include "net/SocketParams.h"
#include "net/TlsProtocolCode.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"

namespace {

bool isUrlArgument(const char* host) {
    for (const char* prefix : {"https://", "http://", "wss://", "ws://"})
        if (std::strncmp(host, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

}  // namespace

bool ClsSocket::Connect(XString& host, int port, bool tls, int maxWaitMs, ProgressEvent* progress) {
    LV_SOCKET_FORWARD(Connect(host, port, tls, maxWaitMs, progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Connect_Socket");
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    if (port == 0)
        m_log.LogError(
            "Warning: Trying to connect to port 0 will likely cause the error: WSAEADDRNOTAVAIL Cannot assign "
            "requested address");
    if (maxWaitMs >= 1 && maxWaitMs <= 99) maxWaitMs = 100;
    const bool ok = clsSocketConnect(host, port, tls, maxWaitMs, sp, m_log);
    if (ok && m_sock) {
        if (LumvekSocket* os = m_sock->getUnderlyingLumvekSocket2()) os->put_EnablePerf(true);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSocket::clsSocketConnect(XString& hostArg, int port, bool tls, int maxWaitMs, SocketParams& sp, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "clsSocketConnect");
    m_connectHostArg.copyFromX(hostArg);
    m_connectPort = port;
    m_connectTls = tls;
    m_lastMethodFailed = false;
    m_connectFailReason = 0;
    // LastJsonData tells of this connect only.
    log.clearLastJsonData();
    Busy busy(m_connectBusy);

    StringBuffer host;
    host.append(hostArg.getUtf8());
    host.trim2();
    if (isUrlArgument(host.getString())) {
        log.LogError("The 1st arg SHOULD be a hostname (i.e. a domain name or IP address).  It should NOT be a URL.");
        log.LogDataSb("arg1", host);
        UrlObject url;
        if (!url.loadUrlUtf8(host.getString(), log)) {
            log.LogError("Sorry, unable to parse the malformed URL that was passed in arg1.");
            m_connectFailReason = kConnectBadUrl;
            m_lastMethodFailed = true;
            return false;
        }
        host.setString(url.m_host.getString());
        log.LogDataSb("extractedHostname", host);
    }
    log.LogDataSb("hostname", host);
    log.LogDataLong("port", port);
    log.LogDataBool("tls", tls);
    log.LogDataLong("maxWaitMs", maxWaitMs);

    if (!checkRecreate(true, sp.m_progressMonitor, log)) {
        m_connectFailReason = kConnectInternal;
        m_lastMethodFailed = true;
        return false;
    }
    Socket2* conn = liveConnection();
    if (!conn) {
        m_lastMethodFailed = true;
        return false;
    }
    bool ok;
    {
        InUse use(*this);
        conn->put_IdleTimeoutMs(m_maxReadIdleMs);
        m_connectTimeoutMs = maxWaitMs;
        lendTlsSession(host, sp);
        if (log.m_verboseLogging) log.LogDataUint32("maxReadIdleMs", m_maxReadIdleMs);
        ok = conn->socket2Connect(host, port, tls, *this, m_maxReadIdleMs, sp, log);
    }
    if (!ok && tls && sp.m_connectFailReason == kFailBuild && !protocolDemandsTls13(m_sslProtocolCode)) {
        // One more attempt at TLS 1.2 for this call only; when the setting
        // allowed more, it carries TLS_FALLBACK_SCSV so that a server able
        // to do better refuses it.
        log.LogError("TLS handshake failed with an internal error; retrying once with TLS 1.2.");
        if (!checkRecreate(true, sp.m_progressMonitor, log)) {
            m_connectFailReason = kConnectInternal;
            m_lastMethodFailed = true;
            return false;
        }
        conn = liveConnection();
        if (!conn) {
            m_lastMethodFailed = true;
            return false;
        }
        InUse use(*this);
        conn->put_IdleTimeoutMs(m_maxReadIdleMs);
        const int savedCode = m_sslProtocolCode;
        m_sslProtocolCode = 33;
        m_tlsFallbackScsv = savedCode == 0 || (savedCode >= 331 && savedCode <= 333);
        sp.initFlags();
        lendTlsSession(host, sp);
        ok = conn->socket2Connect(host, port, tls, *this, m_maxReadIdleMs, sp, log);
        m_sslProtocolCode = savedCode;
        m_tlsFallbackScsv = false;
    }
    {
        InUse use(*this);
        if (ok) {
            if (m_tcpNoDelay) conn->setTcpNoDelay(true, log);
            if (m_keepAlive) conn->SetKeepAlive(true, log);
            m_lastConnectedHost.setFromSbUtf8(host);
            if (!m_sndBufUnset) conn->setSoSndBuf(static_cast<unsigned>(m_soSndBuf), log);
            if (!m_rcvBufUnset) conn->setSoRcvBuf(static_cast<unsigned>(m_soRcvBuf), log);
            if (LumvekSocket* os = conn->getUnderlyingLumvekSocket2()) os->logSocketOptions(log);
        }
    }
    if (!ok) {
        if (m_inUse == 0) releaseConnection();
        m_lastMethodFailed = true;
        if (m_connectFailReason == 0) m_connectFailReason = static_cast<int>(sp.m_connectFailReason);
    }
    logSuccessFailure2(ok, log);
    return ok;
}

void ClsSocket::lendTlsSession(const StringBuffer& host, SocketParams& sp) {
    // The saved session is always lent so that the new one is written into
    // it; it is offered for resumption only to the host it came from.
    if (!m_savedTlsSession) m_savedTlsSession = newTlsSavedSession();
    sp.m_tlsSessionInfo = m_savedTlsSession.get();
    sp.m_reuseTlsSession = m_savedTlsSession && m_savedTlsSession->containsValidSessionInfo() &&
                           host.equalsIgnoreCase(m_lastConnectedHost.getUtf8());
}

bool ClsSocket::DnsLookup(XString& host, int maxWaitMs, ProgressEvent* progress, XString& out) {
    LV_SOCKET_FORWARD(DnsLookup(host, maxWaitMs, progress, out));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DnsLookup");
    m_lastMethodFailed = false;
    Busy busy(m_dnsBusy);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    checkCreate(m_log);
    m_log.LogDataX("domain", host);
    m_log.LogDataLong("maxWaitMs", maxWaitMs);
    StringBuffer name;
    name.append(host.getUtf8());
    name.trim2();
    bool ok;
    {
        InUse use(*this);
        ok = LumvekSocket::dnsLookup(name, static_cast<unsigned>(maxWaitMs), sp, m_log, out);
    }
    if (!ok) checkDeleteDisconnected(sp, m_log);
    logSuccessFailure(ok);
    if (!ok) m_lastMethodFailed = true;
    return ok;
}

void ClsSocket::DnsCacheClear() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DnsCacheClear");
    DnsCache::dnsCacheClear();
}

bool ClsSocket::ConvertToSsl(ProgressEvent* progress) {
    LV_SOCKET_FORWARD(ConvertToSsl(progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ConvertToSsl");
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    Busy busy(m_readBusy);
    Socket2* conn = liveConnection();
    if (!conn || !conn->isSock2Connected(false, m_log)) {
        m_log.LogError(conn ? "No connection is established (2)" : "No connection is established");
        m_lastMethodFailed = true;
        m_receiveFailReason = 2;
        return false;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    bool ok;
    {
        InUse use(*this);
        ok = conn->convertToTls(m_lastConnectedHost.getUtf8Sb(), *this, m_maxSendIdleMs, sp, m_log);
    }
    setReceiveFailReason(sp);
    logSuccessFailure(ok);
    m_lastMethodFailed = !ok;
    if (!ok && m_receiveFailReason == 0) m_receiveFailReason = 3;
    return ok;
}

bool ClsSocket::ConvertFromSsl(ProgressEvent* progress) {
    LV_SOCKET_FORWARD(ConvertFromSsl(progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ConvertFromSsl");
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    Busy busy(m_readBusy);
    Socket2* conn = liveConnection();
    if (!conn) {
        m_log.LogError("No connection is established");
        m_lastMethodFailed = true;
        m_receiveFailReason = 2;
        return false;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    bool ok;
    {
        InUse use(*this);
        ok = conn->convertFromTls(m_maxReadIdleMs, sp, m_log);
    }
    setReceiveFailReason(sp);
    logSuccessFailure(ok);
    m_lastMethodFailed = !ok;
    if (!ok && m_receiveFailReason == 0) m_receiveFailReason = 3;
    return ok;
}

bool ClsSocket::TlsRenegotiate(ProgressEvent* progress) {
    LV_SOCKET_FORWARD(TlsRenegotiate(progress));
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "TlsRenegotiate");
    m_sendFailReason = 0;
    m_lastMethodFailed = false;
    Socket2* conn = liveConnection();
    if (!conn) {
        m_log.LogError("No connection is established");
        m_lastMethodFailed = true;
        m_sendFailReason = 2;
        return false;
    }
    if (m_readBusy) {
        m_log.LogError("Another thread is already reading this socket.");
        m_lastMethodFailed = true;
        m_receiveFailReason = 12;
        return false;
    }
    Busy reading(m_readBusy);
    if (m_sendBusy) {
        m_log.LogError("Another thread is already writing this socket.");
        m_lastMethodFailed = true;
        m_sendFailReason = 12;
        return false;
    }
    Busy sending(m_sendBusy);
    if (m_keepSessionLog) {
        DataBuffer mark;
        mark.appendChar('-');
        m_sessionLog.append("Renegotiate", mark);
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    SocketParams sp(pmp.getPm());
    sp.initFlags();
    bool ok;
    {
        InUse use(*this);
        ok = conn->tlsRenegotiate(m_maxSendIdleMs, sp, m_log);
    }
    setSendFailReason(sp);
    if (!ok) checkDeleteDisconnected(sp, m_log);
    logSuccessFailure(ok);
    if (!ok) {
        m_lastMethodFailed = true;
        if (m_sendFailReason == 0) m_sendFailReason = 3;
    }
    return ok;
}

bool ClsSocket::AddSslAcceptableClientCaDn(XString& dn) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddSslAcceptableClientCaDn");
    StringBuffer name;
    name.append(dn.getUtf8());
    name.trim2();
    m_log.LogDataSb("dn", name);
    if (name.getSize() == 0) {
        m_log.LogError("Empty string passed in argument.");
        logSuccessFailure(false);
        return false;
    }
    XString* copy = new (std::nothrow) XString();
    if (!copy) return false;
    copy->setFromSbUtf8(name);
    m_acceptableCAs.push_back(copy);
    logSuccessFailure(true);
    return true;
}

bool ClsSocket::GetSslAcceptableClientCaDn(int index, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetSslAcceptableClientCaDn");
    out.clear();
    bool ok;
    Socket2* conn = liveConnection();
    if (conn && conn->isTls()) {
        // What the TLS connection itself has: a server's names, or those a
        // server asked this client for.
        StringBuffer name;
        InUse use(*this);
        ok = conn->acceptedCA(index, name);
        if (ok) out.setFromSbUtf8(name);
    } else {
        // The names this socket will send when it accepts TLS connections.
        ok = index >= 0 && static_cast<size_t>(index) < m_acceptableCAs.size();
        if (ok) out.copyFromX(*m_acceptableCAs[static_cast<size_t>(index)]);
    }
    if (!ok) m_log.LogError("Index out of range.");
    logSuccessFailure(ok);
    return ok;
}

// ---- Closing ----

bool ClsSocket::Close(int maxWaitMs, ProgressEvent* progress) {
    {
        Selected sel(*this);
        if (sel) {
            sel->Close(maxWaitMs, progress);
            CritSecExitor cs(this);
            deleteSocketInSet(sel.get());
            return true;
        }
    }
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Close");
    m_lastMethodFailed = false;
    Busy busy(m_closeBusy);
    if (!m_sock) {
        m_log.LogError("No connection to close");
        return true;
    }
    if (!m_sock->isValidSocket2()) {
        m_log.LogError("No connection to close (2)");
        m_sock = nullptr;
        return true;
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    bool delivered;
    {
        InUse use(*this);
        delivered = m_sock->sockClose(true, true, static_cast<unsigned>(maxWaitMs), m_log, pmp.getPm(), false);
    }
    if (m_sock->isSsh())
        m_log.LogInfo("The SSH tunnel remains open for new tunneled connections...");
    else
        releaseConnection();
    m_listenPort = 0;
    m_listenBacklog = 0;
    // The connection is closed either way; a close the peer did not confirm
    // may have lost the end of what was sent.
    if (!delivered) {
        m_log.LogError("The close was not confirmed by the peer: data sent last may not have arrived.");
        m_lastMethodFailed = true;
    }
    return delivered;
}

bool ClsSocket::forceClose(int maxWaitMs, LogBase& log) {
    CritSecExitor cs(this);
    Busy busy(m_closeBusy);
    if (Socket2* s = liveConnection()) {
        InUse use(*this);
        s->sockClose(true, true, static_cast<unsigned>(maxWaitMs), log, nullptr, false);
    }
    m_listenPort = 0;
    m_listenBacklog = 0;
    return true;
}

// ---- Helpers ----

bool ClsSocket::SendWakeOnLan(XString& mac, int port, XString& broadcastIp) {
    XString none;
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendWakeOnLan");
    const bool ok =
        LumvekSocket::SendWakeOnLan(mac.getUtf8Sb(), port, broadcastIp.getUtf8Sb(), none.getUtf8Sb(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSocket::SendWakeOnLan2(XString& mac, int port, XString& broadcastIp, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendWakeOnLan2");
    const bool ok =
        LumvekSocket::SendWakeOnLan(mac.getUtf8Sb(), port, broadcastIp.getUtf8Sb(), password.getUtf8Sb(), m_log);
    logSuccessFailure(ok);
    return ok;
}

void ClsSocket::ResetPerf(bool receiving) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ResetPerf");
    if (Socket2* s = liveConnection())
        if (LumvekSocket* os = s->getUnderlyingLumvekSocket2()) os->resetPerformanceMon(receiving, m_log);
}

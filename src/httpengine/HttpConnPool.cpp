#include "httpengine/HttpConnPool.h"

#include <new>

#include "core/LogBase.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpControl.h"
#include "net/_clsProxyClients.h"
#include "platform/Psdk.h"

RecentTlsSession::RecentTlsSession(const StringBuffer& host, std::unique_ptr<TlsSavedSession> info)
    : m_host(host), m_sessionInfo(std::move(info)) {}

HttpConnPool::HttpConnPool() : m_ticks(&Psdk::getTickCount) {}

HttpConnPool::~HttpConnPool() {
    CritSecExitor lock(this);
    m_connections.removeAllObjects();
    m_tlsSessions.clear();
}

int HttpConnPool::numConnections() {
    CritSecExitor lock(this);
    return m_connections.getSize();
}

int HttpConnPool::numTlsSessions() {
    CritSecExitor lock(this);
    return static_cast<int>(m_tlsSessions.size());
}

HttpConnectionRc* HttpConnPool::connectionAt(int index) {
    CritSecExitor lock(this);
    return static_cast<HttpConnectionRc*>(m_connections.elementAt(index));
}

void HttpConnPool::logInvalidHttpConnection(int calledFrom, LogBase& log) {
    log.LogError("Invalid HTTP connection object found.");
    log.LogDataLong("calledFrom", calledFrom);
    Psdk::badObjectFound();
}

void HttpConnPool::dropAt(int index) {
    if (RefCountedObject* obj = m_connections.removeRefCountedAt(index)) obj->decRefCount();
}

void HttpConnPool::reOrder(int index) {
    RefCountedObject* obj = m_connections.removeRefCountedAt(index);
    if (obj && !m_connections.appendRefCounted(obj)) obj->decRefCount();
}

HttpConnectionRc* HttpConnPool::handOut(HttpConnectionRc* conn) {
    conn->m_lastUsedTicks = m_ticks();
    conn->incRefCount();
    conn->m_sessionLogFilename.copyFromX(m_sessionLogFilename);
    return conn;
}

bool HttpConnPool::inactiveForTooLong(HttpConnectionRc& conn, LogBase& log) {
    if (conn.m_lastUsedTicks == 0) return false;
    if (log.m_uncommonOptions.containsSubstringNoCase("KeepInactiveConnections")) return false;
    uint32_t limit = m_idleLimitMs;
    if (m_shortIdleHostFragment.getSize() && conn.m_host.containsSubstringNoCase(m_shortIdleHostFragment.getString()))
        limit = m_shortIdleLimitMs;
    const uint32_t now = m_ticks();
    if (now > conn.m_lastUsedTicks) return now - conn.m_lastUsedTicks > limit;
    // The 32-bit counter wrapped: start the idle time again.
    conn.m_lastUsedTicks = now;
    return false;
}

HttpConnectionRc* HttpConnPool::findAddHttpConn(const StringBuffer& host, int port, bool tls, bool forceNew,
                                                HttpControl& control, _clsHttpProxyClient& proxy, LogBase& log) {
    (void)control;
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "findAddHttpConn");
    const bool verbose = log.m_verboseLogging;
    if (verbose) {
        log.LogDataSb("sbHostname0", host);
        log.LogDataLong("port", port);
        log.LogDataLong("bTls", tls ? 1 : 0);
        log.LogDataLong("bForceNewConnection", forceNew ? 1 : 0);
    }
    StringBuffer proxyHost;
    int proxyPort = 0;
    proxy.getEffectiveProxy(tls, proxyHost, proxyPort, log, &host);
    const bool viaProxy = proxyHost.getSize() != 0;
    if (verbose) {
        log.LogDataSb("sbProxyDomain", proxyHost);
        log.LogDataLong("proxyPort", proxyPort);
        log.LogDataLong("numExistingConnections", m_connections.getSize());
    }

    for (int i = 0; i < m_connections.getSize();) {
        auto* conn = static_cast<HttpConnectionRc*>(m_connections.elementAt(i));
        if (!conn || !conn->isValidHttpConn()) {
            if (conn) logInvalidHttpConnection(120, log);
            dropAt(i);
            continue;
        }
        // The TLS flag is part of the key: an https request must never get a
        // plain connection to the same host and port, nor the reverse.
        bool match = conn->m_port == port && conn->m_tls == tls && conn->m_host.equalsIgnoreCase(host);
        if (match && viaProxy)
            match = conn->m_proxyPort == proxyPort && conn->m_proxyHost.equalsIgnoreCase(proxyHost);
        else if (match)
            match = conn->m_proxyHost.getSize() == 0;
        if (!match) {
            ++i;
            continue;
        }
        if (forceNew || inactiveForTooLong(*conn, log)) {
            if (verbose && !forceNew) log.LogInfo("inactiveForTooLong");
            dropAt(i);
            break;
        }
        if (m_maxConnections != 0) reOrder(i);
        if (verbose) log.LogInfo(viaProxy ? "Found existing proxy connection." : "Found existing connection.");
        // A Digest answer holds a nonce count and is never replayed.
        if (conn->m_pendingAuth.beginsWithIgnoreCase("Digest")) conn->m_pendingAuth.secureClear();
        return handOut(conn);
    }

    // Only a pool exactly at its maximum drops one: a lowered maximum
    // shrinks nothing.
    if (m_maxConnections != 0 && m_connections.getSize() == m_maxConnections) {
        if (verbose) log.LogInfo("At max connections, removing oldest.");
        auto* oldest = static_cast<HttpConnectionRc*>(m_connections.elementAt(0));
        if (oldest && !oldest->isValidHttpConn()) logInvalidHttpConnection(121, log);
        dropAt(0);
    }

    HttpConnectionRc* conn = HttpConnectionRc::createNewObject();
    if (!conn) return nullptr;
    if (!conn->isValidHttpConn()) {
        logInvalidHttpConnection(1001, log);
        return nullptr;
    }
    conn->setTarget(host, port, tls, proxyHost, proxyPort);
    conn->incRefCount();
    if (!m_connections.appendRefCounted(conn)) {
        conn->decRefCount();
        return nullptr;
    }
    if (tls) {
        conn->m_tlsSession = grabRecentTlsSession(host, log);
        if (conn->m_tlsSession) conn->m_tlsSessionHost.setString(host);
    }
    if (verbose) log.LogInfo("Will need to open a new connection.");
    return handOut(conn);
}

void HttpConnPool::saveTlsSessionInfo(HttpConnectionRc& conn, LogBase& log) {
    if (!conn.m_tlsSession) return;
    LogContextExitor ctx(log, "saveTlsSessionInfo");
    const StringBuffer& host = conn.m_tlsSessionHost.getSize() ? conn.m_tlsSessionHost : conn.m_host;
    if (log.m_verboseLogging) log.LogDataSb("host", host);
    std::unique_ptr<RecentTlsSession> entry(new (std::nothrow) RecentTlsSession(host, std::move(conn.m_tlsSession)));
    if (!entry) return;
    m_tlsSessions.push_back(std::move(entry));
    if (m_tlsSessions.size() > kMaxTlsSessions) m_tlsSessions.erase(m_tlsSessions.begin());
}

std::unique_ptr<TlsSavedSession> HttpConnPool::grabRecentTlsSession(const StringBuffer& host, LogBase& log) {
    LogContextExitor ctx(log, "findRecentTlsSession");
    for (size_t i = 0; i < m_tlsSessions.size();) {
        RecentTlsSession* entry = m_tlsSessions[i].get();
        if (!entry->isValidLumvekObject()) {
            log.LogError("Found invalid RecentTlsSession object.");
            m_tlsSessions.erase(m_tlsSessions.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (!entry->m_host.equalsIgnoreCase(host)) {
            ++i;
            continue;
        }
        std::unique_ptr<TlsSavedSession> info = std::move(entry->m_sessionInfo);
        m_tlsSessions.erase(m_tlsSessions.begin() + static_cast<std::ptrdiff_t>(i));
        if (!info || !info->containsValidSessionInfo()) {
            log.LogError("Found invalid TlsSessionInfo object.");
            continue;
        }
        if (log.m_verboseLogging) {
            log.LogInfo("Returning matching recent TLS session.");
            log.LogDataSb("host", host);
        }
        return info;
    }
    return nullptr;
}

void HttpConnPool::closeConnectionForDomain(const StringBuffer& domain, _clsHttpProxyClient& proxy, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "closeConnectionForDomain");
    log.LogDataSb("domain", domain);
    StringBuffer proxyHost;
    int proxyPort = 0;
    proxy.getEffectiveProxy(false, proxyHost, proxyPort, log, &domain);
    for (int i = 0; i < m_connections.getSize();) {
        auto* conn = static_cast<HttpConnectionRc*>(m_connections.elementAt(i));
        if (!conn || !conn->isValidHttpConn()) {
            if (conn) logInvalidHttpConnection(100, log);
            dropAt(i);
            continue;
        }
        const bool target = proxyHost.getSize()
                                ? conn->m_proxyPort == proxyPort && conn->m_proxyHost.equalsIgnoreCase(proxyHost)
                                : conn->m_host.equalsIgnoreCase(domain);
        if (target) {
            dropAt(i);
            return;
        }
        ++i;
    }
}

void HttpConnPool::removeNonConnected(LogBase& log) {
    CritSecExitor lock(this);
    for (int i = 0; i < m_connections.getSize();) {
        auto* conn = static_cast<HttpConnectionRc*>(m_connections.elementAt(i));
        if (conn && conn->isValidHttpConn() && !conn->isNonConnectedHttp(log)) {
            ++i;
            continue;
        }
        if (conn && conn->isValidHttpConn()) saveTlsSessionInfo(*conn, log);
        dropAt(i);
    }
}

void HttpConnPool::removeAllHttpConnections(bool quick, ProgressMonitor* monitor, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "removeAllHttpConnections");
    const uint32_t start = m_ticks();
    if (log.m_verboseLogging) {
        log.LogDataLong("quickDisconnect", quick ? 1 : 0);
        log.LogDataLong("numExistingConnections", m_connections.getSize());
    }
    for (int i = 0; i < m_connections.getSize(); ++i) {
        auto* conn = static_cast<HttpConnectionRc*>(m_connections.elementAt(i));
        if (!conn || !conn->isValidHttpConn()) continue;
        LogContextExitor connCtx(log, "connection");
        if (log.m_verboseLogging) {
            log.LogDataSb("hostname", conn->m_host);
            log.LogDataLong("port", conn->m_port);
        }
        saveTlsSessionInfo(*conn, log);
        conn->quickCloseHttpConnection(monitor, log, quick);
    }
    m_connections.removeAllObjects();
    if (log.m_verboseLogging) log.LogDataLong("timeToCloseAllConnections", static_cast<int32_t>(m_ticks() - start));
}

void HttpConnPool::removeAllTlsSessions(LogBase& log) {
    (void)log;
    CritSecExitor lock(this);
    m_tlsSessions.clear();
}

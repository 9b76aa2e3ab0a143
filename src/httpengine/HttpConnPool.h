// The keep-alive connections of one HTTP client, least recently used first,
// and the TLS sessions of connections it closed (at most 16, oldest first),
// so a new connection to the same host can resume one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/ExtPtrArrayRc.h"
#include "core/LumvekCritSec.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "net/ConnectionLayers.h"

class HttpConnectionRc;
class HttpControl;
class LogBase;
class ProgressMonitor;
class _clsHttpProxyClient;

class RecentTlsSession : public LumvekObject {
public:
    RecentTlsSession(const StringBuffer& host, std::unique_ptr<TlsSavedSession> info);
    ~RecentTlsSession() override {}

    StringBuffer m_host;
    std::unique_ptr<TlsSavedSession> m_sessionInfo;
};

class HttpConnPool : public LumvekCritSec, public LumvekObject {
public:
    static constexpr unsigned kMaxTlsSessions = 16;
    using TickSource = uint32_t (*)();

    HttpConnPool();
    ~HttpConnPool() override;
    HttpConnPool(const HttpConnPool&) = delete;
    HttpConnPool& operator=(const HttpConnPool&) = delete;

    // A connection to host and port with the TLS flag (and through the
    // proxy in use), reused when one is idle and fresh enough, else new; the
    // caller owns one reference. Null when memory runs out.
    HttpConnectionRc* findAddHttpConn(const StringBuffer& host, int port, bool tls, bool forceNew, HttpControl& control,
                                      _clsHttpProxyClient& proxy, LogBase& log);
    void closeConnectionForDomain(const StringBuffer& domain, _clsHttpProxyClient& proxy, LogBase& log);
    void removeNonConnected(LogBase& log);
    void removeAllHttpConnections(bool quick, ProgressMonitor* monitor, LogBase& log);
    void removeAllTlsSessions(LogBase& log);

    // Takes the connection's session, if any, into the list.
    void saveTlsSessionInfo(HttpConnectionRc& conn, LogBase& log);
    // The oldest saved session for the host (the caller's), or null.
    std::unique_ptr<TlsSavedSession> grabRecentTlsSession(const StringBuffer& host, LogBase& log);

    int getMaxConnections() const { return m_maxConnections; }
    void setMaxConnections(int n) { m_maxConnections = n; }
    int numConnections();
    int numTlsSessions();
    // The pooled connection at index, least recently used first; no
    // reference is added.
    HttpConnectionRc* connectionAt(int index);

    bool inactiveForTooLong(HttpConnectionRc& conn, LogBase& log);
    void logInvalidHttpConnection(int calledFrom, LogBase& log);

    // The millisecond clock of the idle test; tests set their own.
    void setTickSource(TickSource ticks) { m_ticks = ticks; }

    XString m_sessionLogFilename;
    uint32_t m_idleLimitMs = 55000;
    // Hosts containing this text get the shorter idle limit.
    StringBuffer m_shortIdleHostFragment;
    uint32_t m_shortIdleLimitMs = 20000;

private:
    void reOrder(int index);
    // Drops entry index and the pool's reference.
    void dropAt(int index);
    HttpConnectionRc* handOut(HttpConnectionRc* conn);

    int m_maxConnections = 10;
    ExtPtrArrayRc m_connections;
    std::vector<std::unique_ptr<RecentTlsSession>> m_tlsSessions;
    TickSource m_ticks;
};

// The sessions this process's TLS servers handed out, for resumption by
// session id (RFC 5246 section 7.4.1.3). Bounded and expiring; a session is
// only resumed by a server presenting the same certificate with the same
// client-certificate demand, so a cached session never skips a check that a
// full handshake with that server would make.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"

class TlsSessionInfo;

class TlsServerSessionCache {
public:
    static constexpr size_t kMaxSessions = 4096;
    static constexpr int64_t kLifetimeSeconds = 3600;

    static TlsServerSessionCache& instance();

    // context tells which server made the session (its leaf and policy).
    void store(const std::string& context, const TlsSessionInfo& session);
    // A copy of the live session with that id made under context.
    bool find(const std::string& context, const DataBuffer& sessionId, TlsSessionInfo& out);
    void remove(const DataBuffer& sessionId);
    void clear();

private:
    struct Entry;
    TlsServerSessionCache() {}
    ~TlsServerSessionCache() { clear(); }
    void dropExpired(int64_t now);

    LumvekCritSec m_lock;
    std::map<std::string, Entry*> m_byId;
    std::deque<std::string> m_order;  // oldest first
};

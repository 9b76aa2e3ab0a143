/*
 * Keeps sessions in one process-wide map keyed by session id, with each operation under the same
 * lock. store and find first let dropExpired trim from the front of m_order, then copy the session
 * in or out, so callers hold no pointer to an entry. The map owns its entries. An id in m_order
 * may have lost its entry, but an entry's id is present there.
 */
#include "tls/TlsServerSessionCache.h"

#include "platform/Psdk.h"
#include "tls/TlsProtocol.h"

struct TlsServerSessionCache::Entry {
    std::string m_context;
    int64_t m_expires = 0;
    TlsSessionInfo m_session;
};

namespace {

// Ids are binary, so the length is passed to keep zero bytes.
std::string keyOf(const DataBuffer& id) {
    return std::string(reinterpret_cast<const char*>(id.getData2()), id.getSize());
}

// The target is cleared first because a reused slot would otherwise gain the new bytes after the
// old.
void copySession(const TlsSessionInfo& from, TlsSessionInfo& to) {
    to.clearSessionInfo();
    to.m_sessionId.append(from.m_sessionId);
    to.m_masterSecret.append(from.m_masterSecret);
    to.m_minorVersion = from.m_minorVersion;
    to.m_suite = from.m_suite;
    to.m_extendedMasterSecret = from.m_extendedMasterSecret;
    tlsCopyDers(from.m_serverCertDers, to.m_serverCertDers);
}

}  // namespace

TlsServerSessionCache& TlsServerSessionCache::instance() {
    static TlsServerSessionCache cache;
    return cache;
}

// The caller must hold m_lock.
void TlsServerSessionCache::dropExpired(int64_t now) {
    while (!m_order.empty()) {
        auto it = m_byId.find(m_order.front());
        // At 4096 entries the front one goes even if unexpired, leaving 4095 and room for one
        // more.
        if (it != m_byId.end() && it->second->m_expires > now && m_byId.size() < kMaxSessions) break;
        if (it != m_byId.end()) {
            delete it->second;
            m_byId.erase(it);
        }
        m_order.pop_front();
    }
}

void TlsServerSessionCache::store(const std::string& context, const TlsSessionInfo& session) {
    if (!session.containsValidSessionInfo()) return;
    CritSecExitor lock(&m_lock);
    const int64_t now = Psdk::getCurrentUnixTime();
    dropExpired(now);
    const std::string key = keyOf(session.m_sessionId);
    // A new id yields a null pointer here; a known id reuses its entry and is not queued again.
    Entry*& slot = m_byId[key];
    if (!slot) {
        slot = new Entry;
        m_order.push_back(key);
    }
    slot->m_context = context;
    slot->m_expires = now + kLifetimeSeconds;
    copySession(session, slot->m_session);
}

bool TlsServerSessionCache::find(const std::string& context, const DataBuffer& sessionId, TlsSessionInfo& out) {
    CritSecExitor lock(&m_lock);
    dropExpired(Psdk::getCurrentUnixTime());
    auto it = m_byId.find(keyOf(sessionId));
    if (it == m_byId.end() || it->second->m_context != context) return false;
    copySession(it->second->m_session, out);
    return true;
}

void TlsServerSessionCache::remove(const DataBuffer& sessionId) {
    CritSecExitor lock(&m_lock);
    auto it = m_byId.find(keyOf(sessionId));
    if (it == m_byId.end()) return;
    delete it->second;
    m_byId.erase(it);
    // Its place in m_order goes when it reaches the front.
}

void TlsServerSessionCache::clear() {
    CritSecExitor lock(&m_lock);
    for (auto& e : m_byId) delete e.second;
    m_byId.clear();
    m_order.clear();
}

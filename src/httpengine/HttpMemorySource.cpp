#include "httpengine/HttpMemorySource.h"

bool HttpMemorySource::receiveSome(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& closed,
                                   SocketParams& sp, LogBase& log) {
    (void)timeoutMs;
    (void)sp;
    (void)log;
    closed = m_at >= m_n;
    if (closed) return false;
    size_t take = m_n - m_at;
    if (take > m_step) take = m_step;
    if (take > maxBytes) take = maxBytes;
    into.append(m_data + m_at, (uint32_t)take);
    m_at += take;
    return true;
}

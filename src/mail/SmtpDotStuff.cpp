#include "mail/SmtpDotStuff.h"

bool SmtpDotStuffer::stuff(const unsigned char* data, unsigned n, DataBuffer& out) {
    if (!n) return true;
    unsigned runStart = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (m_atLineStart && data[i] == '.') {
            if (!out.append(data + runStart, i - runStart) || !out.appendChar('.')) return false;
            runStart = i;
        }
        m_atLineStart = data[i] == '\n';
    }
    if (n >= 2) {
        m_last[0] = data[n - 2];
        m_last[1] = data[n - 1];
    } else {
        m_last[0] = m_last[1];
        m_last[1] = data[0];
    }
    return out.append(data + runStart, n - runStart);
}

bool DotStuffOutput::_writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    if (!m_stuffer.stuff(reinterpret_cast<const unsigned char*>(data), n, m_pending)) return false;
    return m_pending.getSize() < m_flushSize || flush(p, log);
}

bool DotStuffOutput::flush(_lvIoParams& p, LogBase& log) {
    if (!m_pending.getSize()) return true;
    const bool ok = m_next.writeDb(m_pending, p, log);
    m_pending.clear();
    return ok;
}

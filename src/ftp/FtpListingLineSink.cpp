/*
 * Collects incoming bytes in m_line until a line feed arrives, then hands the line to the next
 * output in one write, so a line split across calls still comes out whole. finish must follow the
 * last write, or a last line without a line feed stays in the buffer.
 */
#include "ftp/FtpListingLineSink.h"

#include <cstring>

#include "core/LogBase.h"

bool FtpListingLineSink::_writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    while (n) {
        const void* lf = memchr(data, '\n', n);
        const unsigned take = lf ? unsigned(static_cast<const char*>(lf) - data) + 1 : n;
        if (!m_dropping && m_line.size() + take > m_max) {
            m_dropping = true;
            // Swapping with an empty string gives the memory back at once, where clear could keep
            // the capacity. The flush at the line's end then finds nothing to write.
            std::string().swap(m_line);
            ++m_dropped;
        }
        if (!m_dropping) m_line.append(data, take);
        if (lf) {
            if (!flush(p, log)) return false;
            m_dropping = false;
        }
        data += take;
        n -= take;
    }
    return true;
}

bool FtpListingLineSink::finish(_lvIoParams& p, LogBase& log) {
    if (m_dropped) {
        log.LogError("Skipped listing lines longer than the line limit.");
        log.LogDataUint32("maxLineBytes", m_max);
        log.LogDataUint32("numLinesSkipped", m_dropped);
    }
    return m_dropping || flush(p, log);
}

bool FtpListingLineSink::flush(_lvIoParams& p, LogBase& log) {
    const bool ok = m_line.empty() || m_next.writeBytes(m_line.data(), unsigned(m_line.size()), p, log);
    m_line.clear();
    return ok;
}

#include "platform/BufferedOutput.h"

BufferedOutput::BufferedOutput()
    : m_smallCount(0), m_flushSize(kDefaultFlushSize), m_target(nullptr), m_totalBytes(0), m_failed(false) {
    m_pending.ensureBuffer(5000);
}

void BufferedOutput::put_Output(_lvOutput* out) {
    if (out != m_target) m_failed = false;
    m_target = out;
}

void BufferedOutput::put_BufSize(unsigned n) {
    m_flushSize = n < kMinFlushSize ? kMinFlushSize : n;
    m_pending.ensureBuffer(m_flushSize + 1000);
}

bool BufferedOutput::moveSmallToPending() {
    if (m_smallCount == 0) return true;
    const bool ok = m_pending.append(m_small, m_smallCount);
    m_smallCount = 0;
    if (!ok) m_failed = true;
    return ok;
}

bool BufferedOutput::putChar(int c, _lvIoParams& p, LogBase& log) {
    m_small[m_smallCount++] = static_cast<unsigned char>(c);
    ++m_totalBytes;
    if (m_smallCount == kSmallSize) {
        moveSmallToPending();
        if (m_pending.getSize() > m_flushSize) flush(p, log);
    }
    return !m_failed;
}

unsigned BufferedOutput::fwrite2(const void* data, unsigned size, unsigned count, _lvIoParams& p, LogBase& log) {
    if (size == 0 || count == 0) return 0;
    const uint64_t n = static_cast<uint64_t>(size) * count;
    if (n > 0xFFFFFFFFu) {
        m_failed = true;
        return 0;
    }
    moveSmallToPending();
    if (!m_pending.append(data, static_cast<uint32_t>(n))) m_failed = true;
    if (m_pending.getSize() > m_flushSize) flush(p, log);
    m_totalBytes += n;
    return m_failed ? 0 : count;
}

bool BufferedOutput::_writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    if (!data || n == 0) return !m_failed;
    return fwrite2(data, 1, n, p, log) == n;
}

bool BufferedOutput::flush(_lvIoParams& p, LogBase& log) {
    const bool moved = moveSmallToPending();
    if (!m_target || !moved) {
        m_pending.clear();
        return moved;
    }
    const bool ok = m_target->writeDb(m_pending, p, log);
    m_pending.clear();
    if (!ok) m_failed = true;
    return ok;
}

#include "platform/BufferedSource.h"

#include <cstring>

#include "platform/lvDataSource.h"
#include "platform/lvIoParams.h"

BufferedSource::BufferedSource()
    : m_chunkSize(kDefaultChunkSize), m_readPos(0), m_source(nullptr), m_endOfStream(false), m_charCount(0),
      m_failed(false) {
    m_buf.ensureBuffer(5000);
}

void BufferedSource::put_DataSource(_lvDataSource* src) {
    if (src != m_source) {
        m_failed = false;
        m_endOfStream = false;
    }
    m_source = src;
}

void BufferedSource::put_BufSize(unsigned n) {
    m_chunkSize = n < kMinChunkSize ? kMinChunkSize : n;
    m_buf.ensureBuffer(m_chunkSize + 1000);
}

bool BufferedSource::fillBuffer(LogBase& log, ProgressMonitor* monitor) {
    m_buf.clear();
    m_readPos = 0;
    if (!m_source || !m_buf.ensureBuffer(m_chunkSize + 32)) {
        m_failed = true;
        return false;
    }
    unsigned got = 0;
    if (!m_source->readSourcePM(reinterpret_cast<char*>(m_buf.getData2()), m_chunkSize, got, monitor, log)) {
        m_failed = true;
        return false;
    }
    if (got == 0) return false;
    m_buf.setDataSize_CAUTION(got);
    return true;
}

int BufferedSource::getChar(LogBase& log, _lvIoParams& p) {
    if (m_readPos >= m_buf.getSize() && !fillBuffer(log, p.m_progressMonitor)) {
        m_endOfStream = true;
        return -1;
    }
    ++m_charCount;
    return m_buf.getData2()[m_readPos++];
}

bool BufferedSource::readSource2(char* into, unsigned n, unsigned& got, bool& endOfStream, _lvIoParams& p,
                                 LogBase& log) {
    got = 0;
    endOfStream = false;
    if (!into) return false;
    if (n == 0) return true;
    const uint32_t unread = m_readPos < m_buf.getSize() ? m_buf.getSize() - m_readPos : 0;
    if (unread) {
        const uint32_t take = n < unread ? n : unread;
        memcpy(into, m_buf.getData2() + m_readPos, take);
        m_readPos += take;
        got = take;
        if (take == n) return true;
    }
    m_buf.clear();
    m_readPos = 0;
    if (!m_source) return false;
    unsigned more = 0;
    bool end = false;
    const bool ok = m_source->readSource(into + got, n - got, more, end, p, 0, log);
    got += more;
    if (!ok) m_failed = true;
    m_endOfStream = end;
    endOfStream = end;
    return ok;
}

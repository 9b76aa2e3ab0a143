#include "sftp/SFtpReadPipeline.h"

#include <algorithm>

#include "core/LogBase.h"

SFtpReadPipeline::SFtpReadPipeline(int64_t offset, int64_t count, bool readUntilEnd, uint32_t readSize, unsigned slots)
    : m_nextOffset(offset), m_remaining(readUntilEnd ? 0 : std::max<int64_t>(count, 0)), m_readUntilEnd(readUntilEnd),
      m_readSize(readSize ? readSize : 1), m_slots(slots ? slots : 1), m_writeOffset(offset) {}

bool SFtpReadPipeline::retryDue() const {
    return !m_retries.empty() && (m_eofAt < 0 || m_retries.front().offset < m_eofAt);
}

bool SFtpReadPipeline::nextRead(Read& r) const {
    if (m_outstanding.size() >= m_slots) return false;
    if (retryDue()) {
        r = m_retries.front();
        return true;
    }
    if (m_eofAt >= 0) return false;
    if (!m_readUntilEnd && m_remaining == 0) return false;
    r = Read();
    r.offset = m_nextOffset;
    r.length = m_readUntilEnd ? m_readSize : uint32_t(std::min<int64_t>(m_readSize, m_remaining));
    return true;
}

void SFtpReadPipeline::sent(const Read& r) {
    if (r.retry) {
        m_retries.pop_front();
    } else {
        m_nextOffset += r.length;
        if (!m_readUntilEnd) m_remaining -= r.length;
    }
    m_outstanding.push_back(r);
}

bool SFtpReadPipeline::matchFront(uint32_t id, const char* replyName, LogBase& log) const {
    if (!m_outstanding.empty() && m_outstanding.front().id == id) return true;
    log.LogDataUint32("fxpRequestId", id);
    for (const Read& r : m_outstanding) {
        if (r.id == id) {
            log.LogDataUint32("m_lastRequestId", m_outstanding.front().id);
            log.LogError("Skipped an FXP response.");
            return false;
        }
    }
    log.LogError(replyName);
    return false;
}

void SFtpReadPipeline::noteEof(int64_t at) {
    if (m_eofAt < 0 || at < m_eofAt) m_eofAt = at;
    // Missing parts at or past the end are never asked for.
    while (!m_retries.empty() && m_retries.back().offset >= m_eofAt) m_retries.pop_back();
}

SFtpReadPipeline::DataResult SFtpReadPipeline::onData(uint32_t id, const unsigned char* data, uint32_t n, bool eofFlag,
                                                      LogBase& log) {
    const size_t before = m_outstanding.size();
    const DataResult res = takeData(id, data, n, eofFlag, log);
    if (res == kFailed && m_outstanding.size() == before) forget(id);
    return res;
}

bool SFtpReadPipeline::onStatus(uint32_t id, uint32_t code, LogBase& log) {
    const size_t before = m_outstanding.size();
    const bool ok = takeStatus(id, code, log);
    if (!ok && m_outstanding.size() == before) forget(id);
    return ok;
}

void SFtpReadPipeline::forget(uint32_t id) {
    for (auto it = m_outstanding.begin(); it != m_outstanding.end(); ++it)
        if (it->id == id) {
            m_outstanding.erase(it);
            return;
        }
    // A reply with an id never sent still stands for one of ours: reading
    // one reply too few leaves a stale one that later reads skip, one too
    // many waits for the whole idle timeout.
    if (!m_outstanding.empty()) m_outstanding.pop_front();
}

SFtpReadPipeline::DataResult SFtpReadPipeline::takeData(uint32_t id, const unsigned char* data, uint32_t n,
                                                        bool eofFlag, LogBase& log) {
    if (!matchFront(id, "Received non-matching request ID in FXP_DATA", log)) return kFailed;
    const Read r = m_outstanding.front();
    if (n > r.length) {
        log.LogDataUint32("numBytesRequested", r.length);
        log.LogDataUint32("fxpMsgDataLen", n);
        log.LogError("FXP_DATA holds more bytes than were requested.");
        return kFailed;
    }
    if (n == 0 && !eofFlag) {
        // Asking again would loop for ever.
        log.LogError("FXP_DATA without data and without end of file.");
        return kFailed;
    }
    if (m_eofAt >= 0 && r.offset + n > m_eofAt) {
        log.LogError("FXP_DATA past the end of file already reported.");
        return kFailed;
    }
    m_outstanding.pop_front();
    if (n < r.length) {
        Read rest;
        rest.offset = r.offset + n;
        rest.length = r.length - n;
        rest.retry = true;
        // Kept sorted by offset, so the earliest gap is asked for first.
        auto at =
            std::find_if(m_retries.begin(), m_retries.end(), [&](const Read& q) { return q.offset > rest.offset; });
        m_retries.insert(at, rest);
    }
    if (eofFlag) noteEof(r.offset + n);
    if (n == 0) return kKept;
    if (r.offset == m_writeOffset) {
        m_writeOffset += n;
        return kWriteNow;
    }
    DataBuffer& kept = m_kept[r.offset];
    if (!kept.append(data, n)) {
        log.LogError("Out of memory for out-of-order FXP_DATA.");
        return kFailed;
    }
    return kKept;
}

bool SFtpReadPipeline::takeStatus(uint32_t id, uint32_t code, LogBase& log) {
    if (!matchFront(id, "Received non-matching request ID in SSH_FXP_STATUS", log)) return false;
    const Read r = m_outstanding.front();
    m_outstanding.pop_front();
    // OK in answer to a read carries no data: taken as the end, so a
    // server cannot keep the loop asking for ever.
    if (code == 0 || code == 1) {
        noteEof(r.offset);
        return true;
    }
    return false;
}

const DataBuffer* SFtpReadPipeline::ready() const {
    if (m_kept.empty() || m_kept.begin()->first != m_writeOffset) return nullptr;
    return &m_kept.begin()->second;
}

void SFtpReadPipeline::releaseReady() {
    if (!ready()) return;
    m_writeOffset += m_kept.begin()->second.getSize();
    m_kept.erase(m_kept.begin());
}

bool SFtpReadPipeline::done() const {
    if (!m_outstanding.empty() || retryDue()) return false;
    return m_eofAt >= 0 || (!m_readUntilEnd && m_remaining == 0);
}

bool SFtpReadPipeline::complete(LogBase& log) const {
    if (m_kept.empty()) return true;
    log.LogDataInt64("gapOffset", m_writeOffset);
    log.LogError("The file ended inside a range whose later bytes were already received.");
    return false;
}

#include "platform/MemDataObjSource.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/MemoryData.h"

MemDataObjSource::MemDataObjSource()
    : m_memData(nullptr), m_windowStart(0), m_windowLen(0), m_remaining(0), m_curIdx(0) {
    m_sourceKind = kKindMemDataWindow;
}

MemDataObjSource::~MemDataObjSource() {
    m_memData = nullptr;
    m_windowStart = m_windowLen = m_remaining = m_curIdx = 0;
}

void MemDataObjSource::setSource64(MemoryData& data, int64_t start, int64_t length) {
    m_memData = &data;
    m_windowStart = start < 0 ? 0 : start;
    m_windowLen = length < 0 ? 0 : length;
    m_remaining = m_windowLen;
    m_curIdx = m_windowStart;
}

const unsigned char* MemDataObjSource::nextBytes(unsigned maxBytes, unsigned& got, LogBase& log) {
    got = 0;
    const unsigned want = m_remaining < static_cast<int64_t>(maxBytes) ? static_cast<unsigned>(m_remaining) : maxBytes;
    const unsigned char* p = m_memData->getMemDataZ64(m_curIdx, want, got, log);
    if (!p) {
        log.LogError("Failed to get bytes at current index.");
        log.LogDataInt64("curIndex", m_curIdx);
        return nullptr;
    }
    if (got == 0) {
        log.LogDataInt64("curIndex", m_curIdx);
        log.LogError("Number of bytes received at current index was 0.");
        return nullptr;
    }
    return p;
}

bool MemDataObjSource::_readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams&,
                                   unsigned, LogBase& log) {
    numRead = 0;
    endOfStream = false;
    if (m_remaining <= 0) {
        endOfStream = true;
        return true;
    }
    if (!into || maxBytes == 0) {
        log.LogError("Internal error: No output buffer provided.");
        return false;
    }
    if (!m_memData) {
        log.LogError("Internal error: No memData.");
        return false;
    }
    unsigned got = 0;
    const unsigned char* p = nextBytes(maxBytes, got, log);
    if (!p) return false;
    memcpy(into, p, got);
    numRead = got;
    m_curIdx += got;
    m_remaining -= got;
    endOfStream = m_remaining <= 0;
    return true;
}

bool MemDataObjSource::_readSourceDb(DataBuffer& into, bool& endOfStream, _lvIoParams&, unsigned maxBytes, unsigned,
                                     LogBase& log) {
    endOfStream = false;
    if (m_remaining <= 0) {
        endOfStream = true;
        return true;
    }
    if (!m_memData) {
        log.LogError("Internal error: No memData.");
        return false;
    }
    unsigned got = 0;
    const unsigned char* p = nextBytes(maxBytes, got, log);
    if (!p) return false;
    if (!into.append(p, got)) return false;
    m_curIdx += got;
    m_remaining -= got;
    endOfStream = m_remaining <= 0;
    return true;
}

bool MemDataObjSource::_fseekAbsolute64(int64_t position, LogBase&) {
    if (position < 0) position = 0;
    if (position > m_windowLen) position = m_windowLen;
    m_curIdx = m_windowStart + position;
    m_remaining = m_windowLen - position;
    return true;
}

bool MemDataObjSource::_fseekRelative64(int64_t delta, LogBase& log) {
    const int64_t here = m_curIdx - m_windowStart;
    // Saturates instead of overflowing; the window clamps it anyway.
    const int64_t target = delta > 0 && here > INT64_MAX - delta ? INT64_MAX : here + delta;
    return _fseekAbsolute64(target, log);
}

bool MemDataObjSource::_discard64(int64_t count, _lvIoParams&, LogBase& log) { return _fseekRelative64(count, log); }

void MemDataObjSource::_rewindDataSource() {
    m_curIdx = m_windowStart;
    m_remaining = m_windowLen;
}

bool MemDataObjSource::_scanForLong(unsigned value, LogBase&) {
    if (!m_memData) return false;
    int64_t offset = m_curIdx;
    if (m_memData->scanForLong_64(offset, value)) {
        m_curIdx = offset + 4;
        m_remaining = m_windowStart + m_windowLen - m_curIdx;
        return true;
    }
    m_curIdx = m_windowStart + m_windowLen;
    m_remaining = 0;
    return false;
}

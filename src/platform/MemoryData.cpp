#include "platform/MemoryData.h"

#include <cstring>
#include <new>

#include "core/lvMem.h"
#include "core/LogBase.h"

MemoryData::MemoryData()
    : m_archiveId(0), m_isFile(false), m_ownsMemory(true), m_memData(nullptr), m_memSize(0), m_cacheOffset(0),
      m_cacheLen(0), m_fileSize(0), m_readAhead(false) {}

MemoryData::~MemoryData() { clearMemoryData(); }

MemoryData* MemoryData::createNewObject() { return new (std::nothrow) MemoryData(); }

void MemoryData::releaseBlock() {
    if (m_ownsMemory) delete[] m_memData;
    m_memData = nullptr;
    m_memSize = 0;
}

void MemoryData::setDataFromMemory2(unsigned char* data, unsigned size) {
    m_isFile = false;
    m_memData = data;
    m_memSize = data ? size : 0;
}

bool MemoryData::setDataFromFileUtf8(const char* path, bool, LogBase& log) {
    if (!m_fileAccess.openFileUtf8(path, false, &log)) {
        log.LogError("Failed to set MemoryData from file.");
        log.LogData("filePath", path ? path : "");
        return false;
    }
    m_isFile = true;
    m_filePath.setString(path);
    m_cacheOffset = 0;
    m_cacheLen = 0;
    m_cache.clear();
    m_readAhead = false;
    return true;
}

int64_t MemoryData::getSize64() {
    if (!m_isFile) return m_memSize;
    return m_readAhead ? m_fileSize : m_fileAccess.getSize64();
}

void MemoryData::setReadAhead() {
    m_readAhead = true;
    if (m_isFile) m_fileSize = m_fileAccess.getSize64();
}

// Small requests come in runs of neighbours (the records of a directory, a
// local header then its data): a miss reads a window of at least
// kFileWindow bytes, and the requests inside it cost no system call.
const unsigned char* MemoryData::fileSpan(int64_t offset, unsigned n, unsigned& got, LogBase& log) {
    got = 0;
    if (m_cacheLen && offset >= m_cacheOffset && offset - m_cacheOffset <= int64_t(m_cacheLen)) {
        const unsigned at = unsigned(offset - m_cacheOffset);
        const unsigned left = m_cacheLen - at;
        // Past the window's end the file may hold more, unless the window
        // reached the end of the file.
        if (left >= n || (m_fileSize >= 0 && m_cacheOffset + m_cacheLen >= m_fileSize)) {
            got = left < n ? left : n;
            return m_cache.getData2() + at;
        }
    }
    unsigned want = n < kFileWindow ? kFileWindow : n;
    if (offset >= 0 && offset < m_fileSize && m_fileSize - offset < int64_t(want))
        want = unsigned(m_fileSize - offset) > n ? unsigned(m_fileSize - offset) : n;
    if (!m_fileAccess.accessAMAP_64(offset, want, m_cache, log)) {
        m_cacheLen = 0;
        return nullptr;
    }
    m_cacheOffset = offset;
    m_cacheLen = m_cache.getSize();
    got = m_cacheLen < n ? m_cacheLen : n;
    return m_cache.getData2();
}

const unsigned char* MemoryData::getMemData64(int64_t offset, unsigned n, LogBase& log) {
    if (m_isFile && m_readAhead) {
        unsigned got = 0;
        const unsigned char* p = fileSpan(offset, n, got, log);
        if (p && got < n) {
            log.LogError("File access error: did not read full requested amount of data.");
            return nullptr;
        }
        return p;
    }
    if (m_isFile) {
        if (m_cacheLen && offset == m_cacheOffset && m_cacheLen >= n) return m_cache.getData2();
        if (!m_fileAccess.access64_1(offset, n, m_cache, log)) {
            m_cacheLen = 0;
            return nullptr;
        }
        m_cacheOffset = offset;
        m_cacheLen = n;
        return m_cache.getData2();
    }
    if (offset < 0 || offset >= m_memSize || !m_memData) {
        log.LogError("Address is beyond data length");
        log.LogDataInt64("addr64", offset);
        log.LogDataUint32("dataLen", m_memSize);
        return nullptr;
    }
    if (m_memSize - offset < n) {
        log.LogError("Not enough bytes remaining to fulfill memory-data request.");
        return nullptr;
    }
    return m_memData + offset;
}

bool MemoryData::getMemUint32(int64_t offset, unsigned& value, LogBase& log) {
    const unsigned char* p = getMemData64(offset, 4, log);
    if (!p) return false;
    uint32_t v;
    memcpy(&v, p, 4);
    value = v;
    return true;
}

const unsigned char* MemoryData::getMemDataZ64(int64_t offset, unsigned n, unsigned& got, LogBase& log) {
    got = 0;
    if (m_isFile && m_readAhead) return fileSpan(offset, n, got, log);
    if (m_isFile) {
        if (m_cacheLen && offset == m_cacheOffset && m_cacheLen >= n) {
            got = n;
            return m_cache.getData2();
        }
        if (!m_fileAccess.accessAMAP_64(offset, n, m_cache, log)) {
            m_cacheLen = 0;
            return nullptr;
        }
        m_cacheOffset = offset;
        m_cacheLen = m_cache.getSize();
        got = m_cacheLen;
        return m_cache.getData2();
    }
    if (offset < 0 || offset >= m_memSize || !m_memData) return nullptr;
    const uint64_t left = m_memSize - offset;
    got = left < n ? static_cast<unsigned>(left) : n;
    return m_memData + offset;
}

const unsigned char* MemoryData::scanMemory(int64_t& offset, unsigned value1, unsigned value2, bool twoValues) {
    if (!m_memData || m_memSize < 4 || offset < 0 || offset > static_cast<int64_t>(m_memSize) - 4) return nullptr;
    for (; offset <= static_cast<int64_t>(m_memSize) - 4; ++offset) {
        const uint32_t v = lvGetUnaligned32(true, m_memData + offset);
        if (v == value1 || (twoValues && v == value2)) return m_memData + offset;
    }
    return nullptr;
}

const unsigned char* MemoryData::scanFile(int64_t& offset, unsigned value1, unsigned value2, bool twoValues) {
    const bool found = twoValues ? m_fileAccess.scanFor2Longs_64(offset, value1, value2, m_cache)
                                 : m_fileAccess.scanForLong_64(offset, value1, m_cache);
    if (!found) {
        m_cache.clear();
        m_cacheLen = 0;
        return nullptr;
    }
    m_cacheOffset = offset;
    m_cacheLen = 4;
    return m_cache.getData2();
}

const unsigned char* MemoryData::scanForLong_64(int64_t& offset, unsigned value) {
    return m_isFile ? scanFile(offset, value, value, false) : scanMemory(offset, value, value, false);
}

const unsigned char* MemoryData::scanFor2Longs_64(int64_t& offset, unsigned value1, unsigned value2) {
    return m_isFile ? scanFile(offset, value1, value2, true) : scanMemory(offset, value1, value2, true);
}

void MemoryData::clearMemoryData() {
    releaseBlock();
    if (m_isFile) m_fileAccess.close();
    m_cacheOffset = 0;
    m_cacheLen = 0;
    m_fileSize = 0;
    m_readAhead = false;
    m_isFile = false;
    m_ownsMemory = true;
}

void MemoryData::reset() {
    if (m_isFile) m_fileAccess.close();
    releaseBlock();
    m_ownsMemory = false;
    m_filePath.clear();
    m_cacheOffset = 0;
    m_cacheLen = 0;
}

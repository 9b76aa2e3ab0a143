#include "platform/lvMemoryDataSource.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/lvMem.h"

void _lvMemoryDataSource::setBlock(const char* data, uint64_t size, bool owned) {
    if (m_owned && m_data != data) lvFreeBlock(const_cast<char*>(m_data));
    m_data = data;
    m_size = data ? size : 0;
    m_pos = 0;
    m_owned = data ? owned : false;
}

void _lvMemoryDataSource::initializeMemSource(const char* data, unsigned size) { setBlock(data, size, false); }

void _lvMemoryDataSource::initializeWithOwnership(char* data, unsigned size) { setBlock(data, size, true); }

void _lvMemoryDataSource::takeDataBuffer(DataBuffer& db) {
    if (db.getSize() == 0) {
        clearMemSource();
        return;
    }
    const uint32_t size = db.getSize();
    setBlock(reinterpret_cast<char*>(db.removeData()), size, true);
}

void _lvMemoryDataSource::takeStringBuffer(StringBuffer& sb) {
    if (sb.getSize() == 0) {
        clearMemSource();
        return;
    }
    unsigned length = 0;
    unsigned capacity = 0;
    char* text = sb.extractString2(length, capacity);
    setBlock(text, length, true);
}

void _lvMemoryDataSource::clearMemSource() { setBlock(nullptr, 0, false); }

bool _lvMemoryDataSource::_readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams&,
                                      unsigned, LogBase&) {
    numRead = 0;
    endOfStream = false;
    if (!into || maxBytes == 0) return false;
    if (!m_data || m_size == 0) {
        endOfStream = true;
        return true;
    }
    // A caller reading the block into itself: nothing to copy.
    if (into == m_data && maxBytes == m_size) {
        if (m_pos != 0) return false;
        numRead = maxBytes;
        m_pos = m_size;
        return true;
    }
    const uint64_t left = m_pos < m_size ? m_size - m_pos : 0;
    if (left == 0) {
        endOfStream = true;
        return true;
    }
    const unsigned n = left < maxBytes ? static_cast<unsigned>(left) : maxBytes;
    memcpy(into, m_data + m_pos, n);
    m_pos += n;
    numRead = n;
    endOfStream = m_pos >= m_size;
    return true;
}

bool _lvMemoryDataSource::_readSourceDb(DataBuffer& into, bool& endOfStream, _lvIoParams&, unsigned maxBytes, unsigned,
                                        LogBase&) {
    endOfStream = false;
    if (maxBytes == 0) maxBytes = 1024;
    if (!m_data || m_size == 0) {
        endOfStream = true;
        return true;
    }
    const uint64_t left = m_pos < m_size ? m_size - m_pos : 0;
    if (left == 0) {
        endOfStream = true;
        return true;
    }
    const unsigned n = left < maxBytes ? static_cast<unsigned>(left) : maxBytes;
    const bool ok = into.append(m_data + m_pos, n);
    if (ok) {
        m_pos += n;
        endOfStream = m_pos >= m_size;
    }
    return ok;
}

bool _lvMemoryDataSource::_fseekAbsolute64(int64_t position, LogBase&) {
    if (position < 0)
        m_pos = 0;
    else
        m_pos = static_cast<uint64_t>(position) > m_size ? m_size : static_cast<uint64_t>(position);
    return true;
}

bool _lvMemoryDataSource::_fseekRelative64(int64_t delta, LogBase& log) {
    // A huge delta saturates instead of overflowing.
    const int64_t here = static_cast<int64_t>(m_pos);
    int64_t target;
    if (delta > 0 && here > INT64_MAX - delta)
        target = INT64_MAX;
    else
        target = here + delta;
    return _fseekAbsolute64(target, log);
}

bool _lvMemoryDataSource::_discard64(int64_t count, _lvIoParams&, LogBase& log) { return _fseekRelative64(count, log); }

bool _lvMemoryDataSource::_scanForLong(unsigned value, LogBase&) {
    if (!m_data) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_data);
    for (uint64_t i = m_pos; m_size >= 4 && i <= m_size - 4; ++i) {
        if (lvGetUnaligned32(true, p + i) == value) {
            m_pos = i + 4;
            return true;
        }
    }
    m_pos = m_size;
    return false;
}

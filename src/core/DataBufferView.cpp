/*
 * Holds received bytes in m_bytes and hands them out from m_viewIdx onwards. Appending leaves the
 * index alone, while consuming moves it forward and then runs compact, which may slide or drop
 * bytes. A pointer from getViewData is therefore good only until the buffer next changes, and a
 * caller sharing the view must hold its lock while using one. Some methods call others with the
 * lock held, so the lock has to be re-entrant.
 */
#include "core/DataBufferView.h"

#include <cstring>

DataBufferView::~DataBufferView() {
    CritSecExitor lock(this);
    m_bytes.clearWithDeallocate();
    m_viewIdx = 0;
}

const unsigned char* DataBufferView::getViewData() {
    CritSecExitor lock(this);
    if (m_viewIdx >= m_bytes.getSize()) return nullptr;
    return m_bytes.getData2() ? m_bytes.getData2() + m_viewIdx : nullptr;
}

uint32_t DataBufferView::getViewSize() {
    CritSecExitor lock(this);
    const uint32_t size = m_bytes.getSize();
    return m_viewIdx < size ? size - m_viewIdx : 0;
}

bool DataBufferView::append(const void* p, uint32_t n) {
    if (!p || n == 0) return true;
    CritSecExitor lock(this);
    return m_bytes.append(p, n);
}

bool DataBufferView::append(const DataBuffer& db) {
    if (&db == &m_bytes) return false;
    return append(db.getData2(), db.getSize());
}

// Takes no lock itself, so the caller must hold it. With 30000 bytes the threshold is 19900: an
// index of 19900 changes nothing, while 19901 slides the remaining 10099 bytes to the front. At
// 20000 bytes or fewer the prefix stays until everything is consumed.
void DataBufferView::compact() {
    const uint32_t size = m_bytes.getSize();
    if (m_viewIdx >= size) {
        m_bytes.clear();
        m_viewIdx = 0;
        return;
    }
    uint32_t threshold;
    if (size > 2000000)
        threshold = 1990000;
    else if (size > 200000)
        threshold = 199000;
    else if (size > 20000)
        threshold = 19900;
    else
        return;
    if (m_viewIdx <= threshold) return;
    m_bytes.slideTailToFront(size - m_viewIdx);
    m_viewIdx = 0;
}

// With 10 bytes unread, n = 25 advances by 10 and compact then empties the buffer.
bool DataBufferView::addToViewIdx(uint32_t n) {
    CritSecExitor lock(this);
    const uint32_t size = m_bytes.getSize();
    const uint32_t remaining = m_viewIdx < size ? size - m_viewIdx : 0;
    m_viewIdx += n < remaining ? n : remaining;
    compact();
    return true;
}

bool DataBufferView::optimizeView() {
    CritSecExitor lock(this);
    compact();
    return true;
}

bool DataBufferView::takeNBytes(uint32_t n, DataBuffer& out) {
    CritSecExitor lock(this);
    if (&out == &m_bytes) return false;
    const uint32_t size = m_bytes.getSize();
    // The index is compared with size first because the unsigned subtraction would wrap if it were
    // larger.
    if (m_viewIdx > size || size - m_viewIdx < n) return false;
    if (n == 0) return true;
    // The index moves only after the append succeeds, so a failure leaves the bytes unread.
    if (!out.append(m_bytes.getData2() + m_viewIdx, n)) return false;
    m_viewIdx += n;
    compact();
    return true;
}

// dst must have room for n bytes.
bool DataBufferView::takeNBytesP(uint32_t n, unsigned char* dst) {
    if (!dst) return false;
    CritSecExitor lock(this);
    const uint32_t size = m_bytes.getSize();
    if (m_viewIdx > size || size - m_viewIdx < n) return false;
    if (n == 0) return true;
    memcpy(dst, m_bytes.getData2() + m_viewIdx, n);
    m_viewIdx += n;
    compact();
    return true;
}

bool DataBufferView::takeView(DataBufferView& other) {
    if (&other == this) return true;
    CritSecExitor lock(this);
    if (!m_bytes.takeData(other.m_bytes)) return false;
    // The index is taken over only together with bytes; an empty buffer starts again at 0.
    m_viewIdx = m_bytes.getSize() ? other.m_viewIdx : 0;
    other.m_viewIdx = 0;
    return true;
}

// Changes only unread bytes; the consumed prefix is skipped.
void DataBufferView::replaceChar(unsigned char a, unsigned char b) {
    CritSecExitor lock(this);
    const uint32_t size = m_bytes.getSize();
    unsigned char* p = m_bytes.getData2();
    for (uint32_t i = m_viewIdx; p && i < size; ++i)
        if (p[i] == a) p[i] = b;
}

void DataBufferView::clear() {
    CritSecExitor lock(this);
    m_bytes.clear();
    m_viewIdx = 0;
}

unsigned DataBufferView::heapUsage() {
    CritSecExitor lock(this);
    // Borrowed storage is not counted as this view's own.
    return m_bytes.isBorrowed() ? 0 : m_bytes.getBufSize();
}

bool DataBufferView::appendView(DataBuffer& db, DataBufferView& view) {
    // One lock over size and pointer: a producer appending in between could
    // move the bytes.
    CritSecExitor lock(&view);
    const uint32_t n = view.getViewSize();
    if (n == 0) return true;
    return db.append(view.getViewData(), n);
}

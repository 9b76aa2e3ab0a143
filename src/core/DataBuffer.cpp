#include "core/DataBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/LumvekObject.h"
#include "core/SecureZero.h"
#include "core/StringBuffer.h"
#include "core/lvFault.h"
#include "core/lvMem.h"

namespace {

constexpr uint64_t kMaxSize = 0xFFFFFFFFu;

// Spare room reserved by a bulk append, by the size already held.
uint32_t bulkTier(uint32_t size) {
    if (size >= 12000000) return 12000000;
    if (size >= 8000000) return 8000000;
    if (size >= 4000000) return 4000000;
    if (size >= 3000000) return 3000000;
    if (size >= 2000000) return 2000000;
    if (size >= 1000000) return 1000000;
    if (size >= 100000) return 100000;
    if (size >= 50000) return 50000;
    return 20000;
}

// Spare room reserved by a single-byte append: small steps keep small buffers
// small; from 50,000 bytes on the bulk tier applies, because a fixed step
// would make a buffer filled byte by byte cost quadratic copying.
uint32_t charStep(uint32_t size) {
    if (size < 64) return 64;
    if (size < 256) return 256;
    if (size < 1024) return 1024;
    if (size < 50000) return 10000;
    return bulkTier(size);
}

uint16_t unitAt(const unsigned char* p, uint32_t i) {
    uint16_t u;
    memcpy(&u, p + 2 * i, 2);
    return u;
}

void setUnit(unsigned char* p, uint32_t i, uint16_t u) { memcpy(p + 2 * i, &u, 2); }

}  // namespace

DataBuffer::DataBuffer() {}

DataBuffer::DataBuffer(const DataBuffer& other) : LumvekObject(), m_secure(other.m_secure) {
    if (other.m_capacity == 0) return;
    unsigned char* p = lvNewBlock(other.m_capacity);
    if (!p) return;
    if (other.m_size) memcpy(p, other.m_data, other.m_size);
    m_data = p;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
}

DataBuffer::~DataBuffer() {
    if (m_validity != kValidByte) lvfault::corruptObject(nullptr);
    lvClearValidWord(m_validity);
    releaseArray();
}

DataBuffer* DataBuffer::createNewObject() { return new (std::nothrow) DataBuffer(); }

bool DataBuffer::isValid() const {
    if (m_validity == kValidByte) return true;
    lvfault::badObject(nullptr);
    return false;
}

bool DataBuffer::checkValidityDb() const { return isValid(); }

void DataBuffer::releaseArray() {
    if (m_data && !m_borrowed) {
        if (m_secure) lvSecureZero(m_data, m_capacity);
        lvFreeBlock(m_data);
    }
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_borrowed = false;
}

bool DataBuffer::pointsInside(const void* p) const {
    if (!m_data || !p) return false;
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t begin = reinterpret_cast<uintptr_t>(m_data);
    return a >= begin && a - begin < m_capacity;
}

// ---- Access ----

const unsigned char* DataBuffer::getDataAt2(uint32_t i) const { return (m_data && i < m_size) ? m_data + i : nullptr; }

unsigned char* DataBuffer::getDataAt2(uint32_t i) { return (m_data && i < m_size) ? m_data + i : nullptr; }

unsigned char* DataBuffer::getBufAt(uint32_t i) { return (m_data && i < m_capacity) ? m_data + i : nullptr; }

unsigned char* DataBuffer::getDataSafe4() {
    if (!isValid()) return nullptr;
    if (m_data) return m_data;
    unsigned char* p = lvNewBlock(4);
    if (!p) return nullptr;
    memset(p, 0, 4);
    m_data = p;
    m_size = 0;
    m_capacity = 4;
    m_borrowed = false;
    return m_data;
}

unsigned int DataBuffer::heapUsage() const { return m_borrowed ? 0 : m_capacity; }

unsigned int DataBuffer::memoryUsage() const { return static_cast<unsigned int>(sizeof(DataBuffer)) + heapUsage(); }

// ---- Taking, lending and moving arrays ----

bool DataBuffer::borrowData(unsigned char* p, uint32_t n) {
    if (!isValid()) return false;
    releaseArray();
    if (!p) return true;
    m_data = p;
    m_size = n;
    m_capacity = n;
    m_borrowed = true;
    return true;
}

bool DataBuffer::borrowData(void* p, uint32_t n) { return borrowData(static_cast<unsigned char*>(p), n); }

bool DataBuffer::borrowData(char* p, uint32_t n) { return borrowData(reinterpret_cast<unsigned char*>(p), n); }

bool DataBuffer::takeData(unsigned char* p, uint32_t n) { return takeData2(p, n, n); }

bool DataBuffer::takeData2(unsigned char* p, uint32_t size, uint32_t capacity) {
    if (!isValid()) return false;
    if (p == m_data && !m_borrowed) {
        // Adopting the array already held: only the counts change.
        m_capacity = capacity;
        m_size = std::min(size, capacity);
        return true;
    }
    releaseArray();
    if (!p) return true;
    m_data = p;
    m_capacity = capacity;
    m_size = std::min(size, capacity);
    return true;
}

bool DataBuffer::takeString(StringBuffer& sb) {
    if (!isValid()) return false;
    unsigned len = 0;
    unsigned cap = 0;
    char* s = sb.extractString2(len, cap);
    if (!s) return false;
    releaseArray();
    m_data = reinterpret_cast<unsigned char*>(s);
    m_size = len;
    m_capacity = cap;
    return true;
}

bool DataBuffer::takeData(DataBuffer& other) {
    if (!isValid()) return false;
    if (&other == this) return true;
    if (other.m_size == 0) {
        clear();
        return true;
    }
    releaseArray();
    m_data = other.m_data;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    m_borrowed = other.m_borrowed;
    other.dropData();
    return true;
}

bool DataBuffer::takeDataPtr(DataBuffer* other) {
    if (!isValid()) return false;
    if (!other) {
        clear();
        return true;
    }
    return takeData(*other);
}

bool DataBuffer::takeData_kb(DataBuffer& other) {
    if (!isValid()) return false;
    if (&other == this) return true;
    unsigned char* mine = m_borrowed ? nullptr : m_data;
    uint32_t myCapacity = mine ? m_capacity : 0;
    m_data = other.m_data;
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    m_borrowed = other.m_borrowed;
    other.m_data = mine;
    other.m_size = 0;
    other.m_capacity = myCapacity;
    other.m_borrowed = false;
    return true;
}

void DataBuffer::swapData(DataBuffer& other) {
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_borrowed, other.m_borrowed);
    std::swap(m_data, other.m_data);
    std::swap(m_secure, other.m_secure);
}

unsigned char* DataBuffer::removeData() {
    if (!isValid()) return nullptr;
    unsigned char* p = m_data;
    if (m_borrowed) {
        // The caller will release what it gets, so it must not get the
        // lender's memory.
        p = lvNewBlock(m_size);
        if (p) memcpy(p, m_data, m_size);
        releaseArray();
        return p;
    }
    dropData();
    return p;
}

void DataBuffer::dropData() {
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_borrowed = false;
}

bool DataBuffer::copy(const DataBuffer& other) {
    if (!isValid()) return false;
    if (&other == this) return !m_borrowed || m_capacity == 0 || reallocate(m_capacity);
    unsigned char* p = nullptr;
    if (other.m_capacity) {
        p = lvNewBlock(other.m_capacity);
        if (!p) {
            releaseArray();
            return false;
        }
        if (other.m_size) memcpy(p, other.m_data, other.m_size);
    }
    releaseArray();
    m_data = p;
    m_size = p ? other.m_size : 0;
    m_capacity = p ? other.m_capacity : 0;
    return true;
}

bool DataBuffer::copyData(const void* p, uint32_t n) {
    if (!isValid()) return false;
    unsigned char* fresh = nullptr;
    if (p && n) {
        fresh = lvNewBlock(n);
        if (!fresh) {
            releaseArray();
            return false;
        }
        memcpy(fresh, p, n);  // p may lie in the array released below
    }
    releaseArray();
    m_data = fresh;
    m_size = fresh ? n : 0;
    m_capacity = m_size;
    return true;
}

// ---- Size and memory ----

void DataBuffer::clear() {
    if (m_borrowed) {
        releaseArray();
        return;
    }
    m_size = 0;
}

void DataBuffer::secureClear() {
    lvSecureZero(m_data, m_size);
    m_size = 0;
}

void DataBuffer::secureClearWithDeallocate() {
    lvSecureZero(m_data, m_size);
    releaseArray();
}

void DataBuffer::clearWithDeallocate() {
    if (!isValid()) return;
    releaseArray();
}

void DataBuffer::clearBuffer() {
    if (!isValid()) return;
    if (m_data) memset(m_data, 0, m_capacity);
}

uint32_t DataBuffer::shorten(uint32_t n) {
    m_size = n < m_size ? m_size - n : 0;
    return m_size;
}

void DataBuffer::addToSize(uint32_t n) {
    if (static_cast<uint64_t>(m_size) + n <= m_capacity) m_size += n;
}

bool DataBuffer::resize(uint32_t n) {
    if (n <= m_size) {
        m_size = n;
        return true;
    }
    return appendCharN(0, n - m_size);
}

bool DataBuffer::ensureBuffer(uint32_t n) {
    if (!isValid()) return false;
    if (n <= m_capacity) return true;
    return reallocate(n);
}

unsigned char* DataBuffer::getAppendPtr(uint32_t n) {
    uint64_t want = static_cast<uint64_t>(m_size) + n + 1;
    if (want > kMaxSize) return nullptr;
    if (m_borrowed || m_capacity < want) {
        if (!reallocate(static_cast<uint32_t>(want))) return nullptr;
    }
    return m_data + m_size;
}

bool DataBuffer::reallocate(uint32_t n) {
    if (n == 0 || n < m_size) return false;
    if (m_data && !m_borrowed && !m_secure) {
        // Resized where it lies when the allocator can (large blocks are
        // remapped, not copied); the bytes past the size are not kept.
        unsigned char* p = lvResizeBlock(m_data, n);
        if (!p) return false;
        m_data = p;
        m_capacity = n;
        return true;
    }
    // A borrowed array is the lender's; a secure one must not leave copies
    // of its bytes behind in released memory.
    unsigned char* p = lvNewBlock(n);
    if (!p) return false;
    uint32_t size = m_size;
    if (size) memcpy(p, m_data, size);
    releaseArray();
    m_data = p;
    m_size = size;
    m_capacity = n;
    return true;
}

bool DataBuffer::minimizeMemoryUsage() { return minimizeMemoryUsage2(0); }

bool DataBuffer::minimizeMemoryUsage2(uint32_t slack) {
    uint64_t target = static_cast<uint64_t>(m_size) + 4;
    if (m_capacity <= target || m_capacity - m_size <= slack) return true;
    return reallocate(static_cast<uint32_t>(target));
}

bool DataBuffer::prepForSbTake() {
    if (m_size == 0 || m_data[m_size - 1] != 0) return appendChar(0);
    while (m_size > 1 && m_data[m_size - 2] == 0) --m_size;
    // The block is about to be adopted and freed by a text object: it must be
    // our own, not a lender's.
    return !m_borrowed || reallocate(m_size);
}

// ---- Growth ----

bool DataBuffer::expandBuffer(uint32_t n) {
    uint32_t extra = std::max(n, bulkTier(m_size));
    uint64_t want = static_cast<uint64_t>(m_size) + extra;
    if (want > kMaxSize) return false;
    if (reallocate(static_cast<uint32_t>(want))) return true;
    // A large reservation can fail where the bare request would not.
    uint64_t modest = static_cast<uint64_t>(m_size) + n + 400;
    if (extra <= static_cast<uint64_t>(n) + 400 || modest > kMaxSize) return false;
    return reallocate(static_cast<uint32_t>(modest));
}

bool DataBuffer::growForChars(uint32_t n) {
    if (!m_borrowed && m_capacity - m_size >= n) return true;
    uint64_t want = static_cast<uint64_t>(m_size) + charStep(m_size);
    if (want > kMaxSize) return false;
    return reallocate(static_cast<uint32_t>(want));
}

unsigned char* DataBuffer::reserveTail(uint32_t n, const unsigned char*& src) {
    if (static_cast<uint64_t>(m_size) + n > kMaxSize) return nullptr;
    if (m_borrowed || m_capacity - m_size < n) {
        bool inside = pointsInside(src);
        size_t offset = inside ? static_cast<size_t>(src - m_data) : 0;
        if (!expandBuffer(n)) return nullptr;
        if (inside) src = m_data + offset;
    }
    return m_data + m_size;
}

// ---- Appending ----

bool DataBuffer::appendSlow(const void* p, uint32_t n) {
    if (!isValid()) return false;
    if (!p || !n) return true;
    const unsigned char* src = static_cast<const unsigned char*>(p);
    unsigned char* dst = reserveTail(n, src);
    if (!dst) return false;
    memmove(dst, src, n);
    m_size += n;
    return true;
}

bool DataBuffer::append(const StringBuffer& sb) { return append(sb.getString(), sb.getSize()); }

bool DataBuffer::append(const DataBuffer& other) { return append(other.m_data, other.m_size); }

bool DataBuffer::appendRange(const DataBuffer& other, uint32_t off, uint32_t n) {
    if (off >= other.m_size) return false;
    return append(other.m_data + off, std::min(n, other.m_size - off));
}

bool DataBuffer::appendRange2(const DataBuffer& other, uint32_t off, uint32_t n) {
    if (off >= other.m_size || other.m_size - off < n) return false;
    return append(other.m_data + off, n);
}

bool DataBuffer::appendStr(const char* s) {
    if (!s) return true;
    size_t n = strlen(s);
    if (n > kMaxSize) return false;
    return append(s, static_cast<uint32_t>(n));
}

bool DataBuffer::appendCharSlow(unsigned char c) {
    if (!isValid()) return false;
    if (!growForChars(1)) return false;
    m_data[m_size++] = c;
    return true;
}

bool DataBuffer::appendChar2(unsigned char a, unsigned char b) {
    if (!isValid()) return false;
    if (!growForChars(2)) return false;
    m_data[m_size++] = a;
    m_data[m_size++] = b;
    return true;
}

bool DataBuffer::appendCharN(unsigned char c, uint32_t n) {
    if (!isValid()) return false;
    if (n == 0) return true;
    if (static_cast<uint64_t>(m_size) + n > kMaxSize) return false;
    if (m_borrowed || m_capacity - m_size < n) {
        uint64_t want = static_cast<uint64_t>(m_size) + n + 10000;
        if (want > kMaxSize || !reallocate(static_cast<uint32_t>(want))) return false;
    }
    memset(m_data + m_size, c, n);
    m_size += n;
    return true;
}

bool DataBuffer::appendReverse(const void* p, uint32_t n, bool reversed) {
    if (!isValid()) return false;
    if (!reversed) return append(p, n);
    if (!p || !n) return true;
    const unsigned char* src = static_cast<const unsigned char*>(p);
    unsigned char* dst = reserveTail(n, src);
    if (!dst) return false;
    if (pointsInside(src) && src + n > dst) {
        // Source overlapping the destination: reverse a copy of it.
        memmove(dst, src, n);
        std::reverse(dst, dst + n);
    } else {
        std::reverse_copy(src, src + n, dst);
    }
    m_size += n;
    return true;
}

bool DataBuffer::appendSkipNulls(const unsigned char* p, uint32_t n) {
    if (!isValid()) return false;
    if (!p || !n) return true;
    const unsigned char* src = p;
    unsigned char* dst = reserveTail(n, src);
    if (!dst) return false;
    // The source lies before the write position or outside the buffer, and
    // the write position never passes the read position, so one pass is safe.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (src[i]) dst[kept++] = src[i];
    }
    m_size += kept;
    return true;
}

bool DataBuffer::appendNullTerminatedUtf16_xe(const uint16_t* p) {
    if (!isValid()) return false;
    static const uint16_t kTerminator = 0;
    if (!p) return append(&kTerminator, 2);
    uint64_t units = 0;
    while (p[units]) ++units;
    uint64_t bytes = 2 * (units + 1);
    if (bytes > kMaxSize) return false;
    return append(p, static_cast<uint32_t>(bytes));
}

bool DataBuffer::appendNullTerminatedUtf32_xe(const uint32_t* p) {
    if (!isValid()) return false;
    static const uint32_t kTerminator = 0;
    if (!p) return append(&kTerminator, 4);
    uint64_t units = 0;
    while (p[units]) ++units;
    uint64_t bytes = 4 * (units + 1);
    if (bytes > kMaxSize) return false;
    return append(p, static_cast<uint32_t>(bytes));
}

// ---- Inserting and removing ----

bool DataBuffer::insertBytes(uint32_t pos, const unsigned char* p, uint32_t n, bool exactGrowth) {
    if (static_cast<uint64_t>(m_size) + n > kMaxSize) return false;
    if (pointsInside(p)) {
        // The bytes to insert move with the tail: insert a copy of them.
        DataBuffer copy;
        copy.m_secure = m_secure;
        if (!copy.copyData(p, n)) return false;
        return insertBytes(pos, copy.m_data, n, exactGrowth);
    }
    if (m_borrowed || m_capacity - m_size < n) {
        bool grown = exactGrowth ? reallocate(m_size + n) : expandBuffer(n);
        if (!grown) return false;
    }
    memmove(m_data + pos + n, m_data + pos, m_size - pos);
    memcpy(m_data + pos, p, n);
    m_size += n;
    return true;
}

bool DataBuffer::prepend(const void* p, uint32_t n) {
    if (!isValid()) return false;
    if (!p || !n) return true;
    return insertBytes(0, static_cast<const unsigned char*>(p), n, true);
}

bool DataBuffer::insertAt(uint32_t pos, const void* p, uint32_t n) {
    if (pos == 0) return prepend(p, n);
    if (pos >= m_size) return append(p, n);
    if (!isValid()) return false;
    if (!p || !n) return true;
    return insertBytes(pos, static_cast<const unsigned char*>(p), n, false);
}

void DataBuffer::removeHead(uint32_t n) {
    if (!isValid()) return;
    if (n >= m_size) {
        clear();
        return;
    }
    memmove(m_data, m_data + n, m_size - n);
    m_size -= n;
}

bool DataBuffer::removeChunk(int off, int n) {
    if (off < 0) return false;
    if (n <= 0) return true;
    uint32_t start = static_cast<uint32_t>(off);
    uint32_t count = static_cast<uint32_t>(n);
    if (start >= m_size) return true;
    if (count >= m_size - start) {
        m_size = start;
        return true;
    }
    memmove(m_data + start, m_data + start + count, m_size - start - count);
    m_size -= count;
    return true;
}

void DataBuffer::slideTailToFront(uint32_t n) {
    if (n == 0 || n >= m_size) return;
    memmove(m_data, m_data + m_size - n, n);
    m_size = n;
}

void DataBuffer::removeByteValue(unsigned char c) {
    if (!m_size) return;
    unsigned char* first = static_cast<unsigned char*>(memchr(m_data, c, m_size));
    if (!first) return;
    unsigned char* end = m_data + m_size;
    m_size = static_cast<uint32_t>(std::remove(first, end, c) - m_data);
}

void DataBuffer::drop_non_usascii() {
    if (!isValid() || !m_size) return;
    unsigned char* end = m_data + m_size;
    m_size =
        static_cast<uint32_t>(std::remove_if(m_data, end, [](unsigned char b) { return b == 0 || b > 127; }) - m_data);
}

void DataBuffer::dropNullBytes() {
    if (!isValid()) return;
    uint32_t kept = (m_size + 1) / 2;
    for (uint32_t i = 1; i < kept; ++i) m_data[i] = m_data[2 * i];
    m_size = kept;
}

void DataBuffer::removeCharOccurancesW(uint16_t u) {
    if (u == 0) return;
    uint32_t units = m_size / 2;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < units; ++i) {
        uint16_t v = unitAt(m_data, i);
        if (v != u) setUnit(m_data, kept++, v);
    }
    m_size = kept * 2;
}

bool DataBuffer::chopAtFirstCharW(uint16_t u) {
    if (u == 0) return false;
    uint32_t units = m_size / 2;
    for (uint32_t i = 0; i < units; ++i) {
        if (unitAt(m_data, i) == u) {
            setUnit(m_data, i, 0);
            m_size = (i + 1) * 2;
            return true;
        }
    }
    m_size = units * 2;
    return false;
}

bool DataBuffer::chopAtLastCharW(uint16_t u) {
    if (u == 0) return false;
    uint32_t units = m_size / 2;
    for (uint32_t i = units; i-- > 0;) {
        if (unitAt(m_data, i) == u) {
            setUnit(m_data, i, 0);
            m_size = (i + 1) * 2;
            return true;
        }
    }
    m_size = units * 2;
    return false;
}

// ---- Transforming in place ----

void DataBuffer::replaceChar(unsigned char a, unsigned char b) {
    if (!isValid() || !m_size) return;
    std::replace(m_data, m_data + m_size, a, b);
}

void DataBuffer::replaceCharW(uint16_t a, uint16_t b) {
    if (a == 0 || b == 0) return;
    uint32_t units = m_size / 2;
    for (uint32_t i = 0; i < units; ++i) {
        if (unitAt(m_data, i) == a) setUnit(m_data, i, b);
    }
}

void DataBuffer::reverseBytes() {
    if (m_size) std::reverse(m_data, m_data + m_size);
}

void DataBuffer::byteSwap21() {
    for (uint32_t i = 0; i + 1 < m_size; i += 2) std::swap(m_data[i], m_data[i + 1]);
}

void DataBuffer::byteSwap4321() {
    uint32_t i = 0;
    for (; i + 4 <= m_size; i += 4) std::reverse(m_data + i, m_data + i + 4);
    uint32_t rest = m_size - i;
    if (rest >= 2) std::swap(m_data[i], m_data[i + rest - 1]);
}

bool DataBuffer::exclusiveOr(const DataBuffer& a, const DataBuffer& b) {
    if (a.m_size != b.m_size) return false;
    uint32_t n = a.m_size;
    if (n == 0) {
        clear();
        return true;
    }
    if (!m_borrowed && m_capacity >= n) {
        // Byte i depends only on byte i of each side, so this buffer may be
        // one of them.
        for (uint32_t i = 0; i < n; ++i) m_data[i] = a.m_data[i] ^ b.m_data[i];
        m_size = n;
        return true;
    }
    unsigned char* p = lvNewBlock(n);
    if (!p) return false;
    for (uint32_t i = 0; i < n; ++i) p[i] = a.m_data[i] ^ b.m_data[i];
    releaseArray();
    m_data = p;
    m_size = n;
    m_capacity = n;
    return true;
}

void DataBuffer::applyMask(const unsigned char* mask, uint32_t n) {
    if (!mask) return;
    uint32_t count = std::min(n, m_size);
    for (uint32_t i = 0; i < count; ++i) m_data[i] &= mask[i];
}

uint32_t DataBuffer::replaceAllOccurances(const void* find, uint32_t n, const void* repl, uint32_t m) {
    if (!find || n == 0 || m_size == 0) return 0;
    const unsigned char* match = findBytes2(m_data, m_size, find, n);
    if (!match) return 0;

    // Rebuilt into a fresh array while the old one (which find and repl may
    // point into) stays alive; any failure leaves the content as it was.
    DataBuffer out;
    out.m_secure = m_secure;
    if (!out.reallocate(m_size)) return 0;
    uint32_t count = 0;
    uint32_t pos = 0;
    while (match) {
        uint32_t at = static_cast<uint32_t>(match - m_data);
        if (!out.append(m_data + pos, at - pos) || !out.append(repl, m)) return 0;
        ++count;
        pos = at + n;
        match = pos < m_size ? findBytes2(m_data + pos, m_size - pos, find, n) : nullptr;
    }
    if (!out.append(m_data + pos, m_size - pos)) return 0;

    releaseArray();
    m_data = out.m_data;
    m_size = out.m_size;
    m_capacity = out.m_capacity;
    out.dropData();
    return count;
}

// ---- Searching and comparing ----

bool DataBuffer::equals2(const void* p, uint32_t n) const {
    if (n != m_size) return false;
    if (n == 0) return true;
    return p && memcmp(m_data, p, n) == 0;
}

bool DataBuffer::beginsWith(const void* p, uint32_t n) const {
    if (n == 0) return m_data != nullptr;
    if (!p || n > m_size) return false;
    return memcmp(m_data, p, n) == 0;
}

bool DataBuffer::endsWithStr(const char* s) const {
    if (!s) return false;
    size_t n = strlen(s);
    if (n == 0) return true;
    if (n > m_size) return false;
    return memcmp(m_data + m_size - n, s, n) == 0;
}

const unsigned char* DataBuffer::findByte(unsigned char c) const {
    if (!isValid() || !m_size) return nullptr;
    return static_cast<const unsigned char*>(memchr(m_data, c, m_size));
}

const unsigned char* DataBuffer::findBytes(const void* p, uint32_t n) const { return findBytes2(m_data, m_size, p, n); }

const unsigned char* DataBuffer::findBytes2(const void* hay, uint32_t hayLen, const void* p, uint32_t n) {
    const unsigned char* h = static_cast<const unsigned char*>(hay);
    if (n == 0) return h;
    if (!h || !p || n > hayLen) return nullptr;
    const unsigned char* pat = static_cast<const unsigned char*>(p);
    const unsigned char first = pat[0];
    const unsigned char* cur = h;
    const unsigned char* last = h + (hayLen - n);  // last possible start
    while (cur <= last) {
        cur = static_cast<const unsigned char*>(memchr(cur, first, static_cast<size_t>(last - cur) + 1));
        if (!cur) return nullptr;
        if (memcmp(cur + 1, pat + 1, n - 1) == 0) return cur;
        ++cur;
    }
    return nullptr;
}

uint32_t DataBuffer::findBytesIdx(const void* p, uint32_t n, bool& found, uint32_t start) const {
    found = false;
    if (start > m_size) return 0;
    if (n == 0) {
        found = true;
        return start;
    }
    const unsigned char* match = findBytes2(m_data + start, m_size - start, p, n);
    if (!match) return 0;
    found = true;
    return static_cast<uint32_t>(match - m_data);
}

bool DataBuffer::containsSubstring2(const char* s, uint32_t start, uint32_t window, uint32_t& pos) const {
    if (!s || start >= m_size) return false;
    uint32_t avail = m_size - start;
    uint32_t len = (window == 0 || window > avail) ? avail : window;
    size_t n = strlen(s);
    if (n > len) return false;
    const unsigned char* match = findBytes2(m_data + start, len, s, static_cast<uint32_t>(n));
    if (!match) return false;
    pos = static_cast<uint32_t>(match - m_data);
    return true;
}

bool DataBuffer::containsSubstring(const char* s, uint32_t window) const {
    uint32_t pos = 0;
    return containsSubstring2(s, 0, window, pos);
}

uint32_t DataBuffer::calcSegmentSize(uint32_t off, uint32_t n) const {
    if (off >= m_size) return 0;
    if (n > 0 && n <= m_size - off) return n;
    return m_size - off;
}

bool DataBuffer::is7bit(uint32_t n) const {
    if (!isValid()) return false;
    if (!m_data) return true;
    uint32_t count = (n == 0 || n > m_size) ? m_size : n;
    unsigned char seen = 0;
    for (uint32_t i = 0; i < count; ++i) seen |= m_data[i];
    return (seen & 0x80) == 0;
}

bool DataBuffer::altBytesNull() const {
    if (!isValid() || m_size == 0) return false;
    for (uint32_t i = 1; i < m_size; i += 2) {
        if (m_data[i]) return false;
    }
    return true;
}

bool DataBuffer::containsBareCRLF() const {
    if (!isValid()) return false;
    for (uint32_t i = 0; i < m_size; ++i) {
        unsigned char c = m_data[i];
        if (c == '\r' && (i + 1 == m_size || m_data[i + 1] != '\n')) return true;
        if (c == '\n' && (i == 0 || m_data[i - 1] != '\r')) return true;
    }
    return false;
}

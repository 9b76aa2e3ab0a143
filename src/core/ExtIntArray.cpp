/*
 * Keeps integers in one block, of which the first m_count of m_capacity items are in use. Single
 * additions go through growByOne, which makes room and raises the count but leaves the new item
 * unset, so its caller must write it at once. Removing items closes the gap and keeps the order
 * without giving storage back. Methods that add several items stop at the first failed growth and
 * keep what was added before it.
 */
#include "core/ExtIntArray.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/StringBuffer.h"
#include "core/lvNum.h"

namespace {

constexpr int32_t kMinStep = 4;
// When a growth by a large step fails, one retry uses this small step.
constexpr int32_t kLargeStep = 1000;
constexpr int32_t kFallbackStep = 20;
// A step up to this limit is reset after each growth to the new capacity, at most kFixedStep. A
// larger step stays as it is.
constexpr int32_t kFollowingStepLimit = 499999;
constexpr int32_t kFixedStep = 500000;

// Takes a 64-bit count so that capacity plus step cannot overflow before the range check. Null
// means out of range or out of memory.
int32_t* newItems(int64_t n) {
    if (n <= 0 || n > ExtIntArray::kMaxItems) return nullptr;
    return new (std::nothrow) int32_t[static_cast<size_t>(n)];
}

}  // namespace

ExtIntArray::~ExtIntArray() {
    delete[] m_items;
    m_items = nullptr;
    m_capacity = 0;
    m_count = 0;
}

ExtIntArray* ExtIntArray::createNewObject() { return new (std::nothrow) ExtIntArray(); }

// When storage exists already, only the growth step changes.
bool ExtIntArray::initAfterConstruct(int initialCapacity, int growBy) {
    m_growBy = growBy;
    if (m_items) return true;
    int32_t capacity = initialCapacity > 0 ? initialCapacity : 2;
    m_items = newItems(capacity);
    m_capacity = m_items ? capacity : 0;
    return m_items != nullptr;
}

// From an empty array with a step of 50 the capacity goes 50, 100, 200 and keeps doubling until
// the step reaches 500000. On failure the items and the count are unchanged.
bool ExtIntArray::growByOne() {
    if (m_count + 1 <= m_capacity) {
        ++m_count;
        return true;
    }
    // Raises small, zero or negative steps, so the new block is always larger than the old one.
    if (m_growBy < kMinStep) m_growBy = kMinStep;
    int32_t step = m_growBy;
    int32_t* items = newItems(static_cast<int64_t>(m_capacity) + step);
    // If a step of 500000 cannot be allocated, for example, room for 20 more items is tried before
    // giving up.
    if (!items && step > kLargeStep) {
        step = kFallbackStep;
        items = newItems(static_cast<int64_t>(m_capacity) + step);
        if (items) m_growBy = step;
    }
    if (!items) return false;
    if (m_count) memcpy(items, m_items, static_cast<size_t>(m_count) * sizeof(int32_t));
    delete[] m_items;
    m_items = items;
    m_capacity += step;
    ++m_count;
    if (m_growBy <= kFollowingStepLimit) m_growBy = std::min(m_capacity, kFixedStep);
    return true;
}

bool ExtIntArray::append(int v) {
    if (!growByOne()) return false;
    m_items[m_count - 1] = v;
    return true;
}

bool ExtIntArray::insertAt(int i, int v) {
    // The count from before the growth: it bounds the index and tells how many items to shift.
    // With 3 items, i = 9 becomes 3 and nothing moves.
    int32_t oldCount = m_count;
    if (!growByOne()) return false;
    int32_t at = std::clamp(i, 0, oldCount);
    memmove(m_items + at + 1, m_items + at, static_cast<size_t>(oldCount - at) * sizeof(int32_t));
    m_items[at] = v;
    return true;
}

// For i = 5 and 2 items it appends four zeros, at indexes 2 to 5. Zeros already added stay if a
// later growth fails.
bool ExtIntArray::padTo(int i) {
    if (i < 0) return false;
    while (m_count <= i) {
        if (!append(0)) return false;
    }
    return true;
}

bool ExtIntArray::setAt(int i, int v) {
    if (!padTo(i)) return false;
    m_items[i] = v;
    return true;
}

bool ExtIntArray::addToValue(int i, int delta) {
    if (!padTo(i)) return false;
    // Wraps as the 32-bit sum would, without signed overflow.
    m_items[i] = static_cast<int32_t>(static_cast<uint32_t>(m_items[i]) + static_cast<uint32_t>(delta));
    return true;
}

void ExtIntArray::deleteAt(int i) {
    if (i < 0 || i >= m_count) return;
    memmove(m_items + i, m_items + i + 1, static_cast<size_t>(m_count - i - 1) * sizeof(int32_t));
    --m_count;
}

int ExtIntArray::findNext(int v, int start) const {
    if (start < 0) start = 0;
    // Also covers an empty array, whose m_items may be null.
    if (start >= m_count) return -1;
    const int32_t* begin = m_items;
    const int32_t* end = begin + m_count;
    const int32_t* hit = std::find(begin + start, end, v);
    return hit == end ? -1 : static_cast<int>(hit - begin);
}

int ExtIntArray::numGreaterThan(int v) const {
    if (!m_count) return 0;
    return static_cast<int>(std::count_if(m_items, m_items + m_count, [v](int32_t x) { return x > v; }));
}

// Removes every occurrence and keeps the order of the rest: 3, 1, 3, 2 without 3 becomes 1, 2.
void ExtIntArray::removeVal(int v) {
    if (!m_count) return;
    m_count = static_cast<int32_t>(std::remove(m_items, m_items + m_count, v) - m_items);
}

// dest must have room for getSize() items.
void ExtIntArray::copyTo(int32_t* dest) const {
    if (dest && m_items && m_count) memcpy(dest, m_items, static_cast<size_t>(m_count) * sizeof(int32_t));
}

bool ExtIntArray::copyIntArray(const ExtIntArray& other) {
    if (&other == this) return true;
    // Matching the other's capacity is enough, since its count never exceeds that. The new block
    // is obtained before the old one is freed, so a failure leaves this array unchanged.
    if (m_capacity < other.m_capacity) {
        int32_t* items = newItems(other.m_capacity);
        if (!items) return false;
        delete[] m_items;
        m_items = items;
        m_capacity = other.m_capacity;
    }
    // A larger storage of our own is kept and its true capacity remembered.
    m_growBy = other.m_growBy;
    m_count = other.m_count;
    if (m_count) memcpy(m_items, other.m_items, static_cast<size_t>(m_count) * sizeof(int32_t));
    return true;
}

// The text "5,,7," split at commas appends 5, 0 and 7.
bool ExtIntArray::loadDelimited(const char* text, char delimiter) {
    if (!text || !*text) return true;
    const char* piece = text;
    for (;;) {
        if (!append(lvIntValue(piece))) return false;
        // strchr would find the terminator for a zero delimiter, and next[1] would then lie beyond
        // the text; so a zero delimiter means a single piece.
        const char* next = delimiter ? strchr(piece, delimiter) : nullptr;
        if (!next || !next[1]) return true;
        piece = next + 1;
    }
}

// Text written before a failed append stays in out.
bool ExtIntArray::toDelimited(StringBuffer& out, char delimiter) const {
    for (int32_t i = 0; i < m_count; ++i) {
        if (i && !out.appendChar(delimiter)) return false;
        if (!out.append(static_cast<int>(m_items[i]))) return false;
    }
    return true;
}

/*
 * Keeps an ordered list of object pointers in which null slots are allowed. Pointers are checked
 * for validity when stored through the adding methods, and again when read through elementAt or
 * removeAt. Taking a pointer out or overwriting it does not delete the object; deletion happens in
 * removeAllObjects, which the destructor calls only if the array owns its objects and is not told
 * to keep them. Growth goes through growByOne, which adds one null slot for the caller to fill.
 */
#include "core/ExtPtrArray.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/lvFault.h"
#include "core/lvSort.h"

namespace {

constexpr int32_t kFirstCapacity = 5;
// Growth steps at or below this follow the capacity (capped at kFixedStep);
// a larger step is never changed again.
constexpr int32_t kFollowingStepLimit = 99999;
constexpr int32_t kFixedStep = 100000;

// The trailing parentheses set the new slots to null. The 64-bit count lets the range check see
// sums that would overflow 32 bits.
LumvekObject** newSlots(int64_t n) {
    if (n <= 0 || n > ExtPtrArray::kMaxSlots) return nullptr;
    return new (std::nothrow) LumvekObject*[static_cast<size_t>(n)]();
}

// Null counts as usable, which is what allows empty slots.
bool isUsable(const LumvekObject* obj) { return !obj || obj->isValidLumvekObject(); }

}  // namespace

// A failed allocation leaves the capacity at 0 and m_slots null; growByOne then tries again on the
// first addition.
ExtPtrArray::ExtPtrArray(int initialCapacity, int growBy) : m_growBy(growBy > 0 ? growBy : kFirstCapacity) {
    int32_t capacity = initialCapacity > 0 ? initialCapacity : kFirstCapacity;
    m_slots = newSlots(capacity);
    if (m_slots) m_capacity = capacity;
}

ExtPtrArray::~ExtPtrArray() {
    if (m_ownsObjects && !m_keepObjects) removeAllObjects();
    delete[] m_slots;
    m_slots = nullptr;
    m_growBy = 0;
    m_capacity = 0;
    m_count = 0;
}

ExtPtrArray* ExtPtrArray::createNewObject() { return new (std::nothrow) ExtPtrArray(); }

// With capacity 5 and step 5 a full array grows to 10, the step becomes 10, and the next growth
// gives 20. On failure the existing slots and count are unchanged.
bool ExtPtrArray::growByOne() {
    if (!m_slots) {
        m_slots = newSlots(kFirstCapacity);
        if (!m_slots) return false;
        m_capacity = kFirstCapacity;
    }
    if (m_count + 1 > m_capacity) {
        int64_t capacity = static_cast<int64_t>(m_capacity) + m_growBy;
        // A step of 1 or less would give little or no room, so at least two slots are added: 5
        // full slots with step 0 become 7.
        if (capacity <= m_count + 1) capacity = m_count + 2;
        LumvekObject** slots = newSlots(capacity);
        if (!slots) return false;
        memcpy(slots, m_slots, static_cast<size_t>(m_count) * sizeof(LumvekObject*));
        delete[] m_slots;
        m_slots = slots;
        m_capacity = static_cast<int32_t>(capacity);
        if (m_growBy <= kFollowingStepLimit) m_growBy = std::min(m_capacity, kFixedStep);
    }
    m_slots[m_count++] = nullptr;
    return true;
}

// An invalid array is reported as a fault, while an invalid object in a slot just reads as null.
LumvekObject* ExtPtrArray::elementAt(int i) const {
    if (!isValidLumvekObject()) {
        lvfault::badObject(nullptr);
        return nullptr;
    }
    LumvekObject* obj = slotAt(i);
    if (!obj || !obj->isValidLumvekObject()) return nullptr;
    return obj;
}

// On false nothing was stored, so obj remains the caller's to deal with.
bool ExtPtrArray::appendObject(LumvekObject* obj) {
    if (!isUsable(obj) || !growByOne()) return false;
    m_slots[m_count - 1] = obj;
    return true;
}

bool ExtPtrArray::insertAt(int i, LumvekObject* obj) {
    if (!isUsable(obj)) return false;
    int32_t oldCount = m_count;
    if (!growByOne()) return false;
    int32_t at = std::clamp(i, 0, oldCount);
    memmove(m_slots + at + 1, m_slots + at, static_cast<size_t>(oldCount - at) * sizeof(LumvekObject*));
    m_slots[at] = obj;
    return true;
}

// Fills the gap with nulls: index 6 in an array of 4 adds slots 4, 5 and 6. A pointer already at i
// is overwritten and its object is not deleted.
bool ExtPtrArray::setAt(int i, LumvekObject* obj) {
    if (i < 0 || !isUsable(obj)) return false;
    int32_t oldCount = m_count;
    while (m_count <= i) {
        if (!growByOne()) {
            // The slots added so far hold null, so resetting the count is enough to undo them.
            m_count = oldCount;
            return false;
        }
    }
    m_slots[i] = obj;
    return true;
}

void ExtPtrArray::zeroAt(int i) {
    if (i >= 0 && i < m_count) m_slots[i] = nullptr;
}

// Hands the pointer to the caller without deleting the object. An invalid object still leaves the
// list, but is reported and returned as null; null can also mean a bad index or an empty slot.
LumvekObject* ExtPtrArray::removeAt(int i) {
    if (i < 0 || i >= m_count) return nullptr;
    LumvekObject* obj = m_slots[i];
    memmove(m_slots + i, m_slots + i + 1, static_cast<size_t>(m_count - i - 1) * sizeof(LumvekObject*));
    m_slots[--m_count] = nullptr;
    if (obj && !obj->isValidLumvekObject()) {
        lvfault::badObject(nullptr);
        return nullptr;
    }
    return obj;
}

// Forgets the pointers without deleting the objects. With n = 2 and 5 slots, three move to the
// front and the last two are set to null.
void ExtPtrArray::discardFirstN(int n) {
    if (n <= 0 || !m_count) return;
    int32_t dropped = std::min(n, m_count);
    int32_t rest = m_count - dropped;
    memmove(m_slots, m_slots + dropped, static_cast<size_t>(rest) * sizeof(LumvekObject*));
    std::fill(m_slots + rest, m_slots + m_count, nullptr);
    m_count = rest;
}

bool ExtPtrArray::swap(int i, int j) {
    if (i < 0 || j < 0 || i >= m_count || j >= m_count) return false;
    std::swap(m_slots[i], m_slots[j]);
    return true;
}

bool ExtPtrArray::movePtr(int from, int to) {
    if (m_count == 0) return false;
    // A negative target means the last position.
    if (to < 0) to = m_count - 1;
    if (from < 0 || from >= m_count || to >= m_count) return false;
    // The same as removeAt(from) then insertAt(to), without the reallocation
    // an insert could need.
    if (from < to) {
        // Moving 0 to 2 in A, B, C, D gives B, C, A, D; the items between shift left by one.
        std::rotate(m_slots + from, m_slots + from + 1, m_slots + to + 1);
    } else if (from > to) {
        // Moving 3 to 1 in A, B, C, D gives A, D, B, C; the items between shift right by one.
        std::rotate(m_slots + to, m_slots + from, m_slots + from + 1);
    }
    return true;
}

// Drops only nulls at the end; those further in stay, so the other items keep their indexes.
void ExtPtrArray::trimNulls() {
    while (m_count > 0 && !m_slots[m_count - 1]) --m_count;
}

// Forgets the pointers but deletes no object and keeps the storage for reuse.
void ExtPtrArray::removeAll() {
    if (m_slots) std::fill(m_slots, m_slots + m_count, nullptr);
    m_count = 0;
}

void ExtPtrArray::removeAllObjects() {
    if (!m_keepObjects) {
        for (int32_t i = 0; i < m_count; ++i) {
            LumvekObject* obj = m_slots[i];
            // Cleared before the deletion, so that code run by the object's destructor does not
            // find the dying object in this slot.
            m_slots[i] = nullptr;
            LumvekObject::deleteObject(obj);
        }
    }
    removeAll();
}

// Appends the valid objects of src, leaving out null and invalid entries. src is emptied only
// after every append has succeeded, so a failure leaves it whole and this array with its old
// contents.
bool ExtPtrArray::transferPtrs(ExtPtrArray& src) {
    if (&src == this) return true;
    int32_t oldCount = m_count;
    for (int32_t i = 0; i < src.m_count; ++i) {
        LumvekObject* obj = src.elementAt(i);
        if (obj && !appendObject(obj)) {
            std::fill(m_slots + oldCount, m_slots + m_count, nullptr);
            m_count = oldCount;
            return false;
        }
    }
    // The keep setting comes along with the pointers and then applies to the objects that were
    // here before as well.
    m_keepObjects = src.m_keepObjects;
    src.removeAll();
    return true;
}

// dest must have room for m_count pointers.
void ExtPtrArray::copyTo(LumvekObject** dest) const {
    if (dest && m_count) memcpy(dest, m_slots, static_cast<size_t>(m_count) * sizeof(LumvekObject*));
}

// Sorts the pointers themselves; the objects stay where they are in memory.
void ExtPtrArray::sortExtArray(int kind, LumvekQSorter& sorter) {
    if (m_count == 0) return;
    lv_qsort(m_slots, m_count, static_cast<int>(sizeof(LumvekObject*)), kind, sorter);
}

// Exchanges storage and growth step only. The ownership flags stay with each array and from then
// on apply to the objects it received.
void ExtPtrArray::swapContents(ExtPtrArray& other) {
    std::swap(m_growBy, other.m_growBy);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_count, other.m_count);
    std::swap(m_slots, other.m_slots);
}

// A growable array of signed 32-bit integers. Capacity grows geometrically up
// to a step of 500,000 items and never shrinks; new storage is not cleared.
// No lock: the owner serialises access.
#pragma once

#include <cstdint>

class StringBuffer;

class ExtIntArray {
public:
    static constexpr int32_t kMaxItems = 532676608;

    ExtIntArray() {}
    virtual ~ExtIntArray();
    ExtIntArray(const ExtIntArray&) = delete;
    ExtIntArray& operator=(const ExtIntArray&) = delete;

    static ExtIntArray* createNewObject();

    // Sets the growth step; allocates initialCapacity items (2 for 0 or less)
    // unless storage exists already.
    bool initAfterConstruct(int initialCapacity, int growBy);
    int getExtendSize() const { return m_growBy; }
    void setExtendSize(int n) { m_growBy = n; }

    int getSize() const { return m_count; }
    int getCapacity() const { return m_capacity; }
    int32_t* getMemoryPtr_careful() { return m_items; }
    // 0 for an index out of range.
    int elementAt(int i) const { return (i >= 0 && i < m_count) ? m_items[i] : 0; }

    bool append(int v);
    // i is clamped to 0..count.
    bool insertAt(int i, int v);
    // Both pad with zeros up to i; a negative index is refused.
    bool setAt(int i, int v);
    bool addToValue(int i, int delta);
    void deleteAt(int i);
    void clear() { m_count = 0; }
    int lastElement() const { return m_count ? m_items[m_count - 1] : 0; }
    int peek() const { return lastElement(); }
    int pop() { return m_count ? m_items[--m_count] : 0; }

    // First index at or after start (a negative start counts as 0) holding
    // v; -1 when none.
    int findNext(int v, int start) const;
    int firstOccurance(int v) const { return findNext(v, 0); }
    int numGreaterThan(int v) const;
    void removeVal(int v);
    void copyTo(int32_t* dest) const;
    bool copyIntArray(const ExtIntArray& other);

    // Appends the integers of text separated by delimiter (an empty piece
    // gives 0; a delimiter at the very end adds nothing).
    bool loadDelimited(const char* text, char delimiter);
    // Appends the items in decimal joined by delimiter.
    bool toDelimited(StringBuffer& out, char delimiter) const;

private:
    bool growByOne();
    // Grows to index i with zeros; false as soon as a growth fails.
    bool padTo(int i);

    int32_t m_growBy = 50;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t* m_items = nullptr;
};

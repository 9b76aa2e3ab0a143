// Growable arrays of object pointers.
//
// ExtPtrArray holds LumvekObject pointers and deletes them only when told to:
// the destructor deletes them when "owns objects" is set, unless "keep
// objects" is set (code that collects objects owned elsewhere sets it), and
// removeAllObjects deletes them unless "keep objects" is set. Capacity grows
// geometrically up to a step of 100,000 slots and never shrinks; new slots are
// null. Objects with a bad validity word are refused on insertion and hidden
// on lookup. No lock: the owner serialises access.
//
// ExtPtrArraySb is the typed form for StringBuffer pointers.
#pragma once

#include <cstdint>

#include "core/LumvekObject.h"

class LogBase;
class StringBuffer;
class XString;

class ExtPtrArray : public NonRefCountedObj {
public:
    // Past this many slots growth fails (the slot array must stay addressable
    // with 32-bit sizes).
    static constexpr int32_t kMaxSlots = 532676608;

    ExtPtrArray() {}
    // Values of 0 or less become 5; the slots are allocated at once (capacity
    // stays 0 when that fails).
    ExtPtrArray(int initialCapacity, int growBy);
    ~ExtPtrArray() override;
    ExtPtrArray(const ExtPtrArray&) = delete;
    ExtPtrArray& operator=(const ExtPtrArray&) = delete;

    static ExtPtrArray* createNewObject();

    void setOwnsObjects(bool owns) { m_ownsObjects = owns; }
    bool getOwnsObjects() const { return m_ownsObjects; }
    void setKeepObjects(bool keep) { m_keepObjects = keep; }
    bool getKeepObjects() const { return m_keepObjects; }

    int getSize() const { return m_count; }
    int getCapacity() const { return m_capacity; }
    int getGrowBy() const { return m_growBy; }

    // The object in slot i, still held; null for an index out of range, a
    // null slot or an object whose validity word is wrong.
    LumvekObject* elementAt(int i) const;
    LumvekObject* lastElement() const { return elementAt(m_count - 1); }

    // Null is stored as a null slot.
    bool appendObject(LumvekObject* obj);
    bool appendPtr(LumvekObject* obj) { return appendObject(obj); }
    // i is clamped to 0..count.
    bool insertAt(int i, LumvekObject* obj);
    // Pads with null slots up to i; the previous occupant is neither deleted
    // nor returned. A negative index is refused.
    bool setAt(int i, LumvekObject* obj);
    void zeroAt(int i);
    // The caller owns what these return.
    LumvekObject* removeAt(int i);
    LumvekObject* pop() { return removeAt(m_count - 1); }
    void discardFirstN(int n);
    bool swap(int i, int j);
    // to below 0 means the last index; to counts positions after the removal
    // of from.
    bool movePtr(int from, int to);
    void trimNulls();
    void removeAll();
    void removeAllObjects();
    // Appends every valid object of src, takes src's "keep objects" flag and
    // empties src. All or nothing: when an append fails, this array and src
    // are as they were, so no object is held by both.
    bool transferPtrs(ExtPtrArray& src);
    void copyTo(LumvekObject** dest) const;
    void sortExtArray(int kind, LumvekQSorter& sorter);
    // Exchanges the slots (storage, count, capacity, growth step) with
    // other's; the flags stay with each array.
    void swapContents(ExtPtrArray& other);

protected:
    LumvekObject* slotAt(int i) const { return (i >= 0 && i < m_count) ? m_slots[i] : nullptr; }

private:
    bool growByOne();

    int32_t m_growBy = 5;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
    LumvekObject** m_slots = nullptr;
    bool m_ownsObjects = false;
    bool m_keepObjects = false;

public:
    // ---- Name/value pairs (StringPair.cpp) ----
    // Appends a new StringPair holding copies of both texts; false when it
    // cannot be made.
    bool appendStringPair(const char* name, const char* value);
};

class ExtPtrArraySb : public ExtPtrArray {
public:
    ExtPtrArraySb() {}
    static ExtPtrArraySb* createNewObject();

    // Null for an index out of range, a null slot or a damaged string.
    StringBuffer* sbAt(int i) const;
    const char* strAt(int i) const;
    // Clears out, then appends string i; false when there is none.
    bool getStringSb(int i, StringBuffer& out) const;

    bool appendSb(StringBuffer* sb);
    // Appends a new string holding a copy of text.
    bool appendString(const char* text);

    bool containsString(const char* text) const { return containsString(text, false); }
    bool containsString(const char* text, bool noCase) const;
    bool containsSubString(const char* text, bool noCase) const;

    unsigned memoryUsage() const;
    // Deletes every valid string (damaged ones are only dropped), whatever the
    // flags say, and empties the array.
    void removeAllSbs();
    void sortSb(bool ascending);
};

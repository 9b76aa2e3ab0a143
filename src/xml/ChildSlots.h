// The ordered children of a node, as bare pointers: the list never owns
// them. A parse grows a node's slots inside the document's arena by
// doubling, leaving the outgrown slots to the arena; any other growth puts
// them on the heap. No lock: the document's lock covers the list.
#pragma once

#include <cstdint>

class LumvekQSorter;
class TreeNode;
class XmlArena;

class ChildSlots {
public:
    ChildSlots() : m_capacity(0), m_inArena(0) {}
    ~ChildSlots() { clear(); }
    ChildSlots(const ChildSlots&) = delete;
    ChildSlots& operator=(const ChildSlots&) = delete;

    int size() const { return m_count; }
    // Null for an index out of range.
    TreeNode* at(int i) const { return i >= 0 && i < m_count ? m_slots[i] : nullptr; }
    // Puts node at index, clamped to 0..size; new slots come from arena when
    // one is given, else from the heap. False, with nothing changed, when
    // memory runs out.
    bool insertAt(int index, TreeNode* node, XmlArena* arena);
    // Removes slot i; an index out of range changes nothing.
    void removeAt(int i);
    // Empties the list and gives back heap slots.
    void clear();
    void swap(ChildSlots& other);
    // Orders the slots as sorter.qsortCompare(kind, ...) does (not stable).
    void sort(int kind, LumvekQSorter& sorter);

private:
    bool grow(XmlArena* arena);

    TreeNode** m_slots = nullptr;
    int32_t m_count = 0;
    // One word with the flag: every node has a list, most of them empty.
    uint32_t m_capacity : 31;
    uint32_t m_inArena : 1;
};

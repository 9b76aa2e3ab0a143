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
    ChildSlots() = default;
    ~ChildSlots() { clear(); }
    ChildSlots(const ChildSlots&) = delete;
    ChildSlots& operator=(const ChildSlots&) = delete;

    int size() const { return m_header ? m_header->count : 0; }
    // Null for an index out of range.
    TreeNode* at(int i) const { return i >= 0 && i < size() ? slots()[i] : nullptr; }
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
    // The count and capacity lead the piece that holds the slots: most
    // nodes have no children, and keep only a null pointer here.
    struct Header {
        int32_t count;
        uint32_t capacity : 31;
        uint32_t inArena : 1;
    };
    static_assert(sizeof(Header) % alignof(TreeNode*) == 0, "the slots follow the header aligned");

    TreeNode** slots() const { return reinterpret_cast<TreeNode**>(m_header + 1); }
    bool grow(XmlArena* arena);

    Header* m_header = nullptr;
};

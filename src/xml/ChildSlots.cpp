#include "xml/ChildSlots.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/lvSort.h"
#include "xml/XmlArena.h"

namespace {

constexpr int32_t kFirstCapacity = 4;
// Past this many children growth fails: byte sizes stay within 32 bits.
constexpr int32_t kMaxCapacity = 1 << 28;

}  // namespace

bool ChildSlots::grow(XmlArena* arena) {
    const uint32_t old = m_header ? m_header->capacity : 0;
    if (old >= static_cast<uint32_t>(kMaxCapacity)) return false;
    const uint32_t capacity = old ? old * 2 : kFirstCapacity;
    const size_t bytes = sizeof(Header) + static_cast<size_t>(capacity) * sizeof(TreeNode*);
    const bool onHeap = m_header && !m_header->inArena;
    Header* grown;
    if (arena) {
        grown = static_cast<Header*>(arena->allocate(bytes, alignof(TreeNode*)));
    } else if (onHeap) {
        grown = static_cast<Header*>(realloc(m_header, bytes));
        if (!grown) return false;
        grown->capacity = capacity;
        m_header = grown;
        return true;
    } else {
        grown = static_cast<Header*>(malloc(bytes));
    }
    if (!grown) return false;
    const int32_t count = size();
    // Outgrown arena slots stay with the arena; heap ones go now.
    if (count) memcpy(grown + 1, slots(), static_cast<size_t>(count) * sizeof(TreeNode*));
    if (onHeap) free(m_header);
    grown->count = count;
    grown->capacity = capacity;
    grown->inArena = arena ? 1 : 0;
    m_header = grown;
    return true;
}

bool ChildSlots::insertAt(int index, TreeNode* node, XmlArena* arena) {
    const int32_t count = size();
    if ((!m_header || static_cast<uint32_t>(count) == m_header->capacity) && !grow(arena)) return false;
    if (index < 0) index = 0;
    if (index > count) index = count;
    TreeNode** s = slots();
    if (index < count) memmove(s + index + 1, s + index, static_cast<size_t>(count - index) * sizeof(TreeNode*));
    s[index] = node;
    ++m_header->count;
    return true;
}

void ChildSlots::removeAt(int i) {
    if (i < 0 || i >= size()) return;
    const int32_t count = --m_header->count;
    TreeNode** s = slots();
    if (i < count) memmove(s + i, s + i + 1, static_cast<size_t>(count - i) * sizeof(TreeNode*));
}

void ChildSlots::clear() {
    if (m_header && !m_header->inArena) free(m_header);
    m_header = nullptr;
}

void ChildSlots::swap(ChildSlots& other) { std::swap(m_header, other.m_header); }

void ChildSlots::sort(int kind, LumvekQSorter& sorter) {
    if (size() > 1) lv_qsort(slots(), size(), static_cast<int>(sizeof(TreeNode*)), kind, sorter);
}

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
    if (m_capacity >= static_cast<uint32_t>(kMaxCapacity)) return false;
    const uint32_t capacity = m_capacity ? m_capacity * 2 : kFirstCapacity;
    const size_t bytes = static_cast<size_t>(capacity) * sizeof(TreeNode*);
    TreeNode** slots;
    if (arena) {
        slots = static_cast<TreeNode**>(arena->allocate(bytes, alignof(TreeNode*)));
    } else if (!m_inArena) {
        slots = static_cast<TreeNode**>(realloc(m_slots, bytes));
        if (slots) {
            m_slots = slots;
            m_capacity = capacity;
            return true;
        }
    } else {
        slots = static_cast<TreeNode**>(malloc(bytes));
    }
    if (!slots) return false;
    // Outgrown arena slots stay with the arena; heap ones go now.
    if (m_count) memcpy(slots, m_slots, static_cast<size_t>(m_count) * sizeof(TreeNode*));
    if (!m_inArena) free(m_slots);
    m_slots = slots;
    m_capacity = capacity;
    m_inArena = arena ? 1 : 0;
    return true;
}

bool ChildSlots::insertAt(int index, TreeNode* node, XmlArena* arena) {
    if (static_cast<uint32_t>(m_count) == m_capacity && !grow(arena)) return false;
    if (index < 0) index = 0;
    if (index > m_count) index = m_count;
    if (index < m_count)
        memmove(m_slots + index + 1, m_slots + index, static_cast<size_t>(m_count - index) * sizeof(TreeNode*));
    m_slots[index] = node;
    ++m_count;
    return true;
}

void ChildSlots::removeAt(int i) {
    if (i < 0 || i >= m_count) return;
    --m_count;
    if (i < m_count) memmove(m_slots + i, m_slots + i + 1, static_cast<size_t>(m_count - i) * sizeof(TreeNode*));
}

void ChildSlots::clear() {
    if (!m_inArena) free(m_slots);
    m_slots = nullptr;
    m_count = 0;
    m_capacity = 0;
    m_inArena = 0;
}

void ChildSlots::swap(ChildSlots& other) {
    std::swap(m_slots, other.m_slots);
    std::swap(m_count, other.m_count);
    const uint32_t capacity = m_capacity, inArena = m_inArena;
    m_capacity = other.m_capacity;
    m_inArena = other.m_inArena;
    other.m_capacity = capacity;
    other.m_inArena = inArena;
}

void ChildSlots::sort(int kind, LumvekQSorter& sorter) {
    if (m_count > 1) lv_qsort(m_slots, m_count, static_cast<int>(sizeof(TreeNode*)), kind, sorter);
}

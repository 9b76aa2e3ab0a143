// What the tree's node classes share: the three forms of a stored text, and
// the explicit stack that replaces recursion over nested nodes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "json/_lvJson.h"

class StringBuffer;

namespace lvjson {

// Stores n bytes (ending at an embedded NUL) in a 12-byte field: inline
// under 12 bytes, else a copy in the arena. Field is _lvJsonText12 or the
// value payload, whose first three forms have the same layout.
template <class Field>
bool storeText(Field& field, uint8_t& kind, _lvJsonArena* arena, const char* p, unsigned n) {
    if (!p) n = 0;
    if (n) {
        const void* nul = memchr(p, 0, n);
        if (nul) n = static_cast<unsigned>(static_cast<const char*>(nul) - p);
    }
    if (n < sizeof field.m_inline) {
        if (n) memcpy(field.m_inline, p, n);
        field.m_inline[n] = '\0';
        kind = 1;
        return true;
    }
    char* copy = static_cast<char*>(allocate(arena, n + 1));
    if (!copy) {
        field.m_inline[0] = '\0';
        kind = 1;
        return false;
    }
    memcpy(copy, p, n);
    copy[n] = '\0';
    field.m_heap.set(copy);
    kind = 2;
    return true;
}

template <class Field>
void freeText(Field& field, uint8_t& kind, _lvJsonArena* arena) {
    if (kind == 2) {
        char* text = field.m_heap.get();
        release(arena, text, static_cast<unsigned>(strlen(text)) + 1);
    }
    kind = 1;
    field.m_inline[0] = '\0';
}

template <class Field>
bool readText(const Field& field, uint8_t kind, const _lvJsonBase* node, const char*& p, unsigned& n) {
    switch (kind) {
        // Only a location needs the document.
        case 0: return node->doc()->locBytes(field.m_loc, p, n);
        case 1:
            p = field.m_inline;
            n = static_cast<unsigned>(strlen(field.m_inline));
            return true;
        case 2:
            p = field.m_heap.get();
            n = static_cast<unsigned>(strlen(p));
            return true;
        default: return false;
    }
}

inline bool bytesEqual(const char* a, unsigned an, const char* b, unsigned bn) {
    return an == bn && (an == 0 || memcmp(a, b, an) == 0);
}

// A growable stack of nodes, on the C stack while it is small.
class NodeStack {
public:
    NodeStack() : m_items(m_small), m_count(0), m_capacity(kSmall) {}
    ~NodeStack() {
        if (m_items != m_small) std::free(m_items);
    }
    NodeStack(const NodeStack&) = delete;
    NodeStack& operator=(const NodeStack&) = delete;

    bool push(_lvJsonBase* node) {
        if (m_count == m_capacity && !grow()) return false;
        m_items[m_count++] = node;
        return true;
    }
    bool empty() const { return m_count == 0; }
    _lvJsonBase* pop() { return m_items[--m_count]; }

private:
    static constexpr unsigned kSmall = 32;

    bool grow() {
        const unsigned capacity = m_capacity * 2;
        void* p = m_items == m_small ? std::malloc(capacity * sizeof(_lvJsonBase*))
                                     : std::realloc(m_items, capacity * sizeof(_lvJsonBase*));
        if (!p) return false;
        if (m_items == m_small) memcpy(p, m_small, sizeof m_small);
        m_items = static_cast<_lvJsonBase**>(p);
        m_capacity = capacity;
        return true;
    }

    _lvJsonBase* m_small[kSmall];
    _lvJsonBase** m_items;
    unsigned m_count;
    unsigned m_capacity;
};

// Moves the children of node to pending and empties its weak pointer, so
// that deleting node afterwards touches nothing below it.
void detachChildren(_lvJsonBase* node, NodeStack& pending);
// Moves what an array or object value holds to pending; the value becomes
// the empty text and keeps its weak pointer.
void detachPayload(_lvJsonValue* value, NodeStack& pending);
// Depth first, an object before its descendants.
_lvWeakPtr* findObjectWithMemberFrom(_lvJsonBase* start, const StringBuffer& name);

}  // namespace lvjson

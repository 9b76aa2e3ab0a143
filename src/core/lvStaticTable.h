// Lookup in built-in tables sorted by name.
//
// A table is a constexpr array of entries with a `const char* name` member,
// sorted byte for byte; `static_assert(lvTableSorted(table))` keeps an edit
// from breaking the order the binary search relies on.
#pragma once

#include <cstddef>

// Byte-wise three-way comparison of two NUL-terminated texts.
constexpr int lvConstCompare(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

// Orders a NUL-terminated name against n bytes at key, in the order of
// lvConstCompare: a name that is a proper prefix of the key sorts first.
inline int lvCompareToKey(const char* name, const char* key, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = static_cast<unsigned char>(name[i]);
        unsigned char b = static_cast<unsigned char>(key[i]);
        if (a != b) return a < b ? -1 : 1;
        if (a == 0) return -1;  // the name ended inside the key
    }
    return name[n] != '\0' ? 1 : 0;
}

// Strictly ascending names: sorted and free of duplicates.
template <class Entry, size_t N>
constexpr bool lvTableSorted(const Entry (&table)[N]) {
    for (size_t i = 1; i < N; ++i) {
        if (lvConstCompare(table[i - 1].name, table[i].name) >= 0) return false;
    }
    return true;
}

// The entry whose name is exactly the n bytes at key (no terminator needed),
// or null.
template <class Entry, size_t N>
const Entry* lvTableFind(const Entry (&table)[N], const char* key, size_t n) {
    size_t lo = 0, hi = N;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        int c = lvCompareToKey(table[mid].name, key, n);
        if (c == 0) return &table[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

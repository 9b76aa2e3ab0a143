#include "core/ScoredStrings.h"

#include <new>

ScoredStrings::ScoredStrings() { m_entries.setOwnsObjects(true); }

ScoredStrings::~ScoredStrings() { m_entries.removeAllObjects(); }

void ScoredStrings::SetScore(int score, const char* text) {
    IntStr* entry = new (std::nothrow) IntStr();
    if (!entry) return;
    entry->m_value = score;
    if (!entry->m_str.append(text) || !m_entries.appendObject(entry)) {
        delete entry;
        return;
    }
    entry->m_str.minimizeMemoryUsage();
}

void ScoredStrings::sortScoredStrings(bool ascending) {
    m_entries.sortExtArray(ascending ? kAscending : kDescending, *this);
}

int ScoredStrings::qsortCompare(int kind, const void* a, const void* b) {
    if ((kind != kAscending && kind != kDescending) || !a || !b) return 0;
    const IntStr* x = *static_cast<IntStr* const*>(a);
    const IntStr* y = *static_cast<IntStr* const*>(b);
    if (!x || !y) return 0;
    const int c = x->m_value < y->m_value ? -1 : (x->m_value > y->m_value ? 1 : 0);
    return kind == kAscending ? c : -c;
}

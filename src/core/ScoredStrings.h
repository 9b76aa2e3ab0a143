// Strings ranked by an integer score (mail-exchanger lists), and the
// (value, text) entry they are kept in.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class IntStr : public NonRefCountedObj {
public:
    IntStr() : m_value(0) {}

    int32_t m_value;
    StringBuffer m_str;
};

class ScoredStrings : public LumvekQSorter {
public:
    enum { kAscending = 10, kDescending = 11 };

    ScoredStrings();
    ~ScoredStrings() override;
    ScoredStrings(const ScoredStrings&) = delete;
    ScoredStrings& operator=(const ScoredStrings&) = delete;

    // Appends an entry; nothing happens when memory runs out.
    void SetScore(int score, const char* text);
    void sortScoredStrings(bool ascending);
    int qsortCompare(int kind, const void* a, const void* b) override;

    // The IntStr entries, owned; callers read them after sorting.
    ExtPtrArray m_entries;
};

/*
 * Collects the byte ranges of an archive's parts and finds by binary search which of them begin in
 * or before a given range. Calls run in the order reset, addEntry for each entry, then seal; both
 * queries rely on the sorted order that seal leaves.
 */
#include "zip/ArchiveSpans.h"

#include <algorithm>

void ArchiveSpans::reset(int64_t centralDirOffset, int64_t centralDirSize) {
    // Both come from the end records: the sum saturates.
    const int64_t end = centralDirSize > INT64_MAX - centralDirOffset ? INT64_MAX : centralDirOffset + centralDirSize;
    m_centralDir = Part{centralDirOffset, end, 0, true};
    m_parts.clear();
    m_sealed = false;
}

void ArchiveSpans::addEntry(int64_t start, int64_t minEnd, uint32_t entryId) {
    m_parts.push_back(Part{start, minEnd, entryId, false});
}

void ArchiveSpans::seal() {
    // The central directory joins the list only here, so that it is sorted among the entries.
    m_parts.push_back(m_centralDir);
    std::sort(m_parts.begin(), m_parts.end(), [](const Part& a, const Part& b) { return a.start < b.start; });
    m_sealed = true;
}

std::vector<ArchiveSpans::Part>::const_iterator ArchiveSpans::firstFrom(int64_t start) const {
    return std::lower_bound(m_parts.begin(), m_parts.end(), start,
                            [](const Part& p, int64_t at) { return p.start < at; });
}

bool ArchiveSpans::otherPartBeginsIn(int64_t start, int64_t end, uint32_t entryId) const {
    auto it = firstFrom(start);
    // The end is exclusive: for [100, 200) a part beginning at 100 or 199 is examined, one
    // beginning at 200 is not.
    for (; it != m_parts.end() && it->start < end; ++it)
        if (it->isCentralDir || it->entryId != entryId) return true;
    return false;
}

const ArchiveSpans::Part* ArchiveSpans::partBefore(int64_t start) const {
    auto it = firstFrom(start);
    return it == m_parts.begin() ? nullptr : &*(it - 1);
}

// Where the parts of one opened archive lie, as its records give them: the
// central directory, and each entry from its local header to the end of its
// data. Overlapping-entry zip bombs make many large entries out of the same
// few bytes by letting entries share them (or the central directory's);
// honest archives keep every part apart, in whatever order the central
// records list them. An entry's end here is a lower bound (its local name
// and extra lengths are not read yet).
#pragma once

#include <cstdint>
#include <vector>

class ArchiveSpans {
public:
    struct Part {
        int64_t start;
        int64_t end;  // exclusive
        uint32_t entryId;
        bool isCentralDir;
    };

    ArchiveSpans() : m_centralDir{0, 0, 0, true}, m_sealed(false) {}

    // Forgets every entry; the central directory is the first part.
    void reset(int64_t centralDirOffset, int64_t centralDirSize);
    bool sealed() const { return m_sealed; }
    void addEntry(int64_t start, int64_t minEnd, uint32_t entryId);
    // Sorts the parts by start once every entry is added.
    void seal();

    // Some part other than entryId's begins in [start, end).
    bool otherPartBeginsIn(int64_t start, int64_t end, uint32_t entryId) const;
    // The part beginning last before start, or null.
    const Part* partBefore(int64_t start) const;

private:
    // The first part beginning at or after start.
    std::vector<Part>::const_iterator firstFrom(int64_t start) const;

    Part m_centralDir;
    std::vector<Part> m_parts;  // sorted by start once sealed
    bool m_sealed;
};

// A fixed list of up to 256 byte ranges that the hash functions digest in
// index order as one message, so that callers hash concatenations without
// copying them. The set owns none of the ranges; callers fill the entries
// 0 to m_count - 1 directly (the entries past the count are not read).
#pragma once

#include <cstdint>

class _lvBufferSet {
public:
    static constexpr unsigned kMaxRanges = 256;

    _lvBufferSet() : m_count(0) {}
    virtual ~_lvBufferSet() { m_count = 0; }

    // Calls f(data, length) for the ranges from index first on, in order,
    // skipping those with a null pointer or a length of 0.
    template <class F>
    void forEachRange(F&& f, unsigned first = 0) const {
        const unsigned n = m_count < kMaxRanges ? m_count : kMaxRanges;
        for (unsigned i = first; i < n; ++i)
            if (m_data[i] && m_length[i]) f(m_data[i], m_length[i]);
    }

    const unsigned char* m_data[kMaxRanges];
    uint32_t m_length[kMaxRanges];
    uint32_t m_count;
};

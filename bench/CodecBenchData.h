// Test data of the codec benchmarks: text-like and binary-like bytes from a
// fixed generator, the same in every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace codecdata {

using Bytes = std::vector<unsigned char>;

// Words with a skewed choice, numbers and markup: compresses about 3:1.
inline Bytes textLike(size_t size) {
    // The 17s in the index below are the length of this table, so they change with it.
    static const char* const words[] = {"the ",
                                        "of ",
                                        "and ",
                                        "request ",
                                        "header ",
                                        "value ",
                                        "<div class=\"",
                                        "\">",
                                        "</div>\n",
                                        "content-length: ",
                                        "2026-12-19 ",
                                        "error ",
                                        "window ",
                                        "compression ",
                                        "a ",
                                        "is ",
                                        "\n"};
    Bytes out;
    out.reserve(size);
    uint32_t x = 7;
    while (out.size() < size) {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same everywhere. The
        // choices use the upper bits, since the low bits of such a generator repeat after short
        // cycles.
        x = x * 1103515245u + 12345u;
        const unsigned r = x >> 16;
        // Scaling r % 17 by one to five fifths favours the low indices and keeps the result within
        // 0 to 16. The first round has r = 52332: 6 * 3 / 5 = 3, which picks "request ".
        const unsigned w = (r % 17) * (r % 5 + 1) / 5 % 17;
        for (const char* c = words[w]; *c; ++c) out.push_back(static_cast<unsigned char>(*c));
        if (r % 13 == 0) out.push_back(static_cast<unsigned char>('0' + (x >> 28) % 10));
    }
    // The last word may run past size, so the tail is cut to the exact length.
    out.resize(size);
    return out;
}

// Fixed-size records of small integers, flags and random ids, with random
// padding here and there: short matches and many literals.
inline Bytes binaryLike(size_t size) {
    Bytes out;
    out.reserve(size);
    uint32_t x = 11, counter = 0;
    while (out.size() < size) {
        x = x * 69069u + 1u;
        ++counter;
        // The counter is stored low byte first and wraps after 65536 records. The first record has
        // x = 759760, which gives the random bytes 0 and 11, then 3 from the two-bit field and 1
        // from x % 7.
        const unsigned char rec[16] = {0x01,
                                       0x00,
                                       static_cast<unsigned char>(counter),
                                       static_cast<unsigned char>(counter >> 8),
                                       static_cast<unsigned char>(x >> 24),
                                       static_cast<unsigned char>(x >> 16),
                                       0,
                                       0,
                                       static_cast<unsigned char>((x >> 8) & 3),
                                       0xFF,
                                       0xFF,
                                       0,
                                       0x10,
                                       0x20,
                                       static_cast<unsigned char>(x % 7),
                                       0};
        out.insert(out.end(), rec, rec + 16);
        // About one record in 11 is followed by 24 padding bytes. Each of them advances x itself,
        // so the next record carries on from the new state.
        if (x % 11 == 0)
            for (int i = 0; i < 24; ++i) out.push_back(static_cast<unsigned char>((x = x * 69069u + 1u) >> 24));
    }
    out.resize(size);
    return out;
}

}  // namespace codecdata

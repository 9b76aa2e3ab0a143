// Canonical Huffman decode tables (RFC 1951 section 3.2.2) in levels: a
// first level of up to 9 bits decodes most codes with one lookup; longer
// codes continue in sub-tables of up to 7 bits.
#include "compress/InflateState.h"

#include <new>

namespace {

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kFirstLevelBits = 9;
constexpr unsigned kSubLevelBits = 7;

struct CodeSet {
    const unsigned char* lengths;
    const unsigned* reversed;
    unsigned count;
};

HuffDecodeTbl* allocTable(unsigned bits) {
    HuffDecodeTbl* t = new (std::nothrow) HuffDecodeTbl;
    if (!t) return nullptr;
    unsigned size = 1u << bits;
    t->entries = new (std::nothrow) HuffDecodeTbl::Entry[size];
    if (!t->entries) {
        delete t;
        return nullptr;
    }
    t->bits = bits;
    t->mask = size - 1;
    for (unsigned i = 0; i < size; ++i) t->entries[i] = {0, -1, nullptr};
    return t;
}

// One level for the codes whose first consumed bits equal prefix; the
// largest remaining length seen per slot decides where sub-tables go.
HuffDecodeTbl* buildLevel(const CodeSet& codes, unsigned prefix, unsigned consumed, unsigned bits) {
    HuffDecodeTbl* t = allocTable(bits);
    if (!t) return nullptr;
    unsigned size = 1u << bits;
    unsigned char longest[1u << kFirstLevelBits] = {0};
    unsigned prefixMask = (1u << consumed) - 1;
    for (unsigned s = 0; s < codes.count; ++s) {
        unsigned len = codes.lengths[s];
        if (len <= consumed || (codes.reversed[s] & prefixMask) != prefix) continue;
        unsigned remaining = len - consumed;
        unsigned next = codes.reversed[s] >> consumed;
        if (remaining <= bits) {
            for (unsigned i = next & ((1u << remaining) - 1); i < size; i += 1u << remaining) {
                t->entries[i].bits = static_cast<uint8_t>(remaining);
                t->entries[i].symbol = static_cast<int16_t>(s);
                if (remaining > longest[i]) longest[i] = static_cast<unsigned char>(remaining);
            }
        } else {
            unsigned i = next & t->mask;
            if (remaining > longest[i]) longest[i] = static_cast<unsigned char>(remaining);
        }
    }
    for (unsigned i = 0; i < size; ++i) {
        if (longest[i] <= bits) continue;
        unsigned subBits = longest[i] - bits;
        if (subBits > kSubLevelBits) subBits = kSubLevelBits;
        HuffDecodeTbl* sub = buildLevel(codes, prefix | (i << consumed), consumed + bits, subBits);
        if (!sub) {
            InflateState::freeHuffDecodeTable(t);
            return nullptr;
        }
        t->entries[i] = {static_cast<uint8_t>(bits), -1, sub};
    }
    return t;
}

}  // namespace

HuffDecodeTbl* InflateState::createHuffDecodeTable(const unsigned char* lengths, unsigned count) {
    unsigned perLength[kMaxCodeBits + 1] = {0};
    unsigned largest = 0;
    for (unsigned s = 0; s < count; ++s) {
        unsigned len = lengths[s];
        if (len > kMaxCodeBits) return nullptr;
        ++perLength[len];
        if (len > largest) largest = len;
    }
    perLength[0] = 0;
    unsigned nextCode[kMaxCodeBits + 2] = {0};
    unsigned code = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        code = (code + perLength[len - 1]) << 1;
        nextCode[len] = code;
    }
    unsigned* reversed = new (std::nothrow) unsigned[count ? count : 1];
    if (!reversed) return nullptr;
    for (unsigned s = 0; s < count; ++s) {
        unsigned len = lengths[s];
        reversed[s] = 0;
        if (!len) continue;
        // Over-full sets wrap within the length; later codes then overwrite
        // earlier ones in shared slots, never outside the table.
        unsigned c = nextCode[len]++ & ((1u << len) - 1);
        unsigned r = 0;
        for (unsigned b = 0; b < len; ++b) r |= ((c >> b) & 1u) << (len - 1 - b);
        reversed[s] = r;
    }
    unsigned firstBits = largest < kFirstLevelBits ? largest : kFirstLevelBits;
    if (firstBits == 0) firstBits = 1;
    CodeSet codes{lengths, reversed, count};
    HuffDecodeTbl* t = buildLevel(codes, 0, 0, firstBits);
    delete[] reversed;
    return t;
}

int InflateState::huffLookup(uint32_t& bitBuf, int& bitCount, const HuffDecodeTbl* table) {
    uint32_t buf = bitBuf;
    int count = bitCount;
    const HuffDecodeTbl* t = table;
    for (;;) {
        const HuffDecodeTbl::Entry& e = t->entries[buf & t->mask];
        if (e.symbol < 0 && !e.sub) return -2;
        if (e.bits > count) return -1;
        buf >>= e.bits;
        count -= e.bits;
        if (e.symbol >= 0) {
            bitBuf = buf;
            bitCount = count;
            return e.symbol;
        }
        t = e.sub;
    }
}

void InflateState::freeHuffDecodeTable(HuffDecodeTbl*& table) {
    if (!table) return;
    for (unsigned i = 0; i <= table->mask; ++i) {
        if (table->entries[i].sub) freeHuffDecodeTable(table->entries[i].sub);
    }
    delete[] table->entries;
    delete table;
    table = nullptr;
}

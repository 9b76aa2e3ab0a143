// Canonical Huffman decode tables (RFC 1951 section 3.2.2) in levels: a
// first level of up to 10 bits decodes nearly every code with one lookup;
// longer codes continue in sub-tables of up to 7 bits.
#include "compress/InflateState.h"

#include <new>

namespace {

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kFirstLevelBits = 10;
constexpr unsigned kSubLevelBits = 7;

struct CodeSet {
    const unsigned char* lengths;
    const unsigned* reversed;
    unsigned count;
};

HuffDecodeTbl* allocTable(unsigned bits, HuffDecodeTbl::Entry*& entries) {
    HuffDecodeTbl* t = new (std::nothrow) HuffDecodeTbl;
    if (!t) return nullptr;
    unsigned size = 1u << bits;
    entries = new (std::nothrow) HuffDecodeTbl::Entry[size];
    if (!entries) {
        delete t;
        return nullptr;
    }
    t->bits = bits;
    t->mask = size - 1;
    t->entries = entries;
    t->fast = nullptr;
    for (unsigned i = 0; i < size; ++i) entries[i] = {0, -1, nullptr};
    return t;
}

// One level for the codes whose first consumed bits equal prefix; the
// largest remaining length seen per slot decides where sub-tables go.
HuffDecodeTbl* buildLevel(const CodeSet& codes, unsigned prefix, unsigned consumed, unsigned bits) {
    HuffDecodeTbl::Entry* entries = nullptr;
    HuffDecodeTbl* t = allocTable(bits, entries);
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
                entries[i].bits = static_cast<uint8_t>(remaining);
                entries[i].symbol = static_cast<int16_t>(s);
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
        const HuffDecodeTbl* sub = buildLevel(codes, prefix | (i << consumed), consumed + bits, subBits);
        if (!sub) {
            const HuffDecodeTbl* whole = t;
            InflateState::freeHuffDecodeTable(whole);
            return nullptr;
        }
        entries[i] = {static_cast<uint8_t>(bits), -1, sub};
    }
    return t;
}

// The fixed codes in one level each: literal/length codes of 7 to 9 bits in
// a 9-bit level, and 5-bit distance codes for all 32 symbols (30 and 31
// decode and are refused by the inflater).
struct FixedEntries {
    HuffDecodeTbl::Entry literal[512];
    HuffDecodeTbl::Entry distance[32];
    uint32_t literalFast[512];
    uint32_t distanceFast[32];
};

constexpr uint32_t fastEntry(const HuffDecodeTbl::Entry& e) {
    return e.symbol >= 0 ? (uint32_t(e.bits) << 16) | uint32_t(e.symbol) : 0;
}

constexpr unsigned reverseBits(unsigned code, unsigned len) {
    unsigned r = 0;
    for (unsigned b = 0; b < len; ++b) r |= ((code >> b) & 1u) << (len - 1 - b);
    return r;
}

constexpr void placeCode(HuffDecodeTbl::Entry* level, unsigned levelBits, unsigned code, unsigned len,
                         unsigned symbol) {
    for (unsigned i = reverseBits(code, len); i < (1u << levelBits); i += 1u << len)
        level[i] = {static_cast<uint8_t>(len), static_cast<int16_t>(symbol), nullptr};
}

constexpr FixedEntries makeFixedEntries() {
    FixedEntries f{};
    for (unsigned s = 0; s < 288; ++s) {
        if (s < 144) placeCode(f.literal, 9, 0x30 + s, 8, s);
        else if (s < 256) placeCode(f.literal, 9, 0x190 + s - 144, 9, s);
        else if (s < 280) placeCode(f.literal, 9, s - 256, 7, s);
        else placeCode(f.literal, 9, 0xC0 + s - 280, 8, s);
    }
    for (unsigned s = 0; s < 32; ++s) placeCode(f.distance, 5, s, 5, s);
    for (unsigned i = 0; i < 512; ++i) f.literalFast[i] = fastEntry(f.literal[i]);
    for (unsigned i = 0; i < 32; ++i) f.distanceFast[i] = fastEntry(f.distance[i]);
    return f;
}

constexpr FixedEntries kFixedEntries = makeFixedEntries();
constexpr HuffDecodeTbl kFixedLiteral{9, 511, kFixedEntries.literal, kFixedEntries.literalFast};
constexpr HuffDecodeTbl kFixedDistance{5, 31, kFixedEntries.distance, kFixedEntries.distanceFast};

}  // namespace

const HuffDecodeTbl* InflateState::fixedLiteralTable() { return &kFixedLiteral; }
const HuffDecodeTbl* InflateState::fixedDistanceTable() { return &kFixedDistance; }

bool InflateState::codeLengthsValid(const unsigned char* lengths, unsigned count, bool distanceCodes) {
    unsigned perLength[kMaxCodeBits + 1] = {0};
    unsigned used = 0;
    for (unsigned s = 0; s < count; ++s) {
        unsigned len = lengths[s];
        if (len > kMaxCodeBits) return false;
        if (len) {
            ++perLength[len];
            ++used;
        }
    }
    // The codes left free at each length; below zero the set is over-full.
    int32_t left = 1;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        left = 2 * left - static_cast<int32_t>(perLength[len]);
        if (left < 0) return false;
    }
    if (left == 0) return true;
    return distanceCodes && (used == 0 || (used == 1 && perLength[1] == 1));
}

const HuffDecodeTbl* InflateState::createHuffDecodeTable(const unsigned char* lengths, unsigned count) {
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
        // Masked so that lengths not checked by codeLengthsValid still stay
        // within the table.
        reversed[s] = reverseBits(nextCode[len]++ & ((1u << len) - 1), len);
    }
    unsigned firstBits = largest < kFirstLevelBits ? largest : kFirstLevelBits;
    if (firstBits == 0) firstBits = 1;
    CodeSet codes{lengths, reversed, count};
    HuffDecodeTbl* t = buildLevel(codes, 0, 0, firstBits);
    delete[] reversed;
    if (!t) return nullptr;
    uint32_t* fast = new (std::nothrow) uint32_t[t->mask + 1];
    if (!fast) {
        const HuffDecodeTbl* whole = t;
        freeHuffDecodeTable(whole);
        return nullptr;
    }
    for (unsigned i = 0; i <= t->mask; ++i) fast[i] = fastEntry(t->entries[i]);
    t->fast = fast;
    return t;
}

int InflateState::huffLookup(uint64_t& bitBuf, int& bitCount, const HuffDecodeTbl* table) {
    uint64_t buf = bitBuf;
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

void InflateState::freeHuffDecodeTable(const HuffDecodeTbl*& table) {
    if (!table || table == &kFixedLiteral || table == &kFixedDistance) {
        table = nullptr;
        return;
    }
    for (unsigned i = 0; i <= table->mask; ++i) {
        const HuffDecodeTbl* sub = table->entries[i].sub;
        if (sub) freeHuffDecodeTable(sub);
    }
    delete[] table->entries;
    delete[] table->fast;
    delete table;
    table = nullptr;
}

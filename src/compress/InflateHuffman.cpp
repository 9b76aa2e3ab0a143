// Canonical Huffman decode tables (RFC 1951 section 3.2.2) in two levels: a
// first level of up to 10 bits decodes nearly every code with one lookup;
// the longer codes (at most 15 bits) continue in sub-tables of up to 5
// bits. A built table is three arrays: the level headers, every level's
// entries one after another, and the first level's packed entries.
#include "compress/InflateState.h"

#include <cstring>
#include <new>

namespace {

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kFirstLevelBits = 10;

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
    return e.bits && !e.sub ? (uint32_t(e.symbol) << 16) | e.bits : 0;
}

// The len (1 to 16) low bits of code in reverse order.
constexpr unsigned reverseBits(unsigned code, unsigned len) {
    unsigned v = code & 0xFFFF;
    v = ((v >> 1) & 0x5555) | ((v & 0x5555) << 1);
    v = ((v >> 2) & 0x3333) | ((v & 0x3333) << 2);
    v = ((v >> 4) & 0x0F0F) | ((v & 0x0F0F) << 4);
    v = ((v >> 8) & 0x00FF) | ((v & 0x00FF) << 8);
    return v >> (16 - len);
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
    // The most symbols of any deflate code: 288 literal/length codes and 32
    // distance codes (the inflater's length array).
    constexpr unsigned kMaxSymbols = 320;
    if (count > kMaxSymbols) return nullptr;
    unsigned perLength[kMaxCodeBits + 1] = {0};
    unsigned largest = 0;
    for (unsigned s = 0; s < count; ++s) {
        const unsigned len = lengths[s];
        if (len > kMaxCodeBits) return nullptr;
        ++perLength[len];
        if (len > largest) largest = len;
    }
    perLength[0] = 0;
    unsigned nextCode[kMaxCodeBits + 2] = {0};
    for (unsigned len = 1, code = 0; len <= kMaxCodeBits; ++len) {
        code = (code + perLength[len - 1]) << 1;
        nextCode[len] = code;
    }
    const unsigned firstBits = largest == 0 ? 1 : largest < kFirstLevelBits ? largest : kFirstLevelBits;
    const unsigned firstSize = 1u << firstBits;
    const unsigned firstMask = firstSize - 1;
    // Each symbol's code as the decoder meets it (first bit lowest), masked
    // so that lengths not checked by codeLengthsValid stay in the table;
    // and per first-level slot the longest code that continues below it.
    unsigned reversed[kMaxSymbols];
    unsigned char longest[1u << kFirstLevelBits] = {0};
    for (unsigned s = 0; s < count; ++s) {
        const unsigned len = lengths[s];
        reversed[s] = len ? reverseBits(nextCode[len]++ & ((1u << len) - 1), len) : 0;
        if (len > firstBits && len > longest[reversed[s] & firstMask])
            longest[reversed[s] & firstMask] = static_cast<unsigned char>(len);
    }
    unsigned subTables = 0;
    unsigned entryCount = firstSize;
    for (unsigned i = 0; i < firstSize; ++i) {
        if (!longest[i]) continue;
        ++subTables;
        entryCount += 1u << (longest[i] - firstBits);
    }
    HuffDecodeTbl* levels = new (std::nothrow) HuffDecodeTbl[1 + subTables];
    HuffDecodeTbl::Entry* entries = new (std::nothrow) HuffDecodeTbl::Entry[entryCount];
    uint32_t* fast = new (std::nothrow) uint32_t[firstSize];
    if (!levels || !entries || !fast) {
        delete[] levels;
        delete[] entries;
        delete[] fast;
        return nullptr;
    }
    std::memset(static_cast<void*>(entries), 0, entryCount * sizeof *entries);
    std::memset(fast, 0, firstSize * sizeof *fast);
    levels[0] = {firstBits, firstMask, entries, fast};
    HuffDecodeTbl::Entry* nextEntries = entries + firstSize;
    for (unsigned i = 0, t = 1; i < firstSize; ++i) {
        if (!longest[i]) continue;
        const unsigned bits = longest[i] - firstBits;
        levels[t] = {bits, (1u << bits) - 1, nextEntries, nullptr};
        entries[i] = {static_cast<uint8_t>(firstBits), 0, &levels[t]};
        nextEntries += 1u << bits;
        ++t;
    }
    for (unsigned s = 0; s < count; ++s) {
        const unsigned len = lengths[s];
        if (!len) continue;
        const int16_t symbol = static_cast<int16_t>(s);
        if (len <= firstBits) {
            for (unsigned i = reversed[s]; i < firstSize; i += 1u << len) fast[i] = (uint32_t(s) << 16) | len;
            continue;
        }
        const HuffDecodeTbl& sub = *entries[reversed[s] & firstMask].sub;
        const unsigned remaining = len - firstBits;
        HuffDecodeTbl::Entry* subEntries = const_cast<HuffDecodeTbl::Entry*>(sub.entries);
        for (unsigned i = reversed[s] >> firstBits; i <= sub.mask; i += 1u << remaining)
            subEntries[i] = {static_cast<uint8_t>(remaining), symbol, nullptr};
    }
    return levels;
}

int InflateState::huffLookup(uint64_t& bitBuf, int& bitCount, const HuffDecodeTbl* table) {
    uint64_t buf = bitBuf;
    int count = bitCount;
    const HuffDecodeTbl* t = table;
    if (const uint32_t e = t->fast[buf & t->mask]) {
        const int bits = static_cast<uint8_t>(e);
        if (bits > count) return -1;
        bitBuf = buf >> bits;
        bitCount = count - bits;
        return static_cast<int>(e >> 16);
    }
    for (;;) {
        const HuffDecodeTbl::Entry& e = t->entries[buf & t->mask];
        if (!e.bits) return -2;
        if (e.bits > count) return -1;
        buf >>= e.bits;
        count -= e.bits;
        if (!e.sub) {
            bitBuf = buf;
            bitCount = count;
            return e.symbol;
        }
        t = e.sub;
    }
}

void InflateState::freeHuffDecodeTable(const HuffDecodeTbl*& table) {
    if (table && table != &kFixedLiteral && table != &kFixedDistance) {
        delete[] table->entries;
        delete[] table->fast;
        delete[] table;
    }
    table = nullptr;
}

// Canonical Huffman decode tables (RFC 1951 section 3.2.2) in two levels: a
// first level as wide as the longest code, up to 11 bits (literal/length
// codes) or 10 bits (distance codes), decodes nearly every code with one
// lookup; the longer codes (at most 15
// bits) continue in sub-tables. A built table is three arrays: the level
// headers, every level's entries one after another, and the first level's
// packed entries.
#include "compress/InflateState.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr unsigned kMaxCodeBits = 15;
// Code length codes have lengths of three bits.
constexpr unsigned kCodeLengthBits = 7;
constexpr unsigned kLiteralBits = HuffDecodeTbl::kLiteralBits;
constexpr unsigned kDistanceBits = HuffDecodeTbl::kDistanceBits;

using Entry = HuffDecodeTbl::Entry;

struct CodeRow {
    uint8_t extraBits;
    uint16_t base;
};

// RFC 1951 section 3.2.5: length symbols 257..285 and distance symbols 0..29;
// Deflate64 gives the last length symbol 16 extra bits over base 3 and adds
// the distance symbols 30 and 31.
constexpr CodeRow kLengthRows[29] = {{0, 3},   {0, 4},   {0, 5},   {0, 6},   {0, 7},  {0, 8},  {0, 9},  {0, 10},
                                     {1, 11},  {1, 13},  {1, 15},  {1, 17},  {2, 19}, {2, 23}, {2, 27}, {2, 31},
                                     {3, 35},  {3, 43},  {3, 51},  {3, 59},  {4, 67}, {4, 83}, {4, 99}, {4, 115},
                                     {5, 131}, {5, 163}, {5, 195}, {5, 227}, {0, 258}};
constexpr CodeRow kLengthRow64Last = {16, 3};
constexpr CodeRow kDistRows[32] = {
    {0, 1},     {0, 2},     {0, 3},     {0, 4},      {1, 5},      {1, 7},      {2, 9},      {2, 13},
    {3, 17},    {3, 25},    {4, 33},    {4, 49},     {5, 65},     {5, 97},     {6, 129},    {6, 193},
    {7, 257},   {7, 385},   {8, 513},   {8, 769},    {9, 1025},   {9, 1537},   {10, 2049},  {10, 3073},
    {11, 4097}, {11, 6145}, {12, 8193}, {12, 12289}, {13, 16385}, {13, 24577}, {14, 32769}, {14, 49153}};

constexpr uint32_t pack(uint32_t kind, unsigned value, unsigned extraBits) {
    return (uint32_t(value) << 16) | kind | extraBits;
}
constexpr uint32_t packRow(const CodeRow& row) { return pack(HuffDecodeTbl::kMatch, row.base, row.extraBits); }

// The packed entries of every symbol for a code of length 0.
struct SymbolPacks {
    uint32_t codeLengths[19];
    uint32_t literals[288];
    uint32_t literals64[288];
    uint32_t distances[32];
    uint32_t distances64[32];
};

constexpr SymbolPacks makeSymbolPacks() {
    SymbolPacks p{};
    for (unsigned s = 0; s < 19; ++s) p.codeLengths[s] = pack(HuffDecodeTbl::kLiteral, s, 0);
    for (unsigned s = 0; s < 288; ++s) {
        uint32_t v = pack(HuffDecodeTbl::kBadSymbol, 0, 0);
        if (s < 256)
            v = pack(HuffDecodeTbl::kLiteral, s, 0);
        else if (s == 256)
            v = pack(HuffDecodeTbl::kEnd, 0, 0);
        else if (s <= 285)
            v = packRow(kLengthRows[s - 257]);
        p.literals[s] = v;
        p.literals64[s] = s == 285 ? packRow(kLengthRow64Last) : v;
    }
    for (unsigned s = 0; s < 32; ++s) {
        p.distances[s] = s < 30 ? packRow(kDistRows[s]) : pack(HuffDecodeTbl::kBadSymbol, 0, 0);
        p.distances64[s] = packRow(kDistRows[s]);
    }
    return p;
}

constexpr SymbolPacks kPacks = makeSymbolPacks();

constexpr const uint32_t* packsOf(HuffCodes codes) {
    return codes == HuffCodes::CodeLengths  ? kPacks.codeLengths
           : codes == HuffCodes::Literals   ? kPacks.literals
           : codes == HuffCodes::Literals64 ? kPacks.literals64
           : codes == HuffCodes::Distances  ? kPacks.distances
                                            : kPacks.distances64;
}

constexpr uint32_t packedEntry(const uint32_t* packs, unsigned symbol, unsigned len) {
    return packs[symbol] + len + (len << 8);
}

// The fixed codes in one level each, as wide as their longest codes, as a
// built table's first level is: literal/length codes of 7 to 9 bits, and
// 5-bit distance codes for all 32 symbols (30 and 31 decode and are refused
// by plain deflate).
constexpr unsigned kFixedLiteralBits = 9;
constexpr unsigned kFixedDistanceBits = 5;
constexpr unsigned kLiteralSlots = 1u << kFixedLiteralBits;
constexpr unsigned kDistanceSlots = 1u << kFixedDistanceBits;
struct FixedEntries {
    Entry literal[kLiteralSlots];
    Entry distance[kDistanceSlots];
    uint32_t literalFast[kLiteralSlots];
    uint32_t literal64Fast[kLiteralSlots];
    uint32_t distanceFast[kDistanceSlots];
    uint32_t distance64Fast[kDistanceSlots];
};

// The len (1 to 16) low bits of code in reverse order.
constexpr unsigned reverseBits(unsigned code, unsigned len) {
    unsigned v = code & 0xFFFF;
    v = ((v >> 1) & 0x5555) | ((v & 0x5555) << 1);
    v = ((v >> 2) & 0x3333) | ((v & 0x3333) << 2);
    v = ((v >> 4) & 0x0F0F) | ((v & 0x0F0F) << 4);
    v = ((v >> 8) & 0x00FF) | ((v & 0x00FF) << 8);
    return v >> (16 - len);
}

constexpr void placeCode(Entry* level, unsigned levelBits, unsigned code, unsigned len, unsigned symbol) {
    for (unsigned i = reverseBits(code, len); i < (1u << levelBits); i += 1u << len)
        level[i] = {static_cast<uint8_t>(len), static_cast<int16_t>(symbol), nullptr};
}

constexpr void packLevel(const Entry* level, unsigned size, const uint32_t* packs, uint32_t* fast) {
    for (unsigned i = 0; i < size; ++i) fast[i] = packedEntry(packs, level[i].symbol, level[i].bits);
}

constexpr FixedEntries makeFixedEntries() {
    FixedEntries f{};
    for (unsigned s = 0; s < 288; ++s) {
        if (s < 144)
            placeCode(f.literal, kFixedLiteralBits, 0x30 + s, 8, s);
        else if (s < 256)
            placeCode(f.literal, kFixedLiteralBits, 0x190 + s - 144, 9, s);
        else if (s < 280)
            placeCode(f.literal, kFixedLiteralBits, s - 256, 7, s);
        else
            placeCode(f.literal, kFixedLiteralBits, 0xC0 + s - 280, 8, s);
    }
    for (unsigned s = 0; s < 32; ++s) placeCode(f.distance, kFixedDistanceBits, s, 5, s);
    packLevel(f.literal, kLiteralSlots, kPacks.literals, f.literalFast);
    packLevel(f.literal, kLiteralSlots, kPacks.literals64, f.literal64Fast);
    packLevel(f.distance, kDistanceSlots, kPacks.distances, f.distanceFast);
    packLevel(f.distance, kDistanceSlots, kPacks.distances64, f.distance64Fast);
    return f;
}

constexpr FixedEntries kFixedEntries = makeFixedEntries();
constexpr HuffDecodeTbl kFixedLiteral{kFixedLiteralBits, kLiteralSlots - 1, kFixedEntries.literal,
                                      kFixedEntries.literalFast, kPacks.literals};
constexpr HuffDecodeTbl kFixedLiteral64{kFixedLiteralBits, kLiteralSlots - 1, kFixedEntries.literal,
                                        kFixedEntries.literal64Fast, kPacks.literals64};
constexpr HuffDecodeTbl kFixedDistance{kFixedDistanceBits, kDistanceSlots - 1, kFixedEntries.distance,
                                       kFixedEntries.distanceFast, kPacks.distances};
constexpr HuffDecodeTbl kFixedDistance64{kFixedDistanceBits, kDistanceSlots - 1, kFixedEntries.distance,
                                         kFixedEntries.distance64Fast, kPacks.distances64};

// Codes per length (perLength[0]: the symbols of no code); false for a
// length past 15. Four sets of counters, summed at the end, keep runs of one
// length (most lengths of a short block's code are 0) from waiting on the
// increment before.
bool countLengths(const unsigned char* lengths, unsigned count, unsigned* perLength, unsigned& largest) {
    unsigned sets[4][kMaxCodeBits + 1] = {};
    unsigned any = 0;
    unsigned s = 0;
    for (; s + 4 <= count; s += 4) {
        any |= lengths[s] | lengths[s + 1] | lengths[s + 2] | lengths[s + 3];
        if (any > kMaxCodeBits) return false;
        ++sets[0][lengths[s]];
        ++sets[1][lengths[s + 1]];
        ++sets[2][lengths[s + 2]];
        ++sets[3][lengths[s + 3]];
    }
    for (; s < count; ++s) {
        any |= lengths[s];
        if (any > kMaxCodeBits) return false;
        ++sets[0][lengths[s]];
    }
    largest = 0;
    for (unsigned len = 0; len <= kMaxCodeBits; ++len) {
        perLength[len] = sets[0][len] + sets[1][len] + sets[2][len] + sets[3][len];
        if (perLength[len] && len) largest = len;
    }
    return true;
}

// RFC 1951's rule on the counts of a code's lengths: see codeLengthsValid.
bool countsValid(const unsigned* perLength, unsigned count, bool distanceCodes) {
    const unsigned used = count - perLength[0];
    // The codes left free at each length; below zero the set is over-full.
    int32_t left = 1;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        left = 2 * left - static_cast<int32_t>(perLength[len]);
        if (left < 0) return false;
    }
    if (left == 0) return true;
    return distanceCodes && (used == 0 || (used == 1 && perLength[1] == 1));
}

// A built table's three arrays in one allocation: the level headers, the
// entries, the first level's packed entries.
size_t tableBytes(unsigned levels, unsigned entries, unsigned firstSize) {
    return levels * sizeof(HuffDecodeTbl) + entries * sizeof(Entry) + firstSize * sizeof(uint32_t);
}

bool isFixed(const HuffDecodeTbl* t) {
    return t == &kFixedLiteral || t == &kFixedLiteral64 || t == &kFixedDistance || t == &kFixedDistance64;
}

}  // namespace

const HuffDecodeTbl* InflateState::fixedLiteralTable(bool deflate64) {
    return deflate64 ? &kFixedLiteral64 : &kFixedLiteral;
}
const HuffDecodeTbl* InflateState::fixedDistanceTable(bool deflate64) {
    return deflate64 ? &kFixedDistance64 : &kFixedDistance;
}

uint32_t InflateState::symbolPack(HuffCodes codes, unsigned symbol) { return packsOf(codes)[symbol]; }

bool InflateState::codeLengthsValid(const unsigned char* lengths, unsigned count, bool distanceCodes) {
    unsigned perLength[kMaxCodeBits + 1];
    unsigned largest = 0;
    return countLengths(lengths, count, perLength, largest) && countsValid(perLength, count, distanceCodes);
}

bool InflateState::buildCheckedTable(const unsigned char* lengths, unsigned count, HuffCodes codes,
                                     const HuffDecodeTbl*& table) {
    table = nullptr;
    unsigned perLength[kMaxCodeBits + 1];
    unsigned largest = 0;
    return countLengths(lengths, count, perLength, largest) &&
           buildCountedTable(lengths, count, codes, perLength, table);
}

bool InflateState::buildCountedTable(const unsigned char* lengths, unsigned count, HuffCodes codes,
                                     const unsigned* perLength, const HuffDecodeTbl*& table) {
    table = nullptr;
    unsigned counts[kMaxCodeBits + 1];
    unsigned largest = 0;
    for (unsigned len = 0; len <= kMaxCodeBits; ++len) {
        counts[len] = perLength[len];
        if (counts[len] && len) largest = len;
    }
    const bool distanceCodes = codes == HuffCodes::Distances || codes == HuffCodes::Distances64;
    if (!countsValid(counts, count, distanceCodes)) return false;
    table = buildTable(lengths, count, codes, counts, largest);
    return true;
}

const HuffDecodeTbl* InflateState::createHuffDecodeTable(const unsigned char* lengths, unsigned count,
                                                         HuffCodes codes) {
    unsigned perLength[kMaxCodeBits + 1];
    unsigned largest = 0;
    if (!countLengths(lengths, count, perLength, largest)) return nullptr;
    return buildTable(lengths, count, codes, perLength, largest);
}

const HuffDecodeTbl* InflateState::buildTable(const unsigned char* lengths, unsigned count, HuffCodes codes,
                                              unsigned* perLength, unsigned largest) {
    // The most symbols of any deflate code: 288 literal/length codes and 32
    // distance codes (the inflater's length array).
    constexpr unsigned kMaxSymbols = 320;
    if (count > kMaxSymbols) return nullptr;
    perLength[0] = 0;
    unsigned nextCode[kMaxCodeBits + 2] = {0};
    for (unsigned len = 1, code = 0; len <= kMaxCodeBits; ++len) {
        code = (code + perLength[len - 1]) << 1;
        nextCode[len] = code;
    }
    const unsigned widest = codes == HuffCodes::CodeLengths                                  ? kCodeLengthBits
                            : codes == HuffCodes::Literals || codes == HuffCodes::Literals64 ? kLiteralBits
                                                                                             : kDistanceBits;
    const unsigned firstBits = std::min(std::max(largest, 1u), widest);
    const unsigned firstSize = 1u << firstBits;
    const unsigned firstMask = firstSize - 1;
    // Each symbol's code as the decoder meets it (first bit lowest), masked
    // so that lengths not checked by codeLengthsValid stay in the table;
    // and per first-level slot the longest code that continues below it,
    // set only in the slots of such codes.
    unsigned reversed[kMaxSymbols];
    unsigned char longest[1u << kLiteralBits];
    // The symbols whose codes continue below, so that the sub-tables are
    // found without a pass over every slot.
    unsigned longer[kMaxSymbols];
    unsigned longerCount = 0;
    // The other symbols of a code, shortest code first.
    unsigned byLength[kMaxSymbols];
    unsigned lengthStart[kMaxCodeBits + 2] = {0};
    for (unsigned len = 1; len <= firstBits; ++len) lengthStart[len + 1] = lengthStart[len] + perLength[len];
    unsigned cursor[kMaxCodeBits + 2];
    std::memcpy(cursor, lengthStart, sizeof cursor);
    // Most lengths of a short block's code are 0: groups of eight zeros
    // are passed over whole. The symbols of no code need no entry here.
    for (unsigned group = 0; group < count; group += 8) {
        const unsigned stop = std::min(group + 8, count);
        uint64_t eight = 1;
        if (stop - group == 8) std::memcpy(&eight, lengths + group, 8);
        if (!eight) continue;
        for (unsigned s = group; s < stop; ++s) {
            const unsigned len = lengths[s];
            if (!len) continue;
            reversed[s] = reverseBits(nextCode[len]++ & ((1u << len) - 1), len);
            if (len <= firstBits)
                byLength[cursor[len]++] = s;
            else
                longer[longerCount++] = s;
        }
    }
    for (unsigned k = 0; k < longerCount; ++k) longest[reversed[longer[k]] & firstMask] = 0;
    for (unsigned k = 0; k < longerCount; ++k) {
        unsigned char& l = longest[reversed[longer[k]] & firstMask];
        if (lengths[longer[k]] > l) l = lengths[longer[k]];
    }
    // A slot's sub-table is counted, and later made, at its first symbol.
    constexpr unsigned char kCounted = 0x80;
    unsigned subTables = 0;
    unsigned entryCount = firstSize;
    for (unsigned k = 0; k < longerCount; ++k) {
        unsigned char& l = longest[reversed[longer[k]] & firstMask];
        if (l & kCounted) continue;
        ++subTables;
        entryCount += 1u << (l - firstBits);
        l |= kCounted;
    }
    void* block = ::operator new(tableBytes(1 + subTables, entryCount, firstSize), std::nothrow);
    if (!block) return nullptr;
    HuffDecodeTbl* levels = static_cast<HuffDecodeTbl*>(block);
    std::uninitialized_default_construct_n(levels, 1 + subTables);
    Entry* entries = reinterpret_cast<Entry*>(levels + 1 + subTables);
    std::uninitialized_default_construct_n(entries, entryCount);
    uint32_t* fast = reinterpret_cast<uint32_t*>(entries + entryCount);
    const uint32_t* const packs = packsOf(codes);
    // In the first level only the links and the slots of no code are read
    // (where the packed entry says kLonger); clearing just those spares the
    // writes that dominate building a table for a short block.
    std::memset(static_cast<void*>(entries + firstSize), 0, (entryCount - firstSize) * sizeof *entries);
    // The first level grows from two slots of no code: each length doubles
    // what the shorter codes filled, then stores its own codes, so that every
    // code is stored once and the rest are block copies.
    fast[0] = fast[1] = HuffDecodeTbl::kLonger;
    unsigned taken = subTables;
    for (unsigned len = 1; len <= firstBits; ++len) {
        const unsigned half = 1u << (len - 1);
        if (len > 1) std::memcpy(fast + half, fast, half * sizeof *fast);
        for (unsigned k = lengthStart[len]; k < lengthStart[len + 1]; ++k)
            fast[reversed[byLength[k]]] = packedEntry(packs, byLength[k], len);
        taken += perLength[len] * (firstSize >> len);
    }
    // Slots left are links or, short of all slots taken, of no code (the
    // code is incomplete); the links are stored over the latter next.
    for (unsigned i = 0; taken < firstSize && i < firstSize; ++i)
        if (fast[i] == HuffDecodeTbl::kLonger) entries[i] = {0, 0, nullptr};
    levels[0] = {firstBits, firstMask, entries, fast, packs};
    HuffDecodeTbl::Entry* nextEntries = entries + firstSize;
    for (unsigned k = 0, t = 1; k < longerCount; ++k) {
        const unsigned i = reversed[longer[k]] & firstMask;
        if (!(longest[i] & kCounted)) continue;
        longest[i] = static_cast<unsigned char>(longest[i] - kCounted);
        const unsigned bits = longest[i] - firstBits;
        levels[t] = {bits, (1u << bits) - 1, nextEntries, nullptr, packs};
        entries[i] = {static_cast<uint8_t>(firstBits), 0, &levels[t]};
        nextEntries += 1u << bits;
        ++t;
    }
    for (unsigned k = 0; k < longerCount; ++k) {
        const unsigned s = longer[k];
        const unsigned len = lengths[s];
        const int16_t symbol = static_cast<int16_t>(s);
        const HuffDecodeTbl& sub = *entries[reversed[s] & firstMask].sub;
        const unsigned remaining = len - firstBits;
        HuffDecodeTbl::Entry* subEntries = const_cast<HuffDecodeTbl::Entry*>(sub.entries);
        for (unsigned i = reversed[s] >> firstBits; i <= sub.mask; i += 1u << remaining)
            subEntries[i] = {static_cast<uint8_t>(remaining), symbol, nullptr};
    }
    return levels;
}

int InflateState::huffLookupBelow(uint64_t& bitBuf, int& bitCount, const HuffDecodeTbl* table, uint32_t& packed) {
    uint64_t buf = bitBuf;
    int count = bitCount;
    for (const HuffDecodeTbl* t = table;;) {
        const Entry& e = t->entries[buf & t->mask];
        if (!e.bits) return -2;
        if (e.bits > count) return -1;
        buf >>= e.bits;
        count -= e.bits;
        if (!e.sub) {
            bitBuf = buf;
            bitCount = count;
            packed = t->packs[e.symbol];
            return 0;
        }
        t = e.sub;
    }
}

void InflateState::freeHuffDecodeTable(const HuffDecodeTbl*& table) {
    if (table && !isFixed(table)) ::operator delete(const_cast<HuffDecodeTbl*>(table));
    table = nullptr;
}

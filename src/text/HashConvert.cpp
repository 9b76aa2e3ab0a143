/*
 * Maps two-byte keys to one- or two-byte values for the table codecs, and keeps for single bytes
 * their UTF-16 units with ready UTF-8 forms. The map has two levels that share one hash: a flat
 * primary array holding one entry per slot, and overflow chains taking keys whose slot is already
 * occupied. Lookups try the primary slot first and walk a chain only when needed. hcInitialize
 * must succeed before inserts are accepted. A filled table can be turned round into a second one,
 * which sends one-byte values to the single-byte side.
 */
#include "text/HashConvert.h"

#include <cstring>
#include <new>

#include "core/LogBase.h"

namespace {

constexpr uint32_t kMinOverflow = 283;

uint32_t hashOf(const unsigned char* key) { return key[0] | (uint32_t(key[1]) << 8); }

// Length of an overflow chain without its end byte.
uint32_t chainLength(const unsigned char* chain) {
    // A record is key length, key, value length, value, and a zero key length ends the chain. A
    // two-byte key with a two-byte value takes 1 + 2 + 1 + 2 = 6 bytes.
    uint32_t i = 0;
    while (chain[i] != 0) i += 1 + chain[i] + 1 + chain[i + 1 + chain[i]];
    return i;
}

}  // namespace

// Allocates nothing: until hcInitialize succeeds, inserts return false and lookups give length 0.
HashConvert::HashConvert(int codePage)
    : m_isLowerAscii(false), m_numOverflow(0), m_overflow(nullptr), m_numSingleInserts(0), m_numDoubleInserts(0),
      m_numPrimaryUsed(0), m_numPrimary(0), m_primary(nullptr), m_hasRemovals(false), m_direction(0),
      m_codePage(codePage), m_singleByte() {}

HashConvert* HashConvert::createNewObject(int codePage) { return new (std::nothrow) HashConvert(codePage); }

HashConvert::~HashConvert() { hcClear(); }

void HashConvert::hcClear() {
    if (m_overflow) {
        for (uint32_t i = 0; i < m_numOverflow; ++i) delete[] m_overflow[i];
        delete[] m_overflow;
    }
    delete[] m_primary;
    m_overflow = nullptr;
    m_primary = nullptr;
    // Zero counts are what the other methods test before they touch the freed arrays or take a
    // modulus.
    m_numOverflow = m_numPrimary = 0;
    m_numSingleInserts = m_numDoubleInserts = m_numPrimaryUsed = 0;
    m_hasRemovals = false;
    memset(m_singleByte, 0, sizeof(m_singleByte));
}

bool HashConvert::hcInitialize(uint32_t n) {
    hcClear();
    if (n == 0) return false;
    // Zeroed memory matters: a slot whose two key bytes are 0 counts as empty.
    m_primary = new (std::nothrow) unsigned char[size_t(n) * 5]();
    if (!m_primary) return false;
    // Half of n, but at least 283: n = 1000 gives 500 buckets, n = 400 gives 283.
    uint32_t buckets = n / 2 > kMinOverflow ? n / 2 : kMinOverflow;
    m_overflow = new (std::nothrow) unsigned char*[buckets]();
    if (!m_overflow) {
        delete[] m_primary;
        m_primary = nullptr;
        return false;
    }
    // Set only once both arrays exist, so a failed call leaves an empty table rather than half of
    // one.
    m_numPrimary = n;
    m_numOverflow = buckets;
    return true;
}

// A repeated key is not replaced: the later copy goes into the chain, behind the first, and
// lookups keep returning the first.
bool HashConvert::hcInsert(const unsigned char* key, const unsigned char* value, int type) {
    if (m_numOverflow == 0 || !key || !value) return false;
    bool oneByte = type == kOneByteValue;
    if (oneByte)
        ++m_numSingleInserts;
    else
        ++m_numDoubleInserts;

    uint32_t h = hashOf(key);
    unsigned char* slot = m_primary + 5 * (h % m_numPrimary);
    if (slot[0] == 0 && slot[1] == 0) {
        slot[0] = key[0];
        slot[1] = key[1];
        slot[2] = value[0];
        slot[3] = oneByte ? 0 : value[1];
        // The flag tells a one-byte value from a two-byte value whose second byte is 0.
        slot[4] = oneByte ? 1 : 0;
        ++m_numPrimaryUsed;
        return true;
    }

    unsigned valueLen = oneByte ? 1 : 2;
    unsigned char*& chain = m_overflow[h % m_numOverflow];
    uint32_t oldLen = chain ? chainLength(chain) : 0;
    // The 5 extra bytes are the two lengths, the two key bytes and the new end byte; the old end
    // byte is overwritten.
    unsigned char* grown = new (std::nothrow) unsigned char[oldLen + valueLen + 5];
    if (!grown) return false;
    if (chain) memcpy(grown, chain, oldLen);
    unsigned char* p = grown + oldLen;
    *p++ = 2;
    *p++ = key[0];
    *p++ = key[1];
    *p++ = static_cast<unsigned char>(valueLen);
    *p++ = value[0];
    if (!oneByte) *p++ = value[1];
    *p = 0;
    delete[] chain;
    chain = grown;
    return true;
}

// Leaves out and outLen alone when nothing matches, so the caller must set outLen to 0 first. A
// bucket mixes keys from different primary slots, hence the full key comparison.
void HashConvert::lookupOverflow(const unsigned char* key, unsigned char* out, int& outLen) const {
    const unsigned char* chain = m_overflow[hashOf(key) % m_numOverflow];
    if (!chain) return;
    for (uint32_t i = 0; chain[i] != 0;) {
        unsigned keyLen = chain[i];
        const unsigned char* k = chain + i + 1;
        unsigned valueLen = k[keyLen];
        const unsigned char* v = k + keyLen + 1;
        if (keyLen == 2 && k[0] == key[0] && k[1] == key[1] && (valueLen == 1 || valueLen == 2)) {
            out[0] = v[0];
            out[1] = valueLen == 2 ? v[1] : 0;
            outLen = int(valueLen);
            return;
        }
        i += 1 + keyLen + 1 + valueLen;
    }
}

void HashConvert::hcLookup(const unsigned char* key, unsigned char* out, int& outLen) const {
    outLen = 0;
    if (!key || m_numPrimary == 0) return;
    if (lookupPrimary(key[0], key[1], out, outLen)) return;
    const unsigned char* slot = m_primary + 5 * (hashOf(key) % m_numPrimary);
    // Inserts reach a chain only when the primary slot is taken, so without removals an empty slot
    // proves the key absent and saves the walk.
    bool empty = slot[0] == 0 && slot[1] == 0;
    if (empty && !m_hasRemovals) return;
    lookupOverflow(key, out, outLen);
}

void HashConvert::hcRemove(const unsigned char* key) {
    if (!key || m_numPrimary == 0) return;
    uint32_t h = hashOf(key);
    unsigned char* slot = m_primary + 5 * (h % m_numPrimary);
    if (slot[0] == key[0] && slot[1] == key[1]) {
        slot[0] = slot[1] = 0;
        return;
    }
    unsigned char*& chain = m_overflow[h % m_numOverflow];
    if (!chain) return;
    // Rebuild the chain in place without the matching records; it only shrinks.
    uint32_t write = 0;
    for (uint32_t read = 0; chain[read] != 0;) {
        unsigned keyLen = chain[read];
        // Taken before the move, which may overwrite this record's own length bytes.
        unsigned recLen = 1 + keyLen + 1 + chain[read + 1 + keyLen];
        bool match = keyLen == 2 && chain[read + 1] == key[0] && chain[read + 2] == key[1];
        if (!match) {
            // The ranges can overlap when the removed record is shorter than the one moved down,
            // so memcpy would not do.
            memmove(chain + write, chain + read, recLen);
            write += recLen;
        }
        read += recLen;
    }
    chain[write] = 0;
    if (write == 0) {
        delete[] chain;
        chain = nullptr;
    }
}

// Two-byte values become keys, so dst must be initialized to take them. One-byte values become
// single-byte units: key AC 20 with value 80 sets byte 80 to U+20AC. The first failed insert
// returns false and leaves dst partly filled.
bool HashConvert::hcBuildReverse(HashConvert& dst, LogBase&) const {
    auto reverse = [&dst](const unsigned char* key, const unsigned char* value, unsigned valueLen) {
        if (valueLen == 1) {
            dst.setSingleByteUnit(value[0], static_cast<uint16_t>(key[0] | (key[1] << 8)));
            return true;
        }
        return dst.hcInsert(value, key, kTwoByteValue);
    };
    for (uint32_t i = 0; i < m_numPrimary; ++i) {
        const unsigned char* slot = m_primary + 5 * i;
        if ((slot[0] || slot[1]) && !reverse(slot, slot + 2, slot[4] ? 1 : 2)) return false;
    }
    for (uint32_t b = 0; b < m_numOverflow; ++b) {
        const unsigned char* chain = m_overflow[b];
        for (uint32_t i = 0; chain && chain[i] != 0;) {
            unsigned keyLen = chain[i];
            unsigned valueLen = chain[i + 1 + keyLen];
            if (keyLen == 2 && !reverse(chain + i + 1, chain + i + 2 + keyLen, valueLen)) return false;
            i += 1 + keyLen + 1 + valueLen;
        }
    }
    return true;
}

// Counts the end byte too; an unused or out-of-range bucket gives 0.
uint32_t HashConvert::getSlotSize(uint32_t i) const {
    if (i >= m_numOverflow || !m_overflow[i]) return 0;
    return chainLength(m_overflow[i]) + 1;
}

uint32_t HashConvert::getSlotCount(uint32_t i) const {
    if (i >= m_numOverflow || !m_overflow[i]) return 0;
    uint32_t count = 0;
    const unsigned char* chain = m_overflow[i];
    for (uint32_t k = 0; chain[k] != 0; k += 1 + chain[k] + 1 + chain[k + 1 + chain[k]]) ++count;
    return count;
}

void UnicodeLookup::setUnit(unsigned char b, uint16_t unit) {
    const uint16_t old = m_units[b];
    // Adding new minus old keeps both counters right when a byte is set again. This one covers
    // bytes 01 to 7F that do not map to themselves.
    if (b && b < 0x80) m_asciiMismatches += (unit != b) - (old != b);
    m_surrogates += (unit >= 0xD800 && unit <= 0xDFFF) - (old >= 0xD800 && old <= 0xDFFF);
    m_units[b] = unit;
    if (b == 0) return;
    // Packs the UTF-8 length into the low byte and the bytes above it in writing order: U+20AC is
    // E2 82 AC, giving 0xAC82E203. A form of 0 marks a byte without a character.
    uint32_t form;
    if (unit == 0)
        form = 0;
    else if (unit < 0x80)
        form = 1 | uint32_t(unit) << 8;
    else if (unit < 0x800)
        form = 2 | uint32_t(0xC0 | unit >> 6) << 8 | uint32_t(0x80 | (unit & 0x3F)) << 16;
    else
        form = 3 | uint32_t(0xE0 | unit >> 12) << 8 | uint32_t(0x80 | ((unit >> 6) & 0x3F)) << 16 |
               uint32_t(0x80 | (unit & 0x3F)) << 24;
    m_utf8[b] = form;
}

UnicodeLookup* UnicodeLookup::createNewObject() { return new (std::nothrow) UnicodeLookup(); }

// The two lookup structures of the code-page tables.
//
// HashConvert maps a two-byte key to a value of one or two bytes: keys are
// UTF-16LE units in a from-Unicode structure and two-byte codes (lead byte
// first) in a to-Unicode one. Each key has a primary slot; a key whose slot
// is taken goes to an overflow chain chosen by the key too. A structure is
// filled once and then only read, so any number of threads may read it.
//
// UnicodeLookup is the 256-entry array that decodes a single-byte code page.
#pragma once

#include <cstdint>

class LogBase;

class HashConvert {
public:
    static constexpr int kOneByteValue = 21;
    static constexpr int kTwoByteValue = 22;

    static HashConvert* createNewObject(int codePage);
    virtual ~HashConvert();
    HashConvert(const HashConvert&) = delete;
    HashConvert& operator=(const HashConvert&) = delete;

    // Clears the structure and allocates n primary slots and
    // max(n / 2, 283) overflow buckets; false when memory runs out.
    bool hcInitialize(uint32_t n);
    void hcClear();

    // type kOneByteValue stores value[0] only, any other type two bytes.
    // Keys are not checked for duplicates: a second insertion of a key is
    // never found while the first is present.
    bool hcInsert(const unsigned char* key, const unsigned char* value, int type);
    // outLen is 0 when the key is absent, else 1 or 2.
    void hcLookup(const unsigned char* key, unsigned char* out, int& outLen) const;
    void hcRemove(const unsigned char* key);
    // Fills dst with the reverse of every entry: one-byte values go to dst's
    // single-byte table, two-byte values become keys.
    bool hcBuildReverse(HashConvert& dst, LogBase& log) const;

    // Bytes of overflow bucket i including its end byte (0 when empty), and
    // the number of records in it.
    uint32_t getSlotSize(uint32_t i) const;
    uint32_t getSlotCount(uint32_t i) const;
    void hcReport() const {}

    bool get_IsLowerAscii() const { return m_isLowerAscii; }
    void put_IsLowerAscii(bool b) { m_isLowerAscii = b; }
    bool hasRemovals() const { return m_hasRemovals; }
    void setHasRemovals() { m_hasRemovals = true; }
    int direction() const { return m_direction; }
    void setDirection(int d) { m_direction = d; }
    int codePage() const { return m_codePage; }
    uint32_t numPrimary() const { return m_numPrimary; }

    // The UTF-16 unit of byte b (0 when none).
    uint16_t singleByteUnit(unsigned char b) const {
        return static_cast<uint16_t>(m_singleByte[2 * b] | (m_singleByte[2 * b + 1] << 8));
    }
    void setSingleByteUnit(unsigned char b, uint16_t unit) {
        m_singleByte[2 * b] = static_cast<unsigned char>(unit);
        m_singleByte[2 * b + 1] = static_cast<unsigned char>(unit >> 8);
    }

    // The common case of hcLookup, kept inline for the conversion loops: the
    // primary slot alone, when it holds the key.
    bool lookupPrimary(unsigned char k0, unsigned char k1, unsigned char* out, int& outLen) const {
        if (m_numPrimary == 0) return false;
        const unsigned char* slot = m_primary + 5 * ((k0 | (uint32_t(k1) << 8)) % m_numPrimary);
        if (slot[0] == k0 && slot[1] == k1 && (k0 | k1)) {
            out[0] = slot[2];
            out[1] = slot[3];
            outLen = slot[4] ? 1 : 2;
            return true;
        }
        return false;
    }

private:
    explicit HashConvert(int codePage);
    void lookupOverflow(const unsigned char* key, unsigned char* out, int& outLen) const;

    bool m_isLowerAscii;
    uint32_t m_numOverflow;
    unsigned char** m_overflow;
    int32_t m_numSingleInserts;
    int32_t m_numDoubleInserts;
    int32_t m_numPrimaryUsed;
    uint32_t m_numPrimary;
    unsigned char* m_primary;  // 5 bytes a slot: key 0, key 1, value 0, value 1, one-byte flag
    bool m_hasRemovals;
    int32_t m_direction;  // 1 from-Unicode, 2 to-Unicode
    int32_t m_codePage;
    unsigned char m_singleByte[512];
};

class UnicodeLookup {
public:
    static UnicodeLookup* createNewObject();
    virtual ~UnicodeLookup() {}

    uint16_t unitOf(unsigned char b) const { return m_units[b]; }
    void setUnit(unsigned char b, uint16_t unit);

    // The UTF-8 form of each byte's character, packed as its length and the
    // bytes from bit 8 on; length 0 for a byte without a character and for
    // 0, whose U+0000 the UTF-8 output leaves out. Usable when hasUtf8Forms
    // (no unit is half a surrogate pair).
    uint32_t utf8Of(unsigned char b) const { return m_utf8[b]; }
    bool hasUtf8Forms() const { return m_surrogates == 0; }
    // Every byte below 0x80 stands for itself.
    bool asciiCompatible() const { return m_asciiMismatches == 0; }

private:
    UnicodeLookup() : m_units(), m_utf8(), m_surrogates(0), m_asciiMismatches(127) {}
    uint16_t m_units[256];
    uint32_t m_utf8[256];
    unsigned m_surrogates;
    unsigned m_asciiMismatches;
};

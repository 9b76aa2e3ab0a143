/*
 * Remembers texts as 64-bit fingerprints in a fixed table of buckets. Adding, asking and removing
 * all reduce the text to a fingerprint, pick a bucket from its low 32 bits and compare the full
 * value there. A bucket stores one entry inline and more in a heap array; count tells lookup which
 * field to read, so adding and removing must change count and layout together.
 */
#include "core/StringSeen.h"

#include <cstring>
#include <new>

#include "core/StringBuffer.h"

namespace {

// A byte of 0x80 or more is sign-extended: 0xE9 adds 0xFFFFFFE9, which takes 23 off modulo 2^32.
// The cast keeps this the same where plain char is unsigned.
inline uint32_t djb2Step(uint32_t h, char c) {
    return h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
}

}  // namespace

StringSeen::~StringSeen() {
    for (int32_t i = 0; i < m_numBuckets; ++i) delete[] m_buckets[i].many;
    delete[] m_buckets;
    m_buckets = nullptr;
    m_numBuckets = 0;
}

StringSeen* StringSeen::createNewObject(int numBuckets) {
    if (numBuckets < 1) return nullptr;
    StringSeen* set = new (std::nothrow) StringSeen();
    if (!set) return nullptr;
    // The closing parentheses zero the buckets. The destructor relies on many being null wherever
    // no array was made.
    set->m_buckets = new (std::nothrow) Bucket[static_cast<size_t>(numBuckets)]();
    if (!set->m_buckets) {
        delete set;
        return nullptr;
    }
    set->m_numBuckets = numBuckets;
    return set;
}

uint64_t StringSeen::fingerprint(const char* p, unsigned n) {
    uint32_t h1 = 5381;
    for (unsigned i = 0; i < n; ++i) h1 = djb2Step(h1, p[i]);
    uint32_t h2 = 5381;
    // For 300 bytes this runs from index 255 down to 0, while the loop above covers all 300.
    for (unsigned i = n < 256 ? n : 256; i > 0; --i) h2 = djb2Step(h2, p[i - 1]);
    return (static_cast<uint64_t>(h2) << 32) | h1;
}

StringSeen::Bucket* StringSeen::bucketFor(uint64_t fp) const {
    if (m_numBuckets < 1) return nullptr;
    return &m_buckets[static_cast<uint32_t>(fp) % static_cast<uint32_t>(m_numBuckets)];
}

bool StringSeen::holds(const Bucket& b, uint64_t fp) {
    if (b.count == 1) return b.single == fp;
    for (uint32_t i = 0; i < b.count; ++i)
        if (b.many[i] == fp) return true;
    return false;
}

bool StringSeen::add(uint64_t fp) {
    Bucket* b = bucketFor(fp);
    if (!b || holds(*b, fp)) return false;
    if (b->count == 0) {
        b->single = fp;
        b->count = 1;
        return true;
    }
    uint64_t* grown = new (std::nothrow) uint64_t[b->count + 1];
    if (!grown) return false;
    if (b->count == 1) {
        grown[0] = b->single;
        grown[1] = fp;
    } else {
        // The newest entry goes to the front, and the array grows by exactly one.
        grown[0] = fp;
        memcpy(grown + 1, b->many, sizeof(uint64_t) * b->count);
        delete[] b->many;
    }
    b->many = grown;
    ++b->count;
    return true;
}

bool StringSeen::addSeen(const StringBuffer& s) { return add(fingerprint(s.getString(), s.getSize())); }

bool StringSeen::addSeenStr(const char* text) {
    return text && add(fingerprint(text, static_cast<unsigned>(strlen(text))));
}

bool StringSeen::contains(uint64_t fp) const {
    const Bucket* b = bucketFor(fp);
    return b && holds(*b, fp);
}

bool StringSeen::alreadySeen(const StringBuffer& s) const { return contains(fingerprint(s.getString(), s.getSize())); }

bool StringSeen::alreadySeenStr(const char* text) const {
    return text && contains(fingerprint(text, static_cast<unsigned>(strlen(text))));
}

void StringSeen::removeSeen(const StringBuffer& s) {
    const uint64_t fp = fingerprint(s.getString(), s.getSize());
    Bucket* b = bucketFor(fp);
    if (!b || b->count == 0) return;
    if (b->count == 1) {
        if (b->single == fp) b->count = 0;
        return;
    }
    uint32_t i = 0;
    while (i < b->count && b->many[i] != fp) ++i;
    if (i == b->count) return;
    memmove(b->many + i, b->many + i + 1, sizeof(uint64_t) * (b->count - i - 1));
    // Back at one entry the value must return to single before the array goes, because holds reads
    // single when count is 1.
    if (--b->count == 1) {
        b->single = b->many[0];
        delete[] b->many;
        b->many = nullptr;
    }
}

// Whether a string was seen before, by 64-bit fingerprints in a fixed number
// of buckets: 8 bytes per string whatever its length, and no allocation for
// a bucket that holds one. The strings themselves are not kept, so two texts
// with equal fingerprints count as the same. No lock.
#pragma once

#include <cstdint>

#include "core/LumvekObject.h"

class StringBuffer;

class StringSeen : public NonRefCountedObj {
public:
    // A set without buckets: it holds nothing and adds nothing.
    StringSeen() : m_numBuckets(0), m_buckets(nullptr) {}
    ~StringSeen() override;
    StringSeen(const StringSeen&) = delete;
    StringSeen& operator=(const StringSeen&) = delete;

    // Null for a count below 1 or when memory runs out.
    static StringSeen* createNewObject(int numBuckets);

    // True when the fingerprint was new and is now held; false when it was
    // held already (or memory ran out, the set unchanged).
    bool addSeen(const StringBuffer& s);
    bool addSeenStr(const char* text);
    bool alreadySeen(const StringBuffer& s) const;
    bool alreadySeenStr(const char* text) const;
    void removeSeen(const StringBuffer& s);

    // Low 32 bits: the djb2 hash of the bytes (as signed chars); high 32 bits:
    // the same over the first min(n, 256) bytes in reverse order.
    static uint64_t fingerprint(const char* p, unsigned n);

private:
    struct Bucket {
        uint64_t single;  // the fingerprint when count is 1
        uint64_t* many;   // the fingerprints when count is 2 or more
        uint32_t count;
    };

    Bucket* bucketFor(uint64_t fp) const;
    static bool holds(const Bucket& b, uint64_t fp);
    bool contains(uint64_t fp) const;
    bool add(uint64_t fp);

    int32_t m_numBuckets;
    Bucket* m_buckets;
};

// The running digests of the crypto component's begin/more/final members:
// at most one per family (SHA-256, SHA-384 and SHA-512 share one), each
// living from its begin, or its first more, to its final.
#pragma once

#include <map>
#include <memory>

#include "crypto/Blake2b.h"
#include "crypto/Hash.h"
#include "crypto/Haval.h"

class DataBuffer;

class Zorar2HashStreams {
public:
    // The family a hash id belongs to.
    static int familyOf(int hashId);

    // Starts the family's digest afresh (restart) or only when none runs.
    // HAVAL takes its passes and bits, keyed BLAKE2b its key.
    bool start(int hashId, bool restart, int havalPasses, int havalBits, const DataBuffer& blakeKey);
    void feed(int hashId, const unsigned char* data, unsigned n);
    // The digest of the family's running context, which then ends; empty
    // when none runs.
    bool finish(int hashId, DataBuffer& out);

private:
    struct Running {
        _lvHashStream stream;
        std::unique_ptr<Haval2> haval;
        std::unique_ptr<_lvBlake2b> blake;
    };
    std::map<int, Running> m_running;
};

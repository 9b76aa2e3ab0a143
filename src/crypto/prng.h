// Random generators behind one interface: the Fortuna generator (Ferguson
// and Schneier: 32 SHA-256 entropy pools, an AES-256 generator in counter
// mode, automatic reseeding), and an adapter that presents the process-wide
// random source through the same interface.
//
// Calling order of a Fortuna generator: createNewObject, prng_start, one or
// more prng_addEntropy, prng_ready, then any number of prng_read. Its output
// depends only on its key and counter, so added entropy shows only after the
// next reseed. A generator refuses to read until a reseed has taken in
// entropy: its key would otherwise be a known constant.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "core/LumvekObject.h"
#include "crypto/AesCore.h"

class LogBase;
class StringBuffer;
class _lvSha2;

// Every generator is its own recursive lock.
class _lvPrng : public LumvekCritSec, public LumvekObject {
public:
    _lvPrng() {}
    ~_lvPrng() override {}

    // The base answers false to everything (and clears the export text).
    virtual bool prng_start(LogBase& log);
    virtual bool prng_addEntropy(const unsigned char* data, unsigned int n, LogBase& log);
    virtual bool prng_ready(LogBase& log);
    // Appends n bytes to out.
    virtual bool prng_read(unsigned int n, DataBuffer& out, LogBase& log);
    virtual bool prng_importEntropy(const StringBuffer& text, LogBase& log);
    virtual bool prng_exportEntropy(StringBuffer& text, LogBase& log);
};

class _lvPrngFortuna : public _lvPrng {
public:
    static constexpr unsigned kPoolCount = 32;
    static constexpr unsigned kMaxEntropyInput = 32;

    _lvPrngFortuna();
    ~_lvPrngFortuna() override;

    static _lvPrngFortuna* createNewObject();

    // Empties the pools, zeroes the key, the counter and the counts.
    bool prng_start(LogBase& log) override;
    // Adds at most the first 32 bytes to the next pool in turn; null data or
    // n = 0 is true with nothing changed.
    bool prng_addEntropy(const unsigned char* data, unsigned int n, LogBase& log) override;
    // Reseeds now.
    bool prng_ready(LogBase& log) override;
    // Reseeds first on every tenth read since the last reseed and once pool 0
    // holds 64 bytes; the key is replaced after every read.
    bool prng_read(unsigned int n, DataBuffer& out, LogBase& log) override;
    // The pool digests (32 bytes for each pool that has received entropy) as
    // one base64 text; the pools then hold their own digests, as after a
    // reseed.
    bool prng_exportEntropy(StringBuffer& text, LogBase& log) override;
    // Adds each whole 32-byte chunk of the decoded text (at most 32) as
    // entropy; shows after the next reseed.
    bool prng_importEntropy(const StringBuffer& text, LogBase& log) override;

    // prng_read into caller memory.
    bool readBytes(unsigned char* dst, unsigned int n, LogBase& log);
    // SHA-256 of the key and counter: changes with every read, reveals
    // neither.
    void stateDigest(unsigned char out[32]);
    // True once a reseed since the last start has taken in entropy.
    bool isSeeded() const { return m_seeded; }

    // The steps of the algorithm (callers use prng_ready).
    void resetAes();
    bool reseed(LogBase& log);
    void incrementCounter();

private:
    void clearPools();
    // Encrypts successive counter values into n whole blocks at out.
    void generateBlocks(unsigned char* out, unsigned int blocks);

    _lvSha2* m_pools[kPoolCount];
    AesKeySchedule m_aes;
    unsigned char m_key[32];
    unsigned char m_counter[16];  // little-endian: byte 0 is incremented first
    uint32_t m_poolIndex;
    uint32_t m_pool0Length;
    uint32_t m_readCount;
    uint64_t m_reseedCount;
    bool m_seeded;
};

// The process-wide random source (LumvekRand) as a generator object, for
// code that takes a generator. Added entropy is held until prng_ready mixes
// it into the source.
class _lvPrngR250 : public _lvPrng {
public:
    _lvPrngR250();
    ~_lvPrngR250() override;

    static _lvPrngR250* createNewObject();

    bool prng_start(LogBase& log) override;
    bool prng_addEntropy(const unsigned char* data, unsigned int n, LogBase& log) override;
    bool prng_ready(LogBase& log) override;
    bool prng_read(unsigned int n, DataBuffer& out, LogBase& log) override;
    bool prng_importEntropy(const StringBuffer& text, LogBase& log) override;
    bool prng_exportEntropy(StringBuffer& text, LogBase& log) override;

private:
    DataBuffer m_entropy;
};

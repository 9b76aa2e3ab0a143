// SHA-1, SHA-224, SHA-256, SHA-384 and SHA-512 (FIPS 180-4) in one engine chosen by
// width, and the SHA-256 tree hash of 1 MiB leaves (ids 17 and 18 of the
// hash registry).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"

class LogBase;
class ProgressMonitor;
class _lvBufferSet;
class _lvDataSource;

class _lvSha2 : public LumvekObject {
public:
    static constexpr unsigned kMaxDigestLen = 64;

    // Null when memory runs out or the width is not 160, 224, 256, 384 or 512.
    static _lvSha2* createNewObject(int width);
    static _lvSha2* createSha256() { return createNewObject(256); }
    static _lvSha2* createSha384() { return createNewObject(384); }
    static _lvSha2* createSha512() { return createNewObject(512); }
    static _lvSha2* createSha160() { return createNewObject(160); }

    // A stack engine; the width must be 160, 224, 256, 384 or 512.
    explicit _lvSha2(int width);
    ~_lvSha2() override;

    // A new engine with this one's complete state; null when memory runs out.
    _lvSha2* createCopy() const;

    int width() const { return m_width; }
    unsigned digestLen() const { return static_cast<unsigned>(m_width) / 8; }

    // Null data or a length of 0 adds nothing.
    void AddData(const void* data, unsigned len);
    // Writes digestLen() bytes, then starts a new message. out must not be null.
    void FinalDigest(void* out);
    void Reset();

    // One-shot forms: false when out is null; null data is the empty message.
    static bool calcSha256_bytes(const unsigned char* data, unsigned len, unsigned char* out);
    static bool calcSha384_bytes(const unsigned char* data, unsigned len, unsigned char* out);
    static bool calcSha512_bytes(const unsigned char* data, unsigned len, unsigned char* out);
    static bool calcSha256(const DataBuffer& data, unsigned char* out);
    static bool calcSha384(const DataBuffer& data, unsigned char* out);
    static bool calcSha512(const DataBuffer& data, unsigned char* out);
    // The ranges of the set in order as one message (empty ones skipped).
    static bool calcSha256_bufferSet(const _lvBufferSet& set, unsigned char* out, LogBase& log);
    static bool calcSha384_bufferSet(const _lvBufferSet& set, unsigned char* out, LogBase& log);
    static bool calcSha512_bufferSet(const _lvBufferSet& set, unsigned char* out, LogBase& log);
    // The digest of the rest of the source, written to out only on success;
    // copy (may be null) receives every byte read. False when out is null,
    // a read fails or the monitor aborts.
    static bool calcSha256DataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                     DataBuffer* copy);
    static bool calcSha224DataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                     DataBuffer* copy);
    static bool calcSha384DataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                     DataBuffer* copy);
    static bool calcSha512DataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                     DataBuffer* copy);

    // Tree hash of a byte range: the SHA-256 of each 1 MiB leaf (the last may
    // be shorter; the empty range is one empty leaf), combined as below.
    static bool glacier_tree_hash_raw(const unsigned char* data, unsigned len, unsigned char* out);
    // Combines consecutive 32-byte hashes pairwise, level by level, an odd
    // last hash moving up unchanged. False, writing nothing, when the input is
    // null, empty or not a whole number of hashes, or memory runs out.
    static bool glacier_tree_hashes_combine(const unsigned char* hashes, unsigned len, unsigned char* out);
    // The tree hash of the rest of the source, leaves cut at exactly 1 MiB
    // whatever sizes the reads return, so it equals glacier_tree_hash_raw of
    // the same bytes. A source that yields no bytes has no leaves and fails,
    // as do a failed read and an abort.
    static bool calcGlacierTreeHashDataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                              DataBuffer* copy);

private:
    _lvSha2(const _lvSha2& other);
    unsigned blockLen() const { return m_width > 256 ? 128 : 64; }
    void compress(const unsigned char* blocks, size_t count);

    int m_width;
    uint32_t m_state32[8];
    uint64_t m_state64[8];
    uint64_t m_bitCount;  // message bits absorbed; the pending bytes follow from it
    unsigned char m_block[128];
};

// SHA-256 tree hash fed in pieces of any size: leaves are cut at exactly
// 1 MiB of input whatever the piece sizes, so the result equals
// glacier_tree_hash_raw of the whole input.
class _lvSha256TreeHash {
public:
    static constexpr unsigned kLeafSize = 1024 * 1024;

    _lvSha256TreeHash();

    // False when the leaf list cannot grow.
    bool update(const unsigned char* data, unsigned len);
    // Bytes given so far.
    uint64_t totalBytes() const { return m_total; }
    // Writes the 32-byte tree hash of everything given; with allowEmpty false
    // an input of no bytes fails (a source that yields nothing has no leaves).
    bool final(unsigned char* out, bool allowEmpty);

private:
    _lvSha2 m_leaf;
    unsigned m_leafFill;
    uint64_t m_total;
    DataBuffer m_leafHashes;
};

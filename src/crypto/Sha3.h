// SHA3-224, SHA3-256, SHA3-384 and SHA3-512 (FIPS 202) over Keccak-f[1600].
//
// The object does not remember its width: every update and the finalize of
// one message take the same rate (18, 17, 13 or 9 lanes).
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"

class LogBase;
class ProgressMonitor;
class _lvBufferSet;
class _lvDataSource;

class _lvSha3 : public LumvekObject {
public:
    // Rates in 64-bit lanes.
    static constexpr uint8_t kRate224 = 18;
    static constexpr uint8_t kRate256 = 17;
    static constexpr uint8_t kRate384 = 13;
    static constexpr uint8_t kRate512 = 9;

    _lvSha3();
    ~_lvSha3() override;

    void initializeSha3();
    void updateSha3(const unsigned char* data, unsigned len, uint8_t rateLanes);
    // Pads, permutes and copies outLen bytes; initializeSha3 before reuse.
    void finalizeSha3(unsigned char* out, uint8_t rateLanes, uint8_t outLen);

    // One-shot forms: false when out is null; null data is the empty message.
    static bool calcSha3_224_bytes(const unsigned char* data, unsigned len, unsigned char* out);
    static bool calcSha3_256_bytes(const unsigned char* data, unsigned len, unsigned char* out);
    static bool calcSha3_384_bytes(const unsigned char* data, unsigned len, unsigned char* out);
    static bool calcSha3_512_bytes(const unsigned char* data, unsigned len, unsigned char* out);
    static bool calcSha3_224(const DataBuffer& data, unsigned char* out);
    static bool calcSha3_256(const DataBuffer& data, unsigned char* out);
    static bool calcSha3_384(const DataBuffer& data, unsigned char* out);
    static bool calcSha3_512(const DataBuffer& data, unsigned char* out);

    // The ranges of the set in order as one message (empty ones skipped).
    static bool calcSha3_224_bufferSet(const _lvBufferSet& set, unsigned char* out);
    static bool calcSha3_256_bufferSet(const _lvBufferSet& set, unsigned char* out);
    static bool calcSha3_384_bufferSet(const _lvBufferSet& set, unsigned char* out);
    static bool calcSha3_512_bufferSet(const _lvBufferSet& set, unsigned char* out);
    static bool calcSha3_bufferSet(const _lvBufferSet& set, uint8_t rateLanes, uint8_t outLen, unsigned char* out);

    // The digest of the rest of the source, written to out only on success;
    // copy (may be null) receives every byte read. False when out is null,
    // a read fails or the monitor aborts.
    static bool calcSha3_224DataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                       DataBuffer* copy);
    static bool calcSha3_256DataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                       DataBuffer* copy);
    static bool calcSha3_384DataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                       DataBuffer* copy);
    static bool calcSha3_512DataSource(_lvDataSource& src, unsigned char* out, ProgressMonitor* pm, LogBase& log,
                                       DataBuffer* copy);
    static bool calcSha3_dataSource(_lvDataSource& src, uint8_t rateLanes, uint8_t outLen, unsigned char* out,
                                    ProgressMonitor* pm, LogBase& log, DataBuffer* copy);

    static void keccakF1600(uint64_t* lanes);

private:
    static bool oneShot(const unsigned char* data, unsigned len, uint8_t rateLanes, uint8_t outLen, unsigned char* out);

    uint64_t m_state[25];
    unsigned char m_block[200];
    uint8_t m_buffered;
};

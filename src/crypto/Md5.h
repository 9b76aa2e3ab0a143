// MD5 (RFC 1321).
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class ProgressMonitor;
class StringBuffer;
class _lvBufferSet;
class _lvDataSource;

class _lvMd5 {
public:
    static constexpr unsigned kDigestLen = 16;

    // Starts in the initial state.
    _lvMd5();
    virtual ~_lvMd5();

    // Null when memory runs out.
    static _lvMd5* createNewObject();

    void initialize();
    // Null data or a length of 0 adds nothing.
    void update(const unsigned char* data, unsigned len);
    // Pads and writes the 16-byte digest, then starts a new message; a null
    // out does nothing.
    void final(unsigned char* out);
    // Copies a running state, so that both objects continue independently.
    void copyFrom(const _lvMd5& other);

    // One-shot forms, each from the initial state.
    void digestBytes(const unsigned char* data, unsigned len, unsigned char* out);
    void digestData(const DataBuffer& data, unsigned char* out);
    void digestString(const StringBuffer& text, unsigned char* out);
    // The ranges of the set in order as one message (empty ones skipped).
    void digestBufferSet(const _lvBufferSet& set, unsigned char* out);
    // The digest of the rest of the source, written to out only on success;
    // copy (may be null) receives every byte read. False when out is null,
    // a read fails or the monitor aborts.
    bool digestDataSource(_lvDataSource& src, ProgressMonitor* pm, LogBase& log, unsigned char* out, DataBuffer* copy);

    // Appends each byte as two lower-case hex digits.
    static void toLowercaseHex(const unsigned char* data, int len, StringBuffer& out);

private:
    uint32_t m_state[4];
    uint64_t m_bitCount;
    unsigned m_buffered;
    unsigned char m_block[64];
};

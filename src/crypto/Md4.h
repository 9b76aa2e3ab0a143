// MD4 (RFC 1320); also the NTLM password hash.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class ProgressMonitor;
class XString;
class _lvDataSource;

class _lvMd4 {
public:
    static constexpr unsigned kDigestLen = 16;

    // Starts in the initial state.
    _lvMd4();
    virtual ~_lvMd4();

    // Null when memory runs out.
    static _lvMd4* createNewObject();

    void initialize();
    // Null data or a length of 0 adds nothing.
    void update(const unsigned char* data, unsigned len);
    // Pads and writes the 16-byte digest; a null out does nothing.
    void final(unsigned char* out);

    static void md4_bytes(const unsigned char* data, unsigned len, unsigned char* out);
    // Appends the 16 bytes; false when the output cannot grow.
    static bool md4_db(const DataBuffer& data, DataBuffer& out);
    static void md4_db2(const DataBuffer& data, unsigned char* out);
    // The NTLM password hash: MD4 of the text as UTF-16LE without byte-order
    // mark or terminator, appended (16 bytes); false when out cannot grow.
    static bool hashUtf16_le(XString& text, DataBuffer& out);
    // The digest of the rest of the source, written to out only on success;
    // copy (may be null) receives every byte read. False when out is null,
    // a read fails or the monitor aborts.
    bool digestDataSource(_lvDataSource& src, ProgressMonitor* pm, LogBase& log, unsigned char* out, DataBuffer* copy);

private:
    uint32_t m_state[4];
    uint64_t m_bitCount;
    unsigned m_buffered;
    unsigned char m_block[64];
};

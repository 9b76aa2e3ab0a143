// SHA-1 (FIPS 180-4): a streaming object and one-shot functions, plus the
// 64-bit folded digest of RFC 2289 for one-time passwords.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class ProgressMonitor;
class StringBuffer;
class _lvBufferSet;
class _lvDataSource;

class _lvSha1 {
public:
    static constexpr unsigned kDigestLen = 20;
    static constexpr unsigned kBlockLen = 64;

    // All fields zero: not the SHA-1 initial state; call initialize first.
    _lvSha1();
    virtual ~_lvSha1();

    // Null when memory runs out.
    static _lvSha1* createNewObject();

    void initialize();
    // Null data or a length of 0 adds nothing.
    void process(const unsigned char* data, unsigned len);
    // Pads and writes the 20-byte digest; the object is then consumed until
    // the next initialize. A null out does nothing.
    void finalize(unsigned char* out);
    // fold: writes the 8-byte RFC 2289 folded digest instead.
    void finalize(unsigned char* out, bool fold);
    // Copies a running state, so that both objects continue independently.
    void copyFrom(const _lvSha1& other);

    // One-shot forms; a null pointer or a length of 0 is the empty message.
    static void sha1_bytes(const unsigned char* data, unsigned len, unsigned char* out);
    static void sha1_db(const DataBuffer& data, unsigned char* out);
    // Appends the 20 bytes; false when the output cannot grow.
    static bool sha1_db(const DataBuffer& data, DataBuffer& out);
    static void sha1_sb(const StringBuffer& text, unsigned char* out);
    // The ranges of the set in order as one message (empty ones skipped).
    static void sha1_bufferSet(const _lvBufferSet& set, unsigned char* out, LogBase& log);
    // The digest of the rest of the source, written to out only on success;
    // copy (may be null) receives every byte read. A failed read or an
    // abort from the monitor fails the call.
    static bool digestDataSource(_lvDataSource& src, ProgressMonitor* pm, LogBase& log, unsigned char* out,
                                 DataBuffer* copy);

private:
    void finish();

    uint64_t m_bitCount;  // message bits absorbed
    uint32_t m_h[5];
    unsigned m_buffered;  // bytes waiting in m_block
    unsigned char m_block[kBlockLen];
};

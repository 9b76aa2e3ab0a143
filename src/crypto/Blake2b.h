// BLAKE2b (RFC 7693): digests of 1 to 64 bytes, optional key of up to 64
// bytes, no salt and no personalisation.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;

class _lvBlake2b {
public:
    static constexpr unsigned kBlockLen = 128;
    static constexpr unsigned kMaxOutLen = 64;
    static constexpr unsigned kMaxKeyLen = 64;

    _lvBlake2b();
    // Wipes the state, which may hold key material.
    virtual ~_lvBlake2b();

    // Null when memory runs out.
    static _lvBlake2b* createNewObject();

    // Starts over; false (state left zero) when outlen is 0 or above 64, or
    // keylen above 64.
    bool initialize(unsigned outlen, const void* key, unsigned keylen);
    void update(const void* data, unsigned len);
    // Writes outlen bytes; a null out does nothing.
    void final(unsigned char* out);
    // Appends outlen bytes; false when the output cannot grow.
    bool final_db(DataBuffer& out);
    void copyFrom(const _lvBlake2b& other);

    unsigned outLen() const { return m_outlen; }

    // One-shot forms: false, writing nothing, when the lengths are out of
    // range (or the output cannot grow). Nothing is logged.
    static bool blake2_db(const void* data, unsigned len, const void* key, unsigned keylen, unsigned outlen,
                          DataBuffer& out, LogBase& log);
    static bool blake2_bytes(const void* data, unsigned len, const void* key, unsigned keylen, unsigned outlen,
                             unsigned char* out);

private:
    void compress(const unsigned char* block, bool last);

    unsigned char m_block[kBlockLen];
    uint64_t m_h[8];
    uint64_t m_t[2];  // bytes counted, low word first
    unsigned m_c;     // bytes in m_block
    unsigned m_outlen;
};

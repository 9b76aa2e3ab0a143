// The SSH wire pieces that key blobs and signatures are made of (RFC 4251
// section 5): uint32-prefixed strings and mpints, and the MD5 fingerprint
// text of a key blob.
#pragma once

#include <cstdint>

class DataBuffer;
class StringBuffer;

namespace sshblob {

bool appendString(DataBuffer& out, const void* data, uint32_t n);
bool appendString(DataBuffer& out, const char* text);
// A non-negative big-endian number as an mpint: leading zeros dropped, a
// zero byte added when the top bit is set.
bool appendMpint(DataBuffer& out, const unsigned char* be, uint32_t n);

// Reads one string at p, advancing p and shrinking remaining; false when
// the length runs past the end.
bool readString(const unsigned char*& p, uint32_t& remaining, const unsigned char*& s, uint32_t& n);

// Reads a uint32 at p, advancing p and shrinking remaining.
bool readUint32(const unsigned char*& p, uint32_t& remaining, uint32_t& v);
// Reads a non-negative mpint into out (its big-endian bytes without the
// sign byte); false for a negative one or one running past the end.
bool readMpint(const unsigned char*& p, uint32_t& remaining, DataBuffer& out);

// A reader over one buffer that stops at the first fault: every later
// read fails too, so a parser checks ok() once at the end.
class Reader {
public:
    Reader(const unsigned char* p, uint32_t n) : m_p(p), m_left(n), m_ok(p != nullptr || n == 0) {}
    bool u32(uint32_t& v) { return m_ok = m_ok && readUint32(m_p, m_left, v); }
    bool string(const unsigned char*& s, uint32_t& n) { return m_ok = m_ok && readString(m_p, m_left, s, n); }
    bool string(DataBuffer& out);
    bool mpint(DataBuffer& out) { return m_ok = m_ok && readMpint(m_p, m_left, out); }
    bool ok() const { return m_ok; }
    uint32_t remaining() const { return m_left; }
    const unsigned char* position() const { return m_p; }

private:
    const unsigned char* m_p;
    uint32_t m_left;
    bool m_ok;
};

// prefix, the bit count, a space and the colon-separated lower-case MD5 of
// the blob.
void fingerprintText(const char* prefix, unsigned bits, const DataBuffer& blob, StringBuffer& out);

}  // namespace sshblob

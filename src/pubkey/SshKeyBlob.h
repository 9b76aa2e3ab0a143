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

// prefix, the bit count, a space and the colon-separated lower-case MD5 of
// the blob.
void fingerprintText(const char* prefix, unsigned bits, const DataBuffer& blob, StringBuffer& out);

}  // namespace sshblob

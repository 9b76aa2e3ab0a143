/*
 * Builds and takes apart length-prefixed SSH fields over byte buffers. The append functions write
 * a big-endian count and then the bytes; the read functions take a cursor and a remaining count,
 * test the length first and move both only past a field that fits. readMpint and Reader::string
 * rest on readString for that test, and fingerprintText hashes a finished blob for display.
 */
#include "pubkey/SshKeyBlob.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Md5.h"

namespace sshblob {

bool appendString(DataBuffer& out, const void* data, uint32_t n) {
    return out.appendUint32_be(n) && (n == 0 || out.append(data, n));
}

bool appendString(DataBuffer& out, const char* text) {
    return appendString(out, text, static_cast<uint32_t>(strlen(text)));
}

bool appendMpint(DataBuffer& out, const unsigned char* be, uint32_t n) {
    while (n > 0 && *be == 0) {
        ++be;
        --n;
    }
    // A set top bit would read back as negative, so 0x80 goes out as length 2 with bytes 00 80.
    // Zero goes out as length 0 with no bytes.
    const bool pad = n > 0 && (be[0] & 0x80);
    if (!out.appendUint32_be(n + (pad ? 1 : 0))) return false;
    if (pad && !out.appendChar(0)) return false;
    return n == 0 || out.append(be, n);
}

bool readString(const unsigned char*& p, uint32_t& remaining, const unsigned char*& s, uint32_t& n) {
    if (remaining < 4) return false;
    const uint32_t len = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                         (static_cast<uint32_t>(p[2]) << 8) | p[3];
    // remaining is at least 4 here, so the subtraction cannot wrap, while 4 + len could for a
    // length near 2^32.
    if (len > remaining - 4) return false;
    s = p + 4;
    n = len;
    p += 4 + len;
    remaining -= 4 + len;
    return true;
}

bool readUint32(const unsigned char*& p, uint32_t& remaining, uint32_t& v) {
    if (remaining < 4) return false;
    v = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 8) |
        p[3];
    p += 4;
    remaining -= 4;
    return true;
}

bool readMpint(const unsigned char*& p, uint32_t& remaining, DataBuffer& out) {
    const unsigned char* s = nullptr;
    uint32_t n = 0;
    out.clear();
    if (!readString(p, remaining, s, n)) return false;
    // Tested before the zeros are stripped: 00 80 is a valid positive number, 80 alone is
    // negative.
    if (n > 0 && (s[0] & 0x80)) return false;
    while (n > 0 && *s == 0) {
        ++s;
        --n;
    }
    return n == 0 || out.append(s, n);
}

bool Reader::string(DataBuffer& out) {
    const unsigned char* s = nullptr;
    uint32_t n = 0;
    out.clear();
    // A failed append also clears m_ok, so running out of memory stops the later reads just as a
    // malformed field does.
    return string(s, n) && (n == 0 || (m_ok = out.append(s, n)));
}

void fingerprintText(const char* prefix, unsigned bits, const DataBuffer& blob, StringBuffer& out) {
    _lvMd5 md5;
    unsigned char digest[_lvMd5::kDigestLen];
    md5.digestData(blob, digest);
    out.append(prefix);
    out.append(bits);
    out.appendChar(' ');
    static const char* kHex = "0123456789abcdef";
    for (unsigned i = 0; i < sizeof digest; ++i) {
        if (i) out.appendChar(':');
        out.appendChar2(kHex[digest[i] >> 4], kHex[digest[i] & 15]);
    }
}

}  // namespace sshblob

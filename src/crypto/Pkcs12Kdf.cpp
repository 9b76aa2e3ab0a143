#include "crypto/Pkcs12Kdf.h"

#include <cstring>
#include <vector>

#include "core/DataBuffer.h"
#include "crypto/Hash.h"
#include "core/LogBase.h"

namespace {

// Concatenated copies of src to fill a multiple of v bytes (empty stays
// empty).
void stretch(const DataBuffer& src, unsigned v, std::vector<unsigned char>& out) {
    out.clear();
    if (src.empty()) return;
    const unsigned len = v * ((src.getSize() + v - 1) / v);
    out.resize(len);
    for (unsigned i = 0; i < len; ++i) out[i] = src.byteAt(i % src.getSize());
}

void wipe(std::vector<unsigned char>& v) {
    volatile unsigned char* p = v.data();
    for (size_t i = 0; i < v.size(); ++i) p[i] = 0;
}

}  // namespace

bool Pkcs12Kdf::deriveKey(const DataBuffer& bmpPassword, const DataBuffer& salt, int hashId, int purpose,
                          int iterations, unsigned n, DataBuffer& out, LogBase& log) {
    out.clear();
    out.setSecure(true);
    const unsigned u = _lvHash::hashLen(hashId), v = _lvHash::blockLen(hashId);
    if (!_lvHash::isComputable(hashId) || u == 0 || (v != 64 && v != 128) || n > 1024) {
        log.LogError("Unsupported hash or length for the PKCS#12 key derivation.");
        return false;
    }
    if (iterations < 1) iterations = 1;
    std::vector<unsigned char> S, P, I, A(u), B(v), buf;
    stretch(salt, v, S);
    stretch(bmpPassword, v, P);
    I = S;
    I.insert(I.end(), P.begin(), P.end());
    std::vector<unsigned char> D(v, static_cast<unsigned char>(purpose));
    bool ok = true;
    while (ok && out.getSize() < n) {
        buf = D;
        buf.insert(buf.end(), I.begin(), I.end());
        ok = _lvHash::doHash(buf.data(), unsigned(buf.size()), hashId, A.data());
        for (int r = 1; ok && r < iterations; ++r) ok = _lvHash::doHash(A.data(), u, hashId, A.data());
        const unsigned take = n - out.getSize() < u ? n - out.getSize() : u;
        ok = ok && out.append(A.data(), take);
        if (!ok || out.getSize() >= n) break;
        // I_j = (I_j + B + 1) mod 2^(8v) for every v-byte block of I.
        for (unsigned i = 0; i < v; ++i) B[i] = A[i % u];
        for (size_t j = 0; j < I.size(); j += v) {
            unsigned carry = 1;
            for (int k = int(v) - 1; k >= 0; --k) {
                carry += unsigned(I[j + unsigned(k)]) + B[unsigned(k)];
                I[j + unsigned(k)] = static_cast<unsigned char>(carry);
                carry >>= 8;
            }
        }
    }
    wipe(P);
    wipe(I);
    wipe(A);
    wipe(B);
    wipe(buf);
    if (!ok) out.secureClear();
    return ok;
}

/*
 * A fixed table ties TLS signature scheme codes to a key type, a hash id and a PSS flag, for
 * lookup by code and for building the list to offer. Row order is the order offered, so moving a
 * row changes the preference a peer sees. Separate hash and signature bytes take another path,
 * through chooseCertVerifyHash and hashIdOfTlsByte.
 */
#include "tls/TlsSignatureScheme.h"

#include "core/DataBuffer.h"

namespace {

using S = TlsSignatureScheme;
// Internal ids, not TLS hash bytes: 2 is SHA-384 here but SHA-1 on the wire.
constexpr int kMd5 = 5, kSha1 = 1, kSha256 = 7, kSha384 = 2, kSha512 = 3;

// In the order offered.
const TlsSignatureScheme kSchemes[] = {
    {0x0807, "ed25519", S::kEd25519, 0, false},
    {0x0403, "ecdsa_secp256r1_sha256", S::kEcdsa, kSha256, false},
    {0x0503, "ecdsa_secp384r1_sha384", S::kEcdsa, kSha384, false},
    {0x0603, "ecdsa_secp521r1_sha512", S::kEcdsa, kSha512, false},
    {0x0804, "rsa_pss_rsae_sha256", S::kRsa, kSha256, true},
    {0x0805, "rsa_pss_rsae_sha384", S::kRsa, kSha384, true},
    {0x0806, "rsa_pss_rsae_sha512", S::kRsa, kSha512, true},
    {0x0809, "rsa_pss_pss_sha256", S::kRsa, kSha256, true},
    {0x080A, "rsa_pss_pss_sha384", S::kRsa, kSha384, true},
    {0x080B, "rsa_pss_pss_sha512", S::kRsa, kSha512, true},
    {0x0401, "rsa_pkcs1_sha256", S::kRsa, kSha256, false},
    {0x0501, "rsa_pkcs1_sha384", S::kRsa, kSha384, false},
    {0x0601, "rsa_pkcs1_sha512", S::kRsa, kSha512, false},
    {0x0402, "dsa_sha256", S::kDsa, kSha256, false},
    {0x0201, "rsa_pkcs1_sha1", S::kRsa, kSha1, false},
    {0x0203, "ecdsa_sha1", S::kEcdsa, kSha1, false},
    {0x0202, "dsa_sha1", S::kDsa, kSha1, false},
    {0x0101, "rsa_pkcs1_md5", S::kRsa, kMd5, false},
};

}  // namespace

// The result points into the static table, so it is not freed; an unknown code gives null.
const TlsSignatureScheme* TlsSignatureSchemes::find(uint16_t code) {
    for (const TlsSignatureScheme& s : kSchemes)
        if (s.code == code) return &s;
    return nullptr;
}

int TlsSignatureSchemes::hashIdOfTlsByte(int hashByte) {
    switch (hashByte) {
        case 1: return kMd5;
        case 2: return kSha1;
        case 4: return kSha256;
        case 5: return kSha384;
        case 6: return kSha512;
        default: return 0;
    }
}

void TlsSignatureSchemes::offeredList(bool allowSha1, bool allowMd5, DataBuffer& out) {
    for (const TlsSignatureScheme& s : kSchemes) {
        if (s.keyType == S::kDsa) continue;  // DSA keys are not offered to sign with
        if (s.hashId == kSha1 && !allowSha1) continue;
        if (s.hashId == kMd5 && !allowMd5) continue;
        // High byte first, so 0x0807 is appended as 08 07, with no length in front.
        out.appendChar((unsigned char)(s.code >> 8));
        out.appendChar((unsigned char)s.code);
    }
}

bool TlsSignatureSchemes::chooseCertVerifyHash(int signatureByte, const int* signatureBytes, const int* hashBytes,
                                               int count, bool allowMd5, int& hashId) {
    static const int kPreference[] = {4, 5, 6, 2, 1};  // TLS hash bytes
    // The outer loop follows this preference, so the peer's order does not matter: offered hash
    // bytes 2 and 4 for the wanted signature, it picks 4, SHA-256. On false hashId is left
    // untouched.
    for (int hashByte : kPreference) {
        if (hashByte == 1 && !allowMd5) continue;
        for (int i = 0; i < count; ++i) {
            if (signatureBytes[i] == signatureByte && hashBytes[i] == hashByte) {
                hashId = hashIdOfTlsByte(hashByte);
                return true;
            }
        }
    }
    return false;
}

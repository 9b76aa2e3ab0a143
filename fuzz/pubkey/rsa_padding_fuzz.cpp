// Decrypted and opened RSA blocks as an attacker shapes them: the v1.5
// type 2 and OAEP decoders and the PSS verifier.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "crypto/Hash.h"
#include "pubkey/Pkcs1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024) return 0;
    DataBuffer out;
    const unsigned k = static_cast<unsigned>(size);
    Pkcs1::v1_5_decode_type2(data, k, out);
    out.clear();
    Pkcs1::oaep_decode(data, k, nullptr, 0, _lvHash::kSha256, _lvHash::kSha1, out);
    static const unsigned char digest[32] = {7};
    if (k >= 34) {
        Pkcs1::pss_verify(digest, 32, data, k, _lvHash::kSha256, _lvHash::kSha256, 8 * k + 1);
        Pkcs1::pss_verify(digest, 32, data, k, _lvHash::kSha256, _lvHash::kSha256, 8 * k + 1, 32);
    }
    return 0;
}

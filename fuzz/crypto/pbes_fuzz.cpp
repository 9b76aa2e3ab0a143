// PBES1 and PBES2 decryption of outside parameters and data: the hash
// name, cipher, key size, salt, IV and ciphertext all come from the input;
// iterations stay small to keep each run short.
#include <cstdint>

#include "core/DataBuffer.h"
#include "crypto/Pkcs5.h"
#include "core/LogBase.h"

namespace {

const char* const kHashes[] = {"sha1",   "sha256",     "sha384",   "sha512",    "md5", "md2",
                               "sha224", "sha512/256", "sha3-256", "ripemd160", "",    "sha"};
const int kCiphers[] = {2, 3, 4, 5, 6, 7, 8, Pkcs5::kAesKeyWrapCipherId, 0, 1, 9, 12};
const int kKeyBits[] = {0, 40, 56, 64, 128, 168, 192, 256, 512, 8, 7, 1024};

// Takes a length byte and that many bytes (as far as there are).
void take(const uint8_t*& p, const uint8_t* end, DataBuffer& out) {
    if (p == end) return;
    unsigned n = *p++;
    if (n > end - p) n = static_cast<unsigned>(end - p);
    out.append(p, n);
    p += n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 4096) return 0;
    const uint8_t* p = data + 4;
    const uint8_t* end = data + size;
    const char* hash = kHashes[data[0] % 12];
    const int cipher = kCiphers[data[1] % 12];
    const int keyBits = kKeyBits[data[2] % 12];
    const int iterations = (data[3] & 3) - 1;
    DataBuffer salt, iv, in, out;
    take(p, end, salt);
    take(p, end, iv);
    in.append(p, static_cast<unsigned>(end - p));
    LogNull log;
    if (data[3] & 4)
        Pkcs5::Pbes1Decrypt("password", hash, cipher, 0, salt, iterations, in, out, log);
    else
        Pkcs5::Pbes2Decrypt("password", hash, cipher, keyBits, keyBits, salt, iterations, iv, in, out, log);
    return 0;
}

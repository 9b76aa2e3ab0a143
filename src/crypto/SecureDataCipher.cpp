// The cipher of the secrets core keeps in memory: AES-256 through EasyAes
// under a random key, registered when the library loads.
#include "core/DataBuffer.h"
#include "core/lvSecureData.h"
#include "crypto/EasyAes.h"
#include "crypto/LumvekRand.h"

namespace {

constexpr int kKeyBits = 256;

bool randomKey(unsigned n, DataBuffer& out) { return LumvekRand::randomBytes(n, out); }

bool encrypt(DataBuffer& key, const unsigned char* p, unsigned n, DataBuffer& out, LogBase& log) {
    return EasyAes::encryptData(kKeyBits, nullptr, key, p, n, out, log);
}

bool decrypt(DataBuffer& key, const unsigned char* p, unsigned n, DataBuffer& out, LogBase& log) {
    return EasyAes::decryptData(kKeyBits, nullptr, key, p, n, out, log);
}

const lvSecureDataCipher kCipher = {&randomKey, &encrypt, &decrypt};

[[maybe_unused]] const bool g_registered = (lvSecureData::registerCipher(&kCipher), true);

}  // namespace

// The random bytes and digest that the core folder calls through its hook
// table, registered when the library loads.
#include "core/CryptoHooks.h"
#include "crypto/LumvekRand.h"
#include "crypto/Md5.h"

namespace {

bool randomBytes(unsigned n, unsigned char* out) { return LumvekRand::randomBytes(n, out); }

void md5(const unsigned char* p, unsigned n, unsigned char digest[16]) {
    _lvMd5 hash;
    hash.digestBytes(p, n, digest);
}

const lvCryptoHooks kHooks = {&randomBytes, &md5};

[[maybe_unused]] const bool g_registered = (lvcryptohooks::registerHooks(&kHooks), true);

}  // namespace

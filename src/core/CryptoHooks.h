// What the byte buffer and the text scrambling need from the crypto folder:
// random bytes for the random padding kinds and the MD5 digest that seeds
// the scrambling permutation. That folder sits above this one and registers
// them when the library loads; until then random padding is zero-filled
// and scrambling leaves the text as it is.
#pragma once

struct lvCryptoHooks {
    bool (*randomBytes)(unsigned n, unsigned char* out);
    void (*md5)(const unsigned char* p, unsigned n, unsigned char digest[16]);
};

namespace lvcryptohooks {

// The hooks from now on; they must outlive every caller.
void registerHooks(const lvCryptoHooks* hooks);
// Null until registered.
const lvCryptoHooks* hooks();

}  // namespace lvcryptohooks

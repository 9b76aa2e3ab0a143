// Checks that the portable AES and GHASH paths, every Poly1305 path, the vector
// forms of AES-GCM, ChaCha20 and SHA-512, the secret modular exponentiation and
// the RSA CRT steps, the secret elliptic-curve products and inverses, Ed25519
// signing and X25519 touch no memory and take no branch that depends on the key
// or the data. Run under valgrind's memcheck: the secrets are marked undefined,
// so a table look-up indexed by them ("use of uninitialised value") or a branch
// on them ("conditional jump depends on uninitialised value") is reported as an
// error, and --error-exitcode makes it fail. Outside valgrind the marks do
// nothing.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "crypto/AesCore.h"
#include "crypto/AesNi.h"
#include "crypto/ChaChaCore.h"
#include "crypto/CpuFeatures.h"
#include "crypto/GcmCore.h"
#include "crypto/Sha2.h"
#include "crypto/poly1305.h"
#include "core/DataBuffer.h"
#include "pubkey/Curve25519.h"
#include "pubkey/EccGroup.h"
#include "pubkey/EccPointFormulas.h"
#include "pubkey/Ed25519.h"
#include "pubkey/MontExp.h"
#include "pubkey/P256Field.h"
#include "pubkey/RsaKey.h"

namespace {

template <size_t N>
void secret(uint8_t (&buf)[N]) {
    VALGRIND_MAKE_MEM_UNDEFINED(buf, N);
}

template <size_t N>
unsigned publish(uint8_t (&buf)[N]) {
    VALGRIND_MAKE_MEM_DEFINED(buf, N);
    unsigned sum = 0;
    for (size_t i = 0; i < N; ++i) sum = sum * 31 + buf[i];
    return sum;
}

// Key expansion, every block form and both counter forms, for one key size.
unsigned aes(unsigned keyBytes) {
    uint8_t key[32], data[16 * 7], out[16 * 7];
    for (unsigned i = 0; i < sizeof key; ++i) key[i] = uint8_t(i * 7 + keyBytes);
    for (unsigned i = 0; i < sizeof data; ++i) data[i] = uint8_t(i * 13 + 1);
    secret(key);
    secret(data);

    AesKeySchedule ks;
    AesCore::expandKey(key, keyBytes, ks);
    AesCore::encryptBlock(ks, data, out);
    AesCore::decryptBlock(ks, out, out);
    AesCore::encryptBlocks(ks, data, out, 7);
    AesCore::decryptBlocks(ks, out, out, 7);
    // The chaining and counter blocks are public, as on the wire.
    uint8_t iv[16] = {9}, counter[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE};
    AesCore::cbcEncrypt(ks, iv, data, out, 7);
    AesCore::cbcDecrypt(ks, iv, out, out, 7);
    AesCore::ctr128(ks, counter, data, out, 7);
    AesCore::ctr32(ks, counter, out, out, 7);
    AesCore::wipe(ks);
    return publish(out);
}

unsigned ghash() {
    uint8_t h[16], x[16], blocks[16 * 5];
    for (unsigned i = 0; i < sizeof h; ++i) h[i] = uint8_t(i * 29 + 3);
    for (unsigned i = 0; i < sizeof blocks; ++i) blocks[i] = uint8_t(i * 5 + 2);
    std::memset(x, 0, sizeof x);
    secret(h);
    secret(blocks);

    GhashKey key;
    key.setKey(h);
    key.absorb(x, blocks, 5);
    key.multiply(x);
    return publish(x);
}

// A message long enough for the four-lane path, with a padded last block,
// whole and in pieces.
unsigned poly1305() {
    uint8_t key[32], message[16 * 40 + 5], tag[16], streamed[16];
    for (unsigned i = 0; i < sizeof key; ++i) key[i] = uint8_t(i * 11 + 5);
    for (unsigned i = 0; i < sizeof message; ++i) message[i] = uint8_t(i * 3 + 7);
    secret(key);
    secret(message);
    lv_poly1305(key, message, sizeof message, tag);
    _lvPoly1305 mac;
    mac.poly1305_init(key);
    mac.poly1305_update(message, 21);
    mac.poly1305_update(message + 21, sizeof message - 21);
    mac.poly1305_final(streamed);
    return publish(tag) ^ publish(streamed);
}

// The processor's fastest forms: AES-NI counter mode and the one-pass
// GCM loops (whole groups and a short tail), eight-block ChaCha20 and the
// two-block SHA-512 schedule, on secret keys and data.
unsigned fastPaths() {
    uint8_t key[32], data[16 * 21], out[16 * 21], digest[64];
    for (unsigned i = 0; i < sizeof key; ++i) key[i] = uint8_t(i * 19 + 3);
    for (unsigned i = 0; i < sizeof data; ++i) data[i] = uint8_t(i * 7 + 5);
    secret(key);
    secret(data);
    uint8_t counter[16] = {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xF8}, x[16] = {};
    AesKeySchedule ks;
    AesCore::expandKey(key, 32, ks);
    AesCore::ctr32(ks, counter, data, out, 21);
    uint8_t h[16] = {};
    AesCore::encryptBlock(ks, h, h);
    GhashKey hashKey;
    hashKey.setKey(h);
    if (ks.hardware && hashKey.usesClmul()) {
        // The 256-bit vector loop where there is one, then the 128-bit one
        // in its AVX and SSE forms.
        const uint32_t wide = CpuFeatures::kVaes | CpuFeatures::kVpclmul | CpuFeatures::kAvx2;
        for (uint32_t disabled : {0u, wide, wide | uint32_t(CpuFeatures::kAvx)}) {
            CpuFeatures::setDisabled(disabled);
            AesNi::gcmCrypt(ks, hashKey, true, counter, x, data, out, 21);
            AesNi::gcmCrypt(ks, hashKey, false, counter, x, out, out, 21);
        }
        CpuFeatures::setDisabled(0);
    }
    AesCore::wipe(ks);
    // Thirteen blocks and a part: eight at once, four, then one by one.
    uint8_t stream[64 * 13 + 5];
    for (unsigned i = 0; i < sizeof stream; ++i) stream[i] = uint8_t(i * 5 + 1);
    secret(stream);
    uint32_t state[16];
    ChaChaCore::keySetup(state, key, 32);
    ChaChaCore::ivSetup(state, data, 1);
    ChaChaCore::xorKeystream(state, stream, stream, sizeof stream);
    _lvSha2::calcSha512_bytes(data, sizeof data, digest);
    return publish(out) ^ publish(x) ^ publish(digest) ^ publish(stream);
}

// The processor has BMI2 and ADX, or valgrind runs the code: valgrind
// hides them from the processor check but executes them all the same, so
// their paths are taken here by name.
bool adxRuns() {
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    const unsigned bmi2Adx = (1u << 8) | (1u << 19);
    return RUNNING_ON_VALGRIND || (__get_cpuid_max(0, nullptr) >= 7 && (ebx & bmi2Adx) == bmi2Adx);
#else
    return false;
#endif
}

// A private-key exponentiation: modulus, base and exponent all secret; only
// their sizes are public. adx takes the ADX kernels by name.
template <unsigned Bits>
unsigned modExp(bool adx) {
    constexpr unsigned kLimbs = Bits / kEccLimbBits;
    EccLimb m[kLimbs], g[kLimbs], y[kLimbs];
    static EccLimb scratch[MontExp::scratchLimbs(kLimbs)];
    for (unsigned i = 0; i < kLimbs; ++i) {
        m[i] = static_cast<EccLimb>(0x9E3779B97F4A7C15ull * (i + 1));
        g[i] = static_cast<EccLimb>(0x0123456789ABCDEFull * (i + 3));
    }
    m[0] |= 1;
    m[kLimbs - 1] |= static_cast<EccLimb>(1) << (kEccLimbBits - 1);
    g[kLimbs - 1] >>= 1;
    uint8_t x[Bits / 8 + 4];
    for (unsigned i = 0; i < sizeof x; ++i) x[i] = uint8_t(i * 37 + 11);
    VALGRIND_MAKE_MEM_UNDEFINED(m, sizeof m);
    VALGRIND_MAKE_MEM_UNDEFINED(g, sizeof g);
    secret(x);
#if defined(__x86_64__)
    if (adx)
        MontExp::powLimbsAdx(y, g, m, kLimbs, Bits, x, sizeof x, true, scratch);
    else
#endif
        MontExp::powLimbs(y, g, m, kLimbs, Bits, x, sizeof x, true, scratch);
    VALGRIND_MAKE_MEM_DEFINED(y, sizeof y);
    unsigned sum = 0;
    for (EccLimb v : y) sum = sum * 31 + static_cast<unsigned>(v);
    return sum;
}

// The ADX kernels where they run: the unrolled 1024- and 2048-bit forms
// (the halves of RSA-2048 and RSA-4096) and the looped one for other sizes.
unsigned modExpAdx() {
    if (!adxRuns()) return 0;
    return modExp<768>(true) ^ modExp<1024>(true) ^ modExp<2048>(true);
}

// The CRT halves of an RSA private operation on a key's kept private form:
// the reductions by p and q, the two exponentiations, h = (m1 - m2) qInv
// mod p and m2 + h q, with the form's limbs and the value secret. The
// numbers need not make a real key, only odd p and q of the right sizes.
template <unsigned Bits>
unsigned rsaCrt() {
    constexpr unsigned kHalf = Bits / 16;
    uint8_t bytes[5][kHalf];
    for (unsigned k = 0; k < 5; ++k)
        for (unsigned i = 0; i < kHalf; ++i) bytes[k][i] = uint8_t(i * (29 + 2 * k) + 7 * k + 1);
    for (unsigned k = 0; k < 2; ++k) {
        bytes[k][0] |= 0x80;
        bytes[k][kHalf - 1] |= 1;
    }
    for (unsigned k = 2; k < 5; ++k) bytes[k][0] &= 0x7f;  // dP, dQ, qInv below the primes
    rsa_key key;
    mp_int* to[] = {&key.p, &key.q, &key.dP, &key.dQ, &key.qInv};
    for (unsigned k = 0; k < 5; ++k) LumvekMp::mpint_from_bytes(*to[k], bytes[k], kHalf);
    LumvekMp::mp_mul(key.p, key.q, key.n);
    LumvekMp::mp_set_u32(key.e, 65537);
    const std::shared_ptr<const rsa_key::PrivateForm> f = key.privateForm();
    if (!f) return 0;
    auto hide = [](const EccLimb* v, unsigned count) { VALGRIND_MAKE_MEM_UNDEFINED(v, count * sizeof(EccLimb)); };
    hide(f->p.modulus(), f->p.limbs());
    hide(f->p.r2(), f->p.limbs());
    hide(f->q.modulus(), f->q.limbs());
    hide(f->q.r2(), f->q.limbs());
    for (const std::vector<EccLimb>* v : {&f->dP, &f->dQ, &f->qInv, &f->qInvR}) hide(v->data(), v->size());
    constexpr unsigned kLimbs = Bits / kEccLimbBits;
    EccLimb v[kLimbs];
    for (unsigned i = 0; i < kLimbs; ++i) v[i] = static_cast<EccLimb>(0x2545F4914F6CDD1Dull * (i + 5));
    v[kLimbs - 1] >>= 2;
    hide(v, kLimbs);
    const bool ok = f->power(v, kLimbs);
    VALGRIND_MAKE_MEM_DEFINED(v, sizeof v);
    unsigned sum = ok;
    for (EccLimb x : v) sum = sum * 31 + static_cast<unsigned>(x);
    return sum;
}

// Key generation and signing ([k]G from the comb), ECDH ([k]P) and the
// inverses of a secret Z coordinate and nonce, on every curve (P-256 has a
// field of its own; the 256-bit moduli invert by divsteps); the scalars,
// the point and the inputs are secret.
unsigned ecc() {
    unsigned sum = 0;
    for (EccCurveId id : {kEccP256, kEccP384, kEccP521, kEccSecp256k1}) {
        const EccGroup& g = *eccGroup(id);
        uint8_t k[kEccMaxBytes];
        const unsigned len = g.n.bytes();
        for (unsigned i = 0; i < len; ++i) k[i] = uint8_t(i * 53 + 17 + id);
        k[0] = 0x3f;  // below every order
        EccProjPoint r, shared;
        secret(k);
        g.baseMul(r, k, len);
        g.scalarMul(shared, k, len, r);
        EccNum zInv, kInv;
        g.p.inv(zInv, shared.z);
        g.n.inv(kInv, shared.x);
        VALGRIND_MAKE_MEM_DEFINED(&zInv, sizeof zInv);
        VALGRIND_MAKE_MEM_DEFINED(&kInv, sizeof kInv);
        for (unsigned j = 0; j < g.p.limbs(); ++j) sum = sum * 31 + static_cast<unsigned>(zInv.v[j] ^ kInv.v[j]);
    }
    return sum;
}

#if defined(__x86_64__)
// P-256's ADX field under the Jacobian doubling and the mixed addition of
// the variable-base product, on a secret point.
unsigned p256AdxSecret() {
    if (!adxRuns()) return 0;
    const EccGroup& g = *eccGroup(kEccP256);
    const P256Field::Adx f{g.p};
    eccformulas::JacPoint a{g.g.x, g.g.y, g.p.montOne()};
    VALGRIND_MAKE_MEM_UNDEFINED(&a, sizeof a);
    for (int i = 0; i < 5; ++i) eccformulas::jacDouble(f, false, a, a);
    eccformulas::jacAddAffineDistinct(f, g.p, a, a, g.g.x, g.g.y, 0);
    VALGRIND_MAKE_MEM_DEFINED(&a, sizeof a);
    unsigned sum = 0;
    for (unsigned j = 0; j < g.p.limbs(); ++j) sum = sum * 31 + static_cast<unsigned>(a.x.v[j] ^ a.y.v[j] ^ a.z.v[j]);
    return sum;
}
#endif

// X25519 of a secret scalar and a secret u (a peer's key is public, but
// the field code must not care), on the portable field and the ADX one.
unsigned x25519Secret() {
    uint8_t scalar[32], u[32], shared[32];
    for (unsigned i = 0; i < 32; ++i) {
        scalar[i] = uint8_t(i * 41 + 13);
        u[i] = uint8_t(i * 23 + 9);
    }
    secret(scalar);
    secret(u);
    x25519(shared, scalar, u);
#if defined(__x86_64__)
    // The ADX field by name, as for the modular exponentiation.
    if (adxRuns()) {
        uint8_t fast[32];
        x25519Adx(fast, scalar, u);
        return publish(shared) ^ publish(fast);
    }
#endif
    return publish(shared);
}

// Ed25519 signing ([r]B and [a]B from the fixed-base table) and X25519,
// on secret seeds and scalars.
unsigned curve25519() {
    uint8_t seed[32], sig[64];
    for (unsigned i = 0; i < 32; ++i) seed[i] = uint8_t(i * 29 + 7);
    const unsigned char msg[3] = {'a', 'b', 'c'};
    secret(seed);
    DataBuffer scratch;
    _lvSignEd25519::ed25519_sign_2(sig, msg, sizeof msg, seed, nullptr, scratch, false);
    return publish(sig) ^ x25519Secret();
}

}  // namespace

int main() {
    CpuFeatures::setPortableOnly(true);
    unsigned sum = aes(16) ^ aes(24) ^ aes(32) ^ ghash() ^ modExp<1024>(false) ^ rsaCrt<1088>() ^ poly1305() ^ ecc() ^
                   curve25519();
#if defined(__x86_64__)
    sum ^= p256AdxSecret();
#endif
    // Poly1305 once more on the fastest path, and the other vector forms.
    CpuFeatures::setPortableOnly(false);
    sum ^= poly1305() ^ fastPaths() ^ modExpAdx() ^ rsaCrt<2048>();
    std::printf(
        "portable AES, GHASH, modular exponentiation, EC products, Ed25519, X25519, Poly1305 and the vector and ADX forms "
        "ran "
        "(checksum %08x)%s\n",
        sum, RUNNING_ON_VALGRIND ? "" : "; run under valgrind to check their timing");
    return 0;
}

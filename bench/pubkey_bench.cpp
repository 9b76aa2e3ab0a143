// Public-key operations paired with OpenSSL's in the same run: each
// iteration times one of ours and one of OpenSSL's on the same kind of key
// (counters "ours_us", "openssl_us" and "ratio" = ours / OpenSSL's, in
// thread CPU time), so both see the same machine load. Then dudect-style
// timing checks: two classes of secret input, many interleaved runs, and
// Welch's t statistic over the cycle counts (counter "t"; |t| above about
// 4.5 would point at a leak).
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "crypto/LumvekRand.h"
#include "crypto/prng.h"
#include "core/LogBase.h"
#include "pubkey/Curve25519.h"
#include "pubkey/EccKey.h"
#include "pubkey/EccModArith.h"
#include "pubkey/Ed25519.h"
#include "pubkey/Rsa2.h"

namespace {

// The calling thread's CPU time in microseconds: on a shared machine the
// wall clock also counts the time the thread waits for a core.
double threadMicros() {
    // The clock counts only CPU time spent on this thread, so it leaves out work handed to other
    // threads; both sides must do their work on the calling thread to be compared.
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds are both brought to microseconds: 2 s and 500,000 ns give 2,000,000
    // + 500 = 2,000,500.
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Times one of ours and one of OpenSSL's per iteration and reports both
// means and their ratio.
template <class Ours, class Theirs>
void paired(benchmark::State& state, Ours ours, Theirs theirs) {
    // Sums of microseconds over the whole run, a for ours and b for OpenSSL's; they become means
    // only after the loop.
    double a = 0, b = 0;
    for (auto _ : state) {
        const double t0 = threadMicros();
        ours();
        // This one reading ends our interval and starts OpenSSL's, so nothing runs untimed between
        // the two. The library's own time column covers both calls together, so only the counters
        // separate them.
        const double t1 = threadMicros();
        theirs();
        const double t2 = threadMicros();
        a += t1 - t0;
        b += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = a / n;
    state.counters["openssl_us"] = b / n;
    // The iteration count cancels out, so the sums serve as well as the means: 300 us against 200
    // us over 10 iterations reports 30, 20 and a ratio of 1.5. The test avoids dividing by zero
    // when the clock saw no progress.
    state.counters["ratio"] = b > 0 ? a / b : 0;
}

// One OpenSSL key per kind, made once.
EVP_PKEY* opensslKey(const char* kind) {
    // Each static sits inside its own branch, so a key is generated on the first request for that
    // kind and a run filtered to EC never pays for RSA-4096. The keys live until the process ends
    // and are shared by the benchmarks, so callers must not free them.
    if (!strcmp(kind, "RSA")) {
        static EVP_PKEY* k = EVP_RSA_gen(2048);
        return k;
    }
    if (!strcmp(kind, "RSA4096")) {
        static EVP_PKEY* k = EVP_RSA_gen(4096);
        return k;
    }
    if (!strcmp(kind, "EC")) {
        static EVP_PKEY* k = EVP_EC_gen("P-256");
        return k;
    }
    // Both 32-byte-curve keys are made on the first call that gets this far, whichever was asked
    // for. A kind matching none of the names ends up with the Ed25519 key.
    static EVP_PKEY* x = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    static EVP_PKEY* ed = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    return !strcmp(kind, "X25519") ? x : ed;
}

// A signing or verifying context over a SHA-256 digest; v1.5 for RSA.
EVP_PKEY_CTX* opensslDigestCtx(EVP_PKEY* key, bool sign) {
    // The caller owns the context and frees it. One initialised context serves any number of sign
    // or verify calls, which keeps the setup out of the timed part.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    if (sign ? EVP_PKEY_sign_init(ctx) : EVP_PKEY_verify_init(ctx)) {
        // Only RSA keys have a padding mode to set; an EC context goes straight to the digest
        // setting.
        if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
        EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
    }
    return ctx;
}

// Stands in for a SHA-256 digest, 32 bytes with the last 28 zero. The RSA and ECDSA calls take it
// as an already computed digest, while the Ed25519 calls sign it as a 32-byte message.
unsigned char g_hash[32] = {1, 2, 3, 4};

// A signature made once by OpenSSL's key, for a verify benchmark to check over and over.
struct OpensslSignature {
    std::vector<unsigned char> sig;
    explicit OpensslSignature(EVP_PKEY* key) {
        EVP_PKEY_CTX* ctx = opensslDigestCtx(key, true);
        size_t len = 0;
        // With a null buffer the call only reports the largest possible length.
        EVP_PKEY_sign(ctx, nullptr, &len, g_hash, sizeof g_hash);
        sig.resize(len);
        EVP_PKEY_sign(ctx, sig.data(), &len, g_hash, sizeof g_hash);
        // The second call stores the true length, which can be shorter: an ECDSA signature is
        // DER-encoded and its size varies with the leading bits of its two integers. Left at the
        // maximum, the vector would carry stray bytes at the end.
        sig.resize(len);
        EVP_PKEY_CTX_free(ctx);
    }
};

void opensslSign(EVP_PKEY_CTX* ctx) {
    // 512 bytes hold a 4096-bit RSA signature, the largest that the keys here produce.
    unsigned char sig[512];
    // len is both input and output, so it has to be set to the buffer's size again before each
    // call.
    size_t len = sizeof sig;
    benchmark::DoNotOptimize(EVP_PKEY_sign(ctx, sig, &len, g_hash, sizeof g_hash));
}

// Our RSA key: the OpenSSL key's numbers, so both sides work on one key.
struct RsaFixture {
    rsa_key key;
    explicit RsaFixture(const char* kind) {
        LogNull log;
        // The order must match the arguments of setPrivateKey below: modulus, public exponent,
        // private exponent, the two primes, their two exponents and the coefficient. Only an RSA
        // kind has these parameters.
        const char* names[8] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                                OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                                OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
        DataBuffer parts[8];
        for (int i = 0; i < 8; ++i) {
            // A null pointer makes OpenSSL allocate the number, so this loop owns it and frees it
            // at the end of each pass.
            BIGNUM* bn = nullptr;
            EVP_PKEY_get_bn_param(opensslKey(kind), names[i], &bn);
            // BN_num_bytes gives the shortest length, so the big-endian bytes have no leading
            // zeros: an exponent of 65537 becomes the three bytes 01 00 01.
            std::vector<unsigned char> be(static_cast<size_t>(BN_num_bytes(bn)));
            BN_bn2bin(bn, be.data());
            parts[i].append(be.data(), static_cast<uint32_t>(be.size()));
            // The private parts pass through here too, hence the variant that wipes the number
            // before freeing it.
            BN_clear_free(bn);
        }
        key.setPrivateKey(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6], parts[7], log);
    }
};

RsaFixture& rsa() {
    // Built on the first call and then shared by the 2048-bit signing, verifying and decryption
    // benchmarks. Callers reach it before their timed loop, so key generation isn't measured.
    static RsaFixture f("RSA");
    return f;
}

void rsaSign(benchmark::State& state, const char* kind, RsaFixture& ours) {
    LogNull log;
    EVP_PKEY_CTX* ctx = opensslDigestCtx(opensslKey(kind), true);
    paired(
        state,
        [&] {
            // A fresh buffer per signature, so its construction and release count in our time;
            // OpenSSL's side writes into a stack array.
            DataBuffer sig;
            benchmark::DoNotOptimize(
                Rsa2::padAndSignHash(g_hash, 32, 1, _lvHash::kSha256, 0, ours.key, 1, false, sig, log));
        },
        [&] { opensslSign(ctx); });
    EVP_PKEY_CTX_free(ctx);
}

void BM_Rsa2048Sign(benchmark::State& state) { rsaSign(state, "RSA", rsa()); }

void BM_Rsa4096Sign(benchmark::State& state) {
    // The library may call this function several times while it settles on an iteration count; the
    // static keeps the slow 4096-bit key generation to one run.
    static RsaFixture key("RSA4096");
    rsaSign(state, "RSA4096", key);
}

void BM_Rsa2048Verify(benchmark::State& state) {
    LogNull log;
    DataBuffer sig;
    // Both sides verify this one signature. That works because rsa() holds the same numbers as the
    // OpenSSL key behind ctx.
    Rsa2::padAndSignHash(g_hash, 32, 1, _lvHash::kSha256, 0, rsa().key, 1, false, sig, log);
    EVP_PKEY_CTX* ctx = opensslDigestCtx(opensslKey("RSA"), false);
    paired(
        state,
        [&] {
            bool valid = false;
            Rsa2::verifyHash(sig.getData2(), sig.getSize(), g_hash, 32, _lvHash::kSha256, 1, 0, valid, rsa().key, 0,
                             log);
            benchmark::DoNotOptimize(valid);
        },
        [&] { benchmark::DoNotOptimize(EVP_PKEY_verify(ctx, sig.getData2(), sig.getSize(), g_hash, 32)); });
    EVP_PKEY_CTX_free(ctx);
}

_lvEccKey& p256() {
    // The lambda runs once, on the first call, and the signing, verifying, ECDH and timing
    // benchmarks then share the key. It is independent of OpenSSL's EC key, so signatures made
    // with one don't verify with the other.
    static _lvEccKey key = [] {
        _lvEccKey k;
        LogNull log;
        _lvPrngR250 prng;
        StringBuffer name("P-256");
        k.generateNewKey(name, prng, log);
        return k;
    }();
    return key;
}

void BM_EcdsaP256Sign(benchmark::State& state) {
    LogNull log;
    _lvPrngR250 prng;
    // Setup for the OpenSSL side is done once here, so the loop times signing alone.
    EVP_PKEY_CTX* ctx = opensslDigestCtx(opensslKey("EC"), true);
    paired(
        state,
        [&] {
            DataBuffer sig;
            benchmark::DoNotOptimize(p256().eccSignHash(g_hash, 32, prng, false, sig, log));
        },
        [&] { opensslSign(ctx); });
    EVP_PKEY_CTX_free(ctx);
}

void BM_EcdsaP256Verify(benchmark::State& state) {
    LogNull log;
    _lvPrngR250 prng;
    DataBuffer sig;
    p256().eccSignHash(g_hash, 32, prng, false, sig, log);
    // The two sides hold different P-256 keys, so each verifies a signature of its own; the RSA
    // benchmark can share one because its key is shared.
    const OpensslSignature theirs(opensslKey("EC"));
    EVP_PKEY_CTX* ctx = opensslDigestCtx(opensslKey("EC"), false);
    paired(
        state,
        [&] {
            bool valid = false;
            p256().eccVerifyHash(sig.getData2(), sig.getSize(), false, g_hash, 32, valid, log, 0);
            benchmark::DoNotOptimize(valid);
        },
        [&] { benchmark::DoNotOptimize(EVP_PKEY_verify(ctx, theirs.sig.data(), theirs.sig.size(), g_hash, 32)); });
    EVP_PKEY_CTX_free(ctx);
}

// The shared secret with a peer's public point, both sides' keys made once.
void BM_EcdhP256(benchmark::State& state) {
    LogNull log;
    _lvPrngR250 prng;
    _lvEccKey peer;
    StringBuffer name("P-256");
    peer.generateNewKey(name, prng, log);
    // OpenSSL gets a peer key of its own. The pairs differ between the two sides, but the curve
    // and the operation are the same.
    EVP_PKEY* theirPeer = EVP_EC_gen("P-256");
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(opensslKey("EC"), nullptr);
    EVP_PKEY_derive_init(ctx);
    // The peer is set once, before the loop, so only the derivation itself is timed.
    EVP_PKEY_derive_set_peer(ctx, theirPeer);
    paired(
        state,
        [&] {
            DataBuffer secret;
            benchmark::DoNotOptimize(p256().sharedSecret(peer, secret, log));
        },
        [&] {
            // A P-256 shared secret is the x coordinate of the resulting point, 32 bytes.
            unsigned char secret[32];
            size_t len = sizeof secret;
            benchmark::DoNotOptimize(EVP_PKEY_derive(ctx, secret, &len));
        });
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(theirPeer);
}

void BM_X25519(benchmark::State& state) {
    // The unlisted bytes are zero. u is little-endian, so {9} is the coordinate 9, the standard
    // base point of Curve25519.
    unsigned char k[32] = {0x77, 0x07}, u[32] = {9}, out[32];
    EVP_PKEY* peer = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(opensslKey("X25519"), nullptr);
    EVP_PKEY_derive_init(ctx);
    EVP_PKEY_derive_set_peer(ctx, peer);
    paired(
        state,
        [&] {
            x25519(out, k, u);
            benchmark::DoNotOptimize(out[0]);
        },
        [&] {
            unsigned char secret[32];
            size_t len = sizeof secret;
            benchmark::DoNotOptimize(EVP_PKEY_derive(ctx, secret, &len));
        });
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(peer);
}

#if defined(__x86_64__)
// The four-limb ladder alone (with its one inversion), no peer: the row to
// watch when changing the field's assembly.
void BM_X25519Adx(benchmark::State& state) {
    // The check has to come first: running these instructions on a processor without them would
    // end the process with an illegal-instruction signal.
    if (!eccAdxAvailable()) {
        state.SkipWithError("the processor lacks BMI2 or ADX");
        return;
    }
    unsigned char k[32] = {0x77, 0x07}, u[32] = {9}, out[32];
    for (auto _ : state) {
        x25519Adx(out, k, u);
        benchmark::DoNotOptimize(out[0]);
    }
}
// Registered inside the #if because the function exists only in x86-64 builds.
BENCHMARK(BM_X25519Adx)->Unit(benchmark::kMicrosecond);
#endif

void BM_Ed25519Sign(benchmark::State& state) {
    unsigned char seed[32] = {5}, pub[32], sig[64];
    // The public key is derived once, ahead of the loop, and handed to each signing call.
    _lvSignEd25519::ed25519_public_key(pub, seed);
    DataBuffer scratch;
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    paired(
        state,
        [&] { benchmark::DoNotOptimize(_lvSignEd25519::ed25519_sign_2(sig, g_hash, 32, seed, pub, scratch, false)); },
        [&] {
            unsigned char theirs[64];
            size_t len = sizeof theirs;
            // The digest argument is null because Ed25519 hashes the message itself.
            // Initialisation is repeated for each signature, so its cost counts in OpenSSL's time;
            // only the context's allocation stays outside.
            EVP_DigestSignInit(md, nullptr, nullptr, nullptr, opensslKey("ED25519"));
            benchmark::DoNotOptimize(EVP_DigestSign(md, theirs, &len, g_hash, 32));
        });
    EVP_MD_CTX_free(md);
}

void BM_Ed25519Verify(benchmark::State& state) {
    unsigned char seed[32] = {5}, pub[32], sig[64], theirs[64];
    _lvSignEd25519::ed25519_public_key(pub, seed);
    DataBuffer scratch;
    // Our signature is under the seed's key and OpenSSL's under its own generated key, so each
    // side checks the one it made.
    _lvSignEd25519::ed25519_sign_2(sig, g_hash, 32, seed, pub, scratch, false);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    size_t len = sizeof theirs;
    EVP_DigestSignInit(md, nullptr, nullptr, nullptr, opensslKey("ED25519"));
    EVP_DigestSign(md, theirs, &len, g_hash, 32);
    LogNull log;
    paired(
        state,
        [&] {
            benchmark::DoNotOptimize(
                _lvSignEd25519::ed25519_verify_signature(sig, g_hash, 32, pub, scratch, false, log));
        },
        [&] {
            // The context that made the signature is set up again for verifying, and that setup is
            // part of the timed work.
            EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, opensslKey("ED25519"));
            benchmark::DoNotOptimize(EVP_DigestVerify(md, theirs, sizeof theirs, g_hash, 32));
        });
    EVP_MD_CTX_free(md);
}

// No iteration count is fixed in this group, so the library raises it until each run is long
// enough to average.
BENCHMARK(BM_Rsa2048Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rsa2048Verify)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rsa4096Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcdsaP256Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcdsaP256Verify)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcdhP256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_X25519)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ed25519Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ed25519Verify)->Unit(benchmark::kMicrosecond);

// ---- Timing-leak checks ----

// Welch's t over two sample sets.
double welchT(const std::vector<double>& a, const std::vector<double>& b) {
    // Uses the sample variance, dividing by n - 1, so a set needs at least two values. For 1, 2, 3
    // the mean is 2 and the variance (1 + 0 + 1) / 2 = 1.
    auto stats = [](const std::vector<double>& v, double& mean, double& var) {
        mean = 0;
        for (double x : v) mean += x;
        mean /= static_cast<double>(v.size());
        var = 0;
        for (double x : v) var += (x - mean) * (x - mean);
        var /= static_cast<double>(v.size() - 1);
    };
    double ma, va, mb, vb;
    stats(a, ma, va);
    stats(b, mb, vb);
    // A positive result means class 0 was slower. With means 100 and 98, variances of 4 and 100
    // samples in each set, this is 2 / sqrt(0.04 + 0.04), about 7.1. The sets may differ in size
    // and in variance, and t has no unit.
    return (ma - mb) / std::sqrt(va / static_cast<double>(a.size()) + vb / static_cast<double>(b.size()));
}

// Runs prepare(class) untimed and then op(class) timed, for a random class
// sequence; drops the slowest tenth of each class (interrupts) and reports
// t.
template <class Prepare, class Op>
void timingCheck(benchmark::State& state, int samples, Prepare prepare, Op op) {
    for (auto _ : state) {
        std::vector<double> t0, t1;
        unsigned char classes[4096];
        for (int i = 0; i < samples; ++i) {
            // Class bits are drawn 4096 at a time, so the generator runs rarely and outside the
            // timed call. The random order spreads slow drifts, such as a change of clock speed,
            // over both classes.
            if (i % 4096 == 0) LumvekRand::randomBytes(sizeof classes, classes);
            // Only the low bit of the random byte picks the class, so the classes come out close
            // to equal in size but seldom exactly equal.
            const int c = classes[i % 4096] & 1;
            prepare(c);
            const auto start = std::chrono::steady_clock::now();
            op(c);
            const auto end = std::chrono::steady_clock::now();
            (c ? t1 : t0).push_back(std::chrono::duration<double, std::nano>(end - start).count());
        }
        for (auto* v : {&t0, &t1}) {
            // Ascending order puts the slowest runs last, where the resize cuts them off: 1999
            // samples keep 1999 * 9 / 10 = 1799. Each class is trimmed by its own share, not by a
            // common limit.
            std::sort(v->begin(), v->end());
            v->resize(v->size() * 9 / 10);
        }
        // Each pass overwrites the counter, so a run of several iterations would show only the
        // last t.
        state.counters["t"] = welchT(t0, t1);
    }
}

// Class 0: scalar of all ones after clamping; class 1: random scalars.
void BM_TimingX25519(benchmark::State& state) {
    unsigned char u[32] = {9}, out[32], fixed[32], rnd[32];
    memset(fixed, 0xff, sizeof fixed);
    timingCheck(
        state, 4000,
        [&](int c) {
            if (c) LumvekRand::randomBytes(32, rnd);
        },
        [&](int c) { x25519(out, c ? rnd : fixed, u); });
}

// Class 0: a seed of zeros; class 1: random seeds (the fixed-base product
// runs on the hash of each). Both classes draw, so that the generator's
// work before the timed call is the same.
void BM_TimingEd25519Sign(benchmark::State& state) {
    unsigned char fixed[32] = {}, rnd[32], sig[64];
    DataBuffer scratch;
    timingCheck(
        state, 3000, [&](int) { LumvekRand::randomBytes(32, rnd); },
        [&](int c) { _lvSignEd25519::ed25519_sign_2(sig, g_hash, 32, c ? rnd : fixed, nullptr, scratch, false); });
}

// Class 0: private scalar 1; class 1: a random key.
void BM_TimingEcdsaP256Sign(benchmark::State& state) {
    LogNull log;
    _lvPrngR250 prng;
    _lvEccKey one;
    StringBuffer name("P-256");
    // The scalar 1 is the extreme case: almost all its bits are zero and its public point is the
    // curve's generator.
    const unsigned char d1[1] = {1};
    one.loadPrivateScalar(name, d1, 1, log);
    timingCheck(
        state, 3000, [](int) {},
        [&](int c) {
            DataBuffer sig;
            (c ? p256() : one).eccSignHash(g_hash, 32, prng, false, sig, log);
        });
}

// Class 0: ciphertexts of valid v1.5 blocks; class 1: random ciphertexts,
// whose padding fails.
void BM_TimingRsaDecrypt(benchmark::State& state) {
    LogNull log;
    DataBuffer good;
    const unsigned char msg[16] = {1};
    Rsa2::padAndEncrypt(msg, 16, nullptr, 0, 0, 0, 1, rsa().key, 0, false, good, log);
    // Starting from a copy keeps both classes at the same ciphertext length.
    std::vector<unsigned char> bad(good.getData2(), good.getData2() + good.getSize());
    // A 2048-bit modulus has its top bit set, so its first byte is at least 0x80 and a first byte
    // of 0x01 makes the number smaller.
    bad[0] = 0x01;  // below n, padding garbage after decryption
    timingCheck(
        state, 1500, [](int) {},
        [&](int c) {
            // Built inside the timed call for both classes alike, so its cost doesn't separate
            // them.
            DataBuffer out;
            bool unpadded = false;
            Rsa2::decryptAndUnpad(c ? bad.data() : good.getData2(), good.getSize(), nullptr, 0, 0, 0, 1, false,
                                  rsa().key, 1, false, unpadded, out, log);
        });
}

// One iteration is enough, since each already takes thousands of samples and reports a single t.
BENCHMARK(BM_TimingX25519)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimingEd25519Sign)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimingEcdsaP256Sign)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimingRsaDecrypt)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

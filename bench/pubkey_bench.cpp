// Public-key operations beside OpenSSL's "openssl speed" figures taken in
// the same run (counter "ratio" = our time / OpenSSL's), and dudect-style
// timing checks: two classes of secret input, many interleaved runs, and
// Welch's t statistic over the cycle counts (counter "t"; |t| above about
// 4.5 would point at a leak).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "crypto/LumvekRand.h"
#include "crypto/prng.h"
#include "platform/LogBase.h"
#include "pubkey/Curve25519.h"
#include "pubkey/EccKey.h"
#include "pubkey/Ed25519.h"
#include "pubkey/Rsa2.h"

namespace {

// Seconds per operation from one "openssl speed" run, keyed by
// "rsa2048.sign", "ecdsap256.verify", "x25519.op", "ed25519.sign", ...
const std::map<std::string, double>& opensslTimes() {
    static const std::map<std::string, double> times = [] {
        std::map<std::string, double> t;
        FILE* p = popen("openssl speed -seconds 1 rsa2048 ecdsap256 ecdhx25519 ed25519 2>/dev/null", "r");
        if (!p) return t;
        char line[512];
        // The ops/s columns are exact; the seconds columns are rounded.
        while (fgets(line, sizeof line, p)) {
            double a = 0, b = 0, sa = 0, sb = 0;
            if (sscanf(line, "rsa 2048 bits %lfs %lfs %lf %lf", &a, &b, &sa, &sb) == 4) {
                t["rsa2048.sign"] = 1 / sa;
                t["rsa2048.verify"] = 1 / sb;
            } else if (sscanf(line, " 256 bits ecdsa (nistp256) %lfs %lfs %lf %lf", &a, &b, &sa, &sb) == 4) {
                t["ecdsap256.sign"] = 1 / sa;
                t["ecdsap256.verify"] = 1 / sb;
            } else if (sscanf(line, " 253 bits ecdh (X25519) %lfs %lf", &a, &sa) == 2) {
                t["x25519.op"] = 1 / sa;
            } else if (sscanf(line, " 253 bits EdDSA (Ed25519) %lfs %lfs %lf %lf", &a, &b, &sa, &sb) == 4) {
                t["ed25519.sign"] = 1 / sa;
                t["ed25519.verify"] = 1 / sb;
            }
        }
        pclose(p);
        return t;
    }();
    return times;
}

void reportRatio(benchmark::State& state, const char* key) {
    const auto& t = opensslTimes();
    const auto it = t.find(key);
    if (it == t.end() || it->second <= 0) return;
    state.counters["openssl_us"] = it->second * 1e6;
    state.counters["ratio"] = benchmark::Counter(it->second, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}

struct RsaFixture {
    rsa_key key;
    RsaFixture() {
        LogNull log;
        FILE* p = popen(
            "python3 -c \"from cryptography.hazmat.primitives.asymmetric import rsa\n"
            "k=rsa.generate_private_key(65537,2048).private_numbers()\n"
            "for v in (k.public_numbers.n,k.public_numbers.e,k.d,k.p,k.q,k.dmp1,k.dmq1,k.iqmp): print('%x'%v)\"",
            "r");
        DataBuffer parts[8];
        char line[2048];
        for (DataBuffer& d : parts) {
            if (!p || !fgets(line, sizeof line, p)) break;
            std::string h(line);
            while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.pop_back();
            if (h.size() % 2) h = "0" + h;
            for (size_t i = 0; i + 1 < h.size(); i += 2) d.appendChar(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
        }
        if (p) pclose(p);
        key.setPrivateKey(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6], parts[7], log);
    }
};

RsaFixture& rsa() {
    static RsaFixture f;
    return f;
}

unsigned char g_hash[32] = {1, 2, 3, 4};

void BM_Rsa2048Sign(benchmark::State& state) {
    LogNull log;
    for (auto _ : state) {
        DataBuffer sig;
        benchmark::DoNotOptimize(
            Rsa2::padAndSignHash(g_hash, 32, 1, _lvHash::kSha256, 0, rsa().key, 1, false, sig, log));
    }
    reportRatio(state, "rsa2048.sign");
}

void BM_Rsa2048Verify(benchmark::State& state) {
    LogNull log;
    DataBuffer sig;
    Rsa2::padAndSignHash(g_hash, 32, 1, _lvHash::kSha256, 0, rsa().key, 1, false, sig, log);
    for (auto _ : state) {
        bool valid = false;
        Rsa2::verifyHash(sig.getData2(), sig.getSize(), g_hash, 32, _lvHash::kSha256, 1, 0, valid, rsa().key, 0, log);
        benchmark::DoNotOptimize(valid);
    }
    reportRatio(state, "rsa2048.verify");
}

_lvEccKey& p256() {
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
    for (auto _ : state) {
        DataBuffer sig;
        benchmark::DoNotOptimize(p256().eccSignHash(g_hash, 32, prng, false, sig, log));
    }
    reportRatio(state, "ecdsap256.sign");
}

void BM_EcdsaP256Verify(benchmark::State& state) {
    LogNull log;
    _lvPrngR250 prng;
    DataBuffer sig;
    p256().eccSignHash(g_hash, 32, prng, false, sig, log);
    for (auto _ : state) {
        bool valid = false;
        p256().eccVerifyHash(sig.getData2(), sig.getSize(), false, g_hash, 32, valid, log, 0);
        benchmark::DoNotOptimize(valid);
    }
    reportRatio(state, "ecdsap256.verify");
}

void BM_X25519(benchmark::State& state) {
    unsigned char k[32] = {0x77, 0x07}, u[32] = {9}, out[32];
    for (auto _ : state) {
        x25519(out, k, u);
        benchmark::DoNotOptimize(out[0]);
    }
    reportRatio(state, "x25519.op");
}

void BM_Ed25519Sign(benchmark::State& state) {
    unsigned char seed[32] = {5}, pub[32], sig[64];
    _lvSignEd25519::ed25519_public_key(pub, seed);
    DataBuffer scratch;
    for (auto _ : state)
        benchmark::DoNotOptimize(_lvSignEd25519::ed25519_sign_2(sig, g_hash, 32, seed, pub, scratch, false));
    reportRatio(state, "ed25519.sign");
}

void BM_Ed25519Verify(benchmark::State& state) {
    unsigned char seed[32] = {5}, pub[32], sig[64];
    _lvSignEd25519::ed25519_public_key(pub, seed);
    DataBuffer scratch;
    _lvSignEd25519::ed25519_sign_2(sig, g_hash, 32, seed, pub, scratch, false);
    LogNull log;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            _lvSignEd25519::ed25519_verify_signature(sig, g_hash, 32, pub, scratch, false, log));
    reportRatio(state, "ed25519.verify");
}

BENCHMARK(BM_Rsa2048Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Rsa2048Verify)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcdsaP256Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EcdsaP256Verify)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_X25519)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ed25519Sign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ed25519Verify)->Unit(benchmark::kMicrosecond);

// ---- Timing-leak checks ----

// Welch's t over two sample sets.
double welchT(const std::vector<double>& a, const std::vector<double>& b) {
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
            if (i % 4096 == 0) LumvekRand::randomBytes(sizeof classes, classes);
            const int c = classes[i % 4096] & 1;
            prepare(c);
            const auto start = std::chrono::steady_clock::now();
            op(c);
            const auto end = std::chrono::steady_clock::now();
            (c ? t1 : t0).push_back(std::chrono::duration<double, std::nano>(end - start).count());
        }
        for (auto* v : {&t0, &t1}) {
            std::sort(v->begin(), v->end());
            v->resize(v->size() * 9 / 10);
        }
        state.counters["t"] = welchT(t0, t1);
    }
}

// Class 0: scalar of all ones after clamping; class 1: random scalars.
void BM_TimingX25519(benchmark::State& state) {
    unsigned char u[32] = {9}, out[32], fixed[32], rnd[32];
    memset(fixed, 0xff, sizeof fixed);
    timingCheck(
        state, 4000, [&](int c) { if (c) LumvekRand::randomBytes(32, rnd); },
        [&](int c) { x25519(out, c ? rnd : fixed, u); });
}

// Class 0: private scalar 1; class 1: a random key.
void BM_TimingEcdsaP256Sign(benchmark::State& state) {
    LogNull log;
    _lvPrngR250 prng;
    _lvEccKey one;
    StringBuffer name("P-256");
    const unsigned char d1[1] = {1};
    one.loadPrivateScalar(name, d1, 1, log);
    timingCheck(state, 3000, [](int) {}, [&](int c) {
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
    std::vector<unsigned char> bad(good.getData2(), good.getData2() + good.getSize());
    bad[0] = 0x01;  // below n, padding garbage after decryption
    timingCheck(state, 1500, [](int) {}, [&](int c) {
        DataBuffer out;
        bool unpadded = false;
        Rsa2::decryptAndUnpad(c ? bad.data() : good.getData2(), good.getSize(), nullptr, 0, 0, 0, 1, false, rsa().key,
                              1, false, unpadded, out, log);
    });
}

BENCHMARK(BM_TimingX25519)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimingEcdsaP256Sign)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimingRsaDecrypt)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

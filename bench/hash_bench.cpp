// Hash and checksum throughput on 16 KiB blocks (the SHA-2 rows on 64 bytes
// as well, where the per-message cost shows), beside the libraries a user
// would otherwise pick: OpenSSL's EVP digests and zlib's crc32, loaded at run
// time so that the benchmark builds without their headers (their rows are
// skipped when the library is not installed).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <vector>

#include "crypto/Blake2b.h"
#include "crypto/CpuFeatures.h"
#include "crypto/Md5.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"
#include "crypto/Sha3.h"
#include "crypto/ZipCRC.h"
#include "PairedRun.h"

namespace {

constexpr size_t kBlock = 16384;

const std::vector<unsigned char>& block() {
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> v(kBlock);
        for (size_t i = 0; i < kBlock; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
        return v;
    }();
    return data;
}

// Our rows' args: 0 for the accelerated paths or 1 for the portable ones
// forced, then the message length (a reference row's only arg).
template <class Fn>
void run(benchmark::State& state, Fn fn) {
    CpuFeatures::setPortableOnly(state.range(0) != 0);
    const size_t len = size_t(state.range(1));
    const auto& data = block();
    for (auto _ : state) benchmark::DoNotOptimize(fn(data.data(), unsigned(len)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(len));
    CpuFeatures::setPortableOnly(false);
}

unsigned char g_out[64];

void BM_Lumvek_SHA1(benchmark::State& s) {
    run(s, [](const unsigned char* p, unsigned n) {
        _lvSha1::sha1_bytes(p, n, g_out);
        return g_out[0];
    });
}
void BM_Lumvek_SHA256(benchmark::State& s) {
    run(s, [](const unsigned char* p, unsigned n) { return _lvSha2::calcSha256_bytes(p, n, g_out); });
}
void BM_Lumvek_SHA384(benchmark::State& s) {
    run(s, [](const unsigned char* p, unsigned n) { return _lvSha2::calcSha384_bytes(p, n, g_out); });
}
void BM_Lumvek_SHA512(benchmark::State& s) {
    run(s, [](const unsigned char* p, unsigned n) { return _lvSha2::calcSha512_bytes(p, n, g_out); });
}
void BM_Lumvek_SHA3_256(benchmark::State& s) {
    run(s, [](const unsigned char* p, unsigned n) { return _lvSha3::calcSha3_256_bytes(p, n, g_out); });
}
void BM_Lumvek_BLAKE2b512(benchmark::State& s) {
    run(s, [](const unsigned char* p, unsigned n) { return _lvBlake2b::blake2_bytes(p, n, nullptr, 0, 64, g_out); });
}
void BM_Lumvek_MD5(benchmark::State& s) {
    run(s, [](const unsigned char* p, unsigned n) {
        _lvMd5().digestBytes(p, n, g_out);
        return g_out[0];
    });
}
void BM_Lumvek_CRC32(benchmark::State& s) {
    run(s, [](const unsigned char* p, unsigned n) { return ZipCRC::getCRC(p, n); });
}

BENCHMARK(BM_Lumvek_SHA1)->Args({0, 16384})->Args({1, 16384});
BENCHMARK(BM_Lumvek_SHA256)->Args({0, 16384})->Args({1, 16384})->Args({0, 64});
BENCHMARK(BM_Lumvek_SHA384)->Args({0, 16384})->Args({1, 16384})->Args({0, 64});
BENCHMARK(BM_Lumvek_SHA512)->Args({0, 16384})->Args({1, 16384})->Args({0, 64});
BENCHMARK(BM_Lumvek_MD5)->Args({0, 16384});
BENCHMARK(BM_Lumvek_CRC32)->Args({0, 16384})->Args({1, 16384});

// ---- References loaded at run time ----

using EvpDigestFn = int (*)(const void*, size_t, unsigned char*, unsigned int*, const void*, void*);
using EvpTypeFn = const void* (*)();
using ZlibCrc32Fn = unsigned long (*)(unsigned long, const unsigned char*, unsigned);

void* openLibrary(const char* a, const char* b) {
    void* h = dlopen(a, RTLD_NOW);
    return h ? h : dlopen(b, RTLD_NOW);
}

void openSslDigest(benchmark::State& state, const char* typeName) {
    static void* lib = openLibrary("libcrypto.so.3", "libcrypto.so");
    auto digest = lib ? reinterpret_cast<EvpDigestFn>(dlsym(lib, "EVP_Digest")) : nullptr;
    auto type = lib ? reinterpret_cast<EvpTypeFn>(dlsym(lib, typeName)) : nullptr;
    if (!digest || !type) {
        state.SkipWithError("libcrypto not available");
        return;
    }
    const void* md = type();
    const size_t n = size_t(state.range(0));
    const auto& data = block();
    unsigned int len = 0;
    for (auto _ : state) benchmark::DoNotOptimize(digest(data.data(), n, g_out, &len, md, nullptr));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

// Ours and EVP's digest of the same message, timed in turn within each
// iteration so that both see the same load on the machine: ratio = ours / EVP.
void pairedDigest(benchmark::State& state, bool (*ours)(const unsigned char*, unsigned, unsigned char*),
                  const char* typeName) {
    static void* lib = openLibrary("libcrypto.so.3", "libcrypto.so");
    auto digest = lib ? reinterpret_cast<EvpDigestFn>(dlsym(lib, "EVP_Digest")) : nullptr;
    auto type = lib ? reinterpret_cast<EvpTypeFn>(dlsym(lib, typeName)) : nullptr;
    if (!digest || !type) {
        state.SkipWithError("libcrypto not available");
        return;
    }
    const void* md = type();
    const size_t n = size_t(state.range(0));
    const int reps = n < 1024 ? 64 : 1;
    const auto& data = block();
    unsigned int len = 0;
    double oursMs = 0, peerMs = 0;
    for (auto _ : state) {
        auto t0 = paired::Clock::now();
        for (int i = 0; i < reps; ++i) benchmark::DoNotOptimize(ours(data.data(), unsigned(n), g_out));
        auto t1 = paired::Clock::now();
        for (int i = 0; i < reps; ++i) benchmark::DoNotOptimize(digest(data.data(), n, g_out, &len, md, nullptr));
        auto t2 = paired::Clock::now();
        oursMs += paired::ms(t0, t1) / reps;
        peerMs += paired::ms(t1, t2) / reps;
    }
    paired::report(state, oursMs, peerMs, n);
}

void BM_Paired_SHA256(benchmark::State& s) { pairedDigest(s, _lvSha2::calcSha256_bytes, "EVP_sha256"); }
void BM_Paired_SHA384(benchmark::State& s) { pairedDigest(s, _lvSha2::calcSha384_bytes, "EVP_sha384"); }
void BM_Paired_SHA512(benchmark::State& s) { pairedDigest(s, _lvSha2::calcSha512_bytes, "EVP_sha512"); }
BENCHMARK(BM_Paired_SHA256)->Arg(16384)->Arg(64);
BENCHMARK(BM_Paired_SHA384)->Arg(16384)->Arg(64);
BENCHMARK(BM_Paired_SHA512)->Arg(64)->Arg(1024)->Arg(16384);
void BM_Paired_SHA3_256(benchmark::State& s) { pairedDigest(s, _lvSha3::calcSha3_256_bytes, "EVP_sha3_256"); }
void BM_Paired_SHA3_512(benchmark::State& s) { pairedDigest(s, _lvSha3::calcSha3_512_bytes, "EVP_sha3_512"); }
BENCHMARK(BM_Paired_SHA3_256)->Arg(16384)->Arg(64);
BENCHMARK(BM_Paired_SHA3_512)->Arg(16384)->Arg(64);

void BM_OpenSSL_SHA1(benchmark::State& s) { openSslDigest(s, "EVP_sha1"); }
void BM_OpenSSL_SHA256(benchmark::State& s) { openSslDigest(s, "EVP_sha256"); }
void BM_OpenSSL_SHA384(benchmark::State& s) { openSslDigest(s, "EVP_sha384"); }
void BM_OpenSSL_SHA512(benchmark::State& s) { openSslDigest(s, "EVP_sha512"); }
void BM_OpenSSL_MD5(benchmark::State& s) { openSslDigest(s, "EVP_md5"); }
void BM_OpenSSL_SHA3_256(benchmark::State& s) { openSslDigest(s, "EVP_sha3_256"); }
void BM_OpenSSL_BLAKE2b512(benchmark::State& s) { openSslDigest(s, "EVP_blake2b512"); }

void BM_Zlib_CRC32(benchmark::State& state) {
    static void* lib = openLibrary("libz.so.1", "libz.so");
    auto crc = lib ? reinterpret_cast<ZlibCrc32Fn>(dlsym(lib, "crc32")) : nullptr;
    if (!crc) {
        state.SkipWithError("zlib not available");
        return;
    }
    const auto& data = block();
    for (auto _ : state) benchmark::DoNotOptimize(crc(0, data.data(), kBlock));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBlock));
}

BENCHMARK(BM_OpenSSL_SHA1)->Arg(16384);
BENCHMARK(BM_OpenSSL_SHA256)->Arg(16384)->Arg(64);
BENCHMARK(BM_OpenSSL_SHA384)->Arg(16384)->Arg(64);
BENCHMARK(BM_OpenSSL_SHA512)->Arg(16384)->Arg(64);
BENCHMARK(BM_OpenSSL_MD5)->Arg(16384);
BENCHMARK(BM_Lumvek_SHA3_256)->Args({0, 16384})->Args({1, 16384});
BENCHMARK(BM_OpenSSL_SHA3_256)->Arg(16384);
BENCHMARK(BM_Lumvek_BLAKE2b512)->Args({0, 16384});
BENCHMARK(BM_OpenSSL_BLAKE2b512)->Arg(16384);
BENCHMARK(BM_Zlib_CRC32);

}  // namespace

BENCHMARK_MAIN();

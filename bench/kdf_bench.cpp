// Password hashing, key derivation and random bytes, beside the libraries a
// user would otherwise pick: OpenSSL's PKCS5_PBKDF2_HMAC and RAND_bytes, and
// the bcrypt of the system's libcrypt (libxcrypt), all loaded at run time so
// that the benchmark builds without their headers (their rows are skipped
// when a library is missing).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/LumvekRand.h"
#include "crypto/Pkcs5.h"
#include "crypto/_lvBcrypt.h"
#include "core/LogBase.h"

namespace {

// Times PBKDF2, bcrypt and random bytes on fixed inputs, giving the library and its peer the same
// password, salt and work so that their rows can be compared. The peers are reached through
// function pointers: openssl() loads libcrypto once and its rows share that table, while the
// libcrypt row looks up its own symbol. Each peer row checks its pointers before its timed loop.
constexpr int kIterations = 10000;
// An array, so sizeof counts the closing NUL too; code that passes a length subtracts 1 to hash
// the same bytes as code that passes a C string.
const char kPassword[] = "correct horse battery staple";
const unsigned char kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// The prefix sets bcrypt's cost to 10, that is 2^10 = 1024 rounds, and the 22 characters after it
// are the salt. Both bcrypt rows pass this string, so they do equal work.
const char kBcryptSalt[] = "$2b$10$abcdefghijklmnopqrstuu";

// ---- Ours ----

void pbkdf2(benchmark::State& state, const char* hash) {
    DataBuffer password, salt, out;
    password.appendStr(kPassword);
    salt.append(kSalt, sizeof kSalt);
    LogNull log;
    for (auto _ : state) benchmark::DoNotOptimize(Pkcs5::Pbkdf2_bin(password, hash, salt, kIterations, 32, out, log));
    // Items are PBKDF2 iterations. SHA-1 yields 20 bytes a block, so a 32-byte output takes two
    // blocks and twice the HMAC passes of SHA-256 or SHA-512; compare rates only between rows of
    // the same hash.
    state.SetItemsProcessed(int64_t(state.iterations()) * kIterations);
}
void BM_Lumvek_PBKDF2_SHA1(benchmark::State& s) { pbkdf2(s, "sha1"); }
void BM_Lumvek_PBKDF2_SHA256(benchmark::State& s) { pbkdf2(s, "sha256"); }
void BM_Lumvek_PBKDF2_SHA512(benchmark::State& s) { pbkdf2(s, "sha512"); }

void BM_Lumvek_Bcrypt10(benchmark::State& state) {
    _lvBcrypt bcrypt;
    StringBuffer out;
    LogNull log;
    for (auto _ : state) benchmark::DoNotOptimize(bcrypt.bzorar2(kPassword, kBcryptSalt, out, log));
}

void BM_Lumvek_BcryptPbkdf16(benchmark::State& state) {
    _lvBcrypt bcrypt;
    DataBuffer out;
    LogNull log;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            bcrypt.bcryptPbkdf(kPassword, sizeof kPassword - 1, kSalt, sizeof kSalt, 16, 48, out, log));
}

void BM_Lumvek_RandomBytes(benchmark::State& state) {
    // The buffer bounds the benchmark argument: n must not exceed 4096.
    unsigned char buf[4096];
    const unsigned n = unsigned(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(LumvekRand::randomBytes(n, buf));
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

// ---- OpenSSL and libcrypt, loaded at run time ----

struct OpenSsl {
    using Md = const void* (*)();
    using Pbkdf2 = int (*)(const char*, int, const unsigned char*, int, int, const void*, int, unsigned char*);
    using RandBytes = int (*)(unsigned char*, int);
    // The types are written by hand to match OpenSSL's C signatures, with EVP_MD pointers as const
    // void*. dlsym returns untyped addresses, so the compiler can't catch a mismatch.
    Md sha1 = nullptr, sha256 = nullptr, sha512 = nullptr;
    Pbkdf2 pbkdf2 = nullptr;
    RandBytes randBytes = nullptr;

    OpenSsl() {
        void* lib = dlopen("libcrypto.so.3", RTLD_NOW);
        if (!lib) return;
        sha1 = reinterpret_cast<Md>(dlsym(lib, "EVP_sha1"));
        sha256 = reinterpret_cast<Md>(dlsym(lib, "EVP_sha256"));
        sha512 = reinterpret_cast<Md>(dlsym(lib, "EVP_sha512"));
        pbkdf2 = reinterpret_cast<Pbkdf2>(dlsym(lib, "PKCS5_PBKDF2_HMAC"));
        randBytes = reinterpret_cast<RandBytes>(dlsym(lib, "RAND_bytes"));
    }
    // dlsym gives null for an absent symbol, so a single missing function skips every OpenSSL row.
    bool ok() const { return sha1 && sha256 && sha512 && pbkdf2 && randBytes; }
};

const OpenSsl& openssl() {
    static const OpenSsl lib;
    return lib;
}

void opensslPbkdf2(benchmark::State& state, OpenSsl::Md md) {
    if (!openssl().ok()) return state.SkipWithError("libcrypto.so.3 not found");
    unsigned char out[32];
    for (auto _ : state)
        benchmark::DoNotOptimize(openssl().pbkdf2(kPassword, int(sizeof kPassword - 1), kSalt, int(sizeof kSalt),
                                                  kIterations, md(), int(sizeof out), out));
    state.SetItemsProcessed(int64_t(state.iterations()) * kIterations);
}
// The pointer may be null here; opensslPbkdf2 tests ok() before it calls it.
void BM_OpenSSL_PBKDF2_SHA1(benchmark::State& s) { opensslPbkdf2(s, openssl().sha1); }
void BM_OpenSSL_PBKDF2_SHA256(benchmark::State& s) { opensslPbkdf2(s, openssl().sha256); }
void BM_OpenSSL_PBKDF2_SHA512(benchmark::State& s) { opensslPbkdf2(s, openssl().sha512); }

void BM_OpenSSL_RandBytes(benchmark::State& state) {
    if (!openssl().ok()) return state.SkipWithError("libcrypto.so.3 not found");
    unsigned char buf[4096];
    const int n = int(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(openssl().randBytes(buf, n));
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

void BM_Libcrypt_Bcrypt10(benchmark::State& state) {
    using CryptRn = char* (*)(const char*, const char*, void*, int);
    static void* lib = dlopen("libcrypt.so.1", RTLD_NOW);
    // An older glibc libcrypt.so.1 can load and still lack crypt_rn, so the symbol is tested and
    // not only the library.
    CryptRn cryptRn = lib ? reinterpret_cast<CryptRn>(dlsym(lib, "crypt_rn")) : nullptr;
    if (!cryptRn) return state.SkipWithError("libcrypt.so.1 with crypt_rn not found");
    static char data[32768];  // struct crypt_data is 32 KiB
    for (auto _ : state) benchmark::DoNotOptimize(cryptRn(kPassword, kBcryptSalt, data, int(sizeof data)));
}

}  // namespace

BENCHMARK(BM_Lumvek_PBKDF2_SHA1);
BENCHMARK(BM_OpenSSL_PBKDF2_SHA1);
BENCHMARK(BM_Lumvek_PBKDF2_SHA256);
BENCHMARK(BM_OpenSSL_PBKDF2_SHA256);
BENCHMARK(BM_Lumvek_PBKDF2_SHA512);
BENCHMARK(BM_OpenSSL_PBKDF2_SHA512);
BENCHMARK(BM_Lumvek_Bcrypt10);
BENCHMARK(BM_Libcrypt_Bcrypt10);
BENCHMARK(BM_Lumvek_BcryptPbkdf16);
// 16 bytes shows mostly the cost of a call, 4096 mostly the speed of generation.
BENCHMARK(BM_Lumvek_RandomBytes)->Arg(16)->Arg(4096);
BENCHMARK(BM_OpenSSL_RandBytes)->Arg(16)->Arg(4096);

BENCHMARK_MAIN();

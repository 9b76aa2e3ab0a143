// TLS 1.2 record protection of 16 KiB records with AES-128-GCM and
// ChaCha20-Poly1305: the engine's sealRecord and openRecord against
// OpenSSL's EVP AEAD calls on the same sizes (13-byte additional data, 16-byte
// tag), each batch timed back to back with the reference. The counter
// x_openssl is our time over OpenSSL's.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "core/LogBase.h"
#include "tls/TlsRecord.h"

namespace {

// Times batches of 32 records, sealed or opened, through the engine and through a libcrypto loaded
// at run time. Evp finds the OpenSSL entry points; run prepares sealed input for both sides, then
// each iteration calls ourBatch and openSslBatch in turn and adds up their seconds. Both sides
// share the plaintext and the key array, but each opens records it sealed itself, so the two
// ciphertexts need not match. Keys, contexts and output buffers are set up before the clock is
// read.
constexpr unsigned kRecord = 16384;
constexpr int kBatch = 32;
const unsigned char kKey[64] = {9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
                                45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64};

const std::vector<unsigned char>& plaintext() {
    static std::vector<unsigned char> p = [] {
        std::vector<unsigned char> v(kRecord);
        // The factor 131 is odd, so each run of 256 bytes holds every byte value once: 7, 138, 13
        // and so on, modulo 256.
        for (unsigned i = 0; i < kRecord; ++i) v[i] = (unsigned char)(i * 131 + 7);
        return v;
    }();
    return p;
}

// Returns seconds, the unit SetIterationTime expects, from a clock that does not jump when the
// system time is set.
double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Keeps the OpenSSL functions as pointers with void* for its types, so no OpenSSL header or link
// is needed. The signatures must match the library's C prototypes, because the casts from dlsym
// check nothing.
struct Evp {
    using NewFn = void* (*)();
    using FreeFn = void (*)(void*);
    using TypeFn = const void* (*)();
    using InitFn = int (*)(void*, const void*, void*, const unsigned char*, const unsigned char*);
    using UpdateFn = int (*)(void*, unsigned char*, int*, const unsigned char*, int);
    using FinalFn = int (*)(void*, unsigned char*, int*);
    using CtrlFn = int (*)(void*, int, int, void*);
    NewFn ctxNew = nullptr;
    FreeFn ctxFree = nullptr;
    InitFn encInit = nullptr, decInit = nullptr;
    UpdateFn encUpdate = nullptr, decUpdate = nullptr;
    FinalFn encFinal = nullptr, decFinal = nullptr;
    CtrlFn ctrl = nullptr;
    void* lib = nullptr;

    Evp() {
        lib = dlopen("libcrypto.so.3", RTLD_NOW);
        // Without the library all pointers keep their null defaults, ok() is false and run skips
        // the benchmark.
        if (!lib) return;
        ctxNew = reinterpret_cast<NewFn>(dlsym(lib, "EVP_CIPHER_CTX_new"));
        ctxFree = reinterpret_cast<FreeFn>(dlsym(lib, "EVP_CIPHER_CTX_free"));
        encInit = reinterpret_cast<InitFn>(dlsym(lib, "EVP_EncryptInit_ex"));
        decInit = reinterpret_cast<InitFn>(dlsym(lib, "EVP_DecryptInit_ex"));
        encUpdate = reinterpret_cast<UpdateFn>(dlsym(lib, "EVP_EncryptUpdate"));
        decUpdate = reinterpret_cast<UpdateFn>(dlsym(lib, "EVP_DecryptUpdate"));
        encFinal = reinterpret_cast<FinalFn>(dlsym(lib, "EVP_EncryptFinal_ex"));
        decFinal = reinterpret_cast<FinalFn>(dlsym(lib, "EVP_DecryptFinal_ex"));
        ctrl = reinterpret_cast<CtrlFn>(dlsym(lib, "EVP_CIPHER_CTX_ctrl"));
    }
    bool ok() const { return ctxNew && encInit && decInit && encUpdate && decUpdate && encFinal && decFinal && ctrl; }
    const void* cipher(const char* name) const {
        // A name such as EVP_aes_128_gcm is a getter function, so the symbol is looked up and then
        // called to obtain the cipher object.
        auto type = lib ? reinterpret_cast<TypeFn>(dlsym(lib, name)) : nullptr;
        return type ? type() : nullptr;
    }
};

const Evp& evp() {
    static const Evp e;
    return e;
}

constexpr int kGetTag = 0x10, kSetTag = 0x11;  // EVP_CTRL_AEAD_GET_TAG, _SET_TAG

// One batch of records through OpenSSL: sealed into `records`, or opened
// from them.
double openSslBatch(const void* type, bool seal, std::vector<std::vector<unsigned char>>& records) {
    const Evp& e = evp();
    void* ctx = e.ctxNew();
    // The additional data follows TLS 1.2: 8 bytes of sequence number, type 23, version 3.3 and
    // the length, where 16384 is 0x4000 and so gives the bytes 64 and 0.
    unsigned char iv[12] = {0}, aad[13] = {0, 0, 0, 0, 0, 0, 0, 0, 23, 3, 3, kRecord >> 8, 0};
    std::vector<unsigned char> out(kRecord + 32);
    (seal ? e.encInit : e.decInit)(ctx, type, nullptr, kKey, iv);
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < kBatch; ++r) {
        // The record number varies the nonce and the sequence number. One byte is enough for 32
        // records, and counting from 0 in each batch lets an open batch repeat the nonces of the
        // seal batch.
        iv[11] = (unsigned char)r;
        aad[7] = (unsigned char)r;
        int n = 0;
        if (seal) {
            // Null cipher and key keep those set before the clock started, so this changes the
            // nonce without timing a new key schedule.
            e.encInit(ctx, nullptr, nullptr, nullptr, iv);
            // A null output pointer marks the input as additional data, which must go in before
            // the record's content.
            e.encUpdate(ctx, nullptr, &n, aad, 13);
            e.encUpdate(ctx, records[r].data(), &n, plaintext().data(), int(kRecord));
            e.encFinal(ctx, records[r].data() + n, &n);
            // The tag exists once the final call is done; it goes behind the 16384 bytes of
            // ciphertext, where the open branch looks for it.
            e.ctrl(ctx, kGetTag, 16, records[r].data() + kRecord);
        } else {
            e.decInit(ctx, nullptr, nullptr, nullptr, iv);
            e.decUpdate(ctx, nullptr, &n, aad, 13);
            e.decUpdate(ctx, out.data(), &n, records[r].data(), int(kRecord));
            // The expected tag must be set before the final call, which compares it and returns 0
            // or less on a mismatch.
            e.ctrl(ctx, kSetTag, 16, records[r].data() + kRecord);
            if (e.decFinal(ctx, out.data() + n, &n) <= 0) abort();
        }
        benchmark::DoNotOptimize(out.data());
    }
    const double t = since(t0);
    e.ctxFree(ctx);
    return t;
}

double ourBatch(uint16_t suiteId, bool seal, std::vector<TlsRawRecord>& records) {
    LogNull log;
    const TlsCipherSuite& suite = *TlsCipherSuites::findById(suiteId);
    TlsSecurityParams params;
    // TLS 1.2 record numbers are implicit, so each batch starts with new parameters and takes the
    // records in the order they were sealed.
    params.setKeys(suite, seal, nullptr, kKey, kKey + 32, log);
    DataBuffer wire;
    wire.ensureBuffer(kRecord + 64);
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < kBatch; ++r) {
        if (seal) {
            wire.clear();
            params.sealRecord(kTlsApplicationData, 3, 3, plaintext().data(), kRecord, wire, log);
            benchmark::DoNotOptimize(wire.getData2());
        } else {
            int alert = 0;
            if (!params.openRecord(records[r], alert, log)) abort();
        }
    }
    return since(t0);
}

void run(benchmark::State& state, uint16_t suiteId, const char* evpName, bool seal) {
    const void* type = evp().ok() ? evp().cipher(evpName) : nullptr;
    if (!type) {
        state.SkipWithError("libcrypto not available");
        return;
    }
    LogNull log;
    std::vector<std::vector<unsigned char>> theirs(kBatch, std::vector<unsigned char>(kRecord + 16));
    // Supplies the ciphertext and tags that open batches read. For a seal run it is an untimed
    // first pass, and later batches write the same bytes again.
    openSslBatch(type, true, theirs);
    std::vector<DataBuffer> sealed(kBatch);
    {
        TlsSecurityParams sender;
        sender.setKeys(*TlsCipherSuites::findById(suiteId), true, nullptr, kKey, kKey + 32, log);
        for (auto& w : sealed) sender.sealRecord(kTlsApplicationData, 3, 3, plaintext().data(), kRecord, w, log);
    }
    double ours = 0, reference = 0;
    for (auto _ : state) {
        // openRecord takes its record by non-const reference, so each iteration gets new copies,
        // made outside the timed part.
        std::vector<TlsRawRecord> records(kBatch);
        for (int r = 0; r < kBatch; ++r) {
            records[r].type = 23, records[r].major = 3, records[r].minor = 3;
            // Skips the 5-byte record header (type, version, length), whose type and version are
            // set as fields above.
            records[r].content.append(sealed[r].getData2() + 5, sealed[r].getSize() - 5);
        }
        const double a = ourBatch(suiteId, seal, records);
        const double b = openSslBatch(type, seal, theirs);
        ours += a;
        reference += b;
        // Just the engine's batch counts as the iteration's time; the OpenSSL batch shows up in
        // the ratio alone.
        state.SetIterationTime(a);
    }
    state.counters["x_openssl"] = ours / reference;
    state.SetBytesProcessed(int64_t(state.iterations()) * kBatch * kRecord);
}

// The suite id and the EVP name must select the same cipher, or x_openssl would compare different
// algorithms.
void BM_Seal_AES128_GCM(benchmark::State& s) { run(s, 0xC02F, "EVP_aes_128_gcm", true); }
void BM_Open_AES128_GCM(benchmark::State& s) { run(s, 0xC02F, "EVP_aes_128_gcm", false); }
void BM_Seal_ChaCha20_Poly1305(benchmark::State& s) { run(s, 0xCCA8, "EVP_chacha20_poly1305", true); }
void BM_Open_ChaCha20_Poly1305(benchmark::State& s) { run(s, 0xCCA8, "EVP_chacha20_poly1305", false); }

BENCHMARK(BM_Seal_AES128_GCM)->UseManualTime();
BENCHMARK(BM_Open_AES128_GCM)->UseManualTime();
BENCHMARK(BM_Seal_ChaCha20_Poly1305)->UseManualTime();
BENCHMARK(BM_Open_ChaCha20_Poly1305)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();

// Symmetric cipher throughput on 16 KiB blocks, beside OpenSSL's EVP ciphers
// loaded at run time (their rows are skipped when libcrypto is missing).
// Both sides run as a record protocol uses them: CBC and CTR continue one
// stream across blocks; GCM and ChaCha20-Poly1305 seal every block as a
// message of its own with a fresh nonce and a 16-byte tag.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <memory>
#include <vector>

#include "PairedRun.h"
#include "crypto/CpuFeatures.h"
#include "crypto/_lvCrypt.h"
#include "crypto/poly1305.h"
#include "core/LogBase.h"

namespace {

// 16384 is a whole number of 16-byte AES blocks (1024), so CBC never sees a partial block. It is
// also the floor of a timed stretch in the paired rows, where shorter messages are repeated until
// they add up to it.
constexpr unsigned kBlock = 16384;

// Built on the first call and shared by the unpaired rows, so both libraries encrypt the same
// bytes. The product wraps to a byte: i = 2 gives 269, stored as 13. Because 131 is odd, all 256
// values appear before the pattern repeats.
const std::vector<unsigned char>& block() {
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> v(kBlock);
        for (unsigned i = 0; i < kBlock; ++i) v[i] = static_cast<unsigned char>(i * 131 + 7);
        return v;
    }();
    return data;
}

// Bundles one cipher object with the settings, context, log and output buffer that its calls need.
// Once constructed it has its key and IV loaded and is initialised for encryption, so a streaming
// row can go straight to encryptSegment.
struct Lumvek {
    std::unique_ptr<_lvCrypt> crypt;
    _lvSymSettings settings;
    _lvCryptContext ctx;
    LogNull log;
    DataBuffer out;

    // The settings are filled in before loadInitialIv and _initCrypt, since both read them. The
    // key is the byte 0x3C repeated, the same key the EVP side sets up, which keeps the two sides
    // comparable.
    Lumvek(int cipherId, int mode, unsigned keyBytes) : crypt(_lvCrypt::createNewCrypt(cipherId)) {
        settings.m_cipherMode = mode;
        settings.m_keyLength = int(keyBytes * 8);
        settings.m_key.appendCharN(0x3C, keyBytes);
        // The last four bytes are zero through aggregate initialisation. GCM and the AEAD mode
        // take the first 12 bytes as their nonce; the other modes take all 16, so CTR starts with
        // zeros in its low four counter bytes, as on the EVP side.
        unsigned char iv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        settings.setIV2(iv, mode == _lvSymSettings::kModeGcm || mode == _lvSymSettings::kModeAead ? 12 : 16);
        ctx.loadInitialIv(int(crypt->m_blockSize), settings);
        crypt->_initCrypt(true, settings, &ctx, log);
        // Room is reserved here so that buffer growth stays out of the timed loops. The paired
        // rows that encrypt longer messages ask again with their own size.
        out.ensureBuffer(kBlock + 64);
    }
};

// Arg 0: the accelerated paths; 1: the portable ones forced.
void streamMode(benchmark::State& state, int mode, unsigned keyBytes) {
    // The switch is global to the process, so it is set before the Lumvek is built, which puts key
    // setup on the chosen path too, and it is cleared at the end so that later rows are not held
    // to portable code.
    CpuFeatures::setPortableOnly(state.range(0) != 0);
    Lumvek l(_lvCrypt::kAes, mode, keyBytes);
    const auto& data = block();
    for (auto _ : state) {
        l.out.clear();
        // The context is not reinitialised between iterations, so the chaining value or counter
        // runs on from block to block. Passing the result to DoNotOptimize keeps the compiler from
        // discarding the call.
        benchmark::DoNotOptimize(l.crypt->encryptSegment(&l.ctx, l.settings, data.data(), kBlock, l.out, l.log));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
    CpuFeatures::setPortableOnly(false);
}

void BM_Lumvek_AES128_CBC(benchmark::State& s) { streamMode(s, _lvSymSettings::kModeCbc, 16); }
void BM_Lumvek_AES256_CBC(benchmark::State& s) { streamMode(s, _lvSymSettings::kModeCbc, 32); }
void BM_Lumvek_AES128_CTR(benchmark::State& s) { streamMode(s, _lvSymSettings::kModeCtr, 16); }
void BM_Lumvek_AES256_CTR(benchmark::State& s) { streamMode(s, _lvSymSettings::kModeCtr, 32); }

// The key is set up once, in the Lumvek constructor; each iteration then pays only for a new
// nonce, the GCM setup, the data and the tag. The BM_Lumvek_ChaCha20_Poly1305 loop differs in
// running _initCrypt for every message.
void gcm(benchmark::State& state, unsigned keyBytes) {
    CpuFeatures::setPortableOnly(state.range(0) != 0);
    Lumvek l(_lvCrypt::kAes, _lvSymSettings::kModeGcm, keyBytes);
    const auto& data = block();
    unsigned char nonce[12] = {};
    for (auto _ : state) {
        // Incremented before use, so the first message has 1 in the last nonce byte and not the
        // zero nonce.
        ++nonce[11];
        l.settings.setIV2(nonce, 12);
        l.out.clear();
        // The order matters: the nonce must be in the settings before the setup reads them, and
        // the tag can only be finalised after the last of the data.
        l.crypt->gcm_encrypt_setup(&l.ctx, l.settings, l.log);
        l.crypt->encryptSegment(&l.ctx, l.settings, data.data(), kBlock, l.out, l.log);
        benchmark::DoNotOptimize(l.crypt->gcm_encrypt_finalize(&l.ctx, l.settings, l.log));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
    CpuFeatures::setPortableOnly(false);
}

void BM_Lumvek_AES128_GCM(benchmark::State& s) { gcm(s, 16); }
void BM_Lumvek_AES256_GCM(benchmark::State& s) { gcm(s, 32); }

void BM_Lumvek_ChaCha20_Poly1305(benchmark::State& state) {
    CpuFeatures::setPortableOnly(state.range(0) != 0);
    Lumvek l(_lvCrypt::kChaCha20, _lvSymSettings::kModeAead, 32);
    const auto& data = block();
    unsigned char nonce[12] = {};
    for (auto _ : state) {
        ++nonce[11];
        l.settings.setIV2(nonce, 12);
        l.out.clear();
        // ChaCha20 keeps key and nonce together in its initial state, so the cipher is initialised
        // again after setIV2 for each message. That cost is part of the timing, before the AEAD
        // setup.
        l.crypt->_initCrypt(true, l.settings, &l.ctx, l.log);
        l.crypt->aead_encrypt_setup(&l.ctx, l.settings, l.log);
        l.crypt->streamEncrypt(&l.ctx, data.data(), kBlock, l.out, l.log);
        benchmark::DoNotOptimize(l.crypt->aead_encrypt_finalize(&l.ctx, l.settings, l.log));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
    CpuFeatures::setPortableOnly(false);
}

// Arg(0) and Arg(1) register two rows, accelerated and portable. The AES-256 rows are registered
// for the accelerated path alone.
BENCHMARK(BM_Lumvek_AES128_CBC)->Arg(0)->Arg(1);
BENCHMARK(BM_Lumvek_AES256_CBC)->Arg(0);
BENCHMARK(BM_Lumvek_AES128_CTR)->Arg(0)->Arg(1);
BENCHMARK(BM_Lumvek_AES256_CTR)->Arg(0);
BENCHMARK(BM_Lumvek_AES128_GCM)->Arg(0)->Arg(1);
BENCHMARK(BM_Lumvek_AES256_GCM)->Arg(0);
BENCHMARK(BM_Lumvek_ChaCha20_Poly1305)->Arg(0)->Arg(1);

// ---- OpenSSL's EVP interface, loaded at run time ----

struct Evp {
    using NewFn = void* (*)();
    using FreeFn = void (*)(void*);
    using TypeFn = const void* (*)();
    using InitFn = int (*)(void*, const void*, void*, const unsigned char*, const unsigned char*);
    using UpdateFn = int (*)(void*, unsigned char*, int*, const unsigned char*, int);
    using FinalFn = int (*)(void*, unsigned char*, int*);
    using CtrlFn = int (*)(void*, int, int, void*);
    using CipherInitFn = int (*)(void*, const void*, void*, const unsigned char*, const unsigned char*, int);

    // The pointers start null and stay so when the library or a symbol is not found, which is what
    // ok() tests.
    NewFn ctxNew = nullptr;
    FreeFn ctxFree = nullptr;
    InitFn init = nullptr;
    UpdateFn update = nullptr;
    FinalFn final = nullptr;
    CtrlFn ctrl = nullptr;
    // Either direction, for the decrypting rows.
    CipherInitFn cipherInit = nullptr;
    UpdateFn cipherUpdate = nullptr;
    FinalFn cipherFinal = nullptr;
    // Kept open after loading, because cipher(), BM_Poly1305Paired and BM_ChaChaOpenPaired look up
    // further symbols through it.
    void* lib = nullptr;

    // Tries the versioned library name first and falls back to the plain one. RTLD_NOW resolves
    // every symbol at load time, so an unusable library fails here and not in the middle of a
    // timed loop. With neither name found, the constructor returns early and ok() is false.
    Evp() {
        lib = dlopen("libcrypto.so.3", RTLD_NOW);
        if (!lib) lib = dlopen("libcrypto.so", RTLD_NOW);
        if (!lib) return;
        ctxNew = reinterpret_cast<NewFn>(dlsym(lib, "EVP_CIPHER_CTX_new"));
        ctxFree = reinterpret_cast<FreeFn>(dlsym(lib, "EVP_CIPHER_CTX_free"));
        init = reinterpret_cast<InitFn>(dlsym(lib, "EVP_EncryptInit_ex"));
        update = reinterpret_cast<UpdateFn>(dlsym(lib, "EVP_EncryptUpdate"));
        final = reinterpret_cast<FinalFn>(dlsym(lib, "EVP_EncryptFinal_ex"));
        ctrl = reinterpret_cast<CtrlFn>(dlsym(lib, "EVP_CIPHER_CTX_ctrl"));
        cipherInit = reinterpret_cast<CipherInitFn>(dlsym(lib, "EVP_CipherInit_ex"));
        cipherUpdate = reinterpret_cast<UpdateFn>(dlsym(lib, "EVP_CipherUpdate"));
        cipherFinal = reinterpret_cast<FinalFn>(dlsym(lib, "EVP_CipherFinal_ex"));
    }
    // All nine functions must have resolved. The handle needs no test of its own, since none of
    // them can be set without it.
    bool ok() const {
        return ctxNew && ctxFree && init && update && final && ctrl && cipherInit && cipherUpdate && cipherFinal;
    }
    // The name is that of an EVP function such as EVP_aes_128_gcm, which takes no arguments and
    // returns the cipher's description; it is looked up and called at once. An unknown name gives
    // null. Callers check ok() first, because the lookup needs a loaded library.
    const void* cipher(const char* name) const {
        auto type = reinterpret_cast<TypeFn>(dlsym(lib, name));
        return type ? type() : nullptr;
    }
};

// The library is loaded on the first call, and every later row reuses the same pointers.
const Evp& evp() {
    static const Evp e;
    return e;
}

// The control codes are spelled out, and OpenSSL's types appear as void pointers, because its
// headers are not included and the benchmark builds without them.
constexpr int kCtrlGetTag = 0x10;  // EVP_CTRL_AEAD_GET_TAG
constexpr int kCtrlSetTag = 0x11;  // EVP_CTRL_AEAD_SET_TAG

// Mirrors the Lumvek rows with the same key bytes, starting IV, data and block size. With
// sealEachBlock false the context continues one stream; with it true, every block is a complete
// message with its own nonce and tag.
void openSsl(benchmark::State& state, const char* typeName, bool sealEachBlock) {
    const Evp& e = evp();
    // Null covers both a library that did not load fully and a cipher it does not offer, so one
    // test skips the row in either case.
    const void* type = e.ok() ? e.cipher(typeName) : nullptr;
    if (!type) {
        state.SkipWithError("libcrypto not available");
        return;
    }
    void* ctx = e.ctxNew();
    // The key array is 32 bytes for every cipher. AES-128 reads only the first 16, and as all
    // bytes are equal this is the key a 16-byte Lumvek holds.
    unsigned char key[32], iv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, tag[16];
    for (unsigned char& k : key) k = 0x3C;
    e.init(ctx, type, nullptr, key, iv);
    std::vector<unsigned char> out(kBlock + 64);
    const auto& data = block();
    int n = 0;
    for (auto _ : state) {
        if (sealEachBlock) {
            ++iv[11];
            // Null for the cipher and the key keeps those set by the first init, so only the nonce
            // changes and the key schedule is not repeated.
            e.init(ctx, nullptr, nullptr, nullptr, iv);
        }
        // In the streaming case this is the only call per iteration. Finalising would end the
        // stream and, for CBC, add a padding block.
        e.update(ctx, out.data(), &n, data.data(), int(kBlock));
        if (sealEachBlock) {
            // The output pointer is computed from n before the call overwrites n with the length
            // of the final part. The tag is available only once this call has finished the
            // message.
            e.final(ctx, out.data() + n, &n);
            e.ctrl(ctx, kCtrlGetTag, 16, tag);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kBlock);
    e.ctxFree(ctx);
}

void BM_OpenSSL_AES128_CBC(benchmark::State& s) { openSsl(s, "EVP_aes_128_cbc", false); }
void BM_OpenSSL_AES256_CBC(benchmark::State& s) { openSsl(s, "EVP_aes_256_cbc", false); }
void BM_OpenSSL_AES128_CTR(benchmark::State& s) { openSsl(s, "EVP_aes_128_ctr", false); }
void BM_OpenSSL_AES256_CTR(benchmark::State& s) { openSsl(s, "EVP_aes_256_ctr", false); }
void BM_OpenSSL_AES128_GCM(benchmark::State& s) { openSsl(s, "EVP_aes_128_gcm", true); }
void BM_OpenSSL_AES256_GCM(benchmark::State& s) { openSsl(s, "EVP_aes_256_gcm", true); }
void BM_OpenSSL_ChaCha20_Poly1305(benchmark::State& s) { openSsl(s, "EVP_chacha20_poly1305", true); }

// Poly1305 alone over messages of state.range(0) bytes, one tag each, ours
// and OpenSSL's EVP_MAC timed in the same iteration; each timed stretch
// covers at least 16 KiB so that the clock does not weigh.
void BM_Poly1305Paired(benchmark::State& state) {
    using FetchFn = void* (*)(void*, const char*, const char*);
    using NewFn = void* (*)(void*);
    using InitFn = int (*)(void*, const unsigned char*, size_t, const void*);
    using UpdateFn = int (*)(void*, const unsigned char*, size_t);
    using FinalFn = int (*)(void*, unsigned char*, size_t*, size_t);
    using FreeFn = void (*)(void*);
    void* lib = evp().lib;
    // Without a library the handle is null and each lookup is skipped. A libcrypto that lacks the
    // EVP_MAC functions leaves null pointers instead, and the row is skipped by the same test on
    // mac.
    auto fetch = lib ? reinterpret_cast<FetchFn>(dlsym(lib, "EVP_MAC_fetch")) : nullptr;
    auto ctxNew = lib ? reinterpret_cast<NewFn>(dlsym(lib, "EVP_MAC_CTX_new")) : nullptr;
    auto init = lib ? reinterpret_cast<InitFn>(dlsym(lib, "EVP_MAC_init")) : nullptr;
    auto update = lib ? reinterpret_cast<UpdateFn>(dlsym(lib, "EVP_MAC_update")) : nullptr;
    auto final = lib ? reinterpret_cast<FinalFn>(dlsym(lib, "EVP_MAC_final")) : nullptr;
    auto ctxFree = lib ? reinterpret_cast<FreeFn>(dlsym(lib, "EVP_MAC_CTX_free")) : nullptr;
    void* mac = fetch && ctxNew && init && update && final && ctxFree ? fetch(nullptr, "POLY1305", nullptr) : nullptr;
    if (!mac) {
        state.SkipWithError("libcrypto not available");
        return;
    }
    void* ctx = ctxNew(mac);
    const size_t n = size_t(state.range(0));
    // Short messages are repeated to fill 16 KiB: n = 64 gives 256 repetitions, 1024 gives 16, and
    // 16384 or more gives one. n must not be zero, as it is the divisor.
    const size_t reps = n < kBlock ? kBlock / n : 1;
    std::vector<unsigned char> data(n, 0x5A);
    unsigned char key[32], tag[16];
    for (unsigned i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(i * 7 + 1);
    size_t tagLen = 0;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const auto t0 = paired::Clock::now();
        for (size_t r = 0; r < reps; ++r) {
            lv_poly1305(key, data.data(), unsigned(n), tag);
            benchmark::DoNotOptimize(tag);
        }
        const auto t1 = paired::Clock::now();
        for (size_t r = 0; r < reps; ++r) {
            // A Poly1305 key serves a single message, so the key is passed again each time, which
            // also restarts the computation. lv_poly1305 takes the key on each call too, so both
            // sides pay for key setup.
            init(ctx, key, 32, nullptr);
            update(ctx, data.data(), n);
            final(ctx, tag, &tagLen, sizeof tag);
            benchmark::DoNotOptimize(tag);
        }
        const auto t2 = paired::Clock::now();
        // One clock reading, t1, ends our stretch and starts the peer's, so the two run directly
        // after each other and share whatever load the machine is under.
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
    }
    // The size is what one side handles in one iteration: 64-byte messages give 64 * 256 = 16384
    // bytes, and a message of 1 << 20 bytes counts once.
    paired::report(state, ours, peer, n * reps);
    ctxFree(ctx);
}

// Ours and EVP's cipher on the same message of n bytes, timed in turn
// within each iteration, each message with a fresh 12-byte nonce (ours(iv)
// takes it); each timed stretch covers at least 16 KiB so that the clock
// does not weigh. With tagged, EVP finishes every message and reads its tag,
// or, decrypting, checks one (a wrong one: the work is the same).
template <class Ours>
void pairedCipher(benchmark::State& state, const char* typeName, size_t n, bool tagged, Ours ours,
                  bool encrypt = true) {
    const Evp& e = evp();
    const void* type = e.ok() ? e.cipher(typeName) : nullptr;
    if (!type) {
        state.SkipWithError("libcrypto not available");
        return;
    }
    const size_t reps = n < kBlock ? kBlock / n : 1;
    std::vector<unsigned char> data(n, 0x5A), peerOut(n + 64);
    void* ctx = e.ctxNew();
    // The nonces are 12 bytes long, but EVP_chacha20 reads a 16-byte IV, so the array has the full
    // length.
    unsigned char key[32], iv[16] = {}, tag[16];
    for (unsigned char& k : key) k = 0x3C;
    for (unsigned char& t : tag) t = 0xA5;
    // Sets the cipher, key and direction outside the timing. The calls in the loop pass null for
    // the cipher and key and change only the nonce.
    e.cipherInit(ctx, type, nullptr, key, iv, encrypt ? 1 : 0);
    double oursMs = 0, peerMs = 0;
    int outLen = 0;
    for (auto _ : state) {
        const auto t0 = paired::Clock::now();
        for (size_t r = 0; r < reps; ++r) {
            // Both loops advance the same counter, so no side repeats the nonces of the other:
            // with one repetition, ours takes 1 and EVP takes 2 in the first iteration. The amount
            // of work does not depend on the value.
            ++iv[11];
            ours(iv, data.data());
        }
        const auto t1 = paired::Clock::now();
        for (size_t r = 0; r < reps; ++r) {
            ++iv[11];
            if (!encrypt) {
                e.cipherInit(ctx, nullptr, nullptr, nullptr, iv, 0);
                e.cipherUpdate(ctx, peerOut.data(), &outLen, data.data(), int(n));
                // The expected tag has to be in the context before the final call, which compares
                // it. That call's result is ignored, because the tag is deliberately wrong and the
                // check fails.
                e.ctrl(ctx, kCtrlSetTag, 16, tag);
                e.cipherFinal(ctx, peerOut.data() + outLen, &outLen);
                benchmark::DoNotOptimize(peerOut.data());
                continue;
            }
            e.init(ctx, nullptr, nullptr, nullptr, iv);
            e.update(ctx, peerOut.data(), &outLen, data.data(), int(n));
            // Plain ChaCha20 has no tag and nothing left to flush, so untagged messages end with
            // the update.
            if (tagged) {
                e.final(ctx, peerOut.data() + outLen, &outLen);
                e.ctrl(ctx, kCtrlGetTag, 16, tag);
            }
            benchmark::DoNotOptimize(peerOut.data());
        }
        const auto t2 = paired::Clock::now();
        oursMs += paired::ms(t0, t1);
        peerMs += paired::ms(t1, t2);
    }
    paired::report(state, oursMs, peerMs, n * reps);
    e.ctxFree(ctx);
}

// ChaCha20 alone (Arg 1 = 0) and ChaCha20-Poly1305 (1) over messages of
// state.range(0) bytes.
void BM_ChaChaPaired(benchmark::State& state) {
    const bool aead = state.range(1) != 0;
    const size_t n = size_t(state.range(0));
    Lumvek l(_lvCrypt::kChaCha20, aead ? _lvSymSettings::kModeAead : 0, 32);
    // Messages go up to 1 MiB, beyond the 16 KiB the constructor reserves for, so space is
    // requested before the clock starts.
    l.out.ensureBuffer(unsigned(n + 64));
    pairedCipher(state, aead ? "EVP_chacha20_poly1305" : "EVP_chacha20", n, aead,
                 [&](const unsigned char* iv, const unsigned char* data) {
                     l.settings.setIV2(iv, 12);
                     l.out.clear();
                     // The nonce is set first because _initCrypt reads it from the settings. The
                     // AEAD setup follows, and the tag is made after the data, so a message with a
                     // tag is timed from initialisation to finalisation.
                     l.crypt->_initCrypt(true, l.settings, &l.ctx, l.log);
                     if (aead) l.crypt->aead_encrypt_setup(&l.ctx, l.settings, l.log);
                     l.crypt->streamEncrypt(&l.ctx, data, unsigned(n), l.out, l.log);
                     if (aead) l.crypt->aead_encrypt_finalize(&l.ctx, l.settings, l.log);
                     benchmark::DoNotOptimize(l.out.getData2());
                 });
}

// Four sizes by two modes give eight rows.
BENCHMARK(BM_ChaChaPaired)->ArgsProduct({{64, 1024, 16384, 1 << 20}, {0, 1}});

// ChaCha20-Poly1305 opening of one sealed message of state.range(0) bytes,
// tag checked, ours and EVP's decryption timed in turn as pairedCipher
// does; a run where either refuses the tag is skipped.
void BM_ChaChaOpenPaired(benchmark::State& state) {
    using CipherInitFn = int (*)(void*, const void*, void*, const unsigned char*, const unsigned char*, int);
    using CipherUpdateFn = int (*)(void*, unsigned char*, int*, const unsigned char*, int);
    using CipherFinalFn = int (*)(void*, unsigned char*, int*);
    const Evp& e = evp();
    auto init = e.ok() ? reinterpret_cast<CipherInitFn>(dlsym(e.lib, "EVP_CipherInit_ex")) : nullptr;
    auto update = e.ok() ? reinterpret_cast<CipherUpdateFn>(dlsym(e.lib, "EVP_CipherUpdate")) : nullptr;
    auto final = e.ok() ? reinterpret_cast<CipherFinalFn>(dlsym(e.lib, "EVP_CipherFinal_ex")) : nullptr;
    const void* type = init && update && final ? e.cipher("EVP_chacha20_poly1305") : nullptr;
    if (!type) {
        state.SkipWithError("libcrypto not available");
        return;
    }
    constexpr int kCtrlSetTag = 0x11;  // EVP_CTRL_AEAD_SET_TAG
    const size_t n = size_t(state.range(0));
    const size_t reps = n < kBlock ? kBlock / n : 1;
    const std::vector<unsigned char> data(n, 0x5A);
    Lumvek l(_lvCrypt::kChaCha20, _lvSymSettings::kModeAead, 32);
    // The message is sealed once, outside the timing, with the key and 12-byte nonce that the
    // constructor loaded; its _initCrypt has already run for encryption.
    l.crypt->aead_encrypt_setup(&l.ctx, l.settings, l.log);
    l.crypt->streamEncrypt(&l.ctx, data.data(), unsigned(n), l.out, l.log);
    l.crypt->aead_encrypt_finalize(&l.ctx, l.settings, l.log);
    // The ciphertext is copied because ours() clears and refills l.out on each pass. It has the
    // length of the plaintext, with the tag kept apart in the settings.
    const std::vector<unsigned char> sealed(l.out.getData2(), l.out.getData2() + n);
    std::vector<unsigned char> tag(l.settings.m_tag.getData2(), l.settings.m_tag.getData2() + 16), peerOut(n + 64);
    // Repeats the nonce from the Lumvek constructor. EVP must use the same key and nonce, or its
    // tag check on our sealed message would fail.
    unsigned char key[32], iv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (unsigned char& k : key) k = 0x3C;
    void* ctx = e.ctxNew();
    init(ctx, type, nullptr, key, iv, 0);
    // Starts over on each call, with false selecting decryption, so the same message can be opened
    // any number of times. The nonce and the tag to check against stay in l.settings from the
    // sealing.
    auto ours = [&] {
        l.out.clear();
        l.crypt->_initCrypt(false, l.settings, &l.ctx, l.log);
        l.crypt->aead_decrypt_setup(&l.ctx, l.settings, l.log);
        l.crypt->streamDecrypt(&l.ctx, sealed.data(), unsigned(n), l.out, l.log);
        return l.crypt->aead_decrypt_finalize(&l.ctx, l.settings, l.log);
    };
    // The tag is handed over before the final call, which returns 1 only if it matches the data.
    auto peer = [&] {
        int outLen = 0;
        init(ctx, nullptr, nullptr, nullptr, iv, 0);
        update(ctx, peerOut.data(), &outLen, sealed.data(), int(n));
        e.ctrl(ctx, kCtrlSetTag, 16, tag.data());
        return final(ctx, peerOut.data() + outLen, &outLen) == 1;
    };
    // Both sides open the message once before timing, so a row is reported only if each accepted
    // the tag. EVP is not tried when ours fails, and ours() runs again merely to choose the error
    // text.
    if (!ours() || !peer()) {
        state.SkipWithError(!ours() ? "our open failed" : "EVP open failed");
        e.ctxFree(ctx);
        return;
    }
    double oursMs = 0, peerMs = 0;
    for (auto _ : state) {
        const auto t0 = paired::Clock::now();
        for (size_t r = 0; r < reps; ++r) benchmark::DoNotOptimize(ours());
        const auto t1 = paired::Clock::now();
        for (size_t r = 0; r < reps; ++r) benchmark::DoNotOptimize(peer());
        const auto t2 = paired::Clock::now();
        oursMs += paired::ms(t0, t1);
        peerMs += paired::ms(t1, t2);
    }
    paired::report(state, oursMs, peerMs, n * reps);
    e.ctxFree(ctx);
}

BENCHMARK(BM_ChaChaOpenPaired)->Arg(1024)->Arg(16384)->Arg(1 << 20);

// AES-GCM over messages of state.range(0) bytes with a key of
// state.range(1) bytes, a tag per message: sealed (Arg 2 = 0) or opened (1),
// on the fastest path (Arg 3 = 0) or with the 256-bit vector AES and
// carry-less multiply treated as absent (1).
void BM_GcmPaired(benchmark::State& state) {
    const unsigned keyBytes = unsigned(state.range(1));
    const size_t n = size_t(state.range(0));
    const bool encrypt = state.range(2) == 0;
    // Set before the Lumvek is built, so that key setup obeys it as well. A mask of 0 disables
    // nothing.
    CpuFeatures::setDisabled(state.range(3) ? CpuFeatures::kVaes | CpuFeatures::kVpclmul : 0);
    Lumvek l(_lvCrypt::kAes, _lvSymSettings::kModeGcm, keyBytes);
    l.out.ensureBuffer(unsigned(n + 64));
    // Gives the opening rows a 16-byte tag to compare with, of the same byte that pairedCipher
    // fills its own tag with. It does not match the data, so both sides do the full work and then
    // refuse.
    l.settings.m_tag.appendCharN(0xA5, 16);
    pairedCipher(
        state, keyBytes == 16 ? "EVP_aes_128_gcm" : "EVP_aes_256_gcm", n, true,
        [&](const unsigned char* iv, const unsigned char* data) {
            l.settings.setIV2(iv, 12);
            l.out.clear();
            if (encrypt) {
                l.crypt->gcm_encrypt_setup(&l.ctx, l.settings, l.log);
                l.crypt->encryptSegment(&l.ctx, l.settings, data, unsigned(n), l.out, l.log);
                benchmark::DoNotOptimize(l.crypt->gcm_encrypt_finalize(&l.ctx, l.settings, l.log));
            } else {
                // The constructor initialised the cipher for encryption, which serves opening too:
                // GCM runs AES in the forward direction both ways, and only the setup and finalise
                // calls differ.
                l.crypt->gcm_decrypt_setup(&l.ctx, l.settings, l.log);
                l.crypt->decryptSegment(&l.ctx, l.settings, data, unsigned(n), l.out, l.log);
                benchmark::DoNotOptimize(l.crypt->gcm_decrypt_finalize(&l.ctx, l.settings, l.log));
            }
        },
        encrypt);
    // Reached even when pairedCipher skips the row, since it returns normally, so the mask never
    // leaks into later rows.
    CpuFeatures::setDisabled(0);
}

BENCHMARK(BM_GcmPaired)->ArgsProduct({{1024, 16384, 1 << 20}, {16, 32}, {0, 1}, {0, 1}});

// AES-256-CTR as a record protocol runs it: one stream continued in calls
// of state.range(0) bytes, ours and EVP's timed in turn within each
// iteration, each timed stretch at least 16 KiB; on the fastest path
// (Arg 1 = 0), with the 256-bit vector AES treated as absent (1), or
// portable (2).
void BM_CtrPaired(benchmark::State& state) {
    const Evp& e = evp();
    const void* type = e.ok() ? e.cipher("EVP_aes_256_ctr") : nullptr;
    if (!type) {
        state.SkipWithError("libcrypto not available");
        return;
    }
    const size_t n = size_t(state.range(0));
    const size_t reps = n < kBlock ? kBlock / n : 1;
    const int64_t path = state.range(1);
    // Path 0 gives an empty mask, 1 the single kVaes bit, and 2 all bits set, which turns off
    // every feature. It comes after the early return, so a skipped row has nothing to restore.
    CpuFeatures::setDisabled(path == 1 ? uint32_t(CpuFeatures::kVaes) : path == 2 ? ~0u : 0u);
    Lumvek l(_lvCrypt::kAes, _lvSymSettings::kModeCtr, 32);
    l.out.ensureBuffer(unsigned(n + 64));
    std::vector<unsigned char> data(n, 0x5A), peerOut(n + 64);
    unsigned char key[32], iv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (unsigned char& k : key) k = 0x3C;
    void* ctx = e.ctxNew();
    // Initialised once with the key and IV that the Lumvek holds. Neither side is reset
    // afterwards, so both counters run on through all calls and iterations.
    e.init(ctx, type, nullptr, key, iv);
    int outLen = 0;
    // Each callable processes n * reps bytes, the size passed in, so the two times are for equal
    // work.
    paired::runPaired(
        state, n * reps,
        [&] {
            for (size_t r = 0; r < reps; ++r) {
                l.out.clear();
                benchmark::DoNotOptimize(
                    l.crypt->encryptSegment(&l.ctx, l.settings, data.data(), unsigned(n), l.out, l.log));
            }
        },
        [&] {
            for (size_t r = 0; r < reps; ++r) {
                e.update(ctx, peerOut.data(), &outLen, data.data(), int(n));
                benchmark::DoNotOptimize(peerOut.data());
            }
        });
    e.ctxFree(ctx);
    CpuFeatures::setDisabled(0);
}

BENCHMARK(BM_CtrPaired)->ArgsProduct({{64, 1024, 16384, 1 << 20, 64 << 20}, {0, 1}});
// The portable path is registered separately, for two sizes only, which leaves it out of the 1 MiB
// and 64 MiB runs.
BENCHMARK(BM_CtrPaired)->ArgsProduct({{64, 16384}, {2}});

BENCHMARK(BM_OpenSSL_AES128_CBC);
BENCHMARK(BM_OpenSSL_AES256_CBC);
BENCHMARK(BM_OpenSSL_AES128_CTR);
BENCHMARK(BM_OpenSSL_AES256_CTR);
BENCHMARK(BM_OpenSSL_AES128_GCM);
BENCHMARK(BM_OpenSSL_AES256_GCM);
BENCHMARK(BM_OpenSSL_ChaCha20_Poly1305);
BENCHMARK(BM_Poly1305Paired)->Arg(64)->Arg(1024)->Arg(16384)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();

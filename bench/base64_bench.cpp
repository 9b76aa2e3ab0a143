// Base64 on one line (the strict alphabet, no white space) beside modp_b64
// and OpenSSL's EVP block codec, at 64 B to 64 MiB. Every side writes into
// an output it keeps from one iteration to the next, so the figures are the
// coding alone. The rows of one size run one after another: read them as
// ratios. The paired encode row times a fresh caller's encode by ours,
// OpenSSL and modp_b64 in the same iteration, from 1 to 64 MiB.
#include <benchmark/benchmark.h>
#include <modp_b64.h>
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "PairedRun.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "text/ContentCoding.h"

namespace {

const std::string& bytes(size_t n) {
    static std::string data;
    if (data.size() != n) {
        data.resize(n);
        uint32_t x = 0x12345678;
        for (char& c : data) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
    }
    return data;
}

const std::string& encoded(size_t n) {
    static std::string text;
    static size_t forSize = 0;
    if (forSize != n) {
        const std::string& data = bytes(n);
        text.resize(modp_b64_encode_len(n));
        text.resize(modp_b64_encode(&text[0], data.data(), n));
        forSize = n;
    }
    return text;
}

// One encode before the timing, as the peers' outputs are made and zeroed
// before theirs: the first timed encode would otherwise grow the output
// through fresh pages the others never take.
void growOutput(const std::string& data, StringBuffer& out) {
    ContentCoding::encodeBase64_noCrLf(data.data(), unsigned(data.size()), out);
}

void BM_Encode_Lumvek(benchmark::State& state) {
    const std::string& data = bytes(size_t(state.range(0)));
    StringBuffer out;
    growOutput(data, out);
    for (auto _ : state) {
        out.weakClear();
        ContentCoding::encodeBase64_noCrLf(data.data(), unsigned(data.size()), out);
        benchmark::DoNotOptimize(out.getString());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Encode_Modp(benchmark::State& state) {
    const std::string& data = bytes(size_t(state.range(0)));
    std::vector<char> out(modp_b64_encode_len(data.size()));
    for (auto _ : state) benchmark::DoNotOptimize(modp_b64_encode(out.data(), data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Encode_OpenSSL(benchmark::State& state) {
    const std::string& data = bytes(size_t(state.range(0)));
    std::vector<unsigned char> out(modp_b64_encode_len(data.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(data.data()), int(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// A fresh caller's encode of n MiB: each side makes its output, writes it
// and frees it inside its clock, ours into a new StringBuffer and the peers
// into an uninitialised block of their encoded length, so that every side
// pays its first touch of fresh pages. "ratio" = ours / OpenSSL,
// "ratio_modp" = ours / modp_b64.
void BM_EncodePaired(benchmark::State& state) {
    const std::string& data = bytes(size_t(state.range(0)) << 20);
    const size_t length = modp_b64_encode_len(data.size());
    double ours = 0, openssl = 0, modp = 0;
    for (auto _ : state) {
        const auto t0 = paired::Clock::now();
        {
            StringBuffer out;
            ContentCoding::encodeBase64_noCrLf(data.data(), unsigned(data.size()), out);
            benchmark::DoNotOptimize(out.getString());
        }
        const auto t1 = paired::Clock::now();
        {
            std::unique_ptr<unsigned char[]> out(new unsigned char[length]);
            benchmark::DoNotOptimize(
                EVP_EncodeBlock(out.get(), reinterpret_cast<const unsigned char*>(data.data()), int(data.size())));
            benchmark::DoNotOptimize(out.get());
        }
        const auto t2 = paired::Clock::now();
        {
            std::unique_ptr<char[]> out(new char[length]);
            benchmark::DoNotOptimize(modp_b64_encode(out.get(), data.data(), data.size()));
            benchmark::DoNotOptimize(out.get());
        }
        const auto t3 = paired::Clock::now();
        ours += paired::ms(t0, t1);
        openssl += paired::ms(t1, t2);
        modp += paired::ms(t2, t3);
    }
    paired::report(state, ours, openssl, data.size());
    state.counters["modp_ms"] = modp / double(state.iterations());
    state.counters["ratio_modp"] = modp > 0 ? ours / modp : 0;
}

void BM_Decode_Lumvek(benchmark::State& state) {
    const std::string& text = encoded(size_t(state.range(0)));
    DataBuffer out;
    for (auto _ : state) {
        ContentCoding::decodeBase64ToDb(text.data(), unsigned(text.size()), out);
        benchmark::DoNotOptimize(out.getData2());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Decode_Modp(benchmark::State& state) {
    const std::string& text = encoded(size_t(state.range(0)));
    std::vector<char> out(modp_b64_decode_len(text.size()));
    for (auto _ : state) benchmark::DoNotOptimize(modp_b64_decode(out.data(), text.data(), text.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Decode_OpenSSL(benchmark::State& state) {
    const std::string& text = encoded(size_t(state.range(0)));
    std::vector<unsigned char> out(text.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(
            EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), int(text.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

}  // namespace

// Registered size by size, so that the rows of one size run side by side.
int main(int argc, char** argv) {
    const struct {
        const char* name;
        void (*fn)(benchmark::State&);
    } rows[] = {{"BM_Encode_Lumvek", BM_Encode_Lumvek},   {"BM_Encode_Modp", BM_Encode_Modp},
                {"BM_Encode_OpenSSL", BM_Encode_OpenSSL}, {"BM_Decode_Lumvek", BM_Decode_Lumvek},
                {"BM_Decode_Modp", BM_Decode_Modp},       {"BM_Decode_OpenSSL", BM_Decode_OpenSSL}};
    for (int64_t n : {int64_t(64), int64_t(1) << 10, int64_t(1) << 14, int64_t(1) << 20, int64_t(1) << 26})
        for (const auto& row : rows) benchmark::RegisterBenchmark(row.name, row.fn)->Arg(n);
    // Argument: MiB.
    for (int64_t mib : {1, 4, 16, 64})
        benchmark::RegisterBenchmark("BM_EncodePaired", BM_EncodePaired)->Arg(mib)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

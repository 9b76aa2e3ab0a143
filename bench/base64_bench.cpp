// Base64 on one line (the strict alphabet, no white space) beside modp_b64
// and OpenSSL's EVP block codec, at 64 B to 64 MiB. Every side writes into
// an output it keeps from one iteration to the next, so the figures are the
// coding alone. The rows of one size run one after another: read them as
// ratios. The paired encode row times ours and modp_b64 in the same
// iteration ("ratio" = ours / modp_b64) from 1 to 64 MiB, with the time per
// MiB of each: flat when the encode is linear.
#include <benchmark/benchmark.h>
#include <modp_b64.h>
#include <openssl/evp.h>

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

void BM_EncodePaired(benchmark::State& state) {
    const std::string& data = bytes(size_t(state.range(0)) << 20);
    StringBuffer out;
    growOutput(data, out);
    std::vector<char> peerOut(modp_b64_encode_len(data.size()));
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const auto t0 = paired::Clock::now();
        out.weakClear();
        ContentCoding::encodeBase64_noCrLf(data.data(), unsigned(data.size()), out);
        benchmark::DoNotOptimize(out.getString());
        const auto t1 = paired::Clock::now();
        benchmark::DoNotOptimize(modp_b64_encode(peerOut.data(), data.data(), data.size()));
        const auto t2 = paired::Clock::now();
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
    }
    paired::report(state, ours, peer, data.size());
    const double mib = double(state.range(0)) * double(state.iterations());
    state.counters["ours_ms_per_mib"] = ours / mib;
    state.counters["peer_ms_per_mib"] = peer / mib;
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

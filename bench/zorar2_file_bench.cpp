// The crypto component on a large file beside the openssl tool on the same
// file in the same run: AES-256-CBC encryption (LvEncryptFile against
// openssl enc) and SHA-256 (HashFile against openssl dgst). Each row reports
// both throughputs and their ratio (component time / openssl time). The
// file size is LV_BENCH_FILE_MB (default 1024); both sides stream it, so
// memory stays bounded whatever the size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypt/ClsZorar2.h"

namespace {

// Compares the component with the openssl tool on one generated file that both benchmarks share.
// Each iteration times the component call and then an openssl child process over the same input,
// adding to two running sums. After the loop, report turns the sums into throughputs and a ratio.
// Object setup and command building stay outside the timed spans.
const char kKeyHex[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// 32 hex digits give the 16-byte AES block size, as the 64 digits of the key give 32 bytes; both
// sides receive these same strings.
const char kIvHex[] = "f0e0d0c0b0a090807060504030201000";

struct BigFile {
    std::string dir, path;
    uint64_t bytes = 0;
    BigFile() {
        char pattern[] = "/tmp/lvbench.XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir = pattern;
        path = dir + "/data";
        const char* mb = getenv("LV_BENCH_FILE_MB");
        // The shift turns megabytes into bytes: 1024 becomes 1,073,741,824. The size is thus a
        // multiple of the 1 MiB chunk, and the write loop ends exactly on it.
        bytes = uint64_t(mb ? atoi(mb) : 1024) << 20;
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) return;
        std::string chunk(1 << 20, '\0');
        // i * 131 repeats every 256 bytes, and i >> 9 moves the pattern up by one every 512, so
        // byte 0 is 0 and byte 512 is 1. The content is the same on every run.
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + (i >> 9));
        for (uint64_t done = 0; done < bytes; done += chunk.size()) fwrite(chunk.data(), 1, chunk.size(), f);
        fclose(f);
    }
    ~BigFile() {
        // Removes the encrypted outputs too, since EncryptFile writes them into this directory.
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
};

BigFile& bigFile() {
    // Built on the first call, which both benchmarks make before their loops, so creating the file
    // is never timed; it is destroyed at program exit.
    static BigFile f;
    return f;
}

double seconds(const std::chrono::steady_clock::time_point& t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void report(benchmark::State& state, double ours, double theirs, uint64_t bytes, uint64_t runs) {
    // The times are sums over all runs, so the bytes are multiplied by runs as well: two runs over
    // 1 GiB count as 2048 MB.
    const double mb = double(bytes) * double(runs) / 1048576.0;
    state.counters["lumvek_MBps"] = mb / ours;
    state.counters["openssl_MBps"] = mb / theirs;
    // A value below 1 means the component took less time than openssl.
    state.counters["time_ratio"] = ours / theirs;
}

void EncryptFile(benchmark::State& state) {
    BigFile& f = bigFile();
    ClsZorar2* z = ClsZorar2::createNewCls();
    XString key, iv, hex, in, out;
    key.setFromUtf8(kKeyHex);
    iv.setFromUtf8(kIvHex);
    hex.setFromUtf8("hex");
    z->SetEncodedKey(key, hex);
    z->SetEncodedIV(iv, hex);
    in.setFromUtf8(f.path.c_str());
    out.setFromUtf8((f.dir + "/ours.enc").c_str());
    const std::string cmd = "openssl enc -aes-256-cbc -K " + std::string(kKeyHex) + " -iv " + kIvHex + " -in '" +
                            f.path + "' -out '" + f.dir + "/theirs.enc'";
    double ours = 0, theirs = 0;
    uint64_t runs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!z->LvEncryptFile(in, out, nullptr)) state.SkipWithError("LvEncryptFile failed");
        const double run = seconds(t0);
        ours += run;
        t0 = std::chrono::steady_clock::now();
        // This span includes starting the shell and the openssl process, unlike the component's,
        // which is a call within this process.
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("openssl enc failed");
        theirs += seconds(t0);
        // Under UseManualTime the row's own time is the component's alone; the openssl time shows
        // up only in the counters.
        state.SetIterationTime(run);
        ++runs;
    }
    report(state, ours, theirs, f.bytes, runs);
    z->deleteSelf();
}

void HashFile(benchmark::State& state) {
    BigFile& f = bigFile();
    ClsZorar2* z = ClsZorar2::createNewCls();
    XString alg, in;
    alg.setFromUtf8("sha256");
    z->put_HashAlgorithm(alg);
    in.setFromUtf8(f.path.c_str());
    const std::string cmd = "openssl dgst -sha256 '" + f.path + "' > /dev/null";
    double ours = 0, theirs = 0;
    uint64_t runs = 0;
    for (auto _ : state) {
        // A new buffer for each run, constructed before the clock starts.
        DataBuffer digest;
        auto t0 = std::chrono::steady_clock::now();
        if (!z->HashFile(in, nullptr, digest)) state.SkipWithError("HashFile failed");
        const double run = seconds(t0);
        ours += run;
        t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("openssl dgst failed");
        theirs += seconds(t0);
        state.SetIterationTime(run);
        ++runs;
    }
    report(state, ours, theirs, f.bytes, runs);
    z->deleteSelf();
}

BENCHMARK(EncryptFile)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(HashFile)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

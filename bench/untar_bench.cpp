// Untarring a .tar.gz with the tar component beside GNU tar's `tar xzf` on
// the same archive, each run timed back to back so the ratio is paired.
// "x_tar" is the component's time over tar's (1.2 or below is the goal).
// LV_UNTAR_BENCH_MB sets the archive's uncompressed size (default 64; the
// full check uses 1024).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "compress/ClsTar.h"
#include "core/XString.h"

namespace {

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Archive {
    std::string dir;
    std::string tgz;
    uint64_t bytes = 0;
    Archive() {
        const char* mb = getenv("LV_UNTAR_BENCH_MB");
        const uint64_t total = (mb ? std::strtoull(mb, nullptr, 10) : 64) << 20;
        char tmpl[] = "/tmp/lvuntarbenchXXXXXX";
        dir = mkdtemp(tmpl);
        // Files of 4 KB to 4 MB of mixed text and noise, as a source tree.
        uint32_t x = 7;
        auto next = [&x] { return x = x * 1103515245u + 12345u; };
        std::string cmd = "mkdir -p '" + dir + "/src'";
        std::system(cmd.c_str());
        for (int i = 0; bytes < total; ++i) {
            const uint64_t size = 4096u << ((next() >> 16) % 11);
            std::ofstream f(dir + "/src/file" + std::to_string(i) + ".dat", std::ios::binary);
            std::string line;
            for (uint64_t n = 0; n < size; n += line.size()) {
                line = "line " + std::to_string(next() % 100000) + " of some text " + std::to_string(next()) + "\n";
                f << line;
            }
            bytes += size;
        }
        tgz = dir + "/a.tar.gz";
        cmd = "tar czf '" + tgz + "' -C '" + dir + "' src";
        std::system(cmd.c_str());
    }
    ~Archive() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

const Archive& archive() {
    static Archive a;
    return a;
}

double ours(const std::string& out) {
    ClsTar* tar = ClsTar::createNewCls();
    XString dest(out.c_str()), path(archive().tgz.c_str());
    tar->put_UntarFromDir(dest);
    auto t0 = std::chrono::steady_clock::now();
    tar->UntarGz(path, nullptr);
    const double t = seconds(t0);
    tar->deleteSelf();
    return t;
}

double gnuTar(const std::string& out) {
    const std::string cmd = "mkdir -p '" + out + "' && tar xzf '" + archive().tgz + "' -C '" + out + "'";
    auto t0 = std::chrono::steady_clock::now();
    std::system(cmd.c_str());
    return seconds(t0);
}

void BM_UntarGz(benchmark::State& state) {
    const Archive& a = archive();
    double mine = 0, reference = 0;
    int run = 0;
    for (auto _ : state) {
        const std::string base = a.dir + "/run" + std::to_string(run++);
        const double t1 = ours(base + "a");
        const double t2 = gnuTar(base + "b");
        std::system(("rm -rf '" + base + "a' '" + base + "b'").c_str());
        mine += t1;
        reference += t2;
        state.SetIterationTime(t1);
    }
    state.counters["x_tar"] = mine / reference;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a.bytes));
}

BENCHMARK(BM_UntarGz)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

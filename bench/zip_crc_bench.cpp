// The zip-CRC component's FileCrc over a 1 GiB file (or LV_ZIP_BENCH_MB
// megabytes) beside python3's zlib.crc32 reading the same file in 1 MiB
// pieces, in the same iteration; the row reports both times and their ratio
// (ours / python's). Python times its own loop, without start-up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "PairedRun.h"
#include "core/XString.h"
#include "zip/ClsZipCrc.h"

namespace {

struct BigFile {
    std::string dir, path;
    size_t bytes = 0;
    BigFile() {
        char pattern[] = "/tmp/lvbench.XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir = pattern;
        path = dir + "/big.bin";
        const char* mb = getenv("LV_ZIP_BENCH_MB");
        bytes = size_t(mb ? atoi(mb) : 1024) << 20;
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) return;
        paired::Rng rng;
        std::string chunk(1 << 20, '\0');
        for (size_t done = 0; done < bytes; done += chunk.size()) {
            for (char& c : chunk) c = char(rng.next());
            fwrite(chunk.data(), 1, chunk.size(), f);
        }
        fclose(f);
    }
    ~BigFile() {
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
};

BigFile& bigFile() {
    static BigFile f;
    return f;
}

// Python's CRC and milliseconds, or false.
bool pythonFileCrc(const std::string& path, uint32_t& crc, double& ms) {
    const std::string command =
        "/usr/bin/python3 -c \"import sys,time,zlib\nt=time.perf_counter();c=0\nwith open(sys.argv[1],'rb') as f:\n"
        " for b in iter(lambda: f.read(1<<20), b''): c=zlib.crc32(b,c)\nprint(c, (time.perf_counter()-t)*1000)\" '" +
        path + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    unsigned long c = 0;
    const bool ok = fscanf(p, "%lu %lf", &c, &ms) == 2;
    crc = uint32_t(c);
    return pclose(p) == 0 && ok;
}

void BM_FileCrc(benchmark::State& state) {
    BigFile& f = bigFile();
    ClsZipCrc* crc = ClsZipCrc::createNewCls();
    XString path;
    path.setFromUtf8(f.path.c_str());
    double ours = 0, python = 0;
    for (auto _ : state) {
        const auto a = paired::Clock::now();
        const uint32_t mine = crc->FileCrc(path, nullptr);
        ours += paired::ms(a, paired::Clock::now());
        uint32_t theirs = 0;
        double ms = 0;
        if (!pythonFileCrc(f.path, theirs, ms) || theirs != mine) state.SkipWithError("CRCs differ");
        python += ms;
    }
    crc->deleteSelf();
    paired::report(state, ours, python, f.bytes);
}

}  // namespace

BENCHMARK(BM_FileCrc)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();

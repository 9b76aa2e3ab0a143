// What a process pays for the shared library: load_probe (a C program
// linked to it that returns at once) beside a bare process, and a .tar.gz
// unpacked by load_probe through the C interface beside GNU tar's `tar xzf`,
// each a fresh process with a fresh output directory, timed back to back in
// every round. Counters are medians of the rounds.
//
// BM_LoadLibrary: "load_ms" = probe time - bare process time and
// "peak_rss_mb" (the probe's VmHWM); "ratio" and "rss_ratio" are those over
// the goals of 3 ms and 4 MB (below 1: met).
// BM_UntarGzC: "ratio" = our process time / tar's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "PairedRun.h"

extern char** environ;

namespace {

// Runs argv to its end; stdout goes to outPath when given. posix_spawn, so
// that neither side pays for copying this process.
bool run(std::vector<std::string> args, const char* outPath = nullptr) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (outPath) posix_spawn_file_actions_addopen(&fa, 1, outPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double timed(const std::vector<std::string>& args, bool& ok) {
    const auto t0 = paired::Clock::now();
    ok = run(args) && ok;
    return paired::ms(t0, paired::Clock::now());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string scratchDir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/lvloadbenchXXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    return dir;
}

long peakRssKb(const std::vector<std::string>& args) {
    const std::string out = scratchDir() + "/rss.txt";
    if (!run(args, out.c_str())) return -1;
    long kb = -1;
    std::ifstream(out) >> kb;
    return kb;
}

void BM_LoadLibrary(benchmark::State& state) {
    const std::string probe = LV_LOAD_PROBE;
    // A C program without the library.
    const std::string bare = "/bin/true";
    std::vector<double> loads;
    bool ok = true;
    for (auto _ : state) {
        const double ours = timed({probe}, ok);
        const double peer = timed({bare}, ok);
        loads.push_back(ours - peer);
    }
    const long rss = peakRssKb({probe, "rss"});
    if (!ok || rss < 0) {
        state.SkipWithError("the probe did not run");
        return;
    }
    const double loadMs = median(loads);
    state.counters["load_ms"] = loadMs;
    state.counters["peak_rss_mb"] = rss / 1024.0;
    state.counters["ratio"] = loadMs / 3.0;
    state.counters["rss_ratio"] = rss / 1024.0 / 4.0;
}

// A source tree of total bytes, packed with GNU tar into a .tar.gz.
struct Archive {
    std::string dir, tgz;
    explicit Archive(uint64_t total) {
        dir = scratchDir() + "/a" + std::to_string(total);
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "/src").c_str(), 0700);
        uint32_t x = 7;
        auto next = [&x] { return x = x * 1103515245u + 12345u; };
        uint64_t bytes = 0;
        for (int i = 0; bytes < total; ++i) {
            const uint64_t size = std::min<uint64_t>(4096u << ((next() >> 16) % 8), total - bytes);
            std::ofstream f(dir + "/src/file" + std::to_string(i) + ".dat", std::ios::binary);
            std::string line;
            for (uint64_t n = 0; n < size; n += line.size()) {
                line = "line " + std::to_string(next() % 100000) + " of some text " + std::to_string(next()) + "\n";
                f << line;
            }
            bytes += size;
        }
        tgz = dir + "/a.tar.gz";
        run({"/bin/tar", "czf", tgz, "-C", dir, "src"});
    }
};

void BM_UntarGzC(benchmark::State& state) {
    const Archive a(static_cast<uint64_t>(state.range(0)));
    std::vector<double> ratios;
    bool ok = true;
    int round = 0;
    for (auto _ : state) {
        const std::string base = a.dir + "/run" + std::to_string(round++);
        mkdir((base + "a").c_str(), 0700);
        mkdir((base + "b").c_str(), 0700);
        const double ours = timed({LV_LOAD_PROBE, "untar", a.tgz, base + "a"}, ok);
        const double peer = timed({"/bin/tar", "xzf", a.tgz, "-C", base + "b"}, ok);
        run({"/bin/rm", "-rf", base + "a", base + "b"});
        ratios.push_back(ours / peer);
        state.SetIterationTime(ours / 1000);
    }
    if (!ok) state.SkipWithError("an untar failed");
    state.counters["ratio"] = median(ratios);
}

}  // namespace

BENCHMARK(BM_LoadLibrary)->Iterations(60)->Unit(benchmark::kMillisecond);
// Archives of 64 KiB to 16 MiB of text: at the small end a run is mostly
// the process's start.
BENCHMARK(BM_UntarGzC)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(16 << 20)
    ->UseManualTime()
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    run({"/bin/rm", "-rf", scratchDir()});
    return 0;
}

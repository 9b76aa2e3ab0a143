// The file-access and directory-tree components beside the tools a user
// would otherwise run, on the same data in the same iteration: 64 KB block
// reads of a 1 GiB file against dd bs=64k, SplitFile into 100 MB parts
// against split -b 100M, FileContentsEqual against cmp, and a walk of /usr
// against find /usr. "ratio" below 1 means faster than the tool.
// LV_BENCH_FILE_MB sets the file size (default 1024).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "PairedRun.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "files/ClsDirTree.h"
#include "files/ClsFileAccess.h"

namespace {

int64_t fileBytes() {
    const char* mb = getenv("LV_BENCH_FILE_MB");
    return (mb ? atoll(mb) : 1024) << 20;
}

// A scratch directory with one file of fileBytes() random bytes.
struct Scratch {
    std::string dir;
    std::string input;
    std::string copy;

    Scratch() {
        char pattern[] = "/tmp/lvfilesbench.XXXXXX";
        dir = mkdtemp(pattern) ? pattern : "/tmp";
        input = dir + "/input.bin";
        copy = dir + "/copy.bin";
        const std::string mb = std::to_string(fileBytes() >> 20);
        sh("head -c " + mb + "M /dev/urandom > " + input + " && cp " + input + " " + copy);
        mkdirs("ours");
        mkdirs("peer");
    }
    ~Scratch() { sh("rm -rf " + dir); }
    void mkdirs(const std::string& name) { sh("mkdir -p " + dir + "/" + name); }
    static void sh(const std::string& cmd) {
        if (system(cmd.c_str()) != 0) fprintf(stderr, "failed: %s\n", cmd.c_str());
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// An XString holding a path for one call.
struct X {
    explicit X(const std::string& s) { x.setFromUtf8(s.c_str()); }
    XString x;
};

// Reads every block of the file, as an application would with ReadBlock.
void BM_BlockReads64K(benchmark::State& state) {
    Scratch& s = scratch();
    double ours = 0, peer = 0;
    for (auto _ : state) {
        ClsFileAccess* f = ClsFileAccess::createNewCls();
        X path(s.input);
        auto t0 = paired::Clock::now();
        f->OpenForRead(path.x);
        const int blocks = f->GetNumBlocks(65536);
        DataBuffer block;
        uint64_t sum = 0;
        for (int i = 0; i < blocks; ++i) {
            f->ReadBlock(i, 65536, block);
            sum += block.getSize();
        }
        benchmark::DoNotOptimize(sum);
        auto t1 = paired::Clock::now();
        Scratch::sh("dd if=" + s.input + " of=/dev/null bs=64k status=none");
        auto t2 = paired::Clock::now();
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
        f->deleteSelf();
    }
    paired::report(state, ours, peer, static_cast<size_t>(fileBytes()));
}

void BM_SplitFile100M(benchmark::State& state) {
    Scratch& s = scratch();
    double ours = 0, peer = 0;
    for (auto _ : state) {
        ClsFileAccess* f = ClsFileAccess::createNewCls();
        X path(s.input), prefix("part"), ext("bin"), dest(s.dir + "/ours");
        auto t0 = paired::Clock::now();
        f->SplitFile(path.x, prefix.x, ext.x, 100 << 20, dest.x);
        auto t1 = paired::Clock::now();
        Scratch::sh("cd " + s.dir + "/peer && split -b 100M " + s.input + " part");
        auto t2 = paired::Clock::now();
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
        f->deleteSelf();
        Scratch::sh("rm -f " + s.dir + "/ours/* " + s.dir + "/peer/*");
    }
    paired::report(state, ours, peer, static_cast<size_t>(fileBytes()));
}

void BM_FileContentsEqual(benchmark::State& state) {
    Scratch& s = scratch();
    double ours = 0, peer = 0;
    for (auto _ : state) {
        ClsFileAccess* f = ClsFileAccess::createNewCls();
        X a(s.input), b(s.copy);
        auto t0 = paired::Clock::now();
        benchmark::DoNotOptimize(f->FileContentsEqual(a.x, b.x));
        auto t1 = paired::Clock::now();
        Scratch::sh("cmp -s " + s.input + " " + s.copy);
        auto t2 = paired::Clock::now();
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
        f->deleteSelf();
    }
    paired::report(state, ours, peer, static_cast<size_t>(fileBytes()));
}

// Each entry read as the tar component reads it: path, type and size.
void BM_WalkUsr(benchmark::State& state) {
    double ours = 0, peer = 0;
    for (auto _ : state) {
        ClsDirTree* tree = ClsDirTree::createNewCls();
        X base("/usr");
        XString rel;
        tree->put_BaseDir(base.x);
        auto t0 = paired::Clock::now();
        int64_t entries = 0;
        for (bool more = tree->BeginIterate(); more; more = tree->AdvancePosition()) {
            tree->get_RelativePath(rel);
            entries += tree->get_IsDirectory() ? 1 : tree->get_FileSize64() >= 0;
        }
        benchmark::DoNotOptimize(entries);
        auto t1 = paired::Clock::now();
        Scratch::sh("find /usr > /dev/null 2>&1");
        auto t2 = paired::Clock::now();
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
        tree->deleteSelf();
    }
    paired::report(state, ours, peer, 0);
}

}  // namespace

BENCHMARK(BM_BlockReads64K)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SplitFile100M)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileContentsEqual)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WalkUsr)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();

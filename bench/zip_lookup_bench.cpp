// Entry lookups in a 65,536-entry archive beside python3's zipfile on the
// same archive in the same run: 100,000 lookups by name (GetEntryByName,
// against ZipFile.getinfo) and 100,000 by id (GetEntryByID), each making
// and releasing an entry handle. Our side opens the archive once; its name
// index is rebuilt in every timed round, its id index built in the first.
// Python's side times only its getinfo loop inside the interpreter (its name
// table is built when the archive is opened). Each row reports both times
// and their ratio (ours / python's).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PairedRun.h"
#include "core/XString.h"
#include "zip/ClsZip.h"
#include "zip/ClsZipEntry.h"
#include "zip/ZipSystem.h"

namespace {

constexpr int kEntries = 65536;
constexpr int kLookups = 100000;

std::string nameOf(int i) { return "dir" + std::to_string(i % 97) + "/file_" + std::to_string(i) + ".txt"; }

struct Archive {
    std::string dir, path;
    Archive() {
        char pattern[] = "/tmp/lvbench.XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir = pattern;
        path = dir + "/many.zip";
        const std::string script = dir + "/make.py";
        FILE* f = fopen(script.c_str(), "w");
        if (!f) return;
        fprintf(f,
                "import zipfile\nz=zipfile.ZipFile('%s','w')\nfor i in range(%d):\n"
                "  z.writestr('dir%%d/file_%%d.txt' %% (i%%97, i), b'')\nz.close()\n",
                path.c_str(), kEntries);
        fclose(f);
        std::system(("/usr/bin/python3 " + script).c_str());
    }
    ~Archive() {
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
};

Archive& archive() {
    static Archive a;
    return a;
}

// The lookup sequence both sides use.
std::vector<int> sequence() {
    paired::Rng rng;
    std::vector<int> seq(kLookups);
    for (int& i : seq) i = int(rng.next() % kEntries);
    return seq;
}

double pythonMs() {
    const Archive& a = archive();
    const std::string script = a.dir + "/look.py";
    FILE* f = fopen(script.c_str(), "w");
    if (!f) return 0;
    std::string seq;
    for (int i : sequence()) seq += std::to_string(i) + ",";
    fprintf(f,
            "import zipfile,time\nz=zipfile.ZipFile('%s')\nseq=[%s]\n"
            "names=['dir%%d/file_%%d.txt' %% (i%%97,i) for i in seq]\nt=time.perf_counter()\n"
            "for n in names: z.getinfo(n)\nprint((time.perf_counter()-t)*1000)\n",
            a.path.c_str(), seq.c_str());
    fclose(f);
    FILE* p = popen(("/usr/bin/python3 " + script).c_str(), "r");
    if (!p) return 0;
    double ms = 0;
    if (fscanf(p, "%lf", &ms) != 1) ms = 0;
    pclose(p);
    return ms;
}

void BM_LookupByName(benchmark::State& state) {
    ClsZip* zip = ClsZip::createNewCls();
    XString path(archive().path.c_str());
    if (!zip->OpenZip(path, nullptr) || zip->get_NumEntries() != kEntries) {
        state.SkipWithError("archive did not open");
        zip->deleteSelf();
        return;
    }
    std::vector<XString> names(kLookups);
    const std::vector<int> seq = sequence();
    for (int i = 0; i < kLookups; ++i) names[size_t(i)].setFromUtf8(nameOf(seq[size_t(i)]).c_str());
    double ours = 0, peer = 0;
    for (auto _ : state) {
        zip->getZipSystem()->entryRenamed();  // the index is rebuilt in the timed part
        const auto t0 = paired::Clock::now();
        for (XString& n : names) {
            ClsZipEntry* e = zip->GetEntryByName(n);
            if (!e) {
                state.SkipWithError("lookup failed");
                break;
            }
            e->deleteSelf();
        }
        ours += paired::ms(t0, paired::Clock::now());
        peer += pythonMs();
    }
    paired::report(state, ours, peer, 0);
    zip->deleteSelf();
}

void BM_LookupById(benchmark::State& state) {
    ClsZip* zip = ClsZip::createNewCls();
    XString path(archive().path.c_str());
    if (!zip->OpenZip(path, nullptr)) {
        state.SkipWithError("archive did not open");
        zip->deleteSelf();
        return;
    }
    std::vector<unsigned> ids;
    for (int i = 0; i < kEntries; ++i) {
        ClsZipEntry* e = zip->GetEntryByIndex(i);
        ids.push_back(unsigned(e->get_EntryID()));
        e->deleteSelf();
    }
    const std::vector<int> seq = sequence();
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const auto t0 = paired::Clock::now();
        for (int i : seq) {
            ClsZipEntry* e = zip->GetEntryByID(ids[size_t(i)]);
            if (!e) {
                state.SkipWithError("lookup failed");
                break;
            }
            e->deleteSelf();
        }
        ours += paired::ms(t0, paired::Clock::now());
        peer += pythonMs();
    }
    paired::report(state, ours, peer, 0);
    zip->deleteSelf();
}

}  // namespace

BENCHMARK(BM_LookupByName)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LookupById)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();

// Whole archives beside Info-ZIP, libzip and python3's zipfile in the same
// run: writing a mixed tree (text, incompressible data and many small files;
// 1 GiB, or LV_ZIP_BENCH_MB megabytes) at deflate level 6, extracting the
// archive zip -6 made of it, writing and extracting 70,000 small files in
// 70 directories, and opening a 65,536-entry archive. Each row
// times ours and every peer once per iteration and reports each ratio
// (ours / peer). The peers are zip -6 / unzip / zipinfo (timed around the
// process), a small C driver on libzip and a python3 script (both timing
// their own work, without start-up).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "PairedRun.h"
#include "core/XString.h"
#include "zip/ClsZip.h"

#ifndef LV_LIBZIP_DRIVER
#error "LV_LIBZIP_DRIVER names the libzip driver"
#endif

namespace {

// Times whole-archive writing, extracting and opening for our ClsZip and several peers over trees
// built on disk. Fixture holds the mixed tree, its archive and the many-entry archive, while
// SmallFiles holds the small-file tree; each is built on first use and removed at exit. Every
// measuring helper returns milliseconds, or -1 on failure. The benchmarks clear a scratch
// directory before each run that writes, so nobody meets another's output, and add the times up
// per side for the report. The count here is one more than a 16-bit entry count can express, so
// the archive needs Zip64 records.
constexpr int kManyEntries = 65536;
// Keep it a multiple of 1000: directories number kSmallFiles / 1000 and file i goes into i / 1000.
// With 70500, file 70000 would want d70, which is not created.
constexpr int kSmallFiles = 70000;

// The clock starts after the imports, and the elapsed milliseconds are printed last, where
// peerMs() looks for them. Writing adds an entry for each directory as well as for the files.
const char kPythonPeer[] =
    "import os,sys,time,zipfile\n"
    "op=sys.argv[1]\n"
    "t=time.perf_counter()\n"
    "if op=='write':\n"
    "  parent,name=sys.argv[3],sys.argv[4]\n"
    "  with zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_DEFLATED,compresslevel=6) as z:\n"
    "    for d,dirs,files in os.walk(os.path.join(parent,name)):\n"
    "      z.write(d,os.path.relpath(d,parent))\n"
    "      for f in files:\n"
    "        p=os.path.join(d,f); z.write(p,os.path.relpath(p,parent))\n"
    "elif op=='extract':\n"
    "  zipfile.ZipFile(sys.argv[2]).extractall(sys.argv[3])\n"
    "elif op=='open':\n"
    "  len(zipfile.ZipFile(sys.argv[2]).infolist())\n"
    "print('%.3f' % ((time.perf_counter()-t)*1000))\n";

int sh(const std::string& command) { return std::system(command.c_str()); }

// The milliseconds a peer printed as its last line, or -1.
double peerMs(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return -1;
    char line[128] = {0};
    // Each line read replaces the value, so the last one counts; with no output at all it stays
    // -1.
    double ms = -1;
    while (fgets(line, sizeof line, p)) ms = atof(line);
    // A peer that printed a time but exited with an error still counts as failed.
    return pclose(p) == 0 ? ms : -1;
}

// Includes starting the shell and the program, which the peers read through peerMs() leave out of
// their own figures.
double timedMs(const std::string& command) {
    const auto a = paired::Clock::now();
    const int rc = sh(command);
    return rc == 0 ? paired::ms(a, paired::Clock::now()) : -1;
}

void writeFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    // Returns silently, so a file that could not be created is simply absent from the tree.
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Words from a small vocabulary: text that deflates about three to one.
std::string text(paired::Rng& rng, size_t n) {
    static const char* const kWords[] = {"archive ", "entry ",  "central ", "record\n", "deflate ", "stored ",
                                         "header ",  "offset ", "length ",  "name ",    "the ",     "of "};
    std::string s;
    // The longest word has 8 characters, so the loop overshoots n by 7 at most and the spare 16
    // avoid a reallocation. The later resize cuts the text to exactly n, perhaps inside a word.
    s.reserve(n + 16);
    while (s.size() < n) s += kWords[rng.next() % 12];
    s.resize(n);
    return s;
}

// One random byte per generator step, which leaves deflate nearly nothing to gain.
std::string noise(paired::Rng& rng, size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = char(rng.next() & 0xFF);
    return s;
}

struct Fixture {
    std::string dir, tree, treeZip, many, python, scratch;
    size_t bytes = 0;
    Fixture() {
        char pattern[] = "/tmp/lvbench.XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir = pattern;
        tree = dir + "/tree";
        scratch = dir + "/scratch";
        python = dir + "/peer.py";
        writeFile(python, kPythonPeer);
        const char* mb = getenv("LV_ZIP_BENCH_MB");
        // The shares are 60% text in 40 files, 30% noise in 20 and 10% small files. The default
        // 1073741824 gives 16106127 bytes for each of the 60 large files and 26214 small ones of
        // 4096.
        const size_t total = size_t(mb ? atoi(mb) : 1024) << 20;
        paired::Rng rng;
        // The directories must exist first, because writeFile() does not create them. Small file i
        // later goes to d(i % 16).
        for (int d = 0; d < 16; ++d) sh("mkdir -p '" + tree + "/small/d" + std::to_string(d) + "'");
        sh("mkdir -p '" + tree + "/text' '" + tree + "/bin'");
        for (int i = 0; i < 40; ++i)
            writeFile(tree + "/text/t" + std::to_string(i) + ".txt", text(rng, total * 6 / 400));
        for (int i = 0; i < 20; ++i)
            writeFile(tree + "/bin/b" + std::to_string(i) + ".bin", noise(rng, total * 3 / 200));
        const size_t small = total / 10 / 4096;
        for (size_t i = 0; i < small; ++i)
            writeFile(tree + "/small/d" + std::to_string(i % 16) + "/s" + std::to_string(i) + ".txt", text(rng, 4096));
        // Repeats the divisions used above so that the rounding matches; the default comes to
        // 1073740164 bytes, slightly under total.
        bytes = total * 6 / 400 * 40 + total * 3 / 200 * 20 + small * 4096;
        treeZip = dir + "/tree.zip";
        // Run from dir so that the stored names begin with tree/ and not with the temporary path.
        sh("cd '" + dir + "' && zip -6 -qr tree.zip tree");
        many = dir + "/many.zip";
        // The entries are empty, so opening this archive costs only the reading of its directory.
        // Names spread over 97 folders: entry 100 is d3/f_100.txt.
        writeFile(dir + "/many.py", "import zipfile\nz=zipfile.ZipFile('" + many + "','w')\nfor i in range(" +
                                        std::to_string(kManyEntries) +
                                        "):\n  z.writestr('d%d/f_%d.txt' % (i%97,i), b'')\nz.close()\n");
        sh("/usr/bin/python3 '" + dir + "/many.py'");
    }
    ~Fixture() {
        if (!dir.empty()) sh("rm -rf '" + dir + "'");
    }
    // Also creates the directory the first time. Without it zip would update the out.zip left by
    // the previous side instead of writing a new one. Callers run it outside the timed spans.
    void clearScratch() { sh("rm -rf '" + scratch + "' && mkdir -p '" + scratch + "'"); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// 70,000 files of 200 to 2,200 bytes of text, 1,000 to a directory, and the
// archive zip -6 made of them.
struct SmallFiles {
    std::string dir, zip, scratch;
    size_t bytes = 0;
    SmallFiles() {
        char pattern[] = "/tmp/lvbench.XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir = pattern;
        scratch = dir + "/scratch";
        paired::Rng rng;
        for (int d = 0; d < kSmallFiles / 1000; ++d) sh("mkdir -p '" + dir + "/small/d" + std::to_string(d) + "'");
        for (int i = 0; i < kSmallFiles; ++i) {
            // Gives 200 to 2199 bytes; the actual sizes are summed because they differ per file.
            const std::string body = text(rng, 200 + rng.next() % 2000);
            bytes += body.size();
            writeFile(dir + "/small/d" + std::to_string(i / 1000) + "/f" + std::to_string(i) + ".txt", body);
        }
        zip = dir + "/small.zip";
        sh("cd '" + dir + "' && zip -6 -qr small.zip small");
    }
    ~SmallFiles() {
        if (!dir.empty()) sh("rm -rf '" + dir + "'");
    }
    void clearScratch() { sh("rm -rf '" + scratch + "' && mkdir -p '" + scratch + "'"); }
};

SmallFiles& smallFiles() {
    static SmallFiles f;
    return f;
}

// Our AppendFiles of parent/name and WriteZip to out, in milliseconds; -1
// when either fails.
double oursWriteMs(const std::string& parent, const char* name, const std::string& out) {
    ClsZip* z = ClsZip::createNewCls();
    XString from, pattern, target;
    from.setFromUtf8(parent.c_str());
    pattern.setFromUtf8(name);
    target.setFromUtf8(out.c_str());
    // Creating the object, converting the strings and deleting the object stay outside the clock.
    const auto a = paired::Clock::now();
    z->put_AppendFromDir(from);
    z->put_FileName(target);
    // WriteZip() is reached only when AppendFiles() succeeded.
    const bool ok = z->AppendFiles(pattern, true, nullptr) && z->WriteZip(nullptr);
    const double ms = paired::ms(a, paired::Clock::now());
    z->deleteSelf();
    return ok ? ms : -1;
}

// Our OpenZip and Unzip of archive under dir, in milliseconds; -1 when it
// fails or writes a number of files other than files (any when it is 0).
double oursExtractMs(const std::string& archive, const std::string& dir, int files) {
    ClsZip* z = ClsZip::createNewCls();
    XString path, target;
    path.setFromUtf8(archive.c_str());
    target.setFromUtf8(dir.c_str());
    const auto a = paired::Clock::now();
    bool ok = z->OpenZip(path, nullptr);
    const int written = ok ? z->Unzip(target, nullptr) : 0;
    // At least one file must be written even when files is 0. With files at 70000, a result of
    // 69999 counts as a failure and returns -1.
    ok = ok && written > 0 && (files == 0 || written == files);
    const double ms = paired::ms(a, paired::Clock::now());
    z->deleteSelf();
    return ok ? ms : -1;
}

void reportAll(benchmark::State& state, double ours, double zip, double libzip, double python, size_t bytes) {
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["infozip_ms"] = zip / n;
    state.counters["libzip_ms"] = libzip / n;
    state.counters["python_ms"] = python / n;
    // A peer that failed every time has a negative sum, such as -5 after five rounds; its ratio is
    // then reported as 0 and its mean as -1.
    state.counters["ratio_infozip"] = zip > 0 ? ours / zip : 0;
    state.counters["ratio_libzip"] = libzip > 0 ? ours / libzip : 0;
    state.counters["ratio_python"] = python > 0 ? ours / python : 0;
    // Bytes of uncompressed input over all iterations, not the archive size.
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

void BM_WriteTree(benchmark::State& state) {
    Fixture& f = fixture();
    double ours = 0, zip = 0, libzip = 0, python = 0;
    const std::string out = f.scratch + "/out.zip";
    for (auto _ : state) {
        f.clearScratch();
        const double ms = oursWriteMs(f.dir, "tree", out);
        if (ms < 0) state.SkipWithError("ours failed");
        ours += ms;
        f.clearScratch();
        zip += timedMs("cd '" + f.dir + "' && zip -6 -qr '" + out + "' tree");
        f.clearScratch();
        libzip += peerMs(std::string(LV_LIBZIP_DRIVER) + " write '" + out + "' '" + f.dir + "' tree");
        f.clearScratch();
        python += peerMs("/usr/bin/python3 '" + f.python + "' write '" + out + "' '" + f.dir + "' tree");
    }
    reportAll(state, ours, zip, libzip, python, f.bytes);
}

void BM_ExtractTree(benchmark::State& state) {
    Fixture& f = fixture();
    double ours = 0, zip = 0, libzip = 0, python = 0;
    for (auto _ : state) {
        f.clearScratch();
        // Passes 0 because the number of files depends on LV_ZIP_BENCH_MB; any positive count is
        // accepted.
        const double ms = oursExtractMs(f.treeZip, f.scratch, 0);
        if (ms < 0) state.SkipWithError("ours failed");
        ours += ms;
        f.clearScratch();
        zip += timedMs("unzip -qo '" + f.treeZip + "' -d '" + f.scratch + "'");
        f.clearScratch();
        libzip += peerMs(std::string(LV_LIBZIP_DRIVER) + " extract '" + f.treeZip + "' '" + f.scratch + "'");
        f.clearScratch();
        python += peerMs("/usr/bin/python3 '" + f.python + "' extract '" + f.treeZip + "' '" + f.scratch + "'");
    }
    reportAll(state, ours, zip, libzip, python, f.bytes);
}

// Ours and zip -6 -r in each round; the peers after them on the same files.
void BM_WriteSmallFiles(benchmark::State& state) {
    SmallFiles& f = smallFiles();
    paired::Rounds infozip;
    double libzip = 0;
    const std::string out = f.scratch + "/out.zip";
    for (auto _ : state) {
        f.clearScratch();
        const double ours = oursWriteMs(f.dir, "small", out);
        if (ours < 0) state.SkipWithError("ours failed");
        f.clearScratch();
        // Both times of a round go in together, which keeps our run paired with the zip run that
        // directly followed it.
        infozip.add(ours, timedMs("cd '" + f.dir + "' && zip -6 -qr '" + out + "' small"));
        f.clearScratch();
        libzip += peerMs(std::string(LV_LIBZIP_DRIVER) + " write '" + out + "' '" + f.dir + "' small");
    }
    infozip.report(state, f.bytes);
    // infozip.ours is our total over the rounds, so it is comparable with the libzip total.
    state.counters["ratio_libzip"] = libzip > 0 ? infozip.ours / libzip : 0;
}

void BM_ExtractSmallFiles(benchmark::State& state) {
    SmallFiles& f = smallFiles();
    paired::Rounds infozip;
    double libzip = 0;
    for (auto _ : state) {
        f.clearScratch();
        // The file count is fixed here, so an incomplete extraction is caught.
        const double ours = oursExtractMs(f.zip, f.scratch, kSmallFiles);
        if (ours < 0) state.SkipWithError("ours failed");
        f.clearScratch();
        infozip.add(ours, timedMs("unzip -qo '" + f.zip + "' -d '" + f.scratch + "'"));
        f.clearScratch();
        libzip += peerMs(std::string(LV_LIBZIP_DRIVER) + " extract '" + f.zip + "' '" + f.scratch + "'");
    }
    infozip.report(state, f.bytes);
    state.counters["ratio_libzip"] = libzip > 0 ? infozip.ours / libzip : 0;
}

void BM_OpenManyEntries(benchmark::State& state) {
    Fixture& f = fixture();
    double ours = 0, zip = 0, libzip = 0, python = 0;
    for (auto _ : state) {
        {
            // A new object per iteration, so no entries from the previous open are carried over.
            ClsZip* z = ClsZip::createNewCls();
            XString path;
            path.setFromUtf8(f.many.c_str());
            const auto a = paired::Clock::now();
            // The entry count is checked inside the timed span, so an archive read only in part is
            // not taken for a fast open.
            if (!z->OpenZip(path, nullptr) || z->get_NumEntries() != kManyEntries) state.SkipWithError("ours failed");
            ours += paired::ms(a, paired::Clock::now());
            z->deleteSelf();
        }
        zip += timedMs("zipinfo -1 '" + f.many + "' >/dev/null");
        libzip += peerMs(std::string(LV_LIBZIP_DRIVER) + " open '" + f.many + "'");
        python += peerMs("/usr/bin/python3 '" + f.python + "' open '" + f.many + "'");
    }
    // Passes 0 bytes, as no file content is read and a throughput would mean nothing.
    reportAll(state, ours, zip, libzip, python, 0);
}

}  // namespace

// Real time is used because the peers run as child processes, whose work the CPU time of this
// process would not show. The large trees run once, the shorter rows five times.
BENCHMARK(BM_WriteTree)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ExtractTree)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WriteSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ExtractSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_OpenManyEntries)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_MAIN();

// The library's PPMd variant I encoder beside python3-ppmd's, paired in one
// run: every iteration encodes the same bytes with each in turn, with the
// settings zip entries use (order 8, 16 MiB, restart when full). The peer
// runs in an embedded interpreter; its time includes the few calls that
// reach its C encoder (about a microsecond), which only flatters the peer's
// side at the smallest size.
//
// Counter: x_ppmd, our time over the peer's (below 1: faster); both coded
// outputs must be the same bytes. python3-ppmd hands its output to Python a
// piece at a time, which slows it; from 1 MiB up the row is also paired with
// 7z writing a zip entry of the same method and settings: "x_7z" is our time
// over 7z's, less what 7z takes for an empty file (its start, its codecs'
// load and the archive around the entry), each run a fresh process writing
// a fresh archive; medians of the rounds.
// The size of y# arguments is a Py_ssize_t.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CodecBenchData.h"
#include "compress/PpmdI1Platform.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/lvIoParams.h"

namespace {

using codecdata::Bytes;
using Clock = std::chrono::steady_clock;
constexpr int kOrder = 8;
constexpr int kMegabytes = 16;
constexpr int kMethod = 0;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The peer's encode function, defined once in the embedded interpreter.
PyObject* peerFunction() {
    static PyObject* fn = [] {
        Py_Initialize();
        PyObject* globals = PyDict_New();
        PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
        PyObject* r = PyRun_String(
            "import io, ppmd\n"
            "def enc(data, order, mb, method):\n"
            "    b = io.BytesIO()\n"
            "    e = ppmd.Ppmd8Encoder(b, order, mb << 20, method)\n"
            "    e.encode(data)\n"
            "    e.flush()\n"
            "    e.close()\n"
            "    return b.getvalue()\n",
            Py_file_input, globals, globals);
        if (!r) PyErr_Print();
        Py_XDECREF(r);
        return PyDict_GetItemString(globals, "enc");
    }();
    return fn;
}

// 7z packing path into a fresh zip with our settings; seconds, negative
// when it failed.
double sevenZip(const std::string& path) {
    const std::string zip = path + ".zip";
    std::remove(zip.c_str());
    std::string args[] = {"/usr/bin/7z", "a", "-tzip", "-mm=PPMd", "-mo=8", "-mmem=16m", "-bso0", "-bsp0", zip, path};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    int status = 1;
    const bool ok = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), nullptr) == 0 &&
                    waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const double t = seconds(t0, Clock::now());
    posix_spawn_file_actions_destroy(&fa);
    std::remove(zip.c_str());
    return ok ? t : -1;
}

bool writeFile(const std::string& path, const Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_PpmdEncode(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const bool binary = state.range(1) != 0;
    const Bytes plain = binary ? codecdata::binaryLike(size) : codecdata::textLike(size);
    PyObject* fn = peerFunction();
    if (!fn) {
        state.SkipWithError("python3-ppmd is not there");
        return;
    }
    PyObject* args = Py_BuildValue("(y#iii)", reinterpret_cast<const char*>(plain.data()),
                                   static_cast<Py_ssize_t>(plain.size()), kOrder, kMegabytes, kMethod);
    DataBuffer in;
    in.append(plain.data(), static_cast<uint32_t>(plain.size()));
    DataBuffer out;
    const int calls = size <= 16384 ? 50 : 1;
    double ours = 0, peer = 0;
    bool same = true;
    const bool with7z = size >= (1u << 20) && access("/usr/bin/7z", X_OK) == 0;
    char dir[] = "/tmp/lvppmdbenchXXXXXX";
    const std::string plainPath = with7z && mkdtemp(dir) ? std::string(dir) + "/plain.dat" : "";
    const std::string emptyPath = std::string(dir) + "/empty.dat";
    const bool files = with7z && writeFile(plainPath, plain) && writeFile(emptyPath, Bytes());
    std::vector<double> to7z;
    for (auto _ : state) {
        bool ok = true;
        LogNull log;
        _lvIoParams p;
        const auto t0 = Clock::now();
        for (int i = 0; i < calls && ok; ++i) {
            out.clear();
            ok = PpmdI1Platform::EncodeDb(kMethod, kOrder, kMegabytes, in, out, p, log);
        }
        const auto t1 = Clock::now();
        PyObject* got = nullptr;
        for (int i = 0; i < calls && ok; ++i) {
            Py_XDECREF(got);
            got = PyObject_CallObject(fn, args);
            ok = got != nullptr;
        }
        const auto t2 = Clock::now();
        if (!ok) {
            if (PyErr_Occurred()) PyErr_Print();
            Py_XDECREF(got);
            state.SkipWithError("an encoder failed");
            break;
        }
        same = same && static_cast<size_t>(PyBytes_Size(got)) == out.getSize() &&
               std::memcmp(PyBytes_AsString(got), out.getData2(), out.getSize()) == 0;
        Py_DECREF(got);
        ours += seconds(t0, t1);
        peer += seconds(t1, t2);
        if (files) {
            const double full = sevenZip(plainPath), empty = sevenZip(emptyPath);
            if (full < 0 || empty < 0) {
                state.SkipWithError("7z failed");
                break;
            }
            to7z.push_back(seconds(t0, t1) / (full - empty));
        }
    }
    if (with7z) {
        std::remove(plainPath.c_str());
        std::remove(emptyPath.c_str());
        rmdir(dir);
    }
    if (!to7z.empty()) state.counters["x_7z"] = median(to7z);
    Py_DECREF(args);
    if (!same) state.SkipWithError("the coded bytes differ from the peer's");
    state.counters["x_ppmd"] = ours / peer;
    state.counters["ours_us"] = ours * 1e6 / (static_cast<double>(state.iterations()) * calls);
    state.counters["packed"] = static_cast<double>(out.getSize());
    state.SetLabel(binary ? "binary" : "text");
}

BENCHMARK(BM_PpmdEncode)
    ->ArgsProduct({{1024, 16384}, {0, 1}})
    ->ArgNames({"bytes", "binary"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_PpmdEncode)
    ->ArgsProduct({{1 << 20, 8 << 20}, {0, 1}})
    ->ArgNames({"bytes", "binary"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

// The library's PPMd variant I encoder beside python3-ppmd's, paired in one
// run: every iteration encodes the same bytes with each in turn, with the
// settings zip entries use (order 8, 16 MiB, restart when full). The peer
// runs in an embedded interpreter; its time includes the few calls that
// reach its C encoder (about a microsecond), which only flatters the peer's
// side at the smallest size.
//
// Counter: x_ppmd, our time over the peer's (below 1: faster); both coded
// outputs must be the same bytes.
// The size of y# arguments is a Py_ssize_t.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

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
    }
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
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

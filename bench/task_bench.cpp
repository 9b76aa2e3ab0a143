// Asynchronous tasks on the library's thread pool against std::async on the
// same machine: the latency from Run to the task's first instruction, and the
// throughput of 10,000 empty tasks (made, run, waited for and released).
//
// The ratio to report is pool / std::async of each pair (below 1: the pool
// is faster).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "frame/ClsGlobal.h"
#include "frame/ClsTask.h"
#include "frame/lvThreadPool.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int64_t> g_startedAt{0};
std::atomic<int> g_done{0};

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

bool fn_bench_stamp(ClsBase*, ClsTask*) {
    g_startedAt.store(nowNs(), std::memory_order_release);
    return true;
}

bool fn_bench_empty(ClsBase*, ClsTask*) {
    g_done.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

ClsTask* makeTask(ClsBase* caller, ClsTask::TaskFunction fn) {
    ClsTask* task = ClsTask::createNewCls();
    if (task) task->setTaskFunction(caller, fn);
    return task;
}

// The pool exists and has its first worker before anything is measured.
void warmPool(ClsBase* caller) {
    ClsTask* t = makeTask(caller, fn_bench_empty);
    t->Run();
    t->Wait(0);
    t->deleteSelf();
}

void BM_PoolRunToFirstInstruction(benchmark::State& state) {
    ClsGlobal* caller = ClsGlobal::createNewCls();
    warmPool(caller);
    for (auto _ : state) {
        ClsTask* task = makeTask(caller, fn_bench_stamp);
        g_startedAt.store(0);
        // Let the worker settle back into its wait, as between real calls.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const int64_t start = nowNs();
        task->Run();
        int64_t started;
        while ((started = g_startedAt.load(std::memory_order_acquire)) == 0) {}
        state.SetIterationTime(static_cast<double>(started - start) * 1e-9);
        task->Wait(0);
        task->deleteSelf();
    }
    caller->deleteSelf();
    _lvThreadPool::finalizeThreadPool(true);
}
BENCHMARK(BM_PoolRunToFirstInstruction)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_StdAsyncToFirstInstruction(benchmark::State& state) {
    for (auto _ : state) {
        g_startedAt.store(0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const int64_t start = nowNs();
        auto f = std::async(std::launch::async, [] { fn_bench_stamp(nullptr, nullptr); });
        int64_t started;
        while ((started = g_startedAt.load(std::memory_order_acquire)) == 0) {}
        state.SetIterationTime(static_cast<double>(started - start) * 1e-9);
        f.get();
    }
}
BENCHMARK(BM_StdAsyncToFirstInstruction)->UseManualTime()->Unit(benchmark::kMicrosecond);

constexpr int kBatch = 10000;

void BM_Pool10000EmptyTasks(benchmark::State& state) {
    ClsGlobal* caller = ClsGlobal::createNewCls();
    warmPool(caller);
    std::vector<ClsTask*> tasks(kBatch);
    for (auto _ : state) {
        g_done.store(0);
        for (auto& t : tasks) {
            t = makeTask(caller, fn_bench_empty);
            t->Run();
        }
        while (g_done.load(std::memory_order_acquire) < kBatch) std::this_thread::yield();
        for (auto* t : tasks) {
            while (!t->get_Finished()) std::this_thread::yield();
            t->deleteSelf();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    caller->deleteSelf();
    _lvThreadPool::finalizeThreadPool(true);
}
BENCHMARK(BM_Pool10000EmptyTasks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StdAsync10000EmptyTasks(benchmark::State& state) {
    std::vector<std::future<void>> futures(kBatch);
    for (auto _ : state) {
        g_done.store(0);
        for (auto& f : futures) f = std::async(std::launch::async, [] { fn_bench_empty(nullptr, nullptr); });
        for (auto& f : futures) f.get();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_StdAsync10000EmptyTasks)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

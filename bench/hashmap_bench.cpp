// The string-keyed map against std::unordered_map<std::string, ...> on the
// same keys: building a map of N keys, looking every key up, and looking up
// keys that are absent. Read the pairs side by side (LvHashMap_X /
// StdUnorderedMap_X); the default 521 buckets are kept, so at 100,000 keys
// each bucket list holds about 190 entries and only the index keeps
// lookups constant.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/StringBuffer.h"
#include "core/lvHashMap.h"

namespace {

// Keys shaped like the library's: host names, header names, ids.
std::vector<std::string> makeKeys(size_t n, const char* prefix) {
    std::vector<std::string> k;
    for (size_t i = 0; i < n; ++i) k.push_back(prefix + std::to_string(i * 2654435761u % 1000003) + ".example.com");
    return k;
}

const std::vector<std::string>& keys(size_t n) {
    static std::vector<std::string> k;
    if (k.size() != n) k = makeKeys(n, "host-");
    return k;
}

// The keys to look up: the stored ones, or as many absent ones, in an order
// unrelated to the order of insertion (so neither map gains from memory
// allocated in sequence).
const std::vector<std::string>& probes(size_t n, bool present) {
    static std::vector<std::string> cache[2];
    std::vector<std::string>& k = cache[present ? 0 : 1];
    if (k.size() != n) {
        k = present ? keys(n) : makeKeys(n, "miss-");
        std::shuffle(k.begin(), k.end(), std::mt19937(7));
    }
    return k;
}

void LvHashMap_Build(benchmark::State& state) {
    const auto& k = keys(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        _lvHashMap map;
        for (const std::string& key : k) map.hashInsertString(key.c_str(), "v");
        benchmark::DoNotOptimize(map.getNumEntries());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(k.size()));
}

void StdUnorderedMap_Build(benchmark::State& state) {
    const auto& k = keys(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::unordered_map<std::string, std::unique_ptr<StringBuffer>> map;
        for (const std::string& key : k) map[key].reset(new StringBuffer("v"));
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(k.size()));
}

template <bool Present>
void LvHashMap_Lookup(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    _lvHashMap map;
    for (const std::string& key : keys(n)) map.hashInsertString(key.c_str(), "v");
    const auto& probe = probes(n, Present);
    for (auto _ : state) {
        size_t found = 0;
        for (const std::string& key : probe) found += map.hashLookup(key.c_str()) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

template <bool Present>
void StdUnorderedMap_Lookup(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    std::unordered_map<std::string, std::unique_ptr<StringBuffer>> map;
    for (const std::string& key : keys(n)) map[key].reset(new StringBuffer("v"));
    const auto& probe = probes(n, Present);
    for (auto _ : state) {
        size_t found = 0;
        for (const std::string& key : probe) found += map.find(key) != map.end();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}

}  // namespace

BENCHMARK(LvHashMap_Build)->Arg(1000)->Arg(100000);
BENCHMARK(StdUnorderedMap_Build)->Arg(1000)->Arg(100000);
BENCHMARK(LvHashMap_Lookup<true>)->Arg(1000)->Arg(100000);
BENCHMARK(StdUnorderedMap_Lookup<true>)->Arg(1000)->Arg(100000);
BENCHMARK(LvHashMap_Lookup<false>)->Arg(1000)->Arg(100000);
BENCHMARK(StdUnorderedMap_Lookup<false>)->Arg(1000)->Arg(100000);

BENCHMARK_MAIN();

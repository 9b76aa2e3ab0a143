// JSON parse and emit against the DOM libraries a user would otherwise pick
// (RapidJSON and nlohmann-json), on the same generated documents in the same
// run: about 1 MB and 50 MB of mixed objects, arrays, numbers and escaped
// strings. Each parse builds and destroys a whole tree.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "json/ClsJsonObject.h"
#include "platform/LogBase.h"

namespace {

struct Rng {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 16);
    }
};

void appendString(std::string& out, Rng& r) {
    static const char* pieces[] = {"alpha", "beta \\\"quoted\\\"", "line\\nbreak", "tab\\there",
                                   "caf\\u00e9", "\xE4\xB8\xAD\xE6\x96\x87", "path\\/to\\\\x",
                                   "emoji \\ud83d\\ude00", "plain text of some length"};
    out += '"';
    const unsigned n = 1 + r.next() % 3;
    for (unsigned i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += pieces[r.next() % (sizeof pieces / sizeof *pieces)];
    }
    out += '"';
}

void appendRecord(std::string& out, Rng& r, unsigned id) {
    out += "{\"id\":" + std::to_string(id) + ",\"name\":";
    appendString(out, r);
    out += ",\"score\":" + std::to_string(r.next() % 100000) + "." + std::to_string(r.next() % 1000) +
           "e-3,\"active\":" + (r.next() & 1 ? "true" : "false") + ",\"tags\":[";
    const unsigned tags = r.next() % 5;
    for (unsigned i = 0; i < tags; ++i) {
        if (i) out += ',';
        appendString(out, r);
    }
    out += "],\"nested\":{\"x\":[";
    const unsigned xs = r.next() % 8;
    for (unsigned i = 0; i < xs; ++i) out += (i ? "," : "") + std::to_string(static_cast<int>(r.next()) - 1000000);
    out += "],\"y\":null,\"deep\":{\"a\":{\"b\":[{\"c\":" + std::to_string(r.next() % 10) + "}]}}}}";
}

const std::string& document(size_t targetBytes) {
    static std::string small, large;
    std::string& doc = targetBytes < 10000000 ? small : large;
    if (doc.empty()) {
        Rng r;
        doc = "{\"items\":[";
        for (unsigned id = 0; doc.size() < targetBytes; ++id) {
            if (id) doc += ',';
            appendRecord(doc, r, id);
        }
        doc += "],\"count\":1}";
    }
    return doc;
}

const size_t kSizes[] = {1u << 20, 50u << 20};

void BM_Parse_Lumvek(benchmark::State& state) {
    const std::string& doc = document(kSizes[state.range(0)]);
    LogNull log;
    for (auto _ : state) {
        // The parse takes the caller's buffer over; making it is not timed,
        // as the other parsers read a text they are given.
        state.PauseTiming();
        DataBuffer bytes;
        bytes.append(doc.data(), static_cast<unsigned>(doc.size()));
        state.ResumeTiming();
        ClsJsonObject* json = ClsJsonObject::createNewCls();
        benchmark::DoNotOptimize(json->loadJson(bytes, log));
        json->deleteSelf();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_Parse_RapidJson(benchmark::State& state) {
    const std::string& doc = document(kSizes[state.range(0)]);
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(doc.c_str(), doc.size());
        benchmark::DoNotOptimize(d.HasParseError());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_Parse_Nlohmann(benchmark::State& state) {
    const std::string& doc = document(kSizes[state.range(0)]);
    for (auto _ : state) {
        nlohmann::json j = nlohmann::json::parse(doc);
        benchmark::DoNotOptimize(j.is_object());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_Emit_Lumvek(benchmark::State& state) {
    const std::string& doc = document(kSizes[state.range(0)]);
    LogNull log;
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    DataBuffer bytes;
    bytes.append(doc.data(), static_cast<unsigned>(doc.size()));
    json->loadJson(bytes, log);
    for (auto _ : state) {
        StringBuffer out;
        json->emitToSb(out, log);
        benchmark::DoNotOptimize(out.getSize());
    }
    json->deleteSelf();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_Emit_RapidJson(benchmark::State& state) {
    const std::string& doc = document(kSizes[state.range(0)]);
    rapidjson::Document d;
    d.Parse(doc.c_str(), doc.size());
    for (auto _ : state) {
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        d.Accept(writer);
        benchmark::DoNotOptimize(out.GetSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_Emit_Nlohmann(benchmark::State& state) {
    const std::string& doc = document(kSizes[state.range(0)]);
    nlohmann::json j = nlohmann::json::parse(doc);
    for (auto _ : state) {
        std::string out = j.dump();
        benchmark::DoNotOptimize(out.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

}  // namespace

// Argument 0 is the 1 MB document, 1 the 50 MB one.
BENCHMARK(BM_Parse_Lumvek)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_RapidJson)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Nlohmann)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Emit_Lumvek)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Emit_RapidJson)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Emit_Nlohmann)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

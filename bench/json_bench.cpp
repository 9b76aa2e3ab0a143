// JSON parse and emit against the DOM libraries a user would otherwise pick
// (RapidJSON and nlohmann-json), on generated documents of four shapes:
// records (mixed objects, arrays, numbers and escaped strings, 1 MB and
// 50 MB), numbers (long arrays of coordinates), text (non-ASCII strings
// with escapes) and an indented catalogue (id-keyed objects, nulls). The paired benchmarks time ours and the peer in the same
// iteration ("ours_ms", "peer_ms", "ratio" = ours / peer), so both see the
// same machine load; the memory benchmark reports the heap each tree holds.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/DataBuffer.h"
#include "PairedRun.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "json/ClsJsonObject.h"
#include "json/_lvJsonArena.h"
#include "lumvek/C_LvJsonObjectU.h"
#include "core/LogBase.h"

namespace {

void appendString(std::string& out, paired::Rng& r) {
    static const char* pieces[] = {"alpha",          "beta \\\"quoted\\\"",  "line\\nbreak",
                                   "tab\\there",     "caf\\u00e9",           "\xE4\xB8\xAD\xE6\x96\x87",
                                   "path\\/to\\\\x", "emoji \\ud83d\\ude00", "plain text of some length"};
    out += '"';
    const unsigned n = 1 + r.next() % 3;
    for (unsigned i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += pieces[r.next() % (sizeof pieces / sizeof *pieces)];
    }
    out += '"';
}

void appendRecord(std::string& out, paired::Rng& r, unsigned id) {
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

void appendNumbers(std::string& out, paired::Rng& r, unsigned id) {
    out += "{\"type\":\"Feature\",\"id\":" + std::to_string(id) + ",\"coordinates\":[";
    for (unsigned i = 0; i < 32; ++i) {
        if (i) out += ',';
        out += "[-" + std::to_string(60 + r.next() % 60) + "." + std::to_string(100000000 + r.next() % 900000000) +
               "," + std::to_string(r.next() % 80) + "." + std::to_string(100000000 + r.next() % 900000000) + "]";
    }
    out += "]}";
}

void appendText(std::string& out, paired::Rng& r, unsigned id) {
    static const char* words[] = {"\\u3053\\u3093\\u306b\\u3061\\u306f",
                                  "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                  "caf\xC3\xA9",
                                  "na\\u00efve",
                                  "\\ud83d\\ude00",
                                  "tweet",
                                  "#tag",
                                  "@someone",
                                  "http:\\/\\/example.com\\/a",
                                  "\\\"quoted\\\"",
                                  "line\\nbreak"};
    out += "{\"id_str\":\"" + std::to_string(1000000000000ull + id) + "\",\"text\":\"";
    const unsigned n = 8 + r.next() % 16;
    for (unsigned i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += words[r.next() % (sizeof words / sizeof *words)];
    }
    out += "\",\"user\":{\"screen_name\":\"user" + std::to_string(r.next() % 5000) +
           "\",\"lang\":\"ja\",\"followers_count\":" + std::to_string(r.next() % 100000) +
           "},\"retweeted\":false,\"entities\":{\"hashtags\":[],\"urls\":[]}}";
}

// An indented event catalogue: objects keyed by numeric ids, short integer
// arrays, many nulls and much white space.
void appendCatalogEvent(std::string& out, paired::Rng& r, unsigned id) {
    const std::string eventId = std::to_string(138586341u + id * 7u);
    out += "\n    \"" + eventId + "\": {\n      \"description\": null,\n      \"id\": " + eventId +
           ",\n      \"logo\": " + (r.next() % 3 ? "null" : "\"/images/UE0AAAAACEKo6QAAAAZDSVRN\"") +
           ",\n      \"name\": \"Concert " + std::to_string(r.next() % 1000) +
           " Orchestre Philharmonique\",\n      \"subTopicIds\": [\n";
    const unsigned topics = 1 + r.next() % 5;
    for (unsigned i = 0; i < topics; ++i)
        out += std::string(i ? ",\n" : "") + "        " + std::to_string(337184262u + r.next() % 1000);
    out += "\n      ],\n      \"subjectCode\": null,\n      \"subtitle\": null,\n      \"prices\": [\n";
    const unsigned prices = 1 + r.next() % 4;
    for (unsigned i = 0; i < prices; ++i)
        out += std::string(i ? ",\n" : "") +
               "        {\n          \"amount\": " + std::to_string(10000 + r.next() % 90000) +
               ",\n          \"audienceSubCategoryId\": 337100890" +
               ",\n          \"seatCategoryId\": " + std::to_string(338937000u + r.next() % 1000) + "\n        }";
    out += "\n      ],\n      \"start\": 1372701600000,\n      \"venueCode\": \"PLEYEL_PLEYEL\"\n    }";
}

enum Shape { kRecords, kNumbers, kText, kCatalog };

// Documents by shape and size, made once.
const std::string& document(Shape shape, size_t targetBytes) {
    static std::string docs[4][2];
    std::string& doc = docs[shape][targetBytes < 10000000 ? 0 : 1];
    if (doc.empty()) {
        paired::Rng r;
        const bool catalog = shape == kCatalog;
        doc = catalog ? "{\n  \"events\": {" : "{\"items\":[";
        for (unsigned id = 0; doc.size() < targetBytes; ++id) {
            if (id) doc += ',';
            if (shape == kRecords)
                appendRecord(doc, r, id);
            else if (shape == kNumbers)
                appendNumbers(doc, r, id);
            else if (shape == kText)
                appendText(doc, r, id);
            else
                appendCatalogEvent(doc, r, id);
        }
        doc += catalog ? "\n  },\n  \"count\": 1\n}" : "],\"count\":1}";
    }
    return doc;
}

const size_t kSizes[] = {1u << 20, 50u << 20};

// The document of a benchmark's arguments: shape, then size index.
const std::string& documentOf(const benchmark::State& state) {
    return document(static_cast<Shape>(state.range(0)), kSizes[state.range(1)]);
}

// Ours and RapidJSON, each building and dropping a whole tree. Ours takes
// the buffer over; making it is not timed, as RapidJSON reads a text it is
// given.
void BM_ParsePaired(benchmark::State& state) {
    const std::string& doc = documentOf(state);
    LogNull log;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        DataBuffer bytes;
        bytes.append(doc.data(), static_cast<unsigned>(doc.size()));
        const auto t0 = paired::Clock::now();
        ClsJsonObject* json = ClsJsonObject::createNewCls();
        benchmark::DoNotOptimize(json->loadJson(bytes, log));
        json->deleteSelf();
        const auto t1 = paired::Clock::now();
        {
            rapidjson::Document d;
            d.Parse(doc.c_str(), doc.size());
            benchmark::DoNotOptimize(d.HasParseError());
        }
        const auto t2 = paired::Clock::now();
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
    }
    paired::report(state, ours, peer, doc.size());
}

// The C interface's UTF-16 load against our own byte load of the same text
// (the buffer it takes over made untimed).
void BM_LoadUtf16VsBytes(benchmark::State& state) {
    const std::string& doc = documentOf(state);
    std::u16string text;
    {
        XString x;
        x.appendUtf8(doc.c_str());
        const uint16_t* p = reinterpret_cast<const uint16_t*>(x.getUtf16_xe());
        text.assign(reinterpret_cast<const char16_t*>(p), x.getNumChars());
    }
    LogNull log;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const auto t0 = paired::Clock::now();
        LvJsonObjectU* h = LvJsonObjectU_CreateW();
        benchmark::DoNotOptimize(LvJsonObjectU_LoadW(h, reinterpret_cast<const uint16_t*>(text.c_str())));
        LvJsonObjectU_DisposeW(h);
        const auto t1 = paired::Clock::now();
        DataBuffer bytes;
        bytes.append(doc.data(), static_cast<unsigned>(doc.size()));
        const auto t1b = paired::Clock::now();
        ClsJsonObject* json = ClsJsonObject::createNewCls();
        benchmark::DoNotOptimize(json->loadJson(bytes, log));
        json->deleteSelf();
        const auto t2 = paired::Clock::now();
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1b, t2);
    }
    paired::report(state, ours, peer, doc.size());
}

void BM_EmitPaired(benchmark::State& state) {
    const std::string& doc = documentOf(state);
    LogNull log;
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    DataBuffer bytes;
    bytes.append(doc.data(), static_cast<unsigned>(doc.size()));
    json->loadJson(bytes, log);
    rapidjson::Document d;
    d.Parse(doc.c_str(), doc.size());
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const auto t0 = paired::Clock::now();
        {
            StringBuffer out;
            json->emitToSb(out, log);
            benchmark::DoNotOptimize(out.getSize());
        }
        const auto t1 = paired::Clock::now();
        {
            rapidjson::StringBuffer out;
            rapidjson::Writer<rapidjson::StringBuffer> writer(out);
            d.Accept(writer);
            benchmark::DoNotOptimize(out.GetSize());
        }
        const auto t2 = paired::Clock::now();
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
    }
    json->deleteSelf();
    paired::report(state, ours, peer, doc.size());
}

size_t heapWithoutSpares() {
    // Chunks kept for the next tree would hide what a tree takes.
    _lvJsonArena::cleanupMemory();
    // With the blocks the C library maps apart (a large retained text is
    // one), which its heap figure leaves out whenever its threshold puts
    // them there.
    return paired::heapInUse() + mallinfo2().hblkhd;
}

// The heap each parsed tree holds beyond the text it was given (ours keeps
// that text, and it is counted), and the ratio of the peaks of a load, where
// both hold the text and the tree.
void BM_TreeMemory(benchmark::State& state) {
    const std::string& doc = documentOf(state);
    LogNull log;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const size_t base = heapWithoutSpares();
        {
            DataBuffer bytes;
            bytes.append(doc.data(), static_cast<unsigned>(doc.size()));
            ClsJsonObject* json = ClsJsonObject::createNewCls();
            json->loadJson(bytes, log);
            ours = static_cast<double>(heapWithoutSpares() - base);
            json->deleteSelf();
        }
        const size_t base2 = heapWithoutSpares();
        {
            rapidjson::Document d;
            d.Parse(doc.c_str(), doc.size());
            peer = static_cast<double>(heapWithoutSpares() - base2);
        }
    }
    state.counters["ours_mb"] = ours / 1048576.0;
    state.counters["rapidjson_mb"] = peer / 1048576.0;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.counters["peak_ratio"] = ours / (peer + static_cast<double>(doc.size()));
}

void BM_Parse_Nlohmann(benchmark::State& state) {
    const std::string& doc = documentOf(state);
    for (auto _ : state) {
        nlohmann::json j = nlohmann::json::parse(doc);
        benchmark::DoNotOptimize(j.is_object());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void BM_Emit_Nlohmann(benchmark::State& state) {
    const std::string& doc = documentOf(state);
    nlohmann::json j = nlohmann::json::parse(doc);
    for (auto _ : state) {
        std::string out = j.dump();
        benchmark::DoNotOptimize(out.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

}  // namespace

// Arguments: the shape (0 records; 1 numbers, coordinate arrays as in map
// data; 2 text, status messages as a social feed serves them; 3 an indented
// catalogue), then the size (0 for 1 MB, 1 for 50 MB).
void shapes(benchmark::internal::Benchmark* b) {
    b->Args({kRecords, 0})->Args({kRecords, 1})->Args({kNumbers, 0})->Args({kText, 0})->Args({kCatalog, 0});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ParsePaired)->Apply(shapes);
BENCHMARK(BM_LoadUtf16VsBytes)->Apply(shapes);
BENCHMARK(BM_EmitPaired)->Apply(shapes);
BENCHMARK(BM_TreeMemory)->Apply(shapes)->Iterations(1);
BENCHMARK(BM_Parse_Nlohmann)->Args({kRecords, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Emit_Nlohmann)->Args({kRecords, 0})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

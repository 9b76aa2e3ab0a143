// XML load against pugixml on generated documents of about 1 MB and 20 MB
// (records with attributes, nested elements, text with entity references
// and some non-ASCII text). Each paired iteration times ours and pugixml's
// whole-document load ("ours_ms", "peer_ms", "ratio" = ours / peer); the
// UTF-16 benchmark pairs the C interface's UTF-16 load with our byte load;
// the memory benchmark reports the heap each tree holds; the growth one
// gives time and page faults per MiB from 1 to 64 MiB.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>

#include <pugixml.hpp>

#include "PairedRun.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "lumvek/C_LvXmlU.h"
#include "core/LogBase.h"
#include "xml/ClsXml.h"
#include "xml/XmlArena.h"

namespace {

void appendRecord(std::string& out, paired::Rng& r, unsigned id) {
    static const char* words[] = {"alpha",
                                  "beta",
                                  "caf\xC3\xA9",
                                  "&amp; more",
                                  "\xE4\xB8\xAD\xE6\x96\x87",
                                  "plain text of some length",
                                  "a &lt; b",
                                  "quoted &quot;x&quot;"};
    out += "<record id=\"" + std::to_string(id) + "\" kind=\"k" + std::to_string(r.next() % 7) + "\">";
    out += "<name>" + std::string(words[r.next() % 8]) + " " + words[r.next() % 8] + "</name>";
    out += "<score unit=\"pt\">" + std::to_string(r.next() % 100000) + "</score><tags>";
    for (unsigned i = 0, n = r.next() % 4; i < n; ++i) out += "<tag>" + std::string(words[r.next() % 8]) + "</tag>";
    out += "</tags><nested><x a=\"1\" b=\"2\"/><y>" + std::to_string(r.next()) + "</y></nested></record>\n";
}

std::string makeDocument(size_t size) {
    paired::Rng r;
    std::string doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n";
    for (unsigned id = 0; doc.size() < size; ++id) appendRecord(doc, r, id);
    doc += "</root>\n";
    return doc;
}

const std::string& document(unsigned sizeIndex) {
    static std::string docs[2];
    static const size_t sizes[] = {1u << 20, 20u << 20};
    std::string& doc = docs[sizeIndex];
    if (doc.empty()) doc = makeDocument(sizes[sizeIndex]);
    return doc;
}

bool loadOurs(const StringBuffer& text) {
    LogNull log;
    ClsXml* xml = ClsXml::createNewCls();
    const bool ok = xml->loadXml(text, true, log);
    xml->deleteSelf();
    return ok;
}

// The page faults the process has taken: fresh pages cost a load far more
// than its parsing does once a tree outgrows what the allocators keep.
double pageFaults() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_minflt + use.ru_majflt);
}

// Each iteration loads doc with ours, then pugixml; the summed times (ms)
// and page faults are returned, the times reported as well.
void loadPaired(benchmark::State& state, const std::string& doc, double& ours, double& peer, double& oursFaults,
                double& peerFaults) {
    StringBuffer text;
    text.appendN(doc.data(), static_cast<unsigned>(doc.size()));
    for (auto _ : state) {
        const double f0 = pageFaults();
        const auto t0 = paired::Clock::now();
        benchmark::DoNotOptimize(loadOurs(text));
        const auto t1 = paired::Clock::now();
        const double f1 = pageFaults();
        {
            pugi::xml_document d;
            benchmark::DoNotOptimize(d.load_buffer(doc.data(), doc.size()));
        }
        const auto t2 = paired::Clock::now();
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
        oursFaults += f1 - f0;
        peerFaults += pageFaults() - f1;
    }
    paired::report(state, ours, peer, doc.size());
}

void BM_LoadPaired(benchmark::State& state) {
    const std::string& doc = document(static_cast<unsigned>(state.range(0)));
    double ours = 0, peer = 0, oursFaults = 0, peerFaults = 0;
    loadPaired(state, doc, ours, peer, oursFaults, peerFaults);
}

void BM_LoadUtf16VsBytes(benchmark::State& state) {
    const std::string& doc = document(static_cast<unsigned>(state.range(0)));
    std::u16string wide;
    {
        XString x;
        x.appendUtf8(doc.c_str());
        wide.assign(reinterpret_cast<const char16_t*>(x.getUtf16_xe()), static_cast<size_t>(x.getNumChars()));
    }
    StringBuffer text;
    text.appendN(doc.data(), static_cast<unsigned>(doc.size()));
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const auto t0 = paired::Clock::now();
        LvXmlU* h = LvXmlU_CreateW();
        benchmark::DoNotOptimize(LvXmlU_LoadXmlW(h, reinterpret_cast<const uint16_t*>(wide.c_str())));
        LvXmlU_DisposeW(h);
        const auto t1 = paired::Clock::now();
        benchmark::DoNotOptimize(loadOurs(text));
        const auto t2 = paired::Clock::now();
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
    }
    paired::report(state, ours, peer, doc.size());
}

// The heap each loaded tree holds (pugixml keeps a copy of the text it
// parses in place; ours keeps only the tree, partly in pages of its own
// that the heap figures do not include).
void BM_TreeMemory(benchmark::State& state) {
    const std::string& doc = document(static_cast<unsigned>(state.range(0)));
    StringBuffer text;
    text.appendN(doc.data(), static_cast<unsigned>(doc.size()));
    LogNull log;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const size_t base = paired::heapInUse() + XmlArena::mappedBytesInUse();
        {
            ClsXml* xml = ClsXml::createNewCls();
            xml->loadXml(text, true, log);
            ours = static_cast<double>(paired::heapInUse() + XmlArena::mappedBytesInUse() - base);
            xml->deleteSelf();
        }
        const size_t base2 = paired::heapInUse();
        {
            pugi::xml_document d;
            d.load_buffer(doc.data(), doc.size());
            peer = static_cast<double>(paired::heapInUse() - base2);
        }
    }
    state.counters["ours_mb"] = ours / 1048576.0;
    state.counters["pugixml_mb"] = peer / 1048576.0;
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

// Load time and page faults per MiB as the document grows (argument: MiB),
// ours and pugixml's: both flat when the load is linear. Every size is
// timed after a second of warm-up loads, so that each measures a process
// that has loaded such documents before; without it the one timed load at
// 64 MiB would be the process's first and pay for pages the system hands
// it for the first time, which smaller sizes never do.
void BM_LoadGrowth(benchmark::State& state) {
    const std::string doc = makeDocument(size_t(state.range(0)) << 20);
    double ours = 0, peer = 0, oursFaults = 0, peerFaults = 0;
    loadPaired(state, doc, ours, peer, oursFaults, peerFaults);
    const double mib = double(state.range(0)) * double(state.iterations());
    state.counters["ours_ms_per_mib"] = ours / mib;
    state.counters["peer_ms_per_mib"] = peer / mib;
    state.counters["ours_faults_per_mib"] = oursFaults / mib;
    state.counters["peer_faults_per_mib"] = peerFaults / mib;
}

}  // namespace

// Argument: 0 for the 1 MB document, 1 for the 20 MB one.
BENCHMARK(BM_LoadPaired)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadUtf16VsBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeMemory)->Arg(0)->Arg(1)->Iterations(1);
BENCHMARK(BM_LoadGrowth)->RangeMultiplier(4)->Range(1, 64)->MinWarmUpTime(1)->MinTime(2)->Unit(benchmark::kMillisecond);

// Both sides' memory warm, as in a program that has loaded documents
// before: the C library keeps what a tree frees (by default it gives large
// blocks and the top of its heap back, so that every pugixml load faults
// its pages in afresh while our arena keeps its blocks).
int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

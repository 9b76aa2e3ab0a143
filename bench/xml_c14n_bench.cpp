// Exclusive canonicalization of a large signed-style document beside
// `xmllint --exc-c14n` and lxml's exclusive C14N on the same file, back to
// back in each iteration. Every side is timed from the file on disk to the
// canonical bytes (xmllint writes them to /dev/null; lxml is timed inside
// python, without interpreter start). "x_xmllint" and "x_lxml" are our time
// over theirs. LV_C14N_BENCH_MB sets the document size (default 100).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "xmldsig/XmlCanon.h"

namespace {

// Builds one XML file in a temporary directory and times three canonicalizers over it. The first
// call of document() writes the file and the lxml script; the benchmark makes that call ahead of
// its loop, so generation is never timed. Each iteration then runs ours(), xmllint() and lxml(),
// which return seconds that are summed per side. A failure in one of them aborts the process, so
// no ratio is ever reported from a failed run.
double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Document {
    std::string dir, path;
    uint64_t bytes = 0;
    Document() {
        const char* mb = getenv("LV_C14N_BENCH_MB");
        const uint64_t total = (mb ? std::strtoull(mb, nullptr, 10) : 100) << 20;
        char tmpl[] = "/tmp/lvc14nbenchXXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/doc.xml";
        std::ofstream f(path, std::ios::binary);
        f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<inv:Invoice xmlns:inv=\"urn:example:invoice\" xmlns:cbc=\"urn:example:basic\" "
             "xmlns:cac=\"urn:example:aggregate\" xmlns:ext=\"urn:example:ext\" xmlns=\"urn:example:default\">\n";
        // A fixed seed makes the random values repeatable: the first step gives 7 * 1103515245 +
        // 12345 = 3429651764 modulo 2^32, so the first id is 651764.
        uint32_t x = 7;
        auto next = [&x] { return x = x * 1103515245u + 12345u; };
        std::string item;
        for (uint64_t n = 0; n < total; n += item.size()) {
            // Each item carries things canonicalization has to rewrite: single-quoted values, a
            // space before the closing bracket, a CRLF, a comment, a CDATA section and an
            // empty-element tag.
            const uint32_t id = next() % 1000000;
            item = "  <cac:Line cbc:id=\"L" + std::to_string(id) +
                   "\" status='open' >\r\n    <cbc:Note lang=\"en\">Item " + std::to_string(next()) +
                   " &amp; parts &lt;new&gt; caf\xC3\xA9</cbc:Note>\n    <Amount currency=\"EUR\" "
                   "cbc:scale=\"2\">" +
                   std::to_string(next() % 100000) + ".00</Amount>\n    <!-- line " + std::to_string(id) +
                   " -->\n    <ext:Data><![CDATA[raw <data> " + std::to_string(next()) +
                   "]]></ext:Data><Empty/>\n  </cac:Line>\n";
            f << item;
        }
        f << "</inv:Invoice>\n";
        // Must be read before close(), since tellp() on a closed file returns -1. It also counts
        // the header and the closing tag, which the loop's n leaves out.
        bytes = (uint64_t)f.tellp();
        f.close();
        std::ofstream py(dir + "/lx.py");
        py << "import sys, time\nfrom lxml import etree\nt = time.monotonic()\n"
              "b = etree.tostring(etree.parse(sys.argv[1]), method='c14n', exclusive=True, with_comments=False)\n"
              "print(time.monotonic() - t)\n";
    }
    ~Document() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

const Document& document() {
    static Document d;
    return d;
}

double ours(size_t& outSize) {
    auto t0 = std::chrono::steady_clock::now();
    StringBuffer in, out;
    std::ifstream f(document().path, std::ios::binary);
    in.expectNumBytes((unsigned)document().bytes);
    // The final read comes up short and sets the fail state, so gcount() decides whether bytes
    // remain. A 100000-byte file arrives as 65536, then 34464, then 0, which ends the loop.
    char buf[1 << 16];
    while (f.read(buf, sizeof buf) || f.gcount() > 0) in.appendN(buf, (unsigned)f.gcount());
    XmlCanon canon;
    canon.m_mode = XML_CANON_EXCL_C14N;
    LogNull log;
    if (!canon.xmlCanonicalize(in, nullptr, 0, out, log)) std::abort();
    const double t = seconds(t0);
    outSize = out.getSize();
    return t;
}

double xmllint() {
    // Shell and process start fall inside this side's time, unlike lxml's.
    const std::string cmd = "xmllint --nonet --exc-c14n '" + document().path + "' > /dev/null";
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) std::abort();
    return seconds(t0);
}

double lxml() {
    const std::string cmd = "/usr/bin/python3 '" + document().dir + "/lx.py' '" + document().path + "'";
    FILE* p = popen(cmd.c_str(), "r");
    double t = 0;
    if (!p || fscanf(p, "%lf", &t) != 1) std::abort();
    pclose(p);
    return t;
}

void BM_ExclusiveC14n(benchmark::State& state) {
    const Document& d = document();
    double mine = 0, lint = 0, lx = 0;
    size_t outSize = 0;
    for (auto _ : state) {
        const double t = ours(outSize);
        mine += t;
        lint += xmllint();
        lx += lxml();
        // Needed by UseManualTime: only our share of the iteration becomes the row's time, while
        // the peers show up through the counters alone.
        state.SetIterationTime(t);
    }
    // Ratio of the summed times, so 3 s of ours against 6 s of theirs gives 0.5; below 1 means we
    // were faster.
    state.counters["x_xmllint"] = mine / lint;
    state.counters["x_lxml"] = mine / lx;
    state.counters["out_MB"] = (double)outSize / (1 << 20);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.bytes));
}

BENCHMARK(BM_ExclusiveC14n)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

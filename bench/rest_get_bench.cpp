// The REST component reading from nginx beside libcurl (one easy handle) in
// the same run: 10,000 small GETs on one kept-alive connection, and one
// 1 GiB body of pseudo-random bytes read into memory. "ratio" is our time
// over libcurl's (below 1: faster).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "NginxPeer.h"
#include "PairedRun.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "rest/ClsRest.h"

namespace {

constexpr int kRequests = 10000;
// 1,073,741,824 bytes, which still fits the 32-bit size that the body is checked against.
constexpr uint32_t kBigSize = 1u << 30;

struct X : XString {
    explicit X(const std::string& s) { setFromUtf8(s.c_str()); }
};

// count GETs of path on one connection, each body of the given size.
bool ourGets(int port, const char* path, int count, uint32_t size) {
    // The function holds a reference to the component and gives it up at the end, also when
    // connecting or a request failed.
    ClsRest* rest = ClsRest::createNewCls();
    X host("127.0.0.1"), verb("GET"), target(path);
    bool ok = rest->Connect(host, port, false, false, nullptr);
    DataBuffer body;
    for (int i = 0; i < count && ok; ++i) {
        // Each body is read to its end before the next request goes out, as a reused connection
        // needs. The chain stops at the first failing step, and a wrong status or length counts as
        // a failure.
        ok = rest->SendReqNoBody(verb, target, nullptr) && rest->ReadResponseHeader(nullptr) == 200 &&
             rest->ReadRespBodyBinary(nullptr, body) && body.getSize() == size;
    }
    rest->decRefCount();
    return ok;
}

size_t toMemory(char* data, size_t size, size_t count, void* memory) {
    static_cast<std::string*>(memory)->append(data, size * count);
    // libcurl takes any other return value as a write error and aborts the transfer.
    return size * count;
}

bool curlGets(const std::string& url, int count, uint32_t size) {
    // Reusing one easy handle lets libcurl keep its connection open between requests, to match the
    // single Connect on our side.
    CURL* c = curl_easy_init();
    if (!c) return false;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, toMemory);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        // A new string per request, so the size check sees one body only; the write target must
        // therefore be set again each time.
        std::string body;
        curl_easy_setopt(c, CURLOPT_WRITEDATA, static_cast<void*>(&body));
        long status = 0;
        ok = curl_easy_perform(c) == CURLE_OK && curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
             status == 200 && body.size() == size;
    }
    curl_easy_cleanup(c);
    return ok;
}

// Arg 0: the kept-alive small GETs; 1: the 1 GiB body.
void BM_RestGet(benchmark::State& state) {
    const bool big = state.range(0) != 0;
    NginxPeer server("");
    const char* path = big ? "/big.bin" : "/small.txt";
    // 15 is the length of the line written to small.txt below, newline included; change the two
    // together.
    const uint32_t size = big ? kBigSize : 15;
    const int count = big ? 1 : kRequests;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the first request.
    std::ofstream(server.dir() + "/root/small.txt") << "a small answer\n";
    // The 1 GiB file is written only for the big case, and only once the server is up.
    if (!server.up() || (big && !paired::writeRandomFile(server.dir() + "/root/big.bin", kBigSize))) {
        state.SkipWithError("nginx did not start or the file was not written");
        return;
    }
    // Takes the digits after the last colon, so a base URL ending in ":8080" gives 8080.
    const int port = std::stoi(server.url("").substr(server.url("").rfind(':') + 1));
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t0 = paired::Clock::now();
        const bool a = ourGets(port, path, count, size);
        auto t1 = paired::Clock::now();
        const bool b = curlGets(server.url(path), count, size);
        auto t2 = paired::Clock::now();
        if (!a || !b) {
            state.SkipWithError(!a ? "our requests failed" : "libcurl failed");
            return;
        }
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
    }
    // Widened before multiplying, so the product is formed in size_t: 15 * 10,000 = 150,000 bytes
    // for the small case.
    paired::report(state, ours, peer, static_cast<size_t>(size) * count);
    state.SetLabel(big ? "one 1 GiB body into memory" : "10,000 kept-alive GETs");
}

// Wall-clock time is used because part of the work happens in nginx, outside this process.
BENCHMARK(BM_RestGet)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

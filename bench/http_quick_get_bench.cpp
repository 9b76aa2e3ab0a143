// 10,000 small GETs on one kept-alive connection to nginx, with cookies and
// default header fields on: the HTTP component's QuickGet beside libcurl
// reusing one easy handle with its cookie engine, in the same run. nginx
// sets a cookie on every answer, so both clients store and send it back.
// The "ratio" counter is our time over libcurl's (below 1: faster).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fstream>
#include <string>

#include "NginxPeer.h"
#include "PairedRun.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "http/ClsHttp.h"

namespace {

constexpr int kRequests = 10000;

const char* const kFields[][2] = {{"X-Client", "bench"}, {"Accept-Language", "en"}, {"Referer", "http://ref.test/"}};

bool ourGets(const std::string& url) {
    ClsHttp* h = ClsHttp::createNewCls();
    XString memory;
    memory.setFromUtf8("memory");
    h->put_CookieDir(memory);
    h->put_AllowGzip(false);
    for (const auto& f : kFields) {
        XString n, v;
        n.setFromUtf8(f[0]);
        v.setFromUtf8(f[1]);
        h->SetRequestHeader(n, v);
    }
    XString u;
    u.setFromUtf8(url.c_str());
    DataBuffer body;
    bool ok = true;
    for (int i = 0; i < kRequests && ok; ++i) ok = h->QuickGet(u, nullptr, body) && body.getSize() == 15;
    h->deleteSelf();
    return ok;
}

size_t discard(char*, size_t size, size_t n, void* total) {
    *static_cast<size_t*>(total) += size * n;
    return size * n;
}

bool curlGets(const std::string& url) {
    CURL* c = curl_easy_init();
    curl_slist* fields = nullptr;
    for (const auto& f : kFields) fields = curl_slist_append(fields, (std::string(f[0]) + ": " + f[1]).c_str());
    fields = curl_slist_append(fields, "Accept-Encoding: identity");
    size_t total = 0;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, fields);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &total);
    bool ok = true;
    for (int i = 0; i < kRequests && ok; ++i) ok = curl_easy_perform(c) == CURLE_OK;
    curl_slist_free_all(fields);
    curl_easy_cleanup(c);
    return ok && total == 15u * kRequests;
}

void BM_QuickGetKeepAlive(benchmark::State& state) {
    NginxPeer server("    add_header Set-Cookie \"session=abc123; Path=/\";\n");
    std::ofstream(server.dir() + "/root/small.txt") << "a small answer\n";
    const std::string url = server.url("/small.txt");
    if (!server.up()) {
        state.SkipWithError("nginx did not start");
        return;
    }
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t0 = paired::Clock::now();
        const bool a = ourGets(url);
        auto t1 = paired::Clock::now();
        const bool b = curlGets(url);
        auto t2 = paired::Clock::now();
        if (!a || !b) {
            state.SkipWithError(a ? "libcurl failed" : "QuickGet failed");
            return;
        }
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
    }
    paired::report(state, ours, peer, 15u * kRequests);
}

BENCHMARK(BM_QuickGetKeepAlive)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

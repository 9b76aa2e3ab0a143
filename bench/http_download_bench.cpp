// 1 GiB of pseudo-random bytes from nginx, over HTTP and over HTTPS: the HTTP
// component's Download writing a file and its QuickGet filling memory,
// beside the curl tool (writing the same file, or to /dev/null when ours
// fills memory) and libcurl (one easy handle, writing the same file or
// appending to memory) in the same run. The served file sits in the page
// cache after its first reading. "ratio" is our time over curl's,
// "ratio_libcurl" over libcurl's (below 1: faster).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "NginxPeer.h"
#include "PairedRun.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "http/ClsHttp.h"

namespace {

constexpr uint32_t kSize = 1u << 30;

struct X : XString {
    explicit X(const std::string& s) { setFromUtf8(s.c_str()); }
};

bool fileHasSize(const std::string& path) {
    struct stat st;
    const bool ok = stat(path.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) == kSize;
    std::remove(path.c_str());
    return ok;
}

bool oursDownload(const std::string& url, const std::string& path, bool toMemory) {
    ClsHttp* h = ClsHttp::createNewCls();
    // The server's certificate is self-signed: no client checks it.
    h->put_RequireSslCertVerify(false);
    X u(url), local(path);
    bool ok;
    if (toMemory) {
        DataBuffer body;
        ok = h->QuickGet(u, nullptr, body) && body.getSize() == kSize;
    } else {
        ok = h->Download(u, local, nullptr) && fileHasSize(path);
    }
    h->deleteSelf();
    return ok;
}

bool curlDownload(const std::string& url, const std::string& path, bool intoMemory) {
    const std::string out = intoMemory ? std::string("/dev/null") : path;
    return std::system(("curl -s -f -k -o " + out + " " + url).c_str()) == 0 && (intoMemory || fileHasSize(path));
}

size_t toFile(char* data, size_t size, size_t count, void* file) {
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

size_t toMemory(char* data, size_t size, size_t count, void* memory) {
    static_cast<std::string*>(memory)->append(data, size * count);
    return size * count;
}

bool libcurlDownload(const std::string& url, const std::string& path, bool intoMemory) {
    CURL* c = curl_easy_init();
    if (!c) return false;
    std::string memory;
    FILE* f = intoMemory ? nullptr : std::fopen(path.c_str(), "wb");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, intoMemory ? toMemory : toFile);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, intoMemory ? static_cast<void*>(&memory) : static_cast<void*>(f));
    long status = 0;
    bool ok = (intoMemory || f) && curl_easy_perform(c) == CURLE_OK;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    if (f) ok = std::fclose(f) == 0 && ok && fileHasSize(path);
    return ok && status == 200 && (!intoMemory || memory.size() == kSize);
}

void BM_Download(benchmark::State& state) {
    const bool intoMemory = state.range(0) != 0;
    const bool tls = state.range(1) != 0;
    NginxPeer server("", tls);
    const std::string url = server.url("/big.bin");
    const std::string path = server.dir() + "/got.bin";
    if (!server.up() || !paired::writeRandomFile(server.dir() + "/root/big.bin", kSize)) {
        state.SkipWithError("nginx did not start or the file was not written");
        return;
    }
    paired::runBesideCurl(
        state, kSize, [&] { return oursDownload(url, path, intoMemory); },
        [&] { return curlDownload(url, path, intoMemory); }, [&] { return libcurlDownload(url, path, intoMemory); });
    state.SetLabel(std::string(intoMemory ? "QuickGet into memory" : "Download to a file") + (tls ? ", HTTPS" : ""));
}

BENCHMARK(BM_Download)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

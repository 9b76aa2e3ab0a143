// A 1 GiB PUT to nginx, which reads each whole body before it answers
// 204: the HTTP component's PFile streaming a file from disk,
// and its PutBinary sending the same bytes from memory, beside the curl
// tool (curl -T from the file) and libcurl (reading the file, or the memory
// for PutBinary) in the same run. The file holds pseudo-random bytes and
// sits in the page cache after its first reading, so every client reads it
// at the same cost. "ratio" is our time over curl's, "ratio_libcurl" over
// libcurl's (below 1: faster).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "NginxPeer.h"
#include "PairedRun.h"
#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/XString.h"
#include "http/ClsHttp.h"
#include "http/ClsHttpResponse.h"

namespace {

constexpr uint32_t kSize = 1u << 30;

struct X : XString {
    explicit X(const std::string& s) { setFromUtf8(s.c_str()); }
};

// memory null: PFile from the path; otherwise PutBinary of the memory.
bool oursUpload(const std::string& url, const std::string& path, DataBuffer* memory) {
    ClsHttp* h = ClsHttp::createNewCls();
    X u(url), type("application/octet-stream");
    bool ok = false;
    if (memory) {
        XString out;
        ok = h->PutBinary(u, *memory, type, false, false, nullptr, out);
    } else {
        X verb("PUT"), local(path);
        ClsHttpResponse* r = h->PFile(verb, u, local, type, false, false, nullptr);
        ok = r && r->get_StatusCode() == 204;
        if (r) r->deleteSelf();
    }
    h->deleteSelf();
    return ok;
}

bool curlUpload(const std::string& url, const std::string& path) {
    return std::system(("curl -s -f -o /dev/null -H 'Expect:' -T " + path + " " + url).c_str()) == 0;
}

struct MemoryReader {
    const unsigned char* at;
    size_t left;
};

size_t readMemory(char* buffer, size_t size, size_t count, void* reader) {
    MemoryReader& m = *static_cast<MemoryReader*>(reader);
    const size_t n = std::min(size * count, m.left);
    std::memcpy(buffer, m.at, n);
    m.at += n;
    m.left -= n;
    return n;
}

size_t readFile(char* buffer, size_t size, size_t count, void* file) {
    return std::fread(buffer, size, count, static_cast<FILE*>(file));
}

bool libcurlUpload(const std::string& url, const std::string& path, DataBuffer* memory) {
    CURL* c = curl_easy_init();
    if (!c) return false;
    FILE* f = memory ? nullptr : std::fopen(path.c_str(), "rb");
    MemoryReader m = {memory ? memory->getData2() : nullptr, memory ? memory->getSize() : 0u};
    curl_slist* fields = curl_slist_append(nullptr, "Expect:");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kSize));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, memory ? readMemory : readFile);
    curl_easy_setopt(c, CURLOPT_READDATA, memory ? static_cast<void*>(&m) : static_cast<void*>(f));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, fields);
    long status = 0;
    bool ok = (memory || f) && curl_easy_perform(c) == CURLE_OK;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (f) std::fclose(f);
    curl_slist_free_all(fields);
    curl_easy_cleanup(c);
    return ok && status == 204;
}

void BM_Upload(benchmark::State& state) {
    const bool fromMemory = state.range(0) != 0;
    NginxPeer server(NginxPeer::kUploadSink);
    const std::string path = server.dir() + "/big.bin";
    const std::string url = server.url("/up");
    if (!server.up() || !paired::writeRandomFile(path, kSize)) {
        state.SkipWithError("nginx did not start or the file was not written");
        return;
    }
    DataBuffer memory;
    if (fromMemory && !DataBufferFile::loadFileUtf8(memory, path.c_str(), nullptr)) {
        state.SkipWithError("the file did not load");
        return;
    }
    DataBuffer* body = fromMemory ? &memory : nullptr;
    paired::runBesideCurl(
        state, kSize, [&] { return oursUpload(url, path, body); }, [&] { return curlUpload(url, path); },
        [&] { return libcurlUpload(url, path, body); });
    state.SetLabel(fromMemory ? "PutBinary from memory" : "PFile from disk");
}

BENCHMARK(BM_Upload)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

// A 1 GiB file sent as a multipart/form-data POST to nginx, which reads each
// whole body before it answers 204: the upload component beside the curl
// tool (curl -F) and libcurl's mime API in the same run, all from the same
// file in the page cache. "ratio" is our time over curl's, "ratio_libcurl"
// over libcurl's (below 1: faster).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "NginxPeer.h"
#include "PairedRun.h"
#include "core/XString.h"
#include "http/ClsUpload.h"

namespace {

constexpr uint64_t kSize = 1ull << 30;

struct X : XString {
    explicit X(const std::string& s) { setFromUtf8(s.c_str()); }
};

bool oursUpload(int port, const std::string& path) {
    ClsUpload* u = ClsUpload::createNewCls();
    X host("127.0.0.1"), target("/up"), field("file"), local(path), name("title"), value("bench");
    u->put_Hostname(host);
    u->put_Port(port);
    u->put_Path(target);
    u->AddParam(name, value);
    u->AddFileReference(field, local);
    const bool ok = u->BlockingUpload(nullptr) && u->get_ResponseStatus() == 204;
    u->deleteSelf();
    return ok;
}

bool curlUpload(const std::string& url, const std::string& path) {
    return std::system(("curl -s -f -o /dev/null -F title=bench -F file=@" + path + " " + url).c_str()) == 0;
}

bool libcurlUpload(const std::string& url, const std::string& path) {
    CURL* c = curl_easy_init();
    if (!c) return false;
    curl_mime* mime = curl_mime_init(c);
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, "title");
    curl_mime_data(part, "bench", CURL_ZERO_TERMINATED);
    part = curl_mime_addpart(mime);
    curl_mime_name(part, "file");
    curl_mime_filedata(part, path.c_str());
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
    long status = 0;
    const bool ok = curl_easy_perform(c) == CURLE_OK;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_mime_free(mime);
    curl_easy_cleanup(c);
    return ok && status == 204;
}

void BM_FormUpload(benchmark::State& state) {
    NginxPeer server(NginxPeer::kUploadSink);
    const std::string path = server.dir() + "/big.bin";
    const std::string url = server.url("/up");
    const int port = std::atoi(url.substr(url.rfind(':') + 1).c_str());
    if (!server.up() || !paired::writeRandomFile(path, kSize)) {
        state.SkipWithError("nginx did not start or the file was not written");
        return;
    }
    paired::runBesideCurl(
        state, kSize, [&] { return oursUpload(port, path); }, [&] { return curlUpload(url, path); },
        [&] { return libcurlUpload(url, path); });
}

BENCHMARK(BM_FormUpload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

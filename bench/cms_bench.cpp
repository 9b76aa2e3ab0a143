// Detached CMS signature verification over 100 MB read from a file in
// pieces, beside `openssl cms -verify -binary -content` on the same files,
// each run timed back to back so the ratio is paired. "x_openssl" is our
// time over openssl's; "maxRssMB" is this process's peak resident size,
// which stays far below the content size because nothing holds it whole.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/DataBuffer.h"
#include "pkcs/CmsOptions.h"
#include "pkcs/Pkcs7.h"
#include "core/LogBase.h"
#include "platform/lvFileDataSource.h"
#include "x509/CertPool.h"

namespace {

// Decimal megabytes, so the size is not a multiple of the 1 MiB blocks it is written in.
constexpr uint64_t kContentSize = 100ull * 1000 * 1000;

// Makes the content, a key and certificate, and the detached signature in a temporary directory,
// which the destructor removes when the static in files() is destroyed at exit.
struct Files {
    std::string dir, content, sig;
    Files() {
        char tmpl[] = "/tmp/lv_cms_bench_XXXXXX";
        dir = mkdtemp(tmpl);
        content = dir + "/content";
        sig = dir + "/sig";
        std::ofstream f(content, std::ios::binary);
        std::string block(1 << 20, '\0');
        // A xorshift generator needs a nonzero seed, as zero would only yield zeros. The fixed
        // seed gives the same content on every run.
        uint32_t x = 2463534242u;
        // Counts whole blocks and trims the last: 95 blocks make 99,614,720 bytes, and the 96th
        // writes the remaining 385,280.
        for (uint64_t written = 0; written < kContentSize; written += block.size()) {
            for (char& c : block) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                c = static_cast<char>(x);
            }
            f.write(block.data(),
                    static_cast<std::streamsize>(std::min<uint64_t>(block.size(), kContentSize - written)));
        }
        // Flushes the content to disk before openssl, a separate process, reads it.
        f.close();
        const std::string cmd =
            "cd " + dir +
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 2 -subj /CN=bench"
            " 2>/dev/null && openssl cms -sign -binary -in content -signer c.pem -inkey k.pem"
            " -outform DER -out sig";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "openssl failed\n");
    }
    ~Files() { std::system(("rm -rf " + dir).c_str()); }
};

const Files& files() {
    static Files f;
    return f;
}

double seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Times the whole job, from reading the signature to the verdict, because the openssl command does
// the same. The clock starts after files(), so creating the inputs is not counted.
double ours() {
    const Files& f = files();
    LogNull log;
    auto t0 = std::chrono::steady_clock::now();
    std::ifstream in(f.sig, std::ios::binary);
    const std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DataBuffer d;
    d.append(der.data(), static_cast<uint32_t>(der.size()));
    // The reference taken here is given back by decRefCount, which must stay after the last use of
    // the pool.
    SystemCerts* pool = SystemCerts::createNewRcObject();
    pool->incRefCount();
    Pkcs7 p7;
    bool fallback = false;
    _clsCades opts;
    _lvFileDataSource src;
    // Each step runs only if the one before succeeded. The content is opened as a source and not
    // loaded, which keeps memory low.
    const bool ok = p7.loadPkcs7Der(d, nullptr, 2, fallback, pool, log) &&
                    src.openDataSourceFileUtf8(f.content.c_str(), log) &&
                    p7.verifyDetachedSignature(src, opts, *pool, log);
    pool->decRefCount();
    if (!ok) std::fprintf(stderr, "verification failed\n");
    return seconds(t0);
}

// The time includes starting a shell and the process. The -noverify option skips the check of the
// self-signed certificate's chain, while the signature itself is still verified.
double reference() {
    const Files& f = files();
    auto t0 = std::chrono::steady_clock::now();
    const std::string cmd = "openssl cms -verify -binary -noverify -inform DER -in " + f.sig + " -content " +
                            f.content + " -out /dev/null 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "openssl verification failed\n");
    return seconds(t0);
}

void BM_CmsVerifyDetached100MB(benchmark::State& state) {
    files();
    double a = 0, b = 0;
    for (auto _ : state) {
        const double x = ours();
        const double y = reference();
        a += x;
        b += y;
        // Only our time becomes the reported time; openssl's goes into the ratio alone.
        state.SetIterationTime(x);
    }
    // RUSAGE_SELF leaves out the openssl children. Linux reports ru_maxrss in KiB, hence the
    // division by 1024.
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["x_openssl"] = a / b;
    state.counters["maxRssMB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kContentSize));
}

// UseManualTime makes the library use the value given to SetIterationTime, without which openssl's
// run would be counted as ours.
BENCHMARK(BM_CmsVerifyDetached100MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// Verifying a SignedData of 10,000 signers by one EC key (the certificate
// carried once) through the crypto component, beside `openssl cms -verify`
// on the same file. Each side runs in a process of its own; the counters
// are the peak resident sets in MB and their ratio (ours over openssl's),
// and the times with their ratio.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ChildPeak.h"
#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/XString.h"
#include "crypt/ClsZorar2.h"

namespace {

constexpr int kSigners = 10000;

struct Files {
    std::string dir, sig, ca;
    bool ok = false;
    Files() {
        char tmpl[] = "/tmp/lv_cms_signers_XXXXXX";
        dir = mkdtemp(tmpl);
        sig = dir + "/many.p7m";
        ca = dir + "/c.pem";
        const std::string key = dir + "/k.pem", content = dir + "/content";
        const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + key +
                                 " -out " + ca + " -subj /CN=Signer -days 3650 2>/dev/null";
        if (std::system(make.c_str()) != 0) return;
        if (FILE* f = std::fopen(content.c_str(), "wb")) {
            std::fputs("signed by many\n", f);
            std::fclose(f);
        }
        std::vector<std::string> args = {"openssl", "cms", "-sign", "-binary",  "-nodetach", "-nocerts", "-certfile",
                                         ca,        "-in", content, "-outform", "DER",       "-out",     sig};
        for (int i = 0; i < kSigners; ++i) args.insert(args.end(), {"-signer", ca, "-inkey", key});
        ok = paired::runProgram(args).ok;
    }
    ~Files() { std::system(("rm -rf " + dir).c_str()); }
};

const Files& files() {
    static Files f;
    return f;
}

bool ours() {
    XString path;
    path.setFromUtf8(files().sig.c_str());
    DataBuffer in, out;
    LogNull log;
    if (!DataBufferFile::loadFileX(in, path, log)) return false;
    ClsZorar2* z = ClsZorar2::createNewCls();
    const bool ok = z->OpaqueVerifyBytes(in, out) && z->get_NumSignerCerts() == kSigners;
    z->deleteSelf();
    return ok;
}

void BM_CmsVerify10000Signers(benchmark::State& state) {
    if (!files().ok) {
        state.SkipWithError("openssl could not make the message");
        return;
    }
    const std::vector<std::string> peer = {"openssl", "cms",       "-verify",  "-inform",  "DER",
                                           "-in",     files().sig, "-CAfile",  files().ca, "-purpose",
                                           "any",     "-out",      "/dev/null"};
    paired::runChildPair(
        state, "openssl", [&] { return paired::inChild(ours); }, [&] { return paired::runProgram(peer); });
}
BENCHMARK(BM_CmsVerify10000Signers)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Signing a 100 MB PDF, beside pdfsig -add-signature on the same file,
// timed back to back so the ratio is paired: once with a trial signature
// measuring the room, once with SigAllocateSize set (no trial). The signed
// bytes are hashed where they lie in the written file, with no copy.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "PairedRun.h"
#include "PdfBenchDoc.h"
#include "core/XString.h"
#include "json/ClsJsonObject.h"
#include "pdf/ClsPdf.h"
#include "x509/ClsCert.h"

namespace {

struct Xs : XString {
    explicit Xs(const std::string& s) { appendUtf8(s.c_str()); }
};

// A one-page document with a 100 MB stream, and one signer in a PKCS #12
// file and in an NSS database for pdfsig.
struct Fixture {
    std::string dir, path;
    bool ok = false;
    Fixture() {
        dir = pdfbench::makeDir("lv_pdf_sign_bench");
        path = dir + "/big.pdf";
        std::ofstream(path, std::ios::binary) << pdfbench::document({
            "<</Type/Catalog/Pages 2 0 R>>",
            "<</Type/Pages/Kids[3 0 R]/Count 1>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<<>>/Extra 4 0 R>>",
            pdfbench::bigStream(),
        });
        const std::string cmd = "cd " + dir +
                                " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 2"
                                " -subj /CN=bench 2>/dev/null"
                                " && openssl pkcs12 -export -inkey k.pem -in c.pem -name bench -passout pass:p"
                                " -out s.p12 && mkdir db && certutil -N -d sql:db --empty-password"
                                " && pk12util -i s.p12 -d sql:db -W p >/dev/null 2>&1";
        ok = std::system(cmd.c_str()) == 0;
    }
    ~Fixture() { std::system(("rm -rf " + dir).c_str()); }
};

const Fixture& fixture() {
    static Fixture f;
    return f;
}

void signVsPdfsig(benchmark::State& state, bool allocate) {
    const Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("fixture not made");
        return;
    }
    double ours = 0, peer = 0;
    bool signedOk = true;
    const std::string out = f.dir + "/ours.pdf", theirs = f.dir + "/theirs.pdf";
    for (auto _ : state) {
        auto t0 = paired::Clock::now();
        ClsPdf* pdf = ClsPdf::createNewCls();
        ClsCert* cert = ClsCert::createNewCls();
        ClsJsonObject* options = ClsJsonObject::createNewCls();
        Xs in(f.path), p12(f.dir + "/s.p12"), password("p"), json("{\"invisibleSignature\":true}"), target(out);
        if (allocate) pdf->put_SigAllocateSize(8192);
        signedOk = pdf->LoadFile(in) && cert->LoadPfxFile(p12, password) && pdf->SetSigningCert(*cert) &&
                   options->Load(json) && pdf->SignPdf(*options, target, nullptr) && signedOk;
        options->decRefCount();
        cert->decRefCount();
        pdf->decRefCount();
        auto t1 = paired::Clock::now();
        const int rc = std::system(("pdfsig -nssdir sql:" + f.dir + "/db -add-signature -nick bench '" + f.path +
                                    "' '" + theirs + "' >/dev/null 2>&1")
                                       .c_str());
        auto t2 = paired::Clock::now();
        signedOk = signedOk && rc == 0;
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
    }
    if (!signedOk) state.SkipWithError("a signing failed");
    paired::report(state, ours, peer, pdfbench::kDataSize);
}

void BM_SignPdf_trial_vs_pdfsig(benchmark::State& state) { signVsPdfsig(state, false); }
void BM_SignPdf_allocated_vs_pdfsig(benchmark::State& state) { signVsPdfsig(state, true); }
BENCHMARK(BM_SignPdf_trial_vs_pdfsig)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SignPdf_allocated_vs_pdfsig)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
BENCHMARK_MAIN();

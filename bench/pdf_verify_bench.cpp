// Loading a 100 MB signed PDF and verifying its signature, beside pdfsig
// (without certificate checks) on the same file, timed back to back so the
// ratio is paired. The signed bytes are hashed where they lie in the file
// image, with no copy of them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "PairedRun.h"
#include "PdfBenchDoc.h"
#include "core/XString.h"
#include "json/ClsJsonObject.h"
#include "pdf/ClsPdf.h"

namespace {

using pdfbench::kDataSize;
// Bytes set aside for the DER signature. It is stored as hex, so the placeholder in /Contents is 2
// * 4096 = 8192 digits long.
constexpr size_t kRoom = 4096;

// Stream buffer iterators copy every byte, white space included. A file that can't be opened gives
// an empty string.
std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A one-page document with a 100 MB stream and one signature over all of
// it, made by openssl cms.
struct SignedFile {
    std::string dir, path;
    bool ok = false;
    // The order matters: the document is laid out with placeholders, the byte range is filled in,
    // the bytes around /Contents are signed, and the signature goes into the gap. Each replacement
    // keeps the length, so the offsets measured first stay true.
    SignedFile() {
        dir = pdfbench::makeDir("lv_pdf_bench");
        path = dir + "/big.pdf";
        std::string doc = pdfbench::document({
            "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R]/SigFlags 3>>>>",
            "<</Type/Pages/Kids[3 0 R]/Count 1>>",
            "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<<>>/Extra 6 0 R>>",
            "<</FT/Sig/T(Sig1)/V 5 0 R/P 3 0 R/Type/Annot/Subtype/Widget/Rect[0 0 0 0]>>",
            "<</Type/Sig/Filter/Adobe.PPKLite/SubFilter/adbe.pkcs7.detached"
            "/ByteRange[0 0000000000 0000000000 0000000000]/Contents <" +
                std::string(2 * kRoom, '0') + ">>>",
            pdfbench::bigStream(),
        });
        // The search text is 11 characters long, so adding 10 lands on its last one, the opening
        // bracket.
        const size_t at = doc.find("/ByteRange[") + 10;
        // start is the position of "<" and end is one past ">", so the unsigned gap takes in both
        // angle brackets: 8192 + 2 = 8194 bytes.
        const size_t start = doc.find("/Contents <") + 10, end = doc.find('>', start) + 1;
        char range[64];
        // The zero-padded fields give 36 characters, just as the placeholder has. The pairs are
        // offset and length: start bytes from 0, then the remaining bytes from end on.
        snprintf(range, sizeof range, "[0 %010zu %010zu %010zu]", start, end, doc.size() - end);
        doc.replace(at, strlen(range), range);
        // Exactly the bytes the range names, with the final /ByteRange already among them;
        // changing anything there after this point would break the digest.
        std::ofstream(dir + "/signed.bin", std::ios::binary) << doc.substr(0, start) << doc.substr(end);
        const std::string cmd = "cd " + dir +
                                " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 2"
                                " -subj /CN=bench 2>/dev/null && openssl cms -sign -binary -md sha256 -in signed.bin"
                                " -signer c.pem -inkey k.pem -outform DER -out sig.der";
        // ok is still false here, so the benchmark skips itself with an error.
        if (std::system(cmd.c_str()) != 0) return;
        const std::string der = readAll(dir + "/sig.der");
        static const char digits[] = "0123456789abcdef";
        // The bound keeps the digits inside the placeholder. Room left over keeps its zeros, which
        // follow the end of the DER data; that data carries its own length.
        for (size_t i = 0; i < der.size() && 2 * i + 1 < 2 * kRoom; ++i) {
            // The cast stops a negative char from giving a negative index. A first byte of 0x30
            // puts "3" at start + 1 and "0" at start + 2.
            doc[start + 1 + 2 * i] = digits[uint8_t(der[i]) >> 4];
            doc[start + 2 + 2 * i] = digits[uint8_t(der[i]) & 15];
        }
        std::ofstream(path, std::ios::binary) << doc;
        ok = true;
    }
    ~SignedFile() { std::system(("rm -rf " + dir).c_str()); }
};

const SignedFile& signedFile() {
    static SignedFile f;
    return f;
}

void BM_VerifySignature_vs_pdfsig(benchmark::State& state) {
    const SignedFile& f = signedFile();
    if (!f.ok) {
        state.SkipWithError("fixture not made");
        return;
    }
    double ours = 0, peer = 0;
    bool valid = true;
    for (auto _ : state) {
        auto t0 = paired::Clock::now();
        ClsPdf* pdf = ClsPdf::createNewCls();
        ClsJsonObject* json = ClsJsonObject::createNewCls();
        XString p;
        p.appendUtf8(f.path.c_str());
        // Index 0 is the document's single signature. valid comes last, so both calls are still
        // made and timed after an earlier failure.
        valid = pdf->LoadFile(p) && pdf->VerifySignature(0, *json) && valid;
        json->decRefCount();
        pdf->decRefCount();
        auto t1 = paired::Clock::now();
        // -nocert leaves out certificate validation; the signer here is a self-signed certificate
        // made for the run.
        const int rc = std::system(("pdfsig -nocert '" + f.path + "' >/dev/null 2>&1").c_str());
        auto t2 = paired::Clock::now();
        valid = valid && rc == 0;
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
    }
    if (!valid) state.SkipWithError("a verification failed");
    paired::report(state, ours, peer, kDataSize);
}
BENCHMARK(BM_VerifySignature_vs_pdfsig)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

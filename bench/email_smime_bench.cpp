// Signing, then encrypting, a 27 MB email (a text body and a 27 MB
// attachment): ours writes the content, signs it opaquely, writes that as
// the content to encrypt and renders the result (render, CMS, base64 at
// each step); beside it `openssl cms -sign` piped into `openssl cms
// -encrypt` over the same MIME, timed back to back. "x_openssl" is our time
// over openssl's; "peakRssMB" the most resident memory during one of our
// runs above what the process held before (sanitizer shadow included).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "PairedRun.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "crypto/Hash.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "pkcs/CmsOptions.h"
#include "platform/lvIoParams.h"
#include "x509/ClsCert.h"

namespace {

constexpr uint64_t kAttachmentSize = 27ull * 1000 * 1000;

// Holds the working directory, the key, the certificate and the finished email for both sides. It
// is built once through setup() and removed when the process exits.
struct Setup {
    std::string dir;
    ClsEmail* email = nullptr;
    Setup() {
        char tmpl[] = "/tmp/lv_smime_bench_XXXXXX";
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a string literal.
        dir = mkdtemp(tmpl);
        const std::string cmd =
            "cd " + dir +
            " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 2"
            " -subj /CN=bench/emailAddress=bench@example.com -addext subjectAltName=email:bench@example.com"
            " 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "openssl failed\n");
        paired::writeRandomFile(dir + "/attach.bin", kAttachmentSize);
        email = ClsEmail::createNewCls();
        XString from, to, subject, body, type, path, contentType;
        from.setFromUtf8("bench@example.com");
        to.setFromUtf8("bench@example.com");
        subject.setFromUtf8("27 MB");
        body.setFromUtf8("The figures are attached.\r\n");
        type.setFromUtf8("text/plain");
        path.setFromUtf8((dir + "/attach.bin").c_str());
        email->put_From(from);
        email->AddMultipleTo(to);
        email->put_Subject(subject);
        email->SetTextBody(body, type);
        email->AddFileAttachment(path, contentType);
        ClsCert* cert = ClsCert::createNewCls();
        XString certPath, key;
        certPath.setFromUtf8((dir + "/c.pem").c_str());
        std::ifstream k(dir + "/k.pem");
        key.setFromUtf8(std::string((std::istreambuf_iterator<char>(k)), std::istreambuf_iterator<char>()).c_str());
        cert->LoadFromFile(certPath);
        cert->SetPrivateKeyPem(key);
        // The same certificate signs and receives, so openssl can do both steps with c.pem and
        // k.pem as well.
        email->SetSigningCert(*cert);
        email->AddEncryptCert(*cert);
        cert->deleteSelf();
        XString sha256;
        sha256.setFromUtf8("sha256");
        email->put_SigningHashAlg(sha256);

        // The MIME openssl signs: what our producers sign.
        StringBuffer content;
        _lvIoParams io(nullptr);
        LogNull log;
        // This comes last in the constructor, as it renders the finished email, body and
        // attachment included. Lines are brought to CRLF before the file is written, the line
        // ending that MIME uses, and reference() feeds the file to openssl.
        email->get_email2_careful()->assembleMimeBody2(content, nullptr, false, nullptr, io, log, 0, true);
        content.toCRLF();
        std::ofstream(dir + "/content.mime", std::ios::binary).write(content.getString(), content.getSize());
    }
    ~Setup() {
        if (email) email->deleteSelf();
        std::system(("rm -rf " + dir).c_str());
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// Resident bytes of this process.
size_t residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Runs sign, encrypt and render, and returns the size of the result. Zero means that one of the
// steps failed: a null signed form leaves sealed null, and both that and a failed rendering end in
// the same return.
size_t ours() {
    Setup& s = setup();
    LogNull log;
    _clsCades cades;
    SystemCerts& certs = *s.email->getSystemCertsPtr();
    std::unique_ptr<Email2> signedForm(
        s.email->get_email2_careful()->createSignedData(true, true, false, cades, "smime.p7m", certs, log));
    std::unique_ptr<Email2> sealed(signedForm
                                       ? signedForm->createPkcs7Mime(s.email->pkcs7CryptAlgId(), 256, _lvHash::kSha256,
                                                                     _lvHash::kSha1, true, "smime.p7m", certs, log)
                                       : nullptr);
    // The signed form is no longer needed once it is sealed. Dropping it here keeps it from being
    // held during the rendering, which would add to the measured peak.
    signedForm.reset();
    StringBuffer out;
    _lvIoParams io(nullptr);
    if (!sealed || !sealed->assembleMimeBody2(out, nullptr, false, nullptr, io, log, 0, false)) return 0;
    return out.getSize();
}

bool reference() {
    const Setup& s = setup();
    // The pipe binds more tightly than &&, so both openssl commands run inside the directory and
    // find their files by relative name. -nodetach makes the signature opaque, as on our side.
    const std::string cmd = "cd " + s.dir +
                            " && openssl cms -sign -nodetach -md sha256 -in content.mime -signer c.pem -inkey k.pem"
                            " | openssl cms -encrypt -aes256 -out sealed.eml c.pem";
    return std::system(cmd.c_str()) == 0;
}

void BM_EmailSignThenEncrypt27MB(benchmark::State& state) {
    // Builds the keys, attachment and email before the loop, so they count neither in the times
    // nor in the peak.
    setup();
    double a = 0, b = 0;
    size_t peak = 0, written = 0;
    for (auto _ : state) {
        // Taken anew in each iteration, so memory that an earlier run left resident is not counted
        // again.
        const size_t base = residentBytes();
        std::atomic<bool> done{false};
        size_t most = base;
        // Samples the resident size about every 2 ms while ours() runs on the main thread. A peak
        // shorter than that can fall between two samples.
        std::thread watch([&] {
            while (!done.load()) {
                const size_t now = residentBytes();
                if (now > most) most = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        const auto t0 = paired::Clock::now();
        written = ours();
        const auto t1 = paired::Clock::now();
        // done has to be set before join, or the sampler would loop forever. most is a plain
        // variable, and it may be read below only because join has ended the thread that writes
        // it.
        done = true;
        watch.join();
        const bool peerOk = reference();
        const auto t2 = paired::Clock::now();
        if (!written || !peerOk) {
            state.SkipWithError(!written ? "our sign and encrypt failed" : "openssl failed");
            return;
        }
        a += paired::ms(t0, t1);
        b += paired::ms(t1, t2);
        // most starts at base and only grows, so the unsigned subtraction can't wrap. The largest
        // rise over the iterations is kept.
        if (most - base > peak) peak = most - base;
        // Only our time goes to the benchmark, in seconds. openssl's appears through the counters
        // alone.
        state.SetIterationTime(paired::ms(t0, t1) / 1000.0);
    }
    // Both are sums over all iterations, so this is a ratio of totals: 1,800 ms against 1,200 ms
    // gives 1.5, meaning that ours took longer.
    state.counters["x_openssl"] = a / b;
    state.counters["ours_ms"] = a / static_cast<double>(state.iterations());
    state.counters["openssl_ms"] = b / static_cast<double>(state.iterations());
    state.counters["peakRssMB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    state.counters["outputMB"] = static_cast<double>(written) / (1024.0 * 1024.0);
}

BENCHMARK(BM_EmailSignThenEncrypt27MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();

// Verifying an enveloped RSA-2048 signature over a 100 MB document, beside
// xmlsec1 --verify on the same file, timed back to back so the ratio is
// paired. Ours reads the file, parses it, digests the canonical document
// and checks SignedInfo, as xmlsec1 does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "PairedRun.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "util/ClsBinData.h"
#include "xmldsig/ClsXmlDSig.h"

namespace {

// Prepares one signed document with openssl and xmlsec1, then verifies it with our classes and
// with xmlsec1 in each iteration. The signature therefore comes from the peer, and our side has to
// accept output it did not produce. signedFile() builds everything on its first call, before the
// loop, and a failed preparation skips the benchmark. Results of both sides are gathered in one
// flag that is examined after the loop.
constexpr size_t kDataSize = 100u * 1000 * 1000;

struct SignedFile {
    std::string dir, path;
    bool ok = false;
    SignedFile() {
        char tmpl[] = "/tmp/lv_xmldsig_bench_XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/signed.xml";
        std::string doc = "<?xml version=\"1.0\"?>\n<doc xmlns=\"urn:bench\">\n";
        paired::Rng rng;
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz &<>\"";
        for (unsigned i = 0; doc.size() < kDataSize; ++i) {
            doc += "  <row n=\"" + std::to_string(i) + "\" b='x' a=\"y\">";
            for (int j = 0; j < 64; ++j) {
                const char c = letters[rng.next() % (sizeof letters - 1)];
                doc += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
            }
            doc += "</row>\n";
        }
        // The template leaves DigestValue, SignatureValue and X509Certificate empty for xmlsec1 to
        // fill in. Its only transform is the enveloped one, which takes the Signature itself out
        // of the digested data.
        doc +=
            "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo><CanonicalizationMethod "
            "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><SignatureMethod "
            "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/><Reference URI=\"\"><Transforms>"
            "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/></Transforms>"
            "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue/></Reference>"
            "</SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo></Signature>"
            "\n</doc>\n";
        std::ofstream(dir + "/tmpl.xml", std::ios::binary) << doc;
        // The order matters: openssl makes the key and certificate that xmlsec1 then signs with.
        // -nodes leaves the key unencrypted, so no passphrase is asked for.
        const std::string cmd = "cd " + dir +
                                " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 2"
                                " -subj /CN=bench 2>/dev/null && xmlsec1 --sign --privkey-pem k.pem,c.pem"
                                " --output signed.xml tmpl.xml >/dev/null 2>&1";
        ok = std::system(cmd.c_str()) == 0;
    }
    // Runs at program exit, because the one instance is a function-local static.
    ~SignedFile() { std::system(("rm -rf " + dir).c_str()); }
};

const SignedFile& signedFile() {
    static SignedFile f;
    return f;
}

void BM_VerifySignature_vs_xmlsec1(benchmark::State& state) {
    const SignedFile& f = signedFile();
    if (!f.ok) {
        state.SkipWithError("fixture not made");
        return;
    }
    double ours = 0, peer = 0;
    bool valid = true;
    for (auto _ : state) {
        auto t0 = paired::Clock::now();
        ClsXmlDSig* d = ClsXmlDSig::createNewCls();
        ClsBinData* bd = ClsBinData::createNewCls();
        LogNull quiet;
        // The earlier valid comes last in the chain, so a failure in one iteration does not keep
        // the next from doing the full work.
        valid = DataBufferFile::loadFileUtf8(bd->m_data, f.path.c_str(), &quiet) && d->LoadSignatureBd(*bd) &&
                d->VerifySignature(true) && valid;
        // Both releases come before t1, so their cost counts as ours, just as process exit counts
        // for xmlsec1.
        bd->decRefCount();
        d->decRefCount();
        auto t1 = paired::Clock::now();
        // The certificate is self-signed, so it has to be named as trusted for xmlsec1 to accept
        // it.
        const int rc = std::system(
            ("xmlsec1 --verify --trusted-pem " + f.dir + "/c.pem '" + f.path + "' >/dev/null 2>&1").c_str());
        auto t2 = paired::Clock::now();
        valid = valid && rc == 0;
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
    }
    if (!valid) state.SkipWithError("a verification failed");
    paired::report(state, ours, peer, kDataSize);
}
BENCHMARK(BM_VerifySignature_vs_xmlsec1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

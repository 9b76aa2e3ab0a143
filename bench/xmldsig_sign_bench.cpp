// Making an enveloped RSA-2048 signature over a 100 MB document, beside
// xmlsec1 --sign on the same document, timed back to back so the ratio is
// paired. Each side reads the file, signs it and writes the signed file;
// xmlsec1 is given the Signature template it needs, ours the settings.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "PairedRun.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "keys/ClsPrivateKey.h"
#include "xmldsig/ClsXmlDSig.h"
#include "xmldsig/ClsXmlDSigGen.h"

namespace {

// Generates a document and an RSA key once, then signs the document with our classes and with
// xmlsec1 in turn. Documents does the preparation on the first call of documents(), and its ok
// flag makes the benchmark skip when the key could not be made. Both signers work in the same
// directory, one writing ours.xml and the other theirs.xml. After the loop xmlsec1 verifies
// ours.xml, so a fast but invalid signature is reported as an error. Failures inside the loop are
// collected in one flag and reported at the end.
constexpr size_t kDataSize = 100u * 1000 * 1000;

struct Documents {
    std::string dir;
    bool ok = false;
    Documents() {
        char tmpl[] = "/tmp/lv_xmldsig_sign_bench_XXXXXX";
        dir = mkdtemp(tmpl);
        // The body is kept without its closing tag, so the same text can start both doc.xml and
        // the template, where the Signature goes in just before the end of doc.
        std::string doc = "<?xml version=\"1.0\"?>\n<doc xmlns=\"urn:bench\">\n";
        paired::Rng rng;
        static const char letters[] = "abcdefghijklmnopqrstuvwxyz &<>\"";
        // The size is tested per row, so the body passes kDataSize by less than one row.
        for (unsigned i = 0; doc.size() < kDataSize; ++i) {
            doc += "  <row n=\"" + std::to_string(i) + "\" b='x' a=\"y\">";
            for (int j = 0; j < 64; ++j) {
                // The - 1 leaves out the terminating NUL, so the index runs over 31 characters.
                // The three that would be markup in text are escaped on the next line; the double
                // quote may stand as it is.
                const char c = letters[rng.next() % (sizeof letters - 1)];
                doc += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
            }
            doc += "</row>\n";
        }
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before another program reads it.
        std::ofstream(dir + "/doc.xml", std::ios::binary) << doc << "</doc>\n";
        // The same signature as ours: exclusive SignedInfo, the whole
        // document enveloped, a key value.
        std::ofstream(dir + "/tmpl.xml", std::ios::binary)
            << doc
            << "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
               "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"
               "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
               "<ds:Reference URI=\"\"><ds:Transforms><ds:Transform "
               "Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/><ds:Transform "
               "Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></ds:Transforms><ds:DigestMethod "
               "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue/></ds:Reference>"
               "</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:KeyValue/></ds:KeyInfo></ds:Signature>"
               "</doc>\n";
        // The commands are joined with &&, so a failing cd or openssl yields a nonzero status and
        // leaves ok false.
        const std::string cmd = "cd " + dir +
                                " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out k.pem "
                                "2>/dev/null";
        ok = std::system(cmd.c_str()) == 0;
    }
    ~Documents() { std::system(("rm -rf " + dir).c_str()); }
};

const Documents& documents() {
    static Documents d;
    return d;
}

// Every step is chained through ok, so the first failure skips the remaining library calls yet
// still reaches the two decRefCount() calls that release the objects.
bool signOurs(const Documents& d, LogBase& log) {
    ClsXmlDSigGen* g = ClsXmlDSigGen::createNewCls();
    ClsPrivateKey* key = ClsPrivateKey::createNewCls();
    DataBuffer pem, bytes;
    XString pemText, location, id, sha, canon, none;
    location.appendUtf8("doc");
    sha.appendUtf8("sha256");
    canon.appendUtf8("EXCL_C14N");
    bool ok = DataBufferFile::loadFileUtf8(pem, (d.dir + "/k.pem").c_str(), &log);
    pemText.appendUtf8N((const char*)pem.getData2(), pem.getSize());
    ok = ok && key->LoadPem(pemText) && g->SetPrivateKey(*key);
    // The document's root element, which is also where the template holds its Signature.
    g->put_SigLocation(location);
    ok = ok && g->AddSameDocRef(id, sha, canon, none, none);
    ok = ok && DataBufferFile::loadFileUtf8(bytes, (d.dir + "/doc.xml").c_str(), &log);
    StringBuffer in, out;
    in.appendN((const char*)bytes.getData2(), bytes.getSize());
    // The text has been copied into in by now, so the loaded bytes are no longer needed while
    // signing.
    bytes.clear();
    ok = ok && g->createXmlDSig(in, false, out, log);
    ok = ok && std::ofstream(d.dir + "/ours.xml", std::ios::binary).write(out.getString(), out.getSize()).good();
    key->decRefCount();
    g->decRefCount();
    return ok;
}

void BM_CreateXmlDSig_vs_xmlsec1(benchmark::State& state) {
    const Documents& d = documents();
    if (!d.ok) {
        state.SkipWithError("fixture not made");
        return;
    }
    double ours = 0, peer = 0;
    bool valid = true;
    for (auto _ : state) {
        LogNull quiet;
        auto t0 = paired::Clock::now();
        // signOurs() stands on the left of && so that it still runs after an earlier failure; the
        // other way round, a false valid would skip it and make our time look tiny.
        valid = signOurs(d, quiet) && valid;
        auto t1 = paired::Clock::now();
        const int rc = std::system(("cd " + d.dir +
                                    " && xmlsec1 --sign --privkey-pem k.pem --output theirs.xml tmpl.xml "
                                    ">/dev/null 2>&1")
                                       .c_str());
        auto t2 = paired::Clock::now();
        valid = valid && rc == 0;
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
    }
    // Each accepts the other's signature.
    valid = valid && std::system(("cd " + d.dir + " && xmlsec1 --verify ours.xml >/dev/null 2>&1").c_str()) == 0;
    // The check ran outside the timed spans and on the last iteration's output, because each
    // signing overwrites ours.xml.
    if (!valid) state.SkipWithError("a signing failed, or xmlsec1 refused our signature");
    paired::report(state, ours, peer, kDataSize);
}
BENCHMARK(BM_CreateXmlDSig_vs_xmlsec1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

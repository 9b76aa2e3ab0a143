// Loading Debian's CA bundle (every PEM block parsed into a certificate
// that a root set can match) and verifying a three-certificate chain
// (RSA-2048 root and intermediate, EC P-256 leaf), against OpenSSL's
// PEM_read_bio_X509 into an X509_STORE and X509_verify_cert, in one run.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "frame/LvSettings.h"
#include "x509/CertLoad.h"
#include "x509/CertPool.h"
#include "x509/TrustedRoots.h"

namespace {

const char kBundle[] = "/etc/ssl/certs/ca-certificates.crt";

// The file is read once, on the first call, and the string lives as long as the process. Both load
// benchmarks fetch it before their loop, so they work on the same bytes and no disk read falls
// into the timed part. A file that cannot be opened gives an empty string.
const std::string& bundleText() {
    static std::string text = [] {
        std::ifstream f(kBundle, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }();
    return text;
}

void BM_LoadCaBundle_Lumvek(benchmark::State& state) {
    const std::string& text = bundleText();
    LogNull log;
    for (auto _ : state) {
        std::vector<std::string> ders;
        CertLoad::pemCertificateDers(text.data(), static_cast<uint32_t>(text.size()), ders, log);
        for (const std::string& d : ders) {
            LumvekX509* x = LumvekX509::createNewX509();
            // Paired with the decRefCount at the end of the loop body, so that the reference taken
            // here is not carried over to the next certificate.
            x->incRefCount();
            DataBuffer spki;
            std::string key;
            x->loadX509DerAlt(reinterpret_cast<const unsigned char*>(d.data()), static_cast<uint32_t>(d.size()),
                              nullptr, log);
            x->getNameKey(true, key);
            x->getSpkiDer(spki, log);
            // Makes the size count as used, so the compiler cannot drop it as a dead value.
            benchmark::DoNotOptimize(spki.getSize());
            x->decRefCount();
        }
    }
}

void BM_LoadCaBundle_OpenSSL(benchmark::State& state) {
    const std::string& text = bundleText();
    for (auto _ : state) {
        X509_STORE* store = X509_STORE_new();
        // The memory BIO reads the text in place without copying it, so the text must outlive the
        // BIO; the static string does.
        BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        // PEM_read_bio_X509 returns null when no further certificate can be read, and that ends
        // the loop.
        while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            // The store takes a reference of its own, so the X509_free below drops only the loop's
            // one and the certificate lives until the store is freed.
            X509_STORE_add_cert(store, x);
            X509_free(x);
        }
        BIO_free(bio);
        X509_STORE_free(store);
    }
}

// A null issuer makes a self-signed certificate: x then serves as its own issuer, and issuerKey
// has to be the private half of key. The caller owns the result.
X509* makeCert(const char* cn, X509* issuer, EVP_PKEY* issuerKey, EVP_PKEY* key, bool ca) {
    X509* x = X509_new();
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), ca ? (issuer ? 2 : 1) : 3);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 365);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                               -1, -1, 0);
    // Must follow the subject entry above: for the root the name copied here is its own subject,
    // which would still be empty before it.
    X509_set_issuer_name(x, X509_get_subject_name(issuer ? issuer : x));
    // The key has to be in place before the extensions are made, because the "hash" form of
    // subjectKeyIdentifier is computed from it.
    X509_set_pubkey(x, key);
    X509V3_CTX ctx;
    // Tells the extension code which certificates to draw on: "hash" reads the subject's key, and
    // "keyid" refers to the issuer's key identifier, so an issuer needs its own extensions before
    // it signs others.
    X509V3_set_ctx(&ctx, issuer ? issuer : x, x, nullptr, nullptr, 0);
    const char* exts[][2] = {{"basicConstraints", ca ? "critical,CA:TRUE" : "critical,CA:FALSE"},
                             {"keyUsage", ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature"},
                             {"subjectKeyIdentifier", "hash"},
                             {"authorityKeyIdentifier", "keyid"}};
    for (const auto& e : exts) {
        X509_EXTENSION* ext = X509V3_EXT_conf(nullptr, &ctx, e[0], e[1]);
        // X509_add_ext stores a copy, so ext is freed here; -1 appends, which keeps the order of
        // the table.
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Comes last because the signature covers all the fields set above; a later change would make
    // it invalid.
    X509_sign(x, issuerKey, EVP_sha256());
    return x;
}

// The verify benchmarks read only der, which holds the root at 0, the intermediate at 1 and the
// leaf at 2.
struct Chain {
    X509* root;
    X509* inter;
    X509* leaf;
    std::string der[3];
};

// Built once, on the first call. Both verify benchmarks call it before their loop, so key
// generation is not timed and both sides check the same certificates.
const Chain& chain() {
    static Chain c = [] {
        Chain k{};
        EVP_PKEY* rk = EVP_RSA_gen(2048);
        EVP_PKEY* ik = EVP_RSA_gen(2048);
        EVP_PKEY* lk = EVP_EC_gen("P-256");
        k.root = makeCert("Bench Root", nullptr, rk, rk, true);
        k.inter = makeCert("Bench Intermediate", k.root, rk, ik, true);
        k.leaf = makeCert("bench.example", k.inter, ik, lk, false);
        X509* certs[3] = {k.root, k.inter, k.leaf};
        for (int i = 0; i < 3; ++i) {
            unsigned char* der = nullptr;
            // With a null pointer i2d_X509 allocates the buffer itself and returns its length;
            // assign copies the bytes, so the buffer can go at once.
            const int n = i2d_X509(certs[i], &der);
            k.der[i].assign(reinterpret_cast<char*>(der), static_cast<size_t>(n));
            OPENSSL_free(der);
        }
        return k;
    }();
    return c;
}

void BM_VerifyChain3_Lumvek(benchmark::State& state) {
    const Chain& c = chain();
    LogNull log;
    // A static setting: it stays off for whatever runs later in this process.
    LvSettings::m_trustSystemCaRoots = false;
    ExtPtrArray roots;
    roots.setOwnsObjects(true);
    UnparsedCert* root = UnparsedCert::createNewObject();
    root->m_certDer.append(c.der[0].data(), static_cast<uint32_t>(c.der[0].size()));
    roots.appendObject(root);
    TrustedRoots::setTrustedRoots(roots, log);
    for (auto _ : state) {
        SystemCerts* pool = SystemCerts::createNewRcObject();
        pool->incRefCount();
        DataBuffer inter;
        inter.append(c.der[1].data(), static_cast<uint32_t>(c.der[1].size()));
        pool->addCertDer(inter, log);
        Certificate* leaf = Certificate::createFromDer2(reinterpret_cast<const unsigned char*>(c.der[2].data()),
                                                        static_cast<uint32_t>(c.der[2].size()), nullptr, log);
        leaf->incRefCount();
        ExtPtrArray path;
        path.setOwnsObjects(true);
        bool reached = false;
        // Both are required: the call has to succeed and reached has to be set. SkipWithError does
        // not leave the loop body, so the two releases below still run.
        if (!pool->buildCertChain(*leaf, true, false, path, reached, log) || !reached) state.SkipWithError("chain");
        leaf->decRefCount();
        pool->decRefCount();
    }
}

void BM_VerifyChain3_OpenSSL(benchmark::State& state) {
    const Chain& c = chain();
    for (auto _ : state) {
        // Parsed from DER each time, as the other side does.
        const unsigned char* p0 = reinterpret_cast<const unsigned char*>(c.der[0].data());
        const unsigned char* p1 = reinterpret_cast<const unsigned char*>(c.der[1].data());
        const unsigned char* p2 = reinterpret_cast<const unsigned char*>(c.der[2].data());
        // d2i_X509 moves the pointer it is given past the bytes it read, which is why each call
        // gets a local copy and c.der can be parsed again in the next iteration.
        X509* root = d2i_X509(nullptr, &p0, static_cast<long>(c.der[0].size()));
        X509* inter = d2i_X509(nullptr, &p1, static_cast<long>(c.der[1].size()));
        X509* leaf = d2i_X509(nullptr, &p2, static_cast<long>(c.der[2].size()));
        X509_STORE* store = X509_STORE_new();
        X509_STORE_add_cert(store, root);
        STACK_OF(X509)* untrusted = sk_X509_new_null();
        sk_X509_push(untrusted, inter);
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, store, leaf, untrusted);
        // Only 1 means a verified chain; 0 and negative values are both failures.
        if (X509_verify_cert(ctx) != 1) state.SkipWithError("chain");
        // The context goes first because it refers to the store, the leaf and the stack without
        // owning them. sk_X509_free then frees the stack but not the intermediate in it, so all
        // three certificates still need their own X509_free.
        X509_STORE_CTX_free(ctx);
        sk_X509_free(untrusted);
        X509_STORE_free(store);
        X509_free(root);
        X509_free(inter);
        X509_free(leaf);
    }
}

BENCHMARK(BM_LoadCaBundle_Lumvek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCaBundle_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyChain3_Lumvek)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyChain3_OpenSSL)->Unit(benchmark::kMicrosecond);

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();

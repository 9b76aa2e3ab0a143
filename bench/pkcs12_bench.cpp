// Loading a PFX that holds an EC key and a 10-certificate chain (PBES2
// AES-256 with HMAC-SHA256, 2048 iterations, as openssl writes by default)
// against OpenSSL's PKCS12_parse, and a PEM bundle of 5,000 certificates
// against PEM_read_bio_X509, in one run. The data is made once with OpenSSL.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "pkcs/ClsPem.h"
#include "pkcs/Pkcs12.h"
#include "core/LogBase.h"

namespace {

// Times loading a PFX and loading a PEM bundle, each through the library and through OpenSSL on
// the same bytes. makeCert supplies the certificates for both inputs, which are built once on
// first use and held in function statics. Every pass parses into new objects and frees them within
// the timed loop. The counts of certificates are checked on both sides of the bundle pair and on
// the library's side of the PFX pair, so a partial load shows up as an error there.
X509* makeCert(int serial, X509* issuer, EVP_PKEY* issuerKey, EVP_PKEY* key) {
    X509* x = X509_new();
    // The field counts from zero, so 2 means an X.509 version 3 certificate.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    // Valid from an hour ago, for 365 days from now.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 365);
    const std::string cn = "bench " + std::to_string(serial);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    // Without an issuer the certificate names itself, which works only because its subject was
    // filled in just above.
    X509_set_issuer_name(x, X509_get_subject_name(issuer ? issuer : x));
    X509_set_pubkey(x, key);
    // Signing comes last because the signature covers all the fields set before it.
    X509_sign(x, issuerKey, EVP_sha256());
    return x;
}

const std::string& pfxBytes() {
    static std::string der = [] {
        std::vector<EVP_PKEY*> keys;
        std::vector<X509*> certs;
        for (int i = 0; i < 10; ++i) {
            keys.push_back(EVP_EC_gen("P-256"));
            // certs.back() is read before the new certificate is pushed, so it is the previous
            // one. At i = 3 the certificate with serial 4 is issued by certs[2] and signed with
            // keys[2]; at i = 0 it signs itself with its own key.
            certs.push_back(
                makeCert(i + 1, i ? certs.back() : nullptr, i ? keys[size_t(i) - 1] : keys[0], keys.back()));
        }
        STACK_OF(X509)* ca = sk_X509_new_null();
        // Pushes the leaf's issuer first and the root last. The leaf, certs[9], is passed to
        // PKCS12_create on its own, which brings the file to ten certificates.
        for (int i = 8; i >= 0; --i) sk_X509_push(ca, certs[size_t(i)]);
        // The zeros leave the algorithms, iteration counts and key type to OpenSSL's defaults.
        PKCS12* p12 = PKCS12_create("bench", "leaf", keys[9], certs[9], ca, 0, 0, 0, 0, 0);
        unsigned char* out = nullptr;
        // With out null, i2d_PKCS12 allocates the buffer itself, so it must be released with
        // OPENSSL_free once the bytes are copied.
        const int n = i2d_PKCS12(p12, &out);
        std::string s(reinterpret_cast<char*>(out), size_t(n));
        OPENSSL_free(out);
        PKCS12_free(p12);
        // Frees the stack but not its certificates, which the loop below frees; sk_X509_pop_free
        // here would free them twice.
        sk_X509_free(ca);
        for (X509* c : certs) X509_free(c);
        for (EVP_PKEY* k : keys) EVP_PKEY_free(k);
        return s;
    }();
    return der;
}

// 5,000 self-signed certificates with serials 1 to 5000 that share one key, so only one key has to
// be generated.
const std::string& bundleText() {
    static std::string text = [] {
        EVP_PKEY* key = EVP_EC_gen("P-256");
        BIO* bio = BIO_new(BIO_s_mem());
        for (int i = 0; i < 5000; ++i) {
            X509* x = makeCert(i + 1, nullptr, key, key);
            PEM_write_bio_X509(bio, x);
            X509_free(x);
        }
        char* p = nullptr;
        const long n = BIO_get_mem_data(bio, &p);
        // p points into the BIO's own memory, so the text is copied before the BIO is freed.
        std::string s(p, size_t(n));
        BIO_free(bio);
        EVP_PKEY_free(key);
        return s;
    }();
    return text;
}

void BM_LoadPfx10_Lumvek(benchmark::State& state) {
    DataBuffer der;
    der.append(pfxBytes().data(), uint32_t(pfxBytes().size()));
    LogNull log;
    for (auto _ : state) {
        Pkcs12 p12;
        if (!p12.pkcs12FromDb(der, "bench", log) || p12.get_NumCerts() != 10) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(p12.get_NumPrivateKeys());
    }
}

void BM_LoadPfx10_OpenSSL(benchmark::State& state) {
    const std::string& der = pfxBytes();
    for (auto _ : state) {
        // d2i_PKCS12 moves the pointer past what it has read, so each pass needs a fresh one.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
        PKCS12* p12 = d2i_PKCS12(nullptr, &p, long(der.size()));
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        STACK_OF(X509)* ca = nullptr;
        // On success the key, the leaf and the stack of other certificates belong to the caller.
        // They start as null, which the free functions below accept, so a failed parse takes the
        // same way out.
        if (!p12 || !PKCS12_parse(p12, "bench", &key, &cert, &ca)) state.SkipWithError("parse failed");
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(ca, X509_free);
        PKCS12_free(p12);
    }
}

void BM_LoadPemBundle5000_Lumvek(benchmark::State& state) {
    StringBuffer text;
    text.appendN(bundleText().data(), unsigned(bundleText().size()));
    LogNull log;
    XString none;
    for (auto _ : state) {
        ClsPem* pem = ClsPem::createNewCls();
        if (!pem->loadPem(text, none, nullptr, log) || pem->get_NumCerts() != 5000) state.SkipWithError("load failed");
        pem->deleteSelf();
    }
}

void BM_LoadPemBundle5000_OpenSSL(benchmark::State& state) {
    const std::string& text = bundleText();
    for (auto _ : state) {
        // Reads straight from the string without copying it, so the text must outlive the BIO.
        BIO* bio = BIO_new_mem_buf(text.data(), int(text.size()));
        int n = 0;
        // PEM_read_bio_X509 returns null at the end of the data and also on an error; the count
        // afterwards tells a full read from one cut short.
        while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            ++n;
            X509_free(x);
        }
        BIO_free(bio);
        if (n != 5000) state.SkipWithError("load failed");
    }
}

}  // namespace

BENCHMARK(BM_LoadPfx10_Lumvek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPfx10_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPemBundle5000_Lumvek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPemBundle5000_OpenSSL)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

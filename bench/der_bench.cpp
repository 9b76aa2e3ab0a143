// Decoding and re-encoding a bundle of 1,000 certificates: the node tree
// (Asn1::DecodeToAsn, EncodeToDer) against OpenSSL's d2i_X509 / i2d_X509 on
// the same DER in the same run. The bundle is made once with OpenSSL: EC
// P-256 certificates with a few extensions, distinct subjects and serials.
#include <benchmark/benchmark.h>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"

namespace {

// Builds the certificates on the first call and returns the same vector afterwards, so both
// benchmarks work on identical bytes. They call it before their timing loops, which keeps key
// generation and signing out of the measured time.
const std::vector<std::string>& bundle() {
    static std::vector<std::string> ders;
    if (!ders.empty()) return ders;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    for (int i = 0; i < 1000; ++i) {
        X509* x = X509_new();
        // X.509 counts versions from zero, so 2 means v3, the version that allows the extensions
        // added below.
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 100000 + i);
        X509_gmtime_adj(X509_getm_notBefore(x), 0);
        X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 365);
        X509_NAME* name = X509_get_subject_name(x);
        const std::string cn = "host" + std::to_string(i) + ".example.com";
        X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("US"), -1, -1, 0);
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Bench"), -1, -1, 0);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                                   0);
        // Issuer and subject are the same name and the certificate is signed with its own key, so
        // each one is self-signed.
        X509_set_issuer_name(x, name);
        X509_set_pubkey(x, key);
        X509V3_CTX ctx;
        // The context names x as both issuer and subject. The "hash" form of subjectKeyIdentifier
        // is computed from the public key in x, so X509_set_pubkey has to come first.
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        const std::string san = "DNS:" + cn + ",DNS:www." + cn;
        const char* exts[][2] = {{"basicConstraints", "critical,CA:FALSE"},
                                 {"keyUsage", "critical,digitalSignature"},
                                 {"subjectAltName", san.c_str()},
                                 {"subjectKeyIdentifier", "hash"}};
        for (const auto& e : exts) {
            X509_EXTENSION* ext = X509V3_EXT_conf(nullptr, &ctx, e[0], e[1]);
            X509_add_ext(x, ext, -1);
            // X509_add_ext stores a copy, so the local extension is still ours to free.
            X509_EXTENSION_free(ext);
        }
        // The signature covers the names, dates, key and extensions, so it comes after all of them
        // are set.
        X509_sign(x, key, EVP_sha256());
        unsigned char* der = nullptr;
        // With der null, i2d_X509 allocates the output itself. The string takes a copy, and the
        // buffer goes back through OPENSSL_free.
        const int n = i2d_X509(x, &der);
        ders.emplace_back(reinterpret_cast<char*>(der), static_cast<size_t>(n));
        OPENSSL_free(der);
        X509_free(x);
    }
    EVP_PKEY_free(key);
    return ders;
}

int64_t bundleBytes() {
    int64_t n = 0;
    for (const auto& d : bundle()) n += static_cast<int64_t>(d.size());
    return n;
}

void BM_DecodeEncode_Lumvek(benchmark::State& state) {
    const auto& ders = bundle();
    LogNull log;
    DataBuffer out;
    for (auto _ : state) {
        for (const auto& d : ders) {
            uint32_t used = 0;
            Asn1* cert = Asn1::DecodeToAsn(reinterpret_cast<const unsigned char*>(d.data()),
                                           static_cast<uint32_t>(d.size()), used, log);
            out.clear();
            cert->EncodeToDer(out, false, log);
            benchmark::DoNotOptimize(out.getSize());
            cert->decRefCount();
        }
    }
    state.SetBytesProcessed(state.iterations() * bundleBytes());
    // The 1000 repeats the loop count in bundle(), so the two must change together. Five
    // iterations count as 5,000 certificates.
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_DecodeEncode_OpenSSL(benchmark::State& state) {
    const auto& ders = bundle();
    // Allocated once, outside the timing. i2d_X509 is given no buffer size, so every certificate
    // in the bundle must encode to at most 4096 bytes.
    std::vector<unsigned char> out(4096);
    for (auto _ : state) {
        for (const auto& d : ders) {
            // d2i_X509 and i2d_X509 advance the pointer they are given, so p and q are set afresh
            // for each certificate.
            const unsigned char* p = reinterpret_cast<const unsigned char*>(d.data());
            X509* x = d2i_X509(nullptr, &p, static_cast<long>(d.size()));
            unsigned char* q = out.data();
            benchmark::DoNotOptimize(i2d_X509(x, &q));
            X509_free(x);
        }
    }
    state.SetBytesProcessed(state.iterations() * bundleBytes());
    state.SetItemsProcessed(state.iterations() * 1000);
}

BENCHMARK(BM_DecodeEncode_Lumvek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEncode_OpenSSL)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

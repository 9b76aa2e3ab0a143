// Loading a JKS keystore of 10,000 trusted-certificate entries (P-256
// certificates made once with OpenSSL, the keyed digest checked), in one run
// against:
//   - keytool -list of the same file (a process with its JVM start; the
//     run of keytool on a one-entry keystore is given to subtract it), and
//   - OpenSSL doing the same work by hand: d2i_X509 of every certificate
//     and the SHA-1 of the whole file.
#include <benchmark/benchmark.h>

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "pkcs/ClsJavaKeyStore.h"
#include "platform/LogBase.h"
#include "x509/CertPool.h"

namespace {

constexpr int kEntries = 10000;
const char kPassword[] = "benchpass";

std::vector<std::string> makeCerts(int n)
{
    std::vector<std::string> out;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    for (int i = 0; i < n; ++i) {
        X509* x = X509_new();
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), i + 1);
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 365);
        const std::string cn = "jks bench " + std::to_string(i);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
        X509_set_issuer_name(x, X509_get_subject_name(x));
        X509_set_pubkey(x, key);
        X509_sign(x, key, EVP_sha256());
        unsigned char* der = nullptr;
        const int len = i2d_X509(x, &der);
        out.emplace_back(reinterpret_cast<char*>(der), size_t(len));
        OPENSSL_free(der);
        X509_free(x);
    }
    EVP_PKEY_free(key);
    return out;
}

struct Keystore {
    std::vector<std::string> certs;
    DataBuffer bytes;
};

// A keystore of n entries, written by the component.
void writeKeystore(const std::vector<std::string>& certs, DataBuffer& out)
{
    LogNull log;
    ClsJavaKeyStore* ks = ClsJavaKeyStore::createNewCls();
    for (size_t i = 0; i < certs.size(); ++i) {
        Certificate* c = Certificate::createFromDer2(reinterpret_cast<const unsigned char*>(certs[i].data()),
                                                     uint32_t(certs[i].size()), nullptr, log);
        ks->addTrustedCertificate(c, ("cert" + std::to_string(i)).c_str(), log);
    }
    XString pw;
    pw.setFromUtf8(kPassword);
    ks->jksToDb(pw, out, log);
    ks->deleteSelf();
}

const Keystore& big()
{
    static Keystore k = [] {
        Keystore s;
        s.certs = makeCerts(kEntries);
        writeKeystore(s.certs, s.bytes);
        return s;
    }();
    return k;
}

std::string saveTemp(const DataBuffer& bytes, const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/lv_jks_bench_" + name + ".jks";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.getData2(), 1, bytes.getSize(), f);
        std::fclose(f);
    }
    return path;
}

void BM_LoadJks10000_Lumvek(benchmark::State& state)
{
    const DataBuffer& bytes = big().bytes;
    LogNull log;
    XString pw;
    pw.setFromUtf8(kPassword);
    for (auto _ : state) {
        ClsJavaKeyStore* ks = ClsJavaKeyStore::createNewCls();
        if (!ks->loadJksBinary(pw, bytes, log) || ks->get_NumTrustedCerts() != kEntries)
            state.SkipWithError("load failed");
        ks->deleteSelf();
    }
}

void BM_LoadJks10000_OpenSSL(benchmark::State& state)
{
    const Keystore& k = big();
    for (auto _ : state) {
        unsigned char md[SHA_DIGEST_LENGTH];
        SHA1(k.bytes.getData2(), k.bytes.getSize(), md);
        for (const std::string& der : k.certs) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
            X509* x = d2i_X509(nullptr, &p, long(der.size()));
            if (!x) state.SkipWithError("parse failed");
            X509_free(x);
        }
        benchmark::DoNotOptimize(md[0]);
    }
}

void runKeytool(benchmark::State& state, const std::string& path, int expected)
{
    const std::string cmd = "keytool -list -storepass " + std::string(kPassword) + " -keystore " + path +
                            " 2>/dev/null | grep -c trustedCertEntry";
    for (auto _ : state) {
        FILE* p = popen(cmd.c_str(), "r");
        int n = -1;
        if (!p || std::fscanf(p, "%d", &n) != 1) n = -1;
        if (p) pclose(p);
        if (n != expected) state.SkipWithError("keytool failed");
    }
}

void BM_LoadJks10000_Keytool(benchmark::State& state)
{
    static const std::string path = saveTemp(big().bytes, "10000");
    runKeytool(state, path, kEntries);
}

// keytool's start alone, to subtract from the run above.
void BM_LoadJks1_Keytool(benchmark::State& state)
{
    static const std::string path = [] {
        DataBuffer one;
        writeKeystore(makeCerts(1), one);
        return saveTemp(one, "1");
    }();
    runKeytool(state, path, 1);
}

}  // namespace

BENCHMARK(BM_LoadJks10000_Lumvek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJks10000_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJks10000_Keytool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadJks1_Keytool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();

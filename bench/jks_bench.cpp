// Loading a JKS keystore of 10,000 trusted-certificate entries (P-256
// certificates made once with OpenSSL, the keyed digest checked), timed in
// the same iteration as each peer, with the paired ratio ours / peer:
//   - keytool -list of the same file, less keytool -list of a one-entry
//     keystore run in that iteration too (the JVM's start and exit), and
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

#include "PairedRun.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "pkcs/ClsJavaKeyStore.h"
#include "core/LogBase.h"
#include "x509/CertPool.h"

namespace {

// Both the size of the big keystore and the count a load must reach: loadOurs compares it with
// get_NumTrustedCerts, the keytool run with grep's count, so a load that loses entries is reported
// as an error.
constexpr int kEntries = 10000;
// Goes into keytool's shell command unquoted, so it must stay free of spaces and shell characters.
const char kPassword[] = "benchpass";

// One P-256 key signs all n certificates, so key generation is paid once; serial and CN follow i,
// which makes every DER string different.
std::vector<std::string> makeCerts(int n) {
    std::vector<std::string> out;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    for (int i = 0; i < n; ++i) {
        X509* x = X509_new();
        // X.509 versions count from zero: 2 means v3.
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), i + 1);
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 365);
        const std::string cn = "jks bench " + std::to_string(i);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
        // Self-signed: the issuer is a copy of the subject, so the CN has to be in place first.
        // The signature covers all these fields and therefore comes last.
        X509_set_issuer_name(x, X509_get_subject_name(x));
        X509_set_pubkey(x, key);
        X509_sign(x, key, EVP_sha256());
        // A null pointer makes i2d_X509 allocate the buffer itself, hence the OPENSSL_free once
        // the bytes are copied.
        unsigned char* der = nullptr;
        const int len = i2d_X509(x, &der);
        out.emplace_back(reinterpret_cast<char*>(der), size_t(len));
        OPENSSL_free(der);
        X509_free(x);
    }
    EVP_PKEY_free(key);
    return out;
}

// The same certificates twice: as separate DER strings for the OpenSSL side, and as the finished
// JKS file for the other loads.
struct Keystore {
    std::vector<std::string> certs;
    DataBuffer bytes;
};

// A keystore of n entries, written by the component.
void writeKeystore(const std::vector<std::string>& certs, DataBuffer& out) {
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

// Built on the first call and shared by both benchmarks, which call it ahead of their loops to
// keep the signing out of the times.
const Keystore& big() {
    static Keystore k = [] {
        Keystore s;
        s.certs = makeCerts(kEntries);
        writeKeystore(s.certs, s.bytes);
        return s;
    }();
    return k;
}

// An unset or empty TMPDIR means /tmp, giving for example /tmp/lv_jks_bench_10000.jks. The name is
// fixed, so a later run overwrites the file.
std::string saveTemp(const DataBuffer& bytes, const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/lv_jks_bench_" + name + ".jks";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.getData2(), 1, bytes.getSize(), f);
        std::fclose(f);
    }
    return path;
}

// Each call makes and deletes its own object, so no entries carry over and both steps count in our
// time.
bool loadOurs(const DataBuffer& bytes) {
    LogNull log;
    XString pw;
    pw.setFromUtf8(kPassword);
    ClsJavaKeyStore* ks = ClsJavaKeyStore::createNewCls();
    const bool ok = ks->loadJksBinary(pw, bytes, log) && ks->get_NumTrustedCerts() == kEntries;
    ks->deleteSelf();
    return ok;
}

bool loadOpenSsl(const Keystore& k) {
    unsigned char md[SHA_DIGEST_LENGTH];
    SHA1(k.bytes.getData2(), k.bytes.getSize(), md);
    bool ok = true;
    for (const std::string& der : k.certs) {
        // d2i_X509 moves the pointer it is given past the certificate, so it gets a copy.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
        X509* x = d2i_X509(nullptr, &p, long(der.size()));
        ok = ok && x != nullptr;
        X509_free(x);
    }
    benchmark::DoNotOptimize(md[0]);
    return ok;
}

// keytool's listing of a keystore: true when it counted the expected entries.
bool listWithKeytool(const std::string& path, int expected) {
    const std::string cmd = "keytool -list -storepass " + std::string(kPassword) + " -keystore " + path +
                            " 2>/dev/null | grep -c trustedCertEntry";
    FILE* p = popen(cmd.c_str(), "r");
    // -1 matches no expected count, so a failed popen or unreadable output yields false.
    int n = -1;
    if (!p || std::fscanf(p, "%d", &n) != 1) n = -1;
    // pclose waits for the shell to end, which puts the JVM's exit inside the measured time.
    if (p) pclose(p);
    return n == expected;
}

void BM_LoadJks10000_VsOpenSSL(benchmark::State& state) {
    const Keystore& k = big();
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const auto t0 = paired::Clock::now();
        const bool a = loadOurs(k.bytes);
        const auto t1 = paired::Clock::now();
        const bool b = loadOpenSsl(k);
        const auto t2 = paired::Clock::now();
        if (!a || !b) state.SkipWithError("load failed");
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
    }
    paired::report(state, ours, peer, k.bytes.getSize());
}

void BM_LoadJks10000_VsKeytool(benchmark::State& state) {
    const Keystore& k = big();
    // Statics, so the files are written once even if the library calls this function again.
    static const std::string bigPath = saveTemp(k.bytes, "10000");
    static const std::string onePath = [] {
        DataBuffer one;
        writeKeystore(makeCerts(1), one);
        return saveTemp(one, "1");
    }();
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const auto t0 = paired::Clock::now();
        const bool a = loadOurs(k.bytes);
        const auto t1 = paired::Clock::now();
        const bool b = listWithKeytool(bigPath, kEntries);
        const auto t2 = paired::Clock::now();
        const bool c = listWithKeytool(onePath, 1);
        const auto t3 = paired::Clock::now();
        if (!a || !b || !c) state.SkipWithError("load failed");
        ours += paired::ms(t0, t1);
        // If the big listing takes 1500 ms and the one-entry listing 600 ms, the peer is charged
        // 900 ms.
        peer += paired::ms(t1, t2) - paired::ms(t2, t3);
    }
    paired::report(state, ours, peer, k.bytes.getSize());
}

}  // namespace

BENCHMARK(BM_LoadJks10000_VsOpenSSL)->Unit(benchmark::kMillisecond);
// keytool works in a child process, whose CPU time is not this process's, so wall-clock time is
// used.
BENCHMARK(BM_LoadJks10000_VsKeytool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();

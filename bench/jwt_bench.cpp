// JWT signing and verification (HS256, RS256, ES256) beside python3-jwt
// with its cryptography backend, on the same keys and claims in the same
// run. Each row times N operations of ours and has python time N of its
// own; the counters give both rates and "ratio", ours over python's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/XString.h"
#include "crypt/ClsJwt.h"
#include "crypt/JoseCommon.h"
#include "keys/ClsPrivateKey.h"
#include "keys/ClsPublicKey.h"

namespace {

// Measures how many tokens a second the library signs or checks, and sets each figure against the
// same work done by a generated Python script. Each benchmark function gives jwtRow an algorithm,
// a key name and a direction; jwtRow prepares the keys and one token, runs its batch under its own
// clock, then calls pythonRate with the same batch size. An empty key name selects the shared
// secret, any other is the stem of the PEM files that keyDir creates for both sides.
const char kClaims[] = "{\"sub\":\"1234567890\",\"name\":\"bench\",\"iat\":1516239022}";
// Pasted between single quotes into the Python source, so it must hold no single quote or
// backslash. Its 39 characters exceed the 32 bytes that HS256 asks of a key.
const char kSecret[] = "a benchmark secret of thirty-two bytes!";

std::string keyDir() {
    // The initializer runs on the first call only, and later calls return the same path. The &&
    // chain matters because each public key is derived from the private file written just before
    // it.
    static std::string dir = [] {
        char pattern[] = "/tmp/lvjwtbench.XXXXXX";
        std::string d = mkdtemp(pattern);
        std::system(("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + d +
                     "/rsa.pem 2>/dev/null && openssl pkey -in " + d + "/rsa.pem -pubout -out " + d +
                     "/rsa.pub.pem && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + d +
                     "/ec.pem && openssl pkey -in " + d + "/ec.pem -pubout -out " + d + "/ec.pub.pem")
                        .c_str());
        return d;
    }();
    return dir;
}

std::string readFile(const std::string& path) {
    std::string out;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        fclose(f);
    }
    return out;
}

void setText(XString& x, const std::string& s) {
    x.clear();
    x.appendUtf8N(s.data(), unsigned(s.size()));
}

// Python's own rate for n operations (operations per second).
double pythonRate(const char* alg, const char* key, bool verify, int n) {
    const std::string d = keyDir();
    // Keys parsed once, as ours are: the rates are of signing and checking.
    const std::string loads = *key ? "from cryptography.hazmat.primitives import serialization as s\n"
                                     "k=s.load_pem_private_key(open('" +
                                         d + "/" + key +
                                         ".pem','rb').read(),None)\n"
                                         "p=s.load_pem_public_key(open('" +
                                         d + "/" + key + ".pub.pem','rb').read())\n"
                                   : std::string("k=p='") + kSecret + "'\n";
    const std::string priv = "k", pub = "p";
    // kClaims is valid both as JSON and as a Python dict literal, so one text serves both sides.
    // The script makes t before it reads the clock, so a verify loop has a token to check and the
    // imports are not counted.
    const std::string code = std::string("import jwt,time\n") + loads + "c=" + kClaims + "\nt=jwt.encode(c," + priv +
                             ",algorithm='" + alg + "')\ns=time.perf_counter()\nfor _ in range(" + std::to_string(n) +
                             "):\n    " +
                             (verify ? "jwt.decode(t," + pub + ",algorithms=['" + alg + "'])"
                                     : "jwt.encode(c," + priv + ",algorithm='" + alg + "')") +
                             "\nprint(" + std::to_string(n) + "/(time.perf_counter()-s))\n";
    const std::string script = keyDir() + "/rate.py";
    if (FILE* f = fopen(script.c_str(), "wb")) {
        fwrite(code.data(), 1, code.size(), f);
        fclose(f);
    }
    double rate = 0;
    if (FILE* p = popen(("/usr/bin/python3 " + script).c_str(), "r")) {
        // If the jwt module is missing, popen still succeeds but the output holds no number; the
        // rate is then 0, which jwtRow turns into a ratio of 0 instead of dividing by it.
        if (fscanf(p, "%lf", &rate) != 1) rate = 0;
        pclose(p);
    }
    return rate;
}

void jwtRow(benchmark::State& state, const char* alg, const char* key, bool verify) {
    // RSA private-key operations are far slower than the rest, so RS256 signing does 200
    // operations and every other row 2000.
    const int n = *key && std::string(key) == "rsa" && !verify ? 200 : 2000;
    jose::ClsPtr<ClsJwt> jwt(ClsJwt::createNewCls());
    jose::ClsPtr<ClsPrivateKey> priv(ClsPrivateKey::createNewCls());
    jose::ClsPtr<ClsPublicKey> pub(ClsPublicKey::createNewCls());
    XString header, claims, secret, token, text;
    setText(header, alg);
    setText(claims, kClaims);
    setText(secret, kSecret);
    // Keys are loaded and a token is made before the clock starts. Verify rows check this token;
    // sign rows write to text instead and leave it alone.
    if (*key) {
        setText(text, readFile(keyDir() + "/" + key + ".pem"));
        priv->LoadPem(text);
        setText(text, readFile(keyDir() + "/" + key + ".pub.pem"));
        pub->LoadFromString(text);
        jwt->CreateJwtPk(header, claims, *priv, token);
    } else {
        jwt->CreateJwt(header, claims, secret, token);
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The &= below does not short-circuit, so all n operations run even after one has failed,
        // and the failure is reported after the loop.
        bool ok = true;
        for (int i = 0; i < n; ++i) {
            if (verify)
                ok &= *key ? jwt->VerifyJwtPk(token, *pub) : jwt->VerifyJwt(token, secret);
            else
                ok &=
                    *key ? jwt->CreateJwtPk(header, claims, *priv, text) : jwt->CreateJwt(header, claims, secret, text);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) state.SkipWithError("an operation failed");
        // Both figures are operations per second, so a ratio above 1 means ours is faster: 2000
        // operations in 0.01 s give 200000, and against 50000 for Python the ratio is 4.
        const double ours = n / seconds, python = pythonRate(alg, key, verify, n);
        state.SetIterationTime(seconds);
        state.counters["lumvek_ops_s"] = ours;
        state.counters["python_ops_s"] = python;
        state.counters["ratio"] = python > 0 ? ours / python : 0;
    }
}

void BM_Jwt_HS256_Sign(benchmark::State& s) { jwtRow(s, "HS256", "", false); }
void BM_Jwt_HS256_Verify(benchmark::State& s) { jwtRow(s, "HS256", "", true); }
void BM_Jwt_RS256_Sign(benchmark::State& s) { jwtRow(s, "RS256", "rsa", false); }
void BM_Jwt_RS256_Verify(benchmark::State& s) { jwtRow(s, "RS256", "rsa", true); }
void BM_Jwt_ES256_Sign(benchmark::State& s) { jwtRow(s, "ES256", "ec", false); }
void BM_Jwt_ES256_Verify(benchmark::State& s) { jwtRow(s, "ES256", "ec", true); }
// Manual time is needed because an iteration also contains the whole Python run. One iteration is
// enough, as the batch inside supplies the repetitions.
BENCHMARK(BM_Jwt_HS256_Sign)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Jwt_HS256_Verify)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Jwt_RS256_Sign)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Jwt_RS256_Verify)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Jwt_ES256_Sign)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Jwt_ES256_Verify)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

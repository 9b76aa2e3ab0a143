// The cost of hostile certificates, beside openssl on the same files: a
// leaf of 100,000 dNSName entries (about 2 MB) checked against a host name,
// the same leaf under a CA of 2,001 name constraints, and a SignedData of
// 10,000 signers (made by python3-cryptography) verified. Each side runs in
// a child process of its own, so "ours_rss_mb" and "peer_rss_mb" are the
// peak resident sizes of like processes; "ratio" is ours over openssl's
// time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "frame/LvSettings.h"
#include "pkcs/CmsOptions.h"
#include "pkcs/Pkcs7.h"
#include "tls/TlsServerCertCheck.h"
#include "x509/CertPool.h"
#include "x509/LumvekX509.h"
#include "x509/TrustedRoots.h"

namespace {

// The files stay here between runs. The script that makes them is written beside the directory,
// under the same name with ".py" added.
const char* const kDir = "/tmp/lv_bench_x509_cost";

// Writes root.pem, ca.pem, leaf.pem and, last, many.p7s. The CA permits 1,000 unrelated domains
// and then many.example, and excludes 1,000 more, which makes 2,001 constraints; each name of the
// leaf lies under many.example, the last permitted one. For many.p7s the library leaves the
// certificates out, and the script puts the signer's in once, at index 3, behind version, digest
// algorithms and content. The enclosing lengths change with that, so the outer layers are encoded
// again.
const char* const kMaker = R"PY(
import datetime, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID
out = sys.argv[1]
now = datetime.datetime.utcnow()
def nm(cn): return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])
def cert(subj, iss, key, ikey, ca, exts):
    b = x509.CertificateBuilder().subject_name(nm(subj)).issuer_name(nm(iss)).public_key(key.public_key())
    b = b.serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(days=1))
    b = b.not_valid_after(now + datetime.timedelta(days=30))
    b = b.add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True)
    b = b.add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
    b = b.add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ikey.public_key()), critical=False)
    for e in exts: b = b.add_extension(e, critical=True)
    return b.sign(ikey, hashes.SHA256())
def save(name, c):
    open(out + '/' + name, 'wb').write(c.public_bytes(serialization.Encoding.PEM))
rk, ck, lk = (ec.generate_private_key(ec.SECP256R1()) for _ in range(3))
save('root.pem', cert('Cost Root', 'Cost Root', rk, rk, True, []))
nc = x509.NameConstraints(permitted_subtrees=[x509.DNSName('p%d.example' % i) for i in range(1000)] +
                          [x509.DNSName('many.example')],
                          excluded_subtrees=[x509.DNSName('x%d.example' % i) for i in range(1000)])
save('ca.pem', cert('Cost CA', 'Cost Root', ck, rk, True, [nc]))
names = x509.SubjectAlternativeName([x509.DNSName('h%d.many.example' % i) for i in range(100000)])
save('leaf.pem', cert('h99999.many.example', 'Cost CA', lk, ck, False, [names]))
from cryptography.hazmat.primitives.serialization import pkcs7
sk = ec.generate_private_key(ec.SECP256R1())
signer = cert('Cost Signer', 'Cost Root', sk, rk, False, [])
b = pkcs7.PKCS7SignatureBuilder().set_data(b'signed by many\n' * 64)
for _ in range(10000): b = b.add_signer(signer, sk, hashes.SHA256())
der = b.sign(serialization.Encoding.DER, [pkcs7.PKCS7Options.Binary, pkcs7.PKCS7Options.NoCerts])
# The signer's certificate once, not once per signer: [0] after the
# encapsulated content of the SignedData.
def tlv(d, i):
    n, j = d[i + 1], i + 2
    if n & 0x80: n, j = int.from_bytes(d[i + 2:i + 2 + (n & 0x7F)], 'big'), i + 2 + (n & 0x7F)
    return d[i], d[j:j + n], j + n
def enc(tag, body):
    n = len(body)
    return bytes([tag]) + (bytes([n]) if n < 128 else bytes([0x80 | ((n.bit_length() + 7) // 8)]) + n.to_bytes((n.bit_length() + 7) // 8, 'big')) + body
_, ci, _ = tlv(der, 0)
_, oid, k = tlv(ci, 0)
_, wrap, _ = tlv(ci, k)
_, sd, _ = tlv(wrap, 0)
parts, i = [], 0
while i < len(sd):
    t, v, j = tlv(sd, i); parts.append(sd[i:j]); i = j
parts.insert(3, enc(0xA0, signer.public_bytes(serialization.Encoding.DER)))
open(out + '/many.p7s', 'wb').write(enc(0x30, ci[:k] + enc(0xA0, enc(0x30, b''.join(parts)))))
)PY";

// The static makes this happen once per process. The generator runs only if many.p7s is missing or
// empty; as the script writes that file last, its presence stands for the other three. After a
// change to kMaker the directory has to be removed, or the old files are used again.
const std::string& dir() {
    static const std::string d = [] {
        const std::string script = std::string(kDir) + ".py";
        // The stream is a temporary, destroyed at the end of this statement, so the script is
        // flushed and closed before the shell below starts Python on it.
        std::ofstream(script) << kMaker;
        const std::string cmd = std::string("test -s ") + kDir + "/many.p7s || (mkdir -p " + kDir +
                                " && /usr/bin/python3 " + script + " " + kDir + ")";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "making the certificates failed\n");
        return std::string(kDir);
    }();
    return d;
}

struct ChildCost {
    double ms = 0;
    double rssMb = 0;
    // The raw status from wait4, not the exit code: an exit with 1 reads as 256, and a child
    // killed by a signal is non-zero too. Only a normal exit with 0 gives 0.
    int status = 0;
};

// Runs work in a child process (a function, or a command when cmd is set),
// and reads the child's wall time and peak resident size.
ChildCost inChild(const std::function<int()>& work, const char* cmd = nullptr) {
    // The clock starts before the fork, so the time includes starting and ending the child and,
    // for a command, the shell as well.
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (cmd) {
            execl("/bin/sh", "sh", "-c", cmd, static_cast<char*>(nullptr));
            // Reached only if execl fails, since it does not return otherwise; 127 is the shell's
            // own code for a command it could not find.
            _exit(127);
        }
        // _exit rather than exit: the child holds a copy of the parent's stdio buffers and exit
        // handlers, and exit would write that output a second time and run those handlers.
        _exit(work());
    }
    int status = 0;
    rusage ru{};
    // wait4 hands back the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
    // largest peak of all children so far, so one big run would hide the later ones.
    wait4(pid, &status, 0, &ru);
    ChildCost c;
    c.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    // Linux gives ru_maxrss in KiB, so 51,200 becomes 50 MiB.
    c.rssMb = static_cast<double>(ru.ru_maxrss) / 1024.0;
    c.status = status;
    return c;
}

// Gives an empty buffer if the file does not load, so callers notice a failure only through what
// they do with the result.
DataBuffer pemFileDer(const std::string& path) {
    DataBuffer out;
    LogNull log;
    Certificate* c = Certificate::createFromFile2(path.c_str(), nullptr, log);
    if (c) {
        c->getX509()->getCertDer(out);
        c->decRefCount();
    }
    return out;
}

// The process trusts only the test root; the returned pool is held once.
SystemCerts* poolTrustingOnly(const std::string& rootPem, LogBase& log) {
    // This setting and the trusted roots below belong to the whole process. Both callers run
    // inside a forked child, so the changes end with it and do not reach the other benchmarks.
    LvSettings::m_trustSystemCaRoots = false;
    ExtPtrArray roots;
    roots.setOwnsObjects(true);
    UnparsedCert* u = UnparsedCert::createNewObject();
    u->m_certDer.append(pemFileDer(rootPem));
    roots.appendObject(u);
    TrustedRoots::setTrustedRoots(roots, log);
    SystemCerts* pool = SystemCerts::createNewRcObject();
    // This is the reference the caller receives and has to give back with decRefCount.
    pool->incRefCount();
    return pool;
}

// ours returns 0 when its work came out as expected, and peer is a shell command line.
void run(benchmark::State& state, const std::function<int()>& ours, const std::string& peer) {
    // Has the files made before any child is timed; once they exist the call only returns the
    // path.
    dir();
    double a = 0, b = 0, ra = 0, rb = 0;
    for (auto _ : state) {
        // The two children run one after the other, so they do not compete for the processor or
        // for memory.
        const ChildCost x = inChild(ours);
        const ChildCost y = inChild(nullptr, peer.c_str());
        // Ours must do its work (openssl may refuse where refusing is right).
        if (x.status != 0) {
            state.SkipWithError("ours failed its work");
            return;
        }
        a += x.ms;
        b += y.ms;
        // Times are summed for a mean, but for memory the highest peak over the iterations is
        // kept.
        ra = std::max(ra, x.rssMb);
        rb = std::max(rb, y.rssMb);
        // The framework wants seconds, so 250 ms is passed as 0.25. Only our time becomes the
        // benchmark's own time; openssl's shows up in the counters alone.
        state.SetIterationTime(x.ms / 1000.0);
    }
    state.counters["ours_ms"] = a / static_cast<double>(state.iterations());
    state.counters["peer_ms"] = b / static_cast<double>(state.iterations());
    // Both sums cover the same iterations, so their quotient equals that of the means: 300 ms
    // against 600 ms gives 0.5.
    state.counters["ratio"] = b > 0 ? a / b : 0;
    state.counters["ours_rss_mb"] = ra;
    state.counters["peer_rss_mb"] = rb;
}

// The name asked for is the last of the leaf's entries, h0 to h99999, so a search in list order
// meets it only at the end.
void BM_HostNameOf100kNames(benchmark::State& state) {
    const std::string leaf = dir() + "/leaf.pem";
    run(
        state,
        [&] {
            LogNull log;
            LumvekX509* x = LumvekX509::createNewX509();
            x->incRefCount();
            const bool ok =
                x->loadX509Der(pemFileDer(leaf), log) && TlsCertCheck::matchesHostName(*x, "h99999.many.example", log);
            x->decRefCount();
            return ok ? 0 : 1;
        },
        "openssl x509 -noout -checkhost h99999.many.example -in " + leaf + " >/dev/null");
}

// Checking each name against each constraint would take 100,000 times 2,001, about 200 million
// comparisons. The expected outcome is therefore a refusal, and our side counts as having done its
// work when no chain to the root comes out.
void BM_NameConstraints100kNamesUnder2001(benchmark::State& state) {
    const std::string d = dir();
    run(
        state,
        [&] {
            LogNull log;
            SystemCerts* pool = poolTrustingOnly(d + "/root.pem", log);
            pool->addCertDer(pemFileDer(d + "/ca.pem"), log);
            // The leaf's loading is tested on its own below, because a leaf that could not be read
            // would otherwise pass for a refused one.
            Certificate* leaf = Certificate::createFromFile2((d + "/leaf.pem").c_str(), nullptr, log);
            ExtPtrArray chain;
            chain.setOwnsObjects(true);
            bool reached = false;
            // Refused: the work is capped, not done.
            const bool ok = leaf && !(pool->buildCertChain(*leaf, true, false, chain, reached, log) && reached);
            pool->decRefCount();
            return ok ? 0 : 1;
        },
        "openssl verify -CAfile " + d + "/root.pem -untrusted " + d + "/ca.pem " + d + "/leaf.pem >/dev/null 2>&1");
}

void BM_SignedDataOf10000Signers(benchmark::State& state) {
    const std::string d = dir();
    run(
        state,
        [&] {
            LogNull log;
            // The root issued the signer's certificate directly and the message carries that
            // certificate, so the pool needs nothing added.
            SystemCerts* pool = poolTrustingOnly(d + "/root.pem", log);
            DataBuffer der, out;
            bool fallback = false, ok = false;
            {
                // The inner block destroys p7 and opts before the pool they worked with is
                // released.
                Pkcs7 p7;
                _clsCades opts;
                // The steps depend on one another, and the first that fails skips the rest and
                // makes the child return 1.
                ok = DataBufferFile::loadFileUtf8(der, (d + "/many.p7s").c_str(), &log) &&
                     p7.loadPkcs7Der(der, nullptr, 2, fallback, pool, log) &&
                     p7.verifyOpaqueSignature(out, opts, *pool, log);
            }
            pool->decRefCount();
            return ok ? 0 : 1;
        },
        "openssl cms -verify -binary -inform DER -purpose any -in " + d + "/many.p7s -CAfile " + d +
            "/root.pem -out /dev/null 2>/dev/null");
}

// Without UseManualTime the value given to SetIterationTime would not be used, and the framework
// would time the parent instead. The fixed count keeps it from choosing its own number of
// iterations, so each mean comes from three pairs of children.
BENCHMARK(BM_HostNameOf100kNames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NameConstraints100kNamesUnder2001)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SignedDataOf10000Signers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

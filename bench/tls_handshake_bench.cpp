// Full TLS client handshakes per second on loopback against openssl
// s_server: this library's client beside openssl s_time in the same run
// (its rate is reported as the counter "openssl_per_s"; the ratio is
// lumvek_per_s / openssl_per_s). Needs the openssl tool.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/ExtPtrArray.h"
#include "net/SocketParams.h"
#include "platform/LogBase.h"
#include "tls/SChannelLumvek.h"
#include "tls/_clsTls.h"
#include "x509/TrustedRoots.h"

namespace {

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, (sockaddr*)&a, sizeof a);
    getsockname(fd, (sockaddr*)&a, &len);
    close(fd);
    return ntohs(a.sin_port);
}

// A CA and a P-256 server certificate, and s_server on a free port.
struct Server {
    std::string dir;
    int port = 0;
    pid_t pid = -1;

    explicit Server(const std::string& protocol) {
        char tmpl[] = "/tmp/lvbench.XXXXXX";
        dir = mkdtemp(tmpl);
        run("cd " + dir +
            " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem "
            "-days 2 -subj /CN=bench-ca -addext basicConstraints=critical,CA:TRUE "
            "-addext keyUsage=critical,keyCertSign 2>/dev/null"
            " && openssl x509 -in ca.pem -outform DER -out ca.der"
            " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout srv.key -out srv.csr "
            "-subj /CN=localhost 2>/dev/null"
            " && printf 'subjectAltName=IP:127.0.0.1\\n' > ext"
            " && openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile ext "
            "-out srv.pem 2>/dev/null");
        port = freePort();
        const std::string cmd = "exec openssl s_server -quiet -accept 127.0.0.1:" + std::to_string(port) + " -cert " +
                                dir + "/srv.pem -key " + dir + "/srv.key " + protocol + " -www >/dev/null 2>&1";
        pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        FILE* f = fopen((dir + "/ca.der").c_str(), "rb");
        std::string der;
        if (f) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) der.append(buf, n);
            fclose(f);
        }
        ExtPtrArray roots;
        roots.setOwnsObjects(true);
        UnparsedCert* u = UnparsedCert::createNewObject();
        u->m_certDer.append(der.data(), unsigned(der.size()));
        roots.appendObject(u);
        LogNull log;
        TrustedRoots::setTrustedRoots(roots, log);
        SysTrustedRoots::m_trustSystemCaRoots = false;
    }
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        run("rm -rf " + dir);
    }
};

// Handshakes per second of openssl s_time, new session each time.
double opensslRate(const Server& s, const std::string& protocol) {
    const std::string out = run("openssl s_time -connect 127.0.0.1:" + std::to_string(s.port) + " -new -time 3 " +
                                protocol + " 2>&1");
    // "N connections in T.TTs; R connections/user sec" and
    // "N connections in T real seconds".
    const size_t at = out.rfind(" connections in ");
    if (at == std::string::npos) return 0;
    size_t start = out.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    const double n = atof(out.substr(start, at - start).c_str());
    const double secs = atof(out.c_str() + at + 16);
    return secs > 0 ? n / secs : 0;
}

void handshakes(benchmark::State& state, const char* protocol) {
    Server server(protocol);
    SChannelLumvek::registerFactory();
    TlsSettings settings;
    int64_t done = 0;
    for (auto _ : state) {
        SChannelLumvek channel;
        SocketParams sp(nullptr);
        LogNull log;
        if (!channel.connectImplicitTls(StringBuffer("127.0.0.1"), server.port, settings, 5000, sp, log)) {
            state.SkipWithError("handshake failed");
            break;
        }
        channel.closeChannel(true, false, 100, log);
        ++done;
    }
    state.counters["lumvek_per_s"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
    state.counters["openssl_per_s"] = opensslRate(server, protocol);
}

void BM_ClientHandshakeTls13(benchmark::State& state) { handshakes(state, "-tls1_3"); }
void BM_ClientHandshakeTls12(benchmark::State& state) { handshakes(state, "-tls1_2"); }

}  // namespace

BENCHMARK(BM_ClientHandshakeTls13)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ClientHandshakeTls12)->UseRealTime()->MinTime(3.0);
BENCHMARK_MAIN();

// TLS on loopback, each figure paired with a peer in the same run:
// - client handshakes per second against openssl s_server, beside openssl
//   s_time ("openssl_per_s"; ratio lumvek_per_s / openssl_per_s);
// - server handshakes per second, openssl s_time against this library's
//   server and against openssl s_server;
// - a 1 GiB download from nginx, this library's client beside curl
//   ("ratio" = our time / curl's).
// Needs the openssl tool; the download also nginx and curl.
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
#include <atomic>
#include <string>
#include <thread>

#include "LoopbackPort.h"
#include "PairedRun.h"
#include "core/ExtPtrArray.h"
#include "frame/LvSettings.h"
#include "keys/PublicKey.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "core/LogBase.h"
#include "tls/SChannelLumvek.h"
#include "tls/TlsServerHandshake.h"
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
            "-out srv.pem 2>/dev/null"
            " && openssl x509 -in srv.pem -outform DER -out srv.der"
            " && openssl pkcs8 -topk8 -nocrypt -in srv.key -outform DER -out srv.key.der");
        port = loopback::freePort();
        const std::string cmd = "exec openssl s_server -quiet -accept 127.0.0.1:" + std::to_string(port) + " -cert " +
                                dir + "/srv.pem -key " + dir + "/srv.key " + protocol + " -www >/dev/null 2>&1";
        pid = fork();
        if (pid == 0) {
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        const std::string der = read("ca.der");
        ExtPtrArray roots;
        roots.setOwnsObjects(true);
        UnparsedCert* u = UnparsedCert::createNewObject();
        u->m_certDer.append(der.data(), unsigned(der.size()));
        roots.appendObject(u);
        LogNull log;
        TrustedRoots::setTrustedRoots(roots, log);
        LvSettings::m_trustSystemCaRoots = false;
    }
    std::string read(const std::string& name) const {
        std::string out;
        if (FILE* f = fopen((dir + "/" + name).c_str(), "rb")) {
            char buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
            fclose(f);
        }
        return out;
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
double opensslRate(int port, const std::string& protocol) {
    const std::string out =
        run("openssl s_time -connect 127.0.0.1:" + std::to_string(port) + " -new -time 3 " + protocol + " 2>&1");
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
        // The connection object's implicit TLS: its TCP connect, then the
        // handshake on that socket.
        Socket2Ref s(Socket2Ref::createWithRef());
        SocketParams sp(nullptr);
        LogNull log;
        if (!s->socket2Connect(StringBuffer("127.0.0.1"), server.port, true, settings, 5000, sp, log)) {
            state.SkipWithError("handshake failed");
            break;
        }
        s->sockClose(true, true, 100, log, nullptr, false);
        ++done;
    }
    state.counters["lumvek_per_s"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
    state.counters["openssl_per_s"] = opensslRate(server.port, protocol);
}

DataBuffer bytes(const std::string& s) {
    DataBuffer b;
    b.append(s.data(), unsigned(s.size()));
    return b;
}

// This library's server on 127.0.0.1 with the bench certificate: accepts,
// runs the handshake and closes, until destroyed.
class AcceptLoop {
public:
    explicit AcceptLoop(const Server& s) {
        m_config.m_chain.push_back(bytes(s.read("srv.der")));
        LogNull log;
        m_key.loadAnyDer(bytes(s.read("srv.key.der")), log);
        m_config.m_key = &m_key;
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(m_fd, (sockaddr*)&a, sizeof a);
        listen(m_fd, 64);
        getsockname(m_fd, (sockaddr*)&a, &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) serveOne();
        });
    }
    ~AcceptLoop() {
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    int port() const { return m_port; }
    std::atomic<int64_t> m_handshakes{0};

private:
    void serveOne() {
        const int fd = accept(m_fd, nullptr, nullptr);
        if (fd < 0) return;
        LumvekSocket accepted(fd, AF_INET);
        accepted.setNonBlocking();
        SChannelLumvek channel;
        SocketParams sp(nullptr);
        TlsSettings settings;
        LogNull log;
        if (channel.acceptTls(accepted, m_config, settings, settings, 5000, sp, log)) ++m_handshakes;
        channel.closeChannel(true, false, 100, log);
    }

    TlsServerConfig m_config;
    _lvPublicKey m_key;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// s_time against our server, then against openssl s_server, same
// certificate and version.
void BM_ServerHandshakeTls12(benchmark::State& state) {
    Server peer("-tls1_2");
    SChannelLumvek::registerFactory();
    AcceptLoop ours(peer);
    double oursRate = 0, peerRate = 0;
    for (auto _ : state) {
        oursRate = opensslRate(ours.port(), "-tls1_2");
        peerRate = opensslRate(peer.port, "-tls1_2");
    }
    if (!ours.m_handshakes) state.SkipWithError("no handshake was accepted");
    state.counters["lumvek_per_s"] = oursRate;
    state.counters["openssl_per_s"] = peerRate;
    state.counters["ratio"] = peerRate > 0 ? oursRate / peerRate : 0;
}

// 1 GiB from nginx over TLS 1.3: this library's client, then curl.
void BM_Download1GiB(benchmark::State& state) {
    Server pki("-tls1_3");
    const std::string d = pki.dir;
    const int port = loopback::freePort();
    run("truncate -s 1G " + d + "/big && mkdir -p " + d + "/tmp");
    FILE* conf = fopen((d + "/n.conf").c_str(), "w");
    if (!conf) {
        state.SkipWithError("no config");
        return;
    }
    fprintf(conf,
            "error_log %s/error.log; pid %s/nginx.pid; events { worker_connections 16; }\n"
            "http { access_log off; client_body_temp_path %s/tmp; proxy_temp_path %s/tmp; "
            "fastcgi_temp_path %s/tmp; uwsgi_temp_path %s/tmp; scgi_temp_path %s/tmp;\n"
            "server { listen 127.0.0.1:%d ssl; ssl_protocols TLSv1.3; ssl_certificate %s/srv.pem; "
            "ssl_certificate_key %s/srv.key; root %s; } }\n",
            d.c_str(), d.c_str(), d.c_str(), d.c_str(), d.c_str(), d.c_str(), d.c_str(), port, d.c_str(), d.c_str(),
            d.c_str());
    fclose(conf);
    const pid_t nginx = fork();
    if (nginx == 0) {
        execlp("nginx", "nginx", "-p", d.c_str(), "-c", (d + "/n.conf").c_str(), "-e", (d + "/stderr").c_str(), "-g",
               "daemon off; master_process off;", (char*)nullptr);
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    SChannelLumvek::registerFactory();
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/big";
    double ours = 0, peer = 0;
    const double kBytes = 1024.0 * 1024 * 1024;
    for (auto _ : state) {
        TlsSettings settings;
        LogNull log;
        SocketParams sp(nullptr);
        Socket2Ref s(Socket2Ref::createWithRef());
        uint64_t got = 0;
        const auto t0 = paired::Clock::now();
        unsigned sent = 0;
        if (s->socket2Connect(StringBuffer("127.0.0.1"), port, true, settings, 5000, sp, log) &&
            s->s2_SendString(StringBuffer("GET /big HTTP/1.0\r\n\r\n"), 0x4000, 5000, sent, log, sp)) {
            DataBuffer buf;
            while (s->receiveBytes2a(buf, 1 << 20, 5000, sp, log)) {
                got += buf.getSize();
                buf.clear();
            }
            got += buf.getSize();
        }
        s->sockClose(true, true, 300, log, nullptr, false);
        const auto t1 = paired::Clock::now();
        const std::string curled = run("curl -sk -o /dev/null -w '%{size_download}' " + url);
        const auto t2 = paired::Clock::now();
        if (got < uint64_t(kBytes) || atof(curled.c_str()) < kBytes) {
            state.SkipWithError("download incomplete");
            break;
        }
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
    }
    kill(nginx, SIGKILL);
    waitpid(nginx, nullptr, 0);
    paired::report(state, ours, peer, size_t(kBytes));
}

void BM_ClientHandshakeTls13(benchmark::State& state) { handshakes(state, "-tls1_3"); }
void BM_ClientHandshakeTls12(benchmark::State& state) { handshakes(state, "-tls1_2"); }

}  // namespace

BENCHMARK(BM_ClientHandshakeTls13)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ClientHandshakeTls12)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ServerHandshakeTls12)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Download1GiB)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

// A static port forward through a loopback sshd: the library's tunnel
// component against OpenSSH's "ssh -N -L" on the same server in the same
// run. Three measures each: iperf3's throughput moving 1 GiB, 10,000 small
// round trips to an echo server on one connection, and 1,000 short clients
// one after another (connect, one round trip, close), each on a quiet
// machine and again with every core kept busy by spinning threads of this
// process, which both peers meet alike. The "ratio" counter of each
// library row is its time (or inverse throughput) over ssh's (below 1:
// faster).
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../tests/ssh/SshPeer.h"
#include "ThreadServer.h"
#include "core/XString.h"
#include "ssh/ClsSshTunnel.h"

namespace {

constexpr int kRoundTrips = 10000;
constexpr int kShortClients = 1000;
double g_sshSeconds[3][2] = {};
const char* const kLabels[] = {"1 GiB by iperf3, s/Gbit", "10000 round trips", "1000 short clients"};

// An echo server in threads of this process, so that a new connection
// costs the server a thread start in C++, not in python: the short-client
// row then times the tunnels, not the echo server.
class ThreadEcho {
public:
    ThreadEcho()
        : m_server([](int fd) {
              char buf[65536];
              for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
                  if (send(fd, buf, size_t(n), MSG_NOSIGNAL) != n) break;
              shutdown(fd, SHUT_WR);
          }) {}
    int port() const { return m_server.port(); }

private:
    ThreadServer m_server;
};

// Threads that keep every core busy while they live, as a loaded machine
// does.
class CoreSpinners {
public:
    explicit CoreSpinners(bool on) {
        const unsigned n = on ? std::max(1u, std::thread::hardware_concurrency()) : 0;
        for (unsigned i = 0; i < n; ++i)
            m_threads.emplace_back([this] {
                while (!m_stop.load(std::memory_order_relaxed)) {}
            });
    }
    ~CoreSpinners() {
        m_stop = true;
        for (std::thread& t : m_threads) t.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

struct Peers {
    sshtest::SshServer sshd;
    ThreadEcho echo;
    int iperfPort = lvtest::freeLoopbackPort();
    BackgroundProcess iperf{"exec iperf3 -s -B 127.0.0.1 -p " + std::to_string(iperfPort) + " >/dev/null 2>&1"};
    Peers() {
        for (int i = 0; i < 200 && toolOutput("ss -Hltn 'sport = :" + std::to_string(iperfPort) + "'").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
};

Peers& peers() {
    static Peers p;
    return p;
}

// The seconds per gigabit iperf3 reports through the local port, so that
// smaller is better as for the round trips.
double iperfSecondsPerGbit(int port) {
    const std::string out = toolOutput("iperf3 -c 127.0.0.1 -p " + std::to_string(port) + " -n 1024M -J");
    const size_t at = out.rfind("\"sum_received\"");
    const size_t bps = at == std::string::npos ? at : out.find("\"bits_per_second\":", at);
    if (bps == std::string::npos) return 0;
    const double rate = std::stod(out.substr(bps + 18));
    return rate > 0 ? 1e9 / rate : 0;
}

double roundTripSeconds(int port) {
    const int fd = sshtest::connectLoopback(port);
    if (fd < 0) return 0;
    char msg[32] = "ping ping ping ping ping ping p";
    char back[32];
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
        if (send(fd, msg, sizeof msg, 0) != ssize_t(sizeof msg)) return 0;
        size_t got = 0;
        while (got < sizeof back) {
            const ssize_t n = recv(fd, back + got, sizeof back - got, 0);
            if (n <= 0) return 0;
            got += size_t(n);
        }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    close(fd);
    return s;
}

// One round trip on one new connection, kShortClients times in a row.
double shortClientSeconds(int port) {
    char msg[32] = "ping ping ping ping ping ping p";
    char back[32];
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kShortClients; ++i) {
        const int fd = sshtest::connectLoopback(port);
        if (fd < 0) return 0;
        size_t got = 0;
        if (send(fd, msg, sizeof msg, 0) == ssize_t(sizeof msg))
            while (got < sizeof back) {
                const ssize_t n = recv(fd, back + got, sizeof back - got, 0);
                if (n <= 0) break;
                got += size_t(n);
            }
        close(fd);
        if (got != sizeof back) return 0;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double measure(int which, int port) {
    return which == 0 ? iperfSecondsPerGbit(port) : which == 1 ? roundTripSeconds(port) : shortClientSeconds(port);
}
int destPort(int which) { return which == 0 ? peers().iperfPort : peers().echo.port(); }

void BM_OpenSshForward(benchmark::State& state) {
    const int which = int(state.range(0));
    const bool contended = state.range(1) != 0;
    const int local = lvtest::freeLoopbackPort();
    BackgroundProcess ssh("exec ssh -N -q -i " + sshtest::SshKeys::get().clientKey("ed25519") + " -p " +
                          std::to_string(peers().sshd.port()) + " -L " + std::to_string(local) +
                          ":127.0.0.1:" + std::to_string(destPort(which)) +
                          " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes "
                          "lvtest@127.0.0.1");
    // Asked with ss, not by connecting: a probe connection would take
    // iperf3's one test slot.
    for (int i = 0; i < 200 && toolOutput("ss -Hltn 'sport = :" + std::to_string(local) + "'").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (auto _ : state) {
        CoreSpinners busy(contended);
        g_sshSeconds[which][contended] = measure(which, local);
        state.SetIterationTime(g_sshSeconds[which][contended]);
    }
    state.SetLabel(std::string(kLabels[which]) + (contended ? ", cores busy" : ""));
}

void BM_LibraryTunnel(benchmark::State& state) {
    const int which = int(state.range(0));
    const bool contended = state.range(1) != 0;
    ClsSshTunnel* t = ClsSshTunnel::createNewCls();
    XString host, user, pw;
    host.appendUtf8("127.0.0.1");
    user.appendUtf8("lvtest");
    pw.appendUtf8("lvpass");
    t->put_DestHostname(host);
    t->put_DestPort(destPort(which));
    // As ssh does for forwarded connections: small writes go at once.
    t->put_TcpNoDelay(true);
    double seconds = 0;
    if (t->Connect(host, peers().sshd.port(), nullptr) && t->AuthenticatePw(user, pw, nullptr) &&
        t->BeginAccepting(0, nullptr)) {
        for (auto _ : state) {
            CoreSpinners busy(contended);
            seconds = measure(which, t->get_ListenPort());
            state.SetIterationTime(seconds);
        }
    } else {
        state.SkipWithError("tunnel did not start");
    }
    t->StopAccepting(true);
    t->CloseTunnel(true);
    t->deleteSelf();
    state.SetLabel(std::string(kLabels[which]) + (contended ? ", cores busy" : ""));
    const double peer = g_sshSeconds[which][contended];
    if (peer > 0 && seconds > 0) state.counters["ratio"] = seconds / peer;
}

// Each library row right after ssh's of the same measure and load.
void pairedRows() {
    for (int contended = 0; contended < 2; ++contended)
        for (int which = 0; which < 3; ++which)
            for (auto* fn : {BM_OpenSshForward, BM_LibraryTunnel})
                benchmark::RegisterBenchmark(fn == BM_OpenSshForward ? "BM_OpenSshForward" : "BM_LibraryTunnel", fn)
                    ->Args({which, contended})
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    pairedRows();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// 1 GiB up and down by SCP on a loopback sshd: through the library's SCP
// component (over its SSH component) and, in the same run against the same
// server and file, through OpenSSH's scp -O. The "ratio" counter of each
// library row is its time over scp's (below 1: faster).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "../tests/ssh/SshPeer.h"
#include "core/XString.h"
#include "sftp/ClsScp.h"
#include "ssh/ClsSsh.h"

namespace {

constexpr uint64_t kTotal = 1ull << 30;

struct Files {
    Files() {
        sshtest::SshKeys::get();
        remoteDir = "/home/lvtest/scp-bench-" + std::to_string(getpid());
        std::system(("su lvtest -c 'mkdir -p " + remoteDir + "'").c_str());
        local = dir.file("big");
        std::system(("head -c " + std::to_string(kTotal) + " /dev/urandom > " + local).c_str());
    }
    ~Files() { std::system(("rm -rf " + remoteDir).c_str()); }
    TempDir dir;
    std::string remoteDir, local;
};

Files& files() {
    static Files f;
    return f;
}
sshtest::SshServer& server() {
    static sshtest::SshServer s;
    return s;
}
double g_scpSeconds[2] = {0, 0};  // up, down

double timed(const std::string& cmd) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string scpCommand(const std::string& from, const std::string& to) {
    return "scp -O -q -P " + std::to_string(server().port()) + " -i " + sshtest::SshKeys::get().clientKey("ed25519") +
           " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes " + from + " " + to;
}

struct X : XString {
    explicit X(const std::string& s) { appendUtf8(s.c_str()); }
};

double librarySeconds(bool up) {
    ClsSsh* ssh = ClsSsh::createNewCls();
    ClsScp* scp = ClsScp::createNewCls();
    X host("127.0.0.1"), user("lvtest"), pw("lvpass");
    double seconds = 0;
    if (ssh->Connect(host, server().port(), nullptr) && ssh->AuthenticatePw(user, pw, nullptr) && scp->UseSsh(*ssh)) {
        X local(files().local + (up ? "" : ".lib")), remote(files().remoteDir + "/big" + (up ? ".lib" : ""));
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = up ? scp->UploadFile(local, remote, nullptr) : scp->DownloadFile(remote, local, nullptr);
        if (ok) seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    scp->deleteSelf();
    ssh->deleteSelf();
    return seconds;
}

void BM_ScpO(benchmark::State& state) {
    const bool up = state.range(0) == 0;
    const std::string remote = "lvtest@127.0.0.1:" + files().remoteDir + "/big";
    for (auto _ : state) {
        g_scpSeconds[up ? 0 : 1] =
            up ? timed(scpCommand(files().local, remote)) : timed(scpCommand(remote, files().local + ".scp"));
        state.SetIterationTime(g_scpSeconds[up ? 0 : 1]);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
    state.SetLabel(up ? "upload" : "download");
}

void BM_Library(benchmark::State& state) {
    const bool up = state.range(0) == 0;
    double seconds = 0;
    for (auto _ : state) {
        seconds = librarySeconds(up);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
    state.SetLabel(up ? "upload" : "download");
    const double ref = g_scpSeconds[up ? 0 : 1];
    if (ref > 0 && seconds > 0) state.counters["ratio"] = seconds / ref;
}

BENCHMARK(BM_ScpO)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Library)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScpO)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Library)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

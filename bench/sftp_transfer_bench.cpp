// 1 GiB download and upload through the SFTP component against one
// loopback sshd (OpenSSH's sftp-server), and in the same run through
// OpenSSH's sftp (-B 32768 -R 64) and curl's sftp://; then 256 MiB each
// way between the server and memory (DownloadBd, UploadBd). Each row
// reports its MB/s; the library rows also "ratio_sftp" and "ratio_curl",
// the peer's rate over ours on the file transfers (above 1: faster).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "../tests/ssh/SshPeer.h"
#include "core/XString.h"
#include "sftp/ClsSFtp.h"
#include "util/ClsBinData.h"

namespace {

constexpr long long kTotal = 1ll << 30;
constexpr long long kInMemory = 256ll << 20;

struct Run {
    std::string remoteDir, localDir;
    double sftp[2] = {0, 0}, curl[2] = {0, 0};  // [0] download, [1] upload
    sshtest::SshServer server{"Subsystem sftp /usr/lib/openssh/sftp-server"};
    Run() {
        remoteDir = "/home/lvtest/bench-" + std::to_string(getpid());
        localDir = "/tmp/lvsftpbench-" + std::to_string(getpid());
        run("su lvtest -c 'mkdir -p " + remoteDir + " && truncate -s " + std::to_string(kTotal) + " " + remoteDir +
            "/big && head -c " + std::to_string(kInMemory) + " /dev/urandom > " + remoteDir + "/mem'; mkdir -p " +
            localDir + " && truncate -s " + std::to_string(kTotal) + " " + localDir + "/big");
    }
    ~Run() { run("rm -rf " + remoteDir + " " + localDir); }
    static bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
};

Run& theRun() {
    static Run r;
    return r;
}

double timed(const std::string& cmd) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!Run::run(cmd)) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string sftpCommand(Run& r, const std::string& batchLine) {
    const sshtest::SshKeys& keys = sshtest::SshKeys::get();
    return "echo '" + batchLine + "' | sftp -q -B 32768 -R 64 -i " + keys.clientKey("ed25519") + " -P " +
           std::to_string(r.server.port()) +
           " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -b - lvtest@127.0.0.1"
           " >/dev/null";
}

std::string curlCommand(Run& r, bool upload) {
    const std::string url =
        "sftp://127.0.0.1:" + std::to_string(r.server.port()) + r.remoteDir + (upload ? "/curl.up" : "/big");
    return "curl -s -k -u lvtest:lvpass " +
           (upload ? "-T " + r.localDir + "/big '" + url + "'" : "'" + url + "' -o " + r.localDir + "/curl.down");
}

void BM_Peers(benchmark::State& state) {
    Run& r = theRun();
    for (auto _ : state) {
        r.sftp[0] = timed(sftpCommand(r, "get " + r.remoteDir + "/big " + r.localDir + "/sftp.down"));
        r.sftp[1] = timed(sftpCommand(r, "put " + r.localDir + "/big " + r.remoteDir + "/sftp.up"));
        r.curl[0] = timed(curlCommand(r, false));
        r.curl[1] = timed(curlCommand(r, true));
        state.SetIterationTime(r.sftp[0] + r.sftp[1] + r.curl[0] + r.curl[1]);
    }
    const double mb = double(kTotal) / 1e6;
    state.counters["sftp_get_MBps"] = r.sftp[0] > 0 ? mb / r.sftp[0] : 0;
    state.counters["sftp_put_MBps"] = r.sftp[1] > 0 ? mb / r.sftp[1] : 0;
    state.counters["curl_get_MBps"] = r.curl[0] > 0 ? mb / r.curl[0] : 0;
    state.counters["curl_put_MBps"] = r.curl[1] > 0 ? mb / r.curl[1] : 0;
}

struct Release {
    void operator()(ClsBase* c) const { c->deleteSelf(); }
};

std::unique_ptr<ClsSFtp, Release> session(Run& r) {
    std::unique_ptr<ClsSFtp, Release> s(ClsSFtp::createNewCls());
    XString host, user, pw;
    host.appendUtf8("127.0.0.1");
    user.appendUtf8("lvtest");
    pw.appendUtf8("lvpass");
    if (!s->Connect(host, r.server.port(), nullptr) || !s->AuthenticatePw(user, pw, nullptr) ||
        !s->InitializeSftp(nullptr))
        s.reset();
    return s;
}

// One timed transfer of bytes; the ratios compare rates, the peers having
// moved kTotal.
template <class Transfer>
void timedTransfer(benchmark::State& state, bool upload, long long bytes, Transfer transfer) {
    Run& r = theRun();
    auto s = session(r);
    if (!s) {
        state.SkipWithError("no SFTP session");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = transfer(*s);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!ok) {
            state.SkipWithError("transfer failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["MBps"] = double(bytes) / 1e6 / seconds;
    const int i = upload ? 1 : 0;
    const double ours = seconds * double(kTotal) / double(bytes);
    if (r.sftp[i] > 0) state.counters["ratio_sftp"] = r.sftp[i] / ours;
    if (r.curl[i] > 0) state.counters["ratio_curl"] = r.curl[i] / ours;
    state.SetLabel(upload ? "upload" : "download");
}

void BM_Library(benchmark::State& state) {
    Run& r = theRun();
    const bool upload = state.range(0) == 1;
    XString remote, local;
    remote.appendUtf8((r.remoteDir + (upload ? "/lib.up" : "/big")).c_str());
    local.appendUtf8((r.localDir + (upload ? "/big" : "/lib.down")).c_str());
    timedTransfer(state, upload, kTotal, [&](ClsSFtp& s) {
        return upload ? s.UploadFileByName(remote, local, nullptr) : s.DownloadFileByName(remote, local, nullptr);
    });
}

void BM_LibraryMemory(benchmark::State& state) {
    Run& r = theRun();
    const bool upload = state.range(0) == 1;
    std::unique_ptr<ClsBinData, Release> bd(ClsBinData::createNewCls());
    XString from, to;
    from.appendUtf8((r.remoteDir + "/mem").c_str());
    to.appendUtf8((r.remoteDir + "/mem.up").c_str());
    if (upload) {
        auto s = session(r);
        if (!s || !s->DownloadBd(from, *bd, nullptr)) {
            state.SkipWithError("no data to upload");
            return;
        }
    }
    timedTransfer(state, upload, kInMemory, [&](ClsSFtp& s) {
        if (upload) return s.UploadBd(*bd, to, nullptr);
        bd->m_data.clear();
        return s.DownloadBd(from, *bd, nullptr);
    });
}

BENCHMARK(BM_Peers)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Library)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Library)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryMemory)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryMemory)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

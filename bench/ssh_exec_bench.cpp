// 1 GiB of zeros into "cat > /dev/null" on an exec channel of a loopback
// sshd, through the library's transport and, in the same run against the
// same server, through OpenSSH's ssh reading from a pipe; once with
// chacha20-poly1305 and once with aes128-ctr and hmac-sha2-256-etm. The
// "ratio" counter of each library row is its time over ssh's (below 1:
// faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/ssh/SshPeer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "keys/PublicKey.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "ssh/SshChannel.h"
#include "ssh/SshReadParams.h"
#include "ssh/SshTransport.h"

namespace {

constexpr uint64_t kTotal = 1ull << 30;

struct Row {
    const char* cipher;
    const char* mac;  // empty for an AEAD cipher
};
const Row kRows[] = {{"chacha20-poly1305@openssh.com", ""}, {"aes128-ctr", "hmac-sha2-256-etm@openssh.com"}};

double g_sshSeconds[2] = {0, 0};

std::string serverConfig(const Row& row) {
    std::string c = std::string("Ciphers ") + row.cipher + "\n";
    if (*row.mac) c += std::string("MACs ") + row.mac + "\n";
    return c;
}

double opensshSeconds(const Row& row, const sshtest::SshServer& server) {
    const sshtest::SshKeys& keys = sshtest::SshKeys::get();
    std::string cmd = "head -c " + std::to_string(kTotal) + " /dev/zero | ssh -q -c " + row.cipher;
    if (*row.mac) cmd += std::string(" -m ") + row.mac;
    cmd += " -i " + keys.clientKey("ed25519") + " -p " + std::to_string(server.port()) +
           " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes lvtest@127.0.0.1 "
           "'cat > /dev/null'";
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double librarySeconds(const sshtest::SshServer& server) {
    LogNull log;
    SshTransport* t = SshTransport::createNewSshTransport();
    t->setHostnameUtf8("127.0.0.1");
    t->setPort(server.port());
    t->setIdleTimeoutMs(30000);
    TcpSettings tcp;
    SocketParams sp(nullptr);
    _lvPublicKey key;
    XString pem, login;
    pem.appendUtf8(sshtest::SshKeys::get().read("c_ed25519").c_str());
    login.appendUtf8("lvtest");
    int status = -1;
    double seconds = 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (t->sshConnect(tcp, sp, log) && key.loadPem(true, pem, log) &&
        t->sshAuthenticatePk(login, nullptr, key, status, sp, log)) {
        SshReadParams rp;
        t->setDefaultSshReadParamsTimeouts(rp);
        unsigned ch = 0;
        SshChannelInfo info;
        DataBuffer command;
        command.append("cat > /dev/null", 15);
        bool disconnected = false;
        if (t->openSessionChannel(true, ch, rp, sp, log) && t->getChannelInfo(ch, info) &&
            t->sendReqExec(info, command, rp, disconnected, sp, log)) {
            std::vector<unsigned char> block(1 << 20, 0);
            bool ok = true;
            for (uint64_t sent = 0; ok && sent < kTotal; sent += block.size())
                ok = t->sendChannelData(ch, block.data(), unsigned(block.size()), rp, sp, log);
            ok = ok && t->channelSendEof(ch, sp, log);
            // The command has taken everything once its exit status comes.
            DataBuffer sink;
            rp.m_dataOut = &sink;
            while (ok && !rp.m_receivedExitStatus && !rp.m_receivedClose) ok = t->readChannelData(ch, rp, sp, log);
            if (ok) seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            t->closeChannel(ch, disconnected, rp, sp, log);
        }
    }
    t->sendDisconnect(sp, log);
    t->decRefCount();
    return seconds;
}

void BM_OpenSsh(benchmark::State& state) {
    const int i = int(state.range(0));
    sshtest::SshServer server(serverConfig(kRows[i]));
    for (auto _ : state) {
        g_sshSeconds[i] = opensshSeconds(kRows[i], server);
        state.SetIterationTime(g_sshSeconds[i]);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
    state.SetLabel(kRows[i].cipher);
}

void BM_Library(benchmark::State& state) {
    const int i = int(state.range(0));
    sshtest::SshServer server(serverConfig(kRows[i]));
    double seconds = 0;
    for (auto _ : state) {
        seconds = librarySeconds(server);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
    state.SetLabel(kRows[i].cipher);
    if (g_sshSeconds[i] > 0 && seconds > 0) state.counters["ratio"] = seconds / g_sshSeconds[i];
}

BENCHMARK(BM_OpenSsh)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Library)->Arg(0)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSsh)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Library)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

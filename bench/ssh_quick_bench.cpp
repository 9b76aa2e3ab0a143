// One command through the SSH component against OpenSSH's ssh on the same
// loopback sshd, timed in the same iteration: connect, key login, the
// command and its whole output, disconnect. "true" measures the set-up;
// 100 MB of output measures the collection of a large result. The "ratio"
// counter is ours over ssh's (below 1: faster).
#include <cstdlib>
#include <memory>
#include <string>

#include "../tests/ssh/SshPeer.h"
#include "PairedRun.h"
#include "core/XString.h"
#include "keys/ClsSshKey.h"
#include "ssh/ClsSsh.h"

namespace {

const char* const kCommands[] = {"true", "yes a | head -c 100000000"};
const size_t kBytes[] = {0, 100000000};

struct T : XString {
    explicit T(const std::string& s) { appendUtf8(s.c_str()); }
};

bool ours(const sshtest::SshServer& server, ClsSshKey& key, const char* command, size_t expect) {
    ClsSsh* ssh = ClsSsh::createNewCls();
    T host("127.0.0.1"), user("lvtest"), cmd(command), cs("ansi");
    XString out;
    const bool ok = ssh->Connect(host, server.port(), nullptr) && ssh->AuthenticatePk(user, key, nullptr) &&
                    ssh->QuickCommand(cmd, cs, nullptr, out) && out.getSizeUtf8() == expect;
    ssh->Disconnect();
    ssh->deleteSelf();
    return ok;
}

bool peer(const sshtest::SshServer& server, const char* command) {
    const std::string line = "ssh -q -i " + sshtest::SshKeys::get().clientKey("ed25519") + " -p " +
                             std::to_string(server.port()) +
                             " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes "
                             "lvtest@127.0.0.1 \"" +
                             command + "\" > /dev/null";
    return std::system(line.c_str()) == 0;
}

void BM_QuickCommand(benchmark::State& state) {
    const int i = int(state.range(0));
    sshtest::SshServer server;
    ClsSshKey* key = ClsSshKey::createNewCls();
    T pem(sshtest::SshKeys::get().read("c_ed25519"));
    if (!server.up() || !key->FromOpenSshPrivateKey(pem)) state.SkipWithError("no server or key");
    double oursMs = 0, peerMs = 0;
    for (auto _ : state) {
        const auto t0 = paired::Clock::now();
        if (!ours(server, *key, kCommands[i], kBytes[i])) state.SkipWithError("QuickCommand failed");
        const auto t1 = paired::Clock::now();
        if (!peer(server, kCommands[i])) state.SkipWithError("ssh failed");
        const auto t2 = paired::Clock::now();
        oursMs += paired::ms(t0, t1);
        peerMs += paired::ms(t1, t2);
    }
    key->deleteSelf();
    state.SetLabel(i ? "100 MB of output" : "true");
    paired::report(state, oursMs, peerMs, kBytes[i]);
}

BENCHMARK(BM_QuickCommand)->Arg(0)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickCommand)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

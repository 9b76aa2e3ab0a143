// Key exchanges per second: identification, the key exchange and the check
// of the host key's signature, then a disconnect, against ssh-keyscan on
// the same loopback sshd, both run as processes by hyperfine in one run
// (curve25519 and group16, an Ed25519 host key). "ssh_kex_bench connect
// PORT" makes one such connection; without arguments the program starts
// the servers, runs hyperfine and prints the ratio ours / ssh-keyscan
// (below 1: faster).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/ssh/SshPeer.h"
#include "Hyperfine.h"
#include "core/LogBase.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "ssh/SshTransport.h"

namespace {

int connectOnce(int port) {
    SshTransport* t = SshTransport::createNewSshTransport();
    t->setHostnameUtf8("127.0.0.1");
    t->setPort(port);
    t->setPreferRsaHostKeyAlgorithm(false);
    TcpSettings tcp;
    SocketParams sp(nullptr);
    LogNull log;
    const bool ok = t->sshConnect(tcp, sp, log) && t->hostKeyFingerprint().getSize() > 0;
    t->sendDisconnect(sp, log);
    t->decRefCount();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "connect") return connectOnce(std::atoi(argv[2]));
    if (!sshtest::SshKeys::get().ok()) return 1;
    const std::string self = argv[0];
    for (const char* kex : {"curve25519-sha256", "diffie-hellman-group16-sha512"}) {
        sshtest::SshServer server(std::string("KexAlgorithms ") + kex +
                                  "\nHostKeyAlgorithms ssh-ed25519\nMaxStartups 100");
        if (!server.up()) return 1;
        const std::string port = std::to_string(server.port());
        TempDir dir;
        const std::string cmd = "hyperfine -N -w 5 -r 100 --export-json " + dir.file("r.json") + " '" + self +
                                " connect " + port + "' 'ssh-keyscan -T 5 -t ed25519 -p " + port + " 127.0.0.1'";
        if (std::system((cmd + " > /dev/null 2>&1").c_str()) != 0) return 1;
        const std::string json = dir.read("r.json");
        const double ours = hyperfine::mean(json, 0), peer = hyperfine::mean(json, 1);
        std::printf("%-32s ours %.2f ms (%.0f/s)  ssh-keyscan %.2f ms (%.0f/s)  ratio %.2f\n", kex, ours * 1e3,
                    ours > 0 ? 1 / ours : 0, peer * 1e3, peer > 0 ? 1 / peer : 0, peer > 0 ? ours / peer : 0);
    }
    return 0;
}

// APPEND of a 50 MB message to a loopback dovecot: the library's engine
// (connect, LOGIN, APPEND, LOGOUT) and, in the same iteration against the
// same server, curl -T with the same file, with two SendBufferSize values.
// The "ratio" counter is our time over curl's (below 1: faster).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "../tests/imap/ImapPeers.h"
#include "PairedRun.h"
#include "core/XString.h"
#include "imap/ImapResultSet.h"
#include "imap/_lvImap.h"
#include "tls/_clsTls.h"

namespace {

constexpr size_t kSize = 50u * 1024 * 1024;

// Header, then lines of 76 printable characters.
std::string message() {
    std::string m = "From: a@x.test\r\nTo: b@y.test\r\nSubject: big\r\n\r\n";
    paired::Rng rng;
    while (m.size() < kSize) {
        for (int i = 0; i < 76; ++i) m.push_back(char('A' + rng.next() % 26));
        m += "\r\n";
    }
    return m;
}

bool ours(int port, int sendBufferSize, const StringBuffer& mime) {
    _lvImap imap;
    imap.put_SendBufferSize(sendBufferSize);
    _clsTls tls;
    LogNull log;
    SocketParams sp(nullptr);
    StringBuffer greeting;
    if (!imap.connectToImapServer(StringBuffer("127.0.0.1"), port, greeting, tls, sp, log)) return false;
    XString user;
    user.setFromUtf8("mbx");
    XBurnAfterUsing pw;
    pw.setFromUtf8("mbxpass");
    ImapResultSet login;
    if (!imap.loginImap(user, pw, login, log, sp) || !login.isOK(false, log)) return false;
    ImapResultSet rs;
    const bool ok =
        imap.appendMime("INBOX", mime, nullptr, false, false, false, false, false, rs, log, sp) && rs.isOK(false, log);
    StringBuffer bye;
    imap.logout(bye, sp, log);
    imap.imapDisconnect(log, sp);
    return ok;
}

void BM_ImapAppend50MB(benchmark::State& state) {
    static imaptest::Dovecot dovecot;
    static TempDir dir;
    const std::string m = message();
    dir.write("m.eml", m);
    StringBuffer mime;
    mime.appendN(m.data(), unsigned(m.size()));
    const std::string curl = "curl -s -T " + dir.file("m.eml") +
                             " -u mbx:mbxpass imap://127.0.0.1:" + std::to_string(dovecot.port()) + "/INBOX";
    double oursMs = 0, peerMs = 0;
    for (auto _ : state) {
        auto t0 = paired::Clock::now();
        if (!ours(dovecot.port(), int(state.range(0)), mime)) state.SkipWithError("APPEND through the engine failed");
        auto t1 = paired::Clock::now();
        if (std::system(curl.c_str()) != 0) state.SkipWithError("curl -T failed");
        auto t2 = paired::Clock::now();
        oursMs += paired::ms(t0, t1);
        peerMs += paired::ms(t1, t2);
    }
    paired::report(state, oursMs, peerMs, m.size());
}

}  // namespace

// The argument is SendBufferSize: the engine's default, and a larger one.
BENCHMARK(BM_ImapAppend50MB)->Arg(32767)->Arg(1000000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

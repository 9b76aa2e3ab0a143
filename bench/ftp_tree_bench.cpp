// PutTree and DownloadTree of 1,000 small files in 50 directories against
// vsftpd on the loopback, beside lftp's "mirror -R" and "mirror" of the
// same tree on the same server in the same iteration. "ratio" is the median
// over the rounds of ours over lftp's time (below 1: faster).
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "../tests/ftp/Vsftpd.h"
#include "PairedRun.h"
#include "ftp/ClsFtp2.h"
#include "tls/SChannelLumvek.h"

namespace {

struct Text : XString {
    explicit Text(const std::string& s) { appendUtf8(s.c_str()); }
};

bool ours(const ftptest::Vsftpd& server, bool upload, const std::string& local, const std::string& remoteDir) {
    ClsFtp2* ftp = ClsFtp2::createNewCls();
    Text host("127.0.0.1"), user("lvtest"), password("lvpass"), dir(remoteDir), localX(local);
    ftp->put_Hostname(host);
    ftp->put_Port(server.port());
    ftp->put_Username(user);
    ftp->put_Password(password);
    bool ok = ftp->Connect(nullptr);
    if (ok && upload) ftp->CreateRemoteDir(dir, nullptr);
    ok = ok && ftp->ChangeRemoteDir(dir, nullptr);
    ok = ok && (upload ? ftp->PutTree(localX, nullptr) : ftp->DownloadTree(localX, nullptr));
    ftp->Disconnect(nullptr);
    ftp->deleteSelf();
    return ok;
}

bool lftp(const ftptest::Vsftpd& server, bool upload, const std::string& local, const std::string& remoteDir) {
    const std::string cmd = upload ? "mirror -R " + local + " " + remoteDir : "mirror " + remoteDir + " " + local;
    const std::string line = "HOME=/tmp lftp -e 'set ftp:ssl-allow no; " + cmd + "; bye' -u lvtest,lvpass -p " +
                             std::to_string(server.port()) + " 127.0.0.1 > /dev/null 2>&1 </dev/null";
    return std::system(line.c_str()) == 0;
}

void BM_FtpTree(benchmark::State& state) {
    const bool upload = state.range(0) == 0;
    state.SetLabel(upload ? "PutTree vs mirror -R" : "DownloadTree vs mirror");
    if (access("/usr/sbin/vsftpd", X_OK) != 0 || !ftptest::ensureTestAccount()) {
        state.SkipWithError("vsftpd is missing");
        return;
    }
    SChannelLumvek::registerFactory();
    ftptest::Vsftpd server(false);
    TempDir dir;
    const std::string source = dir.file("src");
    runTool("mkdir -p " + source + " && cd " + source +
            " && for d in $(seq 1 50); do mkdir -p d$((d % 5))/sub$d; "
            "for f in $(seq 1 20); do echo \"file $d $f\" > d$((d % 5))/sub$d/f$f.txt; done; done");
    if (!upload) {
        runTool("cp -r " + source + " " + server.root() + "/ours && cp -r " + source + " " + server.root() +
                "/peer && chown -R lvtest " + server.root());
    }
    paired::Rounds rounds;
    int round = 0;
    for (auto _ : state) {
        const std::string n = std::to_string(round++);
        const auto t0 = paired::Clock::now();
        if (!ours(server, upload, upload ? source : dir.file("ours" + n), upload ? "ours" + n : "ours"))
            state.SkipWithError("our tree transfer failed");
        const auto t1 = paired::Clock::now();
        if (!lftp(server, upload, upload ? source : dir.file("peer" + n), upload ? "peer" + n : "peer"))
            state.SkipWithError("lftp failed");
        const auto t2 = paired::Clock::now();
        rounds.add(paired::ms(t0, t1), paired::ms(t1, t2));
    }
    rounds.report(state, 0);
}

}  // namespace

BENCHMARK(BM_FtpTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(7);

BENCHMARK_MAIN();

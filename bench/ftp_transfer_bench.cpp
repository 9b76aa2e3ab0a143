// RETR and STOR of one large file against vsftpd on the loopback, plain and
// with TLS on control and data (PROT P), a directory listing, and many small
// downloads over one session: ours, curl and lftp on the same server in the
// same iteration. "ratio" is ours over curl's time, "ratio_lftp" ours over
// lftp's (below 1: faster); "ours_MBps" our rate.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "../tests/ftp/FtpClient.h"
#include "../tests/ftp/Vsftpd.h"
#include "PairedRun.h"
#include "ftp/ClsFtp2.h"

namespace {

const int64_t kBytes = int64_t(1) << 30;

struct Run {
    bool tls, upload;
};
const Run kRuns[] = {{false, false}, {false, true}, {true, false}, {true, true}};

bool ours(const ftptest::Vsftpd& server, const Run& r, const std::string& local) {
    ftptest::FtpClient c(server.port(), "localhost");
    c.ftp.m_authTls = r.tls;
    c.login("lvtest", "lvpass");
    if (!c.ftp.ftpConnect(c.tls, c.sp, c.log) || !c.ftp.Login(c.log, c.sp)) return false;
    bool ok;
    if (r.upload) {
        bool retryable = false;
        int status = 0;
        ok = c.ftp.uploadFromLocalFile("up.bin", local.c_str(), c.tls, true, retryable, status, c.sp, c.log);
    } else {
        int64_t written = 0;
        bool skip = false;
        ok = c.ftp.downloadToFile("big.bin", c.tls, true, false, false, c.sp, false, (local + ".ours").c_str(), c.log,
                                  written, skip, true) &&
             written == kBytes;
    }
    c.ftp.closeControlConnection(true, c.log, c.sp);
    return ok;
}

std::string url(const ftptest::Vsftpd& server, const char* path) {
    return "ftp://lvtest:lvpass@localhost:" + std::to_string(server.port()) + "/" + path;
}

// lftp on the plain control connection, its output dropped.
bool plainLftp(const ftptest::Vsftpd& server, const std::string& commands) {
    const std::string line = "HOME=/tmp lftp -e 'set ftp:ssl-allow no; " + commands + "; bye' -u lvtest,lvpass -p " +
                             std::to_string(server.port()) + " localhost > /dev/null 2>&1 </dev/null";
    return std::system(line.c_str()) == 0;
}

// The times of ours, curl and lftp, summed over the iterations.
struct ThreeWay {
    double ours = 0, curl = 0, lftp = 0;
    void add(paired::Clock::time_point t0, paired::Clock::time_point t1, paired::Clock::time_point t2,
             paired::Clock::time_point t3) {
        ours += paired::ms(t0, t1);
        curl += paired::ms(t1, t2);
        lftp += paired::ms(t2, t3);
    }
    void report(benchmark::State& state, size_t bytes) const {
        paired::report(state, ours, curl, bytes);
        state.counters["ratio_lftp"] = lftp > 0 ? ours / lftp : 0;
    }
};

bool curl(const ftptest::Vsftpd& server, const Run& r, const std::string& local) {
    const std::string tls = r.tls ? " --ssl-reqd --cacert " + tlstest::Pki::get().file("ca.pem") : "";
    const std::string line = r.upload ? "curl -s" + tls + " -T " + local + " " + url(server, "up2.bin")
                                      : "curl -s" + tls + " -o " + local + ".curl " + url(server, "big.bin");
    return std::system(line.c_str()) == 0;
}

bool lftp(const ftptest::Vsftpd& server, const Run& r, const std::string& local) {
    const std::string settings = std::string("set ssl:ca-file ") + tlstest::Pki::get().file("ca.pem") +
                                 "; set ftp:ssl-allow " + (r.tls ? "yes" : "no") + "; set ftp:ssl-force " +
                                 (r.tls ? "yes" : "no") + "; set ftp:ssl-protect-data " + (r.tls ? "yes" : "no") + "; ";
    const std::string cmd = r.upload ? "put " + local + " -o up3.bin" : "get big.bin -o " + local + ".lftp";
    const std::string line = "HOME=/tmp lftp -e '" + settings + cmd + "; bye' -u lvtest,lvpass -p " +
                             std::to_string(server.port()) + " localhost > /dev/null 2>&1 </dev/null";
    return std::system(line.c_str()) == 0;
}

void BM_FtpTransfer(benchmark::State& state) {
    const Run& r = kRuns[state.range(0)];
    state.SetLabel(std::string(r.upload ? "STOR" : "RETR") + (r.tls ? " TLS" : " plain"));
    if (access("/usr/sbin/vsftpd", X_OK) != 0 || !ftptest::ensureTestAccount() || !tlstest::Pki::get().ok()) {
        state.SkipWithError("vsftpd or the test PKI is missing");
        return;
    }
    tlstest::Pki::get().trustCa();
    ftptest::Vsftpd server(false);
    TempDir dir;
    const std::string local = dir.file("big.bin");
    // Random bytes, so that nothing on the way gains from zeros.
    runTool("head -c " + std::to_string(kBytes) + " /dev/urandom > " + local + " && cp " + local + " " + server.root() +
            "/big.bin && chown lvtest " + server.root() + "/big.bin");
    ThreeWay times;
    for (auto _ : state) {
        const auto t0 = paired::Clock::now();
        if (!ours(server, r, local)) state.SkipWithError("our transfer failed");
        const auto t1 = paired::Clock::now();
        if (!curl(server, r, local)) state.SkipWithError("curl failed");
        const auto t2 = paired::Clock::now();
        if (!lftp(server, r, local)) state.SkipWithError("lftp failed");
        times.add(t0, t1, t2, paired::Clock::now());
    }
    times.report(state, size_t(kBytes));
    const double n = double(state.iterations());
    state.counters["ours_MBps"] = times.ours > 0 ? double(kBytes) / 1e6 / (times.ours / n / 1000.0) : 0;
}

// A directory of 100,000 files listed (fetched and parsed into the table)
// with LIST or NLST, beside lftp's "cls -l" and curl's listing of the same
// directory in the same form (LIST, or NLST with -l).
void BM_FtpListing(benchmark::State& state) {
    // 0: LIST (the server stats every file), 1: NLST (names only, as curl -l).
    const bool nlst = state.range(0) == 1;
    state.SetLabel(nlst ? "NLST" : "LIST");
    if (access("/usr/sbin/vsftpd", X_OK) != 0 || !ftptest::ensureTestAccount() || !tlstest::Pki::get().ok()) {
        state.SkipWithError("vsftpd or the test PKI is missing");
        return;
    }
    ftptest::Vsftpd server(false);
    runTool("cd " + server.root() +
            " && mkdir many && cd many && seq -f 'file-%06g.dat' 1 100000 | xargs touch && "
            "chown -R lvtest .");
    ThreeWay times;
    for (auto _ : state) {
        const auto t0 = paired::Clock::now();
        ftptest::FtpClient c(server.port(), "localhost");
        c.login("lvtest", "lvpass");
        bool allowMlsd = false;
        c.ftp.m_preferNlst = nlst;
        StringBuffer text;
        if (!c.ftp.ftpConnect(c.tls, c.sp, c.log) || !c.ftp.Login(c.log, c.sp) ||
            !c.ftp.changeWorkingDirUtf8("many", c.log, c.sp) ||
            !c.ftp.checkDirCache(allowMlsd, c.tls, true, c.sp, c.log, text) || c.ftp.getNumFilesAndDirs() != 100000)
            state.SkipWithError("our listing failed");
        c.ftp.closeControlConnection(true, c.log, c.sp);
        const auto t1 = paired::Clock::now();
        if (std::system(
                ("curl -s " + std::string(nlst ? "-l " : "") + url(server, "many/") + " > /dev/null").c_str()) != 0)
            state.SkipWithError("curl failed");
        const auto t2 = paired::Clock::now();
        if (!plainLftp(server, "cls -l many/ > /dev/null")) state.SkipWithError("lftp failed");
        times.add(t0, t1, t2, paired::Clock::now());
    }
    times.report(state, 0);
}

struct Text : XString {
    explicit Text(const std::string& s) { appendUtf8(s.c_str()); }
};

// 1,000 files of 4 KiB, each fetched by the component's GetFile over one
// session, beside one curl process given the 1,000 URLs (it keeps the
// connection) and lftp's "mget" of the same files.
void BM_FtpManyGets(benchmark::State& state) {
    const int kFiles = 1000;
    if (access("/usr/sbin/vsftpd", X_OK) != 0 || !ftptest::ensureTestAccount()) {
        state.SkipWithError("vsftpd is missing");
        return;
    }
    ftptest::Vsftpd server(false);
    TempDir dir;
    runTool("cd " + server.root() + " && mkdir small && cd small && for i in $(seq 1 " + std::to_string(kFiles) +
            "); do head -c 4096 /dev/urandom > f$i.bin; done && chown -R lvtest .");
    std::string curlConfig;
    for (int i = 1; i <= kFiles; ++i)
        curlConfig += "url = \"" + url(server, "small/f") + std::to_string(i) + ".bin\"\noutput = \"" +
                      dir.file("curl/f" + std::to_string(i) + ".bin") + "\"\n";
    dir.write("curl.cfg", curlConfig);
    runTool("mkdir -p " + dir.file("ours") + " " + dir.file("curl") + " " + dir.file("lftp"));
    ThreeWay times;
    for (auto _ : state) {
        const auto t0 = paired::Clock::now();
        ClsFtp2* ftp = ClsFtp2::createNewCls();
        Text host("localhost"), user("lvtest"), password("lvpass"), sub("small");
        ftp->put_Hostname(host);
        ftp->put_Port(server.port());
        ftp->put_Username(user);
        ftp->put_Password(password);
        bool ok = ftp->Connect(nullptr) && ftp->ChangeRemoteDir(sub, nullptr);
        for (int i = 1; ok && i <= kFiles; ++i) {
            const std::string name = "f" + std::to_string(i) + ".bin";
            Text remote(name), local(dir.file("ours/" + name));
            ok = ftp->GetFile(remote, local, nullptr);
        }
        ftp->Disconnect(nullptr);
        ftp->deleteSelf();
        if (!ok) state.SkipWithError("our downloads failed");
        const auto t1 = paired::Clock::now();
        if (std::system(("curl -s -K " + dir.file("curl.cfg")).c_str()) != 0) state.SkipWithError("curl failed");
        const auto t2 = paired::Clock::now();
        if (!plainLftp(server, "set xfer:clobber on; mget -O " + dir.file("lftp") + " small/*.bin"))
            state.SkipWithError("lftp failed");
        times.add(t0, t1, t2, paired::Clock::now());
    }
    if (runTool("diff -r " + dir.file("ours") + " " + dir.file("curl") + " && diff -r " + dir.file("ours") + " " +
                dir.file("lftp") + " && diff -r " + dir.file("ours") + " " + server.root() + "/small")
            .status != 0)
        state.SkipWithError("the downloaded files differ");
    times.report(state, size_t(kFiles) * 4096);
}

}  // namespace

BENCHMARK(BM_FtpManyGets)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FtpListing)->DenseRange(0, 1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FtpTransfer)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

// Downloads and uploads against vsftpd, proftpd and pure-ftpd (passive and
// active, plain and TLS, EPSV and PASV, MODE Z, resume), ASCII beside curl, and against scripted servers
// that lie, reset, flood or connect from the wrong place.
#include <gtest/gtest.h>

#include "../support/FreeSpace.h"
#include "../support/WineFaults.h"
#include "FtpClient.h"
#include "ScriptedFtpServer.h"
#include "Servers.h"
#include "SessionKiller.h"
#include "platform/LumvekSysTime.h"
#include "platform/OutputDataBuffer.h"
#include "platform/lvOutput.h"

using ftptest::FtpClient;
using ftptest::ScriptedFtpServer;
using ftptest::Vsftpd;
using Lines = std::vector<std::string>;
using namespace tlstest;

namespace {

std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + (i >> 9)) & 0xff);
    return s;
}

// Text that deflates about sevenfold. ProFTPD's MODE Z uploads lose or
// invent bytes once a stream inflates much further than that (python's zlib
// upload shows the same), so its compressed transfers carry this.
std::string numberedLines(size_t n) {
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i) + " of text\n";
    s.resize(n);
    return s;
}

std::string str(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

bool download(FtpClient& c, const char* path, std::string& out) {
    DataBuffer db;
    OutputDataBuffer sink(&db);
    const bool ok = c.ftp.downloadToOutput(path, c.tls, false, sink, 0, &db, c.sp, c.log);
    out = str(db);
    return ok;
}

bool upload(FtpClient& c, const char* path, const std::string& bytes, int* status = nullptr) {
    DataBuffer db;
    db.append(bytes.data(), unsigned(bytes.size()));
    bool retryable = false;
    int finalStatus = 0;
    const bool ok = c.ftp.uploadFromMemory(path, db, c.tls, false, retryable, finalStatus, c.sp, c.log);
    if (status) *status = finalStatus;
    return ok;
}

bool vsftpdReady() {
    if (access("/usr/sbin/vsftpd", X_OK) != 0) return false;
    if (!ftptest::ensureTestAccount() || !Pki::get().ok()) return false;
    Pki::get().trustCa();
    return true;
}

}  // namespace

class FtpTransferPeers : public ftptest::FtpServers {};

TEST_P(FtpTransferPeers, PassiveActivePlainAndTls) {
    const std::unique_ptr<ftptest::FtpServer> server = ftptest::startServer(GetParam());
    TempDir local;
    const struct {
        const char* what;
        bool tls, passive, epsv, modeZ;
    } modes[] = {
        {"plain EPSV", false, true, true, false},     {"plain PASV", false, true, false, false},
        {"plain active", false, false, false, false}, {"TLS EPSV", true, true, true, false},
        {"TLS PASV", true, true, false, false},       {"TLS active", true, false, false, false},
        {"MODE Z", false, true, true, true},          {"TLS MODE Z", true, true, true, true},
    };
    for (const auto& m : modes) {
        SCOPED_TRACE(m.what);
        FtpClient c(server->port(), "localhost");
        c.ftp.m_authTls = m.tls;
        c.ftp.put_Passive(m.passive);
        c.ftp.put_UseEpsv(m.epsv);
        ASSERT_TRUE(ftptest::openSession(c, *server));
        if (m.modeZ) {
            StringBuffer feat;
            ASSERT_TRUE(c.ftp.feat(false, feat, c.log, c.sp));
            if (!c.ftp.get_HasModeZ()) continue;
            ASSERT_TRUE(c.ftp.setMode("Z", c.log, c.sp)) << c.log.all();
        }
        for (size_t size : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(300001)}) {
            SCOPED_TRACE(size);
            const std::string bytes = m.modeZ ? numberedLines(size) : pattern(size);
            const std::string name = "f" + std::to_string(size);
            ASSERT_TRUE(upload(c, name.c_str(), bytes)) << c.log.all() << server->log();
            EXPECT_TRUE(server->get(name) == bytes);
            std::string got;
            ASSERT_TRUE(download(c, name.c_str(), got)) << c.log.all() << server->log();
            EXPECT_TRUE(got == server->get(name));
            EXPECT_FALSE(c.ftp.get_PartialTransfer());
            int64_t written = 0;
            bool skip = false;
            const std::string file = local.file(name);
            ASSERT_TRUE(c.ftp.downloadToFile(name.c_str(), c.tls, false, false, false, c.sp, false, file.c_str(), c.log,
                                             written, skip, true))
                << c.log.all();
            EXPECT_TRUE(local.read(name) == server->get(name));
        }
        EXPECT_EQ(c.ftp.get_ProtLevel(), m.tls ? 'P' : ' ');
        // The data connections of TLS sessions resumed the control one:
        // vsftpd and proftpd insist on that by default.
        c.ftp.closeControlConnection(true, c.log, c.sp);
    }
}

TEST_P(FtpTransferPeers, ResumeBothWays) {
    const std::unique_ptr<ftptest::FtpServer> server = ftptest::startServer(GetParam());
    TempDir local;
    const std::string whole = pattern(10000);
    FtpClient c(server->port(), "localhost");
    ASSERT_TRUE(ftptest::openSession(c, *server));
    StringBuffer feat;
    c.ftp.feat(false, feat, c.log, c.sp);

    // Upload: the server holds the first 4096 bytes of a cut transfer.
    server->put("up.bin", whole.substr(0, 4096));
    c.ftp.m_restartNext = true;
    ASSERT_TRUE(upload(c, "up.bin", whole)) << c.log.all();
    EXPECT_TRUE(server->get("up.bin") == whole);
    EXPECT_FALSE(c.ftp.m_restartNext);
    // Nothing left to send: the resume fails and the file stays.
    c.ftp.m_restartNext = true;
    EXPECT_FALSE(upload(c, "up.bin", whole));
    EXPECT_TRUE(c.log.hasError("Already at end-of-file"));
    EXPECT_TRUE(server->get("up.bin") == whole);

    // Download: the local file holds the first 5000 bytes.
    server->put("down.bin", whole);
    local.write("down.bin", whole.substr(0, 5000));
    c.ftp.m_restartNext = true;
    int64_t written = 0;
    bool skip = false;
    ASSERT_TRUE(c.ftp.downloadToFile("down.bin", c.tls, false, false, false, c.sp, false,
                                     local.file("down.bin").c_str(), c.log, written, skip, false))
        << c.log.all();
    EXPECT_EQ(written, 5000);
    EXPECT_TRUE(local.read("down.bin") == whole);
    EXPECT_NE(c.log.all().find("REST 5000"), std::string::npos);
}

// The throttle of the cut transfers, bytes per second: the whole takes
// about a second, so the cut below lands part way.
constexpr size_t kCutRate = 32u << 20;

// A transfer whose server session is killed part way is taken up by a new
// session from where it stopped (REST), and the result is byte for byte
// the whole.
TEST_P(FtpTransferPeers, ResumeAfterTheSessionIsKilled) {
    const std::unique_ptr<ftptest::FtpServer> server = ftptest::startServer(GetParam());
    // Far more than the receive buffer, which would hold the rest of a
    // download that the server finished sending.
    const std::string whole = pattern(32 << 20);
    TempDir local;
    {
        FtpClient c(server->port(), "localhost");
        c.tls.put_BandwidthThrottleUp(int(kCutRate));
        ASSERT_TRUE(ftptest::openSession(c, *server));
        ASSERT_TRUE(ftptest::cutOnFirstBytes(server->port(), "[ -s '" + server->root() + "/up.bin' ]", [&] {
            return upload(c, "up.bin", whole);
        })) << "the upload was not cut";
    }
    const size_t kept = server->get("up.bin").size();
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, whole.size());
    {
        FtpClient c(server->port(), "localhost");
        ASSERT_TRUE(ftptest::openSession(c, *server));
        c.ftp.m_restartNext = true;
        ASSERT_TRUE(upload(c, "up.bin", whole)) << c.log.all();
    }
    EXPECT_TRUE(server->get("up.bin") == whole);

    server->put("down.bin", whole);
    const std::string path = local.file("down.bin");
    auto downloadTo = [&](FtpClient& c) {
        int64_t written = 0;
        bool skip = false;
        return c.ftp.downloadToFile("down.bin", c.tls, false, false, false, c.sp, false, path.c_str(), c.log, written,
                                    skip, false);
    };
    {
        FtpClient c(server->port(), "localhost");
        c.tls.put_BandwidthThrottleDown(int(kCutRate));
        ASSERT_TRUE(ftptest::openSession(c, *server));
        // The download goes to a temporary file beside its target.
        ASSERT_TRUE(ftptest::cutOnFirstBytes(server->port(),
                                             "[ -n \"$(find '" + local.path() + "' -type f -size +0c)\" ]",
                                             [&] { return downloadTo(c); }))
            << "the download was not cut";
    }
    EXPECT_LT(local.read("down.bin").size(), whole.size());
    {
        FtpClient c(server->port(), "localhost");
        ASSERT_TRUE(ftptest::openSession(c, *server));
        c.ftp.m_restartNext = true;
        ASSERT_TRUE(downloadTo(c)) << c.log.all();
        EXPECT_NE(c.log.all().find("REST "), std::string::npos);
    }
    EXPECT_TRUE(local.read("down.bin") == whole);
}

// The server's session stopped with SIGSTOP once the first bytes moved:
// the download or upload fails one timeout after its start, plus what the
// first bytes took, not two.
TEST_P(FtpTransferPeers, AStoppedServerCostsOneTimeout) {
    const std::unique_ptr<ftptest::FtpServer> server = ftptest::startServer(GetParam());
    // Long enough at the throttled rate for the stop to come in time.
    const std::string whole = pattern(48 << 20);
    server->put("down.bin", whole);
    TempDir local;
    const std::string path = local.file("down.bin");
    const int timeoutMs = 3000;
    for (bool isDownload : {true, false}) {
        SCOPED_TRACE(isDownload ? "download" : "upload");
        FtpClient c(server->port(), "localhost");
        c.tls.put_BandwidthThrottleDown(int(kCutRate));
        c.tls.put_BandwidthThrottleUp(int(kCutRate));
        ASSERT_TRUE(ftptest::openSession(c, *server));
        c.ftp.put_IdleTimeoutMs(timeoutMs);
        c.ftp.put_ReceiveTimeoutMs(timeoutMs);
        const auto start = std::chrono::steady_clock::now();
        const std::string firstBytes = isDownload ? "[ -n \"$(find '" + local.path() + "' -type f -size +0c)\" ]"
                                                  : "[ -s '" + server->root() + "/up.bin' ]";
        ASSERT_TRUE(ftptest::cutOnFirstBytes(
            server->port(), firstBytes,
            [&] {
                if (!isDownload) return upload(c, "up.bin", whole);
                int64_t written = 0;
                bool skip = false;
                return c.ftp.downloadToFile("down.bin", c.tls, false, false, false, c.sp, false, path.c_str(), c.log,
                                            written, skip, false);
            },
            "STOP"));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(ms, timeoutMs - 100);
        // Twice the timeout shows a second wait; the margin is for a loaded
        // machine and the first bytes.
        EXPECT_LT(ms, 2 * timeoutMs - 500) << c.log.all();
    }
}

// Active mode with TLS on the data connections, judged by lftp (curl cannot
// do active FTPS): what we upload, lftp fetches the same, and what lftp
// uploads, we fetch the same, both in active mode with PROT P.
TEST_P(FtpTransferPeers, ActiveTlsBesideLftp) {
    if (access("/usr/bin/lftp", X_OK) != 0) GTEST_SKIP() << "lftp is not installed";
    const std::unique_ptr<ftptest::FtpServer> server = ftptest::startServer(GetParam());
    TempDir local;
    const std::string ours = pattern(300001), theirs = pattern(70001).substr(1);
    local.write("theirs.bin", theirs);
    FtpClient c(server->port(), "localhost");
    c.ftp.m_authTls = true;
    c.ftp.put_Passive(false);
    ASSERT_TRUE(ftptest::openSession(c, *server));
    ASSERT_TRUE(upload(c, "ours.bin", ours)) << c.log.all() << server->log();
    EXPECT_EQ(c.ftp.get_ProtLevel(), 'P');

    const std::string lftp =
        "HOME=" + local.path() + " lftp -d -e 'set ftp:passive-mode off; set ftp:ssl-force true; " +
        "set ftp:ssl-protect-data true; set ssl:ca-file " + Pki::get().file("ca.pem") + "; get " + server->root() +
        "/ours.bin -o " + local.file("ours.bin") + "; put " + local.file("theirs.bin") + " -o " + server->root() +
        "/theirs.bin; bye' -u lvtest,lvpass -p " + std::to_string(server->port()) + " localhost 2>&1 </dev/null";
    const ToolResult peer = runTool(lftp);
    ASSERT_EQ(peer.status, 0) << peer.out;
    // The reference really ran active and protected.
    EXPECT_NE(peer.out.find("PROT P"), std::string::npos) << peer.out;
    EXPECT_TRUE(peer.out.find("---> PORT") != std::string::npos || peer.out.find("---> EPRT") != std::string::npos)
        << peer.out;
    EXPECT_TRUE(local.read("ours.bin") == ours);
    EXPECT_TRUE(server->get("theirs.bin") == theirs);

    std::string got;
    ASSERT_TRUE(download(c, "theirs.bin", got)) << c.log.all() << server->log();
    EXPECT_TRUE(got == theirs);
    EXPECT_NE(c.log.all().find("PORT"), std::string::npos);
    c.ftp.closeControlConnection(true, c.log, c.sp);
}

// proftpd's storage and time commands: ALLO announces an upload's size
// before its STOR, and SITE UTIME sets a file's time where MFMT is not
// taken.
TEST(FtpTransfer, ProftpdAlloAndSiteUtime) {
    if (!ftptest::serverReady(ftptest::Server::Proftpd)) GTEST_SKIP() << "proftpd is not unpacked";
    const std::unique_ptr<ftptest::FtpServer> server = ftptest::startServer(ftptest::Server::Proftpd);
    FtpClient c(server->port(), "localhost");
    ASSERT_TRUE(ftptest::openSession(c, *server));
    StringBuffer feat;
    ASSERT_TRUE(c.ftp.feat(false, feat, c.log, c.sp));
    const std::string bytes = pattern(5000);
    c.ftp.m_allocateSize = 5000;
    ASSERT_TRUE(upload(c, "allo.bin", bytes)) << c.log.all();
    EXPECT_TRUE(server->get("allo.bin") == bytes);
    EXPECT_NE(c.log.all().find("ALLO"), std::string::npos) << c.log.all();
    EXPECT_EQ(c.ftp.m_allocateSize, 0) << "ALLO goes with one upload only";

    c.ftp.m_hasMfmt = false;
    c.ftp.m_setTimeMethod = 2;
    LumvekSysTime t;
    t.setGmtFields(2019, 5, 6, 7, 8, 9);
    ASSERT_TRUE(c.ftp.setRemoteFileDateTime(t, "allo.bin", c.log, c.sp)) << c.log.all();
    EXPECT_EQ(server->mtime("allo.bin"), 1557126489);
    EXPECT_NE(c.log.all().find("UTIME"), std::string::npos) << c.log.all();
}

INSTANTIATE_TEST_SUITE_P(Peers, FtpTransferPeers, testing::ValuesIn(ftptest::allServers()), ftptest::serverParamName);

TEST(FtpTransfer, VsftpdAsciiBesideCurl) {
    if (!vsftpdReady()) GTEST_SKIP() << "vsftpd is not installed";
    Vsftpd server(false, "srv", "ascii_download_enable=YES\nascii_upload_enable=YES\n");
    const std::string text = "one\ntwo\n\nthree\n";
    server.put("t.txt", text);
    const ToolResult ref =
        runTool("curl -s --use-ascii ftp://lvtest:lvpass@127.0.0.1:" + std::to_string(server.port()) + "/t.txt");
    ASSERT_EQ(ref.status, 0);
    FtpClient c(server.port(), "localhost");
    c.login("lvtest", "lvpass");
    ASSERT_TRUE(c.ftp.ftpConnect(c.tls, c.sp, c.log));
    ASSERT_TRUE(c.ftp.Login(c.log, c.sp));
    c.ftp.m_binaryMode = false;
    std::string got;
    ASSERT_TRUE(download(c, "t.txt", got)) << c.log.all();
    // As the server sent it, then with LF endings, as curl gives it.
    EXPECT_EQ(got, "one\r\ntwo\r\n\r\nthree\r\n");
    c.ftp.m_crlfMode = 2;
    ASSERT_TRUE(download(c, "t.txt", got)) << c.log.all();
    EXPECT_EQ(got, ref.out);
    EXPECT_EQ(got, text);
}

// Each scripted server greets, answers TYPE and the like with 200, then
// plays its data steps; the client's transfer must fail with the reason
// given, or succeed as said.
TEST(FtpTransfer, HostileServers) {
    const struct {
        const char* what;
        Lines steps;
        bool isUpload, passive, ok;
        const char* error;
        const char* data;  // what the record shows of an upload, if anything
    } cases[] = {
        {"PASV names a foreign address",
         {"pasv 203,0,113,9", "reply RETR 150 Here (100 bytes)", "dopen", "dsend 100", "dclose", "send 226 ok\\r\\n"},
         false,
         true,
         true,
         "",
         ""},
        {"PASV names a private address",
         {"pasv 192,168,0,5", "reply RETR 150 Here (100 bytes)", "dopen", "dsend 100", "dclose", "send 226 ok\\r\\n"},
         false,
         true,
         true,
         "",
         ""},
        {"EPSV with port 0", {"reply EPSV 229 Extended (|||0|)"}, false, true, false, "Unrecognized EPSV reply...", ""},
        {"EPSV without fields", {"reply EPSV 229 Extended (|||)"}, false, true, false, "Unrecognized EPSV reply..", ""},
        {"425 to RETR",
         {"pasv 127,0,0,1", "reply RETR 425 No data connection"},
         false,
         true,
         false,
         "Failed due to status code.",
         ""},
        {"421 to EPSV", {"reply EPSV 421 Service closing"}, false, true, false, "Failed to setup passive", ""},
        {"521 to PORT", {"reply PORT 521 Not allowed"}, false, false, false, "Failed to setup active data socket", ""},
        {"announces more than it sends",
         {"pasv 127,0,0,1", "reply RETR 150 Here (200 bytes)", "dopen", "dsend 100", "dclose", "send 226 ok\\r\\n"},
         false,
         true,
         false,
         "less than expected",
         ""},
        {"announces less than it sends",
         {"pasv 127,0,0,1", "reply RETR 150 Here (50 bytes)", "dopen", "dsend 100", "dclose", "send 226 ok\\r\\n"},
         false,
         true,
         false,
         "more than expected",
         ""},
        {"10 GB announced, 10 bytes sent",
         {"pasv 127,0,0,1", "reply RETR 150 Here (10000000000 bytes)", "dopen", "dsend 10", "dclose",
          "send 226 ok\\r\\n"},
         false,
         true,
         false,
         "less than expected",
         ""},
        {"reset mid-RETR, no size announced",
         {"pasv 127,0,0,1", "reply RETR 150 Here", "dopen", "dsend 1000", "dreset", "send 226 ok\\r\\n"},
         false,
         true,
         false,
         "failed before the server closed it",
         ""},
        {"reset mid-STOR",
         {"pasv 127,0,0,1", "reply STOR 150 Go", "dopen", "dreset", "send 426 Aborted\\r\\n"},
         true,
         true,
         false,
         "Failed to upload data.",
         ""},
        {"2xx to STOR without 150",
         {"pasv 127,0,0,1", "reply STOR 226 Stored"},
         true,
         true,
         false,
         "without a transfer",
         ""},
        {"STOR received whole",
         {"pasv 127,0,0,1", "reply STOR 150 Go", "dopen", "drecv", "dclose", "send 226 ok\\r\\n"},
         true,
         true,
         true,
         "",
         "DATA 2000000"},
        {"active connection from a foreign address",
         {"port 127.0.0.2", "reply RETR 150 Here (100 bytes)", "dopen", "send 425 No connection\\r\\n"},
         false,
         false,
         false,
         "Refused a data connection from an address other than",
         ""},
        {"active connection from the server",
         {"port 127.0.0.1", "reply RETR 150 Here (100 bytes)", "dopen", "dsend 100", "dclose", "send 226 ok\\r\\n"},
         false,
         false,
         true,
         "",
         ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        if (lvtest::resetReadsAsEnd() && std::string(k.what).find("reset mid-RETR") == 0) continue;
        Lines script = {"send 220 Ready\\r\\n"};
        script.insert(script.end(), k.steps.begin(), k.steps.end());
        script.push_back("hold");
        ScriptedFtpServer server({script});
        FtpClient c(server.port());
        c.ftp.put_IdleTimeoutMs(5000);
        c.ftp.put_Passive(k.passive);
        c.ftp.put_UseEpsv(std::string(k.what).find("EPSV") != std::string::npos);
        ASSERT_TRUE(c.ftp.ftpConnect(c.tls, c.sp, c.log)) << c.log.all();
        bool ok;
        std::string got;
        if (k.isUpload) {
            ok = upload(c, "up.bin", pattern(2000000));
        } else {
            ok = download(c, "f.bin", got);
        }
        EXPECT_EQ(ok, k.ok) << c.log.all();
        if (*k.error) {
            EXPECT_TRUE(c.log.hasError(k.error)) << c.log.all();
        }
        if (k.ok && !k.isUpload) {
            EXPECT_EQ(got.size(), 100u);
        }
        if (*k.data) {
            const Lines rec = server.received();
            EXPECT_NE(std::find(rec.begin(), rec.end(), k.data), rec.end());
        }
        const std::string what = k.what;
        if (what.find("PASV names") == 0) {
            // Connected to the control connection's address, not the named one.
            EXPECT_NE(c.log.all().find("Using server address instead."), std::string::npos);
        }
        if (what == "announces more than it sends" || what == "10 GB announced, 10 bytes sent" ||
            what == "reset mid-RETR, no size announced") {
            EXPECT_TRUE(c.ftp.get_PartialTransfer());
        }
        if (what == "425 to RETR") {
            EXPECT_EQ(c.ftp.get_LastTransferStatus(), 425);
        }
    }
}

TEST(FtpTransfer, ModeZStreamThatNeverEnds) {
    ScriptedFtpServer server({{"send 220 Ready\\r\\n", "pasv 127,0,0,1", "reply RETR 150 Here", "dopen", "dzbomb",
                               "send 226 ok\\r\\n", "hold"}});
    FtpClient c(server.port());
    c.ftp.put_IdleTimeoutMs(5000);
    c.ftp.m_maxMemoryDownload = 8u << 20;
    ASSERT_TRUE(c.ftp.ftpConnect(c.tls, c.sp, c.log));
    c.ftp.m_modeZ = true;
    std::string got;
    EXPECT_FALSE(download(c, "bomb", got));
    EXPECT_TRUE(c.log.hasError("larger than allowed")) << c.log.all();
    EXPECT_LE(got.size(), size_t(8u << 20));
    EXPECT_TRUE(c.ftp.get_PartialTransfer());
}

// Sizes past 32 bits: a sparse file of 4 GiB + 1 byte, counted through the
// whole download (and announced where the server's 150 reply gives sizes),
// then uploaded back whole, on each server in turn: one upload of 4 GiB on
// the disk at a time.
TEST(FtpTransfer, FourGigabytesPlusOneOnEachServer) {
    const int64_t size = (int64_t(1) << 32) + 1;
    int servers = 0;
    for (const ftptest::Server kind : ftptest::allServers()) {
        SCOPED_TRACE(ftptest::serverName(kind));
        if (!ftptest::serverReady(kind)) continue;
#ifdef _WIN32
        // One server shows the Windows build's offsets past 32 bits; the
        // other two would add 8 GiB of writes to a slower leg.
        if (kind != ftptest::Server::Vsftpd) continue;
#endif
        ++servers;
        const std::unique_ptr<ftptest::FtpServer> server = ftptest::startServer(kind);
        const std::string big = server->root() + "/big", up = server->root() + "/up";
        ASSERT_EQ(runTool("truncate -s " + std::to_string(size) + " '" + big + "' && printf x | dd of='" + big +
                          "' bs=1 seek=" + std::to_string(size - 1) + " conv=notrunc 2>/dev/null && chown lvtest '" +
                          big + "'")
                      .status,
                  0);
        FtpClient c(server->port(), "localhost");
        ASSERT_TRUE(ftptest::openSession(c, *server));
        OutputNull sink;
        ASSERT_TRUE(c.ftp.downloadToOutput("big", c.tls, false, sink, 0, nullptr, c.sp, c.log)) << c.log.all();
        EXPECT_EQ(int64_t(sink.getByteCount64()), size);
        EXPECT_EQ(c.ftp.get_AsyncBytesReceived64(), size);
        if (kind != ftptest::Server::PureFtpd) {
            StringBuffer reply;
            c.ftp.get_LastTransferReply(reply);
            EXPECT_NE(std::string(reply.getString()).find("(4294967297 bytes)"), std::string::npos)
                << reply.getString();
        }
        // And up again, from the sparse file as a local one: the server's
        // copy is the source byte for byte (cmp reads both at memory speed,
        // where two hashes of 4 GiB took a minute). That copy takes its
        // 4 GiB on disk.
        const std::string lack = lvtest::lackOfSpace(server->root(), size + (int64_t(1) << 30));
        if (!lack.empty()) GTEST_SKIP() << lack;
        bool retryable = false;
        int finalStatus = 0;
        const bool sent =
            c.ftp.uploadFromLocalFile("up", big.c_str(), c.tls, false, retryable, finalStatus, c.sp, c.log);
        EXPECT_TRUE(sent) << c.log.all() << server->log();
        EXPECT_EQ(finalStatus, 226);
        if (sent) {
            const ToolResult same = runTool("cmp '" + up + "' '" + big + "' 2>&1");
            EXPECT_EQ(same.status, 0) << same.out;
        }
        runTool("rm -f '" + up + "' '" + big + "'");
    }
    if (servers == 0) GTEST_SKIP() << "no FTP server is installed";
}

// The data connection must end at the server the control connection
// verified: another certificate, even one valid for the name, is refused.
TEST(FtpTransfer, TlsDataCertificateMustBeTheControlOne) {
    ASSERT_TRUE(Pki::get().ok());
    Pki::get().trustCa();
    for (const char* cert : {"srv", "ec"}) {
        SCOPED_TRACE(cert);
        const bool same = std::string(cert) == "srv";
        ScriptedFtpServer server({{"send 220 Ready\\r\\n", "reply AUTH 234 Proceed", "tls", "pasv 127,0,0,1",
                                   "reply RETR 150 Here (100 bytes)", "dopen", std::string("dtls ") + cert, "dsend 100",
                                   "dclose", "send 226 ok\\r\\n", "hold"}});
        FtpClient c(server.port(), "localhost");
        c.ftp.put_IdleTimeoutMs(5000);
        c.ftp.m_authTls = true;
        ASSERT_TRUE(c.ftp.ftpConnect(c.tls, c.sp, c.log)) << c.log.all();
        std::string got;
        EXPECT_EQ(download(c, "f.bin", got), same) << c.log.all();
        if (same) {
            EXPECT_EQ(got.size(), 100u);
        } else {
            EXPECT_TRUE(c.log.hasError("not the control connection's")) << c.log.all();
        }
    }
}

// A server that stops answering in mid-transfer (the data connection open
// and silent, no reply on the control connection) costs one timeout: the
// close of the data connection and the final reply after it do not wait a
// second one.
TEST(FtpTransfer, AServerThatFreezesCostsOneTimeout) {
    const struct {
        const char* what;
        Lines steps;
        bool listing;
        const char* error;
    } cases[] = {
        {"download",
         {"pasv 127,0,0,1", "reply RETR 150 Here", "dopen", "dsend 1000"},
         false,
         "Timeout while receiving data to output."},
        {"listing", {"pasv 127,0,0,1", "reply LIST 150 Here", "dopen", "dsend 100"}, true, "LIST read timeout"},
        {"upload", {"pasv 127,0,0,1", "reply STOR 150 Go", "dopen"}, false, "Failed to upload data."},
    };
    const int timeoutMs = 2000;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Lines script = {"send 220 Ready\\r\\n"};
        script.insert(script.end(), k.steps.begin(), k.steps.end());
        script.push_back("hold");
        ScriptedFtpServer server({script});
        FtpClient c(server.port());
        c.ftp.put_IdleTimeoutMs(timeoutMs);
        c.ftp.put_ReceiveTimeoutMs(timeoutMs);
        ASSERT_TRUE(c.ftp.ftpConnect(c.tls, c.sp, c.log)) << c.log.all();
        const auto start = std::chrono::steady_clock::now();
        std::string got;
        bool ok;
        if (k.listing) {
            bool allowMlsd = true;
            StringBuffer text;
            ok = c.ftp.checkDirCache(allowMlsd, c.tls, false, c.sp, c.log, text);
        } else if (std::string(k.what) == "upload") {
            ok = upload(c, "up.bin", pattern(64u << 20));
        } else {
            ok = download(c, "f.bin", got);
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(c.log.hasError(k.error)) << c.log.all();
        EXPECT_GE(ms, timeoutMs - 100);
        // Twice the timeout shows a second wait; the margin is for a loaded
        // machine.
        EXPECT_LT(ms, 2 * timeoutMs - 300) << c.log.all();
    }
}

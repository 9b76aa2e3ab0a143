// The engine against vsftpd on the loopback, over explicit (AUTH TLS) and
// implicit TLS with certificate verification on: each simple command is
// checked on the server's file system.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "FtpClient.h"
#include "Vsftpd.h"
#include "platform/LumvekSysTime.h"

using ftptest::ensureTestAccount;
using ftptest::FtpClient;
using ftptest::Vsftpd;
using namespace tlstest;

TEST(Vsftpd, SessionOverExplicitAndImplicitTls) {
    if (access("/usr/sbin/vsftpd", X_OK) != 0) GTEST_SKIP() << "vsftpd is not installed";
    ASSERT_TRUE(ensureTestAccount());
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    Pki::get().trustCa();
    for (bool implicit : {false, true}) {
        SCOPED_TRACE(implicit ? "implicit" : "explicit");
        Vsftpd server(implicit);
        server.put("f.txt", std::string(1234, 'a'));
        runTool("touch -d '2021-03-04 05:06:07 UTC' '" + server.root() + "/f.txt'");
        FtpClient c(server.port(), "localhost");
        if (implicit) {
            c.ftp.put_Ssl(true);
        } else {
            c.ftp.m_authTls = true;
        }
        c.login("lvtest", "lvpass");
        ASSERT_TRUE(c.ftp.ftpConnect(c.tls, c.sp, c.log)) << c.log.all();
        EXPECT_TRUE(c.ftp.isControlTls());
        ASSERT_TRUE(c.ftp.Login(c.log, c.sp)) << c.log.all();
        StringBuffer text;
        EXPECT_TRUE(c.ftp.feat(false, text, c.log, c.sp));
        EXPECT_TRUE(c.ftp.m_hasSize && c.ftp.m_hasMdtm);
        EXPECT_TRUE(c.ftp.syst(text, c.log, c.sp));
        EXPECT_STREQ(text.getString(), "UNIX Type: L8");
        EXPECT_TRUE(c.ftp.pwd(false, text, c.log, c.sp));
        EXPECT_EQ(std::string(text.getString()), server.root());

        EXPECT_TRUE(c.ftp.sizeCmd("f.txt", true, text, c.log, c.sp));
        EXPECT_STREQ(text.getString(), "1234");
        EXPECT_TRUE(c.ftp.mdtm(false, "f.txt", text, c.log, c.sp));
        EXPECT_STREQ(text.getString(), "20210304050607");
        LumvekSysTime t;
        t.setGmtFields(2020, 1, 2, 3, 4, 5);
        EXPECT_TRUE(c.ftp.setRemoteFileDateTime(t, "f.txt", c.log, c.sp)) << c.log.all();
        EXPECT_EQ(server.mtime("f.txt"), 1577934245);
        EXPECT_TRUE(c.ftp.createRemoteDirUtf8("d1", c.log, c.sp));
        EXPECT_TRUE(server.exists("d1"));
        EXPECT_TRUE(c.ftp.createRemoteDirUtf8("d1", c.log, c.sp) == false || server.exists("d1"));
        bool isDir = false;
        EXPECT_TRUE(c.ftp.probeDirectory("d1", isDir, c.log, c.sp));
        EXPECT_TRUE(isDir);
        EXPECT_TRUE(c.ftp.probeDirectory("f.txt", isDir, c.log, c.sp));
        EXPECT_FALSE(isDir);
        EXPECT_TRUE(c.ftp.pwd(false, text, c.log, c.sp));
        EXPECT_EQ(std::string(text.getString()), server.root());
        EXPECT_TRUE(c.ftp.renameFileUtf8("f.txt", "d1/g.txt", c.log, c.sp));
        EXPECT_TRUE(server.exists("d1/g.txt") && !server.exists("f.txt"));
        EXPECT_TRUE(c.ftp.changeWorkingDirUtf8("d1", c.log, c.sp));
        EXPECT_TRUE(c.ftp.deleteFileUtf8("g.txt", false, c.log, c.sp));
        EXPECT_FALSE(server.exists("d1/g.txt"));
        // An absolute path the server refuses is not retried as relative.
        server.put("d1/victim", "x");
        EXPECT_FALSE(c.ftp.deleteFileUtf8("/d1/victim", false, c.log, c.sp));
        EXPECT_TRUE(server.exists("d1/victim"));
        EXPECT_TRUE(c.ftp.deleteFileUtf8("victim", false, c.log, c.sp));
        EXPECT_TRUE(c.ftp.changeWorkingDirUtf8(server.root().c_str(), c.log, c.sp));
        EXPECT_TRUE(c.ftp.removeRemoteDirUtf8("d1", c.log, c.sp));
        EXPECT_FALSE(server.exists("d1"));
        EXPECT_TRUE(c.ftp.site("CHMOD 600 nothing-here", c.log, c.sp) == false);
        EXPECT_TRUE(c.ftp.stat(text, c.log, c.sp));
        EXPECT_TRUE(c.ftp.setMode("S", c.log, c.sp));
        EXPECT_TRUE(c.ftp.noop(c.log, c.sp));
        bool dataProtected = false;
        EXPECT_TRUE(c.ftp.checkSendPbszProtp(false, c.sp, c.log, dataProtected)) << c.log.all();
        EXPECT_TRUE(dataProtected);
        EXPECT_EQ(c.ftp.get_ProtLevel(), 'P');
        c.ftp.closeControlConnection(true, c.log, c.sp);
        EXPECT_FALSE(c.ftp.isConnected(false, c.sp, c.log));
    }
}

TEST(Vsftpd, WrongCertificateNameIsRefused) {
    if (access("/usr/sbin/vsftpd", X_OK) != 0) GTEST_SKIP() << "vsftpd is not installed";
    ASSERT_TRUE(Pki::get().ok());
    Pki::get().trustCa();
    // This certificate names other.test only.
    Vsftpd server(false, "wrong");
    FtpClient c(server.port(), "127.0.0.1");
    c.ftp.m_authTls = true;
    EXPECT_FALSE(c.ftp.ftpConnect(c.tls, c.sp, c.log));
    EXPECT_EQ(c.sp.m_connectFailReason, 201u);
}

TEST(Vsftpd, ThroughSocksAndHttpConnectProxies) {
    if (access("/usr/sbin/vsftpd", X_OK) != 0 || access("/usr/sbin/danted", X_OK) != 0 ||
        access("/usr/bin/tinyproxy", X_OK) != 0)
        GTEST_SKIP() << "vsftpd, danted or tinyproxy is not installed";
    ASSERT_TRUE(ensureTestAccount());
    ASSERT_TRUE(Pki::get().ok());
    Pki::get().trustCa();
    Vsftpd server(false);
    TempDir dir;
    runTool("chmod 755 " + dir.path());
    // Each runs in a PID namespace of its own, so that killing it stops its
    // worker processes too.
    dir.write("dante.sh",
              "printf 'internal: 127.0.0.1 port = %s\\nexternal: 127.0.0.1\\nsocksmethod: none\\n"
              "user.unprivileged: nobody\\nclient pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\\n"
              "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\\n' $1 > " +
                  dir.file("d.conf") + "\n/usr/sbin/danted -f " + dir.file("d.conf") + " -p " + dir.file("d.pid") +
                  " -N 1 2>/dev/null &\nwait\n");
    dir.write("tinyproxy.sh", "printf 'Port %s\\nListen 127.0.0.1\\nAllow 127.0.0.1\\nTimeout 60\\n' $1 > " +
                                  dir.file("tp.conf") + "\n/usr/bin/tinyproxy -d -c " + dir.file("tp.conf") +
                                  " >/dev/null 2>&1 &\nwait\n");
    Peer dante("unshare --fork --pid --kill-child sh " + dir.file("dante.sh") + " PORT");
    Peer tinyproxy("unshare --fork --pid --kill-child sh " + dir.file("tinyproxy.sh") + " PORT");
    for (bool socks : {true, false}) {
        SCOPED_TRACE(socks ? "SOCKS5" : "HTTP CONNECT");
        FtpClient c(server.port(), "localhost");
        c.ftp.m_authTls = true;
        c.login("lvtest", "lvpass");
        if (socks) {
            XString host;
            host.appendUtf8("127.0.0.1");
            c.tls.put_SocksHostname(host);
            c.tls.put_SocksPort(dante.port());
            c.tls.put_SocksVersion(5);
        } else {
            c.tls.setProxyHostnameAndPort(("127.0.0.1:" + std::to_string(tinyproxy.port())).c_str());
            c.log.m_uncommonOptions.append("UseHttpProxyConnect");
        }
        ASSERT_TRUE(c.ftp.ftpConnect(c.tls, c.sp, c.log)) << c.log.all();
        EXPECT_TRUE(c.ftp.m_indirectControl);
        EXPECT_STREQ(c.ftp.m_indirectDestIp.getString(), "127.0.0.1");
        ASSERT_TRUE(c.ftp.Login(c.log, c.sp)) << c.log.all();
        StringBuffer dirName;
        EXPECT_TRUE(c.ftp.pwd(false, dirName, c.log, c.sp));
        EXPECT_EQ(std::string(dirName.getString()), server.root());
        c.ftp.closeControlConnection(true, c.log, c.sp);
    }
}

// Our AUTH TLS beside openssl's: the same certificate, verified by both, at
// the same protocol version.
TEST(Vsftpd, AuthTlsMatchesOpensslStarttls) {
    if (access("/usr/sbin/vsftpd", X_OK) != 0) GTEST_SKIP() << "vsftpd is not installed";
    ASSERT_TRUE(Pki::get().ok());
    Pki::get().trustCa();
    Vsftpd server(false);
    TempDir dir;
    const ToolResult ref =
        runTool("openssl s_client -starttls ftp -connect 127.0.0.1:" + std::to_string(server.port()) + " -CAfile " +
                Pki::get().file("ca.pem") + " -verify_return_error -no_tls1_3 </dev/null 2>/dev/null | tee " +
                dir.file("s.txt") + " | openssl x509 -outform DER | od -An -v -tx1 | tr -d ' \\n'");
    const std::string session = dir.read("s.txt");
    ASSERT_NE(session.find("Verify return code: 0 (ok)"), std::string::npos) << session;
    const size_t at = session.find("Protocol  : ");
    ASSERT_NE(at, std::string::npos);
    const std::string version = session.substr(at + 12, session.find('\n', at) - at - 12);

    FtpClient c(server.port(), "localhost");
    c.ftp.m_authTls = true;
    ASSERT_TRUE(c.ftp.ftpConnect(c.tls, c.sp, c.log)) << c.log.all();
    std::vector<DataBuffer> certs;
    ASSERT_TRUE(c.ftp.getRemoteServerCerts(certs, &c.log));
    ASSERT_FALSE(certs.empty());
    std::string hex;
    static const char* kDigits = "0123456789abcdef";
    for (unsigned i = 0; i < certs[0].getSize(); ++i)
        hex += {kDigits[certs[0].getData2()[i] >> 4], kDigits[certs[0].getData2()[i] & 15]};
    EXPECT_EQ(hex, ref.out);
    XString ours;
    c.tls.get_TlsVersion(ours);
    // "TLSv1.2" against "TLS 1.2".
    EXPECT_EQ(std::string(ours.getUtf8()), "TLS " + version.substr(4)) << version;
    // TLS 1.3 stays off on the control connection, so the data connections
    // can resume its session.
    EXPECT_FALSE(c.ftp.controlTlsSession().m_masterSecret.getSize() == 0);
}

// vsftpd beside other tools: a certificate for another name, SOCKS and HTTP
// CONNECT proxies, and our AUTH TLS beside openssl's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "FtpClient.h"
#include "Vsftpd.h"
#include "platform/LumvekSysTime.h"
#include "platform/OutputDataBuffer.h"

using ftptest::ensureTestAccount;
using ftptest::FtpClient;
using ftptest::Vsftpd;
using namespace tlstest;

TEST(Vsftpd, WrongCertificateNameIsRefused) {
    // GTEST_SKIP returns from the test body, so on a machine without the server nothing below runs
    // and the result is a skip, not a failure.
    if (access("/usr/sbin/vsftpd", X_OK) != 0) GTEST_SKIP() << "vsftpd is not installed";
    ASSERT_TRUE(Pki::get().ok());
    Pki::get().trustCa();
    // This certificate names other.test only.
    Vsftpd server(false, "wrong");
    FtpClient c(server.port(), "127.0.0.1");
    // Has to be set before ftpConnect: the TLS handshake takes place inside that call, which is
    // why the refusal shows up as its return value.
    c.ftp.m_authTls = true;
    EXPECT_FALSE(c.ftp.ftpConnect(c.tls, c.sp, c.log));
    // A false result alone could also mean that nothing was listening on the port. The reason code
    // ties the failure to the check under test.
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
    // Lets accounts other than the owner enter and read the directory; the dante configuration
    // below names nobody as its unprivileged user.
    runTool("chmod 755 " + dir.path());
    // Each runs in a PID namespace of its own, so that killing it stops its
    // worker processes too.
    dir.write("dante.sh",
              "printf 'internal: 127.0.0.1 port = %s\\nexternal: 127.0.0.1\\nsocksmethod: none\\n"
              "user.unprivileged: nobody\\nclient pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\\n"
              "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\\n' $1 > " +
                  dir.file("d.conf") + "\n/usr/sbin/danted -f " + dir.file("d.conf") + " -p " + dir.file("d.pid") +
                  " -N 1 2>/dev/null &\nwait\n");
    // The shell receives the port as $1 and printf puts it in place of %s. The doubled backslashes
    // leave \n for printf to expand, while the single ones are real line ends of the script. The
    // proxy runs in the background and wait keeps the shell alive beside it.
    dir.write("tinyproxy.sh", "printf 'Port %s\\nListen 127.0.0.1\\nAllow 127.0.0.1\\nTimeout 60\\n' $1 > " +
                                  dir.file("tp.conf") + "\n/usr/bin/tinyproxy -d -c " + dir.file("tp.conf") +
                                  " >/dev/null 2>&1 &\nwait\n");
    // The shell is process 1 of the new namespace. With --kill-child it dies when unshare does,
    // and the kernel then kills whatever else runs in that namespace.
    Peer dante("unshare --fork --pid --kill-child sh " + dir.file("dante.sh") + " PORT");
    Peer tinyproxy("unshare --fork --pid --kill-child sh " + dir.file("tinyproxy.sh") + " PORT");
    // Each round builds a new FtpClient, so the SOCKS settings of the first cannot leak into the
    // HTTP CONNECT round. Server and proxies are shared by both.
    for (bool socks : {true, false}) {
        SCOPED_TRACE(socks ? "SOCKS5" : "HTTP CONNECT");
        FtpClient c(server.port(), "localhost");
        c.ftp.m_authTls = true;
        c.login("lvtest", "lvpass");
        if (socks) {
            XString host;
            host.appendUtf8("127.0.0.1");
            // The proxy settings live on the TLS object, not on the FTP one, and ftpConnect
            // receives them through its first argument. They must be in place before that call.
            c.tls.put_SocksHostname(host);
            c.tls.put_SocksPort(dante.port());
            c.tls.put_SocksVersion(5);
        } else {
            c.tls.setProxyHostnameAndPort(("127.0.0.1:" + std::to_string(tinyproxy.port())).c_str());
            // This switch travels in the log object, which ftpConnect also receives; the proxy
            // address alone is set on c.tls.
            c.log.m_uncommonOptions.append("UseHttpProxyConnect");
        }
        ASSERT_TRUE(c.ftp.ftpConnect(c.tls, c.sp, c.log)) << c.log.all();
        EXPECT_TRUE(c.ftp.m_indirectControl);
        // The client was given the name localhost, so an address here shows that the field holds
        // the destination's IP and not a copy of the host name.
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
    // tee keeps the whole s_client transcript in s.txt while x509 picks the certificate out of the
    // same stream. od and tr turn its DER bytes into one unbroken line of lower-case hex, which
    // becomes ref.out. Input from /dev/null ends the session after the handshake.
    const ToolResult ref =
        runTool("openssl s_client -starttls ftp -connect 127.0.0.1:" + std::to_string(server.port()) + " -CAfile " +
                Pki::get().file("ca.pem") + " -verify_return_error -no_tls1_3 </dev/null 2>/dev/null | tee " +
                dir.file("s.txt") + " | openssl x509 -outform DER | od -An -v -tx1 | tr -d ' \\n'");
    const std::string session = dir.read("s.txt");
    // A pipeline reports the exit status of its last command, here tr, so whether openssl verified
    // the certificate has to be read from the transcript.
    ASSERT_NE(session.find("Verify return code: 0 (ok)"), std::string::npos) << session;
    const size_t at = session.find("Protocol  : ");
    ASSERT_NE(at, std::string::npos);
    // The label is 12 characters long. With it at offset 100 and the line end at 119, the value
    // starts at 112 and has 119 - 100 - 12 = 7 characters, as in "TLSv1.2".
    const std::string version = session.substr(at + 12, session.find('\n', at) - at - 12);

    FtpClient c(server.port(), "localhost");
    c.ftp.m_authTls = true;
    ASSERT_TRUE(c.ftp.ftpConnect(c.tls, c.sp, c.log)) << c.log.all();
    std::vector<DataBuffer> certs;
    ASSERT_TRUE(c.ftp.getRemoteServerCerts(certs, &c.log));
    ASSERT_FALSE(certs.empty());
    std::string hex;
    static const char* kDigits = "0123456789abcdef";
    // High four bits first, to match od: the byte 0x3a becomes "3a". Upper-case digits would break
    // the comparison with ref.out.
    for (unsigned i = 0; i < certs[0].getSize(); ++i)
        hex += {kDigits[certs[0].getData2()[i] >> 4], kDigits[certs[0].getData2()[i] & 15]};
    // Only the first certificate is compared, so getRemoteServerCerts has to put the server's own
    // certificate at index 0.
    EXPECT_EQ(hex, ref.out);
    XString ours;
    c.tls.get_TlsVersion(ours);
    // "TLSv1.2" against "TLS 1.2".
    EXPECT_EQ(std::string(ours.getUtf8()), "TLS " + version.substr(4)) << version;
    // TLS 1.3 stays off on the control connection, so the data connections
    // can resume its session.
    EXPECT_FALSE(c.ftp.controlTlsSession().m_masterSecret.getSize() == 0);
}

// Through a real FTP proxy that takes the target in the user name
// ("USER user@host:port"): login, a listing and a download reach vsftpd.
TEST(Vsftpd, ThroughFtpProxyUserAtHost) {
    if (access("/usr/sbin/vsftpd", X_OK) != 0 || access("/usr/sbin/ftp-proxy", X_OK) != 0)
        GTEST_SKIP() << "vsftpd or ftp-proxy is not installed";
    ASSERT_TRUE(ensureTestAccount());
    ASSERT_TRUE(Pki::get().ok());
    Pki::get().trustCa();
    Vsftpd server(false);
    server.put("p.txt", "through the proxy\n");
    TempDir dir;
    // It drops to nobody, then replaces its log: a directory of nobody's.
    runTool("chmod 755 " + dir.path() + " && mkdir " + dir.file("log") + " && chown nobody " + dir.file("log"));
    // AllowMagicUser makes the proxy take the target from the user name. Its error output goes to
    // a file of its own, which the connect assertion prints on failure.
    dir.write("run.sh",
              "printf '[-Global-]\\nServerType standalone\\nListen 127.0.0.1\\nPort %s\\nUser nobody\\n"
              "Group nogroup\\nAllowMagicUser yes\\nDestinationAddress 127.0.0.1\\nLogDestination " +
                  dir.file("log/fp.log") + "\\nPidFile " + dir.file("fp.pid") + "\\n' $1 > " + dir.file("fp.conf") +
                  "\n/usr/sbin/ftp-proxy -n -d -f " + dir.file("fp.conf") + " 2>>" + dir.file("err") + " &\nwait\n");
    Peer proxy("unshare --fork --pid --kill-child sh " + dir.file("run.sh") + " PORT");
    // Host and port here are vsftpd's. The TCP connection goes to the proxy instead, and this pair
    // reaches it inside the USER command.
    FtpClient c(server.port(), "127.0.0.1");
    c.login("lvtest", "lvpass");
    ASSERT_TRUE(c.ftp.ftpProxyConnect(c.tls, "127.0.0.1", proxy.port(), c.sp, c.log)) << dir.read("err");
    XString none;
    ASSERT_TRUE(c.ftp.LoginProxy(2, "", none, c.log, c.sp)) << c.log.all() << dir.read("log/fp.log");
    // Looks at the command as sent, so a login that got through in some other form still fails the
    // test.
    EXPECT_NE(c.log.all().find("USER lvtest@127.0.0.1:" + std::to_string(server.port())), std::string::npos);
    ASSERT_TRUE(c.ftp.changeWorkingDirUtf8(server.root().c_str(), c.log, c.sp)) << c.log.all();
    StringBuffer text;
    EXPECT_TRUE(c.ftp.pwd(false, text, c.log, c.sp));
    EXPECT_EQ(std::string(text.getString()), server.root());
    // text still holds the directory from pwd. The exact match with "18", the length of the line
    // put above, shows that sizeCmd replaces the content and does not append.
    EXPECT_TRUE(c.ftp.sizeCmd("p.txt", true, text, c.log, c.sp)) << c.log.all();
    EXPECT_STREQ(text.getString(), "18");
    DataBuffer db;
    // sink writes into db through the pointer, so db has to be declared first and outlive it.
    OutputDataBuffer sink(&db);
    ASSERT_TRUE(c.ftp.downloadToOutput("p.txt", c.tls, false, sink, 0, &db, c.sp, c.log))
        << c.log.all() << dir.read("log/fp.log");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize()), "through the proxy\n");
    c.ftp.closeControlConnection(true, c.log, c.sp);
}

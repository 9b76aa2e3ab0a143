// CCC against ProFTPD's TLS module: after AUTH TLS and login the control
// connection goes back to plain text and commands still work.
#include <gtest/gtest.h>

#include "../support/TestAccount.h"
#include "FtpClient.h"

using ftptest::FtpClient;
using namespace tlstest;

TEST(Proftpd, ClearCommandChannelAfterLogin) {
    if (access("/usr/sbin/proftpd", X_OK) != 0 || access("/usr/lib/proftpd/mod_tls.so", F_OK) != 0)
        GTEST_SKIP() << "proftpd with its TLS module is not installed";
    ASSERT_TRUE(lvtest::ensureTestAccount());
    const Pki& p = Pki::get();
    ASSERT_TRUE(p.ok()) << p.log();
    p.trustCa();
    TempDir dir;
    const std::string d = dir.path();
    runTool("chmod 755 " + d);
    dir.write("run.sh",
              "printf 'ServerType standalone\\nDefaultServer on\\nServerName \"lv\"\\nPort %s\\n"
              "DefaultAddress 127.0.0.1\\nSocketBindTight on\\nUseIPv6 off\\nUser nobody\\n"
              "Group nogroup\\nPidFile " +
                  d + "/p.pid\\nScoreboardFile " + d +
                  "/sb\\nDelayTable none\\nWtmpLog off\\n"
                  "SystemLog " +
                  d +
                  "/sys.log\\nRequireValidShell off\\nUseReverseDNS off\\n"
                  "ModulePath /usr/lib/proftpd\\nLoadModule mod_tls.c\\nTLSEngine on\\nTLSLog " +
                  d + "/tls.log\\nTLSProtocol TLSv1.2\\nTLSRSACertificateFile " + p.file("srv.pem") +
                  "\\nTLSRSACertificateKeyFile " + p.file("srv.key") +
                  "\\nTLSVerifyClient off\\nTLSRequired off\\nTLSOptions NoSessionReuseRequired\\n' $1 > " + d +
                  "/p.conf\n/usr/sbin/proftpd -n -q -c " + d + "/p.conf 2>/dev/null &\nwait\n");
    Peer server("unshare --fork --pid --kill-child sh " + dir.file("run.sh") + " PORT");
    FtpClient c(server.port(), "localhost");
    c.ftp.m_authTls = true;
    c.login("lvtest", "lvpass");
    ASSERT_TRUE(c.ftp.ftpConnect(c.tls, c.sp, c.log)) << c.log.all() << dir.read("sys.log");
    EXPECT_TRUE(c.ftp.m_serverIsProFtpd);
    ASSERT_TRUE(c.ftp.Login(c.log, c.sp)) << c.log.all();
    StringBuffer before, after;
    ASSERT_TRUE(c.ftp.pwd(false, before, c.log, c.sp));
    ASSERT_TRUE(c.ftp.clearControlChannel(c.log, c.sp)) << c.log.all() << dir.read("tls.log");
    EXPECT_TRUE(c.ftp.noop(c.log, c.sp)) << c.log.all();
    EXPECT_TRUE(c.ftp.pwd(false, after, c.log, c.sp));
    EXPECT_STREQ(after.getString(), before.getString());
    c.ftp.closeControlConnection(true, c.log, c.sp);
}

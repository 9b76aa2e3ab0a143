// The engine against each real server, over every TLS form it offers, with
// certificate verification on: each simple command is checked on the
// server's file system.
#include <gtest/gtest.h>

#include "Servers.h"
#include "platform/LumvekSysTime.h"

using namespace ftptest;

namespace {

class FtpSession : public FtpServers {};

enum class Login { Plain, Explicit, Implicit };

}  // namespace

TEST_P(FtpSession, CommandsOverEachLoginForm) {
    const Server kind = GetParam();
    for (Login form : {Login::Plain, Login::Explicit, Login::Implicit}) {
        if (form == Login::Implicit && !offersImplicitTls(kind)) continue;
        SCOPED_TRACE(form == Login::Plain ? "plain" : form == Login::Explicit ? "explicit" : "implicit");
        const std::unique_ptr<FtpServer> server = startServer(kind, form == Login::Implicit);
        server->put("f.txt", std::string(1234, 'a'));
        runTool("touch -d '2021-03-04 05:06:07 UTC' '" + server->root() + "/f.txt'");
        FtpClient c(server->port(), "localhost");
        c.ftp.put_Ssl(form == Login::Implicit);
        c.ftp.m_authTls = form == Login::Explicit;
        ASSERT_TRUE(openSession(c, *server));
        EXPECT_EQ(c.ftp.isControlTls(), form != Login::Plain);
        StringBuffer text;
        EXPECT_TRUE(c.ftp.feat(false, text, c.log, c.sp));
        EXPECT_TRUE(c.ftp.m_hasSize && c.ftp.m_hasMdtm);
        EXPECT_TRUE(c.ftp.syst(text, c.log, c.sp));
        EXPECT_STREQ(text.getString(), "UNIX Type: L8");
        EXPECT_TRUE(c.ftp.pwd(false, text, c.log, c.sp));
        EXPECT_EQ(std::string(text.getString()), server->root());

        EXPECT_TRUE(c.ftp.sizeCmd("f.txt", true, text, c.log, c.sp));
        EXPECT_STREQ(text.getString(), "1234");
        EXPECT_TRUE(c.ftp.mdtm(false, "f.txt", text, c.log, c.sp));
        EXPECT_STREQ(text.getString(), "20210304050607");
        LumvekSysTime t;
        t.setGmtFields(2020, 1, 2, 3, 4, 5);
        EXPECT_TRUE(c.ftp.setRemoteFileDateTime(t, "f.txt", c.log, c.sp)) << c.log.all();
        EXPECT_EQ(server->mtime("f.txt"), 1577934245);
        EXPECT_TRUE(c.ftp.createRemoteDirUtf8("d1", c.log, c.sp));
        EXPECT_TRUE(server->exists("d1"));
        EXPECT_FALSE(c.ftp.createRemoteDirUtf8("d1", c.log, c.sp));
        bool isDir = false;
        EXPECT_TRUE(c.ftp.probeDirectory("d1", isDir, c.log, c.sp));
        EXPECT_TRUE(isDir);
        EXPECT_TRUE(c.ftp.probeDirectory("f.txt", isDir, c.log, c.sp));
        EXPECT_FALSE(isDir);
        EXPECT_TRUE(c.ftp.pwd(false, text, c.log, c.sp));
        EXPECT_EQ(std::string(text.getString()), server->root());
        EXPECT_TRUE(c.ftp.renameFileUtf8("f.txt", "d1/g.txt", c.log, c.sp));
        EXPECT_TRUE(server->exists("d1/g.txt") && !server->exists("f.txt"));
        EXPECT_TRUE(c.ftp.changeWorkingDirUtf8("d1", c.log, c.sp));
        EXPECT_TRUE(c.ftp.deleteFileUtf8("g.txt", false, c.log, c.sp));
        EXPECT_FALSE(server->exists("d1/g.txt"));
        // An absolute path the server refuses is not retried as relative.
        server->put("d1/victim", "x");
        EXPECT_FALSE(c.ftp.deleteFileUtf8("/d1/victim", false, c.log, c.sp));
        EXPECT_TRUE(server->exists("d1/victim"));
        EXPECT_TRUE(c.ftp.deleteFileUtf8("victim", false, c.log, c.sp));
        EXPECT_TRUE(c.ftp.changeWorkingDirUtf8(server->root().c_str(), c.log, c.sp));
        EXPECT_TRUE(c.ftp.removeRemoteDirUtf8("d1", c.log, c.sp));
        EXPECT_FALSE(server->exists("d1"));
        EXPECT_FALSE(c.ftp.site("CHMOD 600 nothing-here", c.log, c.sp));
        EXPECT_TRUE(c.ftp.statCmd(text, c.log, c.sp));
        EXPECT_TRUE(c.ftp.setMode("S", c.log, c.sp));
        EXPECT_TRUE(c.ftp.noop(c.log, c.sp));
        if (form != Login::Plain) {
            bool dataProtected = false;
            EXPECT_TRUE(c.ftp.checkSendPbszProtp(false, c.sp, c.log, dataProtected)) << c.log.all();
            EXPECT_TRUE(dataProtected);
            EXPECT_EQ(c.ftp.get_ProtLevel(), 'P');
        }
        // Back to plain text after AUTH TLS, where the server allows it.
        if (form == Login::Explicit && kind == Server::Proftpd) {
            EXPECT_TRUE(c.ftp.m_serverIsProFtpd);
            ASSERT_TRUE(c.ftp.clearControlChannel(c.log, c.sp)) << c.log.all();
            EXPECT_TRUE(c.ftp.noop(c.log, c.sp)) << c.log.all();
            EXPECT_TRUE(c.ftp.pwd(false, text, c.log, c.sp));
            EXPECT_EQ(std::string(text.getString()), server->root());
        }
        c.ftp.closeControlConnection(true, c.log, c.sp);
        EXPECT_FALSE(c.ftp.isConnected(false, c.sp, c.log));
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, FtpSession, testing::ValuesIn(allServers()), serverParamName);

// The SSH component against servers other than a plain sshd: a scripted
// paramiko server for refused opens, exit signals with a core dump, a
// DISCONNECT in the middle of output and keyboard-interactive with an empty
// first request; danted and tinyproxy between the component and sshd;
// dropbear as a second real server.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ParamikoComponentServer.h"
#include "SshPeer.h"
#include "core/XString.h"
#include "ssh/ClsSsh.h"
#include "ssh/SshTransport.h"

using sshtest::Dropbear;
using sshtest::ParamikoComponentServer;
using sshtest::SshKeys;
using sshtest::SshServer;

namespace {

struct ClsRelease {
    void operator()(ClsBase* c) const { c->deleteSelf(); }
};
using SshPtr = std::unique_ptr<ClsSsh, ClsRelease>;

struct T : XString {
    T() = default;
    explicit T(const std::string& s) { appendUtf8(s.c_str()); }
};

std::string lastError(ClsSsh& ssh) {
    XString t;
    ssh.get_LastErrorText(t);
    return t.getUtf8();
}

SshPtr connectTo(int port, bool login = true, ClsSsh* settings = nullptr) {
    SshPtr own;
    if (!settings) {
        own.reset(ClsSsh::createNewCls());
        settings = own.get();
    }
    settings->put_IdleTimeoutMs(20000);
    settings->put_ReadTimeoutMs(30000);
    T host("127.0.0.1"), user("lvtest"), pw("lvpass");
    EXPECT_TRUE(settings->Connect(host, port, nullptr)) << lastError(*settings);
    if (login) EXPECT_TRUE(settings->AuthenticatePw(user, pw, nullptr)) << lastError(*settings);
    return own;
}

std::string received(ClsSsh& ssh, int ch) {
    T cs("utf-8"), out;
    EXPECT_TRUE(ssh.GetReceivedText(ch, cs, out)) << lastError(ssh);
    return out.getUtf8();
}

TEST(SshComponentPeers, RefusedOpensKeepTheServersReason) {
    ParamikoComponentServer server("signal");
    ASSERT_GT(server.port(), 0) << server.log();
    SshPtr ssh = connectTo(server.port());
    T host("127.0.0.1"), custom("x-lv@test.invalid");
    EXPECT_EQ(ssh->OpenDirectTcpIpChannel(host, 9, nullptr), -1);
    EXPECT_EQ(ssh->get_ChannelOpenFailCode(), 2);
    EXPECT_NE(lastError(*ssh).find("Server says the connect failed"), std::string::npos) << lastError(*ssh);
    EXPECT_EQ(ssh->OpenCustomChannel(custom, nullptr), -1);
    EXPECT_EQ(ssh->get_ChannelOpenFailCode(), 3);
    EXPECT_TRUE(ssh->get_IsConnected());
}

TEST(SshComponentPeers, ExitSignalWithCoreDumpAndOutputAfterClose) {
    ParamikoComponentServer server("signal");
    ASSERT_GT(server.port(), 0) << server.log();
    SshPtr ssh = connectTo(server.port());
    const int ch = ssh->OpenSessionChannel(nullptr);
    ASSERT_GE(ch, 0) << lastError(*ssh);
    T cmd("crash");
    ASSERT_TRUE(ssh->SendReqExec(ch, cmd, nullptr)) << lastError(*ssh);
    ASSERT_TRUE(ssh->ChannelReceiveToClose(ch, nullptr)) << lastError(*ssh) << server.log();
    EXPECT_EQ(ssh->get_NumOpenChannels(), 0);
    // The channel is closed and sorted, but its output and facts stay.
    EXPECT_TRUE(ssh->ChannelReceivedClose(ch));
    EXPECT_FALSE(ssh->ChannelReceivedExitStatus(ch));
    bool got = false, core = false;
    StringBuffer name, message;
    ASSERT_TRUE(ssh->getSshTransport()->getExitSignal(unsigned(ch), got, name, core, message));
    EXPECT_TRUE(got);
    EXPECT_STREQ(name.getString(), "SEGV");
    EXPECT_TRUE(core);
    EXPECT_STREQ(message.getString(), "boom");
    EXPECT_EQ(ssh->ChannelRead(ch, nullptr), 7);
    EXPECT_EQ(received(*ssh, ch), "partial");
}

TEST(SshComponentPeers, DisconnectKeepsWhatCameBefore) {
    ParamikoComponentServer server("disconnect");
    ASSERT_GT(server.port(), 0) << server.log();
    SshPtr ssh = connectTo(server.port());
    const int ch = ssh->OpenSessionChannel(nullptr);
    T cmd("go"), never("never");
    ASSERT_TRUE(ssh->SendReqExec(ch, cmd, nullptr));
    T cs("utf-8");
    EXPECT_FALSE(ssh->ChannelReceiveUntilMatch(ch, never, cs, true, nullptr));
    EXPECT_FALSE(ssh->get_IsConnected());
    EXPECT_EQ(ssh->get_DisconnectCode(), 11);
    XString reason;
    ssh->get_DisconnectReason(reason);
    EXPECT_STREQ(reason.getUtf8(), "bye now");
    EXPECT_EQ(received(*ssh, ch), "before");
    EXPECT_EQ(ssh->ChannelRead(ch, nullptr), -1);
}

TEST(SshComponentPeers, KeyboardInteractiveSkipsAnEmptyFirstRequest) {
    ParamikoComponentServer server("signal");
    ASSERT_GT(server.port(), 0) << server.log();
    SshPtr ssh = connectTo(server.port(), false);
    T user("lvtest"), xml;
    ASSERT_TRUE(ssh->StartKeyboardAuth(user, nullptr, xml)) << lastError(*ssh);
    const std::string request = xml.getUtf8();
    EXPECT_NE(request.find("<name>second"), std::string::npos) << request;
    EXPECT_NE(request.find("<prompt1 echo=\"0\">Password: </prompt1>"), std::string::npos) << request;
    T answer("lvpass");
    ASSERT_TRUE(ssh->ContinueKeyboardAuth(answer, nullptr, xml)) << lastError(*ssh);
    EXPECT_STREQ(xml.getUtf8(), "<success>USERAUTH success</success>");
}

TEST(SshComponentPeers, ThroughSocksAndHttpProxies) {
    SshServer sshd;
    ASSERT_TRUE(sshd.up()) << sshd.log();
    const std::string expected = "ssh-rsa 2048 " + SshKeys::get().hostFingerprint("rsa", "md5").substr(4);
    {
        sshtest::Dante dante;
        ASSERT_TRUE(dante.ok());
        SshPtr ssh(ClsSsh::createNewCls());
        T host("127.0.0.1"), user("lvtest"), pw("lvpass");
        ssh->put_SocksVersion(5);
        ssh->put_SocksHostname(host);
        ssh->put_SocksPort(dante.port());
        ssh->put_SocksUsername(user);
        ssh->put_SocksPassword(pw);
        connectTo(sshd.port(), true, ssh.get());
        XString fp;
        ssh->get_HostKeyFingerprint(fp);
        EXPECT_EQ(expected, fp.getUtf8());
    }
    const int proxyPort = sshtest::freeLoopbackPort();
    TempDir dir;
    // Nothing logged: tinyproxy syncs every line it writes, and under wine
    // its output is a file.
    dir.write("tp.conf", "Port " + std::to_string(proxyPort) +
                             "\nListen 127.0.0.1\nAllow 127.0.0.1\nTimeout 30\nLogLevel Critical\n");
    BackgroundProcess proxy("exec tinyproxy -d -c " + dir.file("tp.conf"));
    ASSERT_TRUE(sshtest::waitForListener(proxyPort));
    SshPtr ssh(ClsSsh::createNewCls());
    T host("127.0.0.1");
    ssh->put_HttpProxyHostname(host);
    ssh->put_HttpProxyPort(proxyPort);
    connectTo(sshd.port(), true, ssh.get());
    XString fp;
    ssh->get_HostKeyFingerprint(fp);
    EXPECT_EQ(expected, fp.getUtf8());
}

// The component's everyday work against dropbear: exec with its output, exit
// status and standard input, a re-key in the middle of a session, a shell on
// a pty, a quick command.
// The quick command comes last: it returns at EOF, and dropbear closes a new
// session channel, its exec unanswered, when that exec arrives before the
// last command's process has been reaped.
TEST(SshComponentPeers, DropbearRunsCommandsAcrossAReKey) {
    // An RSA host key: dropbear offers the RSA algorithms whatever key it
    // has, and the component asks for RSA first.
    Dropbear server("rsa", 2048);
    ASSERT_TRUE(server.ok()) << server.log();
    SshPtr ssh = connectTo(server.port());
    ASSERT_TRUE(ssh->get_IsConnected()) << server.log();
    T cs("utf-8"), out;
    const int ch = ssh->OpenSessionChannel(nullptr);
    ASSERT_GE(ch, 0) << lastError(*ssh);
    T cat("tr a-z A-Z; exit 3"), input("through dropbear\n");
    ASSERT_TRUE(ssh->SendReqExec(ch, cat, nullptr)) << lastError(*ssh) << server.log();
    ASSERT_TRUE(ssh->ChannelSendString(ch, input, cs, nullptr)) << lastError(*ssh);
    ASSERT_TRUE(ssh->ChannelSendEof(ch, nullptr));
    ASSERT_TRUE(ssh->ChannelReceiveToClose(ch, nullptr)) << lastError(*ssh);
    EXPECT_TRUE(ssh->ChannelReceivedExitStatus(ch));
    EXPECT_EQ(ssh->GetChannelExitStatus(ch), 3);
    EXPECT_EQ(received(*ssh, ch), "THROUGH DROPBEAR\n");

    ASSERT_TRUE(ssh->ReKey(nullptr)) << lastError(*ssh);
    const int shell = ssh->OpenSessionChannel(nullptr);
    ASSERT_GE(shell, 0) << lastError(*ssh);
    T term("dumb"), line("echo after-rekey; exit\n"), done("after-rekey");
    ASSERT_TRUE(ssh->SendReqPty(shell, term, 80, 24, 0, 0, nullptr)) << lastError(*ssh);
    ASSERT_TRUE(ssh->SendReqShell(shell, nullptr)) << lastError(*ssh);
    ASSERT_TRUE(ssh->ChannelSendString(shell, line, cs, nullptr));
    ASSERT_TRUE(ssh->ChannelReceiveToClose(shell, nullptr)) << lastError(*ssh);
    EXPECT_NE(received(*ssh, shell).find("after-rekey\r\n"), std::string::npos) << received(*ssh, shell);

    T quick("printf 'quick %s' $((6*7))");
    ASSERT_TRUE(ssh->QuickCommand(quick, cs, nullptr, out)) << lastError(*ssh) << server.log();
    EXPECT_STREQ(out.getUtf8(), "quick 42");
    EXPECT_TRUE(ssh->get_IsConnected());
}

}  // namespace

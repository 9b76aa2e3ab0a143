// The SSH component's C functions: what a null handle or holder gives
// without reaching the component, texts from the result ring, the
// LastMethodSuccess rules of each member kind, and the task forms run
// against OpenSSH's sshd on loopback.
#include <gtest/gtest.h>

#include <string>

#include "CText.h"
#include "SshPeer.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvSshKeyU.h"
#include "lumvek/C_LvSshU.h"
#include "lumvek/C_LvString.h"
#include "lumvek/C_LvTaskU.h"

using sshtest::narrow;
using sshtest::SshServer;
using sshtest::u16;

namespace {

struct Ssh {
    Ssh() : h(LvSshU_CreateW()) {}
    ~Ssh() { LvSshU_DisposeW(h); }
    Ssh(const Ssh&) = delete;
    Ssh& operator=(const Ssh&) = delete;
    std::string log() const { return narrow(LvSshU_lastErrorTextW(h)); }
    LvSshU* h;
};

TEST(SshCApi, NullHandlesAndHoldersNeverReachTheComponent) {
    EXPECT_EQ(LvSshU_ChannelReadW(nullptr, 1), -1);
    EXPECT_FALSE(LvSshU_ConnectW(nullptr, u16(u"127.0.0.1"), 22));
    EXPECT_EQ(LvSshU_ConnectAsyncW(nullptr, u16(u"127.0.0.1"), 22), nullptr);
    EXPECT_EQ(LvSshU_getIdleTimeoutMsW(nullptr), -1);
    EXPECT_EQ(LvSshU_hostKeyFingerprintW(nullptr), nullptr);
    Ssh ssh;
    LvSshU_putLastMethodSuccessW(ssh.h, 1);
    EXPECT_FALSE(LvSshU_AuthenticatePkW(ssh.h, u16(u"lvtest"), nullptr));
    EXPECT_FALSE(LvSshU_GetReceivedTextW(ssh.h, 100, u16(u"utf-8"), nullptr));
    EXPECT_FALSE(LvSshU_ConnectThroughSshW(ssh.h, nullptr, u16(u"h"), 22));
    // The component was not called: its flag and log are as they were.
    EXPECT_TRUE(LvSshU_getLastMethodSuccessW(ssh.h));
    EXPECT_EQ(ssh.log().find("AuthenticatePk"), std::string::npos);
    // The setters of the C callbacks do nothing without an event router.
    LvSshU_setFnAbortCheckW(ssh.h, nullptr);
}

TEST(SshCApi, PropertiesRingTextsAndSuccessRules) {
    Ssh ssh;
    EXPECT_EQ(narrow(LvSshU_clientIdentifierW(ssh.h)), "SSH-2.0-PuTTY_Release_0.70");
    LvSshU_putClientIdentifierW(ssh.h, nullptr);
    EXPECT_EQ(narrow(LvSshU_clientIdentifierW(ssh.h)), "");
    EXPECT_EQ(narrow(LvSshU_channelOpenFailReasonW(ssh.h)), "");
    EXPECT_EQ(LvSshU_getChannelTypeW(ssh.h, 0), nullptr);
    LvSshU_putHostKeyAlgW(ssh.h, u16(u"ssh-rsa"));
    EXPECT_EQ(narrow(LvSshU_hostKeyAlgW(ssh.h)), "RSA");
    LvSshU_putHostKeyAlgW(ssh.h, u16(u"DSA"));
    EXPECT_EQ(narrow(LvSshU_hostKeyAlgW(ssh.h)), "DSS");
    LvSshU_putIdleTimeoutMsW(ssh.h, -5);
    EXPECT_EQ(LvSshU_getIdleTimeoutMsW(ssh.h), 0);
    EXPECT_EQ(narrow(LvSshU_reqExecCharsetW(ssh.h)), "ANSI");

    // Members without a success of their own leave the flag alone; void
    // members set it.
    LvSshU_putLastMethodSuccessW(ssh.h, 0);
    LvSshU_DisconnectW(ssh.h);
    EXPECT_TRUE(LvSshU_getLastMethodSuccessW(ssh.h));
    LvSshU_putLastMethodSuccessW(ssh.h, 1);
    EXPECT_FALSE(LvSshU_SendReqWindowChangeW(ssh.h, 1, 80, 24, 0, 0));
    EXPECT_TRUE(LvSshU_getLastMethodSuccessW(ssh.h));
    EXPECT_FALSE(LvSshU_SendReqShellW(ssh.h, 1));
    EXPECT_FALSE(LvSshU_getLastMethodSuccessW(ssh.h));
    EXPECT_NE(ssh.log().find("Must first connect to the SSH server."), std::string::npos) << ssh.log();
    EXPECT_EQ(LvSshU_QuickCmdCheckW(ssh.h, 0), -2);
    EXPECT_TRUE(LvSshU_SetTtyModeW(ssh.h, u16(u" vintr "), 3));
    EXPECT_FALSE(LvSshU_SetTtyModeW(ssh.h, u16(u"ERASE"), 3));
}

TEST(SshCApi, TasksRunTheMembersAndCarryTheirResults) {
    SshServer server;
    ASSERT_TRUE(server.up()) << server.log();
    Ssh ssh;
    LvSshU_putIdleTimeoutMsW(ssh.h, 20000);
    LvTaskU* connect = LvSshU_ConnectAsyncW(ssh.h, u16(u"127.0.0.1"), server.port());
    ASSERT_NE(connect, nullptr);
    EXPECT_TRUE(LvSshU_getLastMethodSuccessW(ssh.h));
    EXPECT_NE(ssh.log().find("ConnectAsync"), std::string::npos);
    ASSERT_TRUE(LvTaskU_RunW(connect));
    ASSERT_TRUE(LvTaskU_WaitW(connect, 60000));
    EXPECT_TRUE(LvTaskU_GetResultBoolW(connect)) << narrow(LvTaskU_resultErrorTextW(connect));
    // The task's caller is this component: a second handle adopts it.
    Ssh other;
    ASSERT_TRUE(LvSshU_LoadTaskCallerW(other.h, connect));
    EXPECT_TRUE(LvSshU_getIsConnectedW(other.h));
    LvTaskU_DisposeW(connect);
    // The password travels encrypted in the task: sshd refuses a wrong one
    // and takes the right one.
    for (const char16_t* password : {u"lvpasS", u"lvpass"}) {
        LvTaskU* login = LvSshU_AuthenticatePwAsyncW(ssh.h, u16(u"lvtest"), u16(password));
        ASSERT_NE(login, nullptr);
        ASSERT_TRUE(LvTaskU_RunW(login));
        ASSERT_TRUE(LvTaskU_WaitW(login, 60000));
        EXPECT_EQ(LvTaskU_GetResultBoolW(login) != 0, password[5] == u's') << narrow(LvTaskU_resultErrorTextW(login));
        LvTaskU_DisposeW(login);
    }
    ASSERT_TRUE(LvSshU_getIsConnectedW(ssh.h));

    LvTaskU* quick = LvSshU_QuickCommandAsyncW(ssh.h, u16(u"echo async"), u16(u"utf-8"));
    ASSERT_NE(quick, nullptr);
    ASSERT_TRUE(LvTaskU_RunW(quick));
    ASSERT_TRUE(LvTaskU_WaitW(quick, 60000));
    EXPECT_TRUE(LvTaskU_getTaskSuccessW(quick));
    EXPECT_EQ(narrow(LvTaskU_getResultStringW(quick)), "async\n");
    LvTaskU_DisposeW(quick);

    const int ch = LvSshU_OpenSessionChannelW(ssh.h);
    ASSERT_GE(ch, 0) << ssh.log();
    ASSERT_TRUE(LvSshU_SendReqExecW(ssh.h, ch, u16(u"cat")));
    LvByteData* bytes = LvByteData_CreateA();
    LvByteData_append2(bytes, "piped", 5);
    LvTaskU* send = LvSshU_ChannelSendDataAsyncW(ssh.h, ch, bytes);
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(LvByteData_getSize(bytes), 0);  // taken over by the task
    ASSERT_TRUE(LvTaskU_RunW(send));
    ASSERT_TRUE(LvTaskU_WaitW(send, 60000));
    EXPECT_TRUE(LvTaskU_GetResultBoolW(send));
    LvTaskU_DisposeW(send);
    LvByteData_DisposeA(bytes);
    ASSERT_TRUE(LvSshU_ChannelSendEofW(ssh.h, ch));
    ASSERT_TRUE(LvSshU_ChannelReceiveToCloseW(ssh.h, ch)) << ssh.log();
    EXPECT_EQ(narrow(LvSshU_getReceivedTextW(ssh.h, ch, u16(u"utf-8"))), "piped");
    EXPECT_EQ(LvSshU_GetChannelExitStatusW(ssh.h, ch), 0);
}

}  // namespace

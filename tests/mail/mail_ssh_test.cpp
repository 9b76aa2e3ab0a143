// SMTP and POP3 through one SSH connection to sshd (TCP forwarding on):
// the mail manager's own tunnel, one borrowed from an SSH component and one
// from a socket component; aiosmtpd and dovecot behind it.
#include <gtest/gtest.h>

#include <string>

#include "../ssh/SshPeer.h"
#include "ComponentHolders.h"
#include "MailPeers.h"
#include "email/ClsEmail.h"
#include "keys/ClsSshKey.h"
#include "mail/ClsDureVoz.h"
#include "net/ClsSocket.h"
#include "ssh/ClsSsh.h"
#include "tls/SChannelLumvek.h"

using mailtest::AiosmtpdSink;
using mailtest::DovecotPop3;
using mailtest::Held;
using mailtest::Pki;
using mailtest::Xs;

namespace {

std::string S(XString& x) { return x.getUtf8(); }

std::string lastError(ClsBase& c) {
    XString t;
    c.get_LastErrorText(t);
    return S(t);
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct Peers {
    Peers() : pop({"From: a@x.test\r\nSubject: one\r\n\r\nbody\r\n"}) {
        static bool once = [] {
            SChannelLumvek::registerFactory();
            Pki::get().trustCa();
            return true;
        }();
        (void)once;
    }
    // A manager for both servers, as seen from the SSH server.
    Held<ClsDureVoz> manager() {
        Held<ClsDureVoz> m(ClsDureVoz::createNewCls());
        Xs host("localhost"), smtpUser("smtpuser"), smtpPw("smtppass"), popUser("mbx"), popPw("mbxpass");
        m->put_SmtpHost(host);
        m->put_SmtpPort(smtp.port());
        m->put_SmtpUsername(smtpUser);
        m->put_SmtpPassword(smtpPw);
        m->put_MailHost(host);
        m->put_MailPort(pop.port());
        m->put_PopUsername(popUser);
        m->put_PopPassword(popPw);
        return m;
    }
    // Both protocols once through the manager's tunnel.
    void sendAndCount(ClsDureVoz& m, int nth) {
        Held<ClsEmail> e(ClsEmail::createNewCls());
        Xs subject("through ssh " + std::to_string(nth)), from("ann@x.test"), toName("Bob"), to("bob@y.test");
        e->put_Subject(subject);
        e->put_From(from);
        e->AddTo(toName, to);
        ASSERT_TRUE(m.SendEmail(*e, nullptr)) << lastError(m);
        EXPECT_NE(smtp.message(nth).find("Subject: through ssh " + std::to_string(nth)), std::string::npos);
        EXPECT_EQ(m.GetMailboxCount(nullptr), 1) << lastError(m);
        EXPECT_TRUE(m.Pop3EndSession(nullptr));
    }
    sshtest::SshServer sshd;
    AiosmtpdSink smtp{false};
    DovecotPop3 pop;
};

TEST(DureVozSsh, BothProtocolsThroughTheManagersOwnTunnel) {
    Peers p;
    ASSERT_TRUE(p.sshd.up()) << p.sshd.log();
    Held<ClsDureVoz> m = p.manager();
    Xs login("lvtest"), password("lvpass"), sshHost("127.0.0.1");
    EXPECT_FALSE(m->SshAuthenticatePw(login, password, nullptr));
    EXPECT_NE(lastError(*m).find("No SSH tunnel is open"), std::string::npos);

    ASSERT_TRUE(m->SshOpenTunnel(sshHost, p.sshd.port(), nullptr)) << lastError(*m);
    EXPECT_NE(lastError(*m).find("hostKeyFingerprint"), std::string::npos);
    ASSERT_TRUE(m->SshAuthenticatePw(login, password, nullptr)) << lastError(*m) << p.sshd.log();
    EXPECT_EQ(lastError(*m).find("lvpass"), std::string::npos);
    p.sendAndCount(*m, 1);
    // A second round reuses the SSH connection: one login in sshd's log.
    p.sendAndCount(*m, 2);
    EXPECT_EQ(occurrences(p.sshd.log(), "Accepted password for lvtest"), 1) << p.sshd.log();

    EXPECT_TRUE(m->SshCloseTunnel(nullptr));
    EXPECT_FALSE(m->get_IsSmtpConnected());
    EXPECT_FALSE(m->get_IsPop3Connected());
    EXPECT_TRUE(m->SshCloseTunnel(nullptr));

    // A new tunnel with a key login.
    Held<ClsSshKey> key(ClsSshKey::createNewCls());
    Xs keyText(sshtest::SshKeys::get().read("c_ed25519"));
    ASSERT_TRUE(key->FromOpenSshPrivateKey(keyText));
    ASSERT_TRUE(m->SshOpenTunnel(sshHost, p.sshd.port(), nullptr)) << lastError(*m);
    ASSERT_TRUE(m->SshAuthenticatePk(login, *key, nullptr)) << lastError(*m) << p.sshd.log();
    p.sendAndCount(*m, 3);
    EXPECT_NE(p.sshd.log().find("Accepted publickey for lvtest"), std::string::npos) << p.sshd.log();
}

TEST(DureVozSsh, BorrowedFromAnSshOrASocketComponent) {
    Peers p;
    ASSERT_TRUE(p.sshd.up()) << p.sshd.log();
    Xs login("lvtest"), password("lvpass"), sshHost("127.0.0.1");

    Held<ClsSsh> ssh(ClsSsh::createNewCls());
    Held<ClsDureVoz> viaSsh = p.manager();
    EXPECT_FALSE(viaSsh->UseSsh(*ssh));
    EXPECT_NE(lastError(*viaSsh).find("No SSH transport exists"), std::string::npos);
    ASSERT_TRUE(ssh->Connect(sshHost, p.sshd.port(), nullptr)) << lastError(*ssh);
    ASSERT_TRUE(ssh->AuthenticatePw(login, password, nullptr)) << lastError(*ssh);
    ASSERT_TRUE(viaSsh->UseSsh(*ssh)) << lastError(*viaSsh);
    p.sendAndCount(*viaSsh, 1);

    Held<ClsSocket> socket(ClsSocket::createNewCls());
    Held<ClsDureVoz> viaSocket = p.manager();
    EXPECT_FALSE(viaSocket->UseSshTunnel(*socket));
    EXPECT_NE(lastError(*viaSocket).find("No SSH tunnel established in the passed-in socket."), std::string::npos);
    ASSERT_TRUE(socket->SshOpenTunnel(sshHost, p.sshd.port(), nullptr)) << lastError(*socket);
    ASSERT_TRUE(socket->SshAuthenticatePw(login, password, nullptr)) << lastError(*socket);
    ASSERT_TRUE(viaSocket->UseSshTunnel(*socket)) << lastError(*viaSocket);
    p.sendAndCount(*viaSocket, 2);
    EXPECT_EQ(occurrences(p.sshd.log(), "Accepted password for lvtest"), 2) << p.sshd.log();
}

}  // namespace

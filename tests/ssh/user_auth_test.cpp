// User authentication against OpenSSH's sshd on loopback (password, PAM's
// keyboard-interactive, public keys of every type made by ssh-keygen and
// puttygen, partial success) and against paramiko servers for the cases
// sshd cannot show (several prompt rounds, banners, a password change,
// server-sig-algs, a foreign PK_OK, hostile messages).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../support/RecordingLog.h"
#include "../support/SharedFixture.h"
#include "../support/ToolRunner.h"
#include "ParamikoAuthServer.h"
#include "SshPeer.h"
#include "core/XString.h"
#include "keys/PublicKey.h"
#include "net/SocketParams.h"
#include "net/_clsTcp.h"
#include "ssh/SshTransport.h"

using sshtest::ParamikoAuthServer;
using sshtest::SshServer;

namespace {

struct TransportRelease {
    void operator()(SshTransport* t) const { t->decRefCount(); }
};
using TransportPtr = std::unique_ptr<SshTransport, TransportRelease>;

TransportPtr connectTo(int port, lvtest::RecordingLog& log) {
    TransportPtr t(SshTransport::createNewSshTransport());
    t->setHostnameUtf8("127.0.0.1");
    t->setPort(port);
    t->setIdleTimeoutMs(20000);
    t->setReadTimeoutMs(60000);
    TcpSettings tcp;
    tcp.put_ConnectTimeoutMs(10000);
    SocketParams sp(nullptr);
    if (!t->sshConnect(tcp, sp, log)) t.reset();
    return t;
}

// An XString holding the text (XString cannot be copied).
struct Utf8 : XString {
    explicit Utf8(const std::string& s) { appendUtf8(s.c_str()); }
};

std::string json(lvtest::RecordingLog& log) {
    StringBuffer out;
    log.emitLastJsonData(out);
    return out.getString();
}

struct PwResult {
    bool ok;
    int failCode;
    bool changeRequested;
};

PwResult loginPw(SshTransport& t, const std::string& user, const std::string& pass, lvtest::RecordingLog& log) {
    Utf8 login(user), password(pass);
    SocketParams sp(nullptr);
    PwResult r{false, -1, true};
    r.ok = t.sshAuthenticatePw(login, password, r.failCode, sp, log, r.changeRequested);
    return r;
}

bool loginPk(SshTransport& t, const std::string& keyText, const char* password, int& failCode,
             lvtest::RecordingLog& log) {
    _lvPublicKey key;
    Utf8 text(keyText), login("lvtest"), pw(password ? password : "");
    if (!key.loadPem(true, text, log)) return false;
    SocketParams sp(nullptr);
    return t.sshAuthenticatePk(login, password ? &pw : nullptr, key, failCode, sp, log);
}

// User keys of every type, from ssh-keygen and converted by puttygen, all
// in one authorized_keys file.
class UserKeys {
public:
    static const UserKeys& get() {
        static UserKeys keys;
        return keys;
    }
    std::string text(const std::string& name) const { return m_dir.read(name); }
    std::string authorizedKeys() const { return m_dir.file("ak"); }
    bool ok() const { return m_ok; }

private:
    // Made once for every test process; PuTTY files of both versions.
    UserKeys()
        : m_dir("ssh-user-keys",
                "for t in 'rsa -t rsa -b 2048' 'dsa -t dsa' 'p256 -t ecdsa -b 256' 'p384 -t ecdsa -b 384' "
                "'p521 -t ecdsa -b 521' 'ed25519 -t ed25519'; do set -- $t; f=$1; shift; "
                "ssh-keygen -q -N '' \"$@\" -f $f; done\n"
                "for p in rsa:3 dsa:2 p384:2 p521:3 ed25519:2; do "
                "puttygen ${p%:*} -O private --ppk-param version=${p#*:} -o ${p%:*}.ppk${p#*:}; done\n"
                "cat *.pub > ak && chmod 644 ak\n") {
        m_ok = m_dir.ok();
        sshtest::SshKeys::get();  // makes the lvtest account
    }
    lvtest::SharedFixture m_dir;
    bool m_ok = false;
};

std::string serverConfig(const std::string& extra) {
    return extra + "\nAuthorizedKeysFile " + UserKeys::get().authorizedKeys() +
           "\nPubkeyAcceptedAlgorithms +ssh-dss,ssh-rsa\nLogLevel DEBUG1\n";
}

TEST(SshUserAuth, PasswordWithTheMethodQuery) {
    ASSERT_TRUE(UserKeys::get().ok());
    SshServer server(serverConfig(""));
    ASSERT_TRUE(server.up());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t) << log.all();
    StringBuffer methods;
    SocketParams sp(nullptr);
    // The query names the user who logs in next: sshd allows no change.
    ASSERT_TRUE(t->getAuthMethods(sp, methods, log, "lvtest")) << log.all();
    EXPECT_STREQ("publickey,password", methods.getString());

    PwResult r = loginPw(*t, "lvtest", "wrong-password", log);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(SshTransport::kAuthFailRejected, r.failCode);
    EXPECT_FALSE(r.changeRequested);
    EXPECT_NE(json(log).find("\"authFailReason\":\"Invalid login and/or password\""), std::string::npos) << json(log);
    EXPECT_NE(json(log).find("\"method\":[\"publickey\",\"password\"]"), std::string::npos) << json(log);
    // The password never reaches the log.
    EXPECT_EQ(log.all().find("wrong-password"), std::string::npos);

    r = loginPw(*t, "lvtest", "lvpass", log);
    EXPECT_TRUE(r.ok) << log.all();
    EXPECT_EQ(0, r.failCode);
    EXPECT_TRUE(t->isAuthenticated());
    EXPECT_NE(json(log).find("\"authSuccessReason\":\"Login and password are correct\""), std::string::npos);
}

TEST(SshUserAuth, NonAsciiPasswordIsTriedTwice) {
    SshServer server(serverConfig(""));
    ASSERT_TRUE(server.up());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t);
    PwResult r = loginPw(*t, "lvtest", "p\xc3\xa4sswort", log);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(SshTransport::kAuthFailRejected, r.failCode);
    EXPECT_NE(log.all().find("Retrying with ANSI login/password..."), std::string::npos);
}

TEST(SshUserAuth, OnlyPublicKeyOfferedGivesNoMethod) {
    SshServer server(serverConfig("PasswordAuthentication no\nKbdInteractiveAuthentication no"));
    ASSERT_TRUE(server.up());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t);
    PwResult r = loginPw(*t, "lvtest", "lvpass", log);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(SshTransport::kAuthFailNoMethod, r.failCode);
    EXPECT_NE(json(log).find("No valid authentication methods"), std::string::npos);
}

// PAM asks "Password: " through keyboard-interactive; the password login
// falls back to it, and the step-wise form shows the prompt as XML.
TEST(SshUserAuth, KeyboardInteractiveThroughPam) {
    SshServer server(serverConfig("PasswordAuthentication no\nKbdInteractiveAuthentication yes"));
    ASSERT_TRUE(server.up());
    {
        lvtest::RecordingLog log;
        TransportPtr t = connectTo(server.port(), log);
        ASSERT_TRUE(t);
        PwResult r = loginPw(*t, "lvtest", "not-it", log);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(SshTransport::kAuthFailRejected, r.failCode);
        r = loginPw(*t, "lvtest", "lvpass", log);
        EXPECT_TRUE(r.ok) << log.all() << server.log();
        EXPECT_NE(json(log).find("\"chosenAuthMethod\":\"keyboard-interactive\""), std::string::npos);
    }
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t);
    Utf8 login("lvtest"), responses("lvpass");
    XString xml;
    SocketParams sp(nullptr);
    ASSERT_TRUE(t->startKeyboardAuth(login, xml, sp, log)) << log.all();
    EXPECT_NE(std::string(xml.getUtf8()).find("<infoRequest numPrompts=\"1\">\r\n"), std::string::npos)
        << xml.getUtf8();
    EXPECT_NE(std::string(xml.getUtf8()).find("<prompt1 echo=\"0\">Password: </prompt1>"), std::string::npos)
        << xml.getUtf8();
    ASSERT_TRUE(t->continueKeyboardAuth(responses, xml, sp, log)) << log.all();
    EXPECT_STREQ("<success>USERAUTH success</success>", xml.getUtf8());
    EXPECT_TRUE(t->isAuthenticated());
}

struct KeyCase {
    const char* file;
    const char* options;
    const char* algorithm;  // as sshd logs it
};

// Each key signs with its own algorithm; sshd's debug log names the one it
// checked.
TEST(SshUserAuth, PublicKeyOfEveryType) {
    ASSERT_TRUE(UserKeys::get().ok());
    SshServer server(serverConfig(""));
    ASSERT_TRUE(server.up());
    const KeyCase cases[] = {
        {"rsa", "", "rsa-sha2-256"},
        {"rsa.ppk3", "", "rsa-sha2-256"},
        {"rsa", "ForceUserAuthRsaSha1", "ssh-rsa"},
        {"dsa", "", "ssh-dss"},
        {"dsa.ppk2", "", "ssh-dss"},
        {"p256", "", "ecdsa-sha2-nistp256"},
        {"p384", "", "ecdsa-sha2-nistp384"},
        {"p384.ppk2", "", "ecdsa-sha2-nistp384"},
        {"p521", "", "ecdsa-sha2-nistp521"},
        {"p521.ppk3", "", "ecdsa-sha2-nistp521"},
        {"ed25519", "", "ssh-ed25519"},
        {"ed25519.ppk2", "", "ssh-ed25519"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.options);
        lvtest::RecordingLog log;
        log.m_uncommonOptions.setString(c.options);
        TransportPtr t = connectTo(server.port(), log);
        ASSERT_TRUE(t) << log.all();
        int failCode = -1;
        EXPECT_TRUE(loginPk(*t, UserKeys::get().text(c.file), nullptr, failCode, log)) << log.all();
        EXPECT_EQ(0, failCode);
        EXPECT_NE(server.log().find(std::string("pkalg ") + c.algorithm), std::string::npos) << server.log();
        EXPECT_NE(json(log).find("\"authSuccessReason\":\"Key is correct\""), std::string::npos);
    }
}

// With only an Ed25519 host key the host-key list names no RSA signature;
// server-sig-algs does, and sshd by default refuses SHA-1 ones.
TEST(SshUserAuth, RsaKeyWithOnlyAnEd25519HostKey) {
    SshServer server("HostKeyAlgorithms ssh-ed25519\nAuthorizedKeysFile " + UserKeys::get().authorizedKeys() +
                     "\nLogLevel DEBUG1");
    ASSERT_TRUE(server.up());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t);
    EXPECT_STREQ("ssh-ed25519", t->negotiated().hostKeyAlg.getString());
    int failCode = -1;
    EXPECT_TRUE(loginPk(*t, UserKeys::get().text("rsa"), nullptr, failCode, log)) << log.all() << server.log();
    EXPECT_EQ(2, t->userAuthRsaAlg());
}

TEST(SshUserAuth, WrongKeyAndPartialSuccess) {
    TempDir dir;
    ASSERT_EQ(0, runTool("ssh-keygen -q -N '' -t ed25519 -f " + dir.file("k")).status);
    SshServer server(serverConfig("AuthenticationMethods publickey,password"));
    ASSERT_TRUE(server.up());
    {
        lvtest::RecordingLog log;
        TransportPtr t = connectTo(server.port(), log);
        ASSERT_TRUE(t);
        int failCode = -1;
        EXPECT_FALSE(loginPk(*t, dir.read("k"), nullptr, failCode, log));
        EXPECT_EQ(SshTransport::kAuthFailRejected, failCode);
        EXPECT_NE(json(log).find("Key or username is incorrect"), std::string::npos);
        // The key alone is not enough here.
        EXPECT_FALSE(loginPk(*t, UserKeys::get().text("ed25519"), nullptr, failCode, log));
        EXPECT_EQ(SshTransport::kAuthFailRejected, failCode);
    }
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t);
    int failCode = -1;
    EXPECT_TRUE(loginPk(*t, UserKeys::get().text("ed25519"), "lvpass", failCode, log)) << log.all();
    EXPECT_TRUE(t->isAuthenticated());
    EXPECT_NE(json(log).find("publickey success. continue to authenticate with password..."), std::string::npos);
    EXPECT_NE(json(log).find("Key and password are both correct"), std::string::npos);
}

// A FAILURE with partial success after the password means a third method
// is still wanted: that is no login.
TEST(SshUserAuth, PartialSuccessAfterKeyAndPasswordIsNoLogin) {
    SshServer server(
        serverConfig("KbdInteractiveAuthentication yes\n"
                     "AuthenticationMethods publickey,password,keyboard-interactive"));
    ASSERT_TRUE(server.up());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t);
    int failCode = -1;
    EXPECT_FALSE(loginPk(*t, UserKeys::get().text("p256"), "lvpass", failCode, log));
    EXPECT_EQ(SshTransport::kAuthFailRejected, failCode);
    EXPECT_FALSE(t->isAuthenticated());
}

// PAM's keyboard-interactive asks for the password again after the
// password step: the follow-up cannot answer, so there is no login.
TEST(SshUserAuth, FollowupWithUnansweredPromptsIsNoLogin) {
    SshServer server(
        serverConfig("KbdInteractiveAuthentication yes\n"
                     "AuthenticationMethods password,keyboard-interactive"));
    ASSERT_TRUE(server.up());
    lvtest::RecordingLog log;
    log.m_uncommonOptions.setString("KeyboardInteractiveFollowup");
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t);
    PwResult r = loginPw(*t, "lvtest", "lvpass", log);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(SshTransport::kAuthFailRejected, r.failCode);
    EXPECT_FALSE(t->isAuthenticated());
    EXPECT_TRUE(log.hasError("The keyboard-interactive follow-up asks questions; not logged in.")) << log.all();
}

// ---- paramiko servers ----

TEST(SshUserAuthPeer, KeyboardInteractiveRoundsAsXml) {
    ParamikoAuthServer server("kbd");
    ASSERT_NE(0, server.port());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t) << log.all();
    Utf8 login("lvtest");
    XString xml;
    SocketParams sp(nullptr);
    ASSERT_TRUE(t->startKeyboardAuth(login, xml, sp, log)) << log.all() << server.log();
    EXPECT_STREQ(
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<infoRequest numPrompts=\"2\">\r\n\t<name>Login\t</name>\r\n"
        "\t<instruction>Say &lt;who&gt; &amp; why\t</instruction>\r\n\t<prompt1 echo=\"1\">User? </prompt1>\r\n"
        "\t<prompt2 echo=\"0\">Code: </prompt2>\r\n</infoRequest>\r\n",
        xml.getUtf8());
    // The next request has no prompts: it is answered at once, and the
    // reply after it is the outcome.
    // A code no log line holds by chance (a port or a time may hold digits).
    Utf8 responses("<r><response1>lvtest</response1><response2>Qx-7mw2</response2></r>");
    ASSERT_TRUE(t->continueKeyboardAuth(responses, xml, sp, log)) << log.all() << server.log();
    EXPECT_STREQ("<success>USERAUTH success</success>", xml.getUtf8());
    EXPECT_NE(server.log().find("responses ['lvtest', 'Qx-7mw2']"), std::string::npos) << server.log();
    EXPECT_NE(server.log().find("responses []"), std::string::npos) << server.log();
    EXPECT_EQ(log.all().find("Qx-7mw2"), std::string::npos) << log.all();
}

TEST(SshUserAuthPeer, NoLoginNeeded) {
    ParamikoAuthServer server("noauth");
    ASSERT_NE(0, server.port());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t);
    EXPECT_TRUE(loginPw(*t, "lvtest", "unused", log).ok) << log.all() << server.log();
    EXPECT_TRUE(t->isAuthenticated());
    EXPECT_NE(json(log).find("\"method\":[\"none\"]"), std::string::npos) << json(log);
    EXPECT_EQ(server.log().find("password unused"), std::string::npos);
}

TEST(SshUserAuthPeer, BannerIsKept) {
    ParamikoAuthServer server("banner");
    ASSERT_NE(0, server.port());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t);
    EXPECT_TRUE(loginPw(*t, "lvtest", "lvpass", log).ok) << log.all() << server.log();
    EXPECT_STREQ("Welcome to the t\xc3\xa9st server\r\n", t->authBanner().getString());
}

TEST(SshUserAuthPeer, PasswordChange) {
    {
        ParamikoAuthServer server("changereq");
        ASSERT_NE(0, server.port());
        lvtest::RecordingLog log;
        TransportPtr t = connectTo(server.port(), log);
        ASSERT_TRUE(t);
        PwResult r = loginPw(*t, "lvtest", "lvpass", log);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(SshTransport::kAuthFailPasswordChange, r.failCode);
        EXPECT_NE(json(log).find("Password change request"), std::string::npos);
    }
    ParamikoAuthServer server("changereq");
    ASSERT_NE(0, server.port());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t);
    PwResult r = loginPw(*t, "lvtest", "|lvpass|newpass|", log);
    EXPECT_TRUE(r.ok) << log.all() << server.log();
    EXPECT_NE(server.log().find("change lvpass newpass"), std::string::npos) << server.log();
    EXPECT_EQ(log.all().find("newpass"), std::string::npos);
}

TEST(SshUserAuthPeer, ServerSigAlgsChooseRsaSha512) {
    ParamikoAuthServer server("sigalgs512");
    ASSERT_NE(0, server.port());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t);
    int failCode = -1;
    EXPECT_TRUE(loginPk(*t, server.userKey(), nullptr, failCode, log)) << log.all() << server.log();
    EXPECT_EQ(3, t->userAuthRsaAlg());
}

TEST(SshUserAuthPeer, PkOkForAnotherKeyIsRefused) {
    ParamikoAuthServer server("pkokother");
    ASSERT_NE(0, server.port());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t);
    int failCode = -1;
    EXPECT_FALSE(loginPk(*t, server.userKey(), nullptr, failCode, log));
    EXPECT_EQ(SshTransport::kAuthFailProtocol, failCode);
    EXPECT_TRUE(log.hasError("The server's PK_OK names another key or algorithm.")) << log.all();
}

// RFC 4252 section 7 lets a server refuse the query; the signed request
// still follows when the list names "publickey".
TEST(SshUserAuthPeer, RefusedKeyQueryStillSigns) {
    ParamikoAuthServer server("pkfailquery");
    ASSERT_NE(0, server.port());
    lvtest::RecordingLog log;
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t);
    int failCode = -1;
    EXPECT_TRUE(loginPk(*t, server.userKey(), nullptr, failCode, log)) << log.all() << server.log();
    EXPECT_NE(log.all().find("Proceeding with publickey authentication..."), std::string::npos);
}

TEST(SshUserAuthPeer, KeyboardInteractiveFollowup) {
    ParamikoAuthServer server("followup");
    ASSERT_NE(0, server.port());
    lvtest::RecordingLog log;
    log.m_uncommonOptions.setString("KeyboardInteractiveFollowup");
    TransportPtr t = connectTo(server.port(), log);
    ASSERT_TRUE(t);
    PwResult r = loginPw(*t, "lvtest", "lvpass", log);
    EXPECT_TRUE(r.ok) << log.all() << server.log();
    EXPECT_TRUE(t->isAuthenticated());
}

TEST(SshUserAuthPeer, HostileMessagesAreLogged) {
    {
        ParamikoAuthServer server("truncfail");
        lvtest::RecordingLog log;
        TransportPtr t = connectTo(server.port(), log);
        ASSERT_TRUE(t);
        PwResult r = loginPw(*t, "lvtest", "lvpass", log);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(SshTransport::kAuthFailProtocol, r.failCode);
        EXPECT_TRUE(log.hasError("Error parsing userauth failure (2)")) << log.all();
    }
    // Past the packet size: the packet layer refuses the message.
    for (const char* mode : {"manyprompts", "bigbanner"}) {
        SCOPED_TRACE(mode);
        ParamikoAuthServer server(mode);
        lvtest::RecordingLog log;
        TransportPtr t = connectTo(server.port(), log);
        ASSERT_TRUE(t);
        Utf8 login("lvtest");
        XString xml;
        SocketParams sp(nullptr);
        EXPECT_FALSE(mode[0] == 'm' ? t->startKeyboardAuth(login, xml, sp, log)
                                    : loginPw(*t, "lvtest", "lvpass", log).ok);
        EXPECT_TRUE(log.hasError("Invalid packet length")) << log.all();
        EXPECT_FALSE(t->isAuthenticated());
    }
    {
        ParamikoAuthServer server("prompts150");
        lvtest::RecordingLog log;
        TransportPtr t = connectTo(server.port(), log);
        ASSERT_TRUE(t);
        Utf8 login("lvtest");
        XString xml;
        SocketParams sp(nullptr);
        EXPECT_FALSE(t->startKeyboardAuth(login, xml, sp, log));
        EXPECT_STREQ("<error>Unable to parse info request</error>", xml.getUtf8());
        EXPECT_TRUE(log.hasError("The info request has more prompts than allowed.")) << log.all();
    }
    {
        // Latin-1 texts still give a document that an XML parser reads.
        ParamikoAuthServer server("latin1");
        lvtest::RecordingLog log;
        TransportPtr t = connectTo(server.port(), log);
        ASSERT_TRUE(t);
        Utf8 login("lvtest");
        XString xml;
        SocketParams sp(nullptr);
        ASSERT_TRUE(t->startKeyboardAuth(login, xml, sp, log)) << log.all();
        EXPECT_NE(log.all().find("The server sent text that is not UTF-8"), std::string::npos);
        TempDir dir;
        ASSERT_TRUE(dir.write("doc.xml", xml.getUtf8()));
        const std::string out = toolOutput(
            "/usr/bin/python3 -c \"import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); "
            "print(d.getElementsByTagName('instruction')[0].firstChild.data + '|' + "
            "d.getElementsByTagName('prompt1')[0].firstChild.data)\" " +
            dir.file("doc.xml"));
        EXPECT_EQ(
            "Gr\xc3\xbc\xc3\x9f"
            "e & <Hallo>\t|Kennwort f\xc3\xbcr lvtest: \n",
            out);
    }
}

// ---- the texts applications hand in ----

TEST(SshUserAuthTexts, OldNewPasswordForm) {
    struct Case {
        const char* text;
        bool change;
        const char* oldPw;
        const char* newPw;
    } cases[] = {
        {"|old1|new1|", true, "old1", "new1"},
        {"|a|b|c|", false, "", ""},
        {"|ab|", false, "", ""},
        {"||b|", false, "", ""},
        {"|a|b", false, "", ""},
        {"|a\\|b|", false, "", ""},
        {"|||", false, "", ""},
        {"|xy||", true, "xy", ""},
        {"plain", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StringBuffer oldPw, newPw;
        EXPECT_EQ(c.change, SshTransport::parseOldNewPasswords(StringBuffer(c.text), oldPw, newPw));
        EXPECT_STREQ(c.oldPw, oldPw.getString());
        EXPECT_STREQ(c.newPw, newPw.getString());
    }
}

TEST(SshUserAuthTexts, KeyboardResponses) {
    lvtest::RecordingLog log;
    ExtPtrArraySb out;
    ASSERT_TRUE(SshTransport::readKeyboardResponses(StringBuffer("just one"), out, log));
    ASSERT_EQ(1, out.getSize());
    EXPECT_STREQ("just one", out.strAt(0));
    ASSERT_TRUE(SshTransport::readKeyboardResponses(
        StringBuffer("<r><response1>a &amp; b</response1><response2>&lt;x&gt;</response2></r>"), out, log));
    ASSERT_EQ(2, out.getSize());
    EXPECT_STREQ("a & b", out.strAt(0));
    EXPECT_STREQ("<x>", out.strAt(1));
    ASSERT_TRUE(SshTransport::readKeyboardResponses(StringBuffer("<r><response/></r>"), out, log) == false);
    EXPECT_TRUE(log.hasError("invalidResponseXml"));
    EXPECT_FALSE(
        SshTransport::readKeyboardResponses(StringBuffer("<r><response1>x</response1><other/></r>"), out, log));
    EXPECT_EQ(0, out.getSize());
}

}  // namespace

// Logins through the system's security packages under wine, whose NTLM
// runs winbind's ntlm_auth: the binding's package list and tokens, and the
// IMAP and SMTP NTLM logins against a server that checks the NTLMv2 proof
// with the password.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../httpengine/HttpEngineFixture.h"
#include "NtlmServer.h"
#include "SspiClients.h"
#include "../support/RecordingLog.h"
#include "../support/Utf16Text.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "lumvek/LvJsonObjectU.h"
#include "net/SspiFront.h"

namespace {

using lvtest::U16;
using lvtest::utf8;
using sspitest::imapOn;
using sspitest::kUser;
using sspitest::smtpOn;

constexpr const char* kPassword = "sspi-Pass-7";

TEST(SspiBinding, PackagesAndFirstTokens) {
    LumvekSSPI front;
    // Names match ignoring case.
    EXPECT_GE(front.getPackageIndex("ntlm"), 0);
    EXPECT_EQ(front.getPackageIndex("ntlm"), front.getPackageIndex("NTLM"));
    EXPECT_LT(front.getPackageIndex("No Such Package"), 0);

    // A token before any first token has no package to continue.
    lvtest::RecordingLog log;
    DataBuffer in, out;
    bool finished = false, authenticated = true;
    EXPECT_FALSE(front.nextToken(in, out, finished, authenticated, log));
    EXPECT_NE(log.all().find("No SSPI package is selected."), std::string::npos);
    EXPECT_TRUE(finished);
    EXPECT_FALSE(authenticated);

    // An explicit identity gives an NTLM negotiate message.
    XString domain, user, password;
    user.setFromUtf8(kUser);
    password.setFromUtf8(kPassword);
    ASSERT_TRUE(front.firstToken("NTLM", domain, user, password, out, log)) << log.all();
    ASSERT_GE(out.getSize(), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), 8), std::string("NTLMSSP\0", 8));
    EXPECT_EQ(out.getData2()[8], 1);  // type 1
    EXPECT_EQ(log.all().find(kPassword), std::string::npos);

    // A challenge that is no NTLM message ends the exchange.
    DataBuffer junk;
    junk.append("not an NTLM challenge", 21);
    EXPECT_FALSE(front.nextToken(junk, out, finished, authenticated, log));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(authenticated);

    // An unknown package is reported by name.
    LumvekSSPI other;
    lvtest::RecordingLog otherLog;
    EXPECT_FALSE(other.firstToken("No Such Package", domain, user, password, out, otherLog));
    EXPECT_NE(otherLog.all().find("Failed to get SSPI package index by name"), std::string::npos);
}

TEST(SspiImapLogin, NtlmLoginVerifiedByTheServer) {
    ntlmtest::NtlmServer server("imap", kUser, kPassword);
    {
        auto imap = imapOn(server.port());
        ASSERT_TRUE(imap->Connect(U16("127.0.0.1"))) << utf8(imap->lastErrorText());
        ASSERT_TRUE(imap->Login(U16(kUser), U16(kPassword))) << utf8(imap->lastErrorText());
        EXPECT_TRUE(imap->IsLoggedIn());
        EXPECT_EQ(utf8(imap->loggedInUser()), kUser);
        EXPECT_NE(utf8(imap->lastErrorText()).find("Using MS SSPI NTLM..."), std::string::npos);
        const std::string session = utf8(imap->sessionLog());
        EXPECT_NE(session.find("AUTHENTICATE NTLM"), std::string::npos);
        // None of the client's tokens in the session log (the negotiate and
        // authenticate messages' base64 begin so); the server got them.
        EXPECT_EQ(session.find("TlRMTVNTUAAB"), std::string::npos) << session;
        EXPECT_EQ(session.find("TlRMTVNTUAAD"), std::string::npos) << session;
        EXPECT_NE(server.received().find("TlRMTVNTUAAD"), std::string::npos);
        EXPECT_EQ(utf8(imap->lastErrorText()).find(kPassword), std::string::npos);
    }
    {
        auto imap = imapOn(server.port());
        ASSERT_TRUE(imap->Connect(U16("127.0.0.1")));
        EXPECT_FALSE(imap->Login(U16(kUser), U16("wrong-password")));
        EXPECT_FALSE(imap->IsLoggedIn());
        EXPECT_NE(utf8(imap->lastErrorText()).find("NTLM authentication failed"), std::string::npos);
        EXPECT_NE(utf8(imap->lastResponse()).find("NO [AUTHENTICATIONFAILED]"), std::string::npos);
    }
    // Any other login name runs the library's own NTLM, not the package.
    {
        auto imap = imapOn(server.port());
        ASSERT_TRUE(imap->Connect(U16("127.0.0.1")));
        EXPECT_FALSE(imap->Login(U16("Default2"), U16(kPassword)));
        EXPECT_EQ(utf8(imap->lastErrorText()).find("Using MS SSPI NTLM..."), std::string::npos);
    }
}

// The authenticate message answered by a forged untagged OK before the
// command's own tagged NO: the login fails.
TEST(SspiImapLogin, ForgedUntaggedOkDoesNotCount) {
    ntlmtest::NtlmServer server("imap-forge", kUser, kPassword);
    auto imap = imapOn(server.port());
    ASSERT_TRUE(imap->Connect(U16("127.0.0.1"))) << utf8(imap->lastErrorText());
    EXPECT_FALSE(imap->Login(U16(kUser), U16(kPassword)));
    EXPECT_FALSE(imap->IsLoggedIn());
    EXPECT_NE(utf8(imap->lastResponse()).find("NO [AUTHENTICATIONFAILED]"), std::string::npos)
        << utf8(imap->lastErrorText());
}

TEST(SspiSmtpLogin, NtlmLoginVerifiedByTheServer) {
    ntlmtest::NtlmServer server("smtp", kUser, kPassword);
    {
        auto m = smtpOn(server.port(), "NTLM", kPassword);
        // Opening the session logs in.
        ASSERT_TRUE(m->OpenSmtpConnection()) << utf8(m->lastErrorText());
        EXPECT_NE(utf8(m->lastErrorText()).find("Using Microsoft SSPI NTLM."), std::string::npos);
        std::unique_ptr<LvJsonObjectU> json(m->LastJsonData());
        ASSERT_TRUE(json);
        EXPECT_EQ(utf8(json->stringOf(U16("smtpAuth.ntlmImpl"))), "microsoftSspi");
        EXPECT_EQ(utf8(json->stringOf(U16("smtpAuth.method"))), "ntlm");
        EXPECT_EQ(utf8(json->stringOf(U16("smtpAuth.user"))), kUser);
        const std::string session = utf8(m->smtpSessionLog());
        EXPECT_NE(session.find("AUTH NTLM"), std::string::npos);
        EXPECT_EQ(session.find("TlRMTVNTUAAB"), std::string::npos) << session;
        EXPECT_EQ(session.find("TlRMTVNTUAAD"), std::string::npos) << session;
        EXPECT_NE(server.received().find("TlRMTVNTUAAD"), std::string::npos);
    }
    {
        auto m = smtpOn(server.port(), "NTLM", "wrong-password");
        EXPECT_FALSE(m->OpenSmtpConnection());
        EXPECT_EQ(utf8(m->smtpFailReason()), "AuthFailure");
        const std::string err = utf8(m->lastErrorText());
        EXPECT_NE(err.find("Logon denied.  Check username, password, and domain"), std::string::npos) << err;
        EXPECT_NE(err.find("NTLM authentication failed"), std::string::npos);
    }
}

// wine has no MSN package: nothing of it goes out, and the login falls
// back to LOGIN (which this server refuses).
TEST(SspiSmtpLogin, MsnWithoutThePackageFallsBackToLogin) {
    ntlmtest::NtlmServer server("smtp", kUser, kPassword);
    LumvekSSPI probe;
    ASSERT_LT(probe.getPackageIndex("MSN"), 0);
    auto m = smtpOn(server.port(), "MSN", kPassword);
    EXPECT_FALSE(m->OpenSmtpConnection());
    const std::string received = server.received();
    EXPECT_EQ(received.find("AUTH MSN"), std::string::npos) << received;
    EXPECT_NE(received.find("AUTH LOGIN"), std::string::npos) << received;
    EXPECT_NE(utf8(m->lastErrorText()).find("alt_login_method"), std::string::npos);
}

// The HTTP engine places each token in its own request: NTLM for the login
// "default", Negotiate for any login.
TEST(SspiHttpLogin, NtlmAndNegotiateSchemes) {
    struct Case {
        const char* mode;
        const char* login;
        const char* password;
        int status;
    } cases[] = {
        {"http-ntlm", kUser, kPassword, 200},
        {"http-ntlm", kUser, "wrong-password", 401},
        {"http-negotiate", kUser, kPassword, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.password);
        ntlmtest::NtlmServer server(c.mode, kUser, kPassword);
        HttpEngine e;
        e.control.m_login.setFromUtf8(c.login);
        XString password;
        password.setFromUtf8(c.password);
        ASSERT_TRUE(e.control.setPasswordX(password, e.log));
        e.get("http://127.0.0.1:" + std::to_string(server.port()) + "/");
        EXPECT_EQ(e.status(), c.status) << e.log.all();
        if (c.status == 200) {
            EXPECT_EQ(e.text(), "welcome");
        }
        EXPECT_NE(server.received().find("TlRMTVNTUAAD"), std::string::npos) << server.received();
        EXPECT_EQ(e.log.all().find(c.password), std::string::npos);
    }
}

}  // namespace
#endif

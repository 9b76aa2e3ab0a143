// The mail manager against real servers on loopback: the aiosmtpd sink
// (whose stored messages python's email package reads back), exim for
// refused recipients, DSN and distribution lists (its main log), a scripted
// server for a 421 to MAIL, and dnsmasq for MX look-ups. Settings, the
// auto-fix and rendering need no server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../net/DnsmasqServer.h"
#include "ComponentHolders.h"
#include "MailPeers.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/Email2.h"
#include "mail/ClsDureVoz.h"
#include "tls/SChannelLumvek.h"
#include "util/ClsBinData.h"
#include "util/ClsStringArray.h"
#include "x509/ClsCert.h"
#include "TestPaths.h"

using mailtest::AiosmtpdSink;
using mailtest::EximServer;
using mailtest::Pki;
using mailtest::ScriptedSmtpServer;

namespace {

using mailtest::Held;
using mailtest::Xs;

std::string S(XString& x) { return x.getUtf8(); }

std::string lastError(ClsDureVoz& m) {
    XString t;
    m.get_LastErrorText(t);
    return S(t);
}

std::string failReason(ClsDureVoz& m) {
    XString t;
    m.get_SmtpFailReason(t);
    return S(t);
}

Held<ClsDureVoz> manager(int port, bool login) {
    static bool once = [] {
        SChannelLumvek::registerFactory();
        Pki::get().trustCa();
        return true;
    }();
    (void)once;
    Held<ClsDureVoz> m(ClsDureVoz::createNewCls());
    Xs host("localhost"), helo("client.test");
    m->put_SmtpHost(host);
    m->put_SmtpPort(port);
    m->put_HeloHostname(helo);
    if (login) {
        Xs user("smtpuser"), pw("smtppass");
        m->put_SmtpUsername(user);
        m->put_SmtpPassword(pw);
    }
    return m;
}

Held<ClsEmail> email(const std::string& subject) {
    Held<ClsEmail> e(ClsEmail::createNewCls());
    Xs s(subject), from("Ann Sender <ann@x.test>"), body("Hello.\r\n.dotted line\r\nEnd.\r\n"), plain("text/plain");
    e->put_Subject(s);
    e->put_From(from);
    e->SetTextBody(body, plain);
    Xs to("Bob <bob@y.test>"), cc("carol@y.test"), bcc("dave@z.test");
    e->AddMultipleTo(to);
    e->AddMultipleCC(cc);
    e->AddMultipleBcc(bcc);
    return e;
}

// The stored message as python's email package reads it: the header fields
// that matter, one a line, then the decoded body.
std::string parsedByPython(const std::string& mime) {
    TempDir d;
    d.write("m.eml", mime);
    return runPython(
        "import email, email.policy, sys\n"
        "m = email.message_from_bytes(open('" +
        d.file("m.eml") +
        "','rb').read(), policy=email.policy.default)\n"
        "for k in ('Subject','From','To','Cc','Bcc'):\n"
        "    print(k + ': ' + str(m.get(k)))\n"
        "print('zod: ' + str([k for k in m.keys() if k.lower().startswith('zod-')]))\n"
        "print('msgid: ' + str(bool(m.get('Message-ID'))))\n"
        "print(m.get_content().replace('\\r\\n', '\\n'), end='')\n");
}

std::string messageId(const std::string& mime) {
    const size_t at = mime.find("Message-ID: ");
    if (at == std::string::npos) return "";
    return mime.substr(at, mime.find("\r\n", at) - at);
}

}  // namespace

TEST(DureVozSettings, DefaultsAndSetterRules) {
    Held<ClsDureVoz> m(ClsDureVoz::createNewCls());
    XString t;
    m->get_SmtpHost(t);
    EXPECT_EQ(S(t), "localhost");
    EXPECT_EQ(m->get_SmtpPort(), 25);
    EXPECT_EQ(m->get_ReadTimeout(), 30);
    EXPECT_EQ(m->get_SendBufferSize(), 32767);
    EXPECT_EQ(failReason(*m), "Success");
    EXPECT_TRUE(m->get_StartTLSifPossible());
    EXPECT_TRUE(m->get_AutoFix());
    EXPECT_TRUE(m->get_SendIndividual());
    m->get_P7sSigAttachFilename(t);
    EXPECT_EQ(S(t), "smime.p7s");
    EXPECT_FALSE(m->get_HttpProxyForHttp());

    Xs host("  HTTPS://SMTP.Example.COM/ ");
    m->put_SmtpHost(host);
    m->get_SmtpHost(t);
    EXPECT_EQ(S(t), "smtp.example.com");
    m->put_SmtpPort(0);
    EXPECT_EQ(m->get_SmtpPort(), 25);
    const struct { int set, got; } sizes[] = {{0, 65535}, {-5, 65535}, {100, 300}, {5000000, 3000000}, {4096, 4096}};
    for (const auto& c : sizes) {
        m->put_SendBufferSize(c.set);
        EXPECT_EQ(m->get_SendBufferSize(), c.got) << c.set;
    }
    m->put_ReadTimeout(7);
    EXPECT_EQ(m->get_ReadTimeout(), 7);
    EXPECT_EQ(m->smtpEngine().m_readTimeoutMs, 7000u);
    const struct {
        const char *set, *got;
    } methods[] = {{" cram-md5 ", "CRAM-MD5"}, {"auth login", "LOGIN"}, {"x plain", "PLAIN"}, {"foo bar", ""}};
    for (const auto& c : methods) {
        Xs v(c.set);
        m->put_SmtpAuthMethod(v);
        m->get_SmtpAuthMethod(t);
        EXPECT_EQ(S(t), c.got) << c.set;
    }
}

TEST(DureVozSettings, AutoFixByPort) {
    const struct {
        const char* what;
        int port;
        bool ssl, startTls, autoFix;
        const char* host;
        int wantPort;
        bool wantSsl, wantStartTls;
    } cases[] = {
        {"465 with STARTTLS becomes implicit", 465, false, true, true, "mail.test", 465, true, false},
        {"25 with implicit TLS keeps TLS as STARTTLS", 25, true, false, true, "mail.test", 25, false, true},
        {"110 is POP3: port 25", 110, false, false, true, "mail.test", 25, false, false},
        {"587 elsewhere is left alone", 587, true, false, true, "mail.test", 587, true, false},
        {"587 at a large provider wants STARTTLS", 587, true, false, true, "smtp.gmail.com", 587, false, true},
        {"AutoFix off changes nothing", 465, false, true, false, "mail.test", 465, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Held<ClsDureVoz> m(ClsDureVoz::createNewCls());
        Xs host(c.host);
        m->put_SmtpHost(host);
        m->put_SmtpPort(c.port);
        m->put_SmtpSsl(c.ssl);
        m->put_StartTLS(c.startTls);
        m->put_AutoFix(c.autoFix);
        m->autoFixSmtpSettings(m->getLogBase());
        EXPECT_EQ(m->get_SmtpPort(), c.wantPort);
        EXPECT_EQ(m->get_SmtpSsl(), c.wantSsl);
        EXPECT_EQ(m->get_StartTLS(), c.wantStartTls);
        EXPECT_TRUE(m->get_StartTLSifPossible());
    }
}

// POP3: the fix moves ports and picks one TLS way, never dropping TLS.
TEST(DureVozSettings, PopAutoFixByPort) {
    const struct {
        const char* what;
        int port;
        bool ssl, stls, stlsIfPossible, autoFix;
        int wantPort;
        bool wantSsl, wantStls, wantStlsIfPossible;
    } cases[] = {
        {"993 becomes 995 with implicit TLS", 993, false, false, false, true, 995, true, false, false},
        {"25 becomes plain 110", 25, false, false, false, true, 110, false, false, false},
        {"143 with implicit TLS becomes 110 with STLS", 143, true, false, false, true, 110, false, true, false},
        {"995 turns STLS off", 995, true, true, true, true, 995, true, false, false},
        {"another port with both picks required STLS", 2000, true, false, true, true, 2000, false, true, true},
        {"another port alone is left", 2000, true, false, false, true, 2000, true, false, false},
        {"AutoFix off changes nothing", 993, false, false, false, false, 993, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Held<ClsDureVoz> m(ClsDureVoz::createNewCls());
        m->put_MailPort(c.port);
        m->put_PopSsl(c.ssl);
        m->put_Pop3Stls(c.stls);
        m->put_Pop3StlsIfPossible(c.stlsIfPossible);
        m->put_AutoFix(c.autoFix);
        m->autoFixPopSettings(m->getLogBase());
        EXPECT_EQ(m->get_MailPort(), c.wantPort);
        EXPECT_EQ(m->get_PopSsl(), c.wantSsl);
        EXPECT_EQ(m->get_Pop3Stls(), c.wantStls);
        EXPECT_EQ(m->get_Pop3StlsIfPossible(), c.wantStlsIfPossible);
    }
}

TEST(DureVozRender, PreparedCopyAndControlFields) {
    Held<ClsDureVoz> m(ClsDureVoz::createNewCls());
    Held<ClsEmail> e = email("Render");
    Xs name("ZOD-ReturnReceipt"), yes("YES");
    e->AddHeaderField(name, yes);
    Xs bccName("ZOD-Bcc"), bccValue("hidden@z.test");
    e->AddHeaderField(bccName, bccValue);
    XString first, second;
    ASSERT_TRUE(m->RenderToMime(*e, first)) << lastError(*m);
    ASSERT_TRUE(m->RenderToMime(*e, second));
    const std::string a = S(first), b = S(second);
    EXPECT_NE(messageId(a), "");
    EXPECT_NE(messageId(a), messageId(b));
    XString mime;
    e->GetMime(mime);
    EXPECT_EQ(messageId(S(mime)), messageId(b)) << "the caller's email shows the last Message-ID";
    EXPECT_EQ(a.find("ZOD-"), std::string::npos) << a;
    EXPECT_NE(a.find("Disposition-Notification-To: <ann@x.test>"), std::string::npos) << a;
    EXPECT_NE(a.find("Bcc: hidden@z.test"), std::string::npos) << a;

    m->put_AutoGenMessageId(false);
    XString third;
    ASSERT_TRUE(m->RenderToMime(*e, third));
    EXPECT_EQ(messageId(S(third)), messageId(b));

    // Lower-case "yes" asks for nothing, and the field stays internal.
    Held<ClsEmail> lower = email("lower");
    Xs no("yes");
    lower->AddHeaderField(name, no);
    XString l;
    ASSERT_TRUE(m->RenderToMime(*lower, l));
    EXPECT_EQ(S(l).find("Disposition-Notification-To"), std::string::npos);
    EXPECT_EQ(S(l).find("ZOD-"), std::string::npos);

    Xs dkim("DKIM-Signature"), sig("v=1; a=rsa-sha256; b=abc");
    lower->AddHeaderField(dkim, sig);
    ASSERT_TRUE(m->RenderToMime(*lower, l));
    EXPECT_NE(lastError(*m).find("DKIM signed email MUST be sent using the SendMimeBytes or SendMime methods."),
              std::string::npos);

    Held<ClsBinData> bd(ClsBinData::createNewCls());
    bd->m_data.append("prefix", 6);
    ASSERT_TRUE(m->RenderToMimeBd(*lower, *bd));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bd->m_data.getData2()), 6), "prefix");
    DataBuffer bytes;
    bytes.append("old", 3);
    ASSERT_TRUE(m->RenderToMimeBytes(*lower, bytes));
    EXPECT_NE(std::string(reinterpret_cast<const char*>(bytes.getData2()), 3), "old");
}

TEST(DureVozRender, SigningWithoutACertificateFailsClearly) {
    Held<ClsDureVoz> m(ClsDureVoz::createNewCls());
    Held<ClsEmail> e = email("signed");
    e->put_SendSigned(true);
    XString out;
    EXPECT_FALSE(m->RenderToMime(*e, out));
    EXPECT_NE(lastError(*m).find("Failed to find certificate for digital signature"), std::string::npos);
    EXPECT_FALSE(m->SendEmail(*e, nullptr));
    EXPECT_EQ(failReason(*m), "RenderFailed");
}

// Signed then encrypted by the mail manager, as the sink stored it: openssl
// decrypts it for bob and verifies alice's signature inside, for the opaque
// and the multipart/signed form.
TEST(DureVozPeers, SendsSignedAndEncryptedEmail) {
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    TempDir pki;
    const ToolResult made =
        runTool("sh " + std::string(LV_TEST_DATA_DIR) + "/email/make_smime_pki.sh " + pki.path() + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    AiosmtpdSink sink(false);
    Held<ClsDureVoz> m = manager(sink.port(), true);
    for (bool opaque : {true, false}) {
        SCOPED_TRACE(opaque ? "opaque" : "multipart/signed");
        Held<ClsEmail> e(ClsEmail::createNewCls());
        Xs subject("Secure"), from("Alice <alice@example.com>"), to("Bob <bob@example.com>"),
            body("Signed and sealed.\r\n"), plain("text/plain");
        e->put_Subject(subject);
        e->put_From(from);
        e->AddMultipleTo(to);
        e->SetTextBody(body, plain);
        Held<ClsCert> alice(ClsCert::createNewCls()), bob(ClsCert::createNewCls());
        Xs alicePem(pki.file("alice.pem")), bobPem(pki.file("bob.pem")), aliceKey(pki.read("alice.key"));
        ASSERT_TRUE(alice->LoadFromFile(alicePem));
        ASSERT_TRUE(alice->SetPrivateKeyPem(aliceKey));
        ASSERT_TRUE(bob->LoadFromFile(bobPem));
        ASSERT_TRUE(e->SetSigningCert(*alice));
        ASSERT_TRUE(e->AddEncryptCert(*bob));
        e->put_SendSigned(true);
        e->put_SendEncrypted(true);
        Xs aes("aes");
        e->put_Pkcs7CryptAlg(aes);
        e->put_Pkcs7KeyLength(256);
        m->put_OpaqueSigning(opaque);

        const int n = opaque ? 1 : 2;
        ASSERT_TRUE(m->SendEmail(*e, nullptr)) << lastError(*m);
        pki.write("sent.eml", sink.message(n));
        const std::string sent = sink.message(n);
        EXPECT_NE(sent.find("smime-type=enveloped-data"), std::string::npos) << sent.substr(0, 800);
        EXPECT_NE(sent.find("Subject: Secure"), std::string::npos);
        const std::string openssl = "openssl cms -decrypt -in " + pki.file("sent.eml") + " -recip " +
                                    pki.file("bob.pem") + " -inkey " + pki.file("bob.key") +
                                    " | openssl cms -verify -CAfile " + pki.file("ca.pem") + " 2>&1";
        const ToolResult r = runTool(openssl);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Signed and sealed."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Verification successful"), std::string::npos) << r.out;
        // The caller's email keeps its plain form.
        XString text;
        e->GetPlainTextBody(text);
        EXPECT_EQ(S(text), "Signed and sealed.\r\n");
    }
}

TEST(DureVozPeers, SendsToTheSinkOverOneConnection) {
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    AiosmtpdSink sink(false);
    Held<ClsDureVoz> m = manager(sink.port(), true);
    Held<ClsEmail> e = email("First");
    ASSERT_TRUE(m->SendEmail(*e, nullptr)) << lastError(*m);
    EXPECT_EQ(sink.envelope(1), "ann@x.test\nbob@y.test\ncarol@y.test\ndave@z.test\n");
    EXPECT_EQ(parsedByPython(sink.message(1)),
              "Subject: First\nFrom: Ann Sender <ann@x.test>\nTo: Bob <bob@y.test>\nCc: carol@y.test\nBcc: None\n"
              "zod: []\nmsgid: True\nHello.\n.dotted line\nEnd.\n");
    EXPECT_TRUE(m->get_IsSmtpConnected());
    EXPECT_TRUE(m->get_SmtpSslServerCertVerified()) << "STARTTLS was offered and taken";

    // The second send reuses the connection: no second greeting.
    ASSERT_TRUE(m->SendEmail(*e, nullptr)) << lastError(*m);
    EXPECT_NE(messageId(sink.message(1)), messageId(sink.message(2)));
    XString session;
    m->get_SmtpSessionLog(session);
    const std::string log = S(session);
    int ehlo = 0;
    for (size_t at = 0; (at = log.find("EHLO ", at)) != std::string::npos; ++at) ++ehlo;
    EXPECT_EQ(ehlo, 2) << "before and after STARTTLS, on one connection: " << log;
    EXPECT_EQ(log.find("smtppass"), std::string::npos);
    EXPECT_EQ(lastError(*m).find("SMTP auth method changed."), std::string::npos);

    Held<ClsStringArray> sent(m->GetSentToEmailAddrs());
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->get_Count(), 3);

    // The MIME forms: the from text's address is the reverse path.
    const std::string raw = "From: a@x.test\r\nTo: b@y.test\r\nSubject: raw\r\n\r\n.one\r\ntwo\r\n";
    Xs from("Ann <a@x.test>"), rcpts("b@y.test, \"C\" <c@y.test>"), mime(raw);
    ASSERT_TRUE(m->SendMime(from, rcpts, mime, nullptr)) << lastError(*m);
    EXPECT_EQ(sink.message(3), raw);
    EXPECT_EQ(sink.envelope(3), "a@x.test\nb@y.test\nc@y.test\n");
    DataBuffer bytes;
    bytes.append(raw.data(), unsigned(raw.size()));
    ASSERT_TRUE(m->SendMimeBytes(from, rcpts, bytes, nullptr)) << lastError(*m);
    EXPECT_EQ(sink.message(4), raw);
    Held<ClsBinData> bd(ClsBinData::createNewCls());
    bd->m_data.append(raw.data(), unsigned(raw.size()));
    ASSERT_TRUE(m->SendMimeBd(from, rcpts, *bd, nullptr)) << lastError(*m);
    EXPECT_EQ(sink.message(5), raw);

    // Envelope injection is refused before anything is sent.
    Xs evilFrom("a@x.test\r\nRCPT TO:<x@evil.test>"), evilTo("b@y.test");
    EXPECT_FALSE(m->SendMime(evilFrom, evilTo, mime, nullptr));
    Xs none("");
    EXPECT_FALSE(m->SendMime(from, none, mime, nullptr));
    EXPECT_EQ(failReason(*m), "NoRecipients");

    EXPECT_NE(lastError(*m).find("No email recipients"), std::string::npos);

    // The sent-mail log holds a streamed email and one from memory, each as
    // it went out (dot-stuffed), between its marker lines.
    TempDir logDir;
    Xs logPath(logDir.file("sent.log"));
    m->put_LogMailSentFilename(logPath);
    ASSERT_TRUE(m->SendEmail(*e, nullptr)) << lastError(*m);
    ASSERT_TRUE(m->SendMimeBytes(from, rcpts, bytes, nullptr)) << lastError(*m);
    m->put_LogMailSentFilename(none);
    const std::string sentLog = logDir.read("sent.log"), begin = "--BEGIN SENT LUMVEK EMAIL--\n",
                      end = "\n--END SENT LUMVEK EMAIL--\n";
    const size_t second = sentLog.find(begin, begin.size());
    ASSERT_NE(second, std::string::npos) << sentLog;
    const std::string streamed = sentLog.substr(0, second);
    EXPECT_EQ(streamed.rfind(begin, 0), 0u);
    EXPECT_NE(streamed.find("Subject: First\r\n"), std::string::npos) << streamed;
    EXPECT_NE(streamed.find("\r\n..dotted line\r\n"), std::string::npos) << streamed;
    EXPECT_EQ(streamed.substr(streamed.size() - end.size()), end);
    EXPECT_EQ(sentLog.substr(second),
              begin + "From: a@x.test\r\nTo: b@y.test\r\nSubject: raw\r\n\r\n..one\r\ntwo\r\n" + end);

    Held<ClsEmailBundle> bundle(ClsEmailBundle::createNewCls());
    Held<ClsEmail> b1 = email("Bundle one"), b2 = email("Bundle two");
    bundle->AddEmail(*b1);
    bundle->AddEmail(*b2);
    ASSERT_TRUE(m->SendBundle(*bundle, nullptr)) << lastError(*m);
    EXPECT_NE(sink.message(8).find("Subject: Bundle one"), std::string::npos);
    EXPECT_NE(sink.message(9).find("Subject: Bundle two"), std::string::npos);
    // The first failure stops the bundle; what went before stays sent.
    Held<ClsEmailBundle> broken(ClsEmailBundle::createNewCls());
    Held<ClsEmail> nobody = email("Nobody"), after = email("Never sent");
    nobody->ClearTo();
    nobody->ClearCC();
    nobody->ClearBcc();
    broken->AddEmail(*b1);
    broken->AddEmail(*nobody);
    broken->AddEmail(*after);
    EXPECT_FALSE(m->SendBundle(*broken, nullptr));
    EXPECT_NE(sink.message(10).find("Subject: Bundle one"), std::string::npos);
    EXPECT_EQ(sink.message(11), "");

    XString noop;
    ASSERT_TRUE(m->SmtpNoop(nullptr));
    ASSERT_TRUE(m->SmtpReset(nullptr));
    Xs cmd("NOOP"), charset("utf-8");
    ASSERT_TRUE(m->SmtpSendRawCommand(cmd, charset, false, nullptr, noop)) << lastError(*m);
    EXPECT_EQ(S(noop).substr(0, 3), "250");
    EXPECT_FALSE(m->IsSmtpDsnCapable(nullptr)) << "aiosmtpd offers no DSN";
    EXPECT_TRUE(m->get_IsSmtpConnected());
    Held<ClsCert> cert(m->GetSmtpSslServerCert());
    EXPECT_TRUE(cert);

    // A failed login check leaves the component's own session alone.
    const int status = m->get_LastSmtpStatus();
    Xs wrong("wrong");
    m->put_SmtpPassword(wrong);
    EXPECT_FALSE(m->VerifySmtpLogin(nullptr));
    EXPECT_TRUE(m->get_IsSmtpConnected());
    EXPECT_EQ(m->get_LastSmtpStatus(), status);
    EXPECT_TRUE(m->VerifySmtpConnection(nullptr));
    Xs right("smtppass");
    m->put_SmtpPassword(right);
    EXPECT_TRUE(m->VerifySmtpLogin(nullptr));

    // Dispose drops the connection and the lists; the next call reconnects.
    m->dotNetDispose();
    EXPECT_FALSE(m->get_IsSmtpConnected());
    Held<ClsStringArray> cleared(m->GetSentToEmailAddrs());
    EXPECT_EQ(cleared->get_Count(), 0);
    EXPECT_TRUE(m->SmtpNoop(nullptr)) << lastError(*m);

    EXPECT_TRUE(m->CloseSmtpConnection(nullptr));
    EXPECT_FALSE(m->get_IsSmtpConnected());
    EXPECT_TRUE(m->CloseSmtpConnection(nullptr));
}

// Both TLS modes set: the port decides which one stays, before any connect.
TEST(DureVozSettings, ImplicitOrStartTlsByPortWhenBothAreSet) {
    const struct {
        int port;
        bool ssl, startTls;
    } cases[] = {{465, true, false}, {587, false, true}};
    for (const auto& c : cases) {
        Held<ClsDureVoz> m = manager(lvtest::freeLoopbackPort(), false);
        m->put_SmtpPort(c.port);
        m->put_SmtpSsl(true);
        m->put_StartTLS(true);
        m->put_AutoFix(false);
        Xs from("a@x.test"), to("b@y.test");
        DataBuffer bytes;
        bytes.append("x", 1);
        Xs host("127.0.0.1");
        m->put_SmtpHost(host);
        m->put_ConnectTimeout(2);
        EXPECT_FALSE(m->SendMimeBytes(from, to, bytes, nullptr));
        EXPECT_EQ(m->get_SmtpSsl(), c.ssl) << c.port;
        EXPECT_EQ(m->get_StartTLS(), c.startTls) << c.port;
    }
}

TEST(DureVozPeers, QuickSendAndImplicitTls) {
    AiosmtpdSink sink(true);
    Held<ClsDureVoz> m = manager(sink.port(), true);
    m->put_SmtpSsl(true);
    Xs host("elsewhere.invalid");
    m->put_SmtpHost(host);
    Xs from("a@x.test"), to("b@y.test, c@y.test"), subject("Quick"), body("Quick body"), server("localhost");
    ASSERT_TRUE(m->QuickSend(from, to, subject, body, server, nullptr)) << lastError(*m);
    EXPECT_EQ(sink.envelope(1), "a@x.test\nb@y.test\nc@y.test\n");
    EXPECT_NE(parsedByPython(sink.message(1)).find("Subject: Quick\n"), std::string::npos);
    XString after;
    m->get_SmtpHost(after);
    EXPECT_EQ(S(after), "elsewhere.invalid");
}

// The distribution-list field acts only when the application set it: one
// that arrived in loaded mail is gone, and no file is read for it.
TEST(DureVozPeers, FileDistListOnlyWhenSetByTheApplication) {
    AiosmtpdSink sink(false);
    TempDir d;
    d.write("list.txt", "one@list.test\ntwo@list.test\n");
    Held<ClsDureVoz> m = manager(sink.port(), true);
    Held<ClsEmail> loaded(ClsEmail::createNewCls());
    Xs mime("From: a@x.test\r\nTo: b@y.test\r\nZOD-FileDistList: " + d.file("list.txt") +
            "\r\nSubject: loaded\r\n\r\nbody\r\n");
    ASSERT_TRUE(loaded->SetFromMimeText(mime));
    ASSERT_TRUE(m->SendEmail(*loaded, nullptr)) << lastError(*m);
    EXPECT_EQ(sink.envelope(1), "a@x.test\nb@y.test\n");

    Held<ClsEmail> e = email("Listed");
    Xs name("ZOD-FileDistList"), path(d.file("list.txt"));
    e->AddHeaderField(name, path);
    ASSERT_TRUE(m->SendEmail(*e, nullptr)) << lastError(*m);
    EXPECT_EQ(sink.envelope(2), "ann@x.test\none@list.test\n");
    EXPECT_EQ(sink.envelope(3), "ann@x.test\ntwo@list.test\n");
    EXPECT_EQ(sink.message(3).find("ZOD-"), std::string::npos);
    // The field is back on the caller's email afterwards.
    XString value;
    EXPECT_TRUE(e->GetHeaderField(name, value));
    EXPECT_EQ(S(value), d.file("list.txt"));
}

// The first message goes out; the server then answers 421 to the next MAIL
// on the reused connection: one reconnect, one more attempt.
TEST(DureVozPeers, OneReconnectAfter421ToMail) {
    const std::string greet = "send 220 mx.test ready\\r\\n\nrecv\nsend 250 mx.test\\r\\n\n";
    const std::string oneMessage =
        "recv\nsend 250 ok\\r\\n\nrecv\nsend 250 ok\\r\\n\nrecv\nsend 354 go\\r\\n\ndata\nsend 250 queued\\r\\n\n";
    ScriptedSmtpServer server({greet + oneMessage + "recv\nsend 421 4.3.2 going down\\r\\n\nclose\n",
                               greet + oneMessage + "recv\nsend 221 bye\\r\\n\n"});
    Held<ClsDureVoz> m = manager(server.port(), false);
    m->put_SmtpPipelining(false);
    Held<ClsEmail> e = email("Retry");
    e->ClearCC();
    e->ClearBcc();
    ASSERT_TRUE(m->SendEmail(*e, nullptr)) << lastError(*m);
    EXPECT_EQ(lastError(*m).find("Reconnecting"), std::string::npos);
    ASSERT_TRUE(m->SendEmail(*e, nullptr)) << lastError(*m);
    const std::string log = lastError(*m);
    const size_t at = log.find("Reconnecting to the SMTP server and retrying...");
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(log.find("Reconnecting", at + 1), std::string::npos) << "exactly one reconnect";
    EXPECT_NE(server.message(1).find("Subject: Retry"), std::string::npos);
    EXPECT_NE(server.message(2).find("Subject: Retry"), std::string::npos);
    EXPECT_TRUE(m->CloseSmtpConnection(nullptr));
    EXPECT_TRUE(server.waitDone(2));
}

TEST(DureVozPeers, EximListsDsnAndRefusals) {
    EximServer exim;
    Held<ClsDureVoz> m = manager(exim.port(), true);
    EXPECT_TRUE(m->IsSmtpDsnCapable(nullptr));

    Held<ClsEmail> e = email("Verify");
    Xs refused("refused@y.test");
    e->AddMultipleTo(refused);
    Held<ClsStringArray> bad(ClsStringArray::createNewCls());
    m->VerifyRecips(*e, *bad, nullptr);
    ASSERT_EQ(bad->get_Count(), 1) << lastError(*m);
    EXPECT_STREQ(bad->getStringUtf8(0), "refused@y.test");

    Held<ClsStringArray> list(ClsStringArray::createNewCls());
    for (int i = 0; i < 250; ++i) list->appendUtf8(("u" + std::to_string(i) + "@list.test").c_str());
    Held<ClsEmail> dl(ClsEmail::createNewCls());
    Xs from("ann@x.test"), subject("List"), body("to the list"), plain("text/plain");
    dl->put_From(from);
    dl->put_Subject(subject);
    dl->SetTextBody(body, plain);
    m->put_AllOrNone(true);
    m->put_SendIndividual(false);
    ASSERT_TRUE(m->SendToDistributionList(*dl, *list, nullptr)) << lastError(*m);
    EXPECT_TRUE(m->get_AllOrNone());
    EXPECT_EQ(dl->get_NumBcc(), 50);
    EXPECT_EQ(dl->get_NumTo(), 0);
    m->put_SendIndividual(true);
    ASSERT_TRUE(m->SendToDistributionList(*dl, *list, nullptr)) << lastError(*m);
    Held<ClsStringArray> sent(m->GetSentToEmailAddrs());
    EXPECT_EQ(sent->get_Count(), 250);

    // A message whose one recipient is refused does not stop the others.
    Held<ClsStringArray> mixed(ClsStringArray::createNewCls());
    mixed->appendUtf8("first@list.test");
    mixed->appendUtf8("refused@list.test");
    mixed->appendUtf8("last@list.test");
    ASSERT_TRUE(m->SendToDistributionList(*dl, *mixed, nullptr)) << lastError(*m);
    Held<ClsStringArray> mixedBad(m->GetBadEmailAddrs()), mixedSent(m->GetSentToEmailAddrs());
    EXPECT_EQ(mixedBad->get_Count(), 1);
    EXPECT_EQ(mixedSent->get_Count(), 2);
    TempDir d;
    d.write("list.txt", "x1@list.test\nrefused@list.test\n x1@list.test \nx2@list.test\n");
    Xs sender("ann@x.test"), path(d.file("list.txt")), raw("From: ann@x.test\r\nSubject: raw list\r\n\r\nhi\r\n");
    m->put_AllOrNone(false);
    EXPECT_TRUE(m->SendMimeToList(sender, path, raw, nullptr)) << lastError(*m);
    Held<ClsStringArray> refusedList(m->GetBadEmailAddrs());
    ASSERT_EQ(refusedList->get_Count(), 1);
    EXPECT_STREQ(refusedList->getStringUtf8(0), "refused@list.test");
    ASSERT_TRUE(m->CloseSmtpConnection(nullptr));

    // Each accepted message is one "<=" line in exim's log with its
    // recipient count in the "=>"-free queue-only mode: 3 batches, then 250.
    const std::string log = exim.mainLog();
    int arrivals = 0;
    for (size_t at = 0; (at = log.find(" <= ann@x.test", at)) != std::string::npos; ++at) ++arrivals;
    EXPECT_EQ(arrivals, 3 + 250 + 2 + 1) << log.substr(0, 2000);
    const std::string spool = exim.spoolHeaders();
    int batchOf100 = 0;
    for (size_t at = 0; (at = spool.find("\n100\n", at)) != std::string::npos; ++at) ++batchOf100;
    EXPECT_EQ(batchOf100, 2);
}

// A real MTA delivering into a maildir: what it stored, read by python's
// email package, is the email (Bcc only in the envelope).
TEST(DureVozPeers, EximDeliversTheEmailToAMaildir) {
    EximServer exim(true);
    Held<ClsDureVoz> m = manager(exim.port(), true);
    Held<ClsEmail> e = email("Delivered");
    ASSERT_TRUE(m->SendEmail(*e, nullptr)) << lastError(*m);
    const std::vector<std::string> boxes = exim.delivered(3);
    ASSERT_EQ(boxes.size(), 3u) << exim.mainLog();
    for (const std::string& stored : boxes)
        EXPECT_EQ(parsedByPython(stored),
                  "Subject: Delivered\nFrom: Ann Sender <ann@x.test>\nTo: Bob <bob@y.test>\nCc: carol@y.test\n"
                  "Bcc: None\nzod: []\nmsgid: True\nHello.\n.dotted line\nEnd.\n");
    EXPECT_NE(exim.mainLog().find("dave@z.test"), std::string::npos);
}

TEST(DureVozMx, PreferenceOrderAndNoMx) {
    DnsmasqServer dns;
    ASSERT_TRUE(dns.answering());
    Held<ClsDureVoz> m(ClsDureVoz::createNewCls());
    Xs addr("someone@lvtest.example");
    XString host;
    ASSERT_TRUE(m->MxLookup(addr, host)) << lastError(*m);
    EXPECT_EQ(S(host).substr(0, 4), "mx10");
    Held<ClsStringArray> all(m->MxLookupAll(addr));
    ASSERT_TRUE(all);
    ASSERT_EQ(all->get_Count(), 3);
    EXPECT_STREQ(all->getStringUtf8(2), "mx20.lvtest.example");
    Xs nomx("x@nomx.lvtest.example");
    EXPECT_TRUE(m->MxLookup(nomx, host));
    EXPECT_EQ(S(host), "");
}

// The engine against scripted servers that misbehave: each misbehaviour
// gets its fail reason, the connection is given up where it must be, and
// nothing secret or unchecked goes out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MailPeers.h"
#include "mail/SmtpConnImpl.h"
#include "mail/SmtpSend.h"
#include "tls/SChannelLumvek.h"

using mailtest::Pki;
using mailtest::ScriptedSmtpServer;

namespace {

// A single-backslash \r\n reaches the server as script text, while a real newline separates one
// script step from the next. The greeting carries no newline of its own, so each script that goes
// on from it adds "\n" first.
const char* kGreeting = "send 220 mx.test ESMTP\\r\\n";

// The constructor does the process-wide preparation: the TLS factory is registered and the test CA
// trusted. Both have to be in place before the first handshake.
struct Setup {
    Setup() {
        SChannelLumvek::registerFactory();
        Pki::get().trustCa();
    }
};

// The static Setup runs on the first call only, so a test has to come through here before it
// connects. The 20 second read timeout bounds the wait on a server whose script goes quiet.
void configure(SmtpConnImpl& smtp, int port) {
    static Setup once;
    smtp.m_smtpHost.setString("localhost");
    smtp.m_smtpPort = port;
    smtp.m_readTimeoutMs = 20000;
    smtp.m_heloHostname.setString("client.test");
}

// The user name is written straight to its field, but the password goes through setSmtpPasswordX,
// which also takes the log.
void setLogin(SmtpConnImpl& smtp, const char* user, const char* password, lvtest::RecordingLog& log) {
    smtp.m_smtpUsername.setFromUtf8(user);
    XString pw;
    pw.setFromUtf8(password);
    smtp.setSmtpPasswordX(pw, log);
}

// Everything but the sender is appended, so the job must be fresh: filling the same one twice
// would leave both recipient lists and both messages in it.
void fillJob(SmtpSend& job, const char* from, std::vector<const char*> to, const std::string& mime) {
    job.m_mailFrom.setString(from);
    for (const char* r : to) job.m_recipients.appendString(r);
    job.m_mimeData.append(mime.data(), unsigned(mime.size()));
}

}  // namespace

// Each server here fails the client before login. A case passes when the connect returns false
// with the expected reason, the socket is gone, and the STARTTLS and PLAIN flags are clear again.
TEST(SmtpHostile, ConnectFailures) {
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    // A script alternates recv, which takes a client command, with send. In the injection case one
    // send carries the 220 and a forged EHLO reply ahead of the tls step. If those buffered bytes
    // outlived the handshake, they would be read as the answer to the EHLO sent inside TLS, so the
    // engine has to fail with StartTlsFailed instead.
    const struct {
        const char* what;
        std::vector<std::string> scripts;
        const char* reason;
        const char* logged;
    } cases[] = {
        {"an unrecognised EHLO reply line",
         {std::string(kGreeting) + "\nrecv\nsend 250x\\r\\n\nrecv\nrecv"},
         "ConnectionLost",
         "Unrecognized response from SMTP server"},
        {"a drop after the greeting", {std::string(kGreeting) + "\nclose"}, "ConnectionLost", ""},
        {"421 greeting, twice",
         {"send 421 busy\\r\\n\nrecv"},
         "GreetingError",
         "Failed to get initial SMTP response again."},
        {"an endless reply line",
         {std::string(kGreeting) + "\nrecv\nsend 250-" + std::string(70000, 'x') + "\nrecv"},
         "ConnectionLost",
         "longer than the limit"},
        {"454 to an offered STARTTLS",
         {std::string(kGreeting) +
          "\nrecv\nsend 250-mx.test\\r\\n250-STARTTLS\\r\\n250 AUTH PLAIN\\r\\n\nrecv\nsend 454 "
          "TLS not available\\r\\n\nrecv\nrecv"},
         "StartTlsFailed",
         "Non-success STARTTLS response."},
        {"plaintext injected behind the go-ahead",
         {std::string(kGreeting) +
          "\nrecv\nsend 250-mx.test\\r\\n250-STARTTLS\\r\\n250 AUTH PLAIN\\r\\n\nrecv\nsend 220 Ready to start "
          "TLS\\r\\n250-mx.test\\r\\n250 AUTH PLAIN\\r\\n\ntls\nrecv\nrecv"},
         "StartTlsFailed",
         "Failed to establish TLS connection."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSmtpServer server(c.scripts);
        SmtpConnImpl smtp;
        configure(smtp, server.port());
        lvtest::RecordingLog log;
        // A login is set although no case gets as far as using it. Two of the scripts offer AUTH
        // PLAIN in clear text, and without credentials to send, the final check for AUTH would
        // prove nothing.
        setLogin(smtp, "user", "s3cret-pass", log);
        _clsTls tls;
        SocketParams sp(nullptr);
        EXPECT_FALSE(smtp.smtpConnectAndAuthenticate(false, tls, sp, log)) << log.all();
        EXPECT_STREQ(smtp.m_failReason.getString(), c.reason) << log.all();
        // The first character decides: a case that names no log text skips this check and relies
        // on the fail reason alone.
        if (*c.logged) EXPECT_TRUE(log.hasError(c.logged)) << log.all();
        EXPECT_EQ(smtp.socket(), nullptr);
        // What the server announced before failing answers no later question.
        EXPECT_FALSE(smtp.m_hasStartTls || smtp.m_authPlain);
        smtp.closeSmtpSocket();
        server.waitDone(1);
        // Nothing of the login ever reached the wire.
        EXPECT_EQ(server.received().find("AUTH"), std::string::npos) << server.received();
    }
}

// These cases connect cleanly and fail during MAIL, RCPT or DATA. They use smtpConnect without a
// login, since the scripted EHLO replies offer no AUTH.
TEST(SmtpHostile, TransactionFailures) {
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    // Both prefixes end with a newline, so a case continues directly with its next step. The
    // PIPELINING line lets the engine send several commands before reading a reply; with the plain
    // form the scripts take one recv per command.
    const std::string ehloPipelining = std::string(kGreeting) + "\nrecv\nsend 250-mx.test\\r\\n250 PIPELINING\\r\\n\n";
    const std::string ehloPlain = std::string(kGreeting) + "\nrecv\nsend 250 mx.test\\r\\n\n";
    // The column retry is the expected m_retryOnNewConnection: true for the temporary 451 and 421
    // replies, false where a 354 comes at the wrong point. With open false the socket must be gone
    // after the send; with open true the socket is not checked.
    const struct {
        const char* what;
        std::string script;
        const char* reason;
        bool retry;
        bool open;
    } cases[] = {
        // MAIL, RCPT and DATA arrive together; the reply to MAIL is 354.
        {"an early 354 under pipelining", ehloPipelining + "recv\nrecv\nrecv\nsend 354 go\\r\\n\nrecv", "FromFailure",
         false, false},
        {"451 to MAIL", ehloPlain + "recv\nsend 451 try later\\r\\n\nrecv\nsend 250 reset\\r\\n\nrecv", "FromFailure",
         true, true},
        {"354 as the final reply",
         ehloPlain +
             "recv\nsend 250 ok\\r\\n\nrecv\nsend 250 ok\\r\\n\nrecv\nsend 354 go\\r\\n\ndata\nsend 354 again\\r\\n\nrecv",
         "DataFailure", false, false},
        {"421 to DATA", ehloPlain + "recv\nsend 250 ok\\r\\n\nrecv\nsend 250 ok\\r\\n\nrecv\nsend 421 bye\\r\\n\nrecv",
         "DataFailure", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSmtpServer server({c.script});
        SmtpConnImpl smtp;
        configure(smtp, server.port());
        lvtest::RecordingLog log;
        _clsTls tls;
        SocketParams sp(nullptr);
        // A failure here ends the test at once, because the transaction checks mean nothing
        // without a connection.
        ASSERT_TRUE(smtp.smtpConnect(tls, sp, log)) << log.all();
        SmtpSend job;
        fillJob(job, "a@x.test", {"b@y.test"}, "Subject: t\r\n\r\nbody\r\n");
        EXPECT_FALSE(smtp.sendSmtpEmail(job, sp, log)) << log.all();
        EXPECT_STREQ(smtp.m_failReason.getString(), c.reason) << log.all();
        EXPECT_EQ(job.m_retryOnNewConnection, c.retry);
        if (!c.open) EXPECT_EQ(smtp.socket(), nullptr);
        // The 451 case can still hold an open connection while its script waits in a last recv.
        // Closing the client side ends that wait, and only after waitDone is the transcript read.
        smtp.closeSmtpSocket();
        server.waitDone(1);
        // In the case with 354 as the final reply the message does go out, in the data step. That
        // step shows in received() as a size line, like the "DATA 37" checked further down, and
        // the content is read through message(). So "body" found here would mean message text sent
        // where commands belong.
        EXPECT_EQ(server.received().find("body"), std::string::npos) << server.received();
    }
}

// 334 is an XOAUTH2 error challenge (RFC 7628): answered by an empty line,
// then the final reply is read.
TEST(SmtpHostile, Xoauth2ErrorChallenge) {
    // After EHLO the script expects three client lines: the AUTH line, the empty answer to the
    // 334, and whatever follows the 535. An engine that took 334 for the final reply would never
    // reach the 535.
    ScriptedSmtpServer server({std::string(kGreeting) +
                               "\nrecv\nsend 250-mx.test\\r\\n250 AUTH XOAUTH2 PLAIN\\r\\n\nrecv\nsend 334 "
                               "eyJzdGF0dXMiOiI0MDEifQ==\\r\\n\nrecv\nsend 535 5.7.8 no\\r\\n\nrecv"});
    SmtpConnImpl smtp;
    configure(smtp, server.port());
    lvtest::RecordingLog log;
    smtp.m_smtpUsername.setFromUtf8("user@x.test");
    // Only a token is set, no password and no method, so the engine has to choose XOAUTH2 from the
    // two mechanisms offered.
    smtp.m_oauth2AccessToken.setFromUtf8("ya29.token-value");
    _clsTls tls;
    SocketParams sp(nullptr);
    EXPECT_FALSE(smtp.smtpConnectAndAuthenticate(false, tls, sp, log)) << log.all();
    EXPECT_STREQ(smtp.m_failReason.getString(), "AuthFailure");
    // The status kept is that of the last reply, 535, and not the 334 that came before it.
    EXPECT_EQ(smtp.m_lastSmtpStatus, 535);
    smtp.closeSmtpSocket();
    server.waitDone(1);
    const std::string got = server.received();
    EXPECT_NE(got.find("AUTH XOAUTH2 "), std::string::npos) << got;
    // The AUTH line ends in CRLF and the empty answer is a CRLF alone, which makes two in a row in
    // the transcript.
    EXPECT_NE(got.find("\r\n\r\n"), std::string::npos) << got;
    // The token went out only inside the AUTH line, never in the logs.
    const std::string session = smtp.getSessionLog().getString();
    EXPECT_EQ(session.find("ya29"), std::string::npos) << session;
    // The placeholder shows that the AUTH line was logged with its credentials masked, rather than
    // left out of the log.
    EXPECT_NE(session.find("{PasswordOrCredentials}\n"), std::string::npos) << session;
    EXPECT_EQ(log.all().find("ya29"), std::string::npos);
}

// A message that begins with "." and has "." lines inside goes out
// dot-stuffed on every such line; an address that could carry a second
// command is refused before anything is sent.
TEST(SmtpHostile, DotStuffingAndAddressInjection) {
    // The script has steps for exactly one transaction: EHLO, MAIL, RCPT, DATA, the message and
    // QUIT. If a refused job sent even one command, it would use up a recv and put the good
    // message out of step with its replies.
    const std::string script =
        std::string(kGreeting) +
        "\nrecv\nsend 250 mx.test\\r\\n\nrecv\nsend 250 ok\\r\\n\nrecv\nsend 250 ok\\r\\n\nrecv\nsend "
        "354 go\\r\\n\ndata\nsend 250 queued\\r\\n\nrecv\nsend 221 bye\\r\\n";
    ScriptedSmtpServer server({script});
    SmtpConnImpl smtp;
    configure(smtp, server.port());
    lvtest::RecordingLog log;
    _clsTls tls;
    SocketParams sp(nullptr);
    ASSERT_TRUE(smtp.smtpConnect(tls, sp, log)) << log.all();

    // The first sender tries to add a whole RCPT command after a line break, the second case
    // closes the angle bracket early to slip in a parameter, and the third adds a DATA line.
    const struct {
        const char* from;
        const char* to;
        const char* reason;
    } hostile[] = {
        {"a@x.test\r\nRCPT TO:<evil@z.test>", "b@y.test", "FromFailure"},
        {"a@x.test", "b@y.test> NOTIFY=NEVER", "SomeBadRecipients"},
        {"a@x.test", "b@y.test\r\nDATA", "SomeBadRecipients"},
    };
    // All three refused jobs run on the one open connection, which must stay usable for the valid
    // message after them.
    for (const auto& h : hostile) {
        SmtpSend job;
        fillJob(job, h.from, {h.to}, "x\r\n");
        EXPECT_FALSE(smtp.sendSmtpEmail(job, sp, log));
        EXPECT_STREQ(smtp.m_failReason.getString(), h.reason);
    }
    SmtpSend job;
    // The recipient comes with angle brackets and the text ends without a line break. The engine
    // has to strip the first and supply the second.
    fillJob(job, "a@x.test", {"<b@y.test>"}, ".first\r\nmiddle\r\n.\r\n..two\r\nend");
    EXPECT_TRUE(smtp.sendSmtpEmail(job, sp, log)) << log.all();
    // The brackets are removed in the job's own list, so the RCPT line can add its own pair
    // without doubling them.
    EXPECT_STREQ(job.m_recipients.strAt(0), "b@y.test");
    smtp.smtpQuit(log, nullptr);
    smtp.closeSmtpSocket();
    server.waitDone(1);
    const std::string got = server.received();
    EXPECT_EQ(got.find("evil"), std::string::npos) << got;
    // The message is 29 bytes. Three lines start with a period and gain one byte each, giving 32;
    // the missing CRLF makes 34 and the closing ".\r\n" makes 37.
    EXPECT_NE(got.find("DATA 37\n"), std::string::npos) << got;
    EXPECT_EQ(got.find("NOTIFY"), std::string::npos) << got;
    EXPECT_NE(got.find("RCPT TO:<b@y.test>\r\n"), std::string::npos) << got;
    EXPECT_EQ(server.message(1), "..first\r\nmiddle\r\n..\r\n...two\r\nend\r\n.\r\n");
}

// The NTLM exchange on the wire: AUTH NTLM, the TYPE1 message, the
// server's TYPE2 challenge, and a TYPE3 answer kept out of the session log.
TEST(SmtpHostile, NtlmExchange) {
    // Four client lines are expected: EHLO, AUTH NTLM, TYPE1 and TYPE3. The 334 without text only
    // asks for TYPE1, and the second 334 carries the challenge that TYPE3 answers.
    ScriptedSmtpServer server(
        {std::string(kGreeting) +
         "\nrecv\nsend 250-mx.test\\r\\n250 AUTH NTLM\\r\\n\nrecv\nsend 334 \\r\\n\nrecv\nsend 334 "
         "TlRMTVNTUAACAAAAAAAAADgAAAAFgoAAASNFZ4mrze8AAAAAAAAAAAQABAA4AAAABgGxHQAAAA8AAAAA\\r\\n\n"
         "recv\nsend 235 2.7.0 ok\\r\\n\nrecv"});
    SmtpConnImpl smtp;
    configure(smtp, server.port());
    lvtest::RecordingLog log;
    setLogin(smtp, "user", "s3cret-pass", log);
    smtp.m_smtpLoginDomain.setFromUtf8("DOM");
    _clsTls tls;
    SocketParams sp(nullptr);
    EXPECT_TRUE(smtp.smtpConnectAndAuthenticate(false, tls, sp, log)) << log.all();
    EXPECT_TRUE(smtp.m_authenticated);
    const std::string session = smtp.getSessionLog().getString();
    smtp.closeSmtpSocket();
    server.waitDone(1);
    const std::string got = server.received();
    // The match spans the line break, so TYPE1 must be the very next line after AUTH NTLM and not
    // an argument on the same line.
    EXPECT_NE(got.find("AUTH NTLM\r\nTlRMTVNTUAAB"), std::string::npos) << got;
    EXPECT_NE(got.find("\r\nTlRMTVNTUAAD"), std::string::npos) << got;
    // TYPE1 may be logged as sent, while TYPE3, which is computed from the password, must not
    // appear. Checking both shows that the masking applies to the answer and not to the whole
    // exchange.
    EXPECT_NE(session.find("TlRMTVNTUAAB"), std::string::npos) << session;
    EXPECT_EQ(session.find("TlRMTVNTUAAD"), std::string::npos) << session;
}

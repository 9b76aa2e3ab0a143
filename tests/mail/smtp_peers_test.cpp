// The engine against real servers started on loopback: the aiosmtpd sink
// (STARTTLS, TLS from the first byte, AUTH PLAIN and LOGIN), which stores
// each message exactly as it arrived, and exim (PIPELINING, DSN, CRAM-MD5),
// whose spool and log show what it accepted and refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MailPeers.h"
#include "mail/SmtpConnImpl.h"
#include "mail/SmtpSend.h"
#include "net/Socket2.h"
#include "tls/SChannelLumvek.h"

using mailtest::AiosmtpdSink;
using mailtest::EximServer;
using mailtest::Pki;

namespace {

// The constructor registers the TLS factory and trusts the test CA, which signs for the servers
// used here. Without that trust the handshakes would not verify.
struct Setup {
    Setup() {
        SChannelLumvek::registerFactory();
        Pki::get().trustCa();
    }
};

// Every test comes through here before connecting, because the static Setup inside runs on the
// first call. The host is "localhost" by name, and the EHLO name is fixed so that it does not
// depend on the machine.
void configure(SmtpConnImpl& smtp, int port, const char* user, const char* password, lvtest::RecordingLog& log) {
    static Setup once;
    smtp.m_smtpHost.setString("localhost");
    smtp.m_smtpPort = port;
    smtp.m_readTimeoutMs = 30000;
    smtp.m_heloHostname.setString("client.test");
    smtp.m_smtpUsername.setFromUtf8(user);
    XString pw;
    pw.setFromUtf8(password);
    smtp.setSmtpPasswordX(pw, log);
}

// Lines of every length around the 998-octet limit, periods at the start
// of lines, 8-bit bytes and a bare LF: what arrives must be these bytes.
std::string testMessage() {
    // The loop adds 40 lines of 0, 25, 50 and so on up to 975 characters, so its first line is
    // empty. The letter changes with the line, which makes a lost or swapped line easy to spot.
    // The text ends in CRLF, so nothing has to be added before the final period and the stored
    // message can equal it exactly.
    std::string m = "From: a@x.test\r\nTo: b@y.test\r\nSubject: bytes\r\n\r\n.leading period\r\n";
    for (int i = 0; i < 40; ++i) m += std::string(i * 25, char('a' + i % 26)) + "\r\n";
    m += ".\r\n..\r\nmid.dle\r\n\xc3\xa9t\xc3\xa9\r\nbare\nlf\r\nlast line\r\n";
    return m;
}

}  // namespace

// Each case logs in over a different route and then sends the same message twice on one
// connection. The sink has to hold both copies unchanged, and neither log may show the password.
TEST(SmtpPeers, SinkReceivesEachMessageByteForByte) {
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    // With no method named the engine chooses from what the server offers; the other two cases
    // force one. implicitTls has to be set alike on the sink and on the engine, or one side would
    // wait for a greeting while the other waits for a handshake.
    const struct {
        const char* what;
        bool implicitTls;
        const char* method;
    } cases[] = {
        {"STARTTLS offered, LOGIN chosen", false, ""},
        {"STARTTLS offered, PLAIN forced", false, "PLAIN"},
        {"TLS from the first byte, LOGIN", true, "LOGIN"},
    };
    const std::string mime = testMessage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sink for each case starts with no stored messages, so message(1) and message(2)
        // are the two sent below.
        AiosmtpdSink sink(c.implicitTls);
        SmtpConnImpl smtp;
        lvtest::RecordingLog log;
        configure(smtp, sink.port(), "smtpuser", "smtppass", log);
        smtp.m_smtpSsl = c.implicitTls;
        smtp.m_smtpAuthMethod.setFromUtf8(c.method);
        _clsTls tls;
        SocketParams sp(nullptr);
        ASSERT_TRUE(smtp.smtpConnectAndAuthenticate(false, tls, sp, log)) << log.all();
        // A fatal check, since the next line dereferences the socket.
        ASSERT_NE(smtp.socket(), nullptr);
        EXPECT_TRUE(smtp.socket()->isTls());
        for (int n = 1; n <= 2; ++n) {
            // The second message reuses the open, authenticated connection.
            ASSERT_TRUE(smtp.smtpConnect(tls, sp, log)) << log.all();
            // A new job for each message keeps recipients and data from piling up, as both are
            // appended.
            SmtpSend job;
            job.m_mailFrom.setString("a@x.test");
            job.m_recipients.appendString("b@y.test");
            job.m_recipients.appendString("c@y.test");
            job.m_mimeData.append(mime.data(), unsigned(mime.size()));
            ASSERT_TRUE(smtp.sendSmtpEmail(job, sp, log)) << log.all();
            EXPECT_EQ(job.m_numAccepted, 2);
            EXPECT_EQ(sink.message(n), mime);
            // The envelope form is the sender on the first line, then the recipients in the order
            // they were given.
            EXPECT_EQ(sink.envelope(n), "a@x.test\nb@y.test\nc@y.test\n");
        }
        const std::string session = smtp.getSessionLog().getString();
        EXPECT_EQ(session.find("smtppass"), std::string::npos);
        // LOGIN sends the password encoded on its own, so this is how it would look if it leaked
        // from there. The trailing padding character is left off the search text.
        EXPECT_EQ(session.find("c210cHBhc3M"), std::string::npos);  // base64 of the password
        EXPECT_NE(session.find("{PasswordOrCredentials}"), std::string::npos) << session;
        // In place of the message text the session log holds a byte count in braces, here three
        // more than the size of the message.
        EXPECT_NE(session.find("{" + std::to_string(mime.size() + 3) + " bytes}"), std::string::npos) << session;
        EXPECT_EQ(log.all().find("smtppass"), std::string::npos);
        smtp.smtpQuit(log, nullptr);
    }
}

// A refused login is not a lost connection: the call fails with the server's 535, yet the socket
// stays open and still on TLS.
TEST(SmtpPeers, SinkRefusesAWrongPassword) {
    AiosmtpdSink sink(false);
    SmtpConnImpl smtp;
    lvtest::RecordingLog log;
    configure(smtp, sink.port(), "smtpuser", "wrong", log);
    _clsTls tls;
    SocketParams sp(nullptr);
    EXPECT_FALSE(smtp.smtpConnectAndAuthenticate(false, tls, sp, log));
    EXPECT_STREQ(smtp.m_failReason.getString(), "AuthFailure");
    EXPECT_EQ(smtp.m_lastSmtpStatus, 535);
    // The pointer is tested first, so a dropped connection fails the check instead of crashing the
    // test.
    EXPECT_TRUE(smtp.socket() && smtp.socket()->isTls());
}

// The same message sent by us, by swaks and by curl over STARTTLS with
// AUTH PLAIN arrives as the same bytes with the same envelope: the two
// reference clients stuff and end DATA as we do.
TEST(SmtpPeers, SameBytesArriveAsFromSwaksAndCurl) {
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    // The text starts two lines with a period, adds 30 lines of 0 to 87 characters and ends in
    // CRLF. Differences in stuffing or in how DATA is closed would therefore show in the stored
    // bytes.
    std::string mime = "From: a@x.test\r\nTo: b@y.test\r\nSubject: reference\r\n\r\n.leading period\r\n..\r\n";
    for (int i = 0; i < 30; ++i) mime += std::string(size_t(i) * 3, char('a' + i % 26)) + "\r\n";
    mime += "mid.dle\r\n\xc3\xa9t\xc3\xa9\r\nlast line\r\n";
    AiosmtpdSink sink(false);
    TempDir dir;
    ASSERT_TRUE(dir.write("msg.eml", mime));
    // swaks ends the data with a line break of its own.
    ASSERT_TRUE(dir.write("swaks.eml", mime.substr(0, mime.size() - 2)));

    // The engine sends first and the tools follow one after the other, an order that the numbering
    // in the final loop depends on.
    SmtpConnImpl smtp;
    lvtest::RecordingLog log;
    configure(smtp, sink.port(), "smtpuser", "smtppass", log);
    smtp.m_smtpAuthMethod.setFromUtf8("PLAIN");
    _clsTls tls;
    SocketParams sp(nullptr);
    ASSERT_TRUE(smtp.smtpConnectAndAuthenticate(false, tls, sp, log)) << log.all();
    SmtpSend job;
    job.m_mailFrom.setString("a@x.test");
    job.m_recipients.appendString("b@y.test");
    job.m_mimeData.append(mime.data(), unsigned(mime.size()));
    ASSERT_TRUE(smtp.sendSmtpEmail(job, sp, log)) << log.all();
    smtp.smtpQuit(log, nullptr);

    const std::string port = std::to_string(sink.port());
    // Standard error is merged into the output, so a failed run shows the tool's own explanation
    // in the assertion message.
    const ToolResult swaks =
        runTool("swaks -s 127.0.0.1 -p " + port + " --tls -a PLAIN -au smtpuser -ap smtppass -f a@x.test" +
                " -t b@y.test --data @" + dir.file("swaks.eml") + " 2>&1");
    ASSERT_EQ(swaks.status, 0) << swaks.out;
    // The option --ssl-reqd makes curl fail rather than go on without TLS, and --cacert gives it
    // the test CA to verify the certificate against. The URL uses localhost, the same name the
    // engine connects to.
    const ToolResult curl =
        runTool("curl -sS --ssl-reqd --cacert " + Pki::get().file("ca.pem") + " --url smtp://localhost:" + port +
                " --mail-from a@x.test --mail-rcpt b@y.test --user smtpuser:smtppass --upload-file " +
                dir.file("msg.eml") + " 2>&1");
    ASSERT_EQ(curl.status, 0) << curl.out;
    // Sink messages count from 1 in order of arrival: ours, swaks, curl. All three must match the
    // full text, including the swaks one, whose input file was two bytes shorter.
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n == 1 ? "ours" : n == 2 ? "swaks" : "curl");
        EXPECT_EQ(sink.message(n), mime);
        EXPECT_EQ(sink.envelope(n), "a@x.test\nb@y.test\n");
    }
}

// Two recipients, the second refused, pipelined or not, with AllOrNone off
// and on; and DSN parameters on MAIL and RCPT.
TEST(SmtpPeers, EximEnvelopePipeliningAndDsn) {
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    // One server serves all four cases, so its spool and log add up over the loop and are read
    // once at the end.
    EximServer exim;
    // Each case has one good and one refused recipient. With allOrNone off the message still goes
    // to the good one and counts as a success; with it on, the single refusal stops the message.
    const struct {
        const char* what;
        bool pipelining;
        bool allOrNone;
        bool sent;
        const char* reason;
    } cases[] = {
        {"one at a time", false, false, true, "Success"},
        {"one at a time, all or none", false, true, false, "SomeBadRecipients"},
        {"pipelined", true, false, true, "Success"},
        {"pipelined, all or none", true, true, false, "SomeBadRecipients"},
    };
    int queued = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SmtpConnImpl smtp;
        lvtest::RecordingLog log;
        configure(smtp, exim.port(), "smtpuser", "smtppass", log);
        smtp.m_smtpAuthMethod.setFromUtf8("CRAM-MD5");
        smtp.m_allOrNone = c.allOrNone;
        XString notify, envid, ret;
        notify.setFromUtf8("SUCCESS,FAILURE");
        // The envelope id comes from the case's position in the table, ENV-0 to ENV-3, which ties
        // a spool entry to its case. The subtraction needs c to be a reference into the array; a
        // copy would give a meaningless index.
        envid.setFromUtf8(("ENV-" + std::to_string(&c - cases)).c_str());
        ret.setFromUtf8("HDRS");
        smtp.setDsnParams(notify, envid, ret);
        _clsTls tls;
        SocketParams sp(nullptr);
        ASSERT_TRUE(smtp.smtpConnectAndAuthenticate(false, tls, sp, log)) << log.all();
        // The capabilities must be known at this point, as the cases depend on them: PIPELINING
        // for the two pipelined ones and DSN for the parameters set above.
        EXPECT_TRUE(smtp.m_hasPipelining);
        EXPECT_TRUE(smtp.m_dsnSupported);
        EXPECT_TRUE(smtp.socket()->isTls());
        SmtpSend job;
        // The job can hold pipelining back although the server offers it, which is how both
        // command orders run against the same server.
        job.m_allowPipelining = c.pipelining;
        job.m_mailFrom.setString("a@x.test");
        job.m_recipients.appendString("good@y.test");
        job.m_recipients.appendString("refused@y.test");
        const std::string mime = "Subject: " + std::string(c.what) + "\r\n\r\nhello\r\n";
        job.m_mimeData.append(mime.data(), unsigned(mime.size()));
        // The send is called directly, so the test itself brackets it with initSuccess and
        // updateFinalError. The fail reason is compared only after both have run.
        smtp.initSuccess();
        const bool ok = smtp.sendSmtpEmail(job, sp, log);
        smtp.updateFinalError(ok);
        EXPECT_EQ(ok, c.sent) << log.all();
        EXPECT_STREQ(smtp.m_failReason.getString(), c.reason) << log.all();
        // Both lists are checked whether or not the message went out, so a caller can tell which
        // address was refused even when nothing was sent.
        EXPECT_STREQ(job.m_goodAddresses.strAt(0), "good@y.test");
        EXPECT_STREQ(job.m_badAddresses.strAt(0), "refused@y.test");
        if (c.sent) ++queued;
        smtp.smtpQuit(log, nullptr);
    }
    // Only cases 0 and 2 are sent, so their ids must be in the spool. ENV-1 and ENV-3 belong to
    // the all-or-none cases and must have left nothing behind.
    const std::string headers = exim.spoolHeaders();
    const std::string mainLog = exim.mainLog();
    EXPECT_NE(headers.find("-dsn_envid ENV-0"), std::string::npos) << headers;
    EXPECT_NE(headers.find("-dsn_envid ENV-2"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("ENV-1"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("ENV-3"), std::string::npos) << headers;
    EXPECT_NE(headers.find("-dsn_ret"), std::string::npos) << headers;
    size_t arrivals = 0;
    // Exim marks an arrival with "<=" before the sender. After a match the position moves on by
    // one, otherwise find would return the same place forever. The count has to equal queued,
    // which is 2 after the four cases.
    for (size_t at = 0; (at = mainLog.find(" <= a@x.test", at)) != std::string::npos; ++at) ++arrivals;
    EXPECT_EQ(arrivals, size_t(queued)) << mainLog;
    EXPECT_NE(mainLog.find("A=cram"), std::string::npos) << mainLog;
    EXPECT_NE(mainLog.find("rejected RCPT <refused@y.test>"), std::string::npos) << mainLog;
}

// This port expects the TLS handshake before any SMTP text, so m_smtpSsl has to be on before
// connecting. The log entry then confirms from the server's side that PLAIN was the login used.
TEST(SmtpPeers, EximTlsFromTheFirstByte) {
    EximServer exim;
    SmtpConnImpl smtp;
    lvtest::RecordingLog log;
    configure(smtp, exim.tlsPort(), "smtpuser", "smtppass", log);
    smtp.m_smtpSsl = true;
    smtp.m_smtpAuthMethod.setFromUtf8("PLAIN");
    _clsTls tls;
    SocketParams sp(nullptr);
    ASSERT_TRUE(smtp.smtpConnectAndAuthenticate(false, tls, sp, log)) << log.all();
    SmtpSend job;
    job.m_mailFrom.setString("a@x.test");
    job.m_recipients.appendString("good@y.test");
    const std::string mime = "Subject: smtps\r\n\r\nhello\r\n";
    job.m_mimeData.append(mime.data(), unsigned(mime.size()));
    EXPECT_TRUE(smtp.sendSmtpEmail(job, sp, log)) << log.all();
    smtp.smtpQuit(log, nullptr);
    EXPECT_NE(exim.mainLog().find("A=plain"), std::string::npos) << exim.mainLog();
}

// An open, authenticated connection is reused until a setting it was made
// with changes; with AutoSmtpRset the reuse starts with RSET.
TEST(SmtpPeers, ReuseUntilASettingChanges) {
    AiosmtpdSink sink(false);
    SmtpConnImpl smtp;
    lvtest::RecordingLog log;
    configure(smtp, sink.port(), "smtpuser", "smtppass", log);
    _clsTls tls;
    SocketParams sp(nullptr);
    ASSERT_TRUE(smtp.smtpConnectAndAuthenticate(false, tls, sp, log)) << log.all();
    // Held, so that a new connection object cannot take its address.
    Socket2Ref first(smtp.socket());
    first->incRefCount();
    smtp.m_autoSmtpRset = true;
    // Each later connect writes to a log of its own, so text found there must come from that call
    // and not from the first connection.
    lvtest::RecordingLog again;
    ASSERT_TRUE(smtp.smtpConnect(tls, sp, again)) << again.all();
    // The same socket object shows that the connection was reused, and the RSET in the log shows
    // that the reuse began by clearing any transaction state.
    EXPECT_EQ(smtp.socket(), first.get());
    EXPECT_NE(again.all().find("RSET"), std::string::npos) << again.all();
    EXPECT_NE(again.all().find("Using existing/open SMTP connection to send email."), std::string::npos);

    XString pw;
    pw.setFromUtf8("other");
    // Only the stored password changes here. The open connection is dropped by the next
    // smtpConnect, which notices the difference and logs it.
    smtp.setSmtpPasswordX(pw, log);
    lvtest::RecordingLog changed;
    ASSERT_TRUE(smtp.smtpConnect(tls, sp, changed)) << changed.all();
    EXPECT_NE(changed.all().find("SMTP password changed."), std::string::npos) << changed.all();
    // smtpConnect opens a connection but does not log in, so the flag from the earlier login must
    // not carry over to the new socket.
    EXPECT_FALSE(smtp.m_authenticated);
    // The new connection made its own TLS and EHLO.
    EXPECT_TRUE(smtp.socket() && smtp.socket()->isTls());
    EXPECT_TRUE(smtp.m_authLogin);
    EXPECT_NE(smtp.socket(), first.get());
}

// The engine against scripted servers that misbehave or check the exact
// bytes on the wire: STARTTLS refused or followed by injected bytes, logins
// judged by their tagged reply, literals the engine sends and receives, a
// line that never ends, an abort in the middle of a response.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../mail/MailPeers.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/XString.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapResultSet.h"
#include "imap/_lvImap.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "tls/SChannelLumvek.h"
#include "tls/_clsTls.h"

using mailtest::Pki;
using mailtest::ScriptedSmtpServer;

namespace {

// One engine with its own TLS settings and log, good for one connection. The tests make a new one
// for each scripted connection, so tags start over: the first command after connect goes out as
// aaab and the next as aaac, which is why the scripts can spell the tags out.
struct Client {
    Client() {
        // The initializer of a local static runs once per process, so the TLS factory and the test
        // CA are set up by whichever test first builds a Client, and later ones skip it.
        static bool once = [] {
            SChannelLumvek::registerFactory();
            Pki::get().trustCa();
            return true;
        }();
        (void)once;
        imap.put_ReadTimeout(10);
        // Tests read the session log back to prove that passwords and the NTLM Type 3 message do
        // not appear in it, so it has to be on before anything is sent.
        imap.setKeepSessionLog(true);
    }
    // Options such as setStartTls and the line limit must be set before this call, because the
    // greeting is read and STARTTLS negotiated inside connectToImapServer. The greeting text
    // itself is dropped; tests judge by the result and the log.
    bool connect(int port) {
        StringBuffer greeting;
        return imap.connectToImapServer(StringBuffer("localhost"), port, greeting, tls, sp, log);
    }
    _lvImap imap;
    _clsTls tls;
    lvtest::RecordingLog log;
    // Has no progress monitor, so calls made with it report no events. The abort test builds its
    // own SocketParams around a monitor instead.
    SocketParams sp{nullptr};
};

std::string joined(const ImapResultSet& rs) {
    StringBuffer s;
    rs.toStringBuffer(s);
    return s.getString();
}

// Asks for an abort once the given number of events of one name (response
// lines, or commands sent) were reported.
class AbortAfter : public ProgressEvent {
public:
    // The log must be the same one that is passed to the engine call, since the abort request is a
    // flag inside it, and it must outlive this object, which keeps only a reference.
    AbortAfter(LogBase& log, int n, const char* event = "ImapCmdResp") : m_log(log), m_left(n), m_event(event) {}
    void pevProgressInfo(const char* name, const char*) override {
        // The name is compared first, so other events do not use up the count. With n = 5 the
        // fifth matching event brings m_left to 0 and sets the flag; later ones take it below zero
        // and do not set it again.
        if (m_event == name && --m_left == 0) m_log.m_abortCurrent = true;
    }

private:
    LogBase& m_log;
    int m_left;
    std::string m_event;
};

// Scripts have two kinds of line break. A real newline separates script steps such as send, recv
// and tls, while the escaped \r\n stays inside a send step and stands for the bytes on the wire.
const char* kGreeting = "send * OK ready\\r\\n";

}  // namespace

TEST(ImapHostile, StartTlsRefusedOrFollowedByInjectedBytes) {
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    {
        // The server answers the STARTTLS command with a tagged NO. Going on in plain text would
        // expose the login that follows, so connect itself has to fail.
        ScriptedSmtpServer server({std::string(kGreeting) + "\nrecv\nsend aaab NO not now\\r\\n\nrecv"});
        Client c;
        c.imap.setStartTls(true);
        EXPECT_FALSE(c.connect(server.port()));
        EXPECT_TRUE(c.log.hasError("refused STARTTLS")) << c.log.all();
        // Waiting until the script has finished makes the received bytes complete, without which
        // the check for an absent byte would prove nothing. 0x16 is the content type that opens a
        // TLS handshake record.
        ASSERT_TRUE(server.waitDone(1));
        // No handshake followed the refusal, and the connection was closed.
        EXPECT_EQ(server.received().find('\x16'), std::string::npos);
        EXPECT_NE(server.received().find("aaab STARTTLS\r\n"), std::string::npos) << server.received();
        EXPECT_FALSE(c.imap.isImapConnected(c.log));
    }
    {
        // The tagged OK and an untagged CAPABILITY line leave in one send, so plain bytes are
        // already waiting behind the OK when the handshake should begin. Kept in the buffer, they
        // would later pass for data that came through TLS, and LITERAL+ would be believed.
        ScriptedSmtpServer server(
            {std::string(kGreeting) + "\nrecv\nsend aaab OK begin\\r\\n* CAPABILITY IMAP4rev1 LITERAL+\\r\\n\ntls"});
        Client c;
        c.imap.setStartTls(true);
        EXPECT_FALSE(c.connect(server.port()));
        EXPECT_TRUE(c.log.hasError("Unprotected bytes")) << c.log.all();
    }
}

TEST(ImapHostile, LoginsAreJudgedByTheirTaggedReply) {
    // The scripts are used up in order of connection, one for each block below. A new script
    // therefore needs its block at the same position.
    ScriptedSmtpServer server({
        std::string(kGreeting) +
            "\nrecv\nsend * OK [ALERT] welcome\\r\\naaab NO [AUTHENTICATIONFAILED] bad\\r\\n\nrecv",
        std::string(kGreeting) +
            "\nrecv\nsend * OK still waiting\\r\\n+ PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+\\r\\n\nrecv\n"
            "send * OK fine\\r\\naaab NO bad\\r\\n\nrecv",
        // DIGEST-MD5 whose server proof is wrong: the client cancels.
        std::string(kGreeting) +
            "\nrecv\nsend + "
            "cmVhbG09ImV4YW1wbGUiLG5vbmNlPSJhYmMiLHFvcD0iYXV0aCIsY2hhcnNldD11dGYtOCxhbGdvcml0aG09bWQ1LXNlc3M=\\r\\n"
            "\nrecv\nsend + cnNwYXV0aD0wMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMDAwMA==\\r\\n\nrecv\nsend aaab OK ok\\r\\n\nrecv",
        // XOAUTH2 error challenge: one empty line, then the tagged NO.
        std::string(kGreeting) +
            "\nrecv\nsend + eyJzdGF0dXMiOiI0MDEifQ==\\r\\n\nrecv\nsend aaab NO [AUTH] no\\r\\n\nrecv",
        // A password with a line break goes as a literal after "+".
        std::string(kGreeting) + "\nrecv\nsend + go\\r\\n\nrecv\nsend aaab OK in\\r\\n\nrecv",
    });
    XString user;
    // The quote in the name forces escaping in a quoted string: LOGIN must send it as us\"er,
    // which the checks on the received bytes look for.
    user.setFromUtf8("us\"er");
    {
        Client c;
        ASSERT_TRUE(c.connect(server.port()));
        XBurnAfterUsing pw;
        pw.setFromUtf8("secret1");
        ImapResultSet rs;
        // True means only that the exchange ran to its tagged reply; the verdict is in rs. Here an
        // untagged OK comes before the tagged NO, and isOK must go by the latter.
        EXPECT_TRUE(c.imap.loginImap(user, pw, rs, c.log, c.sp));
        EXPECT_FALSE(rs.isOK(false, c.log)) << joined(rs);
    }
    {
        Client c;
        ASSERT_TRUE(c.connect(server.port()));
        XBurnAfterUsing pw;
        // CRAM-MD5 keys its digest with the password and computes it over the challenge alone. The
        // user name is just put in front, so the digest of the published example holds for this
        // test's user too.
        pw.setFromUtf8("tanstaaftanstaaf");
        StringBuffer final;
        // Unlike loginImap, this call returns the verdict itself. Untagged OK lines come both
        // before the challenge and before the tagged NO, and neither may count as success; final
        // holds just the tagged line, with its line end.
        EXPECT_FALSE(c.imap.authenticateCramMd5(user, pw, final, c.log, c.sp));
        EXPECT_STREQ(final.getString(), "aaab NO bad\r\n");
    }
    {
        Client c;
        ASSERT_TRUE(c.connect(server.port()));
        XBurnAfterUsing pw;
        pw.setFromUtf8("secret3");
        StringBuffer final;
        // The server ends with a tagged OK, yet the login must fail: its rspauth value did not
        // match, so it has not shown that it knows the password. The client's cancel is the lone
        // "*" line looked for below.
        EXPECT_FALSE(c.imap.authenticateDigestMd5(user, pw, final, c.log, c.sp));
    }
    {
        Client c;
        ASSERT_TRUE(c.connect(server.port()));
        XBurnAfterUsing token;
        token.setFromUtf8("Bearer tok-secret");
        ImapResultSet rs;
        // As with loginImap, true means a tagged reply was reached and isOK gives the verdict. The
        // client must answer the error challenge with an empty line, or the server would not go on
        // to its tagged NO.
        EXPECT_TRUE(c.imap.xoauth2Imap(user, token, rs, c.log, c.sp));
        EXPECT_FALSE(rs.isOK(false, c.log));
        EXPECT_EQ(c.log.all().find("tok-secret"), std::string::npos);
    }
    {
        Client c;
        ASSERT_TRUE(c.connect(server.port()));
        XBurnAfterUsing pw;
        // An IMAP quoted string cannot hold a line feed, so this password has to go as a literal.
        // Its length counts bytes: p, a, line feed, s, s make {5}.
        pw.setFromUtf8("pa\nss");
        ImapResultSet rs;
        EXPECT_TRUE(c.imap.loginImap(user, pw, rs, c.log, c.sp));
        EXPECT_TRUE(rs.isOK(false, c.log)) << joined(rs);
        EXPECT_EQ(std::string(c.imap.sessionLog().getString()).find("pa\nss"), std::string::npos);
    }
    ASSERT_TRUE(server.waitDone(5));
    // Holds what the client side sent over all five connections, so each check below searches for
    // text that just one of the logins produces.
    const std::string got = server.received();
    EXPECT_NE(got.find("aaab LOGIN \"us\\\"er\" \"secret1\"\r\n"), std::string::npos) << got;
    // RFC 2195's example answer for its challenge, user and password.
    EXPECT_NE(got.find("dXMiZXIgYjkxM2E2MDJjN2VkYTdhNDk1YjRlNmU3MzM0ZDM4OTA=\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("\r\n*\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("aaab AUTHENTICATE XOAUTH2 "), std::string::npos) << got;
    // The initial response travels on the command line itself, without waiting for a "+". The
    // second \r\n at the end is the empty line that answers the error challenge.
    EXPECT_NE(got.find(" AUTHENTICATE XOAUTH2 dXNlcj11cyJlcgFhdXRoPUJlYXJlciB0b2stc2VjcmV0AQE=\r\n\r\n"),
              std::string::npos)
        << got;
    EXPECT_NE(got.find("aaab LOGIN \"us\\\"er\" {5}\r\npa\nss\r\n"), std::string::npos) << got;
}

TEST(ImapHostile, SearchLiteralsWaitForContinuationUnlessLiteralPlus) {
    ScriptedSmtpServer server({
        std::string(kGreeting) +
            "\nrecv\nsend + go\\r\\n\nrecv\nsend * SEARCH 2147483648 4294967295\\r\\naaab OK\\r\\n\nrecv",
        "send * OK [CAPABILITY IMAP4rev1 LITERAL+] ready\\r\\n\nrecv\nrecv\nsend * SEARCH 7\\r\\naaab OK\\r\\n\nrecv",
    });
    // Pass 0 meets a server that does not announce LITERAL+ and sends "+ go" before it reads the
    // literal. Pass 1 announces it in the greeting, and its script has two recv steps with no send
    // between, so a client that waited for "+" would get no answer.
    for (int i = 0; i < 2; ++i) {
        Client c;
        ASSERT_TRUE(c.connect(server.port()));
        EXPECT_EQ(c.imap.serverHasLiteralPlus(), i == 1);
        ImapResultSet rs;
        // The literal's count is in bytes, not characters: h, two bytes for the accented letter,
        // l, l and o make 6. The caller writes {6} both times, and the engine turns it into {6+}
        // when the server allows it.
        EXPECT_TRUE(
            c.imap.searchOrSortImap(false, "SEARCH", "UTF-8", nullptr, "SUBJECT {6}\r\nh\xC3\xA9llo", rs, c.log, c.sp))
            << c.log.all();
        std::vector<uint32_t> n;
        rs.getSearchMessageSet(n, c.log);
        // 2147483648 is 2^31 and 4294967295 is 2^32 - 1, so message numbers read through a signed
        // 32-bit type would come out wrong.
        EXPECT_EQ(n, i == 0 ? (std::vector<uint32_t>{2147483648u, 4294967295u}) : (std::vector<uint32_t>{7}));
    }
    ASSERT_TRUE(server.waitDone(2));
    const std::string got = server.received();
    EXPECT_NE(got.find("aaab SEARCH CHARSET UTF-8 SUBJECT {6}\r\nh\xC3\xA9llo\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("aaab SEARCH CHARSET UTF-8 SUBJECT {6+}\r\nh\xC3\xA9llo\r\n"), std::string::npos) << got;
}

TEST(ImapHostile, BadLinesAndLiteralsEndTheConnection) {
    // Sent without a line end and well above the 65536 bytes set as the limit below, so the reader
    // has to give up by size instead of waiting for the end of the line.
    const std::string endless(300000, 'x');
    ScriptedSmtpServer server({
        "send * OK " + endless + "\nrecv",
        std::string(kGreeting) + "\nrecv\nsend * 1 FETCH (BODY[] {4294967295}\\r\\nabc\\r\\n\nrecv",
        std::string(kGreeting) + "\nrecv\nsend * 1 FETCH (BODY[] {99999999999999999999999}\\r\\nabc\\r\\n\nrecv",
        std::string(kGreeting) + "\nrecv\nsend * 1 FETCH (UID 3000000000 BODY[] {28}\\r\\n* 2 EXISTS\\r\\naaab OK "
                                 "forged\\r\\n)\\r\\naaab NO real\\r\\n\nrecv",
    });
    {
        Client c;
        // Must come before connect, because the endless line is the greeting.
        c.imap.limits().maxLineBytes = 65536;
        EXPECT_FALSE(c.connect(server.port()));
        EXPECT_TRUE(c.log.hasError("longer than the limit")) << c.log.all();
    }
    // The first size, 4294967295, still fits in 32 bits; the second has 23 digits and overflows
    // even 64. Both must be refused as too large, not wrapped to a small number. Without a usable
    // length the end of the response cannot be found, so the connection is given up.
    for (int i = 0; i < 2; ++i) {
        Client c;
        ASSERT_TRUE(c.connect(server.port()));
        ImapResultSet rs;
        EXPECT_FALSE(c.imap.sendRawCommand("FETCH 1 BODY[]", rs, c.log, c.sp));
        EXPECT_TRUE(c.log.hasError("literal larger than the limit")) << c.log.all();
        EXPECT_FALSE(c.imap.isImapConnected(c.log));
    }
    {
        Client c;
        ASSERT_TRUE(c.connect(server.port()));
        ImapResultSet rs;
        // The literal holds text that looks like responses: "* 2 EXISTS" with its line end is 12
        // bytes and "aaab OK forged" with its own is 16, together the announced 28. Read by
        // length, it stays part of the FETCH, and the tagged NO after it decides.
        EXPECT_TRUE(c.imap.sendRawCommand("UID FETCH 3000000000 BODY[]", rs, c.log, c.sp));
        EXPECT_FALSE(rs.isOK(false, c.log)) << joined(rs);
        // The FETCH with its literal and closing parenthesis counts as one element, the tagged NO
        // as the other. Splitting the literal into lines would give more.
        ASSERT_EQ(rs.lines().getSize(), 2);
        std::vector<uint32_t> uids;
        rs.getFetchUidsMessageSet(uids);
        EXPECT_EQ(uids, std::vector<uint32_t>{3000000000u});
    }
}

TEST(ImapHostile, AbortInTheMiddleOfAResponseClosesTheConnection) {
    std::string lines;
    // Far more lines than the five read before the abort, so much of the response is still unread
    // when the call gives up.
    for (int i = 1; i <= 2000; ++i) lines += "* " + std::to_string(i) + " EXISTS\\r\\n";
    ScriptedSmtpServer server({std::string(kGreeting) + "\nrecv\nsend " + lines + "aaab OK\\r\\n\nrecv"});
    Client c;
    ASSERT_TRUE(c.connect(server.port()));
    AbortAfter sink(c.log, 5);
    ProgressMonitor pm(&sink, 0, 0, 0);
    SocketParams sp(&pm);
    ImapResultSet rs;
    EXPECT_FALSE(c.imap.fetchAllFlags(rs, c.log, sp));
    EXPECT_TRUE(c.log.hasError("Aborted when getting response lines")) << c.log.all();
    // The socket is dropped, not just marked. Left open, the remaining EXISTS lines and the old
    // tagged OK would be read as the reply to the next command.
    EXPECT_EQ(c.imap.socket(), nullptr);
    // The next command finds no connection rather than the old lines.
    ImapResultSet next;
    EXPECT_FALSE(c.imap.cmdNoArgs("NOOP", next, c.log, c.sp));
    EXPECT_EQ(next.lines().getSize(), 0);

    // Aborted right after sending: the unread response goes with the
    // connection.
    Client d;
    ASSERT_TRUE(d.connect(server.port()));
    // Fires on the first command sent, before a response line is read, so it takes a different
    // path from the abort above and leaves its own message in the log.
    AbortAfter onSend(d.log, 1, "ImapCmdSent");
    ProgressMonitor pm2(&onSend, 0, 0, 0);
    SocketParams sp2(&pm2);
    ImapResultSet search;
    EXPECT_FALSE(d.imap.searchOrSortImap(true, "SEARCH", nullptr, nullptr, "ALL", search, d.log, sp2));
    EXPECT_NE(d.log.all().find("IMAP search aborted by application"), std::string::npos) << d.log.all();
    EXPECT_EQ(d.imap.socket(), nullptr);
    EXPECT_EQ(search.lines().getSize(), 0);
}

TEST(ImapHostile, RawCommandsAndNullBytes) {
    ScriptedSmtpServer server(
        {std::string(kGreeting) + "\nrecv\nsend * 1 EXISTS\\r\\naaab OK done\\r\\n\nrecv\nsend aaac OK\\r\\n\nrecv"});
    Client c;
    ASSERT_TRUE(c.connect(server.port()));
    ImapResultSet rs;
    // Blanks in front and the line end behind are trimmed, since the engine adds its own tag and
    // \r\n; the argument after NOOP must stay, as the received bytes show.
    EXPECT_TRUE(c.imap.sendRawCommand(" \tNOOP extra\r\n", rs, c.log, c.sp));
    EXPECT_TRUE(rs.isOK(false, c.log));
    EXPECT_STREQ(rs.command().getString(), "RAW");
    ImapResultSet nul;
    // The prefix is an instruction to the engine and does not reach the wire: <NULL> becomes one
    // zero byte, giving X, 0, Y. getLastCommand still shows the text as the caller wrote it.
    EXPECT_TRUE(c.imap.sendRawCommand("[replace-nulls]X<NULL>Y", nul, c.log, c.sp));
    StringBuffer last;
    c.imap.getLastCommand(last);
    EXPECT_STREQ(last.getString(), "aaac [replace-nulls]X<NULL>Y");
    // The client is still in scope here and the script's last step is a recv, so the socket is
    // closed by hand before waiting for the script to end.
    c.imap.closeImapSocket();
    ASSERT_TRUE(server.waitDone(1));
    const std::string got = server.received();
    EXPECT_NE(got.find("aaab NOOP extra\r\n"), std::string::npos) << got;
    // The length 10 is given because the zero byte would otherwise end the string after the X:
    // five bytes of tag and space, X, 0, Y and the line end.
    EXPECT_NE(got.find(std::string("aaac X\0Y\r\n", 10)), std::string::npos) << got;
}

TEST(ImapHostile, NtlmExchangeMasksTheType3Message) {
    // A Type 2 message with challenge 01..08 and an empty target info list.
    ScriptedSmtpServer server(
        {std::string(kGreeting) +
         "\nrecv\nsend + \\r\\n\nrecv\nsend "
         "+ TlRMTVNTUAACAAAAAAAAADAAAAAFgogAAQIDBAUGBwgAAAAAAAAAAAQABAAwAAAAAAAAAA==\\r\\n\nrecv\n"
         "send * OK noted\\r\\naaab OK NTLM done\\r\\n\nrecv"});
    Client c;
    ASSERT_TRUE(c.connect(server.port()));
    XString user;
    user.setFromUtf8("user");
    XString domain;
    domain.setFromUtf8("DOM");
    XBurnAfterUsing pw;
    pw.setFromUtf8("secret-ntlm");
    StringBuffer final;
    EXPECT_TRUE(c.imap.authenticateNTLM(user, pw, domain, final, c.log, c.sp)) << c.log.all();
    // Here final comes without the line end, whereas authenticateCramMd5 above leaves it in place.
    EXPECT_STREQ(final.getString(), "aaab OK NTLM done");
    c.imap.closeImapSocket();
    ASSERT_TRUE(server.waitDone(1));
    const std::string got = server.received();
    // Type 1, then a Type 3 that carries the user name (UTF-16LE).
    EXPECT_NE(got.find("\r\nTlRMTVNTUAAB"), std::string::npos) << got;
    const size_t type3 = got.find("\r\nTlRMTVNTUAAD");
    ASSERT_NE(type3, std::string::npos) << got;
    // The match begins with the \r\n before the message, so 2 is added to reach its first
    // character, and the text is taken up to the next \r\n.
    const std::string type3Line = got.substr(type3 + 2, got.find("\r\n", type3 + 2) - type3 - 2);
    // The Type 3 message carries a response computed from the password, against which guesses
    // could be tested offline. The log must hold a placeholder in its place.
    EXPECT_EQ(std::string(c.imap.sessionLog().getString()).find(type3Line), std::string::npos);
    EXPECT_NE(std::string(c.imap.sessionLog().getString()).find("(NTLM Type3 message, "), std::string::npos);
}

// Whole-message fetches read BODY[] in every form a server may send it, with
// the items in any order; summaries survive literals and broken structure.
TEST(ImapHostile, FetchedBodiesAndSummariesInOddForms) {
    // The leading newline ends the send step of the script it is added to, so the tagged OK goes
    // out as a step of its own.
    const std::string ok = "\nsend aaab OK done\\r\\n\nrecv";
    ScriptedSmtpServer server({
        std::string(kGreeting) + "\nrecv\nsend * 1 FETCH (BODY[] \"hello \\\\\"world\\\\\"\" FLAGS (\\\\Seen))\\r\\n" +
            ok,
        std::string(kGreeting) +
            "\nrecv\nsend * 1 FETCH (INTERNALDATE \"02-Jan-2024 10:00:00 +0000\" BODY[] {9}\\r\\nab)\\r\\n* cd "
            "FLAGS (\\\\Flagged $x))\\r\\n" +
            ok,
        std::string(kGreeting) + "\nrecv\nsend * 1 FETCH (FLAGS () BODY[] NIL)\\r\\n" + ok,
        std::string(kGreeting) + "\nrecv\nsend * 1 FETCH (FLAGS ())\\r\\n" + ok,
        std::string(kGreeting) +
            "\nrecv\nsend * 1 FETCH (UID 7 BODYSTRUCTURE (\"TEXT\" \"PLAIN\" (\"NAME\" {5}\\r\\na)b(c) NIL NIL "
            "\"7BIT\" 3 1 NIL NIL NIL NIL))\\r\\n* 2 FETCH (UID 8 BODYSTRUCTURE (((\"TEXT\" \"PLAIN\" NIL NIL NIL "
            "\"7BIT\" 3 1)\\r\\n* 3 FETCH (UID 9 BODYSTRUCTURE ((((((((\\r\\n" +
            ok,
    });
    // Row k belongs to script k. The last two rows differ only in ok: BODY[] NIL is an empty
    // message and succeeds, while a FETCH without any BODY[] item fails.
    const struct {
        const char* body;
        const char* flags;
        const char* date;
        bool ok;
    } fetches[] = {
        {"hello \"world\"", "\\Seen", "", true},
        {"ab)\r\n* cd", "\\Flagged $x", "02-Jan-2024 10:00:00 +0000", true},
        {"", "", "", true},
        {"", "", "", false},
    };
    for (const auto& f : fetches) {
        Client c;
        ASSERT_TRUE(c.connect(server.port()));
        ImapFlags flags;
        StringBuffer date;
        ImapResultSet rs;
        DataBuffer mime;
        EXPECT_EQ(c.imap.fetchCompleteWithAttachments_u(1, true, flags, date, rs, mime, c.log, c.sp), f.ok)
            << c.log.all();
        // Row two's literal is 9 bytes, "ab)", a line end and "* cd", which imitates the end of
        // one response and the start of another. The FLAGS item after it is found only if the
        // literal is skipped by its length.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(mime.getData2()), mime.getSize()), f.body);
        StringBuffer all;
        flags.getAllFlags(all);
        EXPECT_STREQ(all.getString(), f.flags);
        EXPECT_STREQ(date.getString(), f.date);
    }
    Client c;
    ASSERT_TRUE(c.connect(server.port()));
    ImapResultSet rs;
    ASSERT_TRUE(c.imap.sendRawCommand("UID FETCH 7:9 (UID BODYSTRUCTURE)", rs, c.log, c.sp));
    ExtPtrArray summaries;
    // The array then deletes the summaries that parseMultipleSummaries puts into it.
    summaries.setOwnsObjects(true);
    ASSERT_TRUE(rs.parseMultipleSummaries(summaries, c.log));
    // The second and third structures break off with parentheses still open. Each must still give
    // a summary with its UID, without swallowing the response after it.
    ASSERT_EQ(summaries.getSize(), 3) << joined(rs);
    const ImapMsgSummary* first = static_cast<ImapMsgSummary*>(summaries.elementAt(0));
    EXPECT_EQ(first->m_uid, 7u);
    ASSERT_EQ(first->m_parts.getSize(), 1);
    // The file name arrives as a 5-byte literal containing ")" and "(". Counting parentheses
    // without skipping literals would close the structure in the wrong place.
    EXPECT_STREQ(first->partAt(0)->m_filename.getString(), "a)b(c");
    EXPECT_EQ(static_cast<ImapMsgSummary*>(summaries.elementAt(1))->m_uid, 8u);
    EXPECT_EQ(static_cast<ImapMsgSummary*>(summaries.elementAt(2))->m_uid, 9u);
}

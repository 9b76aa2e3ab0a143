// The engine against dovecot on loopback: every connection kind with every
// login, then the mailbox and message commands and APPEND, each checked
// afterwards by python3 imaplib on the same mailbox.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "../ssh/SshPeer.h"
#include "ImapPeers.h"
#include "ImapSession.h"
#include "SummaryText.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "imap/ImapResultSet.h"
#include "imap/_lvImap.h"
#include "tls/_clsTls.h"

using imaptest::Dovecot;
using imaptest::joined;
using imaptest::Kind;
using imaptest::Pki;
using imaptest::Session;

namespace {

// The server starts on the first call and is shared by the tests of this file, so mailboxes and
// messages left by one test are still there for the next.
const Dovecot& dovecot() {
    static Dovecot d;
    return d;
}

}  // namespace

TEST(ImapDovecot, EveryConnectionKindWithEveryLogin) {
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    int source = 10;
    for (Kind kind : {Kind::kPlain, Kind::kImaps, Kind::kStartTls}) {
        for (const char* mech : {"LOGIN", "PLAIN", "CRAM-MD5", "DIGEST-MD5"}) {
            const std::string what = std::string(mech) + " over kind " + std::to_string(int(kind));
            Session s(dovecot(), kind);
            ASSERT_TRUE(s.connected) << what << "\n" << s.log.all() << dovecot().log();
            // The session has already connected here, so for STARTTLS this shows that the upgrade
            // took place and not just that it was asked for.
            EXPECT_EQ(s.imap.socket()->isTls(), kind != Kind::kPlain) << what;
            StringBuffer final;
            EXPECT_TRUE(s.login(mech, "mbx", "mbxpass", final)) << what << "\n" << s.log.all() << dovecot().log();
            if (std::string(mech) == "CRAM-MD5" || std::string(mech) == "DIGEST-MD5") {
                // After a challenge exchange the last line must be the tagged completion, whose
                // tag begins with aaa, and not another continuation line.
                EXPECT_TRUE(final.beginsWith("aaa")) << final.getString();
            }
            // The session log and the error log are separate records, so the password is looked
            // for in each.
            EXPECT_EQ(std::string(s.imap.sessionLog().getString()).find("mbxpass"), std::string::npos) << what;
            EXPECT_EQ(s.log.all().find("mbxpass"), std::string::npos) << what;

            // Refusal does not depend on the transport.
            if (kind != Kind::kPlain) continue;
            const std::string from = "127.0.0." + std::to_string(source++);
            Session wrong(dovecot(), kind, from.c_str());
            ASSERT_TRUE(wrong.connected) << what;
            EXPECT_FALSE(wrong.login(mech, "mbx", "not-it", final)) << what;
        }
    }
    // XOAUTH2: the token is checked by the introspection endpoint.
    for (Kind kind : {Kind::kPlain, Kind::kStartTls}) {
        Session s(dovecot(), kind);
        StringBuffer final;
        EXPECT_TRUE(s.login("XOAUTH2", "mbx", "tok-good", final)) << s.log.all() << dovecot().log();
        EXPECT_EQ(s.log.all().find("tok-good"), std::string::npos);
        EXPECT_EQ(std::string(s.imap.sessionLog().getString()).find("dG9rLWdvb2"), std::string::npos);
    }
    {
        // The address lies outside the range used for the refused logins above, so this failure
        // shares no delay with them.
        Session wrong(dovecot(), Kind::kPlain, "127.0.0.9");
        StringBuffer final;
        EXPECT_FALSE(wrong.login("XOAUTH2", "mbx", "tok-bad", final));
    }
    // Quotes and backslashes of a password go out escaped.
    Session s(dovecot(), Kind::kPlain);
    StringBuffer final;
    EXPECT_TRUE(s.login("LOGIN", "odd", "q\"uo\\te", final)) << s.log.all() << dovecot().log();
    StringBuffer last;
    s.imap.getLastCommand(last);
    // The stored command keeps the quoted user name but has a placeholder where the password was,
    // and it has no line end.
    EXPECT_TRUE(last.endsWith(" LOGIN \"odd\" \"<password>\"")) << last.getString();
}

// The blocks build on each other: the mailboxes created first receive the messages, the message
// with UID 2 is flagged and then moved, and the later counts rest on that. Moving a block changes
// what the ones after it find.
TEST(ImapDovecot, MailboxAndMessageCommandsCheckedByImaplib) {
    Session s(dovecot(), Kind::kStartTls);
    ASSERT_TRUE(s.connected) << s.log.all();
    StringBuffer final;
    ASSERT_TRUE(s.login("LOGIN", "mbx", "mbxpass", final)) << s.log.all();
    // Two results are checked: the command's return value says that it was sent and answered, and
    // the tagged status in the result set says whether the server agreed. The command runs while
    // the arguments are evaluated, so rs is already filled when the body reads it.
    auto run = [&](const char* what, bool sent, ImapResultSet& rs) {
        EXPECT_TRUE(sent) << what << "\n" << s.log.all();
        EXPECT_TRUE(s.ok(rs)) << what << "\n" << joined(rs);
    };
    {
        ImapResultSet a, b, c, d;
        run("CREATE", s.imap.createMailbox("Work", a, s.log, s.sp), a);
        run("CREATE", s.imap.createMailbox("Old", b, s.log, s.sp), b);
        // Archive comes into being only through this RENAME, so the later COPY and MOVE also prove
        // that it worked.
        run("RENAME", s.imap.renameMailbox("Old", "Archive", c, s.log, s.sp), c);
        // Only Work is subscribed, which the LSUB check below relies on.
        run("SUBSCRIBE", s.imap.subscribe("Work", d, s.log, s.sp), d);
    }
    // APPEND: flags, a date in a form that needs mending, message text
    // with blank lines at both ends and a line that looks like a tag.
    const std::string body = "From: a@x.test\r\nSubject: first\r\n\r\n* 1 EXISTS\r\naaaz OK not really\r\n";
    // Two line ends are added before and after the text. The stored size is later compared with
    // body.size(), so appendMime has to strip the added ones and leave the single line end that
    // body itself has.
    const std::string wrapped = "\r\n\r\n" + body + "\r\n\r\n";
    StringBuffer mime;
    mime.append(wrapped.c_str());
    {
        ImapResultSet rs;
        // The five booleans choose the flags, and this pattern yields Seen, Flagged and Draft. The
        // date has a one-digit day and a zone name; imaplib later reads it as 02-Jan-2024 10:00:00
        // +0000.
        EXPECT_TRUE(
            s.imap.appendMime("Work", mime, "2-Jan-2024 10:00:00 GMT", true, false, true, false, true, rs, s.log, s.sp))
            << s.log.all();
        EXPECT_TRUE(s.ok(rs)) << joined(rs);
        EXPECT_NE(joined(rs).find("APPENDUID"), std::string::npos) << joined(rs);
        StringBuffer second;
        second.append("From: b@x.test\r\nSubject: second\r\n\r\nhello\r\n");
        ImapResultSet rs2;
        EXPECT_TRUE(s.imap.appendMime("Work", second, nullptr, false, false, false, false, false, rs2, s.log, s.sp));
        EXPECT_TRUE(s.ok(rs2)) << joined(rs2);
        // A refused APPEND never sends the message.
        ImapResultSet rs3;
        // A refused APPEND makes the call itself return false, unlike the DELETE of a missing
        // mailbox further down, which returns true with a NO in its result set.
        EXPECT_FALSE(
            s.imap.appendMime("Missing", second, nullptr, false, false, false, false, false, rs3, s.log, s.sp));
    }
    // The phrase is from the body of the first message, so the session log must leave message text
    // out.
    EXPECT_EQ(std::string(s.imap.sessionLog().getString()).find("not really"), std::string::npos);
    {
        ImapResultSet rs;
        bool got = false;
        EXPECT_TRUE(s.imap.selectMailbox("Work", false, rs, got, s.log, s.sp)) << joined(rs);
        EXPECT_TRUE(got);
        // The two accepted APPENDs, and nothing from the refused one.
        EXPECT_EQ(s.imap.get_NumEmailsInMailbox(), 2u);
        EXPECT_FALSE(s.imap.selectedReadOnly());
    }
    {
        ImapResultSet rs;
        // The criteria carry an IMAP literal: {6} announces the six bytes of the word after the
        // line end, so the engine has to send the command in a form the server accepts as a
        // literal.
        run("SEARCH",
            s.imap.searchOrSortImap(true, "SEARCH", "UTF-8", nullptr, "SUBJECT {6}\r\nsecond", rs, s.log, s.sp), rs);
        std::vector<uint32_t> uids;
        rs.getSearchMessageSet(uids, s.log);
        EXPECT_EQ(uids, (std::vector<uint32_t>{2})) << joined(rs);
        ImapResultSet sorted;
        // By subject, "first" sorts before "second"; reversed, message 2 leads. The same reader
        // serves SEARCH and SORT answers and must keep the server's order, since sorting the
        // numbers would give 1, 2.
        run("SORT", s.imap.searchOrSortImap(false, "SORT", nullptr, "REVERSE SUBJECT", "ALL", sorted, s.log, s.sp),
            sorted);
        std::vector<uint32_t> order;
        sorted.getSearchMessageSet(order, s.log);
        EXPECT_EQ(order, (std::vector<uint32_t>{2, 1})) << joined(sorted);
        ImapResultSet thread;
        run("THREAD", s.imap.searchOrSortImap(false, "THREAD", nullptr, "REFERENCES", "ALL", thread, s.log, s.sp),
            thread);
        EXPECT_NE(joined(thread).find("* THREAD "), std::string::npos);
    }
    {
        ImapResultSet st, ff, all, cp, mv;
        // The flag is named without its backslash and in lower case, and the fetch after it shows
        // the system flag \Answered set.
        run("STORE", s.imap.setFlag_u(2, true, true, "answered", st, s.log, s.sp), st);
        run("FETCH", s.imap.fetchFlags_u(2, true, ff, s.log, s.sp), ff);
        ImapFlags flags;
        ff.getFlags(flags);
        EXPECT_TRUE(flags.isFlagSet("\\Answered")) << joined(ff);
        run("FETCH all", s.imap.fetchAllFlags(all, s.log, s.sp), all);
        std::vector<uint32_t> uids;
        all.getFetchUidsMessageSet(uids);
        EXPECT_EQ(uids, (std::vector<uint32_t>{1, 2})) << joined(all);
        // Message 1 is copied and so stays in Work, while message 2 is moved and leaves it. Work
        // ends with one message and Archive with two.
        run("COPY", s.imap.copy_u(1, true, "Archive", cp, s.log, s.sp), cp);
        run("MOVE", s.imap.moveMessages("2", true, "Archive", mv, s.log, s.sp), mv);
    }
    {
        ImapResultSet lst, lsub, stat;
        // Null for the reference and the pattern still gives a listing that holds Archive; the
        // LSUB call passes both explicitly.
        run("LIST", s.imap.listImapMailboxes(false, nullptr, nullptr, lst, s.log, s.sp), lst);
        EXPECT_NE(joined(lst).find("Archive"), std::string::npos) << joined(lst);
        run("LSUB", s.imap.listImapMailboxes(true, "", "*", lsub, s.log, s.sp), lsub);
        EXPECT_NE(joined(lsub).find("Work"), std::string::npos);
        EXPECT_EQ(joined(lsub).find("Archive"), std::string::npos);
        bool got = false;
        run("STATUS", s.imap.getMailboxStatus("Archive", stat, got, s.log, s.sp), stat);
        // One message from the COPY and one from the MOVE, counted while Work is still the
        // selected mailbox.
        EXPECT_NE(joined(stat).find("MESSAGES 2"), std::string::npos) << joined(stat);
    }
    // The mailboxes are opened read-only and bodies read with PEEK, so looking at the messages
    // cannot set the Seen flag being checked. The tuple filter keeps the items that carry message
    // data.
    const std::string seen = dovecot().imaplib(
        "M.select('Work', readonly=True)\n"
        "print(M.fetch('1:*', '(UID FLAGS INTERNALDATE RFC822.SIZE)')[1])\n"
        "M.select('Archive', readonly=True)\n"
        "t, d = M.fetch('1:*', '(FLAGS INTERNALDATE BODY.PEEK[])')\n"
        "print([x for x in d if isinstance(x, tuple)])\n"
        "print(M.lsub()[1])\n");
    // Work keeps the first message, Seen Flagged Draft, dated as sent.
    EXPECT_NE(seen.find("\\\\Seen"), std::string::npos) << seen;
    // Python prints a list through repr, which doubles each backslash, so the C++ literal has four
    // to match two.
    EXPECT_NE(seen.find("\\\\Flagged"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\\\\Draft"), std::string::npos) << seen;
    EXPECT_NE(seen.find("02-Jan-2024 10:00:00 +0000"), std::string::npos) << seen;
    // The server's size equals the unwrapped text, which shows that the added blank lines were not
    // stored.
    EXPECT_NE(seen.find("RFC822.SIZE " + std::to_string(body.size())), std::string::npos) << seen;
    EXPECT_NE(seen.find("\\\\Answered"), std::string::npos) << seen;
    EXPECT_NE(seen.find("aaaz OK not really"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Subject: second"), std::string::npos) << seen;
    {
        ImapResultSet del, ex, un, cl;
        bool got = false;
        ImapResultSet sel;
        // The second argument asks for read-only access, and both read-only properties must follow
        // it.
        EXPECT_TRUE(s.imap.selectMailbox("Archive", true, sel, got, s.log, s.sp));
        EXPECT_TRUE(s.imap.selectedReadOnly());
        EXPECT_TRUE(s.imap.get_ReadOnly());
        run("CLOSE", s.imap.cmdNoArgs("CLOSE", cl, s.log, s.sp), cl);
        // In IMAP, deleting a mailbox does not remove its subscription. Without this step Work
        // could still turn up in the LSUB output that is checked below.
        run("UNSUBSCRIBE", s.imap.unsubscribe("Work", un, s.log, s.sp), un);
        run("DELETE", s.imap.deleteMailbox2("Work", del, s.log, s.sp), del);
        // A mailbox that does not exist: sent and answered, but NO.
        bool sent = s.imap.deleteMailbox2("Work", ex, s.log, s.sp);
        EXPECT_TRUE(sent);
        EXPECT_FALSE(s.ok(ex));
    }
    const std::string after = dovecot().imaplib("print(M.list()[1])\nprint(M.lsub()[1])\n");
    EXPECT_EQ(after.find("Work"), std::string::npos) << after;
    EXPECT_NE(after.find("Archive"), std::string::npos) << after;

    // IDLE: a message another client appends shows up as EXISTS.
    {
        ImapResultSet sel, idle, done;
        bool got = false;
        // INBOX has to be empty here, because the IDLE check expects the appended message to give
        // a count of exactly 1.
        ASSERT_TRUE(s.imap.selectMailbox("INBOX", false, sel, got, s.log, s.sp));
        ASSERT_TRUE(s.imap.cmdNoArgs("IDLE", idle, s.log, s.sp)) << joined(idle);
        EXPECT_TRUE(s.imap.isIdling());
        XString xml;
        // A wait of 0 returns at once; with nothing pending that is a success with an empty idle
        // element, not a failure.
        EXPECT_TRUE(s.imap.idleCheck(0, xml, s.sp, s.log));
        EXPECT_STREQ(xml.getUtf8(), "<idle></idle>");
        // This goes over imaplib's own connection, so the idling session hears of the message only
        // from the server.
        dovecot().imaplib("M.append('INBOX', None, None, b'Subject: x\\r\\n\\r\\nx\\r\\n')\n");
        std::string seenIdle;
        // The notice may take several reads to arrive, so the pieces are joined, with at most 50
        // calls of 200 each before the check fails.
        for (int i = 0; i < 50 && seenIdle.find("<exists>") == std::string::npos; ++i) {
            EXPECT_TRUE(s.imap.idleCheck(200, xml, s.sp, s.log));
            seenIdle += xml.getUtf8();
        }
        EXPECT_NE(seenIdle.find("<exists>1</exists>"), std::string::npos) << seenIdle;
        // DONE is sent like a command without arguments, and its result set receives the tagged
        // completion of the IDLE. Until then the connection cannot carry another command.
        ASSERT_TRUE(s.imap.cmdNoArgs("DONE", done, s.log, s.sp));
        EXPECT_TRUE(s.ok(done)) << joined(done);
        EXPECT_FALSE(s.imap.isIdling());
    }
    {
        ImapResultSet raw;
        // The spaces and the line end around the command do not spoil it: the server still answers
        // with its capabilities.
        EXPECT_TRUE(s.imap.sendRawCommand("  CAPABILITY \r\n", raw, s.log, s.sp));
        EXPECT_NE(joined(raw).find("* CAPABILITY"), std::string::npos);
        EXPECT_TRUE(s.imap.serverHasLiteralPlus());
        StringBuffer bye;
        EXPECT_TRUE(s.imap.logout(bye, s.sp, s.log));
        EXPECT_TRUE(bye.beginsWith("* BYE")) << bye.getString();
    }
}

TEST(ImapDovecot, ThroughAnSshTunnel) {
    sshtest::SshServer sshd;
    ASSERT_TRUE(sshd.up()) << sshd.log();
    Session s(dovecot(), Kind::kPlain);
    // The session's constructor has connected directly. That socket is closed so the same engine
    // can start again through SSH, while its TLS settings, log and progress object stay in use.
    s.imap.closeImapSocket();
    XString user;
    user.setFromUtf8("lvtest");
    XString password;
    password.setFromUtf8("lvpass");
    // The order is fixed: the tunnel is opened, then authenticated, and only then can an IMAP
    // connection be made through it.
    ASSERT_TRUE(s.imap.sshOpenTunnel(StringBuffer("127.0.0.1"), sshd.port(), s.tls, s.log, s.sp)) << s.log.all();
    ASSERT_TRUE(s.imap.sshAuthenticatePw(user, password, s.log, s.sp)) << s.log.all() << sshd.log();
    // Two sessions, plain and IMAPS, one after the other over channels of
    // the same SSH connection.
    for (int i = 0; i < 2; ++i) {
        // The first round is plain and the second uses TLS; the setting has to be in place before
        // the connect and agree with the port chosen there.
        s.imap.setSsl(i == 1);
        StringBuffer greeting;
        ASSERT_TRUE(s.imap.connectToImapServer(
            StringBuffer("localhost"), i == 1 ? dovecot().imapsPort() : dovecot().port(), greeting, s.tls, s.sp, s.log))
            << s.log.all();
        StringBuffer final;
        ASSERT_TRUE(s.login("LOGIN", "mbx", "mbxpass", final)) << s.log.all();
        ImapResultSet rs;
        StringBuffer mime;
        // The subjects differ but share "via ssh", and the third boolean sets Flagged; the final
        // search asks for both.
        mime.append(i == 0 ? "Subject: via ssh plain\r\n\r\nx\r\n" : "Subject: via ssh tls\r\n\r\nx\r\n");
        EXPECT_TRUE(s.imap.appendMime("INBOX", mime, nullptr, false, false, true, false, false, rs, s.log, s.sp));
        EXPECT_TRUE(s.ok(rs)) << joined(rs);
        StringBuffer bye;
        EXPECT_TRUE(s.imap.logout(bye, s.sp, s.log));
        s.imap.imapDisconnect(s.log, s.sp);
        // The channel is gone; the SSH connection stays for the next one.
        // (A TLS session hands the tunnel to its TLS layer, which takes it
        // along when it closes.)
        if (i == 0) {
            ASSERT_TRUE(s.imap.socket());
            EXPECT_TRUE(s.imap.socket()->isSsh());
        }
    }
    // Both sessions ran over channels of the SSH connection.
    const std::string all = s.log.all();
    size_t channels = 0;
    // Counts the log entries for opened channels. Moving one character past each hit lets the next
    // search go on instead of finding the same entry again.
    for (size_t at = 0; (at = all.find("channelType=direct-tcpip", at)) != std::string::npos; ++at) ++channels;
    EXPECT_EQ(channels, 2u);
    EXPECT_TRUE(s.imap.sshCloseTunnel(s.sp, s.log));
    const std::string seen = dovecot().imaplib(
        "M.select('INBOX', readonly=True)\n"
        "print(M.search(None, 'FLAGGED SUBJECT \"via ssh\"')[1])\n");
    EXPECT_NE(seen.find("b'"), std::string::npos) << seen;
    const std::string ids = seen.substr(seen.find("b'") + 2);
    // The search prints its ids in one quoted string, for example b'2 3'. Exactly one space before
    // the closing quote therefore means two messages, one for each session.
    EXPECT_EQ(std::count(ids.begin(), ids.begin() + ids.find('\''), ' '), 1) << seen;
}

// Messages built by python's email package, stored by imaplib: the part tree
// of each summary equals python's walk of the same message.
TEST(ImapDovecot, SummariesMatchPythonsPartTrees) {
    // The script prints one line for each message, listing parts as [number]type. The root has an
    // empty number and children count from 1, so a nested part reads [1.2]. An embedded message
    // counts as a single part and is not entered. The last message nests 39 multiparts around one
    // text.
    const std::string walk = dovecot().imaplib(R"PY(
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.application import MIMEApplication
from email.mime.message import MIMEMessage
def mixed(*parts, sub='mixed'):
    m = MIMEMultipart(sub)
    for p in parts: m.attach(p)
    return m
def pdf(name):
    a = MIMEApplication(b'%PDF-1.4 x', 'pdf')
    a.add_header('Content-Disposition', 'attachment', filename=name)
    return a
inner = mixed(MIMEText('inner'), pdf('in.pdf'))
deep = MIMEText('deepest')
for i in range(39): deep = mixed(deep)
msgs = [MIMEText('plain'),
        mixed(MIMEText('body'), pdf('a.pdf')),
        mixed(mixed(MIMEText('t'), MIMEText('<b>h</b>', 'html'), sub='alternative'), MIMEText('note')),
        mixed(MIMEText('<img>', 'html'), MIMEApplication(b'png', 'png'), sub='related'),
        mixed(MIMEText('see inside'), MIMEMessage(MIMEMessage(inner))),
        mixed(MIMEText('x'), pdf(('utf-8', '', 'n\u00e4me \u20ac.pdf'))),
        deep]
def walk(m, num):
    if m.get_content_maintype() == 'multipart':
        out = ['[%s]multipart/%s' % (num, m.get_content_subtype())]
        for i, c in enumerate(m.get_payload()):
            out += walk(c, '%s.%d' % (num, i + 1) if num else str(i + 1))
        return out
    return ['[%s]%s' % (num, m.get_content_type())]
M.create('Shapes')
for m in msgs:
    M.append('Shapes', None, None, m.as_bytes().replace(b'\n', b'\r\n'))
    print(' '.join(walk(m, '')).upper())
)PY");
    std::vector<std::string> expected;
    // Splits the output at each newline; a tail without one would be dropped, but print ends its
    // lines with a newline.
    for (size_t start = 0, nl; (nl = walk.find('\n', start)) != std::string::npos; start = nl + 1)
        expected.push_back(walk.substr(start, nl - start));
    // One line for each of the seven messages. If the script stops early, the count differs and
    // the output is shown.
    ASSERT_EQ(expected.size(), 7u) << walk;

    Session s(dovecot(), Kind::kPlain);
    ASSERT_TRUE(s.connected) << s.log.all();
    StringBuffer final;
    ASSERT_TRUE(s.login("LOGIN", "mbx", "mbxpass", final)) << s.log.all();
    ImapResultSet sel;
    bool got = false;
    ASSERT_TRUE(s.imap.selectMailbox("Shapes", true, sel, got, s.log, s.sp)) << joined(sel);
    ImapResultSet rs;
    // One command asks for what a summary is built from: UID, flags, size, structure and header.
    // The header is read with PEEK.
    ASSERT_TRUE(s.imap.sendRawCommand("UID FETCH 1:* (UID FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])", rs,
                                      s.log, s.sp));
    ASSERT_TRUE(s.ok(rs)) << joined(rs);
    ExtPtrArray summaries;
    // The array owns the summaries parsed into it, so the pointers taken from it below are
    // borrowed and end with it.
    summaries.setOwnsObjects(true);
    ASSERT_TRUE(rs.parseMultipleSummaries(summaries, s.log));
    ASSERT_EQ(summaries.getSize(), 7) << joined(rs);
    for (int i = 0; i < 7; ++i) {
        const ImapMsgSummary* m = static_cast<ImapMsgSummary*>(summaries.elementAt(i));
        std::string ours = imaptest::describeParts(*m, false);
        // Python's lines were upper-cased too, so differences in letter case between the two sides
        // do not count.
        std::transform(ours.begin(), ours.end(), ours.begin(), ::toupper);
        EXPECT_EQ(ours, expected[size_t(i)]) << joined(rs);
        // The mailbox is new and was filled in order, so the UIDs run from 1 to 7.
        EXPECT_EQ(m->m_uid, uint32_t(i + 1));
        EXPECT_NE(std::string(m->m_header.getString()).find("MIME-Version: 1.0"), std::string::npos);
        EXPECT_GT(m->m_totalSize, 0u);
    }
    auto summary = [&](int i) { return static_cast<ImapMsgSummary*>(summaries.elementAt(i)); };
    ASSERT_EQ(summary(1)->m_attachments.getSize(), 1);
    EXPECT_STREQ(summary(1)->attachmentAt(0)->m_filename.getString(), "a.pdf");
    // The text body is part 1, so the PDF attached after it is part 2.
    EXPECT_STREQ(summary(1)->attachmentAt(0)->m_partNumber.getString(), "2");
    EXPECT_STREQ(summary(1)->attachmentAt(0)->m_encoding.getString(), "base64");
    // The RFC 2231 name arrives decoded from its star form.
    ASSERT_EQ(summary(5)->m_attachments.getSize(), 1);
    EXPECT_STREQ(summary(5)->attachmentAt(0)->m_filename.getString(), "n\xc3\xa4me \xe2\x82\xac.pdf");
    // The embedded message adds one part and is not an attachment.
    EXPECT_EQ(summary(4)->m_attachments.getSize(), 0);
    EXPECT_EQ(summary(0)->m_attachments.getSize(), 0);

    // A whole message fetched (as a peek, the mailbox being examined) holds
    // exactly the bytes imaplib fetches.
    ImapFlags flags;
    StringBuffer date;
    ImapResultSet whole;
    DataBuffer mime;
    // UID 5 is the message at index 4, the one with the embedded message. The call returns flags,
    // date and raw bytes together.
    ASSERT_TRUE(s.imap.fetchCompleteWithAttachments_u(5, true, flags, date, whole, mime, s.log, s.sp)) << s.log.all();
    EXPECT_FALSE(flags.isFlagSet("\\Seen"));
    EXPECT_NE(date.getSize(), 0u);
    const std::string theirs = dovecot().imaplib(
        "M.select('Shapes', readonly=True)\n"
        "print(M.uid('FETCH', '5', '(BODY.PEEK[])')[1][0][1].hex())\n");
    StringBuffer ours;
    for (uint32_t i = 0; i < mime.getSize(); ++i) {
        // Each byte becomes two lower-case digits, high half first, as python's hex() writes them:
        // 0x4d gives 4d.
        static const char* hex = "0123456789abcdef";
        ours.appendChar(hex[mime.getData2()[i] >> 4]);
        ours.appendChar(hex[mime.getData2()[i] & 15]);
    }
    // Python's print ends its line with a newline, so ours needs one for the strings to be equal.
    ours.appendChar('\n');
    EXPECT_EQ(theirs, ours.getString());
    // Guards against a match between two answers that are equal only because both are nearly
    // empty.
    EXPECT_GT(mime.getSize(), 500u);
}

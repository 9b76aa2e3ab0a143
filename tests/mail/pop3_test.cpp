// The POP3 engine and the mail manager's POP3 members: the listing parsers
// and the terminator search on their own, then dovecot (plain, STLS, POP3S;
// USER/PASS and APOP) with python's poplib reading the same mailbox, and
// scripted servers that misbehave.
#include <gtest/gtest.h>

#include <functional>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MailPeers.h"
#include "core/DataBuffer.h"
#include "mail/ClsDureVoz.h"
#include "mail/Pop3Listing.h"
#include "tls/SChannelLumvek.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "platform/ProgressEvent.h"
#include "keys/ClsPrivateKey.h"
#include "util/ClsBinData.h"
#include "x509/ClsCert.h"
#include "x509/ClsXmlCertVault.h"
#include "util/ClsStringArray.h"

using mailtest::DovecotPop3;
using mailtest::Peer;
using mailtest::Pki;
using mailtest::ScriptedSmtpServer;

namespace {

// A named XString built from UTF-8 text, so that a literal can go to calls that take an XString by
// reference. The text passes through c_str(), so it ends at the first NUL.
struct Xs : XString {
    explicit Xs(const std::string& s) { setFromUtf8(s.c_str()); }
};

std::string S(XString& x) { return x.getUtf8(); }

// The length comes from getSize, so NUL bytes inside a message take part in comparisons instead of
// cutting them short.
std::string str(const DataBuffer& d) { return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize()); }

// Reads the text afresh on each call, so it tells of the component's latest work. After a gtest
// macro's << it runs only when that check has failed.
std::string lastError(ClsDureVoz& m) {
    XString t;
    m.get_LastErrorText(t);
    return S(t);
}

// Commands appear in this log as "> " plus the line sent, CRLF included. Searches that keep the
// CRLF can tell "> UIDL\r\n" from "> UIDL 2\r\n".
std::string sessionLog(ClsDureVoz& m) {
    XString t;
    m.get_Pop3SessionLog(t);
    return S(t);
}

// Owns one component aimed at localhost. Hand it on by reference or as *m: a copy would release m
// a second time in its destructor.
struct Manager {
    Manager(int port, const char* user = "mbx", const char* password = "mbxpass") {
        // A function-local static runs its initialiser once per process, at the first Manager, so
        // the TLS factory is registered and the test CA trusted before a component made here can
        // connect. The lambda returns a value just to give the static something to hold.
        static bool once = [] {
            SChannelLumvek::registerFactory();
            Pki::get().trustCa();
            return true;
        }();
        (void)once;
        m = ClsDureVoz::createNewCls();
        Xs host("localhost"), u(user), pw(password);
        m->put_MailHost(host);
        m->put_MailPort(port);
        m->put_PopUsername(u);
        m->put_PopPassword(pw);
        m->put_ReadTimeout(10);
    }
    // Runs on the early return of a failed ASSERT as well, so a test need not release the
    // component itself.
    ~Manager() { m->deleteSelf(); }
    ClsDureVoz* operator->() { return m; }
    ClsDureVoz& operator*() { return *m; }
    ClsDureVoz* m;
};

// ---- parsers and the terminator search ----

TEST(Pop3Listing, StatAnswers) {
    // The count must fit a non-negative int and the size an unsigned 32-bit number: -1 and
    // 99999999999 are refused as counts, while 4294967295, the largest 32-bit value, is a valid
    // size. Both numbers must be there, so "+OK 3" fails.
    struct Case {
        const char* reply;
        bool ok;
        int count;
        uint32_t size;
    } cases[] = {
        {"+OK 3 1200\r\n", true, 3, 1200},
        {"+OK\r\n", false, 0, 0},
        {"+OK 3\r\n", false, 0, 0},
        {"+OK -1 5\r\n", false, 0, 0},
        {"+OK 99999999999 5\r\n", false, 0, 0},
        {"+OK 0 4294967295\r\n", true, 0, 4294967295u},
    };
    for (const Case& c : cases) {
        // The starting values -7 and 7 match no expected result, so a parser that reported success
        // without writing its outputs would be caught. After a refusal the outputs are not looked
        // at.
        int count = -7;
        uint32_t size = 7;
        EXPECT_EQ(pop3::parseStat(c.reply, count, size), c.ok) << c.reply;
        if (c.ok) {
            EXPECT_EQ(count, c.count);
            EXPECT_EQ(size, c.size);
        }
    }
}

TEST(Pop3Listing, ListAndUidlLinesWithCaps) {
    // The status line gives no entry. 1 and 3 are taken; 5000000 and 4294967296, which is 2 to the
    // 32nd, are counted as dropped; "bogus" and "2 x" do not scan and are skipped without being
    // counted. That leaves two entries and a dropped count of 2.
    const std::string list = "+OK 3 messages\r\n1 120\r\n3 400\r\n5000000 9\r\nbogus\r\n4294967296 1\r\n2 x\r\n.\r\n";
    std::vector<pop3::ListingEntry> out;
    unsigned dropped = 0;
    pop3::parseListing(list.data(), list.size(), false, out, dropped);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].msgNum, 1);
    EXPECT_EQ(out[0].size, 120u);
    EXPECT_EQ(out[1].msgNum, 3);
    EXPECT_EQ(dropped, 2u);  // 5000000 and the number past 32 bits

    const std::string uidl = "1 abc\r\n2 " + std::string(71, 'u') + "\r\n3 a\x01z\r\n4 whatever\n5000001 big\r\n";
    out.clear();
    pop3::parseListing(uidl.data(), uidl.size(), true, out, dropped);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].uidl, "abc");
    EXPECT_EQ(out[1].msgNum, 4);
    EXPECT_EQ(out[1].uidl, "whatever");
    // dropped still held 2 from the first call, so a result of 1 shows that parseListing sets the
    // counter anew and does not add to it. The two malformed UIDLs are not part of it.
    EXPECT_EQ(dropped, 1u);
}

// The incremental search, fed in pieces cut at every point, finds the same
// end as a search of the whole, and a "." inside a line never ends it.
TEST(Pop3Listing, TerminatorFoundAcrossPieces) {
    const std::string replies[] = {
        ".\r\n", "a\r\n.\r\n", "x.\r\n..\r\n.\r\nafter", "CAPA.\r\nSTLS\r\n.\r\n", "\r\n.\r\n", "no end\r\n.x\r\n",
    };
    // Each value is the offset just past the terminator, and 0 means none was found. In the third
    // reply "x.\r\n" takes 4 bytes, "..\r\n" another 4 and ".\r\n" 3, which makes 11; the "after"
    // that follows is left out.
    const size_t expected[] = {3, 6, 11, 16, 5, 0};
    for (size_t r = 0; r < sizeof replies / sizeof *replies; ++r) {
        const std::string& s = replies[r];
        const auto* d = reinterpret_cast<const unsigned char*>(s.data());
        for (size_t cut = 0; cut <= s.size(); ++cut) {
            // The searcher carries its position and line state from one scan to the next, so each
            // cut needs a new one. With true, a "." as the very first byte counts as standing at
            // the start of a line, which is why ".\r\n" alone ends at 3.
            pop3::MultiLineEnd f(true);
            size_t end = f.scan(d, cut);
            // The second call gets the buffer from its beginning with the new total length, not
            // just the added bytes, and offsets are therefore always relative to the whole reply.
            // It is skipped when the first piece already held the terminator.
            if (!end) end = f.scan(d, s.size());
            EXPECT_EQ(end, expected[r]) << r << " cut " << cut;
        }
    }
}

TEST(Pop3Listing, UnstuffKeepsTrailingBlankLines) {
    // One leading dot goes from each line that starts with two or more, so "..." becomes ".." and
    // ".." becomes ".". Dots inside a line stay, as in "x..y". The closing ".\r\n" is removed but
    // the CRLF before it belongs to the message, and blank lines ahead of it are kept.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"..first\r\nb\r\n\r\n\r\n.\r\n", ".first\r\nb\r\n\r\n\r\n"},
        {".\r\n", ""},
        {"a\r\n...\r\n..\r\n.\r\n", "a\r\n..\r\n.\r\n"},
        {"x..y\r\n.\r\n", "x..y\r\n"},
    };
    for (const Case& c : cases) {
        DataBuffer d;
        d.append(c.in, unsigned(strlen(c.in)));
        pop3::unstuffMessage(d);
        EXPECT_EQ(str(d), c.out);
    }
}

// ---- dovecot ----

std::vector<std::string> seeded() {
    // The same three messages come back on each call, so tests call this again to get the expected
    // bytes. Message number n is element n - 1, and the subjects "one", "two" and "three" follow
    // that order.
    std::string big = "From: a@x.test\r\nSubject: two\r\n\r\n";
    for (int i = 0; i < 6000; ++i)
        big += (i % 7 == 0 ? "." : "") + std::string("line ") + std::to_string(i) + " of the long body\r\n";
    // The first message has lines starting with one and two dots and ends in blank lines. The
    // third has a body line that is a lone ".", which would look like the end of the reply if it
    // were not stuffed, and an X-UIDL header of its own that must not pass for the server's.
    return {
        "From: a@x.test\r\nTo: b@y.test\r\nSubject: one\r\n\r\nbody\r\n.dot line\r\n..two dots\r\n\r\n\r\n",
        big,
        "From: Cee <c@x.test>\r\nX-UIDL: forged\r\nDate: Mon, 28 Dec 2026 10:00:00 +0000\r\nSubject: three\r\n\r\n.\r\nlast\r\n",
    };
}

// One server serves the whole suite, so a test here must leave its three messages in place. Tests
// that commit deletions start a server of their own instead.
class Pop3Dovecot : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new DovecotPop3(seeded()); }
    static void TearDownTestSuite() {
        delete s_server;
        s_server = nullptr;
    }
    static DovecotPop3* s_server;
};
DovecotPop3* Pop3Dovecot::s_server = nullptr;

TEST_F(Pop3Dovecot, FetchesEachMessageByteForByteAndAgreesWithPoplib) {
    Manager m(s_server->port());
    ASSERT_TRUE(m->Pop3BeginSession(nullptr)) << lastError(*m);
    EXPECT_EQ(m->get_Pop3SessionId(), 1);
    const std::vector<std::string> msgs = seeded();
    EXPECT_EQ(m->GetMailboxCount(nullptr), 3);
    // The snippet sees poplib's logged-in connection as p. Python's print ends the output with a
    // newline, so these comparisons add "\n" to the component's side or cut it from poplib's.
    const std::string stat = s_server->poplib("print(p.stat()[1])");
    EXPECT_EQ(std::to_string(m->GetMailboxSize(nullptr)) + "\n", stat);

    ClsStringArray* uidls = m->GetUidls(nullptr);
    ASSERT_NE(uidls, nullptr) << lastError(*m);
    // poplib's uidl() returns a tuple whose second item lists lines such as b'1 abc'. The second
    // word of each is the UIDL, and joining them by spaces gives one string that checks both
    // values and order.
    const std::string theirs = s_server->poplib("print(' '.join(l.split()[1].decode() for l in p.uidl()[1]))");
    std::string ours;
    for (int i = 0; i < uidls->get_Count(); ++i) {
        XString u;
        uidls->GetString(i, u);
        ours += (i ? " " : "") + S(u);
    }
    EXPECT_EQ(ours + "\n", theirs);
    ASSERT_EQ(uidls->get_Count(), 3);

    for (int n = 1; n <= 3; ++n) {
        DataBuffer mime;
        ASSERT_TRUE(m->FetchMimeByMsgnum(n, nullptr, mime)) << lastError(*m);
        // Equality with the seeded text covers dot-unstuffing, trailing blank lines and the
        // removal of the terminator at once.
        EXPECT_EQ(str(mime), msgs[size_t(n - 1)]) << n;
        // By UIDL, and its size as LIST reports it to poplib.
        XString u;
        uidls->GetString(n - 1, u);
        DataBuffer again;
        ASSERT_TRUE(m->FetchMime(u, nullptr, again));
        EXPECT_EQ(str(again), msgs[size_t(n - 1)]);
        // For a single message poplib's list(n) returns the raw answer, "+OK n size", so the size
        // is the third word, not the second as in the full listing.
        EXPECT_EQ(std::to_string(m->GetSizeByUidl(u, nullptr)) + "\n",
                  s_server->poplib("print(p.list(" + std::to_string(n) + ").split()[2].decode())"));
    }
    uidls->deleteSelf();

    // One session throughout; the password never appears in the log.
    const std::string log = sessionLog(*m);
    EXPECT_NE(log.find("> USER mbx\r\n"), std::string::npos);
    EXPECT_NE(log.find("> PASS ****\r\n"), std::string::npos);
    EXPECT_EQ(log.find("mbxpass"), std::string::npos);
    // Still 1 after all the fetches by number and by UIDL: none of them logged in again.
    EXPECT_EQ(m->get_Pop3SessionId(), 1);
    EXPECT_TRUE(m->Pop3EndSession(nullptr));
    EXPECT_FALSE(m->get_IsPop3Connected());
}

// Joins the seven arguments with "|" into one string, so an empty field shows up as two bars side
// by side and a single comparison covers them all.
struct ReceivedEvents : ProgressEvent {
    void pevEmailReceived(const char* subject, const char* fromAddr, const char* fromName, const char* returnPath,
                          const char* date, const char* uidl, int size) override {
        got.push_back(std::string(subject) + "|" + fromAddr + "|" + fromName + "|" + returnPath + "|" + date + "|" +
                      uidl + "|" + std::to_string(size));
    }
    std::vector<std::string> got;
};

// v starts out empty and the call's result is not looked at, so the tests read "" as the header
// being absent.
std::string header(ClsEmail& e, const char* name) {
    Xs n(name);
    XString v;
    e.GetHeaderField(n, v);
    return S(v);
}

// Emails carry the server's UIDL as X-UIDL, never their own; EmailReceived
// fires once per message with its seven texts.
TEST_F(Pop3Dovecot, EmailsCarryTheServersUidlAndFireEmailReceived) {
    Manager m(s_server->port());
    ReceivedEvents events;
    ASSERT_TRUE(m->Pop3BeginSession(&events));
    // The value keeps print's trailing newline, which is why the header gets "\n" added below and
    // the event text uses substr to cut it off.
    const std::string uidl3 = s_server->poplib("print(p.uidl(3).split()[2].decode())");
    ClsEmail* e = m->FetchByMsgnum(3, &events);
    ASSERT_NE(e, nullptr) << lastError(*m);
    EXPECT_EQ(header(*e, "X-UIDL") + "\n", uidl3);
    e->deleteSelf();
    // The second argument is the message number. This call fires EmailReceived as well, which
    // makes it the second event checked at the end.
    ClsEmail* h = m->FetchSingleHeader(0, 1, &events);
    ASSERT_NE(h, nullptr) << lastError(*m);
    EXPECT_EQ(header(*h, "LVZ-HeaderOnly"), "true");
    EXPECT_EQ(header(*h, "LVZ-Size"), std::to_string(seeded()[0].size()));
    h->deleteSelf();
    {
        // A fresh session asks for this message's size and UIDL alone.
        Manager fresh(s_server->port());
        ASSERT_TRUE(fresh->Pop3BeginSession(nullptr));
        ClsEmail* h2 = fresh->FetchSingleHeader(0, 2, nullptr);
        ASSERT_NE(h2, nullptr) << lastError(*fresh);
        EXPECT_EQ(header(*h2, "X-UIDL") + "\n", s_server->poplib("print(p.uidl(2).split()[2].decode())"));
        EXPECT_EQ(header(*h2, "LVZ-Size") + "\n", s_server->poplib("print(p.list(2).split()[2].decode())"));
        h2->deleteSelf();
        const std::string log = sessionLog(*fresh);
        // Here the trailing CRLF matters: "> LIST 2\r\n" must be in the log, while "> LIST\r\n",
        // the command for the whole mailbox, must not. poplib's own commands run on another
        // connection and do not show up in this log.
        EXPECT_NE(log.find("> LIST 2\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("> UIDL 2\r\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("> UIDL\r\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("> LIST\r\n"), std::string::npos) << log;
    }
    // One event for message 3 and one for the header of message 1. The fresh component was given
    // no event object and adds nothing.
    ASSERT_EQ(events.got.size(), 2u);
    // The empty field between "Cee" and the date is the return path, which the message lacks.
    EXPECT_EQ(events.got[0], "three|c@x.test|Cee||Mon, 28 Dec 2026 10:00:00 +0000|" +
                                 uidl3.substr(0, uidl3.size() - 1) + "|" + std::to_string(seeded()[2].size()));
    const std::string uidl1 = s_server->poplib("print(p.uidl(1).split()[2].decode())");
    // The first message has no sender name, return path or date, so four bars stand between the
    // address and the UIDL. rfind with position 0 tests for a prefix, which leaves the size at the
    // end unchecked.
    EXPECT_EQ(events.got[1].rfind("one|a@x.test||||" + uidl1.substr(0, uidl1.size() - 1) + "|", 0), 0u)
        << events.got[1];
}

TEST_F(Pop3Dovecot, TlsWaysAndApop) {
    {
        Manager m(s_server->port());
        // STLS starts on the plain port and upgrades the connection before the login. The
        // certificate can be verified because Manager's constructor made the test CA trusted.
        m->put_Pop3Stls(true);
        ASSERT_TRUE(m->Pop3BeginSession(nullptr)) << lastError(*m);
        EXPECT_TRUE(m->get_Pop3SslServerCertVerified());
        EXPECT_NE(sessionLog(*m).find("> STLS\r\n"), std::string::npos);
        EXPECT_EQ(m->GetMailboxCount(nullptr), 3);
    }
    {
        Manager m(s_server->port());
        // This setting allows a plain session too, so the verified certificate is what shows that
        // the upgrade took place.
        m->put_Pop3StlsIfPossible(true);
        ASSERT_TRUE(m->Pop3BeginSession(nullptr)) << lastError(*m);
        EXPECT_TRUE(m->get_Pop3SslServerCertVerified());
    }
    {
        Manager m(s_server->tlsPort());
        // TLS from the first byte, which is why this block uses the server's other port.
        m->put_PopSsl(true);
        ASSERT_TRUE(m->Pop3BeginSession(nullptr)) << lastError(*m);
        EXPECT_TRUE(m->get_Pop3SslServerCertVerified());
        DataBuffer mime;
        // Message 2 is longer than 150,000 bytes and a TLS record carries at most 16,384, so the
        // fetch has to piece together at least ten records.
        ASSERT_TRUE(m->FetchMimeByMsgnum(2, nullptr, mime));
        EXPECT_EQ(str(mime), seeded()[1]);
    }
    {
        Manager m(s_server->port());
        m->put_UseApop(true);
        ASSERT_TRUE(m->Pop3BeginSession(nullptr)) << lastError(*m);
        const std::string log = sessionLog(*m);
        EXPECT_NE(log.find("> APOP mbx "), std::string::npos);
        // Looks for the bare word, so a USER command in any form would fail the check.
        EXPECT_EQ(log.find("USER"), std::string::npos);
        Xs wrong("nope");
        m->put_PopPassword(wrong);
        // The password changed: a new session, which APOP now fails, with
        // no USER/PASS after it.
        EXPECT_FALSE(m->Pop3BeginSession(nullptr));
        EXPECT_EQ(sessionLog(*m).find("USER"), std::string::npos);
    }
}

TEST_F(Pop3Dovecot, SessionIsReusedUntilASettingChanges) {
    Manager m(s_server->port());
    ASSERT_TRUE(m->Pop3BeginSession(nullptr));
    // Nothing was set between the two calls, so the second keeps the open session and the id stays
    // at 1.
    ASSERT_TRUE(m->Pop3BeginSession(nullptr));
    EXPECT_EQ(m->get_Pop3SessionId(), 1);
    // Port and TLS mode change together before the next begin. The two changes cost one new
    // session, so the id goes from 1 to 2.
    m->put_MailPort(s_server->tlsPort());
    m->put_PopSsl(true);
    ASSERT_TRUE(m->Pop3BeginSession(nullptr)) << lastError(*m);
    EXPECT_EQ(m->get_Pop3SessionId(), 2);
    EXPECT_TRUE(m->get_Pop3SslServerCertVerified());
}

TEST(Pop3DovecotDelete, MarksCommitOnQuitOnly) {
    DovecotPop3 server(seeded());
    // Holds "u1 u2 u3\n"; the tests below cut single UIDLs out of it. This test deletes for good,
    // hence the server of its own.
    const std::string before = server.poplib("print(' '.join(l.split()[1].decode() for l in p.uidl()[1]))");
    Manager m(server.port());
    // By number needs a session begun.
    EXPECT_FALSE(m->DeleteByMsgnum(1, nullptr));
    ASSERT_TRUE(m->Pop3BeginSession(nullptr));
    ASSERT_TRUE(m->DeleteByMsgnum(1, nullptr));
    // A message marked in this session cannot be marked again or fetched. Pop3Reset takes the
    // marks back, after which the same number works once more.
    EXPECT_FALSE(m->DeleteByMsgnum(1, nullptr));
    EXPECT_NE(lastError(*m).find("Message already marked for delete"), std::string::npos);
    DataBuffer mime;
    EXPECT_FALSE(m->FetchMimeByMsgnum(1, nullptr, mime));
    ASSERT_TRUE(m->Pop3Reset(nullptr));
    EXPECT_TRUE(m->FetchMimeByMsgnum(1, nullptr, mime));

    // Marked, then closed without QUIT: nothing goes.
    ASSERT_TRUE(m->DeleteByMsgnum(3, nullptr));
    // POP3 removes marked messages when the client sends QUIT, so closing without it keeps message
    // 3, and poplib still counts three.
    ASSERT_TRUE(m->Pop3EndSessionNoQuit(nullptr));
    EXPECT_EQ(server.poplib("print(p.stat()[0])"), "3\n");

    // By UIDL, then QUIT: a second client sees it gone.
    const std::string first = before.substr(0, before.find(' '));
    // Takes the middle UIDL, the one of the large message. For "u1 u2 u3\n" the spaces are at 2
    // and 5, so the cut starts at 3 and is 5 - 2 - 1 = 2 characters long.
    const std::string big = before.substr(before.find(' ') + 1, before.rfind(' ') - before.find(' ') - 1);
    Xs uidl(first);
    // No session is open at this point: the call opens one itself, unlike DeleteByMsgnum, which
    // was refused at the top of the test. A message number means something only within a session,
    // while a UIDL keeps its meaning across sessions.
    ASSERT_TRUE(m->DeleteByUidl(uidl, nullptr)) << lastError(*m);
    ASSERT_TRUE(m->Pop3EndSession(nullptr));
    const std::string after = server.poplib("print(' '.join(l.split()[1].decode() for l in p.uidl()[1]))");
    EXPECT_EQ(after.find(first), std::string::npos);
    EXPECT_EQ(server.poplib("print(p.stat()[0])"), "2\n");

    Xs gone(first);
    EXPECT_FALSE(m->DeleteByUidl(gone, nullptr));
    EXPECT_NE(lastError(*m).find("UIDL not found on POP3 server"), std::string::npos);

    // A transfer skips what is above SizeLimit, neither fetching nor
    // deleting it: the large message is the one left.
    m->put_SizeLimit(1000);
    // Two messages are left, the large one and "three". One is moved, and the UIDL still on the
    // server afterwards is compared with big.
    ClsEmailBundle* moved = m->TransferMail(nullptr);
    ASSERT_NE(moved, nullptr) << lastError(*m);
    EXPECT_EQ(moved->get_MessageCount(), 1);
    moved->deleteSelf();
    EXPECT_EQ(server.poplib("print(' '.join(l.split()[1].decode() for l in p.uidl()[1]))"), big + "\n");
}

// The subjects left on the server, in message order, as poplib sees them.
std::string remainingSubjects(const DovecotPop3& server) {
    // "Subject: " is nine bytes, so l[9:] is the subject itself. The [0] takes the first Subject
    // line, which matters for messages made by putting a new Subject in front of seeded()[1],
    // whose own "Subject: two" follows in the same header. A message without a Subject would make
    // the snippet fail.
    return server.poplib(
        "print(' '.join([l[9:].decode() for l in p.top(i + 1, 0)[1] if l.startswith(b'Subject: ')][0]"
        " for i in range(len(p.list()[1]))))");
}

std::vector<std::string> bundleSubjects(ClsEmailBundle& b) {
    std::vector<std::string> got;
    for (int i = 0; i < b.get_MessageCount(); ++i) {
        ClsEmail* e = b.GetEmail(i);
        // A missing email is passed over, so the list comes out shorter and the caller's
        // comparison fails instead of the loop crashing.
        if (!e) continue;
        XString subject;
        e->get_Subject(subject);
        got.push_back(S(subject));
        // GetEmail hands out an object the caller releases, apart from the bundle itself.
        e->deleteSelf();
    }
    return got;
}

// Removes a message through a second session as soon as the first message
// of a transfer arrives, after the transfer has listed the mailbox.
struct VanishOnFirstReceived : ProgressEvent {
    // Keeps a reference to the server, which must outlive this object.
    VanishOnFirstReceived(const DovecotPop3& s, const std::string& subject) : server(s), victim(subject) {}
    void pevEmailReceived(const char*, const char*, const char*, const char*, const char*, const char*, int) override {
        // The flag is set before poplib runs, so later events do nothing and one message at most
        // is removed.
        if (done) return;
        done = true;
        // Finds the number of the message whose header has exactly this Subject line and deletes
        // it; said gets the first three characters of the answer and a newline, "+OK\n" on
        // success. The victim's name is pasted into a Python literal, so it must be plain text
        // without quotes or backslashes.
        said = server.poplib("n = [i + 1 for i in range(len(p.list()[1])) if b'Subject: " + victim +
                             "' in p.top(i + 1, 0)[1]][0]\nprint(p.dele(n).decode()[:3])");
    }
    const DovecotPop3& server;
    std::string victim, said;
    bool done = false;
};

// Only fetched messages are deleted: MaxCount takes the newest, SizeLimit
// leaves the large ones, and a message gone before its fetch fails the
// transfer without costing any other message.
TEST(Pop3DovecotTransfer, DeletesOnlyWhatItFetched) {
    const std::string big = seeded()[1];
    auto msg = [](const std::string& subject) { return "From: a@x.test\r\nSubject: " + subject + "\r\n\r\nhi\r\n"; };
    // Seven messages, numbered 1 to 7 as a, b1, c, d, e, b2, f. The two named b are the ones over
    // the size limit.
    DovecotPop3 server(
        {msg("a"), "Subject: b1\r\n" + big, msg("c"), msg("d"), msg("e"), "Subject: b2\r\n" + big, msg("f")});
    Manager m(server.port());
    m->put_ImmediateDelete(true);
    m->put_SizeLimit(1000);

    // The count is applied before the size: the newest four are d, e, b2 and f, and b2 is then
    // passed over for its size. Three messages move, not four, and a, b1, c and b2 stay.
    m->put_MaxCount(4);
    ClsEmailBundle* moved = m->TransferMail(nullptr);
    ASSERT_NE(moved, nullptr) << lastError(*m);
    EXPECT_EQ(lastError(*m).find("Failed."), std::string::npos) << lastError(*m);
    EXPECT_EQ(bundleSubjects(*moved), (std::vector<std::string>{"d", "e", "f"}));
    moved->deleteSelf();
    EXPECT_NE(lastError(*m).find("Downloading last N messages according to MaxCount"), std::string::npos);
    EXPECT_EQ(remainingSubjects(server), "a b1 c b2\n");

    // 0 lifts the count limit, so this transfer looks at all that is left: a is 1, b1 is 2, c is 3
    // and b2 is 4.
    m->put_MaxCount(0);
    VanishOnFirstReceived vanish(server, "c");
    moved = m->TransferMail(&vanish);
    // A bundle comes back although the call logs "Failed.": it holds what could be fetched, so a
    // caller who wants to know about losses has to read the log too.
    ASSERT_NE(moved, nullptr) << lastError(*m);
    EXPECT_EQ(vanish.said, "+OK\n");
    // a is fetched and its event removes c. The fetch of number 3 then fails, and b1 and b2 are
    // too large, which leaves a as the whole result.
    EXPECT_EQ(bundleSubjects(*moved), (std::vector<std::string>{"a"}));
    moved->deleteSelf();
    const std::string log = lastError(*m);
    EXPECT_NE(log.find("Not every message could be fetched"), std::string::npos) << log;
    EXPECT_NE(log.find("FailedMsgNum: 3"), std::string::npos) << log;
    EXPECT_NE(log.find("missingUidl"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed."), std::string::npos) << log;
    // A message that was not fetched must not be deleted. c went through the other session, so the
    // component has to send no DELE for it.
    EXPECT_EQ(sessionLog(*m).find("DELE 3\r\n"), std::string::npos);
    EXPECT_EQ(remainingSubjects(server), "b1 b2\n");
}

TEST_F(Pop3Dovecot, CopyMailWithMaxCountAndSizeLimit) {
    Manager m(s_server->port());
    struct Case {
        // 0 means no limit for either setting. A count of 2 takes the highest numbers, "two" and
        // "three"; a size limit of 1000 drops just "two", the large one.
        int maxCount, sizeLimit;
        std::vector<std::string> subjects;
    } cases[] = {
        {0, 0, {"one", "two", "three"}}, {2, 0, {"two", "three"}}, {0, 1000, {"one", "three"}}, {1, 0, {"three"}}};
    for (const Case& c : cases) {
        // The same component runs all the cases, so both settings are written each time, zeros
        // included; otherwise the limits of one case would carry over into the next.
        m->put_MaxCount(c.maxCount);
        m->put_SizeLimit(c.sizeLimit);
        ClsEmailBundle* b = m->CopyMail(nullptr);
        ASSERT_NE(b, nullptr) << lastError(*m);
        std::vector<std::string> got;
        for (int i = 0; i < b->get_MessageCount(); ++i) {
            ClsEmail* e = b->GetEmail(i);
            ASSERT_NE(e, nullptr);
            XString subject;
            e->get_Subject(subject);
            got.push_back(S(subject));
            e->deleteSelf();
        }
        b->deleteSelf();
        EXPECT_EQ(got, c.subjects) << c.maxCount << " " << c.sizeLimit;
    }
    // Copying leaves the mailbox as it was.
    EXPECT_EQ(s_server->poplib("print(p.stat()[0])"), "3\n");
}

// ConnectFailReason follows each session attempt: refused, then none.
TEST_F(Pop3Dovecot, ConnectFailReasonFollowsEachAttempt) {
    // The port is a free one with nothing listening, so the connection is refused.
    Manager m(lvtest::freeLoopbackPort());
    // CheckMail opens a session itself and returns the number of messages, so -1 stands apart from
    // an empty mailbox, which would give 0.
    EXPECT_EQ(m->CheckMail(nullptr), -1);
    EXPECT_EQ(m->get_ConnectFailReason(), 7) << lastError(*m);
    m->put_MailPort(s_server->port());
    EXPECT_EQ(m->CheckMail(nullptr), 3) << lastError(*m);
    EXPECT_EQ(m->get_ConnectFailReason(), 0);
    EXPECT_TRUE(m->Pop3EndSession(nullptr));
}

// Records each percentage and can ask for an abort. abortAt 0 leaves the call alone; otherwise the
// first value at or above it sets abort.
struct PercentEvents : ProgressEvent {
    void pevPercentDone(int pct, bool& abort) override {
        seen.push_back(pct);
        if (abortAt && pct >= abortAt) abort = true;
    }
    // Rising step by step to 100, which comes once, last.
    bool risesToTheEnd() const {
        // Each value must be greater than the one before, so repeats fail as well as falls.
        // Together with 100 as the last value this means 100 can occur just once.
        for (size_t i = 1; i < seen.size(); ++i)
            if (seen[i] <= seen[i - 1]) return false;
        // At least three events are required, so a jump such as "5 100" fails. The size test also
        // runs before back(), which must not be called on an empty vector.
        return seen.size() >= 3 && seen.back() == 100;
    }
    std::string shown() const {
        std::string out;
        for (int p : seen) out += std::to_string(p) + " ";
        return out;
    }
    std::vector<int> seen;
    int abortAt = 0;
};

// Each member budgets its commands (20 points each) and message bytes, so
// percent-done rises through the call instead of jumping to the end.
TEST_F(Pop3Dovecot, PercentDoneRisesThroughEachMember) {
    ClsStringArray* uidls = nullptr;
    {
        Manager m(s_server->port());
        uidls = m->GetUidls(nullptr);
        ASSERT_TRUE(uidls && uidls->get_Count() == 3);
    }
    XString big;
    // Index 1 is the UIDL of the large message, which gives FetchEmail, the one member here that
    // fetches a single message, enough bytes to report progress on.
    uidls->GetString(1, big);
    using Member = std::function<bool(ClsDureVoz&, ProgressEvent*)>;
    // Releases the bundle whatever its count; a null bundle gives false.
    const auto bundleOf3 = [](ClsEmailBundle* b) {
        const bool three = b && b->get_MessageCount() == 3;
        if (b) b->deleteSelf();
        return three;
    };
    const struct {
        const char* name;
        Member call;
    } members[] = {
        {"GetAllHeaders", [&](ClsDureVoz& d, ProgressEvent* e) { return bundleOf3(d.GetAllHeaders(0, e)); }},
        {"FetchMultipleHeaders",
         [&](ClsDureVoz& d, ProgressEvent* e) { return bundleOf3(d.FetchMultipleHeaders(*uidls, 0, e)); }},
        {"FetchMultiple", [&](ClsDureVoz& d, ProgressEvent* e) { return bundleOf3(d.FetchMultiple(*uidls, e)); }},
        {"CopyMail", [&](ClsDureVoz& d, ProgressEvent* e) { return bundleOf3(d.CopyMail(e)); }},
        {"FetchMultipleMime",
         [&](ClsDureVoz& d, ProgressEvent* e) {
             ClsStringArray* a = d.FetchMultipleMime(*uidls, e);
             const bool three = a && a->get_Count() == 3;
             if (a) a->deleteSelf();
             return three;
         }},
        {"FetchEmail",
         [&](ClsDureVoz& d, ProgressEvent* e) {
             ClsEmail* email = d.FetchEmail(big, e);
             if (email) email->deleteSelf();
             return email != nullptr;
         }},
        {"GetMailboxInfoXml",
         [&](ClsDureVoz& d, ProgressEvent* e) {
             XString xml;
             return d.GetMailboxInfoXml(e, xml);
         }},
        // Marks only: the session ends without QUIT.
        {"DeleteMultiple",
         [&](ClsDureVoz& d, ProgressEvent* e) {
             // With immediate deletion on, the call would end with QUIT and the messages would be
             // gone for the rest of the suite.
             d.put_ImmediateDelete(false);
             const bool ok = d.DeleteMultiple(*uidls, e);
             // The session is closed first and ok is looked at second, so the marks are discarded
             // even if DeleteMultiple reported failure.
             return d.Pop3EndSessionNoQuit(nullptr) && ok;
         }},
    };
    for (const auto& member : members) {
        // A new component: the index is fetched inside the budget.
        Manager m(s_server->port());
        // The login gets no event object, so the recorded percentages belong to the member under
        // test alone.
        ASSERT_TRUE(m->Pop3BeginSession(nullptr)) << lastError(*m);
        PercentEvents events;
        EXPECT_TRUE(member.call(*m, &events)) << member.name << " " << lastError(*m);
        EXPECT_TRUE(events.risesToTheEnd()) << member.name << ": " << events.shown();
    }
    uidls->deleteSelf();
    EXPECT_EQ(s_server->poplib("print(p.stat()[0])"), "3\n");

    // An abort asked for at a percent-done event fails the command under
    // way: the call stops before the last header, and no event follows.
    Manager m(s_server->port());
    PercentEvents events;
    events.abortAt = 50;
    ClsEmailBundle* b = m->GetAllHeaders(0, &events);
    // An aborted call may return nothing or the headers it had so far, and either is accepted;
    // what it must not return is all three.
    EXPECT_TRUE(!b || b->get_MessageCount() < 3);
    if (b) b->deleteSelf();
    EXPECT_NE(lastError(*m).find("aborted by application"), std::string::npos) << lastError(*m);
    ASSERT_FALSE(events.seen.empty());
    // The event that asked for the abort must be the last one: it reached 50, and nothing came
    // after it, least of all a 100.
    EXPECT_GE(events.seen.back(), 50);
    EXPECT_LT(events.seen.back(), 100) << events.shown();
}

// A login refused with "requires SSL" is tried once more over STLS, which
// then stays on.
TEST(Pop3RequiresSsl, RetriesWithStls) {
    // Each string scripts one connection, in the order the client makes them, with one step per
    // line. The \\r\\n reaches the script as an escape for the line end to send, while a plain \n
    // separates steps. The first connection refuses the password after USER and PASS; the second
    // upgrades with STLS and then accepts both.
    ScriptedSmtpServer server({
        "send +OK ready\\r\\n\nrecv\nsend +OK\\r\\n\nrecv\nsend -ERR Plaintext login requires SSL\\r\\n\nrecv",
        "send +OK ready\\r\\n\nrecv\nsend +OK Begin TLS\\r\\n\ntls\nrecv\nsend +OK\\r\\n\nrecv\nsend +OK\\r\\n\n"
        "recv",
    });
    Manager m(server.port());
    ASSERT_TRUE(m->Pop3BeginSession(nullptr)) << lastError(*m);
    // The test never turned STLS on; the retry did.
    EXPECT_TRUE(m->get_Pop3Stls());
    EXPECT_TRUE(m->get_Pop3SslServerCertVerified());
    // The refused first connection did not use up an id.
    EXPECT_EQ(m->get_Pop3SessionId(), 1);
    m.m->Pop3EndSessionNoQuit(nullptr);
    // Waits for both scripted connections to finish, so that received() holds all the client sent.
    ASSERT_TRUE(server.waitDone(2));
    EXPECT_EQ(server.received().find("PLAINTEXT BEFORE TLS"), std::string::npos);
}

// ---- XOAUTH2, in one step and in Exchange's two ----

TEST(Pop3Xoauth2, TokenSentInBothFormsAndNeverLogged) {
    // The first script takes the token on the AUTH line itself. The second greets as Exchange,
    // answers the bare AUTH line with "+ " and reads the token from a line of its own. In both,
    // the last answer, "+OK 0 0", is for the count asked for below.
    ScriptedSmtpServer server({
        "send +OK ready\\r\\n\nrecv\nsend +OK\\r\\n\nrecv\nsend +OK 0 0\\r\\n\nrecv",
        "send +OK The Microsoft Exchange POP3 service is ready.\\r\\n\nrecv\nsend + \\r\\n\nrecv\nsend +OK\\r\\n\nrecv\n"
        "send +OK 0 0\\r\\n\nrecv",
    });
    // The decoded form is user=, then auth=Bearer, with byte 1 after each part and a second one at
    // the end. The doubled backslash leaves \x01 for Python to interpret.
    const std::string b64 = runPython(
        "import base64; print(base64.b64encode(b'user=ann@x.test\\x01auth=Bearer tok123\\x01\\x01').decode())");
    for (int i = 0; i < 2; ++i) {
        Manager m(server.port(), "ann@x.test", "pw");
        // The second token already begins with "Bearer ". Both rounds are compared with the same
        // base64 text, so the word must not be put in twice.
        Xs token(i == 0 ? "tok123" : "Bearer tok123");
        m->put_OAuth2AccessToken(token);
        ASSERT_TRUE(m->Pop3BeginSession(nullptr)) << lastError(*m);
        EXPECT_EQ(m->GetMailboxCount(nullptr), 0);
        const std::string log = sessionLog(*m);
        EXPECT_EQ(log.find("tok123"), std::string::npos);
        EXPECT_NE(log.find("<base64 string in XOAUTH2 format>"), std::string::npos);
    }
    ASSERT_TRUE(server.waitDone(2));
    const std::string got = server.received();
    // The two checks differ in what follows XOAUTH2: a space when the token is on the same line,
    // CRLF when it comes on the next.
    EXPECT_NE(got.find("AUTH XOAUTH2 " + b64.substr(0, b64.size() - 1) + "\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("AUTH XOAUTH2\r\n" + b64.substr(0, b64.size() - 1) + "\r\n"), std::string::npos) << got;
    // A password was set as well, but with a token present it must not be sent.
    EXPECT_EQ(got.find("PASS"), std::string::npos);
}

// ---- servers that misbehave ----

const char* kLogin = "send +OK ready\\r\\n\nrecv\nsend +OK\\r\\n\nrecv\nsend +OK\\r\\n";

TEST(Pop3Hostile, EachMisbehaviourFailsWithItsReason) {
    // 70,000 characters and no line end: the client has to give up by length, since neither an end
    // of line nor a closed connection tells it to stop.
    const std::string endless = "send +OK " + std::string(70000, 'x');
    // Scripts are handed out by connection, so the blocks below must run in this order and each
    // may connect just once.
    ScriptedSmtpServer server({
        // 1: an IMAP greeting
        "send * OK IMAP4rev1 ready\\r\\n\nrecv",
        // 2: a message whose data stops after ">." with no terminator
        std::string(kLogin) +
            "\nrecv\nsend +OK 1 20\\r\\n\nrecv\nsend +OK 20 octets\\r\\nSubject: x\\r\\n\\r\\n>.\\r\\n\nrecv",
        // 3: a status line that never ends
        endless,
        // 4: UIDL refused: nothing can be deleted by UIDL
        std::string(kLogin) + "\nrecv\nsend -ERR not supported\\r\\n\nrecv\nsend +OK\\r\\n\nrecv",
        // 5: UIDL numbers past the cap are ignored
        std::string(kLogin) +
            "\nrecv\nsend +OK\\r\\n1 aaa\\r\\n5000000 bbb\\r\\n99999999999 ccc\\r\\n2 ddd\\r\\n.\\r\\n\nrecv",
        // 6: plaintext injected right after the STLS answer
        "send +OK ready\\r\\n\nrecv\nsend +OK Begin TLS\\r\\n+OK injected\\r\\n\nrecv",
    });
    {
        Manager m(server.port());
        EXPECT_FALSE(m->Pop3BeginSession(nullptr));
        EXPECT_NE(lastError(*m).find("This seems to be an IMAP server"), std::string::npos);
    }
    {
        Manager m(server.port());
        // The script stops sending and waits, so this test lasts as long as the read timeout; the
        // small value keeps it short.
        m->put_ReadTimeout(1);
        ASSERT_TRUE(m->Pop3BeginSession(nullptr)) << lastError(*m);
        DataBuffer mime;
        EXPECT_FALSE(m->FetchMimeByMsgnum(1, nullptr, mime));
        // The part of the message that did arrive is not passed on: a failed fetch leaves the
        // output empty.
        EXPECT_EQ(mime.getSize(), 0u);
        EXPECT_NE(lastError(*m).find("Timed out waiting for the POP3 server."), std::string::npos) << lastError(*m);
    }
    {
        Manager m(server.port());
        EXPECT_FALSE(m->Pop3BeginSession(nullptr));
        EXPECT_NE(lastError(*m).find("The POP3 server's reply is too long."), std::string::npos);
    }
    {
        Manager m(server.port());
        ASSERT_TRUE(m->Pop3BeginSession(nullptr));
        Xs uidl("abc");
        EXPECT_FALSE(m->DeleteByUidl(uidl, nullptr));
        // The refusal of UIDL costs the deletion but not the connection. The script has one more
        // answer after the -ERR, and NOOP uses it, so a DELE sent in between would have taken that
        // answer and be seen in the check at the end.
        EXPECT_TRUE(m->Pop3Noop(nullptr));
    }
    {
        Manager m(server.port());
        ASSERT_TRUE(m->Pop3BeginSession(nullptr));
        ClsStringArray* uidls = m->GetUidls(nullptr);
        ASSERT_NE(uidls, nullptr) << lastError(*m);
        // aaa and ddd are kept. 5000000 and 99999999999 are out of range and left out with a note
        // in the log, and the call as a whole still succeeds.
        EXPECT_EQ(uidls->get_Count(), 2);
        uidls->deleteSelf();
        EXPECT_NE(lastError(*m).find("UIDL lines with message numbers out of range were ignored."), std::string::npos);
    }
    {
        Manager m(server.port());
        m->put_Pop3Stls(true);
        EXPECT_FALSE(m->Pop3BeginSession(nullptr));
        EXPECT_NE(lastError(*m).find("unencrypted data after agreeing to STLS"), std::string::npos);
    }
    ASSERT_TRUE(server.waitDone(6));
    const std::string got = server.received();
    EXPECT_EQ(got.find("DELE"), std::string::npos);
    // Nothing was sent after the injected plaintext.
    ASSERT_NE(got.rfind("STLS\r\n"), std::string::npos);
    // Earlier connections did send USER, so the search starts at the last STLS, which belongs to
    // the sixth and final one.
    EXPECT_EQ(got.find("USER", got.rfind("STLS\r\n")), std::string::npos);
}

// LIST and UIDL of one message: a server that answers LIST with the whole
// listing, and answers that do not scan.
TEST(Pop3SingleAnswers, WholeListingAndAnswersThatDoNotScan) {
    // The answers are used in this order: the whole listing for LIST 7, a bare +OK for LIST 9,
    // "+OK 1" without a UIDL for UIDL 1, a refusal of the full UIDL, the header for TOP, and +OK
    // for NOOP. A command more or less would shift them all.
    ScriptedSmtpServer server({std::string(kLogin) +
                               "\nrecv\nsend +OK 2 messages (300 octets)\\r\\n1 100\\r\\n7 200\\r\\n.\\r\\n"
                               "\nrecv\nsend +OK\\r\\n"
                               "\nrecv\nsend +OK 1\\r\\n"
                               "\nrecv\nsend -ERR not supported\\r\\n"
                               "\nrecv\nsend +OK\\r\\nSubject: s\\r\\n\\r\\n.\\r\\n"
                               "\nrecv\nsend +OK\\r\\n"});
    {
        Manager m(server.port());
        ASSERT_TRUE(m->Pop3BeginSession(nullptr)) << lastError(*m);
        EXPECT_EQ(m->GetSizeBySeqNum(7, nullptr), 200) << lastError(*m);
        // The whole listing replaced the index: no command for these.
        EXPECT_EQ(m->GetSizeBySeqNum(1, nullptr), 100);
        // 3 is not in the listing but lies below its highest number, 7, so the index settles it as
        // 0 without asking.
        EXPECT_EQ(m->GetSizeBySeqNum(3, nullptr), 0);
        // 9 lies above the highest number listed, so LIST 9 goes out. Its answer carries no
        // numbers, and the size is again 0, this time with the reason in the log.
        EXPECT_EQ(m->GetSizeBySeqNum(9, nullptr), 0);
        EXPECT_NE(lastError(*m).find("Failed to parse POP3 LIST response"), std::string::npos);
        // A UIDL answer without the UIDL, then a refused listing: the
        // header still comes, without X-UIDL.
        ClsEmail* h = m->FetchSingleHeader(0, 1, nullptr);
        ASSERT_NE(h, nullptr) << lastError(*m);
        EXPECT_NE(lastError(*m).find("Failed to parse POP3 UIDL response"), std::string::npos);
        EXPECT_EQ(header(*h, "Subject"), "s");
        EXPECT_EQ(header(*h, "X-UIDL"), "");
        // The size comes from the listing that LIST 7 brought in; no LIST 1 appears among the
        // commands.
        EXPECT_EQ(header(*h, "LVZ-Size"), "100");
        h->deleteSelf();
        EXPECT_TRUE(m->Pop3Noop(nullptr));
    }
    ASSERT_TRUE(server.waitDone(1));
    // The complete exchange, so an extra command fails the test as surely as a missing one. Asking
    // for the header of message 1 with 0 as first argument goes out as TOP 1 1. The UIDL without a
    // number is the second try, made after the answer to UIDL 1 did not scan.
    EXPECT_EQ(server.received(),
              "USER mbx\r\nPASS mbxpass\r\nLIST 7\r\nLIST 9\r\nUIDL 1\r\nUIDL\r\nTOP 1 1\r\nNOOP\r\n");
}

// ---- ranges, UIDL lists, the summary and deletions ----

std::vector<std::string> uidlsOnServer(const DovecotPop3& server) {
    const std::string line = server.poplib("print(' '.join(l.split()[1].decode() for l in p.uidl()[1]))");
    std::vector<std::string> out;
    size_t at = 0;
    while (at < line.size()) {
        // print's newline closes the line, so each search finds an end; without it, npos + 1 would
        // set at back to 0 and the loop would start over. For "u1 u2\n" the ends are 2 and 5, then
        // at is 6 and the loop stops. An empty mailbox gives "\n" and an empty vector.
        const size_t end = line.find_first_of(" \n", at);
        if (end > at) out.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The caller owns the array and ends it with deleteSelf; the tests below wrap it in a unique_ptr
// with that as its deleter.
ClsStringArray* arrayOf(const std::vector<std::string>& items) {
    ClsStringArray* a = ClsStringArray::createNewCls();
    for (const std::string& s : items) a->appendUtf8(s.c_str());
    return a;
}

TEST_F(Pop3Dovecot, HeaderRangesUidlListsAndTheMailboxSummary) {
    Manager m(s_server->port());
    const std::vector<std::string> uidls = uidlsOnServer(*s_server);
    ASSERT_EQ(uidls.size(), 3u);
    const std::vector<std::string> msgs = seeded();

    // Indexes count from 0 and are pulled into the mailbox.
    struct Range {
        // With three messages the valid indexes are 0 to 2. {5, 2} becomes 2 to 2, {-1, 0} becomes
        // 0 to 0, and {20, 30} becomes 2 to 2. In {1, 0} the last index lies before the first, and
        // the message at the first one is returned.
        int first, last;
        std::vector<std::string> subjects;
    } ranges[] = {
        {0, 2, {"one", "two", "three"}}, {5, 2, {"three"}}, {-1, 0, {"one"}}, {1, 0, {"two"}}, {20, 30, {"three"}}};
    for (const Range& r : ranges) {
        ClsEmailBundle* b = m->GetHeaders(0, r.first, r.last, nullptr);
        ASSERT_NE(b, nullptr) << lastError(*m);
        EXPECT_EQ(bundleSubjects(*b), r.subjects) << r.first << " " << r.last;
        ClsEmail* e = b->GetEmail(0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(header(*e, "LVZ-HeaderOnly"), "true");
        e->deleteSelf();
        b->deleteSelf();
    }
    // GetAllHeaders takes the lowest MaxCount numbers.
    m->put_MaxCount(2);
    // The opposite end from CopyMail, which takes the highest numbers: here a limit of 2 gives
    // "one" and "two".
    ClsEmailBundle* all = m->GetAllHeaders(1, nullptr);
    ASSERT_NE(all, nullptr) << lastError(*m);
    EXPECT_EQ(bundleSubjects(*all), (std::vector<std::string>{"one", "two"}));
    all->deleteSelf();
    // Lifts the limit again, so that it cannot shorten the calls that follow.
    m->put_MaxCount(0);

    // UIDL lists keep their order and pass over what is not there.
    std::unique_ptr<ClsStringArray, void (*)(ClsStringArray*)> list(arrayOf({uidls[2], "no-such-uidl", uidls[0]}),
                                                                    [](ClsStringArray* a) { a->deleteSelf(); });
    // The list asks for the third message before the first, so a result in mailbox order would
    // fail. The unknown UIDL between them is noted in the log and does not fail the call.
    ClsEmailBundle* heads = m->FetchMultipleHeaders(*list, 0, nullptr);
    ASSERT_NE(heads, nullptr) << lastError(*m);
    EXPECT_EQ(bundleSubjects(*heads), (std::vector<std::string>{"three", "one"}));
    EXPECT_NE(lastError(*m).find("UidlNotFound: no-such-uidl"), std::string::npos) << lastError(*m);
    ClsEmail* head = heads->GetEmail(0);
    ASSERT_NE(head, nullptr);
    // The email taken from the bundle stays valid after the bundle is released, and is used in the
    // next call.
    heads->deleteSelf();
    ClsEmail* full = m->GetFullEmail(*head, nullptr);
    head->deleteSelf();
    ASSERT_NE(full, nullptr) << lastError(*m);
    // GetFullEmail finds the message by the X-UIDL that the header-only email carries. The result
    // is a complete message, so the header-only mark must be gone.
    EXPECT_EQ(header(*full, "X-UIDL"), uidls[2]);
    EXPECT_EQ(header(*full, "LVZ-HeaderOnly"), "");
    full->deleteSelf();
    ClsEmailBundle* fulls = m->FetchMultiple(*list, nullptr);
    ASSERT_NE(fulls, nullptr) << lastError(*m);
    EXPECT_EQ(bundleSubjects(*fulls), (std::vector<std::string>{"three", "one"}));
    fulls->deleteSelf();
    ClsStringArray* mimes = m->FetchMultipleMime(*list, nullptr);
    ASSERT_NE(mimes, nullptr) << lastError(*m);
    ASSERT_EQ(mimes->get_Count(), 2);
    EXPECT_EQ(std::string(mimes->getStringUtf8(0)), msgs[2]);
    EXPECT_EQ(std::string(mimes->getStringUtf8(1)), msgs[0]);
    mimes->deleteSelf();

    Xs second(uidls[1]);
    ClsEmail* byUidl = m->FetchSingleHeaderByUidl(0, second, nullptr);
    ASSERT_NE(byUidl, nullptr) << lastError(*m);
    EXPECT_EQ(header(*byUidl, "Subject"), "two");
    EXPECT_EQ(header(*byUidl, "LVZ-Size"), std::to_string(msgs[1].size()));
    byUidl->deleteSelf();
    ClsBinData* bd = ClsBinData::createNewCls();
    // Starts with other content, so the comparison below shows that the fetch replaces what was
    // there and does not append to it.
    bd->m_data.append("old bytes", 9);
    EXPECT_TRUE(m->FetchMimeBd(second, *bd, nullptr)) << lastError(*m);
    EXPECT_EQ(str(bd->m_data), msgs[1]);
    bd->deleteSelf();

    // The summary against poplib's own listing: "count size", then
    // "uidl size" per message.
    std::istringstream listing(s_server->poplib(
        "print(*p.stat())\nfor l, u in zip(p.list()[1], p.uidl()[1]): print(u.split()[1].decode(), l.split()[1].decode())"));
    std::string count, total, uidl, size;
    // The first line of the snippet is the count and the total, and each later line is a UIDL and
    // a size. None of these contain blanks, so >> can split them.
    listing >> count >> total;
    std::string expected = "<mailbox count=\"" + count + "\" size=\"" + total + "\">\r\n";
    while (listing >> uidl >> size) expected += "<email uidl=\"" + uidl + "\" size=\"" + size + "\" />\r\n";
    XString xml;
    ASSERT_TRUE(m->GetMailboxInfoXml(nullptr, xml)) << lastError(*m);
    // Each line of the summary ends in CRLF except the closing tag, which ends the text.
    EXPECT_EQ(S(xml), expected + "</mailbox>");
    EXPECT_EQ(m->CheckMail(nullptr), 3);

    // An email that names no message sends nothing.
    ClsEmail* local = ClsEmail::createNewCls();
    const size_t logBefore = sessionLog(*m).size();
    EXPECT_EQ(m->GetFullEmail(*local, nullptr), nullptr);
    EXPECT_NE(lastError(*m).find("No X-UIDL header found"), std::string::npos);
    EXPECT_FALSE(m->DeleteEmail(*local, nullptr));
    EXPECT_NE(lastError(*m).find("No X-UIDL header found"), std::string::npos);
    // The log has not grown by a byte, so neither call sent a command: an email without X-UIDL is
    // refused before the server is involved.
    EXPECT_EQ(sessionLog(*m).size(), logBefore);
    local->deleteSelf();

    // The verifications open connections of their own.
    EXPECT_TRUE(m->VerifyPopConnection(nullptr)) << lastError(*m);
    EXPECT_TRUE(m->VerifyPopLogin(nullptr)) << lastError(*m);
    // The session that was open before the two verifications is still there after them.
    EXPECT_TRUE(m->get_IsPop3Connected());
    Xs wrong("wrong");
    m->put_PopPassword(wrong);
    EXPECT_FALSE(m->VerifyPopLogin(nullptr));
    EXPECT_TRUE(m->Pop3EndSession(nullptr));
}

TEST(Pop3DovecotDelete, ByEmailListAndBundle) {
    auto msg = [](const std::string& subject) { return "From: a@x.test\r\nSubject: " + subject + "\r\n\r\nhi\r\n"; };
    DovecotPop3 server({msg("a"), msg("b"), msg("c"), msg("d"), msg("e"), msg("f")});
    const std::vector<std::string> uidls = uidlsOnServer(server);
    ASSERT_EQ(uidls.size(), 6u);
    Manager m(server.port());

    // Marks wait for the session's QUIT when ImmediateDelete is off.
    m->put_ImmediateDelete(false);
    // Indexes 0 and 1, that is messages a and b.
    ClsEmailBundle* heads = m->GetHeaders(0, 0, 1, nullptr);
    ASSERT_NE(heads, nullptr) << lastError(*m);
    ClsEmail* local = ClsEmail::createNewCls();
    Xs subject("local");
    local->put_Subject(subject);
    LogNull quiet;
    heads->injectEmail(local, quiet);
    EXPECT_TRUE(m->DeleteBundle(*heads, nullptr)) << lastError(*m);
    // The locally made email has no UIDL. It is named in the log and skipped, and the call still
    // succeeds for the other two.
    EXPECT_NE(lastError(*m).find("noUidlForMsgId: <"), std::string::npos) << lastError(*m);
    heads->deleteSelf();
    // a and b are marked, but a second client counts six until the session ends with QUIT on the
    // next line.
    EXPECT_EQ(server.poplib("print(p.stat()[0])"), "6\n");
    ASSERT_TRUE(m->Pop3EndSession(nullptr));
    EXPECT_EQ(remainingSubjects(server), "c d e f\n");

    // With it on, each call ends with QUIT.
    m->put_ImmediateDelete(true);
    std::unique_ptr<ClsStringArray, void (*)(ClsStringArray*)> list(arrayOf({uidls[2], "no-such-uidl", uidls[4]}),
                                                                    [](ClsStringArray* a) { a->deleteSelf(); });
    // Elements 2 and 4 are c and e, which leaves d and f. The unknown UIDL between them is logged
    // and does not make the call fail.
    EXPECT_TRUE(m->DeleteMultiple(*list, nullptr)) << lastError(*m);
    EXPECT_NE(lastError(*m).find("uidlNotOnServer: no-such-uidl"), std::string::npos) << lastError(*m);
    EXPECT_FALSE(m->get_IsPop3Connected());
    EXPECT_EQ(remainingSubjects(server), "d f\n");

    // An email whose message is gone: DeleteEmail succeeds, DeleteByUidl not.
    Xs d(uidls[3]);
    ClsEmail* email = m->FetchEmail(d, nullptr);
    ASSERT_NE(email, nullptr) << lastError(*m);
    EXPECT_TRUE(m->DeleteEmail(*email, nullptr)) << lastError(*m);
    // The message went with the call before. The email still carries its UIDL, and finding nothing
    // to delete counts as done here, whereas DeleteByUidl reports the same case as a failure.
    EXPECT_TRUE(m->DeleteEmail(*email, nullptr)) << lastError(*m);
    EXPECT_NE(lastError(*m).find("Nothing to delete, that UIDL is not in the mailbox."), std::string::npos);
    EXPECT_FALSE(m->DeleteByUidl(d, nullptr));
    email->deleteSelf();

    std::unique_ptr<ClsStringArray, void (*)(ClsStringArray*)> last(arrayOf({uidls[5]}),
                                                                    [](ClsStringArray* a) { a->deleteSelf(); });
    // Fetches and deletes in one call: the text comes back whole and the mailbox is empty
    // afterwards.
    ClsStringArray* moved = m->TransferMultipleMime(*last, nullptr);
    ASSERT_NE(moved, nullptr) << lastError(*m);
    ASSERT_EQ(moved->get_Count(), 1);
    EXPECT_EQ(std::string(moved->getStringUtf8(0)), msg("f"));
    moved->deleteSelf();
    EXPECT_EQ(server.poplib("print(p.stat()[0])"), "0\n");
    ClsEmailBundle* none = m->GetHeaders(0, 0, 5, nullptr);
    ASSERT_NE(none, nullptr) << lastError(*m);
    // On an empty mailbox the range 0 to 5 yields an empty bundle and not null, so null remains
    // the sign of a failure.
    EXPECT_EQ(none->get_MessageCount(), 0);
    none->deleteSelf();
}

// S/MIME mail is decrypted as it is fetched, with the keys of a PFX file
// (openssl pkcs12 -export) or of a certificate and key given apart.
TEST(Pop3DovecotSmime, DecryptedWithTheComponentsKeys) {
    TempDir d;
    const std::string dir = d.path();
    // Makes a self-signed certificate, encrypts a small message to it and packs key and
    // certificate into a PFX file. The steps are chained with &&, so a failing one ends the chain,
    // and its output, folded in by 2>&1, is shown by the assertion. printf expands the doubled
    // backslashes into CRLF.
    const ToolResult made = runTool(
        "cd '" + dir +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Reader -days 2 -keyout key.pem -out cert.pem "
        "2>&1 && printf 'Content-Type: text/plain\\r\\n\\r\\nsecret body\\r\\n' > plain.txt && openssl smime "
        "-encrypt -aes256 -in plain.txt -out enc.eml -from ann@x.test -to bob@y.test -subject Sealed cert.pem 2>&1 "
        "&& openssl pkcs12 -export -inkey key.pem -in cert.pem -passout pass:pfxpass -out reader.p12 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    DovecotPop3 server({d.read("enc.eml")});
    // Tells whether the fetched email was decrypted. body is written only when an email came back,
    // so check the result before the text.
    auto fetched = [&](ClsDureVoz& m, std::string& body) {
        ClsEmail* e = m.FetchByMsgnum(1, nullptr);
        if (!e) return false;
        XString text;
        e->GetPlainTextBody(text);
        body = S(text);
        const bool decrypted = e->get_Decrypted();
        e->deleteSelf();
        return decrypted;
    };
    std::string body;
    {
        Manager m(server.port());
        ASSERT_TRUE(m->Pop3BeginSession(nullptr)) << lastError(*m);
        // No key has been given yet: the message arrives but stays sealed.
        EXPECT_FALSE(fetched(*m, body));
        Xs path(dir + "/reader.p12"), wrong("wrong"), right("pfxpass");
        EXPECT_FALSE(m->AddPfxSourceFile(path, wrong));
        EXPECT_NE(lastError(*m).find("Failed to load and parse PCKS12."), std::string::npos) << lastError(*m);
        ASSERT_TRUE(m->AddPfxSourceFile(path, right)) << lastError(*m);
        // The same session fetches the same message again, so a key added in mid-session counts
        // from the next fetch on.
        EXPECT_TRUE(fetched(*m, body)) << lastError(*m);
        EXPECT_EQ(body, "secret body\r\n");
        // The key is still loaded; with this switch off the component leaves the message as it
        // came.
        m->put_AutoUnwrapSecurity(false);
        EXPECT_FALSE(fetched(*m, body));
    }
    Manager m(server.port());
    // The same PFX as a TLS client certificate: a wrong password is refused.
    Xs pfxPath(dir + "/reader.p12"), wrongPw("wrong"), pfxPw("pfxpass");
    EXPECT_FALSE(m->SetSslClientCertPfx(pfxPath, wrongPw));
    EXPECT_TRUE(m->SetSslClientCertPfx(pfxPath, pfxPw)) << lastError(*m);
    ClsCert* cert = ClsCert::createNewCls();
    ClsPrivateKey* key = ClsPrivateKey::createNewCls();
    Xs certPath(dir + "/cert.pem"), keyPem(d.read("key.pem"));
    ASSERT_TRUE(cert->LoadFromFile(certPath));
    ASSERT_TRUE(key->LoadPem(keyPem));
    ASSERT_TRUE(m->SetDecryptCert2(*cert, *key)) << lastError(*m);
    // The certificate and key objects are released before the session begins, so the component
    // must not depend on the caller keeping them.
    cert->deleteSelf();
    key->deleteSelf();
    ASSERT_TRUE(m->Pop3BeginSession(nullptr)) << lastError(*m);
    EXPECT_TRUE(fetched(*m, body)) << lastError(*m);
    EXPECT_EQ(body, "secret body\r\n");

    // The key from an XML certificate vault.
    Manager viaVault(server.port());
    std::unique_ptr<ClsXmlCertVault, void (*)(ClsXmlCertVault*)> vault(ClsXmlCertVault::createNewCls(),
                                                                       [](ClsXmlCertVault* v) { v->deleteSelf(); });
    DataBuffer pfx;
    const std::string pfxBytes = d.read("reader.p12");
    pfx.append(pfxBytes.data(), static_cast<unsigned>(pfxBytes.size()));
    Xs vaultPw("pfxpass");
    ASSERT_TRUE(vault->AddPfxBinary(pfx, vaultPw));
    // This component gets no other key source, so the decryption below can succeed only through
    // the vault.
    ASSERT_TRUE(viaVault->UseCertVault(*vault)) << lastError(*viaVault);
    ASSERT_TRUE(viaVault->Pop3BeginSession(nullptr)) << lastError(*viaVault);
    EXPECT_TRUE(fetched(*viaVault, body)) << lastError(*viaVault);
    EXPECT_EQ(body, "secret body\r\n");
}

// NTLM (SPA): a python3 POP3 server sends its own Type 2 challenge and
// checks the Type 3's NTLMv2 proof with python3-ntlm-auth's NTOWFv2.
const char kNtlmPop3[] = R"PY(
import base64, hmac, hashlib, socket, struct, sys
from ntlm_auth.compute_hash import _ntowfv2
port, record = int(sys.argv[1]), sys.argv[2]
srv = socket.socket(); srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', port)); srv.listen(1)
challenge = bytes.fromhex('0123456789abcdef')
def type2():
    name = 'DOM'.encode('utf-16-le')
    info = struct.pack('<HH', 2, len(name)) + name + struct.pack('<HH', 0, 0)
    m = b'NTLMSSP\0' + struct.pack('<I', 2) + struct.pack('<HHI', len(name), len(name), 48)
    m += struct.pack('<I', 0x00888205) + challenge + b'\0' * 8
    m += struct.pack('<HHI', len(info), len(info), 48 + len(name)) + name + info
    return base64.b64encode(m).decode()
def proof(m, password):
    def buf(at):
        n, mx, off = struct.unpack('<HHI', m[at:at+8]); return m[off:off+n]
    nt, user, domain = buf(20), buf(36).decode('utf-16-le'), buf(28).decode('utf-16-le')
    key = _ntowfv2(user, password, domain)
    ok = hmac.new(key, challenge + nt[16:], hashlib.md5).digest() == nt[:16]
    return '%s %s' % (user, 'ok' if ok else 'bad')
def serve(c):
    f = c.makefile('rb')
    c.sendall(b'+OK ready\r\n')
    step = 0
    for line in f:
        line = line.strip()
        if line == b'AUTH NTLM':
            c.sendall(b'+ \r\n'); step = 1
        elif step == 1:
            m = base64.b64decode(line)
            open(record, 'a').write('type%d\n' % struct.unpack('<I', m[8:12])[0])
            c.sendall(('+ %s\r\n' % type2()).encode()); step = 2
        elif step == 2:
            verdict = proof(base64.b64decode(line), 'Secret1!')
            open(record, 'a').write(verdict + '\n')
            c.sendall(b'+OK logged in\r\n' if verdict.endswith('ok') else b'-ERR denied\r\n'); step = 3
        elif line == b'STAT':
            c.sendall(b'+OK 0 0\r\n')
        elif line == b'QUIT':
            c.sendall(b'+OK bye\r\n'); break
        else:
            c.sendall(b'-ERR what\r\n')
while True:
    c, _ = srv.accept()
    # The fixture's readiness probe connects and drops at once.
    try:
        serve(c)
    except OSError:
        pass
    c.close()
)PY";

TEST(Pop3Spa, NtlmProofCheckedByTheServer) {
    // The script, its OpenSSL settings and the server's record all live in this directory, so it
    // is declared before the server that uses them.
    TempDir dir;
    ASSERT_TRUE(dir.write("s.py", kNtlmPop3));
    ASSERT_TRUE(dir.write("legacy.cnf",
                          "openssl_conf = init\n[init]\nproviders = p\n[p]\ndefault = d\nlegacy = l\n"
                          "[d]\nactivate = 1\n[l]\nactivate = 1\n"));
    // NTOWFv1's MD4, which the python side imports, lives in OpenSSL's
    // legacy provider.
    Peer server("env OPENSSL_CONF=" + dir.file("legacy.cnf") + " /usr/bin/python3 " + dir.file("s.py") + " PORT " +
                dir.file("record"));
    // Both logins go to one server process, which always checks against "Secret1!". The second
    // round therefore sends a well-formed proof that does not match.
    for (const char* password : {"Secret1!", "wrong"}) {
        SCOPED_TRACE(password);
        Manager m(server.port(), "alice", password);
        m->put_Pop3SPA(true);
        // Asking for the count opens the session, performs the NTLM exchange and sends STAT. The
        // server answers "+OK 0 0" after a good proof, hence 0; a denied login gives -1.
        const int count = m->GetMailboxCount(nullptr);
        EXPECT_EQ(count, password[0] == 'S' ? 0 : -1) << lastError(*m);
        EXPECT_EQ(sessionLog(*m).find("Secret1!"), std::string::npos);
        // The server handles one connection at a time and takes the next when the current one
        // ends, so the session must be closed before the second round connects.
        m->Pop3EndSession(nullptr);
    }
    // Each login leaves two lines: the type number of the client's first NTLM message, then the
    // user name with the verdict on the proof. The user name was read from the Type 3 message
    // itself. The readiness probe sends no line and leaves no trace here.
    EXPECT_EQ(dir.read("record"), "type1\nalice ok\ntype1\nalice bad\n");
}

}  // namespace

// The IMAP component against dovecot on loopback: logins of every mechanism
// over IMAPS and STARTTLS, mailboxes with non-ASCII and "&" names as
// doveadm lists them, STATUS, quota, SEARCH, SORT and THREAD compared with
// python3 imaplib's raw replies, IDLE seeing a message imaplib appends, and
// curl as a second client; then the session through an SSH tunnel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "../ssh/SshPeer.h"
#include "ImapPeers.h"
#include "core/XString.h"
#include "imap/ClsImap.h"
#include "imap/ClsMailboxes.h"
#include "imap/ClsMessageSet.h"
#include "json/ClsJsonObject.h"
#include "ssh/ClsSsh.h"
#include "x509/ClsCert.h"
#include "tls/SChannelLumvek.h"

using imaptest::Dovecot;
using imaptest::Pki;

namespace {

// The instance starts on the first call and is shared by every test in this file, so mailboxes and
// messages outlive the test that made them. That is why tests that seed messages use mailbox names
// of their own (Q, U, N, N2). Only the IDLE test appends to INBOX, and its counts hold only while
// INBOX is empty when it begins.
const Dovecot& dovecot() {
    static Dovecot d;
    return d;
}

struct X : XString {
    // The text goes through c_str(), so it must be UTF-8 and ends at the first NUL byte.
    explicit X(const std::string& s) { setFromUtf8(s.c_str()); }
};

// Copies the UTF-8 text into a string of its own, so the result stays valid when x is reused for
// the next getter. The parameter is a non-const reference, so a caller needs a named XString, not
// a temporary.
std::string str(XString& x) { return x.getUtf8(); }

// A component set up for the dovecot instance; from: a source address of
// its own (dovecot delays logins from an address whose last one failed).
struct Imap {
    explicit Imap(const char* from = nullptr) {
        // A function-local static runs its initializer once per process, so the TLS factory and
        // the test CA are set up before the first component here is created, whichever test runs
        // first.
        static bool once = [] {
            SChannelLumvek::registerFactory();
            Pki::get().trustCa();
            return true;
        }();
        (void)once;
        // Owned by this struct and released in the destructor, so a test that leaves early through
        // a failed ASSERT still frees the component.
        c = ClsImap::createNewCls();
        c->put_ReadTimeout(20);
        c->put_KeepSessionLog(true);
        if (from) {
            X ip(from);
            c->put_ClientIpAddress(ip);
        }
    }
    ~Imap() { c->deleteSelf(); }
    // True means TLS from the first byte on the IMAPS port, false means the plain port upgraded
    // with STARTTLS. Both switches are set on each call, so one component can connect again,
    // either way, without a setting left over from the last connection.
    bool connect(bool imaps) {
        c->put_Ssl(imaps);
        c->put_StartTls(!imaps);
        c->put_Port(imaps ? dovecot().imapsPort() : dovecot().port());
        X host("localhost");
        return c->Connect(host, nullptr);
    }
    // The mechanism is whatever put_AuthMethod set beforehand; a test that sets none gets the
    // component's default. The default arguments are the account that most tests log in with.
    bool login(const char* user = "mbx", const char* password = "mbxpass") {
        X u(user), p(password);
        return c->Login(u, p, nullptr);
    }
    bool select(const std::string& mailbox) {
        X m(mailbox);
        return c->SelectMailbox(m, nullptr);
    }
    std::string errors() {
        XString t;
        c->get_LastErrorText(t);
        return str(t);
    }
    std::string lastResponse() {
        XString t;
        c->get_LastResponse(t);
        return str(t);
    }
    ClsImap* c;
};

}  // namespace

TEST(ImapComponentDovecot, EveryMechanismLogsInAndAWrongPasswordFails) {
    int from = 10;
    for (bool imaps : {true, false}) {
        for (const char* mechanism : {"LOGIN", "PLAIN", "CRAM-MD5", "DIGEST-MD5"}) {
            SCOPED_TRACE(std::string(mechanism) + (imaps ? " imaps" : " starttls"));
            {
                Imap imap;
                X m(mechanism);
                imap.c->put_AuthMethod(m);
                ASSERT_TRUE(imap.connect(imaps)) << imap.errors();
                EXPECT_TRUE(imap.c->get_SslServerCertVerified());
                ASSERT_TRUE(imap.login()) << imap.errors();
                XString user;
                imap.c->get_LoggedInUser(user);
                EXPECT_EQ(str(user), "mbx");
                EXPECT_TRUE(imap.c->Noop(nullptr)) << imap.errors();
                // The password reaches neither the log nor the session log.
                XString session;
                imap.c->get_SessionLog(session);
                // (nor as PLAIN's base64 of "\0mbx\0mbxpass").
                for (const char* secret : {"mbxpass", "AG8agVQoSxerRZQh"}) {
                    // Both logs are searched after a complete login and a NOOP, so the whole
                    // authentication exchange has already had its chance to show up in them.
                    EXPECT_EQ(str(session).find(secret), std::string::npos) << str(session);
                    EXPECT_EQ(imap.errors().find(secret), std::string::npos) << imap.errors();
                }
                EXPECT_TRUE(imap.c->Logout(nullptr));
                EXPECT_FALSE(imap.c->IsLoggedIn());
            }
            {
                const std::string ip = "127.0.0." + std::to_string(from++);
                Imap imap(ip.c_str());
                X m(mechanism);
                imap.c->put_AuthMethod(m);
                ASSERT_TRUE(imap.connect(imaps)) << imap.errors();
                EXPECT_FALSE(imap.login("mbx", "wrong"));
                XString user;
                imap.c->get_LoggedInUser(user);
                // A refused login must leave nothing behind: no user name, no logged-in state, and
                // a NOOP that the component turns down with its own state message although the
                // connection was made.
                EXPECT_EQ(str(user), "");
                EXPECT_FALSE(imap.c->IsLoggedIn());
                EXPECT_FALSE(imap.c->Noop(nullptr));
                EXPECT_NE(imap.errors().find("Not in the authenticated state"), std::string::npos);
            }
        }
    }
    // Quotes and backslashes of a LOGIN password go out escaped.
    Imap imap;
    ASSERT_TRUE(imap.connect(false));
    // The password is the seven characters q"uo\te. Inside an IMAP quoted string both the quote
    // and the backslash need a backslash in front, or the string would end early and the server
    // would see a different password.
    EXPECT_TRUE(imap.login("odd", "q\"uo\\te")) << imap.errors();
    // XOAUTH2 takes the access token as the password, and hides it too.
    Imap oauth;
    X xoauth2("XOAUTH2");
    oauth.c->put_AuthMethod(xoauth2);
    ASSERT_TRUE(oauth.connect(true));
    EXPECT_TRUE(oauth.login("mbx", "tok-good")) << oauth.errors();
    EXPECT_EQ(oauth.errors().find("tok-good"), std::string::npos) << oauth.errors();
#ifndef _WIN32
    // NTLM refuses an empty or default user before anything is sent (on
    // Windows "Default" is the logged-on user, through SSPI: tests/windows).
    Imap ntlm;
    X method("NTLM");
    ntlm.c->put_AuthMethod(method);
    ASSERT_TRUE(ntlm.connect(true));
    EXPECT_FALSE(ntlm.login("Default", "x"));
    EXPECT_NE(ntlm.errors().find("Cannot use empty or default login."), std::string::npos);
    XString sent;
    ntlm.c->get_LastCommand(sent);
    // An empty last command shows that the refusal came first. This works because the connection
    // is IMAPS: with STARTTLS a command would already have gone out before the login.
    EXPECT_EQ(str(sent), "");
#endif
}

// The certificate the server presented, both TLS ways: openssl's SHA-1
// fingerprint of the test server's certificate; none before a connection.
TEST(ImapComponentDovecot, ServerCertificateOfEachTlsWay) {
    std::string expected = toolOutput("openssl x509 -noout -fingerprint -sha1 -in " + Pki::get().file("srv.pem"));
    // openssl prints a label, "=", then byte pairs joined by colons. Keeping the text after "=",
    // then dropping the colons and the line end, turns "...=AB:CD:..." into "ABCD...", the form
    // the thumbprint getter is compared in.
    expected = expected.substr(expected.find('=') + 1);
    expected.erase(std::remove(expected.begin(), expected.end(), ':'), expected.end());
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
    // A SHA-1 digest is 20 bytes, so 40 hex digits. Checking the length here stops the test if
    // openssl failed or printed something else, before a bad reference is compared.
    ASSERT_EQ(expected.size(), 40u);
    Imap none;
    EXPECT_EQ(none.c->GetSslServerCert(), nullptr);
    for (bool imaps : {true, false}) {
        Imap imap;
        ASSERT_TRUE(imap.connect(imaps)) << imap.errors();
        // The caller owns the returned certificate object and releases it with deleteSelf. Without
        // a connection the call returns null, as checked above, and there is nothing to release.
        ClsCert* cert = imap.c->GetSslServerCert();
        ASSERT_NE(cert, nullptr) << imap.errors();
        XString sha1;
        cert->get_Sha1Thumbprint(sha1);
        EXPECT_EQ(str(sha1), expected) << (imaps ? "imaps" : "starttls");
        cert->deleteSelf();
    }
}

TEST(ImapComponentDovecot, CapabilityAndRawCommands) {
    Imap imap;
    XString caps;
    // Without a connection there is no server to ask, so the call has to fail rather than return
    // an empty list.
    EXPECT_FALSE(imap.c->Capability(nullptr, caps));
    ASSERT_TRUE(imap.connect(true)) << imap.errors();
    ASSERT_TRUE(imap.c->Capability(nullptr, caps)) << imap.errors();
    for (const char* name : {"idle", "IMAP4rev1", "auth=cram-md5", "LITERAL+"}) {
        X n(name);
        // HasCapability works on the text fetched above. The names are written in mixed case to
        // show that case is ignored, while "IDL" below must not match IDLE: a name counts only as
        // a whole word.
        EXPECT_TRUE(imap.c->HasCapability(n, caps)) << name << "\n" << str(caps);
    }
    X partial("IDL");
    EXPECT_FALSE(imap.c->HasCapability(partial, caps));

    // A raw AUTHENTICATE counts as a login only on its tagged OK.
    X none("AUTHENTICATE PLAIN AG1ieABiYWQ=");
    XString out;
    // True means only that the command was sent and a reply came back. Whether the server accepted
    // the login has to be read from the state, which the next line does.
    EXPECT_TRUE(imap.c->SendRawCommand(none, nullptr, out));
    EXPECT_FALSE(imap.c->IsLoggedIn()) << str(out);
    X good("AUTHENTICATE PLAIN AG8agVQoSxerRZQh");
    EXPECT_TRUE(imap.c->SendRawCommand(good, nullptr, out)) << imap.errors();
    EXPECT_TRUE(imap.c->IsLoggedIn()) << str(out);
    XString user;
    imap.c->get_LoggedInUser(user);
    // The user name stays empty although the session is logged in, because the raw command carries
    // its credentials in encoded form and never passes through Login.
    EXPECT_EQ(str(user), "");
    XString session;
    imap.c->get_SessionLog(session);
    // The hiding of credentials must cover raw commands too, not only the ones that Login builds
    // itself.
    EXPECT_EQ(str(session).find("AG8agVQoSxerRZQh"), std::string::npos) << str(session);
    EXPECT_EQ(imap.errors().find("AG8agVQoSxerRZQh"), std::string::npos);
    // A new connection is a new session.
    ASSERT_TRUE(imap.connect(true));
    EXPECT_FALSE(imap.c->IsLoggedIn());
    EXPECT_TRUE(imap.c->SendRawCommand(good, nullptr, out));

    // A rejected command is still a completed exchange.
    X bogus("FROBNICATE");
    EXPECT_TRUE(imap.c->SendRawCommand(bogus, nullptr, out));
    EXPECT_NE(str(out).find(" BAD "), std::string::npos) << str(out);
    XString code;
    imap.c->get_LastResponseCode(code);
    DataBuffer cmd, reply;
    // The length is given in bytes and leaves out the terminating NUL, which must not become part
    // of the command.
    cmd.append("NOOP", 4);
    EXPECT_TRUE(imap.c->SendRawCommandC(cmd, nullptr, reply));
    // The reply is a counted byte buffer, so the string is built from pointer and size instead of
    // relying on a terminator.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(reply.getData2()), reply.getSize()).find(" OK"),
              std::string::npos);
}

TEST(ImapComponentDovecot, MailboxesWithNonAsciiAndAmpersandNames) {
    Imap imap;
    ASSERT_TRUE(imap.connect(false));
    ASSERT_TRUE(imap.login()) << imap.errors();
    // IMAP sends mailbox names in a modified UTF-7 in which "&" opens an encoded run, so a literal
    // "&" has to travel as "&-": "R&D" becomes "R&-D". The set covers "&" next to an accented
    // letter, "&" alone, a name wholly outside ASCII, and a child mailbox under Top.
    const std::string names[] = {"Caf\xC3\xA9 & Co", "R&D", "\xD0\x9F\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xB0",
                                 "Top.Sub \xE2\x82\xAC"};
    for (const std::string& n : names) {
        X m(n);
        EXPECT_TRUE(imap.c->CreateMailbox(m, nullptr)) << n << imap.errors();
    }
    const std::string listed = dovecot().doveadm("mailbox list -u mbx");
    // doveadm shows the names as the server stored them. Checking only through the component's own
    // listing would miss an encoding error that its decoder happens to undo.
    for (const std::string& n : names) EXPECT_NE(listed.find(n), std::string::npos) << n << "\n" << listed;
    // The separator came from the server's LIST.
    X ref(""), all("*");
    ClsMailboxes* boxes = imap.c->ListMailboxes(ref, all, nullptr);
    ASSERT_TRUE(boxes) << imap.errors();
    XString sep;
    imap.c->get_SeparatorChar(sep);
    EXPECT_EQ(str(sep), ".");
    for (const std::string& n : names) {
        X m(n);
        const int i = boxes->GetMailboxIndex(m);
        EXPECT_GE(i, 0) << n;
        EXPECT_TRUE(boxes->IsSelectable(i));
    }
    X top("top");
    // No line creates Top itself; it is in the list as the parent of "Top.Sub". Finding it as
    // "top" shows that the lookup ignores case; a negative index would mean not found.
    EXPECT_GE(boxes->GetMailboxIndex(top), 0);
    boxes->deleteSelf();

    // A path with the other separator is retried with the server's.
    X slashed("Top/Sub \xE2\x82\xAC");
    EXPECT_TRUE(imap.c->SelectMailbox(slashed, nullptr)) << imap.errors();
    XString selected;
    imap.c->get_SelectedMailbox(selected);
    // The property gives back the path as the caller wrote it, with "/", not the spelling with "."
    // that the server accepted.
    EXPECT_EQ(str(selected), "Top/Sub \xE2\x82\xAC");

    X from("R&D"), to("R&D \xE2\x9C\x93");
    EXPECT_TRUE(imap.c->RenameMailbox(from, to, nullptr)) << imap.errors();
    X gone(names[2]);
    EXPECT_TRUE(imap.c->DeleteMailbox(gone, nullptr)) << imap.errors();
    EXPECT_TRUE(imap.c->Subscribe(to, nullptr));
    ClsMailboxes* subscribed = imap.c->ListSubscribed(ref, all, nullptr);
    ASSERT_TRUE(subscribed);
    // Only the renamed mailbox was subscribed, so creating the others must not have subscribed
    // them.
    EXPECT_EQ(subscribed->get_Count(), 1);
    XString name;
    EXPECT_TRUE(subscribed->GetName(0, name));
    EXPECT_EQ(str(name), "R&D \xE2\x9C\x93");
    subscribed->deleteSelf();
    const std::string after = dovecot().doveadm("mailbox list -u mbx");
    EXPECT_NE(after.find("R&D \xE2\x9C\x93"), std::string::npos) << after;
    EXPECT_EQ(after.find(names[2]), std::string::npos) << after;
    // The newline is part of the search on purpose: "R&D" alone is also the start of the new name
    // and would be found even after a correct rename.
    EXPECT_EQ(after.find("R&D\n"), std::string::npos) << after;
    // A mailbox that does not exist is refused after every retry.
    X missing("No/Such.Box");
    EXPECT_FALSE(imap.c->DeleteMailbox(missing, nullptr));
}

TEST(ImapComponentDovecot, StatusQuotaSearchSortAndThreadMatchImaplib) {
    // Seeds four messages whose dates are a day apart, so a sort by date has exactly one right
    // order. None has a References header, so "Re: b re" can join "b re" in a thread only through
    // its subject. Message-IDs are the subjects with dots for spaces, such as <b.re@x>.
    dovecot().imaplib(
        "M.create('Q')\n"
        "for s, d in [('b re', 'Mon, 2 Jan 2023'), ('a \xc3\xa9t\xc3\xa9', 'Tue, 3 Jan 2023'),"
        " ('Re: b re', 'Wed, 4 Jan 2023'), ('=?utf-8?b?0J/QuNGB0YzQvNCw?=', 'Thu, 5 Jan 2023')]:\n"
        "    m = 'Subject: %s\\r\\nDate: %s 10:00:00 +0000\\r\\nMessage-ID: <%s@x>\\r\\n\\r\\nbody\\r\\n' % (s, d, "
        "s.replace(' ', '.'))\n"
        "    M.append('Q', None, None, m.encode())\n");
    Imap imap;
    ASSERT_TRUE(imap.connect(true));
    ASSERT_TRUE(imap.login()) << imap.errors();
    X q("Q");
    XString xml;
    ASSERT_TRUE(imap.c->GetMailboxStatus(q, nullptr, xml)) << imap.errors();
    const std::string status = dovecot().imaplib("print(M.status('Q', '(MESSAGES UIDNEXT UIDVALIDITY UNSEEN)')[1])");
    // Picks the number after a key out of imaplib's STATUS reply. For UIDNEXT (7 letters) in
    // "UIDNEXT 5 UIDVALIDITY" with the key at 0, the value starts at 0+7+1=8, the next space is at
    // 9, and the length is 9-0-7-1=1, giving "5". A missing key gives "?", which makes the
    // comparison fail readably.
    const auto value = [&](const char* key) {
        const size_t at = status.find(key);
        return at == std::string::npos
                   ? std::string("?")
                   : status.substr(at + strlen(key) + 1,
                                   status.find_first_of(" )", at + strlen(key) + 1) - at - strlen(key) - 1);
    };
    EXPECT_NE(str(xml).find("messages=\"4\""), std::string::npos) << str(xml);
    EXPECT_NE(str(xml).find("uidvalidity=\"" + value("UIDVALIDITY") + "\""), std::string::npos) << str(xml) << status;
    EXPECT_NE(str(xml).find("uidnext=\"" + value("UIDNEXT") + "\""), std::string::npos) << str(xml) << status;

    X inbox("INBOX");
    XString json;
    ASSERT_TRUE(imap.c->GetQuotaRoot(inbox, nullptr, json)) << imap.errors();
    EXPECT_NE(str(json).find("\"QUOTAROOT\":{\"mailbox\":\"INBOX\",\"root\":\"User quota\"}"), std::string::npos)
        << str(json);
    EXPECT_NE(str(json).find("\"resource\":\"STORAGE\""), std::string::npos) << str(json);
    // STORAGE is counted in units of 1024 bytes, so a limit of 1024 is 1 MiB.
    EXPECT_NE(str(json).find("\"max\":1024"), std::string::npos) << str(json);
    X root("User quota");
    ASSERT_TRUE(imap.c->GetQuota(root, nullptr, json));
    EXPECT_NE(str(json).find("\"QUOTA\":{\"root\":\"User quota\""), std::string::npos) << str(json);
    X storage("STORAGE");
    // dovecot's quota is its configuration's: SETQUOTA is refused.
    EXPECT_FALSE(imap.c->SetQuota(root, storage, 2048, nullptr));

    // Search, Sort, ThreadCmd and GetAllUids below all work on the selected mailbox, whereas
    // STATUS and the quota calls above needed none.
    ASSERT_TRUE(imap.select("Q")) << imap.errors();
    EXPECT_EQ(imap.c->get_NumMessages(), 4);
    EXPECT_NE(imap.c->get_UidValidity(), 0u);
    // UTF-8 criteria go as a literal counted in bytes.
    X crit("SUBJECT \xC3\xA9t\xC3\xA9");
    ClsMessageSet* found = imap.c->Search(crit, false, nullptr);
    ASSERT_TRUE(found) << imap.errors();
    const std::string pySearch = dovecot().imaplib(
        "M.select('Q')\nM.literal = '\xc3\xa9t\xc3\xa9'.encode()\nprint(M.search('UTF-8', 'SUBJECT')[1][0].decode())");
    XString ids;
    found->ToCommaSeparatedStr(ids);
    // print ends imaplib's output with a newline, hence the one added here. The component joins
    // ids with commas and imaplib with spaces, which makes no difference while a single message
    // matches.
    EXPECT_EQ(str(ids) + "\n", pySearch) << imap.errors();
    EXPECT_FALSE(found->get_HasUids());
    found->deleteSelf();
    XString cmd;
    imap.c->get_LastCommand(cmd);
    // The accented letter takes two bytes in UTF-8, so the three-letter word counts 2+1+2=5. The
    // closing brace is left out of the pattern so that a literal marked "{5+}" matches as well.
    EXPECT_NE(str(cmd).find("CHARSET UTF-8 SUBJECT {5"), std::string::npos) << str(cmd);

    // AUTO picks the script's charset: Cyrillic goes as ISO-8859-5, one byte
    // a letter.
    X autoCharset("auto");
    imap.c->put_SearchCharset(autoCharset);
    X cyrillic("SUBJECT \xD0\x9F\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xB0");
    ClsMessageSet* byCyrillic = imap.c->Search(cyrillic, false, nullptr);
    ASSERT_TRUE(byCyrillic) << imap.errors();
    EXPECT_EQ(byCyrillic->get_Count(), 1);
    byCyrillic->deleteSelf();
    imap.c->get_LastCommand(cmd);
    // Six Cyrillic letters make 6 bytes in ISO-8859-5 but would make 12 in UTF-8, so the count
    // proves that the text was converted and not just labelled.
    EXPECT_NE(str(cmd).find("CHARSET ISO-8859-5 SUBJECT {6"), std::string::npos) << str(cmd);
    // ASCII criteria never carry a charset.
    X plain("SUBJECT re");
    ClsMessageSet* byAscii = imap.c->Search(plain, false, nullptr);
    ASSERT_TRUE(byAscii);
    // SUBJECT matches substrings without regard to case, so "re" finds both "b re" and "Re: b re"
    // and neither of the other two.
    EXPECT_EQ(byAscii->get_Count(), 2);
    byAscii->deleteSelf();
    imap.c->get_LastCommand(cmd);
    EXPECT_EQ(str(cmd).find("CHARSET"), std::string::npos) << str(cmd);

    X none("SUBJECT nothing-like-this");
    ClsMessageSet* empty = imap.c->Search(none, true, nullptr);
    ASSERT_TRUE(empty);
    // No match is an empty set, not null. Null is kept for failure, as with the unknown sort key
    // below.
    EXPECT_EQ(empty->get_Count(), 0);
    empty->deleteSelf();

    X order("(REVERSE DATE)"), utf8(""), every("ALL");
    ClsMessageSet* sorted = imap.c->Sort(order, utf8, every, false, nullptr);
    ASSERT_TRUE(sorted) << imap.errors();
    const std::string pySort =
        dovecot().imaplib("M.select('Q')\nprint(M.sort('(REVERSE DATE)', 'UTF-8', 'ALL')[1][0].decode())");
    sorted->ToCommaSeparatedStr(ids);
    // The order of the ids is the result here, so only the separators are changed: "4,3,2,1"
    // becomes "4 3 2 1", newest first.
    std::string spaced = str(ids);
    for (char& ch : spaced)
        if (ch == ',') ch = ' ';
    EXPECT_EQ(spaced + "\n", pySort);
    sorted->deleteSelf();
    X badOrder("NO-SUCH-KEY");
    EXPECT_EQ(imap.c->Sort(badOrder, utf8, every, false, nullptr), nullptr);

    X algorithm("REFERENCES");
    ClsJsonObject* threads = imap.c->ThreadCmd(algorithm, utf8, every, false, nullptr);
    ASSERT_TRUE(threads) << imap.errors();
    const std::string pyThread =
        dovecot().imaplib("M.select('Q')\nprint(M.thread('REFERENCES', 'UTF-8', 'ALL')[1][0].decode())");
    XString emitted;
    // Compact output has no line breaks or padding, which the exact string comparison below
    // depends on.
    threads->put_EmitCompact(true);
    threads->Emit(emitted);
    // imaplib's "(2)(1 3)" written as JSON arrays: [[2],[1,3]].
    std::string mapped;
    // The last character is the newline from print and is dropped. A "(" gets a comma in front
    // only when it follows a closed list, since a space has already become one. So the nested "(1
    // (2)(3))" turns into [1,[2],[3]] without doubled commas.
    for (char ch : pyThread.substr(0, pyThread.size() - 1)) {
        if (ch == '(')
            mapped += (!mapped.empty() && mapped.back() == ']') ? ",[" : "[";
        else if (ch == ')')
            mapped += "]";
        else if (ch == ' ')
            mapped += ",";
        else
            mapped += ch;
    }
    mapped = "{\"threads\":[" + mapped + "]}";
    EXPECT_EQ(str(emitted), mapped) << pyThread;
    threads->deleteSelf();

    ClsMessageSet* uids = imap.c->GetAllUids(nullptr);
    ASSERT_TRUE(uids);
    EXPECT_EQ(uids->get_Count(), 4);
    EXPECT_TRUE(uids->get_HasUids());
    uids->deleteSelf();
}

TEST(ImapComponentDovecot, QuotedNonAsciiSearchFindsWhatImaplibFinds) {
    const std::string seeded = dovecot().imaplib(
        "M.create('U')\n"
        "for s, b in [('Gr\xc3\xbc\xc3\x9f"
        "e aus K\xc3\xb6ln', 'plain'), ('=?utf-8?b?5pel5pys6Kqe44Gu5Lu25ZCN?=', "
        "'Stra\xc3\x9f"
        "e'), ('say \"h\xc3\xa9\" twice', 'x'), ('other', 'y')]:\n"
        "    m = 'Subject: %s\\r\\nMIME-Version: 1.0\\r\\nContent-Type: text/plain; charset=utf-8\\r\\n"
        "Content-Transfer-Encoding: 8bit\\r\\n\\r\\n%s\\r\\n' % (s, b)\n"
        "    M.append('U', None, None, m.encode())\n");
    Imap imap;
    ASSERT_TRUE(imap.connect(true));
    ASSERT_TRUE(imap.login()) << imap.errors();
    ASSERT_TRUE(imap.select("U")) << seeded << imap.errors();
    // Each value as a quoted string; imaplib sends the bare value as a literal.
    const struct {
        // What the component gets: the value as an IMAP quoted string, with inner quotes escaped
        // by a backslash. The key and the bare value below go to imaplib for the same search, so
        // in the last case the backslashes appear here but not there.
        const char* criteria;
        const char* key;
        const char* value;
    } cases[] = {
        {"SUBJECT \"Gr\xC3\xBC\xC3\x9F"
         "e\"",
         "SUBJECT",
         "Gr\xc3\xbc\xc3\x9f"
         "e"},
        {"SUBJECT \"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\"", "SUBJECT", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
        {"BODY \"Stra\xC3\x9F"
         "e\"",
         "BODY",
         "Stra\xc3\x9f"
         "e"},
        {"SUBJECT \"say \\\"h\xC3\xA9\\\"\"", "SUBJECT", "say \"h\xc3\xa9\""},
    };
    for (const char* charset : {"", "utf-8"}) {
        X cs(charset);
        // Runs the same cases with the charset left empty and with it named, and expects the same
        // messages both times.
        imap.c->put_SearchCharset(cs);
        for (const auto& t : cases) {
            SCOPED_TRACE(std::string(charset) + " " + t.criteria);
            X crit(t.criteria);
            ClsMessageSet* found = imap.c->Search(crit, false, nullptr);
            ASSERT_TRUE(found) << imap.errors();
            XString ids;
            found->ToCommaSeparatedStr(ids);
            found->deleteSelf();
            const std::string theirs =
                dovecot().imaplib(std::string("M.select('U')\nM.literal = '") + t.value +
                                  "'.encode()\nprint(M.search('UTF-8', '" + t.key + "')[1][0].decode())");
            EXPECT_EQ(str(ids) + "\n", theirs);
            // Two empty results would compare equal, so a search that finds nothing on both sides
            // must be ruled out separately.
            EXPECT_NE(str(ids), "");
        }
    }
    dovecot().imaplib("M.delete('U')");
}

TEST(ImapComponentDovecot, NumMessagesFollowsExistsAndExpunge) {
    dovecot().imaplib(
        "M.create('N')\nM.create('N2')\n"
        "for i in range(3): M.append('N', None, None, b'Subject: n\\r\\n\\r\\nx\\r\\n')\n");
    Imap imap;
    ASSERT_TRUE(imap.connect(false));
    ASSERT_TRUE(imap.login()) << imap.errors();
    ASSERT_TRUE(imap.select("N")) << imap.errors();
    EXPECT_EQ(imap.c->get_NumMessages(), 3);
    // Asks through a second client, so the component's count is never checked against itself. From
    // "N (MESSAGES 4)" it skips the nine characters of "MESSAGES " and stoi stops at the bracket,
    // giving 4.
    const auto serverCount = [] {
        const std::string out = dovecot().imaplib("print(M.status('N', '(MESSAGES)')[1][0].decode())");
        return std::stoi(out.substr(out.find("MESSAGES ") + 9));
    };
    // Another client's append arrives as EXISTS with the next command.
    dovecot().imaplib("M.append('N', None, None, b'Subject: n\\r\\n\\r\\nx\\r\\n')");
    ASSERT_TRUE(imap.c->Noop(nullptr)) << imap.errors();
    EXPECT_EQ(imap.c->get_NumMessages(), 4);
    EXPECT_EQ(imap.c->get_NumMessages(), serverCount());
    X deleted("\\Deleted");
    // False means that 1 is a sequence number, not a UID. Expunge then removes the flagged
    // message, taking the count from 4 to 3.
    ASSERT_TRUE(imap.c->SetFlag(1, false, deleted, 1, nullptr)) << imap.errors();
    ASSERT_TRUE(imap.c->Expunge(nullptr)) << imap.errors();
    EXPECT_EQ(imap.c->get_NumMessages(), 3);
    EXPECT_EQ(imap.c->get_NumMessages(), serverCount());
    ClsMessageSet* one = ClsMessageSet::createNewCls();
    // Marks the ids as sequence numbers, so the 1 inserted next means the first message of N.
    // Moving it away must lower the count from 3 to 2, just as an expunge does.
    one->put_HasUids(false);
    one->InsertId(1);
    X other("N2");
    ASSERT_TRUE(imap.c->MoveMessages(*one, other, nullptr)) << imap.errors();
    one->deleteSelf();
    EXPECT_EQ(imap.c->get_NumMessages(), 2);
    EXPECT_EQ(imap.c->get_NumMessages(), serverCount());
    // And while idling.
    ASSERT_TRUE(imap.c->IdleStart(nullptr)) << imap.errors();
    dovecot().imaplib("M.append('N', None, None, b'Subject: n\\r\\n\\r\\nx\\r\\n')");
    XString xml;
    // The append comes from another connection, so its notice may take a moment. The loop ends as
    // soon as the count reaches 3 and gives up after twenty checks, so a lost notice fails the
    // test instead of hanging it.
    for (int i = 0; i < 20 && imap.c->get_NumMessages() != 3; ++i)
        ASSERT_TRUE(imap.c->IdleCheck(1000, nullptr, xml)) << imap.errors();
    EXPECT_EQ(imap.c->get_NumMessages(), 3);
    // IDLE has to be ended before the session can send another command.
    EXPECT_TRUE(imap.c->IdleDone(nullptr)) << imap.errors();
    EXPECT_EQ(imap.c->get_NumMessages(), serverCount());
    dovecot().imaplib("M.delete('N')\nM.delete('N2')");
}

TEST(ImapComponentDovecot, IdleSeesAnAppendAndCheckForNewEmail) {
    Imap imap;
    ASSERT_TRUE(imap.connect(false));
    ASSERT_TRUE(imap.login()) << imap.errors();
    ASSERT_TRUE(imap.select("INBOX")) << imap.errors();
    XString xml;
    EXPECT_FALSE(imap.c->IdleCheck(0, nullptr, xml));
    EXPECT_NE(imap.errors().find("Not in the IDLE state"), std::string::npos);
    // Criteria cannot end the command line and start another.
    X injected("ALL\r\naaax DELETE INBOX");
    // The refusal must be the component's own: sent as it stands, the text after the line break
    // would reach the server as a separate DELETE command.
    EXPECT_EQ(imap.c->Search(injected, false, nullptr), nullptr);
    EXPECT_NE(imap.errors().find("CR or LF"), std::string::npos) << imap.errors();
    ClsMessageSet* nothing = imap.c->CheckForNewEmail(nullptr);
    ASSERT_TRUE(nothing) << imap.errors();
    // INBOX is still empty, so the result is an empty set. This call also sets the starting point
    // for the later check, which reports what has arrived since.
    EXPECT_EQ(nothing->get_Count(), 0);
    nothing->deleteSelf();

    ASSERT_TRUE(imap.c->IdleStart(nullptr)) << imap.errors();
    EXPECT_TRUE(imap.c->IdleCheck(0, nullptr, xml));
    // Nothing has arrived yet, and a check with nothing to report succeeds with an empty element
    // instead of failing.
    EXPECT_EQ(str(xml), "<idle></idle>");
    dovecot().imaplib("M.append('INBOX', None, None, b'Subject: while idling\\r\\n\\r\\nx\\r\\n')");
    std::string seen;
    // Each check overwrites xml, so the replies are collected in seen, and an EXISTS that shares
    // its reply with other notices, or comes after them, is still found.
    for (int i = 0; i < 20 && seen.find("<exists>") == std::string::npos; ++i) {
        ASSERT_TRUE(imap.c->IdleCheck(1000, nullptr, xml)) << imap.errors();
        seen += str(xml);
    }
    EXPECT_NE(seen.find("<exists>1</exists>"), std::string::npos) << seen;
    EXPECT_TRUE(imap.c->IdleDone(nullptr)) << imap.errors();
    // The first IdleDone left the IDLE state, so a second one has nothing to end and must fail.
    EXPECT_FALSE(imap.c->IdleDone(nullptr));

    // Two more messages: the new-mail check names both, by UID.
    dovecot().imaplib(
        "M.append('INBOX', None, None, b'Subject: n1\\r\\n\\r\\nx\\r\\n')\n"
        "M.append('INBOX', None, None, b'Subject: n2\\r\\n\\r\\nx\\r\\n')");
    ClsMessageSet* fresh = imap.c->CheckForNewEmail(nullptr);
    ASSERT_TRUE(fresh) << imap.errors();
    const std::string pyUids =
        dovecot().imaplib("M.select('INBOX')\nprint(M.uid('SEARCH', 'SUBJECT', 'n')[1][0].decode().replace(' ', ','))");
    XString ids;
    fresh->ToCommaSeparatedStr(ids);
    // SEARCH matches substrings, and "while idling" contains an "n" too, so the reference lists
    // every message appended since the first check. Spaces became commas in the Python line, so
    // both lists have the same form.
    EXPECT_EQ(str(ids) + "\n", pyUids);
    fresh->deleteSelf();

    // curl, a second client, sees the three messages in the same mailbox.
    const std::string curl =
        toolOutput("curl -s --max-time 20 -u mbx:mbxpass 'imap://127.0.0.1:" + std::to_string(dovecot().port()) +
                   "/INBOX' -X 'SEARCH ALL'");
    EXPECT_NE(curl.find("* SEARCH 1 2 3"), std::string::npos) << curl;
    // Nothing is flagged as deleted, and expunging nothing still counts as success. After
    // ExpungeAndClose no mailbox is selected, so the last Expunge has to fail.
    EXPECT_TRUE(imap.c->Expunge(nullptr));
    EXPECT_TRUE(imap.c->ExpungeAndClose(nullptr));
    XString selected;
    imap.c->get_SelectedMailbox(selected);
    EXPECT_EQ(str(selected), "");
    EXPECT_FALSE(imap.c->Expunge(nullptr));
}

TEST(ImapComponentDovecot, ThroughAnSshConnection) {
    sshtest::SshServer sshd;
    ASSERT_TRUE(sshd.up()) << sshd.log();
    // The component's own tunnel.
    {
        Imap imap;
        X sshHost("127.0.0.1"), user("lvtest"), password("lvpass");
        // The order matters: the tunnel is opened and authenticated first, and only then does
        // connect run the IMAPS session through it. On the way out the IMAP connection is closed
        // before the tunnel that carries it.
        ASSERT_TRUE(imap.c->SshOpenTunnel(sshHost, sshd.port(), nullptr)) << imap.errors();
        ASSERT_TRUE(imap.c->SshAuthenticatePw(user, password, nullptr)) << imap.errors();
        ASSERT_TRUE(imap.connect(true)) << imap.errors();
        ASSERT_TRUE(imap.login()) << imap.errors();
        EXPECT_TRUE(imap.c->Noop(nullptr));
        EXPECT_TRUE(imap.c->Disconnect(nullptr));
        EXPECT_TRUE(imap.c->SshCloseTunnel(nullptr));
    }
    // The connection of an SSH component.
    ClsSsh* ssh = ClsSsh::createNewCls();
    ASSERT_TRUE(ssh);
    X host("127.0.0.1"), user("lvtest"), password("lvpass");
    ASSERT_TRUE(ssh->Connect(host, sshd.port(), nullptr));
    ASSERT_TRUE(ssh->AuthenticatePw(user, password, nullptr));
    {
        Imap imap;
        // The SSH component must already be connected and authenticated when it is handed over.
        // This pass uses STARTTLS where the one above used IMAPS, so both TLS ways are run over
        // SSH.
        ASSERT_TRUE(imap.c->UseSsh(*ssh)) << imap.errors();
        ASSERT_TRUE(imap.connect(false)) << imap.errors();
        ASSERT_TRUE(imap.login()) << imap.errors();
        EXPECT_TRUE(imap.select("INBOX")) << imap.errors();
        EXPECT_TRUE(imap.c->Logout(nullptr));
    }
    // Released only after the block above has destroyed the Imap that was using this connection.
    ssh->deleteSelf();
}

// The IMAP component against scripted servers: refused logins clear the
// session, an untagged OK cannot pass for a login, listed names held in
// literals, markup in IDLE lines, a garbage THREAD answer, plaintext after
// the STARTTLS OK, and the connect settings' auto-fix.
#include <gtest/gtest.h>

#include <string>

#include "../mail/MailPeers.h"
#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/XString.h"
#include "imap/ClsImap.h"
#include "imap/ClsMailboxes.h"
#include "json/ClsJsonObject.h"
#include "keys/ClsPrivateKey.h"
#include "x509/ClsCert.h"
#include "tls/SChannelLumvek.h"

using mailtest::Pki;
using mailtest::ScriptedSmtpServer;

namespace {

// Builds an XString from a literal or a std::string in one declaration, so tests can list several
// arguments on one line. The text goes through c_str(), so it would end at an embedded zero byte.
struct X : XString {
    explicit X(const std::string& s) { setFromUtf8(s.c_str()); }
};

std::string str(XString& x) { return x.getUtf8(); }

struct Imap {
    Imap() {
        // The function-local static runs its lambda once per process, on the first Imap, so the
        // TLS factory and the test CA are in place before any component exists.
        static bool once = [] {
            SChannelLumvek::registerFactory();
            Pki::get().trustCa();
            return true;
        }();
        (void)once;
        c = ClsImap::createNewCls();
        c->put_ReadTimeout(10);
    }
    // The struct owns a bare pointer and releases it here, so an Imap must not be copied: two
    // destructors would release the same component.
    ~Imap() { c->deleteSelf(); }
    bool connect(int port) {
        c->put_Port(port);
        X host("localhost");
        return c->Connect(host, nullptr);
    }
    bool login() {
        X u("u"), p("p");
        return c->Login(u, p, nullptr);
    }
    std::string errors() {
        XString t;
        c->get_LastErrorText(t);
        return str(t);
    }
    ClsImap* c;
};

// The greeting, then LOGIN answered OK (tag aaab) and SELECT INBOX (aaac).
const std::string kSelected =
    "send * OK ready\\r\\n\nrecv\nsend aaab OK in\\r\\n\nrecv\n"
    "send * 2 EXISTS\\r\\n* OK [UIDVALIDITY 7] v\\r\\n* OK [UIDNEXT 9] n\\r\\naaac OK [READ-WRITE] done\\r\\n";

}  // namespace

TEST(ImapComponentHostile, RefusedLoginsAndForgedOks) {
    // A real newline ends a step of the script, while the doubly escaped \\r\\n reaches the server
    // as text and becomes the line end on the wire. Each recv lets the client's next command
    // arrive before the answer goes out. The tags are fixed in the script, so one extra command
    // from the client would shift them and break the exchange.
    ScriptedSmtpServer server(
        {"send * OK ready\\r\\n\nrecv\nsend aaab NO [AUTHENTICATIONFAILED] bad\\r\\n\nrecv\n"
         "send * OK AUTHENTICATE OK fake\\r\\naaac NO denied\\r\\n\nrecv"});
    Imap imap;
    ASSERT_TRUE(imap.connect(server.port())) << imap.errors();
    EXPECT_FALSE(imap.login());
    XString user;
    imap.c->get_LoggedInUser(user);
    EXPECT_EQ(str(user), "");
    EXPECT_FALSE(imap.c->IsLoggedIn());
    XString code;
    imap.c->get_LastResponseCode(code);
    // The response code is the bracketed word of the NO line, without its brackets.
    EXPECT_EQ(str(code), "AUTHENTICATIONFAILED");
    // " OK" in the reply is not the command's tagged OK.
    X raw("AUTHENTICATE PLAIN AHUAcA==");
    XString out;
    // True only says that the command was sent and its tagged answer read. The NO shows up in the
    // log and in the login state instead.
    EXPECT_TRUE(imap.c->SendRawCommand(raw, nullptr, out));
    EXPECT_FALSE(imap.c->IsLoggedIn()) << str(out);
    EXPECT_NE(imap.errors().find("NOT successful"), std::string::npos);
    // The raw login's credentials are neither logged nor kept.
    EXPECT_EQ(imap.errors().find("AHUAcA"), std::string::npos);
    XString last;
    imap.c->get_LastCommand(last);
    EXPECT_EQ(str(last), "aaac AUTHENTICATE ...");
    XString response;
    imap.c->get_LastResponse(response);
    // Both lines of the answer are kept, the untagged one included, but the final line end is
    // dropped.
    EXPECT_EQ(str(response), "* OK AUTHENTICATE OK fake\r\naaac NO denied");
}

TEST(ImapComponentHostile, ListedLiteralNamesAndWhatGoesBackOnTheWire) {
    // Each literal's count covers its bytes exactly: a"b/../c is 8 and ..\x/ is 5. The line end
    // after it closes the LIST line and is not part of the name.
    ScriptedSmtpServer server(
        {"send * OK ready\\r\\n\nrecv\nsend aaab OK in\\r\\n\nrecv\n"
         "send * LIST (\\\\Noselect) \"/\" {8}\\r\\na\"b/../c\\r\\n"
         "* LIST (\\\\HasNoChildren) \"/\" {5}\\r\\n..\\\\x/\\r\\n"
         "* LIST () NIL \"R&AOk-\"\\r\\naaac OK listed\\r\\n\nrecv\n"
         "send aaad NO [NONEXISTENT] no\\r\\n\nrecv\nsend aaae NO no\\r\\n\nrecv\n"
         "send aaaf OK [READ-WRITE] done\\r\\n\nrecv"});
    Imap imap;
    ASSERT_TRUE(imap.connect(server.port()));
    ASSERT_TRUE(imap.login());
    X ref(""), all("*");
    ClsMailboxes* boxes = imap.c->ListMailboxes(ref, all, nullptr);
    ASSERT_TRUE(boxes) << imap.errors();
    ASSERT_EQ(boxes->get_Count(), 3);
    XString name;
    ASSERT_TRUE(boxes->GetName(0, name));
    EXPECT_EQ(str(name), "a\"b/../c");
    EXPECT_FALSE(boxes->IsSelectable(0));
    ASSERT_TRUE(boxes->GetName(1, name));
    // The literal was ..\x/ and the separator is "/", so the trailing separator is taken off the
    // name while the backslash stays.
    EXPECT_EQ(str(name), "..\\x");
    ASSERT_TRUE(boxes->GetName(2, name));
    // R&AOk- is modified UTF-7: AOk holds the 16-bit value 00E9, which is C3 A9 in UTF-8.
    EXPECT_EQ(str(name), "R\xC3\xA9");
    XString flags;
    EXPECT_TRUE(boxes->GetFlags(1, flags));
    EXPECT_EQ(str(flags), "\\HasNoChildren");
    // Valid indexes are 0 to 2, so the count itself is already out of range.
    EXPECT_FALSE(boxes->GetName(3, name));
    boxes->deleteSelf();
    XString sep;
    imap.c->get_SeparatorChar(sep);
    // The last LIST line gave NIL as its separator, and that does not replace the "/" learned from
    // the lines before it.
    EXPECT_EQ(str(sep), "/");

    // The listed name, selected: escaped inside its quotes, retried with the
    // other separator and then with "/" for ".".
    X listed("a\"b/../c");
    EXPECT_TRUE(imap.c->SelectMailbox(listed, nullptr)) << imap.errors();
    const std::string got = server.received();
    EXPECT_NE(got.find("aaad SELECT \"a\\\"b/../c\"\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("aaae SELECT \"a\\\"b/../c\"\r\n"), std::string::npos) << got;
    // Only the third try differs for this name: each of its two dots turns into a slash, so /../
    // becomes four slashes.
    EXPECT_NE(got.find("aaaf SELECT \"a\\\"b////c\"\r\n"), std::string::npos) << got;
    XString selected;
    imap.c->get_SelectedMailbox(selected);
    // The property reports the name the caller asked for, not the rewritten one the server finally
    // accepted.
    EXPECT_EQ(str(selected), "a\"b/../c");
}

TEST(ImapComponentHostile, MarkupInIdleLinesAndAGarbageThread) {
    ScriptedSmtpServer server({kSelected + "\nrecv\nsend + idling\\r\\n"
                                           "* 3 FETCH (FLAGS (\\\\Seen $<&x>) UID 9)\\r\\n"
                                           "* 1 FOO </raw><x>&\\r\\n"
                                           "* 4 EXISTS\\r\\n\nrecv\nsend aaad OK done\\r\\n\nrecv\n"
                                           "send * THREAD (1 (2 <b>))\\r\\naaae OK threaded\\r\\n\nrecv"});
    Imap imap;
    ASSERT_TRUE(imap.connect(server.port()));
    ASSERT_TRUE(imap.login());
    X inbox("INBOX");
    ASSERT_TRUE(imap.c->SelectMailbox(inbox, nullptr)) << imap.errors();
    // These three values come from the untagged lines of the SELECT answer in kSelected.
    EXPECT_EQ(imap.c->get_UidNext(), 9u);
    EXPECT_EQ(imap.c->get_UidValidity(), 7u);
    EXPECT_EQ(imap.c->get_NumMessages(), 2);
    ASSERT_TRUE(imap.c->IdleStart(nullptr)) << imap.errors();
    std::string seen;
    XString xml;
    // The three untagged lines may arrive over several reads, so the pieces are joined. EXISTS is
    // the last line sent, so once it shows the other two are in as well; the limit of 20 calls
    // ends the loop if it never comes.
    for (int i = 0; i < 20 && seen.find("<exists>") == std::string::npos; ++i) {
        ASSERT_TRUE(imap.c->IdleCheck(1000, nullptr, xml)) << imap.errors();
        seen += str(xml);
    }
    EXPECT_NE(seen.find("<flags seqnum=\"3\" uid=\"9\"><flag>\\Seen</flag><flag>$&lt;&amp;x&gt;</flag></flags>"),
              std::string::npos)
        << seen;
    // A line of no known kind is passed on whole, with its line end, in a raw element. Without
    // escaping, the </raw> in its text would close that element early.
    EXPECT_NE(seen.find("<raw>* 1 FOO &lt;/raw&gt;&lt;x&gt;&amp;\r\n</raw>"), std::string::npos) << seen;
    EXPECT_NE(seen.find("<exists>4</exists>"), std::string::npos) << seen;
    // DONE has no tag of its own; the server completes the IDLE command itself, hence aaad, and
    // THREAD follows as aaae.
    EXPECT_TRUE(imap.c->IdleDone(nullptr)) << imap.errors();

    X algorithm("REFERENCES"), charset(""), every("ALL");
    ClsJsonObject* threads = imap.c->ThreadCmd(algorithm, charset, every, false, nullptr);
    // The tagged answer is OK, yet <b> stands where a message number belongs, so no partial tree
    // is returned.
    EXPECT_EQ(threads, nullptr);
    EXPECT_NE(imap.errors().find("not a message number"), std::string::npos) << imap.errors();
}

TEST(ImapComponentHostile, PlaintextAfterTheStartTlsOk) {
    // The tagged OK and the extra line leave in one send, so both can be in the client's buffer
    // before the handshake starts. If connect went on, the plaintext line could later be read as
    // though it had come over TLS.
    ScriptedSmtpServer server({"send * OK ready\\r\\n\nrecv\nsend aaab OK begin\\r\\n* OK injected\\r\\n\ntls"});
    Imap imap;
    imap.c->put_StartTls(true);
    EXPECT_FALSE(imap.connect(server.port()));
    EXPECT_NE(imap.errors().find("connect failed."), std::string::npos) << imap.errors();
    EXPECT_FALSE(imap.c->IsConnected());
}

TEST(ImapComponentHostile, AutoFixKeepsTlsAndOtherProtocolsAreRefused) {
    // With AutoFix on, 143 and 993 decide the TLS mode, and the POP3 ports 995 and 110 move to
    // their IMAP counterparts. With it off, 995 is only logged. Port 587 is left alone even with
    // it on.
    const struct {
        int port;
        bool ssl, startTls, autoFix;
        int portAfter;
        bool sslAfter, startTlsAfter;
        const char* entry;
    } cases[] = {
        {143, true, false, true, 143, false, true, "port 143 is traditionally NOT for implicit SSL/TLS"},
        {995, false, false, true, 993, true, false, "Using standard IMAP SSL/TLS port 993"},
        {110, false, true, true, 143, false, true, "Using standard IMAP port 143"},
        {993, false, true, true, 993, true, false, "traditionally for implicit SSL/TLS"},
        {995, false, false, false, 995, false, false, "Port 995 is the POP3 SSL/TLS port, not IMAP."},
        {587, true, false, true, 587, true, false, "Port 587 is the SMTP port, not IMAP."},
    };
    for (const auto& c : cases) {
        // A fresh component for each row, because the fix rewrites the properties themselves and
        // would carry over into the next row.
        Imap imap;
        imap.c->put_AutoFix(c.autoFix);
        imap.c->put_Ssl(c.ssl);
        imap.c->put_StartTls(c.startTls);
        imap.c->put_ConnectTimeout(2);
        // Only the settings are looked at, whatever the connect gives.
        imap.c->put_Port(c.port);
        X host("127.0.0.1");
        imap.c->Connect(host, nullptr);
        EXPECT_EQ(imap.c->get_Port(), c.portAfter) << c.port;
        EXPECT_EQ(imap.c->get_Ssl(), c.sslAfter) << c.port;
        EXPECT_EQ(imap.c->get_StartTls(), c.startTlsAfter) << c.port;
        EXPECT_NE(imap.errors().find(c.entry), std::string::npos) << imap.errors();
    }
    Imap imap;
    imap.c->put_Port(0);
    EXPECT_EQ(imap.c->get_Port(), 143);
    X empty("");
    imap.c->put_SeparatorChar(empty);
    XString sep;
    imap.c->get_SeparatorChar(sep);
    EXPECT_EQ(str(sep), ".");
    // Pairs of the value set and the value read back: 100 is raised to the minimum 300, 0 selects
    // the default 65535, and 5000000 is cut to the maximum 3000000.
    const int sizes[][2] = {{100, 300}, {0, 65535}, {5000000, 3000000}};
    for (const auto& size : sizes) {
        imap.c->put_SendBufferSize(size[0]);
        EXPECT_EQ(imap.c->get_SendBufferSize(), size[1]);
    }
    EXPECT_TRUE(imap.c->Disconnect(nullptr));
    X none("none");
    imap.c->put_AuthMethod(none);
    X u(""), p("");
    // With the method "none" a login needs neither credentials nor a connection; this component
    // has never connected.
    EXPECT_TRUE(imap.c->Login(u, p, nullptr));
    EXPECT_TRUE(imap.c->IsLoggedIn());
}

TEST(ImapComponentHostile, CertificatesForDecryptingComeFromPfxAndPem) {
    const Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok()) << pki.log();
    TempDir dir;
    const std::string pfxPath = dir.file("srv.pfx");
    // The PFX is made on the spot from the test server's certificate and key, and the status is
    // asserted because the checks below need the file.
    ASSERT_EQ(runTool("openssl pkcs12 -export -in '" + pki.file("srv.pem") + "' -inkey '" + pki.file("srv.key") +
                      "' -passout pass:pfx-pw -out '" + pfxPath + "'")
                  .status,
              0);
    Imap imap;
    X path(pfxPath), good("pfx-pw"), bad("not-it"), missing(dir.file("none.pfx"));
    EXPECT_TRUE(imap.c->AddPfxSourceFile(path, good)) << imap.errors();
    EXPECT_FALSE(imap.c->AddPfxSourceFile(path, bad));
    EXPECT_FALSE(imap.c->AddPfxSourceFile(missing, good));
    DataBuffer pfx;
    // The bytes of the same file go through the in-memory variant, so both ways in are held to the
    // same result.
    ASSERT_TRUE(DataBufferFile::loadFileX(pfx, path, imap.c->getLogBase()));
    EXPECT_TRUE(imap.c->AddPfxSourceData(pfx, good)) << imap.errors();
    DataBuffer garbage;
    garbage.append("not a pfx", 9);
    EXPECT_FALSE(imap.c->AddPfxSourceData(garbage, good));

    ClsCert* cert = ClsCert::createNewCls();
    ClsPrivateKey* key = ClsPrivateKey::createNewCls();
    ASSERT_TRUE(cert && key);
    X certPath(pki.file("srv.pem"));
    ASSERT_TRUE(cert->LoadFromFile(certPath));
    XString keyText;
    keyText.setFromUtf8(toolOutput("cat '" + pki.file("srv.key") + "'").c_str());
    ASSERT_TRUE(key->LoadPem(keyText));
    EXPECT_TRUE(imap.c->SetDecryptCert2(*cert, *key)) << imap.errors();
    EXPECT_TRUE(imap.c->SetDecryptCert(*cert));
    // Passing the objects gave up no ownership; the test releases both while the component is
    // still alive.
    cert->deleteSelf();
    key->deleteSelf();
}

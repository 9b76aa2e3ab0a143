// The FTP component: its property rules, and the connect sequence against
// the scripted server (what goes out on the wire) and the real servers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ScriptedFtpServer.h"
#include "Servers.h"
#include "core/LogBase.h"
#include "ftp/ClsFtp2.h"
#include "x509/ClsCert.h"
#include "tls/SChannelLumvek.h"

using ftptest::ScriptedFtpServer;
using Lines = std::vector<std::string>;

namespace {

// Owns one component for the length of a scope and wraps the XString handling of its properties.
// Getters and setters come in as member pointers, so a table of cases can name the property each
// row works on.
struct Component {
    Component() {
        // Runs before the component is created and again for every Component in the process, so it
        // has to stand repeated calls.
        SChannelLumvek::registerFactory();
        ftp = ClsFtp2::createNewCls();
        // Both limits are half of the scripted server's 30 second socket timeout, so a stalled
        // exchange ends on the client's side first and the test sees the client's own error.
        ftp->put_IdleTimeoutMs(15000);
        ftp->put_ConnectTimeoutMs(15000);
    }
    // The component comes from createNewCls and is released through deleteSelf, not with a plain
    // delete.
    ~Component() { ftp->deleteSelf(); }
    // Starts from an empty XString because appendUtf8 adds to what is there. Setters and getters
    // share one signature, so nothing but the argument's name tells put from get at a call.
    void set(void (ClsFtp2::*put)(XString&), const char* value) {
        XString x;
        x.appendUtf8(value);
        (ftp->*put)(x);
    }
    std::string get(void (ClsFtp2::*getter)(XString&)) {
        XString x;
        (ftp->*getter)(x);
        return x.getUtf8();
    }
    std::string errorText() {
        XString x;
        ftp->get_LastErrorText(x);
        return x.getUtf8();
    }
    // Sets the host to the loopback address each time, so a test that needs the name localhost has
    // to put it after this call, not before.
    void target(int port, const char* user, const char* password) {
        set(&ClsFtp2::put_Hostname, "127.0.0.1");
        ftp->put_Port(port);
        set(&ClsFtp2::put_Username, user);
        set(&ClsFtp2::put_Password, password);
    }
    ClsFtp2* ftp;
};

}  // namespace

// Works without a connection. The first part reads a component nobody has configured beyond the
// constructor's timeouts; the rest writes values and reads back what the setters made of them.
TEST(FtpComponent, DefaultsAndPropertyRules) {
    Component c;
    ClsFtp2& f = *c.ftp;
    EXPECT_EQ(f.getClassNumber(), 48);
    EXPECT_EQ(f.get_Port(), 21);
    EXPECT_EQ(c.get(&ClsFtp2::get_Username), "anonymous");
    EXPECT_TRUE(f.get_Passive() && f.get_AutoFix() && f.get_AllowMlsd() && f.get_AutoSyst() && f.get_AutoFeat() &&
                f.get_AutoOptsUtf8());
    EXPECT_EQ(c.get(&ClsFtp2::get_ListPattern), "*");
    EXPECT_EQ(c.get(&ClsFtp2::get_CommandCharset), "ansi");
    EXPECT_EQ(c.get(&ClsFtp2::get_DirListingCharset), "ansi");
    EXPECT_EQ(c.get(&ClsFtp2::get_DataProtection), "control");
    // Not a default: this is the value the Component constructor put.
    EXPECT_EQ(f.get_IdleTimeoutMs(), 15000);
    EXPECT_EQ(f.get_ReadTimeout(), 60);
    EXPECT_EQ(f.get_ProxyPort(), 21);
    EXPECT_FALSE(f.get_HttpProxyForHttp());

    // The rows run in order on one component, and one depends on that: "secret" is no known level,
    // so it leaves the "private" of the row before. In host names the scheme and slashes go
    // wherever they stand: "ftp:Host/ftp:x" loses both "ftp:" and the slash, and is lowered to
    // "hostx". A name with non-ASCII letters stays as given, trailing slash included.
    struct Case {
        void (ClsFtp2::*put)(XString&);
        void (ClsFtp2::*get)(XString&);
        const char* in;
        const char* out;
    } cases[] = {
        {&ClsFtp2::put_Hostname, &ClsFtp2::get_Hostname, " FTP://Files.Example.COM/ ", "files.example.com"},
        {&ClsFtp2::put_Hostname, &ClsFtp2::get_Hostname, "ftp:Host/ftp:x", "hostx"},
        {&ClsFtp2::put_Hostname, &ClsFtp2::get_Hostname, "Ümlaut.Example/", "Ümlaut.Example/"},
        {&ClsFtp2::put_ProxyHostname, &ClsFtp2::get_ProxyHostname, "HTTP://Proxy.Example:8080/", "proxy.example:8080"},
        {&ClsFtp2::put_ProxyHostname, &ClsFtp2::get_ProxyHostname, "https://a/b", "ab"},
        {&ClsFtp2::put_CommandCharset, &ClsFtp2::get_CommandCharset, " UTF8 ", "utf-8"},
        {&ClsFtp2::put_CommandCharset, &ClsFtp2::get_CommandCharset, " ISO-8859-1 ", "iso-8859-1"},
        {&ClsFtp2::put_DataProtection, &ClsFtp2::get_DataProtection, " Private ", "private"},
        {&ClsFtp2::put_DataProtection, &ClsFtp2::get_DataProtection, "secret", "private"},
        {&ClsFtp2::put_DataProtection, &ClsFtp2::get_DataProtection, "CLEAR", "clear"},
        {&ClsFtp2::put_ForcePortIpAddress, &ClsFtp2::get_ForcePortIpAddress, "bind-10.1.2.3", "10.1.2.3"},
    };
    for (const Case& k : cases) {
        c.set(k.put, k.in);
        EXPECT_EQ(c.get(k.get), k.out) << k.in;
    }

    // 4 and -1 read back as 0, while 3, tried last, is kept.
    for (int mode : {4, -1, 3}) {
        f.put_CrlfMode(mode);
        EXPECT_EQ(f.get_CrlfMode(), mode == 3 ? 3 : 0) << mode;
    }
    // A proxy method of -1 is ignored and the 3 before it stays; port 0 is ignored in the same way
    // below. The value before the bad one is what proves it.
    f.put_ProxyMethod(3);
    f.put_ProxyMethod(-1);
    EXPECT_EQ(f.get_ProxyMethod(), 3);
    f.put_Port(2121);
    f.put_Port(0);
    EXPECT_EQ(f.get_Port(), 2121);
    // The component counts this timeout in seconds and the engine in milliseconds, so 7 becomes
    // 7000 there and is divided again on the way back.
    f.put_ReadTimeout(7);
    EXPECT_EQ(f.engine().get_ReceiveTimeoutMs(), 7000);
    EXPECT_EQ(f.get_ReadTimeout(), 7);
    // 3000000000 is above 2147483647, the largest 32-bit int, so the narrow getter answers -1
    // instead of a wrapped number. Both pairs of accessors work on one value, as the 1000000 below
    // shows.
    f.put_ProgressMonSize64(3000000000LL);
    EXPECT_EQ(f.get_ProgressMonSize(), -1);
    f.put_ProgressMonSize(1000000);
    EXPECT_EQ(f.get_ProgressMonSize64(), 1000000);
    EXPECT_EQ(f.get_ProgressMonSize(), 1000000);

    // Option names match in any letter case, a leading "No-" clears the same flag, and an unknown
    // name returns false.
    XString opt;
    opt.appendUtf8("microsoft-tls-1.2-workaround");
    EXPECT_TRUE(f.SetOption(opt));
    EXPECT_TRUE(f.engine().m_msTls12Workaround);
    // Without the clear, the next name would be appended to the first and match no option.
    opt.clear();
    opt.appendUtf8("No-Microsoft-TLS-1.2-Workaround");
    EXPECT_TRUE(f.SetOption(opt));
    EXPECT_FALSE(f.engine().m_msTls12Workaround);
    opt.clear();
    opt.appendUtf8("Something-Else");
    EXPECT_FALSE(f.SetOption(opt));

    // Secrets read back, and never show in the log of the call that set them.
    c.set(&ClsFtp2::put_Password, "pw-Secret-1");
    c.set(&ClsFtp2::put_ProxyPassword, "proxy-Secret-2");
    EXPECT_EQ(c.get(&ClsFtp2::get_Password), "pw-Secret-1");
    EXPECT_EQ(c.get(&ClsFtp2::get_ProxyPassword), "proxy-Secret-2");
    c.set(&ClsFtp2::put_Account, "acct-Secret-3");
    EXPECT_EQ(c.get(&ClsFtp2::get_Account), "acct-Secret-3");
    // Each of the three values contains the word "Secret", so one search covers them all.
    EXPECT_EQ(c.errorText().find("Secret"), std::string::npos) << c.errorText();

    // Writing the same pattern keeps the listing fresh; a new one makes it stale.
    f.engine().m_dirCacheFresh = true;
    // The fresh flag was raised by hand because no listing has been read in this test.
    c.set(&ClsFtp2::put_ListPattern, "*");
    EXPECT_TRUE(f.engine().getDirCacheFresh());
    // The pattern is trimmed before it is stored, so the blanks do not come back.
    c.set(&ClsFtp2::put_ListPattern, " *.txt ");
    EXPECT_FALSE(f.engine().getDirCacheFresh());
    EXPECT_EQ(c.get(&ClsFtp2::get_ListPattern), "*.txt");
}

// With AutoFix on, port 990 means TLS from the first byte (Ssl on, AuthTls off) and port 21
// switches Ssl off. Any other port, such as 2121, keeps the caller's flags, and so does every port
// with AutoFix off. The rule is called directly, without a connection.
TEST(FtpComponent, AutoFixRules) {
    struct Case {
        int port;
        bool autoFix, ssl, authTls;
        bool wantSsl, wantAuthTls;
    } cases[] = {
        {990, true, false, true, true, false},  {990, false, false, true, false, true},
        {21, true, true, false, false, false},  {21, false, true, false, true, false},
        {2121, true, true, false, true, false}, {2121, true, false, true, false, true},
    };
    // A new component per row keeps the flags one row has changed out of the next.
    for (const Case& k : cases) {
        Component c;
        c.ftp->put_Port(k.port);
        c.ftp->put_AutoFix(k.autoFix);
        c.ftp->put_Ssl(k.ssl);
        c.ftp->put_AuthTls(k.authTls);
        LogNull log;
        c.ftp->autoFixConnectSettings(log);
        EXPECT_EQ(c.ftp->get_Ssl(), k.wantSsl) << k.port << " " << k.autoFix;
        EXPECT_EQ(c.ftp->get_AuthTls(), k.wantAuthTls) << k.port << " " << k.autoFix;
    }
}

// Compares the full list of lines the server received, so an extra or missing command fails as
// well as a wrong one. In the scripts "reply QUIT" answers everything before QUIT, from the table
// or with "200 ok"; that is why PASS and TYPE need no entry.
TEST(FtpComponent, ConnectSequenceOnTheWire) {
    // The doubled backslashes keep \r\n as text, since a real line feed would split the step in
    // two; the server turns them into line ends. It adds the last CR LF itself. The UTF8 line in
    // this list is what makes the client send OPTS UTF8 ON.
    const std::string feat = "answer FEAT 211-Features:\\r\\n UTF8\\r\\n SIZE\\r\\n211 End";
    struct Case {
        const char* name;
        const char* user;
        Lines script;
        bool ok;
        // The refused login has no QUIT here: Connect has already closed the connection, so
        // Disconnect has nothing to send.
        Lines expected;  // the whole exchange, QUIT of Disconnect included
        int failReason;
    } cases[] = {
        {"site-auth", "SITE-Auth", {"send 220 hi\\r\\n", "reply QUIT 221 bye"}, true, {"SITE AUTH", "QUIT"}, 0},
        {"no username", "", {"send 220 hi\\r\\n", "reply QUIT 221 bye"}, true, {"SYST", "FEAT", "QUIT"}, 0},
        {"mvs skips feat",
         "bob",
         {"send 220 hi\\r\\n", "answer USER 331 pw", "answer SYST 215 IBM MVS z/OS V2", "reply QUIT 221 bye"},
         true,
         {"USER bob", "PASS pw-Secret-3", "TYPE I", "SYST", "QUIT"},
         0},
        {"opts refused",
         "bob",
         {"send 220 hi\\r\\n", "answer USER 331 pw", feat, "answer OPTS 501 no", "reply QUIT 221 bye"},
         true,
         {"USER bob", "PASS pw-Secret-3", "TYPE I", "SYST", "FEAT", "OPTS UTF8 ON", "QUIT"},
         0},
        {"login refused",
         "bob",
         {"send 220 hi\\r\\n", "answer USER 331 pw", "reply PASS 530 Login incorrect", "hold"},
         false,
         {"USER bob", "PASS pw-Secret-3"},
         301},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Declared before the component, so the component is destroyed first, while its server is
        // still running.
        ScriptedFtpServer server({k.script});
        Component c;
        c.target(server.port(), k.user, "pw-Secret-3");
        EXPECT_EQ(c.ftp->Connect(nullptr), k.ok) << c.errorText();
        EXPECT_EQ(c.ftp->get_ConnectFailReason(), k.failReason);
        EXPECT_EQ(c.ftp->get_IsConnected(), k.ok);
        EXPECT_EQ(c.errorText().find("pw-Secret"), std::string::npos) << c.errorText();
        // Connect itself turned the property off after the SYST reply named MVS.
        if (std::string(k.name) == "mvs skips feat") {
            EXPECT_FALSE(c.ftp->get_AutoFeat());
        }
        EXPECT_TRUE(c.ftp->Disconnect(nullptr));
        EXPECT_FALSE(c.ftp->get_IsConnected());
        // Another process writes the record, so the last line may land a little later. The wait
        // ends after 100 steps of 20 ms, about two seconds, and the comparison then reports what
        // is missing.
        for (int i = 0; i < 100 && server.received().size() < k.expected.size(); ++i) usleep(20000);
        EXPECT_EQ(server.received(), k.expected);
    }
}

// A FEAT reply past the caps (too many lines, or one endless line) cannot
// be told from what follows: the connection is closed and Connect fails,
// with a log that keeps the first lines, the last one and the size. A
// long FEAT within the caps is read and logged the same short way.
TEST(FtpComponent, HostileFeatRepliesFailTheConnect) {
    const struct {
        const char* what;
        // In the steps, the second blank after the count or after "send" belongs to the text:
        // feature lines start with a space. "flood" sends blocks of 1000 copies, so its counts are
        // multiples of 1000.
        Lines steps;
        bool ok;
        // An empty text marks the row that must succeed.
        const char* error;
    } cases[] = {
        {"endless list",
         {"reply FEAT 211-Features:", "flood 300000  MDTM\\r\\n", "hold"},
         false,
         "The FTP reply has too many lines."},
        {"endless line",
         {"reply FEAT 211-Features:", "flood 2000000 x", "hold"},
         false,
         "The FTP reply line is too long."},
        {"long but whole",
         {"reply FEAT 211-Features:", "flood 5000  MDTM\\r\\n", "send  SIZE\\r\\n211 End\\r\\n", "reply QUIT 221 bye"},
         true,
         ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Lines script = {"send 220 hi\\r\\n"};
        script.insert(script.end(), k.steps.begin(), k.steps.end());
        ScriptedFtpServer server({script});
        Component c;
        // With no user name the login is left out. SYST still goes first and gets the default "200
        // ok" from the "reply FEAT" step.
        c.target(server.port(), "", "");
        EXPECT_EQ(c.ftp->Connect(nullptr), k.ok) << c.errorText();
        EXPECT_EQ(c.ftp->get_IsConnected(), k.ok);
        const std::string log = c.errorText();
        if (*k.error) {
            EXPECT_NE(log.find(k.error), std::string::npos) << log.substr(0, 20000);
            EXPECT_NE(log.find("The control connection is closed"), std::string::npos);
        }
        // The long reply that succeeds has 5000 lines of 7 bytes, 35000 in all, so a log holding
        // it in full could not stay under this limit.
        EXPECT_LT(log.size(), 20000u);
        if (k.ok) {
            // MDTM stands in the flooded lines and SIZE after them, so both flags together show
            // that the list was read to its end.
            EXPECT_TRUE(c.ftp->engine().m_hasMdtm);
            EXPECT_TRUE(c.ftp->engine().m_hasSize);
            EXPECT_NE(log.find("numReplyLines"), std::string::npos);
            EXPECT_NE(log.find("211 End"), std::string::npos);
        }
    }
}

// Disconnect counts as a success when there is nothing to close, and asking for the certificate
// gives null with a reason in the log.
TEST(FtpComponent, DisconnectWithoutConnectionSendsNothing) {
    Component c;
    EXPECT_TRUE(c.ftp->Disconnect(nullptr));
    EXPECT_FALSE(c.ftp->get_IsConnected());
    EXPECT_FALSE(c.ftp->get_ConnectVerified());
    EXPECT_EQ(c.ftp->GetSslServerCert(), nullptr);
    EXPECT_NE(c.errorText().find("Must be connected to get the server cert."), std::string::npos);
}

// A fixture name of its own gives these tests their own instantiation; the base class skips them
// when the server is not ready.
class FtpComponentPeers : public ftptest::FtpServers {};

// Three blocks share one server, each with a new component: TLS within Connect, TLS added to a
// plain connection, and a refused login. The server is started without implicit TLS, so each
// control connection begins in plain text.
TEST_P(FtpComponentPeers, ConnectThenTlsThenLogin) {
    const std::unique_ptr<ftptest::FtpServer> server = ftptest::startServer(GetParam());
    {
        Component c;
        c.target(server->port(), "lvtest", "lvpass");
        // Has to follow target(), which has just put the address.
        c.set(&ClsFtp2::put_Hostname, "localhost");
        c.ftp->put_AuthTls(true);
        // Can succeed because the fixture's SetUp has made the test CA trusted.
        c.ftp->put_RequireSslCertVerify(true);
        EXPECT_FALSE(c.ftp->get_SslServerCertVerified());
        ASSERT_TRUE(c.ftp->Connect(nullptr)) << c.errorText();
        EXPECT_TRUE(c.ftp->get_SslServerCertVerified());
        EXPECT_TRUE(c.ftp->get_LoginVerified());
        EXPECT_TRUE(c.ftp->engine().isControlTls());
        EXPECT_EQ(c.ftp->get_ConnectFailReason(), 0);
        EXPECT_NE(c.get(&ClsFtp2::get_Greeting).find("220"), std::string::npos);
        EXPECT_EQ(c.errorText().find("lvpass"), std::string::npos);
        // The leaf equals what openssl s_client sees on the same server.
        ClsCert* leaf = c.ftp->GetSslServerCert();
        ASSERT_NE(leaf, nullptr) << c.errorText();
        DataBuffer der;
        EXPECT_TRUE(leaf->ExportCertDer(der));
        // The caller owns the returned certificate and has to release it.
        leaf->deleteSelf();
        StringBuffer hex;
        der.toHexString(hex);
        hex.toLowerCase();
        // Opens a second connection while the component's is still up. od prints lower case hex
        // and tr drops blanks and line feeds, hence the lowered string on the component's side.
        const ToolResult seen =
            runTool("openssl s_client -starttls ftp -connect 127.0.0.1:" + std::to_string(server->port()) +
                    " </dev/null 2>/dev/null | openssl x509 -outform DER | od -An -v -tx1 | tr -d ' \\n'");
        EXPECT_EQ(std::string(hex.getString()), seen.out);
        EXPECT_TRUE(c.ftp->Disconnect(nullptr));
        EXPECT_FALSE(c.ftp->get_IsConnected());
    }
    {
        // Plain connection first, TLS asked for afterwards, then the login.
        Component c;
        c.target(server->port(), "lvtest", "lvpass");
        c.set(&ClsFtp2::put_Hostname, "localhost");
        // Switched on before connecting, so the log can show the order of PASS and PBSZ later on.
        c.ftp->put_KeepSessionLog(true);
        XString opt;
        opt.appendUtf8("PbszAfterLogin");
        c.ftp->put_UncommonOptions(opt);
        ASSERT_TRUE(c.ftp->ConnectOnly(nullptr)) << c.errorText();
        EXPECT_FALSE(c.ftp->get_SslServerCertVerified()) << "plain control connection";
        EXPECT_TRUE(c.ftp->get_IsConnected());
        EXPECT_FALSE(c.ftp->get_LoginVerified());
        EXPECT_FALSE(c.ftp->engine().isControlTls());
        // Asked for only now: set before ConnectOnly, it would have brought TLS up during the
        // connect, as in the first block.
        c.ftp->put_AuthTls(true);
        ASSERT_TRUE(c.ftp->ConvertToTls(nullptr)) << c.errorText();
        EXPECT_TRUE(c.ftp->engine().isControlTls());
        ASSERT_TRUE(c.ftp->LoginAfterConnectOnly(nullptr)) << c.errorText();
        EXPECT_TRUE(c.ftp->get_LoginVerified());
        const std::string session = c.get(&ClsFtp2::get_SessionLog);
        // PBSZ and PROT come after the login, as asked.
        EXPECT_LT(session.find("PASS"), session.find("PBSZ 0")) << session;
        EXPECT_NE(session.find("PROT P"), std::string::npos) << session;
        c.ftp->ClearSessionLog();
        EXPECT_EQ(c.get(&ClsFtp2::get_SessionLog), "");
        EXPECT_TRUE(c.ftp->Disconnect(nullptr));
    }
    {
        // A refused login is reason 301 and ends the connection.
        Component c;
        c.target(server->port(), "lvtest", "wrong");
        EXPECT_FALSE(c.ftp->Connect(nullptr));
        EXPECT_EQ(c.ftp->get_ConnectFailReason(), 301) << c.errorText();
        EXPECT_FALSE(c.ftp->get_IsConnected());
    }
}

// Gives one run per server, named after it, so a missing server shows as skipped under its own
// name.
INSTANTIATE_TEST_SUITE_P(Peers, FtpComponentPeers, testing::ValuesIn(ftptest::allServers()), ftptest::serverParamName);

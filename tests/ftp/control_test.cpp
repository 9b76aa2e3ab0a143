// The control channel, login, proxies and simple commands against a
// scripted server: what goes out on the wire, and how hostile replies end.
#include <gtest/gtest.h>

#include "FtpClient.h"
#include "ScriptedFtpServer.h"

using ftptest::FtpClient;
using ftptest::ScriptedFtpServer;
using Lines = std::vector<std::string>;

// Each inner list is the script of one connection, so the rows with two lists expect the client to
// connect a second time. A 221 greeting earns one such retry, and a second 221 is then accepted.
// In the multi-line row the indented "220 inner" does not end the greeting; only the code at the
// start of a line with a blank after it does.
TEST(FtpGreeting, AcceptedAndRefused) {
    const struct {
        const char* what;
        std::vector<Lines> script;
        bool ok;
        // Text the log must contain; left empty, even in some failing rows, when no particular
        // message is checked.
        const char* error;
    } cases[] = {
        {"one line", {{"send 220 Ready\\r\\n", "hold"}}, true, ""},
        {"multi-line", {{"send 220-Hello\\r\\n  220 inner\\r\\n220 Ready\\r\\n", "hold"}}, true, ""},
        {"221, then 220", {{"send 221 busy\\r\\n"}, {"send 220 Ready\\r\\n", "hold"}}, true, ""},
        {"221 twice", {{"send 221 busy\\r\\n"}, {"send 221 still busy\\r\\n", "hold"}}, true, ""},
        {"530 greeting", {{"send 530 Not allowed\\r\\n", "hold"}}, false, ""},
        {"421 greeting", {{"send 421 Too many\\r\\n", "hold"}}, false, ""},
        {"code 2x0", {{"send 2x0 Ready\\r\\n", "hold"}}, false, "no status code"},
        {"not FTP", {{"send SSH-2.0-OpenSSH_9.2\\r\\n", "hold"}}, false, "no status code"},
        {"1 MB line", {{"flood 1000000 x", "send \\r\\n", "hold"}}, false, "line is too long"},
        {"endless multi-line", {{"send 220-Hello\\r\\n", "flood 300000 220-x\\r\\n", "hold"}}, false, "too many lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFtpServer server(c.script);
        FtpClient client(server.port());
        // Has to be on before the connect for the greeting to be kept in the session log.
        client.ftp.put_KeepLog(true);
        EXPECT_EQ(client.ftp.ftpConnect(client.tls, client.sp, client.log), c.ok) << client.log.all();
        EXPECT_EQ(client.ftp.get_ConnectVerified(), c.ok);
        if (!c.ok) {
            // Every refused greeting, whether a proper code or garbage, ends with the same reason,
            // 200.
            EXPECT_EQ(client.sp.m_connectFailReason, 200u);
        }
        if (*c.error) {
            EXPECT_TRUE(client.log.hasError(c.error)) << client.log.all();
        }
        // The retry starts the session log afresh, so the 221 line of the first connection is no
        // longer there.
        if (std::string(c.what) == "221, then 220") {
            EXPECT_EQ(client.sessionLog(), "220 Ready\r\n");
        }
    }
}

// The 331 reply carries a challenge with count 99 and seed TeSt. The client computes the response
// from these and the password, and sends that instead of the password. The script answers PASS
// twice: once for the login and once for the PASS that QUOTE carries.
TEST(FtpLogin, OneTimePasswordAndMasking) {
    ScriptedFtpServer server(
        {{"send 220 Ready\\r\\n", "reply USER 331 Response to otp-md5 99 TeSt required for skey.",
          "reply PASS 230 Welcome", "reply TYPE 200 Type set", "reply PASS 230 ok", "reply ACCT 230 ok", "hold"}});
    FtpClient client(server.port());
    client.ftp.put_KeepLog(true);
    client.login("bob", "This is a test.");
    ASSERT_TRUE(client.ftp.ftpConnect(client.tls, client.sp, client.log)) << client.log.all();
    ASSERT_TRUE(client.ftp.Login(client.log, client.sp)) << client.log.all();
    EXPECT_TRUE(client.ftp.get_LoginVerified());
    // PASS and ACCT carried by QUOTE, in any letter case and spacing.
    EXPECT_TRUE(client.ftp.quote("  pass s3cret-Quoted ", client.log, client.sp));
    EXPECT_TRUE(client.ftp.quote("Acct acct-Secret", client.log, client.sp));
    // Can be read without waiting: the server writes a line to its record before it answers, and
    // the commands above have had their answers.
    const Lines got = server.received();
    // Guards the indexing below, which would otherwise run past the end of a short record.
    ASSERT_GE(got.size(), 5u);
    EXPECT_EQ(got[0], "USER bob");
    // The blank at the end is really sent, as the record strips nothing but CR and LF.
    EXPECT_EQ(got[1], "PASS 50FE 1962 C496 5880 ");  // RFC 2289, md5, count 99
    EXPECT_EQ(got[2], "TYPE I");
    // The blanks around the quoted command are trimmed, while its letter case stays as typed.
    EXPECT_EQ(got[3], "pass s3cret-Quoted");
    EXPECT_EQ(got[4], "Acct acct-Secret");
    const std::string session = client.sessionLog(), all = client.log.all();
    // The mask replaces the argument and keeps the command word as it was sent, hence "PASS" for
    // the login and "pass" for the quoted one.
    EXPECT_NE(session.find("PASS ****\r\n"), std::string::npos) << session;
    EXPECT_NE(session.find("pass ****\r\n"), std::string::npos) << session;
    // Searches both the session log and the call log for the computed response, the quoted secrets
    // and the password it was computed from.
    for (const char* secret : {"50FE", "s3cret", "acct-Secret", "This is a test."}) {
        EXPECT_EQ(session.find(secret), std::string::npos) << secret;
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
    }
}

// The client declines a challenge with count 10000 and does not fall back to the plain password,
// which would hand the server the very secret a one-time scheme keeps off the wire.
TEST(FtpLogin, UnusableChallengeSendsNoPassword) {
    ScriptedFtpServer server(
        {{"send 220 Ready\\r\\n", "reply USER 331 otp-md5 10000 TeSt required for skey", "reply NOOP 200 ok", "hold"}});
    FtpClient client(server.port());
    client.login("bob", "plain-secret");
    ASSERT_TRUE(client.ftp.ftpConnect(client.tls, client.sp, client.log));
    EXPECT_FALSE(client.ftp.Login(client.log, client.sp));
    // Shows that the failed login left the connection usable. It also closes the record: a PASS
    // sent earlier would stand between USER and NOOP.
    EXPECT_TRUE(client.ftp.noop(client.log, client.sp));
    EXPECT_EQ(server.received(), (Lines{"USER bob", "NOOP"}));
}

// A line break inside an argument would end the command and start another: "a.txt\r\nDELE b.txt"
// would delete two files. The calls fail before anything is sent, so the NOOP at the end is the
// only line on record.
TEST(FtpCommands, LineBreaksInArgumentsSendNothing) {
    ScriptedFtpServer server({{"send 220 Ready\\r\\n", "reply NOOP 200 ok", "hold"}});
    FtpClient client(server.port());
    ASSERT_TRUE(client.ftp.ftpConnect(client.tls, client.sp, client.log));
    EXPECT_FALSE(client.ftp.deleteFileUtf8("a.txt\r\nDELE b.txt", false, client.log, client.sp));
    EXPECT_FALSE(client.ftp.changeWorkingDirUtf8("dir\nRMD x", client.log, client.sp));
    EXPECT_FALSE(client.ftp.quote("NOOP\r\nDELE c", client.log, client.sp));
    // A lone CR is refused like a lone LF or the pair.
    EXPECT_FALSE(client.ftp.site("CHMOD 777 x\rDELE y", client.log, client.sp));
    EXPECT_TRUE(client.log.hasError("contains a CR or LF"));
    // A trailing line end on a path is trimmed, as before.
    EXPECT_TRUE(client.ftp.noop(client.log, client.sp));
    EXPECT_EQ(server.received(), (Lines{"NOOP"}));
}

// The answers form a table that "reply QUIT" consults for each command until QUIT comes, so the
// calls below may be reordered without touching the script, but the expected list may not.
TEST(FtpCommands, RepliesAndPathRules) {
    ScriptedFtpServer server({{"send 220 Ready\\r\\n", "answer SIZE 213 1048576", "answer XCRC 250 1A2B3C4D",
                               "answer MKD 550 Directory already exists", "answer DELE 550 File already exists",
                               "answer RNFR 550 No such file", "answer MDTM 213 20240131235958",
                               "answer PWD 257 \"/home/bob\" is the current directory", "answer CWD 250 ok",
                               "answer STAT 211 all fine", "reply QUIT 221 bye"}});
    FtpClient client(server.port());
    ASSERT_TRUE(client.ftp.ftpConnect(client.tls, client.sp, client.log));
    FtpClient& c = client;
    StringBuffer value;
    // The line end after the name is trimmed, so SIZE goes out as one line. The value is the text
    // behind the code, without the 213.
    EXPECT_TRUE(c.ftp.sizeCmd("big.bin\r\n", false, value, c.log, c.sp));
    EXPECT_STREQ(value.getString(), "1048576");
    // The name is put in quotes because it holds a blank; "plain.txt" below goes without.
    EXPECT_TRUE(c.ftp.xcrc("a b.txt", value, c.log, c.sp));
    EXPECT_STREQ(value.getString(), "1A2B3C4D");
    EXPECT_TRUE(c.ftp.xcrc("plain.txt", value, c.log, c.sp));
    EXPECT_TRUE(c.ftp.createRemoteDirUtf8("exists", c.log, c.sp));
    // "already exists" means success for MKD only; no relative retry.
    EXPECT_FALSE(c.ftp.deleteFileUtf8("/abs/f.txt", false, c.log, c.sp));
    EXPECT_FALSE(c.ftp.renameFileUtf8("gone.txt", "new.txt", c.log, c.sp));
    LumvekSysTime t;
    EXPECT_TRUE(c.ftp.getMdtm("f.txt", t, c.log, c.sp));
    EXPECT_EQ(t.m_year, 2024);
    EXPECT_EQ(t.m_day, 31);
    EXPECT_EQ(t.m_second, 58);
    // Set by hand, since no FEAT was sent that could have announced MFMT.
    c.ftp.m_hasMfmt = true;
    // Marks the time as not local, so the digits read by MDTM go out unshifted: 20240131235958 in
    // both directions.
    t.m_isLocal = false;
    EXPECT_TRUE(c.ftp.setRemoteFileDateTime(t, "f.txt", c.log, c.sp));
    StringBuffer dir;
    EXPECT_TRUE(c.ftp.pwd(false, dir, c.log, c.sp));
    EXPECT_STREQ(dir.getString(), "/home/bob");
    bool isDir = false;
    // Finds out by trying: PWD remembers where the session is, CWD enters "sub", and a second CWD
    // returns to /home/bob. This accounts for the second PWD on record.
    EXPECT_TRUE(c.ftp.probeDirectory("sub", isDir, c.log, c.sp));
    EXPECT_TRUE(isDir);
    // Null stands for stream mode and sends "MODE S".
    EXPECT_TRUE(c.ftp.setMode(nullptr, c.log, c.sp));
    EXPECT_TRUE(c.ftp.statCmd(value, c.log, c.sp));
    // Unlike SIZE or XCRC, STAT hands back the whole reply line, code included.
    EXPECT_STREQ(value.getString(), "211 all fine");
    // True sends QUIT before closing; the proxy test passes false and has no QUIT on record.
    c.ftp.closeControlConnection(true, c.log, c.sp);
    EXPECT_EQ(server.received(), (Lines{"SIZE big.bin", "XCRC \"a b.txt\"", "XCRC plain.txt", "MKD exists",
                                        "DELE /abs/f.txt", "RNFR gone.txt", "MDTM f.txt", "MFMT 20240131235958 f.txt",
                                        "PWD", "PWD", "CWD sub", "CWD /home/bob", "MODE S", "STAT", "QUIT"}));
}

// Private data connections were asked for, so a refusal has to stop the data step rather than let
// it go on in clear text. The code alone does not decide: "200 Fallback to clear data" is a 2xx
// reply and still counts as refused.
TEST(FtpDataProtection, RefusedProtectionFailsTheDataStep) {
    const struct {
        const char* what;
        const char* protReply;
        bool ok;
    } cases[] = {
        {"agreed", "200 Protection level set to P", true},
        {"refused", "534 Request denied for policy reasons", false},
        {"fallback", "200 Fallback to clear data", false},
        {"not a 2xx", "431 Need some unavailable resource", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFtpServer server(
            {{"send 220 Ready\\r\\n", "answer PBSZ 200 PBSZ=0", std::string("reply PROT ") + c.protReply, "hold"}});
        FtpClient client(server.port());
        // Asks for protection directly on the engine; the control connection itself stays plain in
        // this test.
        client.ftp.m_dataProtection.setString("private");
        ASSERT_TRUE(client.ftp.ftpConnect(client.tls, client.sp, client.log));
        bool dataProtected = false;
        EXPECT_EQ(client.ftp.checkSendPbszProtp(false, client.sp, client.log, dataProtected), c.ok) << client.log.all();
        if (c.ok) {
            EXPECT_TRUE(dataProtected);
        }
        // Both commands go out in every row, as the verdict depends on the PROT reply.
        EXPECT_EQ(server.received(), (Lines{"PBSZ 0", "PROT P"}));
    }
}

TEST(FtpProxy, MethodDialogues) {
    // U bob, W pw, G proxyuser, Q proxypw, H ftp.example.test
    const struct {
        int method;
        // The port of the FTP server behind the proxy, not the proxy's own. Method 2 adds it to
        // the host only when it is not 21, whereas method 7 writes ":21" as well.
        int port;
        // Extra entries for the answer table. Method 4 needs a 332 to PASS before it sends ACCT,
        // and method 5 expects a 220 after OPEN.
        std::vector<std::string> answers;
        Lines expected;
    } cases[] = {
        {1, 21, {}, {"USER proxyuser", "PASS proxypw", "SITE ftp.example.test", "USER bob", "PASS pw", "TYPE I"}},
        {2, 2121, {}, {"USER bob@ftp.example.test:2121", "PASS pw", "TYPE I"}},
        {2, 21, {}, {"USER bob@ftp.example.test", "PASS pw", "TYPE I"}},
        {3, 21, {}, {"USER proxyuser", "PASS proxypw", "USER bob@ftp.example.test", "PASS pw", "TYPE I"}},
        {4,
         21,
         {"answer PASS 332 account please"},
         {"USER bob@ftp.example.test proxyuser", "PASS pw", "ACCT proxypw", "TYPE I"}},
        {5,
         21,
         {"answer OPEN 220 connected"},
         {"USER proxyuser", "PASS proxypw", "OPEN ftp.example.test", "USER bob", "PASS pw", "TYPE I"}},
        {6, 21, {}, {"USER proxyuser@ftp.example.test", "PASS", "USER bob", "PASS pw", "TYPE I"}},
        {7, 21, {}, {"USER proxyuser", "PASS proxypw", "SITE ftp.example.test:21", "USER bob", "PASS pw", "TYPE I"}},
        {8, 21, {}, {"USER bob@proxyuser@ftp.example.test", "PASS pw@proxypw", "TYPE I"}},
        {9, 21, {}, {"USER proxyuser", "PASS proxypw", "USER bob", "PASS pw", "TYPE I"}},
        {10, 21, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        Lines script{"send 220 proxy ready\\r\\n", "answer USER 331 password please", "answer PASS 230 ok"};
        // Goes after the defaults because a later entry for the same word replaces the earlier
        // one, and before "reply TYPE", which uses only the entries seen so far.
        script.insert(script.end(), c.answers.begin(), c.answers.end());
        script.push_back("reply TYPE 200 ok");
        script.push_back("hold");
        ScriptedFtpServer proxy({script});
        // This name is never looked up: it only travels inside the commands, while the connection
        // goes to the proxy on the loopback.
        FtpClient client(0, "ftp.example.test");
        client.ftp.put_Port(c.port);
        client.login("bob", "pw");
        ASSERT_TRUE(client.ftp.ftpProxyConnect(client.tls, "127.0.0.1", proxy.port(), client.sp, client.log));
        XString q;
        q.appendUtf8("proxypw");
        // Methods 1 to 9 log in; 10 is unknown and fails without sending a line.
        EXPECT_EQ(client.ftp.LoginProxy(c.method, "proxyuser", q, client.log, client.sp), c.method <= 9)
            << client.log.all();
        client.ftp.closeControlConnection(false, client.log, client.sp);
        EXPECT_EQ(proxy.received(), c.expected);
        EXPECT_EQ(client.log.all().find("proxypw"), std::string::npos);
    }
}

// The server refuses PBSZ before the login, so the client has to log in first and then send PBSZ
// again with PROT. After CCC the "untls" step ends TLS on the same connection, and the rest is
// plain text.
TEST(FtpTls, AuthTlsPbszDeferredAndClearCommandChannel) {
    ASSERT_TRUE(tlstest::Pki::get().ok());
    // Needed before connecting, as the server's certificate is signed by the test CA.
    tlstest::Pki::get().trustCa();
    ScriptedFtpServer server(
        {{"send 220 Ready\\r\\n", "reply AUTH 234 Proceed", "tls", "reply PBSZ 530 Please login with USER and PASS",
          "answer USER 331 password please", "answer PASS 230 ok", "reply TYPE 200 ok", "reply PBSZ 200 PBSZ=0",
          "reply PROT 200 Protection set to Private", "reply CCC 200 CCC ok", "untls", "reply NOOP 200 plain again",
          "reply QUIT 221 bye"}});
    FtpClient c(server.port(), "localhost");
    c.ftp.m_authTls = true;
    c.login("bob", "pw");
    ASSERT_TRUE(c.ftp.ftpConnect(c.tls, c.sp, c.log)) << c.log.all();
    // Records the 530 to the first PBSZ, which does not fail the connect.
    EXPECT_FALSE(c.ftp.m_pbszBeforeLogin);
    ASSERT_TRUE(c.ftp.Login(c.log, c.sp)) << c.log.all();
    bool dataProtected = false;
    EXPECT_TRUE(c.ftp.checkSendPbszProtp(false, c.sp, c.log, dataProtected)) << c.log.all();
    EXPECT_TRUE(dataProtected);
    EXPECT_TRUE(c.ftp.clearControlChannel(c.log, c.sp)) << c.log.all();
    EXPECT_TRUE(c.ftp.noop(c.log, c.sp)) << c.log.all();
    // Arrives after the server has left TLS, so it proves that the client reads plain text again.
    EXPECT_EQ(c.lastReply(), "200 plain again");
    c.ftp.closeControlConnection(true, c.log, c.sp);
    // The lines under TLS appear in clear because the server records them after decryption. PBSZ 0
    // stands twice: refused before the login and accepted after it.
    EXPECT_EQ(server.received(), (Lines{"AUTH TLS", "PBSZ 0", "USER bob", "PASS pw", "TYPE I", "PBSZ 0", "PROT P",
                                        "CCC", "NOOP", "QUIT"}));
}

// A 1xx reply announces another one, and the client must not take that later reply for the answer
// to its next command. First the 226 is left unread when noop is called; it has to be dropped so
// that noop gets its own "200 second".
TEST(FtpControl, FinalRepliesOwedAfterPreliminaryOnes) {
    ScriptedFtpServer server({{"send 220 Ready\\r\\n", "reply NOOP 150 Opening", "send 226 Done\\r\\n",
                               "reply NOOP 200 second", "reply NOOP 150 Opening", "send 425 No data connection\\r\\n",
                               "reply NOOP 150 Opening", "send 226 Done\\r\\n", "reply NOOP 200 still here", "hold"}});
    FtpClient c(server.port());
    ASSERT_TRUE(c.ftp.ftpConnect(c.tls, c.sp, c.log));
    int code = 0;
    StringBuffer reply;
    // A 1xx is no success for NOOP, but its final reply is owed.
    EXPECT_FALSE(c.ftp.simpleCommandUtf8("NOOP", nullptr, false, 200, 299, code, reply, c.sp, c.log));
    EXPECT_EQ(code, 150);
    EXPECT_TRUE(c.ftp.noop(c.log, c.sp));
    EXPECT_EQ(c.lastReply(), "200 second");
    EXPECT_FALSE(c.ftp.simpleCommandUtf8("NOOP", nullptr, false, 200, 299, code, reply, c.sp, c.log));
    // The owed reply is a 425, so the result is false, yet the connection stays in use. In the
    // next round the owed reply is a 226 and the same call succeeds.
    EXPECT_FALSE(c.ftp.readRepliesAfterFailedDataConn(false, c.sp, c.log));
    EXPECT_TRUE(c.ftp.isConnected(false, c.sp, c.log));
    EXPECT_FALSE(c.ftp.simpleCommandUtf8("NOOP", nullptr, false, 200, 299, code, reply, c.sp, c.log));
    EXPECT_TRUE(c.ftp.readRepliesAfterFailedDataConn(false, c.sp, c.log));
    EXPECT_TRUE(c.ftp.noop(c.log, c.sp));
    // Five calls sent a NOOP and five lines are on record, so reading the owed replies and
    // checking the connection sent nothing.
    EXPECT_EQ(server.received(), (Lines{"NOOP", "NOOP", "NOOP", "NOOP", "NOOP"}));
}

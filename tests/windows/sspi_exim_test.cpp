// SMTP logins through the system's NTLM package against a real MTA: exim's
// heavy daemon with its spa authenticator, which checks the NTLMv1 answer
// to its challenge from the account's password. wine's NTLM is winbind's
// ntlm_auth, which by default answers in NTLMv2 only and refuses exim's
// challenge (it has no target information); the logins therefore run again
// in a wine process of their own whose ntlm_auth reads a private smb.conf
// (SMB_CONF_PATH) that lets it answer in NTLMv1. The answer is still
// ntlm_auth's, computed from the password, and exim still checks it.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"
#include "../tls/TlsPeers.h"
#include "InnerRun.h"
#include "SspiClients.h"
#include "lumvek/LvJsonObjectU.h"
#include "net/SspiFront.h"

namespace {

using lvtest::env;
using lvtest::U16;
using lvtest::utf8;
using sspitest::kUser;
using sspitest::smtpOn;

constexpr const char* kExim = "/opt/lv-peers/exim4-heavy/usr/sbin/exim4";
constexpr const char* kPassword = "spa-Pass-3";
constexpr const char* kInside = "LV_SSPI_EXIM_DIR";

// exim on a loopback port offering NTLM and MSN (spa) and LOGIN for one
// account; its main log tells which authenticator accepted or refused.
class EximSpa {
public:
    EximSpa() {
        const std::string t = m_dir.path();
        runTool("chmod 755 '" + t + "'; mkdir -p '" + t + "/spool' '" + t +
                "/log'; chown -R Debian-exim:Debian-exim '" + t + "/spool' '" + t + "/log'");
        const std::string secret = std::string("${if eq{$auth1}{") + kUser + "}{" + kPassword + "}fail}";
        m_dir.write("exim.conf", "primary_hostname = spa.test\nspool_directory = " + t +
                                     "/spool\nlog_file_path = " + t + "/log/%slog\npid_file_path = " + t +
                                     "/exim.pid\nexim_user = Debian-exim\nexim_group = Debian-exim\nnever_users =\n"
                                     "local_interfaces = 127.0.0.1\nauth_advertise_hosts = *\nhost_lookup =\n"
                                     "rfc1413_hosts =\nqueue_only = true\nlog_selector = +all\n"
                                     "begin authenticators\n"
                                     "ntlm:\n  driver = spa\n  public_name = NTLM\n  server_password = " +
                                     secret +
                                     "\nmsn:\n  driver = spa\n  public_name = MSN\n  server_password = " + secret +
                                     "\nlogin:\n  driver = plaintext\n  public_name = LOGIN\n"
                                     "  server_prompts = Username:: : Password::\n"
                                     "  server_condition = ${if and {{eq{$auth1}{" +
                                     kUser + "}}{eq{$auth2}{" + kPassword + "}}}}\n");
        m_peer.reset(new tlstest::Peer("unshare --fork --pid --kill-child sh -c \"" + std::string(kExim) + " -C " + t +
                                           "/exim.conf -bdf -oX PORT & wait\"",
                                       false));
        // Generous: exim starts slowly on a loaded machine.
        for (int i = 0; i < 600 && !tlstest::canConnect(port()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int port() const { return m_peer->port(); }
    std::string mainLog() const { return m_dir.read("log/mainlog"); }

private:
    TempDir m_dir;
    std::unique_ptr<tlstest::Peer> m_peer;
};

TEST(SspiExim, RunsTheLoginsWithNtlmV1Answers) {
    if (!env(kInside).empty()) GTEST_SKIP() << "inside the inner run";
    if (runTool(std::string("test -x ") + kExim).status != 0)
        GTEST_SKIP() << "exim's heavy daemon is not unpacked (scripts/unpack-peers)";
    const std::string program = lvtest::unixPathOfProgram();
    ASSERT_FALSE(program.empty());
    ASSERT_FALSE(env("WINEPREFIX").empty()) << "the wine prefix is not in the environment";
    TempDir dir;
    ASSERT_EQ(runTool("mkdir " + dir.file("bin")).status, 0);
    ASSERT_TRUE(dir.write("smb.conf", "[global]\nclient ntlmv2 auth = no\n"));
    // wine asks ntlm_auth for signing (the replay detection the login
    // requests), and ntlm_auth then refuses a challenge that does not offer
    // it as a downgrade; exim's never does. This helper in front of it
    // answers that request itself and hands every other line over.
    ASSERT_TRUE(dir.write("bin/ntlm_auth", R"PY(#!/usr/bin/python3
import subprocess, sys
real = ['/usr/bin/ntlm_auth'] + sys.argv[1:]
if not any(a.startswith('--helper-protocol') for a in sys.argv[1:]):
    sys.exit(subprocess.call(real))
h = subprocess.Popen(real, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
for line in sys.stdin.buffer:
    if line.startswith(b'SF '):
        reply = b'OK\n'
    else:
        h.stdin.write(line)
        h.stdin.flush()
        reply = h.stdout.readline()
        if not reply:
            break
    sys.stdout.buffer.write(reply)
    sys.stdout.buffer.flush()
h.stdin.close()
sys.exit(h.wait())
)PY"));
    ASSERT_EQ(runTool("chmod 755 " + dir.file("bin/ntlm_auth")).status, 0);
    const ToolResult r = runTool("PATH=" + dir.file("bin") + ":/usr/bin:/bin SMB_CONF_PATH=" + dir.file("smb.conf") +
                                 " " + kInside + "=" + dir.path() + " WINEPREFIX=" + env("WINEPREFIX") +
                                 " WINEDEBUG=-all /usr/bin/wine " + program + " --gtest_filter=SspiEximLogin.* 2>&1");
    const std::string out = lvtest::innerOutput(r.out);
    EXPECT_EQ(r.status, 0) << out;
    for (const char* name : {"NtlmRightAndWrongPassword", "MsnWithoutThePackageLogsInWithLogin"})
        EXPECT_NE(out.find(std::string("[       OK ] SspiEximLogin.") + name), std::string::npos) << out;
}

TEST(SspiEximLogin, NtlmRightAndWrongPassword) {
    if (env(kInside).empty()) GTEST_SKIP() << "runs inside SspiExim's inner run";
    EximSpa exim;
    {
        auto m = smtpOn(exim.port(), "NTLM", kPassword);
        ASSERT_TRUE(m->OpenSmtpConnection()) << utf8(m->lastErrorText()) << exim.mainLog();
        EXPECT_NE(utf8(m->lastErrorText()).find("Using Microsoft SSPI NTLM."), std::string::npos);
        std::unique_ptr<LvJsonObjectU> json(m->LastJsonData());
        ASSERT_TRUE(json);
        EXPECT_EQ(utf8(json->stringOf(U16("smtpAuth.ntlmImpl"))), "microsoftSspi");
        const std::string session = utf8(m->smtpSessionLog());
        EXPECT_NE(session.find("AUTH NTLM"), std::string::npos) << session;
        // Neither the negotiate nor the authenticate message (their base64
        // begins so); the server's challenge is a server reply like any other.
        for (const char* token : {"TlRMTVNTUAAB", "TlRMTVNTUAAD"})
            EXPECT_EQ(session.find(token), std::string::npos) << token << "\n" << session;
        EXPECT_NE(session.find("235 Authentication succeeded"), std::string::npos) << session;
        m->CloseSmtpConnection();
    }
    {
        auto m = smtpOn(exim.port(), "NTLM", "wrong-password");
        EXPECT_FALSE(m->OpenSmtpConnection());
        EXPECT_EQ(utf8(m->smtpFailReason()), "AuthFailure");
        EXPECT_NE(utf8(m->lastErrorText()).find("NTLM authentication failed"), std::string::npos);
    }
    // exim names the authenticator that accepted the session and the one
    // that refused the wrong password.
    std::string log;
    for (int i = 0; i < 200 && (log = exim.mainLog()).find("ntlm authenticator failed") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(log.find("A=ntlm"), std::string::npos) << log;
    EXPECT_NE(log.find("ntlm authenticator failed"), std::string::npos) << log;
}

// wine has no MSN package: exim's MSN offer is left alone and the login
// falls back to LOGIN, which exim accepts.
TEST(SspiEximLogin, MsnWithoutThePackageLogsInWithLogin) {
    if (env(kInside).empty()) GTEST_SKIP() << "runs inside SspiExim's inner run";
    LumvekSSPI probe;
    ASSERT_LT(probe.getPackageIndex("MSN"), 0);
    EximSpa exim;
    auto m = smtpOn(exim.port(), "MSN", kPassword);
    ASSERT_TRUE(m->OpenSmtpConnection()) << utf8(m->lastErrorText()) << exim.mainLog();
    const std::string session = utf8(m->smtpSessionLog());
    EXPECT_EQ(session.find("AUTH MSN"), std::string::npos) << session;
    EXPECT_NE(session.find("AUTH LOGIN"), std::string::npos) << session;
    m->CloseSmtpConnection();
    std::string log;
    for (int i = 0; i < 200 && (log = exim.mainLog()).find("A=login") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(log.find("A=login"), std::string::npos) << log;
}

}  // namespace
#endif

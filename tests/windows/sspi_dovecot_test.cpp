// IMAP AUTHENTICATE NTLM through the system's NTLM package against dovecot,
// which checks NTLM only through winbind: a private winbindd on a tdbsam
// database of its own holds the account, and dovecot's ntlm_auth reads the
// same private smb.conf. Everything runs in a mount namespace where the
// winbind socket directory and the account's passwd line are bound over the
// system's, so nothing of the machine changes.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"
#include "../tls/TlsPeers.h"
#include "SspiClients.h"

namespace {

using lvtest::U16;
using lvtest::utf8;
using sspitest::imapOn;
using sspitest::kUser;

constexpr const char* kPassword = "wb-Pass-9";

class DovecotWinbind {
public:
    DovecotWinbind() {
        const std::string t = m_dir.path();
        m_dir.write("smb.conf",
                    "[global]\nworkgroup = LVHOST\nnetbios name = LVHOST\n"
                    "server role = standalone server\npassdb backend = tdbsam:" +
                        t + "/samba/passdb.tdb\nprivate dir = " + t + "/samba\nlock directory = " + t +
                        "/samba/lock\nstate directory = " + t + "/samba/state\ncache directory = " + t +
                        "/samba/cache\npid directory = " + t + "/samba\nncalrpc dir = " + t +
                        "/samba/ncalrpc\nlog file = " + t + "/samba/log.%m\n");
        m_dir.write("ntlm_auth", "#!/bin/sh\nexec /usr/bin/ntlm_auth --configfile=" + t + "/smb.conf \"$@\"\n");
        m_dir.write("passwd", std::string(kUser) + ":{PLAIN}" + kPassword + "::::::\n");
        m_dir.write("dovecot.conf",
                    "base_dir = " + t + "/run\nstate_dir = " + t + "/state\nlog_path = " + t +
                        "/dovecot.log\ninstance_name = lv-wb-" + std::to_string(GetCurrentProcessId()) +
                        "\nprotocols = imap\nlisten = 127.0.0.1\nssl = no\ndisable_plaintext_auth = no\n"
                        "auth_mechanisms = ntlm login\nauth_use_winbind = yes\nauth_winbind_helper_path = " +
                        t +
                        "/ntlm_auth\nauth_failure_delay = 0\nauth_verbose = yes\n"
                        "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " +
                        t +
                        "/passwd\n}\n"
                        "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" +
                        t +
                        "/mail/%n allow_all_users=yes\n}\n"
                        "mail_location = maildir:~/Maildir\n"
                        // ntlm_auth as a server needs winbind's privileged pipe.
                        "service auth {\n  user = root\n}\n"
                        "service imap-login {\n  inet_listener imap {\n    port = @IMAP@\n  }\n}\n");
        // The account gets a passwd line of the namespace (an unused uid)
        // before it goes into the database; winbindd answers on the
        // standard socket directory, which the namespace binds to ours.
        m_dir.write("run.sh", "set -e\nsed -i s/@IMAP@/$1/ " + t +
                                  "/dovecot.conf\n"
                                  "uid=$(awk -F: 'BEGIN { u = 61000 } { used[$3] = 1 } END { while (used[u]) u++; "
                                  "print u }' /etc/passwd)\n"
                                  "cp /etc/passwd " +
                                  t + "/etc-passwd\necho \"" + kUser +
                                  ":x:$uid:65534::/nonexistent:/usr/sbin/nologin\" >> " + t +
                                  "/etc-passwd\nmount --bind " + t + "/etc-passwd /etc/passwd\nmount --bind " + t +
                                  "/samba-run /run/samba\nprintf '%s\\n%s\\n' '" + kPassword + "' '" + kPassword +
                                  "' | smbpasswd -c " + t + "/smb.conf -a -s " + kUser +
                                  " >/dev/null\n"
                                  "winbindd -F --debug-stdout --no-process-group -s " +
                                  t + "/smb.conf > " + t +
                                  "/winbindd.log 2>&1 &\n"
                                  "for i in $(seq 400); do [ -S /run/samba/winbindd/pipe ] && break; sleep 0.05; done\n"
                                  "dovecot -F -c " +
                                  t + "/dovecot.conf &\nwait\n");
        runTool("chmod 755 '" + t + "' '" + t + "/ntlm_auth'; mkdir -p '" + t + "/samba/lock' '" + t +
                "/samba/state' '" + t + "/samba/cache' '" + t + "/samba/ncalrpc' '" + t + "/samba-run' '" + t +
                "/mail' && chown nobody:nogroup '" + t + "/mail'");
        m_peer.reset(new tlstest::Peer("unshare -m --fork --pid --kill-child sh " + t + "/run.sh PORT", false));
        // winbindd and dovecot start slowly on a loaded machine.
        for (int i = 0; i < 600 && !tlstest::canConnect(port()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int port() const { return m_peer->port(); }
    std::string log() const { return m_dir.read("dovecot.log") + m_dir.read("winbindd.log"); }

private:
    TempDir m_dir;
    std::unique_ptr<tlstest::Peer> m_peer;
};

// Passes the bytes both ways, and puts an untagged "* OK" before every
// tagged NO of the server.
class ForgingRelay {
public:
    explicit ForgingRelay(int target) {
        m_dir.write("relay.py", R"PY(
import re, socket, sys, threading
port, target = int(sys.argv[1]), int(sys.argv[2])
ls = socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(('127.0.0.1', port)); ls.listen(4)
def pump(src, dst, forge):
    f = src.makefile('rb')
    try:
        for line in f:
            if forge and re.match(rb'^[A-Za-z0-9]+ NO ', line):
                dst.sendall(b'* OK forged success\r\n')
            dst.sendall(line)
    except OSError:
        pass
    for s in (src, dst):
        try: s.shutdown(socket.SHUT_RDWR)
        except OSError: pass
while True:
    c, _ = ls.accept()
    s = socket.create_connection(('127.0.0.1', target))
    threading.Thread(target=pump, args=(c, s, False), daemon=True).start()
    threading.Thread(target=pump, args=(s, c, True), daemon=True).start()
)PY");
        m_peer.reset(
            new tlstest::Peer("/usr/bin/python3 " + m_dir.file("relay.py") + " PORT " + std::to_string(target)));
    }
    int port() const { return m_peer->port(); }

private:
    TempDir m_dir;
    std::unique_ptr<tlstest::Peer> m_peer;
};

TEST(SspiDovecotLogin, NtlmCheckedByWinbind) {
    if (runTool("test -x /usr/sbin/winbindd && test -x /usr/sbin/dovecot").status != 0)
        GTEST_SKIP() << "winbind or dovecot is not installed";
    DovecotWinbind dovecot;
    ASSERT_TRUE(tlstest::canConnect(dovecot.port())) << dovecot.log();
    {
        auto imap = imapOn(dovecot.port());
        ASSERT_TRUE(imap->Connect(U16("127.0.0.1"))) << utf8(imap->lastErrorText()) << dovecot.log();
        ASSERT_TRUE(imap->Login(U16(kUser), U16(kPassword))) << utf8(imap->lastErrorText()) << dovecot.log();
        EXPECT_TRUE(imap->IsLoggedIn());
        EXPECT_NE(utf8(imap->lastErrorText()).find("Using MS SSPI NTLM..."), std::string::npos);
        EXPECT_NE(utf8(imap->lastResponse()).find(" OK "), std::string::npos) << utf8(imap->lastResponse());
        const std::string session = utf8(imap->sessionLog());
        EXPECT_NE(session.find("AUTHENTICATE NTLM"), std::string::npos) << session;
        // The client's negotiate and authenticate messages stay out of it.
        EXPECT_EQ(session.find("TlRMTVNTUAAB"), std::string::npos) << session;
        EXPECT_EQ(session.find("TlRMTVNTUAAD"), std::string::npos) << session;
        imap->Disconnect();
    }
    {
        auto imap = imapOn(dovecot.port());
        ASSERT_TRUE(imap->Connect(U16("127.0.0.1")));
        EXPECT_FALSE(imap->Login(U16(kUser), U16("wrong-password")));
        EXPECT_FALSE(imap->IsLoggedIn());
        EXPECT_NE(utf8(imap->lastErrorText()).find("NTLM authentication failed"), std::string::npos);
        EXPECT_NE(utf8(imap->lastResponse()).find("NO [AUTHENTICATIONFAILED]"), std::string::npos)
            << utf8(imap->lastResponse());
    }
    // The same refusal with a forged untagged OK in front of it.
    {
        ForgingRelay relay(dovecot.port());
        auto imap = imapOn(relay.port());
        ASSERT_TRUE(imap->Connect(U16("127.0.0.1"))) << utf8(imap->lastErrorText());
        EXPECT_FALSE(imap->Login(U16(kUser), U16("wrong-password")));
        EXPECT_FALSE(imap->IsLoggedIn());
        const std::string session = utf8(imap->sessionLog());
        EXPECT_NE(session.find("* OK forged success"), std::string::npos) << session;
        EXPECT_NE(utf8(imap->lastResponse()).find("NO [AUTHENTICATIONFAILED]"), std::string::npos) << session;
    }
    // dovecot logged the NTLM login in, and winbind refused the others.
    auto loginLine = [](const std::string& log) {
        const size_t at = log.find("Login: user=<");
        return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
    };
    std::string log;
    for (int i = 0; i < 200 && loginLine(log = dovecot.log()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(loginLine(log).find("method=NTLM"), std::string::npos) << log;
    EXPECT_NE(log.find("NT_STATUS_LOGON_FAILURE"), std::string::npos) << log;
}

}  // namespace
#endif

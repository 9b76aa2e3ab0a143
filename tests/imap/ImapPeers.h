// Peers for the IMAP engine tests: dovecot on two free loopback ports
// (plain with STARTTLS, and IMAPS), its config and mail in a temp dir, run
// in a PID namespace of its own so that stopping it by PID also ends its
// per-connection processes; and python3 imaplib, an independent client that
// reads back what the engine did to a mailbox.
#pragma once

#include <string>

#include "../mail/MailPeers.h"

namespace imaptest {

using tlstest::Peer;
using tlstest::Pki;

// Users: mbx/mbxpass; odd with the password q"uo\te; XOAUTH2 for mbx with
// the access token "tok-good", which a python3 http.server answers for as
// the token introspection endpoint.
class Dovecot {
public:
    Dovecot() {
        const Pki& p = Pki::get();
        m_dir.write("introspect.py", R"PY(
import json, sys, urllib.parse
from http.server import BaseHTTPRequestHandler, HTTPServer
class H(BaseHTTPRequestHandler):
    def do_POST(self):
        form = urllib.parse.parse_qs(self.rfile.read(int(self.headers['Content-Length'])).decode())
        ok = form.get('token') == ['tok-good']
        body = json.dumps({'active': ok, 'username': 'mbx'} if ok else {'active': False}).encode()
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)PY");
        m_introspect.reset(new Peer("/usr/bin/python3 " + m_dir.file("introspect.py") + " PORT"));
        m_dir.write("oauth2.conf", "introspection_mode = post\nintrospection_url = http://127.0.0.1:" +
                                       std::to_string(m_introspect->port()) +
                                       "/introspect\nusername_attribute = username\nactive_attribute = active\n"
                                       "active_value = true\n");
        const int imaps = lvtest::freeLoopbackPort();
        m_imaps = imaps;
        const std::string t = m_dir.path();
        m_dir.write("passwd", "mbx:{PLAIN}mbxpass::::::\nodd:{PLAIN}q\"uo\\te::::::\n");
        m_dir.write("dovecot.conf",
                    "base_dir = " + t +
                        "/run\n"
                        "state_dir = " +
                        t +
                        "/state\n"
                        "log_path = " +
                        t +
                        "/dovecot.log\n"
                        "instance_name = lv-" +
                        std::to_string(imaps) +
                        "\n"
                        "protocols = imap\n"
                        "listen = 127.0.0.1\n"
                        "ssl = yes\n"
                        "ssl_cert = <" +
                        p.file("srv.pem") +
                        "\n"
                        "ssl_key = <" +
                        p.file("srv.key") +
                        "\n"
                        "ssl_dh = </usr/share/dovecot/dh.pem\n"
                        "disable_plaintext_auth = no\n"
                        "auth_mechanisms = plain login cram-md5 digest-md5 xoauth2\n"
                        "auth_failure_delay = 0\n"
                        "login_trusted_networks = 127.0.0.0/8\n"
                        "passdb {\n  driver = oauth2\n  mechanisms = xoauth2\n  args = " +
                        t +
                        "/oauth2.conf\n}\n"
                        "passdb {\n  driver = passwd-file\n  mechanisms = plain login cram-md5 digest-md5\n"
                        "  args = scheme=PLAIN " +
                        t +
                        "/passwd\n}\n"
                        "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" +
                        t +
                        "/mail/%u allow_all_users=yes\n}\n"
                        "mail_location = maildir:~/Maildir\n"
                        // A mailbox made for one test need not outlive a crash:
                        // thousands of appends wait on no disk flush.
                        "mail_fsync = never\n"
                        "mail_plugins = quota\n"
                        "protocol imap {\n  mail_plugins = $mail_plugins imap_quota\n}\n"
                        "plugin {\n  quota = maildir:User quota\n  quota_rule = *:storage=1M\n}\n"
                        "service imap-login {\n  inet_listener imap {\n    port = @IMAP@\n  }\n"
                        "  inet_listener imaps {\n    port = " +
                        std::to_string(imaps) + "\n    ssl = yes\n  }\n}\n");
        runTool("chmod 755 '" + t + "'; mkdir -p '" + t + "/mail' && chown nobody:nogroup '" + t + "/mail'");
        // The plain port comes from the peer; the config names it.
        m_peer.reset(new Peer("unshare --fork --pid --kill-child sh -c \"sed -i s/@IMAP@/PORT/ " +
                              m_dir.file("dovecot.conf") + " && dovecot -F -c " + m_dir.file("dovecot.conf") +
                              " & wait\""));
        for (int i = 0; i < 100 && !tlstest::canConnect(m_imaps); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int port() const { return m_peer->port(); }
    int imapsPort() const { return m_imaps; }
    std::string log() const { return m_dir.read("dovecot.log"); }

    // doveadm with this instance's config; its standard output.
    std::string doveadm(const std::string& args) const {
        return toolOutput("doveadm -c " + m_dir.file("dovecot.conf") + " " + args + " 2>&1");
    }

    // Runs a python3 imaplib script logged in as mbx over the plain port,
    // with M the connection; its standard output.
    std::string imaplib(const std::string& body) const {
        m_dir.write("check.py", "import imaplib, sys\nM = imaplib.IMAP4('127.0.0.1', " + std::to_string(port()) +
                                    ")\nM.login('mbx', 'mbxpass')\n" + body + "\nM.logout()\n");
        return toolOutput("/usr/bin/python3 " + m_dir.file("check.py") + " 2>&1");
    }

private:
    TempDir m_dir;
    int m_imaps = 0;
    std::unique_ptr<Peer> m_introspect;
    std::unique_ptr<Peer> m_peer;
};

}  // namespace imaptest

// Peers for the SMTP engine tests, each started on a free loopback port and
// stopped by PID: a scripted python3 server that plays fixed conversations
// (hostile ones included) and records what it received; the aiosmtpd sink,
// which stores each message's bytes; and exim, a real MTA, with its log.
#pragma once

#include <string>
#include <vector>

#include "../tls/TlsPeers.h"

namespace mailtest {

using tlstest::Peer;
using tlstest::Pki;

// Plays one script per connection (the last one again for any further
// connection). Steps, one per line of a script:
//   send <text>     writes the text (\r, \n and \xNN escapes)
//   recv            reads one line (recorded)
//   data            reads up to CRLF.CRLF (recorded as its size and bytes)
//   tls             runs the TLS server handshake
//   close           closes the connection
// Everything received goes to "received", one record per line, in order;
// "done" gets one line per finished connection.
class ScriptedSmtpServer {
public:
    explicit ScriptedSmtpServer(const std::vector<std::string>& scripts) {
        const Pki& p = Pki::get();
        std::string all;
        for (size_t i = 0; i < scripts.size(); ++i) {
            m_dir.write("script" + std::to_string(i), scripts[i]);
        }
        m_dir.write("server.py", R"PY(
import socket, ssl, sys, codecs
port, d, n, cert, key = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
scripts = [open('%s/script%d' % (d, i)).read().splitlines() for i in range(n)]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
ls = socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(('127.0.0.1', port)); ls.listen(4)
open(d + '/listening', 'w').write('1')
rec = open(d + '/received', 'ab', buffering=0)
conn = 0
def readline(c, buf):
    while b'\r\n' not in buf[0]:
        x = c.recv(65536)
        if not x: raise EOFError()
        buf[0] += x
    i = buf[0].index(b'\r\n') + 2
    line, buf[0] = buf[0][:i], buf[0][i:]
    return line
while True:
    c, _ = ls.accept()
    c.settimeout(60)
    script = scripts[min(conn, n - 1)]
    conn += 1
    buf = [b'']
    try:
        for step in script:
            op, _, arg = step.partition(' ')
            if op == 'send':
                c.sendall(codecs.escape_decode(arg.encode())[0])
            elif op == 'recv':
                rec.write(readline(c, buf))
            elif op == 'data':
                while b'\r\n.\r\n' not in buf[0]:
                    x = c.recv(65536)
                    if not x: raise EOFError()
                    buf[0] += x
                i = buf[0].index(b'\r\n.\r\n') + 5
                body, buf[0] = buf[0][:i], buf[0][i:]
                rec.write(b'DATA %d\n' % len(body))
                open(d + '/message%d' % conn, 'wb').write(body)
            elif op == 'tls':
                if buf[0]:
                    rec.write(b'PLAINTEXT BEFORE TLS\n')
                c = ctx.wrap_socket(c, server_side=True)
            elif op == 'close':
                break
    except Exception as e:
        rec.write(b'EXCEPTION ' + str(e).encode()[:60] + b'\n')
    try:
        c.close()
    except Exception:
        pass
    open(d + '/done', 'a').write('%d\n' % conn)
)PY");
        m_peer.reset(new Peer("/usr/bin/python3 " + m_dir.file("server.py") + " PORT " + m_dir.path() + " " +
                                  std::to_string(scripts.size()) + " " + p.file("srv.pem") + " " + p.file("srv.key"),
                              false));
        // Ready once it listens; a probe connection would use up a script.
        for (int i = 0; i < 200 && m_dir.read("listening").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int port() const { return m_peer->port(); }
    std::string received() const { return m_dir.read("received"); }
    std::string message(int connection) const { return m_dir.read("message" + std::to_string(connection)); }
    // Waits (bounded, 20 s) until n connections have finished.
    bool waitDone(int n) const {
        for (int i = 0; i < 400; ++i) {
            const std::string d = m_dir.read("done");
            int lines = 0;
            for (char ch : d) lines += ch == '\n';
            if (lines >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    TempDir m_dir;
    std::unique_ptr<Peer> m_peer;
};

// The aiosmtpd sink (python3-aiosmtpd): AUTH PLAIN and LOGIN for
// smtpuser/smtppass, STARTTLS offered (or TLS from the first byte with
// implicit), each message stored as received in msgN and its envelope in
// envN.
class AiosmtpdSink {
public:
    explicit AiosmtpdSink(bool implicitTls) {
        const Pki& p = Pki::get();
        m_dir.write("sink.py", R"PY(
import os, signal, ssl, sys
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult
port, d, cert, key, implicit = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5] == '1'
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
count = [0]
class Handler:
    async def handle_DATA(self, server, session, envelope):
        count[0] += 1
        open('%s/msg%d' % (d, count[0]), 'wb').write(envelope.original_content)
        open('%s/env%d' % (d, count[0]), 'w').write(envelope.mail_from + '\n' + '\n'.join(envelope.rcpt_tos) + '\n')
        return '250 OK stored'
def auth(server, session, envelope, mechanism, data):
    ok = data.login == b'smtpuser' and data.password == b'smtppass'
    return AuthResult(success=ok, handled=False)
kw = dict(hostname='127.0.0.1', port=port, authenticator=auth, auth_require_tls=False)
if implicit:
    kw['ssl_context'] = ctx
else:
    kw['tls_context'] = ctx
c = Controller(Handler(), **kw)
c.start()
signal.sigwait([signal.SIGTERM, signal.SIGINT])
)PY");
        m_peer.reset(new Peer("/usr/bin/python3 " + m_dir.file("sink.py") + " PORT " + m_dir.path() + " " +
                              p.file("srv.pem") + " " + p.file("srv.key") + (implicitTls ? " 1" : " 0")));
    }
    int port() const { return m_peer->port(); }
    std::string message(int n) const { return m_dir.read("msg" + std::to_string(n)); }
    std::string envelope(int n) const { return m_dir.read("env" + std::to_string(n)); }

private:
    TempDir m_dir;
    std::unique_ptr<Peer> m_peer;
};

// exim (exim4-daemon-light) on two ports, plain with STARTTLS and TLS from
// the first byte, offering PIPELINING, DSN and AUTH PLAIN, LOGIN and
// CRAM-MD5 for smtpuser/smtppass. Recipients whose local part is "refused"
// are rejected. Messages stay queued: their envelope (DSN values included)
// is read from the spool's header files, and the main log shows what was
// accepted and refused. With a maildir, messages are delivered at once into
// one maildir instead.
class EximServer {
public:
    explicit EximServer(bool maildir = false) {
        const Pki& p = Pki::get();
        const std::string t = m_dir.path();
        m_tlsPort = lvtest::freeLoopbackPort();
        runTool("chmod 755 '" + t + "'; mkdir -p '" + t + "/spool' '" + t + "/log'; cp '" + p.file("srv.key") + "' '" +
                t + "/key.pem'; cp '" + p.file("srv.pem") + "' '" + t +
                "/cert.pem'; chown -R Debian-exim:Debian-exim '" + t + "/spool' '" + t + "/log' '" + t +
                "/key.pem'; mkdir -p '" + t + "/maildir'; chown Debian-exim:Debian-exim '" + t + "/maildir'");
        const std::string conf =
            "primary_hostname = mx.test\nspool_directory = " + t + "/spool\nlog_file_path = " + t +
            "/log/%slog\npid_file_path = " + t +
            "/exim.pid\nexim_user = Debian-exim\nexim_group = Debian-exim\nnever_users =\n"
            "daemon_smtp_ports = PORT : " +
            std::to_string(m_tlsPort) + "\ntls_on_connect_ports = " + std::to_string(m_tlsPort) +
            "\nlocal_interfaces = 127.0.0.1\ntls_advertise_hosts = *\ntls_certificate = " + t +
            "/cert.pem\ntls_privatekey = " + t +
            "/key.pem\nauth_advertise_hosts = *\ndsn_advertise_hosts = *\npipelining_advertise_hosts = *\n"
            "host_lookup =\nrfc1413_hosts =\n" +
            std::string(maildir ? "" : "queue_only = true\n") +
            "log_selector = +all\n"
            "acl_smtp_rcpt = acl_rcpt\nacl_smtp_data = acl_data\n"
            "begin acl\nacl_rcpt:\n  deny local_parts = refused\n  accept\nacl_data:\n  accept\n"
            "begin routers\nall:\n  driver = accept\n  transport = " +
            std::string(maildir ? "box" : "null") +
            "\nbegin transports\nnull:\n  driver = appendfile\n  file = /dev/null\n"
            "box:\n  driver = appendfile\n  directory = " +
            t +
            "/maildir\n  maildir_format\n"
            "  user = Debian-exim\n  group = Debian-exim\n  mode = 0644\n"
            "begin authenticators\n"
            "plain:\n  driver = plaintext\n  public_name = PLAIN\n  server_prompts = :\n"
            "  server_condition = ${if and {{eq{$auth2}{smtpuser}}{eq{$auth3}{smtppass}}}}\n"
            "login:\n  driver = plaintext\n  public_name = LOGIN\n  server_prompts = Username:: : Password::\n"
            "  server_condition = ${if and {{eq{$auth1}{smtpuser}}{eq{$auth2}{smtppass}}}}\n"
            "cram:\n  driver = cram_md5\n  public_name = CRAM-MD5\n"
            "  server_secret = ${if eq{$auth1}{smtpuser}{smtppass}fail}\n";
        m_port = lvtest::freeLoopbackPort();
        std::string c = conf;
        for (size_t at; (at = c.find("PORT")) != std::string::npos;) c.replace(at, 4, std::to_string(m_port));
        m_dir.write("exim.conf", c);
        m_peer.reset(new Peer("unshare --fork --pid --kill-child sh -c \"exim4 -C " + t + "/exim.conf -bdf -oX " +
                                  std::to_string(m_port) + ":" + std::to_string(m_tlsPort) + " & wait\"",
                              false));
        for (int i = 0; i < 200 && !(tlstest::canConnect(m_port) && tlstest::canConnect(m_tlsPort)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int port() const { return m_port; }
    int tlsPort() const { return m_tlsPort; }
    std::string mainLog() const { return m_dir.read("log/mainlog"); }
    // The delivered messages (maildir mode), oldest first, waiting (bounded)
    // until there are n.
    std::vector<std::string> delivered(size_t n) const {
        std::vector<std::string> out;
        for (int i = 0; i < 200; ++i) {
            const std::string names = runTool("ls -tr '" + m_dir.path() + "'/maildir/new 2>/dev/null").out;
            out.clear();
            size_t start = 0;
            for (size_t at; (at = names.find('\n', start)) != std::string::npos; start = at + 1)
                out.push_back(m_dir.read("maildir/new/" + names.substr(start, at - start)));
            if (out.size() >= n) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return out;
    }
    // The header files of the queued messages, joined.
    std::string spoolHeaders() const { return runTool("cat '" + m_dir.path() + "'/spool/input/*-H 2>/dev/null").out; }

private:
    TempDir m_dir;
    int m_port = 0;
    int m_tlsPort = 0;
    std::unique_ptr<Peer> m_peer;
};

// dovecot-pop3d for mbx/mbxpass (USER/PASS, APOP), plain with STLS on
// port() and POP3S on tlsPort(), serving a maildir seeded with the given
// messages in order (message n is messages[n-1], bytes as given).
class DovecotPop3 {
public:
    explicit DovecotPop3(const std::vector<std::string>& messages) {
        const Pki& p = Pki::get();
        const std::string t = m_dir.path();
        m_tlsPort = lvtest::freeLoopbackPort();
        runTool("chmod 755 '" + t + "'; mkdir -p '" + t + "/mail/mbx/Maildir/new' '" + t + "/mail/mbx/Maildir/cur' '" +
                t + "/mail/mbx/Maildir/tmp'");
        for (size_t i = 0; i < messages.size(); ++i) {
            // Maildir order is by name: the delivery time comes first.
            m_dir.write(
                "mail/mbx/Maildir/cur/" + std::to_string(1000000000 + i) + ".M" + std::to_string(i) + ".lvtest:2,",
                messages[i]);
        }
        runTool("chown -R nobody:nogroup '" + t + "/mail'");
        m_dir.write("passwd", "mbx:{PLAIN}mbxpass::::::\n");
        m_dir.write("run.sh", "sed \"s/POP3PORT/$1/\" '" + t + "/d.in' > '" + t + "/d.conf'; exec dovecot -F -c '" + t +
                                  "/d.conf'\n");
        m_dir.write("d.in", "base_dir = " + t + "/run\nstate_dir = " + t + "/state\nlog_path = " + t +
                                "/d.log\ninstance_name = lv-" + std::to_string(m_tlsPort) +
                                "\nprotocols = pop3\nlisten = 127.0.0.1\nssl = yes\nssl_cert = <" + p.file("srv.pem") +
                                "\nssl_key = <" + p.file("srv.key") +
                                "\nssl_dh = </usr/share/dovecot/dh.pem\ndisable_plaintext_auth = no\n"
                                "auth_mechanisms = plain login apop\n"
                                "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " +
                                t +
                                "/passwd\n}\nuserdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" + t +
                                "/mail/%u\n}\nmail_location = maildir:~/Maildir\n"
                                "service pop3-login {\n  inet_listener pop3 {\n    port = POP3PORT\n  }\n"
                                "  inet_listener pop3s {\n    port = " +
                                std::to_string(m_tlsPort) + "\n    ssl = yes\n  }\n}\n");
        m_peer.reset(new Peer("unshare --fork --pid --kill-child sh '" + t + "/run.sh' PORT"));
        for (int i = 0; i < 100 && !tlstest::canConnect(m_tlsPort); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int port() const { return m_peer->port(); }
    int tlsPort() const { return m_tlsPort; }
    // Runs python3 poplib against the plain port with the login done; the
    // snippet uses p and prints its findings.
    std::string poplib(const std::string& code) const {
        return runPython("import poplib\np = poplib.POP3('127.0.0.1', " + std::to_string(port()) +
                         ")\np.user('mbx'); p.pass_('mbxpass')\n" + code + "\np.quit()\n");
    }

private:
    TempDir m_dir;
    int m_tlsPort = 0;
    std::unique_ptr<Peer> m_peer;
};

}  // namespace mailtest

// An SSH server written with python3-paramiko on 127.0.0.1 for the login
// cases that sshd cannot show, one connection per start. Modes:
//   "kbd"         keyboard-interactive: two prompts (one echoed), then a
//                 request without prompts, then success;
//   "banner"      a USERAUTH_BANNER before the password login;
//   "noauth"      lets the user in on the "none" request;
//   "changereq"   answers a password request with PASSWD_CHANGEREQ and takes
//                 the change lvpass -> newpass;
//   "sigalgs512"  public key only, server-sig-algs "rsa-sha2-512";
//   "pkokother"   answers the key query with a PK_OK for another key;
//   "pkfailquery" answers the key query with FAILURE "publickey", yet takes
//                 the signed request;
//   "followup"    the password is a partial success; keyboard-interactive
//                 then asks nothing and lets the user in;
//   "truncfail"   answers the method query with a truncated FAILURE;
//   "manyprompts" an info request of 10,000 prompts, "prompts150" of 150;
//   "bigbanner"   a banner of 1,000,000 bytes;
//   "latin1"      an info request whose texts are Latin-1, not UTF-8.
// What the client answered goes to the server log as "responses [...]".
#pragma once

#include <memory>
#include <string>

#include "../support/ToolRunner.h"
#include "SshPeer.h"

namespace sshtest {

class ParamikoAuthServer {
public:
    explicit ParamikoAuthServer(const std::string& mode) {
        runTool("ssh-keygen -q -N '' -t ed25519 -f " + m_dir.file("hostkey"));
        m_dir.write("server.py", R"PY(
import os, socket, sys, threading
import paramiko
import paramiko.common
from paramiko import auth_handler
from paramiko.common import cMSG_USERAUTH_FAILURE, cMSG_USERAUTH_BANNER, cMSG_USERAUTH_SUCCESS
d, mode, userkey = sys.argv[1], sys.argv[2], sys.argv[3]
log = open(d + '/server.log', 'a')
def note(text):
    log.write(text + '\n')
    log.flush()
def raw(t, data):
    m = paramiko.Message(data)
    t._send_message(m)
orig = auth_handler.AuthHandler._parse_userauth_request
def patched(self, m):
    user = m.get_text(); service = m.get_text(); method = m.get_text()
    t = self.transport
    if mode == 'truncfail':
        raw(t, cMSG_USERAUTH_FAILURE + b'\x00\x00')
        return
    if mode in ('manyprompts', 'prompts150') and method == 'keyboard-interactive':
        count = 10000 if mode == 'manyprompts' else 150
        msg = paramiko.Message()
        msg.add_byte(bytes([60])); msg.add_string('n'); msg.add_string('i'); msg.add_string('')
        msg.add_int(count)
        for _ in range(count):
            msg.add_string('p'); msg.add_boolean(False)
        t._send_message(msg)
        return
    if mode == 'latin1' and method == 'keyboard-interactive':
        msg = paramiko.Message()
        msg.add_byte(bytes([60])); msg.add_string(b'Anmeldung'); msg.add_string(b'Gr\xfc\xdfe & <Hallo>')
        msg.add_string(b''); msg.add_int(1); msg.add_string(b'Kennwort f\xfcr lvtest: '); msg.add_boolean(False)
        t._send_message(msg)
        return
    if mode == 'bigbanner' and method == 'none':
        msg = paramiko.Message()
        msg.add_byte(cMSG_USERAUTH_BANNER); msg.add_string('B' * 1000000); msg.add_string('')
        t._send_message(msg)
    if mode == 'changereq' and method == 'password':
        change = m.get_boolean()
        old = m.get_text()
        if not change:
            msg = paramiko.Message()
            msg.add_byte(bytes([60])); msg.add_string('Password expired'); msg.add_string('')
            t._send_message(msg)
            return
        new = m.get_text()
        note('change %s %s' % (old, new))
        ok = (old, new) == ('lvpass', 'newpass')
        self._send_auth_result(user, 'password', paramiko.AUTH_SUCCESSFUL if ok else paramiko.AUTH_FAILED)
        return
    if mode == 'pkokother' and method == 'publickey':
        signed = m.get_boolean()
        if not signed:
            other = paramiko.Ed25519Key.from_private_key_file(d + '/hostkey')
            msg = paramiko.Message()
            msg.add_byte(bytes([60])); msg.add_string('ssh-ed25519'); msg.add_string(other.asbytes())
            t._send_message(msg)
            return
        note('signed request after a foreign PK_OK')
    if mode == 'pkfailquery' and method == 'publickey' and not m.get_boolean():
        msg = paramiko.Message()
        msg.add_byte(cMSG_USERAUTH_FAILURE); msg.add_string('publickey'); msg.add_boolean(False)
        t._send_message(msg)
        return
    m.rewind()
    return orig(self, m)
auth_handler.AuthHandler._server_handler_table[paramiko.common.MSG_USERAUTH_REQUEST] = patched
class Server(paramiko.ServerInterface):
    rounds = 0
    def get_allowed_auths(self, user):
        if mode in ('kbd', 'manyprompts', 'prompts150', 'latin1'):
            return 'keyboard-interactive'
        if mode in ('sigalgs512', 'pkokother', 'pkfailquery'):
            return 'publickey'
        if mode == 'followup' and self.rounds < 0:
            return 'keyboard-interactive'
        return 'password'
    def check_auth_none(self, user):
        return paramiko.AUTH_SUCCESSFUL if mode == 'noauth' else paramiko.AUTH_FAILED
    def check_auth_password(self, user, password):
        note('password %s' % password)
        if mode == 'followup' and (user, password) == ('lvtest', 'lvpass'):
            self.rounds = -1
            return paramiko.AUTH_PARTIALLY_SUCCESSFUL
        return paramiko.AUTH_SUCCESSFUL if (user, password) == ('lvtest', 'lvpass') else paramiko.AUTH_FAILED
    def check_auth_publickey(self, user, key):
        want = open(userkey).read().split()[1]
        return paramiko.AUTH_SUCCESSFUL if key.get_base64() == want else paramiko.AUTH_FAILED
    def check_auth_interactive(self, user, submethods):
        if mode == 'followup':
            self.rounds = 1
            return paramiko.InteractiveQuery('', '')
        q = paramiko.InteractiveQuery('Login', 'Say <who> & why')
        q.add_prompt('User? ', True)
        q.add_prompt('Code: ', False)
        return q
    def check_auth_interactive_response(self, responses):
        note('responses %r' % (list(responses),))
        self.rounds += 1
        if self.rounds == 1 and list(responses) == ['lvtest', 'Qx-7mw2']:
            return paramiko.InteractiveQuery('Round 2', '')
        if self.rounds == 2 and list(responses) == []:
            return paramiko.AUTH_SUCCESSFUL
        return paramiko.AUTH_FAILED
    def get_banner(self):
        if mode == 'banner':
            return ('Welcome to the t\u00e9st server\r\n', 'en')
        return (None, None)
host = paramiko.Ed25519Key.from_private_key_file(d + '/hostkey')
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0))
s.listen(4)
with open(d + '/port.tmp', 'w') as f:
    f.write(str(s.getsockname()[1]))
os.rename(d + '/port.tmp', d + '/port')
c, _ = s.accept()
t = paramiko.Transport(c)
if mode == 'sigalgs512':
    t._preferred_pubkeys = ('rsa-sha2-512',)
t.add_server_key(host)
try:
    t.start_server(server=Server())
except Exception as e:
    note('start failed: %r' % e)
for _ in range(1500):
    if t.is_authenticated() or not t.is_active():
        break
    threading.Event().wait(0.02)
note('authenticated %s' % t.is_authenticated())
t.join(20)
)PY");
        // The user key that "sigalgs512" and "pkokother" take.
        runTool("ssh-keygen -q -N '' -t rsa -b 2048 -f " + m_dir.file("userkey"));
        m_process.reset(new BackgroundProcess("exec /usr/bin/python3 " + m_dir.file("server.py") + " " + m_dir.path() +
                                              " " + mode + " " + m_dir.file("userkey.pub") + " 2>" +
                                              m_dir.file("stderr")));
        const std::string port = waitForFile(m_dir, "port", 15000);
        m_port = port.empty() ? 0 : std::stoi(port);
    }
    int port() const { return m_port; }
    std::string userKey() const { return m_dir.read("userkey"); }
    std::string log() const { return m_dir.read("server.log") + m_dir.read("stderr"); }

private:
    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_process;
    int m_port = 0;
};

}  // namespace sshtest

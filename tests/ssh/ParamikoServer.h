// An SSH server written with python3-paramiko on 127.0.0.1, for the rows
// that OpenSSH's sshd no longer speaks (plain "zlib"). It accepts the
// password lvtest/lvpass and direct-tcpip channels, and echoes what a
// channel sends. Modes: "echo"; "bomb" sends, after the login, an IGNORE
// message that inflates far beyond the largest packet; "sha1sig" signs the
// exchange hash with SHA-1 RSA whatever was negotiated; "badsig" signs a
// different hash; "swapkey" changes its host key after the login. compression is the
// server's compression list, kex its key exchange list ("" for paramiko's
// own).
#pragma once

#include <memory>
#include <string>

#include "../support/ToolRunner.h"
#include "SshPeer.h"

namespace sshtest {

class ParamikoServer {
public:
    ParamikoServer(const std::string& mode, const std::string& compression, int connections = 1,
                   const std::string& kex = "") {
        runTool("ssh-keygen -q -N '' -t ed25519 -f " + m_dir.file("hostkey"));
        runTool("ssh-keygen -q -N '' -t ed25519 -f " + m_dir.file("otherkey"));
        runTool("ssh-keygen -q -N '' -t rsa -b 2048 -f " + m_dir.file("rsakey"));
        m_dir.write("server.py", R"PY(
import os, socket, sys, threading
import paramiko
from paramiko.common import cMSG_IGNORE
d, mode, comp, count = sys.argv[1], sys.argv[2], tuple(sys.argv[3].split(',')), int(sys.argv[4])
kex = tuple(sys.argv[5].split(',')) if len(sys.argv) > 5 else None
base = paramiko.RSAKey if mode == 'sha1sig' else paramiko.Ed25519Key
class HostKey(base):
    def sign_ssh_data(self, data, algorithm=None):
        if mode == 'sha1sig':
            return super().sign_ssh_data(data, 'ssh-rsa')
        if mode == 'badsig':
            return super().sign_ssh_data(data + b'x', algorithm)
        return super().sign_ssh_data(data, algorithm)
key = HostKey.from_private_key_file(d + ('/rsakey' if mode == 'sha1sig' else '/hostkey'))
class Server(paramiko.ServerInterface):
    def check_auth_password(self, user, password):
        return paramiko.AUTH_SUCCESSFUL if (user, password) == ('lvtest', 'lvpass') else paramiko.AUTH_FAILED
    def get_allowed_auths(self, user):
        return 'password'
    def check_channel_request(self, kind, chanid):
        return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED
    def check_channel_direct_tcpip_request(self, chanid, origin, destination):
        return paramiko.OPEN_SUCCEEDED
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0))
s.listen(4)
with open(d + '/port.tmp', 'w') as f:
    f.write(str(s.getsockname()[1]))
os.rename(d + '/port.tmp', d + '/port')
log = open(d + '/server.log', 'a')
for _ in range(count):
    c, _ = s.accept()
    t = paramiko.Transport(c)
    t._preferred_compression = comp
    if kex:
        t._preferred_kex = kex
        t.load_server_moduli()
    t.add_server_key(key)
    try:
        t.start_server(server=Server())
    except Exception as e:
        log.write('start failed: %r\n' % e)
        log.flush()
        continue
    for _ in range(200):
        if t.is_authenticated() or not t.is_active():
            break
        threading.Event().wait(0.02)
    log.write('compression %s %s\n' % (t.local_compression, t.remote_compression))
    log.flush()
    if mode == 'swapkey':
        t.server_key_dict['ssh-ed25519'] = paramiko.Ed25519Key.from_private_key_file(d + '/otherkey')
    if mode == 'bomb':
        m = paramiko.Message()
        m.add_byte(cMSG_IGNORE)
        m.add_string(b'\0' * 1000000)
        t._send_user_message(m)
        t.join(20)
        continue
    ch = t.accept(20)
    if ch is not None:
        while True:
            data = ch.recv(65536)
            if not data:
                break
            ch.sendall(data)
    t.join(20)
)PY");
        m_process.reset(new BackgroundProcess("exec /usr/bin/python3 " + m_dir.file("server.py") + " " + m_dir.path() +
                                              " " + mode + " " + compression + " " + std::to_string(connections) + " " +
                                              kex + " 2>" + m_dir.file("stderr")));
        const std::string port = waitForFile(m_dir, "port", 15000);
        m_port = port.empty() ? 0 : std::stoi(port);
    }
    int port() const { return m_port; }
    std::string log() const { return m_dir.read("server.log") + m_dir.read("stderr"); }

private:
    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_process;
    int m_port = 0;
};

}  // namespace sshtest

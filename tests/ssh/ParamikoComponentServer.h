// A scripted SSH server written with python3-paramiko on 127.0.0.1 for the
// SSH component's answers to what OpenSSH will not do on demand. It accepts
// lvtest/lvpass by password, and by keyboard-interactive after a request
// with no prompts and one with a prompt. "session" channels open; a
// "direct-tcpip" open fails with "connect failed" (2) and any other type
// with "unknown channel type" (3). On exec, by mode: "signal" sends
// "partial", then exit-signal SEGV with a core dump and the message "boom",
// EOF and CLOSE; "disconnect" sends "before", then DISCONNECT with reason 11
// and "bye now".
#pragma once

#include <memory>
#include <string>

#include "../support/ToolRunner.h"
#include "SshPeer.h"

namespace sshtest {

class ParamikoComponentServer {
public:
    explicit ParamikoComponentServer(const std::string& mode) {
        runTool("ssh-keygen -q -N '' -t ed25519 -f " + m_dir.file("hostkey"));
        m_dir.write("server.py", R"PY(
import os, socket, sys, threading
import paramiko
d, mode = sys.argv[1], sys.argv[2]

class Server(paramiko.ServerInterface):
    def __init__(self):
        self.exec_event = threading.Event()
        self.rounds = 0
    def get_allowed_auths(self, user):
        return 'password,keyboard-interactive'
    def check_auth_password(self, user, password):
        return paramiko.AUTH_SUCCESSFUL if (user, password) == ('lvtest', 'lvpass') else paramiko.AUTH_FAILED
    def check_auth_interactive(self, user, submethods):
        return paramiko.server.InteractiveQuery('empty', 'no prompts here')
    def check_auth_interactive_response(self, responses):
        self.rounds += 1
        if self.rounds == 1:
            q = paramiko.server.InteractiveQuery('second', 'one prompt')
            q.add_prompt('Password: ', False)
            return q
        return paramiko.AUTH_SUCCESSFUL if list(responses) == ['lvpass'] else paramiko.AUTH_FAILED
    def check_channel_request(self, kind, chanid):
        return paramiko.OPEN_SUCCEEDED if kind == 'session' else paramiko.OPEN_FAILED_UNKNOWN_CHANNEL_TYPE
    def check_channel_direct_tcpip_request(self, chanid, origin, destination):
        return paramiko.OPEN_FAILED_CONNECT_FAILED
    def check_channel_exec_request(self, channel, command):
        self.exec_event.set()
        return True

s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0))
s.listen(4)
with open(d + '/port.tmp', 'w') as f:
    f.write(str(s.getsockname()[1]))
os.rename(d + '/port.tmp', d + '/port')
c, _ = s.accept()
t = paramiko.Transport(c)
t.add_server_key(paramiko.Ed25519Key.from_private_key_file(d + '/hostkey'))
server = Server()
t.start_server(server=server)
ch = t.accept(60)
if ch is None or not server.exec_event.wait(60):
    t.join(30)
    sys.exit(0)
if mode == 'signal':
    ch.sendall(b'partial')
    m = paramiko.Message()
    m.add_byte(bytes([98]))
    m.add_int(ch.remote_chanid)
    m.add_string('exit-signal')
    m.add_boolean(False)
    m.add_string('SEGV')
    m.add_boolean(True)
    m.add_string('boom')
    m.add_string('')
    t._send_user_message(m)
    ch.shutdown_write()
    ch.close()
elif mode == 'disconnect':
    ch.sendall(b'before')
    m = paramiko.Message()
    m.add_byte(bytes([1]))
    m.add_int(11)
    m.add_string('bye now')
    m.add_string('')
    t._send_user_message(m)
    t.close()
t.join(30)
)PY");
        m_process.reset(new BackgroundProcess("exec /usr/bin/python3 " + m_dir.file("server.py") + " " + m_dir.path() +
                                              " " + mode + " 2>" + m_dir.file("stderr")));
        const std::string port = waitForFile(m_dir, "port", 15000);
        m_port = port.empty() ? 0 : std::stoi(port);
    }
    int port() const { return m_port; }
    std::string log() const { return m_dir.read("stderr"); }

private:
    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_process;
    int m_port = 0;
};

}  // namespace sshtest

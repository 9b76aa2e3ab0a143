// A scripted SSH server written with python3-paramiko on 127.0.0.1 for the
// channel layer's flow control and its answers to a misbehaving server. It
// accepts the password lvtest/lvpass and "session" channels with any exec
// command, announcing the window and maximum packet it is given, and logs
// the size of every data message it receives ("data N"). Modes:
// "echo" sends back what it reads, then exit status 0 and CLOSE; "stall"
// never reads, so its window never reopens; "unknown" sends data for a
// channel that was never opened; "pastwindow" sends 65 messages of 32768
// bytes without waiting for the window; "ext2" sends extended data of type
// 2, then "ok"; "flood" sends 100 global requests wanting a reply (logging
// "refused N") and 1000 not wanting one, then "ok"; "closefirst" answers the
// open with CLOSE; "bigfail" answers it with a 70 KB failure text;
// "serveropen" opens a channel to the client ("open refused" when it is
// refused), then sends "ok"; "latefinish" sends "quick" and EOF on the
// first channel, and answers the exec of a second one only after the
// first's exit status 7 and CLOSE, then echoes on the second.
#pragma once

#include <memory>
#include <string>

#include "../support/ToolRunner.h"
#include "SshPeer.h"

namespace sshtest {

class ParamikoChannelServer {
public:
    ParamikoChannelServer(const std::string& mode, unsigned window = 2097152, unsigned maxPacket = 32768) {
        runTool("ssh-keygen -q -N '' -t ed25519 -f " + m_dir.file("hostkey"));
        m_dir.write("server.py", R"PY(
import os, socket, sys, threading
import paramiko
d, mode, window, max_packet = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
log = open(d + '/server.log', 'a')
def note(text):
    log.write(text + '\n')
    log.flush()

def raw(t, *fields):
    m = paramiko.Message()
    for f in fields:
        if isinstance(f, bytes) and len(f) == 1 and f is fields[0]:
            m.add_byte(f)
        elif isinstance(f, int):
            m.add_int(f)
        else:
            m.add_string(f)
    t._send_user_message(m)

feed = paramiko.Channel._feed
def counting_feed(self, m):
    s = m if isinstance(m, bytes) else m.get_binary()
    note('data %d' % len(s))
    return feed(self, s)
paramiko.Channel._feed = counting_feed
paramiko.Transport._channel_handler_table[94] = counting_feed

class T(paramiko.Transport):
    # The test asks for windows and packets below paramiko's own floors.
    def _sanitize_window_size(self, w):
        return w if isinstance(w, int) else paramiko.Transport._sanitize_window_size(self, w)
    def _sanitize_packet_size(self, p):
        return p if isinstance(p, int) else paramiko.Transport._sanitize_packet_size(self, p)
    _handler_table = dict(paramiko.Transport._handler_table)
    def _answer_open(self, m):
        kind, sender = m.get_text(), m.get_int()
        if mode == 'closefirst':
            raw(self, bytes([97]), sender)
        else:
            raw(self, bytes([92]), sender, 2, b'x' * 70000, b'')
if mode in ('closefirst', 'bigfail'):
    T._handler_table[90] = T._answer_open

class Server(paramiko.ServerInterface):
    def __init__(self):
        self.exec_event = threading.Event()
        self.second_exec = threading.Event()
        self.first = None
    def check_auth_password(self, user, password):
        return paramiko.AUTH_SUCCESSFUL if (user, password) == ('lvtest', 'lvpass') else paramiko.AUTH_FAILED
    def get_allowed_auths(self, user):
        return 'password'
    def check_channel_request(self, kind, chanid):
        return paramiko.OPEN_SUCCEEDED if kind == 'session' else paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED
    def check_channel_exec_request(self, channel, command):
        if self.first is not None and channel is not self.first:
            # The reply to this exec goes out after these.
            self.first.send_exit_status(7)
            self.first.close()
            self.second_exec.set()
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
t = T(c, default_window_size=window, default_max_packet_size=max_packet)
t.add_server_key(paramiko.Ed25519Key.from_private_key_file(d + '/hostkey'))
server = Server()
t.start_server(server=server)
ch = t.accept(30)
if ch is None or not server.exec_event.wait(30):
    note('no channel')
    t.join(30)
    sys.exit(0)
peer = ch.remote_chanid
if mode == 'echo':
    while True:
        data = ch.recv(65536)
        if not data:
            break
        ch.sendall(data)
elif mode == 'stall':
    threading.Event().wait(30)
elif mode == 'unknown':
    raw(t, bytes([94]), peer + 1000, b'stray')
elif mode == 'pastwindow':
    for _ in range(65):
        raw(t, bytes([94]), peer, b'p' * 32768)
elif mode == 'ext2':
    raw(t, bytes([95]), peer, 2, b'hidden')
    ch.sendall(b'ok')
elif mode == 'flood':
    refused = 0
    for i in range(100):
        if t.global_request('flood%d@test.invalid' % i, wait=True) is None:
            refused += 1
        for j in range(10):
            t.global_request('quiet%d@test.invalid' % j, wait=False)
    note('refused %d' % refused)
    ch.sendall(b'ok')
elif mode == 'latefinish':
    server.first = ch
    ch.sendall(b'quick')
    ch.shutdown_write()
    ch = t.accept(30)
    if ch is not None and server.second_exec.wait(30):
        while True:
            data = ch.recv(65536)
            if not data:
                break
            ch.sendall(data)
elif mode == 'serveropen':
    try:
        t.open_session(timeout=10)
        note('open accepted')
    except Exception as e:
        note("open refused")
    ch.sendall(b'ok')
if ch is not None and t.is_active() and mode not in ('unknown', 'pastwindow'):
    ch.send_exit_status(0)
    ch.close()
t.join(30)
note('done')
)PY");
        m_process.reset(new BackgroundProcess("exec /usr/bin/python3 " + m_dir.file("server.py") + " " + m_dir.path() +
                                              " " + mode + " " + std::to_string(window) + " " +
                                              std::to_string(maxPacket) + " 2>" + m_dir.file("stderr")));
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

// An SSH server written with python3-paramiko on 127.0.0.1 whose "sftp"
// subsystem is a script that answers with chosen bytes: the login name
// (password lvpass) picks the case. One server serves every connection of a
// test program, each in its own thread.
#pragma once

#include <memory>
#include <string>

#include "../net/NetPeer.h"
#include "../support/ToolRunner.h"

namespace sftptest {

class ScriptedSftpServer {
public:
    ScriptedSftpServer() {
        runTool("ssh-keygen -q -N '' -t ed25519 -f " + m_dir.file("hostkey"));
        m_dir.write("server.py", R"PY(
import os, socket, sys, threading, time
import paramiko
d = sys.argv[1]
key = paramiko.Ed25519Key.from_private_key_file(d + '/hostkey')

def u32(v): return v.to_bytes(4, 'big')
def s(b): return u32(len(b)) + b
def pkt(t, body): return u32(len(body) + 1) + bytes([t]) + body
def attrs3(size): return u32(0x1 | 0x4) + size.to_bytes(8, 'big') + u32(0o100644)
def name(entries, count=None):
    body = u32(len(entries) if count is None else count)
    for n in entries:
        body += s(n) + s(b'long ' + n) + attrs3(1)
    return body

FILE = 40000
XFER = ('short', 'long', 'order', 'unknown', 'status4', 'writefail', 'shrink', 'evil', 'partial', 'relonly',
        'bigsize', 'plain', 'stallread', 'stallwrite')
# Names that would leave the local base if joined to it.
EVIL = [b'../x', b'a/../../x', b'/etc/x', b'nul\x00x', b'..', b'.', b'', b'back\\x', b'ok']

def serve(chan, mode):
    buf = b''
    def read():
        nonlocal buf
        while len(buf) < 4 or len(buf) < 4 + int.from_bytes(buf[:4], 'big'):
            data = chan.recv(65536)
            if not data:
                return None
            buf += data
        n = int.from_bytes(buf[:4], 'big')
        p, buf = buf[4:4 + n], buf[4 + n:]
        return p
    def send(b, bytewise=False):
        if bytewise:
            for i in range(len(b)):
                chan.send(b[i:i + 1])
        else:
            chan.sendall(b)
    served = reads = writes = 0
    listed = False
    held = None
    init = read()
    proposed = int.from_bytes(init[1:5], 'big')
    if mode == 'big':
        send(u32(5000000) + b'\x02' + b'\0' * 100)
        time.sleep(30)
        return
    ext = {'charset': s(b'filename-charset') + s(b'ISO-8859-1'),
           # Far more pairs than any server has, and one value past the size limit.
           'manyext': b''.join(s(b'e%d@x' % i) + s(b'v') for i in range(500)),
           'hugeext': s(b'big@x') + s(b'v' * 100000) + s(b'fsync@openssh.com') + s(b'1'),
           'plain': s(b'user@example.com') + s(b'1'),
           # Empty strings as the last field of each packet.
           'emptytail': s(b'x@example.org') + s(b'1') + s(b'empty@example.org') + s(b'')}.get(
               mode, s(b'x@example.org') + s(b'1'))
    version = pkt(2, u32(7 if mode == 'version7' else min(proposed, 3)) + ext)
    if mode == 'two':
        send(version + pkt(101, u32(1) + u32(0) + s(b'queued') + s(b'')))
    else:
        send(version, bytewise=(mode == 'split'))
    while True:
        p = read()
        if p is None:
            return
        t, rid = p[0], p[1:5]
        # stallread, stallwrite: no answer to anything from the first READ
        # or WRITE on, as from a server that froze.
        if (t, mode) in ((5, 'stallread'), (6, 'stallwrite')):
            mode = 'frozen'
        if mode == 'frozen':
            continue
        # relonly: only paths without a leading "/" exist.
        if mode == 'relonly' and t in (3, 7, 17) and p[9:10] == b'/':
            send(pkt(101, rid + u32(2) + s(b'no such file') + s(b'')))
            continue
        if t == 7 or t == 17:  # LSTAT, STAT
            if mode == 'split':
                send(pkt(105, rid + attrs3(42)), bytewise=True)
            elif mode == 'eofmid':
                send(pkt(105, rid + attrs3(42))[:9])
                chan.close()
                return
            elif mode == 'cache':
                served += 1
                send(pkt(105, rid + attrs3(served)))
            elif mode == 'emptytail':
                send(pkt(105, rid + u32(0x80000001) + (7).to_bytes(8, 'big') + u32(1) + s(b'x@example.org') + s(b'')))
            elif mode == 'ext401':
                send(pkt(105, rid + u32(0x80000000) + u32(401) + (s(b't') + s(b'd')) * 2))
            else:
                # bigsize: a size claim far past what the file holds.
                size = (1 << 62) if mode == 'bigsize' else FILE if mode in XFER else 7
                send(pkt(105, rid + attrs3(size)))
        elif t == 19 and mode == 'readlink10':  # READLINK
            send(pkt(104, rid + name([b'/t%d' % i for i in range(10)])))
        elif t == 16 and mode == 'realpath1mb':  # REALPATH
            send(pkt(104, rid + name([b'/' + b'n' * 1000000])))
        elif t == 9 and mode == 'setstat4':  # SETSTAT
            send(pkt(101, rid + u32(4) + s(b'failure') + s(b'')))
        elif t == 3 and mode in XFER:  # OPEN
            send(pkt(102, rid + s(b'F1')))
        elif t == 4 and mode in XFER:  # CLOSE
            send(pkt(101, rid + u32(0) + s(b'ok') + s(b'')))
        elif t == 5 and mode in XFER:  # READ of a file of FILE bytes, byte i is i % 251
            at = 9 + int.from_bytes(p[5:9], 'big')
            off = int.from_bytes(p[at:at + 8], 'big')
            end = FILE // 2 if mode == 'shrink' else FILE  # shrunk since its STAT
            n = min(int.from_bytes(p[at + 8:at + 12], 'big'), max(end - off, 0))
            reads += 1
            if n == 0:
                send(pkt(101, rid + u32(1) + s(b'eof') + s(b'')))
                continue
            if mode == 'short':
                n = min(n, 1000)
            elif mode == 'long':
                n += 1
            elif mode == 'unknown':
                rid = u32(int.from_bytes(rid, 'big') + 100)
            elif mode == 'status4' and reads == 2:
                send(pkt(101, rid + u32(4) + s(b'failure') + s(b'')))
                continue
            reply = pkt(103, rid + s(bytes((off + i) % 251 for i in range(n))))
            if mode == 'order' and reads == 1:
                held = reply
                continue
            send(reply)
            if held:
                send(held)
                held = None
        elif t == 6 and mode in XFER:  # WRITE
            writes += 1
            code = 4 if mode == 'writefail' and writes == 3 else 0
            send(pkt(101, rid + u32(code) + s(b'written') + s(b'')))
        elif t == 11:  # OPENDIR
            send(pkt(102, rid + s(b'H' * (300 if mode == 'handle300' else 4))))
        elif t == 12:  # READDIR
            if mode == 'name401':
                send(pkt(104, rid + name([b'one', b'two'], 401)))
            elif mode == 'badname':
                send(pkt(104, rid + name([b'ok', b'bad\xff\xfe'])))
            elif mode == 'longname':
                send(pkt(104, rid + name([b'n' * 65001])))
            elif mode == 'charset':
                mode = 'eof'
                send(pkt(104, rid + name([b'caf\xe9'])))
            elif mode in ('evil', 'partial', 'relonly') and not listed:
                listed = True
                send(pkt(104, rid + name({'evil': EVIL, 'partial': [b'gone'], 'relonly': [b'one']}[mode])))
            elif mode == 'partial':
                send(pkt(101, rid + u32(4) + s(b'failure') + s(b'')))
            elif mode == 'listed':
                mode = 'eof'
                send(pkt(104, rid + name([b'one', b'two'])))
            else:
                send(pkt(101, rid + u32(1) + s(b'End of file') + s(b'')))
        elif t == 13:  # REMOVE, the path noted in "removed"
            with open(d + '/removed', 'ab') as f:
                f.write(p[9:9 + int.from_bytes(p[5:9], 'big')] + b'\n')
            if mode == 'status1mb':
                send(pkt(101, rid + u32(0) + s(b'm' * 1000000) + s(b'')))
            elif mode == 'emptytail':
                send(pkt(101, rid + u32(0) + s(b'')))
            elif mode != 'two':
                send(pkt(101, rid + u32(0) + s(b'ok') + s(b'')))
        else:
            send(pkt(101, rid + u32(8) + s(b'unsupported') + s(b'')))

class Server(paramiko.ServerInterface):
    def __init__(self):
        self.user = ''
    def check_auth_password(self, user, password):
        self.user = user
        return paramiko.AUTH_SUCCESSFUL if password == 'lvpass' else paramiko.AUTH_FAILED
    def get_allowed_auths(self, user):
        return 'password'
    def check_channel_request(self, kind, chanid):
        return paramiko.OPEN_SUCCEEDED if kind == 'session' else paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED
    def check_channel_subsystem_request(self, channel, name):
        if name != 'sftp':
            return False
        threading.Thread(target=serve, args=(channel, self.user), daemon=True).start()
        return True

def connection(c):
    t = paramiko.Transport(c)
    t.add_server_key(key)
    t.start_server(server=Server())
    while t.is_active():
        time.sleep(0.2)

srv = socket.socket()
srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
srv.bind(('127.0.0.1', 0))
srv.listen(16)
with open(d + '/port.tmp', 'w') as f:
    f.write(str(srv.getsockname()[1]))
os.rename(d + '/port.tmp', d + '/port')
while True:
    c, _ = srv.accept()
    threading.Thread(target=connection, args=(c,), daemon=True).start()
)PY");
        m_process.reset(new BackgroundProcess("exec /usr/bin/python3 -W ignore " + m_dir.file("server.py") + " " +
                                              m_dir.path() + " 2>" + m_dir.file("server.err")));
        const std::string port = waitForFile(m_dir, "port");
        m_port = port.empty() ? 0 : std::stoi(port);
    }
    int port() const { return m_port; }
    std::string errors() const { return m_dir.read("server.err"); }
    // The paths REMOVE requests named, one a line.
    std::string removed() const { return m_dir.read("removed"); }

private:
    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_process;
    int m_port = 0;
};

}  // namespace sftptest

// A python3 program that plays an SSH server's first steps on 127.0.0.1 for
// one connection: it sends the given greeting (lines, an identification,
// or an endless line), reads the client's identification and its clear
// KEXINIT, sends the given bytes (a KEXINIT of its own, hostile packets),
// and records what the client sent: its identification, the ten name-lists
// of its KEXINIT, the types and first bytes (in hex) of the packets after
// it, and the reason code of a DISCONNECT.
#pragma once

#include <memory>
#include <string>

#include "../support/ToolRunner.h"
#include "SshPeer.h"

namespace sshtest {

class ScriptedServer {
public:
    // greeting and after are raw bytes; endless: the greeting is followed
    // by bytes without a line end for as long as the client reads.
    ScriptedServer(const std::string& greeting, const std::string& after, bool endless = false) {
        m_dir.write("greeting", greeting);
        m_dir.write("after", after);
        m_dir.write("server.py", R"PY(
import json, os, socket, struct, sys
d = sys.argv[1]
greeting = open(d + '/greeting', 'rb').read()
after = open(d + '/after', 'rb').read()
endless = sys.argv[2] == '1'
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0))
s.listen(1)
with open(d + '/port.tmp', 'w') as f:
    f.write(str(s.getsockname()[1]))
os.rename(d + '/port.tmp', d + '/port')
s.settimeout(20)
c, _ = s.accept()
c.settimeout(5)
result = {'ident': None, 'kexinit': None, 'disconnect': None, 'packets': [], 'payloads': []}
def save():
    with open(d + '/result.tmp', 'w') as f:
        json.dump(result, f)
    os.rename(d + '/result.tmp', d + '/result')
buf = b''
def need(n):
    global buf
    while len(buf) < n:
        chunk = c.recv(65536)
        if not chunk:
            raise EOFError
        buf += chunk
    out, buf = buf[:n], buf[n:]
    return out
def packet():
    length = struct.unpack('>I', need(4))[0]
    body = need(length)
    return body[1:len(body) - body[0]]
def namelists(p):
    lists, i = [], 17
    for _ in range(10):
        n = struct.unpack('>I', p[i:i + 4])[0]
        lists.append(p[i + 4:i + 4 + n].decode())
        i += 4 + n
    return lists
try:
    c.sendall(greeting)
    if endless:
        try:
            for _ in range(100000):
                c.sendall(b'x' * 64)
        except OSError:
            pass
    line = b''
    while not line.endswith(b'\n'):
        line += need(1)
    result['ident'] = line.decode().rstrip('\r\n')
    p = packet()
    if p[0] == 20:
        result['kexinit'] = namelists(p)
    if not after:
        raise EOFError
    c.sendall(after)
    while True:
        p = packet()
        result['packets'].append(p[0])
        result['payloads'].append(p[:64].hex())
        if p[0] == 1:
            result['disconnect'] = struct.unpack('>I', p[1:5])[0]
            break
except (EOFError, OSError, struct.error):
    pass
save()
c.close()
)PY");
        m_process.reset(new BackgroundProcess("exec /usr/bin/python3 " + m_dir.file("server.py") + " " + m_dir.path() +
                                              (endless ? " 1" : " 0")));
        const std::string port = waitForFile(m_dir, "port");
        m_port = port.empty() ? 0 : std::stoi(port);
    }
    int port() const { return m_port; }
    // The JSON the server wrote when the client was done (empty if none).
    std::string result() const { return waitForFile(m_dir, "result", 20000); }

private:
    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_process;
    int m_port = 0;
};

// A clear SSH packet around the payload, padded to 8-byte blocks.
inline std::string clearPacket(const std::string& payload) {
    size_t pad = 8 - (payload.size() + 5) % 8;
    if (pad < 4) pad += 8;
    const uint32_t len = uint32_t(payload.size() + pad + 1);
    std::string p;
    for (int s = 24; s >= 0; s -= 8) p += char((len >> s) & 0xff);
    p += char(pad);
    p += payload;
    p += std::string(pad, '\0');
    return p;
}

inline std::string sshString(const std::string& s) {
    std::string p;
    const uint32_t n = uint32_t(s.size());
    for (int sh = 24; sh >= 0; sh -= 8) p += char((n >> sh) & 0xff);
    return p + s;
}

// A server KEXINIT payload with the lists given (kex, host key, cipher,
// MAC, compression; both directions the same).
inline std::string kexInitPayload(const std::string& kex, const std::string& hostKey, const std::string& cipher,
                                  const std::string& mac, const std::string& comp) {
    std::string p(1, '\x14');
    p += std::string(16, 'c');
    for (const std::string* l : {&kex, &hostKey, &cipher, &cipher, &mac, &mac, &comp, &comp}) p += sshString(*l);
    p += sshString("") + sshString("") + std::string(1, '\0') + std::string(4, '\0');
    return p;
}

}  // namespace sshtest

// WebSocket servers on loopback for the tests: python3-websockets (an echo,
// a fragmenting sender, a Ping, a Close with a reason; each connection's
// closing code and reason recorded), optionally over TLS; and a scripted
// server that does the handshake with python3-wsproto and then sends raw,
// hostile frames, recording the Close code the client answers with.
#pragma once

#include <memory>
#include <string>

#include "../net/NetPeer.h"

namespace wstest {

// Takes the port file, a certificate and a key, with "-" as the certificate for plain TCP. After a
// path's scripted opening, the handler echoes messages until the connection ends, and then appends
// a line with path, code and reason to the ".closed" file. "/fragments" sends one text message in
// three frames, then the bytes 00 01 02 in two. Keepalive pings, compression and the message size
// limit are off, so no frame appears that the script did not ask for and large echoes pass.
const char* const kWebsocketsServer = R"PY(
import asyncio, os, ssl, sys, websockets
out, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]

def record(ws, path):
    with open(out + '.closed', 'a') as f:
        f.write('%s %s %s\n' % (path, ws.close_code, ws.close_reason))

async def handler(ws, path):
    try:
        if path == '/fragments':
            await ws.send(['part one, ', 'part two, ', 'part three'])
            await ws.send([b'\x00\x01', b'\x02'])
        elif path == '/ping':
            pong = await ws.ping(b'ping-data')
            await asyncio.wait_for(pong, 20)
            await ws.send('pong arrived')
        elif path == '/close':
            await ws.close(1001, 'going away')
        async for m in ws:
            await ws.send(m)
    except websockets.ConnectionClosed:
        pass
    record(ws, path)

async def main():
    context = None
    if cert != '-':
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
    server = await websockets.serve(handler, '127.0.0.1', 0, max_size=None, ssl=context,
                                    ping_interval=None, compression=None)
    with open(out + '.tmp', 'w') as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    os.rename(out + '.tmp', out)
    await asyncio.Future()

asyncio.run(main())
)PY";

// frame() picks the shortest length form: 126 bytes of Ping no longer fit the 7-bit form and go
// out as 0x89, 126, 0, 126 and the payload. Its length argument can declare more than is sent, as
// "/huge" does with 2^63 and no payload. "/split" sends 424 bytes (4 of header, 420 of text) in 61
// pieces of up to 7. The ".close" file gets the client's code, "none" when the connection ended
// without one, or "error" with the exception's name. "/badaccept" and "/keepalive" return before
// that and leave no line.
const char* const kHostileServer = R"PY(
import base64, hashlib, os, socket, socketserver, struct, sys, time
from wsproto import ConnectionType, WSConnection
from wsproto.events import AcceptConnection, CloseConnection, Request
out = sys.argv[1]

def frame(first, payload, length=None):
    n = len(payload) if length is None else length
    if n < 126:
        head = bytes([first, n])
    elif n < 65536:
        head = bytes([first, 126]) + struct.pack('>H', n)
    else:
        head = bytes([first, 127]) + struct.pack('>Q', n)
    return head + payload

ATTACKS = {
    '/huge': frame(0x82, b'', 1 << 63),
    '/bigping': frame(0x89, b'p' * 126),
    '/fragclose': frame(0x08, b'\x03\xe8'),
    '/rsv': frame(0xc1, b'hi'),
    '/opcode3': frame(0x83, b'hi'),
    '/opcode3empty': frame(0x83, b'') + frame(0x81, b'ok'),
    '/overlimit': frame(0x81, b'x' * 2000),
    '/split': frame(0x81, b'a frame in many reads' * 20),
    '/early': frame(0x81, b'sent with the handshake'),
}

GUID = b'258EAFA5-E914-47DA-95CA-C5AB0DC85B11'

# Answers of 101 that a client must refuse, from the request's key.
def bad_answer(path, head):
    key = [l.split(b':', 1)[1].strip() for l in head.split(b'\r\n') if l.lower().startswith(b'sec-websocket-key:')]
    accept = base64.b64encode(hashlib.sha1(key[0] + GUID).digest()) if key else b''
    connection = b'Upgrade'
    if path == '/badaccept':
        accept = base64.b64encode(hashlib.sha1(b'another key' + GUID).digest())
    elif path == '/keepalive':
        connection = b'keep-alive, Upgrade'
    return (b'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: ' + connection +
            b'\r\nSec-WebSocket-Accept: ' + accept + b'\r\n\r\n')

def serve(c):
    ws = WSConnection(ConnectionType.SERVER)
    path = None
    head = b''
    while path is None:
        data = c.recv(65536)
        if not data:
            return
        head += data
        ws.receive_data(data)
        for ev in ws.events():
            if isinstance(ev, Request):
                path = ev.target
    if path in ('/badaccept', '/keepalive'):
        c.sendall(bad_answer(path, head))
        time.sleep(2)
        c.close()
        return
    handshake = ws.send(AcceptConnection())
    attack = ATTACKS[path]
    if path == '/early':
        c.sendall(handshake + attack)
    elif path == '/split':
        c.sendall(handshake)
        c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for i in range(0, len(attack), 7):
            c.sendall(attack[i:i + 7])
            time.sleep(0.002)
    else:
        c.sendall(handshake + attack)
    code = 'none'
    c.settimeout(20)
    try:
        while code == 'none':
            data = c.recv(65536)
            if not data:
                break
            ws.receive_data(data)
            for ev in ws.events():
                if isinstance(ev, CloseConnection):
                    code = str(ev.code)
    except Exception as e:
        code = 'error ' + type(e).__name__
    with open(out + '.close', 'a') as f:
        f.write('%s %s\n' % (path, code))
    c.close()

class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        serve(self.request)

listener = socketserver.ThreadingTCPServer(('127.0.0.1', 0), Handler)
listener.daemon_threads = True
with open(out + '.tmp', 'w') as f:
    f.write(str(listener.server_address[1]))
os.rename(out + '.tmp', out)
listener.serve_forever()
)PY";

// One of the two servers; cert and key name a TLS identity, or are empty.
class Server {
public:
    // Both scripts get the same three arguments; the hostile one reads the first and ignores the
    // others. It returns when the port file is there or the wait is over.
    Server(const char* script, const std::string& cert = "", const std::string& key = "") {
        m_dir.write("server.py", script);
        // "-" stands in for an empty name, because an empty word would vanish from the command
        // line and move the key into the certificate's place. The error output goes to a file for
        // errors() to read.
        m_process.reset(new BackgroundProcess("exec /usr/bin/python3 " + m_dir.file("server.py") + " " +
                                              m_dir.file("port") + " " + (cert.empty() ? "-" : cert) + " " +
                                              (key.empty() ? "-" : key) + " 2>" + m_dir.file("stderr")));
        const std::string port = waitForFile(m_dir, "port", 20000);
        // The port stays 0 when none was written in time, since std::stoi throws on an empty text.
        m_port = port.empty() ? 0 : std::stoi(port);
    }
    int port() const { return m_port; }
    // The lines a server records about each connection's end, once there
    // are n of them.
    std::string records(const char* suffix, size_t n) const {
        std::string s;
        // Looks every 20 ms, at most 1000 times. When the lines do not come, it returns what there
        // is, so the test fails on a comparison and does not hang.
        for (int waited = 0; waited < 20000; waited += 20) {
            // The scripts add their suffix to the path of the port file, so suffix is ".closed"
            // for the websockets server and ".close" for the hostile one.
            s = m_dir.read(std::string("port") + suffix);
            size_t lines = 0;
            // Counts line ends, so a last line still being written does not count as a record.
            for (char ch : s) lines += ch == '\n';
            if (lines >= n) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return s;
    }
    // What python wrote to its error output, such as a traceback when the script could not start;
    // useful when port() is 0.
    std::string errors() const { return m_dir.read("stderr"); }

private:
    // Outlives m_process, which is declared later and so destroyed first.
    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_process;
    int m_port = 0;
};

}  // namespace wstest

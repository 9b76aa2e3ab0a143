// A scripted FTP server for the engine tests (python3, on 127.0.0.1): each
// accepted connection plays one script of steps, and every line received is
// appended to a record file at once. Steps: "send TEXT" (escapes \r \n),
// "flood N TEXT" (TEXT N times), "expect" (read one line), "reply WORD
// TEXT..." (read lines until one starts with WORD, answering each line by
// the table of "answer WORD TEXT" steps seen so far, default "200 ok"),
// "hold" (keep the connection open until the client closes it), "tls"
// (the server's TLS handshake, with the test PKI's server certificate) and
// "untls" (TLS ends with close_notify both ways; plain text follows).
// Data steps: "pasv A,B,C,D" and "epsv" (answer the next PASV or EPSV with
// a new listener's port, announcing A.B.C.D or "(|||port|)"), "port IP" (take
// the next PORT, answer 200; the data connection then comes from IP),
// "dopen" (accept, or connect back), "dtls NAME" (TLS on the data connection
// with the test PKI's certificate NAME), "dsend N" (N bytes of 0..250),
// "dflood N TEXT" (TEXT N times on the data connection), "dzbomb" (a zlib
// stream of zeros until the client goes), "dclose", "dreset" (close with a
// reset) and "drecv" (read to the end; "DATA n" goes on record).
#pragma once

#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "../tls/TlsPeers.h"

namespace ftptest {

class ScriptedFtpServer {
public:
    // One script per connection, in order of acceptance.
    explicit ScriptedFtpServer(const std::vector<std::vector<std::string>>& connections) {
        for (size_t i = 0; i < connections.size(); ++i) {
            std::string body;
            for (const std::string& step : connections[i]) body += step + "\n";
            m_dir.write("conn" + std::to_string(i), body);
        }
        m_dir.write("server.py", kScript);
        m_peer.reset(new tlstest::Peer("/usr/bin/python3 " + m_dir.file("server.py") + " PORT " + m_dir.path() + " " +
                                           std::to_string(connections.size()) + " " +
                                           tlstest::Pki::get().file("srv.pem") + " " +
                                           tlstest::Pki::get().file("srv.key"),
                                       false));
        // Ready once listening; a probe connect would use up a script.
        for (int i = 0; i < 200 && m_dir.read("ready").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int port() const { return m_peer->port(); }
    // The lines received so far, without their CR LF.
    std::vector<std::string> received() const {
        std::vector<std::string> lines;
        const std::string all = m_dir.read("record");
        size_t at = 0;
        for (size_t nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(all.substr(at, nl - at));
        return lines;
    }

private:
    static constexpr const char* kScript = R"PY(
import os, socket, ssl, sys
port, d, n, cert, key = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(cert, key)
ls = socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(('127.0.0.1', port)); ls.listen(4)
open(d + '/ready', 'w').write('1')
def unesc(t): return t.replace('\\r', '\r').replace('\\n', '\n').encode('latin-1')
for i in range(n):
    c, _ = ls.accept(); c.settimeout(30)
    f = c.makefile('rb')
    answers = {}
    def line():
        l = f.readline()
        if not l: raise EOFError
        with open(d + '/record', 'ab') as r: r.write(l.rstrip(b'\r\n') + b'\n')
        return l.decode('latin-1')
    try:
        for step in open(d + '/conn%d' % i).read().splitlines():
            op, _, rest = step.partition(' ')
            if op == 'send': c.sendall(unesc(rest))
            elif op == 'flood':
                k, _, text = rest.partition(' '); block = unesc(text) * 1000
                for _ in range(int(k) // 1000): c.sendall(block)
            elif op == 'expect': line()
            elif op == 'answer':
                w, _, text = rest.partition(' '); answers[w.upper()] = text
            elif op == 'reply':
                w, _, text = rest.partition(' ')
                while True:
                    l = line(); word = l.split(' ')[0].strip().upper()
                    if word == w.upper():
                        c.sendall(unesc(text) + b'\r\n'); break
                    c.sendall(unesc(answers.get(word, '200 ok')) + b'\r\n')
            elif op == 'tls':
                c = ctx.wrap_socket(c, server_side=True); f = c.makefile('rb')
            elif op == 'untls':
                c = c.unwrap(); f = c.makefile('rb')
            elif op == 'hold':
                while line(): pass
            elif op in ('pasv', 'epsv', 'port'):
                while True:
                    l = line(); word = l.split(' ')[0].strip().upper()
                    if word == op.upper(): break
                    c.sendall(unesc(answers.get(word, '200 ok')) + b'\r\n')
                if op == 'port':
                    n6 = [int(x) for x in l.split(' ', 1)[1].strip().split(',')]
                    target = ('.'.join(map(str, n6[:4])), n6[4] * 256 + n6[5]); source = rest
                    c.sendall(b'200 PORT ok\r\n'); continue
                dl = socket.socket(); dl.bind(('127.0.0.1', 0)); dl.listen(1); dp = dl.getsockname()[1]
                if op == 'pasv':
                    c.sendall(('227 Entering Passive Mode (%s,%d,%d)\r\n' % (rest, dp // 256, dp % 256)).encode())
                else:
                    c.sendall(('229 Entering Extended Passive Mode (|||%d|)\r\n' % dp).encode())
                target = None
            elif op == 'dopen':
                if target:
                    dc = socket.socket(); dc.bind((source, 0)); dc.settimeout(10)
                    try: dc.connect(target)
                    except Exception: pass
                else:
                    dl.settimeout(10); dc, _ = dl.accept()
            elif op == 'dsend':
                dc.sendall(bytes(i % 251 for i in range(int(rest))))
            elif op == 'dflood':
                k, _, text = rest.partition(' '); full, part = divmod(int(k), 1000); block = unesc(text) * 1000
                for _ in range(full): dc.sendall(block)
                dc.sendall(unesc(text) * part)
            elif op == 'dzbomb':
                import zlib
                z = zlib.compressobj(); zeros = b'\0' * 1000000
                try:
                    while True: dc.sendall(z.compress(zeros) + z.flush(zlib.Z_SYNC_FLUSH))
                except Exception: pass
            elif op == 'dtls':
                dctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                pki = os.path.dirname(cert)
                dctx.load_cert_chain(pki + '/' + rest + '.pem', pki + '/' + rest + '.key')
                dc = dctx.wrap_socket(dc, server_side=True)
            elif op == 'dclose': dc.close()
            elif op == 'dreset':
                import struct
                dc.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0)); dc.close()
            elif op == 'drecv':
                total = 0
                dc.settimeout(10)
                try:
                    while True:
                        b = dc.recv(65536)
                        if not b: break
                        total += len(b)
                except Exception: pass
                with open(d + '/record', 'ab') as r: r.write(b'DATA %d\n' % total)
    except Exception:
        pass
    c.close()
)PY";
    TempDir m_dir;
    std::unique_ptr<tlstest::Peer> m_peer;
};

}  // namespace ftptest

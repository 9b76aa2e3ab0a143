// A scripted FTP server for the engine tests (python3, on 127.0.0.1): each
// accepted connection plays one script of steps, and every line received is
// appended to a record file at once. Steps: "send TEXT" (escapes \r \n),
// "flood N TEXT" (TEXT N times), "expect" (read one line), "reply WORD
// TEXT..." (read lines until one starts with WORD, answering each line by
// the table of "answer WORD TEXT" steps seen so far, default "200 ok"),
// "hold" (keep the connection open until the client closes it), "tls"
// (the server's TLS handshake, with the test PKI's server certificate) and
// "untls" (TLS ends with close_notify both ways; plain text follows).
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
    except Exception:
        pass
    c.close()
)PY";
    TempDir m_dir;
    std::unique_ptr<tlstest::Peer> m_peer;
};

}  // namespace ftptest

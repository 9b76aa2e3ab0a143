// A python3 mail server on loopback whose only login is NTLM, checked the
// standard way: the NTLMv2 proof of the authenticate message recomputed
// from the account's password (MD4 from pycryptodome, HMAC-MD5) against the
// challenge it sent. It speaks IMAP (AUTHENTICATE NTLM), SMTP (AUTH NTLM,
// and AUTH MSN offered but refused) or HTTP (the NTLM or Negotiate scheme,
// "welcome" once logged in). "forge" answers the authenticate
// message with an untagged "* OK" before the verdict. Every line received
// goes to "received".
#pragma once

#include <memory>
#include <string>

#include "../mail/MailPeers.h"

namespace ntlmtest {

class NtlmServer {
public:
    NtlmServer(const std::string& mode, const std::string& user, const std::string& password) {
        m_dir.write("server.py", R"PY(
import base64, hmac, os, socket, struct, sys
from Cryptodome.Hash import MD4
port, mode, user, password, d = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
def u(s): return s.encode('utf-16-le')
def type2(chal):
    name = u('LVTEST')
    av = b''
    for t, v in ((2, u('LVTEST')), (1, u('SERVER')), (7, struct.pack('<Q', 133000000000000000))):
        av += struct.pack('<HH', t, len(v)) + v
    av += b'\x00\x00\x00\x00'
    flags = 0x1 | 0x4 | 0x10 | 0x200 | 0x8000 | 0x10000 | 0x80000 | 0x800000 | 0x20000000 | 0x40000000 | 0x80000000
    return (b'NTLMSSP\x00' + struct.pack('<I', 2) + struct.pack('<HHI', len(name), len(name), 48) +
            struct.pack('<I', flags) + chal + b'\x00' * 8 +
            struct.pack('<HHI', len(av), len(av), 48 + len(name)) + name + av)
def proven(t3, chal):
    if t3[:12] != b'NTLMSSP\x00\x03\x00\x00\x00': return False
    def field(o):
        l, _, off = struct.unpack('<HHI', t3[o:o + 8]); return t3[off:off + l]
    nt, dom, usr = field(20), field(28), field(36)
    if len(nt) <= 24 or usr.decode('utf-16-le').lower() != user.lower(): return False
    owf = hmac.new(MD4.new(u(password)).digest(),
                   (usr.decode('utf-16-le').upper() + dom.decode('utf-16-le')).encode('utf-16-le'), 'md5').digest()
    return hmac.compare_digest(hmac.new(owf, chal + nt[16:], 'md5').digest(), nt[:16])
ls = socket.socket(); ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
ls.bind(('127.0.0.1', port)); ls.listen(4)
rec = open(d + '/received', 'ab', buffering=0)
def serve(c):
    f = c.makefile('rb')
    def line():
        l = f.readline()
        if not l: raise EOFError()
        rec.write(l)
        return l
    chal = os.urandom(8)
    if mode.startswith('http'):
        scheme = b'Negotiate' if mode == 'http-negotiate' else b'NTLM'
        def reply(code, extra=b'', body=b''):
            c.sendall(b'HTTP/1.1 ' + code + b'\r\n' + extra + b'Content-Length: ' + str(len(body)).encode() +
                      b'\r\n\r\n' + body)
        while True:
            line()
            auth = b''
            while True:
                h = line()
                if h in (b'\r\n', b'\n'): break
                if h.lower().startswith(b'authorization:'): auth = h.split(b':', 1)[1].strip()
            challenge = b'WWW-Authenticate: ' + scheme + b'\r\n'
            if not auth.startswith(scheme + b' '):
                reply(b'401 Unauthorized', challenge); continue
            token = base64.b64decode(auth.split(b' ', 1)[1])
            if token[8:12] == struct.pack('<I', 1):
                reply(b'401 Unauthorized', b'WWW-Authenticate: ' + scheme + b' ' + base64.b64encode(type2(chal)) +
                      b'\r\n')
            elif proven(token, chal):
                reply(b'200 OK', b'', b'welcome')
            else:
                reply(b'401 Unauthorized', challenge)
    if mode.startswith('imap'):
        c.sendall(b'* OK [CAPABILITY IMAP4rev1 AUTH=NTLM] ready\r\n')
        while True:
            words = line().split()
            tag = words[0]
            if len(words) > 2 and words[1].upper() == b'AUTHENTICATE' and words[2].upper() == b'NTLM':
                c.sendall(b'+ \r\n')
                line()
                c.sendall(b'+ ' + base64.b64encode(type2(chal)) + b'\r\n')
                ok = proven(base64.b64decode(line().strip()), chal)
                if mode == 'imap-forge': c.sendall(b'* OK forged success\r\n')
                c.sendall(tag + (b' OK logged in\r\n' if ok and mode != 'imap-forge' else
                                 b' NO [AUTHENTICATIONFAILED] refused\r\n'))
            elif len(words) > 1 and words[1].upper() == b'LOGOUT':
                c.sendall(b'* BYE\r\n' + tag + b' OK bye\r\n'); return
            else:
                c.sendall(tag + b' OK done\r\n')
    c.sendall(b'220 ntlm.test ESMTP\r\n')
    while True:
        l = line().strip()
        verb = l.split(b' ')[0].upper()
        if verb in (b'EHLO', b'HELO'):
            c.sendall(b'250-ntlm.test\r\n250-AUTH NTLM MSN\r\n250 8BITMIME\r\n')
        elif l.upper() == b'AUTH NTLM':
            c.sendall(b'334 \r\n')
            line()
            c.sendall(b'334 ' + base64.b64encode(type2(chal)) + b'\r\n')
            ok = proven(base64.b64decode(line().strip()), chal)
            c.sendall(b'235 2.7.0 accepted\r\n' if ok else b'535 5.7.8 refused\r\n')
        elif verb == b'AUTH':
            c.sendall(b'504 5.5.4 not here\r\n')
        elif verb == b'QUIT':
            c.sendall(b'221 bye\r\n'); return
        else:
            c.sendall(b'250 ok\r\n')
while True:
    c, _ = ls.accept()
    c.settimeout(60)
    try:
        serve(c)
    except (EOFError, OSError, ValueError):
        pass
    c.close()
)PY");
        m_peer.reset(new tlstest::Peer("/usr/bin/python3 " + m_dir.file("server.py") + " PORT " + mode + " '" + user +
                                       "' '" + password + "' " + m_dir.path()));
    }
    int port() const { return m_peer->port(); }
    std::string received() const { return m_dir.read("received"); }

private:
    TempDir m_dir;
    std::unique_ptr<tlstest::Peer> m_peer;
};

}  // namespace ntlmtest

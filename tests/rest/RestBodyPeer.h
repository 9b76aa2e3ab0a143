// A python3 server on loopback that reads REST request bodies (by length
// or chunks), undoes gzip and deflate, parses form and multipart bodies
// (urllib.parse, the email package) and answers with what it found; at
// "/raw" it answers with the body itself, its boundary made one word.
// Scripted paths: "/second-closes" drops a connection's second request
// after its head, "/broken-answer" breaks off its answer, "/count-P" says
// how often P was asked for, "/refuse" answers "Expect: 100-continue" with
// 417 and "/silent" ignores it. Also a client wrapper for the tests.
#pragma once

#include <memory>
#include <string>

#include "../net/NetPeer.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "files/ClsStream.h"
#include "rest/ClsRest.h"
#include "util/ClsBinData.h"

namespace restbody {

const char* const kServer = R"PY(
import email.parser, email.policy, gzip, os, re, socket, sys, threading, urllib.parse, zlib
out = sys.argv[1]
counts = {}

def recv_until(c, buf, marker):
    while marker not in buf:
        d = c.recv(65536)
        if not d:
            raise EOFError
        buf += d
    return buf.split(marker, 1)

def recv_n(c, buf, n):
    while len(buf) < n:
        d = c.recv(65536)
        if not d:
            raise EOFError
        buf += d
    return buf[:n], buf[n:]

def read_body(c, buf, fields):
    if fields.get('transfer-encoding', '').lower() == 'chunked':
        body, sizes = b'', []
        while True:
            line, buf = recv_until(c, buf, b'\r\n')
            n = int(line.split(b';')[0], 16)
            sizes.append(n)
            if n == 0:
                _, buf = recv_until(c, buf, b'\r\n')
                return body, buf, 'chunks=' + ','.join(map(str, sizes))
            data, buf = recv_n(c, buf, n + 2)
            body += data[:n]
    n = int(fields.get('content-length', '0'))
    body, buf = recv_n(c, buf, n)
    return body, buf, 'cl=%d' % n

def describe_part(p, depth):
    text = '  ' * depth + 'part type=%s' % p.get_content_type()
    if p.get_param('name', header='content-disposition'):
        text += ' name=' + p.get_param('name', header='content-disposition')
    if p.is_multipart():
        return text + '\n' + ''.join(describe_part(s, depth + 1) for s in p.iter_parts())
    data = p.get_payload(decode=True)
    if p.get('content-encoding', '').lower() == 'gzip':
        data = gzip.decompress(data)
    if p.get('content-encoding', '').lower() == 'deflate':
        data = zlib.decompress(data)
    return text + ' body=' + data.decode('latin-1') + '\n'

def describe(method, fields, body, framing):
    ce = fields.get('content-encoding', '').lower()
    if ce == 'gzip':
        body = gzip.decompress(body)
    elif ce == 'deflate':
        body = zlib.decompress(body)
    text = '%s %s\n' % (method, framing)
    ct = fields.get('content-type', '')
    if ct.startswith('application/x-www-form-urlencoded'):
        return text + 'form=' + repr(urllib.parse.parse_qsl(body.decode('latin-1'), keep_blank_values=True))
    if ct.startswith('multipart'):
        msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b'Content-Type: ' + ct.encode() + b'\r\n\r\n' + body)
        return text + ''.join(describe_part(p, 0) for p in msg.iter_parts())
    return text + 'body=' + body.decode('latin-1')

def answer(c, status, body):
    c.sendall(b'HTTP/1.1 %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %d\r\n\r\n'
              % (status, len(body)) + body)

def serve(c):
    buf, served = b'', 0
    try:
        while True:
            head, buf = recv_until(c, buf, b'\r\n\r\n')
            lines = head.decode('latin-1').split('\r\n')
            method, target = lines[0].split(' ')[:2]
            path = target.split('?')[0]
            fields = {}
            for l in lines[1:]:
                k, v = l.split(':', 1)
                fields[k.strip().lower()] = v.strip()
            counts[path] = counts.get(path, 0) + 1
            served += 1
            if path.startswith('/count-'):
                answer(c, b'200 OK', str(counts.get('/' + path[7:], 0)).encode())
                continue
            if path == '/second-closes' and served == 2:
                c.close()
                return
            if path == '/broken-answer':
                read_body(c, buf, fields)
                c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial')
                c.close()
                return
            expect = fields.get('expect', '').lower() == '100-continue'
            if path == '/refuse' and expect:
                answer(c, b'417 Expectation Failed', b'no continue here')
                c.close()
                return
            if expect and path != '/silent':
                c.sendall(b'HTTP/1.1 100 Continue\r\n\r\n')
            body, buf, framing = read_body(c, buf, fields)
            if path == '/raw':
                # The body as sent, its boundary replaced by one word.
                m = re.search(r'boundary="?([^";]+)', fields.get('content-type', ''))
                if m:
                    body = body.replace(m.group(1).encode(), b'BOUNDARY')
                answer(c, b'200 OK', body)
                continue
            answer(c, b'200 OK', describe(method, fields, body, framing).encode('utf-8'))
    except (EOFError, ConnectionError):
        c.close()

s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0))
s.listen(16)
with open(out + '.tmp', 'w') as f:
    f.write(str(s.getsockname()[1]))
os.rename(out + '.tmp', out)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

class BodyServer {
public:
    BodyServer() {
        m_dir.write("server.py", kServer);
        m_process.reset(
            new BackgroundProcess("exec /usr/bin/python3 " + m_dir.file("server.py") + " " + m_dir.file("port")));
        const std::string port = waitForFile(m_dir, "port", 20000);
        m_port = port.empty() ? 0 : std::stoi(port);
    }
    int port() const { return m_port; }

private:
    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_process;
    int m_port = 0;
};

struct X : XString {
    explicit X(const std::string& s) { setFromUtf8(s.c_str()); }
};

struct Rest {
    ClsRest* rest = ClsRest::createNewCls();
    Rest() { rest->put_IdleTimeoutMs(10000); }
    ~Rest() { rest->decRefCount(); }
    bool connect(int port) {
        X host("127.0.0.1");
        return rest->Connect(host, port, false, true, nullptr);
    }
    void header(const char* name, const char* value) {
        X n(name);
        X v(value);
        rest->AddHeader(n, v);
    }
    void select(const char* selector) {
        X s(selector);
        rest->put_PartSelector(s);
    }
    void text(const char* value) {
        X v(value);
        rest->SetMultipartBodyString(v);
    }
    std::string errors() {
        XString e;
        rest->get_LastErrorText(e);
        return e.getUtf8();
    }
    std::string multipart(const char* path) {
        X verb("POST");
        X p(path);
        XString out;
        if (!rest->FullRequestMultipart(verb, p, out, nullptr)) return "(failed) " + errors();
        return out.getUtf8();
    }
    std::string stream(const char* path, ClsStream& s) {
        X verb("PUT");
        X p(path);
        XString out;
        if (!rest->FullRequestStream(verb, p, s, out, nullptr)) return "(failed) " + errors();
        return out.getUtf8();
    }
    std::string string(const char* verb, const char* path, const char* body) {
        X v(verb);
        X p(path);
        X b(body);
        XString out;
        if (!rest->FullRequestString(v, p, b, out, nullptr)) return "(failed) " + errors();
        return out.getUtf8();
    }
    std::string debugCapture() {
        ClsBinData* bd = ClsBinData::createNewCls();
        rest->GetLastDebugRequest(*bd);
        std::string s(reinterpret_cast<const char*>(bd->m_data.getData2()), bd->m_data.getSize());
        bd->decRefCount();
        return s;
    }
};

inline ClsStream* fileStream(TempDir& dir, const std::string& name, const std::string& content) {
    dir.write(name, content);
    ClsStream* s = ClsStream::createNewCls();
    X path(dir.file(name));
    s->put_SourceFile(path);
    return s;
}

}  // namespace restbody

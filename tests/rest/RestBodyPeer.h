// A python3 server on loopback that reads REST request bodies (by length
// or chunks), undoes gzip and deflate, parses form bodies (urllib.parse)
// and multipart bodies (the email package, python3-multipart and
// werkzeug, each on its own) and answers with what it found; at "/raw" it
// answers with the body itself, its boundary made one word. Scripted
// paths: "/second-closes" drops a connection's second request after its
// head, "/broken-answer" breaks off its answer, "/count-P" says how often
// P was asked for, "/served" how many requests its connection carried,
// "/refuse" answers "Expect: 100-continue" with 417 and "/silent" ignores
// it. Also a client wrapper for the tests.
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

// Answers each connection on a thread of its own. buf carries bytes read past one request over to
// the next, so requests that arrive together still split correctly. served belongs to one
// connection, while counts is shared by the whole process and goes up before a path's script runs,
// so a dropped request is counted too. A body sent as chunks of 3 and 2 bytes is reported as
// "chunks=3,2,0", the same body with a length as "cl=5". The port goes to a temporary file that is
// then renamed, so a reader never finds half a number.
const char* const kServer = R"PY(
import email.parser, email.policy, gzip, io, os, re, socket, sys, threading, urllib.parse, zlib
import multipart, werkzeug.wrappers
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

def undo_content_encoding(data, coding):
    coding = (coding or '').lower()
    if coding == 'gzip':
        return gzip.decompress(data)
    if coding == 'deflate':
        return zlib.decompress(data)
    return data

# One line per form field: parser, name, file name, content type and the
# bytes in hex, "-" for what the parser does not give.
def field_line(parser, name, filename, ctype, data):
    text = lambda v: '-' if v is None else (v.decode('latin-1') if isinstance(v, bytes) else v)
    return '\t'.join([parser, text(name), text(filename), text(ctype), data.hex()]) + '\n'

def email_fields(parts, prefix):
    lines = ''
    for i, p in enumerate(parts, 1):
        name = p.get_param('name', header='content-disposition') or '%s.%d' % (prefix, i)
        if p.is_multipart():
            lines += field_line('email', name, p.get_filename(), p.get_content_type(), b'')
            lines += email_fields(p.iter_parts(), name)
            continue
        data = undo_content_encoding(p.get_payload(decode=True), p.get('content-encoding'))
        lines += field_line('email', name, p.get_filename(), p.get_content_type(), data)
    return lines

def multipart_fields(ct, body):
    got = []
    def on_field(f):
        got.append(field_line('multipart', f.field_name, None, None, f.value or b''))
    def on_file(f):
        f.file_object.seek(0)
        got.append(field_line('multipart', f.field_name, f.file_name, None, f.file_object.read()))
    multipart.parse_form({'Content-Type': ct, 'Content-Length': str(len(body))}, io.BytesIO(body),
                         on_field, on_file)
    return ''.join(got)

class LosslessRequest(werkzeug.wrappers.Request):
    # Fields come back as text; latin-1 turns them into their bytes again.
    charset = 'latin-1'
    encoding_errors = 'strict'

def werkzeug_fields(ct, body):
    r = LosslessRequest({'REQUEST_METHOD': 'POST', 'CONTENT_TYPE': ct, 'CONTENT_LENGTH': str(len(body)),
                         'wsgi.input': io.BytesIO(body), 'wsgi.url_scheme': 'http',
                         'SERVER_NAME': '127.0.0.1', 'SERVER_PORT': '80', 'PATH_INFO': '/'})
    lines = ''.join(field_line('werkzeug', k, None, None, v.encode('latin-1')) for k, v in r.form.items(multi=True))
    return lines + ''.join(field_line('werkzeug', k, f.filename, f.content_type, f.read())
                           for k, f in r.files.items(multi=True))

def multipart_account(ct, body):
    m = re.search(r'boundary="?([^";]+)', ct)
    b = m.group(1).encode() if m else b''
    # The body is exactly the parts: the first delimiter opens it and the
    # closing one ends it.
    text = 'framed=%s\n' % (body.startswith(b'--' + b + b'\r\n') and body.endswith(b'\r\n--' + b + b'--\r\n'))
    msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b'Content-Type: ' + ct.encode() + b'\r\n\r\n' + body)
    text += email_fields(msg.iter_parts(), '')
    for name, parse in (('multipart', multipart_fields), ('werkzeug', werkzeug_fields)):
        try:
            text += parse(ct, body)
        except Exception as e:
            text += '%s\tfailed: %r\n' % (name, e)
    return text

def describe(method, fields, body, framing):
    body = undo_content_encoding(body, fields.get('content-encoding'))
    text = '%s %s\n' % (method, framing)
    ct = fields.get('content-type', '')
    if ct.startswith('application/x-www-form-urlencoded'):
        return text + 'form=' + repr(urllib.parse.parse_qsl(body.decode('latin-1'), keep_blank_values=True))
    if ct.startswith('multipart'):
        return text + multipart_account(ct, body)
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
            if path == '/served':
                answer(c, b'200 OK', str(served).encode())
                continue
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
    except Exception:
        # A request it cannot read (a body longer than its length, say)
        # ends the connection.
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

// Keeps the script's directory, the python process and its port together for the life of a test.
// The constructor returns once the port file has appeared or the wait has run out, so a test can
// connect straight away.
class BodyServer {
public:
    BodyServer() {
        m_dir.write("server.py", kServer);
        // exec puts python in the shell's place, so the process held here is the server itself and
        // not a shell with the server as its child.
        m_process.reset(
            new BackgroundProcess("exec /usr/bin/python3 " + m_dir.file("server.py") + " " + m_dir.file("port")));
        // The server binds port 0 and lets the system choose, so the file is how the number gets
        // here. It is written after listen(), which means a connection made from now on is queued
        // even if accept() has not run yet.
        const std::string port = waitForFile(m_dir, "port", 20000);
        // An empty text means that no port came in time. std::stoi would throw on it, so the port
        // stays 0.
        m_port = port.empty() ? 0 : std::stoi(port);
    }
    // 0 tells a test that the server did not start.
    int port() const { return m_port; }

private:
    // Declared before m_process, so it is destroyed after it: the process object goes first, then
    // the directory with its script and port file.
    TempDir m_dir;
    std::unique_ptr<BackgroundProcess> m_process;
    int m_port = 0;
};

// An XString built from UTF-8 in one step, giving the component's methods a named object to take.
// The text passes through c_str(), so it ends at the first zero byte: "a", zero, "b" becomes "a".
struct X : XString {
    explicit X(const std::string& s) { setFromUtf8(s.c_str()); }
};

// Holds the one reference that createNewCls() gives and returns it in the destructor. Hand it on
// by reference: a copy would share the pointer, and both destructors would give the same reference
// back. The request methods return text in either case, the server's answer or "(failed) " with
// the error log, so a comparison that fails in a test shows the reason by itself.
struct Rest {
    ClsRest* rest = ClsRest::createNewCls();
    // Sets a limit of 10000 ms on idle waits, which matters with a server that has paths where it
    // deliberately answers late, partly or not at all.
    Rest() { rest->put_IdleTimeoutMs(10000); }
    ~Rest() { rest->decRefCount(); }
    // Goes to the loopback address, where BodyServer listens; port is what BodyServer::port()
    // gave. On false, errors() has the reason.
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
    // Reads the log of the component's last call, so take it before making another call on the
    // same object.
    std::string errors() {
        XString e;
        rest->get_LastErrorText(e);
        return e.getUtf8();
    }
    // Has no body argument: the parts are what earlier calls on this object, such as header(),
    // select() and text(), have set up. The answer lists the fields as three separate parsers saw
    // them, unless the path is one of the scripted ones.
    std::string multipart(const char* path) {
        X verb("POST");
        X p(path);
        XString out;
        if (!rest->FullRequestMultipart(verb, p, nullptr, out)) return "(failed) " + errors();
        return out.getUtf8();
    }
    // Sends what s delivers as the body of a PUT. The stream's reference stays with the caller,
    // who releases it afterwards.
    std::string stream(const char* path, ClsStream& s) {
        X verb("PUT");
        X p(path);
        XString out;
        if (!rest->FullRequestStream(verb, p, s, nullptr, out)) return "(failed) " + errors();
        return out.getUtf8();
    }
    // The body is a C string and so cannot hold a zero byte; use stream() for binary data. Inside
    // this struct the plain name string means this method, so the type has to be written
    // std::string.
    std::string string(const char* verb, const char* path, const char* body) {
        X v(verb);
        X p(path);
        X b(body);
        XString out;
        if (!rest->FullRequestString(v, p, b, nullptr, out)) return "(failed) " + errors();
        return out.getUtf8();
    }
    // Returns the bytes the component recorded for its last request, for tests that look at what
    // was sent and not at how the server understood it.
    std::string debugCapture() {
        ClsBinData* bd = ClsBinData::createNewCls();
        rest->GetLastDebugRequest(*bd);
        // Built from pointer and size, so zero bytes in a binary body do not end the text. The
        // copy has to be made before the release below, because the bytes belong to bd.
        std::string s(reinterpret_cast<const char*>(bd->m_data.getData2()), bd->m_data.getSize());
        bd->decRefCount();
        return s;
    }
};

// Makes a stream that reads content from a file in dir. The caller owns the returned reference and
// must call decRefCount() on it. The stream is given a path and not the text, so dir has to live
// until the stream has been read.
inline ClsStream* fileStream(TempDir& dir, const std::string& name, const std::string& content) {
    dir.write(name, content);
    ClsStream* s = ClsStream::createNewCls();
    X path(dir.file(name));
    s->put_SourceFile(path);
    return s;
}

}  // namespace restbody

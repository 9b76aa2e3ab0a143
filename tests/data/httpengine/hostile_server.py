# A python3 HTTP/1.1 server that answers each request by its path, many of
# them badly on purpose. It writes its port to argv[1] and appends one line
# per request ("conn method path auth=... bodylen") to argv[2].
import os, socket, sys, threading, time

port_file, log_file = sys.argv[1], sys.argv[2]
other_host = 'localhost'
lock = threading.Lock()
conn_ids = [0]


def note(line):
    with lock:
        with open(log_file, 'a') as f:
            f.write(line + '\n')


def read_head(c, buf):
    while b'\r\n\r\n' not in buf:
        d = c.recv(65536)
        if not d:
            return None, buf
        buf += d
    head, rest = buf.split(b'\r\n\r\n', 1)
    return head.decode('latin-1'), rest


def read_body(c, rest, n):
    while len(rest) < n:
        d = c.recv(65536)
        if not d:
            break
        rest += d
    return rest[:n], rest[n:]


def serve(c, cid):
    buf = b''
    port = c.getsockname()[1]
    while True:
        head, buf = read_head(c, buf)
        if head is None:
            return
        lines = head.split('\r\n')
        method, path, _ = lines[0].split(' ', 2)
        fields = {}
        for l in lines[1:]:
            k, v = l.split(':', 1)
            fields[k.strip().lower()] = v.strip()
        auth = fields.get('authorization', '-')
        n = int(fields.get('content-length', '0'))
        expect = fields.get('expect', '').lower() == '100-continue'
        if path == '/upload413':
            note('%d %s %s auth=%s early' % (cid, method, path, auth))
            c.sendall(b'HTTP/1.1 413 Payload Too Large\r\nContent-Length: 8\r\nConnection: close\r\n\r\ntoo big!')
            time.sleep(1.0)
            c.close()
            return
        if path == '/expect417' and expect:
            note('%d %s %s auth=%s expect' % (cid, method, path, auth))
            c.sendall(b'HTTP/1.1 417 Expectation Failed\r\nContent-Length: 4\r\n\r\nnope')
            continue
        if expect:
            c.sendall(b'HTTP/1.1 100 Continue\r\n\r\n')
        body, buf = read_body(c, buf, n)
        note('%d %s %s auth=%s %d' % (cid, method, path, auth, len(body)))
        if path == '/lfsplit':
            c.sendall(b'HTTP/1.1 200 OK\nContent-Length: 5\nX-A: 1\n')
            time.sleep(0.3)
            c.sendall(b'\nhello')
        elif path == '/trailer':
            c.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n'
                      b'5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nX-Checksum: 1\r\nX-More: 2\r\n\r\n')
        elif path == '/noclen-close':
            c.sendall(b'HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n\r\nmissing until close')
            c.close()
            return
        elif path == '/noclen-silent':
            c.sendall(b'HTTP/1.1 200 OK\r\n\r\npartial')
            time.sleep(30)
            return
        elif path == '/304len':
            c.sendall(b'HTTP/1.1 304 Not Modified\r\nContent-Length: 50\r\nETag: "x"\r\n\r\n')
        elif path == '/204len':
            c.sendall(b'HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n')
        elif path == '/lenchunked':
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n'
                      b'4\r\nwins\r\n0\r\n\r\n')
        elif path == '/endless-header':
            c.sendall(b'HTTP/1.1 200 OK\r\nX-Long: ')
            try:
                for _ in range(200):
                    c.sendall(b'a' * 1024)
            except OSError:
                pass
            time.sleep(5)
            return
        elif path == '/endless-chunkline':
            c.sendall(b'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n')
            try:
                c.sendall(b'0' * 40000)
            except OSError:
                pass
            time.sleep(5)
            return
        elif path == '/truncated':
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b')
            time.sleep(30)
            return
        elif path == '/idle':
            # Answers, then drops the kept-alive connection when the next
            # request comes, as a server whose idle limit just passed.
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nidle')
            read_head(c, buf)
            note('%d dropped' % cid)
            c.close()
            return
        elif path == '/redir-other':
            loc = 'http://%s:%d/needauth' % (other_host, port)
            c.sendall(('HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n\r\n' % loc).encode())
        elif path == '/redir-same':
            c.sendall(b'HTTP/1.1 302 Found\r\nLocation: /needauth\r\nContent-Length: 0\r\n\r\n')
        elif path == '/needauth':
            if auth.startswith('Basic '):
                c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nwelcom')
            else:
                c.sendall(b'HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm="r"\r\n'
                          b'WWW-Authenticate: Digest realm="r", nonce="abc", qop="auth"\r\nContent-Length: 0\r\n\r\n')
        elif path == '/see-other':
            c.sendall(b'HTTP/1.1 303 See Other\r\nLocation: /landing\r\nContent-Length: 0\r\n\r\n')
        elif path == '/loop':
            c.sendall(b'HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n')
        elif path == '/landing':
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nlanded!')
        elif path.startswith('/range'):
            full = bytes((i * 7) % 251 for i in range(3000))
            rng = fields.get('range', '')
            start = int(rng[6:].split('-')[0]) if rng.startswith('bytes=') else 0
            if path == '/range200' or not rng:
                c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n' + full)
            elif path == '/range206':
                part = full[start:]
                c.sendall(('HTTP/1.1 206 Partial Content\r\nContent-Range: bytes %d-2999/3000\r\n'
                           'Content-Length: %d\r\n\r\n' % (start, len(part))).encode() + part)
            else:
                part = full[10:]
                c.sendall(('HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 10-2999/3000\r\n'
                           'Content-Length: %d\r\n\r\n' % len(part)).encode() + part)
        elif path == '/gzipfile':
            import gzip
            data = gzip.compress(b'a gzip file, not a coding')
            c.sendall(('HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nContent-Length: %d\r\n\r\n'
                       % len(data)).encode() + data)
        else:
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok')


s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0))
s.listen(16)
with open(port_file + '.tmp', 'w') as f:
    f.write(str(s.getsockname()[1]))
os.rename(port_file + '.tmp', port_file)
while True:
    c, _ = s.accept()
    conn_ids[0] += 1
    threading.Thread(target=serve, args=(c, conn_ids[0]), daemon=True).start()

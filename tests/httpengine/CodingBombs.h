// Decompression bombs for the HTTP and REST tests: gzip files of zero bytes
// made by python3 (for nginx's gzip_static), a python3 server on loopback
// that answers GET /gzip/N and GET /deflate/N with N zero bytes in that
// content coding (python3's own gzip and zlib), by Content-Length, or in
// chunks under /chunked/...; and the high-water mark of this process's
// resident memory, to show what decoding one cost.
#pragma once

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cstdint>
#include <memory>
#include <string>

#include "../support/ToolRunner.h"
#include "../tls/TlsPeers.h"

namespace codingbombs {

const char* const kServer = R"PY(
import socket, sys, threading, zlib
cache = {}
def body(coding, n):
    if (coding, n) not in cache:
        c = zlib.compressobj(9, zlib.DEFLATED, 31 if coding == 'gzip' else 15)
        parts, left = [], n
        while left:
            k = min(left, 1 << 20)
            parts.append(c.compress(bytes(k)))
            left -= k
        cache[(coding, n)] = b''.join(parts) + c.flush()
    return cache[(coding, n)]
def serve(c):
    with c:
        head = b''
        while b'\r\n\r\n' not in head:
            d = c.recv(65536)
            if not d:
                return
            head += d
        path = head.split(b' ')[1].decode().strip('/').split('/')
        chunked = path[0] == 'chunked'
        if chunked:
            path = path[1:]
        data = body(path[0], int(path[1]))
        frame = b'Transfer-Encoding: chunked' if chunked else b'Content-Length: %d' % len(data)
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: ' + path[0].encode() +
                  b'\r\n' + frame + b'\r\nConnection: close\r\n\r\n')
        if chunked:
            for i in range(0, len(data), 16384):
                piece = data[i:i + 16384]
                c.sendall(b'%x\r\n' % len(piece) + piece + b'\r\n')
            c.sendall(b'0\r\n\r\n')
        else:
            c.sendall(data)
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', int(sys.argv[1])))
s.listen(16)
while True:
    threading.Thread(target=serve, args=(s.accept()[0],), daemon=True).start()
)PY";

// n zero bytes gzipped by python3 into path.
inline void writeGzipBomb(const std::string& path, size_t n) {
    runPython("import zlib\nc = zlib.compressobj(9, zlib.DEFLATED, 31)\nf = open('" + path +
              "', 'wb')\nfor _ in range(" + std::to_string(n >> 20) +
              "): f.write(c.compress(bytes(1 << 20)))\nf.write(c.flush())\n");
}

class BombServer {
public:
    BombServer() {
        m_dir.write("bombs.py", kServer);
        m_peer.reset(new tlstest::Peer("/usr/bin/python3 " + m_dir.file("bombs.py") + " PORT"));
    }
    int port() const { return m_peer->port(); }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }

private:
    TempDir m_dir;
    std::unique_ptr<tlstest::Peer> m_peer;
};

// The most resident memory this process has held so far, in bytes; 0 where
// the system does not say (the Windows build), which no bound fails.
inline uint64_t peakResidentBytes() {
#ifdef _WIN32
    return 0;
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
#endif
}

}  // namespace codingbombs

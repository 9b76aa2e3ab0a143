// A python3 recorder on loopback for the HTTP tests: it keeps the bytes of
// every request it receives and answers each with an empty 200.
#pragma once

#include <string>

#include "../net/NetPeer.h"
#include "../support/ToolRunner.h"

// Records the bytes of each connection into req-N.bin (once the header and
// the Content-Length body are in) and answers with an empty 200.
inline const char* const kRecorder = R"PY(
import os, socket, sys
out = sys.argv[1]
s = socket.socket()
s.bind(('127.0.0.1', 0)); s.listen(8)
open(out + '/port.tmp', 'w').write(str(s.getsockname()[1])); os.rename(out + '/port.tmp', out + '/port')
n = 0
while True:
    c, _ = s.accept()
    c.settimeout(20)
    data = b''
    try:
        while b'\r\n\r\n' not in data:
            more = c.recv(65536)
            if not more: break
            data += more
        head, _, body = data.partition(b'\r\n\r\n')
        length = 0
        for line in head.split(b'\r\n')[1:]:
            k, _, v = line.partition(b':')
            if k.strip().lower() == b'content-length': length = int(v)
        while len(body) < length:
            more = c.recv(65536)
            if not more: break
            body += more
        n += 1
        open(out + '/req-%d.tmp' % n, 'wb').write(head + b'\r\n\r\n' + body)
        os.rename(out + '/req-%d.tmp' % n, out + '/req-%d.bin' % n)
        c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n')
    except Exception:
        pass
    c.close()
)PY";

class Recorder {
public:
    Recorder()
        : m_process(m_dir.write("rec.py", kRecorder)
                        ? "exec /usr/bin/python3 " + m_dir.file("rec.py") + " " + m_dir.path()
                        : "true") {
        const std::string p = waitForFile(m_dir, "port", 20000);
        m_port = p.empty() ? 0 : std::stoi(p);
    }
    int port() const { return m_port; }
    const TempDir& dir() const { return m_dir; }
    // The bytes of the next connection.
    std::string next() { return waitForFile(m_dir, "req-" + std::to_string(++m_count) + ".bin", 20000); }

private:
    TempDir m_dir;
    BackgroundProcess m_process;
    int m_port = 0;
    int m_count = 0;
};

# A time-stamp authority on 127.0.0.1 for the CMS tests: answers each POST
# with `openssl ts -reply` under the given configuration. Prints its port,
# serves the given number of requests (or gives up after 30 seconds) and
# exits. With a third argument "user:password", requests without those
# Basic credentials get 401.
import base64
import http.server
import os
import subprocess
import sys
import tempfile

config, count = sys.argv[1], int(sys.argv[2])
login = sys.argv[3] if len(sys.argv) > 3 else None


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        if login is not None:
            auth = self.headers.get('Authorization', '')
            if not auth.startswith('Basic ') or base64.b64decode(auth[6:]).decode() != login:
                self.send_response(401)
                self.send_header('Content-Length', '0')
                self.send_header('Connection', 'close')
                self.end_headers()
                return
        with tempfile.TemporaryDirectory() as d:
            open(d + '/q', 'wb').write(body)
            # Replies rewrite the serial file: take turns with other tests.
            r = subprocess.run(['flock', os.path.dirname(config) + '/tsaserial.lock', 'openssl', 'ts', '-reply', '-config', config, '-queryfile', d + '/q',
                                '-out', d + '/r'], capture_output=True)
            reply = open(d + '/r', 'rb').read() if r.returncode == 0 else b''
        ok = self.headers.get('Content-Type') == 'application/timestamp-query' and reply
        self.send_response(200 if ok else 400)
        self.send_header('Content-Type', 'application/timestamp-reply')
        self.send_header('Content-Length', str(len(reply)))
        self.send_header('Connection', 'close')
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
server.timeout = 30
print(server.server_address[1], flush=True)
for _ in range(count):
    server.handle_request()

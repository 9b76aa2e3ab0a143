# The examples' web server on 127.0.0.1: files of the current directory with
# byte ranges (for resumed downloads), and POSTed JSON answered with the
# object it received and "received": true. Each request is logged with the
# client's address. usage: python3 web_server.py PORT
import http.server, json, os, sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        path = os.path.basename(self.path.split("?")[0])
        try:
            data = open(path, "rb").read()
        except OSError:
            return self.reply(404, b"no such file\n", "text/plain")
        start = 0
        ranged = self.headers.get("Range", "")
        if ranged.startswith("bytes=") and ranged.endswith("-"):
            start = int(ranged[6:-1])
        if start:
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        else:
            self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream" if path.endswith(".bin") else "text/plain")
        self.send_header("Content-Length", str(len(data) - start))
        self.end_headers()
        self.wfile.write(data[start:])

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.headers.get("Content-Type", "").split(";")[0] != "application/json":
            return self.reply(415, b"JSON only\n", "text/plain")
        answer = json.loads(body)
        answer["received"] = True
        self.reply(201, json.dumps(answer, separators=(",", ":")).encode(), "application/json")

    def reply(self, status, body, kind):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        sys.stderr.write("%s %s %s\n" % (self.client_address[0], self.headers.get("Range", "-"), format % args))
        sys.stderr.flush()


http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()

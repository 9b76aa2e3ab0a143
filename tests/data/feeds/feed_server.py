#!/usr/bin/python3
"""A python3 http.server on 127.0.0.1:PORT (argv[1]) that serves the files of
a directory (argv[2]), each with a gzip-encoded body when its path ends in
".gz" (the name without ".gz" is read), else as it is."""
import gzip
import http.server
import os
import sys

ROOT = sys.argv[2]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        name = os.path.basename(self.path)
        zipped = name.endswith(".gz")
        path = os.path.join(ROOT, name[:-3] if zipped else name)
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        if zipped:
            body = gzip.compress(body)
        self.send_response(200)
        self.send_header("Content-Type", "application/xml")
        if zipped:
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()

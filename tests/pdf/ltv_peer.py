#!/usr/bin/python3
"""Misbehaving HTTP peers for the long-term validation tests.

usage: ltv_peer.py MODE PORT [FILE]
  replay     answers every POST with the bytes of FILE
  truncated  answers every POST with the first half of FILE
  error      answers every POST with status 500
  huge       answers every POST with a 10 MB body
  stall      answers a GET with headers and two bytes, then nothing
"""
import http.server
import socketserver
import sys
import threading

MODE, PORT = sys.argv[1], int(sys.argv[2])
FILE = sys.argv[3] if len(sys.argv) > 3 else None
STOP = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self, code, body):
        self.send_response(code)
        self.send_header("Content-Type", "application/ocsp-response")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if MODE in ("replay", "truncated"):
            with open(FILE, "rb") as f:
                data = f.read()
            self.answer(200, data if MODE == "replay" else data[: len(data) // 2])
        elif MODE == "error":
            self.answer(500, b"broken")
        elif MODE == "huge":
            self.answer(200, b"\x30\x84\x00\xa0\x00\x00" + b"\x00" * (10 << 20))

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", "100000")
        self.end_headers()
        self.wfile.write(b"\x30\x82")
        self.wfile.flush()
        STOP.wait()

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


Server(("127.0.0.1", PORT), Handler).serve_forever()

#!/usr/bin/python3
"""An HTTP/1.1 server for the upload tests, with hand-made answers; run as
a CGI program (REQUEST_METHOD set) it answers as /echo does.

usage: upload_peer.py PORT DIR

Every request's body is saved as DIR/last.bin. Paths:
  /echo       100 Continue when asked; the multipart body parsed with
              email.parser, answered as JSON: [{name, filename, type, sha256,
              size}, ...]
  /nocontinue never answers Expect, then as /echo
  /417        a final 417 at once, body unread
  /two100     two interim 100 blocks, then 200 "done"
  /gzip       the reply body gzip-compressed, no Content-Encoding
  /chunked    a chunked reply
  /201        201 Created with a body
  /big        the single file part streamed: JSON {sha256, size}
"""
import email.parser
import email.policy
import gzip
import hashlib
import json
import os
import socketserver
import sys


def read_head(f):
    lines = []
    while True:
        line = f.readline(65536)
        if not line:
            return None, {}
        if line in (b"\r\n", b"\n"):
            break
        lines.append(line.decode("latin-1").rstrip("\r\n"))
    fields = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        fields[name.strip().lower()] = value.strip()
    return lines[0], fields


def parts_of(content_type, body):
    msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    out = []
    for part in msg.iter_parts():
        data = part.get_payload(decode=True) or b""
        out.append({"name": part.get_param("name", header="content-disposition"),
                    "filename": part.get_filename(),
                    "type": part.get("content-type"),
                    "sha256": hashlib.sha256(data).hexdigest(),
                    "size": len(data)})
    return out


class Handler(socketserver.StreamRequestHandler):
    def reply(self, status, body, extra=b""):
        self.wfile.write(b"HTTP/1.1 %s\r\nContent-Length: %d\r\n%s\r\n" % (status, len(body), extra) + body)
        self.wfile.flush()

    def big(self, fields):
        boundary = fields["content-type"].split("boundary=", 1)[1].encode()
        trailer = b"\r\n--" + boundary + b"--\r\n"
        left = int(fields["content-length"])
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.rfile.read(min(left, 4096))
            left -= len(chunk)
            head += chunk
        at = head.index(b"\r\n\r\n") + 4
        h = hashlib.sha256()
        held = head[at:]
        size = 0
        while left:
            chunk = self.rfile.read(min(left, 1 << 20))
            if not chunk:
                break
            left -= len(chunk)
            held += chunk
            if len(held) > len(trailer):
                h.update(held[:-len(trailer)])
                size += len(held) - len(trailer)
                held = held[-len(trailer):]
        ok = held == trailer
        self.reply(b"200 OK", json.dumps({"sha256": h.hexdigest(), "size": size, "trailer": ok}).encode())

    def handle(self):
        start, fields = read_head(self.rfile)
        if start is None:
            return
        path = start.split(" ")[1]
        if path.startswith("http://"):
            path = "/" + path.split("/", 3)[3]
        with open(sys.argv[2] + "/last-head.txt", "w") as f:
            f.write(start + "\n" + "\n".join("%s: %s" % kv for kv in fields.items()))
        if path == "/417":
            self.reply(b"417 Expectation Failed", b"no")
            return
        expect = fields.get("expect", "").lower() == "100-continue"
        if path == "/two100":
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n")
            self.wfile.flush()
        elif expect and path != "/nocontinue":
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
            self.wfile.flush()
        if path == "/big":
            self.big(fields)
            return
        body = self.rfile.read(int(fields.get("content-length", "0")))
        with open(sys.argv[2] + "/last.bin", "wb") as f:
            f.write(body)
        if path in ("/echo", "/nocontinue"):
            self.reply(b"200 OK", json.dumps(parts_of(fields["content-type"], body)).encode(),
                       b"Content-Type: application/json\r\n")
        elif path == "/two100":
            self.reply(b"200 OK", b"done")
        elif path == "/gzip":
            self.reply(b"200 OK", gzip.compress(b"unpacked reply " * 20))
        elif path == "/chunked":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             b"5\r\nfirst\r\n7;ext=1\r\n, secon\r\n1\r\nd\r\n0\r\n\r\n")
        elif path == "/201":
            self.reply(b"201 Created", b"made it")
        else:
            self.reply(b"404 Not Found", b"")


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


if "REQUEST_METHOD" in os.environ:
    body = sys.stdin.buffer.read(int(os.environ.get("CONTENT_LENGTH", "0")))
    answer = json.dumps(parts_of(os.environ["CONTENT_TYPE"], body)).encode()
    sys.stdout.buffer.write(b"Content-Type: application/json\r\n\r\n" + answer)
else:
    Server(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()

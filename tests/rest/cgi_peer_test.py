#!/usr/bin/env python3
"""The CGI request reader under a real web server.

usage: cgi_peer_test.py CGI_ECHO_PROGRAM

lighttpd (mod_cgi) runs the echo program, which reads its request through the
library and prints what it found as JSON; curl sends forms, binary and
url-encoded bodies and queries. Each request also goes to a shell CGI that
saves the bytes the server passed on, which python-multipart, email.message
and urllib.parse.parse_qsl parse for the expected answer. Streamed files are
compared with the sent files by SHA-256.
"""
import hashlib
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
from email.message import Message

import multipart

ECHO = sys.argv[1]
FAILS = []


def check(cond, what):
    if not cond:
        FAILS.append(what)
        print("FAIL:", what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def reference_multipart(content_type, body):
    """(fields, files) of a multipart body: [name, value], [filename, sha256]."""
    m = Message()
    m["Content-Type"] = content_type
    boundary = m.get_param("boundary")
    parts = []
    cur = {}

    def begin():
        cur.clear()
        cur.update(headers={}, field=b"", value=b"", data=hashlib.sha256(), raw=b"")

    def header_field(d, s, e):
        cur["field"] += d[s:e]

    def header_value(d, s, e):
        cur["value"] += d[s:e]

    def header_end():
        cur["headers"][cur["field"].decode("latin-1").lower()] = cur["value"].decode("utf-8")
        cur["field"] = cur["value"] = b""

    def data(d, s, e):
        cur["data"].update(d[s:e])
        if len(cur["raw"]) < 65536:
            cur["raw"] += d[s:e]

    def end():
        cd = Message()
        cd["Content-Disposition"] = cur["headers"].get("content-disposition", "")
        name = cd.get_param("name", header="content-disposition")
        filename = cd.get_param("filename", header="content-disposition")
        parts.append((name, filename, cur["data"].hexdigest(), cur["raw"]))

    callbacks = dict(on_part_begin=begin, on_header_field=header_field, on_header_value=header_value,
                     on_header_end=header_end, on_part_data=data, on_part_end=end)
    parser = multipart.MultipartParser(boundary.encode(), callbacks)
    parser.write(body)
    parser.finalize()
    fields = [[n, raw.decode("utf-8")] for n, f, _, raw in parts if not f]
    files = [[f.replace("\\", "/").split("/")[-1], digest] for n, f, digest, _ in parts if f]
    return fields, files


def main():
    t = tempfile.mkdtemp()
    os.chmod(t, 0o755)
    www, up, tmp = t + "/www", t + "/up", t + "/tmp"
    for d in (www, up, tmp):
        os.mkdir(d)
    os.symlink(os.path.abspath(ECHO), www + "/echo.cgi")
    with open(www + "/cap.sh", "w") as f:
        f.write('printf "%%s" "$CONTENT_TYPE" > %s/cap.type\n' % t)
        f.write('printf "%%s" "$QUERY_STRING" > %s/cap.query\n' % t)
        f.write("cat > %s/cap.body\n" % t)
        f.write("printf 'Content-Type: text/plain\\r\\n\\r\\nok'\n")
    port = free_port()
    with open(t + "/l.conf", "w") as f:
        f.write('server.modules = ("mod_cgi", "mod_setenv")\n')
        f.write('server.bind = "127.0.0.1"\nserver.port = %d\n' % port)
        f.write('server.document-root = "%s"\n' % www)
        f.write('server.upload-dirs = ("%s")\n' % tmp)
        f.write('server.errorlog = "%s/error.log"\n' % t)
        f.write('cgi.assign = (".sh" => "/bin/sh", ".cgi" => "")\n')
        f.write('setenv.add-environment = ("LV_CGI_UPLOAD_DIR" => "%s")\n' % up)
    server = subprocess.Popen(["unshare", "--fork", "--pid", "--kill-child", "sh", "-c",
                               "lighttpd -D -f %s/l.conf & wait" % t])
    try:
        deadline = time.time() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), 1).close()
                break
            except OSError:
                if time.time() > deadline or server.poll() is not None:
                    raise SystemExit("lighttpd did not start")
                time.sleep(0.05)
        run_cases(t, www, up, port)
    finally:
        server.send_signal(signal.SIGKILL)
        server.wait()
        shutil.rmtree(t, ignore_errors=True)
    if FAILS:
        print("%d failures" % len(FAILS))
        return 1
    print("ok")
    return 0


def curl(port, path, args):
    out = subprocess.run(["curl", "-sS", "--max-time", "600", "-H", "Expect:"] + args +
                         ["http://127.0.0.1:%d/%s" % (port, path)], capture_output=True, check=True)
    return out.stdout


def both(t, port, args, query=""):
    curl(port, "cap.sh" + query, args)
    reply = curl(port, "echo.cgi" + query, args)
    try:
        echoed = json.loads(reply)
    except ValueError:
        with open(t + "/error.log", errors="replace") as f:
            raise SystemExit("not JSON (%d bytes): %r\n%s" % (len(reply), reply[-300:], f.read()[-3000:]))
    with open(t + "/cap.body", "rb") as f:
        body = f.read()
    with open(t + "/cap.type") as f:
        ctype = f.read()
    with open(t + "/cap.query") as f:
        qs = f.read()
    return echoed, body, ctype, qs


def run_cases(t, www, up, port):
    src = t + "/src"
    os.mkdir(src)
    names = ["with spaces.txt", 'quo"te.txt', "na\u00efve-\u00e9.bin", "empty.dat"]
    contents = [b"hello world\r\n", b"--not a boundary\r\n\r\n", os.urandom(70000), b""]
    args = ["-F", "a=1", "-F", "b=two words", "-F", "c=\u00e9t\u00e9"]
    for i, (n, c) in enumerate(zip(names, contents)):
        path = "%s/f%d" % (src, i)
        with open(path, "wb") as f:
            f.write(c)
        args += ["-F", "file%d=@%s;filename=%s" % (i, path, n.replace('"', '\\"'))]

    # A form with fields and files, streamed to UploadDir.
    echoed, body, ctype, _ = both(t, port, args)
    fields, files = reference_multipart(ctype, body)
    check(echoed["ok"], "form read: %s" % echoed.get("log"))
    check(echoed["params"] == fields, "form fields %r != %r" % (echoed["params"], fields))
    got = [[n, hashlib.sha256(open(up + "/" + n, "rb").read()).hexdigest()] for n, _ in echoed["files"]]
    check(got == files, "streamed files %r != %r" % (got, files))
    check([f[1] for f in echoed["files"]] == [len(c) for c in contents], "file sizes")
    for n in os.listdir(up):
        os.unlink(up + "/" + n)

    # A 100 MB file.
    big = src + "/big.bin"
    with open(big, "wb") as f:
        for _ in range(100):
            f.write(os.urandom(1 << 20))
    digest = hashlib.sha256(open(big, "rb").read()).hexdigest()
    echoed = json.loads(curl(port, "echo.cgi", ["-F", "big=@" + big, "-F", "after=yes"]))
    check(echoed["ok"] and echoed["params"] == [["after", "yes"]], "big form: %r" % echoed.get("log"))
    check(echoed["files"] == [["big.bin", 100 << 20]], "big file listed: %r" % echoed["files"])
    check(hashlib.sha256(open(up + "/big.bin", "rb").read()).hexdigest() == digest, "big file SHA-256")

    # Raw bytes, and a url-encoded body.
    raw = os.urandom(5000)
    with open(src + "/raw", "wb") as f:
        f.write(raw)
    echoed, body, _, _ = both(t, port, ["-H", "Content-Type: application/octet-stream",
                                        "--data-binary", "@" + src + "/raw"])
    check(echoed["ok"] and bytes.fromhex(echoed["raw"]) == raw == body, "raw body")
    check(echoed["params"] == [], "raw body has no parameters")
    form = ["--data-urlencode", "name=va lue&x=1", "--data-urlencode", "k=\u00e9=1", "--data-urlencode", "e="]
    echoed, body, _, _ = both(t, port, form)
    expected = [list(p) for p in urllib.parse.parse_qsl(body.decode(), keep_blank_values=True)]
    check(echoed["ok"] and echoed["params"] == expected, "url-encoded %r != %r" % (echoed["params"], expected))

    # A GET query.
    echoed, _, _, qs = both(t, port, ["-G", "--data-urlencode", "q=a b+c", "--data-urlencode", "r=%/&="])
    expected = [list(p) for p in urllib.parse.parse_qsl(qs, keep_blank_values=True)]
    check(echoed["ok"] and echoed["method"] == "GET" and echoed["params"] == expected,
          "query %r != %r" % (echoed["params"], expected))


if __name__ == "__main__":
    sys.exit(main())

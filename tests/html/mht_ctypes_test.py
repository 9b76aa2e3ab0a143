#!/usr/bin/python3
"""The MHT component's C functions called from python3 through ctypes,
against a site served on loopback by python's http.server: every part of
the MHT read back by the email package equals the served file, every link
to a part resolves, the images match what `wget -p -k` fetches from the same
site, redirects, cookies and META refresh are followed, a login never
reaches another host, GetAndZipMHT passes `unzip -t`, the null-handle values
and the asynchronous form.

usage: mht_ctypes_test.py LIBRARY
"""
import ctypes as C
import email
import email.policy
import http.server
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from lvctypes import U16, Checks, family, text, u16  # noqa: E402

# The tools run without the sanitizer runtime the library may need.
TOOL_ENV = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
lib, check = C.CDLL(sys.argv[1]), Checks()
H, B, I = C.c_void_p, C.c_bool, C.c_int

M = family(lib, "LvMhtU_", [
    ("CreateW", H, ()), ("DisposeW", None, (H,)), ("getReadTimeoutW", I, (H,)), ("getUseCidsW", B, (H,)),
    ("putUseCidsW", None, (H, B)), ("GetMHTW", B, (H, U16, H)), ("getMHTW", U16, (H, U16)),
    ("getEMLW", U16, (H, U16)), ("GetMHTAsyncW", H, (H, U16)), ("GetAndZipMHTW", B, (H, U16, U16, U16)),
    ("putWebSiteLoginW", None, (H, U16)), ("putWebSitePasswordW", None, (H, U16)),
    ("getLastMethodSuccessW", B, (H,)), ("lastErrorTextW", U16, (H,)), ("LoadTaskCallerW", B, (H, H)),
    ("AddCustomHeaderW", None, (H, U16, U16)), ("getRequireSslCertVerifyW", B, (H,)),
    ("putRequireSslCertVerifyW", None, (H, B)),
])
T = family(lib, "LvTaskU_", [
    ("RunW", B, (H,)), ("getFinishedW", B, (H,)), ("getResultStringW", U16, (H,)), ("DisposeW", None, (H,)),
])

PNG = b"\x89PNG\r\n\x1a\n" + os.urandom(3000)
GIF = b"GIF89a" + os.urandom(2000)
JPG = b"\xff\xd8\xff\xe0" + os.urandom(2500)

SITE = {
    "/index.html": b"""<html><head><title>Home</title>
<link rel="stylesheet" href="css/main.css">
<script src="js/app.js"></script>
</head><body background="img/tile.gif">
<img src="img/a.png"><img src="/img/b.jpg"><img src="http://127.0.0.1:PORT/img/a.png">
<a href="other.html">rel</a><a href="http://example.invalid/x">abs</a>
<iframe src="frame.html"></iframe>
</body></html>""",
    "/css/main.css": b"@import url(\"more.css\");\n@import 'self.css';\nbody { background: url(../img/bg.gif); }\n",
    "/css/more.css": b"h1 { background-image: url('/img/h1.png'); }\n",
    "/css/self.css": b"@import 'self.css';\np { color: blue }\n",
    "/js/app.js": b"var x = 1;\n",
    "/frame.html": b"<html><body><img src=\"img/frame.gif\"></body></html>",
    "/img/a.png": PNG, "/img/b.jpg": JPG, "/img/tile.gif": GIF + b"t", "/img/bg.gif": GIF + b"b",
    "/img/h1.png": PNG + b"h", "/img/frame.gif": GIF + b"f",
    "/cookie.html": b"<html><body><img src=\"needcookie.gif\"></body></html>",
    "/needcookie.gif": GIF + b"c",
    "/refreshed.html": b"<html><body><img src=\"img/a.png\"></body></html>",
    "/remote.html": b"<html><body><img src=\"http://localhost:OTHER/img/a.png\">"
                    b"<img src=\"http://localhost:OTHER/digest/a.png\"></body></html>",
    "/latin.html": b'<html><head><meta http-equiv="Content-Type" content="text/html; charset=windows-1251">'
                   b"<title>l</title></head><body>a\xb0b<img src=\"img/a.png\"></body></html>",
    "/huge.html": b"<html><body><img src=\"huge.bin\"><img src=\"img/a.png\"></body></html>",
    # A double-byte run whose bytes include '"' and '>' inside an attribute.
    "/jis.html": b'<html><head><meta http-equiv="Content-Type" content="text/html; charset=iso-2022-jp">'
                 b'<title>j</title></head><body><img alt="\x1b$B$"%>\x1b(B" src="img/a.png"></body></html>',
    "/styled.html": b'<html><head><title>s</title><link rel="stylesheet" href="css/more.css" media="screen"'
                    b' title="Main"></head><body></body></html>',
}
HUGE = 1 << 30


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    seen_auth = []
    refresh_count = [0]
    huge_sent = [0]

    def log_message(self, *args):
        pass

    def send(self, code, body, ctype="text/html", extra=()):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        Handler.seen_auth.append((self.server.server_port, self.headers.get("Authorization")))
        path = self.path.split("?")[0]
        if path == "/huge.bin":
            # A gigabyte announced and sent until the reader goes away.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(HUGE))
            self.end_headers()
            chunk = b"\0" * (1 << 20)
            try:
                for _ in range(HUGE // len(chunk)):
                    self.wfile.write(chunk)
                    Handler.huge_sent[0] += len(chunk)
            except OSError:
                pass
            self.close_connection = True
            return
        if path.startswith("/digest/") and not self.headers.get("Authorization"):
            # A challenge a login would answer.
            return self.send(401, b"login", extra=[("WWW-Authenticate", 'Digest realm="r", nonce="n1", qop="auth"')])
        if path == "/redirect":
            return self.send(302, b"", extra=[("Location", "/index.html")])
        if path == "/cookie.html":
            return self.send(200, SITE[path], extra=[("Set-Cookie", "k=v; Path=/")])
        if path == "/needcookie.gif" and "k=v" not in (self.headers.get("Cookie") or ""):
            return self.send(403, b"no cookie")
        if path == "/refresh.html":
            Handler.refresh_count[0] += 1
            if Handler.refresh_count[0] == 1:
                return self.send(200, b'<META HTTP-EQUIV="Refresh" CONTENT="0.1">')
            return self.send(200, SITE["/refreshed.html"])
        if path == "/latin.html":
            return self.send(200, SITE[path], "text/html; charset=iso-8859-1")
        if path == "/jis.html":
            return self.send(200, SITE[path], "text/html; charset=iso-2022-jp")
        body = SITE.get(path)
        if body is None:
            return self.send(404, b"missing")
        body = body.replace(b"PORT", str(PORT).encode()).replace(b"OTHER", str(OTHER).encode())
        ctype = {"css": "text/css", "js": "application/javascript", "png": "image/png", "gif": "image/gif",
                 "jpg": "image/jpeg"}.get(path.rsplit(".", 1)[-1], "text/html")
        self.send(200, body, ctype)


def serve():
    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    srv.daemon_threads = True
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    return srv


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", port)) == 0


def wait_listening(proc, port):
    """Whether the server came up within 10 s (and did not exit)."""
    deadline = time.time() + 10
    while time.time() < deadline and proc.poll() is None and not listening(port):
        time.sleep(0.05)
    return listening(port)


def start_nginx(root):
    """nginx-light over the site's files, with gzip and keep-alive; another
    port when the one picked was taken meanwhile."""
    for _ in range(20):
        port = free_port()
        for path, body in SITE.items():
            os.makedirs(os.path.dirname(root + "/www" + path), exist_ok=True)
            with open(root + "/www" + path, "wb") as f:
                f.write(body.replace(b"PORT", str(port).encode()))
        for d, _, _ in os.walk(root):
            os.chmod(d, 0o755)
        with open(root + "/n.conf", "w") as f:
            f.write(f"""pid {root}/n.pid; error_log stderr; worker_processes 1;
events {{ worker_connections 64; }}
http {{ access_log off; include /etc/nginx/mime.types;
  client_body_temp_path {root}/t1; proxy_temp_path {root}/t2; fastcgi_temp_path {root}/t3;
  uwsgi_temp_path {root}/t4; scgi_temp_path {root}/t5;
  gzip on; gzip_min_length 1; gzip_types text/css application/javascript; keepalive_timeout 60;
  server {{ listen 127.0.0.1:{port}; root {root}/www; }} }}
""")
        proc = subprocess.Popen(["unshare", "--fork", "--pid", "--kill-child", "/usr/sbin/nginx", "-p", root, "-c",
                                 root + "/n.conf", "-g", "daemon off;"], env=TOOL_ENV, stderr=subprocess.DEVNULL)
        if wait_listening(proc, port):
            return proc, port
        proc.kill()
        proc.wait()
    raise SystemExit("nginx did not start")


def start_s_server(root):
    """openssl s_server -WWW over the site's files, with a self-signed
    certificate for localhost."""
    www = root + "/www"
    os.makedirs(www, exist_ok=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                    "-keyout", root + "/k.pem", "-out", root + "/c.pem"], env=TOOL_ENV, check=True,
                   capture_output=True)
    for _ in range(20):
        port = free_port()
        for path, body in SITE.items():
            os.makedirs(os.path.dirname(www + path), exist_ok=True)
            with open(www + path, "wb") as f:
                f.write(body.replace(b"http://127.0.0.1:PORT", f"https://localhost:{port}".encode()))
        proc = subprocess.Popen(["openssl", "s_server", "-accept", f"127.0.0.1:{port}", "-cert", root + "/c.pem",
                                 "-key", root + "/k.pem", "-WWW", "-quiet"], cwd=www, env=TOOL_ENV,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if wait_listening(proc, port):
            return proc, port
        proc.kill()
        proc.wait()
    raise SystemExit("s_server did not start")


def parts_of(mime):
    """[(location or id, content type, bytes)] and the root HTML."""
    m = email.message_from_string(mime, policy=email.policy.default)
    parts = list(m.iter_parts()) if m.is_multipart() else [m]
    out = [(p["Content-Location"] or p["Content-ID"] or "", p.get_content_type(), p.get_payload(decode=True))
           for p in parts]
    return out[1:], out[0][2].decode("utf-8", "replace"), m


def served(url):
    path = re.sub(r"^http://[^/]+", "", url)
    return SITE.get(path, b"").replace(b"PORT", str(PORT).encode())


a, b = serve(), serve()
PORT, OTHER = a.server_port, b.server_port
base = f"http://127.0.0.1:{PORT}"
work = tempfile.mkdtemp()
os.chmod(work, 0o755)  # nginx's workers run as nobody

# Null handles never reach a component.
check("getReadTimeout(null)", M["getReadTimeoutW"](None), -1)
check("getUseCids(null)", M["getUseCidsW"](None), False)
check("getMHT(null)", text(M["getMHTW"](None, u16(base + "/index.html"))), None)
spare = M["CreateW"]()
check("GetMHT(null out)", M["GetMHTW"](spare, u16("x"), None), False)
M["DisposeW"](spare)

h = M["CreateW"]()
try:
    check("ReadTimeout", M["getReadTimeoutW"](h), 60)
    mime = text(M["getMHTW"](h, u16(base + "/index.html")))
    check("GetMHT succeeds", mime is not None, True)
    parts, root, msg = parts_of(mime or "")
    check("multipart/related", msg.get_content_type(), "multipart/related")
    check("no Date in MHT", msg["Date"], None)
    locations = {loc for loc, _, _ in parts}
    for loc, ctype, body in parts:
        if loc.endswith(".html"):
            continue
        check(f"bytes of {loc}", body == served(loc), True)
    want = {base + p for p in ("/img/a.png", "/img/b.jpg", "/img/tile.gif", "/img/bg.gif", "/img/h1.png",
                               "/img/frame.gif", "/js/app.js", "/frame.html")}
    check("part set", sorted(locations), sorted(want))
    # Every rewritten reference to a resource names a part.
    for ref in re.findall(r'(?:src|background)="([^"]+)"', root) + re.findall(r"url\(([^)]+)\)", root):
        check(f"link {ref} resolves", ref in locations, True)
    check("@import chain and self-import inlined once", (root.count("color: blue"), "h1 {" in root), (1, True))
    check("relative link made absolute", f'href="{base}/other.html"' in root, True)

    # The images wget -p -k fetches from the same site.
    subprocess.run(["wget", "-q", "-T", "60", "-t", "1", "-p", "-k", "-e", "robots=off", "-nH", "-P", work,
                    base + "/index.html"], env=TOOL_ENV, timeout=120)
    fetched = {base + "/" + os.path.relpath(os.path.join(d, f), work)
               for d, _, fs in os.walk(work) for f in fs}
    images = lambda s: {u for u in s if re.search(r"\.(png|gif|jpg)$", u)}  # noqa: E731
    check("every image wget fetches is a part", sorted(images(fetched) - images(locations)), [])
    # wget does not follow url() inside a sheet reached by @import.
    check("parts beyond wget's", sorted(images(locations) - images(fetched)), [base + "/img/h1.png"])

    # A redirect moves the base; the page's own parts follow it.
    parts, root, msg = parts_of(text(M["getMHTW"](h, u16(base + "/redirect"))) or "")
    check("redirected page has its parts", base + "/img/a.png" in {p[0] for p in parts}, True)
    check("root location after redirect", msg.get_body(("html",))["Content-Location"], base + "/index.html")

    # Cookies set by the page go with its resource requests.
    parts, _, _ = parts_of(text(M["getMHTW"](h, u16(base + "/cookie.html"))) or "")
    check("cookie-gated image", [p[2] for p in parts], [SITE["/needcookie.gif"]])

    # META refresh: the page is fetched again.
    parts, _, _ = parts_of(text(M["getMHTW"](h, u16(base + "/refresh.html"))) or "")
    check("META refresh fetched twice", (Handler.refresh_count[0], len(parts)), (2, 1))

    # EML: Date and X-Unsent, no script part.
    eml = text(M["getEMLW"](h, u16(base + "/index.html"))) or ""
    parts, root, msg = parts_of(eml)
    check("EML headers", (msg["X-Unsent"], msg["Date"] is not None), ("1", True))
    check("EML has no script", any(p[0].endswith(".js") for p in parts) or "<script" in root, False)

    # A login is for its own host only.
    M["putWebSiteLoginW"](h, u16("user"))
    M["putWebSitePasswordW"](h, u16("secret"))
    Handler.seen_auth.clear()
    parts, _, _ = parts_of(text(M["getMHTW"](h, u16(base + "/remote.html"))) or "")
    check("other host's open image fetched", [p[2] for p in parts], [PNG])
    # Its Digest challenge is answered, if at all, with no user name.
    check("no credentials to the other host",
          [v for port, v in Handler.seen_auth if port == OTHER and v and 'username=""' not in v], [])

    # Zip: an existing archive keeps its entries.
    zpath = os.path.join(work, "pages.zip")
    check("GetAndZipMHT", M["GetAndZipMHTW"](h, u16(base + "/index.html"), u16("one.mht"), u16(zpath)), True)
    check("GetAndZipMHT again", M["GetAndZipMHTW"](h, u16(base + "/frame.html"), u16("two.mht"), u16(zpath)), True)
    t = subprocess.run(["unzip", "-t", zpath], capture_output=True, text=True, env=TOOL_ENV)
    check("unzip -t", (t.returncode, "one.mht" in t.stdout, "two.mht" in t.stdout), (0, True, True))

    # A failed conversion: null from the ring form, LastMethodSuccess false.
    check("getMHT of a missing page", text(M["getMHTW"](h, u16(base + "/none.html"))), None)
    check("LastMethodSuccess", M["getLastMethodSuccessW"](h), False)

    # Served as ISO-8859-1, declared windows-1251: the page keeps the
    # charset its meta tag names.
    _, _, msg = parts_of(text(M["getMHTW"](h, u16(base + "/latin.html"))) or "")
    page = msg.get_body(("html",))
    check("charset of the meta tag", (page.get_content_charset(), "a\xb0b" in page.get_content()),
          ("windows-1251", True))

    # ISO-2022-JP: the run inside the attribute survives the tag cleaning
    # whole, and the image beside it is still found.
    parts, _, msg = parts_of(text(M["getMHTW"](h, u16(base + "/jis.html"))) or "")
    page = msg.get_body(("html",))
    check("double-byte run kept", ("alt=\"\u3042\u30be\"" in page.get_content(), [p[0] for p in parts]),
          (True, [base + "/img/a.png"]))

    # A linked sheet's MEDIA and TITLE go on its style element.
    _, root, _ = parts_of(text(M["getMHTW"](h, u16(base + "/styled.html"))) or "")
    check("style element attributes", '<style type="text/css" media="screen" title="main">' in root, True)

    # A resource far beyond the size cap is left out, and the download
    # stops early.
    parts, _, _ = parts_of(text(M["getMHTW"](h, u16(base + "/huge.html"))) or "")
    check("huge resource left out", [p[0] for p in parts], [base + "/img/a.png"])
    check("huge download stopped early", Handler.huge_sent[0] < HUGE // 2, True)

    # The same site from nginx, gzip-compressed and over kept-alive
    # connections.
    nginx, nport = start_nginx(os.path.join(work, "nginx"))
    try:
        nbase = f"http://127.0.0.1:{nport}"
        parts, root, _ = parts_of(text(M["getMHTW"](h, u16(nbase + "/index.html"))) or "")
        check("nginx part count", len(parts), 8)
        for loc, ctype, body in parts:
            if not loc.endswith(".html"):
                check(f"nginx bytes of {loc}", body == SITE[loc[len(nbase):]], True)
        check("nginx sheets inlined", "color: blue" in root and "h1 {" in root, True)
    finally:
        nginx.kill()
        nginx.wait()

    # https from openssl s_server: its self-signed certificate is refused
    # until the check is turned off.
    ssl, sport = start_s_server(os.path.join(work, "tls"))
    try:
        sbase = f"https://localhost:{sport}"
        check("certificate check on by default", M["getRequireSslCertVerifyW"](h), True)
        check("self-signed page refused", text(M["getMHTW"](h, u16(sbase + "/frame.html"))), None)
        M["putRequireSslCertVerifyW"](h, False)
        parts, root, _ = parts_of(text(M["getMHTW"](h, u16(sbase + "/index.html"))) or "")
        check("https part count", len(parts), 8)
        for loc, ctype, body in parts:
            if not loc.endswith(".html"):
                check(f"https bytes of {loc}", body == SITE[loc[len(sbase):]], True)
    finally:
        ssl.kill()
        ssl.wait()

    # The asynchronous form holds the document as its string result.
    task = M["GetMHTAsyncW"](h, u16(base + "/frame.html"))
    check("GetMHTAsync gives a task", bool(task), True)
    check("task runs", T["RunW"](task), True)
    for _ in range(12000):
        if T["getFinishedW"](task):
            break
        time.sleep(0.01)
    result = text(T["getResultStringW"](task)) or ""
    check("task result is the MHT", "multipart/related" in result and base + "/img/frame.gif" in result, True)
    other = M["CreateW"]()
    check("LoadTaskCaller", M["LoadTaskCallerW"](other, task), True)
    M["DisposeW"](other)
    T["DisposeW"](task)
finally:
    M["DisposeW"](h)
    a.shutdown()
    b.shutdown()
    shutil.rmtree(work, ignore_errors=True)

check.finish()

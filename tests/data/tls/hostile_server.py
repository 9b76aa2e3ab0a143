# A TLS server that answers one ClientHello with a crafted ServerHello and
# reports what the client sent back. Usage: hostile_server.py PORTFILE MODE
# Modes: downgrade, unoffered_suite, bad_renegotiation, plaintext_appdata,
# compression, x25519_zero (a TLS 1.3 ServerHello whose x25519 share is the
# all-zero point). Prints "client-alert LEVEL DESC", "client-closed" or
# "client-data".
import os, socket, struct, sys

port_file, mode = sys.argv[1], sys.argv[2]
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(1)
srv.settimeout(10)
with open(port_file + ".tmp", "w") as f:
    f.write(str(srv.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)
conn, _ = srv.accept()
conn.settimeout(5)

def read_exact(n):
    buf = b""
    while len(buf) < n:
        chunk = conn.recv(n - len(buf))
        if not chunk:
            return None
        buf += chunk
    return buf

head = read_exact(5)
hello = read_exact(struct.unpack(">H", head[3:5])[0])
# ClientHello: type, len(3), version(2), random(32), session id
sid_len = hello[38]
session_id = hello[39:39 + sid_len]

random = os.urandom(24) + b"DOWNGRD\x01" if mode == "downgrade" else os.urandom(32)
suite = b"\x00\x05" if mode == "unoffered_suite" else b"\xc0\x2f"
compression = b"\x01" if mode == "compression" else b"\x00"
exts = b"\x00\x17\x00\x00"  # extended_master_secret
if mode == "x25519_zero":
    suite = b"\x13\x01"
    exts = b"\x00\x2b\x00\x02\x03\x04" + b"\x00\x33\x00\x24\x00\x1d\x00\x20" + bytes(32)
elif mode == "bad_renegotiation":
    exts += b"\xff\x01\x00\x05\x04abcd"
elif mode != "x25519_zero":
    exts += b"\xff\x01\x00\x01\x00"
body = b"\x03\x03" + random + bytes([len(session_id)]) + session_id + suite + compression
body += struct.pack(">H", len(exts)) + exts
msg = b"\x02" + struct.pack(">I", len(body))[1:] + body
out = b"\x16\x03\x03" + struct.pack(">H", len(msg)) + msg
if mode == "plaintext_appdata":
    out += b"\x17\x03\x03\x00\x05hello"
conn.sendall(out)

rec = read_exact(5)
if rec is None:
    print("client-closed")
elif rec[0] == 21:
    alert = read_exact(2)
    print("client-alert %d %d" % (alert[0], alert[1]))
else:
    print("client-data %d" % rec[0])
conn.close()

#!/usr/bin/python3
"""An independent reader and writer of the self-extractor archive stream,
for the tests: zlib inflates, hashlib derives, cryptography deciphers.

  dump ARCHIVE OUTDIR [PASSWORD]   unpack into OUTDIR, print the layout
  legacy ARCHIVE PASSWORD KEYBITS NAME=TEXT...   write the legacy AES form
  plain ARCHIVE NAME=TEXT...       write an unencrypted archive (any names)
  bomb ARCHIVE NAME SIZE           one deflated chunk of SIZE zero bytes
"""
import hashlib, hmac, os, struct, sys, zlib
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives import padding

MARKER = bytes.fromhex("07d26cbf2159abaa")
ENTRY = struct.pack("<I", 0x6D27E59B)
LEGACY_IV = bytes.fromhex("4c765366782d49562d30312d9e3779b9")
CHECK = b"LvSA"


def cbc(key, iv, data, encrypt):
    c = Cipher(algorithms.AES(key), modes.CBC(iv))
    if encrypt:
        p = padding.PKCS7(128).padder()
        e = c.encryptor()
        return e.update(p.update(data) + p.finalize()) + e.finalize()
    d = c.decryptor()
    u = padding.PKCS7(128).unpadder()
    return u.update(d.update(data) + d.finalize()) + u.finalize()


def legacy_key(password, bits):
    key = hashlib.md5(password).digest()
    if bits > 128:
        key += hashlib.md5(password + b"x").digest()[: 8 if bits == 192 else 16]
    return key


class Reader:
    def __init__(self, data):
        self.d, self.p = data, 0

    def take(self, n):
        if self.p + n > len(self.d):
            raise SystemExit("truncated at %d" % self.p)
        b = self.d[self.p : self.p + n]
        self.p += n
        return b

    def u(self, fmt):
        return struct.unpack("<" + fmt, self.take(struct.calcsize(fmt)))[0]


def dump(path, outdir, password):
    data = open(path, "rb").read()
    r = Reader(data)
    r.p = data.index(MARKER) + 8
    version, flag, code = r.u("I"), r.u("B"), r.u("B")
    print("header", data[r.p - 14 : r.p + 11].hex())
    print("version", version, "encrypted", flag, "code", code)
    while True:
        n = r.u("H")
        if n == 0:
            break
        name = r.take(n).decode()
        value = r.take(r.u("H"))
        print("arg", name, len(value))
    bits = {0: 128, 1: 192}.get(code, 256)
    counter = [0]
    open_piece = None
    if flag:
        check = r.take(r.u("B"))
        print("check", len(check))
        if version == 2:
            salt, iters, tag = check[:16], struct.unpack("<I", check[16:20])[0], check[20:]
            km = hashlib.pbkdf2_hmac("sha256", password, salt, iters, bits // 8 + 32)
            aes, mac = km[: bits // 8], km[bits // 8 :]
            if not hmac.compare_digest(hmac.new(mac, CHECK, "sha256").digest(), tag):
                raise SystemExit("wrong password")

            def open_piece(kind, piece):
                iv, ct, tag = piece[:16], piece[16:-32], piece[-32:]
                msg = struct.pack("<QB", counter[0], kind) + iv + ct
                counter[0] += 1
                if not hmac.compare_digest(hmac.new(mac, msg, "sha256").digest(), tag):
                    raise SystemExit("bad tag")
                return cbc(aes, iv, ct, False)
        else:
            key = legacy_key(password, bits)
            if cbc(key, LEGACY_IV, check, False) != CHECK:
                raise SystemExit("wrong password")
            open_piece = lambda kind, piece: cbc(key, LEGACY_IV, piece, False)
    while True:
        if r.take(4) != ENTRY:
            raise SystemExit("bad entry marker at %d" % (r.p - 4))
        kind = r.u("B")
        if kind == 0:
            break
        name = r.take(r.u("H"))
        if open_piece:
            name = open_piece(1, name)
        name = name.decode()
        ft, attrs = r.u("Q"), r.u("I")
        target = os.path.join(outdir, name)
        line = ["entry", str(kind), name, "attrs=%x" % attrs, "time=%d" % (ft // 10000000 - 11644473600)]
        if kind == 1:
            os.makedirs(target, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                while True:
                    h = r.u("I")
                    if h == 0:
                        break
                    stored, n = h >> 31, h & 0x7FFFFFFF
                    piece = r.take(n)
                    if open_piece:
                        piece = open_piece(3 if stored else 2, piece)
                    line.append(("S" if stored else "D") + str(len(piece) if stored else n))
                    f.write(piece if stored else zlib.decompress(piece, -15))
        print(" ".join(line))
    print("end", len(data) - r.p)


def entry(name, kind, body):
    return ENTRY + struct.pack("<BH", kind, len(name)) + name + struct.pack("<QI", 132000000000000000, 0x20) + body


def header(version, flag, code, check=b""):
    return MARKER + struct.pack("<IBB", version, flag, code) + b"\0\0" + check


def main():
    cmd, out = sys.argv[1], sys.argv[2]
    if cmd == "dump":
        dump(out, sys.argv[3], sys.argv[4].encode() if len(sys.argv) > 4 else b"")
        return
    if cmd == "legacy":
        password, bits = sys.argv[3].encode(), int(sys.argv[4])
        key = legacy_key(password, bits)
        seal = lambda b: cbc(key, LEGACY_IV, b, True)
        check = seal(CHECK)
        data = header(1, 1, {128: 0, 192: 1}.get(bits, 2), bytes([len(check)]) + check)
        for item in sys.argv[5:]:
            name, text = item.split("=", 1)
            body = b""
            for piece in (zlib.compress(text.encode(), 6)[2:-4], text.encode()):
                c = seal(piece)
                body += struct.pack("<I", len(c) | (0 if not body else 0x80000000)) + c
            data += entry(seal(name.encode()), 2, body + b"\0\0\0\0")
    elif cmd == "plain":
        data = header(1, 0, 2)
        for item in sys.argv[3:]:
            name, text = item.split("=", 1)
            t = text.encode()
            data += entry(name.encode(), 2, struct.pack("<I", len(t) | 0x80000000) + t + b"\0\0\0\0")
    elif cmd == "bomb":
        z = zlib.compressobj(9, zlib.DEFLATED, -15)
        piece = z.compress(bytes(int(sys.argv[4]))) + z.flush()
        data = header(1, 0, 2) + entry(sys.argv[3].encode(), 2, struct.pack("<I", len(piece)) + piece + b"\0\0\0\0")
    data += ENTRY + b"\0"
    open(out, "wb").write(data)


main()

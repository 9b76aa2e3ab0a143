# Reads and writes the private-key entries of Java key stores (JKS and
# JCEKS), for tests that check the key protectors against keytool.
#   jks_tool.py extract STORE OUT      the first entry's EncryptedPrivateKeyInfo
#   jks_tool.py replace STORE IN OUT STOREPASS
#       the first entry's EncryptedPrivateKeyInfo replaced by IN; the store's
#       keyed SHA-1 digest is recomputed with STOREPASS
import hashlib
import struct
import sys


def entries(data):
    magic, version, count = struct.unpack(">III", data[:12])
    assert magic in (0xFEEDFEED, 0xCECECECE) and version == 2
    pos = 12
    for _ in range(count):
        tag, = struct.unpack(">I", data[pos:pos + 4])
        pos += 4
        n, = struct.unpack(">H", data[pos:pos + 2])
        pos += 2 + n + 8
        assert tag == 1
        klen, = struct.unpack(">I", data[pos:pos + 4])
        key_at = pos + 4
        pos = key_at + klen
        certs, = struct.unpack(">I", data[pos:pos + 4])
        pos += 4
        for _ in range(certs):
            n, = struct.unpack(">H", data[pos:pos + 2])
            pos += 2 + n
            clen, = struct.unpack(">I", data[pos:pos + 4])
            pos += 4 + clen
        yield key_at, klen
    assert pos == len(data) - 20


data = open(sys.argv[2], "rb").read()
key_at, klen = next(entries(data))
if sys.argv[1] == "extract":
    open(sys.argv[3], "wb").write(data[key_at:key_at + klen])
else:
    new = open(sys.argv[3], "rb").read()
    body = data[:key_at - 4] + struct.pack(">I", len(new)) + new + data[key_at + klen:-20]
    pw = sys.argv[5].encode("utf-16-be")
    digest = hashlib.sha1(pw + b"Mighty Aphrodite" + body).digest()
    open(sys.argv[4], "wb").write(body + digest)

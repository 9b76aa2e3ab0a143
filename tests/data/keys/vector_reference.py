# For every key file of python3-cryptography-vectors' key folders given on
# the command line: the password that opens it (one of a few the vectors
# use) and the DER python3-cryptography makes of it (PKCS#8 for private
# keys, SubjectPublicKeyInfo for public ones), one line per file:
#   path <tab> kind <tab> password <tab> hex    (kind: priv, pub, fail)
import sys
from cryptography.hazmat.primitives import serialization as s

PASSWORDS = [None, b"password", b"foobar", b"123456", b"cryptography"]


def load(data):
    for loader in (s.load_pem_private_key, s.load_der_private_key, s.load_ssh_private_key):
        for pw in PASSWORDS:
            try:
                k = loader(data, pw)
                return "priv", pw, k.private_bytes(s.Encoding.DER, s.PrivateFormat.PKCS8, s.NoEncryption())
            except Exception:
                pass
    for loader in (s.load_pem_public_key, s.load_der_public_key, s.load_ssh_public_key):
        try:
            k = loader(data)
            return "pub", None, k.public_bytes(s.Encoding.DER, s.PublicFormat.SubjectPublicKeyInfo)
        except Exception:
            pass
    return "fail", None, b""


for path in sys.argv[1:]:
    kind, pw, der = load(open(path, "rb").read())
    print("%s\t%s\t%s\t%s" % (path, kind, (pw or b"").decode(), der.hex()))

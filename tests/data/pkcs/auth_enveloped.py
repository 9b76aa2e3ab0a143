# Writes an AuthEnvelopedData (RFC 5083) with AES-128-GCM, one RSA
# key-transport recipient and authenticated attributes (a content-type
# attribute), which openssl never writes: the attributes' DER, with the SET
# OF tag, is the GCM additional data.
#   auth_enveloped.py recipient.pem content-file out.der
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def tlv(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, 'big')
        head = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + head + body


def oid(dotted):
    parts = [int(p) for p in dotted.split('.')]
    out = bytes([40 * parts[0] + parts[1]])
    for p in parts[2:]:
        chunk = [p & 0x7F]
        p >>= 7
        while p:
            chunk.insert(0, 0x80 | (p & 0x7F))
            p >>= 7
        out += bytes(chunk)
    return tlv(0x06, out)


def integer(v):
    return tlv(0x02, v.to_bytes(max(1, (v.bit_length() + 8) // 8), 'big'))


cert = x509.load_pem_x509_certificate(open(sys.argv[1], 'rb').read())
content = open(sys.argv[2], 'rb').read()
cek = os.urandom(16)
nonce = os.urandom(12)

attr = tlv(0x30, oid('1.2.840.113549.1.9.3') + tlv(0x31, oid('1.2.840.113549.1.7.1')))
aad = tlv(0x31, attr)
sealed = AESGCM(cek).encrypt(nonce, content, aad)
body, mac = sealed[:-16], sealed[-16:]

serial = cert.serial_number
ias = tlv(0x30, cert.issuer.public_bytes() + integer(serial))
ek = cert.public_key().encrypt(cek, padding.PKCS1v15())
ktri = tlv(0x30, integer(0) + ias + tlv(0x30, oid('1.2.840.113549.1.1.1') + b'\x05\x00') + tlv(0x04, ek))
gcm_params = tlv(0x30, tlv(0x04, nonce) + integer(16))
eci = tlv(0x30, oid('1.2.840.113549.1.7.1') + tlv(0x30, oid('2.16.840.1.101.3.4.1.6') + gcm_params) +
          tlv(0x80, body))
aed = tlv(0x30, integer(0) + tlv(0x31, ktri) + eci + tlv(0xA1, attr) + tlv(0x04, mac))
ci = tlv(0x30, oid('1.2.840.113549.1.9.16.1.23') + tlv(0xA0, aed))
open(sys.argv[3], 'wb').write(ci)

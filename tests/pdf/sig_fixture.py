#!/usr/bin/python3
"""Signed PDF fixtures for the signature tests, signed by openssl cms.

usage:
  sig_fixture.py base OUT [unsigned|kids-unsigned]
  sig_fixture.py signed OUT CERT KEY CHAIN [kids|rsasha1]
  sig_fixture.py second IN OUT CERT KEY CHAIN
  sig_fixture.py forge IN OUT KIND [CERT KEY CHAIN]
      KIND: notzero, overlap, tamper, append, gap (re-signed over a gap
      that is another string)
  sig_fixture.py ranges IN       prints the /ByteRange values of every signature

A signature is a detached CMS (openssl cms -sign -binary) over the bytes
outside the /Contents string, written in hex into the reserved room.
"""
import re
import subprocess
import sys

ROOM = 6000  # bytes reserved for the CMS
PLACEHOLDER = b"[0 0000000000 0000000000 0000000000]"


def obj(n, body):
    return b"%d 0 obj\n" % n + body + b"\nendobj\n"


def xref(entries, size, root, prev=None):
    """A table for {num: offset} and its trailer."""
    out = b"xref\n"
    nums = sorted(entries)
    runs = []
    for n in nums:
        if runs and runs[-1][0] + len(runs[-1][1]) == n:
            runs[-1][1].append(n)
        else:
            runs.append((n, [n]))
    for first, members in runs:
        out += b"%d %d\n" % (first, len(members))
        for n in members:
            out += b"0000000000 65535 f \n" if n == 0 else b"%010d 00000 n \n" % entries[n]
    out += b"trailer\n<</Size %d/Root %d 0 R" % (size, root)
    out += b"/ID[<00112233445566778899AABBCCDDEEFF><00112233445566778899AABBCCDDEEFF>]"
    if prev is not None:
        out += b"/Prev %d" % prev
    return out + b">>\n"


def document(objects):
    data = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
    offsets = {0: 0}
    for n, body in objects:
        offsets[n] = len(data)
        data += obj(n, body)
    at = len(data)
    data += xref(offsets, max(offsets) + 1, 1) + b"startxref\n%d\n%%%%EOF\n" % at
    return data


def update(data, objects, size):
    prev = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    if not data.endswith(b"\n"):
        data += b"\n"
    offsets = {}
    for n, body in objects:
        offsets[n] = len(data)
        data += obj(n, body)
    at = len(data)
    return data + xref(offsets, size, 1, prev) + b"startxref\n%d\n%%%%EOF\n" % at


def sig_dict(cert_der=None):
    kind = b"/adbe.x509.rsa_sha1/Cert <" + cert_der.hex().encode() + b">" if cert_der else b"/adbe.pkcs7.detached"
    return (b"<</Type/Sig/Filter/Adobe.PPKLite/SubFilter" + kind + b"/ByteRange" + PLACEHOLDER +
            b"/Contents <" + b"0" * (2 * ROOM) + b">/M(D:20260101000000Z)/Reason(testing)>>")


PAGES = [
    (2, b"<</Type/Pages/Kids[3 0 R]/Count 1>>"),
    (3, b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Annots[4 0 R]>>"),
]


def rsa_sha1(signed, key):
    """The raw PKCS #1 signature of the SHA-1 digest, as one OCTET STRING."""
    sig = subprocess.run(["openssl", "dgst", "-sha1", "-sign", key, "-binary"], input=signed, capture_output=True,
                         check=True).stdout
    return b"\x04\x82" + len(sig).to_bytes(2, "big") + sig


def cms(signed, cert, key, chain):
    cmd = ["openssl", "cms", "-sign", "-binary", "-md", "sha256", "-outform", "DER", "-signer", cert, "-inkey", key]
    if chain and chain != "-":
        cmd += ["-certfile", chain]
    return subprocess.run(cmd, input=signed, capture_output=True, check=True).stdout


def fill(data, cert, key, chain, gap=None, raw=False):
    """Signs the last placeholder; gap (start, end) overrides the range."""
    at = data.rindex(b"/ByteRange" + PLACEHOLDER) + len(b"/ByteRange")
    start = data.index(b"/Contents <", at) + len(b"/Contents ")
    end = data.index(b">", start) + 1
    a, b = gap if gap else (start, end)
    rng = b"[0 %010d %010d %010d]" % (a, b, len(data) - b)
    data = data[:at] + rng + data[at + len(rng):]
    der = rsa_sha1(data[:a] + data[b:], key) if raw else cms(data[:a] + data[b:], cert, key, chain)
    hexsig = der.hex().encode().ljust(end - start - 2, b"0")
    return data[:start + 1] + hexsig + data[end - 1:]


def base(kind):
    field = b"<</FT/Sig/T(Empty)/P 3 0 R/Type/Annot/Subtype/Widget/Rect[0 0 0 0]/F 132>>"
    if kind == "kids-unsigned":
        return document([(1, b"<</Type/Catalog/Pages 2 0 R/AcroForm 5 0 R>>")] + PAGES +
                        [(4, b"<</Parent 6 0 R/T(Empty)/P 3 0 R/Type/Annot/Subtype/Widget/Rect[0 0 0 0]>>"),
                         (5, b"<</Fields[6 0 R]>>"), (6, b"<</FT/Sig/T(Group)/Kids[4 0 R]>>")])
    if kind == "unsigned":
        return document([(1, b"<</Type/Catalog/Pages 2 0 R/AcroForm 5 0 R>>")] + PAGES + [(4, field),
                                                                                         (5, b"<</Fields[4 0 R]>>")])
    return document([(1, b"<</Type/Catalog/Pages 2 0 R>>"), (2, b"<</Type/Pages/Kids[3 0 R]/Count 1>>"),
                     (3, b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>")])


def signed(cert, key, chain, kids, raw=False):
    if raw:
        der = subprocess.run(["openssl", "x509", "-in", cert, "-outform", "DER"], capture_output=True,
                             check=True).stdout
        objects = [(1, b"<</Type/Catalog/Pages 2 0 R/AcroForm 5 0 R>>")] + PAGES + [
            (4, b"<</FT/Sig/T(Sig1)/V 6 0 R/P 3 0 R/Type/Annot/Subtype/Widget/Rect[0 0 0 0]>>"),
            (5, b"<</Fields[4 0 R]/SigFlags 3>>"), (6, sig_dict(der))]
        return fill(document(objects), cert, key, chain, raw=True)
    widget = b"/P 3 0 R/Type/Annot/Subtype/Widget/Rect[0 0 0 0]/F 132"
    if kids:
        # The signature is a kid of a parent field that gives /FT.
        objects = [(1, b"<</Type/Catalog/Pages 2 0 R/AcroForm 5 0 R>>")] + PAGES + [
            (4, b"<</Parent 7 0 R/T(Sig1)/V 6 0 R" + widget + b">>"), (5, b"<</Fields[7 0 R]/SigFlags 3>>"),
            (6, sig_dict()), (7, b"<</FT/Sig/T(Signatures)/Kids[4 0 R]>>")]
    else:
        objects = [(1, b"<</Type/Catalog/Pages 2 0 R/AcroForm 5 0 R>>")] + PAGES + [
            (4, b"<</FT/Sig/T(Sig1)/V 6 0 R" + widget + b">>"), (5, b"<</Fields[4 0 R]/SigFlags 3>>"),
            (6, sig_dict())]
    return fill(document(objects), cert, key, chain)


def second(data, cert, key, chain):
    fields = b"<</FT/Sig/T(Sig2)/V 9 0 R/P 3 0 R/Type/Annot/Subtype/Widget/Rect[0 0 0 0]/F 132>>"
    data = update(data, [(5, b"<</Fields[4 0 R 8 0 R]/SigFlags 3>>"), (8, fields), (9, sig_dict())], 10)
    return fill(data, cert, key, chain)


def ranges(data):
    return [tuple(int(v) for v in m.groups())
            for m in re.finditer(rb"/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\]", data)]


def forge(data, kind, args):
    at = data.rindex(b"/ByteRange[") + len(b"/ByteRange")
    rng = ranges(data)[-1]
    if kind == "notzero":
        return data[:at] + b"[1" + data[at + 2:]
    if kind == "overlap":
        new = b"[0 %010d %010d %010d]" % (rng[1], rng[1] - 10, rng[3] + 10 + rng[2] - rng[1])
        return data[:at] + new + data[at + len(new):]
    if kind == "tamper":
        i = data.index(b"/MediaBox[0 0 612") + len(b"/MediaBox[0 0 61")
        return data[:i] + b"3" + data[i + 1:]
    if kind == "append":
        return update(data, [(2, b"<</Type/Pages/Kids[3 0 R]/Count 1/Changed true>>")], 7)
    if kind == "gap":
        # Re-signed over ranges whose gap is the /M string: /Contents lies
        # in the signed bytes, and whatever it says is not covered.
        cert, key, chain = args
        data = data[:at] + PLACEHOLDER + data[at + len(PLACEHOLDER):]
        m = data.index(b"/M(", at) + 2
        return fill(data, cert, key, chain, (m, data.index(b")", m) + 1))
    raise SystemExit("unknown forgery " + kind)


def main(argv):
    cmd = argv[1]
    if cmd == "base":
        out = base(argv[3] if len(argv) > 3 else "")
    elif cmd == "signed":
        mode = argv[6] if len(argv) > 6 else ""
        out = signed(argv[3], argv[4], argv[5], mode == "kids", mode == "rsasha1")
    elif cmd == "second":
        out = second(open(argv[2], "rb").read(), argv[4], argv[5], argv[6])
        argv = argv[:2] + argv[3:]
    elif cmd == "forge":
        out = forge(open(argv[2], "rb").read(), argv[4], argv[5:8])
        argv = argv[:2] + argv[3:]
    elif cmd == "ranges":
        for r in ranges(open(argv[2], "rb").read()):
            print(*r)
        return
    else:
        raise SystemExit(__doc__)
    open(argv[2], "wb").write(out)


if __name__ == "__main__":
    main(sys.argv)

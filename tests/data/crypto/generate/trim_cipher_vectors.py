#!/usr/bin/python3
"""Copies the cipher vectors the tests read from Debian's
python3-cryptography-vectors into tests/data/crypto/ciphers, trimmed.

Run from the repository root: /usr/bin/python3 tests/data/crypto/generate/trim_cipher_vectors.py
"""
import os
import re

SRC = "/usr/lib/python3/dist-packages/cryptography_vectors"
DST = os.path.join(os.path.dirname(__file__), "..", "ciphers")


def records(path):
    """(section headers, record lines) in file order; comments dropped. A
    run of "[...]" lines after a record starts a new set of headers."""
    headers, current, out, in_headers = [], [], [], False
    for raw in open(path, encoding="utf-8"):
        line = raw.strip()
        if line.startswith("#"):
            continue
        if line.startswith("["):
            if current:
                out.append((list(headers), current))
                current = []
            if not in_headers:
                headers, in_headers = [], True
            headers.append(line)
            continue
        if not line:
            if current:
                out.append((list(headers), current))
                current = []
            continue
        in_headers = False
        current.append(line)
    if current:
        out.append((list(headers), current))
    return out


def field(rec, name):
    for line in rec:
        m = re.match(r"(\w+)\s*=\s*(.*)", line)
        if m and m.group(1).upper() == name.upper():
            return m.group(2)
    return None


def write(name, kept):
    os.makedirs(DST, exist_ok=True)
    with open(os.path.join(DST, name), "w", encoding="utf-8") as f:
        f.write("# Trimmed from python3-cryptography-vectors by generate/trim_cipher_vectors.py\n")
        last = None
        for headers, rec in kept:
            if headers != last:
                f.write("\n" + "\n".join(headers) + "\n")
                last = headers
            f.write("\n" + "\n".join(rec) + "\n")


def copy(src, name, keep=lambda headers, rec, seen: True):
    kept, seen = [], {}
    for headers, rec in records(os.path.join(SRC, src)):
        key = tuple(headers)
        if keep(headers, rec, seen.setdefault(key, [])):
            seen[key].append(rec)
            kept.append((headers, rec))
    write(name, kept)


def section_values(headers):
    values = {}
    for h in headers:
        m = re.match(r"\[(\w+) = (\d+)\]", h)
        if m:
            values[m.group(1)] = int(m.group(2))
    return values


def gcm_keep(headers, rec, seen):
    v = section_values(headers)
    if v.get("PTlen") not in (0, 128, 408) or v.get("AADlen") not in (0, 160, 720):
        return False
    if v.get("Taglen") not in (128, 104, 96, 32):
        return False
    fail = "FAIL" in rec
    return not any(("FAIL" in r) == fail for r in seen)


def first(n):
    return lambda headers, rec, seen: len(seen) < n


for mode in ("ECB", "CBC", "OFB"):
    for bits in (128, 192, 256):
        copy(f"ciphers/AES/{mode}/{mode}GFSbox{bits}.rsp", f"AES-{mode}GFSbox{bits}.rsp")
        copy(f"ciphers/AES/{mode}/{mode}MMT{bits}.rsp", f"AES-{mode}MMT{bits}.rsp")
for bits in (128, 192, 256):
    copy(f"ciphers/AES/CFB/CFB128GFSbox{bits}.rsp", f"AES-CFB128GFSbox{bits}.rsp")
    copy(f"ciphers/AES/CFB/CFB128MMT{bits}.rsp", f"AES-CFB128MMT{bits}.rsp")
    copy(f"ciphers/AES/CTR/aes-{bits}-ctr.txt", f"AES-CTR{bits}.txt")
    copy(f"ciphers/AES/GCM/gcmEncryptExtIV{bits}.rsp", f"AES-gcmEncryptExtIV{bits}.rsp", gcm_keep)
    copy(f"ciphers/AES/GCM/gcmDecrypt{bits}.rsp", f"AES-gcmDecrypt{bits}.rsp", gcm_keep)
    copy(f"keywrap/kwtestvectors/KW_AE_{bits}.txt", f"KW_AE_{bits}.txt", first(6))
    copy(f"keywrap/kwtestvectors/KW_AD_{bits}.txt", f"KW_AD_{bits}.txt", first(6))

for bits in (128, 256):
    for tweak in ("dataunitseqno", "128hexstr"):
        def xts_keep(headers, rec, seen):
            unit = int(field(rec, "DataUnitLen"))
            return unit in (128, 200, 256) and sum(field(r, "DataUnitLen") == str(unit) for r in seen) < 3
        copy(f"ciphers/AES/XTS/tweak-{tweak}/XTSGenAES{bits}.rsp", f"AES-XTS{bits}-{tweak}.rsp", xts_keep)

for mode, name in (("ECB", "TECBMMT"), ("CBC", "TCBCMMT"), ("OFB", "TOFBMMT"), ("CFB", "TCFB64MMT")):
    for keys in (2, 3):
        copy(f"ciphers/3DES/{mode}/{name}{keys}.rsp", f"TDES-{name}{keys}.rsp")

for mode in ("ecb", "cbc", "cfb", "ofb"):
    copy(f"ciphers/Blowfish/bf-{mode}.txt", f"blowfish-{mode}.txt")
for bits in (40, 56, 64, 80, 128, 192, 256):
    copy(f"ciphers/ARC4/rfc-6229-{bits}.txt", f"arc4-rfc6229-{bits}.txt")
copy("ciphers/ChaCha20/rfc7539.txt", "chacha20-rfc7539.txt")
copy("ciphers/ChaCha20Poly1305/openssl.txt", "chacha20poly1305-openssl.txt")
copy("ciphers/ChaCha20Poly1305/boringssl.txt", "chacha20poly1305-boringssl.txt")
copy("poly1305/rfc7539.txt", "poly1305-rfc7539.txt")

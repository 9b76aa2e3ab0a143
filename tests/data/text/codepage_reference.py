#!/usr/bin/python3
"""Dumps reference mappings of code pages for the code-page table tests.

Usage: codepage_reference.py SOURCE...   SOURCE is py:CODEC, icu:CONVERTER,
glibc:CHARMAP or perl:ENCODING, with an optional ",2" for double-byte pages and "+viet" for the
Vietnamese fallback of Windows-1258.
For each source it prints "page SOURCE", then "d CODE UNIT" for every code
that decodes to one BMP unit and "e UNIT CODE" for every unit that encodes to
a code decoding back to it (all numbers hex), then "end".
"""
import ctypes
import gzip
import struct
import subprocess
import sys


def python_codec(name):
    def decode(b):
        try:
            s = b.decode(name)
        except UnicodeDecodeError:
            return None
        return ord(s) if len(s) == 1 and ord(s) < 0x10000 else None

    def encode(u):
        try:
            return chr(u).encode(name)
        except UnicodeEncodeError:
            return None
    return decode, encode


def icu_codec(name):
    lib = ctypes.CDLL("libicuuc.so.72")
    p, i32, err = ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_int)

    def fn(n, res, args):
        f = getattr(lib, n + "_72")
        f.restype, f.argtypes = res, args
        return f
    open_ = fn("ucnv_open", p, [ctypes.c_char_p, err])
    to_u = fn("ucnv_toUChars", i32, [p, p, i32, ctypes.c_char_p, i32, err])
    reset = fn("ucnv_reset", None, [p])
    set_to = fn("ucnv_setToUCallBack", None, [p, p, p, p, p, err])
    set_from = fn("ucnv_setFromUCallBack", None, [p, p, p, p, p, err])
    from_u = fn("ucnv_fromUnicode", None,
                [p, ctypes.POINTER(p), p, ctypes.POINTER(p), p, p, ctypes.c_int8, err])
    e = ctypes.c_int(0)
    cnv = open_(name.encode(), ctypes.byref(e))
    set_to(cnv, ctypes.cast(lib.UCNV_TO_U_CALLBACK_STOP_72, p), None, None, None, ctypes.byref(e))
    buf = ctypes.create_string_buffer(64)

    def encode_all():
        # Every BMP unit but the surrogates in one conversion that skips the
        # units the page lacks; the offsets say which unit wrote each byte.
        # These pages keep no state between units, so this is each unit alone.
        units = [u for u in range(1, 0x10000) if not 0xD800 <= u < 0xE000]
        src = struct.pack(f"<{len(units)}H", *units)
        size = 4 * len(units)
        out, offsets = ctypes.create_string_buffer(size), (ctypes.c_int32 * size)()
        source = ctypes.c_void_p(ctypes.cast(src, ctypes.c_void_p).value)
        target = ctypes.c_void_p(ctypes.addressof(out))
        e = ctypes.c_int(0)
        set_from(cnv, ctypes.cast(lib.UCNV_FROM_U_CALLBACK_SKIP_72, p), None, None, None, ctypes.byref(e))
        reset(cnv)
        from_u(cnv, ctypes.byref(target), ctypes.addressof(out) + size, ctypes.byref(source),
               source.value + len(src), offsets, 1, ctypes.byref(e))
        if e.value > 0:
            sys.exit(f"{name}: ucnv_fromUnicode failed ({e.value})")
        written = out.raw[:target.value - ctypes.addressof(out)]
        table = {}
        for k in range(len(written)):
            unit = units[offsets[k]]
            table[unit] = table.get(unit, b"") + written[k:k + 1]
        return table
    table = encode_all()

    def decode(b):
        reset(cnv)
        e = ctypes.c_int(0)
        n = to_u(cnv, buf, 16, b, len(b), ctypes.byref(e))
        return struct.unpack("<H", buf.raw[:2])[0] if e.value <= 0 and n == 1 else None

    def encode(u):
        return table.get(u)
    return decode, encode


def table_codec(table):
    reverse = {}
    for code, unit in sorted(table.items()):
        reverse.setdefault(unit, code)

    def decode(b):
        return table.get(b[0]) if len(b) == 1 else None

    def encode(u):
        return bytes([reverse[u]]) if u in reverse else None
    return decode, encode


def glibc_codec(name):
    table = {}
    with gzip.open(f"/usr/share/i18n/charmaps/{name}.gz", "rt", encoding="latin-1") as f:
        body = False
        for line in f:
            body = body or line.startswith("CHARMAP")
            fields = line.split()
            if body and len(fields) > 1 and fields[0].startswith("<U") and len(fields[1]) == 4 \
                    and ".." not in fields[0]:
                table.setdefault(int(fields[1][2:], 16), int(fields[0][2:-1], 16))
    return table_codec(table)


def perl_codec(name):
    script = ("use Encode; for my $b (1..255) { my $s = eval { decode('%s', chr($b), 1) };"
              " printf \"%%02X %%04X\\n\", $b, ord($s) if defined $s && length($s) == 1; }" % name)
    out = subprocess.run(["perl", "-e", script], check=True, capture_output=True, text=True).stdout
    return table_codec({int(b, 16): int(u, 16) for b, u in (l.split() for l in out.splitlines())})


# Vietnamese letters that Windows-1258 writes as base letter and tone mark
# when it has no precomposed byte for them.
VIETNAMESE = list(range(0x1EA0, 0x1EFA)) + [
    0xC0, 0xC1, 0xC3, 0xC8, 0xC9, 0xCC, 0xCD, 0xD2, 0xD3, 0xD5, 0xD9, 0xDA, 0xDD, 0xE0, 0xE1,
    0xE3, 0xE8, 0xE9, 0xEC, 0xED, 0xF2, 0xF3, 0xF5, 0xF9, 0xFA, 0xFD, 0x128, 0x129, 0x168, 0x169]
TONES = {0x300: 0xCC, 0x301: 0xEC, 0x309: 0xD2, 0x303: 0xDE, 0x323: 0xF2}


def vietnamese_fallbacks(encode):
    import unicodedata
    for u in VIETNAMESE:
        if encode(u):
            continue
        parts = unicodedata.normalize("NFD", chr(u))
        tone = [c for c in parts if ord(c) in TONES][0]
        base = encode(ord(unicodedata.normalize("NFC", parts.replace(tone, ""))))
        yield f"e {u:X} {base[0] * 256 + TONES[ord(tone)]:X}"


def dump(source):
    source, _, extra = source.partition("+")
    descriptor, _, width = source.partition(",")
    kind, _, name = descriptor.partition(":")
    decode, encode = {"py": python_codec, "icu": icu_codec, "glibc": glibc_codec,
                      "perl": perl_codec}[kind](name)
    out = [f"page {source}{'+' + extra if extra else ''}"]
    singles = set()
    for b in range(1, 256):
        u = decode(bytes([b]))
        if u is not None:
            singles.add(b)
            out.append(f"d {b:X} {u:X}")
    if width == "2":
        for lead in range(0x81, 0x100):
            if lead in singles:
                continue
            for trail in range(0x21, 0x100):
                u = decode(bytes([lead, trail]))
                if u is not None:
                    out.append(f"d {lead * 256 + trail:X} {u:X}")
    for u in range(1, 0x10000):
        if 0xD800 <= u < 0xE000:
            continue
        b = encode(u)
        if b and 0 < len(b) <= 2 and decode(b) == u:
            out.append(f"e {u:X} {int.from_bytes(b, 'big'):X}")
    if extra == "viet":
        out.extend(vietnamese_fallbacks(encode))
    out.append("end")
    print("\n".join(out))


for source in sys.argv[1:]:
    dump(source)

#!/usr/bin/python3
"""Writes the built-in code-page tables (src/text/CodePageTables*.cpp).

Every table is produced from a published mapping that Debian carries:
Python's codecs, ICU's converters (libicuuc, called through ctypes), Perl's
Encode and glibc's charmaps. The source of each code page is fixed below, so
the output only changes when a source changes; run by hand after such a
change and commit the result:

    /usr/bin/python3 tools/gen_codepage_tables.py

Stored form of one table: a form letter ("c": the rest is the base64 of an
8-byte header, magic 0xB394A7E1 and payload size, both little-endian,
followed by a bzip2 stream; "x": the rest is the base64 of the payload).
Payload: "a" (bytes 01-7F are ASCII and not listed) or "x", then "u" for a
complete table, then two sections of delta-coded records in ascending order
of the UTF-16 unit: single bytes (byte delta, unit delta: 3 bytes, ended by
00) and double bytes (code delta, unit delta: 4 bytes, ended by 00 00).

Where one unit has several codes, the code the page writes for that unit
comes first (an encoder keeps the first code it meets for a unit) and the
others follow, so that decoding still knows them.

The script fails when a table disagrees with the record counts, slot counts
and known rows the library relies on.
"""
import base64
import bz2
import ctypes
import gzip
import os
import struct
import subprocess
import sys

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT_DIR = os.path.join(TOP, "src", "text")
MAGIC = 0xB394A7E1
PIECE = 4000  # characters per string literal of a multi-byte table

# --------------------------------------------------------------------------
# Sources. Each returns {code: unit} (code: byte, or lead * 256 + trail) and
# a preferred-code function for units that several codes share.


class Icu:
    def __init__(self):
        lib = ctypes.CDLL("libicuuc.so.72")
        suffix = "_72"

        def fn(name, res, args):
            f = getattr(lib, name + suffix)
            f.restype = res
            f.argtypes = args
            return f

        p, i32, err = ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_int)
        self.open = fn("ucnv_open", p, [ctypes.c_char_p, err])
        self.close = fn("ucnv_close", None, [p])
        self.to_u = fn("ucnv_toUChars", i32, [p, p, i32, ctypes.c_char_p, i32, err])
        self.from_u = fn("ucnv_fromUChars", i32, [p, ctypes.c_char_p, i32, p, i32, err])
        self.reset = fn("ucnv_reset", None, [p])
        self.set_to_cb = fn("ucnv_setToUCallBack", None, [p, p, p, p, p, err])
        self.set_from_cb = fn("ucnv_setFromUCallBack", None, [p, p, p, p, p, err])
        self.stop_to = ctypes.cast(getattr(lib, "UCNV_TO_U_CALLBACK_STOP" + suffix), p)
        self.stop_from = ctypes.cast(getattr(lib, "UCNV_FROM_U_CALLBACK_STOP" + suffix), p)

    def converter(self, name):
        err = ctypes.c_int(0)
        cnv = self.open(name.encode(), ctypes.byref(err))
        if err.value > 0 or not cnv:
            sys.exit(f"ICU has no converter {name}")
        self.set_to_cb(cnv, self.stop_to, None, None, None, ctypes.byref(err))
        self.set_from_cb(cnv, self.stop_from, None, None, None, ctypes.byref(err))
        return cnv


ICU = None


def icu_source(name, max_bytes):
    global ICU
    ICU = ICU or Icu()
    cnv = ICU.converter(name)
    buf = ctypes.create_string_buffer(64)

    def decode(b):
        ICU.reset(cnv)
        err = ctypes.c_int(0)
        n = ICU.to_u(cnv, buf, 16, b, len(b), ctypes.byref(err))
        if err.value > 0 or n != 1:
            return None
        return struct.unpack("<H", buf.raw[:2])[0]

    def encode(unit):
        ICU.reset(cnv)
        err = ctypes.c_int(0)
        u = struct.pack("<H", unit)
        n = ICU.from_u(cnv, buf, 64, u, 1, ctypes.byref(err))
        return None if err.value > 0 else buf.raw[:n]

    mapping = scan(decode, max_bytes)
    return mapping, encode


def python_source(codec, max_bytes):
    def decode(b):
        try:
            s = b.decode(codec)
        except UnicodeDecodeError:
            return None
        return ord(s) if len(s) == 1 and ord(s) < 0x10000 else None

    def encode(unit):
        try:
            return chr(unit).encode(codec)
        except UnicodeEncodeError:
            return None

    return scan(decode, max_bytes), encode


def perl_source(encoding):
    script = (
        "use Encode; for my $b (1..255) { my $s = eval { decode('%s', chr($b), Encode::FB_CROAK) };"
        " next unless defined $s && length($s) == 1; printf \"%%02X %%04X\\n\", $b, ord($s); }"
        % encoding)
    out = subprocess.run(["perl", "-e", script], check=True, capture_output=True, text=True).stdout
    # Encode's Hebrew maps the ASCII punctuation only in a right-to-left context
    mapping = {b: b for b in range(0x20, 0x7F)}
    for line in out.split("\n"):
        if line:
            b, u = line.split()
            if int(u, 16) < 0x10000:
                mapping[int(b, 16)] = int(u, 16)
    return mapping, None


def glibc_source(charmap):
    mapping = {}
    with gzip.open(f"/usr/share/i18n/charmaps/{charmap}.gz", "rt", encoding="latin-1") as f:
        body = False
        for line in f:
            if line.startswith("CHARMAP"):
                body = True
                continue
            if line.startswith("END CHARMAP"):
                break
            fields = line.split()
            if not body or len(fields) < 2 or not fields[0].startswith("<U"):
                continue
            seq = fields[1]
            if len(seq) != 4 or not seq.startswith("/x") or ".." in fields[0]:
                continue
            unit = int(fields[0][2:-1], 16)
            if unit < 0x10000:
                mapping.setdefault(int(seq[2:], 16), unit)
    return mapping, None


def scan(decode, max_bytes):
    mapping = {}
    for b in range(256):
        u = decode(bytes([b]))
        if u is not None:
            mapping[b] = u
    if max_bytes == 2:
        for lead in range(0x81, 0x100):
            if lead in mapping:
                continue
            for trail in range(0x21, 0x100):
                u = decode(bytes([lead, trail]))
                if u is not None:
                    mapping[lead * 256 + trail] = u
    mapping[0] = 0
    return mapping


def load(source, max_bytes=1):
    kind, _, name = source.partition(":")
    if kind == "py":
        return python_source(name, max_bytes)
    if kind == "icu":
        return icu_source(name, max_bytes)
    if kind == "perl":
        return perl_source(name)
    if kind == "glibc":
        return glibc_source(name)
    sys.exit(f"unknown source {source}")


# --------------------------------------------------------------------------
# The code pages. Single-byte: (code page, constant name, source).

SINGLE_BYTE = [
    (37, "IBM037", "py:cp037"), (437, "IBM437", "py:cp437"), (500, "IBM500", "py:cp500"),
    (708, "ASMO_708", "icu:ASMO-708"), (720, "DOS_720", "py:cp720"), (737, "ibm737", "py:cp737"),
    (775, "ibm775", "py:cp775"), (850, "ibm850", "py:cp850"), (852, "ibm852", "py:cp852"),
    (855, "IBM855", "py:cp855"), (857, "ibm857", "py:cp857"), (858, "IBM00858", "py:cp858"),
    (860, "IBM860", "py:cp860"), (861, "ibm861", "py:cp861"), (862, "DOS_862", "py:cp862"),
    (863, "IBM863", "py:cp863"), (864, "IBM864", "py:cp864"),
    (865, "IBM865", "py:cp865"), (866, "cp866", "py:cp866"), (869, "ibm869", "py:cp869"),
    (870, "IBM870", "icu:ibm-870_P100-1995"), (874, "windows_874", "py:cp874"),
    (875, "cp875", "py:cp875"), (1026, "IBM1026", "py:cp1026"),
    (1047, "IBM01047", "icu:ibm-1047_P100-1995"), (1140, "IBM01140", "py:cp1140"),
    (1141, "IBM01141", "icu:ibm-1141_P100-1997"), (1142, "IBM01142", "icu:ibm-1142_P100-1997"),
    (1143, "IBM01143", "icu:ibm-1143_P100-1997"), (1144, "IBM01144", "icu:ibm-1144_P100-1997"),
    (1145, "IBM01145", "icu:ibm-1145_P100-1997"), (1146, "IBM01146", "icu:ibm-1146_P100-1997"),
    (1147, "IBM01147", "icu:ibm-1147_P100-1997"), (1148, "IBM01148", "icu:ibm-1148_P100-1997"),
    (1149, "IBM01149", "icu:ibm-1149_P100-1997"),
    (1250, "windows_1250", "py:cp1250"), (1251, "windows_1251", "py:cp1251"),
    (1252, "windows_1252", "py:cp1252"), (1253, "windows_1253", "py:cp1253"),
    (1254, "windows_1254", "py:cp1254"), (1255, "windows_1255", "py:cp1255"),
    (1256, "windows_1256", "py:cp1256"), (1257, "windows_1257", "py:cp1257"),
    (1258, "windows_1258", "py:cp1258"),
    (10000, "macintosh", "icu:windows-10000"), (10004, "x_mac_arabic", "py:mac_arabic"),
    (10005, "x_mac_hebrew", "perl:MacHebrew"), (10006, "x_mac_greek", "icu:windows-10006"),
    (10007, "x_mac_cyrillic", "icu:windows-10007"), (10010, "x_mac_romanian", "perl:MacRomanian"),
    (10017, "x_mac_ukrainian", "glibc:MAC-UK"), (10021, "x_mac_thai", "perl:MacThai"),
    (10029, "x_mac_ce", "icu:windows-10029"), (10079, "x_mac_icelandic", "perl:MacIcelandic"),
    (10081, "x_mac_turkish", "icu:windows-10081"), (10082, "x_mac_croatian", "perl:MacCroatian"),
    (20105, "x_IA5", "glibc:ISO_646.IRV"), (20106, "x_IA5_German", "glibc:DIN_66003"),
    (20107, "x_IA5_Swedish", "glibc:SEN_850200_B"), (20108, "x_IA5_Norwegian", "glibc:NS_4551-1"),
    (20127, "us_ascii", "py:ascii"),
    (20261, "x_cp20261", "glibc:ISO_6937"), (20269, "x_cp20269", "glibc:ISO_6937"),
    (20273, "IBM273", "py:cp273"), (20277, "IBM277", "icu:ibm-277_P100-1995"),
    (20278, "IBM278", "icu:ibm-278_P100-1995"), (20280, "IBM280", "icu:ibm-280_P100-1995"),
    (20284, "IBM284", "icu:ibm-284_P100-1995"), (20285, "IBM285", "icu:ibm-285_P100-1995"),
    (20290, "IBM290", "icu:ibm-290_P100-1995"), (20297, "IBM297", "icu:ibm-297_P100-1995"),
    (20420, "IBM420", "icu:ibm-420_X120-1999"), (20423, "IBM423", "glibc:IBM423"),
    (20424, "IBM424", "py:cp424"), (20838, "IBM_Thai", "icu:ibm-838_P100-1995"),
    (20866, "koi8_r", "py:koi8_r"), (20871, "IBM871", "icu:ibm-871_P100-1995"),
    (20880, "IBM880", "glibc:IBM880"), (20905, "IBM905", "glibc:IBM905"),
    (21025, "cp1025", "icu:ibm-1025_P100-1995"), (21866, "koi8_u", "py:koi8_u"),
    (28591, "iso_8859_1", "py:cp1252"),  # the 1252 text, see SAME_TEXT
    (28592, "iso_8859_2", "py:iso8859_2"), (28593, "iso_8859_3", "py:iso8859_3"),
    (28594, "iso_8859_4", "py:iso8859_4"), (28595, "iso_8859_5", "py:iso8859_5"),
    (28596, "iso_8859_6", "py:iso8859_6"), (28597, "iso_8859_7", "py:iso8859_7"),
    (28598, "iso_8859_8", "py:iso8859_8"), (28599, "iso_8859_9", "py:iso8859_9"),
    (28600, "iso_8859_10", "py:iso8859_10"), (28601, "iso_8859_11", "py:iso8859_11"),
    (28603, "iso_8859_13", "py:iso8859_13"), (28605, "iso_8859_15", "py:iso8859_15"),
    (38598, "iso_8859_8_i", "py:iso8859_8"),
]

# Pages the library lists but no local source maps as the Windows page does.
LEFT_OUT = {
    20924: "IBM00924: no converter or charmap in Debian",
    1361: "Johab: no local mapping has its 16 single-byte and 17252 double-byte records "
          "(Python's johab: 0 and 17048)",
    10001: "x-mac-japanese: Perl's MacJapanese differs from the 6/3/81 difference list",
}

# Tables whose payload starts "x": bytes 01-7F are not plain ASCII.
NO_LOWER_ASCII = {37, 500, 870, 875, 1026, 1047, *range(1140, 1150), 10021, 20105, 20106, 20107,
                  20108, 20273, 20277, 20278, 20280, 20284, 20285, 20290, 20297, 20420, 20423,
                  20424, 20838, 20871, 20880, 20905, 20924, 21025}
# The library's 864 keeps ASCII whole (0x25 is the percent sign, not U+066A),
# and of the Mac pages that Encode leaves without DEL only Thai lacks it.
OVERRIDES = {864: {0x25: 0x25}, 10005: {0x7F: 0x7F}, 10010: {0x7F: 0x7F}, 10079: {0x7F: 0x7F},
             10082: {0x7F: 0x7F}}
SAME_TEXT = [(28591, 1252), (20261, 20269)]

# Multi-byte: code page, function, source, single-byte and double-byte record
# counts (one record per unit), primary slots, best-fit single bytes.
MULTI_BYTE = [
    (932, "GetEncShiftJis", "py:cp932", 70, 9206, 25183, {0xA0: 0x20, 0xA5: 0x5C}),
    (936, "GetGb2312", "icu:windows-936-2000", 3, 23940, 46811, {0xA0: 0x20}),
    (949, "GetKorean", "icu:windows-949-2000", 3, 17236, 32749, {0xA0: 0x20}),
    (950, "GetBig5", "icu:windows-950-2000", 3, 19710, 38459, {0xA0: 0x20}),
    (51932, "GetEucJP", "sjis-to-euc:932", 7, 9269, 25873, {0xA0: 0x20, 0xA5: 0x5C}),
    (51949, "GetEucKR", "euc-range:949", 3, 8414, 32749, {0xA0: 0x20}),
]
# 51936 has the text of 936 (GetEucCN) in structures of its own size; 52936
# uses the caches of 936.
EUC_CN = (51936, "GetEucCN", 38459)


def is_prime(n):
    return n > 1 and all(n % d for d in range(2, int(n ** 0.5) + 1))


# --------------------------------------------------------------------------
# Building records


def order_records(mapping, preferred, best_fit, lower_ascii):
    """Records (code, unit) in unit order; the preferred code of a unit first."""
    by_unit = {}
    for code, unit in mapping.items():
        if code == 0 or unit == 0:
            continue
        if lower_ascii and code < 0x80:
            continue
        by_unit.setdefault(unit, []).append(code)
    records = []
    for unit in sorted(set(by_unit) | set(best_fit)):
        codes = sorted(by_unit.get(unit, []))
        if unit in best_fit:
            codes = [best_fit[unit]] + [c for c in codes if c != best_fit[unit]]
        elif len(codes) > 1 and preferred:
            want = preferred(unit)
            want = int.from_bytes(want, "big") if want else None
            if want in codes:
                codes.remove(want)
                codes.insert(0, want)
        records.extend((c, unit) for c in codes)
    return records


def payload(records, lower_ascii):
    out = bytearray(b"a" if lower_ascii else b"x")
    out += b"u"
    prev_b = prev_u = 0
    for code, unit in records:
        if code < 0x100:
            out += struct.pack("<BH", (code - prev_b) & 0xFF, (unit - prev_u) & 0xFFFF)
            prev_b, prev_u = code, unit
    out += b"\x00"
    prev_c = prev_u = 0
    for code, unit in records:
        if code >= 0x100:
            out += struct.pack("<HH", (code - prev_c) & 0xFFFF, (unit - prev_u) & 0xFFFF)
            prev_c, prev_u = code, unit
    out += b"\x00\x00"
    return bytes(out)


def stored_text(body, compress=True):
    if not compress:
        return "x" + base64.b64encode(body).decode()
    block = struct.pack("<II", MAGIC, len(body)) + bz2.compress(body, 9)
    return "c" + base64.b64encode(block).decode()


def check_deltas(records):
    prev = {1: 0, 2: 0}
    for code, _ in records:
        kind = 1 if code < 0x100 else 2
        if code == prev[kind]:
            sys.exit("a record repeats the code before it: its delta would be 0")
        prev[kind] = code


# --------------------------------------------------------------------------
# Shift-JIS helpers for the EUC-JP table and the ISO-2022-JP last block.


def sjis_to_euc(code):
    """EUC-JP form of a Shift-JIS code as the library's converter makes it."""
    if code < 0x100:
        return 0x8E00 | code if 0xA1 <= code <= 0xDF else code
    s1, s2 = code >> 8, code & 0xFF
    if (0x81 <= s1 <= 0x9F or 0xE0 <= s1 <= 0xEF) and 0x40 <= s2 <= 0xFC:
        j1 = 2 * (s1 - 0x70) if s1 <= 0x9F else 2 * (s1 - 0xB0)
        if s2 < 0x9F:
            j1 -= 1
        j2 = s2 - 0x1F if s2 < 0x80 else (s2 - 0x20 if s2 < 0x9F else s2 - 0x7E)
        return ((j1 | 0x80) << 8) | (j2 | 0x80)
    return code


def last_block_text():
    codes = ([0xFA00 | t for t in range(0x5C, 0x7F)] + [0xFA00 | t for t in range(0x80, 0xFD)]
             + [0xFB00 | t for t in range(0x40, 0x7F)] + [0xFB00 | t for t in range(0x80, 0xFD)]
             + [0xFC00 | t for t in range(0x40, 0x4C)] + [0x8145, 0x8145]
             + [0xFA00 | t for t in range(0x40, 0x4A)] + [0x81CA]
             + [0xFA00 | t for t in range(0x55, 0x58)])
    if len(codes) != 376:
        sys.exit("last block: wrong number of codes")
    text = base64.b64encode(b"".join(struct.pack(">H", c) for c in codes)).decode()
    if len(text) != 1004:
        sys.exit("last block: wrong text length")
    return text


# --------------------------------------------------------------------------


def build_single_byte():
    texts = {}
    for cp, name, source in SINGLE_BYTE:
        mapping, preferred = load(source)
        mapping = {b: u for b, u in mapping.items() if b < 0x100}
        mapping.update(OVERRIDES.get(cp, {}))
        lower_ascii = all(mapping.get(b) == b for b in range(1, 0x80))
        if lower_ascii == (cp in NO_LOWER_ASCII):
            sys.exit(f"{cp}: lower-ASCII identity is {lower_ascii}, the library expects otherwise")
        best_fit = {0xA0: 0x20} if cp == 20127 else {}
        records = order_records(mapping, preferred, best_fit, lower_ascii)
        check_deltas(records)
        if cp == 20127 and records != [(0x20, 0xA0)]:
            sys.exit("20127 must hold exactly one record, 0x20 for U+00A0")
        texts[cp] = (name, stored_text(payload(records, lower_ascii), compress=cp != 20127))
    for cp, same in SAME_TEXT:
        if texts[cp][1] != texts[same][1]:
            sys.exit(f"{cp} must have the text of {same}")
    return texts


def finish(cp, func, records, n_single, n_double, slots, best_fit):
    check_deltas(records)
    single_units = {u for c, u in records if c < 0x100}
    double_units = {u for c, u in records if c >= 0x100}
    if len(single_units) != n_single or len(double_units) != n_double:
        sys.exit(f"{cp}: {len(single_units)} single-byte and {len(double_units)} double-byte "
                 f"units, expected {n_single} and {n_double}")
    for unit, byte in best_fit.items():
        if (byte, unit) not in records:
            sys.exit(f"{cp}: best-fit record {byte:02X} for U+{unit:04X} missing")
    extra = len(records) - len(single_units) - len(double_units)
    return cp, func, stored_text(payload(records, True)), slots, extra


def build_multi_byte():
    sources = {}
    tables = []
    for cp, func, source, n_single, n_double, slots, best_fit in MULTI_BYTE:
        kind, _, base = source.partition(":")
        if kind == "sjis-to-euc":
            # One record per record of the Shift-JIS table, its code converted
            # as the library converts Shift-JIS to EUC-JP; codes that two units
            # share decode to the first of them.
            base_records = sources[int(base)][2]
            records, seen = [], set()
            for code, unit in base_records:
                euc = sjis_to_euc(code)
                if (euc, unit) not in seen:
                    seen.add((euc, unit))
                    records.append((euc, unit))
            records.sort(key=lambda r: r[1])
            sources[cp] = ({}, None, records)
            tables.append(finish(cp, func, records, n_single, n_double, slots, best_fit))
            continue
        if kind == "euc-range":
            mapping = {c: u for c, u in sources[int(base)][0].items()
                       if c < 0x100 or (c >> 8 >= 0xA1 and c >> 8 <= 0xFE and (c & 0xFF) >= 0xA1
                                        and (c & 0xFF) <= 0xFE)}
            preferred = sources[int(base)][1]
        else:
            mapping, preferred = load(source, max_bytes=2)
        records = order_records(mapping, preferred, best_fit, True)
        sources[cp] = (mapping, preferred, records)
        tables.append(finish(cp, func, records, n_single, n_double, slots, best_fit))
    # Windows 932 maps 0xA0 to U+F8F0 and 0xFD-0xFF to U+F8F1-U+F8F3.
    m932 = sources[932][0]
    if [m932.get(b) for b in (0xA0, 0xFD, 0xFE, 0xFF)] != [0xF8F0, 0xF8F1, 0xF8F2, 0xF8F3]:
        sys.exit("932: private-use single bytes differ")
    return tables


def c_string_pieces(text):
    return [text[i:i + PIECE] for i in range(0, len(text), PIECE)]


HEADER = "// Generated by tools/gen_codepage_tables.py. Do not edit.\n"


def write_single(texts):
    path = os.path.join(OUT_DIR, "CodePageTablesSingle.cpp")
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write(HEADER)
        out.write("// The single-byte code pages, one stored text each.\n\n")
        out.write('#include "text/CodePageTables.h"\n\n')
        for cp in sorted(texts):
            name, text = texts[cp]
            out.write(f"// {cp}\nstatic const char _Enc_{name}[] =\n")
            for piece in c_string_pieces(text):
                out.write(f'    "{piece}"\n')
            out.write(";\n\n")
        out.write("const CodePageText kSingleByteTables[kNumSingleByteTables] = {\n")
        for cp in sorted(texts):
            out.write(f"    {{{cp}, _Enc_{texts[cp][0]}}},\n")
        out.write("};\n")


def write_multi(tables):
    path = os.path.join(OUT_DIR, "CodePageTablesMulti.cpp")
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write(HEADER)
        out.write("// The multi-byte code pages; each text is kept in pieces that its\n")
        out.write("// function appends in order.\n\n")
        out.write('#include "text/CodePageTables.h"\n\n#include "core/StringBuffer.h"\n\n')
        out.write("namespace {\n\n")
        out.write("bool appendPieces(const char* const* pieces, StringBuffer& out)\n{\n")
        out.write("    for (; *pieces; ++pieces) {\n        if (!out.append(*pieces))\n")
        out.write("            return false;\n    }\n    return true;\n}\n\n")
        for cp, func, text, _, extra in tables:
            out.write(f"// {cp}" + (f" ({extra} further codes decode to units listed before)"
                                     if extra else "") + "\n")
            out.write(f"const char* const k{func}Pieces[] = {{\n")
            for piece in c_string_pieces(text):
                out.write(f'    "{piece}",\n')
            out.write("    nullptr,\n};\n\n")
        out.write("} // namespace\n\n")
        for _, func, _, _, _ in tables:
            out.write(f"bool {func}(StringBuffer& out)\n{{\n")
            out.write(f"    return appendPieces(k{func}Pieces, out);\n}}\n\n")
        out.write("bool GetEucCN(StringBuffer& out)\n{\n    return GetGb2312(out);\n}\n\n")
        out.write("const MultiByteTableText kMultiByteTables[kNumMultiByteTables] = {\n")
        index = [(cp, func, slots) for cp, func, _, slots, _ in tables] + [EUC_CN]
        for cp, func, slots in sorted(index):
            if not is_prime(slots):
                sys.exit(f"{cp}: {slots} primary slots is not a prime")
            out.write(f"    {{{cp}, {func}, {slots}}},\n")
        out.write("};\n\n")
        out.write(f'const char kSjisFrom2022LastBlock[] =\n')
        for piece in c_string_pieces(last_block_text()):
            out.write(f'    "{piece}"\n')
        out.write(";\n")


def write_header(texts, tables):
    path = os.path.join(OUT_DIR, "CodePageTables.h")
    funcs = [func for _, func, _, _, _ in tables] + [EUC_CN[1]]
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write(HEADER)
        out.write("// The stored code-page tables: one text per single-byte page, one\n")
        out.write("// text-assembling function per multi-byte page, both sorted by code page.\n")
        out.write("#pragma once\n\n#include <cstdint>\n\nclass StringBuffer;\n\n")
        out.write("struct CodePageText {\n    int codePage;\n    const char* text;\n};\n\n")
        out.write("struct MultiByteTableText {\n    int codePage;\n")
        out.write("    bool (*append)(StringBuffer& out);\n    uint32_t primarySlots;\n};\n\n")
        out.write(f"constexpr unsigned kNumSingleByteTables = {len(texts)};\n")
        out.write(f"constexpr unsigned kNumMultiByteTables = {len(funcs)};\n")
        out.write("extern const CodePageText kSingleByteTables[kNumSingleByteTables];\n")
        out.write("extern const MultiByteTableText kMultiByteTables[kNumMultiByteTables];\n\n")
        for func in funcs:
            out.write(f"bool {func}(StringBuffer& out);\n")
        out.write("\n// Base64 of the 376 Shift-JIS codes of JIS rows 0x79-0x7C, two bytes each.\n")
        out.write("extern const char kSjisFrom2022LastBlock[];\n")


def main():
    texts = build_single_byte()
    tables = build_multi_byte()
    write_header(texts, tables)
    write_single(texts)
    write_multi(tables)
    for cp, func, text, slots, extra in tables:
        print(f"{cp} {func}: {len(text)} characters, {extra} decode-only codes")
    for cp, why in sorted(LEFT_OUT.items()):
        print(f"left out {cp}: {why}")


if __name__ == "__main__":
    main()

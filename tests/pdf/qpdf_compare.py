#!/usr/bin/python3
"""Compares the objects a test parsed out of a PDF file with what qpdf reads.

usage: qpdf_compare.py <pdf> <dump> <stream dir> [<password>]

The dump holds one line per object: "N G " and the object in the typed JSON
form the test writes ({"t": kind, ...}, arrays as lists, dictionaries as
{"t": "d", "e": [[key hex, value], ...]}). For each stream object N the
test wrote its decoded bytes to <stream dir>/N.bin, or nothing when it found
the data opaque. Prints "OK <objects> <streams>" or one line per mismatch.
"""
import json
import subprocess
import sys

# PDFDocEncoding where it differs from Latin-1 (ISO 32000-1 annex D.2).
PDFDOC = {0x18: 0x02D8, 0x19: 0x02C7, 0x1A: 0x02C6, 0x1B: 0x02D9, 0x1C: 0x02DD, 0x1D: 0x02DB, 0x1E: 0x02DA,
          0x1F: 0x02DC, 0x80: 0x2022, 0x81: 0x2020, 0x82: 0x2021, 0x83: 0x2026, 0x84: 0x2014, 0x85: 0x2013,
          0x86: 0x0192, 0x87: 0x2044, 0x88: 0x2039, 0x89: 0x203A, 0x8A: 0x2212, 0x8B: 0x2030, 0x8C: 0x201E,
          0x8D: 0x201C, 0x8E: 0x201D, 0x8F: 0x2018, 0x90: 0x2019, 0x91: 0x201A, 0x92: 0x2122, 0x93: 0xFB01,
          0x94: 0xFB02, 0x95: 0x0141, 0x96: 0x0152, 0x97: 0x0160, 0x98: 0x0178, 0x99: 0x017D, 0x9A: 0x0131,
          0x9B: 0x0142, 0x9C: 0x0153, 0x9D: 0x0161, 0x9E: 0x017E, 0xA0: 0x20AC}


def text_of(data):
    if data[:2] == b"\xfe\xff":
        return data[2:].decode("utf-16-be", "surrogatepass")
    if data[:3] == b"\xef\xbb\xbf":
        return data[3:].decode("utf-8")
    return "".join(chr(PDFDOC.get(b, b)) for b in data)


def name_bytes(text):
    if text.startswith("n:"):  # qpdf's form for names that are not UTF-8: PDF syntax
        raw, out, i = text[2:].encode("latin-1"), bytearray(), 0
        while i < len(raw):
            if raw[i:i + 1] == b"#" and i + 2 < len(raw) + 1:
                out.append(int(raw[i + 1:i + 3], 16))
                i += 3
            else:
                out.append(raw[i])
                i += 1
        return bytes(out)
    return text.encode("utf-8")


def same(ours, theirs, path, errors):
    """Whether our typed value equals qpdf's JSON value."""
    def bad(why):
        errors.append("%s: %s (ours %r, qpdf %r)" % (path, why, ours, theirs))
        return False

    kind = ours["t"] if isinstance(ours, dict) else "a"
    if kind == "a":
        if not isinstance(theirs, list) or len(theirs) != len(ours):
            return bad("array")
        return all([same(o, t, "%s[%d]" % (path, i), errors) for i, (o, t) in enumerate(zip(ours, theirs))])
    if kind == "d":
        if not isinstance(theirs, dict):
            return bad("dictionary")
        mine = {}
        for key_hex, value in ours["e"]:
            mine.setdefault(bytes.fromhex(key_hex), value)  # the first of a repeated key counts
        keys = {name_bytes(k): k for k in theirs}
        if set(mine) != set(keys):
            return bad("keys")
        return all([same(mine[k], theirs[keys[k]], path + "/" + k.decode("latin-1"), errors) for k in mine])
    if kind == "null":
        return theirs is None or bad("null")
    if kind == "b":
        return theirs == ours["v"] or bad("boolean")
    if kind == "n":
        try:
            return float(theirs) == float(ours["v"]) or bad("number")
        except (TypeError, ValueError):
            return bad("number")
    if kind == "r":
        return theirs == ours["v"] or bad("reference")
    if kind == "N":
        return (isinstance(theirs, str) and name_bytes(theirs) == bytes.fromhex(ours["h"])) or bad("name")
    if kind == "s":
        data = bytes.fromhex(ours["h"])
        if not isinstance(theirs, str):
            return bad("string")
        if theirs.startswith("b:"):
            return bytes.fromhex(theirs[2:]) == data or bad("string bytes")
        if theirs.startswith("u:"):
            return text_of(data) == theirs[2:] or bad("string text")
        return bad("string form")
    return bad("kind " + kind)


def main():
    pdf, dump, stream_dir = sys.argv[1:4]
    password = ["--password=" + sys.argv[4]] if len(sys.argv) > 4 else []
    out = subprocess.run(["qpdf"] + password + ["--json=2", "--json-key=qpdf", pdf], capture_output=True,
                         check=False).stdout
    objects = json.loads(out, parse_float=str)["qpdf"][1]
    errors, count, streams = [], 0, 0
    with open(dump) as f:
        for line in f:
            num, gen, text = line.split(" ", 2)
            ours = json.loads(text)
            entry = objects.get("obj:%s %s R" % (num, gen))
            if entry is None:
                errors.append("%s %s: not in qpdf's output" % (num, gen))
                continue
            count += 1
            if "stream" in entry:
                same(ours, entry["stream"]["dict"], "%s %s" % (num, gen), errors)
                try:
                    with open("%s/%s.bin" % (stream_dir, num), "rb") as s:
                        mine = s.read()
                except FileNotFoundError:
                    continue
                theirs = subprocess.run(["qpdf"] + password + ["--show-object=%s,%s" % (num, gen), "--filtered-stream-data", pdf],
                                        capture_output=True, check=False).stdout
                streams += 1
                if mine != theirs:
                    errors.append("%s %s: stream data differs (%d bytes, qpdf %d)" % (num, gen, len(mine), len(theirs)))
            else:
                same(ours, entry["value"], "%s %s" % (num, gen), errors)
    for e in errors:
        print(e)
    if not errors:
        print("OK %d %d" % (count, streams))


main()

#!/usr/bin/env python3
"""Test-only encoders for zip's shrink (method 1) and implode (method 6).

usage: legacy_zip.py shrink|implode FLAGS INPUT ZIP RAW

Writes ZIP, an archive with the one entry "plain" holding INPUT, and RAW,
the entry's compressed bytes alone. FLAGS: for shrink, the number of codes
between partial clears (0: none); for implode, "lit" and/or "8k".
"""
import struct
import sys
import zlib


class Bits:
    """Least significant bit first."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, width):
        self.acc |= value << self.n
        self.n += width
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def done(self):
        if self.n:
            self.out.append(self.acc & 0xFF)
        return bytes(self.out)


def shrink(data, clear_every):
    bits = Bits()
    parent = [256] * 256 + [None] * (8192 - 256)
    table = {}
    width = 9
    search = 256
    emitted = 0

    def emit(code):
        nonlocal width
        while code >= (1 << width):
            bits.put(256, width)
            bits.put(1, width)
            width += 1
        bits.put(code, width)

    def partial_clear():
        nonlocal search
        has_child = set(p for c, p in enumerate(parent) if c > 256 and p is not None and p > 256)
        for c in range(257, 8192):
            if parent[c] is not None and c not in has_child:
                parent[c] = None
        for key in [k for k, v in table.items() if parent[v] is None]:
            del table[key]
        search = 256

    def assign(prefix, byte):
        nonlocal search
        code = search + 1
        while code < 8192 and parent[code] is not None:
            code += 1
        if code < 8192:
            parent[code] = prefix
            table[(prefix, byte)] = code
            search = code

    if not data:
        return b""
    w = data[0]
    for c in data[1:]:
        if (w, c) in table:
            w = table[(w, c)]
            continue
        emit(w)
        emitted += 1
        # The pending entry's prefix must survive a clear (a literal, or a
        # code with children); readers refuse a full table, so it is
        # cleared before it fills.
        due = (clear_every and emitted % clear_every == 0) or len(table) > 8192 - 257 - 64
        if due and (w < 256 or any(p == w for p in parent[257:])):
            bits.put(256, width)
            bits.put(2, width)
            partial_clear()
        assign(w, c)
        w = c
    emit(w)
    return bits.done()


def code_lengths(freqs, count):
    """Huffman lengths (a complete code) for count symbols, all present."""
    import heapq
    total = sum(freqs)
    heap = [(f + total // 512 + 1, i, (i,)) for i, f in enumerate(freqs[:count])]
    heapq.heapify(heap)
    lengths = [0] * count
    uid = count
    while len(heap) > 1:
        f1, _, s1 = heapq.heappop(heap)
        f2, _, s2 = heapq.heappop(heap)
        for s in s1 + s2:
            lengths[s] += 1
        heapq.heappush(heap, (f1 + f2, uid, s1 + s2))
        uid += 1
    assert max(lengths) <= 16
    return lengths


def shannon_fano_codes(lengths):
    """The codes the reader assigns: from the longest (highest value) up."""
    order = sorted(range(len(lengths)), key=lambda s: (lengths[s], s))
    codes = [0] * len(lengths)
    code = 0
    inc = 0
    last = 0
    for s in reversed(order):
        code = (code + inc) & 0xFFFF
        if lengths[s] != last:
            last = lengths[s]
            inc = 1 << (16 - lengths[s])
        codes[s] = code >> (16 - lengths[s])
    return codes


def describe(bits, lengths):
    groups = []
    for l in lengths:
        if groups and groups[-1][0] == l and groups[-1][1] < 16:
            groups[-1][1] += 1
        else:
            groups.append([l, 1])
    bits.put(len(groups) - 1, 8)
    for l, n in groups:
        bits.put(l - 1, 4)
        bits.put(n - 1, 4)


def put_code(bits, code, length):
    for i in range(length - 1, -1, -1):
        bits.put((code >> i) & 1, 1)


def implode(data, literal_tree, eight_k):
    direct = 7 if eight_k else 6
    window = 8192 if eight_k else 4096
    minimum = 3 if literal_tree else 2
    # Tokens: greedy matches from a hash chain of 3-byte prefixes.
    tokens = []
    heads = {}
    i = 0
    while i < len(data):
        best_len, best_dist = 0, 0
        key = data[i:i + 3]
        for j in reversed(heads.get(key, [])[-16:]):
            if i - j > window:
                break
            n = 0
            while n < minimum + 63 + 255 and i + n < len(data) and data[j + n] == data[i + n]:
                n += 1
            if n > best_len:
                best_len, best_dist = n, i - j
        if best_len >= minimum:
            tokens.append((best_len, best_dist))
            step = best_len
        else:
            tokens.append((data[i],))
            step = 1
        for k in range(i, i + step):
            heads.setdefault(data[k:k + 3], []).append(k)
        i += step
    lit_f, len_f, dist_f = [0] * 256, [0] * 64, [0] * 64
    for t in tokens:
        if len(t) == 1:
            lit_f[t[0]] += 1
        else:
            len_f[min(t[0] - minimum, 63)] += 1
            dist_f[(t[1] - 1) >> direct] += 1
    bits = Bits()
    trees = []
    for freqs, count in ([(lit_f, 256)] if literal_tree else []) + [(len_f, 64), (dist_f, 64)]:
        lengths = code_lengths(freqs, count)
        describe(bits, lengths)
        trees.append((lengths, shannon_fano_codes(lengths)))
    lit = trees[0] if literal_tree else None
    ln, dist = trees[-2], trees[-1]
    for t in tokens:
        if len(t) == 1:
            bits.put(1, 1)
            if lit:
                put_code(bits, lit[1][t[0]], lit[0][t[0]])
            else:
                bits.put(t[0], 8)
        else:
            length, d = t
            bits.put(0, 1)
            bits.put((d - 1) & ((1 << direct) - 1), direct)
            hi = (d - 1) >> direct
            put_code(bits, dist[1][hi], dist[0][hi])
            sym = min(length - minimum, 63)
            put_code(bits, ln[1][sym], ln[0][sym])
            if sym == 63:
                bits.put(length - minimum - 63, 8)
    return bits.done()


def write_zip(path, name, plain, method, flags, packed):
    crc = zlib.crc32(plain)
    n = name.encode()
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, flags, method, 0, 0x21, crc, len(packed), len(plain),
                        len(n), 0) + n
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 10, flags, method, 0, 0x21, crc, len(packed),
                          len(plain), len(n), 0, 0, 0, 0, 0o100644 << 16, 0) + n
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(packed), 0)
    with open(path, "wb") as f:
        f.write(local + packed + central + end)


def main():
    kind, flags_arg, src, zip_path, raw_path = sys.argv[1:6]
    plain = open(src, "rb").read()
    if kind == "shrink":
        packed, method, flags = shrink(plain, int(flags_arg)), 1, 0
    else:
        lit, eight = "lit" in flags_arg, "8k" in flags_arg
        packed, method = implode(plain, lit, eight), 6
        flags = (2 if eight else 0) | (4 if lit else 0)
    write_zip(zip_path, "plain", plain, method, flags, packed)
    open(raw_path, "wb").write(packed)


if __name__ == "__main__":
    main()

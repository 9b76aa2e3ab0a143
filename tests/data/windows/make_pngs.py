#!/usr/bin/python3
"""Writes DIR/aN.png, an N x N RGBA gradient, for each size N given:
  make_pngs.py DIR N...
"""
import struct, sys, zlib


def chunk(t, b):
    return struct.pack(">I", len(b)) + t + b + struct.pack(">I", zlib.crc32(t + b))


for n in map(int, sys.argv[2:]):
    raw = b"".join(b"\0" + b"".join(bytes([x * 5 % 256, y * 3 % 256, n, 255]) for x in range(n)) for y in range(n))
    with open(f"{sys.argv[1]}/a{n}.png", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

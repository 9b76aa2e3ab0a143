# Writes archives whose entries share bytes, the way overlapping zip bombs
# are made, and an honest archive whose central records list the entries in
# the reverse of their order in the file.
# usage: overlap_zip.py full|quoted|cd|reversed OUT.zip
import struct
import sys
import zlib

KERNEL = b"\0" * (1 << 20)


def local(name, method, crc, csize, usize):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x21, crc, csize, usize, len(name), 0) + name


def central(name, method, crc, csize, usize, offset):
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0x21, crc, csize, usize,
                       len(name), 0, 0, 0, 0, 0, offset) + name


def end(count, cd_size, cd_offset):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, cd_size, cd_offset, 0)


def archive(entries, body):
    """entries: (name, method, crc, csize, usize, offset) in central order."""
    cd = b"".join(central(*e) for e in entries)
    return body + cd + end(len(entries), len(cd), len(body))


def deflated(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def full():
    # Every central record names the one local header.
    k = deflated(KERNEL)
    crc = zlib.crc32(KERNEL)
    body = local(b"k", 8, crc, len(k), len(KERNEL)) + k
    return archive([(b"e%d" % i, 8, crc, len(k), len(KERNEL), 0) for i in range(8)], body)


def quoted():
    # Each stored entry's data are the headers and data of all that follow;
    # the last is the deflated kernel.
    k = deflated(KERNEL)
    names = [b"q%d" % i for i in range(8)]
    records = [(names[-1], 8, zlib.crc32(KERNEL), len(k), len(KERNEL))]
    tail = local(*records[0]) + k
    for name in reversed(names[:-1]):
        records.insert(0, (name, 0, zlib.crc32(tail), len(tail), len(tail)))
        tail = local(*records[0]) + tail
    offsets, at = [], 0
    for r in records:
        offsets.append(at)
        at += 30 + len(r[0])
    return archive([r + (o,) for r, o in zip(records, offsets)], tail)


def into_cd():
    # A stored entry whose data run on over the central directory (its CRC
    # is left 0: the directory holds it).
    a = b"honest bytes"
    body = local(b"a", 0, zlib.crc32(a), len(a), len(a)) + a
    b_at = len(body)
    body += local(b"b", 0, 0, 0, 0) + b"b data"
    records = [(b"a", 0, zlib.crc32(a), len(a), len(a), 0)]
    cd_size = len(central(b"a", 0, 0, 0, 0, 0)) + len(central(b"b", 0, 0, 0, 0, 0))
    reach = len(b"b data") + cd_size
    records.append((b"b", 0, 0, reach, reach, b_at))
    return archive(records, body)


def reversed_order():
    files = [(b"first.txt", b"one " * 500), (b"second.txt", b"two " * 700), (b"third.txt", b"three")]
    body, entries = b"", []
    for name, data in files:
        d = deflated(data)
        entries.append((name, 8, zlib.crc32(data), len(d), len(data), len(body)))
        body += local(name, 8, zlib.crc32(data), len(d), len(data)) + d
    return archive(list(reversed(entries)), body)


kind, out = sys.argv[1], sys.argv[2]
make = {"full": full, "quoted": quoted, "cd": into_cd, "reversed": reversed_order}[kind]
open(out, "wb").write(make())

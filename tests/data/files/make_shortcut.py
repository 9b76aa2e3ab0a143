#!/usr/bin/env python3
"""Writes a shell-link (.lnk) file from a JSON description, following the
published layout: the 76-byte header, an item-ID list, the link information
(a local path, optionally a network share), the counted strings in UTF-16LE
or in the ANSI code page, and extra-data blocks.

usage: make_shortcut.py OUT.lnk JSON
JSON keys (all optional): unicode (default true), name, relativePath,
workingDir, arguments, iconLocation, items (list of hex strings), localPath,
netName, extraBlocks (number of blocks, tracker and
environment blocks in turn), noTerminator, flagsExtra.
"""
import json
import struct
import sys

CLSID = bytes.fromhex("0114020000000000c000000000000046")


def link_info(local_path, net_name):
    header_size = 0x1C
    volume = struct.pack("<IIII", 0x11, 3, 0x1234ABCD, 0x10) + b"\x00"
    parts = [volume]
    offsets = {}
    pos = header_size
    flags = 0
    offsets["volume"] = pos
    pos += len(volume)
    local = (local_path or "").encode("cp1252") + b"\x00"
    if local_path is not None:
        flags |= 1
        offsets["local"] = pos
        parts.append(local)
        pos += len(local)
    if net_name is not None:
        flags |= 2
        name = net_name.encode("cp1252") + b"\x00"
        cnrl = struct.pack("<IIIII", 0x14 + len(name), 0x2, 0x14, 0, 0x20000) + name
        offsets["net"] = pos
        parts.append(cnrl)
        pos += len(cnrl)
    offsets["suffix"] = pos
    parts.append(b"\x00")
    pos += 1
    head = struct.pack("<IIIIIII", pos, header_size, flags,
                       offsets["volume"] if flags & 1 else 0,
                       offsets.get("local", 0),
                       offsets.get("net", 0), offsets["suffix"])
    return head + b"".join(parts)


def counted(text, unicode):
    if unicode:
        return struct.pack("<H", len(text.encode("utf-16-le")) // 2) + text.encode("utf-16-le")
    raw = text.encode("cp1252")
    return struct.pack("<H", len(raw)) + raw


def environment_block(i):
    target = ("%%TEMP%%\\t%d" % i)
    return (struct.pack("<II", 0x314, 0xA0000001) + target.encode("cp1252").ljust(260, b"\x00") +
            target.encode("utf-16-le").ljust(520, b"\x00"))


def tracker_block():
    machine = b"lvtest".ljust(16, b"\x00")
    return struct.pack("<IIII", 0x60, 0xA0000003, 0x58, 0) + machine + bytes(range(64))


def main():
    out, desc = sys.argv[1], json.loads(sys.argv[2])
    unicode = desc.get("unicode", True)
    flags = 0x80 if unicode else 0
    body = b""
    items = [bytes.fromhex(h) for h in desc.get("items", [])]
    if items:
        flags |= 0x1
        id_list = b"".join(struct.pack("<H", len(i) + 2) + i for i in items) + b"\x00\x00"
        body += struct.pack("<H", len(id_list)) + id_list
    if "localPath" in desc or "netName" in desc:
        flags |= 0x2
        body += link_info(desc.get("localPath"), desc.get("netName"))
    for bit, key in ((0x4, "name"), (0x8, "relativePath"), (0x10, "workingDir"),
                     (0x20, "arguments"), (0x40, "iconLocation")):
        if key in desc:
            flags |= bit
            body += counted(desc[key], unicode)
    for i in range(desc.get("extraBlocks", 0)):
        body += tracker_block() if i % 2 == 0 else environment_block(i)
    if not desc.get("noTerminator"):
        body += b"\x00\x00\x00\x00"
    flags |= desc.get("flagsExtra", 0)
    filetime = 0x01D9F0F0F0F0F0F0
    header = struct.pack("<I16sIIQQQIIIH10s", 0x4C, CLSID, flags, 0x20, filetime, filetime,
                         filetime, 1234, 0, 1, 0, b"\x00" * 10)
    with open(out, "wb") as f:
        f.write(header + body)


main()

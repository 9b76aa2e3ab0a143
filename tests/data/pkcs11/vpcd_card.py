#!/usr/bin/python3
"""A card with a chosen ATR for a vpcd reader slot: it answers the
reader's power, reset and ATR requests and gives 90 00 to every APDU.

usage: vpcd_card.py PORT ATR_HEX
The vpcd link carries messages with a two-byte big-endian length; a
one-byte message is a reader request (0 off, 1 on, 2 reset, 4 ATR).
"""
import socket
import struct
import sys
import time


def read_exact(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def main():
    port, atr = int(sys.argv[1]), bytes.fromhex(sys.argv[2])
    for _ in range(200):
        try:
            s = socket.create_connection(("127.0.0.1", port))
            break
        except OSError:
            time.sleep(0.05)
    else:
        sys.exit(1)
    try:
        while True:
            (n,) = struct.unpack(">H", read_exact(s, 2))
            msg = read_exact(s, n)
            if n == 1:
                if msg[0] == 4:
                    s.sendall(struct.pack(">H", len(atr)) + atr)
                continue
            s.sendall(struct.pack(">H", 2) + b"\x90\x00")
    except EOFError:
        pass


main()

"""DKIM canonical forms of a message by dkimpy, one hex line each:
relaxed header, relaxed body, simple body.

  dkim_oracle.py FILE
"""
import sys

from dkim.canonicalization import Relaxed, Simple


def split_message(data):
    header, _, body = data.partition(b"\r\n\r\n")
    fields = []
    for line in (header + b"\r\n").split(b"\r\n")[:-1]:
        if line[:1] in (b" ", b"\t") and fields:
            fields[-1][1] += b"\r\n" + line
        else:
            name, _, value = line.partition(b":")
            fields.append([name, value])
    return [(n, v + b"\r\n") for n, v in fields], body


def main():
    with open(sys.argv[1], "rb") as f:
        headers, body = split_message(f.read())
    print(b"".join(n + b":" + v for n, v in Relaxed.canonicalize_headers(headers)).hex())
    print(Relaxed.canonicalize_body(body).hex())
    print(Simple.canonicalize_body(body).hex())


main()

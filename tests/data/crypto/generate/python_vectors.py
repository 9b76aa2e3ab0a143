# Writes the keyed BLAKE2b and HMAC-BLAKE2b file from Python's hashlib and
# hmac modules: run with /usr/bin/python3 in this directory.
import hashlib
import hmac


def pattern(n):
    return bytes((i * 7 + 3) & 255 for i in range(n))


def hexor00(b):
    return b.hex() if b else "00"


lines = ["# Keyed BLAKE2b (Mode = keyed) and HMAC-BLAKE2b with its 128-byte block (Mode = hmac)", ""]
for size in (16, 28, 32, 48, 64):
    for key in (b"", b"key", pattern(64), pattern(65), pattern(200)):
        for msg in (b"", b"abc", pattern(127), pattern(128), pattern(129), pattern(300)):
            if len(key) <= 64:
                lines += ["Mode = keyed", "Size = %d" % size, "Key = " + hexor00(key), "KeyLen = %d" % len(key),
                          "Len = %d" % (8 * len(msg)), "Msg = " + hexor00(msg),
                          "MD = " + hashlib.blake2b(msg, key=key, digest_size=size).hexdigest(), ""]
            mac = hmac.new(key, msg, lambda d=b"": hashlib.blake2b(d, digest_size=size)).hexdigest()
            lines += ["Mode = hmac", "Size = %d" % size, "Key = " + hexor00(key), "KeyLen = %d" % len(key),
                      "Len = %d" % (8 * len(msg)), "Msg = " + hexor00(msg), "MD = " + mac, ""]
open("../blake2b-keyed-hmac.txt", "w").write("\n".join(lines))

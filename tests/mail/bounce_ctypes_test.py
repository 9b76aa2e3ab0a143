#!/usr/bin/env python3
"""The bounce component's C functions called through ctypes: every one is
exported; with a null handle each gives its null answer (-1, false or null)
and setters do nothing; on a live handle ExamineMime classifies a report,
the ring and LvString forms agree, and a failed ExamineEml clears the
results.

usage: bounce_ctypes_test.py LIBRARY
"""
import ctypes as C
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from lvctypes import U16, text, u16  # noqa: E402

lib = C.CDLL(sys.argv[1])
H = C.c_void_p
failures = []


def fn(name, restype, *argtypes):
    f = getattr(lib, "LvBounceU_" + name)
    f.restype, f.argtypes = restype, list(argtypes)
    return f


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


B = {n: fn(n, r, *a) for n, r, a in [
    ("CreateW", H, ()), ("DisposeW", None, (H,)),
    ("getBounceAddressW", None, (H, H)), ("bounceAddressW", U16, (H,)),
    ("getBounceDataW", None, (H, H)), ("bounceDataW", U16, (H,)),
    ("getBounceTypeW", C.c_int, (H,)),
    ("getDebugLogFilePathW", None, (H, H)), ("putDebugLogFilePathW", None, (H, U16)),
    ("debugLogFilePathW", U16, (H,)),
    ("getLastErrorHtmlW", None, (H, H)), ("lastErrorHtmlW", U16, (H,)),
    ("getLastErrorTextW", None, (H, H)), ("lastErrorTextW", U16, (H,)),
    ("getLastErrorXmlW", None, (H, H)), ("lastErrorXmlW", U16, (H,)),
    ("getLastMethodSuccessW", C.c_bool, (H,)), ("putLastMethodSuccessW", None, (H, C.c_int)),
    ("getVerboseLoggingW", C.c_bool, (H,)), ("putVerboseLoggingW", None, (H, C.c_int)),
    ("getVersionW", None, (H, H)), ("versionW", U16, (H,)),
    ("ExamineEmailW", C.c_bool, (H, H)), ("ExamineEmlW", C.c_bool, (H, U16)),
    ("ExamineMimeW", C.c_bool, (H, U16)), ("SaveLastErrorW", C.c_bool, (H, U16)),
]}
S = {n: getattr(lib, "LvString_" + n) for n in ("CreateA", "DisposeA", "getStringUtf8")}
S["CreateA"].restype = H
S["DisposeA"].argtypes = [H]
S["getStringUtf8"].restype, S["getStringUtf8"].argtypes = C.c_char_p, [H]

# Null handles.
s = S["CreateA"]()
check("null type", B["getBounceTypeW"](None), -1)
for name in ("bounceAddressW", "bounceDataW", "debugLogFilePathW", "lastErrorHtmlW", "lastErrorTextW",
             "lastErrorXmlW", "versionW"):
    check("null " + name, bool(B[name](None)), False)
for name in ("getLastMethodSuccessW", "getVerboseLoggingW"):
    check("null " + name, B[name](None), False)
for name in ("getBounceAddressW", "getBounceDataW", "getDebugLogFilePathW", "getLastErrorHtmlW",
             "getLastErrorTextW", "getLastErrorXmlW", "getVersionW"):
    B[name](None, s)
check("null ExamineMime", B["ExamineMimeW"](None, u16("x")), False)
check("null ExamineEml", B["ExamineEmlW"](None, u16("/nonexistent")), False)
check("null ExamineEmail", B["ExamineEmailW"](None, None), False)
check("null SaveLastError", B["SaveLastErrorW"](None, u16("/nonexistent/x")), False)
B["putLastMethodSuccessW"](None, 1)
B["putVerboseLoggingW"](None, 1)
B["putDebugLogFilePathW"](None, u16("x"))
B["DisposeW"](None)

b = B["CreateW"]()
check("null email handle", B["ExamineEmailW"](b, None), False)
report = ("From: MAILER-DAEMON@relay.example\r\nSubject: Returned\r\nMIME-Version: 1.0\r\n"
          "Content-Type: multipart/report; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nFailed.\r\n"
          "--b\r\nContent-Type: message/delivery-status\r\n\r\nFinal-Recipient: rfc822; \u00e9va@example.net\r\n"
          "Action: failed\r\n--b--\r\n")
check("examine", B["ExamineMimeW"](b, u16(report)), True)
check("success", B["getLastMethodSuccessW"](b), True)
check("type", B["getBounceTypeW"](b), 1)
check("ring address", text(B["bounceAddressW"](b)), "\u00e9va@example.net")
B["getBounceAddressW"](b, s)
check("LvString address", S["getStringUtf8"](s).decode("utf-8"), "\u00e9va@example.net")
check("data", "Action: failed" in (text(B["bounceDataW"](b)) or ""), True)
check("version", text(B["versionW"](b)), "9.5.0.93")
check("missing file", B["ExamineEmlW"](b, u16("/nonexistent/x.eml")), False)
check("success after failure", B["getLastMethodSuccessW"](b), False)
check("type cleared", B["getBounceTypeW"](b), 0)
check("address cleared", text(B["bounceAddressW"](b)), "")
B["DisposeW"](b)
S["DisposeA"](s)

for f in failures:
    print("FAIL", f)
print("ok" if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)

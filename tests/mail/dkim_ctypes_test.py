#!/usr/bin/env python3
"""The DKIM component's C functions called from python3 through ctypes:
null handles and null holders, signing and verifying with a pre-loaded key
(dkimpy checks the signature), and the asynchronous verification, whose
bytes move into the task, with LoadTaskCaller showing that task's report.

usage: dkim_ctypes_test.py LIBRARY
"""
import base64
import ctypes as C
import os
import subprocess
import sys
import tempfile

import dkim

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from lvctypes import U16, Checks, bind, text, u16  # noqa: E402

lib = C.CDLL(sys.argv[1])
H = C.c_void_p
check = Checks()
keep = []


def fn(name, restype, *argtypes):
    return bind(lib, name, restype, *argtypes)


def w(s):
    p = u16(s)
    keep.append(p)
    return p


D = {n: fn("LvDkimU_" + n, r, *a) for n, r, a in [
    ("CreateW", H, ()), ("DisposeW", None, (H,)), ("putDkimDomainW", None, (H, U16)),
    ("putDkimSelectorW", None, (H, U16)), ("dkimCanonW", U16, (H,)), ("verifyInfoW", U16, (H,)),
    ("getDkimBodyLengthCountW", C.c_int, (H,)), ("putDkimBodyLengthCountW", None, (H, C.c_int)),
    ("AddDkimSignatureW", C.c_bool, (H, H, H)), ("VerifyDkimSignatureW", C.c_bool, (H, C.c_int, H)),
    ("VerifyDkimSignatureAsyncW", H, (H, C.c_int, H)), ("PrefetchPublicKeyAsyncW", H, (H, U16, U16)),
    ("NumDkimSignaturesW", C.c_int, (H, H)), ("NumDkimSigsW", C.c_int, (H, H)), ("DkimVerifyW", C.c_bool, (H, C.c_int, H)),
    ("NumDomainKeySigsW", C.c_int, (H, H)), ("LoadDkimPkW", C.c_bool, (H, U16, U16)),
    ("LoadPublicKeyW", C.c_bool, (H, U16, U16, U16)), ("LoadTaskCallerW", C.c_bool, (H, H)),
    ("getLastMethodSuccessW", C.c_bool, (H,)), ("SetDkimPrivateKeyW", C.c_bool, (H, H))]}
Task = {n: fn("LvTaskU_" + n, r, *a) for n, r, a in [
    ("DisposeW", None, (H,)), ("RunSynchronouslyW", C.c_bool, (H,)), ("GetResultBoolW", C.c_bool, (H,))]}
Bytes = {n: fn("LvByteData_" + n, r, *a) for n, r, a in [
    ("CreateA", H, ()), ("DisposeA", None, (H,)), ("getSize", C.c_int, (H,)),
    ("append2", C.c_int, (H, C.c_void_p, C.c_int)), ("getData", C.POINTER(C.c_ubyte), (H,))]}


def holder(raw):
    b = Bytes["CreateA"]()
    Bytes["append2"](b, raw, len(raw))
    return b


def content(b):
    return bytes(C.string_at(Bytes["getData"](b), Bytes["getSize"](b)))


# Null handles and holders: 0, -1 or null, and nothing called.
check("null NumDkimSignatures", D["NumDkimSignaturesW"](None, None), -1)
check("null NumDkimSigs", D["NumDkimSigsW"](None, None), -1)
check("null body length", D["getDkimBodyLengthCountW"](None), -1)
check("null ring", bool(D["dkimCanonW"](None)), False)
check("null verify", D["VerifyDkimSignatureW"](None, 0, None), False)
check("null async", D["VerifyDkimSignatureAsyncW"](None, 0, None), None)
D["putDkimDomainW"](None, w("x"))
D["DisposeW"](None)
h = D["CreateW"]()
check("null holder to the async form", D["VerifyDkimSignatureAsyncW"](h, 0, None), None)
check("null holder count", D["NumDkimSignaturesW"](h, None), -1)
check("null BinData", D["DkimVerifyW"](h, 0, None), False)
check("null private key", D["SetDkimPrivateKeyW"](h, None), False)
check("default canon", text(D["dkimCanonW"](h)), "relaxed")
check("null text is empty", D["LoadPublicKeyW"](h, None, None, None), False)

with tempfile.TemporaryDirectory() as t:
    key = os.path.join(t, "k.pem")
    subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key],
                   check=True, capture_output=True)
    pub = subprocess.run(["openssl", "pkey", "-in", key, "-pubout"], check=True, capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"], check=True,
                         capture_output=True).stdout
    check("load signing key", D["LoadDkimPkW"](h, w(open(key).read()), w("")), True)
    D["putDkimDomainW"](h, w("lvtest.example"))
    D["putDkimSelectorW"](h, w("sel"))
    check("pre-load", D["LoadPublicKeyW"](h, w("sel"), w("lvtest.example"), w(pub.decode())), True)

    raw = b"From: a@lvtest.example\r\nTo: b@lvtest.example\r\nSubject: ctypes\r\n\r\nbody\r\n"
    src, out = holder(raw), Bytes["CreateA"]()
    check("sign", D["AddDkimSignatureW"](h, src, out), True)
    signed = content(out)
    rec = b"v=DKIM1; k=rsa; p=" + base64.b64encode(der)
    check("dkimpy verifies", dkim.verify(signed, dnsfunc=lambda name, timeout=5: rec), True)
    check("count", D["NumDkimSignaturesW"](h, out), 1)

    # The asynchronous form takes the bytes over; a second component adopts
    # the task's caller and shows its report.
    task = D["VerifyDkimSignatureAsyncW"](h, 0, out)
    check("bytes moved into the task", Bytes["getSize"](out), 0)
    check("task ran", Task["RunSynchronouslyW"](task), True)
    check("task verdict", Task["GetResultBoolW"](task), True)
    other = D["CreateW"]()
    check("adopt caller", D["LoadTaskCallerW"](other, task), True)
    check("caller report", '"verified":"yes"' in (text(D["verifyInfoW"](other)) or ""), True)
    Task["DisposeW"](task)
    D["DisposeW"](other)

    tampered = holder(signed.replace(b"body", b"bodY"))
    check("tampered", D["VerifyDkimSignatureW"](h, 0, tampered), False)
    check("tampered reason", '"reason":"body hash mismatch"' in (text(D["verifyInfoW"](h)) or ""), True)
    for b in (src, out, tampered):
        Bytes["DisposeA"](b)
D["DisposeW"](h)

check.finish()

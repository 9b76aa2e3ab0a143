#!/usr/bin/python3
"""The SCP component's C functions called from python3 through ctypes, as
another language's binding calls them: the null-handle values, a text
upload and the result ring's download, and the asynchronous form of
UploadFile run as a task, against Debian's sshd started here on loopback.

usage: ctypes_test.py LIBRARY
"""
import ctypes as C
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lvctypes import U16, Checks, family, text, u16  # noqa: E402
from sshd_fixture import start_sshd, stop_sshd  # noqa: E402

lib = C.CDLL(sys.argv[1])
H = C.c_void_p
B = C.c_bool
I = C.c_int
check = Checks()


S = family(lib, "LvScpU_", [
    ("CreateW", H, ()), ("DisposeW", None, (H,)), ("getHeartbeatMsW", I, (H,)),
    ("UploadFileW", B, (H, U16, U16)), ("UploadStringW", B, (H, U16, U16, U16)),
    ("downloadStringW", U16, (H, U16, U16)), ("DownloadBdAsyncW", H, (H, U16, H)),
    ("UploadFileAsyncW", H, (H, U16, U16)), ("UseSshW", B, (H, H)),
    ("getLastMethodSuccessW", B, (H,)), ("lastErrorTextW", U16, (H,)),
])
SSH = family(lib, "LvSshU_", [
    ("CreateW", H, ()), ("DisposeW", None, (H,)), ("ConnectW", B, (H, U16, I)),
    ("AuthenticatePwW", B, (H, U16, U16)),
])
T = family(lib, "LvTaskU_", [
    ("RunW", B, (H,)), ("getFinishedW", B, (H,)), ("GetResultBoolW", B, (H,)), ("DisposeW", None, (H,)),
])


# Null handles and objects never reach a component.
check("getHeartbeatMs(null)", S["getHeartbeatMsW"](None), -1)
check("UploadFile(null)", S["UploadFileW"](None, u16("a"), u16("b")), False)
check("downloadString(null)", text(S["downloadStringW"](None, u16("a"), u16("utf-8"))), None)
h = S["CreateW"]()
check("DownloadBdAsync(null bd)", S["DownloadBdAsyncW"](h, u16("a"), None), None)
check("UseSsh(null)", S["UseSshW"](h, None), False)

work = tempfile.mkdtemp()
os.chmod(work, 0o755)
remote = f"/home/lvtest/scp-ctypes-{os.getpid()}"
sshd, port = start_sshd(work)
ssh = SSH["CreateW"]()
try:
    subprocess.run(["su", "lvtest", "-c", f"mkdir -p {remote}"], check=True)
    check("connect", SSH["ConnectW"](ssh, u16("127.0.0.1"), port), True)
    check("login", SSH["AuthenticatePwW"](ssh, u16("lvtest"), u16("lvpass")), True)
    check("UseSsh", S["UseSshW"](h, ssh), True)
    check("UploadString", S["UploadStringW"](h, u16(f"{remote}/t"), u16("gr\u00fc\u00df"), u16("iso-8859-1")), True)
    with open(f"{remote}/t", "rb") as f:
        check("uploaded bytes", f.read(), b"gr\xfc\xdf")
    check("downloadString", text(S["downloadStringW"](h, u16(f"{remote}/t"), u16("iso-8859-1"))), "gr\u00fc\u00df")
    check("downloadString of a missing file", text(S["downloadStringW"](h, u16(f"{remote}/none"), u16("utf-8"))), None)
    check("LastMethodSuccess after it", S["getLastMethodSuccessW"](h), False)

    with open(f"{work}/up", "wb") as f:
        f.write(os.urandom(300000))
    task = S["UploadFileAsyncW"](h, u16(f"{work}/up"), u16(f"{remote}/up"))
    check("UploadFileAsync gives a task", bool(task), True)
    check("LastMethodSuccess of the Async form", S["getLastMethodSuccessW"](h), True)
    check("task runs", T["RunW"](task), True)
    for _ in range(6000):
        if T["getFinishedW"](task):
            break
        time.sleep(0.01)
    check("task result", T["GetResultBoolW"](task), True)
    T["DisposeW"](task)
    with open(f"{work}/up", "rb") as a, open(f"{remote}/up", "rb") as b:
        check("uploaded file", a.read() == b.read(), True)
finally:
    S["DisposeW"](h)
    SSH["DisposeW"](ssh)
    stop_sshd(sshd, work, remote)

check.finish()

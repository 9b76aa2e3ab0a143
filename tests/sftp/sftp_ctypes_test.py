#!/usr/bin/python3
"""The SFTP component's C functions, with its listing and file-entry
objects, called from python3 through ctypes as another language's binding
calls them, against Debian's sshd started here on loopback: the null
conventions, logins, listings, handle reads and writes, transfers, times,
tree synchronisation, the C callbacks and the asynchronous forms.

usage: sftp_ctypes_test.py LIBRARY
"""
import ctypes as C
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
sys.path.insert(0, HERE)
from lvctypes import SYSTEMTIME, U16, Checks, family, text, u16  # noqa: E402
from sshd_fixture import start_sshd, stop_sshd  # noqa: E402

lib = C.CDLL(sys.argv[1])
H = C.c_void_p
B = C.c_bool
I = C.c_int
I64 = C.c_int64
check = Checks()


ST = C.POINTER(SYSTEMTIME)
ABORT = C.CFUNCTYPE(None, C.POINTER(C.c_int))
PERCENT = C.CFUNCTYPE(None, C.c_int, C.POINTER(C.c_int))
INFO = C.CFUNCTYPE(None, U16, U16)
TASKID = C.CFUNCTYPE(None, C.c_int)

P3 = (H, U16, I, I)  # path or handle, follow links, is handle
S = family(lib, "LvSFtpU_", [
    ("CreateW", H, ()), ("Create2W", H, (I,)), ("DisposeW", None, (H,)), ("setupReturnedObjCb", None, (H,)),
    ("setFnAbortCheckW", None, (H, ABORT)), ("setFnPercentDoneW", None, (H, PERCENT)),
    ("setFnProgressInfoW", None, (H, INFO)), ("setFnTaskIdCompletedW", None, (H, TASKID)),
    ("getHeartbeatMsW", I, (H,)), ("putHeartbeatMsW", None, (H, I)), ("getXferByteCountW", I, (H,)),
    ("getXferByteCount64W", I64, (H,)), ("getIsConnectedW", B, (H,)), ("getLastMethodSuccessW", B, (H,)),
    ("putLastMethodSuccessW", None, (H, I)), ("putUtcModeW", None, (H, I)), ("getProtocolVersionW", I, (H,)),
    ("lastErrorTextW", U16, (H,)), ("versionW", U16, (H,)), ("clientIdentifierW", U16, (H,)),
    ("putClientIdentifierW", None, (H, U16)), ("getSessionLogW", None, (H, H)), ("getLastErrorTextW", None, (H, H)),
    ("ConnectW", B, (H, U16, I)), ("AuthenticatePwW", B, (H, U16, U16)), ("AuthenticatePkW", B, (H, U16, H)),
    ("startKeyboardAuthW", U16, (H, U16)), ("continueKeyboardAuthW", U16, (H, U16)),
    ("InitializeSftpW", B, (H,)), ("CreateDirW", B, (H, U16)), ("DisconnectW", None, (H,)), ("getHostKeyFPW", U16, (H, U16, I, I)),
    ("openDirW", U16, (H, U16)), ("ReadDirW", H, (H, U16)), ("openFileW", U16, (H, U16, U16, U16)),
    ("CloseHandleW", B, (H, U16)), ("EofW", B, (H, U16)),
    ("WriteFileText64W", B, (H, U16, I64, U16, U16)), ("ReadFileBytes64W", B, (H, U16, I64, I, H)),
    ("WriteFileBytes32W", B, (H, U16, I, H)), ("ReadFileBytesW", B, (H, U16, I, H)),
    ("readFileText32W", U16, (H, U16, I, I, U16)),
    ("UploadFileByNameW", B, (H, U16, U16)), ("DownloadFileByNameW", B, (H, U16, U16)),
    ("DownloadBdW", B, (H, U16, H)), ("UploadSbW", B, (H, H, U16, U16, I)),
    ("FileExistsW", I, (H, U16, I)), ("GetFileOwnerW", B, P3 + (H,)), ("getFileSizeStrW", U16, P3),
    ("GetFileSize64W", I64, P3), ("GetFilePermissionsW", I, P3), ("SetPermissionsW", B, (H, U16, I, I)),
    ("GetFileLastModifiedW", B, P3 + (ST,)), ("getFileLastModifiedStrW", U16, P3),
    ("SetLastModifiedTimeW", B, (H, U16, I, ST)), ("RemoveFileW", B, (H, U16)),
    ("SyncTreeUploadW", B, (H, U16, U16, I, I)), ("realPathW", U16, (H, U16, U16)),
    ("LastJsonDataW", H, (H,)), ("LoadTaskCallerW", B, (H, H)),
    ("DownloadFileByNameAsyncW", H, (H, U16, U16)), ("ReadDirAsyncW", H, (H, U16)),
    ("GetFileOwnerAsyncW", H, P3), ("FileExistsAsyncW", H, (H, U16, I)),
    ("ReadFileBytesAsyncW", H, (H, U16, I)), ("WriteFileBytesAsyncW", H, (H, U16, H)),
    ("ConnectAsyncW", H, (H, U16, I)), ("AuthenticatePwAsyncW", H, (H, U16, U16)),
    ("InitializeSftpAsyncW", H, (H,)), ("GetFileLastModifiedDtAsyncW", H, P3), ("SyncTreeUploadAsyncW", H, (H, U16, U16, I, I)),
])
D = family(lib, "LvSFtpDirU_", [
    ("CreateW", H, ()), ("DisposeW", None, (H,)), ("getNumFilesAndDirsW", I, (H,)),
    ("originalPathW", U16, (H,)), ("getFilenameW", U16, (H, I)), ("GetFileObjectW", H, (H, I)),
    ("SortW", None, (H, U16, I)), ("LoadTaskResultW", B, (H, H)), ("getLastMethodSuccessW", B, (H,)),
])
F = family(lib, "LvSFtpFileU_", [
    ("DisposeW", None, (H,)), ("filenameW", U16, (H,)), ("fileTypeW", U16, (H,)), ("getSize64W", I64, (H,)),
    ("getSize32W", I, (H,)), ("sizeStrW", U16, (H,)), ("getIsDirectoryW", B, (H,)), ("getIsRegularW", B, (H,)),
    ("getUidW", I, (H,)), ("getPermissionsW", I, (H,)), ("getLastModifiedTimeW", None, (H, ST)),
    ("getGidW", I, (H,)), ("getIsSyncW", B, (H,)), ("GetLastModifiedDtW", H, (H,)),
])
T = family(lib, "LvTaskU_", [
    ("RunW", B, (H,)), ("WaitW", B, (H, I)), ("DisposeW", None, (H,)), ("GetResultBoolW", B, (H,)),
    ("GetResultIntW", I, (H,)), ("getResultStringW", U16, (H,)), ("GetResultBytesW", B, (H, H)),
    ("getTaskSuccessW", B, (H,)), ("getTaskIdW", I, (H,)), ("resultTypeW", U16, (H,)),
])
BD = family(lib, "LvBinDataU_", [("CreateW", H, ()), ("DisposeW", None, (H,)), ("getNumBytesW", I, (H,)),
                                  ("getEncodedW", U16, (H, U16))])
SB = family(lib, "LvStringBuilderU_", [("CreateW", H, ()), ("DisposeW", None, (H,)), ("AppendW", B, (H, U16))])
KEY = family(lib, "LvSshKeyU_", [("CreateW", H, ()), ("DisposeW", None, (H,)),
                                  ("FromOpenSshPrivateKeyW", B, (H, U16))])
DT = family(lib, "LvDateTimeU_", [("CreateW", H, ()), ("DisposeW", None, (H,)), ("GetAsUnixTimeW", I, (H, I)),
                                  ("LoadTaskResultW", B, (H, H))])
bytes_create = lib.LvByteData_CreateA
bytes_create.restype = H
bytes_dispose = lib.LvByteData_DisposeA
bytes_dispose.argtypes = [H]
bytes_size = lib.LvByteData_getSize
bytes_size.restype, bytes_size.argtypes = I, [H]
bytes_data = lib.LvByteData_getData
bytes_data.restype, bytes_data.argtypes = C.c_void_p, [H]
bytes_append = lib.LvByteData_appendStr
bytes_append.restype, bytes_append.argtypes = I, [H, C.c_char_p]


def contents(b):
    n = bytes_size(b)
    return C.string_at(bytes_data(b), n) if n else b""


def finish(task, seconds=120):
    """Runs a task to its end; the task stays the caller's."""
    check("task runs", T["RunW"](task), True)
    check("task ends in time", T["WaitW"](task, seconds * 1000), True)


# ---- the null conventions, one row per result kind ----
st = SYSTEMTIME()
NULL_ROWS = [
    ("bool method", lambda: S["ConnectW"](None, u16("h"), 22), False),
    ("int property", lambda: S["getHeartbeatMsW"](None), -1),
    ("int method", lambda: S["FileExistsW"](None, u16("p"), 1), -1),
    ("unsigned count", lambda: S["getXferByteCountW"](None), 0),
    ("64-bit property", lambda: S["getXferByteCount64W"](None), -1),
    ("64-bit method", lambda: S["GetFileSize64W"](None, u16("p"), 1, 0), -1),
    ("ring text", lambda: text(S["realPathW"](None, u16("."), None)), None),
    ("property ring text", lambda: text(S["versionW"](None)), None),
    ("new object", lambda: S["ReadDirW"](None, u16("x")), None),
    ("json object", lambda: S["LastJsonDataW"](None), None),
    ("task", lambda: S["ConnectAsyncW"](None, u16("h"), 22), None),
    ("record getter", lambda: S["GetFileLastModifiedW"](None, u16("p"), 1, 0, C.byref(st)), False),
    ("listing count", lambda: D["getNumFilesAndDirsW"](None), -1),
    ("listing name", lambda: text(D["getFilenameW"](None, 0)), None),
    ("entry uid", lambda: F["getUidW"](None), -1),
    ("entry gid", lambda: F["getGidW"](None), -1),
    ("entry permissions", lambda: F["getPermissionsW"](None), -1),
    ("entry size32", lambda: F["getSize32W"](None), -1),
    ("entry size64", lambda: F["getSize64W"](None), -1),
    ("entry flag", lambda: F["getIsSyncW"](None), False),
    ("entry date object", lambda: F["GetLastModifiedDtW"](None), None),
]
for what, call, want in NULL_ROWS:
    check(f"null handle: {what}", call(), want)
for void in (lambda: S["DisposeW"](None), lambda: S["setupReturnedObjCb"](None), lambda: D["DisposeW"](None),
             lambda: S["getSessionLogW"](None, None), lambda: F["getLastModifiedTimeW"](None, C.byref(st))):
    void()

h = S["CreateW"]()
S["putLastMethodSuccessW"](h, 1)
check("null holder", S["GetFileOwnerW"](h, u16("p"), 1, 0, None), False)
check("null record", S["GetFileLastModifiedW"](h, u16("p"), 1, 0, None), False)
check("null wrapper argument", S["DownloadBdW"](h, u16("p"), None), False)
check("null task", S["LoadTaskCallerW"](h, None), False)
check("null wrapper of an Async form", S["WriteFileBytesAsyncW"](h, u16("x"), None), None)
check("LastMethodSuccess untouched by null arguments", S["getLastMethodSuccessW"](h), True)
# Setters on a handle without a C router store nothing and never call back.
called = []
never = ABORT(lambda p: called.append(1))
S["setFnAbortCheckW"](h, never)
S["putHeartbeatMsW"](h, 20)
check("a connect to a closed port fails", S["ConnectW"](h, u16("127.0.0.1"), 1), False)
check("no callback without a router", called, [])

# The result ring keeps a text through nine further ring results.
S["putClientIdentifierW"](h, u16("SSH-2.0-ring"))
first = S["clientIdentifierW"](h)
for _ in range(9):
    S["versionW"](h)
check("ring text after nine more", text(first), "SSH-2.0-ring")

d = D["CreateW"]()
check("new listing is empty", (D["getNumFilesAndDirsW"](d), text(D["originalPathW"](d))), (0, ""))
check("no entry 0 in a new listing", D["GetFileObjectW"](d, 0), None)
check("its LastMethodSuccess", D["getLastMethodSuccessW"](d), False)
D["DisposeW"](d)
S["DisposeW"](h)

# ---- against sshd ----
work = tempfile.mkdtemp()
os.chmod(work, 0o755)
remote = f"/home/lvtest/sftp-ctypes-{os.getpid()}"
sshd, port = start_sshd(work)
subprocess.run(["ssh-keygen", "-q", "-N", "", "-t", "ed25519", "-f", f"{work}/k"], check=True)
shutil.copy(f"{work}/k.pub", f"{work}/authorized_keys")
os.chmod(f"{work}/authorized_keys", 0o644)
subprocess.run(["su", "lvtest", "-c", f"mkdir -p {remote}/tree/sub"], check=True)
events = []
keep = []  # callbacks stay alive while the library holds them


def session(owns=1):
    s = S["Create2W"](owns)
    check("connect", S["ConnectW"](s, u16("127.0.0.1"), port), True)
    check("password login", S["AuthenticatePwW"](s, u16("lvtest"), u16("lvpass")), True)
    check("initialise", S["InitializeSftpW"](s), True)
    return s


sessions = []
try:
    # Logins: key, and keyboard-interactive through its XML.
    k = S["Create2W"](1)
    sessions.append(k)
    key = KEY["CreateW"]()
    with open(f"{work}/k") as f:
        check("key loads", KEY["FromOpenSshPrivateKeyW"](key, u16(f.read())), True)
    check("connect for a key login", S["ConnectW"](k, u16("127.0.0.1"), port), True)
    fp = text(S["getHostKeyFPW"](k, u16("sha256"), 1, 1))
    want_fp = subprocess.run(["ssh-keygen", "-l", "-E", "sha256", "-f", f"{work}/h.pub"], capture_output=True,
                             text=True).stdout.split()[1]
    # ssh-keygen leaves out the base64 padding.
    check("host key fingerprint", fp.rstrip("=") if fp else fp, "ssh-ed25519 " + want_fp)
    check("key login", S["AuthenticatePkW"](k, u16("lvtest"), key), True)
    check("sftp after a key login", S["InitializeSftpW"](k), True)
    KEY["DisposeW"](key)
    kb = S["Create2W"](1)
    sessions.append(kb)
    check("connect for keyboard-interactive", S["ConnectW"](kb, u16("127.0.0.1"), port), True)
    prompts = text(S["startKeyboardAuthW"](kb, u16("lvtest")))
    check("keyboard-interactive prompt", prompts is not None and "<infoRequest" in prompts and "assword" in prompts,
          True)
    outcome = text(S["continueKeyboardAuthW"](kb, u16("lvpass")))
    check("keyboard-interactive outcome", outcome is not None and "<success" in outcome, True)
    check("sftp after keyboard-interactive", S["InitializeSftpW"](kb), True)

    s = session()
    sessions.append(s)
    # Handles: text at a 64-bit offset beyond 4 GiB, bytes at a 32-bit one.
    name = f"{remote}/rw.bin"
    handle = text(S["openFileW"](s, u16(name), u16("readWrite"), u16("createTruncate")))
    check("open gives a handle", bool(handle), True)
    big = (1 << 32) + 5
    check("write at a 64-bit offset", S["WriteFileText64W"](s, u16(handle), big, u16("utf-8"), u16("tail")), True)
    b = bytes_create()
    bytes_append(b, b"head")
    check("write at a 32-bit offset", S["WriteFileBytes32W"](s, u16(handle), 2, b), True)
    out = bytes_create()
    check("read at a 64-bit offset", S["ReadFileBytes64W"](s, u16(handle), big - 1, 10, out), True)
    check("bytes read there", contents(out), b"\0tail")
    check("text read at a 32-bit offset", text(S["readFileText32W"](s, u16(handle), 2, 4, u16("utf-8"))), "head")
    check("close", S["CloseHandleW"](s, u16(handle)), True)
    check("remote size", os.path.getsize(name), big + 4)
    check("GetFileSize64", S["GetFileSize64W"](s, u16(name), 1, 0), big + 4)
    check("LastMethodSuccess of GetFileSize64", S["getLastMethodSuccessW"](s), True)
    check("GetFileSize64 of a missing file", S["GetFileSize64W"](s, u16(name + "x"), 1, 0), -1)
    check("LastMethodSuccess of a failed GetFileSize64", S["getLastMethodSuccessW"](s), False)
    check("getFileSizeStr of a missing file", text(S["getFileSizeStrW"](s, u16(name + "x"), 1, 0)), None)
    check("remove", S["RemoveFileW"](s, u16(name)), True)
    check("FileExists after removing", S["FileExistsW"](s, u16(name), 1), 0)
    check("LastMethodSuccess stays from the removal", S["getLastMethodSuccessW"](s), True)

    # Files and memory.
    payload = os.urandom(200000)
    with open(f"{work}/up", "wb") as f:
        f.write(payload)
    check("upload by name", S["UploadFileByNameW"](s, u16(f"{remote}/tree/a.bin"), u16(f"{work}/up")), True)
    with open(f"{remote}/tree/a.bin", "rb") as f:
        check("uploaded file", f.read() == payload, True)
    check("download by name", S["DownloadFileByNameW"](s, u16(f"{remote}/tree/a.bin"), u16(f"{work}/down")), True)
    with open(f"{work}/down", "rb") as f:
        check("downloaded file", f.read() == payload, True)
    check("XferByteCount64", S["getXferByteCount64W"](s), len(payload))
    bd = BD["CreateW"]()
    check("download into binary data", S["DownloadBdW"](s, u16(f"{remote}/tree/a.bin"), bd), True)
    check("binary data size", BD["getNumBytesW"](bd), len(payload))
    BD["DisposeW"](bd)
    sb = SB["CreateW"]()
    SB["AppendW"](sb, u16("gr\u00fc\u00df"))
    check("upload a string builder", S["UploadSbW"](s, sb, u16(f"{remote}/tree/sub/t.txt"), u16("iso-8859-1"), 0),
          True)
    SB["DisposeW"](sb)
    with open(f"{remote}/tree/sub/t.txt", "rb") as f:
        check("uploaded text", f.read(), b"gr\xfc\xdf")

    # Attributes and times: the record is local time both ways, the Str form
    # follows UtcMode.
    t_path = u16(f"{remote}/tree/sub/t.txt")
    when = time.localtime(1700000000)
    rec = SYSTEMTIME(when.tm_year, when.tm_mon, (when.tm_wday + 1) % 7, when.tm_mday, when.tm_hour, when.tm_min,
                     when.tm_sec, 0, when.tm_isdst)
    check("set the modification time", S["SetLastModifiedTimeW"](s, t_path, 0, C.byref(rec)), True)
    check("remote mtime", int(os.stat(f"{remote}/tree/sub/t.txt").st_mtime), 1700000000)
    S["putUtcModeW"](s, 1)
    got = SYSTEMTIME()
    check("get the modification time", S["GetFileLastModifiedW"](s, t_path, 1, 0, C.byref(got)), True)
    check("the record in local time", (got.wYear, got.wMonth, got.wDay, got.wHour, got.wMinute, got.wSecond),
          (when.tm_year, when.tm_mon, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec))
    check("the text in GMT", text(S["getFileLastModifiedStrW"](s, t_path, 1, 0)),
          time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(1700000000)))
    S["putUtcModeW"](s, 0)
    check("set permissions", S["SetPermissionsW"](s, t_path, 0, 0o640), True)
    check("remote mode", os.stat(f"{remote}/tree/sub/t.txt").st_mode & 0o777, 0o640)
    check("GetFilePermissions", S["GetFilePermissionsW"](s, t_path, 1, 0) & 0o777, 0o640)

    # A listing through its own objects.
    dh = text(S["openDirW"](s, u16(f"{remote}/tree")))
    listing = S["ReadDirW"](s, u16(dh))
    S["CloseHandleW"](s, u16(dh))
    check("ReadDir gives a listing", bool(listing), True)
    check("entries", D["getNumFilesAndDirsW"](listing), 2)
    D["SortW"](listing, None, 1)
    check("names by name", [text(D["getFilenameW"](listing, i)) for i in range(2)], ["a.bin", "sub"])
    check("no name past the end", text(D["getFilenameW"](listing, 2)), None)
    fa, fd = D["GetFileObjectW"](listing, 0), D["GetFileObjectW"](listing, 1)
    st_a = os.stat(f"{remote}/tree/a.bin")
    check("file entry", (text(F["filenameW"](fa)), F["getSize64W"](fa), text(F["sizeStrW"](fa)),
                         F["getIsRegularW"](fa), F["getUidW"](fa), text(F["fileTypeW"](fa))),
          ("a.bin", len(payload), str(len(payload)), True, st_a.st_uid, "regular"))
    check("directory entry", (F["getIsDirectoryW"](fd), F["getIsRegularW"](fd), text(F["fileTypeW"](fd))),
          (True, False, "directory"))
    mt = SYSTEMTIME()
    F["getLastModifiedTimeW"](fa, C.byref(mt))
    lt = time.localtime(int(st_a.st_mtime))
    check("entry time in local time", (mt.wYear, mt.wMonth, mt.wDay, mt.wHour, mt.wMinute, mt.wSecond),
          (lt.tm_year, lt.tm_mon, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec))
    dt = F["GetLastModifiedDtW"](fa)
    check("entry date object", DT["GetAsUnixTimeW"](dt, 0) & 0xFFFFFFFF, int(st_a.st_mtime))
    DT["DisposeW"](dt)
    for o in (fa, fd):
        F["DisposeW"](o)
    D["DisposeW"](listing)

    # An entry past 4 GiB.
    subprocess.run(["su", "lvtest", "-c", f"mkdir {remote}/huge && truncate -s 5G {remote}/huge/h"], check=True)
    dh = text(S["openDirW"](s, u16(f"{remote}/huge")))
    listing = S["ReadDirW"](s, u16(dh))
    S["CloseHandleW"](s, u16(dh))
    fh = D["GetFileObjectW"](listing, 0)
    check("entry past 4 GiB", (F["getSize64W"](fh), text(F["sizeStrW"](fh)), F["getSize32W"](fh)),
          (5 << 30, str(5 << 30), -1))
    F["DisposeW"](fh)
    D["DisposeW"](listing)

    # Tree synchronisation upwards.
    os.makedirs(f"{work}/local/x/y")
    for rel in ("one.txt", "x/two.txt", "x/y/three.txt"):
        with open(f"{work}/local/{rel}", "w") as f:
            f.write(rel)
    check("create the remote root", S["CreateDirW"](s, u16(f"{remote}/synced")), True)
    check("sync tree upload", S["SyncTreeUploadW"](s, u16(f"{work}/local"), u16(f"{remote}/synced"), 0, 1), True)
    for rel in ("one.txt", "x/two.txt", "x/y/three.txt"):
        check(f"synced {rel}", open(f"{remote}/synced/{rel}").read() if os.path.exists(f"{remote}/synced/{rel}")
              else None, rel)

    # C callbacks: PercentDone aborting a 256 MiB download at half way; an
    # AbortCheck that stores nothing lets the call go on; a task's
    # ProgressInfo facts, then its TaskIdCompleted.
    subprocess.run(["su", "lvtest", "-c", f"truncate -s 256M {remote}/big"], check=True)

    def at_half(pct, abort):
        events.append(("pct", pct))
        if pct >= 50:
            abort[0] = 1

    keep.append(PERCENT(at_half))
    S["setFnPercentDoneW"](s, keep[-1])
    check("aborted download fails", S["DownloadFileByNameW"](s, u16(f"{remote}/big"), u16(f"{work}/big")), False)
    got_bytes = os.path.getsize(f"{work}/big") if os.path.exists(f"{work}/big") else 0
    check("aborted near half way", (100 << 20) <= got_bytes < (200 << 20), True)
    check("the last percent is 50", [p for k_, p in events if k_ == "pct"][-1], 50)
    # The aborted download leaves its replies unread: the session is gone.
    check("the session after the abort", S["getIsConnectedW"](s), False)
    S["setFnPercentDoneW"](s, C.cast(None, PERCENT))
    s = session()
    sessions.append(s)

    asked = []
    silent = ABORT(lambda p: asked.append(1))
    keep.append(silent)
    S["setFnAbortCheckW"](s, silent)
    S["putHeartbeatMsW"](s, 1)
    check("a silent AbortCheck does not abort",
          S["DownloadFileByNameW"](s, u16(f"{remote}/tree/a.bin"), u16(f"{work}/down2")), True)
    check("AbortCheck was asked", bool(asked), True)
    S["putHeartbeatMsW"](s, 0)
    S["setFnAbortCheckW"](s, C.cast(None, ABORT))

    order = []
    keep.append(INFO(lambda n, v: order.append(("info", text(n)))))
    keep.append(TASKID(lambda i: order.append(("done", i))))
    S["setFnProgressInfoW"](s, keep[-2])
    S["setFnTaskIdCompletedW"](s, keep[-1])
    S["CreateDirW"](s, u16(f"{remote}/synced2"))
    task = S["SyncTreeUploadAsyncW"](s, u16(f"{work}/local"), u16(f"{remote}/synced2"), 0, 1)
    check("Async form gives a task", bool(task), True)
    check("LastMethodSuccess of an Async form", S["getLastMethodSuccessW"](s), True)
    finish(task)
    check("task result", T["GetResultBoolW"](task), True)
    for _ in range(500):
        if order and order[-1][0] == "done":
            break
        time.sleep(0.01)
    check("events: progress facts, then the task's id", (order[0][0] if order else None, order[-1] if order else None),
          ("info", ("done", T["getTaskIdW"](task))))
    T["DisposeW"](task)
    S["setFnProgressInfoW"](s, C.cast(None, INFO))
    S["setFnTaskIdCompletedW"](s, C.cast(None, TASKID))

    # Asynchronous forms and their result types: a whole login, then the
    # family of each result kind.
    a = S["Create2W"](1)
    sessions.append(a)
    for what, make in (("ConnectAsync", lambda: S["ConnectAsyncW"](a, u16("127.0.0.1"), port)),
                       ("AuthenticatePwAsync", lambda: S["AuthenticatePwAsyncW"](a, u16("lvtest"), u16("lvpass"))),
                       ("InitializeSftpAsync", lambda: S["InitializeSftpAsyncW"](a))):
        task = make()
        finish(task)
        check(what, (T["GetResultBoolW"](task), T["getTaskSuccessW"](task)), (True, True))
        T["DisposeW"](task)
    task = S["GetFileLastModifiedDtAsyncW"](a, u16(f"{remote}/tree/a.bin"), 1, 0)
    finish(task)
    dt = DT["CreateW"]()
    check("LoadTaskResult of a date", DT["LoadTaskResultW"](dt, task), True)
    check("the date from the task", DT["GetAsUnixTimeW"](dt, 0) & 0xFFFFFFFF, int(st_a.st_mtime))
    DT["DisposeW"](dt)
    T["DisposeW"](task)

    task = S["ReadDirAsyncW"](s, u16(text(S["openDirW"](s, u16(f"{remote}/tree")))))
    finish(task)
    listing = D["CreateW"]()
    check("LoadTaskResult of a listing", D["LoadTaskResultW"](listing, task), True)
    check("listing from the task", D["getNumFilesAndDirsW"](listing), 2)
    D["DisposeW"](listing)
    other = S["CreateW"]()
    check("LoadTaskCaller", S["LoadTaskCallerW"](other, task), True)
    check("the caller's session", S["getProtocolVersionW"](other), S["getProtocolVersionW"](s))
    S["DisposeW"](other)
    T["DisposeW"](task)

    task = S["GetFileOwnerAsyncW"](s, u16(f"{remote}/tree/a.bin"), 1, 0)
    finish(task)
    check("owner from the task", (text(T["resultTypeW"](task)), text(T["getResultStringW"](task))),
          ("string", str(st_a.st_uid)))
    d2 = D["CreateW"]()
    check("LoadTaskResult of a text task", D["LoadTaskResultW"](d2, task), False)
    D["DisposeW"](d2)
    T["DisposeW"](task)
    task = S["GetFileOwnerAsyncW"](s, u16(f"{remote}/none"), 1, 0)
    finish(task)
    check("failed owner task", (T["getTaskSuccessW"](task), text(T["getResultStringW"](task))), (False, None))
    T["DisposeW"](task)

    task = S["FileExistsAsyncW"](s, u16(f"{remote}/tree/sub"), 1)
    finish(task)
    check("FileExists from the task", T["GetResultIntW"](task), 2)
    T["DisposeW"](task)

    handle = text(S["openFileW"](s, u16(f"{remote}/w.bin"), u16("readWrite"), u16("createTruncate")))
    b = bytes_create()
    bytes_append(b, b"async bytes")
    task = S["WriteFileBytesAsyncW"](s, u16(handle), b)
    check("WriteFileBytesAsync empties the caller's bytes", bytes_size(b), 0)
    finish(task)
    check("write task", T["GetResultBoolW"](task), True)
    T["DisposeW"](task)
    bytes_dispose(b)
    S["CloseHandleW"](s, u16(handle))
    handle = text(S["openFileW"](s, u16(f"{remote}/w.bin"), u16("readOnly"), u16("openExisting")))
    task = S["ReadFileBytesAsyncW"](s, u16(handle), 100)
    finish(task)
    out = bytes_create()
    check("bytes from the task", (T["GetResultBytesW"](task, out), contents(out)), (True, b"async bytes"))
    T["DisposeW"](task)
    S["CloseHandleW"](s, u16(handle))
except Exception as e:  # the checks so far still report
    check("the run", repr(e), None)
finally:
    for x in sessions:
        S["DisposeW"](x)
    stop_sshd(sshd, work, remote)

check.finish()

#!/usr/bin/python3
"""The FTP component's C functions called from python3 through ctypes, as
another language's binding calls them, against Debian's vsftpd started here
on loopback: the null conventions, LastMethodSuccess, the result ring,
logins, listings by index and name, transfers in every form, times into the
caller's records and date objects, trees, plans, DetermineSettings, the C
callbacks with their skip flags and the asynchronous forms.

usage: ctypes_test.py LIBRARY
"""
import ctypes as C
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
from lvctypes import SYSTEMTIME, U16, ByteData, Checks, family, text, u16  # noqa: E402

lib = C.CDLL(sys.argv[1])
H = C.c_void_p
B = C.c_bool
I = C.c_int
U32 = C.c_uint32
I64 = C.c_int64
check = Checks()


ST = C.POINTER(SYSTEMTIME)
FLAG = C.POINTER(C.c_int)
ABORT = C.CFUNCTYPE(None, FLAG)
PATHFLAG = C.CFUNCTYPE(None, U16, FLAG)
PATHCOUNT = C.CFUNCTYPE(None, U16, I64)
RATE = C.CFUNCTYPE(None, I64, U32)
TASKID = C.CFUNCTYPE(None, I)

F = family(lib, "LvFtp2U_", [
    ("CreateW", H, ()), ("Create2W", H, (I,)), ("DisposeW", None, (H,)), ("setupReturnedObjCb", None, (H,)),
    ("setFnAbortCheckW", None, (H, ABORT)), ("setFnBeginDownloadFileW", None, (H, PATHFLAG)),
    ("setFnEndDownloadFileW", None, (H, PATHCOUNT)), ("setFnVerifyDownloadDirW", None, (H, PATHFLAG)),
    ("setFnDownloadRateW", None, (H, RATE)), ("setFnBeginUploadFileW", None, (H, PATHFLAG)),
    ("setFnEndUploadFileW", None, (H, PATHCOUNT)), ("setFnTaskIdCompletedW", None, (H, TASKID)),
    ("getPortW", I, (H,)), ("putPortW", None, (H, I)), ("getAllocateSizeW", U32, (H,)),
    ("getAsyncBytesReceivedW", U32, (H,)), ("getAsyncBytesReceived64W", I64, (H,)),
    ("getProgressMonSize64W", I64, (H,)), ("getDownloadTransferRateW", I, (H,)),
    ("getPassiveW", B, (H,)), ("getIsConnectedW", B, (H,)), ("getNumFilesAndDirsW", I, (H,)),
    ("putHostnameW", None, (H, U16)), ("hostnameW", U16, (H,)), ("getHostnameW", None, (H, H)),
    ("putUsernameW", None, (H, U16)), ("putPasswordW", None, (H, U16)), ("putHeartbeatMsW", None, (H, I)),
    ("putAutoFeatW", None, (H, I)), ("putReadTimeoutW", None, (H, I)),
    ("putListPatternW", None, (H, U16)), ("putConnectTimeoutW", None, (H, I)),
    ("getLastMethodSuccessW", B, (H,)), ("putLastMethodSuccessW", None, (H, I)),
    ("lastErrorTextW", U16, (H,)), ("versionW", U16, (H,)), ("greetingW", U16, (H,)),
    ("ConnectW", B, (H,)), ("DisconnectW", B, (H,)), ("SetPasswordW", B, (H, H)), ("NoopW", B, (H,)),
    ("GetSslServerCertW", H, (H,)), ("ClearDirCacheW", None, (H,)), ("SleepMsW", None, (H, I)),
    ("ChangeRemoteDirW", B, (H, U16)), ("CreateRemoteDirW", B, (H, U16)),
    ("getCurrentRemoteDirW", U16, (H,)), ("GetCurrentRemoteDirW", B, (H, H)), ("statW", U16, (H,)),
    ("sendCommandW", U16, (H, U16)), ("GetDirCountW", I, (H,)), ("getFilenameW", U16, (H, I)),
    ("GetFilenameW", B, (H, I, H)), ("GetIsDirectoryW", B, (H, I)), ("GetSizeW", I, (H, I)),
    ("GetSize64W", I64, (H, I)), ("GetSizeByNameW", I, (H, U16)), ("GetSizeByName64W", I64, (H, U16)),
    ("getSizeStrByNameW", U16, (H, U16)), ("getXmlDirListingW", U16, (H, U16)),
    ("GetLastModifiedTimeByNameW", B, (H, U16, ST)), ("GetLastModifiedTimeW", B, (H, I, ST)),
    ("GetLastModDtByNameW", H, (H, U16)), ("SetRemoteFileDateTimeW", B, (H, ST, U16)),
    ("getLastModifiedTimeByNameStrW", U16, (H, U16)),
    ("GetFileW", B, (H, U16, U16)), ("PutFileW", B, (H, U16, U16)), ("GetRemoteFileBinaryDataW", B, (H, U16, H)),
    ("PutFileFromBinaryDataW", B, (H, U16, H)), ("getRemoteFileTextCW", U16, (H, U16, U16)),
    ("PutFileFromTextDataW", B, (H, U16, U16, U16)), ("GetFileBdW", B, (H, U16, H)),
    ("GetFileSbW", B, (H, U16, U16, H)), ("GetFileToStreamW", B, (H, U16, H)), ("PutFileBdW", B, (H, H, U16)),
    ("PutTreeW", B, (H, U16)), ("DownloadTreeW", B, (H, U16)), ("dirTreeXmlW", U16, (H,)),
    ("createPlanW", U16, (H, U16)), ("PutPlanW", B, (H, U16, U16)), ("MGetFilesW", I, (H, U16, U16)),
    ("DeleteMatchingW", I, (H, U16)), ("determineSettingsW", U16, (H,)), ("LoadTaskCallerW", B, (H, H)),
    ("ConnectAsyncW", H, (H,)), ("GetDirCountAsyncW", H, (H,)), ("GetIsDirectoryAsyncW", H, (H, I)),
    ("GetFilenameAsyncW", H, (H, I)), ("GetRemoteFileBinaryDataAsyncW", H, (H, U16)),
    ("PutFileFromBinaryDataAsyncW", H, (H, U16, H)), ("GetLastModDtByNameAsyncW", H, (H, U16)),
    ("MGetFilesAsyncW", H, (H, U16, U16)), ("GetFileBdAsyncW", H, (H, U16, H)),
    ("SyncRemoteTree2AsyncW", H, (H, U16, I, I, I)), ("GetSizeByNameAsyncW", H, (H, U16)),
])
T = family(lib, "LvTaskU_", [
    ("RunW", B, (H,)), ("WaitW", B, (H, I)), ("DisposeW", None, (H,)), ("GetResultBoolW", B, (H,)),
    ("GetResultIntW", I, (H,)), ("getResultStringW", U16, (H,)), ("GetResultBytesW", B, (H, H)),
    ("getTaskSuccessW", B, (H,)), ("getTaskIdW", I, (H,)), ("resultTypeW", U16, (H,)),
])
BD = family(lib, "LvBinDataU_", [("CreateW", H, ()), ("DisposeW", None, (H,)), ("getNumBytesW", I, (H,))])
SB = family(lib, "LvStringBuilderU_", [("CreateW", H, ()), ("DisposeW", None, (H,)), ("getAsStringW", U16, (H,))])
STREAM = family(lib, "LvStreamU_", [("CreateW", H, ()), ("DisposeW", None, (H,)), ("putSinkFileW", None, (H, U16))])
DT = family(lib, "LvDateTimeU_", [("CreateW", H, ()), ("DisposeW", None, (H,)), ("GetAsUnixTime64W", I64, (H, I)),
                                  ("LoadTaskResultW", B, (H, H))])
SEC = family(lib, "LvSecureStringU_", [("CreateW", H, ()), ("DisposeW", None, (H,)), ("AppendW", B, (H, U16))])
SFTP = family(lib, "LvSFtpU_", [("CreateW", H, ()), ("DisposeW", None, (H,)), ("ConnectAsyncW", H, (H, U16, I))])
STR = family(lib, "LvString_", [("CreateA", H, ()), ("DisposeA", None, (H,)), ("getStringUtf8", C.c_char_p, (H,))])
BYTES = ByteData(lib)
bytes_create, bytes_dispose, bytes_size, bytes_append = BYTES.create, BYTES.dispose, BYTES.size, BYTES.append
contents = BYTES.contents


def finish(task, seconds=120):
    """Runs a task to its end; the task stays the caller's."""
    check("task runs", T["RunW"](task), True)
    check("task ends in time", T["WaitW"](task, seconds * 1000), True)


def run(task):
    finish(task)
    return task


# ---- the null conventions, one row per result kind ----
st = SYSTEMTIME()
NULL_ROWS = [
    ("int property", lambda: F["getPortW"](None), -1),
    ("int method", lambda: F["GetSizeW"](None, 0), -1),
    ("64-bit method", lambda: F["GetSize64W"](None, 0), -1),
    ("count method", lambda: F["GetDirCountW"](None), -1),
    ("unsigned property", lambda: F["getAllocateSizeW"](None), 0),
    ("unsigned counter", lambda: F["getAsyncBytesReceivedW"](None), 0),
    ("64-bit property", lambda: F["getProgressMonSize64W"](None), -1),
    ("rate property", lambda: F["getDownloadTransferRateW"](None), -1),
    ("bool property", lambda: F["getPassiveW"](None), False),
    ("bool method", lambda: F["GetFileW"](None, u16("a"), u16("b")), False),
    ("ring text of a method", lambda: text(F["getFilenameW"](None, 0)), None),
    ("ring text of a property", lambda: text(F["hostnameW"](None)), None),
    ("new object", lambda: F["GetLastModDtByNameW"](None, u16("a")), None),
    ("new certificate", lambda: F["GetSslServerCertW"](None), None),
    ("task", lambda: F["ConnectAsyncW"](None), None),
    ("record getter", lambda: F["GetLastModifiedTimeW"](None, 0, C.byref(st)), False),
]
for what, call, want in NULL_ROWS:
    check(f"null handle: {what}", call(), want)
for void in (lambda: F["DisposeW"](None), lambda: F["setupReturnedObjCb"](None), lambda: F["ClearDirCacheW"](None),
             lambda: F["getHostnameW"](None, None), lambda: F["putPortW"](None, 21)):
    void()

h = F["CreateW"]()
F["putLastMethodSuccessW"](h, 1)
NULL_ARGS = [
    ("string holder", lambda: F["GetFilenameW"](h, 0, None), False),
    ("bytes holder", lambda: F["GetRemoteFileBinaryDataW"](h, u16("a"), None), False),
    ("binary-data object", lambda: F["GetFileBdW"](h, u16("a"), None), False),
    ("record", lambda: F["GetLastModifiedTimeW"](h, 0, None), False),
    ("secure string", lambda: F["SetPasswordW"](h, None), False),
    ("task", lambda: F["LoadTaskCallerW"](h, None), False),
    ("wrapper of an Async form", lambda: F["GetFileBdAsyncW"](h, u16("a"), None), None),
]
for what, call, want in NULL_ARGS:
    check(f"null {what}", call(), want)
check("LastMethodSuccess untouched by null arguments", F["getLastMethodSuccessW"](h), True)
check("property ring form of an unset host is empty", text(F["hostnameW"](h)), "")
check("a failed method's ring form is null", text(F["getFilenameW"](h, 0)), None)
# A ring text stays valid through nine further ring results.
F["putHostnameW"](h, u16("first.example"))
first = F["hostnameW"](h)
for _ in range(9):
    F["versionW"](h)
check("ring text after nine more", text(first), "first.example")
# GetDirCount sets LastMethodSuccess; GetSize leaves it.
F["putLastMethodSuccessW"](h, 1)
check("GetDirCount without a connection", F["GetDirCountW"](h), -1)
check("LastMethodSuccess after GetDirCount -1", F["getLastMethodSuccessW"](h), False)
F["putLastMethodSuccessW"](h, 1)
check("GetSize without a connection", F["GetSizeW"](h, 0), -1)
check("LastMethodSuccess kept by GetSize", F["getLastMethodSuccessW"](h), True)
check("no server certificate without TLS", F["GetSslServerCertW"](h), None)
check("LastMethodSuccess of a null certificate", F["getLastMethodSuccessW"](h), False)
# Setters on a wrapper without a C router store nothing.
called = []
never = PATHFLAG(lambda p, f: called.append(1))
F["setFnBeginDownloadFileW"](h, never)
F["DisposeW"](h)

# ---- against vsftpd ----


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def die_with_parent():
    # The server goes when this test goes, even when it is killed.
    C.CDLL(None).prctl(1, signal.SIGKILL)


work = tempfile.mkdtemp()
os.chmod(work, 0o755)
root = f"{work}/root"
os.makedirs(root)
os.makedirs(f"{work}/empty")
subprocess.run(["sh", os.path.join(HERE, "..", "data", "support", "test_account.sh")], check=True)
shutil.chown(root, "lvtest")


def start_vsftpd():
    """vsftpd on a free port; another port when one drawn was taken first."""
    for _ in range(5):
        port = free_port()
        with open(f"{work}/v.conf", "w") as f:
            f.write(f"listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port={port}\nbackground=NO\n"
                    f"anonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_root={root}\n"
                    f"secure_chroot_dir={work}/empty\npam_service_name=vsftpd\nconnect_from_port_20=NO\n"
                    "seccomp_sandbox=NO\nlocal_umask=022\nchroot_local_user=YES\nallow_writeable_chroot=YES\n")
        # The sanitizer runtime preloaded for the library is not the server's.
        # A shell is the namespace's first process, which reaps the sessions'
        # orphans; the server must not be. With the server gone (its port
        # taken), the shell's wait ends and so does the namespace.
        server = subprocess.Popen(["unshare", "--fork", "--pid", "--kill-child", "sh", "-c",
                                   f"/usr/sbin/vsftpd {work}/v.conf & wait"],
                                  preexec_fn=die_with_parent, stderr=subprocess.PIPE,
                                  env={k: v for k, v in os.environ.items() if k != "LD_PRELOAD"})
        for _ in range(600):
            with socket.socket() as s:
                if s.connect_ex(("127.0.0.1", port)) == 0:
                    return server, port
            if server.poll() is not None:
                break
            time.sleep(0.05)
        server.kill()
        print("vsftpd did not listen:", server.communicate()[1].decode(errors="replace"))
    sys.exit("vsftpd could not be started")


server, port = start_vsftpd()


def put(name, data):
    path = f"{root}/{name}"
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    subprocess.run(["chown", "-R", "lvtest", root], check=True)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def client(owns=1):
    c = F["Create2W"](owns)
    F["putHostnameW"](c, u16("127.0.0.1"))
    F["putPortW"](c, port)
    F["putUsernameW"](c, u16("lvtest"))
    F["putReadTimeoutW"](c, 60)
    sec = SEC["CreateW"]()
    SEC["AppendW"](sec, u16("lvpass"))
    check("SetPassword", F["SetPasswordW"](c, sec), True)
    SEC["DisposeW"](sec)
    if not F["ConnectW"](c):
        check("connect and log in", text(F["lastErrorTextW"](c)), None)
    return c


clients = []
keep = []  # callbacks stay alive while the library holds them
try:
    c = client()
    clients.append(c)
    check("greeting", "220" in (text(F["greetingW"](c)) or ""), True)
    check("connected", F["getIsConnectedW"](c), True)
    check("current directory", text(F["getCurrentRemoteDirW"](c)), "/")
    check("STAT as lv_stat's C form", "vsFTPd" in (text(F["statW"](c)) or ""), True)
    check("a refused command", text(F["sendCommandW"](c, u16("XYZZY"))), None)

    # Listings by index and by name.
    payload = os.urandom(150000)
    put("list/a.bin", payload)
    put("list/b.txt", b"hello")
    os.makedirs(f"{root}/list/sub")
    subprocess.run(["chown", "-R", "lvtest", root], check=True)
    check("cd", F["ChangeRemoteDirW"](c, u16("/list")), True)
    check("entries", F["GetDirCountW"](c), 3)
    check("LastMethodSuccess of a count", F["getLastMethodSuccessW"](c), True)
    names = [text(F["getFilenameW"](c, i)) for i in range(3)]
    check("names", sorted(names), ["a.bin", "b.txt", "sub"])
    ia, isub = names.index("a.bin"), names.index("sub")
    holder = STR["CreateA"]()
    check("GetFilename into an LvString", (F["GetFilenameW"](c, ia, holder), STR["getStringUtf8"](holder)),
          (True, b"a.bin"))
    STR["DisposeA"](holder)
    check("directory flags", (F["GetIsDirectoryW"](c, isub), F["GetIsDirectoryW"](c, ia)), (True, False))
    check("sizes by index", (F["GetSizeW"](c, ia), F["GetSize64W"](c, ia)), (len(payload), len(payload)))
    check("GetSize64 sets LastMethodSuccess", F["getLastMethodSuccessW"](c), True)
    check("sizes by name", (F["GetSizeByNameW"](c, u16("b.txt")), F["GetSizeByName64W"](c, u16("b.txt")),
                            text(F["getSizeStrByNameW"](c, u16("b.txt")))), (5, 5, "5"))
    check("size of a missing name", F["GetSizeByName64W"](c, u16("none")), -1)
    check("LastMethodSuccess after it", F["getLastMethodSuccessW"](c), False)
    xml = text(F["getXmlDirListingW"](c, u16("*.txt"))) or ""
    check("XML listing by pattern", ("b.txt" in xml, "a.bin" in xml), (True, False))

    # Times: the record in local time, the date object and the text.
    os.utime(f"{root}/list/b.txt", (1700000000, 1700000000))
    F["ClearDirCacheW"](c)
    got = SYSTEMTIME()
    lt = time.localtime(1700000000)
    local = (lt.tm_year, lt.tm_mon, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec)
    check("modification time by name", F["GetLastModifiedTimeByNameW"](c, u16("b.txt"), C.byref(got)), True)
    check("the record in local time", (got.wYear, got.wMonth, got.wDay, got.wHour, got.wMinute, got.wSecond), local)
    dt = F["GetLastModDtByNameW"](c, u16("b.txt"))
    check("date object", DT["GetAsUnixTime64W"](dt, 0) if dt else None, 1700000000)
    DT["DisposeW"](dt)
    check("the text in GMT", text(F["getLastModifiedTimeByNameStrW"](c, u16("b.txt"))),
          time.strftime("%a, %d %b %Y %H:%M:%S GMT", time.gmtime(1700000000)))
    missing = SYSTEMTIME(1, 1, 1, 1, 1, 1, 1, 1, 1)
    check("a missing file's time fails", F["GetLastModifiedTimeByNameW"](c, u16("none"), C.byref(missing)), False)
    check("and still writes the record", missing.wYear != 1, True)
    lt2 = time.localtime(1600000000)
    rec = SYSTEMTIME(lt2.tm_year, lt2.tm_mon, (lt2.tm_wday + 1) % 7, lt2.tm_mday, lt2.tm_hour, lt2.tm_min,
                     lt2.tm_sec, 0, lt2.tm_isdst)
    check("set a remote time from local time", F["SetRemoteFileDateTimeW"](c, C.byref(rec), u16("b.txt")), True)
    check("the remote mtime", int(os.stat(f"{root}/list/b.txt").st_mtime), 1600000000)

    # Transfers: files, memory, text, binary data, string builders, streams.
    check("GetFile", F["GetFileW"](c, u16("a.bin"), u16(f"{work}/a.bin")), True)
    check("downloaded file", read(f"{work}/a.bin") == payload, True)
    check("bytes received", (F["getAsyncBytesReceivedW"](c), F["getAsyncBytesReceived64W"](c)),
          (len(payload), len(payload)))
    check("PutFile", F["PutFileW"](c, u16(f"{work}/a.bin"), u16("a2.bin")), True)
    check("uploaded file", read(f"{root}/list/a2.bin") == payload, True)
    out = bytes_create()
    check("into memory", (F["GetRemoteFileBinaryDataW"](c, u16("b.txt"), out), contents(out)), (True, b"hello"))
    check("from memory", F["PutFileFromBinaryDataW"](c, u16("m.bin"), out), True)
    check("uploaded bytes", read(f"{root}/list/m.bin"), b"hello")
    bytes_dispose(out)
    check("text in a charset", F["PutFileFromTextDataW"](c, u16("t.txt"), u16("gr\u00fc\u00df"),
                                                          u16("iso-8859-1")), True)
    check("uploaded text", read(f"{root}/list/t.txt"), b"gr\xfc\xdf")
    check("text back", text(F["getRemoteFileTextCW"](c, u16("t.txt"), u16("iso-8859-1"))), "gr\u00fc\u00df")
    sb = SB["CreateW"]()
    check("into a string builder", F["GetFileSbW"](c, u16("t.txt"), u16("iso-8859-1"), sb), True)
    check("its text", text(SB["getAsStringW"](sb)), "gr\u00fc\u00df")
    SB["DisposeW"](sb)
    bd = BD["CreateW"]()
    check("into binary data", (F["GetFileBdW"](c, u16("a.bin"), bd), BD["getNumBytesW"](bd)), (True, len(payload)))
    check("from binary data", F["PutFileBdW"](c, bd, u16("bd.bin")), True)
    check("uploaded binary data", read(f"{root}/list/bd.bin") == payload, True)
    BD["DisposeW"](bd)
    stream = STREAM["CreateW"]()
    STREAM["putSinkFileW"](stream, u16(f"{work}/streamed"))
    check("into a stream", F["GetFileToStreamW"](c, u16("b.txt"), stream), True)
    STREAM["DisposeW"](stream)
    check("the stream's file", read(f"{work}/streamed"), b"hello")
    check("a null remote path is empty", F["GetFileW"](c, None, u16(f"{work}/none")), False)

    # Trees and plans.
    os.makedirs(f"{work}/up/d1/d2")
    for rel in ("one.txt", "d1/two.txt", "d1/d2/three.txt"):
        with open(f"{work}/up/{rel}", "w") as f:
            f.write(rel)
    check("tree root", F["CreateRemoteDirW"](c, u16("/tree")) and F["ChangeRemoteDirW"](c, u16("/tree")), True)
    check("PutTree", F["PutTreeW"](c, u16(f"{work}/up")), True)
    for rel in ("one.txt", "d1/two.txt", "d1/d2/three.txt"):
        check(f"uploaded {rel}", read(f"{root}/tree/{rel}"), rel.encode())
    tree = text(F["dirTreeXmlW"](c)) or ""
    check("tree XML names every file", all(n in tree for n in ("one.txt", "two.txt", "three.txt")), True)
    check("plan root", F["CreateRemoteDirW"](c, u16("/plan")) and F["ChangeRemoteDirW"](c, u16("/plan")), True)
    plan = text(F["createPlanW"](c, u16(f"{work}/up"))) or ""
    check("a plan of the tree", sum(line.startswith("p,") for line in plan.splitlines()), 3)
    check("PutPlan", F["PutPlanW"](c, u16(plan), u16(f"{work}/plan.log")), True)
    check("planned file", read(f"{root}/plan/d1/d2/three.txt"), b"d1/d2/three.txt")
    check("the completion log", len(read(f"{work}/plan.log").splitlines()), len(plan.splitlines()))
    check("back to the tree", F["ChangeRemoteDirW"](c, u16("/tree")), True)
    os.makedirs(f"{work}/mget")
    check("MGetFiles", F["MGetFilesW"](c, u16("*.txt"), u16(f"{work}/mget")), 1)
    check("DeleteMatching", F["DeleteMatchingW"](c, u16("one.*")), 1)
    check("deleted", os.path.exists(f"{root}/tree/one.txt"), False)

    # C callbacks: the tree download's events in order, a skip flag, rates.
    put("dl/keep.txt", b"keep")
    put("dl/skip.txt", b"skip")
    put("dl/inner/big.bin", os.urandom(3 << 20))
    log = []

    def begin(path, flag):
        log.append(("begin", text(path)))
        if text(path).endswith("skip.txt"):
            flag[0] = 1

    keep.extend([PATHFLAG(begin), PATHCOUNT(lambda p, n: log.append(("end", text(p), n))),
                 PATHFLAG(lambda p, f: log.append(("dir", text(p)))),
                 RATE(lambda n, r: log.append(("rate", n)))])
    F["setFnBeginDownloadFileW"](c, keep[-4])
    F["setFnEndDownloadFileW"](c, keep[-3])
    F["setFnVerifyDownloadDirW"](c, keep[-2])
    F["setFnDownloadRateW"](c, keep[-1])
    check("to the tree", F["ChangeRemoteDirW"](c, u16("/dl")), True)
    check("DownloadTree", F["DownloadTreeW"](c, u16(f"{work}/dl")), True)
    kinds = [e[0] for e in log]
    check("the skipped file left out", (os.path.exists(f"{work}/dl/skip.txt"), read(f"{work}/dl/keep.txt")),
          (False, b"keep"))
    check("the big file", os.path.getsize(f"{work}/dl/inner/big.bin"), 3 << 20)
    check("a directory asked before its file",
          kinds.index("dir") < [i for i, e in enumerate(log) if e[0] == "begin" and "big.bin" in e[1]][0], True)
    ends = {os.path.basename(e[1]): e[2] for e in log if e[0] == "end"}
    check("end events with counts", ends, {"keep.txt": 4, "big.bin": 3 << 20})
    rates = [e[1] for e in log if e[0] == "rate"]
    check("rate events during the big file", len(rates) > 0, True)
    check("rates between its begin and end",
          all(kinds.index("begin") < i for i, k in enumerate(kinds) if k == "rate"), True)
    # A router whose callback stores nothing neither skips nor aborts.
    log.clear()
    keep.append(PATHFLAG(lambda p, f: log.append("asked")))
    F["setFnBeginDownloadFileW"](c, keep[-1])
    check("a silent skip callback", F["GetFileW"](c, u16("skip.txt"), u16(f"{work}/silent")), True)
    check("it was asked, and the file came", (log[:1], read(f"{work}/silent")), (["asked"], b"skip"))
    for fn, proto in (("setFnBeginDownloadFileW", PATHFLAG), ("setFnEndDownloadFileW", PATHCOUNT),
                      ("setFnVerifyDownloadDirW", PATHFLAG), ("setFnDownloadRateW", RATE)):
        F[fn](c, C.cast(None, proto))

    # AbortCheck stops a 1 GiB download.
    with open(f"{root}/huge.bin", "wb") as f:
        f.truncate(1 << 30)
    shutil.chown(f"{root}/huge.bin", "lvtest")
    asked = []

    def abort_now(flag):
        asked.append(1)
        flag[0] = 1

    keep.append(ABORT(abort_now))
    F["setFnAbortCheckW"](c, keep[-1])
    F["putHeartbeatMsW"](c, 20)
    started = time.time()
    check("an aborted download fails", F["GetFileW"](c, u16("/huge.bin"), u16(f"{work}/huge")), False)
    check("it stopped early", os.path.getsize(f"{work}/huge") < (1 << 30) if os.path.exists(f"{work}/huge")
          else True, True)
    check("AbortCheck was asked", bool(asked), True)
    F["setFnAbortCheckW"](c, C.cast(None, ABORT))
    F["putHeartbeatMsW"](c, 0)
    os.remove(f"{root}/huge.bin")
    F["DisposeW"](c)
    clients.remove(c)

    # Asynchronous forms, one per result kind.
    a = F["Create2W"](1)
    clients.append(a)
    for setter, value in (("putHostnameW", u16("127.0.0.1")), ("putPortW", port), ("putUsernameW", u16("lvtest")),
                          ("putPasswordW", u16("lvpass"))):
        F[setter](a, value)
    done = []
    keep.append(TASKID(lambda i: done.append(i)))
    F["setFnTaskIdCompletedW"](a, keep[-1])
    task = F["ConnectAsyncW"](a)
    check("LastMethodSuccess of an Async form", F["getLastMethodSuccessW"](a), True)
    run(task)
    check("ConnectAsync", (T["GetResultBoolW"](task), T["getTaskSuccessW"](task)), (True, True))
    for _ in range(500):
        if done:
            break
        time.sleep(0.01)
    check("TaskIdCompleted", done[:1], [T["getTaskIdW"](task)])
    other = F["CreateW"]()
    check("LoadTaskCaller of its own kind", F["LoadTaskCallerW"](other, task), True)
    check("drives the connection that ran the task", F["getIsConnectedW"](other), True)
    F["DisposeW"](other)
    T["DisposeW"](task)
    F["ChangeRemoteDirW"](a, u16("/list"))
    task = run(F["GetDirCountAsyncW"](a))
    check("GetDirCountAsync", (T["GetResultIntW"](task), T["getTaskSuccessW"](task)), (F["GetDirCountW"](a), True))
    T["DisposeW"](task)
    index = [text(F["getFilenameW"](a, i)) for i in range(F["GetDirCountW"](a))].index("sub")
    task = run(F["GetIsDirectoryAsyncW"](a, index))
    check("GetIsDirectoryAsync", (text(T["resultTypeW"](task)), T["GetResultBoolW"](task)), ("bool", True))
    T["DisposeW"](task)
    task = run(F["GetSizeByNameAsyncW"](a, u16("a.bin")))
    check("GetSizeByNameAsync", (text(T["resultTypeW"](task)), T["GetResultIntW"](task)), ("int", len(payload)))
    T["DisposeW"](task)
    task = run(F["GetFilenameAsyncW"](a, index))
    check("GetFilenameAsync", (text(T["resultTypeW"](task)), text(T["getResultStringW"](task))), ("string", "sub"))
    T["DisposeW"](task)
    task = run(F["GetRemoteFileBinaryDataAsyncW"](a, u16("b.txt")))
    out = bytes_create()
    check("GetRemoteFileBinaryDataAsync", (T["GetResultBytesW"](task, out), contents(out)), (True, b"hello"))
    T["DisposeW"](task)
    b = bytes_create()
    bytes_append(b, b"async upload")
    task = F["PutFileFromBinaryDataAsyncW"](a, u16("async.bin"), b)
    check("the caller's bytes taken", bytes_size(b), 0)
    run(task)
    check("the task uploads them", (T["GetResultBoolW"](task), read(f"{root}/list/async.bin")),
          (True, b"async upload"))
    T["DisposeW"](task)
    bytes_dispose(b)
    bytes_dispose(out)
    task = run(F["GetLastModDtByNameAsyncW"](a, u16("b.txt")))
    dt = DT["CreateW"]()
    check("a date object from the task", (DT["LoadTaskResultW"](dt, task), DT["GetAsUnixTime64W"](dt, 0)),
          (True, 1600000000))
    DT["DisposeW"](dt)
    T["DisposeW"](task)
    os.makedirs(f"{work}/amget")
    task = run(F["MGetFilesAsyncW"](a, u16("*.txt"), u16(f"{work}/amget")))
    check("MGetFilesAsync: the count", T["GetResultIntW"](task), 2)
    T["DisposeW"](task)
    bd = BD["CreateW"]()
    task = run(F["GetFileBdAsyncW"](a, u16("a.bin"), bd))
    check("GetFileBdAsync fills the caller's object", (T["GetResultBoolW"](task), BD["getNumBytesW"](bd)),
          (True, len(payload)))
    T["DisposeW"](task)
    BD["DisposeW"](bd)
    os.makedirs(f"{work}/sync/deep")
    with open(f"{work}/sync/top.txt", "w") as f:
        f.write("top")
    with open(f"{work}/sync/deep/low.txt", "w") as f:
        f.write("low")
    check("sync root", F["CreateRemoteDirW"](a, u16("/sync")) and F["ChangeRemoteDirW"](a, u16("/sync")), True)
    task = run(F["SyncRemoteTree2AsyncW"](a, u16(f"{work}/sync"), 0, 0, 0))
    check("SyncRemoteTree2Async without descending",
          (T["GetResultBoolW"](task), os.path.exists(f"{root}/sync/top.txt"),
           os.path.exists(f"{root}/sync/deep/low.txt")), (True, True, False))
    T["DisposeW"](task)
    # A task of another kind of component is refused.
    sftp = SFTP["CreateW"]()
    task = SFTP["ConnectAsyncW"](sftp, u16("127.0.0.1"), 1)
    check("LoadTaskCaller refuses another class", F["LoadTaskCallerW"](a, task), False)
    check("and keeps its component", F["getIsConnectedW"](a), True)
    T["DisposeW"](task)
    SFTP["DisposeW"](sftp)
    check("Disconnect", F["DisconnectW"](a), True)

    # DetermineSettings reports each profile it tried.
    d = F["CreateW"]()
    clients.append(d)
    for setter, value in (("putHostnameW", u16("127.0.0.1")), ("putPortW", port), ("putUsernameW", u16("lvtest")),
                          ("putPasswordW", u16("lvpass")), ("putConnectTimeoutW", 10), ("putReadTimeoutW", 10)):
        F[setter](d, value)
    # The profiles try the standard ports, not the test server's.
    report = ET.fromstring((text(F["determineSettingsW"](d)) or "<none/>").encode())
    check("a settings report", (report.tag, len(report.findall("result"))), ("FtpSettingsReport", 14))
    check("every profile on a standard port", {r.get("port") for r in report}, {"21", "990"})
except Exception as e:  # the checks so far still report
    import traceback
    traceback.print_exc()
    check("the run", repr(e), None)
finally:
    for x in clients:
        F["DisposeW"](x)
    server.kill()
    server.wait()
    shutil.rmtree(work, ignore_errors=True)

check.finish()

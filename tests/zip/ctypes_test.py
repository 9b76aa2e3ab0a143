#!/usr/bin/env python3
"""The zip C functions called from python3 through ctypes, as another
language's binding calls them: a table of null-handle calls, an archive
written and read back (checked by python's zipfile and zlib), the
LastMethodSuccess departures, skip flags, and an AbortCheck callback that
stops the extraction of a 1 GiB entry and leaves nothing half-written.

usage: ctypes_test.py LIBRARY
"""
import ctypes as C
import io
import os
import sys
import tempfile
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from lvctypes import U16, text, u16  # noqa: E402

lib = C.CDLL(sys.argv[1])
H = C.c_void_p
I64 = C.c_int64
failures = []


def fn(name, restype, *argtypes):
    f = getattr(lib, name)
    f.restype, f.argtypes = restype, list(argtypes)
    return f


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


Zip = {n: fn("LvZipU_" + n, r, *a) for n, r, a in [
    ("CreateW", H, ()), ("Create2W", H, (C.c_int,)), ("DisposeW", None, (H,)),
    ("getNumEntriesW", C.c_int, (H,)), ("getOemCodePageW", C.c_int, (H,)),
    ("getCaseSensitiveW", C.c_bool, (H,)), ("UnzipW", C.c_int, (H, U16)),
    ("OpenZipW", C.c_bool, (H, U16)), ("OpenFromMemoryW", C.c_bool, (H, H)),
    ("FirstEntryW", H, (H,)), ("commentW", U16, (H,)), ("putCommentW", None, (H, U16)),
    ("AppendStringW", H, (H, U16, U16)), ("AppendDataW", H, (H, U16, H)),
    ("WriteToMemoryW", C.c_bool, (H, H)), ("WriteZipW", C.c_bool, (H,)),
    ("putFileNameW", None, (H, U16)), ("GetEntryByNameW", H, (H, U16)),
    ("FirstMatchingEntryW", H, (H, U16)), ("getLastMethodSuccessW", C.c_bool, (H,)),
    ("NewZipW", C.c_bool, (H, U16)), ("ExtractW", C.c_bool, (H, U16)),
    ("putHeartbeatMsW", None, (H, C.c_int)), ("lastErrorTextW", U16, (H,)),
    ("setFnAbortCheckW", None, (H, C.c_void_p)), ("setFnToBeUnzippedW", None, (H, C.c_void_p))]}
Entry = {n: fn("LvZipEntryU_" + n, r, *a) for n, r, a in [
    ("DisposeW", None, (H,)), ("getCompressedLengthW", C.c_uint32, (H,)),
    ("getCompressedLength64W", I64, (H,)), ("getCrcW", C.c_int, (H,)),
    ("getEntryIDW", C.c_int, (H,)), ("getIsDirectoryW", C.c_bool, (H,)),
    ("NextEntryW", H, (H,)), ("InflateW", C.c_bool, (H, H)), ("fileNameW", U16, (H,))]}
Crc = {n: fn("LvZipCrcU_" + n, r, *a) for n, r, a in [
    ("CreateW", H, ()), ("DisposeW", None, (H,)), ("CalculateCrcW", C.c_int, (H, H)),
    ("EndStreamW", C.c_int, (H,)), ("toHexW", U16, (H, C.c_uint32)),
    ("getLastMethodSuccessW", C.c_bool, (H,))]}
Bytes = {n: fn("LvByteData_" + n, r, *a) for n, r, a in [
    ("CreateA", H, ()), ("DisposeA", None, (H,)), ("getSize", C.c_int, (H,)),
    ("append2", C.c_int, (H, C.c_void_p, C.c_int)), ("getData", C.c_void_p, (H,))]}


def bytes_of(b):
    return C.string_at(Bytes["getData"](b), Bytes["getSize"](b))


# ---- null handles: what each result type gives ----
x = u16("x")
for name, call, want in [
        ("LvZipU_getNumEntriesW", lambda: Zip["getNumEntriesW"](None), -1),
        ("LvZipU_getOemCodePageW", lambda: Zip["getOemCodePageW"](None), -1),
        ("LvZipU_getCaseSensitiveW", lambda: Zip["getCaseSensitiveW"](None), False),
        ("LvZipU_UnzipW", lambda: Zip["UnzipW"](None, x), -1),
        ("LvZipU_OpenZipW", lambda: Zip["OpenZipW"](None, x), False),
        ("LvZipU_FirstEntryW", lambda: Zip["FirstEntryW"](None), None),
        ("LvZipU_commentW", lambda: text(Zip["commentW"](None)), None),
        ("LvZipU_putCommentW", lambda: Zip["putCommentW"](None, x), None),
        ("LvZipEntryU_getCompressedLengthW", lambda: Entry["getCompressedLengthW"](None), 0),
        ("LvZipEntryU_getCompressedLength64W", lambda: Entry["getCompressedLength64W"](None), -1),
        ("LvZipEntryU_getCrcW", lambda: Entry["getCrcW"](None), -1),
        ("LvZipEntryU_getEntryIDW", lambda: Entry["getEntryIDW"](None), -1),
        ("LvZipEntryU_getIsDirectoryW", lambda: Entry["getIsDirectoryW"](None), False),
        ("LvZipEntryU_NextEntryW", lambda: Entry["NextEntryW"](None), None),
        ("LvZipCrcU_EndStreamW", lambda: Crc["EndStreamW"](None), 0),
        ("LvZipCrcU_CalculateCrcW", lambda: Crc["CalculateCrcW"](None, None), 0),
        ("LvZipCrcU_toHexW", lambda: text(Crc["toHexW"](None, 1)), None)]:
    check(name + "(null)", call(), want)
z = Zip["CreateW"]()
check("LvZipU_OpenFromMemoryW(z, null)", Zip["OpenFromMemoryW"](z, None), False)
check("LvZipU_WriteToMemoryW(z, null)", Zip["WriteToMemoryW"](z, None), False)
Zip["DisposeW"](z)

work = tempfile.mkdtemp(prefix="lv_zip_ctypes_")

# ---- written, read back by zipfile, and read back by the library ----
z = Zip["CreateW"]()
Entry["DisposeW"](Zip["AppendStringW"](z, u16("hello.txt"), u16("hello from python")))
check("LastMethodSuccess after AppendString", Zip["getLastMethodSuccessW"](z), True)
blob = bytes(range(256)) * 300
data = Bytes["CreateA"]()
Bytes["append2"](data, blob, len(blob))
Entry["DisposeW"](Zip["AppendDataW"](z, u16("dir/blob.bin"), data))
Zip["putCommentW"](z, u16("from ctypes"))
check("comment", text(Zip["commentW"](z)), "from ctypes")
path = os.path.join(work, "w.zip")
Zip["putFileNameW"](z, u16(path))
check("WriteZip", Zip["WriteZipW"](z), True)
mem = Bytes["CreateA"]()
check("WriteToMemory", Zip["WriteToMemoryW"](z, mem), True)
for source in (path, bytes_of(mem)):
    with zipfile.ZipFile(source if isinstance(source, str) else io.BytesIO(source)) as f:
        check("zipfile testzip", f.testzip(), None)
        check("zipfile names", f.namelist(), ["hello.txt", "dir/blob.bin"])
        check("zipfile comment", f.comment, b"from ctypes")
        check("zipfile hello", f.read("hello.txt"), b"hello from python")
        check("zipfile blob", f.read("dir/blob.bin"), blob)
r = Zip["CreateW"]()
check("OpenFromMemory", Zip["OpenFromMemoryW"](r, mem), True)
check("NumEntries", Zip["getNumEntriesW"](r), 2)
e = Zip["GetEntryByNameW"](r, u16("dir/blob.bin"))
out = Bytes["CreateA"]()
check("Inflate", Entry["InflateW"](e, out), True)
check("inflated bytes", bytes_of(out), blob)
check("entry CRC", Entry["getCrcW"](e) & 0xFFFFFFFF, zlib.crc32(blob))
# A failed lookup sets LastMethodSuccess false; NewZip leaves it so.
check("FirstMatchingEntry(*.none)", Zip["FirstMatchingEntryW"](r, u16("*.none")), None)
check("LastMethodSuccess after a failed lookup", Zip["getLastMethodSuccessW"](r), False)
check("NewZip", Zip["NewZipW"](r, u16(os.path.join(work, "n.zip"))), True)
check("LastMethodSuccess after NewZip", Zip["getLastMethodSuccessW"](r), False)
crc = Crc["CreateW"]()
check("CalculateCrc", Crc["CalculateCrcW"](crc, out) & 0xFFFFFFFF, zlib.crc32(blob))
check("LastMethodSuccess after a CRC", Crc["getLastMethodSuccessW"](crc), False)
for value in (0x0000ABCD, 0xCBF43926, 0xFFFFFFFF):
    check(f"ToHex({value:#x})", text(Crc["toHexW"](crc, value)), f"{value:08X}")
Crc["DisposeW"](crc)
Entry["DisposeW"](e)
for h in (data, mem, out):
    Bytes["DisposeA"](h)
Zip["DisposeW"](r)
Zip["DisposeW"](z)

# ---- events: a skip flag honoured ----
SKIP = C.CFUNCTYPE(None, U16, I64, I64, C.POINTER(C.c_int))
ABORT = C.CFUNCTYPE(None, C.POINTER(C.c_int))
seen = []


def skip_hello(p, compressed, size, skip):
    seen.append(text(p))
    if text(p) == "hello.txt":
        skip[0] = 1


skip_cb = SKIP(skip_hello)
z = Zip["Create2W"](1)
Zip["setFnToBeUnzippedW"](z, C.cast(skip_cb, C.c_void_p))
check("OpenZip", Zip["OpenZipW"](z, u16(path)), True)
check("Unzip with one skipped", Zip["UnzipW"](z, u16(os.path.join(work, "s"))), 1)
check("ToBeUnzipped names", seen, ["hello.txt", "dir/blob.bin"])
check("skipped file absent", os.path.exists(os.path.join(work, "s", "hello.txt")), False)
Zip["DisposeW"](z)

# ---- AbortCheck stops a 1 GiB extraction ----
big = os.path.join(work, "big.zip")
with zipfile.ZipFile(big, "w") as f:
    # One deflated entry of 1 GiB of zeros (about 1 MB in the archive),
    # compressed in pieces so python never holds it whole.
    info = zipfile.ZipInfo("big.bin", (2024, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    with f.open(info, "w", force_zip64=True) as w:
        piece = bytes(1 << 20)
        for _ in range(1024):
            w.write(piece)
calls = []


def abort_now(abort):
    calls.append(1)
    abort[0] = 1


abort_cb = ABORT(abort_now)
z = Zip["Create2W"](1)
Zip["putHeartbeatMsW"](z, 1)
Zip["setFnAbortCheckW"](z, C.cast(abort_cb, C.c_void_p))
check("OpenZip big", Zip["OpenZipW"](z, u16(big)), True)
target = os.path.join(work, "aborted")
check("Extract aborted", Zip["ExtractW"](z, u16(target)), False)
check("AbortCheck called", len(calls) >= 1, True)
log = text(Zip["lastErrorTextW"](z))
check("abort logged", "abort" in log.lower(), True)
left = [os.path.join(d, n) for d, _, names in os.walk(target) for n in names] if os.path.isdir(target) else []
check("nothing half-written left", left, [])
Zip["DisposeW"](z)

os.system("rm -rf '" + work + "'")
for f in failures:
    print(f, file=sys.stderr)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)

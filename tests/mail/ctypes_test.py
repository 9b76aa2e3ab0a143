#!/usr/bin/env python3
"""The mail manager's C functions called from python3 through ctypes: a
table of null-handle calls, the result ring, LastMethodSuccess by member
kind, PercentDone and AbortCheck callbacks (an abort stops a send before
DATA), and the asynchronous form of SendMimeBytes (the bytes move into the
task). The SMTP peer is aiosmtpd, run in this process on a free port.

usage: ctypes_test.py LIBRARY
"""
import ctypes as C
import socket
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

lib = C.CDLL(sys.argv[1])
H = C.c_void_p
U16 = C.POINTER(C.c_uint16)
failures = []


def fn(name, restype, *argtypes):
    f = getattr(lib, name)
    f.restype, f.argtypes = restype, list(argtypes)
    return f


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


keep = []


def u16(text):
    raw = text.encode("utf-16-le") + b"\0\0"
    buf = C.create_string_buffer(raw, len(raw))
    keep.append(buf)
    return C.cast(buf, U16)


def text(p):
    if not p:
        return None
    n = 0
    while p[n]:
        n += 1
    return bytes(C.string_at(p, 2 * n)).decode("utf-16-le")


D = {n: fn("LvDureVozU_" + n, r, *a) for n, r, a in [
    ("CreateW", H, ()), ("Create2W", H, (C.c_int,)), ("DisposeW", None, (H,)),
    ("getSmtpSslW", C.c_bool, (H,)), ("getSmtpPortW", C.c_int, (H,)), ("putSmtpPortW", None, (H, C.c_int)),
    ("putSmtpHostW", None, (H, U16)), ("smtpHostW", U16, (H,)), ("getSmtpHostW", None, (H, H)),
    ("SendEmailW", C.c_bool, (H, H)), ("SendMimeW", C.c_bool, (H, U16, U16, U16)),
    ("SendMimeBytesW", C.c_bool, (H, U16, U16, H)), ("SendMimeBytesAsyncW", H, (H, U16, U16, H)),
    ("smtpFailReasonW", U16, (H,)), ("getLastMethodSuccessW", C.c_bool, (H,)),
    ("putLastMethodSuccessW", None, (H, C.c_int)), ("VerifySmtpConnectionW", C.c_bool, (H,)),
    ("IsSmtpDsnCapableW", C.c_bool, (H,)), ("GetBadEmailAddrsW", H, (H,)),
    ("ClearBadEmailAddressesW", None, (H,)), ("renderToMimeW", U16, (H, H)),
    ("CloseSmtpConnectionW", C.c_bool, (H,)), ("smtpSendRawCommandW", U16, (H, U16, U16, C.c_int)),
    ("putHeloHostnameW", None, (H, U16)), ("putHeartbeatMsW", None, (H, C.c_int)),
    ("setFnAbortCheckW", None, (H, C.c_void_p)), ("setFnPercentDoneW", None, (H, C.c_void_p)),
    ("lastErrorTextW", U16, (H,)), ("MxLookupAllW", H, (H, U16)),
    ("VerifySmtpLoginAsyncW", H, (H,)), ("SmtpSendRawCommandAsyncW", H, (H, U16, U16, C.c_int)),
    ("putSmtpUsernameW", None, (H, U16)), ("putSmtpPasswordW", None, (H, U16)),
    ("SendEmailAsyncW", H, (H, H)), ("GetMailboxCountW", C.c_int, (H,)), ("GetMailboxSizeW", C.c_int, (H,)),
    ("GetSizeByUidlW", C.c_int, (H, U16)), ("FetchMimeByMsgnumW", C.c_bool, (H, C.c_int, H)),
    ("FetchMimeW", C.c_bool, (H, U16, H)), ("GetUidlsW", H, (H,)), ("DeleteByMsgnumW", C.c_bool, (H, C.c_int)),
    ("putMailHostW", None, (H, U16)), ("mailHostW", U16, (H,)), ("getPop3SessionIdW", C.c_int, (H,)),
    ("CheckMailW", C.c_int, (H,)), ("GetMailboxInfoXmlW", C.c_bool, (H, H)), ("getMailboxInfoXmlW", U16, (H,)),
    ("DeleteEmailW", C.c_bool, (H, H)), ("DeleteBundleW", C.c_bool, (H, H)), ("FetchMultipleW", H, (H, H)),
    ("FetchMimeBdW", C.c_bool, (H, U16, H)), ("GetHeadersW", H, (H, C.c_int, C.c_int, C.c_int)),
    ("LastJsonDataW", H, (H,)), ("putFilterW", None, (H, U16)), ("filterW", U16, (H,)),
    ("LoadMimeW", H, (H, U16)), ("UseSshTunnelW", C.c_bool, (H, H))]}
Task = {n: fn("LvTaskU_" + n, r, *a) for n, r, a in [
    ("DisposeW", None, (H,)), ("RunSynchronouslyW", C.c_bool, (H,)), ("resultTypeW", U16, (H,)),
    ("getTaskSuccessW", C.c_bool, (H,)), ("GetResultBoolW", C.c_bool, (H,)), ("getResultStringW", U16, (H,))]}
Bytes = {n: fn("LvByteData_" + n, r, *a) for n, r, a in [
    ("CreateA", H, ()), ("DisposeA", None, (H,)), ("getSize", C.c_int, (H,)),
    ("append2", C.c_int, (H, C.c_void_p, C.c_int))]}
StrArr = {n: fn("LvStringArrayU_" + n, r, *a) for n, r, a in [
    ("DisposeW", None, (H,)), ("getCountW", C.c_int, (H,))]}

# Null handles: 0, -1 or null, and nothing called.
check("null getSmtpSsl", D["getSmtpSslW"](None), False)
check("null getSmtpPort", D["getSmtpPortW"](None), -1)
check("null SendMime", D["SendMimeW"](None, u16("a@x"), u16("b@y"), u16("x")), False)
check("null ring", bool(D["smtpHostW"](None)), False)
D["putSmtpPortW"](None, 5)
m = D["CreateW"]()
check("null email", D["SendEmailW"](m, None), False)
check("null render email", bool(D["renderToMimeW"](m, None)), False)
D["getSmtpHostW"](m, None)
D["putSmtpHostW"](m, None)
check("null text is empty", text(D["smtpHostW"](m)), "")

# POP3 members: -1 counts and a 0 size for a null handle; a null byte
# holder is refused without a call.
check("null GetMailboxCount", D["GetMailboxCountW"](None), -1)
check("null GetSizeByUidl", D["GetSizeByUidlW"](None, u16("x")), -1)
check("null GetMailboxSize", D["GetMailboxSizeW"](None), 0)
check("null holder", D["FetchMimeByMsgnumW"](m, 1, None), False)
check("null holder by uidl", D["FetchMimeW"](m, u16("x"), None), False)
check("null CheckMail", D["CheckMailW"](None), -1)
check("null summary holder", D["GetMailboxInfoXmlW"](m, None), False)
check("null summary ring", bool(D["getMailboxInfoXmlW"](None)), False)
check("null email to delete", D["DeleteEmailW"](m, None), False)
check("null bundle to delete", D["DeleteBundleW"](m, None), False)
check("null UIDL list", bool(D["FetchMultipleW"](m, None)), False)
check("null binary data", D["FetchMimeBdW"](m, u16("x"), None), False)
check("null socket", D["UseSshTunnelW"](m, None), False)
check("json of the last call", bool(D["LastJsonDataW"](m)), True)
D["putFilterW"](m, u16('Subject like "*x*"'))
check("filter read back", text(D["filterW"](m)), 'Subject like "*x*"')
check("MIME text loaded", bool(D["LoadMimeW"](m, u16("Subject: s\r\n\r\nb\r\n"))), True)
# No POP3 host: the count is -1 and, as a query, leaves LastMethodSuccess;
# the size is 0 with LastMethodSuccess false; GetUidls gives null.
D["putMailHostW"](m, u16("  "))
check("trimmed host", text(D["mailHostW"](m)), "")
D["putLastMethodSuccessW"](m, 1)
check("count without host", D["GetMailboxCountW"](m), -1)
check("count leaves success", D["getLastMethodSuccessW"](m), True)
check("size without host", D["GetMailboxSizeW"](m), 0)
check("size failure", D["getLastMethodSuccessW"](m), False)
check("uidls without host", bool(D["GetUidlsW"](m)), False)
D["putLastMethodSuccessW"](m, 1)
check("CheckMail without host", D["CheckMailW"](m), -1)
check("CheckMail leaves success", D["getLastMethodSuccessW"](m), True)
check("headers without host", bool(D["GetHeadersW"](m, 0, 0, 1)), False)
check("headers failure", D["getLastMethodSuccessW"](m), False)
check("delete needs a session", D["DeleteByMsgnumW"](m, 1), False)
check("no session id", D["getPop3SessionIdW"](m), 0)

# The ring: a result stays valid through the next nine ring results.
D["putSmtpHostW"](m, u16("first.test"))
first = D["smtpHostW"](m)
D["putSmtpHostW"](m, u16("second.test"))
for _ in range(9):
    D["smtpHostW"](m)
check("ring slot kept", text(first), "first.test")

# LastMethodSuccess: object results set it, queries leave it.
D["ClearBadEmailAddressesW"](m)
arr = D["GetBadEmailAddrsW"](m)
check("empty bad list is an array", StrArr["getCountW"](arr), 0)
check("object member sets the flag", D["getLastMethodSuccessW"](m), True)
StrArr["DisposeW"](arr)


class Sink:
    def __init__(self):
        self.messages = []

    async def handle_DATA(self, server, session, envelope):
        self.messages.append(envelope.original_content)
        return "250 OK"


s = socket.socket()
s.bind(("127.0.0.1", 0))
port = s.getsockname()[1]
s.close()
sink = Sink()


def auth(server, session, envelope, mechanism, data):
    return AuthResult(success=data.login == b"smtpuser" and data.password == b"smtppass", handled=False)


ctl = Controller(sink, hostname="127.0.0.1", port=port, authenticator=auth, auth_require_tls=False)
ctl.start()
try:
    D["putSmtpHostW"](m, u16("127.0.0.1"))
    D["putSmtpPortW"](m, port)
    D["putHeloHostnameW"](m, u16("client.test"))
    D["putLastMethodSuccessW"](m, 0)
    check("query result", D["VerifySmtpConnectionW"](m), True)
    check("query leaves the flag", D["getLastMethodSuccessW"](m), False)
    check("no DSN on aiosmtpd", D["IsSmtpDsnCapableW"](m), False)
    check("raw command ring", (text(D["smtpSendRawCommandW"](m, u16("NOOP"), u16("utf-8"), 0)) or "")[:3], "250")

    # Events: PercentDone fires while sending; an AbortCheck that answers
    # yes stops the next send before its message goes out.
    ev = D["Create2W"](1)
    D["putSmtpHostW"](ev, u16("127.0.0.1"))
    D["putSmtpPortW"](ev, port)
    D["putHeartbeatMsW"](ev, 10)
    seen = []
    PD = C.CFUNCTYPE(None, C.c_int, C.POINTER(C.c_int))
    AC = C.CFUNCTYPE(None, C.POINTER(C.c_int))
    pd = PD(lambda pct, abort: seen.append(pct))
    D["setFnPercentDoneW"](ev, C.cast(pd, C.c_void_p))
    mime = "From: a@x.test\r\nTo: b@y.test\r\nSubject: ev\r\n\r\n" + "line\r\n" * 20000
    check("send with events", D["SendMimeW"](ev, u16("a@x.test"), u16("b@y.test"), u16(mime)), True)
    check("percent done reached 100", bool(seen) and seen[-1] == 100, True)
    count = len(sink.messages)

    def stop(flag):
        flag[0] = 1

    ac = AC(stop)
    D["setFnAbortCheckW"](ev, C.cast(ac, C.c_void_p))
    pd2 = PD(lambda pct, abort: abort.__setitem__(0, 1))
    D["setFnPercentDoneW"](ev, C.cast(pd2, C.c_void_p))
    check("aborted send", D["SendMimeW"](ev, u16("a@x.test"), u16("b@y.test"), u16(mime)), False)
    check("abort reason", text(D["smtpFailReasonW"](ev)), "Aborted")
    check("nothing more stored", len(sink.messages), count)
    D["DisposeW"](ev)

    # The asynchronous form takes the bytes over.
    raw = b"From: a@x.test\r\nTo: b@y.test\r\nSubject: async\r\n\r\nbody\r\n"
    bd = Bytes["CreateA"]()
    Bytes["append2"](bd, raw, len(raw))
    task = D["SendMimeBytesAsyncW"](m, u16("a@x.test"), u16("b@y.test"), bd)
    check("bytes moved into the task", Bytes["getSize"](bd), 0)
    check("task ran", Task["RunSynchronouslyW"](task), True)
    check("task result type", text(Task["resultTypeW"](task)), "bool")
    check("task success", Task["getTaskSuccessW"](task), True)
    check("async message stored", sink.messages[-1] if sink.messages else None, raw)
    Task["DisposeW"](task)
    Bytes["DisposeA"](bd)

    # Result kinds: a login check stores a bool answer; a raw command that
    # cannot reach a server stores a string result with no text.
    D["putSmtpUsernameW"](m, u16("nobody"))
    D["putSmtpPasswordW"](m, u16("wrong"))
    task = D["VerifySmtpLoginAsyncW"](m)
    Task["RunSynchronouslyW"](task)
    check("login check result type", text(Task["resultTypeW"](task)), "bool")
    check("login check answer", Task["GetResultBoolW"](task), False)
    Task["DisposeW"](task)
    check("null email to the async form", D["SendEmailAsyncW"](m, None), None)
    check("close", D["CloseSmtpConnectionW"](m), True)
    D["putSmtpPortW"](m, port)
    ctl.stop()
    task = D["SmtpSendRawCommandAsyncW"](m, u16("NOOP"), u16("utf-8"), 0)
    Task["RunSynchronouslyW"](task)
    check("raw command result type", text(Task["resultTypeW"](task)), "string")
    check("raw command task success", Task["getTaskSuccessW"](task), False)
    check("raw command text", text(Task["getResultStringW"](task)) or "", "")
    Task["DisposeW"](task)
    ctl = None
finally:
    if ctl:
        ctl.stop()
D["DisposeW"](m)

for f in failures:
    print("FAIL", f)
print("ok" if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)

#!/usr/bin/env python3
"""The IMAP, mailbox-list and message-set C functions called from python3
through ctypes: null handles and their results, LastMethodSuccess, and the
asynchronous forms with LoadTaskCaller and LoadTaskResult (a failed fetch,
a UID above 2^31, a message set copied into its task), against a small
IMAP server of this script on loopback.

usage: ctypes_test.py LIBRARY
"""
import ctypes as C
import os
import socket
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from lvctypes import U16, Checks, family, text, u16  # noqa: E402

lib = C.CDLL(sys.argv[1])
H = C.c_void_p
B = C.c_bool
I = C.c_int
check = Checks()
keep = []


def w(s):
    p = u16(s)
    keep.append(p)
    return p


# Answers by command word; a tag of its own for each reply.
REPLIES = {
    b"LOGIN": b"{tag} OK logged in\r\n",
    b"CAPABILITY": b"* CAPABILITY IMAP4rev1 IDLE\r\n{tag} OK done\r\n",
    b"SELECT": b"* 4 EXISTS\r\n* OK [UIDVALIDITY 3000000000] v\r\n* OK [UIDNEXT 12] n\r\n{tag} OK [READ-WRITE] ok\r\n",
    b"SEARCH": b"* SEARCH 2 4 5\r\n{tag} OK done\r\n",
    b"LIST": b'* LIST (\\Marked) "/" INBOX\r\n* LIST (\\Noinferiors) "/" "Sent"\r\n{tag} OK done\r\n',
    b"SETQUOTA": b"{tag} NO not allowed\r\n",
    b"NOOP": b"{tag} OK nothing\r\n",
    b"LOGOUT": b"* BYE bye\r\n{tag} OK out\r\n",
    b"COPY": b"{tag} OK copied\r\n",
}
# The command lines the server received, in order.
seen = []


def serve(listener):
    while True:
        try:
            c, _ = listener.accept()
        except OSError:
            return
        threading.Thread(target=session, args=(c,), daemon=True).start()


def session(c):
    f = c.makefile("rb")
    c.sendall(b"* OK ready\r\n")
    for line in f:
        parts = line.split()
        if len(parts) < 2:
            continue
        seen.append(line.strip())
        tag, word = parts[0], parts[1].upper()
        if word == b"UID" and len(parts) > 2:
            word = parts[2].upper()
        reply = REPLIES.get(word, b"{tag} BAD unknown\r\n")
        c.sendall(reply.replace(b"{tag}", tag))
        if word == b"LOGOUT":
            break
    c.close()


listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
port = listener.getsockname()[1]
threading.Thread(target=serve, args=(listener,), daemon=True).start()

M = family(lib, "LvImapU_", [
    ("CreateW", H, ()), ("DisposeW", None, (H,)), ("Create2W", H, (I,)),
    ("getPortW", I, (H,)), ("putPortW", None, (H, I)), ("getUidNextW", C.c_uint32, (H,)),
    ("getUidValidityW", C.c_uint32, (H,)), ("getNumMessagesW", I, (H,)), ("getReadTimeoutW", I, (H,)),
    ("putReadTimeoutW", None, (H, I)), ("putAutoFixW", None, (H, I)), ("getSslW", B, (H,)),
    ("getLastMethodSuccessW", B, (H,)), ("putLastMethodSuccessW", None, (H, I)),
    ("lastResponseW", U16, (H,)), ("selectedMailboxW", U16, (H,)), ("capabilityW", U16, (H,)),
    ("ConnectW", B, (H, U16)), ("LoginW", B, (H, U16, U16)), ("SelectMailboxW", B, (H, U16)),
    ("IsConnectedW", B, (H,)), ("IsLoggedInW", B, (H,)), ("SetQuotaW", B, (H, U16, U16, I)),
    ("ClearSessionLogW", None, (H,)), ("ListMailboxesW", H, (H, U16, U16)), ("SearchW", H, (H, U16, I)),
    ("GetSslServerCertW", H, (H,)), ("UseSshW", B, (H, H)), ("HasCapabilityW", B, (H, U16, U16)),
    ("ConnectAsyncW", H, (H, U16)), ("LoginAsyncW", H, (H, U16, U16)), ("SelectMailboxAsyncW", H, (H, U16)),
    ("SearchAsyncW", H, (H, U16, I)), ("ListMailboxesAsyncW", H, (H, U16, U16)),
    ("SetQuotaAsyncW", H, (H, U16, U16, I)), ("CapabilityAsyncW", H, (H,)),
    ("SendRawCommandCAsyncW", H, (H, H)), ("LoadTaskCallerW", B, (H, H)),
    ("FetchSingleW", H, (H, C.c_uint32, I)), ("FetchSingleAsyncW", H, (H, C.c_uint32, I)),
    ("GetMailSizeW", I, (H, H)), ("FetchChunkW", H, (H, I, I, H, H)), ("CopyMultipleW", B, (H, H, U16)),
    ("CopyMultipleAsyncW", H, (H, H, U16)), ("fetchFlagsW", U16, (H, C.c_uint32, I)),
])
E = family(lib, "LvEmailU_", [("CreateW", H, ()), ("DisposeW", None, (H,)), ("LoadTaskResultW", B, (H, H))])
MS = family(lib, "LvMessageSetU_", [
    ("CreateW", H, ()), ("DisposeW", None, (H,)), ("getCountW", I, (H,)), ("getHasUidsW", B, (H,)),
    ("putHasUidsW", None, (H, I)), ("ContainsIdW", B, (H, C.c_uint32)), ("FromCompactStringW", B, (H, U16)),
    ("GetIdW", C.c_uint32, (H, I)), ("InsertIdW", None, (H, C.c_uint32)), ("RemoveIdW", None, (H, C.c_uint32)),
    ("toCompactStringW", U16, (H,)), ("toCommaSeparatedStrW", U16, (H,)), ("ToCompactStringW", B, (H, H)),
    ("getLastMethodSuccessW", B, (H,)), ("putLastMethodSuccessW", None, (H, I)), ("LoadTaskResultW", B, (H, H)),
])
MB = family(lib, "LvMailboxesU_", [
    ("CreateW", H, ()), ("DisposeW", None, (H,)), ("getCountW", I, (H,)), ("GetNumFlagsW", I, (H, I)),
    ("GetMailboxIndexW", I, (H, U16)), ("getNameW", U16, (H, I)), ("getFlagsW", U16, (H, I)),
    ("getNthFlagW", U16, (H, I, I)), ("HasFlagW", B, (H, I, U16)), ("HasInferiorsW", B, (H, I)),
    ("IsMarkedW", B, (H, I)), ("IsSelectableW", B, (H, I)), ("GetNameW", B, (H, I, H)),
    ("getLastMethodSuccessW", B, (H,)), ("LoadTaskResultW", B, (H, H)),
])
T = family(lib, "LvTaskU_", [
    ("DisposeW", None, (H,)), ("RunSynchronouslyW", B, (H,)), ("GetResultBoolW", B, (H,)),
    ("getResultStringW", U16, (H,)), ("getTaskSuccessW", B, (H,)),
])
Bytes = family(lib, "LvByteData_", [
    ("CreateA", H, ()), ("DisposeA", None, (H,)), ("getSize", I, (H,)), ("append2", I, (H, C.c_void_p, I)),
])

# ---- null handles ----
check("null port", M["getPortW"](None), -1)
check("null uidnext", M["getUidNextW"](None), 0)
check("null numMessages", M["getNumMessagesW"](None), -1)
check("null lastResponse", text(M["lastResponseW"](None)), None)
check("null connect", M["ConnectW"](None, w("x")), False)
check("null list", M["ListMailboxesW"](None, None, None), None)
check("null async", M["ConnectAsyncW"](None, w("x")), None)
check("null set count", MS["getCountW"](None), -1)
check("null set id", MS["GetIdW"](None, 0), 0)
check("null set text", text(MS["toCompactStringW"](None)), None)
check("null boxes count", MB["getCountW"](None), -1)
check("null boxes flags", MB["GetNumFlagsW"](None, 0), -1)
check("null boxes index", MB["GetMailboxIndexW"](None, w("x")), -1)
check("null boxes name", text(MB["getNameW"](None, 0)), None)
check("null fetch", M["FetchSingleW"](None, 1, 1), None)
check("null mail size", M["GetMailSizeW"](None, None), -1)
check("null flags text", text(M["fetchFlagsW"](None, 1, 1)), None)

h = M["CreateW"]()
check("null ssh object", M["UseSshW"](h, None), False)
check("null string holder", MS["ToCompactStringW"](MS["CreateW"](), None), False)
check("null email", M["GetMailSizeW"](h, None), -1)
check("null sets", M["FetchChunkW"](h, 1, 1, None, None), None)
check("null set copy", M["CopyMultipleW"](h, None, w("x")), False)

# ---- message set ----
s = MS["CreateW"]()
check("new set uids", MS["getHasUidsW"](s), True)
check("new set text", text(MS["toCompactStringW"](s)), "4294967295")
MS["InsertIdW"](s, 7)
MS["InsertIdW"](s, 7)
check("insert sets success", MS["getLastMethodSuccessW"](s), True)
check("insert once", MS["getCountW"](s), 1)
check("valid GetId", MS["GetIdW"](s, 0), 7)
check("valid GetId success", MS["getLastMethodSuccessW"](s), True)
check("bad GetId", MS["GetIdW"](s, -1), 4294967295)
check("bad GetId success", MS["getLastMethodSuccessW"](s), False)
check("compact parse", MS["FromCompactStringW"](s, w("1:3,5")), True)
check("compact back", text(MS["toCompactStringW"](s)), "1:3,5")
check("commas", text(MS["toCommaSeparatedStrW"](s)), "1,2,3,5")
check("contains", (MS["ContainsIdW"](s, 2), MS["ContainsIdW"](s, 4)), (True, False))
MS["FromCompactStringW"](s, w("7,7"))
MS["RemoveIdW"](s, 7)
check("remove all", MS["getCountW"](s), 0)

# ---- synchronous session ----
M["putPortW"](h, port)
M["putReadTimeoutW"](h, 10)
M["putLastMethodSuccessW"](h, 0)
check("IsConnected before", M["IsConnectedW"](h), False)
check("IsConnected leaves success", M["getLastMethodSuccessW"](h), False)
check("capability fails unconnected", text(M["capabilityW"](h)), None)
check("connect", M["ConnectW"](h, w("127.0.0.1")), True)
check("connect success", M["getLastMethodSuccessW"](h), True)
check("greeting", text(M["lastResponseW"](h)), "* OK ready")
check("login", M["LoginW"](h, w("u"), w("p")), True)
check("capability", "IDLE" in (text(M["capabilityW"](h)) or ""), True)
check("select", M["SelectMailboxW"](h, w("INBOX")), True)
check("selected", text(M["selectedMailboxW"](h)), "INBOX")
check("uidvalidity above 2^31", M["getUidValidityW"](h), 3000000000)
check("uidnext", M["getUidNextW"](h), 12)
M["putLastMethodSuccessW"](h, 1)
check("SetQuota refused", M["SetQuotaW"](h, w("r"), w("STORAGE"), 9), False)
check("SetQuota leaves success", M["getLastMethodSuccessW"](h), True)
M["putLastMethodSuccessW"](h, 0)
M["ClearSessionLogW"](h)
check("ClearSessionLog success", M["getLastMethodSuccessW"](h), True)
check("no server cert", M["GetSslServerCertW"](h), None)
check("no cert success", M["getLastMethodSuccessW"](h), False)
boxes = M["ListMailboxesW"](h, None, None)
check("list", bool(boxes), True)
check("list success", M["getLastMethodSuccessW"](h), True)
check("boxes", MB["getCountW"](boxes), 2)
check("find inbox", MB["GetMailboxIndexW"](boxes, w("inbox")), 0)
check("marked", (MB["IsMarkedW"](boxes, 0), MB["HasInferiorsW"](boxes, 1)), (True, False))
check("flag", text(MB["getNthFlagW"](boxes, 1, 0)), "\\Noinferiors")
check("index == Count", (MB["HasInferiorsW"](boxes, 2), MB["IsSelectableW"](boxes, 2)), (False, False))
check("bad name", text(MB["getNameW"](boxes, 2)), None)
check("bad name success", MB["getLastMethodSuccessW"](boxes), False)
found = M["SearchW"](h, w("ALL"), 0)
check("search", text(MS["toCommaSeparatedStrW"](found)), "2,4,5")
check("search seqnums", MS["getHasUidsW"](found), False)

# ---- asynchronous forms ----
a = M["CreateW"]()
M["putPortW"](a, port)
M["putReadTimeoutW"](a, 10)
for name, task in [("connect", M["ConnectAsyncW"](a, w("127.0.0.1"))), ("login", M["LoginAsyncW"](a, w("u"), w("p"))),
                   ("select", M["SelectMailboxAsyncW"](a, w("INBOX")))]:
    check(name + " task", bool(task), True)
    check(name + " run", T["RunSynchronouslyW"](task), True)
    check(name + " result", T["GetResultBoolW"](task), True)
    T["DisposeW"](task)
check("async session", M["IsLoggedInW"](a), True)
task = M["SearchAsyncW"](a, w("ALL"), 1)
check("search task run", T["RunSynchronouslyW"](task), True)
boxesFromSearch = MB["CreateW"]()
check("wrong result kind", MB["LoadTaskResultW"](boxesFromSearch, task), False)
check("wrong result leaves list", MB["getCountW"](boxesFromSearch), 0)
got = MS["CreateW"]()
check("search result", MS["LoadTaskResultW"](got, task), True)
check("search result ids", text(MS["toCompactStringW"](got)), "2,4:5")
check("search result uids", MS["getHasUidsW"](got), True)
other = M["CreateW"]()
check("LoadTaskCaller", M["LoadTaskCallerW"](other, task), True)
check("caller's session", M["IsLoggedInW"](other), True)
check("set is no caller", M["LoadTaskCallerW"](M["CreateW"](), None), False)
T["DisposeW"](task)
task = M["ListMailboxesAsyncW"](a, w(""), w("*"))
T["RunSynchronouslyW"](task)
lst = MB["CreateW"]()
check("list result", MB["LoadTaskResultW"](lst, task), True)
check("list result names", text(MB["getNameW"](lst, 1)), "Sent")
T["DisposeW"](task)
task = M["SetQuotaAsyncW"](a, w("r"), w("STORAGE"), 1)
check("setquota task runs", T["RunSynchronouslyW"](task), True)
check("setquota result", T["GetResultBoolW"](task), False)
T["DisposeW"](task)
task = M["CapabilityAsyncW"](a)
T["RunSynchronouslyW"](task)
check("capability text", "IMAP4rev1" in (text(T["getResultStringW"](task)) or ""), True)
T["DisposeW"](task)
cmd = Bytes["CreateA"]()
Bytes["append2"](cmd, b"NOOP", 4)
task = M["SendRawCommandCAsyncW"](a, cmd)
check("raw bytes moved into task", Bytes["getSize"](cmd), 0)
check("raw task", T["RunSynchronouslyW"](task), True)
T["DisposeW"](task)
Bytes["DisposeA"](cmd)

# A fetch that fails completes with no email and a false status; a UID
# above 2^31 travels in the task intact.
task = M["FetchSingleAsyncW"](a, 3000000000, 1)
check("fetch task runs", T["RunSynchronouslyW"](task), True)
check("fetch task status", T["getTaskSuccessW"](task), False)
email = E["CreateW"]()
check("no email result", E["LoadTaskResultW"](email, task), False)
check("uid sent", any(l.endswith(b"UID FETCH 3000000000 (FLAGS INTERNALDATE BODY[])") for l in seen), True)
T["DisposeW"](task)
E["DisposeW"](email)
# The task copies the set it is given: later changes do not reach it.
ids = MS["CreateW"]()
MS["FromCompactStringW"](ids, w("2:3"))
task = M["CopyMultipleAsyncW"](a, ids, w("Sent"))
MS["InsertIdW"](ids, 9)
MS["DisposeW"](ids)
check("copy task runs", T["RunSynchronouslyW"](task), True)
check("copy result", T["GetResultBoolW"](task), True)
check("copied set as given", [l.split(b" ", 1)[1] for l in seen if b" COPY " in l][-1:], [b'UID COPY 2:3 "Sent"'])
T["DisposeW"](task)

for o in (boxes, boxesFromSearch, lst):
    MB["DisposeW"](o)
for o in (s, found, got):
    MS["DisposeW"](o)
for o in (h, a, other):
    M["DisposeW"](o)
M["DisposeW"](None)
listener.close()
check.finish()

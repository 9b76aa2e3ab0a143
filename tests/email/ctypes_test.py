#!/usr/bin/env python3
"""The email and email-bundle C functions called from python3 through
ctypes: a table of null-handle and null-argument calls, the result ring,
LastMethodSuccess by member kind (a table of calls with the flag set each
way first), the date records in a zone that is not GMT, and the XML forms
read back by python's own parser.

usage: ctypes_test.py LIBRARY
"""
import ctypes as C
import os
import sys
import time
import xml.dom.minidom

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from lvctypes import U16, Checks, family, text, u16  # noqa: E402

# A fixed zone five hours west of GMT, without daylight saving, so that
# local and GMT records differ by a known amount.
os.environ["TZ"] = "EST5"
time.tzset()

lib = C.CDLL(sys.argv[1])
H = C.c_void_p
check = Checks()


class SYSTEMTIME(C.Structure):
    _fields_ = [(n, C.c_uint16) for n in ("wYear", "wMonth", "wDayOfWeek", "wDay", "wHour", "wMinute",
                                          "wSecond", "wMilliseconds")] + [("dst", C.c_int32)]


T = C.POINTER(SYSTEMTIME)
E = family(lib, "LvEmailU_", [
    ("CreateW", H, ()), ("DisposeW", None, (H,)),
    ("getLastMethodSuccessW", C.c_bool, (H,)), ("putLastMethodSuccessW", None, (H, C.c_int)),
    ("subjectW", U16, (H,)), ("putSubjectW", None, (H, U16)), ("getNumToW", C.c_int, (H,)),
    ("getOverwriteExistingW", C.c_bool, (H,)), ("fromW", U16, (H,)), ("putFromW", None, (H, U16)),
    ("GetMimeW", C.c_bool, (H, H)), ("getMimeW", U16, (H,)), ("getXmlW", U16, (H,)),
    ("LoadXmlStringW", C.c_bool, (H, U16)), ("SetFromMimeTextW", C.c_bool, (H, U16)),
    ("SetFromMimeBytesW", C.c_bool, (H, H)), ("AddHeaderFieldW", None, (H, U16, U16)),
    ("getHeaderFieldW", U16, (H, U16)), ("HasHeaderMatchingW", C.c_bool, (H, U16, U16, C.c_int)),
    ("AddToW", C.c_bool, (H, U16, U16)), ("ClearToW", None, (H,)), ("AddBccW", C.c_bool, (H, U16, U16)),
    ("getNumBccW", C.c_int, (H,)), ("getBccAddrW", U16, (H, C.c_int)),
    ("GetImapUidW", C.c_int, (H,)), ("UidlEqualsW", C.c_bool, (H, H)), ("CloneW", H, (H,)),
    ("GetDtW", H, (H,)), ("SetDtW", C.c_bool, (H, H)),
    ("getEmailDateW", None, (H, T)), ("putEmailDateW", None, (H, T)), ("getLocalDateW", None, (H, T)),
    ("putLocalDateW", None, (H, T)), ("emailDateStrW", U16, (H,)), ("localDateStrW", U16, (H,)),
    ("SetHtmlBodyW", None, (H, U16)), ("getHtmlBodyW", U16, (H,)),
    ("AddDataAttachmentW", C.c_bool, (H, U16, H)), ("GetAttachmentDataW", C.c_bool, (H, C.c_int, H)),
    ("GetAttachmentSizeW", C.c_int, (H, C.c_int)), ("getAttachmentFilenameW", U16, (H, C.c_int)),
    ("GetNumPartsOfTypeW", C.c_int, (H, U16, C.c_int, C.c_int)),
    ("AddRelatedString2W", None, (H, U16, U16, U16)), ("GetAttachedMessageW", H, (H, C.c_int)),
    ("getNumAttachedMessagesW", C.c_int, (H,)), ("IsMultipartReportW", C.c_bool, (H,)),
    ("GetMbHeaderFieldW", C.c_bool, (H, U16, U16, H)), ("CreateReplyW", H, (H,)),
    ("GetDsnFinalRecipientsW", H, (H,)), ("LoadTaskResultW", C.c_bool, (H, H)),
])
B = family(lib, "LvEmailBundleU_", [
    ("CreateW", H, ()), ("DisposeW", None, (H,)),
    ("getLastMethodSuccessW", C.c_bool, (H,)), ("putLastMethodSuccessW", None, (H, C.c_int)),
    ("getMessageCountW", C.c_int, (H,)), ("AddEmailW", C.c_bool, (H, H)),
    ("RemoveEmailByIndexW", C.c_bool, (H, C.c_int)), ("GetEmailW", H, (H, C.c_int)),
    ("FindByHeaderW", H, (H, U16, U16)), ("GetUidlsW", H, (H,)), ("getXmlW", U16, (H,)),
    ("GetXmlW", C.c_bool, (H, H)), ("LoadXmlStringW", C.c_bool, (H, U16)), ("LoadXmlW", C.c_bool, (H, U16)),
    ("SortBySubjectW", None, (H, C.c_int)), ("LoadTaskResultW", C.c_bool, (H, H)),
])
S = family(lib, "LvStringArrayU_", [("DisposeW", None, (H,)), ("getCountW", C.c_int, (H,)),
                                    ("getStringW", U16, (H, C.c_int))])
Bytes = family(lib, "LvByteData_", [("CreateA", H, ()), ("DisposeA", None, (H,)),
                                    ("append2", C.c_int, (H, C.c_void_p, C.c_int)), ("getSize", C.c_int, (H,))])
Dt = family(lib, "LvDateTimeU_", [("DisposeW", None, (H,))])

# ---- null handles and null arguments: nothing is called, each shape has
# its answer ----
e = E["CreateW"]()
nb = B["CreateW"]()
bd = Bytes["CreateA"]()
rec = SYSTEMTIME()
null_calls = [
    ("getNumTo", E["getNumToW"], (None,), -1),
    ("getOverwriteExisting", E["getOverwriteExistingW"], (None,), False),
    ("subject", lambda h: text(E["subjectW"](h)), (None,), None),
    ("GetImapUid", E["GetImapUidW"], (None,), 0),
    ("GetAttachmentSize", E["GetAttachmentSizeW"], (None, 0), -1),
    ("GetNumPartsOfType", E["GetNumPartsOfTypeW"], (None, u16("text/plain"), 0, 0), -1),
    ("IsMultipartReport", E["IsMultipartReportW"], (None,), False),
    ("Clone", E["CloneW"], (None,), None),
    ("GetMime without out text", E["GetMimeW"], (e, None), False),
    ("SetFromMimeBytes without bytes", E["SetFromMimeBytesW"], (e, None), False),
    ("GetAttachmentData without bytes", E["GetAttachmentDataW"], (e, 0, None), False),
    ("GetMbHeaderField without bytes", E["GetMbHeaderFieldW"], (e, u16("Subject"), u16("utf-8"), None), False),
    ("UidlEquals without other", E["UidlEqualsW"], (e, None), False),
    ("SetDt without object", E["SetDtW"], (e, None), False),
    ("LoadTaskResult without task", E["LoadTaskResultW"], (e, None), False),
    ("bundle count", B["getMessageCountW"], (None,), -1),
    ("bundle GetEmail", B["GetEmailW"], (None, 0), None),
    ("bundle AddEmail without email", B["AddEmailW"], (nb, None), False),
    ("bundle LoadTaskResult without task", B["LoadTaskResultW"], (nb, None), False),
]
for what, f, args, want in null_calls:
    check("null: " + what, f(*args), want)
check("bundle still empty", B["getMessageCountW"](nb), 0)
B["DisposeW"](nb)
# Void members with a null handle or record change nothing.
E["putSubjectW"](None, u16("x"))
E["ClearToW"](None)
B["SortBySubjectW"](None, 1)
E["putEmailDateW"](None, C.byref(rec))
E["putEmailDateW"](e, None)
E["getEmailDateW"](e, None)
E["DisposeW"](None)
B["DisposeW"](None)
E["putSubjectW"](e, None)
check("null text is the empty subject", text(E["subjectW"](e)), "")

# ---- the result ring: a pointer stays valid through the next nine ring
# results on the same wrapper ----
E["putSubjectW"](e, u16("ring"))
pointers = []
for i in range(9):
    E["AddHeaderFieldW"](e, u16("X-Step"), u16(str(i)))
    pointers.append(E["getMimeW"](e))
for i, p in enumerate(pointers):
    check(f"ring slot {i} kept", "X-Step: %d\r\n" % i in (text(p) or ""), True)
check("a failed text method gives null", text(E["getHtmlBodyW"](e)), None)
fresh = E["CreateW"]()
check("a property text is never null", text(E["subjectW"](fresh)), "")
E["DisposeW"](fresh)

# ---- LastMethodSuccess by member kind: each call runs once with the flag
# false and once with it true; "result" means the flag equals the call's
# success, True/False a fixed value, None left as it was ----
uid = E["CreateW"]()
E["AddHeaderFieldW"](uid, u16("zod-imap-uid"), u16("4242"))
E["AddHeaderFieldW"](uid, u16("zod-imap-isUid"), u16("YES"))
seq = E["CreateW"]()
E["AddHeaderFieldW"](seq, u16("zod-imap-uid"), u16("17"))
E["AddHeaderFieldW"](seq, u16("zod-imap-isUid"), u16("NO"))
payload = b"abc"
Bytes["append2"](bd, payload, len(payload))
kept = []


def keep_obj(dispose):
    def run(p):
        if p:
            kept.append((dispose, p))
        return p
    return run


keep_email = keep_obj(E["DisposeW"])
bun = B["CreateW"]()
flag_table = [
    # (what, handle, getter/setter family, call, expected result, flag after)
    ("ClearTo", e, E, lambda: E["ClearToW"](e), None, True),
    ("AddTo refused", e, E, lambda: E["AddToW"](e, u16("x"), u16("a@b\r\nBcc: c@d")), False, False),
    ("AddTo", e, E, lambda: E["AddToW"](e, u16("Ann"), u16("ann@example.com")), True, True),
    ("HasHeaderMatching", e, E, lambda: E["HasHeaderMatchingW"](e, u16("Subject"), u16("ri*"), 0), True, None),
    ("GetAttachmentSize", e, E, lambda: E["GetAttachmentSizeW"](e, 5), -1, None),
    ("IsMultipartReport", e, E, lambda: E["IsMultipartReportW"](e), False, None),
    ("GetImapUid by UID", uid, E, lambda: E["GetImapUidW"](uid), 4242, True),
    ("GetImapUid by number", seq, E, lambda: E["GetImapUidW"](seq), -1, False),
    ("Clone", e, E, lambda: bool(keep_email(E["CloneW"](e))), True, True),
    ("GetAttachedMessage past the end", e, E, lambda: E["GetAttachedMessageW"](e, 0), None, False),
    ("AddDataAttachment", e, E, lambda: E["AddDataAttachmentW"](e, u16("a.bin"), bd), True, True),
    ("AddRelatedString2", e, E, lambda: E["AddRelatedString2W"](e, u16("a.css"), u16("p{}"), u16("utf-8")),
     None, True),
    ("getMime", e, E, lambda: E["getMimeW"](e) is not None, True, True),
    ("getHtmlBody without one", e, E, lambda: text(E["getHtmlBodyW"](e)), None, False),
    ("subject", e, E, lambda: text(E["subjectW"](e)), "ring", None),
    ("LoadXmlString not XML", e, E, lambda: E["LoadXmlStringW"](e, u16("<mime_message>")), False, False),
    ("bundle AddEmail (each run adds one)", bun, B, lambda: B["AddEmailW"](bun, e), True, True),
    ("bundle GetEmail", bun, B, lambda: bool(keep_email(B["GetEmailW"](bun, 0))), True, True),
    ("bundle GetEmail past the end", bun, B, lambda: B["GetEmailW"](bun, 9), None, False),
    ("bundle FindByHeader none", bun, B, lambda: B["FindByHeaderW"](bun, u16("Subject"), u16("none")), None,
     False),
    ("bundle sort", bun, B, lambda: B["SortBySubjectW"](bun, 1), None, True),
    ("bundle count", bun, B, lambda: B["getMessageCountW"](bun), 2, None),
    ("bundle RemoveEmailByIndex past the end", bun, B, lambda: B["RemoveEmailByIndexW"](bun, 3), False, False),
    ("bundle LoadXml of no file", bun, B, lambda: B["LoadXmlW"](bun, u16("/nonexistent/bundle.xml")), False, False),
]
for what, h, fam, call, want, after in flag_table:
    for before in (False, True):
        fam["putLastMethodSuccessW"](h, int(before))
        got = call()
        check(f"{what} result", got, want)
        check(f"{what} flag (before {before})", fam["getLastMethodSuccessW"](h), before if after is None else after)
arr = B["GetUidlsW"](bun)
check("bundle GetUidls gives an empty array", S["getCountW"](arr), 0)
check("bundle GetUidls flag", B["getLastMethodSuccessW"](bun), True)
S["DisposeW"](arr)
dt = E["GetDtW"](e)
check("GetDt flag", E["getLastMethodSuccessW"](e), True)
check("SetDt", E["SetDtW"](e, dt), True)
Dt["DisposeW"](dt)

# An email the bundle hands out is its own: changing it leaves the bundle.
got = B["GetEmailW"](bun, 0)
E["putSubjectW"](got, u16("changed"))
E["DisposeW"](got)
check("bundle item survives its wrapper", B["getMessageCountW"](bun), 2)

# ---- dates: EmailDate is GMT both ways; LocalDate is the machine's zone
# both ways (EST5 here) ----
d = E["CreateW"]()
rec = SYSTEMTIME(wYear=2024, wMonth=3, wDay=5, wHour=12)
E["putEmailDateW"](d, C.byref(rec))
check("EmailDate set as GMT", text(E["emailDateStrW"](d)), "Tue, 05 Mar 2024 12:00:00 GMT")
back = SYSTEMTIME()
E["getEmailDateW"](d, C.byref(back))
check("EmailDate read as GMT", (back.wDay, back.wHour), (5, 12))
E["getLocalDateW"](d, C.byref(back))
check("LocalDate read in the zone", (back.wDay, back.wHour), (5, 7))
rec = SYSTEMTIME(wYear=2024, wMonth=3, wDay=5, wHour=23, wMinute=30)
E["putLocalDateW"](d, C.byref(rec))
check("LocalDate set in the zone", text(E["emailDateStrW"](d)), "Wed, 06 Mar 2024 04:30:00 GMT")
check("LocalDate text keeps the zone", text(E["localDateStrW"](d)), "Tue, 05 Mar 2024 23:30:00 -0500")
E["getEmailDateW"](d, C.byref(back))
check("EmailDate after LocalDate", (back.wDay, back.wHour, back.wMinute), (6, 4, 30))
E["DisposeW"](d)

# ---- the XML forms, read by python's parser ----
x = E["CreateW"]()
E["putSubjectW"](x, u16("<b>]]></b> & more"))
E["AddBccW"](x, u16("Hidden"), u16("hidden@example.com"))
E["SetHtmlBodyW"](x, u16("<p>a ]]> b</p>"))
form = text(E["getXmlW"](x))
doc = xml.dom.minidom.parseString(form.encode("utf-8"))
check("email XML root", doc.documentElement.tagName, "mime_message")
bcc = doc.getElementsByTagName("bcc")
check("Bcc list in the XML", len(bcc) == 1 and len(bcc[0].getElementsByTagName("address")), 1)
y = E["CreateW"]()
check("email XML read back", E["LoadXmlStringW"](y, u16(form)), True)
check("Bcc read back", (E["getNumBccW"](y), text(E["getBccAddrW"](y, 0))), (1, "hidden@example.com"))
check("body read back", "a ]]> b" in (text(E["getHtmlBodyW"](y)) or ""), True)
check("no Bcc field", text(E["getHeaderFieldW"](y, u16("Bcc"))), None)
check("bundle add", B["AddEmailW"](bun, x), True)
bform = text(B["getXmlW"](bun))
bdoc = xml.dom.minidom.parseString(bform.encode("utf-8"))
check("bundle XML root", bdoc.documentElement.tagName, "email_bundle")
check("bundle XML items", [n.parentNode is bdoc.documentElement
                           for n in bdoc.getElementsByTagName("mime_message")].count(True), 3)
again = B["CreateW"]()
check("bundle XML read back", B["LoadXmlStringW"](again, u16(bform)), True)
check("bundle count read back", B["getMessageCountW"](again), 3)
last = B["GetEmailW"](again, 2)
check("bundle order kept", text(E["subjectW"](last)), "<b>]]></b> & more")
for h in (last, x, y):
    E["DisposeW"](h)
B["DisposeW"](again)

# ---- S/MIME and password members: null arguments call nothing; object
# members without a result give null and a false flag ----
Sec = family(lib, "LvEmailU_", [
    ("FindIssuerW", H, (H, H)), ("SetDecryptCert2W", C.c_bool, (H, H, H)), ("SetSigningCertW", C.c_bool, (H, H)),
    ("GetSignedByCertW", H, (H,)), ("GetSigningCertW", H, (H,)), ("GetSignedByCertChainW", H, (H,)),
    ("ClearEncryptCertsW", None, (H,)), ("getSendSignedW", C.c_bool, (H,)), ("putSendSignedW", None, (H, C.c_int)),
    ("AesEncryptW", C.c_bool, (H, U16)), ("AesDecryptW", C.c_bool, (H, U16)), ("bodyW", U16, (H,)),
    ("putBodyW", None, (H, U16)), ("signingHashAlgW", U16, (H,)), ("AddPfxSourceDataW", C.c_bool, (H, H, U16)),
])
Cert = family(lib, "LvCertU_", [("CreateW", H, ()), ("DisposeW", None, (H,))])
sec = E["CreateW"]()
cert = Cert["CreateW"]()
check("null: FindIssuer without certificate", Sec["FindIssuerW"](sec, None), None)
check("null: SetDecryptCert2 without key", Sec["SetDecryptCert2W"](sec, cert, None), False)
check("null: SetSigningCert without certificate", Sec["SetSigningCertW"](sec, None), False)
check("default signing hash", text(Sec["signingHashAlgW"](sec)), "sha256")
Sec["putSendSignedW"](sec, 1)
check("SendSigned kept", Sec["getSendSignedW"](sec), True)
for what, call in [("GetSignedByCert", Sec["GetSignedByCertW"]), ("GetSigningCert", Sec["GetSigningCertW"]),
                   ("GetSignedByCertChain", Sec["GetSignedByCertChainW"])]:
    E["putLastMethodSuccessW"](sec, 1)
    check(what + " on an unsigned email", call(sec), None)
    check(what + " flag", E["getLastMethodSuccessW"](sec), False)
check("SetSigningCert of an empty certificate", Sec["SetSigningCertW"](sec, cert), False)
E["putLastMethodSuccessW"](sec, 0)
Sec["ClearEncryptCertsW"](sec)
check("ClearEncryptCerts flag", E["getLastMethodSuccessW"](sec), True)
no_bytes = Bytes["CreateA"]()
check("AddPfxSourceData of no bytes", Sec["AddPfxSourceDataW"](sec, no_bytes, u16("pw")), False)
Bytes["DisposeA"](no_bytes)
Sec["putBodyW"](sec, u16("Quarterly figures\r\n"))
check("AesEncrypt", Sec["AesEncryptW"](sec, u16("pw1")), True)
check("body is ciphertext", "Quarterly" in (text(Sec["bodyW"](sec)) or ""), False)
check("AesDecrypt with another password", Sec["AesDecryptW"](sec, u16("pw2")), False)
check("AesDecrypt", Sec["AesDecryptW"](sec, u16("pw1")), True)
check("body restored", text(Sec["bodyW"](sec)), "Quarterly figures\r\n")
# The key's ring text and the caller's text are the same.
Key = family(lib, "LvEmailU_", [("computeGlobalKeyW", U16, (H, U16, C.c_int)),
                                ("ComputeGlobalKeyW", C.c_bool, (H, U16, C.c_int, H)), ("languageW", U16, (H,))])
Str = family(lib, "LvString_", [("CreateA", H, ()), ("DisposeA", None, (H,)), ("getStringUtf8", C.c_char_p, (H,))])
ring = text(Key["computeGlobalKeyW"](sec, u16("hex"), 1))
held = Str["CreateA"]()
check("ComputeGlobalKey", Key["ComputeGlobalKeyW"](sec, u16("hex"), 1, held), True)
check("key in both forms", (len(ring), Str["getStringUtf8"](held).decode()), (16, ring))
Str["DisposeA"](held)
check("Language of an ASCII email", text(Key["languageW"](sec)), "latin1")
Cert["DisposeW"](cert)
E["DisposeW"](sec)

for dispose, p in kept:
    dispose(p)
for h in (uid, seq, e):
    E["DisposeW"](h)
B["DisposeW"](bun)
Bytes["DisposeA"](bd)
check.finish()

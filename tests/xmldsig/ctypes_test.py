#!/usr/bin/python3
"""The XML-signature C functions called from python3 through ctypes, as
another language's binding calls them: null handles and null objects, the
LastMethodSuccess rules of each family, a document signed through the
generator's functions and checked by xmlsec1, the verifier's functions on
it, and canonicalization compared with lxml's.

usage: ctypes_test.py LIBRARY
"""
import base64
import ctypes as C
import os
import re
import subprocess
import sys
import tempfile

from lxml import etree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from lvctypes import U16, Checks, family, text, u16  # noqa: E402

lib = C.CDLL(sys.argv[1])
H = C.c_void_p
B = C.c_bool
I = C.c_int
check = Checks()


Dsig = family(lib, "LvXmlDSigU_", [
    ("CreateW", H, ()), ("DisposeW", None, (H,)),
    ("getSelectorW", I, (H,)), ("putSelectorW", None, (H, I)), ("getWithCommentsW", B, (H,)),
    ("getNumSignaturesW", I, (H,)), ("getNumReferencesW", I, (H,)), ("getRefFailReasonW", I, (H,)),
    ("getLastMethodSuccessW", B, (H,)), ("putLastMethodSuccessW", None, (H, B)),
    ("LoadSignatureW", B, (H, U16)), ("LoadSignatureSbW", B, (H, H)),
    ("VerifySignatureW", B, (H, I)), ("VerifyReferenceDigestW", B, (H, I)),
    ("referenceUriW", U16, (H, I)), ("ReferenceUriW", B, (H, I, H)), ("IsReferenceExternalW", B, (H, I)),
    ("GetKeyInfoW", H, (H,)), ("GetPublicKeyW", H, (H,)), ("GetCertsW", B, (H, H)),
    ("SetPublicKeyW", B, (H, H)), ("HasEncapsulatedTimeStampW", B, (H,)),
    ("AddEncapsulatedTimeStampW", B, (H, H, H)),
    ("canonicalizeXmlW", U16, (H, U16, U16, I)),
    ("canonicalizeFragmentW", U16, (H, U16, U16, U16, U16, I)),
    ("lastErrorTextW", U16, (H,)), ("putExternalRefDirsW", None, (H, U16)),
    ("externalRefDirsW", U16, (H,))])
Gen = family(lib, "LvXmlDSigGenU_", [
    ("CreateW", H, ()), ("DisposeW", None, (H,)),
    ("getSigLocationModW", I, (H,)), ("putSigLocationModW", None, (H, I)),
    ("putSigIdW", None, (H, U16)), ("putSigLocationW", None, (H, U16)), ("sigIdW", U16, (H,)), ("putKeyInfoTypeW", None, (H, U16)),
    ("getLastMethodSuccessW", B, (H,)), ("putLastMethodSuccessW", None, (H, B)),
    ("AddSameDocRefW", B, (H, U16, U16, U16, U16, U16)), ("AddSameDocRef2W", B, (H, U16, U16, H, U16)),
    ("SetPrivateKeyW", B, (H, H)), ("SetX509CertW", B, (H, H, I)), ("SetHmacKeyW", B, (H, U16, U16)),
    ("putSigningAlgW", None, (H, U16)),
    ("createXmlDSigW", U16, (H, U16)), ("CreateXmlDSigW", B, (H, U16, H)), ("CreateXmlDSigSbW", B, (H, H)),
    ("constructSignedInfoW", U16, (H, H)), ("lastErrorTextW", U16, (H,))])
Sb = family(lib, "LvStringBuilderU_", [
    ("CreateW", H, ()), ("DisposeW", None, (H,)), ("AppendW", B, (H, U16)), ("getAsStringW", U16, (H,))])
Key = family(lib, "LvPrivateKeyU_", [("CreateW", H, ()), ("DisposeW", None, (H,)), ("LoadPemW", B, (H, U16))])
Pub = family(lib, "LvPublicKeyU_", [("DisposeW", None, (H,)), ("keyTypeW", U16, (H,))])
Xml = family(lib, "LvXmlU_", [("DisposeW", None, (H,)), ("tagW", U16, (H,))])
Sa = family(lib, "LvStringArrayU_", [("CreateW", H, ()), ("DisposeW", None, (H,)), ("getCountW", I, (H,))])
Json = family(lib, "LvJsonObjectU_", [("CreateW", H, ()), ("DisposeW", None, (H,)), ("UpdateStringW", B, (H, U16, U16))])
Str = family(lib, "LvString_", [("CreateA", H, ()), ("DisposeA", None, (H,)), ("getStringUtf8", C.c_char_p, (H,))])

DOC = '<a:Doc xmlns:a="urn:a" xmlns:u="urn:unused"><a:Item Id="i1">one</a:Item><a:Item>two</a:Item></a:Doc>'

# ---- Null handles and null objects: neutral values, no crash ----------------
check("verifier Selector of a null handle", Dsig["getSelectorW"](None), -1)
check("verifier WithComments of a null handle", Dsig["getWithCommentsW"](None), False)
check("verifier NumSignatures of a null handle", Dsig["getNumSignaturesW"](None), -1)
check("verifier GetKeyInfo of a null handle", Dsig["GetKeyInfoW"](None), None)
check("verifier referenceUri of a null handle", bool(Dsig["referenceUriW"](None, 0)), False)
check("verifier canonicalizeXml of a null handle", bool(Dsig["canonicalizeXmlW"](None, u16(DOC), u16("C14N"), 0)), False)
check("generator SigLocationMod of a null handle", Gen["getSigLocationModW"](None), -1)
check("generator createXmlDSig of a null handle", bool(Gen["createXmlDSigW"](None, u16(DOC))), False)
Dsig["DisposeW"](None)
Gen["DisposeW"](None)

v = Dsig["CreateW"]()
g = Gen["CreateW"]()
check("verifier LoadSignatureSb with a null builder", Dsig["LoadSignatureSbW"](v, None), False)
check("generator SetPrivateKey with a null key", Gen["SetPrivateKeyW"](g, None), False)
check("generator SetX509Cert with a null certificate", Gen["SetX509CertW"](g, None, 1), False)
check("generator AddSameDocRef2 with a null Transforms", Gen["AddSameDocRef2W"](g, u16(""), u16("sha256"), None, u16("")), False)
# A null LvString leaves the component uncalled: nothing in its log.
check("generator CreateXmlDSig into a null LvString", Gen["CreateXmlDSigW"](g, u16(DOC), None), False)
check("nothing logged for the null LvString", "CreateXmlDSig" in (text(Gen["lastErrorTextW"](g)) or ""), False)

# ---- Properties ---------------------------------------------------------------
for given, stored in [(5, 0), (-1, 0), (2, 2), (1, 1)]:
    Gen["putSigLocationModW"](g, given)
    check(f"SigLocationMod after {given}", Gen["getSigLocationModW"](g), stored)
Gen["putSigLocationModW"](g, 0)
Gen["putSigIdW"](g, u16("S1"))
check("SigId read back", text(Gen["sigIdW"](g)), "S1")
Gen["putSigIdW"](g, None)
check("SigId from a null string", text(Gen["sigIdW"](g)), "")
Dsig["putExternalRefDirsW"](v, u16("/tmp"))
check("ExternalRefDirs read back", text(Dsig["externalRefDirsW"](v)), "/tmp")

# ---- Signing through the generator, checked by xmlsec1 -----------------------
tmp = tempfile.mkdtemp()
key_pem = os.path.join(tmp, "k.pem")
pub_pem = os.path.join(tmp, "pub.pem")
subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", key_pem],
               check=True, capture_output=True)
subprocess.run(["openssl", "pkey", "-in", key_pem, "-pubout", "-out", pub_pem], check=True, capture_output=True)

key = Key["CreateW"]()
check("private key loaded", Key["LoadPemW"](key, u16(open(key_pem).read())), True)
Gen["putSigLocationW"](g, u16("a:Doc"))
check("SetPrivateKey", Gen["SetPrivateKeyW"](g, key), True)
check("LastMethodSuccess after SetPrivateKey", Gen["getLastMethodSuccessW"](g), True)
check("AddSameDocRef", Gen["AddSameDocRefW"](g, u16(""), u16("sha256"), u16("EXCL_C14N"), u16(""), u16("")), True)

sb = Sb["CreateW"]()
Sb["AppendW"](sb, u16(DOC))
canon_si = text(Gen["constructSignedInfoW"](g, sb))
check("LastMethodSuccess after ConstructSignedInfo", Gen["getLastMethodSuccessW"](g), True)
signed = text(Gen["createXmlDSigW"](g, u16(DOC)))
check("LastMethodSuccess after createXmlDSig", Gen["getLastMethodSuccessW"](g), True)
check("createXmlDSig gave text", signed is not None, True)
signed = signed or ""


def xmlsec_verifies(doc):
    path = os.path.join(tmp, "signed.xml")
    with open(path, "w") as f:
        f.write(doc)
    r = subprocess.run(["xmlsec1", "--verify", "--pubkey-pem", pub_pem, path], capture_output=True)
    return r.returncode == 0


check("xmlsec1 verifies the signature made through C", xmlsec_verifies(signed), True)
si = etree.fromstring(signed.encode()).find(".//{http://www.w3.org/2000/09/xmldsig#}SignedInfo")
check("ConstructSignedInfo equals lxml's canonical SignedInfo",
      canon_si, etree.tostring(si, method="c14n", exclusive=True).decode() if si is not None else None)

# The same component signs a builder in place; the LvString form fills the caller's string.
check("CreateXmlDSigSb", Gen["CreateXmlDSigSbW"](g, sb), True)
check("xmlsec1 verifies the builder's signature", xmlsec_verifies(text(Sb["getAsStringW"](sb)) or ""), True)
out = Str["CreateA"]()
check("CreateXmlDSig into an LvString", Gen["CreateXmlDSigW"](g, u16(DOC), out), True)
check("xmlsec1 verifies the LvString's signature", xmlsec_verifies(Str["getStringUtf8"](out).decode()), True)

# A failed signing: LastMethodSuccess false, null from the ring form.
bad = Gen["CreateW"]()
Gen["putSigLocationW"](bad, u16("a:Doc"))
check("createXmlDSig without a key", bool(Gen["createXmlDSigW"](bad, u16(DOC))), False)
check("LastMethodSuccess after a failed signing", Gen["getLastMethodSuccessW"](bad), False)

# ---- The verifier's families on the signed document ---------------------------
check("LoadSignature", Dsig["LoadSignatureW"](v, u16(signed)), True)
check("NumSignatures", Dsig["getNumSignaturesW"](v), 1)
check("NumReferences", Dsig["getNumReferencesW"](v), 1)
check("Selector", Dsig["getSelectorW"](v), 0)
check("VerifySignature", Dsig["VerifySignatureW"](v, 1), True)
check("LastMethodSuccess after VerifySignature", Dsig["getLastMethodSuccessW"](v), True)
check("ReferenceUri", text(Dsig["referenceUriW"](v, 0)), "")
check("IsReferenceExternal", Dsig["IsReferenceExternalW"](v, 0), False)
# The query families leave LastMethodSuccess as the previous call left it.
for before in (False, True):
    Dsig["putLastMethodSuccessW"](v, before)
    check("VerifyReferenceDigest", Dsig["VerifyReferenceDigestW"](v, 0), True)
    check(f"LastMethodSuccess kept {before} by VerifyReferenceDigest", Dsig["getLastMethodSuccessW"](v), before)
    Dsig["HasEncapsulatedTimeStampW"](v)
    check(f"LastMethodSuccess kept {before} by HasEncapsulatedTimeStamp", Dsig["getLastMethodSuccessW"](v), before)
check("HasEncapsulatedTimeStamp", Dsig["HasEncapsulatedTimeStampW"](v), False)

ki = Dsig["GetKeyInfoW"](v)
check("GetKeyInfo gave an object", ki is not None, True)
check("LastMethodSuccess after GetKeyInfo", Dsig["getLastMethodSuccessW"](v), True)
if ki:
    check("KeyInfo's tag", text(Xml["tagW"](ki)), "ds:KeyInfo")
    Xml["DisposeW"](ki)
pk = Dsig["GetPublicKeyW"](v)
check("GetPublicKey gave an object", pk is not None, True)
if pk:
    check("public key type", text(Pub["keyTypeW"](pk)), "RSA")
    check("SetPublicKey", Dsig["SetPublicKeyW"](v, pk), True)
    Pub["DisposeW"](pk)
sa = Sa["CreateW"]()
check("GetCerts of a key-value KeyInfo", Dsig["GetCertsW"](v, sa), True)
check("no certificates", Sa["getCountW"](sa), 0)

opts = Json["CreateW"]()
res = Sb["CreateW"]()

# A signature that already carries a token is not stamped again.
stamped = signed.replace("</ds:Signature>", '<ds:Object><xades:QualifyingProperties xmlns:xades="http://uri.etsi.org/01903/v1.3.2#">'
                         "<xades:EncapsulatedTimeStamp>AA==</xades:EncapsulatedTimeStamp>"
                         "</xades:QualifyingProperties></ds:Object></ds:Signature>")
check("LoadSignature of a stamped signature", Dsig["LoadSignatureW"](v, u16(stamped)), True)
check("HasEncapsulatedTimeStamp of a stamped signature", Dsig["HasEncapsulatedTimeStampW"](v), True)
check("AddEncapsulatedTimeStamp on a stamped signature", Dsig["AddEncapsulatedTimeStampW"](v, opts, res), False)
check("its reason", "Already has an EncapsulatedTimeStamp." in text(Dsig["lastErrorTextW"](v)), True)

# A time stamp from a loopback authority (openssl ts -reply): the token
# goes into a new Object after KeyInfo, and openssl ts -verify finds its
# imprint equal to the digest of lxml's canonical SignatureValue.
pki = os.path.join(tmp, "pki")
os.mkdir(pki)
data_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "data", "pkcs")
subprocess.run(["sh", os.path.join(data_dir, "make_pki.sh"), pki], check=True, capture_output=True)
tsa = subprocess.Popen(["/usr/bin/python3", os.path.join(data_dir, "tsa_server.py"), os.path.join(pki, "ts.cnf"), "1"],
                       stdout=subprocess.PIPE, text=True)
port = int(tsa.stdout.readline())
Json["UpdateStringW"](opts, u16("timestampToken.tsaUrl"), u16(f"http://127.0.0.1:{port}/tsa"))
Json["UpdateStringW"](opts, u16("timestampToken.requestTsaCert"), u16("true"))
check("LoadSignature before stamping", Dsig["LoadSignatureW"](v, u16(signed)), True)
added = Dsig["AddEncapsulatedTimeStampW"](v, opts, res)
tsa.wait(timeout=30)
check("AddEncapsulatedTimeStamp", added, True)
check("LastMethodSuccess after AddEncapsulatedTimeStamp", Dsig["getLastMethodSuccessW"](v), added)
if not added:
    check.failures.append(text(Dsig["lastErrorTextW"](v)))
stamped = text(Sb["getAsStringW"](res)) or ""
if added:
    root = etree.fromstring(stamped.encode())
    ns = {"ds": "http://www.w3.org/2000/09/xmldsig#", "xades": "http://uri.etsi.org/01903/v1.3.2#"}
    value = root.find(".//ds:SignatureValue", ns)
    check("SignatureValue Id form", bool(re.fullmatch(r"signature-value-(\d{4}-){3}\d{4}", value.get("Id", ""))), True)
    obj = root.xpath("//ds:Signature/ds:KeyInfo/following-sibling::*[1]", namespaces=ns)[0]
    check("new Object after KeyInfo", obj.tag, "{http://www.w3.org/2000/09/xmldsig#}Object")
    tok = obj.find("xades:QualifyingProperties/xades:UnsignedProperties/xades:UnsignedSignatureProperties/"
                   "xades:SignatureTimeStamp/xades:EncapsulatedTimeStamp", ns)
    check("EncapsulatedTimeStamp in its containers", tok is not None, True)
    open(os.path.join(tmp, "tok.der"), "wb").write(base64.b64decode(tok.text if tok is not None else ""))
    open(os.path.join(tmp, "sv.xml"), "wb").write(etree.tostring(value, method="c14n", exclusive=True))
    ts = subprocess.run(["openssl", "ts", "-verify", "-token_in", "-in", os.path.join(tmp, "tok.der"),
                         "-data", os.path.join(tmp, "sv.xml"), "-CAfile", os.path.join(pki, "ca.pem"),
                         "-untrusted", os.path.join(pki, "tsa.pem")], capture_output=True, text=True)
    check("openssl ts -verify of the token", ts.returncode, 0)
    check("xmlsec1 verifies the stamped signature", xmlsec_verifies(stamped), True)
    check("LoadSignature of the stamped document", Dsig["LoadSignatureW"](v, u16(stamped)), True)
    check("HasEncapsulatedTimeStamp after stamping", Dsig["HasEncapsulatedTimeStampW"](v), True)
# An authority that does not answer, and options without a URL: failures, nothing returned.
check("LoadSignature again", Dsig["LoadSignatureW"](v, u16(signed)), True)
dead = Json["CreateW"]()
check("AddEncapsulatedTimeStamp without tsaUrl", Dsig["AddEncapsulatedTimeStampW"](v, dead, res), False)
check("its reason", "tsaUrl is missing" in text(Dsig["lastErrorTextW"](v)), True)
Json["UpdateStringW"](dead, u16("timestampToken.tsaUrl"), u16("http://127.0.0.1:1/tsa"))
check("AddEncapsulatedTimeStamp with no authority", Dsig["AddEncapsulatedTimeStampW"](v, dead, res), False)
check("nothing returned", text(Sb["getAsStringW"](res)), "")
Json["DisposeW"](dead)

# An edited document fails, with the reference's reason.
check("LoadSignature of an edited document", Dsig["LoadSignatureW"](v, u16(signed.replace(">one<", ">One<"))), True)
check("edited document fails", Dsig["VerifySignatureW"](v, 1), False)
check("LastMethodSuccess after a failed verification", Dsig["getLastMethodSuccessW"](v), False)
check("RefFailReason of the edit", Dsig["getRefFailReasonW"](v), 1)

# No KeyInfo: GetKeyInfo returns null and leaves LastMethodSuccess false.
nokey = Gen["CreateW"]()
Gen["SetPrivateKeyW"](nokey, key)
Gen["putKeyInfoTypeW"](nokey, u16("None"))
Gen["putSigLocationW"](nokey, u16("a:Doc"))
Gen["AddSameDocRefW"](nokey, u16(""), u16("sha256"), u16("EXCL_C14N"), u16(""), u16(""))
bare = text(Gen["createXmlDSigW"](nokey, u16(DOC)))
check("signed without KeyInfo", bare is not None and "KeyInfo" not in bare, True)
check("LoadSignature without KeyInfo", Dsig["LoadSignatureW"](v, u16(bare or "")), True)
Dsig["putLastMethodSuccessW"](v, True)
check("GetKeyInfo without KeyInfo", Dsig["GetKeyInfoW"](v), None)
check("LastMethodSuccess after GetKeyInfo gave null", Dsig["getLastMethodSuccessW"](v), False)

# ---- Canonicalization: the name picks exclusive only for excl_c14n ------------
frag = etree.fromstring(DOC.encode()).find("{urn:a}Item")
incl = etree.tostring(frag, method="c14n").decode()
excl = etree.tostring(frag, method="c14n", exclusive=True).decode()
check("fragment forms differ", incl != excl, True)
for name, want in [(" EXCL_C14N ", excl), ("excl_c14n", excl), ("C14N_11", incl), ("C14N", incl), ("", incl)]:
    got = text(Dsig["canonicalizeFragmentW"](v, u16(DOC), u16("i1"), u16(name), u16(""), 0))
    check(f"CanonicalizeFragment with {name!r}", got, want)
whole = text(Dsig["canonicalizeXmlW"](v, u16('<?xml version="1.0"?>\n<r b="2" a="1"><e/></r>'), u16("C14N"), 0))
check("CanonicalizeXml", whole, etree.tostring(etree.fromstring(b'<r b="2" a="1"><e/></r>'), method="c14n").decode())

for h in (sa,):
    Sa["DisposeW"](h)
for h in (sb, res):
    Sb["DisposeW"](h)
Json["DisposeW"](opts)
Str["DisposeA"](out)
Key["DisposeW"](key)
for h in (g, bad, nokey):
    Gen["DisposeW"](h)
Dsig["DisposeW"](v)

check.finish()

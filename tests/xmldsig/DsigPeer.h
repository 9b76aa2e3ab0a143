// Signatures made by xmlsec1 (and by lxml with python3-cryptography where
// xmlsec1 has no method) for the verifier's tests, and xmlsec1's verdict on
// the same files.
#pragma once

#include <string>

#include "../support/SharedFixture.h"
#include "../support/ToolRunner.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "xmldsig/ClsXmlDSig.h"
#include "xmldsig/XmlCanon.h"

namespace dsigtest {

constexpr const char* kDsig = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kC14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr const char* kExcC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr const char* kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr const char* kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";

// Keys and certificates made once for every test process: an RSA CA with a
// signer it issued, a self-signed RSA key, P-256, DSA 2048/256, an HMAC key.
// Each process works in a copy of its own, as tests write their inputs and
// derived keys beside the keys they name by relative path.
struct Pki {
    Pki() { ok = dir.ok() && keys.copyTo(dir.path()); }
    static std::string script() {
        return "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -subj '/CN=Dsig CA' "
               "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign\n"
               "openssl req -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.csr -subj '/CN=Dsig Signer/O=Org/C=US' "
               "-addext subjectKeyIdentifier=hash\n"
               "openssl x509 -req -in rsa.csr -CA ca.pem -CAkey ca.key -CAcreateserial -copy_extensions copy "
               "-out rsa.pem -days 3650\n"
               "openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 3650 "
               "-subj '/CN=Other'\n"
               "openssl ecparam -name prime256v1 -genkey -noout -out ec.key\n"
               "openssl req -x509 -key ec.key -out ec.pem -days 3650 -subj '/CN=EC Signer'\n"
               "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 "
               "-pkeyopt dsa_paramgen_q_bits:256 -out dsap.pem\n"
               "openssl genpkey -paramfile dsap.pem -out dsa.key\n"
               "openssl req -x509 -key dsa.key -out dsa.pem -days 3650 -subj '/CN=DSA Signer'\n"
               "printf 'hmac secret of the tests' > hmac.bin\n"
               // More curves, the token's PKCS #8 and DER forms, a CA whose name has several parts and a
               // signer whose subject has an attribute that each name style writes differently.
               "for c in secp384r1 secp521r1; do openssl ecparam -name $c -genkey -noout -out $c.key; "
               "openssl pkcs8 -topk8 -nocrypt -in $c.key -out $c.p8; "
               "openssl req -x509 -key $c.key -out $c.pem -days 3650 -subj /CN=$c; done\n"
               "openssl pkcs8 -topk8 -nocrypt -in ec.key -out ec.p8\n"
               "cp ec.p8 ectok.p8\n"
               "openssl pkey -in ec.key -pubout -out ecpub.pem\n"
               "openssl x509 -in rsa.pem -outform der -out rsa.der\n"
               "openssl x509 -in ec.pem -outform der -out ec.der\n"
               "printf 'external bytes\\n' > data.bin\n"
               "openssl req -x509 -newkey rsa:2048 -nodes -keyout plca.key -out plca.pem -days 3650 "
               "-subj '/C=PL/O=Rejestr/CN=PL CA' -addext basicConstraints=critical,CA:TRUE "
               "-addext keyUsage=critical,keyCertSign\n"
               "openssl req -newkey rsa:2048 -nodes -keyout pl.key -out pl.csr "
               "-subj '/CN=PL Signer/organizationIdentifier=VATPL-5250001090/C=PL'\n"
               "openssl x509 -req -in pl.csr -CA plca.pem -CAkey plca.key -set_serial 0xA1B2C3D4E5 "
               "-out pl.pem -days 3650\n";
    }
    std::string path(const std::string& name) const { return dir.file(name); }
    lvtest::SharedFixture keys{"xmldsig-pki", script()};
    TempDir dir;
    bool ok = false;
};

inline const Pki& pki() {
    static Pki p;
    return p;
}

// A Signature template; xmlsec1 fills in digests and the value.
struct Tmpl {
    std::string c14n = kC14n;
    std::string method = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
    std::string refs;  // the Reference elements
    std::string keyInfo = "<KeyInfo><X509Data><X509Certificate/></X509Data></KeyInfo>";
    std::string object;
    std::string id;
};

inline std::string reference(const std::string& uri, const std::string& transforms = "",
                             const std::string& digest = kSha256) {
    std::string r = "<Reference URI=\"" + uri + "\">";
    if (!transforms.empty()) r += "<Transforms>" + transforms + "</Transforms>";
    return r + "<DigestMethod Algorithm=\"" + digest + "\"/><DigestValue/></Reference>";
}

inline std::string transform(const std::string& alg, const std::string& body = "") {
    return "<Transform Algorithm=\"" + alg + "\"" + (body.empty() ? "/>" : ">" + body + "</Transform>");
}

inline std::string signature(const Tmpl& t) {
    return std::string("<Signature xmlns=\"") + kDsig + "\"" + (t.id.empty() ? "" : " Id=\"" + t.id + "\"") +
           "><SignedInfo><CanonicalizationMethod Algorithm=\"" + t.c14n + "\"/><SignatureMethod Algorithm=\"" +
           t.method + "\"/>" + t.refs + "</SignedInfo><SignatureValue/>" + t.keyInfo + t.object + "</Signature>";
}

// Signs file in the Pki directory; "" when xmlsec1 fails. keys is the key
// option ("--privkey-pem a.key,a.pem" or "--hmackey hmac.bin").
inline std::string xmlsecSign(const std::string& doc, const std::string& keys, const std::string& extra = "") {
    const Pki& p = pki();
    static int serial = 0;
    const std::string in = "in" + std::to_string(++serial) + ".xml";
    const std::string out = "out" + std::to_string(serial) + ".xml";
    p.dir.write(in, doc);
    const ToolResult r = runTool("cd '" + p.dir.path() + "' && xmlsec1 --sign " + keys + " " + extra + " --output " +
                                 out + " " + in + " 2>&1");
    return r.status == 0 ? p.dir.read(out) : "";
}

// xmlsec1's verdict on doc.
inline bool xmlsecVerify(const std::string& doc, const std::string& keys, const std::string& extra = "") {
    const Pki& p = pki();
    static int serial = 0;
    const std::string in = "v" + std::to_string(++serial) + ".xml";
    p.dir.write(in, doc);
    return runTool("cd '" + p.dir.path() + "' && xmlsec1 --verify " + keys + " " + extra + " " + in +
                   " >/dev/null 2>&1")
               .status == 0;
}

struct Verdict {
    bool ok = false;
    int refFailReason = -1;
    std::string log;
};

// Our verdict on doc, with references; prepare sets keys or options first.
template <class Prepare>
Verdict verify(const std::string& doc, Prepare prepare, int selector = 0) {
    Verdict v;
    ClsXmlDSig* d = ClsXmlDSig::createNewCls();
    if (!d) return v;
    XString text;
    text.appendUtf8N(doc.data(), (unsigned)doc.size());
    if (d->LoadSignature(text)) {
        d->put_Selector(selector);
        prepare(*d);
        v.ok = d->VerifySignature(true);
        v.refFailReason = d->get_RefFailReason();
    }
    XString log;
    d->get_LastErrorText(log);
    v.log = log.getUtf8();
    d->deleteSelf();
    return v;
}

inline Verdict verify(const std::string& doc) {
    return verify(doc, [](ClsXmlDSig&) {});
}

inline std::string replaced(std::string s, const std::string& from, const std::string& to) {
    const size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

inline std::string between(const std::string& s, const std::string& open, const std::string& close) {
    const size_t b = s.find(open);
    const size_t e = s.find(close, b);
    return b == std::string::npos || e == std::string::npos ? "" : s.substr(b, e + close.size() - b);
}

// Re-signs doc's SignedInfo under method with lxml's canonical form and
// python3-cryptography: PSS with MGF1 and a digest-sized salt, or v1.5.
inline std::string pythonResign(const std::string& doc, const std::string& method, bool pss) {
    const Pki& p = pki();
    p.dir.write("pss-in.xml", doc);
    const std::string code =
        "from lxml import etree\n"
        "from cryptography.hazmat.primitives import hashes, serialization\n"
        "from cryptography.hazmat.primitives.asymmetric import padding\n"
        "import base64\n"
        "ns = {'ds': 'http://www.w3.org/2000/09/xmldsig#'}\n"
        "t = etree.parse('" +
        p.path("pss-in.xml") +
        "')\n"
        "t.find('.//ds:SignatureMethod', ns).set('Algorithm', '" +
        method +
        "')\n"
        "si = t.find('.//ds:SignedInfo', ns)\n"
        "data = etree.canonicalize(etree.tostring(si).decode()).encode()\n"
        "key = serialization.load_pem_private_key(open('" +
        p.path("rsa.key") +
        "', 'rb').read(), None)\n"
        "pad = padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=32) if " +
        (pss ? "True" : "False") +
        " else padding.PKCS1v15()\n"
        "sig = key.sign(data, pad, hashes.SHA256())\n"
        "t.find('.//ds:SignatureValue', ns).text = base64.b64encode(sig).decode()\n"
        "print(etree.tostring(t).decode(), end='')\n";
    return runPython(code);
}

// signedDoc (one enveloped reference over the whole document, signed by
// xmlsec1) as a signer with the attribute-sorting bug makes it: the digest
// of the buggy canonical form, SignedInfo re-signed with RSA-SHA256. Empty
// when the document's canonical form does not depend on the bug.
inline std::string resignWithSortingBug(const std::string& signedDoc) {
    XmlCanon canon;
    canon.m_mode = XML_CANON_C14N;
    StringBuffer in, right, buggy;
    in.append(replaced(signedDoc, between(signedDoc, "<Signature ", "</Signature>"), "").c_str());
    LogNull quiet;
    if (!canon.xmlCanonicalize(in, nullptr, 0, right, quiet)) return "";
    canon.m_attrSortingBug = true;
    if (!canon.xmlCanonicalize(in, nullptr, 0, buggy, quiet) || right.equals(buggy)) return "";
    const std::string digest = runPython("import base64,hashlib;print(base64.b64encode(hashlib.sha256(bytes.fromhex('" +
                                         toHex(buggy.getString()) + "')).digest()).decode(),end='')");
    const std::string stored = between(signedDoc, "<DigestValue>", "</DigestValue>");
    return pythonResign(replaced(signedDoc, stored, "<DigestValue>" + digest + "</DigestValue>"),
                        "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", false);
}

}  // namespace dsigtest

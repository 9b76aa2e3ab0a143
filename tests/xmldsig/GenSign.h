// The generator's tests: a component set up by std::string arguments, and
// the checks of what it writes by xmlsec1, python3-xmlsec and lxml.
#pragma once

#include <string>

#include "DsigPeer.h"
#include "keys/ClsPrivateKey.h"
#include "util/ClsStringBuilder.h"
#include "x509/ClsCert.h"
#include "xmldsig/ClsXmlDSigGen.h"

namespace gentest {

using namespace dsigtest;

// The conversion hands out a reference to the XString inside, so the Xs must outlive the call it
// is passed to. That is why the helpers below name their wrappers as locals, which live to the end
// of the function.
struct Xs {
    explicit Xs(const std::string& s) { x.appendUtf8N(s.data(), (unsigned)s.size()); }
    operator XString&() { return x; }
    XString x;
};

// The text and the log are filled in whether or not signing succeeded, so a test can print log to
// explain a false ok.
struct Signed {
    bool ok = false;
    std::string doc;
    std::string log;
};

// One generator, released with the test.
class Gen {
public:
    Gen() : g(ClsXmlDSigGen::createNewCls()) {}
    ~Gen() {
        if (g) g->deleteSelf();
    }
    // Both copies would call deleteSelf on the same generator.
    Gen(const Gen&) = delete;
    Gen& operator=(const Gen&) = delete;

    // Takes a pointer to any ClsXmlDSigGen setter with an XString& parameter, so one helper covers
    // all text properties.
    void set(void (ClsXmlDSigGen::*put)(XString&), const std::string& v) {
        Xs x(v);
        (g->*put)(x);
    }
    bool sameDocRef(const std::string& id, const std::string& digest = "sha256", const std::string& canon = "EXCL_C14N",
                    const std::string& prefixes = "", const std::string& type = "") {
        Xs a(id), b(digest), c(canon), d(prefixes), e(type);
        return g->AddSameDocRef(a, b, c, d, e);
    }
    bool key(const std::string& pemFile) {
        ClsPrivateKey* k = ClsPrivateKey::createNewCls();
        Xs pem(pki().dir.read(pemFile));
        // The chain stops at the first step that fails. The key object is released right after it
        // on either outcome, before any signing, so the tests rely on the generator holding what
        // it needs by then.
        const bool ok = k && k->LoadPem(pem) && g->SetPrivateKey(*k);
        if (k) k->deleteSelf();
        return ok;
    }
    bool cert(const std::string& pemFile, bool usePrivateKey = false) {
        ClsCert* c = ClsCert::createNewCls();
        // Here the component gets a path and reads the file itself, while key() above reads the
        // file and passes its text.
        Xs path(pki().path(pemFile));
        const bool ok = c && c->LoadFromFile(path) && g->SetX509Cert(*c, usePrivateKey);
        if (c) c->deleteSelf();
        return ok;
    }
    bool hmac() {
        // The secret is raw bytes, so it travels as hexadecimal text and the encoding argument
        // says so.
        Xs key(toHex(pki().dir.read("hmac.bin"))), enc("hex");
        return g->SetHmacKey(key, enc);
    }
    Signed sign(const std::string& doc) {
        Signed s;
        Xs in(doc);
        XString out;
        s.ok = g->CreateXmlDSig(in, out);
        s.doc = out.getUtf8();
        // Read straight after CreateXmlDSig, so that the text belongs to this call and not to a
        // later one on the same generator.
        XString log;
        g->get_LastErrorText(log);
        s.log = log.getUtf8();
        return s;
    }
    std::string signedInfo(const std::string& doc) {
        ClsStringBuilder* sb = ClsStringBuilder::createNewCls();
        Xs in(doc);
        sb->m_str.copyFromX(in);
        XString out;
        g->ConstructSignedInfo(*sb, out);
        sb->deleteSelf();
        return out.getUtf8();
    }
    ClsXmlDSigGen* g;
};

// python3-xmlsec's verdict: key is a PEM certificate or public key file of
// the Pki directory, or "hmac"; ids are registered for "#id" references.
inline bool pyXmlsecVerify(const std::string& doc, const std::string& key) {
    const Pki& p = pki();
    // Each call writes its own document, py1.xml, then py2.xml and so on, so an earlier input
    // stays on disk beside the later ones.
    static int serial = 0;
    const std::string file = "py" + std::to_string(++serial) + ".xml";
    p.dir.write(file, doc);
    std::string load;
    // The file name decides how the key is loaded: a name with ".pem" and no "pub" is read as a
    // certificate, anything else as a bare PEM key. So "a.pem" gives CertPem and "a-pub.pem" gives
    // Pem.
    if (key == "hmac")
        load = "ctx.key = xmlsec.Key.from_binary_data(xmlsec.constants.KeyDataHmac, open('" + p.path("hmac.bin") +
               "', 'rb').read())\n";
    else
        load = "ctx.key = xmlsec.Key.from_file('" + p.path(key) + "', xmlsec.constants.KeyDataFormat" +
               (key.find(".pem") != std::string::npos && key.find("pub") == std::string::npos ? "CertPem" : "Pem") +
               ")\n";
    // Comments and processing instructions have no string tag in lxml, hence the isinstance test.
    // Only the spelling "Id" is registered. The script prints without a newline because the result
    // is compared with exactly "ok"; a failed verification prints "fail" and the reason instead.
    const std::string code = "import xmlsec\nfrom lxml import etree\nt = etree.parse('" + p.path(file) +
                             "')\n"
                             "for e in t.iter():\n"
                             "    if isinstance(e.tag, str) and e.get('Id') is not None:\n"
                             "        xmlsec.tree.add_ids(e, ['Id'])\n"
                             "node = xmlsec.tree.find_node(t, xmlsec.constants.NodeSignature)\n"
                             "ctx = xmlsec.SignatureContext()\n" +
                             load +
                             "try:\n    ctx.verify(node)\n    print('ok', end='')\n"
                             "except Exception as ex:\n    print('fail', ex, end='')\n";
    return runPython(code) == "ok";
}

// lxml's canonical form of the first SignedInfo of doc.
inline std::string lxmlSignedInfo(const std::string& doc, bool exclusive, const std::string& prefixes = "") {
    const Pki& p = pki();
    p.dir.write("si.xml", doc);
    // Prefixes are a blank-separated list: "a b" becomes ['a', 'b'], and an empty string becomes
    // None. The bytes come back as hexadecimal, so line ends and non-ASCII text reach the
    // comparison unchanged.
    const std::string code =
        std::string("import sys\nfrom lxml import etree\n") + "t = etree.parse('" + p.path("si.xml") +
        "')\n"
        "si = t.find('.//{http://www.w3.org/2000/09/xmldsig#}SignedInfo')\n"
        "sys.stdout.write(etree.tostring(si, method='c14n', exclusive=" +
        (exclusive ? "True" : "False") +
        ", inclusive_ns_prefixes=" + (prefixes.empty() ? "None" : "'" + prefixes + "'.split()") + ").hex())\n";
    return fromHex(runPython(code));
}

}  // namespace gentest

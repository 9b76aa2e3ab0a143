// XAdES properties filled by the generator from a skeleton, checked by
// xmlsec1, by our verifier, by python3-cryptography reading the values back
// from the certificates and the CRL, and by openssl ts -verify.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "GenSign.h"
#include "json/ClsJsonObject.h"
#include "XadesPki.h"

using namespace gentest;
using xadestest::xadesPki;

namespace {

// Builds XAdES skeletons with empty digests and names, has the generator fill them while signing a
// small document, and compares the result with what independent tools compute. The text from
// skeleton goes through signXades, which returns the signed document with its log, and pyCheck
// then evaluates Python over that document. For signatures made by xmlsec1, stamp adds the time
// stamp afterwards and verifyStamped checks it. The tests share the certificates, CRL and
// authority of xadesPki, so each asserts that it is ready before signing.
constexpr const char* kXadesNs = "http://uri.etsi.org/01903/v1.3.2#";
constexpr const char* kDoc = "<doc><a>hello</a></doc>";

// A skeleton with every element the generator fills; parts picks which.
std::string skeleton(bool timeStamp, const std::string& signingTime = "generated") {
    const std::string dm = "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>";
    const std::string cert2 = "<xades:Cert><xades:CertDigest>" + dm +
                              "<ds:DigestValue/></xades:CertDigest><xades:IssuerSerialV2/></xades:Cert>";
    const std::string cert1 = "<xades:Cert><xades:CertDigest>" + dm +
                              "<ds:DigestValue/></xades:CertDigest><xades:IssuerSerial><ds:X509IssuerName/>"
                              "<ds:X509SerialNumber/></xades:IssuerSerial></xades:Cert>";
    // The number of Cert slots matters: two in SigningCertificateV2 are to receive good and int,
    // and three in SigningCertificate good, int and root. CertRefs starts with a single Cert, yet
    // the first test expects two digests there, int and root, so that list must grow during
    // signing. Target and the Id "sp" have to agree with the signature Id and the reference set in
    // signXades.
    return std::string("<xades:QualifyingProperties xmlns:xades=\"") + kXadesNs + "\" xmlns:ds=\"" + kDsig +
           "\" Target=\"#sig\"><xades:SignedProperties Id=\"sp\"><xades:SignedSignatureProperties>"
           "<xades:SigningTime>" +
           signingTime + "</xades:SigningTime><xades:SigningCertificateV2>" + cert2 + cert2 +
           "</xades:SigningCertificateV2><xades:SigningCertificate>" + cert1 + cert1 + cert1 +
           "</xades:SigningCertificate></xades:SignedSignatureProperties></xades:SignedProperties>"
           "<xades:UnsignedProperties><xades:UnsignedSignatureProperties><xades:CompleteCertificateRefs>"
           "<xades:CertRefs><xades:Cert><xades:CertDigest>" +
           dm +
           "</xades:CertDigest></xades:Cert></xades:CertRefs></xades:CompleteCertificateRefs>"
           "<xades:CompleteRevocationRefs><xades:CRLRefs><xades:CRLRef><xades:DigestAlgAndValue>"
           "<DigestMethod xmlns=\"" +
           kDsig +
           "\" Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/></xades:DigestAlgAndValue></xades:CRLRef>"
           "</xades:CRLRefs><xades:OCSPRefs/></xades:CompleteRevocationRefs>" +
           (timeStamp ? "<xades:SignatureTimeStamp><xades:EncapsulatedTimeStamp/></xades:SignatureTimeStamp>" : "") +
           "</xades:UnsignedSignatureProperties></xades:UnsignedProperties></xades:QualifyingProperties>";
}

// Signs kDoc enveloped, with the skeleton as an Object whose
// SignedProperties is referenced, by the leaf's key and chain.
Signed signXades(const std::string& leaf, const std::string& object, const std::string& uncommon = "",
                 const std::string& behaviors = "", const std::string& tsaUrl = "") {
    Gen g;
    const auto& p = xadesPki();
    g.set(&ClsXmlDSigGen::put_SigLocation, "doc");
    // This Id is what the skeleton's Target="#sig" points to, so the two must change together.
    g.set(&ClsXmlDSigGen::put_SigId, "sig");
    g.set(&ClsXmlDSigGen::put_KeyInfoType, "KeyValue");
    g.set(&ClsXmlDSigGen::put_Behaviors, behaviors);
    XString uo;
    uo.appendUtf8(uncommon.c_str());
    g.g->put_UncommonOptions(uo);
    ClsCert* c = ClsCert::createNewCls();
    ClsPrivateKey* k = ClsPrivateKey::createNewCls();
    Xs chain(p.path(leaf + "-chain.pem")), pem(p.dir.read(leaf + ".key"));
    Signed s;
    // The chain of && stops at the first step that fails. The certificate comes from the leaf's
    // chain file and the key from the matching .key file, so both must belong to the same leaf.
    // The last step adds the reference with the empty URI, which covers the document itself.
    const bool ready = c->LoadFromFile(chain) && g.g->SetX509Cert(*c, false) && k->LoadPem(pem) &&
                       g.g->SetPrivateKey(*k) && g.sameDocRef("");
    // Both objects are released before ready is looked at, so the early return below does not leak
    // them. That return, like the two after it, gives back s without the generator's log.
    c->deleteSelf();
    k->deleteSelf();
    if (!ready) return s;
    Xs id("o"), content(object), none(""), sha("sha256"), excl("EXCL_C14N"),
        type("http://uri.etsi.org/01903#SignedProperties");
    if (!g.g->AddObject(id, content, none, none)) return s;
    Xs sp("sp");
    // The reference goes to "sp", the SignedProperties inside the Object, and not to the Object's
    // own Id "o". The unsigned properties therefore stay outside the digest, which a signature
    // time stamp needs: it covers the SignatureValue and can only be filled in once that value
    // exists.
    if (!g.g->AddObjectRef(sp, sha, excl, none, type)) return s;
    // An empty URL leaves the generator with no authority configured, which is enough for
    // skeletons without a time-stamp placeholder.
    if (!tsaUrl.empty()) {
        ClsJsonObject* tsa = ClsJsonObject::createNewCls();
        Xs path("timestampToken.tsaUrl"), url(tsaUrl), en("timestampToken.requestTsaCert"), yes("true");
        tsa->UpdateString(path, url);
        tsa->UpdateString(en, yes);
        g.g->SetTsa(*tsa);
        tsa->deleteSelf();
    }
    return g.sign(kDoc);
}

// One value of the signed document by an lxml XPath, for checks in python.
std::string pyCheck(const std::string& doc, const std::string& body) {
    const auto& p = xadesPki();
    // The counter gives each call in this process its own file, x1.xml, then x2.xml, so one check
    // does not overwrite the document of another.
    static int serial = 0;
    const std::string file = "x" + std::to_string(++serial) + ".xml";
    p.dir.write(file, doc);
    // The body runs after a prelude that gives it d (the directory), t (the parsed document) and
    // helpers. The helper at lists the texts of the matching elements in document order, with ''
    // for an empty element, so its length counts elements and not filled values. The helper dig
    // gives base64 of a SHA-256 digest, the form a DigestValue holds. What the body prints is the
    // result, and callers compare it with the final newline included.
    return runPython(
        "import base64, hashlib, sys\nfrom lxml import etree\nfrom cryptography import x509\n"
        "d = '" +
        p.dir.path() + "/'\nt = etree.parse(d + '" + file +
        "')\nns = {'x': 'http://uri.etsi.org/01903/v1.3.2#', 'ds': 'http://www.w3.org/2000/09/xmldsig#'}\n"
        "def pem(n): return x509.load_pem_x509_certificate(open(d + n + '.pem', 'rb').read())\n"
        "def der(n): return pem(n).public_bytes(encoding=__import__('cryptography.hazmat.primitives.serialization',"
        " fromlist=['Encoding']).Encoding.DER)\n"
        "def dig(b): return base64.b64encode(hashlib.sha256(b).digest()).decode()\n"
        "def at(path): return [e.text or '' for e in t.iterfind('.//' + path, ns)]\n" +
        body);
}

}  // namespace

namespace {

// doc stamped by a verifier through the loopback authority; "" on failure.
std::string stamp(const std::string& doc, std::string& log) {
    ClsXmlDSig* d = ClsXmlDSig::createNewCls();
    ClsJsonObject* opts = ClsJsonObject::createNewCls();
    ClsStringBuilder* out = ClsStringBuilder::createNewCls();
    Xs text(doc), path("timestampToken.tsaUrl"), url(xadesPki().tsaUrl), certReq("timestampToken.requestTsaCert"),
        yes("true");
    opts->UpdateString(path, url);
    opts->UpdateString(certReq, yes);
    const bool ok = d->LoadSignature(text) && d->AddEncapsulatedTimeStamp(*opts, *out);
    // The log is taken on success as well as on failure, and before d is released.
    XString errors;
    d->get_LastErrorText(errors);
    log = errors.getUtf8();
    // The result is a std::string copy made while out still exists; the text belongs to out and
    // could not be read after its deleteSelf.
    const std::string result = ok ? out->m_str.getUtf8() : "";
    d->deleteSelf();
    opts->deleteSelf();
    out->deleteSelf();
    return result;
}

// The option is what brings the time stamp into the verdict: a plain verify accepts the swapped
// token in the last test, while this call rejects it.
Verdict verifyStamped(const std::string& doc) {
    return verify(doc, [](ClsXmlDSig& d) {
        XString uo;
        uo.appendUtf8("VerifyEncapsulatedTimeStamp");
        d.put_UncommonOptions(uo);
    });
}

}  // namespace

TEST(XmlDsigXades, FilledPropertiesVerifyAndNameWhatTheyReference) {
    ASSERT_TRUE(xadesPki().ready) << xadesPki().dir.read("gen.log");
    const Signed s = signXades("good", skeleton(false));
    ASSERT_TRUE(s.ok) << s.log;
    // No DTD tells xmlsec1 that Id is an identifier here, so the option declares it for
    // SignedProperties. Without it the reference to "#sp" could not be resolved.
    EXPECT_TRUE(xmlsecVerify(s.doc, "", std::string("--id-attr:Id ") + kXadesNs + ":SignedProperties")) << s.doc;
    EXPECT_TRUE(verify(s.doc).ok) << s.doc;
    // The certificate digests, the IssuerSerialV2 DER, the names and the
    // serials, then the references: the chain above the signer and the CRL.
    const std::string checks = pyCheck(
        s.doc,
        "import datetime\n"
        "v2 = 'x:SigningCertificateV2/x:Cert/x:CertDigest/ds:DigestValue'\n"
        "v1 = 'x:SigningCertificate/x:Cert/x:CertDigest/ds:DigestValue'\n"
        "print(at(v2) == [dig(der('good')), dig(der('int'))], end=' ')\n"
        "print(at(v1) == [dig(der('good')), dig(der('int')), dig(der('root'))], end=' ')\n"
        "isv2 = [base64.b64decode(x) for x in at('x:IssuerSerialV2')]\n"
        "print(all(pem(n).issuer.public_bytes() in b for n, b in zip(['good', 'int'], isv2)), end=' ')\n"
        "print(at('x:SigningCertificate/x:Cert/x:IssuerSerial/ds:X509SerialNumber') =="
        " [str(pem(n).serial_number) for n in ['good', 'int', 'root']], end=' ')\n"
        "print(at('x:SigningCertificate/x:Cert/x:IssuerSerial/ds:X509IssuerName')[0].startswith("
        "'CN=Xades Intermediate'), end=' ')\n"
        "print(at('x:CertRefs/x:Cert/x:CertDigest/ds:DigestValue') == [dig(der('int')), dig(der('root'))], end=' ')\n"
        "print(at('x:CertRefs/x:Cert/x:IssuerSerial/ds:X509SerialNumber') =="
        " [str(pem('int').serial_number), str(pem('root').serial_number)], end=' ')\n"
        "crl = open(d + 'crl/int.crl', 'rb').read()\n"
        "c = x509.load_der_x509_crl(crl)\n"
        "print(at('x:CRLRef/x:DigestAlgAndValue/ds:DigestValue') == [dig(crl)], end=' ')\n"
        "print(at('x:CRLRef/x:CRLIdentifier/x:Number') == ['5'], end=' ')\n"
        "print(at('x:CRLRef/x:CRLIdentifier/x:IssueTime') == [c.last_update.strftime('%Y-%m-%dT%H:%M:%S.000Z')],"
        " end=' ')\n"
        "st = datetime.datetime.strptime(at('x:SigningTime')[0], '%Y-%m-%dT%H:%M:%SZ')\n"
        "print(abs((datetime.datetime.utcnow() - st).total_seconds()) < 600, end=' ')\n"
        "print(len(t.findall('.//x:OCSPRefs', ns)))\n");
    // The words stand in the order of the print calls, so the position of a False names the check
    // that failed; the eighth, for example, is the CRL digest. The final 1 counts the OCSPRefs
    // elements, so the skeleton's one must still be there and not be doubled.
    EXPECT_EQ(checks, "True True True True True True True True True True True 1\n") << s.doc;
}

TEST(XmlDsigXades, SigningTimeBehaviors) {
    ASSERT_TRUE(xadesPki().ready);
    const std::string fixed = "2020-01-01T00:00:00Z";
    // The two NoReplaceSigningTime cases differ only in the skeleton's text: a real time is kept,
    // a placeholder is still filled. KeepSigningTime keeps even text that is no time. The adjusted
    // time should be 300 seconds old, and the window from 250 to 400 leaves room for the signing
    // and the Python start. In a local time such as 2025-01-01T12:00:00+02:00 the sign is at index
    // 19 and the colon at 22; the full form puts .000 first, which moves the sign to 23.
    struct Case {
        const char* behaviors;
        std::string skeletonTime;
        const char* expect;  // python expression over the SigningTime text s and the time now
    } cases[] = {
        {"NoReplaceSigningTime", fixed, "s == '2020-01-01T00:00:00Z'"},
        {"NoReplaceSigningTime", "To be GENERATED", "s[:2] == '20' and s.endswith('Z')"},
        {"", fixed, "s != '2020-01-01T00:00:00Z'"},
        {"KeepSigningTime", "keep me", "s == 'keep me'"},
        {"SigningTimeAdjust-300", "x", "250 < (now - parse(s)).total_seconds() < 400"},
        {"LocalSigningTime", "x", "s[19] in '+-' and s[22] == ':' and near(s)"},
        {"FullLocalSigningTime", "x", "s[19:23] == '.000' and s[23] in '+-' and near(s)"},
    };
    for (const Case& c : cases) {
        // CRL and OCSP fetching is off, so these cases depend on the clock and the behavior string
        // and not on the revocation servers.
        const Signed s =
            signXades("good", skeleton(false, c.skeletonTime), "NoXmlDsigFetchCrls,NoXmlDsigOcsp", c.behaviors);
        ASSERT_TRUE(s.ok) << c.behaviors << s.log;
        // Python refuses to subtract a time with an offset from one without. So parse, which
        // yields a time without an offset, is paired with utcnow, and near compares the local
        // forms, which carry an offset, with a current time that has one too.
        EXPECT_EQ(pyCheck(s.doc,
                          "import datetime\ns = at('x:SigningTime')[0]\nnow = datetime.datetime.utcnow()\n"
                          "def parse(v): return datetime.datetime.strptime(v, '%Y-%m-%dT%H:%M:%SZ')\n"
                          "def near(v): return abs((datetime.datetime.fromisoformat(v) - "
                          "datetime.datetime.now(datetime.timezone.utc)).total_seconds()) < 600\n"
                          "print(" +
                              std::string(c.expect) + ")"),
                  "True\n")
            << c.behaviors << " " << c.skeletonTime << "\n"
            << s.doc;
        // SigningTime lies inside the signed properties, so this also shows that the digest was
        // taken over the final text and not over the skeleton's.
        EXPECT_TRUE(verify(s.doc).ok) << c.behaviors;
    }
}

TEST(XmlDsigXades, RevocationProblemsFailTheSigning) {
    ASSERT_TRUE(xadesPki().ready);
    // The uncommon options isolate the step that has to fail. The revoked leaf gives the same OCSP
    // reason with and without CRL fetching, and the two CRL leaves run with OCSP off so that the
    // CRL step alone can stop them. The LDAP case fails the signing although its message begins
    // with "Warning".
    struct Case {
        const char* leaf;
        const char* uncommon;
        const char* reason;
    } cases[] = {
        {"revoked", "", "OCSP reply indicates certificate status is Revoked."},
        {"revoked", "NoXmlDsigFetchCrls", "OCSP reply indicates certificate status is Revoked."},
        {"deadcrl", "NoXmlDsigOcsp", "Failed to download the CRL."},
        {"ldapcrl", "NoXmlDsigOcsp", "Warning: Non-HTTP CRL distribution point. Cannot update values."},
    };
    for (const Case& c : cases) {
        const Signed s = signXades(c.leaf, skeleton(false), c.uncommon);
        EXPECT_FALSE(s.ok) << c.leaf;
        // The reason is checked as well as the verdict, since a signing that failed in its set-up
        // would also have ok false.
        EXPECT_NE(s.log.find(c.reason), std::string::npos) << c.leaf << s.log;
    }
    // An authority that answers with something other than a time-stamp
    // reply (the CRL server's refusal of a POST).
    const Signed bad = signXades("good", skeleton(true), "", "", xadesPki().crlUrl);
    // The skeleton has a time-stamp placeholder here, so the authority is contacted, and its
    // unusable answer has to fail the whole signing instead of leaving the placeholder empty.
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.log.find("The time-stamp request failed."), std::string::npos) << bad.log;
    // Switched off, the steps leave the skeleton's lists as written.
    const Signed s = signXades("revoked", skeleton(false), "NoXmlDsigFetchCrls,NoXmlDsigOcsp");
    // This is the leaf that could not sign in the first two cases; with both steps off, its
    // revocation goes unnoticed.
    ASSERT_TRUE(s.ok) << s.log;
    // One CRLRef remains, and it holds no DigestValue because the skeleton gave it only a
    // DigestMethod.
    EXPECT_EQ(pyCheck(s.doc, "print(len(at('x:CRLRef')), len(at('x:CRLRef//ds:DigestValue')))"), "1 0\n") << s.doc;
    EXPECT_TRUE(verify(s.doc).ok);
}

TEST(XmlDsigXades, SkeletonThatDoesNotParseFailsTheSigning) {
    ASSERT_TRUE(xadesPki().ready);
    // The text contains the name QualifyingProperties but no element. Revocation steps are off, so
    // they cannot be the cause of the failure.
    const Signed s = signXades("good", "QualifyingProperties, but no markup", "NoXmlDsigFetchCrls,NoXmlDsigOcsp");
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.log.find("The Object content does not parse as XML."), std::string::npos) << s.log;
}

TEST(XmlDsigXades, SignatureTimeStampPlaceholderBecomesAVerifiedToken) {
    ASSERT_TRUE(xadesPki().ready);
    const Signed s = signXades("good", skeleton(true), "", "", xadesPki().tsaUrl);
    ASSERT_TRUE(s.ok) << s.log;
    // The token sits in the unsigned properties, so xmlsec1 must still accept the signature after
    // it was filled in.
    EXPECT_TRUE(xmlsecVerify(s.doc, "", std::string("--id-attr:Id ") + kXadesNs + ":SignedProperties")) << s.doc;
    const Verdict v = verifyStamped(s.doc);
    EXPECT_TRUE(v.ok) << v.log;
    // openssl ts -verify: the token's imprint is over lxml's exclusive
    // canonical SignatureValue, and the authority's signature holds.
    const std::string out = pyCheck(
        s.doc,
        "import subprocess\n"
        "tok = at('x:SignatureTimeStamp/x:EncapsulatedTimeStamp')\n"
        "sv = t.find('.//ds:SignatureValue', ns)\n"
        "open(d + 'sv.c14n', 'wb').write(etree.tostring(sv, method='c14n', exclusive=True))\n"
        "open(d + 'tok.der', 'wb').write(base64.b64decode(tok[0]))\n"
        "r = subprocess.run(['openssl', 'ts', '-verify', '-token_in', '-in', d + 'tok.der', '-data', d + 'sv.c14n',"
        " '-CAfile', d + 'tsa/ca.pem', '-untrusted', d + 'tsa/tsa.pem'], capture_output=True, text=True)\n"
        "print(len(tok), r.stdout.strip())\n");
    // The 1 is the number of tokens in the document and the rest is what openssl prints on
    // success. It reads a bare token because of -token_in, trusts the authority's CA through
    // -CAfile, and gets the signer's certificate from -untrusted.
    EXPECT_EQ(out, "1 Verification: OK\n") << s.doc;
}

TEST(XmlDsigXades, TimeStampsOnXmlsecSignaturesAreChecked) {
    ASSERT_TRUE(xadesPki().ready && pki().ok);
    Tmpl t;
    t.refs = reference("", transform(kEnveloped));
    t.id = "s1";
    const std::string doc = "<doc><a>one</a>" + signature(t) + "</doc>";
    const std::string one = xmlsecSign(doc, "--privkey-pem rsa.key,rsa.pem");
    // Both documents use the same template and differ in one word, so they yield two signatures
    // with the same Id but different SignatureValues, which the token swap below relies on.
    const std::string two = xmlsecSign(replaced(doc, "one", "two"), "--privkey-pem rsa.key,rsa.pem");
    ASSERT_FALSE(one.empty() || two.empty());
    std::string log;
    const std::string stampedOne = stamp(one, log);
    ASSERT_FALSE(stampedOne.empty()) << log;
    const std::string stampedTwo = stamp(two, log);
    ASSERT_FALSE(stampedTwo.empty()) << log;
    // The stamp is placed inside the Signature element, which the enveloped transform leaves out
    // of the digest, so xmlsec1's verdict must not change.
    EXPECT_TRUE(xmlsecVerify(stampedOne, "--trusted-pem ca.pem")) << stampedOne;
    Verdict v = verifyStamped(stampedOne);
    EXPECT_TRUE(v.ok) << v.log;
    // The message proves that the imprint was really compared; a true verdict alone could come
    // from the signature check.
    EXPECT_NE(v.log.find("The computed hash is equal to the expected hash."), std::string::npos);

    // The token of the other signature, over the other SignatureValue,
    // under this one's Id: the imprint does not match.
    const auto token = [](const std::string& s) { return between(s, "#DER\">", "</xades:EncapsulatedTimeStamp>"); };
    const std::string valueId = between(stampedOne, "<SignatureValue Id=\"", "\"");
    ASSERT_FALSE(token(stampedOne).empty() || valueId.empty());
    // Both tokens are genuine and come from the same authority, so only the comparison with this
    // document's SignatureValue can reject the swapped one.
    const std::string swapped = replaced(stampedOne, token(stampedOne), token(stampedTwo));
    v = verifyStamped(swapped);
    EXPECT_FALSE(v.ok);
    EXPECT_NE(v.log.find("Computed hash not equal to the expected hash."), std::string::npos) << v.log;
    // Without the option the time stamp is not looked at.
    EXPECT_TRUE(verify(swapped).ok);

    // A token whose signed TSTInfo was altered: the authority's signature
    // no longer holds.
    std::string tok = token(stampedOne);
    size_t at = 6 + 140;  // inside the TSTInfo, after the marker
    while (!isalnum(static_cast<unsigned char>(tok[at]))) ++at;
    // The loop above has moved past characters such as + and /, so one base64 letter or digit
    // replaces another and the token keeps its length. The character is sure to change: an A
    // becomes B, and anything else, such as Q, becomes A.
    tok[at] = tok[at] == 'A' ? 'B' : 'A';
    v = verifyStamped(replaced(stampedOne, token(stampedOne), tok));
    EXPECT_FALSE(v.ok);
    EXPECT_NE(v.log.find("Verification of encapsulated timestamp failed."), std::string::npos) << v.log;
}

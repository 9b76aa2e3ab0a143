// Invoices signed in the ZATCA form: the signature covers the invoice hash
// rather than SignedInfo. Every value is recomputed by lxml and
// python3-cryptography from the signed text, and our verifier reads it back
// under the same rules.
#include <gtest/gtest.h>

#include <string>

#include "GenSign.h"
#include "UblInvoice.h"
#include "util/ClsBinData.h"
#include "xml/ClsXml.h"

using namespace gentest;

namespace {

constexpr const char* kXades = "http://uri.etsi.org/01903/v1.3.2#";

const std::string kInvoice = ublInvoice("");

// The three XPath filters leave out the extensions, cac:Signature and the QR reference, then C14N
// 1.1 serialises the rest. The signature itself is placed inside ext:UBLExtensions, so inserting
// it does not change the digest of the invoice. The ext, cac and cbc prefixes are not declared in
// this fragment.
const char* const kInvoiceTransforms =
    "<ds:Transforms xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">"
    "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\">"
    "<ds:XPath>not(//ancestor-or-self::ext:UBLExtensions)</ds:XPath></ds:Transform>"
    "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\">"
    "<ds:XPath>not(//ancestor-or-self::cac:Signature)</ds:XPath></ds:Transform>"
    "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\">"
    "<ds:XPath>not(//ancestor-or-self::cac:AdditionalDocumentReference[cbc:ID='QR'])</ds:XPath></ds:Transform>"
    "<ds:Transform Algorithm=\"http://www.w3.org/2006/12/xml-c14n11\"/></ds:Transforms>";

// A template rather than finished properties: SigningTime holds the word generated and the
// certificate's DigestValue is empty. independentChecks expects a real time and digest in the
// signed text, so signing has to fill both. Target must equal the SigId set in signInvoice, and
// the Id must equal the name given to AddObjectRef there.
std::string qualifyingProperties() {
    return std::string("<xades:QualifyingProperties xmlns:xades=\"") + kXades +
           "\" Target=\"signature\"><xades:SignedProperties Id=\"xadesSignedProperties\">"
           "<xades:SignedSignatureProperties><xades:SigningTime>generated</xades:SigningTime>"
           "<xades:SigningCertificate><xades:Cert><xades:CertDigest>"
           "<ds:DigestMethod xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
           "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"></ds:DigestMethod>"
           "<ds:DigestValue xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"></ds:DigestValue>"
           "</xades:CertDigest></xades:Cert></xades:SigningCertificate>"
           "</xades:SignedSignatureProperties></xades:SignedProperties></xades:QualifyingProperties>";
}

// The invoice signed as ZATCA invoices are, with the test PKI's key of
// keyFile and certificate of certFile; keywords go to Behaviors.
Signed signInvoice(const std::string& keyFile, const std::string& certFile, const std::string& behaviors) {
    Gen g;
    // The path ends below ext:UBLExtensions, the subtree that the first XPath filter removes. A
    // location outside the filtered parts would make the signature part of its own invoice digest.
    g.set(&ClsXmlDSigGen::put_SigLocation,
          "Invoice|ext:UBLExtensions|ext:UBLExtension|ext:ExtensionContent|sig:UBLDocumentSignatures|"
          "sac:SignatureInformation");
    g.set(&ClsXmlDSigGen::put_SigId, "signature");
    g.set(&ClsXmlDSigGen::put_SignedInfoCanonAlg, "C14N_11");
    g.set(&ClsXmlDSigGen::put_KeyInfoType, "X509Data");
    g.set(&ClsXmlDSigGen::put_X509Type, "Certificate");
    g.set(&ClsXmlDSigGen::put_Behaviors, behaviors);
    // Returned as it stands when a setup step fails, so sign is not called on a half-configured
    // generator.
    Signed s;
    ClsXml* transforms = ClsXml::createNewCls();
    XString text;
    text.appendUtf8(kInvoiceTransforms);
    Xs empty(""), sha("sha256"), props("xadesSignedProperties"), content(qualifyingProperties()),
        type("http://www.w3.org/2000/09/xmldsig#SignatureProperties");
    // The invoice reference is added before the properties reference because independentChecks
    // reads them by position, as refs[0] and refs[1]. The && chain stops at the first step that
    // fails, and its leading null check guards the dereference of transforms.
    const bool ready = transforms && transforms->LoadXml(text) && g.g->AddSameDocRef2(empty, sha, *transforms, empty) &&
                       g.g->AddObject(empty, content, empty, empty) &&
                       g.g->AddObjectRef(props, sha, empty, empty, type) && g.key(keyFile) && g.cert(certFile);
    // Released ahead of the early return, so both outcomes free it.
    if (transforms) transforms->deleteSelf();
    if (!ready) return s;
    return g.sign(kInvoice);
}

// What lxml and python3-cryptography find in the signed invoice, one word
// each: the invoice hash, the properties digest, the certificate digest,
// the signature over the invoice hash, and the signing time's form.
std::string independentChecks(const std::string& doc, const std::string& certFile) {
    // The signed text goes through a file in the PKI directory, next to the certificate that the
    // script opens. Each call overwrites the previous document.
    const Pki& p = pki();
    p.dir.write("zatca-signed.xml", doc);
    // The text of ublPython() must come first, since the script uses etree, ns, b64 and the digest
    // helpers without defining them. The ECDSA check passes the invoice hash as the message, so
    // the library hashes it once more with SHA-256. A failed verification is caught and printed as
    // False, which keeps the output at five words. The signing time is written with a Z but
    // compared with the local clock, within 600 seconds.
    return runPython(std::string(ublPython()) +
                     "import datetime\n"
                     "from cryptography import x509\n"
                     "from cryptography.hazmat.primitives import hashes, serialization\n"
                     "from cryptography.hazmat.primitives.asymmetric import ec\n"
                     "raw = open('" +
                     p.path("zatca-signed.xml") +
                     "', 'rb').read()\n"
                     "doc = etree.fromstring(raw)\n"
                     "refs = doc.findall('.//ds:SignedInfo/ds:Reference', ns)\n"
                     "value = lambda r: r.find('ds:DigestValue', ns).text\n"
                     "invoiceHash = invoice_hash(raw)\n"
                     "print(value(refs[0]) == b64(invoiceHash), end=' ')\n"
                     "sp = doc.find('.//xades:SignedProperties', ns)\n"
                     "print(value(refs[1]) == properties_digest(sp), end=' ')\n"
                     "cert = x509.load_pem_x509_certificate(open('" +
                     p.path(certFile) +
                     "', 'rb').read())\n"
                     "certB64 = b64(cert.public_bytes(serialization.Encoding.DER))\n"
                     "certDigest = sp.find('.//xades:CertDigest/ds:DigestValue', ns).text\n"
                     "print(certDigest == cert_digest(certB64), end=' ')\n"
                     "sig = base64.b64decode(doc.find('.//ds:SignatureValue', ns).text)\n"
                     "try:\n"
                     "    cert.public_key().verify(sig, invoiceHash, ec.ECDSA(hashes.SHA256()))\n"
                     "    print(True, end=' ')\n"
                     "except Exception:\n"
                     "    print(False, end=' ')\n"
                     "when = sp.find('.//xades:SigningTime', ns).text\n"
                     "local = datetime.datetime.strptime(when, '%Y-%m-%dT%H:%M:%SZ')\n"
                     "print(abs((datetime.datetime.now() - local).total_seconds()) < 600, end='')\n");
}

Verdict verifyZatca(const std::string& doc) {
    // The callback sets the option on the verifier object, so the plain verify helper can be
    // reused for the ZATCA rules.
    return verify(doc, [](ClsXmlDSig& d) {
        XString o;
        o.appendUtf8("ZATCA");
        d.put_UncommonOptions(o);
    });
}

}  // namespace

TEST(XmlDsigZatca, SignedInvoiceAgreesWithLxmlAndCryptography) {
    const Signed s = signInvoice("ec.key", "ec.pem", "ZATCA");
    ASSERT_TRUE(s.ok) << s.log;
    // Both searches look for the same tag, one of them with the algorithm included. Equal
    // positions mean that the first CanonicalizationMethod names C14N 1.1, as SignedInfoCanonAlg
    // asked.
    EXPECT_EQ(s.doc.find("<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2006/12/xml-c14n11\""),
              s.doc.find("<ds:CanonicalizationMethod"))
        << s.doc;
    // The words stand in the order the script prints them, so a False shows by its place which
    // check failed: the third, for example, is the certificate digest.
    EXPECT_EQ(independentChecks(s.doc, "ec.pem"), "True True True True True") << s.doc;

    const Verdict v = verifyZatca(s.doc);
    EXPECT_TRUE(v.ok) << v.log;
    // The invoice hash is all the signature covers: a changed amount must
    // fail its reference.
    const Verdict changed = verifyZatca(replaced(s.doc, ">115.00<", ">1.00<"));
    EXPECT_FALSE(changed.ok);
    // Checking the reason as well as the result keeps a failure of some other kind from passing as
    // a digest mismatch.
    EXPECT_EQ(changed.refFailReason, 1) << changed.log;
}

TEST(XmlDsigZatca, WithoutTheInvoiceOrWithAnHmacKeyNothingIsSigned) {
    // An invoice hash that no reference made would leave the signature
    // covering nothing.
    Gen g;
    g.set(&ClsXmlDSigGen::put_SigLocation, "Invoice");
    g.set(&ClsXmlDSigGen::put_Behaviors, "ZATCA");
    Xs ext("urn:x"), sha("sha256"), empty("");
    ClsBinData* bytes = ClsBinData::createNewCls();
    // The length is that of the text without its terminator: 8 letters, a space and 5 letters make
    // 14.
    bytes->m_data.append("external bytes", 14);
    // The result is held in a variable so that bytes is released before an assertion can leave the
    // test. This external reference is the only one, so the first reference is not the invoice.
    const bool added = g.g->AddExternalBinaryRef(ext, *bytes, sha, empty);
    bytes->deleteSelf();
    ASSERT_TRUE(added);
    // With a usable EC key in place, the missing invoice reference is what stops the signing.
    ASSERT_TRUE(g.key("ec.key"));
    Signed s = g.sign(kInvoice);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.log.find("The ZATCA form needs the invoice as its first reference"), std::string::npos) << s.log;

    // A fresh generator, this time with a same-document reference, so the first refusal does not
    // apply and the HMAC key is what gets rejected.
    Gen h;
    h.set(&ClsXmlDSigGen::put_SigLocation, "Invoice");
    h.set(&ClsXmlDSigGen::put_Behaviors, "ZATCA");
    ASSERT_TRUE(h.sameDocRef("", "sha256", ""));
    ASSERT_TRUE(h.hmac());
    s = h.sign(kInvoice);
    EXPECT_FALSE(s.ok);
    EXPECT_NE(s.log.find("ZATCA rules do not apply to HMAC signatures."), std::string::npos) << s.log;
}

// Document profiles that sign part of a document as a document of its own
// (tax documents, customs declarations) and invoices whose signature covers
// an invoice hash (ZATCA rules, asked for in UncommonOptions).
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "DsigPeer.h"
#include "UblInvoice.h"
#include "core/LogBase.h"
#include "xmldsig/XmlCanon.h"
#include "xmldsig/XmlDSigBase.h"
#include "xmldsig/XmlSigLocate.h"

using namespace dsigtest;

namespace {

const std::string kRsa = "--privkey-pem rsa.key,rsa.pem";
const std::string kRsaCert = "--pubkey-cert-pem rsa.pem";

auto withOptions(const char* options) {
    return [options](ClsXmlDSig& d) {
        XString o;
        o.appendUtf8(options);
        d.put_UncommonOptions(o);
    };
}

std::string withoutDeclaration(const std::string& doc) {
    const size_t end = doc.rfind("?>", 100);
    return doc.compare(0, 5, "<?xml") == 0 && end != std::string::npos ? doc.substr(end + 2) : doc;
}

// An invoice in the UBL form with its XAdES signature, made the way ZATCA
// invoices are: the invoice hash over the invoice without its extensions,
// signature reference and QR reference; the SignedProperties digest as the
// base64 of the hexadecimal SHA-256 of their exclusive canonical form with
// the first DigestMethod written as an empty-element tag; the ECDSA value
// over the decoded invoice hash. All computed by lxml and
// python3-cryptography.
std::string zatcaInvoice() {
    const std::string signature =
        "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"signature\">"
        "<ds:SignedInfo><ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2006/12/xml-c14n11\"/>"
        "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256\"/>"
        "<ds:Reference Id=\"invoiceSignedData\" URI=\"\"><ds:Transforms>"
        "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\">"
        "<ds:XPath>not(//ancestor-or-self::ext:UBLExtensions)</ds:XPath></ds:Transform>"
        "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\">"
        "<ds:XPath>not(//ancestor-or-self::cac:Signature)</ds:XPath></ds:Transform>"
        "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\">"
        "<ds:XPath>not(//ancestor-or-self::cac:AdditionalDocumentReference[cbc:ID='QR'])</ds:XPath>"
        "</ds:Transform><ds:Transform Algorithm=\"http://www.w3.org/2006/12/xml-c14n11\"/></ds:Transforms>"
        "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
        "<ds:DigestValue>@INVOICEHASH@</ds:DigestValue></ds:Reference>"
        "<ds:Reference Type=\"http://www.w3.org/2000/09/xmldsig#SignatureProperties\" "
        "URI=\"#xadesSignedProperties\">"
        "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
        "<ds:DigestValue>@SPDIGEST@</ds:DigestValue></ds:Reference></ds:SignedInfo>"
        "<ds:SignatureValue>@SIGVALUE@</ds:SignatureValue>"
        "<ds:KeyInfo><ds:X509Data><ds:X509Certificate>@CERT@</ds:X509Certificate></ds:X509Data></ds:KeyInfo>"
        "<ds:Object><xades:QualifyingProperties xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\" "
        "Target=\"signature\"><xades:SignedProperties Id=\"xadesSignedProperties\">"
        "<xades:SignedSignatureProperties><xades:SigningTime>2026-12-01T10:26:49</xades:SigningTime>"
        "<xades:SigningCertificate><xades:Cert><xades:CertDigest>"
        "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
        "<ds:DigestValue>@CERTDIGEST@</ds:DigestValue></xades:CertDigest></xades:Cert>"
        "</xades:SigningCertificate></xades:SignedSignatureProperties></xades:SignedProperties>"
        "</xades:QualifyingProperties></ds:Object></ds:Signature>";
    const std::string tmpl = ublInvoice(signature);
    const Pki& p = pki();
    p.dir.write("zatca-tmpl.xml", tmpl);
    return runPython(std::string(ublPython()) +
                     "from cryptography import x509\n"
                     "from cryptography.hazmat.primitives import hashes, serialization\n"
                     "from cryptography.hazmat.primitives.asymmetric import ec\n"
                     "cert = x509.load_pem_x509_certificate(open('" +
                     p.path("ec.pem") +
                     "', 'rb').read())\n"
                     "certB64 = b64(cert.public_bytes(serialization.Encoding.DER))\n"
                     "doc = open('" +
                     p.path("zatca-tmpl.xml") +
                     "').read().replace('@CERT@', certB64)\n"
                     "doc = doc.replace('@CERTDIGEST@', cert_digest(certB64))\n"
                     "invoiceHash = invoice_hash(doc.encode())\n"
                     "doc = doc.replace('@INVOICEHASH@', b64(invoiceHash))\n"
                     "sp = etree.fromstring(doc.encode()).find('.//xades:SignedProperties', ns)\n"
                     "doc = doc.replace('@SPDIGEST@', properties_digest(sp))\n"
                     "key = serialization.load_pem_private_key(open('" +
                     p.path("ec.key") +
                     "', 'rb').read(), None)\n"
                     "sig = key.sign(invoiceHash, ec.ECDSA(hashes.SHA256()))\n"
                     "cert.public_key().verify(sig, invoiceHash, ec.ECDSA(hashes.SHA256()))\n"
                     "print(doc.replace('@SIGVALUE@', b64(sig)), end='')\n");
}

// The canonical form of doc without the elements that xpath, an
// "ancestor-or-self" exclusion, leaves out: ours, or lxml's with the
// elements its absolute form selects removed (white space kept).
std::string withoutExcluded(const std::string& doc, const std::string& xpath, bool ours) {
    if (!ours) {
        pki().dir.write("exclude.xml", doc);
        return runPython(
            "from lxml import etree\n"
            "t = etree.parse('" +
            pki().path("exclude.xml") +
            "')\n"
            "ns = {'a': 'urn:a', 'b': 'urn:b'}\n"
            "for e in t.xpath(\"\"\"" +
            xpath.substr(4, xpath.size() - 5) +
            "\"\"\", namespaces=ns):\n"
            "    parent, prev = e.getparent(), e.getprevious()\n"
            "    if parent is None: continue\n"
            "    if e.tail and prev is not None: prev.tail = (prev.tail or '') + e.tail\n"
            "    elif e.tail: parent.text = (parent.text or '') + e.tail\n"
            "    parent.remove(e)\n"
            "print(etree.tostring(t, method='c14n').decode(), end='')\n");
    }
    StringBuffer x(xpath.c_str()), qname, keyQname, keyValue;
    if (!_clsXmlDSigBase::excludedElementXPath(x, qname, keyQname, keyValue)) return "not an exclusion";
    XmlElementRemoval removal(qname.getString(), keyQname.getSize() ? keyQname.getString() : nullptr,
                              keyValue.getString());
    StringBuffer text(doc.c_str()), out;
    unsigned removed = 0;
    LogNull quiet;
    XmlCanon canon;
    canon.m_mode = XML_CANON_C14N;
    if (!removal.removeFrom(text, removed, quiet) || !canon.xmlCanonicalize(text, nullptr, 0, out, quiet))
        return "failed";
    return out.getString();
}

class XmlDsigProfiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pki().ok); }
};

}  // namespace

TEST_F(XmlDsigProfiles, ZatcaInvoiceVerifiesOnlyUnderItsRules) {
    const std::string doc = zatcaInvoice();
    ASSERT_NE(std::string::npos, doc.find("<ds:SignatureValue>M")) << doc;
    const auto zatca = withOptions("ZATCA");
    Verdict v = verify(doc, zatca);
    EXPECT_TRUE(v.ok) << v.log;
    EXPECT_NE(std::string::npos, v.log.find("Will validate according to ZATCA rules...")) << v.log;
    // The QR code is outside the invoice hash; the invoice and the signed
    // properties are inside their digests.
    for (const auto& [from, to, ok, reason] :
         {std::make_tuple(">QRDATA<", ">QRDATA2<", true, 0), std::make_tuple(">INV-1001<", ">INV-1002<", false, 1),
          std::make_tuple(">115.00<", ">15.00<", false, 1), std::make_tuple(">ICV<", ">QR<", false, 1),
          std::make_tuple("T10:26:49", "T11:26:49", false, 1)}) {
        SCOPED_TRACE(from);
        v = verify(replaced(doc, from, to), zatca);
        EXPECT_EQ(ok, v.ok) << v.log;
        EXPECT_EQ(reason, v.refFailReason);
    }
    // Nothing signs the SignedInfo, so its invoice transforms are fixed:
    // one more that leaves an inserted element out keeps the invoice hash.
    const std::string inserted = replaced(
        replaced(doc, "<cac:LegalMonetaryTotal>", "<cac:Note>pay elsewhere</cac:Note><cac:LegalMonetaryTotal>"),
        "<ds:Transform Algorithm=\"http://www.w3.org/2006/12/xml-c14n11\"/>",
        "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\">"
        "<ds:XPath>not(//ancestor-or-self::cac:Note)</ds:XPath></ds:Transform>"
        "<ds:Transform Algorithm=\"http://www.w3.org/2006/12/xml-c14n11\"/>");
    ClsXmlDSig* probe = ClsXmlDSig::createNewCls();
    XString insertedText;
    insertedText.appendUtf8(inserted.c_str());
    ASSERT_TRUE(probe->LoadSignature(insertedText));
    EXPECT_TRUE(probe->VerifyReferenceDigest(0));
    probe->deleteSelf();
    v = verify(inserted, zatca);
    EXPECT_FALSE(v.ok);
    EXPECT_NE(std::string::npos, v.log.find("not the invoice reference")) << v.log;
    // A value that does not sign the invoice hash.
    v = verify(replaced(doc, "<ds:SignatureValue>M", "<ds:SignatureValue>N"), zatca);
    EXPECT_FALSE(v.ok);
    // Without the keyword the document is read by the standard rules: the
    // properties digest of the ZATCA form does not match, and the value
    // does not sign the SignedInfo.
    v = verify(doc);
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(1, v.refFailReason);
    EXPECT_EQ(std::string::npos, v.log.find("ZATCA rules")) << v.log;
    ClsXmlDSig* d = ClsXmlDSig::createNewCls();
    XString text;
    text.appendUtf8(doc.c_str());
    ASSERT_TRUE(d->LoadSignature(text));
    EXPECT_FALSE(d->VerifySignature(false));
    EXPECT_TRUE(d->VerifyReferenceDigest(0));
    EXPECT_FALSE(d->VerifyReferenceDigest(1));
    zatca(*d);
    EXPECT_TRUE(d->VerifyReferenceDigest(1));
    EXPECT_TRUE(d->VerifySignature(false));
    d->deleteSelf();
}

TEST_F(XmlDsigProfiles, TaxDocumentIsSignedAsADocumentOfItsOwn) {
    // A DTE signed by xmlsec1 on its own, then sent inside an envelope that
    // declares namespaces the DTE did not have when it was signed.
    auto envelope = [](const std::string& ns) {
        Tmpl t;
        t.refs = reference("#F1T33");
        const std::string dte = "<DTE xmlns=\"" + ns +
                                "\" version=\"1.0\"><Documento ID=\"F1T33\"><Encabezado><IdDoc><TipoDTE>33</TipoDTE>"
                                "<Folio>1</Folio></IdDoc></Encabezado><TmstFirma>2026-12-01</TmstFirma></Documento>" +
                                signature(t) + "</DTE>";
        const std::string signedDte = withoutDeclaration(xmlsecSign(dte, kRsa, "--id-attr:ID " + ns + ":Documento"));
        return std::make_pair(signedDte, "<EnvioDTE xmlns=\"" + ns +
                                             "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                             "version=\"1.0\"><SetDTE ID=\"SetDoc\"><Caratula>c</Caratula>" +
                                             signedDte + "</SetDTE></EnvioDTE>");
    };
    const std::string ns = std::string("http://") + _clsXmlDSigBase::kDteMarkerHost + "/SiiDte";
    const auto [dte, envio] = envelope(ns);
    ASSERT_NE(std::string::npos, dte.find("<SignatureValue>")) << dte;
    const std::string idAttr = "--id-attr:ID " + ns + ":Documento";
    ASSERT_TRUE(xmlsecVerify(dte, kRsaCert, idAttr));
    // In the envelope the inherited declaration changes the canonical form.
    EXPECT_FALSE(xmlsecVerify(envio, kRsaCert, idAttr));
    Verdict v = verify(envio);
    EXPECT_TRUE(v.ok) << v.log;
    v = verify(replaced(envio, "<Folio>1<", "<Folio>2<"));
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(1, v.refFailReason);
    EXPECT_FALSE(xmlsecVerify(replaced(dte, "<Folio>1<", "<Folio>2<"), kRsaCert, idAttr));
    // A second element with the signed Id elsewhere in the envelope.
    v = verify(replaced(envio, "<Caratula>c</Caratula>", "<Documento ID=\"F1T33\">forged</Documento>"));
    EXPECT_FALSE(v.ok);
    // Documents of other namespaces keep the standard rules.
    const auto other = envelope("urn:other:dte");
    EXPECT_TRUE(verify(other.first).ok);
    v = verify(other.second);
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(1, v.refFailReason);
}

TEST_F(XmlDsigProfiles, SortingBugProfilesTryTheWrongSortFirst) {
    // Attributes whose order by qualified name differs from the canonical
    // order by namespace URI, in a document of the service's namespace.
    auto make = [](const std::string& ns) {
        Tmpl t;
        t.refs = reference("", transform(kEnveloped));
        return xmlsecSign("<doc xmlns=\"" + ns + "\"><e xmlns:z=\"urn:a\" xmlns:b=\"urn:z\" z:x=\"1\" b:y=\"2\">t</e>" +
                              signature(t) + "</doc>",
                          kRsa);
    };
    struct Row {
        std::string ns;
        bool correctOrderVerifies;  // false: this service's signers always sort wrongly
    };
    std::vector<Row> rows;
    for (const char* host : _clsXmlDSigBase::kSortingBugMarkerHosts)
        rows.push_back({"http://" + std::string(host) + "/wzor", true});
    rows.push_back({"urn:hl7-org:v3", true});
    rows.push_back({"http://" + std::string(_clsXmlDSigBase::kHealthInfoMarkerHost) + "/xsd", false});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ns);
        const std::string right = make(row.ns);
        ASSERT_TRUE(xmlsecVerify(right, kRsaCert));
        const std::string buggy = resignWithSortingBug(right);
        ASSERT_FALSE(buggy.empty());
        EXPECT_FALSE(xmlsecVerify(buggy, kRsaCert));
        Verdict v = verify(buggy);
        EXPECT_TRUE(v.ok) << v.log;
        EXPECT_EQ(std::string::npos, v.log.find("Retry")) << v.log;
        v = verify(right);
        EXPECT_EQ(row.correctOrderVerifies, v.ok) << v.log;
        if (row.correctOrderVerifies) {
            EXPECT_NE(std::string::npos, v.log.find("Retry without duplication")) << v.log;
        }
        v = verify(replaced(buggy, ">t<", ">u<"));
        EXPECT_FALSE(v.ok);
        EXPECT_EQ(1, v.refFailReason);
    }
    // Elsewhere the wrong sort is tried only when asked for.
    EXPECT_FALSE(verify(resignWithSortingBug(make("urn:other"))).ok);
}

TEST_F(XmlDsigProfiles, CustomsDeclarationIsSignedAsADocumentOfItsOwn) {
    Tmpl t;
    t.refs = reference("", transform(kEnveloped));
    const std::string doda =
        withoutDeclaration(xmlsecSign("<doda><header>h</header><body>goods</body>" + signature(t) + "</doda>", kRsa));
    ASSERT_NE(std::string::npos, doda.find("<SignatureValue>")) << doda;
    ASSERT_TRUE(xmlsecVerify(doda, kRsaCert));
    auto message = [&](const std::string& ns, const std::string& body) {
        return "<Message xmlns=\"" + ns + "\" xmlns:x=\"urn:x\"><Meta>m</Meta>" + body + "<Meta>n</Meta></Message>";
    };
    const std::string ns = std::string("http://") + _clsXmlDSigBase::kDodaMarkerHost + "/declaration";
    const std::string msg = message(ns, doda);
    EXPECT_FALSE(xmlsecVerify(msg, kRsaCert));
    Verdict v = verify(msg);
    EXPECT_TRUE(v.ok) << v.log;
    // Text outside the declaration is not signed; text inside is.
    EXPECT_TRUE(verify(replaced(msg, "<Meta>n<", "<Meta>changed<")).ok);
    v = verify(replaced(msg, ">goods<", ">other goods<"));
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(1, v.refFailReason);
    // Without the portal's marker the whole message is what was signed.
    v = verify(message("urn:other", doda));
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(1, v.refFailReason);
}

TEST_F(XmlDsigProfiles, ElementExclusionsMatchLxml) {
    const std::string doc =
        "<a:r xmlns:a=\"urn:a\" xmlns:b=\"urn:b\">\n <a:x>1</a:x>\n <a:x/>\n"
        " <a:x><a:x>nested</a:x><b:k>QR</b:k></a:x>\n <a:y><b:k>QR</b:k></a:y>\n"
        " <a:y><b:k>QR2</b:k></a:y>\n <a:y><z><b:k>QR</b:k></z></a:y>\n <a:y><b:k>Q</b:k><b:k>QR</b:k></a:y>\n</a:r>";
    for (const char* xpath : {"not(//ancestor-or-self::a:x)", "not(//ancestor-or-self::a:y[b:k='QR'])",
                              "not(//ancestor-or-self::a:x[b:k=\"QR\"])", "not(//ancestor-or-self::b:k)"}) {
        SCOPED_TRACE(xpath);
        const std::string peer = withoutExcluded(doc, xpath, false);
        ASSERT_FALSE(peer.empty());
        EXPECT_EQ(peer, withoutExcluded(doc, xpath, true));
    }
    // Forms that are not a single element exclusion are refused.
    StringBuffer qname, keyQname, keyValue;
    for (const char* xpath :
         {"not(//ancestor-or-self::*)", "not(//ancestor-or-self::a:x[b:k='QR'] | //a:y)", "not(ancestor-or-self::a:x)",
          "not(//ancestor-or-self::a:x[b:k='QR')", "not(//ancestor-or-self::a:x[b:k=QR])",
          "not(//ancestor-or-self::a:x[b:k='Q'R'])", "not(//ancestor-or-self::a:)"}) {
        StringBuffer x(xpath);
        EXPECT_FALSE(_clsXmlDSigBase::excludedElementXPath(x, qname, keyQname, keyValue)) << xpath;
    }
}

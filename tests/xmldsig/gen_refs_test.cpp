// The other ways of adding what a signature covers and carries: external
// text, binary and XML data, a reference to the KeyInfo, Objects with the
// application's Transforms, a certificate with its key from a PFX, extra
// namespaces, the compact form and a custom KeyInfo. xmlsec1 and our
// verifier check each.
#include <gtest/gtest.h>

#include "GenSign.h"
#include "util/ClsBinData.h"
#include "xml/ClsXml.h"

using namespace gentest;

namespace {

const char* const kDoc = "<r>\n  <a Id=\"x\">t</a>\n</r>\n";

// Configures our verifier the same way for the tests here: the shared directory for external files
// and, for HMAC signatures, the key from hmac.bin as hex. Only ok comes back, so a caller that
// needs the log uses verify directly. Pass true for signatures made with g.hmac().
bool ourVerify(const std::string& doc, bool hmac) {
    return verify(doc,
                  [hmac](ClsXmlDSig& d) {
                      Xs dirs(pki().dir.path());
                      d.put_ExternalRefDirs(dirs);
                      if (hmac) {
                          Xs key(toHex(pki().dir.read("hmac.bin"))), enc("hex");
                          d.SetHmacKey(key, enc);
                      }
                  })
        .ok;
}

bool rsaKeyAndCert(Gen& g) { return g.cert("rsa.pem") && g.key("rsa.key"); }

}  // namespace

TEST(XmlDsigGenRefs, ExternalTextBinaryAndXml) {
    ASSERT_TRUE(pki().ok);
    // The four files hold the very bytes the references must digest. The Latin-1 file has 5 bytes,
    // with é as E9; the UTF-8 one has 9: the BOM EF BB BF, then the text with é as C3 A9.
    pki().dir.write("t1.txt", "h\xe9llo");
    pki().dir.write("t2.txt", "\xef\xbb\xbfh\xc3\xa9llo");
    pki().dir.write("b.bin", std::string("\x00\x01\xff", 3));
    pki().dir.write("x.xml", "<x  b='2' a='1'><!-- c --></x>");
    Gen g;
    ClsStringBuilder* sb = ClsStringBuilder::createNewCls();
    ClsBinData* bd = ClsBinData::createNewCls();
    bd->m_data.append("\x00\x01\xff", 3);
    Xs latin1("iso-8859-1"), utf8("utf-8"), sha("sha256"), sha1("sha1"), none(""), c14n("C14N_WithComments");
    Xs u1("t1.txt"), u2("t2.txt"), ub("b.bin"), ux("x.xml");
    sb->m_str.appendUtf8("h\xc3\xa9llo");
    ASSERT_TRUE(g.g->AddExternalTextRef(u1, *sb, latin1, false, sha, none));
    // The flag before the digest asks for a BOM. One text in sb must thus yield two byte
    // sequences, each equal to its file, and xmlsec1 checks that against the files.
    ASSERT_TRUE(g.g->AddExternalTextRef(u2, *sb, utf8, true, sha1, none));
    ASSERT_TRUE(g.g->AddExternalBinaryRef(ub, *bd, sha, none));
    // sb is reused for the XML and released before signing, so each Add call must be finished with
    // its contents when it returns.
    sb->m_str.clear();
    sb->m_str.appendUtf8("<x  b='2' a='1'><!-- c --></x>");
    ASSERT_TRUE(g.g->AddExternalXmlRef(ux, *sb, sha, c14n, none));
    sb->deleteSelf();
    bd->deleteSelf();
    Xs ref("x.xml"), refId("R4");
    EXPECT_TRUE(g.g->SetRefIdAttr(ref, refId));
    Xs missing("nope.txt");
    EXPECT_FALSE(g.g->SetRefIdAttr(missing, refId));
    ASSERT_TRUE(g.key("rsa.key"));
    const Signed s = g.sign("");
    ASSERT_TRUE(s.ok) << s.log;
    EXPECT_NE(std::string::npos, s.doc.find("<ds:Reference Id=\"R4\" URI=\"x.xml\"><ds:Transforms>")) << s.doc;
    EXPECT_TRUE(xmlsecVerify(s.doc, "")) << s.doc;
    EXPECT_TRUE(ourVerify(s.doc, false));
    pki().dir.write("t1.txt", "hello");
    EXPECT_FALSE(xmlsecVerify(s.doc, ""));
}

TEST(XmlDsigGenRefs, KeyInfoAndObjectReferences) {
    ASSERT_TRUE(pki().ok);
    Gen g;
    g.set(&ClsXmlDSigGen::put_SigLocation, "r");
    g.set(&ClsXmlDSigGen::put_Behaviors, "IndentedSignature");
    // Added before KeyInfoId is set, so what "ki" refers to is decided at signing. The end of the
    // test relies on the same, when clearing KeyInfoId turns the reference into a lookup in the
    // document.
    ASSERT_TRUE(g.sameDocRef("ki"));  // a KeyInfo reference once KeyInfoId names it
    g.set(&ClsXmlDSigGen::put_KeyInfoId, "ki");
    // An XML declaration may stand only at the start of a document, so the generator has to drop
    // it from Object content.
    Xs id("o1"), content("<?xml version=\"1.0\"?><d xmlns=\"urn:o\">object</d>"), mime("text/xml"), none("");
    ASSERT_TRUE(g.g->AddObject(id, content, mime, none));
    ClsXml* transforms = ClsXml::createNewCls();
    Xs t(
        "<ds:Transforms xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:Transform "
        "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></ds:Transforms>");
    ASSERT_TRUE(transforms->LoadXml(t));
    Xs sha("sha512");
    // Takes a Transforms element as it is instead of a canonicalization name. transforms is
    // released at once, so the generator may not rely on it when it signs.
    ASSERT_TRUE(g.g->AddObjectRef2(id, sha, *transforms, none));
    transforms->deleteSelf();
    ASSERT_TRUE(g.key("rsa.key") && g.sameDocRef("x"));
    const Signed s = g.sign(kDoc);
    ASSERT_TRUE(s.ok) << s.log;
    EXPECT_NE(std::string::npos, s.doc.find("<ds:KeyInfo Id=\"ki\">")) << s.doc;
    EXPECT_NE(std::string::npos, s.doc.find("<ds:Object Id=\"o1\" MimeType=\"text/xml\">\n    <d xmlns")) << s.doc;
    EXPECT_EQ(std::string::npos, s.doc.find("<?xml version=\"1.0\"?><d"));
    // The document has no DTD, so xmlsec1 is told for each kind of referenced element that Id is
    // an ID: a without a namespace, KeyInfo and Object in that of the signature.
    const std::string ids =
        "--id-attr:Id a --id-attr:Id http://www.w3.org/2000/09/xmldsig#:KeyInfo "
        "--id-attr:Id http://www.w3.org/2000/09/xmldsig#:Object";
    EXPECT_TRUE(xmlsecVerify(s.doc, "", ids)) << s.doc;
    EXPECT_TRUE(ourVerify(s.doc, false));
    // The KeyInfo is covered: a changed key value fails.
    std::string edited = s.doc;
    // Four characters are one base64 group. Inserted before the last group, they leave valid
    // base64, so the refusal is due to the altered key and KeyInfo digest, not to a decoding
    // error.
    edited.insert(edited.find("</ds:Modulus>") - 4, "AAAA");
    EXPECT_FALSE(xmlsecVerify(edited, "", ids));
    // KeyInfoId cleared: the reference is an ordinary one again, and the
    // document has no element with that Id.
    g.set(&ClsXmlDSigGen::put_KeyInfoId, "");
    const Signed again = g.sign(kDoc);
    EXPECT_FALSE(again.ok);
    EXPECT_NE(std::string::npos, again.log.find("Did not find same-document Reference Id"));
}

TEST(XmlDsigGenRefs, CertificateWithItsKeyFromPfx) {
    ASSERT_TRUE(pki().ok);
    ASSERT_EQ(0, runTool("cd '" + pki().dir.path() +
                         "' && openssl pkcs12 -export -in rsa.pem -inkey rsa.key -certfile ca.pem -out rsa.pfx "
                         "-passout pass:pw >/dev/null 2>&1")
                     .status);
    ClsCert* cert = ClsCert::createNewCls();
    Xs path(pki().path("rsa.pfx")), pw("pw");
    ASSERT_TRUE(cert->LoadPfxFile(path, pw));
    Gen g;
    g.set(&ClsXmlDSigGen::put_SigLocation, "r");
    g.set(&ClsXmlDSigGen::put_KeyInfoType, "X509Data");
    g.set(&ClsXmlDSigGen::put_X509Type, "CertChain");
    // The second argument takes the private key from the certificate object too: no g.key() call
    // is made, and signing still succeeds. The certificate is released before signing, so the
    // generator has to hold what it needs by itself.
    ASSERT_TRUE(g.g->SetX509Cert(*cert, true));
    cert->deleteSelf();
    ASSERT_TRUE(g.sameDocRef(""));
    const Signed s = g.sign(kDoc);
    ASSERT_TRUE(s.ok) << s.log;
    size_t certs = 0;
    for (size_t at = s.doc.find("<ds:X509Certificate>"); at != std::string::npos;
         at = s.doc.find("<ds:X509Certificate>", at + 1))
        ++certs;
    // One is rsa.pem, the other ca.pem, which -certfile put into the PFX.
    EXPECT_EQ(2u, certs);
    EXPECT_TRUE(xmlsecVerify(s.doc, "--trusted-pem ca.pem")) << s.doc;
    EXPECT_TRUE(ourVerify(s.doc, false));
}

TEST(XmlDsigGenRefs, NamespacesCompactAndCustomKeyInfo) {
    ASSERT_TRUE(pki().ok);
    {
        Gen g;
        g.set(&ClsXmlDSigGen::put_SigLocation, "r");
        g.set(&ClsXmlDSigGen::put_Behaviors, "OmitAlreadyDefinedSigNamespace");
        // The prefix may be given with or without "xmlns:". A namespace with the XML Signature URI
        // is not an extra declaration: its prefix replaces ds throughout the signature.
        Xs p1("xmlns:ex"), u1("urn:ex"), p2("dsig"), u2("http://www.w3.org/2000/09/xmldsig#");
        ASSERT_TRUE(g.g->AddSignatureNamespace(p1, u1));
        ASSERT_TRUE(g.g->AddSignatureNamespace(p2, u2));  // the signature's own prefix now
        ASSERT_TRUE(g.hmac() && g.sameDocRef("x"));
        const Signed s = g.sign("<r xmlns:dsig=\"http://www.w3.org/2000/09/xmldsig#\"><a Id=\"x\">t</a></r>");
        ASSERT_TRUE(s.ok) << s.log;
        // The root already declares dsig with this URI, so OmitAlreadyDefinedSigNamespace leaves
        // it out of the Signature, and only ex is declared.
        EXPECT_NE(std::string::npos, s.doc.find("<dsig:Signature xmlns:ex=\"urn:ex\"><dsig:SignedInfo>")) << s.doc;
        EXPECT_TRUE(xmlsecVerify(s.doc, "--hmackey hmac.bin", "--id-attr:Id a"));
        EXPECT_TRUE(ourVerify(s.doc, true));
    }
    {
        Gen g;
        g.set(&ClsXmlDSigGen::put_SigLocation, "r");
        // The two behaviors contradict each other, and compact wins: neither the signature nor the
        // document keeps its line breaks.
        g.set(&ClsXmlDSigGen::put_Behaviors, "CompactSignedXml,IndentedSignature");
        g.set(&ClsXmlDSigGen::put_KeyInfoType, "Custom");
        // The blanks and the XML declaration have to be removed, because a declaration inside
        // KeyInfo would make the document malformed.
        g.set(&ClsXmlDSigGen::put_CustomKeyInfoXml, "  <?xml version=\"1.0\"?>\n <ds:KeyName>custom</ds:KeyName> ");
        ASSERT_TRUE(g.hmac() && g.sameDocRef("x"));
        const Signed s = g.sign(kDoc);
        ASSERT_TRUE(s.ok) << s.log;
        EXPECT_EQ(0u, s.doc.find("<r><a Id=\"x\">t</a><ds:Signature")) << s.doc;
        EXPECT_NE(std::string::npos, s.doc.find("<ds:KeyInfo><ds:KeyName>custom</ds:KeyName></ds:KeyInfo>"));
        EXPECT_EQ(std::string::npos, s.doc.find("\n  <ds:")) << s.doc;
        EXPECT_TRUE(xmlsecVerify(s.doc, "--hmackey hmac.bin", "--id-attr:Id a"));
        EXPECT_TRUE(ourVerify(s.doc, true));
    }
}

TEST(XmlDsigGenRefs, SignatureValueLineForms) {
    ASSERT_TRUE(pki().ok);
    struct Row {
        const char* behavior;
        // What must stand between two base64 lines. In the last two rows a character reference for
        // CR precedes the line end; unlike a plain CR, it survives XML parsing, so the verifiers
        // have to skip it as white space.
        const char* lineEnd;
    } rows[] = {{"Base64Multiline", "\r\n"}, {"Base64CrEntity", "&#xD;\r\n"}, {"Base64Cr13Entity", "&#13;\r\n"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.behavior);
        Gen g;
        g.set(&ClsXmlDSigGen::put_SigLocation, "r");
        g.set(&ClsXmlDSigGen::put_Behaviors, r.behavior);
        ASSERT_TRUE(g.key("rsa.key") && g.sameDocRef(""));
        const Signed s = g.sign(kDoc);
        ASSERT_TRUE(s.ok) << s.log;
        const size_t b = s.doc.find("<ds:SignatureValue>") + 19;
        const std::string value = s.doc.substr(b, s.doc.find("</ds:SignatureValue>") - b);
        // 344 base64 characters of a 2048-bit value: four full lines of 76.
        EXPECT_EQ(76u, value.find(r.lineEnd)) << value;
        // The fifth line has the remaining 40 characters (344 - 4 * 76). At least four line ends
        // are asked for, not exactly four, which leaves open whether the last line has one too.
        EXPECT_LE(4u, [&] {
            size_t n = 0;
            for (size_t at = value.find(r.lineEnd); at != std::string::npos; at = value.find(r.lineEnd, at + 1)) ++n;
            return n;
        }()) << value;
        EXPECT_TRUE(xmlsecVerify(s.doc, "")) << s.doc;
        const Verdict v = verify(s.doc);
        EXPECT_TRUE(v.ok) << v.log;
    }
}

TEST(XmlDsigGenRefs, FacturaeAndDianProfiles) {
    ASSERT_TRUE(pki().ok);
    {
        Gen g;
        g.set(&ClsXmlDSigGen::put_SigLocation, "fe:Facturae");
        g.set(&ClsXmlDSigGen::put_KeyInfoType, "X509Data+KeyValue");
        ASSERT_TRUE(rsaKeyAndCert(g) && g.sameDocRef(""));
        // No Behaviors are set: the multi-line base64 and the declaration rewritten from "utf-8"
        // to "UTF-8" follow from the document itself.
        const Signed s = g.sign(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<fe:Facturae "
            "xmlns:fe=\"http://www.facturae.gob.es/formato/Versiones/Facturaev3_2_2.xml\"><a>x</a></fe:Facturae>\n");
        ASSERT_TRUE(s.ok) << s.log;
        EXPECT_EQ(0u, s.doc.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        // Multi-line base64, and the key value after the certificate.
        const size_t value = s.doc.find("<ds:SignatureValue>");
        // 19 for the opening tag plus 76 for the first full line: the CR LF must come exactly
        // there.
        EXPECT_EQ(value + 19 + 76, s.doc.find("\r\n", value));
        EXPECT_LT(s.doc.find("</ds:X509Data>"), s.doc.find("<ds:KeyValue>"));
        EXPECT_NE(std::string::npos, s.doc.find("\r\n", s.doc.find("<ds:X509Certificate>")));
        EXPECT_TRUE(xmlsecVerify(s.doc, "--trusted-pem ca.pem")) << s.doc;
        EXPECT_TRUE(ourVerify(s.doc, false));
    }
    {
        Gen g;
        g.set(&ClsXmlDSigGen::put_SigLocation, "Invoice");
        g.set(&ClsXmlDSigGen::put_SigId, "xmldsig-1");
        g.set(&ClsXmlDSigGen::put_SignedInfoPrefixList, "sts");
        ASSERT_TRUE(g.key("rsa.key") && g.sameDocRef("", "sha256", "EXCL_C14N", "sts"));
        const Signed s = g.sign(
            "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
            "xmlns:sts=\"dian:gov:co:facturaelectronica:Structures-2-1\"><a>x</a></Invoice>");
        ASSERT_TRUE(s.ok) << s.log;
        // The order Id before xmlns:ds is tested as text; canonicalization does not depend on it,
        // so the verifiers could not notice a change.
        EXPECT_NE(std::string::npos, s.doc.find("<ds:Signature Id=\"xmldsig-1\" xmlns:ds=")) << s.doc;
        EXPECT_NE(std::string::npos, s.doc.find("<ec:InclusiveNamespaces PrefixList=\"sts\" xmlns:ec="));
        // Again no behavior asks for this line form; the generator picks the character reference
        // for CR from the document and settings it is given.
        EXPECT_NE(std::string::npos, s.doc.find("&#xD;\r\n", s.doc.find("<ds:SignatureValue>")));
        EXPECT_TRUE(xmlsecVerify(s.doc, "")) << s.doc;
        EXPECT_TRUE(ourVerify(s.doc, false));
    }
}

TEST(XmlDsigGenRefs, StpMessageGetsItsSgntrElement) {
    ASSERT_TRUE(pki().ok);
    Gen g;
    // Sgntr is not in the input: the generator has to create it as the last child of AppHdr, after
    // From. The empty reference URI set below is likewise not written as given in this format.
    g.set(&ClsXmlDSigGen::put_SigLocation, "Message|Body|AppHdr|Sgntr");
    ASSERT_TRUE(g.hmac() && g.sameDocRef(""));
    const Signed s = g.sign(
        "<Message xmlns=\"urn:cma:stp:xsd:stp.1.0\"><Body><AppHdr><From>a</From></AppHdr>"
        "<Document xmlns=\"urn:x\"><d>1</d></Document></Body></Message>");
    ASSERT_TRUE(s.ok) << s.log;
    EXPECT_LT(s.doc.find("</From>"), s.doc.find("<Sgntr><ds:Signature")) << s.doc;
    EXPECT_LT(s.doc.find("</ds:Signature></Sgntr>"), s.doc.find("</AppHdr>"));
    // The Document is what such messages sign: no URI, no enveloped
    // transform.
    EXPECT_NE(std::string::npos, s.doc.find("<ds:Reference><ds:Transforms>")) << s.doc;
    EXPECT_EQ(std::string::npos, s.doc.find("enveloped-signature"));
    // By the XML Signature standard, a Reference without a URI leaves it to the application to
    // know the data, so only our verifier is asked here, not xmlsec1.
    EXPECT_TRUE(ourVerify(s.doc, true));
    std::string edited = s.doc;
    edited.replace(edited.find("<d>1"), 4, "<d>2");
    EXPECT_FALSE(ourVerify(edited, true));
}

TEST(XmlDsigGenRefs, UblDocumentSignaturesLeftOut) {
    ASSERT_TRUE(pki().ok);
    Gen g;
    g.set(&ClsXmlDSigGen::put_SigLocation,
          "Invoice|ext:UBLExtensions|ext:UBLExtension|ext:ExtensionContent|sig:UBLDocumentSignatures|"
          "sac:SignatureInformation");
    g.set(&ClsXmlDSigGen::put_Behaviors, "UBLDocumentSignatures");
    ASSERT_TRUE(g.key("rsa.key") && g.sameDocRef("", "sha256", "C14N"));
    const Signed s = g.sign(
        "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
        "xmlns:ext=\"urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2\" "
        "xmlns:sig=\"urn:oasis:names:specification:ubl:schema:xsd:CommonSignatureComponents-2\" "
        "xmlns:sac=\"urn:oasis:names:specification:ubl:schema:xsd:SignatureAggregateComponents-2\">"
        "<ext:UBLExtensions><ext:UBLExtension><ext:ExtensionContent><sig:UBLDocumentSignatures>"
        "<sac:SignatureInformation><note>inside</note></sac:SignatureInformation></sig:UBLDocumentSignatures>"
        "</ext:ExtensionContent></ext:UBLExtension></ext:UBLExtensions><amount>10</amount></Invoice>");
    ASSERT_TRUE(s.ok) << s.log;
    // here() is the node holding the XPath itself, so the expression finds the
    // UBLDocumentSignatures element around this very signature, the nearest one if several are
    // nested.
    EXPECT_NE(std::string::npos, s.doc.find("here()/ancestor::sig:UBLDocumentSignatures[1]")) << s.doc;
    EXPECT_TRUE(xmlsecVerify(s.doc, "")) << s.doc;
    EXPECT_TRUE(ourVerify(s.doc, false));
    // Inside the signatures element nothing is covered; outside it is.
    std::string edited = s.doc;
    edited.replace(edited.find(">inside<"), 8, ">change<");
    EXPECT_TRUE(xmlsecVerify(edited, ""));
    EXPECT_TRUE(ourVerify(edited, false));
    // Applied on top of the first edit, which both verifiers accepted, so the refusal can only
    // come from the amount.
    edited.replace(edited.find(">10<"), 4, ">99<");
    EXPECT_FALSE(xmlsecVerify(edited, ""));
    EXPECT_FALSE(ourVerify(edited, false));
}

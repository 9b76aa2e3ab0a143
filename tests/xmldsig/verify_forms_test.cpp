// Reference forms that signed documents of particular services use: the
// XPointer over every authenticate="true" element, the XPath that excludes
// the enclosing signature, and digests written in hexadecimal.
#include <gtest/gtest.h>

#include <tuple>

#include "DsigPeer.h"
#include "core/LogBase.h"
#include "keys/ClsPublicKey.h"

using namespace dsigtest;

namespace {

// The private key comes first and its certificate second, which lets xmlsec1 put the certificate
// into a KeyInfo that asks for one.
const std::string kRsa = "--privkey-pem rsa.key,rsa.pem";
// Gives xmlsec1 the public key from the certificate directly, so neither a KeyInfo nor a chain to
// a root is needed.
const std::string kRsaCert = "--pubkey-cert-pem rsa.pem";

// Verifies with the signer's key set by the application (these signatures
// carry no KeyInfo).
Verdict verifyWithSignerKey(const std::string& doc) {
    // The key is released only after verify returns, because the callback uses it during that
    // call. The verdict is a value and outlives it.
    ClsPublicKey* key = ClsPublicKey::createNewCls();
    XString pem;
    pem.appendUtf8(toolOutput("openssl x509 -in '" + pki().path("rsa.pem") + "' -pubkey -noout").c_str());
    key->LoadFromString(pem);
    Verdict v = verify(doc, [&](ClsXmlDSig& d) { d.SetPublicKey(*key); });
    key->deleteSelf();
    return v;
}

class XmlDsigForms : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // keys and certificates.
    void SetUp() override { ASSERT_TRUE(pki().ok); }
};

}  // namespace

TEST_F(XmlDsigForms, AuthenticateElementsAreDigestedTogether) {
    // The empty DigestValue and SignatureValue are filled in by xmlsec1. No enveloped transform is
    // needed, because the Signature is neither inside an element with authenticate="true" nor has
    // one itself. The mid element carries no such attribute and so stays outside the digest.
    const std::string doc =
        "<ebicsRequest xmlns=\"urn:org:ebics:H004\" Version=\"H004\"><header authenticate=\"true\"><static>s</static>"
        "</header><mid>not signed</mid><body><x authenticate=\"true\">one</x><y authenticate=\"true\">two</y></body>"
        "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo><ds:CanonicalizationMethod "
        "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/><ds:SignatureMethod "
        "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/><ds:Reference "
        "URI=\"#xpointer(//*[@authenticate='true'])\"><ds:Transforms><ds:Transform "
        "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></ds:Transforms><ds:DigestMethod "
        "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue/></ds:Reference></ds:SignedInfo>"
        "<ds:SignatureValue/></ds:Signature></ebicsRequest>";
    const std::string signedDoc = xmlsecSign(doc, kRsa);
    ASSERT_FALSE(signedDoc.empty());
    // The service names its signature element AuthSignature; xmlsec1 reads
    // only Signature, so it judges the document before the renaming.
    std::string auth =
        replaced(signedDoc, "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">", "<AuthSignature>");
    auth = replaced(auth, "</ds:Signature>", "</AuthSignature>");
    // The prefix was declared on the start tag that was just renamed, so both children must now
    // declare it themselves. Inclusive canonicalization writes the inherited declarations on
    // SignedInfo anyway, so its canonical bytes stay the same and the signature value still fits.
    auth = replaced(auth, "<ds:SignedInfo>", "<ds:SignedInfo xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">");
    auth = replaced(auth, "<ds:SignatureValue>", "<ds:SignatureValue xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">");
    struct {
        const char* from;
        const char* to;
        bool ok;
    } edits[] = {{"", "", true}, {"not signed", "changed", true}, {">two<", ">tw0<", false}};
    for (const auto& e : edits) {
        SCOPED_TRACE(e.from);
        // A row without a search text takes the document as it was signed.
        const std::string d = *e.from ? replaced(signedDoc, e.from, e.to) : signedDoc;
        const std::string a = *e.from ? replaced(auth, e.from, e.to) : auth;
        EXPECT_EQ(e.ok, xmlsecVerify(d, kRsaCert));
        Verdict v = verifyWithSignerKey(d);
        EXPECT_EQ(e.ok, v.ok) << v.log;
        v = verifyWithSignerKey(a);
        EXPECT_EQ(e.ok, v.ok) << v.log;
    }
}

TEST_F(XmlDsigForms, XPathExcludingTheEnclosingSignature) {
    // The expression keeps a node if adding the enclosing signature to its Signature ancestors
    // makes that set larger. For the a element this is 1 > 0, so it stays. For a node inside the
    // signature the union adds nothing, 1 > 1 is false, and it drops out. A node in some other,
    // separate Signature would stay, with 2 > 1.
    const std::string doc =
        "<doc xmlns=\"urn:d\"><a>hello</a><dsig:Signature xmlns:dsig=\"http://www.w3.org/2000/09/xmldsig#\">"
        "<dsig:SignedInfo><dsig:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
        "<dsig:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/><dsig:Reference "
        "URI=\"\"><dsig:Transforms><dsig:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\">"
        "<dsig:XPath>count(ancestor-or-self::dsig:Signature | here()/ancestor::dsig:Signature[1]) &gt; "
        "count(ancestor-or-self::dsig:Signature)</dsig:XPath></dsig:Transform></dsig:Transforms><dsig:DigestMethod "
        "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><dsig:DigestValue/></dsig:Reference></dsig:SignedInfo>"
        "<dsig:SignatureValue/></dsig:Signature></doc>";
    const std::string signedDoc = xmlsecSign(doc, kRsa);
    ASSERT_FALSE(signedDoc.empty());
    ASSERT_TRUE(xmlsecVerify(signedDoc, kRsaCert));
    Verdict v = verifyWithSignerKey(signedDoc);
    EXPECT_TRUE(v.ok) << v.log;
    const std::string edited = replaced(signedDoc, "hello", "hellO");
    EXPECT_FALSE(xmlsecVerify(edited, kRsaCert));
    v = verifyWithSignerKey(edited);
    EXPECT_FALSE(v.ok);
    // Reason 1 is what these tests expect when the content no longer gives the stored digest.
    EXPECT_EQ(1, v.refFailReason);
    // Any other expression is refused rather than guessed at.
    v = verifyWithSignerKey(replaced(signedDoc, "here()/ancestor", "here()/descendant"));
    // The edit lies in SignedInfo and would spoil the signature value in any case, so a bare
    // failure proves little. Reason 99 and the message show that the expression itself was
    // refused.
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(99, v.refFailReason);
    EXPECT_NE(std::string::npos, v.log.find("Unsupported XPath expression.")) << v.log;
}

TEST_F(XmlDsigForms, HexadecimalDigestValueMatches) {
    Tmpl t;
    t.refs = reference("", transform(kEnveloped));
    const std::string signedDoc = xmlsecSign("<doc xmlns=\"urn:d\"><a>hello</a>" + signature(t) + "</doc>", kRsa);
    ASSERT_FALSE(signedDoc.empty());
    // The result of between includes both markers, so 13 characters of "<DigestValue>" go here and
    // 14 of "</DigestValue>" are cut off below.
    const std::string b64 = between(signedDoc, "<DigestValue>", "</DigestValue>").substr(13);
    const std::string hex = toHex(runPython("import base64,sys;sys.stdout.buffer.write(base64.b64decode('" +
                                            b64.substr(0, b64.size() - 14) + "'))"));
    // A SHA-256 digest has 32 bytes, hence 64 hexadecimal digits.
    ASSERT_EQ(64u, hex.size());
    // The digest text is part of SignedInfo, so changing its notation calls for a new signature
    // value.
    const std::string doc = pythonResign(replaced(signedDoc, b64.substr(0, b64.size() - 14), hex),
                                         "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", false);
    Verdict v = verify(doc);
    EXPECT_TRUE(v.ok) << v.log;
    // Only the first byte of the digest is overwritten. This breaks the signature over SignedInfo
    // too, so the reason is checked to show that the digest was compared.
    v = verify(replaced(doc, hex, std::string(hex).replace(0, 2, "00")));
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(1, v.refFailReason);
}

TEST_F(XmlDsigForms, SortingBugRetryOnlyWhenAsked) {
    // Attributes whose order by qualified name differs from the canonical
    // order by namespace URI.
    Tmpl t;
    t.refs = reference("", transform(kEnveloped));
    // By qualified name b:y comes before z:x. By namespace URI z:x comes first, because z stands
    // for urn:a and b for urn:z.
    const std::string signedDoc =
        xmlsecSign("<doc xmlns=\"urn:d\"><e xmlns:z=\"urn:a\" xmlns:b=\"urn:z\" z:x=\"1\" b:y=\"2\">t</e>" +
                       signature(t) + "</doc>",
                   kRsa);
    ASSERT_FALSE(signedDoc.empty());
    // The resigned document has a digest that the canonical order does not give, under a signature
    // value that fits its SignedInfo. So just the reference fails, until the option allows the
    // other order.
    const std::string doc = resignWithSortingBug(signedDoc);
    ASSERT_FALSE(doc.empty());
    Verdict v = verify(doc);
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(1, v.refFailReason);
    auto retry = [](ClsXmlDSig& d) {
        XString opts;
        opts.appendUtf8("XmlDsigRetrySortingBug");
        d.put_UncommonOptions(opts);
    };
    v = verify(doc, retry);
    EXPECT_TRUE(v.ok) << v.log;
    // The retry never stands in for the SignedInfo check.
    v = verify(replaced(doc, "<SignatureValue>", "<SignatureValue>AAAA"), retry);
    EXPECT_FALSE(v.ok);
    // The option does no harm to a document whose digest already follows the canonical order.
    EXPECT_TRUE(verify(signedDoc, retry).ok);
}

TEST_F(XmlDsigForms, EbXmlNextActorElementsAreLeftOut) {
    Tmpl t;
    // With no KeyInfo in the template, the verifier has to be given the signer's key.
    t.keyInfo = "";
    // The transforms run in this order: the signature is taken out, the XPath filters the nodes,
    // and canonicalization turns the rest into bytes. A node-set counts as true when it is not
    // empty, so not() drops each node that has, or sits under an element that has, one of the two
    // actor values. The text "hop" thus goes together with its eb:Via element.
    t.refs = reference("", transform(kEnveloped) +
                               transform("http://www.w3.org/TR/1999/REC-xpath-19991116",
                                         "<XPath xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                         "not(ancestor-or-self::node()[@SOAP-ENV:actor=\"urn:oasis:names:tc:ebxml-"
                                         "msg:actor:nextMSH\"] | ancestor-or-self::node()[@SOAP-ENV:actor=\""
                                         "http://schemas.xmlsoap.org/soap/actor/next\"])</XPath>") +
                               transform(kC14n));
    const std::string doc =
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Header>"
        "<eb:MessageHeader xmlns:eb=\"urn:eb\">header</eb:MessageHeader>"
        "<eb:Via xmlns:eb=\"urn:eb\" SOAP-ENV:actor=\"urn:oasis:names:tc:ebxml-msg:actor:nextMSH\">hop</eb:Via>"
        "<eb:Ack xmlns:eb=\"urn:eb\" SOAP-ENV:actor=\"http://schemas.xmlsoap.org/soap/actor/next\">ack</eb:Ack>" +
        signature(t) + "</SOAP-ENV:Header><SOAP-ENV:Body>payload</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    const std::string signedDoc = xmlsecSign(doc, kRsa);
    ASSERT_FALSE(signedDoc.empty());
    // What the next hop may change is outside the digest; the rest is in it.
    for (const auto& [from, to, ok] :
         {std::make_tuple("x", "x", true), std::make_tuple(">hop<", ">next hop<", true),
          std::make_tuple(">ack<", "><", true), std::make_tuple("payload", "Payload", false),
          std::make_tuple(">header<", ">Header<", false)}) {
        SCOPED_TRACE(from);
        // The first row replaces a letter by itself and so checks the document unchanged. The
        // angle brackets in other rows limit the match to the text of an element.
        const std::string edited = replaced(signedDoc, from, to);
        EXPECT_EQ(ok, xmlsecVerify(edited, kRsaCert));
        const Verdict v = verifyWithSignerKey(edited);
        EXPECT_EQ(ok, v.ok) << v.log;
    }
}

TEST_F(XmlDsigForms, SwiftLauElementIsLeftOutOfTheDigest) {
    // Digest of the message without its LAU element, then SignedInfo
    // signed, both by lxml and python3-cryptography.
    auto swiftSigned = [](const std::string& ns) {
        Tmpl t;
        t.keyInfo = "";
        t.refs = reference("", transform(kEnveloped) + transform(kC14n));
        // The signature sits inside LAU, so leaving LAU out of the digest leaves the signature out
        // as well.
        const std::string doc = "<DataPDU xmlns=\"" + ns + "\"><Header>head</Header><Body>body</Body><LAU>" +
                                signature(t) + "</LAU></DataPDU>";
        // The script opens this file by its path twice, once to parse and once to read the text.
        // The next call of the lambda overwrites it.
        pki().dir.write("lau.xml", doc);
        // The parsed tree serves only to compute the digest. The value is then put into the text
        // of the file by string replacement, so the document is not serialized anew and still has
        // its LAU element. The loop runs over a copy of the child list, because removing children
        // while walking the tree would skip some.
        const std::string digested =
            runPython("import base64, hashlib\nfrom lxml import etree\nt = etree.parse('" + pki().path("lau.xml") +
                      "')\nr = t.getroot()\nfor e in list(r):\n    if etree.QName(e).localname == 'LAU': r.remove(e)\n"
                      "d = base64.b64encode(hashlib.sha256(etree.tostring(r, method='c14n')).digest()).decode()\n"
                      "print(open('" +
                      pki().path("lau.xml") +
                      "').read().replace('<DigestValue/>', '<DigestValue>' + d + '</DigestValue>'),"
                      " end='')\n");
        return pythonResign(digested, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", false);
    };
    const std::string saa = swiftSigned("urn:swift:saa:xsd:saa.2.0");
    // Also stops the test here if one of the scripts returned nothing.
    ASSERT_NE(saa.find("<LAU>"), std::string::npos) << saa;
    Verdict v = verifyWithSignerKey(saa);
    EXPECT_TRUE(v.ok) << v.log;
    EXPECT_FALSE(verifyWithSignerKey(replaced(saa, ">body<", ">Body<")).ok);
    // Only messages of that namespace lose their LAU element.
    v = verifyWithSignerKey(swiftSigned("urn:other"));
    // For this namespace just the enveloped transform applies: an empty LAU element stays in the
    // digested bytes, while the stored digest was made without one.
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(1, v.refFailReason);
}

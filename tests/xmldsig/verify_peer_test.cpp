// Signatures made by xmlsec1 over a table of documents verify, and every
// verdict agrees with xmlsec1's on the same file, untouched and edited.
#include <gtest/gtest.h>

#include "DsigPeer.h"
#include "keys/ClsPublicKey.h"

using namespace dsigtest;

namespace {

// This URI serves both as the transform algorithm and as the namespace of the XPath element inside
// that transform.
constexpr const char* kFilter2 = "http://www.w3.org/2002/06/xmldsig-filter2";
constexpr const char* kXPath = "http://www.w3.org/TR/1999/REC-xpath-19991116";

// The document is deliberately not canonical: it has a declaration, a comment and attributes out
// of order. Inclusive canonicalization without comments drops the first two and writes the
// attributes as Id, a, b, so a verifier that hashed the raw text would fail.
std::string envelopedDoc(const Tmpl& t) {
    return "<?xml version=\"1.0\"?>\n<doc xmlns=\"urn:d\">\n  <a Id=\"x\" b=\"2\" a=\"1\">hello <!-- note --></a>\n  " +
           signature(t) + "\n</doc>\n";
}

struct PeerCase {
    const char* name;
    std::string doc;
    std::string signKeys;    // xmlsec1 --sign options
    std::string verifyKeys;  // xmlsec1 --verify options
    // The test changes the second character of the first occurrence, so this text must not appear
    // earlier in the document outside the signed data.
    std::string edit;        // a text in the signed data, changed by the edit
    // When set, the verifier is given the shared secret by hand, since such a signature carries no
    // KeyInfo.
    bool hmac = false;
};

// Each entry stores the finished document text, so t can be changed afterwards. Resetting t keeps
// one case's methods from leaking into the next, and the DSA key value case is the one that builds
// on its predecessor on purpose.
std::vector<PeerCase> cases() {
    const std::string rsa = "--privkey-pem rsa.key,rsa.pem";
    // The RSA cases trust the CA, while the EC and DSA cases with certificates name their own
    // certificate as trusted.
    const std::string rsaTrust = "--trusted-pem ca.pem";
    // Without a DTD xmlsec1 does not know that Id on this element is an identifier, so cases that
    // reference "#x" need this option both to sign and to verify.
    const std::string idAttr = "--id-attr:Id urn:d:a";
    std::vector<PeerCase> out;
    Tmpl t;
    t.refs = reference("", transform(kEnveloped));
    out.push_back({"rsa-enveloped-c14n", envelopedDoc(t), rsa, rsaTrust, "hello"});

    t = Tmpl();
    t.c14n = kExcC14n;
    t.method = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
    t.refs = reference("#x", transform(kExcC14n), "http://www.w3.org/2000/09/xmldsig#sha1");
    out.push_back(
        {"rsa-sha1-exclusive-fragment", envelopedDoc(t), rsa + " " + idAttr, rsaTrust + " " + idAttr, "hello"});

    t = Tmpl();
    t.c14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
    t.method = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512";
    t.refs = reference("", transform(kEnveloped) + transform("http://www.w3.org/2006/12/xml-c14n11#WithComments"),
                       "http://www.w3.org/2001/04/xmlenc#sha512");
    // A same-document reference drops comments, WithComments or not.
    out.push_back({"rsa-sha512-c14n11-comments", envelopedDoc(t), rsa, rsaTrust, "hello"});

    t = Tmpl();
    // The exclusive URI ends in "#", so the suffix can be appended directly.
    t.refs = reference("#x", transform(std::string(kExcC14n) + "WithComments"));
    out.push_back(
        {"rsa-exclusive-comments-fragment", envelopedDoc(t), rsa + " " + idAttr, rsaTrust + " " + idAttr, "hello"});

    t = Tmpl();
    // Inclusive canonicalization of a fragment copies xml: attributes from its ancestors, the
    // nearest winning. The element is therefore digested with xml:lang "fr" from p and xml:space
    // "preserve" from doc.
    t.refs = reference("#x", transform(kC14n));
    out.push_back({"rsa-inclusive-fragment-inherits-xml-attributes",
                   "<doc xmlns=\"urn:d\" xml:lang=\"en\" xml:space=\"preserve\"><p xml:lang=\"fr\"><a Id=\"x\" "
                   "b=\"1\">hello</a></p>" +
                       signature(t) + "</doc>",
                   rsa + " " + idAttr, rsaTrust + " " + idAttr, "hello"});

    t = Tmpl();
    t.method = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256";
    // No transform is listed, so the referenced Object is digested in the default inclusive
    // canonical form. The Signature is the root here and contains the data it signs.
    t.refs = reference("#obj");
    t.object = "<Object Id=\"obj\"><data xmlns=\"urn:x\" k=\"v\">enveloped data</data></Object>";
    out.push_back({"ecdsa-enveloping-object", signature(t), "--privkey-pem ec.key,ec.pem", "--trusted-pem ec.pem",
                   "enveloped data"});

    t = Tmpl();
    t.method = "http://www.w3.org/2009/xmldsig11#dsa-sha256";
    t.refs = reference("", transform(kEnveloped));
    out.push_back(
        {"dsa-sha256-enveloped", envelopedDoc(t), "--privkey-pem dsa.key,dsa.pem", "--trusted-pem dsa.pem", "hello"});

    // Only KeyInfo differs from the case before. The public key travels in the signature, so
    // xmlsec1 needs no key option to verify.
    t.keyInfo = "<KeyInfo><KeyValue/></KeyInfo>";
    out.push_back({"dsa-sha256-key-value", envelopedDoc(t), "--privkey-pem dsa.key,dsa.pem", "", "hello"});

    t = Tmpl();
    t.method = "http://www.w3.org/2000/09/xmldsig#hmac-sha1";
    t.keyInfo = "";
    t.refs = reference("", transform(kEnveloped));
    PeerCase h{"hmac-sha1-enveloped", envelopedDoc(t), "--hmackey hmac.bin", "--hmackey hmac.bin", "hello"};
    h.hmac = true;
    out.push_back(h);

    t = Tmpl();
    // Subtracting the Signature elements leaves the same nodes as the enveloped transform would,
    // because the document has just one signature.
    t.refs = reference("", transform(kFilter2, std::string("<XPath xmlns=\"") + kFilter2 + "\" xmlns:ds=\"" + kDsig +
                                                   "\" Filter=\"subtract\">/descendant::ds:Signature</XPath>"));
    out.push_back({"xpath-filter2-subtract", envelopedDoc(t), rsa, rsaTrust, "hello"});

    t = Tmpl();
    // The expression is evaluated for each node and keeps those with no Signature at or above
    // them. In the next transform "#default" makes exclusive canonicalization treat the default
    // namespace by the inclusive rules.
    t.refs = reference("", transform(kXPath, std::string("<XPath xmlns:ds=\"") + kDsig +
                                                 "\">not(ancestor-or-self::ds:Signature)</XPath>") +
                               transform(kExcC14n,
                                         "<InclusiveNamespaces xmlns=\"http://www.w3.org/2001/10/xml-exc-c14n#\" "
                                         "PrefixList=\"#default\"/>"));
    out.push_back({"xpath-not-signature-exclusive-prefixes", envelopedDoc(t), rsa, rsaTrust, "hello"});
    // Prefixed names, a PrefixList on SignedInfo, Filter 2.0 then
    // canonicalization with comments, a base64 transform, a key value.
    out.push_back(
        {"prefixed-filter2-base64-keyvalue",
         R"(<doc xmlns="urn:d"><a Id="x">aGVsbG8=</a><ds:Signature xmlns:ds="http://www.w3.org/2000/09/xmldsig#" Id="sig"><ds:SignedInfo><ds:CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"><ec:InclusiveNamespaces xmlns:ec="http://www.w3.org/2001/10/xml-exc-c14n#" PrefixList="#default ds"/></ds:CanonicalizationMethod><ds:SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/><ds:Reference URI=""><ds:Transforms><ds:Transform Algorithm="http://www.w3.org/2002/06/xmldsig-filter2"><XPath xmlns="http://www.w3.org/2002/06/xmldsig-filter2" Filter="subtract">/descendant::ds:Signature</XPath></ds:Transform><ds:Transform Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments"/></ds:Transforms><ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><ds:DigestValue/></ds:Reference><ds:Reference URI="#x"><ds:Transforms><ds:Transform Algorithm="http://www.w3.org/2000/09/xmldsig#base64"/></ds:Transforms><ds:DigestMethod Algorithm="http://www.w3.org/2000/09/xmldsig#sha1"/><ds:DigestValue/></ds:Reference></ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:KeyValue/><ds:X509Data><ds:X509Certificate/><ds:X509SubjectName/></ds:X509Data></ds:KeyInfo></ds:Signature></doc>)",
         rsa + " " + idAttr, rsaTrust + " " + idAttr, "aGVsbG8="});
    return out;
}

class XmlDsigPeers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pki().ok); }
};

// The key file is read as raw bytes, and hexadecimal carries them through a text argument
// unchanged.
void prepareHmac(ClsXmlDSig& d) {
    XString key, enc;
    key.appendUtf8(toHex(pki().dir.read("hmac.bin")).c_str());
    enc.appendUtf8("hex");
    d.SetHmacKey(key, enc);
}

}  // namespace

TEST_F(XmlDsigPeers, XmlsecSignaturesVerifyAndEditsFailAlike) {
    for (const PeerCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::string signedDoc = xmlsecSign(c.doc, c.signKeys);
        ASSERT_FALSE(signedDoc.empty());
        auto prepare = [&](ClsXmlDSig& d) {
            if (c.hmac) prepareHmac(d);
        };
        // The peer must accept the document first, otherwise a refusal of the edited copies would
        // prove nothing.
        ASSERT_TRUE(xmlsecVerify(signedDoc, c.verifyKeys));
        Verdict v = verify(signedDoc, prepare);
        EXPECT_TRUE(v.ok) << v.log;
        EXPECT_EQ(0, v.refFailReason);

        // The signed data changed: both refuse, ours for the digest.
        const size_t at = signedDoc.find(c.edit);
        ASSERT_NE(std::string::npos, at);
        std::string edited = signedDoc;
        // Flipping this bit changes the case of a letter, so "hello" becomes "hEllo" and the XML
        // stays well formed.
        edited[at + 1] ^= 0x20;
        EXPECT_FALSE(xmlsecVerify(edited, c.verifyKeys));
        v = verify(edited, prepare);
        EXPECT_FALSE(v.ok);
        EXPECT_EQ(1, v.refFailReason) << v.log;

        // The SignatureValue changed: both refuse, ours in SignedInfo.
        const size_t sv = signedDoc.find("SignatureValue>") + 15;
        edited = signedDoc;
        // Choosing between two letters guarantees a change whatever was there, and the value keeps
        // its length and its base64 alphabet.
        edited[sv + 2] = edited[sv + 2] == 'A' ? 'B' : 'A';
        EXPECT_FALSE(xmlsecVerify(edited, c.verifyKeys));
        v = verify(edited, prepare);
        EXPECT_FALSE(v.ok) << v.log;
        // No reference covers SignatureValue, so the digests still match and the reason stays 0
        // although verification fails.
        EXPECT_EQ(0, v.refFailReason);
    }
}

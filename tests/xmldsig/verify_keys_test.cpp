// SignedInfo checks and the keys KeyInfo names: PSS signatures made by
// python3-cryptography over lxml's canonical SignedInfo, certificates found
// in the pool by issuer and serial, subject name or key identifier, and the
// selection of one of several signatures.
#include <gtest/gtest.h>

#include <algorithm>

#include "DsigPeer.h"
#include "util/ClsStringArray.h"
#include "x509/ClsXmlCertVault.h"

using namespace dsigtest;

namespace {

// The single reference has an empty URI and the enveloped transform, so the digest covers the
// whole document except the Signature element itself. That lets the tests below swap
// SignatureValue or KeyInfo without disturbing the digest. An empty result means signing failed,
// and callers assert against it before going on.
std::string envelopedSigned(const std::string& content, const std::string& keys = "--privkey-pem rsa.key,rsa.pem") {
    Tmpl t;
    t.refs = reference("", transform(kEnveloped));
    return xmlsecSign("<doc xmlns=\"urn:d\"><a Id=\"x\">" + content + "</a>" + signature(t) + "</doc>", keys);
}

// A fatal failure in SetUp keeps the test body from running, so no test works with missing keys or
// certificates.
class XmlDsigKeys : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pki().ok); }
};

}  // namespace

TEST_F(XmlDsigKeys, PssByMethodNameAndV15Otherwise) {
    const std::string signedDoc = envelopedSigned("hello");
    ASSERT_FALSE(signedDoc.empty());
    const std::string mgf1 = "http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1";
    const std::string v15 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
    // The last argument picks the padding of the new value, true for PSS and false for v1.5,
    // independently of the method name written into SignedInfo. That makes the two mismatched
    // pairs below possible.
    const std::string pss = pythonResign(signedDoc, mgf1, true);
    // If the method name had not been replaced, the checks below would not be testing the PSS name
    // at all.
    ASSERT_NE(std::string::npos, pss.find("MGF1"));
    Verdict v = verify(pss);
    EXPECT_TRUE(v.ok) << v.log;
    // A v1.5 value under the PSS name, and a PSS value under the v1.5 name.
    EXPECT_FALSE(verify(pythonResign(signedDoc, mgf1, false)).ok);
    EXPECT_FALSE(verify(pythonResign(signedDoc, v15, true)).ok);
    // This matched pair is the control: it shows that the refusals above come from the padding and
    // not from the way the document is signed again.
    EXPECT_TRUE(verify(pythonResign(signedDoc, v15, false)).ok);
}

// Each edit also changes SignedInfo, so the signature could not verify in any case. The specific
// message and the missing key line in the log are what prove that the method was refused early.
TEST_F(XmlDsigKeys, UnknownMethodsFailBeforeAnyKey) {
    const std::string signedDoc = envelopedSigned("hello");
    ASSERT_FALSE(signedDoc.empty());
    struct {
        const char* from;
        const char* to;
        const char* message;
    } rows[] = {
        {"xmldsig-more#rsa-sha256", "xmldsig-more#rsa-sha3-256", "Hash algorithm not implemented yet"},
        {"xmldsig-more#rsa-sha256", "xmldsig-more#gost-sha256", "Key type not implemented yet"},
        {"xmlenc#sha256\"", "xmlenc#sha224x\"", "Unsupported DigestMethod."},
        {"REC-xml-c14n-20010315\"", "REC-xml-c14n-20010315-x\"", "Unable to get SignedInfo CanonicalizationMethod."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.to);
        const std::string doc = replaced(signedDoc, r.from, r.to);
        // A row whose text no longer occurs in the signed document would otherwise test the
        // untouched document.
        ASSERT_NE(doc, signedDoc);
        Verdict v = verify(doc);
        EXPECT_FALSE(v.ok);
        EXPECT_NE(std::string::npos, v.log.find(r.message)) << v.log;
        EXPECT_EQ(std::string::npos, v.log.find("Loaded public key")) << v.log;
    }
}

// KeyInfo lies outside SignedInfo, and the enveloped transform keeps it out of the digest. The
// X509Data can therefore be rewritten after signing while the signature stays good, and only the
// key lookup changes.
TEST_F(XmlDsigKeys, PoolCertificatesByIssuerSerialSubjectAndSki) {
    const std::string signedDoc = envelopedSigned("hello");
    ASSERT_FALSE(signedDoc.empty());
    const std::string pem = pki().path("rsa.pem");
    // openssl prints the serial in hexadecimal but X509SerialNumber is decimal, so a line
    // "serial=1F" has to become 31.
    const std::string serial = toolOutput("openssl x509 -in '" + pem +
                                          "' -noout -serial | cut -d= -f2 | python3 -c 'import sys;"
                                          "print(int(sys.stdin.read().strip(), 16), end=\"\")'");
    // The last output line holds the identifier as hexadecimal pairs. Spaces and colons are
    // dropped, the digits become bytes and the bytes become base64, so AB:CD gives q80=.
    const std::string ski = toolOutput("openssl x509 -in '" + pem +
                                       "' -noout -ext subjectKeyIdentifier | tail -1 | tr -d ' :\\n' | xxd -r -p | "
                                       "base64 -w0");
    ASSERT_FALSE(serial.empty());
    ASSERT_FALSE(ski.empty());
    const std::string x509Data = between(signedDoc, "<X509Data>", "</X509Data>");
    // Entries pair by index with values: a form opens the elements and its value closes them, so
    // both arrays must keep the same order.
    const char* forms[] = {"<X509IssuerSerial><X509IssuerName>CN=Dsig CA</X509IssuerName><X509SerialNumber>",
                           "<X509SubjectName>", "<X509SKI>"};
    const std::string values[] = {serial + "</X509SerialNumber></X509IssuerSerial>",
                                  "CN=Dsig Signer, O=Org, C=US</X509SubjectName>", ski + "</X509SKI>"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(forms[i]);
        const std::string doc =
            replaced(signedDoc, x509Data, std::string("<X509Data>") + forms[i] + values[i] + "</X509Data>");
        // Without a pool the names lead to no key, which proves that the later success comes from
        // the vault.
        Verdict v = verify(doc);
        EXPECT_FALSE(v.ok);
        EXPECT_NE(std::string::npos, v.log.find("No public key available")) << v.log;
        v = verify(doc, [&](ClsXmlDSig& d) {
            ClsXmlCertVault* vault = ClsXmlCertVault::createNewCls();
            XString path;
            path.appendUtf8(pem.c_str());
            vault->AddCertFile(path);
            d.UseCertVault(*vault);
            // The test gives up its own reference as soon as the vault is handed over, so the
            // lookup cannot lean on this local handle.
            vault->deleteSelf();
        });
        EXPECT_TRUE(v.ok) << v.log;
    }
}

TEST_F(XmlDsigKeys, SecondCertificateOfX509DataIsTheSigner) {
    const std::string signedDoc = envelopedSigned("hello");
    // This document is signed only to obtain a well-formed certificate element for an unrelated
    // key.
    const std::string other = envelopedSigned("hello", "--privkey-pem other.key,other.pem");
    ASSERT_FALSE(signedDoc.empty());
    const std::string mine = between(signedDoc, "<X509Certificate>", "</X509Certificate>");
    // The unrelated certificate goes first, so a verifier that only tried the first one would fail
    // here.
    const std::string doc = replaced(signedDoc, mine, between(other, "<X509Certificate>", "</X509Certificate>") + mine);
    Verdict v = verify(doc);
    EXPECT_TRUE(v.ok) << v.log;

    ClsXmlDSig* d = ClsXmlDSig::createNewCls();
    XString text;
    text.appendUtf8(doc.c_str());
    ASSERT_TRUE(d->LoadSignature(text));
    ClsStringArray* certs = ClsStringArray::createNewCls();
    EXPECT_TRUE(d->GetCerts(*certs));
    EXPECT_EQ(2, certs->get_Count());
    XString second;
    certs->GetString(1, second);
    // The opening tag has 17 characters and the closing tag 18, so dropping 35 in total leaves
    // just the base64 text. Line breaks go next, because the expected string from GetCerts has
    // none.
    std::string flat = mine.substr(17, mine.size() - 35);
    flat.erase(std::remove(flat.begin(), flat.end(), '\n'), flat.end());
    EXPECT_EQ(flat, second.getUtf8());
    certs->deleteSelf();
    d->deleteSelf();
}

TEST_F(XmlDsigKeys, SelectorChoosesAmongSignatures) {
    // Two signatures with Ids over two elements; each verifies by itself.
    Tmpl t1, t2;
    t1.id = "s1";
    t1.c14n = t2.c14n = kExcC14n;
    t1.refs = reference("#x", transform(kExcC14n));
    t2.id = "s2";
    t2.method = "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256";
    // The order matters to the checks below: in the second signature, index 0 is y and index 1 is
    // x.
    t2.refs = reference("#y", transform(kExcC14n)) + reference("#x", transform(kExcC14n));
    const std::string doc =
        "<doc xmlns=\"urn:d\"><a Id=\"x\">one</a><a Id=\"y\">two</a>" + signature(t1) + signature(t2) + "</doc>";
    // The inner call signs s1 with RSA and the outer call then signs s2 with the EC key. Neither
    // signature covers the other, so the second signing leaves the first valid. The Id options let
    // xmlsec1 resolve both the referenced elements and the node ids.
    const std::string signedDoc = xmlsecSign(
        xmlsecSign(
            doc,
            "--privkey-pem rsa.key,rsa.pem --id-attr:Id urn:d:a --id-attr:Id http://www.w3.org/2000/09/xmldsig#:Signature --node-id s1"),
        "--privkey-pem ec.key,ec.pem --id-attr:Id urn:d:a --id-attr:Id http://www.w3.org/2000/09/xmldsig#:Signature --node-id s2");
    ASSERT_FALSE(signedDoc.empty());
    ClsXmlDSig* d = ClsXmlDSig::createNewCls();
    XString text;
    text.appendUtf8(signedDoc.c_str());
    ASSERT_TRUE(d->LoadSignature(text));
    EXPECT_EQ(2, d->get_NumSignatures());
    EXPECT_EQ(1, d->get_NumReferences());
    EXPECT_TRUE(d->VerifySignature(true));
    // Selectors out of range are clamped, not refused: with two signatures 5 becomes 1, and -3
    // below becomes 0.
    d->put_Selector(5);
    EXPECT_EQ(1, d->get_Selector());
    EXPECT_EQ(2, d->get_NumReferences());
    EXPECT_TRUE(d->VerifySignature(true));
    d->put_Selector(-3);
    EXPECT_EQ(0, d->get_Selector());
    // An edit of y breaks the second signature only.
    XString edited;
    edited.appendUtf8(replaced(signedDoc, ">two<", ">tw0<").c_str());
    ASSERT_TRUE(d->LoadSignature(edited));
    EXPECT_TRUE(d->VerifySignature(true));
    d->put_Selector(1);
    EXPECT_FALSE(d->VerifySignature(true));
    // The fail reason belongs to the latest check, so it is read right after each call: 0 for the
    // untouched x, 1 for the digest mismatch of y, and 3 for index 2, which is past the last
    // reference.
    EXPECT_TRUE(d->VerifyReferenceDigest(1));
    EXPECT_EQ(0, d->get_RefFailReason());
    EXPECT_FALSE(d->VerifyReferenceDigest(0));
    EXPECT_EQ(1, d->get_RefFailReason());
    EXPECT_FALSE(d->VerifyReferenceDigest(2));
    EXPECT_EQ(3, d->get_RefFailReason());
    // Without reference checks only SignedInfo counts.
    EXPECT_TRUE(d->VerifySignature(false));
    d->deleteSelf();
}

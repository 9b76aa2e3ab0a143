// Signatures the generator makes, in every placement, key kind, KeyInfo
// form and canonicalization, are accepted by xmlsec1, python3-xmlsec and
// our verifier, and refused by all three once the signed data changes; the
// SignedInfo signed is the one lxml canonicalizes from the output.
#include <gtest/gtest.h>

#include <functional>

#include "GenSign.h"
#include "util/ClsBinData.h"

using namespace gentest;

namespace {

// The input differs from its canonical form in several ways at once: it has an XML declaration, a
// comment, b before a in a start tag, and an empty element, which canonicalizes to a start and an
// end tag. Digesting the raw text would therefore not pass. The prefix p is declared on doc but
// used only inside a, so listing it in a PrefixList changes the exclusive form of doc.
const char* const kDoc =
    "<?xml version=\"1.0\"?>\n<doc xmlns=\"urn:d\" xmlns:p=\"urn:p\">\n  <a Id=\"x\" b=\"2\" a=\"1\">hello "
    "<!-- note --><p:q/></a>\n  <b>world &amp; more</b>\n</doc>\n";

struct GenCase {
    const char* name;
    std::string doc;
    // Called twice per row, each time on a fresh Gen: once for the signature and once for the
    // SignedInfo text. It must leave nothing behind that changes the second run, and it returns
    // false as soon as a load or a reference fails.
    std::function<bool(Gen&)> setup;
    std::string xmlsecKeys;  // xmlsec1 --verify options
    std::string pyKey;       // python3-xmlsec key file, "hmac", or "" to skip
    // Needs two characters or more, and its first occurrence in the output must be covered by a
    // reference, since the test flips a bit in the second character there. Empty skips the edit
    // stage.
    std::string edit;        // signed text that the edit changes
    bool hmac = false;
    // Must agree with the canonicalization setup chooses for SignedInfo: the C14N and C14N_11 rows
    // pass false, the rest keep the exclusive default. signedInfoPrefixes likewise repeats the
    // PrefixList, as lxml is told both separately.
    bool exclusiveSignedInfo = true;
    std::string signedInfoPrefixes = "";
};

bool rsaX509(Gen& g) { return g.cert("rsa.pem", false) && g.key("rsa.key"); }

std::vector<GenCase> cases() {
    const std::string rsaTrust = "--trusted-pem ca.pem";
    // No DTD declares Id as an ID attribute, so xmlsec1 must be told that Id on element a of urn:d
    // is one before it can resolve "#x". The leading space lets the option follow rsaTrust
    // directly.
    const std::string idAttr = " --id-attr:Id urn:d:a";
    std::vector<GenCase> out;
    out.push_back({"rsa-enveloped-keyvalue-defaults", kDoc,
                   [](Gen& g) {
                       g.set(&ClsXmlDSigGen::put_SigLocation, "doc");
                       return g.key("rsa.key") && g.sameDocRef("");
                   },
                   "", "rsa.pem", "world"});
    out.push_back({"rsa-sha1-x509-inclusive-fragment", kDoc,
                   [](Gen& g) {
                       // The signature goes under b while the only reference is to a, so it lies
                       // outside what it signs. The edit has to hit "hello"; "world" is not
                       // covered here.
                       g.set(&ClsXmlDSigGen::put_SigLocation, "doc|b");
                       g.set(&ClsXmlDSigGen::put_SignedInfoCanonAlg, "C14N");
                       g.set(&ClsXmlDSigGen::put_SignedInfoDigestMethod, "sha1");
                       g.set(&ClsXmlDSigGen::put_KeyInfoType, "X509Data");
                       g.set(&ClsXmlDSigGen::put_X509Type, "Certificate,SubjectName,IssuerSerial,SKI");
                       return rsaX509(g) && g.sameDocRef("x", "sha1", "C14N");
                   },
                   rsaTrust + idAttr, "rsa.pem", "hello", false, false});
    out.push_back({"rsa-sha512-chain-exclusive-prefixes", kDoc,
                   [](Gen& g) {
                       g.set(&ClsXmlDSigGen::put_SigLocation, "doc");
                       g.set(&ClsXmlDSigGen::put_SignedInfoDigestMethod, "sha512");
                       g.set(&ClsXmlDSigGen::put_SignedInfoPrefixList, "p");
                       g.set(&ClsXmlDSigGen::put_KeyInfoType, "X509Data+KeyValue");
                       g.set(&ClsXmlDSigGen::put_X509Type, "CertChain");
                       g.set(&ClsXmlDSigGen::put_Behaviors, "IndentedSignature");
                       // Two references with different digests: the whole document and the
                       // fragment a. Editing "world" in b breaks only the first, so one bad
                       // reference beside a good one must be enough to refuse.
                       return rsaX509(g) && g.sameDocRef("", "sha512", "EXCL_C14N", "p") &&
                              g.sameDocRef("x", "sha384", "EXCL_C14N", "_EMPTY_");
                   },
                   rsaTrust + idAttr, "rsa.pem", "world", false, true, "p"});
    out.push_back({"rsa-sha384-c14n11-comments", kDoc,
                   [](Gen& g) {
                       g.set(&ClsXmlDSigGen::put_SigLocation, "doc");
                       // The row can tell lxml only inclusive or exclusive. That is enough,
                       // because inclusive 1.0 and 1.1 part ways over xml:* attributes, and kDoc
                       // has none.
                       g.set(&ClsXmlDSigGen::put_SignedInfoCanonAlg, "C14N_11_WithComments");
                       g.set(&ClsXmlDSigGen::put_SignedInfoDigestMethod, "sha384");
                       return g.key("rsa.key") && g.sameDocRef("", "sha1", "C14N_11_WithComments");
                   },
                   "", "rsa.pem", "world", false, false});
    // The exclusive comments form in a reference; comments still drop from
    // a "#id" reference.
    out.push_back({"rsa-exclusive-comments-fragment", kDoc,
                   [](Gen& g) {
                       g.set(&ClsXmlDSigGen::put_SigLocation, "doc");
                       return g.key("rsa.key") && g.sameDocRef("x", "sha256", "EXCL_C14N_WithComments");
                   },
                   idAttr, "rsa.pem", "hello"});
    // Inclusive 1.0 of a fragment takes the ancestors' xml:* attributes.
    out.push_back({"rsa-inclusive-fragment-inherits-xml-attributes",
                   "<doc xmlns=\"urn:d\" xml:lang=\"en\" xml:space=\"preserve\"><p xml:lang=\"fr\"><a Id=\"x\" "
                   "b=\"1\">hello</a></p></doc>",
                   [](Gen& g) {
                       g.set(&ClsXmlDSigGen::put_SigLocation, "doc");
                       // The nearest ancestor wins: a is digested with xml:lang "fr" from p, not
                       // "en" from doc, and with xml:space "preserve" from doc. Leaving either out
                       // gives another digest than the verifiers compute.
                       return g.key("rsa.key") && g.sameDocRef("x", "sha256", "C14N");
                   },
                   idAttr, "rsa.pem", "hello"});
    for (const char* curve : {"ec", "secp384r1", "secp521r1"}) {
        // Held as a std::string so that file names can be built with +, and captured by value
        // below: the lambda runs from the returned vector, after this loop variable is gone.
        const std::string c = curve;
        out.push_back({"ecdsa-x509", kDoc,
                       [c](Gen& g) {
                           g.set(&ClsXmlDSigGen::put_SigLocation, "doc");
                           g.set(&ClsXmlDSigGen::put_KeyInfoType, "X509Data");
                           g.set(&ClsXmlDSigGen::put_SignedInfoDigestMethod, c == "ec" ? "sha256" : "sha384");
                           return g.cert(c + ".pem") && g.key(c == "ec" ? "ec.p8" : c + ".p8") && g.sameDocRef("");
                       },
                       "--trusted-pem " + c + ".pem", c + ".pem", "world"});
    }
    out.push_back({"ecdsa-enveloping-keyvalue", "",
                   [](Gen& g) {
                       ClsStringBuilder* sb = ClsStringBuilder::createNewCls();
                       sb->m_str.appendUtf8("<data xmlns=\"urn:x\" k=\"v\">enveloped data</data>");
                       Xs id("obj"), dm("sha256"), cm("EXCL_C14N"), type("");
                       // The result is kept so that sb is released on success and failure alike.
                       // Signing happens after this lambda returns, so the generator cannot rely
                       // on sb by then.
                       const bool ok = g.g->AddEnvelopedRef(id, *sb, dm, cm, type);
                       sb->deleteSelf();
                       return ok && g.key("ec.p8");
                   },
                   // xmlsec1 1.2 reads no ECKeyValue: the key is given.
                   "--pubkey-pem ecpub.pem", "ec.pem", "enveloped data"});
    out.push_back({"dsa-sha256-x509", kDoc,
                   [](Gen& g) {
                       g.set(&ClsXmlDSigGen::put_SigLocation, "doc");
                       g.set(&ClsXmlDSigGen::put_SignedInfoCanonAlg, "C14N");
                       g.set(&ClsXmlDSigGen::put_KeyInfoType, "X509Data");
                       return g.cert("dsa.pem") && g.key("dsa.key") && g.sameDocRef("", "sha256", "C14N");
                   },
                   "--trusted-pem dsa.pem", "dsa.pem", "world", false, false});
    out.push_back({"dsa-sha1-keyvalue", kDoc,
                   [](Gen& g) {
                       g.set(&ClsXmlDSigGen::put_SigLocation, "doc");
                       g.set(&ClsXmlDSigGen::put_SignedInfoDigestMethod, "sha1");
                       return g.key("dsa.key") && g.sameDocRef("");
                   },
                   "", "dsa.pem", "world"});
    out.push_back({"hmac-sha256", kDoc,
                   [](Gen& g) {
                       g.set(&ClsXmlDSigGen::put_SigLocation, "doc|a");
                       g.g->put_SigLocationMod(1);
                       return g.hmac() && g.sameDocRef("");
                   },
                   "--hmackey hmac.bin", "hmac", "world", true});
    out.push_back({"rsa-detached-external-file", "",
                   [](Gen& g) {
                       // The URI is the bare file name while the generator gets the full path, so
                       // a verifier has to resolve the name; ours does it through ExternalRefDirs.
                       // There is no document text to alter, so edit stays empty, and a changed
                       // file is tested separately below.
                       Xs uri("data.bin"), path(pki().path("data.bin")), dm("sha256"), type("");
                       return g.key("rsa.key") && g.g->AddExternalFileRef(uri, path, dm, type);
                   },
                   "", "", ""});
    return out;
}

class XmlDsigGenPeers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pki().ok); }
};

void prepareHmac(ClsXmlDSig& d) {
    XString key, enc;
    // SetHmacKey takes the key as text with an encoding name. The raw bytes of hmac.bin need not
    // be valid text, so they go over as hex.
    key.appendUtf8(toHex(pki().dir.read("hmac.bin")).c_str());
    enc.appendUtf8("hex");
    d.SetHmacKey(key, enc);
}

}  // namespace

TEST_F(XmlDsigGenPeers, SignaturesVerifyWithThreeVerifiersAndEditsFail) {
    for (const GenCase& c : cases()) {
        SCOPED_TRACE(c.name);
        Gen g;
        ASSERT_TRUE(c.setup(g));
        const Signed s = g.sign(c.doc);
        ASSERT_TRUE(s.ok) << s.log;
        // Outside the Signature, the document is unchanged.
        if (!c.doc.empty()) {
            const size_t b = s.doc.find("<ds:Signature");
            // 15 is the length of the closing tag, so e points just past it. The search for the
            // opening tag leaves out its ">" because attributes follow; it cannot stop at
            // SignatureValue, which comes later inside the element.
            const size_t e = s.doc.find("</ds:Signature>") + 15;
            ASSERT_NE(std::string::npos, b);
            EXPECT_EQ(c.doc, s.doc.substr(0, b) + s.doc.substr(e));
        }
        EXPECT_TRUE(xmlsecVerify(s.doc, c.xmlsecKeys)) << s.doc;
        if (!c.pyKey.empty()) {
            EXPECT_TRUE(pyXmlsecVerify(s.doc, c.pyKey)) << s.doc;
        }
        auto prepare = [&](ClsXmlDSig& d) {
            if (c.hmac) prepareHmac(d);
            Xs dirs(pki().dir.path());
            d.put_ExternalRefDirs(dirs);
        };
        Verdict v = verify(s.doc, prepare);
        EXPECT_TRUE(v.ok) << v.log << s.doc;

        // What was signed is SignedInfo as lxml canonicalizes it.
        Gen again;
        // A second generator with the same setup yields the SignedInfo bytes for comparison. This
        // works for the DSA and ECDSA rows too, whose signature values may differ from run to run,
        // since SignedInfo holds digests but not the SignatureValue.
        ASSERT_TRUE(c.setup(again));
        const std::string si = again.signedInfo(c.doc);
        EXPECT_EQ(lxmlSignedInfo(s.doc, c.exclusiveSignedInfo, c.signedInfoPrefixes), si);

        if (c.edit.empty()) continue;
        const size_t at = s.doc.find(c.edit);
        ASSERT_NE(std::string::npos, at);
        std::string edited = s.doc;
        // Flips the case of an ASCII letter: "world" becomes "wOrld". The text keeps its length
        // and stays well-formed XML, so the refusal comes from the digest and not from a parse
        // error.
        edited[at + 1] ^= 0x20;
        EXPECT_FALSE(xmlsecVerify(edited, c.xmlsecKeys));
        v = verify(edited, prepare);
        EXPECT_FALSE(v.ok);
        EXPECT_EQ(1, v.refFailReason) << v.log;
    }
}

TEST_F(XmlDsigGenPeers, DetachedSignatureOfChangedFileFails) {
    Gen g;
    Xs uri("data2.bin"), path(pki().path("data2.bin")), dm("sha256"), type("");
    // The directory is shared by the tests, so this one changes a file of its own and leaves
    // data.bin as the external-file row needs it.
    pki().dir.write("data2.bin", "first");
    ASSERT_TRUE(g.key("rsa.key") && g.g->AddExternalFileRef(uri, path, dm, type));
    const Signed s = g.sign("");
    ASSERT_TRUE(s.ok) << s.log;
    EXPECT_EQ(0u, s.doc.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ds:Signature"));
    EXPECT_TRUE(xmlsecVerify(s.doc, ""));
    pki().dir.write("data2.bin", "second");
    EXPECT_FALSE(xmlsecVerify(s.doc, ""));
}

TEST_F(XmlDsigGenPeers, PssVerifiesOverLxmlCanonicalSignedInfo) {
    // xmlsec1 here has no PSS: python3-cryptography checks the value over
    // lxml's canonical SignedInfo, and our verifier checks the whole.
    for (const char* digest : {"sha256", "sha1"}) {
        SCOPED_TRACE(digest);
        Gen g;
        g.set(&ClsXmlDSigGen::put_SigLocation, "doc");
        g.set(&ClsXmlDSigGen::put_SigningAlg, "RSASSA-PSS");
        g.set(&ClsXmlDSigGen::put_SignedInfoDigestMethod, digest);
        ASSERT_TRUE(g.key("rsa.key") && g.sameDocRef(""));
        const Signed s = g.sign(kDoc);
        ASSERT_TRUE(s.ok) << s.log;
        EXPECT_NE(std::string::npos, s.doc.find(std::string("xmldsig-more#") + digest + "-rsa-MGF1"));
        EXPECT_TRUE(verify(s.doc).ok);
        pki().dir.write("pss.xml", s.doc);
        // pub.verify raises an exception on a mismatch, so "ok" is printed only after success. The
        // script fixes the salt length to the digest size, 32 bytes for SHA-256 and 20 for SHA-1;
        // a signature with another salt length fails here. exclusive=True matches the default
        // SignedInfo canonicalization, which this test leaves in place.
        const std::string code = std::string(
                                     "from lxml import etree\nimport base64\n"
                                     "from cryptography.hazmat.primitives import hashes, serialization\n"
                                     "from cryptography.hazmat.primitives.asymmetric import padding\n"
                                     "from cryptography import x509\n"
                                     "ns = {'ds': 'http://www.w3.org/2000/09/xmldsig#'}\n") +
                                 "t = etree.parse('" + pki().path("pss.xml") +
                                 "')\n"
                                 "si = etree.tostring(t.find('.//ds:SignedInfo', ns), method='c14n', exclusive=True)\n"
                                 "sv = base64.b64decode(t.find('.//ds:SignatureValue', ns).text)\n"
                                 "pub = x509.load_pem_x509_certificate(open('" +
                                 pki().path("rsa.pem") +
                                 "', 'rb').read()).public_key()\n"
                                 "h = hashes." +
                                 (std::string(digest) == "sha1" ? "SHA1" : "SHA256") +
                                 "()\n"
                                 "pub.verify(sv, si, padding.PSS(mgf=padding.MGF1(h), salt_length=h.digest_size), h)\n"
                                 "print('ok', end='')\n";
        EXPECT_EQ("ok", runPython(code));
    }
}

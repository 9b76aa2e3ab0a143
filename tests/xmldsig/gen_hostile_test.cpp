// Input that must not end in a signature over something else: names and
// Ids that would inject markup, documents that do not parse, references
// whose target is missing or twice present, keys that do not fit, methods
// without a standard identifier.
#include <gtest/gtest.h>

#include <functional>

#include "GenSign.h"

using namespace gentest;

namespace {

// Checks that special characters in names and Ids are escaped, and that signing refuses input it
// cannot sign faithfully. Most cases go through hmacSign, which prepares a generator with a
// location and an HMAC key, lets the case change it and then signs. Refusals are recognized by a
// false result and a specific log message, and the table of failures also requires empty output.
// The key tests build their own generators, because they need a missing key or other keys.
const char* const kDoc = "<r><a Id=\"x\">t</a></r>";

// Setup runs after the location and key are in place, so each case describes only its departure
// from a signing that would otherwise work.
Signed hmacSign(const std::string& doc, const std::function<void(Gen&)>& setup) {
    Gen g;
    g.set(&ClsXmlDSigGen::put_SigLocation, "r");
    EXPECT_TRUE(g.hmac());
    setup(g);
    return g.sign(doc);
}

// lxml's reading of the Signature: its attributes, KeyName text and the
// number of KeyInfo children, one per line.
std::string lxmlView(const std::string& doc) {
    // The file is overwritten on each call in the shared key directory, so the script has to
    // finish before the next view is written.
    pki().dir.write("view.xml", doc);
    return runPython(
        "from lxml import etree\nns = '{http://www.w3.org/2000/09/xmldsig#}'\n"
        "t = etree.parse('" +
        pki().path("view.xml") +
        "')\ns = t.find('.//' + ns + 'Signature')\n"
        "print(sorted(s.attrib.items()))\n"
        "ki = s.find(ns + 'KeyInfo')\n"
        "print(len(ki) if ki is not None else -1)\n"
        "print(ki.find(ns + 'KeyName').text if ki is not None else '')\n");
}

}  // namespace

TEST(XmlDsigGenHostile, NamesAndIdsAreEscaped) {
    ASSERT_TRUE(pki().ok);
    const Signed s = hmacSign(kDoc, [](Gen& g) {
        g.set(&ClsXmlDSigGen::put_KeyInfoType, "KeyName");
        g.set(&ClsXmlDSigGen::put_KeyInfoKeyName, "</ds:KeyName><x>&");
        // The value holds a double quote followed by text shaped like another attribute, which an
        // unescaped write would turn into a second attribute.
        g.set(&ClsXmlDSigGen::put_SigId, "a\" evil=\"1");
        g.sameDocRef("x");
    });
    ASSERT_TRUE(s.ok) << s.log;
    EXPECT_NE(std::string::npos, s.doc.find("<ds:KeyName>&lt;/ds:KeyName&gt;&lt;x&gt;&amp;</ds:KeyName>"));
    // A separate parser confirms the escaping: one attribute whose value still contains the
    // quotes, one child in KeyInfo, and a KeyName with the original characters. The extra line
    // break at the end comes from Python's print.
    EXPECT_EQ("[('Id', 'a\" evil=\"1')]\n1\n</ds:KeyName><x>&\n", lxmlView(s.doc));
    EXPECT_TRUE(xmlsecVerify(s.doc, "--hmackey hmac.bin", "--id-attr:Id a"));
}

TEST(XmlDsigGenHostile, FailuresAreLoggedAndSignNothing) {
    ASSERT_TRUE(pki().ok);
    // Message is searched for as part of the log, so other log lines around it do not matter.
    struct Row {
        const char* name;
        std::string doc;
        std::function<void(Gen&)> setup;
        const char* message;
    } rows[] = {
        {"unparsable", "<r><a Id=\"x\">t</r>", [](Gen& g) { g.sameDocRef("x"); }, "The XML document does not parse."},
        // A message rewritten to add its signature's home is still XML
        // first: the tree reader would take the stray "<".
        {"rewritten-unparsable", "<r><a Id=\"x\">urn:cma:stp:xsd:stp</a><<b></r>", [](Gen& g) { g.sameDocRef("x"); },
         "The XML document does not parse."},
        {"missing-target", kDoc, [](Gen& g) { g.sameDocRef("nope"); }, "Did not find same-document Reference Id"},
        {"target-twice", "<r><a Id=\"x\">1</a><b Id=\"x\">2</b></r>", [](Gen& g) { g.sameDocRef("x"); },
         "Failed to compute internal reference digests (v2)"},
        {"object-missing", kDoc,
         [](Gen& g) {
             // The arguments are the Id, digest method and canonicalization method. No Object with
             // this Id was added, so the lookup fails even though the document itself is fine.
             Xs id("nothere"), dm("sha256"), cm("EXCL_C14N"), none("");
             g.g->AddObjectRef(id, dm, cm, none, none);
         },
         "Did not find Object or KeyInfo Reference Id"},
        {"digest-none", kDoc,
         [](Gen& g) {
             g.set(&ClsXmlDSigGen::put_SignedInfoDigestMethod, "none");
             g.sameDocRef("x");
         },
         "Unsupported digest method"},
        {"reference-sha3", kDoc, [](Gen& g) { g.sameDocRef("x", "sha3-256"); }, "Unsupported digest method"},
        {"unknown-keyinfo", kDoc,
         [](Gen& g) {
             // The name is not among the accepted types, and the generator reports it instead of
             // signing without a KeyInfo.
             g.set(&ClsXmlDSigGen::put_KeyInfoType, "Certificate");
             g.sameDocRef("x");
         },
         "Unrecognized KeyInfoType"},
        {"keyname-unset", kDoc,
         [](Gen& g) {
             // The type is selected but the name is never supplied, so there is nothing to put in
             // the KeyName element.
             g.set(&ClsXmlDSigGen::put_KeyInfoType, "KeyName");
             g.sameDocRef("x");
         },
         "The KeyInfoKeyName property needs to be set"},
        {"object-unparsable", kDoc,
         [](Gen& g) {
             // The reference to x is valid here; the crossed tags in the Object's content only
             // surface when the assembled document is parsed, which is why the message speaks of
             // the signed document.
             Xs id("o"), content("<open><b></open>"), none("");
             g.g->AddObject(id, content, none, none);
             g.sameDocRef("x");
         },
         "The signed document does not parse."},
        {"custom-keyinfo-unparsable", kDoc,
         [](Gen& g) {
             g.set(&ClsXmlDSigGen::put_KeyInfoType, "Custom");
             // This content closes KeyInfo early and leaves x open, so the tags around it no
             // longer balance.
             g.set(&ClsXmlDSigGen::put_CustomKeyInfoXml, "<ds:KeyName>a</ds:KeyName></ds:KeyInfo><x>");
             g.sameDocRef("x");
         },
         "The signed document does not parse."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Signed s = hmacSign(r.doc, r.setup);
        EXPECT_FALSE(s.ok);
        // A failed signing returns an empty document, so a caller cannot mistake partial output
        // for a signed one.
        EXPECT_EQ("", s.doc);
        EXPECT_NE(std::string::npos, s.log.find(r.message)) << s.log;
    }
}

TEST(XmlDsigGenHostile, KeysThatDoNotFit) {
    ASSERT_TRUE(pki().ok);
    {
        Gen g;
        g.set(&ClsXmlDSigGen::put_SigLocation, "r");
        ASSERT_TRUE(g.sameDocRef("x"));
        Signed s = g.sign(kDoc);
        EXPECT_FALSE(s.ok);
        EXPECT_NE(std::string::npos, s.log.find("No private key was provided by the application.")) << s.log;
        // The same generator is used again with KeyInfoType "None", and the message changes to one
        // that lists every kind of key that could have been given.
        g.set(&ClsXmlDSigGen::put_KeyInfoType, "None");
        s = g.sign(kDoc);
        EXPECT_FALSE(s.ok);
        EXPECT_NE(std::string::npos,
                  s.log.find("No signature was created because no certificate, private key, or HMAC key"));
    }
    {
        // The certificate of one key, the private key of another.
        Gen g;
        g.set(&ClsXmlDSigGen::put_SigLocation, "r");
        g.set(&ClsXmlDSigGen::put_KeyInfoType, "X509Data");
        // Each call has to succeed before the next one runs; the mismatch is reported only when
        // signing, not when the keys are loaded.
        ASSERT_TRUE(g.cert("rsa.pem") && g.key("other.key") && g.sameDocRef("x"));
        Signed s = g.sign(kDoc);
        EXPECT_FALSE(s.ok);
        EXPECT_NE(std::string::npos,
                  s.log.find("Trying to sign with a private key that does not match the certificate."));
        // This behaviour turns the comparison off, and signing then succeeds with the mismatched
        // pair.
        g.set(&ClsXmlDSigGen::put_Behaviors, "NoVerifySameCert");
        s = g.sign(kDoc);
        EXPECT_TRUE(s.ok) << s.log;
        // The certificate in X509Data holds a different public key from the one that matches the
        // signing key, so xmlsec1 must reject the result.
        EXPECT_FALSE(xmlsecVerify(s.doc, "--trusted-pem ca.pem", "--id-attr:Id a"));
    }
    {
        // DSA with SHA-512 has no identifier of its own.
        Gen g;
        g.set(&ClsXmlDSigGen::put_SigLocation, "r");
        g.set(&ClsXmlDSigGen::put_SignedInfoDigestMethod, "sha512");
        ASSERT_TRUE(g.key("dsa.key") && g.sameDocRef("x"));
        const Signed s = g.sign(kDoc);
        EXPECT_FALSE(s.ok);
        EXPECT_NE(std::string::npos, s.log.find("No signature method has a standard identifier")) << s.log;
    }
    {
        // A certificate without its key cannot be the signing certificate.
        Gen g;
        // The same file loads in the mismatch case above, where the second argument is left out
        // and the private key is given separately.
        EXPECT_FALSE(g.cert("rsa.pem", true));
    }
}

// Documents of the Polish health, e-health, finance, tax and central
// register services signed by the generator: the names, serial numbers and
// element order their verifiers expect, checked by xmlsec1 where the
// signature follows the standard, and by our verifier where it reproduces
// those services' attribute-sorting bug (which xmlsec1 then refuses).
#include <gtest/gtest.h>

#include <functional>

#include "GenSign.h"
#include "xmldsig/XmlDSigBase.h"

using namespace gentest;

namespace {

const std::string kTrust = "--trusted-pem ca.pem";
// rsa.pem's subject, in the order of the certificate and reversed.
const std::string kForward = "CN=Dsig Signer, O=Org, C=US";
const std::string kReversed = "C=US, O=Org, CN=Dsig Signer";

std::string host(const char* name, const std::string& path = "/xsd") { return "http://" + std::string(name) + path; }

// A document of namespace ns; with sortSensitive, an element whose
// attributes sort differently by qualified name than by namespace URI.
std::string document(const std::string& ns, bool sortSensitive) {
    // In the sort-sensitive form z:x is in namespace urn:a and b:y in urn:z. Canonical XML orders
    // by URI and puts z:x first; sorting by qualified name puts b:y first, which gives another
    // digest. Both forms keep the text t, which the profile test edits.
    return "<doc xmlns=\"" + ns + "\">" +
           (sortSensitive ? "<e xmlns:z=\"urn:a\" xmlns:b=\"urn:z\" z:x=\"1\" b:y=\"2\">t</e>" : "<e>t</e>") + "</doc>";
}

// The text of the first element of that qualified name.
std::string elementText(const std::string& doc, const std::string& qname) {
    // Only a start tag without attributes matches. A missing element yields an empty string, just
    // as an empty element does, so callers should compare with a value that is not empty.
    const std::string open = "<" + qname + ">";
    const size_t b = doc.find(open);
    const size_t e = doc.find("</" + qname + ">", b);
    return b == std::string::npos || e == std::string::npos ? "" : doc.substr(b + open.size(), e - b - open.size());
}

// rsa.pem's serial number as openssl prints it (upper-case hex) and in
// decimal.
struct Serial {
    Serial() {
        // openssl prints "serial=" and the hex digits; cut keeps what follows the "=" and tr drops
        // the newline. hex has to be set first, as decimal is computed from it, in Python because
        // a serial number can be longer than 64 bits.
        hex =
            runTool("openssl x509 -in '" + pki().path("rsa.pem") + "' -noout -serial | cut -d= -f2 | tr -d '\\n'").out;
        decimal = runPython("print(int('" + hex + "', 16), end='')");
    }
    std::string hex, decimal;
};

const Serial& serial() {
    // Created on the first call, from inside a test, when SetUp has already checked that pki() is
    // ready. Later calls reuse it without starting openssl and Python again.
    static Serial s;
    return s;
}

struct Case {
    const char* name;
    std::string ns;  // the document's namespace
    std::string behaviors;
    std::function<bool(Gen&)> extra;  // more references or Objects
    std::string log;                  // the profile's informational line
    bool sortingBug;                  // signed as the service's signers sort
    std::string subject;              // X509SubjectName
    bool issuerSerialFirst;
    bool decimalSerial;
    bool signedInfoNs;  // SignedInfo declares the prefix
};

std::string lastLog(Gen& g) {
    XString log;
    g.g->get_LastErrorText(log);
    return log.getUtf8();
}

const char* const kRegisterLog = "Polish central register Object: the signed XML is compact.";

bool registerObject(Gen& g) {
    // The content brings its own XML declaration and line breaks between elements, both of which
    // must be gone from the signed Object. Its namespace, not a setting, is what makes the
    // generator treat it as a register Object.
    Xs id("form"),
        content(
            "<?xml version=\"1.0\"?>\n<wnio:Dokument xmlns:wnio=\"http://crd.gov.pl/wzor/2026/01/01/1/\">"
            "\n  <wnio:Tresc a=\"1\">wniosek</wnio:Tresc>\n</wnio:Dokument>\n"),
        none(""), sha("sha256"), c14n("C14N");
    if (!g.g->AddObject(id, content, none, none)) return false;
    EXPECT_NE(std::string::npos, lastLog(g).find(kRegisterLog));
    return g.g->AddObjectRef(id, sha, c14n, none, none);
}

std::vector<Case> cases() {
    using B = _clsXmlDSigBase;
    const auto nothing = [](Gen&) { return true; };
    // The rows contrast small changes. On the health-information host the plain path gives the hex
    // serial as asked and the name as kForward, while the r2 path gives decimal and kReversed. The
    // finance ministry and the tax administration both ask for IssuerSerialHex, but only the
    // second gets it. With neither a profile nor a register Object, names come reversed unless
    // DnReverseOrder is set.
    return {
        {"health-information centre", host(B::kHealthInfoMarkerHost), "IssuerSerialHex", nothing,
         "Polish health-information centre document.", true, kForward, false, false, false},
        {"health-information centre, revision 2", host(B::kHealthInfoMarkerHost, "/xsd/extPL/r2/ext"), "", nothing,
         "Polish health-information centre document.", true, kReversed, false, true, false},
        {"finance ministry", host(B::kFinanceMinistryHost, "/wzor"), "IssuerSerialHex", nothing,
         "Polish finance ministry or central register document.", true, kReversed, false, true, false},
        {"central register document", host(B::kCentralRegisterHost, "/wzor/2026/01/01/1/"), "IssuerSerialHexLower",
         nothing, "Polish finance ministry or central register document.", true, kReversed, false, true, false},
        {"tax administration", host(B::kTaxPortalHost, "/deklaracje"), "IssuerSerialHex", nothing,
         "Will duplicate the XML canonicalization attribute sorting bug...", true, kReversed, false, false, false},
        {"e-health platform", host(B::kEHealthPlatformHost, "/p1"), "", nothing, "Polish e-health platform document.",
         false, kForward, true, true, false},
        {"no profile, names by certificate order", "urn:plain", "DnReverseOrder", nothing, "", false, kForward, false,
         true, false},
        {"central register Object", "urn:plain", "IndentedSignature", registerObject, "", false, kForward, false, true,
         true},
        {"no profile", "urn:plain", "IssuerSerialHex", nothing, "", false, kReversed, false, false, false},
    };
}

class XmlDsigGenPolish : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs without its keys and
    // certificates.
    void SetUp() override { ASSERT_TRUE(pki().ok); }
};

}  // namespace

TEST_F(XmlDsigGenPolish, ProfilesWriteWhatTheirVerifiersRead) {
    // elementText returns an empty string for a missing element, so an empty expected serial
    // number would let a signature without one pass.
    ASSERT_FALSE(serial().hex.empty());
    for (const Case& c : cases()) {
        for (const bool sortSensitive : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (sortSensitive ? ", sort-sensitive" : ""));
            Gen g;
            g.set(&ClsXmlDSigGen::put_SigLocation, "doc");
            g.set(&ClsXmlDSigGen::put_Behaviors, c.behaviors);
            g.set(&ClsXmlDSigGen::put_KeyInfoType, "X509Data");
            g.set(&ClsXmlDSigGen::put_X509Type, "Certificate,SubjectName,IssuerSerial");
            ASSERT_TRUE(g.cert("rsa.pem") && g.key("rsa.key") && g.sameDocRef("") && c.extra(g));
            const Signed s = g.sign(document(c.ns, sortSensitive));
            ASSERT_TRUE(s.ok) << s.log;
            if (!c.log.empty()) {
                EXPECT_NE(std::string::npos, s.log.find(c.log)) << s.log;
            }
            EXPECT_EQ(c.subject, elementText(s.doc, "ds:X509SubjectName")) << s.doc;
            // Comparing positions means something only if both elements exist; the subject check
            // above and the serial check below see to that, since neither expected value is empty.
            EXPECT_EQ(c.issuerSerialFirst, s.doc.find("<ds:X509IssuerSerial>") < s.doc.find("<ds:X509SubjectName>"));
            std::string expectedSerial = c.decimalSerial ? serial().decimal : serial().hex;
            if (!c.decimalSerial && c.behaviors.find("Lower") != std::string::npos)
                for (char& ch : expectedSerial) ch = static_cast<char>(tolower(ch));
            EXPECT_EQ(expectedSerial, elementText(s.doc, "ds:X509SerialNumber"));
            EXPECT_EQ(c.signedInfoNs, s.doc.find("<ds:SignedInfo xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">") !=
                                          std::string::npos)
                << s.doc;
            // Where the sort matters, only a verifier that knows the
            // service's bug accepts the signature; elsewhere every verifier.
            const bool standard = !(c.sortingBug && sortSensitive);
            // An equality, so a refusal by xmlsec1 is demanded as strictly as an acceptance: if it
            // accepted the sort-sensitive document of a sortingBug row, the generator would have
            // signed in the standard order, which is not what that service expects.
            EXPECT_EQ(standard, xmlsecVerify(s.doc, kTrust)) << s.doc;
            // Our verifier gets nothing but the document, so it has to recognize the profile from
            // the content. The edit that follows shows that accepting the other sort order does
            // not switch off the digest check.
            const Verdict v = verify(s.doc);
            EXPECT_TRUE(v.ok) << v.log;
            EXPECT_FALSE(verify(replaced(s.doc, ">t<", ">u<")).ok);
        }
    }
}

TEST_F(XmlDsigGenPolish, CentralRegisterObjectsAreCompactForGood) {
    Gen g;
    g.set(&ClsXmlDSigGen::put_SigLocation, "doc");
    g.set(&ClsXmlDSigGen::put_Behaviors, "IndentedSignature");
    ASSERT_TRUE(g.key("rsa.key") && g.sameDocRef(""));
    // Once a register Object is added, every Object is signed compact.
    Xs first("first"), spaced("<a>\n  <b>1</b>\n</a>"), none(""), sha("sha256"), c14n("C14N");
    // Added with its line breaks before the register Object exists; the expected output below has
    // it compact, so the compaction also reaches Objects already held.
    ASSERT_TRUE(g.g->AddObject(first, spaced, none, none));
    ASSERT_TRUE(registerObject(g));
    // Those added later are compacted at once; text that is no XML is
    // kept.
    Xs later("later"), text("plain words");
    ASSERT_TRUE(g.g->AddObject(later, spaced, none, none));
    EXPECT_NE(std::string::npos, lastLog(g).find(kRegisterLog));
    Xs words("words");
    ASSERT_TRUE(g.g->AddObject(words, text, none, none));
    EXPECT_NE(std::string::npos, lastLog(g).find("kept as given"));
    ASSERT_TRUE(g.g->AddObjectRef(later, sha, c14n, none, none));
    XString behaviors;
    g.g->get_Behaviors(behaviors);
    // registerObject has turned the mode on as a behavior, listed after the one set by the caller.
    // It therefore stays in force for later calls, and it wins over IndentedSignature when the
    // document is signed.
    EXPECT_STREQ("IndentedSignature,CompactSignedXml", behaviors.getUtf8());

    const Signed s = g.sign("<doc>\n  <e>t</e>\n</doc>");
    ASSERT_TRUE(s.ok) << s.log;
    const std::string ds = std::string(" xmlns:ds=\"") + kDsig + "\"";
    EXPECT_EQ(0u, s.doc.find("<doc><e>t</e><ds:Signature")) << s.doc;
    EXPECT_EQ(std::string::npos, s.doc.find("\n  <ds:")) << s.doc;
    EXPECT_NE(std::string::npos, s.doc.find("<ds:SignedInfo" + ds + ">")) << s.doc;
    EXPECT_NE(std::string::npos, s.doc.find("<ds:Object Id=\"first\"><a><b>1</b></a></ds:Object>")) << s.doc;
    // Of the four Objects only the register's declares xmlns:ds itself, as SignedInfo does; first,
    // later and words inherit it from the Signature.
    EXPECT_NE(std::string::npos, s.doc.find("<ds:Object" + ds +
                                            " Id=\"form\"><wnio:Dokument xmlns:wnio=\"http://crd.gov.pl/wzor/2026/01/"
                                            "01/1/\"><wnio:Tresc a=\"1\">wniosek</wnio:Tresc></wnio:Dokument>"
                                            "</ds:Object>"))
        << s.doc;
    EXPECT_NE(std::string::npos, s.doc.find("<ds:Object Id=\"later\"><a><b>1</b></a></ds:Object>")) << s.doc;
    EXPECT_NE(std::string::npos, s.doc.find("<ds:Object Id=\"words\">plain words</ds:Object>")) << s.doc;
    EXPECT_TRUE(xmlsecVerify(s.doc, "")) << s.doc;
    EXPECT_TRUE(verify(s.doc).ok);
    EXPECT_FALSE(xmlsecVerify(replaced(s.doc, "wniosek", "wnioski"), ""));
}

TEST_F(XmlDsigGenPolish, NameStylesFollowTheProfileAndTheReferences) {
    // The expected hex form of the attribute value is its DER encoding: tag 0x0c for a UTF8String,
    // length 0x10, then the 16 characters of "VATPL-5250001090". The centre's name style shows it
    // after a "#", the other styles give plain text.
    const std::string orgIdDer = runPython("print((b'\\x0c\\x10' + b'VATPL-5250001090').hex(), end='')");
    using B = _clsXmlDSigBase;
    const std::string centre = document(host(B::kHealthInfoMarkerHost), false);
    const std::string eHealth = document(host(B::kEHealthPlatformHost, "/p1"), false);
    const std::string plain = document("urn:plain", false);
    const std::string style0Reversed = "C=PL, OrganizationID=VATPL-5250001090, CN=PL Signer";
    const std::string style22Reversed = "C=PL,OID.2.5.4.97=VATPL-5250001090,CN=PL Signer";
    struct Row {
        const char* name;
        std::string behaviors;
        bool eHealthReference;
        // Documents signed in turn by one generator, with the subject name
        // each gets.
        std::vector<std::pair<std::string, std::string>> signings;
    } rows[] = {
        {"health-information centre",
         "",
         false,
         {{centre, "CN=PL Signer, OID.2.5.4.97=#" + orgIdDer + ", C=PL"}, {plain, style0Reversed}}},
        {"style 22 asked for", "DN_CSIOZ_2", false, {{plain, style22Reversed}}},
        // A reference to the platform asks for its style until a document
        // of the platform itself is signed, which takes names as they are.
        {"reference to the e-health platform",
         "",
         true,
         {{plain, style22Reversed},
          {plain, style22Reversed},
          {eHealth, "CN=PL Signer, OrganizationID=VATPL-5250001090, C=PL"},
          {plain, style0Reversed}}},
        {"no profile", "", false, {{plain, style0Reversed}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // One generator makes all the signatures of a row, so that settings taken from one
        // document would show in the next: in the first row a plain document signed after the
        // centre's must get the ordinary style back.
        Gen g;
        g.set(&ClsXmlDSigGen::put_SigLocation, "doc");
        g.set(&ClsXmlDSigGen::put_Behaviors, r.behaviors);
        g.set(&ClsXmlDSigGen::put_KeyInfoType, "X509Data");
        g.set(&ClsXmlDSigGen::put_X509Type, "Certificate,SubjectName");
        ASSERT_TRUE(g.cert("pl.pem") && g.key("pl.key") && g.sameDocRef(""));
        ClsStringBuilder* sb = ClsStringBuilder::createNewCls();
        // Serves twice: the generator digests this text, and our verifier gets it as the data of
        // the reference. It has to live until the last signature is checked, hence the release at
        // the end of the row.
        sb->m_str.appendUtf8("prescription");
        Xs uri(host(B::kEHealthPlatformHost, "/recepta.txt")), utf8("utf-8"), sha("sha256"), none("");
        const bool added = !r.eHealthReference || g.g->AddExternalTextRef(uri, *sb, utf8, false, sha, none);
        ASSERT_TRUE(added);
        for (const auto& [doc, subject] : r.signings) {
            const Signed s = g.sign(doc);
            ASSERT_TRUE(s.ok) << s.log;
            EXPECT_EQ(subject, elementText(s.doc, "ds:X509SubjectName"));
            const Verdict v = verify(s.doc, [&](ClsXmlDSig& d) {
                Xs charset("utf-8");
                // Reference 0 is the document, added by sameDocRef; 1 is the external text. Its
                // URI is on a remote host, so the data is supplied here, and xmlsec1, which would
                // have to fetch it, is not asked.
                if (r.eHealthReference) d.SetRefDataSb(1, *sb, charset);
            });
            EXPECT_TRUE(v.ok) << v.log;
            if (!r.eHealthReference) {
                EXPECT_TRUE(xmlsecVerify(s.doc, "--trusted-pem plca.pem")) << s.doc;
            }
        }
        sb->deleteSelf();
    }
}

TEST_F(XmlDsigGenPolish, XadesPropertiesFollowTheProfile) {
    // A template with gaps: "generated" and the empty DigestValue, X509IssuerName and
    // X509SerialNumber stand where the generator writes the real values. The line breaks around
    // SignedProperties let the test see whether the Object gets compacted.
    const std::string properties =
        std::string("<xades:QualifyingProperties xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\" xmlns:ds=\"") +
        kDsig +
        "\" Target=\"#sig\">\n  <xades:SignedProperties Id=\"sp\"><xades:SignedSignatureProperties>"
        "<xades:SigningTime>generated</xades:SigningTime><xades:SigningCertificate><xades:Cert>"
        "<xades:CertDigest><ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
        "<ds:DigestValue/></xades:CertDigest><xades:IssuerSerial><ds:X509IssuerName/><ds:X509SerialNumber/>"
        "</xades:IssuerSerial></xades:Cert></xades:SigningCertificate></xades:SignedSignatureProperties>"
        "</xades:SignedProperties>\n</xades:QualifyingProperties>";
    using B = _clsXmlDSigBase;
    const std::string centre = host(B::kHealthInfoMarkerHost);
    // The CA's name in the order of the certificate and reversed.
    const std::string forward = "C=PL, O=Rejestr, CN=PL CA";
    const std::string reversed = "CN=PL CA, O=Rejestr, C=PL";
    // 0xA1B2C3D4E5 is 694488913125 in decimal. The rows with hex expect 00 in front, 12 digits in
    // all, because a DER integer whose top bit would be set takes a leading zero byte to stay
    // positive.
    const std::string decimal = runPython("print(0xA1B2C3D4E5, end='')");
    struct Row {
        const char* name;
        std::string doc;
        std::string behaviors;
        bool registerObject;
        bool localTime;
        std::string issuerName;
        std::string serial;
    } rows[] = {
        {"health-information centre", document(centre, false), "", false, true, forward, decimal},
        // An invoice that names the centre is no health document.
        {"invoice naming the centre",
         "<doc xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"><UBLExtensions/><e>" + centre +
             "</e></doc>",
         "", false, false, forward, decimal},
        {"finance ministry", document(host(B::kFinanceMinistryHost), false), "IssuerSerialHex", false, false, reversed,
         decimal},
        // The e-health platform's order is that of KeyInfo alone.
        {"e-health platform", document(host(B::kEHealthPlatformHost), false), "IssuerSerialHex", false, false, reversed,
         "00A1B2C3D4E5"},
        {"central register Object", document("urn:plain", false), "", true, false, forward, decimal},
        {"no profile", document("urn:plain", false), "IssuerSerialHexLower", false, false, reversed, "00a1b2c3d4e5"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Gen g;
        g.set(&ClsXmlDSigGen::put_SigLocation, "doc");
        // Has to match Target="#sig" in the properties, which names the Signature they belong to.
        g.set(&ClsXmlDSigGen::put_SigId, "sig");
        g.set(&ClsXmlDSigGen::put_Behaviors, r.behaviors);
        Xs id("props"), content(properties), none(""), sha("sha256"), excl("EXCL_C14N"),
            type("http://uri.etsi.org/01903#SignedProperties"), sp("sp");
        ASSERT_TRUE(g.cert("pl.pem") && g.key("pl.key") && g.sameDocRef(""));
        if (r.registerObject) {
            ASSERT_TRUE(registerObject(g));
        }
        // The reference names sp, the Id of SignedProperties inside the content, not props, the Id
        // of the Object around it, so only that inner part is digested.
        ASSERT_TRUE(g.g->AddObject(id, content, none, none) && g.g->AddObjectRef(sp, sha, excl, none, type));
        const Signed s = g.sign(r.doc);
        ASSERT_TRUE(s.ok) << s.log;
        const std::string time = elementText(s.doc, "xades:SigningTime");
        // Local: "YYYY-MM-DDThh:mm:ss+hh:mm"; UTC: "YYYY-MM-DDThh:mm:ssZ".
        EXPECT_EQ(r.localTime ? 25u : 20u, time.size()) << time;
        // Index 19 is the first character after the 19 of "YYYY-MM-DDThh:mm:ss". Checking the size
        // first keeps the access in range if the element is missing and time is empty.
        EXPECT_EQ(r.localTime, time.size() > 19 && (time[19] == '+' || time[19] == '-')) << time;
        EXPECT_EQ(r.issuerName, elementText(s.doc, "ds:X509IssuerName"));
        EXPECT_EQ(r.serial, elementText(s.doc, "ds:X509SerialNumber"));
        // The register's Objects are compact, the others indented.
        EXPECT_EQ(r.registerObject, s.doc.find("#sig\"><xades:SignedProperties") != std::string::npos) << s.doc;
        // The extra option makes Id on SignedProperties an ID, without which xmlsec1 cannot
        // resolve "#sp". The signer's certificate is given directly as the key, so no chain to its
        // CA is needed.
        EXPECT_TRUE(xmlsecVerify(s.doc, "--pubkey-cert-pem pl.pem",
                                 "--id-attr:Id http://uri.etsi.org/01903/v1.3.2#:SignedProperties"))
            << s.doc;
        EXPECT_TRUE(verify(s.doc).ok);
    }
}

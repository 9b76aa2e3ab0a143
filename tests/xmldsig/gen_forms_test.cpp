// The text the generator writes for each behaviour and setting, compared
// whole with the form it must have (digest and signature values masked),
// and each output accepted by xmlsec1 and our verifier.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "GenSign.h"

using namespace gentest;

namespace {

// Signs small documents with an HMAC key and compares the complete text of the result with a
// handwritten form. Each FormCase carries a document, a setup step and the expected text; signHmac
// applies the setup and signs, masked blanks out the computed values, and bothVerify checks the
// unmasked result with two verifiers. Further tests cover where the Signature is inserted,
// generated Ids and reuse of one generator. The expected strings share a few building blocks, so a
// change to one of those reaches many cases.
const char* const kLf = "<r>\n<a Id=\"x\">t</a>\n</r>\n";

// The first group keeps the opening tag, with any Id on SignatureValue, and the text up to the
// next tag becomes a tilde. The prefix part may be empty, so unprefixed signatures are masked too.
// Closing tags do not match, because the slash is outside the character class.
std::string masked(const std::string& doc) {
    static const std::regex values("(<[A-Za-z:]*DigestValue>|<[A-Za-z:]*SignatureValue( Id=\"[^\"]*\")?>)[^<]*<");
    return std::regex_replace(doc, values, "$1~<");
}

// The indented form as the rules give it; flat drops every line break with
// the blanks after it, crlf writes CR LF.
std::string shape(std::string indented, bool flat, bool crlf) {
    // Flat is decided first, so crlf has no effect when both are set.
    if (flat) return std::regex_replace(indented, std::regex("\n *"), "");
    if (crlf) return std::regex_replace(indented, std::regex("\n"), "\r\n");
    return indented;
}

// The indented form for a reference to Id x with exclusive canonicalization, SHA-256 digests and
// HMAC-SHA256. It has no line break before its first tag or after its last, because the Signature
// is placed directly between the existing text and the closing tag of r.
const std::string kSigHmacX =
    "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">\n"
    "  <ds:SignedInfo>\n"
    "    <ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>\n"
    "    <ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#hmac-sha256\"/>\n"
    "    <ds:Reference URI=\"#x\">\n"
    "      <ds:Transforms>\n"
    "        <ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>\n"
    "      </ds:Transforms>\n"
    "      <ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>\n"
    "      <ds:DigestValue>~</ds:DigestValue>\n"
    "    </ds:Reference>\n"
    "  </ds:SignedInfo>\n"
    "  <ds:SignatureValue>~</ds:SignatureValue>\n"
    "</ds:Signature>";

// The setup runs after signHmac has set the location and the key, and expected is the entire
// signed document after masking, not just the Signature.
struct FormCase {
    const char* name;
    std::string doc;
    std::function<void(Gen&)> setup;
    std::string expected;
};

std::vector<FormCase> cases() {
    // Leaves Behaviors untouched, so this is the generator's default output.
    auto plain = [](Gen& g) { g.sameDocRef("x"); };
    auto behaviors = [](const char* b, const char* ref = "x", const char* canon = "EXCL_C14N") {
        // The captures are copies of pointers to string literals, which live as long as the
        // program. Capturing by reference would leave the stored function pointing at parameters
        // of a call that has already returned.
        return [=](Gen& g) {
            g.set(&ClsXmlDSigGen::put_Behaviors, b);
            g.sameDocRef(ref, "sha256", canon);
        };
    };
    // This is kLf up to the closing tag of r, where the Signature is inserted, so each expected
    // text adds the Signature and then that closing tag with its line break.
    const std::string open = "<r>\n<a Id=\"x\">t</a>\n";
    std::vector<FormCase> out;
    out.push_back({"flat", kLf, plain, open + shape(kSigHmacX, true, false) + "</r>\n"});
    out.push_back({"indented-lf", kLf, behaviors("IndentedSignature"), open + kSigHmacX + "</r>\n"});
    // The Signature's line breaks follow the document's: CR LF here, LF in the case above.
    out.push_back({"indented-crlf", "<r>\r\n<a Id=\"x\">t</a>\r\n</r>\r\n", behaviors("IndentedSignature"),
                   "<r>\r\n<a Id=\"x\">t</a>\r\n" + shape(kSigHmacX, false, true) + "</r>\r\n"});
    // With no line break in the document to follow, the indented form uses CR LF. The behaviour
    // name is in lower case here and still takes effect.
    out.push_back({"indented-no-line-break", "<r><a Id=\"x\">t</a></r>", behaviors("indentedsignature"),
                   "<r><a Id=\"x\">t</a>" + shape(kSigHmacX, false, true) + "</r>"});
    // Removing "ds:" leaves the declaration xmlns:ds= alone, because an equals sign follows its
    // prefix; the next replacement then turns it into the default namespace declaration.
    std::string unprefixed = std::regex_replace(shape(kSigHmacX, true, false), std::regex("ds:"), "");
    unprefixed = std::regex_replace(unprefixed, std::regex("xmlns:ds="), "xmlns=");
    out.push_back({"empty-prefix", kLf,
                   [](Gen& g) {
                       g.set(&ClsXmlDSigGen::put_SigNamespacePrefix, "");
                       g.sameDocRef("x");
                   },
                   open + unprefixed + "</r>\n"});
    // Two behaviours are joined by a comma. Every empty element gets a separate closing tag, and
    // the Reference gets an empty Type ahead of its URI.
    out.push_back({"no-shorthand-empty-types", kLf, behaviors("NoXmlShorthand,EmptyTypeAttrs"),
                   open + "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
                          "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\">"
                          "</ds:CanonicalizationMethod><ds:SignatureMethod "
                          "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#hmac-sha256\"></ds:SignatureMethod>"
                          "<ds:Reference Type=\"\" URI=\"#x\"><ds:Transforms><ds:Transform "
                          "Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"></ds:Transform></ds:Transforms>"
                          "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"></ds:DigestMethod>"
                          "<ds:DigestValue>~</ds:DigestValue></ds:Reference></ds:SignedInfo>"
                          "<ds:SignatureValue>~</ds:SignatureValue></ds:Signature></r>\n"});
    // Head and tail enclose the Transforms of a reference to the whole document, which has an
    // empty URI. The cases below differ only in the transforms they put between the two.
    const std::string head =
        "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo><ds:CanonicalizationMethod "
        "Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/><ds:SignatureMethod "
        "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#hmac-sha256\"/><ds:Reference URI=\"\"><ds:Transforms>";
    const std::string tail =
        "</ds:Transforms><ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue>~"
        "</ds:DigestValue></ds:Reference></ds:SignedInfo><ds:SignatureValue>~</ds:SignatureValue></ds:Signature>";
    // The digest covers the document that holds the Signature, so the enveloped-signature
    // transform has to take the Signature out before canonicalization.
    out.push_back({"whole-document-enveloped", kLf, behaviors("", ""),
                   open + head +
                       "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
                       "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>" +
                       tail + "</r>\n"});
    // The subtract filter takes the place of the enveloped-signature transform here, and the
    // filter's XPath element declares its own prefix for the filter namespace.
    out.push_back({"subtract-signature", kLf, behaviors("TransformSubtractSignature", ""),
                   open + head +
                       "<ds:Transform Algorithm=\"http://www.w3.org/2002/06/xmldsig-filter2\"><dsig-xpath:XPath "
                       "xmlns:dsig-xpath=\"http://www.w3.org/2002/06/xmldsig-filter2\" "
                       "Filter=\"subtract\">/descendant::ds:Signature</dsig-xpath:XPath></ds:Transform>"
                       "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>" +
                       tail + "</r>\n"});
    // The "C14N" argument changes only the Reference's last transform to inclusive
    // canonicalization; the CanonicalizationMethod in head remains exclusive.
    out.push_back({"signature-xpath-set", kLf, behaviors("TransformSignatureXPath", "", "C14N"),
                   open + head +
                       "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
                       "<ds:Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\"><ds:XPath "
                       "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">not(ancestor-or-self::ds:Signature)"
                       "</ds:XPath></ds:Transform>"
                       "<ds:Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>" +
                       tail + "</r>\n"});
    // Unprefixed XPath names have no namespace: the expression gets a
    // prefix of its own.
    out.push_back(
        {"not-ancestor-empty-prefix", kLf,
         [](Gen& g) {
             g.set(&ClsXmlDSigGen::put_SigNamespacePrefix, "");
             g.set(&ClsXmlDSigGen::put_Behaviors, "NotAncestorSelfSignature");
             // No enveloped-signature transform is expected, since the XPath expression alone
             // excludes the Signature and everything inside it.
             g.sameDocRef("");
         },
         open + std::regex_replace(std::regex_replace(head, std::regex("ds:"), ""), std::regex("xmlns:ds="), "xmlns=") +
             "<Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\"><XPath "
             "xmlns:dsig=\"http://www.w3.org/2000/09/xmldsig#\">not(ancestor-or-self::dsig:Signature)"
             "</XPath></Transform><Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>" +
             std::regex_replace(tail, std::regex("ds:"), "") + "</r>\n"});
    // The innermost replacement finds a number sign, quote and closing bracket only at the end of
    // the Signature's opening tag. The Algorithm attributes that end in a number sign are followed
    // by a slash, so they are left alone.
    out.push_back(
        {"ids", kLf,
         [](Gen& g) {
             // The blanks around S1 are trimmed, as the expected Id shows.
             g.set(&ClsXmlDSigGen::put_SigId, " S1 ");
             g.set(&ClsXmlDSigGen::put_SigValueId, "V1");
             g.set(&ClsXmlDSigGen::put_SignedInfoId, "I1");
             g.sameDocRef("x");
         },
         open +
             std::regex_replace(std::regex_replace(std::regex_replace(shape(kSigHmacX, true, false), std::regex("#\">"),
                                                                      "#\" Id=\"S1\">"),
                                                   std::regex("<ds:SignedInfo>"), "<ds:SignedInfo Id=\"I1\">"),
                                std::regex("<ds:SignatureValue>"), "<ds:SignatureValue Id=\"V1\">") +
             "</r>\n"});
    return out;
}

// Location and key are set before setup runs, so a case can still override them. The caller checks
// the returned Signed, which also carries the log.
Signed signHmac(const std::string& doc, const std::function<void(Gen&)>& setup, const char* location = "r",
                int mod = 0) {
    Gen g;
    g.set(&ClsXmlDSigGen::put_SigLocation, location);
    g.g->put_SigLocationMod(mod);
    EXPECT_TRUE(g.hmac());
    setup(g);
    return g.sign(doc);
}

// Our verifier runs first, and xmlsec1 is skipped if it fails. Both use the key in hmac.bin, which
// ours receives as hex text. The id-attr option tells xmlsec1 that the attribute Id on element a
// is an ID, because these documents have no DTD to say so.
bool bothVerify(const std::string& doc) {
    const bool ours = verify(doc, [](ClsXmlDSig& d) {
                          Xs key(toHex(pki().dir.read("hmac.bin"))), enc("hex");
                          d.SetHmacKey(key, enc);
                      }).ok;
    return ours && xmlsecVerify(doc, "--hmackey hmac.bin", "--id-attr:Id a");
}

}  // namespace

TEST(XmlDsigGenForms, EachBehaviourWritesItsForm) {
    ASSERT_TRUE(pki().ok);
    for (const FormCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const Signed s = signHmac(c.doc, c.setup);
        ASSERT_TRUE(s.ok) << s.log;
        // Masking serves the text comparison only; verification below needs the real digest and
        // signature values.
        EXPECT_EQ(c.expected, masked(s.doc));
        EXPECT_TRUE(bothVerify(s.doc)) << s.doc;
    }
}

TEST(XmlDsigGenForms, LocationModesAndEmptyElements) {
    ASSERT_TRUE(pki().ok);
    const std::string doc = "<r><a Id=\"x\">t</a><a>u</a><e k=\"1\"/></r>";
    auto ref = [](Gen& g) { g.sameDocRef("x"); };
    // Mode 0 makes the Signature the last child of the located element, 1 puts it right after that
    // element and 2 right before it. For "r|a" these give a position inside the second a, after
    // it, and between the two siblings. An empty element is opened into a start and end tag only
    // when the Signature goes inside it.
    struct Row {
        const char* location;
        int mod;
        const char* before;  // the text right before the Signature
        const char* after;   // and right after it
    } rows[] = {
        {"r", 0, "<a>u</a><e k=\"1\"/>", "</r>"}, {"r|a", 0, "<a>u", "</a><e"},  // the last of two siblings
        {"r|a", 1, "<a>u</a>", "<e k"},           {"r|a", 2, "t</a>", "<a>u"},
        {"r|e", 0, "<e k=\"1\">", "</e></r>"},    {"r|e", 1, "<e k=\"1\"/>", "</r>"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.location) + " " + std::to_string(r.mod));
        const Signed s = signHmac(doc, ref, r.location, r.mod);
        ASSERT_TRUE(s.ok) << s.log;
        const size_t b = s.doc.find("<ds:Signature");
        // Fifteen is the length of the Signature's closing tag, so e is the first position after
        // it.
        const size_t e = s.doc.find("</ds:Signature>") + 15;
        const std::string before(r.before), after(r.after);
        EXPECT_EQ(before, s.doc.substr(b - before.size(), before.size())) << s.doc;
        EXPECT_EQ(after, s.doc.substr(e, after.size())) << s.doc;
        EXPECT_TRUE(bothVerify(s.doc)) << s.doc;
    }
    // An empty path, a child that does not exist and a path that does not begin at the root
    // element all fail, with the same message.
    for (const char* missing : {"", "r|b", "a"}) {
        const Signed s = signHmac(doc, ref, missing);
        EXPECT_FALSE(s.ok);
        EXPECT_NE(std::string::npos, s.log.find("The location of where to insert the Signature was not found."));
    }
}

TEST(XmlDsigGenForms, AutoIdDetachedAndSecondSigning) {
    ASSERT_TRUE(pki().ok);
    Gen g;
    g.set(&ClsXmlDSigGen::put_SigLocation, "r");
    g.set(&ClsXmlDSigGen::put_Behaviors, "AutoSignatureId");
    ASSERT_TRUE(g.hmac() && g.sameDocRef("x"));
    const Signed first = g.sign(kLf);
    ASSERT_TRUE(first.ok) << first.log;
    // The generated Id is "signature-" followed by four groups of four digits.
    EXPECT_TRUE(std::regex_search(first.doc, std::regex("<ds:Signature xmlns:ds=\"[^\"]+\" "
                                                        "Id=\"signature-[0-9]{4}-[0-9]{4}-[0-9]{4}-[0-9]{4}\">")))
        << first.doc;
    XString id;
    // The generated Id can be read back from the property after signing, and it has to be the one
    // written to the document.
    g.g->get_SigId(id);
    EXPECT_NE(std::string::npos, first.doc.find(std::string("Id=\"") + id.getUtf8() + "\""));
    // The same component signs another document: its reference is found
    // anew, in the new text.
    const Signed second = g.sign("<r>\n  <pad/>\n  <a Id=\"x\">other</a>\n</r>\n");
    ASSERT_TRUE(second.ok) << second.log;
    EXPECT_TRUE(bothVerify(second.doc)) << second.doc;
    EXPECT_NE(masked(first.doc), masked(second.doc));
}

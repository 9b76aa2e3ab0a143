// Locating a Signature in the exact text and removing Signatures: the
// positions are checked against where the tags plainly stand in the text.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "xmldsig/XmlSigLocate.h"
#include "xmldsig/_lvXmlDtd.h"

namespace {

// The digest is split by a CRLF and indentation, and a processing instruction sits among the XAdES
// elements, so the locator has to count raw characters, not normalised ones.
const std::string kSignature =
    "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"sig1\">\n"
    "  <ds:SignedInfo><ds:Reference URI=\"#obj\"><ds:DigestValue>\n    YWJj\r\n    ZGVm\n  </ds:DigestValue>"
    "</ds:Reference></ds:SignedInfo>\n"
    "  <ds:SignatureValue>c2ln</ds:SignatureValue>\n"
    "  <ds:KeyInfo><ds:KeyName>k</ds:KeyName></ds:KeyInfo>\n"
    "  <ds:Object Id=\"obj\"><xades:QualifyingProperties xmlns:xades=\"urn:xades\"><xades:SignedProperties>"
    "<?pi x?><xades:SignedSignatureProperties/></xades:SignedProperties><xades:UnsignedProperties>"
    "<xades:UnsignedSignatureProperties></xades:UnsignedSignatureProperties></xades:UnsignedProperties></xades:QualifyingProperties></ds:Object>\n"
    "</ds:Signature>";

// The declaration, comment and data element put the signature at a non-zero offset, so a position
// counted from the wrong start shows up.
const std::string kDoc =
    "<?xml version=\"1.0\"?>\n<doc><!-- c --><data Id=\"d\">x</data>\n  " + kSignature + "\n</doc>";

// The span of the element that starts at the first occurrence of open
// and ends with the first close after it.
std::pair<unsigned, unsigned> span(const std::string& text, const std::string& open, const std::string& close) {
    // In "<doc><a>x</a>", open "<a>" is found at 5 and close "</a>" at 9, so the end is 13 and the
    // result is {5, 8}. Both strings must occur in the text, and a nested element of the same name
    // would end the span too early.
    const size_t start = text.find(open);
    const size_t end = text.find(close, start) + close.size();
    return {(unsigned)start, (unsigned)(end - start)};
}

}  // namespace

TEST(XmlSigLocate, ByIdRecordsEveryPart) {
    XmlSigLocate loc;
    // Set before the search, because the XAdES positions checked further down are recorded during
    // it.
    loc.m_trackXades = true;
    _lvXmlDtd dtd;
    lvtest::RecordingLog log;
    StringBuffer text(kDoc.c_str());
    ASSERT_TRUE(loc.FindXmlSigById("sig1", text, dtd, log)) << log.all();
    // The space after the name keeps the search from stopping at ds:SignatureValue.
    const auto sig = span(kDoc, "<ds:Signature ", "</ds:Signature>");
    EXPECT_EQ(sig.first, loc.m_sigLoc);
    EXPECT_EQ(sig.second, loc.m_sigLen);
    const auto si = span(kDoc, "<ds:SignedInfo>", "</ds:SignedInfo>");
    EXPECT_EQ(si.first, loc.m_signedInfoLoc);
    EXPECT_EQ(si.second, loc.m_signedInfoLen);
    const auto ki = span(kDoc, "<ds:KeyInfo>", "</ds:KeyInfo>");
    EXPECT_EQ(ki.first, loc.m_keyInfoLoc);
    EXPECT_EQ(ki.second, loc.m_keyInfoLen);
    const auto obj = span(kDoc, "<ds:Object ", "</ds:Object>");
    EXPECT_EQ(obj.first, loc.m_objectLoc);
    EXPECT_EQ(obj.second, loc.m_objectLen);
    const auto sp = span(kDoc, "<xades:SignedProperties>", "</xades:SignedProperties>");
    EXPECT_EQ(sp.first, loc.m_signedPropertiesLoc);
    EXPECT_EQ(sp.second, loc.m_signedPropertiesLen);
    // For these four elements only the start is compared, not the length.
    EXPECT_EQ(kDoc.find("<ds:SignatureValue>"), loc.m_signatureValueLoc);
    EXPECT_EQ(kDoc.find("<xades:QualifyingProperties"), loc.m_qualifyingPropertiesLoc);
    EXPECT_EQ(kDoc.find("<xades:UnsignedProperties>"), loc.m_unsignedPropertiesLoc);
    EXPECT_EQ(kDoc.find("<xades:UnsignedSignatureProperties>"), loc.m_unsignedSignaturePropertiesLoc);
}

TEST(XmlSigLocate, ByDigestTakesTheFirstToClose) {
    const std::string two = "<doc>" + kSignature + kSignature + "</doc>";
    XmlSigLocate loc;
    _lvXmlDtd dtd;
    lvtest::RecordingLog log;
    StringBuffer text(two.c_str());
    // Split over lines in the document, given in one piece (and back).
    for (const char* digest : {"YWJjZGVm", " YWJj\nZGVm "}) {
        ASSERT_TRUE(loc.FindXmlSigByRefDigest(digest, text, dtd, log)) << log.all();
        EXPECT_EQ(5u, loc.m_sigLoc);
        EXPECT_EQ(kSignature.size(), loc.m_sigLen);
    }
    // Half of the digest is not a match. The same locator succeeded just before, so the zero
    // length also shows that a failed search clears the earlier result.
    EXPECT_FALSE(loc.FindXmlSigByRefDigest("YWJj", text, dtd, log));
    EXPECT_EQ(0u, loc.m_sigLen);
}

// Two elements with the Id: the locator cannot tell which one the later
// steps would take, so it finds none.
TEST(XmlSigLocate, DuplicateIdFails) {
    // The duplicate stands before the signature, is a second signature, or follows as a prefixed
    // wsu:Id. The last case means that the search must go on after a match and count Id attributes
    // under a prefix too.
    for (const std::string& doc :
         {"<doc><x Id=\"sig1\"/>" + kSignature + "</doc>", "<doc>" + kSignature + kSignature + "</doc>",
          "<doc>" + kSignature + "<w wsu:Id=\"sig1\" xmlns:wsu=\"urn:w\"/></doc>"}) {
        XmlSigLocate loc;
        _lvXmlDtd dtd;
        lvtest::RecordingLog log;
        StringBuffer text(doc.c_str());
        EXPECT_FALSE(loc.FindXmlSigById("sig1", text, dtd, log));
        EXPECT_TRUE(log.hasError("More than one element carries the signature's Id.")) << log.all();
        EXPECT_EQ(0u, loc.m_sigLen);
    }
}

TEST(XmlSigLocate, EmptySignatureElementIsNeitherFoundNorRemoved) {
    const std::string doc = "<doc><ds:Signature Id=\"sig1\" xmlns:ds=\"urn:x\"/></doc>";
    XmlSigLocate loc;
    _lvXmlDtd dtd;
    lvtest::RecordingLog log;
    StringBuffer text(doc.c_str());
    EXPECT_FALSE(loc.FindXmlSigById("sig1", text, dtd, log));
    XmlSigRemoval removal;
    StringBuffer out;
    // Finding nothing to remove is a success, and the text comes back unchanged.
    ASSERT_TRUE(removal.removeSignatures(text, dtd, out, log));
    EXPECT_EQ(doc, out.getString());
}

TEST(XmlSigRemoval, DropsTheSignatureAndKeepsTheRest) {
    XmlSigRemoval removal;
    _lvXmlDtd dtd;
    lvtest::RecordingLog log;
    StringBuffer text(kDoc.c_str()), out;
    ASSERT_TRUE(removal.removeSignatures(text, dtd, out, log));
    std::string expected = kDoc;
    // Exactly the signature's characters are cut. The two spaces before it and the newline after
    // it stay, so the removal must not tidy up the surrounding whitespace.
    expected.erase(kDoc.find("<ds:Signature "), kSignature.size());
    EXPECT_EQ(expected, out.getString());

    // A signature that is opened but not closed has no end to cut at, so the removal reports
    // failure.
    StringBuffer bad("<doc><ds:Signature>"), out2;
    EXPECT_FALSE(removal.removeSignatures(bad, dtd, out2, log));
}

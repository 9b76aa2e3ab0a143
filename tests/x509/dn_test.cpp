// DN text of certificate Names and the DN text helpers.
#include <gtest/gtest.h>

#include "X509TestUtil.h"
#include "core/StringBuffer.h"
#include "pubkey/Asn1.h"
#include "pubkey/Der.h"
#include "x509/DistinguishedName.h"
#include "xml/ClsXml.h"

using namespace x509test;

namespace {

// The options reach the formatter through the log object, in m_uncommonOptions, so they last only
// for this call. getDN and getDN_reverseOrder take style in different places; mind the argument
// order.
std::string dnOf(LumvekX509* x, bool reverse, bool withNames, int style, const char* options = "") {
    LogNull log;
    log.m_uncommonOptions.setString(options);
    XString out;
    if (reverse)
        x->getDN_reverseOrder(true, withNames, style, out, log);
    else
        x->getDN(true, withNames, out, log, style);
    return out.getUtf8();
}

}  // namespace

TEST(X509Dn, CertificateNameStylesAndKeywords) {
    CertRef basic(loadFile(certPath("fields/basic.pem")));
    ASSERT_TRUE(basic);
    // All rows read the same seven attributes. Styles 1 and 22 write the email attribute by its
    // OID and not as E; 22 also drops the space after each comma. The two DN_ keywords can be
    // given together, split by a comma.
    struct Case {
        bool reverse, names;
        int style;
        const char* options;
        const char* expected;
    } cases[] = {
        {false, true, 0, "", "C=US, ST=CA, O=\"Acme, Inc\", OU=Unit One, OU=Unit Two, CN=John, E=john@example.com"},
        {true, true, 0, "", "E=john@example.com, CN=John, OU=Unit Two, OU=Unit One, O=\"Acme, Inc\", ST=CA, C=US"},
        {false, false, 0, "", "US, CA, \"Acme, Inc\", Unit One, Unit Two, John, john@example.com"},
        {false, true, 0, "DN_Lowercase,DN_NoSpaceAfterComma",
         "c=US,st=CA,o=\"Acme, Inc\",ou=Unit One,ou=Unit Two,cn=John,e=john@example.com"},
        {false, true, 22, "",
         "C=US,ST=CA,O=\"Acme, Inc\",OU=Unit One,OU=Unit Two,CN=John,OID.1.2.840.113549.1.9.1=john@example.com"},
        // The hex form: # and the whole value element (IA5String 16 10 ...).
        {false, true, 1, "",
         "C=US, ST=CA, O=\"Acme, Inc\", OU=Unit One, OU=Unit Two, CN=John, "
         "1.2.840.113549.1.9.1=#16106a6f686e406578616d706c652e636f6d"},
    };
    for (const Case& c : cases) EXPECT_EQ(dnOf(basic.x(), c.reverse, c.names, c.style, c.options), c.expected);

    // openssl's RFC 2253 form is the reversed order with bare commas; the
    // comma in the organization is escaped there and quoted here.
    std::string theirs =
        trimNl(toolOutput("openssl x509 -noout -subject -nameopt RFC2253 -in " + certPath("sig/rsa_sha256.pem")));
    CertRef rsa(loadFile(certPath("sig/rsa_sha256.pem")));
    EXPECT_EQ("subject=" + dnOf(rsa.x(), true, true, 0, "DN_NoSpaceAfterComma"), theirs);

    // A multi-valued RDN writes its first value; BMPString becomes UTF-8.
    CertRef bmp(loadFile(certPath("fields/bmp.pem")));
    ASSERT_TRUE(bmp);
    // c3 b6 is an o with diaeresis and e2 98 83 the snowman U+2603, which shows that characters
    // outside ASCII survive the conversion.
    EXPECT_EQ(dnOf(bmp.x(), false, true, 0), "O=Multi Org, CN=J\xc3\xb6hn \xe2\x98\x83");
    LogNull log;
    StringBuffer json;
    // The members come in reversed order, without enclosing braces and with OU twice, so a caller
    // who wants an object has to add the braces. The comma in Acme, Inc needs no extra quotes
    // here.
    ASSERT_TRUE(basic.x()->getDnJson(true, json, log, 0));
    EXPECT_STREQ(json.getString(),
                 "\"E\":\"john@example.com\",\"CN\":\"John\",\"OU\":\"Unit Two\",\"OU\":\"Unit One\","
                 "\"O\":\"Acme, Inc\",\"ST\":\"CA\",\"C\":\"US\"");
    EXPECT_TRUE(basic.x()->isIssuerSelf(log));
}

TEST(X509Dn, TextToNameAndHelpers) {
    LogNull log;
    DataBuffer der;
    // X is not a known attribute name, so X=1 is left out and the conversion still succeeds; the
    // search for :1 below checks that.
    ASSERT_TRUE(DistinguishedName::stringToDer("CN=Bob, E=bob@example.com, X=1, C=US", der, log));
    // openssl reads the DER back: the order of the text, the types chosen.
    TempDir dir;
    dir.write("name.der", std::string(reinterpret_cast<const char*>(der.getData2()), der.getSize()));
    const std::string parsed = toolOutput("openssl asn1parse -inform DER -in " + dir.file("name.der"));
    const size_t cn = parsed.find("UTF8STRING        :Bob");
    const size_t e = parsed.find("IA5STRING         :bob@example.com");
    const size_t c = parsed.find("PRINTABLESTRING   :US");
    // Tested one by one before the order is compared: npos is the largest size_t, so e < c would
    // hold even if the country were absent.
    EXPECT_NE(cn, std::string::npos) << parsed;
    EXPECT_NE(e, std::string::npos) << parsed;
    EXPECT_NE(c, std::string::npos) << parsed;
    EXPECT_TRUE(cn < e && e < c);
    EXPECT_EQ(parsed.find(":1\n"), std::string::npos);

    StringBuffer key;
    ASSERT_TRUE(DistinguishedName::toLvCanonHashKey("C=US, O=Org, CN=Name, E=a@b.c", key, log));
    // The key puts CN first and leaves the email out, though the text has C first and an E.
    EXPECT_STREQ(key.getString(), "CN=Name,O=Org,C=US");
    StringBuffer part;
    // Quotes are taken off and the comma inside them does not end the value. A backslash also
    // protects its comma, but stays in the result.
    ASSERT_TRUE(DistinguishedName::getDnPart("CN=\"Doe, John\", O=x\\,y", "CN", part));
    EXPECT_STREQ(part.getString(), "Doe, John");
    ASSERT_TRUE(DistinguishedName::getDnPart("CN=\"Doe, John\", O=x\\,y", "O", part));
    EXPECT_STREQ(part.getString(), "x\\,y");
    XString in, out;
    in.appendUtf8("CN=a, OU=b, O=c, C=d");
    DistinguishedName::removeDnTags(in, out);
    EXPECT_STREQ(out.getUtf8(), "a, b, c, d");
    in.clear();
    in.appendUtf8("OU=a, OU=b");
    DistinguishedName::removeDnTags(in, out);
    // Only the first OU= is taken out; the second stays in the text.
    EXPECT_STREQ(out.getUtf8(), "a, OU=b");
}

TEST(X509Dn, ComparisonKeyFoldsCaseAndSpaceOnly) {
    LogNull log;
    auto keyOf = [&](const char* text) {
        Asn1Owner name(DistinguishedName::stringToAsn(text, log));
        std::string k;
        EXPECT_TRUE(DistinguishedName::normalizedKey(name.get(), k));
        return k;
    };
    // Case, the doubled space and the space before the comma all fold away.
    EXPECT_EQ(keyOf("CN=Some  Name , O=ORG"), keyOf("CN=some name, O=org"));
    EXPECT_NE(keyOf("CN=a, O=b"), keyOf("O=b, CN=a"));  // RDN order matters
    EXPECT_NE(keyOf("CN=a/2.5.4.3=b"), keyOf("CN=a, CN=b"));
}

// A Name edited attribute by attribute through its XML tree, read back as
// text and through openssl after re-encoding.
TEST(X509Dn, XmlBackedEditing) {
    CertRef basic(loadFile(certPath("fields/basic.pem")));
    ASSERT_TRUE(basic);
    LogNull log;
    DataBuffer der;
    ASSERT_TRUE(basic.x()->getNameDer(true, der));
    DistinguishedName dn;
    // The name is kept as an XML tree from here on; the edits below change that tree, and nameXml
    // hands it to xml_to_der.
    ASSERT_TRUE(dn.loadDnDer(der, log));
    XString text;
    dn.toDnString(text, log);
    XString fromCert;
    basic.x()->getDN(true, true, fromCert, log, 0);
    EXPECT_STREQ(text.getUtf8(), fromCert.getUtf8());

    StringBuffer v;
    ASSERT_TRUE(dn.getDnField("2.5.4.11", v, log));
    EXPECT_STREQ(v.getString(), "Unit One");                                 // the first of two OUs
    EXPECT_TRUE(dn.setDnField("2.5.4.3", nullptr, "Jane", log));             // in place
    EXPECT_TRUE(dn.setDnField("2.5.4.7", "printable", "Springfield", log));  // appended
    EXPECT_TRUE(dn.setDnField("2.5.4.8", "utf8", "  ", log));                // removed
    EXPECT_TRUE(dn.removeDnField("2.5.4.9", log));                           // absent: nothing to do
    EXPECT_FALSE(dn.setDnField(nullptr, nullptr, "x", log));
    EXPECT_FALSE(dn.getDnField("2.5.4.8", v, log));

    DataBuffer edited;
    ASSERT_TRUE(Der::xml_to_der(*dn.nameXml(), edited, log));
    TempDir dir;
    dir.write("name.der", std::string(reinterpret_cast<const char*>(edited.getData2()), edited.getSize()));
    const std::string parsed = toolOutput("openssl asn1parse -inform DER -in " + dir.file("name.der"));
    EXPECT_NE(parsed.find("PRINTABLESTRING   :Springfield"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("UTF8STRING        :Jane"), std::string::npos) << parsed;
    EXPECT_EQ(parsed.find("stateOrProvinceName"), std::string::npos) << parsed;
    text.clear();
    dn.toDnString(text, log);
    // CN keeps its place, ST is gone and L is last, after the email.
    EXPECT_STREQ(text.getUtf8(),
                 "C=US, O=\"Acme, Inc\", OU=Unit One, OU=Unit Two, CN=Jane, E=john@example.com, "
                 "L=Springfield");

    // A BMPString value reads as UTF-8; a damaged DER leaves the Name empty.
    CertRef bmp(loadFile(certPath("fields/bmp.pem")));
    ASSERT_TRUE(bmp.x()->getNameDer(true, der));
    // dn still holds the edited name; the load replaces it.
    ASSERT_TRUE(dn.loadDnDer(der, log));
    ASSERT_TRUE(dn.getDnField("2.5.4.3", v, log));
    EXPECT_STREQ(v.getString(), "J\xc3\xb6hn \xe2\x98\x83");
    DataBuffer junk;
    // 30 opens a SEQUENCE and 85 says that five length bytes follow, but the data ends there.
    junk.append("\x30\x85", 2);
    EXPECT_FALSE(dn.loadDnDer(junk, log));
    lvtest::RecordingLog rlog;
    text.clear();
    // An empty Name writes no text and logs an error, which is why a recording log is used here.
    dn.toDnString(text, rlog);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(rlog.hasError("Nothing in DistinguishedName"));
}

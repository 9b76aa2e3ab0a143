// Bag attributes: the DER of a bag's SET, access by name, and the
// "Bag Attributes" text as openssl writes and reads it.
#include <gtest/gtest.h>

#include <set>

#include "Pkcs12TestUtil.h"
#include "core/StringBuffer.h"
#include "keys/KeyAttributes.h"
#include "pkcs/Pkcs12.h"
#include "pkcs/SafeBagAttributes.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "x509/CertPool.h"

using namespace p12test;

TEST(BagAttributes, SetRoundTripAndNames) {
    LogNull log;
    KeyBagAttributes a;
    ASSERT_TRUE(SafeBagAttributes::setByName(a, "keyName", "Alice \xc3\xa9", "", log));
    ASSERT_TRUE(SafeBagAttributes::setByName(a, "localKeyId", "01000000", "hex", log));
    ASSERT_TRUE(SafeBagAttributes::setByName(a, "storageProvider", "Some CSP", "", log));
    ASSERT_TRUE(
        SafeBagAttributes::setByName(a, "enhancedKeyUsage", "serverAuth, clientAuth,1.2.3.4,nonsense", "", log));
    EXPECT_FALSE(SafeBagAttributes::setByName(a, "localKeyId", "zz", "hex", log));
    EXPECT_FALSE(SafeBagAttributes::setByName(a, "unknown", "x", "", log));
    ASSERT_TRUE(SafeBagAttributes::setByName(a, "localKeyId", "01000000", "hex", log));
    StringBuffer v;
    ASSERT_TRUE(SafeBagAttributes::getByName(a, "localKeyId", v));
    EXPECT_STREQ(v.getString(), "16777216");
    ASSERT_EQ(a.m_other.size(), 1u);

    Asn1Owner set(Asn1::newSet());
    ASSERT_TRUE(SafeBagAttributes::addToSet(a, *set.get(), log));
    DataBuffer der;
    ASSERT_TRUE(set->EncodeToDer(der, false, log));
    uint32_t used = 0;
    Asn1Owner back(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log));
    KeyBagAttributes b;
    ASSERT_TRUE(SafeBagAttributes::readFromSet(back.get(), true, b, nullptr, log));
    EXPECT_STREQ(b.m_friendlyName.getString(), "Alice \xc3\xa9");
    EXPECT_STREQ(b.m_storageProvider.getString(), "Some CSP");
    EXPECT_TRUE(b.m_localKeyId.equals(a.m_localKeyId));
    ASSERT_EQ(b.m_other.size(), 1u);
    // The usage attribute holds SEQUENCE OF the three OIDs.
    Asn1Owner attr(Asn1::DecodeToAsn(b.m_other[0].getData2(), b.m_other[0].getSize(), used, log));
    DataBuffer eku;
    ASSERT_TRUE(attr->getAsnPart(1)->getAsnChildContent(0, eku));
    Asn1Owner seq(Asn1::DecodeToAsn(eku.getData2(), eku.getSize(), used, log));
    ASSERT_EQ(seq->numAsnParts(), 3);
    // An empty value only removes it.
    ASSERT_TRUE(SafeBagAttributes::setByName(b, "enhancedKeyUsage", "", "", log));
    EXPECT_TRUE(b.m_other.empty());
}

TEST(BagAttributes, PemTextBothWays) {
    LogNull log;
    // As openssl prints it (a blank after the last hex byte).
    const char* text =
        "Bag Attributes\n"
        "    localKeyID: ED 16 B7 E3 \n"
        "    friendlyName: My Leaf\n"
        "    1.2.3.4: <No Values>\n"
        "    Microsoft CSP Name: Test CSP\n"
        "subject=CN = t\n"
        "issuer=CN = t\n"
        "-----BEGIN CERTIFICATE-----\n";
    KeyBagAttributes a;
    ASSERT_TRUE(SafeBagAttributes::loadPem(a, text, log));
    StringBuffer hex;
    a.m_localKeyId.toHexString(hex);
    EXPECT_STREQ(hex.getString(), "ED16B7E3");
    EXPECT_STREQ(a.m_friendlyName.getString(), "My Leaf");
    EXPECT_STREQ(a.m_storageProvider.getString(), "Test CSP");
    StringBuffer out;
    ASSERT_TRUE(SafeBagAttributes::exportPem(a, out, log));
    EXPECT_STREQ(out.getString(),
                 "Bag Attributes\r\n    localKeyID: ED 16 B7 E3\r\n    friendlyName: My Leaf\r\n"
                 "    1.2.3.4: <No Values>\r\n");
    // Only a storage provider: nothing to write.
    KeyBagAttributes csp;
    csp.m_storageProvider.setString("x");
    out.clear();
    ASSERT_TRUE(SafeBagAttributes::exportPem(csp, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    // A header straight before the block sets nothing; one without any
    // "---" after it is refused.
    KeyBagAttributes c;
    EXPECT_TRUE(SafeBagAttributes::loadPem(c, "Bag Attributes\n-----BEGIN X-----", log));
    EXPECT_TRUE(c.isEmpty());
    EXPECT_FALSE(SafeBagAttributes::loadPem(c, "Bag Attributes\n    friendlyName: x\n", log));
}

TEST(BagAttributes, MatchOpensslText) {
    // The lines written here are the lines openssl prints for the same PFX.
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    ASSERT_TRUE(sh("openssl pkcs12 -export -in " + pki.file("ec.pem") + " -inkey " + pki.file("ec.key") +
                   " -name 'EC one' -passout pass:pw -out " + pki.file("bag.p12")));
    Pkcs12 p12;
    LogNull log;
    ASSERT_TRUE(p12.pkcs12FromDb(db(pki.dir().read("bag.p12")), "pw", log));
    StringBuffer mine;
    ASSERT_TRUE(SafeBagAttributes::exportPem(p12.getPkcs12Cert(0)->m_bagAttributes, mine, log));
    std::string theirs = toolOutput("openssl pkcs12 -in " + pki.file("bag.p12") + " -passin pass:pw -nokeys");
    theirs = theirs.substr(0, theirs.find("subject="));
    // The same lines; openssl keeps the file's order and ends hex with a
    // blank.
    auto lines = [](const std::string& t) {
        std::multiset<std::string> out;
        std::string line;
        for (char ch : t) {
            if (ch == '\r') continue;
            if (ch != '\n') {
                line += ch;
                continue;
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            out.insert(line);
            line.clear();
        }
        return out;
    };
    EXPECT_EQ(lines(mine.getString()), lines(theirs));
    EXPECT_EQ(lines(mine.getString()).size(), 3u);
}

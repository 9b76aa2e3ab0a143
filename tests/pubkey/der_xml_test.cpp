// DER to XML and back: byte-identical on what openssl writes; the XML
// vocabulary, the side list and the strict and lenient modes.
#include "Asn1TestSupport.h"

#include "../support/RecordingLog.h"

#include "core/ExtPtrArray.h"
#include "json/ClsJsonObject.h"
#include "pubkey/Der.h"
#include "xml/ClsXml.h"

namespace {

// With strict off, damaged or non-minimal input is converted as far as it can be read; first stops
// after one element. If side is given, long octet strings go there and the XML holds only their
// index.
bool toXml(const std::string& der, bool strict, bool first, StringBuffer& xml, ExtPtrArray* side = nullptr) {
    LogNull log;
    return Der::der_to_xml(bytesOf(der), strict, first, xml, side, log);
}

// On failure the XML and the collected log are printed, since the returned bytes alone would not
// tell which element was refused.
std::string backToDer(const StringBuffer& xml) {
    lvtest::RecordingLog log;
    DataBuffer der;
    EXPECT_TRUE(Der::xmlStrToDer(xml, der, log)) << xml.getString() << "\n" << log.all();
    return stringOf(der);
}

TEST(DerXml, OpensslOutputsComeBackByteForByte) {
    OpensslFixtures& fx = OpensslFixtures::get();
    const char* names[] = {
        "x509",      "x509-leaf",       "ca-issued",       "req", "genpkey-rsa-pkcs8", "rsa-spki",
        "rsa-pkcs1", "pkcs8-encrypted", "genpkey-ed25519", "crl", "ocsp-request",      "ocsp-response"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string der = fx.der(name);
        ASSERT_FALSE(der.empty());
        StringBuffer xml;
        ASSERT_TRUE(toXml(der, true, false, xml));
        EXPECT_EQ(backToDer(xml) == der, true) << xml.getString();
        // Through a loaded document and xml_to_der as well.
        ClsXml* doc = ClsXml::createNewCls();
        LogNull log;
        // This route parses the text into a document first, so it also shows that loading XML
        // changes nothing the encoder depends on.
        ASSERT_TRUE(doc->loadXml(xml, false, log));
        DataBuffer again;
        EXPECT_TRUE(Der::xml_to_der(*doc, again, log));
        EXPECT_EQ(stringOf(again) == der, true);
        doc->deleteSelf();
    }
}

TEST(DerXml, OddTypesComeBackToo) {
    TempDir dir;
    std::string longHex;
    for (int i = 0; i < 300; ++i) longHex += "5A";
    // IMPLICIT:20U and 12U put chosen bytes under the T61String and UTF8String tags: 41 E9 42 is
    // Latin-1 text, while C3 28 is not valid UTF-8. Openssl drops the blank at the end of a config
    // value, so the content of k is " padded" with only the leading blank.
    const std::string der = opensslGenconf(
        dir,
        "asn1=SEQUENCE:s\n[s]\n"
        "a=BMPSTRING:hello\nb=IMPLICIT:20U,FORMAT:HEX,OCTETSTRING:41E942\nc=GENERALIZEDTIME:20251231235959Z\n"
        "d=IMPLICIT:1000A,UTF8:high tag\ne=EXPLICIT:31C,INTEGER:5\nf=IMPLICIT:200000P,NULL\n"
        "g=FORMAT:HEX,OCTETSTRING:" +
            longHex +
            "\nh=VISIBLESTRING:vis\ni=NUMERICSTRING:123\n"
            "j=FORMAT:BITLIST,BITSTRING:1,3,5\nk=UTF8: padded \nl=IMPLICIT:12U,FORMAT:HEX,OCTETSTRING:C328\n"
            "m=BOOLEAN:TRUE\nn=INTEGER:-129\no=IA5STRING:a&b<c>\n");
    ASSERT_FALSE(der.empty());
    StringBuffer xml;
    ASSERT_TRUE(toXml(der, true, false, xml));
    EXPECT_EQ(backToDer(xml) == der, true) << xml.getString();
    const std::string x = xml.getString();
    // A BMPString has no element name of its own and appears under its universal tag, 30. The
    // base64 holds two bytes per character: 00 68 00 65 and so on.
    EXPECT_NE(x.find("<universal tag=\"30\" constructed=\"0\">AGgAZQBsAGwAbw==</universal>"), std::string::npos);
    // Byte E9 is read as Latin-1 and written as UTF-8, C3 A9; encoding must turn it back into one
    // byte. The literal is split because B would otherwise be read as part of the hex escape.
    EXPECT_NE(x.find("<t61>A\xC3\xA9"
                     "B</t61>"),
              std::string::npos);
    EXPECT_NE(x.find("<application tag=\"1000\" constructed=\"0\">"), std::string::npos);
    EXPECT_NE(x.find("<contextSpecific tag=\"31\" constructed=\"1\"><int>05</int></contextSpecific>"),
              std::string::npos);
    // n counts the bits in use. The highest one set is bit 5, so six are used and two of the byte
    // are padding.
    EXPECT_NE(x.find("<bits n=\"6\">54</bits>"), std::string::npos);
    EXPECT_NE(x.find("<bool>FF</bool>"), std::string::npos);
    // Integers are written as their two's complement content octets, so -129 appears as FF7F and
    // not as a decimal number.
    EXPECT_NE(x.find("<int>FF7F</int>"), std::string::npos);
    EXPECT_NE(x.find("<ia5>a&amp;b&lt;c&gt;</ia5>"), std::string::npos);
    // Text that would not survive as element text goes as base64.
    EXPECT_NE(x.find("<universal tag=\"12\" constructed=\"0\">IHBhZGRlZA==</universal>"), std::string::npos);
    // C3 28 cannot be XML text, so the bytes themselves are encoded.
    EXPECT_NE(x.find("<universal tag=\"12\" constructed=\"0\">wyg=</universal>"), std::string::npos);
}

TEST(DerXml, SideListTakesLongOctetStrings) {
    std::string big(300, 'q');
    // SEQUENCE { OCTET STRING 300 bytes, OCTET STRING "ab", constructed
    // OCTET STRING of two 200-byte parts }
    std::string cons = "\x24\x82\x01\x96" + std::string("\x04\x81\xC8", 3) + std::string(200, 'x') +
                       std::string("\x04\x81\xC8", 3) + std::string(200, 'y');
    // Lengths: 01 2C is 300, C8 is 200, and 01 96 is 406, two parts with three header bytes each.
    // "ab" stands in a literal of its own because both letters are hex digits and would be
    // swallowed by the \x02 escape before them.
    std::string content = std::string("\x04\x82\x01\x2C", 4) + big +
                          "\x04\x02"
                          "ab" +
                          cons;
    // The content is 304 + 4 + 410 = 718 bytes, 0x02CE, so the header is 30 82 02 CE. Two length
    // octets are written whatever the size, which is right only from 256 to 65535 bytes.
    std::string der = std::string("\x30\x82", 2) + static_cast<char>(content.size() >> 8) +
                      static_cast<char>(content.size() & 0xFF) + content;
    ExtPtrArray side;
    // The list deletes the buffers that der_to_xml puts into it.
    side.setOwnsObjects(true);
    StringBuffer xml;
    ASSERT_TRUE(toXml(der, false, true, xml, &side));
    // The text of a src="ext" element is an index into the list, counted from 0. The two-byte
    // string stays in the XML as base64 and takes no index.
    EXPECT_STREQ(xml.getString(),
                 "<sequence><octets src=\"ext\">0</octets><octets>YWI=</octets>"
                 "<octets src=\"ext\" fromConstructed=\"1\">1</octets></sequence>");
    ASSERT_EQ(side.getSize(), 2);
    EXPECT_EQ(stringOf(*static_cast<DataBuffer*>(side.elementAt(0))), big);
    // The segments of a constructed string are joined into one buffer of 400 bytes;
    // fromConstructed records the form in which they came.
    EXPECT_EQ(stringOf(*static_cast<DataBuffer*>(side.elementAt(1))), std::string(200, 'x') + std::string(200, 'y'));

    // Without a list the bytes stay in the XML and the DER comes back.
    StringBuffer inline_;
    ASSERT_TRUE(toXml(der, false, true, inline_));
    // Byte-identical output means the inline form keeps the constructed string and its two
    // segments apart.
    EXPECT_EQ(backToDer(inline_) == der, true);
    // The side-list form cannot be encoded without its list.
    LogNull log;
    DataBuffer none;
    // The bare index is no substitute for the content, so encoding has to fail and not write the
    // digit as data.
    EXPECT_FALSE(Der::xmlStrToDer(xml, none, log));
}

TEST(DerXml, StrictAndLenientModes) {
    StringBuffer xml;
    LogNull log;
    DataBuffer empty;
    // Lenient mode still needs at least one element, so empty input fails here as well.
    EXPECT_FALSE(Der::der_to_xml(empty, false, false, xml, nullptr, log));

    // SEQUENCE { INTEGER 1, OCTET STRING running past the end }
    const std::string damaged = fromHex("300602010104056162");
    // The OCTET STRING claims five bytes but only two are left in the input. Lenient mode keeps
    // the INTEGER read before it and still closes the sequence, so the XML stays well formed.
    EXPECT_FALSE(toXml(damaged, true, false, xml));
    StringBuffer kept;
    EXPECT_TRUE(toXml(damaged, false, false, kept));
    EXPECT_STREQ(kept.getString(), "<sequence><int>01</int></sequence>");

    // A non-minimal INTEGER: strict refuses, lenient writes it.
    StringBuffer lenient;
    // 00 01 has a leading zero that the value 1 does not need, which DER forbids. Lenient mode
    // copies the octets unchanged and does not normalise them.
    EXPECT_FALSE(toXml(fromHex("02020001"), true, false, xml));
    EXPECT_TRUE(toXml(fromHex("02020001"), false, false, lenient));
    EXPECT_STREQ(lenient.getString(), "<int>0001</int>");

    // Two elements: both, or only the first.
    StringBuffer both, first;
    // The input is 05 00 followed by 01 01 FF. With first off, sibling elements are written side
    // by side without a common root.
    EXPECT_TRUE(toXml(fromHex("05000101FF"), true, false, both));
    EXPECT_STREQ(both.getString(), "<null /><bool>FF</bool>");
    EXPECT_TRUE(toXml(fromHex("05000101FF"), true, true, first));
    EXPECT_STREQ(first.getString(), "<null />");

    // No element at all.
    StringBuffer none;
    // A tag without a length octet: nothing can be kept, so lenient mode fails too.
    EXPECT_FALSE(toXml(fromHex("30"), false, false, none));

    lvtest::RecordingLog rec;
    Der::logDerAsXml(bytesOf(fromHex("3003020105")), rec);
    EXPECT_EQ(rec.valueOf("der_xml"), "<sequence><int>05</int></sequence>");
}

TEST(DerXml, XmlErrorsAndAsnOctets) {
    LogNull log;
    // One fault each: an unknown element, an arc that is no number, a character that is no hex
    // digit, 20 bits claimed for one byte, a tag that is no number and no tag at all.
    const char* bad[] = {"<sequence><nonsense/></sequence>",
                         "<oid>1.2.x</oid>",
                         "<int>0G</int>",
                         "<bits n=\"20\">FF</bits>",
                         "<contextSpecific tag=\"x\" constructed=\"0\"/>",
                         "<universal constructed=\"0\"/>"};
    for (const char* t : bad) {
        SCOPED_TRACE(t);
        DataBuffer out;
        EXPECT_FALSE(Der::xmlStrToDer(StringBuffer(t), out, log));
    }

    ClsXml* doc = ClsXml::createNewCls();
    // asnOctets stands for an OCTET STRING whose content is the encoding of the elements inside
    // it, here a subjectAltName value.
    ASSERT_TRUE(doc->loadXml(StringBuffer("<set><sequence><oid>2.5.29.17</oid>"
                                          "<asnOctets><sequence><contextSpecific tag=\"2\" constructed=\"0\">"
                                          "YS5leGFtcGxl</contextSpecific></sequence></asnOctets>"
                                          "</sequence></set>"),
                             false, log));
    DataBuffer direct;
    // The direct encoding has to come first, because encodeXmlAsnOctets changes the document in
    // place and replaces asnOctets with a plain octets element.
    ASSERT_TRUE(Der::xml_to_der(*doc, direct, log));
    ASSERT_TRUE(Der::encodeXmlAsnOctets(*doc, log));
    StringBuffer text;
    doc->getXml(true, text, log);
    EXPECT_NE(std::string(text.getString()).find("<octets>MAuCCWEuZXhhbXBsZQ==</octets>"), std::string::npos)
        << text.getString();
    DataBuffer viaOctets;
    ASSERT_TRUE(Der::xml_to_der(*doc, viaOctets, log));
    EXPECT_EQ(hexUpper(direct), hexUpper(viaOctets));
    // From the inside out: 9 characters with their header make 0B, the sequence around them makes
    // 0D for the OCTET STRING, 5 + 15 gives 14 for the inner SEQUENCE and 22 gives 16 for the SET.
    EXPECT_EQ(hexUpper(direct), "311630140603551D11040D300B8209612E6578616D706C65");
    doc->deleteSelf();
}

TEST(DerXml, BmpStringElement) {
    TempDir dir;
    // The text mixes characters of one, two and three UTF-8 bytes; in the BMPString each becomes
    // two bytes, the euro sign 20 AC.
    const std::string der = opensslGenconf(dir,
                                           "asn1=FORMAT:UTF8,BMPSTRING:Gr\xC3\xBC\xC3\x9F"
                                           "e \xE2\x82\xAC\n");
    StringBuffer xml;
    ASSERT_TRUE(toXml(der, true, true, xml));
    ClsXml* doc = ClsXml::createNewCls();
    LogNull log;
    ASSERT_TRUE(doc->loadXml(xml, false, log));
    StringBuffer text;
    // Takes the universal tag 30 element at the document root, decodes its base64 and converts the
    // two-byte characters back to UTF-8.
    EXPECT_TRUE(Der::getBmpString(*doc, text, log));
    EXPECT_STREQ(text.getString(),
                 "Gr\xC3\xBC\xC3\x9F"
                 "e \xE2\x82\xAC");
    doc->deleteSelf();
}

TEST(DerItems, ItemTreeBuildsADigestInfo) {
    AsnItem* info = AsnItem::newSequence();
    AsnItem* alg = AsnItem::newSequence();
    ASSERT_TRUE(alg->appendOid("2.16.840.1.101.3.4.2.1"));
    ASSERT_TRUE(alg->appendNull());
    // From here info owns alg, which is why only info is released at the end.
    ASSERT_TRUE(info->append(alg));
    const unsigned char digest[32] = {0};
    ASSERT_TRUE(info->appendOctet(digest, 32));
    DataBuffer der;
    ASSERT_TRUE(Der::EncodeAsn(info, der));
    // RFC 8017 section 9.2 note 1: the SHA-256 DigestInfo prefix.
    EXPECT_EQ(hexUpper(der).substr(0, 38), "3031300D060960864801650304020105000420");
    uint32_t used = 0;
    LogNull log;
    AsnItem* back = Der::DecodeAsn(der.getData2(), der.getSize(), used, log);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isConstructed());
    StringBuffer oid;
    // get_seq counts from 0: the first child is the algorithm sequence, and its first child is the
    // OID.
    EXPECT_TRUE(back->get_seq(0)->get_seq(0)->getOidStr(oid));
    EXPECT_STREQ(oid.getString(), "2.16.840.1.101.3.4.2.1");
    // The decoded tree is independent of info, so each root needs its own release.
    back->decRefCount();
    info->decRefCount();
}

TEST(DerOcsp, OpensslResponsesGiveGoodRevokedAndUnknown) {
    OpensslFixtures& fx = OpensslFixtures::get();
    const std::string resp = fx.der("ocsp-response");
    ASSERT_FALSE(resp.empty());
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    ExtPtrArray certs;
    certs.setOwnsObjects(true);
    DataBuffer sig;
    LogNull log;
    // The return value is the responseStatus of the reply, 0 for successful. The pointer form of
    // the list receives certificates.
    EXPECT_EQ(Der::parseOcspReply(bytesOf(resp), *json, &certs, log, &sig), 0);
    StringBuffer text;
    json->emitToSb(text, log);
    const std::string j = text.getString();
    EXPECT_NE(j.find("\"responseTypeName\":\"ocspBasic\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"responderIdChoice\":\"byName\""), std::string::npos) << j;
    // Good, revoked and unknown, in the order asked; openssl's text agrees.
    const std::string said = toolOutput("cd '" + fx.dir.path() +
                                        "' && openssl ocsp -respin resp.ocsp -resp_text "
                                        "-noverify 2>/dev/null");
    EXPECT_NE(said.find("Cert Status: good"), std::string::npos);
    EXPECT_NE(said.find("Cert Status: revoked"), std::string::npos);
    EXPECT_NE(said.find("Cert Status: unknown"), std::string::npos);
    // Status 0, 1 and 2 stand for good, revoked and unknown. Comparing the positions in the text
    // checks that the answers keep their order.
    const size_t c0 = j.find("\"status\":0"), c1 = j.find("\"status\":1"), c2 = j.find("\"status\":2");
    ASSERT_NE(c0, std::string::npos) << j;
    ASSERT_NE(c1, std::string::npos);
    ASSERT_NE(c2, std::string::npos);
    EXPECT_LT(c0, c1);
    EXPECT_LT(c1, c2);
    EXPECT_NE(j.find("\"serialNumber\":\"4242\""), std::string::npos);
    EXPECT_NE(j.find("\"revocationReason\":1"), std::string::npos);  // keyCompromise
    EXPECT_NE(j.find("\"hashAlg\":\"SHA-1\""), std::string::npos) << j;
    EXPECT_EQ(certs.getSize(), 1);  // the responder's certificate
    EXPECT_GT(sig.getSize(), 0u);
    json->deleteSelf();

    ClsJsonObject* j2 = ClsJsonObject::createNewCls();
    ExtPtrArray singles;
    singles.setOwnsObjects(true);
    // This overload takes the list by reference and fills it with the single responses, one for
    // each of the three certificates asked about, not with the responder's certificates.
    EXPECT_EQ(Der::parseOcspReply(bytesOf(resp), *j2, singles, log, 0), 0);
    EXPECT_EQ(singles.getSize(), 3);
    j2->deleteSelf();

    // Errors: empty, not ASN.1, an unreadable status, a refusal.
    ClsJsonObject* j3 = ClsJsonObject::createNewCls();
    // Input that gives no ASN.1 tree returns -1; a tree whose status cannot be read returns 255.
    EXPECT_EQ(Der::parseOcspReply(DataBuffer(), *j3, nullptr, log, nullptr), -1);
    EXPECT_EQ(Der::parseOcspReply(bytesOf("garbage"), *j3, nullptr, log, nullptr), -1);
    // The status is an INTEGER (02) where an ENUMERATED (0A) is required.
    EXPECT_EQ(Der::parseOcspReply(bytesOf(fromHex("3003020101")), *j3, nullptr, log, nullptr), 255);
    // A well-formed refusal carries no response data, and its status is returned as it is: 6,
    // unauthorized.
    EXPECT_EQ(Der::parseOcspReply(bytesOf(fromHex("30030A0106")), *j3, nullptr, log, nullptr), 6);
    // A constructed status (found by fuzzing).
    EXPECT_EQ(Der::parseOcspReply(bytesOf(fromHex("30802A0000000A")), *j3, nullptr, log, nullptr), 255);
    j3->deleteSelf();
}

}  // namespace

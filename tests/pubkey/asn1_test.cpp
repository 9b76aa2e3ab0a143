// The node tree against openssl: what openssl writes decodes to the elements
// asn1parse lists and encodes back byte for byte; what the builders make is
// what openssl's -genconf makes.
#include "Asn1TestSupport.h"

#include <climits>

#include "pubkey/LumvekMp.h"
#include "pubkey/Oid.h"

namespace {

// A decoded tree together with the number of input bytes the decoder used, which callers compare
// with the input size to detect trailing bytes.
struct Decoded {
    Asn1Owner root;
    uint32_t consumed = 0;
};

// Failure shows only as a null root, so callers assert d.root before they touch the tree.
void decode(const std::string& der, Decoded& d) {
    LogNull log;
    d.root.reset(Asn1::DecodeToAsn(reinterpret_cast<const unsigned char*>(der.data()),
                                   static_cast<uint32_t>(der.size()), d.consumed, log));
}

// Uses EXPECT because gtest's ASSERT macros need a void function. After a failed encode the caller
// still gets whatever the buffer holds, and its own comparison then fails too.
std::string encode(const Asn1& node, bool indefiniteAllowed = false) {
    LogNull log;
    DataBuffer out;
    EXPECT_TRUE(node.EncodeToDer(out, indefiniteAllowed, log));
    return stringOf(out);
}

TEST(Asn1, OpensslOutputsDecodeAsAsn1parseListsAndEncodeBack) {
    OpensslFixtures& fx = OpensslFixtures::get();
    const char* names[] = {
        "x509",      "x509-leaf",       "ca-issued",       "req", "genpkey-rsa-pkcs8", "rsa-spki",
        "rsa-pkcs1", "pkcs8-encrypted", "genpkey-ed25519", "crl", "ocsp-request",      "ocsp-response"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string der = fx.der(name);
        ASSERT_FALSE(der.empty()) << "openssl did not make the fixture";
        Decoded d;
        decode(der, d);
        ASSERT_TRUE(d.root);
        EXPECT_EQ(d.consumed, der.size());
        // Comparing a bool keeps a failure from printing kilobytes of binary DER.
        EXPECT_EQ(encode(*d.root.get()) == der, true);

        std::vector<ParsedElement> ours;
        walkTree(*d.root.get(), 0, 0, ours);
        fx.dir.write("cur.der", der);
        EXPECT_EQ(ours, opensslElements(fx.dir.file("cur.der")));

        // Every OID's dotted text makes, through openssl, the same content.
        std::vector<std::string> dotted, contents;
        collectOids(*d.root.get(), dotted);
        collectOidContents(*d.root.get(), contents);
        // The two lists run in parallel, the n-th text belonging to the n-th content. Unequal
        // sizes would make the comparison below meaningless.
        ASSERT_EQ(dotted.size(), contents.size());
        if (dotted.empty()) continue;  // PKCS#1 has none
        std::string conf = "asn1=SEQUENCE:s\n[s]\n";
        // Every OID gets its own key (o0, o1, ...), because a repeated name in an openssl config
        // section replaces the earlier entry, and an OID may occur several times in one object.
        for (size_t i = 0; i < dotted.size(); ++i) conf += "o" + std::to_string(i) + "=OID:" + dotted[i] + "\n";
        Decoded gen;
        decode(opensslGenconf(fx.dir, conf), gen);
        ASSERT_TRUE(gen.root);
        std::vector<std::string> genContents;
        collectOidContents(*gen.root.get(), genContents);
        EXPECT_EQ(genContents, contents);
    }
}

TEST(Asn1, OddTypesFromGenconf) {
    TempDir dir;
    std::string longHex;
    // 70000 is 0x011170, so the OCTET STRING needs the long length form with three length octets:
    // 83 01 11 70.
    for (int i = 0; i < 70000; ++i) longHex += "A5";
    // The tags 31, 1000 and 200000 do not fit the five tag bits of the identifier octet and go
    // into base-128 octets after it: 1000 is 7 * 128 + 104, written 87 68, and 200000 takes three
    // octets, 8C 9A 40. The letters A, C and P select the application, context-specific and
    // private classes.
    const std::string conf =
        "asn1=SEQUENCE:s\n[s]\n"
        "a=BMPSTRING:hello\n"
        "b=T61STRING:abc\n"
        "c=GENERALIZEDTIME:20251231235959Z\n"
        "d=IMPLICIT:1000A,UTF8:high tag\n"
        "e=EXPLICIT:31C,INTEGER:5\n"
        "f=IMPLICIT:200000P,NULL\n"
        "g=FORMAT:HEX,OCTETSTRING:" +
        longHex +
        "\n"
        "h=VISIBLESTRING:vis\n"
        "i=NUMERICSTRING:123\n"
        "j=FORMAT:BITLIST,BITSTRING:1,3,5\n"
        "k=SET:t\n"
        "[t]\n"
        "x=INTEGER:-129\n"
        "y=BOOLEAN:TRUE\n";
    const std::string der = opensslGenconf(dir, conf);
    ASSERT_FALSE(der.empty());
    Decoded d;
    decode(der, d);
    ASSERT_TRUE(d.root);
    EXPECT_EQ(encode(*d.root.get()) == der, true);
    std::vector<ParsedElement> ours;
    walkTree(*d.root.get(), 0, 0, ours);
    dir.write("odd.der", der);
    EXPECT_EQ(ours, opensslElements(dir.file("odd.der")));

    const Asn1& s = *d.root.get();
    // Children keep the order of the config keys, so index 0 is a, 3 is d, 5 is f, 6 is g and 9 is
    // j.
    EXPECT_EQ(s.getAsnPart(0)->getAsnTag(), Asn1::kTagBmpString);
    EXPECT_EQ(s.getAsnPart(3)->getAsnClass(), Asn1::kApplication);
    EXPECT_EQ(s.getAsnPart(3)->getAsnTag(), 1000u);
    EXPECT_EQ(s.getAsnPart(5)->getAsnClass(), Asn1::kPrivate);
    EXPECT_EQ(s.getAsnPart(5)->getAsnTag(), 200000u);
    EXPECT_EQ(s.getAsnPart(6)->contentBytes()->getSize(), 70000u);
    DataBuffer bits;
    ASSERT_TRUE(s.getAsnPart(9)->getBitString(bits));
    // Bit 0 is the most significant, so the byte is 0x40 + 0x10 + 0x04 = 0x54. The octet counting
    // the unused bits is not part of the result.
    EXPECT_EQ(hexUpper(bits), "54");  // bits 1, 3 and 5
}

// Appends one node from each builder under test to a SEQUENCE and compares the encoding with what
// openssl makes of an equivalent config. The two lists must stay in the same order.
TEST(Asn1, BuildersMatchGenconf) {
    Asn1Owner seq(Asn1::newSequence());
    ASSERT_TRUE(seq);
    // These values sit where the shortest two's complement form changes length: 127 is 7F but 128
    // needs 00 80, and -128 is 80 but -129 needs FF 7F.
    const int ints[] = {0, -1, 127, 128, -128, -129, 65535, INT_MAX, INT_MIN};
    for (int v : ints) ASSERT_TRUE(seq->AppendPart(Asn1::newInteger(v)));
    seq->AppendPart(Asn1::newBoolean(true));
    seq->AppendPart(Asn1::newNull());
    seq->AppendPart(Asn1::newOid("1.2.840.113549.1.1.11"));
    // The first two arcs share one number, 2 * 40 + 999 = 1079, which already takes two octets (88
    // 37). The last arc is 2^64 - 1, the largest that fits 64 bits.
    seq->AppendPart(Asn1::newOid("2.999.18446744073709551615"));
    const unsigned char abc[] = {'a', 'b', 'c'};
    seq->AppendPart(Asn1::newOctetString(abc, 3));
    seq->AppendPart(Asn1::newAsnString(Asn1::kTagUtf8String, "h\xC3\xA9llo"));
    seq->AppendPart(Asn1::newAsnString(Asn1::kTagPrintableString, "Ab 1"));
    seq->AppendPart(Asn1::newAsnString(Asn1::kTagIa5String, "a@b"));
    seq->AppendPart(Asn1::newBmpString("h\xC3\xA9"));
    Asn1* explicit0 = Asn1::newContextSpecificContructed(0);
    explicit0->AppendPart(Asn1::newInteger(5));
    // The parent takes over the appended node, so only seq needs an owner; explicit0 must not be
    // deleted here.
    seq->AppendPart(explicit0);
    DataBuffer* xyz = new DataBuffer;
    xyz->append("xyz", 3);
    // The heap buffer is handed over to the new node and is not deleted here.
    seq->AppendPart(Asn1::newContextSpecificPrimitive(2, xyz));
    // Zero is the Unix epoch, which the config below spells 700101000000Z.
    seq->AppendPart(Asn1::newUtcTimeAt(0));
    // Read as two's complement, FF 01 is 0xFF01 - 0x10000 = -255, the value of si in the config.
    const unsigned char neg[] = {0xFF, 0x01};
    seq->AppendPart(Asn1::newSignedInteger3(neg, 2));
    const unsigned char high[] = {0x00, 0x80, 0x01};
    // The magnitude 80 01 has its top bit set and would read as negative, so the builder has to
    // put a 00 in front. The next call passes that zero itself, and both must encode as 02 03 00
    // 80 01.
    seq->AppendPart(Asn1::newUnsignedInteger2(high + 1, 2));
    seq->AppendPart(Asn1::newUnsignedInteger2(high, 3));  // no second zero
    Oid oid;
    const unsigned int arcs[] = {1, 3, 14, 3, 2, 26};
    ASSERT_TRUE(oid.setByLongs(arcs, 6));
    seq->AppendPart(Asn1::newOid(oid));
    Asn1* set = Asn1::newSet();
    set->AppendPart(Asn1::newNull());
    // Changing class and tag keeps the constructed form, so the SET becomes A1 02 05 00, the same
    // as openssl's IMPLICIT:1C,SET.
    set->setClassAndTag(Asn1::kContextSpecific, 1);
    seq->AppendPart(set);
    // Nine integers and seventeen other nodes. Most appends above are unchecked, and a builder
    // that returned null would show up here as a lower count.
    EXPECT_EQ(seq->numAsnParts(), 26);

    const std::string conf =
        "asn1=SEQUENCE:s\n[s]\n"
        "i0=INTEGER:0\ni1=INTEGER:-1\ni2=INTEGER:127\ni3=INTEGER:128\ni4=INTEGER:-128\n"
        "i5=INTEGER:-129\ni6=INTEGER:65535\ni7=INTEGER:2147483647\ni8=INTEGER:-2147483648\n"
        "b=BOOLEAN:TRUE\nn=NULL\no1=OID:1.2.840.113549.1.1.11\no2=OID:2.999.18446744073709551615\n"
        "os=OCTETSTRING:abc\nu=FORMAT:UTF8,UTF8String:h\xC3\xA9llo\np=PRINTABLESTRING:Ab 1\n"
        "ia=IA5STRING:a@b\nbmp=FORMAT:UTF8,BMPSTRING:h\xC3\xA9\n"
        "e=EXPLICIT:0C,INTEGER:5\ncs=IMPLICIT:2C,OCTETSTRING:xyz\nt=UTCTIME:700101000000Z\n"
        "si=INTEGER:-255\nu1=INTEGER:0x8001\nu2=INTEGER:0x8001\n"
        "o3=OID:1.3.14.3.2.26\nst=IMPLICIT:1C,SET:z\n[z]\nn=NULL\n";
    TempDir dir;
    const std::string expected = opensslGenconf(dir, conf);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(toHex(encode(*seq.get())), toHex(expected));
}

TEST(Asn1, BuildersRefuseBadInput) {
    // Each text breaks one rule: too few arcs, a root arc above 2, a second arc of 40 under root
    // 1, empty arcs, a letter, and 2^64, one more than the largest arc accepted above.
    const char* badOids[] = {"",     "1", "3.1", "1.40", "1..2", "1.2.", ".1.2", "1.2a", "1.2.18446744073709551616",
                             nullptr};
    for (const char* t : badOids) {
        SCOPED_TRACE(t ? t : "(null)");
        EXPECT_EQ(Asn1::newOid(t), nullptr);
    }
    // An INTEGER needs at least one content octet, so zero-length input has no encoding.
    EXPECT_EQ(Asn1::newSignedInteger3(nullptr, 0), nullptr);
    const unsigned char one = 1;
    EXPECT_EQ(Asn1::newUnsignedInteger2(&one, 0), nullptr);
    EXPECT_EQ(Asn1::newAsnString(Asn1::kTagInteger, "x"), nullptr);
    // About a thousand years before 1970, far outside what UTCTime's two-digit year can express.
    // The LL suffix matters because the product does not fit 32 bits.
    EXPECT_EQ(Asn1::newUtcTimeAt(-1000LL * 365 * 86400), nullptr);

    Asn1Owner seq(Asn1::newSequence());
    EXPECT_FALSE(seq->AppendPart(nullptr));
    Asn1Owner prim(Asn1::newNull());
    // A NULL is primitive and cannot hold children. The refused node is still consumed by
    // AppendPart, so the caller must not free it.
    EXPECT_FALSE(prim->AppendPart(Asn1::newNull()));  // released, not leaked
    EXPECT_EQ(seq->numAsnParts(), 0);

    Asn1Owner now(Asn1::newUtcTime());
    ASSERT_TRUE(now);
    // The current time cannot be compared with a fixed text, so only the shape YYMMDDHHMMSSZ is
    // checked: twelve digits and the Z.
    EXPECT_EQ(now->contentBytes()->getSize(), 13u);
    EXPECT_EQ(now->contentBytes()->lastByte(), 'Z');
}

TEST(Asn1, AccessorsOnOpensslObjects) {
    OpensslFixtures& fx = OpensslFixtures::get();
    Decoded leaf;
    decode(fx.der("x509-leaf"), leaf);
    ASSERT_TRUE(leaf.root);
    ASSERT_TRUE(leaf.root->isSequence());
    StringBuffer sigAlg;
    EXPECT_TRUE(leaf.root->digForOid("21", sigAlg));
    EXPECT_STREQ(sigAlg.getString(), "1.2.840.10045.4.3.2");  // the EC CA signed it
    StringBuffer inner;
    // "131" goes to the tbsCertificate, its third child (after version and serial number) and that
    // one's first child: the inner copy of the signature algorithm, which must equal the outer
    // one.
    EXPECT_TRUE(leaf.root->digForOid("131", inner));
    EXPECT_STREQ(inner.getString(), "1.2.840.10045.4.3.2");
    uint32_t serial = 0;
    EXPECT_TRUE(leaf.root->getAsnPart(0)->getChildUnsignedLong(1, serial));
    // The top bit of FF 01 is set, so DER stores the serial as 00 FF 01; the accessor has to drop
    // the sign octet and not return a negative or truncated number.
    EXPECT_EQ(serial, 0xFF01u);
    uint32_t version = 0;
    EXPECT_TRUE(leaf.root->digForNode("11")->getChildUnsignedLong(0, version));
    // X.509 counts versions from zero, so 2 means v3. "11" is the [0] wrapper around the INTEGER.
    EXPECT_EQ(version, 2u);
    EXPECT_FALSE(leaf.root->getChildUnsignedLong(0, version));  // a SEQUENCE
    EXPECT_FALSE(leaf.root->getChildUnsignedLong(9, version));
    // The tbsCertificate has no ninth child, and x in the next path is no digit; both give null.
    EXPECT_EQ(leaf.root->digForNode("19"), nullptr);
    EXPECT_EQ(leaf.root->digForNode("1x"), nullptr);

    // The signature BIT STRING holds the ECDSA SEQUENCE { r, s }.
    DataBuffer sig;
    ASSERT_TRUE(leaf.root->getAsnPart(2)->getBitString(sig));
    uint32_t used = 0;
    LogNull log;
    Asn1Owner rs(Asn1::DecodeToAsnStrict(sig.getData2(), sig.getSize(), used, log));
    ASSERT_TRUE(rs);
    // Strict decoding has to end exactly at the last byte of the BIT STRING, which also shows that
    // the unused-bits octet was removed.
    EXPECT_EQ(used, sig.getSize());
    EXPECT_EQ(rs->numAsnParts(), 2);

    // The PKCS#8 key's OCTET STRING is the PKCS#1 key openssl writes.
    Decoded pk8;
    decode(fx.der("genpkey-rsa-pkcs8"), pk8);
    ASSERT_TRUE(pk8.root);
    DataBuffer pkcs1;
    // A PKCS#8 key is version, algorithm, OCTET STRING, hence path "3"; path "1" below is the
    // version INTEGER and must be refused.
    EXPECT_TRUE(pk8.root->digForOctets("3", pkcs1));
    EXPECT_EQ(stringOf(pkcs1) == fx.der("rsa-pkcs1"), true);
    DataBuffer notOctets;
    EXPECT_FALSE(pk8.root->digForOctets("1", notOctets));
    DataBuffer child;
    EXPECT_TRUE(pk8.root->getAsnChildContent(0, child));
    // Content means the value octets alone: version 0 gives 00, without its tag and length.
    EXPECT_EQ(hexUpper(child), "00");

    // The modulus as a big integer, against openssl's text.
    Decoded pkcs1Tree;
    decode(fx.der("rsa-pkcs1"), pkcs1Tree);
    ASSERT_TRUE(pkcs1Tree.root);
    mp_int n;
    // Part 0 of a PKCS#1 key is the version, so the modulus is part 1.
    ASSERT_TRUE(pkcs1Tree.root->getAsnPart(1)->getMpInt(n));
    StringBuffer hex;
    ASSERT_TRUE(LumvekMp::mpint_to_radix(n, hex, 16));
    fx.dir.write("k.der", fx.der("rsa-pkcs1"));
    const std::string modulus =
        toolOutput("openssl rsa -inform DER -in '" + fx.dir.file("k.der") + "' -noout -modulus 2>/dev/null");
    EXPECT_EQ("Modulus=" + std::string(hex.getString()) + "\n", modulus);
}

TEST(Asn1, OneStepDecodingAndInnerDecoding) {
    const std::string der = OpensslFixtures::get().der("x509");
    LogNull log;
    Asn1Owner cert(Asn1::DecodeToAsn_1Step(reinterpret_cast<const unsigned char*>(der.data()),
                                           static_cast<uint32_t>(der.size()), log));
    ASSERT_TRUE(cert);
    // One-step decoding reads only the outer header and keeps the content as raw bytes, so there
    // are no children until DecodeInner is called.
    EXPECT_TRUE(cert->hasEncodedContent());
    EXPECT_EQ(cert->numAsnParts(), 0);
    EXPECT_EQ(encode(*cert.get()) == der, true);

    // False opens a single level, leaving the children with raw content of their own; true, used
    // on tbs below, decodes all the way down. Encoding must give the same bytes in each mixed
    // state.
    ASSERT_TRUE(cert->DecodeInner(false, log));
    ASSERT_EQ(cert->numAsnParts(), 3);
    Asn1* tbs = cert->getAsnPart(0);
    EXPECT_TRUE(tbs->hasEncodedContent());
    EXPECT_EQ(tbs->numAsnParts(), 0);
    EXPECT_EQ(encode(*cert.get()) == der, true);

    ASSERT_TRUE(tbs->DecodeInner(true, log));
    EXPECT_GT(tbs->numAsnParts(), 5);
    EXPECT_FALSE(tbs->getAsnPart(3)->hasEncodedContent());  // issuer decoded all levels
    EXPECT_EQ(encode(*cert.get()) == der, true);

    // Damaged kept content: DecodeInner fails and keeps the bytes.
    Asn1Owner seq(Asn1::newSequence());
    // An INTEGER that claims five content bytes with only one following. The node must still
    // encode as 30 03 plus these three bytes.
    const unsigned char bad[] = {0x02, 0x05, 0x01};
    ASSERT_TRUE(seq->setEncodedContent(bad, 3));
    EXPECT_FALSE(seq->DecodeInner(true, log));
    EXPECT_TRUE(seq->hasEncodedContent());
    EXPECT_EQ(toHex(encode(*seq.get())), "3003020501");
}

TEST(Asn1, IndefiniteLengthsKeptOnlyWhenAllowed) {
    // SEQUENCE (indefinite) { OCTET STRING "abc", constructed OCTET STRING
    // (indefinite) { "x", "y" } }
    const std::string ber = fromHex("30800403616263248004017804017900000000");
    Decoded d;
    decode(ber, d);
    ASSERT_TRUE(d.root);
    EXPECT_EQ(d.consumed, ber.size());
    EXPECT_TRUE(d.root->hasIndefiniteLength());
    EXPECT_EQ(toHex(encode(*d.root.get(), true)), toHex(ber));
    // With definite lengths the end-of-contents markers vanish: the inner string becomes 24 06 and
    // the outer content is 5 + 8 = 13 bytes, 0d.
    EXPECT_EQ(toHex(encode(*d.root.get(), false)), "300d04036162632406040178040179");
    DataBuffer octets;
    ASSERT_TRUE(d.root->getAsnPart(1)->getAsnContent(octets));
    // The content of a constructed string is its segments joined, without their headers.
    EXPECT_EQ(stringOf(octets), "xy");

    LogNull log;
    Asn1Owner one(Asn1::DecodeToAsn_1Step(reinterpret_cast<const unsigned char*>(ber.data()),
                                          static_cast<uint32_t>(ber.size()), log));
    ASSERT_TRUE(one);
    // Only the outer header is rewritten here. The kept content is copied as it stands, inner 24
    // 80 and its marker included: 19 bytes less the two-byte header and the outer marker leave 15,
    // 0f.
    EXPECT_EQ(toHex(encode(*one.get(), false)), "300f" + toHex(ber.substr(2, ber.size() - 4)));
    ASSERT_TRUE(one->DecodeInner(true, log));
    // The end-of-contents octets are not counted as a child.
    EXPECT_EQ(one->numAsnParts(), 2);

    // openssl's streamed (BER) CMS agrees with asn1parse and comes back
    // unchanged with indefinite lengths allowed.
    OpensslFixtures& fx = OpensslFixtures::get();
    fx.dir.write("msg.txt", "streamed content");
    // With -stream openssl writes BER with indefinite lengths, because it does not know the
    // content size in advance.
    runTool("cd '" + fx.dir.path() +
            "' && openssl cms -sign -in msg.txt -signer ca.pem -inkey ca.key "
            "-outform DER -stream -out cms.ber >/dev/null 2>&1");
    const std::string cms = fx.dir.read("cms.ber");
    ASSERT_FALSE(cms.empty());
    Decoded c;
    decode(cms, c);
    ASSERT_TRUE(c.root);
    EXPECT_EQ(encode(*c.root.get(), true) == cms, true);
    std::vector<ParsedElement> ours;
    walkTree(*c.root.get(), 0, 0, ours);
    EXPECT_EQ(ours, opensslElements(fx.dir.file("cms.ber")));
}

}  // namespace

// Damaged and hostile DER: each case fails cleanly (under the sanitizers)
// in strict mode; the structural faults fail in lenient mode too.
#include "Asn1TestSupport.h"

#include "pubkey/Asn1Decoder.h"

namespace {

struct BadCase {
    const char* what;
    const char* hex;
    bool lenientToo;  // refused even when BER is accepted
};

// The rows marked true break the structure itself, such as 04 05 followed by only four bytes.
// Those marked false can be read but break a strict encoding rule, such as 02 02 00 01, where 02
// 01 01 would do, and lenient decoding must accept them.
const BadCase kBad[] = {
    {"empty identifier", "", true},
    {"no length octet", "30", true},
    {"length past the end", "040561626364", true},
    {"child past its parent", "300304056162636465", true},
    {"truncated long length", "0482FF", true},
    {"length of five octets", "0485010000000061", true},
    {"reserved length octet", "04FF00", true},
    {"indefinite primitive", "0480616200 00", true},
    {"missing end-of-contents", "30800500", true},
    {"end-of-contents in definite content", "30020000", true},
    {"bare end-of-contents", "0000", true},
    {"truncated tag number", "1F", true},
    {"tag number with leading zero septet", "1F800100", true},
    {"tag number above 32 bits", "1F9080808000 00", true},
    {"non-minimal long length", "04810161", false},
    {"length with leading zero octet", "0482000161", false},
    {"long tag form below 31", "1F0500", false},
    {"empty INTEGER", "0200", false},
    {"INTEGER with redundant zero", "02020001", false},
    {"INTEGER with redundant FF", "0202FF80", false},
    {"BOOLEAN of two octets", "01020000", false},
    {"BOOLEAN not 00 or FF", "010101", false},
    {"NULL with content", "050100", false},
    {"empty BIT STRING", "0300", false},
    {"BIT STRING with 8 unused bits", "03020800", false},
    {"OID with leading 0x80", "06028001", false},
    {"OID ending in a continuation octet", "0602 2A86", false},
    {"empty OID", "0600", false},
    {"constructed INTEGER", "2203020101", false},
    {"primitive SEQUENCE", "1000", false},
    {"indefinite length in DER", "308005000000", false},
};

// Spaces in the table are only for reading and are dropped before the conversion.
std::string bytes(const char* hex) {
    std::string clean;
    for (const char* p = hex; *p; ++p)
        if (*p != ' ') clean += *p;
    return fromHex(clean);
}

TEST(Asn1Malformed, TableFailsCleanly) {
    for (const BadCase& c : kBad) {
        SCOPED_TRACE(c.what);
        const std::string der = bytes(c.hex);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
        const uint32_t n = static_cast<uint32_t>(der.size());
        LogNull log;
        uint32_t used = 0;
        Asn1* strict = Asn1::DecodeToAsnStrict(p, n, used, log);
        EXPECT_EQ(strict, nullptr);
        // A returned node carries a reference that the caller must release. The check above does
        // not stop the test, so an unexpected node is still freed.
        if (strict) strict->decRefCount();
        Asn1* lenient = Asn1::DecodeToAsn(p, n, used, log);
        if (c.lenientToo) {
            EXPECT_EQ(lenient, nullptr);
        } else {
            EXPECT_NE(lenient, nullptr);
        }
        if (lenient) lenient->decRefCount();
        // One level keeps constructed content unchecked until DecodeInner.
        Asn1* oneStep = Asn1::DecodeToAsn_1Step(p, n, log);
        // Null means the outer element was already refused, which is a valid result here.
        // Otherwise a structural fault lies in the content, and DecodeInner has to find it.
        if (oneStep) {
            if (c.lenientToo) {
                EXPECT_FALSE(oneStep->DecodeInner(true, log));
            }
            oneStep->decRefCount();
        }
    }
}

TEST(Asn1Malformed, DeepNestingIsRefusedAtTheLimit) {
    // SEQUENCE inside SEQUENCE ... as deep as allowed decodes, one more fails.
    auto nested = [](int depth, bool indefinite) {
        std::string der;
        for (int i = 0; i < depth; ++i) der += indefinite ? std::string("\x30\x80", 2) : "";
        if (indefinite) {
            // Each open header needs one end marker of two zero bytes, so depth levels close with
            // 2 * depth zeros.
            der += std::string(2 * static_cast<size_t>(depth), '\0');
            return der;
        }
        std::string inner;
        // Wraps from the inside out, because each header needs the size of what it holds. A level
        // adds 2 bytes, or 3 once the content reaches 128. The single octet after 0x81 ends at
        // 255, so this form is correct up to depth 107: level 107 wraps 254 bytes, and level 108
        // would have to wrap 257.
        for (int i = 0; i < depth; ++i) {
            std::string outer = "\x30";
            const size_t len = inner.size();
            if (len < 128)
                outer += static_cast<char>(len);
            else
                outer += std::string("\x81", 1) + static_cast<char>(len);
            inner = outer + inner;
        }
        return inner;
    };
    for (bool indefinite : {false, true}) {
        SCOPED_TRACE(indefinite ? "indefinite" : "definite");
        LogNull log;
        uint32_t used = 0;
        const std::string ok = nested(Asn1::kMaxDepth, indefinite);
        Asn1Owner a(Asn1::DecodeToAsn(reinterpret_cast<const unsigned char*>(ok.data()),
                                      static_cast<uint32_t>(ok.size()), used, log));
        EXPECT_TRUE(a);
        // The count of used bytes includes every end marker, so nothing may be left over.
        EXPECT_EQ(used, ok.size());
        const std::string deep = nested(Asn1::kMaxDepth + 1, indefinite);
        Asn1Owner b(Asn1::DecodeToAsn(reinterpret_cast<const unsigned char*>(deep.data()),
                                      static_cast<uint32_t>(deep.size()), used, log));
        EXPECT_FALSE(b);
    }
    // A hostile 100,000-deep indefinite nest is refused without recursion.
    std::string hostile;
    for (int i = 0; i < 100000; ++i) hostile += std::string("\x30\x80", 2);
    LogNull log;
    uint32_t used = 0;
    EXPECT_EQ(Asn1::DecodeToAsn(reinterpret_cast<const unsigned char*>(hostile.data()),
                                static_cast<uint32_t>(hostile.size()), used, log),
              nullptr);
}

TEST(Asn1Malformed, WideInputStaysSmall) {
    // 100,000 one-byte INTEGERs: each node holds exactly its content, so
    // the tree stays within a few times the input.
    std::string content;
    // The mask keeps the top bit clear, so each value is a minimal, non-negative INTEGER of one
    // octet that strict mode accepts.
    for (int i = 0; i < 100000; ++i) content += std::string("\x02\x01", 2) + static_cast<char>(i & 0x7F);
    const uint32_t len = static_cast<uint32_t>(content.size());
    // The content is 300,000 bytes, or 0x0493E0, which needs three length octets: 30 83 04 93 E0.
    std::string der = std::string("\x30\x83", 2) + static_cast<char>(len >> 16) + static_cast<char>((len >> 8) & 0xFF) +
                      static_cast<char>(len & 0xFF) + content;
    LogNull log;
    uint32_t used = 0;
    Asn1Owner seq(Asn1::DecodeToAsnStrict(reinterpret_cast<const unsigned char*>(der.data()),
                                          static_cast<uint32_t>(der.size()), used, log));
    ASSERT_TRUE(seq);
    EXPECT_EQ(seq->numAsnParts(), 100000);
    // Checks the allocated size, not the used size: a buffer rounded up to even 16 bytes would
    // multiply across 100,000 nodes.
    EXPECT_EQ(seq->getAsnPart(99999)->contentBytes()->getBufSize(), 1u);
    DataBuffer out;
    ASSERT_TRUE(seq->EncodeToDer(out, false, log));
    // Comparing to a bool keeps gtest from printing two strings of 300 kB if they differ.
    EXPECT_EQ(stringOf(out) == der, true);
}

TEST(Asn1Malformed, ErrorsNameTheFaultAndItsOffset) {
    // The SEQUENCE's 6 bytes run from offset 2 to 7. The OCTET STRING starts at 5 and claims 5
    // bytes from offset 7, far past that end.
    const std::string der = bytes("3006 0201 01 0405 6162");  // OCTET STRING past its SEQUENCE
    Asn1Decoder decoder(reinterpret_cast<const unsigned char*>(der.data()), static_cast<uint32_t>(der.size()), true);
    uint32_t end = 0;
    EXPECT_EQ(decoder.decodeElement(0, false, false, end), nullptr);
    EXPECT_STREQ(decoder.error(), "ASN.1 length runs past the end of the data.");
    // The offset is that of the faulty element's tag, not of its length octet at 6.
    EXPECT_EQ(decoder.errorOffset(), 5u);

    // Lenient and partial: the INTEGER before the damage is kept.
    Asn1Decoder partial(reinterpret_cast<const unsigned char*>(der.data()), static_cast<uint32_t>(der.size()), false);
    // With the third argument true, a damaged element still returns a node. A non-null result is
    // therefore no proof of success, and failed() has to be asked as well.
    Asn1Owner kept(partial.decodeElement(0, false, true, end));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(partial.failed());
    EXPECT_EQ(kept->numAsnParts(), 1);
}

}  // namespace

// The strict edge of the path-constraint extension parsers: DER that the
// RFC 5280 ASN.1 module rejects, or that the profile of section 4.2 forbids,
// fails; what it allows reads as written.
#include <gtest/gtest.h>

#include <climits>

#include "X509TestUtil.h"
#include "crypto/KnownOids.h"
#include "x509/PathExtensions.h"

using namespace x509test;

namespace {

// The hex is turned into raw bytes that may hold zeros, such as the address octets below, so the
// length comes from the string's size and not from a terminator.
DataBuffer der(const std::string& hex) {
    const std::string b = fromHex(hex);
    DataBuffer d;
    d.append(b.data(), static_cast<uint32_t>(b.size()));
    return d;
}

}  // namespace

// The table covers accept or reject alone; the values that a good input yields are checked once,
// after the loop.
TEST(X509PathExtensions, NameConstraintsShape) {
    // The first row reads from the outside in: 3007 is a SEQUENCE of 7 octets, a005 the [0]
    // permitted list, 3003 one subtree, and 820161 a [2] dNSName of one octet, 0x61, "a". The
    // other rows change one thing in such an encoding, with the lengths adjusted where needed, so
    // a rejection points at that one rule.
    const struct {
        const char* hex;
        bool ok;
    } cases[] = {
        {"3007a0053003820161", true},                 // permitted dNSName "a"
        {"300aa0083006820161800100", true},           // minimum 0 written out
        {"300aa0083006820161800101", false},          // minimum 1
        {"300aa0083006820161810105", false},          // maximum present
        {"3000", false},                              // neither list
        {"3002a000", false},                          // an empty list
        {"300ea1053003820161a0053003820161", false},  // excluded before permitted
        {"3007a0053003840161", false},                // directoryName not explicit
        {"3007a005300382016100", false},              // trailing byte
        {"3009a00730058703"
         "0a0000",
         false},  // an address of 5 octets
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        // A new result object for each row keeps subtrees from an earlier parse out of this one.
        NameSubtrees nc;
        LogNull log;
        EXPECT_EQ(PathExtensions::parseNameConstraints(der(c.hex), nc, log), c.ok);
    }
    NameSubtrees nc;
    LogNull log;
    // Permitted "a" and excluded 10.0.0.0/8 land in their lists by form.
    ASSERT_TRUE(PathExtensions::parseNameConstraints(der("3015a0053003820161a10c300a87080a000000ff000000"), nc, log));
    // The size is asserted before element 0 is read, since indexing an empty vector is undefined.
    ASSERT_EQ(nc.permitted.size(), 1u);
    EXPECT_EQ(nc.permitted[0].form, GeneralName::kDns);
    EXPECT_EQ(nc.permitted[0].value, "a");
    ASSERT_EQ(nc.excluded.size(), 1u);
    EXPECT_EQ(nc.excluded[0].form, GeneralName::kIpAddress);
    EXPECT_EQ(nc.excluded[0].value, fromHex("0a000000ff000000"));
}

TEST(X509PathExtensions, PolicyExtensions) {
    LogNull log;
    std::vector<std::string> policies;
    // One policy of four content octets, 55 1d 20 00, which is 2.5.29.32.0 in dotted form.
    EXPECT_TRUE(PathExtensions::parseCertificatePolicies(der("30083006060455"
                                                             "1d2000"),
                                                         policies, log));
    EXPECT_EQ(policies, std::vector<std::string>{lvoid::kAnyPolicy});
    EXPECT_FALSE(PathExtensions::parseCertificatePolicies(der("3000"), policies, log));
    // The same policy listed twice is refused, although each entry is well formed by itself.
    EXPECT_FALSE(PathExtensions::parseCertificatePolicies(der("301030060604551d200030060604551d2000"), policies, log));

    std::vector<std::pair<std::string, std::string>> maps;
    // The inner SEQUENCE holds two OIDs, 2.5.29.32.0 and 2.5.29.32.1, and the second becomes the
    // second half of the pair.
    EXPECT_TRUE(PathExtensions::parsePolicyMappings(der("300e300c0604551d20000604551d2001"), maps, log));
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].second, "2.5.29.32.1");
    EXPECT_FALSE(PathExtensions::parsePolicyMappings(der("3000"), maps, log));

    // In the capped row the INTEGER has nine octets, 01 and eight zeros, which is 2^64. Reduced to
    // 64 bits it would read as 0, the strictest requirement, so the parser has to stop at INT_MAX
    // instead.
    const struct {
        const char* hex;
        bool ok;
        int requireExplicit, inhibitMapping;
    } constraints[] = {
        {"3003800100", true, 0, PolicyConstraints::kAbsent},
        {"3006800102810101", true, 2, 1},
        {"300b8009010000000000000000", true, INT_MAX, PolicyConstraints::kAbsent},  // capped, not wrapped
        {"3000", false, 0, 0},
        {"30038001ff", false, 0, 0},        // negative
        {"3006810101800101", false, 0, 0},  // out of order
    };
    for (const auto& c : constraints) {
        SCOPED_TRACE(c.hex);
        PolicyConstraints pc;
        ASSERT_EQ(PathExtensions::parsePolicyConstraints(der(c.hex), pc, log), c.ok);
        // A failed parse promises nothing about the fields, so the zeros in the failing rows are
        // fillers and are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(pc.requireExplicitPolicy, c.requireExplicit);
        EXPECT_EQ(pc.inhibitPolicyMapping, c.inhibitMapping);
    }
    // The start value differs from the expected 3, so the check below can pass only if the parser
    // wrote its result.
    int skip = -2;
    EXPECT_TRUE(PathExtensions::parseInhibitAnyPolicy(der("020103"), skip, log));
    EXPECT_EQ(skip, 3);
    // The single octet 0x80 has its sign bit set and means -128; the next input has the right
    // content under an OCTET STRING tag.
    EXPECT_FALSE(PathExtensions::parseInhibitAnyPolicy(der("020180"), skip, log));
    EXPECT_FALSE(PathExtensions::parseInhibitAnyPolicy(der("0401"
                                                           "03"),
                                                       skip, log));
}

/*
 * Checks the OID table and its two lookups, nameOf from dotted form to name and byName from name
 * to dotted form. The table is not copied by hand: KnownOids.inc is expanded a second time here
 * into an array, so an entry added there is tested without an edit here. One test pins a dozen
 * entries to values written out in full, one walks the whole array, and one gives both lookups
 * strings that match no entry.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "crypto/KnownOids.h"

namespace {

struct Listed {
    const char* constant;
    const char* dotted;
    const char* name;
};

// The .inc is a list of LV_OID(id, dotted, name) lines. This definition turns each into one
// initializer that sets the constant lvoid::id beside the literals of its own line, so the two can
// be compared.
const Listed kListed[] = {
#define LV_OID(id, dotted, name) {lvoid::id, dotted, name},
#include "crypto/KnownOids.inc"
#undef LV_OID
};

// Published assignments (RFC 5280, 5652, 8018, 5480, 8410, 4055, 3279).
TEST(KnownOids, PublishedAssignments) {
    // These literals do not come from the .inc. A wrong number there would still agree with itself
    // in the walk over kListed, but it fails here.
    const struct {
        const char* constant;
        const char* dotted;
        const char* name;
    } cases[] = {
        {lvoid::kCommonName, "2.5.4.3", "commonName"},
        {lvoid::kSubjectAltName, "2.5.29.17", "subjectAltName"},
        {lvoid::kAnyPolicy, "2.5.29.32.0", "anyPolicy"},
        {lvoid::kSignedData, "1.2.840.113549.1.7.2", "signedData"},
        {lvoid::kMessageDigest, "1.2.840.113549.1.9.4", "messageDigest"},
        {lvoid::kPbes2, "1.2.840.113549.1.5.13", "id-PBES2"},
        {lvoid::kEcPublicKey, "1.2.840.10045.2.1", "id-ecPublicKey"},
        {lvoid::kEd25519, "1.3.101.112", "id-Ed25519"},
        {lvoid::kRsaPss, "1.2.840.113549.1.1.10", "id-RSASSA-PSS"},
        {lvoid::kSha256, "2.16.840.1.101.3.4.2.1", "sha256"},
        {lvoid::kSha1, "1.3.14.3.2.26", "sha1"},
        {lvoid::kDomainComponent, "0.9.2342.19200300.100.1.25", "domainComponent"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.constant, c.dotted);
        EXPECT_STREQ(lvoid::nameOf(c.dotted), c.name);
        EXPECT_STREQ(lvoid::byName(c.name), c.dotted);
    }
}

// Each OID and each name is listed once and well formed, and both lookups
// lead back to the entry.
TEST(KnownOids, EveryEntryUniqueAndFound) {
    std::set<std::string> dotted, names;
    for (const Listed& e : kListed) {
        SCOPED_TRACE(e.dotted);
        // insert().second is false when the value is already in the set, so a duplicate fails at
        // its second occurrence.
        EXPECT_TRUE(dotted.insert(e.dotted).second);
        EXPECT_TRUE(names.insert(e.name).second);
        EXPECT_STREQ(e.constant, e.dotted);
        const std::string d = e.dotted;
        // The first arc of an OID is 0, 1 or 2. Together with the three checks below this rules
        // out empty arcs, as in "2..5" or "2.5.".
        EXPECT_TRUE(d[0] >= '0' && d[0] <= '2' && d[1] == '.');
        EXPECT_EQ(d.find_first_not_of("0123456789."), std::string::npos);
        EXPECT_EQ(d.find(".."), std::string::npos);
        EXPECT_NE(d.back(), '.');
        EXPECT_STREQ(lvoid::nameOf(e.dotted), e.name);
        EXPECT_STREQ(lvoid::byName(e.name), e.dotted);
    }
}

TEST(KnownOids, UnknownAndNullLookUpNothing) {
    // Near misses: a prefix of listed OIDs, a listed OID with one more arc or a trailing space,
    // and "commonName" in the wrong case. The match must be exact and case-sensitive.
    const char* const unknown[] = {"", "2.5.4", "2.5.4.3.0", "2.5.4.3 ", "1.2.3.4", "COMMONNAME", "commonname"};
    for (const char* u : unknown) {
        EXPECT_EQ(lvoid::nameOf(u), nullptr) << u;
        EXPECT_EQ(lvoid::byName(u), nullptr) << u;
    }
    EXPECT_EQ(lvoid::nameOf(nullptr), nullptr);
    EXPECT_EQ(lvoid::byName(nullptr), nullptr);
}

}  // namespace

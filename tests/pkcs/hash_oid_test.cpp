// The object identifiers of the hash algorithms: the crypto registry's
// names and ids, the public-key folder's Oid form, and the algorithm
// identifiers of the PKCS structures.
#include <gtest/gtest.h>

#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "pkcs/AlgorithmIdentifier.h"
#include "pubkey/HashOid.h"
#include "pubkey/Oid.h"

// One Oid and one buffer serve the whole test, so several expectations depend on what the
// preceding call left in them.
TEST(HashOid, ObjectIdentifiers) {
    Oid oid;
    ASSERT_TRUE(hashPkcs1Oid(19, oid));
    StringBuffer sb;
    oid.getString(sb);
    EXPECT_STREQ(sb.getString(), "2.16.840.1.101.3.4.2.7");
    EXPECT_EQ(oid.numArcs(), 9);
    EXPECT_FALSE(hashPkcs1Oid(8, oid));
    EXPECT_FALSE(hashPkcs1Oid(13, oid));
    sb.clear();
    oid.getString(sb);
    EXPECT_STREQ(sb.getString(), "2.16.840.1.101.3.4.2.7");  // untouched

    // Each id goes to an Oid, to dotted text and back to the same id. A refused id must stop the
    // test, since a failed conversion leaves the previous value in oid.
    for (int id : {1, 2, 3, 4, 5, 7, 19, 20, 21, 22}) {
        ASSERT_TRUE(hashPkcs1Oid(id, oid)) << id;
        sb.clear();
        oid.getString(sb);
        EXPECT_EQ(_lvHash::oidToHashAlg(sb), id);
    }
    sb.setString("1.2.643.2.2.9");
    // Text to id does not cover this identifier, although the name "gost" below yields the same
    // text.
    EXPECT_EQ(_lvHash::oidToHashAlg(sb), 0);

    EXPECT_TRUE(_lvHash::hashNameToOid("SHA-512", sb));
    EXPECT_STREQ(sb.getString(), "2.16.840.1.101.3.4.2.3");
    EXPECT_TRUE(_lvHash::hashNameToOid("gost", sb));
    EXPECT_STREQ(sb.getString(), "1.2.643.2.2.9");
    EXPECT_FALSE(_lvHash::hashNameToOid("none", sb));
    // Unlike hashPkcs1Oid, a failed lookup here empties its output.
    EXPECT_STREQ(sb.getString(), "");
    EXPECT_FALSE(_lvHash::hashNameToOid("md4", sb));

    EXPECT_TRUE(AlgorithmIdentifier::getHashAlgorithmOid(1, sb));
    EXPECT_STREQ(sb.getString(), "1.3.14.3.2.26");
    // hashPkcs1Oid refuses id 13, but this lookup answers it.
    EXPECT_TRUE(AlgorithmIdentifier::getHashAlgorithmOid(13, sb));
    EXPECT_STREQ(sb.getString(), "1.2.643.2.2.9");
    EXPECT_FALSE(AlgorithmIdentifier::getHashAlgorithmOid(10, sb));
    EXPECT_STREQ(sb.getString(), "");

    unsigned arcs[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_FALSE(oid.setByLongs(arcs, 0));
    // The array really has eleven elements, so the count alone causes the refusal; ten is the
    // largest accepted.
    EXPECT_FALSE(oid.setByLongs(arcs, 11));
    EXPECT_TRUE(oid.setByLongs(arcs, 10));
    EXPECT_EQ(oid.arc(9), 10u);
}

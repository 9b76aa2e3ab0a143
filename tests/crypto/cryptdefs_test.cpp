/*
 * Checks the tables that turn algorithm names into ids and back. The three families treat unknown
 * names differently: encryption falls back to id 2 and reports it through a flag, hashes give -1,
 * and MACs fall back to id 1. The way back writes into a StringBuffer and returns whether the id
 * has a name. Name and id do not always round-trip, so a caller should keep the id and not the
 * text.
 */
#include <gtest/gtest.h>

#include "core/StringBuffer.h"
#include "crypto/CryptDefs.h"

namespace {

TEST(CryptDefs, EncryptionNames) {
    struct Case {
        const char* name;
        int id;
        bool recognised;
    };
    // Case, hyphens and outer spaces do not matter ("a-e-s", " twofish "), but underscores do:
    // "blowfish_old" is known and "blowfish-old" is not. Plain "blowfish" is 13, while 6 and 3
    // need their longer names.
    const Case cases[] = {
        {"AES", 2, true},           {"rijndael", 2, true},   {"RIJNDAEL", 2, true},  {"Rjindael", 2, true},
        {"3-DES", 7, true},         {"Triple-DES", 7, true}, {"ChaCha20", 12, true}, {"ARCFOUR", 9, true},
        {"arc4", 9, true},          {"blowfish", 13, true},  {"blowfish2", 6, true}, {"blowfish_old", 3, true},
        {"blowfish-old", 2, false}, {"serpent", 2, false},   {" twofish ", 4, true}, {"pki", 1, true},
        {"none", 5, true},          {"pbes2", 11, true},     {"rc2", 8, true},       {"a-e-s", 2, true}};
    for (const Case& c : cases) {
        // Starting from the opposite value proves that the flag is written for known and unknown
        // names alike.
        bool recognised = !c.recognised;
        EXPECT_EQ(CryptDefs::encryptAlg_strToInt(c.name, &recognised), c.id) << c.name;
        EXPECT_EQ(recognised, c.recognised) << c.name;
    }
    EXPECT_EQ(CryptDefs::encryptAlg_strToInt("serpent", nullptr), 2);

    StringBuffer sb;
    // Id 6 is written as "blowfish", which reads back as 13, so this text does not lead back to
    // the same id.
    EXPECT_TRUE(CryptDefs::encryptAlg_intToStr(6, sb));
    EXPECT_STREQ(sb.getString(), "blowfish");
    sb.clear();
    EXPECT_FALSE(CryptDefs::encryptAlg_intToStr(13, sb));
    EXPECT_FALSE(CryptDefs::encryptAlg_intToStr(777, sb));
    EXPECT_STREQ(sb.getString(), "");
}

TEST(CryptDefs, HashNames) {
    struct Case {
        const char* name;
        int id;
    };
    // Hyphens are optional, but "sha_256" and "SHA 256" do not match. A name has to match as a
    // whole: "sha384WithRSAEncryption" is refused although it contains a known one.
    const Case cases[] = {{"SHA-256", 7},
                          {"sha256", 7},
                          {"sha_256", -1},
                          {"SHA 256", -1},
                          {"SHA3-384", 21},
                          {"sha3", 20},
                          {"GOST R 34.11-94", 13},
                          {"sha256-tree-hash", 17},
                          {"SHA256-TREE-COMBINE", 18},
                          {"BLAKE2b", 25},
                          {"BLAKE2b-128", 23},
                          {"CRC-32", -1},
                          {"haval", 6},
                          {"RIPEMD-160", 10},
                          {"md2", 4},
                          // Unknown names are errors; SHA-384 names stay SHA-384's.
                          {"whirlpool", -1},
                          {"", -1},
                          {"sha384WithRSAEncryption", -1},
                          {"SHA-384", 2}};
    for (const Case& c : cases) EXPECT_EQ(CryptDefs::hashAlg_strToInt(c.name), c.id) << c.name;

    StringBuffer sb;
    EXPECT_TRUE(CryptDefs::hashAlg_intToStr(13, sb));
    EXPECT_STREQ(sb.getString(), "GOST R 34.11-94");
    // The buffer still holds the GOST name here; the call replaces it and does not append.
    EXPECT_TRUE(CryptDefs::hashAlg_intToStr(21, sb));
    EXPECT_STREQ(sb.getString(), "sha3-384");
    // Ids without a name report it and write nothing (no silent "sha1").
    EXPECT_FALSE(CryptDefs::hashAlg_intToStr(25, sb));
    EXPECT_STREQ(sb.getString(), "");
    EXPECT_FALSE(CryptDefs::hashAlg_intToStr(28, sb));
}

TEST(CryptDefs, MacNames) {
    EXPECT_EQ(CryptDefs::macAlg_strToInt("HMAC"), 1);
    EXPECT_EQ(CryptDefs::macAlg_strToInt("Poly1305"), 2);
    EXPECT_EQ(CryptDefs::macAlg_strToInt("UMAC"), 3);
    // An unlisted name gives HMAC's id and, below, an unlisted id gives "hmac" with a true result,
    // so neither direction reports an unknown MAC.
    EXPECT_EQ(CryptDefs::macAlg_strToInt("cmac"), 1);
    StringBuffer sb;
    EXPECT_TRUE(CryptDefs::macAlg_intToStr(7, sb));
    EXPECT_STREQ(sb.getString(), "hmac");
    sb.clear();
    CryptDefs::macAlg_intToStr(2, sb);
    EXPECT_STREQ(sb.getString(), "poly1305");
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "VectorFile.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "pkcs/AlgorithmIdentifier.h"
#include "pubkey/Oid.h"

using lvtest::toHex;

namespace {

TEST(HashRegistry, NameParser) {
    struct Case {
        const char* name;
        int id;
    };
    const Case cases[] = {
        {"SHA-256", 7}, {"sha256", 7}, {"SHA 256", 7}, {"Sha256Digest", 7}, {" sha_256\r\n", 7},
        {"sha3", 20}, {"SHA3-224", 19}, {"SHA3-384", 21}, {"sha3_512", 22}, {"sha-384", 2},
        {"sha384", 2}, {"sha512", 3}, {"sha1", 1}, {"SHA1_96", 15}, {"blake2b", 25},
        {"BLAKE2b-128", 23}, {"blake2b-512", 27}, {"RIPEMD-256", 11}, {"RIPEMD-160", 10},
        {"ripemd128", 9}, {"ripemd320", 12}, {"md5", 5}, {"MD2", 4}, {"md4", 8}, {"gost", 13},
        {"sha256-tree-combine", 18}, {"SHA256 tree hash", 17}, {"CRC-32", 28}, {"crc8", 29}, {"none", 0},
        // Names that contain "sha3" but are SHA-384.
        {"hmac-sha384", 2}, {"sha384WithRSAEncryption", 2}, {"ecdsa-with-SHA384", 2},
        // Unknown names are errors, not SHA-1.
        {"", _lvHash::kUnknownHash}, {"whirlpool", _lvHash::kUnknownHash}, {"ripemd", _lvHash::kUnknownHash},
    };
    for (const Case& c : cases) EXPECT_EQ(_lvHash::hashId(c.name), c.id) << '"' << c.name << '"';
    EXPECT_EQ(_lvHash::hashId(nullptr), _lvHash::kUnknownHash);
}

TEST(HashRegistry, NamesAndLengths) {
    struct Case {
        int id;
        unsigned len;
        const char* name;
    };
    const Case cases[] = {{0, 16, "None"},  {1, 20, "SHA-1"},     {6, 16, "HAVAL"},     {13, 16, "GOST"},
                          {14, 16, "None"}, {15, 12, "SHA1_96"},  {16, 16, "ssl_shamd5"}, {28, 4, "CRC-32"},
                          {29, 1, "CRC-8"}, {99, 16, "None"},     {7, 32, "SHA-256"},   {27, 64, "Blake2b-512"}};
    StringBuffer sb;
    for (const Case& c : cases) {
        EXPECT_EQ(_lvHash::hashLen(c.id), c.len) << c.id;
        _lvHash::hashName(c.id, sb);
        EXPECT_STREQ(sb.getString(), c.name) << c.id;
    }
    _lvHash::hashNameNoHyphen(7, sb);
    EXPECT_STREQ(sb.getString(), "SHA256");
    _lvHash::hashNameNoHyphen(17, sb);
    EXPECT_STREQ(sb.getString(), "SHA256TREEHASH");
}

TEST(HashRegistry, ObjectIdentifiers) {
    Oid oid;
    ASSERT_TRUE(_lvHash::getPkcs1Oid(19, oid));
    StringBuffer sb;
    oid.getString(sb);
    EXPECT_STREQ(sb.getString(), "2.16.840.1.101.3.4.2.7");
    EXPECT_EQ(oid.numArcs(), 9);
    EXPECT_FALSE(_lvHash::getPkcs1Oid(8, oid));
    EXPECT_FALSE(_lvHash::getPkcs1Oid(13, oid));
    sb.clear();
    oid.getString(sb);
    EXPECT_STREQ(sb.getString(), "2.16.840.1.101.3.4.2.7");  // untouched

    for (int id : {1, 2, 3, 4, 5, 7, 19, 20, 21, 22}) {
        ASSERT_TRUE(_lvHash::getPkcs1Oid(id, oid)) << id;
        sb.clear();
        oid.getString(sb);
        EXPECT_EQ(_lvHash::oidToHashAlg(sb), id);
    }
    sb.setString("1.2.643.2.2.9");
    EXPECT_EQ(_lvHash::oidToHashAlg(sb), 0);

    EXPECT_TRUE(_lvHash::hashNameToOid("SHA-512", sb));
    EXPECT_STREQ(sb.getString(), "2.16.840.1.101.3.4.2.3");
    EXPECT_TRUE(_lvHash::hashNameToOid("gost", sb));
    EXPECT_STREQ(sb.getString(), "1.2.643.2.2.9");
    EXPECT_FALSE(_lvHash::hashNameToOid("none", sb));
    EXPECT_STREQ(sb.getString(), "");
    EXPECT_FALSE(_lvHash::hashNameToOid("md4", sb));

    EXPECT_TRUE(AlgorithmIdentifier::getHashAlgorithmOid(1, sb));
    EXPECT_STREQ(sb.getString(), "1.3.14.3.2.26");
    EXPECT_TRUE(AlgorithmIdentifier::getHashAlgorithmOid(13, sb));
    EXPECT_STREQ(sb.getString(), "1.2.643.2.2.9");
    EXPECT_FALSE(AlgorithmIdentifier::getHashAlgorithmOid(10, sb));
    EXPECT_STREQ(sb.getString(), "");

    unsigned arcs[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_FALSE(oid.setByLongs(arcs, 0));
    EXPECT_FALSE(oid.setByLongs(arcs, 11));
    EXPECT_TRUE(oid.setByLongs(arcs, 10));
    EXPECT_EQ(oid.arc(9), 10u);
}

// Every computable id over "abc", against published or independent values
// (php's hash(), Python's hashlib and zlib).
TEST(HashRegistry, OneShotDispatchesEveryId) {
    struct Case {
        int id;
        const char* digest;
    };
    const Case cases[] = {
        {1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {2, "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {3, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d"
            "4423643ce80e2a9ac94fa54ca49f"},
        {4, "da853b0d3f88d99b30283a69e6ded6bb"},
        {5, "900150983cd24fb0d6963f7d28e17f72"},
        {7, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {8, "a448017aaf21d8525fc10ae87aa6729d"},
        {9, "c14a12199c66e4ba84636b0f69144c77"},
        {10, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {11, "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
        {12, "de4c01b3054f8930a79d09ae738e92301e5a17085beffdc1b8d116713e74f82fa942d64cdbc4682d"},
        {15, "a9993e364706816aba3e2571"},
        {17, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {19, "e642824c3f8cf24ad09234ee7d3c766fc9a3a5168d0c94ad73b46fdf"},
        {20, "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
        {21, "ec01498288516fc926459f58e2c6ad8df9b473cb0fc08c2596da7cf0e49be4b298d88cea927ac7f539f1edf228376d25"},
        {22, "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e3934057340b"
             "4cf408d5a56592f8274eec53f0"},
        {23, "cf4ab791c62b8d2b2109c90275287816"},
        {24, "9bd237b02a29e43bdd6738afa5b53ff0eee178d6210b618e4511aec8"},
        {25, "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
        {26, "6f56a82c8e7ef526dfe182eb5212f7db9df1317e57815dbda46083fc30f54ee6c66ba83be64b302d7cba6ce15bb556f4"},
        {27, "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d3"
             "8aa8dbf1925ab92386edd4009923"},
        {28, "352441c2"},
        {29, "5f"},
    };
    for (const Case& c : cases) {
        const unsigned n = _lvHash::hashLen(c.id);
        // The raw form writes exactly the digest length: the guard bytes
        // after it stay.
        unsigned char out[_lvHash::kMaxDigestLen + 4];
        memset(out, 0xEE, sizeof(out));
        ASSERT_TRUE(_lvHash::doHash("abc", 3, c.id, out)) << c.id;
        EXPECT_EQ(toHex(out, n), c.digest) << c.id;
        EXPECT_EQ(out[n], 0xEE) << c.id;

        DataBuffer db;
        db.appendChar('x');
        ASSERT_TRUE(_lvHash::doHash("abc", 3, c.id, db)) << c.id;
        ASSERT_EQ(db.getSize(), n + 1);
        EXPECT_EQ(toHex(db.getData2() + 1, n), c.digest) << c.id;
    }
}

TEST(HashRegistry, ChecksumsAndTreeCombination) {
    unsigned char out[64];
    ASSERT_TRUE(_lvHash::doHash("123456789", 9, 28, out));
    EXPECT_EQ(toHex(out, 4), "cbf43926");
    ASSERT_TRUE(_lvHash::doHash("123456789", 9, 29, out));
    EXPECT_EQ(out[0], 0xF4);
    ASSERT_TRUE(_lvHash::doHash(nullptr, 0, 29, out));
    EXPECT_EQ(out[0], 0x00);
    unsigned char crc8 = 0xEE;
    _lvCrc8::calc_crc8(reinterpret_cast<const unsigned char*>("123456789"), 9, &crc8);
    EXPECT_EQ(crc8, 0xF4);
    _lvCrc8::calc_crc8(nullptr, 0, nullptr);

    std::vector<unsigned char> hashes = lvtest::pattern(64);
    unsigned char sha[32];
    ASSERT_TRUE(_lvHash::doHash(hashes.data(), 64, 18, out));
    ASSERT_TRUE(_lvHash::doHash(hashes.data(), 64, 7, sha));
    EXPECT_EQ(toHex(out, 32), toHex(sha, 32));
    ASSERT_TRUE(_lvHash::doHash(hashes.data(), 32, 18, out));
    EXPECT_EQ(toHex(out, 32), toHex(hashes.data(), 32));
    memset(out, 0xEE, sizeof(out));
    EXPECT_FALSE(_lvHash::doHash(hashes.data(), 48, 18, out));
    EXPECT_FALSE(_lvHash::doHash(hashes.data(), 0, 18, out));
    EXPECT_EQ(out[0], 0xEE);
}

TEST(HashRegistry, NullDataIsTheEmptyMessage) {
    for (int id : {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 15, 17, 19, 20, 21, 22, 23, 27, 28, 29}) {
        unsigned char fromNull[64], fromEmpty[64];
        ASSERT_TRUE(_lvHash::doHash(nullptr, 1234, id, fromNull)) << id;
        ASSERT_TRUE(_lvHash::doHash("", 0, id, fromEmpty)) << id;
        EXPECT_EQ(toHex(fromNull, _lvHash::hashLen(id)), toHex(fromEmpty, _lvHash::hashLen(id))) << id;
    }
    unsigned char out[64];
    ASSERT_TRUE(_lvHash::doHash(nullptr, 0, 28, out));
    EXPECT_EQ(toHex(out, 4), "00000000");
}

// Ids without an algorithm fail and write nothing; nothing silently becomes
// SHA-1.
TEST(HashRegistry, IdsWithoutAnAlgorithmFail) {
    for (int id : {0, 6, 13, 14, 16, 30, 99, -1}) {
        unsigned char out[64];
        memset(out, 0xEE, sizeof(out));
        EXPECT_FALSE(_lvHash::doHash("abc", 3, id, out)) << id;
        EXPECT_EQ(out[0], 0xEE) << id;
        DataBuffer db;
        EXPECT_FALSE(_lvHash::doHash("abc", 3, id, db)) << id;
        EXPECT_EQ(db.getSize(), 0u) << id;
        EXPECT_FALSE(_lvHash::isComputable(id)) << id;
    }
    EXPECT_FALSE(_lvHash::doHash("abc", 3, 1, static_cast<unsigned char*>(nullptr)));
}

TEST(HashRegistry, StreamFedInPiecesEqualsOneShot) {
    std::vector<unsigned char> msg = lvtest::pattern(1000);
    for (int id : {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 15, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}) {
        unsigned char whole[64], pieces[64];
        ASSERT_TRUE(_lvHash::doHash(msg.data(), 1000, id, whole));
        _lvHashStream s;
        ASSERT_TRUE(s.begin(id));
        for (size_t off = 0; off < 1000; off += 37) s.update(msg.data() + off, static_cast<unsigned>(std::min<size_t>(37, 1000 - off)));
        ASSERT_TRUE(s.finish(pieces));
        EXPECT_EQ(toHex(pieces, _lvHash::hashLen(id)), toHex(whole, _lvHash::hashLen(id))) << id;
        EXPECT_FALSE(s.finish(pieces)) << "a finished stream must be begun again";
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "VectorFile.h"
#include "core/DataBuffer.h"
#include "crypto/ConstTime.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "core/LogBase.h"

using lvtest::recordMessage;
using lvtest::toHex;
using lvtest::unhex;
using Bytes = std::vector<unsigned char>;

namespace {

std::string mac(const Bytes& msg, const Bytes& key, int id) {
    unsigned char out[64];
    LogNull log;
    EXPECT_TRUE(
        Hmac::doHMAC(msg.data(), static_cast<int>(msg.size()), key.data(), static_cast<int>(key.size()), id, out, log));
    return toHex(out, _lvHash::hashLen(id));
}

// RFC 2202 (MD5, SHA-1), RFC 2286 (RIPEMD-160) and RFC 4231 (SHA-256, -384,
// -512), including the keys longer than the block, which are hashed first.
TEST(Hmac, RfcTestCases) {
    struct Suite {
        const char* file;
        int id;
    };
    for (const Suite& s : {Suite{"hmac-rfc-2202-md5.txt", 5}, Suite{"hmac-rfc-2202-sha1.txt", 1},
                           Suite{"hmac-rfc-2286-ripemd160.txt", 10}, Suite{"hmac-rfc-4231-sha256.txt", 7},
                           Suite{"hmac-rfc-4231-sha384.txt", 2}, Suite{"hmac-rfc-4231-sha512.txt", 3}}) {
        for (const auto& r : lvtest::loadVectors(s.file)) {
            // These files give Len for the message in bits only sometimes:
            // the hex is the message.
            Bytes msg = unhex(r.at("Msg"));
            EXPECT_EQ(mac(msg, unhex(r.at("Key")), s.id), r.at("MD")) << s.file << " key " << r.at("Key");
        }
    }
}

// php's hash_hmac for MD2 (16-byte block), MD4, RIPEMD-128/256/320 and the
// four SHA-3 widths (block = rate), with keys on both sides of each block.
TEST(Hmac, OwnBlockSizeOfEveryHash) {
    for (const auto& r : lvtest::loadVectors("hmac-php.txt")) {
        Bytes key = unhex(r.at("Key"));
        key.resize(std::stoul(r.at("KeyLen")));
        int id = _lvHash::hashId(r.at("Alg").c_str());
        ASSERT_GT(id, 0) << r.at("Alg");
        EXPECT_EQ(mac(recordMessage(r), key, id), r.at("MD")) << r.at("Alg") << " keylen " << key.size();
    }
    // Python's hmac with BLAKE2b's 128-byte block.
    for (const auto& r : lvtest::loadVectors("blake2b-keyed-hmac.txt")) {
        if (r.at("Mode") != "hmac") continue;
        Bytes key = unhex(r.at("Key"));
        key.resize(std::stoul(r.at("KeyLen")));
        std::string name = "blake2b-" + std::to_string(8 * std::stoul(r.at("Size")));
        EXPECT_EQ(mac(recordMessage(r), key, _lvHash::hashId(name.c_str())), r.at("MD")) << name;
    }
}

// RFC 2202 test case 5 gives the 96-bit truncation too.
TEST(Hmac, Sha1_96IsTruncatedHmacSha1) {
    Bytes key(20, 0x0c);
    const char* text = "Test With Truncation";
    Bytes msg(text, text + strlen(text));
    EXPECT_EQ(mac(msg, key, _lvHash::kSha1), "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04");
    EXPECT_EQ(mac(msg, key, _lvHash::kSha1_96), "4c1a03424b55e07fe7f27be1");
}

TEST(Hmac, KeyEdges) {
    Bytes msg = lvtest::pattern(50);
    // An empty key is the same as a block of zeros.
    EXPECT_EQ(mac(msg, {}, 7), mac(msg, Bytes(64, 0), 7));
    EXPECT_EQ(mac(msg, {}, 3), mac(msg, Bytes(128, 0), 3));
    // A key one byte over the block is replaced by its digest; one of
    // exactly the block is used as it is.
    Bytes key65 = lvtest::pattern(65);
    unsigned char keyDigest[32];
    ASSERT_TRUE(_lvHash::doHash(key65.data(), 65, 7, keyDigest));
    EXPECT_EQ(mac(msg, key65, 7), mac(msg, Bytes(keyDigest, keyDigest + 32), 7));
    Bytes key64 = lvtest::pattern(64);
    ASSERT_TRUE(_lvHash::doHash(key64.data(), 64, 7, keyDigest));
    EXPECT_NE(mac(msg, key64, 7), mac(msg, Bytes(keyDigest, keyDigest + 32), 7));
    // 100 bytes fit SHA-512's 128-byte block but not SHA-256's.
    Bytes key100 = lvtest::pattern(100);
    unsigned char digest512[64];
    ASSERT_TRUE(_lvHash::doHash(key100.data(), 100, 3, digest512));
    EXPECT_NE(mac(msg, key100, 3), mac(msg, Bytes(digest512, digest512 + 64), 3));
    ASSERT_TRUE(_lvHash::doHash(key100.data(), 100, 7, keyDigest));
    EXPECT_EQ(mac(msg, key100, 7), mac(msg, Bytes(keyDigest, keyDigest + 32), 7));
}

TEST(Hmac, FixedHashFormsAndFailures) {
    LogNull log;
    const unsigned char* key = reinterpret_cast<const unsigned char*>("Jefe");
    const unsigned char* msg = reinterpret_cast<const unsigned char*>("what do ya want for nothing?");
    unsigned char out[48];
    ASSERT_TRUE(Hmac::md5_hmac(key, 4, msg, 28, out, log));
    EXPECT_EQ(toHex(out, 16), "750c783e6ab0b503eaa86e310a5db738");
    ASSERT_TRUE(Hmac::sha1_hmac(key, 4, msg, 28, out, log));
    EXPECT_EQ(toHex(out, 20), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    ASSERT_TRUE(Hmac::sha256_hmac(key, 4, msg, 28, out, log));
    EXPECT_EQ(toHex(out, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    ASSERT_TRUE(Hmac::sha384_hmac(key, 4, msg, 28, out, log));
    EXPECT_EQ(toHex(out, 48),
              "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649");

    DataBuffer db;
    db.appendChar(9);
    ASSERT_TRUE(Hmac::doHMAC(msg, 28, key, 4, 7, db, log));
    ASSERT_EQ(db.getSize(), 33u);
    EXPECT_EQ(toHex(db.getData2() + 1, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

    // An empty message is allowed.
    EXPECT_TRUE(Hmac::doHMAC(nullptr, 0, key, 4, 7, out, log));

    EXPECT_FALSE(Hmac::doHMAC(msg, 28, key, 4, 7, static_cast<unsigned char*>(nullptr), log));
    EXPECT_FALSE(Hmac::doHMAC(msg, -1, key, 4, 7, out, log));
    for (int id : {0, 6, 13, 99}) {
        DataBuffer none;
        EXPECT_FALSE(Hmac::doHMAC(msg, 28, key, 4, id, none, log)) << id;
        EXPECT_EQ(none.getSize(), 0u);
    }
}

TEST(ConstTime, Equality) {
    const unsigned char a[] = {1, 2, 3, 4}, b[] = {1, 2, 3, 5};
    EXPECT_TRUE(lvConstTimeEquals(a, a, 4));
    EXPECT_FALSE(lvConstTimeEquals(a, b, 4));
    EXPECT_TRUE(lvConstTimeEquals(a, b, 3));
    EXPECT_TRUE(lvConstTimeEquals(nullptr, nullptr, 0));
    EXPECT_FALSE(lvConstTimeEquals(a, nullptr, 1));
    DataBuffer x, y;
    x.append(a, 4);
    y.append(a, 3);
    EXPECT_FALSE(lvConstTimeEqualsDb(x, y));
    y.appendChar(4);
    EXPECT_TRUE(lvConstTimeEqualsDb(x, y));
}

}  // namespace

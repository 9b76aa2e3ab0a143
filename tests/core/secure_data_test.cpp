#include "core/lvSecureData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"

namespace {

std::string bytesOf(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

}  // namespace

TEST(SecureData, EmptySecretNeedsNoKeyAndReadsBackEmpty) {
    LogNull log;
    DataBuffer key;
    lvSecureData secret;
    EXPECT_TRUE(secret.setSecData2(key, nullptr, 0, log));
    EXPECT_TRUE(secret.isEmpty());
    EXPECT_EQ(secret.encryptedSize(), 0u);

    DataBuffer out, emptyKey;
    out.append("junk", 4);
    EXPECT_TRUE(secret.getSecData(emptyKey, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_TRUE(out.getSecure());
}

TEST(SecureData, RoundTripMakesAKeyOnceAndHidesThePlaintext) {
    LogNull log;
    DataBuffer key;
    lvSecureData secret;
    const char* pin = "pin-12345";
    ASSERT_TRUE(secret.setSecData2(key, reinterpret_cast<const unsigned char*>(pin), 9, log));
    EXPECT_EQ(key.getSize(), lvSecureData::kKeySize);
    EXPECT_TRUE(key.getSecure());
    EXPECT_GT(secret.encryptedSize(), 9u);

    DataBuffer keyCopy;
    keyCopy.append(key);
    const char* other = "another secret, longer than one block";
    ASSERT_TRUE(secret.setSecData2(key, reinterpret_cast<const unsigned char*>(other), strlen(other), log));
    EXPECT_TRUE(key.equals(keyCopy)) << "the key is made once and never written again";

    DataBuffer out;
    ASSERT_TRUE(secret.getSecData(key, out, log));
    EXPECT_EQ(bytesOf(out), other);
    EXPECT_TRUE(out.getSecure());
}

TEST(SecureData, ReadingNeedsTheKey) {
    LogNull log;
    DataBuffer key, wrongKey, emptyKey, out;
    lvSecureData secret;
    ASSERT_TRUE(secret.setSecData2(key, reinterpret_cast<const unsigned char*>("abc"), 3, log));
    EXPECT_FALSE(secret.getSecData(emptyKey, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    wrongKey.appendCharN(7, 32);
    EXPECT_FALSE(secret.getSecData(wrongKey, out, log) && bytesOf(out) == "abc");
}

TEST(SecureData, KeysDifferPerOwnerAndSecretsMoveBetweenThem) {
    LogNull log;
    DataBuffer keyA, keyB;
    lvSecureData a, b;
    ASSERT_TRUE(a.setSecData2(keyA, reinterpret_cast<const unsigned char*>("hunter2"), 7, log));
    ASSERT_TRUE(b.setSecData2(keyB, reinterpret_cast<const unsigned char*>("hunter2"), 7, log));
    EXPECT_FALSE(keyA.equals(keyB));

    lvSecureData moved;
    DataBuffer keyC;
    ASSERT_TRUE(moved.setFromSecureData(keyC, keyA, a));
    DataBuffer out;
    ASSERT_TRUE(moved.getSecData(keyC, out, log));
    EXPECT_EQ(bytesOf(out), "hunter2");

    lvSecureData empty;
    ASSERT_TRUE(moved.setFromSecureData(keyC, keyA, empty));
    EXPECT_TRUE(moved.isEmpty());
}

TEST(SecureData, CopiesStartEmptyAndAssignmentChangesNothing) {
    LogNull log;
    DataBuffer key;
    lvSecureData a;
    ASSERT_TRUE(a.setSecData2(key, reinterpret_cast<const unsigned char*>("x"), 1, log));
    lvSecureData copy(a);
    EXPECT_TRUE(copy.isEmpty());
    lvSecureData b;
    b = a;
    EXPECT_TRUE(b.isEmpty());
    a.secureClear();
    EXPECT_TRUE(a.isEmpty());
}

TEST(SecureString, TextComesBackInSecureBuffers) {
    LogNull log;
    DataBuffer key;
    lvSecureString s;
    ASSERT_TRUE(s.setSecString(key, "p\xC3\xA4ss", log));

    StringBuffer sb("old");
    ASSERT_TRUE(s.getSecString(key, sb, log));
    EXPECT_STREQ(sb.getString(), "p\xC3\xA4ss");
    EXPECT_TRUE(sb.isSecure());

    XString xs;
    xs.appendUtf8("old");
    ASSERT_TRUE(s.getSecStringX(key, xs, log));
    EXPECT_STREQ(xs.getUtf8(), "p\xC3\xA4ss");
    EXPECT_TRUE(xs.getSecureX());

    DataBuffer bytes;
    ASSERT_TRUE(s.getSecBytesUtf8(key, bytes, log));
    EXPECT_EQ(bytesOf(bytes), "p\xC3\xA4ss");
    EXPECT_TRUE(bytes.getSecure());
}

TEST(SecureString, NullTextIsAnEmptySecret) {
    LogNull log;
    DataBuffer key;
    lvSecureString s;
    ASSERT_TRUE(s.setSecString(key, nullptr, log));
    EXPECT_TRUE(s.isEmpty());
    XString xs;
    xs.appendUtf8("gone");
    EXPECT_TRUE(s.getSecStringX(key, xs, log));
    EXPECT_TRUE(xs.isEmpty());
    DataBuffer untouched;
    untouched.append("keep", 4);
    EXPECT_TRUE(s.getSecBytesUtf8(key, untouched, log));
    EXPECT_EQ(bytesOf(untouched), "keep");
}

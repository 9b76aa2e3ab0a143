#include "core/LumvekObject.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "CorruptWord.h"
#include "core/StringBuffer.h"

namespace {

struct Tracked : NonRefCountedObj {
    explicit Tracked(int& destroyed) : m_destroyed(destroyed) {}
    ~Tracked() override { ++m_destroyed; }
    int& m_destroyed;
};

TEST(LumvekObject, DeleteObjectChecksTheValidityWord) {
    LumvekObject::deleteObject(nullptr);

    int destroyed = 0;
    LumvekObject::deleteObject(new Tracked(destroyed));
    EXPECT_EQ(destroyed, 1);

    Tracked* victim = new Tracked(destroyed);
    {
        CorruptWord bad(*victim, LumvekObject::kValidWord);
        ASSERT_TRUE(bad.found());
        EXPECT_FALSE(victim->isValidLumvekObject());
        LumvekObject::deleteObject(victim);  // refused
        EXPECT_EQ(destroyed, 1);
    }
    LumvekObject::deleteObject(victim);
    EXPECT_EQ(destroyed, 2);
}

TEST(LumvekObject, IdsAreSequentialFrom100) {
    // The only objects with ids made in this test program.
    LumvekObjectWithId first;
    LumvekObjectWithId second;
    EXPECT_EQ(first.getObjectId(), 100u);
    EXPECT_EQ(second.getObjectId(), 101u);
}

TEST(LumvekObject, Factories) {
    LumvekInt* zero = LumvekInt::createNewObject();
    LumvekInt* seven = LumvekInt::createNewObject2(7);
    NonRefCountedObj* plain = NonRefCountedObj::_createNewNRF();
    ASSERT_TRUE(zero && seven && plain);
    EXPECT_EQ(zero->m_value, 0);
    EXPECT_EQ(seven->m_value, 7);
    EXPECT_EQ(plain->heapUsage(), 0u);
    LumvekObject::deleteObject(zero);
    LumvekObject::deleteObject(seven);
    LumvekObject::deleteObject(plain);
}

TEST(LumvekObject, OwnersReleaseAtScopeEnd) {
    int destroyed = 0;
    {
        ObjectOwner owner;
        owner.m_obj = new Tracked(destroyed);
        ObjectOwner empty;
        ByteArrayOwner bytes(new unsigned char[16]);
        ByteArrayOwner noBytes;
    }
    EXPECT_EQ(destroyed, 1);  // and the byte array is freed (leak checker)

    _lvUnownedData view(reinterpret_cast<const unsigned char*>("abc"), 3);
    EXPECT_EQ(view.m_length, 3u);
}

TEST(LumvekObject, ResetToFalse) {
    bool busy = true;  // already true: still false at scope end
    {
        ResetToFalse guard(busy);
        EXPECT_TRUE(busy);
    }
    EXPECT_FALSE(busy);
    { ResetToFalse nothing; }
}

TEST(LumvekObject, Utf8StringOwner) {
    StringBuffer sb(std::string(200, 'h').c_str());  // long enough for a heap block
    Utf8StringOwner owner;
    owner.copyUtf8String(sb);
    EXPECT_STREQ(owner.m_str, sb.getString());
    EXPECT_NE(owner.m_str, sb.getString());
    EXPECT_GT(sb.getSize(), 0u);

    const char* heapText = sb.getString();
    owner.takeUtf8String(sb);  // frees the copy, takes the heap block itself
    EXPECT_EQ(owner.m_str, heapText);
    EXPECT_EQ(sb.getSize(), 0u);

    StringBuffer shortText("short");
    owner.takeUtf8String(shortText);
    EXPECT_STREQ(owner.m_str, "short");
    EXPECT_EQ(shortText.getSize(), 0u);
    owner.clear();
    EXPECT_EQ(owner.m_str, nullptr);
    owner.copyUtf8String(shortText);
    EXPECT_STREQ(owner.m_str, "");
}

}  // namespace

// The exported C functions of the JSON components: their null guards, the
// LastMethodSuccess rules, the ring of result strings and returned handles.
#include <gtest/gtest.h>

#include <string>

#include "JsonTestUtil.h"
#include "lumvek/C_LvJsonArrayU.h"
#include "lumvek/C_LvJsonObjectU.h"
#include "lumvek/C_LvString.h"

using namespace jsontest;

namespace {

// UTF-16 text for the length of a call.
class U {
public:
    explicit U(const std::string& utf8) {
        m_x.setFromUtf8N(utf8.data(), static_cast<int>(utf8.size()));
        m_p = reinterpret_cast<const uint16_t*>(m_x.getUtf16_xe());
    }
    operator const uint16_t*() const { return m_p; }

private:
    XString m_x;
    const uint16_t* m_p;
};

std::string utf8(const uint16_t* p) {
    if (!p) return "<null>";
    XString x;
    x.setFromUtf16_xe(reinterpret_cast<const unsigned char*>(p));
    return str(x);
}

}  // namespace

TEST(JsonCApiTest, NullHandlesAndArgumentsGiveTheDefaults) {
    EXPECT_EQ(LvJsonArrayU_getSizeW(nullptr), -1);
    EXPECT_EQ(LvJsonArrayU_IntAtW(nullptr, 0), -1);
    EXPECT_EQ(LvJsonArrayU_TypeAtW(nullptr, 0), -1);
    EXPECT_EQ(LvJsonArrayU_FindStringW(nullptr, U("x"), 0), -1);
    EXPECT_EQ(LvJsonObjectU_getIW(nullptr), -1);
    EXPECT_EQ(LvJsonObjectU_IndexOfW(nullptr, U("x")), -1);
    EXPECT_EQ(LvJsonObjectU_DeleteRecordsW(nullptr, U("a"), U("b"), U("c"), 1), -1);
    EXPECT_FALSE(LvJsonArrayU_AddIntAtW(nullptr, 0, 1));
    EXPECT_EQ(LvJsonArrayU_ObjectAtW(nullptr, 0), nullptr);
    EXPECT_EQ(LvJsonArrayU_stringAtW(nullptr, 0), nullptr);
    EXPECT_FALSE(LvJsonObjectU_getEmitCompactW(nullptr));
    LvJsonObjectU_DisposeW(nullptr);

    LvJsonArrayU* a = LvJsonArrayU_CreateW();
    ASSERT_NE(a, nullptr);
    LvJsonArrayU_putLastMethodSuccessW(a, 1);
    EXPECT_FALSE(LvJsonArrayU_EmitW(a, nullptr));
    EXPECT_TRUE(LvJsonArrayU_getLastMethodSuccessW(a));  // untouched
    EXPECT_FALSE(LvJsonArrayU_AppendArrayItemsW(a, nullptr));
    EXPECT_TRUE(LvJsonArrayU_AddStringAtW(a, -1, nullptr));  // a null text is empty
    EXPECT_EQ(utf8(LvJsonArrayU_emitW(a)), "[\"\"]");
    LvJsonArrayU_DisposeW(a);
}

TEST(JsonCApiTest, LastMethodSuccessFollowsTheMemberKind) {
    LvJsonArrayU* a = LvJsonArrayU_CreateW();
    ASSERT_TRUE(LvJsonArrayU_LoadW(a, U("[\"s\",{\"k\":1}]")));
    LvString* text = LvString_CreateA();
    EXPECT_FALSE(LvJsonArrayU_StringAtW(a, 7, text));
    EXPECT_TRUE(LvJsonArrayU_StringAtW(a, 0, text));
    EXPECT_STREQ(LvString_getStringUtf8(text), "s");
    LvString_DisposeA(text);
    EXPECT_EQ(LvJsonArrayU_stringAtW(a, 7), nullptr);
    EXPECT_FALSE(LvJsonArrayU_getLastMethodSuccessW(a));
    EXPECT_EQ(LvJsonArrayU_IntAtW(a, 0), 0);
    EXPECT_EQ(LvJsonArrayU_TypeAtW(a, 1), 3);
    EXPECT_FALSE(LvJsonArrayU_getLastMethodSuccessW(a));  // queries leave it alone
    LvJsonArrayU_ClearW(a);
    EXPECT_TRUE(LvJsonArrayU_getLastMethodSuccessW(a));
    LvJsonArrayU_DisposeW(a);

    LvJsonArrayU* b = LvJsonArrayU_CreateW();
    ASSERT_TRUE(LvJsonArrayU_LoadW(b, U("[\"s\",{\"k\":1}]")));
    EXPECT_EQ(LvJsonArrayU_ObjectAtW(b, 0), nullptr);
    EXPECT_FALSE(LvJsonArrayU_getLastMethodSuccessW(b));
    LvJsonObjectU* o = LvJsonArrayU_ObjectAtW(b, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(LvJsonArrayU_getLastMethodSuccessW(b));
    LvJsonArrayU_DisposeW(b);  // the returned wrapper stays usable
    EXPECT_EQ(LvJsonObjectU_IntOfW(o, U("k")), 1);
    EXPECT_TRUE(LvJsonObjectU_UpdateStringW(o, U("x.y"), U("\xF0\x9F\x98\x80")));
    EXPECT_EQ(utf8(LvJsonObjectU_emitW(o)), "{\"k\":1,\"x\":{\"y\":\"\xF0\x9F\x98\x80\"}}");
    EXPECT_EQ(utf8(LvJsonObjectU_stringOfW(o, U("x.y"))), "\xF0\x9F\x98\x80");
    LvJsonObjectU_DisposeW(o);
}

TEST(JsonCApiTest, TheRingHoldsTenResults) {
    LvJsonObjectU* o = LvJsonObjectU_CreateW();
    ASSERT_TRUE(LvJsonObjectU_LoadW(o, U("{\"a\":1}")));
    const uint16_t* first = LvJsonObjectU_emitW(o);
    const std::string firstText = utf8(first);
    const uint16_t* tenth = nullptr;
    for (int i = 2; i <= 10; ++i) tenth = LvJsonObjectU_emitW(o);
    EXPECT_NE(first, tenth);
    EXPECT_EQ(utf8(first), firstText);  // still valid after nine more
    LvJsonObjectU_DisposeW(o);
}

TEST(JsonCApiTest, PropertiesAndReturnedArrays) {
    LvJsonObjectU* o = LvJsonObjectU_CreateW();
    LvJsonObjectU_putIW(o, 1);
    EXPECT_EQ(LvJsonObjectU_getIW(o), 1);
    LvJsonObjectU_putDelimiterCharW(o, U("/"));
    EXPECT_EQ(utf8(LvJsonObjectU_delimiterCharW(o)), "/");
    EXPECT_TRUE(LvJsonObjectU_UpdateIntW(o, U("list[0]/v"), 1));
    EXPECT_TRUE(LvJsonObjectU_UpdateIntW(o, U("list[i]/v"), 2));
    LvJsonArrayU* list = LvJsonObjectU_ArrayOfW(o, U("list"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(LvJsonArrayU_getSizeW(list), 2);
    EXPECT_EQ(LvJsonObjectU_SizeOfArrayW(o, U("list")), 2);
    EXPECT_EQ(utf8(LvJsonArrayU_emitW(list)), "[{\"v\":1},{\"v\":2}]");
    LvJsonArrayU_DisposeW(list);
    EXPECT_EQ(LvJsonObjectU_ObjectOfW(o, U("nothing")), nullptr);
    EXPECT_FALSE(LvJsonObjectU_getLastMethodSuccessW(o));
    EXPECT_NE(utf8(LvJsonObjectU_lastErrorTextW(o)).find("JSON member not found."), std::string::npos);
    LvJsonObjectU_DisposeW(o);
}

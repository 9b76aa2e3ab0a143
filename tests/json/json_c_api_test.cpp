// The exported C functions of the JSON components: their null guards, the
// LastMethodSuccess rules, the ring of result strings and returned handles.
#include <gtest/gtest.h>

#include <string>

#include "JsonTestUtil.h"
#include "lumvek/C_LvBinDataU.h"
#include "lumvek/C_LvDateTimeU.h"
#include "lumvek/C_LvDtObjU.h"
#include "lumvek/C_LvHashtableU.h"
#include "lumvek/C_LvJsonArrayU.h"
#include "lumvek/C_LvJsonObjectU.h"
#include "lumvek/C_LvString.h"
#include "lumvek/C_LvStringBuilderU.h"
#include "lumvek/C_LvStringTableU.h"

using namespace jsontest;

namespace {

// UTF-16 text for the length of a call.
class U {
public:
    // m_p is read once from m_x and points at text m_x holds, so m_x must not change afterwards
    // and the pointer is good only as long as this object. The explicit byte count means the text
    // is not cut at a zero byte.
    explicit U(const std::string& utf8) {
        m_x.setFromUtf8N(utf8.data(), static_cast<int>(utf8.size()));
        m_p = reinterpret_cast<const uint16_t*>(m_x.getUtf16_xe());
    }
    // The conversion is implicit so that U("x") can be passed straight to a const uint16_t*
    // parameter. The temporary lives until the end of the full expression, which covers the call;
    // a pointer stored past that statement would dangle.
    operator const uint16_t*() const { return m_p; }

private:
    XString m_x;
    const uint16_t* m_p;
};

// Copies a returned UTF-16 result into a std::string, so the value no longer depends on the handle
// or its ring. A null result becomes "<null>", which turns a failed call into a readable mismatch
// instead of a crash.
std::string utf8(const uint16_t* p) {
    if (!p) return "<null>";
    XString x;
    x.setFromUtf16_xe(reinterpret_cast<const unsigned char*>(p));
    return str(x);
}

}  // namespace

TEST(JsonCApiTest, NullHandlesAndArgumentsGiveTheDefaults) {
    // With no handle the numeric members answer -1, which can't be mistaken for a real size or
    // index such as 0.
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
    // There is no result to check here: the call passes if it returns at all, so disposing null
    // must do nothing.
    LvJsonObjectU_DisposeW(nullptr);

    LvJsonArrayU* a = LvJsonArrayU_CreateW();
    ASSERT_NE(a, nullptr);
    // The flag is set to 1 by hand so that the check after the refused call can tell "left alone"
    // from "cleared".
    LvJsonArrayU_putLastMethodSuccessW(a, 1);
    EXPECT_FALSE(LvJsonArrayU_EmitW(a, nullptr));
    EXPECT_TRUE(LvJsonArrayU_getLastMethodSuccessW(a));  // untouched
    EXPECT_FALSE(LvJsonArrayU_AppendArrayItemsW(a, nullptr));
    EXPECT_TRUE(LvJsonArrayU_AddStringAtW(a, -1, nullptr));  // a null text is empty
    EXPECT_EQ(utf8(LvJsonArrayU_emitW(a)), "[\"\"]");
    LvJsonArrayU_DisposeW(a);
}

// UTF-16 text loads into an array as its UTF-8 form does, non-ASCII,
// astral and long alike.
TEST(JsonCApiTest, ArrayLoadsUtf16Text) {
    // The first three strings hold UTF-8 sequences of two, three and four bytes. The four-byte one
    // needs a surrogate pair in UTF-16, so a conversion that takes one unit per character would
    // break it.
    std::string text = "[\"caf\xC3\xA9\",\"\xE6\x97\xA5\xE6\x9C\xAC\",\"\xF0\x9F\x98\x80\",1";
    for (int i = 0; i < 300; ++i) text += ",\"\xD0\x96x" + std::to_string(i) + "\"";
    text += "]";
    LvJsonArrayU* a = LvJsonArrayU_CreateW();
    ASSERT_TRUE(LvJsonArrayU_LoadW(a, U(text)));
    // Four elements are written out above (three strings and the number 1) and the loop adds 300,
    // hence 304.
    EXPECT_EQ(LvJsonArrayU_getSizeW(a), 304);
    // The text can be compared as it stands because it has no spaces between tokens and its
    // non-ASCII characters are expected back unescaped.
    EXPECT_EQ(utf8(LvJsonArrayU_emitW(a)), text);
    LvJsonArrayU_DisposeW(a);
}

TEST(JsonCApiTest, LastMethodSuccessFollowsTheMemberKind) {
    LvJsonArrayU* a = LvJsonArrayU_CreateW();
    ASSERT_TRUE(LvJsonArrayU_LoadW(a, U("[\"s\",{\"k\":1}]")));
    LvString* text = LvString_CreateA();
    // This form fills an LvString the caller made and must dispose, and reports an index out of
    // range by its return value.
    EXPECT_FALSE(LvJsonArrayU_StringAtW(a, 7, text));
    EXPECT_TRUE(LvJsonArrayU_StringAtW(a, 0, text));
    EXPECT_STREQ(LvString_getStringUtf8(text), "s");
    LvString_DisposeA(text);
    // The form that returns text has no status of its own: failure shows as a null pointer
    // together with a cleared LastMethodSuccess.
    EXPECT_EQ(LvJsonArrayU_stringAtW(a, 7), nullptr);
    EXPECT_FALSE(LvJsonArrayU_getLastMethodSuccessW(a));
    // Element 0 is the string "s", which has no integer value and reads as 0, unlike the -1 a null
    // handle gives. For element 1, an object, the type code is 3.
    EXPECT_EQ(LvJsonArrayU_IntAtW(a, 0), 0);
    EXPECT_EQ(LvJsonArrayU_TypeAtW(a, 1), 3);
    EXPECT_FALSE(LvJsonArrayU_getLastMethodSuccessW(a));  // queries leave it alone
    // The flag is still false from the failed stringAtW, so finding it true afterwards proves that
    // ClearW set it.
    LvJsonArrayU_ClearW(a);
    EXPECT_TRUE(LvJsonArrayU_getLastMethodSuccessW(a));
    LvJsonArrayU_DisposeW(a);

    LvJsonArrayU* b = LvJsonArrayU_CreateW();
    ASSERT_TRUE(LvJsonArrayU_LoadW(b, U("[\"s\",{\"k\":1}]")));
    // Element 0 exists but is a string, so asking for an object there fails just as a bad index
    // would: null and a cleared flag.
    EXPECT_EQ(LvJsonArrayU_ObjectAtW(b, 0), nullptr);
    EXPECT_FALSE(LvJsonArrayU_getLastMethodSuccessW(b));
    // The returned object is a handle of its own, which the caller must dispose separately from
    // the array.
    LvJsonObjectU* o = LvJsonArrayU_ObjectAtW(b, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(LvJsonArrayU_getLastMethodSuccessW(b));
    LvJsonArrayU_DisposeW(b);  // the returned wrapper stays usable
    EXPECT_EQ(LvJsonObjectU_IntOfW(o, U("k")), 1);
    // The path "x.y" names a member of an object that does not exist yet; the update creates "x"
    // on the way and then stores "y" in it.
    EXPECT_TRUE(LvJsonObjectU_UpdateStringW(o, U("x.y"), U("\xF0\x9F\x98\x80")));
    EXPECT_EQ(utf8(LvJsonObjectU_emitW(o)), "{\"k\":1,\"x\":{\"y\":\"\xF0\x9F\x98\x80\"}}");
    EXPECT_EQ(utf8(LvJsonObjectU_stringOfW(o, U("x.y"))), "\xF0\x9F\x98\x80");
    LvJsonObjectU_DisposeW(o);
}

TEST(JsonCApiTest, TheRingHoldsTenResults) {
    LvJsonObjectU* o = LvJsonObjectU_CreateW();
    ASSERT_TRUE(LvJsonObjectU_LoadW(o, U("{\"a\":1}")));
    // The pointer refers to a result the handle keeps for the caller, so it is not freed here and
    // must not be used after the handle is disposed.
    const uint16_t* first = LvJsonObjectU_emitW(o);
    // The copy is taken before any further call. Comparing the pointer's text with itself later
    // would pass even if the slot had been overwritten.
    const std::string firstText = utf8(first);
    const uint16_t* tenth = nullptr;
    // Counting from 2 to 10 makes nine more calls, so together with the first there are ten
    // results, all of which must be held at once.
    for (int i = 2; i <= 10; ++i) tenth = LvJsonObjectU_emitW(o);
    EXPECT_NE(first, tenth);
    EXPECT_EQ(utf8(first), firstText);  // still valid after nine more
    LvJsonObjectU_DisposeW(o);
}

TEST(JsonCApiTest, PropertiesAndReturnedArrays) {
    LvJsonObjectU* o = LvJsonObjectU_CreateW();
    LvJsonObjectU_putIW(o, 1);
    EXPECT_EQ(LvJsonObjectU_getIW(o), 1);
    // From here on paths on this handle are split at "/" instead of ".", which is why the updates
    // below write "list[0]/v".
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
    // A missing member gives a null handle, so there is nothing to dispose; the reason is left in
    // the flag and the error text.
    EXPECT_EQ(LvJsonObjectU_ObjectOfW(o, U("nothing")), nullptr);
    EXPECT_FALSE(LvJsonObjectU_getLastMethodSuccessW(o));
    EXPECT_NE(utf8(LvJsonObjectU_lastErrorTextW(o)).find("JSON member not found."), std::string::npos);
    LvJsonObjectU_DisposeW(o);
}

// The members that take other components: a null handle or a null
// component gives the neutral result and leaves LastMethodSuccess alone.
TEST(JsonCApiTest, ComponentArgumentsAreGuarded) {
    LvJsonObjectU* o = LvJsonObjectU_CreateW();
    LvJsonArrayU* a = LvJsonArrayU_CreateW();
    LvStringBuilderU* sb = LvStringBuilderU_CreateW();
    LvBinDataU* bd = LvBinDataU_CreateW();
    LvHashtableU* ht = LvHashtableU_CreateW();
    LvStringTableU* st = LvStringTableU_CreateW();
    LvDateTimeU* dt = LvDateTimeU_CreateW();
    LvDtObjU* dto = LvDtObjU_CreateW();

    EXPECT_FALSE(LvJsonObjectU_LoadSbW(nullptr, sb));
    EXPECT_FALSE(LvJsonObjectU_EmitBdW(nullptr, bd));
    EXPECT_EQ(LvJsonObjectU_emitWithSubsW(nullptr, ht, 1), nullptr);
    EXPECT_FALSE(LvJsonArrayU_DtAtW(nullptr, 0, 0, dto));
    EXPECT_FALSE(LvJsonArrayU_LoadSbW(nullptr, sb));
    // Both flags start at 1 so that the checks after this block catch a guard that clears them.
    // The false results alone would prove little: the object has no member "a" and the array no
    // element 0, so an ordinary failed lookup would return false too.
    LvJsonObjectU_putLastMethodSuccessW(o, 1);
    LvJsonArrayU_putLastMethodSuccessW(a, 1);
    EXPECT_FALSE(LvJsonObjectU_LoadSbW(o, nullptr));
    EXPECT_FALSE(LvJsonObjectU_LoadBdW(o, nullptr));
    EXPECT_FALSE(LvJsonObjectU_EmitSbW(o, nullptr));
    EXPECT_FALSE(LvJsonObjectU_EmitBdW(o, nullptr));
    EXPECT_FALSE(LvJsonObjectU_StringOfSbW(o, U("a"), nullptr));
    EXPECT_FALSE(LvJsonObjectU_UpdateSbW(o, U("a"), nullptr));
    EXPECT_FALSE(LvJsonObjectU_BytesOfW(o, U("a"), U("hex"), nullptr));
    EXPECT_FALSE(LvJsonObjectU_UpdateBdW(o, U("a"), U("hex"), nullptr));
    EXPECT_FALSE(LvJsonObjectU_AppendStringArrayW(o, U("a"), nullptr));
    EXPECT_FALSE(LvJsonObjectU_DateOfW(o, U("a"), nullptr));
    EXPECT_FALSE(LvJsonObjectU_DtOfW(o, U("a"), 0, nullptr));
    EXPECT_FALSE(LvJsonObjectU_EmitWithSubsW(o, nullptr, 1, nullptr));
    EXPECT_EQ(LvJsonObjectU_emitWithSubsW(o, nullptr, 1), nullptr);
    EXPECT_FALSE(LvJsonArrayU_LoadSbW(a, nullptr));
    EXPECT_FALSE(LvJsonArrayU_EmitSbW(a, nullptr));
    EXPECT_FALSE(LvJsonArrayU_DateAtW(a, 0, nullptr));
    EXPECT_FALSE(LvJsonArrayU_DtAtW(a, 0, 0, nullptr));
    EXPECT_TRUE(LvJsonObjectU_getLastMethodSuccessW(o));
    EXPECT_TRUE(LvJsonArrayU_getLastMethodSuccessW(a));
    EXPECT_EQ(utf8(LvJsonObjectU_emitW(o)), "{}");  // nothing was changed

    // The same members with their components reach them.
    ASSERT_TRUE(LvStringBuilderU_AppendW(sb, U("{\"d\":\"2023-05-06T07:08:09Z\",\"v\":\"{$x}\"}")));
    EXPECT_TRUE(LvJsonObjectU_LoadSbW(o, sb));
    // The key is the name inside {$x}, so the emit writes "y" in its place. Only the output
    // changes: the later EmitSbW still shows {$x} in the document.
    ASSERT_TRUE(LvHashtableU_AddStrW(ht, U("x"), U("y")));
    EXPECT_EQ(utf8(LvJsonObjectU_emitWithSubsW(o, ht, 0)), "{\"d\":\"2023-05-06T07:08:09Z\",\"v\":\"y\"}");
    EXPECT_TRUE(LvJsonObjectU_getLastMethodSuccessW(o));
    EXPECT_TRUE(LvJsonObjectU_DtOfW(o, U("d"), 0, dto));
    EXPECT_EQ(LvDtObjU_getMinuteW(dto), 8);
    EXPECT_TRUE(LvJsonObjectU_DateOfW(o, U("d"), dt));
    // "v" holds {$x}, which is no date. This is a real failure rather than a guarded argument, so
    // the flag does drop to false.
    EXPECT_FALSE(LvJsonObjectU_DateOfW(o, U("v"), dt));
    EXPECT_FALSE(LvJsonObjectU_getLastMethodSuccessW(o));
    ASSERT_TRUE(LvStringTableU_AppendW(st, U("one")));
    EXPECT_TRUE(LvJsonObjectU_AppendStringArrayW(o, U("t"), st));
    EXPECT_TRUE(LvJsonObjectU_UpdateBdW(o, U("b"), U("base64"), bd));  // no bytes: ""
    // EmitSbW appends, so the loaded text has to go first or the comparison below would see both
    // documents.
    LvStringBuilderU_ClearW(sb);
    EXPECT_TRUE(LvJsonObjectU_EmitSbW(o, sb));
    EXPECT_TRUE(LvJsonArrayU_LoadSbW(a, sb) == 0);  // an object is no array
    EXPECT_EQ(utf8(LvStringBuilderU_getAsStringW(sb)),
              "{\"d\":\"2023-05-06T07:08:09Z\",\"v\":\"{$x}\",\"t\":[\"one\"],\"b\":\"\"}");
    EXPECT_TRUE(LvJsonObjectU_EmitBdW(o, bd));
    // bd held no bytes before the emit, and the text is plain ASCII, so its byte count equals its
    // length in characters.
    EXPECT_EQ(LvBinDataU_getNumBytesW(bd), LvStringBuilderU_getLengthW(sb));

    LvDtObjU_DisposeW(dto);
    LvDateTimeU_DisposeW(dt);
    LvStringTableU_DisposeW(st);
    LvHashtableU_DisposeW(ht);
    LvBinDataU_DisposeW(bd);
    LvStringBuilderU_DisposeW(sb);
    LvJsonArrayU_DisposeW(a);
    LvJsonObjectU_DisposeW(o);
}

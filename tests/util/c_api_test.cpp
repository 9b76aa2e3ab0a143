// The exported C functions of the string builder and the binary-data
// component: null guards and their neutral results, the LastMethodSuccess
// rules, the ring of result strings, and objects passed between the two.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "UtilTestSupport.h"
#include "lumvek/C_LvBinDataU.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvString.h"
#include "lumvek/C_LvStringBuilderU.h"

using namespace utiltest;

namespace {

// One C function called with a null handle or a null object argument, and
// its neutral result: a pointer result counts as 1 when it is not null.
struct NeutralCase {
    const char* function;
    // Holds the call with its arguments, so that functions of different signatures fit one table;
    // the result widens to long long. The lambdas capture the test's locals by reference and so
    // may run only while that test is active.
    std::function<long long()> call;
    long long expected;
};

// Takes const void* so that text pointers and the byte pointer of GetBytesPtrW both pass without a
// cast.
long long ptr(const void* p) { return p ? 1 : 0; }

// Objects for the arguments that are not under test.
struct Arguments {
    // Creates the four objects through the C functions and holds them for the test. Tests must ask
    // ok() before use: with a null among the arguments, a call could return its neutral result
    // because of that argument and not because of the one under test.
    Arguments()
        : sb(LvStringBuilderU_CreateW()), bd(LvBinDataU_CreateW()), str(LvString_CreateA()),
          bytes(LvByteData_CreateA()) {}
    // Disposes of all four, in the reverse of the order in which they were created, also when an
    // ASSERT ends the test early. Tests that borrow sb or bd through another pointer must not
    // dispose of them as well.
    ~Arguments() {
        LvByteData_DisposeA(bytes);
        LvString_DisposeA(str);
        LvBinDataU_DisposeW(bd);
        LvStringBuilderU_DisposeW(sb);
    }
    bool ok() const { return sb && bd && str && bytes; }
    LvStringBuilderU* sb;
    LvBinDataU* bd;
    LvString* str;
    LvByteData* bytes;
};

}  // namespace

// Every C function of both components with a null handle: -1 from the
// integer getters and counts the interface names, 0 from the unsigned reads,
// false and null from the rest.
TEST(UtilCApiTest, NullHandlesGiveTheNeutralResults) {
    // These objects are real, so in each call below the null handle is the one null pointer among
    // the arguments.
    Arguments a;
    ASSERT_TRUE(a.ok());
    LvStringBuilderU* s = nullptr;
    LvBinDataU* b = nullptr;
    // Used as text, charset, encoding and file path alike; a name valid for each role is not
    // needed, because the null handle alone has to decide the result.
    const U t("a");
    // Many text getters come in pairs: the one with a capital Get writes to a.str and returns a
    // flag, the one with a small get returns the text pointer, which ptr turns into 0 for null.
    // Among the Replace functions ReplaceFirstW, ReplaceAfterFinalW and ReplaceAllBetweenW give 0
    // and the others -1. GetInt4W gives -1 for a null handle, whereas the wrapper's GetInt4 gives
    // 0 for an index out of range. A function added to either interface needs a row here.
    const NeutralCase cases[] = {
        {"LvStringBuilderU_getLastMethodSuccessW", [&] { return LvStringBuilderU_getLastMethodSuccessW(s); }, 0},
        {"LvStringBuilderU_getLengthW", [&] { return LvStringBuilderU_getLengthW(s); }, -1},
        {"LvStringBuilderU_getIntValueW", [&] { return LvStringBuilderU_getIntValueW(s); }, -1},
        {"LvStringBuilderU_getIsBase64W", [&] { return LvStringBuilderU_getIsBase64W(s); }, 0},
        {"LvStringBuilderU_SetStringW", [&] { return LvStringBuilderU_SetStringW(s, t); }, 0},
        {"LvStringBuilderU_AppendW", [&] { return LvStringBuilderU_AppendW(s, t); }, 0},
        {"LvStringBuilderU_AppendSbW", [&] { return LvStringBuilderU_AppendSbW(s, a.sb); }, 0},
        {"LvStringBuilderU_PrependW", [&] { return LvStringBuilderU_PrependW(s, t); }, 0},
        {"LvStringBuilderU_AppendLineW", [&] { return LvStringBuilderU_AppendLineW(s, t, 1); }, 0},
        {"LvStringBuilderU_AppendIntW", [&] { return LvStringBuilderU_AppendIntW(s, 1); }, 0},
        {"LvStringBuilderU_AppendInt64W", [&] { return LvStringBuilderU_AppendInt64W(s, 1); }, 0},
        {"LvStringBuilderU_AppendUuidW", [&] { return LvStringBuilderU_AppendUuidW(s, 1); }, 0},
        {"LvStringBuilderU_AppendBdW", [&] { return LvStringBuilderU_AppendBdW(s, a.bd, t, 0, 0); }, 0},
        {"LvStringBuilderU_AppendEncodedW", [&] { return LvStringBuilderU_AppendEncodedW(s, a.bytes, t); }, 0},
        {"LvStringBuilderU_ReplaceW", [&] { return LvStringBuilderU_ReplaceW(s, t, t); }, -1},
        {"LvStringBuilderU_ReplaceNoCaseW", [&] { return LvStringBuilderU_ReplaceNoCaseW(s, t, t); }, -1},
        {"LvStringBuilderU_ReplaceIW", [&] { return LvStringBuilderU_ReplaceIW(s, t, 1); }, -1},
        {"LvStringBuilderU_ReplaceWordW", [&] { return LvStringBuilderU_ReplaceWordW(s, t, t); }, -1},
        {"LvStringBuilderU_ReplaceBetweenW", [&] { return LvStringBuilderU_ReplaceBetweenW(s, t, t, t, t); }, -1},
        {"LvStringBuilderU_ReplaceFirstW", [&] { return LvStringBuilderU_ReplaceFirstW(s, t, t); }, 0},
        {"LvStringBuilderU_ReplaceAfterFinalW", [&] { return LvStringBuilderU_ReplaceAfterFinalW(s, t, t); }, 0},
        {"LvStringBuilderU_ReplaceAllBetweenW", [&] { return LvStringBuilderU_ReplaceAllBetweenW(s, t, t, t, 1); }, 0},
        {"LvStringBuilderU_RemoveBeforeW", [&] { return LvStringBuilderU_RemoveBeforeW(s, t); }, 0},
        {"LvStringBuilderU_RemoveAfterFinalW", [&] { return LvStringBuilderU_RemoveAfterFinalW(s, t); }, 0},
        {"LvStringBuilderU_RemoveCharsAtW", [&] { return LvStringBuilderU_RemoveCharsAtW(s, 0, 1); }, 0},
        {"LvStringBuilderU_ShortenW", [&] { return LvStringBuilderU_ShortenW(s, 1); }, 0},
        {"LvStringBuilderU_GetAsStringW", [&] { return LvStringBuilderU_GetAsStringW(s, a.str); }, 0},
        {"LvStringBuilderU_getAsStringW", [&] { return ptr(LvStringBuilderU_getAsStringW(s)); }, 0},
        {"LvStringBuilderU_GetBeforeW", [&] { return LvStringBuilderU_GetBeforeW(s, t, 0, a.str); }, 0},
        {"LvStringBuilderU_getBeforeW", [&] { return ptr(LvStringBuilderU_getBeforeW(s, t, 0)); }, 0},
        {"LvStringBuilderU_GetAfterFinalW", [&] { return LvStringBuilderU_GetAfterFinalW(s, t, 0, a.str); }, 0},
        {"LvStringBuilderU_getAfterFinalW", [&] { return ptr(LvStringBuilderU_getAfterFinalW(s, t, 0)); }, 0},
        {"LvStringBuilderU_GetBetweenW", [&] { return LvStringBuilderU_GetBetweenW(s, t, t, a.str); }, 0},
        {"LvStringBuilderU_getBetweenW", [&] { return ptr(LvStringBuilderU_getBetweenW(s, t, t)); }, 0},
        {"LvStringBuilderU_GetAfterBetweenW", [&] { return LvStringBuilderU_GetAfterBetweenW(s, t, t, t, a.str); }, 0},
        {"LvStringBuilderU_getAfterBetweenW", [&] { return ptr(LvStringBuilderU_getAfterBetweenW(s, t, t, t)); }, 0},
        {"LvStringBuilderU_GetRangeW", [&] { return LvStringBuilderU_GetRangeW(s, 0, 1, 0, a.str); }, 0},
        {"LvStringBuilderU_getRangeW", [&] { return ptr(LvStringBuilderU_getRangeW(s, 0, 1, 0)); }, 0},
        {"LvStringBuilderU_GetNthW", [&] { return LvStringBuilderU_GetNthW(s, 0, t, 0, 0, a.str); }, 0},
        {"LvStringBuilderU_getNthW", [&] { return ptr(LvStringBuilderU_getNthW(s, 0, t, 0, 0)); }, 0},
        {"LvStringBuilderU_SetNthW", [&] { return LvStringBuilderU_SetNthW(s, 0, t, t, 0, 0); }, 0},
        {"LvStringBuilderU_LastNLinesW", [&] { return LvStringBuilderU_LastNLinesW(s, 1, 0, a.str); }, 0},
        {"LvStringBuilderU_lastNLinesW", [&] { return ptr(LvStringBuilderU_lastNLinesW(s, 1, 0)); }, 0},
        {"LvStringBuilderU_ContainsW", [&] { return LvStringBuilderU_ContainsW(s, t, 1); }, 0},
        {"LvStringBuilderU_ContainsWordW", [&] { return LvStringBuilderU_ContainsWordW(s, t, 1); }, 0},
        {"LvStringBuilderU_ContentsEqualW", [&] { return LvStringBuilderU_ContentsEqualW(s, t, 1); }, 0},
        {"LvStringBuilderU_ContentsEqualSbW", [&] { return LvStringBuilderU_ContentsEqualSbW(s, a.sb, 1); }, 0},
        {"LvStringBuilderU_StartsWithW", [&] { return LvStringBuilderU_StartsWithW(s, t, 1); }, 0},
        {"LvStringBuilderU_EndsWithW", [&] { return LvStringBuilderU_EndsWithW(s, t, 1); }, 0},
        {"LvStringBuilderU_ToCRLFW", [&] { return LvStringBuilderU_ToCRLFW(s); }, 0},
        {"LvStringBuilderU_ToLFW", [&] { return LvStringBuilderU_ToLFW(s); }, 0},
        {"LvStringBuilderU_ToLowercaseW", [&] { return LvStringBuilderU_ToLowercaseW(s); }, 0},
        {"LvStringBuilderU_ToUppercaseW", [&] { return LvStringBuilderU_ToUppercaseW(s); }, 0},
        {"LvStringBuilderU_TrimW", [&] { return LvStringBuilderU_TrimW(s); }, 0},
        {"LvStringBuilderU_TrimInsideSpacesW", [&] { return LvStringBuilderU_TrimInsideSpacesW(s); }, 0},
        {"LvStringBuilderU_EntityDecodeW", [&] { return LvStringBuilderU_EntityDecodeW(s); }, 0},
        {"LvStringBuilderU_RemoveAccentsW", [&] { return LvStringBuilderU_RemoveAccentsW(s); }, 0},
        {"LvStringBuilderU_PunyEncodeW", [&] { return LvStringBuilderU_PunyEncodeW(s); }, 0},
        {"LvStringBuilderU_PunyDecodeW", [&] { return LvStringBuilderU_PunyDecodeW(s); }, 0},
        {"LvStringBuilderU_EncodeW", [&] { return LvStringBuilderU_EncodeW(s, t, t); }, 0},
        {"LvStringBuilderU_GetEncodedW", [&] { return LvStringBuilderU_GetEncodedW(s, t, t, a.str); }, 0},
        {"LvStringBuilderU_getEncodedW", [&] { return ptr(LvStringBuilderU_getEncodedW(s, t, t)); }, 0},
        {"LvStringBuilderU_DecodeW", [&] { return LvStringBuilderU_DecodeW(s, t, t); }, 0},
        {"LvStringBuilderU_GetDecodedW", [&] { return LvStringBuilderU_GetDecodedW(s, t, a.bytes); }, 0},
        {"LvStringBuilderU_DecodeAndAppendW", [&] { return LvStringBuilderU_DecodeAndAppendW(s, t, t, t); }, 0},
        {"LvStringBuilderU_GetHashW", [&] { return LvStringBuilderU_GetHashW(s, t, t, t, a.str); }, 0},
        {"LvStringBuilderU_getHashW", [&] { return ptr(LvStringBuilderU_getHashW(s, t, t, t)); }, 0},
        {"LvStringBuilderU_LoadFileW", [&] { return LvStringBuilderU_LoadFileW(s, t, t); }, 0},
        {"LvStringBuilderU_WriteFileW", [&] { return LvStringBuilderU_WriteFileW(s, t, t, 0); }, 0},
        {"LvStringBuilderU_WriteFileIfModifiedW", [&] { return LvStringBuilderU_WriteFileIfModifiedW(s, t, t, 0); }, 0},

        {"LvBinDataU_getLastMethodSuccessW", [&] { return LvBinDataU_getLastMethodSuccessW(b); }, 0},
        {"LvBinDataU_getNumBytesW", [&] { return LvBinDataU_getNumBytesW(b); }, -1},
        {"LvBinDataU_LoadBinaryW", [&] { return LvBinDataU_LoadBinaryW(b, a.bytes); }, 0},
        {"LvBinDataU_LoadBinary2W", [&] { return LvBinDataU_LoadBinary2W(b, "x", 1); }, 0},
        {"LvBinDataU_LoadEncodedW", [&] { return LvBinDataU_LoadEncodedW(b, t, t); }, 0},
        {"LvBinDataU_LoadFileW", [&] { return LvBinDataU_LoadFileW(b, t); }, 0},
        {"LvBinDataU_ClearW", [&] { return LvBinDataU_ClearW(b); }, 0},
        {"LvBinDataU_SecureClearW", [&] { return LvBinDataU_SecureClearW(b); }, 0},
        {"LvBinDataU_AppendEncodedW", [&] { return LvBinDataU_AppendEncodedW(b, t, t); }, 0},
        {"LvBinDataU_AppendEncodedSbW", [&] { return LvBinDataU_AppendEncodedSbW(b, a.sb, t); }, 0},
        {"LvBinDataU_AppendBdW", [&] { return LvBinDataU_AppendBdW(b, a.bd); }, 0},
        {"LvBinDataU_AppendBinaryW", [&] { return LvBinDataU_AppendBinaryW(b, a.bytes); }, 0},
        {"LvBinDataU_AppendBinary2W", [&] { return LvBinDataU_AppendBinary2W(b, "x", 1); }, 0},
        {"LvBinDataU_AppendByteW", [&] { return LvBinDataU_AppendByteW(b, 1); }, 0},
        {"LvBinDataU_AppendInt2W", [&] { return LvBinDataU_AppendInt2W(b, 1, 1); }, 0},
        {"LvBinDataU_AppendInt4W", [&] { return LvBinDataU_AppendInt4W(b, 1, 1); }, 0},
        {"LvBinDataU_AppendStringW", [&] { return LvBinDataU_AppendStringW(b, t, t); }, 0},
        {"LvBinDataU_AppendSbW", [&] { return LvBinDataU_AppendSbW(b, a.sb, t); }, 0},
        {"LvBinDataU_AppendBomW", [&] { return LvBinDataU_AppendBomW(b, t); }, 0},
        {"LvBinDataU_AppendCountedStringW", [&] { return LvBinDataU_AppendCountedStringW(b, 0, 1, t, t); }, 0},
        {"LvBinDataU_AppendPaddedW", [&] { return LvBinDataU_AppendPaddedW(b, t, t, 1, 4); }, 0},
        {"LvBinDataU_GetBinaryW", [&] { return LvBinDataU_GetBinaryW(b, a.bytes); }, 0},
        {"LvBinDataU_GetBinaryChunkW", [&] { return LvBinDataU_GetBinaryChunkW(b, 0, 1, a.bytes); }, 0},
        {"LvBinDataU_GetByteW", [&] { return LvBinDataU_GetByteW(b, 0); }, -1},
        {"LvBinDataU_GetInt2W", [&] { return LvBinDataU_GetInt2W(b, 0, 1); }, -1},
        {"LvBinDataU_GetUInt2W", [&] { return LvBinDataU_GetUInt2W(b, 0, 1); }, 0},
        {"LvBinDataU_GetInt4W", [&] { return LvBinDataU_GetInt4W(b, 0, 1); }, -1},
        {"LvBinDataU_GetUInt4W", [&] { return LvBinDataU_GetUInt4W(b, 0, 1); }, 0},
        {"LvBinDataU_GetBytesPtrW", [&] { return ptr(LvBinDataU_GetBytesPtrW(b)); }, 0},
        {"LvBinDataU_GetStringW", [&] { return LvBinDataU_GetStringW(b, t, a.str); }, 0},
        {"LvBinDataU_getStringW", [&] { return ptr(LvBinDataU_getStringW(b, t)); }, 0},
        {"LvBinDataU_GetTextChunkW", [&] { return LvBinDataU_GetTextChunkW(b, 0, 1, t, a.str); }, 0},
        {"LvBinDataU_getTextChunkW", [&] { return ptr(LvBinDataU_getTextChunkW(b, 0, 1, t)); }, 0},
        {"LvBinDataU_GetEncodedW", [&] { return LvBinDataU_GetEncodedW(b, t, a.str); }, 0},
        {"LvBinDataU_getEncodedW", [&] { return ptr(LvBinDataU_getEncodedW(b, t)); }, 0},
        {"LvBinDataU_GetEncodedSbW", [&] { return LvBinDataU_GetEncodedSbW(b, t, a.sb); }, 0},
        {"LvBinDataU_GetHashW", [&] { return LvBinDataU_GetHashW(b, t, t, a.str); }, 0},
        {"LvBinDataU_getHashW", [&] { return ptr(LvBinDataU_getHashW(b, t, t)); }, 0},
        {"LvBinDataU_GetEncodedChunkW", [&] { return LvBinDataU_GetEncodedChunkW(b, 0, 1, t, a.str); }, 0},
        {"LvBinDataU_getEncodedChunkW", [&] { return ptr(LvBinDataU_getEncodedChunkW(b, 0, 1, t)); }, 0},
        {"LvBinDataU_ContentsEqualW", [&] { return LvBinDataU_ContentsEqualW(b, a.bd); }, 0},
        {"LvBinDataU_FindStringW", [&] { return LvBinDataU_FindStringW(b, t, 0, t); }, -1},
        {"LvBinDataU_RemoveChunkW", [&] { return LvBinDataU_RemoveChunkW(b, 0, 1); }, 0},
        {"LvBinDataU_WriteFileW", [&] { return LvBinDataU_WriteFileW(b, t); }, 0},
        {"LvBinDataU_WriteAppendFileW", [&] { return LvBinDataU_WriteAppendFileW(b, t); }, 0},
    };
    // EXPECT goes on after a wrong result, so one run reports each function that fails, by its
    // name.
    for (const NeutralCase& c : cases) EXPECT_EQ(c.call(), c.expected) << c.function;

    // The functions without a result do nothing.
    LvStringBuilderU_putLastMethodSuccessW(s, 1);
    LvStringBuilderU_putIntValueW(s, 1);
    LvStringBuilderU_ClearW(s);
    LvStringBuilderU_SecureClearW(s);
    LvStringBuilderU_ObfuscateW(s);
    LvStringBuilderU_UnobfuscateW(s);
    // Disposing of null is allowed, as with delete or free, so cleanup code may pass a handle that
    // was never created.
    LvStringBuilderU_DisposeW(s);
    LvBinDataU_putLastMethodSuccessW(b, 1);
    LvBinDataU_RemoveByteValW(b, 1);
    LvBinDataU_DisposeW(b);
}

// Every C function that takes an object, given a null one: the neutral
// result, and LastMethodSuccess as it was.
TEST(UtilCApiTest, NullObjectArgumentsFailAndLeaveLastMethodSuccess) {
    Arguments a;
    ASSERT_TRUE(a.ok());
    // Borrowed from a, whose destructor disposes of them. Here the handles are valid and the null
    // is in the object argument, the reverse of the test above.
    LvStringBuilderU* s = a.sb;
    LvBinDataU* b = a.bd;
    const U t("a");
    // Each row has a null where the function expects an object to read from, as in AppendSbW or
    // LoadBinaryW, or one to write to, as in GetHashW or GetBinaryW. The getters that return a
    // text pointer take no output object and have no row here. ContentsEqualSbW and
    // LvBinDataU_ContentsEqualW answer false for a null object even though s and b are empty: null
    // is not taken as empty content.
    const NeutralCase cases[] = {
        {"LvStringBuilderU_AppendSbW", [&] { return LvStringBuilderU_AppendSbW(s, nullptr); }, 0},
        {"LvStringBuilderU_AppendBdW", [&] { return LvStringBuilderU_AppendBdW(s, nullptr, t, 0, 0); }, 0},
        {"LvStringBuilderU_AppendEncodedW", [&] { return LvStringBuilderU_AppendEncodedW(s, nullptr, U("hex")); }, 0},
        {"LvStringBuilderU_GetAsStringW", [&] { return LvStringBuilderU_GetAsStringW(s, nullptr); }, 0},
        {"LvStringBuilderU_GetBeforeW", [&] { return LvStringBuilderU_GetBeforeW(s, t, 0, nullptr); }, 0},
        {"LvStringBuilderU_GetAfterFinalW", [&] { return LvStringBuilderU_GetAfterFinalW(s, t, 0, nullptr); }, 0},
        {"LvStringBuilderU_GetBetweenW", [&] { return LvStringBuilderU_GetBetweenW(s, t, t, nullptr); }, 0},
        {"LvStringBuilderU_GetAfterBetweenW", [&] { return LvStringBuilderU_GetAfterBetweenW(s, t, t, t, nullptr); },
         0},
        {"LvStringBuilderU_GetRangeW", [&] { return LvStringBuilderU_GetRangeW(s, 0, 1, 0, nullptr); }, 0},
        {"LvStringBuilderU_GetNthW", [&] { return LvStringBuilderU_GetNthW(s, 0, t, 0, 0, nullptr); }, 0},
        {"LvStringBuilderU_LastNLinesW", [&] { return LvStringBuilderU_LastNLinesW(s, 1, 0, nullptr); }, 0},
        {"LvStringBuilderU_ContentsEqualSbW", [&] { return LvStringBuilderU_ContentsEqualSbW(s, nullptr, 1); }, 0},
        {"LvStringBuilderU_GetEncodedW", [&] { return LvStringBuilderU_GetEncodedW(s, t, t, nullptr); }, 0},
        {"LvStringBuilderU_GetDecodedW", [&] { return LvStringBuilderU_GetDecodedW(s, t, nullptr); }, 0},
        {"LvStringBuilderU_GetHashW", [&] { return LvStringBuilderU_GetHashW(s, t, t, t, nullptr); }, 0},

        {"LvBinDataU_LoadBinaryW", [&] { return LvBinDataU_LoadBinaryW(b, nullptr); }, 0},
        {"LvBinDataU_AppendEncodedSbW", [&] { return LvBinDataU_AppendEncodedSbW(b, nullptr, t); }, 0},
        {"LvBinDataU_AppendBdW", [&] { return LvBinDataU_AppendBdW(b, nullptr); }, 0},
        {"LvBinDataU_AppendBinaryW", [&] { return LvBinDataU_AppendBinaryW(b, nullptr); }, 0},
        {"LvBinDataU_AppendSbW", [&] { return LvBinDataU_AppendSbW(b, nullptr, U("utf-8")); }, 0},
        {"LvBinDataU_GetBinaryW", [&] { return LvBinDataU_GetBinaryW(b, nullptr); }, 0},
        {"LvBinDataU_GetBinaryChunkW", [&] { return LvBinDataU_GetBinaryChunkW(b, 0, 1, nullptr); }, 0},
        {"LvBinDataU_GetStringW", [&] { return LvBinDataU_GetStringW(b, t, nullptr); }, 0},
        {"LvBinDataU_GetTextChunkW", [&] { return LvBinDataU_GetTextChunkW(b, 0, 0, t, nullptr); }, 0},
        {"LvBinDataU_GetEncodedW", [&] { return LvBinDataU_GetEncodedW(b, t, nullptr); }, 0},
        {"LvBinDataU_GetEncodedSbW", [&] { return LvBinDataU_GetEncodedSbW(b, t, nullptr); }, 0},
        {"LvBinDataU_GetHashW", [&] { return LvBinDataU_GetHashW(b, t, t, nullptr); }, 0},
        {"LvBinDataU_GetEncodedChunkW", [&] { return LvBinDataU_GetEncodedChunkW(b, 0, 1, t, nullptr); }, 0},
        {"LvBinDataU_ContentsEqualW", [&] { return LvBinDataU_ContentsEqualW(b, nullptr); }, 0},
    };
    for (const NeutralCase& c : cases) {
        // Both flags are set again before every row, so a row cannot pass or fail on what an
        // earlier one left. Both are checked afterwards as well, which shows that the call changed
        // neither its own object's flag nor that of the other component.
        LvStringBuilderU_putLastMethodSuccessW(s, 1);
        LvBinDataU_putLastMethodSuccessW(b, 1);
        EXPECT_EQ(c.call(), c.expected) << c.function;
        // The flag stays true although the call returned its failure value, so a caller that polls
        // LastMethodSuccess alone does not learn of a null argument; the return value is what
        // tells.
        EXPECT_TRUE(LvStringBuilderU_getLastMethodSuccessW(s)) << c.function;
        EXPECT_TRUE(LvBinDataU_getLastMethodSuccessW(b)) << c.function;
    }
    // A null text is the empty text.
    EXPECT_TRUE(LvStringBuilderU_AppendW(s, nullptr));
    // True on two counts: a null text compares equal to empty content, and the failed calls in the
    // table have left nothing in s. A null object was unequal to the same empty content, so null
    // texts and null objects follow different rules.
    EXPECT_TRUE(LvStringBuilderU_ContentsEqualW(s, nullptr, 1));
}

// Passes one word through both components and follows it byte by byte. Each step works on what the
// steps before left in sb and bd, so inserting or moving a call that changes either one alters the
// expected values after it. Before the final clear sb holds the word, two characters read back
// from bd and four hex digits; bd keeps its five bytes to the end.
TEST(UtilCApiTest, BuilderAndBinaryDataWorkTogether) {
    LvStringBuilderU* sb = LvStringBuilderU_CreateW();
    LvBinDataU* bd = LvBinDataU_CreateW();
    LvString* out = LvString_CreateA();
    LvByteData* bytes = LvByteData_CreateA();
    ASSERT_TRUE(sb && bd && out && bytes);

    // The word has five characters. It is six bytes in utf-8, where c3 a9 is one letter, but five
    // in windows-1252, where that letter is the single byte e9, so the count of five below shows
    // which charset was used.
    EXPECT_TRUE(LvStringBuilderU_SetStringW(sb, U("h\xc3\xa9llo")));
    EXPECT_TRUE(LvBinDataU_AppendSbW(bd, sb, U("windows-1252")));
    EXPECT_EQ(LvBinDataU_getNumBytesW(bd), 5);
    // The byte comes back as 233 and not as a negative number, though its top bit is set.
    EXPECT_EQ(LvBinDataU_GetByteW(bd, 1), 0xe9);
    EXPECT_TRUE(LvBinDataU_getLastMethodSuccessW(bd));
    // Index 5 is one past the end. The flag is true after the read above and false after this one,
    // so with GetByteW it does tell a failed read.
    EXPECT_EQ(LvBinDataU_GetByteW(bd, 5), -1);
    EXPECT_FALSE(LvBinDataU_getLastMethodSuccessW(bd));
    // bd holds 68 e9 6c 6c 6f, so the first l is at byte 2; in utf-8 the same word would have it
    // at 3.
    EXPECT_EQ(LvBinDataU_FindStringW(bd, U("llo"), 0, U("ansi")), 2);

    // Takes two bytes from index 1, e9 6c, and decodes them as windows-1252 to the two characters
    // appended to sb.
    EXPECT_TRUE(LvStringBuilderU_AppendBdW(sb, bd, U("windows-1252"), 1, 2));
    EXPECT_EQ(utf8(LvStringBuilderU_getAsStringW(sb)), "h\xc3\xa9llo\xc3\xa9l");
    // Counts characters, 5 + 2 = 7; the same text is nine bytes in utf-8.
    EXPECT_EQ(LvStringBuilderU_getLengthW(sb), 7);
    // Cuts the text at each l and takes piece 0, which is what stands before the first one. The
    // content of sb is not changed.
    EXPECT_TRUE(LvStringBuilderU_GetNthW(sb, 0, U("l"), 0, 0, out));
    EXPECT_STREQ(LvString_getStringUtf8(out), "h\xc3\xa9");

    // Asks for ten bytes from index 3, where two are left. Binary chunks are cut at the end, so
    // the call succeeds with 6c 6f.
    EXPECT_TRUE(LvBinDataU_GetBinaryChunkW(bd, 3, 10, bytes));
    EXPECT_EQ(LvByteData_getSize(bytes), 2);
    EXPECT_TRUE(LvStringBuilderU_AppendEncodedW(sb, bytes, U("hex")));
    EXPECT_EQ(utf8(LvStringBuilderU_getAsStringW(sb)), "h\xc3\xa9llo\xc3\xa9l6C6F");

    // The ring keeps ten results valid; a failing ring call gives null.
    const uint16_t* first = LvStringBuilderU_getRangeW(sb, 0, 1, 0);
    // first points into storage the component owns, so it is not freed here, and it is good only
    // until the ring comes round to its place again. It is read once more after the failing call
    // to show that such a call does not disturb it. Copy a result to keep it longer.
    EXPECT_EQ(utf8(first), "h");
    EXPECT_EQ(LvStringBuilderU_getBetweenW(sb, U("["), U("]")), nullptr);
    EXPECT_EQ(utf8(first), "h");
    // Byte 0 is plain ASCII, so decoding it as utf-8 succeeds although the e9 6c after it is not
    // valid there.
    EXPECT_EQ(utf8(LvBinDataU_getTextChunkW(bd, 0, 1, U("utf-8"))), "h");
    // One byte is left at index 4 and two are asked for. Text chunks need the whole range, so this
    // fails where the binary chunk above was cut to fit.
    EXPECT_EQ(LvBinDataU_getTextChunkW(bd, 4, 2, U("utf-8")), nullptr);
    // A count of -1 means all bytes from the index on. The groups are 68 e9 6c, giving aOls, and
    // 6c 6f, giving bG8= with one padding sign; e9 is encoded as it stands and not as utf-8.
    EXPECT_EQ(utf8(LvBinDataU_getEncodedChunkW(bd, 0, -1, U("base64"))), "aOlsbG8=");

    LvStringBuilderU_ClearW(sb);
    // The last call on sb before the clear was getBetweenW, which found nothing; after ClearW the
    // flag reads true.
    EXPECT_TRUE(LvStringBuilderU_getLastMethodSuccessW(sb));
    EXPECT_EQ(LvStringBuilderU_getLengthW(sb), 0);

    LvByteData_DisposeA(bytes);
    LvString_DisposeA(out);
    LvBinDataU_DisposeW(bd);
    LvStringBuilderU_DisposeW(sb);
}

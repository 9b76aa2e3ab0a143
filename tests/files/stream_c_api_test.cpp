// The exported C functions of the stream component: null handles and null
// object arguments give the neutral results, and a stream works end to end
// through the C interface alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "StreamTestSupport.h"
#include "lumvek/C_LvBinDataU.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvStreamU.h"
#include "lumvek/C_LvString.h"
#include "lumvek/C_LvStringBuilderU.h"

using namespace streamtest;

namespace {

struct NeutralCase {
    const char* function;
    std::function<long long()> call;
    long long expected;
};

long long ptr(const void* p) { return p ? 1 : 0; }

}  // namespace

TEST(StreamCApiTest, NullHandlesAndArgumentsGiveNeutralResults) {
    LvStreamU* live = LvStreamU_CreateW();
    LvBinDataU* bd = LvBinDataU_CreateW();
    LvStringBuilderU* sb = LvStringBuilderU_CreateW();
    LvByteData* bytes = LvByteData_CreateA();
    LvString* str = LvString_CreateA();
    ASSERT_TRUE(live && bd && sb && bytes && str);
    LvStreamU* h = nullptr;
    const U t("a");
    const NeutralCase cases[] = {
        {"getCanReadW", [&] { return LvStreamU_getCanReadW(h); }, 0},
        {"getEndOfStreamW", [&] { return LvStreamU_getEndOfStreamW(h); }, 0},
        {"getDefaultChunkSizeW", [&] { return LvStreamU_getDefaultChunkSizeW(h); }, -1},
        {"getReadFailReasonW", [&] { return LvStreamU_getReadFailReasonW(h); }, -1},
        {"getLengthW", [&] { return LvStreamU_getLengthW(h); }, -1},
        {"getNumSentW", [&] { return LvStreamU_getNumSentW(h); }, -1},
        {"sourceFileW", [&] { return ptr(LvStreamU_sourceFileW(h)); }, 0},
        {"readStringW", [&] { return ptr(LvStreamU_readStringW(h)); }, 0},
        {"readUntilMatchW", [&] { return ptr(LvStreamU_readUntilMatchW(h, t)); }, 0},
        {"ReadBytesW", [&] { return LvStreamU_ReadBytesW(h, bytes); }, 0},
        {"ReadBytesW null bytes", [&] { return LvStreamU_ReadBytesW(live, nullptr); }, 0},
        {"ReadStringW null string", [&] { return LvStreamU_ReadStringW(live, nullptr); }, 0},
        {"ReadBdW null object", [&] { return LvStreamU_ReadBdW(live, nullptr); }, 0},
        {"WriteSbW null object", [&] { return LvStreamU_WriteSbW(live, nullptr); }, 0},
        {"WriteSbW", [&] { return LvStreamU_WriteSbW(h, sb); }, 0},
        {"WriteBytes2W", [&] { return LvStreamU_WriteBytes2W(h, "x", 1); }, 0},
        {"SetSourceStreamW null stream", [&] { return LvStreamU_SetSourceStreamW(live, nullptr); }, 0},
        {"SetSinkStreamW", [&] { return LvStreamU_SetSinkStreamW(h, live); }, 0},
        {"RunStreamW", [&] { return LvStreamU_RunStreamW(h); }, 0},
        {"RunStreamAsyncW", [&] { return ptr(LvStreamU_RunStreamAsyncW(h)); }, 0},
        {"ReadBdAsyncW null object", [&] { return ptr(LvStreamU_ReadBdAsyncW(live, nullptr)); }, 0},
        {"WriteCloseW", [&] { return LvStreamU_WriteCloseW(h); }, 0},
        {"LoadTaskCallerW", [&] { return LvStreamU_LoadTaskCallerW(h, nullptr); }, 0},
    };
    for (const NeutralCase& c : cases) EXPECT_EQ(c.call(), c.expected) << c.function;
    // The setters and Reset with a null handle do nothing and do not crash.
    LvStreamU_putLengthW(h, 5);
    LvStreamU_putSourceFileW(h, t);
    LvStreamU_ResetW(h);
    LvStreamU_DisposeW(h);

    LvString_DisposeA(str);
    LvByteData_DisposeA(bytes);
    LvStringBuilderU_DisposeW(sb);
    LvBinDataU_DisposeW(bd);
    LvStreamU_DisposeW(live);
}

TEST(StreamCApiTest, ConnectedStreamsThroughTheCInterface) {
    LvStreamU* a = LvStreamU_CreateW();
    LvStreamU* b = LvStreamU_CreateW();
    LvBinDataU* bd = LvBinDataU_CreateW();
    LvStringBuilderU* sb = LvStringBuilderU_CreateW();
    ASSERT_TRUE(a && b && bd && sb);
    ASSERT_TRUE(LvStreamU_SetSinkStreamW(a, b));
    ASSERT_TRUE(LvStreamU_WriteStringW(a, U("line one\r\n")));
    ASSERT_TRUE(LvBinDataU_AppendEncodedW(bd, U("0001ff"), U("hex")));
    ASSERT_TRUE(LvStreamU_WriteBdW(a, bd));
    ASSERT_TRUE(LvStreamU_WriteCloseW(a));
    EXPECT_TRUE(LvStreamU_getIsWriteClosedW(a));

    EXPECT_EQ(utf8(LvStreamU_readToCRLFW(b)), "line one\r\n");
    LvBinDataU* got = LvBinDataU_CreateW();
    ASSERT_TRUE(LvStreamU_ReadBdW(b, got));
    EXPECT_EQ(utf8(LvBinDataU_getEncodedW(got, U("hex"))), "0001FF");
    EXPECT_TRUE(LvStreamU_getEndOfStreamW(b));
    EXPECT_EQ(LvStreamU_getNumReceivedW(b), 13);

    LvStreamU_ResetW(b);
    ASSERT_TRUE(LvStreamU_SetSourceStringW(b, U("sb text"), U("utf-8")));
    ASSERT_TRUE(LvStreamU_ReadSbW(b, sb));
    EXPECT_EQ(utf8(LvStringBuilderU_getAsStringW(sb)), "sb text");

    LvBinDataU_DisposeW(got);
    LvStringBuilderU_DisposeW(sb);
    LvBinDataU_DisposeW(bd);
    LvStreamU_DisposeW(b);
    LvStreamU_DisposeW(a);
}

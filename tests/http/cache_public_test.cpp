// The web cache through its exported C functions and its C++ wrapper:
// null handles, LastMethodSuccess, the date record and object forms.
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"
#include "lumvek/C_LvCacheU.h"
#include "lumvek/C_LvDateTimeU.h"
#include "lumvek/LvCacheU.h"
#include "lumvek/LvDateTimeU.h"

namespace {

using lvtest::U16;
using lvtest::utf8;

TEST(CachePublic, CFunctions) {
    TempDir dir;
    LvCacheU* h = LvCacheU_CreateW();
    ASSERT_TRUE(h);
    LvCacheU_putLastMethodSuccessW(h, 0);
    LvCacheU_AddRootW(h, U16(dir.path()));
    EXPECT_TRUE(LvCacheU_getLastMethodSuccessW(h));
    EXPECT_EQ(LvCacheU_getNumRootsW(h), 1);

    SYSTEMTIME rec;
    rec.wYear = 1234;
    LvCacheU_getLastExpirationFetchedW(h, &rec);
    EXPECT_EQ(rec.wYear, 0);
    rec.wYear = 1234;
    EXPECT_FALSE(LvCacheU_GetExpirationW(h, U16("absent"), &rec));
    EXPECT_EQ(rec.wYear, 0);
    EXPECT_EQ(LvCacheU_fetchTextW(h, U16("absent")), nullptr);
    const uint16_t* key = LvCacheU_lastKeyFetchedW(h);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(utf8(key), "");

    ASSERT_TRUE(LvCacheU_SaveTextNoExpireW(h, U16("k"), U16("\"e\""), U16("caf\xC3\xA9")));
    EXPECT_EQ(utf8(LvCacheU_fetchTextW(h, U16("k"))), "caf\xC3\xA9");
    EXPECT_EQ(utf8(LvCacheU_lastEtagFetchedW(h)), "\"e\"");
    EXPECT_FALSE(LvCacheU_getLastHitExpiredW(h));

    LvCacheU_putLastMethodSuccessW(h, 0);
    EXPECT_EQ(LvCacheU_DeleteAllW(h), 1);
    EXPECT_FALSE(LvCacheU_getLastMethodSuccessW(h));
    EXPECT_FALSE(LvCacheU_IsCachedW(h, U16("k")));
    LvCacheU_DisposeW(h);

    EXPECT_EQ(LvCacheU_DeleteAllW(nullptr), -1);
    EXPECT_EQ(LvCacheU_getLevelW(nullptr), -1);
    EXPECT_FALSE(LvCacheU_SaveTextNoExpireW(nullptr, U16("k"), U16(""), U16("")));
    EXPECT_EQ(LvCacheU_fetchTextW(nullptr, U16("k")), nullptr);
    EXPECT_EQ(LvCacheU_GetExpirationDtW(nullptr, U16("k")), nullptr);
    EXPECT_FALSE(LvCacheU_GetExpirationW(nullptr, U16("k"), &rec));
    LvCacheU_DisposeW(nullptr);
}

TEST(CachePublic, WrapperAndDateForms) {
    TempDir dir;
    LvCacheU cache;
    cache.AddRoot(U16(dir.path()));
    cache.put_Level(1);
    EXPECT_EQ(cache.get_Level(), 1);
    ASSERT_TRUE(cache.SaveTextStr(U16("k"), U16("Fri, 01 Jan 2100 00:00:00 GMT"), U16("e"), U16("text")));
    LvDateTimeU* dt = cache.GetExpirationDt(U16("k"));
    ASSERT_TRUE(dt);
    EXPECT_TRUE(cache.get_LastMethodSuccess());
    EXPECT_EQ(dt->GetAsUnixTime64(false), 4102444800LL);
    ASSERT_TRUE(cache.UpdateExpirationDt(U16("k"), *dt));
    delete dt;
    SYSTEMTIME rec = {};
    ASSERT_TRUE(cache.GetExpiration(U16("k"), rec));
    EXPECT_GE(rec.wYear, 2099);
    ASSERT_TRUE(cache.SaveText(U16("r"), rec, U16(""), U16("by record")));
    EXPECT_EQ(utf8(cache.fetchText(U16("r"))), "by record");
    EXPECT_EQ(cache.DeleteOlderStr(U16("not a date")), -1);
    EXPECT_EQ(utf8(cache.etag(U16("k"))), "e");
}

}  // namespace

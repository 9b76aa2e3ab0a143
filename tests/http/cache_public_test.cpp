// The web cache through its exported C functions and its C++ wrapper:
// null handles, LastMethodSuccess, the date record and object forms.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"
#include "lumvek/C_LvBinDataU.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvCacheU.h"
#include "lumvek/C_LvDateTimeU.h"
#include "lumvek/C_LvStringBuilderU.h"
#include "lumvek/LvCacheU.h"
#include "lumvek/LvDateTimeU.h"

namespace {

using lvtest::U16;
using lvtest::utf8;

// Drives the cache through its flat C functions and its C++ class, with text going in as UTF-16
// through U16 and compared as UTF-8 through utf8. The tests pin how each kind of call reports
// success, a miss and a null handle, and how dates pass between text, record and object forms.
// Each test roots its cache in its own temporary directories. Order matters: the last-fetch
// getters describe the fetch before them, and counts from the deletion walks depend on the entries
// saved so far.
TEST(CachePublic, CFunctions) {
    TempDir dir;
    LvCacheU* h = LvCacheU_CreateW();
    ASSERT_TRUE(h);
    LvCacheU_putLastMethodSuccessW(h, 0);
    LvCacheU_AddRootW(h, U16(dir.path()));
    EXPECT_TRUE(LvCacheU_getLastMethodSuccessW(h));
    EXPECT_EQ(LvCacheU_getNumRootsW(h), 1);

    SYSTEMTIME rec;
    // A marker value: reading 0 afterwards proves that the call cleared the record, even with
    // nothing fetched yet.
    rec.wYear = 1234;
    LvCacheU_getLastExpirationFetchedW(h, &rec);
    EXPECT_EQ(rec.wYear, 0);
    rec.wYear = 1234;
    EXPECT_FALSE(LvCacheU_GetExpirationW(h, U16("absent"), &rec));
    EXPECT_EQ(rec.wYear, 0);
    // A missed text fetch gives a null pointer, whereas the last key after the same miss is an
    // empty string, so only the former needs a null check.
    EXPECT_EQ(LvCacheU_fetchTextW(h, U16("absent")), nullptr);
    const uint16_t* key = LvCacheU_lastKeyFetchedW(h);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(utf8(key), "");

    ASSERT_TRUE(LvCacheU_SaveTextNoExpireW(h, U16("k"), U16("\"e\""), U16("caf\xC3\xA9")));
    EXPECT_EQ(utf8(LvCacheU_fetchTextW(h, U16("k"))), "caf\xC3\xA9");
    EXPECT_EQ(utf8(LvCacheU_lastEtagFetchedW(h)), "\"e\"");
    EXPECT_FALSE(LvCacheU_getLastHitExpiredW(h));

    // Cleared so that the next reading belongs to DeleteAll. It deletes one entry and still leaves
    // the flag false: judge this call by its count.
    LvCacheU_putLastMethodSuccessW(h, 0);
    EXPECT_EQ(LvCacheU_DeleteAllW(h), 1);
    EXPECT_FALSE(LvCacheU_getLastMethodSuccessW(h));
    EXPECT_FALSE(LvCacheU_IsCachedW(h, U16("k")));
    LvCacheU_DisposeW(h);

    // With a null handle the return type decides the answer: -1 for numbers, false for flags, null
    // for pointers. A count of -1 therefore stays distinct from 0, nothing deleted.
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
    // Midnight UTC on 1 January 2100 is 47482 days after 1970, and 47482 * 86400 = 4102444800.
    EXPECT_EQ(dt->GetAsUnixTime64(false), 4102444800LL);
    ASSERT_TRUE(cache.UpdateExpirationDt(U16("k"), *dt));
    // The date object belongs to the caller and must live until UpdateExpirationDt has read it.
    delete dt;
    SYSTEMTIME rec = {};
    ASSERT_TRUE(cache.GetExpiration(U16("k"), rec));
    // The record may hold local time: west of Greenwich that instant still falls on 31 December
    // 2099.
    EXPECT_GE(rec.wYear, 2099);
    ASSERT_TRUE(cache.SaveText(U16("r"), rec, U16(""), U16("by record")));
    EXPECT_EQ(utf8(cache.fetchText(U16("r"))), "by record");
    EXPECT_EQ(cache.DeleteOlderStr(U16("not a date")), -1);
    // Entry r was fetched last, so the tag e shows that etag() goes by the key it is given.
    EXPECT_EQ(utf8(cache.etag(U16("k"))), "e");
}

// The byte, builder and date forms of saving and fetching, the root and
// file-name queries and the three deletion walks, through C.
TEST(CachePublic, FormsRootsAndDeletes) {
    TempDir a, b;
    LvCacheU* h = LvCacheU_CreateW();
    ASSERT_TRUE(h);
    LvCacheU_AddRootW(h, U16(a.path()));
    LvCacheU_AddRootW(h, U16(b.path()));
    // Root indexes start at 0, so 1 is the second root and 2 is past the end. Only the prefix is
    // compared, which leaves room for a trailing slash.
    EXPECT_EQ(utf8(LvCacheU_getRootW(h, 1)).rfind(b.path(), 0), 0u);
    EXPECT_EQ(LvCacheU_getRootW(h, 2), nullptr);
    LvCacheU_putLevelW(h, 2);
    EXPECT_EQ(LvCacheU_getLevelW(h), 2);

    // The length is passed explicitly because the data starts with a zero byte, where a C string
    // would end.
    const std::string raw("\x00\x01bin\xff", 6);
    LvByteData* in = LvByteData_CreateA();
    LvByteData* out = LvByteData_CreateA();
    LvByteData_append2(in, raw.data(), static_cast<int>(raw.size()));
    ASSERT_TRUE(LvCacheU_SaveToCacheNoExpireW(h, U16("bytes"), U16("tag"), in));
    ASSERT_TRUE(LvCacheU_FetchFromCacheW(h, U16("bytes"), out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(LvByteData_getData(out)), LvByteData_getSize(out)), raw);
    LvBinDataU* bd = LvBinDataU_CreateW();
    ASSERT_TRUE(LvCacheU_FetchBdW(h, U16("bytes"), bd));
    EXPECT_EQ(LvBinDataU_getNumBytesW(bd), 6);
    EXPECT_EQ(utf8(LvCacheU_getEtagW(h, U16("bytes"))), "tag");
    // The entry file lies under one of the roots and is there.
    const std::string file = utf8(LvCacheU_getFilenameW(h, U16("bytes")));
    struct stat st;
    EXPECT_TRUE(file.rfind(a.path(), 0) == 0 || file.rfind(b.path(), 0) == 0) << file;
    EXPECT_EQ(stat(file.c_str(), &st), 0) << file;

    // An expiry in the past does not stop the save or the fetch; only the last-hit flag reports
    // that the entry is stale.
    ASSERT_TRUE(LvCacheU_SaveTextStrW(h, U16("old"), U16("Mon, 01 Jan 2001 00:00:00 GMT"), U16(""), U16("aged")));
    LvStringBuilderU* sb = LvStringBuilderU_CreateW();
    ASSERT_TRUE(LvCacheU_FetchSbW(h, U16("old"), sb));
    EXPECT_EQ(utf8(LvStringBuilderU_getAsStringW(sb)), "aged");
    EXPECT_TRUE(LvCacheU_getLastHitExpiredW(h));
    LvDateTimeU* when = LvCacheU_GetExpirationDtW(h, U16("old"));
    ASSERT_TRUE(when);
    EXPECT_EQ(LvDateTimeU_GetAsUnixTime64W(when, 0), 978307200);
    LvDateTimeU_DisposeW(when);

    // Pushed into the future it is not expired; back in the past it is.
    ASSERT_TRUE(LvCacheU_UpdateExpirationStrW(h, U16("old"), U16("Fri, 01 Jan 2100 00:00:00 GMT")));
    EXPECT_EQ(LvCacheU_DeleteAllExpiredW(h), 0);
    SYSTEMTIME past = {};
    past.wYear = 2002;
    past.wMonth = 2;
    past.wDay = 3;
    ASSERT_TRUE(LvCacheU_UpdateExpirationW(h, U16("old"), &past));
    EXPECT_EQ(LvCacheU_DeleteAllExpiredW(h), 1);
    EXPECT_FALSE(LvCacheU_IsCachedW(h, U16("old")));
    EXPECT_TRUE(LvCacheU_IsCachedW(h, U16("bytes")));  // never expires

    // By file time: nothing was written before 2000, everything before 2100.
    ASSERT_TRUE(LvCacheU_SaveToCacheStrW(h, U16("more"), U16("Fri, 01 Jan 2100 00:00:00 GMT"), U16(""), in));
    SYSTEMTIME y2k = {};
    y2k.wYear = 2000;
    y2k.wMonth = 1;
    y2k.wDay = 1;
    EXPECT_EQ(LvCacheU_DeleteOlderW(h, &y2k), 0);
    // The two are bytes and more, since old is already gone. Expiry plays no part here: bytes
    // never expires and is deleted all the same.
    EXPECT_EQ(LvCacheU_DeleteOlderStrW(h, U16("Fri, 01 Jan 2100 00:00:00 GMT")), 2);
    EXPECT_FALSE(LvCacheU_IsCachedW(h, U16("bytes")));

    ASSERT_TRUE(LvCacheU_SaveToCacheNoExpireW(h, U16("gone"), U16(""), in));
    EXPECT_TRUE(LvCacheU_DeleteFromCacheW(h, U16("gone")));
    EXPECT_FALSE(LvCacheU_IsCachedW(h, U16("gone")));
    EXPECT_TRUE(LvCacheU_DeleteFromCacheW(h, U16("gone")));  // nothing left to delete is no failure

    EXPECT_FALSE(LvCacheU_FetchFromCacheW(nullptr, U16("bytes"), out));
    EXPECT_EQ(LvCacheU_DeleteOlderStrW(nullptr, U16("x")), -1);
    EXPECT_EQ(LvCacheU_getFilenameW(nullptr, U16("x")), nullptr);
    LvStringBuilderU_DisposeW(sb);
    LvBinDataU_DisposeW(bd);
    LvByteData_DisposeA(in);
    LvByteData_DisposeA(out);
    LvCacheU_DisposeW(h);
}

}  // namespace

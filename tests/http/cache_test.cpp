// The web cache: entry paths from the MD5 of the key, the entry file format
// (read back by a python3 reader of the documented layout), hostile files,
// expiry, deletion walks beside foreign files, and saves and fetches from
// several threads.
#include <gtest/gtest.h>

#include <ctime>
#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "http/ClsCache.h"
#include "httpengine/HttpCacheStore.h"
#include "lumvek/LvSettings.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"
#include "util/ClsBinData.h"
#include "util/ClsDateTime.h"
#include "util/ClsStringBuilder.h"
#include "TestPaths.h"

namespace {

// A UTF-8 argument for the XString members.
struct X : XString {
    // The text is read as a C string, so it ends at the first zero byte.
    explicit X(const std::string& s) { appendUtf8(s.c_str()); }
};

// A cache component released at scope end.
struct Cache {
    Cache() : c(ClsCache::createNewCls()) {}
    ~Cache() { c->decRefCount(); }
    ClsCache* operator->() { return c; }
    ClsCache* c;
};

// Copies by size, so zero bytes in the data survive the comparison.
std::string bytesOf(const DataBuffer& d) { return std::string((const char*)d.getData2(), d.getSize()); }

// The format has no padding: 4+2+1+1+2+8+2 = 20 bytes, then the n bytes of the etag and one zero
// byte, so the data starts at h = 21 + n. The marker bytes are compared as a set because either
// order is valid. Being separate from the cache's own code, this reader exposes a mistake that the
// cache's writer and reader might share.
const char* kReader = R"PY(
import struct, sys
d = open(sys.argv[1], 'rb').read()
h, one, m1, m2, zero, expiry, n = struct.unpack_from('<IHBBHdH', d, 0)
assert h == 21 + n and one == 1 and {m1, m2} == {0x9A, 0xFE} and zero == 0 and d[20 + n] == 0
print(h, expiry, d[20:20 + n].decode(), d[h:].decode())
)PY";

// The fixed fields alone, for entries whose data is not text.
const char* kHeaderReader = R"PY(
import struct, sys
d = open(sys.argv[1], 'rb').read()
h, one, m1, m2, zero, expiry, n = struct.unpack_from('<IHBBHdH', d, 0)
assert h == 21 + n and one == 1 and {m1, m2} == {0x9A, 0xFE} and zero == 0 and d[20 + n] == 0
print(h, '%f' % expiry)
)PY";

// The digest begins 90 01 50. The expected paths use its second and third bytes in decimal as
// directory names, 01 giving 1 and 50 giving 80, while the file name keeps the whole digest. Only
// names are computed here; nothing is saved under these roots.
TEST(Cache, PathsOfTheKeyAbc) {
    Cache cache;
    X root("/tmp/c");
    XString out;
    X key("abc");
    cache->AddRoot(root);
    XString got;
    // The root was added without a trailing slash and comes back with one, which lets paths be
    // formed by appending.
    ASSERT_TRUE(cache->GetRoot(0, got));
    EXPECT_STREQ(got.getUtf8(), "/tmp/c/");
    const char* expected[] = {"/tmp/c/900150983CD24FB0D6963F7D28E17F72.dat",
                              "/tmp/c/1/900150983CD24FB0D6963F7D28E17F72.dat",
                              "/tmp/c/1/80/900150983CD24FB0D6963F7D28E17F72.dat"};
    for (int level = 0; level < 3; ++level) {
        cache->put_Level(level);
        ASSERT_TRUE(cache->GetFilename(key, out));
        EXPECT_STREQ(out.getUtf8(), expected[level]);
    }
    // The level is held within 0 to 2: 7 becomes 2 and -1 becomes 0.
    cache->put_Level(7);
    EXPECT_EQ(cache->get_Level(), 2);
    cache->put_Level(-1);
    EXPECT_EQ(cache->get_Level(), 0);
    // 144 is 0 modulo 2 and modulo 3.
    for (const char* more : {"/tmp/d", "/tmp/e"}) {
        X r(more);
        cache->AddRoot(r);
        ASSERT_TRUE(cache->GetFilename(key, out));
        EXPECT_STREQ(out.getUtf8(), expected[0]);
    }
    // The same root in another letter case and with a slash counts as a duplicate, and an empty
    // root is ignored, so the count stays at the three distinct ones.
    X same("/TMP/C/");
    XString empty;
    cache->AddRoot(same);
    cache->AddRoot(empty);
    EXPECT_EQ(cache->get_NumRoots(), 3);
}

TEST(Cache, EntryFormatAndRoundTrip) {
    TempDir dir;
    Cache cache;
    X root(dir.path());
    X key("http://h.test/a");
    X etag("\"v1\"");
    XString path;
    cache->AddRoot(root);
    cache->put_Level(2);
    LumvekSysTime expiry;
    expiry.getCurrentLocal();
    expiry.addSeconds(3600);
    DataBuffer data;
    data.appendStr("payload");
    ASSERT_TRUE(cache->SaveToCache(key, expiry, etag, data));
    ASSERT_TRUE(cache->GetFilename(key, path));
    ASSERT_TRUE(dir.write("r.py", kReader));
    const std::string read = toolOutput("/usr/bin/python3 " + dir.file("r.py") + " '" + path.getUtf8() + "'");
    // The quotes belong to the etag, making it 4 bytes long, so the header is 21 + 4 = 25.
    EXPECT_EQ(read.substr(0, 3), "25 ") << read;
    // The expiry printed in between depends on the clock, so only the text after it is compared.
    EXPECT_NE(read.find(" \"v1\" payload\n"), std::string::npos) << read;

    DataBuffer back;
    LogNull log;
    ASSERT_TRUE(cache->fetchFromCache(key.getUtf8(), back, log));
    EXPECT_EQ(bytesOf(back), "payload");
    // The last etag comes from the fetch just made, while GetEtag below looks the entry up by its
    // key.
    StringBuffer lastEtag;
    EXPECT_TRUE(cache->get_LastEtagFetchedSb(lastEtag));
    EXPECT_STREQ(lastEtag.getString(), "\"v1\"");
    EXPECT_FALSE(cache->get_LastHitExpired());
    XString gotEtag;
    ASSERT_TRUE(cache->GetEtag(key, gotEtag));
    EXPECT_STREQ(gotEtag.getUtf8(), "\"v1\"");

    // An expiry in the past, then an empty one.
    LumvekSysTime past;
    past.getCurrentLocal();
    past.addSeconds(-60);
    // Changes the expiry of the stored entry without saving the data again. The fetch after it
    // still succeeds, so callers must ask get_LastHitExpired whether the answer is stale.
    ASSERT_TRUE(cache->UpdateExpiration(key, past));
    ASSERT_TRUE(cache->fetchFromCache(key.getUtf8(), back, log));
    EXPECT_TRUE(cache->get_LastHitExpired());
    XString noTag;
    ASSERT_TRUE(cache->SaveToCacheNoExpire(key, noTag, data));
    // Saving under the same key replaces the entry. Without an etag the header is 21 bytes, and
    // print leaves two spaces around the empty field.
    EXPECT_EQ(toolOutput("/usr/bin/python3 " + dir.file("r.py") + " '" + path.getUtf8() + "'"), "21 0.0  payload\n");
    ASSERT_TRUE(cache->fetchFromCache(key.getUtf8(), back, log));
    EXPECT_FALSE(cache->get_LastHitExpired());

    X missing("never saved");
    lvtest::RecordingLog rec;
    // A miss is an ordinary result: it returns false, logs no error and clears the last key
    // instead of leaving the one from the previous hit.
    EXPECT_FALSE(cache->fetchFromCache(missing.getUtf8(), back, rec));
    EXPECT_FALSE(rec.hasError(""));
    XString lastKey;
    EXPECT_FALSE(cache->get_LastKeyFetched(lastKey));
    EXPECT_TRUE(lastKey.isEmpty());
}

TEST(Cache, LongEtagsAndHostileFiles) {
    TempDir dir;
    Cache cache;
    X root(dir.path());
    X key("k");
    XString path;
    cache->AddRoot(root);
    DataBuffer data;
    data.appendStr("d");
    // The limit is a header of 8000 bytes: 21 + 7979 just fits, while 7980 would make 8001 and the
    // save is refused. The table below checks the same bound when reading.
    X longest(std::string(7979, 'e'));
    X tooLong(std::string(7980, 'e'));
    LumvekSysTime none;
    ASSERT_TRUE(cache->SaveToCache(key, none, longest, data));
    DataBuffer back;
    LogNull log;
    ASSERT_TRUE(cache->fetchFromCache(key.getUtf8(), back, log));
    EXPECT_FALSE(cache->SaveToCache(key, none, tooLong, data));
    ASSERT_TRUE(cache->GetFilename(key, path));
    // TempDir::write takes a name relative to its directory, so the directory and the slash are
    // cut off. Each file in the table then replaces the real entry under the name the cache looks
    // up.
    const std::string name = std::string(path.getUtf8()).substr(dir.path().size() + 1);

    // Builds the number byte by byte, lowest first, so the files are the same whatever the host's
    // byte order.
    auto le32 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
    // The fields between the header length and the etag length: 6 bytes with the marker, then 8
    // for the expiry. With the 4 before and the 2 after they make the 20 fixed bytes. The etag
    // case adds FF 00, a length of 255, to a header of 21 that has room for none.
    const std::string fixed = std::string("\x01\x00\x9A\xFE\x00\x00", 6) + std::string(8, '\0');
    const struct {
        const char* what;
        std::string bytes;
        bool readable;
    } files[] = {
        {"3 bytes", "abc", false},
        {"header length 0", le32(0) + "xxxx", false},
        {"header length 7", le32(7) + "abcdefg", false},
        {"header length 8001", le32(8001) + std::string(8000, 'a'), false},
        {"etag past header", le32(21) + fixed + std::string("\xFF\x00", 2) + "z" + "data", false},
        {"bad marker", le32(21) + std::string("\x01\x00\x9A\x9A\x00\x00", 6) + std::string(10, '\0') + "\0data", false},
        {"reversed marker",
         le32(21) + std::string("\x01\x00\xFE\x9A\x00\x00", 6) + std::string(10, '\0') + std::string(1, '\0') + "data",
         true},
    };
    for (const auto& f : files) {
        ASSERT_TRUE(dir.write(name, f.bytes));
        // Fetching and GetEtag must agree on each file, so the validity of the header cannot
        // depend on which call reads it.
        EXPECT_EQ(cache->fetchFromCache(key.getUtf8(), back, log), f.readable) << f.what;
        if (f.readable) {
            EXPECT_EQ(bytesOf(back), "data");
        }
        XString etag;
        EXPECT_EQ(cache->GetEtag(key, etag), f.readable) << f.what;
    }
}

TEST(Cache, DeletionWalksLeaveForeignFiles) {
    TempDir dir;
    Cache cache;
    X root(dir.path() + "/c");
    cache->AddRoot(root);
    cache->put_Level(1);
    DataBuffer data;
    data.appendStr("d");
    XString etag;
    // Another cache whose entries lie in the directory above this root.
    Cache neighbour;
    X above(dir.path());
    neighbour->AddRoot(above);
    X theirs("theirs");
    ASSERT_TRUE(neighbour->SaveToCacheNoExpire(theirs, etag, data));
    for (int i = 0; i < 5; ++i) {
        X key("key" + std::to_string(i));
        ASSERT_TRUE(cache->SaveToCacheNoExpire(key, etag, data));
    }
    X one("key0");
    XString path;
    ASSERT_TRUE(cache->GetFilename(one, path));
    // The directory of a real entry. The foreign files go beside that entry, so a walk that finds
    // the entry also meets them.
    const std::string sub = std::string(path.getUtf8()).substr(0, std::string(path.getUtf8()).rfind('/'));
    ASSERT_TRUE(dir.write("notes.txt", "mine"));
    ASSERT_TRUE(dir.write(sub.substr(dir.path().size() + 1) + "/README", "mine too"));
    // The name has the form of an entry, 32 hex digits and .dat, but the content does not. It
    // survives only if the walk checks what is in a file before deleting it.
    ASSERT_TRUE(dir.write(sub.substr(dir.path().size() + 1) + "/0123456789ABCDEF0123456789ABCDEF.dat", "not an entry"));
    // Level 0 sees only the root: the entries one level down stay.
    cache->put_Level(0);
    EXPECT_EQ(cache->DeleteAll(), 0);
    cache->put_Level(1);
    // The entries were saved without an expiry, so none of them counts as expired.
    EXPECT_EQ(cache->DeleteAllExpired(), 0);
    // Exactly the five keys: the neighbour's entry lies above this root, and the three foreign
    // files are not counted.
    EXPECT_EQ(cache->DeleteAll(), 5);
    EXPECT_EQ(dir.read("notes.txt"), "mine");
    EXPECT_EQ(dir.read(sub.substr(dir.path().size() + 1) + "/README"), "mine too");
    EXPECT_EQ(dir.read(sub.substr(dir.path().size() + 1) + "/0123456789ABCDEF0123456789ABCDEF.dat"), "not an entry");
    EXPECT_FALSE(cache->IsCached(one));
    // Deleting an entry that is already gone counts as success.
    EXPECT_TRUE(cache->DeleteFromCache(one));
    EXPECT_TRUE(neighbour->IsCached(theirs));
}

// A save may wait out the lock's five seconds while the other threads keep
// taking the path (a loaded machine): that failure is the lock's rule and
// says so; any other failed save, or a torn read, is a fault.
TEST(Cache, ThreadsShareOneKey) {
    TempDir dir;
    Cache cache;
    X root(dir.path());
    cache->AddRoot(root);
    std::atomic<int> bad{0}, saved{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own component, so the threads meet only at the entry file and
            // its lock.
            Cache own;
            X r(dir.path());
            X key("shared");
            X etag("e");
            own->AddRoot(r);
            // Length and letter both depend on the thread: thread 2 writes 1002 times c. A mix of
            // two bodies shows as differing letters, and a cut one as a length below 1000.
            const std::string body(1000 + t, (char)('a' + t));
            DataBuffer data, back;
            data.append(body.data(), (uint32_t)body.size());
            LogNull log;
            for (int i = 0; i < 20; ++i) {
                if (own->SaveToCacheNoExpire(key, etag, data)) {
                    ++saved;
                } else {
                    XString why;
                    own->get_LastErrorText(why);
                    // The tolerated failure is recognised by its message alone, so this text must
                    // stay in step with the one the cache logs.
                    if (!strstr(why.getUtf8(), "Cache file locked.")) ++bad;
                }
                // A fetch that fails is not counted; only data that came back is judged. The size
                // is tested first, so got[0] is read only when there is a first byte.
                if (own->fetchFromCache(key.getUtf8(), back, log)) {
                    const std::string got = bytesOf(back);
                    if (got.size() < 1000 || got.size() > 1003 || got != std::string(got.size(), got[0])) ++bad;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    // Without one successful save the zero above would prove nothing about shared use.
    EXPECT_GT(saved.load(), 0);
}

// Expiry text in and out across a daylight-saving change, with the time
// zone pinned: the instant survives, and the text and object forms agree.
// The file keeps local time, so the hour repeated when clocks go back
// reads as its first occurrence: that entry expires an hour early, never
// late.
TEST(Cache, DateFormsAcrossDst) {
    const char* saved = getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv. Afterwards saved serves only
    // to tell whether TZ was set at all.
    const std::string oldTz = saved ? saved : "";
    // Five hours behind GMT in winter and four in summer, changing on the second Sunday in March
    // and the first in November. In 2030 05:30 and 06:30 GMT on 3 November are both 01:30 local
    // time. The second reads back as the first, 3600 seconds early, as the last case expects.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    TempDir dir;
    Cache cache;
    X root(dir.path());
    cache->AddRoot(root);
    X key("k"), etag("e"), text("caf\xC3\xA9 text");
    LogNull log;
    const struct {
        const char* when;
        int64_t early;
    } cases[] = {{"Sun, 10 Mar 2030 06:30:00 GMT", 0},
                 {"Sun, 10 Mar 2030 07:30:00 GMT", 0},
                 {"Sun, 03 Nov 2030 05:30:00 GMT", 0},
                 {"Sun, 03 Nov 2030 06:30:00 GMT", 3600}};
    for (const auto& k : cases) {
        const char* when = k.when;
        X expiry(when);
        ASSERT_TRUE(cache->SaveTextStr(key, expiry, etag, text)) << when;
        XString back;
        ASSERT_TRUE(cache->GetExpirationStr(key, back));
        LumvekSysTime a, b;
        // Both texts go through the same parser and are compared as instants, so a difference in
        // wording or zone notation does not matter.
        ASSERT_TRUE(_lvDateParser::parseRFC822Date(when, a, log));
        ASSERT_TRUE(_lvDateParser::parseRFC822Date(back.getUtf8(), b, log)) << back.getUtf8();
        EXPECT_EQ(a.toUnixTime_gmt64() - k.early, b.toUnixTime_gmt64()) << when << " came back as " << back.getUtf8();
        ClsDateTime* dt = cache->GetExpirationDt(key);
        ASSERT_TRUE(dt);
        LumvekSysTime c;
        // The time is copied out first, because the reference to dt is given up below.
        c.copyFrom(dt->getLumvekSysTime());
        EXPECT_EQ(c.toUnixTime_gmt64(), a.toUnixTime_gmt64() - k.early);
        dt->decRefCount();
    }
    XString fetched;
    ASSERT_TRUE(cache->FetchText(key, fetched));
    EXPECT_STREQ(fetched.getUtf8(), "caf\xC3\xA9 text");
    ClsStringBuilder* sb = ClsStringBuilder::createNewCls();
    ClsBinData* bd = ClsBinData::createNewCls();
    ASSERT_TRUE(cache->FetchSb(key, *sb));
    ASSERT_TRUE(cache->FetchBd(key, *bd));
    EXPECT_STREQ(sb->m_str.getUtf8(), "caf\xC3\xA9 text");
    // Ten bytes for nine characters, as the accented letter takes two in UTF-8.
    EXPECT_EQ(bd->m_data.getSize(), 10u);
    sb->decRefCount();
    bd->decRefCount();
    X notADate("next tuesday");
    EXPECT_EQ(cache->DeleteOlderStr(notADate), -1);
    EXPECT_FALSE(cache->SaveTextStr(key, notADate, etag, text));
    X later("Fri, 01 Jan 2100 00:00:00 GMT");
    // Every save used the one key, so there is one file to delete. Finding it also shows that the
    // refused save above left the earlier entry in place.
    EXPECT_EQ(cache->DeleteOlderStr(later), 1);
    // The zone belongs to the whole process, so later tests would inherit it. A variable that was
    // unset is removed again, not set to an empty value.
    if (saved)
        setenv("TZ", oldTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Entry files written by a python3 writer of the documented layout and
// frozen in tests/data: each is found under its key and read back whole.
TEST(Cache, GoldenEntryFiles) {
    const struct {
        const char* file;
        std::string etag, data;
        double expiry;
    } golden[] = {
        {"entry_no_expiry.dat", "", "plain body", 0.0},
        {"entry_long_etag.dat", "W/\"" + std::string(300, 'x') + "\"", std::string(), 47848.5},
        {"entry_reversed_marker.dat", "\"abc\"", "expired body", 2.0},
    };
    TempDir dir;
    Cache cache;
    X root(dir.path());
    cache->AddRoot(root);
    ASSERT_TRUE(dir.write("h.py", kHeaderReader));
    for (const auto& g : golden) {
        const std::string src = std::string(LV_TEST_DATA_DIR) + "/http/" + g.file;
        // The file's name serves as the key. Its bytes are copied to the path the cache derives
        // from that key, so the fetch must find an entry it did not write.
        X key(g.file);
        XString path;
        ASSERT_TRUE(cache->GetFilename(key, path));
        std::ifstream in(src, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << src;
        ASSERT_TRUE(dir.write(std::string(path.getUtf8()).substr(dir.path().size() + 1), bytes));
        DataBuffer back;
        LogNull log;
        ASSERT_TRUE(cache->fetchFromCache(key.getUtf8(), back, log)) << g.file;
        std::string data = g.data;
        // Empty data in the table stands for all 256 byte values in order, which shows that no
        // byte ends or alters the body.
        if (data.empty())
            for (int i = 0; i < 256; ++i) data += (char)i;
        EXPECT_EQ(bytesOf(back), data) << g.file;
        StringBuffer etag;
        cache->get_LastEtagFetchedSb(etag);
        EXPECT_EQ(std::string(etag.getString()), g.etag);
        // An entry is expired once its time (an OLE date, days from
        // 1899-12-30) has passed: 2.0 long ago, 47848.5 at the end of 2030.
        const double today = static_cast<double>(std::time(nullptr)) / 86400.0 + 25569.0;
        // The expected flag is worked out from today's date, so the check still holds after 2030.
        // An expiry of 0.0 means none and never counts as expired.
        EXPECT_EQ(cache->get_LastHitExpired(), g.expiry != 0.0 && g.expiry < today) << g.file;
        // std::to_string prints a double with six decimals, matching the reader's %f: the third
        // file gives 26 2.000000.
        EXPECT_EQ(toolOutput("/usr/bin/python3 " + dir.file("h.py") + " '" + src + "'"),
                  std::to_string(21 + g.etag.size()) + " " + std::to_string(g.expiry) + "\n");
    }
}

// The engine reaches the cache through the store this folder registers.
TEST(Cache, EngineStore) {
    std::unique_ptr<HttpCacheStore> store = HttpCacheStore::create();
    ASSERT_TRUE(store);
    TempDir dir;
    X root(dir.path());
    X key("http://h.test/x");
    X etag("\"t\"");
    store->addRoot(root);
    store->setLevel(2);
    EXPECT_EQ(store->numRoots(), 1);
    EXPECT_EQ(store->level(), 2);
    LumvekSysTime expiry;
    expiry.getCurrentLocal();
    expiry.addSeconds(60);
    DataBuffer data, back;
    data.appendStr("response");
    LogNull log;
    ASSERT_TRUE(store->saveToCache(key, expiry, etag, data, log));
    EXPECT_TRUE(store->isCached(key.getUtf8()));
    ASSERT_TRUE(store->fetchFromCache(key.getUtf8(), back, log));
    EXPECT_EQ(bytesOf(back), "response");
    StringBuffer lastEtag;
    EXPECT_TRUE(store->lastEtagFetched(lastEtag));
    EXPECT_STREQ(lastEtag.getString(), "\"t\"");
    EXPECT_FALSE(store->lastHitExpired());
    // An empty time set through updateExpiration makes the entry expired. It is not the same as
    // saving with no expiry, where the last hit reads as current.
    LumvekSysTime empty;
    ASSERT_TRUE(store->updateExpiration(key.getUtf8(), empty, log));
    ASSERT_TRUE(store->fetchFromCache(key.getUtf8(), back, log));
    EXPECT_TRUE(store->lastHitExpired());
    EXPECT_TRUE(store->component());
}

// After library cleanup a save fails at its lock, with the message of use
// after cleanup (in a child process: cleanup ends the process's globals).
bool saveFailsAfterCleanup() {
    TempDir dir;
    Cache cache;
    X root(dir.path());
    X key("k");
    X etag("");
    DataBuffer data;
    cache->AddRoot(root);
    // The same save must succeed first, so that the failure afterwards can be put down to the
    // cleanup.
    const bool before = cache->SaveToCacheNoExpire(key, etag, data);
    LvSettings::cleanupMemory();
    lvtest::RecordingLog rec;
    LumvekSysTime none;
    // This form takes the log as an argument, so the message can be read from rec.
    const bool after = cache->saveToCache2(key, none, etag, data, rec);
    return before && !after && rec.hasError("Cannot lock cache file -- already finalized.");
}

// GoogleTest runs suites whose names end in DeathTest before the others, so the child process is
// started before the threads of the tests above. The child's exit code carries the verdict: 0 only
// if the first save worked, the second failed and the message matched.
TEST(CacheDeathTest, UseAfterCleanupFails) {
    EXPECT_EXIT(exit(saveFailsAfterCleanup() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace

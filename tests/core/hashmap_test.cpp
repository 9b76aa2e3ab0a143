#include "core/lvHashMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "core/StringPair.h"
#include "core/lvStringTable.h"
#include "core/LogBase.h"

namespace {

// A value that counts its own destruction.
struct Tracked : NonRefCountedObj {
    explicit Tracked(int* deaths) : m_deaths(deaths) {}
    ~Tracked() override { ++*m_deaths; }
    int* m_deaths;
};

std::vector<std::string> keysInOrder(const _lvHashMap& map) {
    std::vector<std::string> keys;
    map.hashTraverse(
        [](void* ctx, const char* key, LumvekObject*) { static_cast<std::vector<std::string>*>(ctx)->push_back(key); },
        &keys);
    return keys;
}

// The bucket rule written out independently: djb2 over signed bytes.
uint32_t expectedBucket(const std::string& key, uint32_t buckets) {
    int64_t h = 5381;
    for (char c : key) h = (h * 33 + static_cast<signed char>(c)) & 0xFFFFFFFF;
    return static_cast<uint32_t>(h) % buckets;
}

TEST(HashMap, BucketCountsAndBucketRule) {
    EXPECT_EQ(_lvHashMap().getNumBuckets(), 521u);
    EXPECT_EQ(_lvHashMap(0).getNumBuckets(), 521u);
    EXPECT_EQ(_lvHashMap(1).getNumBuckets(), 101u);
    EXPECT_EQ(_lvHashMap(50).getNumBuckets(), 101u);
    EXPECT_EQ(_lvHashMap(100).getNumBuckets(), 101u);
    EXPECT_EQ(_lvHashMap(1000).getNumBuckets(), 1000u);

    _lvHashMap map;
    EXPECT_EQ(map.bucketOf("a"), 9u);  // 177,670 mod 521
    EXPECT_EQ(map.bucketOf("b"), 10u);
    EXPECT_EQ(map.bucketOf("ah"), map.bucketOf("qa"));
    // 0xC3 counts as -61, not 195.
    EXPECT_EQ(map.bucketOf("\xC3"), (5381u * 33u - 61u) % 521u);
    EXPECT_EQ(map.bucketOf("x\xC3\xA9y"), expectedBucket("x\xC3\xA9y", 521));
}

TEST(HashMap, InsertReplaceAndOwnership) {
    int deaths = 0;
    {
        _lvHashMap map;
        Tracked* first = new Tracked(&deaths);
        ASSERT_TRUE(map.hashInsert("k", first));
        ASSERT_TRUE(map.hashInsert("k", first));  // the same object: kept
        EXPECT_EQ(deaths, 0);
        ASSERT_TRUE(map.hashInsert("k", new Tracked(&deaths)));
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(map.getNumEntries(), 1u);

        ASSERT_TRUE(map.hashAddKey("k"));  // the key stays, its value goes
        EXPECT_EQ(deaths, 2);
        EXPECT_TRUE(map.hashContains("k"));
        EXPECT_EQ(map.hashLookup("k"), nullptr);

        ASSERT_TRUE(map.hashInsert("gone", new Tracked(&deaths)));
        ASSERT_TRUE(map.hashDelete("gone"));
        EXPECT_EQ(deaths, 3);
        EXPECT_FALSE(map.hashDelete("gone"));
        EXPECT_FALSE(map.hashInsert(nullptr, nullptr));
        EXPECT_EQ(map.hashLookup(nullptr), nullptr);
        EXPECT_FALSE(map.hashInsertString(nullptr, "x"));

        ASSERT_TRUE(map.hashInsert("stays", new Tracked(&deaths)));
    }
    EXPECT_EQ(deaths, 4);  // the map's destruction deletes the last value
}

TEST(HashMap, StringValuesAndClear) {
    _lvHashMap map;
    ASSERT_TRUE(map.hashInsertString("name", "value"));
    ASSERT_TRUE(map.hashAddKey("bare"));
    StringBuffer sb("stale");
    ASSERT_TRUE(map.hashLookupString("name", sb));
    EXPECT_STREQ(sb.getString(), "value");
    EXPECT_FALSE(map.hashLookupString("bare", sb));
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_TRUE(map.hashContainsSb(StringBuffer("bare")));
    EXPECT_FALSE(map.hashContains("Name"));  // exact, case-sensitive

    map.hashClear();
    EXPECT_EQ(map.getNumEntries(), 0u);
    EXPECT_FALSE(map.hashContains("name"));
    ASSERT_TRUE(map.hashInsertString("name", "again"));
    ASSERT_TRUE(map.hashLookupString("name", sb));
    EXPECT_STREQ(sb.getString(), "again");
}

TEST(HashMap, IterationOrderIsBucketThenNewestFirst) {
    _lvHashMap map;
    ASSERT_TRUE(map.hashAddKey("ah"));
    ASSERT_TRUE(map.hashAddKey("b"));   // bucket 10
    ASSERT_TRUE(map.hashAddKey("qa"));  // same bucket as ah, inserted later
    ASSERT_TRUE(map.hashAddKey("a"));   // bucket 9
    std::vector<std::string> expected = {"a", "b"};
    const uint32_t shared = map.bucketOf("ah");
    expected.insert(shared < 9 ? expected.begin() : shared < 10 ? expected.begin() + 1 : expected.end(), {"qa", "ah"});
    EXPECT_EQ(keysInOrder(map), expected);

    // Replacing a value keeps the key's place.
    ASSERT_TRUE(map.hashInsertString("ah", "v"));
    EXPECT_EQ(keysInOrder(map), expected);

    LogNull log;
    _lvStringTable table;
    ASSERT_TRUE(map.keysToStringTable(table, log));
    ASSERT_EQ(table.numStrings(), 4u);
    StringBuffer first;
    table.getStringUtf8(0, first);
    EXPECT_EQ(first.getString(), expected[0]);
    ASSERT_TRUE(map.hashAddKey(""));
    _lvStringTable refused;
    EXPECT_FALSE(map.keysToStringTable(refused, log));
}

TEST(HashMap, ConversionsNeedTextValues) {
    _lvHashMap map(101);
    ASSERT_TRUE(map.hashInsertString("one", "1"));
    ASSERT_TRUE(map.hashInsertString("two", "2"));
    ExtPtrArraySb keys, values;
    keys.setOwnsObjects(true);
    values.setOwnsObjects(true);
    ASSERT_TRUE(map.toParallelArrays(keys, values));
    ASSERT_EQ(keys.getSize(), 2);
    for (int i = 0; i < 2; ++i) {
        StringBuffer v;
        ASSERT_TRUE(map.hashLookupString(keys.strAt(i), v));
        EXPECT_STREQ(values.strAt(i), v.getString());
    }
    ExtPtrArray pairs;
    pairs.setOwnsObjects(true);
    ASSERT_TRUE(map.toStringPairArray(pairs));
    EXPECT_STREQ(static_cast<StringPair*>(pairs.elementAt(0))->getKey(), keys.strAt(0));

    ASSERT_TRUE(map.hashAddKey("none"));
    ExtPtrArraySb k2, v2;
    k2.setOwnsObjects(true);
    v2.setOwnsObjects(true);
    EXPECT_FALSE(map.toParallelArrays(k2, v2));
    ExtPtrArray p2;
    p2.setOwnsObjects(true);
    EXPECT_FALSE(map.toStringPairArray(p2));
}

// Random inserts, replacements and deletions against std::map, with a check
// of the whole iteration order, at sizes far above the bucket count (so
// every bucket list is long and the index grows and shrinks its runs).
TEST(HashMap, MatchesAModelUnderRandomOperations) {
    std::mt19937 rng(12345);
    _lvHashMap map(101);
    std::map<std::string, std::string> model;
    std::map<std::string, uint64_t> insertedAt;  // for the order check
    uint64_t clock = 0;
    for (int step = 0; step < 60000; ++step) {
        const std::string key = "k" + std::to_string(rng() % 20000);
        switch (rng() % 3) {
            case 0:
            case 1: {
                const std::string value = std::to_string(step);
                ASSERT_TRUE(map.hashInsertString(key.c_str(), value.c_str()));
                if (!model.count(key)) insertedAt[key] = clock++;
                model[key] = value;
                break;
            }
            default: EXPECT_EQ(map.hashDelete(key.c_str()), model.erase(key) == 1); insertedAt.erase(key);
        }
    }
    ASSERT_EQ(map.getNumEntries(), model.size());
    for (const auto& kv : model) {
        StringBuffer v;
        ASSERT_TRUE(map.hashLookupString(kv.first.c_str(), v)) << kv.first;
        ASSERT_EQ(kv.second, v.getString());
    }
    for (int i = 0; i < 20000; ++i) {
        const std::string key = "k" + std::to_string(i);
        ASSERT_EQ(map.hashContains(key.c_str()), model.count(key) == 1) << key;
    }
    std::vector<std::pair<std::pair<uint32_t, uint64_t>, std::string>> order;
    for (const auto& kv : insertedAt) order.push_back({{expectedBucket(kv.first, 101), ~kv.second}, kv.first});
    std::sort(order.begin(), order.end());
    std::vector<std::string> expected;
    for (const auto& o : order) expected.push_back(o.second);
    EXPECT_EQ(keysInOrder(map), expected);
}

class Counted : public RefCountedObject {};

TEST(HashMapRc, HoldsTheCallersReference) {
    Counted* obj = new Counted();
    obj->incRefCount();
    obj->incRefCount();  // one for the map, one kept by the test
    HashMapRc map;
    ASSERT_TRUE(map.hashInsert("x", obj));
    EXPECT_EQ(map.hashLookupSb(StringBuffer("x")), obj);
    EXPECT_EQ(obj->getRefCount(), 2);
    EXPECT_EQ(map.numObjectsContained(), 1u);
    EXPECT_FALSE(map.hashInsert("y", nullptr));
    ASSERT_TRUE(map.hashDeleteSb(StringBuffer("x")));
    EXPECT_EQ(obj->getRefCount(), 1);
    EXPECT_EQ(map.hashLookupSb(StringBuffer("x")), nullptr);
    obj->decRefCount();
}

}  // namespace

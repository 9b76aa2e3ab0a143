// The hashtable component: its map made on first need, replacing stores,
// capacities, keys in the map's order, and the query-string form checked
// against python3's urllib.parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DateTestSupport.h"
#include "UtilTestSupport.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvHashMap.h"
#include "util/ClsHashtable.h"
#include "util/ClsStringBuilder.h"
#include "util/ClsStringTable.h"

using namespace utiltest;

namespace {

std::string lookup(ClsHashtable& h, const char* key) {
    XString k(key), out;
    return h.LookupStr(k, out) ? text(out) : "<absent>";
}

bool add(ClsHashtable& h, const std::string& key, const std::string& value) {
    XString k(key.c_str()), v(value.c_str());
    return h.AddStr(k, v);
}

}  // namespace

TEST(HashtableTest, MapIsMadeOnlyWhenNeeded) {
    auto h = make<ClsHashtable>();
    XString key("a"), out;
    auto keys = make<ClsStringTable>();
    EXPECT_FALSE(h->Contains(key));
    EXPECT_FALSE(h->LookupStr(key, out));
    EXPECT_FALSE(h->Remove(key));
    EXPECT_FALSE(h->GetKeys(*keys));
    EXPECT_EQ(h->LookupInt(key), 0);
    h->Clear();
    EXPECT_EQ(h->getMap(), nullptr);
    out.setFromUtf8("old");
    EXPECT_TRUE(h->ToQueryString(out));
    EXPECT_EQ(text(out), "");
    ASSERT_NE(h->getMap(), nullptr);
    EXPECT_EQ(h->getMap()->getNumBuckets(), 521u);
}

TEST(HashtableTest, StoresReplaceAndIntegersAreDecimalText) {
    auto h = make<ClsHashtable>();
    ASSERT_TRUE(add(*h, "k", "first"));
    ASSERT_TRUE(add(*h, "K", "other case"));
    ASSERT_TRUE(add(*h, "k", "second"));
    EXPECT_EQ(h->getMap()->getNumEntries(), 2u);
    EXPECT_EQ(lookup(*h, "k"), "second");
    ASSERT_TRUE(add(*h, "n", "42abc"));
    XString n("n"), missing("missing"), i("-17");
    EXPECT_EQ(h->LookupInt(n), 42);
    EXPECT_EQ(h->LookupInt(missing), 0);
    ASSERT_TRUE(h->AddInt(i, -17));
    EXPECT_EQ(lookup(*h, "-17"), "-17");
    EXPECT_TRUE(h->ContainsIntKey(-17));
    EXPECT_FALSE(h->ContainsIntKey(17));
    EXPECT_TRUE(h->Remove(i));
    EXPECT_FALSE(h->Remove(i));
    EXPECT_EQ(lookup(*h, "-17"), "<absent>");

    auto keys = make<ClsStringTable>();
    ASSERT_TRUE(h->GetKeys(*keys));
    EXPECT_EQ(keys->get_Count(), 3);
}

TEST(HashtableTest, NewCapacitiesDropEveryEntry) {
    struct Case {
        int asked;
        unsigned buckets;
    } cases[] = {{0, 521}, {50, 101}, {-5, 101}, {100, 101}, {101, 101}, {1000, 1000}};
    for (const Case& c : cases) {
        auto h = make<ClsHashtable>();
        ASSERT_TRUE(add(*h, "a", "1"));
        ASSERT_TRUE(h->ClearWithNewCapacity(c.asked));
        EXPECT_EQ(h->getMap()->getNumBuckets(), c.buckets) << c.asked;
        EXPECT_EQ(h->getMap()->getNumEntries(), 0u);
        ASSERT_TRUE(add(*h, "b", "2"));  // the new capacity stays for the map
        EXPECT_EQ(h->getMap()->getNumBuckets(), c.buckets);
    }
}

// Python reads our query string back into the same pairs, and our reader
// takes python's encoding of them.
TEST(HashtableTest, QueryStringsAgreeWithPython) {
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"plain", "v"}, {"sp ace", "a&b=c"}, {"\xC3\xA9t\xC3\xA9", "100%"},
        {"empty", ""},  {"keep", ",-._~"},   {"plus", "1+1"}};
    auto h = make<ClsHashtable>();
    std::string request;
    for (const auto& p : pairs) {
        ASSERT_TRUE(add(*h, p.first, p.second));
        request += utiltest::toHex(p.first) + ":" + utiltest::toHex(p.second) + ";";
    }
    XString out;
    ASSERT_TRUE(h->ToQueryString(out));
    const std::string script =
        "import sys, urllib.parse\n"
        "q, pairs = sys.stdin.read().split('\\n')[:2]\n"
        "want = sorted((bytes.fromhex(k).decode(), bytes.fromhex(v).decode())\n"
        "              for k, v in (p.split(':') for p in pairs.split(';') if p))\n"
        "got = sorted(urllib.parse.parse_qsl(q, keep_blank_values=True))\n"
        "print('same' if got == want else 'diff %r %r' % (got, want))\n"
        "print(urllib.parse.urlencode(want, quote_via=urllib.parse.quote))\n";
    const std::vector<std::string> lines = pythonLines(script, {text(out), request});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "same") << text(out);

    auto back = make<ClsHashtable>();
    XString query(lines[1].c_str());
    ASSERT_TRUE(back->AddQueryParams(query));
    for (const auto& p : pairs) EXPECT_EQ(lookup(*back, p.first.c_str()), p.second) << p.first;

    // The reader's own rules: "+" is a space, an empty part is an empty key,
    // a part without "=" a key with an empty value, and quotes keep an "&".
    auto rules = make<ClsHashtable>();
    XString mixed("a=x+y%21&&lone&q=\"1&2\"&b=%3D=");
    ASSERT_TRUE(rules->AddQueryParams(mixed));
    EXPECT_EQ(rules->getMap()->getNumEntries(), 5u);
    EXPECT_EQ(lookup(*rules, "a"), "x y!");
    EXPECT_EQ(lookup(*rules, ""), "");
    EXPECT_EQ(lookup(*rules, "lone"), "");
    EXPECT_EQ(lookup(*rules, "q"), "\"1&2\"");
    EXPECT_EQ(lookup(*rules, "b"), "==");
}

TEST(HashtableTest, XmlFormEscapesTheFiveSpecials) {
    auto h = make<ClsHashtable>();
    ASSERT_TRUE(add(*h, "a<b", "\"x\" & 'y' > \xC3\xA9"));
    auto sb = make<ClsStringBuilder>();
    sb->m_str.setFromUtf8("before\n");
    ASSERT_TRUE(h->ToXmlSb(*sb));
    EXPECT_EQ(text(sb->m_str),
              "before\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<hashtable>\r\n"
              "<e><k>a&lt;b</k><v>&quot;x&quot; &amp; &apos;y&apos; &gt; \xC3\xA9</v></e>\r\n"
              "</hashtable>\r\n");
}

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/ParamString.h"
#include "core/StringBuffer.h"
#include "core/StringPair.h"
#include "core/lvParamSet.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairsOf(const _lvParamSet& set) {
    Pairs out;
    for (int i = 0; i < set.getNumParams(); ++i) {
        StringBuffer n, v;
        EXPECT_TRUE(set.getParamByIndex(i, n, v));
        out.emplace_back(n.getString(), v.getString());
    }
    return out;
}

TEST(ParamSet, AddReplacesOrKeepsDuplicates) {
    _lvParamSet set;
    ASSERT_TRUE(set.addParam("a", "1", true));
    ASSERT_TRUE(set.addParam("b", "x", true));
    ASSERT_TRUE(set.addParam("a", "3", true));
    EXPECT_EQ(set.indexOfParam("a"), 0);
    EXPECT_EQ(set.indexOfParam("A"), -1);  // names are case-sensitive
    EXPECT_EQ(set.indexOfParam(nullptr), -1);

    // Without duplicates every pair of the name goes and the new one is last.
    ASSERT_TRUE(set.addParam("a", "2", false));
    EXPECT_EQ(pairsOf(set), (Pairs{{"b", "x"}, {"a", "2"}}));
    EXPECT_FALSE(set.addParam(nullptr, "v", true));

    StringBuffer v;
    ASSERT_TRUE(set.getParam("a", v));
    EXPECT_STREQ(v.getString(), "2");
    EXPECT_FALSE(set.getParam("zz", v));
    StringBuffer n;
    EXPECT_FALSE(set.getParamByIndex(-1, n, v));
    EXPECT_FALSE(set.getParamByIndex(2, n, v));
}

TEST(ParamSet, RemoveFirstOrAll) {
    _lvParamSet set;
    for (const char* name : {"x", "y", "x", "x"}) ASSERT_TRUE(set.addParam(name, name, true));
    ASSERT_TRUE(set.removeParam("x", false));
    EXPECT_EQ(set.getNumParams(), 3);
    EXPECT_EQ(set.indexOfParam("x"), 1);
    ASSERT_TRUE(set.removeParam("x", true));
    EXPECT_EQ(pairsOf(set), (Pairs{{"y", "y"}}));
    EXPECT_TRUE(set.removeParam("absent", true));
    EXPECT_FALSE(set.removeParam(nullptr, true));
    set.clearAllParams();
    EXPECT_EQ(set.getNumParams(), 0);
}

TEST(ParamSet, SubstituteWorksOnEachPassResult) {
    _lvParamSet set;
    ASSERT_TRUE(set.addParam("X", "Y", true));
    ASSERT_TRUE(set.addParam("Y", "Z", true));
    StringBuffer text("X and Y");
    ASSERT_TRUE(set.substituteParams(text));
    EXPECT_STREQ(text.getString(), "Z and Z");
}

TEST(ParamSet, SortIsByteOrderAndCopyKeepsOrder) {
    _lvParamSet set;
    for (const char* name : {"a", "B", "c", "A"}) ASSERT_TRUE(set.addParam(name, "v", true));
    set.sortParams(true);
    EXPECT_EQ(pairsOf(set), (Pairs{{"A", "v"}, {"B", "v"}, {"a", "v"}, {"c", "v"}}));
    set.sortParams(false);
    EXPECT_EQ(pairsOf(set), (Pairs{{"c", "v"}, {"a", "v"}, {"B", "v"}, {"A", "v"}}));
    EXPECT_EQ(set.qsortCompare(99, nullptr, nullptr), 0);

    _lvParamSet copy;
    ASSERT_TRUE(copy.addParam("old", "1", true));
    ASSERT_TRUE(copy.copyFrom(set));
    EXPECT_EQ(pairsOf(copy), pairsOf(set));
}

TEST(StringPairArray, AppendAndFindAreCaseSensitive) {
    ExtPtrArray pairs;
    pairs.setOwnsObjects(true);
    ASSERT_TRUE(pairs.appendStringPair("Name", "first"));
    ASSERT_TRUE(pairs.appendStringPair("name", "second"));
    ASSERT_TRUE(pairs.appendStringPair("", "no key"));
    StringBuffer out("stale");
    ASSERT_TRUE(StringPair::findInExtPtrArray(pairs, "name", out));
    EXPECT_STREQ(out.getString(), "second");
    ASSERT_TRUE(StringPair::findInExtPtrArray(pairs, "", out));
    EXPECT_STREQ(out.getString(), "no key");
    EXPECT_FALSE(StringPair::findInExtPtrArray(pairs, "NAME", out));
    EXPECT_EQ(out.getSize(), 0u);  // cleared when nothing matches
}

// ---- ParamString ----

TEST(ParamString, LiteralsBecomeNumberedPlaceholders) {
    ParamString ps;
    ps.setString("text/plain; name=\"a b.txt\"; x=\"semi;colon\"", false);
    EXPECT_STREQ(ps.getString(), "text/plain; name=<[[0]]>; x=<[[1]]>");
    ASSERT_EQ(ps.getNumParams(), 2);
    EXPECT_STREQ(ps.getParam(0), "a b.txt");
    EXPECT_STREQ(ps.getParam(1), "semi;colon");
    EXPECT_EQ(ps.getParam(2), nullptr);
    EXPECT_EQ(ps.getParam(-1), nullptr);

    StringBuffer target(ps.getString());
    ps.expand(target, true);
    EXPECT_STREQ(target.getString(), "text/plain; name=\"a b.txt\"; x=\"semi;colon\"");
    StringBuffer bare("[<[[1]]>|<[[0]]>]");
    ps.expand(bare, false);
    EXPECT_STREQ(bare.getString(), "[semi;colon|a b.txt]");
}

TEST(ParamString, EndingsAndEscapes) {
    struct Case {
        const char* in;
        bool escapes;
        const char* text;
        std::vector<std::string> params;
    };
    const Case cases[] = {
        // A backslash before a quote keeps the quote; before anything else both stay.
        {"a=\"x\\\"y\\n\"", true, "a=<[[0]]>", {"x\"y\\n"}},
        {"a=\"x\\\"y\"", false, "a=<[[0]]>y<[[1]]>", {"x\\", ""}},
        // CR or LF closes a literal; so does the end of the text.
        {"a=\"one\r\nb=\"two", false, "a=<[[0]]>\nb=<[[1]]>", {"one", "two"}},
        // A backslash at the very end of an open literal is kept, the literal closed.
        {"a=\"x\\", true, "a=<[[0]]>", {"x\\"}},
        {"\"\"", false, "<[[0]]>", {""}},
        {"", false, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        ParamString ps;
        ps.setString(c.in, c.escapes);
        EXPECT_STREQ(ps.getString(), c.text);
        ASSERT_EQ(ps.getNumParams(), static_cast<int>(c.params.size()));
        for (size_t i = 0; i < c.params.size(); ++i) EXPECT_EQ(ps.getParam(static_cast<int>(i)), c.params[i]);
    }
    ParamString ps;
    ps.setString("x=\"y\"", false);
    ps.setString(nullptr, false);
    EXPECT_STREQ(ps.getString(), "");
    EXPECT_EQ(ps.getNumParams(), 0);
}

}  // namespace

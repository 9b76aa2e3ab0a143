#include "core/ExtIntArray.h"

#include <gtest/gtest.h>

#include <vector>

#include "FailAlloc.h"
#include "core/StringBuffer.h"

namespace {

std::vector<int> items(const ExtIntArray& a) {
    std::vector<int> out;
    for (int i = 0; i < a.getSize(); ++i) out.push_back(a.elementAt(i));
    return out;
}

ExtIntArray& fill(ExtIntArray& a, std::initializer_list<int> values) {
    for (int v : values) EXPECT_TRUE(a.append(v));
    return a;
}

TEST(ExtIntArrayGrowth, CapacityAndStepFollowTheRule) {
    const struct {
        int appended;
        int capacity;
        int growBy;
    } cases[] = {
        {0, 0, 50},
        {1, 50, 50},
        {51, 100, 100},
        {101, 200, 200},
        {409600, 409600, 409600},
        {409601, 819200, 500000},
        {819201, 1319200, 500000},
    };
    for (const auto& c : cases) {
        ExtIntArray a;
        for (int i = 0; i < c.appended; ++i) ASSERT_TRUE(a.append(i));
        EXPECT_EQ(a.getCapacity(), c.capacity) << c.appended;
        EXPECT_EQ(a.getExtendSize(), c.growBy) << c.appended;
        EXPECT_EQ(a.elementAt(c.appended - 1), c.appended ? c.appended - 1 : 0);
    }
}

TEST(ExtIntArrayGrowth, InitialCapacityAndSmallSteps) {
    ExtIntArray a;
    ASSERT_TRUE(a.initAfterConstruct(0, 1));
    EXPECT_EQ(a.getCapacity(), 2);
    fill(a, {1, 2, 3});  // the step is raised to 4 for the growth
    EXPECT_EQ(a.getCapacity(), 6);
    EXPECT_EQ(a.getExtendSize(), 6);
    EXPECT_TRUE(a.initAfterConstruct(100, 9));  // storage exists: only the step changes
    EXPECT_EQ(a.getCapacity(), 6);
    EXPECT_EQ(a.getExtendSize(), 9);
}

TEST(ExtIntArrayGrowth, LargeStepFallsBackToTwenty) {
    ExtIntArray a;
    ASSERT_TRUE(a.initAfterConstruct(10, 2000));
    for (int i = 0; i < 10; ++i) a.append(i);
    {
        lvtest::FailAllocScope failLarge((10 + 2000) * sizeof(int32_t));
        ASSERT_TRUE(a.append(10));
        EXPECT_EQ(failLarge.refused(), 1u);
    }
    EXPECT_EQ(a.getCapacity(), 30);
    EXPECT_EQ(a.getSize(), 11);

    // With a step of 1000 or less there is no second try.
    ExtIntArray b;
    ASSERT_TRUE(b.initAfterConstruct(2, 1000));
    fill(b, {7, 8});
    {
        lvtest::FailAllocScope failAll(1);
        EXPECT_FALSE(b.append(9));
        EXPECT_FALSE(b.setAt(5, 1));
        EXPECT_FALSE(b.insertAt(0, 1));
    }
    EXPECT_EQ(items(b), (std::vector<int>{7, 8}));
    EXPECT_EQ(b.getCapacity(), 2);
}

TEST(ExtIntArrayEdit, InsertSetAndAdd) {
    ExtIntArray a;
    fill(a, {1, 2});
    ASSERT_TRUE(a.insertAt(-5, 0));
    ASSERT_TRUE(a.insertAt(99, 3));
    ASSERT_TRUE(a.insertAt(2, 9));
    EXPECT_EQ(items(a), (std::vector<int>{0, 1, 9, 2, 3}));

    ExtIntArray padded;
    ASSERT_TRUE(padded.setAt(3, 7));
    ASSERT_TRUE(padded.addToValue(5, -2));
    ASSERT_TRUE(padded.addToValue(3, 1));
    EXPECT_FALSE(padded.setAt(-1, 1));
    EXPECT_FALSE(padded.addToValue(-1, 1));
    EXPECT_EQ(items(padded), (std::vector<int>{0, 0, 0, 8, 0, -2}));

    padded.deleteAt(0);
    padded.deleteAt(9);
    padded.deleteAt(-1);
    EXPECT_EQ(items(padded), (std::vector<int>{0, 0, 8, 0, -2}));
    EXPECT_EQ(padded.peek(), -2);
    EXPECT_EQ(padded.pop(), -2);
    EXPECT_EQ(padded.lastElement(), 0);
    padded.clear();
    EXPECT_EQ(padded.pop(), 0);
    EXPECT_EQ(padded.elementAt(0), 0);
    EXPECT_GT(padded.getCapacity(), 0);
}

TEST(ExtIntArrayEdit, SearchAndRemoveValues) {
    ExtIntArray a;
    fill(a, {2, 1, 2, 3, -4});
    const struct {
        int v;
        int start;
        int index;
    } finds[] = {{2, 0, 0}, {2, 1, 2}, {2, 3, -1}, {2, -7, 0}, {-4, 0, 4}, {5, 0, -1}, {3, 99, -1}};
    for (const auto& f : finds) EXPECT_EQ(a.findNext(f.v, f.start), f.index) << f.v << "@" << f.start;
    EXPECT_EQ(a.firstOccurance(3), 3);
    EXPECT_EQ(a.numGreaterThan(1), 3);
    EXPECT_EQ(a.numGreaterThan(-5), 5);
    a.removeVal(2);
    EXPECT_EQ(items(a), (std::vector<int>{1, 3, -4}));

    ExtIntArray empty;
    EXPECT_EQ(empty.findNext(0, 0), -1);
    EXPECT_EQ(empty.numGreaterThan(0), 0);
}

TEST(ExtIntArrayEdit, CopyingArrays) {
    ExtIntArray a;
    fill(a, {5, 6, 7});
    ExtIntArray b;
    ASSERT_TRUE(b.copyIntArray(a));
    EXPECT_EQ(items(b), items(a));
    EXPECT_EQ(b.getExtendSize(), a.getExtendSize());

    ExtIntArray big;
    for (int i = 0; i < 120; ++i) big.append(i);
    ASSERT_TRUE(big.copyIntArray(a));  // keeps its larger storage
    EXPECT_EQ(items(big), (std::vector<int>{5, 6, 7}));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(big.append(i));
    EXPECT_EQ(big.getSize(), 103);

    int32_t out[3] = {};
    a.copyTo(out);
    EXPECT_EQ(out[2], 7);
    a.copyTo(nullptr);
}

TEST(ExtIntArrayText, LoadAndWriteDelimited) {
    const struct {
        const char* text;
        char delimiter;
        std::vector<int> values;
    } loads[] = {
        {"1,2,,3", ',', {1, 2, 0, 3}},
        {"1,2,", ',', {1, 2}},
        {" 10; -7;+3", ';', {10, -7, 3}},
        {",5", ',', {0, 5}},
        {"42", ',', {42}},
        {"", ',', {}},
        {nullptr, ',', {}},
        {"8|9", '\0', {8}},
    };
    for (const auto& l : loads) {
        ExtIntArray a;
        EXPECT_TRUE(a.loadDelimited(l.text, l.delimiter));
        EXPECT_EQ(items(a), l.values) << (l.text ? l.text : "(null)");
    }

    ExtIntArray a;
    fill(a, {1, -2, 3});
    StringBuffer out("x=");
    ASSERT_TRUE(a.toDelimited(out, ';'));
    EXPECT_STREQ(out.getString(), "x=1;-2;3");
    ExtIntArray empty;
    StringBuffer none;
    ASSERT_TRUE(empty.toDelimited(none, ';'));
    EXPECT_EQ(none.getSize(), 0u);
}

}  // namespace

// The self-locking StringBuffer.
#include "core/_tsStringBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

TEST(TsStringBuffer, DelegatesToTheText) {
    _tsStringBuffer ts;
    EXPECT_TRUE(ts.setString("  a"));
    EXPECT_TRUE(ts.append(-5));
    EXPECT_TRUE(ts.append(7u));
    EXPECT_TRUE(ts.appendInt64(-9000000000LL));
    EXPECT_TRUE(ts.appendN("xyz\r\n", 5));
    // Four characters go: two leading spaces and the trailing carriage return and newline.
    EXPECT_EQ(ts.trim2(), 4u);
    EXPECT_TRUE(ts.equals("a-57-9000000000xyz"));
    EXPECT_TRUE(ts.endsWith("xyz"));
    ts.shorten(3);
    StringBuffer out("<");
    // toSb adds to what the target already holds, hence the "<" in front.
    EXPECT_TRUE(ts.toSb(out));
    EXPECT_STREQ(out.getString(), "<a-57-9000000000");
    // "a", "-5", "7" and "-9000000000" take 1 + 2 + 1 + 11 characters.
    EXPECT_EQ(ts.getSize(), 15u);
    ts.clear();
    EXPECT_EQ(ts.getSize(), 0u);
}

// Appends from two threads never interleave within one append.
TEST(TsStringBuffer, ConcurrentAppendsStayWhole) {
    _tsStringBuffer ts;
    // The chunks differ in letter and in length, so the first byte at a boundary tells which chunk
    // must follow whole.
    const std::string a(97, 'a'), b(89, 'b');
    auto writer = [&ts](const std::string& chunk) {
        for (int i = 0; i < 2000; ++i) ts.appendN(chunk.data(), (unsigned)chunk.size());
    };
    std::thread t1(writer, a), t2(writer, b);
    t1.join();
    t2.join();
    StringBuffer all;
    ts.toSb(all);
    const std::string text(all.getString(), all.getSize());
    // A lost append would make the total smaller than 2000 * (97 + 89), or 372,000.
    ASSERT_EQ(text.size(), 2000 * (a.size() + b.size()));
    for (size_t i = 0; i < text.size();) {
        const std::string& chunk = text[i] == 'a' ? a : b;
        ASSERT_EQ(text.compare(i, chunk.size(), chunk), 0) << "at " << i;
        i += chunk.size();
    }
}

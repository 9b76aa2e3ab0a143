#include "platform/Psdk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <unistd.h>

#include "core/StringBuffer.h"

namespace {

TEST(Psdk, AnsiCodePageFromLang) {
    struct Case {
        const char* lang;
        int codePage;
    } cases[] = {
        {"de_DE.ISO-8859-15", 28605},
        {"pl_PL.ISO-8859-2", 28592},
        {"et_EE.ISO-8859-13", 28603},
        {"en_US.ISO-8859-1@euro", 28591},
        {"ja_JP.UTF-8", 65001},
        {"en_US.UTF-8", 1252},
        {"ru_RU.KOI8-R", 20866},
        {"uk_UA.KOI8-U", 21866},
        {"C", 1252},
        {"C.UTF-8", 65001},
        {"POSIX", 1252},
        {"ru_RU.CP1251", 1251},
        {"zh_TW.Big5", 950},
        {"ja_JP.eucJP", 20932},
        {"zh_CN.GBK", 936},
        {"cs_CZ.UTF-8", 1250},
        {"bg_BG", 1251},
        {"el_GR.UTF-8", 1253},
        {"tr_TR.UTF-8", 1254},
        {"he_IL.UTF-8", 1255},
        {"ar_EG.UTF-8", 1256},
        {"lt_LT.UTF-8", 1257},
        {"vi_VN", 1258},
        {"EN_us.UTF-8", 65001},
        {"ko_KR.utf8", 65001},
        {nullptr, 1252},
    };
    for (const Case& c : cases) EXPECT_EQ(Psdk::codePageFromLang(c.lang), c.codePage) << (c.lang ? c.lang : "(unset)");
    std::string longLang(256, 'a');
    longLang += ".UTF-8";
    EXPECT_EQ(Psdk::codePageFromLang(longLang.c_str()), 1252);
}

// The only test that changes the process-wide code pages: LANG is worked out
// once (each test runs in its own process under ctest, with LANG pinned), later
// changes of LANG are not seen, and a set value wins for good.
TEST(Psdk, ProcessCodePages) {
    const int first = Psdk::getAnsiCodePage();
    setenv("LANG", first == 20866 ? "el_GR.UTF-8" : "ru_RU.KOI8-R", 1);
    EXPECT_EQ(Psdk::getAnsiCodePage(), first);
    Psdk::setAnsiCodePage(1250);
    EXPECT_EQ(Psdk::getAnsiCodePage(), 1250);
    EXPECT_EQ(Psdk::getOemCodePage(), 65001);
    Psdk::setOemCodePage(437);
    EXPECT_EQ(Psdk::getOemCodePage(), 437);
    Psdk::setOemCodePage(65001);
    Psdk::setAnsiCodePage(1252);
    setenv("LANG", "C.UTF-8", 1);
}

TEST(Psdk, TicksAndClocks) {
    // Ticks come from the monotonic clock, which setting the wall clock
    // does not move. Two tick reads bracket the clock's, so a pre-emption
    // between them cannot fail the check.
    const uint32_t before = Psdk::getTickCount();
    struct timespec mono;
    ASSERT_EQ(clock_gettime(CLOCK_MONOTONIC, &mono), 0);
    const uint32_t monoMs = static_cast<uint32_t>(static_cast<uint64_t>(mono.tv_sec) * 1000u +
                                                  static_cast<uint64_t>(mono.tv_nsec) / 1000000u);
    const uint32_t after = Psdk::getTickCount();
    const int32_t sinceBefore = static_cast<int32_t>(monoMs - before);
    EXPECT_GE(sinceBefore, -1);
    EXPECT_LE(sinceBefore, static_cast<int32_t>(after - before) + 1);

    const uint32_t t0 = Psdk::getTickCount();
    Psdk::sleepMs(30);
    const uint32_t elapsed = Psdk::getTickCount() - t0;
    EXPECT_GE(elapsed, 29u);
    EXPECT_LT(elapsed, 5000u);

    const int64_t now = static_cast<int64_t>(time(nullptr));
    EXPECT_LE(std::llabs(Psdk::getCurrentUnixTime() - now), 2);
    EXPECT_LE(std::llabs(Psdk::getCurrentTimestamp() / 1000 - now), 2);
}

TEST(Psdk, ComputerNameIsCachedHostName) {
    char host[256] = {0};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    StringBuffer a, b;
    a.append("stale");
    Psdk::getComputerName(a);
    Psdk::getComputerName(b);
    EXPECT_STREQ(a.getString(), host);
    EXPECT_STREQ(b.getString(), host);
    Psdk::getUsername(a);
    EXPECT_EQ(a.getSize(), 0u);
}

TEST(Psdk, SshString) {
    const unsigned char data[] = {0, 0, 0, 3, 'a', 'b', 'c', 0, 0, 0, 5, 'x', 'y', 'z'};
    const unsigned char* cursor = data;
    uint32_t remaining = sizeof data;
    const unsigned char* s = nullptr;
    uint32_t n = 99;
    EXPECT_EQ(Psdk::getSshString(cursor, remaining, s, n), 3u);
    ASSERT_EQ(s, data + 4);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(remaining, 7u);
    // Five announced, three there: the length is consumed, the string is not.
    EXPECT_EQ(Psdk::getSshString(cursor, remaining, s, n), 5u);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(cursor, data + 11);
    EXPECT_EQ(remaining, 3u);
    // Fewer than four bytes: nothing moves.
    EXPECT_EQ(Psdk::getSshString(cursor, remaining, s, n), 0u);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(cursor, data + 11);
}

}  // namespace

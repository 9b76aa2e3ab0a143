#include "core/lvMem.h"
#include "core/lvFileTime.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "../support/ToolRunner.h"

namespace {

TEST(LvMem, AllocatorsReturnNullForZeroAndOverflow) {
    EXPECT_EQ(lvNewChar(0), nullptr);
    EXPECT_EQ(lvNewZeroedMemory(0), nullptr);
    EXPECT_EQ(lvMallocZeroedMemory(0), nullptr);
    if (sizeof(size_t) == 4) {
        EXPECT_EQ(lvNewInt64(UINT_MAX), nullptr);  // 8 * n does not fit size_t
    }

    unsigned char* z = static_cast<unsigned char*>(lvNewZeroedMemory(64));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(z[i], 0);
    c_lvDeleteChar(z);

    uint32_t* w = lvNewUint32(4);
    ASSERT_NE(w, nullptr);
    delete[] w;

    void* m = lvMallocZeroedMemory(16);
    ASSERT_NE(m, nullptr);
    void* m2 = lvReallocMemory(m, 64);
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(lvReallocMemory(m2, 0), nullptr);  // m2 is left alone
    lvFreeMemory(m2);
    lvFreeMemory(nullptr);
}

TEST(LvMem, CopySetCompareIgnoreNullAndZero) {
    char a[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(lvMemSet(nullptr, 0, 4), nullptr);
    EXPECT_EQ(lvMemSet(a, 'x', 0), a);
    EXPECT_EQ(a[0], 'a');
    lvMemCpy(a, nullptr, 4);
    lvMemCpy(a, "zz", 0);
    EXPECT_EQ(std::string(a, 4), "abcd");
    lvMemCpy(a, "zz", 2);
    EXPECT_EQ(std::string(a, 4), "zzcd");
    EXPECT_LT(LvMemCmp("ab", "ac", 2), 0);
    EXPECT_EQ(LvMemCmp("ab", "ac", 1), 0);
    EXPECT_TRUE(lv_validate_heap());
}

TEST(LvMem, ByteOrderRoundTripsAndLayout) {
    unsigned char buf[9];
    lvWriteLittleEndian32(true, 0x11223344u, buf + 1);  // unaligned
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 1), 4), "\x44\x33\x22\x11");
    lvWriteLittleEndian32(false, 0x11223344u, buf + 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 1), 4), "\x11\x22\x33\x44");
    EXPECT_EQ(lvGetUnaligned32(false, buf + 1), 0x11223344u);
    EXPECT_EQ(lvGetUnaligned32(true, buf + 1), 0x44332211u);

    lvWriteLittleEndian16(false, 0xABCD, buf);
    EXPECT_EQ(buf[0], 0xAB);
    EXPECT_EQ(lvGetUnaligned16(true, buf), 0xCDAB);

    lvWriteLittleEndian64(true, 0x0102030405060708ull, buf + 1);
    EXPECT_EQ(buf[1], 0x08);
    EXPECT_EQ(buf[8], 0x01);
    EXPECT_EQ(lvGetUnaligned64(true, buf + 1), 0x0102030405060708ull);
    EXPECT_EQ(lvGetUnaligned64(false, buf + 1), 0x0807060504030201ull);

    EXPECT_EQ(lvGetUnaligned32(true, nullptr), 0u);
    lvWriteLittleEndian64(true, 1, nullptr);

    uint32_t host = 0x01020304u;
    EXPECT_EQ(lvGetUnaligned32(lvIsLittleEndian(), &host), host);
    EXPECT_NE(lvIsLittleEndian(), lvIsBigEndian());
}

TEST(LvMem, UtimeSetsBothTimes) {
    char path[] = "/tmp/lv_utime_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    for (int64_t t : {int64_t{1000000000}, int64_t{2208988800}, int64_t{-1000000000}}) {
        EXPECT_EQ(lv_utime(path, t), 0);
#ifdef _WIN32
        // The C library's stat keeps 32 bits of the times there: Linux's
        // stat reads them back (the modification time: wine sets no access
        // time before 1970).
        EXPECT_EQ(runTool(std::string("stat -c %Y ") + path).out, std::to_string(t) + "\n");
#else
        struct stat st;
        ASSERT_EQ(stat(path, &st), 0);
        EXPECT_EQ(static_cast<int64_t>(st.st_mtime), t);
        EXPECT_EQ(static_cast<int64_t>(st.st_atime), t);
#endif
    }
    close(fd);
    remove(path);
    EXPECT_NE(lv_utime(path, 1), 0);
    EXPECT_EQ(lv_utime(nullptr, 1), -1);
}

}  // namespace

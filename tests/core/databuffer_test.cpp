/*
 * Pins down how DataBuffer grows, who owns its array, and how it edits and searches its bytes. The
 * tests look past the content at exact capacities and array addresses, so a changed growth step or
 * an extra copy makes them fail. Two scoped hooks from FailAlloc.h work on the current thread: one
 * refuses allocations, the other inspects arrays as they are released, so each must be in place
 * before the calls it observes. The last test replays random edits on a std::vector and compares.
 */
#include "core/DataBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "FailAlloc.h"
#include "core/StringBuffer.h"
#include "core/lvMem.h"

namespace {

std::string bytes(const DataBuffer& db) {
    return db.getSize() ? std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize()) : std::string();
}

// copyData allocates just what it needs, so a loaded buffer is full and the next append has to
// reallocate. Several tests below rely on that.
void load(DataBuffer& db, const std::string& s) { ASSERT_TRUE(db.copyData(s.data(), static_cast<uint32_t>(s.size()))); }

// A buffer holding `size` bytes in an array of exactly `size` bytes.
void fillExactly(DataBuffer& db, uint32_t size) {
    // Reserving first keeps the capacity exact; appendCharN on its own would add 10000 spare
    // bytes. The size must not be zero, since reallocate(0) fails.
    ASSERT_TRUE(db.reallocate(size));
    ASSERT_TRUE(db.appendCharN('x', size));
    ASSERT_EQ(db.getBufSize(), size);
}

// ---- Growth and capacity ----

struct BulkCase {
    // Bytes already held, in an array with no room left.
    uint32_t size;
    uint32_t appended;
    // Expected getBufSize() after the append, in bytes.
    uint32_t capacity;
};

TEST(DataBufferGrowth, BulkAppendReservesBySizeTier) {
    // The new capacity is the old size plus the larger of the tier's step and the appended count.
    // The step is 20000 below 50000 bytes: 49999 + 20000 = 69999. At 50000 it is 50000, and at
    // 12500000 it is 12000000, giving 24500000.
    const BulkCase cases[] = {
        {0, 1, 20000},
        {0, 13000000, 13000000},
        {49999, 10, 69999},
        {50000, 10, 100000},
        {150000, 10, 250000},
        {1000000, 10, 2000000},
        {2000000, 10, 4000000},
        {3000000, 10, 6000000},
        {4000000, 10, 8000000},
        {8000000, 10, 16000000},
        {12500000, 10, 24500000},
        {100, 30000, 30100},  // a request above the tier is taken whole
    };
    std::vector<unsigned char> payload(13000000, 'p');
    for (const BulkCase& c : cases) {
        SCOPED_TRACE(c.size);
        DataBuffer db;
        if (c.size) fillExactly(db, c.size);
        ASSERT_TRUE(db.append(payload.data(), c.appended));
        EXPECT_EQ(db.getSize(), c.size + c.appended);
        EXPECT_EQ(db.getBufSize(), c.capacity);
    }
}

TEST(DataBufferGrowth, SingleByteAppendsGrowInSmallSteps) {
    // Single bytes start with smaller steps: 64 below a size of 64, 256 below 256, 1024 below 1024
    // and 10000 below 50000. So 63 grows to 127 while 64 grows to 320. From 50000 on the steps
    // equal those of the bulk append.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 64},      {10, 74},      {63, 127},      {64, 320},       {255, 511},       {256, 1280},
        {1023, 2047}, {1024, 11024}, {49999, 59999}, {50000, 100000}, {150000, 250000},
    };
    for (const auto& [size, capacity] : cases) {
        SCOPED_TRACE(size);
        DataBuffer one;
        DataBuffer two;
        if (size) {
            fillExactly(one, size);
            fillExactly(two, size);
        }
        ASSERT_TRUE(one.appendChar('a'));
        EXPECT_EQ(one.getBufSize(), capacity);
        // Two bytes at once take the same step as one, so the capacity does not depend on which
        // call filled the array.
        ASSERT_TRUE(two.appendChar2('a', 'b'));
        EXPECT_EQ(two.getBufSize(), capacity);
        EXPECT_EQ(bytes(two).substr(size), "ab");
    }
}

TEST(DataBufferGrowth, ExactGrowthOperations) {
    DataBuffer runs;
    fillExactly(runs, 100);
    ASSERT_TRUE(runs.appendCharN('z', 5));
    EXPECT_EQ(runs.getBufSize(), 100u + 5u + 10000u);

    DataBuffer front;
    fillExactly(front, 100);
    // Prepending to a full array allocates the sum and nothing spare, unlike appending, so
    // repeated prepends reallocate each time.
    ASSERT_TRUE(front.prepend("ab", 2));
    EXPECT_EQ(front.getBufSize(), 102u);
    EXPECT_EQ(bytes(front).substr(0, 3), "abx");

    DataBuffer tail;
    fillExactly(tail, 100);
    // The array gets one byte more than asked for: 100 + 8 + 1 = 109. The size stays at 100 until
    // addToSize reports what was written through the pointer.
    unsigned char* p = tail.getAppendPtr(8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tail.getBufSize(), 109u);
    memcpy(p, "12345678", 8);
    tail.addToSize(8);
    EXPECT_EQ(bytes(tail).substr(100), "12345678");
    // 108 + 2 = 110 is above the capacity of 109.
    tail.addToSize(2);  // would pass the capacity: ignored
    EXPECT_EQ(tail.getSize(), 108u);

    DataBuffer ensured;
    EXPECT_TRUE(ensured.ensureBuffer(0));
    ASSERT_TRUE(ensured.ensureBuffer(300));
    EXPECT_EQ(ensured.getBufSize(), 300u);
    // A request below the present capacity succeeds and does not shrink the array.
    EXPECT_TRUE(ensured.ensureBuffer(200));
    EXPECT_EQ(ensured.getBufSize(), 300u);
}

TEST(DataBufferGrowth, ReallocateAndMinimize) {
    DataBuffer db;
    load(db, "hello");
    EXPECT_FALSE(db.reallocate(0));
    EXPECT_FALSE(db.reallocate(4));  // below the size
    ASSERT_TRUE(db.reallocate(50));
    EXPECT_EQ(db.getBufSize(), 50u);
    EXPECT_EQ(bytes(db), "hello");

    // 50 - 5 = 45 unused bytes are within the allowed 100, so nothing is reallocated.
    EXPECT_TRUE(db.minimizeMemoryUsage2(100));  // slack not exceeded
    EXPECT_EQ(db.getBufSize(), 50u);
    // The trimmed array keeps four bytes beyond the content: 5 + 4 = 9.
    ASSERT_TRUE(db.minimizeMemoryUsage());
    EXPECT_EQ(db.getBufSize(), 9u);
    EXPECT_EQ(bytes(db), "hello");
}

TEST(DataBufferGrowth, FailedReservationRetriesWithModestRoom) {
    DataBuffer db;
    {
        // The first append asks for 20000 bytes, exactly the limit, and is refused once. The retry
        // takes the 10 bytes plus 400, which passes below the limit.
        lvtest::FailAllocScope failLarge(20000);
        ASSERT_TRUE(db.append("0123456789", 10));
        EXPECT_EQ(failLarge.refused(), 1u);
    }
    EXPECT_EQ(db.getBufSize(), 410u);
    EXPECT_EQ(bytes(db), "0123456789");
}

TEST(DataBufferGrowth, ExhaustedMemoryLeavesBufferAsItWas) {
    DataBuffer db;
    fillExactly(db, 30);
    // Comparing the address later shows that the failed calls did not swap the array for another
    // one.
    const unsigned char* before = db.getData2();
    std::vector<unsigned char> big(1000, 'b');
    DataBuffer target;
    load(target, "old");
    // A minimum of one byte refuses each non-empty nothrow allocation on this thread, so the
    // buffers had to be filled before this line.
    lvtest::FailAllocScope failAll(1);
    EXPECT_FALSE(db.append(big.data(), 1000));
    EXPECT_FALSE(db.appendChar('c'));
    EXPECT_FALSE(db.appendCharN('c', 5));
    EXPECT_FALSE(db.prepend("ab", 2));
    EXPECT_FALSE(db.insertAt(3, "ab", 2));
    EXPECT_EQ(db.getAppendPtr(1), nullptr);
    EXPECT_FALSE(db.ensureBuffer(100));
    // Running out of memory reports zero replacements, the same value as no match; the caller
    // cannot tell the two apart by the count.
    EXPECT_EQ(db.replaceAllOccurances("x", 1, "yy", 2), 0u);
    EXPECT_EQ(db.getData2(), before);
    EXPECT_EQ(db.getBufSize(), 30u);
    EXPECT_EQ(bytes(db), std::string(30, 'x'));

    // A failed copy leaves an empty buffer.
    EXPECT_FALSE(target.copy(db));
    EXPECT_EQ(target.getSize(), 0u);
    EXPECT_EQ(target.getData2(), nullptr);
}

TEST(DataBufferGrowth, SizesPast32BitsFailBeforeAnyAllocation) {
    // A borrowed span whose size is near the limit; its bytes are never read.
    static unsigned char lender[16];
    DataBuffer db;
    ASSERT_TRUE(db.borrowData(lender, 0xFFFFFFF0u));
    const char tail[32] = {};
    lvtest::FailAllocScope watch(0);  // counts (and refuses) every attempt
    // 0xFFFFFFF0 + 16 is exactly 2^32, which wraps to 0 in 32 bits and would look like a tiny
    // buffer.
    EXPECT_FALSE(db.append(tail, 16));
    EXPECT_FALSE(db.append(tail, 15));  // fits, but its reservation would not
    EXPECT_FALSE(db.appendChar('a'));
    EXPECT_FALSE(db.appendCharN('a', 20));
    EXPECT_FALSE(db.prepend(tail, 16));
    EXPECT_FALSE(db.insertAt(5, tail, 16));
    EXPECT_FALSE(db.appendSkipNulls(reinterpret_cast<const unsigned char*>(tail), 16));
    // The sum itself would fit, but the extra byte getAppendPtr reserves brings it to 2^32.
    EXPECT_EQ(db.getAppendPtr(15), nullptr);
    // No refusals means no attempts: the sizes were rejected by arithmetic, before the allocator
    // was asked.
    EXPECT_EQ(watch.refused(), 0u);
    EXPECT_EQ(db.getSize(), 0xFFFFFFF0u);
    EXPECT_EQ(db.getData2(), lender);
}

TEST(DataBufferGrowth, NullOrEmptySourceIsSuccessWithNothingAppended) {
    DataBuffer db;
    // A null source counts as nothing to add, whatever length comes with it, and does not even
    // cause an array to be allocated.
    EXPECT_TRUE(db.append(nullptr, 5));
    EXPECT_TRUE(db.append("abc", 0));
    EXPECT_TRUE(db.appendStr(nullptr));
    EXPECT_TRUE(db.prepend(nullptr, 3));
    EXPECT_TRUE(db.insertAt(0, "x", 0));
    EXPECT_TRUE(db.appendCharN('a', 0));
    EXPECT_EQ(db.getSize(), 0u);
    EXPECT_EQ(db.getBufSize(), 0u);
    EXPECT_EQ(db.getData2(), nullptr);
}

// ---- Ownership ----

TEST(DataBufferOwnership, BorrowedBytesBecomeOwnedOnGrowth) {
    char lender[] = "lent";
    DataBuffer db;
    ASSERT_TRUE(db.borrowData(lender, 4));
    EXPECT_TRUE(db.isBorrowed());
    // A borrowed array belongs to the lender and is not counted as this buffer's heap use.
    EXPECT_EQ(db.heapUsage(), 0u);
    EXPECT_EQ(db.memoryUsage(), sizeof(DataBuffer));
    db.shorten(2);
    ASSERT_TRUE(db.append("XY", 2));  // spare borrowed room is not written
    EXPECT_FALSE(db.isBorrowed());
    EXPECT_NE(db.getData2(), reinterpret_cast<unsigned char*>(lender));
    EXPECT_EQ(bytes(db), "leXY");
    EXPECT_STREQ(lender, "lent");
    EXPECT_EQ(db.heapUsage(), db.getBufSize());
}

TEST(DataBufferOwnership, ClearForgetsBorrowedKeepsOwned) {
    char lender[] = "abc";
    DataBuffer borrowed;
    borrowed.borrowData(lender, 3);
    borrowed.clear();
    EXPECT_EQ(borrowed.getBufSize(), 0u);
    EXPECT_EQ(borrowed.getData2(), nullptr);
    EXPECT_FALSE(borrowed.isBorrowed());

    DataBuffer owned;
    load(owned, "abc");
    // An owned array stays for reuse: the size drops to 0 and the capacity remains 3.
    owned.clear();
    EXPECT_EQ(owned.getSize(), 0u);
    EXPECT_EQ(owned.getBufSize(), 3u);
}

TEST(DataBufferOwnership, RemoveDataHandsOutAnOwnedArray) {
    DataBuffer owned;
    load(owned, "abc");
    const unsigned char* array = owned.getData2();
    // The caller now owns the array and has to release it with lvFreeBlock.
    unsigned char* taken = owned.removeData();
    EXPECT_EQ(taken, array);
    EXPECT_EQ(owned.getData2(), nullptr);
    lvFreeBlock(taken);

    char lender[] = "xyz";
    DataBuffer borrowed;
    borrowed.borrowData(lender, 3);
    // A lent array cannot be given away, so the caller receives a fresh copy and the lender's
    // bytes stay where they are.
    unsigned char* copy = borrowed.removeData();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, reinterpret_cast<unsigned char*>(lender));
    EXPECT_EQ(memcmp(copy, "xyz", 3), 0);
    EXPECT_FALSE(borrowed.isBorrowed());
    EXPECT_EQ(borrowed.getSize(), 0u);
    lvFreeBlock(copy);  // must be ours to release
}

TEST(DataBufferOwnership, TakeDataMovesOrClears) {
    DataBuffer source;
    load(source, "payload");
    const unsigned char* array = source.getData2();
    DataBuffer target;
    load(target, "old");
    // The array itself changes hands: the address is the same afterwards, and the source is left
    // without an array or capacity.
    ASSERT_TRUE(target.takeData(source));
    EXPECT_EQ(target.getData2(), array);
    EXPECT_EQ(bytes(target), "payload");
    EXPECT_EQ(source.getData2(), nullptr);
    EXPECT_EQ(source.getBufSize(), 0u);

    // An empty source clears the target and keeps its own allocation.
    DataBuffer empty;
    ASSERT_TRUE(empty.reallocate(64));
    ASSERT_TRUE(target.takeData(empty));
    EXPECT_EQ(target.getSize(), 0u);
    EXPECT_EQ(empty.getBufSize(), 64u);
    EXPECT_NE(empty.getData2(), nullptr);

    ASSERT_TRUE(target.takeDataPtr(nullptr));
    EXPECT_EQ(target.getSize(), 0u);
}

TEST(DataBufferOwnership, TakeDataKbExchangesArrays) {
    DataBuffer a;
    load(a, "aaaa");
    const unsigned char* arrayA = a.getData2();
    DataBuffer b;
    load(b, "bb");
    const unsigned char* arrayB = b.getData2();
    // b gives its array to a and receives a's old one, emptied but with its capacity of 4, so b
    // can be filled again without allocating.
    ASSERT_TRUE(a.takeData_kb(b));
    EXPECT_EQ(bytes(a), "bb");
    EXPECT_EQ(a.getData2(), arrayB);
    EXPECT_EQ(b.getData2(), arrayA);
    EXPECT_EQ(b.getSize(), 0u);
    EXPECT_EQ(b.getBufSize(), 4u);

    // A borrowed previous array is not handed over.
    char lender[] = "lend";
    DataBuffer c;
    c.borrowData(lender, 4);
    DataBuffer d;
    load(d, "dd");
    // c only borrowed its previous array, so passing it on would make d the holder of bytes that
    // belong to the lender. d ends up with no array.
    ASSERT_TRUE(c.takeData_kb(d));
    EXPECT_EQ(bytes(c), "dd");
    EXPECT_EQ(d.getData2(), nullptr);
    EXPECT_EQ(d.getBufSize(), 0u);
}

TEST(DataBufferOwnership, SwapCopyAndSecureFlag) {
    DataBuffer a;
    load(a, "secret");
    a.setSecure(true);
    DataBuffer b;
    load(b, "plain!!");
    // The secure flag travels with the content: b now holds "secret" and is the one marked secure.
    a.swapData(b);
    EXPECT_EQ(bytes(a), "plain!!");
    EXPECT_FALSE(a.getSecure());
    EXPECT_TRUE(b.getSecure());

    ASSERT_TRUE(b.reallocate(40));
    // The copy takes over the capacity of 40 and the secure flag, not just the six bytes.
    DataBuffer copied(b);
    EXPECT_EQ(bytes(copied), "secret");
    EXPECT_EQ(copied.getBufSize(), 40u);
    EXPECT_TRUE(copied.getSecure());

    char lender[] = "lent";
    DataBuffer borrowed;
    borrowed.borrowData(lender, 4);
    // Copying a borrowed buffer onto itself detaches it from the lender by making the bytes its
    // own.
    ASSERT_TRUE(borrowed.copy(borrowed));
    EXPECT_FALSE(borrowed.isBorrowed());
    EXPECT_EQ(bytes(borrowed), "lent");

    DataBuffer fromSelf;
    load(fromSelf, "abcdef");
    // The source lies inside the array being replaced, so its bytes must be saved before that
    // array is released or overwritten.
    ASSERT_TRUE(fromSelf.copyData(fromSelf.getData2() + 2, 3));
    EXPECT_EQ(bytes(fromSelf), "cde");
    EXPECT_EQ(fromSelf.getBufSize(), 3u);
}

TEST(DataBufferOwnership, TakeStringAdoptsTheHeapText) {
    StringBuffer sb;
    std::string text(200, 'q');
    ASSERT_TRUE(sb.append(text.c_str()));
    const char* heap = sb.getString();
    DataBuffer db;
    ASSERT_TRUE(db.takeString(sb));
    EXPECT_EQ(reinterpret_cast<const char*>(db.getData2()), heap);
    EXPECT_EQ(bytes(db), text);
    // The adopted array also holds the string's terminator, hence at least 200 + 1 bytes, though
    // the size counts the 200 characters alone.
    EXPECT_GE(db.getBufSize(), 201u);
    EXPECT_EQ(sb.getSize(), 0u);
}

TEST(DataBufferOwnership, SecureClearZeroesAndKeepsTheArray) {
    DataBuffer db;
    load(db, "key!");
    db.secureClear();
    EXPECT_EQ(db.getSize(), 0u);
    // getBufAt reaches bytes within the capacity even when the size is 0, which lets the test look
    // at the wiped array.
    ASSERT_NE(db.getBufAt(3), nullptr);
    EXPECT_EQ(memcmp(db.getBufAt(0), "\0\0\0\0", 4), 0);
    db.secureClearWithDeallocate();
    EXPECT_EQ(db.getData2(), nullptr);
    EXPECT_EQ(db.getBufSize(), 0u);

    DataBuffer safe;
    // With no array yet the call allocates four zeroed bytes, so its result can be read without a
    // null check. The size stays 0, and a second call returns the same pointer.
    unsigned char* p = safe.getDataSafe4();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(safe.getBufSize(), 4u);
    EXPECT_EQ(safe.getSize(), 0u);
    EXPECT_EQ(memcmp(p, "\0\0\0\0", 4), 0);
    EXPECT_EQ(safe.getDataSafe4(), p);
}

TEST(DataBufferOwnership, SecureBufferWipesEveryArrayItReleases) {
    // The run without the flag proves that the watch sees leftover data, so a low count in the
    // secure run means something.
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure);
        // The watch outlives the inner scope, so the arrays released by the two destructors are
        // counted before the checks below.
        lvtest::ReleaseWatch watch;
        {
            DataBuffer db;
            db.setSecure(secure);
            load(db, "secret key bytes");
            // The 16-byte array from load is full, so it is released here with the key text in it
            // unless it is wiped first.
            ASSERT_TRUE(db.append(std::string(30000, 'k').data(), 30000));  // reallocates
            // Wiping just the bytes below the size would miss these: the whole array has to be
            // cleared on release.
            db.shorten(29000);  // dropped bytes stay in the array until it goes
            DataBuffer other;
            load(other, "replacement");
            ASSERT_TRUE(db.copy(other));  // releases the grown array
            ASSERT_TRUE(db.appendCharN('z', 5));
            db.clearWithDeallocate();
            load(db, "last");
        }
        // db releases its arrays at the append, the copy, the appendCharN, the clearWithDeallocate
        // and its destructor: five. The sixth belongs to other.
        EXPECT_EQ(watch.released(), 6u);  // five of db's arrays and other's
        if (secure) {
            EXPECT_EQ(watch.releasedWithData(), 1u);  // only other's array, which is not secure
        } else {
            EXPECT_EQ(watch.releasedWithData(), 6u);
        }
    }
}

// ---- Editing ----

TEST(DataBufferEdit, PrependAndInsertFromOwnBytes) {
    // Sources inside the buffer itself, with and without reallocation.
    DataBuffer db;
    load(db, "abc");
    // The array is full, so this append reallocates while its source still lies in the old array.
    ASSERT_TRUE(db.append(db.getData2(), 3));
    EXPECT_EQ(bytes(db), "abcabc");
    // There is spare room now, so the content moves within the array and takes the source bytes
    // along; reading them at their old address would give other bytes.
    ASSERT_TRUE(db.prepend(db.getData2() + 4, 2));
    EXPECT_EQ(bytes(db), "bcabcabc");
    // The source, bytes 0 to 2, lies across the insertion point 2: its first two bytes stay and
    // the third moves, yet "bca" must arrive whole.
    ASSERT_TRUE(db.insertAt(2, db.getData2(), 3));
    EXPECT_EQ(bytes(db), "bcbcaabcabc");
    ASSERT_TRUE(db.reallocate(100));
    ASSERT_TRUE(db.prepend(db.getData2() + 9, 2));
    EXPECT_EQ(bytes(db), "bcbcbcaabcabc");
    ASSERT_TRUE(db.appendReverse(db.getData2() + 6, 3, true));
    EXPECT_EQ(bytes(db), "bcbcbcaabcabcbaa");

    DataBuffer full;
    load(full, "abc");
    // Reversal with a full array: the three bytes are read from the old content although the
    // append needs a new array.
    ASSERT_TRUE(full.appendReverse(full.getData2(), 3, true));
    EXPECT_EQ(bytes(full), "abccba");
}

TEST(DataBufferEdit, InsertAtPositions) {
    // A position at or beyond the end appends, so 99 gives the same result as 4.
    const struct {
        uint32_t pos;
        const char* expected;
    } cases[] = {{0, "XYabcd"}, {1, "aXYbcd"}, {3, "abcXYd"}, {4, "abcdXY"}, {99, "abcdXY"}};
    for (const auto& c : cases) {
        DataBuffer db;
        load(db, "abcd");
        ASSERT_TRUE(db.insertAt(c.pos, "XY", 2));
        EXPECT_EQ(bytes(db), c.expected) << c.pos;
    }
}

TEST(DataBufferEdit, RemoveChunk) {
    // Only the negative offset is refused. A count that passes the end is cut short, and a count
    // of zero or less, or an offset past the end, succeeds without removing anything.
    const struct {
        int off;
        int n;
        bool result;
        const char* expected;
    } cases[] = {
        {3, 10, true, "abc"},  {1, 2, true, "ade"},    {0, 5, true, ""},      {-1, 2, false, "abcde"},
        {1, 0, true, "abcde"}, {1, -3, true, "abcde"}, {7, 2, true, "abcde"}, {4, 1, true, "abcd"},
    };
    for (const auto& c : cases) {
        DataBuffer db;
        load(db, "abcde");
        EXPECT_EQ(db.removeChunk(c.off, c.n), c.result) << c.off << "," << c.n;
        EXPECT_EQ(bytes(db), c.expected) << c.off << "," << c.n;
    }
}

TEST(DataBufferEdit, HeadTailAndSize) {
    DataBuffer db;
    load(db, "abcdef");
    db.removeHead(2);
    EXPECT_EQ(bytes(db), "cdef");
    db.slideTailToFront(0);
    EXPECT_EQ(bytes(db), "cdef");
    db.slideTailToFront(4);
    EXPECT_EQ(bytes(db), "cdef");
    // The argument is the number of bytes to keep from the end. Zero and the full size, tried
    // above, change nothing.
    db.slideTailToFront(3);
    EXPECT_EQ(bytes(db), "def");
    EXPECT_EQ(db.shorten(1), 2u);
    EXPECT_EQ(db.shorten(9), 0u);
    load(db, "ab");
    // Growing fills the new bytes with zeros. It does so with the run-append rule, which makes the
    // capacity 2 + 3 + 10000 = 10005.
    ASSERT_TRUE(db.resize(5));
    EXPECT_EQ(bytes(db), std::string("ab\0\0\0", 5));
    ASSERT_TRUE(db.resize(1));
    EXPECT_EQ(bytes(db), "a");
    // The size is limited to the capacity, so 20000 becomes 10005.
    db.setDataSize_CAUTION(20000);
    EXPECT_EQ(db.getSize(), db.getBufSize());
    db.removeHead(db.getSize());
    EXPECT_EQ(db.getSize(), 0u);
    EXPECT_EQ(db.getBufSize(), 10005u);
}

TEST(DataBufferEdit, ByteFilters) {
    DataBuffer db;
    load(db, std::string("a\0b\x80z\x7f\0", 7));
    // Zero bytes go as well as those above 0x7F; 0x7F itself stays.
    db.drop_non_usascii();
    EXPECT_EQ(bytes(db), "abz\x7f");

    load(db, std::string("h\0i\0!", 5));
    db.dropNullBytes();
    EXPECT_EQ(bytes(db), "hi!");

    load(db, "banana");
    db.removeByteValue('a');
    EXPECT_EQ(bytes(db), "bnn");
    db.replaceChar('n', 'm');
    EXPECT_EQ(bytes(db), "bmm");

    db.clear();
    ASSERT_TRUE(db.appendSkipNulls(reinterpret_cast<const unsigned char*>("\0x\0\0y\0"), 6));
    EXPECT_EQ(bytes(db), "xy");
    // The flag chooses the order: true appends "123" as "321", false appends "45" unchanged.
    ASSERT_TRUE(db.appendReverse("123", 3, true));
    ASSERT_TRUE(db.appendReverse("45", 2, false));
    EXPECT_EQ(bytes(db), "xy32145");
}

// Builds test text from 16-bit units in the machine's own byte order, the order in which the
// uint16_t literals below are stored.
std::string units(std::initializer_list<uint16_t> list) {
    std::string s;
    for (uint16_t u : list) s.append(reinterpret_cast<const char*>(&u), 2);
    return s;
}

TEST(DataBufferEdit, SixteenBitUnits) {
    DataBuffer db;
    load(db, units({'A', 0x2028, 'B'}));
    // The unit that was found becomes a terminator that still counts in the size, and all after it
    // goes: three units become two.
    EXPECT_TRUE(db.chopAtFirstCharW(0x2028));
    EXPECT_EQ(bytes(db), units({'A', 0}));

    load(db, units({'A', '/', 'B', '/', 'C'}));
    EXPECT_TRUE(db.chopAtLastCharW('/'));
    EXPECT_EQ(bytes(db), units({'A', '/', 'B', 0}));

    // The extra byte makes the length odd. It is dropped even though the search finds nothing.
    load(db, units({'A', 'B'}) + "x");
    EXPECT_FALSE(db.chopAtFirstCharW('Z'));
    EXPECT_EQ(bytes(db), units({'A', 'B'}));
    EXPECT_FALSE(db.chopAtFirstCharW(0));

    load(db, units({'A', 'x', 'B', 'x'}) + "z");
    db.removeCharOccurancesW('x');
    EXPECT_EQ(bytes(db), units({'A', 'B'}));

    load(db, units({'a', 'b', 'a'}));
    db.replaceCharW('a', 'c');
    // A replacement of zero is ignored; it would otherwise plant a terminator in the middle of the
    // text.
    db.replaceCharW('b', 0);
    EXPECT_EQ(bytes(db), units({'c', 'b', 'c'}));

    const uint16_t text16[] = {'h', 'i', 0};
    const uint32_t text32[] = {'h', 0};
    db.clear();
    ASSERT_TRUE(db.appendNullTerminatedUtf16_xe(text16));
    EXPECT_EQ(db.getSize(), 6u);
    // A null text still appends a terminator, two bytes here and four in the UTF-32 form.
    ASSERT_TRUE(db.appendNullTerminatedUtf16_xe(nullptr));
    ASSERT_TRUE(db.appendNullTerminatedUtf32_xe(text32));
    ASSERT_TRUE(db.appendNullTerminatedUtf32_xe(nullptr));
    EXPECT_EQ(db.getSize(), 6u + 2u + 8u + 4u);
    EXPECT_EQ(memcmp(db.getData2() + 8, text32, 8), 0);
}

TEST(DataBufferEdit, ByteSwaps) {
    // The first swap exchanges pairs and leaves an odd last byte alone. The second reverses groups
    // of four, and a shorter rest is reversed as well: "1234567" gives "4321765".
    const struct {
        const char* in;
        const char* swap21;
        const char* swap4321;
    } cases[] = {
        {"1", "1", "1"},
        {"12", "21", "21"},
        {"123", "213", "321"},
        {"1234", "2143", "4321"},
        {"1234567", "2143657", "4321765"},
        {"12345678", "21436587", "43218765"},
    };
    for (const auto& c : cases) {
        DataBuffer db;
        load(db, c.in);
        db.byteSwap21();
        EXPECT_EQ(bytes(db), c.swap21) << c.in;
        load(db, c.in);
        db.byteSwap4321();
        EXPECT_EQ(bytes(db), c.swap4321) << c.in;
    }
    DataBuffer db;
    load(db, "abc");
    db.reverseBytes();
    EXPECT_EQ(bytes(db), "cba");
}

TEST(DataBufferEdit, ExclusiveOrAndMask) {
    DataBuffer a;
    DataBuffer b;
    load(a, "\x0f\xf0\xaa");
    load(b, "\xff\xff\x0a");
    DataBuffer out;
    ASSERT_TRUE(out.exclusiveOr(a, b));
    EXPECT_EQ(bytes(out), "\xf0\x0f\xa0");
    ASSERT_TRUE(a.exclusiveOr(a, b));  // in place
    EXPECT_EQ(bytes(a), "\xf0\x0f\xa0");
    DataBuffer shorter;
    load(shorter, "\x01");
    // Operands of different length are refused, while two empty ones succeed with an empty result.
    EXPECT_FALSE(out.exclusiveOr(a, shorter));
    DataBuffer none1;
    DataBuffer none2;
    ASSERT_TRUE(out.exclusiveOr(none1, none2));
    EXPECT_EQ(out.getSize(), 0u);

    load(out, "\xff\xff\xff");
    // The mask is combined by AND and is not repeated: two mask bytes leave the third data byte at
    // 0xFF.
    out.applyMask(reinterpret_cast<const unsigned char*>("\x0f\xf0"), 2);
    EXPECT_EQ(bytes(out), "\x0f\xf0\xff");
}

TEST(DataBufferEdit, ReplaceAllOccurances) {
    // Matches are taken from the left without overlap, so "aaa" holds one "aa" and the last 'a'
    // stays. An empty pattern matches nothing here, unlike in findBytes.
    const struct {
        std::string in;
        std::string find;
        std::string repl;
        uint32_t count;
        std::string out;
    } cases[] = {
        {"aaaa", "aa", "b", 2, "bb"},
        {"aaa", "aa", "b", 1, "ba"},
        {"abcabc", "b", "XYZ", 2, "aXYZcaXYZc"},
        {"aXa", "X", "", 1, "aa"},
        {"abc", "z", "q", 0, "abc"},
        {"abc", "", "q", 0, "abc"},
        {"", "a", "q", 0, ""},
        {std::string("a\0b", 3), std::string("\0", 1), "--", 1, "a--b"},
    };
    for (const auto& c : cases) {
        DataBuffer db;
        load(db, c.in);
        EXPECT_EQ(db.replaceAllOccurances(c.find.data(), static_cast<uint32_t>(c.find.size()), c.repl.data(),
                                          static_cast<uint32_t>(c.repl.size())),
                  c.count)
            << c.in;
        EXPECT_EQ(bytes(db), c.out) << c.in;
    }

    // Replacements longer than the old content grow by the bulk rule.
    DataBuffer db;
    load(db, std::string(1000, ','));
    std::string wide(50, 'w');
    EXPECT_EQ(db.replaceAllOccurances(",", 1, wide.data(), 50), 1000u);
    EXPECT_EQ(db.getSize(), 50000u);
    EXPECT_FALSE(db.isBorrowed());

    // The pattern and the replacement may be the buffer's own bytes.
    load(db, "xy-xy-xy");
    // Pattern and replacement point into the text being rewritten. They must keep their first
    // values, "xy" and "-", or later matches would be compared with changed bytes.
    EXPECT_EQ(db.replaceAllOccurances(db.getData2(), 2, db.getData2() + 2, 1), 3u);
    EXPECT_EQ(bytes(db), "-----");
}

TEST(DataBufferEdit, PrepForSbTake) {
    // The result ends in exactly one zero byte: extra ones are cut, a missing one is added, and an
    // empty buffer gets one.
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {std::string("ab\0\0\0", 5), std::string("ab\0", 3)},
        {"ab", std::string("ab\0", 3)},
        {"", std::string("\0", 1)},
        {std::string("\0\0", 2), std::string("\0", 1)},
    };
    for (const auto& c : cases) {
        DataBuffer db;
        if (!c.in.empty()) load(db, c.in);
        ASSERT_TRUE(db.prepForSbTake());
        EXPECT_EQ(bytes(db), c.out);
    }
    // A lent array is never handed on for adoption.
    char lender[] = {'o', 'k', 0};
    DataBuffer db;
    db.borrowData(lender, 3);
    ASSERT_TRUE(db.prepForSbTake());
    EXPECT_FALSE(db.isBorrowed());
    EXPECT_EQ(bytes(db), std::string("ok\0", 3));
}

// ---- Searching and comparing ----

TEST(DataBufferSearch, FindBytes) {
    DataBuffer db;
    load(db, std::string("abcab\0cabd", 10));
    // "cabd" fails at index 2, where a zero byte follows "cab", and must go on to find the match
    // at 6. A pattern longer than the content is absent.
    const struct {
        std::string pattern;
        int index;  // -1: absent
    } cases[] = {
        {"ab", 0}, {"cab", 2},   {"cabd", 6}, {std::string("\0c", 2), 5}, {"abd", 7},
        {"d", 9},  {"abcd", -1}, {"", 0},     {std::string(11, 'a'), -1},
    };
    for (const auto& c : cases) {
        const unsigned char* hit = db.findBytes(c.pattern.data(), static_cast<uint32_t>(c.pattern.size()));
        EXPECT_EQ(hit ? static_cast<int>(hit - db.getData2()) : -1, c.index) << c.pattern;
    }
    bool found = false;
    // The returned index counts from the start of the buffer, not from the starting position:
    // searching from 1 gives 3.
    EXPECT_EQ(db.findBytesIdx("ab", 2, found, 1), 3u);
    EXPECT_TRUE(found);
    db.findBytesIdx("ab", 2, found, 8);
    EXPECT_FALSE(found);
    EXPECT_EQ(db.findBytesIdx("", 0, found, 4), 4u);
    EXPECT_TRUE(found);
    EXPECT_EQ(db.findByte('c'), db.getData2() + 2);
    EXPECT_EQ(db.findByte('z'), nullptr);
    EXPECT_TRUE(db.containsChar(0));

    const char hay[] = "needle in a haystack";
    EXPECT_EQ(DataBuffer::findBytes2(hay, 20, "hay", 3), reinterpret_cast<const unsigned char*>(hay + 12));
    EXPECT_EQ(DataBuffer::findBytes2(hay, 20, "", 0), reinterpret_cast<const unsigned char*>(hay));
    // "hay" covers offsets 12 to 14 and needs a length of at least 15.
    EXPECT_EQ(DataBuffer::findBytes2(hay, 14, "hay", 3), nullptr);  // would run past hayLen
}

TEST(DataBufferSearch, ContainsSubstringInWindow) {
    DataBuffer db;
    load(db, "HTTP/1.1 200 OK\r\n\r\nbody");
    // A window of 0 means up to the end. The match must lie wholly inside the window: the blank
    // line covers offsets 15 to 18, so 18 bytes are too few and 19 suffice. Positions count from
    // the start of the buffer.
    const struct {
        const char* s;
        uint32_t start;
        uint32_t window;
        bool found;
        uint32_t pos;
    } cases[] = {
        {"\r\n\r\n", 0, 0, true, 15}, {"\r\n\r\n", 0, 18, false, 0}, {"\r\n\r\n", 0, 19, true, 15},
        {"200", 9, 3, true, 9},       {"200", 10, 0, false, 0},      {"body", 5, 1000, true, 19},
        {"", 4, 0, true, 4},          {"x", 23, 0, false, 0},        {"OK", 2, 1, false, 0},
    };
    for (const auto& c : cases) {
        uint32_t pos = 0;
        EXPECT_EQ(db.containsSubstring2(c.s, c.start, c.window, pos), c.found) << c.s << c.start;
        if (c.found) {
            EXPECT_EQ(pos, c.pos) << c.s;
        }
    }
    EXPECT_TRUE(db.containsSubstring("OK", 0));
    // The number is the window, not a starting point: "OK" begins at 13, outside the first 10
    // bytes.
    EXPECT_FALSE(db.containsSubstring("OK", 10));
    EXPECT_FALSE(db.containsSubstring(nullptr, 0));
}

TEST(DataBufferSearch, EqualsAndPrefixes) {
    DataBuffer a;
    DataBuffer b;
    EXPECT_TRUE(a.equals(b));
    EXPECT_TRUE(a.equals2(nullptr, 0));
    // The empty prefix is refused while there is no array and accepted once there is one, as the
    // same call after load shows.
    EXPECT_FALSE(a.beginsWith("", 0));  // no array yet
    load(a, "prefix-body");
    load(b, "prefix-body");
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a.equals2(nullptr, 11));
    EXPECT_FALSE(a.equals2("prefix-bodY", 11));
    EXPECT_TRUE(a.beginsWith("", 0));
    EXPECT_TRUE(a.beginsWith("pre", 3));
    EXPECT_FALSE(a.beginsWith("prefix-body!", 12));
    EXPECT_TRUE(a.endsWithStr("body"));
    EXPECT_TRUE(a.endsWithStr(""));
    EXPECT_FALSE(a.endsWithStr(nullptr));
    EXPECT_FALSE(a.endsWithStr("xprefix-body"));
}

TEST(DataBufferSearch, Inspection) {
    // A line end is bare when a CR lacks its LF or an LF its CR. In "\r\r\n" the first CR is bare
    // although a proper pair follows.
    const struct {
        std::string in;
        bool bare;
    } crlf[] = {
        {"a\r\na", false}, {"a\na", true},      {"ab\r", true},   {"\n", true},
        {"", false},       {"\r\n\r\n", false}, {"\r\r\n", true},
    };
    for (const auto& c : crlf) {
        DataBuffer db;
        if (!c.in.empty()) load(db, c.in);
        EXPECT_EQ(db.containsBareCRLF(), c.bare) << c.in;
    }

    DataBuffer db;
    EXPECT_TRUE(db.is7bit(0));
    EXPECT_FALSE(db.altBytesNull());
    load(db, "abc\x80z");
    EXPECT_FALSE(db.is7bit(0));
    // The argument limits the check to the first bytes, and 0 means all of them. The byte 0x80 is
    // at index 3, so 3 passes and 4 fails.
    EXPECT_TRUE(db.is7bit(3));
    EXPECT_FALSE(db.is7bit(4));
    EXPECT_FALSE(db.is7bit(99));
    load(db, std::string("a\0b\0c", 5));
    // The bytes at odd positions must all be zero, as in ASCII text stored as little-endian
    // UTF-16. In the next sample the 'c' at position 3 breaks the pattern.
    EXPECT_TRUE(db.altBytesNull());
    load(db, std::string("a\0bc", 4));
    EXPECT_FALSE(db.altBytesNull());

    // Measured on the four bytes loaded last: a count of 0 runs to the end, a larger one is cut to
    // what remains, and an offset at or past the end gives 0.
    const struct {
        uint32_t off;
        uint32_t n;
        uint32_t size;
    } segments[] = {{0, 0, 4}, {1, 2, 2}, {1, 3, 3}, {1, 9, 3}, {4, 1, 0}, {9, 1, 0}};
    for (const auto& s : segments) EXPECT_EQ(db.calcSegmentSize(s.off, s.n), s.size) << s.off << "," << s.n;

    EXPECT_EQ(db.byteAt(2), 'b');
    // Past the end byteAt gives 0, which looks like a stored zero byte; getDataAt2 returns null
    // there and can tell the difference.
    EXPECT_EQ(db.byteAt(4), 0);
    EXPECT_EQ(db.firstByte(), 'a');
    EXPECT_EQ(db.lastByte(), 'c');
    EXPECT_EQ(db.getDataAt2(4), nullptr);
    EXPECT_NE(db.getDataAt2(3), nullptr);
}

TEST(DataBufferSearch, AppendRanges) {
    DataBuffer src;
    load(src, "0123456789");
    DataBuffer db;
    // appendRange cuts the count to the two bytes left. appendRange2 refuses the same request and
    // appends nothing, so the result goes straight from "89" to "234".
    EXPECT_TRUE(db.appendRange(src, 8, 5));
    EXPECT_FALSE(db.appendRange(src, 10, 1));
    EXPECT_FALSE(db.appendRange2(src, 8, 5));
    EXPECT_TRUE(db.appendRange2(src, 2, 3));
    EXPECT_EQ(bytes(db), "89234");
    EXPECT_TRUE(db.appendRange(db, 0, 2));  // from itself
    EXPECT_EQ(bytes(db), "8923489");
}

// Random edits applied to a DataBuffer and to a std::vector model must agree.
TEST(DataBufferModel, RandomEditsMatchVector) {
    // The seed is fixed and the draws depend on nothing else, so a failing step number can be
    // reached again by running the test.
    std::mt19937 rng(20240611);
    DataBuffer db;
    std::vector<unsigned char> model;
    // Gives a number from 0 to n - 1, or 0 for an empty range, which avoids a division by zero.
    auto pick = [&](uint32_t n) { return n ? static_cast<uint32_t>(rng() % n) : 0u; };
    for (int step = 0; step < 20000; ++step) {
        uint32_t n = pick(300) + 1;
        std::vector<unsigned char> chunk(n);
        for (auto& c : chunk) c = static_cast<unsigned char>(pick(4));
        // The position may equal the size, so inserting at the very end and removing nothing there
        // are tried too.
        uint32_t pos = pick(static_cast<uint32_t>(model.size()) + 1);
        switch (pick(7)) {
            case 0:
                ASSERT_TRUE(db.append(chunk.data(), n));
                model.insert(model.end(), chunk.begin(), chunk.end());
                break;
            case 1:
                ASSERT_TRUE(db.insertAt(pos, chunk.data(), n));
                model.insert(model.begin() + pos, chunk.begin(), chunk.end());
                break;
            case 2:
                ASSERT_TRUE(db.prepend(chunk.data(), n));
                model.insert(model.begin(), chunk.begin(), chunk.end());
                break;
            case 3: {
                ASSERT_TRUE(db.removeChunk(static_cast<int>(pos), static_cast<int>(n)));
                // The model cuts the range at its end the way removeChunk does: with 10 bytes, pos
                // 8 and n 5, it erases two.
                size_t end = std::min(model.size(), static_cast<size_t>(pos) + n);
                if (pos < model.size()) model.erase(model.begin() + pos, model.begin() + end);
                break;
            }
            case 4:
                db.removeHead(n);
                // n may exceed the size; removeHead then empties the buffer, and the model has to
                // do the same.
                model.erase(model.begin(), model.begin() + std::min<size_t>(n, model.size()));
                break;
            case 5:
                ASSERT_TRUE(db.appendChar(chunk[0]));
                model.push_back(chunk[0]);
                break;
            default:
                if (model.size() > 2) {
                    // Append a piece of the buffer's own content.
                    uint32_t from = pick(static_cast<uint32_t>(model.size()) - 1);
                    uint32_t len = std::min<uint32_t>(n, static_cast<uint32_t>(model.size()) - from);
                    ASSERT_TRUE(db.append(db.getData2() + from, len));
                    // The piece is copied out first because std::vector does not allow inserting a
                    // range of its own elements.
                    std::vector<unsigned char> piece(model.begin() + from, model.begin() + from + len);
                    model.insert(model.end(), piece.begin(), piece.end());
                }
                break;
        }
        // Keeps the run short. clear() leaves the owned array in place, so later edits also run
        // with plenty of spare room.
        if (model.size() > 200000) {
            db.clear();
            model.clear();
        }
        // Each step compares sizes alone, which is cheap and names the first step that drifts; the
        // bytes are compared once at the end.
        ASSERT_EQ(db.getSize(), model.size()) << "step " << step;
    }
    ASSERT_EQ(std::vector<unsigned char>(db.getData2(), db.getData2() + db.getSize()), model);
}

}  // namespace

/*
 * Checks a growable byte string that holds up to 81 bytes inside the object and moves longer texts
 * to a heap block with room to spare. Tests edit a buffer and compare its bytes, block size or
 * growth step with pinned values, while two random tests compare it with strstr and with a
 * std::string model. Passing of ownership between buffers, C arrays and data buffers is checked
 * through pointer identity and emptied sources. The failure tests make allocations fail inside a
 * scope and check which text is left behind.
 */
#include "core/StringBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "FailAlloc.h"
#include "core/DataBuffer.h"
#include "core/lvMem.h"

namespace {

// Builds the copy from the stored length, so bytes after an inner NUL take part in a comparison;
// building it from the pointer alone would stop at the first NUL.
std::string text(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

// ---- growth and capacities ------------------------------------------------

TEST(StringBuffer, GrowsOneByteAtATimeAsPinned) {
    StringBuffer sb;
    EXPECT_EQ(sb.getExtendSize(), 202u);
    for (int i = 0; i < 81; ++i) ASSERT_TRUE(sb.appendChar('a'));
    EXPECT_EQ(sb.heapUsage(), 0u);  // 81 bytes stay inline

    // Each row: the length at which the next byte moves the text, and the
    // block size and growth step that move gives.
    struct Move {
        unsigned lengthBefore, capacity, step;
    } moves[] = {{81, 285, 202}, {284, 488, 244}, {487, 733, 366}, {732, 1100, 550}};
    // A new block holds the text, its NUL and the current step: 82 + 1 + 202 = 285, then 285 + 1 +
    // 202 = 488. The step becomes half the block once that is larger, so 285 keeps 202 (half is
    // 142), but 488 gives 244 and the next block is 488 + 1 + 244 = 733.
    for (const Move& m : moves) {
        while (sb.getSize() < m.lengthBefore) ASSERT_TRUE(sb.appendChar('a'));
        // Read just before the single append, so the move is pinned to this very byte; a move one
        // byte earlier or later fails the checks below.
        const unsigned before = sb.heapUsage();
        ASSERT_TRUE(sb.appendChar('b'));
        EXPECT_NE(sb.heapUsage(), before) << "at length " << m.lengthBefore;
        EXPECT_EQ(sb.heapUsage(), m.capacity) << "at length " << m.lengthBefore;
        EXPECT_EQ(sb.getExtendSize(), m.step) << "at length " << m.lengthBefore;
    }
    EXPECT_EQ(sb.getString()[sb.getSize()], '\0');
}

TEST(StringBuffer, LargeTextsGrowGeometrically) {
    // A fixed step of half a million bytes would move a 64 MB text about
    // 130 times; growing by a quarter keeps it to a few dozen.
    StringBuffer sb;
    std::string chunk(4096, 'x');
    unsigned moves = 0, last = 0;
    while (sb.getSize() < (64u << 20)) {
        ASSERT_TRUE(sb.appendN(chunk.data(), (unsigned)chunk.size()));
        // A changed block size is taken as a move. The switch from inline text to the first block
        // counts too, because heapUsage starts at 0.
        if (sb.heapUsage() != last) ++moves, last = sb.heapUsage();
    }
    EXPECT_LT(moves, 40u);
    EXPECT_EQ(sb.getExtendSize(), 500000u);
}

TEST(StringBuffer, GrowthStepStopsAtHalfAMillion) {
    StringBuffer sb;
    std::string chunk(100000, 'x');
    // 40 appends of 100000 bytes bring 4000000 bytes. Half of a block that large would be about
    // two million, so the step of 500000 shows the limit and not the halving.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(sb.appendN(chunk.data(), (unsigned)chunk.size()));
    EXPECT_EQ(sb.getExtendSize(), 500000u);
    EXPECT_EQ(sb.getSize(), 4000000u);
    // An explicit step is kept as set, above the growth limit too.
    sb.setExtendSize(9000000);
    EXPECT_EQ(sb.getExtendSize(), 9000000u);
    StringBuffer zero;
    zero.setExtendSize(0);
    EXPECT_EQ(zero.getExtendSize(), 0u);
}

TEST(StringBuffer, FactoriesSizeTheirBlocks) {
    std::string s100(100, 'q');
    StringBuffer src(s100.c_str());
    std::unique_ptr<StringBuffer> copy(StringBuffer::createNewSB(src));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->heapUsage(), 101u);  // exact while copying
    // The tight block is for the copy alone: the step reads 202 again, so later growth gets its
    // usual spare room.
    EXPECT_EQ(copy->getExtendSize(), 202u);
    EXPECT_TRUE(copy->equals(src));

    // The unsigned argument is a growth step and not a capacity: 100 characters, the NUL and 10
    // spare bytes give 111.
    std::unique_ptr<StringBuffer> stepped(StringBuffer::createNewSB(10u));
    ASSERT_TRUE(stepped);
    ASSERT_TRUE(stepped->append(s100.c_str()));
    EXPECT_EQ(stepped->heapUsage(), 111u);

    std::unique_ptr<StringBuffer> exact(StringBuffer::createNewSB_exact("ab\0c", 4));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->getSize(), 4u);

    // The cast selects the C string overload. A null text gives a live, empty object, which keeps
    // it apart from the null pointer returned when creation fails.
    std::unique_ptr<StringBuffer> fromNull(StringBuffer::createNewSB(static_cast<const char*>(nullptr)));
    ASSERT_TRUE(fromNull);
    EXPECT_EQ(fromNull->getSize(), 0u);
}

TEST(StringBuffer, MinimizeMemoryUsage) {
    StringBuffer sb;
    // 82 bytes force a heap block; cutting back to 81 lets the text fit inline again, so
    // minimizing gives up the block altogether.
    sb.appendCharN('a', 82);
    sb.chopAt(81);
    sb.minimizeMemoryUsage();
    EXPECT_EQ(sb.heapUsage(), 0u);
    EXPECT_EQ(text(sb), std::string(81, 'a'));

    // 82 bytes in a 300-byte block: 300 is not above 82 + 256.
    StringBuffer keep;
    // Picks the step that makes the block come out at exactly 300 bytes: 82 + 1 + 217.
    keep.setExtendSize(300 - 83);
    keep.appendCharN('b', 82);
    ASSERT_EQ(keep.heapUsage(), 300u);
    keep.minimizeMemoryUsage();
    EXPECT_EQ(keep.heapUsage(), 300u);

    StringBuffer shrink;
    // The block becomes 100 + 1 + 1000 = 1101 bytes, well above 100 + 256, so minimizing replaces
    // it with one that holds just the text and its NUL.
    shrink.setExtendSize(1000);
    shrink.appendCharN('c', 100);
    shrink.minimizeMemoryUsage();
    EXPECT_EQ(shrink.heapUsage(), 101u);
    EXPECT_EQ(text(shrink), std::string(100, 'c'));
}

TEST(StringBuffer, MemoryUsageCountsTheObject) {
    StringBuffer sb;
    EXPECT_EQ(sb.memoryUsage(), sizeof(StringBuffer));
    sb.appendCharN('x', 200);
    EXPECT_EQ(sb.memoryUsage(), sb.heapUsage() + sizeof(StringBuffer));
}

// ---- appending ------------------------------------------------------------

TEST(StringBuffer, AppendNAppendsEveryByte) {
    StringBuffer a;
    ASSERT_TRUE(a.appendN("ab\0\0", 4));
    EXPECT_EQ(a.getSize(), 4u);
    EXPECT_EQ(std::string(a.getString(), a.getSize()), std::string("ab\0\0", 4));
    StringBuffer b;
    ASSERT_TRUE(b.appendN("a\0b", 3));
    EXPECT_EQ(b.getSize(), 3u);
    EXPECT_FALSE(b.isNonTerminated());
    // A null source or a zero length counts as success and appends nothing, even when the null
    // comes with a length of 5.
    EXPECT_TRUE(b.appendN(nullptr, 5));
    EXPECT_TRUE(b.appendN("x", 0));
    EXPECT_EQ(b.getSize(), 3u);
}

TEST(StringBuffer, AppendCharNAndItsCap) {
    StringBuffer sb("z");
    // Beyond the cap nothing is appended, and that is a failure.
    EXPECT_FALSE(sb.appendCharN('a', 12582913));
    EXPECT_EQ(text(sb), "z");
    EXPECT_TRUE(sb.appendCharN('a', 0));
    EXPECT_TRUE(sb.appendCharN('-', 3));
    EXPECT_EQ(text(sb), "z---");
    StringBuffer big;
    // The cap is inclusive: 12582912, which is 12 * 1024 * 1024, is accepted, while one more was
    // refused above.
    ASSERT_TRUE(big.appendCharN('b', 12582912));
    EXPECT_EQ(big.getSize(), 12582912u);
}

TEST(StringBuffer, NumbersAsText) {
    struct {
        int v;
        const char* want;
    } ints[] = {{0, "0"}, {7, "7"}, {-42, "-42"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    // INT_MIN is the edge case: its magnitude, 2147483648, does not fit in an int, so a conversion
    // that just negates the value would go wrong.
    for (const auto& c : ints) {
        StringBuffer sb;
        ASSERT_TRUE(sb.append(c.v));
        EXPECT_EQ(text(sb), c.want);
    }
    StringBuffer u;
    u.append(4294967295u);
    EXPECT_EQ(text(u), "4294967295");
    StringBuffer i64;
    i64.appendInt64(LLONG_MIN);
    EXPECT_EQ(text(i64), "-9223372036854775808");
    StringBuffer nv;
    nv.appendNameIntValue("n", -5);
    EXPECT_EQ(text(nv), "n=-5");
}

TEST(StringBuffer, AppendHex) {
    struct {
        unsigned v;
        bool lower;
        unsigned width;
        const char* want;
    } cases[] = {
        {0x1234, false, 2, "34"},   {0x1234, false, 8, "00001234"},
        {0x1234, false, 3, "1234"}, {0xABCDEF, true, 4, "cdef"},
        {0, false, 0, "0"},         {0xDEADBEEF, true, 8, "deadbeef"},
    };
    // Widths 2 and 4 keep only the low digits, so 0x1234 gives 34 and 0xABCDEF gives cdef, while
    // width 8 pads with zeros. Width 3 does not cut 0x1234, and width 0 still prints one digit for
    // zero.
    for (const auto& c : cases) {
        StringBuffer sb;
        ASSERT_TRUE(sb.appendHex(c.v, c.lower, c.width));
        EXPECT_EQ(text(sb), c.want) << std::hex << c.v << " width " << c.width;
    }
}

TEST(StringBuffer, HexDumps) {
    unsigned char bytes[40];
    // Multiplying by 17 doubles a hex digit, from 0x00 and 0x11 up to 0xFF at i = 15. At i = 16
    // the product 272 is cut to 0x10, the lone byte on the second line of the dump.
    for (unsigned i = 0; i < sizeof bytes; ++i) bytes[i] = (unsigned char)(i * 17);

    StringBuffer dump;
    ASSERT_TRUE(dump.appendHexData(bytes, 17));
    EXPECT_EQ(text(dump), "0011 2233 4455 6677 8899 AABB CCDD EEFF\n10");
    StringBuffer two;
    // A line is 32 digits with 7 gaps between the pairs of bytes. The LF follows the sixteenth
    // byte at once, even if no more bytes come, so the dump ends in one.
    two.appendHexData(bytes, 32);
    EXPECT_EQ(two.getSize(), 80u);  // two full lines of 39 characters and an LF
    EXPECT_EQ(two.lastChar(), '\n');
    EXPECT_TRUE(two.appendHexData(nullptr, 3));

    // Reference: the same bytes formatted with snprintf.
    std::string want, spaced;
    for (unsigned char b : bytes) {
        char buf[8];
        snprintf(buf, sizeof buf, "%02X", b);
        want += buf;
        spaced += std::string(" ") + buf;
    }
    StringBuffer flat, withSpaces;
    flat.appendHexDataNoWS(bytes, sizeof bytes, false);
    withSpaces.appendHexDataNoWS(bytes, sizeof bytes, true);
    EXPECT_EQ(text(flat), want);
    EXPECT_EQ(text(withSpaces), spaced);

    // 200 bytes cross the 255-character chunks of the spaced form.
    unsigned char many[200];
    std::string trailing;
    // Each byte takes three characters, so 200 bytes make 600: two full chunks and a rest of 90.
    // The descending values make a byte lost or repeated at a chunk boundary show up.
    for (unsigned i = 0; i < sizeof many; ++i) {
        many[i] = (unsigned char)(255 - i);
        char buf[8];
        snprintf(buf, sizeof buf, "%02X ", many[i]);
        trailing += buf;
    }
    StringBuffer small;
    small.appendSmallDataAsSpacedHexString(many, sizeof many);
    EXPECT_EQ(text(small), trailing);
}

TEST(StringBuffer, AppendingItselfOrAPartOfItself) {
    StringBuffer sb("abc");
    // Passing the object itself to append is refused with the text unchanged, although a pointer
    // into its text is accepted below.
    EXPECT_FALSE(sb.append(sb));
    EXPECT_EQ(text(sb), "abc");

    // A source inside the text survives the move to the heap.
    StringBuffer grow;
    grow.appendCharN('x', 80);
    // The text now sits at the inline limit of 81 bytes, so appending its own 81 must move it to
    // the heap while the source still points at the inline bytes.
    grow.appendChar('y');
    ASSERT_TRUE(grow.append(grow.getString()));
    EXPECT_EQ(grow.getSize(), 162u);
    EXPECT_EQ(text(grow), std::string(80, 'x') + "y" + std::string(80, 'x') + "y");
    // Offset 160 of 162 is the final "xy". Prepending shifts the whole text to make room, and the
    // source must still deliver these two bytes.
    ASSERT_TRUE(grow.prepend(grow.getString() + 160));
    EXPECT_EQ(grow.getString()[0], 'x');
    EXPECT_EQ(grow.getString()[1], 'y');
    EXPECT_EQ(grow.getSize(), 164u);
    // Unlike append, insertAt accepts its own object: the 164 bytes become 328.
    ASSERT_TRUE(grow.insertAt(grow, 5));
    EXPECT_EQ(grow.getSize(), 328u);
}

TEST(StringBuffer, AssignmentForms) {
    StringBuffer sb("a");
    sb = "x";  // appends
    EXPECT_EQ(text(sb), "ax");
    StringBuffer other("hello");
    sb = other;
    EXPECT_EQ(text(sb), "hello");
    ASSERT_TRUE(sb.setString("new"));
    EXPECT_EQ(text(sb), "new");
    // The source is a tail of the text being replaced, so emptying the text before reading it
    // would lose the new value.
    ASSERT_TRUE(sb.setString(sb.getString() + 1));
    EXPECT_EQ(text(sb), "ew");
    ASSERT_TRUE(sb.setString(static_cast<const char*>(nullptr)));
    EXPECT_EQ(sb.getSize(), 0u);
    ASSERT_TRUE(sb.setString(other));
    EXPECT_TRUE(sb.setString(sb));
    EXPECT_EQ(text(sb), "hello");
}

TEST(StringBuffer, InsertAtPositions) {
    struct {
        const char* start;
        char c;
        unsigned pos;
        const char* want;
    } chars[] = {{"abc", 'X', 0, "Xabc"},
                 {"abc", 'X', 1, "aXbc"},
                 {"abc", 'X', 3, "abcX"},
                 {"abc", 'X', 99, "abcX"},
                 {"", 'X', 0, "X"}};
    // A position past the end is treated as the end, so 99 in a text of three characters appends.
    for (const auto& c : chars) {
        StringBuffer sb(c.start);
        ASSERT_TRUE(sb.insertCharAt(c.c, c.pos));
        EXPECT_EQ(text(sb), c.want);
    }
    StringBuffer sb("hello world");
    StringBuffer ins(", big");
    ASSERT_TRUE(sb.insertAt(ins, 5));
    EXPECT_EQ(text(sb), "hello, big world");
    ASSERT_TRUE(sb.prepend(">> "));
    EXPECT_EQ(text(sb), ">> hello, big world");
    StringBuffer empty;
    ASSERT_TRUE(empty.insertAt(ins, 4));
    EXPECT_EQ(text(empty), ", big");
}

// ---- clearing, transfer and extraction ------------------------------------

TEST(StringBuffer, ClearsAndTransfers) {
    StringBuffer sb;
    sb.appendCharN('a', 300);
    const unsigned cap = sb.heapUsage();
    sb.weakClear();
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_EQ(sb.heapUsage(), cap);  // the block stays
    EXPECT_STREQ(sb.getString(), "");
    sb.appendCharN('b', 300);
    sb.clear();
    EXPECT_EQ(sb.heapUsage(), 0u);
    EXPECT_EQ(sb.getExtendSize(), 202u);

    StringBuffer from;
    from.appendCharN('c', 500);
    // Kept to tell a transfer from a copy: the same address afterwards proves that the block
    // itself changed hands.
    const char* block = from.getString();
    StringBuffer to("old");
    to.takeSb(from);
    EXPECT_EQ(to.getString(), block);  // no copy
    EXPECT_EQ(to.getSize(), 500u);
    EXPECT_EQ(from.getSize(), 0u);
    EXPECT_EQ(from.heapUsage(), 0u);
    EXPECT_EQ(from.getExtendSize(), 202u);

    // An inline text lives inside its object, so there is no block to hand over; its bytes have to
    // be copied, and the source still ends up empty.
    StringBuffer inlineFrom("short");
    to.takeSb(inlineFrom);
    EXPECT_EQ(text(to), "short");
    EXPECT_EQ(inlineFrom.getSize(), 0u);
}

TEST(StringBuffer, ExtractAndCopies) {
    StringBuffer inl("inline");
    unsigned len = 0;
    // The caller owns the result as a new[] array, hence the char[] deleter, and the buffer is
    // emptied.
    std::unique_ptr<char[]> a(inl.extractString(&len));
    EXPECT_STREQ(a.get(), "inline");
    EXPECT_EQ(len, 6u);
    EXPECT_EQ(inl.getSize(), 0u);

    StringBuffer heap;
    heap.appendCharN('h', 100);
    const char* block = heap.getString();
    unsigned cap = 0;
    // The block given out here is released with lvFreeBlock and not with delete[], so the results
    // of the two extract calls must not be mixed up. Its capacity is 100 + 1 + 202 = 303.
    std::unique_ptr<char, void (*)(void*)> b(heap.extractString2(len, cap), lvFreeBlock);
    EXPECT_EQ(b.get(), block);  // the heap block itself
    EXPECT_EQ(len, 100u);
    EXPECT_EQ(cap, 303u);
    EXPECT_EQ(heap.heapUsage(), 0u);

    // A heap text handed out as a C array is a copy the caller deletes.
    heap.appendCharN('g', 100);
    std::unique_ptr<char[]> c(heap.extractString(&len));
    EXPECT_EQ(std::string(c.get()), std::string(100, 'g'));
    EXPECT_EQ(len, 100u);
    EXPECT_EQ(heap.getSize(), 0u);
    EXPECT_EQ(heap.heapUsage(), 0u);

    StringBuffer nul;
    // createCopy takes all five bytes and adds a NUL, six in total. copyString copies only up to
    // the inner NUL, yet still reports length 5 and leaves zeros in the rest of the array.
    nul.appendN("ab\0cd", 5);
    std::unique_ptr<char[]> whole(nul.createCopy());
    EXPECT_EQ(std::string(whole.get(), 6), std::string("ab\0cd\0", 6));
    std::unique_ptr<char[]> cstr(nul.copyString(&len));
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(std::string(cstr.get(), 6), std::string("ab\0\0\0\0", 6));

    char buf[4];
    // One of the four bytes is kept for the NUL, so three characters are copied and 3 is returned.
    EXPECT_EQ(StringBuffer("abcdef").copyToBuffer(buf, sizeof buf), 3u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(StringBuffer("abc").copyToBuffer(nullptr, 4), 0u);
}

TEST(StringBuffer, TakesAndAppendsDataBuffers) {
    DataBuffer db;
    ASSERT_TRUE(db.append("payload bytes", 13));
    StringBuffer sb;
    // append copies, so the data buffer still has its bytes for takeFromDb. That call replaces the
    // text instead of adding to it, and it empties its source.
    ASSERT_TRUE(sb.append(db));
    EXPECT_EQ(text(sb), "payload bytes");
    ASSERT_TRUE(sb.takeFromDb(db));
    EXPECT_EQ(text(sb), "payload bytes");
    EXPECT_EQ(db.getSize(), 0u);

    DataBuffer empty;
    // Taking from an empty source succeeds and still drops the old text.
    ASSERT_TRUE(sb.takeFromDb(empty));
    EXPECT_EQ(sb.getSize(), 0u);

    // Borrowed bytes are copied, never adopted.
    char caller[] = "borrowed\0";
    DataBuffer lent;
    // The ninth byte is a NUL. It serves as the terminator and is not counted, so the text taken
    // is 8 bytes long.
    lent.borrowData(caller, 9);
    ASSERT_TRUE(sb.takeFromDb(lent));
    EXPECT_EQ(text(sb), "borrowed");
    EXPECT_NE(sb.getString(), caller);
}

TEST(StringBuffer, SecureTextIsWipedBeforeRelease) {
    // An inline text stays inside the object, so its bytes can be looked at
    // after clearing without touching freed memory.
    StringBuffer plain("secret"), secure;
    secure.setSecureBuf(true);
    secure.append("secret");
    const char* p = plain.getString();
    const char* s = secure.getString();
    plain.clear();
    secure.clear();
    EXPECT_EQ(std::string(p + 1, 5), "ecret");  // only the first byte is reset
    EXPECT_EQ(std::string(s, 6), std::string(6, '\0'));

    // The secure flag survived the clear above, and the copy constructor carries it over.
    StringBuffer copy(secure);
    EXPECT_TRUE(copy.isSecure());
    StringBuffer heap;
    // This text is on the heap, so only the length and the released block are checked; looking for
    // wiped bytes would mean reading freed memory.
    heap.appendCharN('s', 100);
    heap.secureClear();
    EXPECT_EQ(heap.getSize(), 0u);
    EXPECT_EQ(heap.heapUsage(), 0u);
}

// ---- comparing ------------------------------------------------------------

TEST(StringBuffer, Comparisons) {
    StringBuffer empty, abc("abc"), upper("ABC");
    EXPECT_TRUE(empty.equals(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(abc.equals(static_cast<const char*>(nullptr)));
    EXPECT_TRUE(abc.equals("abc"));
    EXPECT_TRUE(abc.equalsIgnoreCase(upper));
    EXPECT_FALSE(abc.equals(upper));
    EXPECT_TRUE(empty.equalsIgnoreCase(static_cast<const char*>(nullptr)));
    // For an empty text, a null pointer with length 0 is a match but a non-null empty string is
    // not, so the two cannot be swapped in a call to equalsIgnoreCase2.
    EXPECT_FALSE(empty.equalsIgnoreCase2("", 0));
    EXPECT_TRUE(empty.equalsIgnoreCase2(nullptr, 0));
    EXPECT_TRUE(abc.equalsIgnoreCase2("aBc", 3));
    EXPECT_FALSE(abc.equalsIgnoreCase2("aBc", 2));
    EXPECT_LT(abc.compare("abd"), 0);
    // Null sorts before a text that has characters.
    EXPECT_GT(abc.compare(nullptr), 0);
    EXPECT_EQ(abc.compareNoCase("ABC"), 0);

    // Two texts that differ only after an inner NUL are equal as C strings.
    StringBuffer n1, n2;
    n1.appendN("a\0b", 3);
    n2.appendN("a\0c", 3);
    EXPECT_TRUE(n1.equals(n2));
}

TEST(StringBuffer, PrefixesSuffixesAndPatterns) {
    StringBuffer sb("Content-Type: text/plain");
    struct {
        const char* s;
        bool begins, beginsNoCase, ends, endsNoCase;
    } cases[] = {
        {"", true, true, true, true},           {"Content", true, true, false, false},
        {"content", false, true, false, false}, {"PLAIN", false, false, false, true},
        {"plain", false, false, true, true},    {"Content-Type: text/plain!", false, false, false, false},
    };
    // An empty pattern matches at both ends. The row ending in an exclamation mark has 25
    // characters against the text's 24, a length at which a suffix check must not start before the
    // text.
    for (const auto& c : cases) {
        EXPECT_EQ(sb.beginsWith(c.s), c.begins) << c.s;
        EXPECT_EQ(sb.beginsWithIgnoreCase(c.s), c.beginsNoCase) << c.s;
        EXPECT_EQ(sb.endsWith(c.s), c.ends) << c.s;
        EXPECT_EQ(sb.endsWithIgnoreCase(c.s), c.endsNoCase) << c.s;
    }
    EXPECT_FALSE(sb.beginsWith(nullptr));
    EXPECT_FALSE(sb.endsWith(nullptr));
    EXPECT_TRUE(StringBuffer().beginsWith(""));
    EXPECT_TRUE(StringBuffer().endsWith(""));
    // Only the given number of pattern characters count, so XX is ignored. Null fails even with a
    // length of 0, unlike an empty pattern.
    EXPECT_TRUE(sb.beginsWithN("ContXX", 4));
    EXPECT_FALSE(sb.beginsWithN(nullptr, 0));
    EXPECT_TRUE(sb.beginsWithIgnoreCaseN("CONTENTxx", 7));
    // The second argument asks for case to count: the lower-case pattern matches this text only
    // when it is false.
    EXPECT_TRUE(sb.matches("content-*: *plain", false));
    EXPECT_FALSE(sb.matches("content-*", true));
    EXPECT_FALSE(sb.matches(nullptr, true));
}

// ---- searching ------------------------------------------------------------

TEST(StringBuffer, Searches) {
    StringBuffer sb("one two three two");
    EXPECT_EQ(sb.indexOf("two"), 4);
    EXPECT_EQ(sb.indexOf("four"), -1);
    EXPECT_EQ(sb.indexOf(nullptr), -1);
    EXPECT_EQ(sb.indexOfNoCase("THREE"), 8);
    EXPECT_TRUE(sb.containsSubstringNoCase("TWO T"));
    EXPECT_FALSE(sb.containsSubstring(nullptr));
    EXPECT_EQ(sb.findSubstr("three"), sb.getString() + 8);
    EXPECT_EQ(sb.findFirstChar('t'), sb.getString() + 4);
    EXPECT_EQ(sb.findLastChar('t'), sb.getString() + 14);
    EXPECT_EQ(sb.findLastChar('z'), nullptr);
    EXPECT_EQ(sb.countCharOccurances('e'), 3u);
    EXPECT_TRUE(sb.containsChar('h'));
    // The terminator is not part of the text, so looking for a NUL finds nothing here.
    EXPECT_FALSE(sb.containsChar('\0'));
    EXPECT_TRUE(sb.containsAnyOf("xyzh"));
    EXPECT_FALSE(sb.containsAnyOf("xyz"));
    EXPECT_FALSE(sb.containsAnyOf(""));
    EXPECT_TRUE(sb.containsCharInRange('r', 's'));
    EXPECT_FALSE(sb.containsCharInRange('a', 'd'));

    // Byte searches cover the whole length, past an inner NUL.
    StringBuffer bin;
    bin.appendN("ab\0\xC3z", 5);
    EXPECT_TRUE(bin.containsChar('z'));
    EXPECT_TRUE(bin.containsCharInRange('\xC0', '\xFF'));
    EXPECT_FALSE(bin.containsSubstring("z"));  // substring searches stop at the NUL
    EXPECT_EQ(bin.charAt(4), 'z');
    // Index 5 is the terminator: charAt gives 0 there and pCharAt still returns its address, while
    // one step further gives null.
    EXPECT_EQ(bin.charAt(5), 0);
    EXPECT_EQ(bin.pCharAt(5), bin.getString() + 5);
    EXPECT_EQ(bin.pCharAt(6), nullptr);
}

TEST(StringBuffer, SubstringSearchAgreesWithStrstr) {
    // A small alphabet gives many false candidates, so both the first-byte
    // scan and the fallback to the full search run.
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        std::string hay, needle;
        const int n = (int)(rng() % 300), m = 1 + (int)(rng() % 6);
        for (int i = 0; i < n; ++i) hay += "aab"[rng() % 3];
        for (int i = 0; i < m; ++i) needle += "aab"[rng() % 3];
        if (rng() % 4 == 0 && n > 10) hay[rng() % n] = '\0';  // an inner NUL ends the C string
        StringBuffer sb;
        sb.appendN(hay.data(), (unsigned)hay.size());
        // Pointers are compared, so both searches must find the same occurrence or both return
        // null. strstr has to run on the buffer's own text, as an address inside hay could never
        // be equal.
        ASSERT_EQ(sb.findSubstr(needle.c_str()), strstr(sb.getString(), needle.c_str())) << hay << " / " << needle;
    }
    const StringBuffer abc("abc");
    EXPECT_EQ(abc.findSubstr(""), abc.getString());
    EXPECT_EQ(abc.indexOf(""), 0);
}

TEST(StringBuffer, RandomEditsFollowAStdStringModel) {
    // Long random sequences cross the inline/heap boundary many times; the
    // sanitizers watch every move.
    std::mt19937 rng(17);
    for (int round = 0; round < 40; ++round) {
        StringBuffer sb;
        std::string model;
        // Odd rounds run the same kinds of edits with the secure flag set.
        if (round & 1) sb.setSecureBuf(true);
        for (int step = 0; step < 400; ++step) {
            // A piece of up to 119 characters can take the text past the inline limit in one call.
            // Each piece repeats one letter, so "ab" arises where a run of a meets a run of b.
            std::string piece(rng() % 120, (char)('a' + rng() % 3));
            const unsigned pos = model.empty() ? 0 : (unsigned)(rng() % (model.size() + 1));
            switch (rng() % 9) {
                case 0:
                    ASSERT_TRUE(sb.append(piece.c_str()));
                    model += piece;
                    break;
                case 1:
                    ASSERT_TRUE(sb.prepend(piece.c_str()));
                    model.insert(0, piece);
                    break;
                case 2:
                    ASSERT_TRUE(sb.insertCharAt('#', pos));
                    model.insert(std::min<size_t>(pos, model.size()), 1, '#');
                    break;
                case 3: {
                    const unsigned n = (unsigned)(rng() % 50);
                    sb.removeChunk(pos, n);
                    // removeChunk ignores a range that runs past the end instead of trimming it:
                    // with 10 bytes, position 8 and count 5, the text stays whole, and the model
                    // must do the same.
                    if (pos < model.size() && n <= model.size() - pos) model.erase(pos, n);
                    break;
                }
                case 4:
                    sb.chopAt(pos);
                    model.resize(std::min<size_t>(pos, model.size()));
                    break;
                case 5:
                    if (sb.replaceFirstOccurance("ab", "XYZW", false)) {
                        // A reported replacement means that the model must contain "ab" too; if it
                        // did not, find would return npos and replace would throw.
                        model.replace(model.find("ab"), 2, "XYZW");
                    }
                    break;
                case 6: sb.minimizeMemoryUsage(); break;
                case 7: {
                    StringBuffer other(piece.c_str());
                    ASSERT_TRUE(sb.insertAt(other, pos));
                    if (!piece.empty()) model.insert(std::min<size_t>(pos, model.size()), piece);
                    break;
                }
                case 8:
                    // Clearing only above 2000 bytes lets texts pass through several block sizes
                    // first.
                    if (model.size() > 2000) {
                        sb.weakClear();
                        model.clear();
                    }
                    break;
            }
            // Comparing after each step makes a failure name the edit that caused it and not a
            // later one.
            ASSERT_EQ(text(sb), model) << "round " << round << " step " << step;
            ASSERT_EQ(sb.getString()[sb.getSize()], '\0');
        }
    }
}

// ---- failure paths ----------------------------------------------------------

TEST(StringBuffer, GrowthFailureLeavesTheTextAsItWas) {
    StringBuffer sb("keep me");
    std::string big(500, 'b');
    // Built before the failing scope, because its 500 bytes need a heap block of their own.
    const StringBuffer bigSb(big.c_str());
    {
        lvtest::FailAllocScope fail(1);
        EXPECT_FALSE(sb.append(big.c_str()));
        // 7 + 200 bytes exceed the 81 that fit inline, so this call has to allocate, as do the
        // others with the long text.
        EXPECT_FALSE(sb.appendCharN('c', 200));
        EXPECT_FALSE(sb.prepend(big.c_str()));
        EXPECT_FALSE(sb.insertAt(bigSb, 2));
        EXPECT_EQ(StringBuffer::createNewSB(), nullptr);
        EXPECT_EQ(StringBuffer::createNewSB(big.c_str()), nullptr);
        EXPECT_TRUE(sb.append("!"));  // still room inline
        EXPECT_EQ(text(sb), "keep me!");
        EXPECT_FALSE(sb.setString(big.c_str()));
        EXPECT_EQ(text(sb), "");  // a failed setString leaves the text empty
    }

    StringBuffer heap;
    heap.appendCharN('h', 100);
    {
        lvtest::FailAllocScope fail(1);
        // The text needs 100 + 500 + 1 bytes and the block has 303, so this append cannot avoid
        // growing.
        EXPECT_FALSE(heap.appendN(big.data(), (unsigned)big.size()));
        unsigned len = 0, cap = 0;
        StringBuffer inl("x");
        // An inline text has no block to give away, so one must be allocated; when that fails the
        // result is null and the text stays in the buffer.
        EXPECT_EQ(inl.extractString2(len, cap), nullptr);
        EXPECT_EQ(text(inl), "x");
    }
    EXPECT_EQ(text(heap), std::string(100, 'h'));

    // Two-part appends keep the part appended before the failure.
    StringBuffer parts;
    {
        lvtest::FailAllocScope fail(1);
        // "first" fits inline and goes in, then the 500 bytes fail to. A false result from append2
        // therefore does not mean that the text is unchanged.
        EXPECT_FALSE(parts.append2("first", big.c_str()));
    }
    EXPECT_EQ(text(parts), "first");
}

TEST(StringBuffer, DeleteSbTakesNullAndLiveObjects) {
    StringBuffer* sb = StringBuffer::createNewSB("x");
    ASSERT_TRUE(sb);
    EXPECT_TRUE(sb->isValidObject());
    StringBuffer::deleteSb(sb);
    // Null is accepted, so a caller may pass on the result of a failed createNewSB without a
    // check.
    StringBuffer::deleteSb(nullptr);
}

}  // namespace

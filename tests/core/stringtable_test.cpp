/*
 * Exercises the string containers: a table that splits, searches, sorts and saves its entries, a
 * set that recognises strings by fingerprint, strings ordered by score, and a named holder of one
 * counted reference. Table contents are mostly read back through stringsOf, which follows the
 * current index order and so makes a sort visible. Within a test the steps build on each other,
 * since later counts and indexes depend on what was appended or removed before. The reference test
 * holds a reference of its own so that it can read the count after the holder is gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/NamedRcObject.h"
#include "core/RefCountedObject.h"
#include "core/ScoredStrings.h"
#include "core/StringBuffer.h"
#include "core/StringSeen.h"
#include "core/lvStringTable.h"
#include "core/LogBase.h"

namespace {

std::vector<std::string> stringsOf(_lvStringTable& t) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < t.numStrings(); ++i) {
        // A new buffer per entry keeps entries apart whether the call appends or replaces.
        StringBuffer sb;
        EXPECT_TRUE(t.getStringUtf8(i, sb));
        // Built from the stored size, because one test puts a NUL inside an entry.
        out.emplace_back(sb.getString(), sb.getSize());
    }
    return out;
}

using Strings = std::vector<std::string>;

TEST(StringTable, SplitToTable) {
    struct Case {
        const char* text;
        // With quotes set, a comma between double quotes belongs to the part; with escapes set, a
        // backslash shields the character after it. The quotes and backslashes themselves stay in
        // the parts. With both set, the escaped quote in the last case opens no quoted run, so the
        // comma after b still splits.
        bool quotes, escapes;
        Strings parts;
    };
    const Case cases[] = {
        {"a,b,,c", false, false, {"a", "b", "", "c"}},
        {"a,", false, false, {"a", ""}},
        {"", false, false, {""}},
        {"\"x,y\",z", true, false, {"\"x,y\"", "z"}},
        {"\"x,y\",z", false, false, {"\"x", "y\"", "z"}},
        {"a\\,b,c", false, true, {"a\\,b", "c"}},
        {"a\\\"b,c\"", true, true, {"a\\\"b", "c\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        _lvStringTable t;
        ASSERT_TRUE(t.splitToTable(c.text, ',', c.quotes, c.escapes));
        EXPECT_EQ(stringsOf(t), c.parts);
    }
    _lvStringTable t;
    // Null text succeeds and adds nothing, unlike empty text, which yields one empty part.
    EXPECT_TRUE(t.splitToTable(nullptr, ',', false, false));
    EXPECT_EQ(t.numStrings(), 0u);
}

TEST(StringTable, AppendsLinesAndLookups) {
    LogNull log;
    _lvStringTable t;
    // The blank line becomes an empty entry, both carriage returns before a newline are dropped,
    // and the final newline starts no further entry.
    ASSERT_TRUE(t.appendStFromUtf8("one\r\n\r\ntwo\r\r\nthree\n", log));
    EXPECT_EQ(stringsOf(t), (Strings{"one", "", "two", "three"}));
    ASSERT_TRUE(t.appendStFromUtf8("last", log));
    EXPECT_TRUE(t.appendStFromUtf8("", log));
    // Four lines plus "last" make five; the empty text added none.
    EXPECT_EQ(t.numStrings(), 5u);

    // An empty string is refused when the first argument is false and stored when it is true; null
    // is refused even with true.
    EXPECT_FALSE(t.appendStrToTable(false, ""));
    EXPECT_FALSE(t.appendStrToTable(true, nullptr));
    ASSERT_TRUE(t.appendStrToTable(true, ""));
    StringBuffer withNul;
    ASSERT_TRUE(withNul.appendN("a\0b", 3));
    ASSERT_TRUE(t.appendToTable(false, withNul));  // the whole size, NUL included
    EXPECT_EQ(stringsOf(t).back(), std::string("a\0b", 3));

    StringBuffer out("x");
    // The index equal to the count is already out of range, and a failed read must leave the
    // output buffer as it was.
    EXPECT_FALSE(t.getStringUtf8(t.numStrings(), out));
    EXPECT_STREQ(out.getString(), "x");

    t.clearStringTable();
    EXPECT_EQ(t.numStrings(), 0u);
    ASSERT_TRUE(t.appendStrToTable(false, "again"));
    EXPECT_EQ(stringsOf(t), (Strings{"again"}));
}

TEST(StringTable, FindSubstring) {
    LogNull log;
    _lvStringTable t;
    for (const char* s : {"xyz", "abcd", "ab", "ABCDEF"}) ASSERT_TRUE(t.appendStrToTable(true, s));
    // The answer is the index of the first entry, from the given start, that contains the text.
    // With case ignored "abcd" at 1 matches; a start of 2 passes over "ab", which is too short,
    // and reaches 3.
    EXPECT_EQ(t.findSubstring2(0, "ABC", false, log), 1);
    EXPECT_EQ(t.findSubstring2(2, "ABC", false, log), 3);
    EXPECT_EQ(t.findSubstring2(0, "ABC", true, log), 3);
    EXPECT_EQ(t.findSubstring2(0, "bcd", true, log), 1);
    // A match that would need bytes of the next string does not count.
    EXPECT_EQ(t.findSubstring2(0, "zab", false, log), -1);
    // The end of "abcd" and the start of "ab" would spell "dab", so the case-sensitive search has
    // to respect entry boundaries as well.
    EXPECT_EQ(t.findSubstring2(0, "dab", true, log), -1);
    EXPECT_EQ(t.findSubstring2(0, "longer than every string", false, log), -1);
    EXPECT_EQ(t.findSubstring2(0, nullptr, false, log), -1);
    // The case-insensitive search restores the byte it borrows.
    EXPECT_EQ(stringsOf(t), (Strings{"xyz", "abcd", "ab", "ABCDEF"}));
}

TEST(StringTable, SortPermutesWithoutTouchingText) {
    _lvStringTable t;
    for (const char* s : {"cherry", "apple", "Banana"}) ASSERT_TRUE(t.appendStrToTable(true, s));
    t.sortStringTable(true, false);
    EXPECT_EQ(stringsOf(t), (Strings{"apple", "Banana", "cherry"}));
    // With case counted, bytes decide: 'B' is 66 and 'a' is 97, so "Banana" moves ahead of
    // "apple".
    t.sortStringTable(true, true);
    EXPECT_EQ(stringsOf(t), (Strings{"Banana", "apple", "cherry"}));
    t.sortStringTable(false, true);
    EXPECT_EQ(stringsOf(t), (Strings{"cherry", "apple", "Banana"}));
    t.sortStringTable(false, false);
    EXPECT_EQ(stringsOf(t), (Strings{"cherry", "Banana", "apple"}));
    int bad = -1, good = 0;
    // Called directly with 10 as its first argument, the comparison reports equality although the
    // two values differ.
    EXPECT_EQ(t.qsortCompare(10, &bad, &good), 0);
}

TEST(StringTable, SaveRanges) {
    LogNull log;
    _lvStringTable t;
    for (const char* s : {"a", "b", "c"}) ASSERT_TRUE(t.appendStrToTable(true, s));
    StringBuffer sb;
    ASSERT_TRUE(t.saveStToSbUtf8(sb, true, log));
    EXPECT_STREQ(sb.getString(), "a\r\nb\r\nc\r\n");
    sb.clear();
    // The numbers are a start index and a count, and a count of 0 means through to the end, so
    // start 1 writes b and c.
    ASSERT_TRUE(t.saveStToSbUtf8_2(sb, 1, 0, false, log));
    EXPECT_STREQ(sb.getString(), "b\nc\n");
    sb.clear();
    ASSERT_TRUE(t.saveStToSbUtf8_2(sb, 0, 2, false, log));
    EXPECT_STREQ(sb.getString(), "a\nb\n");
    sb.clear();
    // A count past the end is cut to what is there.
    ASSERT_TRUE(t.saveStToSbUtf8_2(sb, 2, 99, false, log));
    EXPECT_STREQ(sb.getString(), "c\n");
    // A start equal to the entry count succeeds and writes nothing; the buffer was not cleared, so
    // it still holds the previous "c\n".
    EXPECT_TRUE(t.saveStToSbUtf8_2(sb, 3, 1, false, log));
    EXPECT_STREQ(sb.getString(), "c\n");
}

TEST(StringTable, SharedBetweenThreads) {
    _lvStringTable t;
    std::vector<std::thread> threads;
    // The lambda copies k, since the loop variable changes while the threads run, but shares t by
    // reference.
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&t, k] {
            for (int i = 0; i < 2000; ++i)
                t.appendStrToTable(true, (std::to_string(k) + ":" + std::to_string(i)).c_str());
        });
    for (auto& th : threads) th.join();
    // Four threads of 2000 appends give 8000 entries, so a lost append shows here.
    ASSERT_EQ(t.numStrings(), 8000u);
    Strings all = stringsOf(t);
    std::sort(all.begin(), all.end());
    // The "k:i" texts are all distinct. std::unique only sees neighbours, hence the sort before
    // it; any duplicate would make it return an earlier position than the end.
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());
}

// ---- StringSeen ----

TEST(StringSeen, FingerprintFollowsTheDefinition) {
    // djb2 with signed bytes: "a" is 5381 * 33 + 97; 0xC3 counts as -61.
    EXPECT_EQ(StringSeen::fingerprint("a", 1), (uint64_t(177670) << 32) | 177670u);
    // 177573 - 61 is 177512; taking the byte as unsigned 195 would give 177768 instead.
    const uint32_t h = 5381u * 33u - 61u;
    EXPECT_EQ(StringSeen::fingerprint("\xC3", 1) & 0xFFFFFFFFu, h);
    // The high half reads at most the first 256 bytes, backwards.
    std::string a(300, 'q'), b(300, 'q');
    // Index 299 lies beyond the first 256 bytes, so the high halves agree while the low half,
    // which covers all 300, differs.
    b[299] = 'r';
    EXPECT_EQ(StringSeen::fingerprint(a.data(), 300) >> 32, StringSeen::fingerprint(b.data(), 300) >> 32);
    EXPECT_NE(StringSeen::fingerprint(a.data(), 300), StringSeen::fingerprint(b.data(), 300));
    // Reading "ab" backwards is reading "ba" forwards, so one string's high half equals the
    // other's low half.
    EXPECT_EQ(StringSeen::fingerprint("ab", 2) >> 32, StringSeen::fingerprint("ba", 2) & 0xFFFFFFFFu);
}

TEST(StringSeen, AddRemoveAcrossInlineAndArrayBuckets) {
    // One bucket forces every string through the inline, two-entry and
    // longer array forms.
    StringSeen* set = StringSeen::createNewObject(1);
    ASSERT_NE(set, nullptr);
    const char* words[] = {"alpha", "beta", "gamma", "delta"};
    for (const char* w : words) {
        // The return value says whether the string was new, so the repeated add must answer false.
        EXPECT_TRUE(set->addSeenStr(w));
        EXPECT_FALSE(set->addSeenStr(w));
    }
    for (const char* w : words) EXPECT_TRUE(set->alreadySeenStr(w));
    EXPECT_FALSE(set->alreadySeenStr("epsilon"));
    // Three removals take the bucket from four entries to one, back through the shorter forms, and
    // the entry left over must still be found.
    for (const char* w : {"beta", "alpha", "delta"}) {
        set->removeSeen(StringBuffer(w));
        EXPECT_FALSE(set->alreadySeenStr(w));
    }
    EXPECT_TRUE(set->alreadySeenStr("gamma"));
    // This empties the bucket; the add that follows checks that an emptied bucket can be filled
    // again.
    set->removeSeen(StringBuffer("gamma"));
    EXPECT_FALSE(set->alreadySeen(StringBuffer("gamma")));
    EXPECT_TRUE(set->addSeen(StringBuffer("gamma")));
    delete set;

    EXPECT_EQ(StringSeen::createNewObject(0), nullptr);
    // A default-constructed set has no buckets and stores nothing, so false from addSeenStr does
    // not prove that the string is in the set.
    StringSeen bare;
    EXPECT_FALSE(bare.addSeenStr("x"));
    EXPECT_FALSE(bare.alreadySeenStr("x"));
}

TEST(StringSeen, ManyStrings) {
    StringSeen* set = StringSeen::createNewObject(521);
    ASSERT_NE(set, nullptr);
    for (int i = 0; i < 5000; ++i) EXPECT_TRUE(set->addSeenStr(std::to_string(i).c_str()));
    for (int i = 0; i < 5000; ++i) EXPECT_FALSE(set->addSeenStr(std::to_string(i).c_str()));
    // With about ten strings per bucket, removing the even numbers must leave the odd ones that
    // share their buckets.
    for (int i = 0; i < 5000; i += 2) set->removeSeen(StringBuffer(std::to_string(i).c_str()));
    for (int i = 0; i < 5000; ++i) EXPECT_EQ(set->alreadySeenStr(std::to_string(i).c_str()), i % 2 == 1) << i;
    delete set;
}

// ---- ScoredStrings and NamedRcObject ----

TEST(ScoredStrings, SortByScore) {
    ScoredStrings ss;
    // Scores go in as 20, 10, 30, so the starting order "bac" matches neither expected result.
    ss.SetScore(20, "b");
    ss.SetScore(10, "a");
    ss.SetScore(30, "c");
    auto order = [&ss] {
        std::string s;
        // Reads the entries by position; the cast relies on m_entries holding IntStr objects.
        for (int i = 0; i < ss.m_entries.getSize(); ++i)
            s += static_cast<IntStr*>(ss.m_entries.elementAt(i))->m_str.getString();
        return s;
    };
    ss.sortScoredStrings(true);
    EXPECT_EQ(order(), "abc");
    ss.sortScoredStrings(false);
    EXPECT_EQ(order(), "cba");
}

class Counted : public RefCountedObject {};

TEST(NamedRcObject, HoldsOneReference) {
    Counted* obj = new Counted();
    obj->incRefCount();  // the test's own reference
    {
        NamedRcObject named("key", obj);
        // A new object starts at zero, so the test's reference and the holder's make two.
        EXPECT_EQ(obj->getRefCount(), 2);
        EXPECT_STREQ(named.getName_careful(), "key");
        // Replacing the object with itself takes one reference and releases one, so the count
        // stays at 2.
        named.replaceObject(obj);
        EXPECT_EQ(obj->getRefCount(), 2);
        // Extraction hands the holder's reference to the caller without changing the count, which
        // leaves the caller to release it.
        RefCountedObject* taken = named.extractObject();
        EXPECT_EQ(taken, obj);
        EXPECT_EQ(named.getObject_noIncRc(), nullptr);
        named.replaceObject(obj);  // the extracted reference goes back through a new one
        taken->decRefCount();
        EXPECT_EQ(obj->getRefCount(), 2);
    }
    EXPECT_EQ(obj->getRefCount(), 1);

    ExtPtrArray entries;
    // The array owns the holders, so removeAllObjects destroys them and the one named "a" gives
    // back its reference to obj.
    entries.setOwnsObjects(true);
    ASSERT_TRUE(entries.appendObject(NamedRcObject::createNewObject("a", obj)));
    ASSERT_TRUE(entries.appendObject(NamedRcObject::createNewObject("B", nullptr)));
    EXPECT_EQ(NamedRcObject::findNamedRcObject(entries, "B"), entries.elementAt(1));
    // Names are compared with case, so "b" does not find "B", which was found above even though it
    // holds no object.
    EXPECT_EQ(NamedRcObject::findNamedRcObject(entries, "b"), nullptr);
    NamedRcObject unnamed;
    EXPECT_STREQ(unnamed.getName_careful(), "");
    EXPECT_EQ(unnamed.getNameSb_careful(), nullptr);
    entries.removeAllObjects();
    EXPECT_EQ(obj->getRefCount(), 1);
    obj->decRefCount();
}

}  // namespace

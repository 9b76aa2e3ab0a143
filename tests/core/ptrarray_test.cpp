#include "core/ExtPtrArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "FailAlloc.h"
#include "core/ExtPtrArrayRc.h"
#include "core/ExtPtrArrayXs.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"

namespace {

// An object that counts its destructions.
struct Tracked : NonRefCountedObj {
    Tracked(int id, int& deaths) : id(id), deaths(deaths) {}
    ~Tracked() override { ++deaths; }
    int id;
    int& deaths;
};

// A live object whose validity word can be overwritten, as a stray write
// would do it: the word is found in the object's bytes and flipped, and put
// back before destruction.
class DamagedObject {
public:
    explicit DamagedObject(bool damaged = true) : m_at(find()) {
        if (damaged) damage();
    }
    ~DamagedObject() {
        if (m_damaged) flip();
    }
    void damage() {
        m_damaged = true;
        flip();
    }
    NonRefCountedObj* get() { return &m_obj; }

private:
    unsigned char* find() {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&m_obj);
        for (size_t i = 0; i + 4 <= sizeof(m_obj); ++i) {
            uint32_t word;
            memcpy(&word, bytes + i, 4);
            if (word == LumvekObject::kValidWord) return bytes + i;
        }
        return nullptr;
    }
    void flip() {
        if (m_at) m_at[0] ^= 0xFF;
    }

    NonRefCountedObj m_obj;
    unsigned char* m_at;
    bool m_damaged = false;
};

std::vector<int> ids(const ExtPtrArray& a) {
    std::vector<int> out;
    for (int i = 0; i < a.getSize(); ++i) {
        LumvekObject* obj = a.elementAt(i);
        out.push_back(obj ? static_cast<Tracked*>(obj)->id : -1);
    }
    return out;
}

// ---- Growth ----

TEST(ExtPtrArrayGrowth, CapacityAndStepFollowTheRule) {
    const struct {
        int appended;
        int capacity;
        int growBy;
    } cases[] = {
        {0, 0, 5},
        {1, 5, 5},
        {5, 5, 5},
        {6, 10, 10},
        {11, 20, 20},
        {21, 40, 40},
        {163840, 163840, 100000},
        {163841, 263840, 100000},
        {263841, 363840, 100000},
    };
    for (const auto& c : cases) {
        ExtPtrArray a;
        for (int i = 0; i < c.appended; ++i) ASSERT_TRUE(a.appendObject(nullptr));
        EXPECT_EQ(a.getSize(), c.appended);
        EXPECT_EQ(a.getCapacity(), c.capacity) << c.appended;
        EXPECT_EQ(a.getGrowBy(), c.growBy) << c.appended;
    }
}

TEST(ExtPtrArrayGrowth, ConstructorCapacityAndStep) {
    ExtPtrArray a(3, 7);
    EXPECT_EQ(a.getCapacity(), 3);
    for (int i = 0; i < 4; ++i) a.appendObject(nullptr);
    EXPECT_EQ(a.getCapacity(), 10);
    EXPECT_EQ(a.getGrowBy(), 10);

    ExtPtrArray defaults(0, -1);
    EXPECT_EQ(defaults.getCapacity(), 5);
    EXPECT_EQ(defaults.getGrowBy(), 5);

    // A step above 99,999 is never changed.
    ExtPtrArray fixed(1, 200000);
    for (int i = 0; i < 3; ++i) fixed.appendObject(nullptr);
    EXPECT_EQ(fixed.getCapacity(), 200001);
    EXPECT_EQ(fixed.getGrowBy(), 200000);
}

TEST(ExtPtrArrayGrowth, FailedGrowthLeavesArrayUnchanged) {
    int deaths = 0;
    ExtPtrArray a;
    a.setOwnsObjects(true);
    for (int i = 0; i < 5; ++i) a.appendObject(new Tracked(i, deaths));
    Tracked extra(9, deaths);
    {
        lvtest::FailAllocScope failAll(1);
        EXPECT_FALSE(a.appendObject(&extra));
        EXPECT_FALSE(a.insertAt(0, &extra));
        EXPECT_FALSE(a.setAt(7, &extra));
    }
    EXPECT_EQ(a.getSize(), 5);
    EXPECT_EQ(a.getCapacity(), 5);
    EXPECT_EQ(ids(a), (std::vector<int>{0, 1, 2, 3, 4}));
}

// ---- Editing ----

TEST(ExtPtrArrayEdit, InsertSetAndMove) {
    int deaths = 0;
    Tracked a(1, deaths), b(2, deaths), c(3, deaths), d(4, deaths);
    ExtPtrArray arr;
    arr.appendObject(&a);
    arr.appendObject(&b);
    ASSERT_TRUE(arr.insertAt(-3, &c));
    ASSERT_TRUE(arr.insertAt(99, &d));
    EXPECT_EQ(ids(arr), (std::vector<int>{3, 1, 2, 4}));

    ExtPtrArray padded;
    ASSERT_TRUE(padded.setAt(4, &a));
    EXPECT_EQ(ids(padded), (std::vector<int>{-1, -1, -1, -1, 1}));
    EXPECT_FALSE(padded.setAt(-1, &b));
    ASSERT_TRUE(padded.setAt(1, &b));  // the previous occupant is only replaced
    padded.zeroAt(4);
    padded.trimNulls();
    EXPECT_EQ(ids(padded), (std::vector<int>{-1, 2}));

    const struct {
        int from;
        int to;
        bool ok;
        std::vector<int> order;
    } moves[] = {
        {0, -1, true, {2, 3, 1}}, {2, 0, true, {3, 1, 2}},  {0, 1, true, {2, 1, 3}},   {1, 1, true, {1, 2, 3}},
        {3, 0, false, {1, 2, 3}}, {0, 3, false, {1, 2, 3}}, {-1, 0, false, {1, 2, 3}},
    };
    for (const auto& m : moves) {
        ExtPtrArray abc;
        abc.appendObject(&a);
        abc.appendObject(&b);
        abc.appendObject(&c);
        EXPECT_EQ(abc.movePtr(m.from, m.to), m.ok) << m.from << "->" << m.to;
        EXPECT_EQ(ids(abc), m.order) << m.from << "->" << m.to;
    }
    ExtPtrArray empty;
    EXPECT_FALSE(empty.movePtr(0, 0));
    EXPECT_EQ(deaths, 0);
}

TEST(ExtPtrArrayEdit, RemoveDiscardAndSwap) {
    int deaths = 0;
    std::vector<std::unique_ptr<Tracked>> objs;
    ExtPtrArray arr;
    for (int i = 0; i < 6; ++i) {
        objs.push_back(std::make_unique<Tracked>(i, deaths));
        arr.appendObject(objs.back().get());
    }
    EXPECT_EQ(static_cast<Tracked*>(arr.removeAt(1))->id, 1);
    EXPECT_EQ(arr.removeAt(5), nullptr);
    EXPECT_EQ(static_cast<Tracked*>(arr.pop())->id, 5);
    EXPECT_EQ(static_cast<Tracked*>(arr.lastElement())->id, 4);
    EXPECT_FALSE(arr.swap(0, 4));
    EXPECT_TRUE(arr.swap(0, 3));
    EXPECT_TRUE(arr.swap(2, 2));
    EXPECT_EQ(ids(arr), (std::vector<int>{4, 2, 3, 0}));

    const struct {
        int n;
        std::vector<int> left;
    } discards[] = {{0, {4, 2, 3, 0}}, {-2, {4, 2, 3, 0}}, {1, {2, 3, 0}}, {3, {0}}, {7, {}}};
    for (const auto& d : discards) {
        ExtPtrArray copy;
        for (int i = 0; i < arr.getSize(); ++i) copy.appendObject(arr.elementAt(i));
        copy.discardFirstN(d.n);
        EXPECT_EQ(ids(copy), d.left) << d.n;
    }

    LumvekObject* out[4];
    arr.copyTo(out);
    EXPECT_EQ(out[1], objs[2].get());
    int capacity = arr.getCapacity();
    arr.removeAll();
    EXPECT_EQ(arr.getSize(), 0);
    EXPECT_EQ(arr.getCapacity(), capacity);
    EXPECT_EQ(arr.pop(), nullptr);
    EXPECT_EQ(arr.lastElement(), nullptr);
    EXPECT_EQ(deaths, 0);
}

TEST(ExtPtrArrayEdit, DamagedObjectsAreRefusedAndHidden) {
    ExtPtrArray arr;
    {
        DamagedObject damaged;
        ASSERT_FALSE(damaged.get()->isValidLumvekObject());
        EXPECT_FALSE(arr.appendObject(damaged.get()));
        EXPECT_FALSE(arr.insertAt(0, damaged.get()));
        EXPECT_FALSE(arr.setAt(0, damaged.get()));
        EXPECT_EQ(arr.getSize(), 0);
    }

    // An object damaged while held is hidden, and its slot still goes.
    DamagedObject later(false);
    ASSERT_TRUE(arr.appendObject(nullptr));
    ASSERT_TRUE(arr.insertAt(0, later.get()));
    later.damage();
    EXPECT_EQ(arr.elementAt(0), nullptr);
    EXPECT_EQ(arr.removeAt(0), nullptr);
    EXPECT_EQ(arr.getSize(), 1);
    EXPECT_EQ(arr.elementAt(7), nullptr);
    EXPECT_EQ(arr.elementAt(-1), nullptr);
}

TEST(ExtPtrArrayEdit, SortWithASorter) {
    struct ById : LumvekQSorter {
        int qsortCompare(int kind, const void* a, const void* b) override {
            int x = (*static_cast<Tracked* const*>(a))->id;
            int y = (*static_cast<Tracked* const*>(b))->id;
            return kind == 1 ? x - y : y - x;
        }
    } sorter;
    int deaths = 0;
    ExtPtrArray arr;
    arr.setOwnsObjects(true);
    std::vector<int> expected;
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        int id = static_cast<int>(rng() % 1000);
        expected.push_back(id);
        arr.appendObject(new Tracked(id, deaths));
    }
    arr.sortExtArray(1, sorter);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids(arr), expected);
    arr.sortExtArray(2, sorter);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(ids(arr), expected);
}

// ---- Ownership ----

TEST(ExtPtrArrayOwnership, FlagsDecideWhatIsDeleted) {
    const struct {
        bool owns;
        bool keep;
        int deathsAtEnd;
    } cases[] = {{false, false, 0}, {true, false, 3}, {true, true, 0}, {false, true, 0}};
    for (const auto& c : cases) {
        int deaths = 0;
        std::vector<Tracked*> objs;
        {
            ExtPtrArray arr;
            arr.setOwnsObjects(c.owns);
            arr.setKeepObjects(c.keep);
            for (int i = 0; i < 3; ++i) {
                objs.push_back(new Tracked(i, deaths));
                arr.appendObject(objs.back());
            }
            arr.appendObject(nullptr);
        }
        EXPECT_EQ(deaths, c.deathsAtEnd) << c.owns << c.keep;
        if (c.deathsAtEnd == 0) {
            for (Tracked* t : objs) delete t;
        }
    }

    // removeAllObjects deletes whatever owns says, unless keep is set.
    int deaths = 0;
    ExtPtrArray arr;
    arr.appendObject(new Tracked(1, deaths));
    arr.appendObject(nullptr);
    arr.removeAllObjects();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(arr.getSize(), 0);

    Tracked kept(2, deaths);
    arr.setKeepObjects(true);
    arr.appendObject(&kept);
    arr.removeAllObjects();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(arr.getSize(), 0);
}

TEST(ExtPtrArrayOwnership, TransferPtrsSkipsEmptySlots) {
    int deaths = 0;
    ExtPtrArray src;
    src.setOwnsObjects(true);
    src.setKeepObjects(true);
    Tracked a(1, deaths), b(2, deaths);
    src.appendObject(&a);
    src.appendObject(nullptr);
    src.appendObject(&b);
    ExtPtrArray dest;
    Tracked c(3, deaths);
    dest.appendObject(&c);
    ASSERT_TRUE(dest.transferPtrs(src));
    EXPECT_EQ(ids(dest), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(src.getSize(), 0);
    EXPECT_TRUE(dest.getKeepObjects());
    EXPECT_TRUE(dest.transferPtrs(dest));
    EXPECT_EQ(dest.getSize(), 3);
}

TEST(ExtPtrArrayOwnership, FailedTransferLeavesEachObjectInOneArray) {
    int deaths = 0;
    {
        ExtPtrArray dest;
        dest.setOwnsObjects(true);
        for (int i = 0; i < 4; ++i) dest.appendObject(new Tracked(i, deaths));  // 4 of 5 slots
        ExtPtrArray src;
        src.setOwnsObjects(true);
        for (int i = 10; i < 13; ++i) src.appendObject(new Tracked(i, deaths));
        {
            // The first object fits the free slot; the second needs new slots.
            lvtest::FailAllocScope failGrowth(10 * sizeof(LumvekObject*));
            EXPECT_FALSE(dest.transferPtrs(src));
            EXPECT_EQ(failGrowth.refused(), 1u);
        }
        EXPECT_EQ(ids(dest), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(ids(src), (std::vector<int>{10, 11, 12}));
    }
    EXPECT_EQ(deaths, 7);  // each once: a double delete would also trip the sanitizer
}

// ---- ExtPtrArraySb and ExtPtrArrayXs ----

TEST(ExtPtrArraySbTest, StringsAndLookups) {
    ExtPtrArraySb arr;
    arr.setOwnsObjects(true);
    for (const char* s : {"Banana", "apple", "cherry pie"}) ASSERT_TRUE(arr.appendString(s));
    ASSERT_TRUE(arr.appendSb(nullptr));
    EXPECT_STREQ(arr.strAt(1), "apple");
    EXPECT_EQ(arr.strAt(3), nullptr);
    EXPECT_EQ(arr.sbAt(9), nullptr);

    StringBuffer out("stale");
    EXPECT_TRUE(arr.getStringSb(0, out));
    EXPECT_STREQ(out.getString(), "Banana");
    EXPECT_FALSE(arr.getStringSb(3, out));
    EXPECT_EQ(out.getSize(), 0u);

    const struct {
        const char* text;
        bool exact;
        bool noCase;
        bool sub;
        bool subNoCase;
    } lookups[] = {
        {"apple", true, true, true, true},     {"APPLE", false, true, false, true},
        {"banana", false, true, false, true},  {"pie", false, false, true, true},
        {"PIE", false, false, false, true},    {"grape", false, false, false, false},
        {nullptr, false, false, false, false},
    };
    for (const auto& l : lookups) {
        const char* name = l.text ? l.text : "(null)";
        EXPECT_EQ(arr.containsString(l.text), l.exact) << name;
        EXPECT_EQ(arr.containsString(l.text, true), l.noCase) << name;
        EXPECT_EQ(arr.containsSubString(l.text, false), l.sub) << name;
        EXPECT_EQ(arr.containsSubString(l.text, true), l.subNoCase) << name;
    }

    unsigned usage = arr.memoryUsage();
    EXPECT_GE(usage, 5 * sizeof(void*) + 3 * sizeof(StringBuffer));
}

TEST(ExtPtrArraySbTest, SortAndRemove) {
    ExtPtrArraySb arr;
    for (const char* s : {"b", "a", "c", "ab"}) arr.appendString(s);
    arr.sortSb(true);
    std::vector<std::string> got;
    for (int i = 0; i < arr.getSize(); ++i) got.push_back(arr.strAt(i));
    EXPECT_EQ(got, (std::vector<std::string>{"a", "ab", "b", "c"}));
    arr.sortSb(false);
    got.clear();
    for (int i = 0; i < arr.getSize(); ++i) got.push_back(arr.strAt(i));
    EXPECT_EQ(got, (std::vector<std::string>{"c", "b", "ab", "a"}));
    // Not owned, yet removeAllSbs deletes them (the sanitizer checks none leak).
    arr.removeAllSbs();
    EXPECT_EQ(arr.getSize(), 0);
}

TEST(ExtPtrArrayXsTest, IsAnObjectArray) {
    std::unique_ptr<ExtPtrArrayXs> arr(ExtPtrArrayXs::createNewObject());
    ASSERT_NE(arr, nullptr);
    int deaths = 0;
    arr->setOwnsObjects(true);
    arr->appendObject(new Tracked(1, deaths));
    arr.reset();
    EXPECT_EQ(deaths, 1);
}

// ---- ExtPtrArrayRc ----

struct Probe : RefCountedObject {
    explicit Probe(std::atomic<int>& deaths) : deaths(deaths) {}
    ~Probe() override { ++deaths; }
    std::atomic<int>& deaths;
};

Probe* newProbe(std::atomic<int>& deaths) {
    Probe* p = new Probe(deaths);
    p->incRefCount();
    return p;
}

TEST(ExtPtrArrayRcTest, EntriesHoldOneReferenceEach) {
    std::atomic<int> deaths{0};
    {
        ExtPtrArrayRc arr;
        EXPECT_FALSE(arr.appendRefCounted(nullptr));
        Probe* a = newProbe(deaths);
        Probe* b = newProbe(deaths);
        ASSERT_TRUE(arr.appendRefCounted(a));
        ASSERT_TRUE(arr.appendRefCounted(b));
        EXPECT_EQ(a->getRefCount(), 1);  // adopted, not added
        EXPECT_EQ(arr.elementAt(1), b);
        EXPECT_EQ(arr.elementAt(2), nullptr);

        RefCountedObject* removed = arr.removeRefCountedAt(0);
        EXPECT_EQ(removed, a);
        EXPECT_EQ(a->getRefCount(), 1);
        EXPECT_EQ(arr.getSize(), 1);
        EXPECT_EQ(removed->decRefCount(), 0);
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(arr.removeRefCountedAt(5), nullptr);

        Probe* c = newProbe(deaths);
        RefCountedObject* previous = arr.replaceRefCountedAt(0, c);
        EXPECT_EQ(previous, b);
        previous->decRefCount();
        EXPECT_EQ(deaths, 2);
        EXPECT_EQ(arr.elementAt(0), c);

        Probe* d = newProbe(deaths);
        EXPECT_EQ(arr.replaceRefCountedAt(3, d), nullptr);  // padded
        EXPECT_EQ(arr.getSize(), 4);
        EXPECT_EQ(arr.elementAt(3), d);
        EXPECT_EQ(arr.elementAt(2), nullptr);
        arr.trimNulls();
        EXPECT_EQ(arr.getSize(), 4);
    }
    EXPECT_EQ(deaths, 4);  // the destructor released the two still held
}

TEST(ExtPtrArrayRcTest, ReleasesRunOutsideTheLock) {
    ExtPtrArrayRc arr;
    arr.makeThreadSafe();
    std::vector<std::future<int>> uses;
    std::vector<bool> finished;

    // A probe whose destructor has another thread use the array and waits for
    // it: were the lock still held, that use could not finish in time.
    struct Reaching : RefCountedObject {
        Reaching(ExtPtrArrayRc& arr, std::vector<std::future<int>>& uses, std::vector<bool>& finished)
            : arr(arr), uses(uses), finished(finished) {}
        ~Reaching() override {
            std::future<int> use = std::async(std::launch::async, [a = &arr] { return a->getSize(); });
            finished.push_back(use.wait_for(std::chrono::seconds(2)) == std::future_status::ready);
            uses.push_back(std::move(use));  // joined below, not here
        }
        ExtPtrArrayRc& arr;
        std::vector<std::future<int>>& uses;
        std::vector<bool>& finished;
    };
    for (int i = 0; i < 2; ++i) {
        Reaching* r = new Reaching(arr, uses, finished);
        r->incRefCount();
        arr.appendRefCounted(r);
    }
    arr.removeAllObjects();
    EXPECT_EQ(finished, (std::vector<bool>{true, true}));
    for (auto& use : uses) EXPECT_EQ(use.get(), 0);
}

TEST(ExtPtrArrayRcTest, ConcurrentTransfersKeepEveryEntryOnce) {
    std::atomic<int> deaths{0};
    constexpr int kAppends = 3000;
    {
        ExtPtrArrayRc a;
        ExtPtrArrayRc b;
        a.makeThreadSafe();
        b.makeThreadSafe();
        std::atomic<bool> done{false};
        std::thread forth([&] {
            while (!done) a.transferTo(b);
        });
        std::thread back([&] {
            while (!done) b.transferTo(a);
        });
        std::thread producer([&] {
            for (int i = 0; i < kAppends; ++i) {
                Probe* p = newProbe(deaths);
                if (!(i % 2 ? a : b).appendRefCounted(p)) p->decRefCount();
            }
        });
        producer.join();
        done = true;
        forth.join();
        back.join();
        EXPECT_EQ(a.getSize() + b.getSize(), kAppends);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, kAppends);
}

}  // namespace

#include "core/RefCountedObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "CorruptWord.h"

namespace {

using namespace std::chrono_literals;

struct Shared : RefCountedObject {
    explicit Shared(bool& deleted) : m_deleted(deleted) {}
    ~Shared() override { m_deleted = true; }
    bool& m_deleted;
};

Shared* makeWithCount(int count, bool& deleted) {
    Shared* p = new Shared(deleted);
    for (int i = 0; i < count; ++i) p->incRefCount();
    return p;
}

TEST(RefCountedObject, ReleaseTable) {
    struct Case {
        int initial;
        unsigned release;
        int result;
        bool deleted;
    } cases[] = {
        {1, 1, 0, true},          {3, 2, 1, false},
        {1, 2, 0, true},          {0, 1, 0, false},
        {5, 0, 5, false},         {10001, 10001, 10001, false},  // an absurd release is refused
        {10001, 10000, 1, false}, {10000, 10000, 0, true},
    };
    for (const Case& c : cases) {
        bool deleted = false;
        Shared* p = makeWithCount(c.initial, deleted);
        EXPECT_EQ(p->decRefCountBase(c.release), c.result) << c.initial << " - " << c.release;
        EXPECT_EQ(deleted, c.deleted) << c.initial << " - " << c.release;
        if (!deleted) {
            EXPECT_EQ(p->getRefCount(), c.result > 0 ? c.result : c.initial);
            while (p->getRefCount() > 1) p->decRefCount();
            if (p->getRefCount() == 1)
                p->decRefCount();
            else
                delete p;  // count 0: deleting directly is clean
            EXPECT_TRUE(deleted);
        }
    }
    bool deleted = false;
    Shared* p = makeWithCount(3, deleted);
    EXPECT_EQ(p->decRefCount2(), 1);
    EXPECT_EQ(p->decRefCount2(), 0);
    EXPECT_TRUE(deleted);
}

TEST(RefCountedObject, BadWordChangesNothing) {
    bool deleted = false;
    Shared* p = makeWithCount(1, deleted);
    {
        CorruptWord bad(*p, RefCountedObject::kValidWord);
        ASSERT_TRUE(bad.found());
        EXPECT_EQ(p->incRefCount(), p);
        EXPECT_EQ(p->decRefCount(), 0);
        EXPECT_EQ(p->getRefCount(), 0);
        EXPECT_FALSE(deleted);
    }
    EXPECT_EQ(p->getRefCount(), 1);
    p->decRefCount();
    EXPECT_TRUE(deleted);
}

TEST(RefCountedObject, CountsSurviveConcurrentUse) {
    bool deleted = false;
    Shared* p = makeWithCount(1, deleted);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([p] {
            for (int i = 0; i < 50000; ++i) {
                p->incRefCount();
                p->decRefCount();
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(p->getRefCount(), 1);
    p->decRefCount();
    EXPECT_TRUE(deleted);
}

TEST(RefCountedObject, LastOfManyConcurrentReleasesDeletesOnce) {
    bool deleted = false;
    Shared* p = makeWithCount(8 * 1000, deleted);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([p] {
            for (int i = 0; i < 1000; ++i) p->decRefCount();
        });
    for (auto& th : threads) th.join();
    EXPECT_TRUE(deleted);  // and exactly once: the sanitizer catches a double delete
}

TEST(RefCountedObjectOwner, TakesOrAdoptsAReference) {
    bool deleted = false;
    Shared* p = makeWithCount(1, deleted);
    {
        RefCountedObjectOwner owner(p);
        EXPECT_EQ(p->getRefCount(), 2);
    }
    EXPECT_EQ(p->getRefCount(), 1);
    RefCountedObjectOwner* adopted = RefCountedObjectOwner::createRcOwner(p);
    ASSERT_NE(adopted, nullptr);
    EXPECT_EQ(p->getRefCount(), 1);
    LumvekObject::deleteObject(adopted);  // releases the adopted reference
    EXPECT_TRUE(deleted);
    { RefCountedObjectOwner empty(nullptr); }
}

TEST(LvWeakPtr, ClearedTargetLocksToNull) {
    int target = 0;
    _lvWeakPtr* wp = _lvWeakPtr::createNewObject(&target);
    ASSERT_NE(wp, nullptr);
    EXPECT_EQ(wp->getRefCount(), 1);
    EXPECT_EQ(wp->lockPointer(), &target);
    wp->unlockPointer();

    wp->incRefCount();  // a holder
    wp->setPointer(nullptr);
    wp->decRefCount();  // the target's own reference
    EXPECT_EQ(wp->lockPointer(), nullptr);

    // ... and the lock is free afterwards.
    std::thread other([wp] {
        EXPECT_EQ(wp->lockPointer(), nullptr);
        wp->setPointer(nullptr);
    });
    other.join();
    wp->decRefCount();  // the last holder frees it
}

TEST(LvWeakPtr, ClearingWaitsForAUseInProgress) {
    int target = 0;
    _lvWeakPtr* wp = _lvWeakPtr::createNewObject(&target);
    ASSERT_NE(wp, nullptr);
    ASSERT_EQ(wp->lockPointer(), &target);
    std::atomic<bool> cleared{false};
    std::thread dying([&] {
        wp->setPointer(nullptr);
        cleared = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(cleared);
    wp->unlockPointer();
    dying.join();
    EXPECT_TRUE(cleared);
    EXPECT_EQ(wp->lockPointer(), nullptr);
    wp->decRefCount();
}

TEST(UseCountedObject, NeverBelowZero) {
    UseCountedObject obj;
    obj.decUseCount();
    EXPECT_EQ(obj.getUseCount(), 0);
    obj.incUseCount();
    obj.incUseCount();
    {
        UseCountedObjectOwner owner;
        owner.m_held = &obj;
    }
    EXPECT_EQ(obj.getUseCount(), 1);
    obj.decUseCount();
    EXPECT_EQ(obj.getUseCount(), 0);
}

}  // namespace

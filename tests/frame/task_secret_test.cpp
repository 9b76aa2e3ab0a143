// A secret argument of an Async method: kept encrypted in the task, handed
// to the method as its text, and wiped once the task has run or was
// canceled, with no copy in the clear left anywhere on the heap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ClsAsyncTest.h"
#include "HeapWatch.h"
#include "TaskTestUtil.h"
#include "core/XString.h"
#include "frame/ClsTask.h"

namespace {

ClsTask* implOf(LvTaskU& t) { return static_cast<ClsTask*>(t.getImpl()); }

const char16_t kPassword[] = u"Kq7-open-sesame";

// The password as UTF-8 and as UTF-16LE bytes, the forms a copy would have.
lvtest::HeapWatch watchForPassword() {
    const std::string utf8(ClsAsyncTest::kUnlockWord);
    std::string utf16;
    for (char16_t c : std::u16string(kPassword)) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    return lvtest::HeapWatch(utf8, utf16);
}

// Compared where it was decrypted: a copy would be a plaintext on the heap.
bool secretArgIs(ClsTask& task, int i, const char* expected) {
    XString out;
    return task.getSecretArg(i, out) && strcmp(out.getUtf8(), expected) == 0;
}

}  // namespace

TEST(TaskSecretTest, PasswordIsEncryptedInTheTaskReachesTheMethodAndIsWipedAfter) {
    Component c(LvAsyncTestU_CreateW());
    for (bool onPool : {false, true}) {
        SCOPED_TRACE(onPool ? "Run" : "RunSynchronously");
        lvtest::HeapWatch watch = watchForPassword();
        Task t(c->UnlockAsync(U(kPassword)));
        ASSERT_TRUE(t);
        ClsTask& task = *implOf(*t);
        // Not in the task object, its argument records or anything else made
        // while packing the call; the conversions were wiped.
        EXPECT_GT(watch.remembered(), 3u);
        EXPECT_EQ(watch.liveHolding(), 0u);
        EXPECT_EQ(watch.releasedHolding(), 0u);
        EXPECT_EQ(task.getArgType(0), 5);
        XString plain;
        EXPECT_FALSE(task.getStringArg(0, plain));
        EXPECT_TRUE(secretArgIs(task, 0, ClsAsyncTest::kUnlockWord));

        if (onPool) {
            ASSERT_TRUE(t->Run());
            ASSERT_TRUE(t->Wait(60000));
        } else {
            ASSERT_TRUE(t->RunSynchronously());
        }
        EXPECT_TRUE(t->get_TaskSuccess());
        EXPECT_TRUE(t->GetResultBool());
        // The store is emptied by the run: nothing is left to decrypt.
        EXPECT_TRUE(secretArgIs(task, 0, ""));
        EXPECT_EQ(watch.liveHolding(), 0u);
        EXPECT_EQ(watch.releasedHolding(), 0u);
        t.reset();
        EXPECT_EQ(watch.releasedHolding(), 0u);
        ASSERT_TRUE(watch.complete());
    }
    resetPool();
}

TEST(TaskSecretTest, WrongEmptyAndNullPasswordsArriveAsTheyWere) {
    Component c(LvAsyncTestU_CreateW());
    const char16_t* const cases[] = {u"Kq7-open-sesamE", u"", nullptr};
    for (const char16_t* given : cases) {
        Task t(c->UnlockAsync(reinterpret_cast<const uint16_t*>(given)));
        ASSERT_TRUE(t);
        EXPECT_TRUE(secretArgIs(*implOf(*t), 0, given ? utf8(U(given)).c_str() : ""));
        ASSERT_TRUE(t->RunSynchronously());
        EXPECT_FALSE(t->GetResultBool());
    }
    // The synchronous form converts the same way.
    EXPECT_TRUE(c->Unlock(U(kPassword)));
}

TEST(TaskSecretTest, CancelOfAQueuedTaskWipesItsSecret) {
    Global g(LvGlobalU_CreateW());
    g->put_MaxThreads(1);
    Component busy(LvAsyncTestU_CreateW());
    Component waiting(LvAsyncTestU_CreateW());
    Task first(busy->WorkAsync(60000, true));
    Task second(waiting->UnlockAsync(U(kPassword)));
    ASSERT_TRUE(first->Run());
    ASSERT_TRUE(second->Run());
    ASSERT_TRUE(second->Cancel());
    EXPECT_EQ(statusOf(*second), "canceled");
    EXPECT_TRUE(secretArgIs(*implOf(*second), 0, ""));
    EXPECT_TRUE(first->Cancel());
    ASSERT_TRUE(first->Wait(60000));
    resetPool();
}

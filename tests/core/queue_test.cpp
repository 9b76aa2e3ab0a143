#include "core/lvQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"

namespace {

TEST(LvQueue, FirstInFirstOut) {
    std::vector<std::unique_ptr<LumvekInt>> objs;
    _lvQueue q;
    EXPECT_FALSE(q.hasObjects());
    EXPECT_EQ(q.pop(), nullptr);
    EXPECT_EQ(q.peek(), nullptr);
    for (int i = 0; i < 4; ++i) {
        objs.emplace_back(new LumvekInt(i));
        ASSERT_TRUE(q.push(objs.back().get()));
    }
    ASSERT_TRUE(q.push(nullptr));
    EXPECT_EQ(q.queueSize(), 5);
    EXPECT_EQ(q.peek(), objs[0].get());
    EXPECT_EQ(q.pop(), objs[0].get());
    q.discard();
    EXPECT_EQ(q.pop(), objs[2].get());
    EXPECT_EQ(q.pop(), objs[3].get());
    EXPECT_TRUE(q.hasObjects());
    EXPECT_EQ(q.pop(), nullptr);  // the queued null
    EXPECT_FALSE(q.hasObjects());
    EXPECT_EQ(q.queueSize(), 0);
    q.discard();

    // Refilled after emptying.
    ASSERT_TRUE(q.push(objs[1].get()));
    EXPECT_EQ(q.pop(), objs[1].get());
}

TEST(LvQueue, DestructionDeletesNoObject) {
    DataBuffer a;
    DataBuffer b;
    ASSERT_TRUE(a.append("payload", 7));
    {
        _lvQueue q;
        q.push(&a);
        q.push(&b);
        // Each node counts itself and its object's heap bytes.
        EXPECT_EQ(q.heapUsage(), 2 * sizeof(QueuedObject) + a.getBufSize());
    }
    // Both buffers are still alive and usable.
    EXPECT_TRUE(a.append("!", 1));
    EXPECT_EQ(a.getSize(), 8u);
    EXPECT_TRUE(b.checkValidityDb());
}

TEST(LvQueue, QueuedObjectLinks) {
    LumvekInt one(1);
    std::unique_ptr<QueuedObject> node(QueuedObject::createNewObject(&one));
    ASSERT_NE(node, nullptr);
    std::unique_ptr<QueuedObject> next(QueuedObject::createNewObject(nullptr));
    node->setPrevious(next.get());
    EXPECT_EQ(node->getPrevious(), next.get());
    EXPECT_EQ(node->getObject(), &one);
    EXPECT_EQ(next->memoryUsage(), sizeof(QueuedObject));
    node->clearQueuedObject();
    EXPECT_EQ(node->getObject(), nullptr);
    EXPECT_EQ(node->getPrevious(), nullptr);
}

// Producers push while consumers drain with hasObjects, pop and discard: every
// object must come out exactly once.
TEST(LvQueue, ThreadSafeQueueHandsOutEachObjectOnce) {
    constexpr int kProducers = 3;
    constexpr int kPerProducer = 2000;
    std::vector<std::unique_ptr<LumvekInt>> objs;
    for (int i = 0; i < kProducers * kPerProducer; ++i) objs.emplace_back(new LumvekInt(i));
    std::vector<std::atomic<int>> seen(objs.size());

    _lvQueue q;
    q.makeThreadSafe();
    std::atomic<int> produced{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                ASSERT_TRUE(q.push(objs[p * kPerProducer + i].get()));
                ++produced;
            }
        });
    }
    for (int c = 0; c < 2; ++c) {
        threads.emplace_back([&, c] {
            int turn = 0;
            while (produced < kProducers * kPerProducer || q.hasObjects()) {
                if (c == 1 && ++turn % 5 == 0) {
                    q.discard();  // may find the queue emptied meanwhile
                    continue;
                }
                if (LumvekObject* obj = q.pop()) ++seen[static_cast<LumvekInt*>(obj)->m_value];
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(q.hasObjects());
    for (auto& s : seen) EXPECT_LE(s.load(), 1);
    EXPECT_EQ(q.queueSize(), 0);
}

}  // namespace

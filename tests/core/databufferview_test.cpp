#include "core/DataBufferView.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

std::string viewText(DataBufferView& v) {
    const unsigned char* p = v.getViewData();
    return p ? std::string(reinterpret_cast<const char*>(p), v.getViewSize()) : std::string();
}

std::vector<unsigned char> counting(uint32_t n) {
    std::vector<unsigned char> bytes(n);
    for (uint32_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    return bytes;
}

}  // namespace

TEST(DataBufferView, ConsumesFromTheFront) {
    DataBufferView v;
    EXPECT_EQ(v.getViewData(), nullptr);
    EXPECT_TRUE(v.append(nullptr, 5));
    ASSERT_TRUE(v.append("hello world", 11));
    DataBuffer out;
    ASSERT_TRUE(v.takeNBytes(6, out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), "hello ");
    EXPECT_EQ(viewText(v), "world");
    v.replaceChar('o', '0');
    EXPECT_EQ(viewText(v), "w0rld");

    unsigned char dst[5];
    EXPECT_FALSE(v.takeNBytesP(6, dst));
    EXPECT_FALSE(v.takeNBytesP(5, nullptr));
    ASSERT_TRUE(v.takeNBytesP(5, dst));
    EXPECT_EQ(v.getViewSize(), 0u);
    EXPECT_EQ(v.getViewData(), nullptr);
}

TEST(DataBufferView, AskingForMoreThanHeldConsumesNothing) {
    DataBufferView v;
    v.append("123456789", 9);
    DataBuffer out;
    EXPECT_FALSE(v.takeNBytes(10, out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_EQ(v.getViewSize(), 9u);
}

TEST(DataBufferView, CompactsOnlyPastTheThresholdOfItsSize) {
    const std::vector<unsigned char> bytes = counting(30000);
    DataBufferView v;
    v.append(bytes.data(), 30000);
    v.addToViewIdx(19900);
    EXPECT_EQ(v.getViewSize(), 10100u);
    EXPECT_GE(v.heapUsage(), 30000u);
    const unsigned char* before = v.getViewData();
    v.addToViewIdx(1);
    EXPECT_EQ(v.getViewSize(), 10099u);
    EXPECT_NE(v.getViewData(), before) << "the tail moved to the front";
    EXPECT_EQ(v.getViewData()[0], bytes[19901]);
    EXPECT_EQ(v.getViewData()[10098], bytes[29999]);
}

TEST(DataBufferView, SmallViewsCompactOnlyWhenEmptied) {
    const std::vector<unsigned char> bytes = counting(15000);
    DataBufferView v;
    v.append(bytes.data(), 15000);
    const unsigned char* start = v.getViewData();
    v.addToViewIdx(14999);
    EXPECT_EQ(v.getViewData(), start + 14999);
    v.optimizeView();
    EXPECT_EQ(v.getViewData(), start + 14999);
    v.addToViewIdx(1);
    EXPECT_EQ(v.getViewSize(), 0u);
    EXPECT_EQ(v.getViewData(), nullptr);
    v.append("x", 1);
    EXPECT_EQ(viewText(v), "x");
}

TEST(DataBufferView, TakeViewMovesBytesAndIndex) {
    DataBufferView a, b;
    b.append("abcdef", 6);
    b.addToViewIdx(2);
    ASSERT_TRUE(a.takeView(b));
    EXPECT_EQ(viewText(a), "cdef");
    EXPECT_EQ(b.getViewSize(), 0u);

    DataBuffer db;
    db.append("<", 1);
    ASSERT_TRUE(DataBufferView::appendView(db, a));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize()), "<cdef");
    a.clear();
    EXPECT_TRUE(DataBufferView::appendView(db, a));
    EXPECT_EQ(db.getSize(), 5u);
}

// A producer and a consumer share one view; every byte arrives once and in
// order.
TEST(DataBufferView, ProducerAndConsumerThreads) {
    DataBufferView v;
    const uint32_t total = 3000000;
    std::thread producer([&] {
        unsigned char chunk[1000];
        for (uint32_t sent = 0; sent < total; sent += 1000) {
            for (uint32_t i = 0; i < 1000; ++i) chunk[i] = static_cast<unsigned char>((sent + i) % 251);
            v.append(chunk, 1000);
        }
    });
    uint32_t received = 0;
    bool inOrder = true;
    unsigned char piece[777];
    while (received < total) {
        const uint32_t want = total - received < 777 ? total - received : 777;
        if (!v.takeNBytesP(want, piece)) {
            std::this_thread::yield();
            continue;
        }
        for (uint32_t i = 0; i < want; ++i)
            if (piece[i] != static_cast<unsigned char>((received + i) % 251)) inOrder = false;
        received += want;
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(v.getViewSize(), 0u);
}

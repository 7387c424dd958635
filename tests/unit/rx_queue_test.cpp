// The receive queue: order, bounds and the three ways of adding an item, with
// enough items to wrap its ring several times and to make it grow.

#include "vekta/comm/rx_queue.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace vekta;

namespace {

Bytes item(int i) { return Bytes{std::uint8_t(i), std::uint8_t(i >> 8), 0xEE}; }

std::vector<Bytes> drain(RxQueue& q) {
    std::vector<Bytes> out;
    while (auto x = q.get(std::chrono::milliseconds(0))) out.push_back(*x);
    return out;
}

std::vector<Bytes> items(int from, int to) {
    std::vector<Bytes> out;
    for (int i = from; i < to; ++i) out.push_back(item(i));
    return out;
}

}  // namespace

TEST(RxQueue, DropOldestKeepsTheNewestInOrder) {
    struct Case {
        std::size_t capacity;
        int puts;
        bool copy;  // put_copy_drop_oldest, else put_drop_oldest
    };
    for (const Case c : {Case{10, 11, true}, Case{10, 11, false}, Case{10, 3, true}, Case{3, 100, true},
                         Case{1, 5, true}, Case{7, 7, false}, Case{16, 1000, true}}) {
        SCOPED_TRACE(::testing::Message() << c.capacity << " " << c.puts << " " << c.copy);
        RxQueue q(c.capacity);
        for (int i = 0; i < c.puts; ++i) {
            const Bytes x = item(i);
            if (c.copy)
                q.put_copy_drop_oldest(x);
            else
                q.put_drop_oldest(x);
        }
        const int kept = std::min<int>(c.puts, int(c.capacity));
        EXPECT_EQ(q.size(), std::size_t(kept));
        EXPECT_EQ(drain(q), items(c.puts - kept, c.puts));
    }
}

TEST(RxQueue, ReadsInterleavedWithWritesKeepFifoOrder) {
    RxQueue q(5);
    std::vector<Bytes> got;
    int next = 0;
    // Uneven writes and reads walk the ring's start round several times.
    for (int round = 0; round < 20; ++round) {
        for (int k = 0; k < 1 + round % 4; ++k) q.put_copy_drop_oldest(item(next++));
        for (int k = 0; k < 1 + round % 3; ++k)
            if (auto x = q.get(std::chrono::milliseconds(0))) got.push_back(*x);
    }
    for (auto& x : drain(q)) got.push_back(x);
    // Whatever was dropped, what came out is increasing and ends with the last item.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), item(next - 1));
    for (std::size_t i = 1; i < got.size(); ++i)
        EXPECT_LT(got[i - 1][0] | got[i - 1][1] << 8, got[i][0] | got[i][1] << 8);
}

TEST(RxQueue, KeepLastAndClear) {
    RxQueue q(4);
    for (int i = 0; i < 6; ++i) q.put_keep_last(item(i), 1);
    EXPECT_EQ(drain(q), items(4, 6)) << "one kept, one added";

    // Asked to keep more than the capacity, the queue holds them all.
    RxQueue small(2);
    for (int i = 0; i < 5; ++i) small.put_keep_last(item(i), 10);
    EXPECT_EQ(drain(small), items(0, 5));

    for (int i = 0; i < 3; ++i) q.put_copy_drop_oldest(item(i));
    q.clear();
    EXPECT_EQ(q.size(), 0u);
    q.put_copy_drop_oldest(item(9));
    EXPECT_EQ(drain(q), items(9, 10));
}

TEST(RxQueue, FullQueueMakesPutWaitUntilAReadOrClose) {
    RxQueue q(2);
    ASSERT_TRUE(q.put_wait(item(0)));
    ASSERT_TRUE(q.put_wait(item(1)));
    std::thread writer([&] { EXPECT_TRUE(q.put_wait(item(2))); });
    EXPECT_EQ(q.get(std::chrono::seconds(10)), item(0));
    writer.join();
    EXPECT_EQ(drain(q), items(1, 3));

    q.put_wait(item(0));
    q.put_wait(item(1));
    std::thread blocked([&] { EXPECT_FALSE(q.put_wait(item(2))); });
    q.close();
    blocked.join();
    EXPECT_EQ(drain(q), items(0, 2)) << "what was queued is still read after close";
}

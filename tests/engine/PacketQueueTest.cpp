#include <gtest/gtest.h>

#include <cstring>

#include "engine/mediatool/PacketQueue.h"

namespace tvx {
namespace {

// A packet with `size` bytes of value `fill`, pts = dts - 1 = n, stream n % 3,
// plus properties a queued copy must not carry.
PacketPtr TestPacket(int n, int size = 16) {
    PacketPtr p = MakePacket();
    EXPECT_EQ(av_new_packet(p.get(), size), 0);
    std::memset(p->data, n & 0xff, size);
    p->pts = n;
    p->dts = n + 1;
    p->stream_index = n % 3;
    p->flags = AV_PKT_FLAG_KEY;
    p->duration = 40;
    uint8_t* side = av_packet_new_side_data(p.get(), AV_PKT_DATA_NEW_EXTRADATA, 4);
    EXPECT_NE(side, nullptr);
    return p;
}

TEST(PacketQueueTest, QueuesIndependentCopiesInOrder) {
    PacketQueue queue;
    EXPECT_EQ(queue.Head(), nullptr);
    EXPECT_FALSE(queue.Fed());
    for (int n = 0; n < 3; ++n) {
        PacketPtr p = TestPacket(n, 10 + n);
        ASSERT_TRUE(queue.TryPush(*p));
    }  // the originals are gone; the copies own their data
    EXPECT_TRUE(queue.Fed());
    EXPECT_EQ(queue.Count(), 3);
    for (int n = 0; n < 3; ++n) {
        AVPacket* head = queue.Head();
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head, queue.Head()) << "peeking does not consume";
        EXPECT_EQ(head->size, 10 + n);
        EXPECT_EQ(head->data[head->size - 1], n);
        EXPECT_EQ(head->pts, n);
        EXPECT_EQ(head->dts, n + 1);
        EXPECT_EQ(head->stream_index, n % 3);
        // Key frame marks and durations come along (a recording made from
        // the queue starts at a key frame); side data does not.
        EXPECT_EQ(head->flags, AV_PKT_FLAG_KEY);
        EXPECT_EQ(head->duration, 40);
        EXPECT_EQ(head->side_data_elems, 0);
        queue.Pop();
    }
    EXPECT_EQ(queue.Count(), 0);
    queue.Pop();  // popping an empty queue is harmless
    EXPECT_EQ(queue.Count(), 0);
}

TEST(PacketQueueTest, RefusesWhenFullAndWrapsAround) {
    PacketQueue queue;
    int pushed = 0, popped = 0;
    // Three times round the ring with the queue kept near full.
    for (int round = 0; round < 3 * PacketQueue::kCapacity; ++round) {
        while (queue.TryPush(*TestPacket(pushed))) ++pushed;
        EXPECT_TRUE(queue.Full());
        EXPECT_EQ(queue.Count(), PacketQueue::kCapacity);
        for (int i = 0; i < 7; ++i) {
            AVPacket* head = queue.Head();
            ASSERT_NE(head, nullptr);
            ASSERT_EQ(head->pts, popped) << "packets come out in the order they went in";
            queue.Pop();
            ++popped;
        }
        if (pushed > 3 * PacketQueue::kCapacity) break;
    }
    EXPECT_EQ(pushed - popped, queue.Count());
}

TEST(PacketQueueTest, ClearKeepsOnlyABorrowedHead) {
    PacketQueue queue;
    for (int n = 0; n < 5; ++n) ASSERT_TRUE(queue.TryPush(*TestPacket(n)));
    queue.Clear();
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_EQ(queue.Head(), nullptr);

    for (int n = 10; n < 15; ++n) ASSERT_TRUE(queue.TryPush(*TestPacket(n)));
    AVPacket* borrowed = queue.Head();  // a decoding thread is working on it
    ASSERT_NE(borrowed, nullptr);
    queue.Clear();
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_EQ(borrowed->pts, 10) << "the borrowed packet stays intact";
    EXPECT_EQ(borrowed->data[0], 10);
    ASSERT_TRUE(queue.TryPush(*TestPacket(20)));
    queue.Pop();  // the consumer finishes with the old head
    ASSERT_NE(queue.Head(), nullptr);
    EXPECT_EQ(queue.Head()->pts, 20);
}

TEST(PacketQueueTest, EveryPacketCarriesTheGenerationItWasQueuedIn) {
    PacketQueue queue;
    EXPECT_EQ(queue.Generation(), 0);
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(queue.TryPush(*TestPacket(n)));
    int generation = -1;
    AVPacket* borrowed = queue.Head(&generation);  // a decoding thread works on it
    ASSERT_NE(borrowed, nullptr);
    EXPECT_EQ(generation, 0);

    queue.Clear();  // a seek
    EXPECT_EQ(queue.Generation(), 1);
    ASSERT_TRUE(queue.TryPush(*TestPacket(7)));
    // The kept head still says it predates the seek, however often it is
    // looked at again.
    generation = -1;
    ASSERT_EQ(queue.Head(&generation), borrowed);
    EXPECT_EQ(generation, 0);
    EXPECT_NE(generation, queue.Generation());
    queue.Pop();
    ASSERT_NE(queue.Head(&generation), nullptr);
    EXPECT_EQ(queue.Head()->pts, 7);
    EXPECT_EQ(generation, 1);

    // A second seek before the consumer got to it: older again.
    queue.Clear();
    EXPECT_EQ(queue.Generation(), 2);
    ASSERT_NE(queue.Head(&generation), nullptr);
    EXPECT_EQ(generation, 1);
    queue.Pop();
    EXPECT_EQ(queue.Head(&generation), nullptr);
    // Clearing an empty queue still starts a new generation.
    queue.Clear();
    EXPECT_EQ(queue.Generation(), 3);
    ASSERT_TRUE(queue.TryPush(*TestPacket(9)));
    ASSERT_NE(queue.Head(&generation), nullptr);
    EXPECT_EQ(generation, 3);
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

TEST(PacketQueueTest, CountsItsBytesThroughPushPopAndClear) {
    PacketQueue queue;
    const int big = static_cast<int>(PacketQueue::kMaxBytes / 4);
    AVPacket* p = av_packet_alloc();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(av_new_packet(p, big), 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue.TryPush(*p));
    EXPECT_EQ(queue.Bytes(), 3LL * big);
    EXPECT_FALSE(queue.OverBytes());
    ASSERT_TRUE(queue.TryPush(*p));
    EXPECT_TRUE(queue.OverBytes()) << "the reader waits above the budget";
    EXPECT_FALSE(queue.Full());
    queue.Head();
    queue.Pop();
    EXPECT_EQ(queue.Bytes(), 3LL * big);
    EXPECT_FALSE(queue.OverBytes());
    queue.Head();  // a borrowed head survives the clear, and its bytes with it
    queue.Clear();
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_EQ(queue.Bytes(), big);
    queue.Pop();
    EXPECT_EQ(queue.Bytes(), 0);
    av_packet_free(&p);
}

TEST(PacketQueueTest, ALocalFilesBudgetHoldsTheReaderSooner) {
    PacketQueue queue;
    queue.SetByteBudget(PacketQueue::kLocalMaxBytes);
    const int big = static_cast<int>(PacketQueue::kLocalMaxBytes / 2);
    AVPacket* p = av_packet_alloc();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(av_new_packet(p, big), 0);
    ASSERT_TRUE(queue.TryPush(*p));
    EXPECT_FALSE(queue.OverBytes());
    ASSERT_TRUE(queue.TryPush(*p));
    EXPECT_TRUE(queue.OverBytes());
    // Back to the network budget (a budget of 0 or less means the default).
    queue.SetByteBudget(0);
    EXPECT_FALSE(queue.OverBytes());
    av_packet_free(&p);
}

}  // namespace
}  // namespace tvx

/*
 * Checks a byte ring through its public calls: single and bulk put and get, size, free space,
 * clear and the static Fits test. The expected values pin indices that wrap at 65536 and one slot
 * that always stays free, so a full ring holds 65535 bytes and equal head and tail mean empty.
 */
#include "core/Queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Sets chosen indices using only public calls. Putting and then getting tail bytes moves both
// indices to tail; putting the distance to head then moves head there. For head 10 and tail 65530
// the count is (10 - 65530 + 65536) % 65536 = 16.
std::unique_ptr<CQueue> withIndices(int head, int tail)
{
    // Reach the indices through the public operations only.
    auto q = std::make_unique<CQueue>();
    std::vector<std::uint8_t> scratch(CQueue::kRingSize);
    q->Put(scratch.data(), static_cast<std::size_t>(tail));
    q->Get(scratch.data(), static_cast<std::size_t>(tail));
    const int count = (head - tail + CQueue::kRingSize) % CQueue::kRingSize;
    q->Put(scratch.data(), static_cast<std::size_t>(count));
    return q;
}

TEST(Queue, NewRingIsEmptyAndGetLeavesTheOutputAlone)
{
    CQueue q;
    EXPECT_EQ(q.GetSize(), 0);
    std::uint8_t out = 0xAB;
    EXPECT_EQ(q.GetByte(out), 0);
    EXPECT_EQ(out, 0xAB);
}

TEST(Queue, HoldsAtMost65535Bytes)
{
    CQueue q;
    for (int i = 0; i < 65535; ++i)
        ASSERT_EQ(q.PutByte(static_cast<std::uint8_t>(i)), 1) << i;
    EXPECT_EQ(q.PutByte(1), 0);
    EXPECT_EQ(q.GetSize(), 65535);
    EXPECT_EQ(q.GetFree(), 0);
    std::uint8_t many[10] = {};
    EXPECT_EQ(q.Put(many, 10), 0u);
}

TEST(Queue, PutGetPairsWrapBothIndicesInOrder)
{
    CQueue q;
    for (int i = 0; i < 70000; ++i) {
        ASSERT_EQ(q.PutByte(static_cast<std::uint8_t>(i * 7)), 1);
        std::uint8_t b = 0;
        ASSERT_EQ(q.GetByte(b), 1);
        ASSERT_EQ(b, static_cast<std::uint8_t>(i * 7)) << i;
    }
    // The 70000 paired puts and gets carry each index once past 65535, so both end at 70000 -
    // 65536 = 4464.
    EXPECT_EQ(q.Head(), 70000 % 65536);
    EXPECT_EQ(q.Tail(), 70000 % 65536);
}

TEST(Queue, SizeAcrossTheWrap)
{
    struct Case {
        int head, tail, size;
    } cases[] = {{10, 65530, 16}, {0, 0, 0}, {65535, 0, 65535}, {0, 1, 65535}, {5, 5, 0}};
    for (const auto& c : cases) {
        auto q = withIndices(c.head, c.tail);
        EXPECT_EQ(q->Head(), c.head);
        EXPECT_EQ(q->Tail(), c.tail);
        EXPECT_EQ(q->GetSize(), c.size) << c.head << "/" << c.tail;
    }
}

TEST(Queue, BulkPutAndGetAcrossTheWrapKeepOrder)
{
    auto q = withIndices(65530, 65530);
    std::vector<std::uint8_t> in(100);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(q->Put(in.data(), in.size()), 100u);
    EXPECT_EQ(q->Head(), 94);
    std::vector<std::uint8_t> out(200);
    EXPECT_EQ(q->Get(out.data(), out.size()), 100u);
    out.resize(100);
    EXPECT_EQ(out, in);
    // A bulk put stores only what fits.
    std::vector<std::uint8_t> big(70000, 1);
    // The get above emptied the ring, so 65535 of the 70000 bytes are taken and the rest are
    // refused.
    EXPECT_EQ(q->Put(big.data(), big.size()), 65535u);
}

TEST(Queue, ClearEmptiesARingThatHoldsBytes)
{
    CQueue q;
    for (int i = 0; i < 1000; ++i)
        q.PutByte(1);
    q.Clear();
    EXPECT_EQ(q.GetSize(), 0);
    EXPECT_EQ(q.Head(), 0);
    EXPECT_EQ(q.Tail(), 0);
}

TEST(Queue, FitsKeepsOneSlotFree)
{
    // The expected results follow used + wanted <= 65535: 65000 + 536 = 65536 is refused, while
    // 65000 + 535 = 65535 fits.
    EXPECT_FALSE(CQueue::Fits(65000, 536));
    EXPECT_TRUE(CQueue::Fits(65000, 535));
    EXPECT_FALSE(CQueue::Fits(0, 65536));
    EXPECT_TRUE(CQueue::Fits(0, 65535));
}

} // namespace

/*
 * Tests LineSplitter, which cuts a byte batch into pieces ending in CR LF, keeping it, and holds
 * any unterminated rest as a tail joined to the next batch. FlushTail hands that tail out on its
 * own, and an 80000-byte carry is handed out whole.
 */
#include "core/LineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Copies each piece into owned strings so results can be compared after the batch is gone.
std::vector<std::string> pieces(const LineBatch& b)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < b.size(); ++i)
        out.emplace_back(b[i]);
    return out;
}

std::vector<std::string> split(LineSplitter& s, std::string_view batch)
{
    LineBatch b;
    s.SplitLines(batch, b);
    return pieces(b);
}

using Lines = std::vector<std::string>;

TEST(LineSplitter, CutsAtCrLfKeepingIt)
{
    // A lone CR or LF does not end a piece, NUL bytes are kept, and the s suffix keeps those NULs
    // inside the literals.
    struct Case {
        std::string batch;
        Lines pieces;
        std::string tail;
    } cases[] = {
        {"&REPOSR,a,b\r\nABC", {"&REPOSR,a,b\r\n"}, "ABC"},
        {"\r\n\r\n", {"\r\n", "\r\n"}, ""},
        {"A\r\nB\r\n", {"A\r\n", "B\r\n"}, ""},
        {"no end", {}, "no end"},
        {"a\rb\nc\r\n", {"a\rb\nc\r\n"}, ""},
        {"x\0y\r\nz\0"s, {"x\0y\r\n"s}, "z\0"s},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        LineSplitter s;
        EXPECT_EQ(split(s, c.batch), c.pieces) << c.batch;
        EXPECT_EQ(s.Tail(), c.tail);
    }
}

TEST(LineSplitter, LineSplitAcrossBatchesComesOutWhole)
{
    LineSplitter s;
    EXPECT_EQ(split(s, "&CONFGR,1,2"), Lines{});
    // A CR at the end of one batch still pairs with the LF at the start of the next.
    EXPECT_EQ(split(s, ",3\r"), Lines{});  // CR here, LF in the next batch
    EXPECT_EQ(split(s, "\n$GPGGA,1"), Lines{"&CONFGR,1,2,3\r\n"});
    EXPECT_EQ(split(s, "\r\nTAIL"), Lines{"$GPGGA,1\r\n"});
    LineBatch b;
    EXPECT_TRUE(s.FlushTail(b));
    EXPECT_EQ(pieces(b), Lines{"TAIL"});
    EXPECT_FALSE(s.HasTail());
    // Once the tail is flushed, a second FlushTail returns false and leaves the batch empty.
    EXPECT_FALSE(s.FlushTail(b));
    EXPECT_EQ(b.size(), 0u);
}

TEST(LineSplitter, OversizedCarryIsHandedOutAsOnePiece)
{
    LineSplitter s;
    const std::string chunk(40000, 'x');
    // 40000 bytes without CR LF stay in the tail; the next 40000 make an 80000-byte carry handed
    // out as one piece, leaving no tail.
    EXPECT_EQ(split(s, chunk), Lines{});
    const auto out = split(s, chunk);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 80000u);
    EXPECT_FALSE(s.HasTail());
}

TEST(LineSplitter, EveryPieceOfAHugeBatchIsKept)
{
    std::string batch;
    for (int i = 0; i < 2500; ++i)
        batch += "L" + std::to_string(i) + "\r\n";
    LineSplitter s;
    const auto out = split(s, batch);
    ASSERT_EQ(out.size(), 2500u);
    EXPECT_EQ(out.front(), "L0\r\n");
    EXPECT_EQ(out.back(), "L2499\r\n");
}

} // namespace

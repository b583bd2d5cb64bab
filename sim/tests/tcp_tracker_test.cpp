// The TCP tracker's own frame parser and request builder, against frames written out by hand.
#include "tracker/TcpTracker.h"

#include <gtest/gtest.h>

using sim::parseUpdateFrame;
using sim::UpdateFrameSeen;

// Frames are read by structure: the six-digit length decides how many payload bytes follow. A
// payload may therefore hold commas, CR LF and NUL, as rawBlock does. Frames with id 4 may lack
// the length and payload, and the code fields may be empty.
TEST(TcpTrackerParser, ReadsFramesByStructure)
{
    struct Case {
        std::string bytes;
        int id;
        std::optional<std::uint32_t> length;
        std::string payload;
    };
    const std::string rawBlock("\0,\r\n", 4);
    const Case cases[] = {
        {"&UPDASQ,1234567,000001,2,000001,A,4B\r\n", 2, 1, "A"},
        {"&UPDASQ,1234567,000001,3,002500,fw_v2.bin,4C\r\n", 3, 2500, "fw_v2.bin"},
        {"&UPDASQ,1234567,000001,5,000003,END,40\r\n", 5, 3, "END"},
        {"&UPDASQ,1234567,000001,4,0D\r\n", 4, std::nullopt, ""},
        {"&UPDASQ,,,4,3C\r\n", 4, std::nullopt, ""},
        {"&UPDASQ,,,2,000001,A,7A\r\n", 2, 1, "A"},
        {"&UPDASQ,1234567,000001,4,000004," + rawBlock + ",22\r\n", 4, 4, rawBlock},
    };
    for (const auto& c : cases) {
        UpdateFrameSeen frame;
        std::string error;
        // Every prefix asks for more bytes; the whole frame parses, with a next frame behind it.
        for (std::size_t n = 0; n < c.bytes.size(); ++n) {
            EXPECT_EQ(parseUpdateFrame(std::string_view(c.bytes).substr(0, n), frame, error), 0u);
            EXPECT_EQ(error, "") << "prefix " << n << " of " << c.bytes;
        }
        // The return value is the number of bytes the frame used, leaving the start of the next
        // frame unread.
        ASSERT_EQ(parseUpdateFrame(c.bytes + "&UPDASQ,", frame, error), c.bytes.size()) << error;
        EXPECT_EQ(frame.updateId, c.id);
        EXPECT_EQ(frame.lengthField, c.length);
        EXPECT_EQ(frame.payload, c.payload);
        EXPECT_EQ(frame.raw, c.bytes);
    }
}

// Every damaged frame returns 0 and sets an error. The oversize block is refused as soon as its
// length is read, before the frame ends.
TEST(TcpTrackerParser, RefusesDamagedFrames)
{
    for (const std::string bad : {
             "&UPDASQ,1234567,000001,2,000001,A,4C\r\n",   // wrong checksum
             "&UPDASQ,1234567,000001,4,0d\r\n",            // lower-case hex
             "&UPDASQ,1234567,000001,2,00001A,A,4B\r\n",   // length not digits
             "&UPDASQ,1234567,000001,7,000001,A,4B\r\n",   // no such update id
             "&UPDASQ,1234567,000001,4,001025,",           // block over 1024
             "&UPDASR,000001,4\r\n",                        // not a frame
         }) {
        UpdateFrameSeen frame;
        std::string error;
        EXPECT_EQ(parseUpdateFrame(bad, frame, error), 0u) << bad;
        EXPECT_NE(error, "") << bad;
    }
}

TEST(TcpTrackerLines, RequestAndReplyLayout)
{
    // The request is the admin code, device, id 1, the name's length as six digits (9 for
    // "fw_v2.bin"), the name and a checksum.
    EXPECT_EQ(sim::buildRequestLine("1234567", "000001", "fw_v2.bin"), "&UPDASQ,1234567,000001,1,000009,fw_v2.bin,40\r\n");
    const std::string reply = sim::buildReplyLine("000001", 4);
    EXPECT_EQ(reply, "&UPDASR,000001,4\r\n");
    // "&UPDASR," is 8 bytes and the ID 6 more, so the comma falls at 14 and the status at index
    // 15, where the server reads it.
    EXPECT_EQ(reply[15], '4');
}

// The upgrade frame encoder: exact bytes, limits, parsing, and the builders'
// effects on the seams. Expected checksums are either worked out by hand or
// computed here with a separate loop, never by the code under test.
#include "upgrade/UpgradeEncoder.h"
#include "upgrade/UpgradeFrame.h"
#include "upgrade/UpgradeTransfer.h"

#include "testing/FileFaults.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace upgrade;

namespace {

// Frames are compared as text, so byte vectors and strings are converted both ways without any
// change to the bytes.
std::string str(const std::vector<std::uint8_t>& v) { return {v.begin(), v.end()}; }
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The test's own checksum: XOR from '&' through the byte before the last comma.
std::string expectedSum(std::string_view body)
{
    // Every byte of body is XORed in, so "abc" gives 0x61 ^ 0x62 ^ 0x63 = 0x60, printed as "60".
    unsigned x = 0;
    for (unsigned char c : body)
        x ^= c;
    // The XOR of bytes stays below 256, so two uppercase hex digits plus the terminator always fit
    // in three chars.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", x);
    return hex;
}

// The checksum covers body only; the comma before it and the trailing CRLF are not part of the
// sum.
std::string withSum(const std::string& body) { return body + "," + expectedSum(body) + "\r\n"; }

std::vector<std::uint8_t> pattern(std::size_t n)
{
    // Byte i is i mod 256, so the content of any block follows from its offset, and a file rebuilt
    // from blocks can be compared with pattern(size).
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>(i % 256);
    return v;
}

} // namespace

TEST(UpgradeFrame, Helpers)
{
    // An empty input gives 0, the identity of XOR.
    EXPECT_EQ(xorChecksum(bytes("abc")), 0x60);
    EXPECT_EQ(xorChecksum({}), 0);
    EXPECT_EQ(byteToHex(0xAB), "AB");
    EXPECT_EQ(byteToHex(0x0F), "0F");
    EXPECT_EQ(byteToHex(0x00), "00");
    // Values are zero-padded to the given width; 999999 is the largest value that fits six digits.
    EXPECT_EQ(toDecimalDigits(452, 6), "000452");
    EXPECT_EQ(toDecimalDigits(0, 6), "000000");
    EXPECT_EQ(toDecimalDigits(999999, 6), "999999");
}

TEST(UpgradeFrame, WorkedExamplesByteForByte)
{
    struct Case {
        const char* what;
        FrameBuild frame;
        std::string expected;
    };
    // a is the 7-character admin ID and d the 6-character device ID. The empty-ID cases show that
    // the commas stay around empty fields.
    const std::string a = "1234567", d = "123456";
    // Raw NUL, comma and CR bytes go out unescaped. Their expected string is built with an
    // explicit length of 40 (32 header chars, 3 raw bytes, ",29" and CRLF), because the NUL would
    // otherwise end the literal.
    const std::vector<std::uint8_t> raw = {0x00, 0x2C, 0x0D};
    // An empty data block ends the frame right after the update ID 4, with no length or payload
    // field. The empty-file info frame has no hand-worked sum, so withSum computes it.
    const Case cases[] = {
        {"ack, empty ids", buildAckFrame("", ""), "&UPDASQ,,,2,000001,A,7A\r\n"},
        {"end, empty ids", buildEndFrame("", ""), "&UPDASQ,,,5,000003,END,71\r\n"},
        {"empty data, empty ids", buildDataFrame("", "", {}), "&UPDASQ,,,4,3C\r\n"},
        {"ack", buildAckFrame(a, d), "&UPDASQ,1234567,123456,2,000001,A,4D\r\n"},
        {"name fw.bin", buildFileNameFrame(a, d, "fw.bin"), "&UPDASQ,1234567,123456,1,000006,fw.bin,52\r\n"},
        {"name of 7", buildFileNameFrame(a, d, "abc.bin"), "&UPDASQ,1234567,123456,1,000007,abc.bin,22\r\n"},
        {"info 2500", buildFileInfoFrame(a, d, 2500, "fw.bin"), "&UPDASQ,1234567,123456,3,002500,fw.bin,51\r\n"},
        {"info 2048", buildFileInfoFrame(a, d, 2048, "fw.bin"), "&UPDASQ,1234567,123456,3,002048,fw.bin,58\r\n"},
        {"info empty file", buildFileInfoFrame(a, d, 0, "fw.bin"),
         withSum("&UPDASQ,1234567,123456,3,000000,fw.bin")},
        {"empty data", buildDataFrame(a, d, {}), "&UPDASQ,1234567,123456,4,0B\r\n"},
        {"end", buildEndFrame(a, d), "&UPDASQ,1234567,123456,5,000003,END,46\r\n"},
        {"raw 00 2C 0D", buildDataFrame(a, d, raw),
         std::string("&UPDASQ,1234567,123456,4,000003,\x00\x2C\x0D,29\r\n", 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The ASSERT stops each case at a failed build and prints its error before any byte
        // comparison.
        ASSERT_TRUE(c.frame.ok()) << c.frame.error;
        EXPECT_EQ(str(c.frame.bytes), c.expected);
    }
}

TEST(UpgradeFrame, RawPayloadIsSentUnchangedAndCounted)
{
    // The payload includes LF, 0x11, 0x13 and 0xFF as well, and the expected frame has every byte
    // copied as is, with length 000007.
    const std::vector<std::uint8_t> raw = {0x00, 0x2C, 0x0D, 0x0A, 0x11, 0x13, 0xFF};
    const auto f = buildDataFrame("1234567", "123456", raw);
    const std::string body = "&UPDASQ,1234567,123456,4,000007," + std::string(raw.begin(), raw.end());
    EXPECT_EQ(str(f.bytes), withSum(body));
}

TEST(UpgradeFrame, DataFramesOfPatternFile)
{
    // A 2500-byte file of k mod 256: 1061, 1061 and 489 bytes; sums 0C, 0C, 08.
    UpgradeTransfer t;
    // The header "&UPDASQ,1234567,123456,4,001024," is 32 chars. A full block makes 32 + 1024 + 5
    // = 1061 bytes, and the last 452 bytes make 32 + 452 + 5 = 489.
    t.load("fw.bin", "/x/fw.bin", pattern(2500));
    const struct { std::size_t size; const char* sum; const char* len; } expected[] = {
        {1061, "0C", "001024"}, {1061, "0C", "001024"}, {489, "08", "000452"}};
    for (const auto& e : expected) {
        const auto block = t.nextBlock();
        const auto f = buildDataFrame("1234567", "123456", block);
        ASSERT_EQ(f.bytes.size(), e.size);
        const std::string s = str(f.bytes);
        // The length field starts at index 25, right after "&UPDASQ,1234567,123456,4,".
        EXPECT_EQ(s.substr(25, 6), e.len);
        EXPECT_EQ(s.substr(s.size() - 4, 2), e.sum);
        // The sum's two digits sit just before CRLF. Dropping the last five chars (",XX\r\n")
        // leaves exactly the body the sum is taken over.
        EXPECT_EQ(s.substr(s.size() - 4, 2), expectedSum(s.substr(0, s.size() - 5)));
        // Only advance moves the transfer on; after three blocks, lastChunk holds and sentLength
        // reaches 2500.
        t.advance(block.size());
    }
    EXPECT_TRUE(t.lastChunk());
    EXPECT_EQ(t.sentLength(), 2500u);
}

TEST(UpgradeFrame, FileSizeToDataFrames)
{
    // Size -> the data blocks the transfer yields until the last chunk.
    const struct { std::size_t size; std::vector<std::size_t> blocks; } cases[] = {
        {0, {0}},
        {1, {1}},
        {1023, {1023}},
        {1024, {1024, 0}},
        {1025, {1024, 1}},
        {2048, {1024, 1024, 0}},
        {2500, {1024, 1024, 452}},
        {999999, {}},  // filled below
    };
    // A size that is an exact multiple of 1024 ends with an extra empty block, and size 0 yields a
    // single empty block. For 999999 = 976 * 1024 + 575 there are 977 blocks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        UpgradeTransfer t;
        t.load("f.bin", "f.bin", pattern(c.size));
        std::vector<std::size_t> blocks;
        std::vector<std::uint8_t> rebuilt;
        // Blocks are pulled until lastChunk holds. Concatenating them must give back the whole
        // pattern, so no byte may be lost or repeated.
        while (!t.lastChunk()) {
            const auto b = t.nextBlock();
            blocks.push_back(b.size());
            rebuilt.insert(rebuilt.end(), b.begin(), b.end());
            t.advance(b.size());
        }
        // An empty expected list marks the 999999 case, which is checked by block count only.
        if (!c.blocks.empty())
            EXPECT_EQ(blocks, c.blocks);
        else
            EXPECT_EQ(blocks.size(), 977u);  // 976 full blocks and 575 bytes
        EXPECT_EQ(rebuilt, pattern(c.size));
    }
}

TEST(UpgradeFrame, SizeLimits)
{
    // Admin + device + payload: 1325 fits (a 1349-byte frame), 1326 does not.
    const std::string admin(300, 'a');
    const std::string dev(1, 'd');
    // Frame length = 8 + admin + 1 + device + 1 + 2 + 7 + payload + 5. With 300, 1 and 1024 bytes
    // this gives 1349, exactly kMaxFrameBytes.
    const auto fits = buildFileNameFrame(admin, dev, std::string(1024, 'n'));
    ASSERT_TRUE(fits.ok()) << fits.error;
    EXPECT_EQ(fits.bytes.size(), kMaxFrameBytes);
    // One more name byte makes 1350. The build then fails with no bytes at all, and its error
    // names the 1349 limit.
    const auto tooLong = buildFileNameFrame(admin, dev, std::string(1025, 'n'));
    EXPECT_FALSE(tooLong.ok());
    EXPECT_TRUE(tooLong.bytes.empty());
    EXPECT_NE(tooLong.error.find("1349"), std::string::npos);

    // A 1024-byte data block fills the same 1349 bytes with these IDs, so one more admin byte is
    // too many.
    EXPECT_TRUE(buildDataFrame(admin, dev, pattern(1024)).ok());
    EXPECT_FALSE(buildDataFrame(admin + "a", dev, pattern(1024)).ok());
    // A payload over 1024 bytes is refused even with empty IDs, where the frame would be far below
    // 1349 bytes.
    EXPECT_FALSE(buildDataFrame("", "", pattern(1025)).ok());

    // The six-digit size field caps a file at 999999 bytes, and the refusal for 1000000 names that
    // cap.
    EXPECT_TRUE(buildFileInfoFrame("a", "d", 999999, "f.bin").ok());
    const auto huge = buildFileInfoFrame("a", "d", 1000000, "f.bin");
    EXPECT_FALSE(huge.ok());
    EXPECT_NE(huge.error.find("999999"), std::string::npos);

    // An empty string means the IDs and name pass. The limits allow admin plus device plus payload
    // up to 1325 bytes.
    EXPECT_EQ(checkFrameLimits(admin, dev, std::string(1024, 'n')), "");
    EXPECT_NE(checkFrameLimits(admin + "a", dev, "f.bin"), "");  // no room for a full block
    // 1 + 1 + 1324 = 1326 bytes of IDs and name, one over the 1325 that fit.
    EXPECT_NE(checkFrameLimits("a", "d", std::string(1324, 'n')), "");
    EXPECT_EQ(checkFrameLimits("", "", ""), "");
}

TEST(UpgradeFrame, ReplyStatusAndRequestName)
{
    // Test conventions, not the tracker's documented format: reply
    // "&UPDASR,<6-digit device ID>,<status>", request mirroring frame 1.
    const struct { const char* line; int status; } replies[] = {
        {"&UPDASR,123456,3\r\n", 3},
        {"&UPDASR,123456,5\r\n", 5},
        {"&UPDASR,123456,X\r\n", 0},
        {"&UPDASR,1234567,123456,3\r\n", 0},  // a comma at index 15
        {"&UPDASR\r\n", 0},
        {"", 0},
        {"&UPDASR,1234569", 0},               // 15 characters: no index 15
        {"&UPDASR,1234569\x00", 0},
    };
    // A status of 0 stands for a line that is not taken as a reply.
    for (const auto& r : replies)
        EXPECT_EQ(updasrStatus(r.line), r.status) << r.line;

    // The name field of a frame with update ID 1 is returned as it stands.
    EXPECT_EQ(updasqRequestedName("&UPDASQ,1234567,123456,1,000006,fw.bin,52\r\n"), "fw.bin");
    // An empty name field gives an empty string, not nullopt.
    EXPECT_EQ(updasqRequestedName("&UPDASQ,a,b,1,6,,52\r\n"), "");
    // A trailing comma with no sum is still accepted, and wildcard characters pass through
    // unchanged.
    EXPECT_EQ(updasqRequestedName("&UPDASQ,a,b,1,6,*.bin,"), "*.bin");
    // Too few fields, or a name not followed by a comma, gives nullopt.
    EXPECT_EQ(updasqRequestedName("&UPDASQ,a,b,1,fw.bin\r\n"), std::nullopt);
    EXPECT_EQ(updasqRequestedName("&UPDASQ,a,b,1,6,fw.bin\r\n"), std::nullopt);
}

TEST(UpgradeFrame, Texts)
{
    // The send text carries the numeric update ID and ends with a space and a newline. The recv
    // text echoes the line with its CRLF.
    EXPECT_EQ(sendLogText(UpdateId::Data), "send &UPDASQ (Update ID : 4) \n");
    EXPECT_EQ(recvLogText("&UPDASR,123456,3\r\n"), "recv &UPDASR,123456,3\r\n");
    EXPECT_EQ(progressText(1024, 2500), "1024 / 2500 bytes");
    EXPECT_NE(fileTooLargeText(1000000).find("999999"), std::string::npos);
}

// ---- image files ----

class ImageFile : public ::testing::Test {
protected:
    // The directory name carries the process ID, so concurrent runs do not share files. SetUp
    // creates it and TearDown removes it with everything in it.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("upgrade_frame_test_" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, std::size_t size)
    {
        const auto p = dir / name;
        // The file holds pattern(size), so a read can be compared byte for byte.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(pattern(size).data()),
                                                  static_cast<std::streamsize>(size));
        return p.string();
    }
};

TEST_F(ImageFile, ReadsUpToTheLimitAndRefusesBeyond)
{
    // The same file name is rewritten for each size, covering empty, one byte and the largest
    // allowed size.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{999999}}) {
        const auto r = readFirmwareImage(write("ok.bin", size));
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.bytes, pattern(size));
    }
    // The refusal names both the file's actual size and the limit.
    const auto big = readFirmwareImage(write("big.bin", 1000000));
    EXPECT_FALSE(big.ok());
    EXPECT_NE(big.error.find("1000000"), std::string::npos);
    EXPECT_NE(big.error.find("999999"), std::string::npos);

    EXPECT_FALSE(readFirmwareImage((dir / "missing.bin").string()).ok());
    EXPECT_FALSE(readFirmwareImage(dir.string()).ok());  // a directory
}

// The image is read without waiting on it: a FIFO or a directory is refused at
// once, like anything else that is no readable image of the allowed size.
TEST_F(ImageFile, RefusesWhatIsNoImageWithoutBlocking)
{
    using namespace common::testing;
    struct Case {
        BadFile kind;
        const char* error;  // after "<path>: "; nullptr: read, empty
    };
    // The expected TooLarge error is the same text that fileTooLargeText gives for one byte over
    // kMaxFileBytes.
    const std::string bigText = fileTooLargeText(std::uint64_t{kMaxFileBytes} + 1);
    const Case cases[] = {
        {BadFile::Fifo, "not a regular file"},
        {BadFile::Directory, "not a regular file"},
        {BadFile::Empty, nullptr},
        {BadFile::TooLarge, bigText.c_str()},
        {BadFile::Unreadable, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(badFileName(c.kind));
        const std::string file = (dir / (std::string(badFileName(c.kind)) + ".bin")).string();
        // The size passed here is one byte over kMaxFileBytes.
        ASSERT_TRUE(makeBadFile(c.kind, file, std::uint64_t{kMaxFileBytes} + 1));
        readBadFile(c.kind, dir.string(), [&] {
            ImageRead r;
            expectEndsWithin(std::chrono::seconds(10), [&] { r = readFirmwareImage(file); }, file);
            // Only the Empty case reads as ok. Every error is prefixed with the path and ": ",
            // tooLarge is set only for TooLarge, and no case returns bytes.
            EXPECT_EQ(r.ok(), c.error == nullptr);
            EXPECT_EQ(r.error, c.error ? file + ": " + c.error : "");
            EXPECT_EQ(r.tooLarge, c.kind == BadFile::TooLarge);
            EXPECT_TRUE(r.bytes.empty());
        });
    }
}

// ---- the builders over the seams ----

namespace {

// One object serves all four seams, so every call the encoder makes is recorded in order.
struct Seams : UpgradeSink, ReplyTimer, UpgradeLog, FrameNotSent {
    std::vector<std::string> frames;
    std::vector<std::pair<NotSentReason, std::string>> notSent;
    std::vector<std::string> log;
    std::vector<std::string> progress;
    int starts = 0, stops = 0;
    bool accept = true;  // false: the sink takes nothing
    // With accept false, the write returns false and records nothing, which stands for a frame
    // that did not go out.
    bool writeFrame(std::span<const std::uint8_t> f) override
    {
        if (!accept)
            return false;
        frames.emplace_back(f.begin(), f.end());
        return true;
    }
    void start() override { ++starts; }
    void stop() override { ++stops; }
    void appendLog(const std::string& t) override { log.push_back(t); }
    // Progress is stored as its formatted text, so tests compare against strings such as "1024 /
    // 2500 bytes".
    void showProgress(std::uint32_t s, std::uint32_t t) override { progress.push_back(progressText(s, t)); }
    void frameNotSent(NotSentReason r, const std::string& t) override { notSent.emplace_back(r, t); }
};

} // namespace

class Encoder : public ::testing::Test {
protected:
    UpgradeTransfer transfer;
    Seams seams;
    // Members initialise in declaration order, so transfer and seams exist before enc takes
    // references to them.
    UpgradeEncoder enc{transfer, seams, seams, seams, seams};
    FrameIds ids{"1234567", "123456"};
};

TEST_F(Encoder, WholeTransferOf2500Bytes)
{
    transfer.load("fw.bin", "/fw/fw.bin", pattern(2500));
    EXPECT_TRUE(enc.sendUpdateFrame(UpdateId::FileName, ids));
    EXPECT_TRUE(enc.sendUpdateFrame(UpdateId::Ack, ids));
    EXPECT_TRUE(enc.sendFileInfoFrame(ids));
    // The fourth call finds the last chunk already sent, and that call produces the END frame at
    // index 6.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(enc.sendNext(ids));

    ASSERT_EQ(seams.frames.size(), 7u);
    EXPECT_EQ(seams.frames[0], "&UPDASQ,1234567,123456,1,000006,fw.bin,52\r\n");
    EXPECT_EQ(seams.frames[1], "&UPDASQ,1234567,123456,2,000001,A,4D\r\n");
    EXPECT_EQ(seams.frames[2], "&UPDASQ,1234567,123456,3,002500,fw.bin,51\r\n");
    EXPECT_EQ(seams.frames[5].size(), 489u);
    EXPECT_EQ(seams.frames[6], "&UPDASQ,1234567,123456,5,000003,END,46\r\n");
    EXPECT_EQ(seams.progress, (std::vector<std::string>{"1024 / 2500 bytes", "2048 / 2500 bytes", "2500 / 2500 bytes"}));
    EXPECT_EQ(seams.starts, 6);  // every frame but frame 2
    EXPECT_EQ(seams.log.front(), "send &UPDASQ (Update ID : 1) \n");
    EXPECT_EQ(seams.log.back(), "send &UPDASQ (Update ID : 5) \n");
    EXPECT_EQ(seams.log.size(), 7u);
    EXPECT_TRUE(seams.notSent.empty());
}

TEST_F(Encoder, NoImageSendsNothingAndReportsWhy)
{
    // With nothing loaded, no frame is written, no timer is started and nothing is logged. Each
    // call reports NoImage with kTextNoImage once.
    EXPECT_FALSE(enc.sendNext(ids));
    EXPECT_FALSE(enc.sendFileInfoFrame(ids));
    EXPECT_TRUE(seams.frames.empty());
    EXPECT_EQ(seams.starts, 0);
    EXPECT_TRUE(seams.log.empty());
    const std::pair<NotSentReason, std::string> noImage{NotSentReason::NoImage, kTextNoImage};
    EXPECT_EQ(seams.notSent, (std::vector{noImage, noImage}));
}

TEST_F(Encoder, OversizedFrameIsRefusedAsTooLongAndStartsNoTimer)
{
    transfer.load("fw.bin", "fw.bin", pattern(2000));
    // 302 + 1024 = 1326 bytes of IDs and payload, so the data frame would be 1350 bytes.
    FrameIds longIds{std::string(300, 'a'), "12"};  // 302: no room for a full block
    EXPECT_FALSE(enc.sendDataFrame(longIds));
    EXPECT_TRUE(seams.frames.empty());
    EXPECT_EQ(seams.starts, 0);
    EXPECT_TRUE(seams.log.empty());
    // A refused block is not counted, so the same block stays next.
    EXPECT_EQ(transfer.sentLength(), 0u);  // nothing counted
    ASSERT_EQ(seams.notSent.size(), 1u);
    EXPECT_EQ(seams.notSent[0].first, NotSentReason::TooLong);
    EXPECT_NE(seams.notSent[0].second.find("1349"), std::string::npos);
}

TEST_F(Encoder, FrameNotWrittenIsReportedAndTheSameBlockGoesNext)
{
    // Bytes 0–1023 are 'a', 1024–2047 are 'b' and the last 452 are 'c', so a frame's first payload
    // byte shows which block it carries.
    std::vector<std::uint8_t> image(2500);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>('a' + i / 1024);  // each block its own letter
    transfer.load("fw.bin", "/fw/fw.bin", image);
    ASSERT_TRUE(enc.sendNext(ids));
    seams.accept = false;
    // Every kind of frame is tried against a sink that takes nothing, and each reports Cut with
    // the text of its update ID.
    for (UpdateId id : {UpdateId::Data, UpdateId::End, UpdateId::FileInfo, UpdateId::Ack}) {
        SCOPED_TRACE(static_cast<int>(id));
        seams.notSent.clear();
        const bool sent = id == UpdateId::Data      ? enc.sendNext(ids)
                          : id == UpdateId::End     ? enc.sendEndFrame(ids)
                          : id == UpdateId::FileInfo ? enc.sendFileInfoFrame(ids)
                                                     : enc.sendUpdateFrame(id, ids);
        EXPECT_FALSE(sent);
        ASSERT_EQ(seams.notSent.size(), 1u);
        EXPECT_EQ(seams.notSent[0].first, NotSentReason::Cut);
        EXPECT_EQ(seams.notSent[0].second, "send &UPDASQ (Update ID : " + std::to_string(static_cast<int>(id)) +
                                               ") failed: the frame did not go out whole\n");
    }
    // Nothing of the failed frames counted, logged, shown or timed.
    EXPECT_EQ(transfer.sentLength(), 1024u);
    // Only the first, accepted block counts; the progress, log and timer counts each stay at 1
    // from it.
    EXPECT_FALSE(transfer.lastChunk());
    EXPECT_EQ(seams.progress.size(), 1u);
    EXPECT_EQ(seams.log.size(), 1u);
    EXPECT_EQ(seams.starts, 1);

    seams.accept = true;
    ASSERT_TRUE(enc.sendNext(ids));
    ASSERT_EQ(seams.frames.size(), 2u);
    // The 34 chars are the 32-char header plus two payload bytes. "bb" proves that the block
    // refused earlier was not skipped.
    EXPECT_EQ(seams.frames[1].substr(0, 34), "&UPDASQ,1234567,123456,4,001024,bb");
    EXPECT_EQ(transfer.sentLength(), 2048u);
}

TEST_F(Encoder, LoadCommitsTogetherAndResetsCounters)
{
    transfer.load("a.bin", "/a.bin", pattern(3000));
    // One data frame counts one full block of the 3000 bytes.
    enc.sendDataFrame(ids);
    EXPECT_EQ(transfer.sentLength(), 1024u);
    // A new load replaces the name, the image and the counters together, so sentLength, lastChunk
    // and totalLength describe only the new file.
    transfer.load("b.bin", "/b.bin", pattern(10));
    EXPECT_EQ(transfer.sentLength(), 0u);
    EXPECT_FALSE(transfer.lastChunk());
    EXPECT_EQ(transfer.totalLength(), 10u);
    EXPECT_EQ(transfer.fileName(), "b.bin");
    // clear leaves no image and an empty file name.
    transfer.clear();
    EXPECT_FALSE(transfer.hasImage());
    EXPECT_EQ(transfer.fileName(), "");
}

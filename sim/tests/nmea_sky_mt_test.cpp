// The simulated receiver's NMEA output and restarts, over a real pseudo-terminal.
#include "platform/SerialDevice.h"
#include "tracker/NmeaSky.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Every sentence "$...*HH\r\n" with a correct XOR; the TTF line carries none.
bool wellFormed(const std::string& s)
{
    // Six characters is the shortest text that can hold "$", a star, two hex digits and CR LF. A
    // TTF line passes on the first checks, since it has no checksum.
    if (s.size() < 6 || s[0] != '$' || s.substr(s.size() - 2) != "\r\n")
        return false;
    if (s.find("TTF,") != std::string::npos)
        return true;
    const std::size_t star = s.find('*');
    // star + 5 == size means exactly two hex digits and CR LF follow the star.
    if (star == std::string::npos || star + 5 != s.size())
        return false;
    // The checksum is the XOR of every byte between '$' and '*', both left out.
    unsigned x = 0;
    for (std::size_t i = 1; i < star; ++i)
        x ^= static_cast<unsigned char>(s[i]);
    return std::stoul(s.substr(star + 1, 2), nullptr, 16) == x;
}

// Returns field n, where field 0 is the keyword and both ',' and '*' separate fields, so the
// checksum is a field of its own. A field past the end gives "". For example,
// field("$GNRMC,x,A*..", 2) is "A".
std::string field(const std::string& s, int n)
{
    std::size_t pos = 0;
    for (int i = 0; i < n; ++i) {
        pos = s.find_first_of(",*", pos);
        if (pos == std::string::npos)
            return {};
        ++pos;
    }
    // When no separator follows, the subtraction from npos is huge and substr takes the rest of
    // the text.
    return s.substr(pos, s.find_first_of(",*", pos) - pos);
}

// One epoch is exactly nine sentences in a fixed order, each well formed.
TEST(NmeaSky, OneEpochIsACompleteSet)
{
    sim::NmeaSky sky;
    const std::vector<std::string> set = sky.epoch();
    std::vector<std::string> keywords;
    for (const std::string& s : set) {
        EXPECT_TRUE(wellFormed(s)) << s;
        keywords.push_back(s.substr(0, s.find(',')));
    }
    const std::vector<std::string> expected = {"$GNGGA", "$GNGSA", "$GNGSA", "$GPGSV", "$GPGSV", "$GPGSV",
                                               "$GLGSV", "$GLGSV", "$GNRMC"};
    EXPECT_EQ(keywords, expected);
    EXPECT_EQ(field(set[0], 7), "10") << "GGA: satellites used, both systems";
    EXPECT_EQ(field(set[1], 3), "02") << "GPS GSA lists GPS first";
    EXPECT_EQ(field(set[2], 3), "65") << "GLONASS GSA lists GLONASS first";
    EXPECT_EQ(field(set[3], 3), "09");
    EXPECT_EQ(field(set[4], 7), "") << "untracked satellite 13 has an empty SNR";
    EXPECT_EQ(field(set[8], 2), "A");
    // GGA field 1 is the UTC time, so it must differ between two epochs.
    EXPECT_NE(field(set[0], 1), field(sky.epoch()[0], 1)) << "the clock advances";
}

TEST(NmeaSky, RestartDropsTheFixThenReportsTimeToFirstFix)
{
    // Each row gives the restart sentence, the epochs until the fix, and the expected TTF talker.
    // With GLONASS satellites unused, a factory restart reports on the GPS talker.
    struct { const char* command; int epochs; const char* talker; bool gpsOnly; } rows[] = {
        {"$PORST,W*31", sim::NmeaSky::kWarmFixEpochs, "$GNTTF", false},
        {"$PORST,F*20", sim::NmeaSky::kFactoryFixEpochs, "$GPTTF", true},
    };
    for (const auto& r : rows) {
        sim::NmeaSky sky;
        if (r.gpsOnly)
            for (auto& s : sky.glonass)
                s.used = false;
        // An unknown restart letter is refused and must not disturb the sky.
        EXPECT_FALSE(sky.restart("$PORST,X*00"));
        ASSERT_TRUE(sky.restart(r.command));
        std::string ttf;
        int epoch = 0;
        // At most 20 epochs are run. The loop ends after the epoch that held the TTF line, so
        // epoch counts that epoch too.
        for (; epoch < 20 && ttf.empty(); ++epoch) {
            for (const std::string& s : sky.epoch()) {
                if (s.find("TTF,") != std::string::npos)
                    ttf = s;
                // The no-fix check applies only before the final epoch, which may already report
                // the fix.
                if (epoch + 1 < r.epochs && s.rfind("$GNGSA", 0) == 0) {
                    EXPECT_EQ(field(s, 2), "1") << "no fix while acquiring";
                }
            }
        }
        EXPECT_EQ(epoch, r.epochs) << r.command;
        // The TTF line is the talker, the epoch count and CR LF, with no checksum.
        EXPECT_EQ(ttf, std::string(r.talker) + "," + std::to_string(r.epochs) + "\r\n");
    }
}

// Exercises the full path: the streamer sends an epoch every 50 ms over the tracker's
// pseudo-terminal, and a restart written to the port must bring a TTF line.
TEST(NmeaStreamer, StreamsOverThePtyAndAnswersRestarts)
{
    sim::TrackerSim tracker;
    sim::NmeaStreamer streamer(tracker, 50ms);
    common::SerialDevice port;
    ASSERT_EQ(port.open(tracker.portPath(), common::SerialSettings{}), "");
    streamer.start();

    std::string seen;
    auto readUntil = [&](const std::string& needle) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (seen.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            char buf[4096];
            // Each read waits at most 100 ms, so the 10 s deadline is checked often even when
            // nothing arrives.
            if (port.waitReadable(100ms) == common::SerialDevice::Wait::Readable) {
                const long n = port.read(buf, sizeof buf);
                if (n > 0)
                    seen.append(buf, static_cast<std::size_t>(n));
            }
        }
        return seen.find(needle) != std::string::npos;
    };
    ASSERT_TRUE(readUntil("$GNRMC"));
    // 13 is the length of "$PORST,W*31" plus CR LF.
    ASSERT_EQ(port.write("$PORST,W*31\r\n", 13), 13u);
    ASSERT_TRUE(tracker.waitForRequest("$PORST", 5s));
    EXPECT_TRUE(readUntil("$GNTTF,3\r\n"));
    streamer.stop();
    EXPECT_GE(streamer.epochsSent(), 4);
}

} // namespace

// The simulated tracker's configuration: what it answers, what it stores, and
// the faults it plays, seen from the far end of its pseudo-terminal.
#include "platform/SerialDevice.h"
#include "tracker/ConfigBehaviour.h"
#include "tracker/TrackerSim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace std::chrono_literals;

namespace {

// Members are built in declaration order, so config can take tracker in its initializer. They are
// destroyed in reverse: the port closes first, then config removes its responders while the
// tracker still exists.
class TrackerConfigTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(port.open(tracker.portPath(), common::SerialSettings{}), ""); }

    void send(const std::string& line) { ASSERT_EQ(port.write(line.data(), line.size()), line.size()); }

    // Everything that arrives until a CR LF and then a quiet spell.
    std::string receiveLine()
    {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            // After 100 ms without data, the reply counts as done only if it ends in CR LF.
            // Otherwise the loop keeps waiting until the 10 s deadline and returns whatever
            // arrived.
            if (port.waitReadable(100ms) != common::SerialDevice::Wait::Readable) {
                if (got.size() >= 2 && got.compare(got.size() - 2, 2, "\r\n") == 0)
                    break;
                continue;
            }
            char buffer[4096];
            const long n = port.read(buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

    sim::TrackerSim tracker;
    sim::ConfigBehaviour config{tracker};
    common::SerialDevice port;
};

TEST_F(TrackerConfigTest, StoresAWriteEchoesItAndReportsItOnRead)
{
    // After the admin code come the fixed "2", code/value pairs, an area block and the port pairs.
    // The 150 and 151 after codes 26 and 27 sit in value positions, so the scan for the 150 code
    // does not stop there.
    const std::string echo =
        "2,2,1,3,apn,4,,5,,6,,10,42,11,,12,,13,,14,,15,+1,16,0,17,0,22,,23,,24,1,25,0,26,150,27,151,30,,31,,"
        "40,0,42,,43,,45,0,46,,47,0,48,,49,0,50,,51,0,52,0,53,,60,0,62,,63,,64,,65,,66,,67,,68,,69,,"
        "70,1,71,0,72,1,80,0,1.5,N,2.5,S,3.5,E,4.5,W,"
        "100,1,101,0,102,0,103,0,104,0,105,0,110,0,111,1.1,112,0,113,2.2,121,0,122,3.3,123,0,124,4.4";
    send("&CONFSQ,ADM1234," + echo + ",150,ADM1234,151,23,152,10,153,TARVIKCO\r\n");
    // The reply's tail comes from the stored software, hardware, company and odometer, not from
    // the 151–153 values that were sent.
    EXPECT_EQ(receiveLine(), "&CONFSR," + echo + ",151,12,152,34,153,SIMTRACK,154,123456\r\n");
    EXPECT_EQ(config.confsqCount(), 1);

    const sim::SimConfig stored = config.config();
    EXPECT_EQ(stored.values.at("26"), "150");
    EXPECT_EQ(stored.values.at("124"), "4.4");
    ASSERT_EQ(stored.areas.size(), 1u);
    EXPECT_EQ(stored.areas[0][7], "W");

    send("&CONFGQ,ADM1234,2\r\n");
    const std::string reply = receiveLine();
    EXPECT_EQ(reply.substr(0, 22), "&CONFGR,0,2,1,3,apn,4,");
    EXPECT_NE(reply.find(",70,1,71,0,72,1,80,0,1.5,N,2.5,S,3.5,E,4.5,W,100,1,"), std::string::npos);
    EXPECT_NE(reply.find(",124,4.4,151,12,152,34,153,SIMTRACK,154,123456\r\n"), std::string::npos);
}

TEST_F(TrackerConfigTest, FaultsShapeTheReply)
{
    sim::ConfigFaults f;
    f.dropPair = "5";
    f.extraPairAfter = "10";
    f.areaCountText = "11";
    f.extraFields = 3;
    f.highBytes = true;
    config.setFaults(f);
    // Built with no port and no line end. On the default config, pair 5 is dropped and 7,extra
    // follows 10. The count of 11 with two stored areas makes areas 2 to 10 take the fallback
    // corners, so the last is 90,10.
    const std::string line = config.confgrLine();
    EXPECT_EQ(line.find(",5,simuser"), std::string::npos);
    EXPECT_NE(line.find(",4,10.1.1.1,6,simpw,"), std::string::npos);
    EXPECT_NE(line.find(",10,654321,7,extra,11,"), std::string::npos);
    EXPECT_NE(line.find(",72,11,80,0,"), std::string::npos);
    EXPECT_NE(line.find(",90,10,1.0,N,"), std::string::npos);
    EXPECT_EQ(line.substr(line.size() - 6), ",x,x,x");
    EXPECT_NE(line.find("SIM\xB0\xE9TRK"), std::string::npos);

    // A wrong admin code gets no reply at all. With no CR LF, receiveLine would wait out its
    // deadline, so only readability is checked.
    f = {};
    f.requiredAdmin = "RIGHT12";
    f.noLineEnd = true;
    config.setFaults(f);
    send("&CONFGQ,WRONG12,2\r\n");
    EXPECT_EQ(port.waitReadable(300ms), common::SerialDevice::Wait::Timeout);
    send("&CONFGQ,RIGHT12,2\r\n");
    ASSERT_TRUE(port.waitReadable(5s) == common::SerialDevice::Wait::Readable);
}

TEST(TrackerConfigFile, LoadsAConfigurationFile)
{
    sim::TrackerSim tracker;
    sim::ConfigBehaviour config(tracker);
    const auto path = std::filesystem::temp_directory_path() / "tracker-config-test.txt";
    {
        std::ofstream out(path, std::ios::binary);
        // Forty-two head values map in order, so code 2 gets "1" and code 69 gets "42". Then come
        // the odometer, 70, 71, an area count of 1, two corners, and the 14 port values.
        out << "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,"
               "33,34,35,36,37,38,39,40,41,42,odo,1,0,1,11,N,12,E,21,S,22,W,p1,p2,p3,p4,p5,p6,p7,p8,p9,"
               "p10,p11,p12,p13,p14,";
    }
    ASSERT_TRUE(config.loadFile(path.string()));
    std::filesystem::remove(path);
    const sim::SimConfig c = config.config();
    EXPECT_EQ(c.values.at("2"), "1");
    EXPECT_EQ(c.values.at("69"), "42");
    EXPECT_EQ(c.odometer, "odo");
    ASSERT_EQ(c.areas.size(), 1u);
    // The file goes corner by corner; the line both latitudes first.
    EXPECT_EQ(c.areas[0], (std::array<std::string, 8>{"11", "N", "21", "S", "12", "E", "22", "W"}));
    EXPECT_EQ(c.values.at("124"), "p14");
    // A file that cannot be opened returns false before the stored config is touched.
    EXPECT_FALSE(config.loadFile("/nonexistent/file.txt"));
}

} // namespace

// The configuration exchange over the real link and receive thread, headless:
// the record is touched on the UI thread only, while replies arrive in pieces.
#include "core/ConfigExchange.h"
#include "testing/LinkRig.h"
#include "testing/TaskThreadInvoker.h"
#include "tracker/ConfigBehaviour.h"

#include <gtest/gtest.h>

using namespace tarvik;
using namespace std::chrono_literals;

namespace {

// The configuration dialog's reply handling without its controls.
class HeadlessConfiguration : public ConfigurationHandler {
public:
    HeadlessConfiguration(ConfigRecord& record, common::Notifier& notifier) : m_record(record), m_notifier(notifier) {}
    void OnConfgrReply(std::string_view line) override { applyConfgrReply(m_record, line, false, m_notifier); }
    void OnConfsrReply(std::string_view line) override { applyConfsrReply(m_record, line, m_notifier); }
    std::string LastConfsq() const override { return m_record.m_strLastConfsq; }
    void SetStatusText(const std::string& text) override { status = text; }
    std::string status;  // UI thread

private:
    ConfigRecord& m_record;
    common::Notifier& m_notifier;
};

class ConfigExchangeMt : public ::testing::Test, public LinkRig<TaskThreadInvoker> {
protected:
    ConfigExchangeMt() : LinkRig("/tmp/tarvik-cfgmt-XXXXXX")
    {
        // The reply's pieces must join up even when a loaded machine stretches
        // the gaps between them past the usual quiet time.
        path.SetQuietFlush(5s);
        ui.runAndWait([&] {
            record.m_strAdminCode = "ADM1234";
            comm.Directory().Register(static_cast<ConfigurationHandler*>(&handler));
            EXPECT_TRUE(comm.OpenPort(tracker.portPath()));
            EXPECT_TRUE(path.Start());
        });
    }
    ~ConfigExchangeMt() override
    {
        ui.runAndWait([&] { comm.ClosePort(); });
        closeLink();
    }

    // Waits (reading on the UI thread) until the status reads `text`, then clears it.
    bool waitStatus(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            bool seen = false;
            ui.runAndWait([&] {
                seen = handler.status == text;
                if (seen)
                    handler.status.clear();
            });
            if (seen)
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    std::string boxes() const
    {
        std::string all;
        for (const auto& text : notifier.texts())
            all += "box: " + text + "\n";
        return all;
    }

    sim::ConfigBehaviour trackerConfig{tracker};
    ConfigRecord record;  // UI thread
    HeadlessConfiguration handler{record, notifier};
};

TEST_F(ConfigExchangeMt, ReadsAndWritesWhileRepliesArriveInPieces)
{
    sim::ConfigFaults faults;
    faults.chunk = 97;
    faults.gap = 15ms;
    faults.nmeaAround = true;
    trackerConfig.setFaults(faults);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ui.runAndWait([&] { EXPECT_EQ(comm.WriteComm(buildConfgq(record)), 19u); });
        ASSERT_TRUE(waitStatus("Recv &CONFGR")) << boxes();
        ui.runAndWait([&] {
            EXPECT_EQ(record.field(10), "654321");
            EXPECT_EQ(record.m_strAreaLongitude[1][1], "12859.7500");
            record.field(11) = "Round" + std::to_string(round);
            record.field(27) = "151";
            const auto line = prepareConfsq(record, notifier);
            ASSERT_TRUE(line);
            record.m_strLastConfsq = *line;
            EXPECT_EQ(comm.WriteComm(*line), line->size());
        });
        ASSERT_TRUE(waitStatus("Recv &CONFSR")) << boxes();
        EXPECT_EQ(trackerConfig.config().values.at("11"), "Round" + std::to_string(round));
    }
    EXPECT_EQ(notifier.count(), 0u) << boxes();
    ui.runAndWait([&] {
        EXPECT_EQ(record.field(153), "SIMTRACK");
        EXPECT_EQ(record.field(154), "123456");
    });
}

} // namespace

#pragma once
// A flashing run against the simulated receiver: firmware files with a
// descriptor, a sink that keeps the log as the form would, and a runner.
#include "core/DMU.h"
#include "core/LoaderConstants.h"
#include "core/LogLines.h"
#include "core/SystemWriteThrU.h"
#include "receiver/ReceiverSim.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>

namespace rig {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Sim = sim::ReceiverSim;

// The 93-byte descriptor a firmware file carries.
inline Bytes Descriptor(const std::string& major, const std::string& minor, const std::string& date,
                        const std::string& time)
{
    Bytes d(93, 0);
    auto put = [&](std::size_t at, const std::string& s) { std::memcpy(d.data() + at, s.data(), s.size()); };
    put(0, "=== Device ID");
    put(13, " : ... ");
    put(20, "RX5813");
    put(26, major);
    put(29, minor);
    put(32, date);
    put(44, time);
    put(53, "test build");
    return d;
}

// A firmware file of n bytes (never all 0xFF in a block) with the descriptor at `at` (or none).
inline Bytes Firmware(std::size_t n, std::optional<std::size_t> at)
{
    Bytes f(n);
    std::uint32_t x = 12345;
    for (auto& b : f) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
        if (b == 0xFF)
            b = 0x10;
    }
    if (at) {
        Bytes d = Descriptor("1", "23", "Nov 26 2009", "12:34:56");
        std::copy(d.begin(), d.end(), f.begin() + static_cast<std::ptrdiff_t>(*at));
    }
    return f;
}

inline Bytes Resident(std::size_t n = 600)
{
    Bytes r(n);
    for (std::size_t i = 0; i < n; ++i)
        r[i] = static_cast<std::uint8_t>(i * 31 + 7);  // 0x03, 0x0D, 0x11, 0x13 included
    return r;
}

inline omsley::FlashImages Images(const Bytes& file, const Bytes& resident)
{
    omsley::FlashImages images;
    images.SystemImage = *omsley::buildSystemImage(file);
    images.ImageSum = omsley::byteSum(images.SystemImage);
    images.ResidentImage = resident;
    return images;
}

inline omsley::LoaderTimings FastTimings()
{
    omsley::LoaderTimings t;
    t.beforeRestart = 50;
    t.restartAck = 1500;
    t.beforeCountdown = 10;
    t.countdownTick = 150;
    t.beforeUpload = 30;
    t.loaderReady = 1500;
    t.afterReady = 30;
    // Replies get room for a loaded machine: a reply given up on arrives late
    // and is taken as the answer to what follows.
    t.eraseReply = 3000;
    t.blockReply = 1500;
    t.sumReply = 1500;
    t.beforeRetry = 400;  // longer than the simulator's silence before it drops a partial block
    t.readReply = 1500;
    t.beforeStart = 20;
    return t;
}

class RecordingSink : public omsley::ProgressSink {
public:
    void AddLog(const omsley::TProgressInfo& info) override
    {
        std::lock_guard lock(m_mutex);
        records.push_back(info);
        omsley::addLogLine(lines, info);
    }
    void ShowVersions(int result, const omsley::TReceiverVersions& v) override
    {
        std::function<void()> then;
        {
            std::lock_guard lock(m_mutex);
            shown.push_back(result);
            versions = v;
            then = onShow;
        }
        m_cv.notify_all();
        if (then)
            then();
    }
    void FinalReport(int result, const omsley::TReceiverVersions& v) override
    {
        {
            std::lock_guard lock(m_mutex);
            final = result;
            versions = v;
        }
        m_cv.notify_all();
    }
    bool WaitFinal(std::chrono::milliseconds limit = 60s)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return final.has_value(); });
    }
    bool WaitShown(std::size_t count, std::chrono::milliseconds limit = 60s)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return shown.size() >= count; });
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_mutex);
        return lines;
    }
    std::vector<std::string> Statuses()
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& r : records)
            out.push_back(r.Status);
        return out;
    }
    bool HasLineStartingWith(const std::string& prefix)
    {
        for (const auto& l : Lines())
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<omsley::TProgressInfo> records;
    std::vector<std::string> lines;
    std::vector<int> shown;
    std::optional<int> final;
    omsley::TReceiverVersions versions;
    std::function<void()> onShow;
};

enum class Reset { Manual, AutoBinr, AutoNmea };

// The simulator is told the updater's stand-ins for the bootloader's prompt and answer.
inline Sim::Config WithStandIns(Sim::Config cfg)
{
    cfg.bootPrompt = omsley::loader::BootPrompt;
    cfg.promptAnswer = omsley::loader::PromptAnswer;
    return cfg;
}

// The client connected (Auto) or not (Manual), ready for a flashing thread.
struct Session {
    Session(Sim::Config cfg, Reset reset, int rate = 115200, const std::function<void(Sim&)>& setup = {})
        : receiver(WithStandIns(std::move(cfg)))
    {
        if (setup)
            setup(receiver);
        receiver.Start();
        client.SetTimeout(1500);
        if (reset == Reset::Manual)
            return;
        std::mutex m;
        std::condition_variable cv;
        bool answered = false;
        client.SetOnConnected([&] {
            std::lock_guard lock(m);
            answered = true;
            cv.notify_all();
        });
        client.Connect(receiver.SlavePath(), rate, reset == Reset::AutoBinr ? omsley::ProtocolBinr : omsley::ProtocolNmea);
        std::unique_lock lock(m);
        connected = cv.wait_for(lock, 10s, [&] { return answered; });
        lock.unlock();
        client.SetOnConnected(nullptr);
    }
    Sim receiver;
    omsley::TNavReceiver client;
    bool connected = false;
};

namespace ld = omsley::loader;
using omsley::TSystemWriteThr;
using omsley::buildSystemImage;

// A file whose image reaches just past the probe address, descriptor near its end:
// the read-back finds the end of the data and the descriptor in a few reads.
constexpr std::size_t BigFile = ld::ProbeDistance + 500;
inline const std::size_t BigDescriptorAt = BigFile - 300;

struct FlashRunner {
    FlashRunner(Sim::Config cfg, Reset reset, Bytes file, int rate = 115200, bool russian = false,
        std::string comPort = {}, omsley::LoaderTimings timings = FastTimings())
        : session(Prepare(std::move(cfg), file), reset, rate), firmware(std::move(file))
    {
        if (reset != Reset::Manual) {
            EXPECT_TRUE(session.connected);
        }
        if (comPort.empty())
            comPort = session.receiver.SlavePath();
        worker = std::make_unique<TSystemWriteThr>(session.client, comPort, Images(firmware, resident), russian, sink,
                                                   timings);
    }
    static Sim::Config Prepare(Sim::Config cfg, const Bytes&)
    {
        cfg.expectedResident = Resident();
        if (cfg.resyncSilenceMs == Sim::Config{}.resyncSilenceMs)
            cfg.resyncSilenceMs = 300;
        return cfg;
    }
    Bytes FlashImage() { return session.receiver.FlashBytes(ld::FirmwareArea, firmware.size() + 8); }
    Bytes Image() { return *buildSystemImage(firmware); }

    Bytes resident = Resident();
    RecordingSink sink;
    Session session;
    Bytes firmware;
    std::unique_ptr<TSystemWriteThr> worker;
};

inline Sim::Config Manual()
{
    Sim::Config cfg;
    cfg.startInBoot = true;
    return cfg;
}

inline std::string Hex(char c)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned char>(c));
    return text;
}

inline std::vector<std::string> WithoutTimes(std::vector<std::string> lines)
{
    for (auto& l : lines)
        if (l.size() > 8 && l[l.size() - 3] == ':' && l[l.size() - 6] == ':')
            l.replace(l.size() - 8, 8, "hh:mm:ss");
    return lines;
}


} // namespace rig

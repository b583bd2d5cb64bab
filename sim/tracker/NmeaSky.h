#pragma once
// The tracker's GPS/GLONASS receiver as the simulator plays it: a sky of
// satellites, the 1 Hz NMEA set it sends (GGA, GSA per system, GSV for GPS and
// GLONASS, RMC) and the restart commands it obeys. A restart drops the fix for
// a few epochs, then reports the time to first fix once ("$GNTTF", or "$GPTTF"
// / "$GLTTF" when only one system is used). Own sentence builder and checksum:
// nothing is shared with the tool.
#include "tracker/TrackerSim.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sim {

struct SkySatellite {
    int prn = 0;
    int elevation = 0;  // degrees
    int azimuth = 0;    // degrees
    int snr = 0;        // dB-Hz; 0 = not tracked (empty field)
    bool used = false;  // in the fix
};

// "$" body "*" two upper-case hex digits CR LF.
std::string nmeaFrame(std::string_view body);

class NmeaSky {
public:
    static constexpr const char* kWarmStart = "$PORST,W*31";
    static constexpr const char* kFactoryStart = "$PORST,F*20";
    static constexpr int kWarmFixEpochs = 3;
    static constexpr int kFactoryFixEpochs = 6;

    NmeaSky();  // 9 GPS and 6 GLONASS satellites, a 3-D fix

    std::vector<SkySatellite> gps;
    std::vector<SkySatellite> glonass;

    // The sentences of one epoch, each with CR LF; advances the clock a second.
    std::vector<std::string> epoch();

    // Obeys a restart line (without CR LF); false for anything else.
    bool restart(std::string_view line);
    int restarts() const { return m_restarts; }
    bool hasFix() const { return m_epochsToFix == 0; }

private:
    std::string timeText() const;
    std::string gga() const;
    std::string gsa(const std::vector<SkySatellite>& system) const;
    std::vector<std::string> gsv(const char* talker, const std::vector<SkySatellite>& system) const;
    std::string rmc() const;
    int usedCount() const;

    int m_second = 12 * 3600 + 35 * 60 + 19;
    int m_epochsToFix = 0;      // 0: fix held
    int m_epochsSinceRestart = 0;
    int m_restarts = 0;
    bool m_ttfDue = false;
};

// Streams a sky's epochs from a tracker simulator once a period and answers
// "$PORST" restart requests.
class NmeaStreamer {
public:
    explicit NmeaStreamer(TrackerSim& sim, std::chrono::milliseconds period = std::chrono::seconds(1));
    ~NmeaStreamer();  // stops
    NmeaStreamer(const NmeaStreamer&) = delete;
    NmeaStreamer& operator=(const NmeaStreamer&) = delete;

    // Epochs are sent only while sendNow() holds (a tracker nobody listens
    // to); set before start().
    void setGate(std::function<bool()> sendNow) { m_gate = std::move(sendNow); }
    void start();
    void stop();
    // Runs f on the sky under the streamer's lock (to change satellites).
    template <class F>
    void withSky(F f)
    {
        std::lock_guard lock(m_state->mutex);
        f(m_state->sky);
    }
    int epochsSent() const;

private:
    void run();

    // Shared with the restart responder, which the simulator may still be
    // running on its reader thread while the streamer goes away.
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        NmeaSky sky;
        int epochsSent = 0;
        bool stop = false;
    };

    TrackerSim& m_sim;
    std::chrono::milliseconds m_period;
    std::function<bool()> m_gate;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::thread m_thread;
};

} // namespace sim

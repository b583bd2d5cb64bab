#pragma once
// The tracker's configuration: it answers &CONFGQ with &CONFGR from the
// configuration it holds, stores what &CONFSQ sets and answers with &CONFSR
// (the echo and its own product fields). Faults on request: silence, a reply
// in chunks with gaps, a missing or extra pair, a changed echo character, no
// line end, an area count beyond ten or below zero, too many fields, bytes
// above 0x7F, NMEA lines around the reply.
#include "tracker/TrackerSim.h"

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct SimConfig {
    std::map<std::string, std::string> values;      // by code text: 2..69, 70, 71, 100..124
    std::vector<std::array<std::string, 8>> areas;  // lat0, ns0, lat1, ns1, lon0, ew0, lon1, ew1
    std::string sw = "12";
    std::string hw = "34";
    std::string company = "SIMTRACK";
    std::string odometer = "123456";
};

struct ConfigFaults {
    bool silent = false;                 // no reply at all
    std::string requiredAdmin;           // non-empty: silent for any other admin code
    std::string tokenOne = "0";          // &CONFGR's unread second token
    std::size_t chunk = 0;               // reply in pieces of this size ...
    std::chrono::milliseconds gap{0};    // ... with this gap between them
    std::string dropPair;                // &CONFGR leaves this code's pair out
    std::string extraPairAfter;          // &CONFGR adds ",7,extra" after this code's pair
    int alterEchoAt = -1;                // &CONFSR changes the echo's character here
    bool noLineEnd = false;              // reply without CR LF
    std::size_t truncateAt = 0;          // non-zero: the reply line cut to this many bytes
    std::string areaCountText;           // &CONFGR's field 72 (areas sent: its number, at least 0)
    std::size_t extraFields = 0;         // empty fields added at the end
    bool highBytes = false;              // the company name holds bytes above 0x7F
    bool nmeaAround = false;             // an NMEA sentence before and after the reply
};

class ConfigBehaviour {
public:
    explicit ConfigBehaviour(TrackerSim& sim);  // answers &CONFGQ and &CONFSQ from now on
    ~ConfigBehaviour();
    ConfigBehaviour(const ConfigBehaviour&) = delete;
    ConfigBehaviour& operator=(const ConfigBehaviour&) = delete;

    static SimConfig defaultConfig();  // every field valid, geofencing on with two areas

    SimConfig config() const;
    void setConfig(SimConfig config);
    void setFaults(ConfigFaults faults);
    // Loads a configuration text file (values and commas, no codes); false when unreadable.
    bool loadFile(const std::string& path);

    std::string confgrLine() const;  // the reply to &CONFGQ as it would be sent now
    int confsqCount() const;         // &CONFSQ requests stored

private:
    void onConfgq(const TrackerRequest& request);
    void onConfsq(const TrackerRequest& request);
    void deliver(const std::string& line, const ConfigFaults& faults);
    std::string confgrLocked() const;

    TrackerSim& m_sim;
    mutable std::mutex m_mutex;
    SimConfig m_config;
    ConfigFaults m_faults;
    int m_confsqCount = 0;
};

} // namespace sim

/*
 * Plays a tracker's configuration side on a TrackerSim. The constructor registers handlers for
 * &CONFGQ and &CONFSQ, and the destructor removes them. One mutex guards the stored SimConfig, the
 * fault settings and the &CONFSQ count. Each handler copies the faults and builds its reply under
 * the lock, then sends it outside the lock through deliver, which adds the framing faults. Replies
 * and configuration files share one field order: head codes, an optional area block, then port
 * codes. loadFile reads that order and replaces the stored config.
 */
#include "tracker/ConfigBehaviour.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

// The tracker's field order, written from its side of the protocol.
const char* const kHeadCodes[] = {"2", "3", "4", "5", "6", "10", "11", "12", "13", "14", "15", "16", "17", "22",
                                  "23", "24", "25", "26", "27", "30", "31", "40", "42", "43", "45", "46", "47",
                                  "48", "49", "50", "51", "52", "53", "60", "62", "63", "64", "65", "66", "67",
                                  "68", "69"};
const char* const kPortCodes[] = {"100", "101", "102", "103", "104", "105", "110",
                                  "111", "112", "113", "121", "122", "123", "124"};

// getline drops a final empty piece, so a trailing comma adds one back: "a,b," gives three pieces,
// "" gives none, and "a,,b" keeps its empty middle.
std::vector<std::string> splitAtCommas(const std::string& text)
{
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(text);
    while (std::getline(in, piece, ','))
        out.push_back(piece);
    if (!text.empty() && text.back() == ',')
        out.emplace_back();
    return out;
}

// NMEA 0183 framing: the XOR of the body bytes between $ and *, written as two uppercase hex
// digits, then CR LF.
std::string nmea(const std::string& body)
{
    unsigned char sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    static const char* hex = "0123456789ABCDEF";
    return "$" + body + "*" + hex[sum >> 4] + hex[sum & 15] + "\r\n";
}

} // namespace

// Starts from defaultConfig. The handlers capture this, and the destructor removes both of them
// before the members go away.
ConfigBehaviour::ConfigBehaviour(TrackerSim& sim) : m_sim(sim), m_config(defaultConfig())
{
    m_sim.onRequest("&CONFGQ", [this](const TrackerRequest& r, TrackerSim&) { onConfgq(r); });
    m_sim.onRequest("&CONFSQ", [this](const TrackerRequest& r, TrackerSim&) { onConfsq(r); });
}

ConfigBehaviour::~ConfigBehaviour()
{
    m_sim.removeResponder("&CONFGQ");
    m_sim.removeResponder("&CONFSQ");
}

// Sets every head and port code and turns areas on. The two areas are laid out as latitude,
// hemisphere, latitude, hemisphere, then the two longitudes. Software, hardware, company and
// odometer keep SimConfig's own defaults.
SimConfig ConfigBehaviour::defaultConfig()
{
    SimConfig c;
    const std::pair<const char*, const char*> values[] = {
        {"2", "0000"}, {"3", "internet.sim"}, {"4", "10.1.1.1"}, {"5", "simuser"}, {"6", "simpw"},
        {"10", "654321"}, {"11", "SimCar"}, {"12", "+8201099998888"}, {"13", "cc.sim.example"}, {"14", "9000"},
        {"15", "-3"}, {"16", "1"}, {"17", "1"}, {"22", "600"}, {"23", "45"}, {"24", "12"}, {"25", "5"},
        {"26", "250"}, {"27", "90"}, {"30", "upg.sim.example"}, {"31", "6567"}, {"40", "1"}, {"42", "15"},
        {"43", "110"}, {"45", "0"}, {"46", "+821011"}, {"47", "1"}, {"48", "+821022"}, {"49", "0"},
        {"50", "+821033"}, {"51", "1"}, {"52", "1"}, {"53", "+821044"}, {"60", "2"}, {"62", "smtp.sim"},
        {"63", "gprs.sim.example"}, {"64", "7001"}, {"65", "30"}, {"66", "ops@sim.example"}, {"67", "mailer"},
        {"68", "mailpw"}, {"69", "car@sim.example"}, {"70", "1"}, {"71", "1"},
        {"100", "1"}, {"101", "1"}, {"102", "0"}, {"103", "1"}, {"104", "0"}, {"105", "1"}, {"110", "1"},
        {"111", "2.5"}, {"112", "1"}, {"113", "3.3"}, {"121", "1"}, {"122", "12.6"}, {"123", "0"}, {"124", "4.1"},
    };
    for (const auto& [code, value] : values)
        c.values[code] = value;
    c.areas.push_back({"3733.0000", "N", "3731.0000", "N", "12700.0000", "E", "12658.0000", "E"});
    c.areas.push_back({"3500.5000", "N", "3459.5000", "N", "12900.2500", "E", "12859.7500", "E"});
    return c;
}

SimConfig ConfigBehaviour::config() const
{
    std::lock_guard lock(m_mutex);
    return m_config;
}

void ConfigBehaviour::setConfig(SimConfig config)
{
    std::lock_guard lock(m_mutex);
    m_config = std::move(config);
}

void ConfigBehaviour::setFaults(ConfigFaults faults)
{
    std::lock_guard lock(m_mutex);
    m_faults = std::move(faults);
}

int ConfigBehaviour::confsqCount() const
{
    std::lock_guard lock(m_mutex);
    return m_confsqCount;
}

// Starts from the stored config, so whatever the file does not reach stays as it was, such as the
// areas when 70 is "0". Fields the file runs short of become empty strings through next.
bool ConfigBehaviour::loadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream text;
    text << in.rdbuf();
    const std::vector<std::string> v = splitAtCommas(text.str());
    std::size_t at = 0;
    auto next = [&]() -> std::string { return at < v.size() ? v[at++] : std::string(); };

    SimConfig c = config();
    for (const char* code : kHeadCodes)
        c.values[code] = next();
    c.odometer = next();
    c.values["70"] = next();
    // Any value but "0" reads an area block; the reply side writes one only for "1".
    if (c.values["70"] != "0") {
        c.values["71"] = next();
        // atoi gives 0 for text that is not a number, which leaves no areas; at most ten areas are
        // read.
        const int n = std::atoi(next().c_str());
        c.areas.clear();
        for (int i = 0; i < n && i < 10; ++i) {
            std::array<std::string, 8> a;
            for (int corner = 0; corner < 2; ++corner) {  // the file goes corner by corner
                a[0 + 2 * corner] = next();  // latitude
                a[1 + 2 * corner] = next();  // north/south
                a[4 + 2 * corner] = next();  // longitude
                a[5 + 2 * corner] = next();  // east/west
            }
            c.areas.push_back(a);
        }
    }
    for (const char* code : kPortCodes)
        c.values[code] = next();
    setConfig(std::move(c));
    return true;
}

std::string ConfigBehaviour::confgrLine() const
{
    std::lock_guard lock(m_mutex);
    return confgrLocked();
}

std::string ConfigBehaviour::confgrLocked() const
{
    const SimConfig& c = m_config;
    const ConfigFaults& f = m_faults;
    std::string out = "&CONFGR," + f.tokenOne;
    // Every code/value pair goes through here. dropPair omits the pair, and extraPairAfter appends
    // 7,extra after it even when that pair was dropped. The area block and the x fields bypass
    // this.
    auto pair = [&](const std::string& code, const std::string& value) {
        if (code != f.dropPair)
            out += "," + code + "," + value;
        if (code == f.extraPairAfter)
            out += ",7,extra";
    };
    // A code missing from the map gives an empty value.
    auto value = [&](const char* code) {
        const auto it = c.values.find(code);
        return it == c.values.end() ? std::string() : it->second;
    };
    for (const char* code : kHeadCodes)
        pair(code, value(code));
    pair("70", value("70"));
    if (value("70") == "1") {
        pair("71", value("71"));
        // The count written may differ from the areas stored. With "11" and two stored, areas 2 to
        // 10 take the fallback. atoi's result is clamped at 0, so negative text writes no areas.
        const std::string countText = f.areaCountText.empty() ? std::to_string(c.areas.size()) : f.areaCountText;
        pair("72", countText);
        const int n = std::max(0, std::atoi(countText.c_str()));
        for (int i = 0; i < n; ++i) {
            const std::array<std::string, 8> fallback{"1.0", "N", "2.0", "N", "3.0", "E", "4.0", "E"};
            const auto& a = static_cast<std::size_t>(i) < c.areas.size() ? c.areas[static_cast<std::size_t>(i)] : fallback;
            out += "," + std::to_string(80 + i) + "," + std::to_string(i);
            for (const auto& text : a)
                out += "," + text;
        }
    }
    for (const char* code : kPortCodes)
        pair(code, value(code));
    pair("151", c.sw);
    pair("152", c.hw);
    pair("153", f.highBytes ? "SIM\xB0\xE9TRK" : c.company);
    pair("154", c.odometer);
    for (std::size_t i = 0; i < f.extraFields; ++i)
        out += ",x";
    return out;
}

void ConfigBehaviour::deliver(const std::string& line, const ConfigFaults& f)
{
    std::string bytes;
    // A truncateAt of 0 leaves the line whole, and so does a value at or past its length.
    const std::string body = f.truncateAt && f.truncateAt < line.size() ? line.substr(0, f.truncateAt) : line;
    if (f.nmeaAround)
        bytes += nmea("GPGGA,120000.00,3733.0000,N,12700.0000,E,1,08,1.0,50.0,M,20.0,M,,");
    bytes += body;
    if (!f.noLineEnd)
        bytes += "\r\n";
    if (f.nmeaAround)
        bytes += nmea("GPRMC,120000.00,A,3733.0000,N,12700.0000,E,0.0,0.0,131226,,,A");
    if (f.chunk)
        m_sim.sendChunked(bytes, f.chunk, f.gap);
    else
        m_sim.send(bytes);
}

void ConfigBehaviour::onConfgq(const TrackerRequest& request)
{
    std::string line;
    ConfigFaults faults;
    {
        std::lock_guard lock(m_mutex);
        // Copied so that deliver can run after the lock is released, still using the settings in
        // force when the request came.
        faults = m_faults;
        // Silent, or a required admin code the first field does not match, means no reply at all;
        // an empty requiredAdmin accepts any code.
        if (faults.silent || (!faults.requiredAdmin.empty()
                              && (request.fields.empty() || request.fields[0] != faults.requiredAdmin)))
            return;
        line = confgrLocked();
    }
    deliver(line, faults);
}

void ConfigBehaviour::onConfsq(const TrackerRequest& request)
{
    const auto& f = request.fields;  // admin, fixed "2", then code/value pairs
    std::string echo;
    std::string reply;
    ConfigFaults faults;
    {
        std::lock_guard lock(m_mutex);
        faults = m_faults;
        // A request with no fields at all is also ignored, and it is not counted.
        if (faults.silent || f.empty() || (!faults.requiredAdmin.empty() && f[0] != faults.requiredAdmin))
            return;
        SimConfig& c = m_config;
        // Index 2 skips the admin code and the fixed "2". Codes are read at every second field
        // until a code position holds 150 or the fields run out.
        std::size_t i = 2;
        auto at = [&](std::size_t k) { return k < f.size() ? f[k] : std::string(); };
        while (i < f.size() && f[i] != "150") {
            const std::string code = f[i];
            const std::string value = at(i + 1);
            i += 2;
            c.values[code] = value;
            // After 70,v the layout is 71,x,72,count, then for each area its code, its index and
            // eight fields, ten in all. So i skips four, and each area's fields start at i+2.
            if (code == "70" && value != "0") {
                c.values["71"] = at(i + 1);
                const int n = std::atoi(at(i + 3).c_str());
                i += 4;
                c.areas.clear();
                for (int k = 0; k < n && i < f.size(); ++k, i += 10) {
                    std::array<std::string, 8> a;
                    for (std::size_t t = 0; t < 8; ++t)
                        a[t] = at(i + 2 + t);
                    c.areas.push_back(a);
                }
            }
        }
        ++m_confsqCount;
        // The echo: everything after the admin code up to the 150 pair.
        for (std::size_t k = 1; k < i && k < f.size(); ++k)
            echo += (k > 1 ? "," : "") + f[k];
        // Flips the low bit of one echo character: at 0, the leading "2" becomes "3".
        if (faults.alterEchoAt >= 0 && static_cast<std::size_t>(faults.alterEchoAt) < echo.size())
            echo[static_cast<std::size_t>(faults.alterEchoAt)] ^= 0x01;
        reply = "&CONFSR," + echo + ",151," + c.sw + ",152," + c.hw + ",153," + c.company + ",154," + c.odometer;
    }
    deliver(reply, faults);
}

} // namespace sim

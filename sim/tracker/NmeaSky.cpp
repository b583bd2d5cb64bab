/*
 * Plays a satellite receiver. NmeaSky turns two satellite lists and a one-second clock into each
 * epoch's NMEA sentences, framed with an XOR checksum, and counts down a fix after a restart line.
 * NmeaStreamer's thread sends one epoch per period through the TrackerSim, while a "$PORST"
 * responder feeds restarts into the same sky. Both reach the sky only through the shared State and
 * its mutex.
 */
#include "tracker/NmeaSky.h"

#include <cstdio>

namespace sim {

namespace {

std::string twoDigits(int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string threeDigits(int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d", v);
    return buf;
}

void addField(std::string& body, std::string_view field)
{
    body += ',';
    body.append(field);
}

} // namespace

// The checksum is the XOR of every body byte, written as two upper-case hex digits: body "A" (byte
// 0x41) gives "$A*41" followed by CR LF.
std::string nmeaFrame(std::string_view body)
{
    unsigned char sum = 0;
    for (unsigned char c : body)
        sum = static_cast<unsigned char>(sum ^ c);
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "$";
    out += body;
    out += '*';
    out += hex[sum >> 4];
    out += hex[sum & 0x0F];
    out += "\r\n";
    return out;
}

NmeaSky::NmeaSky()
{
    // Six GPS and four GLONASS satellites are marked used, so GGA reports 10 while the fix holds.
    // Those with an SNR of 0 leave their GSV field empty.
    gps = {
        {2, 12, 45, 33, true},  {4, 56, 210, 41, true},  {5, 30, 300, 38, true},
        {9, 70, 120, 45, true}, {13, 45, 180, 0, false}, {21, 10, 75, 28, false},
        {25, 60, 300, 44, true}, {29, 5, 120, 20, false}, {30, 22, 90, 31, true},
    };
    glonass = {
        {65, 40, 50, 36, true},  {66, 20, 150, 30, true}, {72, 60, 260, 42, true},
        {73, 15, 330, 0, false}, {80, 35, 20, 27, false}, {81, 80, 200, 47, true},
    };
}

std::string NmeaSky::timeText() const
{
    // Wraps at midnight; the starting second gives "123519.00".
    const int s = m_second % 86400;
    return twoDigits(s / 3600) + twoDigits(s / 60 % 60) + twoDigits(s % 60) + ".00";
}

int NmeaSky::usedCount() const
{
    if (!hasFix())
        return 0;
    int n = 0;
    for (const auto* system : {&gps, &glonass})
        for (const SkySatellite& s : *system)
            n += s.used ? 1 : 0;
    return n;
}

std::string NmeaSky::gga() const
{
    const bool fix = hasFix();
    return nmeaFrame("GNGGA," + timeText() + (fix ? ",4807.0381,N,01131.0002,E,1," : ",,,,,0,") +
                     twoDigits(usedCount()) + (fix ? ",0.9,545.4,M,46.9,M,," : ",,,M,,M,,"));
}

std::string NmeaSky::gsa(const std::vector<SkySatellite>& system) const
{
    // Exactly twelve PRN fields follow the mode: first the used PRNs, at most twelve of them, then
    // empty ones.
    std::string body = std::string("GNGSA,A,") + (hasFix() ? "3" : "1");
    int fields = 0;
    for (const SkySatellite& s : system) {
        if (hasFix() && s.used && fields < 12) {
            addField(body, twoDigits(s.prn));
            ++fields;
        }
    }
    for (; fields < 12; ++fields)
        body += ",";
    body += hasFix() ? ",1.8,0.9,1.5" : ",99.0,99.0,99.0";
    return nmeaFrame(body);
}

std::vector<std::string> NmeaSky::gsv(const char* talker, const std::vector<SkySatellite>& system) const
{
    std::vector<std::string> out;
    const int count = static_cast<int>(system.size());
    // Four satellites go in each sentence, rounded up, so 9 GPS satellites give 3 sentences (4, 4,
    // 1). An empty list still gives one sentence, with a count of 00.
    const int messages = count == 0 ? 1 : (count + 3) / 4;
    for (int m = 1; m <= messages; ++m) {
        std::string body = talker;
        body += "GSV";
        addField(body, std::to_string(messages));
        addField(body, std::to_string(m));
        addField(body, twoDigits(count));
        for (int i = 4 * (m - 1); i < count && i < 4 * m; ++i) {
            const SkySatellite& s = system[i];
            addField(body, twoDigits(s.prn));
            addField(body, twoDigits(s.elevation));
            addField(body, threeDigits(s.azimuth));
            addField(body, s.snr > 0 ? twoDigits(s.snr) : std::string());
        }
        out.push_back(nmeaFrame(body));
    }
    return out;
}

std::string NmeaSky::rmc() const
{
    const bool fix = hasFix();
    return nmeaFrame("GNRMC," + timeText() + (fix ? ",A,4807.0381,N,01131.0002,E,0.02,31.66,131226,,,A"
                                                  : ",V,,,,,,,131226,,,N"));
}

std::vector<std::string> NmeaSky::epoch()
{
    std::vector<std::string> out;
    // The countdown runs before the sentences are built, so the epoch that reaches zero already
    // has the fix and the time-to-fix line. After a warm start, epochs 1 and 2 lack the fix, and
    // epoch 3 has it and reports 3.
    if (m_epochsToFix > 0 && --m_epochsToFix == 0)
        m_ttfDue = true;
    ++m_epochsSinceRestart;
    out.push_back(gga());
    out.push_back(gsa(gps));
    out.push_back(gsa(glonass));
    for (auto& s : gsv("GP", gps))
        out.push_back(std::move(s));
    for (auto& s : gsv("GL", glonass))
        out.push_back(std::move(s));
    out.push_back(rmc());
    if (m_ttfDue) {
        bool usesGps = false;
        bool usesGlonass = false;
        for (const SkySatellite& s : gps)
            usesGps |= s.used;
        for (const SkySatellite& s : glonass)
            usesGlonass |= s.used;
        // With no used GPS satellite the talker is GL, even when no satellite is used at all.
        const char* talker = usesGps && usesGlonass ? "GN" : usesGps ? "GP" : "GL";
        // The receiver's own line: no checksum.
        out.push_back(std::string("$") + talker + "TTF," + std::to_string(m_epochsSinceRestart) + "\r\n");
        m_ttfDue = false;
    }
    ++m_second;
    return out;
}

bool NmeaSky::restart(std::string_view line)
{
    int epochs = 0;
    // Only the exact lines match, checksum included. A restart during a countdown starts it over
    // and cancels a pending time-to-fix line.
    if (line == kWarmStart)
        epochs = kWarmFixEpochs;
    else if (line == kFactoryStart)
        epochs = kFactoryFixEpochs;
    else
        return false;
    m_epochsToFix = epochs;
    m_epochsSinceRestart = 0;
    m_ttfDue = false;
    ++m_restarts;
    return true;
}

NmeaStreamer::NmeaStreamer(TrackerSim& sim, std::chrono::milliseconds period) : m_sim(sim), m_period(period)
{
    // The lambda keeps its own reference to the State, so a restart that arrives while the
    // streamer is being destroyed still finds a live sky and mutex. Other $PORST lines change
    // nothing.
    m_sim.onRequest("$PORST", [state = m_state](const TrackerRequest& request, TrackerSim&) {
        std::lock_guard lock(state->mutex);
        state->sky.restart(request.line);
    });
}

NmeaStreamer::~NmeaStreamer()
{
    stop();
    m_sim.removeResponder("$PORST");
}

void NmeaStreamer::start()
{
    // A running thread is left alone. After stop() has joined it, clearing the flag lets the
    // streamer start again.
    if (m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = false;
    }
    m_thread = std::thread([this] { run(); });
}

void NmeaStreamer::stop()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->cv.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

int NmeaStreamer::epochsSent() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->epochsSent;
}

void NmeaStreamer::run()
{
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    // The epoch is built under the lock, so withSky and restarts never see half a sky. The lock is
    // dropped around the gate and the send, so a slow write holds neither of them up.
    while (!s.stop) {
        std::string batch;
        for (const std::string& sentence : s.sky.epoch())
            batch += sentence;
        lock.unlock();
        const bool heard = !m_gate || m_gate();
        // The sky advances every period even while the gate is closed, so the clock and the fix
        // countdown move on; only heard epochs are sent and counted.
        if (heard)
            m_sim.send(batch);
        lock.lock();
        if (heard)
            ++s.epochsSent;
        s.cv.wait_for(lock, m_period, [&] { return s.stop; });
    }
}

} // namespace sim

/*
 * Builds the tracker's reply text for history, report and port-control requests from a
 * TrackerRequest's fields, and installs each builder as a TrackerSim responder. The builders are
 * plain functions of request and options, so they can be called directly; each installer copies
 * its options into its lambda. History stamps come from turning both request stamps into seconds,
 * spreading the lines evenly between them and formatting each stamp back.
 */
#include "tracker/RequestResponders.h"

#include <cstdio>
#include <optional>

namespace sim {

namespace {

// A field beyond the request's end reads as empty.
std::string field(const TrackerRequest& r, std::size_t i)
{
    return i < r.fields.size() ? r.fields[i] : std::string{};
}

// Succeeds only when exactly n decimal digits start at position at; "0A", or a text too short,
// gives nothing.
std::optional<int> digits(const std::string& text, std::size_t at, std::size_t n)
{
    if (at + n > text.size())
        return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

// Days since 1 March 2000 style civil-date arithmetic (proleptic Gregorian).
long long daysFromCivil(int y, int m, int d)
{
    // daysFromCivil(1970, 1, 1) returns 0 and (1970, 1, 2) returns 1. January and February are
    // counted with the year before.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153LL * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d)
{
    // The inverse of daysFromCivil: day 0 gives (1970, 1, 1).
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// DDMMYY + HHMMSS as seconds, when both read as such.
std::optional<long long> stamp(const std::string& date, const std::string& time)
{
    // Both texts must be six digits. The two-digit year is taken as 2000 plus its value.
    if (date.size() != 6 || time.size() != 6)
        return std::nullopt;
    auto dd = digits(date, 0, 2), mo = digits(date, 2, 2), yy = digits(date, 4, 2);
    auto hh = digits(time, 0, 2), mi = digits(time, 2, 2), ss = digits(time, 4, 2);
    if (!dd || !mo || !yy || !hh || !mi || !ss || *mo < 1 || *mo > 12 || *dd < 1 || *dd > 31 || *hh > 23 ||
        *mi > 59 || *ss > 59)
        return std::nullopt;
    return daysFromCivil(2000 + *yy, *mo, *dd) * 86400 + *hh * 3600LL + *mi * 60LL + *ss;
}

std::string formatStamp(long long seconds)
{
    int y, m, d;
    // Floor division keeps the time of day between 0 and 86399 before day 0. For example, -1
    // second gives day -1 and rest 86399, printed "311269,235959".
    const long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const long long rest = seconds - days * 86400;
    civilFromDays(days, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d,%02lld%02lld%02lld", d, m, y % 100, rest / 3600, rest / 60 % 60,
                  rest % 60);
    return buf;
}

void sendInChunks(TrackerSim& sim, const std::string& text, const HistoryOptions& options)
{
    sim.sendChunked(text, options.chunkBytes, options.gap);
}

} // namespace

std::string historyReply(const TrackerRequest& request, const HistoryOptions& options)
{
    const std::string device = field(request, 1);
    const std::string startDate = field(request, 2), startTime = field(request, 3);
    const std::string stopDate = field(request, 4), stopTime = field(request, 5);
    const auto from = stamp(startDate, startTime);
    const auto to = stamp(stopDate, stopTime);
    std::string out;
    out.reserve(options.lines * 64);
    char buf[160];
    for (std::size_t i = 0; i < options.lines; ++i) {
        std::string when;
        // Stamps spread evenly from start to stop, both ends included: 3 lines over a 100-second
        // span land at +0, +50 and +100 seconds, and a single line takes the start. An unreadable
        // stamp, or a stop before the start, repeats the start fields as they came.
        if (from && to && *to >= *from) {
            const long long span = *to - *from;
            const long long n = options.lines > 1 ? static_cast<long long>(options.lines - 1) : 1;
            when = formatStamp(*from + span * static_cast<long long>(i) / n);
        } else {
            when = startDate + "," + startTime;
        }
        // Position, speed and number follow from the line index alone, so equal requests give
        // equal lines.
        std::snprintf(buf, sizeof buf, "&HISTGR,%s,%zu,%s,%02zu%02zu.%04zuN,%03zu%02zu.%04zuE,%03zu\r\n",
                      device.c_str(), i + 1, when.c_str(), 37 + i % 10, i % 60, (i * 37) % 10000, 127 + i % 5,
                      (i * 7) % 60, (i * 53) % 10000, i % 140);
        out += buf;
        if (options.reportEvery && (i + 1) % options.reportEvery == 0) {
            std::snprintf(buf, sizeof buf, "&REPORT,%s,%zu,ALARM\r\n", device.c_str(), (i + 1) / options.reportEvery);
            out += buf;
        }
    }
    return out;
}

void installHistoryResponder(TrackerSim& sim, HistoryOptions options)
{
    sim.onRequest("&HISTGQ", [options](const TrackerRequest& r, TrackerSim& s) {
        sendInChunks(s, historyReply(r, options), options);
    });
}

std::string reportReply(const TrackerRequest& request, const ReportOptions& options)
{
    std::string out;
    // Gives nothing when replies is 0 or less.
    for (int i = 1; i <= options.replies; ++i)
        out += "&REPOSR," + field(request, 1) + "," + std::to_string(i) + ",3723.2475N,12702.1100E,045,1\r\n";
    return out;
}

void installReportResponder(TrackerSim& sim, ReportOptions options)
{
    sim.onRequest("&REPOSQ", [options](const TrackerRequest& r, TrackerSim& s) { s.send(reportReply(r, options)); });
}

std::string portControlReply(const TrackerRequest& request, const PortControlOptions& options)
{
    // Silent is checked first, so it holds for every control.
    if (options.fault == ContsrFault::Silent)
        return {};
    const std::string admin = field(request, 0), device = field(request, 1);
    const std::string id = field(request, 2), value = field(request, 3);
    // Controls other than 10 are echoed field for field.
    if (id != "10")
        return "&CONTSR," + admin + "," + device + "," + id + "," + value + "\r\n";
    // The reply's first field carries the new code: the configured one, or else the request's
    // value.
    const std::string code = options.newAdminCode.empty() ? value : options.newAdminCode;
    switch (options.fault) {
    case ContsrFault::ShortCode:
        return "&CONTSR," + code.substr(0, 3) + "," + device + ",10," + value + "\r\n";
    case ContsrFault::TenInLastField:
        // OK stands where the code belongs, the value takes the id's place, and 10 moves to the
        // last field before an empty one.
        return "&CONTSR,OK," + device + "," + value + ",10,\r\n";
    default:
        return "&CONTSR," + code + "," + device + ",10," + value + "\r\n";
    }
}

void installPortControlResponder(TrackerSim& sim, PortControlOptions options)
{
    sim.onRequest("&CONTSQ", [options](const TrackerRequest& r, TrackerSim& s) {
        const std::string reply = portControlReply(r, options);
        // An empty reply means silence, so nothing is sent.
        if (!reply.empty())
            s.send(reply);
    });
}

void installRequestResponders(TrackerSim& sim)
{
    installHistoryResponder(sim);
    installReportResponder(sim);
    installPortControlResponder(sim);
}

} // namespace sim

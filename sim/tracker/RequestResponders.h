#pragma once
// The tracker's answers to the tool's request dialogs, installed as responders
// on a TrackerSim:
//   &HISTGQ,<admin>,<device>,<startDate>,<startTime>,<stopDate>,<stopTime>
//     -> N lines "&HISTGR,<device>,<n>,<DDMMYY>,<HHMMSS>,<lat>,<lon>,<speed>"
//        whose stamps run from start to stop (DDMMYY / HHMMSS; fields that do
//        not read as such are repeated as they came), sent in chunks, with an
//        unasked "&REPORT,..." line after every k-th line if asked for.
//   &REPOSQ,<admin>,<device> -> "&REPOSR,<device>,<n>,..." lines
//   &CONTSQ,<admin>,<device>,<id>,<value>
//     -> "&CONTSR,<admin>,<device>,<id>,<value>"; for control 10 the tracker
//        takes a new admin code and answers "&CONTSR,<new code>,<device>,10,<value>".
// Faults on request: a short code field, ",10," only in the last field, silence.
#include "tracker/TrackerSim.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace sim {

struct HistoryOptions {
    std::size_t lines = 100;               // history lines per request (the tool expects up to 10,000)
    std::size_t chunkBytes = 4096;         // written in pieces of this size ...
    std::chrono::milliseconds gap{1};      // ... with this pause between them
    std::size_t reportEvery = 0;           // an unasked &REPORT line after every k-th line; 0: none
};

// Every line one &HISTGQ request is answered with, CR LF included, in order.
std::string historyReply(const TrackerRequest& request, const HistoryOptions& options);
void installHistoryResponder(TrackerSim& sim, HistoryOptions options = {});

struct ReportOptions {
    int replies = 1;  // &REPOSR lines per request
};
std::string reportReply(const TrackerRequest& request, const ReportOptions& options);
void installReportResponder(TrackerSim& sim, ReportOptions options = {});

enum class ContsrFault {
    None,
    ShortCode,       // control 10: a first field of 3 characters
    TenInLastField,  // control 10: the code field too short and ",10," only at the end
    Silent,          // no answer at all
};

struct PortControlOptions {
    std::string newAdminCode;  // control 10: the code taken over; empty: the request's value
    ContsrFault fault = ContsrFault::None;
};
// The reply line (CR LF included) to one &CONTSQ request; empty when silent.
std::string portControlReply(const TrackerRequest& request, const PortControlOptions& options);
void installPortControlResponder(TrackerSim& sim, PortControlOptions options = {});

// All three with their defaults.
void installRequestResponders(TrackerSim& sim);

} // namespace sim

#pragma once
// A small script language for playing the tracker by hand or from the demo:
//   # comment
//   line <text>                   send text + CR LF
//   send <text>                   send text as it stands
//   chunk <size> <gap-ms> <text>  send text in pieces with gaps
//   sleep <ms>
//   xoff | xon                    hold / release the tool's output
//   bulk <count>                  a stream of count bytes (no XON/XOFF in it)
//   on <KEYWORD> <text>           answer each KEYWORD request with text + CR LF
//                                 (several "on" lines for one keyword answer in order)
// Texts take the escapes \r \n \t \0 \\ and \xHH; send and chunk need one.
// Numbers are whole decimal digits: a size or count from 1, a time in ms up to a day.
#include "tracker/TrackerSim.h"

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace sim {

struct ScriptStep {
    enum class Kind { Line, Send, Chunk, Sleep, Xoff, Xon, Bulk, On };
    int line = 0;      // its line number in the script
    Kind kind = Kind::Line;
    std::string text;  // unescaped
    std::string keyword;
    long long size = 0;  // chunk size, bulk count
    long long ms = 0;    // chunk gap, sleep
};

// A script read whole before anything is played: its steps, or "line N: reason"
// at the first line that cannot be played as written (an unknown command, an
// argument missing, left over or out of range, a send that would send nothing).
struct TrackerScript {
    std::vector<ScriptStep> steps;
    std::string problem;
};

std::string unescapeScriptText(std::string_view text);
TrackerScript readTrackerScript(std::istream& script);
// beforeSend, when given, is called before each step that sends and may wait
// (e.g. until the tool has the port open); false ends the script quietly.
void playTrackerScript(const TrackerScript& script, TrackerSim& sim, std::ostream& log,
                       const std::function<bool()>& beforeSend = {});
// Reads the script and plays it; returns an empty string, or the problem found and nothing played.
std::string runTrackerScript(std::istream& script, TrackerSim& sim, std::ostream& log,
                             const std::function<bool()>& beforeSend = {});

} // namespace sim

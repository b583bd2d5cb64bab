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
// Texts take the escapes \r \n \t \0 \\ and \xHH.
#include "tracker/TrackerSim.h"

#include <functional>
#include <istream>
#include <ostream>
#include <string>

namespace sim {

std::string unescapeScriptText(std::string_view text);
// Runs the script; returns an empty string, or "line N: reason" at the first bad line.
// beforeSend, when given, is called before each step that sends and may wait
// (e.g. until the tool has the port open); false ends the script quietly.
std::string runTrackerScript(std::istream& script, TrackerSim& sim, std::ostream& log,
                             const std::function<bool()>& beforeSend = {});

} // namespace sim

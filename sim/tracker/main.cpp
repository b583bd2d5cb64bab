// tracker-sim: a simulated tracker on a pseudo-terminal. Prints the port to
// connect Tarvik to, plays an optional script (see SimScript.h), prints the
// request lines it receives, and runs until Ctrl-C or SIGTERM.
#include "options/OptionReader.h"
#include "tracker/ConfigBehaviour.h"
#include "tracker/NmeaSky.h"
#include "tracker/RequestResponders.h"
#include "tracker/SimScript.h"
#include "tracker/TrackerSim.h"
#include "tracker/UpgradeBehaviour.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace {

// Set only by onSignal. The wait loops below check it every 100 or 200 ms, so Ctrl-C or SIGTERM
// ends them within one poll interval.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

// Printed by help() and, after a bad option, by reader.refuse().
constexpr const char* kUsage =
    "tracker-sim [--config FILE] [--nmea] [--script FILE] [--repeat | --exit-after-script]\n"
    "                   [--record FILE] [--upgrade-image FILE] [--hold-reply N [--hold-ms MS (18000)]]";

void help()
{
    std::cout << "usage: " << kUsage << "\n"
                 "--record appends every request line it receives to FILE, one a line.\n"
                 "It answers firmware upgrades; each time an image arrived whole it prints \"upgrade\n"
                 "complete\" with its name, size, admin code and device ID, and --upgrade-image\n"
                 "writes the image to FILE. --hold-reply holds its reply to the N-th data frame\n"
                 "for MS milliseconds (and reads nothing meanwhile), once, as a tracker that answers late.\n"
                 "--nmea streams the receiver's 1 Hz NMEA set and obeys $PORST restarts.\n"
                 "Opens a pseudo-terminal, prints its path, waits until the tool opens it,\n"
                 "plays FILE (again and again with --repeat) and answers requests until Ctrl-C. The configuration it reports\n"
                 "comes from --config (a configuration text file) or its own defaults.\n";
}

// Filled by readOption. An empty path means the option was not given, and main tests emptiness to
// decide whether to read a script, record, load a configuration or write the image.
struct Options {
    std::string scriptPath;
    std::string configPath;
    std::string recordPath;
    std::string imagePath;
    long long holdReply = 0;  // the data frame whose reply is held; 0: none
    // Optional so that main can tell whether --hold-ms was given at all: it is refused without
    // --hold-reply, and left empty it becomes 18000 ms.
    std::optional<long long> holdMs;
    bool exitAfter = false;
    bool repeat = false;
    bool nmea = false;
    bool help = false;
};

// Dispatches one option name. When reader.path() or reader.number() yields nothing, the field
// keeps its earlier value, except holdMs, which is assigned whatever number() returns.
void readOption(sim::OptionReader& reader, const std::string& name, Options& o)
{
    const auto setPath = [&reader](std::string& to) {
        if (auto v = reader.path())
            to = *v;
    };
    if (name == "--script")
        setPath(o.scriptPath);
    else if (name == "--config")
        setPath(o.configPath);
    else if (name == "--record")
        setPath(o.recordPath);
    else if (name == "--upgrade-image")
        setPath(o.imagePath);
    else if (name == "--hold-reply") {
        // The lower bound of 1 keeps 0 free to mean that no reply is held.
        if (auto v = reader.number(1, 1'000'000))
            o.holdReply = *v;
    } else if (name == "--hold-ms")
        o.holdMs = reader.number(1, 86'400'000);
    else if (name == "--nmea")
        o.nmea = true;
    else if (name == "--repeat")
        o.repeat = true;
    else if (name == "--exit-after-script")
        o.exitAfter = true;
    else if (name == "--help")
        o.help = true;
    else
        reader.unknown();
}

// The whole image or nothing: a reader never sees a file half written.
bool writeImage(const std::string& path, const std::string& bytes)
{
    // Writes the image to path + ".part" and then renames it over path. For example, "fw.bin" is
    // first written as "fw.bin.part". On a failed write the part file stays and false is returned.
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush())
            return false;
    }
    // The ofstream was closed at the end of the block above, so every byte is on disk before the
    // rename.
    return std::rename(part.c_str(), path.c_str()) == 0;
}

// Runs once an image has arrived whole. A failed image write prints the error and no completion
// line. The admin code and device ID are read from the last frame, so frames() must hold at least
// one.
void reportUpgrade(const sim::UpgradeTracker& tracker, const std::string& imagePath)
{
    if (!imagePath.empty() && !writeImage(imagePath, tracker.image())) {
        std::cerr << "tracker-sim: cannot write " << imagePath << "\n";
        return;
    }
    const auto& last = tracker.frames().back();
    std::cout << "upgrade complete " << tracker.announcedName() << " " << tracker.image().size() << " bytes admin "
              << last.adminCode << " device " << last.deviceId << std::endl;
    // Problems the tracker noted go to stderr after the completion line, so the line itself still
    // tells of the image.
    for (const auto& p : tracker.problems())
        std::cerr << "tracker-sim: upgrade: " << p << "\n";
}

} // namespace

// The order matters. Options and the script are checked before anything starts. Signals are
// installed next, then the simulator with its handlers and behaviours. Only then is the port
// printed, the script played and the idle loop entered.
int main(int argc, char** argv)
{
    Options options;
    sim::OptionReader reader(argc, argv);
    while (const auto name = reader.next())
        readOption(reader, *name, options);
    // Checked only when parsing has not already failed, so the first problem is the one reported.
    if (!reader.failed() && options.holdMs && options.holdReply == 0)
        reader.fail("'--hold-ms' needs '--hold-reply'.");
    if (reader.failed())
        return reader.refuse("tracker-sim", kUsage);
    // Help is answered only after the options parsed cleanly; with a bad option the refusal wins.
    if (options.help) {
        help();
        return 0;
    }
    // A script is read whole first, so that a line it cannot play is told before anything starts.
    sim::TrackerScript script;
    if (!options.scriptPath.empty()) {
        std::ifstream file(options.scriptPath);
        if (!file) {
            std::cerr << "tracker-sim: cannot read " << options.scriptPath << "\n";
            return 1;
        }
        script = sim::readTrackerScript(file);
        if (!script.problem.empty()) {
            std::cerr << "tracker-sim: " << options.scriptPath << ", " << script.problem << "\n";
            return 1;
        }
    }
    // Installed only after the early exits, so a parse or script error ends the program in the
    // ordinary way.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    std::ofstream record;  // outlives the simulator's reader thread
    sim::TrackerSim sim;
    // Only requests that no installed responder takes are printed, as "recv" lines on stdout.
    sim.onUnhandled([](const sim::TrackerRequest& r, sim::TrackerSim&) { std::cout << "recv " << r.line << std::endl; });
    if (!options.recordPath.empty()) {
        record.open(options.recordPath, std::ios::app | std::ios::binary);
        if (!record) {
            std::cerr << "tracker-sim: cannot write " << options.recordPath << "\n";
            return 1;
        }
        // std::endl flushes after each line, so FILE holds every request received so far even if
        // the process is killed.
        sim.onEveryRequest([&record](const sim::TrackerRequest& r, sim::TrackerSim&) { record << r.line << std::endl; });
    }
    sim::installRequestResponders(sim);  // history, report and port-control answers
    sim::ConfigBehaviour configuration(sim);  // answers &CONFGQ and &CONFSQ
    // The configuration is loaded into an already installed ConfigBehaviour, so its answers and
    // the device ID below both follow the file.
    if (!options.configPath.empty() && !configuration.loadFile(options.configPath)) {
        std::cerr << "tracker-sim: cannot read " << options.configPath << "\n";
        return 1;
    }
    sim::UpgradeTrackerOptions upgradeOptions;
    // The upgrade tracker's device ID is read from the loaded configuration, so a --config file
    // changes it too.
    upgradeOptions.deviceId = configuration.config().values["10"];
    // Only one fault can be set from the command line: a Late reply to data frame N, held for
    // --hold-ms or 18000 ms.
    if (options.holdReply > 0)
        upgradeOptions.faults.push_back({.dataFrame = static_cast<int>(options.holdReply),
                                         .kind = sim::UpgradeFault::Kind::Late,
                                         .delay = std::chrono::milliseconds(options.holdMs.value_or(18000))});
    // imagePath is captured by copy, so the callback does not depend on options.
    sim::UpgradeBehaviour upgrade(sim, upgradeOptions,
                                  [imagePath = options.imagePath](const sim::UpgradeTracker& t) { reportUpgrade(t, imagePath); });
    // The port path is printed first, alone on its line and flushed, so a caller can read it
    // before connecting.
    std::cout << sim.portPath() << std::endl;
    // Like a tracker on an unplugged cable, it keeps quiet until the tool has
    // the port open; its bytes would only pile up unread.
    const auto waitForTool = [&sim] {
        // Polls every 100 ms. It returns false if a signal arrived while waiting, so playing stops
        // rather than starting.
        while (!g_stop && !sim.toolAttached())
            ::poll(nullptr, 0, 100);
        return !g_stop;
    };
    std::unique_ptr<sim::NmeaStreamer> streamer;
    // The NMEA stream is gated on toolAttached, so no sentences pile up before the tool opens the
    // port.
    if (options.nmea) {
        streamer = std::make_unique<sim::NmeaStreamer>(sim);
        streamer->setGate([&sim] { return sim.toolAttached(); });
        streamer->start();
    }

    if (!options.scriptPath.empty()) {
        // Answers alone are set once: repeating them would only spin.
        const bool plays = std::any_of(script.steps.begin(), script.steps.end(),
                                       [](const sim::ScriptStep& step) { return step.kind != sim::ScriptStep::Kind::On; });
        // Plays at least once. It repeats only with --repeat and only when the script has a step
        // other than On. For example, a script of On steps alone runs once even with --repeat.
        do
            sim::playTrackerScript(script, sim, std::cerr, waitForTool);
        while (options.repeat && plays && !g_stop);
        // --exit-after-script takes effect only when a script was given; otherwise the program
        // idles below.
        if (options.exitAfter)
            return 0;
    }
    // Idles until a signal while the simulator answers on its own thread.
    while (!g_stop)
        ::poll(nullptr, 0, 200);
    return 0;
}
